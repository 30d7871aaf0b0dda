// The protocols on a host of their own: everything they say goes through the
// host's sendLine and every search they start through its requestSearch, so
// that any program implementing the host can run them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "protocol/host.h"
#include "protocol/uci.h"
#include "protocol/xboard.h"
#include "search/engine.h"
#include "test_support.h"
#include "engineinternals.h"

namespace {

// Keeps the lines, and runs each requested search at once on this thread.
class RecordingHost : public ChessHost {
public:
    explicit RecordingHost(ChessEngine &engine) : engine(engine) {
        Hash = 1;
        MaxThreads = 1;
        snprintf(buildWord, sizeof buildWord, "test bits");
        snprintf(programName, sizeof programName, "Recorded engine");
    }
    void sendLine(const char *text) override { lines.push_back(text); }
    void requestSearch(int32_t ponder) override {
        searches.push_back(ponder);
        engine.think(ponder);
    }
    int readInputLine() override { return 0; }
    int pollJobInput(const char *) override { return JOB_GO_ON; }

    // The lines sent since the last call.
    std::vector<std::string> take() {
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }

    ChessEngine &engine;
    std::vector<std::string> lines;
    std::vector<int32_t> searches;
};

bool startsWith(const std::string &line, const char *prefix) { return line.rfind(prefix, 0) == 0; }

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.setHashSize(1);
        internals(engine).noInputPolling = true;
    }
    void TearDown() override {
        delete protocol;
        engine.shutdown();
    }
    // Hands the lines to the protocol; the output is what the host was sent,
    // none of it on standard output.
    std::vector<std::string> run(std::initializer_list<const char *> commands) {
        StdoutCapture capture;
        for (const char *command : commands) protocol->processCommand(command);
        EXPECT_EQ("", capture.finish());
        return host.take();
    }
    ChessEngine engine;
    RecordingHost host{engine};
    ChessProtocol *protocol = nullptr;
};

TEST_F(HostTest, UciSpeaksAndSearchesThroughTheHost) {
    protocol = new ChessProtocolUCI(&engine, &host);
    host.protocol = protocol;
    protocol->install();
    std::vector<std::string> lines = run({"uci"});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("id name Recorded engine", lines.front());
    EXPECT_EQ("uciok", lines.back());
    EXPECT_EQ(std::vector<std::string>{"readyok"}, run({"isready"}));

    lines = run({"position startpos moves e2e4", "go depth 2"});
    EXPECT_EQ(std::vector<int32_t>{0}, host.searches);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(startsWith(lines.back(), "bestmove ")) << lines.back();
}

// The values of vantrel.ini (here the host's, set unlike their defaults)
// reach the engine when a session starts, in both protocols.
TEST_F(HostTest, TheConfiguredSettingsReachTheEngineAtTheStartOfASession) {
    for (const char *first : {"uci", "xboard"}) {
        SCOPED_TRACE(first);
        host.UseNullMovePruning = 0;
        host.UseLMR = 0;
        host.MaxThreads = 2;
        host.BookSelectivity = 40;
        host.DrawScore = -25;
        host.SyzygyProbeDepth = 5;
        host.SyzygyProbeLimit = 4;
        host.Syzygy50MoveRule = 0;
        if (first[0] == 'u')
            protocol = new ChessProtocolUCI(&engine, &host);
        else
            protocol = new ChessProtocolXBoard(&engine, &host);
        host.protocol = protocol;
        protocol->install();
        if (first[0] == 'u')
            run({"uci"});
        else
            run({"xboard", "protover 2"});
        ChessEngineInternals inside = internals(engine);
        EXPECT_FALSE(inside.nullMoveEnabled);
        EXPECT_FALSE(inside.lmrEnabled);
        EXPECT_EQ(engine.threadCount(), 2);
        EXPECT_EQ(inside.bookSelectivity, 40);
        EXPECT_EQ(drawValue, -25);
        EXPECT_EQ(inside.tablebaseProbeDepth, 5);
        EXPECT_EQ(inside.tablebaseProbeLimit, 4);
        EXPECT_FALSE(inside.tablebase50MoveRule);
        delete protocol;
        protocol = nullptr;
        // The engine's own values again, so that the next protocol shows its own.
        engine.setNullMovePruning(true);
        engine.setLateMoveReduction(true);
        engine.changeThreadCount(1);
        engine.setBookSelectivity(100);
        engine.setDrawScore(0);
        engine.setTablebaseProbeDepth(1);
        engine.setTablebaseProbeLimit(7);
        engine.setTablebase50MoveRule(true);
    }
}

TEST_F(HostTest, XBoardSpeaksAndSearchesThroughTheHost) {
    protocol = new ChessProtocolXBoard(&engine, &host);
    host.protocol = protocol;
    protocol->install();
    std::vector<std::string> lines = run({"xboard", "protover 2"});
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.end(), std::find_if(lines.begin(), lines.end(), [](const std::string &line) {
                  return startsWith(line, "feature myname=\"Vantrel ") && line.find("test bits") != std::string::npos;
              }));
    EXPECT_EQ(std::vector<std::string>{"pong 7"}, run({"ping 7"}));

    lines = run({"new", "sd 2", "e2e4"});
    EXPECT_EQ(std::vector<int32_t>{0}, host.searches);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(startsWith(lines.back(), "move ")) << lines.back();
}

}  // namespace

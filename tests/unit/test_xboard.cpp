// The XBoard interpreter: its texts (move lines, level, clocks, move text),
// the listener's lines and the commands, run without an input thread so that
// every search finishes inside the command that starts it; and the end of a
// ponder search held on a search thread of its own while commands arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/movetext.h"
#include "protocol/xboard.h"
#include "search/engine.h"
#include "search/thread.h"
#include "shell/app.h"
#include "test_support.h"
#include "engineinternals.h"

namespace {

// Feeds XBoard input to the parsers, text writers and command interpreter and compares the results
// with exact text, FENs and fields. The XBoardText and XBoardListener tests call functions
// directly and need no engine. XBoardProtocolTest joins an app, an engine and a protocol; its
// run() passes lines to processCommand in order and returns what they printed. Force mode, limits
// and position carry over from one run() to the next within a test, so the order of commands
// matters.
const ChessMove E2E4 = makeMoveWord(E2, E4, PAWN, EMPTY, EMPTY, MOVE_DOUBLE_PUSH);
const ChessMove G8F6 = makeMoveWord(G8, F6, KNIGHT);
const ChessMove E1H1 = makeMoveWord(E1, H1, KING, EMPTY, EMPTY, MOVE_CASTLE);
const ChessMove E1A1 = makeMoveWord(E1, A1, KING, EMPTY, EMPTY, MOVE_CASTLE);
const ChessMove B7B8Q = makeMoveWord(B7, B8, PAWN, EMPTY, QUEEN);

// isMoveLine judges how a line starts, and readMoveText whether the text fits a pending move, so
// an overlong line counts as a move yet is then refused. Zeros become letters and trailing spaces
// are dropped, but a mix such as O-0 is no move.
TEST(XBoardText, MoveLines) {
    struct Case {
        const char *line;
        bool isMove;
        const char *text;  // what readMoveText keeps, null when it refuses
    } cases[] = {
        {"e2e4", true, "e2e4"},
        {"e7e8q", true, "e7e8q"},
        {"e2e4  ", true, "e2e4"},
        {"O-O", true, "O-O"},
        {"O-O-O", true, "O-O-O"},
        {"0-0", true, "O-O"},
        {"0-0-0", true, "O-O-O"},
        {"O-O ", true, "O-O"},
        {"e2e4e5e6e7e8e9", true, nullptr},
        {"h8a1 and more", true, nullptr},
        {"e9e4", false, nullptr},
        {"i2i4", false, nullptr},
        {"e2e", false, nullptr},
        {"O-O-", false, nullptr},
        {"O-0", false, nullptr},
        {"O-Ox", false, nullptr},
        {"0-0-0-0", false, nullptr},
        {"ex", false, nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isMoveLine(c.line), c.isMove) << c.line;
        if (!c.isMove) continue;
        char out[PENDING_MOVE_SIZE];
        bool kept = readMoveText(c.line, out);
        EXPECT_EQ(kept, c.text != nullptr) << c.line;
        if (kept && c.text) {
            EXPECT_STREQ(out, c.text) << c.line;
        }
    }
}

TEST(XBoardText, LevelArguments) {
    struct Case {
        const char *args;
        bool ok;
        int moves;
        int64_t baseMs;
        int incrementMs;
    } cases[] = {
        {"40 5 0", true, 40, 300000, 0},
        {"0 2:30 1.5", true, 0, 150000, 1500},
        {"40 0:30 0", true, 40, 30000, 0},
        {"0 10 0.1", true, 0, 600000, 100},
        {"40 1", true, 40, 60000, 0},
        {"1 1 junk", true, 1, 60000, 0},
        {"0 1 -5", true, 0, 60000, 0},
        {"0 1 nan", true, 0, 60000, 0},
        {"0 1 1e300", true, 0, 60000, 86400000},
        {"99999999999 1 0", true, 100000, 60000, 0},
        {"0 99999999999 0", true, 0, 2000000000, 0},
        {"", false, 0, 0, 0},
        {"40", false, 0, 0, 0},
        {"-5 5 0", false, 0, 0, 0},
        {"40 x 0", false, 0, 0, 0},
        {"40 5: 0", false, 0, 0, 0},
        {"40 5x 0", false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // No accepted row expects -1, so finding it still in movesPerControl shows that a refused
        // line did not write there.
        XBoardLevel level = {-1, -1, -1};
        EXPECT_EQ(parseLevel(c.args, level), c.ok) << c.args;
        if (!c.ok) {
            EXPECT_EQ(level.movesPerControl, -1) << c.args;
            continue;
        }
        EXPECT_EQ(level.movesPerControl, c.moves) << c.args;
        EXPECT_EQ(level.baseMs, c.baseMs) << c.args;
        EXPECT_EQ(level.incrementMs, c.incrementMs) << c.args;
    }
}

// Text after the number is ignored and text without one gives 0. Values beyond 32 bits are held at
// the nearest limit instead of wrapping; clocks are also held between 0 and MAX_CLOCK_CENTIS.
TEST(XBoardText, NumbersAndClocks) {
    EXPECT_EQ(readInt32("7"), 7);
    EXPECT_EQ(readInt32("  -12abc"), -12);
    EXPECT_EQ(readInt32("abc"), 0);
    EXPECT_EQ(readInt32("99999999999999999999"), INT32_MAX);
    EXPECT_EQ(readInt32("-99999999999999999999"), INT32_MIN);
    EXPECT_EQ(readClockCentis("6000"), 6000);
    EXPECT_EQ(readClockCentis("-250"), 0);
    EXPECT_EQ(readClockCentis("junk"), 0);
    EXPECT_EQ(readClockCentis("99999999999"), MAX_CLOCK_CENTIS);
}

// Castling in Chess960 is written O-O or O-O-O here, unlike the UCI text, which names the rook's
// square.
TEST(XBoardText, MoveTextOfTheEngine) {
    char text[MOVE_TEXT_SIZE];
    struct Case {
        ChessMove move;
        int chess960;
        const char *expected;
    } cases[] = {
        {E2E4, 0, "e2e4"}, {B7B8Q, 0, "b7b8q"}, {E1H1, 0, "e1g1"}, {E1A1, 0, "e1c1"},
        {E1H1, 1, "O-O"},  {E1A1, 1, "O-O-O"}, {E2E4, 1, "e2e4"},
    };
    for (const Case &c : cases) {
        xboardMoveText(c.move, c.chess960, text);
        EXPECT_STREQ(text, c.expected);
    }
    const ChessMove pv[] = {E2E4, G8F6, E1H1};
    char variation[64];
    xboardVariationText(pv, 3, 1, variation, sizeof variation);
    EXPECT_STREQ(variation, "e2e4 g8f6 O-O");
    // A variation that does not fit is cut after its last whole move.
    xboardVariationText(pv, 3, 0, variation, 12);
    // The two moves take 9 characters plus the ending zero; a third with its space would need 15
    // bytes, more than the 12 given.
    EXPECT_STREQ(variation, "e2e4 g8f6");
}

TEST(XBoardListener, ThinkingLines) {
    const ChessMove pv[] = {E2E4, G8F6};
    char line[256];
    ChessEngineListenerXBoard::formatThinkingLine(line, sizeof line, 7, 35, 1234567.0, 2000000, pv, 2, 0);
    EXPECT_STREQ(line, "7 35 123 2000000 e2e4 g8f6");
    // A mate in 2 moves, in the form front ends read as a mate.
    ChessEngineListenerXBoard::formatThinkingLine(line, sizeof line, 3, MATE_VALUE - 3, 99.0, 10, pv, 1, 0);
    EXPECT_STREQ(line, "3 100002 0 10 e2e4");
}

TEST(XBoardText, MateScores) {
    struct Case {
        int32_t score, shown;
    };
    const Case cases[] = {
        {35, 35},
        {-MATE_BOUND + 1, -MATE_BOUND + 1},  // the largest score that is no mate
        {MATE_VALUE - 1, 100001},            // mate in 1 move
        {MATE_VALUE - 3, 100002},
        {MATE_VALUE - 19, 100010},
        {-(MATE_VALUE - 2), -100001},  // mated after 1 move
        {-(MATE_VALUE - 4), -100002},
        {-MATE_VALUE, -100000},  // mated on the board
    };
    for (const Case &c : cases) EXPECT_EQ(xboardScore(c.score), c.shown) << c.score;
}

TEST(XBoardText, OptionArguments) {
    struct Case {
        const char *args;
        bool ok;
        const char *name;
        bool hasValue;
        const char *value;
    };
    const Case cases[] = {
        {"Book File=/books/my book.bin", true, "Book File", true, "/books/my book.bin"},
        {"  DrawScore = -20", true, "DrawScore", true, " -20"},
        {"Clear Hash", true, "Clear Hash", false, ""},
        {"MultiPV=", true, "MultiPV", true, ""},
        {"=5", false, "", false, ""},
        {"   ", false, "", false, ""},
        {"a name far longer than any option of the engine has, sixty-four chars", false, "", false, ""},
    };
    for (const Case &c : cases) {
        XBoardOption option;
        ASSERT_EQ(parseOptionArgument(c.args, option), c.ok) << c.args;
        if (!c.ok) continue;
        EXPECT_STREQ(option.name, c.name);
        EXPECT_EQ(option.hasValue, c.hasValue);
        EXPECT_STREQ(option.value, c.value);
    }
}

TEST(XBoardText, OptionTextOfAFeatureLine) {
    const std::string fits(XBOARD_OPTION_TEXT_SIZE - 1, 'a');
    const std::string shorter(XBOARD_OPTION_TEXT_SIZE - 2, 'a');
    struct Case {
        std::string value;
        std::string shown;
    };
    const Case cases[] = {
        {"books/main book.bin", "books/main book.bin"},
        // A quote would end the definition: the name is not shown at all.
        {"a\"b c", ""},
        {"\"", ""},
        {fits, fits},
        {fits + "b", fits},
        // A character that does not fit whole is left out whole: two, three
        // and four bytes across the limit.
        {shorter + "\xc3\xa9", shorter},
        {shorter + "\xe2\x82\xac", shorter},
        {shorter.substr(1) + "\xe2\x82\xac", shorter.substr(1)},
        {shorter.substr(2) + "\xf0\x9f\x98\x80", shorter.substr(2)},
        {shorter.substr(1) + "\xc3\xa9", shorter.substr(1) + "\xc3\xa9"},
    };
    for (const Case &c : cases) {
        char text[XBOARD_OPTION_TEXT_SIZE];
        xboardOptionText(c.value.c_str(), text, sizeof text);
        EXPECT_EQ(text, c.shown) << c.value;
    }
}

TEST(XBoardText, TableWithinTheMemoryLimit) {
    struct Case {
        int64_t memoryMb;
        int threads, tableMb;
    };
    // Each thread's pawn table takes 2 MB of the memory.
    const Case cases[] = {
        {64, 1, 32}, {66, 1, 64}, {1024, 1, 512}, {1026, 1, 1024}, {1040, 8, 1024}, {1039, 8, 512},
        {3, 1, 1},   {1, 1, 1},   {0, 4, 1},      {1 << 30, 1, 16384}, {100, 0, 64},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tableMegabytesWithin(c.memoryMb, c.threads), c.tableMb) << c.memoryMb << " " << c.threads;
}

class XBoardProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.Hash = 1;
        app.MaxThreads = 1;
        // The app gets the same engine and protocol that the test holds, so work done through app
        // acts on the objects the checks read.
        app.engine = &engine;
        engine.setHashSize(1);
        protocol = new ChessProtocolXBoard(&engine, &app);
        app.protocol = protocol;
        protocol->install();
        StdoutCapture capture;
        protocol->processCommand("xboard");
        EXPECT_EQ(capture.finish(), "");
    }
    void TearDown() override {
        // The pointers are cleared because app is declared before engine and so is destroyed after
        // it; by then both targets are gone.
        app.protocol = nullptr;
        app.engine = nullptr;
        delete protocol;
        engine.shutdown();
    }
    // Runs the commands and returns what they sent.
    std::string run(std::initializer_list<const char *> lines) {
        // The pipe is read when finish() runs, so the output of one run() must fit the pipe's
        // buffer, or the command writing it blocks.
        StdoutCapture capture;
        for (const char *line : lines) protocol->processCommand(line);
        return capture.finish();
    }
    std::string fen() {
        char text[256];
        engine.getFEN(text);
        return text;
    }
    static int count(const std::string &text, const std::string &what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
        return n;
    }
    ChessApp app;
    ChessEngine engine;
    ChessProtocolXBoard *protocol = nullptr;
};

TEST_F(XBoardProtocolTest, FeatureLinesAndPing) {
    // Without a configuration the Elo is 0: it is announced within its range.
    const std::string word = sizeof(void *) == 8 ? "64 bits" : "32 bits";
    EXPECT_EQ(run({"protover 2"}),
              "feature myname=\"Vantrel 2.0 " + word + "\"\n"
              "feature setboard=1\nfeature analyze=1\nfeature ping=1\nfeature draw=0\nfeature sigint=0\n"
              "feature sigterm=0\nfeature colors=0\nfeature smp=1\nfeature memory=1\n"
              "feature variants=\"normal,fischerandom\"\n"
              "feature option=\"OwnBook -check 0\"\nfeature option=\"Book File -file \"\n"
              "feature option=\"BookSelectivity -spin 100 1 100\"\nfeature option=\"Clear Hash -button\"\n"
              "feature option=\"UsePersonality -check 0\"\nfeature option=\"PersonalityFile -file \"\n"
              "feature option=\"MultiPV -spin 1 1 32\"\nfeature option=\"NullMovePruning -check 1\"\n"
              "feature option=\"LateMoveReduction -check 1\"\nfeature option=\"LimitStrength -check 0\"\n"
              "feature option=\"Elo -spin 1000 1000 2700\"\nfeature option=\"DrawScore -spin 0 -100 100\"\n"
              "feature option=\"SyzygyProbeDepth -spin 1 1 100\"\nfeature option=\"Syzygy50MoveRule -check 1\"\n"
              "feature option=\"SyzygyProbeLimit -spin 7 0 7\"\nfeature egt=\"syzygy\"\nfeature done=1\n");
    EXPECT_EQ(run({"ping 7", "ping", "ping abc", "accepted setboard", "refused sigint", "computer", "#", ".",
                   "cores 4", "random", "name Someone", "ping 8"}),
              "pong 7\npong 0\npong 8\n");
}

// Clocks are kept in centiseconds, so 5 minutes become 30000; the increment stays in milliseconds,
// and the 10 seconds of st become 10000000 us.
TEST_F(XBoardProtocolTest, LevelStSdAndClocks) {
    run({"level 40 5 0"});
    EXPECT_EQ(app.movesPerControl, 40);
    EXPECT_EQ(app.movesLeft, 40);
    EXPECT_EQ(protocol->limitKind, LIMIT_CLOCK);
    EXPECT_EQ(protocol->engineTime.load(), 30000);
    run({"level 0 2:30 1.5"});
    EXPECT_EQ(app.movesPerControl, 0);
    EXPECT_EQ(protocol->engineTime.load(), 15000);
    EXPECT_EQ(protocol->incrementMs, 1500);
    // A broken level keeps the one in force.
    run({"level 40", "level x y z"});
    EXPECT_EQ(protocol->incrementMs, 1500);
    run({"st 10"});
    EXPECT_EQ(protocol->limitKind, LIMIT_MOVETIME);
    EXPECT_EQ(protocol->limitValue, 10000000);
    run({"sd 6"});
    EXPECT_EQ(protocol->limitKind, LIMIT_DEPTH);
    EXPECT_EQ(protocol->limitValue, 6);
    run({"time 6000", "otim 4500"});
    EXPECT_EQ(protocol->engineTime.load(), 6000);
    EXPECT_EQ(protocol->opponentTime.load(), 4500);
}

TEST_F(XBoardProtocolTest, TimeAndOtimGoToTheRightColourWhenTheSearchStarts) {
    // The engine plays White after "go" and Black after a move: its own clock is
    // "time" either way.
    std::string out = run({"sd 1", "time 500", "otim 700", "go"});
    EXPECT_EQ(count(out, "move "), 1) << out;
    EXPECT_EQ(engine.searchLimits().clock[WHITE], 5000.0f);
    EXPECT_EQ(engine.searchLimits().clock[BLACK], 7000.0f);
    out = run({"force", "e7e5", "time 300", "otim 900", "go"});
    EXPECT_EQ(engine.searchLimits().clock[WHITE], 3000.0f);
    EXPECT_EQ(engine.searchLimits().clock[BLACK], 9000.0f);
    out = run({"force", "new", "sd 1", "time 200", "otim 800", "e2e4"});
    EXPECT_EQ(count(out, "move "), 1) << out;
    EXPECT_EQ(engine.searchLimits().clock[BLACK], 2000.0f);
    EXPECT_EQ(engine.searchLimits().clock[WHITE], 8000.0f);
}

// The engine's own clock after its move: what it used comes off and the
// increment goes back on, the value a ponder search plans with until the
// front end sends "time" again.
TEST_F(XBoardProtocolTest, TheClockEstimateGetsTheIncrementBackAfterTheEnginesMove) {
    std::string out = run({"level 0 1 2", "sd 1", "time 6000", "nopost", "go"});
    ASSERT_EQ(count(out, "move "), 1) << out;
    // A one-ply search uses a few centiseconds at most.
    EXPECT_GT(protocol->engineTime.load(), 6000 + 200 - 50);
    EXPECT_LE(protocol->engineTime.load(), 6000 + 200);
}

// Moves to go over a control of two moves: 2 at the first search, 1 at the
// second, and 2 again when the next control begins.
TEST_F(XBoardProtocolTest, MovesToGoStaysInStepOverAWholeControl) {
    const char *replies[] = {"a7a6", "h7h6"};
    std::string out = run({"level 2 5 0", "sd 1", "nopost", "go"});
    ASSERT_EQ(count(out, "move "), 1) << out;
    EXPECT_EQ(engine.searchLimits().movesToGo, 2);
    EXPECT_EQ(app.movesLeft, 1);
    const int expectedToGo[] = {1, 2}, expectedLeft[] = {2, 1};
    for (int i = 0; i < 2; i++) {
        out = run({replies[i]});
        ASSERT_EQ(count(out, "move "), 1) << replies[i] << ": " << out;
        EXPECT_EQ(engine.searchLimits().movesToGo, expectedToGo[i]) << replies[i];
        EXPECT_EQ(app.movesLeft, expectedLeft[i]) << replies[i];
    }
}

// A game taken up after some moves (force, the moves, go) is that far into
// its control: one move of the engine's colour fewer per two plies played.
TEST_F(XBoardProtocolTest, AGameTakenUpLaterStartsItsControlWhereItStands) {
    const struct {
        std::vector<const char *> moves;
        int movesToGo;
    } cases[] = {
        {{}, 40},
        {{"e2e4"}, 40},  // taken up as Black: all forty moves are still to play
        {{"e2e4", "e7e5"}, 39},
        {{"e2e4", "e7e5", "g1f3"}, 39},
    };
    for (const auto &c : cases) {
        run({"new", "level 40 5 0", "sd 1", "nopost", "force"});
        for (const char *move : c.moves) run({move});
        std::string out = run({"go"});
        ASSERT_EQ(count(out, "move "), 1) << out;
        EXPECT_EQ(engine.searchLimits().movesToGo, c.movesToGo) << c.moves.size();
    }
}

// The increment applies to both colours, so also when the engine plays Black.
TEST_F(XBoardProtocolTest, TheIncrementIsSetForBothColours) {
    std::string out = run({"new", "level 0 1 2", "sd 1", "nopost", "e2e4"});
    ASSERT_EQ(count(out, "move "), 1) << out;
    EXPECT_EQ(engine.searchLimits().increment[BLACK], 2000);
    EXPECT_EQ(engine.searchLimits().increment[WHITE], 2000);
}

TEST_F(XBoardProtocolTest, MovesForceGoAndIllegalMoves) {
    std::string out = run({"nopost", "sd 2", "force", "e2e4", "e7e5"});
    EXPECT_EQ(out, "");
    EXPECT_EQ(protocol->movesReceived, 2);
    out = run({"e2e5", "e7e5q", "e2e4e5e6e7e8e9e0"});
    EXPECT_EQ(out, "Illegal move: e2e5\nIllegal move: e7e5q\nIllegal move: e2e4e\n");
    out = run({"go"});
    EXPECT_EQ(out.substr(0, 5), "move ") << out;
    EXPECT_EQ(count(out, "\n"), 1) << out;
    EXPECT_EQ(engine.currentGame().history.size(), 3u);
    // Posting on: thinking lines come before the move.
    out = run({"post", "force", "g8f6", "go"});
    EXPECT_EQ(out.substr(0, 2), "1 ") << out;
    EXPECT_NE(out.find("\nmove "), std::string::npos) << out;
}

// undo takes back one half move and remove two, so four half moves become three, then one. The
// second remove finds a single half move and stops at the start position. The FEN names e3 after
// e2e4 even though no black pawn can capture there.
TEST_F(XBoardProtocolTest, UndoAndRemove) {
    run({"force", "e2e4", "e7e5", "g1f3", "b8c6"});
    run({"undo"});
    EXPECT_EQ(fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2");
    run({"remove"});
    EXPECT_EQ(fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
    run({"remove"});
    EXPECT_EQ(fen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
}

// The engine mates with d8h4 and sends just the move; the result line comes when the next go finds
// no legal move. In the stalemate position the king on h8 is not in check but has no free square.
TEST_F(XBoardProtocolTest, GameOverAfterAMoveAndGoWithoutLegalMoves) {
    // Fool's mate: the last move ends the game, so no search starts.
    run({"sd 2", "force", "f2f3", "e7e5", "g2g4"});
    std::string out = run({"nopost", "go"});
    EXPECT_EQ(out, "move d8h4\n");
    out = run({"go"});
    EXPECT_EQ(out, "0-1 {Black mates}\n");
    out = run({"setboard 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "go"});
    EXPECT_EQ(out, "1/2-1/2 {Stalemate}\n");
    // A move that mates the engine is played and answered with nothing.
    out = run({"new", "sd 2", "nopost", "force", "f2f3", "e7e5", "g2g4", "time 100", "go"});
    out = run({"setboard rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq g3 0 2", "d8h4"});
    EXPECT_EQ(out, "");
}

TEST_F(XBoardProtocolTest, SetboardAndConsoleCommands) {
    const std::string kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    std::string out = run({("setboard " + kiwipete).c_str(), "printFEN", "perft 2"});
    EXPECT_EQ(out.substr(0, out.find('\n')), kiwipete);
    EXPECT_NE(out.find("Nodes = 2039\n"), std::string::npos) << out;
    // Broken and overlong FENs leave the position as it was.
    const std::string overlong = "setboard " + kiwipete + std::string(300, ' ') + "x";
    out = run({"setboard 8/8/8/8 w - -", "setboard ", overlong.c_str(), "setboard \x01\xff"});
    std::string refused;
    for (int i = 0; i < 4; i++) refused += "tellusererror Illegal position\n";
    EXPECT_EQ(out, refused);
    EXPECT_EQ(fen(), kiwipete);
    out = run({"eval", "printHashKey"});
    EXPECT_EQ(out.substr(0, 7), "eval = ") << out;
    char key[32];
    snprintf(key, sizeof key, "%016llx\n", (unsigned long long)engine.currentGame().board.hashKey);
    EXPECT_NE(out.find(key), std::string::npos) << out;
}

TEST_F(XBoardProtocolTest, VariantsAndCastlingText) {
    // King b1 and rook h1 with the right by the rook's file (Shredder-FEN); the
    // same position in X-FEN letters.
    for (const char *rights : {"H", "K"}) {
        std::string setboard = std::string("setboard 4k3/8/8/8/8/8/8/1K5R w ") + rights + " - 0 1";
        std::string out = run({"variant fischerandom", setboard.c_str(), "force", "O-O", "printFEN"});
        EXPECT_EQ(out, "4k3/8/8/8/8/8/8/5RK1 b - - 1 1\n") << rights;
        out = run({"undo", "0-0", "printFEN"});
        EXPECT_EQ(out, "4k3/8/8/8/8/8/8/5RK1 b - - 1 1\n") << rights;
    }
    std::string out = run({"variant normal", "setboard r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "force", "e1g1", "O-O-O",
               "printFEN"});
    EXPECT_EQ(out, "2kr3r/8/8/8/8/8/8/R4RK1 w - - 2 2\n");
    EXPECT_EQ(run({"variant crazyhouse"}), "Error (unsupported variant): crazyhouse\n");
    EXPECT_EQ(engine.currentGame().board.chess960, 0);
    run({"variant fischerandom"});
    EXPECT_EQ(engine.currentGame().board.chess960, 1);
    run({"new"});
    EXPECT_EQ(engine.currentGame().board.chess960, 0);
}

TEST_F(XBoardProtocolTest, NewResetsTheGameAndOptionClearHash) {
    run({"level 0 1 1", "hard", "force", "e2e4"});
    EXPECT_EQ(app.ponderOption, 1);
    run({"new"});
    EXPECT_EQ(app.ponderOption, 0);
    EXPECT_FALSE(internals(engine).ponderEnabled);
    EXPECT_TRUE(engine.currentGame().history.empty());
    EXPECT_EQ(protocol->movesReceived, 0);
    EXPECT_EQ(app.movesPerControl, 40);
    EXPECT_EQ(engine.searchLimits().movesToGo, 40);
    EXPECT_EQ(protocol->forceMode, 0);
    run({"sd 4", "force", "e2e4"});
    const uint64_t key = engine.currentGame().board.hashKey;
    auto stored = [&]() {
        ChessMove move = MOVE_NONE;
        int score = 0;
        internals(engine).hashTable.probe(key, 0, 0, -INFINITE_SCORE, INFINITE_SCORE, move, score);
        return move;
    };
    run({"nopost", "go", "option Clear Something", "option Clearer Hash", "option Hash=5"});
    EXPECT_NE(stored(), MOVE_NONE);
    run({"option Clear Hash"});
    EXPECT_EQ(stored(), MOVE_NONE);
}

}  // namespace

TEST_F(XBoardProtocolTest, FeatureLinesCarryNoQuoteFromAnOptionOrTheSettingsFile) {
    const std::string bookLine = "feature option=\"Book File -file ";
    auto shownBookFile = [&] {
        const std::string out = run({"protover 2"});
        const size_t at = out.find(bookLine);
        return at == std::string::npos ? std::string("none") : out.substr(at, out.find('\n', at) - at);
    };
    EXPECT_EQ(run({"option Book File=a\"b c"}), "telluser Book File refused: a file name with a quote\n");
    EXPECT_EQ(shownBookFile(), bookLine + "\"");
    EXPECT_EQ(app.BookFile, "");
    run({"option Book File=my book.bin"});
    EXPECT_EQ(shownBookFile(), bookLine + "my book.bin\"");
    // A name from vantrel.ini is used as it is, but not shown.
    app.BookFile = "x\" y.bin";
    run({"xboard"});
    EXPECT_EQ(shownBookFile(), bookLine + "\"");
    EXPECT_EQ(app.BookFile, "x\" y.bin");
}

TEST_F(XBoardProtocolTest, NoticesGoOutAsTelluserAndIllegalMovesBare) {
    EXPECT_EQ(run({"option Book File=no-such-book.bin", "option OwnBook=1"}), "telluser book file not found\n");
    StdoutCapture capture;
    engine.currentListener()->onMessage("Hash cut to 8192 MB");
    engine.currentListener()->onIllegalMove("Illegal move: e2e5");
    EXPECT_EQ(capture.finish(), "telluser Hash cut to 8192 MB\nIllegal move: e2e5\n");
}

TEST_F(XBoardProtocolTest, OptionsCoresAndMemoryChangeTheEngine) {
    struct Case {
        const char *line;
        std::function<bool()> holds;
    };
    const Case cases[] = {
        {"option NullMovePruning=0", [&] { return !internals(engine).nullMoveEnabled; }},
        {"option NullMovePruning=1", [&] { return internals(engine).nullMoveEnabled; }},
        {"option LateMoveReduction=0", [&] { return !internals(engine).lmrEnabled; }},
        {"option DrawScore=-30", [&] { return drawValue == -30; }},
        {"option DrawScore=500", [&] { return drawValue == 100; }},
        {"option BookSelectivity=40", [&] { return internals(engine).bookSelectivity == 40; }},
        {"option BookSelectivity=0", [&] { return internals(engine).bookSelectivity == 1; }},
        // The Elo limits the strength only while the limit is on.
        {"option Elo=1500", [&] { return internals(engine).eval.eloStrength == 2700; }},
        {"option LimitStrength=1", [&] { return internals(engine).eval.eloStrength == 1500 && internals(engine).strengthNodes > 0; }},
        {"option LimitStrength=0",
         [&] { return internals(engine).eval.eloStrength == 2700 && internals(engine).strengthNodes == 0 && internals(engine).nodeRateLimit == 0; }},
        {"cores 3", [&] { return internals(engine).threadPool.threadCount() == 3; }},
        {"cores 0", [&] { return internals(engine).threadPool.threadCount() == 1; }},
        // The pawn tables (2 MB a thread) come out of the memory.
        {"memory 64", [&] { return internals(engine).hashSizeMb == 32; }},
        {"memory 66", [&] { return internals(engine).hashSizeMb == 64; }},
        {"cores 2", [&] { return internals(engine).hashSizeMb == 32 && internals(engine).threadPool.threadCount() == 2; }},
        // Names as front ends echo them back, whatever their case.
        {"option nullmovepruning=0", [&] { return !internals(engine).nullMoveEnabled; }},
        // Unknown names and values that are missing change nothing.
        {"option NullMovePruning", [&] { return !internals(engine).nullMoveEnabled; }},
        {"option Hash=1", [&] { return internals(engine).hashSizeMb == 32; }},
        {"option Null=1", [&] { return !internals(engine).nullMoveEnabled; }},
        // Pondering is XBoard's own switch ("hard", "easy"), not an option.
        {"option Ponder=1", [&] { return app.ponderOption == 0 && !internals(engine).ponderEnabled; }},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run({c.line}), "") << c.line;
        EXPECT_TRUE(c.holds()) << c.line;
    }
    // A book that cannot be opened is said where the user looks, and the book stays off.
    EXPECT_EQ(run({"option Book File=no-such-book.bin", "option OwnBook=1"}), "telluser book file not found\n");
    EXPECT_EQ(app.Book, 0);
    EXPECT_EQ(app.BookFile, "no-such-book.bin");
}

namespace {

// A host whose searches run on a thread of their own, one after another, as
// the program's do while another thread reads the input; it keeps every line
// sent.
class ThreadedHost : public ChessHost {
public:
    explicit ThreadedHost(ChessEngine &engine) : engine(engine), searcher([this] { searchLoop(); }) {
        inputThread = &inputMarker;
    }
    ~ThreadedHost() override {
        {
            std::lock_guard<std::mutex> guard(lock);
            closing = true;
        }
        changed.notify_all();
        searcher.join();
    }
    void sendLine(const char *text) override {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(text);
        changed.notify_all();
    }
    void requestSearch(int32_t ponder) override {
        engine.prepareSearch(ponder);
        std::lock_guard<std::mutex> guard(lock);
        requested = true;
        argument = ponder;
        changed.notify_all();
    }
    int readInputLine() override { return 0; }
    int pollJobInput(const char *stopWord) override {
        (void)stopWord;
        return JOB_GO_ON;
    }
    // Waits up to 20 s until each of the lines has been sent; every line sent so far.
    std::vector<std::string> linesUntil(std::initializer_list<const char *> wanted) {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, std::chrono::seconds(20), [&] {
            for (const char *line : wanted)
                if (std::find(lines.begin(), lines.end(), line) == lines.end()) return false;
            return true;
        });
        return lines;
    }

private:
    void searchLoop() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            changed.wait(guard, [this] { return requested || closing; });
            if (!requested) return;
            requested = false;
            guard.unlock();
            engine.think(argument);
            guard.lock();
        }
    }
    ChessEngine &engine;
    ChessThread inputMarker;  // never started: the input is read by the test
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> lines;
    bool requested = false, closing = false;
    int32_t argument = 0;
    std::thread searcher;
};

// Passes every report on to the protocol's listener, but holds the end of the
// first ponder search until the test lets it go: the commands given meanwhile
// meet a search that has ended in the engine and not yet in the protocol.
class PonderEndHold : public ChessEngineListener {
public:
    explicit PonderEndHold(ChessEngineListener *protocolListener) : next(protocolListener) {}
    void onSearchEnd(uint32_t endState) override {
        if (endState == SEARCH_PONDER_DONE || endState == SEARCH_PONDER_STOPPED) {
            std::unique_lock<std::mutex> guard(lock);
            if (!released) {
                held = true;
                changed.notify_all();
                changed.wait_for(guard, std::chrono::seconds(20), [this] { return released; });
            }
        }
        next->onSearchEnd(endState);
    }
    bool waitUntilHeld() {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [this] { return held; });
    }
    void release() {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
    void onPV(uint32_t depth, int32_t score, const ChessMove *moves, int32_t count, uint64_t nodes,
              uint32_t selDepth, int32_t bound, double elapsedMicros) override {
        next->onPV(depth, score, moves, count, nodes, selDepth, bound, elapsedMicros);
    }
    void onMultiPV(uint32_t line, uint32_t depth, int32_t score, const ChessMove *moves, int32_t count,
                   uint64_t nodes, uint32_t selDepth, double elapsedMicros, int32_t bound) override {
        next->onMultiPV(line, depth, score, moves, count, nodes, selDepth, elapsedMicros, bound);
    }
    void onHashFull(int32_t permille) override { next->onHashFull(permille); }
    void onDepth(uint32_t depth) override { next->onDepth(depth); }
    int64_t pollInput() override { return next->pollInput(); }
    bool hasQueuedInput() override { return next->hasQueuedInput(); }
    void onCurrMove(ChessMove move, uint32_t number) override { next->onCurrMove(move, number); }
    void onDepthZeroScore(int32_t score) override { next->onDepthZeroScore(score); }
    void onMessage(const char *text) override { next->onMessage(text); }
    void onIllegalMove(const char *text) override { next->onIllegalMove(text); }

private:
    ChessEngineListener *next;
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, released = false;
};

// White mates in two (1.Re8+ Kh7 2.Rh8#). The ponder search on 1...Kh7 proves
// the mate in one and ends by itself; the predicted reply and a ping arrive
// before the protocol has seen that end. The end then plays the reply and
// starts the real search, and the ping is owed until that search's move.
TEST(XBoardPonderEnd, PingWithThePredictedReplyToAnEndedPonderSearchIsAnsweredAfterTheMove) {
    ChessEngine engine;
    ThreadedHost host(engine);
    host.Hash = 1;
    host.MaxThreads = 1;
    engine.setHashSize(1);
    ChessProtocolXBoard protocol(&engine, &host);
    host.protocol = &protocol;
    protocol.install();
    PonderEndHold hold(engine.currentListener());
    engine.setListener(&hold);
    for (const char *line : {"xboard", "new", "force", "setboard 6k1/3r4/4R3/7B/p1p4P/2B3P1/PP4K1/8 w - - 0 1",
                             "nopost", "hard", "st 5", "go"})
        protocol.processCommand(line);
    EXPECT_TRUE(hold.waitUntilHeld()) << "no ponder search ended";
    protocol.processCommand("g8h7");
    protocol.processCommand("ping 9");
    hold.release();
    const std::vector<std::string> lines = host.linesUntil({"move e8h8", "pong 9"});
    engine.waitUntilIdle();
    auto at = [&](const std::string &line) {
        for (size_t i = 0; i < lines.size(); i++)
            if (lines[i] == line) return (int)i;
        return -1;
    };
    std::string sent;
    for (const std::string &line : lines) sent += line + "\n";
    EXPECT_GE(at("Hint: g8h7"), 0) << sent;
    EXPECT_GT(at("Hint: g8h7"), at("move e6e8")) << sent;
    EXPECT_GT(at("move e8h8"), at("Hint: g8h7")) << sent;
    EXPECT_GT(at("pong 9"), at("move e8h8")) << "the pong came before the engine's move\n" << sent;
    engine.shutdown();
}

}  // namespace

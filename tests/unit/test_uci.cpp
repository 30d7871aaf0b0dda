// The UCI listener's lines and the reading of go parameters.
#include <gtest/gtest.h>

#include <string>

#include "protocol/uci.h"
#include "search/engine.h"
#include "shell/app.h"
#include "test_support.h"
#include "engineinternals.h"

namespace {

const ChessMove E2E4 = makeMoveWord(E2, E4, PAWN, EMPTY, EMPTY, MOVE_DOUBLE_PUSH);
const ChessMove G8F6 = makeMoveWord(G8, F6, KNIGHT);
const ChessMove B7B8Q = makeMoveWord(B7, B8, PAWN, EMPTY, QUEEN);
// Castling is held as the king moving to its rook's square, E1 to H1, so the text sent depends on
// the Chess960 setting.
const ChessMove E1H1 = makeMoveWord(E1, H1, KING, EMPTY, EMPTY, MOVE_CASTLE);

// Formats one line with the depth fixed at 7 and the selective depth at 11. With moves left null
// the two-move variation is used and count is ignored; a caller passing its own moves must pass
// their count too.
std::string pvLine(uint32_t multiPV, int score, int bound, uint64_t nodes, double micros, int chess960 = 0,
                   const ChessMove *moves = nullptr, int count = 0) {
    static const ChessMove pv[] = {E2E4, G8F6};
    char line[1024];
    ChessEngineListenerUCI::formatPVLine(line, sizeof line, multiPV, 7, score, moves ? moves : pv,
                                         moves ? count : 2, nodes, 11, bound, micros, chess960);
    return line;
}

// Time is cut to whole milliseconds, but the speed is worked out from the microseconds: 10 nodes
// in 999.9 give time 0 and still 10001 nodes per second. Mate scores count plies from MATE_VALUE
// and are printed in moves, so MATE_VALUE - 3 is mate 2 and -MATE_VALUE + 2 is mate -1, while
// -31743 is far enough from mate to stay in centipawns. A multiPV of 0 leaves the multipv field
// out; 1 already prints it.
TEST(UCIListener, PrincipalVariationLines) {
    struct Case {
        uint32_t multiPV;
        int score, bound;
        uint64_t nodes;
        double micros;
        const char *expected;
    } cases[] = {
        {0, 35, BOUND_EXACT, 2000000, 1234567.0,
         "info depth 7 seldepth 11 score cp 35 time 1234 nodes 2000000 nps 1620001 pv e2e4 g8f6"},
        {0, -31743, BOUND_EXACT, 10, 999.9,
         "info depth 7 seldepth 11 score cp -31743 time 0 nodes 10 nps 10001 pv e2e4 g8f6"},
        {0, MATE_VALUE - 3, BOUND_EXACT, 100, 1000.0,
         "info depth 7 seldepth 11 score mate 2 time 1 nodes 100 nps 100000 pv e2e4 g8f6"},
        {0, MATE_VALUE - 1, BOUND_EXACT, 100, 1000.0,
         "info depth 7 seldepth 11 score mate 1 time 1 nodes 100 nps 100000 pv e2e4 g8f6"},
        {0, -MATE_VALUE + 2, BOUND_EXACT, 100, 1000.0,
         "info depth 7 seldepth 11 score mate -1 time 1 nodes 100 nps 100000 pv e2e4 g8f6"},
        {0, 120, BOUND_LOWER, 5000, 2000.0,
         "info depth 7 seldepth 11 score cp 120 lowerbound time 2 nodes 5000 nps 2500000 pv e2e4 g8f6"},
        {0, -40, BOUND_UPPER, 5000, 2000.0,
         "info depth 7 seldepth 11 score cp -40 upperbound time 2 nodes 5000 nps 2500000 pv e2e4 g8f6"},
        // No measurable time counts as 16 ms for the speed.
        {0, 0, BOUND_EXACT, 32000, 0.0,
         "info depth 7 seldepth 11 score cp 0 time 0 nodes 32000 nps 2000000 pv e2e4 g8f6"},
        {3, 15, BOUND_EXACT, 700, 7000.0,
         "info multipv 3 depth 7 seldepth 11 score cp 15 time 7 nodes 700 nps 100000 pv e2e4 g8f6"},
        {1, MATE_VALUE - 5, BOUND_LOWER, 700, 7000.0,
         "info multipv 1 depth 7 seldepth 11 score mate 3 lowerbound time 7 nodes 700 nps 100000 pv e2e4 g8f6"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pvLine(c.multiPV, c.score, c.bound, c.nodes, c.micros), c.expected) << c.expected;
}

// The same castling word reads e1g1 in standard chess and e1h1 in Chess960, where the king's move
// is written as taking its own rook. The promotion keeps its piece letter either way.
TEST(UCIListener, VariationMoveText) {
    const ChessMove castle[] = {E1H1, B7B8Q};
    EXPECT_EQ(pvLine(0, 5, BOUND_EXACT, 1, 1000000.0, 0, castle, 2),
              "info depth 7 seldepth 11 score cp 5 time 1000 nodes 1 nps 1 pv e1g1 b7b8q");
    EXPECT_EQ(pvLine(0, 5, BOUND_EXACT, 1, 1000000.0, 1, castle, 2),
              "info depth 7 seldepth 11 score cp 5 time 1000 nodes 1 nps 1 pv e1h1 b7b8q");
}

// Milliseconds are cut, not rounded, so 1999.99 gives 1. With no time measured, 16000 nodes are
// divided by 16 ms, which makes 1000000 per second.
TEST(UCIListener, SpeedAndTimeFields) {
    EXPECT_EQ(ChessEngineListenerUCI::milliseconds(1999.99), 1);
    EXPECT_EQ(ChessEngineListenerUCI::milliseconds(0.0), 0);
    EXPECT_EQ(ChessEngineListenerUCI::nodesPerSecond(16000, 0.0), 1000000u);
    EXPECT_EQ(ChessEngineListenerUCI::nodesPerSecond(3, 2.0), 1500000u);
    // A speed beyond 32 bits is held at the largest value instead of wrapping.
    EXPECT_EQ(ChessEngineListenerUCI::nodesPerSecond(100000000, 1.0), 0xFFFFFFFFu);
}

// The protocol object is given pointers to the engine and the app, so it is deleted in TearDown,
// while both members still exist. After install() the tests reach the UCI output through the
// engine's current listener.
class UCIProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.setHashSize(1);
        protocol = new ChessProtocolUCI(&engine, &app);
        protocol->install();
    }
    void TearDown() override {
        delete protocol;
        engine.shutdown();
    }
    ChessApp app;
    ChessEngine engine;
    ChessProtocolUCI *protocol = nullptr;
};

TEST_F(UCIProtocolTest, ShortReportLines) {
    // With Chess960 on, the castling move below is printed as e1h1.
    engine.setChess960(true);
    StdoutCapture capture;
    engine.currentListener()->onHashFull(345);
    engine.currentListener()->onDepth(9);
    engine.currentListener()->onCurrMove(E1H1, 4);
    // The depth 0 line prints the plain number even for a mate score: MATE_VALUE - 1 appears as cp
    // 31999, where a variation line would say mate 1.
    engine.currentListener()->onDepthZeroScore(MATE_VALUE - 1);
    engine.currentListener()->onMessage("Illegal move: e2e5");
    EXPECT_EQ(capture.finish(),
              "info hashfull 345\n"
              "info depth 9\n"
              "info currmove e1h1 currmovenumber 4\n"
              "info depth 0 score cp 31999\n"
              "info string Illegal move: e2e5\n");
}

// The last limit named decides the kind: movetime after wtime gives LIMIT_MOVETIME, the other
// order LIMIT_CLOCK, and the white clock is stored both times. Increments alone don't choose a
// kind, and a keyword at the end of the line without its value changes nothing. A value that is no
// number reads as 0 but still selects the clock. The moves after searchmoves are passed over until
// depth is found.
TEST_F(UCIProtocolTest, GoParameters) {
    struct Case {
        const char *line;
        int ponder, limitType, movesToGo;
        float whiteClock, blackClock;
        int whiteIncrement, blackIncrement;
    } cases[] = {
        {"go wtime 60000 btime 50000 winc 100 binc 200 movestogo 20", 0, LIMIT_CLOCK, 20, 60000, 50000, 100, 200},
        {"go ponder btime 1500", 1, LIMIT_CLOCK, 0, 0, 1500, 0, 0},
        {"go wtime 1000 movetime 500", 0, LIMIT_MOVETIME, 0, 1000, 0, 0, 0},
        {"go movetime 500 wtime 1000", 0, LIMIT_CLOCK, 0, 1000, 0, 0, 0},
        {"go winc 30 binc 40", 0, LIMIT_MOVETIME, 0, 0, 0, 30, 40},
        {"go wtime abc", 0, LIMIT_CLOCK, 0, 0, 0, 0, 0},
        {"go   wtime   700  ", 0, LIMIT_CLOCK, 0, 700, 0, 0, 0},
        {"go infinite", 0, LIMIT_INFINITE, 0, 0, 0, 0, 0},
        {"go searchmoves e2e4 d2d4 depth 3", 0, LIMIT_DEPTH, 0, 0, 0, 0, 0},
        {"go movestogo", 0, LIMIT_MOVETIME, 0, 0, 0, 0, 0},
        {"go nodes", 0, LIMIT_MOVETIME, 0, 0, 0, 0, 0},
        {"go", 0, LIMIT_MOVETIME, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        engine.newGame();
        ChessSearchLimits cleared = engine.searchLimits();
        // Rows that name no clock expect 0, so the times an earlier row stored are cleared here
        // before the line is read.
        cleared.clock[WHITE] = cleared.clock[BLACK] = 0;
        engine.setSearchLimits(cleared);
        // This flag lives in the app, not the engine, and the rows after "go infinite" expect it
        // to be 0.
        app.infiniteSearch = 0;
        EXPECT_EQ(protocol->applyGoParameters(c.line), c.ponder) << c.line;
        EXPECT_EQ(app.ponderSearch, c.ponder) << c.line;
        EXPECT_EQ(engine.searchLimits().kind, c.limitType) << c.line;
        EXPECT_EQ(engine.searchLimits().movesToGo, c.movesToGo) << c.line;
        EXPECT_EQ(engine.searchLimits().clock[WHITE], c.whiteClock) << c.line;
        EXPECT_EQ(engine.searchLimits().clock[BLACK], c.blackClock) << c.line;
        EXPECT_EQ(engine.searchLimits().increment[WHITE], c.whiteIncrement) << c.line;
        EXPECT_EQ(engine.searchLimits().increment[BLACK], c.blackIncrement) << c.line;
        EXPECT_EQ(app.infiniteSearch, c.limitType == LIMIT_INFINITE ? 1 : 0) << c.line;
    }
}

// Move time arrives in milliseconds and is kept in microseconds, so 1500 becomes 1500000. Depth is
// held between 1 and 127, and the node count must survive beyond 32 bits. In the last line
// movetime has no value, so the depth limit read before it stands.
TEST_F(UCIProtocolTest, GoLimitValues) {
    protocol->applyGoParameters("go movetime 1500");
    EXPECT_EQ(engine.searchLimits().moveTime, 1500000);
    protocol->applyGoParameters("go depth 500");
    EXPECT_EQ(engine.searchLimits().depth, 127);
    protocol->applyGoParameters("go depth 0");
    EXPECT_EQ(engine.searchLimits().depth, 1);
    protocol->applyGoParameters("go nodes 123456789012");
    EXPECT_EQ(engine.searchLimits().kind, LIMIT_NODES);
    EXPECT_EQ(engine.searchLimits().nodes, 123456789012ull);
    protocol->applyGoParameters("go depth 6 movetime");
    EXPECT_EQ(engine.searchLimits().kind, LIMIT_DEPTH);
    EXPECT_EQ(engine.searchLimits().depth, 6);
}

// The ponder part needs both the option switched on and a ponder move; a missing best move is sent
// as 0000. An aborted search prints nothing here, unlike the infinite one in the next test.
TEST_F(UCIProtocolTest, BestMoveLines) {
    struct Case {
        uint32_t endState;
        int ponderOption;
        ChessMove best, ponder;
        const char *expected;
    } cases[] = {
        {SEARCH_STOPPED, 0, E2E4, G8F6, "bestmove e2e4\n"},
        {SEARCH_STOPPED, 1, E2E4, G8F6, "bestmove e2e4 ponder g8f6\n"},
        // Without a reply to expect the ponder part is left out.
        {SEARCH_STOPPED, 1, E2E4, MOVE_NONE, "bestmove e2e4\n"},
        {SEARCH_STOPPED, 1, MOVE_NONE, MOVE_NONE, "bestmove 0000\n"},
        {SEARCH_PONDER_STOPPED, 1, E2E4, G8F6, "bestmove e2e4 ponder g8f6\n"},
        {SEARCH_PONDER_STOPPED, 0, E2E4, G8F6, "bestmove e2e4\n"},
        {SEARCH_ABORTED, 1, E2E4, G8F6, ""},
    };
    for (const Case &c : cases) {
        app.ponderOption = c.ponderOption;
        // onSearchEnd is passed only the end state and takes the moves from the engine, so they
        // have to be in place before the call.
        internals(engine).bestMove = c.best;
        internals(engine).ponderMove = c.ponder;
        StdoutCapture capture;
        engine.currentListener()->onSearchEnd(c.endState);
        EXPECT_EQ(capture.finish(), c.expected) << c.expected;
    }
    EXPECT_EQ(app.lastPonderMove, 0);  // the last stopped search had no ponder move
}

// With infiniteSearch set, even SEARCH_ABORTED sends a bestmove line, since a GUI waits for one
// after go infinite. The call also clears the flag, so a later abort isn't answered on its
// account.
TEST_F(UCIProtocolTest, AnAbortedInfiniteSearchStillAnswers) {
    app.infiniteSearch = 1;
    internals(engine).bestMove = MOVE_NONE;
    StdoutCapture again;
    engine.currentListener()->onSearchEnd(SEARCH_ABORTED);
    EXPECT_EQ(again.finish(), "bestmove 0000\n");
    EXPECT_EQ(app.infiniteSearch, 0);
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "board/movetext.h"
#include "movegen/movegen.h"
#include "search/engine.h"

// The next search of the engine limited to these root moves, or to a mate.
static void restrictSearchTo(ChessEngine &engine, const ChessMove *moves, int count) {
    ChessSearchLimits limits = engine.searchLimits();
    limits.restrictTo(moves, count);
    engine.setSearchLimits(limits);
}

static void lookForMate(ChessEngine &engine, int moves) {
    ChessSearchLimits limits = engine.searchLimits();
    limits.lookForMate(moves);
    engine.setSearchLimits(limits);
}
#include "search/movepicker.h"
#include "mate_suite.h"
#include "engineinternals.h"

namespace {

// Records what the engine reports.
class RecordingListener : public ChessEngineListener {
public:
    struct PV {
        uint32_t depth;
        int score;
        int bound;
        std::vector<ChessMove> moves;
    };
    std::vector<PV> pvs;
    std::vector<uint32_t> ends;
    void onPV(uint32_t depth, int32_t score, const ChessMove *moves, int32_t count, uint64_t, uint32_t, int32_t bound,
              double) override {
        pvs.push_back({depth, score, bound, std::vector<ChessMove>(moves, moves + count)});
    }
    void onSearchEnd(uint32_t endState) override { ends.push_back(endState); }
};

class SearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = new ChessEngine();
        engine->setHashSize(16);
        engine->newGame();
        engine->setListener(&listener);
        drawValue = 0;
    }
    void TearDown() override {
        engine->shutdown();
        delete engine;
        drawValue = 0;
    }
    std::string san(ChessMove move) {
        ChessMoveList legal;
        int n = generateLegalMoves(internals(*engine).game.board, legal, engine->position().inCheck());
        char text[16];
        moveToSan(move, text, legal, n);
        return text;
    }
    bool isLegal(ChessMove move) {
        ChessMoveList legal;
        int n = generateLegalMoves(internals(*engine).game.board, legal, engine->position().inCheck());
        for (int i = 0; i < n; i++)
            if (legal[i].move == move) return true;
        return false;
    }
    // Runs a fixed-depth search without playing the move on the game.
    void searchDepth(int depth) {
        engine->setSearchLimit(LIMIT_DEPTH, depth);
        engine->think(0);
        if (engine->lastBestMove()) engine->undoMove();
    }
    // Prepares the main searcher for a direct call of search() at ply 1.
    ChessSearcher &directSearcher() {
        internals(*engine).rootSide = engine->currentGame().board.side ^ 1;
        internals(*engine).endState = SEARCH_RUNNING;
        engine->setSearchLimit(LIMIT_DEPTH, MAX_ITERATION);
        internals(*engine).mainSearcher.attach(engine, internals(*engine).threadPool.mainThread(), engine->currentGame().board);
        internals(*engine).mainSearcher.loadKeys(engine->currentGame().repetitionKeys, engine->currentGame().repetitionCount);
        return internals(*engine).mainSearcher;
    }
    ChessEngine *engine;
    RecordingListener listener;
};

TEST_F(SearchTest, FindsEveryForcedMateWithItsDistance) {
    std::vector<MateLine> mates = readMates();
    ASSERT_GE(mates.size(), 30u);
    for (const MateLine &m : mates) {
        ASSERT_TRUE(engine->setPosition(m.fen.c_str())) << m.id;
        listener.pvs.clear();
        searchDepth(2 * m.distance);
        ASSERT_FALSE(listener.pvs.empty()) << m.id;
        EXPECT_EQ(san(engine->lastBestMove()), m.bestMove) << m.id;
        EXPECT_EQ(listener.pvs.back().score, MATE_VALUE - (2 * m.distance - 1)) << m.id;
        EXPECT_EQ(mateInMoves(listener.pvs.back().score), m.distance) << m.id;
    }
}

TEST_F(SearchTest, MatedSideSeesItsMateDistance) {
    // Black must play Kb8, then Qh8 mates.
    ASSERT_TRUE(engine->setPosition("k7/8/1K6/8/8/8/8/7Q b - - 0 1"));
    listener.pvs.clear();
    searchDepth(3);
    ASSERT_FALSE(listener.pvs.empty());
    EXPECT_EQ(listener.pvs.back().score, -(MATE_VALUE - 2));
    EXPECT_EQ(mateInMoves(listener.pvs.back().score), -1);
}

TEST_F(SearchTest, NoLegalMoveGivesNoBestMove) {
    const char *noMoves[] = {"k7/8/1Q6/8/8/8/8/7K b - - 0 1", "R6k/6pp/8/8/8/8/8/K7 b - - 0 1"};
    for (const char *fen : noMoves) {
        ASSERT_TRUE(engine->setPosition(fen));
        listener.ends.clear();
        engine->setSearchLimit(LIMIT_DEPTH, 4);
        engine->think(0);
        EXPECT_EQ(engine->lastBestMove(), MOVE_NONE) << fen;
        ASSERT_EQ(listener.ends.size(), 1u);
        EXPECT_EQ(listener.ends[0], (uint32_t)SEARCH_STOPPED);
        EXPECT_TRUE(engine->currentGame().history.empty());
    }
}

TEST_F(SearchTest, StalemateAndMateScoresInsideTheTree) {
    // Stalemate: the draw score, signed by who is to move relative to the root side.
    ASSERT_TRUE(engine->setPosition("k7/8/1Q6/8/8/8/8/7K b - - 0 1"));
    drawValue = 10;
    ChessSearcher &s = directSearcher();
    EXPECT_EQ(s.search(-INFINITE_SCORE, INFINITE_SCORE, 8, 1, true, true, false), 10);
    // Checkmate at ply 1.
    ASSERT_TRUE(engine->setPosition("R6k/6pp/8/8/8/8/8/K7 b - - 0 1"));
    ChessSearcher &t = directSearcher();
    EXPECT_EQ(t.search(-INFINITE_SCORE, INFINITE_SCORE, 8, 1, true, true, true), 1 - MATE_VALUE);
}

TEST_F(SearchTest, FiftyMoveRuleYieldsToMate) {
    ASSERT_TRUE(engine->setPosition("R6k/6pp/8/8/8/8/8/K7 b - - 100 80"));
    ChessSearcher &s = directSearcher();
    EXPECT_EQ(s.search(-INFINITE_SCORE, INFINITE_SCORE, 8, 1, true, true, true), 1 - MATE_VALUE);
    // Not mated: the rule draws, even though White is a rook up, also with a
    // clock past what eight bits hold (256 would read as 0 there).
    for (const char *fen : {"7k/6pp/8/8/8/8/8/K6R b - - 100 80", "7k/6pp/8/8/8/8/8/K6R b - - 256 200"}) {
        ASSERT_TRUE(engine->setPosition(fen));
        ChessSearcher &t = directSearcher();
        EXPECT_EQ(t.search(-INFINITE_SCORE, INFINITE_SCORE, 8, 1, true, true, false), 0) << fen;
    }
}

TEST_F(SearchTest, RepetitionAndBareMaterialAreDraws) {
    // Knights out and back: the start position repeats.
    ASSERT_TRUE(engine->playMoves("g1f3 g8f6 f3g1 f6g8"));
    ChessSearcher &s = directSearcher();
    EXPECT_EQ(s.search(-INFINITE_SCORE, INFINITE_SCORE, 12, 1, true, true, false), 0);

    const char *bare[] = {"8/8/4k3/8/8/3K4/8/8 w - - 0 1", "8/8/4k3/8/8/3K4/8/6N1 w - - 0 1"};
    for (const char *fen : bare) {
        ASSERT_TRUE(engine->setPosition(fen));
        drawValue = 7;
        ChessSearcher &t = directSearcher();
        EXPECT_EQ(t.search(-INFINITE_SCORE, INFINITE_SCORE, 12, 1, true, true, false), 7) << fen;
    }
    // A rook is enough to play on.
    ASSERT_TRUE(engine->setPosition("8/8/4k3/8/8/3K4/8/6R1 w - - 0 1"));
    drawValue = 7;
    ChessSearcher &u = directSearcher();
    EXPECT_GT(u.search(-INFINITE_SCORE, INFINITE_SCORE, 8, 1, true, true, false), 300);
}

TEST_F(SearchTest, DepthOneRunsExactlyOneIteration) {
    listener.pvs.clear();
    searchDepth(1);
    EXPECT_EQ(engine->lastDepth(), 1);
    ASSERT_EQ(listener.pvs.size(), 1u);
    EXPECT_EQ(listener.pvs[0].depth, 1u);
}

TEST_F(SearchTest, SearchMovesLimitTheRootMoves) {
    auto coordinate = [this](const char *text) {
        int consumed = 0;
        return parseCoordinateMove(text, engine->currentGame().board, MOVE_TEXT_WHOLE, consumed);
    };
    const ChessMove allowed[] = {coordinate("a2a3"), coordinate("h2h3")};
    ASSERT_TRUE(allowed[0] && allowed[1]);
    restrictSearchTo(*engine, allowed, 2);
    searchDepth(4);
    EXPECT_EQ(internals(*engine).rootMoveCount, 2);
    EXPECT_TRUE(engine->lastBestMove() == allowed[0] || engine->lastBestMove() == allowed[1]);
    for (const RecordingListener::PV &pv : listener.pvs) {
        ASSERT_FALSE(pv.moves.empty());
        EXPECT_TRUE(pv.moves[0] == allowed[0] || pv.moves[0] == allowed[1]);
    }
    // A list with no legal move of the position searches every move.
    ASSERT_TRUE(engine->setPosition("4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1"));
    ChessMoveList legal;
    const int legalCount = generateLegalMoves(internals(*engine).game.board, legal, engine->position().inCheck());
    restrictSearchTo(*engine, allowed, 2);
    searchDepth(3);
    EXPECT_EQ(internals(*engine).rootMoveCount, legalCount);
    EXPECT_EQ(san(engine->lastBestMove()), "Rxd5");
    // A new game forgets the list.
    restrictSearchTo(*engine, allowed, 1);
    engine->newGame();
    searchDepth(1);
    EXPECT_EQ(internals(*engine).rootMoveCount, 20);
}

TEST_F(SearchTest, MateLimitEndsTheSearchOnceItsMateIsFound) {
    std::vector<MateLine> mates = readMates();
    for (const MateLine &m : mates) {
        if (m.distance != 3) continue;
        ASSERT_TRUE(engine->setPosition(m.fen.c_str())) << m.id;
        // A node count far beyond what the mate needs: the mate ends it.
        engine->setSearchLimit(LIMIT_NODES, 100000000);
        lookForMate(*engine, 3);
        engine->think(0);
        engine->undoMove();
        EXPECT_TRUE(engine->foundMate()) << m.id;
        EXPECT_LT(internals(*engine).mainSearcher.nodes, 10000000u) << m.id;
        EXPECT_EQ(san(engine->lastBestMove()), m.bestMove) << m.id;
        // Asked for a shorter mate, it does not find one; the mate in three,
        // once the depth has covered it, still ends the deepening.
        lookForMate(*engine, 2);
        engine->think(0);
        engine->undoMove();
        EXPECT_FALSE(engine->foundMate()) << m.id;
        EXPECT_EQ(engine->lastDepth(), 5) << m.id;
        lookForMate(*engine, 0);
    }
}

TEST_F(SearchTest, ProvenMateEndsTheDeepening) {
    ASSERT_TRUE(engine->setPosition("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1"));
    listener.pvs.clear();
    searchDepth(40);
    EXPECT_EQ(engine->lastDepth(), 1);
    EXPECT_EQ(listener.pvs.size(), 1u);
    // A ponder search that proves the mate is done: it waits for its answer to be asked for.
    ASSERT_TRUE(engine->setPosition("6k1/1p3ppp/8/8/8/8/8/R5K1 b - - 0 1"));
    ASSERT_TRUE(engine->playMove("b7b6"));
    engine->setPonder(true);
    engine->setSearchLimit(LIMIT_INFINITE, 0);
    listener.ends.clear();
    engine->think(1);
    ASSERT_EQ(listener.ends.size(), 1u);
    EXPECT_EQ(listener.ends[0], (uint32_t)SEARCH_PONDER_DONE);
    EXPECT_EQ(engine->currentGame().history.size(), 0u);  // the predicted reply is taken back
}

TEST_F(SearchTest, NodeLimitStopsAtTheNodeCount) {
    engine->setSearchLimit(LIMIT_NODES, 20000);
    engine->think(0);
    EXPECT_GE(internals(*engine).mainSearcher.nodes, 20000u);
    EXPECT_LE(internals(*engine).mainSearcher.nodes, 20000u + 64);
    EXPECT_NE(engine->lastBestMove(), MOVE_NONE);
}

// Regression signature: one thread, fixed depth, fresh tables.
TEST_F(SearchTest, FixedDepthSearchIsDeterministic) {
    searchDepth(8);
    uint64_t first = internals(*engine).mainSearcher.nodes;
    ChessMove firstMove = engine->lastBestMove();
    engine->newGame();
    searchDepth(8);
    EXPECT_EQ(internals(*engine).mainSearcher.nodes, first);
    EXPECT_EQ(engine->lastBestMove(), firstMove);
    // The signature: any change of search, ordering or evaluation moves it.
    // Update it knowingly, with the reason in the commit.
    EXPECT_EQ(first, 48194u);
}

TEST_F(SearchTest, BestMoveIsAlwaysLegal) {
    std::ifstream in(VANTREL_TESTDATA "/perft-standard.epd");
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        std::string fen = line.substr(0, line.find(';'));
        ASSERT_TRUE(engine->setPosition(fen.c_str()));
        engine->setSearchLimit(LIMIT_DEPTH, 3);
        engine->think(0);
        ASSERT_NE(engine->lastBestMove(), MOVE_NONE) << fen;
        ASSERT_TRUE(engine->undoMove());
        EXPECT_TRUE(isLegal(engine->lastBestMove())) << fen;
        checked++;
    }
    EXPECT_GT(checked, 30);
}

TEST_F(SearchTest, PlayedMoveGoesOnTheGame) {
    engine->setSearchLimit(LIMIT_DEPTH, 2);
    engine->think(0);
    ASSERT_EQ(engine->currentGame().history.size(), 1u);
    EXPECT_EQ(engine->currentGame().history[0].move, engine->lastBestMove());
}

TEST_F(SearchTest, ClockFormulaAllotsTheExpectedTime) {
    struct Case {
        float clock;
        int increment, movesToGo, searchCount;
        uint32_t allotted;
    } cases[] = {
        {60000.0f, 0, 0, 0, 3000000u},      // a 40th, doubled on the first search
        {10000.0f, 0, 1, 9, 5500000u},      // half the time, times 1.1 on the tenth search
        {60000.0f, 0, 2, 20, 30000000u},    // an n-th
        {30000.0f, 100, 0, 20, 1100000u},   // a 30th plus the increment
        // An increment larger than the clock: nine tenths of it less 30 ms.
        {800.0f, 1000, 0, 0, 690000u},
        // Early searches keep to an even share of the time over the moves to go.
        {10000.0f, 0, 2, 0, 5000000u},      // a half, not 90 %
        {9000.0f, 0, 3, 5, 3000000u},       // a third, not 1.5 thirds
        {10000.0f, 0, 1, 0, 8970000u},      // one move to go: the clock less its tenth and 30 ms
    };
    for (const Case &c : cases) {
        engine->newGame();
        ChessSearchLimits limits = engine->searchLimits();
        limits.clock[WHITE] = c.clock;
        limits.increment[WHITE] = c.increment;
        limits.movesToGo = c.movesToGo;
        limits.limitBy(LIMIT_CLOCK, 0);
        engine->setSearchLimits(limits);
        internals(*engine).searchCount = c.searchCount;
        EXPECT_NEAR((double)engine->clockAllotment(), (double)c.allotted, c.allotted * 1e-6 + 2) << c.clock;
    }
}

// Inside an iteration a search on the clock stops at three times its target,
// at most a quarter of the clock, and with moves to go never past an even
// share; a target already beyond that is its own limit.
TEST_F(SearchTest, HardLimitOnTheClock) {
    struct Case {
        float clock;
        int movesToGo;
        uint32_t target, hard;
    } cases[] = {
        {30000.0f, 0, 1100000u, 3300000u},  // three times the target
        {4000.0f, 0, 500000u, 1000000u},    // a quarter of the clock
        {10000.0f, 4, 1000000u, 2500000u},  // an even share of four moves, the quarter too
        {10000.0f, 8, 1000000u, 1250000u},  // an even share of eight moves
        {10000.0f, 2, 5000000u, 5000000u},  // a target above a quarter of the clock
    };
    for (const Case &c : cases) {
        engine->newGame();
        ChessSearchLimits limits = engine->searchLimits();
        limits.clock[WHITE] = c.clock;
        limits.movesToGo = c.movesToGo;
        limits.limitBy(LIMIT_CLOCK, 0);
        engine->setSearchLimits(limits);
        EXPECT_NEAR((double)engine->hardTimeLimit(c.target), (double)c.hard, c.hard * 1e-6 + 2) << c.clock;
    }
}

TEST(MovePickerTest, HashMoveFirstAndNeverAgain) {
    initBitboards();
    ChessBoard board;
    ChessSquareArray squares;
    int side, rights, ep, full, half, end;
    ASSERT_TRUE(parseFen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", squares, side,
                         rights, ep, full, half, end));
    board.setFromArray(squares, side, rights, ep, half);
    ChessKillerTable killers = {};
    ChessHistoryTable history = {};
    // A quiet hash move, a killer that is not pseudo-legal and one that equals the hash move.
    ChessMove hash = makeMoveWord(E1, D1, KING);
    killers[3][0] = hash;
    killers[3][1] = makeMoveWord(A1, A5, ROOK);
    ChessMovePicker picker;
    picker.start(board, PICK_HASH, 3, hash, killers);
    ChessMove move;
    std::vector<ChessMove> seen;
    std::vector<int> stages;
    int stage;
    while ((stage = picker.next(board, history, move)) != PICK_DONE) {
        seen.push_back(move);
        stages.push_back(stage);
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], hash);
    EXPECT_EQ(stages[0], PICK_HASH);
    for (size_t i = 1; i < seen.size(); i++) {
        EXPECT_NE(seen[i], hash);
        EXPECT_NE(stages[i], PICK_KILLER1);
        EXPECT_NE(stages[i], PICK_KILLER2);
    }
    // Every pseudo-legal move exactly once.
    ChessMoveList all;
    int n = generateMoves(board, all, false);
    EXPECT_EQ((int)seen.size(), n);
    // Stages never go backwards.
    for (size_t i = 1; i < stages.size(); i++) EXPECT_LE(stages[i - 1], stages[i]);
}

TEST(MovePickerTest, LosingCapturesComeAfterQuietMoves) {
    initBitboards();
    ChessBoard board;
    ChessSquareArray squares;
    int side, rights, ep, full, half, end;
    // Rxd5 loses the rook to the c6 pawn; Bxb7 wins a pawn outright.
    ASSERT_TRUE(parseFen("4k3/1p6/B1p5/3p4/8/8/3R4/4K3 w - - 0 1", squares, side, rights, ep, full, half, end));
    board.setFromArray(squares, side, rights, ep, half);
    ChessKillerTable killers = {};
    ChessHistoryTable history = {};
    ChessMovePicker picker;
    picker.start(board, PICK_HASH, 0, MOVE_NONE, killers);
    ChessMove move;
    std::vector<std::pair<ChessMove, int>> order;
    int stage;
    while ((stage = picker.next(board, history, move)) != PICK_DONE) order.push_back({move, stage});
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(moveTo(order.front().first), B7);
    EXPECT_EQ(order.front().second, PICK_GOOD_CAPTURES);
    EXPECT_EQ(moveTo(order.back().first), D5);
    EXPECT_EQ(order.back().second, PICK_BAD_CAPTURES);
    EXPECT_EQ(captureScore(makeMoveWord(E4, D5, PAWN, QUEEN)),
              PieceCaptureValue[QUEEN] * 16 - PieceCaptureValue[PAWN] + 50000);
}

// The order of the moves decides the tree: both sorts must be stable, highest
// score first, at every length and with many ties, negative scores (the
// under-promotions of the quiescence search) included; scoreAndSort must
// give each move its own score.
TEST(MovePickerTest, SortIsStableHighestScoreFirst) {
    uint32_t seed = 12345;
    for (bool scoring : {false, true}) {
        for (int count = 0; count <= 120; count++) {
            for (int spread : {3, 40, 10000}) {
                ChessMoveList moves;
                int scores[MAX_MOVES];
                for (int i = 0; i < count; i++) {
                    seed = seed * 1103515245u + 12345u;
                    moves[i].move = (ChessMove)(i | (i & 7) << 26);
                    scores[i] = (int)((seed >> 16) % (uint32_t)spread) - (spread > 3 ? 1 : 0);
                    moves[i].score = scoring ? 0 : scores[i];
                }
                std::vector<ChessMoveEntry> expected(moves, moves + count);
                for (int i = 0; i < count; i++) expected[i].score = scores[i];
                std::stable_sort(expected.begin(), expected.end(),
                                 [](const ChessMoveEntry &a, const ChessMoveEntry &b) { return a.score > b.score; });
                if (scoring)
                    scoreAndSort(moves, count, [&scores](ChessMove m) { return scores[m & 0xFF]; });
                else
                    sortMoves(moves, count);
                for (int i = 0; i < count; i++) {
                    ASSERT_EQ(expected[i].move, moves[i].move)
                        << (scoring ? "scoreAndSort, " : "sortMoves, ") << count << " entries, spread " << spread
                        << ", at " << i;
                    ASSERT_EQ(expected[i].score, moves[i].score);
                }
            }
        }
    }
}

TEST(ReductionTableTest, KnownEntries) {
    initReductionTable();
    EXPECT_EQ(reductionTable[4][4], 1);
    EXPECT_EQ(reductionTable[8][10], 2);
    EXPECT_EQ(reductionTable[63][63], 6);
    EXPECT_EQ(reductionTable[0][10], 0);
    EXPECT_EQ(reductionTable[10][0], 0);
}

}  // namespace

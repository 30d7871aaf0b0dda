#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "movegen/movegen.h"
#include "search/engine.h"
#include "search/strength.h"
#include "engineinternals.h"

namespace {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.setHashSize(8);
        engine.newGame();
    }
    void TearDown() override {
        engine.setListener(&quiet);
        engine.shutdown();
    }
    ChessEngineListener quiet;
    ChessEngine engine;
};

TEST_F(EngineTest, EloMapsToANodeBudget) {
    struct Case {
        int elo;
        int strength;
        bool reduced;
        uint64_t budget;
    } cases[] = {
        // Fitted points (the README's table) and, between two, the geometric mean.
        {999, 1000, true, 100},
        {1400, 1400, true, 1200},
        {1500, 1500, true, 1732},
        {1800, 1800, true, 5000},
        {2000, 2000, true, 18000},
        {2200, 2200, true, 72000},
        {2400, 2400, true, 300000},
        {2600, 2600, true, 2500000},
        // Above the last point at the last step's pace: 2650 gets 2600's
        // budget times the fourth root of its ratio to 2400's.
        {2650, 2650, true, 4247611},
        {2699, 2699, true, strengthNodeBudget(2699)},
        {2700, 2700, false, 0},
        {-5, 2700, false, 0},
        {5000, 2700, false, 0},
    };
    for (const Case &c : cases) {
        internals(engine).nodeRateLimit = 123;
        engine.setElo(c.elo);
        EXPECT_EQ(internals(engine).eval.eloStrength, c.strength) << c.elo;
        EXPECT_EQ(internals(engine).eval.reducedStrength, c.reduced) << c.elo;
        EXPECT_EQ(internals(engine).strengthNodes, c.budget) << c.elo;
        // A reduced strength is a node budget, never a node rate; full strength
        // keeps whatever rate was in force (a personality may have set one).
        EXPECT_EQ(internals(engine).nodeRateLimit, c.reduced ? 0u : 123u) << c.elo;
    }
    // No label is weaker than the one below it, and each hundred more is stronger.
    for (int elo = 1001; elo < 2700; elo++) {
        ASSERT_GE(strengthNodeBudget(elo), strengthNodeBudget(elo - 1)) << elo;
        if (elo >= 1100) {
            ASSERT_GT(strengthNodeBudget(elo), strengthNodeBudget(elo - 100)) << elo;
        }
    }
}

TEST(StrengthTimeTest, TheBudgetGrowsWithTheTimeAboveASecond) {
    struct Case {
        uint64_t label;
        uint32_t micros;
        uint64_t budget;
    } cases[] = {
        // Up to a second (any move of a 10 s + 0.1 s game): the label's own budget.
        {1800, 0, 1800},
        {1800, 433000, 1800},
        {1800, 1000000, 1800},
        // Above it, as the three-quarter power of the seconds.
        {1000, 16000000, 8000},
        {1800, 2600000, 3686},
        {150000, 81000000, 4050000},
        // The longest allotment the clock counts, without overflow.
        {8000000, 0xFFFFFFFFu, 4244337228ull},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR((double)strengthBudgetForTime(c.label, c.micros), (double)c.budget, 1.0) << c.micros;
    }
    // More time never means fewer nodes.
    for (uint32_t ms = 1; ms < 200000; ms += 997) {
        ASSERT_GE(strengthBudgetForTime(1800, ms * 1000), strengthBudgetForTime(1800, (ms - 1) * 1000)) << ms;
    }
}

TEST_F(EngineTest, EveryMoveOfATenSecondGameGetsTheLabelsBudget) {
    // 10 s + 0.1 s, the clock the table was fitted at: a weak label's clock
    // grows by its unspent increments, and the first searches get up to twice
    // the share.
    engine.setElo(1600);
    for (float clock : {500.0f, 10000.0f, 20000.0f}) {
        for (int searchCount = 0; searchCount < 12; searchCount++) {
            engine.newGame();
            ChessSearchLimits limits = engine.searchLimits();
            limits.clock[WHITE] = clock;
            limits.increment[WHITE] = 100;
            limits.limitBy(LIMIT_CLOCK, 0);
            engine.setSearchLimits(limits);
            internals(engine).searchCount = searchCount;
            engine.think(0);
            EXPECT_EQ(internals(engine).searchNodeCap, internals(engine).strengthNodes) << clock << " " << searchCount;
        }
    }
}

TEST_F(EngineTest, SearchLimitsAreClamped) {
    engine.setSearchLimit(LIMIT_DEPTH, 0);
    EXPECT_EQ(engine.searchLimits().kind, LIMIT_DEPTH);
    EXPECT_EQ(engine.searchLimits().depth, 1);
    engine.setSearchLimit(LIMIT_DEPTH, 500);
    EXPECT_EQ(engine.searchLimits().depth, 127);
    engine.setSearchLimit(LIMIT_NODES, -5);
    EXPECT_EQ(engine.searchLimits().kind, LIMIT_NODES);
    EXPECT_EQ(engine.searchLimits().nodes, 0u);
    engine.setSearchLimit(LIMIT_MOVETIME, 2500000);
    EXPECT_EQ(engine.searchLimits().kind, LIMIT_MOVETIME);
    EXPECT_EQ(engine.searchLimits().moveTime, 2500000);
    engine.setSearchLimit(static_cast<ChessLimitKind>(7), 3);
    EXPECT_EQ(engine.searchLimits().kind, LIMIT_MOVETIME);
}

TEST_F(EngineTest, RepetitionKeysFollowThePlayedMoves) {
    ASSERT_TRUE(engine.playMoves("e2e4 e7e5 g1f3"));
    EXPECT_EQ(engine.currentGame().repetitionCount, 1);
    ASSERT_TRUE(engine.undoMove());
    EXPECT_EQ(engine.currentGame().repetitionCount, 0);
    uint64_t before = engine.currentGame().board.hashKey;
    ASSERT_TRUE(engine.playMoves("g1f3 g8f6 f3g1 f6g8"));
    EXPECT_EQ(engine.currentGame().repetitionCount, 4);
    EXPECT_EQ(engine.currentGame().repetitionKeys[0], before);
    // The first entry still carries the en-passant file of e7-e5, so only the
    // next round of knight moves repeats a listed position.
    EXPECT_NE(engine.currentGame().board.hashKey, engine.currentGame().repetitionKeys[0]);
    ASSERT_TRUE(engine.playMoves("g1f3 g8f6 f3g1 f6g8"));
    EXPECT_EQ(engine.currentGame().repetitionCount, 8);
    EXPECT_EQ(engine.currentGame().board.hashKey, engine.currentGame().repetitionKeys[4]);
    while (engine.undoMove()) {
    }
    EXPECT_EQ(engine.currentGame().repetitionCount, 0);
    EXPECT_FALSE(engine.undoMove());
}

TEST_F(EngineTest, LongShufflesKeepTheLatestKeysAndTheKeyStackFits) {
    // 75 rounds of knights out and back: 300 reversible moves.
    for (int i = 0; i < 75; i++) ASSERT_TRUE(engine.playMoves("g1f3 g8f6 f3g1 f6g8"));
    EXPECT_GE(engine.currentGame().repetitionCount, 100);
    EXPECT_LE(engine.currentGame().repetitionCount, REPETITION_KEYS);
    EXPECT_EQ(engine.currentGame().repetitionKeys[engine.currentGame().repetitionCount - 4], engine.currentGame().board.hashKey);
    internals(engine).mainSearcher.loadKeys(engine.currentGame().repetitionKeys, engine.currentGame().repetitionCount);
    EXPECT_LE(internals(engine).mainSearcher.keyCount + MAX_PLY, KEY_STACK_SIZE);
    EXPECT_EQ(internals(engine).mainSearcher.keyStack[internals(engine).mainSearcher.keyCount - 4], engine.currentGame().board.hashKey);
    engine.setSearchLimit(LIMIT_DEPTH, 6);
    engine.think(0);
    EXPECT_NE(engine.lastBestMove(), MOVE_NONE);
}

TEST_F(EngineTest, NewGameResetsTheGameAndTablesButKeepsSettings) {
    internals(engine).multiPV = 3;
    engine.playMoves("e2e4 e7e5");
    engine.setSearchLimit(LIMIT_DEPTH, 4);
    engine.think(0);
    ChessSearchThread *main = internals(engine).threadPool.mainThread();
    main->killers[2][0] = makeMoveWord(G1, F3, KNIGHT);
    main->history[WHITE][KNIGHT][F3] = 77;
    engine.newGame();
    EXPECT_TRUE(engine.currentGame().history.empty());
    EXPECT_EQ(engine.currentGame().repetitionCount, 0);
    EXPECT_EQ(engine.lastBestMove(), MOVE_NONE);
    EXPECT_EQ(engine.searchLimits().kind, LIMIT_MOVETIME);
    EXPECT_EQ(engine.searchLimits().depth, 8);
    EXPECT_EQ(engine.searchLimits().moveTime, 5000000);
    EXPECT_EQ(engine.searchLimits().clock[WHITE], 300000.0f);
    EXPECT_EQ(internals(engine).searchCount, 0);
    EXPECT_EQ(main->killers[2][0], MOVE_NONE);
    EXPECT_EQ(main->history[WHITE][KNIGHT][F3], 0);
    EXPECT_EQ(internals(engine).hashTable.currentAge(), 0);
    EXPECT_EQ(internals(engine).multiPV, 3);
    EXPECT_EQ(internals(engine).hashSizeMb, 8);
    ChessMove move = MOVE_NONE;
    int score = 0;
    EXPECT_EQ(internals(engine).hashTable.probe(engine.currentGame().board.hashKey, 0, 0, -INFINITE_SCORE, INFINITE_SCORE, move, score),
              HASH_NONE);
    EXPECT_EQ(move, MOVE_NONE);
}

TEST_F(EngineTest, SizeChangesDuringASearchAreDeferred) {
    uint32_t entries = internals(engine).hashTable.entryCount();
    // A requested search: the changes wait until it has ended.
    engine.setSearchLimit(LIMIT_DEPTH, 2);
    engine.prepareSearch(0);
    EXPECT_TRUE(engine.isSearching());
    EXPECT_FALSE(engine.changeHashSize(64));
    EXPECT_FALSE(engine.changeThreadCount(3));
    EXPECT_FALSE(engine.setSearchLimit(LIMIT_DEPTH, 3));
    EXPECT_EQ(internals(engine).hashTable.entryCount(), entries);
    EXPECT_EQ(internals(engine).threadPool.threadCount(), 1);
    EXPECT_EQ(engine.searchLimits().depth, 2);
    engine.think(0);
    EXPECT_FALSE(engine.isSearching());
    EXPECT_EQ(engine.lastDepth(), 2);
    EXPECT_EQ(engine.searchLimits().depth, 3);
    EXPECT_EQ(internals(engine).hashTable.entryCount(), 64u * 65536u);
    EXPECT_EQ(internals(engine).threadPool.threadCount(), 3);
    EXPECT_EQ(internals(engine).threadPool.createdThreads(), 3);
    // The main searcher follows the new thread 0.
    EXPECT_EQ(engine.currentGame().board.owner, internals(engine).threadPool.mainThread());
    EXPECT_TRUE(engine.changeThreadCount(0));
    EXPECT_EQ(internals(engine).threadPool.threadCount(), 1);
    engine.setSearchLimit(LIMIT_DEPTH, 3);
    engine.think(0);
    EXPECT_NE(engine.lastBestMove(), MOVE_NONE);
}

// Keeps single-line and multi-line reports apart, so a test can tell which of the two callbacks
// the search used.
class CountingListener : public ChessEngineListener {
public:
    std::vector<uint32_t> multiLines;
    int singleLines = 0;
    void onPV(uint32_t, int32_t, const ChessMove *, int32_t, uint64_t, uint32_t, int32_t, double) override {
        singleLines++;
    }
    void onMultiPV(uint32_t line, uint32_t, int32_t, const ChessMove *, int32_t, uint64_t, uint32_t, double,
                   int32_t) override {
        multiLines.push_back(line);
    }
};

TEST_F(EngineTest, MultiPVSearchesNoMoreLinesThanMoves) {
    CountingListener listener;
    engine.setListener(&listener);
    // Checked along the first rank, White has exactly two replies: Kh2 and Kg2.
    ChessMoveList legal;
    ASSERT_TRUE(engine.setPosition("7k/8/8/8/8/8/8/r5NK w - - 0 1"));
    ASSERT_EQ(generateLegalMoves(internals(engine).game.board, legal, engine.position().inCheck()), 2);
    internals(engine).multiPV = 3;
    engine.setSearchLimit(LIMIT_DEPTH, 3);
    engine.think(0);
    EXPECT_EQ(internals(engine).pvLines.lineCount, 2);
    EXPECT_EQ(listener.singleLines, 0);
    ASSERT_EQ(listener.multiLines.size(), 6u);  // two lines at each of three depths
    EXPECT_EQ(listener.multiLines[0], 1u);
    EXPECT_EQ(listener.multiLines[1], 2u);
    // Under a clock only one line is searched.
    engine.undoMove();
    listener.multiLines.clear();
    ChessSearchLimits limits = engine.searchLimits();
    limits.clock[WHITE] = 1000.0f;
    limits.movesToGo = 40;
    limits.limitBy(LIMIT_CLOCK, 0);
    engine.setSearchLimits(limits);
    engine.think(0);
    EXPECT_EQ(internals(engine).pvLines.lineCount, 1);
    EXPECT_TRUE(listener.multiLines.empty());
}

// Records the reports of searches run on another thread, and the settings
// the engine holds when a search reports its end.
class ThreadedListener : public ChessEngineListener {
public:
    explicit ThreadedListener(ChessEngine &engine) : engine(engine) {}
    void onPV(uint32_t, int32_t, const ChessMove *, int32_t, uint64_t, uint32_t, int32_t, double) override {
        lines++;
    }
    void onSearchEnd(uint32_t state) override {
        endState = state;
        multiPVAtEnd = internals(engine).multiPV;
        ends++;
    }
    ChessEngine &engine;
    std::atomic<int> lines{0};
    std::atomic<int> ends{0};
    uint32_t endState = 0;
    int multiPVAtEnd = 0;
};

// A search on its own thread, as the main thread runs it while the command thread acts on it.
class RunningSearch {
public:
    RunningSearch(ChessEngine &engine, ThreadedListener &listener, bool ponder) : listener(listener) {
        // Done on the calling thread before the new one starts, so isSearching() already holds
        // when the constructor returns.
        engine.prepareSearch(ponder);
        thread = std::thread([&engine, ponder] { engine.think(ponder); });
        // Two iterations reported: the search has a best move.
        while (listener.lines < 2 && listener.ends == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Must be called before the object is destroyed, because destroying a std::thread that is
    // still joinable terminates the program.
    void join() { thread.join(); }
    ThreadedListener &listener;
    std::thread thread;
};

TEST_F(EngineTest, OperationsEndASearchFromAnotherThread) {
    struct Case {
        const char *name;
        bool ponder;
        std::function<bool(ChessEngine &)> operation;
        uint32_t endState;
        bool answers;
        // A search still pondering at its end takes the predicted reply back.
        size_t takenBack;
    } cases[] = {
        {"stop", false, [](ChessEngine &e) { return e.stop(); }, SEARCH_STOPPED, true, 0},
        {"abort", false, [](ChessEngine &e) { return e.abort(); }, SEARCH_ABORTED, false, 0},
        {"stop a ponder search", true, [](ChessEngine &e) { return e.stop(); }, SEARCH_PONDER_STOPPED, true, 1},
        {"ponderhit, then stop", true, [](ChessEngine &e) { return e.ponderHit() && !e.isPondering() && e.stop(); },
         SEARCH_STOPPED, true, 0},
        {"abort a ponder search", true, [](ChessEngine &e) { return e.abort(); }, SEARCH_ABORTED, false, 1},
    };
    ThreadedListener listener(engine);
    engine.setListener(&listener);
    engine.setPonder(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine.setStartPosition();
        // A ponder search thinks on the predicted reply, which it takes back at its end.
        ASSERT_TRUE(engine.playMoves(c.ponder ? "e2e4 e7e5" : "e2e4"));
        const size_t played = engine.currentGame().history.size();
        engine.setSearchLimit(LIMIT_INFINITE, 0);
        listener.lines = 0;
        listener.ends = 0;
        RunningSearch search(engine, listener, c.ponder);
        EXPECT_TRUE(engine.isSearching());
        EXPECT_EQ(engine.isPondering(), c.ponder);
        EXPECT_TRUE(c.operation(engine));
        engine.waitUntilIdle();
        EXPECT_FALSE(engine.isSearching());
        search.join();
        EXPECT_EQ(listener.ends, 1);
        EXPECT_EQ(listener.endState, c.endState);
        EXPECT_EQ(engine.lastBestMove() != MOVE_NONE, c.answers);
        // An infinite search plays nothing.
        EXPECT_EQ(engine.currentGame().history.size(), played - c.takenBack);
        // Once it has ended, nothing acts on it any more.
        EXPECT_FALSE(engine.stop());
        EXPECT_FALSE(engine.abort());
        EXPECT_FALSE(engine.ponderHit());
    }
}

TEST_F(EngineTest, TheStrengthBudgetCapsEverySearchButAnEndlessOne) {
    engine.setElo(1400);
    const uint64_t budget = internals(engine).strengthNodes;
    ASSERT_GT(budget, 0u);
    struct Case {
        const char *name;
        ChessLimitKind kind;
        int64_t value;
        uint64_t cap;
    } cases[] = {
        // Ten minutes on the clock allot 15 s to a move past the first ten.
        {"clock", LIMIT_CLOCK, 0, strengthBudgetForTime(budget, 15000000)},
        {"move time", LIMIT_MOVETIME, 60000000, strengthBudgetForTime(budget, 60000000)},
        {"short move time", LIMIT_MOVETIME, 500000, budget},
        // No time given: the label's own budget.
        {"depth", LIMIT_DEPTH, 60, budget},
        {"more nodes", LIMIT_NODES, (int64_t)budget * 10, budget},
        {"fewer nodes", LIMIT_NODES, (int64_t)budget / 2, budget / 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine.newGame();
        engine.playMoves("e2e4 c7c5 g1f3 d7d6");
        ChessSearchLimits limits = engine.searchLimits();
        limits.clock[WHITE] = limits.clock[BLACK] = 600000.0f;
        limits.limitBy(c.kind, c.value);
        engine.setSearchLimits(limits);
        internals(engine).searchCount = 10;
        engine.think(0);
        EXPECT_NE(engine.lastBestMove(), MOVE_NONE);
        EXPECT_EQ(internals(engine).searchNodeCap, c.cap);
        // The search stops at its next look at the limits after the cap.
        EXPECT_GE(engine.searchedNodes(), c.cap);
        EXPECT_LE(engine.searchedNodes(), c.cap + c.cap / 100 + 32);
    }
    // Back at full strength the search is the clock's again.
    engine.setElo(2700);
    engine.newGame();
    engine.setSearchLimit(LIMIT_DEPTH, 6);
    engine.think(0);
    EXPECT_GT(engine.searchedNodes(), budget);
}

TEST_F(EngineTest, AnalysisAndPonderingRunPastTheStrengthBudget) {
    ThreadedListener listener(engine);
    engine.setListener(&listener);
    engine.setPonder(true);
    engine.setElo(1400);
    ASSERT_LT(internals(engine).strengthNodes, 10000u);
    for (bool ponder : {false, true}) {
        SCOPED_TRACE(ponder ? "ponder" : "infinite");
        engine.newGame();
        ASSERT_TRUE(engine.playMoves("e2e4 e7e5"));
        if (ponder) {
            // A minute allots 3 s to this first search: some 2 700 nodes.
            ChessSearchLimits limits = engine.searchLimits();
            limits.clock[WHITE] = limits.clock[BLACK] = 60000.0f;
            limits.limitBy(LIMIT_CLOCK, 0);
            engine.setSearchLimits(limits);
        } else {
            engine.setSearchLimit(LIMIT_INFINITE, 0);
        }
        listener.lines = 0;
        listener.ends = 0;
        RunningSearch search(engine, listener, ponder);
        // Eight iterations take far more nodes than the budget.
        while (listener.lines < 8 && listener.ends == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(engine.isSearching());
        // Past its budget a ponder search ends on the ponderhit alone; an analysis waits for stop.
        EXPECT_TRUE(ponder ? engine.ponderHit() : engine.stop());
        engine.waitUntilIdle();
        search.join();
        EXPECT_EQ(listener.ends, 1);
        EXPECT_EQ(listener.endState, (uint32_t)SEARCH_STOPPED);
        EXPECT_NE(engine.lastBestMove(), MOVE_NONE);
    }
}

TEST_F(EngineTest, SettingsGivenDuringASearchTakeEffectBeforeItsReport) {
    ThreadedListener listener(engine);
    engine.setListener(&listener);
    engine.setSearchLimit(LIMIT_INFINITE, 0);
    RunningSearch search(engine, listener, false);
    EXPECT_FALSE(engine.setMultiPV(3));
    EXPECT_FALSE(engine.setChess960(true));
    EXPECT_FALSE(engine.setSearchLimit(LIMIT_DEPTH, 2));
    bool ranDuringSearch = true;
    EXPECT_FALSE(engine.whenIdle([&] { ranDuringSearch = engine.isSearching(); }));
    engine.stop();
    search.join();
    EXPECT_EQ(listener.multiPVAtEnd, 3);
    // The action ran at the end of the search, before its report.
    EXPECT_TRUE(ranDuringSearch);
    EXPECT_EQ(engine.currentGame().board.chess960, 1);
    EXPECT_EQ(engine.searchLimits().kind, LIMIT_DEPTH);
    EXPECT_EQ(engine.searchLimits().depth, 2);
    // Idle, they apply at once.
    EXPECT_TRUE(engine.setMultiPV(50));
    EXPECT_EQ(internals(engine).multiPV, MAX_PV_LINES);
    EXPECT_TRUE(engine.setChess960(false));
}

TEST_F(EngineTest, WorkerThreadsStartAndStopAgainAndAgain) {
    // Every rebuild stops the sleeping workers while they may be going to sleep.
    for (int round = 0; round < 20; round++) {
        ASSERT_TRUE(engine.changeThreadCount(4));
        EXPECT_EQ(internals(engine).threadPool.createdThreads(), 4);
        ASSERT_TRUE(engine.changeThreadCount(1));
    }
    EXPECT_EQ(internals(engine).threadPool.createdThreads(), 1);
}

}  // namespace

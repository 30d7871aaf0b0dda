// Parallel search: split points at every thread count, stops, cutoffs, the
// root split under MultiPV, and a pool that loses threads that cannot start.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "board/movetext.h"
#include "movegen/movegen.h"
#include "search/engine.h"
#include "search/movepicker.h"
#include "mate_suite.h"
#include "test_support.h"
#include "engineinternals.h"

namespace {

// What the engine reports: every PV line and every end of a search.
class RecordingListener : public ChessEngineListener {
public:
    struct PV {
        int depth;
        int score;
        std::vector<ChessMove> moves;
    };
    std::vector<PV> pvs;
    std::vector<uint32_t> ends;
    uint64_t lastNodes = 0;  // the node count of the last line
    void onPV(uint32_t depth, int32_t score, const ChessMove *moves, int32_t count, uint64_t nodes, uint32_t, int32_t,
              double) override {
        pvs.push_back({(int)depth, score, std::vector<ChessMove>(moves, moves + count)});
        lastNodes = nodes;
    }
    void onMultiPV(uint32_t, uint32_t depth, int32_t score, const ChessMove *moves, int32_t count, uint64_t, uint32_t,
                   double, int32_t) override {
        pvs.push_back({(int)depth, score, std::vector<ChessMove>(moves, moves + count)});
    }
    void onSearchEnd(uint32_t endState) override { ends.push_back(endState); }
    void clear() {
        pvs.clear();
        ends.clear();
    }
};

bool isLegalIn(ChessBoard board, ChessMove move) {
    ChessMoveList legal;
    int n = generateLegalMoves(board, legal, board.inCheck());
    for (int i = 0; i < n; i++)
        if (legal[i].move == move) return true;
    return false;
}

// Every move of the variation is legal where it is played.
bool isLegalLine(ChessBoard board, const std::vector<ChessMove> &moves) {
    for (ChessMove move : moves) {
        if (!isLegalIn(board, move)) return false;
        ChessUndo undo;
        board.makeMove(move, undo);
    }
    return true;
}

std::string sanOf(ChessBoard board, ChessMove move) {
    ChessMoveList legal;
    int n = generateLegalMoves(board, legal, board.inCheck());
    char text[16];
    moveToSan(move, text, legal, n);
    return text;
}

// Positions of every phase of the game: the perft suite's and the mates.
std::vector<std::string> mixedPositions() {
    std::vector<std::string> fens;
    std::ifstream in(VANTREL_TESTDATA "/perft-standard.epd");
    std::string line;
    while (std::getline(in, line) && fens.size() < 16) fens.push_back(line.substr(0, line.find(';')));
    std::vector<MateLine> mates = readMates();
    for (size_t i = 0; i < mates.size() && i < 8; i++) fens.push_back(mates[i].fen);
    return fens;
}

class ParallelSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = new ChessEngine();
        engine->setHashSize(16);
        engine->newGame();
        engine->setListener(&listener);
    }
    void TearDown() override {
        engine->shutdown();
        delete engine;
    }
    void useThreads(int count) {
        ASSERT_TRUE(engine->changeThreadCount(count));
        ASSERT_EQ(internals(*engine).threadPool.createdThreads(), count);
    }
    // Searches the game position without playing the answer on the game.
    void searchPosition() {
        listener.clear();
        engine->think(0);
        if (engine->lastBestMove() && engine->searchLimits().kind != LIMIT_INFINITE && internals(*engine).endState != SEARCH_ABORTED)
            engine->undoMove();
    }

    ChessEngine *engine;
    RecordingListener listener;
};

TEST_F(ParallelSearchTest, EveryMateWithItsExactScoreAtEveryThreadCount) {
    std::vector<MateLine> mates = readMates();
    ASSERT_GE(mates.size(), 30u);
    // Splits down to two plies, so that even these short searches share nodes.
    internals(*engine).threadPool.setMinSplitDepth(1);
    for (int threads : {2, 4, 8, 16, 32, 64}) {
        SCOPED_TRACE(threads);
        useThreads(threads);
        for (const MateLine &m : mates) {
            ASSERT_TRUE(engine->setPosition(m.fen.c_str())) << m.id;
            internals(*engine).hashTable.clear();
            engine->setSearchLimit(LIMIT_DEPTH, 2 * m.distance);
            searchPosition();
            ASSERT_FALSE(listener.pvs.empty()) << m.id;
            EXPECT_EQ(sanOf(engine->currentGame().board, engine->lastBestMove()), m.bestMove) << m.id;
            EXPECT_EQ(listener.pvs.back().score, MATE_VALUE - (2 * m.distance - 1)) << m.id;
            EXPECT_TRUE(isLegalLine(engine->currentGame().board, listener.pvs.back().moves)) << m.id;
        }
        EXPECT_GT(internals(*engine).threadPool.splitsMade(), 0u);
    }
}

TEST_F(ParallelSearchTest, ThePoolCountsTheProcessorsOfItsAffinityMask) {
    cpu_set_t allowed, two;
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    if (CPU_COUNT(&allowed) < 3) GTEST_SKIP() << "needs three processors to narrow the mask to two";
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; cpu++)
        if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &two), taken++;
    ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);
    useThreads(4);
    EXPECT_EQ(internals(*engine).threadPool.processorCount(), 2);
    ASSERT_EQ(sched_setaffinity(0, sizeof(allowed), &allowed), 0);
    useThreads(3);
    EXPECT_EQ(internals(*engine).threadPool.processorCount(), CPU_COUNT(&allowed));
}

TEST_F(ParallelSearchTest, IdleThreadsJoinSplitPointsThatAreRunning) {
    // A thread finds a running split point to join only when more threads
    // than two work at once, and no more work at once than there are
    // processors: four threads count on four processors, however many this
    // machine has (on fewer they take turns, and still join).
    internals(*engine).threadPool.assumeProcessors(4);
    useThreads(4);
    // Whether a thread comes free while a split point still has moves depends
    // on how the threads are scheduled: on a loaded machine one search may
    // see none, so a few deeper ones are given before the test gives up.
    bool joined = false;
    for (int depth = 10; depth <= 13 && !joined; depth++) {
        engine->setSearchLimit(LIMIT_DEPTH, depth);
        searchPosition();
        ASSERT_EQ(listener.ends.size(), 1u);
        EXPECT_GT(internals(*engine).threadPool.splitsMade(), 0u);
        joined = internals(*engine).threadPool.lateJoinsMade() > 0;
    }
    EXPECT_TRUE(joined) << "no thread joined a running split point in four searches";
    // Every split point, of the root and below, refuses late joins once its
    // moves are all handed out: none is left open after the search.
    for (int i = 0; i < 4; i++)
        for (const ChessSplitPoint &sp : internals(*engine).threadPool.thread(i)->splitPoints)
            EXPECT_EQ(sp.openDepth.load(), 0) << "thread " << i;
    internals(*engine).threadPool.assumeProcessors(0);
}

// Idle threads spin for work while a search runs when each has a processor of
// its own, the thread count equal to the processor count included; with more
// threads than processors only a master waiting at its split point spins.
TEST_F(ParallelSearchTest, IdleThreadsSpinOnlyWhereEachHasAProcessor) {
    const struct {
        int threads, processors;
        bool spins;
    } cases[] = {{4, 8, true}, {4, 4, true}, {2, 2, true}, {4, 3, false}, {4, 2, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads on " + std::to_string(c.processors) + " processors");
        // The processors are read when the threads are made.
        internals(*engine).threadPool.assumeProcessors(c.processors);
        useThreads(1);
        useThreads(c.threads);
        internals(*engine).searching = 1;
        internals(*engine).endState = SEARCH_RUNNING;
        EXPECT_EQ(internals(*engine).threadPool.spinsWhileIdle(false), c.spins);
        EXPECT_TRUE(internals(*engine).threadPool.spinsWhileIdle(true));
        // Not while no search runs, nor once it is stopped.
        internals(*engine).endState = SEARCH_STOPPED;
        EXPECT_FALSE(internals(*engine).threadPool.spinsWhileIdle(true));
        internals(*engine).searching = 0;
        internals(*engine).endState = SEARCH_RUNNING;
        EXPECT_FALSE(internals(*engine).threadPool.spinsWhileIdle(true));
        internals(*engine).endState = SEARCH_STOPPED;
    }
    internals(*engine).threadPool.assumeProcessors(0);
}

// Split points of other threads set up by hand, and the one an idle thread
// (here the main thread, which is never started and so plays any part) joins.
class JoinRunningTest : public ParallelSearchTest {
protected:
    // The four threads count on this many processors, whatever the machine has.
    explicit JoinRunningTest(int processors = 4) : processors(processors) {}
    void SetUp() override {
        ParallelSearchTest::SetUp();
        internals(*engine).threadPool.assumeProcessors(processors);
        useThreads(4);
        // The tests raise working flags by hand: a worker that has not reached
        // its sleep yet would take one for real work.
        for (int i = 1; i < 4; i++)
            while (!internals(*engine).threadPool.thread(i)->asleep.load()) std::this_thread::yield();
        internals(*engine).endState = SEARCH_RUNNING;
        me = internals(*engine).threadPool.mainThread();
    }
    void TearDown() override {
        closeAll();
        internals(*engine).endState = SEARCH_STOPPED;
        ParallelSearchTest::TearDown();
    }
    // The sleeping workers never see these split points: they are closed
    // again before anything wakes them.
    void closeAll() {
        for (int i = 0; i < 4; i++) {
            ChessSearchThread *t = internals(*engine).threadPool.thread(i);
            t->splitCount = 0;
            t->working = false;
            t->currentSplitPoint = nullptr;
            for (ChessSplitPoint &sp : t->splitPoints) {
                sp.openDepth = 0;
                sp.slaves = 0;
                sp.cutoff = false;
            }
        }
    }
    // Opens the next split point of thread i, below parent.
    ChessSplitPoint *open(int i, int depth, ChessSplitPoint *parent) {
        ChessSearchThread *t = internals(*engine).threadPool.thread(i);
        ChessSplitPoint &sp = t->splitPoints[t->splitCount];
        sp.parent = parent;
        sp.master = t;
        sp.depth = depth;
        sp.openDepth = depth;
        sp.slaves = t->mask;
        sp.activeCount = 1;
        sp.cutoff = false;
        t->splitCount = t->splitCount + 1;
        return &sp;
    }
    ChessSearchThread *me;
    int processors;
};

TEST_F(JoinRunningTest, AnIdleThreadJoinsTheDeepestOpenSplitPoint) {
    ChessSplitPoint *root = open(1, 40, nullptr);
    ChessSplitPoint *shallow = open(2, 24, root);
    ChessSplitPoint *deep = open(3, 32, root);
    root->openDepth = 0;  // its last move is taken
    ASSERT_TRUE(internals(*engine).threadPool.joinRunning(me));
    EXPECT_TRUE(me->working.load());
    EXPECT_EQ(me->currentSplitPoint.load(), deep);
    EXPECT_EQ(deep->slaves.load(), internals(*engine).threadPool.thread(3)->mask | me->mask);
    EXPECT_EQ(deep->activeCount, 2);
    EXPECT_EQ(shallow->slaves.load(), internals(*engine).threadPool.thread(2)->mask);
    EXPECT_EQ(internals(*engine).threadPool.lateJoinsMade(), 1u);
    // A thread that works already joins nothing more.
    EXPECT_FALSE(internals(*engine).threadPool.joinRunning(me));
}

TEST_F(JoinRunningTest, SplitPointsThatCannotUseAnotherThreadAreLeftAlone) {
    struct Case {
        const char *name;
        int depth;
        bool cutAbove, finished, stopped;
    } cases[] = {
        {"too shallow to split", 16, false, false, false},
        {"cut off above", 32, true, false, false},
        {"every participant gone", 32, false, true, false},
        {"search stopped", 32, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChessSplitPoint *above = open(1, 40, nullptr);
        above->openDepth = 0;
        ChessSplitPoint *sp = open(2, c.depth, above);
        above->cutoff = c.cutAbove;
        if (c.finished) sp->slaves = 0;
        internals(*engine).endState = c.stopped ? SEARCH_STOPPED : SEARCH_RUNNING;
        EXPECT_FALSE(internals(*engine).threadPool.joinRunning(me));
        EXPECT_FALSE(me->working.load());
        closeAll();
    }
}

// A thread waiting at a split point of its own may help only below it: any
// other work could keep it away when its own node is done.
TEST_F(JoinRunningTest, AWaitingMasterHelpsOnlyBelowItsOwnSplitPoint) {
    ChessSplitPoint *mine = &me->splitPoints[0];
    mine->parent = nullptr;
    mine->master = me;
    mine->depth = 48;
    mine->openDepth = 0;
    mine->slaves = internals(*engine).threadPool.thread(1)->mask;
    me->splitCount = 1;
    ChessSplitPoint *elsewhere = open(2, 40, nullptr);
    ChessSplitPoint *below = open(1, 24, mine);
    ChessSplitPoint *further = open(1, 20, below);
    below->openDepth = 0;

    // The deeper split point elsewhere is passed over.
    ASSERT_TRUE(internals(*engine).threadPool.joinRunning(me));
    EXPECT_EQ(me->currentSplitPoint.load(), further);
    EXPECT_EQ(elsewhere->slaves.load(), internals(*engine).threadPool.thread(2)->mask);
    me->splitCount = 0;
}

// An idle thread reads chains without the pool lock, while their slots may
// be taken again: a walk through such slots, even one that loops, ends.
TEST(SplitPointChainTest, AWalkThroughSlotsTakenAgainEnds) {
    ChessSplitPoint a, b, elsewhere;
    a.parent = &b;
    b.parent = &a;
    EXPECT_TRUE(ChessSplitPoint::chainContains(&a, &b));
    EXPECT_FALSE(ChessSplitPoint::chainContains(&a, &elsewhere));
}

// The lock of the split points and the pool: more threads than this machine
// may have processors (so that holders lose theirs) each add to a plain
// counter under it.
TEST(SpinLockTest, KeepsACounterWholeUnderContention) {
    const int threadCount = 8, additions = 200000;
    ChessSpinLock lock;
    long counter = 0;
    // Every thread starts at once, so that they contend from the first addition.
    std::atomic<int> ready(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; t++)
        threads.emplace_back([&]() {
            ready++;
            while (ready.load() < threadCount) std::this_thread::yield();
            for (int i = 0; i < additions; i++) {
                lock.lock();
                counter++;
                lock.unlock();
            }
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(counter, (long)threadCount * additions);
}

// Four threads on two processors. A thread holds a processor while it works
// and while it waits as the master of a split point (it takes its node up
// again the moment its helpers are done); no more threads than processors
// may hold one, or they would take turns on them.
class MoreThreadsThanProcessorsTest : public JoinRunningTest {
protected:
    MoreThreadsThanProcessorsTest() : JoinRunningTest(2) {}
};

TEST_F(MoreThreadsThanProcessorsTest, AWaitingMasterKeepsItsProcessor) {
    ChessThreadPool &pool = internals(*engine).threadPool;
    // Thread 1 works for the split point of thread 2, which waits for it.
    ChessSplitPoint *waited = open(2, 40, nullptr);
    ChessSearchThread *helper = pool.thread(1);
    waited->slaves = waited->slaves.load() | helper->mask;
    helper->working = true;
    helper->currentSplitPoint = waited;
    ChessSplitPoint *below = open(1, 32, waited);

    // Both processors are held: an idle thread joins nothing.
    EXPECT_FALSE(pool.joinRunning(pool.thread(3)));
    EXPECT_FALSE(pool.thread(3)->working.load());

    // The waiting master itself helps below its split point: it holds its
    // processor already.
    ASSERT_TRUE(pool.joinRunning(pool.thread(2)));
    EXPECT_EQ(pool.thread(2)->currentSplitPoint.load(), below);

    // Once the master has left its split point, its processor is free again.
    closeAll();
    helper->working = true;
    open(1, 32, nullptr);
    EXPECT_TRUE(pool.maySplit(helper, 32));
    ASSERT_TRUE(pool.joinRunning(pool.thread(3)));
}

// A split takes no more idle helpers than there is room for: the master
// holds one of the two processors, and a thread working elsewhere the other.
// The root split below has no move left to hand out, so that its helpers are
// done at once; a helper keeps the split point it was given.
TEST_F(MoreThreadsThanProcessorsTest, ASplitRecruitsNoMoreHelpersThanThereIsRoomFor) {
    ChessThreadPool &pool = internals(*engine).threadPool;
    ChessRootMoves roots;
    roots.count = 0;
    internals(*engine).rootMoves = internals(*engine).mainSearcher.rootMoves = &roots;
    for (bool otherWorking : {true, false}) {
        SCOPED_TRACE(otherWorking ? "thread 1 working elsewhere" : "every other thread idle");
        pool.thread(1)->working = otherWorking;
        me->working = true;
        int alpha = -INFINITE_SCORE;
        ChessMove best = MOVE_NONE;
        const bool split =
            pool.split(internals(*engine).mainSearcher, nullptr, INFINITE_SCORE, 40, 0, 0, true, false, true,
                       ChessMoveRules::root(40, WHITE), alpha, best);
        int recruited = 0;
        for (int i = 1; i < 4; i++) recruited += pool.thread(i)->currentSplitPoint.load() == &me->splitPoints[0];
        // Both processors held: no helper, and no split. One free: one helper.
        EXPECT_EQ(split, !otherWorking);
        EXPECT_EQ(recruited, otherWorking ? 0 : 1);
        closeAll();
    }
    internals(*engine).rootMoves = internals(*engine).mainSearcher.rootMoves = nullptr;
}

TEST_F(ParallelSearchTest, OneThreadNeverSplitsAndKeepsItsNodeCount) {
    engine->setSearchLimit(LIMIT_DEPTH, 8);
    searchPosition();
    uint64_t nodes = internals(*engine).mainSearcher.nodes;
    // The same search with splits allowed at every depth: one thread has nobody to share with.
    internals(*engine).threadPool.setMinSplitDepth(1);
    engine->newGame();
    engine->setSearchLimit(LIMIT_DEPTH, 8);
    searchPosition();
    EXPECT_EQ(internals(*engine).mainSearcher.nodes, nodes);
    EXPECT_EQ(internals(*engine).threadPool.splitsMade(), 0u);
}

TEST_F(ParallelSearchTest, ThreadCountIsClampedToOneAndSixtyFour) {
    useThreads(3);
    EXPECT_TRUE(engine->changeThreadCount(100));
    EXPECT_EQ(internals(*engine).threadPool.threadCount(), 64);
    EXPECT_EQ(internals(*engine).threadPool.createdThreads(), 64);
    for (int i = 1; i < 64; i++) EXPECT_TRUE(internals(*engine).threadPool.thread(i)->isStarted()) << i;
    EXPECT_TRUE(engine->changeThreadCount(0));
    EXPECT_EQ(internals(*engine).threadPool.createdThreads(), 1);
}

// Random short limits and random stops from another thread, at 8 threads:
// every search ends once, with a legal move and legal lines.
void searchWithRandomStops(ChessEngine &engine, RecordingListener &listener, int rounds, unsigned seed) {
    std::vector<std::string> fens = mixedPositions();
    std::mt19937 random(seed);
    for (int round = 0; round < rounds; round++) {
        const std::string &fen = fens[random() % fens.size()];
        SCOPED_TRACE(fen);
        ASSERT_TRUE(engine.setPosition(fen.c_str()));
        switch (random() % 3) {
        case 0:
            engine.setSearchLimit(LIMIT_DEPTH, 1 + random() % 7);
            break;
        case 1:
            engine.setSearchLimit(LIMIT_NODES, 500 + random() % 300000);
            break;
        default:
            engine.setSearchLimit(LIMIT_MOVETIME, 1000 + random() % 40000);
            break;
        }
        const bool stop = random() % 2 == 0;
        const int delayMicros = (int)(random() % 30000);
        listener.clear();
        // Marked as started before the stopper runs, so that an early stop is not lost.
        engine.prepareSearch(0);
        std::thread stopper;
        if (stop)
            stopper = std::thread([&engine, delayMicros] {
                std::this_thread::sleep_for(std::chrono::microseconds(delayMicros));
                engine.stop();
            });
        engine.think(0);
        if (stopper.joinable()) stopper.join();

        ASSERT_EQ(listener.ends.size(), 1u);
        ASSERT_NE(engine.lastBestMove(), MOVE_NONE);
        ASSERT_TRUE(engine.undoMove());
        EXPECT_TRUE(isLegalIn(engine.currentGame().board, engine.lastBestMove()));
        for (const RecordingListener::PV &pv : listener.pvs) {
            EXPECT_TRUE(isLegalLine(engine.currentGame().board, pv.moves));
            EXPECT_GT(pv.score, -INFINITE_SCORE);
            EXPECT_LT(pv.score, INFINITE_SCORE);
        }
    }
}

TEST_F(ParallelSearchTest, RandomLimitsAndStopsAtEightThreads) {
    internals(*engine).threadPool.setMinSplitDepth(1);
    useThreads(8);
    searchWithRandomStops(*engine, listener, 40, 12);
    EXPECT_GT(internals(*engine).threadPool.splitsMade(), 0u);
}

TEST_F(ParallelSearchTest, SlowRandomLimitsAndStopsAtEightThreads) {
    internals(*engine).threadPool.setMinSplitDepth(1);
    useThreads(8);
    searchWithRandomStops(*engine, listener, 600, 2026);
}

TEST_F(ParallelSearchTest, StopEndsEveryThreadWithinThePollInterval) {
    useThreads(8);
    internals(*engine).threadPool.setMinSplitDepth(1);
    engine->setSearchLimit(LIMIT_INFINITE, 0);
    engine->prepareSearch(0);
    std::atomic<uint64_t> nodesAtStop(0);
    std::thread stopper([this, &nodesAtStop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        nodesAtStop = engine->searchedNodes();
        engine->stop();
    });
    engine->think(0);
    stopper.join();
    ASSERT_EQ(listener.ends.size(), 1u);
    EXPECT_TRUE(isLegalIn(engine->currentGame().board, engine->lastBestMove()));
    EXPECT_GT(internals(*engine).threadPool.splitsMade(), 0u);
    // Each thread notices the stop at its next node.
    EXPECT_LT(engine->searchedNodes() - nodesAtStop, (uint64_t)internals(*engine).pollInterval);
}

TEST_F(ParallelSearchTest, NodeLimitCountsTheNodesOfEveryThread) {
    useThreads(4);
    internals(*engine).threadPool.setMinSplitDepth(1);
    engine->setSearchLimit(LIMIT_NODES, 200000);
    searchPosition();
    ASSERT_EQ(listener.ends.size(), 1u);
    // The helpers stop at their next node once the main thread has seen the sum.
    EXPECT_LT(engine->searchedNodes(), 200000u + 100000u);
}

// The reported node count is the work of every thread: the nodes searched at
// split points, by the master and its helpers alike, are the master's too.
TEST_F(ParallelSearchTest, TheReportedNodesCountEveryThreadsWork) {
    useThreads(4);
    internals(*engine).threadPool.setMinSplitDepth(1);
    ASSERT_TRUE(engine->setPosition("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"));
    engine->setSearchLimit(LIMIT_DEPTH, 9);
    searchPosition();
    ASSERT_GT(internals(*engine).threadPool.splitsMade(), 0u);
    uint64_t helpers = 0;
    for (int i = 1; i < internals(*engine).threadPool.createdThreads(); i++) helpers += internals(*engine).threadPool.thread(i)->nodes;
    ASSERT_GT(helpers, 0u);
    // The last line comes at the end of the search: every node is in it, and
    // a node is counted once.
    EXPECT_EQ(listener.lastNodes, engine->searchedNodes());
    EXPECT_EQ(listener.lastNodes, internals(*engine).mainSearcher.nodes);
}

TEST_F(ParallelSearchTest, RootSplitSkipsTheMovesOfFinishedLines) {
    useThreads(4);
    internals(*engine).threadPool.setMinSplitDepth(1);
    internals(*engine).multiPV = 4;
    ASSERT_TRUE(engine->setPosition("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4"));
    engine->setSearchLimit(LIMIT_DEPTH, 7);
    searchPosition();
    EXPECT_GT(internals(*engine).threadPool.splitsMade(), 0u);
    ASSERT_EQ(internals(*engine).pvLines.lineCount, 4);
    std::vector<ChessMove> firsts;
    for (int l = 0; l < 4; l++) {
        const PVLine &line = internals(*engine).pvLines.lines[l];
        ASSERT_GT(line.length, 0);
        EXPECT_EQ(line.depth, 7);
        EXPECT_TRUE(isLegalLine(engine->currentGame().board, std::vector<ChessMove>(line.moves, line.moves + line.length)));
        for (ChessMove seen : firsts) EXPECT_NE(seen, line.moves[0]) << l;
        firsts.push_back(line.moves[0]);
    }
}

// One participant alone at a split point whose remaining moves include a
// refutation: it cuts off, and the refutation becomes the split's best move.
TEST_F(ParallelSearchTest, CutoffAtASplitPointRecordsTheRefutation) {
    // White's rook takes the loose queen on d5.
    ASSERT_TRUE(engine->setPosition("4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1"));
    ChessSearchThread *main = internals(*engine).threadPool.mainThread();
    ASSERT_NE(main, nullptr);
    internals(*engine).rootSide = WHITE;
    internals(*engine).endState = SEARCH_RUNNING;
    engine->setSearchLimit(LIMIT_DEPTH, MAX_ITERATION);
    ChessSearcher &owner = internals(*engine).mainSearcher;
    owner.attach(engine, main, engine->currentGame().board);
    owner.loadKeys(engine->currentGame().repetitionKeys, engine->currentGame().repetitionCount);

    ChessMovePicker picker;
    picker.start(owner.board, PICK_HASH, 1, MOVE_NONE, main->killers);
    ChessSplitPoint &sp = main->splitPoints[0];
    sp.parent = nullptr;
    sp.master = main;
    sp.masterSearcher = &owner;
    sp.picker = &picker;
    sp.depth = 8;
    sp.ply = 1;
    sp.isPV = true;
    sp.inCheck = false;
    sp.isRoot = false;
    sp.rules = ChessMoveRules(sp.depth, owner.board.side, true, false, false, 0, true);
    sp.beta = 300;
    sp.cutoff = false;
    sp.moveCount = 0;
    sp.bestMove = MOVE_NONE;
    sp.bestScore = -100;
    sp.slaves = main->mask;
    main->currentSplitPoint = &sp;

    ChessSearcher helper;
    helper.attach(engine, main, owner.board);
    helper.loadKeys(owner.keyStack, owner.keyCount);
    sp.lock.lock();
    helper.searchSplit(sp);
    sp.lock.unlock();
    main->currentSplitPoint = nullptr;

    EXPECT_TRUE(sp.cutoff.load());
    EXPECT_GE(sp.bestScore.load(), 300);
    EXPECT_EQ(sanOf(engine->currentGame().board, sp.bestMove), "Rxd5");
}

// Who may join whose split point, read from the threads' state alone (so a
// wrong rule fails here by an assertion, rather than hanging a search): an
// idle thread without split points of its own joins anyone; one that waits at
// its own split point joins only a thread that works at or below the topmost
// of them.
TEST_F(ParallelSearchTest, AThreadWaitingAtItsOwnSplitPointHelpsOnlyBelowIt) {
    useThreads(4);
    ChessThreadPool &pool = internals(*engine).threadPool;
    // The state under test is the main thread's, which runs no loop of its
    // own between searches; the helpers only lend their split point pointers.
    ChessSearchThread *b = pool.mainThread(), *a = pool.thread(1), *c = pool.thread(2), *d = pool.thread(3);
    EXPECT_FALSE(pool.isAvailable(b, b));  // nobody joins its own split point
    EXPECT_TRUE(pool.isAvailable(b, a));   // idle, no split point of its own
    b->working = true;
    EXPECT_FALSE(pool.isAvailable(b, a));  // at work
    b->working = false;
    // b waits at two split points: c works for the lower one, a for the
    // topmost, and d below a split point of a's inside the topmost.
    ChessSplitPoint *lower = &b->splitPoints[0], *topmost = &b->splitPoints[1];
    lower->parent = nullptr;
    topmost->parent = lower;
    ChessSplitPoint *inside = &a->splitPoints[0];
    inside->parent = topmost;
    b->splitCount = 2;
    a->currentSplitPoint = topmost;
    c->currentSplitPoint = lower;
    d->currentSplitPoint = inside;
    EXPECT_TRUE(pool.isAvailable(b, a));
    EXPECT_TRUE(pool.isAvailable(b, d));
    EXPECT_FALSE(pool.isAvailable(b, c));
    d->currentSplitPoint = nullptr;  // a thread at the root, outside both
    EXPECT_FALSE(pool.isAvailable(b, d));
    // With only the lower one open, all that works below it may take b.
    b->splitCount = 1;
    EXPECT_TRUE(pool.isAvailable(b, a));
    EXPECT_TRUE(pool.isAvailable(b, c));
    EXPECT_FALSE(pool.isAvailable(b, d));
    b->splitCount = 0;
    for (ChessSearchThread *t : {a, c, d}) t->currentSplitPoint = nullptr;
    topmost->parent = inside->parent = nullptr;
}

// Only the main thread reads the clock. While it waits at a split point for
// a helper deep in its last move, it must still do so, or the helper would
// search on past the time.
TEST_F(ParallelSearchTest, MainThreadWaitingForAHelperStillStopsOnTime) {
    useThreads(2);
    ChessSearchThread *main = internals(*engine).threadPool.mainThread();
    const uint64_t helperMask = internals(*engine).threadPool.thread(1)->mask;
    internals(*engine).noInputPolling = true;
    internals(*engine).pondering = false;
    engine->setSearchLimit(LIMIT_MOVETIME, 20000);
    internals(*engine).allottedTime = 20000;
    internals(*engine).pollCounter = 0;
    internals(*engine).searchTimer.reset();
    internals(*engine).endState = SEARCH_RUNNING;

    // A split point of the main thread, which has searched its share, with one
    // helper still at work; the helper is played by a test thread that leaves
    // once the search is stopped.
    ChessSplitPoint &sp = main->splitPoints[0];
    sp.master = main;
    sp.slaves = helperMask;
    main->splitCount = 1;
    main->working = false;
    std::atomic<bool> stopSeen(false);
    std::thread helper([&] {
        // A hang guard, not a timing check: without the clock the search never stops.
        for (int i = 0; i < 10000 && internals(*engine).endState == SEARCH_RUNNING; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopSeen = internals(*engine).endState != SEARCH_RUNNING;
        sp.lock.lock();
        sp.slaves = sp.slaves & ~helperMask;
        main->mutex.lock();
        main->wake.signal();
        main->mutex.unlock();
        sp.lock.unlock();
    });
    main->idleLoop(&sp);
    helper.join();
    main->splitCount = 0;
    EXPECT_TRUE(stopSeen.load());
    EXPECT_EQ(internals(*engine).endState, SEARCH_STOPPED);
}

// A worker whose thread cannot be created is left out of the pool, and the
// search runs with the threads that did start.
TEST_F(ParallelSearchTest, ThreadsThatCannotStartAreDroppedFromThePool) {
    CappedMemoryChild child;
    ChessEngine *parentEngine = engine;
    ASSERT_NO_FATAL_FAILURE(child.run([parentEngine]() {
        // Room for a few 4 MB thread stacks above what the process uses now.
        long pages = 0;
        FILE *statm = fopen("/proc/self/statm", "r");
        if (!statm || fscanf(statm, "%ld", &pages) != 1) return false;
        fclose(statm);
        rlim_t cap = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + ((rlim_t)40 << 20);
        struct rlimit limit = {cap, cap};
        if (setrlimit(RLIMIT_AS, &limit) != 0) return false;
        internals(*parentEngine).threadPool.setMinSplitDepth(1);
        parentEngine->changeThreadCount(32);
        int created = internals(*parentEngine).threadPool.createdThreads();
        fprintf(stderr, "created %d of 32\n", created);
        if (created >= 32 || created < 2) return false;
        for (int i = 1; i < created; i++)
            if (!internals(*parentEngine).threadPool.thread(i)->isStarted()) return false;
        if (!parentEngine->setPosition("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4"))
            return false;
        parentEngine->setSearchLimit(LIMIT_DEPTH, 7);
        parentEngine->think(0);
        return internals(*parentEngine).bestMove != MOVE_NONE && internals(*parentEngine).threadPool.splitsMade() > 0;
    }));
    EXPECT_NE(child.log.find("Thread "), std::string::npos) << child.errors;
    EXPECT_NE(child.log.find(" creation error : "), std::string::npos) << child.errors;
}

}  // namespace

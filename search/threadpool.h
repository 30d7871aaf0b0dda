// The search threads and the split points that make them cooperate. A thread
// that has searched the first move of a deep enough node and finds idle
// threads publishes the node as a split point; the idle threads and the owner
// then share its remaining moves. A thread that runs out of work joins a
// split point that still has moves to hand out before it waits (spinning
// while a search runs, if it may, else asleep), and a master whose own moves
// are done helps anywhere below its split point.
//
// Lock order: the pool lock, then a split point's lock, then a thread's mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "board/types.h"
#include "search/searchparams.h"
#include "search/searchthread.h"

class ChessEngine;
class ChessSearcher;
struct ChessMovePicker;

class ChessThreadPool {
public:
    ChessThreadPool();
    ~ChessThreadPool();

    // Rebuilds the threads with the current thread count. A worker whose
    // thread cannot be started is dropped: the pool then holds fewer threads.
    void createThreads();
    void destroyThreads();
    void setThreadCount(int count);
    // The thread count asked for (1..64).
    int threadCount() const { return count; }
    // Nodes of at most this many plies are never split (the MinSplitDepth setting).
    void setMinSplitDepth(int plies) { minSplitDepth.store(plies * ONE_PLY, std::memory_order_relaxed); }
    // The threads that exist, the main thread included.
    int createdThreads() const { return (int)threads.size(); }
    // The processors the threads may use, as read when they were created.
    int processorCount() const { return processors; }
    // Makes the threads created from now on count on n processors instead of
    // those of the affinity mask (0 goes back to the mask): tests model
    // machines of other sizes with it.
    void assumeProcessors(int n) { assumedProcessors = n; }
    ChessSearchThread *mainThread() const { return threads.empty() ? nullptr : threads[0]; }
    ChessSearchThread *thread(int i) const { return threads[i]; }
    uint64_t totalNodes() const;

    // The cheap test made before split, without a lock: two threads or more,
    // a deep enough node, a free split point and some thread available.
    bool maySplit(const ChessSearchThread *caller, int depth) const {
        return depth > minSplitDepth.load(std::memory_order_relaxed) && threads.size() >= 2 &&
               caller->splitCount.load(std::memory_order_relaxed) < MAX_SPLIT_POINTS && anyAvailable(caller);
    }
    // Shares the rest of the node's moves (the picker's, or the root list's
    // when isRoot) with the available threads and searches them with them.
    // True when the split happened: alpha and bestMove then hold its result.
    bool split(ChessSearcher &searcher, ChessMovePicker *picker, int beta, int depth, int ply, int moveCount,
               bool isPV, bool inCheck, bool isRoot, const ChessMoveRules &rules, int &alpha, ChessMove &bestMove);
    // Whether t may join a split point of caller: t is idle and, if it waits
    // at split points of its own, caller works below the topmost of them.
    bool isAvailable(const ChessSearchThread *t, const ChessSearchThread *caller) const;
    // For an idle thread (or a master whose own share is done): joins the
    // deepest running split point that still has moves to hand out and that
    // it may help (for a master, one below its own). True when it joined.
    bool joinRunning(ChessSearchThread *me);
    // Whether a thread out of work waits for more by spinning rather than
    // sleeping, so that it starts at once instead of after a wake-up by the
    // scheduler: while a search runs, when every thread has a processor of its
    // own or when the thread is a master waiting at its split point (which
    // keeps its processor: see roomToWork).
    bool spinsWhileIdle(bool waitingMaster) const;
    // Split points opened since the threads were created.
    uint64_t splitsMade() const { return splits.load(std::memory_order_relaxed); }
    // Joins of running split points since the threads were created.
    uint64_t lateJoinsMade() const { return lateJoins.load(std::memory_order_relaxed); }

    // On a line of its own: taken at every split and join, it would otherwise
    // take from every thread the line of the fields read before every split.
    alignas(64) ChessSpinLock lock;
    alignas(64) ChessEngine *engine;

private:
    bool anyAvailable(const ChessSearchThread *caller) const;
    // How many more threads may start to work. With more threads than
    // processors, at most as many threads hold a processor at once as there
    // are processors: the others would only take turns with them, each
    // holding a node that the rest may be waiting for. A master waiting at
    // its split point holds one too, as it takes up its node again the moment
    // its helpers are done; helping below its own split point takes no more.
    int roomToWork() const;
    // Whether t would need room to start working (it holds no processor yet).
    static bool needsRoom(const ChessSearchThread *t) {
        return t->splitCount.load(std::memory_order_relaxed) == 0;
    }
    // The cheap test made before joinRunning takes the pool lock: some other
    // thread has a split point open with moves left that me may help.
    bool anyOpen(const ChessSearchThread *me) const;
    // The last split point me opened and waits at, null when it has none.
    static const ChessSplitPoint *topmostOwn(const ChessSearchThread *me);
    // A master waiting at its split point own helps only below it (an idle
    // thread without one, own null, anywhere).
    static bool mayHelp(const ChessSplitPoint &sp, const ChessSplitPoint *own) {
        return !own || ChessSplitPoint::chainContains(&sp, own);
    }
    std::vector<ChessSearchThread *> threads;
    // No more threads than processors: set once the threads exist, cleared
    // before they go (the idle threads read it while the vector changes).
    std::atomic<bool> threadPerProcessor;
    int count;
    // In quarter plies. Atomic: idle threads may still read it as a search ends.
    std::atomic<int> minSplitDepth;
    int processors;  // usable processors (two at least), read when the threads are created
    int assumedProcessors;  // 0: the affinity mask's
    // Counted at every split and join: kept off the lines read before every split.
    alignas(64) std::atomic<uint64_t> splits;
    std::atomic<uint64_t> lateJoins;
};

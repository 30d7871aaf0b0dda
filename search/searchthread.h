// Per-thread search data (killers, history, pawn hash table, node counters,
// split points). Thread 0 is the main thread, which searches on the caller's
// stack; workers sleep in their idle loop until a split point needs them.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/types.h"
#include "eval/evalcontext.h"
#include "search/ordertables.h"
#include "search/splitpoint.h"
#include "search/thread.h"

class ChessEngine;
class ChessEval;
class ChessHashTable;
class ChessThreadPool;

const int MAX_THREADS = 64;
// Size of each thread's pawn hash table.
const int PAWN_HASH_KB = 2048;

// Each search thread is the evaluation context (the pawn hash) of the boards it searches.
class ChessSearchThread : public ChessThread, public ChessEvalContext {
public:
    ChessSearchThread(int poolIndex, ChessThreadPool *pool, ChessEngine *engine, ChessEval *evaluator,
                      ChessHashTable *hashTable);
    ~ChessSearchThread() override;
    // A worker's life: the idle loop with no split point to wait for.
    void run() override;

    // Searches the split points this thread is given until it is asked to quit,
    // or, with waitFor, until every participant has left that split point
    // (this thread being its master).
    void idleLoop(ChessSplitPoint *waitFor);
    // Waits for work by spinning while the pool lets idle threads spin: true
    // when work has come (given, or a running split point joined), false when
    // the thread is to sleep or, with waitFor, its helpers have all left.
    bool spinForWork(ChessSplitPoint *waitFor);

    void clearTables();
    // Signals the wake condition under this thread's mutex.
    void wakeUp() {
        mutex.lock();
        wake.signal();
        mutex.unlock();
    }

    // The split point this thread works for, or one above it, has been cut off.
    bool cutoffInChain() const {
        return ChessSplitPoint::chainCutOff(currentSplitPoint.load(std::memory_order_relaxed));
    }
    // Counts a node; only this thread writes its counter, others read it.
    void countNode() { nodes.store(nodes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

    ChessMutex mutex;
    ChessCondition wake;
    int poolIndex;
    uint64_t mask;
    ChessThreadPool *pool;
    ChessEngine *engine;
    ChessEval *evaluator;
    ChessHashTable *hashTable;
    ChessKillerTable killers;
    ChessHistoryTable history;
    // Working flag and current split point: set under the pool lock by the
    // thread that recruits this one or by this thread when it joins a running
    // split point, read by this thread in its idle loop (the split point
    // before the flag is raised, with release) and
    // by the availability test of every other. They have a cache line of their
    // own, apart from the node counter written at every node: the other
    // threads read them before every split.
    alignas(64) std::atomic<bool> working;
    std::atomic<ChessSplitPoint *> currentSplitPoint;
    std::atomic<int> splitCount;  // own split points in use
    // Waiting in the idle loop for work (written under the mutex). A thread just
    // started reads its working flag before it first sleeps, so whoever sets up
    // a pool's state by hand waits for this first.
    std::atomic<bool> asleep;
    alignas(64) ChessSplitPoint splitPoints[MAX_SPLIT_POINTS];
    alignas(64) int rateCounter;
    std::atomic<uint64_t> nodes;
};

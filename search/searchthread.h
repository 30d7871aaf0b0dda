// Per-thread search data (killers, history, pawn hash table, node counters)
// and the pool that holds the search threads. Thread 0 is the main thread,
// which searches on the caller's stack; workers sleep until a split point
// needs them.
#pragma once

#include <cstdint>
#include <vector>

#include "board/types.h"
#include "eval/pawnhash.h"
#include "search/thread.h"

class ChessEngine;
class ChessEval;
class ChessHashTable;
class ChessThreadPool;

const int MAX_PLY = 128;
const int MAX_THREADS = 64;

typedef ChessMove ChessKillerTable[MAX_PLY][2];
typedef uint16_t ChessHistoryTable[2][8][64];

class ChessSearchThread : public ChessThread {
public:
    ChessSearchThread(int poolIndex, ChessThreadPool *pool, ChessEngine *engine, ChessEval *evaluator,
                      ChessHashTable *hashTable);
    ~ChessSearchThread() override;
    void run() override;

    void clearTables();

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
    ChessPawnHashTable pawnHash;
    bool pawnHashReady;
    volatile bool working;
    int rateCounter;
    volatile uint64_t nodes;
};

class ChessThreadPool {
public:
    ChessThreadPool();
    ~ChessThreadPool();

    // Rebuilds the threads with the current thread count.
    void createThreads();
    void destroyThreads();
    void setThreadCount(int count);
    int threadCount() const { return count; }
    ChessSearchThread *mainThread() const { return threads.empty() ? nullptr : threads[0]; }
    ChessSearchThread *thread(int i) const { return threads[i]; }
    int createdThreads() const { return (int)threads.size(); }
    uint64_t totalNodes() const;

    ChessMutex lock;
    ChessEngine *engine;

private:
    std::vector<ChessSearchThread *> threads;
    int count;
};

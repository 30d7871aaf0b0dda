// Search threads and the pool that owns them.
#include "search/searchthread.h"

#include <cstring>

#include "search/engine.h"

ChessSearchThread::ChessSearchThread(int poolIndex, ChessThreadPool *pool, ChessEngine *engine, ChessEval *evaluator,
                                     ChessHashTable *hashTable)
    : poolIndex(poolIndex),
      mask(1ULL << poolIndex),
      pool(pool),
      engine(engine),
      evaluator(evaluator),
      hashTable(hashTable),
      working(false),
      rateCounter(0),
      nodes(0) {
    clearTables();
    pawnHashReady = pawnHash.allocate(2048);
}

ChessSearchThread::~ChessSearchThread() {}

void ChessSearchThread::clearTables() {
    memset(killers, 0, sizeof(killers));
    memset(history, 0, sizeof(history));
}

// Workers sleep until they are asked to quit; split points will wake them for work.
void ChessSearchThread::run() {
    mutex.lock();
    while (!quitRequested()) wake.wait(mutex);
    mutex.unlock();
}

ChessThreadPool::ChessThreadPool() : engine(nullptr), count(1) {}

ChessThreadPool::~ChessThreadPool() { destroyThreads(); }

void ChessThreadPool::destroyThreads() {
    for (size_t i = 0; i < threads.size(); i++) {
        if (i > 0) threads[i]->stopAndJoin(threads[i]->wake, threads[i]->mutex);
        delete threads[i];
    }
    threads.clear();
}

void ChessThreadPool::createThreads() {
    destroyThreads();
    ChessEval *evaluator = engine ? &engine->eval : nullptr;
    ChessHashTable *table = engine ? &engine->hashTable : nullptr;
    for (int i = 0; i < count; i++) {
        ChessSearchThread *t = new ChessSearchThread(i, this, engine, evaluator, table);
        threads.push_back(t);
        // Thread 0 is the caller's own thread: it is never started.
        if (i > 0) t->start();
    }
}

void ChessThreadPool::setThreadCount(int n) { count = clampInt(n, 1, MAX_THREADS); }

uint64_t ChessThreadPool::totalNodes() const {
    uint64_t sum = 0;
    for (size_t i = 0; i < threads.size(); i++) sum += threads[i]->nodes;
    return sum;
}

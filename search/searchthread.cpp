// Search threads: their tables and counters.
#include "search/searchthread.h"

#include <cstring>

#include "search/threadpool.h"

// Sets up a search thread idle, with zeroed ordering tables and its own pawn hash, then runs it as
// a worker; poolIndex must stay below 64, since index 3 becomes mask 8.
ChessSearchThread::ChessSearchThread(int poolIndex, ChessThreadPool *pool, ChessEngine *engine, ChessEval *evaluator,
                                     ChessHashTable *hashTable)
    : poolIndex(poolIndex),
      mask(1ULL << poolIndex),
      pool(pool),
      engine(engine),
      evaluator(evaluator),
      hashTable(hashTable),
      working(false),
      currentSplitPoint(nullptr),
      splitCount(0),
      asleep(false),
      rateCounter(0),
      nodes(0) {
    clearTables();
    pawnHashReady = pawnHash.allocate(PAWN_HASH_KB);
}

ChessSearchThread::~ChessSearchThread() {}

// Resets move ordering only: the pawn hash, node counter and split points keep their contents.
void ChessSearchThread::clearTables() {
    memset(killers, 0, sizeof(killers));
    memset(history, 0, sizeof(history));
}

void ChessSearchThread::run() { idleLoop(nullptr); }

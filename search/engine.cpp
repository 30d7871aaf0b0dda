// Engine construction, (re)initialisation, settings and strength limit.
// The game operations live in game.cpp, the search driver in think.cpp.
#include "search/engine.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "log/logfile.h"

ChessEngine::ChessEngine()
    : repetitionCount(0),
      startFullmove(1),
      rootMoves(nullptr),
      listener(&silentListener),
      hashSizeMb(32),
      multiPV(1),
      ponderEnabled(false),
      nullMoveEnabled(true),
      lmrEnabled(true),
      bookEnabled(true),
      bookMaxPly(0),
      bookSelectivity(100),
      noInputPolling(false),
      reportEveryPV(false),
      limitType(LIMIT_MOVETIME),
      maxDepth(0),
      nodeLimit(2000000),
      moveTime(5000000),
      movesToGo(40),
      defaultClock(300000),
      nodeRateLimit(0),
      pollInterval(30000),
      searching(0),
      endState(SEARCH_STOPPED),
      pondering(false),
      bestMove(MOVE_NONE),
      ponderMove(MOVE_NONE),
      rootSide(WHITE),
      rootMoveCount(0),
      allottedTime(0),
      pollCounter(0),
      searchCount(0),
      depthReached(0),
      showProgress(false),
      pendingHashSizeMb(0),
      pendingThreadCount(0) {
    clock[BLACK] = clock[WHITE] = 0.0f;
    increment[BLACK] = increment[WHITE] = 0;
    gameHistory.reserve(512);
    threadPool.engine = this;
    pvLines.lineCount = 0;
    pvLines.excludedCount = 0;
    setElo(2700);
}

ChessEngine::~ChessEngine() {
    threadPool.destroyThreads();
    book.unload();
    hashTable.release();
}

void ChessEngine::wireMainSearcher() {
    ChessSearchThread *main = threadPool.mainThread();
    board.owner = main;
    mainSearcher.attach(this, main, board);
}

void ChessEngine::setHashSize(int megabytes) {
    initBitboards();
    initPersonality(eval.personality, false);
    repetitionCount = 0;
    hashSizeMb = megabytes;
    initHashTable(megabytes);
    gLogFile.write(LOG_INFO, "Pawns hash table size : %d Kb by thread", 2048);
    gameHistory.clear();
    repetitionCount = 0;
    bestMove = MOVE_NONE;
    board.setStartPosition();
    startFullmove = 1;
    initReductionTable();
    threadPool.engine = this;
    threadPool.createThreads();
    wireMainSearcher();
    perft.attach(this, &board);
}

// Sizes the table and tells the front end when the machine's memory made it smaller.
void ChessEngine::initHashTable(int megabytes) {
    hashTable.init(megabytes);
    if (int cut = hashTable.cutMegabytes()) {
        char text[64];
        snprintf(text, sizeof(text), "Hash cut to %d MB", cut);
        listener->onMessage(text);
    }
}

void ChessEngine::shutdown() {
    ponderEnabled = false;
    pondering = false;
    ponderMove = MOVE_NONE;
    if (searching) endState = SEARCH_ABORTED;
    threadPool.destroyThreads();
    board.owner = nullptr;
    mainSearcher.board.owner = nullptr;
    perft.detach();
    board.clear();
    hashTable.release();
}

void ChessEngine::newGame() {
    searching = 0;
    pondering = false;
    maxDepth = 8;
    defaultClock = 300000;
    pollInterval = 30000;
    movesToGo = 40;
    increment[BLACK] = increment[WHITE] = 0;
    searchCount = 0;
    limitType = LIMIT_MOVETIME;
    nodeLimit = 2000000;
    moveTime = 5000000;
    gameHistory.clear();
    repetitionCount = 0;
    bestMove = ponderMove = MOVE_NONE;
    board.setStartPosition();
    startFullmove = 1;
    hashTable.clear();
    for (int i = 0; i < threadPool.createdThreads(); i++) threadPool.thread(i)->clearTables();
    clock[BLACK] = clock[WHITE] = (float)defaultClock;
}

void ChessEngine::setSearchLimit(int kind, int64_t value) {
    switch (kind) {
    case 0:
        limitType = LIMIT_DEPTH;
        maxDepth = value < 1 ? 1 : value > 127 ? 127 : (int)value;
        break;
    case 1:
        limitType = LIMIT_NODES;
        nodeLimit = value < 0 ? 0 : (uint64_t)value;
        break;
    case 2:
        limitType = LIMIT_MOVETIME;
        moveTime = value < 0 ? 0 : value > 0x7FFFFFFF ? 0x7FFFFFFF : (int)value;
        break;
    case 3:
        limitType = LIMIT_CLOCK;
        break;
    case 4:
        limitType = LIMIT_INFINITE;
        break;
    default:
        break;
    }
}

void ChessEngine::setElo(int elo) {
    static const int points[8][2] = {{2000, 150000},  {2100, 250000},  {2200, 400000},  {2300, 600000},
                                     {2400, 800000},  {2500, 1000000}, {2600, 2000000}, {2700, 6000000}};
    uint32_t s = (uint32_t)elo < 2700u ? (uint32_t)elo : 2700u;
    if (s < 1000) s = 1000;
    eval.eloStrength = (int)s;
    eval.reducedStrength = s < 2700;
    if (s == 2700) return;
    gLogFile.write(LOG_INFO, "using reduced strength : %d ELO", (int)s);
    nodeRateLimit = 0;
    if ((int)s <= points[0][0]) {
        nodeRateLimit = points[0][1];
        return;
    }
    for (int i = 1; i < 8; i++) {
        int lo = points[i - 1][0], hi = points[i][0];
        if ((int)s == hi) {
            nodeRateLimit = points[i][1];
            return;
        }
        if ((int)s < hi) {
            int rlo = points[i - 1][1], rhi = points[i][1];
            nodeRateLimit = (uint64_t)(rlo + (int32_t)((int64_t)(rhi - rlo) * ((int)s - lo) / (hi - lo)));
            return;
        }
    }
}

bool ChessEngine::changeHashSize(int megabytes) {
    stateLock.lock();
    bool deferred = searching != 0;
    if (deferred) {
        pendingHashSizeMb = megabytes;
        gLogFile.write(LOG_WARNING, "hash size change to %d Mb deferred until the search ends", megabytes);
    } else {
        hashSizeMb = megabytes;
        initHashTable(megabytes);
    }
    stateLock.unlock();
    return !deferred;
}

bool ChessEngine::changeThreadCount(int count) {
    if (count < 1) count = 1;
    if (count > 64) count = 64;
    stateLock.lock();
    bool deferred = searching != 0;
    if (deferred) {
        pendingThreadCount = count;
        gLogFile.write(LOG_WARNING, "thread count change to %d deferred until the search ends", count);
    } else if (count != threadPool.threadCount()) {
        threadPool.setThreadCount(count);
        if (threadPool.createdThreads() > 0) {
            threadPool.createThreads();
            wireMainSearcher();
        }
    }
    stateLock.unlock();
    return !deferred;
}

void ChessEngine::applyPendingSettings() {
    int hash = pendingHashSizeMb, threads = pendingThreadCount;
    pendingHashSizeMb = pendingThreadCount = 0;
    if (hash > 0) changeHashSize(hash);
    if (threads > 0) changeThreadCount(threads);
}

bool ChessEngine::openBook(const char *path) {
    bookEnabled = true;
    bookMaxPly = 20;
    srand((unsigned)time(nullptr));
    if (!book.load(path)) bookEnabled = false;
    return bookEnabled;
}

void ChessEngine::closeBook() {
    bookEnabled = false;
    book.unload();
}

// Engine construction, (re)initialisation, settings and strength limit.
// The game operations live in game.cpp, the search driver in think.cpp.
#include "search/engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "log/logfile.h"
#include "search/strength.h"

ChessEngine::ChessEngine()
    : rootMoves(nullptr),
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
      tablebaseProbeDepth(1),
      tablebaseProbeLimit(7),
      tablebase50MoveRule(true),
      limits(ChessSearchLimits::newGame()),
      nodeRateLimit(0),
      strengthNodes(0),
      pollInterval(30000),
      searching(0),
      endState(SEARCH_STOPPED),
      pondering(false),
      bestMove(MOVE_NONE),
      ponderMove(MOVE_NONE),
      rootSide(WHITE),
      rootMoveCount(0),
      targetTime(0),
      allottedTime(0),
      searchNodeCap(NO_NODE_CAP),
      pollCounter(0),
      searchCount(0),
      depthReached(0),
      showProgress(false),
      tablebasePieces(0),
      tablebaseHits(0),
      stateLock(true),
      phase(PHASE_IDLE),
      applyingDeferred(false) {
    threadPool.engine = this;
    pvLines.lineCount = 0;
    pvLines.excludedCount = 0;
    setElo(2700);
}

// The threads go first, so that none is left running when the book and the hash table they work
// with are released.
ChessEngine::~ChessEngine() {
    threadPool.destroyThreads();
    book.unload();
    hashTable.release();
}

void ChessEngine::wireMainSearcher() {
    ChessSearchThread *main = threadPool.mainThread();
    game.board.owner = main;
    mainSearcher.attach(this, main, game.board);
}

void ChessEngine::setHashSize(int megabytes) {
    // Helpers of the last search may still be spinning and reading the pool
    // and the engine: they are ended before anything here changes, and the
    // new pool's threads start only once everything is set.
    threadPool.destroyThreads();
    initBitboards();
    initPersonality(eval.personality, false);
    hashSizeMb = megabytes;
    initHashTable(megabytes);
    gLogFile.write(LOG_INFO, "Pawns hash table size : %d Kb by thread", PAWN_HASH_KB);
    bestMove = MOVE_NONE;
    game.setStartPosition();
    initReductionTable();
    threadPool.createThreads();
    wireMainSearcher();
    perft.attach(this, &game.board);
}

// Sizes the table and tells the front end when the machine's memory made it smaller.
void ChessEngine::initHashTable(int megabytes) {
    hashTable.init(megabytes);
    if (int cut = hashTable.cutMegabytes()) {
        char text[64];
        snprintf(text, sizeof(text), "Hash cut to %d MB", cut);
        // When the call comes from changeHashSize, stateLock is held here, so the listener must
        // not take a protocol's lock in onMessage.
        listener->onMessage(text);
    }
}

void ChessEngine::shutdown() {
    // A trial of tables still running would report to a protocol about to go.
    gTablebases.cancelTrial();
    ponderEnabled = false;
    pondering = false;
    ponderMove = MOVE_NONE;
    abort();
    stateLock.lock();
    deferred.clear();
    stateLock.unlock();
    threadPool.destroyThreads();
    game.board.owner = nullptr;
    mainSearcher.board.owner = nullptr;
    perft.detach();
    game.board.clear();
    hashTable.release();
}

void ChessEngine::newGame() {
    pondering = false;
    pollInterval = 30000;
    searchCount = 0;
    limits = ChessSearchLimits::newGame();
    bestMove = ponderMove = MOVE_NONE;
    game.setStartPosition();
    hashTable.clear();
    for (int i = 0; i < threadPool.createdThreads(); i++) threadPool.thread(i)->clearTables();
}

bool ChessEngine::loadPersonality(const char *fileName, std::string *problem) {
    const bool loaded = ::loadPersonality(eval.personality, fileName, problem);
    // The position's running material follows the piece values.
    game.board.recountMaterial();
    return loaded;
}

void ChessEngine::setElo(int elo) {
    uint32_t s = (uint32_t)elo < 2700u ? (uint32_t)elo : 2700u;
    if (s < 1000) s = 1000;
    eval.eloStrength = (int)s;
    eval.reducedStrength = s < 2700;
    if (s == 2700) {
        // Full strength: no budget; the node rate stays what a personality made it.
        strengthNodes = 0;
        return;
    }
    gLogFile.write(LOG_INFO, "using reduced strength : %d ELO", (int)s);
    nodeRateLimit = 0;
    strengthNodes = strengthNodeBudget((int)s);
}

// ---------------------------------------------------------------------------
// Engine operations that act on a search from the command thread.

bool ChessEngine::stop() {
    // Read before the end state changes: a ponder search that is stopped ends as one.
    const ChessEndState state = isPondering() ? SEARCH_PONDER_STOPPED : SEARCH_STOPPED;
    // Succeeds only while endState is SEARCH_RUNNING. A second stop, or a stop after an abort,
    // returns false and leaves the first end state in place.
    return endSearch(state);
}

bool ChessEngine::abort() { return endSearch(SEARCH_ABORTED); }

bool ChessEngine::ponderHit() {
    // Testing and clearing the flag in one atomic step lets only one of several simultaneous
    // callers report the hit.
    if (!pondering.exchange(false, std::memory_order_relaxed)) return false;
    // The time check reads the clock at its next call. (A time check of the
    // main thread may overwrite this with its own count: the clock is then read
    // within one poll interval.)
    pollCounter.store(pollInterval, std::memory_order_relaxed);
    return true;
}

void ChessEngine::waitUntilMemoryBacked() { hashTable.waitUntilBacked(); }

void ChessEngine::waitUntilIdle() {
    // The phase is tested again after each wake-up, since another search may have been requested
    // in the meantime.
    stateLock.lock();
    while (phase != PHASE_IDLE) idle.wait(stateLock);
    stateLock.unlock();
}

// ---------------------------------------------------------------------------
// Settings: applied at once while idle, else when the search ends.

bool ChessEngine::whenIdle(std::function<void()> action) {
    // The action runs with the lock held, so the phase cannot change under it. A deferred one runs
    // after the caller has returned, so it must capture its values by copy, as the setters here
    // do.
    stateLock.lock();
    const bool now = settingsApplyNow();
    if (now)
        action();
    else
        deferred.push_back(std::move(action));
    stateLock.unlock();
    return now;
}

// Called with stateLock held: true when a setting may take effect now, false
// when it waits for the running search or for the report of one on another
// thread (its listener reads what the settings change). The reporting thread
// itself (a listener that changes a setting) and the deferred actions go ahead.
// Never blocks.
bool ChessEngine::settingsApplyNow() const {
    return applyingDeferred || phase == PHASE_IDLE ||
           (phase == PHASE_REPORTING && reportingThread == std::this_thread::get_id());
}

// Runs the settings that waited, in order; called with stateLock held. Those
// they give again (through the setters) take effect at once.
void ChessEngine::runDeferred() {
    applyingDeferred = true;
    while (!deferred.empty()) {
        std::vector<std::function<void()>> actions;
        // Emptied by the swap before anything runs: an action that adds to deferred would
        // otherwise change the vector during the loop. The outer loop picks up such additions.
        actions.swap(deferred);
        for (std::function<void()> &action : actions) action();
    }
    applyingDeferred = false;
}

bool ChessEngine::changeHashSize(int megabytes) {
    stateLock.lock();
    const bool now = settingsApplyNow();
    if (now) {
        hashSizeMb = megabytes;
        initHashTable(megabytes);
        // The new table's pages are backed meanwhile, in the background.
        hashTable.startBacking();
    } else {
        gLogFile.write(LOG_WARNING, "hash size change to %d Mb deferred until the search ends", megabytes);
        deferred.push_back([this, megabytes] { changeHashSize(megabytes); });
    }
    stateLock.unlock();
    return now;
}

bool ChessEngine::changeThreadCount(int count) {
    // Clamped before the lock, so the log line and the deferred call carry the count that will
    // really be used.
    if (count < 1) count = 1;
    if (count > MAX_THREADS) count = MAX_THREADS;
    stateLock.lock();
    const bool now = settingsApplyNow();
    if (!now) {
        gLogFile.write(LOG_WARNING, "thread count change to %d deferred until the search ends", count);
        deferred.push_back([this, count] { changeThreadCount(count); });
    } else if (count != threadPool.threadCount()) {
        threadPool.setThreadCount(count);
        // Before the first set-up only the count is stored, and setHashSize creates the threads
        // later. Otherwise they are brought in line now and the main searcher is wired again.
        if (threadPool.createdThreads() > 0) {
            threadPool.createThreads();
            wireMainSearcher();
        }
    }
    stateLock.unlock();
    return now;
}

bool ChessEngine::clearHash() {
    // Leaves the tables of the individual threads alone; newGame clears those too.
    return whenIdle([this] { hashTable.clear(); });
}

bool ChessEngine::setMultiPV(int lines) {
    if (lines < 1) lines = 1;
    // MAX_PV_LINES is the size of the arrays in ChessPVLines, so a larger count would run past
    // their end.
    if (lines > MAX_PV_LINES) lines = MAX_PV_LINES;
    return whenIdle([this, lines] { multiPV = lines; });
}

bool ChessEngine::setPonder(bool enabled) {
    // Switching Ponder off during a ponder search does not turn it into a timed one: the flag
    // stays until the search ends. ponderMove goes too, so no old suggestion remains.
    return whenIdle([this, enabled] {
        ponderEnabled = enabled;
        if (!enabled) {
            pondering = false;
            ponderMove = MOVE_NONE;
        }
    });
}

bool ChessEngine::setNullMovePruning(bool enabled) {
    return whenIdle([this, enabled] { nullMoveEnabled = enabled; });
}

bool ChessEngine::setLateMoveReduction(bool enabled) {
    return whenIdle([this, enabled] { lmrEnabled = enabled; });
}

bool ChessEngine::setMinSplitDepth(int plies) {
    return whenIdle([this, plies] { threadPool.setMinSplitDepth(plies); });
}

bool ChessEngine::setBookSelectivity(int percent) {
    return whenIdle([this, percent] { bookSelectivity = percent; });
}

bool ChessEngine::setDrawScore(int value) {
    // drawValue is not a member of the engine, so the lambda captures no this and the value is not
    // kept per engine.
    return whenIdle([value] { drawValue = value; });
}

bool ChessEngine::setTablebaseProbeDepth(int plies) {
    return whenIdle([this, plies] { tablebaseProbeDepth = plies; });
}

bool ChessEngine::setTablebaseProbeLimit(int pieces) {
    return whenIdle([this, pieces] { tablebaseProbeLimit = pieces; });
}

bool ChessEngine::setTablebase50MoveRule(bool enabled) {
    return whenIdle([this, enabled] { tablebase50MoveRule = enabled; });
}

TablebaseLoadReport ChessEngine::loadTablebases(const std::string &path) { return gTablebases.load(path); }

bool ChessEngine::setChess960(bool enabled) {
    return whenIdle([this, enabled] { game.board.chess960 = enabled ? 1 : 0; });
}

bool ChessEngine::setStrength(int elo) {
    return whenIdle([this, elo] { setElo(elo); });
}

bool ChessEngine::setNodeRateLimit(uint64_t nodesPerSecond) {
    // Writes the same field as setStrength does below 2700, so whichever is applied last decides
    // the rate.
    return whenIdle([this, nodesPerSecond] { nodeRateLimit = nodesPerSecond; });
}

bool ChessEngine::setSearchLimits(const ChessSearchLimits &next) {
    return whenIdle([this, next] { limits = next; });
}

// Under the state lock: a deferred setSearchLimits may be writing them.
ChessSearchLimits ChessEngine::searchLimits() const {
    stateLock.lock();
    const ChessSearchLimits current = limits;
    stateLock.unlock();
    return current;
}

bool ChessEngine::setSearchLimit(ChessLimitKind kind, int64_t value) {
    return whenIdle([this, kind, value] { limits.limitBy(kind, value); });
}

// Acts at once instead of going through whenIdle, so call it between searches. If the file cannot
// be loaded, the book ends up disabled and the result is false.
bool ChessEngine::openBook(const char *path) {
    bookEnabled = true;
    bookMaxPly = 20;
    srand((unsigned)time(nullptr));
    if (!book.load(path)) bookEnabled = false;
    return bookEnabled;
}

// Like openBook, this does not wait for a running search, and the book is freed immediately.
void ChessEngine::closeBook() {
    bookEnabled = false;
    book.unload();
}

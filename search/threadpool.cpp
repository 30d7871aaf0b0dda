// The thread pool: creation of the search threads, split points and the idle
// loop in which threads wait for them.
#include "search/threadpool.h"

#include <cstring>
#include <sched.h>

#include "search/engine.h"
#include "search/movepicker.h"
#include "search/searcher.h"

namespace {

// How often the main thread, waiting at a split point for its helpers, wakes
// to read the clock and poll input as its own search would (microseconds).
const int MAIN_THREAD_POLL_MICROS = 5000;
// Spins between two looks for a running split point to join: each look reads
// every thread's split points, and one that finds work takes the pool lock.
const int SPINS_PER_JOIN_ATTEMPT = 64;
// Spins between two readings of the clock, and between two offers of the
// processor to another thread (which matters only where other programs want
// it too).
const int SPINS_PER_CLOCK_READ = 1024;

}  // namespace

ChessThreadPool::ChessThreadPool()
    : engine(nullptr),
      threadPerProcessor(false),
      count(1),
      minSplitDepth(DEFAULT_MIN_SPLIT_DEPTH_PLIES * ONE_PLY),
      processors(1), assumedProcessors(0), splits(0),
      lateJoins(0) {}

ChessThreadPool::~ChessThreadPool() { destroyThreads(); }

void ChessThreadPool::destroyThreads() {
    threadPerProcessor.store(false, std::memory_order_relaxed);
    for (size_t i = 0; i < threads.size(); i++) {
        if (i > 0) threads[i]->stopAndJoin(threads[i]->wake, threads[i]->mutex);
        delete threads[i];
    }
    threads.clear();
}

void ChessThreadPool::createThreads() {
    destroyThreads();
    // Two at least, so that a split can always be made.
    const int usable = assumedProcessors > 0 ? assumedProcessors : usableProcessors();
    processors = usable >= 2 ? usable : 2;
    splits = 0;
    lateJoins = 0;
    ChessEval *evaluator = engine ? &engine->eval : nullptr;
    ChessHashTable *table = engine ? &engine->hashTable : nullptr;
    // Thread 0 is the caller's own thread: it is never started.
    threads.push_back(new ChessSearchThread(0, this, engine, evaluator, table));
    for (int i = 1; i < count; i++) {
        ChessSearchThread *t = new ChessSearchThread((int)threads.size(), this, engine, evaluator, table);
        t->start();
        // A worker that does not run would keep its master waiting forever:
        // it never joins the pool (start() has logged the error).
        if (!t->isStarted()) {
            delete t;
            continue;
        }
        threads.push_back(t);
    }
    threadPerProcessor.store((int)threads.size() <= processors, std::memory_order_relaxed);
}

void ChessThreadPool::setThreadCount(int n) { count = n < 1 ? 1 : n > MAX_THREADS ? MAX_THREADS : n; }

uint64_t ChessThreadPool::totalNodes() const {
    uint64_t sum = 0;
    for (size_t i = 0; i < threads.size(); i++) sum += threads[i]->nodes.load(std::memory_order_relaxed);
    return sum;
}

bool ChessThreadPool::isAvailable(const ChessSearchThread *t, const ChessSearchThread *caller) const {
    // Acquire: a thread that has just finished its work is given new work
    // only after everything it did at its last split point.
    if (t == caller || t->working.load(std::memory_order_acquire)) return false;
    // A thread waiting at its own split point only helps below it: such work
    // is part of its own node, which cannot be done before that work is.
    const ChessSplitPoint *own = topmostOwn(t);
    return !own || ChessSplitPoint::chainContains(caller->currentSplitPoint.load(std::memory_order_relaxed), own);
}

bool ChessThreadPool::spinsWhileIdle(bool waitingMaster) const {
    return (threadPerProcessor.load(std::memory_order_relaxed) || waitingMaster) && engine->isSearching() &&
           !engine->searchStopped();
}

bool ChessThreadPool::anyAvailable(const ChessSearchThread *caller) const {
    const bool room = roomToWork() > 0;
    for (size_t i = 0; i < threads.size(); i++)
        if (isAvailable(threads[i], caller) && (room || !needsRoom(threads[i]))) return true;
    return false;
}

int ChessThreadPool::roomToWork() const {
    if ((int)threads.size() <= processors) return (int)threads.size();
    int holding = 0;
    for (size_t i = 0; i < threads.size() && holding < processors; i++)
        if (threads[i]->working.load(std::memory_order_relaxed) || !needsRoom(threads[i])) holding++;
    return processors - holding;
}

const ChessSplitPoint *ChessThreadPool::topmostOwn(const ChessSearchThread *me) {
    const int open = me->splitCount.load(std::memory_order_relaxed);
    return open ? &me->splitPoints[open - 1] : nullptr;
}

bool ChessThreadPool::anyOpen(const ChessSearchThread *me) const {
    // Without the pool lock a slot may be taken again while it is read: a
    // wrong answer costs one look under the lock, or one late join less.
    const ChessSplitPoint *own = topmostOwn(me);
    for (size_t i = 0; i < threads.size(); i++) {
        const ChessSearchThread *t = threads[i];
        if (t == me) continue;
        const int n = t->splitCount.load(std::memory_order_relaxed);
        for (int j = 0; j < n; j++) {
            const ChessSplitPoint &sp = t->splitPoints[j];
            if (sp.openDepth.load(std::memory_order_relaxed) > minSplitDepth.load(std::memory_order_relaxed) && mayHelp(sp, own)) return true;
        }
    }
    return false;
}

bool ChessThreadPool::split(ChessSearcher &searcher, ChessMovePicker *picker, int beta, int depth, int ply,
                            int moveCount, bool isPV, bool inCheck, bool isRoot, const ChessMoveRules &rules,
                            int &alpha, ChessMove &bestMove) {
    ChessSearchThread *me = searcher.thread;
    const int index = me->splitCount.load(std::memory_order_relaxed);
    if (index >= MAX_SPLIT_POINTS) return false;

    // Nobody reads this slot until the split count below includes it.
    ChessSplitPoint &sp = me->splitPoints[index];
    sp.parent.store(me->currentSplitPoint.load(std::memory_order_relaxed), std::memory_order_relaxed);
    sp.master = me;
    sp.masterSearcher = &searcher;
    sp.picker = picker;
    sp.depth = depth;
    sp.ply = ply;
    sp.isPV = isPV;
    sp.inCheck = inCheck;
    sp.isRoot = isRoot;
    sp.rules = rules;
    sp.beta = beta;
    sp.cutoff.store(false, std::memory_order_relaxed);
    sp.moveCount.store(moveCount, std::memory_order_relaxed);
    sp.nodes = 0;
    sp.selDepth = searcher.selDepth;
    sp.bestMove = bestMove;
    sp.bestScore.store(alpha, std::memory_order_relaxed);
    sp.slaves.store(me->mask, std::memory_order_relaxed);
    sp.activeCount = 1;
    sp.firstKillerPly = ply >= 2 ? ply - 2 : 0;
    memcpy(sp.killers[sp.firstKillerPly], me->killers[sp.firstKillerPly],
           (MAX_PLY - sp.firstKillerPly) * sizeof(me->killers[0]));
    memcpy(sp.history, me->history, sizeof(sp.history));

    lock.lock();
    sp.openDepth.store(depth, std::memory_order_relaxed);
    sp.lock.lock();
    me->currentSplitPoint.store(&sp, std::memory_order_relaxed);
    me->splitCount.store(index + 1, std::memory_order_relaxed);

    ChessSearchThread *recruits[MAX_THREADS];
    int recruited = 0;
    int room = roomToWork();
    for (size_t i = 0; i < threads.size(); i++) {
        ChessSearchThread *t = threads[i];
        if (!isAvailable(t, me)) continue;
        if (needsRoom(t)) {
            if (room == 0) continue;
            room--;
        }
        sp.slaves.store(sp.slaves.load(std::memory_order_relaxed) | t->mask, std::memory_order_relaxed);
        sp.activeCount++;
        t->currentSplitPoint.store(&sp, std::memory_order_relaxed);
        t->working.store(true, std::memory_order_release);
        recruits[recruited++] = t;
    }

    if (sp.activeCount == 1) {
        sp.openDepth.store(0, std::memory_order_relaxed);
        me->splitCount.store(index, std::memory_order_relaxed);
        me->currentSplitPoint.store(sp.parent.load(std::memory_order_relaxed), std::memory_order_relaxed);
        sp.lock.unlock();
        lock.unlock();
        return false;
    }
    splits.fetch_add(1, std::memory_order_relaxed);
    sp.lock.unlock();
    lock.unlock();
    // Woken outside the locks, which they are about to take. A helper tests
    // its working flag under its own mutex before it sleeps: it either sees
    // the flag or is already waiting for this signal.
    for (int i = 0; i < recruited; i++) recruits[i]->wakeUp();

    // The master searches the node like its helpers, then waits for them.
    me->idleLoop(&sp);

    lock.lock();
    sp.lock.lock();
    me->splitCount.store(index, std::memory_order_relaxed);
    me->currentSplitPoint.store(sp.parent.load(std::memory_order_relaxed), std::memory_order_relaxed);
    searcher.nodes += sp.nodes;
    if (sp.selDepth > searcher.selDepth) searcher.selDepth = sp.selDepth;
    alpha = sp.bestScore.load(std::memory_order_relaxed);
    bestMove = sp.bestMove;
    me->working.store(true, std::memory_order_relaxed);
    sp.lock.unlock();
    lock.unlock();
    return true;
}

bool ChessThreadPool::joinRunning(ChessSearchThread *me) {
    if (engine->searchStopped() || !anyOpen(me)) return false;
    lock.lock();
    if (me->working.load(std::memory_order_relaxed) || (needsRoom(me) && roomToWork() == 0)) {
        lock.unlock();
        return false;
    }
    // Under the pool lock the open split points stay open (their masters
    // need this lock to leave them), and what describes them may be read.
    const ChessSplitPoint *own = topmostOwn(me);
    ChessSplitPoint *chosen = nullptr;
    // The deepest node with moves left: the most work for one join. Nodes
    // below the split depth are not worth the copy of the board.
    int chosenDepth = minSplitDepth.load(std::memory_order_relaxed);
    for (size_t i = 0; i < threads.size(); i++) {
        ChessSearchThread *t = threads[i];
        if (t == me) continue;
        const int n = t->splitCount.load(std::memory_order_relaxed);
        for (int j = 0; j < n; j++) {
            ChessSplitPoint &sp = t->splitPoints[j];
            const int depth = sp.openDepth.load(std::memory_order_relaxed);
            if (depth <= chosenDepth || !mayHelp(sp, own)) continue;
            chosen = &sp;
            chosenDepth = depth;
        }
    }
    bool joined = false;
    if (chosen) {
        chosen->lock.lock();
        // Its last move may have been taken, or a participant cut it off, since.
        if (chosen->openDepth.load(std::memory_order_relaxed) > 0 &&
            chosen->slaves.load(std::memory_order_relaxed) != 0 && !ChessSplitPoint::chainCutOff(chosen)) {
            chosen->slaves.store(chosen->slaves.load(std::memory_order_relaxed) | me->mask,
                                 std::memory_order_relaxed);
            chosen->activeCount++;
            me->currentSplitPoint.store(chosen, std::memory_order_relaxed);
            me->working.store(true, std::memory_order_release);
            joined = true;
        }
        chosen->lock.unlock();
    }
    lock.unlock();
    if (joined) lateJoins.fetch_add(1, std::memory_order_relaxed);
    return joined;
}

void ChessSearchThread::idleLoop(ChessSplitPoint *waitFor) {
    for (;;) {
        // A master never leaves before its helpers: they use its split point.
        if (!waitFor && quitRequested()) return;

        bool worked = false;
        if (working.load(std::memory_order_acquire)) {
            worked = true;
            // Written before the working flag that was read with acquire.
            ChessSplitPoint *sp = currentSplitPoint.load(std::memory_order_relaxed);

            // The split point's copies of the master's killers and history do
            // not change while the split point is open. The master keeps its
            // own history, which has only grown since.
            memcpy(killers[sp->firstKillerPly], sp->killers[sp->firstKillerPly],
                   (MAX_PLY - sp->firstKillerPly) * sizeof(killers[0]));
            if (sp->master != this) memcpy(history, sp->history, sizeof(history));
            ChessSearcher searcher;
            const ChessSearcher &master = *sp->masterSearcher;
            searcher.attach(engine, this, master.board);
            searcher.loadKeys(master.keyStack, master.keyCount);
            searcher.rootMoves = engine->rootMoves;

            sp->lock.lock();
            if (sp->isRoot)
                searcher.searchRootSplit(*sp);
            else
                searcher.searchSplit(*sp);
            working.store(false, std::memory_order_release);
            sp->nodes += searcher.nodes;
            if (searcher.selDepth > sp->selDepth) sp->selDepth = searcher.selDepth;
            uint64_t left = sp->slaves.load(std::memory_order_relaxed) & ~mask;
            sp->slaves.store(left, std::memory_order_release);
            sp->activeCount--;
            if (sp->master != this && left == 0) sp->master->wakeUp();
            sp->lock.unlock();
        }

        // Out of work: before sleeping, help a split point that is already
        // running. (Only after work: a split point opened while this thread
        // sleeps recruits it anyway.)
        if (worked && !quitRequested() && !(waitFor && waitFor->slaves.load(std::memory_order_acquire) == 0) &&
            pool->joinRunning(this))
            continue;

        if (spinForWork(waitFor)) continue;

        mutex.lock();
        if (waitFor && waitFor->slaves.load(std::memory_order_acquire) == 0) {
            mutex.unlock();
            return;
        }
        bool timedOut = false;
        if (!quitRequested() && !working.load(std::memory_order_relaxed)) {
            // The main thread is the one that watches the clock and the input:
            // while it waits for its helpers it still does so now and then.
            asleep.store(true, std::memory_order_release);
            if (poolIndex == 0)
                timedOut = !wake.waitFor(mutex, MAIN_THREAD_POLL_MICROS);
            else
                wake.wait(mutex);
            asleep.store(false, std::memory_order_relaxed);
        }
        mutex.unlock();
        if (timedOut) engine->checkTimeNow();
    }
}

bool ChessSearchThread::spinForWork(ChessSplitPoint *waitFor) {
    ChessTimer sinceClockRead;
    // Unsigned: a long analysis may keep a thread idle for billions of spins.
    for (unsigned spins = 1; pool->spinsWhileIdle(waitFor != nullptr) && !quitRequested(); spins++) {
        if (working.load(std::memory_order_acquire)) return true;
        // Its helpers gone, a master leaves through the test below the spin.
        if (waitFor && waitFor->slaves.load(std::memory_order_acquire) == 0) return false;
        if (spins % SPINS_PER_JOIN_ATTEMPT == 0 && pool->joinRunning(this)) return true;
        if (spins % SPINS_PER_CLOCK_READ == 0) {
            // The main thread still watches the clock and the input for the search.
            if (poolIndex == 0 && sinceClockRead.elapsed() >= MAIN_THREAD_POLL_MICROS) {
                engine->checkTimeNow();
                sinceClockRead.reset();
            }
            sched_yield();
        }
        cpuRelax();
    }
    return false;
}

// The thread pool: creation of the search threads, split points and the idle
// loop in which threads wait for them.
#include "search/threadpool.h"

#include <cstring>

#include "search/engine.h"
#include "search/movepicker.h"
#include "search/searcher.h"

namespace {

// How often the main thread, waiting at a split point for its helpers, wakes
// to read the clock and poll input as its own search would (microseconds).
const int MAIN_THREAD_POLL_MICROS = 5000;

}  // namespace

int MIN_SPLIT_DEPTH = 4 * ONE_PLY;

ChessThreadPool::ChessThreadPool() : engine(nullptr), count(1), splits(0) {}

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
    splits = 0;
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
}

void ChessThreadPool::setThreadCount(int n) { count = n < 1 ? 1 : n > MAX_THREADS ? MAX_THREADS : n; }

uint64_t ChessThreadPool::totalNodes() const {
    uint64_t sum = 0;
    for (size_t i = 0; i < threads.size(); i++) sum += threads[i]->nodes.load(std::memory_order_relaxed);
    return sum;
}

bool ChessThreadPool::isAvailable(const ChessSearchThread *t, const ChessSearchThread *caller) const {
    // Acquire: a thread that has just finished its work is not touched (its
    // killers are overwritten on joining) before that work is over.
    if (t == caller || t->working.load(std::memory_order_acquire)) return false;
    int open = t->splitCount.load(std::memory_order_relaxed);
    // A thread waiting at its own split point only helps the threads that work
    // for it: anything else could keep it away when its own node is done.
    return open == 0 || (t->splitPoints[open - 1].slaves.load(std::memory_order_relaxed) & caller->mask) != 0;
}

bool ChessThreadPool::anyAvailable(const ChessSearchThread *caller) const {
    for (size_t i = 0; i < threads.size(); i++)
        if (isAvailable(threads[i], caller)) return true;
    return false;
}

bool ChessThreadPool::split(ChessSearcher &searcher, ChessMovePicker *picker, int beta, int depth, int ply,
                            int moveCount, bool isPV, bool inCheck, bool isRoot, bool futile, int futilityValue,
                            int &alpha, ChessMove &bestMove) {
    ChessSearchThread *me = searcher.thread;
    const int index = me->splitCount.load(std::memory_order_relaxed);
    if (index >= MAX_SPLIT_POINTS) return false;

    // Nobody reads this slot until the split count below includes it.
    ChessSplitPoint &sp = me->splitPoints[index];
    sp.parent = me->currentSplitPoint.load(std::memory_order_relaxed);
    sp.master = me;
    sp.masterSearcher = &searcher;
    sp.picker = picker;
    sp.depth = depth;
    sp.ply = ply;
    sp.isPV = isPV;
    sp.inCheck = inCheck;
    sp.isRoot = isRoot;
    sp.futile = futile;
    sp.futilityValue = futilityValue;
    sp.beta = beta;
    sp.cutoff.store(false, std::memory_order_relaxed);
    sp.moveCount = moveCount;
    sp.nodes = 0;
    sp.selDepth = searcher.selDepth;
    sp.bestMove = bestMove;
    sp.bestScore.store(alpha, std::memory_order_relaxed);
    sp.slaves.store(me->mask, std::memory_order_relaxed);
    sp.activeCount = 1;

    lock.lock();
    sp.lock.lock();
    me->currentSplitPoint.store(&sp, std::memory_order_relaxed);
    me->splitCount.store(index + 1, std::memory_order_relaxed);

    const int firstKillerPly = ply >= 2 ? ply - 2 : 0;
    for (size_t i = 0; i < threads.size(); i++) {
        ChessSearchThread *t = threads[i];
        if (!isAvailable(t, me)) continue;
        sp.slaves.store(sp.slaves.load(std::memory_order_relaxed) | t->mask, std::memory_order_relaxed);
        sp.activeCount++;
        // The helper starts from the master's killers. They are copied here,
        // while the master does not touch them and the helper is idle.
        memcpy(t->killers[firstKillerPly], me->killers[firstKillerPly],
               (MAX_PLY - firstKillerPly) * sizeof(me->killers[0]));
        t->currentSplitPoint.store(&sp, std::memory_order_relaxed);
        t->working.store(true, std::memory_order_release);
        t->mutex.lock();
        t->wake.signal();
        t->mutex.unlock();
    }

    if (sp.activeCount == 1) {
        me->splitCount.store(index, std::memory_order_relaxed);
        me->currentSplitPoint.store(sp.parent, std::memory_order_relaxed);
        sp.lock.unlock();
        lock.unlock();
        return false;
    }
    splits.fetch_add(1, std::memory_order_relaxed);
    sp.lock.unlock();
    lock.unlock();

    // The master searches the node like its helpers, then waits for them.
    me->idleLoop(&sp);

    lock.lock();
    sp.lock.lock();
    me->splitCount.store(index, std::memory_order_relaxed);
    me->currentSplitPoint.store(sp.parent, std::memory_order_relaxed);
    searcher.nodes += sp.nodes;
    if (sp.selDepth > searcher.selDepth) searcher.selDepth = sp.selDepth;
    alpha = sp.bestScore.load(std::memory_order_relaxed);
    bestMove = sp.bestMove;
    me->working.store(true, std::memory_order_relaxed);
    sp.lock.unlock();
    lock.unlock();
    return true;
}

void ChessSearchThread::idleLoop(ChessSplitPoint *waitFor) {
    for (;;) {
        // A master never leaves before its helpers: they use its split point.
        if (!waitFor && quitRequested()) return;

        if (working.load(std::memory_order_acquire)) {
            pool->lock.lock();
            ChessSplitPoint *sp = currentSplitPoint.load(std::memory_order_relaxed);
            pool->lock.unlock();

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
            if (sp->master != this && left == 0) {
                ChessSearchThread *owner = sp->master;
                owner->mutex.lock();
                owner->wake.signal();
                owner->mutex.unlock();
            }
            sp->lock.unlock();
        }

        mutex.lock();
        if (waitFor && waitFor->slaves.load(std::memory_order_acquire) == 0) {
            mutex.unlock();
            return;
        }
        bool timedOut = false;
        if (!quitRequested() && !working.load(std::memory_order_relaxed)) {
            // The main thread is the one that watches the clock and the input:
            // while it waits for its helpers it still does so now and then.
            if (poolIndex == 0)
                timedOut = !wake.waitFor(mutex, MAIN_THREAD_POLL_MICROS);
            else
                wake.wait(mutex);
        }
        mutex.unlock();
        if (timedOut) engine->checkTimeNow();
    }
}

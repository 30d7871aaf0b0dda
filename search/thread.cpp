/*
 * Wraps POSIX mutexes, conditions and threads, and counts the processors the process may run on. A
 * started thread enters through threadEntry, which calls run on its object. Stopping is
 * cooperative: quit is set, then the caller blocks until run returns. The started flag makes
 * start, join and stopAndJoin do nothing when repeated, and a joined thread can be started again.
 */
#include "search/thread.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <sched.h>
#include <unistd.h>

#include "log/logfile.h"

namespace {

const size_t THREAD_STACK_SIZE = 4194304;

// Every constructed thread takes the next number; it only names threads in messages.
std::atomic<int> threadCounter(0);

void *threadEntry(void *object) {
    static_cast<ChessThread *>(object)->run();
    return nullptr;
}

}  // namespace

int usableProcessors() {
    cpu_set_t allowed;
    // The affinity mask counts first: a process bound to 4 of 16 processors gets 4.
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) return CPU_COUNT(&allowed);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? (int)online : 1;
}

ChessMutex::ChessMutex(bool recursive) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    if (recursive) pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    // Remembered so that the destructor destroys only a mutex that was really created.
    initialised = pthread_mutex_init(&mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
}

ChessMutex::~ChessMutex() {
    if (initialised) pthread_mutex_destroy(&mutex);
}

ChessCondition::ChessCondition() { initialised = pthread_cond_init(&cond, nullptr) == 0; }

ChessCondition::~ChessCondition() {
    if (initialised) pthread_cond_destroy(&cond);
}

bool ChessCondition::waitFor(ChessMutex &m, int micros) {
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    // The sum can pass one second, which tv_nsec may not hold: 999500000 ns plus 1000 micros gives
    // 1000500000, carried as 1 s and 500000 ns.
    long nanos = deadline.tv_nsec + (long)micros * 1000L;
    deadline.tv_sec += nanos / 1000000000L;
    deadline.tv_nsec = nanos % 1000000000L;
    // True means only that the deadline did not end the wait; a spurious wakeup gives it too, so
    // callers must test their condition again.
    return pthread_cond_timedwait(&cond, m.native(), &deadline) != ETIMEDOUT;
}

ChessThread::ChessThread() : handle(), quit(false), index(threadCounter++), started(false) {}

ChessThread::~ChessThread() { join(); }

void ChessThread::start() {
    if (started) return;
    quit.store(false, std::memory_order_relaxed);
    pthread_attr_init(&attributes);
    size_t stackSize = 0;
    if (pthread_attr_getstacksize(&attributes, &stackSize) != 0)
        gLogFile.write(LOG_WARNING, "unable to get thread stack limit");
    else if (pthread_attr_setstacksize(&attributes, THREAD_STACK_SIZE) != 0)
        gLogFile.write(LOG_WARNING, "unable to set thread stack limit");
    int error = pthread_create(&handle, &attributes, threadEntry, this);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        gLogFile.write(LOG_ERROR, "Thread %d creation error : %d", index, error);
        handle = pthread_t();
        started = false;
        return;
    }
    started = true;
}

// Wakes nobody: a thread asleep on a condition needs stopAndJoin.
void ChessThread::join() {
    if (!started) return;
    quit.store(true, std::memory_order_relaxed);
    pthread_join(handle, nullptr);
    handle = pthread_t();
    started = false;
}

void ChessThread::stopAndJoin(ChessCondition &condition, ChessMutex &mutex) {
    if (!started) return;
    // Set under the mutex: the thread tests it and goes to sleep under the same
    // mutex, so it either sees the request or is already waiting for the signal.
    mutex.lock();
    quit.store(true, std::memory_order_relaxed);
    condition.signal();
    // Released before the join, since the woken thread must take the mutex again to leave its
    // wait.
    mutex.unlock();
    pthread_join(handle, nullptr);
    handle = pthread_t();
    started = false;
}

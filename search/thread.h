// POSIX thread, mutex and condition wrappers.
#pragma once

#include <atomic>
#include <pthread.h>

// Tells the processor that this thread is waiting in a loop: it yields the
// core's shared resources and saves power without leaving the loop.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The processors the calling thread may run on: those of its affinity mask
// (a user or a tournament manager may have narrowed it), else those online.
int usableProcessors();

class ChessMutex {
public:
    // A recursive mutex may be locked again by the thread that holds it.
    explicit ChessMutex(bool recursive = false);
    virtual ~ChessMutex();
    void lock() { pthread_mutex_lock(&mutex); }
    void unlock() { pthread_mutex_unlock(&mutex); }
    pthread_mutex_t *native() { return &mutex; }

private:
    pthread_mutex_t mutex;
    bool initialised;
};

class ChessCondition {
public:
    ChessCondition();
    virtual ~ChessCondition();
    void wait(ChessMutex &m) { pthread_cond_wait(&cond, m.native()); }
    // Waits at most the given number of microseconds; true when signalled
    // (or woken spuriously), false on the timeout.
    bool waitFor(ChessMutex &m, int micros);
    void signal() { pthread_cond_signal(&cond); }
    void broadcast() { pthread_cond_broadcast(&cond); }

private:
    pthread_cond_t cond;
    bool initialised;
};

// A thread with a 4 MB stack running the virtual run().
class ChessThread {
public:
    ChessThread();
    virtual ~ChessThread();
    virtual void run() {}

    void start();
    void join();
    void stopAndJoin(ChessCondition &condition, ChessMutex &mutex);
    bool isStarted() const { return started; }
    // Read without the thread's mutex (a worker polls it between jobs); written
    // under the mutex its waits use, so a sleeping thread never misses it.
    bool quitRequested() const { return quit.load(std::memory_order_relaxed); }

protected:
    pthread_t handle;
    pthread_attr_t attributes;
    std::atomic<bool> quit;
    int index;
    bool started;
};

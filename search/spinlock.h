// A lock for the split points and the thread pool, held for a few
// microseconds at a time by threads that each have a processor: a waiter
// spins instead of sleeping in the kernel, which would cost it a scheduler
// wake-up (tens of microseconds) for a lock that is free again in one.
#pragma once

#include <atomic>
#include <sched.h>

#include "search/thread.h"

class ChessSpinLock {
public:
    ChessSpinLock() : locked(false) {}
    ChessSpinLock(const ChessSpinLock &) = delete;
    ChessSpinLock &operator=(const ChessSpinLock &) = delete;

    void lock() {
        // Test before each exchange, so that waiters read the line they share
        // instead of taking it from one another.
        while (locked.exchange(true, std::memory_order_acquire)) {
            for (unsigned spins = 1; locked.load(std::memory_order_relaxed); spins++) {
                cpuRelax();
                // The holder may have lost its processor (more threads than
                // processors, or other programs): let it have one.
                if (spins % SPINS_BEFORE_YIELD == 0) sched_yield();
            }
        }
    }
    void unlock() { locked.store(false, std::memory_order_release); }

private:
    static const unsigned SPINS_BEFORE_YIELD = 1024;
    std::atomic<bool> locked;
};

// Main transposition table: buckets of four 16-byte entries (one cache line),
// shared by all search threads without locks. Word 0 of an entry is the key
// XORed with the data word, so a torn write reads as a miss. The data word
// also holds the epoch of the clear it was written after: an entry of an
// older epoch reads as the zero entry a cleared table holds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "board/types.h"

// What a stored score is: exact, an upper bound (every move failed low) or a
// lower bound (a move failed high); HASH_NONE is a probe without a cutoff.
enum ChessHashBound { HASH_EXACT = 0, HASH_UPPER = 1, HASH_LOWER = 2, HASH_NONE = 3 };

struct alignas(16) ChessHashEntry {
    uint64_t check;  // key ^ data
    uint64_t data;
};

// Every search thread reads and writes the entries without a lock. The relaxed
// atomic accesses compile to plain loads and stores; they make each word whole
// and say that the sharing is meant. A pair of words written by two threads at
// once still fails the XOR check and reads as a miss.
inline uint64_t loadEntryWord(const uint64_t &word) { return __atomic_load_n(&word, __ATOMIC_RELAXED); }
inline void storeEntryWord(uint64_t &word, uint64_t value) { __atomic_store_n(&word, value, __ATOMIC_RELAXED); }

// Largest table, in megabytes, that a machine with this much physical memory
// backs: the largest power of two not above half of it, at least 1.
int hashMegabytesCap(uint64_t physicalBytes);
// The same for this machine (0 when its memory cannot be read: no cap).
int machineHashMegabytesCap();

class ChessHashTable {
public:
    ChessHashTable();
    ~ChessHashTable();

    bool init(int megabytes);
    // Frees the memory; the table then holds nothing until the next init.
    void release();
    // Empties every entry: a new epoch, or, once every epoch has been used,
    // the memory itself (a large table by several threads at once). A table
    // that nothing was stored in since it was allocated or cleared is left alone.
    void clear();
    // Has the kernel back every page of the table, contents unchanged, so that
    // a timed search does not pay for the first touch of each page: started on
    // helper threads unless the memory is backed already or being backed. The
    // table is not to be used until waitUntilBacked has returned.
    void startBacking();
    // Starts the backing when needed and blocks until every page is backed.
    void waitUntilBacked();
    // Called on each backing thread before each chunk it backs, with the flag
    // that stops the backing (set when the table is released, by a new size
    // among others): lets a test hold a backing at a known point. Empty by
    // default; set while no backing runs.
    using BackingGate = std::function<void(const std::atomic<bool> &cancelled)>;
    void setBackingGate(BackingGate gate);
    // Returns HASH_EXACT, HASH_UPPER or HASH_LOWER on a cutoff, HASH_NONE otherwise;
    // move is set whenever the key is found.
    ChessHashBound probe(uint64_t key, int depth, int ply, int alpha, int beta, ChessMove &move, int &score);
    void store(uint64_t key, ChessMove move, int score, int depth, int ply, ChessHashBound bound);
    // The move stored for the key (MOVE_NONE without one), read without
    // renewing the entry's age: reports read the table without changing it.
    ChessMove storedMove(uint64_t key) const;
    void nextAge() { age = (age + 1) & 31; }
    // Permille of used entries in the first thousand, for reports.
    int hashFull() const;
    // Starts loading the key's bucket into the cache, for a probe soon after.
    void prefetch(uint64_t key) const {
        if (table) __builtin_prefetch(table + ((uint32_t)key & mask));
    }

    uint32_t entryCount() const { return size; }
    int currentAge() const { return age; }
    bool hasMemory() const { return table != nullptr; }
    // Megabytes the last init was cut to because the machine's memory could
    // not back the request; 0 when it was not cut.
    int cutMegabytes() const { return cutToMb; }
    // First of the four entries of the key's bucket, null without memory.
    ChessHashEntry *bucketOf(uint64_t key) const { return table ? table + ((uint32_t)key & mask) : nullptr; }

    // Clears an entry can live through before the memory itself is cleared.
    static const int EPOCH_COUNT = 64;

private:
    // The entry's words as a zeroed table would hold them: zero when written
    // before the last clear.
    void readEntry(const ChessHashEntry &entry, uint64_t &check, uint64_t &data) const;

    ChessHashEntry *table;
    void *block;
    size_t blockBytes;
    uint32_t size;
    uint32_t mask;
    int age;
    int epoch;
    int cutToMb;
    // Something may have been written since the memory was last known to be zero.
    std::atomic<bool> dirty;

    // Ends the backing threads (at once when cancel is set), under backingLock.
    void joinBackers(bool cancel);
    std::mutex backingLock;
    std::vector<std::thread> backers;
    std::atomic<bool> backingCancelled;
    BackingGate backingGate;  // under backingLock
    // Every page is backed, or the backers are at it; under backingLock.
    bool backed;
};

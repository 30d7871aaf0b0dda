// Main transposition table. Word 0 of an entry holds key ^ data, so an entry
// torn by two threads writing at once no longer matches its key.
#include "search/hashtable.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "log/logfile.h"

namespace {

// Mate and tablebase scores count from the node that stores them, so that an
// entry holds for the position wherever it is met; the band's edge lies above
// every evaluation.
const int DISTANCE_SCORE_BOUND = TABLEBASE_BOUND;
const uint64_t ENTRIES_PER_MB = 65536;
const int MAX_STORED_DEPTH = 0x1FF;
// A move word has 26 bits; the 6 above it in the data word hold the clearing
// epoch the entry was written in.
const uint32_t STORED_MOVE_MASK = 0x3FFFFFF;
const int EPOCH_SHIFT = 58;

inline int dataBound(uint64_t data) { return (int)(data & 3); }
inline int dataDepth(uint64_t data) { return (int)((data >> 2) & 0x1FF); }
inline int dataAge(uint64_t data) { return (int)((data >> 11) & 0x1F); }
inline int dataScore(uint64_t data) { return (int16_t)(uint16_t)(data >> 16); }
inline ChessMove dataMove(uint64_t data) { return (ChessMove)(data >> 32) & STORED_MOVE_MASK; }
inline int dataEpoch(uint64_t data) { return (int)(data >> EPOCH_SHIFT); }

inline uint64_t withAge(uint64_t data, int age) { return (data & ~(0x1FULL << 11)) | ((uint64_t)age << 11); }

// Table size in megabytes for a request: 1 outside 2..32768, else the next power of two.
int roundedMegabytes(int megabytes) {
    if (megabytes < 2 || megabytes > 32768) return 1;
    int mb = 2;
    while (mb < megabytes) mb <<= 1;
    return mb;
}

// Physical memory of the machine in bytes, 0 when unknown.
uint64_t physicalMemoryBytes() {
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return (uint64_t)pages * (uint64_t)pageSize;
}

// Huge pages cut the TLB misses of the table's random accesses; the block is
// aligned to their size so that every part of it can be backed by them.
const size_t HUGE_PAGE_BYTES = (size_t)2 << 20;

// Fresh anonymous memory, zero until written. Null when refused.
void *mapZeroedMemory(size_t bytes) {
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// Each clearing thread takes at least this much; smaller tables are cleared
// by the calling thread alone.
const size_t CLEAR_SLICE_BYTES = (size_t)16 << 20;
const unsigned MAX_CLEAR_THREADS = 8;

void clearInParallel(char *start, size_t bytes) {
    unsigned threads = std::thread::hardware_concurrency();
    if (threads > MAX_CLEAR_THREADS) threads = MAX_CLEAR_THREADS;
    if (threads > bytes / CLEAR_SLICE_BYTES) threads = (unsigned)(bytes / CLEAR_SLICE_BYTES);
    if (threads < 2) {
        memset(start, 0, bytes);
        return;
    }
    // Slices of whole huge pages, the last one taking the rest.
    size_t slice = (bytes / threads + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    std::vector<std::thread> helpers;
    size_t offset = slice;
    for (unsigned i = 1; i < threads && offset < bytes; i++, offset += slice) {
        size_t length = bytes - offset < slice ? bytes - offset : slice;
        char *part = start + offset;
        try {
            helpers.emplace_back([part, length] { memset(part, 0, length); });
        } catch (...) {
            memset(part, 0, length);  // no thread to be had: this one does the slice
        }
    }
    memset(start, 0, slice < bytes ? slice : bytes);
    for (std::thread &helper : helpers) helper.join();
}

// The backing of a table's pages: each thread takes at least a slice of this
// size, and asks the kernel for a chunk at a time, so that a table released
// meanwhile (another size set at once) stops it soon.
const size_t BACKING_SLICE_BYTES = (size_t)32 << 20;
const size_t BACKING_CHUNK_BYTES = (size_t)32 << 20;
const unsigned MAX_BACKING_THREADS = 8;

// Has the kernel back the pages of the range, contents unchanged: populated
// writable in one call per chunk where the kernel can, else by writing back
// one byte of each page as it reads (a page never written reads as zero and
// gets its own memory only when written).
void backPages(char *start, size_t bytes, const std::atomic<bool> &cancelled,
               const ChessHashTable::BackingGate &gate) {
    const size_t page = 4096;
    for (size_t offset = 0; offset < bytes; offset += BACKING_CHUNK_BYTES) {
        if (gate) gate(cancelled);
        if (cancelled.load(std::memory_order_relaxed)) return;
        const size_t length = bytes - offset < BACKING_CHUNK_BYTES ? bytes - offset : BACKING_CHUNK_BYTES;
        char *chunk = start + offset;
#ifdef MADV_POPULATE_WRITE
        if (madvise(chunk, length, MADV_POPULATE_WRITE) == 0) continue;
#endif
        volatile char *memory = chunk;
        for (size_t at = 0; at < length; at += page) memory[at] = memory[at];
    }
}

// Tables from this size on are cleared by returning their pages.
const size_t RETURNED_CLEAR_BYTES = (size_t)512 << 20;

bool returnPages(void *start, size_t bytes) {
#ifdef MADV_DONTNEED
    return madvise(start, bytes, MADV_DONTNEED) == 0;
#else
    (void)start, (void)bytes;
    return false;
#endif
}

}  // namespace

int hashMegabytesCap(uint64_t physicalBytes) {
    uint64_t half = physicalBytes / 2 >> 20;
    int mb = 1;
    while ((uint64_t)mb * 2 <= half && mb < (1 << 30)) mb <<= 1;
    return mb;
}

int machineHashMegabytesCap() {
    uint64_t bytes = physicalMemoryBytes();
    return bytes ? hashMegabytesCap(bytes) : 0;
}

ChessHashTable::ChessHashTable()
    : table(nullptr),
      block(nullptr),
      blockBytes(0),
      size(0),
      mask(0),
      age(0),
      epoch(0),
      cutToMb(0),
      dirty(false),
      backingCancelled(false),
      backed(false) {}

ChessHashTable::~ChessHashTable() { release(); }

void ChessHashTable::release() {
    {
        std::lock_guard<std::mutex> guard(backingLock);
        joinBackers(true);
        backed = false;
    }
    if (block) munmap(block, blockBytes);
    block = nullptr;
    blockBytes = 0;
    table = nullptr;
    dirty = false;
}

bool ChessHashTable::init(int megabytes) {
    release();
    age = 0;
    cutToMb = 0;
    int mb = roundedMegabytes(megabytes);
    gLogFile.write(LOG_INFO, "Init main hash table : %d Mb", megabytes);
    // A table the machine cannot back would be killed by the kernel once filled.
    int cap = machineHashMegabytesCap();
    if (cap && mb > cap) {
        gLogFile.write(LOG_WARNING, "Hash cut to %d MB (%d MB asked, the machine backs %d MB)", cap, mb, cap);
        mb = cutToMb = cap;
    }
    uint64_t entries = (uint64_t)mb * ENTRIES_PER_MB;
    size = (uint32_t)entries;
    mask = size - 4;
    uint64_t bytes = entries * sizeof(ChessHashEntry) + HUGE_PAGE_BYTES;
    // Fresh anonymous memory reads as zero without being touched; a size beyond
    // the address space (32-bit builds) fails like any refused allocation.
    if (bytes <= (uint64_t)SIZE_MAX) block = mapZeroedMemory((size_t)bytes);
    if (!block) {
        gLogFile.write(LOG_ERROR, "Hash table : out of memory");
        fprintf(stderr, "Hash table : out of memory\n");
        return false;
    }
    blockBytes = (size_t)bytes;
    uintptr_t aligned = ((uintptr_t)block + HUGE_PAGE_BYTES - 1) & ~(uintptr_t)(HUGE_PAGE_BYTES - 1);
    table = (ChessHashEntry *)aligned;
    epoch = 0;
#ifdef MADV_HUGEPAGE
    madvise(table, (size_t)entries * sizeof(ChessHashEntry), MADV_HUGEPAGE);
#endif
    dirty = false;
    return true;
}

void ChessHashTable::clear() {
    age = 0;
    if (!table || !dirty.load(std::memory_order_relaxed)) return;
    // The pages are written or handed back below: the backing ends first.
    std::lock_guard<std::mutex> guard(backingLock);
    joinBackers(false);
    dirty = false;
    // A new epoch empties the table without touching it; the memory itself is
    // cleared only when the epochs run out.
    if (epoch + 1 < EPOCH_COUNT) {
        epoch++;
        return;
    }
    epoch = 0;
    const size_t bytes = (size_t)size * sizeof(ChessHashEntry);
    // A large table is handed back to the kernel, which gives zero pages again
    // where it is next written: nothing waits for seconds of writing, and the
    // parts the last searches never reached are not brought in to be zeroed.
    if (bytes < RETURNED_CLEAR_BYTES || !returnPages(table, bytes))
        clearInParallel((char *)table, bytes);
    else
        backed = false;  // backed again when next needed
}

void ChessHashTable::readEntry(const ChessHashEntry &entry, uint64_t &check, uint64_t &data) const {
    check = loadEntryWord(entry.check);
    data = loadEntryWord(entry.data);
    const uint64_t current = dataEpoch(data) == epoch ? ~(uint64_t)0 : 0;
    check &= current;
    data &= current;
}

ChessHashBound ChessHashTable::probe(uint64_t key, int depth, int ply, int alpha, int beta, ChessMove &move,
                                     int &score) {
    if (!table) return HASH_NONE;
    ChessHashEntry *bucket = bucketOf(key);
    for (int i = 0; i < 4; i++) {
        ChessHashEntry *entry = bucket + i;
        uint64_t check, data;
        readEntry(*entry, check, data);
        if ((check ^ data) != key) continue;

        move = dataMove(data);
        if (dataDepth(data) < depth) return HASH_NONE;
        int stored = dataScore(data);
        if (stored >= DISTANCE_SCORE_BOUND)
            stored -= ply;
        else if (stored <= -DISTANCE_SCORE_BOUND)
            stored += ply;
        score = stored;
        if (dataAge(data) != age) {
            data = withAge(data, age);
            storeEntryWord(entry->check, key ^ data);
            storeEntryWord(entry->data, data);
        }
        switch (dataBound(data)) {
        case HASH_EXACT: return HASH_EXACT;
        case HASH_UPPER: return score <= alpha ? HASH_UPPER : HASH_NONE;
        case HASH_LOWER: return score >= beta ? HASH_LOWER : HASH_NONE;
        default: return HASH_NONE;
        }
    }
    return HASH_NONE;
}

ChessMove ChessHashTable::storedMove(uint64_t key) const {
    const ChessHashEntry *bucket = bucketOf(key);
    if (!bucket) return MOVE_NONE;
    for (int i = 0; i < 4; i++) {
        uint64_t check, data;
        readEntry(bucket[i], check, data);
        if ((check ^ data) == key && (check || data)) return dataMove(data);
    }
    return MOVE_NONE;
}

void ChessHashTable::store(uint64_t key, ChessMove move, int score, int depth, int ply, ChessHashBound bound) {
    ChessHashEntry *const bucket = bucketOf(key);
    if (!bucket) return;
    if (!dirty.load(std::memory_order_relaxed)) dirty.store(true, std::memory_order_relaxed);
    if (score >= DISTANCE_SCORE_BOUND)
        score += ply;
    else if (score <= -DISTANCE_SCORE_BOUND)
        score -= ply;
    // The depth field has 9 bits; quiescence depths below 0 are kept as 0.
    if (depth < 0) depth = 0;
    if (depth > MAX_STORED_DEPTH) depth = MAX_STORED_DEPTH;
    assert((move & ~STORED_MOVE_MASK) == 0);
    uint64_t data = (uint64_t)epoch << EPOCH_SHIFT | (uint64_t)move << 32 |
                    (uint64_t)(uint16_t)(int16_t)score << 16 | (uint64_t)age << 11 | (uint64_t)depth << 2 |
                    (uint64_t)(bound & 3);

    ChessHashEntry *target = nullptr;
    for (int i = 0; i < 4 && !target; i++) {
        uint64_t check, old;
        readEntry(bucket[i], check, old);
        if ((check ^ old) == key || (check == 0 && old == 0)) target = bucket + i;
    }
    if (!target) {
        int lowest = 0x7FFFFFFF;
        for (int i = 0; i < 4; i++) {
            uint64_t check, old;
            readEntry(bucket[i], check, old);
            int value = (dataAge(old) == age ? 2048 : 0) + dataDepth(old);
            if (value < lowest) lowest = value, target = bucket + i;
        }
    }
    storeEntryWord(target->check, key ^ data);
    storeEntryWord(target->data, data);
}

void ChessHashTable::startBacking() {
    std::lock_guard<std::mutex> guard(backingLock);
    if (backed || !table) return;
    backed = true;
    const size_t bytes = (size_t)size * sizeof(ChessHashEntry);
    unsigned threads = std::thread::hardware_concurrency();
    if (threads > MAX_BACKING_THREADS) threads = MAX_BACKING_THREADS;
    if (threads > bytes / BACKING_SLICE_BYTES) threads = (unsigned)(bytes / BACKING_SLICE_BYTES);
    if (threads < 1) threads = 1;
    const size_t slice = (bytes / threads + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    char *const start = (char *)table;
    const std::atomic<bool> *cancelled = &backingCancelled;
    for (size_t offset = 0; offset < bytes; offset += slice) {
        const size_t length = bytes - offset < slice ? bytes - offset : slice;
        char *part = start + offset;
        try {
            backers.emplace_back(
                [part, length, cancelled, gate = backingGate] { backPages(part, length, *cancelled, gate); });
        } catch (...) {
            // no thread to be had: this one does the slice
            backPages(part, length, backingCancelled, backingGate);
        }
    }
}

void ChessHashTable::waitUntilBacked() {
    startBacking();
    std::lock_guard<std::mutex> guard(backingLock);
    joinBackers(false);
}

void ChessHashTable::setBackingGate(BackingGate gate) {
    std::lock_guard<std::mutex> guard(backingLock);
    backingGate = std::move(gate);
}

void ChessHashTable::joinBackers(bool cancel) {
    if (cancel) backingCancelled = true;
    for (std::thread &backer : backers) backer.join();
    backers.clear();
    backingCancelled = false;
}

int ChessHashTable::hashFull() const {
    if (!table) return 0;
    uint32_t sample = size < 1000 ? size : 1000;
    int used = 0;
    for (uint32_t i = 0; i < sample; i++) {
        uint64_t check, data;
        readEntry(table[i], check, data);
        if ((check || data) && dataAge(data) == age) used++;
    }
    return (int)(used * 1000 / sample);
}

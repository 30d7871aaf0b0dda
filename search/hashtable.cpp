// Main transposition table. Word 0 of an entry holds key ^ data, so an entry
// torn by two threads writing at once no longer matches its key.
#include "search/hashtable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/logfile.h"

namespace {

const int MATE_STORE_BOUND = 31745;
const uint64_t ENTRIES_PER_MB = 65536;
const int MAX_STORED_DEPTH = 0x1FF;

inline int dataBound(uint64_t data) { return (int)(data & 3); }
inline int dataDepth(uint64_t data) { return (int)((data >> 2) & 0x1FF); }
inline int dataAge(uint64_t data) { return (int)((data >> 11) & 0x1F); }
inline int dataScore(uint64_t data) { return (int16_t)(uint16_t)(data >> 16); }
inline ChessMove dataMove(uint64_t data) { return (ChessMove)(data >> 32); }

inline uint64_t withAge(uint64_t data, int age) { return (data & ~(0x1FULL << 11)) | ((uint64_t)age << 11); }

// Table size in megabytes for a request: 1 outside 2..32768, else the next power of two.
int roundedMegabytes(int megabytes) {
    if (megabytes < 2 || megabytes > 32768) return 1;
    int mb = 2;
    while (mb < megabytes) mb <<= 1;
    return mb;
}

}  // namespace

ChessHashTable::ChessHashTable() : table(nullptr), block(nullptr), size(0), mask(0), age(0) {}

ChessHashTable::~ChessHashTable() { release(); }

void ChessHashTable::release() {
    free(block);
    block = nullptr;
    table = nullptr;
}

bool ChessHashTable::init(int megabytes) {
    release();
    age = 0;
    int mb = roundedMegabytes(megabytes);
    gLogFile.write(LOG_INFO, "Init main hash table : %d Mb", megabytes);
    uint64_t entries = (uint64_t)mb * ENTRIES_PER_MB;
    size = (uint32_t)entries;
    mask = size - 4;
    uint64_t bytes = entries * sizeof(ChessHashEntry) + 63;
    // calloc hands back zeroed pages without touching them; a size beyond the
    // address space (32-bit builds) fails like any refused allocation.
    if (bytes <= (uint64_t)SIZE_MAX) block = calloc(1, (size_t)bytes);
    if (!block) {
        gLogFile.write(LOG_ERROR, "Hash table : out of memory");
        fprintf(stderr, "Hash table : out of memory\n");
        return false;
    }
    table = (ChessHashEntry *)(((uintptr_t)block + 63) & ~(uintptr_t)63);
    return true;
}

void ChessHashTable::clear() {
    age = 0;
    if (block) memset(block, 0, (size_t)size * sizeof(ChessHashEntry) + 63);
}

int ChessHashTable::probe(uint64_t key, int depth, int ply, int alpha, int beta, ChessMove &move, int &score) {
    if (!table) return HASH_NONE;
    ChessHashEntry *bucket = bucketOf(key);
    for (int i = 0; i < 4; i++) {
        ChessHashEntry *entry = bucket + i;
        uint64_t check = entry->check, data = entry->data;
        if ((check ^ data) != key) continue;

        move = dataMove(data);
        if (dataDepth(data) < depth) return HASH_NONE;
        int stored = dataScore(data);
        if (stored >= MATE_STORE_BOUND)
            stored -= ply;
        else if (stored < -MATE_BOUND)
            stored += ply;
        score = stored;
        if (dataAge(data) != age) {
            data = withAge(data, age);
            entry->check = key ^ data;
            entry->data = data;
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

void ChessHashTable::store(uint64_t key, ChessMove move, int score, int depth, int ply, int bound) {
    if (!table) return;
    if (score >= MATE_STORE_BOUND)
        score += ply;
    else if (score < -MATE_BOUND)
        score -= ply;
    // The depth field has 9 bits; quiescence depths below 0 are kept as 0.
    if (depth < 0) depth = 0;
    if (depth > MAX_STORED_DEPTH) depth = MAX_STORED_DEPTH;
    uint64_t data = (uint64_t)move << 32 | (uint64_t)(uint16_t)(int16_t)score << 16 | (uint64_t)age << 11 |
                    (uint64_t)depth << 2 | (uint64_t)(bound & 3);

    ChessHashEntry *bucket = bucketOf(key);
    ChessHashEntry *target = nullptr;
    for (int i = 0; i < 4 && !target; i++) {
        uint64_t check = bucket[i].check, old = bucket[i].data;
        if ((check ^ old) == key || (check == 0 && old == 0)) target = bucket + i;
    }
    if (!target) {
        int lowest = 0x7FFFFFFF;
        for (int i = 0; i < 4; i++) {
            uint64_t old = bucket[i].data;
            int value = (dataAge(old) == age ? 2048 : 0) + dataDepth(old);
            if (value < lowest) lowest = value, target = bucket + i;
        }
    }
    target->check = key ^ data;
    target->data = data;
}

int ChessHashTable::hashFull() const {
    if (!table) return 0;
    uint32_t sample = size < 1000 ? size : 1000;
    int used = 0;
    for (uint32_t i = 0; i < sample; i++) {
        const ChessHashEntry &entry = table[i];
        if ((entry.check || entry.data) && dataAge(entry.data) == age) used++;
    }
    return (int)(used * 1000 / sample);
}

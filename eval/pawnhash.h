// Per-thread cache of the pawn-structure evaluation and the kings' pawn
// shelters, keyed by the pawn hash key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/types.h"
#include "eval/scorepair.h"

// One cache line, also where 64-bit words are aligned to 4 bytes (-m32).
struct alignas(64) ChessPawnHashEntry {
    uint64_t key;
    Bitboard passed[2];     // black, white: passed pawns that are not doubled
    ScorePair score;        // white minus black, both parts (eval/scorepair.h)
    int16_t shelter[2][8];  // [colour][king file]: pawn shelter of a king on its first two ranks
};

class ChessPawnHashTable {
public:
    ChessPawnHashTable();
    ~ChessPawnHashTable();
    bool allocate(uint32_t kilobytes);
    void destroy();
    ChessPawnHashEntry *entryFor(uint64_t key) const { return &entries[(uint32_t)key & mask]; }
    uint32_t entryCount() const { return count; }

private:
    ChessPawnHashEntry *entries;
    void *block;
    size_t blockBytes;
    uint32_t count;
    uint32_t mask;
};

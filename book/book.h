// Opening book held in memory: 16-byte entries sorted by position key.
#pragma once

#include <cstdint>

#include "board/types.h"

#pragma pack(push, 1)
struct BookEntry {
    uint64_t key;
    uint32_t move;
    uint16_t games;
    uint16_t weight;
};
#pragma pack(pop)

class ChessBook {
public:
    ChessBook();
    ~ChessBook();
    bool load(const char *path);
    void unload();
    ChessMove probe(uint64_t key, int selectivity) const;
    int entryCount() const { return count; }

private:
    BookEntry *entries;
    int count;
};

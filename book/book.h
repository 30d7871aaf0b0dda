// Opening book held in memory: 16-byte entries sorted by position key.
#pragma once

#include <cstdint>

#include "board/types.h"

// One pair of position key and move; the book file stores them back to back.
#pragma pack(push, 1)
struct BookEntry {
    uint64_t key;
    uint32_t move;
    uint16_t games;
    uint16_t weight;
};
#pragma pack(pop)

static_assert(sizeof(BookEntry) == 16, "book entries are 16 bytes in the file");

// Header of the book file: magic, version, entry count (little-endian).
const char BOOK_MAGIC[4] = {'B', 'O', 'O', 'K'};
const uint32_t BOOK_VERSION = 0x00020000;
const int BOOK_HEADER_SIZE = 12;

class ChessBook {
public:
    ChessBook();
    ~ChessBook();
    ChessBook(const ChessBook &) = delete;
    ChessBook &operator=(const ChessBook &) = delete;

    // Reads a book file. On failure the book held so far stays as it was.
    bool load(const char *path);
    void unload();
    // The move to play in the position with that key, MOVE_NONE when it is not in the book.
    ChessMove probe(uint64_t key, int selectivity) const;
    int entryCount() const { return count; }

private:
    // Index of the first entry with the key, or count when there is none.
    int findFirst(uint64_t key) const;

    BookEntry *entries;
    int count;
};

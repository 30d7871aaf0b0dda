// Opening book file: "BOOK", version 0x00020000, entry count, then 16-byte
// entries sorted by key (and by weight within a key), all little-endian.
#include "book/book.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/logfile.h"

namespace {

const uint32_t BOOK_VERSION = 0x00020000;

uint32_t readLittle32(const unsigned char *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

}  // namespace

ChessBook::ChessBook() : entries(nullptr), count(0) {}

ChessBook::~ChessBook() { unload(); }

void ChessBook::unload() {
    free(entries);
    entries = nullptr;
    count = 0;
}

bool ChessBook::load(const char *path) {
    FILE *file = fopen(path, "rb");
    if (!file) {
        gLogFile.write(LOG_ERROR, "book file not found : %s", path);
        return false;
    }
    unsigned char header[12];
    if (fread(header, 1, sizeof(header), file) != sizeof(header) || memcmp(header, "BOOK", 4) != 0 ||
        readLittle32(header + 4) != BOOK_VERSION) {
        fclose(file);
        return false;
    }
    uint32_t n = readLittle32(header + 8);
    unload();
    if (n > 0) {
        entries = (BookEntry *)malloc((size_t)n * sizeof(BookEntry));
        // A truncated file keeps only the entries that were really there.
        size_t got = entries ? fread(entries, sizeof(BookEntry), n, file) : 0;
        count = (int)got;
        if (got == 0) unload();
    }
    fclose(file);
    return true;
}

ChessMove ChessBook::probe(uint64_t key, int selectivity) const {
    if (count == 0) return MOVE_NONE;
    int lo = 0, hi = count;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (entries[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= count || entries[lo].key != key) return MOVE_NONE;
    if (selectivity > 99) return entries[lo].move;
    int i = lo;
    for (; i < count && entries[i].key == key; i++)
        if (rand() % 100 < selectivity) return entries[i].move;
    return entries[i - 1].move;
}

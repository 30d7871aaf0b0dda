// Opening book file: "BOOK", version 0x00020000, entry count, then 16-byte
// entries sorted by key (and by weight within a key), all little-endian.
#include "book/book.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/logfile.h"

namespace {

uint32_t readLittle32(const unsigned char *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Keys ascending and, within a key, weights descending: what the probe relies on.
bool isSortedBook(const BookEntry *entries, uint32_t count) {
    for (uint32_t i = 1; i < count; i++) {
        const BookEntry &a = entries[i - 1], &b = entries[i];
        if (a.key > b.key || (a.key == b.key && a.weight < b.weight)) return false;
    }
    return true;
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
    // Opened without waiting, so that a named pipe cannot hang the engine.
    int fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        gLogFile.write(LOG_ERROR, "book file not found : %s", path);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        gLogFile.write(LOG_ERROR, "book file %s is not a regular file", path);
        close(fd);
        return false;
    }
    FILE *file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        gLogFile.write(LOG_ERROR, "book file not found : %s", path);
        return false;
    }
    unsigned char header[BOOK_HEADER_SIZE];
    if (fread(header, 1, sizeof(header), file) != sizeof(header) || memcmp(header, BOOK_MAGIC, 4) != 0 ||
        readLittle32(header + 4) != BOOK_VERSION) {
        fclose(file);
        return false;
    }
    // The count must describe the file exactly: a shorter file would leave
    // entries unread, and a huge count must not turn into a huge allocation.
    const uint32_t n = readLittle32(header + 8);
    const uint64_t expected = BOOK_HEADER_SIZE + (uint64_t)n * sizeof(BookEntry);
    if ((uint64_t)info.st_size != expected) {
        gLogFile.write(LOG_ERROR, "book file %s holds %llu bytes where its %u entries need %llu", path,
                       (unsigned long long)info.st_size, n, (unsigned long long)expected);
        fclose(file);
        return false;
    }
    if (n > (uint32_t)INT_MAX || (uint64_t)n * sizeof(BookEntry) > (uint64_t)SIZE_MAX) {
        gLogFile.write(LOG_ERROR, "book file %s: %u entries are more than this build can hold", path, n);
        fclose(file);
        return false;
    }
    BookEntry *loaded = nullptr;
    if (n > 0) {
        loaded = (BookEntry *)malloc((size_t)n * sizeof(BookEntry));
        if (!loaded) {
            gLogFile.write(LOG_ERROR, "book file %s: not enough memory for %u entries", path, n);
            fclose(file);
            return false;
        }
        if (fread(loaded, sizeof(BookEntry), n, file) != n) {
            gLogFile.write(LOG_ERROR, "book file %s cannot be read", path);
            free(loaded);
            fclose(file);
            return false;
        }
    }
    fclose(file);
    if (!isSortedBook(loaded, n)) {
        gLogFile.write(LOG_ERROR, "book file %s is not sorted by key and weight", path);
        free(loaded);
        return false;
    }
    unload();
    entries = loaded;
    count = (int)n;
    return true;
}

int ChessBook::findFirst(uint64_t key) const {
    int lo = 0, hi = count;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (entries[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < count && entries[lo].key == key ? lo : count;
}

ChessMove ChessBook::probe(uint64_t key, int selectivity) const {
    if (count == 0) return MOVE_NONE;
    int i = findFirst(key);
    if (i == count) return MOVE_NONE;
    if (selectivity > 99) return entries[i].move;
    // Each entry in turn is taken with probability selectivity / 100; the last one takes the rest.
    for (; i < count && entries[i].key == key; i++)
        if (rand() % 100 < selectivity) return entries[i].move;
    return entries[i - 1].move;
}

// Opening book files. The own format: "BOOK", version 0x00020000, entry
// count, then 16-byte entries sorted by key (and by weight within a key), all
// little-endian. PolyGlot books: 16-byte big-endian entries sorted by key.
#include "book/book.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board/movetext.h"
#include "book/polyglotkey.h"
#include "log/logfile.h"
#include "movegen/movegen.h"

namespace {

uint32_t readLittle32(const unsigned char *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

uint64_t countUnplayable(const PolyglotEntry *entries, uint64_t n) {
    uint64_t count = 0;
    for (uint64_t i = 0; i < n; i++) count += (entries[i].move == 0) | (entries[i].weight == 0);
    return count;
}

// Keys ascending and, within a key, weights descending: what the probe relies on.
bool isSortedBook(const BookEntry *entries, uint32_t count) {
    for (uint32_t i = 1; i < count; i++) {
        const BookEntry &a = entries[i - 1], &b = entries[i];
        if (a.key > b.key || (a.key == b.key && a.weight < b.weight)) return false;
    }
    return true;
}

// Entries the book can hold: the count is an int, the array must fit in memory.
bool fitsInMemory(uint64_t n) { return n <= (uint64_t)INT_MAX && n * 16 <= (uint64_t)SIZE_MAX; }

}  // namespace

int chooseBookMove(int moveCount, int selectivity) {
    if (selectivity > 99) return 0;
    for (int i = 0; i < moveCount; i++)
        if (rand() % 100 < selectivity) return i;
    return moveCount - 1;
}

ChessBook::ChessBook() : entries(nullptr), count(0), kind(BOOK_FORMAT_NONE), loadResult(BOOK_MISSING) {}

ChessBook::~ChessBook() { unload(); }

void ChessBook::unload() {
    polyglot.clear();
    replace(nullptr, 0, BOOK_FORMAT_NONE);
}

// Frees the own-format entries held so far; a PolyGlot table is replaced or
// cleared by the caller.
void ChessBook::replace(BookEntry *own, int n, BookFormat format) {
    free(entries);
    entries = own;
    count = n;
    kind = format;
}

bool ChessBook::load(const char *path) {
    // Opened without waiting, so that a named pipe cannot hang the engine.
    int fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            gLogFile.write(LOG_ERROR, "book file not found : %s", path);
            loadResult = BOOK_MISSING;
        } else {
            gLogFile.write(LOG_ERROR, "book file %s cannot be opened: %s", path, strerror(errno));
            loadResult = BOOK_UNREADABLE;
        }
        return false;
    }
    // Every refusal below is of a file that exists but is no valid book.
    loadResult = BOOK_INVALID;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        gLogFile.write(LOG_ERROR, "book file %s is not a regular file", path);
        close(fd);
        return false;
    }
    FILE *file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        gLogFile.write(LOG_ERROR, "book file %s cannot be read", path);
        loadResult = BOOK_UNREADABLE;
        return false;
    }
    unsigned char magic[4];
    const bool own = fread(magic, 1, sizeof magic, file) == sizeof magic && memcmp(magic, BOOK_MAGIC, 4) == 0;
    rewind(file);
    const bool loaded = own ? loadOwn(file, path, (uint64_t)info.st_size) : loadPolyglot(file, path, (uint64_t)info.st_size);
    fclose(file);
    if (loaded) loadResult = BOOK_LOADED;
    return loaded;
}

bool ChessBook::loadOwn(FILE *file, const char *path, uint64_t size) {
    unsigned char header[BOOK_HEADER_SIZE];
    if (fread(header, 1, sizeof(header), file) != sizeof(header) || readLittle32(header + 4) != BOOK_VERSION) {
        gLogFile.write(LOG_ERROR, "book file %s has no valid header", path);
        return false;
    }
    // The count must describe the file exactly: a shorter file would leave
    // entries unread, and a huge count must not turn into a huge allocation.
    const uint32_t n = readLittle32(header + 8);
    const uint64_t expected = BOOK_HEADER_SIZE + (uint64_t)n * sizeof(BookEntry);
    if (size != expected) {
        gLogFile.write(LOG_ERROR, "book file %s holds %llu bytes where its %u entries need %llu", path,
                       (unsigned long long)size, n, (unsigned long long)expected);
        return false;
    }
    if (!fitsInMemory(n)) {
        gLogFile.write(LOG_ERROR, "book file %s: %u entries are more than this build can hold", path, n);
        return false;
    }
    BookEntry *loaded = nullptr;
    if (n > 0) {
        loaded = (BookEntry *)malloc((size_t)n * sizeof(BookEntry));
        if (!loaded) {
            gLogFile.write(LOG_ERROR, "book file %s: not enough memory for %u entries", path, n);
            return false;
        }
        if (fread(loaded, sizeof(BookEntry), n, file) != n) {
            gLogFile.write(LOG_ERROR, "book file %s cannot be read", path);
            free(loaded);
            return false;
        }
    }
    if (!isSortedBook(loaded, n)) {
        gLogFile.write(LOG_ERROR, "book file %s is not sorted by key and weight", path);
        free(loaded);
        return false;
    }
    polyglot.clear();
    replace(loaded, (int)n, BOOK_FORMAT_OWN);
    return true;
}

bool ChessBook::loadPolyglot(FILE *file, const char *path, uint64_t size) {
    if (size == 0 || size % POLYGLOT_ENTRY_SIZE != 0) {
        gLogFile.write(LOG_ERROR, "book file %s is no book: %llu bytes are no whole number of 16-byte entries", path,
                       (unsigned long long)size);
        return false;
    }
    const uint64_t n = size / POLYGLOT_ENTRY_SIZE;
    if (!fitsInMemory(n)) {
        gLogFile.write(LOG_ERROR, "book file %s: %llu entries are more than this build can hold", path,
                       (unsigned long long)n);
        return false;
    }
    PolyglotEntry *loaded = (PolyglotEntry *)malloc((size_t)n * sizeof(PolyglotEntry));
    if (!loaded) {
        gLogFile.write(LOG_ERROR, "book file %s: not enough memory for %llu entries", path, (unsigned long long)n);
        return false;
    }
    if (fread(loaded, POLYGLOT_ENTRY_SIZE, (size_t)n, file) != (size_t)n) {
        gLogFile.write(LOG_ERROR, "book file %s cannot be read", path);
        free(loaded);
        return false;
    }
    // Checked into a table of its own, so that a refused file leaves the book as it was.
    PolyglotTable fresh;
    bool someUnplayable = false;
    switch (fresh.take(loaded, (uint32_t)n, someUnplayable)) {
    case PolyglotTable::CHECK_PASSED:
        break;
    case PolyglotTable::CHECK_UNSORTED:
        gLogFile.write(LOG_ERROR, "book file %s is not sorted by key", path);
        free(loaded);
        return false;
    case PolyglotTable::CHECK_NO_MEMORY:
        gLogFile.write(LOG_ERROR, "book file %s: not enough memory for its index", path);
        free(loaded);
        return false;
    }
    // Counted only in the rare book that has such entries at all.
    const uint64_t unplayable = someUnplayable ? countUnplayable(loaded, n) : 0;
    if (unplayable == n) {
        gLogFile.write(LOG_ERROR, "book file %s holds no playable entries", path);
        return false;
    }
    if (unplayable > 0)
        gLogFile.write(LOG_WARNING, "book file %s: %llu entries without a move or weight are never played", path,
                       (unsigned long long)unplayable);
    polyglot.swap(fresh);
    replace(nullptr, (int)n, BOOK_FORMAT_POLYGLOT);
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
    if (kind != BOOK_FORMAT_OWN || count == 0) return MOVE_NONE;
    const int first = findFirst(key);
    if (first == count) return MOVE_NONE;
    int end = first + 1;
    if (selectivity <= 99)
        while (end < count && entries[end].key == key) end++;
    return entries[first + chooseBookMove(end - first, selectivity)].move;
}

ChessMove ChessBook::probe(const ChessBoard &board, int selectivity, const ChessMoveEntry *legal,
                           int legalCount) const {
    if (kind == BOOK_FORMAT_POLYGLOT) return probePolyglot(board, selectivity, legal, legalCount);
    const ChessMove move = probe(board.hashKey, selectivity);
    for (int i = 0; i < legalCount; i++)
        if (legal[i].move == move) return move;
    return MOVE_NONE;
}

ChessMove ChessBook::probe(const ChessBoard &board, int selectivity) const {
    if (kind == BOOK_FORMAT_NONE) return MOVE_NONE;
    ChessBoard scratch = board;
    ChessMoveList legal;
    const int legalCount = generateLegalMoves(scratch, legal, scratch.inCheck());
    return probe(board, selectivity, legal, legalCount);
}

ChessMove ChessBook::probePolyglot(const ChessBoard &board, int selectivity, const ChessMoveEntry *legal,
                                   int legalCount) const {
    const uint64_t key = keyTracker.keyOf(board);
    const uint32_t first = polyglot.findFirst(key);
    if (first == polyglot.size()) return MOVE_NONE;
    const PolyglotEntry *table = polyglot.entries();
    const uint32_t end = polyglot.size();
    if (selectivity > 99) {
        // The common case: only the move of the highest weight (the first of equals) is needed.
        uint32_t best = first;
        uint16_t bestWeight = fromBigEndian16(table[first].weight);
        for (uint32_t j = first + 1; j < end && fromBigEndian64(table[j].key) == key; j++) {
            const uint16_t weight = fromBigEndian16(table[j].weight);
            if (weight > bestWeight) best = j, bestWeight = weight;
        }
        if (table[best].move != 0 && table[best].weight != 0) {
            const ChessMove move = polyglotMoveIn(legal, legalCount, fromBigEndian16(table[best].move));
            if (move != MOVE_NONE) return move;
        }
    }
    return drawPolyglotMove(key, first, selectivity, legal, legalCount);
}

// The legal moves of the entries, highest weight first (the file need not
// order them), one drawn as for the own format; a move the position does not
// allow is skipped.
ChessMove ChessBook::drawPolyglotMove(uint64_t key, uint32_t first, int selectivity, const ChessMoveEntry *legal,
                                      int legalCount) const {
    const PolyglotEntry *table = polyglot.entries();
    ChessMove moves[MAX_MOVES];
    uint16_t weights[MAX_MOVES];
    int n = 0;
    for (uint32_t i = first; i < polyglot.size() && fromBigEndian64(table[i].key) == key && n < MAX_MOVES; i++) {
        const uint16_t word = fromBigEndian16(table[i].move);
        const uint16_t weight = fromBigEndian16(table[i].weight);
        if (word == 0 || weight == 0) continue;  // never played
        const ChessMove move = polyglotMoveIn(legal, legalCount, word);
        if (move == MOVE_NONE) {
            gLogFile.write(LOG_WARNING, "book move %c%c%c%c is not legal in its position, skipped",
                           'a' + ((word >> 6) & 7), '1' + ((word >> 9) & 7), 'a' + (word & 7), '1' + ((word >> 3) & 7));
            continue;
        }
        int at = n++;
        while (at > 0 && weights[at - 1] < weight) {
            moves[at] = moves[at - 1];
            weights[at] = weights[at - 1];
            at--;
        }
        moves[at] = move;
        weights[at] = weight;
    }
    if (n == 0) return MOVE_NONE;
    return moves[chooseBookMove(n, selectivity)];
}

// The book builder: an open-addressing table of (key, move) pairs filled from
// the replayed games, compacted, sorted and written as a book file.
#include "book/bookbuilder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "log/logfile.h"

namespace {

const int PROGRESS_INTERVAL = 1024;  // games between two progress lines
const uint16_t COUNTER_LIMIT = 0xFFFF;

// Adds to a 16-bit counter without wrapping: a move played 70,000 times must
// not sort below one played twice.
inline uint16_t saturatingAdd(uint16_t counter, int amount) {
    // The sum is formed in 32 bits so that passing the limit can be seen: 0xFFFF + 1 gives 65536
    // there, which is cut back to 65535, where 16 bits would have wrapped to 0.
    uint32_t sum = (uint32_t)counter + (uint32_t)amount;
    return sum > COUNTER_LIMIT ? COUNTER_LIMIT : (uint16_t)sum;
}

// The order isSortedBook demands when the book is loaded. Equal keys end up side by side with the
// heaviest move first, which the binary search and the walk of the probe build on.
bool bookOrder(const BookEntry &a, const BookEntry &b) {
    if (a.key != b.key) return a.key < b.key;
    return a.weight > b.weight;
}

// Lowest byte first on any host, the reverse of readLittle32: 0x00020000 becomes the bytes 00 00
// 02 00.
void putLittle32(unsigned char *p, uint32_t value) {
    for (int i = 0; i < 4; i++) p[i] = (unsigned char)(value >> (8 * i));
}

}  // namespace

ChessBookBuilder::ChessBookBuilder()
    : echoErrors(false), showProgress(false), maxMoveCounter(0), minGames(0), result(BOOK_RESULT_DRAW),
      currentKey(0), initialBits(INITIAL_TABLE_BITS), maxBits(MAX_TABLE_BITS), table(nullptr), tableSize(0),
      mask(0), used(0), growthFailed(false), games(0), badGames(0), written(0), gameHasError(false), saved(false) {}

ChessBookBuilder::~ChessBookBuilder() { freeTable(); }

// Sizes are powers of two given as exponents. A maximum below the initial size is raised to it,
// and the table then never grows, since grow needs one bit more.
void ChessBookBuilder::setTableBits(int initial, int max) {
    initialBits = initial;
    maxBits = max < initial ? initial : max;
}

// May be called repeatedly, as free accepts null. The null table left behind is what makes onMove
// and onEnd do nothing.
void ChessBookBuilder::freeTable() {
    free(table);
    table = nullptr;
    tableSize = mask = used = 0;
}

// Text beyond the buffer is cut off. Some messages bring their own newline, so the echo adds one
// only where it is missing.
void ChessBookBuilder::report(const char *format, ...) {
    char text[1024 + 256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gLogFile.write(LOG_ERROR, "%s", text);
    if (echoErrors) {
        size_t n = strlen(text);
        fprintf(stderr, "%s%s", text, n > 0 && text[n - 1] == '\n' ? "" : "\n");
    }
}

// The work happens in the callbacks the reader makes on this object. The return value is only the
// reader's; whether a book reached the disk is kept in saved, which onEnd sets.
bool ChessBookBuilder::build(const char *pgnPath, const char *path, int maxCounter, int minimum) {
    bookPath = path;
    maxMoveCounter = maxCounter;
    minGames = minimum;
    games = badGames = written = 0;
    saved = false;
    ChessPGNReader *reader = new ChessPGNReader();
    int ok = reader->read(pgnPath, this, 0);
    delete reader;
    return ok != 0;
}

void ChessBookBuilder::onStart(ChessPGNReader &reader) {
    freeTable();
    growthFailed = false;
    // Zeroed memory is needed, not just any: key 0 marks a free slot. The power-of-two size lets
    // mask replace a division when a slot is chosen.
    table = (BookEntry *)calloc((size_t)1 << initialBits, sizeof(BookEntry));
    if (table) {
        tableSize = (uint32_t)1 << initialBits;
        mask = tableSize - 1;
    } else {
        report("build opening book : not enough memory !");
    }
    // A first game without tags is replayed from the start position.
    result = BOOK_RESULT_DRAW;
    currentKey = reader.getBoard().hashKey;
}

// Any Result other than the two decisive ones, such as "1/2-1/2" or "*", counts as a draw.
void ChessBookBuilder::onGameStart(ChessPGNReader &reader) {
    const char *text = reader.getTag("Result");
    result = BOOK_RESULT_DRAW;
    if (strcmp(text, "0-1") == 0)
        result = BOOK_RESULT_BLACK_WINS;
    else if (strcmp(text, "1-0") == 0)
        result = BOOK_RESULT_WHITE_WINS;
    currentKey = reader.getBoard().hashKey;
}

void ChessBookBuilder::onGameEnd(ChessPGNReader &) {
    games++;
    if (gameHasError) badGames++;
    // Cleared here and not in onError, so a game with several errors adds just one to badGames.
    gameHasError = false;
    if (showProgress && games % PROGRESS_INTERVAL == 0) fprintf(stderr, "\r%d games read", games);
}

void ChessBookBuilder::onMove(ChessPGNReader &reader, const PGNMoveEntry &, const ChessMove *move, const char *) {
    if (reader.moveCounter() < maxMoveCounter && table) {
        int points = BOOK_POINTS_DRAW;
        if (result != BOOK_RESULT_DRAW) {
            const int winner = result == BOOK_RESULT_WHITE_WINS ? WHITE : BLACK;
            points = reader.nextSide() == winner ? BOOK_POINTS_WIN : BOOK_POINTS_LOSS;
        }
        count(currentKey, *move, points);
    }
    // Kept for the next call, which files its move under the position it was played from. This
    // must also run for moves beyond maxMoveCounter or without a table, so that the key stays in
    // step with the board.
    currentKey = reader.getBoard().hashKey;
}

// Doubles the table, holding both copies until the entries are moved. A failure is remembered, so
// that later calls don't retry a large allocation for each new move.
bool ChessBookBuilder::grow() {
    if (growthFailed) return false;
    // The size is a single set bit, so its trailing zeros give the exponent: 1024 slots yield 10,
    // and the new table gets 11 bits.
    const int bits = __builtin_ctz(tableSize) + 1;
    BookEntry *bigger = bits <= maxBits ? (BookEntry *)calloc((size_t)1 << bits, sizeof(BookEntry)) : nullptr;
    if (!bigger) {
        growthFailed = true;
        return false;
    }
    const uint32_t newSize = (uint32_t)1 << bits, newMask = newSize - 1;
    for (uint32_t i = 0; i < tableSize; i++) {
        if (table[i].key == 0) continue;
        // Slots depend on the mask, so each entry must be placed anew. The pairs are already
        // distinct, so the search looks only for a free slot and compares no moves.
        uint32_t slot = (uint32_t)table[i].key & newMask;
        while (bigger[slot].key != 0) slot = (slot + 1) & newMask;
        bigger[slot] = table[i];
    }
    free(table);
    table = bigger;
    tableSize = newSize;
    mask = newMask;
    return true;
}

// Needs a table, which onMove checks. Moves of one position share a starting slot and spread over
// the following ones, so both key and move must match before a counter is raised.
void ChessBookBuilder::count(uint64_t key, ChessMove move, int points) {
    if (key == 0) return;  // the mark of an empty slot; no position can be stored under it
    // Linear probing slows down long before the table is full: double it at three quarters.
    if (used >= tableSize - tableSize / 4) grow();
    // Taken only after grow, which may have changed the mask. With 16 slots growth is tried from
    // 12 used; if it fails, the remaining slots still fill up.
    const uint32_t start = (uint32_t)key & mask;
    uint32_t slot = start;
    do {
        BookEntry &entry = table[slot];
        if (entry.key == key && entry.move == move) {
            entry.games = saturatingAdd(entry.games, 1);
            entry.weight = saturatingAdd(entry.weight, points);
            return;
        }
        if (entry.key == 0) {
            entry.key = key;
            entry.move = move;
            entry.games = 1;
            entry.weight = (uint16_t)points;
            used++;
            return;
        }
        slot = (slot + 1) & mask;
    } while (slot != start);

    // Full, and no memory to grow: the starting slot absorbs the pair.
    report("build opening book : not enough memory !");
    BookEntry &entry = table[start];
    if (entry.key == key) {
        entry.games = saturatingAdd(entry.games, 1);
        entry.weight = saturatingAdd(entry.weight, points);
    } else {
        // The pair that held the slot is lost. One replaces the other, so used stays the same.
        entry.key = key;
        entry.move = move;
        entry.games = 1;
        entry.weight = (uint16_t)points;
    }
}

void ChessBookBuilder::onEnd(ChessPGNReader &) {
    if (showProgress) fprintf(stderr, "\r%d games read\n", games);
    if (!table) return;
    uint32_t kept = 0;
    // Compacts in place: kept never passes i, so no unread entry is overwritten. Afterwards
    // entries no longer sit at their hashed slots, so count must not be called on this table
    // again.
    for (uint32_t i = 0; i < tableSize; i++)
        if (table[i].key != 0 && table[i].games >= minGames) table[kept++] = table[i];
    std::sort(table, table + kept, bookOrder);
    saved = writeBook(table, kept);
    if (saved) written = (int)kept;
    freeTable();
}

// With no entries kept it still writes the 12-byte header, which loadOwn accepts as an empty book.
bool ChessBookBuilder::writeBook(const BookEntry *kept, uint32_t keptCount) {
    // Written beside the target and renamed over it at the end, so that a
    // failed write never leaves a truncated book or destroys the old one.
    std::string temporary = bookPath + ".XXXXXX";
    // mkstemp overwrites the X characters with the name it chose, so it needs a writable,
    // terminated buffer.
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    FILE *file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (fd >= 0) close(fd);
        report("error saving book file : %s", bookPath.c_str());
        return false;
    }
    // umask can only be read by setting it, hence the second call to restore it. mkstemp creates
    // files private to the owner; with a umask of 022 the book gets the usual 0644 instead.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    unsigned char header[BOOK_HEADER_SIZE];
    memcpy(header, BOOK_MAGIC, 4);
    putLittle32(header + 4, BOOK_VERSION);
    putLittle32(header + 8, keptCount);
    bool ok = fwrite(header, 1, sizeof header, file) == sizeof header;
    if (ok && keptCount > 0) ok = fwrite(kept, sizeof(BookEntry), keptCount, file) == keptCount;
    // fclose stands first so that it runs even after a failed write. Buffered data may fail to
    // reach the disk only here, so its result must be known before the rename.
    ok = fclose(file) == 0 && ok;
    if (ok) ok = rename(name.data(), bookPath.c_str()) == 0;
    if (!ok) {
        remove(name.data());
        report("error saving book file : %s", bookPath.c_str());
    }
    return ok;
}

void ChessBookBuilder::onError(ChessPGNReader &reader, unsigned code, const char *text) {
    gameHasError = true;
    // Games are numbered from 1 in messages, as lines are.
    const int game = reader.gameCounter() + 1;
    switch (code) {
    case PGN_ERROR_FILE: report("Chess PGN : File not found \"%s\"", text); break;
    case PGN_ERROR_MEMORY: report("Chess PGN : Out of memory\n"); break;
    case PGN_ERROR_PARSE:
        report("Chess PGN : Error parsing move '%s' in game %d at ply %d, line %d", text, game, reader.moveCounter(),
               reader.elementLine());
        break;
    case PGN_ERROR_ILLEGAL:
        report("Chess PGN : Invalid move '%s' in game %d at ply %d, line %d", text, game, reader.moveCounter(),
               reader.elementLine());
        break;
    case PGN_ERROR_FEN:
        report("Chess PGN : Invalid FEN '%s' in game %d at line %d", text, game, reader.elementLine());
        break;
    case PGN_ERROR_TAG:
        report("Chess PGN : Unterminated tag '[%s' in game %d at line %d", text, game, reader.elementLine());
        break;
    case PGN_ERROR_UNCLOSED:
        // The text begins with the opening character of the unclosed element, which tells a
        // comment from a variation.
        report("Chess PGN : Unterminated %s '%s' in game %d at line %d", *text == '{' ? "comment" : "variation", text,
               game, reader.elementLine());
        break;
    default: report("Chess PGN : unknown error"); break;
    }
}

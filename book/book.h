// Opening book held in memory: 16-byte entries sorted by position key.
#pragma once

#include <cstdint>
#include <cstdio>

#include "board/position.h"
#include "board/types.h"
#include "book/polyglotkey.h"
#include "book/polyglottable.h"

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

// The two kinds of book file: the engine's own ("BOOK" header, keys of the
// engine's hash) and PolyGlot books (no header, PolyGlot keys).
enum BookFormat { BOOK_FORMAT_NONE = 0, BOOK_FORMAT_OWN = 1, BOOK_FORMAT_POLYGLOT = 2 };

// What the last load found: a book, no file of that name, a file that cannot
// be opened, or a file that is no valid book.
enum BookLoadResult { BOOK_LOADED = 0, BOOK_MISSING = 1, BOOK_UNREADABLE = 2, BOOK_INVALID = 3 };

class ChessBook {
public:
    ChessBook();
    ~ChessBook();
    ChessBook(const ChessBook &) = delete;
    ChessBook &operator=(const ChessBook &) = delete;

    // Reads a book file: the own format when it begins with "BOOK", else a
    // PolyGlot book. On failure the book held so far stays as it was.
    bool load(const char *path);
    void unload();
    // Own format: the move to play in the position with that key, MOVE_NONE
    // when it is not in the book (or the book is a PolyGlot one).
    ChessMove probe(uint64_t key, int selectivity) const;
    // Either format: the move to play in the position, MOVE_NONE when none.
    // Only one of the legal moves given is ever returned: a book from another
    // build or a key collision must never produce an illegal move.
    ChessMove probe(const ChessBoard &board, int selectivity, const ChessMoveEntry *legal, int legalCount) const;
    // The same with the legal moves generated here.
    ChessMove probe(const ChessBoard &board, int selectivity) const;
    int entryCount() const { return count; }
    BookLoadResult lastLoad() const { return loadResult; }
    BookFormat format() const { return kind; }

private:
    bool loadOwn(FILE *file, const char *path, uint64_t size);
    bool loadPolyglot(FILE *file, const char *path, uint64_t size);
    void replace(BookEntry *own, int n, BookFormat format);
    // Index of the first entry with the key, or count when there is none.
    int findFirst(uint64_t key) const;
    ChessMove probePolyglot(const ChessBoard &board, int selectivity, const ChessMoveEntry *legal,
                            int legalCount) const;
    ChessMove drawPolyglotMove(uint64_t key, uint32_t first, int selectivity, const ChessMoveEntry *legal,
                               int legalCount) const;

    BookEntry *entries;
    PolyglotTable polyglot;
    int count;
    BookFormat kind;
    BookLoadResult loadResult;
    // Probes come from one thread at a time (the engine probes as its search
    // starts), and mostly a move or two apart: each key is worked out from the last.
    mutable PolyglotKeyTracker keyTracker;
};

// The walk of the moves of one position, best first: each move in turn is
// taken with probability selectivity / 100, the last one takes the rest;
// above 99 the first is always taken. Returns the index chosen.
int chooseBookMove(int moveCount, int selectivity);

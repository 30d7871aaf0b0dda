// Turns the games of a PGN file into an opening-book file: counts every pair
// of position and move within the first moves of each game, drops the rare
// pairs, sorts the rest and writes them.
#pragma once

#include <cstdint>
#include <string>

#include "book/book.h"
#include "pgn/pgnreader.h"

// Points a game gives the side that played a move.
enum { BOOK_POINTS_LOSS = 0, BOOK_POINTS_DRAW = 1, BOOK_POINTS_WIN = 2 };
// Result of the game being read.
enum { BOOK_RESULT_DRAW = 0, BOOK_RESULT_WHITE_WINS = 1, BOOK_RESULT_BLACK_WINS = 2 };

class ChessBookBuilder : public ChessPGNListener {
public:
    // The table starts with 2^20 slots and doubles while it can.
    static const int INITIAL_TABLE_BITS = 20;
    static const int MAX_TABLE_BITS = 28;  // 4 GiB

    ChessBookBuilder();
    ~ChessBookBuilder() override;

    // Reads the PGN file and writes the book file from the pairs of moves
    // played while the reader's move counter is below maxMoveCounter, keeping
    // the pairs played at least minGames times. True when the PGN file could be read.
    bool build(const char *pgnPath, const char *bookPath, int maxMoveCounter, int minGames);

    // Table limits in powers of two (tests make a small table fill up).
    void setTableBits(int initialBits, int maxBits);
    // Errors go to standard error as well as to the log (the command-line job).
    bool echoErrors;
    // A running count of the games read on standard error.
    bool showProgress;

    // Figures of the last build.
    int gamesRead() const { return games; }
    int gamesWithErrors() const { return badGames; }
    int entriesWritten() const { return written; }
    bool bookWritten() const { return saved; }

    void onStart(ChessPGNReader &reader) override;
    void onEnd(ChessPGNReader &reader) override;
    void onGameStart(ChessPGNReader &reader) override;
    void onGameEnd(ChessPGNReader &reader) override;
    void onMove(ChessPGNReader &reader, const PGNMoveEntry &entry, const ChessMove *move, const char *comment) override;
    void onError(ChessPGNReader &reader, unsigned code, const char *text) override;

private:
    void report(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void count(uint64_t key, ChessMove move, int points);
    bool grow();
    void freeTable();
    bool writeBook(const BookEntry *kept, uint32_t keptCount);

    std::string bookPath;
    int maxMoveCounter;
    int minGames;
    int result;
    uint64_t currentKey;

    int initialBits, maxBits;
    BookEntry *table;
    uint32_t tableSize;
    uint32_t mask;
    uint32_t used;
    bool growthFailed;

    int games, badGames, written;
    bool gameHasError;
    bool saved;
};

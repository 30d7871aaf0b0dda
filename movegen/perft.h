// Perft counters and the file-driven test suites that run on the engine's game.
#pragma once

#include <cstdint>
#include <functional>

#include "board/position.h"

class ChessEngine;

// The three counts: leaves, leaves with their kinds (perftd), leaves per root move (divide).
enum ChessPerftKind { PERFT_COUNT = 0, PERFT_DETAILED = 1, PERFT_DIVIDE = 2 };

// The deepest count: one recursion level per ply, no deeper than the search's
// move stacks (MAX_PLY) go, so that no depth a user types can exhaust the stack.
const int PERFT_MAX_DEPTH = 128;

struct ChessDivideEntry {
    uint64_t count;
    char text[16];
};

class ChessPerft {
public:
    ChessPerft();
    ~ChessPerft();

    void attach(ChessEngine *engine, ChessBoard *board);
    void detach();

    void perft(int depth);
    void perftd(int depth);
    void divide(int depth);
    void run(ChessPerftKind kind, int depth);
    void countPerft(int depth);
    void countPerftDetailed(int depth);
    uint64_t countPerftSubtree(int depth);
    // After an interrupted count: says so ("Count stopped") and returns true.
    bool reportedStop();

    // File-driven suites; false after logging when the file cannot be opened.
    bool runTestSuite(const char *file);
    bool runPerftSuite(const char *file, int depth);
    bool checkFenSuite(const char *file);
    bool runEvalSuite(const char *file);
    bool runSeeTest(const char *file);

    // Asked now and then while perft, perftd or divide counts: true ends the
    // count early (a protocol reads its "stop" and "quit" here). Then
    // interrupted is set and no count is reported.
    std::function<bool()> interruption;
    bool interrupted;

    ChessEngine *engine;
    ChessBoard *board;
    ChessDivideEntry *divideList;
    int divideCount;
    uint64_t nodes;
    uint64_t captures;
    uint64_t enPassant;
    uint64_t promotions;
    uint64_t castles;
    uint64_t checks;
    uint64_t mates;
};

// 16 lower-case hexadecimal digits.
void formatHashKey(uint64_t key, char *buffer);

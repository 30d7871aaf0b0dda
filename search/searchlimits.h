// The limits of one search: what ends it besides "stop", the clocks it plans
// its time from, the root moves it may play and the mate it looks for. A
// protocol fills one from its commands (UCI's go, XBoard's level, st, sd and
// its clocks) and hands it to the engine with setSearchLimits.
#pragma once

#include <cstdint>

#include "board/types.h"

// What ends a search besides "stop": its depth, its nodes, a fixed time, the
// game clock, or nothing at all.
enum ChessLimitKind { LIMIT_DEPTH = 0, LIMIT_NODES = 1, LIMIT_MOVETIME = 2, LIMIT_CLOCK = 3, LIMIT_INFINITE = 4 };

// Deepest iteration of a search, in plies.
const int MAX_ITERATION = 127;

struct ChessSearchLimits {
    ChessLimitKind kind;
    int depth;       // plies, for LIMIT_DEPTH
    uint64_t nodes;  // for LIMIT_NODES
    int moveTime;    // microseconds, for LIMIT_MOVETIME
    // For LIMIT_CLOCK: milliseconds left on each side's clock (by colour), the
    // milliseconds each move adds to it, and the moves to the next time
    // control (0: the clock is for the rest of the game).
    float clock[2];
    int increment[2];
    int movesToGo;
    // A search ends once it finds a mate in at most this many moves (0: no
    // such limit), whatever its other limits.
    int mateMoves;
    // The root moves a search is limited to (none: every legal move); those
    // not legal at its root are left out, and when none is left it searches
    // every move.
    int searchMoveCount;
    ChessMove searchMoves[MAX_MOVES];

    // The limits of a new game: 5 s a move, 5 minutes on each clock, 40 moves
    // a control.
    static ChessSearchLimits newGame();
    // Chooses what ends the search, with its value (plies, nodes or
    // microseconds) held within range; the clock and an endless search take none.
    void limitBy(ChessLimitKind limit, int64_t value);
    // At most MAX_MOVES moves; a negative count means none.
    void restrictTo(const ChessMove *moves, int count);
    // A mate to look for; a negative count means none.
    void lookForMate(int moves) { mateMoves = moves < 0 ? 0 : moves; }
};

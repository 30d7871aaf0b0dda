/*
 * Fills and changes the limits of a search while keeping the values in range. A caller starts from
 * the new-game limits, then picks what ends the search and, if wanted, its root moves.
 */
#include "search/searchlimits.h"

#include <algorithm>
#include <climits>

namespace {
const int NEW_GAME_DEPTH = 8;
const uint64_t NEW_GAME_NODES = 2000000;
const int NEW_GAME_MOVE_TIME_US = 5000000;
const float NEW_GAME_CLOCK_MS = 300000.0f;
const int NEW_GAME_MOVES_PER_CONTROL = 40;
}  // namespace

ChessSearchLimits ChessSearchLimits::newGame() {
    ChessSearchLimits limits;
    limits.kind = LIMIT_MOVETIME;
    limits.depth = NEW_GAME_DEPTH;
    limits.nodes = NEW_GAME_NODES;
    limits.moveTime = NEW_GAME_MOVE_TIME_US;
    limits.clock[WHITE] = limits.clock[BLACK] = NEW_GAME_CLOCK_MS;
    limits.increment[WHITE] = limits.increment[BLACK] = 0;
    limits.movesToGo = NEW_GAME_MOVES_PER_CONTROL;
    limits.mateMoves = 0;
    // searchMoves stays unset; the zero count keeps it from being read.
    limits.searchMoveCount = 0;
    return limits;
}

void ChessSearchLimits::limitBy(ChessLimitKind limit, int64_t value) {
    switch (limit) {
    case LIMIT_DEPTH:
        depth = clampInt(value, 1, MAX_ITERATION);
        break;
    case LIMIT_NODES:
        // Without this test a value of -1 would turn into the largest unsigned count.
        nodes = value < 0 ? 0 : (uint64_t)value;
        break;
    case LIMIT_MOVETIME:
        moveTime = clampInt(value, 0, INT_MAX);
        break;
    case LIMIT_CLOCK:
    case LIMIT_INFINITE:
        break;
    default:
        return;  // no such kind: the limits stay as they were
    }
    // Set last, so an unknown kind leaves everything unchanged.
    kind = limit;
}

void ChessSearchLimits::restrictTo(const ChessMove *moves, int count) {
    searchMoveCount = count < 0 ? 0 : count > MAX_MOVES ? MAX_MOVES : count;
    // With a count of zero, moves is not read and may be null.
    if (searchMoveCount > 0) std::copy(moves, moves + searchMoveCount, searchMoves);
}

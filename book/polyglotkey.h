// The position key of PolyGlot books, which is not the engine's own hash key,
// and PolyGlot's move words.
#pragma once

#include <cstdint>

#include "board/position.h"

const int POLYGLOT_RANDOM_COUNT = 781;
const int POLYGLOT_CASTLING_OFFSET = 768;  // then white king side, white queen side, black king side, black queen side
const int POLYGLOT_EN_PASSANT_OFFSET = 772;
const int POLYGLOT_TURN_OFFSET = 780;

extern const uint64_t polyglotRandom[POLYGLOT_RANDOM_COUNT];

// Computed from scratch; the en-passant number counts only when a pawn of the
// side to move can take the pawn that has just advanced two squares.
uint64_t polyglotKey(const ChessBoard &board);

// The key of each position asked for, worked out from the key of the one
// asked for before: only the pieces that stand elsewhere are looked up, a few
// between two moves of a game instead of all of them. Any two positions do,
// related or not; a new tracker starts from the empty board.
class PolyglotKeyTracker {
public:
    PolyglotKeyTracker();
    uint64_t keyOf(const ChessBoard &board);

private:
    Bitboard pieces[2][KING + 1];
    unsigned castling;
    unsigned side;
    uint64_t keyWithoutEnPassant;  // the en-passant number depends on the pawns beside, so it is added each time
};

// A PolyGlot move word (to file, to rank, from file, from rank, promotion in
// 3 bits each; castling king to rook) as the move of the legal list it names,
// MOVE_NONE when it names none.
ChessMove polyglotMoveIn(const ChessMoveEntry *legal, int count, uint16_t move);

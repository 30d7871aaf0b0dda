// The castling safety rule, shared by the move generator and the check of stored moves.
#pragma once

#include "board/position.h"

// True when no square the king crosses while castling on that side, from its
// start square to its destination, is attacked by the opponent.
bool castlingIsSafe(const ChessBoard &board, int colour, bool queenSide);

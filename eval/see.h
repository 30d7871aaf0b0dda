// Static exchange evaluation: the material balance of the capture sequence on
// the target square of a move, each side recapturing with its least valuable
// attacker and free to stop.
#pragma once

#include "board/position.h"

int staticExchange(const ChessBoard &board, ChessMove move);

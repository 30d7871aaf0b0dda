// The move-ordering tables each search thread keeps (killers by ply, history
// by colour, piece and target square) and the ply limit that sizes every
// per-ply table of the search.
#pragma once

#include <cstdint>

#include "board/types.h"

const int MAX_PLY = 128;

typedef ChessMove ChessKillerTable[MAX_PLY][2];
typedef uint16_t ChessHistoryTable[2][8][64];

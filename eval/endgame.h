// Endgame knowledge: exact scores and scale factors for material signatures
// that the general evaluation gets wrong, and the king-and-pawn versus king
// bitbase.
#pragma once

#include <cstdint>

#include "board/position.h"

// Scale of the ordinary evaluation, out of this.
const int SCALE_NORMAL = 32;

// Builds the KPK bitbase the first time it is called; later calls return at once.
// Thread-safe, but meant to run at set-up, before any search.
void initKPK();

// True when the side with the pawn wins. Squares are seen from the pawn's owner
// (pawn moving toward rank 8); a pawn on files e-h is mirrored to files a-d.
// strongToMove: the side with the pawn is to move.
bool probeKPK(int strongToMove, int strongKing, int weakKing, int pawn);

// The raw bitbase (32768 bytes), bit index = weakKing + 64 * strongKing +
// 4096 * (4 * pawnRank + pawnFile) + 131072 * strongToMove.
const uint32_t *kpkBitbase();

// Called when the total game phase is below 9. Returns true with score set (side to
// move's view) when the result is exact; otherwise sets scale (32, 8, 4 or 2).
bool endgameKnowledge(const ChessBoard &board, int &score, int &scale);

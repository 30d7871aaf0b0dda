// Endgame knowledge: exact scores and scale factors for material signatures
// that the general evaluation gets wrong, and the king-and-pawn versus king
// bitbase.
#pragma once

#include <cstdint>

#include "board/position.h"

// Scale of the ordinary evaluation, out of this.
const int SCALE_NORMAL = 32;

// The KPK bitbase: KPK_WORDS words of 32 bits, least significant bit first.
const int KPK_WORDS = 8192;

// Bit of a position: the side with the pawn (moving toward rank 8, files a-d)
// is called white.
inline int kpkIndex(int whiteToMove, int whiteKing, int blackKing, int pawn) {
    return blackKing + 64 * whiteKing + 4096 * (4 * rankOf(pawn) + fileOf(pawn)) + 131072 * whiteToMove;
}

// Runs the retrograde analysis of king and pawn against king and writes its
// KPK_WORDS words. The build runs it once and compiles the result in as the
// stored table (kpkStoredBits); the tests run it to check that table.
void buildKPKBitbase(uint32_t *bits);
extern const uint32_t kpkStoredBits[KPK_WORDS];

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

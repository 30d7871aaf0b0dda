// Bitboard tables, magic sliding attacks and Zobrist keys.
#pragma once

#include <cstdint>

#include "board/types.h"

extern const Bitboard bbFile[8];
extern const Bitboard bbRank[8];
extern const Bitboard bbFileAround[8];
extern const int flipSquare[64];

extern const Bitboard magicRookMask[64];
extern const Bitboard magicBishopMask[64];
extern const int magicRookShift[64];
extern const int magicBishopShift[64];
extern const Bitboard magicRookMagic[64];
extern const Bitboard magicBishopMagic[64];

extern Bitboard bbMask[64];
extern Bitboard bbPawnAttack[128];  // colour * 64 + square
extern Bitboard bbKnightAttack[64];
extern Bitboard bbKingAttack[64];
extern Bitboard bbDiag45R[64];
extern Bitboard bbDiag45L[64];
extern Bitboard bbBetween[64 * 64];
extern Bitboard *magicRookPtr[64];
extern Bitboard *magicBishopPtr[64];
extern Bitboard rookAttackTable[102400];
extern Bitboard bishopAttackTable[5248];

namespace Zobrist {
extern const uint64_t hashkey_piece[1024];  // colour * 512 + piece * 64 + square
extern const uint64_t hashkey_castling[16];
extern const uint64_t hashkey_enpassant[8];
extern const uint64_t hashkey_side;

inline uint64_t pieceKey(int colour, int piece, int square) { return hashkey_piece[colour * 512 + piece * 64 + square]; }
}  // namespace Zobrist

void initBitboards();

// The set of one square. A 32-bit processor shifts a 64-bit word by a
// variable count only with a test and selects, so there it is read from a table.
inline Bitboard squareSet(int sq) {
#if UINTPTR_MAX > 0xFFFFFFFFu
    return Bitboard(1) << sq;
#else
    return bbMask[sq];
#endif
}

inline Bitboard rookAttacks(int sq, Bitboard occupied) {
    return magicRookPtr[sq][((occupied & magicRookMask[sq]) * magicRookMagic[sq]) >> magicRookShift[sq]];
}

inline Bitboard bishopAttacks(int sq, Bitboard occupied) {
    return magicBishopPtr[sq][((occupied & magicBishopMask[sq]) * magicBishopMagic[sq]) >> magicBishopShift[sq]];
}

inline Bitboard queenAttacks(int sq, Bitboard occupied) { return rookAttacks(sq, occupied) | bishopAttacks(sq, occupied); }

inline Bitboard pawnAttacks(int colour, int sq) { return bbPawnAttack[colour * 64 + sq]; }

inline Bitboard between(int from, int to) { return bbBetween[from * 64 + to]; }

// Every square a pawn of Colour attacks from one of the squares of pawns.
template <int Colour>
inline Bitboard pawnSetAttacks(Bitboard pawns) {
    const Bitboard notFileA = ~0x0101010101010101ULL, notFileH = ~0x8080808080808080ULL;
    return Colour == WHITE ? ((pawns & notFileA) << 7) | ((pawns & notFileH) << 9)
                           : ((pawns & notFileH) >> 7) | ((pawns & notFileA) >> 9);
}

#if defined(VANTREL_HW_POPCOUNT)
inline int popCount(Bitboard b) { return __builtin_popcountll(b); }
const bool hardwarePopCount = true;
#else
inline int popCount(Bitboard b) {
    b = b - ((b >> 1) & 0x5555555555555555ULL);
    b = (b & 0x3333333333333333ULL) + ((b >> 2) & 0x3333333333333333ULL);
    b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return (int)((b * 0x0101010101010101ULL) >> 56);
}
const bool hardwarePopCount = false;
#endif

// Index of the least significant set bit; b must not be 0.
inline int lsb(Bitboard b) { return __builtin_ctzll(b); }

// Takes the lowest square out of b and returns it.
inline int popLsb(Bitboard &b) {
    int sq = lsb(b);
    b &= b - 1;
    return sq;
}

inline bool moreThanOne(Bitboard b) { return (b & (b - 1)) != 0; }

// King distance: the larger of the file and rank differences.
constexpr int squareDistance(int a, int b) {
    int df = fileOf(a) - fileOf(b), dr = rankOf(a) - rankOf(b);
    if (df < 0) df = -df;
    if (dr < 0) dr = -dr;
    return df > dr ? df : dr;
}

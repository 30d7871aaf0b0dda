// The castling squares and safety rule, shared by make and unmake, the move
// generator and the check of stored moves.
#pragma once

#include "board/position.h"

// Fixed castling destinations: [colour][queen side].
constexpr int kingCastleTarget[2][2] = {{G8, C8}, {G1, C1}};
constexpr int rookCastleTarget[2][2] = {{F8, D8}, {F1, D1}};

// True when no square the king crosses while castling on that side, from its
// start square to its destination, is attacked by the opponent. The castling
// rook is left out of the occupancy: in Chess960 it may stand between an
// enemy slider and the king's destination, a line it no longer blocks once it
// has moved. The path lies on the back rank (a right needs the king there):
// pawns, knights and the king are tested against the whole path at once,
// sliders square by square, and only where an enemy slider stands on one of
// the square's lines. The first attack found ends the test.
template <int Us>
inline bool castlingIsSafeFor(const ChessBoard &b, bool queenSide) {
    constexpr int Them = Us ^ 1;
    constexpr Bitboard BackRank = Us == WHITE ? 0xFFULL : 0xFFULL << 56;
    // Knights attacking the back rank stand on the two ranks in front of it.
    constexpr Bitboard KnightRanks = Us == WHITE ? 0xFFFF00ULL : 0xFFFF00ULL << 32;
    const int start = b.kingStartSquare[Us], target = kingCastleTarget[Us][queenSide];
    const Bitboard path = between(start, target) | squareSet(start) | squareSet(target);
    const Bitboard *their = b.pieces[Them];
    if ((pawnSetAttacks<Them>(their[PAWN]) | bbKingAttack[b.kingSquare[Them]]) & path) return false;
    for (Bitboard knights = their[KNIGHT] & KnightRanks; knights;)
        if (bbKnightAttack[popLsb(knights)] & path) return false;

    const Bitboard occupancy = b.occupied & ~squareSet(b.castleRookSquare[castleIndex(Us, queenSide)]);
    const Bitboard diagonal = their[BISHOP] | their[QUEEN];
    // Straight sliders matter only on the back rank or on the path's files.
    const Bitboard pathFiles = (Us == WHITE ? path : path >> 56) * 0x0101010101010101ULL;
    const Bitboard straight = (their[ROOK] | their[QUEEN]) & (BackRank | pathFiles);
    for (Bitboard squares = path; squares;) {
        const int sq = popLsb(squares);
        if (((bbDiag45R[sq] | bbDiag45L[sq]) & diagonal) && (bishopAttacks(sq, occupancy) & diagonal)) return false;
        if (((bbFile[fileOf(sq)] | BackRank) & straight) && (rookAttacks(sq, occupancy) & straight)) return false;
    }
    return true;
}

inline bool castlingIsSafe(const ChessBoard &board, int colour, bool queenSide) {
    return colour == WHITE ? castlingIsSafeFor<WHITE>(board, queenSide) : castlingIsSafeFor<BLACK>(board, queenSide);
}

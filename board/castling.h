// The castling safety rule, shared by the move generator and the check of stored moves.
#pragma once

#include "board/makemove_impl.h"
#include "board/position.h"

// True when no square the king crosses while castling on that side, from its
// start square to its destination, is attacked by the opponent. The castling
// rook is left out of the occupancy: in Chess960 it may stand between an
// enemy slider and the king's destination, a line it no longer blocks once it
// has moved. Pawns, knights and the king are tested against the whole path at
// once, sliders square by square; the first attack found ends the test.
template <int Us>
inline bool castlingIsSafeFor(const ChessBoard &b, bool queenSide) {
    constexpr int Them = Us ^ 1;
    const int start = b.kingStartSquare[Us], target = boardmoves::kingCastleTarget[Us][queenSide];
    const int low = start < target ? start : target, high = start < target ? target : start;
    // Squares low..high (for high = 63 the shift gives 0 and the difference
    // still wraps to the right set).
    const Bitboard path = (squareSet(high) << 1) - squareSet(low);
    const Bitboard *their = b.pieces[Them];
    if ((pawnSetAttacks<Them>(their[PAWN]) | bbKingAttack[b.kingSquare[Them]]) & path) return false;
    for (Bitboard knights = their[KNIGHT]; knights;)
        if (bbKnightAttack[popLsb(knights)] & path) return false;

    const Bitboard occupancy = b.occupied & ~squareSet(b.castleRookSquare[castleIndex(Us, queenSide)]);
    const Bitboard diagonal = their[BISHOP] | their[QUEEN], straight = their[ROOK] | their[QUEEN];
    for (Bitboard squares = path; squares;) {
        // A slider reaches sq only from one of its lines, and most of the
        // path's lines hold no enemy slider: those need no attack lookup.
        const int sq = popLsb(squares);
        if (((bbDiag45R[sq] | bbDiag45L[sq]) & diagonal) && (bishopAttacks(sq, occupancy) & diagonal)) return false;
        if (((bbFile[fileOf(sq)] | bbRank[rankOf(sq)]) & straight) && (rookAttacks(sq, occupancy) & straight))
            return false;
    }
    return true;
}

inline bool castlingIsSafe(const ChessBoard &board, int colour, bool queenSide) {
    return colour == WHITE ? castlingIsSafeFor<WHITE>(board, queenSide) : castlingIsSafeFor<BLACK>(board, queenSide);
}

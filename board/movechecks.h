// Which pseudo-legal moves need the attack test after they are made.
//
// Only 2-4 % of the moves made leave the mover's king attacked, and only a few
// give check, yet both are asked of every move. A move can expose its own king
// only when the king moves, when it is en passant, when the side is in check,
// or when the piece moving is pinned (alone between the own king and an enemy
// slider aiming at it); it can check the enemy king only from a square that
// attacks it (by piece type, or on one of its lines for the sliders), by
// uncovering an own slider aiming at it (the piece moving was alone between
// them), or by castling or en passant.
// Outside these cases the answer of the attack test is known without it, so
// the test is asked only inside them and the answers stay exactly those of
// the test. (In a position reached by a legal move the side not to move is
// never in check, which the check filter relies on.)
//
// Outside check, foresee() gives both answers before the move is made, for
// the search to skip a move its pruning rules drop without making it.
#pragma once

#include <cassert>

#include "board/position.h"

// The pieces of blockerColour that stand alone between the square and a
// slider of sliderColour aiming at it along one of its lines: with the
// king's square and its own colour, the pinned pieces; with the enemy king's
// square and the attacker's colour for both, the pieces whose move may
// uncover a check.
inline Bitboard loneBlockers(const ChessBoard &b, int sq, int sliderColour, int blockerColour) {
    const Bitboard *sliders = b.pieces[sliderColour];
    Bitboard aiming = ((bbFile[fileOf(sq)] | bbRank[rankOf(sq)]) & (sliders[ROOK] | sliders[QUEEN])) |
                      ((bbDiag45R[sq] | bbDiag45L[sq]) & (sliders[BISHOP] | sliders[QUEEN]));
    Bitboard alone = 0;
    while (aiming) {
        const Bitboard blockers = between(sq, popLsb(aiming)) & b.occupied;
        if (!moreThanOne(blockers)) alone |= blockers;
    }
    return alone & b.colourPieces[blockerColour];
}

struct ChessMoveChecks {
    Bitboard pinned;       // own pieces alone between the mover's king and an enemy slider aiming at it
    Bitboard discoverers;  // own pieces alone between the enemy king and an own slider aiming at it
    // By piece type, the squares from which a piece of the side to move
    // attacks the enemy king, or would with nothing between them (for the
    // sliders, the lines through the king). Looked up, not switched on: the
    // types of successive moves follow no pattern a branch predictor learns.
    Bitboard checkingSquares[8];
    int king, enemyKing;
    bool inCheck;

    ChessMoveChecks(const ChessBoard &b, bool sideInCheck) {
        king = b.kingSquare[b.side];
        enemyKing = b.kingSquare[b.opponent];
        const Bitboard enemyStraight = bbFile[fileOf(enemyKing)] | bbRank[rankOf(enemyKing)];
        const Bitboard enemyDiagonal = bbDiag45R[enemyKing] | bbDiag45L[enemyKing];
        checkingSquares[EMPTY] = checkingSquares[KING] = checkingSquares[7] = 0;
        checkingSquares[PAWN] = pawnAttacks(b.opponent, enemyKing);
        checkingSquares[KNIGHT] = bbKnightAttack[enemyKing];
        checkingSquares[BISHOP] = enemyDiagonal;
        checkingSquares[ROOK] = enemyStraight;
        checkingSquares[QUEEN] = enemyStraight | enemyDiagonal;
        pinned = loneBlockers(b, king, b.opponent, b.side);
        discoverers = loneBlockers(b, enemyKing, b.side, b.side);
        inCheck = sideInCheck;
    }

    // False when the move surely leaves the mover's king safe, for any
    // pseudo-legal move: one the generators make, or a stored one (hash move,
    // killer) that need not answer a check. Generated moves alone have the
    // narrower filter of movegen/legality.h.
    bool pseudoLegalMayExposeKing(ChessMove m) const {
        return inCheck || movePiece(m) == KING || (m & MOVE_EN_PASSANT) || (pinned & bit(moveFrom(m)));
    }

    // False when the move surely gives no check.
    bool mayGiveCheck(ChessMove m) const {
        if ((m & (MOVE_CASTLE | MOVE_EN_PASSANT)) || (discoverers & bit(moveFrom(m)))) return true;
        return onCheckingLine(pieceAfter(m), bit(moveTo(m)));
    }

    // The answers of the attack tests after the move (legal: the mover's king
    // is safe; givesCheck: the enemy king is attacked), found without making
    // it. Only outside check; false where the move must be made to know
    // (castling, en passant).
    bool foresee(const ChessBoard &b, ChessMove m, bool &legal, bool &givesCheck) const {
        assert(!inCheck);
        if (m & (MOVE_CASTLE | MOVE_EN_PASSANT)) return false;
        const int from = moveFrom(m), to = moveTo(m);
        // The occupancy after the move; a captured piece still stands in its
        // side's sets, which no test below counts as attacking (it is on to).
        const Bitboard after = (b.occupied ^ bit(from)) | bit(to);
        if (movePiece(m) == KING)
            legal = !b.isSquareAttackedWith(to, b.opponent, b.occupied ^ bit(from));
        else
            legal = !(pinned & bit(from)) || !slidersSee(b, king, b.opponent, after, bit(to));
        if (!legal) return true;
        givesCheck = (discoverers & bit(from)) && slidersSee(b, enemyKing, b.side, after, bit(from));
        const int piece = pieceAfter(m);
        // The lines of a leaper's checking squares are its attacks; a slider
        // also needs the squares up to the king free.
        if (!givesCheck && onCheckingLine(piece, bit(to)))
            givesCheck = piece == PAWN || piece == KNIGHT || !(between(to, enemyKing) & after);
        return true;
    }

private:
    static Bitboard bit(int sq) { return squareSet(sq); }
    static int pieceAfter(ChessMove m) { return isPromotion(m) ? movePromotion(m) : movePiece(m); }

    // Whether a piece of this kind on the square attacks the enemy king, or
    // would with nothing between them.
    bool onCheckingLine(int piece, Bitboard square) const { return (checkingSquares[piece] & square) != 0; }

    // Whether a slider of sliderColour, other than those on the excluded
    // squares, attacks sq through the given occupancy. A move that is not a
    // king move and starts outside check can change only the sliders' attacks.
    static bool slidersSee(const ChessBoard &b, int sq, int sliderColour, Bitboard occupancy, Bitboard excluded) {
        const Bitboard *sliders = b.pieces[sliderColour];
        return (((rookAttacks(sq, occupancy) & (sliders[ROOK] | sliders[QUEEN])) |
                (bishopAttacks(sq, occupancy) & (sliders[BISHOP] | sliders[QUEEN]))) &
               ~excluded) != 0;
    }
};

// Whether foresee's answers are those of the attack tests after making the
// move (the board is left as it was), for the checks of debug builds.
inline bool foresightHolds(ChessBoard &b, ChessMove m, bool legal, bool givesCheck) {
    ChessUndo undo;
    b.makeMove(m, undo);
    const bool holds = legal == !b.moverInCheck() && (!legal || givesCheck == b.inCheck());
    b.unmakeMove(m, undo);
    return holds;
}

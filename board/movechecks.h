// Which pseudo-legal moves need the attack test after they are made.
//
// Only 2-4 % of the moves made leave the mover's king attacked, and only a few
// give check, yet both are asked of every move. A move can expose its own king
// only when the king moves, when it is en passant, when the side is in check,
// or when it leaves a square between the own king and an enemy slider aiming
// at it; it can check the enemy king only from a square that attacks it (by
// piece type, or on one of its lines for the sliders), by leaving a square
// between it and an own slider aiming at it, or by castling or en passant.
// Outside these cases the answer of the attack test is known without it, so
// the test is asked only inside them and the answers stay exactly those of
// the test. (In a position reached by a legal move the side not to move is
// never in check, which the check filter relies on.)
#pragma once

#include "board/position.h"

struct ChessMoveChecks {
    Bitboard pinLines;       // squares between the mover's king and an enemy slider aiming at it
    Bitboard discoverLines;  // squares between the enemy king and an own slider aiming at it
    Bitboard enemyStraight, enemyDiagonal, enemyLines;  // lines through the enemy king
    Bitboard pawnChecks, knightChecks;  // squares from which a pawn or a knight checks
    bool inCheck;

    ChessMoveChecks(const ChessBoard &b, bool sideInCheck) {
        const int king = b.kingSquare[b.side], enemyKing = b.kingSquare[b.opponent];
        enemyStraight = bbFile[fileOf(enemyKing)] | bbRank[rankOf(enemyKing)];
        enemyDiagonal = bbDiag45R[enemyKing] | bbDiag45L[enemyKing];
        enemyLines = enemyStraight | enemyDiagonal;
        pinLines = linesToSliders(b, king, b.opponent);
        discoverLines = linesToSliders(b, enemyKing, b.side);
        pawnChecks = pawnAttacks(b.opponent, enemyKing);
        knightChecks = bbKnightAttack[enemyKing];
        inCheck = sideInCheck;
    }

    // False when the move surely leaves the mover's king safe.
    bool mayExposeKing(ChessMove m) const {
        return inCheck || movePiece(m) == KING || (m & MOVE_EN_PASSANT) || (pinLines & bit(moveFrom(m)));
    }

    // False when the move surely gives no check.
    bool mayGiveCheck(ChessMove m) const {
        if ((m & (MOVE_CASTLE | MOVE_EN_PASSANT)) || (discoverLines & bit(moveFrom(m)))) return true;
        const Bitboard to = bit(moveTo(m));
        switch (isPromotion(m) ? movePromotion(m) : movePiece(m)) {
        case PAWN: return (pawnChecks & to) != 0;
        case KNIGHT: return (knightChecks & to) != 0;
        case BISHOP: return (enemyDiagonal & to) != 0;
        case ROOK: return (enemyStraight & to) != 0;
        case QUEEN: return (enemyLines & to) != 0;
        default: return false;
        }
    }

private:
    static Bitboard bit(int sq) { return Bitboard(1) << sq; }

    // Squares between the king on kingSq and every slider of sliderColour on
    // one of the king's lines that moves along it, whatever stands between.
    static Bitboard linesToSliders(const ChessBoard &b, int kingSq, int sliderColour) {
        const Bitboard *sliders = b.pieces[sliderColour];
        Bitboard aiming = ((bbFile[fileOf(kingSq)] | bbRank[rankOf(kingSq)]) & (sliders[ROOK] | sliders[QUEEN])) |
                          ((bbDiag45R[kingSq] | bbDiag45L[kingSq]) & (sliders[BISHOP] | sliders[QUEEN]));
        Bitboard lines = 0;
        while (aiming) lines |= between(kingSq, popLsb(aiming));
        return lines;
    }
};

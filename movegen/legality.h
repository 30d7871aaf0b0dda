// Which generated moves can leave the own king attacked.
//
// The generators leave the king's safety to the caller, and only a few moves
// can break it: king steps out of a position not in check, en passant, and
// moves of a pinned piece (the only own piece between the king and an enemy
// slider aiming at it). In check the generators keep to the king's safe
// squares and to the checker's square and line, and castling is generated
// safe. Every other move is legal without the attack test.
#pragma once

#include "board/movechecks.h"
#include "board/position.h"

struct ChessKingExposure {
    Bitboard sources;  // squares whose piece, moving, may expose the own king

    ChessKingExposure(const ChessBoard &b, bool inCheck)
        : sources(loneBlockers(b, b.kingSquare[b.side], b.opponent, b.side)) {
        if (!inCheck) sources |= b.pieces[b.side][KING];
    }

    // False when a move that the generators made for this position surely
    // leaves the own king safe. Only for those: a move from elsewhere (a
    // stored one) need not answer a check, which this filter takes for done;
    // board/movechecks.h has the filter for any pseudo-legal move.
    bool generatedMayExposeKing(ChessMove m) const {
        if (generatedFromMayExposeKing(moveFrom(m))) return !(m & MOVE_CASTLE);  // castling is generated safe
        return m & MOVE_EN_PASSANT;
    }
    // The same for a generated move known to be no castling and no en passant.
    bool generatedFromMayExposeKing(int from) const { return (sources >> from) & 1; }
};

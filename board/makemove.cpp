// Making and unmaking moves with incremental keys, material, phase and
// signature; the attack test; the check of stored moves.
#include <cassert>

#include "board/castling.h"
#include "board/makemove_impl.h"
#include "board/position.h"

using namespace boardmoves;

// Makes and unmakes moves on the board and checks whether a move word fits the current position.
// Making and unmaking pick a colour-specialised template by the side that moves, and a ChessUndo
// filled by the make carries the hash keys, castling rights, en passant file and clock back to the
// matching unmake. Undos must therefore be used in reverse order of the makes.
void ChessBoard::makeMove(ChessMove move, ChessUndo &undo) {
    if (side == WHITE)
        makeMoveFor<WHITE>(*this, move, undo);
    else
        makeMoveFor<BLACK>(*this, move, undo);
}

void ChessBoard::unmakeMove(ChessMove move, const ChessUndo &undo) {
    // The make has already switched sides, so the mover is now the opponent.
    if (opponent == WHITE)
        unmakeMoveFor<WHITE>(*this, move, undo);
    else
        unmakeMoveFor<BLACK>(*this, move, undo);
}

void ChessBoard::makeNullMove(ChessUndo &undo) {
    saveState(*this, MOVE_NONE, undo);
    // Computed while enPassant is still set, because the key must lose the term of that file.
    hashKey = startKey(*this);
    halfmoveClock = 0;
    enPassant = 0;
    side ^= 1;
    opponent ^= 1;
    assert(isConsistent());
}

void ChessBoard::unmakeNullMove(const ChessUndo &undo) {
    // The undo holds no side to move, so the switch is reversed by hand.
    side ^= 1;
    opponent ^= 1;
    restoreState(*this, undo);
    assert(isConsistent());
}

bool ChessBoard::isSquareAttackedWith(int sq, int colour, Bitboard occupancy) const {
    return colour == WHITE ? attackedBy<WHITE>(*this, sq, occupancy) : attackedBy<BLACK>(*this, sq, occupancy);
}

// Rejects a move word unless its fields agree with the board. Apart from castling, it does not
// test whether the mover's own king is left attacked.
bool ChessBoard::isPseudoLegal(ChessMove m) const {
    if (m == MOVE_NONE || (m & 0xFC000000u)) return false;
    const int us = side, them = opponent;
    const int from = moveFrom(m), to = moveTo(m), piece = movePiece(m);
    const int captured = moveCaptured(m), promotion = movePromotion(m);
    if (piece == EMPTY || piece > KING || captured > KING || from == to) return false;
    if (!(pieces[us][piece] & bit(from))) return false;

    // Flags and fields that only some pieces may carry.
    if (promotion && (piece != PAWN || promotion < KNIGHT || promotion > QUEEN)) return false;
    if ((m & (MOVE_EN_PASSANT | MOVE_DOUBLE_PUSH)) && piece != PAWN) return false;
    if ((m & MOVE_CASTLE) && (piece != KING || captured)) return false;
    if ((m & MOVE_EN_PASSANT) && captured != PAWN) return false;

    if (captured && !(m & MOVE_EN_PASSANT)) {
        if (captured == KING || !(pieces[them][captured] & bit(to))) return false;
    } else if (!(m & MOVE_CASTLE)) {
        // En passant lands here too: its target is empty, as the captured pawn stands elsewhere.
        // Castling is exempt because its target is the own rook's square.
        if (occupied & bit(to)) return false;
    }

    switch (piece) {
    case PAWN: {
        const int lastRank = us == WHITE ? 7 : 0;
        if ((rankOf(to) == lastRank) != (promotion != 0)) return false;
        const int behind = us == WHITE ? to - 8 : to + 8;
        // Must precede bit(behind): a white pawn move to square 3 would give -5.
        if (behind < 0 || behind > 63) return false;
        if (m & MOVE_EN_PASSANT) {
            // enPassant is the file plus one, so 5 means the e-file and 0 matches no file.
            if (enPassant != fileOf(to) + 1 || rankOf(to) != (us == WHITE ? 5 : 2)) return false;
            if (!(pieces[them][PAWN] & bit(behind))) return false;
            return (pawnAttacks(us, from) & bit(to)) != 0;
        }
        if (m & MOVE_DOUBLE_PUSH) {
            if (captured || rankOf(from) != (us == WHITE ? 1 : 6)) return false;
            // For White from 12 to 28, behind is 20 and must be empty.
            return !(occupied & bit(behind)) && from == (us == WHITE ? to - 16 : to + 16);
        }
        // A two-square push without its flag fails here.
        if (!captured) return from == behind;
        return (pawnAttacks(us, from) & bit(to)) != 0;
    }
    case KNIGHT: return (bbKnightAttack[from] & bit(to)) != 0;
    case BISHOP: return (bishopAttacks(from, occupied) & bit(to)) != 0;
    case ROOK: return (rookAttacks(from, occupied) & bit(to)) != 0;
    case QUEEN: return (queenAttacks(from, occupied) & bit(to)) != 0;
    default: break;
    }

    // King.
    if (!(m & MOVE_CASTLE)) return (bbKingAttack[from] & bit(to)) != 0;
    if (from != kingStartSquare[us]) return false;
    int index;
    if (to == castleRookSquare[castleIndex(us, false)] && (castling & castleRight(us, false)))
        index = castleIndex(us, false);
    else if (to == castleRookSquare[castleIndex(us, true)] && (castling & castleRight(us, true)))
        index = castleIndex(us, true);
    else
        return false;
    if (!(pieces[us][ROOK] & bit(to))) return false;
    if (occupied & castleEmptyMask[index]) return false;
    return castlingIsSafe(*this, us, index >= 2);
}

// Making and unmaking moves with incremental keys, material, phase and
// signature; the attack test; the check of stored moves.
#include <cassert>

#include "board/castling.h"
#include "board/position.h"
#include "eval/personality.h"

namespace {

inline Bitboard bit(int sq) { return Bitboard(1) << sq; }

// Fixed castling destinations: [colour][queen side].
const int kingCastleTarget[2][2] = {{G8, C8}, {G1, C1}};
const int rookCastleTarget[2][2] = {{F8, D8}, {F1, D1}};

// Drops the right whose rook stands on sq, king side tested first.
inline void dropRookRight(const ChessBoard &b, int colour, int sq, int &rights) {
    if (sq == b.castleRookSquare[castleIndex(colour, false)])
        rights &= ~castleRight(colour, false);
    else if (sq == b.castleRookSquare[castleIndex(colour, true)])
        rights &= ~castleRight(colour, true);
}

template <int Us>
inline void makeCastle(ChessBoard &b, ChessMove m, uint64_t &key) {
    const int from = moveFrom(m), rookFrom = moveTo(m);
    const bool queenSide = rookFrom < from;
    const int kingTo = kingCastleTarget[Us][queenSide], rookTo = rookCastleTarget[Us][queenSide];

    // King off, rook across, king on: this order handles every overlap of the
    // four squares, also a king or rook that does not move.
    b.occupied &= ~bit(from);
    b.colourPieces[Us] &= ~bit(from);
    b.pieces[Us][KING] &= ~bit(from);
    b.mailbox[from] = EMPTY;

    b.occupied &= ~bit(rookFrom);
    b.colourPieces[Us] &= ~bit(rookFrom);
    b.pieces[Us][ROOK] &= ~bit(rookFrom);
    b.mailbox[rookFrom] = EMPTY;
    b.occupied |= bit(rookTo);
    b.colourPieces[Us] |= bit(rookTo);
    b.pieces[Us][ROOK] |= bit(rookTo);
    b.mailbox[rookTo] = ROOK;

    b.occupied |= bit(kingTo);
    b.colourPieces[Us] |= bit(kingTo);
    b.pieces[Us][KING] |= bit(kingTo);
    b.mailbox[kingTo] = KING;
    b.kingSquare[Us] = kingTo;

    key ^= Zobrist::pieceKey(Us, KING, from) ^ Zobrist::pieceKey(Us, KING, kingTo) ^
           Zobrist::pieceKey(Us, ROOK, rookFrom) ^ Zobrist::pieceKey(Us, ROOK, rookTo);
}

template <int Us>
inline void unmakeCastle(ChessBoard &b, ChessMove m) {
    const int from = moveFrom(m), rookFrom = moveTo(m);
    const bool queenSide = rookFrom < from;
    const int kingTo = kingCastleTarget[Us][queenSide], rookTo = rookCastleTarget[Us][queenSide];

    b.occupied &= ~bit(kingTo);
    b.colourPieces[Us] &= ~bit(kingTo);
    b.pieces[Us][KING] &= ~bit(kingTo);
    b.mailbox[kingTo] = EMPTY;

    b.occupied &= ~bit(rookTo);
    b.colourPieces[Us] &= ~bit(rookTo);
    b.pieces[Us][ROOK] &= ~bit(rookTo);
    b.mailbox[rookTo] = EMPTY;
    b.occupied |= bit(rookFrom);
    b.colourPieces[Us] |= bit(rookFrom);
    b.pieces[Us][ROOK] |= bit(rookFrom);
    b.mailbox[rookFrom] = ROOK;

    b.occupied |= bit(from);
    b.colourPieces[Us] |= bit(from);
    b.pieces[Us][KING] |= bit(from);
    b.mailbox[from] = KING;
    b.kingSquare[Us] = from;
}

template <int Us>
inline void makeMoveFor(ChessBoard &b, ChessMove m, ChessUndo &undo) {
    constexpr int Them = Us ^ 1;
    const int from = moveFrom(m), to = moveTo(m), piece = movePiece(m);
    const int captured = moveCaptured(m), promotion = movePromotion(m);

    undo.hashKey = b.hashKey;
    undo.pawnHashKey = b.pawnHashKey;
    undo.move = m;
    undo.castling = b.castling;
    undo.enPassant = b.enPassant;
    undo.halfmoveClock = b.halfmoveClock;

    b.halfmoveClock = (captured || piece == PAWN) ? 0 : (uint8_t)(b.halfmoveClock + 1);

    uint64_t key = b.hashKey ^ Zobrist::hashkey_side;
    if (b.enPassant) key ^= Zobrist::hashkey_enpassant[b.enPassant - 1];
    int rights = b.castling;

    if (m & MOVE_CASTLE) {
        makeCastle<Us>(b, m, key);
        rights &= ~(castleRight(Us, false) | castleRight(Us, true));
        b.enPassant = 0;
    } else {
        const Bitboard fromBit = bit(from), toBit = bit(to);
        b.occupied &= ~fromBit;
        b.colourPieces[Us] &= ~fromBit;
        b.pieces[Us][piece] &= ~fromBit;
        b.mailbox[from] = EMPTY;
        key ^= Zobrist::pieceKey(Us, piece, from);

        if (piece == PAWN) {
            b.pawnHashKey ^= Zobrist::pieceKey(Us, PAWN, from);
            if (!promotion) b.pawnHashKey ^= Zobrist::pieceKey(Us, PAWN, to);
        }

        if (captured) {
            int capSq = to;
            if (m & MOVE_EN_PASSANT) {
                capSq = Us == WHITE ? to - 8 : to + 8;
                b.occupied &= ~bit(capSq);
                b.mailbox[capSq] = EMPTY;
            }
            b.materialSignature -= matCountMask[Them * 8 + captured];
            b.material[Them] -= PieceCaptureValue[captured];
            b.phase[Them] -= PieceGamePhaseValue[captured];
            b.colourPieces[Them] &= ~bit(capSq);
            b.pieces[Them][captured] &= ~bit(capSq);
            key ^= Zobrist::pieceKey(Them, captured, capSq);
            if (captured == ROOK && rights) dropRookRight(b, Them, capSq, rights);
            if (captured == PAWN) b.pawnHashKey ^= Zobrist::pieceKey(Them, PAWN, capSq);
        }

        if (piece == ROOK && rights) dropRookRight(b, Us, from, rights);

        int arriving = piece;
        if (piece == KING) {
            b.kingSquare[Us] = to;
            rights &= ~(castleRight(Us, false) | castleRight(Us, true));
        } else if (promotion) {
            b.materialSignature += matCountMask[Us * 8 + promotion] - matCountMask[Us * 8 + PAWN];
            b.material[Us] += PieceCaptureValue[promotion] - PieceCaptureValue[PAWN];
            b.phase[Us] += PieceGamePhaseValue[promotion];
            arriving = promotion;
        }

        b.occupied |= toBit;
        b.colourPieces[Us] |= toBit;
        b.pieces[Us][arriving] |= toBit;
        b.mailbox[to] = (uint8_t)arriving;
        key ^= Zobrist::pieceKey(Us, arriving, to);

        if (m & MOVE_DOUBLE_PUSH) {
            b.enPassant = (uint8_t)(fileOf(to) + 1);
            key ^= Zobrist::hashkey_enpassant[fileOf(to)];
        } else {
            b.enPassant = 0;
        }
    }

    if (rights != b.castling) {
        key ^= Zobrist::hashkey_castling[b.castling] ^ Zobrist::hashkey_castling[rights];
        b.castling = (uint8_t)rights;
    }
    b.hashKey = key;
    b.phaseTotal = b.phase[BLACK] + b.phase[WHITE];
    b.side = Them;
    b.opponent = Us;
}

template <int Us>
inline void unmakeMoveFor(ChessBoard &b, ChessMove m, const ChessUndo &undo) {
    constexpr int Them = Us ^ 1;
    b.side = Us;
    b.opponent = Them;

    if (m & MOVE_CASTLE) {
        unmakeCastle<Us>(b, m);
    } else {
        const int from = moveFrom(m), to = moveTo(m), piece = movePiece(m);
        const int captured = moveCaptured(m), promotion = movePromotion(m);
        const Bitboard fromBit = bit(from), toBit = bit(to);

        int arriving = piece;
        if (promotion) {
            b.materialSignature -= matCountMask[Us * 8 + promotion] - matCountMask[Us * 8 + PAWN];
            b.material[Us] -= PieceCaptureValue[promotion] - PieceCaptureValue[PAWN];
            b.phase[Us] -= PieceGamePhaseValue[promotion];
            arriving = promotion;
        }
        b.pieces[Us][arriving] &= ~toBit;
        b.colourPieces[Us] &= ~toBit;

        if (captured) {
            int capSq = to;
            if (m & MOVE_EN_PASSANT) {
                capSq = Us == WHITE ? to - 8 : to + 8;
                b.occupied &= ~toBit;
                b.mailbox[to] = EMPTY;
                b.occupied |= bit(capSq);
            }
            b.materialSignature += matCountMask[Them * 8 + captured];
            b.material[Them] += PieceCaptureValue[captured];
            b.phase[Them] += PieceGamePhaseValue[captured];
            b.colourPieces[Them] |= bit(capSq);
            b.pieces[Them][captured] |= bit(capSq);
            b.mailbox[capSq] = (uint8_t)captured;
        } else {
            b.occupied &= ~toBit;
            b.mailbox[to] = EMPTY;
        }

        if (piece == KING) b.kingSquare[Us] = from;
        b.occupied |= fromBit;
        b.colourPieces[Us] |= fromBit;
        b.pieces[Us][piece] |= fromBit;
        b.mailbox[from] = (uint8_t)piece;
    }

    b.phaseTotal = b.phase[BLACK] + b.phase[WHITE];
    b.hashKey = undo.hashKey;
    b.pawnHashKey = undo.pawnHashKey;
    b.castling = undo.castling;
    b.enPassant = undo.enPassant;
    b.halfmoveClock = undo.halfmoveClock;
}

// The squares the king crosses while castling (start and destination included)
// must not be attacked. The castling rook is left out of the occupancy: in
// Chess960 it may stand between an enemy slider and the king's destination,
// a line it no longer blocks once it has moved.
bool castlingPathSafe(const ChessBoard &b, int colour, int rookSquare, int kingTarget) {
    int start = b.kingStartSquare[colour];
    int low = start < kingTarget ? start : kingTarget;
    int high = start < kingTarget ? kingTarget : start;
    Bitboard occupancy = b.occupied & ~bit(rookSquare);
    for (int sq = low; sq <= high; sq++)
        if (b.isSquareAttackedWith(sq, colour ^ 1, occupancy)) return false;
    return true;
}

}  // namespace

void ChessBoard::makeMove(ChessMove move, ChessUndo &undo) {
    if (side == WHITE)
        makeMoveFor<WHITE>(*this, move, undo);
    else
        makeMoveFor<BLACK>(*this, move, undo);
    assert(isConsistent());
}

void ChessBoard::unmakeMove(ChessMove move, const ChessUndo &undo) {
    if (opponent == WHITE)
        unmakeMoveFor<WHITE>(*this, move, undo);
    else
        unmakeMoveFor<BLACK>(*this, move, undo);
    assert(isConsistent());
}

void ChessBoard::makeNullMove(ChessUndo &undo) {
    undo.hashKey = hashKey;
    undo.pawnHashKey = pawnHashKey;
    undo.move = MOVE_NONE;
    undo.castling = castling;
    undo.enPassant = enPassant;
    undo.halfmoveClock = halfmoveClock;
    halfmoveClock = 0;
    if (enPassant) {
        hashKey ^= Zobrist::hashkey_enpassant[enPassant - 1];
        enPassant = 0;
    }
    side ^= 1;
    opponent ^= 1;
    hashKey ^= Zobrist::hashkey_side;
    assert(isConsistent());
}

void ChessBoard::unmakeNullMove(const ChessUndo &undo) {
    side ^= 1;
    opponent ^= 1;
    hashKey = undo.hashKey;
    pawnHashKey = undo.pawnHashKey;
    enPassant = undo.enPassant;
    halfmoveClock = undo.halfmoveClock;
    assert(isConsistent());
}

bool ChessBoard::isSquareAttackedWith(int sq, int colour, Bitboard occupancy) const {
    const Bitboard *own = pieces[colour];
    if (pawnAttacks(colour ^ 1, sq) & own[PAWN]) return true;
    if (bbKnightAttack[sq] & own[KNIGHT]) return true;
    if (bishopAttacks(sq, occupancy) & (own[BISHOP] | own[QUEEN])) return true;
    if (rookAttacks(sq, occupancy) & (own[ROOK] | own[QUEEN])) return true;
    return (bbKingAttack[sq] & own[KING]) != 0;
}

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
        if (occupied & bit(to)) return false;
    }

    switch (piece) {
    case PAWN: {
        const int lastRank = us == WHITE ? 7 : 0;
        if ((rankOf(to) == lastRank) != (promotion != 0)) return false;
        const int behind = us == WHITE ? to - 8 : to + 8;
        if (behind < 0 || behind > 63) return false;
        if (m & MOVE_EN_PASSANT) {
            if (enPassant != fileOf(to) + 1 || rankOf(to) != (us == WHITE ? 5 : 2)) return false;
            if (!(pieces[them][PAWN] & bit(behind))) return false;
            return (pawnAttacks(us, from) & bit(to)) != 0;
        }
        if (m & MOVE_DOUBLE_PUSH) {
            if (captured || rankOf(from) != (us == WHITE ? 1 : 6)) return false;
            return !(occupied & bit(behind)) && from == (us == WHITE ? to - 16 : to + 16);
        }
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
    const bool queenSide = index >= 2;
    return castlingPathSafe(*this, us, to, kingCastleTarget[us][queenSide]);
}

bool castlingIsSafe(const ChessBoard &board, int colour, bool queenSide) {
    return castlingPathSafe(board, colour, board.castleRookSquare[castleIndex(colour, queenSide)],
                            kingCastleTarget[colour][queenSide]);
}

// The colour-specialised make and unmake, shared by ChessBoard::makeMove and
// the perft counter, which calls them inline.
#pragma once

#include <cassert>

#include "board/position.h"
#include "board/piecevalues.h"

namespace boardmoves {

inline Bitboard bit(int sq) { return Bitboard(1) << sq; }

// Fixed castling destinations: [colour][queen side].
constexpr int kingCastleTarget[2][2] = {{G8, C8}, {G1, C1}};
constexpr int rookCastleTarget[2][2] = {{F8, D8}, {F1, D1}};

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

// Each bitboard is read and written once per make and once per unmake, and
// the mailbox bytes are written last: byte stores may alias anything, and a
// field stored and read back again in one make is a chain of store-to-load
// latencies from one move to the next.
template <int Us>
__attribute__((always_inline)) inline void makeMoveFor(ChessBoard &__restrict b, ChessMove m,
                                                       ChessUndo &__restrict undo) {
    constexpr int Them = Us ^ 1;
    const int from = moveFrom(m), to = moveTo(m), piece = movePiece(m);
    const int captured = moveCaptured(m), promotion = movePromotion(m);
    // The mover's own piece moves, and no move ever takes a king.
    assert((b.pieces[Us][piece] >> from) & 1);
    assert(captured != KING);
    const int oldRights = b.castling, oldFile = b.enPassant;

    undo.hashKey = b.hashKey;
    undo.pawnHashKey = b.pawnHashKey;
    undo.move = m;
    undo.castling = (uint8_t)oldRights;
    undo.enPassant = (uint8_t)oldFile;
    undo.halfmoveClock = b.halfmoveClock;

    const bool resetsClock = (m & MOVE_CAPTURED_MASK) || (m & MOVE_PIECE_MASK) == ((ChessMove)PAWN << 12);
    b.halfmoveClock = resetsClock ? 0 : (uint8_t)(b.halfmoveClock + 1);

    uint64_t key = b.hashKey ^ Zobrist::hashkey_side;
    if (oldFile) key ^= Zobrist::hashkey_enpassant[oldFile - 1];
    int rights = oldRights;

    if (m & MOVE_CASTLE) {
        makeCastle<Us>(b, m, key);
        rights &= ~(castleRight(Us, false) | castleRight(Us, true));
        b.enPassant = 0;
    } else {
        const Bitboard fromBit = bit(from), toBit = bit(to), fromTo = fromBit | toBit;
        Bitboard occupied = b.occupied ^ fromBit;
        b.colourPieces[Us] ^= fromTo;
        key ^= Zobrist::pieceKey(Us, piece, from);

        int capSq = to;
        if (captured) {
            if (m & MOVE_EN_PASSANT) {
                capSq = Us == WHITE ? to - 8 : to + 8;
                occupied ^= bit(capSq);
            }
            const Bitboard capBit = bit(capSq);
            b.colourPieces[Them] ^= capBit;
            b.pieces[Them][captured] ^= capBit;
            b.materialSignature -= matCountMask[Them * 8 + captured];
            b.material[Them] -= PieceCaptureValue[captured];
            b.phase[Them] -= PieceGamePhaseValue[captured];
            b.phaseTotal -= PieceGamePhaseValue[captured];
            key ^= Zobrist::pieceKey(Them, captured, capSq);
            if (captured == ROOK && rights) dropRookRight(b, Them, capSq, rights);
            if (captured == PAWN) b.pawnHashKey ^= Zobrist::pieceKey(Them, PAWN, capSq);
        }
        b.occupied = occupied | toBit;

        int arriving = piece;
        if (promotion) {
            b.pieces[Us][PAWN] ^= fromBit;
            b.pieces[Us][promotion] ^= toBit;
            b.materialSignature += matCountMask[Us * 8 + promotion] - matCountMask[Us * 8 + PAWN];
            b.material[Us] += PieceCaptureValue[promotion] - PieceCaptureValue[PAWN];
            b.phase[Us] += PieceGamePhaseValue[promotion];
            b.phaseTotal += PieceGamePhaseValue[promotion];
            b.pawnHashKey ^= Zobrist::pieceKey(Us, PAWN, from);
            arriving = promotion;
        } else {
            b.pieces[Us][piece] ^= fromTo;
            if (piece == PAWN) b.pawnHashKey ^= Zobrist::pieceKey(Us, PAWN, from) ^ Zobrist::pieceKey(Us, PAWN, to);
        }
        key ^= Zobrist::pieceKey(Us, arriving, to);

        if (piece == ROOK && rights) dropRookRight(b, Us, from, rights);
        if (piece == KING) {
            b.kingSquare[Us] = to;
            rights &= ~(castleRight(Us, false) | castleRight(Us, true));
        }

        if (m & MOVE_DOUBLE_PUSH) {
            b.enPassant = (uint8_t)(fileOf(to) + 1);
            key ^= Zobrist::hashkey_enpassant[fileOf(to)];
        } else {
            b.enPassant = 0;
        }

        b.mailbox[from] = EMPTY;
        b.mailbox[capSq] = EMPTY;  // en passant: the captured pawn's square
        b.mailbox[to] = (uint8_t)arriving;
    }

    if (rights != oldRights) {
        key ^= Zobrist::hashkey_castling[oldRights] ^ Zobrist::hashkey_castling[rights];
        b.castling = (uint8_t)rights;
    }
    b.hashKey = key;
    b.side = Them;
    b.opponent = Us;
    assert(b.isConsistent());
}

template <int Us>
__attribute__((always_inline)) inline void unmakeMoveFor(ChessBoard &__restrict b, ChessMove m,
                                                         const ChessUndo &__restrict undo) {
    constexpr int Them = Us ^ 1;
    b.side = Us;
    b.opponent = Them;

    if (m & MOVE_CASTLE) {
        unmakeCastle<Us>(b, m);
    } else {
        const int from = moveFrom(m), to = moveTo(m), piece = movePiece(m);
        const int captured = moveCaptured(m), promotion = movePromotion(m);
        const Bitboard fromBit = bit(from), toBit = bit(to), fromTo = fromBit | toBit;

        b.colourPieces[Us] ^= fromTo;
        if (promotion) {
            b.pieces[Us][promotion] ^= toBit;
            b.pieces[Us][PAWN] ^= fromBit;
            b.materialSignature -= matCountMask[Us * 8 + promotion] - matCountMask[Us * 8 + PAWN];
            b.material[Us] -= PieceCaptureValue[promotion] - PieceCaptureValue[PAWN];
            b.phase[Us] -= PieceGamePhaseValue[promotion];
            b.phaseTotal -= PieceGamePhaseValue[promotion];
        } else {
            b.pieces[Us][piece] ^= fromTo;
        }
        if (piece == KING) b.kingSquare[Us] = from;

        if (captured) {
            int capSq = to;
            Bitboard occupied = b.occupied ^ fromBit;
            if (m & MOVE_EN_PASSANT) {
                capSq = Us == WHITE ? to - 8 : to + 8;
                occupied ^= toBit | bit(capSq);
            }
            const Bitboard capBit = bit(capSq);
            b.occupied = occupied;
            b.colourPieces[Them] ^= capBit;
            b.pieces[Them][captured] ^= capBit;
            b.materialSignature += matCountMask[Them * 8 + captured];
            b.material[Them] += PieceCaptureValue[captured];
            b.phase[Them] += PieceGamePhaseValue[captured];
            b.phaseTotal += PieceGamePhaseValue[captured];
            b.mailbox[to] = EMPTY;
            b.mailbox[capSq] = (uint8_t)captured;
        } else {
            b.occupied ^= fromTo;
            b.mailbox[to] = EMPTY;
        }
        b.mailbox[from] = (uint8_t)piece;
    }

    b.hashKey = undo.hashKey;
    b.pawnHashKey = undo.pawnHashKey;
    b.castling = undo.castling;
    b.enPassant = undo.enPassant;
    b.halfmoveClock = undo.halfmoveClock;
    assert(b.isConsistent());
}

// The attack test of one square by one colour, in the order pawns, knights,
// bishops and queens, rooks and queens, king (all are combined, the answer
// is the same). The square's table entries are read when the test is built,
// so a caller testing one square after many moves reads them once.
template <int Attacker>
struct SquareAttackTest {
    Bitboard pawnSources, knightSources, kingSources;
    Bitboard bishopMask, bishopMagic, rookMask, rookMagic;
    const Bitboard *bishopTable, *rookTable;
    int bishopShift, rookShift;

    explicit SquareAttackTest(int sq)
        : pawnSources(pawnAttacks(Attacker ^ 1, sq)), knightSources(bbKnightAttack[sq]), kingSources(bbKingAttack[sq]),
          bishopMask(magicBishopMask[sq]), bishopMagic(magicBishopMagic[sq]), rookMask(magicRookMask[sq]),
          rookMagic(magicRookMagic[sq]), bishopTable(magicBishopPtr[sq]), rookTable(magicRookPtr[sq]),
          bishopShift(magicBishopShift[sq]), rookShift(magicRookShift[sq]) {}

    // Sliders see the given occupancy.
    bool attacked(const ChessBoard &b, Bitboard occupancy) const {
        const Bitboard *own = b.pieces[Attacker];
        const Bitboard diagonal = bishopTable[((occupancy & bishopMask) * bishopMagic) >> bishopShift];
        const Bitboard straight = rookTable[((occupancy & rookMask) * rookMagic) >> rookShift];
        return ((pawnSources & own[PAWN]) | (knightSources & own[KNIGHT]) | (diagonal & (own[BISHOP] | own[QUEEN])) |
                (straight & (own[ROOK] | own[QUEEN])) | (kingSources & own[KING])) != 0;
    }
};

// Whether a piece of Colour attacks sq, sliders seeing the given occupancy.
template <int Colour>
inline bool attackedBy(const ChessBoard &b, int sq, Bitboard occupancy) {
    return SquareAttackTest<Colour>(sq).attacked(b, occupancy);
}

}  // namespace boardmoves

// The colour-specialised make and unmake, shared by ChessBoard::makeMove and
// the perft counter, which calls them inline.
//
// The common move (no castling, en passant or promotion) takes one straight
// path with a branch for a capture and one for a pawn; the rare kinds take
// their own. Castling rights are updated from a mask per square, which also
// covers the king, the rooks and a rook taken on its square.
#pragma once

#include <cassert>

#include "board/castling.h"
#include "board/movekey.h"
#include "board/piecevalues.h"
#include "board/position.h"

namespace boardmoves {

inline Bitboard bit(int sq) { return squareSet(sq); }

// Moves that leave the common path.
const uint32_t MOVE_SPECIAL_MASK = MOVE_CASTLE | MOVE_EN_PASSANT | MOVE_PROMOTION_MASK;

// Field by field: a copy of a whole saved state goes through a temporary whose
// narrow stores a wide load then cannot take its value from.
inline void saveState(const ChessBoard &b, ChessMove m, ChessUndo &undo) {
    undo.hashKey = b.hashKey;
    undo.pawnHashKey = b.pawnHashKey;
    undo.move = m;
    undo.castling = b.castling;
    undo.enPassant = b.enPassant;
    undo.halfmoveClock = b.halfmoveClock;
}

inline void restoreState(ChessBoard &b, const ChessUndo &undo) {
    b.hashKey = undo.hashKey;
    b.pawnHashKey = undo.pawnHashKey;
    b.castling = undo.castling;
    b.enPassant = undo.enPassant;
    b.halfmoveClock = undo.halfmoveClock;
}

// The fields of a move word and the one-square sets of its squares, read
// once: a caller that makes and unmakes a move back to back hands the same
// parts to both instead of decoding the word twice. A generator that makes
// its moves at once hands over the fields it already has.
struct MoveParts {
    // Unsigned, so that indexing with them needs no sign extension.
    unsigned from, to, piece, captured;
    Bitboard fromBit, toBit;

    explicit MoveParts(ChessMove m) : MoveParts(moveFrom(m), moveTo(m), movePiece(m), moveCaptured(m)) {}
    MoveParts(unsigned from, unsigned to, unsigned piece, unsigned captured)
        : from(from), to(to), piece(piece), captured(captured), fromBit(bit(from)), toBit(bit(to)) {}
};

// What every move made from one position starts from: the state unmake
// restores, and the parts of the next state that no move changes. A caller
// that makes many moves from one position (perft's loops) works it out once.
struct MoveStart {
    ChessUndo saved;         // its move field is left unset
    uint64_t key;            // the hash key, side switched and any en passant file dropped
    Bitboard castleSquares;  // squares whose move can drop a right; none once no right is left
    uint16_t halfmoveClock;  // the clock after a move that is neither a capture nor a pawn move

    explicit MoveStart(const ChessBoard &b)
        : saved{b.hashKey, b.pawnHashKey, MOVE_NONE, b.castling, b.enPassant, b.halfmoveClock},
          key(startKey(b)),
          castleSquares(b.castling ? b.castleSquares : 0),
          halfmoveClock((uint16_t)(b.halfmoveClock + 1)) {}

    // Whether the move may drop a castling right (only such a move changes them).
    bool mayDropRight(const MoveParts &parts) const { return (parts.fromBit | parts.toBit) & castleSquares; }
};

// Takes the enemy piece off capSq (bitboards and counts; the mailbox and the
// occupancy are left to the caller) and returns the change of the hash key.
// Always inlined: a profile trained on quiet leaves would otherwise call it,
// and captures are common elsewhere.
template <int Them>
__attribute__((always_inline)) inline uint64_t removeCaptured(ChessBoard &b, int captured, int capSq) {
    const Bitboard capBit = bit(capSq);
    b.colourPieces[Them] ^= capBit;
    b.pieces[Them][captured] ^= capBit;
    b.materialSignature -= matCountMask[Them * 8 + captured];
    b.material[Them] -= PieceCaptureValue[captured];
    b.phase[Them] -= PieceGamePhaseValue[captured];
    b.phaseTotal -= PieceGamePhaseValue[captured];
    if (captured == PAWN) b.pawnHashKey ^= pieceKeys(Them, PAWN)[capSq];
    return capturedKey(Them, captured, capSq);
}

template <int Them>
__attribute__((always_inline)) inline void restoreCaptured(ChessBoard &b, int captured, int capSq) {
    const Bitboard capBit = bit(capSq);
    b.colourPieces[Them] ^= capBit;
    b.pieces[Them][captured] ^= capBit;
    b.materialSignature += matCountMask[Them * 8 + captured];
    b.material[Them] += PieceCaptureValue[captured];
    b.phase[Them] += PieceGamePhaseValue[captured];
    b.phaseTotal += PieceGamePhaseValue[captured];
}

// The squares of a castling move (the move word holds king and rook squares).
struct CastleSquares {
    int from, rookFrom, kingTo, rookTo;
    Bitboard before, after;  // king and rook squares before and after
};

template <int Us>
inline CastleSquares castleSquares(ChessMove m) {
    const int from = moveFrom(m), rookFrom = moveTo(m);
    const bool queenSide = rookFrom < from;
    const int kingTo = kingCastleTarget[Us][queenSide], rookTo = rookCastleTarget[Us][queenSide];
    return {from, rookFrom, kingTo, rookTo, bit(from) | bit(rookFrom), bit(kingTo) | bit(rookTo)};
}

// King off, rook across, king on: this order handles every overlap of the
// four squares, also a king or rook that does not move. Returns the change of
// the hash key (a value, so that the caller's key can stay in a register).
template <int Us>
inline uint64_t makeCastle(ChessBoard &b, ChessMove m) {
    const auto [from, rookFrom, kingTo, rookTo, before, after] = castleSquares<Us>(m);

    b.occupied = (b.occupied & ~before) | after;
    b.colourPieces[Us] = (b.colourPieces[Us] & ~before) | after;
    b.pieces[Us][KING] ^= bit(from) ^ bit(kingTo);
    b.pieces[Us][ROOK] ^= bit(rookFrom) ^ bit(rookTo);
    b.kingSquare[Us] = kingTo;

    b.mailbox[from] = EMPTY;
    b.mailbox[rookFrom] = EMPTY;
    b.mailbox[rookTo] = ROOK;
    b.mailbox[kingTo] = KING;
    return pieceKeys(Us, KING)[from] ^ pieceKeys(Us, KING)[kingTo] ^ pieceKeys(Us, ROOK)[rookFrom] ^
           pieceKeys(Us, ROOK)[rookTo];
}

template <int Us>
inline void unmakeCastle(ChessBoard &b, ChessMove m) {
    const auto [from, rookFrom, kingTo, rookTo, before, after] = castleSquares<Us>(m);

    b.occupied = (b.occupied & ~after) | before;
    b.colourPieces[Us] = (b.colourPieces[Us] & ~after) | before;
    b.pieces[Us][KING] ^= bit(from) ^ bit(kingTo);
    b.pieces[Us][ROOK] ^= bit(rookFrom) ^ bit(rookTo);
    b.kingSquare[Us] = from;

    b.mailbox[kingTo] = EMPTY;
    b.mailbox[rookTo] = EMPTY;
    b.mailbox[rookFrom] = ROOK;
    b.mailbox[from] = KING;
}

// En passant and promotions, with or without a capture; returns the change of
// the hash key.
template <int Us>
inline uint64_t makePawnSpecial(ChessBoard &b, ChessMove m) {
    constexpr int Them = Us ^ 1;
    const int from = moveFrom(m), to = moveTo(m), captured = moveCaptured(m), promotion = movePromotion(m);
    const Bitboard fromBit = bit(from), toBit = bit(to);
    const int capSq = (m & MOVE_EN_PASSANT) ? (Us == WHITE ? to - 8 : to + 8) : to;
    Bitboard occupied = (b.occupied ^ fromBit) | toBit;
    uint64_t key = pieceKeys(Us, PAWN)[from];
    if (captured) key ^= removeCaptured<Them>(b, captured, capSq);
    if (m & MOVE_EN_PASSANT) occupied ^= bit(capSq);
    b.occupied = occupied;
    b.colourPieces[Us] ^= fromBit | toBit;
    b.pawnHashKey ^= pieceKeys(Us, PAWN)[from];

    int arriving = PAWN;
    if (promotion) {
        b.pieces[Us][PAWN] ^= fromBit;
        b.pieces[Us][promotion] ^= toBit;
        b.materialSignature += matCountMask[Us * 8 + promotion] - matCountMask[Us * 8 + PAWN];
        b.material[Us] += PieceCaptureValue[promotion] - PieceCaptureValue[PAWN];
        b.phase[Us] += PieceGamePhaseValue[promotion];
        b.phaseTotal += PieceGamePhaseValue[promotion];
        arriving = promotion;
    } else {
        b.pieces[Us][PAWN] ^= fromBit | toBit;
        b.pawnHashKey ^= pieceKeys(Us, PAWN)[to];
    }
    key ^= pieceKeys(Us, arriving)[to];
    b.halfmoveClock = 0;

    b.mailbox[from] = EMPTY;
    b.mailbox[capSq] = EMPTY;  // en passant: the captured pawn's square
    b.mailbox[to] = (uint8_t)arriving;
    return key;
}

template <int Us>
inline void unmakePawnSpecial(ChessBoard &b, ChessMove m) {
    constexpr int Them = Us ^ 1;
    const int from = moveFrom(m), to = moveTo(m), captured = moveCaptured(m), promotion = movePromotion(m);
    const Bitboard fromBit = bit(from), toBit = bit(to);
    const int capSq = (m & MOVE_EN_PASSANT) ? (Us == WHITE ? to - 8 : to + 8) : to;
    Bitboard occupied = (b.occupied ^ toBit) | fromBit;
    if (captured) {
        restoreCaptured<Them>(b, captured, capSq);
        occupied |= bit(capSq);
    }
    b.occupied = occupied;
    b.colourPieces[Us] ^= fromBit | toBit;
    if (promotion) {
        b.pieces[Us][promotion] ^= toBit;
        b.pieces[Us][PAWN] ^= fromBit;
        b.materialSignature -= matCountMask[Us * 8 + promotion] - matCountMask[Us * 8 + PAWN];
        b.material[Us] -= PieceCaptureValue[promotion] - PieceCaptureValue[PAWN];
        b.phase[Us] -= PieceGamePhaseValue[promotion];
        b.phaseTotal -= PieceGamePhaseValue[promotion];
    } else {
        b.pieces[Us][PAWN] ^= fromBit | toBit;
    }

    b.mailbox[to] = EMPTY;
    b.mailbox[capSq] = (uint8_t)captured;  // en passant: the captured pawn's square
    b.mailbox[from] = PAWN;
}

// Each bitboard is read and written once per make and once per unmake, and
// the mailbox bytes are written last: byte stores may alias anything, and a
// field stored and read back again in one make is a chain of store-to-load
// latencies from one move to the next.

// What every make begins with; returns the hash key before the move's own change.
__attribute__((always_inline)) inline uint64_t beginMake(ChessBoard &b, const MoveStart &start) {
    assert(b.hashKey == start.saved.hashKey && b.castling == start.saved.castling);
    if (start.saved.enPassant) b.enPassant = 0;
    return start.key;
}

// The common move (no castling, en passant or promotion) on the board;
// returns the change of the hash key.
template <int Us>
__attribute__((always_inline)) inline uint64_t makeCommon(ChessBoard &__restrict b, const MoveParts &parts,
                                                          bool doublePush, const MoveStart &start) {
    constexpr int Them = Us ^ 1;
    const unsigned from = parts.from, to = parts.to, piece = parts.piece, captured = parts.captured;
    // The mover's own piece moves, and no move ever takes a king.
    assert((b.pieces[Us][piece] >> from) & 1);
    assert(captured != KING);
    const Bitboard fromBit = parts.fromBit, toBit = parts.toBit, fromTo = fromBit | toBit;
    b.pieces[Us][piece] ^= fromTo;
    b.colourPieces[Us] ^= fromTo;
    // A capture leaves the target occupied.
    b.occupied ^= captured ? fromBit : fromTo;
    // The key terms are those of keyAfterMove (board/movekey.h), added here as
    // the board changes: summed apart in one function shared with it, they
    // made perft 1.4 % slower.
    uint64_t key = 0;
    if (captured) key = removeCaptured<Them>(b, captured, to);
    // One store of the clock: a capture or a pawn move resets it.
    b.halfmoveClock = captured || piece == PAWN ? 0 : start.halfmoveClock;
    const uint64_t pieceMoveKey = moverKey(Us, piece, from, to);
    key ^= pieceMoveKey;
    if (piece == PAWN) {
        b.pawnHashKey ^= pieceMoveKey;
        if (doublePush) {
            b.enPassant = (uint8_t)(fileOf(to) + 1);
            key ^= doublePushKey(to);
        }
    } else if (piece == KING) {
        b.kingSquare[Us] = to;
    }
    b.mailbox[from] = EMPTY;
    b.mailbox[to] = (uint8_t)piece;
    return key;
}

// What every make ends with: castling rights, the key and the side to move.
template <int Us>
__attribute__((always_inline)) inline void endMake(ChessBoard &__restrict b, const MoveParts &parts, uint64_t key,
                                                   const MoveStart &__restrict start) {
    if (start.mayDropRight(parts)) {
        const int oldRights = start.saved.castling;
        const int rights = rightsAfterMove(b, parts.from, parts.to, oldRights);
        if (rights != oldRights) {
            key ^= castlingKeyChange(oldRights, rights);
            b.castling = (uint8_t)rights;
        }
    }
    b.hashKey = key;
    b.side = Us ^ 1;
    b.opponent = Us;
    assert(b.isConsistent());
}

template <int Us>
__attribute__((always_inline)) inline void makeMoveFor(ChessBoard &__restrict b, ChessMove m, const MoveParts &parts,
                                                       const MoveStart &__restrict start) {
    uint64_t key = beginMake(b, start);
    if (!(m & MOVE_SPECIAL_MASK)) {
        key ^= makeCommon<Us>(b, parts, (m & MOVE_DOUBLE_PUSH) != 0, start);
    } else {
        assert((b.pieces[Us][movePiece(m)] >> parts.from) & 1);
        assert(moveCaptured(m) != KING);
        if (m & MOVE_CASTLE) {
            b.halfmoveClock = start.halfmoveClock;
            key ^= makeCastle<Us>(b, m);
        } else {
            key ^= makePawnSpecial<Us>(b, m);  // resets the clock
        }
    }
    endMake<Us>(b, parts, key, start);
}

// A move known to be of the common kind, by a caller that has its parts.
template <int Us>
__attribute__((always_inline)) inline void makeCommonMoveFor(ChessBoard &__restrict b, const MoveParts &parts,
                                                             bool doublePush, const MoveStart &__restrict start) {
    uint64_t key = beginMake(b, start);
    key ^= makeCommon<Us>(b, parts, doublePush, start);
    endMake<Us>(b, parts, key, start);
}

template <int Us>
__attribute__((always_inline)) inline void makeMoveFor(ChessBoard &__restrict b, ChessMove m, const MoveParts &parts,
                                                       ChessUndo &__restrict undo) {
    saveState(b, m, undo);
    makeMoveFor<Us>(b, m, parts, MoveStart(b));
}

template <int Us>
__attribute__((always_inline)) inline void makeMoveFor(ChessBoard &__restrict b, ChessMove m,
                                                       ChessUndo &__restrict undo) {
    makeMoveFor<Us>(b, m, MoveParts(m), undo);
}

template <int Us>
__attribute__((always_inline)) inline void unmakeCommon(ChessBoard &__restrict b, const MoveParts &parts) {
    const unsigned from = parts.from, to = parts.to, piece = parts.piece, captured = parts.captured;
    const Bitboard fromBit = parts.fromBit, toBit = parts.toBit, fromTo = fromBit | toBit;
    b.pieces[Us][piece] ^= fromTo;
    b.colourPieces[Us] ^= fromTo;
    if (piece == KING) b.kingSquare[Us] = from;
    b.occupied ^= captured ? fromBit : fromTo;
    if (captured) restoreCaptured<Us ^ 1>(b, captured, to);
    b.mailbox[to] = (uint8_t)captured;
    b.mailbox[from] = (uint8_t)piece;
}

// What every unmake begins with: the side to move and the saved state.
template <int Us>
__attribute__((always_inline)) inline void beginUnmake(ChessBoard &__restrict b, const ChessUndo &__restrict undo) {
    b.side = Us;
    b.opponent = Us ^ 1;
    restoreState(b, undo);
}

template <int Us>
__attribute__((always_inline)) inline void unmakeMoveFor(ChessBoard &__restrict b, ChessMove m,
                                                         const MoveParts &parts,
                                                         const ChessUndo &__restrict undo) {
    beginUnmake<Us>(b, undo);
    if (!(m & MOVE_SPECIAL_MASK)) {
        unmakeCommon<Us>(b, parts);
    } else if (m & MOVE_CASTLE) {
        unmakeCastle<Us>(b, m);
    } else {
        unmakePawnSpecial<Us>(b, m);
    }
    assert(b.isConsistent());
}

// Unmake of a common move made from start: only the state the move changed
// is written back. A caller that makes and unmakes every leaf feels each
// store it saves.
template <int Us>
__attribute__((always_inline)) inline void unmakeCommonMoveFor(ChessBoard &__restrict b, const MoveParts &parts,
                                                               const MoveStart &__restrict start) {
    const ChessUndo &saved = start.saved;
    b.side = Us;
    b.opponent = Us ^ 1;
    b.hashKey = saved.hashKey;
    b.halfmoveClock = saved.halfmoveClock;
    if (parts.piece == PAWN || parts.captured == PAWN) b.pawnHashKey = saved.pawnHashKey;
    if (saved.enPassant || parts.piece == PAWN) b.enPassant = saved.enPassant;
    if (start.mayDropRight(parts)) b.castling = saved.castling;
    unmakeCommon<Us>(b, parts);
    assert(b.isConsistent());
}

template <int Us>
__attribute__((always_inline)) inline void unmakeMoveFor(ChessBoard &__restrict b, ChessMove m,
                                                         const ChessUndo &__restrict undo) {
    unmakeMoveFor<Us>(b, m, MoveParts(m), undo);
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

// The bitboard move generators, one code path per colour, written against a
// move sink so that the same rules feed a move list (movegen.cpp) and perft's
// last ply, which makes every move as it is generated.
//
// Sets are walked lowest square first and pawn moves are produced set-wise
// (one set of targets per kind of step): the move picker's stable sort keeps
// this order among equal scores.
//
// A sink takes every move as its word. A move of the common kind (no
// castling, en passant or promotion) comes with its fields too, the piece
// type fixed at compile time, so that a sink making the move at once need not
// decode the word (the word is then never built):
//   sink.template common<Piece>(word, from, to, captured, doublePush);
//   sink.special(word);
#pragma once

#include "board/castling.h"
#include "board/position.h"

namespace generation {

inline Bitboard bit(int sq) { return squareSet(sq); }

// The generators' output as a list of move words.
struct MoveListSink {
    ChessMoveEntry *p;

    template <int Piece>
    void common(ChessMove word, int, int, int, bool) {
        (p++)->move = word;
    }
    void special(ChessMove word) { (p++)->move = word; }
};

template <int Shift>
inline Bitboard shifted(Bitboard b) {
    return Shift > 0 ? b << Shift : b >> -Shift;
}

// Pawn geometry of one colour. The 7-diagonal is +7 for White (toward the
// a-file) and -7 for Black (toward the h-file); the 9-diagonal likewise.
template <int Us>
struct PawnRules {
    static constexpr int Push = Us == WHITE ? 8 : -8;
    static constexpr int Diag7 = Us == WHITE ? 7 : -7;
    static constexpr int Diag9 = Us == WHITE ? 9 : -9;
    // Targets of a diagonal step that wrapped across the board edge.
    static constexpr Bitboard Diag7Keep = Us == WHITE ? ~0x8080808080808080ULL : ~0x0101010101010101ULL;
    static constexpr Bitboard Diag9Keep = Us == WHITE ? ~0x0101010101010101ULL : ~0x8080808080808080ULL;
    static constexpr Bitboard SeventhRank = Us == WHITE ? 0x00FF000000000000ULL : 0x000000000000FF00ULL;
    static constexpr Bitboard ThirdRank = Us == WHITE ? 0x0000000000FF0000ULL : 0x0000FF0000000000ULL;
    static constexpr Bitboard SecondRank = Us == WHITE ? 0x000000000000FF00ULL : 0x00FF000000000000ULL;
};

inline ChessMove moveWord(int from, int to, int piece, int captured) {
    return (ChessMove)from | ((ChessMove)to << 6) | ((ChessMove)piece << 12) | ((ChessMove)captured << 15);
}

const ChessMove PROMOTE_QUEEN = (ChessMove)QUEEN << 18;
const ChessMove PROMOTE_ROOK = (ChessMove)ROOK << 18;
const ChessMove PROMOTE_KNIGHT = (ChessMove)KNIGHT << 18;
const ChessMove PROMOTE_BISHOP = (ChessMove)BISHOP << 18;

template <bool AllPromotions, typename Sink>
inline void addPromotions(Sink &sink, ChessMove base) {
    sink.special(base | PROMOTE_QUEEN);
    if (AllPromotions) {
        sink.special(base | PROMOTE_ROOK);
        sink.special(base | PROMOTE_KNIGHT);
        sink.special(base | PROMOTE_BISHOP);
    }
}

template <int Piece>
inline Bitboard attacksOf(int sq, Bitboard occupied) {
    switch (Piece) {
    case KNIGHT: return bbKnightAttack[sq];
    case BISHOP: return bishopAttacks(sq, occupied);
    case ROOK: return rookAttacks(sq, occupied);
    case QUEEN: return queenAttacks(sq, occupied);
    default: return bbKingAttack[sq];
    }
}

// Whether the targets of a generator step may hold enemy pieces: then the
// captured field comes from the mailbox, else it is 0.
enum { QUIET_TARGETS = 0, ANY_TARGETS = 1 };

template <int Targets>
inline int capturedOn(const ChessBoard &b, int sq) {
    return Targets == ANY_TARGETS ? (int)b.mailbox[sq] : (int)EMPTY;
}

// Moves of one piece (base: its square and type) to the squares of to.
template <int Targets, int Piece, typename Sink>
inline void addTargets(const ChessBoard &b, Sink &sink, ChessMove base, Bitboard to) {
    while (to) {
        const int sq = popLsb(to);
        const int captured = capturedOn<Targets>(b, sq);
        sink.template common<Piece>(base | ((ChessMove)sq << 6) | ((ChessMove)captured << 15), moveFrom(base), sq,
                                    captured, false);
    }
}

// The quiet targets of the pieces other than pawns, noted by the capture pass
// of a full generation so that its quiet pass need not look their attacks up
// again; pieces without quiet targets are left out. Room for a piece on every
// square: no position can overflow it.
struct PieceReach {
    static_assert(KNIGHT == PAWN + 1 && BISHOP == KNIGHT + 1 && ROOK == BISHOP + 1 && QUEEN == ROOK + 1 &&
                      KING == QUEEN + 1,
                  "the noted pieces are walked type after type");
    ChessMove base[64];  // square and type of each piece, in generation order
    Bitboard quietTargets[64];
    int count = 0;
    int endOf[KING + 1] = {};  // where the pieces of each type end (no pawn is noted)

    void note(ChessMove pieceBase, Bitboard attacks, Bitboard empty) {
        if (!(attacks & empty)) return;
        base[count] = pieceBase;
        quietTargets[count++] = attacks & empty;
    }
};

// Moves of every piece of one type to the squares of targets; the pieces'
// quiet targets are noted in reach when one is given.
template <int Us, int Piece, int Targets = ANY_TARGETS, typename Sink>
inline void addPieceMoves(const ChessBoard &b, Sink &sink, Bitboard sources, Bitboard targets,
                          PieceReach *reach = nullptr) {
    while (sources) {
        const int from = popLsb(sources);
        const Bitboard attacks = attacksOf<Piece>(from, b.occupied);
        const ChessMove base = moveWord(from, 0, Piece, EMPTY);
        if (reach) reach->note(base, attacks, ~b.occupied);
        addTargets<Targets, Piece>(b, sink, base, attacks & targets);
    }
    if (reach) reach->endOf[Piece] = reach->count;
}

// Pawn steps of one kind: targets are the destination squares, the source is
// the destination minus the step.
// The square fields of the word, from = to - Step and to, add up to
// to * 65 - Step (they do not overlap, so the sum is their union).
template <int Step, int Targets = ANY_TARGETS, typename Sink>
inline void addPawnSteps(const ChessBoard &b, Sink &sink, Bitboard targets, ChessMove flags) {
    const ChessMove rest = (moveWord(0, 0, PAWN, EMPTY) | flags) - (ChessMove)Step;
    while (targets) {
        const int to = popLsb(targets);
        const int captured = capturedOn<Targets>(b, to);
        sink.template common<PAWN>((ChessMove)to * 65 + rest + ((ChessMove)captured << 15), to - Step, to, captured,
                                   (flags & MOVE_DOUBLE_PUSH) != 0);
    }
}

template <int Step, bool AllPromotions, typename Sink>
inline void addPromotionSteps(const ChessBoard &b, Sink &sink, Bitboard targets) {
    while (targets) {
        const int to = popLsb(targets);
        addPromotions<AllPromotions>(sink, moveWord(to - Step, to, PAWN, b.mailbox[to]));
    }
}

// Square of the enemy pawn that has just advanced two squares (en-passant file set).
template <int Us>
inline int pushedPawnSquare(const ChessBoard &b) {
    return (Us == WHITE ? 32 : 24) + b.enPassant - 1;
}

// The pushed pawn is there and the square it passed is free. Both hold after
// any double push; the test keeps a FEN with a made-up en-passant square from
// producing a capture of a piece that is not there.
template <int Us>
inline bool enPassantPossible(const ChessBoard &b) {
    const int pushed = pushedPawnSquare<Us>(b);
    const int target = Us == WHITE ? pushed + 8 : pushed - 8;
    return (b.pieces[Us ^ 1][PAWN] & bit(pushed)) && !(b.occupied & bit(target));
}

// En-passant captures onto the target square by every own pawn attacking it.
template <int Us, typename Sink>
inline void addEnPassant(const ChessBoard &b, Sink &sink) {
    const int file = b.enPassant - 1;
    const int target = Us == WHITE ? 40 + file : 16 + file;
    Bitboard sources = pawnAttacks(Us ^ 1, target) & b.pieces[Us][PAWN];
    while (sources) {
        const int from = popLsb(sources);
        sink.special(moveWord(from, target, PAWN, PAWN) | MOVE_EN_PASSANT);
    }
}

// With NoteReach the pieces' quiet targets are noted in *noted for the quiet pass.
template <int Us, bool AllPromotions, bool NoteReach = false, typename Sink>
void captures(const ChessBoard &b, Sink &sink, PieceReach *noted = nullptr) {
    typedef PawnRules<Us> R;
    constexpr int Them = Us ^ 1;
    const Bitboard enemy = b.colourPieces[Them];
    const Bitboard *own = b.pieces[Us];
    PieceReach *reach = NoteReach ? noted : nullptr;

    addPieceMoves<Us, KNIGHT>(b, sink, own[KNIGHT], enemy, reach);
    addPieceMoves<Us, BISHOP>(b, sink, own[BISHOP], enemy, reach);
    addPieceMoves<Us, ROOK>(b, sink, own[ROOK], enemy, reach);
    addPieceMoves<Us, QUEEN>(b, sink, own[QUEEN], enemy, reach);
    addPieceMoves<Us, KING>(b, sink, own[KING], enemy, reach);

    const Bitboard pawns = own[PAWN] & ~R::SeventhRank;
    addPawnSteps<R::Diag7>(b, sink, shifted<R::Diag7>(pawns) & R::Diag7Keep & enemy, 0);
    addPawnSteps<R::Diag9>(b, sink, shifted<R::Diag9>(pawns) & R::Diag9Keep & enemy, 0);

    if (b.enPassant && enPassantPossible<Us>(b)) addEnPassant<Us>(b, sink);

    const Bitboard promoting = own[PAWN] & R::SeventhRank;
    if (promoting) {
        addPromotionSteps<R::Diag7, AllPromotions>(b, sink, shifted<R::Diag7>(promoting) & R::Diag7Keep & enemy);
        addPromotionSteps<R::Diag9, AllPromotions>(b, sink, shifted<R::Diag9>(promoting) & R::Diag9Keep & enemy);
        addPromotionSteps<R::Push, AllPromotions>(b, sink, shifted<R::Push>(promoting) & ~b.occupied);
    }
}

// Castling, king side first; every emitted castling move is legal.
template <int Us, typename Sink>
inline void addCastling(const ChessBoard &b, Sink &sink) {
    if (!(b.castling & (castleRight(Us, false) | castleRight(Us, true)))) return;
    for (int queenSide = 0; queenSide < 2; queenSide++) {
        const int index = castleIndex(Us, queenSide != 0);
        if (!(b.castling & castleRight(Us, queenSide != 0)) || (b.occupied & b.castleEmptyMask[index])) continue;
        if (!castlingIsSafeFor<Us>(b, queenSide != 0)) continue;
        sink.special(moveWord(b.kingStartSquare[Us], b.castleRookSquare[index], KING, EMPTY) | MOVE_CASTLE);
    }
}

// Pawn pushes that do not promote: single steps, then double steps.
template <int Us, typename Sink>
inline void addQuietPawnSteps(const ChessBoard &b, Sink &sink) {
    typedef PawnRules<Us> R;
    const Bitboard empty = ~b.occupied;
    const Bitboard single = shifted<R::Push>(b.pieces[Us][PAWN] & ~R::SeventhRank) & empty;
    addPawnSteps<R::Push, QUIET_TARGETS>(b, sink, single, 0);
    const Bitboard twice = shifted<R::Push>(single & R::ThirdRank) & empty;
    addPawnSteps<2 * R::Push, QUIET_TARGETS>(b, sink, twice, MOVE_DOUBLE_PUSH);
}

// The quiet moves of the noted pieces of one type (the pieces before them
// are of the type before).
template <int Piece, typename Sink>
inline void addNotedQuietMoves(const ChessBoard &b, Sink &sink, const PieceReach &reach) {
    for (int i = reach.endOf[Piece - 1]; i < reach.endOf[Piece]; i++)
        addTargets<QUIET_TARGETS, Piece>(b, sink, reach.base[i], reach.quietTargets[i]);
}

// The quiet moves in the order of a quiet pass of their own, the pieces'
// targets taken from the capture pass of the same position.
template <int Us, typename Sink>
inline void quietMovesAfterCaptures(const ChessBoard &b, Sink &sink, const PieceReach &reach) {
    addCastling<Us>(b, sink);
    addNotedQuietMoves<KNIGHT>(b, sink, reach);
    addNotedQuietMoves<BISHOP>(b, sink, reach);
    addNotedQuietMoves<ROOK>(b, sink, reach);
    addNotedQuietMoves<QUEEN>(b, sink, reach);
    addNotedQuietMoves<KING>(b, sink, reach);
    addQuietPawnSteps<Us>(b, sink);
}

// Every square a piece of Colour attacks, sliders seeing the given occupancy:
// a square is in it exactly when the attack test of that square says so.
template <int Colour>
inline Bitboard attackedSquares(const ChessBoard &b, Bitboard occupancy) {
    typedef PawnRules<Colour> R;
    const Bitboard *their = b.pieces[Colour];
    Bitboard attacked = (shifted<R::Diag7>(their[PAWN]) & R::Diag7Keep) | (shifted<R::Diag9>(their[PAWN]) & R::Diag9Keep);
    for (Bitboard s = their[KING]; s;) attacked |= bbKingAttack[popLsb(s)];
    for (Bitboard s = their[KNIGHT]; s;) attacked |= bbKnightAttack[popLsb(s)];
    for (Bitboard s = their[BISHOP] | their[QUEEN]; s;) attacked |= bishopAttacks(popLsb(s), occupancy);
    for (Bitboard s = their[ROOK] | their[QUEEN]; s;) attacked |= rookAttacks(popLsb(s), occupancy);
    return attacked;
}

template <int Us, bool AllPromotions, typename Sink>
void evasions(const ChessBoard &b, Sink &sink) {
    typedef PawnRules<Us> R;
    constexpr int Them = Us ^ 1;
    const Bitboard *own = b.pieces[Us];
    const Bitboard *their = b.pieces[Them];
    const int king = b.kingSquare[Us];

    // King steps to squares no enemy piece attacks, seen with the king off the
    // board so that a slider's line through its old square counts.
    Bitboard steps = bbKingAttack[king] & ~b.colourPieces[Us];
    if (steps) steps &= ~attackedSquares<Them>(b, b.occupied & ~bit(king));
    while (steps) {
        const int to = popLsb(steps);
        const int captured = b.mailbox[to];
        sink.template common<KING>(moveWord(king, to, KING, captured), king, to, captured, false);
    }

    const Bitboard checkers = (pawnAttacks(Us, king) & their[PAWN]) | (bbKnightAttack[king] & their[KNIGHT]) |
                              (bishopAttacks(king, b.occupied) & (their[BISHOP] | their[QUEEN])) |
                              (rookAttacks(king, b.occupied) & (their[ROOK] | their[QUEEN]));
    if (!checkers || moreThanOne(checkers)) return;

    const int checker = lsb(checkers);
    const Bitboard blocks = between(king, checker);
    const Bitboard targets = (checkers | blocks) & ~b.colourPieces[Us];

    addPieceMoves<Us, KNIGHT>(b, sink, own[KNIGHT], targets);
    addPieceMoves<Us, BISHOP>(b, sink, own[BISHOP], targets);
    addPieceMoves<Us, ROOK>(b, sink, own[ROOK], targets);
    addPieceMoves<Us, QUEEN>(b, sink, own[QUEEN], targets);

    const Bitboard pawns = own[PAWN] & ~R::SeventhRank;
    addPawnSteps<R::Diag7>(b, sink, shifted<R::Diag7>(pawns) & R::Diag7Keep & checkers, 0);
    addPawnSteps<R::Diag9>(b, sink, shifted<R::Diag9>(pawns) & R::Diag9Keep & checkers, 0);

    if (b.enPassant && checker == pushedPawnSquare<Us>(b) && enPassantPossible<Us>(b)) addEnPassant<Us>(b, sink);

    const Bitboard promoting = own[PAWN] & R::SeventhRank;
    if (promoting) {
        addPromotionSteps<R::Diag7, AllPromotions>(b, sink, shifted<R::Diag7>(promoting) & R::Diag7Keep & checkers);
        addPromotionSteps<R::Diag9, AllPromotions>(b, sink, shifted<R::Diag9>(promoting) & R::Diag9Keep & checkers);
    }

    if (blocks) {
        const Bitboard empty = ~b.occupied;
        const Bitboard single = shifted<R::Push>(pawns) & empty;
        addPawnSteps<R::Push>(b, sink, single & blocks, 0);
        addPawnSteps<2 * R::Push>(b, sink, shifted<R::Push>(single & R::ThirdRank) & empty & blocks,
                                  MOVE_DOUBLE_PUSH);
        if (promoting) addPromotionSteps<R::Push, AllPromotions>(b, sink, shifted<R::Push>(promoting) & empty & blocks);
    }
}

// Every move: evasions when in check, else captures followed by quiet moves.
template <int Us, typename Sink>
inline void movesFor(const ChessBoard &b, Sink &sink, bool inCheck) {
    if (inCheck) {
        evasions<Us, true>(b, sink);
        return;
    }
    PieceReach reach;
    captures<Us, true, true>(b, sink, &reach);
    quietMovesAfterCaptures<Us>(b, sink, reach);
}

}  // namespace generation

// Bitboard move generators, one code path per colour.
//
// Sets are walked lowest square first and pawn moves are produced set-wise
// (one set of targets per kind of step): the move picker's stable sort keeps
// this order among equal scores.
#include "movegen/movegen.h"

#include "board/castling.h"

namespace {

inline Bitboard bit(int sq) { return squareSet(sq); }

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

template <bool AllPromotions>
inline ChessMoveEntry *addPromotions(ChessMoveEntry *p, ChessMove base) {
    (p++)->move = base | PROMOTE_QUEEN;
    if (AllPromotions) {
        (p++)->move = base | PROMOTE_ROOK;
        (p++)->move = base | PROMOTE_KNIGHT;
        (p++)->move = base | PROMOTE_BISHOP;
    }
    return p;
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
template <int Targets>
inline ChessMoveEntry *addTargets(const ChessBoard &b, ChessMoveEntry *p, ChessMove base, Bitboard to) {
    while (to) {
        int sq = popLsb(to);
        (p++)->move = base | ((ChessMove)sq << 6) | ((ChessMove)capturedOn<Targets>(b, sq) << 15);
    }
    return p;
}

// The quiet targets of the pieces other than pawns, noted by the capture pass
// of a full generation so that its quiet pass need not look their attacks up
// again; pieces without quiet targets are left out. Room for a piece on every
// square: no position can overflow it.
struct PieceReach {
    ChessMove base[64];  // square and type of each piece, in generation order
    Bitboard quietTargets[64];
    int count = 0;

    void note(ChessMove pieceBase, Bitboard attacks, Bitboard empty) {
        if (!(attacks & empty)) return;
        base[count] = pieceBase;
        quietTargets[count++] = attacks & empty;
    }
};

// Moves of every piece of one type to the squares of targets; the pieces'
// quiet targets are noted in reach when one is given.
template <int Us, int Piece, int Targets = ANY_TARGETS>
inline ChessMoveEntry *addPieceMoves(const ChessBoard &b, ChessMoveEntry *p, Bitboard sources, Bitboard targets,
                                     PieceReach *reach = nullptr) {
    while (sources) {
        int from = popLsb(sources);
        const Bitboard attacks = attacksOf<Piece>(from, b.occupied);
        const ChessMove base = moveWord(from, 0, Piece, EMPTY);
        if (reach) reach->note(base, attacks, ~b.occupied);
        p = addTargets<Targets>(b, p, base, attacks & targets);
    }
    return p;
}

// Pawn steps of one kind: targets are the destination squares, the source is
// the destination minus the step.
// The square fields of the word, from = to - Step and to, add up to
// to * 65 - Step (they do not overlap, so the sum is their union).
template <int Step, int Targets = ANY_TARGETS>
inline ChessMoveEntry *addPawnSteps(const ChessBoard &b, ChessMoveEntry *p, Bitboard targets, ChessMove flags) {
    const ChessMove rest = (moveWord(0, 0, PAWN, EMPTY) | flags) - (ChessMove)Step;
    while (targets) {
        int to = popLsb(targets);
        (p++)->move = (ChessMove)to * 65 + rest + ((ChessMove)capturedOn<Targets>(b, to) << 15);
    }
    return p;
}

template <int Step, bool AllPromotions>
inline ChessMoveEntry *addPromotionSteps(const ChessBoard &b, ChessMoveEntry *p, Bitboard targets) {
    while (targets) {
        int to = popLsb(targets);
        p = addPromotions<AllPromotions>(p, moveWord(to - Step, to, PAWN, b.mailbox[to]));
    }
    return p;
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
template <int Us>
inline ChessMoveEntry *addEnPassant(const ChessBoard &b, ChessMoveEntry *p) {
    const int file = b.enPassant - 1;
    const int target = Us == WHITE ? 40 + file : 16 + file;
    Bitboard sources = pawnAttacks(Us ^ 1, target) & b.pieces[Us][PAWN];
    while (sources) {
        int from = popLsb(sources);
        (p++)->move = moveWord(from, target, PAWN, PAWN) | MOVE_EN_PASSANT;
    }
    return p;
}

// With NoteReach the pieces' quiet targets are noted in *noted for the quiet pass.
template <int Us, bool AllPromotions, bool NoteReach = false>
int captures(const ChessBoard &b, ChessMoveEntry *list, PieceReach *noted = nullptr) {
    typedef PawnRules<Us> R;
    constexpr int Them = Us ^ 1;
    const Bitboard enemy = b.colourPieces[Them];
    const Bitboard *own = b.pieces[Us];
    PieceReach *reach = NoteReach ? noted : nullptr;
    ChessMoveEntry *p = list;

    p = addPieceMoves<Us, KNIGHT>(b, p, own[KNIGHT], enemy, reach);
    p = addPieceMoves<Us, BISHOP>(b, p, own[BISHOP], enemy, reach);
    p = addPieceMoves<Us, ROOK>(b, p, own[ROOK], enemy, reach);
    p = addPieceMoves<Us, QUEEN>(b, p, own[QUEEN], enemy, reach);
    p = addPieceMoves<Us, KING>(b, p, own[KING], enemy, reach);

    const Bitboard pawns = own[PAWN] & ~R::SeventhRank;
    p = addPawnSteps<R::Diag7>(b, p, shifted<R::Diag7>(pawns) & R::Diag7Keep & enemy, 0);
    p = addPawnSteps<R::Diag9>(b, p, shifted<R::Diag9>(pawns) & R::Diag9Keep & enemy, 0);

    if (b.enPassant && enPassantPossible<Us>(b)) p = addEnPassant<Us>(b, p);

    const Bitboard promoting = own[PAWN] & R::SeventhRank;
    if (promoting) {
        p = addPromotionSteps<R::Diag7, AllPromotions>(b, p, shifted<R::Diag7>(promoting) & R::Diag7Keep & enemy);
        p = addPromotionSteps<R::Diag9, AllPromotions>(b, p, shifted<R::Diag9>(promoting) & R::Diag9Keep & enemy);
        p = addPromotionSteps<R::Push, AllPromotions>(b, p, shifted<R::Push>(promoting) & ~b.occupied);
    }
    return (int)(p - list);
}

// Castling, king side first; every emitted castling move is legal.
template <int Us>
inline ChessMoveEntry *addCastling(const ChessBoard &b, ChessMoveEntry *p) {
    if (!(b.castling & (castleRight(Us, false) | castleRight(Us, true)))) return p;
    for (int queenSide = 0; queenSide < 2; queenSide++) {
        const int index = castleIndex(Us, queenSide != 0);
        if (!(b.castling & castleRight(Us, queenSide != 0)) || (b.occupied & b.castleEmptyMask[index])) continue;
        if (!castlingIsSafeFor<Us>(b, queenSide != 0)) continue;
        (p++)->move = moveWord(b.kingStartSquare[Us], b.castleRookSquare[index], KING, EMPTY) | MOVE_CASTLE;
    }
    return p;
}

// Pawn pushes that do not promote: single steps, then double steps.
template <int Us>
inline ChessMoveEntry *addQuietPawnSteps(const ChessBoard &b, ChessMoveEntry *p) {
    typedef PawnRules<Us> R;
    const Bitboard empty = ~b.occupied;
    const Bitboard single = shifted<R::Push>(b.pieces[Us][PAWN] & ~R::SeventhRank) & empty;
    p = addPawnSteps<R::Push, QUIET_TARGETS>(b, p, single, 0);
    const Bitboard twice = shifted<R::Push>(single & R::ThirdRank) & empty;
    return addPawnSteps<2 * R::Push, QUIET_TARGETS>(b, p, twice, MOVE_DOUBLE_PUSH);
}

template <int Us>
int quietMoves(const ChessBoard &b, ChessMoveEntry *list) {
    const Bitboard empty = ~b.occupied;
    const Bitboard *own = b.pieces[Us];
    ChessMoveEntry *p = addCastling<Us>(b, list);
    p = addPieceMoves<Us, KNIGHT, QUIET_TARGETS>(b, p, own[KNIGHT], empty);
    p = addPieceMoves<Us, BISHOP, QUIET_TARGETS>(b, p, own[BISHOP], empty);
    p = addPieceMoves<Us, ROOK, QUIET_TARGETS>(b, p, own[ROOK], empty);
    p = addPieceMoves<Us, QUEEN, QUIET_TARGETS>(b, p, own[QUEEN], empty);
    p = addPieceMoves<Us, KING, QUIET_TARGETS>(b, p, own[KING], empty);
    return (int)(addQuietPawnSteps<Us>(b, p) - list);
}

// The same moves in the same order, the pieces' targets taken from the
// capture pass of the same position.
template <int Us>
inline int quietMovesAfterCaptures(const ChessBoard &b, ChessMoveEntry *list, const PieceReach &reach) {
    ChessMoveEntry *p = addCastling<Us>(b, list);
    for (int i = 0; i < reach.count; i++) p = addTargets<QUIET_TARGETS>(b, p, reach.base[i], reach.quietTargets[i]);
    return (int)(addQuietPawnSteps<Us>(b, p) - list);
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

template <int Us, bool AllPromotions>
int evasions(const ChessBoard &b, ChessMoveEntry *list) {
    typedef PawnRules<Us> R;
    constexpr int Them = Us ^ 1;
    const Bitboard *own = b.pieces[Us];
    const Bitboard *their = b.pieces[Them];
    const int king = b.kingSquare[Us];
    ChessMoveEntry *p = list;

    // King steps to squares no enemy piece attacks, seen with the king off the
    // board so that a slider's line through its old square counts.
    Bitboard steps = bbKingAttack[king] & ~b.colourPieces[Us];
    if (steps) steps &= ~attackedSquares<Them>(b, b.occupied & ~bit(king));
    while (steps) {
        int to = popLsb(steps);
        (p++)->move = moveWord(king, to, KING, b.mailbox[to]);
    }

    const Bitboard checkers = (pawnAttacks(Us, king) & their[PAWN]) | (bbKnightAttack[king] & their[KNIGHT]) |
                              (bishopAttacks(king, b.occupied) & (their[BISHOP] | their[QUEEN])) |
                              (rookAttacks(king, b.occupied) & (their[ROOK] | their[QUEEN]));
    if (!checkers || moreThanOne(checkers)) return (int)(p - list);

    const int checker = lsb(checkers);
    const Bitboard blocks = between(king, checker);
    const Bitboard targets = (checkers | blocks) & ~b.colourPieces[Us];

    p = addPieceMoves<Us, KNIGHT>(b, p, own[KNIGHT], targets);
    p = addPieceMoves<Us, BISHOP>(b, p, own[BISHOP], targets);
    p = addPieceMoves<Us, ROOK>(b, p, own[ROOK], targets);
    p = addPieceMoves<Us, QUEEN>(b, p, own[QUEEN], targets);

    const Bitboard pawns = own[PAWN] & ~R::SeventhRank;
    p = addPawnSteps<R::Diag7>(b, p, shifted<R::Diag7>(pawns) & R::Diag7Keep & checkers, 0);
    p = addPawnSteps<R::Diag9>(b, p, shifted<R::Diag9>(pawns) & R::Diag9Keep & checkers, 0);

    if (b.enPassant && checker == pushedPawnSquare<Us>(b) && enPassantPossible<Us>(b)) p = addEnPassant<Us>(b, p);

    const Bitboard promoting = own[PAWN] & R::SeventhRank;
    if (promoting) {
        p = addPromotionSteps<R::Diag7, AllPromotions>(b, p, shifted<R::Diag7>(promoting) & R::Diag7Keep & checkers);
        p = addPromotionSteps<R::Diag9, AllPromotions>(b, p, shifted<R::Diag9>(promoting) & R::Diag9Keep & checkers);
    }

    if (blocks) {
        const Bitboard empty = ~b.occupied;
        const Bitboard single = shifted<R::Push>(pawns) & empty;
        p = addPawnSteps<R::Push>(b, p, single & blocks, 0);
        p = addPawnSteps<2 * R::Push>(b, p, shifted<R::Push>(single & R::ThirdRank) & empty & blocks,
                                      MOVE_DOUBLE_PUSH);
        if (promoting)
            p = addPromotionSteps<R::Push, AllPromotions>(b, p, shifted<R::Push>(promoting) & empty & blocks);
    }
    return (int)(p - list);
}

// Pawn pushes (single, then double) of the given pawns to squares of allowed.
template <int Us>
inline ChessMoveEntry *addQuietPawnPushes(const ChessBoard &b, ChessMoveEntry *p, Bitboard pawns, Bitboard allowed) {
    typedef PawnRules<Us> R;
    const Bitboard empty = ~b.occupied;
    const Bitboard single = shifted<R::Push>(pawns & ~R::SeventhRank) & empty;
    p = addPawnSteps<R::Push, QUIET_TARGETS>(b, p, single & allowed, 0);
    p = addPawnSteps<2 * R::Push, QUIET_TARGETS>(b, p, shifted<R::Push>(single & R::ThirdRank) & empty & allowed,
                                                 MOVE_DOUBLE_PUSH);
    return p;
}

template <int Us>
int quietChecks(const ChessBoard &b, ChessMoveEntry *list) {
    constexpr int Them = Us ^ 1;
    const Bitboard *own = b.pieces[Us];
    const int king = b.kingSquare[Them];
    const Bitboard occupied = b.occupied, empty = ~occupied;
    ChessMoveEntry *p = list;

    // Discovered checks: an own piece alone between the enemy king and an own slider.
    Bitboard discoverers = 0;
    Bitboard sliders = ((own[ROOK] | own[QUEEN]) & (bbFile[fileOf(king)] | bbRank[rankOf(king)])) |
                       ((own[BISHOP] | own[QUEEN]) & (bbDiag45R[king] | bbDiag45L[king]));
    while (sliders) {
        const int slider = popLsb(sliders);
        const Bitboard line = between(king, slider);
        const Bitboard blockers = line & occupied;
        if (!blockers || moreThanOne(blockers) || !(blockers & b.colourPieces[Us])) continue;
        const int from = lsb(blockers);
        discoverers |= blockers;
        const Bitboard targets = empty & ~line;
        switch (b.mailbox[from]) {
        case PAWN: p = addQuietPawnPushes<Us>(b, p, blockers, targets); break;
        case KNIGHT: p = addPieceMoves<Us, KNIGHT, QUIET_TARGETS>(b, p, blockers, targets); break;
        case BISHOP: p = addPieceMoves<Us, BISHOP, QUIET_TARGETS>(b, p, blockers, targets); break;
        case ROOK: p = addPieceMoves<Us, ROOK, QUIET_TARGETS>(b, p, blockers, targets); break;
        case QUEEN: p = addPieceMoves<Us, QUEEN, QUIET_TARGETS>(b, p, blockers, targets); break;
        case KING: p = addPieceMoves<Us, KING, QUIET_TARGETS>(b, p, blockers, targets); break;
        default: break;
        }
    }

    // Direct checks.
    const Bitboard bishopChecks = bishopAttacks(king, occupied) & empty;
    const Bitboard rookChecks = rookAttacks(king, occupied) & empty;
    p = addPieceMoves<Us, KNIGHT, QUIET_TARGETS>(b, p, own[KNIGHT] & ~discoverers, bbKnightAttack[king] & empty);
    p = addPieceMoves<Us, BISHOP, QUIET_TARGETS>(b, p, own[BISHOP] & ~discoverers, bishopChecks);
    p = addPieceMoves<Us, ROOK, QUIET_TARGETS>(b, p, own[ROOK] & ~discoverers, rookChecks);
    p = addPieceMoves<Us, QUEEN, QUIET_TARGETS>(b, p, own[QUEEN] & ~discoverers, bishopChecks | rookChecks);
    p = addQuietPawnPushes<Us>(b, p, own[PAWN] & ~discoverers, pawnAttacks(Them, king));
    return (int)(p - list);
}

template <int Us>
inline int movesFor(const ChessBoard &b, ChessMoveEntry *list, bool inCheck) {
    if (inCheck) return evasions<Us, true>(b, list);
    PieceReach reach;
    const int n = captures<Us, true, true>(b, list, &reach);
    return n + quietMovesAfterCaptures<Us>(b, list + n, reach);
}

}  // namespace

int generateCaptures(const ChessBoard &board, ChessMoveEntry *list) {
    return board.side == WHITE ? captures<WHITE, true>(board, list) : captures<BLACK, true>(board, list);
}

int generateQuiescenceCaptures(const ChessBoard &board, ChessMoveEntry *list) {
    return board.side == WHITE ? captures<WHITE, false>(board, list) : captures<BLACK, false>(board, list);
}

int generateQuietMoves(const ChessBoard &board, ChessMoveEntry *list) {
    return board.side == WHITE ? quietMoves<WHITE>(board, list) : quietMoves<BLACK>(board, list);
}

int generateNonCaptures(const ChessBoard &board, ChessMoveEntry *list) { return generateQuietMoves(board, list); }

int generateEvasions(const ChessBoard &board, ChessMoveEntry *list) {
    return board.side == WHITE ? evasions<WHITE, true>(board, list) : evasions<BLACK, true>(board, list);
}

int generateQuiescenceEvasions(const ChessBoard &board, ChessMoveEntry *list) {
    return board.side == WHITE ? evasions<WHITE, false>(board, list) : evasions<BLACK, false>(board, list);
}

int generateQuietChecks(const ChessBoard &board, ChessMoveEntry *list) {
    return board.side == WHITE ? quietChecks<WHITE>(board, list) : quietChecks<BLACK>(board, list);
}

int generateMoves(const ChessBoard &board, ChessMoveEntry *list, bool inCheck) {
    return board.side == WHITE ? movesFor<WHITE>(board, list, inCheck) : movesFor<BLACK>(board, list, inCheck);
}

int generateLegalMoves(ChessBoard &board, ChessMoveEntry *list, bool inCheck) {
    ChessMoveList moves;
    const int count = generateMoves(board, moves, inCheck);
    int legal = 0;
    for (int i = 0; i < count; i++) {
        ChessUndo undo;
        board.makeMove(moves[i].move, undo);
        if (!board.moverInCheck()) list[legal++].move = moves[i].move;
        board.unmakeMove(moves[i].move, undo);
    }
    return legal;
}

int countLegalMoves(ChessBoard &board) {
    ChessMoveList moves;
    const int count = generateMoves(board, moves, board.inCheck());
    int legal = 0;
    for (int i = 0; i < count; i++) {
        ChessUndo undo;
        board.makeMove(moves[i].move, undo);
        if (!board.moverInCheck()) legal++;
        board.unmakeMove(moves[i].move, undo);
    }
    return legal;
}

// The move lists of the search and of the legal-move helpers.
#include "movegen/movegen.h"

#include "movegen/generators.h"

namespace {

using namespace generation;

// The colour is a template argument, so the side is settled once by the public entry point and not
// tested per piece. All helpers write through the same sink, whose pointer advances with every
// move, so the final distance from list is the count and the call order is the order of the list.
template <int Us>
int quietMoves(const ChessBoard &b, ChessMoveEntry *list) {
    const Bitboard empty = ~b.occupied;
    const Bitboard *own = b.pieces[Us];
    MoveListSink sink{list};
    addCastling<Us>(b, sink);
    addPieceMoves<Us, KNIGHT, QUIET_TARGETS>(b, sink, own[KNIGHT], empty);
    addPieceMoves<Us, BISHOP, QUIET_TARGETS>(b, sink, own[BISHOP], empty);
    addPieceMoves<Us, ROOK, QUIET_TARGETS>(b, sink, own[ROOK], empty);
    addPieceMoves<Us, QUEEN, QUIET_TARGETS>(b, sink, own[QUEEN], empty);
    addPieceMoves<Us, KING, QUIET_TARGETS>(b, sink, own[KING], empty);
    addQuietPawnSteps<Us>(b, sink);
    return (int)(sink.p - list);
}

// Pawn pushes (single, then double) of the given pawns to squares of allowed.
template <int Us>
inline void addQuietPawnPushes(const ChessBoard &b, MoveListSink &sink, Bitboard pawns, Bitboard allowed) {
    typedef PawnRules<Us> R;
    const Bitboard empty = ~b.occupied;
    // Pawns on R::SeventhRank are left out because their push would be a promotion, which belongs
    // to the capture generators. The set is not yet cut down to allowed, since the double push
    // below starts from it: with a white pawn on e2 and only e4 allowed, e3 is not listed but
    // still has to lead to e4.
    const Bitboard single = shifted<R::Push>(pawns & ~R::SeventhRank) & empty;
    addPawnSteps<R::Push, QUIET_TARGETS>(b, sink, single & allowed, 0);
    addPawnSteps<2 * R::Push, QUIET_TARGETS>(b, sink, shifted<R::Push>(single & R::ThirdRank) & empty & allowed,
                                             MOVE_DOUBLE_PUSH);
}

// Works in two parts that must not overlap: first the pieces that uncover a slider, with every
// quiet move that opens the line, then all other pieces, with only the squares that attack the
// king themselves. The discoverers set carries the split from the first part to the second.
template <int Us>
int quietChecks(const ChessBoard &b, ChessMoveEntry *list) {
    constexpr int Them = Us ^ 1;
    const Bitboard *own = b.pieces[Us];
    const int king = b.kingSquare[Them];
    const Bitboard occupied = b.occupied, empty = ~occupied;
    MoveListSink sink{list};

    // Discovered checks: an own piece alone between the enemy king and an own slider.
    Bitboard discoverers = 0;
    // Only geometric alignment with the king is tested here; what stands in between is examined in
    // the loop.
    Bitboard sliders = ((own[ROOK] | own[QUEEN]) & (bbFile[fileOf(king)] | bbRank[rankOf(king)])) |
                       ((own[BISHOP] | own[QUEEN]) & (bbDiag45R[king] | bbDiag45L[king]));
    while (sliders) {
        const int slider = popLsb(sliders);
        const Bitboard line = between(king, slider);
        const Bitboard blockers = line & occupied;
        // After this test blockers holds exactly one own piece, so it serves below both as a
        // square and as the one-piece set to generate from.
        if (!blockers || moreThanOne(blockers) || !(blockers & b.colourPieces[Us])) continue;
        const int from = lsb(blockers);
        discoverers |= blockers;
        // A piece that stays on the line still blocks it: with a rook on e1, a pawn on e4 and the
        // king on e8, the push to e5 uncovers nothing.
        const Bitboard targets = empty & ~line;
        switch (b.mailbox[from]) {
        case PAWN: addQuietPawnPushes<Us>(b, sink, blockers, targets); break;
        case KNIGHT: addPieceMoves<Us, KNIGHT, QUIET_TARGETS>(b, sink, blockers, targets); break;
        case BISHOP: addPieceMoves<Us, BISHOP, QUIET_TARGETS>(b, sink, blockers, targets); break;
        case ROOK: addPieceMoves<Us, ROOK, QUIET_TARGETS>(b, sink, blockers, targets); break;
        case QUEEN: addPieceMoves<Us, QUEEN, QUIET_TARGETS>(b, sink, blockers, targets); break;
        case KING: addPieceMoves<Us, KING, QUIET_TARGETS>(b, sink, blockers, targets); break;
        default: break;
        }
    }

    // Direct checks.
    const Bitboard bishopChecks = bishopAttacks(king, occupied) & empty;
    // Attacks are symmetric, so looking out from the king gives the squares a slider would check
    // from. With the king on e8 and the nearest piece on its file on e5, these include e7 and e6.
    const Bitboard rookChecks = rookAttacks(king, occupied) & empty;
    // Discoverers are masked out here and below because their checking moves are already listed; a
    // knight that both uncovers and attacks would otherwise appear twice.
    addPieceMoves<Us, KNIGHT, QUIET_TARGETS>(b, sink, own[KNIGHT] & ~discoverers, bbKnightAttack[king] & empty);
    addPieceMoves<Us, BISHOP, QUIET_TARGETS>(b, sink, own[BISHOP] & ~discoverers, bishopChecks);
    addPieceMoves<Us, ROOK, QUIET_TARGETS>(b, sink, own[ROOK] & ~discoverers, rookChecks);
    addPieceMoves<Us, QUEEN, QUIET_TARGETS>(b, sink, own[QUEEN] & ~discoverers, bishopChecks | rookChecks);
    // The squares a pawn of the king's own colour would attack from the king's square are those
    // from which our pawn attacks it: for a black king on g8, f7 and h7.
    addQuietPawnPushes<Us>(b, sink, own[PAWN] & ~discoverers, pawnAttacks(Them, king));
    return (int)(sink.p - list);
}

// The generators' list entry points: each returns how many moves it wrote.
template <int Us, bool AllPromotions>
int captureList(const ChessBoard &b, ChessMoveEntry *list) {
    MoveListSink sink{list};
    captures<Us, AllPromotions>(b, sink);
    return (int)(sink.p - list);
}

template <int Us, bool AllPromotions>
int evasionList(const ChessBoard &b, ChessMoveEntry *list) {
    MoveListSink sink{list};
    evasions<Us, AllPromotions>(b, sink);
    return (int)(sink.p - list);
}

template <int Us>
int moveList(const ChessBoard &b, ChessMoveEntry *list, bool inCheck) {
    MoveListSink sink{list};
    movesFor<Us>(b, sink, inCheck);
    return (int)(sink.p - list);
}

}  // namespace

int generateCaptures(const ChessBoard &board, ChessMoveEntry *list) {
    return board.side == WHITE ? captureList<WHITE, true>(board, list) : captureList<BLACK, true>(board, list);
}

int generateQuiescenceCaptures(const ChessBoard &board, ChessMoveEntry *list) {
    return board.side == WHITE ? captureList<WHITE, false>(board, list) : captureList<BLACK, false>(board, list);
}

int generateQuietMoves(const ChessBoard &board, ChessMoveEntry *list) {
    return board.side == WHITE ? quietMoves<WHITE>(board, list) : quietMoves<BLACK>(board, list);
}

int generateNonCaptures(const ChessBoard &board, ChessMoveEntry *list) { return generateQuietMoves(board, list); }

int generateEvasions(const ChessBoard &board, ChessMoveEntry *list) {
    return board.side == WHITE ? evasionList<WHITE, true>(board, list) : evasionList<BLACK, true>(board, list);
}

int generateQuiescenceEvasions(const ChessBoard &board, ChessMoveEntry *list) {
    return board.side == WHITE ? evasionList<WHITE, false>(board, list) : evasionList<BLACK, false>(board, list);
}

int generateQuietChecks(const ChessBoard &board, ChessMoveEntry *list) {
    return board.side == WHITE ? quietChecks<WHITE>(board, list) : quietChecks<BLACK>(board, list);
}

int generateMoves(const ChessBoard &board, ChessMoveEntry *list, bool inCheck) {
    return board.side == WHITE ? moveList<WHITE>(board, list, inCheck) : moveList<BLACK>(board, list, inCheck);
}

// The walk generates into a list of its own, so list receives only the legal moves, packed from
// index 0. The inCheck flag must match the position, as it selects the generator.
int generateLegalMoves(ChessBoard &board, ChessMoveEntry *list, bool inCheck) {
    int legal = 0;
    forEachLegalMove(board, inCheck, [&](ChessMove move) {
        list[legal++].move = move;
        return true;
    });
    return legal;
}

int countLegalMoves(ChessBoard &board) {
    int legal = 0;
    // The check state is computed here, unlike in generateLegalMoves, where the caller supplies
    // it.
    forEachLegalMove(board, board.inCheck(), [&](ChessMove) {
        legal++;
        return true;
    });
    return legal;
}

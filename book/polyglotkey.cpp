// PolyGlot keys and moves.
#include "book/polyglotkey.h"


uint64_t polyglotKey(const ChessBoard &board) {
    uint64_t key = 0;
    // Kinds: black pawn 0, white pawn 1, black knight 2, ... white king 11.
    for (Bitboard b = board.occupied; b;) {
        const int sq = popLsb(b);
        const int kind = 2 * (board.mailbox[sq] - PAWN) + (int)((board.colourPieces[WHITE] >> sq) & 1);
        key ^= polyglotRandom[64 * kind + sq];
    }
    static const int rightBits[4] = {CASTLE_WHITE_KING, CASTLE_WHITE_QUEEN, CASTLE_BLACK_KING, CASTLE_BLACK_QUEEN};
    for (int i = 0; i < 4; i++)
        if (board.castling & rightBits[i]) key ^= polyglotRandom[POLYGLOT_CASTLING_OFFSET + i];
    if (board.enPassant) {
        const int file = board.enPassant - 1;
        // The pawn that advanced stands on the fifth rank of the side to move.
        const int rank = board.side == WHITE ? 4 : 3;
        Bitboard beside = 0;
        if (file > 0) beside |= 1ULL << makeSquare(file - 1, rank);
        if (file < 7) beside |= 1ULL << makeSquare(file + 1, rank);
        if (board.pieces[board.side][PAWN] & beside) key ^= polyglotRandom[POLYGLOT_EN_PASSANT_OFFSET + file];
    }
    if (board.side == WHITE) key ^= polyglotRandom[POLYGLOT_TURN_OFFSET];
    return key;
}

ChessMove polyglotMoveIn(const ChessMoveEntry *legal, int count, uint16_t move) {
    const int to = makeSquare(move & 7, (move >> 3) & 7);
    const int from = makeSquare((move >> 6) & 7, (move >> 9) & 7);
    static const int promotions[8] = {EMPTY, KNIGHT, BISHOP, ROOK, QUEEN, -1, -1, -1};
    const int promotion = promotions[(move >> 12) & 7];
    if (promotion < 0) return MOVE_NONE;
    for (int i = 0; i < count; i++) {
        const ChessMove m = legal[i].move;
        if (moveFrom(m) == from && moveTo(m) == to && movePromotion(m) == promotion) return m;
    }
    return MOVE_NONE;
}

// PolyGlot keys and moves.
#include "book/polyglotkey.h"

#include <cstddef>

namespace {

const int POLYGLOT_PIECE_KINDS = 12;

// The 64 numbers of one colour's pieces of one kind. PolyGlot's kinds run
// black pawn, white pawn, black knight, ... white king.
inline const uint64_t *pieceNumbers(int colour, int piece) {
    return polyglotRandom + 64 * (2 * (piece - PAWN) + colour);
}

// The numbers of the given squares folded together.
inline uint64_t squareNumbers(const uint64_t *numbers, Bitboard squares) {
    uint64_t key = 0;
    for (; squares; squares &= squares - 1) key ^= numbers[(size_t)(unsigned)lsb(squares)];
    return key;
}

const unsigned CASTLING_RIGHTS = CASTLE_WHITE_KING | CASTLE_WHITE_QUEEN | CASTLE_BLACK_KING | CASTLE_BLACK_QUEEN;

// The numbers of every set of castling rights folded together: the engine's
// right bits run in PolyGlot's order, white king side first.
struct CastlingNumbers {
    uint64_t of[CASTLING_RIGHTS + 1];
    CastlingNumbers() {
        for (unsigned rights = 0; rights <= CASTLING_RIGHTS; rights++) {
            of[rights] = 0;
            for (int i = 0; i < 4; i++)
                if (rights & (1u << i)) of[rights] ^= polyglotRandom[POLYGLOT_CASTLING_OFFSET + i];
        }
    }
};
const CastlingNumbers castlingNumbers;

const uint64_t turnNumbers[2] = {0, polyglotRandom[POLYGLOT_TURN_OFFSET]};  // black, white to move

inline uint64_t turnNumber(unsigned side) { return turnNumbers[side & 1]; }

// Counts only when a pawn of the side to move stands beside the pawn that has
// just advanced two squares, on the fifth rank of the side to move.
uint64_t enPassantNumber(const ChessBoard &board) {
    if (!board.enPassant) return 0;
    const int file = board.enPassant - 1;
    const Bitboard advanced = 1ULL << makeSquare(file, board.side == WHITE ? 4 : 3);
    Bitboard beside = 0;
    if (file > 0) beside |= advanced >> 1;
    if (file < 7) beside |= advanced << 1;
    return board.pieces[board.side][PAWN] & beside ? polyglotRandom[POLYGLOT_EN_PASSANT_OFFSET + file] : 0;
}

}  // namespace

uint64_t polyglotKey(const ChessBoard &board) {
    uint64_t key = 0;
    for (int colour = BLACK; colour <= WHITE; colour++)
        for (int piece = PAWN; piece <= KING; piece++)
            key ^= squareNumbers(pieceNumbers(colour, piece), board.pieces[colour][piece]);
    return key ^ castlingNumbers.of[board.castling & CASTLING_RIGHTS] ^ turnNumber(board.side) ^ enPassantNumber(board);
}

PolyglotKeyTracker::PolyglotKeyTracker() : pieces(), castling(0), side(BLACK), keyWithoutEnPassant(0) {}

uint64_t PolyglotKeyTracker::keyOf(const ChessBoard &board) {
    uint64_t key = keyWithoutEnPassant;
    // Between two moves of a game most of the twelve sets of pieces stay as
    // they were, so the loop is unrolled into one comparison for each.
#pragma GCC unroll 12
    for (int kind = 0; kind < POLYGLOT_PIECE_KINDS; kind++) {
        const int colour = kind & 1, piece = PAWN + kind / 2;
        const Bitboard moved = pieces[colour][piece] ^ board.pieces[colour][piece];
        if (!moved) continue;
        key ^= squareNumbers(pieceNumbers(colour, piece), moved);
        pieces[colour][piece] = board.pieces[colour][piece];
    }
    const unsigned rights = board.castling & CASTLING_RIGHTS;
    key ^= castlingNumbers.of[castling ^ rights] ^ turnNumber(side) ^ turnNumber(board.side);
    castling = rights;
    side = board.side;
    keyWithoutEnPassant = key;
    return key ^ enPassantNumber(board);
}

ChessMove polyglotMoveIn(const ChessMoveEntry *legal, int count, uint16_t move) {
    const int to = makeSquare(move & 7, (move >> 3) & 7);
    const int from = makeSquare((move >> 6) & 7, (move >> 9) & 7);
    static const int promotions[8] = {EMPTY, KNIGHT, BISHOP, ROOK, QUEEN, -1, -1, -1};
    const int promotion = promotions[(move >> 12) & 7];
    if (promotion < 0) return MOVE_NONE;
    // The squares and the promotion piece of the engine's move word, compared in one go.
    const ChessMove wanted = (ChessMove)from | ((ChessMove)to << 6) | ((ChessMove)promotion << 18);
    const ChessMove named = MOVE_FROM_MASK | MOVE_TO_MASK | MOVE_PROMOTION_MASK;
    for (int i = 0; i < count; i++)
        if ((legal[i].move & named) == wanted) return legal[i].move;
    return MOVE_NONE;
}

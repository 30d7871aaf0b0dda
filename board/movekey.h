// The hash key a move leads to, worked out from the position before the move
// is made, and the key terms of a move, which make (board/makemove_impl.h)
// adds from the same functions.
//
// The table probe of a child node waits for its bucket to come from memory,
// and a prefetch issued only once the move is made arrives too late: a probe
// follows within a few dozen instructions. Knowing the key of the move after
// the one being searched lets the search fetch that bucket while it is still
// busy with the current move's subtree.
#pragma once

#include <cstdint>

#include "board/position.h"

namespace boardmoves {

// The Zobrist keys of one colour's piece, indexed by square.
inline const uint64_t *pieceKeys(int colour, int piece) { return &Zobrist::hashkey_piece[colour * 512 + piece * 64]; }

// Where the key after any move starts: the side switched and any en passant
// file dropped.
inline uint64_t startKey(const ChessBoard &b) {
    return b.hashKey ^ Zobrist::hashkey_side ^ (b.enPassant ? Zobrist::hashkey_enpassant[b.enPassant - 1] : 0);
}

// The change of the key by a piece of colour us moving from one square to another.
inline uint64_t moverKey(int us, int piece, unsigned from, unsigned to) {
    const uint64_t *keys = pieceKeys(us, piece);
    return keys[from] ^ keys[to];
}

// The change of the key by a piece of colour them taken on its square.
inline uint64_t capturedKey(int them, int captured, unsigned square) { return pieceKeys(them, captured)[square]; }

// The change of the key by the en passant file a double push to the square opens.
inline uint64_t doublePushKey(unsigned to) { return Zobrist::hashkey_enpassant[fileOf(to)]; }

// The castling rights a move between from and to leaves of rights: a king
// leaving its start square, a rook leaving or taken on its square drops them.
inline int rightsAfterMove(const ChessBoard &b, unsigned from, unsigned to, int rights) {
    return rights & b.castleKeepMask[from] & b.castleKeepMask[to];
}

// The change of the key from one set of castling rights to another.
inline uint64_t castlingKeyChange(int before, int after) {
    return Zobrist::hashkey_castling[before] ^ Zobrist::hashkey_castling[after];
}

}  // namespace boardmoves

// The key after an ordinary move (a quiet move, a capture or a double push),
// or 0 for castling, en passant and promotions, which are left out. Make adds
// the same terms in its own order; tests/unit/test_movekey.cpp holds the two
// together.
inline uint64_t keyAfterMove(const ChessBoard &b, ChessMove m) {
    using namespace boardmoves;
    if (m & (MOVE_CASTLE | MOVE_EN_PASSANT | MOVE_PROMOTION_MASK)) return 0;
    const int us = (int)b.side, from = moveFrom(m), to = moveTo(m);
    uint64_t key = startKey(b) ^ moverKey(us, movePiece(m), from, to);
    if (isCapture(m)) key ^= capturedKey(us ^ 1, moveCaptured(m), to);
    if (m & MOVE_DOUBLE_PUSH) key ^= doublePushKey(to);
    const int rights = rightsAfterMove(b, from, to, b.castling);
    return rights == b.castling ? key : key ^ castlingKeyChange(b.castling, rights);
}

// The hash key a move leads to, worked out from the position before the move
// is made.
//
// The table probe of a child node waits for its bucket to come from memory,
// and a prefetch issued only once the move is made arrives too late: a probe
// follows within a few dozen instructions. Knowing the key of the move after
// the one being searched lets the search fetch that bucket while it is still
// busy with the current move's subtree. The key terms are those of make
// (board/makemove_impl.h); tests/unit/test_movekey.cpp holds the two together.
#pragma once

#include <cstdint>

#include "board/position.h"

// The key after an ordinary move (a quiet move, a capture or a double push),
// or 0 for castling, en passant and promotions, which are left out.
inline uint64_t keyAfterMove(const ChessBoard &b, ChessMove m) {
    if (m & (MOVE_CASTLE | MOVE_EN_PASSANT | MOVE_PROMOTION_MASK)) return 0;
    const int us = (int)b.side, from = moveFrom(m), to = moveTo(m), piece = movePiece(m);
    uint64_t key = b.hashKey ^ Zobrist::hashkey_side ^ Zobrist::pieceKey(us, piece, from) ^
                   Zobrist::pieceKey(us, piece, to);
    if (isCapture(m)) key ^= Zobrist::pieceKey(us ^ 1, moveCaptured(m), to);
    if (b.enPassant) key ^= Zobrist::hashkey_enpassant[b.enPassant - 1];
    if (m & MOVE_DOUBLE_PUSH) key ^= Zobrist::hashkey_enpassant[fileOf(to)];
    const int rights = b.castling & b.castleKeepMask[from] & b.castleKeepMask[to];
    if (rights != b.castling) key ^= Zobrist::hashkey_castling[b.castling] ^ Zobrist::hashkey_castling[rights];
    return key;
}

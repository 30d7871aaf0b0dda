// Staged move generators and legal-move lists.
//
// Every generator reads the board, writes move words (not scores) from `list`
// on and returns how many it wrote; callers give room for MAX_MOVES entries.
// Apart from king moves out of check and castling the moves are pseudo-legal:
// the caller makes a move and then tests the mover's king.
#pragma once

#include "board/position.h"

// Captures by every piece, en passant, and every promotion in four pieces.
int generateCaptures(const ChessBoard &board, ChessMoveEntry *list);
// The same with queen promotions only.
int generateQuiescenceCaptures(const ChessBoard &board, ChessMoveEntry *list);
// Castling, then every non-capturing, non-promoting move.
int generateQuietMoves(const ChessBoard &board, ChessMoveEntry *list);
// The same generator under the name the staged picker's quiet stage uses.
int generateNonCaptures(const ChessBoard &board, ChessMoveEntry *list);
// Replies to a check (only for a side in check).
int generateEvasions(const ChessBoard &board, ChessMoveEntry *list);
// The same with queen promotions only.
int generateQuiescenceEvasions(const ChessBoard &board, ChessMoveEntry *list);
// Non-capturing, non-promoting moves that give check, directly or by discovery.
int generateQuietChecks(const ChessBoard &board, ChessMoveEntry *list);
// Evasions when in check, else captures followed by quiet moves.
int generateMoves(const ChessBoard &board, ChessMoveEntry *list, bool inCheck);

// Calls visit(move) for every legal move, in generation order, while the move
// is made on the board; stops early when visit returns false. The board is
// restored.
template <typename Visit>
void forEachLegalMove(ChessBoard &board, bool inCheck, Visit visit) {
    ChessMoveList moves;
    const int count = generateMoves(board, moves, inCheck);
    for (int i = 0; i < count; i++) {
        const ChessMove move = moves[i].move;
        ChessUndo undo;
        if (!board.makeIfLegal(move, undo)) continue;
        const bool goOn = visit(move);
        board.unmakeMove(move, undo);
        if (!goOn) return;
    }
}

// Number of legal moves of the side to move (the board is restored).
int countLegalMoves(ChessBoard &board);
// Legal moves in generation order (the board is restored); scores untouched.
int generateLegalMoves(ChessBoard &board, ChessMoveEntry *list, bool inCheck);

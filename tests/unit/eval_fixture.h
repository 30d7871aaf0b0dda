// Shared set-up of the evaluation tests: boards from FEN text, colour-mirrored
// twins and the built-in evaluation tables.
#pragma once

#include <gtest/gtest.h>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/personality.h"

inline void initEvalTables() {
    static bool done = false;
    if (!done) initBitboards();
    done = true;
    ChessPersonality builtin;
    initPersonality(builtin, false);
}

inline bool setBoardFromFen(ChessBoard &board, const char *fen) {
    ChessSquareArray squares;
    int side, rights, ep, fullmove, halfmove, end;
    if (!parseFen(fen, squares, side, rights, ep, fullmove, halfmove, end)) return false;
    board.setFromArray(squares, side, rights, ep, halfmove);
    board.owner = nullptr;
    return true;
}

inline ChessBoard boardFromFen(const char *fen) {
    ChessBoard board;
    EXPECT_TRUE(setBoardFromFen(board, fen)) << fen;
    return board;
}

// The board flipped vertically with the colours swapped and the other side to move.
inline ChessBoard mirroredBoard(const ChessBoard &board) {
    ChessSquareArray squares, mirrored;
    int side, rights, ep, halfmove;
    board.toSquareArray(squares, side, rights, ep, halfmove);
    for (int sq = 0; sq < 64; sq++) mirrored[sq ^ 56] = (int8_t)-squares[sq];
    int mirroredRights = ((rights & 3) << 2) | ((rights >> 2) & 3);
    ChessBoard twin;
    twin.setFromArray(mirrored, side ^ 1, mirroredRights, ep, halfmove);
    twin.owner = nullptr;
    return twin;
}

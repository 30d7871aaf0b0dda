// Shared set-up of the evaluation tests: boards from FEN text, colour-mirrored
// twins, the built-in evaluation tables and the designed ones.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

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

// The weights as designed, before any fit (doc/design.ini), in force: the
// hand-worked scores and tables of the evaluation tests are theirs.
inline const int *designedEvalWeights() {
    static int weights[EVAL_WEIGHT_COUNT];
    static bool read = false;
    if (!read) {
        ChessPersonality design;
        EXPECT_TRUE(loadPersonality(design, VANTREL_SOURCE_DIR "/doc/design.ini"));
        for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) weights[i] = design.weights[i];
        read = true;
    }
    return weights;
}

// The text of doc/design.ini: every weight's key at its designed value. A
// personality that puts its own keys first and this after them changes only
// those from the designed evaluation (the first value of a key counts).
inline std::string designedWeightsText() {
    std::ifstream in(VANTREL_SOURCE_DIR "/doc/design.ini");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty());
    return text.str();
}

inline void initDesignedEvalTables() {
    initEvalTables();
    setEvalWeights(designedEvalWeights());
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

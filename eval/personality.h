// Evaluation parameters, their built-in defaults and the personality file.
#pragma once

#include <string>

#include "board/piecevalues.h"

struct ChessPersonality {
    bool loaded;
    // The 24 personality keys, in file order; a fresh object holds the file defaults.
    int pawnValue, knightValue, bishopValue, rookValue, queenValue;
    int bishopPair;
    int pawnDoubledMid, pawnDoubledEnd;
    int pawnIsolatedMid, pawnIsolatedEnd;
    int pawnBackwardMid, pawnBackwardEnd;
    int rookOpenFileMid, rookOpenFileEnd;
    int rookSemiOpenFileMid, rookSemiOpenFileEnd;
    int rook7thRankMid, rook7thRankEnd;
    int kingSafetyOwn, kingSafetyOpp;
    int mobilityOwn, mobilityOpp;
    int randomness;
    int reduceSpeed;

    ChessPersonality();
};

// Reads a personality file; on failure (also for an empty name) the built-in
// parameters come back, loaded becomes false and the result is false. When a
// file of that name is there but cannot be read as one (not a regular file,
// too large), problem (if given) gets the reason, which is also logged; it is
// left empty for a name that leads to no file.
bool loadPersonality(ChessPersonality &personality, const char *fileName, std::string *problem = nullptr);
// Resets every parameter to its built-in value, then applies the personality when asked.
void initPersonality(ChessPersonality &personality, bool apply);
// Recomputes the tables that follow from the parameters (white tables, mobility, start material).
void deriveEvalTables();


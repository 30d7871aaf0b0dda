// Evaluation parameters, their built-in defaults and the personality file.
#pragma once

struct ChessPersonality {
    bool loaded;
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

bool loadPersonality(ChessPersonality &personality, const char *fileName);
void initPersonality(ChessPersonality &personality, bool apply);
void deriveEvalTables();

// Piece values by piece code.
extern int PieceCaptureValue[8];
extern int PieceCaptureSEEValue[8];
extern const int PieceGamePhaseValue[8];
extern int startMaterialValue;

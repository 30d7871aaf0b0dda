// The evaluation's tables in force, derived from the weights in force
// (eval/evalweights.h: built-in values or those of a loaded personality) by
// deriveEvalTables while no search runs, and only read by the evaluation.
#pragma once

#include "board/types.h"
#include "eval/scorepair.h"

enum { PHASE_MID = 0, PHASE_END = 1 };

extern int BishopPair[2];
extern int NoPawnsPenalty;
extern int TempoBonus;
extern int PawnDoubled[2];
extern int PawnIsolated[2];
extern int PawnBackward[2];
extern int RookOpenFile[2];
extern int RookSemiOpenFile[2];
extern int Rook7thRank[2];
// By relative rank index 0..7 (rank 1 .. rank 8 from the owner's side).
extern int PassedPawn[2][8];
extern int BlockedCentralPawn;
extern int TrappedKnight;
extern int TrappedBishop;
extern int TrappedRook;
// By the rank index (from the own side) of the own pawn nearest the own first rank; 0 also for no pawn.
extern int KingShelter[8];
extern int KingAttack[32];
// What one attacked square of the king zone adds to the attack weight, by the attacking piece.
extern int KingAttackWeight[8];
// End-game score per square of distance from a passed pawn to the enemy king (added) and its own (subtracted).
extern int PassedPawnEnemyKing;
extern int PassedPawnOwnKing;

// [colour][piece][square]; black's tables are the defined ones, white's their vertical mirror.
extern int PieceSquare[2][2][8][64];  // [phase][colour][piece][square]
extern int KnightOutpost[2][64];      // [colour][square]

// Mobility by the number of counted squares: [phase][count].
extern int MobilityKnight[2][9];
extern int MobilityBishop[2][14];
extern int MobilityRook[2][15];
extern int MobilityQueen[2][28];

// Mating bonuses of king and rook / queen against king, by defending king square and king distance.
extern const int king_to_border[64];
extern int king_to_king[8];

// The pairs above packed into one word each (eval/scorepair.h), built by
// deriveEvalTables from the tables in force; the evaluation adds these.
extern ScorePair BishopPairScore;
extern ScorePair PawnDoubledScore;
extern ScorePair PawnIsolatedScore;
extern ScorePair PawnBackwardScore;
extern ScorePair RookOpenFileScore;
extern ScorePair RookSemiOpenFileScore;
extern ScorePair Rook7thRankScore;
extern ScorePair PassedPawnScore[8];
extern ScorePair PassedPawnHalfScore[8];  // each part halved (shifted right by one)
extern ScorePair PieceSquareScore[2][8][64];  // [colour][piece][square]
extern ScorePair KnightOutpostScore[2][64];   // the same bonus in both parts
extern ScorePair MobilityKnightScore[9];
extern ScorePair MobilityBishopScore[14];
extern ScorePair MobilityRookScore[15];
extern ScorePair MobilityQueenScore[28];

// The evaluation's weights: names, ranges and built-in values.
#include "eval/evalweights.h"

#include <cstdio>

namespace {

const int B = FILE_DEFAULT_IS_BUILTIN;

}  // namespace

// The ranges keep every term and their sum far from the mate scores and every
// product of the evaluation inside an int (see the personality file).
const EvalTerm evalTerms[TERM_COUNT] = {
    {"PawnValue", 1, NAMED_ALONE, 0, 200, 100, true},
    {"KnightValue", 1, NAMED_ALONE, 0, 650, 325, true},
    {"BishopValue", 1, NAMED_ALONE, 0, 650, 325, true},
    {"RookValue", 1, NAMED_ALONE, 0, 1000, 500, true},
    {"QueenValue", 1, NAMED_ALONE, 0, 1600, 975, true},
    {"BishopPair", 1, NAMED_ALONE, -100, 100, 50, true},
    {"PawnDoubledMid", 1, NAMED_ALONE, -100, 100, 10, true},
    {"PawnDoubledEnd", 1, NAMED_ALONE, -100, 100, 10, true},
    {"PawnIsolatedMid", 1, NAMED_ALONE, -100, 100, 20, true},
    {"PawnIsolatedEnd", 1, NAMED_ALONE, -100, 100, 20, true},
    {"PawnBackwardMid", 1, NAMED_ALONE, -100, 100, 10, true},
    {"PawnBackwardEnd", 1, NAMED_ALONE, -100, 100, 10, true},
    {"RookOpenFileMid", 1, NAMED_ALONE, -100, 100, 20, true},
    {"RookOpenFileEnd", 1, NAMED_ALONE, -100, 100, 20, true},
    {"RookSemiOpenFileMid", 1, NAMED_ALONE, -100, 100, 10, true},
    {"RookSemiOpenFileEnd", 1, NAMED_ALONE, -100, 100, 10, true},
    {"Rook7thRankMid", 1, NAMED_ALONE, -100, 100, 20, true},
    {"Rook7thRankEnd", 1, NAMED_ALONE, -100, 100, 20, true},
    {"NoPawnsPenalty", 1, NAMED_ALONE, -100, 100, B, true},
    {"TempoBonus", 1, NAMED_ALONE, -50, 50, B, true},
    {"PassedPawnMid", 8, NAMED_BY_RANK, -100, 300, B, true},
    {"PassedPawnEnd", 8, NAMED_BY_RANK, -100, 300, B, true},
    // End-game score per square of distance between a passed pawn and the
    // enemy king (added) and its own king (subtracted).
    {"PassedPawnEnemyKing", 1, NAMED_ALONE, -10, 10, B, true},
    {"PassedPawnOwnKing", 1, NAMED_ALONE, -10, 10, B, true},
    {"BlockedCentralPawn", 1, NAMED_ALONE, -200, 200, B, true},
    {"TrappedKnight", 1, NAMED_ALONE, -200, 200, B, true},
    {"TrappedBishop", 1, NAMED_ALONE, -200, 200, B, true},
    {"TrappedRook", 1, NAMED_ALONE, -200, 200, B, true},
    // By the rank index (0 = own first rank, also for a file without own pawn).
    {"KingShelter", 8, NAMED_BY_INDEX, -20, 60, B, true},
    // By the attack weight on the king zone.
    {"KingAttack", 32, NAMED_BY_INDEX, -50, 950, B, true},
    // What each attacked square of the king zone adds to the attack weight.
    {"KingAttackKnight", 1, NAMED_ALONE, 0, 8, B, false},
    {"KingAttackBishop", 1, NAMED_ALONE, 0, 8, B, false},
    {"KingAttackRook", 1, NAMED_ALONE, 0, 8, B, false},
    {"KingAttackQueen", 1, NAMED_ALONE, 0, 8, B, false},
    // By the number of counted squares.
    {"MobilityKnightMid", 9, NAMED_BY_INDEX, -50, 100, B, true},
    {"MobilityKnightEnd", 9, NAMED_BY_INDEX, -50, 100, B, true},
    {"MobilityBishopMid", 14, NAMED_BY_INDEX, -50, 100, B, true},
    {"MobilityBishopEnd", 14, NAMED_BY_INDEX, -50, 100, B, true},
    {"MobilityRookMid", 15, NAMED_BY_INDEX, -50, 100, B, true},
    {"MobilityRookEnd", 15, NAMED_BY_INDEX, -50, 100, B, true},
    {"MobilityQueenMid", 28, NAMED_BY_INDEX, -50, 100, B, true},
    {"MobilityQueenEnd", 28, NAMED_BY_INDEX, -50, 100, B, true},
    {"PawnMid", 64, NAMED_BY_SQUARE, -100, 100, B, true},
    {"PawnEnd", 64, NAMED_BY_SQUARE, -100, 100, B, true},
    {"KnightMid", 64, NAMED_BY_SQUARE, -100, 100, B, true},
    {"KnightEnd", 64, NAMED_BY_SQUARE, -100, 100, B, true},
    {"BishopMid", 64, NAMED_BY_SQUARE, -100, 100, B, true},
    {"BishopEnd", 64, NAMED_BY_SQUARE, -100, 100, B, true},
    {"RookMid", 64, NAMED_BY_SQUARE, -100, 100, B, true},
    {"RookEnd", 64, NAMED_BY_SQUARE, -100, 100, B, true},
    {"QueenMid", 64, NAMED_BY_SQUARE, -100, 100, B, true},
    {"QueenEnd", 64, NAMED_BY_SQUARE, -100, 100, B, true},
    {"KingMid", 64, NAMED_BY_SQUARE, -100, 100, B, true},
    {"KingEnd", 64, NAMED_BY_SQUARE, -100, 100, B, true},
    // Both phases alike; files e to h mirror files a to d.
    {"KnightOutpost", 32, NAMED_BY_HALF, -50, 100, B, true},
    // Mating bonus of king and rook or queen against the bare king, by the kings' distance.
    {"KingToKing", 8, NAMED_BY_INDEX, 0, 50, B, false},
};

// The built-in values, in the order of the terms: eval/builtinweights.inc is
// written by the tuner (vantrel-tune fit), with each term named above its values.
const int builtinEvalWeights[EVAL_WEIGHT_COUNT] = {
#include "eval/builtinweights.inc"
};

int evalWeights[EVAL_WEIGHT_COUNT];

EvalTermId termOfWeight(int index) {
    int term = 0;
    while (term + 1 < TERM_COUNT && evalTermOffsets.first[term + 1] <= index) term++;
    return (EvalTermId)term;
}

void weightKey(int index, char *key, int size) {
    const EvalTermId term = termOfWeight(index);
    const EvalTerm &t = evalTerms[term];
    const int entry = index - evalTermOffsets.first[term];
    switch (t.naming) {
    case NAMED_ALONE:
        snprintf(key, size, "%s", t.name);
        break;
    case NAMED_BY_RANK:
        snprintf(key, size, "%s%d", t.name, entry + 1);
        break;
    case NAMED_BY_INDEX:
        snprintf(key, size, "%s%d", t.name, entry);
        break;
    case NAMED_BY_SQUARE:
        snprintf(key, size, "%s%c%d", t.name, 'A' + (entry & 7), 8 - (entry >> 3));
        break;
    case NAMED_BY_HALF:
        snprintf(key, size, "%s%c%d", t.name, 'A' + (entry & 3), 8 - (entry >> 2));
        break;
    }
}

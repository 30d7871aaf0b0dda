// Static evaluation: tapered middle game / end game score with lazy exit,
// endgame knowledge, cached pawn structure and personality weights.
#pragma once

#include "board/position.h"
#include "eval/personality.h"

// No evaluation goes beyond this, whatever the position and the personality:
// far from the mate scores, also after the search adds its pruning margins.
const int EVAL_SCORE_LIMIT = 30000;

class ChessEval {
public:
    ChessEval();

    // Score in centipawns from the side to move's point of view.
    int evaluate(const ChessBoard &board, int alpha, int beta);

    ChessPersonality personality;
    int eloStrength;
    bool reducedStrength;
    int engineSide;
};

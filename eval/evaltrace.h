// What one evaluation owes to each weight: for every entry of the weight
// table, how often it counted for White less how often for Black, in the
// middle-game and in the end-game sum (a term scaled by the attacker's
// material counts that fraction). The score is then, up to the rounding of
// the integer arithmetic, the blend of the two sums by the game phase times
// the endgame scale: the tuner's gradient. Only the tuner fills one; the
// search's evaluation is compiled without it.
#pragma once

#include "eval/evalweights.h"

struct EvalTrace {
    double mid[EVAL_WEIGHT_COUNT];
    double end[EVAL_WEIGHT_COUNT];
    // The end-game part that no weight carries (White's view).
    double endConstant;
    int phase;
    int scale;
    // Scored by endgame knowledge alone: no weight applies.
    bool exact;

    void clear();
    // The score, White's view, that the weights give through this trace.
    double linearScore(const double *weights) const;
};

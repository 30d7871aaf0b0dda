// The playing strength of an Elo label below full strength.
#include "search/strength.h"

#include <cmath>

#include "board/timer.h"

namespace {

// The strength of a label is the nodes a move may search, fitted in games
// against Stockfish 15.1 at the skill level that today's rating scale gives
// the label, at 10 s + 0.1 s (see the README): a budget, not a node rate, so
// that the label means the same on any machine (the clock still ends a
// search that has no time left). Between two points the budget grows
// geometrically, as playing strength grows with each doubling of the nodes.
// Below 2000 the evaluation also blurs its scores.
const int STRENGTH_POINTS = 8;
const int StrengthNodes[STRENGTH_POINTS][2] = {{1000, 100},   {1400, 1200},  {1600, 2500},   {1800, 5000},
                                               {2000, 18000}, {2200, 72000}, {2400, 300000}, {2600, 2500000}};

// From point i - 1 on, toward point i (and beyond it above the last point).
uint64_t geometricStep(int i, int elo) {
    const int lo = StrengthNodes[i - 1][0], hi = StrengthNodes[i][0];
    const double ratio = (double)StrengthNodes[i][1] / StrengthNodes[i - 1][1];
    return (uint64_t)(StrengthNodes[i - 1][1] * pow(ratio, (double)(elo - lo) / (hi - lo)) + 0.5);
}

// A rated player plays better with more time to think, so a move the clock
// gives more than a second (more than any move of a 10 s + 0.1 s game gets)
// may search more: the budget grows as this power of the allotted seconds.
const double BUDGET_TIME_EXPONENT = 0.75;

}  // namespace

uint64_t strengthNodeBudget(int elo) {
    if (elo <= StrengthNodes[0][0]) return (uint64_t)StrengthNodes[0][1];
    int i = 1;
    while (i < STRENGTH_POINTS - 1 && elo > StrengthNodes[i][0]) i++;
    return geometricStep(i, elo);
}

uint64_t strengthBudgetForTime(uint64_t labelBudget, uint32_t allottedMicros) {
    const double seconds = (double)allottedMicros / MICROS_PER_SECOND;
    if (seconds <= 1.0) return labelBudget;
    return (uint64_t)((double)labelBudget * pow(seconds, BUDGET_TIME_EXPONENT) + 0.5);
}

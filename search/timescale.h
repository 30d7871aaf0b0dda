// How much of its time target a search on the clock spends, from the way its
// iterations went: more while the best move keeps changing or the score
// falls, less once the best move has held for a while. A search ends between
// two iterations past its scaled target; inside one, only the hard limit
// (a multiple of the target) stops it.
#pragma once

#include "board/types.h"

// The scale lies between these bounds.
const double TIME_SCALE_MIN = 0.5;
const double TIME_SCALE_MAX = 2.5;
// Best move: a change adds one to the count of recent changes, which halves
// every iteration; the scale for stability is STABLE_SCALE + CHANGE_SCALE per
// recent change (a best move that has held for several iterations: about
// STABLE_SCALE).
const double STABLE_SCALE = 0.7;
const double CHANGE_SCALE = 0.6;
const double CHANGE_DECAY = 0.5;
// Score: a fall since the iteration before, in centipawns, adds
// 1 / FALL_CENTIPAWNS_PER_UNIT for each, up to FALL_SCALE_MAX in all.
const double FALL_CENTIPAWNS_PER_UNIT = 200.0;
const double FALL_SCALE_MAX = 1.5;
// The hard limit inside an iteration: this many times the target, below the
// share of the clock left that a single move may take.
const double HARD_LIMIT_SCALE = 3.0;
const double HARD_LIMIT_CLOCK_SHARE = 0.25;

class ChessTimeScale {
public:
    // Forgets the iterations of the search before.
    void start() { *this = ChessTimeScale(); }
    // After each iteration that gave a best move: that move and its score.
    void update(ChessMove move, int score) {
        recentChanges *= CHANGE_DECAY;
        if (iterations > 0 && move != best) recentChanges += 1.0;
        best = move;
        previousScore = iterations > 0 ? lastScore : score;
        lastScore = score;
        iterations++;
    }
    // The factor on the time target.
    double factor() const {
        const double stability = STABLE_SCALE + CHANGE_SCALE * recentChanges;
        const int fall = previousScore - lastScore;
        double falling = 1.0 + (fall > 0 ? fall / FALL_CENTIPAWNS_PER_UNIT : 0.0);
        if (falling > FALL_SCALE_MAX) falling = FALL_SCALE_MAX;
        const double scale = stability * falling;
        return scale < TIME_SCALE_MIN ? TIME_SCALE_MIN : scale > TIME_SCALE_MAX ? TIME_SCALE_MAX : scale;
    }

private:
    int iterations = 0;
    double recentChanges = 0.0;
    ChessMove best = MOVE_NONE;
    int lastScore = 0;
    int previousScore = 0;
};

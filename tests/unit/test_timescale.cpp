// The scale of a clock search's time target from its iterations: more for a
// best move that changes or a score that falls, less for a stable one,
// within its bounds.
#include <gtest/gtest.h>

#include <vector>

#include "search/timescale.h"

namespace {

const ChessMove E2E4 = makeMoveWord(E2, E4, PAWN);
const ChessMove D2D4 = makeMoveWord(D2, D4, PAWN);
const ChessMove G1F3 = makeMoveWord(G1, F3, KNIGHT);

struct Iteration {
    ChessMove best;
    int score;
};

// Calls start() once, feeds the iterations in order and reads the factor only after the last, so a
// row's expected value is the scale the whole sequence leaves behind.
double scaleAfter(const std::vector<Iteration> &iterations) {
    ChessTimeScale scale;
    scale.start();
    for (const Iteration &i : iterations) scale.update(i.best, i.score);
    return scale.factor();
}

// The first iteration has nothing to be compared with, so alone it gives STABLE_SCALE. A changed
// move adds CHANGE_SCALE, and each later iteration multiplies what was added before by
// CHANGE_DECAY: a change followed by a repeat leaves CHANGE_SCALE * CHANGE_DECAY. A fall
// multiplies instead: 20 to -80 is 100 centipawns, while a rise leaves the factor alone.
TEST(TimeScaleTest, ChangesAndFallsSpendMoreAStableMoveLess) {
    struct Case {
        const char *what;
        std::vector<Iteration> iterations;
        double expected;
    } cases[] = {
        {"one iteration", {{E2E4, 20}}, STABLE_SCALE},
        {"the same move and score throughout", {{E2E4, 20}, {E2E4, 20}, {E2E4, 20}, {E2E4, 20}}, STABLE_SCALE},
        {"a change in the last iteration", {{E2E4, 20}, {D2D4, 20}}, STABLE_SCALE + CHANGE_SCALE},
        {"a change two iterations ago", {{E2E4, 20}, {D2D4, 20}, {D2D4, 20}}, STABLE_SCALE + CHANGE_SCALE * CHANGE_DECAY},
        {"two changes in a row",
         {{E2E4, 20}, {D2D4, 20}, {G1F3, 20}},
         STABLE_SCALE + CHANGE_SCALE * (1 + CHANGE_DECAY)},
        {"a score falling by 100 cp", {{E2E4, 20}, {E2E4, -80}}, STABLE_SCALE * (1 + 100 / FALL_CENTIPAWNS_PER_UNIT)},
        {"a score rising", {{E2E4, 20}, {E2E4, 120}}, STABLE_SCALE},
        {"a fall of a rook counts as far as its cap", {{E2E4, 20}, {E2E4, -480}}, STABLE_SCALE * FALL_SCALE_MAX},
        {"changes and a fall together stay below the maximum",
         {{E2E4, 300}, {D2D4, 200}, {G1F3, 0}, {E2E4, -300}},
         TIME_SCALE_MAX},
    };
    for (const Case &c : cases) EXPECT_NEAR(c.expected, scaleAfter(c.iterations), 1e-9) << c.what;
}

TEST(TimeScaleTest, StartForgetsTheSearchBefore) {
    ChessTimeScale scale;
    scale.start();
    scale.update(E2E4, 100);
    scale.update(D2D4, -200);
    // The second start() must drop both the last move and the last score: G1F3 differs from D2D4,
    // yet it may not count as a change.
    scale.start();
    scale.update(G1F3, 0);
    EXPECT_NEAR(STABLE_SCALE, scale.factor(), 1e-9);
}

}  // namespace

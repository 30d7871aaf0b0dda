// The console listener's search lines, checked as text and as printed output.
#include <gtest/gtest.h>

#include <string>

#include "protocol/console.h"
#include "test_support.h"

namespace {

// Checks the listener from its parts up to its output: first the static formatters for score,
// speed and variation, then a complete line, then what the callbacks print. The formatters write
// into a buffer of the caller's and take its size, so this helper wraps one to return a string.
// The printing tests start a StdoutCapture before the callbacks and finish it before comparing.
// Blanks are part of the expected text, including the one at the end.
std::string scoreText(int score) {
    char text[32];
    ChessEngineListenerConsole::formatScore(text, sizeof text, score);
    return text;
}

// The formatters work from the move word alone, so these moves need no board. The second PAWN in
// E4D5 is the captured piece, which turns '-' into 'x'.
const ChessMove E2E4 = makeMoveWord(E2, E4, PAWN, EMPTY, EMPTY, MOVE_DOUBLE_PUSH);
const ChessMove G8F6 = makeMoveWord(G8, F6, KNIGHT);
const ChessMove E4D5 = makeMoveWord(E4, D5, PAWN, PAWN);

TEST(ConsoleListener, ScoreText) {
    // Plain scores are hundredths of a pawn. At a distance n from MATE_VALUE, the winning side
    // shows n / 2 + 1 and the losing side n / 2, in whole numbers: n = 3 gives +M2, n = 4 gives
    // -M2. MATE_BOUND itself already prints as a mate.
    struct Case {
        int score;
        const char *text;
    } cases[] = {
        {0, "+0.00"},          {35, "+0.35"},         {-5, "-0.05"},           {-150, "-1.50"},
        {1234, "+12.34"},      {31743, "+317.43"},    {-31743, "-317.43"},     {MATE_VALUE - 1, "+M1"},
        {MATE_VALUE - 3, "+M2"}, {MATE_VALUE - 2, "+M2"}, {-MATE_VALUE + 2, "-M1"}, {-MATE_VALUE + 4, "-M2"},
        {MATE_BOUND, "+M129"}, {-MATE_BOUND, "-M128"},
    };
    for (const Case &c : cases) EXPECT_EQ(scoreText(c.score), c.text) << c.score;
}

TEST(ConsoleListener, SpeedInThousandsOfNodesPerSecond) {
    // 2,000,000 nodes in 1234 ms are 1620.7 per millisecond, and the fraction is dropped.
    EXPECT_EQ(ChessEngineListenerConsole::speed(2000000, 1234000.0), 1620);
    EXPECT_EQ(ChessEngineListenerConsole::speed(16000, 0.0), 1000);  // zero time counts as 16 ms
    EXPECT_EQ(ChessEngineListenerConsole::speed(0, 5000.0), 0);
    EXPECT_EQ(ChessEngineListenerConsole::speed(999, 1000000.0), 0);
}

TEST(ConsoleListener, VariationIsLongAlgebraicWithTrailingBlanks) {
    char text[64];
    ChessMove pv[] = {E2E4, G8F6, E4D5};
    ChessEngineListenerConsole::formatVariation(text, sizeof text, pv, 3);
    EXPECT_STREQ(text, "e2-e4 Ng8-f6 e4xd5 ");
    // The buffer still holds the earlier line, so this also checks that an empty variation ends
    // the text at its start.
    ChessEngineListenerConsole::formatVariation(text, sizeof text, pv, 0);
    EXPECT_STREQ(text, "");
}

TEST(ConsoleListener, OverlongVariationIsCutAfterAWholeMove) {
    ChessMove pv[10];
    for (ChessMove &m : pv) m = G8F6;
    char text[20];
    ChessEngineListenerConsole::formatVariation(text, sizeof text, pv, 10);
    // A move takes 7 characters with its blank. Two take 14, a third would need 21 plus the
    // closing zero, more than the 20 bytes available.
    EXPECT_STREQ(text, "Ng8-f6 Ng8-f6 ");
}

TEST(ConsoleListener, FullAndShortLines) {
    ChessMove pv[] = {E2E4, G8F6};
    struct Case {
        bool full;
        uint32_t depth, selDepth;
        // The bound becomes a mark after the depths: '-' for an upper bound, '+' for a lower one
        // and a blank for an exact score.
        int score, bound;
        uint64_t nodes;
        // 3723004000 microseconds are 1 h 2 min 3 s and 4 ms. A time of 0 prints as zero but
        // counts as 16 ms for the speed: 100 / 16 gives 6.
        double micros;
        const char *expected;
    } cases[] = {
        {true, 8, 15, 35, BOUND_EXACT, 2000000, 1234000.0, " 8/15  00:00:01.234 2000000   1620   +0.35 e2-e4 Ng8-f6 "},
        {true, 12, 3, -5, BOUND_UPPER, 100, 0.0, "12/3 - 00:00:00.000 100      6   -0.05 e2-e4 Ng8-f6 "},
        {true, 3, 7, MATE_VALUE - 3, BOUND_LOWER, 5000, 3723004000.0,
         " 3/7 + 01:02:03.004 5000      0     +M2 e2-e4 Ng8-f6 "},
        {false, 8, 15, -150, BOUND_UPPER, 2000000, 1234000.0, "       00:00:01.234 2000000   1620   -1.50 e2-e4 Ng8-f6 "},
    };
    for (const Case &c : cases) {
        char line[256];
        // A short line leaves blanks for depth and bound, so the last row shows neither 8/15 nor
        // the '-' of its upper bound.
        ChessEngineListenerConsole::formatLine(line, sizeof line, c.full, c.depth, c.score, pv, 2, c.nodes,
                                               c.selDepth, c.bound, c.micros);
        EXPECT_STREQ(line, c.expected);
    }
}

TEST(ConsoleListener, PrintsOneLinePerReportAndShortLinesForSecondaryVariations) {
    ChessEngineListenerConsole listener;
    ChessMove pv[] = {E2E4};
    StdoutCapture capture;
    listener.onPV(5, 20, pv, 1, 1000, 9, BOUND_EXACT, 1000000.0);
    // Variation 1 prints a full line with its bound; 2 and 3 print short ones, so the upper bound
    // of variation 3 does not show. onMultiPV() takes the bound after the time, onPV() before it.
    listener.onMultiPV(1, 6, 30, pv, 1, 2000, 10, 1000000.0, BOUND_LOWER);
    listener.onMultiPV(2, 6, 10, pv, 1, 2000, 10, 1000000.0, BOUND_EXACT);
    listener.onMultiPV(3, 6, -10, pv, 1, 2000, 10, 1000000.0, BOUND_UPPER);
    listener.onSearchEnd(SEARCH_STOPPED);  // reports nothing else
    listener.onDepth(7);
    listener.onMessage("Illegal move: e2e5");
    std::string output = capture.finish();
    EXPECT_EQ(output,
              " 5/9   00:00:01.000 1000      1   +0.20 e2-e4 \n"
              " 6/10+ 00:00:01.000 2000      2   +0.30 e2-e4 \n"
              "       00:00:01.000 2000      2   +0.10 e2-e4 \n"
              "       00:00:01.000 2000      2   -0.10 e2-e4 \n");
}

TEST(ConsoleListener, SilentPrintsNothing) {
    ChessEngineListenerConsole listener;
    EXPECT_EQ(listener.silent, 0);
    // The flag must silence both callbacks that print search lines.
    listener.silent = 1;
    ChessMove pv[] = {E2E4};
    StdoutCapture capture;
    listener.onPV(5, 20, pv, 1, 1000, 9, BOUND_EXACT, 1000000.0);
    listener.onMultiPV(1, 5, 20, pv, 1, 1000, 9, 1000000.0, BOUND_EXACT);
    EXPECT_EQ(capture.finish(), "");
}

}  // namespace

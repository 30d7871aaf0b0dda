// The move-loop rules that the main search, the root and the split-point
// loops share: which moves they extend, prune and reduce.
#include <gtest/gtest.h>

#include "eval/see.h"
#include "eval_fixture.h"
#include "movegen/movegen.h"
#include "search/moverules.h"

namespace {

// The rules read what they need from the move word itself, its squares and pieces, so these moves
// are never played and most tests here need no board.
const ChessMove QUIET = makeMoveWord(G1, F3, KNIGHT);
const ChessMove CAPTURE = makeMoveWord(E4, D5, PAWN, PAWN);
const ChessMove PUSH_TO_SEVENTH = makeMoveWord(E6, E7, PAWN);

class MoveRulesTest : public ::testing::Test {
protected:
    // The reduction test reads reductionTable both directly and through reducedDepth, so the table
    // is filled before any test body runs.
    void SetUp() override { initReductionTable(); }
};

TEST_F(MoveRulesTest, ExtensionsForChecksAndPawnsToTheSeventhRank) {
    // After the depth and the side come the PV flag, the in-check flag, the futile flag with its
    // value, and the switch for reductions. The tests below mostly change one of them at a time
    // against this plain zero-window node.
    const ChessMoveRules white(8 * ONE_PLY, WHITE, false, false, false, 0, true);
    const ChessMoveRules black(8 * ONE_PLY, BLACK, false, false, false, 0, true);
    EXPECT_EQ(0, white.extension(QUIET, false));
    EXPECT_EQ(ONE_PLY, white.extension(QUIET, true));
    EXPECT_EQ(ONE_PLY, white.extension(PUSH_TO_SEVENTH, false));
    // Never more than a ply, and Black's seventh rank is the second.
    EXPECT_EQ(ONE_PLY, white.extension(PUSH_TO_SEVENTH, true));
    // The same word, e6 to e7, earns nothing for Black: the rank is judged from the side given to
    // the rules, not from the move.
    EXPECT_EQ(0, black.extension(PUSH_TO_SEVENTH, false));
    EXPECT_EQ(ONE_PLY, black.extension(makeMoveWord(E3, E2, PAWN), false));
    // A move costs one ply and its extension is added back: 8 - 1 + 0 = 7 plies, and 8 - 1 + 1 =
    // 8, so an extended move is searched as deep as its own node.
    EXPECT_EQ(7 * ONE_PLY, white.newDepth(0));
    EXPECT_EQ(8 * ONE_PLY, white.newDepth(ONE_PLY));
}

TEST_F(MoveRulesTest, FutilityDropsOnlyLateQuietUnextendedMovesOfAFutileNode) {
    // The value of 40 does not reach alpha at 50, so in the futile node only the kind of move, its
    // extension and its place in the order can save it.
    const int alpha = 50, futilityValue = 40;
    const ChessMoveRules futile(2 * ONE_PLY, WHITE, false, false, true, futilityValue, true);
    const ChessMoveRules hopeful(2 * ONE_PLY, WHITE, false, false, false, 0, true);
    struct Case {
        const char *what;
        const ChessMoveRules &rules;
        ChessMove move;
        int ext;
        // Counts the moves before this one, so 0 means the first move. That one is kept even in a
        // futile node, which leaves the node at least one move to search.
        int movesBefore;
        bool pruned;
    } cases[] = {
        {"quiet move after the first", futile, QUIET, 0, 1, true},
        {"the first move", futile, QUIET, 0, 0, false},
        {"a capture", futile, CAPTURE, 0, 3, false},
        {"an extended move", futile, QUIET, ONE_PLY, 3, false},
        {"a node that is not futile", hopeful, QUIET, 0, 3, false},
    };
    for (const Case &c : cases) EXPECT_EQ(c.pruned, c.rules.futilityPrunes(c.move, c.ext, c.movesBefore, alpha)) << c.what;
    // A score raised above the futility value keeps the moves.
    EXPECT_TRUE(futile.futilityPrunes(QUIET, 0, 1, futilityValue));
    // The comparison includes equality: with a value of 40, alpha 40 prunes, while alpha 39 is
    // still below the value and the move stays.
    EXPECT_FALSE(futile.futilityPrunes(QUIET, 0, 1, futilityValue - 1));
}

TEST_F(MoveRulesTest, LateMovePruningAfterTheNodesShareOfMoves) {
    const int depth = 3 * ONE_PLY;
    // The table is indexed by whole plies, so entry 3 belongs to the depth of 3 * ONE_PLY above.
    // Pruning needs more than this many moves before: limit + 1 prunes, limit itself does not.
    const int limit = LATE_MOVE_COUNTS[3];
    const ChessMoveRules zeroWindow(depth, WHITE, false, false, false, 0, true);
    const ChessMoveRules pv(depth, WHITE, true, false, false, 0, true);
    const ChessMoveRules evading(depth, WHITE, false, true, false, 0, true);
    // The depth bound is exclusive: a node exactly at LATE_MOVE_PRUNING_DEPTH keeps even a move
    // with 1000 before it.
    const ChessMoveRules deep(LATE_MOVE_PRUNING_DEPTH, WHITE, false, false, false, 0, true);
    struct Case {
        const char *what;
        const ChessMoveRules &rules;
        ChessPickStage stage;
        int ext;
        bool givesCheck;
        int movesBefore;
        bool pruned;
    } cases[] = {
        {"quiet move past the count", zeroWindow, PICK_QUIETS, 0, false, limit + 1, true},
        {"losing capture past the count", zeroWindow, PICK_BAD_CAPTURES, 0, false, limit + 1, true},
        {"quiet move at the count", zeroWindow, PICK_QUIETS, 0, false, limit, false},
        {"good capture", zeroWindow, PICK_GOOD_CAPTURES, 0, false, limit + 1, false},
        {"killer", zeroWindow, PICK_KILLER2, 0, false, limit + 1, false},
        {"checking move", zeroWindow, PICK_QUIETS, ONE_PLY, true, limit + 1, false},
        {"extended move", zeroWindow, PICK_QUIETS, ONE_PLY, false, limit + 1, false},
        {"PV node", pv, PICK_QUIETS, 0, false, limit + 1, false},
        {"node in check", evading, PICK_QUIETS, 0, false, limit + 1, false},
        {"sixteen plies deep", deep, PICK_QUIETS, 0, false, 1000, false},
    };
    for (const Case &c : cases) {
        // The combined rule must give the same answer as the late-move rule alone, because none of
        // these nodes is futile and so futility cannot add a prune. QUIET is passed even for the
        // capture stages: here the stage decides, not the move word.
        EXPECT_EQ(c.pruned, c.rules.lateMovePrunes(c.stage, c.ext, c.givesCheck, c.movesBefore)) << c.what;
        EXPECT_EQ(c.pruned, c.rules.prunesWithoutExchange(QUIET, c.stage, c.ext, c.givesCheck, c.movesBefore, 0))
            << c.what;
    }
}

TEST_F(MoveRulesTest, ExchangePruningDropsMovesThatLoseTooMuchInShallowZeroWindowNodes) {
    const int plies = 3;
    const ChessMoveRules node(plies * ONE_PLY, WHITE, false, false, false, 0, true);
    const ChessMoveRules pv(plies * ONE_PLY, WHITE, true, false, false, 0, true);
    const ChessMoveRules deep(SEE_PRUNING_DEPTH + ONE_PLY, WHITE, false, false, false, 0, true);
    // The quiet margin grows with the plies and the capture margin with their square, so at three
    // plies they are 3 and 9 times their constants. Both limits are negative because a losing
    // exchange scores below zero.
    const int quietLimit = -SEE_QUIET_MARGIN_PER_PLY * plies;
    const int captureLimit = -SEE_CAPTURE_MARGIN * plies * plies;
    // Where the exchange is worked out at all: a knight's quiet move may lose
    // it, a pawn's no more than the margin of three plies.
    const ChessMove knightTakesPawn = makeMoveWord(F3, E5, KNIGHT, PAWN);
    EXPECT_TRUE(node.exchangeMayDrop(QUIET, PICK_QUIETS, 1));
    // Nine times the capture margin, at three plies, does not cover the loss of a knight for a
    // pawn, so the exchange must be worked out; sixteen times, at four plies, does cover it, as
    // checked below.
    EXPECT_TRUE(node.exchangeMayDrop(knightTakesPawn, PICK_BAD_CAPTURES, 1));
    EXPECT_FALSE(node.exchangeMayDrop(makeMoveWord(E2, E4, PAWN), PICK_QUIETS, 1));
    // With one ply the margin is a third of that above, small enough for a lost pawn to exceed it,
    // so the same push now needs its exchange.
    EXPECT_TRUE(ChessMoveRules(ONE_PLY, WHITE, false, false, false, 0, true)
                    .exchangeMayDrop(makeMoveWord(E2, E4, PAWN), PICK_QUIETS, 1));
    // A knight for a pawn is 225 cp: within the capture margin of four plies.
    EXPECT_FALSE(ChessMoveRules(4 * ONE_PLY, WHITE, false, false, false, 0, true)
                     .exchangeMayDrop(knightTakesPawn, PICK_BAD_CAPTURES, 1));
    EXPECT_FALSE(node.exchangeMayDrop(QUIET, PICK_QUIETS, 0));
    EXPECT_FALSE(node.exchangeMayDrop(knightTakesPawn, PICK_GOOD_CAPTURES, 1));
    EXPECT_FALSE(node.exchangeMayDrop(QUIET, PICK_KILLER1, 1));
    EXPECT_FALSE(pv.exchangeMayDrop(QUIET, PICK_QUIETS, 1));
    EXPECT_FALSE(deep.exchangeMayDrop(QUIET, PICK_QUIETS, 1));
    struct Case {
        const char *what;
        ChessPickStage stage;
        int ext;
        bool givesCheck;
        int exchange;
        bool pruned;
    } cases[] = {
        {"quiet move losing more than its margin", PICK_QUIETS, 0, false, quietLimit - 1, true},
        {"quiet move losing its margin", PICK_QUIETS, 0, false, quietLimit, false},
        {"losing capture beyond its margin", PICK_BAD_CAPTURES, 0, false, captureLimit - 1, true},
        {"losing capture within its margin", PICK_BAD_CAPTURES, 0, false, captureLimit, false},
        {"a check", PICK_QUIETS, ONE_PLY, true, -900, false},
        {"an extended move", PICK_QUIETS, ONE_PLY, false, -900, false},
    };
    for (const Case &c : cases) {
        // exchangePrunes gets neither the move nor the count of moves before it, so the first move
        // is spared only if exchangeMayDrop is asked beforehand. A loss equal to the limit is
        // kept; one point more is pruned.
        EXPECT_EQ(c.pruned, node.exchangePrunes(c.stage, c.ext, c.givesCheck, c.exchange)) << c.what;
    }
}

// Skipping the exchange of a move must never keep one the exchange would drop:
// every move of some tactical positions, at every depth exchange pruning
// works at.
TEST_F(MoveRulesTest, TheExchangeIsSkippedOnlyWhereItCannotDropTheMove) {
    initEvalTables();
    const char *fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
        "3r3k/3r4/8/8/8/8/3Q4/3R3K w - - 0 1",
        "4k3/1b6/2p5/3p4/4PN2/8/8/4K3 w - - 0 1",
        "rnbqkb1r/pp1p1ppp/4pn2/2p5/2PP4/2N5/PP2PPPP/R1B1KBNR w KQkq - 0 1",
        "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1",
    };
    // Both counts must end above zero, or the check inside the loop could pass without having
    // tested anything.
    int skipped = 0, asked = 0;
    for (const char *fen : fens) {
        const ChessBoard board = boardFromFen(fen);
        ChessMoveEntry moves[256];
        int count = generateCaptures(board, moves);
        // The quiet moves go in behind the captures, so one index runs over both.
        count += generateQuietMoves(board, moves + count);
        for (int plies = 1; plies * ONE_PLY <= SEE_PRUNING_DEPTH; plies++) {
            const ChessMoveRules rules(plies * ONE_PLY, board.side, false, false, false, 0, true);
            for (int i = 0; i < count; i++) {
                const ChessMove move = moves[i].move;
                const int exchange = staticExchange(board, move);
                // A capture that loses nothing does not belong to the losing-capture stage assumed
                // below, so it is left out. Quiet moves stay in whatever their exchange.
                if (isCapture(move) && exchange >= 0) continue;
                const ChessPickStage stage = isCapture(move) ? PICK_BAD_CAPTURES : PICK_QUIETS;
                // Being asked is no promise of a prune: the exchange may still keep the move. Only
                // a skipped exchange could hide a wrong answer, so only those moves go on to the
                // check.
                if (rules.exchangeMayDrop(move, stage, 1)) {
                    asked++;
                    continue;
                }
                skipped++;
                // No extension and no check is the case in which pruning is freest, since either
                // of them would spare the move by itself.
                EXPECT_FALSE(rules.exchangePrunes(stage, 0, false, exchange)) << fen << " plies " << plies;
            }
        }
    }
    EXPECT_GT(skipped, 0);
    EXPECT_GT(asked, 0);
}

TEST_F(MoveRulesTest, ReductionsForLateQuietMovesOfDeepEnoughNodes) {
    const ChessMoveRules node(8 * ONE_PLY, WHITE, false, false, false, 0, true);
    // One depth unit short of the minimum, so this node fails on depth alone.
    const ChessMoveRules shallow(LMR_MIN_DEPTH - 1, WHITE, false, false, false, 0, true);
    const ChessMoveRules evading(8 * ONE_PLY, WHITE, false, true, false, 0, true);
    const ChessMoveRules switchedOff(8 * ONE_PLY, WHITE, false, false, false, 0, false);
    // The count is of moves before this one, and LMR_FROM_MOVE is the first value that reduces.
    EXPECT_TRUE(node.reduces(PICK_QUIETS, 0, LMR_FROM_MOVE));
    EXPECT_FALSE(node.reduces(PICK_QUIETS, 0, LMR_FROM_MOVE - 1));
    EXPECT_FALSE(node.reduces(PICK_BAD_CAPTURES, 0, 20));
    EXPECT_FALSE(node.reduces(PICK_KILLER1, 0, 20));
    EXPECT_FALSE(node.reduces(PICK_QUIETS, ONE_PLY, 20));
    EXPECT_FALSE(shallow.reduces(PICK_QUIETS, 0, 20));
    EXPECT_FALSE(evading.reduces(PICK_QUIETS, 0, 20));
    EXPECT_FALSE(switchedOff.reduces(PICK_QUIETS, 0, 20));
    // The table's reduction comes off the ply a move takes, by the moves before it.
    EXPECT_EQ(8 * ONE_PLY - ONE_PLY - reductionTable[8][10] * ONE_PLY, node.reducedDepth(10));
    // Two plies less the one the move takes leave one, and even a move with 63 before it loses
    // nothing further.
    EXPECT_EQ(ONE_PLY, reducedDepth(2 * ONE_PLY, 63));
    // Beyond the table its last row and column hold.
    EXPECT_EQ(300 * ONE_PLY - ONE_PLY - reductionTable[63][63] * ONE_PLY, reducedDepth(300 * ONE_PLY, 1000));
}

TEST_F(MoveRulesTest, TheRootNeitherPrunesNorReduces) {
    // At three plies an ordinary zero-window node does prune late moves and ask for exchanges, as
    // the tests above show, so the refusals here come from the root and not from its depth.
    const ChessMoveRules root = ChessMoveRules::root(3 * ONE_PLY, WHITE);
    EXPECT_FALSE(root.mayPrune());
    // 200 moves before it and an alpha of 30000 press both the late-move and the futility rule,
    // and the root still keeps the move.
    EXPECT_FALSE(root.prunesWithoutExchange(QUIET, PICK_QUIETS, 0, false, 200, 30000));
    EXPECT_FALSE(root.exchangeMayDrop(QUIET, PICK_QUIETS, 200));
    EXPECT_FALSE(root.reduces(PICK_QUIETS, 0, 200));
    // Extensions are the one rule that still applies at the root.
    EXPECT_EQ(ONE_PLY, root.extension(QUIET, true));
}

}  // namespace

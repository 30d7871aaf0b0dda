// The filters that spare the attack test: wherever they say a move cannot
// expose the mover's king or cannot give check, the test after making the
// move must agree, for every move generated in every perft position and in
// the positions two plies below it (pins, discovered checks, en passant,
// promotions and Chess960 castling included).
#include <gtest/gtest.h>

#include "board/movechecks.h"
#include "board/movetext.h"
#include "board_fixtures.h"
#include "movegen/legality.h"
#include "movegen/movegen.h"

namespace {

struct Misses {
    int exposed = 0, checks = 0, tested = 0, spared = 0;
    int wrongForesight = 0, foreseen = 0, unforeseen = 0;
};

void walk(ChessBoard &board, int depth, Misses &misses) {
    const bool inCheck = board.inCheck();
    ChessMoveList moves;
    // Every generator the search draws from, stored moves being among them.
    int count = generateMoves(board, moves, inCheck);
    if (!inCheck) count += generateQuietChecks(board, moves + count);
    const ChessMoveChecks checks(board, inCheck);
    for (int i = 0; i < count; i++) {
        const ChessMove move = moves[i].move;
        bool legal = false, givesCheck = false;
        const bool foreseen = !inCheck && checks.foresee(board, move, legal, givesCheck);
        ChessUndo undo;
        board.makeMove(move, undo);
        const bool exposed = board.moverInCheck();
        if (foreseen && (legal == exposed || (legal && givesCheck != board.inCheck()))) misses.wrongForesight++;
        if (!inCheck) (foreseen ? misses.foreseen : misses.unforeseen)++;
        if (exposed && !checks.pseudoLegalMayExposeKing(move)) misses.exposed++;
        if (!exposed) {
            if (board.inCheck() && !checks.mayGiveCheck(move)) misses.checks++;
            if (checks.pseudoLegalMayExposeKing(move))
                misses.tested++;
            else
                misses.spared++;
            if (depth > 1) walk(board, depth - 1, misses);
        }
        board.unmakeMove(move, undo);
    }
}

class MoveChecks : public BoardTest {};

TEST_F(MoveChecks, FiltersNeverHideAnExposedKingOrACheck) {
    Misses misses;
    for (const PerftLine &line : allPerftLines()) {
        ChessBoard board;
        ASSERT_NO_FATAL_FAILURE(setBoard(board, line.fen.c_str()));
        walk(board, 2, misses);
    }
    EXPECT_EQ(0, misses.exposed);
    EXPECT_EQ(0, misses.checks);
    // The filters do spare work: most legal moves skip the test.
    EXPECT_GT(misses.spared, misses.tested);
    // Foresight before making a move is exact, and known for nearly all of them.
    EXPECT_EQ(0, misses.wrongForesight);
    EXPECT_GT(misses.foreseen, 20 * misses.unforeseen);
}

TEST_F(MoveChecks, ForesightOfPinsLinesAndDiscoveries) {
    struct Case {
        const char *fen;
        ChessMove move;
        bool legal, givesCheck;
    } cases[] = {
        // The e2 rook, pinned by the e8 rook, may move along the pin and take the pinner.
        {"4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", makeMoveWord(E2, E5, ROOK), true, false},
        {"4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", makeMoveWord(E2, E8, ROOK, ROOK), true, true},
        {"4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", makeMoveWord(E2, D2, ROOK), false, false},
        // With a second piece between, the e2 rook is not pinned.
        {"4r1k1/8/8/4p3/8/8/4R3/4K3 w - - 0 1", makeMoveWord(E2, D2, ROOK), true, false},
        // A king stepping onto the file of a rook, and off it.
        {"4r1k1/8/8/8/8/8/3K4/8 w - - 0 1", makeMoveWord(D2, E2, KING), false, false},
        {"4r1k1/8/8/8/8/8/3K4/8 w - - 0 1", makeMoveWord(D2, D3, KING), true, false},
        // Taking a defended piece with the king, and an undefended one.
        {"6k1/8/8/8/8/2b5/3r4/4K3 w - - 0 1", makeMoveWord(E1, D2, KING, ROOK), false, false},
        {"6k1/8/8/8/8/8/3r4/4K3 w - - 0 1", makeMoveWord(E1, D2, KING, ROOK), true, false},
        // The d4 knight uncovers the d1 rook; moving along the file it does not.
        {"3k4/8/8/8/3N4/8/8/3R2K1 w - - 0 1", makeMoveWord(D4, B5, KNIGHT), true, true},
        {"3k4/8/8/8/3B4/8/8/3R2K1 w - - 0 1", makeMoveWord(D4, C5, BISHOP), true, true},
        {"3k4/8/8/8/3R4/8/8/3R2K1 w - - 0 1", makeMoveWord(D4, D5, ROOK), true, true},
        {"3k4/3p4/8/8/3R4/8/8/3R2K1 w - - 0 1", makeMoveWord(D4, D5, ROOK), true, false},
        // A rook on the king's line checks only through an empty line.
        {"4k3/8/8/4p3/8/8/8/R3K3 w - - 0 1", makeMoveWord(A1, A8, ROOK), true, true},
        {"4k3/4p3/8/8/8/8/8/4RK2 w - - 0 1", makeMoveWord(E1, E4, ROOK), true, false},
        // Promotions check as the piece they become.
        {"8/3P1k2/8/8/8/8/8/K7 w - - 0 1", makeMoveWord(D7, D8, PAWN, EMPTY, KNIGHT), true, true},
        {"8/3P1k2/8/8/8/8/8/K7 w - - 0 1", makeMoveWord(D7, D8, PAWN, EMPTY, QUEEN), true, false},
        {"5k2/3P4/8/8/8/8/8/K7 w - - 0 1", makeMoveWord(D7, D8, PAWN, EMPTY, QUEEN), true, true},
    };
    for (const Case &c : cases) {
        ChessBoard board;
        ASSERT_NO_FATAL_FAILURE(setBoard(board, c.fen));
        const ChessMoveChecks checks(board, board.inCheck());
        bool legal = !c.legal, givesCheck = !c.givesCheck;
        ASSERT_TRUE(checks.foresee(board, c.move, legal, givesCheck)) << c.fen;
        EXPECT_EQ(c.legal, legal) << c.fen;
        if (c.legal) {
            EXPECT_EQ(c.givesCheck, givesCheck) << c.fen;
        }
        EXPECT_TRUE(foresightHolds(board, c.move, legal, givesCheck)) << c.fen;
    }
}

TEST_F(MoveChecks, PinnedPieceAndDiscoveredCheckAreFlagged) {
    struct Case {
        const char *fen;
        ChessMove move;
        bool mayExpose, mayCheck;
    } cases[] = {
        // The e2 knight is pinned by the e8 rook: its move is tested.
        {"4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1", makeMoveWord(E2, C3, KNIGHT), true, false},
        // The d4 knight uncovers the d1 rook on the black king d8.
        {"3k4/8/8/8/3N4/8/8/3R2K1 w - - 0 1", makeMoveWord(D4, B5, KNIGHT), false, true},
        // A knight far from both kings' lines needs neither test.
        {"3k4/8/8/8/8/8/N7/6K1 w - - 0 1", makeMoveWord(A2, B4, KNIGHT), false, false},
        // Promotion to a knight checking the king on f7.
        {"8/3P1k2/8/8/8/8/8/K7 w - - 0 1", makeMoveWord(D7, D8, PAWN, EMPTY, KNIGHT), false, true},
    };
    for (const Case &c : cases) {
        ChessBoard board;
        ASSERT_NO_FATAL_FAILURE(setBoard(board, c.fen));
        const ChessMoveChecks checks(board, board.inCheck());
        EXPECT_EQ(c.mayExpose, checks.pseudoLegalMayExposeKing(c.move)) << c.fen;
        EXPECT_EQ(c.mayCheck, checks.mayGiveCheck(c.move)) << c.fen;
    }
}

// The two filters answer for different moves. Generated moves in check are
// evasions already (and castling is generated safe), so the generators' filter
// spares them the test; a stored move need not answer the check, so the
// filter for any pseudo-legal move tests every move in check. Used on a
// stored move, the generators' filter would pass an illegal one.
TEST_F(MoveChecks, TheGeneratorsFilterHoldsForGeneratedMovesOnly) {
    struct Case {
        const char *fen;
        const char *move;
        bool generated, legal, anyMoveFilter, generatedFilter;
    } cases[] = {
        // The e8 rook checks: d2-e4 blocks, d2-b3 leaves the check standing.
        {"4r1k1/8/8/8/8/8/3N4/4K3 w - - 0 1", "d2e4", true, true, true, false},
        {"4r1k1/8/8/8/8/8/3N4/4K3 w - - 0 1", "d2b3", false, false, true, false},
        {"4r1k1/8/8/8/8/8/3N4/4K3 w - - 0 1", "e1f2", true, true, true, false},
        // Castling is generated only when it is safe.
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", true, true, true, false},
        // Out of check both filters flag the pinned piece and the king.
        {"4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1", "e2c3", true, false, true, true},
        {"4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1", "e1d1", true, true, true, true},
    };
    for (const auto &c : cases) {
        ChessBoard board;
        ASSERT_NO_FATAL_FAILURE(setBoard(board, c.fen));
        int consumed = 0;
        const ChessMove move = parseCoordinateMove(c.move, board, MOVE_TEXT_WHOLE, consumed);
        ASSERT_NE(move, MOVE_NONE) << c.move;
        ASSERT_TRUE(board.isPseudoLegal(move)) << c.move;
        ChessMoveList list;
        const int count = generateMoves(board, list, board.inCheck());
        bool generated = false;
        for (int i = 0; i < count; i++) generated |= list[i].move == move;
        EXPECT_EQ(c.generated, generated) << c.move;
        EXPECT_EQ(c.legal, board.isLegal(move)) << c.move;
        EXPECT_EQ(c.anyMoveFilter, ChessMoveChecks(board, board.inCheck()).pseudoLegalMayExposeKing(move)) << c.move;
        EXPECT_EQ(c.generatedFilter, ChessKingExposure(board, board.inCheck()).generatedMayExposeKing(move))
            << c.move;
    }
}

// The one pin computation of both filters (here and movegen/legality.h): a
// piece alone between a king and a slider aiming at it, of the colour asked.
TEST_F(MoveChecks, LoneBlockersAreTheOnlyPiecesBetweenAKingAndAnAimingSlider) {
    struct Case {
        const char *fen;
        int square, sliderColour, blockerColour;
        Bitboard expected;
    } cases[] = {
        {"4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1", E1, BLACK, WHITE, squareSet(E2)},
        // A second piece between, of either colour: nothing is pinned.
        {"4r1k1/8/8/8/4B3/8/4N3/4K3 w - - 0 1", E1, BLACK, WHITE, 0},
        {"4r1k1/8/8/8/4p3/8/4N3/4K3 w - - 0 1", E1, BLACK, WHITE, 0},
        // A lone piece of the slider's side pins nothing of the king's side,
        // and is the slider side's piece that may uncover a check.
        {"4r1k1/8/8/8/8/8/4p3/4K3 w - - 0 1", E1, BLACK, WHITE, 0},
        {"4r1k1/8/8/8/8/8/4p3/4K3 w - - 0 1", E1, BLACK, BLACK, squareSet(E2)},
        // A bishop's diagonal; queens pinning along a rank and a diagonal; a
        // rook beside the king, with nothing between to pin.
        {"6k1/8/8/8/8/2b5/3N4/4K3 w - - 0 1", E1, BLACK, WHITE, squareSet(D2)},
        {"6k1/8/8/q7/8/2P5/8/q2RK3 w - - 0 1", E1, BLACK, WHITE, squareSet(D1) | squareSet(C3)},
        {"6k1/8/8/8/8/8/3N4/3rK3 w - - 0 1", E1, BLACK, WHITE, 0},
        {"6k1/8/8/8/1q6/8/3N4/q2RK3 w - - 0 1", E1, BLACK, WHITE, squareSet(D1) | squareSet(D2)},
    };
    for (const Case &c : cases) {
        ChessBoard board;
        ASSERT_NO_FATAL_FAILURE(setBoard(board, c.fen));
        EXPECT_EQ(c.expected, loneBlockers(board, c.square, c.sliderColour, c.blockerColour)) << c.fen;
    }
}

}  // namespace

// The filters that spare the attack test: wherever they say a move cannot
// expose the mover's king or cannot give check, the test after making the
// move must agree, for every move generated in every perft position and in
// the positions two plies below it (pins, discovered checks, en passant,
// promotions and Chess960 castling included).
#include <gtest/gtest.h>

#include "board/movechecks.h"
#include "board_fixtures.h"
#include "movegen/movegen.h"

namespace {

struct Misses {
    int exposed = 0, checks = 0, tested = 0, spared = 0;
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
        ChessUndo undo;
        board.makeMove(move, undo);
        const bool exposed = board.moverInCheck();
        if (exposed && !checks.mayExposeKing(move)) misses.exposed++;
        if (!exposed) {
            if (board.inCheck() && !checks.mayGiveCheck(move)) misses.checks++;
            if (checks.mayExposeKing(move))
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
        EXPECT_EQ(c.mayExpose, checks.mayExposeKing(c.move)) << c.fen;
        EXPECT_EQ(c.mayCheck, checks.mayGiveCheck(c.move)) << c.fen;
    }
}

}  // namespace

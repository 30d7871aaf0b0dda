// The key a move leads to, worked out before making it, and the picker's
// guess of its next move: both only steer prefetches, but a wrong key would
// fetch the wrong bucket for every child, and a guess that misses the plain
// lists would fetch nothing useful.
#include <gtest/gtest.h>

#include "board/movekey.h"
#include "board_fixtures.h"
#include "movegen/movegen.h"
#include "search/movepicker.h"

namespace {

bool isLeftOut(ChessMove m) { return (m & (MOVE_CASTLE | MOVE_EN_PASSANT | MOVE_PROMOTION_MASK)) != 0; }

struct KeyMisses {
    int wrong = 0, zeroForOrdinary = 0, nonZeroForSpecial = 0, ordinary = 0;
};

void walkKeys(ChessBoard &board, int depth, KeyMisses &misses) {
    ChessMoveList moves;
    const int count = generateMoves(board, moves, board.inCheck());
    for (int i = 0; i < count; i++) {
        const ChessMove move = moves[i].move;
        const uint64_t foreseen = keyAfterMove(board, move);
        ChessUndo undo;
        board.makeMove(move, undo);
        if (isLeftOut(move)) {
            if (foreseen != 0) misses.nonZeroForSpecial++;
        } else {
            misses.ordinary++;
            if (foreseen == 0) misses.zeroForOrdinary++;
            if (foreseen != board.hashKey) misses.wrong++;
        }
        if (depth > 1 && !board.moverInCheck()) walkKeys(board, depth - 1, misses);
        board.unmakeMove(move, undo);
    }
}

class MoveKey : public BoardTest {};

// Every perft position and two plies below it: captures, double pushes
// setting and clearing en passant, king and rook moves dropping castling
// rights (standard and Chess960), rooks taken on their squares.
TEST_F(MoveKey, KeyAfterAnOrdinaryMoveIsTheKeyMakeGives) {
    KeyMisses misses;
    for (const PerftLine &line : allPerftLines()) {
        ChessBoard board;
        ASSERT_NO_FATAL_FAILURE(setBoard(board, line.fen.c_str()));
        walkKeys(board, 2, misses);
    }
    EXPECT_EQ(0, misses.wrong);
    EXPECT_EQ(0, misses.zeroForOrdinary);
    EXPECT_EQ(0, misses.nonZeroForSpecial);
    EXPECT_GT(misses.ordinary, 10000);
}

TEST_F(MoveKey, CastlingRightsAndEnPassantChangesAreInTheKey) {
    struct Case {
        const char *fen;
        ChessMove move;
    } cases[] = {
        // The king's move drops both rights, a rook's move one.
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", makeMoveWord(E1, F1, KING)},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", makeMoveWord(H1, H5, ROOK)},
        // Taking the rook on its square drops the other side's right.
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", makeMoveWord(A1, A8, ROOK, ROOK)},
        // A double push sets the file, the next move clears it.
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", makeMoveWord(E2, E4, PAWN, EMPTY, EMPTY, MOVE_DOUBLE_PUSH)},
        {"4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1", makeMoveWord(E8, D8, KING)},
    };
    for (const Case &c : cases) {
        ChessBoard board;
        ASSERT_NO_FATAL_FAILURE(setBoard(board, c.fen));
        const uint64_t foreseen = keyAfterMove(board, c.move);
        ChessUndo undo;
        board.makeMove(c.move, undo);
        EXPECT_EQ(board.computeHashKey(), foreseen) << c.fen;
    }
}

// Within the lists it hands out from, the picker's guess is the move it then
// hands out; the guess is asked after every move, as the search asks it.
TEST_F(MoveKey, UpcomingIsTheNextMoveOfTheSortedLists) {
    ChessKillerTable killers = {};
    ChessHistoryTable history = {};
    for (int piece = 0; piece < 8; piece++)
        for (int sq = 0; sq < 64; sq++) history[WHITE][piece][sq] = history[BLACK][piece][sq] = (uint16_t)((sq * 37 + piece * 11) % 97);
    int guessed = 0, wrong = 0;
    for (const PerftLine &line : allPerftLines()) {
        ChessBoard board;
        ASSERT_NO_FATAL_FAILURE(setBoard(board, line.fen.c_str()));
        const bool inCheck = board.inCheck();
        ChessMoveList moves;
        const int count = generateMoves(board, moves, inCheck);
        // A hash move from the list and a killer, so that the skipped entries are there.
        killers[1][0] = count > 3 ? moves[3].move : MOVE_NONE;
        ChessMovePicker picker;
        picker.start(board, inCheck ? PICK_EVASION_HASH : PICK_HASH, 1, count ? moves[count - 1].move : MOVE_NONE,
                     killers);
        ChessMove move, guess = MOVE_NONE;
        ChessPickStage stage, guessStage = PICK_DONE;
        while ((stage = picker.next(board, history, move)) != PICK_DONE) {
            if (guess != MOVE_NONE && stage == guessStage && (stage == PICK_QUIETS || stage == PICK_EVASIONS)) {
                guessed++;
                if (guess != move) wrong++;
            }
            guess = picker.upcoming();
            guessStage = picker.nextStage;
        }
    }
    EXPECT_EQ(0, wrong);
    EXPECT_GT(guessed, 100);
}

}  // namespace

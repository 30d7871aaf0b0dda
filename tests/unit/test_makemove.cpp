// Making and unmaking moves, null moves, attacks and the check of stored moves.
#include <gtest/gtest.h>

#include "board/movetext.h"
#include "board_fixtures.h"
#include "movegen/movegen.h"

namespace {

// Checks that making a move or null move changes the board correctly, that unmaking it brings back
// exactly the former state, and that the attack and legality queries give the right answers on set
// positions. The usual path is to set a FEN, look up a move word with findMove, make it with a
// ChessUndo and compare the keys with a board rebuilt by recomputed; a copy taken beforehand is
// the reference after the unmake. walk does this over small move trees. An unmake needs the move
// and the undo record of the latest make, so nested makes keep one record per level.
class MakeMoveTest : public BoardTest {
protected:
    // The pseudo-legal move with this coordinate text (Chess960 castling form).
    static ChessMove findMove(const ChessBoard &board, const char *text) {
        ChessMoveList moves;
        int n = generateMoves(board, moves, board.inCheck());
        for (int i = 0; i < n; i++) {
            char buffer[MOVE_TEXT_SIZE];
            // With 1 as the last argument, castling is written as the king moving onto its rook,
            // so the tables say e1h1 and not e1g1, in ordinary chess positions too.
            moveToCoordinate(moves[i].move, buffer, 1);
            if (strcmp(buffer, text) == 0) return moves[i].move;
        }
        ADD_FAILURE() << "no move " << text;
        return MOVE_NONE;
    }
    // The board set up from scratch on the position reached.
    static ChessBoard recomputed(const ChessBoard &board) {
        // Only the squares, side, rights, en passant file and clock cross over, so the keys of the
        // new board owe nothing to those updated move by move. That makes them an independent
        // check.
        ChessSquareArray squares;
        int side, rights, ep, halfmove;
        board.toSquareArray(squares, side, rights, ep, halfmove);
        ChessBoard fresh;
        fresh.setFromArray(squares, side, rights, ep, halfmove);
        return fresh;
    }
};

// Walks the tree, checking after each make that the incremental fields equal
// a recount, and after each unmake that the board is exactly as before.
void walk(ChessBoard &board, int depth) {
    ChessMoveList moves;
    int n = generateMoves(board, moves, board.inCheck());
    for (int i = 0; i < n; i++) {
        ChessBoard before = board;
        ChessUndo undo;
        board.makeMove(moves[i].move, undo);
        ASSERT_TRUE(board.isConsistent());
        // Generated moves may leave the mover's own king in check. Such a move is still made,
        // checked and unmade, but not followed further, as the reply could take the king.
        if (depth > 1 && !board.moverInCheck()) walk(board, depth - 1);
        board.unmakeMove(moves[i].move, undo);
        expectSameBoard(before, board);
        // A failed ASSERT or FAIL leaves only the current call of walk, so each outer level tests
        // again, stops and adds its own move. The messages then give the line from the last move
        // back to the first.
        if (testing::Test::HasFailure()) {
            char text[MOVE_TEXT_SIZE];
            moveToLongAlgebraic(moves[i].move, text);
            FAIL() << "after " << text;
        }
    }
    // Passing while in check would leave the king to be taken, so the null move is tried only
    // outside check. The walk after it has depth 1, which tries each reply once and cannot pass
    // again.
    if (!board.inCheck() && depth > 1) {
        ChessBoard before = board;
        ChessUndo undo;
        board.makeNullMove(undo);
        ASSERT_TRUE(board.isConsistent());
        walk(board, 1);
        board.unmakeNullMove(undo);
        expectSameBoard(before, board);
    }
}

TEST_F(MakeMoveTest, EveryMoveOfTheTestPositionsIsUndoneExactly) {
    for (const PerftLine &line : allPerftLines()) {
        ChessBoard board;
        setBoard(board, line.fen.c_str());
        walk(board, 2);
        if (HasFailure()) FAIL() << line.fen;
    }
}

TEST_F(MakeMoveTest, KeysAfterAGameEqualTheKeysOfTheFinalPosition) {
    ChessBoard board;
    board.setStartPosition();
    // Black castles king-side with e8h8 and White queen-side with e1a1, so the game covers both
    // wings and both colours, and no castling right is left at the end.
    const char *game[] = {"e2e4", "c7c5", "g1f3", "d7d6", "d2d4", "c5d4", "f3d4", "g8f6", "b1c3", "a7a6",
                          "c1e3", "e7e5", "d4b3", "c8e6", "f2f3", "f8e7", "d1d2", "e8h8", "e1a1", "b8d7",
                          "g2g4", "b7b5", "g4g5", "b5b4", "c3e2", "f6e8", "f3f4", "a6a5", "f4f5", "e6b3"};
    for (const char *text : game) {
        ChessMove move = findMove(board, text);
        ChessUndo undo;
        board.makeMove(move, undo);
        ASSERT_FALSE(board.moverInCheck()) << text;
        ChessBoard fresh = recomputed(board);
        EXPECT_EQ(fresh.hashKey, board.hashKey) << text;
        EXPECT_EQ(fresh.pawnHashKey, board.pawnHashKey) << text;
    }
    EXPECT_EQ(0, board.castling);
}

TEST_F(MakeMoveTest, DoublePushSetsTheEnPassantFileAndItsKey) {
    ChessBoard board;
    board.setStartPosition();
    ChessUndo undo;
    ChessMove move = findMove(board, "e2e4");
    EXPECT_EQ(0x40170Cu, move);
    board.makeMove(move, undo);
    // Files count from 1, so e gives 5 and 0 is left to mean none. The file is set although no
    // black pawn stands ready to capture on e3.
    EXPECT_EQ(5, board.enPassant);
    EXPECT_EQ(0, board.halfmoveClock);
    ChessBoard fresh = recomputed(board);
    EXPECT_EQ(fresh.hashKey, board.hashKey);
    ChessBoard noFile = board;
    noFile.enPassant = 0;
    EXPECT_NE(noFile.computeHashKey(), board.hashKey);
    board.makeMove(findMove(board, "g8f6"), undo);
    EXPECT_EQ(0, board.enPassant);
    EXPECT_EQ(1, board.halfmoveClock);
}

TEST_F(MakeMoveTest, RookAndKingMovesAndRookCapturesDropTheRightConcerned) {
    // The rights field is what remains after the move: 3 stands for both rights of White, 12 for
    // both of Black. In the first row h1h8 loses two at once, one for the rook that left h1 and
    // one for the rook taken on h8, so the two queen-side rights remain.
    struct Case {
        const char *fen, *move;
        int rights;
    };
    const Case cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "h1h8", CASTLE_WHITE_QUEEN | CASTLE_BLACK_QUEEN},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1a8", CASTLE_WHITE_KING | CASTLE_BLACK_KING},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1b1", CASTLE_WHITE_KING | 12},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1f1", 12},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1h1", 12},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "h8h1", CASTLE_WHITE_QUEEN | CASTLE_BLACK_QUEEN},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8a8", 3},
        // Chess960: the rights follow the rook squares found at set-up.
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq - 0 1", "g1g8", CASTLE_WHITE_QUEEN | CASTLE_BLACK_QUEEN},
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq - 0 1", "b1b8", CASTLE_WHITE_KING | CASTLE_BLACK_KING},
    };
    for (const Case &c : cases) {
        ChessBoard board;
        setBoard(board, c.fen);
        ChessUndo undo;
        ChessMove move = findMove(board, c.move);
        board.makeMove(move, undo);
        EXPECT_EQ(c.rights, board.castling) << c.fen << " " << c.move;
        EXPECT_TRUE(board.isConsistent());
    }
}

TEST_F(MakeMoveTest, Chess960CastlingWithAKingOrRookThatStaysPut) {
    // The king and rook fields are the squares where the two must end. With f1g1 each lands where
    // the other stood, so moving one piece completely before the other would wipe one out. The
    // squares and the piece count are therefore all checked.
    struct Case {
        const char *fen, *move;
        int king, rook;
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/6KR w K - 0 1", "g1h1", G1, F1},     // king already on its destination
        {"4k3/8/8/8/8/8/8/4KR2 w K - 0 1", "e1f1", G1, F1},    // rook already on its destination
        {"4k3/8/8/8/8/8/8/5KR1 w K - 0 1", "f1g1", G1, F1},    // king and rook swap squares
        {"4k3/8/8/8/8/8/8/R1K5 w Q - 0 1", "c1a1", C1, D1},    // king stays on c1
        {"4k3/8/8/8/8/8/8/1KR5 w K - 0 1", "b1c1", G1, F1},    // king crosses the whole rank
        {"4k3/8/8/8/8/8/8/2RK4 w Q - 0 1", "d1c1", C1, D1},    // swap on the queen side
        {"1r4k1/8/8/8/8/8/8/6K1 b q - 0 1", "g8b8", C8, D8},
    };
    for (const Case &c : cases) {
        ChessBoard board;
        setBoard(board, c.fen);
        ChessBoard before = board;
        ChessMove move = findMove(board, c.move);
        ASSERT_TRUE(move & MOVE_CASTLE) << c.fen;
        ChessUndo undo;
        board.makeMove(move, undo);
        ASSERT_TRUE(board.isConsistent()) << c.fen;
        int us = before.side;
        EXPECT_EQ(c.king, board.kingSquare[us]) << c.fen;
        EXPECT_EQ(KING, board.mailbox[c.king]) << c.fen;
        EXPECT_EQ(ROOK, board.mailbox[c.rook]) << c.fen;
        EXPECT_EQ(2, popCount(board.colourPieces[us])) << c.fen;
        EXPECT_EQ(0, board.castling) << c.fen;
        EXPECT_EQ(recomputed(board).hashKey, board.hashKey) << c.fen;
        board.unmakeMove(move, undo);
        expectSameBoard(before, board);
    }
}

TEST_F(MakeMoveTest, EnPassantAndPromotionsRestoreExactly) {
    ChessBoard board;
    setBoard(board, "r3k3/1P6/8/3pP3/8/8/6p1/4K2R w Kq d6 0 1");
    // An en passant capture, a quiet promotion and two capturing promotions, each unmade before
    // the next, so all four start from the same position. The last two also take the rook on a8,
    // which ends Black's castling right.
    const char *moves[] = {"e5d6", "b7b8q", "b7a8n", "b7a8q"};
    for (const char *text : moves) {
        ChessBoard before = board;
        ChessMove move = findMove(board, text);
        ChessUndo undo;
        board.makeMove(move, undo);
        ASSERT_TRUE(board.isConsistent()) << text;
        EXPECT_EQ(recomputed(board).hashKey, board.hashKey) << text;
        board.unmakeMove(move, undo);
        expectSameBoard(before, board);
    }
    ChessMove ep = findMove(board, "e5d6");
    EXPECT_TRUE(ep & MOVE_EN_PASSANT);
    ChessUndo undo;
    board.makeMove(ep, undo);
    // En passant is the one capture whose victim is not on the target square: the pawn vanishes
    // from d5 while the capturer lands on d6. Mailbox and bitboards record this separately, so
    // both are checked.
    EXPECT_EQ(EMPTY, board.mailbox[D5]);
    EXPECT_EQ(PAWN, board.mailbox[D6]);
    EXPECT_EQ(0u, board.pieces[BLACK][PAWN] & (1ULL << D5));
    board.unmakeMove(ep, undo);

    ChessMove promotion = findMove(board, "b7a8q");
    board.makeMove(promotion, undo);
    EXPECT_EQ(QUEEN, board.mailbox[A8]);
    EXPECT_EQ(WHITE, board.colourOn(A8));
    // White is left with the e5 pawn, the new queen and the h1 rook, 100 + 975 + 500 = 1575. The
    // b7 pawn no longer counts, and the king adds nothing.
    EXPECT_EQ(100 + 975 + 500, board.material[WHITE]);
    EXPECT_EQ(2 + 4, board.phase[WHITE]);
    EXPECT_EQ(0, board.castling & 12);
    board.unmakeMove(promotion, undo);

    // Black promotes by capture on the first rank and takes the rook's right away.
    setBoard(board, "4k3/8/8/8/8/8/6p1/4K2R b K - 0 1");
    ChessBoard before = board;
    ChessMove capture = findMove(board, "g2h1r");
    board.makeMove(capture, undo);
    EXPECT_EQ(0, board.castling);
    EXPECT_EQ(ROOK, board.mailbox[H1]);
    EXPECT_EQ(BLACK, board.colourOn(H1));
    board.unmakeMove(capture, undo);
    expectSameBoard(before, board);
}

TEST_F(MakeMoveTest, NullMoveClearsTheEnPassantFileAndTheClockAndRestoresThem) {
    ChessBoard board;
    // The d4 pawn could take on e3 and the clock stands at 7, so both fields have something to
    // lose and to get back. The null move sets the clock to 0, not to 8.
    setBoard(board, "4k3/8/8/8/3pP3/8/8/4K3 b - e3 7 30");
    ChessBoard before = board;
    ChessUndo undo;
    board.makeNullMove(undo);
    EXPECT_EQ(0, board.enPassant);
    EXPECT_EQ(0, board.halfmoveClock);
    EXPECT_EQ(WHITE, (int)board.side);
    EXPECT_EQ(BLACK, (int)board.opponent);
    EXPECT_EQ(recomputed(board).hashKey, board.hashKey);
    EXPECT_EQ(MOVE_NONE, undo.move);
    board.unmakeNullMove(undo);
    expectSameBoard(before, board);
}

TEST_F(MakeMoveTest, HalfmoveClockCountsReversiblePliesPastAnyEightBitLimit) {
    ChessBoard board;
    setBoard(board, "4k3/8/8/8/8/8/8/4K1N1 w - - 99 1");
    ChessUndo undo;
    board.makeMove(findMove(board, "g1f3"), undo);
    EXPECT_EQ(100, board.halfmoveClock);
    // One more quiet move takes 255 to 256, which an eight-bit counter would turn into 0.
    setBoard(board, "4k3/8/8/8/8/8/8/4K1N1 w - - 255 1");
    EXPECT_EQ(255, board.halfmoveClock);
    board.makeMove(findMove(board, "g1f3"), undo);
    EXPECT_EQ(256, board.halfmoveClock);
    board.makeMove(findMove(board, "e8d8"), undo);
    EXPECT_EQ(257, board.halfmoveClock);
    // Both moves used the same record, which now holds only e8d8, so a single step back is
    // possible: 257 returns to 256.
    board.unmakeMove(undo.move, undo);
    EXPECT_EQ(256, board.halfmoveClock);
}

TEST_F(MakeMoveTest, SquareAttacksSeeEveryPieceKind) {
    ChessBoard board;
    setBoard(board, "4k3/8/8/3p4/8/5b1n/8/R3K3 w - - 0 1");
    EXPECT_TRUE(board.isSquareAttacked(C4, BLACK));   // pawn d5
    EXPECT_FALSE(board.isSquareAttacked(D4, BLACK));  // pawns do not attack straight ahead
    EXPECT_TRUE(board.isSquareAttacked(G1, BLACK));   // knight h3
    EXPECT_TRUE(board.isSquareAttacked(D1, BLACK));   // bishop f3 through e2
    EXPECT_FALSE(board.isSquareAttacked(C6, BLACK));  // the bishop stops at d5
    EXPECT_TRUE(board.isSquareAttacked(D7, BLACK));   // king e8
    EXPECT_TRUE(board.isSquareAttacked(A8, WHITE));   // rook a1 up the file
    EXPECT_FALSE(board.inCheck());

    // A slider's line through the king's own square counts once the king steps aside.
    setBoard(board, "4k3/8/8/8/8/8/8/r3K3 w - - 0 1");
    EXPECT_TRUE(board.inCheck());
    EXPECT_FALSE(board.isSquareAttacked(F1, BLACK));
    // Going from e1 to f1 the king stays on the rook's rank. With the real occupancy it shields f1
    // itself, so its bit is taken out before asking.
    EXPECT_TRUE(board.isSquareAttackedWith(F1, BLACK, board.occupied & ~(1ULL << E1)));
}

// A move word tested against a position it may not have been generated for. The playable field is
// the answer expected from isPseudoLegal, which does not promise that the king is out of check
// afterwards.
struct StoredMoveCase {
    const char *fen;
    ChessMove move;
    bool playable;
};

TEST_F(MakeMoveTest, IsPseudoLegalAcceptsGeneratedMovesAndRejectsStaleOnes) {
    // Every generated move of the test positions passes.
    for (const PerftLine &line : allPerftLines()) {
        ChessBoard board;
        setBoard(board, line.fen.c_str());
        ChessMoveList moves;
        int n = generateMoves(board, moves, board.inCheck());
        for (int i = 0; i < n; i++) EXPECT_TRUE(board.isPseudoLegal(moves[i].move)) << line.fen;
    }

    const char *start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    const char *castle = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    // The arguments are from, to, piece, captured piece, promotion piece and flags, the last three
    // optional. Each part must fit the position: E1 to D2 taking a PAWN passes with a pawn on d2
    // and fails with a knight there. Castling names the rook's square as its target and no
    // capture. It is refused when the king is in check or f1 is attacked, while an attacked b1
    // does not matter, as the king never crosses it.
    const StoredMoveCase cases[] = {
        {start, MOVE_NONE, false},
        {start, makeMoveWord(E2, E4, PAWN, 0, 0, MOVE_DOUBLE_PUSH), true},
        {start, makeMoveWord(E2, E4, PAWN), false},                                   // a double push needs its flag
        {"4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", makeMoveWord(E2, E4, PAWN, 0, 0, MOVE_DOUBLE_PUSH), false},
        {start, makeMoveWord(G1, F3, KNIGHT), true},
        {start, makeMoveWord(G1, F3, BISHOP), false},                                // wrong piece on from
        {start, makeMoveWord(E7, E5, PAWN, 0, 0, MOVE_DOUBLE_PUSH), false},          // not the side to move
        {start, makeMoveWord(F1, C4, BISHOP), false},                                // blocked line
        {start, makeMoveWord(G1, E2, KNIGHT), false},                                // own piece on to
        {start, makeMoveWord(B1, D2, KNIGHT, PAWN), false},                          // capture of an own piece
        {"4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", makeMoveWord(E1, D2, KING, PAWN), true},
        {"4k3/8/8/8/8/8/3n4/4K3 w - - 0 1", makeMoveWord(E1, D2, KING, PAWN), false},  // the capture is gone
        {"4k3/8/8/8/8/8/8/3qK3 w - - 0 1", makeMoveWord(E1, D1, KING, QUEEN), true},
        {"4k3/8/8/8/8/8/8/3kK3 w - - 0 1", makeMoveWord(E1, D1, KING, KING), false},
        {castle, makeMoveWord(E1, H1, KING, 0, 0, MOVE_CASTLE), true},
        {castle, makeMoveWord(E1, A1, KING, 0, 0, MOVE_CASTLE), true},
        {"r3k2r/8/8/8/8/8/8/R3KB1R w KQkq - 0 1", makeMoveWord(E1, H1, KING, 0, 0, MOVE_CASTLE), false},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1", makeMoveWord(E1, H1, KING, 0, 0, MOVE_CASTLE), false},
        {"r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1", makeMoveWord(E1, H1, KING, 0, 0, MOVE_CASTLE), false},
        {"r3k2r/8/8/8/8/8/4r3/R3K2R w KQkq - 0 1", makeMoveWord(E1, H1, KING, 0, 0, MOVE_CASTLE), false},
        {"r3k2r/8/8/8/8/8/1r6/R3K2R w KQkq - 0 1", makeMoveWord(E1, A1, KING, 0, 0, MOVE_CASTLE), true},  // b1 may be attacked
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", makeMoveWord(E8, H8, KING, 0, 0, MOVE_CASTLE), true},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", makeMoveWord(E5, D6, PAWN, PAWN, 0, MOVE_EN_PASSANT), true},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - c6 0 1", makeMoveWord(E5, D6, PAWN, PAWN, 0, MOVE_EN_PASSANT), false},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1", makeMoveWord(E5, D6, PAWN, PAWN, 0, MOVE_EN_PASSANT), false},
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", makeMoveWord(B7, B8, PAWN, 0, QUEEN), true},
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", makeMoveWord(B7, B8, PAWN), false},          // no promotion piece
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", makeMoveWord(B7, B8, PAWN, 0, KING), false},
        {"4k3/8/8/8/8/1P6/8/4K3 w - - 0 1", makeMoveWord(B3, B4, PAWN, 0, QUEEN), false},  // promotion short of the last rank
        {"4k3/8/8/8/8/7p/P7/4K3 w - - 0 1", makeMoveWord(A2, H3, PAWN, PAWN), false},     // wrap across the edge
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0xFFFFFFFFu, false},
    };
    for (const StoredMoveCase &c : cases) {
        ChessBoard board;
        setBoard(board, c.fen);
        EXPECT_EQ(c.playable, board.isPseudoLegal(c.move)) << c.fen << " move " << std::hex << c.move;
    }
}

// The legality rule every legal-move loop uses: an illegal move leaves the
// board exactly as it was, a legal one stays made until it is unmade.
TEST_F(MakeMoveTest, MakeIfLegalMakesOnlyTheMovesThatKeepTheKingSafe) {
    // The last two rows test the same capture. Taking on d6 removes the pawns from d5 and e5
    // together, so a rook on a5 then sees along the rank to the king on g5, while a rook on a1
    // does not.
    const struct {
        const char *fen;
        ChessMove move;
        bool legal;
    } cases[] = {
        {"4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1", makeMoveWord(E2, C3, KNIGHT), false},  // pinned knight
        {"4r1k1/8/8/8/8/8/4R3/4K3 w - - 0 1", makeMoveWord(E2, E5, ROOK), true},     // along the pin
        {"3r2k1/8/8/8/8/8/8/4K3 w - - 0 1", makeMoveWord(E1, D2, KING), false},      // into the rook's file
        {"3r2k1/8/8/8/8/8/8/4K3 w - - 0 1", makeMoveWord(E1, F2, KING), true},
        // En passant that takes both pawns off the king's rank.
        {"8/8/8/r2pP1K1/8/8/8/4k3 w - d6 0 1", makeMoveWord(E5, D6, PAWN, PAWN, 0, MOVE_EN_PASSANT), false},
        {"8/8/8/3pP1K1/8/8/8/r3k3 w - d6 0 1", makeMoveWord(E5, D6, PAWN, PAWN, 0, MOVE_EN_PASSANT), true},
    };
    for (const auto &c : cases) {
        ChessBoard board;
        setBoard(board, c.fen);
        const ChessBoard before = board;
        EXPECT_EQ(c.legal, board.isLegal(c.move)) << c.fen;
        expectSameBoard(before, board);
        ChessUndo undo;
        ASSERT_EQ(c.legal, board.makeIfLegal(c.move, undo)) << c.fen;
        // After a refusal makeIfLegal has already put the board back, so an unmake here would undo
        // a move that is not on it.
        if (!c.legal) {
            expectSameBoard(before, board);
            continue;
        }
        EXPECT_EQ(before.opponent, board.side) << c.fen;
        // The turn has passed by now, so this asks about the king of the side that just moved, not
        // of the side to move.
        EXPECT_FALSE(board.moverInCheck()) << c.fen;
        board.unmakeMove(c.move, undo);
        expectSameBoard(before, board);
    }
}

}  // namespace

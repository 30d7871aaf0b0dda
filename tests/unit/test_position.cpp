// Position set-up, castling set-up, FEN reading, writing and validity.
#include <gtest/gtest.h>

#include <string>

#include "board/piecevalues.h"
#include "board_fixtures.h"
#include "movegen/movegen.h"

namespace {

class PositionTest : public BoardTest {};

// Checks fields that hold the same position in different forms: running sums, king squares,
// castling tables, mailbox. The FEN comparison at the end proves that both ways of setting up the
// board fill them alike.
TEST_F(PositionTest, StartPositionHasEveryFieldOfTheStandardSetUp) {
    ChessBoard board;
    board.setStartPosition();
    EXPECT_TRUE(board.isConsistent());
    // Both sides have the same men, so the upper and lower 32 bits are equal.
    EXPECT_EQ(0x0001222800012228ULL, board.materialSignature);
    EXPECT_EQ(4075, board.material[WHITE]);
    EXPECT_EQ(4075, board.material[BLACK]);
    EXPECT_EQ(12, board.phase[WHITE]);
    // The total is the sum of both sides, 12 + 12.
    EXPECT_EQ(24, board.phaseTotal);
    // The rights are bits: 1 is White's king side, 2 White's queen side, 4 Black's king side and 8
    // Black's queen side, so 15 means all four.
    EXPECT_EQ(15, board.castling);
    EXPECT_EQ(WHITE, (int)board.side);
    EXPECT_EQ(E1, board.kingSquare[WHITE]);
    EXPECT_EQ(E8, board.kingSquare[BLACK]);
    // The castling tables are indexed black king side, white king side, black queen side, white
    // queen side, which is not the order of the bits in castling: bit 1 goes with index 1, bit 2
    // with 3, bit 4 with 0 and bit 8 with 2. Each mask holds the squares that must be empty. On
    // the queen side that includes the b-file, which the rook crosses although the king does not.
    EXPECT_EQ(squares({F8, G8}), board.castleEmptyMask[0]);
    EXPECT_EQ(squares({F1, G1}), board.castleEmptyMask[1]);
    EXPECT_EQ(squares({B8, C8, D8}), board.castleEmptyMask[2]);
    EXPECT_EQ(squares({B1, C1, D1}), board.castleEmptyMask[3]);
    EXPECT_EQ(H8, board.castleRookSquare[0]);
    EXPECT_EQ(H1, board.castleRookSquare[1]);
    EXPECT_EQ(A8, board.castleRookSquare[2]);
    EXPECT_EQ(A1, board.castleRookSquare[3]);
    // The mailbox holds the kind of man without its colour, so the black queen on d8 reads as
    // plain QUEEN. The colour has to come from colourOn.
    EXPECT_EQ(KNIGHT, board.mailbox[B1]);
    EXPECT_EQ(QUEEN, board.mailbox[D8]);
    EXPECT_EQ(WHITE, board.colourOn(D1));
    EXPECT_EQ(BLACK, board.colourOn(D8));

    ChessBoard fromFen;
    setBoard(fromFen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    expectSameBoard(board, fromFen);
}

// The flag is a setting rather than part of the position, so it must survive both setStartPosition
// and clear, while the squares and the hash key go back to zero.
TEST_F(PositionTest, ClearKeepsTheChess960Flag) {
    ChessBoard board;
    EXPECT_EQ(0, board.chess960);
    board.chess960 = 1;
    board.setStartPosition();
    board.clear();
    EXPECT_EQ(1, board.chess960);
    EXPECT_EQ(0u, board.occupied);
    EXPECT_EQ(0u, board.hashKey);
}

// The expected rights are the bit mask left on the board after set-up, which can be smaller than
// what the FEN text asks for.
struct CastlingCase {
    const char *fen;
    int rights;
};

// A right needs the king on its own back rank, though not on the e-file, and a rook on the proper
// side of it. With the king on h1 and a rook on a1, Q survives as 2; with the rook on g1, K is
// dropped because nothing stands to the right of the king. A colour that loses its rights leaves
// the other's alone: with the white king on e2, KQkq still gives Black 4 + 8 = 12.
TEST_F(PositionTest, InitCastlingKeepsOnlyRightsWithAKingAndARook) {
    const CastlingCase cases[] = {
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", 3},
        {"4k3/8/8/8/8/8/8/R3K3 w K - 0 1", 0},   // king-side rook missing
        {"4k3/8/8/8/8/8/8/R3K2R w A - 0 1", 2},  // file below the king: queen side
        {"4k3/8/8/8/8/8/8/R3K2R w H - 0 1", 1},
        {"r3k2r/8/8/8/8/8/8/4K3 w kq - 0 1", 12},
        {"r3k2r/8/8/8/8/8/4K3/8 w KQkq - 0 1", 12},  // white king off its rank
        {"7k/8/8/8/8/8/8/R6K w Q - 0 1", 2},
        {"7k/8/8/8/8/8/8/6RK w K - 0 1", 0},  // king on the h-file has no king side
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", 15},
    };
    for (const CastlingCase &c : cases) {
        ChessBoard board;
        setBoard(board, c.fen);
        EXPECT_EQ(c.rights, board.castling) << c.fen;
        EXPECT_TRUE(board.isConsistent()) << c.fen;
    }
}

// King and rook end on the same squares as in standard chess, wherever they start, so the mask
// covers both paths minus the two men themselves. On the king side the king goes c1 to g1 over d1,
// e1 and f1, but f1 holds the castling rook, which leaves d1, e1 and g1. On the queen side the
// king is already on c1 and the rook goes b1 to d1, which leaves only d1.
TEST_F(PositionTest, Chess960CastlingFindsTheRooksAndTheSquaresToClear) {
    ChessBoard board;
    setBoard(board, "nrkbqrbn/pppppppp/8/8/8/8/PPPPPPPP/NRKBQRBN w KQkq - 0 1");
    EXPECT_EQ(15, board.castling);
    EXPECT_EQ(F1, board.castleRookSquare[1]);
    EXPECT_EQ(B1, board.castleRookSquare[3]);
    EXPECT_EQ(F8, board.castleRookSquare[0]);
    EXPECT_EQ(B8, board.castleRookSquare[2]);
    EXPECT_EQ(C1, board.kingStartSquare[WHITE]);
    EXPECT_EQ(C8, board.kingStartSquare[BLACK]);
    EXPECT_EQ(squares({D1, E1, G1}), board.castleEmptyMask[1]);
    EXPECT_EQ(squares({D1}), board.castleEmptyMask[3]);

    // Shredder letters name the same rooks.
    ChessBoard letters;
    setBoard(letters, "nrkbqrbn/pppppppp/8/8/8/8/PPPPPPPP/NRKBQRBN w FBfb - 0 1");
    expectSameBoard(board, letters);
}

// A rook-file letter is read against the king of its own colour: with the two
// kings on different files, reading it against the other king loses the right.
TEST_F(PositionTest, RookFileLettersAreReadAgainstTheirOwnKing) {
    // In the first case the black king is on e8 and the white one on g1. The f-file lies to the
    // right of e8, so f is a king-side right; measured from g1 it would fall on the queen side,
    // where Black has no right to find.
    struct Case {
        const char *fen;
        int rights, rightIndex, rookSquare;  // castleRookSquare order: bk, wk, bq, wq
    } cases[] = {
        {"4kr2/8/8/8/8/8/8/6K1 b f - 0 1", CASTLE_BLACK_KING, 0, F8},
        {"1r2k3/8/8/8/8/8/8/K7 b b - 0 1", CASTLE_BLACK_QUEEN, 2, B8},
        {"2k5/8/8/8/8/8/8/3RK3 w D - 0 1", CASTLE_WHITE_QUEEN, 3, D1},
        {"6k1/8/8/8/8/8/8/3K1R2 w F - 0 1", CASTLE_WHITE_KING, 1, F1},
    };
    for (const Case &c : cases) {
        ChessBoard board;
        setBoard(board, c.fen);
        EXPECT_EQ(c.rights, board.castling) << c.fen;
        EXPECT_EQ(c.rookSquare, board.castleRookSquare[c.rightIndex]) << c.fen;
        // The castling is among the legal moves.
        ChessMoveList moves;
        int count = generateLegalMoves(board, moves, board.inCheck());
        int castles = 0;
        // The comparison adds 1 for each move with the castling flag. The position grants a single
        // right, so exactly one such move is expected.
        for (int i = 0; i < count; i++) castles += (moves[i].move & MOVE_CASTLE) != 0;
        EXPECT_EQ(1, castles) << c.fen;
    }
}

// A file letter may name an inner rook, which K or Q would not: the right
// castles with that rook, the outer one stays where it is, and the position
// keeps that rook through toSquareArray and writeFen.
TEST_F(PositionTest, ACastlingLetterNamingAnInnerRookCastlesWithThatRook) {
    // rook is the inner rook named by the letter, outerRook the one K or Q would pick. The two
    // targets are the squares king and rook stand on after castling, which depend on the side
    // castled to and not on where the rook began.
    struct Case {
        const char *fen;
        int rightIndex, rook, outerRook, kingTarget, rookTarget;
        const char *rightsField;  // as writeFen gives it
    } cases[] = {
        {"4k3/8/8/8/8/8/8/R1R1K3 w C - 0 1", 3, C1, A1, C1, D1, "C"},
        {"4k3/8/8/8/8/8/8/4K1RR w G - 0 1", 1, G1, H1, G1, F1, "G"},
        {"r1r1k3/8/8/8/8/8/8/4K3 b c - 0 1", 2, C8, A8, C8, D8, "c"},
        {"4k1rr/8/8/8/8/8/8/4K3 b g - 0 1", 0, G8, H8, G8, F8, "g"},
        // X-FEN: K for the outer rook beside a letter for the inner one.
        {"rr2k2r/8/8/8/8/8/8/4K3 b kb - 0 1", 2, B8, A8, C8, D8, "kb"},
        {"1rk2r1r/8/8/8/8/8/8/4K3 b f - 0 1", 0, F8, H8, G8, F8, "f"},
    };
    for (const Case &c : cases) {
        ChessBoard board;
        ASSERT_NO_FATAL_FAILURE(setBoard(board, c.fen));
        EXPECT_EQ(c.rook, board.castleRookSquare[c.rightIndex]) << c.fen;
        ChessMoveList moves;
        const int count = generateLegalMoves(board, moves, board.inCheck());
        ChessMove castle = MOVE_NONE;
        // A castling move has the rook's square as its destination, not the square the king lands
        // on. In the "rr2k2r" case the move goes to b8 while the king ends on c8, so comparing
        // with kingTarget would miss it.
        for (int i = 0; i < count; i++)
            if ((moves[i].move & MOVE_CASTLE) && moveTo(moves[i].move) == c.rook) castle = moves[i].move;
        ASSERT_NE(MOVE_NONE, castle) << c.fen;
        const ChessBoard before = board;
        ChessUndo undo;
        board.makeMove(castle, undo);
        // makeMove has passed the turn, so the side that castled is now the opponent.
        const int colour = board.opponent;
        EXPECT_EQ(c.kingTarget, board.kingSquare[colour]) << c.fen;
        EXPECT_EQ(ROOK, board.mailbox[c.rookTarget]) << c.fen;
        EXPECT_EQ(ROOK, board.mailbox[c.outerRook]) << c.fen;
        EXPECT_TRUE(board.isConsistent()) << c.fen;
        // Unmaking must bring back the castling rights and the rook squares along with the men, or
        // the comparison with the saved copy fails.
        board.unmakeMove(castle, undo);
        expectSameBoard(before, board);

        // Written out and read back, the position castles with the same rook.
        ChessSquareArray squares;
        int side, rights, ep, halfmove;
        // writeFen does not see the board, only the values returned here, so the choice of the
        // inner rook must travel in them. If it were lost, the text would show K or Q and read
        // back as the outer rook.
        board.toSquareArray(squares, side, rights, ep, halfmove);
        char text[128];
        writeFen(text, squares, side, rights, ep, 1, halfmove);
        // The castling field starts three characters after the first blank: past the blank, the
        // side letter and the next blank.
        EXPECT_EQ(std::string(c.rightsField), std::string(text).substr(std::string(text).find(' ') + 3, strlen(c.rightsField)))
            << text;
        ChessBoard again;
        ASSERT_NO_FATAL_FAILURE(setBoard(again, text));
        expectSameBoard(board, again);
    }
}

// A file letter must find a rook of its own colour on that file, and each right may be named once.
// KH is refused because both letters mean the rook on h1. The order of the letters is free: HAh
// gives 1 + 2 + 4 = 7, and both HAha and AHah give 15.
TEST_F(PositionTest, CastlingFieldsThatNameNoRookOrTooManyAreRefused) {
    const char *start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w ";
    const struct {
        const char *field;
        bool ok;
        int rights;
    } cases[] = {
        {"ABCDEFGH", false, 0},  // letters that name no rook, and more than four
        {"KQkqK", false, 0},     // a fifth letter
        {"KK", false, 0},        // a right named twice
        {"KH", false, 0},
        {"HAh", true, 7},
        {"B", false, 0},  // a knight's file
        {"HAha", true, 15},
        {"KQkq", true, 15},
        {"AHah", true, 15},
    };
    for (const auto &c : cases) {
        const std::string text = std::string(start) + c.field + " - 0 1";
        ChessSquareArray squares;
        int side, rights = -1, ep, fullmove, halfmove, end;
        EXPECT_EQ(c.ok, parseFen(text.c_str(), squares, side, rights, ep, fullmove, halfmove, end)) << text;
        // The rights have a defined value to compare only when the text was accepted.
        if (c.ok) {
            EXPECT_EQ(c.rights, rights) << text;
        }
    }
    // A third rook of one colour, and a letter on the other colour's rook.
    const char *refused[] = {"4k3/8/8/8/8/8/8/RR2K2R w ABH - 0 1", "4k3/8/8/8/8/8/8/R3K2R w a - 0 1",
                             "r3k3/8/8/8/8/8/8/4K2R w A - 0 1"};
    // In the first text A and B both lie to the left of the king on e1, so they claim White's
    // queen side twice. In the other two the letter's case asks for a rook of one colour where the
    // file holds only the other's.
    for (const char *text : refused) {
        ChessSquareArray squares;
        int side, rights, ep, fullmove, halfmove, end;
        EXPECT_FALSE(parseFen(text, squares, side, rights, ep, fullmove, halfmove, end)) << text;
    }
}

// The kings stand on b1 and b8, yet without rights the start squares stay e1 and e8. The field
// therefore describes castling and must not be read as the king's present square, which is
// kingSquare.
TEST_F(PositionTest, KingStartSquareIsTheDefaultWithoutRights) {
    ChessBoard board;
    setBoard(board, "1k6/8/8/8/8/8/8/1K6 w - - 0 1");
    EXPECT_EQ(E1, board.kingStartSquare[WHITE]);
    EXPECT_EQ(E8, board.kingStartSquare[BLACK]);
    EXPECT_EQ(0u, board.castleEmptyMask[1] | board.castleEmptyMask[3]);
}

// ep is the file counted from 1, with 0 for none: e3 gives 5. For a refused text the numbers are
// fillers and are never compared.
struct FenCase {
    const char *text;
    bool ok;
    int side, rights, ep, fullmove, halfmove;
};

// Fields missing at the end, or clocks that are not numbers, read as 0, but a damaged board, side
// or en passant field refuses the text. The en passant rank must fit the side to move, so e3 is
// accepted with Black to move and refused with White. The fullmove number takes at most three
// digits, so 1234 reads as 123. K is accepted here even without a rook and gives 1; dropping such
// a right is left to the board set-up.
TEST_F(PositionTest, ParseFenReadsEveryFieldLeniently) {
    const FenCase cases[] = {
        {"8/8/8/8/8/8/8/K6k w", true, WHITE, 0, 0, 0, 0},
        {"8/8/8/8/8/8/8/K6k b", true, BLACK, 0, 0, 0, 0},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", true, BLACK, 15, 5, 1, 0},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e3 0 1", false, 0, 0, 0, 0, 0},
        // The clock is read whole, however many digits it has.
        {"4k3/8/8/8/8/8/8/4K3 w - - 100 60", true, WHITE, 0, 0, 60, 100},
        {"4k3/8/8/8/8/8/8/4K3 w K - 300 200", true, WHITE, 1, 0, 200, 300},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0012345 3", true, WHITE, 0, 0, 3, 12345},
        {"4k3/8/8/8/8/8/8/4K3 w - - 7 1234", true, WHITE, 0, 0, 123, 7},
        {"4k3/8/8/8/8/8/8/4K3 w - - - -", true, WHITE, 0, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - - x y", true, WHITE, 0, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w -", true, WHITE, 0, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w -x", true, WHITE, 0, 0, 0, 0},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq", true, WHITE, 15, 0, 0, 0},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQ", false, 0, 0, 0, 0, 0},   // one to three letters need the blank
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQx - 0 1", false, 0, 0, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - e 0 1", false, 0, 0, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - z6 0 1", false, 0, 0, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 x - - 0 1", false, 0, 0, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3  w - - 0 1", false, 0, 0, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3w - - 0 1", false, 0, 0, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3", false, 0, 0, 0, 0, 0},
        {"4k3/8/8/9/8/8/8/4K3 w - - 0 1", false, 0, 0, 0, 0, 0},
        {"4k3/8/8/0/8/8/8/4K3 w - - 0 1", false, 0, 0, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3X w - - 0 1", false, 0, 0, 0, 0, 0},
        {"4k3/8/8/44/8/8/8/4K3 w - - 0 1", true, WHITE, 0, 0, 1, 0},
        {"4k3/8/8/45/8/8/8/4K3 w - - 0 1", false, 0, 0, 0, 0, 0},  // a rank of nine squares
        {"4k3/8/8/ppppppppp/8/8/8/4K3 w - - 0 1", false, 0, 0, 0, 0, 0},
        {"4k3 w - - 0 1", true, WHITE, 0, 0, 1, 0},  // the rest of the board stays empty
        {"", false, 0, 0, 0, 0, 0},
    };
    for (const FenCase &c : cases) {
        ChessSquareArray squares;
        // No expected value is -1, so an output that parseFen fails to write on success shows up
        // in the comparisons.
        int side = -1, rights = -1, ep = -1, fullmove = -1, halfmove = -1, end = -1;
        bool ok = parseFen(c.text, squares, side, rights, ep, fullmove, halfmove, end);
        EXPECT_EQ(c.ok, ok) << c.text;
        // Both flags are tested: after a refusal the outputs mean nothing, and after a wrong
        // acceptance the table has only fillers to compare with.
        if (!ok || !c.ok) continue;
        EXPECT_EQ(c.side, side) << c.text;
        EXPECT_EQ(c.rights, rights) << c.text;
        EXPECT_EQ(c.ep, ep) << c.text;
        EXPECT_EQ(c.fullmove, fullmove) << c.text;
        EXPECT_EQ(c.halfmove, halfmove) << c.text;
        EXPECT_GT(end, 0) << c.text;
        EXPECT_LE(end, (int)strlen(c.text)) << c.text;
    }
}

TEST_F(PositionTest, ParseFenPlacesPiecesOnTheRightSquares) {
    ChessSquareArray squares;
    int side, rights, ep, fullmove, halfmove, end;
    const char *text = "r3k2r/8/8/3pP3/8/8/8/R3K2R w KQkq d6 0 2 ;D1 5";
    ASSERT_TRUE(parseFen(text, squares, side, rights, ep, fullmove, halfmove, end));
    // Unlike the mailbox, the square array carries the colour in the sign: positive for White,
    // negative for Black, 0 for an empty square.
    EXPECT_EQ(-ROOK, squares[A8]);
    EXPECT_EQ(-KING, squares[E8]);
    EXPECT_EQ(-PAWN, squares[D5]);
    EXPECT_EQ(PAWN, squares[E5]);
    EXPECT_EQ(ROOK, squares[H1]);
    EXPECT_EQ(0, squares[E4]);
    EXPECT_EQ(4, ep);
    EXPECT_EQ(2, fullmove);
    // Reading stops after the fullmove number.
    EXPECT_EQ(std::string(" ;D1 5"), std::string(text + end));
}

// Writes each position and reads it back, then compares every value, so a fault in either
// direction shows. The start position is checked against a literal first, because a writer and
// reader that shared the same mistake would still agree with each other.
TEST_F(PositionTest, WriteFenRoundTripsEveryTestPosition) {
    char text[128];
    ChessBoard start;
    start.setStartPosition();
    ChessSquareArray squares;
    int side, rights, ep, halfmove;
    start.toSquareArray(squares, side, rights, ep, halfmove);
    writeFen(text, squares, side, rights, ep, 1, halfmove);
    EXPECT_STREQ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", text);

    for (const PerftLine &line : readPerftFile("perft-standard.epd")) {
        ChessBoard board;
        setBoard(board, line.fen.c_str());
        board.toSquareArray(squares, side, rights, ep, halfmove);
        ChessSquareArray parsed;
        int side2, rights2, ep2, fullmove2, halfmove2, end;
        // toSquareArray gives no fullmove number, so the test supplies its own. The value 7 cannot
        // be mistaken for the 0 that parseFen returns when the number is missing.
        writeFen(text, squares, side, rights, ep, 7, halfmove);
        ASSERT_TRUE(parseFen(text, parsed, side2, rights2, ep2, fullmove2, halfmove2, end)) << text;
        EXPECT_EQ(0, memcmp(squares, parsed, sizeof squares)) << text;
        EXPECT_EQ(side, side2);
        EXPECT_EQ(rights, rights2);
        EXPECT_EQ(ep, ep2);
        EXPECT_EQ(7, fullmove2);
        EXPECT_EQ(halfmove, halfmove2);
        // Lines with K Q k q rights are written back exactly as given, up to the move number.
        std::string given = line.fen.substr(0, line.fen.rfind(' '));
        std::string rightsField = given.substr(given.find(' ') + 3);
        rightsField = rightsField.substr(0, rightsField.find(' '));
        // Rights given as file letters may come back as K or Q, so only lines using the standard
        // letters can match their source text exactly.
        if (rightsField.find_first_not_of("KQkq-") == std::string::npos) {
            // The last field is cut from both texts, since the written one carries the 7 in place
            // of the file's own number.
            EXPECT_EQ(given, std::string(text).substr(0, std::string(text).rfind(' '))) << line.fen;
        }
    }
}

// F and B name the outermost rooks on each side of the king, which K and Q name as well, so the
// writer prefers the standard letters. File letters appear only when an inner rook holds the
// right.
TEST_F(PositionTest, WriteFenUsesStandardLettersForChess960Rights) {
    ChessBoard board;
    setBoard(board, "nrkbqrbn/pppppppp/8/8/8/8/PPPPPPPP/NRKBQRBN w FBfb - 0 1");
    ChessSquareArray squares;
    int side, rights, ep, halfmove;
    board.toSquareArray(squares, side, rights, ep, halfmove);
    char text[128];
    writeFen(text, squares, side, rights, ep, 1, halfmove);
    EXPECT_STREQ("nrkbqrbn/pppppppp/8/8/8/8/PPPPPPPP/NRKBQRBN w KQkq - 0 1", text);
}

struct ValidCase {
    const char *text;
    bool valid;
};

// This check looks at the plausibility of the men and the shape of the fields. Nine queens pass,
// one original and eight promoted pawns, while a tenth, a ninth pawn or a second king of one
// colour fails. The text must go on past the en passant field: "- - " with a closing blank passes,
// but a text ending at "KQkq -" does not. Short ranks and missing ranks are tolerated, so a true
// result does not promise a complete board.
TEST_F(PositionTest, IsValidFenIsStricterThanTheReader) {
    const ValidCase cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", true},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", true},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", true},
        {"4k3/8/8/8/8/8/8/4K3 w - - ", true},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1\r\n", true},
        {"4k3/7/8/8/8/8/8/4K3 w - - 0 1", true},  // "7" then "/": a short rank
        {"4k3/8/8 w - - 0 1", true},              // fewer than eight ranks
        {"4k3/8/8/8/8/8/8/4K3 w -KQ -; 0 1", true},
        {"P3k3/8/8/8/8/8/8/4K3 w - - 0 1", false},  // pawn on the eighth rank
        {"4k3/8/8/8/8/8/8/p3K3 w - - 0 1", false},  // pawn on the first rank
        {"4k3/8/8/8/8/8/8/K3K3 w - - 0 1", false},
        {"4k3/pppppppp/p7/8/8/8/8/4K3 w - - 0 1", false},
        {"4k3/8/8/8/8/QQQQQQQQ/QQ6/4K3 w - - 0 1", false},  // ten queens
        {"4k3/8/8/8/8/QQQQQQQQ/Q7/4K3 w - - 0 1", true},    // nine are possible
        {"4k3/8/8/8/8/8/8/4K3 w KQkq", false},
        {"4k3/8/8/8/8/8/8/4K3 w KQkq ", false},
        {"4k3/8/8/8/8/8/8/4K3 w KQkq -", false},
        {"4k3/8/8/8/8/8/8/4K3 w HAha - 0 1", false},  // file letters are not accepted here
        {"4k3/8/8/8/8/8/8/4K3 w - e3e 0 1", false},
        {"4k3/8/8/8/8/8/8/4K3 w - 3e 0 1", false},
        {"4k3/8/8/8/8/8/8/4K3 x - - 0 1", false},
        {"4k3/8/8/8/8/8/8/4K3 w  - - 0 1", false},
        {"4k3/8/8/8/8/8/8/4K3/ w - - 0 1", false},
        {"4k3/8/8/8/8/8/8/4K3/8 w - - 0 1", false},
        {"4k3/9/8/8/8/8/8/4K3 w - - 0 1", false},
        {"4k3/44/8/8/8/8/8/4K3 w - - 0 1", true},
        {"4k3/54/8/8/8/8/8/4K3 w - - 0 1", false},
        {"4k3/8p/8/8/8/8/8/4K3 w - - 0 1", false},
        {"4k3/8/8/8/8/8/8/4K3 w - - 1234567890123456789012345678901", false},
        {"4k3/8/8/8/8/8/8/4K3\tw - - 0 1", false},
        {"", false},
    };
    for (const ValidCase &c : cases) EXPECT_EQ(c.valid, isValidFen(c.text)) << c.text;
}

// Texts that once made readers misbehave in one engine or another.
TEST_F(PositionTest, BrokenTextsNeverCrashTheFenReaders) {
    std::vector<std::string> texts = {
        "", " ", "/", "////////", "/////////////////", "8/8/8/8/8/8/8/8/8/8 w - - 0 1", "88888888 w",
        "kkkkkkkk/kkkkkkkk/kkkkkkkk/kkkkkkkk/kkkkkkkk/kkkkkkkk/kkkkkkkk/kkkkkkkk w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkqKQkqKQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq h9 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 999999999999 99999999",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w K",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e", "rnbqkbnr/ppp", "\xff\xfe\x80\x01", "8/8\n/8",
    };
    std::string junk;
    // Starts at 1 because a zero byte would end the text as soon as it is passed as a C string.
    for (int i = 1; i < 256; i++) junk += (char)i;
    texts.push_back(junk);
    texts.push_back(std::string(5000, '8'));
    texts.push_back(std::string(5000, '/'));
    texts.push_back("4k3/8/8/8/8/8/8/4K3 w " + std::string(5000, 'K'));
    texts.push_back("4k3/8/8/8/8/8/8/4K3 w - - " + std::string(5000, '9'));
    // Every prefix of a full FEN.
    std::string full = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq a3 10 42";
    // The bound is inclusive, so the empty text and the complete FEN are both tried, along with a
    // cut inside every field.
    for (size_t n = 0; n <= full.size(); n++) texts.push_back(full.substr(0, n));

    for (const std::string &text : texts) {
        ChessSquareArray squares;
        int side, rights, ep, fullmove, halfmove, end = -1;
        // A strange text may be accepted or refused. What counts is that an accepted one leaves
        // end within the text, gives only known piece codes and can be loaded into a board that
        // agrees with itself.
        if (parseFen(text.c_str(), squares, side, rights, ep, fullmove, halfmove, end)) {
            EXPECT_GE(end, 0);
            EXPECT_LE(end, (int)text.size());
            // KING is the highest piece code, so after removing the sign no square may exceed it.
            for (int sq = 0; sq < 64; sq++) EXPECT_LE(squares[sq] < 0 ? -squares[sq] : squares[sq], KING);
            ChessBoard board;
            board.setFromArray(squares, side, rights, ep, halfmove);
            EXPECT_TRUE(board.isConsistent()) << text;
        }
        // The answer is ignored on purpose; the call only has to return, whatever the text holds.
        isValidFen(text.c_str());
    }
}

// Each damage is done to a fresh copy of the intact board, so every failed check comes from a
// single field. A field added to the board that can drift from the others deserves a block of its
// own here.
TEST_F(PositionTest, ConsistencyCheckNoticesEachKindOfDamage) {
    ChessBoard start;
    start.setStartPosition();
    ASSERT_TRUE(start.isConsistent());
    ChessBoard b = start;
    b.hashKey ^= 1;
    EXPECT_FALSE(b.isConsistent());
    b = start;
    b.pawnHashKey ^= 1;
    EXPECT_FALSE(b.isConsistent());
    b = start;
    // Only the mailbox changes, so it now disagrees with the other records of the pawn on e2.
    b.mailbox[E2] = KNIGHT;
    EXPECT_FALSE(b.isConsistent());
    b = start;
    b.material[WHITE] += 1;
    EXPECT_FALSE(b.isConsistent());
    b = start;
    b.materialSignature += 1;
    EXPECT_FALSE(b.isConsistent());
    b = start;
    // e4 is empty at the start, so flipping its bit adds an occupied square with no man on it.
    b.occupied ^= 1ULL << E4;
    EXPECT_FALSE(b.isConsistent());
    b = start;
    b.kingSquare[WHITE] = E2;
    EXPECT_FALSE(b.isConsistent());
    b = start;
    b.phase[BLACK]--;
    EXPECT_FALSE(b.isConsistent());
}

// New piece values (a personality load) leave the running material behind
// until it is counted again: only the material changes, with the new values.
TEST_F(PositionTest, RecountMaterialFollowsNewPieceValues) {
    // The piece values are global and shared with other tests, so they are saved here and put back
    // at the end. The checks in between use EXPECT, which carries on after a failure; an ASSERT
    // would leave the test early and the changed values would stay in force.
    const int saved[8] = {PieceCaptureValue[0], PieceCaptureValue[1], PieceCaptureValue[2], PieceCaptureValue[3],
                          PieceCaptureValue[4], PieceCaptureValue[5], PieceCaptureValue[6], PieceCaptureValue[7]};
    ChessBoard b;
    setBoard(b, "4k3/pp6/8/8/8/8/1N6/R3K3 b - - 3 40");
    const uint64_t key = b.hashKey;
    PieceCaptureValue[PAWN] = 90;
    PieceCaptureValue[KNIGHT] = 300;
    PieceCaptureValue[ROOK] = 450;
    // The board still carries the sum made with the old values, while the check counts with the
    // current ones.
    EXPECT_FALSE(b.isConsistent());
    b.recountMaterial();
    EXPECT_TRUE(b.isConsistent());
    // The king adds nothing to the sum: White's knight and rook give 750, Black's two pawns 180.
    EXPECT_EQ(300 + 450, b.material[WHITE]);
    EXPECT_EQ(2 * 90, b.material[BLACK]);
    // The hash key does not depend on piece values, so keys made before the change still match the
    // position.
    EXPECT_EQ(key, b.hashKey);
    EXPECT_EQ(BLACK, (int)b.side);
    for (int p = 0; p < 8; p++) PieceCaptureValue[p] = saved[p];
}

TEST_F(PositionTest, PrintBoardDrawsEightRanksAndTheSideToMove) {
    ChessBoard board;
    setBoard(board, "4k3/8/8/8/8/8/8/R3K2R b KQ - 0 1");
    // Capturing must begin before printBoard writes. GetCapturedStdout ends it and returns the
    // text, so the later failure messages reach the console again.
    testing::internal::CaptureStdout();
    board.printBoard();
    std::string out = testing::internal::GetCapturedStdout();
    const std::string sep = "|---|---|---|---|---|---|---|---|\n";
    std::string expected = sep + "|   |   |   |   | k |   |   |   |\n";
    // Ranks seven down to two are empty. Every rank has a separator above it and one more closes
    // the board, nine in all.
    for (int r = 0; r < 6; r++) expected += sep + "|   |   |   |   |   |   |   |   |\n";
    expected += sep + "| R |   |   |   | K |   |   | R |\n" + sep + "Black to play\n";
    EXPECT_EQ(expected, out);
}

}  // namespace

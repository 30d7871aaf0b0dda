// Move text writers and the coordinate reader, standard and Chess960.
#include <gtest/gtest.h>

#include <string>

#include "board/movetext.h"
#include "board_fixtures.h"
#include "movegen/movegen.h"

namespace {

// Checks the move texts in both directions: coordinate, long algebraic and SAN text written from a
// move word, and coordinate or O-O text read back into one, down to the message for a refused
// move. The static helpers own the buffers and return plain strings or words. The one for SAN
// first lists the legal moves of the board, since the text depends on which other pieces reach the
// same square. The reader needs a board because the text lacks the piece, the capture and the
// flags, and it answers MOVE_NONE when it refuses.
class MoveTextTest : public BoardTest {
protected:
    static std::string coordinate(ChessMove move, int chess960 = 0) {
        char text[MOVE_TEXT_SIZE];
        moveToCoordinate(move, text, chess960);
        return text;
    }
    static std::string longText(ChessMove move) {
        char text[MOVE_TEXT_SIZE];
        moveToLongAlgebraic(move, text);
        return text;
    }
    static std::string san(ChessBoard &board, ChessMove move) {
        ChessMoveList legal;
        int n = generateLegalMoves(board, legal, board.inCheck());
        char text[MOVE_TEXT_SIZE];
        moveToSan(move, text, legal, n);
        return text;
    }
    static ChessMove parse(const ChessBoard &board, const char *text, int mode = MOVE_TEXT_WHOLE) {
        int consumed = 0;
        return parseCoordinateMove(text, board, mode, consumed);
    }
};

TEST_F(MoveTextTest, CoordinateTextWritesCastlingByTheChess960Flag) {
    const ChessMove shortCastle = makeMoveWord(E1, H1, KING, 0, 0, MOVE_CASTLE);
    const ChessMove longCastle = makeMoveWord(E8, A8, KING, 0, 0, MOVE_CASTLE);
    // The word holds the king's and the rook's squares. The flag decides whether the text names
    // the square where the king lands, g1, or the rook's square, h1.
    EXPECT_EQ("e1g1", coordinate(shortCastle));
    EXPECT_EQ("e1h1", coordinate(shortCastle, 1));
    EXPECT_EQ("e8c8", coordinate(longCastle));
    EXPECT_EQ("e8a8", coordinate(longCastle, 1));
    // Other rook squares stay as they are.
    EXPECT_EQ("c1b1", coordinate(makeMoveWord(C1, B1, KING, 0, 0, MOVE_CASTLE)));
    EXPECT_EQ("0000", coordinate(MOVE_NONE));
    // Raw words pin the bit layout itself; words built with makeMoveWord would follow a changed
    // layout and could still pass.
    EXPECT_EQ("e2e4", coordinate(0x40170C));
    EXPECT_EQ("e7d8q", coordinate(0x161EF4));
    EXPECT_EQ("b2a1n", coordinate(makeMoveWord(B2, A1, PAWN, ROOK, KNIGHT)));

    char text[64];
    ChessMove pv[3] = {0x40170C, makeMoveWord(E7, E5, PAWN, 0, 0, MOVE_DOUBLE_PUSH), shortCastle};
    pvToCoordinates(pv, 3, text, 0);
    EXPECT_STREQ("e2e4 e7e5 e1g1", text);
    // An empty line must still end the string, or the text of the call before would remain in the
    // buffer.
    pvToCoordinates(pv, 0, text, 0);
    EXPECT_STREQ("", text);
}

TEST_F(MoveTextTest, LongAlgebraicTextNamesPieceFromSeparatorAndTo) {
    EXPECT_EQ("e2-e4", longText(0x40170C));
    EXPECT_EQ("Ng1-f3", longText(makeMoveWord(G1, F3, KNIGHT)));
    EXPECT_EQ("e4xd5", longText(makeMoveWord(E4, D5, PAWN, PAWN)));
    EXPECT_EQ("e5xd6e.p", longText(makeMoveWord(E5, D6, PAWN, PAWN, 0, MOVE_EN_PASSANT)));
    EXPECT_EQ("e7-e8=Q", longText(makeMoveWord(E7, E8, PAWN, 0, QUEEN)));
    EXPECT_EQ("e7xd8=Q", longText(0x161EF4));
    EXPECT_EQ("Ke1-f1", longText(makeMoveWord(E1, F1, KING)));
    EXPECT_EQ("O-O", longText(makeMoveWord(E1, H1, KING, 0, 0, MOVE_CASTLE)));
    EXPECT_EQ("O-O-O", longText(makeMoveWord(E1, A1, KING, 0, 0, MOVE_CASTLE)));
    EXPECT_EQ("O-O", longText(makeMoveWord(B1, C1, KING, 0, 0, MOVE_CASTLE)));  // Chess960, rook next to the king
    // The plus and the hash come from bits already set in the word; the writer is given no board
    // from which to work out a check.
    EXPECT_EQ("Qd1-h5+", longText(makeMoveWord(D1, H5, QUEEN) | 0x1000000));
    EXPECT_EQ("Qh5xf7#", longText(makeMoveWord(H5, F7, QUEEN, PAWN) | 0x2000000));
    // No move gives an empty text here, where the coordinate writer gives 0000.
    EXPECT_EQ("", longText(MOVE_NONE));
}

TEST_F(MoveTextTest, SanDisambiguatesByFileRankOrBoth) {
    ChessBoard board;
    setBoard(board, "4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1");
    // Both knights reach d2 from different files, so the file letter is enough. Just the f3 knight
    // reaches h4, so Nh4 names no origin.
    EXPECT_EQ("Nbd2", san(board, makeMoveWord(B1, D2, KNIGHT)));
    EXPECT_EQ("Nfd2", san(board, makeMoveWord(F3, D2, KNIGHT)));
    EXPECT_EQ("Nh4", san(board, makeMoveWord(F3, H4, KNIGHT)));

    setBoard(board, "3k4/8/8/8/8/4R3/8/4RK2 w - - 0 1");
    // Both rooks stand on the e-file, where the file letter would not tell them apart, so the rank
    // is written.
    EXPECT_EQ("R1e2", san(board, makeMoveWord(E1, E2, ROOK)));
    EXPECT_EQ("R3e2", san(board, makeMoveWord(E3, E2, ROOK)));

    // Pawns name their file when they capture; kings and pawns are never disambiguated.
    setBoard(board, "4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1");
    EXPECT_EQ("cxd5", san(board, makeMoveWord(C4, D5, PAWN, PAWN)));
    EXPECT_EQ("exd5", san(board, makeMoveWord(E4, D5, PAWN, PAWN)));
    EXPECT_EQ("e5", san(board, makeMoveWord(E4, E5, PAWN)));
    EXPECT_EQ("Kd2", san(board, makeMoveWord(E1, D2, KING)));

    setBoard(board, "3r2k1/4P3/8/8/8/8/8/R3K2R w KQ - 0 1");
    // The new queen on e8 checks the king on g8, yet no plus follows, because the word carries no
    // check bit.
    EXPECT_EQ("e8=Q", san(board, makeMoveWord(E7, E8, PAWN, 0, QUEEN)));
    EXPECT_EQ("exd8=N", san(board, makeMoveWord(E7, D8, PAWN, ROOK, KNIGHT)));
    EXPECT_EQ("O-O", san(board, makeMoveWord(E1, H1, KING, 0, 0, MOVE_CASTLE)));
    EXPECT_EQ("O-O-O", san(board, makeMoveWord(E1, A1, KING, 0, 0, MOVE_CASTLE)));
    char text[MOVE_TEXT_SIZE];
    // With a count of zero there is no list entry to read, so a null pointer will do.
    moveToSan(makeMoveWord(D1, D8, ROOK, ROOK) | 0x1000000, text, nullptr, 0);
    EXPECT_STREQ("Rxd8+", text);
    moveToSan(makeMoveWord(D1, D8, ROOK, ROOK) | 0x2000000, text, nullptr, 0);
    EXPECT_STREQ("Rxd8#", text);
    EXPECT_EQ("", san(board, MOVE_NONE));
}

TEST_F(MoveTextTest, SanDisambiguationDependsOnTheOrderOfTheList) {
    // The mover on b1, a rival on b5 (same file) and one on f5 (sharing neither) all reach d3.
    const ChessMove move = makeMoveWord(B1, D3, QUEEN);
    // The same two rivals give different texts. With b5 first, the shared file calls for the rank,
    // and 1 also tells b1 from f5. With f5 first, the file letter is written, and b5 on that same
    // file then adds the rank. The mover's own entry must not count as a rival.
    const ChessMoveEntry fileFirst[] = {{makeMoveWord(B5, D3, QUEEN), 0}, {makeMoveWord(F5, D3, QUEEN), 0}, {move, 0}};
    const ChessMoveEntry fileSecond[] = {{makeMoveWord(F5, D3, QUEEN), 0}, {makeMoveWord(B5, D3, QUEEN), 0}, {move, 0}};
    char text[MOVE_TEXT_SIZE];
    moveToSan(move, text, fileFirst, 3);
    EXPECT_STREQ("Q1d3", text);
    moveToSan(move, text, fileSecond, 3);
    EXPECT_STREQ("Qb1d3", text);
    moveToSan(move, text, fileFirst, 0);
    EXPECT_STREQ("Qd3", text);
}

TEST_F(MoveTextTest, ReaderBuildsPromotionsCastlingAndEnPassant) {
    ChessBoard board;
    setBoard(board, "3k4/4P3/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(makeMoveWord(E7, E8, PAWN, 0, QUEEN), parse(board, "e7e8q"));
    EXPECT_EQ(makeMoveWord(E7, E8, PAWN, 0, KNIGHT), parse(board, "e7e8n"));
    // A king is no promotion piece, and the letters are accepted in lower case, so e7e8Q fails
    // below as well.
    EXPECT_EQ(MOVE_NONE, parse(board, "e7e8k"));
    EXPECT_EQ(MOVE_NONE, parse(board, "e7e8"));  // a pawn reaching the last rank must promote
    EXPECT_EQ(MOVE_NONE, parse(board, "e7e8Q"));

    board.setStartPosition();
    EXPECT_EQ(0x40170Cu, parse(board, "e2e4"));
    EXPECT_EQ(makeMoveWord(G1, F3, KNIGHT), parse(board, "g1f3"));
    EXPECT_EQ(MOVE_NONE, parse(board, "e1g1"));  // f1 and g1 are occupied
    EXPECT_EQ(MOVE_NONE, parse(board, "e2e5"));
    EXPECT_EQ(MOVE_NONE, parse(board, "e7e5"));  // not the side to move
    EXPECT_EQ(MOVE_NONE, parse(board, "i2i4"));
    EXPECT_EQ(MOVE_NONE, parse(board, "e2e"));

    const ChessMove castle = makeMoveWord(E1, H1, KING, 0, 0, MOVE_CASTLE);
    // With the flag off, one castling move has three spellings: king to landing square, king to
    // rook, and O-O. The queen side fails because b1, c1 and d1 are occupied. With the flag on,
    // e1g1 is refused, as g1 holds no rook and is two steps away.
    setBoard(board, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQK2R w KQkq - 0 1");
    EXPECT_EQ(castle, parse(board, "e1g1"));
    EXPECT_EQ(castle, parse(board, "e1h1"));
    EXPECT_EQ(castle, parse(board, "O-O"));
    EXPECT_EQ(MOVE_NONE, parse(board, "O-O-O"));
    board.chess960 = 1;
    EXPECT_EQ(MOVE_NONE, parse(board, "e1g1"));
    EXPECT_EQ(castle, parse(board, "e1h1"));

    board.chess960 = 0;
    setBoard(board, "r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1");
    EXPECT_EQ(makeMoveWord(E8, H8, KING, 0, 0, MOVE_CASTLE), parse(board, "O-O"));
    EXPECT_EQ(makeMoveWord(E8, A8, KING, 0, 0, MOVE_CASTLE), parse(board, "O-O-O"));
    EXPECT_EQ(makeMoveWord(E8, A8, KING, 0, 0, MOVE_CASTLE), parse(board, "e8c8"));

    // The text does not say en passant; the flag comes from the d6 in the FEN. Without that field
    // d6 is just an empty square, where a pawn cannot capture.
    setBoard(board, "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2");
    EXPECT_EQ(makeMoveWord(E5, D6, PAWN, PAWN, 0, MOVE_EN_PASSANT), parse(board, "e5d6"));
    setBoard(board, "4k3/8/8/3pP3/8/8/8/4K3 w - - 0 2");
    EXPECT_EQ(MOVE_NONE, parse(board, "e5d6"));
}

TEST_F(MoveTextTest, Chess960CastlingIsReadKingToRook) {
    ChessBoard board;
    setBoard(board, "r3k2r/8/8/8/8/8/8/1R2K1R1 w KQkq - 0 1");
    board.chess960 = 1;
    const ChessMove kingSide = makeMoveWord(E1, G1, KING, 0, 0, MOVE_CASTLE);
    const ChessMove queenSide = makeMoveWord(E1, B1, KING, 0, 0, MOVE_CASTLE);
    EXPECT_EQ(kingSide, parse(board, "e1g1"));  // g1 holds the rook: king takes rook means castling
    EXPECT_EQ(queenSide, parse(board, "e1b1"));
    EXPECT_EQ(MOVE_NONE, parse(board, "e1c1"));
    EXPECT_EQ(kingSide, parse(board, "O-O"));
    EXPECT_EQ(queenSide, parse(board, "O-O-O"));
    EXPECT_EQ("e1g1", coordinate(kingSide, 1));
    EXPECT_EQ(makeMoveWord(E1, F1, KING), parse(board, "e1f1"));
}

// Outside Chess960 castling is written king to rook where the king's
// destination is one step away: that text is a plain king move.
TEST_F(MoveTextTest, StandardNotationNamesTheRookWhereAKingStepReadsTheSame) {
    ChessBoard board;
    setBoard(board, "4k3/8/8/8/8/8/8/R2K3R w KQ - 0 1");
    // On the queen side the king would land on c1, one step from d1. The text d1c1 belongs to the
    // plain king move, so castling is written d1a1.
    const ChessMove kingSide = makeMoveWord(D1, H1, KING, 0, 0, MOVE_CASTLE);
    const ChessMove queenSide = makeMoveWord(D1, A1, KING, 0, 0, MOVE_CASTLE);
    EXPECT_EQ("d1g1", coordinate(kingSide));  // three files away: the destination
    EXPECT_EQ("d1a1", coordinate(queenSide));
    EXPECT_EQ(kingSide, parse(board, "d1g1"));
    EXPECT_EQ(queenSide, parse(board, "d1a1"));
    EXPECT_EQ(makeMoveWord(D1, C1, KING), parse(board, "d1c1"));
    setBoard(board, "4k3/8/8/8/8/8/8/R4K1R w KQ - 0 1");
    EXPECT_EQ("f1h1", coordinate(makeMoveWord(F1, H1, KING, 0, 0, MOVE_CASTLE)));
    EXPECT_EQ("f1c1", coordinate(makeMoveWord(F1, A1, KING, 0, 0, MOVE_CASTLE)));
    EXPECT_EQ(makeMoveWord(F1, G1, KING), parse(board, "f1g1"));
}

TEST_F(MoveTextTest, EveryGeneratedMoveReadsBackFromItsText) {
    for (const PerftLine &line : allPerftLines()) {
        ChessBoard board;
        setBoard(board, line.fen.c_str());
        // Both notations, also for kings that do not start on the e-file.
        for (int chess960 = 0; chess960 < 2; chess960++) {
            // The reader takes the flag from the board and the writer takes it as an argument; the
            // two must match for a text to read back.
            board.chess960 = chess960;
            ChessMoveList moves;
            int n = generateLegalMoves(board, moves, board.inCheck());
            for (int i = 0; i < n; i++) {
                ChessMove move = moves[i].move;
                std::string text = coordinate(move, chess960);
                EXPECT_EQ(move, parse(board, text.c_str())) << line.fen << " " << text;
                int consumed = 0;
                // In a list the reader has to stop after its own move: consumed is four, or five
                // with a promotion letter, and leaves out the space.
                std::string listed = text + " e2e4";
                EXPECT_EQ(move, parseCoordinateMove(listed.c_str(), board, MOVE_TEXT_IN_LIST, consumed));
                EXPECT_EQ((int)text.size(), consumed);
            }
        }
    }
}

TEST_F(MoveTextTest, ListAndWholeTextsEndDifferently) {
    ChessBoard board;
    board.setStartPosition();
    int consumed = 0;
    EXPECT_EQ(0x40170Cu, parseCoordinateMove("e2e4 e7e5", board, MOVE_TEXT_IN_LIST, consumed));
    EXPECT_EQ(4, consumed);
    // Four good characters are not enough: the x is neither a promotion letter nor an end of the
    // move, so the whole word is refused.
    EXPECT_EQ(MOVE_NONE, parseCoordinateMove("e2e4x e7e5", board, MOVE_TEXT_IN_LIST, consumed));
    EXPECT_EQ(MOVE_NONE, parseCoordinateMove("e2e4qq", board, MOVE_TEXT_IN_LIST, consumed));
    EXPECT_EQ(0x40170Cu, parseCoordinateMove("e2e4\r\n", board, MOVE_TEXT_WHOLE, consumed));
    EXPECT_EQ(0x40170Cu, parseCoordinateMove("e2e4\n", board, MOVE_TEXT_IN_LIST, consumed));
}

TEST_F(MoveTextTest, IllegalMoveReportShowsFourOrFiveCharacters) {
    char message[64];
    illegalMoveText("e7e8k", message, sizeof message);
    EXPECT_STREQ("Illegal move: e7e8k", message);
    // Five characters are shown unless the text ends or a space comes sooner, so a bad promotion
    // letter is kept and the next move of a list is not.
    illegalMoveText("e2e5 e7e5", message, sizeof message);
    EXPECT_STREQ("Illegal move: e2e5", message);
    illegalMoveText("e2e5", message, sizeof message);
    EXPECT_STREQ("Illegal move: e2e5", message);
    illegalMoveText("xx", message, sizeof message);
    EXPECT_STREQ("Illegal move: xx", message);
    illegalMoveText("abcdefgh", message, sizeof message);
    EXPECT_STREQ("Illegal move: abcde", message);
}

TEST_F(MoveTextTest, JunkNeverReadsAsAMove) {
    ChessBoard board;
    board.setStartPosition();
    std::vector<std::string> texts = {"", " ", "O", "O-", "O-O-", "0-0", "e", "e2", "e2e", "a9a1", "h0h1",
                                      "\xff\xff\xff\xff", "e2\te4", std::string(5000, 'e')};
    std::string junk;
    // Starts at 1 because a zero byte would end the C string.
    for (int i = 1; i < 256; i++) junk += (char)i;
    texts.push_back(junk);
    for (const std::string &text : texts) {
        for (int mode : {MOVE_TEXT_IN_LIST, MOVE_TEXT_WHOLE}) {
            // Starting from -1 shows that the reader sets consumed even when it refuses. The limit
            // of 5 is the length of e7e8q or O-O-O and holds for the text of 5000 characters too.
            int consumed = -1;
            ChessMove move = parseCoordinateMove(text.c_str(), board, mode, consumed);
            EXPECT_EQ(MOVE_NONE, move) << text;
            EXPECT_GE(consumed, 0);
            EXPECT_LE(consumed, 5);
        }
    }
}

}  // namespace

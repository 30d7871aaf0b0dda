// Move generation: the order of the generators, the staged generators against
// each other, castling rules, evasions and checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "board/movetext.h"
#include "board_fixtures.h"
#include "movegen/generators.h"
#include "movegen/movegen.h"

namespace {

// Checks move generation in two ways: small positions whose exact move list is spelled out as
// text, and walks of game trees in which the generators are held against each other. Generators
// that share the board-and-list signature run through one pointer type, and the helpers turn their
// output into move words, texts, legal lists or sets. Comparing vectors asserts the order as well
// as the moves; comparing multisets asserts the moves and how often each occurs. Legality in the
// walks comes from making a move and looking at the mover's king, so generateLegalMoves is itself
// put to the test.
typedef int (*Generator)(const ChessBoard &, ChessMoveEntry *);

// Keeps the move words alone, in the order produced, so that two generators' lists can be compared
// with ==.
std::vector<ChessMove> generate(const ChessBoard &board, Generator generator) {
    ChessMoveList list;
    int n = generator(board, list);
    std::vector<ChessMove> moves;
    for (int i = 0; i < n; i++) moves.push_back(list[i].move);
    return moves;
}

std::vector<std::string> texts(const std::vector<ChessMove> &moves) {
    std::vector<std::string> result;
    for (ChessMove move : moves) {
        char text[MOVE_TEXT_SIZE];
        moveToLongAlgebraic(move, text);
        result.push_back(text);
    }
    return result;
}

// The reference for legality: each move is made, kept unless it leaves the mover's own king in
// check, and taken back, so the board ends as it began. The input order is preserved, which the
// vector comparisons rely on.
std::vector<ChessMove> legalOnly(ChessBoard &board, const std::vector<ChessMove> &moves) {
    std::vector<ChessMove> legal;
    for (ChessMove move : moves) {
        ChessUndo undo;
        board.makeMove(move, undo);
        if (!board.moverInCheck()) legal.push_back(move);
        board.unmakeMove(move, undo);
    }
    return legal;
}

// Gives the exact list expected of the quiescence generators: b7xa8=Q, =R, =N and =B shrink to
// b7xa8=Q, and the rest keep their order.
std::vector<ChessMove> withoutUnderPromotions(const std::vector<ChessMove> &moves) {
    std::vector<ChessMove> result;
    for (ChessMove move : moves)
        if (!isPromotion(move) || movePromotion(move) == QUEEN) result.push_back(move);
    return result;
}

// A multiset forgets order but keeps repeats, so a move generated twice still fails against a list
// that has it once.
std::multiset<ChessMove> asSet(const std::vector<ChessMove> &moves) {
    return std::multiset<ChessMove>(moves.begin(), moves.end());
}

class MoveGenTest : public BoardTest {};

TEST_F(MoveGenTest, StartPositionOrderIsKnightsThenSinglePushesThenDoublePushes) {
    ChessBoard board;
    board.setStartPosition();
    EXPECT_TRUE(generate(board, generateCaptures).empty());
    std::vector<std::string> expected = {"Nb1-a3", "Nb1-c3", "Ng1-f3", "Ng1-h3", "a2-a3", "b2-b3", "c2-c3",
                                         "d2-d3",  "e2-e3",  "f2-f3",  "g2-g3",  "h2-h3", "a2-a4", "b2-b4",
                                         "c2-c4",  "d2-d4",  "e2-e4",  "f2-f4",  "g2-g4", "h2-h4"};
    EXPECT_EQ(expected, texts(generate(board, generateQuietMoves)));
    EXPECT_EQ(20, countLegalMoves(board));
    for (ChessMove move : generate(board, generateQuietMoves)) {
        int ranks = rankOf(moveTo(move)) - rankOf(moveFrom(move));
        bool doublePush = movePiece(move) == PAWN && ranks == 2;
        // The low fifteen bits hold from, to and piece. Above them these moves carry nothing,
        // except that a pawn going two ranks, such as e2 to e4, has the double push flag.
        EXPECT_EQ(doublePush ? MOVE_DOUBLE_PUSH : 0, move & ~0x7FFFu);
    }
}

// Promotions belong to the capture stage even when the pawn just pushes, as b7-b8 does, which
// leaves e5-e6 as the single pawn move of the quiet list.
TEST_F(MoveGenTest, WhiteOrderWithPromotionsEnPassantAndCastling) {
    ChessBoard board;
    setBoard(board, "r1n1k3/1P6/8/3pP3/8/8/8/R3K2R w KQ d6 0 1");
    std::vector<std::string> captures = {"Ra1xa8",  "e5xd6e.p", "b7xa8=Q", "b7xa8=R", "b7xa8=N", "b7xa8=B",
                                         "b7xc8=Q", "b7xc8=R",  "b7xc8=N", "b7xc8=B", "b7-b8=Q", "b7-b8=R",
                                         "b7-b8=N", "b7-b8=B"};
    EXPECT_EQ(captures, texts(generate(board, generateCaptures)));
    std::vector<std::string> quiescence = {"Ra1xa8", "e5xd6e.p", "b7xa8=Q", "b7xc8=Q", "b7-b8=Q"};
    EXPECT_EQ(quiescence, texts(generate(board, generateQuiescenceCaptures)));
    std::vector<std::string> quiet = {"O-O",    "O-O-O",  "Ra1-b1", "Ra1-c1", "Ra1-d1", "Ra1-a2", "Ra1-a3",
                                      "Ra1-a4", "Ra1-a5", "Ra1-a6", "Ra1-a7", "Rh1-f1", "Rh1-g1", "Rh1-h2",
                                      "Rh1-h3", "Rh1-h4", "Rh1-h5", "Rh1-h6", "Rh1-h7", "Rh1-h8", "Ke1-d1",
                                      "Ke1-f1", "Ke1-d2", "Ke1-e2", "Ke1-f2", "e5-e6"};
    EXPECT_EQ(quiet, texts(generate(board, generateQuietMoves)));
    EXPECT_EQ(generate(board, generateQuietMoves), generate(board, generateNonCaptures));

    // The words hold what the text does not show: en passant names a pawn as captured although d6
    // is empty, and castling runs to the rook's square, e1 to h1, not to g1 where the king lands.
    std::vector<ChessMove> moves = generate(board, generateCaptures);
    EXPECT_EQ(makeMoveWord(E5, D6, PAWN, PAWN, 0, MOVE_EN_PASSANT), moves[1]);
    EXPECT_EQ(makeMoveWord(B7, A8, PAWN, ROOK, QUEEN), moves[2]);
    EXPECT_EQ(makeMoveWord(E1, H1, KING, 0, 0, MOVE_CASTLE), generate(board, generateQuietMoves)[0]);
    EXPECT_EQ(makeMoveWord(E1, A1, KING, 0, 0, MOVE_CASTLE), generate(board, generateQuietMoves)[1]);
}

// Counting squares from a1 as 0, b2 is 9, so c1 is seven below it and a1 nine below: b2xc1 comes
// first. White's pawn on b7 (49) likewise takes on a8 (56) before c8 (58), but for White the step
// of seven leads toward the a-file.
TEST_F(MoveGenTest, BlackOrderTakesTheSevenDiagonalTowardTheHFileFirst) {
    ChessBoard board;
    setBoard(board, "r3k2r/8/8/8/3Pp3/8/1p6/R1N1K3 b kq d3 0 1");
    std::vector<std::string> captures = {"Ra8xa1",  "e4xd3e.p", "b2xc1=Q", "b2xc1=R", "b2xc1=N", "b2xc1=B",
                                         "b2xa1=Q", "b2xa1=R",  "b2xa1=N", "b2xa1=B", "b2-b1=Q", "b2-b1=R",
                                         "b2-b1=N", "b2-b1=B"};
    EXPECT_EQ(captures, texts(generate(board, generateCaptures)));
    std::vector<std::string> quiet = {"O-O",    "O-O-O",  "Ra8-a2", "Ra8-a3", "Ra8-a4", "Ra8-a5", "Ra8-a6",
                                      "Ra8-a7", "Ra8-b8", "Ra8-c8", "Ra8-d8", "Rh8-h1", "Rh8-h2", "Rh8-h3",
                                      "Rh8-h4", "Rh8-h5", "Rh8-h6", "Rh8-h7", "Rh8-f8", "Rh8-g8", "Ke8-d7",
                                      "Ke8-e7", "Ke8-f7", "Ke8-d8", "Ke8-f8", "e4-e3"};
    EXPECT_EQ(quiet, texts(generate(board, generateQuietMoves)));
}

// Captures and double pushes are not among these: they count as common moves, with the captured
// piece and the double push handed over as arguments.
const ChessMove SPECIAL_KINDS = MOVE_CASTLE | MOVE_EN_PASSANT | MOVE_PROMOTION_MASK;

// A sink that makes each move as it comes (perft's last ply) trusts the
// fields handed with a common move instead of its word: they must agree.
struct CheckingSink {
    std::vector<ChessMove> words;

    // The piece is a template argument, fixed at compile time by the generator, so it too has to
    // match the piece stored in the word.
    template <int Piece>
    void common(ChessMove word, int from, int to, int captured, bool doublePush) {
        EXPECT_EQ(0u, word & SPECIAL_KINDS) << moveText(word);
        EXPECT_EQ(moveFrom(word), from) << moveText(word);
        EXPECT_EQ(moveTo(word), to) << moveText(word);
        EXPECT_EQ(movePiece(word), Piece) << moveText(word);
        EXPECT_EQ(moveCaptured(word), captured) << moveText(word);
        EXPECT_EQ((word & MOVE_DOUBLE_PUSH) != 0, doublePush) << moveText(word);
        words.push_back(word);
    }
    // Castling, en passant and promotions come as the bare word; a plain move arriving here means
    // the generator took the wrong path.
    void special(ChessMove word) {
        EXPECT_NE(0u, word & SPECIAL_KINDS) << moveText(word);
        words.push_back(word);
    }
    static std::string moveText(ChessMove move) { return texts({move})[0]; }
};

std::vector<ChessMove> generateIntoSink(const ChessBoard &board, bool inCheck) {
    CheckingSink sink;
    if (board.side == WHITE)
        generation::movesFor<WHITE>(board, sink, inCheck);
    else
        generation::movesFor<BLACK>(board, sink, inCheck);
    return sink.words;
}

// Walks the trees of the test positions and checks, at every node, the staged
// generators against the full generator, and what a sink is handed against
// the full generator's list.
void compareGenerators(ChessBoard &board, int depth) {
    const bool inCheck = board.inCheck();
    ChessMoveList list;
    int n = generateMoves(board, list, inCheck);
    std::vector<ChessMove> all;
    for (int i = 0; i < n; i++) all.push_back(list[i].move);
    EXPECT_EQ(all, generateIntoSink(board, inCheck));

    // Both stages are run in check as well. Whatever fails to answer the check is thrown out by
    // legalOnly below, so their union serves as the reference there too.
    std::vector<ChessMove> captures = generate(board, generateCaptures);
    std::vector<ChessMove> quiet = generate(board, generateQuietMoves);
    EXPECT_EQ(withoutUnderPromotions(captures), generate(board, generateQuiescenceCaptures));

    std::vector<ChessMove> full = captures;
    full.insert(full.end(), quiet.begin(), quiet.end());
    // Outside check the full generator is the two stages in a row, move for move.
    if (!inCheck) {
        EXPECT_EQ(full, all);
    }
    std::vector<ChessMove> legal = legalOnly(board, full);

    ChessMoveList legalList;
    int legalCount = generateLegalMoves(board, legalList, inCheck);
    std::vector<ChessMove> listed;
    for (int i = 0; i < legalCount; i++) listed.push_back(legalList[i].move);
    // The legal generator has to drop moves without reordering the others. The count is held
    // against the two stages instead, so in check it is tested by a different route.
    EXPECT_EQ(legalOnly(board, all), listed);
    EXPECT_EQ((int)legal.size(), countLegalMoves(board));

    for (ChessMove move : quiet) {
        // Castling gets no allowance for being pseudo-legal: once generated, it must not leave the
        // king in check.
        if (move & MOVE_CASTLE) {
            EXPECT_EQ(1u, legalOnly(board, {move}).size()) << "castling into check";
        }
    }

    if (inCheck) {
        std::vector<ChessMove> evasions = generate(board, generateEvasions);
        // Evasions may come in another order than captures followed by quiet moves, hence the
        // sets, and may include illegal moves, which are filtered out first. King moves have no
        // such freedom and must be legal as generated.
        EXPECT_EQ(asSet(legal), asSet(legalOnly(board, evasions)));
        EXPECT_EQ(withoutUnderPromotions(evasions), generate(board, generateQuiescenceEvasions));
        for (ChessMove move : evasions) {
            if (movePiece(move) == KING) {
                EXPECT_EQ(1u, legalOnly(board, {move}).size()) << "king evasion into check";
            }
        }
    } else {
        std::vector<ChessMove> checking;
        for (ChessMove move : quiet) {
            // Castling and promotions are not expected of generateQuietChecks. Were it to produce
            // one, the move would be missing from this list and count as 0 below.
            if ((move & MOVE_CASTLE) || isPromotion(move)) continue;
            ChessUndo undo;
            board.makeMove(move, undo);
            if (board.inCheck()) checking.push_back(move);
            board.unmakeMove(move, undo);
        }
        // Every move produced checks, none twice, and no legal checking move is
        // missing (a king stepping next to the other king is no check worth producing).
        std::vector<ChessMove> checks = generate(board, generateQuietChecks);
        EXPECT_EQ(checks.size(), std::set<ChessMove>(checks.begin(), checks.end()).size());
        // This name hides the outer list: here it holds the quiet moves seen to give check.
        std::multiset<ChessMove> all = asSet(checking);
        // Each move produced must really give check, but an illegal one may be produced or left
        // out. A missing move therefore shows in the next comparison, which looks at legal moves
        // alone.
        for (ChessMove move : checks) EXPECT_EQ(1u, all.count(move));
        EXPECT_EQ(asSet(legalOnly(board, checking)), asSet(legalOnly(board, checks)));
    }
    // Stopping at the first bad node keeps one fault from being reported again by the nodes below
    // it.
    if (testing::Test::HasFailure()) return;

    // Following legal moves alone means the side that has just moved is never in check. A depth of
    // 3 covers the root, its children and their children.
    if (depth > 1)
        for (ChessMove move : legal) {
            ChessUndo undo;
            board.makeMove(move, undo);
            compareGenerators(board, depth - 1);
            board.unmakeMove(move, undo);
            if (testing::Test::HasFailure()) return;
        }
}

TEST_F(MoveGenTest, StagedGeneratorsAgreeWithTheFullGeneratorThroughTheTestTrees) {
    for (const PerftLine &line : allPerftLines()) {
        ChessBoard board;
        setBoard(board, line.fen.c_str());
        compareGenerators(board, 3);
        // Most expectations in the walk do not print the position, so the FEN of the root is added
        // here.
        if (HasFailure()) FAIL() << line.fen;
    }
}

TEST_F(MoveGenTest, PositionsFullOfChecksAgreeToo) {
    const char *fens[] = {
        "4k3/8/8/8/8/1N3n2/8/r3K3 w - - 0 1",       // double check
        "8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1",        // check by the pawn just pushed
        "k7/8/8/8/3Pp3/8/8/R3K3 b - d3 0 1",        // check by a rook with en passant on the board
        "3k4/3r4/8/8/8/8/2PPP3/3K4 w - - 0 1",
        "r3k2r/1P6/8/8/8/8/8/R3K2R w KQkq - 0 1",
        "4k3/8/8/8/8/8/4P3/4R1K1 w - - 0 1",
        "4k3/8/8/b7/8/8/3P4/4K3 w - - 0 1",
        "2r1k3/1P6/8/8/8/8/8/2K5 w - - 0 1",
        "r2k3r/8/2Q5/3B4/8/8/8/R3K2R b KQ - 0 1",
        "3q4/8/8/b6k/4N3/2N5/3P1P1P/3RK2R w K - 0 1",
    };
    for (const char *fen : fens) {
        ChessBoard board;
        setBoard(board, fen);
        compareGenerators(board, 3);
        if (HasFailure()) FAIL() << fen;
    }
}

TEST_F(MoveGenTest, DoubleCheckLeavesOnlyKingMoves) {
    ChessBoard board;
    setBoard(board, "4k3/8/8/8/8/1N3n2/8/r3K3 w - - 0 1");
    ASSERT_TRUE(board.inCheck());
    // The rook on a1 and the knight on f3 both check. Nb3xa1 or Nb3-c1 would stop the rook but not
    // the knight, so neither is produced. The knight covers d2, and the rook covers d1 and also
    // f1, which nothing but the departing king shields.
    std::vector<std::string> expected = {"Ke1-e2", "Ke1-f2"};
    EXPECT_EQ(expected, texts(generate(board, generateEvasions)));
}

TEST_F(MoveGenTest, EnPassantAnswersOnlyACheckByThePawnJustPushed) {
    ChessBoard board;
    // The pawn on d4 checks the king on c5. Taking en passant lands on d3 yet removes the pawn
    // from d4, so it answers the check without moving to the checker's square.
    setBoard(board, "8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1");
    std::vector<std::string> byPawn = texts(generate(board, generateEvasions));
    EXPECT_NE(byPawn.end(), std::find(byPawn.begin(), byPawn.end(), "e4xd3e.p"));
    EXPECT_NE(byPawn.end(), std::find(byPawn.begin(), byPawn.end(), "Kc5xd4"));

    // The rook on a1 now checks along the a-file. Taking on d3 neither captures it nor blocks the
    // file, so en passant must not appear even as a pseudo-legal move.
    setBoard(board, "k7/8/8/8/3Pp3/8/8/R3K3 b - d3 0 1");
    for (ChessMove move : generate(board, generateEvasions)) EXPECT_FALSE(move & MOVE_EN_PASSANT);
}

TEST_F(MoveGenTest, EvasionsComeInOrderKingPiecesPawnsPromotions) {
    ChessBoard board;
    setBoard(board, "2r1k3/1P6/8/8/8/8/8/2K5 w - - 0 1");
    ASSERT_TRUE(board.inCheck());
    // c2 is missing because it stays on the file of the checking rook; b7xc8 answers by taking
    // that rook.
    std::vector<std::string> expected = {"Kc1-b1",  "Kc1-d1",  "Kc1-b2",  "Kc1-d2",
                                         "b7xc8=Q", "b7xc8=R", "b7xc8=N", "b7xc8=B"};
    EXPECT_EQ(expected, texts(generate(board, generateEvasions)));
    std::vector<std::string> queenOnly = {"Kc1-b1", "Kc1-d1", "Kc1-b2", "Kc1-d2", "b7xc8=Q"};
    EXPECT_EQ(queenOnly, texts(generate(board, generateQuiescenceEvasions)));

    // Interpositions: pieces, then single pushes, then double pushes.
    setBoard(board, "4k3/8/8/8/K6r/3P1N2/1PP5/8 w - - 0 1");
    ASSERT_TRUE(board.inCheck());
    // The rook on h4 checks along the rank, so the answers are to step off it, to block between b4
    // and g4, or to take on h4. Captures are not moved ahead: the knight's block on d4 precedes
    // its capture on h4.
    std::vector<std::string> blocks = {"Ka4-a3", "Ka4-b3", "Ka4-a5", "Ka4-b5", "Nf3-d4",
                                       "Nf3xh4", "d3-d4",  "b2-b4",  "c2-c4"};
    EXPECT_EQ(blocks, texts(generate(board, generateEvasions)));
}

TEST_F(MoveGenTest, CastlingNeedsEmptySquaresAndAnUnattackedKingPath) {
    struct Case {
        const char *fen;
        bool kingSide, queenSide;
    };
    const Case cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, true},
        {"r3k2r/8/8/8/8/8/8/RN2K1NR w KQkq - 0 1", false, false},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Qk - 0 1", false, true},
        {"r3k2r/8/8/8/8/8/4r3/R3K2R w KQkq - 0 1", false, false},   // in check
        {"r3k2r/8/8/8/8/8/6r1/R3K2R w KQkq - 0 1", false, true},    // g1 attacked
        {"r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1", false, true},    // f1 crossed
        {"r3k2r/8/8/8/8/8/1r6/R3K2R w KQkq - 0 1", true, true},     // b1 is not on the king's path
        {"r3k2r/8/8/8/8/8/2r5/R3K2R w KQkq - 0 1", true, false},    // c1 attacked
        {"r3k2r/8/8/8/8/8/7r/R3K2R w KQkq - 0 1", true, true},      // only the rook is attacked
        // Pawns, knights and the king attack the path too.
        {"r3k2r/8/8/8/8/8/6p1/R3K2R w KQkq - 0 1", false, true},    // pawn on g2: f1
        {"r3k2r/8/8/8/8/8/1p6/R3K2R w KQkq - 0 1", true, false},    // pawn on b2: c1
        {"r3k2r/8/8/8/8/8/p7/R3K2R w KQkq - 0 1", true, true},      // pawn on a2: b1 only
        {"r3k2r/8/8/8/8/n7/8/R3K2R w KQkq - 0 1", true, true},      // knight on a3: b1, c2
        {"r3k2r/8/8/8/8/7n/8/R3K2R w KQkq - 0 1", false, true},     // knight on h3: g1
        {"r3k2r/8/8/8/8/8/3n4/R3K2R w KQkq - 0 1", false, true},    // knight on d2: f1 and b1
        {"r6r/8/8/8/8/8/6k1/R3K2R w KQ - 0 1", false, true},        // king on g2: f1, g1
        {"r3k2r/6P1/8/8/8/8/8/R3K2R b KQkq - 0 1", false, true},    // pawn on g7: f8
        {"r3k2r/8/2N5/8/8/8/8/R3K2R b KQkq - 0 1", true, false},    // knight on c6: d8
        // Chess960: king on b1 with the king-side rook on h1 crosses c1..g1.
        {"1k6/8/8/8/8/8/8/1K5R w K - 0 1", true, false},
        {"1k6/8/8/7b/8/8/8/1K5R w K - 0 1", false, false},  // d1 attacked
        {"1k6/8/8/8/8/8/8/rK5R w K - 0 1", false, false},   // b1 itself attacked
        // King on g1 with the queen-side rook on a1 crosses c1..g1.
        {"6k1/8/8/8/8/8/8/R5K1 w Q - 0 1", false, true},
        {"1r4k1/8/8/8/8/8/8/R5K1 w Q - 0 1", false, true},  // b1 attacked but not crossed
        {"4r1k1/8/8/8/8/8/8/R5K1 w Q - 0 1", false, false},
        {"6k1/8/8/8/8/8/8/RN4K1 w Q - 0 1", false, false},  // b1 must be empty for the rook
        // The castling rook does not shield the king's destination.
        {"6k1/8/8/8/8/8/8/rR4K1 w Q - 0 1", false, false},
        {"Rr4k1/8/8/8/8/8/8/6K1 b q - 0 1", false, false},
    };
    for (const Case &c : cases) {
        ChessBoard board;
        setBoard(board, c.fen);
        // Both start false, so castling that is not generated reads as not allowed. The move runs
        // to the rook's square, so a to-square above the king's means king side for either colour
        // and for Chess960 too: b1 to h1 is king side, g1 to a1 queen side.
        bool kingSide = false, queenSide = false;
        for (ChessMove move : generate(board, generateQuietMoves)) {
            if (!(move & MOVE_CASTLE)) continue;
            EXPECT_EQ(board.kingStartSquare[board.side], moveFrom(move)) << c.fen;
            (moveTo(move) > moveFrom(move) ? kingSide : queenSide) = true;
            EXPECT_TRUE(board.isPseudoLegal(move)) << c.fen;
        }
        EXPECT_EQ(c.kingSide, kingSide) << c.fen;
        EXPECT_EQ(c.queenSide, queenSide) << c.fen;
    }
}

TEST_F(MoveGenTest, PinnedPiecesMovePseudoLegallyButNotLegally) {
    ChessBoard board;
    setBoard(board, "4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1");
    // The knight on e2 has six squares and the king four. The rook on e7 pins the knight, and each
    // knight move leaves the e-file, so the king's four moves are the legal ones.
    EXPECT_EQ(10u, generate(board, generateQuietMoves).size());
    EXPECT_EQ(4, countLegalMoves(board));
    ChessMoveList legal;
    EXPECT_EQ(4, generateLegalMoves(board, legal, false));
    for (int i = 0; i < 4; i++) EXPECT_EQ(KING, movePiece(legal[i].move));
}

TEST_F(MoveGenTest, MateAndStalemateHaveNoLegalMoves) {
    // The first and third are mates, the second a stalemate: the queen on f7 covers g8, g7 and h7
    // but does not attack h8. The count is zero either way and does not tell them apart.
    const char *fens[] = {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
                          "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"};
    for (const char *fen : fens) {
        ChessBoard board;
        setBoard(board, fen);
        EXPECT_EQ(0, countLegalMoves(board)) << fen;
    }
}

TEST_F(MoveGenTest, QuietChecksFindDiscoveriesAndDirectChecksOnce) {
    ChessBoard board;
    // A pawn pushing along its rook's file uncovers nothing.
    setBoard(board, "4k3/8/8/8/8/8/4P3/4R1K1 w - - 0 1");
    // After e2-e3 or e2-e4 the pawn still stands between e1 and e8, so neither push gives check.
    EXPECT_TRUE(generate(board, generateQuietChecks).empty());

    // The knight on d4 uncovers the bishop from every square; its direct checks are not repeated.
    setBoard(board, "7k/8/8/8/3N4/8/1B6/K7 w - - 0 1");
    std::vector<ChessMove> checks = generate(board, generateQuietChecks);
    // A knight's move changes the colour of its square, so each of the eight leaves the diagonal
    // from b2 to h8.
    EXPECT_EQ(8u, checks.size());
    EXPECT_EQ(asSet(checks).size(), std::set<ChessMove>(checks.begin(), checks.end()).size());
    for (ChessMove move : checks) EXPECT_EQ(D4, moveFrom(move));

    // Direct checks: knight, bishop, rook, queen and pawn.
    setBoard(board, "4k3/8/8/8/8/8/3P4/1N1QKBR1 w - - 0 1");
    // Presence is asserted here, not order or number; the position has further checks, such as
    // Qd1-h5.
    std::vector<std::string> direct = texts(generate(board, generateQuietChecks));
    EXPECT_NE(direct.end(), std::find(direct.begin(), direct.end(), "Bf1-b5"));
    EXPECT_NE(direct.end(), std::find(direct.begin(), direct.end(), "Rg1-g8"));
    EXPECT_NE(direct.end(), std::find(direct.begin(), direct.end(), "Qd1-a4"));
}

}  // namespace

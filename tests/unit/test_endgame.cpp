// Endgame knowledge: every row of the material table, the king-and-pawn
// bitbase (against an independent search on real boards) and the mating
// scores of king and rook or queen.
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "eval/endgame.h"
#include "eval/eval.h"
#include "eval_fixture.h"
#include "movegen/movegen.h"

namespace {

class EndgameTest : public ::testing::Test {
protected:
    void SetUp() override { initDesignedEvalTables(); }
};

// Kings on g1 / g8; white's other pieces from b3 on, black's from b6 on.
ChessBoard boardWith(const char *white, const char *black, int side) {
    ChessSquareArray squares = {};
    squares[G1] = KING;
    squares[G8] = -KING;
    const char *letters = " PNBRQK";
    int sq = B3;
    for (const char *p = white; *p; p++) squares[sq++] = (int8_t)(strchr(letters, *p) - letters);
    sq = B6;
    for (const char *p = black; *p; p++) squares[sq++] = (int8_t)-(strchr(letters, *p) - letters);
    ChessBoard board;
    board.setFromArray(squares, side, 0, 0, 0);
    return board;
}

struct MaterialRow {
    const char *white, *black;
    bool exact;
    int scale;  // for exact rows: the exact score (these rows are all 0)
};

const MaterialRow materialRows[] = {
    {"", "", true, 0},       {"N", "", true, 0},      {"", "B", true, 0},      {"NN", "", true, 0},
    {"", "NN", true, 0},     {"N", "N", true, 0},     {"N", "B", true, 0},     {"B", "N", true, 0},
    {"B", "B", true, 0},     {"P", "N", false, 8},    {"N", "P", false, 8},    {"P", "B", false, 8},
    {"B", "P", false, 8},    {"N", "R", false, 8},    {"R", "N", false, 8},    {"B", "R", false, 8},
    {"R", "B", false, 8},    {"N", "NN", false, 2},   {"NN", "N", false, 2},   {"N", "NB", false, 2},
    {"NB", "N", false, 2},   {"NN", "NN", false, 2},  {"NN", "B", false, 2},   {"B", "NN", false, 2},
    {"B", "NB", false, 2},   {"NB", "B", false, 2},   {"N", "BB", false, 4},   {"BB", "N", false, 4},
    {"B", "BB", false, 4},   {"BB", "B", false, 4},
    // Not in the table: ordinary evaluation at full scale.
    {"RP", "", false, 32},   {"", "RP", false, 32},   {"PP", "", false, 32},   {"R", "R", false, 32},
    {"BB", "", false, 32},   {"NB", "", false, 32},   {"R", "P", false, 32},   {"Q", "R", false, 32},
    {"BB", "BB", false, 32}, {"NN", "BB", false, 32}, {"P", "P", false, 32},   {"RN", "", false, 32},
};

TEST_F(EndgameTest, EveryRowOfTheMaterialTable) {
    for (const MaterialRow &row : materialRows)
        for (int side : {WHITE, BLACK}) {
            ChessBoard board = boardWith(row.white, row.black, side);
            int score = 12345, scale = -1;
            bool exact = endgameKnowledge(board, score, scale);
            std::string what = std::string("white '") + row.white + "' black '" + row.black + "'";
            EXPECT_EQ(row.exact, exact) << what;
            if (row.exact)
                EXPECT_EQ(0, score) << what;
            else
                EXPECT_EQ(row.scale, scale) << what;
        }
}

TEST_F(EndgameTest, ScaledEndgameIsTheOrdinaryScoreTimesTheScale) {
    // Rook against knight: the same pieces with an extra pawn pair far away are not in the
    // table; here we only check the factor by comparing with the scale of 8 out of 32.
    ChessEval eval;
    ChessBoard board = boardFromFen("6k1/8/8/3n4/8/8/8/R5K1 w - - 0 1");
    int score, scale;
    ASSERT_FALSE(endgameKnowledge(board, score, scale));
    ASSERT_EQ(8, scale);
    int value = eval.evaluate(board, -32000, 32000);
    // Unscaled the rook side is up by about 175 plus positional terms; a quarter of it is small.
    EXPECT_GT(value, 0);
    EXPECT_LT(value, 100);
}

struct ExactCase {
    const char *fen;
    int score;
    const char *what;
};

const ExactCase exactCases[] = {
    {"8/8/8/8/8/8/8/K6k w - - 0 1", 0, "bare kings"},
    {"8/8/8/8/8/8/8/KB5k b - - 0 1", 0, "king and bishop"},
    {"8/8/8/8/8/8/8/KN5k w - - 0 1", 0, "king and knight"},
    {"8/8/8/8/8/8/8/KNN4k w - - 0 1", 0, "two knights"},
    {"8/8/8/8/8/8/8/Knn4k b - - 0 1", 0, "two black knights"},
    // King and pawn: 100 + 8 * (relative rank - 1), from the side to move.
    {"4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", 132, "Ke6 Pe5 / Ke8, white to move: win"},
    {"4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", -132, "Ke6 Pe5 / Ke8, black to move: win"},
    {"8/8/8/4k3/8/4K3/4P3/8 w - - 0 1", 0, "Ke3 Pe2 / Ke5, white to move: draw"},
    {"8/8/8/4k3/8/4K3/4P3/8 b - - 0 1", -108, "Ke3 Pe2 / Ke5, black to move: win"},
    {"8/8/8/8/4p3/4k3/8/4K3 b - - 0 1", 132, "black twin of Ke6 Pe5, black to move"},
    {"8/8/8/8/4p3/4k3/8/4K3 w - - 0 1", -132, "black twin of Ke6 Pe5, white to move"},
    {"8/4p3/4k3/8/4K3/8/8/8 b - - 0 1", 0, "black twin of Ke3 Pe2, black to move: draw"},
    {"8/4p3/4k3/8/4K3/8/8/8 w - - 0 1", -108, "black twin of Ke3 Pe2, white to move"},
    // Rook's pawn with the defender in the corner: drawn whoever moves.
    {"k7/8/8/8/8/8/P7/4K3 w - - 0 1", 0, "a-pawn, defender on a8: draw"},
    {"k7/8/8/8/8/8/P7/4K3 b - - 0 1", 0, "a-pawn, defender on a8, black to move: draw"},
    {"4k3/4P3/4K3/8/8/8/8/8 w - - 0 1", 148, "Ke6 Pe7 / Ke8 white to move: 1.Kf6 Kd7 2.Kf7 wins"},
    {"4k3/4P3/4K3/8/8/8/8/8 b - - 0 1", 0, "Ke6 Pe7 / Ke8 black to move: stalemated, draw"},
    // King and rook / queen: value + border of the defending king + king distance.
    {"k7/8/2K5/8/8/8/8/7R w - - 0 1", 500 + 80 + 25, "rook, defender in the corner, kings two apart"},
    {"k7/8/2K5/8/8/8/8/7R b - - 0 1", -(500 + 80 + 25), "same, defender to move"},
    {"7r/8/8/8/8/2k5/8/K7 b - - 0 1", 500 + 80 + 25, "black rook twin"},
    {"8/8/8/3k4/8/8/8/Q3K3 w - - 0 1", 975 + 0 + 15, "queen, defender in the centre, kings four apart"},
    {"8/8/8/3k4/8/8/8/q3K3 w - - 0 1", -(975 + 50 + 15), "black queen checking the white king on e1"},
};

TEST_F(EndgameTest, ExactScores) {
    for (const ExactCase &c : exactCases) {
        ChessBoard board = boardFromFen(c.fen);
        int score = 12345, scale = -1;
        ASSERT_TRUE(endgameKnowledge(board, score, scale)) << c.what;
        EXPECT_EQ(c.score, score) << c.what << " : " << c.fen;
        ChessEval eval;
        EXPECT_EQ(c.score, eval.evaluate(board, -32000, 32000)) << c.what;
        // The colour-mirrored twin scores the same from its side to move.
        ChessBoard twin = mirroredBoard(board);
        ASSERT_TRUE(endgameKnowledge(twin, score, scale)) << c.what;
        EXPECT_EQ(c.score, score) << "twin of " << c.what;
    }
}

TEST_F(EndgameTest, KingRookPawnIsLeftToTheOrdinaryEvaluation) {
    ChessBoard board = boardFromFen("4k3/8/8/8/8/8/4P3/4K2R w - - 0 1");
    int score, scale = -1;
    EXPECT_FALSE(endgameKnowledge(board, score, scale));
    EXPECT_EQ(32, scale);
}

TEST_F(EndgameTest, PawnOnTheKingSideIsProbedMirrored) {
    for (int stm = 0; stm < 2; stm++)
        for (int wk = 0; wk < 64; wk += 3)
            for (int bk = 1; bk < 64; bk += 5)
                for (int pawn = A2; pawn <= H7; pawn++)
                    EXPECT_EQ(probeKPK(stm, wk, bk, pawn), probeKPK(stm, wk ^ 7, bk ^ 7, pawn ^ 7));
}

// ---------------------------------------------------------------------------
// Independent check of the whole bitbase: every legal placement is set up on a
// real board, its moves come from the real legal-move generator, and wins are
// found by iterating over that move graph. White has the pawn. A queen
// promotion wins when the new queen cannot be taken; black without moves is
// mated (win) or stalemated; black taking the pawn draws.

struct KpkNode {
    bool whiteToMove;
    bool immediateWin;   // white: a safe promotion; black: mated
    bool immediateDraw;  // black: stalemated or can take the pawn
    std::vector<int> next;
};

inline int nodeIndex(int stm, int wk, int bk, int pawn) { return stm << 18 | wk << 12 | bk << 6 | pawn; }

TEST_F(EndgameTest, BitbaseAgreesWithAnIndependentAnalysisOfEveryPosition) {
    std::vector<KpkNode> nodes(1 << 19);
    std::vector<int> valid;
    ChessMoveList moves;
    for (int stm = 0; stm < 2; stm++)
        for (int wk = 0; wk < 64; wk++)
            for (int bk = 0; bk < 64; bk++)
                for (int pawn = A2; pawn <= H7; pawn++) {
                    if (wk == bk || wk == pawn || bk == pawn || squareDistance(wk, bk) <= 1) continue;
                    if (stm == WHITE && ((pawnAttacks(WHITE, pawn) >> bk) & 1)) continue;  // side not to move in check
                    ChessSquareArray squares = {};
                    squares[wk] = KING;
                    squares[bk] = -KING;
                    squares[pawn] = PAWN;
                    ChessBoard board;
                    board.setFromArray(squares, stm, 0, 0, 0);
                    int index = nodeIndex(stm, wk, bk, pawn);
                    KpkNode &node = nodes[index];
                    valid.push_back(index);
                    node.whiteToMove = stm == WHITE;
                    bool inCheck = board.inCheck();
                    int count = generateLegalMoves(board, moves, inCheck);
                    if (stm == BLACK && count == 0) (inCheck ? node.immediateWin : node.immediateDraw) = true;
                    for (int i = 0; i < count; i++) {
                        ChessMove m = moves[i].move;
                        if (isPromotion(m)) {
                            int to = moveTo(m);
                            if (movePromotion(m) == QUEEN &&
                                (squareDistance(to, bk) > 1 || squareDistance(to, wk) == 1))
                                node.immediateWin = true;
                            continue;
                        }
                        if (isCapture(m)) {
                            node.immediateDraw = true;
                            continue;
                        }
                        ChessUndo undo;
                        board.makeMove(m, undo);
                        node.next.push_back(nodeIndex(board.side, board.kingSquare[WHITE], board.kingSquare[BLACK],
                                                      lsb(board.pieces[WHITE][PAWN])));
                        board.unmakeMove(m, undo);
                    }
                }

    std::vector<char> win(1 << 19, 0);
    bool changed = true;
    while (changed) {
        changed = false;
        for (int index : valid) {
            if (win[index]) continue;
            const KpkNode &node = nodes[index];
            bool w;
            if (node.whiteToMove) {
                w = node.immediateWin;
                for (size_t i = 0; !w && i < node.next.size(); i++) w = win[node.next[i]];
            } else if (node.immediateWin || node.immediateDraw) {
                w = node.immediateWin;
            } else {
                w = true;
                for (size_t i = 0; w && i < node.next.size(); i++) w = win[node.next[i]];
            }
            if (w) win[index] = 1, changed = true;
        }
    }

    int wins = 0, mismatches = 0;
    for (int index : valid) {
        int stm = index >> 18, wk = (index >> 12) & 63, bk = (index >> 6) & 63, pawn = index & 63;
        bool expected = win[index];
        wins += expected;
        if (expected != probeKPK(stm, wk, bk, pawn) && ++mismatches <= 10)
            ADD_FAILURE() << "wk " << wk << " bk " << bk << " pawn " << pawn << " stm " << stm << " expected "
                          << expected;
    }
    EXPECT_EQ(0, mismatches);
    EXPECT_GT(wins, (int)valid.size() / 2);  // most placements are wins
}

TEST_F(EndgameTest, StoredBitbaseIsWhatTheAnalysisWrites) {
    static uint32_t derived[KPK_WORDS];
    buildKPKBitbase(derived);
    const uint32_t *bits = kpkBitbase();
    int differing = 0;
    for (int i = 0; i < KPK_WORDS; i++) differing += derived[i] != bits[i];
    EXPECT_EQ(0, differing);
    // Adjacent kings, shared squares and pawns on the first rank are never wins.
    EXPECT_FALSE(probeKPK(1, E4, E5, D2));
    EXPECT_FALSE(probeKPK(1, D2, E8, D2));
    EXPECT_FALSE(probeKPK(1, E1, E8, D1));
}

}  // namespace

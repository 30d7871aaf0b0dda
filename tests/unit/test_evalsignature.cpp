// Evaluation signature: every score of the test-data positions and of every
// position one legal move on, under windows inside and outside the lazy exit,
// folded into one number per set-up. The speed work on the evaluation must
// keep every single score; a changed figure names the set-up that moved.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "eval/eval.h"
#include "eval/evaltables.h"
#include "movegen/movegen.h"
#include "search/searchthread.h"
#include "eval_fixture.h"
#include "test_support.h"

namespace {

const int WIDE = 32000;

// The board and, down to plies moves on, every position its legal moves reach.
void addWithSuccessors(ChessBoard &board, int plies, std::vector<ChessBoard> &boards) {
    boards.push_back(board);
    if (plies == 0) return;
    ChessMoveList moves;
    const int count = generateLegalMoves(board, moves, board.inCheck());
    for (int i = 0; i < count; i++) {
        ChessUndo undo;
        board.makeMove(moves[i].move, undo);
        addWithSuccessors(board, plies - 1, boards);
        board.unmakeMove(moves[i].move, undo);
    }
}

std::vector<ChessBoard> signaturePositions() {
    std::vector<ChessBoard> boards;
    for (const char *file : {VANTREL_TESTDATA "/perft-standard.epd", VANTREL_TESTDATA "/perft-chess960.epd",
                             VANTREL_TESTDATA "/mates.epd"}) {
        std::ifstream in(file);
        EXPECT_TRUE(in.good()) << file;
        std::string line;
        while (std::getline(in, line)) {
            if (line.size() < 2) continue;
            ChessBoard board;
            EXPECT_TRUE(setBoardFromFen(board, line.c_str())) << line;
            addWithSuccessors(board, 2, boards);
        }
    }
    return boards;
}

// The full window, a null window at zero, and the two windows just inside and
// just outside the lazy margin around the material balance.
struct Window {
    int alpha, beta;
};

std::vector<Window> windowsFor(const ChessBoard &board) {
    int balance = board.material[WHITE] - board.material[BLACK];
    if (board.side != WHITE) balance = -balance;
    return {{-WIDE, WIDE},
            {0, 1},
            {balance + LAZY_EVAL_MARGIN, balance + LAZY_EVAL_MARGIN + 1},
            {balance + LAZY_EVAL_MARGIN + 1, balance + LAZY_EVAL_MARGIN + 2},
            {balance - LAZY_EVAL_MARGIN - 1, balance - LAZY_EVAL_MARGIN},
            {balance - LAZY_EVAL_MARGIN - 2, balance - LAZY_EVAL_MARGIN - 1}};
}

// FNV-1a over the scores in order.
uint64_t signatureOf(ChessEval &evaluator, std::vector<ChessBoard> boards, ChessSearchThread *owner) {
    uint64_t hash = 14695981039346656037ULL;
    for (ChessBoard &board : boards) {
        board.owner = owner;
        for (const Window &w : windowsFor(board)) {
            const uint32_t score = (uint32_t)evaluator.evaluate(board, w.alpha, w.beta);
            for (int shift = 0; shift < 32; shift += 8) hash = (hash ^ ((score >> shift) & 0xFF)) * 1099511628211ULL;
        }
    }
    return hash;
}

class EvalSignatureTest : public ::testing::Test {
protected:
    void SetUp() override {
        initDesignedEvalTables();
        boards = signaturePositions();
    }
    void TearDown() override { initEvalTables(); }
    void load(const std::string &text) {
        std::string path = files.write(text);
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(loadPersonality(evaluator.personality, path.c_str()));
    }
    std::vector<ChessBoard> boards;
    ChessEval evaluator;
    TempFiles files;
};

// Every key away from its designed value, the weights uneven between the sides.
const char *const unevenPersonality =
    "PawnValue=90\nKnightValue=310\nBishopValue=340\nRookValue=520\nQueenValue=1010\nBishopPair=35\n"
    "PawnDoubledMid=14\nPawnDoubledEnd=25\nPawnIsolatedMid=7\nPawnIsolatedEnd=19\n"
    "PawnBackwardMid=11\nPawnBackwardEnd=13\nRookOpenFileMid=27\nRookOpenFileEnd=12\n"
    "RookSemiOpenFileMid=17\nRookSemiOpenFileEnd=9\nRook7thRankMid=13\nRook7thRankEnd=33\n"
    "KingSafetyOwn=130\nKingSafetyOpp=70\nMobilityOwn=85\nMobilityOpp=115\n";

TEST_F(EvalSignatureTest, DesignedScoresWithAndWithoutThePawnHash) {
    ASSERT_EQ(61088u, boards.size());
    EXPECT_EQ(4813327362115594927ULL, signatureOf(evaluator, boards, nullptr));
    ChessSearchThread owner(0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner.pawnHashReady);
    // Twice: first filling the pawn hash, then from its entries.
    EXPECT_EQ(4813327362115594927ULL, signatureOf(evaluator, boards, &owner));
    EXPECT_EQ(4813327362115594927ULL, signatureOf(evaluator, boards, &owner));
}

TEST_F(EvalSignatureTest, LoadedPersonalityScoresForEitherEngineSide) {
    load(unevenPersonality + designedWeightsText());
    evaluator.engineSide = WHITE;
    EXPECT_EQ(2271698047435719300ULL, signatureOf(evaluator, boards, nullptr));
    evaluator.engineSide = BLACK;
    EXPECT_EQ(7855186467846226041ULL, signatureOf(evaluator, boards, nullptr));
    load(std::string(unevenPersonality) + "Randomness=30\n" + designedWeightsText());
    EXPECT_EQ(17523245623047809574ULL, signatureOf(evaluator, boards, nullptr));
}

TEST_F(EvalSignatureTest, ReducedStrengthScores) {
    evaluator.reducedStrength = true;
    evaluator.eloStrength = 1500;
    EXPECT_EQ(3093112654530543370ULL, signatureOf(evaluator, boards, nullptr));
}

}  // namespace

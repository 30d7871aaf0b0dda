// The tuner: the evaluation's trace gives back its score, the fit lowers the
// error on a sample of labelled positions with a sane K, the same seed gives
// the same weights on any number of threads, search scores join their
// positions and enter the labels, and the weights it writes are the source
// the built-in values are compiled from.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "eval/eval.h"
#include "eval/evaltrace.h"
#include "movegen/movegen.h"
#include "tools/analyserecord.h"
#include "tools/tuner.h"
#include "eval_fixture.h"
#include "test_support.h"

namespace {

const char *const SAMPLE = VANTREL_SOURCE_DIR "/tests/unit/data/tune-sample.txt";

class TunerTest : public ::testing::Test {
protected:
    void SetUp() override { initEvalTables(); }
    void TearDown() override { initEvalTables(); }
};

std::vector<double> builtinAsDoubles() {
    return std::vector<double>(builtinEvalWeights, builtinEvalWeights + EVAL_WEIGHT_COUNT);
}

// Every test position and those one move on: the trace's linear score is the
// evaluation up to the rounding of its integer arithmetic (king safety's
// division, the halved passed-pawn bonuses, the blend, the endgame scale).
TEST_F(TunerTest, TheTraceGivesBackTheEvaluation) {
    ChessEval evaluator;
    EvalTrace trace;
    const std::vector<double> weights = builtinAsDoubles();
    int compared = 0;
    for (const char *file : {VANTREL_TESTDATA "/perft-standard.epd", VANTREL_TESTDATA "/mates.epd"}) {
        std::ifstream in(file);
        ASSERT_TRUE(in.good()) << file;
        std::string line;
        while (std::getline(in, line)) {
            if (line.size() < 2) continue;
            ChessBoard board;
            if (!setBoardFromFen(board, line.c_str())) continue;
            ChessMoveList moves;
            const int count = generateLegalMoves(board, moves, board.inCheck());
            for (int i = -1; i < count; i++) {
                ChessUndo undo;
                if (i >= 0) board.makeMove(moves[i].move, undo);
                const int score = evaluator.traceEvaluation(board, trace);
                if (!trace.exact) {
                    const int white = board.side == WHITE ? score : -score;
                    EXPECT_NEAR(white, trace.linearScore(weights.data()), 4.0) << line << " move " << i;
                    compared++;
                }
                if (i >= 0) board.unmakeMove(moves[i].move, undo);
            }
        }
    }
    EXPECT_GT(compared, 500);
}

// One weight moved moves the traced score by its coefficient: the trace names
// the right entries (here a knight's square and the doubled-pawn pair).
TEST_F(TunerTest, TheTraceCountsEachWeightWhereItApplies) {
    ChessEval evaluator;
    EvalTrace trace;
    ChessBoard board = boardFromFen("4k3/8/8/8/4N3/8/P7/P3K3 w - - 0 1");
    evaluator.traceEvaluation(board, trace);
    EXPECT_EQ(1, trace.mid[weightIndex(TERM_KNIGHT_MID, 4 * 8 + 4)]);  // e4 from White's side
    EXPECT_EQ(1, trace.end[weightIndex(TERM_KNIGHT_END, 4 * 8 + 4)]);
    EXPECT_EQ(0, trace.end[weightIndex(TERM_KNIGHT_MID, 4 * 8 + 4)]);
    EXPECT_EQ(-1, trace.mid[weightIndex(TERM_PAWN_DOUBLED_MID)]);
    EXPECT_EQ(-1, trace.end[weightIndex(TERM_PAWN_DOUBLED_END)]);
    EXPECT_EQ(2, trace.mid[weightIndex(TERM_PAWN_VALUE)]);
    EXPECT_EQ(1, trace.mid[weightIndex(TERM_TEMPO_BONUS)]);
    // The same for Black: the mirrored position counts the other way.
    ChessBoard mirrored = mirroredBoard(board);
    evaluator.traceEvaluation(mirrored, trace);
    EXPECT_EQ(-1, trace.mid[weightIndex(TERM_KNIGHT_MID, 4 * 8 + 4)]);
    EXPECT_EQ(1, trace.mid[weightIndex(TERM_PAWN_DOUBLED_MID)]);
}

TEST_F(TunerTest, TheFitLowersTheErrorOnTheSampleWithASaneScalingConstant) {
    TuneData data;
    ASSERT_TRUE(loadTuneData(SAMPLE, data));
    ASSERT_GT(data.positions.size(), 1000u);
    const std::vector<double> weights = builtinAsDoubles();
    const double k = fitScalingConstant(data, weights.data(), 2);
    // Centipawns: a pawn up is worth well under a certain win, and more than a coin toss.
    EXPECT_GT(k, 0.3);
    EXPECT_LT(k, 3.0);
    const double atK = meanSquaredError(data, weights.data(), k, 2);
    EXPECT_LT(atK, meanSquaredError(data, weights.data(), k * 1.5, 2));
    EXPECT_LT(atK, meanSquaredError(data, weights.data(), k / 1.5, 2));

    int fitted[EVAL_WEIGHT_COUNT];
    std::copy(builtinEvalWeights, builtinEvalWeights + EVAL_WEIGHT_COUNT, fitted);
    FitOptions options;
    options.iterations = 60;
    options.threads = 2;
    options.fixed[TERM_KNIGHT_MID] = true;
    const FitReport report = fitWeights(data, fitted, options);
    EXPECT_NEAR(k, report.k, 1e-6);
    EXPECT_LT(report.endError, report.startError);
    EXPECT_LT(report.endValidation, report.startValidation + 0.002);
    // Only tuned weights move, and every weight stays in its range.
    int moved = 0;
    for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) {
        const EvalTerm &term = evalTerms[termOfWeight(i)];
        if (!term.tuned || termOfWeight(i) == TERM_KNIGHT_MID) {
            EXPECT_EQ(builtinEvalWeights[i], fitted[i]) << i;
        }
        EXPECT_GE(fitted[i], term.low);
        EXPECT_LE(fitted[i], term.high);
        moved += fitted[i] != builtinEvalWeights[i];
    }
    EXPECT_GT(moved, 20);
}

TEST_F(TunerTest, TheSameSeedGivesTheSameWeightsOnAnyNumberOfThreads) {
    TuneData data;
    ASSERT_TRUE(loadTuneData(SAMPLE, data));
    int one[EVAL_WEIGHT_COUNT], three[EVAL_WEIGHT_COUNT], otherSeed[EVAL_WEIGHT_COUNT];
    std::copy(builtinEvalWeights, builtinEvalWeights + EVAL_WEIGHT_COUNT, one);
    std::copy(builtinEvalWeights, builtinEvalWeights + EVAL_WEIGHT_COUNT, three);
    std::copy(builtinEvalWeights, builtinEvalWeights + EVAL_WEIGHT_COUNT, otherSeed);
    FitOptions options;
    options.iterations = 20;
    options.threads = 1;
    const FitReport a = fitWeights(data, one, options);
    options.threads = 3;
    const FitReport b = fitWeights(data, three, options);
    options.seed = 2;
    fitWeights(data, otherSeed, options);
    EXPECT_EQ(a.endError, b.endError);
    bool seedMatters = false;
    for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) {
        EXPECT_EQ(one[i], three[i]) << i;
        seedMatters |= one[i] != otherSeed[i];
    }
    EXPECT_TRUE(seedMatters);
}

// The sample's lines with a search score that is the built-in evaluation
// itself (White's view): labels the starting weights already fit.
std::string sampleScoredByEvaluation() {
    ChessEval evaluator;
    std::ifstream in(SAMPLE);
    std::string line, text;
    while (std::getline(in, line)) {
        ChessBoard board;
        if (!setBoardFromFen(board, line.substr(0, line.find('|')).c_str())) continue;
        const int score = evaluator.evaluate(board, -MATE_VALUE, MATE_VALUE);
        text += line + " | " + std::to_string(board.side == WHITE ? score : -score) + "\n";
    }
    return text;
}

// A share of 1 takes the label from the search score alone; 0 from the game.
TEST_F(TunerTest, TheSearchScoreBecomesTheLabelByItsShare) {
    TuneData data;
    std::istringstream lines(sampleScoredByEvaluation());
    for (std::string line; std::getline(lines, line);) addTunePosition(line.c_str(), data);
    ASSERT_GT(data.positions.size(), 1000u);
    for (const TunePosition &p : data.positions) ASSERT_TRUE(p.scored);
    FitOptions options;
    options.iterations = 10;
    options.threads = 2;
    int byGames[EVAL_WEIGHT_COUNT], bySearch[EVAL_WEIGHT_COUNT];
    std::copy(builtinEvalWeights, builtinEvalWeights + EVAL_WEIGHT_COUNT, byGames);
    std::copy(builtinEvalWeights, builtinEvalWeights + EVAL_WEIGHT_COUNT, bySearch);
    const FitReport games = fitWeights(data, byGames, options);
    options.searchShare = 1;
    const FitReport search = fitWeights(data, bySearch, options);
    // K comes from the games either way.
    EXPECT_EQ(games.k, search.k);
    EXPECT_GT(games.startError, 0.05);
    // The evaluation's own scores leave only the trace's rounding.
    EXPECT_LT(search.startError, 1e-4);
    EXPECT_LT(search.startValidation, 1e-4);
}

// A strong pull toward the starting weights keeps them close.
TEST_F(TunerTest, RegularisationKeepsTheWeightsNearTheStart) {
    TuneData data;
    ASSERT_TRUE(loadTuneData(SAMPLE, data));
    FitOptions options;
    options.iterations = 40;
    options.threads = 2;
    auto distance = [&](double regularisation) {
        int fitted[EVAL_WEIGHT_COUNT];
        std::copy(builtinEvalWeights, builtinEvalWeights + EVAL_WEIGHT_COUNT, fitted);
        options.regularisation = regularisation;
        fitWeights(data, fitted, options);
        long sum = 0;
        for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) sum += std::abs(fitted[i] - builtinEvalWeights[i]);
        return sum;
    };
    const long free = distance(0), pulled = distance(1e-3);
    EXPECT_GT(free, 1000);
    EXPECT_LT(pulled * 4, free);
}

// The analysis records join their positions in order, as White's scores;
// records of other positions or a record too many or too few are refused.
TEST_F(TunerTest, SearchScoresJoinTheirPositions) {
    const std::string whiteToMove = "rq2k3/pppp4/8/8/8/8/PPPP4/RQ2K3 w - - 0 1",
                      blackToMove = "rq2k3/pppp4/8/8/8/8/PPPP4/RQ2K3 b - - 3 9";
    auto record = [](const std::string &fen, bool mate, int value) {
        AnalyseRecord r;
        r.id = "line";
        r.fen = fen;
        r.whiteToMove = fen.find(" w ") != std::string::npos;
        r.bestmove = "e1d1";
        r.san = "Kd1";
        r.lines.resize(1);
        r.lines[0].score = AnalyseScore{mate, value};
        r.lines[0].depth = 5;
        return recordToJson(r) + "\n";
    };
    const std::string positions = whiteToMove + " | 1.0\n" + blackToMove + " | 0.5\n" + whiteToMove + " | 0.0\n";
    struct Case {
        std::string records;
        bool joins;
        std::string out;
    } cases[] = {
        {record(whiteToMove, false, 120) + record("rq2k3/pppp4/8/8/8/8/PPPP4/RQ2K3 b - - 0 1", false, 30) +
             record(whiteToMove, true, -3),
         true,
         whiteToMove + " | 1.0 | 120\n" + blackToMove + " | 0.5 | -30\n" + whiteToMove + " | 0.0 | -" +
             std::to_string(MATE_LABEL_SCORE) + "\n"},
        {record(whiteToMove, false, 1) + record(whiteToMove, false, 2) + record(whiteToMove, false, 3), false, ""},
        {record(whiteToMove, false, 1) + record(blackToMove, false, 2), false, ""},
        {record(whiteToMove, false, 1) + record(blackToMove, false, 2) + record(whiteToMove, false, 3) +
             record(whiteToMove, false, 4),
         false, ""},
        {record(whiteToMove, false, 1) + "{\"id\":\n" + record(whiteToMove, false, 3), false, ""},
    };
    for (const Case &c : cases) {
        std::istringstream in(positions), records(c.records);
        std::ostringstream out;
        long written = 0;
        std::string error;
        EXPECT_EQ(c.joins, joinSearchScores(in, records, out, written, error)) << c.records;
        EXPECT_EQ(c.joins, error.empty()) << error;
        if (c.joins) {
            EXPECT_EQ(c.out, out.str());
            EXPECT_EQ(3, written);
            TuneData data;
            std::istringstream lines(out.str());
            for (std::string line; std::getline(lines, line);) addTunePosition(line.c_str(), data);
            ASSERT_EQ(3u, data.positions.size());
            EXPECT_FLOAT_EQ(-30, data.positions[1].searchScore);
            EXPECT_FLOAT_EQ(0.5, data.positions[1].result);
        }
    }
}

// The source the tuner writes is the one the built-in values come from: the
// committed file is what the tuner writes for them.
TEST_F(TunerTest, TheWrittenSourceIsTheCompiledInOne) {
    std::ifstream in(VANTREL_SOURCE_DIR "/eval/builtinweights.inc");
    ASSERT_TRUE(in.good());
    std::stringstream committed;
    committed << in.rdbuf();
    EXPECT_EQ(committed.str(), weightsSource(builtinEvalWeights));
}

TEST_F(TunerTest, AFileThatCannotBeReadIsSaid) {
    TuneData data;
    EXPECT_FALSE(loadTuneData("/nonexistent/positions.txt", data));
    EXPECT_TRUE(data.positions.empty());
    // Lines that are no position are passed over.
    addTunePosition("no position here", data);
    addTunePosition("not a position | 1.0", data);
    addTunePosition("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", data);
    EXPECT_TRUE(data.positions.empty());
    addTunePosition("rq2k3/pppp4/8/8/8/8/PPPP4/RQ2K3 w - - 0 1 | 1.0", data);
    EXPECT_EQ(1u, data.positions.size());
}

}  // namespace

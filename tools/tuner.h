// The evaluation tuner: quiet positions labelled with their game's result,
// the scaling constant K, and a gradient fit of every tuned weight that
// minimises the mean squared error between sigmoid(K * score) and the result.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "eval/evalweights.h"

// One position as the fit sees it: the score, White's view, is
// constant + sum of weight * coefficient over its entries.
struct TunePosition {
    float result;  // 1 White won, 0.5 draw, 0 Black won
    // A deeper search's score of the position, centipawns from White's view,
    // when the data line carries one.
    bool scored;
    float searchScore;
    float constant;
    uint32_t first, count;  // its entries in TuneData::entries
};

struct TuneEntry {
    uint16_t weight;
    float coefficient;
};

struct TuneData {
    std::vector<TunePosition> positions;
    std::vector<TuneEntry> entries;
};

// Positions of the games of a PGN file kept for the fit: from ply skipPlies on,
// side to move not in check, static evaluation equal to the quiescence score
// and below decidedScore centipawns; each as "FEN | result" (White's view).
// Returns the number of positions written, -1 when the PGN cannot be read.
struct ExtractOptions {
    int skipPlies = 8;
    int decidedScore = 1500;
};
long extractPositions(const char *pgnPath, FILE *out, const ExtractOptions &options, long *games = nullptr);

// Openings for the games: count positions of about plies random legal moves
// from the start, each different, not in check, with a quiescence score
// within margin centipawns; one FEN a line. Returns how many were written.
long writeOpenings(FILE *out, long count, uint64_t seed, int plies, int margin);

// Reads "FEN | result" or "FEN | result | score" lines (the score: a search's,
// centipawns from White's view) and traces each position's evaluation with the
// given weights in force (the fit's starting ones; the material that scales
// king safety follows the piece values); positions that endgame knowledge
// scores are left out.
// False (with a message on standard error) when the file cannot be read.
bool loadTuneData(const char *path, TuneData &data, const int *weights = builtinEvalWeights);
// The same from lines already in memory.
void addTunePosition(const char *line, TuneData &data);

// Writes each line of the positions file (as the analysis job's input was cut
// from it) with the score of the analysis record of the same position, as
// "FEN | result | score"; a mate counts as MATE_LABEL_SCORE centipawns. The
// records come in the positions' order, one each. False with the reason on a
// record that cannot be read or belongs to another position, or when one of
// the two runs out before the other.
const int MATE_LABEL_SCORE = 5000;
bool joinSearchScores(std::istream &positions, std::istream &records, std::ostream &out, long &written,
                      std::string &error);

double sigmoid(double score, double k);
// Mean squared error of the weights over the positions [begin, end), on threads.
double meanSquaredError(const TuneData &data, const double *weights, double k, int threads);
// K that minimises the error with the given weights (golden-section search in 0.05..5).
double fitScalingConstant(const TuneData &data, const double *weights, int threads);

struct FitOptions {
    int iterations = 400;
    double learningRate = 1.0;  // centipawns an Adam step moves at most, about
    int threads = 1;
    uint64_t seed = 1;
    double validationShare = 0.1;  // positions held out to watch the fit on
    // Share of each position's label that is sigmoid(K * search score), the
    // rest its game's result (positions without a score keep the result).
    double searchShare = 0;
    // Pull toward the starting weights: this times the sum of the squared
    // differences, in centipawns, is added to the error.
    double regularisation = 0;
    bool verbose = false;
    // Terms kept as they are besides the untuned ones, by EvalTermId.
    bool fixed[TERM_COUNT] = {};
};

struct FitReport {
    double k;
    double startError, endError;            // training positions, start and fitted (rounded) weights
    double startValidation, endValidation;  // held-out positions
    double startGames, endGames;            // held-out positions against their games' results alone
};

// Fits every tuned weight, starting from weights (replaced by the fitted,
// rounded values kept in their ranges). The same seed and data give the same
// weights whatever the number of threads.
FitReport fitWeights(const TuneData &data, int *weights, const FitOptions &options);

// Writes the weights as the source of the built-in values (eval/builtinweights.inc).
bool writeWeightsSource(const char *path, const int *weights);
std::string weightsSource(const int *weights);
// Writes the weights as a personality file: one Key=Value line for each.
std::string weightsPersonality(const int *weights, const char *heading);

// The evaluation tuner: data from games, the scaling constant and the fit.
#include "tools/tuner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "eval/eval.h"
#include "eval/evaltrace.h"
#include "eval/personality.h"
#include "movegen/movegen.h"
#include "pgn/pgnreader.h"
#include "tools/analyserecord.h"

namespace {

// With K at 1, 400 centipawns multiply the odds of winning by ten.
const double LN10_OVER_400 = 2.302585092994046 / 400;

// Reads the result from White's side. An unfinished game's "*" gives -1, which the caller takes as
// having no label.
double resultOf(const char *tag) {
    if (!strcmp(tag, "1-0")) return 1;
    if (!strcmp(tag, "0-1")) return 0;
    if (!strcmp(tag, "1/2-1/2")) return 0.5;
    return -1;
}

// The square array carries no move number, so the FEN's full-move field is written as 1.
std::string fenOf(const ChessBoard &board) {
    ChessSquareArray squares;
    int side, rights, enPassant, halfmove;
    board.toSquareArray(squares, side, rights, enPassant, halfmove);
    char text[128];
    writeFen(text, squares, side, rights, enPassant, 1, halfmove);
    return text;
}

const int CAPTURE_SEARCH_PLIES = 12;

// A plain capture search (stand pat, then every capture and promotion that is
// legal, alpha-beta): the score the position has once its exchanges are
// over, from the side to move's point of view. The data tool keeps it apart
// from the engine's search, whose quiescence needs a running search around it.
int captureSearch(ChessEval &eval, ChessBoard &board, int alpha, int beta, int ply) {
    const int standPat = eval.evaluate(board, alpha, beta);
    // The side to move may decline every capture, so the static score is a lower bound on what it
    // can get. The ply limit ends long exchange sequences, also with the static score.
    if (standPat >= beta || ply >= CAPTURE_SEARCH_PLIES) return standPat;
    if (standPat > alpha) alpha = standPat;
    ChessMoveList moves;
    const int count = generateQuiescenceCaptures(board, moves);
    for (int i = 0; i < count; i++) {
        ChessUndo undo;
        // A move refused here was not played, so the loop goes on without unmaking it.
        if (!board.makeIfLegal(moves[i].move, undo)) continue;
        // The reply is scored from the opponent's view, hence the negated score and the swapped,
        // negated window.
        const int score = -captureSearch(eval, board, -beta, -alpha, ply + 1);
        board.unmakeMove(moves[i].move, undo);
        if (score > alpha) {
            if (score >= beta) return score;
            alpha = score;
        }
    }
    // When no capture does better, this is the stand-pat score itself if that had raised alpha.
    // With the full window of quiescenceScore, a quiet position thus returns exactly its static
    // evaluation, which the equality test in onGameEnd relies on.
    return alpha;
}

// The capture search's score of the board and its static evaluation (side to move's view).
int quiescenceScore(ChessEval &eval, const ChessBoard &position, int &standPat) {
    // The search makes and unmakes moves on a copy, so the caller's board stays as it was.
    ChessBoard board = position;
    board.owner = nullptr;
    standPat = eval.evaluate(board, -MATE_VALUE, MATE_VALUE);
    return captureSearch(eval, board, -MATE_VALUE, MATE_VALUE, 0);
}

// Collects a game's positions and, at its end, writes the quiet ones with its result.
class PositionCollector : public ChessPGNListener {
public:
    // The stream stays the caller's: the collector writes to it but does not close it.
    PositionCollector(FILE *out, const ExtractOptions &options) : out(out), options(options) {}

    // One collector serves all the games of the file, so the boards of the previous game must go
    // first or they would be written with this game's result.
    void onGameStart(ChessPGNReader &) override { boards.clear(); }

    void onMove(ChessPGNReader &reader, const PGNMoveEntry &, const ChessMove *, const char *) override {
        boards.push_back(reader.getBoard());
    }

    void onGameEnd(ChessPGNReader &reader) override {
        // Counted before the result is checked, so games without a usable result are included in
        // the total.
        games++;
        const double result = resultOf(reader.getTag("Result"));
        if (result < 0) return;
        // The index counts recorded boards from 0: with skipPlies at 8, the first eight are
        // dropped, and a game with no more than eight boards gives nothing.
        for (size_t ply = options.skipPlies; ply < boards.size(); ply++) {
            ChessBoard &board = boards[ply];
            if (board.inCheck()) continue;
            int stand;
            const int quiet = quiescenceScore(eval, board, stand);
            // A difference means some capture or promotion gains. With a static score of 20 and a
            // capture search score of 320, the position is dropped, because its static score does
            // not yet show what the exchange wins. The absolute value drops decided positions for
            // either side.
            if (quiet != stand || std::abs(stand) >= options.decidedScore) continue;
            fprintf(out, "%s | %.1f\n", fenOf(board).c_str(), result);
            written++;
        }
    }

    long written = 0, games = 0;

private:
    FILE *out;
    ExtractOptions options;
    ChessEval eval;
    std::vector<ChessBoard> boards;
};

// The positions are cut into a fixed number of slices, whatever the number of
// threads: each slice's sum is worked out alone and the slices are added in
// order, so the rounding of the sums, and the fit, do not depend on the threads.
const int SLICES = 64;

// Runs work(slice, begin, end) for every slice on the threads and adds the
// slices' results in slice order.
template <class Work>
double sumOnThreads(size_t count, int threads, Work work) {
    // At least one thread must run or no slice would be worked out, and threads beyond the number
    // of slices would have nothing to do.
    if (threads < 1) threads = 1;
    if (threads > SLICES) threads = SLICES;
    std::vector<double> parts(SLICES, 0.0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([&, t] {
            // Thread t takes slices t, t + threads and so on, so each element of parts has one
            // writer and needs no lock. The bounds meet without gaps: for 100 items, slice 0
            // covers 0 to 1, slice 1 covers 1 to 3, and the last ends at 100. With fewer items
            // than slices, some slices are empty, and work must accept that.
            for (int slice = t; slice < SLICES; slice += threads)
                parts[slice] = work(slice, count * slice / SLICES, count * (slice + 1) / SLICES);
        });
    // All threads must be done before parts is read and before the references they captured go out
    // of scope.
    for (std::thread &thread : pool) thread.join();
    double total = 0;
    for (double part : parts) total += part;
    return total;
}

// Rebuilds the evaluation as a linear sum, so new weights can be tried without evaluating the
// board again. The position's entries lie side by side, starting at p.first.
double scoreOf(const TuneData &data, const TunePosition &p, const double *weights) {
    double score = p.constant;
    const TuneEntry *entry = &data.entries[p.first];
    for (uint32_t i = 0; i < p.count; i++) score += weights[entry[i].weight] * entry[i].coefficient;
    return score;
}

// Each position's game result, the label without search scores.
std::vector<float> gameResults(const TuneData &data) {
    std::vector<float> results(data.positions.size());
    for (size_t i = 0; i < results.size(); i++) results[i] = data.positions[i].result;
    return results;
}

// Each position's label: its game result, blended with the win expectation
// of its search score where it has one.
std::vector<float> blendedLabels(const TuneData &data, double k, double searchShare) {
    std::vector<float> labels = gameResults(data);
    for (size_t i = 0; i < labels.size(); i++) {
        const TunePosition &p = data.positions[i];
        // With a searchShare of 0.25, a won game and a search score worth a 0.6 expectation, the
        // label is 0.75 * 1 + 0.25 * 0.6 = 0.9.
        if (p.scored) labels[i] = (float)((1 - searchShare) * p.result + searchShare * sigmoid(p.searchScore, k));
    }
    return labels;
}

// Mean squared error against the labels over the listed positions.
double errorOver(const TuneData &data, const std::vector<float> &labels, const std::vector<uint32_t> &list,
                 const double *weights, double k, int threads) {
    // An empty list is normal when nothing is held out for validation; returning 0 avoids dividing
    // by zero below.
    if (list.empty()) return 0;
    const double sum = sumOnThreads(list.size(), threads, [&](int, size_t begin, size_t end) {
        double part = 0;
        for (size_t i = begin; i < end; i++) {
            const TunePosition &p = data.positions[list[i]];
            // Labels are indexed by position, not by place in the list, so the vector must cover
            // all of data.positions even when the list is a subset.
            const double difference = labels[list[i]] - sigmoid(scoreOf(data, p, weights), k);
            part += difference * difference;
        }
        return part;
    });
    return sum / list.size();
}

// Rounds first and clamps second, so the integer that comes out lies within its term's bounds.
// Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
void roundedInRange(const double *weights, int *out) {
    for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) {
        const EvalTerm &term = evalTerms[termOfWeight(i)];
        long value = lround(weights[i]);
        out[i] = (int)(value < term.low ? term.low : value > term.high ? term.high : value);
    }
}

}  // namespace

// Plays random games from the start position and keeps the final boards that pass the filters. The
// result can be below count, since the number of tries is limited.
long writeOpenings(FILE *out, long count, uint64_t seed, int plies, int margin) {
    ChessEval eval;
    // The standard fixes this generator's sequence, and the draws below use plain remainders
    // instead of a library distribution, so a seed repeats the same draws.
    std::mt19937_64 random(seed);
    std::set<uint64_t> seen;
    long written = 0;
    // A hundred tries are allowed for each opening asked for, so a narrow margin or a very small
    // number of plies, where few different positions exist, cannot keep the loop running forever.
    for (long tries = 0; written < count && tries < count * 100; tries++) {
        ChessBoard board;
        board.setStartPosition();
        board.owner = nullptr;
        // Between plies - 1 and plies + 1 plies.
        const int length = plies - 1 + (int)(random() % 3);
        bool ended = false;
        for (int ply = 0; ply < length && !ended; ply++) {
            ChessMoveEntry moves[MAX_MOVES];
            const int legal = generateLegalMoves(board, moves, board.inCheck());
            if (legal == 0) {
                ended = true;
                break;
            }
            ChessUndo undo;
            board.makeMove(moves[random() % legal].move, undo);
        }
        ChessMoveEntry moves[MAX_MOVES];
        // A game that ran out of moves on the way, a check, or a final position without a legal
        // move is no use as an opening. Passing false for the check flag is right here because
        // inCheck has already been ruled out.
        if (ended || board.inCheck() || generateLegalMoves(board, moves, false) == 0) continue;
        // The key is stored before the margin test, so a position that fails the margin is not
        // searched again when it turns up later.
        if (!seen.insert(board.hashKey).second) continue;
        int stand;
        if (std::abs(quiescenceScore(eval, board, stand)) > margin) continue;
        fprintf(out, "%s\n", fenOf(board).c_str());
        written++;
    }
    return written;
}

// The games count is set on success alone; after -1 the caller's variable is unchanged.
long extractPositions(const char *pgnPath, FILE *out, const ExtractOptions &options, long *games) {
    PositionCollector collector(out, options);
    ChessPGNReader reader;
    if (!reader.read(pgnPath, &collector, PGN_SKIP_COMMENTS | PGN_IGNORE_NAGS)) return -1;
    if (games) *games = collector.games;
    return collector.written;
}

// Turns one line into a constant and a list of weight coefficients, appended to data. A line
// without a bar, or one whose position is refused, is skipped without a message and leaves data
// untouched.
void addTunePosition(const char *line, TuneData &data) {
    // The evaluator and the trace are kept between calls and shared by them, so two calls must not
    // run at the same time.
    static ChessEval evaluator;
    static EvalTrace trace;
    const char *bar = strchr(line, '|');
    if (!bar) return;
    // The conversion stops at the first character that is not part of a number, so a following "|
    // score" field does no harm.
    const double result = atof(bar + 1);
    const char *scoreBar = strchr(bar + 1, '|');
    const std::string fen(line, bar - line);
    ChessSquareArray squares;
    int side, rights, enPassant, fullmove, halfmove, end;
    // A line that reads as FEN but is no position the rules work with (pawns
    // on an end rank, a king missing) is passed over, as the engine refuses it.
    if (!parseFen(fen.c_str(), squares, side, rights, enPassant, fullmove, halfmove, end) ||
        !isPlayablePosition(squares, side))
        return;
    ChessBoard board;
    board.setFromArray(squares, side, rights, enPassant, halfmove);
    board.owner = nullptr;
    evaluator.traceEvaluation(board, trace);
    // Such a score does not come from the weighted sum, so no coefficients could describe it.
    if (trace.exact) return;
    TunePosition p;
    p.result = (float)result;
    p.scored = scoreBar != nullptr;
    p.searchScore = p.scored ? (float)atof(scoreBar + 1) : 0.0f;
    // Taken before any entry is added: the position's entries start where the previous ones end,
    // and the count is worked out from the same mark.
    p.first = (uint32_t)data.entries.size();
    const double scale = (double)trace.scale / 32;
    // The part of the score that no weight controls. It is tapered like an endgame value, so it
    // vanishes at phase 24 and counts in full at phase 0.
    p.constant = (float)((24 - trace.phase) * trace.endConstant / 24 * scale);
    for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) {
        if (trace.mid[i] == 0 && trace.end[i] == 0) continue;
        // Blends the middlegame and endgame counts by phase, then applies the scale, where 32
        // means unscaled. For phase 12, counts 2 and 4 and scale 32, the coefficient is (12 * 2 +
        // 12 * 4) / 24 = 3; with scale 16 it is 1.5.
        const double coefficient = (trace.phase * trace.mid[i] + (24 - trace.phase) * trace.end[i]) / 24 * scale;
        // A used weight can still have no effect, such as one with only an endgame count at phase
        // 24. Leaving it out keeps the entries short.
        if (coefficient == 0) continue;
        data.entries.push_back(TuneEntry{(uint16_t)i, (float)coefficient});
    }
    p.count = (uint32_t)data.entries.size() - p.first;
    data.positions.push_back(p);
}

bool loadTuneData(const char *path, TuneData &data, const int *weights) {
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "file not found : %s\n", path);
        return false;
    }
    // The trace reads the tables of the weights in force.
    initBitboards();
    // Must come before the first line is traced. The weights stay in force after the function
    // returns.
    setEvalWeights(weights);
    std::string line;
    while (std::getline(in, line)) addTunePosition(line.c_str(), data);
    // True says the file was opened, not that any line in it gave a position.
    return true;
}

namespace {

// The placement, side to move and castling fields of a FEN: what says two
// lines hold the same position whatever their counters.
std::string positionFields(const std::string &fen) {
    // Ends up at the third space, so the en passant field is left out along with the counters. A
    // text with fewer than three spaces is returned whole, because substr takes npos as the rest
    // of the string.
    size_t end = 0;
    for (int field = 0; field < 3 && end != std::string::npos; field++) {
        end = fen.find(' ', end);
        // Steps past the space just found, or the next find would stop at it again. The last field
        // skips this so that its space is not part of the result.
        if (end != std::string::npos && field < 2) end++;
    }
    return fen.substr(0, end);
}

}  // namespace

bool joinSearchScores(std::istream &positions, std::istream &records, std::ostream &out, long &written,
                      std::string &error) {
    // On failure this still tells how many lines had already gone to out, as they are not taken
    // back.
    written = 0;
    std::string line, recordLine;
    for (long number = 1; std::getline(positions, line); number++) {
        const size_t bar = line.find('|');
        if (bar == std::string::npos) {
            error = "position " + std::to_string(number) + " has no result";
            return false;
        }
        // Both streams advance one line a turn, so a single absent or extra record shifts all that
        // follow; the comparison of positions below is what catches that.
        if (!std::getline(records, recordLine)) {
            error = "no record for position " + std::to_string(number);
            return false;
        }
        AnalyseRecord record;
        std::string problem;
        if (!recordFromJson(recordLine, record, problem)) {
            error = "record " + std::to_string(number) + ": " + problem;
            return false;
        }
        std::string fen = line.substr(0, bar);
        while (!fen.empty() && fen.back() == ' ') fen.pop_back();
        if (positionFields(fen) != positionFields(record.fen)) {
            error = "record " + std::to_string(number) + " is of another position";
            return false;
        }
        const AnalyseScore score = record.whiteScore();
        // A mate score's value gives just the side here: a positive one becomes 5000 and any other
        // -5000, whatever the distance to mate.
        const int centipawns = !score.mate ? score.value : score.value > 0 ? MATE_LABEL_SCORE : -MATE_LABEL_SCORE;
        out << line << " | " << centipawns << "\n";
        written++;
    }
    // The positions are used up by now, so any further line, even an empty one, counts as an extra
    // record.
    if (std::getline(records, recordLine)) {
        error = "more records than positions";
        return false;
    }
    return true;
}

// Maps a score to White's expected result between 0 and 1. A score of 0 gives 0.5; with k at 1, a
// score of 400 gives 1 / (1 + 0.1), about 0.91, and -400 about 0.09.
double sigmoid(double score, double k) { return 1 / (1 + std::exp(-k * LN10_OVER_400 * score)); }

double meanSquaredError(const TuneData &data, const double *weights, double k, int threads) {
    std::vector<uint32_t> all(data.positions.size());
    for (size_t i = 0; i < all.size(); i++) all[i] = (uint32_t)i;
    return errorOver(data, gameResults(data), all, weights, k, threads);
}

// Narrows the bracket around the lowest error, which assumes a single dip within it. If the error
// falls all the way to one end, the result settles at that end.
double fitScalingConstant(const TuneData &data, const double *weights, int threads) {
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    double low = 0.05, high = 5;
    // Both probes sit at golden-section points, here about 1.94 and 3.11. This spacing lets one of
    // them serve again after each narrowing, so a step costs one new pass over the data instead of
    // two.
    double a = high - ratio * (high - low), b = low + ratio * (high - low);
    double errorA = meanSquaredError(data, weights, a, threads), errorB = meanSquaredError(data, weights, b, threads);
    // Each step keeps about 0.618 of the bracket, so 60 steps shrink the starting width of 4.95 to
    // around 1e-12.
    for (int step = 0; step < 60; step++) {
        if (errorA < errorB) {
            // The minimum lies below b, so b becomes the upper end and the old a, with its known
            // error, the new b. The order matters: b must be copied to high before it is
            // overwritten.
            high = b, b = a, errorB = errorA;
            a = high - ratio * (high - low);
            errorA = meanSquaredError(data, weights, a, threads);
        } else {
            low = a, a = b, errorA = errorB;
            b = low + ratio * (high - low);
            errorB = meanSquaredError(data, weights, b, threads);
        }
    }
    return (low + high) / 2;
}

FitReport fitWeights(const TuneData &data, int *weights, const FitOptions &options) {
    FitReport report{};
    // Training and held-out positions, drawn by the seed.
    std::vector<uint32_t> order(data.positions.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = (uint32_t)i;
    std::mt19937_64 random(options.seed);
    std::shuffle(order.begin(), order.end(), random);
    // The fraction is cut off: 1005 positions with a share of 0.1 hold out 100 and train on 905.
    const size_t held = (size_t)(order.size() * options.validationShare);
    std::vector<uint32_t> validation(order.begin(), order.begin() + held), training(order.begin() + held, order.end());
    // Back in data order, so the gradient sums run through the positions from front to back
    // instead of in shuffled order.
    std::sort(training.begin(), training.end());

    std::vector<double> w(EVAL_WEIGHT_COUNT);
    for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) w[i] = weights[i];
    std::vector<uint32_t> all(order);
    std::sort(all.begin(), all.end());
    // K is fitted to the game results alone; the search scores then become
    // win expectations through it.
    report.k = fitScalingConstant(data, w.data(), options.threads);
    const double k = report.k;
    const std::vector<float> labels = blendedLabels(data, k, options.searchShare);
    // The regularisation pulls toward this copy, since w itself changes with every iteration.
    const std::vector<double> start(w);
    report.startError = errorOver(data, labels, training, w.data(), k, options.threads);
    report.startValidation = errorOver(data, labels, validation, w.data(), k, options.threads);
    const std::vector<float> results = gameResults(data);
    // Measured on plain results, so fits with different searchShare values can be compared on the
    // same labels.
    report.startGames = errorOver(data, results, validation, w.data(), k, options.threads);

    const int threads = options.threads < 1 ? 1 : options.threads;
    // One gradient per slice: threads write to separate vectors and need no locks, and the vectors
    // are reused in each iteration.
    std::vector<std::vector<double>> partial(SLICES, std::vector<double>(EVAL_WEIGHT_COUNT));
    std::vector<double> gradient(EVAL_WEIGHT_COUNT), m(EVAL_WEIGHT_COUNT, 0), v(EVAL_WEIGHT_COUNT, 0);
    const double beta1 = 0.9, beta2 = 0.999, epsilon = 1e-8;
    for (int iteration = 1; iteration <= options.iterations; iteration++) {
        // Used here for its slicing and threads alone: the gradients go into partial, and the
        // returned sum of zeros is ignored.
        sumOnThreads(training.size(), threads, [&](int slice, size_t begin, size_t end) {
            std::vector<double> &g = partial[slice];
            std::fill(g.begin(), g.end(), 0.0);
            for (size_t i = begin; i < end; i++) {
                const TunePosition &p = data.positions[training[i]];
                const double s = sigmoid(scoreOf(data, p, w.data()), k);
                // The derivative of the squared error by the score, without the constant factors,
                // which are applied once per weight below. For a White win predicted at 0.5 it is
                // (0.5 - 1) * 0.5 * 0.5 = -0.125, so weights with positive coefficients are pushed
                // up.
                const double factor = (s - labels[training[i]]) * s * (1 - s);
                const TuneEntry *entry = &data.entries[p.first];
                for (uint32_t e = 0; e < p.count; e++) g[entry[e].weight] += factor * entry[e].coefficient;
            }
            return 0.0;
        });
        // Adding the slices in a fixed order after the threads have finished keeps the
        // floating-point result the same for any thread count.
        std::fill(gradient.begin(), gradient.end(), 0.0);
        for (int slice = 0; slice < SLICES; slice++)
            for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) gradient[i] += partial[slice][i];
        // Adam: each weight moves by about the learning rate, whatever the size of its gradient.
        for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) {
            const EvalTerm &term = evalTerms[termOfWeight(i)];
            // A gradient of exactly 0 is what a weight used by no training position has. It is
            // left where it is, with its running averages untouched.
            if (!term.tuned || options.fixed[termOfWeight(i)] || gradient[i] == 0) continue;
            // Supplies the factors left out above, the 2 of the square and K's scale, and averages
            // over the training positions. The second part is the derivative of the regularisation
            // term.
            const double g = gradient[i] * 2 * k * LN10_OVER_400 / training.size() +
                             2 * options.regularisation * (w[i] - start[i]);
            m[i] = beta1 * m[i] + (1 - beta1) * g;
            v[i] = beta2 * v[i] + (1 - beta2) * g * g;
            // The averages start at 0 and are too small at first; these divisors correct that. At
            // iteration 1, mHat is g and vHat is g squared, so the first step is about the full
            // learning rate. Counting must start at 1, as iteration 0 would divide by zero.
            const double mHat = m[i] / (1 - std::pow(beta1, iteration)), vHat = v[i] / (1 - std::pow(beta2, iteration));
            w[i] -= options.learningRate * mHat / (std::sqrt(vHat) + epsilon);
            // Clamping after each step, not just at the end, keeps the other weights fitting
            // against values that are allowed.
            if (w[i] < term.low) w[i] = term.low;
            if (w[i] > term.high) w[i] = term.high;
        }
        // The two errors cost a pass over the data each, so they are worked out just for the
        // printed iterations. They have no influence on the fit.
        if (options.verbose && (iteration % 50 == 0 || iteration == options.iterations))
            fprintf(stderr, "iteration %d: error %.6f, held out %.6f\n", iteration,
                    errorOver(data, labels, training, w.data(), k, threads),
                    errorOver(data, labels, validation, w.data(), k, threads));
    }
    roundedInRange(w.data(), weights);
    // The closing errors are measured on the rounded integers the caller receives, not on the
    // fractional values the fit ended with.
    for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) w[i] = weights[i];
    report.endError = errorOver(data, labels, training, w.data(), k, options.threads);
    report.endValidation = errorOver(data, labels, validation, w.data(), k, options.threads);
    report.endGames = errorOver(data, results, validation, w.data(), k, options.threads);
    return report;
}

std::string weightsSource(const int *weights) {
    std::string text =
        "// Built-in evaluation weights, in the order of evalTerms (eval/evalweights.cpp).\n"
        "// Written by vantrel-tune; tables of squares run from the owner's eighth rank to its first.\n\n";
    for (int t = 0; t < TERM_COUNT; t++) {
        const EvalTerm &term = evalTerms[t];
        text += std::string("// ") + term.name + "\n";
        const int perLine = term.naming == NAMED_BY_HALF ? 4 : 8;
        for (int e = 0; e < term.entries; e++) {
            text += std::to_string(weights[weightIndex((EvalTermId)t, e)]) + ",";
            // Ends the line after a full row and after the term's last entry. A term of 10 entries
            // at 8 per line breaks after entries 7 and 9.
            text += (e % perLine == perLine - 1 || e == term.entries - 1) ? "\n" : " ";
        }
    }
    return text;
}

bool writeWeightsSource(const char *path, const int *weights) {
    FILE *out = fopen(path, "w");
    if (!out) return false;
    const std::string text = weightsSource(weights);
    const bool written = fwrite(text.data(), 1, text.size(), out) == text.size();
    // Closing flushes buffered text and can fail where fwrite did not, so both must succeed.
    // Calling fclose first in the expression closes the file even after a short write.
    return fclose(out) == 0 && written;
}

// The heading is copied as it stands, so it must bring its own line end or the first key would
// join its last line.
std::string weightsPersonality(const int *weights, const char *heading) {
    std::string text = heading;
    for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) {
        char key[64];
        weightKey(i, key, sizeof key);
        text += std::string(key) + "=" + std::to_string(weights[i]) + "\n";
    }
    return text;
}

// vantrel-tune: the evaluation tuner's command line.
//
//   vantrel-tune positions OUT.txt GAMES.pgn ...   quiet positions of the games, with their results
//   vantrel-tune join OUT.txt POSITIONS.txt ANALYSIS.jsonl   the positions with their search scores
//   vantrel-tune fit DATA.txt [options]            K, then every tuned weight; writes the weights
//   vantrel-tune personality OUT.ini               the built-in weights as a personality file
//   vantrel-tune openings OUT.epd COUNT [SEED]     random openings for the games
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "board/bitboard.h"
#include "eval/personality.h"
#include "tools/tuner.h"

namespace {

// Runs the tuner's commands. main sets up the bitboards and the built-in weights, then hands over
// to the function named by the first argument, which checks its own arguments and returns the exit
// code: 0 for success, 1 for a job that failed, 2 for wrong usage. positions and join prepare the
// data that fit reads; fit copies a set of starting weights, adjusts the copy against the data and
// writes it out. personality and openings work without such data.
int usage() {
    fprintf(stderr,
            "usage: vantrel-tune positions OUT.txt GAMES.pgn ...\n"
            "       vantrel-tune join OUT.txt POSITIONS.txt ANALYSIS.jsonl\n"
            "       vantrel-tune fit DATA.txt [--threads N] [--seed N] [--iterations N] [--rate R]\n"
            "                    [--search-share S] [--regularise R] [--start FILE.ini]\n"
            "                    [--fix TERM,TERM...] [--out FILE.inc] [--personality FILE.ini]\n"
            "       vantrel-tune personality OUT.ini\n"
            "       vantrel-tune openings OUT.epd COUNT [SEED]\n");
    return 2;
}

int positions(int argc, char **argv) {
    // The program name, the command and the output come first, so a fourth argument is the first
    // game file.
    if (argc < 4) return usage();
    FILE *out = fopen(argv[2], "w");
    if (!out) {
        fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    ExtractOptions options;
    long total = 0, games = 0;
    for (int i = 3; i < argc; i++) {
        long read = 0;
        // Every game file adds to the same open output. A negative result means a file that could
        // not be read and ends the run; what the earlier files gave stays in the output.
        const long kept = extractPositions(argv[i], out, options, &read);
        if (kept < 0) {
            fprintf(stderr, "file not found : %s\n", argv[i]);
            fclose(out);
            return 1;
        }
        total += kept;
        games += read;
    }
    fclose(out);
    printf("%ld positions from %ld games\n", total, games);
    return 0;
}

int join(int argc, char **argv) {
    if (argc != 5) return usage();
    // Both inputs are opened before the output, because opening the output empties it: a mistyped
    // input name leaves an existing file as it was.
    std::ifstream positions(argv[3]), records(argv[4]);
    if (!positions || !records) {
        // When both are missing, only the positions file is named.
        fprintf(stderr, "file not found : %s\n", !positions ? argv[3] : argv[4]);
        return 1;
    }
    std::ofstream out(argv[2]);
    if (!out) {
        fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    long written = 0;
    std::string error;
    if (!joinSearchScores(positions, records, out, written, error)) {
        fprintf(stderr, "%s: %s\n", argv[4], error.c_str());
        return 1;
    }
    // Buffered text may reach the disk only on closing, so a full disk can show here first. The
    // stream is therefore tested again after the close.
    out.close();
    if (!out) {
        fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    printf("%ld positions with search scores\n", written);
    return 0;
}

// Marks the terms of a comma-separated list of names as fixed; false for a name that is no term.
bool fixTerms(const char *names, FitOptions &options) {
    // The added comma lets the loop treat the last name like the others: "a,b" becomes "a,b," and
    // gives two names.
    const std::string list = std::string(names) + ",";
    for (size_t start = 0, comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1) {
        const std::string name = list.substr(start, comma - start);
        // Doubled or trailing commas give empty names, which are passed over.
        if (name.empty()) continue;
        int t = 0;
        while (t < TERM_COUNT && name != evalTerms[t].name) t++;
        // The search ran through all terms without a match. Names before this one are already
        // marked, but the caller gives up the run.
        if (t == TERM_COUNT) {
            fprintf(stderr, "no such term: %s\n", name.c_str());
            return false;
        }
        options.fixed[t] = true;
    }
    return true;
}

int fit(int argc, char **argv) {
    if (argc < 3) return usage();
    FitOptions options;
    options.threads = (int)std::thread::hardware_concurrency();
    options.verbose = true;
    // Written relative to the working directory, and used unless --out names another file.
    const char *outPath = "eval/builtinweights.inc";
    const char *personalityPath = nullptr, *startPath = nullptr;
    // Options come as a name and its value, so the loop moves on by two, starting after the data
    // file.
    for (int i = 3; i + 1 < argc; i += 2) {
        const char *name = argv[i], *value = argv[i + 1];
        if (!strcmp(name, "--threads")) options.threads = atoi(value);
        else if (!strcmp(name, "--seed")) options.seed = strtoull(value, nullptr, 10);
        else if (!strcmp(name, "--iterations")) options.iterations = atoi(value);
        else if (!strcmp(name, "--rate")) options.learningRate = atof(value);
        else if (!strcmp(name, "--search-share")) options.searchShare = atof(value);
        else if (!strcmp(name, "--regularise")) options.regularisation = atof(value);
        else if (!strcmp(name, "--fix")) {
            if (!fixTerms(value, options)) return usage();
        } else if (!strcmp(name, "--out")) outPath = value;
        else if (!strcmp(name, "--personality")) personalityPath = value;
        else if (!strcmp(name, "--start")) startPath = value;
        else return usage();
    }
    // Written as negated conditions so that a value that is not a number, for which every
    // comparison is false, is refused too.
    if (!(options.searchShare >= 0 && options.searchShare <= 1) || !(options.regularisation >= 0)) {
        fprintf(stderr, "the search share is 0..1 and the regularisation 0 or more\n");
        return usage();
    }
    // The fit starts from the built-in weights, or from those of a personality
    // file (its missing keys the file defaults).
    int weights[EVAL_WEIGHT_COUNT];
    // The fit changes its weights in place, so it works on a copy and the built-in table stays as
    // it is.
    for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) weights[i] = builtinEvalWeights[i];
    if (startPath) {
        ChessPersonality start;
        if (!loadPersonality(start, startPath)) {
            fprintf(stderr, "file not found : %s\n", startPath);
            return 1;
        }
        for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) weights[i] = start.weights[i];
    }
    TuneData data;
    // The starting weights must be complete by now, since loading the data takes them as well.
    if (!loadTuneData(argv[2], data, weights)) return 1;
    printf("%zu positions, %zu entries\n", data.positions.size(), data.entries.size());
    // The array goes in as the starting point and comes back as the result, which the writers
    // below then use.
    const FitReport report = fitWeights(data, weights, options);
    printf("K %.4f\nerror %.6f -> %.6f, held out %.6f -> %.6f (against the games alone %.6f -> %.6f)\n", report.k,
           report.startError, report.endError, report.startValidation, report.endValidation, report.startGames,
           report.endGames);
    if (!writeWeightsSource(outPath, weights)) {
        fprintf(stderr, "cannot write %s\n", outPath);
        return 1;
    }
    printf("weights written to %s\n", outPath);
    // The personality file is an extra output with the same weights, written only on request and
    // after the source file.
    if (personalityPath) {
        FILE *out = fopen(personalityPath, "w");
        if (!out) return 1;
        fputs(weightsPersonality(weights, "; fitted evaluation weights\n").c_str(), out);
        fclose(out);
    }
    return 0;
}

int personality(int argc, char **argv) {
    if (argc != 3) return usage();
    FILE *out = fopen(argv[2], "w");
    if (!out) return 1;
    fputs(weightsPersonality(builtinEvalWeights,
                             "; Vantrel's built-in evaluation weights: with this file as its personality the\n"
                             "; engine plays as it does with them built in.\n")
              .c_str(),
          out);
    // Text still in the buffer is written on closing, so a failed close means an incomplete file
    // and gives exit code 1.
    return fclose(out) == 0 ? 0 : 1;
}

int openings(int argc, char **argv) {
    if (argc < 4 || argc > 5) return usage();
    FILE *out = fopen(argv[2], "w");
    if (!out) return 1;
    const long count = atol(argv[3]);
    // Without a seed argument the seed is 1, so repeated runs start from the same one.
    const uint64_t seed = argc == 5 ? strtoull(argv[4], nullptr, 10) : 1;
    // Eight plies or so, within a pawn and a half of level.
    const long written = writeOpenings(out, count, seed, 8, 150);
    fclose(out);
    printf("%ld openings\n", written);
    // Fewer openings than asked for is a failure for a calling script, though those written stay
    // in the file.
    return written == count ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    // Both set-up calls come before the choice of command, so that each command starts with the
    // tables and weights in place.
    initBitboards();
    setEvalWeights(builtinEvalWeights);
    if (argc < 2) return usage();
    if (!strcmp(argv[1], "positions")) return positions(argc, argv);
    if (!strcmp(argv[1], "join")) return join(argc, argv);
    if (!strcmp(argv[1], "fit")) return fit(argc, argv);
    if (!strcmp(argv[1], "personality")) return personality(argc, argv);
    if (!strcmp(argv[1], "openings")) return openings(argc, argv);
    return usage();
}

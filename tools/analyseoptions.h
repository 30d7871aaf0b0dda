// The command line of the analysis job:
//   -analyse IN OUT LIMIT VALUE [threads N] [hash MB] [multipv K]
//            [plies FIRST[-LAST]] [shard I/N] [pgn FILE] [margin CP]
// LIMIT is nodes, depth or movetime (milliseconds), for each position.
#pragma once

#include <cstdint>
#include <string>

#include "tools/analyseinput.h"
#include "tools/analyseshard.h"

enum AnalyseLimitKind { ANALYSE_NODES, ANALYSE_DEPTH, ANALYSE_MOVETIME };

struct AnalyseOptions {
    std::string input;
    std::string output;
    AnalyseLimitKind limit = ANALYSE_NODES;
    int64_t limitValue = 0;
    int threads = 1;
    int hashMb = 64;
    int multiPV = 1;
    AnalysePlies plies;
    bool shardGiven = false;
    AnalyseShard shard;
    // The annotated copy of a PGN input; empty: derived from OUT.
    std::string annotatedPgn;
    // Centipawns a move must lose to be marked "?!"; twice that "?", four times "??".
    int marginCp = 50;
};

// argv[0] is the first argument after "-analyse". False with the reason for
// a missing or bad argument or an unknown option.
bool parseAnalyseOptions(int argc, char **argv, AnalyseOptions &options, std::string &error);
// OUT without a ".jsonl" or ".json" ending, then ".annotated.pgn".
std::string defaultAnnotatedName(const std::string &output);

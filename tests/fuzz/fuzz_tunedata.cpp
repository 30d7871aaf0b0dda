// The tuner's data as a user may hand it over: lines of positions with their
// results (and search scores), and the analysis records that join them. Every
// line reads or is passed over, each kept position's entries lie inside the
// data, and a join that succeeds writes one scored line for each position.
#include <sstream>
#include <string>

#include "board/bitboard.h"
#include "eval/personality.h"
#include "fuzz_target.h"
#include "tools/tuner.h"

FUZZ_TARGET(tunedata) {
    static const bool ready = (initBitboards(), setEvalWeights(builtinEvalWeights), true);
    (void)ready;
    const std::string text = fuzzText(data, size);
    // Positions first; the records after a line "--".
    const size_t cut = text.find("\n--\n");
    const std::string positions = text.substr(0, cut), records = cut == std::string::npos ? "" : text.substr(cut + 4);

    TuneData tune;
    std::istringstream lines(positions);
    long lineCount = 0;
    for (std::string line; std::getline(lines, line); lineCount++) addTunePosition(line.c_str(), tune);
    FUZZ_CHECK((long)tune.positions.size() <= lineCount);
    for (const TunePosition &p : tune.positions) FUZZ_CHECK((size_t)p.first + p.count <= tune.entries.size());
    for (const TuneEntry &e : tune.entries) FUZZ_CHECK(e.weight < EVAL_WEIGHT_COUNT);

    std::istringstream in(positions), recordLines(records);
    std::ostringstream out;
    long written = -1;
    std::string error;
    const bool joined = joinSearchScores(in, recordLines, out, written, error);
    FUZZ_CHECK(joined == error.empty());
    if (joined) {
        FUZZ_CHECK(written == lineCount);
        TuneData scored;
        std::istringstream outLines(out.str());
        long outCount = 0;
        for (std::string line; std::getline(outLines, line); outCount++) addTunePosition(line.c_str(), scored);
        FUZZ_CHECK(outCount == written);
        FUZZ_CHECK(scored.positions.size() == tune.positions.size());
        for (const TunePosition &p : scored.positions) FUZZ_CHECK(p.scored);
    }
    return 0;
}

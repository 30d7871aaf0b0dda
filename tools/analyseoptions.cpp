// Arguments and options of the analysis job.
#include "tools/analyseoptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "protocol/settingtable.h"

namespace {

// Takes the whole text as one decimal number. strtoll stops at the first character it cannot use,
// so "12x" leaves end on the x and is refused. errno is cleared first because strtoll sets it on
// overflow but never resets it. On failure value keeps what it held.
bool readNumber(const char *text, int64_t low, int64_t high, int64_t &value) {
    if (!text || !*text) return false;
    char *end = nullptr;
    errno = 0;
    const long long n = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || n < low || n > high) return false;
    value = n;
    return true;
}

// Both numbers are read before plies is touched, so a bad text leaves it unchanged. "12-40" gives
// 12 and 40, while "12" and "12-" leave last at -1. The first number is the lower bound of the
// second, so "40-12" is refused, as is "-5", whose first part is empty.
bool readPlies(const std::string &text, AnalysePlies &plies) {
    const size_t dash = text.find('-');
    int64_t first = 0, last = -1;
    if (!readNumber(text.substr(0, dash).c_str(), 0, 100000, first)) return false;
    // "A-B" ends at B; "A" and "A-" run to the game's end.
    if (dash != std::string::npos && dash + 1 < text.size() &&
        !readNumber(text.substr(dash + 1).c_str(), first, 100000, last))
        return false;
    plies.first = (int)first;
    plies.last = (int)last;
    return true;
}

}  // namespace

bool parseAnalyseOptions(int argc, char **argv, AnalyseOptions &options, std::string &error) {
    if (argc < 4) {
        error = "missing arguments: -analyse IN OUT nodes|depth|movetime VALUE [options]";
        return false;
    }
    options.input = argv[0];
    options.output = argv[1];
    const std::string kind = argv[2];
    int64_t value = 0;
    // A number out of range makes its branch false, and no later branch has the same kind, so
    // "depth 200" ends in the same error as an unknown kind.
    if (kind == "nodes" && readNumber(argv[3], 1, INT64_MAX, value)) options.limit = ANALYSE_NODES;
    else if (kind == "depth" && readNumber(argv[3], 1, 127, value)) options.limit = ANALYSE_DEPTH;
    else if (kind == "movetime" && readNumber(argv[3], 1, 2000000000, value)) options.limit = ANALYSE_MOVETIME;
    else {
        error = "bad limit '" + kind + " " + argv[3] + "': nodes N, depth 1..127 or movetime MS";
        return false;
    }
    // Stored before the loop because the number lambda below reuses value for the options.
    options.limitValue = value;
    // Options come in pairs of name and value. A name given twice takes its last value.
    for (int i = 4; i < argc; i += 2) {
        const std::string name = argv[i];
        if (i + 1 >= argc) {
            error = "option '" + name + "' has no value";
            return false;
        }
        const char *text = argv[i + 1];
        // A number option in its range, into its field.
        auto number = [&](int64_t low, int64_t high, int &field) {
            if (!readNumber(text, low, high, value)) return false;
            field = (int)value;
            return true;
        };
        bool good = true;
        // The ranges of the settings of the same names.
        const ChessSettingDeclaration &threads = declarationOf(SETTING_THREADS), &hash = declarationOf(SETTING_HASH);
        const ChessSettingDeclaration &lines = declarationOf(SETTING_MULTI_PV);
        if (name == "threads") good = number(threads.minimum, threads.maximum, options.threads);
        else if (name == "hash") good = number(hash.minimum, hash.maximum, options.hashMb);
        else if (name == "multipv") good = number(lines.minimum, lines.maximum, options.multiPV);
        else if (name == "margin") good = number(1, 100000, options.marginCp);
        else if (name == "plies") good = readPlies(text, options.plies);
        else if (name == "shard") good = options.shardGiven = parseShard(text, options.shard);
        else if (name == "pgn") {
            // An empty name is refused, since an empty annotatedPgn means that the name is derived
            // from OUT.
            good = *text != '\0';
            options.annotatedPgn = text;
        } else {
            error = "unknown option '" + name + "'";
            return false;
        }
        if (!good) {
            error = "bad value '" + std::string(text) + "' for option '" + name + "'";
            return false;
        }
    }
    return true;
}

std::string defaultAnnotatedName(const std::string &output) {
    std::string base = output;
    for (const char *ending : {".jsonl", ".json"}) {
        const size_t n = strlen(ending);
        // The size must exceed the ending's, so a file called just ".json" keeps its name.
        if (base.size() > n && base.compare(base.size() - n, n, ending) == 0) {
            base.erase(base.size() - n);
            // Only one ending goes: "a.json.jsonl" becomes "a.json.annotated.pgn". Without the
            // break the second pass would strip ".json" too.
            break;
        }
    }
    return base + ".annotated.pgn";
}

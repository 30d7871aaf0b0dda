// Replays the fuzz targets' seed inputs and the inputs that once broke an
// invariant (tests/fuzz/corpus and tests/fuzz/regressions), in the normal
// build: every invariant the fuzzers check must hold for them.
#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <vector>

#define FUZZ_REPLAY
#include "../fuzz/fuzz_analyseinput.cpp"
#include "../fuzz/fuzz_analyseoutput.cpp"
#include "../fuzz/fuzz_book.cpp"
#include "../fuzz/fuzz_config.cpp"
#include "../fuzz/fuzz_epd.cpp"
#include "../fuzz/fuzz_personality.cpp"
#include "../fuzz/fuzz_pgn.cpp"
#include "../fuzz/fuzz_position.cpp"
#include "../fuzz/fuzz_tablebase.cpp"
#include "../fuzz/fuzz_tunedata.cpp"
#include "../fuzz/fuzz_uci.cpp"
#include "../fuzz/fuzz_xboard.cpp"
#include "test_support.h"

// Builds the fuzz targets into the unit tests and runs them on stored files. A test hands replay a
// directory name and a target; replay lists that directory under corpus and under regressions,
// reads each file whole and calls the target on its bytes. fuzzFailed stands outside the unnamed
// namespace, so it has external linkage, and it records a non-fatal failure at the given file and
// line, after which control returns to its caller.
void fuzzFailed(const char *what, const char *file, int line) { ADD_FAILURE_AT(file, line) << what; }

namespace {

typedef int (*FuzzTarget)(const uint8_t *, size_t);

// Cuts this source's compile-time path at its last slash: tests/unit/test_fuzz_inputs.cpp gives
// tests/unit/../fuzz. The source tree must therefore still be reachable under that path when the
// tests run.
std::string fuzzDirectory() {
    std::string source = __FILE__;
    return source.substr(0, source.rfind('/')) + "/../fuzz";
}

std::vector<std::string> filesIn(const std::string &dir) {
    std::vector<std::string> files;
    // A directory that cannot be opened gives an empty list, not an error; replay relies on this
    // for targets without regressions.
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *entry = readdir(d))
            if (entry->d_name[0] != '.') files.push_back(dir + "/" + entry->d_name);
        closedir(d);
    }
    return files;
}

// Every kept input of the target, each run once; there is at least its seed.
void replay(const char *name, FuzzTarget target) {
    std::vector<std::string> inputs = filesIn(fuzzDirectory() + "/corpus/" + name);
    // A misspelt name or missing corpus would otherwise pass without running anything.
    ASSERT_FALSE(inputs.empty()) << name;
    for (const std::string &file : filesIn(fuzzDirectory() + "/regressions/" + name)) inputs.push_back(file);
    for (const std::string &file : inputs) {
        SCOPED_TRACE(file);
        const std::string bytes = readFile(file);
        target(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
}

TEST(FuzzInputs, Position) { replay("position", fuzzTarget_position); }
TEST(FuzzInputs, Uci) { replay("uci", fuzzTarget_uci); }
TEST(FuzzInputs, Config) { replay("config", fuzzTarget_config); }
TEST(FuzzInputs, Personality) { replay("personality", fuzzTarget_personality); }
TEST(FuzzInputs, Epd) { replay("epd", fuzzTarget_epd); }
TEST(FuzzInputs, Pgn) { replay("pgn", fuzzTarget_pgn); }
TEST(FuzzInputs, Book) { replay("book", fuzzTarget_book); }
TEST(FuzzInputs, Tablebase) { replay("tablebase", fuzzTarget_tablebase); }
TEST(FuzzInputs, Xboard) { replay("xboard", fuzzTarget_xboard); }
TEST(FuzzInputs, AnalyseInput) { replay("analyseinput", fuzzTarget_analyseinput); }
TEST(FuzzInputs, AnalyseOutput) { replay("analyseoutput", fuzzTarget_analyseoutput); }
TEST(FuzzInputs, TuneData) { replay("tunedata", fuzzTarget_tunedata); }

}  // namespace

// The command line: offline jobs (perft counts, suites, benchmark, book building) and the help text.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/bitboard.h"
#include "log/logfile.h"
#include "log/output.h"
#include "search/engine.h"
#include "shell/app.h"

namespace {

// Arguments of -testsuite and -benchmark, each read only when present.
struct SearchJobArguments {
    int hashMb = 256;
    int threads = 1;
    bool timeMode = false;
    int value = 12;
    const char *file = "";

    // The arguments are positional, so one can be given only with all those before it: "-benchmark
    // 64 2 time 5" gives hashMb 64, threads 2, timeMode true and value 5, and leaves file empty.
    // atoi turns a word that is no number into 0.
    SearchJobArguments(int argc, char **argv) {
        if (argc > 2) hashMb = atoi(argv[2]);
        if (argc > 3) threads = atoi(argv[3]);
        // Any word but "time" means depth.
        if (argc > 4) timeMode = strcmp(argv[4], "time") == 0;
        if (argc > 5) value = atoi(argv[5]);
        if (argc > 6) file = argv[6];
    }
};

}  // namespace

// The pointer stays valid, since the buffer is static, and each call writes the same 23
// characters. The date is that of this source file's own compilation.
const char *buildDateText() {
    // __DATE__ is "Mmm dd yyyy" with the day padded by a blank.
    static char text[32];
    snprintf(text, sizeof text, "%s at %s", __DATE__, __TIME__);
    return text;
}

void ChessApp::printHelp() {
    printf("%s\n", bannerText);
    printf("Built on %s\n", buildDateText());
    printf("%s\n", hardwarePopCount ? "Using hardware popcount" : "Using software popcount");
    printf("\n");
    // The test suite reads its arguments in the order of the benchmark's.
    printf("Vantrel -testsuite <htsize> <nbthreads> [depth|time] <value> <filename.epd>\n");
    printf("Vantrel -perftsuite <filename.epd> <depth>\n");
    printf("Vantrel -perft <depth>\n");
    printf("Vantrel -perft <depth> -fen \"<fen-string>\"\n");
    printf("Vantrel -perftd <depth>\n");
    printf("Vantrel -perftd <depth> -fen \"<fen-string>\"\n");
    printf("Vantrel -divide <depth>\n");
    printf("Vantrel -divide <depth> -fen \"<fen-string>\"\n");
    printf("Vantrel -buildbook <file.pgn> <file.bin> <depth> <count>\n");
    printf("Vantrel -benchmark <htsize> <nbthreads> [depth|time] <value> <filename.epd>\n");
    printf("Vantrel -analyse <in.pgn|in.epd> <out.jsonl> nodes|depth|movetime <value> [options]\n");
    printf("Vantrel -analyse-merge <out.jsonl>\n");
    // init makes stdout unbuffered only after the command line has been handled, so the text may
    // still be waiting here.
    fflush(stdout);
}

// Counts from the given FEN or, with a null fen, from the position newGame leaves; the hash size
// is the configured Hash. The result becomes exitCode: 1 after a count, 0 for a FEN that
// setPosition refuses, where nothing is counted.
int ChessApp::runPerft(ChessPerftKind kind, int depth, const char *fen) {
    engine->setHashSize(Hash);
    engine->newGame();
    int result = 1;
    if (fen && !engine->setPosition(fen)) {
        sendOutputLine("Bad FEN string !");
        result = 0;
    } else {
        engine->jobs().run(kind, depth);
    }
    // After a result of 1, ChessApp::run shuts the engine down once more, so this call has to bear
    // repeating.
    engine->shutdown();
    return result;
}

void ChessApp::runPerftSuite(const char *file, int depth) {
    engine->setHashSize(Hash);
    engine->newGame();
    engine->jobs().runPerftSuite(file, depth);
    engine->shutdown();
}

void ChessApp::runCheckFenSuite(const char *file) {
    engine->setHashSize(Hash);
    engine->newGame();
    engine->setSearchLimit(LIMIT_MOVETIME, 10000000);
    engine->jobs().checkFenSuite(file);
    engine->shutdown();
}

// Matches argv[1] against the jobs and runs at most one. Returning 0 lets init go on to protocol
// mode. After a 1, init sets quit and hands exitCode to main: with 1, run skips its loop and the
// normal shutdown follows; with 0, main leaves out both run and shutdown and ends with status 0.
int ChessApp::handleCommandLine(int argc, char **argv, int &exitCode) {
    if (argc < 2) return 0;
    const char *option = argv[1];

    if (strcmp(option, "-help") == 0) {
        printHelp();
        exitCode = 1;
        return 1;
    }
    if (strcmp(option, "-testsuite") == 0) {
        SearchJobArguments job(argc, argv);
        runTestSuite(job.hashMb, job.threads, job.timeMode, job.value, job.file);
        // exitCode keeps the 0 that init gave it, so the program ends without run and shutdown.
        return 1;
    }
    if (strcmp(option, "-perftsuite") == 0) {
        if (argc != 3 && argc != 4) return 0;
        // Without a depth, and for a negative one, the suite runs at depth 5.
        int depth = argc == 4 ? atoi(argv[3]) : 5;
        if (depth < 0) depth = 5;
        runPerftSuite(argv[2], depth);
        exitCode = 1;
        return 1;
    }
    if (strcmp(option, "-evalsuite") == 0) {
        if (argc != 3) return 0;
        runEvalSuite(argv[2]);
        exitCode = 1;
        return 1;
    }
    if (strcmp(option, "-checkfensuite") == 0) {
        if (argc != 3) return 0;
        runCheckFenSuite(argv[2]);
        exitCode = 1;
        return 1;
    }
    if (strcmp(option, "-testsee") == 0) {
        if (argc != 3) return 0;
        runSeeTest(argv[2]);
        exitCode = 1;
        return 1;
    }
    static const struct {
        const char *option;
        ChessPerftKind kind;
    } perftJobs[3] = {{"-perft", PERFT_COUNT}, {"-perftd", PERFT_DETAILED}, {"-divide", PERFT_DIVIDE}};
    // Whole words are compared, so "-perftd" is not taken for "-perft".
    for (const auto &job : perftJobs) {
        if (strcmp(option, job.option) != 0) continue;
        const ChessPerftKind kind = job.kind;
        if (argc == 3) {
            exitCode = runPerft(kind, atoi(argv[2]), nullptr);
            return 1;
        }
        if (argc == 5 && strcmp(argv[3], "-fen") == 0) {
            exitCode = runPerft(kind, atoi(argv[2]), argv[4]);
            return 1;
        }
        return 0;
    }
    if (strcmp(option, "-buildbook") == 0) {
        if (argc != 6) return 0;
        runBuildBook(argv[2], argv[3], atoi(argv[4]), atoi(argv[5]));
        exitCode = 1;
        return 1;
    }
    if (strcmp(option, "-benchmark") == 0) {
        SearchJobArguments job(argc, argv);
        runBenchmark(job.hashMb, job.threads, job.timeMode, job.value, job.file);
        return 1;
    }

    if (strcmp(option, "-analyse") == 0) {
        // The exitCode of 1 only brings main to the point where it reads jobExitStatus; a negative
        // status there becomes 1.
        jobExitStatus = runAnalyse(argc - 2, argv + 2);
        exitCode = 1;
        return 1;
    }
    if (strcmp(option, "-analyse-merge") == 0) {
        if (argc != 3) return 0;
        jobExitStatus = runAnalyseMerge(argv[2]);
        exitCode = 1;
        return 1;
    }

    // A known option with a wrong argument count has returned before this line, without the
    // warning.
    gLogFile.write(LOG_WARNING, "Unknown command line parameter '%s'", option);
    return 0;
}

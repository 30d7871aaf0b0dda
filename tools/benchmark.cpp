// Benchmark: searches a fixed list of positions (or those of a file) and
// reports time, nodes and speed.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "log/output.h"
#include "protocol/console.h"
#include "search/engine.h"
#include "shell/app.h"

namespace {

// One game, Black to move in each position.
const char *const benchmarkPositions[] = {
    "r2qkbnr/ppp2p1p/2n5/3P4/2BP1pb1/2N2p2/PPPQ2PP/R1B2RK1 b kq - ",
    "r2qkbnr/ppp2p1p/8/nB1P4/3P1pb1/2N2p2/PPPQ2PP/R1B2RK1 b kq - ",
    "r2qkbnr/pp3p1p/2p5/nB1P4/3P1Qb1/2N2p2/PPP3PP/R1B2RK1 b kq - ",
    "r2qkb1r/pp3p1p/2p2n2/nB1P4/3P1Qb1/2N2p2/PPP3PP/R1B1R1K1 b kq - ",
    "r2q1b1r/pp1k1p1p/2P2n2/nB6/3P1Qb1/2N2p2/PPP3PP/R1B1R1K1 b - - ",
    "r2q1b1r/p2k1p1p/2p2n2/nB6/3PNQb1/5p2/PPP3PP/R1B1R1K1 b - - ",
    "r2q1b1r/p2k1p1p/2p5/nB6/3Pn1Q1/5p2/PPP3PP/R1B1R1K1 b - - ",
    "r2q1b1r/p1k2p1p/2p5/nB6/3PR1Q1/5p2/PPP3PP/R1B3K1 b - - ",
    "r2q1b1r/p1k2p1p/8/np6/3PR3/5Q2/PPP3PP/R1B3K1 b - - ",
    "r4b1r/p1kq1p1p/8/np6/3P1R2/5Q2/PPP3PP/R1B3K1 b - - ",
    "r6r/p1kqbR1p/8/np6/3P4/5Q2/PPP3PP/R1B3K1 b - - ",
    "5r1r/p1kqbR1p/8/np6/3P1B2/5Q2/PPP3PP/R5K1 b - - ",
    "5r1r/p2qbR1p/1k6/np2B3/3P4/5Q2/PPP3PP/R5K1 b - - ",
    "5rr1/p2qbR1p/1k6/np2B3/3P4/2P2Q2/PP4PP/R5K1 b - - ",
    "5rr1/p2qbR1p/1kn5/1p2B3/3P4/2P2Q2/PP4PP/4R1K1 b - - ",
    "4qRr1/p3b2p/1kn5/1p2B3/3P4/2P2Q2/PP4PP/4R1K1 b - - ",
    "5qr1/p3b2p/1kn5/1p1QB3/3P4/2P5/PP4PP/4R1K1 b - - ",
    "5q2/p3b2p/1kn5/1p1QB1r1/P2P4/2P5/1P4PP/4R1K1 b - - ",
    "5q2/p3b2p/1kn5/3QB1r1/p1PP4/8/1P4PP/4R1K1 b - - ",
    "5q2/p3b2p/1k6/3QR1r1/p1PP4/8/1P4PP/6K1 b - - ",
    "5q2/p3b2p/1k6/4Q3/p1PP4/8/1P4PP/6K1 b - - ",
    "3q4/p3b2p/1k6/2P1Q3/p2P4/8/1P4PP/6K1 b - - ",
    "3q4/p3b2p/8/1kP5/p2P4/8/1P2Q1PP/6K1 b - - ",
    "3q4/p3b2p/8/2P5/pk1P4/3Q4/1P4PP/6K1 b - - ",
};

// A null or empty name means the built-in positions. A file that opens is used alone, even when it
// yields no position.
std::vector<std::string> benchmarkList(const char *file) {
    std::vector<std::string> list;
    FILE *in = file && *file ? fopen(file, "r") : nullptr;
    // A named file that cannot be read is said, then the built-in positions run.
    if (!in && file && *file) reportFileNotFound(file);
    if (in) {
        char line[1024];
        // Lines of one or two characters are skipped, which covers an empty line with either kind
        // of line end. The others keep their line end in the list.
        while (fgets(line, sizeof(line), in))
            if (strlen(line) > 2) list.push_back(line);
        fclose(in);
    } else {
        for (const char *fen : benchmarkPositions) list.push_back(fen);
    }
    return list;
}

}  // namespace

void ChessApp::runBenchmark(int hashMb, int threads, bool timeMode, int value, const char *file) {
    std::vector<std::string> positions = benchmarkList(file);
    // Takes the numbers by reference and brings them into range, so the values printed below are
    // the ones the search uses. It must therefore run before the printing.
    prepareSearchJob(hashMb, threads, timeMode, value);
    // Only a console listener can be silenced this way; for another kind the cast gives null and
    // nothing changes.
    if (ChessEngineListenerConsole *console = dynamic_cast<ChessEngineListenerConsole *>(engine->currentListener()))
        console->silent = 1;

    printf("Hash table size : %d Mb\n", hashMb);
    if (timeMode)
        printf("Search time : %d s\n", value);
    else
        printf("Search depth : %d\n", value);
    printf("Number of threads : %d\n", threads);

    // The table's memory is backed before the clock starts: the search, not
    // the kernel's first touch of each page, is what the benchmark times.
    engine->waitUntilMemoryBacked();
    ChessTimer timer;
    // The smallest depth starts high and the largest low, so that the first search replaces them.
    // 128 is also the cap that prepareSearchJob puts on a depth limit.
    int depthMin = 128, depthMax = 1, depthSum = 0;
    uint64_t nodes = 0, tablebaseHits = 0;
    int count = (int)positions.size();
    for (int i = 0; i < count; i++) {
        printf("position %d / %d\n", i + 1, count);
        // Shows the progress line before a search that may take long, also when the output is
        // buffered.
        fflush(stdout);
        // Each position starts with a cleared table, so its result does not lean on entries from
        // the position before.
        engine->clearHash();
        engine->setPosition(positions[i].c_str());
        engine->think(0);
        // The depth and the counters are those of the last search, so they must be read before the
        // next one starts.
        const int depth = engine->lastDepth();
        if (depth < depthMin) depthMin = depth;
        if (depth > depthMax) depthMax = depth;
        depthSum += depth;
        nodes += engine->mainThreadNodes();
        tablebaseHits += engine->lastTablebaseHits();
    }

    double elapsed = timer.elapsed();
    char timeText[32];
    ChessTimer::format(timeText, elapsed);
    // The timer counts in microseconds: 2500000 prints as 2.50 s.
    printf("Time : %.2f s (%s)\n", elapsed * 0.000001, timeText);
    printf("Nodes : %llu\n", (unsigned long long)nodes);
    printf("Average speed : %d nodes/s\n", (int)(float)nodeRate(nodes, elapsed));
    // The line on tablebase hits appears only when tables are loaded.
    if (engine->tablebaseLargest() > 0) printf("Tablebase hits : %llu\n", (unsigned long long)tablebaseHits);
    // The depths are of interest only when time was the limit. A file without positions gives an
    // average of 0 instead of a division by zero; otherwise the average is cut to a whole number,
    // so 25 over 2 positions prints 12.
    if (timeMode) printf("Average depth = %d, min = %d, max = %d", count ? depthSum / count : 0, depthMin, depthMax);
    fflush(stdout);
    // Comes last, since the summary above still asks the engine for its tables.
    engine->shutdown();
}

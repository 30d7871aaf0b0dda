// EPD test suite: searches every position and compares the engine's move with
// the "bm" (best move) or "am" (avoid move) moves of the line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/movetext.h"
#include "log/logfile.h"
#include "log/output.h"
#include "movegen/movegen.h"
#include "movegen/perft.h"
#include "eval/personality.h"
#include "protocol/settingtable.h"
#include "search/engine.h"
#include "shell/app.h"

namespace {

// Position of the first "bm" or "am", or -1.
int findOperation(const char *line, bool &avoid) {
    // Stops one character before the end, so a pair is always complete. A valid FEN has no "m" in
    // it, so the first match lies behind the position. "avoid" is written only on a match.
    for (int n = 0; line[n] && line[n + 1]; n++)
        if ((line[n] == 'b' || line[n] == 'a') && line[n + 1] == 'm') {
            avoid = line[n] == 'a';
            return n;
        }
    return -1;
}

}  // namespace

bool ChessPerft::runTestSuite(const char *file) {
    FILE *in = fopen(file, "r");
    if (!in) {
        reportFileNotFound(file);
        return false;
    }
    // Switched back at the end of the run, as the setting stays with the engine.
    engine->setReportEveryLine(true);
    printf("Vantrel version %s\n\n", VANTREL_VERSION);
    printf("Test suite : %s\n\n", file);
    ChessTimer timer;
    int lines = 0, score = 0;
    uint64_t totalNodes = 0;
    // The minimum starts above the depths expected, so that the first search replaces it.
    unsigned depthMin = 1024, depthMax = 0, depthSum = 0;
    std::vector<std::string> badLines;
    char line[512];

    while (fgets(line, sizeof(line), in)) {
        if (strlen(line) <= 1) continue;
        lines++;
        bool avoid = false;
        int n = findOperation(line, avoid);
        if (n < 0) continue;

        std::string fen(line, n);
        std::string moves;
        // Skips the two letters and the blank after them. On a line that ends sooner the pointer
        // is held at the terminator, and the list of moves is empty.
        const char *p = line + n + 3 <= line + strlen(line) ? line + n + 3 : line + strlen(line);
        const char *semicolon = strchr(p, ';');
        // The moves run to the semicolon, or to the end of the line if there is none.
        moves.assign(p, semicolon ? (size_t)(semicolon - p) : strlen(p));
        // Castling written with zeros, as "0-0", becomes "O-O" to match the SAN it is compared
        // with.
        for (char &c : moves)
            if (c == '0') c = 'O';
        std::string id;
        // Six characters are skipped for a semicolon, blank, "id", blank and opening quote. The
        // length check makes sure that at least one character follows them.
        if (semicolon && strlen(semicolon) > 6) {
            const char *start = semicolon + 6;
            const char *quote = strchr(start, '"');
            id.assign(start, quote ? (size_t)(quote - start) : strlen(start));
        }
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();

        printf("-------------------------------------------------------------------------------\n");
        printf("%s %s %s; id %s;\n\n", fen.c_str(), avoid ? "am" : "bm", moves.c_str(), id.c_str());
        // The table is cleared so that a result does not depend on the positions searched before.
        engine->clearHash();
        if (!engine->setPosition(fen.c_str())) {
            printf("ERROR : bad FEN !\n");
            // The line has already been counted, so a refused position lowers the score and is
            // listed among the bad results.
            badLines.push_back(line);
            continue;
        }
        ChessMoveList legal;
        // Works on a copy of the engine's board. The list is made before the search and used again
        // below to write the played move as SAN.
        ChessBoard root = engine->position();
        int legalCount = generateLegalMoves(root, legal, root.inCheck());
        // Mate or stalemate: there is nothing to search.
        if (legalCount == 0) {
            printf("no result !");
            badLines.push_back(line);
            continue;
        }
        engine->think(0);
        ChessMove played = engine->lastGameMove();
        // A move word of zero means the search left no move.
        if (!played) {
            printf("no result !");
            badLines.push_back(line);
            continue;
        }
        char san[16], longText[16];
        moveToSan(played, san, legal, legalCount);
        moveToLongAlgebraic(played, longText);
        // Either notation will do, and searching the whole text lets a line name several moves.
        bool found = moves.find(san) != std::string::npos || moves.find(longText) != std::string::npos;
        // For "bm" the move must be found, for "am" it must not: found with avoid false is ok,
        // found with avoid true is bad.
        if (found != avoid) {
            printf("result => '%s' : ok\n", san);
            score++;
        } else {
            printf("result => '%s' : bad\n", san);
            badLines.push_back(line);
        }
        // Node count and depth belong to the search just made, so they are added up before the
        // next position replaces them.
        totalNodes += engine->mainThreadNodes();
        unsigned depth = (unsigned)engine->lastDepth();
        if (depth < depthMin) depthMin = depth;
        if (depth > depthMax) depthMax = depth;
        depthSum += depth;
    }

    // A file without usable lines prints no summary, which also keeps the average from dividing by
    // zero.
    if (lines > 0) {
        double elapsed = timer.elapsed();
        char timeText[32];
        ChessTimer::format(timeText, elapsed);
        printf("\nTime : %s\n", timeText);
        printf("\nTotal nodes = %llu, Speed %d\n", (unsigned long long)totalNodes,
               (int)(float)nodeRate(totalNodes, elapsed));
        printf("\nDepth min = %u, max = %u, average = %u\n", depthMin, depthMax, depthSum / (unsigned)lines);
        printf("\nScore = %d / %d\n", score, lines);
        printf("\nBad results : \n\n");
        // The stored lines still have their own line ends, so none is added.
        for (const std::string &bad : badLines) fputs(bad.c_str(), stdout);
    }
    fflush(stdout);
    fclose(in);
    engine->setReportEveryLine(false);
    return true;
}

// Brings the engine to the state a search job needs. The three numbers are references, so the
// caller afterwards holds the values really used.
void ChessApp::prepareSearchJob(int &hashMb, int &threads, bool timeMode, int &value) {
    hashMb = withinRange(SETTING_HASH, hashMb);
    threads = withinRange(SETTING_THREADS, threads);
    if (value < 1) value = 1;
    // Only a depth is capped at 128; a time in seconds has no upper bound here.
    if (!timeMode && value > 128) value = 128;
    engine->setHashSize(hashMb);
    // The personality of the settings file holds for the offline searches as
    // for the protocols (its node rate does not: a job runs at full speed).
    if (personalityOn) {
        // A problem with the personality file is told on standard error, and the job goes on.
        std::string problem;
        engine->loadPersonality(PersonalityFile.c_str(), &problem);
        if (!problem.empty())
            fprintf(stderr, "personality file %s not read: %s\n", PersonalityFile.c_str(), problem.c_str());
    }
    // The thread count is changed only when it differs from the present one.
    if (threads != engine->threadCount()) engine->changeThreadCount(threads);
    // The configured split depth holds for the offline searches as for the protocols.
    engine->setMinSplitDepth(MinSplitDepth);
    engine->newGame();
    engine->setReportEveryLine(true);
    loadJobTablebases();
    // Seconds become microseconds, so 5 gives 5000000. The value is widened first, as from 2148
    // seconds on the product would not fit an int.
    if (timeMode)
        engine->setSearchLimit(LIMIT_MOVETIME, (int64_t)value * 1000000);
    else
        engine->setSearchLimit(LIMIT_DEPTH, value);
}

// The searching jobs read the Syzygy tables of vantrel.ini too (the benchmark's
// middle-game positions never reach them); what was left out goes to standard error.
void ChessApp::loadJobTablebases() {
    // Limits from the settings file are brought into range before the engine gets them, and are
    // set even when no tables are loaded.
    engine->setTablebaseProbeDepth(clampInt(SyzygyProbeDepth, SYZYGY_PROBE_DEPTH_MIN, SYZYGY_PROBE_DEPTH_MAX));
    engine->setTablebaseProbeLimit(clampInt(SyzygyProbeLimit, SYZYGY_PROBE_LIMIT_MIN, SYZYGY_PROBE_LIMIT_MAX));
    engine->setTablebase50MoveRule(Syzygy50MoveRule != 0);
    // Both an empty path and the text "<empty>" mean that no tables are wanted.
    if (SyzygyPath.empty() || SyzygyPath == "<empty>") return;
    const TablebaseLoadReport report = engine->loadTablebases(SyzygyPath);
    // Each problem goes to the log as well as to standard error. It does not stop the job, which
    // goes on with the tables that were loaded.
    for (const std::string &problem : report.problems) {
        gLogFile.write(LOG_WARNING, "%s", problem.c_str());
        fprintf(stderr, "%s\n", problem.c_str());
    }
    if (report.largest > 0) printf("Syzygy tablebases : %d tables of up to %d pieces\n", report.tables, report.largest);
}

void ChessApp::runTestSuite(int hashMb, int threads, bool timeMode, int value, const char *file) {
    // Must come before the suite, which sets no limit, table size or thread count itself.
    prepareSearchJob(hashMb, threads, timeMode, value);
    engine->jobs().runTestSuite(file);
    engine->shutdown();
}

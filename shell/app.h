// The application object: owns the engine, the current protocol, the input
// thread and the configuration; runs start-up, the main loop and shutdown.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "config/config.h"
#include "movegen/perft.h"
#include "protocol/host.h"
#include "search/thread.h"

class ChessEngine;

class ChessApp : public ChessHost {
public:
    ChessApp();
    ~ChessApp() override;

    int init(int argc, char **argv);
    int run();
    void shutdown();

    // The host's services to the protocols.
    void sendLine(const char *text) override;
    void requestSearch(int32_t ponder) override;
    int readInputLine() override;
    int pollJobInput(const char *stopWord) override;
    // One line of standard input into inputBuffer, its line end removed: its
    // length, or -1 at the end of input.
    long readLine();
    void logInputLine(long length);
    // Lines read by pollJobInput that run when the count has ended.
    std::deque<std::string> pendingLines;

    // Input loop of the input thread.
    void inputLoop();

    // Configuration (vantrel.ini): false when no settings file could be read.
    bool readConfiguration();
    void openLog();
    // The settings file that was read (empty for none), and the files of the
    // search order that exist but could not be read, each with the reason.
    std::string settingsFile;
    std::vector<std::pair<std::string, std::string>> unreadableSettingsFiles;

    // Command line: returns 1 when a job ran (exitCode then holds the status), 0 for protocol mode.
    int handleCommandLine(int argc, char **argv, int &exitCode);

    // Offline jobs.
    void runTestSuite(int hashMb, int threads, bool timeMode, int value, const char *file);
    void runPerftSuite(const char *file, int depth);
    void runEvalSuite(const char *file);
    void runCheckFenSuite(const char *file);
    void runSeeTest(const char *file);
    int runPerft(ChessPerftKind kind, int depth, const char *fen);
    void runBenchmark(int hashMb, int threads, bool timeMode, int value, const char *file);
    void runBuildBook(const char *pgnFile, const char *bookFile, int depth, int minGames);
    // The analysis job (argv from IN on) and the joining of its part files;
    // each returns the job's exit status.
    int runAnalyse(int argc, char **argv);
    int runAnalyseMerge(const char *output);
    // The exit status a job chose (-1: the usual one).
    int jobExitStatus = -1;
    // Clamps the arguments of a searching job and sets the engine up for it.
    void prepareSearchJob(int &hashMb, int &threads, bool timeMode, int &value);
    void loadJobTablebases();
    void printHelp();

    ChessEngine *engine;
    ChessMutex mutex;
    ChessCondition condition;
    bool searchRequested;
    int32_t searchArgument;
    // The last line read (malloc'd, grown by getline as lines need) and its capacity.
    char *inputBuffer;
    size_t inputBufferSize;

    // "Vantrel 2.0 (64 bits) by Kestrivan" (banner, help).
    char bannerText[64];
    ChessConfigFile config;
};

// Raises the soft stack limit to 4 MiB when it is lower.
void raiseStackLimit();

// Build date and time as "Mmm dd yyyy at hh:mm:ss".
const char *buildDateText();

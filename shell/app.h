// The application object: owns the engine, the current protocol, the input
// thread and the configuration; runs start-up, the main loop and shutdown.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "movegen/perft.h"
#include "search/thread.h"
#include "shell/config.h"

class ChessEngine;
class ChessProtocol;

class ChessApp {
public:
    ChessApp();
    ~ChessApp();

    int init(int argc, char **argv);
    int run();
    void shutdown();

    void sendLine(const char *text);
    void sendFormatted(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void requestSearch(int32_t ponder);
    int readInputLine();
    // One line of standard input into inputBuffer, its line end removed: its
    // length, or -1 at the end of input.
    long readLine();
    void logInputLine(long length);
    // Input read while a console count (perft, perftd, divide) runs on the
    // thread that reads commands: stopWord ends the count, "quit" (or the end
    // of input) ends it and then the program (jobQuit), other lines run after it.
    enum { JOB_GO_ON, JOB_STOP, JOB_QUIT };
    int pollJobInput(const char *stopWord);
    bool jobQuit = false;
    std::deque<std::string> pendingLines;

    // Input loop of the input thread.
    void inputLoop();

    // Configuration (vantrel.ini).
    bool readConfiguration();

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
    // Clamps the arguments of a searching job and sets the engine up for it.
    void prepareSearchJob(int &hashMb, int &threads, bool timeMode, int &value);
    void printHelp();

    ChessEngine *engine;
    ChessProtocol *protocol;
    ChessThread *inputThread;
    ChessMutex mutex;
    ChessCondition condition;
    bool searchRequested;
    int32_t searchArgument;
    // The last line read (malloc'd, grown by getline as lines need) and its capacity.
    char *inputBuffer;
    size_t inputBufferSize;
    uint32_t protocolInUse;
    std::atomic<bool> quit;

    int32_t infiniteSearch;
    // Written by commands while the searching thread reads them for its answer.
    std::atomic<int32_t> ponderOption;
    int32_t ponderSearch, movesLeft, movesPerControl, newGamePending;
    std::atomic<int32_t> lastPonderMove;

    int32_t Hash, Book, BookSelectivity, UseStrength, StrengthELO, MaxThreads, MinSplitDepth, UsePersonality,
        LogLevel, LogFormat, LogPID, UseNullMovePruning, UseLMR, DrawScore, UseInputThread;
    bool personalityOn;
    // "64 bits" or "32 bits"; "Vantrel 2.0 64 bits" (log, protocol names);
    // "Vantrel 2.0 (64 bits) by Kestrivan" (banner, help).
    char buildWord[16];
    char programName[48];
    char bannerText[64];
    std::string BookFile, PersonalityFile;
    ChessConfigFile config;
};

// Raises the soft stack limit to 4 MiB when it is lower.
void raiseStackLimit();

// Build date and time as "Mmm dd yyyy at hh:mm:ss".
const char *buildDateText();

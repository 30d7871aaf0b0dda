// What a protocol needs of the program that runs it: the output line, the
// hand-off of a search to the thread that searches, the input, and the state
// and settings shared with it. The application implements it; the protocols
// see the program only through it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class ChessProtocol;
class ChessThread;

// Ranges of the settings that the protocols also offer as options.
const int ELO_MIN = 1000, ELO_MAX = 2700;
const int DRAW_SCORE_MIN = -100, DRAW_SCORE_MAX = 100;
// Syzygy probes: the search depth in plies from which the search probes, and
// the most pieces of a probed position (7, the largest tables there are).
const int SYZYGY_PROBE_DEPTH_MIN = 1, SYZYGY_PROBE_DEPTH_MAX = 100;
const int SYZYGY_PROBE_LIMIT_MIN = 0, SYZYGY_PROBE_LIMIT_MAX = 7;

class ChessHost {
public:
    virtual ~ChessHost() = default;

    // Size of the buffer of one output line, its terminator included (input
    // lines start with a buffer of this size, which grows as they need).
    static const int LINE_BUFFER_SIZE = 4096;

    // One output line (no line end) to the front end and the log.
    virtual void sendLine(const char *text) = 0;
    // The same for a printf-formatted line, cut to fit the line buffer.
    void sendFormatted(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // Starts a search (a ponder search when ponder is 1) on the searching
    // thread; without an input thread it runs here and returns when it ends.
    virtual void requestSearch(int32_t ponder) = 0;
    // Reads one input line and hands it to the current protocol; 0 at the end.
    virtual int readInputLine() = 0;
    // Input read while a console count (perft, perftd, divide) runs on the
    // thread that reads commands: stopWord ends the count, "quit" (or the end
    // of input) ends it and then the program (jobQuit), other lines run after it.
    enum { JOB_GO_ON, JOB_STOP, JOB_QUIT };
    virtual int pollJobInput(const char *stopWord) = 0;
    bool jobQuit = false;

    // The protocol in force, and which one: 0 initial, 1 UCI, 2 XBoard.
    ChessProtocol *protocol = nullptr;
    uint32_t protocolInUse = 0;
    // The thread that reads input, or null when the main thread reads it.
    ChessThread *inputThread = nullptr;
    std::atomic<bool> quit{false};

    int32_t infiniteSearch = 0;
    // Written by commands while the searching thread reads them for its answer.
    std::atomic<int32_t> ponderOption{0};
    int32_t ponderSearch = 0, movesLeft = 0, movesPerControl = 0;
    std::atomic<int32_t> lastPonderMove{0};

    // The settings, as the configuration gave them and the protocols' options change them.
    int32_t Hash = 0, Book = 0, BookSelectivity = 100, UseStrength = 0, StrengthELO = 0, MaxThreads = 0,
            MinSplitDepth = 4, UsePersonality = 0, LogLevel = 0, LogFormat = 0, LogPID = 0, UseNullMovePruning = 1,
            UseLMR = 1, DrawScore = 0, UseInputThread = 1, SyzygyProbeDepth = 1, SyzygyProbeLimit = 7,
            Syzygy50MoveRule = 1;
    bool personalityOn = false;
    std::string BookFile, PersonalityFile, SyzygyPath, LogFile;
    // Keys of the settings file read that no setting has, in file order.
    std::vector<std::string> unknownSettingKeys;
    // What went wrong with the settings files, for the front end: each
    // protocol tells them when it starts.
    std::vector<std::string> settingsNotices;
    // "64 bits" or "32 bits"; "Vantrel 2.0 64 bits", the name given to the
    // front end and the log.
    char buildWord[16] = {};
    char programName[48] = {};
};

#include "shell/app.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/logfile.h"
#include "log/logplace.h"
#include "log/output.h"
#include "protocol/protocol.h"
#include "search/engine.h"
#include "shell/settingsfile.h"

namespace {

const char *const CONFIG_FILE_NAME = "vantrel.ini";
// First size of the input line buffer, which grows as longer lines come.
const size_t INPUT_BUFFER_SIZE = ChessHost::LINE_BUFFER_SIZE;
const rlim_t PROGRAM_STACK_SIZE = 0x400000;

// Reads standard input for the application while the main thread searches.
class ChessInputThread : public ChessThread {
public:
    explicit ChessInputThread(ChessApp *app) : app(app) {}
    ~ChessInputThread() override { join(); }
    void run() override { app->inputLoop(); }

private:
    ChessApp *app;
};

}  // namespace

void raiseStackLimit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur >= PROGRAM_STACK_SIZE) return;
    limit.rlim_cur = PROGRAM_STACK_SIZE;
    if (setrlimit(RLIMIT_STACK, &limit) != 0) gLogFile.write(LOG_WARNING, "unable to set program stack limit");
}

ChessApp::ChessApp()
    : engine(nullptr), searchRequested(false), searchArgument(0), inputBuffer(nullptr), inputBufferSize(0) {
    snprintf(buildWord, sizeof buildWord, "%s", sizeof(void *) == 8 ? "64 bits" : "32 bits");
    snprintf(programName, sizeof programName, "Vantrel %s %s", VANTREL_VERSION, buildWord);
    snprintf(bannerText, sizeof bannerText, "Vantrel %s (%s) by %s", VANTREL_VERSION, buildWord, VANTREL_AUTHOR);
}

// The mutex, the condition, the strings and the configuration reader release
// themselves; the owned objects are released by shutdown.
// A job that ends the program at once (exit status 0) skips the shutdown; what
// it leaves is released here, without the shutdown's log lines.
ChessApp::~ChessApp() {
    delete protocol;
    free(inputBuffer);
    delete engine;
}

// The log goes where LogFile says (into a folder it names, as logfile.txt or
// .html), else to defaultLogFolder; nothing is made while logging is off.
void ChessApp::openLog() {
    if (!gLogFile.enabled) return;
    if (LogFile.empty()) {
        gLogFile.open((defaultLogFolder() + "logfile").c_str());
        return;
    }
    struct stat status;
    if (LogFile.back() == '/' || (stat(LogFile.c_str(), &status) == 0 && S_ISDIR(status.st_mode))) {
        gLogFile.open((LogFile + (LogFile.back() == '/' ? "" : "/") + "logfile").c_str());
        return;
    }
    gLogFile.openFile(gLogFile.withPid ? nameWithProcessId(LogFile, (long)getpid()) : LogFile);
}

int ChessApp::init(int argc, char **argv) {
    bool configFound = readConfiguration();

    gLogFile.resetLevels();
    gLogFile.addLevel("GUI", "gui");
    gLogFile.textFormat = LogFormat == 0 ? 1 : 0;
    gLogFile.enabled = LogLevel != 0 ? 1 : 0;
    gLogFile.withPid = LogPID != 0 ? 1 : 0;
    for (int level = 0; level <= LOG_GUI && level < (int)gLogFile.levels.size(); level++)
        gLogFile.levels[level].enabled = (LogLevel >> level) & 1;
    openLog();  // without a file the program runs unlogged

    if (!configFound)
        gLogFile.write(LOG_WARNING, "Config file %s not found, using default parameters", CONFIG_FILE_NAME);

    gLogFile.write(LOG_INFO, "%s", programName);
    gLogFile.write(LOG_INFO, "Compiled on %s", buildDateText());
    for (const auto &place : unreadableSettingsFiles) {
        gLogFile.write(LOG_WARNING, "Settings file %s passed over: %s", place.first.c_str(), place.second.c_str());
        // Told to the front end too, once it has chosen its protocol.
        settingsNotices.push_back("settings file " + place.first + " passed over: " + place.second);
    }
    if (configFound) {
        gLogFile.write(LOG_INFO, "Settings read from %s", settingsFile.c_str());
        if (!unknownSettingKeys.empty()) {
            std::string keys;
            for (const std::string &key : unknownSettingKeys) keys += (keys.empty() ? "'" : ", '") + key + "'";
            gLogFile.write(LOG_INFO, "Keys of %s that no setting has: %s", settingsFile.c_str(), keys.c_str());
        }
    } else {
        std::string places;
        for (const std::string &place : settingsFilePlaces()) places += (places.empty() ? "" : ", ") + place;
        gLogFile.write(LOG_INFO, "No settings file in %s", places.c_str());
    }

    engine = new ChessEngine();

    protocolInUse = 0;
    protocol = new ChessProtocolInitial(engine, this);
    protocol->install();

    quit = false;
    int exitCode = 0;
    if (handleCommandLine(argc, argv, exitCode)) {
        quit = true;
        return exitCode;
    }

    // The line buffer grows with the longest line read (a position line of a long game).
    inputBufferSize = INPUT_BUFFER_SIZE;
    inputBuffer = static_cast<char *>(calloc(inputBufferSize, 1));
    setvbuf(stdout, nullptr, _IONBF, 0);
    // Unbuffered, so that a pending line is still in the pipe where a
    // zero-timeout poll can see it (the search's without an input thread, a
    // console count's in both modes), not hidden in a stdio buffer.
    setvbuf(stdin, nullptr, _IONBF, 0);

    // The banner goes out before any input is read, so that it is always the
    // first line a front end sees (and the first line of the log).
    sendLine(bannerText);
    if (UseInputThread != 0) {
        searchRequested = false;
        inputThread = new ChessInputThread(this);
        inputThread->start();
        if (!inputThread->isStarted()) {
            gLogFile.write(LOG_WARNING, "input thread could not be started, reading input on the main thread");
            delete inputThread;
            inputThread = nullptr;
        }
    }
    // The search polls standard input only when nothing else reads it.
    engine->setInputPolling(inputThread == nullptr);
    return 1;
}

int ChessApp::run() {
    while (!quit) {
        if (!inputThread) {
            // End of input sets quit, so this never spins.
            readInputLine();
            continue;
        }
        bool taken = false;
        int32_t argument = 0;
        mutex.lock();
        while (!quit && !searchRequested) condition.wait(mutex);
        if (searchRequested && !quit) {
            taken = true;
            argument = searchArgument;
        }
        searchRequested = false;
        mutex.unlock();
        if (taken) engine->think(argument);
    }

    ponderOption = 0;
    engine->setPonder(false);
    engine->abort();
    engine->shutdown();
    return 1;
}

void ChessApp::shutdown() {
    if (inputThread) {
        // The input thread has left its loop already: quit is set.
        inputThread->join();
        delete inputThread;
        inputThread = nullptr;
    }
    delete protocol;
    protocol = nullptr;
    free(inputBuffer);
    inputBuffer = nullptr;
    inputBufferSize = 0;
    delete engine;
    engine = nullptr;
    gLogFile.write(LOG_INFO, "End.");
    gLogFile.close();
}

void ChessApp::sendLine(const char *text) { sendOutputLine("%s", text); }

void ChessApp::requestSearch(int32_t ponder) {
    if (!inputThread) {
        engine->think(ponder);
        return;
    }
    // The engine counts as searching (or pondering) from now on, so that a
    // "stop" or "ponderhit" that comes before the main thread has started the
    // search still reaches it.
    engine->prepareSearch(ponder);
    mutex.lock();
    searchArgument = ponder;
    searchRequested = true;
    condition.signal();
    mutex.unlock();
}

// Reads one line of standard input into the growing buffer, without its line
// end (a CR before the LF goes too): its length, or -1 at the end of input or
// on a read error. Text after a NUL byte is read but not seen by the commands.
long ChessApp::readLine() {
    ssize_t length = getline(&inputBuffer, &inputBufferSize, stdin);
    if (length < 0) return -1;
    if (length > 0 && inputBuffer[length - 1] == '\n') inputBuffer[--length] = 0;
    // A front end that ends its lines with CR LF gets the same commands.
    if (length > 0 && inputBuffer[length - 1] == '\r') inputBuffer[--length] = 0;
    return (long)length;
}

// A log line holds about 4000 characters: a longer input line is logged by
// its start and its length.
void ChessApp::logInputLine(long length) {
    const int LOGGED_LENGTH = 4000;
    if (length <= LOGGED_LENGTH)
        gLogFile.write(LOG_GUI, "<< %s", inputBuffer);
    else
        gLogFile.write(LOG_GUI, "<< %.*s... (%ld characters)", LOGGED_LENGTH, inputBuffer, length);
}

int ChessApp::pollJobInput(const char *stopWord) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(0, &readable);
    struct timeval zero = {0, 0};
    if (select(1, &readable, nullptr, nullptr, &zero) <= 0 || !FD_ISSET(0, &readable)) return JOB_GO_ON;
    const long length = readLine();
    if (length < 0) {
        // The front end is gone: the same end as "quit".
        jobQuit = true;
        return JOB_QUIT;
    }
    logInputLine(length);
    if (strcmp(inputBuffer, stopWord) == 0) return JOB_STOP;
    if (strcmp(inputBuffer, "quit") == 0) {
        jobQuit = true;
        return JOB_QUIT;
    }
    if (inputBuffer[0]) pendingLines.push_back(inputBuffer);
    return JOB_GO_ON;
}

int ChessApp::readInputLine() {
    if (quit || !inputBuffer) return 0;
    if (!pendingLines.empty()) {
        // Lines that came while a console count ran, in their order (logged then).
        const std::string line = pendingLines.front();
        pendingLines.pop_front();
        if (protocol->processCommand(line.c_str()) == 0) quit = true;
        return 1;
    }
    const long length = readLine();
    if (length < 0) {
        // End of input (or a read error) means the front end is gone: the same
        // orderly end as "quit", which also stops a running search.
        if (ferror(stdin))
            gLogFile.write(LOG_ERROR, "error reading standard input, quitting");
        else
            gLogFile.write(LOG_INFO, "end of input, quitting");
        protocol->processCommand("quit");
        engine->abort();
        quit = true;
        return 0;
    }
    logInputLine(length);
    if (!inputBuffer[0]) return 1;
    // The command works on its own copy: without an input thread a search it
    // starts reads the next lines into inputBuffer while the command still runs.
    const std::string line = inputBuffer;
    if (protocol->processCommand(line.c_str()) == 0) quit = true;
    return 1;
}

void ChessApp::inputLoop() {
    while (!quit) {
        readInputLine();
        if (quit) {
            mutex.lock();
            searchRequested = false;
            condition.signal();
            mutex.unlock();
        }
    }
}

#include "shell/app.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/select.h>

#include "log/logfile.h"
#include "log/output.h"
#include "protocol/protocol.h"
#include "search/engine.h"
#include "shell/settingsfile.h"

namespace {

const char *const CONFIG_FILE_NAME = "vantrel.ini";
const int INPUT_BUFFER_SIZE = ChessHost::LINE_BUFFER_SIZE;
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

ChessApp::ChessApp() : engine(nullptr), searchRequested(false), searchArgument(0), inputBuffer(nullptr) {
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

int ChessApp::init(int argc, char **argv) {
    bool configFound = readConfiguration();

    gLogFile.resetLevels();
    gLogFile.addLevel("GUI", "gui");
    gLogFile.textFormat = LogFormat == 0 ? 1 : 0;
    gLogFile.enabled = LogLevel != 0 ? 1 : 0;
    gLogFile.withPid = LogPID != 0 ? 1 : 0;
    for (int level = 0; level <= LOG_GUI && level < (int)gLogFile.levels.size(); level++)
        gLogFile.levels[level].enabled = (LogLevel >> level) & 1;
    gLogFile.open("logfile");  // without a file the program runs unlogged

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

    inputBuffer = static_cast<char *>(calloc(INPUT_BUFFER_SIZE, 1));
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
    engine->noInputPolling = inputThread != nullptr;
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

int ChessApp::pollJobInput(const char *stopWord) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(0, &readable);
    struct timeval zero = {0, 0};
    if (select(1, &readable, nullptr, nullptr, &zero) <= 0 || !FD_ISSET(0, &readable)) return JOB_GO_ON;
    char line[INPUT_BUFFER_SIZE];
    if (!fgets(line, sizeof line, stdin)) {
        // The front end is gone: the same end as "quit".
        jobQuit = true;
        return JOB_QUIT;
    }
    char *end = strchr(line, '\n');
    if (!end && strlen(line) == sizeof line - 1) {
        // Too long for a command: dropped whole, as between counts.
        int c;
        while ((c = getc(stdin)) != EOF && c != '\n') {
        }
        gLogFile.write(LOG_ERROR, "input line longer than %d characters ignored", INPUT_BUFFER_SIZE - 2);
        return JOB_GO_ON;
    }
    if (end) {
        if (end > line && end[-1] == '\r') end--;
        *end = 0;
    }
    gLogFile.write(LOG_GUI, "<< %s", line);
    if (strcmp(line, stopWord) == 0) return JOB_STOP;
    if (strcmp(line, "quit") == 0) {
        jobQuit = true;
        return JOB_QUIT;
    }
    if (line[0]) pendingLines.push_back(line);
    return JOB_GO_ON;
}

int ChessApp::readInputLine() {
    if (quit || !inputBuffer) return 0;
    if (!pendingLines.empty()) {
        // Lines that came while a console count ran, in their order (logged then).
        char line[INPUT_BUFFER_SIZE];
        snprintf(line, sizeof line, "%s", pendingLines.front().c_str());
        pendingLines.pop_front();
        if (protocol->processCommand(line) == 0) quit = true;
        return 1;
    }
    // fgets puts its terminator into the last byte only when the line filled the buffer.
    inputBuffer[INPUT_BUFFER_SIZE - 1] = 1;
    if (!fgets(inputBuffer, INPUT_BUFFER_SIZE, stdin)) {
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
    if (inputBuffer[INPUT_BUFFER_SIZE - 1] == 0 && inputBuffer[INPUT_BUFFER_SIZE - 2] != '\n') {
        // A line longer than the buffer is dropped whole: its rest must not be
        // taken for a command of its own.
        int c;
        while ((c = getc(stdin)) != EOF && c != '\n') {
        }
        gLogFile.write(LOG_ERROR, "input line longer than %d characters ignored", INPUT_BUFFER_SIZE - 2);
        engine->listener->onMessage("input line too long, ignored");
        return 1;
    }
    char *end = strchr(inputBuffer, '\n');
    if (end) {
        // A front end that ends its lines with CR LF gets the same commands.
        if (end > inputBuffer && end[-1] == '\r') end--;
        *end = 0;
    }
    gLogFile.write(LOG_GUI, "<< %s", inputBuffer);
    if (!inputBuffer[0]) return 1;
    // The command works on its own copy: without an input thread a search it
    // starts reads the next lines into inputBuffer while the command still runs.
    char line[INPUT_BUFFER_SIZE];
    memcpy(line, inputBuffer, strlen(inputBuffer) + 1);
    if (protocol->processCommand(line) == 0) quit = true;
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

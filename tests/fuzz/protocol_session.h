// A protocol session for the fuzz targets: the application object with a real
// engine, reading its commands from standard input on the main thread (no
// input thread, so a search reads the lines sent during it as it polls), and
// standard output gathered for the checks.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "protocol/protocol.h"
#include "search/engine.h"
#include "shell/app.h"

class FuzzProtocolSession {
public:
    // protocolLine ("uci" or "xboard") chooses the protocol once. After every
    // input stop is sent many times (each ends one search that commands held
    // back during a search may have started in turn), then closing.
    FuzzProtocolSession(const char *protocolLine, const char *stop, const char *closing) {
        for (int i = 0; i < 64; i++) this->closing += std::string(stop) + "\n";
        this->closing += closing;
        // Files the commands name are looked for in an empty directory of its
        // own (entered while the engine reads its input, so that the fuzzer's
        // own paths keep working).
        char dir[] = "/tmp/vantrel-fuzz-XXXXXX";
        if (!mkdtemp(dir)) abort();
        scratch = dir;
        output = memfd_create("vantrel-output", 0);
        if (output < 0) abort();
        setvbuf(stdout, nullptr, _IONBF, 0);
        setvbuf(stdin, nullptr, _IONBF, 0);
        char caller[4096];
        if (!getcwd(caller, sizeof caller) || chdir(dir) != 0) abort();
        app.readConfiguration();  // no "vantrel.ini" in the scratch directory: the defaults
        if (chdir(caller) != 0) abort();
        app.Hash = 1;
        app.engine = new ChessEngine();
        app.inputBufferSize = 4096;
        app.inputBuffer = static_cast<char *>(calloc(app.inputBufferSize, 1));
        app.protocol = new ChessProtocolInitial(app.engine, &app);
        app.protocol->install();
        run(std::string(protocolLine) + "\n");
    }

    // Feeds the text as the front end's input, followed by the closing lines,
    // and returns what the engine wrote.
    std::string run(const std::string &text) {
        const std::string input = text + "\n" + closing;
        int fds[2];
        if (pipe(fds) != 0) abort();
        // The pipe holds the whole input (the fuzzers keep inputs below its 64 KB).
        if (write(fds[1], input.data(), input.size()) != (ssize_t)input.size()) abort();
        close(fds[1]);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        clearerr(stdin);
        lseek(output, 0, SEEK_SET);
        if (ftruncate(output, 0) != 0) abort();
        fflush(stdout);
        const int savedOutput = dup(STDOUT_FILENO);
        if (dup2(output, STDOUT_FILENO) < 0) abort();

        char caller[4096];
        if (!getcwd(caller, sizeof caller) || chdir(scratch.c_str()) != 0) abort();
        app.quit = false;
        while (!app.quit) app.readInputLine();
        if (chdir(caller) != 0) abort();

        fflush(stdout);
        dup2(savedOutput, STDOUT_FILENO);
        close(savedOutput);
        std::string written;
        lseek(output, 0, SEEK_SET);
        char buffer[4096];
        for (ssize_t n; (n = read(output, buffer, sizeof buffer)) > 0;) written.append(buffer, (size_t)n);
        return written;
    }

    ~FuzzProtocolSession() {
        const std::string command = "rm -rf '" + scratch + "'";
        if (system(command.c_str()) != 0) {
        }
    }

    ChessEngine &engine() { return *app.engine; }

    ChessApp app;

private:
    int output = -1;
    std::string scratch;
    std::string closing;
};

// The lines of a text, split at line ends as the engine reads them (a CR
// before the LF dropped).
inline std::vector<std::string> fuzzLines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

inline bool fuzzStartsWith(const std::string &line, const char *prefix) {
    return line.compare(0, strlen(prefix), prefix) == 0;
}

// A protocol line made quick and small: perft depths above 3, big hash tables
// and many threads are cut down, and file names name files of the scratch
// directory only.
inline std::string fuzzBoundedLine(std::string line) {
    if (fuzzStartsWith(line, "perft") || fuzzStartsWith(line, "divide")) {
        size_t blank = line.find(' ');
        if (blank != std::string::npos && atoi(line.c_str() + blank + 1) > 3) line = line.substr(0, blank) + " 3";
    }
    if (fuzzStartsWith(line, "memory ") && atoi(line.c_str() + 7) > 8) line = "memory 8";
    if (fuzzStartsWith(line, "cores ") && atoi(line.c_str() + 6) > 2) line = "cores 2";
    if (fuzzStartsWith(line, "setoption ")) {
        const char *value = strcasestr(line.c_str(), "value ");
        if (strcasestr(line.c_str(), "name Hash") && value && atoi(value + 6) > 8)
            line = "setoption name Hash value 8";
        if (strcasestr(line.c_str(), "name Threads") && value && atoi(value + 6) > 2)
            line = "setoption name Threads value 2";
        for (char &c : line)
            if (c == '/') c = '_';
    }
    if (fuzzStartsWith(line, "option "))
        for (char &c : line)
            if (c == '/') c = '_';
    return line;
}

// A coordinate move as the protocols write it, or "0000".
inline bool isMoveText(const std::string &text) {
    if (text == "0000") return true;
    if (text.size() != 4 && text.size() != 5) return false;
    if (text[0] < 'a' || text[0] > 'h' || text[1] < '1' || text[1] > '8') return false;
    if (text[2] < 'a' || text[2] > 'h' || text[3] < '1' || text[3] > '8') return false;
    return text.size() == 4 || strchr("nbrq", text[4]);
}

// The one diagnostic log: levels with enable flags and counters, written as
// text lines or as an HTML table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct LogLevelEntry {
    uint8_t enabled;
    uint64_t count;
    std::string name;
    std::string cssClass;
};

enum { LOG_INFO = 0, LOG_DEBUG = 1, LOG_TRACE = 2, LOG_WARNING = 3, LOG_ERROR = 4, LOG_CRITICAL = 5, LOG_GUI = 6 };

class LogFile {
public:
    LogFile();
    ~LogFile();

    void resetLevels();
    int addLevel(const char *name, const char *cssClass);
    // Opens baseName with the process id (when withPid) and the format's
    // extension added; openFile opens the name as given. Both return 1 when
    // the log is open or off, 0 (said on standard error) when it cannot be written.
    int open(const char *baseName);
    int openFile(const std::string &name);
    void write(int level, const char *format, ...) __attribute__((format(printf, 3, 4)));
    void close();

    std::vector<LogLevelEntry> levels;
    std::string fileName;
    std::string styleSheet;
    std::string script;
    FILE *file;
    uint8_t textFormat;
    uint8_t enabled;
    uint8_t withPid;

private:
    void writeFailed();
    // Set by the first write that fails; read and set from any thread.
    int failed;
};

extern LogFile gLogFile;

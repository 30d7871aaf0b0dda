#include "log/logfile.h"

#include <cstdarg>
#include <ctime>
#include <sys/time.h>
#include <unistd.h>

LogFile gLogFile;

namespace {

const int MESSAGE_SIZE = 4096;

// Copies text into out with the characters that HTML gives a meaning replaced
// by entities, so a message such as "<< go" shows as written.
void escapeHtml(const char *text, char *out) {
    char *o = out;
    for (const char *c = text; *c; c++) {
        const char *entity = nullptr;
        switch (*c) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        default: *o++ = *c; continue;
        }
        while (*entity) *o++ = *entity++;
    }
    *o = 0;
}

}  // namespace

LogFile::LogFile()
    : styleSheet("html/style.css"), script("html/logchess.js"), file(nullptr), textFormat(0), enabled(1),
      withPid(0) {}

LogFile::~LogFile() { close(); }

void LogFile::resetLevels() {
    static const char *const names[6][2] = {{"INFO", "info"},       {"DEBUG", "debug"}, {"TRACE", "trace"},
                                            {"WARNING", "warning"}, {"ERROR", "error"}, {"CRITICAL", "critical"}};
    levels.clear();
    for (const auto &name : names) addLevel(name[0], name[1]);
}

int LogFile::addLevel(const char *name, const char *cssClass) {
    LogLevelEntry entry;
    entry.enabled = 1;
    entry.count = 0;
    entry.name = name;
    entry.cssClass = cssClass;
    levels.push_back(entry);
    return (int)levels.size() - 1;
}

int LogFile::open(const char *baseName) {
    if (!enabled) return 1;
    close();
    fileName = baseName;
    if (withPid) fileName += "_" + std::to_string((long)getpid());
    fileName += textFormat ? ".txt" : ".html";
    file = fopen(fileName.c_str(), "w");
    if (!file) return 0;
    if (!textFormat) {
        fprintf(file, "<!DOCTYPE HTML>\n<html>\n<head>\n<title>%s</title>\n", fileName.c_str());
        fprintf(file, "<link href=\"%s\" media=\"screen\" rel=\"stylesheet\" type=\"text/css\" />\n",
                styleSheet.c_str());
        fprintf(file, "<script type=\"text/javascript\" src=\"%s\"></script>\n", script.c_str());
        fprintf(file, "</head>\n<body>\n<table id=\"tablelog\">\n");
        fflush(file);
    }
    return 1;
}

void LogFile::write(int level, const char *format, ...) {
    if (!enabled || !file || level < 0 || (size_t)level >= levels.size() || !levels[level].enabled) return;
    LogLevelEntry &entry = levels[level];

    char message[MESSAGE_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);

    // Messages come from several threads; the counter is the only shared field written.
    __atomic_add_fetch(&entry.count, 1, __ATOMIC_RELAXED);

    struct timeval now;
    gettimeofday(&now, nullptr);
    time_t seconds = now.tv_sec;
    struct tm local;
    localtime_r(&seconds, &local);
    char stamp[64];
    snprintf(stamp, sizeof stamp, "%04u/%02u/%02u %02u:%02u:%02u.%03ld", (unsigned)(local.tm_year + 1900),
             (unsigned)(local.tm_mon + 1), (unsigned)local.tm_mday, (unsigned)local.tm_hour, (unsigned)local.tm_min,
             (unsigned)local.tm_sec, (long)(now.tv_usec / 1000));

    // One formatted write per message keeps lines from different threads whole.
    if (textFormat) {
        fprintf(file, "%s %-10s %s\n", stamp, entry.name.c_str(), message);
    } else {
        char escaped[MESSAGE_SIZE * 6];
        escapeHtml(message, escaped);
        fprintf(file, "<tr class=\"%s\"><th>%s</th><td>%s</td><td>%s</td></tr>\n", entry.cssClass.c_str(), stamp,
                entry.name.c_str(), escaped);
    }
    fflush(file);
}

void LogFile::close() {
    if (!file) return;
    if (enabled) {
        if (textFormat) {
            fprintf(file, "\n");
            for (const LogLevelEntry &entry : levels)
                fprintf(file, "%s = %llu\n", entry.name.c_str(), (unsigned long long)entry.count);
        } else {
            fprintf(file, "</table>\n<table id=\"logcount\">\n");
            for (const LogLevelEntry &entry : levels)
                fprintf(file,
                        "<tr><th><a href=\"#\" onclick=\"return showLevel('tablelog', '%s')\">%s</a></th>"
                        "<td>%llu</td></tr>\n",
                        entry.cssClass.c_str(), entry.name.c_str(), (unsigned long long)entry.count);
            fprintf(file, "</table>\n</body>\n</html>\n");
        }
    }
    fflush(file);
    fclose(file);
    file = nullptr;
}

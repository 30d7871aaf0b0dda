#include "log/logfile.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

LogFile gLogFile;

namespace {

const int MESSAGE_SIZE = 4096;

// LOG_STYLE_SHEET and LOG_SCRIPT: the text of html/style.css and html/logchess.js.
#include "log_viewer.inc"

// Whether the file named by a link in a page at pagePath resolves: the link
// taken as written when absolute, else from the page's own folder.
bool linkResolves(const std::string &pagePath, const std::string &link) {
    std::string path = link;
    const size_t slash = pagePath.rfind('/');
    if (link[0] != '/' && slash != std::string::npos) path = pagePath.substr(0, slash + 1) + link;
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Length of the well-formed UTF-8 sequence at text that is not a control
// character (C0, DEL or C1), or 0 when its first byte must be escaped.
size_t printableSequence(const unsigned char *text) {
    const unsigned char c = text[0];
    if (c < 0x80) return c >= 0x20 && c != 0x7F ? 1 : 0;
    auto continuation = [&](int i, unsigned char low, unsigned char high) {
        return text[i] >= low && text[i] <= high;
    };
    if (c >= 0xC2 && c <= 0xDF) {
        // U+0080 .. U+009F are the C1 control characters.
        return continuation(1, 0x80, 0xBF) && !(c == 0xC2 && text[1] <= 0x9F) ? 2 : 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        // No overlong forms (E0 below A0), no surrogates (ED above 9F).
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // No overlong forms (F0 below 90), nothing above U+10FFFF (F4 above 8F).
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2, 0x80, 0xBF) && continuation(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// Copies a message into out (room for 6 bytes per byte of text) so that it
// cannot disturb the file or whoever reads it: control characters and bytes
// that are not valid UTF-8 become visible escapes such as \x1b, and in the
// HTML form the characters that markup gives a meaning become entities, so a
// message such as "<< go" shows as written.
void writeVisible(const char *text, bool html, char *out) {
    static const char hexDigits[] = "0123456789abcdef";
    char *o = out;
    for (const unsigned char *c = (const unsigned char *)text; *c;) {
        const size_t length = printableSequence(c);
        if (length == 0) {
            *o++ = '\\';
            *o++ = 'x';
            *o++ = hexDigits[*c >> 4];
            *o++ = hexDigits[*c & 15];
            c++;
            continue;
        }
        const char *entity = nullptr;
        if (html) {
            switch (*c) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '"': entity = "&quot;"; break;
            default: break;
            }
        }
        if (entity) {
            while (*entity) *o++ = *entity++;
            c++;
            continue;
        }
        for (size_t i = 0; i < length; i++) *o++ = (char)*c++;
    }
    *o = 0;
}

}  // namespace

LogFile::LogFile()
    : styleSheet("html/style.css"), script("html/logchess.js"), file(nullptr), textFormat(0), enabled(1),
      withPid(0), failed(0) {}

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
    std::string name = baseName;
    if (withPid) name += "_" + std::to_string((long)getpid());
    name += textFormat ? ".txt" : ".html";
    return openFile(name);
}

int LogFile::openFile(const std::string &name) {
    if (!enabled) return 1;
    close();
    fileName = name;
    __atomic_store_n(&failed, 0, __ATOMIC_RELAXED);
    // Opened without waiting, so that a named pipe nobody reads cannot hang
    // the start; writes wait as usual.
    int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!file) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        fprintf(stderr, "log file %s cannot be written (%s): going on without a log\n", fileName.c_str(),
                strerror(error));
        return 0;
    }
    if (!textFormat) {
        fprintf(file, "<!DOCTYPE HTML>\n<html>\n<head>\n<title>%s</title>\n", fileName.c_str());
        // Beside a copy of the html/ folder the page links to it; anywhere else
        // (the folder of a front end, say) it carries its own copy, so that it
        // opens with its style and level switches wherever it is read.
        if (linkResolves(fileName, styleSheet))
            fprintf(file, "<link href=\"%s\" media=\"screen\" rel=\"stylesheet\" type=\"text/css\" />\n",
                    styleSheet.c_str());
        else
            fprintf(file, "<style media=\"screen\" type=\"text/css\">\n%s</style>\n", LOG_STYLE_SHEET);
        if (linkResolves(fileName, script))
            fprintf(file, "<script type=\"text/javascript\" src=\"%s\"></script>\n", script.c_str());
        else
            fprintf(file, "<script type=\"text/javascript\">\n%s</script>\n", LOG_SCRIPT);
        fprintf(file, "</head>\n<body>\n<table id=\"tablelog\">\n");
        if (fflush(file) != 0) writeFailed();
    }
    return 1;
}

// The first write that fails (a full disk, say) is reported once on standard
// error; the log writes nothing more until it is opened again.
void LogFile::writeFailed() {
    const int error = errno;
    if (__atomic_exchange_n(&failed, 1, __ATOMIC_RELAXED)) return;
    fprintf(stderr, "log file %s cannot be written (%s): going on without a log\n", fileName.c_str(),
            strerror(error));
}

void LogFile::write(int level, const char *format, ...) {
    if (!enabled || !file || level < 0 || (size_t)level >= levels.size() || !levels[level].enabled ||
        __atomic_load_n(&failed, __ATOMIC_RELAXED))
        return;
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

    char visible[MESSAGE_SIZE * 6];
    writeVisible(message, !textFormat, visible);
    // One formatted write per message keeps lines from different threads whole.
    int written;
    if (textFormat) {
        written = fprintf(file, "%s %-10s %s\n", stamp, entry.name.c_str(), visible);
    } else {
        written = fprintf(file, "<tr class=\"%s\"><th>%s</th><td>%s</td><td>%s</td></tr>\n", entry.cssClass.c_str(),
                          stamp, entry.name.c_str(), visible);
    }
    if (fflush(file) != 0 || written < 0) writeFailed();
}

void LogFile::close() {
    if (!file) return;
    if (enabled && !__atomic_load_n(&failed, __ATOMIC_RELAXED)) {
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

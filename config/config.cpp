#include "config/config.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool ChessConfigFile::loadConfig(const char *path) {
    problemText.clear();
    // Opened without waiting, so that a named pipe cannot hang the start.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) problemText = strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problemText = "not a regular file";
        close(fd);
        return false;
    }
    if (info.st_size > CONFIG_FILE_SIZE_LIMIT) {
        problemText = "larger than " + std::to_string(CONFIG_FILE_SIZE_LIMIT) + " bytes";
        close(fd);
        return false;
    }
    // One more byte than the limit tells a file that grew meanwhile.
    std::vector<char> text((size_t)info.st_size + 1);
    size_t size = 0;
    for (ssize_t got; size < text.size() && (got = read(fd, text.data() + size, text.size() - size)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            problemText = strerror(errno);
            close(fd);
            return false;
        }
        size += (size_t)got;
    }
    close(fd);
    if (size > (size_t)CONFIG_FILE_SIZE_LIMIT) {
        problemText = "larger than " + std::to_string(CONFIG_FILE_SIZE_LIMIT) + " bytes";
        return false;
    }
    // Every line is read whole, however long.
    for (size_t start = 0; start < size;) {
        const char *newline = (const char *)memchr(text.data() + start, '\n', size - start);
        const size_t end = newline ? (size_t)(newline - text.data()) : size;
        addLine(text.data() + start, end - start);
        start = end + 1;
    }
    return true;
}

void ChessConfigFile::addLine(const char *line, size_t size) {
    // Cut at the first control character (a carriage return, a tab, ...);
    // bytes above 127 stay, so UTF-8 names and values are kept.
    size_t length = 0;
    while (length < size && (unsigned char)line[length] >= 32) length++;
    if (length < 3 || line[0] == '#' || line[0] == ';') return;
    const char *equals = (const char *)memchr(line, '=', length);
    if (!equals) return;
    pairs.emplace_back(std::string(line, (size_t)(equals - line)), std::string(equals + 1, line + length));
}

const std::string *ChessConfigFile::find(const char *key) const {
    for (const auto &pair : pairs)
        if (pair.first == key) return &pair.second;
    return nullptr;
}

int ChessConfigFile::getInt(const char *key, int defaultValue) const {
    const std::string *value = find(key);
    if (!value) return defaultValue;
    // atoi's reading, but a number beyond the int range gives the nearest int
    // instead of whatever its low bits are.
    const long long number = strtoll(value->c_str(), nullptr, 10);
    return number > INT_MAX ? INT_MAX : number < INT_MIN ? INT_MIN : (int)number;
}

std::string ChessConfigFile::getString(const char *key, const char *defaultValue) const {
    const std::string *value = find(key);
    return value ? *value : std::string(defaultValue);
}

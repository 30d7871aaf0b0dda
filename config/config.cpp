#include "config/config.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool ChessConfigFile::loadConfig(const char *path) {
    FILE *in = fopen(path, "r");
    if (!in) return false;
    char line[1024];
    // fgets reads at most 1023 characters, so a longer line arrives in pieces.
    while (fgets(line, sizeof line, in)) {
        size_t length = 0;
        while (line[length] && (unsigned char)line[length] >= 32 && (unsigned char)line[length] <= 127) length++;
        line[length] = 0;
        if (length < 3 || line[0] == '#' || line[0] == ';') continue;
        const char *equals = strchr(line, '=');
        if (!equals) continue;
        pairs.emplace_back(std::string(line, equals - line), std::string(equals + 1));
    }
    fclose(in);
    return true;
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

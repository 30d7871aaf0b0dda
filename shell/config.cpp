#include "shell/config.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/types.h"
#include "shell/app.h"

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

bool ChessApp::readConfiguration() {
    Hash = 32;
    Book = 0;
    BookFile = "vantrelbook-20.bin";
    UseStrength = 0;
    StrengthELO = 2700;
    PersonalityFile = "";
    UsePersonality = 0;
    LogLevel = 0;
    MaxThreads = 1;
    MinSplitDepth = 4;
    BookSelectivity = 100;
    LogFormat = 0;
    LogPID = 0;
    UseNullMovePruning = 1;
    UseLMR = 1;
    DrawScore = 0;
    UseInputThread = 1;
    personalityOn = false;

    if (!config.loadConfig("vantrel.ini")) return false;

    // A key missing from an existing file takes these values, which differ from the
    // no-file values above for Hash and BookFile.
    Hash = clampInt(config.getInt("Hash", 0), 1, 16384);
    Book = config.getInt("Book", 0);
    BookFile = config.getString("BookFile", "vantrlebook-11.bin");
    BookSelectivity = clampInt(config.getInt("BookSelectivity", 100), 1, 100);
    UseStrength = config.getInt("UseStrength", 0);
    // Kept in the ranges of the options they are the defaults of, so that no
    // front end is offered a default outside its own range.
    StrengthELO = clampInt(config.getInt("StrengthELO", 2700), ELO_MIN, ELO_MAX);
    MaxThreads = clampInt(config.getInt("MaxThreads", 1), 1, 64);
    MinSplitDepth = config.getInt("MinSplitDepth", 4);
    if (MinSplitDepth <= 0) MinSplitDepth = 1;
    UsePersonality = config.getInt("UsePersonality", 0);
    PersonalityFile = config.getString("PersonalityFile", "");
    personalityOn = UsePersonality == 1;
    LogLevel = config.getInt("LogLevel", 0);
    LogFormat = config.getInt("LogFormat", 0);
    LogPID = config.getInt("LogPID", 0);
    UseNullMovePruning = config.getInt("UseNullMovePruning", 1);
    UseLMR = config.getInt("UseLMR", 1);
    DrawScore = clampInt(config.getInt("DrawScore", 0), DRAW_SCORE_MIN, DRAW_SCORE_MAX);
    UseInputThread = config.getInt("UseInputThread", 1);
    return true;
}

// Reader of ini-style "key=value" files (vantrel.ini and personality files).
#pragma once

#include <string>
#include <utility>
#include <vector>

// Ranges of the settings that the protocols also offer as options.
const int ELO_MIN = 1000, ELO_MAX = 2700;
const int DRAW_SCORE_MIN = -100, DRAW_SCORE_MAX = 100;

class ChessConfigFile {
public:
    // Appends every pair of the file, in file order; false when it cannot be opened.
    bool loadConfig(const char *path);
    // Value of the first pair with exactly this key (atoi rules), else the default.
    int getInt(const char *key, int defaultValue) const;
    std::string getString(const char *key, const char *defaultValue) const;

    // Pairs as written in the file: no trimming, case kept.
    std::vector<std::pair<std::string, std::string>> pairs;

private:
    const std::string *find(const char *key) const;
};

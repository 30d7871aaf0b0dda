// Reader of ini-style "key=value" files (vantrel.ini and personality files).
#pragma once

#include <string>
#include <utility>
#include <vector>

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

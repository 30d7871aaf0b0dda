// Reader of ini-style "key=value" files (vantrel.ini and personality files).
#pragma once

#include <string>
#include <utility>
#include <vector>

// Longest file read: settings files are a few hundred bytes, and a file that
// never ends (a device, say) must not be read for ever.
const long CONFIG_FILE_SIZE_LIMIT = 1L << 20;

class ChessConfigFile {
public:
    // Appends every pair of the file, in file order; false when it cannot be
    // read. Only a regular file of at most CONFIG_FILE_SIZE_LIMIT bytes is
    // read; problem() then says why another was refused.
    bool loadConfig(const char *path);
    // Why the last loadConfig refused a file that is there; empty after a
    // load, and for a name that leads to no file.
    const std::string &problem() const { return problemText; }
    // Value of the first pair with exactly this key (atoi rules), else the default.
    int getInt(const char *key, int defaultValue) const;
    std::string getString(const char *key, const char *defaultValue) const;

    // Pairs as written in the file: no trimming, case kept.
    std::vector<std::pair<std::string, std::string>> pairs;

private:
    const std::string *find(const char *key) const;
    void addLine(const char *line, size_t size);

    std::string problemText;
};

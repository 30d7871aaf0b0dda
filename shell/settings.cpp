// The program's settings: their values without a configuration file, and
// those that "vantrel.ini" gives.
#include <sys/stat.h>

#include "board/types.h"
#include "config/config.h"
#include "search/searchthread.h"
#include "shell/app.h"
#include "shell/settingsfile.h"

namespace {

// Every key a settings file may hold; others are named in the log.
const char *const SETTING_KEYS[] = {"Hash",           "Book",
                                    "BookFile",       "BookSelectivity",
                                    "UseStrength",    "StrengthELO",
                                    "MaxThreads",     "MinSplitDepth",
                                    "UsePersonality", "PersonalityFile",
                                    "LogLevel",       "LogFormat",
                                    "LogPID",         "LogFile",
                                    "UseNullMovePruning", "UseLMR",
                                    "DrawScore",      "UseInputThread"};

bool isSettingKey(const std::string &key) {
    for (const char *known : SETTING_KEYS)
        if (key == known) return true;
    return false;
}

}  // namespace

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
    LogFile = "";
    unknownSettingKeys.clear();
    UseNullMovePruning = 1;
    UseLMR = 1;
    DrawScore = 0;
    UseInputThread = 1;
    personalityOn = false;

    settingsFile.clear();
    unreadableSettingsFiles.clear();
    for (const std::string &place : settingsFilePlaces()) {
        if (config.loadConfig(place.c_str())) {
            settingsFile = place;
            break;
        }
        // A file that is there but cannot be read is passed over, and said so.
        struct stat status;
        if (!config.problem().empty() || stat(place.c_str(), &status) == 0)
            unreadableSettingsFiles.emplace_back(place, config.problem().empty() ? "cannot be read" : config.problem());
    }
    if (settingsFile.empty()) return false;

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
    // In plies; no search goes deeper than MAX_PLY, and the protocols scale it
    // to quarter plies, which a larger value would overflow.
    MinSplitDepth = clampInt(config.getInt("MinSplitDepth", 4), 1, MAX_PLY);
    UsePersonality = config.getInt("UsePersonality", 0);
    PersonalityFile = config.getString("PersonalityFile", "");
    personalityOn = UsePersonality == 1;
    LogLevel = config.getInt("LogLevel", 0);
    LogFormat = config.getInt("LogFormat", 0);
    LogPID = config.getInt("LogPID", 0);
    LogFile = config.getString("LogFile", "");
    UseNullMovePruning = config.getInt("UseNullMovePruning", 1);
    UseLMR = config.getInt("UseLMR", 1);
    DrawScore = clampInt(config.getInt("DrawScore", 0), DRAW_SCORE_MIN, DRAW_SCORE_MAX);
    UseInputThread = config.getInt("UseInputThread", 1);
    for (const auto &pair : config.pairs)
        if (!isSettingKey(pair.first)) unknownSettingKeys.push_back(pair.first);
    return true;
}

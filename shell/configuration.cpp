// The program's settings as they start: the declared defaults, and the
// values that "vantrel.ini" gives.
#include <sys/stat.h>

#include "config/config.h"
#include "protocol/settingtable.h"
#include "shell/app.h"
#include "shell/settingsfile.h"

namespace {
// Keeps every declared default, and puts a file's value over each key it holds.
void takeValues(ChessHost &host, const ChessConfigFile *file) {
    for (const ChessSettingDeclaration &declaration : allSettings()) {
        const char *key = file ? declaration.iniKey : nullptr;
        if (declaration.number)
            host.*declaration.number =
                key ? withinRange(declaration, file->getInt(key, declaration.defaultNumber)) : declaration.defaultNumber;
        else if (declaration.text)
            host.*declaration.text = key ? file->getString(key, declaration.defaultText) : declaration.defaultText;
    }
    host.personalityOn = host.UsePersonality == 1;
}

bool isSettingKey(const std::string &key) {
    for (const ChessSettingDeclaration &declaration : allSettings())
        if (declaration.iniKey && key == declaration.iniKey) return true;
    return false;
}
}  // namespace

bool ChessApp::readConfiguration() {
    takeValues(*this, nullptr);
    unknownSettingKeys.clear();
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
    // A key the file leaves out keeps the value it has without a file.
    takeValues(*this, &config);
    for (const auto &pair : config.pairs)
        if (!isSettingKey(pair.first)) unknownSettingKeys.push_back(pair.first);
    return true;
}

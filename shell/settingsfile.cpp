/*
 * Lists where a settings file may lie, in search order: working directory, user's configuration
 * folder, system file.
 */
#include "shell/settingsfile.h"

#include <cstdlib>

std::vector<std::string> settingsFilePlaces(const char *xdgConfigHome, const char *home, const char *systemFile) {
    std::vector<std::string> places = {"vantrel.ini"};
    // A relative or empty XDG_CONFIG_HOME counts as unset, so HOME decides; the two are never both
    // listed.
    if (xdgConfigHome && xdgConfigHome[0] == '/')
        places.push_back(std::string(xdgConfigHome) + "/vantrel/vantrel.ini");
    else if (home && home[0])
        places.push_back(std::string(home) + "/.config/vantrel/vantrel.ini");
    places.push_back(systemFile && systemFile[0] ? systemFile : VANTREL_SYSTEM_CONFIG_FILE);
    return places;
}

std::vector<std::string> settingsFilePlaces() {
    return settingsFilePlaces(getenv("XDG_CONFIG_HOME"), getenv("HOME"), getenv("VANTREL_SYSTEM_CONFIG"));
}

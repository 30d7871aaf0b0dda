// Where the settings file "vantrel.ini" is looked for: the working directory
// (front ends start each engine in a folder of its own), the user's
// configuration folder, then the system-wide file. The first that can be read
// is the only one used.
#pragma once

#include <string>
#include <vector>

// The system-wide file unless the build names another.
#ifndef VANTREL_SYSTEM_CONFIG_FILE
#define VANTREL_SYSTEM_CONFIG_FILE "/etc/vantrel.ini"
#endif

// The places in search order, from the values of XDG_CONFIG_HOME, HOME and
// VANTREL_SYSTEM_CONFIG (each null when unset). A relative or empty
// XDG_CONFIG_HOME is ignored, as the XDG rules ask, for $HOME/.config; without
// either there is no per-user place. An empty VANTREL_SYSTEM_CONFIG counts as
// unset.
std::vector<std::string> settingsFilePlaces(const char *xdgConfigHome, const char *home, const char *systemFile);

// The same for this process's environment.
std::vector<std::string> settingsFilePlaces();

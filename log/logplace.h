// Where the log file goes: the name a LogFile setting gives, else logfile.txt
// (or .html) in the working folder, unless that folder is no place for it (it
// cannot be written, or it is a system folder such as /usr/games, where
// front ends start engines), in which case the user's state folder.
#pragma once

#include <string>

// The folder of a log without a configured name, with its closing slash: ""
// for the working folder, else $XDG_STATE_HOME/vantrel/ or, when that variable
// is unset, empty or not an absolute path, $HOME/.local/state/vantrel/ (made
// when missing). From the working folder's name, whether it can be written,
// and the two variables (null when unset); "" as well when there is no state
// folder to use.
std::string defaultLogFolder(const std::string &workingFolder, bool workingFolderWritable,
                             const char *xdgStateHome, const char *home);
// The same for this process.
std::string defaultLogFolder();

// A configured log name with the process id put before its extension:
// "games/my.log" becomes "games/my_1234.log", "my" becomes "my_1234".
std::string nameWithProcessId(const std::string &name, long pid);

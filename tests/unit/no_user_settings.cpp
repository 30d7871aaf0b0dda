// Linked into every unit test program: no settings file of the user's or of
// the machine's reaches a test, since the per-user and system-wide places of
// the settings search point where nothing is. Tests of the search set their own.
#include <cstdlib>

namespace {

const bool pointedAway = [] {
    setenv("XDG_CONFIG_HOME", "/nonexistent/vantrel-unit-tests", 1);
    setenv("VANTREL_SYSTEM_CONFIG", "/nonexistent/vantrel-unit-tests/vantrel.ini", 1);
    return true;
}();

}  // namespace

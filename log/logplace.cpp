#include "log/logplace.h"

#include <cerrno>
#include <cstdlib>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folders that hold programs or the system's own files: a log written there
// is lost to a user (who cannot write them) or litters them (as root).
bool isSystemFolder(const std::string &folder) {
    static const char *const systemTops[] = {"/usr", "/bin", "/sbin", "/lib", "/lib64", "/etc", "/boot", "/opt"};
    if (folder == "/") return true;
    for (const char *top : systemTops) {
        const std::string prefix(top);
        if (folder == prefix || folder.compare(0, prefix.size() + 1, prefix + "/") == 0) return true;
    }
    return false;
}

// Makes every missing folder of path (which ends with a slash); false when one cannot be made.
bool makeFolders(const std::string &path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::string defaultLogFolder(const std::string &workingFolder, bool workingFolderWritable,
                             const char *xdgStateHome, const char *home) {
    if (workingFolderWritable && !isSystemFolder(workingFolder)) return "";
    std::string folder;
    if (xdgStateHome && xdgStateHome[0] == '/')
        folder = std::string(xdgStateHome) + "/vantrel/";
    else if (home && home[0] == '/')
        folder = std::string(home) + "/.local/state/vantrel/";
    else
        return "";
    return makeFolders(folder) ? folder : "";
}

std::string defaultLogFolder() {
    char working[PATH_MAX];
    const std::string folder = getcwd(working, sizeof working) ? working : "";
    return defaultLogFolder(folder, access(".", W_OK) == 0, getenv("XDG_STATE_HOME"), getenv("HOME"));
}

std::string nameWithProcessId(const std::string &name, long pid) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    // A dot that begins the last part names a hidden file, not an extension.
    const size_t partStart = slash == std::string::npos ? 0 : slash + 1;
    const bool hasExtension = dot != std::string::npos && dot > partStart;
    const std::string id = "_" + std::to_string(pid);
    return hasExtension ? name.substr(0, dot) + id + name.substr(dot) : name + id;
}

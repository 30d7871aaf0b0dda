// A file in a scratch directory of the fuzz process, rewritten for each input,
// for the readers that take a file name.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class FuzzScratchFile {
public:
    explicit FuzzScratchFile(const char *name) {
        char pattern[] = "/tmp/vantrel-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) abort();
        dir = pattern;
        path = dir + "/" + name;
    }
    ~FuzzScratchFile() {
        remove(path.c_str());
        rmdir(path.c_str());
        remove((path + ".target").c_str());
        rmdir(dir.c_str());
    }

    // Inputs whose first byte is 0xFF stand for a name that is no regular
    // file; the next byte picks which: a link to /dev/zero, a named pipe, a
    // folder, or (any other value) a link to the rest of the input written as
    // a regular file. Returns the kind (KIND_REGULAR for other inputs) and
    // leaves the name at path.
    enum Kind { KIND_REGULAR, KIND_ENDLESS_DEVICE, KIND_PIPE, KIND_FOLDER, KIND_LINK };
    Kind writeAny(const uint8_t *data, size_t size) {
        remove(path.c_str());
        rmdir(path.c_str());
        if (size < 2 || data[0] != 0xFF) {
            write(data, size);
            return KIND_REGULAR;
        }
        const std::string target = path + ".target";
        switch (data[1] % 4) {
        case 0:
            if (symlink("/dev/zero", path.c_str()) != 0) abort();
            return KIND_ENDLESS_DEVICE;
        case 1:
            if (mkfifo(path.c_str(), 0600) != 0) abort();
            return KIND_PIPE;
        case 2:
            if (mkdir(path.c_str(), 0700) != 0) abort();
            return KIND_FOLDER;
        default: {
            FILE *out = fopen(target.c_str(), "wb");
            if (!out) abort();
            if (size > 2) fwrite(data + 2, 1, size - 2, out);
            fclose(out);
            if (symlink(target.c_str(), path.c_str()) != 0) abort();
            return KIND_LINK;
        }
        }
    }
    const char *write(const uint8_t *data, size_t size) {
        remove(path.c_str());
        rmdir(path.c_str());
        FILE *out = fopen(path.c_str(), "wb");
        if (!out) abort();
        if (size) fwrite(data, 1, size, out);
        fclose(out);
        return path.c_str();
    }

    std::string dir, path;
};

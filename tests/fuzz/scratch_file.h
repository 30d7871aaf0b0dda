// A file in a scratch directory of the fuzz process, rewritten for each input,
// for the readers that take a file name.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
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
        rmdir(dir.c_str());
    }
    const char *write(const uint8_t *data, size_t size) {
        FILE *out = fopen(path.c_str(), "wb");
        if (!out) abort();
        if (size) fwrite(data, 1, size, out);
        fclose(out);
        return path.c_str();
    }

    std::string dir, path;
};

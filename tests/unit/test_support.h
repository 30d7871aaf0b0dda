// Helpers shared by the unit tests: captured standard output, files read and
// written in scratch places, the log opened in a scratch directory and a child
// process whose address space is capped.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "log/logfile.h"

// The whole content of a file; empty when it cannot be read.
inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Captures what the code under test writes to standard output.
class StdoutCapture {
public:
    StdoutCapture() {
        fflush(stdout);
        EXPECT_EQ(pipe(fds), 0);
        saved = dup(STDOUT_FILENO);
        dup2(fds[1], STDOUT_FILENO);
    }
    std::string finish() {
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        close(fds[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, (size_t)n);
        close(fds[0]);
        return text;
    }

private:
    int fds[2];
    int saved;
};

// Text files in /tmp that are removed when this object goes.
class TempFiles {
public:
    TempFiles() = default;
    TempFiles(const TempFiles &) = delete;
    TempFiles &operator=(const TempFiles &) = delete;
    ~TempFiles() {
        for (const std::string &name : names) remove(name.c_str());
    }
    // The name of a new file holding text; empty, with a failed check, when none could be made.
    std::string write(const std::string &text) {
        char name[] = "/tmp/vantrel-test-XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0) << name;
        if (fd < 0) return std::string();
        FILE *f = fdopen(fd, "w");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        names.push_back(name);
        return name;
    }

private:
    std::vector<std::string> names;
};

// A fixture that runs each test in a fresh empty directory of its own, for
// code that reads and writes files in the working directory.
class ScratchDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        char pattern[] = "/tmp/vantrel_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(oldDir), 0);
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    void writeFile(const char *name, const std::string &content) {
        FILE *out = fopen(name, "wb");
        ASSERT_NE(out, nullptr);
        fwrite(content.data(), 1, content.size(), out);
        fclose(out);
    }

    char oldDir[PATH_MAX];
    std::string dir;
};

// Opens the global log as a text file at base (".txt" is added), every level on.
inline int openTextLog(const std::string &base) {
    gLogFile.textFormat = 1;
    gLogFile.resetLevels();
    return gLogFile.open(base.c_str());
}

// The global log written as text into a scratch directory of its own.
class ScratchLog {
public:
    // Call under ASSERT_NO_FATAL_FAILURE: the test cannot go on without its log.
    void open() {
        ASSERT_TRUE(mkdtemp(dir));
        base = std::string(dir) + "/log";
        ASSERT_EQ(1, openTextLog(base));
    }
    // Closes the log and reads what it holds into text; the file and its
    // directory are removed. Call under ASSERT_NO_FATAL_FAILURE: a log file
    // that is not there fails the test.
    void finish(std::string &text) {
        gLogFile.close();
        std::string name = base + ".txt";
        bool present = access(name.c_str(), R_OK) == 0;
        text = readFile(name);
        remove(name.c_str());
        rmdir(dir);
        ASSERT_TRUE(present) << name;
    }

private:
    char dir[32] = "/tmp/vantrel-log-XXXXXX";
    std::string base;
};

// The address space the process holds now, in bytes (0 when unknown).
inline size_t addressSpaceInUse() {
    unsigned long pages = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    if (statm) {
        if (fscanf(statm, "%lu", &pages) != 1) pages = 0;
        fclose(statm);
    }
    return (size_t)pages * (size_t)sysconf(_SC_PAGESIZE);
}

// Runs a piece of code in a forked child whose address space can grow by at
// most 512 MB, so that a large allocation fails there and nowhere else. (The
// room is counted from what the child holds already: a sanitizer build holds
// terabytes of reserved shadow memory from the start.) The child logs as text
// into a scratch directory and sends its standard error to a file beside the
// log; it exits with 0 when the code returns true.
class CappedMemoryChild {
public:
    // Call under ASSERT_NO_FATAL_FAILURE. Fills in log and errors.
    template <class Body>
    void run(Body body) {
        char dir[] = "/tmp/vantrel-capped-XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        std::string base = std::string(dir) + "/log", errorName = std::string(dir) + "/stderr";
        fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FILE *err = freopen(errorName.c_str(), "w", stderr);
            openTextLog(base);
            const rlim_t room = ((rlim_t)512 << 20) + (rlim_t)addressSpaceInUse();
            struct rlimit limit = {room, room};
            setrlimit(RLIMIT_AS, &limit);
            bool ok = body();
            gLogFile.close();
            fflush(err);
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status));
        log = readFile(base + ".txt");
        errors = readFile(errorName);
        remove((base + ".txt").c_str());
        remove(errorName.c_str());
        rmdir(dir);
    }

    std::string log, errors;
};

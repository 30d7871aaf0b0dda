// EPD and perft suite files as a user may give them to the offline jobs. Each
// suite reads every line whatever it holds, its summary counts the lines it
// was given (scores never above the count), and the engine's position stays
// consistent.
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <vector>

#include "fuzz_target.h"
#include "scratch_file.h"
#include "search/engine.h"
#include "fuzz_engine.h"

namespace fuzz_epd {

ChessEngine &engine() {
    static ChessEngine *instance = newFuzzEngine();
    return *instance;
}

// What a suite prints, gathered from standard output.
class Output {
public:
    Output() {
        fd = memfd_create("vantrel-suite", 0);
        if (fd < 0) abort();
    }
    template <class Run>
    std::string of(Run run) {
        fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0 || dup2(fd, STDOUT_FILENO) < 0) abort();
        run();
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        std::string text;
        lseek(fd, 0, SEEK_SET);
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, (size_t)n);
        return text;
    }

private:
    int fd;
};

// The lines the suites read: pieces of at most 511 bytes up to and including
// a line end, as fgets gives them with a 512-byte buffer, each as far as its
// first NUL byte.
std::vector<std::string> suiteLines(const uint8_t *data, size_t size) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < size;) {
        size_t end = start;
        while (end < size && end - start < 511 && data[end] != '\n') end++;
        if (end < size && end - start < 511) end++;  // the line end belongs to the line
        std::string piece(reinterpret_cast<const char *>(data) + start, end - start);
        lines.push_back(piece.substr(0, piece.find('\0')));
        start = end;
    }
    return lines;
}

// The two numbers of the last line of the form "<label>a / b".
bool fraction(const std::string &text, const char *label, int &a, int &b) {
    const size_t at = text.rfind(label);
    return at != std::string::npos && sscanf(text.c_str() + at + strlen(label), "%d / %d", &a, &b) == 2;
}

// The score of the test suite's summary: the first "Score = a / b" directly
// followed by the list of bad results (the suite echoes what it reads, so the
// label alone may appear anywhere).
bool testSuiteScore(const std::string &text, int &a, int &b) {
    const std::string next = "\n\nBad results : \n";
    for (size_t at = text.find("\nScore = "); at != std::string::npos; at = text.find("\nScore = ", at + 1)) {
        int length = 0;
        if (sscanf(text.c_str() + at, "\nScore = %d / %d%n", &a, &b, &length) == 2 &&
            text.compare(at + (size_t)length, next.size(), next) == 0)
            return true;
    }
    return false;
}

}  // namespace fuzz_epd

FUZZ_TARGET(epd) {
    using namespace fuzz_epd;
    if (size > 8192) return 0;
    static FuzzScratchFile file("suite.epd");
    static Output output;
    const char *path = file.write(data, size);
    ChessEngine &e = engine();
    ChessPerft &suites = e.jobs();
    int a = 0, b = 0;

    // Every line of more than one character counts (and the perft suite's
    // lines of two or more whose position is accepted).
    int counted = 0, positions = 0;
    for (std::string line : suiteLines(data, size)) {
        if (line.size() <= 1) continue;
        counted++;
        for (char &c : line)
            if ((unsigned char)c < ' ') c = ' ';
        positions += e.setPosition(line.c_str());
    }

    // The EPD test suite, with a few nodes per position (a node limit bounds
    // every search, also one whose first ply explodes in captures).
    e.setSearchLimit(LIMIT_NODES, 2000);
    std::string text = output.of([&] { FUZZ_CHECK(suites.runTestSuite(path)); });
    if (counted > 0) {
        FUZZ_CHECK(testSuiteScore(text, a, b));
        FUZZ_CHECK(a >= 0 && a <= b && b == counted);
    }
    FUZZ_CHECK(e.currentGame().board.isConsistent());

    text = output.of([&] { FUZZ_CHECK(suites.runPerftSuite(path, 1)); });
    FUZZ_CHECK(fraction(text, "score = ", a, b));
    FUZZ_CHECK(a >= 0 && a <= b && b == positions);

    text = output.of([&] { FUZZ_CHECK(suites.checkFenSuite(path)); });
    FUZZ_CHECK(fraction(text, "Checked ", a, b));
    FUZZ_CHECK(a >= 0 && a <= b && b == counted);

    output.of([&] {
        FUZZ_CHECK(suites.runEvalSuite(path));
        FUZZ_CHECK(suites.runSeeTest(path));
    });
    FUZZ_CHECK(e.currentGame().board.isConsistent());
    return 0;
}

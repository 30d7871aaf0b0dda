// The perft suite (expected leaf counts per position) and the FEN check.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/output.h"
#include "movegen/perft.h"
#include "search/engine.h"

namespace {

// Checks the move generator and the FEN reader against files of positions. For each line
// runPerftSuite has scanPerftEntries collect the listed depths and counts, sets the position,
// counts its leaves to the asked depth and compares. checkFenSuite only asks isValidFen about each
// line and prints those refused. Both return false only when the file cannot be opened, so
// mismatches show in the printed totals and not in the result.
const int LINE_SIZE = 512;

// One ";D<depth> <count>" entry of a perft-suite line.
struct PerftEntry {
    int depth;
    uint64_t count;
};

// Entries beyond this many on one line are dropped.
const int MAX_ENTRIES = 32;
// A further digit is taken only while the depth is below this, so it ends at 999999 at most and
// cannot overflow.
const int MAX_LISTED_DEPTH = 100000;

// Reads the entries after the first ";" of the line.
int scanPerftEntries(const char *line, PerftEntry *entries) {
    // For ";D5 4865609" the semicolon leads to AFTER_SEMICOLON, the D to DEPTH, the blank after
    // the 5 to COUNT, and the end of the text closes the entry as depth 5, count 4865609.
    enum { BEFORE, AFTER_SEMICOLON, DEPTH, COUNT };
    int state = BEFORE, count = 0;
    PerftEntry current = {0, 0};
    // The loop has no end condition because the terminating zero must still pass the closing step,
    // or the last entry of a line would be lost.
    for (const char *p = line;; p++) {
        char c = *p;
        // A blank ends a count but not a depth, where it leads on to the count.
        bool closes = c == 0 || c == ';' || (c == ' ' && state == COUNT);
        if ((state == DEPTH || state == COUNT) && closes) {
            // An entry that ends while still in its depth has no count and is not stored.
            if (state == COUNT && count < MAX_ENTRIES) entries[count++] = current;
            state = AFTER_SEMICOLON;
        }
        if (c == 0) break;
        switch (state) {
        case BEFORE:
        case AFTER_SEMICOLON:
            if (c == ';')
                state = AFTER_SEMICOLON;
            else if (state == AFTER_SEMICOLON && (c == 'D' || c == 'd')) {
                current.depth = 0;
                current.count = 0;
                state = DEPTH;
            }
            break;
        case DEPTH:
            if (c >= '0' && c <= '9') {
                // A depth of more digits than any depth has stays at a large value.
                if (current.depth < MAX_LISTED_DEPTH) current.depth = current.depth * 10 + (c - '0');
            }
            else if (c == ' ')
                state = COUNT;
            else
                state = AFTER_SEMICOLON;  // not an entry
            break;
        case COUNT:
            if (c >= '0' && c <= '9')
                current.count = current.count * 10 + (uint64_t)(c - '0');
            else
                state = AFTER_SEMICOLON;
            break;
        }
    }
    return count;
}

// Removes the line end that fgets keeps.
void cutLineEnd(char *line) {
    size_t length = strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = 0;
}

}  // namespace

// The buffer needs 17 bytes: 16 digits, padded with zeros, and the terminator.
void formatHashKey(uint64_t key, char *buffer) { sprintf(buffer, "%016llx", (unsigned long long)key); }

bool ChessPerft::runPerftSuite(const char *file, int depth) {
    FILE *in = fopen(file, "r");
    if (!in) {
        reportFileNotFound(file);
        return false;
    }
    int score = 0, positions = 0;
    char line[LINE_SIZE];
    while (fgets(line, sizeof line, in)) {
        if (strlen(line) < 2) continue;
        // Turns the line end into a blank, which the scan then takes as the end of the last count.
        for (char *p = line; *p; p++)
            if ((unsigned char)*p < ' ') *p = ' ';
        PerftEntry entries[MAX_ENTRIES];
        int entryCount = scanPerftEntries(line, entries);

        engine->clearHash();
        // A position the engine refuses is left out of the total as well as the score.
        if (!engine->setPosition(line)) continue;
        // The count is a member that outlives one line, so it is set back before each position.
        nodes = 0;
        countPerft(depth);
        // The expected count is the one listed for the depth that was searched.
        for (int i = 0; i < entryCount; i++)
            if (entries[i].depth == depth) {
                // Only the first entry with the searched depth decides. A position that lists no
                // such depth still adds to the total and so can't score.
                if (entries[i].count == nodes) score++;
                break;
            }
        positions++;
    }
    fclose(in);
    printf("score = %d / %d\n", score, positions);
    fflush(stdout);
    return true;
}

bool ChessPerft::checkFenSuite(const char *file) {
    FILE *in = fopen(file, "r");
    if (!in) {
        reportFileNotFound(file);
        return false;
    }
    printf("Check FEN suite : '%s'\n", file);
    unsigned count = 0, valid = 0;
    char line[LINE_SIZE];
    while (fgets(line, sizeof line, in)) {
        if (strlen(line) <= 1) continue;
        // Without this the check would see the line end, and the message would break before its
        // closing quote.
        cutLineEnd(line);
        count++;
        if (isValidFen(line))
            valid++;
        else
            printf("Invalid FEN String : '%s'\n", line);
    }
    fclose(in);
    printf("Checked %u / %u valid FEN string\n", valid, count);
    fflush(stdout);
    return true;
}

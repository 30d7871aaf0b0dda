/*
 * Turns search reports into aligned text lines. Both callbacks end in print, which has formatLine
 * build the text from the variation, time, score and speed, then writes it to standard output and
 * to the log. The formatting functions keep no state and write into buffers of the caller; the
 * silent flag stops a report before any formatting is done.
 */
#include "protocol/console.h"

#include <cstdio>
#include <cstring>

#include "board/movetext.h"
#include "board/timer.h"
#include "log/logfile.h"

namespace {
const size_t TEXT_SIZE = 4096;
}

void ChessEngineListenerConsole::formatScore(char *out, size_t size, int32_t score) {
    // Mate scores lie near MATE_VALUE and are shown in moves, not plies: MATE_VALUE - 3 gives 3 /
    // 2 + 1 = "+M2", and -(MATE_VALUE - 4) gives "-M2". Other scores are divided by 100, so -5
    // becomes "-0.05" and 0 becomes "+0.00".
    if (score <= -MATE_BOUND)
        snprintf(out, size, "-M%d", (MATE_VALUE + score) / 2);
    else if (score >= MATE_BOUND)
        snprintf(out, size, "+M%d", (MATE_VALUE - score) / 2 + 1);
    else
        snprintf(out, size, score < 0 ? "%.2f" : "+%.2f", (double)((float)score / 100.0f));
}

int ChessEngineListenerConsole::speed(uint64_t nodes, double elapsedMicros) {
    return (int)(float)nodeRate(nodes, elapsedMicros, MICROS_PER_MILLISECOND);
}

void ChessEngineListenerConsole::formatVariation(char *out, size_t size, const ChessMove *moves, int32_t count) {
    size_t used = 0;
    // With no moves the result is an empty string, so size must be at least 1.
    out[0] = 0;
    for (int32_t i = 0; i < count; i++) {
        char move[16];
        moveToLongAlgebraic(moves[i], move);
        size_t length = strlen(move);
        // An overlong variation is cut after its last whole move.
        if (used + length + 2 > size) break;
        // The 2 in the test above reserves the blank and the terminating zero. With size 12, two
        // four-character moves fill 10 characters and a third is dropped.
        memcpy(out + used, move, length);
        used += length;
        out[used++] = ' ';
        out[used] = 0;
    }
}

void ChessEngineListenerConsole::formatLine(char *out, size_t size, bool full, uint32_t depth, int32_t score,
                                            const ChessMove *moves, int32_t count, uint64_t nodes, uint32_t selDepth,
                                            int32_t bound, double elapsedMicros) {
    char variation[TEXT_SIZE];
    char time[32];
    char scoreText[32];
    formatVariation(variation, sizeof variation, moves, count);
    ChessTimer::format(time, elapsedMicros);
    formatScore(scoreText, sizeof scoreText, score);
    int nodeSpeed = speed(nodes, elapsedMicros);
    if (full) {
        char boundChar = bound == BOUND_UPPER ? '-' : bound == BOUND_LOWER ? '+' : ' ';
        snprintf(out, size, "%2d/%-2u%c %s %llu %6d %7s %s", (int)depth, (unsigned)selDepth, boundChar, time,
                 (unsigned long long)nodes, nodeSpeed, scoreText, variation);
    } else {
        // The seven blanks match the width of depth, selective depth and bound in the full line
        // while both depths have at most two digits.
        snprintf(out, size, "       %s %llu %6d %7s %s", time, (unsigned long long)nodes, nodeSpeed, scoreText,
                 variation);
    }
}

void ChessEngineListenerConsole::print(bool full, uint32_t depth, int32_t score, const ChessMove *moves,
                                       int32_t count, uint64_t nodes, uint32_t selDepth, int32_t bound,
                                       double elapsedMicros) {
    if (silent) return;
    char line[TEXT_SIZE + 128];
    formatLine(line, sizeof line - 1, full, depth, score, moves, count, nodes, selDepth, bound, elapsedMicros);
    size_t length = strlen(line);
    // Overwrites the terminating zero, which is restored below before the log reads the line as a
    // string.
    line[length] = '\n';
    // One write per line: the line end goes with the text.
    fwrite(line, 1, length + 1, stdout);
    fflush(stdout);
    line[length] = 0;
    gLogFile.write(LOG_INFO, "%s", line);
}

void ChessEngineListenerConsole::onPV(uint32_t depth, int32_t score, const ChessMove *moves, int32_t count,
                                      uint64_t nodes, uint32_t selDepth, int32_t bound, double elapsedMicros) {
    print(true, depth, score, moves, count, nodes, selDepth, bound, elapsedMicros);
}

void ChessEngineListenerConsole::onMultiPV(uint32_t line, uint32_t depth, int32_t score, const ChessMove *moves,
                                           int32_t count, uint64_t nodes, uint32_t selDepth, double elapsedMicros,
                                           int32_t bound) {
    // Only the first variation gets the full line. Here bound arrives after elapsedMicros, the
    // reverse of onPV, and is put back in order for print.
    print(line == 1, depth, score, moves, count, nodes, selDepth, bound, elapsedMicros);
}

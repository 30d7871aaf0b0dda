/*
 * Turns microseconds into clock text, dropping fractions of a millisecond: 3,723,004,000 gives
 * 01:02:03.004.
 */
#include "board/timer.h"

#include <cstdint>
#include <cstdio>

void ChessTimer::format(char *buffer, double elapsedMicros) {
    unsigned ms = (unsigned)(uint64_t)(elapsedMicros * 0.001);
    sprintf(buffer, "%02u:%02u:%02u.%03u", ms / 3600000, ms % 3600000 / 60000, ms % 60000 / 1000, ms % 1000);
}

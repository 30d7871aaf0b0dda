// Wall-clock stopwatch.
#pragma once

#include <cstdint>
#include <sys/time.h>

const double MICROS_PER_SECOND = 1000000.0;
const double MICROS_PER_MILLISECOND = 1000.0;
// A run too short for the clock to see counts as this long.
const double SHORTEST_MEASURED_MICROS = 16000.0;

// Nodes (or leaves) per second, or per another unit of time, over a time in microseconds.
inline double nodeRate(uint64_t nodes, double elapsedMicros, double unitMicros = MICROS_PER_SECOND) {
    return (double)nodes * unitMicros / (elapsedMicros > 0 ? elapsedMicros : SHORTEST_MEASURED_MICROS);
}

class ChessTimer {
public:
    ChessTimer() { reset(); }
    void reset() {
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        startSeconds = tv.tv_sec;
        startMicros = tv.tv_usec;
    }
    // Microseconds since reset.
    double elapsed() const {
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        return (double)(tv.tv_sec - startSeconds) * 1000000.0 + (double)(tv.tv_usec - startMicros);
    }
    // Writes "hh:mm:ss.mmm" for a duration in microseconds.
    static void format(char *buffer, double elapsedMicros);

private:
    long startSeconds;
    long startMicros;
};

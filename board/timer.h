// Wall-clock stopwatch.
#pragma once

#include <sys/time.h>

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

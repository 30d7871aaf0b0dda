/*
 * Sends formatted lines to standard output and then the log; missing-file reports go to the log
 * and standard error.
 */
#include "log/output.h"

#include <cstdarg>
#include <cstdio>

#include "log/logfile.h"

void sendOutputLine(const char *fmt, ...) {
    char line[4096 + 1];
    va_list args;
    va_start(args, fmt);
    int length = vsnprintf(line, sizeof line - 1, fmt, args);
    va_end(args);
    if (length < 0) length = 0;
    // vsnprintf returns the untruncated length, so a 5000-character result is cut to the 4095
    // actually stored.
    if (length > (int)sizeof line - 2) length = (int)sizeof line - 2;
    line[length] = '\n';
    // One write per line, so lines from different threads never interleave.
    fwrite(line, 1, (size_t)length + 1, stdout);
    fflush(stdout);
    // The newline overwrote the terminator; the log needs one and ends its lines itself.
    line[length] = 0;
    gLogFile.write(LOG_GUI, ">> %s", line);
}

void reportFileNotFound(const char *file) {
    gLogFile.write(LOG_ERROR, "file not found : %s", file);
    fprintf(stderr, "file not found : %s\n", file);
    fflush(stderr);
}

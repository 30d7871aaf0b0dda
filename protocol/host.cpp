/*
 * Formats into a stack buffer, where vsnprintf truncates and terminates, then calls sendLine.
 */
#include "protocol/host.h"

#include <cstdarg>
#include <cstdio>

void ChessHost::sendFormatted(const char *format, ...) {
    char buffer[LINE_BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    sendLine(buffer);
}

#include "protocol/uci.h"

#include <cstring>

#include "shell/app.h"

int64_t ChessEngineListenerUCI::pollInput() {
    if (app) app->readInputLine();
    return 0;
}

int ChessProtocolUCI::processCommand(const char *line) {
    if (strcmp(line, "quit") == 0) return 0;
    return 1;
}

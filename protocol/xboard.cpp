#include "protocol/xboard.h"

#include <cstring>

#include "shell/app.h"

int64_t ChessEngineListenerXBoard::pollInput() {
    if (app) app->readInputLine();
    return 0;
}

int ChessProtocolXBoard::processCommand(const char *line) {
    if (strcmp(line, "quit") == 0) return 0;
    return 1;
}

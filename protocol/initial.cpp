#include <cstring>

#include "log/logfile.h"
#include "protocol/host.h"
#include "protocol/protocol.h"
#include "protocol/uci.h"
#include "protocol/xboard.h"
#include "search/engine.h"

namespace {

// Replaces the initial protocol (the caller) by the chosen one and hands it the
// command that chose it. The caller is deleted here: only locals are used after.
void switchProtocol(ChessHost *app, ChessProtocol *chosen, uint32_t word, const char *name, const char *command) {
    delete app->protocol;
    app->protocol = nullptr;
    app->protocolInUse = word;
    gLogFile.write(LOG_INFO, "using protocol %s", name);
    app->protocol = chosen;
    chosen->install();
    chosen->processCommand(command);
}

}  // namespace

int ChessProtocolInitial::processCommand(const char *line) {
    ChessHost *application = app;
    ChessEngine *chessEngine = engine;
    if (strcmp(line, "uci") == 0) {
        switchProtocol(application, new ChessProtocolUCI(chessEngine, application), 1, "UCI", "uci");
        return 1;
    }
    if (strcmp(line, "xboard") == 0) {
        switchProtocol(application, new ChessProtocolXBoard(chessEngine, application), 2, "XBoard", "xboard");
        return 1;
    }
    if (strncmp(line, "setvalue ", 9) == 0) {
        const char *first = strchr(line, ' ');
        const char *second = first ? strchr(first + 1, ' ') : nullptr;
        if (first && second) chessEngine->setValue(first + 1, second + 1);
        return 1;
    }
    if (strcmp(line, "quit") == 0) return 0;
    gLogFile.write(LOG_ERROR, "unknown protocol '%s'", line);
    return 0;
}

// The console counts (perft, perftd, divide) of the protocols, which read
// their stop and "quit" while they count.
#include "movegen/perft.h"
#include "protocol/host.h"
#include "protocol/protocol.h"
#include "search/engine.h"

bool ChessProtocol::runConsoleCount(void (ChessPerft::*count)(int), int depth, const char *stopWord) {
    ChessPerft &perft = engine->jobs();
    ChessHost *application = app;
    perft.interruption = [application, stopWord] {
        return application->pollJobInput(stopWord) != ChessHost::JOB_GO_ON;
    };
    (perft.*count)(depth);
    perft.interruption = nullptr;
    const bool quit = application->jobQuit;
    application->jobQuit = false;
    return !quit;
}

/*
 * Turns init's result and jobExitStatus into the exit status; init returning 0 skips shutdown.
 */
#include "shell/app.h"

int main(int argc, char **argv) {
    raiseStackLimit();
    ChessApp app;
    int status = 0;
    if (app.init(argc, argv)) {
        app.run();
        app.shutdown();
        status = app.jobExitStatus >= 0 ? app.jobExitStatus : 1;
    }
    return status;
}

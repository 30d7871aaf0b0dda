// Command-line jobs of the evaluation and static-exchange runs.
#include "search/engine.h"
#include "shell/app.h"

// Runs the evaluation and static-exchange jobs alike: size the table, start a new game, set the
// limit, hand the file over, shut the engine down.
void ChessApp::runEvalSuite(const char *file) {
    engine->setHashSize(Hash);
    engine->newGame();
    engine->setSearchLimit(LIMIT_MOVETIME, 10000000);
    engine->jobs().runEvalSuite(file);
    engine->shutdown();
}

void ChessApp::runSeeTest(const char *file) {
    engine->setHashSize(Hash);
    engine->newGame();
    engine->setSearchLimit(LIMIT_MOVETIME, 10000000);
    engine->jobs().runSeeTest(file);
    engine->shutdown();
}

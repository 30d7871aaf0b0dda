// The -buildbook job: a book file from the games of a PGN file.
#include <cstdio>
#include <unistd.h>

#include "book/bookbuilder.h"
#include "search/engine.h"
#include "shell/app.h"

// The engine's book jobs run with a table of this size, whatever the configuration says.
static const int BUILD_BOOK_HASH_MB = 32;

void ChessApp::runBuildBook(const char *pgnFile, const char *bookFile, int depth, int minGames) {
    engine->setHashSize(BUILD_BOOK_HASH_MB);
    engine->newGame();
    ChessBookBuilder *builder = new ChessBookBuilder();
    builder->echoErrors = true;
    // A running count only for a person watching: never into a file or a pipe.
    builder->showProgress = isatty(STDERR_FILENO) != 0;
    if (builder->build(pgnFile, bookFile, depth, minGames) && builder->bookWritten())
        printf("Book file %s: %d entries from %d games (%d with errors)\n", bookFile, builder->entriesWritten(),
               builder->gamesRead(), builder->gamesWithErrors());
    fflush(stdout);
    delete builder;
}

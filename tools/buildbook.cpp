// The -buildbook job: a book file from the games of a PGN file.
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "log/logfile.h"

#include "book/bookbuilder.h"
#include "search/engine.h"
#include "shell/app.h"

// The engine's book jobs run with a table of this size, whatever the configuration says.
static const int BUILD_BOOK_HASH_MB = 32;

// True when both names lead to one file, by whatever links.
static bool sameFile(const char *a, const char *b) {
    struct stat first, second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void ChessApp::runBuildBook(const char *pgnFile, const char *bookFile, int depth, int minGames) {
    // The book would replace the games it is made from.
    if (sameFile(pgnFile, bookFile)) {
        gLogFile.write(LOG_ERROR, "build opening book : the book file %s is the PGN file, nothing written", bookFile);
        fprintf(stderr, "build opening book : the book file %s is the PGN file, nothing written\n", bookFile);
        return;
    }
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

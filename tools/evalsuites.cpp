// Evaluation run and static-exchange run over files of positions.
#include <cstdio>
#include <cstring>
#include <string>

#include "board/timer.h"
#include "eval/see.h"
#include "log/output.h"
#include "movegen/movegen.h"
#include "movegen/perft.h"
#include "search/engine.h"

namespace {

// Items per second, truncated; a run too short to measure counts as one microsecond.
int ratePerSecond(int count, double elapsedMicros) {
    // The floor of one microsecond keeps the division below from a zero: 500 items in 250000
    // microseconds give 2000 a second.
    double seconds = elapsedMicros > 0 ? elapsedMicros / 1000000.0 : 0.000001;
    double rate = count / seconds;
    // A double beyond the range of int must not be converted, so it is held at the largest int.
    // 5000 items in no measurable time would come to 5000000000.
    return rate > 2147483647.0 ? 2147483647 : (int)rate;
}

}  // namespace

bool ChessPerft::runEvalSuite(const char *file) {
    FILE *in = fopen(file, "r");
    if (!in) {
        reportFileNotFound(file);
        return false;
    }
    ChessTimer timer;
    int count = 0;
    char line[512];
    while (fgets(line, sizeof(line), in)) {
        if (strlen(line) < 2) continue;
        // Line ends and tabs become blanks, so that the position and its value print on one line.
        for (char *p = line; *p; p++)
            if ((unsigned char)*p < ' ') *p = ' ';
        if (engine->setPosition(line)) printf("%s ; eval %d\n", line, engine->evaluatePosition());
        count++;
    }
    fclose(in);
    double elapsed = timer.elapsed();
    char text[32];
    ChessTimer::format(text, elapsed);
    printf("\nTime : %s\n", text);
    printf("Speed : %d eval/s\n", ratePerSecond(count, elapsed));
    return true;
}

bool ChessPerft::runSeeTest(const char *file) {
    FILE *in = fopen(file, "r");
    if (!in) {
        reportFileNotFound(file);
        return false;
    }
    ChessTimer timer;
    int positions = 0, evaluations = 0;
    char line[512];
    ChessMoveList moves;
    while (fgets(line, sizeof(line), in)) {
        size_t length = strlen(line);
        if (length <= 1) continue;
        // Looks at pairs of characters up to the last full pair; a line without "bm" adds nothing
        // to either count.
        for (size_t n = 0; n + 1 < length; n++) {
            if (line[n] != 'b' || line[n + 1] != 'm') continue;
            // The position is the text before "bm"; the best move itself is not used.
            std::string fen(line, n);
            engine->clearHash();
            if (!engine->setPosition(fen.c_str())) continue;
            int count = generateLegalMoves(*board, moves, board->inCheck());
            // The results are dropped, as the run measures only speed. Each legal move counts as
            // one evaluation.
            for (int i = 0; i < count; i++) staticExchange(*board, moves[i].move);
            evaluations += count;
            positions++;
        }
    }
    fclose(in);
    double elapsed = timer.elapsed();
    char text[32];
    ChessTimer::format(text, elapsed);
    printf("Count positions = %d\n", positions);
    printf("Count SEE = %d\n", evaluations);
    printf("Time = %s\n", text);
    printf("Speed : %d SEE/s\n", ratePerSecond(evaluations, elapsed));
    return true;
}

// The UCI command interpreter and its listener.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/protocol.h"
#include "protocol/settingchanges.h"
#include "movegen/perft.h"
#include "search/thread.h"

class ChessEngineListenerUCI : public ChessEngineListener {
public:
    ChessEngineListenerUCI() : engine(nullptr), silent(0), protocol(nullptr), app(nullptr) {}

    void onSearchEnd(uint32_t endState) override;
    void onPV(uint32_t depth, int32_t score, const ChessMove *moves, int32_t count, uint64_t nodes, uint32_t selDepth,
              int32_t bound, double elapsedMicros) override;
    void onMultiPV(uint32_t line, uint32_t depth, int32_t score, const ChessMove *moves, int32_t count,
                   uint64_t nodes, uint32_t selDepth, double elapsedMicros, int32_t bound) override;
    void onHashFull(int32_t permille) override;
    void onDepth(uint32_t depth) override;
    // Without an input thread the search reads pending input through here.
    int64_t pollInput() override;
    void onCurrMove(ChessMove move, uint32_t number) override;
    void onDepthZeroScore(int32_t score) override;
    void onMessage(const char *text) override;

    // Texts of the info lines, public so that they can be checked on their own.
    // "cp" or "mate" and the value that goes with it.
    static const char *scoreKind(int32_t score);
    static int scoreValue(int32_t score);
    // "", "upperbound " or "lowerbound ".
    static const char *boundText(int32_t bound);
    static int milliseconds(double elapsedMicros);
    static uint32_t nodesPerSecond(uint64_t nodes, double elapsedMicros);
    // A principal-variation info line; multiPVLine 0 gives the single-line form.
    static void formatPVLine(char *out, size_t size, uint32_t multiPVLine, uint32_t depth, int32_t score,
                             const ChessMove *moves, int32_t count, uint64_t nodes, uint32_t selDepth, int32_t bound,
                             double elapsedMicros, int chess960, int64_t tbHits = -1);

    ChessEngine *engine;
    uint8_t silent;
    ChessProtocol *protocol;
    ChessHost *app;

private:
    int chess960() const;
    int64_t tablebaseHits() const;
};

class ChessProtocolUCI : public ChessProtocol {
public:
    ChessProtocolUCI(ChessEngine *engine, ChessHost *app);
    void install() override { installListener(listener); }
    int processCommand(const char *line) override;

    // Reads the parameters of a go line into the engine's clocks and limits;
    // returns the ponder request.
    int applyGoParameters(const char *line);
    // The listener's end of a search: the best-move line, held answers, new game.
    void searchEnded(uint32_t endState);

    ChessEngineListenerUCI listener;
    uint8_t debug;

private:
    int dispatch(const char *line);
    void identify();
    void goCommand(const char *line);
    void positionCommand(const char *line);
    void readyCommand();
    void stopCommand();
    void ponderhitCommand();
    int quitCommand();
    int countCommand(const char *line, void (ChessPerft::*count)(int));
    void newGameCommand(const char *line);
    void setOptionCommand(const char *line);
    int addSearchMove(const char *token, size_t length, ChessMove *moves, int count);
    bool consoleCommandAllowed(const char *line);

    void sendBestMove(ChessMove best, ChessMove ponder, int chess960);

    // A search is requested or running and its end has not been reported yet.
    bool busy() const { return searchesRequested != searchesFinished; }
    // Commands that need an idle engine end a running search first (it answers as
    // on "stop"). With the input thread the command waits for that end; without
    // it the command is kept and runs after the search (false is returned).
    bool waitUntilIdle(const char *line);
    void releaseHeldAnswer();

    // Search bookkeeping shared by the command thread and the searching thread,
    // under searchLock. (Lock order: searchLock before the engine's state lock.)
    ChessMutex searchLock;
    ChessCondition searchDone;
    uint32_t searchesRequested;
    uint32_t searchesFinished;
    // The running search is a ponder search: its answer waits for "ponderhit" or "stop".
    bool holdForPonderhit;
    // The running search has no limit: its answer waits for "stop".
    bool holdForStop;
    // A held search ended: its moves wait for the command that releases them.
    bool answerOwed;
    ChessMove heldBest;
    ChessMove heldPonder;
    int heldChess960;
    // What the options change (the rules both protocols share).
    ChessSettings settings;
    // The last go line looked for a mate and gave no other limit: it runs
    // until "stop" unless it finds that mate, and then answers at once.
    bool mateOnly;
    // The last go line gave no limit that ends its search (infinite, or a mate alone).
    bool endless;
    // Without the input thread: commands that ended the search, run after it.
    std::vector<std::string> deferredCommands;
};

// The XBoard (protocol version 2) command interpreter and its listener.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "board/timer.h"
#include "protocol/protocol.h"
#include "protocol/settingchanges.h"
#include "protocol/xboard_text.h"
#include "search/engine.h"
#include "search/thread.h"

class ChessEngineListenerXBoard : public ChessEngineListener {
public:
    ChessEngineListenerXBoard() : engine(nullptr), silent(0), protocol(nullptr), app(nullptr), muted(false) {}

    void onSearchEnd(uint32_t endState) override;
    void onPV(uint32_t depth, int32_t score, const ChessMove *moves, int32_t count, uint64_t nodes, uint32_t selDepth,
              int32_t bound, double elapsedMicros) override;
    void onMultiPV(uint32_t line, uint32_t depth, int32_t score, const ChessMove *moves, int32_t count,
                   uint64_t nodes, uint32_t selDepth, double elapsedMicros, int32_t bound) override;
    // Without an input thread the search reads pending input through here,
    // and runs the commands that waited for an earlier search.
    int64_t pollInput() override;
    bool hasQueuedInput() override;
    // Notices go out as telluser, which a front end shows; a bare line would
    // be read as a command. An illegal move is the protocol's own bare reply.
    void onMessage(const char *text) override;
    void onIllegalMove(const char *text) override;

    // No thinking line is sent from now until the next search starts: the
    // running search is about a position the front end has left.
    void muteThinking() { setMuted(true); }
    void setMuted(bool value);

    // A thinking line: depth, score, time in centiseconds, nodes, variation.
    static void formatThinkingLine(char *out, size_t size, uint32_t depth, int32_t score, double elapsedMicros,
                                   uint64_t nodes, const ChessMove *moves, int32_t count, int chess960);

    ChessEngine *engine;
    uint8_t silent;
    ChessProtocol *protocol;
    ChessHost *app;

private:
    void sendThinking(uint32_t depth, int32_t score, double elapsedMicros, uint64_t nodes, const ChessMove *moves,
                      int32_t count);

    // Held while a thinking line is checked and written, so that none goes
    // out once the command thread has muted the search.
    ChessMutex outputLock;
    bool muted;
};

class ChessProtocolXBoard : public ChessProtocol {
public:
    ChessProtocolXBoard(ChessEngine *engine, ChessHost *app);
    void install() override { installListener(listener); }
    int processCommand(const char *line) override;

    // The listener's end of a search: the move and hint, pondering, the real
    // search after a ponder search, deferred work.
    void searchEnded(uint32_t endState);
    // Without the input thread: a command that waited for an earlier search
    // can run from inside the running one, and runs one of them.
    bool queuedCommandReady() const;
    void runQueuedCommand();

    ChessEngineListenerXBoard listener;

    // Game state of the interpreter.
    int32_t movesReceived;
    uint8_t forceMode;
    uint8_t goReceived;
    // Read by the searching thread for the thinking lines.
    std::atomic<uint8_t> post;
    // The opponent's move that came while the engine pondered on another one.
    char pendingMove[PENDING_MOVE_SIZE];

    // The clocks as the front end sends them, in centiseconds: "time" is the
    // engine's, "otim" its opponent's. Each goes to its colour when a search starts.
    std::atomic<int32_t> engineTime;
    std::atomic<int32_t> opponentTime;
    // The search limit that the next search gets ("level", "st", "sd").
    ChessLimitKind limitKind;
    int64_t limitValue;
    int incrementMs;
    // Analysis mode: from "analyze" to "exit"; every change of the position
    // (a move, "undo", "remove", "setboard", "new") restarts the analysis.
    bool analysing;

    // What a search is, for the commands that come while it runs.
    enum SearchKind { KIND_NORMAL, KIND_PONDER, KIND_ANALYSIS };

private:
    int dispatch(const char *line);
    void runDeferred();

    void moveInput(const char *line);
    // Plays the opponent's move; true when the engine is to answer it.
    bool playOpponentMove(const char *move);
    void goCommand(const char *line);
    void newGameCommand(const char *line);
    void resetGame();
    void applySettings();
    void undoCommand(const char *line, int count);
    void setboardCommand(const char *line);
    void variantCommand(const char *line);
    void levelCommand(const char *line);
    void analyzeCommand(const char *line);
    void exitCommand();
    void moveNowCommand();
    void easyCommand();
    void forceCommand();
    void resultCommand();
    int quitCommand();
    int consoleCommand(const char *line);
    void sendFeatures();
    void pingCommand(const char *line);
    void hardCommand();
    void coresCommand(const char *line);
    void memoryCommand(const char *line);
    void egtpathCommand(const char *line);
    void optionCommand(const char *line);
    // Sizes the table within the memory the front end gave, less the pawn
    // tables of the threads.
    void applyMemoryLimit();
    // A setting given while the engine ponders or analyses takes effect at
    // once: that search ends and starts again with it. The search for the
    // engine's own move keeps it until it ends.
    void restartForSettings();
    // Ends the running search without wanting its result (abort, or stop).
    void abandonSearch(bool abortIt);
    // Without the input thread: keeps a command until the running search is over.
    void deferCommand(const char *line);
    void sendOwedPongs();

    // Starts a search of the given kind on the current game (the engine is idle).
    void startSearch(SearchKind kind);
    // The same from the end of a search, with searchLock held.
    void startSearchFromEnd(SearchKind kind);
    // Hands the engine the clocks and limit for a search (searchLock held).
    void prepareSearch(SearchKind kind);
    void startAnalysisIfWanted();
    void sendEngineMove();
    void sendGameEnd();

    // A search is requested or running and its end has not been reported yet.
    bool busy() const { return searchesRequested != searchesFinished; }
    // How a command that needs the game to itself treats a running search.
    enum WaitPolicy { WAIT_FOR_MOVE, ABANDON_SEARCH };
    // True when the engine is idle and the command can run. A ponder search or
    // an analysis is ended first; a search for the engine's move is waited for,
    // or abandoned under ABANDON_SEARCH. Without the input thread the command
    // cannot wait inside the search: it is kept and runs after it (false).
    bool waitUntilIdle(const char *line, WaitPolicy policy);
    void endForIdle(WaitPolicy policy);

    // Search bookkeeping shared by the command thread and the searching thread.
    ChessMutex searchLock;
    ChessCondition searchDone;
    uint32_t searchesRequested;
    uint32_t searchesFinished;
    SearchKind runningKind;
    // The running search's result is not wanted: nothing is sent or started at its end.
    bool abandoned;
    // The opponent's move matched the ponder move while the ponder search ran:
    // if the search ended as a ponder search all the same, the move is played
    // and the real search starts.
    bool ponderHitPending;
    char ponderHitMove[PENDING_MOVE_SIZE];
    // The reply the engine ponders on, as it was sent in the hint.
    char hintText[PENDING_MOVE_SIZE];
    ChessMove hintMove;
    // The abandoned ponder search or analysis starts again when it has ended.
    bool restartPending;
    // Pings that came while the engine thought on its own move: answered after the move.
    std::vector<int32_t> owedPongs;
    // Times the engine's own move, for its clock while it ponders.
    ChessTimer moveTimer;

    // Without the input thread: the commands and searches that wait for the
    // running search to end, in the order they came.
    struct DeferredAction {
        bool isSearch;
        SearchKind kind;
        std::string line;
    };
    std::deque<DeferredAction> deferred;
    int commandDepth;
    // A queued command is being run from inside a search: if it has to wait
    // again it goes back to the front, and the queue waits for that search.
    bool requeueAtFront;
    bool queueBlocked;

    // The settings the option lines, "cores" and "memory" change.
    ChessSettings settings;
    // Variations of an analysis (the other searches show one).
    int analysisLines;
    // The thread count last given, and the memory "memory" gave in MB (0: none).
    int coresWanted;
    int64_t memoryMb;
    int tableMb;
};

#include "protocol/xboard.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "board/movetext.h"
#include "log/logfile.h"
#include "protocol/host.h"
#include "search/engine.h"

namespace {

// Longest FEN text "setboard" takes; a longer one is refused.
const size_t MAX_FEN_LENGTH = 255;
// Moves per control, and the engine's moves to go, of a new game.
const int DEFAULT_MOVES_PER_CONTROL = 40;
// Six characters per move of the longest variation, plus the terminator.
const size_t VARIATION_TEXT_SIZE = MAX_PLY * 6 + 1;

bool startsWith(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// The text after the first blank of a command, or null without a blank.
const char *argumentOf(const char *line) {
    const char *blank = strchr(line, ' ');
    return blank ? blank + 1 : nullptr;
}

// The word "result" alone or followed by a blank (not "resultx").
bool isResultCommand(const char *line) { return startsWith(line, "result") && (line[6] == 0 || line[6] == ' '); }

// Commands after which no thinking line of the running search is wanted: they
// leave its position (a move is told apart in moveInput, where a move that
// was pondered on keeps its search).
bool leavesPosition(const char *line) {
    return strcmp(line, "undo") == 0 || strcmp(line, "remove") == 0 || strcmp(line, "new") == 0 ||
           startsWith(line, "setboard ") || strcmp(line, "exit") == 0 || isResultCommand(line) ||
           startsWith(line, "variant ") || strcmp(line, "quit") == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Listener

void ChessEngineListenerXBoard::formatThinkingLine(char *out, size_t size, uint32_t depth, int32_t score,
                                                   double elapsedMicros, uint64_t nodes, const ChessMove *moves,
                                                   int32_t count, int chess960) {
    char variation[VARIATION_TEXT_SIZE];
    if (count > MAX_PLY) count = MAX_PLY;
    xboardVariationText(moves, count < 0 ? 0 : count, chess960, variation, sizeof variation);
    double centis = elapsedMicros * 0.0001;
    int time = centis >= 2147483647.0 ? 2147483647 : centis <= 0.0 ? 0 : (int)centis;
    snprintf(out, size, "%d %d %d %llu %s", (int)depth, (int)xboardScore(score), time, (unsigned long long)nodes,
             variation);
}

void ChessEngineListenerXBoard::sendThinking(uint32_t depth, int32_t score, double elapsedMicros, uint64_t nodes,
                                             const ChessMove *moves, int32_t count) {
    if (!protocol || !static_cast<ChessProtocolXBoard *>(protocol)->post.load(std::memory_order_relaxed)) return;
    char line[4096];
    formatThinkingLine(line, sizeof line, depth, score, elapsedMicros, nodes, moves, count,
                       engine ? engine->position().chess960 : 0);
    outputLock.lock();
    if (!muted) app->sendLine(line);
    outputLock.unlock();
}

void ChessEngineListenerXBoard::setMuted(bool value) {
    outputLock.lock();
    muted = value;
    outputLock.unlock();
}

void ChessEngineListenerXBoard::onSearchEnd(uint32_t endState) {
    if (protocol) static_cast<ChessProtocolXBoard *>(protocol)->searchEnded(endState);
}

void ChessEngineListenerXBoard::onPV(uint32_t depth, int32_t score, const ChessMove *moves, int32_t count,
                                     uint64_t nodes, uint32_t selDepth, int32_t bound, double elapsedMicros) {
    (void)selDepth, (void)bound;
    sendThinking(depth, score, elapsedMicros, nodes, moves, count);
}

void ChessEngineListenerXBoard::onMultiPV(uint32_t line, uint32_t depth, int32_t score, const ChessMove *moves,
                                          int32_t count, uint64_t nodes, uint32_t selDepth, double elapsedMicros,
                                          int32_t bound) {
    (void)line, (void)selDepth, (void)bound;
    sendThinking(depth, score, elapsedMicros, nodes, moves, count);
}

int64_t ChessEngineListenerXBoard::pollInput() {
    ChessProtocolXBoard *xboard = static_cast<ChessProtocolXBoard *>(protocol);
    if (xboard && xboard->queuedCommandReady()) {
        xboard->runQueuedCommand();
        return 1;
    }
    return app ? app->readInputLine() : 0;
}

bool ChessEngineListenerXBoard::hasQueuedInput() {
    return protocol && static_cast<ChessProtocolXBoard *>(protocol)->queuedCommandReady();
}

void ChessEngineListenerXBoard::onMessage(const char *text) { app->sendFormatted("telluser %s", text); }

void ChessEngineListenerXBoard::onIllegalMove(const char *text) { app->sendLine(text); }

// ---------------------------------------------------------------------------
// Protocol

ChessProtocolXBoard::ChessProtocolXBoard(ChessEngine *engine, ChessHost *app)
    : ChessProtocol(engine, app),
      movesReceived(0),
      forceMode(0),
      goReceived(0),
      post(1),
      engineTime(0),
      opponentTime(0),
      limitKind(LIMIT_MOVETIME),
      limitValue(5000000),
      incrementMs(0),
      analysing(false),
      searchesRequested(0),
      searchesFinished(0),
      runningKind(KIND_NORMAL),
      abandoned(false),
      ponderHitPending(false),
      hintMove(MOVE_NONE),
      restartPending(false),
      commandDepth(0),
      requeueAtFront(false),
      queueBlocked(false),
      settings(engine, app, [app](const char *text) { app->sendFormatted("telluser %s", text); }),
      analysisLines(1),
      coresWanted(1),
      memoryMb(0),
      tableMb(0) {
    pendingMove[0] = 0;
    ponderHitMove[0] = 0;
    hintText[0] = 0;
}

int ChessProtocolXBoard::processCommand(const char *line) {
    // Without the input thread, once a command waits for the search every later
    // one waits behind it, so that they run in the order they came; only
    // "quit" and "?" act at once.
    if (!deferred.empty() && strcmp(line, "quit") != 0 && strcmp(line, "?") != 0) {
        // It silences the running search now, though it runs later.
        if (isMoveLine(line) || leavesPosition(line)) listener.muteThinking();
        deferred.push_back(DeferredAction{false, KIND_NORMAL, line});
        return 1;
    }
    commandDepth++;
    int result = dispatch(line);
    // Without the input thread, what had to wait for a search runs once it is
    // over. Searches started from here come back here, so this never nests.
    if (commandDepth == 1 && result) runDeferred();
    commandDepth--;
    return result;
}

void ChessProtocolXBoard::runDeferred() {
    while (!deferred.empty() && !busy() && !app->quit) {
        DeferredAction action = deferred.front();
        deferred.pop_front();
        if (action.isSearch)
            startSearch(action.kind);
        else
            dispatch(action.line.c_str());
    }
}

bool ChessProtocolXBoard::queuedCommandReady() const {
    return !app->inputThread && !deferred.empty() && !deferred.front().isSearch && !queueBlocked;
}

void ChessProtocolXBoard::runQueuedCommand() {
    const std::string line = deferred.front().line;
    deferred.pop_front();
    commandDepth++;
    requeueAtFront = true;
    const int result = dispatch(line.c_str());
    requeueAtFront = false;
    commandDepth--;
    // A console count that read "quit" ends the program as "quit" does.
    if (!result) app->quit = true;
}

void ChessProtocolXBoard::deferCommand(const char *line) {
    if (requeueAtFront) {
        // Taken from the queue and still waiting: it keeps its place, and the
        // commands behind it wait for the running search too.
        deferred.push_front(DeferredAction{false, KIND_NORMAL, line});
        queueBlocked = true;
    } else {
        deferred.push_back(DeferredAction{false, KIND_NORMAL, line});
    }
}

int ChessProtocolXBoard::dispatch(const char *line) {
    if (leavesPosition(line)) listener.muteThinking();
    if (isMoveLine(line)) {
        moveInput(line);
    } else if (startsWith(line, "time ")) {
        engineTime.store(readClockCentis(line + 5), std::memory_order_relaxed);
    } else if (startsWith(line, "otim ")) {
        opponentTime.store(readClockCentis(line + 5), std::memory_order_relaxed);
    } else if (strcmp(line, "go") == 0) {
        goCommand(line);
    } else if (strcmp(line, "quit") == 0) {
        return quitCommand();
    } else if (strcmp(line, "xboard") == 0) {
        if (waitUntilIdle(line, ABANDON_SEARCH)) applySettings();
    } else if (strcmp(line, "undo") == 0) {
        undoCommand(line, 1);
    } else if (strcmp(line, "remove") == 0) {
        undoCommand(line, 2);
    } else if (strcmp(line, "force") == 0) {
        forceCommand();
    } else if (isResultCommand(line)) {
        resultCommand();
    } else if (strcmp(line, "analyze") == 0) {
        analyzeCommand(line);
    } else if (strcmp(line, "exit") == 0) {
        exitCommand();
    } else if (startsWith(line, "setboard ")) {
        setboardCommand(line);
    } else if (strcmp(line, "?") == 0) {
        moveNowCommand();
    } else if (strcmp(line, "new") == 0) {
        newGameCommand(line);
    } else if (strcmp(line, "easy") == 0) {
        easyCommand();
    } else if (strcmp(line, "hard") == 0) {
        hardCommand();
    } else if (strcmp(line, "post") == 0) {
        post.store(1, std::memory_order_relaxed);
    } else if (strcmp(line, "nopost") == 0) {
        post.store(0, std::memory_order_relaxed);
    } else if (startsWith(line, "accepted ") || startsWith(line, "refused ")) {
        // The front end's answers to the feature lines need nothing.
    } else if (startsWith(line, "protover ")) {
        if (waitUntilIdle(line, WAIT_FOR_MOVE)) sendFeatures();
    } else if (startsWith(line, "ping ")) {
        pingCommand(line);
    } else if (startsWith(line, "st ")) {
        searchLock.lock();
        limitKind = LIMIT_MOVETIME;
        limitValue = (int64_t)readInt32(line + 3) * 1000000;
        searchLock.unlock();
    } else if (startsWith(line, "sd ")) {
        searchLock.lock();
        limitKind = LIMIT_DEPTH;
        limitValue = readInt32(line + 3);
        searchLock.unlock();
    } else if (startsWith(line, "level ")) {
        levelCommand(line);
    } else if (startsWith(line, "variant ")) {
        variantCommand(line);
    } else if (startsWith(line, "cores ")) {
        coresCommand(line);
    } else if (startsWith(line, "memory ")) {
        memoryCommand(line);
    } else if (strcmp(line, "#") == 0 || strcmp(line, ".") == 0 || strcmp(line, "computer") == 0) {
        // Nothing to do.
    } else if (strcmp(line, "printBoard") == 0 || startsWith(line, "eval") || startsWith(line, "printHashKey") ||
               startsWith(line, "printFEN") || startsWith(line, "perftd ") || startsWith(line, "perft ") ||
               startsWith(line, "divide ")) {
        return consoleCommand(line);
    } else if (startsWith(line, "option ")) {
        optionCommand(line);
    } else if (startsWith(line, "egtpath ")) {
        egtpathCommand(line);
    }
    // Anything else is ignored without a reply.
    return 1;
}

// ---------------------------------------------------------------------------
// Search bookkeeping

void ChessProtocolXBoard::endForIdle(WaitPolicy policy) {
    // A ponder search that already has the opponent's move goes on into the
    // real search; that one is waited for.
    if (ponderHitPending || pendingMove[0]) return;
    switch (runningKind) {
    case KIND_ANALYSIS:
        abandonSearch(true);
        break;
    case KIND_PONDER:
        abandonSearch(false);
        break;
    case KIND_NORMAL:
        if (policy == ABANDON_SEARCH) abandonSearch(true);
        break;
    }
}

void ChessProtocolXBoard::abandonSearch(bool abortIt) {
    abandoned = true;
    restartPending = false;
    if (abortIt)
        engine->abort();
    else
        engine->stop();
}

void ChessProtocolXBoard::restartForSettings() {
    searchLock.lock();
    if (busy() && !abandoned) {
        if (runningKind == KIND_ANALYSIS) {
            abandonSearch(true);
            restartPending = true;
        } else if (runningKind == KIND_PONDER && !pendingMove[0]) {
            // Stopped, a ponder search takes its predicted reply back; its end plays it again.
            abandonSearch(false);
            restartPending = true;
        }
    }
    searchLock.unlock();
}

bool ChessProtocolXBoard::waitUntilIdle(const char *line, WaitPolicy policy) {
    searchLock.lock();
    while (busy()) {
        endForIdle(policy);
        if (!app->inputThread) {
            // Inside the search's input poll: the command runs when the search is over.
            deferCommand(line);
            searchLock.unlock();
            return false;
        }
        searchDone.wait(searchLock);
    }
    searchLock.unlock();
    // The engine finishes the report of the last search.
    engine->waitUntilIdle();
    return true;
}

void ChessProtocolXBoard::prepareSearch(SearchKind kind) {
    searchesRequested++;
    runningKind = kind;
    abandoned = false;
    ponderHitPending = false;
    pendingMove[0] = 0;

    // The engine moves for the side to move: "time" is its clock, "otim" the other.
    const int side = (int)engine->position().side;
    ChessSearchLimits limits = engine->searchLimits();
    limits.clock[side] = (float)engineTime.load(std::memory_order_relaxed) * 10.0f;
    limits.clock[side ^ 1] = (float)opponentTime.load(std::memory_order_relaxed) * 10.0f;
    limits.increment[BLACK] = limits.increment[WHITE] = incrementMs;
    limits.movesToGo = app->movesPerControl ? app->movesLeft : 0;
    gLogFile.write(LOG_DEBUG, "clocks: engine %d cs, opponent %d cs, increment %d ms",
                   (int)engineTime.load(std::memory_order_relaxed),
                   (int)opponentTime.load(std::memory_order_relaxed), incrementMs);
    if (kind == KIND_ANALYSIS)
        limits.limitBy(LIMIT_INFINITE, 0);
    else
        limits.limitBy(limitKind, limitValue);
    engine->setSearchLimits(limits);
    engine->setMultiPV(kind == KIND_ANALYSIS ? analysisLines : 1);
    app->infiniteSearch = kind == KIND_ANALYSIS ? 1 : 0;
    app->ponderSearch = kind == KIND_PONDER ? 1 : 0;
    if (kind == KIND_NORMAL) moveTimer.reset();
    queueBlocked = false;
    listener.setMuted(false);
}

void ChessProtocolXBoard::startSearch(SearchKind kind) {
    searchLock.lock();
    prepareSearch(kind);
    searchLock.unlock();
    // Without the input thread the search runs here and now.
    app->requestSearch(kind == KIND_PONDER ? 1 : 0);
}

void ChessProtocolXBoard::startSearchFromEnd(SearchKind kind) {
    if (!app->inputThread) {
        // Without the input thread the next search runs after this one has
        // returned, not nested inside its report, and before the commands
        // that wait for the engine to be idle (they act on it as on any search).
        deferred.push_front(DeferredAction{true, kind, std::string()});
        return;
    }
    prepareSearch(kind);
    app->requestSearch(kind == KIND_PONDER ? 1 : 0);
}

void ChessProtocolXBoard::startAnalysisIfWanted() {
    if (analysing) startSearch(KIND_ANALYSIS);
}

void ChessProtocolXBoard::searchEnded(uint32_t endState) {
    searchLock.lock();
    const SearchKind kind = runningKind;
    const bool ponderEnded = endState == SEARCH_PONDER_STOPPED || endState == SEARCH_PONDER_DONE;
    // The opponent's move that came while the engine pondered: the search
    // ended as a ponder search all the same and took its predicted reply back.
    char opponentMove[PENDING_MOVE_SIZE] = "";
    if (ponderEnded && (ponderHitPending || pendingMove[0]))
        strcpy(opponentMove, ponderHitPending ? ponderHitMove : pendingMove);
    ponderHitPending = false;
    pendingMove[0] = 0;
    // A search for the engine's own move follows: the pings owed wait for it.
    bool ownMoveFollows = false;

    if (abandoned) {
        // A move that was played on the board but never sent is taken back.
        if (endState == SEARCH_STOPPED && kind == KIND_NORMAL && engine->lastBestMove()) engine->undoMove();
        if (kind == KIND_ANALYSIS || endState == SEARCH_ABORTED) app->infiniteSearch = 0;
        // The opponent's move stays played; nothing answers it.
        if (opponentMove[0]) playOpponentMove(opponentMove);
        if (restartPending) {
            restartPending = false;
            if (kind == KIND_ANALYSIS && analysing) {
                startSearchFromEnd(KIND_ANALYSIS);
            } else if (kind == KIND_PONDER && ponderEnded && app->ponderOption && !forceMode &&
                       engine->isLegalMove(hintMove)) {
                engine->playGameMove(hintMove);
                startSearchFromEnd(KIND_PONDER);
            }
        }
    } else if (endState == SEARCH_ABORTED) {
        app->infiniteSearch = 0;
    } else if (kind == KIND_ANALYSIS) {
        // An analysis never answers with a move.
    } else if (ponderEnded) {
        if (opponentMove[0] && playOpponentMove(opponentMove)) {
            startSearchFromEnd(KIND_NORMAL);
            ownMoveFollows = true;
        } else if (!opponentMove[0]) {
            // Stopped, or done and waiting: the next move input starts the real search.
            app->ponderSearch = 0;
        }
    } else if (!engine->reportsEveryLine()) {
        if (engine->lastBestMove())
            sendEngineMove();
        else
            sendGameEnd();
    }
    searchesFinished++;
    if (!ownMoveFollows) sendOwedPongs();
    searchDone.broadcast();
    searchLock.unlock();
}

void ChessProtocolXBoard::sendOwedPongs() {
    for (int32_t number : owedPongs) app->sendFormatted("pong %d", (int)number);
    owedPongs.clear();
}

void ChessProtocolXBoard::sendEngineMove() {
    const int chess960 = engine->position().chess960;
    char text[MOVE_TEXT_SIZE];
    xboardMoveText(engine->lastBestMove(), chess960, text);
    app->lastPonderMove = (int32_t)engine->lastPonderMove();
    if (app->movesPerControl != 0) {
        app->movesLeft--;
        if (app->movesLeft <= 0) app->movesLeft = app->movesPerControl;
    }
    // The engine's clock as the front end now shows it: what it used comes off,
    // the increment goes on. The front end sends the exact value before its
    // next move; until then a ponder search plans with this one.
    int32_t used = (int32_t)(moveTimer.elapsed() / 10000.0);
    int32_t left = engineTime.load(std::memory_order_relaxed) - used + incrementMs / 10;
    engineTime.store(left < 0 ? 0 : left, std::memory_order_relaxed);

    app->sendFormatted("move %s", text);

    if (!app->ponderOption || forceMode) return;
    app->ponderSearch = 0;
    const ChessMove hint = (ChessMove)app->lastPonderMove;
    // Without the input thread, a command already waits for the game: no pondering.
    if (!hint || !deferred.empty() || !engine->isLegalMove(hint)) return;
    xboardMoveText(hint, chess960, hintText);
    hintMove = hint;
    app->sendFormatted("Hint: %s", hintText);
    engine->playGameMove(hint);
    startSearchFromEnd(KIND_PONDER);
}

void ChessProtocolXBoard::sendGameEnd() {
    // The side to move has no legal move: a front end wants the result, not a move.
    if (!engine->position().inCheck())
        app->sendLine("1/2-1/2 {Stalemate}");
    else if (engine->position().side == WHITE)
        app->sendLine("0-1 {Black mates}");
    else
        app->sendLine("1-0 {White mates}");
}

// ---------------------------------------------------------------------------
// Moves

bool ChessProtocolXBoard::playOpponentMove(const char *move) {
    app->lastPonderMove = 0;
    if (!engine->playMove(move)) return false;
    if (analysing) return false;
    if (engine->legalMoveCount() == 0) return false;  // the game is over
    return !forceMode;
}

void ChessProtocolXBoard::moveInput(const char *line) {
    char move[PENDING_MOVE_SIZE];
    if (!readMoveText(line, move)) {
        movesReceived++;
        // Longer than any move: refused like an illegal one.
        char message[64];
        illegalMoveText(line, message, sizeof message);
        gLogFile.write(LOG_ERROR, "%s", message);
        listener.onIllegalMove(message);
        return;
    }

    searchLock.lock();
    if (busy() && runningKind == KIND_PONDER && !abandoned && !ponderHitPending && !pendingMove[0]) {
        movesReceived++;
        if (strcmp(move, hintText) == 0) {
            // The predicted reply: the ponder search goes on as the real one.
            ponderHitPending = true;
            strcpy(ponderHitMove, move);
            runningKind = KIND_NORMAL;
            app->ponderSearch = 0;
            moveTimer.reset();
            // The search goes on on the clock (if it has not ended as a ponder
            // search already: then its end plays the move).
            engine->ponderHit();
        } else {
            // Another move: the ponder search stops, and its end plays this move.
            listener.muteThinking();
            strcpy(pendingMove, move);
            engine->stop();
        }
        searchLock.unlock();
        return;
    }
    searchLock.unlock();
    listener.muteThinking();

    if (!waitUntilIdle(line, WAIT_FOR_MOVE)) return;
    movesReceived++;
    if (playOpponentMove(move))
        startSearch(KIND_NORMAL);
    else
        startAnalysisIfWanted();
}

// ---------------------------------------------------------------------------
// Commands

void ChessProtocolXBoard::goCommand(const char *line) {
    if (!waitUntilIdle(line, WAIT_FOR_MOVE)) return;
    searchLock.lock();
    if (!goReceived) {
        goReceived = 1;
        if (app->movesLeft != 0) app->movesLeft -= movesReceived / 2;
    }
    // A game taken up after more moves than a control holds is inside a later control.
    if (app->movesPerControl > 0) {
        int m = app->movesPerControl;
        app->movesLeft = ((app->movesLeft - 1) % m + m) % m + 1;
    }
    forceMode = 0;
    analysing = false;
    searchLock.unlock();
    startSearch(KIND_NORMAL);
}

void ChessProtocolXBoard::resetGame() {
    engine->newGame();
    engine->setChess960(false);
    app->infiniteSearch = 0;
    app->movesLeft = app->movesPerControl = DEFAULT_MOVES_PER_CONTROL;
    movesReceived = 0;
    goReceived = 0;
    // The search limit and the clocks a new game starts with.
    ChessSearchLimits start = engine->searchLimits();
    start.movesToGo = DEFAULT_MOVES_PER_CONTROL;
    engine->setSearchLimits(start);
    limitKind = start.kind;
    limitValue = start.moveTime;
    incrementMs = 0;
    const int clockCs = (int)start.clock[WHITE] / 10;
    engineTime.store(clockCs, std::memory_order_relaxed);
    opponentTime.store(clockCs, std::memory_order_relaxed);
    hintText[0] = 0;
}

void ChessProtocolXBoard::newGameCommand(const char *line) {
    searchLock.lock();
    app->ponderOption = 0;
    app->lastPonderMove = 0;
    forceMode = 0;
    searchLock.unlock();
    // A running search is abandoned; the game is reset once it has ended. An
    // analysis goes on from the start position.
    if (!waitUntilIdle(line, ABANDON_SEARCH)) return;
    engine->setPonder(false);
    searchLock.lock();
    resetGame();
    forceMode = 0;
    searchLock.unlock();
    startAnalysisIfWanted();
}

void ChessProtocolXBoard::applySettings() {
    // The engine starts with the settings of the configuration file.
    settings.applyConfiguration();
    searchLock.lock();
    resetGame();
    forceMode = 0;
    analysisLines = 1;
    searchLock.unlock();
    coresWanted = clampInt(app->MaxThreads, 1, MAX_THREADS);
    memoryMb = 0;
    tableMb = app->Hash;
}

void ChessProtocolXBoard::undoCommand(const char *line, int count) {
    if (!waitUntilIdle(line, WAIT_FOR_MOVE)) return;
    app->lastPonderMove = 0;
    for (int i = 0; i < count; i++) engine->undoMove();
    startAnalysisIfWanted();
}

void ChessProtocolXBoard::setboardCommand(const char *line) {
    if (!waitUntilIdle(line, WAIT_FOR_MOVE)) return;
    app->lastPonderMove = 0;
    const char *fen = line + 9;
    if (strlen(fen) > MAX_FEN_LENGTH) {
        gLogFile.write(LOG_ERROR, "FEN string of %d characters refused", (int)strlen(fen));
        app->sendLine("tellusererror Illegal position");
    } else if (!engine->setPosition(fen)) {
        app->sendLine("tellusererror Illegal position");
    }
    startAnalysisIfWanted();
}

void ChessProtocolXBoard::variantCommand(const char *line) {
    if (!waitUntilIdle(line, WAIT_FOR_MOVE)) return;
    const char *name = line + 8;
    if (strcmp(name, "fischerandom") == 0) {
        engine->setChess960(true);
    } else if (strcmp(name, "normal") == 0) {
        engine->setChess960(false);
    } else {
        gLogFile.write(LOG_ERROR, "unsupported variant '%s'", name);
        app->sendFormatted("Error (unsupported variant): %.200s", name);
    }
}

void ChessProtocolXBoard::levelCommand(const char *line) {
    XBoardLevel level;
    if (!parseLevel(line + 6, level)) {
        gLogFile.write(LOG_ERROR, "bad time control '%s' ignored", line);
        return;
    }
    searchLock.lock();
    app->movesLeft = app->movesPerControl = level.movesPerControl;
    int32_t baseCentis = (int32_t)(level.baseMs / 10);
    engineTime.store(baseCentis, std::memory_order_relaxed);
    opponentTime.store(baseCentis, std::memory_order_relaxed);
    incrementMs = level.incrementMs;
    limitKind = LIMIT_CLOCK;
    limitValue = 0;
    searchLock.unlock();
}

void ChessProtocolXBoard::analyzeCommand(const char *line) {
    if (!waitUntilIdle(line, WAIT_FOR_MOVE)) return;
    searchLock.lock();
    analysing = true;
    searchLock.unlock();
    startSearch(KIND_ANALYSIS);
}

void ChessProtocolXBoard::exitCommand() {
    searchLock.lock();
    analysing = false;
    if (busy()) abandonSearch(true);
    searchLock.unlock();
}

void ChessProtocolXBoard::moveNowCommand() {
    searchLock.lock();
    // An analysis has no move to make; a ponder search has no move to play yet.
    if (busy() && runningKind != KIND_ANALYSIS) engine->stop();
    searchLock.unlock();
}

void ChessProtocolXBoard::easyCommand() {
    searchLock.lock();
    app->ponderOption = 0;
    app->lastPonderMove = 0;
    if (busy() && runningKind == KIND_PONDER && !abandoned && !pendingMove[0]) {
        listener.muteThinking();
        abandonSearch(false);
    }
    searchLock.unlock();
    settings.change(SETTING_PONDER, {0, false, ""});
}

void ChessProtocolXBoard::hardCommand() { settings.change(SETTING_PONDER, {1, true, ""}); }

void ChessProtocolXBoard::forceCommand() {
    searchLock.lock();
    forceMode = 1;
    // In force mode the engine neither moves nor ponders: a search for its
    // own move ends without one, a ponder search ends. A ponder search that
    // has the opponent's move plays it at its end, and force mode keeps the
    // engine from answering.
    if (busy() && !abandoned &&
        (runningKind == KIND_NORMAL || (runningKind == KIND_PONDER && !pendingMove[0]))) {
        listener.muteThinking();
        abandonSearch(runningKind == KIND_NORMAL);
    }
    searchLock.unlock();
}

void ChessProtocolXBoard::resultCommand() {
    searchLock.lock();
    app->lastPonderMove = 0;
    if (busy()) abandonSearch(true);
    searchLock.unlock();
}

int ChessProtocolXBoard::quitCommand() {
    searchLock.lock();
    app->ponderOption = 0;
    app->lastPonderMove = 0;
    analysing = false;
    deferred.clear();
    if (busy()) abandonSearch(true);
    searchLock.unlock();
    engine->setPonder(false);
    return 0;
}

int ChessProtocolXBoard::consoleCommand(const char *line) {
    if (!waitUntilIdle(line, WAIT_FOR_MOVE)) return 1;
    const char *argument = argumentOf(line);
    if (strcmp(line, "printBoard") == 0) {
        engine->position().printBoard();
    } else if (startsWith(line, "eval")) {
        app->sendFormatted("eval = %.2f", (double)engine->evaluatePosition() / 100.0);
    } else if (startsWith(line, "printHashKey")) {
        app->sendFormatted("%016llx", (unsigned long long)engine->position().hashKey);
    } else if (startsWith(line, "printFEN")) {
        char fen[256];
        engine->getFEN(fen);
        app->sendLine(fen);
    } else {
        // The counts end early on "?" or "quit".
        void (ChessPerft::*count)(int) = startsWith(line, "perftd ") ? &ChessPerft::perftd
                                          : startsWith(line, "perft ") ? &ChessPerft::perft
                                                                       : &ChessPerft::divide;
        if (!runConsoleCount(count, readInt32(argument), "?")) return quitCommand();
    }
    startAnalysisIfWanted();
    return 1;
}

// The answer comes once every command before it has taken effect.
void ChessProtocolXBoard::pingCommand(const char *line) {
    const int32_t number = readInt32(line + 5);
    searchLock.lock();
    for (;;) {
        // While the engine thinks on its own move the answer comes after the move.
        if (busy() && runningKind == KIND_NORMAL) {
            owedPongs.push_back(number);
            searchLock.unlock();
            return;
        }
        // A ponder search or an analysis answers at once, unless an earlier
        // command is ending it: then once it has ended.
        if (!busy() || !abandoned) break;
        if (!app->inputThread) {
            deferCommand(line);
            searchLock.unlock();
            return;
        }
        searchDone.wait(searchLock);
    }
    const bool idle = !busy();
    searchLock.unlock();
    // Settings given while the last search reported take effect first, and
    // a new table's memory is backed before the front end counts on it (a
    // running search has waited for it already).
    if (idle) {
        engine->waitUntilIdle();
        engine->waitUntilMemoryBacked();
    }
    app->sendFormatted("pong %d", (int)number);
}

void ChessProtocolXBoard::coresCommand(const char *line) {
    coresWanted = clampInt(readInt32(line + 6), 1, MAX_THREADS);
    settings.change(SETTING_THREADS, {coresWanted, false, ""});
    // The threads' pawn tables come out of the memory the front end gave.
    if (memoryMb) applyMemoryLimit();
    restartForSettings();
}

void ChessProtocolXBoard::memoryCommand(const char *line) {
    const int32_t megabytes = readInt32(line + 7);
    memoryMb = megabytes < 1 ? 1 : megabytes;
    applyMemoryLimit();
    restartForSettings();
}

void ChessProtocolXBoard::applyMemoryLimit() {
    const int megabytes = tableMegabytesWithin(memoryMb, coresWanted);
    // The same size again keeps the table and what it holds.
    if (megabytes == tableMb) return;
    tableMb = megabytes;
    gLogFile.write(LOG_INFO, "memory %lld MB: main hash table of %d MB", (long long)memoryMb, megabytes);
    settings.change(SETTING_HASH, {megabytes, false, ""});
}

void ChessProtocolXBoard::optionCommand(const char *line) {
    XBoardOption option;
    const ChessSettingDeclaration *known =
        parseOptionArgument(line + 7, option) ? findXBoardOption(option.name) : nullptr;
    if (!known || (known->kind != ChessSettingKind::Button && !option.hasValue)) {
        gLogFile.write(LOG_ERROR, "unknown option or no value in '%s'", line);
        return;
    }
    // A feature line could not carry the quote back to the front end.
    if (known->kind == ChessSettingKind::File && strchr(option.value, '"')) {
        gLogFile.write(LOG_ERROR, "option value with a quote refused in '%s'", line);
        app->sendFormatted("telluser %s refused: a file name with a quote", known->xboardName);
        return;
    }
    const int32_t number = readInt32(option.value);
    switch (known->setting) {
    case SETTING_MULTI_PV:
        // Only an analysis shows several variations: a game's search keeps to one.
        searchLock.lock();
        analysisLines = clampInt(number, 1, MAX_PV_LINES);
        searchLock.unlock();
        break;
    default:
        if (!settings.change(known->setting, {number, number != 0, option.value}))
            gLogFile.write(LOG_WARNING, "'%s' deferred until the search ends", line);
        break;
    }
    restartForSettings();
}

// "egtpath syzygy PATH": the folders of the Syzygy tables (other kinds are not read).
void ChessProtocolXBoard::egtpathCommand(const char *line) {
    const char *kind = line + 8;
    while (*kind == ' ') kind++;
    if (strncasecmp(kind, "syzygy", 6) != 0 || (kind[6] != ' ' && kind[6] != 0)) {
        gLogFile.write(LOG_ERROR, "unknown table kind in '%s'", line);
        return;
    }
    const char *path = kind + 6;
    while (*path == ' ') path++;
    if (!settings.change(SETTING_SYZYGY_PATH, {0, false, path}))
        gLogFile.write(LOG_WARNING, "'%s' deferred until the search ends", line);
    restartForSettings();
}

void ChessProtocolXBoard::sendFeatures() {
    app->sendFormatted("feature myname=\"Vantrel %s %s\"", VANTREL_VERSION, app->buildWord);
    app->sendLine("feature setboard=1");
    app->sendLine("feature analyze=1");
    app->sendLine("feature ping=1");
    app->sendLine("feature draw=0");
    app->sendLine("feature sigint=0");
    app->sendLine("feature sigterm=0");
    app->sendLine("feature colors=0");
    app->sendLine("feature smp=1");
    app->sendLine("feature memory=1");
    app->sendLine("feature variants=\"normal,fischerandom\"");
    // The settings a user changes, with their values now.
    for (const ChessSettingDeclaration &option : allSettings()) {
        if (!option.xboardName) continue;
        // Only an analysis shows several variations: the protocol keeps their count.
        const int32_t number =
            option.setting == SETTING_MULTI_PV ? analysisLines : settings.numberInForce(option.setting);
        char text[XBOARD_OPTION_TEXT_SIZE];
        switch (option.kind) {
        case ChessSettingKind::Spin:
            app->sendFormatted("feature option=\"%s -spin %d %d %d\"", option.xboardName, (int)number,
                               (int)option.minimum, (int)option.maximum);
            break;
        case ChessSettingKind::Check:
            app->sendFormatted("feature option=\"%s -check %d\"", option.xboardName, number != 0 ? 1 : 0);
            break;
        case ChessSettingKind::File:
            xboardOptionText(settings.textInForce(option.setting).c_str(), text, sizeof text);
            app->sendFormatted("feature option=\"%s -file %s\"", option.xboardName, text);
            break;
        case ChessSettingKind::Button:
            app->sendFormatted("feature option=\"%s -button\"", option.xboardName);
            break;
        case ChessSettingKind::Number:
            break;
        }
    }
    app->sendLine("feature egt=\"syzygy\"");
    app->sendLine("feature done=1");
}

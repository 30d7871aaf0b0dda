#include "protocol/xboard.h"

#include <cstdio>
#include <cstring>

#include "board/movetext.h"
#include "eval/personality.h"
#include "log/logfile.h"
#include "movegen/movegen.h"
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

int legalMoveCount(ChessBoard &board) {
    ChessMoveList moves;
    return generateLegalMoves(board, moves, board.inCheck());
}

// True when move is one of the legal moves of the position.
bool isLegalMove(ChessBoard &board, ChessMove move) {
    if (move == MOVE_NONE) return false;
    ChessMoveList moves;
    int count = generateLegalMoves(board, moves, board.inCheck());
    for (int i = 0; i < count; i++)
        if (moves[i].move == move) return true;
    return false;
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
    snprintf(out, size, "%d %d %d %llu %s", (int)depth, (int)score, time, (unsigned long long)nodes, variation);
}

void ChessEngineListenerXBoard::sendThinking(uint32_t depth, int32_t score, double elapsedMicros, uint64_t nodes,
                                             const ChessMove *moves, int32_t count) {
    if (!protocol || !static_cast<ChessProtocolXBoard *>(protocol)->post.load(std::memory_order_relaxed)) return;
    char line[4096];
    formatThinkingLine(line, sizeof line, depth, score, elapsedMicros, nodes, moves, count,
                       engine ? engine->board.chess960 : 0);
    app->sendLine(line);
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

int64_t ChessEngineListenerXBoard::pollInput() { return app ? app->readInputLine() : 0; }

void ChessEngineListenerXBoard::onMessage(const char *text) { app->sendLine(text); }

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
      commandDepth(0) {
    pendingMove[0] = 0;
    ponderHitMove[0] = 0;
    hintText[0] = 0;
}

int ChessProtocolXBoard::processCommand(const char *line) {
    // Without the input thread, once a command waits for the search every later
    // one waits behind it, so that they run in the order they came; only
    // "quit" and "?" act at once.
    if (!deferred.empty() && strcmp(line, "quit") != 0 && strcmp(line, "?") != 0) {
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

int ChessProtocolXBoard::dispatch(const char *line) {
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
        engine->setPonder(true);
        app->ponderOption = 1;
    } else if (strcmp(line, "post") == 0) {
        post.store(1, std::memory_order_relaxed);
    } else if (strcmp(line, "nopost") == 0) {
        post.store(0, std::memory_order_relaxed);
    } else if (startsWith(line, "accepted ") || startsWith(line, "refused ")) {
        // The front end's answers to the feature lines need nothing.
    } else if (startsWith(line, "protover ")) {
        sendFeatures();
    } else if (startsWith(line, "ping ")) {
        app->sendFormatted("pong %d", (int)readInt32(line + 5));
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
    } else if (strcmp(line, "#") == 0 || strcmp(line, ".") == 0 || strcmp(line, "computer") == 0 ||
               startsWith(line, "cores ")) {
        // Nothing to do.
    } else if (strcmp(line, "printBoard") == 0 || startsWith(line, "eval") || startsWith(line, "printHashKey") ||
               startsWith(line, "printFEN") || startsWith(line, "perftd ") || startsWith(line, "perft ") ||
               startsWith(line, "divide ")) {
        return consoleCommand(line);
    } else if (startsWith(line, "option ")) {
        // The table is cleared when no search runs (at once, or when the running one ends).
        const char *name = line + 7;
        if (startsWith(name, "Clear ") && startsWith(name + 6, "Hash")) engine->clearHash();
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
        abandoned = true;
        engine->abort();
        break;
    case KIND_PONDER:
        abandoned = true;
        engine->stop();
        break;
    case KIND_NORMAL:
        if (policy == ABANDON_SEARCH) {
            abandoned = true;
            engine->abort();
        }
        break;
    }
}

bool ChessProtocolXBoard::waitUntilIdle(const char *line, WaitPolicy policy) {
    searchLock.lock();
    while (busy()) {
        endForIdle(policy);
        if (!app->inputThread) {
            // Inside the search's input poll: the command runs when the search is over.
            deferred.push_back(DeferredAction{false, KIND_NORMAL, line});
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
    const int side = (int)engine->board.side;
    engine->setClock(side, (float)engineTime.load(std::memory_order_relaxed) * 10.0f);
    engine->setClock(side ^ 1, (float)opponentTime.load(std::memory_order_relaxed) * 10.0f);
    engine->setIncrement(BLACK, incrementMs);
    engine->setIncrement(WHITE, incrementMs);
    engine->setMovesToGo(app->movesPerControl ? app->movesLeft : 0);
    if (kind == KIND_ANALYSIS)
        engine->setSearchLimit(LIMIT_INFINITE, 0);
    else
        engine->setSearchLimit(limitKind, limitValue);
    app->infiniteSearch = kind == KIND_ANALYSIS ? 1 : 0;
    app->ponderSearch = kind == KIND_PONDER ? 1 : 0;
    if (kind == KIND_NORMAL) moveTimer.reset();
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
        // returned, not nested inside its report.
        deferred.push_back(DeferredAction{true, kind, std::string()});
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
    if (abandoned) {
        // A move that was played on the board but never sent is taken back.
        if (endState == SEARCH_STOPPED && kind == KIND_NORMAL && engine->bestMove) engine->undoMove();
        if (kind == KIND_ANALYSIS || endState == SEARCH_ABORTED) app->infiniteSearch = 0;
    } else if (endState == SEARCH_ABORTED) {
        app->infiniteSearch = 0;
    } else if (kind == KIND_ANALYSIS) {
        // An analysis never answers with a move.
    } else if (endState == SEARCH_PONDER_STOPPED || endState == SEARCH_PONDER_DONE) {
        // The search ended as a ponder search: the predicted reply is taken back.
        if (ponderHitPending || pendingMove[0]) {
            char move[PENDING_MOVE_SIZE];
            strcpy(move, ponderHitPending ? ponderHitMove : pendingMove);
            ponderHitPending = false;
            pendingMove[0] = 0;
            if (playOpponentMove(move)) startSearchFromEnd(KIND_NORMAL);
        } else {
            // Stopped, or done and waiting: the next move input starts the real search.
            app->ponderSearch = 0;
        }
    } else if (!engine->reportEveryPV) {
        if (engine->bestMove)
            sendEngineMove();
        else
            sendGameEnd();
    }
    searchesFinished++;
    searchDone.broadcast();
    searchLock.unlock();
}

void ChessProtocolXBoard::sendEngineMove() {
    const int chess960 = engine->board.chess960;
    char text[MOVE_TEXT_SIZE];
    xboardMoveText(engine->bestMove, chess960, text);
    app->lastPonderMove = (int32_t)engine->ponderMove;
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
    if (!hint || !deferred.empty() || !isLegalMove(engine->board, hint)) return;
    xboardMoveText(hint, chess960, hintText);
    app->sendFormatted("Hint: %s", hintText);
    engine->playGameMove(hint);
    startSearchFromEnd(KIND_PONDER);
}

void ChessProtocolXBoard::sendGameEnd() {
    // The side to move has no legal move: a front end wants the result, not a move.
    if (!engine->board.inCheck())
        app->sendLine("1/2-1/2 {Stalemate}");
    else if (engine->board.side == WHITE)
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
    if (legalMoveCount(engine->board) == 0) return false;  // the game is over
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
        listener.onMessage(message);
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
            strcpy(pendingMove, move);
            engine->stop();
        }
        searchLock.unlock();
        return;
    }
    searchLock.unlock();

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
    engine->setMovesToGo(DEFAULT_MOVES_PER_CONTROL);
    // The search limit and the clocks a new game starts with.
    limitKind = LIMIT_MOVETIME;
    limitValue = engine->moveTime;
    incrementMs = 0;
    engineTime.store(engine->defaultClock / 10, std::memory_order_relaxed);
    opponentTime.store(engine->defaultClock / 10, std::memory_order_relaxed);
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
    engine->setHashSize(app->Hash);
    app->personalityOn = app->UsePersonality != 0;
    for (const std::string &notice : app->settingsNotices) app->sendLine(("tellusererror " + notice).c_str());
    std::string problem;
    bool personalityLoaded =
        app->personalityOn && loadPersonality(engine->eval.personality, app->PersonalityFile.c_str(), &problem);
    if (!problem.empty())
        app->sendLine(("tellusererror personality file " + app->PersonalityFile + " not read: " + problem).c_str());
    searchLock.lock();
    resetGame();
    searchLock.unlock();
    if (app->Book == 1 && !engine->openBook(app->BookFile.c_str())) app->Book = 0;
    engine->bookSelectivity = app->BookSelectivity;
    if (personalityLoaded) {
        const int reduceSpeed = engine->eval.personality.reduceSpeed;
        engine->setNodeRateLimit((uint64_t)(reduceSpeed > 0 ? reduceSpeed : 0));
    }
    if (app->UseStrength != 0) engine->setStrength(app->StrengthELO);
    gLogFile.write(LOG_INFO, "Using %d threads", (int)app->MaxThreads);
    engine->changeThreadCount(app->MaxThreads);
    MIN_SPLIT_DEPTH = app->MinSplitDepth * ONE_PLY;
    // The engine starts with the settings of the configuration file.
    engine->setNullMovePruning(app->UseNullMovePruning != 0);
    engine->setLateMoveReduction(app->UseLMR != 0);
    engine->setDrawScore(app->DrawScore < -100 ? -100 : app->DrawScore > 100 ? 100 : app->DrawScore);
    searchLock.lock();
    forceMode = 0;
    searchLock.unlock();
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
    if (busy()) {
        abandoned = true;
        engine->abort();
    }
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
    if (busy() && runningKind == KIND_PONDER && !ponderHitPending && !pendingMove[0]) {
        abandoned = true;
        engine->stop();
    }
    searchLock.unlock();
}

void ChessProtocolXBoard::forceCommand() {
    searchLock.lock();
    forceMode = 1;
    // In force mode the engine neither moves nor ponders.
    if (busy() && runningKind == KIND_PONDER && !ponderHitPending && !pendingMove[0]) {
        abandoned = true;
        engine->stop();
    }
    searchLock.unlock();
}

void ChessProtocolXBoard::resultCommand() {
    searchLock.lock();
    app->lastPonderMove = 0;
    if (busy()) {
        abandoned = true;
        engine->abort();
    }
    searchLock.unlock();
}

int ChessProtocolXBoard::quitCommand() {
    searchLock.lock();
    app->ponderOption = 0;
    app->lastPonderMove = 0;
    analysing = false;
    deferred.clear();
    if (busy()) {
        abandoned = true;
        engine->abort();
    }
    searchLock.unlock();
    engine->setPonder(false);
    return 0;
}

int ChessProtocolXBoard::consoleCommand(const char *line) {
    if (!waitUntilIdle(line, WAIT_FOR_MOVE)) return 1;
    const char *argument = argumentOf(line);
    if (strcmp(line, "printBoard") == 0) {
        engine->board.printBoard();
    } else if (startsWith(line, "eval")) {
        app->sendFormatted("eval = %.2f", (double)engine->eval.evaluate(engine->board, -32000, 32000) / 100.0);
    } else if (startsWith(line, "printHashKey")) {
        app->sendFormatted("%016llx", (unsigned long long)engine->board.hashKey);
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
    app->sendLine("feature variants=\"normal,fischerandom\"");
    app->sendLine("feature option=\"Clear Hash -button\"");
    app->sendLine("feature done=1");
}

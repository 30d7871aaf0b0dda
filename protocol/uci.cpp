#include "protocol/uci.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "board/movetext.h"
#include "log/logfile.h"
#include "protocol/host.h"
#include "search/engine.h"

namespace {

const size_t FEN_BUFFER_SIZE = 256;
// Six characters per move of the longest variation, plus the terminator.
const size_t PV_TEXT_SIZE = MAX_PLY * 6 + 1;

const char *skipBlanks(const char *p) {
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

size_t tokenLength(const char *p) {
    size_t n = 0;
    while (p[n] && p[n] != ' ' && p[n] != '\t') n++;
    return n;
}

bool startsWith(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// A number read as atoi reads it (leading blanks, a sign, the leading digits;
// 0 when there are none), saturated instead of overflowing.
int64_t readNumber(const char *p) {
    while (*p == ' ' || *p == '\t') p++;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    const int64_t limit = (int64_t)1 << 53;
    for (; *p >= '0' && *p <= '9'; p++)
        if (value < limit) value = value * 10 + (*p - '0');
    return negative ? -value : value;
}

// A check option's value: anything but "true" counts as false.
bool isTrue(const char *value) {
    size_t n = strlen(value);
    while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t')) n--;
    return n == 4 && strncasecmp(value, "true", 4) == 0;
}

const char *checkText(int value) { return value != 0 ? "true" : "false"; }

// Finds the option of a setoption line; afterName points behind the name.
const ChessSettingDeclaration *findOption(const char *line, const char *&afterName) {
    const char *blank = strchr(line, ' ');
    if (!blank) return nullptr;
    const char *p = skipBlanks(blank + 1);
    if (strncasecmp(p, "name ", 5) != 0) return nullptr;
    return findUCIOption(skipBlanks(p + 5), &afterName);
}

// The text after "value " that follows the option name, or null without one.
const char *optionValue(const char *afterName) {
    const char *p = skipBlanks(afterName);
    return strncasecmp(p, "value ", 6) == 0 ? p + 6 : nullptr;
}

// The word "moves" as a token of a position line, or null.
const char *findMovesWord(const char *text) {
    for (const char *p = strstr(text, "moves"); p; p = strstr(p + 1, "moves"))
        if ((p == text || p[-1] == ' ') && (p[5] == ' ' || p[5] == 0)) return p;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Listener

int ChessEngineListenerUCI::chess960() const { return engine ? engine->position().chess960 : 0; }

// The search's tablebase hits while tables are in use, else -1 (no tbhits field).
int64_t ChessEngineListenerUCI::tablebaseHits() const {
    if (!engine || engine->tablebaseLargest() == 0) return -1;
    return (int64_t)engine->lastTablebaseHits();
}

const char *ChessEngineListenerUCI::scoreKind(int32_t score) { return isMateScore(score) ? "mate" : "cp"; }

int ChessEngineListenerUCI::scoreValue(int32_t score) { return isMateScore(score) ? mateInMoves(score) : score; }

const char *ChessEngineListenerUCI::boundText(int32_t bound) {
    return bound == BOUND_UPPER ? "upperbound " : bound == BOUND_LOWER ? "lowerbound " : "";
}

int ChessEngineListenerUCI::milliseconds(double elapsedMicros) {
    double ms = elapsedMicros * 0.001;
    return ms >= 2147483647.0 ? 2147483647 : ms <= -2147483648.0 ? (-2147483647 - 1) : (int)ms;
}

uint32_t ChessEngineListenerUCI::nodesPerSecond(uint64_t nodes, double elapsedMicros) {
    double speed = nodeRate(nodes, elapsedMicros);
    return speed >= 4294967295.0 ? 0xFFFFFFFFu : speed <= 0.0 ? 0 : (uint32_t)speed;
}

void ChessEngineListenerUCI::formatPVLine(char *out, size_t size, uint32_t multiPVLine, uint32_t depth,
                                          int32_t score, const ChessMove *moves, int32_t count, uint64_t nodes,
                                          uint32_t selDepth, int32_t bound, double elapsedMicros, int chess960,
                                          int64_t tbHits) {
    char variation[PV_TEXT_SIZE];
    if (count > MAX_PLY) count = MAX_PLY;
    pvToCoordinates(moves, count < 0 ? 0 : count, variation, chess960);
    int length = 0;
    if (multiPVLine > 0) length = snprintf(out, size, "info multipv %u ", (unsigned)multiPVLine);
    else length = snprintf(out, size, "info ");
    if (length < 0 || (size_t)length >= size) return;
    char hits[32] = "";
    if (tbHits >= 0) snprintf(hits, sizeof hits, "tbhits %lld ", (long long)tbHits);
    snprintf(out + length, size - (size_t)length,
             "depth %d seldepth %d score %s %d %stime %d nodes %llu nps %u %spv %s", (int)depth, (int)selDepth,
             scoreKind(score), scoreValue(score), boundText(bound), milliseconds(elapsedMicros),
             (unsigned long long)nodes, (unsigned)nodesPerSecond(nodes, elapsedMicros), hits, variation);
}

void ChessEngineListenerUCI::onSearchEnd(uint32_t endState) {
    if (protocol) static_cast<ChessProtocolUCI *>(protocol)->searchEnded(endState);
}

void ChessEngineListenerUCI::onPV(uint32_t depth, int32_t score, const ChessMove *moves, int32_t count,
                                  uint64_t nodes, uint32_t selDepth, int32_t bound, double elapsedMicros) {
    char line[4096];
    formatPVLine(line, sizeof line, 0, depth, score, moves, count, nodes, selDepth, bound, elapsedMicros, chess960(),
                 tablebaseHits());
    app->sendLine(line);
}

void ChessEngineListenerUCI::onMultiPV(uint32_t number, uint32_t depth, int32_t score, const ChessMove *moves,
                                       int32_t count, uint64_t nodes, uint32_t selDepth, double elapsedMicros,
                                       int32_t bound) {
    char line[4096];
    formatPVLine(line, sizeof line, number, depth, score, moves, count, nodes, selDepth, bound, elapsedMicros,
                 chess960(), tablebaseHits());
    app->sendLine(line);
}

void ChessEngineListenerUCI::onHashFull(int32_t permille) { app->sendFormatted("info hashfull %d", (int)permille); }

void ChessEngineListenerUCI::onDepth(uint32_t depth) { app->sendFormatted("info depth %d", (int)depth); }

int64_t ChessEngineListenerUCI::pollInput() { return app ? app->readInputLine() : 0; }

void ChessEngineListenerUCI::onCurrMove(ChessMove move, uint32_t number) {
    char text[MOVE_TEXT_SIZE];
    moveToCoordinate(move, text, chess960());
    app->sendFormatted("info currmove %s currmovenumber %d", text, (int)number);
}

void ChessEngineListenerUCI::onDepthZeroScore(int32_t score) {
    app->sendFormatted("info depth 0 score cp %d", (int)score);
}

void ChessEngineListenerUCI::onMessage(const char *text) { app->sendFormatted("info string %s", text); }

// ---------------------------------------------------------------------------
// Protocol

ChessProtocolUCI::ChessProtocolUCI(ChessEngine *engine, ChessHost *app)
    : ChessProtocol(engine, app),
      debug(0),
      searchesRequested(0),
      searchesFinished(0),
      holdForPonderhit(false),
      holdForStop(false),
      answerOwed(false),
      heldBest(MOVE_NONE),
      heldPonder(MOVE_NONE),
      heldChess960(0),
      settings(engine, app, [app](const char *text) { app->sendFormatted("info string %s", text); }),
      mateOnly(false),
      endless(false) {}

int ChessProtocolUCI::processCommand(const char *line) {
    int result = dispatch(line);
    // Without the input thread, a command that came in during a search and had
    // to wait for its end runs once the search is over. Searches it starts come
    // back here, so this loop never nests.
    while (result && !deferredCommands.empty() && !busy() && !app->quit) {
        std::string next = deferredCommands.front();
        deferredCommands.erase(deferredCommands.begin());
        result = dispatch(next.c_str());
    }
    return result;
}

int ChessProtocolUCI::dispatch(const char *line) {
    if (startsWith(line, "go ") || strcmp(line, "go") == 0) {
        goCommand(line);
    } else if (strcmp(line, "isready") == 0) {
        readyCommand();
    } else if (startsWith(line, "position ")) {
        if (waitUntilIdle(line)) positionCommand(line);
    } else if (strcmp(line, "ponderhit") == 0) {
        ponderhitCommand();
    } else if (strcmp(line, "quit") == 0) {
        return quitCommand();
    } else if (strcmp(line, "uci") == 0) {
        if (waitUntilIdle(line)) identify();
    } else if (strcmp(line, "ucinewgame") == 0) {
        newGameCommand(line);
    } else if (strcmp(line, "stop") == 0) {
        stopCommand();
    } else if (startsWith(line, "perftd")) {
        return countCommand(line, &ChessPerft::perftd);
    } else if (startsWith(line, "perft")) {
        return countCommand(line, &ChessPerft::perft);
    } else if (startsWith(line, "divide")) {
        return countCommand(line, &ChessPerft::divide);
    } else if (startsWith(line, "debug ")) {
        const char *word = strchr(line, ' ') + 1;
        if (strcmp(word, "on") == 0) debug = 1;
        else if (strcmp(word, "off") == 0) debug = 0;
    } else if (startsWith(line, "setoption ")) {
        setOptionCommand(line);
    } else if (startsWith(line, "printBoard")) {
        if (consoleCommandAllowed(line)) engine->position().printBoard();
    } else if (startsWith(line, "eval")) {
        if (consoleCommandAllowed(line))
            app->sendFormatted("eval = %.2f", (double)engine->evaluatePosition() / 100.0);
    } else if (startsWith(line, "printHashKey")) {
        if (consoleCommandAllowed(line)) app->sendFormatted("%016llx", (unsigned long long)engine->position().hashKey);
    } else if (startsWith(line, "printFEN")) {
        if (consoleCommandAllowed(line)) {
            char fen[FEN_BUFFER_SIZE];
            engine->getFEN(fen);
            app->sendLine(fen);
        }
    }
    return 1;
}

// perft, perftd and divide with the depth after the first blank. The count
// ends early on "stop" or "quit" (which then ends the program).
int ChessProtocolUCI::countCommand(const char *line, void (ChessPerft::*count)(int)) {
    const char *blank = strchr(line, ' ');
    if (!blank || !consoleCommandAllowed(line)) return 1;
    return runConsoleCount(count, clampInt(readNumber(blank + 1), -1, 0x7FFFFFFF), "stop") ? 1 : quitCommand();
}

// The console commands work on the game position, which a search must not
// see changing: during a search they are refused. One that comes while a
// search is ending (after "stop" or "ucinewgame") waits for that end.
bool ChessProtocolUCI::consoleCommandAllowed(const char *line) {
    searchLock.lock();
    bool allowed = !busy();
    if (!allowed && app->inputThread && engine->isSearching() && engine->searchStopped()) {
        while (busy()) searchDone.wait(searchLock);
        allowed = true;
    }
    searchLock.unlock();
    if (allowed) {
        // The engine may still be finishing the settings that waited for the search.
        engine->waitUntilIdle();
        return true;
    }
    char word[16];
    size_t n = tokenLength(line);
    if (n >= sizeof word) n = sizeof word - 1;
    memcpy(word, line, n);
    word[n] = 0;
    app->sendFormatted("info string %s refused while searching", word);
    return false;
}

void ChessProtocolUCI::identify() {
    app->sendFormatted("id name %s", app->programName);
    app->sendFormatted("id author %s", VANTREL_AUTHOR);
    // The defaults are the configured values, or the declared ones of the
    // options that vantrel.ini does not set.
    for (const ChessSettingDeclaration &option : allSettings()) {
        if (!option.uciName) continue;
        const int32_t number = option.number ? app->*option.number : option.defaultNumber;
        switch (option.kind) {
        case ChessSettingKind::Spin:
            app->sendFormatted("option name %s type spin default %d min %d max %d", option.uciName, (int)number,
                               (int)option.minimum, (int)option.maximum);
            break;
        case ChessSettingKind::Check:
            app->sendFormatted("option name %s type check default %s", option.uciName, checkText(number));
            break;
        case ChessSettingKind::File:
            app->sendFormatted("option name %s type string default %s", option.uciName,
                               (option.text ? app->*option.text : std::string(option.defaultText)).c_str());
            break;
        case ChessSettingKind::Button:
            app->sendFormatted("option name %s type button", option.uciName);
            break;
        case ChessSettingKind::Number:
            break;
        }
    }

    engine->waitUntilIdle();
    // The engine starts with the values the option lines announce.
    settings.applyConfiguration();
    engine->newGame();
    app->infiniteSearch = 0;

    app->sendLine("uciok");
}

int ChessProtocolUCI::applyGoParameters(const char *line) {
    app->ponderSearch = 0;
    // The clocks and the limit of the last go stay unless this one gives
    // them; moves to go, search moves and a mate to look for belong to their
    // go line alone.
    ChessSearchLimits limits = engine->searchLimits();
    limits.movesToGo = 0;
    limits.restrictTo(nullptr, 0);
    limits.lookForMate(0);
    enum { WTIME, BTIME, WINC, BINC, MOVETIME, MOVESTOGO, DEPTH, NODES, MATE, KEYWORDS };
    static const char *const keywords[KEYWORDS] = {"wtime",     "btime", "winc",  "binc", "movetime",
                                                   "movestogo", "depth", "nodes", "mate"};
    // "searchmoves" takes the moves that follow it up to the next keyword.
    auto isKeyword = [](const char *token, size_t length) {
        static const char *const words[] = {"wtime", "btime", "winc",     "binc",   "movetime", "movestogo",
                                            "depth", "nodes", "mate",     "ponder", "infinite", "searchmoves"};
        for (const char *word : words)
            if (strlen(word) == length && strncmp(token, word, length) == 0) return true;
        return false;
    };
    ChessMove searchMoves[MAX_MOVES];
    int searchMoveCount = 0;
    bool limitGiven = false;
    int mateMoves = 0;
    const char *p = line;
    for (;;) {
        p = skipBlanks(p);
        if (!*p) break;
        const char *token = p;
        size_t length = tokenLength(p);
        p += length;
        if (length >= 6 && strncmp(token, "ponder", 6) == 0) {
            app->ponderSearch = 1;
            continue;
        }
        if (length >= 8 && strncmp(token, "infinite", 8) == 0) {
            app->infiniteSearch = 1;
            limits.limitBy(LIMIT_INFINITE, 0);
            limitGiven = true;
            continue;
        }
        if (length == 11 && strncmp(token, "searchmoves", 11) == 0) {
            for (p = skipBlanks(p); *p && !isKeyword(p, tokenLength(p)); p = skipBlanks(p)) {
                const size_t moveLength = tokenLength(p);
                searchMoveCount = addSearchMove(p, moveLength, searchMoves, searchMoveCount);
                p += moveLength;
            }
            continue;
        }
        int keyword = 0;
        while (keyword < KEYWORDS &&
               !(strlen(keywords[keyword]) == length && strncmp(token, keywords[keyword], length) == 0))
            keyword++;
        if (keyword == KEYWORDS) continue;
        // A keyword without its value ends the line; the search starts all the same.
        p = skipBlanks(p);
        if (!*p) break;
        int64_t value = readNumber(p);
        p += tokenLength(p);
        if (keyword != WINC && keyword != BINC && keyword != MATE) limitGiven = true;
        switch (keyword) {
        case WTIME:
            limits.clock[WHITE] = (float)value;
            limits.limitBy(LIMIT_CLOCK, 0);
            break;
        case BTIME:
            limits.clock[BLACK] = (float)value;
            limits.limitBy(LIMIT_CLOCK, 0);
            break;
        case WINC:
            limits.increment[WHITE] = clampInt(value, -0x7FFFFFFF, 0x7FFFFFFF);
            break;
        case BINC:
            limits.increment[BLACK] = clampInt(value, -0x7FFFFFFF, 0x7FFFFFFF);
            break;
        case MOVETIME:
            limits.limitBy(LIMIT_MOVETIME, value * 1000);
            break;
        case MOVESTOGO:
            limits.movesToGo = clampInt(value, -0x7FFFFFFF, 0x7FFFFFFF);
            limits.limitBy(LIMIT_CLOCK, 0);
            break;
        case DEPTH:
            limits.limitBy(LIMIT_DEPTH, value);
            break;
        case NODES:
            limits.limitBy(LIMIT_NODES, value);
            break;
        case MATE:
            mateMoves = clampInt(value, 0, MAX_ITERATION);
            break;
        }
    }
    limits.restrictTo(searchMoves, searchMoveCount);
    if (mateMoves > 0) {
        limits.lookForMate(mateMoves);
        // A mate search with no other limit runs until it finds the mate or
        // is stopped, and answers as soon as it ends.
        if (!limitGiven) limits.limitBy(LIMIT_INFINITE, 0);
    }
    mateOnly = mateMoves > 0 && !limitGiven;
    engine->setSearchLimits(limits);
    endless = limits.kind == LIMIT_INFINITE;
    return app->ponderSearch;
}

// Adds the move a searchmoves token names when it is legal in the position
// and not in the list yet; anything else is left out. Returns the new count.
int ChessProtocolUCI::addSearchMove(const char *token, size_t length, ChessMove *moves, int count) {
    if (count >= MAX_MOVES) return count;
    int consumed = 0;
    const ChessMove move = parseCoordinateMove(token, engine->position(), MOVE_TEXT_IN_LIST, consumed);
    if (!move || (size_t)consumed != length || !engine->isLegalMove(move)) return count;
    for (int i = 0; i < count; i++)
        if (moves[i] == move) return count;
    moves[count] = move;
    return count + 1;
}

void ChessProtocolUCI::goCommand(const char *line) {
    if (!waitUntilIdle(line)) return;
    int ponder = applyGoParameters(line);
    searchLock.lock();
    searchesRequested++;
    holdForPonderhit = ponder != 0 && engine->ponderAllowed();
    holdForStop = endless;
    answerOwed = false;
    searchLock.unlock();
    app->requestSearch(ponder);
}

// What a position line holds besides a known word is named to the front end;
// at most this many of its characters.
const int UNREAD_TEXT_SHOWN = 80;

void ChessProtocolUCI::positionCommand(const char *line) {
    const char *args = skipBlanks(strchr(line, ' ') + 1);
    if (startsWith(args, "startpos")) {
        // The start position is set whatever follows; a move list is played
        // when its word comes, and what lies before it is named as unread.
        engine->setStartPosition();
        const char *rest = skipBlanks(args + 8);
        const char *moves = findMovesWord(rest);
        size_t unread = moves ? (size_t)(moves - rest) : strlen(rest);
        while (unread > 0 && rest[unread - 1] == ' ') unread--;
        if (unread > 0) {
            const int shown = (int)(unread < (size_t)UNREAD_TEXT_SHOWN ? unread : UNREAD_TEXT_SHOWN);
            gLogFile.write(LOG_ERROR, "Position line: '%.*s' not read", shown, rest);
            app->sendFormatted("info string position: '%.*s' not read, start position set", shown, rest);
        }
        if (moves) engine->playMoves(moves + 5);
        return;
    }
    if (!startsWith(args, "fen ")) {
        gLogFile.write(LOG_ERROR, "Position line without startpos or fen: '%.*s'", UNREAD_TEXT_SHOWN, args);
        app->sendLine("info string position needs startpos or fen, position unchanged");
        return;
    }
    const char *fen = args + 4;
    const char *moves = findMovesWord(fen);
    size_t length = moves ? (size_t)(moves - fen) : strlen(fen);
    if (length >= FEN_BUFFER_SIZE) {
        gLogFile.write(LOG_ERROR, "FEN string of %d characters refused", (int)length);
        app->sendFormatted("info string FEN string longer than %d characters refused, position unchanged",
                           (int)FEN_BUFFER_SIZE - 1);
        return;
    }
    char buffer[FEN_BUFFER_SIZE];
    memcpy(buffer, fen, length);
    buffer[length] = 0;
    if (!engine->setPosition(buffer)) {
        app->sendLine("info string Invalid FEN string, position unchanged");
        return;
    }
    if (moves) engine->playMoves(moves + 5);
}

void ChessProtocolUCI::sendBestMove(ChessMove best, ChessMove ponder, int chess960) {
    char bestText[MOVE_TEXT_SIZE], ponderText[MOVE_TEXT_SIZE];
    moveToCoordinate(best, bestText, chess960);
    // Without a reply to expect, the ponder part is left out rather than sent as "0000".
    if (app->ponderOption && best && ponder) {
        moveToCoordinate(ponder, ponderText, chess960);
        app->sendFormatted("bestmove %s ponder %s", bestText, ponderText);
    } else {
        app->sendFormatted("bestmove %s", bestText);
    }
}

void ChessProtocolUCI::releaseHeldAnswer() {
    holdForPonderhit = holdForStop = false;
    if (!answerOwed) return;
    answerOwed = false;
    sendBestMove(heldBest, heldPonder, heldChess960);
}

// Every earlier command has taken effect: without a search to wait for, this
// includes the settings given while the last search reported its end.
void ChessProtocolUCI::readyCommand() {
    searchLock.lock();
    const bool searchPending = busy();
    searchLock.unlock();
    if (!searchPending) {
        engine->waitUntilIdle();
        // A new table's memory is backed before the front end counts on it.
        engine->waitUntilMemoryBacked();
    }
    app->sendLine("readyok");
}

void ChessProtocolUCI::stopCommand() {
    searchLock.lock();
    engine->stop();
    // A search that already ended and holds its answer gives it now; one still
    // running gives it when it ends.
    releaseHeldAnswer();
    searchLock.unlock();
}

void ChessProtocolUCI::ponderhitCommand() {
    searchLock.lock();
    if (holdForPonderhit) {
        holdForPonderhit = false;
        // A ponder search that completed waits for this: it answers at once.
        if (answerOwed && !holdForStop) {
            answerOwed = false;
            sendBestMove(heldBest, heldPonder, heldChess960);
        }
    }
    // The search goes on on the clock; its time check at the next node reads
    // the clock at once. (Running the check from here could read the timer of
    // a search that the main thread has not started yet.)
    engine->ponderHit();
    searchLock.unlock();
}

int ChessProtocolUCI::quitCommand() {
    app->ponderOption = 0;
    app->lastPonderMove = 0;
    searchLock.lock();
    holdForPonderhit = holdForStop = answerOwed = false;
    engine->abort();
    searchLock.unlock();
    return 0;
}

void ChessProtocolUCI::newGameCommand(const char *line) {
    app->lastPonderMove = 0;
    // A search still running is stopped and answers first, as on "stop":
    // every "go" gets exactly one bestmove, whatever ends it.
    if (!waitUntilIdle(line)) return;
    engine->newGame();
    app->infiniteSearch = 0;
    answerOwed = false;
}

bool ChessProtocolUCI::waitUntilIdle(const char *line) {
    searchLock.lock();
    if (!busy()) {
        // A search that ended by itself and still holds its answer gives it
        // now, as a running one does below: no "go" goes unanswered.
        releaseHeldAnswer();
        searchLock.unlock();
        // The last search may still be ending in the engine (settings given
        // meanwhile would otherwise wait for it, and a go would read old limits).
        engine->waitUntilIdle();
        return true;
    }
    engine->stop();
    // The ended search answers as on "stop", before this command runs.
    releaseHeldAnswer();
    if (!app->inputThread) {
        // Inside the search's input poll: the command runs when the search is over.
        deferredCommands.push_back(line);
        searchLock.unlock();
        return false;
    }
    while (busy()) searchDone.wait(searchLock);
    searchLock.unlock();
    // The engine may still be finishing the settings that waited for the search.
    engine->waitUntilIdle();
    return true;
}

void ChessProtocolUCI::searchEnded(uint32_t endState) {
    searchLock.lock();
    // A mate search that found its mate answers as a timed search does.
    if (mateOnly && engine->foundMate()) holdForStop = false;
    if (endState == SEARCH_ABORTED) {
        holdForPonderhit = holdForStop = answerOwed = false;
        if (app->infiniteSearch) {
            app->infiniteSearch = 0;
            sendBestMove(engine->lastBestMove(), MOVE_NONE, engine->position().chess960);
        }
    } else if (holdForPonderhit || holdForStop) {
        // A ponder or infinite search never answers before "ponderhit" or "stop".
        answerOwed = true;
        heldBest = engine->lastBestMove();
        heldPonder = engine->lastPonderMove();
        heldChess960 = engine->position().chess960;
    } else {
        sendBestMove(engine->lastBestMove(), engine->lastPonderMove(), engine->position().chess960);
    }
    if (endState == SEARCH_STOPPED) app->lastPonderMove = (int32_t)engine->lastPonderMove();

    searchesFinished++;
    searchDone.broadcast();
    searchLock.unlock();
}

void ChessProtocolUCI::setOptionCommand(const char *line) {
    const char *afterName = nullptr;
    const ChessSettingDeclaration *option = findOption(line, afterName);
    if (!option) {
        gLogFile.write(LOG_ERROR, "unknown option in '%s'", line);
        return;
    }
    ChessSettingValue value{0, false, ""};
    if (option->kind != ChessSettingKind::Button) {
        const char *text = optionValue(afterName);
        if (!text) return;  // no value: the option stays as it is
        value = {readNumber(text), isTrue(text), text};
    }
    // Given during a search, the option takes effect when it ends, before its answer.
    if (!settings.change(option->setting, value))
        gLogFile.write(LOG_WARNING, "'%s' deferred until the search ends", line);
}

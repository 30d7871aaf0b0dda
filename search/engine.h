// The engine: one game (board, history, repetition keys), the search machinery
// that works on it, the settings the protocols change and the limits and
// results of a search.
#pragma once

#include <cstdint>
#include <vector>

#include "board/position.h"
#include "book/book.h"
#include "eval/eval.h"
#include "movegen/perft.h"
#include "protocol/listener.h"
#include "search/hashtable.h"
#include "search/searcher.h"
#include "search/searchthread.h"
#include "search/threadpool.h"
#include "search/timer.h"

enum { LIMIT_DEPTH = 0, LIMIT_NODES = 1, LIMIT_MOVETIME = 2, LIMIT_CLOCK = 3, LIMIT_INFINITE = 4 };

const int MAX_PV_LINES = 32;
const int REPETITION_KEYS = 256;

struct PVLine {
    int previousScore;
    int score;
    int depth;
    int length;
    ChessMove moves[MAX_PLY];
};

struct ChessPVLines {
    int lineCount;
    int excludedCount;
    ChessMove excluded[MAX_PV_LINES];
    PVLine lines[MAX_PV_LINES];

    // The move is the best move of a line already finished in this iteration.
    bool isExcluded(ChessMove move) const {
        for (int i = 0; i < excludedCount; i++)
            if (excluded[i] == move) return true;
        return false;
    }
};

struct ChessRootMoves {
    int count;
    ChessMoveList moves;
};

class ChessEngine {
public:
    ChessEngine();
    virtual ~ChessEngine();

    // Game.
    ChessBoard board;
    std::vector<ChessUndo> gameHistory;
    uint64_t repetitionKeys[REPETITION_KEYS];
    int repetitionCount;
    int startFullmove;  // fullmove number of the position the game started from

    // Search machinery.
    ChessEval eval;
    ChessHashTable hashTable;
    ChessSearcher mainSearcher;
    ChessRootMoves *rootMoves;
    ChessThreadPool threadPool;
    ChessBook book;
    ChessEngineListener *listener;
    ChessPerft perft;

    // Settings.
    int hashSizeMb;
    int multiPV;
    bool ponderEnabled;
    bool nullMoveEnabled;
    bool lmrEnabled;
    bool bookEnabled;
    int bookMaxPly;
    int bookSelectivity;
    bool noInputPolling;
    bool reportEveryPV;

    // Search limits.
    int limitType;
    int maxDepth;
    uint64_t nodeLimit;
    int moveTime;
    float clock[2];
    int increment[2];
    int movesToGo;
    int defaultClock;
    uint64_t nodeRateLimit;
    int pollInterval;

    // Search state and results.
    volatile int searching;
    volatile int endState;
    volatile bool pondering;
    ChessMove bestMove;
    ChessMove ponderMove;
    int rootSide;
    int rootMoveCount;
    ChessPVLines pvLines;
    uint32_t allottedTime;
    ChessTimer searchTimer;
    volatile int pollCounter;
    int searchCount;
    int depthReached;
    bool showProgress;

    // Set-up and game operations.
    void setHashSize(int megabytes);
    void shutdown();
    void newGame();
    void setStartPosition();
    bool setPosition(const char *fen);
    void getFEN(char *buffer) const;
    bool playMoves(const char *text);
    bool playMove(const char *text);
    bool undoMove();
    void setSearchLimit(int kind, int64_t value);
    void setElo(int elo);
    // Hash size and thread count changes from the protocols. While a search runs
    // they are deferred until it ends (nothing is reallocated under the search);
    // false means deferred.
    bool changeHashSize(int megabytes);
    bool changeThreadCount(int count);
    bool openBook(const char *path);
    void closeBook();
    void setValue(const char *name, const char *value) { (void)name, (void)value; }

    // Plays a legal move on the game, keeping the history and repetition keys.
    void playGameMove(ChessMove move);

    // Search. prepareSearch marks a search as running, and as a ponder search
    // when asked and enabled, before it starts (the protocols call it when they
    // hand a search to the main thread, so that a "stop" or "ponderhit" sent
    // right after "go" is not lost); think calls it too.
    void prepareSearch(int ponder);
    void think(int ponder);
    bool checkTime();
    // checkTime with the clock read and the input polled at once.
    bool checkTimeNow();
    // Nodes of the running search, every thread included.
    uint64_t searchedNodes() const;
    // Microseconds the clock formula gives the side to move.
    uint32_t clockAllotment() const;
    bool findBookMove(ChessMove &move);
    void findPonderMove();

    // Deferred settings: applied when the running search ends.
    int pendingHashSizeMb;
    int pendingThreadCount;
    void applyPendingSettings();
    // Guards the start and end of a search against reallocating settings changes.
    ChessMutex stateLock;

private:
    void rebuildRepetitionKeys();
    void wireMainSearcher();
    void initHashTable(int megabytes);
    void reportLines(int lineIndex, int score, int bound, double elapsed);
    void finishSearch();
    ChessEngineListener silentListener;
};

// The engine: one game (board, history, repetition keys), the search machinery
// that works on it, the settings the protocols change and the limits and
// results of a search.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "board/position.h"
#include "board/timer.h"
#include "book/book.h"
#include "eval/eval.h"
#include "movegen/perft.h"
#include "search/game.h"
#include "search/hashtable.h"
#include "search/listener.h"
#include "search/searcher.h"
#include "search/searchlimits.h"
#include "search/searchthread.h"
#include "search/tablebase.h"
#include "search/threadpool.h"

const int MAX_PV_LINES = 32;
// The node cap of a search that stops on other grounds only.
const uint64_t NO_NODE_CAP = ~(uint64_t)0;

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

// The engine operations: how a protocol (UCI, XBoard) and the application act
// on the engine. Searches run on the main thread; commands come from the
// command thread (the input thread, or the main thread itself inside a search's
// input poll when there is no input thread).
//
// Searching
//   prepareSearch(ponder)  marks a search as requested, a ponder search when
//                          asked and Ponder is on; then think(ponder) runs it
//                          (the protocol host's requestSearch does both, handing think to
//                          the main thread). Set the limits first
//                          (setSearchLimits, or setSearchLimit for the kind alone).
//                          onSearchEnd may start the next search the same way.
//   stop()                 ends a running search; it answers with its best move
//                          (SEARCH_STOPPED, or SEARCH_PONDER_STOPPED while it
//                          ponders). False when no search was running.
//   abort()                ends a running search without an answer
//                          (SEARCH_ABORTED). False when no search was running,
//                          for example one that had already stopped.
//   ponderHit()            turns a ponder search into a normal one on the clock.
//                          False when it was not pondering (any more).
//   isSearching()          true from prepareSearch until the end of the search's
//                          onSearchEnd report.
//   isPondering()          the running search is a ponder search.
//   waitUntilIdle()        blocks until no search is requested, running or
//                          reporting. Never called from inside a search.
//   waitUntilMemoryBacked() blocks until the kernel has backed every page of
//                          the transposition table (started when its size is
//                          set, else now): what a front end's readiness check
//                          waits for, so that no timed search pays for it.
// These may be called from any thread at any time; none of them blocks a search.
//
// The game (setStartPosition, setPosition, playMoves, playMove, undoMove,
// newGame) and the reads of the position (position, currentGame, isLegalMove,
// legalMoveCount, evaluatePosition, getFEN) change or read what a search
// works on: only while idle (after waitUntilIdle, or when isSearching() is
// false on the command thread, which alone starts searches), or from the
// listener's onSearchEnd.
//
// Settings (changeHashSize, changeThreadCount, clearHash, setMultiPV,
// setPonder, setNullMovePruning, setLateMoveReduction, setMinSplitDepth,
// setDrawScore, setBookSelectivity, setChess960, setStrength,
// setNodeRateLimit, setTablebaseProbeDepth, setTablebaseProbeLimit,
// setTablebase50MoveRule, setSearchLimits, setSearchLimit, and
// whenIdle(action) for a protocol's own) take effect at once while idle. While a search is
// requested, runs or reports they wait, in the order given, until it ends,
// before its report (so that the front end can count on them once it has the
// answer); those given while the search reports, right after the report. They
// never block, and return false when they had to wait.
// prepareSearch and waitUntilIdle wait for a report made on another thread:
// call them without holding a lock that the listener's onSearchEnd takes.
// A deferred action runs on the main thread under the engine's state lock: it
// must not take a protocol's lock (the state lock is always taken last).
class ChessEngine {
public:
    ChessEngine();
    virtual ~ChessEngine();

    // Set-up and game operations.
    void setHashSize(int megabytes);
    void shutdown();
    void newGame();
    void setStartPosition();
    bool setPosition(const char *fen);
    void getFEN(char *buffer) const;
    // The game's position, for reading (it changes only through the operations here).
    const ChessBoard &position() const { return game.board; }
    // The whole game (position, moves played, repetition keys), for reading.
    const ChessGame &currentGame() const { return game; }
    // Whether the move is legal in the game's position, and how many moves are.
    bool isLegalMove(ChessMove move);
    int legalMoveCount();
    // The static evaluation of the game's position, in centipawns for the side to move.
    int evaluatePosition();
    bool playMoves(const char *text);
    bool playMove(const char *text);
    bool undoMove();
    void setElo(int elo);
    bool openBook(const char *path);
    // Why the last openBook failed (or BOOK_LOADED when it did not).
    BookLoadResult bookLoadResult() const { return book.lastLoad(); }
    void closeBook();
    void setValue(const char *name, const char *value) { (void)name, (void)value; }

    // Plays a legal move on the game, keeping the history and repetition keys.
    void playGameMove(ChessMove move);
    // The last move played on the game (MOVE_NONE at its start).
    ChessMove lastGameMove() const { return game.lastMove(); }

    // The evaluation's personality: loadPersonality reads a file into it (an
    // empty name, or a failed read, restores the built-in one; see
    // eval/personality.h) and recounts the game's material with its piece
    // values. Idle only.
    bool loadPersonality(const char *fileName, std::string *problem);
    const ChessPersonality &personality() const { return eval.personality; }

    // Where the searches report (a protocol's listener, or a job's); never null.
    void setListener(ChessEngineListener *target) { listener = target; }
    ChessEngineListener *currentListener() const { return listener; }
    // Every line of every iteration is reported, and the search runs to its
    // limit (the offline suites); a protocol's search reports only what changed.
    void setReportEveryLine(bool enabled) { reportEveryPV = enabled; }
    bool reportsEveryLine() const { return reportEveryPV; }
    // Whether the main thread polls the input during a search (off when an
    // input thread reads it).
    void setInputPolling(bool enabled) { noInputPolling = !enabled; }
    // The offline counts and suites (perft, divide, EPD suites) on the game.
    ChessPerft &jobs() { return perft; }

    // Results of the last search, read while idle or from onSearchEnd: its
    // move (MOVE_NONE when there was none), the reply it expects and the last
    // iteration it finished; its tablebase hits also while it runs.
    ChessMove lastBestMove() const { return bestMove; }
    ChessMove lastPonderMove() const { return ponderMove; }
    int lastDepth() const { return depthReached; }
    uint64_t lastTablebaseHits() const { return tablebaseHits.load(std::memory_order_relaxed); }
    // The Ponder setting, and the search threads in use.
    bool ponderAllowed() const { return ponderEnabled; }
    int threadCount() const { return threadPool.threadCount(); }

    // Engine operations (see above).
    void prepareSearch(int ponder);
    void think(int ponder);
    bool stop();
    bool abort();
    bool ponderHit();
    bool isSearching() const { return searching.load(std::memory_order_acquire) != 0; }
    bool isPondering() const { return pondering.load(std::memory_order_relaxed); }
    // The running search has been told to end (read at every node).
    bool searchStopped() const { return endState.load(std::memory_order_relaxed) != SEARCH_RUNNING; }
    ChessEndState currentEndState() const {
        return static_cast<ChessEndState>(endState.load(std::memory_order_relaxed));
    }
    void waitUntilIdle();
    void waitUntilMemoryBacked();

    // Settings and limits: at once while idle, else when the search ends.
    bool whenIdle(std::function<void()> action);
    bool changeHashSize(int megabytes);
    bool changeThreadCount(int count);
    bool clearHash();
    // Nodes the main thread searched in the last search (all of them with one thread).
    uint64_t mainThreadNodes() const { return mainSearcher.nodes; }
    bool setMultiPV(int lines);
    bool setPonder(bool enabled);
    bool setNullMovePruning(bool enabled);
    bool setLateMoveReduction(bool enabled);
    bool setMinSplitDepth(int plies);
    bool setDrawScore(int value);
    bool setBookSelectivity(int percent);
    bool setChess960(bool enabled);
    bool setStrength(int elo);
    bool setNodeRateLimit(uint64_t nodesPerSecond);
    bool setTablebaseProbeDepth(int plies);
    bool setTablebaseProbeLimit(int pieces);
    bool setTablebase50MoveRule(bool enabled);
    // Loads the Syzygy tables of a path (folders separated by ':'; empty or
    // "<empty>" for none) and reports what it found. Idle only (a protocol
    // calls it from an action given to whenIdle).
    TablebaseLoadReport loadTablebases(const std::string &path);
    // The same with the trial of the files in the background (see ChessTablebases).
    TablebaseLoadReport loadTablebasesInBackground(const std::string &path,
                                                   std::function<void(const TablebaseLoadReport &)> finished) {
        return gTablebases.loadInBackground(path, std::move(finished));
    }
    bool tablebasesPending() const { return gTablebases.pending(); }
    // Pieces of the largest Syzygy table in use (0: none), and the path it came from.
    int tablebaseLargest() const { return gTablebases.largest(); }
    const std::string &tablebasePath() const { return gTablebases.path(); }
    // The limits of the next search (newGame sets those of a new game); a
    // protocol reads them, changes what its command gives and sets them back.
    bool setSearchLimits(const ChessSearchLimits &next);
    ChessSearchLimits searchLimits() const;
    // Only what ends the search (ChessSearchLimits::limitBy), the rest kept.
    bool setSearchLimit(ChessLimitKind kind, int64_t value);

    // The poll of every node of the main thread: false once the search is to
    // end. Between two clock and input polls of a search without a node limit
    // it only counts the node, here without a call.
    bool checkTime() {
        if (searchStopped()) return false;
        const int count = pollCounter.load(std::memory_order_relaxed);
        if (count + 1 < pollInterval && searchNodeCap == NO_NODE_CAP) {
            pollCounter.store(count + 1, std::memory_order_relaxed);
            return true;
        }
        return pollLimitsAndInput();
    }
    // The rest of checkTime: the node limit, the clock and the input.
    bool pollLimitsAndInput();
    // Reads the clock of a timed search that is not pondering: false, with the
    // search ended, once its time is used up.
    bool checkClock();
    // checkTime with the clock read and the input polled at once.
    bool checkTimeNow();
    // Nodes of the running search, every thread included.
    uint64_t searchedNodes() const;
    // Microseconds the clock formula gives the side to move.
    uint32_t clockAllotment() const;
    // Microseconds after which a search on the clock stops inside an
    // iteration, for this target.
    uint32_t hardTimeLimit(uint32_t target) const;
    // The last search found the mate its mate limit looks for.
    bool foundMate() const;
    bool findBookMove(ChessMove &move);
    void findPonderMove();

private:
    // The search's own classes work on the engine's state directly.
    friend class ChessSearcher;
    friend class ChessSearchThread;
    friend class ChessThreadPool;
    // The unit tests' look at the state (tests/unit/engineinternals.h).
    friend struct ChessEngineInternals;

    // The game the searches play.
    ChessGame game;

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
    // Syzygy tablebases (the tables are the process's, gTablebases): the
    // search probes positions of at most tablebaseProbeLimit pieces from
    // tablebaseProbeDepth plies on; tablebase50MoveRule makes a win that the
    // fifty-move rule would draw count as a draw.
    int tablebaseProbeDepth;
    int tablebaseProbeLimit;
    bool tablebase50MoveRule;

    // The limits of the next search (of the running one while it runs).
    ChessSearchLimits limits;
    uint64_t nodeRateLimit;
    // Nodes a move of the reduced strength may search (0 = no budget); set by setElo.
    uint64_t strengthNodes;
    int pollInterval;

    // Search state and results. The command thread reads these while the
    // search writes them (and the other way round): atomics, relaxed where the
    // value carries no other data with it.
    std::atomic<int> searching;
    std::atomic<int> endState;
    std::atomic<bool> pondering;
    ChessMove bestMove;
    ChessMove ponderMove;
    int rootSide;
    int rootMoveCount;
    ChessPVLines pvLines;
    // Microseconds of the running search: the target, which a search on the
    // clock scales by its stability between iterations, and the hard limit
    // inside an iteration (the same but on the clock).
    uint32_t targetTime;
    uint32_t allottedTime;
    // Nodes after which the running search stops: the node limit, or the
    // budget of a reduced strength, whichever is smaller; written by the search
    // thread before the first node.
    uint64_t searchNodeCap;
    ChessTimer searchTimer;
    std::atomic<int> pollCounter;
    int searchCount;
    int depthReached;
    bool showProgress;
    // Pieces of the positions the running search probes (0: it probes none),
    // set before its first node; and its successful probes, every thread's.
    int tablebasePieces;
    std::atomic<uint64_t> tablebaseHits;

    // Where the engine is in its search cycle; changed under stateLock.
    enum SearchPhase { PHASE_IDLE, PHASE_SEARCHING, PHASE_REPORTING };
    // Ends the running search with the given state, unless something else
    // ended it first: the first end state a search gets is its final one.
    bool endSearch(ChessEndState state) {
        int running = SEARCH_RUNNING;
        return endState.compare_exchange_strong(running, state, std::memory_order_relaxed);
    }
    bool settingsApplyNow() const;
    void runDeferred();

    // Guards the search phase and the deferred settings. Recursive: a deferred
    // action may call the setters. Always the last lock taken.
    mutable ChessMutex stateLock;
    ChessCondition idle;
    SearchPhase phase;
    std::thread::id reportingThread;
    bool applyingDeferred;
    std::vector<std::function<void()>> deferred;

    // The steps of think (think.cpp) and its time control (timecontrol.cpp).
    bool setUpRoot(ChessRootMoves &roots);
    void restrictRootMoves(ChessRootMoves &roots) const;
    // Keeps only the root moves that keep the tablebases' result, and sets up
    // the probes of the search (tablebase.cpp's users: tablebaseprobe.cpp).
    void filterRootByTablebases(ChessRootMoves &roots);
    void resetCounters(bool clearTables);
    int setUpLimits();
    void setUpLines();
    void orderRootMoves(ChessRootMoves &roots);
    ChessMove deepen(ChessRootMoves &roots, int &lastIteration);
    bool deepeningDone(int iteration) const;
    void searchIteration(int iteration, int &delta, double &elapsed);
    bool searchLine(int line, int iteration, int &delta, double &elapsed);
    void keepRootVariation(PVLine &line, int iteration);
    void completeFromTable(PVLine &line) const;
    bool clockEndsSearch(int iteration, int lastScore, double elapsed, double timeScale) const;
    void concludeSearch(const ChessRootMoves &roots, ChessMove best, int lastIteration);
    void reportLines(int lineIndex, int score, ChessScoreBound bound, double elapsed);
    void finishSearch(ChessEndState state);

    void wireMainSearcher();
    void initHashTable(int megabytes);
    ChessEngineListener silentListener;
};

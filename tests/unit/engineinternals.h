// The unit tests' look inside the engine: its thread pool, searchers,
// tables, counters and settings as the search sees them. The protocols and
// tools act on the engine only through its operations; these tests check
// what those operations do to the state, and drive the search machinery
// directly.
#pragma once

#include "search/engine.h"

// Holds only references into one engine, so a read shows the engine's current value and an
// assignment changes the engine itself, without the checks or follow-up work an engine operation
// might do. A view must not outlive its engine. Copying a view gives a second one on the same
// engine, and the reference members rule out assigning one view to another.
struct ChessEngineInternals {
    // Binds each reference and copies no state. A non-const reference needs the exact type of its
    // target, so changing a member's type in the engine means changing it here too.
    explicit ChessEngineInternals(ChessEngine &engine)
        : threadPool(engine.threadPool),
          mainSearcher(engine.mainSearcher),
          endState(engine.endState),
          hashTable(engine.hashTable),
          strengthNodes(engine.strengthNodes),
          multiPV(engine.multiPV),
          pvLines(engine.pvLines),
          nullMoveEnabled(engine.nullMoveEnabled),
          hashSizeMb(engine.hashSizeMb),
          eval(engine.eval),
          searchCount(engine.searchCount),
          rootMoveCount(engine.rootMoveCount),
          pollInterval(engine.pollInterval),
          nodeRateLimit(engine.nodeRateLimit),
          book(engine.book),
          bookSelectivity(engine.bookSelectivity),
          bookEnabled(engine.bookEnabled),
          bestMove(engine.bestMove),
          searching(engine.searching),
          searchNodeCap(engine.searchNodeCap),
          rootSide(engine.rootSide),
          rootMoves(engine.rootMoves),
          ponderEnabled(engine.ponderEnabled),
          noInputPolling(engine.noInputPolling),
          searchTimer(engine.searchTimer),
          pondering(engine.pondering),
          ponderMove(engine.ponderMove),
          pollCounter(engine.pollCounter),
          perft(engine.perft),
          lmrEnabled(engine.lmrEnabled),
          bookMaxPly(engine.bookMaxPly),
          allottedTime(engine.allottedTime),
          game(engine.game),
          tablebaseProbeDepth(engine.tablebaseProbeDepth),
          tablebaseProbeLimit(engine.tablebaseProbeLimit),
          tablebase50MoveRule(engine.tablebase50MoveRule) {}
    ChessThreadPool &threadPool;
    ChessSearcher &mainSearcher;
    // Stays atomic through the reference, unlike plain members such as pollInterval, which should
    // not be written while another thread may be reading them.
    std::atomic<int> &endState;
    ChessHashTable &hashTable;
    uint64_t &strengthNodes;
    int &multiPV;
    ChessPVLines &pvLines;
    bool &nullMoveEnabled;
    int &hashSizeMb;
    ChessEval &eval;
    int &searchCount;
    int &rootMoveCount;
    int &pollInterval;
    uint64_t &nodeRateLimit;
    ChessBook &book;
    int &bookSelectivity;
    bool &bookEnabled;
    ChessMove &bestMove;
    std::atomic<int> &searching;
    uint64_t &searchNodeCap;
    int &rootSide;
    // A reference to the engine's pointer, not to the moves: it follows the engine when that is
    // repointed, and assigning to it repoints the engine.
    ChessRootMoves *&rootMoves;
    bool &ponderEnabled;
    bool &noInputPolling;
    ChessTimer &searchTimer;
    std::atomic<bool> &pondering;
    ChessMove &ponderMove;
    std::atomic<int> &pollCounter;
    ChessPerft &perft;
    bool &lmrEnabled;
    int &bookMaxPly;
    uint32_t &allottedTime;
    ChessGame &game;
    int &tablebaseProbeDepth;
    int &tablebaseProbeLimit;
    bool &tablebase50MoveRule;
};

// The returned view may be a temporary: internals(e).pollInterval = 256 still holds after the
// statement, because the value is stored in the engine.
inline ChessEngineInternals internals(ChessEngine &engine) { return ChessEngineInternals(engine); }

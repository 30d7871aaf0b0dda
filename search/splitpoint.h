// A node of the search shared by several threads: its owner (the master)
// published it after searching the first move, and every participant takes
// the remaining moves one at a time from the shared picker (or root list),
// searching each on a private copy of the board.
//
// Thread contract: every field is written and read under the split point's
// lock, except cutoff and bestScore (atomic: the searchers poll them between
// moves without the lock) and slaves (atomic: the availability test reads it
// under the pool lock only).
#pragma once

#include <atomic>
#include <cstdint>

#include "board/types.h"
#include "search/thread.h"

class ChessSearchThread;
class ChessSearcher;
struct ChessMovePicker;

// Split points a thread may have open at once (they nest like a stack).
const int MAX_SPLIT_POINTS = 8;

struct ChessSplitPoint {
    ChessMutex lock;
    ChessSplitPoint *parent;  // the master's current split point when this one was opened
    ChessSearchThread *master;
    // The master's searcher: its board and key stack are copied by the
    // participants, its PV table receives their improvements.
    ChessSearcher *masterSearcher;
    ChessMovePicker *picker;  // null for a root split, which shares the root move list
    int depth;
    int ply;
    bool isPV;
    bool inCheck;
    bool isRoot;
    bool futile;
    int futilityValue;
    int beta;
    int moveCount;  // moves taken from the picker or root list so far
    uint64_t nodes;  // nodes of the participants, added as each one leaves
    int selDepth;
    ChessMove bestMove;
    std::atomic<int> bestScore;  // the shared alpha
    std::atomic<uint64_t> slaves;  // mask of the participants, the master included
    int activeCount;
    // Read by every participant at every node: kept off the lines written as
    // moves are taken.
    alignas(64) std::atomic<bool> cutoff;

    ChessSplitPoint()
        : parent(nullptr),
          master(nullptr),
          masterSearcher(nullptr),
          picker(nullptr),
          depth(0),
          ply(0),
          isPV(false),
          inCheck(false),
          isRoot(false),
          futile(false),
          futilityValue(0),
          beta(0),
          moveCount(0),
          nodes(0),
          selDepth(0),
          bestMove(MOVE_NONE),
          bestScore(0),
          slaves(0),
          activeCount(0),
          cutoff(false) {}

    // True when this split point or one above it has been cut off: every
    // search below it is wasted work.
    static bool chainCutOff(const ChessSplitPoint *sp) {
        for (; sp; sp = sp->parent)
            if (sp->cutoff.load(std::memory_order_relaxed)) return true;
        return false;
    }
};

// A node of the search shared by several threads: its owner (the master)
// published it after searching the first move, and every participant takes
// the remaining moves one at a time from the shared picker (or root list),
// searching each on a private copy of the board.
//
// Thread contract: the fields that change while the split point runs are
// written and read under its lock, except cutoff and bestScore (atomic: the
// searchers poll them between moves without the lock), and slaves and
// openDepth (atomic: idle threads read them under the pool lock only, to
// choose a split point to join). The fields that describe the node (parent,
// master, depth, ...) are written before the split point is published under
// the pool lock and stay as they are until its master has left it, which
// also needs the pool lock: under the pool lock they may be read without the
// split point's own lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/types.h"
#include "search/moverules.h"
#include "search/ordertables.h"
#include "search/spinlock.h"
#include "search/thread.h"

class ChessSearchThread;
class ChessSearcher;
struct ChessMovePicker;

// Split points a thread may have open at once (they nest like a stack).
const int MAX_SPLIT_POINTS = 8;

struct ChessSplitPoint {
    ChessSpinLock lock;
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
    // The node's pruning, reduction and extension rules.
    ChessMoveRules rules;
    int beta;
    // Legal moves taken from the picker so far (counted without the lock,
    // once a participant has found its move legal), or the position in the
    // root list (moved on under the lock).
    std::atomic<int> moveCount;
    uint64_t nodes;  // nodes of the participants, added as each one leaves
    int selDepth;
    // The master's killers from two plies above the node down, as they were
    // at the split: every participant starts from them. (The master's own
    // table changes as soon as it searches on.)
    int firstKillerPly;
    ChessKillerTable killers;
    // The master's history as it was at the split: a helper orders its quiet
    // moves from it rather than from whatever part of the tree it searched
    // last, and so searches fewer nodes.
    ChessHistoryTable history;
    ChessMove bestMove;
    std::atomic<int> bestScore;  // the shared alpha
    std::atomic<uint64_t> slaves;  // mask of the participants, the master included
    int activeCount;
    // The node's depth while moves are left to hand out, 0 once the last one
    // is taken or the node is cut off: an idle thread may join it while > 0.
    std::atomic<int> openDepth;
    // Read by every participant at every node, as it walks its chain for a
    // cutoff: kept off the lines written as moves are taken.
    alignas(64) std::atomic<bool> cutoff;
    // The master's current split point when this one was opened. Atomic: an
    // idle thread walks chains without the pool lock, as a first look at
    // whether it may join, while a slot may be taken again.
    std::atomic<ChessSplitPoint *> parent;

    ChessSplitPoint()
        : master(nullptr),
          masterSearcher(nullptr),
          picker(nullptr),
          depth(0),
          ply(0),
          isPV(false),
          inCheck(false),
          isRoot(false),
          rules(ChessMoveRules::root(ONE_PLY, WHITE)),
          beta(0),
          moveCount(0),
          nodes(0),
          selDepth(0),
          firstKillerPly(0),
          killers(),
          history(),
          bestMove(MOVE_NONE),
          bestScore(0),
          slaves(0),
          activeCount(0),
          openDepth(0),
          cutoff(false),
          parent(nullptr) {}

    // True when this split point or one above it has been cut off: every
    // search below it is wasted work.
    static bool chainCutOff(const ChessSplitPoint *sp) {
        for (; sp; sp = sp->parent.load(std::memory_order_relaxed))
            if (sp->cutoff.load(std::memory_order_relaxed)) return true;
        return false;
    }
    // True when below is sp or lies below it: sp is in below's chain. Each
    // split point of a chain lies at a deeper ply than its parent, so a walk
    // without the pool lock, which may meet slots taken again since, ends
    // after MAX_PLY steps at the latest.
    static bool chainContains(const ChessSplitPoint *below, const ChessSplitPoint *sp) {
        for (int steps = 0; below && steps < MAX_PLY; below = below->parent.load(std::memory_order_relaxed), steps++)
            if (below == sp) return true;
        return false;
    }
};

// Per-thread search context: the board being searched, the key stack used
// for repetition detection, node counters and the principal-variation table.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "search/searchparams.h"
#include "search/searchthread.h"
#include "search/splitpoint.h"

class ChessEngine;
class ChessEval;
class ChessHashTable;
class ChessThreadPool;
struct ChessRootMoves;

const int KEY_STACK_SIZE = 256;

class ChessSearcher {
public:
    ChessSearcher();

    // Points the searcher at its engine and thread and copies the board.
    void attach(ChessEngine *engine, ChessSearchThread *thread, const ChessBoard &source);

    int search(int alpha, int beta, int depth, int ply, bool allowNull, bool isPV, bool inCheck);
    int quiesce(int alpha, int beta, int qdepth, int ply, bool isPV, bool inCheck);
    int searchRoot(int alpha, int beta, int depth);
    // The search below a move at the given depth: the main search while a ply
    // is left, else the quiescence search at its first level.
    int searchBelow(int alpha, int beta, int depth, int ply, bool allowNull, bool isPV, bool inCheck) {
        return depth >= ONE_PLY ? search(alpha, beta, depth, ply, allowNull, isPV, inCheck)
                                : quiesce(alpha, beta, 0, ply, isPV, inCheck);
    }
    // The loops of a participant of a split point, entered and left with its lock held.
    void searchSplit(ChessSplitPoint &sp);
    void searchRootSplit(ChessSplitPoint &sp);
    // pv[ply] = move followed by the source searcher's variation from ply + 1.
    void takePV(int ply, ChessMove move, const ChessSearcher &source);

    void pushKey() { keyStack[keyCount++] = board.hashKey; }
    void popKey() { keyCount--; }
    void loadKeys(const uint64_t *keys, int count);

    ChessEngine *engine;
    ChessSearchThread *thread;
    ChessThreadPool *pool;
    ChessEval *evaluator;
    ChessHashTable *hashTable;
    ChessKillerTable *killers;
    ChessHistoryTable *history;
    ChessBoard board;
    int keyCount;
    uint64_t keyStack[KEY_STACK_SIZE];
    uint64_t nodes;
    int selDepth;
    int pvLength[MAX_PLY];
    ChessMove pv[MAX_PLY][MAX_PLY];
    ChessRootMoves *rootMoves;

    int drawScore() const;

private:
    bool isRepetition() const;
    // Draw by the ply limit, bare material, the fifty-move rule or repetition.
    bool isRuleDraw(int ply, bool mayBeMated);
    bool stopRequested();
    // The tablebases' score of a node whose position they hold (the probe's
    // conditions met), stored in the table; false when they were not asked
    // or could not tell.
    bool probeTablebases(int depth, int ply, int &score);
    void countNode();
    void limitNodeRate();
    void updatePV(int ply, ChessMove move);
    void rewardQuietMove(ChessMove move, int ply, int plies);
};


// The reporting interface of the engine, which each protocol implements. The
// base does nothing, so the engine can always report without testing for a
// listener.
#pragma once

#include <cstdint>

#include "board/types.h"

// End states of a search, passed to onSearchEnd.
enum ChessEndState {
    SEARCH_RUNNING = 0,
    SEARCH_STOPPED = 1,
    SEARCH_PONDER_STOPPED = 2,
    SEARCH_ABORTED = 3,
    SEARCH_PONDER_DONE = 5
};

// Bounds of a reported score.
enum ChessScoreBound { BOUND_EXACT = 0, BOUND_UPPER = 1, BOUND_LOWER = 2 };

class ChessEngineListener {
public:
    virtual ~ChessEngineListener() {}
    virtual void onSearchEnd(uint32_t endState) { (void)endState; }
    virtual void onPV(uint32_t depth, int32_t score, const ChessMove *moves, int32_t count, uint64_t nodes,
                      uint32_t selDepth, int32_t bound, double elapsedMicros) {
        (void)depth, (void)score, (void)moves, (void)count, (void)nodes, (void)selDepth, (void)bound,
            (void)elapsedMicros;
    }
    virtual void onMultiPV(uint32_t line, uint32_t depth, int32_t score, const ChessMove *moves, int32_t count,
                           uint64_t nodes, uint32_t selDepth, double elapsedMicros, int32_t bound) {
        (void)line, (void)depth, (void)score, (void)moves, (void)count, (void)nodes, (void)selDepth,
            (void)elapsedMicros, (void)bound;
    }
    virtual void onHashFull(int32_t permille) { (void)permille; }
    virtual void onDepth(uint32_t depth) { (void)depth; }
    virtual int64_t pollInput() { return 0; }
    // Without an input thread: the listener holds commands that waited for an
    // earlier search and may run inside this one; the search then calls
    // pollInput though nothing is to be read.
    virtual bool hasQueuedInput() { return false; }
    virtual void onCurrMove(ChessMove move, uint32_t number) { (void)move, (void)number; }
    virtual void onDepthZeroScore(int32_t score) { (void)score; }
    // A notice for the user.
    virtual void onMessage(const char *text) { (void)text; }
    // The refusal of a move ("Illegal move: ..."), which a protocol may answer
    // in a form of its own; by default a notice like any other.
    virtual void onIllegalMove(const char *text) { onMessage(text); }
};

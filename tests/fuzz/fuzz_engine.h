// The engine a fuzz target drives: a small table and a new game. Each target
// keeps its own, so that the replay test, which runs every target in one
// program, never carries one target's state into another.
#pragma once

#include "search/engine.h"

inline ChessEngine *newFuzzEngine() {
    ChessEngine *engine = new ChessEngine();
    engine->setHashSize(1);
    engine->newGame();
    return engine;
}

// What the evaluation keeps for each thread that evaluates: its pawn hash.
// A board points to the context of the thread that owns it (ChessBoard::owner);
// each search thread is one. A board without an owner is evaluated without a
// pawn hash.
#pragma once

#include "eval/pawnhash.h"

class ChessEvalContext {
public:
    ChessPawnHashTable pawnHash;
    // False when the table's memory could not be had: the pawn terms are then
    // worked out at every evaluation.
    bool pawnHashReady = false;
};

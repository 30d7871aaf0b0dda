// Evaluation parameters in force, their built-in defaults and the personality file.
#pragma once

#include <string>

#include "board/piecevalues.h"
#include "eval/evalweights.h"

struct ChessPersonality {
    bool loaded;
    // How the evaluation weighs its own side against the other, in percent,
    // and how much of it the position's noise replaces.
    int kingSafetyOwn, kingSafetyOpp;
    int mobilityOwn, mobilityOpp;
    int randomness;
    // Nodes per second; 0 is no limit.
    int reduceSpeed;
    // Every evaluation weight, in the order of evalTerms; a fresh object holds
    // what a file without any key gives.
    int weights[EVAL_WEIGHT_COUNT];

    ChessPersonality();
    int &weight(EvalTermId term, int entry = 0) { return weights[weightIndex(term, entry)]; }
    int weight(EvalTermId term, int entry = 0) const { return weights[weightIndex(term, entry)]; }
};

// Reads a personality file; on failure (also for an empty name) the built-in
// parameters come back, loaded becomes false and the result is false. When a
// file of that name is there but cannot be read as one (not a regular file,
// too large), problem (if given) gets the reason, which is also logged; it is
// left empty for a name that leads to no file.
bool loadPersonality(ChessPersonality &personality, const char *fileName, std::string *problem = nullptr);
// Resets every parameter to its built-in value, then applies the personality when asked.
void initPersonality(ChessPersonality &personality, bool apply);
// Puts a set of weights in force (kept in their ranges) and derives the tables from them.
void setEvalWeights(const int *weights);
// Recomputes the tables that follow from the weights in force (white tables,
// mobility, start material, the packed pairs).
void deriveEvalTables();

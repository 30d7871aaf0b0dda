// Every parameter of the search in one block: depths, margins, reductions,
// windows and the split depth. Depths count quarter plies (ONE_PLY = 4), so
// that an extension or a reduction may one day be a fraction of a ply;
// margins and windows count centipawns.
#pragma once

#include "board/types.h"

// Depths inside the search count quarter plies.
const int ONE_PLY = 4;

// A static evaluation not computed yet inside one node.
const int NO_EVAL = 32767;

// Razoring, reverse futility and futility pruning: nodes below four plies.
const int SHALLOW_DEPTH = 4 * ONE_PLY;
// Razoring: at such a node without a hash move whose static evaluation lies
// this far below beta, a quiescence search below beta - margin decides.
const int RAZOR_MARGIN_PER_PLY = 200;
// Reverse futility: a static evaluation this far above beta is taken as a
// cutoff. Futility: quiet moves are dropped when the static evaluation plus
// this margin cannot reach alpha.
const int FUTILITY_MARGIN_PER_PLY = 100;
// Futility pruning needs this much material on the board (game phase).
const int FUTILITY_MIN_PHASE = 9;
// Razoring and reverse futility pruning only away from the mate scores.
const int PRUNING_SCORE_LIMIT = MATE_BOUND - 1;

// Null move: from two plies on, searched three plies shallower than a move,
// and one ply more per eight plies of depth.
const int NULL_MOVE_MIN_DEPTH = 2 * ONE_PLY;
const int NULL_MOVE_REDUCTION = 3 * ONE_PLY;
const int NULL_MOVE_EXTRA_REDUCTION_EVERY = 8 * ONE_PLY;

// Internal iterative deepening: PV nodes of five plies and more without a hash
// move search two plies shallower first, for a move to try first.
const int IID_MIN_DEPTH = 5 * ONE_PLY;
const int IID_REDUCTION = 2 * ONE_PLY;

// Late-move pruning: below sixteen plies, the quiet moves and losing captures
// after the first LATE_MOVE_COUNTS[plies] moves of a node.
const int LATE_MOVE_PRUNING_DEPTH = 16 * ONE_PLY;
const int LATE_MOVE_COUNTS[LATE_MOVE_PRUNING_DEPTH / ONE_PLY] = {4,  6,  9,   15,  22,  31,  42,  54,
                                                                 69, 85, 103, 123, 144, 168, 193, 220};

// Exchange pruning: in zero-window nodes of at most six plies, a quiet move
// after the first that loses more than SEE_QUIET_MARGIN_PER_PLY centipawns a
// ply by its static exchange, or a losing capture that loses more than
// SEE_CAPTURE_MARGIN centipawns times the square of the plies, is dropped.
const int SEE_PRUNING_DEPTH = 6 * ONE_PLY;
const int SEE_QUIET_MARGIN_PER_PLY = 50;
const int SEE_CAPTURE_MARGIN = 20;

// Late-move reductions: quiet moves from the fifth on (four taken before), at
// three plies and more, by ln(depth) * ln(move count) * LMR_SCALE + LMR_BIAS
// whole plies (none below one, at most LMR_MAX_PLIES).
const int LMR_MIN_DEPTH = 3 * ONE_PLY;
const int LMR_FROM_MOVE = 4;
const double LMR_SCALE = 0.3333333333333333;
const double LMR_BIAS = 0.5;
const int LMR_MAX_PLIES = 10;

// Aspiration windows: from this iteration on, each line is searched in a
// window of this half width around its score of the previous iteration.
const int ASPIRATION_FROM_ITERATION = 6;
const int ASPIRATION_WINDOW = 30;
// A failed window widens by delta (which then doubles) while delta is at most
// this, else it opens to the infinite bound.
const int ASPIRATION_WIDEN_LIMIT = 320;

// Parallel search: nodes of at most this depth are never split (the default
// of the MinSplitDepth setting, in plies).
const int DEFAULT_MIN_SPLIT_DEPTH_PLIES = 4;

// The games of a PGN input written back with the analysis: each analysed move
// followed by its evaluation as a {[%eval ...]} comment, and a move that
// loses more than a margin marked with a glyph and followed by the engine's
// better line as a variation.
#pragma once

#include <string>
#include <vector>

#include "tools/analyseinput.h"
#include "tools/analyserecord.h"

// What a move loses, in centipawns from the mover's side, before it gets a
// glyph: from inaccuracy the move is "?!" ($6), from mistake "?" ($2), from
// blunder "??" ($4).
struct AnnotationMargins {
    int inaccuracy = 50;
    int mistake = 100;
    int blunder = 200;
};

// Scores beyond this many centipawns (mates among them) count as this many
// when a move's loss is measured: from +15 to +8 loses nothing that matters.
const int ANNOTATION_SCORE_CAP_CP = 1000;

// The loss of a move, in centipawns from the mover's side: the score before
// it (with the engine's best move) less the score after it, each capped.
int moveLossCp(const AnalyseScore &before, const AnalyseScore &afterForMover);

// One game; records[p] is the analysis of the position after p moves, or
// null where there is none.
std::string annotateGame(const AnalyseGame &game, const std::vector<const AnalyseRecord *> &records,
                         const AnnotationMargins &margins);

// Staged move picker of the main search: hash move, good captures, killers,
// quiet moves by history, then the captures put aside as losing. In check:
// hash move, then the evasions.
#pragma once

#include "board/position.h"
#include "search/searchthread.h"

// The stage a move comes from (quiet moves are PICK_QUIETS, losing captures
// PICK_BAD_CAPTURES: the search prunes and reduces by them).
enum ChessPickStage {
    PICK_DONE = 0,
    PICK_HASH = 1,
    PICK_GENERATE_CAPTURES = 2,
    PICK_GOOD_CAPTURES = 3,
    PICK_KILLER1 = 4,
    PICK_KILLER2 = 5,
    PICK_GENERATE_QUIETS = 6,
    PICK_QUIETS = 7,
    PICK_BAD_CAPTURES = 8,
    PICK_EVASION_HASH = 9,
    PICK_GENERATE_EVASIONS = 10,
    PICK_EVASIONS = 11
};

// Ordering score of a capture or queen promotion: most valuable victim, least valuable attacker.
int captureScore(ChessMove move);

// Stable insertion sort, highest score first.
void sortMoves(ChessMoveEntry *moves, int count);

struct ChessMovePicker {
    ChessPickStage stage;
    ChessPickStage nextStage;
    int ply;
    int index;
    int badCount;
    ChessMove hashMove;
    ChessMove killer1;
    ChessMove killer2;
    int end;
    ChessMoveList moves;

    void start(const ChessBoard &board, ChessPickStage firstStage, int nodePly, ChessMove hash,
               const ChessKillerTable &killers);
    // Next pseudo-legal move and the stage it came from; PICK_DONE when none is left.
    ChessPickStage next(const ChessBoard &board, const ChessHistoryTable &history, ChessMove &move);
};

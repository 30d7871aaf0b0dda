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
    // The move next() will most likely hand out after the current one, or
    // MOVE_NONE where that is not known before a list is generated. Only a
    // guess (a killer may not be playable, a capture may be put aside), for
    // prefetching.
    ChessMove upcoming() const;
};

inline ChessMove ChessMovePicker::upcoming() const {
    switch (nextStage) {
    case PICK_GOOD_CAPTURES:
    case PICK_EVASIONS:
        for (int i = index; i < end; i++)
            if (moves[i].move != hashMove) return moves[i].move;
        return nextStage == PICK_GOOD_CAPTURES ? killer1 : MOVE_NONE;
    case PICK_KILLER1: return killer1;
    case PICK_KILLER2: return killer2;
    case PICK_QUIETS:
        for (int i = index; i < end; i++) {
            const ChessMove m = moves[i].move;
            if (m != hashMove && m != killer1 && m != killer2) return m;
        }
        return MOVE_NONE;
    case PICK_BAD_CAPTURES:
        for (int i = index; i < badCount; i++)
            if (moves[i].move != hashMove) return moves[i].move;
        return MOVE_NONE;
    default: return MOVE_NONE;
    }
}

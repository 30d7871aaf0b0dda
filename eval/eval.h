// Static evaluation: tapered middle game / end game score with lazy exit,
// endgame knowledge, cached pawn structure and personality weights.
#pragma once

#include "board/position.h"
#include "eval/pawnhash.h"
#include "eval/personality.h"

struct EvalTrace;

// No evaluation goes beyond this, whatever the position and the personality:
// far from the mate scores, also after the search adds its pruning margins.
const int EVAL_SCORE_LIMIT = 30000;

// Fixed margin of the lazy exit (does not follow the knight's value).
const int LAZY_EVAL_MARGIN = 325;

inline int withinEvalLimit(int score) {
    return score > EVAL_SCORE_LIMIT ? EVAL_SCORE_LIMIT : score < -EVAL_SCORE_LIMIT ? -EVAL_SCORE_LIMIT : score;
}

class ChessEval {
public:
    ChessEval();

    // Score in centipawns from the side to move's point of view. The lazy
    // exit on the running material balance is inline: the many calls it
    // answers cost the search no call of the full evaluation.
    int evaluate(const ChessBoard &board, int alpha, int beta) {
        int balance = board.material[WHITE] - board.material[BLACK];
        if (board.side != WHITE) balance = -balance;
        if (balance + LAZY_EVAL_MARGIN < alpha || balance - LAZY_EVAL_MARGIN > beta) return withinEvalLimit(balance);
        return fullEvaluation(board);
    }

    int eloStrength;
    bool reducedStrength;
    int engineSide;
    ChessPersonality personality;

    // The full evaluation (no lazy exit, no pawn hash) with what it owes to
    // each weight recorded in trace: for the tuner.
    int traceEvaluation(const ChessBoard &board, EvalTrace &trace);

private:
    // Everything after the lazy exit: it depends on the position alone.
    int fullEvaluation(const ChessBoard &board);
    int evaluateUnhashed(const ChessBoard &board);
    template <class Trace>
    int evaluateWith(const ChessBoard &board, ChessPawnHashEntry &pawns, Trace &trace);
};

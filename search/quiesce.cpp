// Quiescence search: captures (or evasions) below the horizon, plus quiet
// checks on its first level.
#include <cassert>

#include "board/movechecks.h"
#include "board/piecevalues.h"
#include "eval/eval.h"
#include "eval/see.h"
#include "movegen/movegen.h"
#include "search/engine.h"
#include "search/movepicker.h"
#include "search/searcher.h"

// Fail-soft at the top and fail-hard at the bottom: a cutoff returns the score that reached beta,
// while a node where nothing beats alpha returns alpha itself. The 0 of a stopped search is no
// score, so callers must ask searchStopped before they use it.
int ChessSearcher::quiesce(int alpha, int beta, int qdepth, int ply, bool isPV, bool inCheck) {
    assert(-INFINITE_SCORE <= alpha && alpha < beta && beta <= INFINITE_SCORE);
    assert(ply > 0 && ply < MAX_PLY);
    assert(keyCount + 1 < KEY_STACK_SIZE);
    pvLength[ply] = 0;
    pv[ply][0] = MOVE_NONE;

    if (stopRequested()) return 0;
    // Here the board itself says whether the side to move may be mated.
    if (isRuleDraw(ply, true)) return drawScore();

    ChessMoveList moves;
    int count;
    if (inCheck) {
        count = generateQuiescenceEvasions(board, moves);
        const auto &own = (*history)[board.side];
        scoreAndSort(moves, count, [&own](ChessMove m) {
            if (isCapture(m) || movePromotion(m) == QUEEN) return captureScore(m);
            if (isPromotion(m)) return -1;
            return own[movePiece(m)][moveTo(m)] + ORDER_HISTORY_BASE;
        });
    } else {
        // The side to move may decline every capture, so the static evaluation is a floor for the
        // score. With a window of 20 to 50, an evaluation of 35 raises alpha to 35 and one of 60
        // returns at once. In check there is no such choice, hence no floor.
        int standPat = evaluator->evaluate(board, alpha, beta);
        if (standPat > alpha) {
            if (standPat >= beta) return standPat;
            alpha = standPat;
        }
        count = generateQuiescenceCaptures(board, moves);
        scoreAndSort(moves, count, [](ChessMove m) {
            // A dearer piece taking a cheaper one, such as queen takes pawn, may lose material;
            // this score marks it for the exchange test in the move loop.
            if (isCapture(m) && PieceCaptureValue[moveCaptured(m)] < PieceCaptureValue[movePiece(m)])
                return ORDER_DOUBTFUL_CAPTURE;
            if (isCapture(m) || movePromotion(m) == QUEEN) return captureScore(m);
            return -1;
        });
    }
    // No move to try: mated, or nothing above the stand-pat score.
    if (count == 0 && (inCheck || qdepth < 0)) return inCheck ? ply - MATE_VALUE : alpha;

    int searched = 0;
    bool cutoff = false;
    const ChessMoveChecks checks(board, inCheck);
    // Searches one move; false when the search has been stopped.
    auto tryMove = [&](ChessMove move) -> bool {
        ChessUndo undo;
        board.makeMove(move, undo);
        // An illegal move is taken back and reported as true, so the loop goes on, but searched
        // stays as it was.
        if (checks.pseudoLegalMayExposeKing(move) ? board.moverInCheck() : (assert(!board.moverInCheck()), false)) {
            board.unmakeMove(move, undo);
            return true;
        }
        const bool givesCheck = checks.mayGiveCheck(move) ? board.inCheck() : (assert(!board.inCheck()), false);
        // The key from before the move goes on the stack for the repetition test below; each push
        // needs its popKey.
        keyStack[keyCount++] = undo.hashKey;
        countNode();
        int score = -quiesce(-beta, -alpha, qdepth - 1, ply + 1, isPV, givesCheck);
        board.unmakeMove(move, undo);
        popKey();
        // Must come before the score is used. With cutoff still false, the loops then return 0.
        if (engine->searchStopped()) return false;
        if (score > alpha) {
            if (score >= beta) {
                alpha = score;
                cutoff = true;
                return false;
            }
            if (isPV) updatePV(ply, move);
            alpha = score;
        }
        searched++;
        return true;
    };

    for (int i = 0; i < count; i++) {
        ChessMove move = moves[i].move;
        // Evasions are never skipped here, since an untried one could pass for mate.
        if (!inCheck && moves[i].score <= ORDER_DOUBTFUL_CAPTURE && staticExchange(board, move) < 0) continue;
        if (!tryMove(move)) return cutoff ? alpha : 0;
    }

    // Only the first level gets here, as each move lowers qdepth by one. The capture list is
    // finished, so its storage is used again.
    if (!inCheck && qdepth >= 0) {
        count = generateQuietChecks(board, moves);
        for (int i = 0; i < count; i++) {
            if (staticExchange(board, moves[i].move) < 0) continue;
            if (!tryMove(moves[i].move)) return cutoff ? alpha : 0;
        }
    }

    // Evasions were generated but all proved illegal: mate. Adding ply makes a later mate less bad
    // for the mated side.
    if (searched == 0 && inCheck) {
        pvLength[ply] = 0;
        pv[ply][0] = MOVE_NONE;
        return ply - MATE_VALUE;
    }
    return alpha;
}

// The loops that every participant of a split point runs: moves are taken
// from the shared picker (or root list) under the split point's lock, then
// made, tested for legality, pruned and searched on this searcher's private
// board without it.
#include <algorithm>

#include "board/movechecks.h"
#include "eval/see.h"
#include "search/engine.h"
#include "search/movepicker.h"
#include "search/moverules.h"
#include "search/searcher.h"

// Entered and left with the split point's lock held.
void ChessSearcher::searchSplit(ChessSplitPoint &sp) {
    const int ply = sp.ply, beta = sp.beta;
    const bool isPV = sp.isPV;
    const ChessMoveRules &rules = sp.rules;
    pvLength[ply] = 0;
    pv[ply][0] = MOVE_NONE;
    int best = sp.bestScore.load(std::memory_order_relaxed);
    const ChessMoveChecks checks(board, sp.inCheck);

    ChessMove move;
    ChessPickStage stage;
    while ((stage = sp.picker->next(board, *history, move)) != PICK_DONE) {
        // A losing capture's exchange is kept in the shared picker.
        const int keptExchange = stage == PICK_BAD_CAPTURES ? sp.picker->badCaptureExchange : 0;
        // Only the picker is shared: the move is made, tested and perhaps
        // pruned on the private board without the lock.
        sp.lock.unlock();
        // The moves taken before this one, as far as this participant knows:
        // whether its exchange may drop it is decided on the board before it.
        const bool exchangeAsked =
            rules.exchangeMayDrop(move, stage, sp.moveCount.load(std::memory_order_relaxed));
        const int exchange =
            !exchangeAsked ? 0 : stage == PICK_BAD_CAPTURES ? keptExchange : staticExchange(board, move);
        ChessUndo undo;
        board.makeMove(move, undo);
        if (checks.pseudoLegalMayExposeKing(move) && board.moverInCheck()) {
            board.unmakeMove(move, undo);
            sp.lock.lock();
            continue;
        }
        keyStack[keyCount++] = undo.hashKey;
        countNode();
        // The legal moves of the node taken before this one, by every participant.
        const int movesBefore = sp.moveCount.fetch_add(1, std::memory_order_relaxed);
        best = std::max(best, sp.bestScore.load(std::memory_order_relaxed));

        const bool givesCheck = checks.mayGiveCheck(move) && board.inCheck();
        const int ext = rules.extension(move, givesCheck);
        if (rules.prunesWithoutExchange(move, stage, ext, givesCheck, movesBefore, best) ||
            (exchangeAsked && rules.exchangePrunes(stage, ext, givesCheck, exchange))) {
            board.unmakeMove(move, undo);
            popKey();
            // The node limit holds for a dropped move too.
            const bool stop = stopRequested();
            sp.lock.lock();
            if (stop) break;
            continue;
        }

        best = std::max(best, sp.bestScore.load(std::memory_order_relaxed));
        const int newDepth = rules.newDepth(ext);
        // A shared best score at beta or above means another participant has
        // cut the node off: nothing is searched, the cutoff test below leaves.
        int score = best;
        bool done = best >= beta;
        if (!done && rules.reduces(stage, ext, movesBefore)) {
            score = -search(-best - 1, -best, rules.reducedDepth(movesBefore), ply + 1, true, false, false);
            done = score <= best;
        }
        if (!done) {
            score = -searchBelow(-best - 1, -best, newDepth, ply + 1, true, false, givesCheck);
            if (score > best && score < beta) {
                best = std::max(best, sp.bestScore.load(std::memory_order_relaxed));
                if (best < beta) score = -searchBelow(-beta, -best, newDepth, ply + 1, true, true, givesCheck);
            }
        }

        board.unmakeMove(move, undo);
        popKey();
        sp.lock.lock();
        if (engine->searchStopped()) break;
        if (thread->cutoffInChain()) {
            // Cut off further up: nothing is left to join here either.
            sp.openDepth.store(0, std::memory_order_relaxed);
            return;
        }

        best = std::max(best, sp.bestScore.load(std::memory_order_relaxed));
        if (score <= best) continue;
        if (score >= beta) {
            // The refutation is the split's best move: the master stores it
            // in the hash table and rewards it as a killer.
            sp.bestMove = move;
            sp.bestScore.store(score, std::memory_order_relaxed);
            sp.cutoff.store(true, std::memory_order_relaxed);
            break;
        }
        if (isPV) sp.masterSearcher->takePV(ply, move, *this);
        sp.bestMove = move;
        sp.bestScore.store(score, std::memory_order_relaxed);
        best = score;
    }
    // No move left to hand out, a cutoff or a stop: nothing to join here.
    sp.openDepth.store(0, std::memory_order_relaxed);
}

// Entered and left with the split point's lock held.
void ChessSearcher::searchRootSplit(ChessSplitPoint &sp) {
    const int beta = sp.beta;
    const ChessMoveRules &rules = sp.rules;
    const bool multi = engine->multiPV >= 2;
    pvLength[0] = 0;
    pv[0][0] = MOVE_NONE;
    int best = sp.bestScore.load(std::memory_order_relaxed);

    for (;;) {
        const int next = sp.moveCount.load(std::memory_order_relaxed);
        if (next >= rootMoves->count) break;
        ChessMove move = rootMoves->moves[next].move;
        if (multi && engine->pvLines.isExcluded(move)) {
            sp.moveCount.store(next + 1, std::memory_order_relaxed);
            continue;
        }
        pushKey();
        ChessUndo undo;
        board.makeMove(move, undo);
        countNode();
        const int number = next + 1;
        sp.moveCount.store(number, std::memory_order_relaxed);
        best = std::max(best, sp.bestScore.load(std::memory_order_relaxed));
        if (engine->showProgress) engine->listener->onCurrMove(move, number);
        sp.lock.unlock();

        const bool givesCheck = board.inCheck();
        // The single-reply extension of the root never applies: a split
        // leaves at least two moves.
        const int newDepth = rules.newDepth(rules.extension(move, givesCheck));
        // At beta or above another participant has cut the root off.
        int score = best;
        if (best < beta) {
            score = -searchBelow(-best - 1, -best, newDepth, 1, true, false, givesCheck);
            if (score > best && score < beta) score = -searchBelow(-beta, -best, newDepth, 1, true, true, givesCheck);
        }

        board.unmakeMove(move, undo);
        popKey();
        sp.lock.lock();
        if (engine->searchStopped()) break;
        if (thread->cutoffInChain()) {
            // Cut off further up: nothing is left to join here either.
            sp.openDepth.store(0, std::memory_order_relaxed);
            return;
        }

        best = std::max(best, sp.bestScore.load(std::memory_order_relaxed));
        if (score <= best) continue;
        sp.masterSearcher->takePV(0, move, *this);
        sp.bestMove = move;
        sp.bestScore.store(score, std::memory_order_relaxed);
        if (score >= beta) {
            sp.cutoff.store(true, std::memory_order_relaxed);
            break;
        }
        best = score;
    }
    sp.openDepth.store(0, std::memory_order_relaxed);
}

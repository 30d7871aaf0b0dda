// The loops that every participant of a split point runs: moves are taken
// from the shared picker (or root list) under the split point's lock and
// searched on this searcher's private board without it.
#include <algorithm>

#include "search/engine.h"
#include "search/movepicker.h"
#include "search/searcher.h"

namespace {

// Check and seventh-rank pawn extensions, at most one ply.
int splitExtension(ChessMove move, int moverColour, bool givesCheck) {
    int ext = givesCheck ? 4 : 0;
    if (movePiece(move) == PAWN && rankOf(moveTo(move)) == (moverColour == WHITE ? 6 : 1)) ext += 4;
    return ext > 4 ? 4 : ext;
}

}  // namespace

// Entered and left with the split point's lock held.
void ChessSearcher::searchSplit(ChessSplitPoint &sp) {
    const int depth = sp.depth, ply = sp.ply, beta = sp.beta;
    const bool isPV = sp.isPV, inCheck = sp.inCheck;
    const bool futile = sp.futile;
    const int futilityValue = sp.futilityValue;
    const int plies = depth / 4;
    const int moverColour = board.side;
    pvLength[ply] = 0;
    pv[ply][0] = MOVE_NONE;
    int count = sp.moveCount;
    int best = sp.bestScore.load(std::memory_order_relaxed);

    ChessMove move;
    int stage;
    while ((stage = sp.picker->next(board, *history, move)) != PICK_DONE) {
        ChessUndo undo;
        board.makeMove(move, undo);
        if (board.moverInCheck()) {
            board.unmakeMove(move, undo);
            continue;
        }
        keyStack[keyCount++] = undo.hashKey;
        countNode();
        const int taken = ++sp.moveCount;
        best = std::max(best, sp.bestScore.load(std::memory_order_relaxed));
        sp.lock.unlock();

        const bool givesCheck = board.inCheck();
        const int ext = splitExtension(move, moverColour, givesCheck);
        bool futilityPrune = futile && ext == 0 && !isTactical(move) && count >= 1 && best >= futilityValue;
        bool lateMovePrune = depth < 64 && !isPV && !inCheck && stage >= PICK_QUIETS && ext == 0 && !givesCheck &&
                             count > lateMoveCount[plies];
        if (futilityPrune || lateMovePrune) {
            board.unmakeMove(move, undo);
            popKey();
            sp.lock.lock();
            count = taken;
            continue;
        }

        best = std::max(best, sp.bestScore.load(std::memory_order_relaxed));
        const int newDepth = depth + ext - 4;
        const bool fullDepthSearch = depth + ext >= 8;
        int score = 0;
        bool done = false;
        if (count >= 4 && depth >= 12 && engine->lmrEnabled && stage == PICK_QUIETS && ext == 0 && !inCheck) {
            int r = reductionTable[plies < 63 ? plies : 63][taken < 63 ? taken : 63];
            int d = depth - 4 - 4 * r;
            if (d < 4) d = 4;
            score = -search(-best - 1, -best, d, ply + 1, true, false, false);
            done = score <= best;
        }
        if (!done) {
            score = fullDepthSearch ? -search(-best - 1, -best, newDepth, ply + 1, true, false, givesCheck)
                                    : -quiesce(-best - 1, -best, 0, ply + 1, false, givesCheck);
            if (score > best && score < beta) {
                best = std::max(best, sp.bestScore.load(std::memory_order_relaxed));
                score = fullDepthSearch ? -search(-beta, -best, newDepth, ply + 1, true, true, givesCheck)
                                        : -quiesce(-beta, -best, 0, ply + 1, true, givesCheck);
            }
        }

        board.unmakeMove(move, undo);
        popKey();
        sp.lock.lock();
        if (engine->searchStopped()) break;
        if (thread->cutoffInChain()) return;

        best = std::max(best, sp.bestScore.load(std::memory_order_relaxed));
        count = sp.moveCount;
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
}

// Entered and left with the split point's lock held.
void ChessSearcher::searchRootSplit(ChessSplitPoint &sp) {
    const int depth = sp.depth, beta = sp.beta;
    const int moverColour = board.side;
    const bool multi = engine->multiPV >= 2;
    pvLength[0] = 0;
    pv[0][0] = MOVE_NONE;
    int best = sp.bestScore.load(std::memory_order_relaxed);

    while (sp.moveCount < rootMoves->count) {
        ChessMove move = rootMoves->moves[sp.moveCount].move;
        if (multi && engine->pvLines.isExcluded(move)) {
            sp.moveCount++;
            continue;
        }
        pushKey();
        ChessUndo undo;
        board.makeMove(move, undo);
        countNode();
        const int number = ++sp.moveCount;
        best = std::max(best, sp.bestScore.load(std::memory_order_relaxed));
        if (engine->showProgress) engine->listener->onCurrMove(move, number);
        sp.lock.unlock();

        const bool givesCheck = board.inCheck();
        const int ext = splitExtension(move, moverColour, givesCheck);
        const int newDepth = depth + ext - 4;
        const bool fullDepthSearch = depth + ext >= 8;
        int score = fullDepthSearch ? -search(-best - 1, -best, newDepth, 1, true, false, givesCheck)
                                    : -quiesce(-best - 1, -best, 0, 1, false, givesCheck);
        if (score > best && score < beta)
            score = fullDepthSearch ? -search(-beta, -best, newDepth, 1, true, true, givesCheck)
                                    : -quiesce(-beta, -best, 0, 1, true, givesCheck);

        board.unmakeMove(move, undo);
        popKey();
        sp.lock.lock();
        if (engine->searchStopped()) break;
        if (thread->cutoffInChain()) return;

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
}

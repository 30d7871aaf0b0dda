// Principal-variation alpha-beta search below the root, in quarter plies.
#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "board/movechecks.h"
#include "board/movekey.h"
#include "board/piecevalues.h"
#include "eval/eval.h"
#include "eval/see.h"
#include "movegen/movegen.h"
#include "search/engine.h"
#include "search/movepicker.h"
#include "search/moverules.h"
#include "search/searcher.h"
#include "search/threadpool.h"

int drawValue = 0;

ChessSearcher::ChessSearcher()
    : engine(nullptr),
      thread(nullptr),
      pool(nullptr),
      evaluator(nullptr),
      hashTable(nullptr),
      killers(nullptr),
      history(nullptr),
      keyCount(0),
      nodes(0),
      selDepth(0),
      rootMoves(nullptr) {
    memset(pvLength, 0, sizeof(pvLength));
    pv[0][0] = MOVE_NONE;
}

void ChessSearcher::attach(ChessEngine *owner, ChessSearchThread *searchThread, const ChessBoard &source) {
    engine = owner;
    thread = searchThread;
    pool = &owner->threadPool;
    evaluator = &owner->eval;
    hashTable = &owner->hashTable;
    killers = searchThread ? &searchThread->killers : nullptr;
    history = searchThread ? &searchThread->history : nullptr;
    board = source;
    board.owner = searchThread;
    keyCount = 0;
}

void ChessSearcher::loadKeys(const uint64_t *keys, int count) {
    // The search path needs up to MAX_PLY slots above the game keys, and
    // repetitions further back than 100 plies cannot matter.
    const int maxGameKeys = KEY_STACK_SIZE - MAX_PLY - 1;
    if (count > maxGameKeys) {
        keys += count - maxGameKeys;
        count = maxGameKeys;
    }
    memcpy(keyStack, keys, count * sizeof(uint64_t));
    keyCount = count;
}

int ChessSearcher::drawScore() const { return (int)board.side == engine->rootSide ? -drawValue : drawValue; }

bool ChessSearcher::isRepetition() const {
    int h = board.halfmoveClock;
    if (h < 4) return false;
    int last = keyCount - h - 1;
    if (last < 0) last = 0;
    for (int i = keyCount - 4; i >= last; i -= 2)
        if (keyStack[i] == board.hashKey) return true;
    return false;
}

bool ChessSearcher::isRuleDraw(int ply, bool mayBeMated) {
    if (ply >= MAX_PLY - 1) return true;
    if (!(board.materialSignature & SIGNATURE_PAWNS) &&
        board.material[BLACK] + board.material[WHITE] <= PieceCaptureValue[BISHOP])
        return true;
    // The fifty-move rule does not save a side that is checkmated.
    if (board.halfmoveClock >= 100 && !(mayBeMated && board.inCheck() && countLegalMoves(board) == 0)) return true;
    return isRepetition();
}

bool ChessSearcher::stopRequested() {
    if (thread->poolIndex != 0) return engine->searchStopped();
    return !engine->checkTime();
}

void ChessSearcher::countNode() {
    nodes++;
    thread->countNode();
    // Every node, of the quiescence search and the root's too, keeps the rate.
    if (engine->nodeRateLimit != 0) limitNodeRate();
}

void ChessSearcher::takePV(int ply, ChessMove move, const ChessSearcher &source) {
    pv[ply][0] = move;
    int length = source.pvLength[ply + 1];
    if (length > MAX_PLY - 2) length = MAX_PLY - 2;
    memcpy(&pv[ply][1], &source.pv[ply + 1][0], length * sizeof(ChessMove));
    pvLength[ply] = length + 1;
}

void ChessSearcher::updatePV(int ply, ChessMove move) { takePV(ply, move, *this); }

void ChessSearcher::rewardQuietMove(ChessMove move, int ply, int plies) {
    ChessMove *slot = (*killers)[ply];
    if (slot[0] != move) {
        slot[1] = slot[0];
        slot[0] = move;
    }
    uint16_t &entry = (*history)[board.side][movePiece(move)][moveTo(move)];
    uint16_t updated = (uint16_t)(entry + plies * plies);
    if (updated <= 9999) entry = updated;
}

namespace {
// The node rate is checked at least this many times a second of its nodes.
const uint64_t RATE_CHECKS_PER_SECOND = 50;
// Longest single sleep of a wait for the node rate: a stop ends a wait within it.
const double RATE_WAIT_SLICE_SECONDS = 0.01;
}  // namespace

// Holds the search to the node rate of a personality's ReduceSpeed: once the
// nodes so far are more than the rate allows for the time spent, it waits
// until they are not. The waits come in short slices that end at a stop, and
// the main thread polls its clock and input between them, so a low rate
// leaves the search as quick to stop as a full one. Below 3200 nodes per
// second the rate is checked more often than every 64 nodes, so that the
// nodes come evenly (at 1 node per second, one node at a time).
void ChessSearcher::limitNodeRate() {
    const uint64_t rate = engine->nodeRateLimit;
    const int checkInterval = rate < 64 * RATE_CHECKS_PER_SECOND ? (int)(rate / RATE_CHECKS_PER_SECOND) : 63;
    if (thread->rateCounter++ < checkInterval) return;
    thread->rateCounter = 0;
    while (!engine->searchStopped()) {
        const double seconds = engine->searchTimer.elapsed() * 0.000001;
        const double dueSeconds = (double)pool->totalNodes() / (double)rate;
        if (dueSeconds <= seconds) return;
        const double waitSeconds = std::min(dueSeconds - seconds, RATE_WAIT_SLICE_SECONDS);
        usleep((useconds_t)(1000000 * waitSeconds));
        if (thread->poolIndex == 0) engine->checkTimeNow();
    }
}

int ChessSearcher::search(int alpha, int beta, int depth, int ply, bool allowNull, bool isPV, bool inCheck) {
    assert(-INFINITE_SCORE <= alpha && alpha < beta && beta <= INFINITE_SCORE);
    // A node outside the principal variation is searched with a zero window.
    assert(isPV || alpha + 1 == beta);
    assert(depth >= ONE_PLY);
    assert(ply > 0 && ply < MAX_PLY);
    assert(keyCount + 1 < KEY_STACK_SIZE);
    pvLength[ply] = 0;
    pv[ply][0] = MOVE_NONE;

    // Stop, rule draws.
    if (stopRequested()) return 0;
    if (isRuleDraw(ply, inCheck)) return drawScore();
    if (ply > selDepth) selDepth = ply;

    // Mate-distance pruning: no score here can beat a mate found nearer the root.
    if (alpha < ply - MATE_VALUE) alpha = ply - MATE_VALUE;
    if (beta > MATE_VALUE - ply) beta = MATE_VALUE - ply;
    if (alpha >= beta) return alpha;

    // Transposition table: a cutoff, or at least a move to try first.
    const uint64_t key = board.hashKey;
    ChessMove hashMove = MOVE_NONE;
    int hashScore = 0;
    if (hashTable->probe(key, depth, ply, alpha, beta, hashMove, hashScore) != HASH_NONE) return hashScore;
    // Endgame tablebases, after a capture or a pawn move (not after a null
    // move, whose clock also starts again): there the tables would answer
    // every null move at once.
    if (engine->tablebasePieces && board.halfmoveClock == 0 && allowNull && probeTablebases(depth, ply, hashScore))
        return hashScore;

    const int plies = depth / ONE_PLY;
    const bool hasPieces = board.phase[board.side] != 0;
    int eval = NO_EVAL;

    if (!isPV && depth < SHALLOW_DEPTH && !inCheck && hasPieces && abs(beta) <= PRUNING_SCORE_LIMIT) {
        // Razoring: far below beta, the quiescence search decides.
        if (!hashMove) {
            eval = evaluator->evaluate(board, alpha, beta);
            const int margin = RAZOR_MARGIN_PER_PLY * plies;
            if (eval + margin < beta) {
                int v = quiesce(beta - margin - 1, beta - margin, 0, ply + 1, false, false);
                if (v < beta - margin) return v;
            }
        }
        // Reverse futility: far above beta, the static evaluation less the margin is the cutoff.
        if (eval == NO_EVAL) eval = evaluator->evaluate(board, alpha, beta);
        const int margin = FUTILITY_MARGIN_PER_PLY * plies;
        if (eval - margin >= beta) return eval - margin;
    }

    // Null move: if passing still keeps the score at beta, a move surely does.
    if (engine->nullMoveEnabled && !isPV && !inCheck && allowNull && depth >= NULL_MOVE_MIN_DEPTH && hasPieces) {
        ChessUndo undo;
        pushKey();
        board.makeNullMove(undo);
        const int nullDepth =
            depth - ONE_PLY * (depth / NULL_MOVE_EXTRA_REDUCTION_EVERY) - NULL_MOVE_REDUCTION - ONE_PLY;
        if (nullDepth >= ONE_PLY) hashTable->prefetch(board.hashKey);
        const int v = -searchBelow(-beta, -beta + 1, nullDepth, ply + 1, false, false, false);
        board.unmakeNullMove(undo);
        popKey();
        if (engine->searchStopped()) return 0;
        if (v >= beta) return v;
    }

    // Internal iterative deepening: a PV node without a hash move finds one
    // by a shallower search.
    if (isPV && depth >= IID_MIN_DEPTH && !inCheck && !hashMove && allowNull) {
        pvLength[ply] = 0;
        pv[ply][0] = MOVE_NONE;
        search(alpha, beta, depth - IID_REDUCTION, ply, true, true, false);
        hashMove = pv[ply][0];
    }

    if (engine->searchStopped() || thread->cutoffInChain()) return 0;
    pvLength[ply] = 0;
    pv[ply][0] = MOVE_NONE;

    // Futility set-up: when even a margin above the static evaluation stays
    // at alpha, the quiet moves are dropped in the move loop.
    bool futile = false;
    int futilityValue = 0;
    if (!isPV && depth < SHALLOW_DEPTH && !inCheck && board.phaseTotal >= FUTILITY_MIN_PHASE) {
        if (eval == NO_EVAL) eval = evaluator->evaluate(board, alpha, beta);
        int v = eval + FUTILITY_MARGIN_PER_PLY * plies;
        if (v <= alpha) {
            futile = true;
            futilityValue = v;
        }
    }

    // The move loop: extensions, futility and late-move pruning, late-move
    // reductions, a principal-variation search of each move, and a split
    // point for idle threads after the first move.
    ChessMovePicker picker;
    picker.start(board, inCheck ? PICK_EVASION_HASH : PICK_HASH, ply, hashMove, *killers);
    const ChessMoveRules rules(depth, board.side, isPV, inCheck, futile, futilityValue, engine->lmrEnabled);
    int moveCount = 0;
    ChessMove bestMove = MOVE_NONE;
    ChessMove move;
    ChessPickStage stage;
    const ChessMoveChecks checks(board, inCheck);
    const bool mayPrune = rules.mayPrune();
    while ((stage = picker.next(board, *history, move)) != PICK_DONE) {
        // Where pruning may drop the move, legality and check are found before
        // making it, so that a dropped move is never made.
        bool legal = false, givesCheck = false;
        const bool foreseen = mayPrune && checks.foresee(board, move, legal, givesCheck);
        if (foreseen && !legal) continue;
        // The exchange is worked out only where it could decide: with the
        // check foreseen, after the other rules have kept the move; else on
        // this board, before the move is made.
        const bool exchangeAsked = rules.exchangeMayDrop(move, stage, moveCount);
        int exchange = 0;
        if (foreseen) {
            assert(foresightHolds(board, move, legal, givesCheck));
            const int ext = rules.extension(move, givesCheck);
            if (rules.prunesWithoutExchange(move, stage, ext, givesCheck, moveCount, alpha) ||
                (exchangeAsked && rules.exchangePrunes(stage, ext, givesCheck, picker.exchange(board, stage, move)))) {
                countNode();
                moveCount++;
                // A dropped move counts as a node, and the node limit holds for it.
                if (stopRequested()) return 0;
                continue;
            }
        } else if (exchangeAsked) {
            exchange = picker.exchange(board, stage, move);
        }

        // The bucket of the move after this one is fetched while this one is
        // searched, unless pruning will most likely drop that move.
        if (depth >= 2 * ONE_PLY) {
            const ChessMove after = picker.upcoming();
            const uint64_t afterKey = after && !rules.likelyPruned(after, moveCount + 1) ? keyAfterMove(board, after) : 0;
            if (afterKey) hashTable->prefetch(afterKey);
        }
#ifndef NDEBUG
        const uint64_t foreseenKey = keyAfterMove(board, move);
#endif
        ChessUndo undo;
        board.makeMove(move, undo);
        assert(foreseenKey == 0 || foreseenKey == board.hashKey);
        if (!foreseen) {
            if (checks.pseudoLegalMayExposeKing(move) ? board.moverInCheck() : (assert(!board.moverInCheck()), false)) {
                board.unmakeMove(move, undo);
                continue;
            }
            givesCheck = checks.mayGiveCheck(move) ? board.inCheck() : (assert(!board.inCheck()), false);
        }
        if (depth >= 2 * ONE_PLY) hashTable->prefetch(board.hashKey);
        keyStack[keyCount++] = undo.hashKey;
        countNode();

        const int ext = rules.extension(move, givesCheck);
        if (!foreseen && (rules.prunesWithoutExchange(move, stage, ext, givesCheck, moveCount, alpha) ||
                          (exchangeAsked && rules.exchangePrunes(stage, ext, givesCheck, exchange)))) {
            board.unmakeMove(move, undo);
            popKey();
            moveCount++;
            if (stopRequested()) return 0;
            continue;
        }

        const int newDepth = rules.newDepth(ext);
        int score;
        if (moveCount == 0) {
            score = -searchBelow(-beta, -alpha, newDepth, ply + 1, true, isPV, givesCheck);
        } else {
            bool done = false;
            if (rules.reduces(stage, ext, moveCount)) {
                score = -search(-alpha - 1, -alpha, rules.reducedDepth(moveCount), ply + 1, true, false, false);
                done = score <= alpha;
            }
            if (!done) {
                score = -searchBelow(-alpha - 1, -alpha, newDepth, ply + 1, true, false, givesCheck);
                if (score > alpha && score < beta)
                    score = -searchBelow(-beta, -alpha, newDepth, ply + 1, true, true, givesCheck);
            }
        }

        board.unmakeMove(move, undo);
        popKey();
        if (engine->searchStopped() || thread->cutoffInChain()) return 0;

        if (score > alpha) {
            if (score >= beta) {
                hashTable->store(key, move, score, depth, ply, HASH_LOWER);
                if (!isTactical(move) && !inCheck) rewardQuietMove(move, ply, plies);
                return score;
            }
            bestMove = move;
            if (isPV) updatePV(ply, move);
            alpha = score;
        }
        moveCount++;

        // Idle threads help with the rest of the moves.
        if (pool->maySplit(thread, depth) &&
            pool->split(*this, &picker, beta, depth, ply, moveCount, isPV, inCheck, false, rules, alpha, bestMove)) {
            if (engine->searchStopped() || thread->cutoffInChain()) return 0;
            if (alpha >= beta) {
                hashTable->store(key, bestMove, alpha, depth, ply, HASH_LOWER);
                if (!isTactical(bestMove) && !inCheck) rewardQuietMove(bestMove, ply, plies);
                return alpha;
            }
            break;
        }
    }

    // No legal move: mate or stalemate.
    if (moveCount == 0) {
        pvLength[ply] = 0;
        pv[ply][0] = MOVE_NONE;
        return inCheck ? ply - MATE_VALUE : drawScore();
    }
    hashTable->store(key, bestMove ? bestMove : hashMove, alpha, depth, ply, bestMove ? HASH_EXACT : HASH_UPPER);
    return alpha;
}

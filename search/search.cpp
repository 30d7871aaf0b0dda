// Principal-variation alpha-beta search below the root, in quarter plies.
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "board/movechecks.h"
#include "eval/eval.h"
#include "eval/personality.h"
#include "movegen/movegen.h"
#include "search/engine.h"
#include "search/movepicker.h"
#include "search/searcher.h"
#include "search/threadpool.h"

int drawValue = 0;

int reductionTable[64][64];
const int futilityMargin[8] = {0, 100, 200, 300, 975, 975, 975, 975};
const int razorMargin[8] = {0, 200, 400, 600, 975, 975, 975, 975};
int lateMoveCount[16];

void initReductionTable() {
    static const int moveCounts[16] = {4, 6, 9, 15, 22, 31, 42, 54, 69, 85, 103, 123, 144, 168, 193, 220};
    memcpy(lateMoveCount, moveCounts, sizeof(lateMoveCount));
    for (int d = 0; d < 64; d++)
        for (int m = 0; m < 64; m++) {
            if (d == 0 || m == 0) {
                reductionTable[d][m] = 0;
                continue;
            }
            double r = std::fma(std::log((double)d) * 0.3333333333333333, std::log((double)m), 0.5);
            reductionTable[d][m] = r < 1.0 ? 0 : (r > 10.0 ? 10 : (int)r);
        }
}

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

// Slows the search down to the node rate of a reduced strength.
void ChessSearcher::limitNodeRate() {
    if (thread->rateCounter++ < 63) return;
    thread->rateCounter = 0;
    double seconds = engine->searchTimer.elapsed() * 0.000001 + 0.000001;
    if ((double)pool->totalNodes() / seconds > (double)engine->nodeRateLimit) usleep(20000);
}

int ChessSearcher::search(int alpha, int beta, int depth, int ply, bool allowNull, bool isPV, bool inCheck) {
    pvLength[ply] = 0;
    pv[ply][0] = MOVE_NONE;

    if (stopRequested()) return 0;
    if (isRuleDraw(ply, inCheck)) return drawScore();
    if (ply > selDepth) selDepth = ply;

    if (alpha < ply - MATE_VALUE) alpha = ply - MATE_VALUE;
    if (beta > MATE_VALUE - ply) beta = MATE_VALUE - ply;
    if (alpha >= beta) return alpha;

    const uint64_t key = board.hashKey;
    ChessMove hashMove = MOVE_NONE;
    int hashScore = 0;
    if (hashTable->probe(key, depth, ply, alpha, beta, hashMove, hashScore) != HASH_NONE) return hashScore;

    const int plies = depth / 4;
    const bool hasPieces = board.phase[board.side] != 0;
    int eval = NO_EVAL;

    if (!isPV && depth < 16 && !inCheck && hasPieces && abs(beta) <= MATE_BOUND - 1) {
        if (!hashMove) {
            eval = evaluator->evaluate(board, alpha, beta);
            int margin = razorMargin[plies];
            if (eval + margin < beta) {
                int v = quiesce(beta - margin - 1, beta - margin, 0, ply + 1, false, false);
                if (v < beta - margin) return v;
            }
        }
        if (eval == NO_EVAL) eval = evaluator->evaluate(board, alpha, beta);
        if (eval - futilityMargin[plies] >= beta) return eval - futilityMargin[plies];
    }

    if (engine->nullMoveEnabled && !isPV && !inCheck && allowNull && depth >= 8 && hasPieces) {
        ChessUndo undo;
        pushKey();
        board.makeNullMove(undo);
        int d = depth - 4 * (depth / 32);
        if (d - 12 >= 8) hashTable->prefetch(board.hashKey);
        int v;
        if (d - 12 < 8)
            v = -quiesce(-beta, -beta + 1, 0, ply + 1, false, false);
        else
            v = -search(-beta, -beta + 1, d - 16, ply + 1, false, false, false);
        board.unmakeNullMove(undo);
        popKey();
        if (engine->searchStopped()) return 0;
        if (v >= beta) return v;
    }

    if (isPV && depth >= 20 && !inCheck && !hashMove && allowNull) {
        pvLength[ply] = 0;
        pv[ply][0] = MOVE_NONE;
        search(alpha, beta, depth - 8, ply, true, true, false);
        hashMove = pv[ply][0];
    }

    if (engine->searchStopped() || thread->cutoffInChain()) return 0;
    pvLength[ply] = 0;
    pv[ply][0] = MOVE_NONE;

    bool futile = false;
    int futilityValue = 0;
    if (!isPV && depth <= 15 && !inCheck && board.phaseTotal >= 9) {
        if (eval == NO_EVAL) eval = evaluator->evaluate(board, alpha, beta);
        int v = eval + futilityMargin[plies];
        if (v <= alpha) {
            futile = true;
            futilityValue = v;
        }
    }

    ChessMovePicker picker;
    picker.start(board, inCheck ? PICK_EVASION_HASH : PICK_HASH, ply, hashMove, *killers);
    int moveCount = 0;
    ChessMove bestMove = MOVE_NONE;
    const int seventhRank = board.side == WHITE ? 6 : 1;
    ChessMove move;
    int stage;
    const ChessMoveChecks checks(board, inCheck);
    while ((stage = picker.next(board, *history, move)) != PICK_DONE) {
        ChessUndo undo;
        board.makeMove(move, undo);
        if (checks.mayExposeKing(move) ? board.moverInCheck() : (assert(!board.moverInCheck()), false)) {
            board.unmakeMove(move, undo);
            continue;
        }
        const bool givesCheck = checks.mayGiveCheck(move) ? board.inCheck() : (assert(!board.inCheck()), false);
        if (depth >= 8) hashTable->prefetch(board.hashKey);
        keyStack[keyCount++] = undo.hashKey;
        countNode();

        int ext = givesCheck ? 4 : 0;
        if (movePiece(move) == PAWN && rankOf(moveTo(move)) == seventhRank) ext += 4;
        if (ext > 4) ext = 4;

        bool futilityPrune = futile && ext == 0 && !isTactical(move) && moveCount >= 1 && futilityValue <= alpha;
        bool lateMovePrune = !isPV && !inCheck && depth <= 63 && stage >= PICK_QUIETS && ext == 0 && !givesCheck &&
                             moveCount > lateMoveCount[plies];
        if (futilityPrune || lateMovePrune) {
            board.unmakeMove(move, undo);
            popKey();
            moveCount++;
            continue;
        }

        if (engine->nodeRateLimit != 0) limitNodeRate();

        const int newDepth = depth + ext - 4;
        const bool fullDepthSearch = depth + ext >= 8;
        int score;
        if (moveCount == 0) {
            score = fullDepthSearch ? -search(-beta, -alpha, newDepth, ply + 1, true, isPV, givesCheck)
                                    : -quiesce(-beta, -alpha, 0, ply + 1, isPV, givesCheck);
        } else {
            bool done = false;
            if (moveCount >= 4 && depth >= 12 && engine->lmrEnabled && stage == PICK_QUIETS && ext == 0 && !inCheck) {
                int r = reductionTable[plies < 63 ? plies : 63][moveCount < 63 ? moveCount : 63];
                int d = depth - 4 - 4 * r;
                if (d < 4) d = 4;
                score = -search(-alpha - 1, -alpha, d, ply + 1, true, false, false);
                done = score <= alpha;
            }
            if (!done) {
                score = fullDepthSearch ? -search(-alpha - 1, -alpha, newDepth, ply + 1, true, false, givesCheck)
                                        : -quiesce(-alpha - 1, -alpha, 0, ply + 1, false, givesCheck);
                if (score > alpha && score < beta)
                    score = fullDepthSearch ? -search(-beta, -alpha, newDepth, ply + 1, true, true, givesCheck)
                                            : -quiesce(-beta, -alpha, 0, ply + 1, true, givesCheck);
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
        if (pool->maySplit(thread, depth) && pool->split(*this, &picker, beta, depth, ply, moveCount, true, inCheck,
                                                         false, futile, futilityValue, alpha, bestMove)) {
            if (engine->searchStopped() || thread->cutoffInChain()) return 0;
            if (alpha >= beta) {
                hashTable->store(key, bestMove, alpha, depth, ply, HASH_LOWER);
                if (!isTactical(bestMove) && !inCheck) rewardQuietMove(bestMove, ply, plies);
                return alpha;
            }
            break;
        }
    }

    if (moveCount == 0) {
        pvLength[ply] = 0;
        pv[ply][0] = MOVE_NONE;
        return inCheck ? ply - MATE_VALUE : drawScore();
    }
    hashTable->store(key, bestMove ? bestMove : hashMove, alpha, depth, ply, bestMove ? HASH_EXACT : HASH_UPPER);
    return alpha;
}

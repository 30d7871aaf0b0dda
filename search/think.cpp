// Iterative deepening with aspiration windows and MultiPV, the root search,
// time control and the per-node time check of the main thread.
#include <cstdlib>
#include <cstring>
#include <sys/select.h>

#include "log/logfile.h"
#include "movegen/movegen.h"
#include "search/engine.h"
#include "search/movepicker.h"

namespace {

int rootExtension(ChessMove move, int moverColour, bool givesCheck) {
    int ext = givesCheck ? 4 : 0;
    if (movePiece(move) == PAWN && rankOf(moveTo(move)) == (moverColour == WHITE ? 6 : 1)) ext += 4;
    return ext;
}

// Exchange sort of the used MultiPV lines: deepest first, then highest score.
void sortLines(ChessPVLines &lines) {
    for (int i = 0; i < lines.lineCount; i++)
        for (int j = i + 1; j < lines.lineCount; j++) {
            const PVLine &a = lines.lines[i], &b = lines.lines[j];
            if (b.depth > a.depth || (b.depth == a.depth && b.score > a.score)) {
                PVLine t = lines.lines[i];
                lines.lines[i] = lines.lines[j];
                lines.lines[j] = t;
            }
        }
}

}  // namespace

int ChessSearcher::searchRoot(int alpha, int beta, int depth) {
    const bool inCheck = board.inCheck();
    pvLength[0] = 0;
    pv[0][0] = MOVE_NONE;
    ChessMove bestMove = MOVE_NONE;
    const uint64_t key = board.hashKey;
    const int moverColour = board.side;
    const bool multi = engine->multiPV >= 2;

    for (int j = 0; j < rootMoves->count; j++) {
        ChessMove move = rootMoves->moves[j].move;
        if (multi && engine->pvLines.isExcluded(move)) continue;
        pushKey();
        ChessUndo undo;
        board.makeMove(move, undo);
        countNode();
        if (engine->showProgress) engine->listener->onCurrMove(move, j + 1);

        const bool givesCheck = board.inCheck();
        int ext = rootExtension(move, moverColour, givesCheck);
        if (rootMoves->count == 1) ext += 4;
        if (ext > 4) ext = 4;
        const int newDepth = depth + ext - 4;
        const bool fullDepthSearch = depth + ext >= 8;

        int score;
        if (j > 0) {
            score = fullDepthSearch ? -search(-alpha - 1, -alpha, newDepth, 1, true, false, givesCheck)
                                    : -quiesce(-alpha - 1, -alpha, 0, 1, false, givesCheck);
            if (score > alpha && score < beta)
                score = fullDepthSearch ? -search(-beta, -alpha, newDepth, 1, true, true, givesCheck)
                                        : -quiesce(-beta, -alpha, 0, 1, true, givesCheck);
        } else {
            score = fullDepthSearch ? -search(-beta, -alpha, newDepth, 1, true, true, givesCheck)
                                    : -quiesce(-beta, -alpha, 0, 1, true, givesCheck);
        }

        board.unmakeMove(move, undo);
        popKey();
        if (engine->searchStopped()) return alpha;

        if (score > alpha) {
            updatePV(0, move);
            if (score >= beta) {
                hashTable->store(key, move, score, depth, 0, HASH_LOWER);
                if (!isTactical(move) && !inCheck) rewardQuietMove(move, 0, depth / 4);
                return score;
            }
            bestMove = move;
            alpha = score;
        }

        // Idle threads help with the rest of the list.
        if (j + 1 < rootMoves->count - 1 && pool->maySplit(thread, depth) &&
            pool->split(*this, nullptr, beta, depth, 0, j + 1, true, inCheck, true, false, 0, alpha, bestMove)) {
            // A stopped split has no result worth storing.
            if (engine->searchStopped()) return alpha;
            if (alpha >= beta) {
                hashTable->store(key, bestMove, alpha, depth, 0, HASH_LOWER);
                if (!isTactical(bestMove) && !inCheck) rewardQuietMove(bestMove, 0, depth / 4);
                return alpha;
            }
            break;
        }
    }
    hashTable->store(key, bestMove, alpha, depth, 0, bestMove ? HASH_EXACT : HASH_UPPER);
    return alpha;
}

bool ChessEngine::checkTime() {
    if (searchStopped()) return false;
    bool wrapped;
    // Only this thread counts; ponderHit may set the counter to the end of the interval.
    const int count = pollCounter.load(std::memory_order_relaxed);
    if (count + 1 < pollInterval) {
        pollCounter.store(count + 1, std::memory_order_relaxed);
        wrapped = false;
    } else {
        pollCounter.store(0, std::memory_order_relaxed);
        wrapped = true;
    }
    if (!isPondering()) {
        if (limitType == LIMIT_NODES) {
            if (searchedNodes() >= nodeLimit) {
                endSearch(SEARCH_STOPPED);
                return false;
            }
        } else if (limitType != LIMIT_DEPTH && wrapped) {
            double elapsed = searchTimer.elapsed();
            uint32_t used = elapsed >= 4294967295.0 ? 0xFFFFFFFFu : elapsed <= 0 ? 0 : (uint32_t)elapsed;
            if (used >= allottedTime) {
                endSearch(SEARCH_STOPPED);
                return false;
            }
        }
    }
    if (!wrapped || noInputPolling) return true;

    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(0, &readable);
    struct timeval zero = {0, 0};
    if (select(16, &readable, nullptr, nullptr, &zero) > 0 && FD_ISSET(0, &readable)) {
        listener->pollInput();
        if (searchStopped()) return false;
    }
    return true;
}

bool ChessEngine::checkTimeNow() {
    pollCounter.store(pollInterval, std::memory_order_relaxed);
    return checkTime();
}

uint64_t ChessEngine::searchedNodes() const {
    // With helpers, the main searcher only learns the nodes of a split point
    // when it closes; the threads' own counters are always current.
    return threadPool.createdThreads() > 1 ? threadPool.totalNodes() : mainSearcher.nodes;
}

bool ChessEngine::findBookMove(ChessMove &move) {
    move = MOVE_NONE;
    if (!bookEnabled || (int)gameHistory.size() >= bookMaxPly) return false;
    ChessMove candidate = book.probe(board, bookSelectivity, rootMoves->moves, rootMoves->count);
    if (!candidate) return false;
    // Only a move of the legal root list is played: a book from another build
    // or a key collision must never produce an illegal move.
    for (int i = 0; i < rootMoves->count; i++)
        if (rootMoves->moves[i].move == candidate) {
            move = candidate;
            return true;
        }
    return false;
}

void ChessEngine::findPonderMove() {
    ChessUndo undo;
    board.makeMove(bestMove, undo);
    if (board.moverInCheck()) {
        board.unmakeMove(bestMove, undo);
        return;
    }
    ChessMove stored = MOVE_NONE;
    int score = 0;
    hashTable.probe(board.hashKey, 0, 0, -INFINITE_SCORE, INFINITE_SCORE, stored, score);
    if (stored && board.isPseudoLegal(stored)) {
        ChessUndo reply;
        board.makeMove(stored, reply);
        bool legal = !board.moverInCheck();
        board.unmakeMove(stored, reply);
        if (legal) ponderMove = stored;
    }
    if (!ponderMove) {
        ChessMoveList replies;
        if (generateLegalMoves(board, replies, board.inCheck()) > 0) ponderMove = replies[0].move;
    }
    board.unmakeMove(bestMove, undo);
}

void ChessEngine::reportLines(int lineIndex, int score, int bound, double elapsed) {
    if (pvLines.lineCount == 1) {
        const PVLine &line = pvLines.lines[0];
        listener->onPV(line.depth, score, line.moves, line.length, mainSearcher.nodes, mainSearcher.selDepth, bound,
                       elapsed);
        return;
    }
    sortLines(pvLines);
    if (bound != BOUND_EXACT || lineIndex == pvLines.lineCount - 1 || showProgress) {
        for (int i = 0; i < pvLines.lineCount; i++) {
            const PVLine &line = pvLines.lines[i];
            listener->onMultiPV(i + 1, line.depth, line.score, line.moves, line.length, mainSearcher.nodes,
                                mainSearcher.selDepth, elapsed, bound);
        }
    }
}

uint32_t ChessEngine::clockAllotment() const {
    float t = clock[board.side], inc = (float)increment[board.side], n = (float)movesToGo;
    float allotted;
    if (n == 0.0f)
        allotted = inc >= 1.0f ? t * 33.333336f + inc * 1000.0f : t * 25.0f;
    else if (n == 1.0f)
        allotted = t * 500.0f;
    else
        allotted = t * 1000.0f / n;
    if (searchCount <= 9) allotted = (2.0f - 0.1f * (float)searchCount) * allotted;
    // The formula alone can plan the whole clock or more (movestogo 1 on an early
    // search, an increment larger than the time left): keep a tenth of the clock
    // and 30 ms for the answer to reach the front end.
    float limit = t * 900.0f - 30000.0f;
    if (allotted > limit) allotted = limit;
    return allotted <= 0.0f ? 0 : allotted >= 4294967295.0f ? 0xFFFFFFFFu : (uint32_t)allotted;
}

void ChessEngine::think(int ponder) {
    // Sets pondering unless the search was prepared already: a "ponderhit" that
    // came in between has cleared it and must stay in force.
    prepareSearch(ponder);
    searchTimer.reset();
    rootSide = board.side;
    eval.engineSide = board.side;
    bestMove = MOVE_NONE;

    ChessSearchThread *main = threadPool.mainThread();
    mainSearcher.attach(this, main, board);

    ChessRootMoves roots;
    rootMoves = &roots;
    mainSearcher.rootMoves = &roots;
    roots.count = generateLegalMoves(board, roots.moves, board.inCheck());
    rootMoveCount = roots.count;
    if (roots.count == 0) {
        endSearch(SEARCH_STOPPED);
        pondering = false;
        finishSearch(endState.load(std::memory_order_relaxed));
        return;
    }

    ChessMove best = MOVE_NONE;
    int lastIteration = 127;
    ChessMove bookMove;
    if (findBookMove(bookMove)) {
        best = bookMove;
        depthReached = 1;
        endSearch(SEARCH_STOPPED);
    } else {
        mainSearcher.nodes = 0;
        mainSearcher.selDepth = 0;
        for (int i = 0; i < threadPool.createdThreads(); i++) {
            threadPool.thread(i)->nodes = 0;
            threadPool.thread(i)->clearTables();
        }
        pollCounter.store(0, std::memory_order_relaxed);
        allottedTime = (uint32_t)moveTime;

        switch (limitType) {
        case LIMIT_DEPTH:
            lastIteration = maxDepth;
            break;
        case LIMIT_CLOCK:
            allottedTime = clockAllotment();
            break;
        case LIMIT_INFINITE:
            allottedTime = 0xFFFFFFFFu;
            break;
        default:
            break;
        }

        showProgress = false;
        ponderMove = MOVE_NONE;
        hashTable.nextAge();
        searchCount++;
        int lines = limitType == LIMIT_CLOCK ? 1 : multiPV;
        if (lines > roots.count) lines = roots.count;
        if (lines > MAX_PV_LINES) lines = MAX_PV_LINES;
        if (lines < 1) lines = 1;
        pvLines.lineCount = lines;
        pvLines.excludedCount = 0;
        for (int l = 0; l < lines; l++) {
            PVLine &line = pvLines.lines[l];
            line.previousScore = line.score = line.depth = line.length = 0;
            line.moves[0] = MOVE_NONE;
        }

        // Root ordering by quiescence scores.
        mainSearcher.keyCount = 0;
        for (int i = 0; i < roots.count; i++) {
            ChessUndo undo;
            ChessMove move = roots.moves[i].move;
            mainSearcher.board.makeMove(move, undo);
            roots.moves[i].score =
                -mainSearcher.quiesce(-MATE_VALUE, MATE_VALUE, -1, 1, true, mainSearcher.board.inCheck());
            mainSearcher.board.unmakeMove(move, undo);
        }
        sortMoves(roots.moves, roots.count);
        mainSearcher.nodes = 0;
        mainSearcher.selDepth = 0;
        for (int i = 0; i < threadPool.createdThreads(); i++) threadPool.thread(i)->nodes = 0;
        mainSearcher.loadKeys(repetitionKeys, repetitionCount);

        double totalElapsed = 0.0;
        int delta = 30;
        int iterations = 0;
        for (int e = 1;; e++) {
            pvLines.excludedCount = 0;
            for (int l = 0; l < lines; l++) pvLines.lines[l].previousScore = pvLines.lines[l].score;
            bool stopped = false;
            int score = 0;
            for (int l = 0; l < lines && !stopped; l++) {
                PVLine &line = pvLines.lines[l];
                int alpha = -INFINITE_SCORE, beta = INFINITE_SCORE;
                if (e >= 6) {
                    int p = line.previousScore;
                    alpha = p < -31971 ? -INFINITE_SCORE : p - 30;
                    beta = p > 31971 ? INFINITE_SCORE : p + 30;
                    delta = 30;
                }
                for (;;) {
                    mainSearcher.pvLength[0] = 0;
                    mainSearcher.pv[0][0] = MOVE_NONE;
                    if (showProgress) listener->onDepth(e);
                    if (main) main->working = true;
                    ChessTimer rootTimer;
                    score = mainSearcher.searchRoot(alpha, beta, 4 * e);
                    if (main) main->working = false;
                    totalElapsed += rootTimer.elapsed();

                    if (searchStopped()) {
                        if (mainSearcher.pvLength[0] != 0) {
                            line.length = mainSearcher.pvLength[0];
                            memcpy(line.moves, mainSearcher.pv[0], line.length * sizeof(ChessMove));
                            line.depth = e;
                            reportLines(l, score, BOUND_EXACT, totalElapsed);
                        }
                        stopped = true;
                        break;
                    }
                    if (totalElapsed > 2000000.0) showProgress = true;
                    line.score = score;
                    int bound = BOUND_EXACT;
                    if (score <= alpha) {
                        alpha = delta <= 320 ? alpha - delta : -INFINITE_SCORE;
                        if (alpha < -INFINITE_SCORE) alpha = -INFINITE_SCORE;
                        delta *= 2;
                        bound = BOUND_UPPER;
                    } else if (score >= beta) {
                        beta = delta <= 320 ? beta + delta : INFINITE_SCORE;
                        if (beta > INFINITE_SCORE) beta = INFINITE_SCORE;
                        delta *= 2;
                        bound = BOUND_LOWER;
                    }
                    if (mainSearcher.pvLength[0] != 0) {
                        line.length = mainSearcher.pvLength[0];
                        memcpy(line.moves, mainSearcher.pv[0], line.length * sizeof(ChessMove));
                        line.depth = e;
                    }
                    if (isMateScore(score)) {
                        alpha = -INFINITE_SCORE;
                        beta = INFINITE_SCORE;
                        delta = 641;
                    }
                    if (bound != BOUND_EXACT) {
                        if (showProgress || reportEveryPV) reportLines(l, score, bound, totalElapsed);
                        continue;
                    }
                    // The best move of this line is excluded from the next line's search.
                    ChessMove lineBest = mainSearcher.pv[0][0];
                    reportLines(l, score, BOUND_EXACT, totalElapsed);
                    if (l < lines - 1) pvLines.excluded[pvLines.excludedCount++] = lineBest;
                    break;
                }
            }

            if (limitType == LIMIT_CLOCK && !isPondering() && !searchStopped()) {
                if ((e > 5 && isMateScore(pvLines.lines[0].score)) || roots.count == 1) endSearch(SEARCH_STOPPED);
                if (e >= 2 && totalElapsed > 0.6 * (double)allottedTime) endSearch(SEARCH_STOPPED);
            }
            const PVLine &first = pvLines.lines[0];
            if (first.length > 0) {
                best = first.moves[0];
                ponderMove = first.length > 1 ? first.moves[1] : MOVE_NONE;
                for (int i = 0; i < roots.count; i++)
                    if (roots.moves[i].move == best) {
                        ChessMoveEntry entry = roots.moves[i];
                        memmove(&roots.moves[1], &roots.moves[0], i * sizeof(ChessMoveEntry));
                        roots.moves[0] = entry;
                        break;
                    }
            }
            if (searchStopped()) {
                iterations = e;
                break;
            }
            if (e >= lastIteration) {
                endSearch(SEARCH_STOPPED);
                iterations = e + 1;
                break;
            }
        }
        depthReached = iterations - 1;
    }

    // The search has ended: its end state is final now (stop and abort only
    // act on a running search), and a ponderhit from here on comes too late.
    int state = endState.load(std::memory_order_relaxed);
    const bool wasPondering = pondering.exchange(false, std::memory_order_relaxed);

    // A stop that came before the first iteration produced a move still leaves
    // the best move of the root ordering: a legal move is always answered.
    if (!best && state != SEARCH_ABORTED) best = roots.moves[0].move;
    bestMove = best;
    if (ponderEnabled && !ponderMove && best) findPonderMove();

    if (state == SEARCH_ABORTED) {
        bestMove = MOVE_NONE;
        if (wasPondering) undoMove();
    } else if (wasPondering) {
        if (state != SEARCH_PONDER_STOPPED)
            state = depthReached < lastIteration ? SEARCH_PONDER_STOPPED : SEARCH_PONDER_DONE;
        endState.store(state, std::memory_order_relaxed);
        undoMove();
        bestMove = best;
    } else if (best) {
        if (limitType != LIMIT_INFINITE) playGameMove(best);
        bestMove = best;
    }
    finishSearch(state);
}

void ChessEngine::prepareSearch(int ponder) {
    stateLock.lock();
    if (phase != PHASE_SEARCHING) {
        phase = PHASE_SEARCHING;
        endState.store(SEARCH_RUNNING, std::memory_order_relaxed);
        pondering.store(ponder && ponderEnabled, std::memory_order_relaxed);
        searching.store(1, std::memory_order_release);
        // Settings waiting for a report that started this search wait for the search now.
        idle.broadcast();
    }
    stateLock.unlock();
}

// Settings given during the search take effect before its report; the
// listener may start the next search from the report. Settings given during
// the report wait for its end (settingsApplyNow).
void ChessEngine::finishSearch(int state) {
    rootMoves = nullptr;
    stateLock.lock();
    runDeferred();
    phase = PHASE_REPORTING;
    reportingThread = std::this_thread::get_id();
    stateLock.unlock();
    listener->onSearchEnd((uint32_t)state);
    stateLock.lock();
    if (phase == PHASE_REPORTING) {
        phase = PHASE_IDLE;
        searching.store(0, std::memory_order_release);
        idle.broadcast();
    }
    stateLock.unlock();
}

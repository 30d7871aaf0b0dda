// Iterative deepening: the search driver think and its steps, the root search
// with aspiration windows and MultiPV, the book and ponder moves, and the start
// and end of a search. Time control is in timecontrol.cpp.
#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "log/logfile.h"
#include "movegen/movegen.h"
#include "search/engine.h"
#include "search/movepicker.h"
#include "search/moverules.h"
#include "search/timescale.h"

namespace {

// A window edge that would pass this far towards a mate opens to the infinite bound.
const int ASPIRATION_EDGE = INFINITE_SCORE - ASPIRATION_WINDOW;
// After a mate score the window opens and the next fail opens it fully.
const int MATE_DELTA = 2 * ASPIRATION_WIDEN_LIMIT + 1;
// Depth and current-move reports start once the search has run this long.
const double PROGRESS_REPORTS_AFTER_MICROS = 2000000.0;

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

// Widens the window a score fell out of; returns the bound the score is.
ChessScoreBound widenWindow(int score, int &alpha, int &beta, int &delta) {
    if (score <= alpha) {
        alpha = delta <= ASPIRATION_WIDEN_LIMIT ? alpha - delta : -INFINITE_SCORE;
        if (alpha < -INFINITE_SCORE) alpha = -INFINITE_SCORE;
        delta *= 2;
        return BOUND_UPPER;
    }
    if (score >= beta) {
        beta = delta <= ASPIRATION_WIDEN_LIMIT ? beta + delta : INFINITE_SCORE;
        if (beta > INFINITE_SCORE) beta = INFINITE_SCORE;
        delta *= 2;
        return BOUND_LOWER;
    }
    return BOUND_EXACT;
}

// Moves the best move to the front of the root list, the others keeping their order.
void bringToFront(ChessRootMoves &roots, ChessMove best) {
    for (int i = 0; i < roots.count; i++)
        if (roots.moves[i].move == best) {
            ChessMoveEntry entry = roots.moves[i];
            memmove(&roots.moves[1], &roots.moves[0], i * sizeof(ChessMoveEntry));
            roots.moves[0] = entry;
            return;
        }
}

}  // namespace

int ChessSearcher::searchRoot(int alpha, int beta, int depth) {
    assert(-INFINITE_SCORE <= alpha && alpha < beta && beta <= INFINITE_SCORE);
    assert(depth >= ONE_PLY);
    const bool inCheck = board.inCheck();
    pvLength[0] = 0;
    pv[0][0] = MOVE_NONE;
    ChessMove bestMove = MOVE_NONE;
    const uint64_t key = board.hashKey;
    const ChessMoveRules rules = ChessMoveRules::root(depth, board.side);
    const bool multi = engine->multiPV >= 2;
    // A single legal move is searched one ply deeper.
    const bool singleReply = rootMoves->count == 1;

    for (int j = 0; j < rootMoves->count; j++) {
        ChessMove move = rootMoves->moves[j].move;
        if (multi && engine->pvLines.isExcluded(move)) continue;
        pushKey();
        ChessUndo undo;
        board.makeMove(move, undo);
        countNode();
        if (engine->showProgress) engine->listener->onCurrMove(move, j + 1);

        const bool givesCheck = board.inCheck();
        const int newDepth = rules.newDepth(singleReply ? ONE_PLY : rules.extension(move, givesCheck));

        int score;
        if (j > 0) {
            score = -searchBelow(-alpha - 1, -alpha, newDepth, 1, true, false, givesCheck);
            if (score > alpha && score < beta) score = -searchBelow(-beta, -alpha, newDepth, 1, true, true, givesCheck);
        } else {
            score = -searchBelow(-beta, -alpha, newDepth, 1, true, true, givesCheck);
        }

        board.unmakeMove(move, undo);
        popKey();
        if (engine->searchStopped()) return alpha;

        if (score > alpha) {
            updatePV(0, move);
            if (score >= beta) {
                hashTable->store(key, move, score, depth, 0, HASH_LOWER);
                if (!isTactical(move) && !inCheck) rewardQuietMove(move, 0, depth / ONE_PLY);
                return score;
            }
            bestMove = move;
            alpha = score;
        }

        // Idle threads help with the rest of the list.
        if (j + 1 < rootMoves->count - 1 && pool->maySplit(thread, depth) &&
            pool->split(*this, nullptr, beta, depth, 0, j + 1, true, inCheck, true, rules, alpha, bestMove)) {
            // A stopped split has no result worth storing.
            if (engine->searchStopped()) return alpha;
            if (alpha >= beta) {
                hashTable->store(key, bestMove, alpha, depth, 0, HASH_LOWER);
                if (!isTactical(bestMove) && !inCheck) rewardQuietMove(bestMove, 0, depth / ONE_PLY);
                return alpha;
            }
            break;
        }
    }
    hashTable->store(key, bestMove, alpha, depth, 0, bestMove ? HASH_EXACT : HASH_UPPER);
    return alpha;
}

// ---------------------------------------------------------------------------
// The search driver: each step a function of its own.

void ChessEngine::think(int ponder) {
    // Sets pondering unless the search was prepared already: a "ponderhit" that
    // came in between has cleared it and must stay in force.
    prepareSearch(ponder);
    ChessRootMoves roots;
    if (!setUpRoot(roots)) {
        endSearch(SEARCH_STOPPED);
        pondering = false;
        finishSearch(currentEndState());
        return;
    }
    ChessMove best = MOVE_NONE;
    int lastIteration = MAX_ITERATION;
    if (findBookMove(best)) {
        depthReached = 1;
        endSearch(SEARCH_STOPPED);
    } else {
        resetCounters(true);
        lastIteration = setUpLimits();
        setUpLines();
        orderRootMoves(roots);
        best = deepen(roots, lastIteration);
    }
    concludeSearch(roots, best, lastIteration);
}

bool ChessEngine::setUpRoot(ChessRootMoves &roots) {
    // A table whose pages are not all backed yet is backed before the clock starts.
    hashTable.waitUntilBacked();
    searchTimer.reset();
    rootSide = game.board.side;
    eval.engineSide = game.board.side;
    bestMove = MOVE_NONE;
    mainSearcher.attach(this, threadPool.mainThread(), game.board);
    rootMoves = &roots;
    mainSearcher.rootMoves = &roots;
    roots.count = generateLegalMoves(game.board, roots.moves, game.board.inCheck());
    restrictRootMoves(roots);
    filterRootByTablebases(roots);
    rootMoveCount = roots.count;
    return roots.count > 0;
}

// Keeps only the legal moves of the search-move list, in the generator's
// order; a list of which no move is legal here leaves every move.
void ChessEngine::restrictRootMoves(ChessRootMoves &roots) const {
    if (limits.searchMoveCount == 0) return;
    const ChessMove *first = limits.searchMoves, *last = first + limits.searchMoveCount;
    int kept = 0;
    for (int i = 0; i < roots.count; i++)
        if (std::find(first, last, roots.moves[i].move) != last) roots.moves[kept++] = roots.moves[i];
    if (kept > 0) roots.count = kept;
}

void ChessEngine::resetCounters(bool clearTables) {
    mainSearcher.nodes = 0;
    mainSearcher.selDepth = 0;
    for (int i = 0; i < threadPool.createdThreads(); i++) {
        threadPool.thread(i)->nodes = 0;
        if (clearTables) threadPool.thread(i)->clearTables();
    }
}

void ChessEngine::setUpLines() {
    showProgress = false;
    ponderMove = MOVE_NONE;
    hashTable.nextAge();
    searchCount++;
    int lines = limits.kind == LIMIT_CLOCK ? 1 : multiPV;
    if (lines > rootMoveCount) lines = rootMoveCount;
    if (lines > MAX_PV_LINES) lines = MAX_PV_LINES;
    if (lines < 1) lines = 1;
    pvLines.lineCount = lines;
    pvLines.excludedCount = 0;
    for (int l = 0; l < lines; l++) {
        PVLine &line = pvLines.lines[l];
        line.previousScore = line.score = line.depth = line.length = 0;
        line.moves[0] = MOVE_NONE;
    }
}

// Root moves by their quiescence scores; the counters start again after it.
void ChessEngine::orderRootMoves(ChessRootMoves &roots) {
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
    resetCounters(false);
    mainSearcher.loadKeys(game.repetitionKeys, game.repetitionCount);
}

// Iterations 1, 2, ... until a stop or the last one; returns the best move
// (none when no iteration gave one) and sets depthReached. An iteration that
// settles the search (a proven mate) becomes the last one.
ChessMove ChessEngine::deepen(ChessRootMoves &roots, int &lastIteration) {
    ChessMove best = MOVE_NONE;
    double elapsed = 0.0;
    int delta = ASPIRATION_WINDOW;
    int iterations = 0;
    ChessTimeScale timeScale;
    timeScale.start();
    for (int e = 1;; e++) {
        searchIteration(e, delta, elapsed);
        const PVLine &first = pvLines.lines[0];
        if (!searchStopped() && first.length > 0) timeScale.update(first.moves[0], first.score);
        if (clockEndsSearch(e, first.score, elapsed, timeScale.factor())) endSearch(SEARCH_STOPPED);
        if (first.length > 0) {
            best = first.moves[0];
            ponderMove = first.length > 1 ? first.moves[1] : MOVE_NONE;
            bringToFront(roots, best);
        }
        if (searchStopped()) {
            iterations = e;
            break;
        }
        if (deepeningDone(e)) lastIteration = e;
        if (e >= lastIteration) {
            endSearch(SEARCH_STOPPED);
            iterations = e + 1;
            break;
        }
    }
    // A stopped search reports the iteration before the one it was in.
    depthReached = iterations - 1;
    return best;
}

// A completed iteration settles the search when it found the mate the search
// looks for, or when every line's score is a mate no longer than the
// iteration's depth: deeper iterations would only repeat it (a mate in one
// would print a line per ply up to the last iteration within milliseconds).
// The offline jobs (suites, benchmark) still search every iteration up to
// their depth, which their depth figures count.
bool ChessEngine::deepeningDone(int iteration) const {
    if (foundMate()) return true;
    if (reportEveryPV) return false;
    for (int l = 0; l < pvLines.lineCount; l++) {
        const int score = pvLines.lines[l].score;
        if (!isMateScore(score) || MATE_VALUE - abs(score) > iteration) return false;
    }
    return true;
}

bool ChessEngine::foundMate() const {
    const int best = pvLines.lines[0].score;
    return limits.mateMoves > 0 && pvLines.lineCount > 0 && best >= MATE_BOUND && mateInMoves(best) <= limits.mateMoves;
}

void ChessEngine::searchIteration(int iteration, int &delta, double &elapsed) {
    pvLines.excludedCount = 0;
    for (int l = 0; l < pvLines.lineCount; l++) pvLines.lines[l].previousScore = pvLines.lines[l].score;
    for (int l = 0; l < pvLines.lineCount; l++)
        if (!searchLine(l, iteration, delta, elapsed)) return;
}

// One MultiPV line of an iteration, searched again with a wider window until
// its score falls inside; false when the search was stopped in it.
bool ChessEngine::searchLine(int l, int iteration, int &delta, double &elapsed) {
    PVLine &line = pvLines.lines[l];
    int alpha = -INFINITE_SCORE, beta = INFINITE_SCORE;
    if (iteration >= ASPIRATION_FROM_ITERATION) {
        int p = line.previousScore;
        alpha = p < -ASPIRATION_EDGE ? -INFINITE_SCORE : p - ASPIRATION_WINDOW;
        beta = p > ASPIRATION_EDGE ? INFINITE_SCORE : p + ASPIRATION_WINDOW;
        delta = ASPIRATION_WINDOW;
    }
    ChessSearchThread *main = threadPool.mainThread();
    for (;;) {
        mainSearcher.pvLength[0] = 0;
        mainSearcher.pv[0][0] = MOVE_NONE;
        if (showProgress) listener->onDepth(iteration);
        if (main) main->working = true;
        ChessTimer rootTimer;
        const int score = mainSearcher.searchRoot(alpha, beta, iteration * ONE_PLY);
        if (main) main->working = false;
        elapsed += rootTimer.elapsed();

        if (searchStopped()) {
            // An interrupted root search that found a variation still reports it.
            if (mainSearcher.pvLength[0] != 0) {
                keepRootVariation(line, iteration);
                reportLines(l, score, BOUND_EXACT, elapsed);
            }
            return false;
        }
        if (elapsed > PROGRESS_REPORTS_AFTER_MICROS) showProgress = true;
        line.score = score;
        const ChessScoreBound bound = widenWindow(score, alpha, beta, delta);
        if (mainSearcher.pvLength[0] != 0) keepRootVariation(line, iteration);
        if (isMateScore(score)) {
            alpha = -INFINITE_SCORE;
            beta = INFINITE_SCORE;
            delta = MATE_DELTA;
        }
        if (bound != BOUND_EXACT) {
            if (showProgress || reportEveryPV) reportLines(l, score, bound, elapsed);
            continue;
        }
        // The best move of this line is excluded from the next line's search.
        const ChessMove lineBest = mainSearcher.pv[0][0];
        reportLines(l, score, BOUND_EXACT, elapsed);
        if (l < pvLines.lineCount - 1) pvLines.excluded[pvLines.excludedCount++] = lineBest;
        return true;
    }
}

void ChessEngine::keepRootVariation(PVLine &line, int iteration) {
    line.length = mainSearcher.pvLength[0];
    memcpy(line.moves, mainSearcher.pv[0], line.length * sizeof(ChessMove));
    line.depth = iteration;
    completeFromTable(line);
}

// A variation that a table cut-off ended early goes on with the moves the
// table holds for the positions after it, up to the line's depth. It stops at
// a position without a stored move, at a stored move that is not legal there
// (another position's entry), and after a move that repeats a position of the
// game or of the line. The table is only read: the search that follows finds
// it as it was.
void ChessEngine::completeFromTable(PVLine &line) const {
    const int limit = line.depth < MAX_PLY ? line.depth : MAX_PLY;
    if (line.length == 0 || line.length >= limit) return;
    ChessBoard walk = game.board;
    uint64_t keys[REPETITION_KEYS + MAX_PLY];
    int keyCount = game.repetitionCount;
    memcpy(keys, game.repetitionKeys, game.repetitionCount * sizeof(uint64_t));
    auto seen = [&](uint64_t key) { return std::find(keys, keys + keyCount, key) != keys + keyCount; };
    ChessUndo undo;
    for (int i = 0; i < line.length; i++) {
        keys[keyCount++] = walk.hashKey;
        walk.makeMove(line.moves[i], undo);
    }
    while (line.length < limit && !seen(walk.hashKey)) {
        const ChessMove move = hashTable.storedMove(walk.hashKey);
        if (!move || !walk.isPseudoLegal(move) || !walk.isLegal(move)) return;
        keys[keyCount++] = walk.hashKey;
        walk.makeMove(move, undo);
        line.moves[line.length++] = move;
    }
}

// Plays or holds the best move and reports the end of the search.
void ChessEngine::concludeSearch(const ChessRootMoves &roots, ChessMove best, int lastIteration) {
    // The search has ended: its end state is final now (stop and abort only
    // act on a running search), and a ponderhit from here on comes too late.
    ChessEndState state = currentEndState();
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
        if (limits.kind != LIMIT_INFINITE) playGameMove(best);
        bestMove = best;
    }
    finishSearch(state);
}

// ---------------------------------------------------------------------------
// Book and ponder moves, reports.

bool ChessEngine::findBookMove(ChessMove &move) {
    move = MOVE_NONE;
    if (!bookEnabled || game.plies() >= bookMaxPly) return false;
    // The book returns only a move of the legal root list.
    move = book.probe(game.board, bookSelectivity, rootMoves->moves, rootMoves->count);
    return move != MOVE_NONE;
}

void ChessEngine::findPonderMove() {
    ChessUndo undo;
    game.board.makeMove(bestMove, undo);
    if (game.board.moverInCheck()) {
        game.board.unmakeMove(bestMove, undo);
        return;
    }
    ChessMove stored = MOVE_NONE;
    int score = 0;
    hashTable.probe(game.board.hashKey, 0, 0, -INFINITE_SCORE, INFINITE_SCORE, stored, score);
    if (stored && game.board.isPseudoLegal(stored) && game.board.isLegal(stored)) ponderMove = stored;
    if (!ponderMove) {
        ChessMoveList replies;
        if (generateLegalMoves(game.board, replies, game.board.inCheck()) > 0) ponderMove = replies[0].move;
    }
    game.board.unmakeMove(bestMove, undo);
}

// The selective depth of a line is at least its depth: the search counts the
// plies of its main search only, which a depth of 1 never enters.
void ChessEngine::reportLines(int lineIndex, int score, ChessScoreBound bound, double elapsed) {
    auto selDepthOf = [this](const PVLine &line) { return std::max(mainSearcher.selDepth, line.depth); };
    if (pvLines.lineCount == 1) {
        const PVLine &line = pvLines.lines[0];
        listener->onPV(line.depth, score, line.moves, line.length, mainSearcher.nodes, selDepthOf(line), bound,
                       elapsed);
        return;
    }
    sortLines(pvLines);
    if (bound != BOUND_EXACT || lineIndex == pvLines.lineCount - 1 || showProgress) {
        for (int i = 0; i < pvLines.lineCount; i++) {
            const PVLine &line = pvLines.lines[i];
            listener->onMultiPV(i + 1, line.depth, line.score, line.moves, line.length, mainSearcher.nodes,
                                selDepthOf(line), elapsed, bound);
        }
    }
}

void ChessEngine::prepareSearch(int ponder) {
    stateLock.lock();
    // A search that another thread still reports ends first (its listener reads the state set here).
    while (phase == PHASE_REPORTING && reportingThread != std::this_thread::get_id()) idle.wait(stateLock);
    if (phase != PHASE_SEARCHING) {
        // Settings given during the report of the last search apply to this one.
        runDeferred();
        phase = PHASE_SEARCHING;
        endState.store(SEARCH_RUNNING, std::memory_order_relaxed);
        pondering.store(ponder && ponderEnabled, std::memory_order_relaxed);
        searching.store(1, std::memory_order_release);
    }
    stateLock.unlock();
}

// Settings given during the search take effect before its report, those given
// during the report right after it; the listener may start the next search
// from the report.
void ChessEngine::finishSearch(ChessEndState state) {
    rootMoves = nullptr;
    stateLock.lock();
    runDeferred();
    phase = PHASE_REPORTING;
    reportingThread = std::this_thread::get_id();
    stateLock.unlock();
    listener->onSearchEnd((uint32_t)state);
    stateLock.lock();
    if (phase == PHASE_REPORTING) {
        runDeferred();
        phase = PHASE_IDLE;
        searching.store(0, std::memory_order_release);
        idle.broadcast();
    }
    stateLock.unlock();
}

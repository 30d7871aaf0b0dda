// Time control: the time the clock allots to one move, the limits a search
// starts with, the main thread's time check at every node, and the rules that
// end a search on the clock between two iterations.
#include <sys/select.h>

#include "search/engine.h"
#include "search/strength.h"
#include "search/timescale.h"

namespace {

// An allotment that never runs out (about 71.6 minutes, the most the check can count).
const uint32_t NO_TIME_LIMIT = 0xFFFFFFFFu;

// The clock formula, in microseconds per millisecond left: a 30th of the time
// left (plus the increment) with an increment, a 40th without, half of it for
// the last move before the time control, else an equal share of each move.
const float MICROS_PER_MILLI = 1000.0f;
const float SHARE_WITH_INCREMENT = 33.333336f;
const float SHARE_WITHOUT_INCREMENT = 25.0f;
const float SHARE_OF_LAST_MOVE = 500.0f;
// The first searches of a game get up to twice as much: (2 - 0.1 s) for search s.
const int EARLY_SEARCHES = 10;
const float EARLY_BONUS = 2.0f, EARLY_BONUS_STEP = 0.1f;
// What the allotment never touches: a tenth of the clock, and 30 ms for the
// answer to reach the front end.
const float CLOCK_SHARE_USABLE = 900.0f;
const float ANSWER_MARGIN_MICROS = 30000.0f;

// Between iterations on the clock: a mate found from this iteration on ends
// the search, and so does a used time above this share of the allotment
// (from the second iteration on), since the next iteration would not end in time.
const int MATE_STOPS_FROM_ITERATION = 6;
const int TIME_RULE_FROM_ITERATION = 2;
const double NEXT_ITERATION_TIME_SHARE = 0.6;

// Microseconds as the time check counts them: saturated to 32 bits.
uint32_t saturatedMicros(double micros) {
    return micros >= 4294967295.0 ? NO_TIME_LIMIT : micros <= 0 ? 0 : (uint32_t)micros;
}

// Microseconds of an even share of t milliseconds over n moves.
float evenShareMicros(float t, float n) { return t * MICROS_PER_MILLI / n; }

// Microseconds of t milliseconds left that one move may plan to use.
float usableMicros(float t) { return t * CLOCK_SHARE_USABLE - ANSWER_MARGIN_MICROS; }

}  // namespace

uint32_t ChessEngine::clockAllotment() const {
    const int side = game.board.side;
    float t = limits.clock[side], inc = (float)limits.increment[side], n = (float)limits.movesToGo;
    float allotted;
    if (n == 0.0f)
        allotted = inc >= 1.0f ? t * SHARE_WITH_INCREMENT + inc * MICROS_PER_MILLI : t * SHARE_WITHOUT_INCREMENT;
    else if (n == 1.0f)
        allotted = t * SHARE_OF_LAST_MOVE;
    else
        allotted = evenShareMicros(t, n);
    if (searchCount < EARLY_SEARCHES) allotted = (EARLY_BONUS - EARLY_BONUS_STEP * (float)searchCount) * allotted;
    // With moves to go, no move gets more than an even share of the time left
    // (the early bonus would give the first of two moves nine tenths of it).
    if (n >= 1.0f && allotted > evenShareMicros(t, n)) allotted = evenShareMicros(t, n);
    // The formula alone can plan the whole clock or more (movestogo 1 on an early
    // search, an increment larger than the time left).
    if (allotted > usableMicros(t)) allotted = usableMicros(t);
    return saturatedMicros(allotted);
}

int ChessEngine::setUpLimits() {
    pollCounter.store(0, std::memory_order_relaxed);
    allottedTime = (uint32_t)limits.moveTime;
    if (limits.kind == LIMIT_CLOCK) allottedTime = clockAllotment();
    if (limits.kind == LIMIT_INFINITE) allottedTime = NO_TIME_LIMIT;
    targetTime = allottedTime;
    if (limits.kind == LIMIT_CLOCK) allottedTime = hardTimeLimit(targetTime);
    // A reduced strength's budget caps every search but an endless one: an
    // analysis runs until it is stopped, a ponder search counts from ponderhit
    // on. A move given time (clock, move time) gets the budget of that time;
    // a depth or a node count gives none, and so the label's own budget.
    searchNodeCap = limits.kind == LIMIT_NODES ? limits.nodes : NO_NODE_CAP;
    if (strengthNodes != 0 && limits.kind != LIMIT_INFINITE) {
        const bool timed = limits.kind == LIMIT_CLOCK || limits.kind == LIMIT_MOVETIME;
        const uint64_t budget = timed ? strengthBudgetForTime(strengthNodes, targetTime) : strengthNodes;
        if (budget < searchNodeCap) searchNodeCap = budget;
    }
    return limits.kind == LIMIT_DEPTH ? limits.depth : MAX_ITERATION;
}

uint32_t ChessEngine::hardTimeLimit(uint32_t target) const {
    const float t = limits.clock[game.board.side], n = (float)limits.movesToGo;
    float hard = (float)target * (float)HARD_LIMIT_SCALE;
    const float share = t * MICROS_PER_MILLI * (float)HARD_LIMIT_CLOCK_SHARE;
    if (hard > share) hard = share;
    if (hard > usableMicros(t)) hard = usableMicros(t);
    // With moves to go, not even the hard limit takes more than an even share.
    if (n >= 1.0f && hard > evenShareMicros(t, n)) hard = evenShareMicros(t, n);
    return hard <= (float)target ? target : saturatedMicros(hard);
}

bool ChessEngine::clockEndsSearch(int iteration, int lastScore, double elapsed, double timeScale) const {
    if (limits.kind != LIMIT_CLOCK || isPondering() || searchStopped()) return false;
    if ((iteration >= MATE_STOPS_FROM_ITERATION && isMateScore(lastScore)) || rootMoveCount == 1) return true;
    return iteration >= TIME_RULE_FROM_ITERATION &&
           elapsed > NEXT_ITERATION_TIME_SHARE * timeScale * (double)targetTime;
}

bool ChessEngine::checkClock() {
    if (isPondering() || limits.kind == LIMIT_NODES || limits.kind == LIMIT_DEPTH) return true;
    if (saturatedMicros(searchTimer.elapsed()) < allottedTime) return true;
    endSearch(SEARCH_STOPPED);
    return false;
}

bool ChessEngine::pollLimitsAndInput() {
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
        if (searchNodeCap != NO_NODE_CAP && searchedNodes() >= searchNodeCap) {
            endSearch(SEARCH_STOPPED);
            return false;
        }
        if (limits.kind != LIMIT_NODES && wrapped && !checkClock()) return false;
    }
    if (!wrapped || noInputPolling) return true;

    // Without an input thread the search reads a pending command itself.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(0, &readable);
    struct timeval zero = {0, 0};
    if (listener->hasQueuedInput() ||
        (select(16, &readable, nullptr, nullptr, &zero) > 0 && FD_ISSET(0, &readable))) {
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

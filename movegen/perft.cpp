// Perft: leaf counts of the legal move tree, made and unmade move by move.
#include "movegen/perft.h"

#include <cassert>
#include <cstdlib>

#include "board/makemove_impl.h"
#include "board/movetext.h"
#include "board/timer.h"
#include "log/output.h"
#include "movegen/generators.h"
#include "movegen/legality.h"
#include "movegen/movegen.h"

namespace {

int perftSpeed(uint64_t nodes, double elapsed) { return (int)(float)nodeRate(nodes, elapsed); }

// The closing lines of every count: its time and its speed.
void sendTimeAndSpeed(uint64_t nodes, double elapsed, bool blankLineBefore) {
    char time[32];
    ChessTimer::format(time, elapsed);
    sendOutputLine(blankLineBefore ? "\nTime = %s" : "Time = %s", time);
    sendOutputLine("Speed = %d", perftSpeed(nodes, elapsed));
}

bool depthAccepted(int depth) {
    if (depth > PERFT_MAX_DEPTH) {
        sendOutputLine("Depth must be at most %d", PERFT_MAX_DEPTH);
        return false;
    }
    if (depth >= 1) return true;
    sendOutputLine("Depth must be at least 1");
    return false;
}

// The interruption question, asked at every 16th node of depth 3 or more (so
// that it costs nothing next to the counting below it). Once it says stop,
// every level returns at once, the moves made taken back on the way.
class CountInterruption {
public:
    explicit CountInterruption(const std::function<bool()> &ask) : ask(ask) {}
    bool stopped(int depth) {
        if (!stop && ask && depth >= 3 && (++nodes & 15) == 0) stop = ask();
        return stop;
    }
    bool stopped() const { return stop; }

private:
    const std::function<bool()> &ask;
    unsigned nodes = 0;
    bool stop = false;
};

// Whether the move just made by Us left Us's king attacked; only a move that
// may expose the king is tested.
template <int Us>
inline bool leftKingAttacked(const ChessBoard &board, bool mayExposeKing) {
    const bool attacked =
        mayExposeKing && boardmoves::attackedBy<Us ^ 1>(board, board.kingSquare[Us], board.occupied);
    assert(attacked == board.moverInCheck());
    return attacked;
}

// A node's generated moves and the ones among them that may expose the king.
struct NodeMoves {
    ChessMoveList list;
    int count;
    ChessKingExposure exposure;

    explicit NodeMoves(const ChessBoard &board) : NodeMoves(board, board.inCheck()) {}
    NodeMoves(const ChessBoard &board, bool inCheck)
        : count(generateMoves(board, list, inCheck)), exposure(board, inCheck) {}
};

// The last ply: every legal move is one leaf, made and unmade as the
// generator produces it, so that no list is written and no move word decoded.
// Kept apart from the plies above so that its loop holds no call and no depth
// test.
template <int Us>
class LastPlyCounter {
public:
    LastPlyCounter(ChessBoard &board, bool inCheck) : board(board), start(board), exposure(board, inCheck) {}

    template <int Piece>
    void common(ChessMove, int from, int to, int captured, bool doublePush) {
        using namespace boardmoves;
        const MoveParts parts((unsigned)from, (unsigned)to, Piece, (unsigned)captured);
        makeCommonMoveFor<Us>(board, parts, doublePush, start);
        countIfIllegal(exposure.generatedFromMayExposeKing(from));
        unmakeCommonMoveFor<Us>(board, parts, start);
    }

    void special(ChessMove move) {
        using namespace boardmoves;
        const MoveParts parts(move);
        makeMoveFor<Us>(board, move, parts, start);
        countIfIllegal(exposure.generatedMayExposeKing(move));
        unmakeMoveFor<Us>(board, move, parts, start.saved);
    }

    uint64_t leaves() const { return (uint64_t)(moves - illegal); }

private:
    // With the move made: the few illegal moves are counted, so that a legal
    // one adds nothing but the move.
    void countIfIllegal(bool mayExposeKing) {
        illegal += leftKingAttacked<Us>(board, mayExposeKing);
        moves++;
    }

    ChessBoard &board;
    const boardmoves::MoveStart start;
    const ChessKingExposure exposure;
    int moves = 0, illegal = 0;
};

template <int Us>
uint64_t countLastPly(ChessBoard &board) {
    const bool inCheck = board.inCheck();
    LastPlyCounter<Us> counter(board, inCheck);
    generation::movesFor<Us>(board, counter, inCheck);
    return counter.leaves();
}

// The colour is fixed per ply so that make, unmake and the king test are
// inlined for it.
template <int Us>
uint64_t countLeaves(ChessBoard &board, int depth, CountInterruption &interruption) {
    if (interruption.stopped(depth)) return 0;
    if (depth <= 1) return countLastPly<Us>(board);
    using namespace boardmoves;
    const NodeMoves moves(board);
    const ChessKingExposure &exposure = moves.exposure;
    uint64_t leaves = 0;
    const MoveStart start(board);
    for (int i = 0; i < moves.count; i++) {
        const ChessMove move = moves.list[i].move;
        const MoveParts parts(move);
        makeMoveFor<Us>(board, move, parts, start);
        if (!leftKingAttacked<Us>(board, exposure.generatedMayExposeKing(move))) {
            leaves += countLeaves<Us ^ 1>(board, depth - 1, interruption);
            // Only a deeper count can have been stopped.
            if (interruption.stopped()) {
                unmakeMoveFor<Us>(board, move, parts, start.saved);
                break;
            }
        }
        unmakeMoveFor<Us>(board, move, parts, start.saved);
    }
    return leaves;
}

uint64_t countLeaves(ChessBoard &board, int depth, CountInterruption &interruption) {
    return board.side == WHITE ? countLeaves<WHITE>(board, depth, interruption)
                               : countLeaves<BLACK>(board, depth, interruption);
}

}  // namespace

ChessPerft::ChessPerft()
    : interrupted(false), engine(nullptr), board(nullptr), divideList(nullptr), divideCount(0), nodes(0), captures(0), enPassant(0),
      promotions(0), castles(0), checks(0), mates(0) {}

ChessPerft::~ChessPerft() { free(divideList); }

bool ChessPerft::reportedStop() {
    if (interrupted) sendOutputLine("Count stopped");
    return interrupted;
}

void ChessPerft::attach(ChessEngine *owner, ChessBoard *position) {
    engine = owner;
    board = position;
}

void ChessPerft::detach() {
    engine = nullptr;
    board = nullptr;
    free(divideList);
    divideList = nullptr;
    divideCount = 0;
}

void ChessPerft::countPerft(int depth) {
    if (depth < 1) return;
    CountInterruption interruption(this->interruption);
    nodes += countLeaves(*board, depth, interruption);
    interrupted |= interruption.stopped();
}

uint64_t ChessPerft::countPerftSubtree(int depth) {
    if (depth < 1) return 0;
    CountInterruption interruption(this->interruption);
    const uint64_t leaves = countLeaves(*board, depth, interruption);
    interrupted |= interruption.stopped();
    return leaves;
}

void ChessPerft::countPerftDetailed(int depth) {
    if (depth < 1 || interrupted) return;
    if (depth >= 3 && interruption && interruption()) {
        interrupted = true;
        return;
    }
    ChessBoard &b = *board;
    forEachLegalMove(b, b.inCheck(), [&](ChessMove move) {
        if (depth > 1) {
            countPerftDetailed(depth - 1);
            return !interrupted;
        }
        nodes++;
        if (isCapture(move)) captures++;
        if (move & MOVE_EN_PASSANT) enPassant++;
        if (isPromotion(move)) promotions++;
        if (move & MOVE_CASTLE) castles++;
        if (b.inCheck()) {
            checks++;
            bool escape = false;
            forEachLegalMove(b, true, [&](ChessMove) {
                escape = true;
                return false;
            });
            if (!escape) mates++;
        }
        return true;
    });
}

void ChessPerft::perft(int depth) {
    if (!board || !depthAccepted(depth)) return;
    ChessTimer timer;
    timer.reset();
    nodes = 0;
    interrupted = false;
    countPerft(depth);
    if (reportedStop()) return;
    double elapsed = timer.elapsed();
    sendOutputLine("Depth %d", depth);
    sendOutputLine("Nodes = %llu", (unsigned long long)nodes);
    sendTimeAndSpeed(nodes, elapsed, false);
}

void ChessPerft::perftd(int depth) {
    if (!board || !depthAccepted(depth)) return;
    ChessTimer timer;
    timer.reset();
    nodes = captures = enPassant = promotions = castles = checks = mates = 0;
    interrupted = false;
    countPerftDetailed(depth);
    if (reportedStop()) return;
    double elapsed = timer.elapsed();
    sendOutputLine("Depth %d", depth);
    sendOutputLine("Nodes = %llu", (unsigned long long)nodes);
    sendOutputLine("Nodes captures = %llu", (unsigned long long)captures);
    sendOutputLine("Nodes e.p = %llu", (unsigned long long)enPassant);
    sendOutputLine("Nodes check = %llu", (unsigned long long)checks);
    sendOutputLine("Nodes mate = %llu", (unsigned long long)mates);
    sendOutputLine("Nodes promotion = %llu", (unsigned long long)promotions);
    sendOutputLine("Nodes castle = %llu", (unsigned long long)castles);
    sendTimeAndSpeed(nodes, elapsed, false);
}

// Below depth 2 every legal root move counts one leaf, depth 0 and below included.
void ChessPerft::divide(int depth) {
    if (!board || (depth > PERFT_MAX_DEPTH && !depthAccepted(depth))) return;
    ChessTimer timer;
    timer.reset();
    free(divideList);
    divideList = static_cast<ChessDivideEntry *>(calloc(MAX_MOVES, sizeof(ChessDivideEntry)));
    divideCount = 0;
    if (!divideList) return;

    interrupted = false;
    forEachLegalMove(*board, board->inCheck(), [&](ChessMove move) {
        ChessDivideEntry &entry = divideList[divideCount++];
        entry.count = depth < 2 ? 1 : countPerftSubtree(depth - 1);
        moveToLongAlgebraic(move, entry.text);
        return !interrupted;
    });
    if (reportedStop()) {
        free(divideList);
        divideList = nullptr;
        return;
    }

    double elapsed = timer.elapsed();
    uint64_t total = 0;
    for (int i = 0; i < divideCount; i++) {
        sendOutputLine("%10s : %llu", divideList[i].text, (unsigned long long)divideList[i].count);
        total += divideList[i].count;
    }
    sendOutputLine("\n     total : %llu", (unsigned long long)total);
    sendTimeAndSpeed(total, elapsed, true);
    free(divideList);
    divideList = nullptr;
}

void ChessPerft::run(ChessPerftKind kind, int depth) {
    switch (kind) {
    case PERFT_COUNT:
        perft(depth);
        break;
    case PERFT_DETAILED:
        perftd(depth);
        break;
    case PERFT_DIVIDE:
        divide(depth);
        break;
    }
}

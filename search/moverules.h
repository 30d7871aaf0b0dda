// The rules of a node's move loop, written once for the four loops that take
// moves (the main search, the root, and their copies at split points): which
// moves are extended, which are pruned, which are reduced and how far.
#pragma once

#include "board/piecevalues.h"
#include "board/types.h"
#include "search/pickstage.h"
#include "search/searchparams.h"

// Late-move reductions in whole plies by depth in plies and move count, built
// once by initReductionTable.
extern int reductionTable[64][64];
void initReductionTable();

// The rank a pawn of this colour reaches just before it promotes.
inline int seventhRankOf(int colour) { return colour == WHITE ? 6 : 1; }

// A move that gives check or takes a pawn to the seventh rank is searched one
// ply deeper (never more).
inline int extension(ChessMove move, int seventhRank, bool givesCheck) {
    return givesCheck || (movePiece(move) == PAWN && rankOf(moveTo(move)) == seventhRank) ? ONE_PLY : 0;
}

// Depth of a late move's reduced search, at least one ply; movesBefore (the
// legal moves of the node taken before this one) picks the reduction.
inline int reducedDepth(int depth, int movesBefore) {
    const int plies = depth / ONE_PLY;
    const int r = reductionTable[plies < 63 ? plies : 63][movesBefore < 63 ? movesBefore : 63];
    const int d = depth - ONE_PLY - r * ONE_PLY;
    return d < ONE_PLY ? ONE_PLY : d;
}

class ChessMoveRules {
public:
    // A node below the root: futile and futilityValue come from its futility
    // set-up (the static evaluation plus the margin lies at or below alpha).
    ChessMoveRules(int depth, int side, bool isPV, bool inCheck, bool futile, int futilityValue, bool lmrEnabled)
        : depth(depth),
          seventhRank(seventhRankOf(side)),
          futile(futile),
          futilityValue(futilityValue),
          lateMovePruning(!isPV && !inCheck && depth < LATE_MOVE_PRUNING_DEPTH),
          lateMoveLimit(lateMovePruning ? LATE_MOVE_COUNTS[depth / ONE_PLY] : 0),
          reductions(lmrEnabled && !inCheck && depth >= LMR_MIN_DEPTH),
          exchangePruning(lateMovePruning && depth <= SEE_PRUNING_DEPTH),
          quietExchangeLimit(-SEE_QUIET_MARGIN_PER_PLY * (depth / ONE_PLY)),
          captureExchangeLimit(-SEE_CAPTURE_MARGIN * (depth / ONE_PLY) * (depth / ONE_PLY)) {}
    // The root: moves are extended, never pruned nor reduced.
    static ChessMoveRules root(int depth, int side) { return ChessMoveRules(depth, side, true, false, false, 0, false); }

    int extension(ChessMove move, bool givesCheck) const { return ::extension(move, seventhRank, givesCheck); }
    // The depth a move with this extension is searched to.
    int newDepth(int ext) const { return depth + ext - ONE_PLY; }

    // Futility pruning drops the quiet moves after the first that cannot lift
    // the score to alpha.
    bool futilityPrunes(ChessMove move, int ext, int movesBefore, int alpha) const {
        return futile && ext == 0 && !isTactical(move) && movesBefore >= 1 && futilityValue <= alpha;
    }
    // Late-move pruning drops the quiet moves and losing captures after the
    // first few of a node outside the principal variation.
    bool lateMovePrunes(ChessPickStage stage, int ext, bool givesCheck, int movesBefore) const {
        return lateMovePruning && stage >= PICK_QUIETS && ext == 0 && !givesCheck && movesBefore > lateMoveLimit;
    }
    // Futility and late-move pruning, the rules that need no exchange. No
    // pruning drops a check or an extended move; a dropped move still counts
    // as a move of the node.
    bool prunesWithoutExchange(ChessMove move, ChessPickStage stage, int ext, bool givesCheck, int movesBefore,
                               int alpha) const {
        return futilityPrunes(move, ext, movesBefore, alpha) || lateMovePrunes(stage, ext, givesCheck, movesBefore);
    }
    // Whether exchange pruning may drop a move of this stage taken after
    // movesBefore others: only then is its exchange worked out (on the board
    // before the move). The exchange cannot come out below the captured piece
    // less the mover (taken back at once, the opponent stopping there), so a
    // move for which even that meets the limit is never asked about: a pawn
    // push of two plies and more, a capture that wins material.
    bool exchangeMayDrop(ChessMove move, ChessPickStage stage, int movesBefore) const {
        if (!exchangePruning || movesBefore < 1 || (stage != PICK_QUIETS && stage != PICK_BAD_CAPTURES)) return false;
        const int won = PieceCaptureSEEValue[moveCaptured(move)];
        const int lost = PieceCaptureSEEValue[movePiece(move)];
        const int worst = lost > 0 ? won - lost : won;
        return worst < exchangeLimit(stage);
    }
    // Exchange pruning drops a quiet move or a losing capture whose exchange
    // loses too much.
    bool exchangePrunes(ChessPickStage stage, int ext, bool givesCheck, int exchange) const {
        return ext == 0 && !givesCheck && exchange < exchangeLimit(stage);
    }
    // Whether some move of the node may be pruned: legality and check are then
    // worked out before a move is made, so that a dropped move is never made.
    bool mayPrune() const { return futile || lateMovePruning; }
    // Whether a move taken after movesBefore others will most likely be
    // dropped (a guess for prefetching: its check and extension are unknown).
    bool likelyPruned(ChessMove move, int movesBefore) const {
        return !isTactical(move) && (futile || (lateMovePruning && movesBefore > lateMoveLimit));
    }

    // Late-move reductions: quiet moves after the first few, searched first
    // to reducedDepth with a zero window and again in full only when they
    // beat alpha there.
    bool reduces(ChessPickStage stage, int ext, int movesBefore) const {
        return reductions && movesBefore >= LMR_FROM_MOVE && stage == PICK_QUIETS && ext == 0;
    }
    int reducedDepth(int movesBefore) const { return ::reducedDepth(depth, movesBefore); }

private:
    int exchangeLimit(ChessPickStage stage) const {
        return stage == PICK_QUIETS ? quietExchangeLimit : captureExchangeLimit;
    }

    int depth;
    int seventhRank;
    bool futile;
    int futilityValue;
    bool lateMovePruning;
    int lateMoveLimit;
    bool reductions;
    bool exchangePruning;
    int quietExchangeLimit;
    int captureExchangeLimit;
};

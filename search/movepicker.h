// Staged move picker of the main search: hash move, good captures, killers,
// quiet moves by history, then the captures put aside as losing. In check:
// hash move, then the evasions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "board/piecevalues.h"
#include "board/position.h"
#include "eval/see.h"
#include "search/pickstage.h"
#include "search/searchthread.h"

// Ordering scores, highest first. Captures and queen promotions rank above
// every other move; in check, the killers come next; the other moves rank
// from a base, quiet moves by their history counter (at most 9999) above it.
const int ORDER_CAPTURE_BASE = 50000;
const int ORDER_EVASION_KILLER1 = 45010;
const int ORDER_EVASION_KILLER2 = 45000;
const int ORDER_HISTORY_BASE = 4000;
// The quiescence search ranks a capture of a more valuable piece by a less
// valuable one here, below every capture ranked by captureScore, and tests
// those at or below it by their exchange before searching them.
const int ORDER_DOUBTFUL_CAPTURE = 2000;

// Ordering score of a capture or queen promotion: most valuable victim, least valuable attacker.
inline int captureScore(ChessMove move) {
    int score = PieceCaptureValue[moveCaptured(move)] * 16 - PieceCaptureValue[movePiece(move)] + ORDER_CAPTURE_BASE;
    if (isPromotion(move)) score += PieceCaptureValue[movePromotion(move)] * 16;
    return score;
}

// Puts a move and its score into moves[0..count-1], sorted highest score
// first, after the entries of the same score. Each entry is read and written
// as one 64-bit word: entries stored as two halves and then moved whole make
// the processor wait for the halves to reach the cache.
inline void insertSorted(ChessMoveEntry *moves, int count, ChessMove move, int score) {
    static_assert(sizeof(ChessMoveEntry) == 8 && offsetof(ChessMoveEntry, score) == 4, "entry layout");
    int j = count;
    while (j > 0 && moves[j - 1].score < score) {
        memcpy(&moves[j], &moves[j - 1], sizeof(ChessMoveEntry));
        j--;
    }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const uint64_t word = (uint64_t)(uint32_t)score << 32 | move;
    memcpy(&moves[j], &word, sizeof(word));
#else
    moves[j].move = move;
    moves[j].score = score;
#endif
}

// Stable insertion sort, highest score first.
inline void sortMoves(ChessMoveEntry *moves, int count) {
    for (int i = 1; i < count; i++) {
        const ChessMoveEntry entry = moves[i];
        // An entry already in place is not written again.
        if (moves[i - 1].score < entry.score) insertSorted(moves, i, entry.move, entry.score);
    }
}

// Gives every move of the list its score(move) and sorts the list as
// sortMoves does, in one pass.
template <typename Score>
inline void scoreAndSort(ChessMoveEntry *moves, int count, Score score) {
    for (int i = 0; i < count; i++) {
        const ChessMove move = moves[i].move;
        insertSorted(moves, i, move, score(move));
    }
}

struct ChessMovePicker {
    ChessPickStage stage;
    ChessPickStage nextStage;
    int index;
    int badCount;
    ChessMove hashMove;
    ChessMove killer1;
    ChessMove killer2;
    int end;
    // The static exchange of the losing capture handed out last, worked out
    // when it was put aside.
    int badCaptureExchange;
    ChessMoveList moves;

    void start(const ChessBoard &board, ChessPickStage firstStage, int nodePly, ChessMove hash,
               const ChessKillerTable &killers);
    // Next pseudo-legal move and the stage it came from; PICK_DONE when none is left.
    ChessPickStage next(const ChessBoard &board, const ChessHistoryTable &history, ChessMove &move);
    // The move next() will most likely hand out after the current one, or
    // MOVE_NONE where that is not known before a list is generated. Only a
    // guess (a killer may not be playable, a capture may be put aside), for
    // prefetching.
    ChessMove upcoming() const;
    // The static exchange of the move next() handed out last, from the stage
    // it came from: losing captures keep theirs, others work it out.
    int exchange(const ChessBoard &board, ChessPickStage from, ChessMove move) const {
        return from == PICK_BAD_CAPTURES ? badCaptureExchange : staticExchange(board, move);
    }

private:
    // The stages other than the run of quiet moves, which next() hands out
    // itself: most moves are quiet, and they need no call.
    ChessPickStage advance(const ChessBoard &board, const ChessHistoryTable &history, ChessMove &move);
};

inline ChessPickStage ChessMovePicker::next(const ChessBoard &board, const ChessHistoryTable &history,
                                            ChessMove &move) {
    if (nextStage == PICK_QUIETS) {
        while (index < end) {
            const ChessMove m = moves[index++].move;
            if (m == hashMove || m == killer1 || m == killer2) continue;
            stage = PICK_QUIETS;
            move = m;
            return PICK_QUIETS;
        }
    }
    return advance(board, history, move);
}

inline ChessMove ChessMovePicker::upcoming() const {
    switch (nextStage) {
    case PICK_GOOD_CAPTURES:
    case PICK_EVASIONS:
        for (int i = index; i < end; i++)
            if (moves[i].move != hashMove) return moves[i].move;
        return nextStage == PICK_GOOD_CAPTURES ? killer1 : MOVE_NONE;
    case PICK_KILLER1: return killer1;
    case PICK_KILLER2: return killer2;
    case PICK_QUIETS:
        for (int i = index; i < end; i++) {
            const ChessMove m = moves[i].move;
            if (m != hashMove && m != killer1 && m != killer2) return m;
        }
        return MOVE_NONE;
    case PICK_BAD_CAPTURES:
        for (int i = index; i < badCount; i++)
            if (moves[i].move != hashMove) return moves[i].move;
        return MOVE_NONE;
    default: return MOVE_NONE;
    }
}

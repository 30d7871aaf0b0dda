/*
 * Hands out a node's moves one at a time, working out each list only when its turn comes, so a
 * cutoff on an early move saves the later generation and sorting. The header's next() serves a run
 * of quiet moves itself and calls advance for the rest, which loops over nextStage until a stage
 * yields a move. The stages share one array: losing captures gather at its front while quiet moves
 * are appended behind the captures. start must run before the first call.
 */
#include "search/movepicker.h"

#include "board/piecevalues.h"
#include "eval/see.h"
#include "movegen/movegen.h"

void ChessMovePicker::start(const ChessBoard &board, ChessPickStage firstStage, int nodePly, ChessMove hash,
                            const ChessKillerTable &killers) {
    (void)board;
    stage = nextStage = firstStage;
    index = badCount = end = 0;
    // The hash move and killers are copied, so later changes to the killer table cannot alter
    // which moves this node skips.
    hashMove = hash;
    killer1 = killers[nodePly][0];
    killer2 = killers[nodePly][1];
}

ChessPickStage ChessMovePicker::advance(const ChessBoard &board, const ChessHistoryTable &history, ChessMove &move) {
    for (;;) {
        switch (nextStage) {
        case PICK_HASH:
        case PICK_EVASION_HASH:
            stage = nextStage;
            // Relies on the enum placing each generating stage directly after its hash stage.
            nextStage = static_cast<ChessPickStage>(stage + 1);
            if (hashMove && board.isPseudoLegal(hashMove)) {
                move = hashMove;
                return stage;
            }
            hashMove = MOVE_NONE;
            break;

        case PICK_GENERATE_CAPTURES:
            end = generateCaptures(board, moves);
            scoreAndSort(moves, end,
                         [](ChessMove m) { return isCapture(m) || movePromotion(m) == QUEEN ? captureScore(m) : ORDER_HISTORY_BASE; });
            index = 0;
            nextStage = end ? PICK_GOOD_CAPTURES : PICK_KILLER1;
            break;

        case PICK_GOOD_CAPTURES:
            while (index < end) {
                ChessMoveEntry entry = moves[index++];
                if (entry.move == hashMove) continue;
                // Only a capture of a less valuable piece by a more valuable one needs the
                // exchange.
                if (PieceCaptureValue[moveCaptured(entry.move)] < PieceCaptureValue[movePiece(entry.move)]) {
                    const int exchange = staticExchange(board, entry.move);
                    if (exchange < 0) {
                        // Losing captures go to the front, over entries already
                        // handed out, with their exchange in place of the score.
                        entry.score = exchange;
                        // badCount stays below index, so no unread entry is lost: if the second
                        // capture loses, index is 2 and it lands in slot 0.
                        moves[badCount++] = entry;
                        continue;
                    }
                }
                stage = PICK_GOOD_CAPTURES;
                move = entry.move;
                return stage;
            }
            nextStage = PICK_KILLER1;
            break;

        case PICK_KILLER1:
        case PICK_KILLER2: {
            stage = nextStage;
            nextStage = static_cast<ChessPickStage>(stage + 1);
            ChessMove killer = stage == PICK_KILLER1 ? killer1 : killer2;
            // A killer was stored for the ply, not for this position, so it may not be playable
            // here.
            if (killer && killer != hashMove && board.isPseudoLegal(killer)) {
                move = killer;
                return stage;
            }
            break;
        }

        case PICK_GENERATE_QUIETS: {
            // Starting at the old end keeps the losing captures at the front intact for the last
            // stage.
            int first = end;
            end += generateQuietMoves(board, moves + first);
            const auto &own = history[board.side];
            scoreAndSort(moves + first, end - first,
                         [&own](ChessMove m) { return own[movePiece(m)][moveTo(m)] + ORDER_HISTORY_BASE; });
            index = first;
            if (end > first) {
                nextStage = PICK_QUIETS;
            } else {
                nextStage = PICK_BAD_CAPTURES;
                index = 0;
            }
            break;
        }

        // Reached when the list was generated within this same call; later calls are served by
        // next().
        case PICK_QUIETS:
            while (index < end) {
                ChessMove m = moves[index++].move;
                if (m == hashMove || m == killer1 || m == killer2) continue;
                stage = PICK_QUIETS;
                move = m;
                return stage;
            }
            nextStage = PICK_BAD_CAPTURES;
            index = 0;
            break;

        case PICK_BAD_CAPTURES:
            while (index < badCount) {
                const ChessMove m = moves[index].move;
                // The score field holds the exchange here, kept for exchange() to return without
                // working it out again.
                badCaptureExchange = moves[index++].score;
                if (m == hashMove) continue;
                stage = PICK_BAD_CAPTURES;
                move = m;
                return stage;
            }
            nextStage = PICK_DONE;
            break;

        case PICK_GENERATE_EVASIONS: {
            end = generateEvasions(board, moves);
            const auto &own = history[board.side];
            // Evasions form a single list with no separate stage for losing captures. Killers need
            // no playability test, since they are only matched against generated moves.
            scoreAndSort(moves, end, [&](ChessMove m) {
                if (isCapture(m) || movePromotion(m) == QUEEN) return captureScore(m);
                if (m == killer1) return ORDER_EVASION_KILLER1;
                if (m == killer2) return ORDER_EVASION_KILLER2;
                return own[movePiece(m)][moveTo(m)] + ORDER_HISTORY_BASE;
            });
            index = 0;
            nextStage = end ? PICK_EVASIONS : PICK_DONE;
            break;
        }

        case PICK_EVASIONS:
            while (index < end) {
                ChessMove m = moves[index++].move;
                if (m == hashMove) continue;
                stage = PICK_EVASIONS;
                move = m;
                return stage;
            }
            nextStage = PICK_DONE;
            break;

        default:
            // nextStage is unchanged, so further calls end here again, with move left untouched.
            stage = PICK_DONE;
            return PICK_DONE;
        }
    }
}

// The search's use of the Syzygy tables: the root keeps only the moves that
// keep the tables' result, and a node after a capture or a pawn move takes
// its score from them.
#include <cstdio>

#include "log/logfile.h"
#include "search/engine.h"
#include "search/searcher.h"
#include "search/tablebase.h"

namespace {

// A probed node's score is stored as if searched this much deeper: it holds
// at any depth.
const int TABLEBASE_STORE_EXTRA_DEPTH = 6 * ONE_PLY;

const char *resultName(TablebaseResult result) {
    return result == TablebaseResult::WIN ? "win" : result == TablebaseResult::LOSS ? "loss" : "draw";
}

}  // namespace

void ChessEngine::filterRootByTablebases(ChessRootMoves &roots) {
    tablebaseHits.store(0, std::memory_order_relaxed);
    // Tables whose trial has ended come into use here, before any probe of this search.
    if (gTablebases.pending()) gTablebases.adoptTriedTables();
    const int largest = gTablebases.largest();
    tablebasePieces = largest < tablebaseProbeLimit ? largest : tablebaseProbeLimit;
    if (tablebasePieces < 0) tablebasePieces = 0;
    if (tablebasePieces == 0 || roots.count == 0 || popCount(game.board.occupied) > tablebasePieces) return;
    TablebaseResult result = TablebaseResult::DRAW;
    const int before = roots.count;
    roots.count = gTablebases.filterRootMoves(game.board, roots.moves, roots.count, tablebase50MoveRule, result);
    if (roots.count == before && before > 1) {
        // Either every move keeps the result, or the tables could not rank
        // them; the log tells which search took which.
        gLogFile.write(LOG_DEBUG, "tablebases at the root: %d moves kept", roots.count);
    } else {
        gLogFile.write(LOG_DEBUG, "tablebases at the root: %s, %d of %d moves kept", resultName(result), roots.count,
                       before);
    }
    tablebaseHits.fetch_add(1, std::memory_order_relaxed);
}

bool ChessSearcher::probeTablebases(int depth, int ply, int &score) {
    if (depth < engine->tablebaseProbeDepth * ONE_PLY || popCount(board.occupied) > engine->tablebasePieces)
        return false;
    TablebaseResult result;
    if (!gTablebases.probe(board, result)) return false;
    engine->tablebaseHits.fetch_add(1, std::memory_order_relaxed);
    const bool rule = engine->tablebase50MoveRule;
    switch (result) {
    case TablebaseResult::WIN: score = TABLEBASE_WIN - ply; break;
    case TablebaseResult::LOSS: score = ply - TABLEBASE_WIN; break;
    case TablebaseResult::CURSED_WIN: score = rule ? drawScore() : TABLEBASE_WIN - ply; break;
    case TablebaseResult::BLESSED_LOSS: score = rule ? drawScore() : ply - TABLEBASE_WIN; break;
    default: score = drawScore(); break;
    }
    hashTable->store(board.hashKey, MOVE_NONE, score, depth + TABLEBASE_STORE_EXTRA_DEPTH, ply, HASH_EXACT);
    return true;
}

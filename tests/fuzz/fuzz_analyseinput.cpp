// The analysis job's input as a user may give it, read both as EPD lines with
// operations and as PGN. Every EPD item is a playable position that reads
// back as itself; every PGN item is a position its game reaches by legal moves.
#include <set>
#include <string>

#include "board/bitboard.h"
#include "board/position.h"
#include "fuzz_target.h"
#include "tools/analyseinput.h"

namespace fuzz_analyseinput {

bool playable(const std::string &fen, ChessBoard &board) {
    ChessSquareArray squares;
    int side, rights, enPassantFile, fullmove, halfmove, end;
    if (!parseFen(fen.c_str(), squares, side, rights, enPassantFile, fullmove, halfmove, end) ||
        !isPlayablePosition(squares, side))
        return false;
    board.setFromArray(squares, side, rights, enPassantFile, halfmove);
    return true;
}

}  // namespace fuzz_analyseinput

FUZZ_TARGET(analyseinput) {
    using namespace fuzz_analyseinput;
    static bool ready = (initBitboards(), true);
    (void)ready;
    const std::string text(reinterpret_cast<const char *>(data), size);
    AnalysePlies plies;
    if (size > 0) plies.first = data[0] % 4;

    AnalyseInput epd;
    readAnalyseText("fuzz", text.data(), text.size(), false, plies, epd);
    for (const AnalyseItem &item : epd.items) {
        ChessBoard board;
        FUZZ_CHECK(item.game == -1);
        FUZZ_CHECK(!item.id.empty());
        FUZZ_CHECK(playable(item.fen, board));
        std::string again, id, error;
        FUZZ_CHECK(parseEpdLine(item.fen, again, id, error));
        FUZZ_CHECK(again == item.fen);
    }

    AnalyseInput pgn;
    readAnalyseText("fuzz", text.data(), text.size(), true, plies, pgn);
    std::set<std::string> ids;
    for (const AnalyseItem &item : pgn.items) {
        FUZZ_CHECK(ids.insert(item.id).second);
        FUZZ_CHECK(item.game >= 0 && (size_t)item.game < pgn.games.size());
        const AnalyseGame &game = pgn.games[(size_t)item.game];
        FUZZ_CHECK(item.ply >= plies.first && (size_t)item.ply <= game.moves.size());
        FUZZ_CHECK(game.san.size() == game.moves.size());
        ChessBoard board;
        FUZZ_CHECK(playable(game.startFen, board));
        for (int p = 0; p < item.ply; p++) {
            ChessUndo undo;
            const ChessMove move = game.moves[(size_t)p];
            FUZZ_CHECK(board.isPseudoLegal(move) && board.makeIfLegal(move, undo));
        }
    }
    return 0;
}

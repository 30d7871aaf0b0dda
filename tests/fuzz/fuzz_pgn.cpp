// PGN text as it comes from files of games: tags, comments, variations,
// glyphs and SAN moves. Every move the reader plays is legal in the position
// before it, its SAN text (as this engine writes it) reads back as the same
// move there, and the reader's board stays consistent.
#include <string>

#include "board/bitboard.h"
#include "board/movetext.h"
#include "fuzz_target.h"
#include "movegen/movegen.h"
#include "pgn/pgnreader.h"

namespace fuzz_pgn {

class Checker : public ChessPGNListener {
public:
    // A first game without tags has no start of its own: it is replayed from
    // the standard position, where every read begins.
    void onStart(ChessPGNReader &) override { before.setStartPosition(); }
    void onGameStart(ChessPGNReader &reader) override { before = reader.getBoard(); }
    void onMove(ChessPGNReader &reader, const PGNMoveEntry &, const ChessMove *move, const char *) override {
        if (move) {
            ChessMoveList legal;
            const int count = generateLegalMoves(before, legal, before.inCheck());
            bool listed = false;
            for (int i = 0; i < count; i++) listed |= legal[i].move == *move;
            FUZZ_CHECK(listed);
            char san[MOVE_TEXT_SIZE];
            moveToSan(*move, san, legal, count);
            FUZZ_CHECK(resolveSanMove(san, before) == *move);
        }
        FUZZ_CHECK(reader.getBoard().isConsistent());
        before = reader.getBoard();
    }
    void onGameEnd(ChessPGNReader &reader) override { FUZZ_CHECK(reader.getBoard().isConsistent()); }

private:
    ChessBoard before;
};

}  // namespace fuzz_pgn

FUZZ_TARGET(pgn) {
    static bool tablesBuilt = (initBitboards(), true);
    (void)tablesBuilt;
    fuzz_pgn::Checker checker;
    ChessPGNReader reader;
    FUZZ_CHECK(reader.readText(reinterpret_cast<const char *>(data), size, &checker, 0) == 1);
    return 0;
}

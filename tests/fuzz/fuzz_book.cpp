// Book files as a user may name them in BookFile: the engine's own format
// when they begin with "BOOK", else PolyGlot. A file is loaded or refused
// whole (a refusal keeps the book held before), and a PolyGlot book only
// ever answers a legal move.
#include <vector>

#include "board/bitboard.h"
#include "book/book.h"
#include "fuzz_target.h"
#include "movegen/movegen.h"
#include "scratch_file.h"

namespace fuzz_book {

// A position of the start, one after 1. e4 and one with castling and en passant at hand.
const char *const POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
    "r3k2r/pp1ppppp/8/2pP4/8/8/PPP1PPPP/R3K2R w KQkq c6 0 1",
};

bool isLegal(ChessBoard board, ChessMove move) {
    ChessMoveList legal;
    const int n = generateLegalMoves(board, legal, board.inCheck());
    for (int i = 0; i < n; i++)
        if (legal[i].move == move) return true;
    return false;
}

}  // namespace fuzz_book

FUZZ_TARGET(book) {
    using namespace fuzz_book;
    static bool ready = (initBitboards(), true);
    (void)ready;
    if (size > 65536) return 0;
    static FuzzScratchFile file("book.bin");
    static FuzzScratchFile held("held.bin");
    // The book held before: one entry of the own format.
    static const uint8_t one[28] = {'B', 'O', 'O', 'K', 0, 0, 2, 0, 1, 0, 0, 0, 1};
    ChessBook book;
    FUZZ_CHECK(book.load(held.write(one, sizeof one)));
    const bool loaded = book.load(file.write(data, size));
    if (!loaded) {
        FUZZ_CHECK(book.format() == BOOK_FORMAT_OWN && book.entryCount() == 1);
        return 0;
    }
    FUZZ_CHECK(book.format() != BOOK_FORMAT_NONE);
    std::vector<ChessBoard> boards(1);
    boards[0].setStartPosition();
    for (const char *fen : POSITIONS) {
        ChessSquareArray squares;
        int side, rights, ep, fullmove, halfmove, end;
        FUZZ_CHECK(parseFen(fen, squares, side, rights, ep, fullmove, halfmove, end));
        ChessBoard board;
        board.setFromArray(squares, side, rights, ep, halfmove);
        boards.push_back(board);
    }
    for (const ChessBoard &board : boards)
        for (int selectivity : {100, 50, 1}) {
            const ChessMove move = book.probe(board, selectivity);
            if (move && book.format() == BOOK_FORMAT_POLYGLOT) FUZZ_CHECK(isLegal(board, move));
        }
    return 0;
}

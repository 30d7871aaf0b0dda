// PGN files as a user may give them to -buildbook. The reader reads every
// byte and closes every game it opens; every move it reports is legal and
// leaves a consistent board; the book built from the same file loads back,
// sorted, with no more entries than moves were reported.
#include <cstring>

#include "board/bitboard.h"
#include "book/book.h"
#include "book/bookbuilder.h"
#include "fuzz_target.h"
#include "movegen/movegen.h"
#include "pgn/pgnreader.h"
#include "scratch_file.h"

namespace fuzz_pgn {

class CheckingListener : public ChessPGNListener {
public:
    int starts = 0, ends = 0, moves = 0;
    void onStart(ChessPGNReader &) override { starts++; }
    void onEnd(ChessPGNReader &) override { ends++; }
    void onMove(ChessPGNReader &reader, const PGNMoveEntry &entry, const ChessMove *move, const char *) override {
        const ChessBoard &board = reader.getBoard();
        FUZZ_CHECK(*move != MOVE_NONE);
        FUZZ_CHECK(!board.moverInCheck());
        FUZZ_CHECK(board.isConsistent());
        FUZZ_CHECK(strlen(entry.text) <= (size_t)PGN_MOVE_TEXT_LENGTH);
        FUZZ_CHECK(reader.nextSide() == (int)board.opponent);
        moves++;
    }
    void onTag(ChessPGNReader &, const char *name, const char *value) override {
        FUZZ_CHECK(strlen(name) < (size_t)ChessPGNReader::TOKEN_BUFFER_SIZE);
        FUZZ_CHECK(strlen(value) < (size_t)ChessPGNReader::TOKEN_BUFFER_SIZE);
    }
    void onComment(ChessPGNReader &, const char *text) override {
        FUZZ_CHECK(*text && strlen(text) < (size_t)ChessPGNReader::TOKEN_BUFFER_SIZE);
    }
};

}  // namespace fuzz_pgn

FUZZ_TARGET(pgn) {
    using namespace fuzz_pgn;
    static bool ready = (initBitboards(), true);
    (void)ready;
    if (size > 65536) return 0;
    static FuzzScratchFile file("games.pgn");
    static FuzzScratchFile bookFile("book.bin");
    const char *path = file.write(data, size);

    CheckingListener listener;
    ChessPGNReader reader;
    FUZZ_CHECK(reader.read(path, &listener, 0) == 1);
    FUZZ_CHECK(listener.starts == 1 && listener.ends == 1);

    ChessBookBuilder builder;
    builder.setTableBits(6, 12);  // small, so that growing and the full table are reached
    FUZZ_CHECK(builder.build(path, bookFile.path.c_str(), 1000, 1));
    FUZZ_CHECK(builder.bookWritten());
    FUZZ_CHECK(builder.entriesWritten() <= listener.moves);
    ChessBook book;
    FUZZ_CHECK(book.load(bookFile.path.c_str()));
    FUZZ_CHECK(book.format() == BOOK_FORMAT_OWN && book.entryCount() == builder.entriesWritten());
    return 0;
}

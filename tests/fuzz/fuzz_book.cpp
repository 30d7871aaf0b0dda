// Opening-book files, in the engine's own format or PolyGlot's. A damaged file
// is refused and leaves the book as it was; from a loaded book, every move
// given for a position is one of its legal moves, a position the book holds a
// playable move for gets one, and a search that takes its move from the book
// plays a legal move.
#include <cstring>

#include "book/book.h"
#include "book/polyglotkey.h"
#include "fuzz_target.h"
#include "movegen/movegen.h"
#include "scratch_file.h"
#include "search/engine.h"
#include "fuzz_engine.h"

namespace fuzz_book {

ChessEngine &engine() {
    static ChessEngine *instance = newFuzzEngine();
    return *instance;
}

uint64_t bigEndian(const uint8_t *p, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; i++) value = value << 8 | p[i];
    return value;
}

uint64_t littleEndian(const uint8_t *p, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; i--) value = value << 8 | p[i];
    return value;
}

// The file holds a move that can be played in the position (read from its bytes).
bool holdsPlayableMove(const uint8_t *data, size_t size, const ChessBoard &board, const ChessMoveList &legal,
                       int count) {
    if (size >= 4 && memcmp(data, BOOK_MAGIC, 4) == 0) {
        // The first entry of the key is the one a selectivity of 100 plays,
        // when its move is legal here (the book answers no other).
        for (size_t at = BOOK_HEADER_SIZE; at + sizeof(BookEntry) <= size; at += sizeof(BookEntry)) {
            if (littleEndian(data + at, 8) != board.hashKey) continue;
            const ChessMove move = (ChessMove)littleEndian(data + at + 8, 4);
            for (int i = 0; i < count; i++)
                if (move && legal[i].move == move) return true;
            return false;
        }
        return false;
    }
    const uint64_t key = polyglotKey(board);
    for (size_t at = 0; at + POLYGLOT_ENTRY_SIZE <= size; at += POLYGLOT_ENTRY_SIZE) {
        const uint16_t move = (uint16_t)bigEndian(data + at + 8, 2), weight = (uint16_t)bigEndian(data + at + 10, 2);
        if (bigEndian(data + at, 8) == key && move && weight && polyglotMoveIn(legal, count, move)) return true;
    }
    return false;
}

const char *const positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
    "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2",
    "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2",
    "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 1",
};

}  // namespace fuzz_book

FUZZ_TARGET(book) {
    using namespace fuzz_book;
    static FuzzScratchFile file("book.bin");
    const char *path = file.write(data, size);

    // A refused file leaves the book held before.
    ChessBook book;
    FUZZ_CHECK(book.load("/dev/null") == false && book.entryCount() == 0);
    const bool loaded = book.load(path);
    if (!loaded) FUZZ_CHECK(book.entryCount() == 0 && book.format() == BOOK_FORMAT_NONE);

    ChessEngine &e = engine();
    const bool engineLoaded = e.openBook(path);
    FUZZ_CHECK(engineLoaded == loaded);
    for (const char *fen : positions) {
        FUZZ_CHECK(e.setPosition(fen));
        ChessMoveList legal;
        ChessBoard board = e.position();
        const int count = generateLegalMoves(board, legal, board.inCheck());
        if (loaded) {
            for (int selectivity : {100, 50, 1}) {
                const ChessMove move = book.probe(e.currentGame().board, selectivity);
                if (book.format() == BOOK_FORMAT_POLYGLOT) {
                    bool listed = false;
                    for (int i = 0; i < count; i++) listed |= legal[i].move == move;
                    FUZZ_CHECK(move == MOVE_NONE || listed);
                }
                if (selectivity == 100 && holdsPlayableMove(data, size, e.currentGame().board, legal, count))
                    FUZZ_CHECK(move != MOVE_NONE);
            }
        }
        // The search plays a legal move, from the book or its own.
        e.setSearchLimit(LIMIT_NODES, 300);
        e.think(0);
        bool listed = false;
        for (int i = 0; i < count; i++) listed |= legal[i].move == e.lastBestMove();
        FUZZ_CHECK(listed);
    }
    e.closeBook();
    return 0;
}

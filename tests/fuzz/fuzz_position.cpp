// FEN text and coordinate moves as a front end sends them: the first line is a
// FEN (a leading '9' plays it as Chess960), the rest moves to play from it.
// The board stays consistent, a FEN written back reads back to the same
// position, every legal move's text reads back as that move, a refused FEN or
// move changes nothing, and a search returns a legal move or none.
#include <cstring>

#include "board/movetext.h"
#include "fuzz_target.h"
#include "movegen/movegen.h"
#include "search/engine.h"
#include "fuzz_engine.h"

namespace fuzz_position {

ChessEngine &engine() {
    static ChessEngine *instance = newFuzzEngine();
    return *instance;
}

std::string fenOf(const ChessEngine &e) {
    char buffer[256];
    e.getFEN(buffer);
    return buffer;
}

// Every legal move: its text reads back as the move, and making and unmaking it
// keeps the board consistent and restores it.
void checkLegalMoves(ChessBoard &board, const ChessMoveList &moves, int count) {
    const uint64_t key = board.hashKey;
    for (int i = 0; i < count; i++) {
        const ChessMove move = moves[i].move;
        char text[MOVE_TEXT_SIZE];
        moveToCoordinate(move, text, board.chess960);
        int consumed = 0;
        const ChessMove parsed = parseCoordinateMove(text, board, MOVE_TEXT_WHOLE, consumed);
        FUZZ_CHECK((parsed & ~MOVE_CHECK_MASK) == (move & ~MOVE_CHECK_MASK));
        FUZZ_CHECK(consumed == (int)strlen(text));
        ChessUndo undo;
        board.makeMove(move, undo);
        FUZZ_CHECK(!board.moverInCheck());
        FUZZ_CHECK(board.isConsistent());
        board.unmakeMove(move, undo);
        FUZZ_CHECK(board.hashKey == key);
    }
    FUZZ_CHECK(board.isConsistent());
}

bool isListed(ChessMove move, const ChessMoveList &moves, int count) {
    for (int i = 0; i < count; i++)
        if ((moves[i].move & ~MOVE_CHECK_MASK) == (move & ~MOVE_CHECK_MASK)) return true;
    return false;
}

}  // namespace fuzz_position

FUZZ_TARGET(position) {
    using namespace fuzz_position;
    std::string text = fuzzText(data, size);
    const bool chess960 = !text.empty() && text[0] == '9';
    if (chess960) text.erase(0, 1);
    const size_t lineEnd = text.find('\n');
    const std::string fen = text.substr(0, lineEnd);
    const std::string moves = lineEnd == std::string::npos ? std::string() : text.substr(lineEnd + 1);

    ChessEngine &e = engine();
    e.setChess960(chess960);
    e.setStartPosition();
    const std::string start = fenOf(e);
    if (!e.setPosition(fen.c_str())) {
        FUZZ_CHECK(fenOf(e) == start);
        return 0;
    }
    FUZZ_CHECK(e.currentGame().board.isConsistent());

    // Written back and read again: the same text and the same position key.
    const std::string written = fenOf(e);
    const uint64_t key = e.currentGame().board.hashKey;
    FUZZ_CHECK(e.setPosition(written.c_str()));
    FUZZ_CHECK(fenOf(e) == written);
    FUZZ_CHECK(e.currentGame().board.hashKey == key);

    ChessMoveList legal;
    ChessBoard board = e.position();
    const int legalCount = generateLegalMoves(board, legal, board.inCheck());
    checkLegalMoves(board, legal, legalCount);

    // The moves are played up to the first refused one; taking them all back
    // gives the position again.
    e.playMoves(moves.c_str());
    FUZZ_CHECK(e.currentGame().board.isConsistent());
    const size_t played = e.currentGame().history.size();
    for (size_t i = 0; i < played; i++) FUZZ_CHECK(e.undoMove());
    FUZZ_CHECK(!e.undoMove());
    FUZZ_CHECK(fenOf(e) == written);

    // A short search answers with one of the legal moves, or none without any.
    e.setSearchLimit(LIMIT_NODES, 2000);
    e.think(0);
    if (legalCount == 0)
        FUZZ_CHECK(e.lastBestMove() == MOVE_NONE);
    else
        FUZZ_CHECK(isListed(e.lastBestMove(), legal, legalCount));
    return 0;
}

// SAN of moves and lines, with check marks from the position they reach.
#include "tools/sanline.h"

#include "board/movetext.h"
#include "movegen/movegen.h"

std::string sanOfMove(const ChessBoard &board, ChessMove move) {
    ChessBoard after = board;
    ChessMoveList legal;
    const int count = generateLegalMoves(after, legal, after.inCheck());
    char text[MOVE_TEXT_SIZE];
    // The mark comes from the position below, not from bits of the move word.
    moveToSan(move & ~MOVE_CHECK_MASK, text, legal, count);
    std::string san = text;
    ChessUndo undo;
    after.makeMove(move, undo);
    if (after.inCheck()) {
        ChessMoveList replies;
        san += generateLegalMoves(after, replies, true) > 0 ? "+" : "#";
    }
    return san;
}

std::vector<std::string> sanOfLine(const ChessBoard &board, const ChessMove *moves, int count) {
    std::vector<std::string> line;
    ChessBoard walk = board;
    for (int i = 0; i < count; i++) {
        if (!walk.isPseudoLegal(moves[i]) || !walk.isLegal(moves[i])) break;
        line.push_back(sanOfMove(walk, moves[i]));
        ChessUndo undo;
        walk.makeMove(moves[i], undo);
    }
    return line;
}

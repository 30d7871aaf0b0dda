// The engine's game: setting positions, playing and taking back moves, the
// keys of the positions that can still repeat, and the FEN of the game.
#include <cstring>

#include "board/movetext.h"
#include "log/logfile.h"
#include "movegen/movegen.h"
#include "search/engine.h"

namespace {

// Moves after which no earlier position can come back.
inline bool isIrreversible(ChessMove move) {
    return (move & MOVE_PIECE_MASK) == ((ChessMove)PAWN << 12) || (move & (MOVE_CAPTURED_MASK | MOVE_CASTLE));
}

void reportIllegalMove(ChessEngineListener *listener, const char *text) {
    char message[64];
    illegalMoveText(text, message, sizeof message);
    gLogFile.write(LOG_ERROR, "%s", message);
    listener->onIllegalMove(message);
}

// Appends a key; when the list is full the oldest key makes room, so the
// newest REPETITION_KEYS - 1 positions always stay (the search looks back 100).
inline void pushRepetitionKey(uint64_t *keys, int &count, uint64_t key) {
    if (count >= REPETITION_KEYS) {
        memmove(keys, keys + 1, (REPETITION_KEYS - 1) * sizeof keys[0]);
        count = REPETITION_KEYS - 1;
    }
    keys[count++] = key;
}

// Plays the move if it does not leave the mover's king attacked.
bool playIfLegal(ChessEngine &engine, ChessMove move) {
    if (move == MOVE_NONE) return false;
    const bool legal = engine.board.isLegal(move);
    if (legal) engine.playGameMove(move);
    return legal;
}

}  // namespace

void ChessEngine::setStartPosition() {
    gameHistory.clear();
    repetitionCount = 0;
    bestMove = MOVE_NONE;
    board.setStartPosition();
    startFullmove = 1;
}

bool ChessEngine::setPosition(const char *fen) {
    ChessSquareArray squares;
    int sideToMove, rights, enPassantFile, fullmove, halfmove, end;
    if (!fen || !parseFen(fen, squares, sideToMove, rights, enPassantFile, fullmove, halfmove, end) ||
        !isPlayablePosition(squares, sideToMove)) {
        gLogFile.write(LOG_ERROR, "Invalid FEN string : '%s'", fen ? fen : "");
        return false;
    }
    gameHistory.clear();
    repetitionCount = 0;
    bestMove = MOVE_NONE;
    board.setFromArray(squares, sideToMove, rights, enPassantFile, halfmove);
    startFullmove = fullmove > 0 ? fullmove : 1;
    return true;
}

bool ChessEngine::isLegalMove(ChessMove move) {
    return move != MOVE_NONE && board.isPseudoLegal(move) && board.isLegal(move);
}

int ChessEngine::legalMoveCount() {
    ChessMoveList moves;
    return generateLegalMoves(board, moves, board.inCheck());
}

int ChessEngine::evaluatePosition() { return eval.evaluate(board, -32000, 32000); }

void ChessEngine::getFEN(char *buffer) const {
    ChessSquareArray squares;
    int sideToMove, rights, enPassantFile, halfmove;
    board.toSquareArray(squares, sideToMove, rights, enPassantFile, halfmove);
    // The fullmove number grows after each Black move.
    const int plies = (int)gameHistory.size();
    const bool blackStarted = ((board.side ^ (unsigned)(plies & 1)) & 1) == BLACK;
    const int fullmove = startFullmove + (plies + (blackStarted ? 1 : 0)) / 2;
    writeFen(buffer, squares, sideToMove, rights, enPassantFile, fullmove, halfmove);
}

void ChessEngine::playGameMove(ChessMove move) {
    pushRepetitionKey(repetitionKeys, repetitionCount, board.hashKey);
    ChessUndo undo;
    board.makeMove(move, undo);
    if (board.halfmoveClock > HALFMOVE_CLOCK_CEILING) board.halfmoveClock = HALFMOVE_CLOCK_CEILING;
    gameHistory.push_back(undo);
    if (isIrreversible(move)) repetitionCount = 0;
}

void ChessEngine::rebuildRepetitionKeys() {
    repetitionCount = 0;
    for (const ChessUndo &record : gameHistory) {
        pushRepetitionKey(repetitionKeys, repetitionCount, record.hashKey);
        if (isIrreversible(record.move)) repetitionCount = 0;
    }
}

bool ChessEngine::undoMove() {
    if (gameHistory.empty()) return false;
    ChessUndo record = gameHistory.back();
    gameHistory.pop_back();
    board.unmakeMove(record.move, record);
    rebuildRepetitionKeys();
    return true;
}

bool ChessEngine::playMoves(const char *text) {
    if (!text) return true;
    const char *p = text;
    for (;;) {
        while (*p && (unsigned char)*p <= ' ') p++;
        if (!*p) return true;
        int consumed = 0;
        ChessMove move = parseCoordinateMove(p, board, MOVE_TEXT_IN_LIST, consumed);
        if (!playIfLegal(*this, move)) {
            reportIllegalMove(listener, p);
            return false;
        }
        p += consumed;
    }
}

bool ChessEngine::playMove(const char *text) {
    if (!text) return false;
    while (*text && (unsigned char)*text <= ' ') text++;
    int consumed = 0;
    ChessMove move = parseCoordinateMove(text, board, MOVE_TEXT_WHOLE, consumed);
    if (!playIfLegal(*this, move)) {
        reportIllegalMove(listener, text);
        return false;
    }
    return true;
}

// The engine's game: setting positions, playing and taking back moves, the
// keys of the positions that can still repeat, and the FEN of the game.
#include <cstring>

#include "board/movetext.h"
#include "log/logfile.h"
#include "search/engine.h"

namespace {

// Moves after which no earlier position can come back.
inline bool isIrreversible(ChessMove move) {
    return (move & MOVE_PIECE_MASK) == ((ChessMove)PAWN << 12) || (move & (MOVE_CAPTURED_MASK | MOVE_CASTLE));
}

// Positions the rules code cannot work with, although they read as FEN: not
// exactly one king per colour, pawns on the first or last rank, more pieces
// than promotions can give (which could overflow a move list), or a side not
// to move that stands in check (its king could be captured).
bool isPlayablePosition(const ChessSquareArray squares, int sideToMove) {
    int count[2][8] = {{0}, {0}};
    for (int sq = 0; sq < 64; sq++) {
        int code = squares[sq];
        if (code == 0) continue;
        int colour = code > 0 ? WHITE : BLACK, piece = code > 0 ? code : -code;
        if (piece > KING) return false;
        if (piece == PAWN && (rankOf(sq) == 0 || rankOf(sq) == 7)) return false;
        count[colour][piece]++;
    }
    for (int colour = BLACK; colour <= WHITE; colour++) {
        const int *c = count[colour];
        if (c[KING] != 1 || c[PAWN] > 8) return false;
        int promoted = 0;
        if (c[KNIGHT] > 2) promoted += c[KNIGHT] - 2;
        if (c[BISHOP] > 2) promoted += c[BISHOP] - 2;
        if (c[ROOK] > 2) promoted += c[ROOK] - 2;
        if (c[QUEEN] > 1) promoted += c[QUEEN] - 1;
        if (promoted > 8 - c[PAWN]) return false;
    }
    ChessBoard probe;
    probe.setFromArray(squares, sideToMove, 0, 0, 0);
    return !probe.moverInCheck();
}

void reportIllegalMove(ChessEngineListener *listener, const char *text) {
    char message[64];
    illegalMoveText(text, message, sizeof message);
    gLogFile.write(LOG_ERROR, "%s", message);
    listener->onMessage(message);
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
    ChessUndo undo;
    engine.board.makeMove(move, undo);
    bool legal = !engine.board.moverInCheck();
    engine.board.unmakeMove(move, undo);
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

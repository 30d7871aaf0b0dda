// The game: setting positions, playing and taking back moves, the keys of
// the positions that can still repeat, and the FEN of the game; and the
// engine's operations on its own game.
#include <cstring>

#include "board/movetext.h"
#include "log/logfile.h"
#include "movegen/movegen.h"
#include "search/engine.h"

namespace {

// Moves after which no earlier position can come back.
inline bool isIrreversible(ChessMove move) {
    // Pawn moves, captures and castling count. A king or rook move that only gives up castling
    // rights does not, so the keys before it stay listed.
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
    // With 256 keys held, keys 1 to 255 slide down to slots 0 to 254, the new key takes slot 255
    // and the count is 256 again.
    if (count >= REPETITION_KEYS) {
        memmove(keys, keys + 1, (REPETITION_KEYS - 1) * sizeof keys[0]);
        count = REPETITION_KEYS - 1;
    }
    keys[count++] = key;
}

}  // namespace

ChessGame::ChessGame() : repetitionCount(0), startFullmove(1) { history.reserve(512); }

void ChessGame::setStartPosition() {
    history.clear();
    repetitionCount = 0;
    board.setStartPosition();
    startFullmove = 1;
}

bool ChessGame::setPosition(const char *fen) {
    ChessSquareArray squares;
    int sideToMove, rights, enPassantFile, fullmove, halfmove, end;
    // The order matters: the squares are filled by the parser, so playability is tested only after
    // a successful parse. The game is first touched once both tests pass.
    if (!fen || !parseFen(fen, squares, sideToMove, rights, enPassantFile, fullmove, halfmove, end) ||
        !isPlayablePosition(squares, sideToMove)) {
        gLogFile.write(LOG_ERROR, "Invalid FEN string : '%s'", fen ? fen : "");
        return false;
    }
    history.clear();
    repetitionCount = 0;
    board.setFromArray(squares, sideToMove, rights, enPassantFile, halfmove);
    startFullmove = fullmove > 0 ? fullmove : 1;
    return true;
}

void ChessGame::play(ChessMove move) {
    // The key is taken before the move is made, so the list holds the positions left behind and
    // not the current one.
    pushRepetitionKey(repetitionKeys, repetitionCount, board.hashKey);
    ChessUndo undo;
    board.makeMove(move, undo);
    if (board.halfmoveClock > HALFMOVE_CLOCK_CEILING) board.halfmoveClock = HALFMOVE_CLOCK_CEILING;
    history.push_back(undo);
    // Clearing comes after the push, so the key just added goes too and the list starts empty at
    // the new position.
    if (isIrreversible(move)) repetitionCount = 0;
}

// The move comes from the move text reader: pseudo-legal, or MOVE_NONE.
bool ChessGame::playIfLegal(ChessMove move) {
    if (move == MOVE_NONE) return false;
    const bool legal = board.isLegal(move);
    if (legal) play(move);
    return legal;
}

// Undo cannot just drop the last key, because an irreversible move emptied the list and a full
// list lost its oldest keys. Replaying the history with the same push and reset as play brings
// them back: after two knight moves and a pawn move the list is empty, and undoing the pawn move
// restores two keys.
void ChessGame::rebuildRepetitionKeys() {
    repetitionCount = 0;
    for (const ChessUndo &record : history) {
        pushRepetitionKey(repetitionKeys, repetitionCount, record.hashKey);
        if (isIrreversible(record.move)) repetitionCount = 0;
    }
}

bool ChessGame::undo() {
    if (history.empty()) return false;
    // Copied, not referenced, since pop_back destroys the element before unmakeMove reads it.
    ChessUndo record = history.back();
    history.pop_back();
    board.unmakeMove(record.move, record);
    rebuildRepetitionKeys();
    return true;
}

void ChessGame::writeFen(char *buffer) const {
    ChessSquareArray squares;
    int sideToMove, rights, enPassantFile, halfmove;
    board.toSquareArray(squares, sideToMove, rights, enPassantFile, halfmove);
    // The fullmove number grows after each Black move.
    const int plies = (int)history.size();
    // Each ply flips the side, so the side to move combined with the parity of the plies gives the
    // side that started.
    const bool blackStarted = ((board.side ^ (unsigned)(plies & 1)) & 1) == BLACK;
    // White starting at move 1 gives 1 + 3 / 2 = 2 after three plies; Black starting at move 10
    // gives 10 + (1 + 1) / 2 = 11 after one.
    const int fullmove = startFullmove + (plies + (blackStarted ? 1 : 0)) / 2;
    ::writeFen(buffer, squares, sideToMove, rights, enPassantFile, fullmove, halfmove);
}

// ---------------------------------------------------------------------------
// The engine's game operations.

void ChessEngine::setStartPosition() {
    bestMove = MOVE_NONE;
    game.setStartPosition();
}

bool ChessEngine::setPosition(const char *fen) {
    if (!game.setPosition(fen)) return false;
    // Reset only on success: a refused FEN leaves the last search's move in place along with the
    // game.
    bestMove = MOVE_NONE;
    return true;
}

bool ChessEngine::isLegalMove(ChessMove move) {
    // The pseudo-legal test comes first because the board's legality test is meant for moves that
    // already pass it.
    return move != MOVE_NONE && game.board.isPseudoLegal(move) && game.board.isLegal(move);
}

int ChessEngine::legalMoveCount() {
    ChessMoveList moves;
    return generateLegalMoves(game.board, moves, game.board.inCheck());
}

int ChessEngine::evaluatePosition() { return eval.evaluate(game.board, -32000, 32000); }

void ChessEngine::getFEN(char *buffer) const { game.writeFen(buffer); }

void ChessEngine::playGameMove(ChessMove move) { game.play(move); }

bool ChessEngine::undoMove() { return game.undo(); }

bool ChessEngine::playMoves(const char *text) {
    // No text counts as an empty list and succeeds, whereas playMove refuses null.
    if (!text) return true;
    const char *p = text;
    for (;;) {
        while (*p && (unsigned char)*p <= ' ') p++;
        if (!*p) return true;
        int consumed = 0;
        // Each move is read against the board as the earlier ones left it, so reading and playing
        // must alternate.
        ChessMove move = parseCoordinateMove(p, game.board, MOVE_TEXT_IN_LIST, consumed);
        if (!game.playIfLegal(move)) {
            // The moves before the bad one stay played; a caller that gets false has a partly
            // advanced game.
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
    ChessMove move = parseCoordinateMove(text, game.board, MOVE_TEXT_WHOLE, consumed);
    if (!game.playIfLegal(move)) {
        reportIllegalMove(listener, text);
        return false;
    }
    return true;
}

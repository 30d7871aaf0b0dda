// Writers of coordinate, long algebraic and short algebraic move text, and the
// reader of coordinate moves.
#include "board/movetext.h"

#include <cstdio>
#include <cstring>

namespace {

inline char fileLetter(int sq) { return (char)('a' + fileOf(sq)); }
inline char rankDigit(int sq) { return (char)('1' + rankOf(sq)); }

// The put helpers write at p, add no terminator and return the position after the last character,
// so calls can be chained; the public writers end the text themselves.
inline char *putSquare(char *p, int sq) {
    *p++ = fileLetter(sq);
    *p++ = rankDigit(sq);
    return p;
}

// The mark is read from the move word alone, with no position to test, so a word that carries none
// is written without a sign even if the move gives check.
inline char *putCheckMark(char *p, ChessMove move) {
    int mark = moveCheckMark(move);
    if (mark == 2)
        *p++ = '#';
    else if (mark == 1)
        *p++ = '+';
    return p;
}

// "O-O" or "O-O-O" by the side of the rook.
inline char *putCastle(char *p, ChessMove move) {
    // A castling word holds the rook's square as its destination, so comparing files tells the
    // wing: e1 to h1 is file 7 against 4 and gives "O-O", e1 to a1 gives "O-O-O". This also holds
    // for Chess960 rook squares.
    const char *text = fileOf(moveTo(move)) > fileOf(moveFrom(move)) ? "O-O" : "O-O-O";
    while (*text) *p++ = *text++;
    return p;
}

// A blank, a line end or the end of the text closes a move in a list.
inline bool endsMove(char c) { return (unsigned char)c <= ' '; }

// Indexed by piece code; the zero entries are codes that get no promotion letter, and the writer
// skips them so that no terminator lands inside the text.
const char promotionLetters[8] = {0, 0, 'n', 'b', 'r', 'q', 0, 0};

}  // namespace

// Outside Chess960 castling is written as the king's move to its destination,
// unless a plain king step (or no move at all) would read the same: then, as
// in Chess960, king to rook.
inline bool destinationNamesCastling(int from, int destination) {
    // With the king on e1, c1 is -2 files away and names castling; with the king on f1, g1 is one
    // file away and would read as a king step.
    const int files = fileOf(destination) - fileOf(from);
    return files >= 2 || files <= -2;
}

void moveToCoordinate(ChessMove move, char *text, int chess960) {
    if (move == MOVE_NONE) {
        strcpy(text, "0000");
        return;
    }
    int from = moveFrom(move), to = moveTo(move);
    if ((move & MOVE_CASTLE) && !chess960) {
        // Standard notation names the king's destination, not the rook.
        int destination = to;
        if (to == A1)
            destination = C1;
        else if (to == H1)
            destination = G1;
        else if (to == A8)
            destination = C8;
        else if (to == H8)
            destination = G8;
        // The castling word e1h1 is thus written "e1g1", while f1h1 stays as it is. A rook off the
        // corners left destination equal to its own square, so the king-to-rook form comes out
        // either way.
        if (destinationNamesCastling(from, destination)) to = destination;
    }
    char *p = putSquare(text, from);
    p = putSquare(p, to);
    int promotion = movePromotion(move);
    if (promotion && promotionLetters[promotion]) *p++ = promotionLetters[promotion];
    *p = 0;
}

void pvToCoordinates(const ChessMove *moves, int count, char *text, int chess960) {
    char *p = text;
    *p = 0;
    // Each move overwrites the terminator of the one before, so the text is complete after every
    // pass, and a count of zero leaves it empty. The length is measured because promotions take
    // five characters, not four.
    for (int i = 0; i < count; i++) {
        if (i > 0) *p++ = ' ';
        moveToCoordinate(moves[i], p, chess960);
        p += strlen(p);
    }
}

void moveToLongAlgebraic(ChessMove move, char *text) {
    char *p = text;
    if (move == MOVE_NONE) {
        *p = 0;
        return;
    }
    if (move & MOVE_CASTLE) {
        p = putCastle(p, move);
    } else {
        int piece = movePiece(move);
        if (piece != PAWN) *p++ = sanPieceLetters[piece & 7];
        p = putSquare(p, moveFrom(move));
        *p++ = isCapture(move) ? 'x' : '-';
        p = putSquare(p, moveTo(move));
        if (move & MOVE_EN_PASSANT) {
            // strcpy also writes a terminator; p stops on it, so the check mark or the final zero
            // replaces it.
            strcpy(p, "e.p");
            p += 3;
        }
        if (isPromotion(move)) {
            *p++ = '=';
            *p++ = sanPieceLetters[movePromotion(move)];
        }
    }
    p = putCheckMark(p, move);
    *p = 0;
}

// Every entry of the list counts as a rival, with no test of legality here, so a list of
// pseudo-legal moves can add a file or rank that a list of legal moves would not.
void moveToSan(ChessMove move, char *text, const ChessMoveEntry *list, int count) {
    char *p = text;
    if (move == MOVE_NONE) {
        *p = 0;
        return;
    }
    if (move & MOVE_CASTLE) {
        p = putCastle(p, move);
        p = putCheckMark(p, move);
        *p = 0;
        return;
    }
    const int from = moveFrom(move), to = moveTo(move), piece = movePiece(move);

    bool rivals = false, needFile = false, needRank = false;
    // Pawns are told apart by the file letter of their captures and a side has one king, so only
    // knights to queens need the search.
    if (piece >= KNIGHT && piece <= QUEEN) {
        for (int i = 0; i < count; i++) {
            ChessMove other = list[i].move;
            int otherFrom = moveFrom(other);
            // The test on the origin square also skips the move itself, which normally stands in
            // the list.
            if (movePiece(other) != piece || moveTo(other) != to || otherFrom == from) continue;
            rivals = true;
            // Rooks on a1 and a5 both reaching a3 share the file, so the rank is written: "R1a3".
            // Knights on b1 and f3 reaching d2 share neither, so the file is preferred: "Nbd2".
            // Rivals on both the file and the rank call for both.
            if (fileOf(otherFrom) == fileOf(from)) needRank = true;
            if (rankOf(otherFrom) == rankOf(from)) needFile = true;
            if (!needRank && !needFile) needFile = true;
        }
    }

    if (piece != PAWN) *p++ = sanPieceLetters[piece & 7];
    if (rivals) {
        if (needFile) *p++ = fileLetter(from);
        if (needRank) *p++ = rankDigit(from);
    }
    if (isCapture(move)) {
        if (piece == PAWN) *p++ = fileLetter(from);
        *p++ = 'x';
    }
    p = putSquare(p, to);
    if (isPromotion(move)) {
        *p++ = '=';
        *p++ = sanPieceLetters[movePromotion(move)];
    }
    p = putCheckMark(p, move);
    *p = 0;
}

ChessMove parseCoordinateMove(const char *text, const ChessBoard &board, int mode, int &consumed) {
    consumed = 0;
    if (!text) return MOVE_NONE;
    const int us = board.side;

    // The whole-text form ignores a trailing line end or blanks.
    int length = 0;
    if (mode == MOVE_TEXT_WHOLE) {
        while (text[length]) length++;
        while (length > 0 && (unsigned char)text[length - 1] <= ' ') length--;
    } else {
        while (!endsMove(text[length])) length++;
    }

    // Castling written with letters.
    if (text[0] == 'O' && text[1] == '-' && text[2] == 'O') {
        // The tests stop at the first mismatch, so a text ending after "O-O" is not read past its
        // terminator.
        bool queenSide = text[3] == '-' && text[4] == 'O';
        consumed = queenSide ? 5 : 3;
        if (length != consumed) return MOVE_NONE;
        // Without the castling right these squares are standard defaults, so the word can always
        // be built and isPseudoLegal decides whether it stands.
        ChessMove move = makeMoveWord(board.kingStartSquare[us], board.castleRookSquare[castleIndex(us, queenSide)],
                                      KING, EMPTY, EMPTY, MOVE_CASTLE);
        return board.isPseudoLegal(move) ? move : MOVE_NONE;
    }

    if (length < 4) {
        consumed = length;
        return MOVE_NONE;
    }
    // A text that should hold one move and holds more is no move.
    if (mode == MOVE_TEXT_WHOLE && length > 5) return MOVE_NONE;
    // Set before the squares are checked, so a malformed move still reports its length to the
    // caller.
    consumed = 4;
    if (text[0] < 'a' || text[0] > 'h' || text[1] < '1' || text[1] > '8' || text[2] < 'a' || text[2] > 'h' ||
        text[3] < '1' || text[3] > '8')
        return MOVE_NONE;
    const int from = makeSquare(text[0] - 'a', text[1] - '1');
    int to = makeSquare(text[2] - 'a', text[3] - '1');

    int promotion = EMPTY;
    bool readFifth = length >= 5;
    if (readFifth) {
        consumed = 5;
        switch (text[4]) {
        case 'b': promotion = BISHOP; break;
        case 'n': promotion = KNIGHT; break;
        case 'r': promotion = ROOK; break;
        case 'q': promotion = QUEEN; break;
        default: return MOVE_NONE;
        }
        // In a list, "e7e8qq" passes the switch on its first q and is turned down here.
        if (mode == MOVE_TEXT_IN_LIST && !endsMove(text[5])) return MOVE_NONE;
    }

    // The mailbox gives the piece type without its colour; whose piece it is remains for
    // isPseudoLegal to judge.
    const int piece = board.mailbox[from];
    int captured = board.mailbox[to];
    uint32_t flags = 0;

    if (piece == PAWN) {
        // A pawn that changes file onto an empty square can only be capturing en passant. The file
        // is not compared with board.enPassant here.
        if (fileOf(from) != fileOf(to) && captured == EMPTY && board.enPassant) {
            captured = PAWN;
            flags |= MOVE_EN_PASSANT;
        }
        int ranks = rankOf(to) - rankOf(from);
        if (ranks == 2 || ranks == -2) flags |= MOVE_DOUBLE_PUSH;
    } else if (piece == KING && from == board.kingStartSquare[us]) {
        const int kingSide = castleIndex(us, false), queenSide = castleIndex(us, true);
        if (!board.chess960 && destinationNamesCastling(from, to)) {
            if (to == (us == WHITE ? G1 : G8))
                to = board.castleRookSquare[kingSide];
            else if (to == (us == WHITE ? C1 : C8))
                to = board.castleRookSquare[queenSide];
        }
        // The own rook must really stand there, because the rook square keeps a default when the
        // right is gone: a king on g1 taking an enemy rook on h1 has to stay a capture.
        if ((to == board.castleRookSquare[kingSide] || to == board.castleRookSquare[queenSide]) &&
            (board.pieces[us][ROOK] & (1ULL << to))) {
            flags |= MOVE_CASTLE;
            // The piece found on the target is the king's own rook, which is not captured.
            captured = EMPTY;
        }
    }

    ChessMove move = makeMoveWord(from, to, piece, captured, promotion, flags);
    return board.isPseudoLegal(move) ? move : MOVE_NONE;
}

void illegalMoveText(const char *text, char *message, int size) {
    // Five characters and the terminator. Copying stops at a blank or control character, so "e2e4
    // e7e5" shows "e2e4", and a null text shows nothing.
    char shown[6];
    int n = 0;
    if (text)
        while (n < 5 && (unsigned char)text[n] > ' ') {
            shown[n] = text[n];
            n++;
        }
    shown[n] = 0;
    snprintf(message, (size_t)size, "Illegal move: %s", shown);
}

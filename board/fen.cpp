// FEN text: the lenient reader, the writer and the strict validity check.
#include <climits>
#include <cstdio>
#include <cstring>

#include "board/position.h"

namespace {

// Signed square-array code of a FEN piece letter, 0 when it is none.
int pieceFromLetter(char c) {
    switch (c) {
    case 'P': return PAWN;
    case 'N': return KNIGHT;
    case 'B': return BISHOP;
    case 'R': return ROOK;
    case 'Q': return QUEEN;
    case 'K': return KING;
    case 'p': return -PAWN;
    case 'n': return -KNIGHT;
    case 'b': return -BISHOP;
    case 'r': return -ROOK;
    case 'q': return -QUEEN;
    case 'k': return -KING;
    default: return 0;
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// File of the colour's king in the array, or the e-file when there is none.
int kingFile(const ChessSquareArray squares, int colour) {
    int code = colour == WHITE ? KING : -KING;
    for (int sq = 0; sq < 64; sq++)
        if (squares[sq] == code) return fileOf(sq);
    return 4;
}

// Reads a move counter at text[i]: "-" (0), up to maxDigits digits, or any
// other single character as 0. Advances i past what it read; a value above
// limit reads as limit.
int readCounter(const char *text, int &i, int maxDigits, int limit) {
    int value = 0;
    if (text[i] == '-') {
        i++;
    } else if (isDigit(text[i])) {
        for (int n = 0; n < maxDigits && isDigit(text[i]); n++) {
            value = value * 10 + (text[i++] - '0');
            if (value > limit) value = limit;
        }
    } else if (text[i]) {
        i++;
    }
    return value;
}

}  // namespace

bool parseFen(const char *text, ChessSquareArray squares, int &sideToMove, int &castlingRights, int &enPassantFile,
              int &fullmove, int &halfmove, int &endIndex) {
    memset(squares, 0, sizeof(ChessSquareArray));
    sideToMove = WHITE;
    castlingRights = 0;
    enPassantFile = 0;
    fullmove = 0;
    halfmove = 0;
    endIndex = 0;
    if (!text) return false;

    // Placement: rank counts down from the eighth, file across the rank.
    int i = 0, rank = 7, file = 0;
    while ((7 - rank) * 8 + file < 64) {
        char c = text[i];
        if (c == ' ') break;
        if (c >= '1' && c <= '8') {
            file += c - '0';
            if (file > 8) return false;  // more than eight squares in a rank
        } else if (c == '/') {
            rank--;
            file = 0;
        } else {
            int code = pieceFromLetter(c);
            if (code == 0 || file >= 8) return false;
            squares[makeSquare(file, rank)] = (int8_t)code;
            file++;
        }
        i++;
    }
    if (text[i] != ' ') return false;
    i++;

    // Side to move.
    if (text[i] == 'w')
        sideToMove = WHITE;
    else if (text[i] == 'b')
        sideToMove = BLACK;
    else
        return false;
    i++;
    if (text[i] != ' ') {
        endIndex = i;
        return true;
    }
    i++;

    // Castling rights: "-", or up to four of K Q k q and rook file letters.
    if (text[i] == '-') {
        i++;
        if (text[i] != ' ') {
            endIndex = i;
            return true;
        }
    } else {
        // Up to four letters, one per right: a fifth letter, a right named
        // twice (so a third rook of a colour) or a file letter where the
        // colour has no rook on its back rank makes the field invalid.
        int count = 0;
        for (;;) {
            char c = text[i];
            int right = 0;
            if (c == 'K')
                right = CASTLE_WHITE_KING;
            else if (c == 'Q')
                right = CASTLE_WHITE_QUEEN;
            else if (c == 'k')
                right = CASTLE_BLACK_KING;
            else if (c == 'q')
                right = CASTLE_BLACK_QUEEN;
            else if ((c >= 'A' && c <= 'H') || (c >= 'a' && c <= 'h')) {
                const int colour = c <= 'H' ? WHITE : BLACK;
                const int file = c - (colour == WHITE ? 'A' : 'a'), backRank = colour == WHITE ? 0 : 7;
                if (squares[makeSquare(file, backRank)] != (colour == WHITE ? ROOK : -ROOK)) return false;
                const int king = kingFile(squares, colour);
                const bool queenSide = file < king;
                right = castleRight(colour, queenSide);
                unsigned rankRooks = 0;
                for (int f = 0; f < 8; f++)
                    if (squares[makeSquare(f, backRank)] == (colour == WHITE ? ROOK : -ROOK)) rankRooks |= 1u << f;
                // Only a rook that is not the default one is carried along.
                if (!(castlingRights & right) && file != outerCastlingRookFile(rankRooks, king, queenSide))
                    castlingRights |= castleRookFileBits(castleIndex(colour, queenSide), file);
            }
            if (!right) {
                // Something else where a castling letter or the closing blank belongs.
                if (count == 0 || c != ' ') return false;
                break;
            }
            if (count == 4 || (castlingRights & right & 15)) return false;
            castlingRights |= right;
            count++;
            i++;
            if (count == 4 && !strchr("KQkqABCDEFGHabcdefgh", text[i] ? text[i] : ' ')) {
                if (text[i] != ' ') {
                    endIndex = i;
                    return true;
                }
                break;
            }
        }
    }
    i++;

    // En-passant square: its rank must fit the side to move.
    if (text[i] == '-') {
        i++;
    } else if (text[i] >= 'a' && text[i] <= 'h') {
        char rankDigit = sideToMove == WHITE ? '6' : '3';
        if (text[i + 1] != rankDigit) return false;
        enPassantFile = text[i] - 'a' + 1;
        i += 2;
    } else {
        return false;
    }
    if (text[i] != ' ') {
        endIndex = i;
        return true;
    }
    i++;

    // The clock is read whole: a long game's clock has three digits and more.
    halfmove = readCounter(text, i, INT_MAX, HALFMOVE_CLOCK_CEILING);
    if (text[i] != ' ') {
        endIndex = i;
        return true;
    }
    i++;

    fullmove = readCounter(text, i, 3, 999);
    endIndex = i;
    return true;
}

void writeFen(char *text, const ChessSquareArray squares, int sideToMove, int castlingRights, int enPassantFile,
              int moveNumber, int halfmove) {
    int n = 0;
    for (int rank = 7; rank >= 0; rank--) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            int code = squares[makeSquare(file, rank)];
            if (code == 0) {
                empty++;
                continue;
            }
            if (empty) text[n++] = (char)('0' + empty);
            empty = 0;
            int piece = (code > 0 ? code : -code) & 7;
            text[n++] = code > 0 ? whitePieceLetters[piece] : blackPieceLetters[piece];
        }
        if (empty) text[n++] = (char)('0' + empty);
        if (rank > 0) text[n++] = '/';
    }
    text[n++] = ' ';
    text[n++] = sideToMove == WHITE ? 'w' : 'b';
    text[n++] = ' ';
    if (castlingRights & 15) {
        // K Q k q, or the rook's file letter where the right castles with an
        // inner rook (which K or Q would not name).
        for (int colour = WHITE; colour >= BLACK; colour--) {
            for (int queen = 0; queen < 2; queen++) {
                if (!(castlingRights & castleRight(colour, queen != 0))) continue;
                const int file = castleRookFileOf(castlingRights, castleIndex(colour, queen != 0));
                const char letter = file >= 0 ? (char)('a' + file) : queen ? 'q' : 'k';
                text[n++] = colour == WHITE ? (char)(letter - 'a' + 'A') : letter;
            }
        }
    } else {
        text[n++] = '-';
    }
    text[n++] = ' ';
    if (enPassantFile >= 1 && enPassantFile <= 8) {
        text[n++] = (char)('a' + enPassantFile - 1);
        text[n++] = sideToMove == WHITE ? '6' : '3';
    } else {
        text[n++] = '-';
    }
    sprintf(text + n, " %d %d", halfmove, moveNumber);
}

bool isValidFen(const char *text) {
    if (!text) return false;
    int counts[2][8] = {{0}, {0}};
    int i = 0, rank = 7, file = 0;

    // Placement.
    for (;; i++) {
        char c = text[i];
        if ((unsigned char)c < ' ') return false;
        if (c == ' ') break;
        if (file == 8 && c != '/') return false;  // a complete rank is followed by "/" or the blank
        if (c == '/') {
            if (rank == 0) return false;
            rank--;
            file = 0;
        } else if (c >= '1' && c <= '8') {
            if (rank < 0) return false;
            file += c - '0';
            if (file > 8) return false;
        } else {
            int code = pieceFromLetter(c);
            if (code == 0 || rank < 0 || file >= 8) return false;
            int colour = code > 0 ? WHITE : BLACK;
            int piece = code > 0 ? code : -code;
            int count = ++counts[colour][piece];
            if (piece == KING && count > 1) return false;
            if (piece == PAWN && (count > 8 || rank == 0 || rank == 7)) return false;
            if (piece != KING && piece != PAWN && count > 9) return false;
            file++;
        }
    }
    i++;

    // Side to move and exactly one blank.
    if (text[i] != 'w' && text[i] != 'b') return false;
    i++;
    if (text[i] != ' ') return false;
    i++;

    // Castling: "-", K, Q, k, q only.
    if (text[i] == ' ') return false;
    for (; text[i] != ' '; i++) {
        char c = text[i];
        if (c != '-' && c != 'K' && c != 'Q' && c != 'k' && c != 'q') return false;
    }
    i++;

    // En passant: "-" and ";" anywhere, at most one file letter followed by at most one rank digit.
    bool letter = false, digit = false;
    if (text[i] == ' ') return false;
    for (; text[i] != ' '; i++) {
        char c = text[i];
        if ((unsigned char)c < ' ') return false;
        if (c == '-' || c == ';') continue;
        if (c >= 'a' && c <= 'h' && !letter) {
            letter = true;
        } else if (c >= '1' && c <= '8' && letter && !digit) {
            digit = true;
        } else {
            return false;
        }
    }
    i++;

    // The text is valid now; the counters may still hold too many digits.
    for (int field = 0; field < 2; field++) {
        int digits = 0;
        while (isDigit(text[i])) {
            if (++digits > 30) return false;
            i++;
        }
        if (text[i] != ' ') break;
        i++;
    }
    return true;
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

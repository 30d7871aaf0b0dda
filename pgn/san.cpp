// Short algebraic move text of PGN games, resolved on a board into the move
// word the move generator would give for the same move.
#include "pgn/pgnreader.h"

namespace {

bool isFileLetter(char c) { return c >= 'a' && c <= 'h'; }
bool isRankDigit(char c) { return c >= '1' && c <= '8'; }

int pieceOfLetter(char c) {
    switch (c) {
    case 'N': return KNIGHT;
    case 'B': return BISHOP;
    case 'R': return ROOK;
    case 'Q': return QUEEN;
    case 'K': return KING;
    default: return EMPTY;
    }
}

// What may follow a move: one "+" or "#", then at most two of "!" and "?".
bool isSuffix(const char *p) {
    if (*p == '+' || *p == '#') p++;
    for (int n = 0; n < 2 && (*p == '!' || *p == '?'); n++) p++;
    // Passes on an empty rest too: "+!?" is accepted, while "!+" or a third mark leaves text over
    // and fails.
    return *p == '\0';
}

// "O-O" (3 characters) or "O-O-O" (5), with either letter O or digit zero; 0 when neither.
int castlingLength(const char *p) {
    auto isO = [](char c) { return c == 'O' || c == '0'; };
    // The tests stop at the first mismatch, so a short text is not read past its terminator.
    if (!isO(p[0]) || p[1] != '-' || !isO(p[2])) return 0;
    if (p[3] == '-' && isO(p[4])) return 5;
    return 3;
}

// Among several pieces that reach the target, the first (lowest square) whose
// move is legal; the lowest one when none is.
int chooseCandidate(const ChessBoard &board, Bitboard candidates, int piece, int to, int captured) {
    const int first = lsb(candidates);
    ChessBoard trial = board;
    for (Bitboard b = candidates; b;) {
        int from = popLsb(b);
        ChessMove move = makeMoveWord(from, to, piece, captured);
        if (trial.isPseudoLegal(move) && trial.isLegal(move)) return from;
    }
    // With no legal candidate the caller still gets a move word, so the token can be refused as
    // illegal instead of unparsable.
    return first;
}

// Takes the target from the end of the body, finds the own pieces that could reach it and narrows
// them by the written file and rank. In "Nbd7" the body is "bd7": target d7, fromFile 1, fromRank
// -1.
ChessMove resolvePieceMove(const char *text, const ChessBoard &board, int piece) {
    const int us = board.side;
    // Body: [file][rank][x]target, then the suffix.
    const char *p = text + 1;
    const char *end = p;
    while (isFileLetter(*end) || isRankDigit(*end) || *end == 'x') end++;
    if (!isSuffix(end) || end - p < 2) return MOVE_NONE;
    const char *target = end - 2;
    if (!isFileLetter(target[0]) || !isRankDigit(target[1])) return MOVE_NONE;
    int fromFile = -1, fromRank = -1;
    const char *q = p;
    if (q < target && isFileLetter(*q)) fromFile = *q++ - 'a';
    if (q < target && isRankDigit(*q)) fromRank = *q++ - '1';
    if (q < target && *q == 'x') q++;
    if (q != target) return MOVE_NONE;

    const int to = makeSquare(target[0] - 'a', target[1] - '1');
    Bitboard reach;
    switch (piece) {
    case KNIGHT: reach = bbKnightAttack[to]; break;
    case BISHOP: reach = bishopAttacks(to, board.occupied); break;
    case ROOK: reach = rookAttacks(to, board.occupied); break;
    case QUEEN: reach = queenAttacks(to, board.occupied); break;
    default: reach = bbKingAttack[to]; break;
    }
    // These attacks are symmetric: the squares attacked from the target are those the piece could
    // come from.
    Bitboard candidates = reach & board.pieces[us][piece];
    if (fromFile >= 0) candidates &= bbFile[fromFile];
    if (fromRank >= 0) candidates &= bbRank[fromRank];
    if (!candidates) return MOVE_NONE;
    // Read from the board; the "x" is optional and is not compared with it.
    const int captured = board.mailbox[to];
    const int from = moreThanOne(candidates) ? chooseCandidate(board, candidates, piece, to, captured) : lsb(candidates);
    return makeMoveWord(from, to, piece, captured);
}

ChessMove resolvePawnMove(const char *text, const ChessBoard &board) {
    const int us = board.side, them = board.opponent;
    const int forward = us == WHITE ? 8 : -8;
    const char *p = text;
    const int writtenFile = *p++ - 'a';
    const bool capture = *p == 'x';
    if (capture)
        p++;
    else
        p = text;  // a push names only its target
    if (!isFileLetter(p[0]) || !isRankDigit(p[1])) return MOVE_NONE;
    const int to = makeSquare(p[0] - 'a', p[1] - '1');
    p += 2;
    if (!capture && fileOf(to) != writtenFile) return MOVE_NONE;

    int promotion = EMPTY;
    const bool lastRank = rankOf(to) == (us == WHITE ? 7 : 0);
    if (*p == '=') {
        p++;
        promotion = pieceOfLetter(*p);
        if (promotion == EMPTY || promotion == KING) return MOVE_NONE;
        p++;
    } else {
        // Accepts "e8Q" as well. At the end of the text this reads the terminator, which maps to
        // EMPTY and leaves p in place.
        int letter = pieceOfLetter(*p);
        if (letter != EMPTY && letter != KING) {
            promotion = letter;
            p++;
        }
    }
    if (promotion && !lastRank) return MOVE_NONE;
    if (!isSuffix(p)) return MOVE_NONE;

    const int behind = to - forward;
    // A target on the side's own first rank has no square behind it: White's "e1" gives 4 - 8 =
    // -4, which must not reach the shift below.
    if (behind < 0 || behind > 63) return MOVE_NONE;
    if (!capture) {
        if (board.pieces[us][PAWN] & (1ULL << behind)) return makeMoveWord(behind, to, PAWN, EMPTY, promotion);
        const int doubleRank = us == WHITE ? 3 : 4;
        const int start = behind - forward;
        // The rank is tested before the shift because start can lie off the board. For White's
        // "e4", to is 28, behind 20 and start 12.
        if (rankOf(to) == doubleRank && (board.pieces[us][PAWN] & (1ULL << start)))
            return makeMoveWord(start, to, PAWN, EMPTY, EMPTY, MOVE_DOUBLE_PUSH);
        return MOVE_NONE;
    }

    const Bitboard attackers = pawnAttacks(them, to) & board.pieces[us][PAWN];
    if (!attackers) return MOVE_NONE;
    // Attackers share one rank, so it and the written file give the origin. For White's "exd5"
    // with pawns on 26 and 28, file 4 and rank 3 pick 28.
    const int from = makeSquare(writtenFile, rankOf(lsb(attackers)));
    if (!(attackers & (1ULL << from))) return MOVE_NONE;
    // enPassant holds the file plus one, so 4 means the d-file. The captured pawn stands behind
    // the empty target, on 35 for White's "exd6" to 43, so PAWN is passed instead of mailbox[to].
    if (board.enPassant == fileOf(to) + 1 && !(board.occupied & (1ULL << to)) &&
        (board.pieces[them][PAWN] & (1ULL << behind)))
        return makeMoveWord(from, to, PAWN, PAWN, EMPTY, MOVE_EN_PASSANT);
    return makeMoveWord(from, to, PAWN, board.mailbox[to], promotion);
}

}  // namespace

ChessMove resolveSanMove(const char *text, const ChessBoard &board) {
    if (!text || !*text) return MOVE_NONE;
    if (int length = castlingLength(text)) {
        if (!isSuffix(text + length)) return MOVE_NONE;
        // The king and the castling rook of the position: also right for Chess960 starts.
        const int us = board.side;
        const bool queenSide = length == 5;
        // The target in a castling word is the rook's square, not the square where the king ends
        // up.
        return makeMoveWord(board.kingStartSquare[us], board.castleRookSquare[castleIndex(us, queenSide)], KING,
                            EMPTY, EMPTY, MOVE_CASTLE);
    }
    // The test relies on EMPTY being zero. Case separates pieces from files: "Bxc3" is a bishop
    // move, "bxc3" a pawn move.
    if (int piece = pieceOfLetter(text[0])) return resolvePieceMove(text, board, piece);
    if (isFileLetter(text[0])) return resolvePawnMove(text, board);
    return MOVE_NONE;
}

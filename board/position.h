// The position: bitboard and mailbox views, side to move, castling (standard
// and Chess960), en-passant file, halfmove clock, keys and running material.
#pragma once

#include "board/bitboard.h"
#include "board/types.h"

class ChessEvalContext;

// Castling right bits.
enum { CASTLE_WHITE_KING = 1, CASTLE_WHITE_QUEEN = 2, CASTLE_BLACK_KING = 4, CASTLE_BLACK_QUEEN = 8 };

// Index of the castling tables (castleEmptyMask, castleRookSquare): side * 2 + colour,
// king side 0, queen side 1, so black king side, white king side, black queen side, white queen side.
inline int castleIndex(int colour, bool queenSide) { return (queenSide ? 2 : 0) + colour; }
inline int castleRight(int colour, bool queenSide) {
    return colour == WHITE ? (queenSide ? CASTLE_WHITE_QUEEN : CASTLE_WHITE_KING)
                           : (queenSide ? CASTLE_BLACK_QUEEN : CASTLE_BLACK_KING);
}

// The rook of a castling right: by default the colour's rook on its back
// rank farthest from the king on that side. A castling field may name an
// inner rook instead (a file letter); the castling value of parseFen,
// setFromArray and toSquareArray then carries that rook's file above the four
// right bits, 4 bits per right in castleIndex order (file + 1, 0 for the
// default rook), so that a position keeps the rook it castles with.
const int CASTLE_ROOK_FILE_SHIFT = 8;
inline int castleRookFileBits(int index, int file) { return (file + 1) << (CASTLE_ROOK_FILE_SHIFT + 4 * index); }
// The file a castling value names for the right of index, -1 for the default rook.
inline int castleRookFileOf(int rights, int index) { return ((rights >> (CASTLE_ROOK_FILE_SHIFT + 4 * index)) & 15) - 1; }
// The default rook's file among rankRooks (bit f set: a rook of the colour on
// file f of its back rank), -1 when that side of the king has none.
inline int outerCastlingRookFile(unsigned rankRooks, int kingFile, bool queenSide) {
    if (queenSide) {
        for (int file = 0; file < kingFile; file++)
            if (rankRooks & (1u << file)) return file;
    } else {
        for (int file = 7; file > kingFile; file--)
            if (rankRooks & (1u << file)) return file;
    }
    return -1;
}

// Piece counts of the material signature, 4 bits per colour and piece.
extern const uint64_t matCountMask[16];  // colour * 8 + piece

const uint64_t SIGNATURE_PAWNS = 0x0000000F0000000FULL;

// The halfmove clock in plies stops here, when set and after each game move:
// far past where any rule reads it, and it leaves room below 16 bits for the
// plies a search adds.
const int HALFMOVE_CLOCK_CEILING = 60000;

// Square array: +code for white pieces, -code for black, 0 empty; a1 first.
typedef int8_t ChessSquareArray[64];

struct ChessUndo {
    uint64_t hashKey;
    uint64_t pawnHashKey;
    ChessMove move;
    uint8_t castling;
    uint8_t enPassant;
    uint16_t halfmoveClock;
};

struct ChessBoard {
    uint64_t hashKey;
    uint64_t pawnHashKey;
    // The occupancy is kept apart from the colour sets: stored separately by
    // one move and loaded together by the next, neighbours would be read as
    // one wide load that cannot take its value from the two narrow stores.
    Bitboard colourPieces[2];
    Bitboard pieces[2][8];
    Bitboard occupied;
    uint8_t mailbox[64];
    int32_t material[2];
    uint32_t side;
    uint32_t opponent;
    int32_t phase[2];
    uint64_t materialSignature;
    uint8_t castling;
    uint8_t enPassant;  // file + 1, 0 = none
    uint16_t halfmoveClock;  // plies since the last capture or pawn move, at most HALFMOVE_CLOCK_CEILING
    // Not beside phase[]: a capture updates phase[colour] and the total
    // together, and where the two are neighbours the compiler joins them into
    // one wide load and store, which cannot take its value from the narrow
    // stores unmake leaves (a store-forwarding stall on every capture).
    int32_t phaseTotal;
    int32_t kingSquare[2];
    Bitboard castleEmptyMask[4];
    int32_t kingStartSquare[2];
    int32_t castleRookSquare[4];
    // Per square, the castling rights kept by a move from or to it: a king
    // leaving its start square, a rook leaving or taken on its square.
    uint8_t castleKeepMask[64];
    // The squares whose keep mask drops a right: most moves touch none of
    // them, and make skips the masks for those.
    Bitboard castleSquares;
    int32_t chess960;
    // The evaluation context (pawn hash) of the thread that owns this board, or null.
    ChessEvalContext *owner;

    ChessBoard();

    void clear();
    void setStartPosition();
    void setFromArray(const ChessSquareArray squares, int sideToMove, int castlingRights, int enPassantFile,
                      int halfmove);
    // Castling set-up from the rights and the rook files a castling value names.
    void initCastling(int rookFiles);
    void toSquareArray(ChessSquareArray squares, int &sideToMove, int &castlingRights, int &enPassantFile,
                       int &halfmove) const;
    void printBoard() const;

    // Colour of the piece on a non-empty square.
    int colourOn(int sq) const { return (colourPieces[WHITE] >> sq) & 1 ? WHITE : BLACK; }

    void makeMove(ChessMove move, ChessUndo &undo);
    void unmakeMove(ChessMove move, const ChessUndo &undo);
    void makeNullMove(ChessUndo &undo);
    void unmakeNullMove(const ChessUndo &undo);

    bool isSquareAttacked(int sq, int colour) const { return isSquareAttackedWith(sq, colour, occupied); }
    bool isSquareAttackedWith(int sq, int colour, Bitboard occupancy) const;
    bool inCheck() const { return isSquareAttacked(kingSquare[side], opponent); }
    // After makeMove: true when the side that moved left its king attacked.
    bool moverInCheck() const { return isSquareAttacked(kingSquare[opponent], side); }
    // A pseudo-legal move is legal when, made, it leaves the mover's king
    // unattacked: makeIfLegal makes it then and returns true, otherwise it
    // leaves the board as it was; isLegal only answers.
    bool makeIfLegal(ChessMove move, ChessUndo &undo);
    bool isLegal(ChessMove move);
    bool isPseudoLegal(ChessMove move) const;

    // Counts the running material again with the piece values in force, which
    // a personality load may have changed since the position was set up.
    void recountMaterial();
    // Full recount of every incremental field; true when they all match (debug checks and tests).
    bool isConsistent() const;
    uint64_t computeHashKey() const;
    uint64_t computePawnHashKey() const;
};

// FEN text.
bool parseFen(const char *text, ChessSquareArray squares, int &sideToMove, int &castlingRights, int &enPassantFile,
              int &fullmove, int &halfmove, int &endIndex);
void writeFen(char *text, const ChessSquareArray squares, int sideToMove, int castlingRights, int enPassantFile,
              int moveNumber, int halfmove);
bool isValidFen(const char *text);
// False for a position the rules code cannot work with, although it reads as
// FEN (kings, pawns on the end ranks, too many pieces, the side not to move in check).
bool isPlayablePosition(const ChessSquareArray squares, int sideToMove);

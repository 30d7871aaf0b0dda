// Core chess vocabulary: squares, colours, pieces, the move word and scores.
#pragma once

#include <cstdint>

typedef uint64_t Bitboard;
typedef uint32_t ChessMove;

// Colours: every per-colour array is indexed black first.
enum { BLACK = 0, WHITE = 1 };

// Piece codes (3 bits, 7 unused).
enum { EMPTY = 0, PAWN = 1, KNIGHT = 2, BISHOP = 3, ROOK = 4, QUEEN = 5, KING = 6 };

// Squares: a1 = 0 ... h8 = 63.
enum {
    A1, B1, C1, D1, E1, F1, G1, H1,
    A2, B2, C2, D2, E2, F2, G2, H2,
    A3, B3, C3, D3, E3, F3, G3, H3,
    A4, B4, C4, D4, E4, F4, G4, H4,
    A5, B5, C5, D5, E5, F5, G5, H5,
    A6, B6, C6, D6, E6, F6, G6, H6,
    A7, B7, C7, D7, E7, F7, G7, H7,
    A8, B8, C8, D8, E8, F8, G8, H8
};

// A value held to low..high, for numbers that come from outside.
inline int clampInt(int64_t value, int low, int high) {
    return value < low ? low : value > high ? high : (int)value;
}

constexpr int fileOf(int sq) { return sq & 7; }
constexpr int rankOf(int sq) { return sq >> 3; }
inline int makeSquare(int file, int rank) { return rank * 8 + file; }

// Move word layout.
const ChessMove MOVE_NONE = 0;
const uint32_t MOVE_FROM_MASK = 0x3F;
const uint32_t MOVE_TO_MASK = 0xFC0;
const uint32_t MOVE_PIECE_MASK = 0x7000;
const uint32_t MOVE_CAPTURED_MASK = 0x38000;
const uint32_t MOVE_PROMOTION_MASK = 0x1C0000;
const uint32_t MOVE_CASTLE = 0x200000;
const uint32_t MOVE_DOUBLE_PUSH = 0x400000;
const uint32_t MOVE_EN_PASSANT = 0x800000;
const uint32_t MOVE_CHECK_MASK = 0x3000000;
const uint32_t MOVE_TACTICAL_MASK = MOVE_CAPTURED_MASK | MOVE_PROMOTION_MASK;

inline int moveFrom(ChessMove m) { return m & 0x3F; }
inline int moveTo(ChessMove m) { return (m >> 6) & 0x3F; }
inline int movePiece(ChessMove m) { return (m >> 12) & 7; }
inline int moveCaptured(ChessMove m) { return (m >> 15) & 7; }
inline int movePromotion(ChessMove m) { return (m >> 18) & 7; }
inline int moveCheckMark(ChessMove m) { return (m >> 24) & 3; }
inline bool isCapture(ChessMove m) { return (m & MOVE_CAPTURED_MASK) != 0; }
inline bool isPromotion(ChessMove m) { return (m & MOVE_PROMOTION_MASK) != 0; }
inline bool isTactical(ChessMove m) { return (m & MOVE_TACTICAL_MASK) != 0; }

inline ChessMove makeMoveWord(int from, int to, int piece, int captured = EMPTY, int promotion = EMPTY,
                              uint32_t flags = 0) {
    return (ChessMove)from | ((ChessMove)to << 6) | ((ChessMove)piece << 12) | ((ChessMove)captured << 15) |
           ((ChessMove)promotion << 18) | flags;
}

// Move list.
const int MAX_MOVES = 256;

struct ChessMoveEntry {
    ChessMove move;
    int32_t score;
};

typedef ChessMoveEntry ChessMoveList[MAX_MOVES];

// Scores.
const int MATE_VALUE = 32000;
const int MATE_BOUND = 31744;
const int INFINITE_SCORE = 32001;

inline bool isMateScore(int s) { return s >= MATE_BOUND || s <= -MATE_BOUND; }

// A win the tablebases prove (without a mate found yet) scores TABLEBASE_WIN
// less the plies to the position that proved it, a loss the negative: a band
// between the evaluation's scores (at most 30000) and the mates.
const int TABLEBASE_WIN = 31000;
const int TABLEBASE_BOUND = TABLEBASE_WIN - 128;
inline bool isTablebaseScore(int s) {
    return (s >= TABLEBASE_BOUND && s < MATE_BOUND) || (s <= -TABLEBASE_BOUND && s > -MATE_BOUND);
}

// Moves to mate for output: positive when the side to move mates, negative when it is mated.
inline int mateInMoves(int s) {
    if (s >= MATE_BOUND) return (MATE_VALUE - s) / 2 + 1;
    if (s <= -MATE_BOUND) return -((MATE_VALUE + s) / 2);
    return s;
}

// Draw contempt, applied with a sign by the search.
extern int drawValue;

// Piece letters indexed by piece code.
extern const char whitePieceLetters[8];
extern const char blackPieceLetters[8];
extern const char sanPieceLetters[8];

#define VANTREL_VERSION "2.0"
#define VANTREL_AUTHOR "Kestrivan"

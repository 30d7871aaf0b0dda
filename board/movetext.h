// Move text: coordinate notation (protocols), long algebraic (console, logs)
// and short algebraic (test suites), and the reader of coordinate moves.
#pragma once

#include "board/position.h"

// A single move needs at most 10 characters and the terminator.
const int MOVE_TEXT_SIZE = 16;

// "e2e4", "e7e8q"; castling as king to destination square, or with chess960
// set (pass the board's chess960 field) king to rook square; move 0 gives "0000".
void moveToCoordinate(ChessMove move, char *text, int chess960);
// Coordinate texts joined by single blanks; needs 6 characters per move plus one.
void pvToCoordinates(const ChessMove *moves, int count, char *text, int chess960);
// "Ng1-f3", "e5xd6e.p", "e7-e8=Q", "O-O"; move 0 gives "".
void moveToLongAlgebraic(ChessMove move, char *text);
// "Nbd2", "exd5", "e8=Q"; told apart from the other moves of the list.
void moveToSan(ChessMove move, char *text, const ChessMoveEntry *list, int count);

// How a move text ends: inside a blank-separated list (a blank or the end of
// the text closes the move) or as a text holding exactly one move.
enum { MOVE_TEXT_IN_LIST = 0, MOVE_TEXT_WHOLE = 1 };

// Reads one coordinate move for the side to move of board, starting at text.
// In a list a blank or a line end closes the move; a whole text (trailing
// blanks and line ends aside) must hold the move and nothing else.
// Returns the move word, or MOVE_NONE when the text is no pseudo-legal move;
// `consumed` tells how many characters the move took (3 or 5 for "O-O" /
// "O-O-O", else 4 or 5). The caller still has to test that the move does not
// leave the mover's king attacked.
ChessMove parseCoordinateMove(const char *text, const ChessBoard &board, int mode, int &consumed);

// The report of a rejected move: "Illegal move: " and the first four
// characters of its text, or five when the fifth belongs to it.
void illegalMoveText(const char *text, char *message, int size);

// SAN of moves played in a row from a position, each with its check or mate
// mark worked out on the board (move words from a PGN file carry none).
#pragma once

#include <string>
#include <vector>

#include "board/position.h"

// SAN of a legal move of board, with "+" or "#" when it gives check or mate.
std::string sanOfMove(const ChessBoard &board, ChessMove move);
// SAN of each move of a line from board; stops at a move that is not legal there.
std::vector<std::string> sanOfLine(const ChessBoard &board, const ChessMove *moves, int count);

// A game: its position, the moves played from the position it started from
// (each with what takes it back), the keys of the earlier positions that can
// still repeat, and the fullmove number it started at.
#pragma once

#include <cstdint>
#include <vector>

#include "board/position.h"

// Keys kept for repetitions: the newest REPETITION_KEYS - 1 positions always stay.
const int REPETITION_KEYS = 256;

class ChessGame {
public:
    ChessGame();

    // Starts the game from the standard position, or from a FEN (false, with
    // the game unchanged and a log line, for a bad or unplayable one).
    void setStartPosition();
    bool setPosition(const char *fen);
    // Plays a legal move; a pseudo-legal one (or MOVE_NONE) only when it is legal.
    void play(ChessMove move);
    bool playIfLegal(ChessMove move);
    // Takes the last move back; false at the game's start.
    bool undo();
    // The last move played (MOVE_NONE at the game's start).
    ChessMove lastMove() const { return history.empty() ? MOVE_NONE : history.back().move; }
    int plies() const { return (int)history.size(); }
    void writeFen(char *buffer) const;

    ChessBoard board;
    std::vector<ChessUndo> history;
    uint64_t repetitionKeys[REPETITION_KEYS];
    int repetitionCount;
    int startFullmove;  // fullmove number of the position the game started from

private:
    void rebuildRepetitionKeys();
};

// The texts of the XBoard protocol that need no engine: the shape of a move
// line, the arguments of "level", "time" and the other numeric commands, and
// the move text the engine writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/types.h"

// The longest move text the protocol accepts: "e7e8q" or "O-O-O".
const int XBOARD_MOVE_CHARS = 5;
// Room for a move received while the engine pondered on another one.
const int PENDING_MOVE_SIZE = 13;

// A line that the interpreter takes for move input: four characters of a
// coordinate move (file, rank, file, rank), or castling written "O-O" /
// "O-O-O" (also with zeros) followed by the end of the line or a blank.
bool isMoveLine(const char *line);

// Copies the move of a move line into out (PENDING_MOVE_SIZE bytes), with
// castling written with zeros turned into letters and trailing blanks removed.
// False when the line holds more than one move text can (the move is refused).
bool readMoveText(const char *line, char *out);

// A number as atoi reads it (leading blanks, a sign, the leading digits, 0
// when there are none), held within the 32-bit range instead of overflowing.
int32_t readInt32(const char *text);

// The arguments of "level MOVES BASE INCREMENT": moves per control, the base
// time as minutes or minutes:seconds, the increment in seconds (0 when
// missing). Values outside what a clock can hold are brought into range.
struct XBoardLevel {
    int movesPerControl;
    int64_t baseMs;
    int incrementMs;
};
// False, with the level untouched, when the moves or the base time are
// missing or no numbers.
bool parseLevel(const char *args, XBoardLevel &level);

// Largest clock value kept, in centiseconds (about 24 days).
const int32_t MAX_CLOCK_CENTIS = 200000000;
// A "time" or "otim" argument in centiseconds, within 0 .. MAX_CLOCK_CENTIS.
int32_t readClockCentis(const char *text);

// The move as the engine writes it to an XBoard front end: coordinates, with
// castling as the king's two-square move, or "O-O" / "O-O-O" in Chess960.
void xboardMoveText(ChessMove move, int chess960, char *text);
// A variation in that text, moves joined by single blanks; text holds size bytes.
void xboardVariationText(const ChessMove *moves, int count, int chess960, char *text, size_t size);

// A score as a thinking line shows it: centipawns, or 100000 + N for a mate
// in N moves and -100000 - N when mated in N.
int32_t xboardScore(int32_t score);

// The parts of an "option NAME=VALUE" argument: the name without surrounding
// blanks, and the value after the first "=" (hasValue false without one, as a
// button sends it).
struct XBoardOption {
    char name[64];
    const char *value;
    bool hasValue;
};
// False for an empty or overlong name.
bool parseOptionArgument(const char *args, XBoardOption &option);

// Room for the value of a text option in a feature line: at most 200 bytes,
// as the line has always carried, and the terminator.
const size_t XBOARD_OPTION_TEXT_SIZE = 201;
// A text option's value as a feature line carries it inside its quotes:
// empty when it holds a quote (which would end the definition early), else
// cut to fit size bytes without splitting a UTF-8 character.
void xboardOptionText(const char *value, char *out, size_t size);

// The items of an analysis job: the positions of an EPD file, or every
// position of every game of a PGN file, each of which can be set up on its own
// (a start position and the moves that lead from it).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "board/types.h"

// One game of a PGN input: what the annotated copy writes back, and the moves
// its positions are reached by.
struct AnalyseGame {
    int number = 0;  // 1 for the file's first game
    std::vector<std::pair<std::string, std::string>> tags;
    // FEN of the position the game starts from (the FEN tag, or the standard start).
    std::string startFen;
    bool chess960 = false;
    // The main line up to the first bad move, as move words and as SAN.
    std::vector<ChessMove> moves;
    std::vector<std::string> san;
    std::string result = "*";
    // The game's moves stop at a bad move: its ply, else -1.
    int errorPly = -1;
};

// One position to analyse.
struct AnalyseItem {
    std::string id;
    // PGN input: the game's index in AnalyseInput::games and the plies played
    // from its start; EPD input: game -1 and the position's FEN.
    int game = -1;
    int ply = 0;
    std::string fen;
};

// Which plies of a game are analysed: ply 0 is the start position, ply n the
// position after n moves; last < 0 means up to the game's end.
struct AnalysePlies {
    int first = 0;
    int last = -1;
    bool contains(int ply) const { return ply >= first && (last < 0 || ply <= last); }
};

struct AnalyseInput {
    bool pgn = false;
    std::vector<AnalyseGame> games;
    std::vector<AnalyseItem> items;
    // Every item or part of one that was left out, each saying where and why
    // ("game 3 ply 12, line 88: illegal move 'Kf9'", "line 7: bad FEN ...").
    std::vector<std::string> problems;
};

// The input is a PGN file when its name ends in ".pgn" (any case) or its
// first character that is not white space is a "[".
bool looksLikePgn(const std::string &path, const std::string &start);

// Reads IN into items; false (with the reason in problems) when the file
// cannot be read at all. Bad lines and bad moves are problems, and reading
// goes on after them.
bool readAnalyseInput(const std::string &path, const AnalysePlies &plies, AnalyseInput &input);
// The same over text in memory (tests and fuzzing): name is only reported.
void readAnalyseText(const std::string &name, const char *text, size_t size, bool pgn, const AnalysePlies &plies,
                     AnalyseInput &input);

// One EPD line: the four position fields, optionally the halfmove and
// fullmove counters, then operations "opcode operands;". Gives the position
// as a FEN and the line's "id" operand (empty when it has none); false with
// the reason when the position is not a legal one. A line that is empty or a
// comment ("#") gives true with an empty fen.
bool parseEpdLine(const std::string &line, std::string &fen, std::string &id, std::string &error);

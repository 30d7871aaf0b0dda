// The result of analysing one position, and its form as one line of JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A score in centipawns, or in moves to mate (negative: the side is mated).
struct AnalyseScore {
    bool mate = false;
    int value = 0;
    bool operator==(const AnalyseScore &other) const { return mate == other.mate && value == other.value; }
    AnalyseScore negated() const { return AnalyseScore{mate, -value}; }
};

// One line of the analysis (MultiPV gives several).
struct AnalyseLine {
    AnalyseScore score;  // from the side to move
    int depth = 0;
    int seldepth = 0;
    std::vector<std::string> pv;     // coordinate moves (UCI)
    std::vector<std::string> pvSan;  // the same in SAN
};

struct AnalyseRecord {
    std::string id;
    int game = 0;  // PGN input: the game's number and the ply; 0 and -1 for EPD
    int ply = -1;
    std::string fen;
    bool whiteToMove = true;
    // No legal move: no best move, the score mate 0 (checkmate) or cp 0 (stalemate).
    bool terminal = false;
    std::string bestmove;
    std::string san;
    uint64_t nodes = 0;
    int64_t timeMs = 0;
    // The first line holds the record's own score, depth and variation.
    std::vector<AnalyseLine> lines;

    AnalyseScore score() const { return lines.empty() ? AnalyseScore() : lines[0].score; }
    AnalyseScore whiteScore() const { return whiteToMove ? score() : score().negated(); }
};

// One line of JSON without its line end: the keys id, (game, ply,) fen,
// bestmove, san, score, white_score, depth, seldepth, nodes, time_ms, pv,
// pv_san, and with several lines also multipv, the list of all of them.
std::string recordToJson(const AnalyseRecord &record);
// Reads a line written by recordToJson; false with the reason otherwise.
bool recordFromJson(const std::string &line, AnalyseRecord &record, std::string &error);
// The id of a line written by recordToJson; false when it is none.
bool recordId(const std::string &line, std::string &id);

// A score as PGN viewers read it in a [%eval ...] comment: pawns with two
// decimals ("0.32", "-1.50", "0.00") or a mate ("#3", "#-3").
std::string evalText(const AnalyseScore &whiteScore);

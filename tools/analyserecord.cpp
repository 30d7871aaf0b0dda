// JSON lines of the analysis job, through nlohmann::json (its escaping and
// number forms, none of our own). The ordered form keeps the keys in the order
// written, so that two runs give the same bytes.
#include "tools/analyserecord.h"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

// The key tells the kind of score: 35 centipawns give {"cp":35}, a mate against the side in three
// gives {"mate":-3}.
Json scoreJson(const AnalyseScore &score) {
    Json json = Json::object();
    json[score.mate ? "mate" : "cp"] = score.value;
    return json;
}

// Reverses scoreJson. Exactly one member is allowed, so an object with both "cp" and "mate" is
// refused rather than one of them being picked.
bool readScore(const Json &json, AnalyseScore &score) {
    if (!json.is_object() || json.size() != 1) return false;
    const auto entry = json.begin();
    if (!entry.value().is_number_integer()) return false;
    const int64_t value = entry.value().get<int64_t>();
    if (value < -1000000 || value > 1000000) return false;
    if (entry.key() == "cp") score.mate = false;
    else if (entry.key() == "mate") score.mate = true;
    else return false;
    score.value = (int)value;
    return true;
}

// Replaces the old content of moves. When an element is no string, the moves before it stay in the
// list, so the result counts only on true.
bool readMoves(const Json &json, std::vector<std::string> &moves) {
    if (!json.is_array()) return false;
    moves.clear();
    for (const Json &move : json) {
        if (!move.is_string()) return false;
        moves.push_back(move.get<std::string>());
    }
    return true;
}

// The value is held to a thousand million either way before it is narrowed to int; value is
// written only on success.
bool readInt(const Json &json, const char *key, int &value) {
    const auto found = json.find(key);
    if (found == json.end() || !found->is_number_integer()) return false;
    const int64_t v = found->get<int64_t>();
    if (v < -1000000000 || v > 1000000000) return false;
    value = (int)v;
    return true;
}

// With nullable, a JSON null is read as an empty string. A missing key fails in both cases.
bool readString(const Json &json, const char *key, std::string &value, bool nullable) {
    const auto found = json.find(key);
    if (found == json.end()) return false;
    if (nullable && found->is_null()) {
        value.clear();
        return true;
    }
    if (!found->is_string()) return false;
    value = found->get<std::string>();
    return true;
}

// A line's score, depth and variations; with white, the line's white_score too.
void writeLine(Json &json, const AnalyseLine &line, bool whiteToMove) {
    json["score"] = scoreJson(line.score);
    // Scores are kept from the side to move, so with Black to move the sign turns: cp 35 is
    // written as white_score cp -35.
    json["white_score"] = scoreJson(whiteToMove ? line.score : line.score.negated());
    json["depth"] = line.depth;
    json["seldepth"] = line.seldepth;
}

// Each find result is compared with end before it is dereferenced, which the order of the && chain
// ensures. white_score is not read back, because whiteScore() derives it from the score and the
// side to move.
bool readLine(const Json &json, AnalyseLine &line) {
    const auto score = json.find("score");
    const auto pv = json.find("pv");
    const auto pvSan = json.find("pv_san");
    return score != json.end() && readScore(*score, line.score) && readInt(json, "depth", line.depth) &&
           readInt(json, "seldepth", line.seldepth) && pv != json.end() && readMoves(*pv, line.pv) &&
           pvSan != json.end() && readMoves(*pvSan, line.pvSan);
}

}  // namespace

std::string recordToJson(const AnalyseRecord &record) {
    Json json = Json::object();
    json["id"] = record.id;
    // A ply of -1 marks a position without a game, and then neither key is written; recordFromJson
    // takes the absence of "ply" as the same sign.
    if (record.ply >= 0) {
        json["game"] = record.game;
        json["ply"] = record.ply;
    }
    json["fen"] = record.fen;
    // The nulls are what recordFromJson recognises a terminal position by; an empty string would
    // not do.
    if (record.terminal) {
        json["bestmove"] = nullptr;
        json["san"] = nullptr;
    } else {
        json["bestmove"] = record.bestmove;
        json["san"] = record.san;
    }
    // Stands in when the record has no lines, so the score, depth and pv keys are still written,
    // as cp 0, depth 0 and empty lists, and readLine finds them.
    const AnalyseLine none;
    const AnalyseLine &first = record.lines.empty() ? none : record.lines[0];
    writeLine(json, first, record.whiteToMove);
    json["nodes"] = record.nodes;
    json["time_ms"] = record.timeMs;
    json["pv"] = first.pv;
    json["pv_san"] = first.pvSan;
    // The list repeats the first line, whose values also stand at the top level. A single line
    // gets no list.
    if (record.lines.size() > 1) {
        Json lines = Json::array();
        for (const AnalyseLine &line : record.lines) {
            Json entry = Json::object();
            writeLine(entry, line, record.whiteToMove);
            entry["pv"] = line.pv;
            entry["pv_san"] = line.pvSan;
            lines.push_back(entry);
        }
        json["multipv"] = lines;
    }
    // Invalid UTF-8 (an EPD id of another encoding) is replaced, not thrown.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool recordFromJson(const std::string &text, AnalyseRecord &record, std::string &error) {
    // With exceptions off, a syntax error gives a discarded value, which is tested below.
    const Json json = Json::parse(text, nullptr, false);
    // Clears what the caller's record held. The lines are appended further down and would
    // otherwise pile up on old ones, and game and ply must fall back to 0 and -1 when their keys
    // are absent.
    record = AnalyseRecord();
    if (json.is_discarded() || !json.is_object()) {
        error = "not a JSON object";
        return false;
    }
    if (!readString(json, "id", record.id, false) || !readString(json, "fen", record.fen, false)) {
        error = "no id or fen";
        return false;
    }
    if (json.contains("ply") && (!readInt(json, "game", record.game) || !readInt(json, "ply", record.ply))) {
        error = "bad game or ply";
        return false;
    }
    const size_t blank = record.fen.find(' ');
    // The side to move is not a key of its own but the second field of the FEN: the three
    // characters from the first blank are " b " for Black. A FEN without a blank counts as White
    // to move.
    record.whiteToMove = blank == std::string::npos || record.fen.compare(blank, 3, " b ") != 0;
    const auto best = json.find("bestmove");
    // A missing key is not terminal; the reads below then refuse it, as they accept null but not
    // absence.
    record.terminal = best != json.end() && best->is_null();
    if (!readString(json, "bestmove", record.bestmove, true) || !readString(json, "san", record.san, true)) {
        error = "no bestmove or san";
        return false;
    }
    const auto nodes = json.find("nodes");
    const auto time = json.find("time_ms");
    if (nodes == json.end() || !nodes->is_number_unsigned() || time == json.end() || !time->is_number_integer()) {
        error = "no nodes or time_ms";
        return false;
    }
    record.nodes = nodes->get<uint64_t>();
    record.timeMs = time->get<int64_t>();
    const auto lines = json.find("multipv");
    // The list already contains the first line, so the top-level score and pv are skipped here;
    // reading both would double that line. An empty list is refused, so a record read with success
    // has at least one line.
    if (lines != json.end()) {
        if (!lines->is_array() || lines->empty()) {
            error = "bad multipv";
            return false;
        }
        for (const Json &entry : *lines) {
            AnalyseLine line;
            if (!entry.is_object() || !readLine(entry, line)) {
                error = "bad multipv line";
                return false;
            }
            record.lines.push_back(line);
        }
    } else {
        AnalyseLine line;
        // Without a list the record object itself serves as the line, since writeLine puts the
        // same keys at both levels.
        if (!readLine(json, line)) {
            error = "bad score, depth or pv";
            return false;
        }
        record.lines.push_back(line);
    }
    return true;
}

// Checks no more than the id, which is what resumeOutput needs to match a line with its position.
bool recordId(const std::string &line, std::string &id) {
    const Json json = Json::parse(line, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return false;
    return readString(json, "id", id, false);
}

std::string evalText(const AnalyseScore &whiteScore) {
    char text[32];
    if (whiteScore.mate) {
        snprintf(text, sizeof text, "#%d", whiteScore.value);
    } else {
        // The sign is written apart from the digits because -50 / 100 is 0 and would lose it: -50
        // gives "-0.50", and 5 gives "0.05".
        const int magnitude = abs(whiteScore.value);
        snprintf(text, sizeof text, "%s%d.%02d", whiteScore.value < 0 ? "-" : "", magnitude / 100, magnitude % 100);
    }
    return text;
}

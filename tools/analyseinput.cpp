// The items of an analysis job, read from an EPD or a PGN file.
#include "tools/analyseinput.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "pgn/pgnreader.h"
#include "tools/sanline.h"

namespace {

// Turns EPD or PGN text into one ordered list of items, with everything that had to be left out
// noted in problems. readAnalyseInput loads the whole file and lets looksLikePgn choose the
// format; readAnalyseText then either hands each line to parseEpdLine or runs the PGN reader with
// a GameCollector listening. The collector builds one game at a time from the reader's callbacks
// and turns it into items only when the game ends. A bad line or move does not stop the reading.
const char *const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

std::string lowerCase(std::string text) {
    for (char &c : text) c = (char)tolower((unsigned char)c);
    return text;
}

// Digits only: an empty word, a sign or a decimal point makes it false. The length is not limited
// here, which is why parseEpdLine checks it separately.
bool isNumber(const std::string &word) {
    if (word.empty()) return false;
    for (char c : word)
        if (!isdigit((unsigned char)c)) return false;
    return true;
}

// The operand of an operation, its quotes taken off.
std::string operandText(std::string text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t");
    text = text.substr(start, end - start + 1);
    // Quotes come off only as a pair, after the outer blanks: "a b" in quotes gives a b, while a
    // lone quote character stays as it is.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return text;
}

bool isPlayableFen(const std::string &fen) {
    ChessSquareArray squares;
    int side, rights, enPassantFile, fullmove, halfmove, end;
    // The order matters: squares and side hold the position only once parseFen has succeeded.
    return parseFen(fen.c_str(), squares, side, rights, enPassantFile, fullmove, halfmove, end) &&
           isPlayablePosition(squares, side);
}

// Collects the games of a PGN file with the positions of each.
class GameCollector : public ChessPGNListener {
public:
    // Both arguments are kept as references, so they have to outlive the collector.
    GameCollector(AnalyseInput &input, const AnalysePlies &plies) : input(input), plies(plies) {}

    void onTag(ChessPGNReader &, const char *name, const char *value) override { tags.emplace_back(name, value); }

    void onGameStart(ChessPGNReader &reader) override {
        game = AnalyseGame();
        game.number = reader.gameCounter() + 1;
        // The tags gathered by onTag up to this point belong to this game; onGameEnd empties the
        // list for the next one.
        game.tags = tags;
        const char *fen = reader.getTag("FEN");
        // An empty FEN tag counts as none, and the game then starts from the standard position.
        game.startFen = *fen ? fen : START_FEN;
        const std::string variant = lowerCase(reader.getTag("Variant"));
        // Matched loosely and in lower case, so that "Chess960" and "Fischerandom" both count.
        game.chess960 = variant.find("960") != std::string::npos || variant.find("fischer") != std::string::npos;
        game.result = resultOf(reader.getTag("Result"));
        board = reader.getBoard();
        started = true;
    }

    void onMove(ChessPGNReader &, const PGNMoveEntry &, const ChessMove *move, const char *) override {
        if (!started) return;
        // The SAN has to be made before the move is played, since it describes the move from the
        // position it is played in. san and moves grow together, so an index means the same move
        // in both.
        game.san.push_back(sanOfMove(board, *move));
        game.moves.push_back(*move);
        ChessUndo undo;
        board.makeMove(*move, undo);
    }

    void onError(ChessPGNReader &reader, unsigned code, const char *text) override {
        const int number = reader.gameCounter() + 1;
        char where[128];
        switch (code) {
        case PGN_ERROR_FILE:
            input.problems.push_back(std::string("cannot read ") + text);
            return;
        case PGN_ERROR_PARSE:
        case PGN_ERROR_ILLEGAL: {
            // moves holds the good moves only, so after 11 of them the bad one is ply 12. The game
            // is not marked bad: its positions up to there are still analysed.
            const int ply = (int)game.moves.size() + 1;
            snprintf(where, sizeof where, "game %d ply %d, line %d: ", number, ply, reader.elementLine());
            input.problems.push_back(std::string(where) + (code == PGN_ERROR_PARSE ? "bad move '" : "illegal move '") +
                                     text + "', the rest of the game skipped");
            game.errorPly = ply;
            return;
        }
        case PGN_ERROR_FEN:
            snprintf(where, sizeof where, "game %d, line %d: ", number, reader.elementLine());
            input.problems.push_back(std::string(where) + "bad FEN tag '" + text + "', game skipped");
            // With gameBad set, onGameEnd drops the whole game, so that neither items nor an
            // annotated copy come from it.
            gameBad = true;
            return;
        case PGN_ERROR_TAG:
            snprintf(where, sizeof where, "game %d, line %d: ", number, reader.elementLine());
            input.problems.push_back(std::string(where) + "unterminated tag '" + text + "', game skipped");
            gameBad = true;
            return;
        case PGN_ERROR_UNCLOSED:
            // The moves before the open element are kept; what it swallowed is lost.
            snprintf(where, sizeof where, "game %d, line %d: ", number, reader.elementLine());
            input.problems.push_back(std::string(where) + (*text == '{' ? "comment" : "variation") +
                                     " never closed, the moves after it skipped");
            return;
        default:
            input.problems.push_back(std::string("PGN reader: ") + text);
        }
    }

    void onGameEnd(ChessPGNReader &) override {
        if (started && !gameBad) {
            // The index the game will have once it is pushed below; the items refer to it by this
            // number.
            const int index = (int)input.games.size();
            const int last = (int)game.moves.size();
            // Both ends count: a game of 3 moves has the plies 0 to 3, four positions, and one
            // without moves still has its start position.
            for (int ply = 0; ply <= last; ply++) {
                if (!plies.contains(ply)) continue;
                AnalyseItem item;
                item.game = index;
                item.ply = ply;
                // Game 3 after 12 moves gets the id "3:12". The item's fen stays empty, as the
                // position is reached by replaying the moves.
                item.id = std::to_string(game.number) + ":" + std::to_string(ply);
                input.items.push_back(item);
            }
            // The game is kept even when plies selected none of its positions, so games may
            // outnumber those that items refer to.
            input.games.push_back(std::move(game));
        }
        // Reset for dropped games too; otherwise a bad game's tags and flags would carry over to
        // the next.
        game = AnalyseGame();
        tags.clear();
        started = false;
        gameBad = false;
    }

private:
    // Anything but the three finished results, a missing tag included, becomes "*".
    static std::string resultOf(const std::string &tag) {
        return tag == "1-0" || tag == "0-1" || tag == "1/2-1/2" ? tag : "*";
    }

    AnalyseInput &input;
    const AnalysePlies &plies;
    std::vector<std::pair<std::string, std::string>> tags;
    AnalyseGame game;
    ChessBoard board;
    bool started = false;
    bool gameBad = false;
};

void readEpdText(const std::string &text, AnalyseInput &input) {
    std::istringstream lines(text);
    std::string line;
    // number counts blank and comment lines as well, so that it matches the line an editor shows.
    for (int number = 1; std::getline(lines, line); number++) {
        // A file with CR LF line ends leaves the CR on the line; it would end up in the last field
        // or operand.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string fen, id, error;
        if (!parseEpdLine(line, fen, id, error)) {
            input.problems.push_back("line " + std::to_string(number) + ": " + error + ", skipped");
            continue;
        }
        if (fen.empty()) continue;
        AnalyseItem item;
        item.fen = fen;
        item.id = id.empty() ? "line " + std::to_string(number) : id;
        input.items.push_back(item);
    }
}

}  // namespace

bool looksLikePgn(const std::string &path, const std::string &start) {
    if (path.size() >= 4 && lowerCase(path.substr(path.size() - 4)) == ".pgn") return true;
    size_t first = start.find_first_not_of(" \t\r\n");
    return first != std::string::npos && start[first] == '[';
}

bool parseEpdLine(const std::string &line, std::string &fen, std::string &id, std::string &error) {
    fen.clear();
    id.clear();
    std::istringstream words(line);
    std::string fields[4];
    // No word at all means a blank line: true, with fen left empty as the sign that there is
    // nothing to analyse.
    if (!(words >> fields[0])) return true;
    if (fields[0][0] == '#') return true;
    for (int i = 1; i < 4; i++)
        if (!(words >> fields[i])) {
            error = "bad FEN '" + line + "' (fewer than four fields)";
            return false;
        }
    // The rest: optional counters, then operations.
    std::string rest;
    std::getline(words, rest);
    std::string halfmove = "0", fullmove = "1";
    {
        std::istringstream counters(rest);
        std::string a, b;
        std::streampos afterCounters = 0;
        // Counters are taken only while the words are numbers: "3 17 id x;" gives halfmove 3 and
        // fullmove 17, "bm e4;" gives neither and leaves rest whole.
        if (counters >> a && isNumber(a)) {
            halfmove = a;
            afterCounters = counters.tellg();
            if (counters >> b && isNumber(b)) {
                fullmove = b;
                afterCounters = counters.tellg();
            }
            // tellg gives -1 when the last counter ended the text, and then no operations are
            // left.
            rest = afterCounters < 0 ? "" : rest.substr((size_t)afterCounters);
        }
    }
    // Operations: "opcode operand...;" each; a ";" inside quotes belongs to the operand.
    std::string operation;
    bool quoted = false;
    // Handles the operation gathered so far and empties it. Other opcodes than these three are
    // ignored; hmvc and fmvn override the counters read above, and a repeated opcode's last usable
    // value wins.
    auto finishOperation = [&]() {
        std::istringstream parts(operation);
        std::string opcode;
        if (parts >> opcode) {
            std::string operand;
            std::getline(parts, operand);
            if (opcode == "id") id = operandText(operand);
            else if (opcode == "hmvc" && isNumber(operandText(operand))) halfmove = operandText(operand);
            else if (opcode == "fmvn" && isNumber(operandText(operand))) fullmove = operandText(operand);
        }
        operation.clear();
    };
    for (char c : rest) {
        if (c == '"') quoted = !quoted;
        if (c == ';' && !quoted) finishOperation();
        else operation += c;
    }
    // The last operation counts even without its closing semicolon.
    finishOperation();
    // Counters of more than six digits fall back to the defaults, so 1234567 halfmoves become 0.
    if (halfmove.size() > 6) halfmove = "0";
    if (fullmove.size() > 6 || fullmove == "0") fullmove = "1";
    fen = fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " " + halfmove + " " + fullmove;
    if (!isPlayableFen(fen)) {
        error = "bad FEN '" + fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + "'";
        fen.clear();
        return false;
    }
    return true;
}

void readAnalyseText(const std::string &name, const char *text, size_t size, bool pgn, const AnalysePlies &plies,
                     AnalyseInput &input) {
    input.pgn = pgn;
    if (!pgn) {
        // The text is taken by its size, so it needs no terminating zero.
        readEpdText(std::string(text, size), input);
        return;
    }
    GameCollector collector(input, plies);
    ChessPGNReader reader;
    (void)name;
    reader.readText(text, size, &collector, 0);
}

bool readAnalyseInput(const std::string &path, const AnalysePlies &plies, AnalyseInput &input) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        input.problems.push_back("cannot read " + path);
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    // An empty file is no error: it passes here and yields no items.
    if (in.bad()) {
        input.problems.push_back("cannot read " + path);
        return false;
    }
    const std::string content = text.str();
    // Only the first 4096 bytes are looked at for the opening bracket.
    readAnalyseText(path, content.data(), content.size(), looksLikePgn(path, content.substr(0, 4096)), plies, input);
    return true;
}

// A PGN listener that writes down every call, for the reader and builder tests.
#pragma once

#include <string>
#include <vector>

#include "board/movetext.h"
#include "pgn/pgnreader.h"

struct RecordedGame {
    std::vector<std::string> moves;  // coordinate text (castling king to rook)
    std::vector<ChessMove> words;
    std::vector<int> counters;       // the reader's move counter at each move
    std::vector<int> sides;          // its next-side value at each move
    std::vector<unsigned> errors;
    std::vector<std::string> errorTexts;
    std::vector<int> errorLines;  // the reader's element line at each error
    std::string tagFen;
    bool started = false;
};

class RecordingListener : public ChessPGNListener {
public:
    std::vector<std::string> calls;  // "start", "tag Event=x", "gamestart", "move e2e4", ...
    std::vector<RecordedGame> games;
    std::vector<std::string> comments;
    std::vector<std::string> moveComments;  // comment handed with each move ("" for none)
    std::vector<unsigned> nags;

    void onStart(ChessPGNReader &) override { calls.push_back("start"); }
    void onEnd(ChessPGNReader &) override { calls.push_back("end"); }
    void onGameStart(ChessPGNReader &reader) override {
        calls.push_back("gamestart");
        current.started = true;
        current.tagFen = reader.getTag("FEN");
    }
    void onGameEnd(ChessPGNReader &) override {
        calls.push_back("gameend");
        games.push_back(current);
        current = RecordedGame();
    }
    void onMove(ChessPGNReader &reader, const PGNMoveEntry &, const ChessMove *move, const char *comment) override {
        char text[MOVE_TEXT_SIZE];
        moveToCoordinate(*move, text, 1);
        calls.push_back(std::string("move ") + text);
        current.moves.push_back(text);
        current.words.push_back(*move);
        current.counters.push_back(reader.moveCounter());
        current.sides.push_back(reader.nextSide());
        moveComments.push_back(comment ? comment : "");
        // The board already shows the position after the move.
        EXPECT_EQ(reader.getBoard().hashKey, reader.getBoard().computeHashKey());
    }
    void onComment(ChessPGNReader &, const char *text) override {
        calls.push_back(std::string("comment ") + text);
        comments.push_back(text);
    }
    void onTag(ChessPGNReader &, const char *name, const char *value) override {
        calls.push_back(std::string("tag ") + name + "=" + value);
    }
    void onNag(ChessPGNReader &, unsigned glyph) override {
        calls.push_back("nag " + std::to_string(glyph));
        nags.push_back(glyph);
    }
    void onError(ChessPGNReader &reader, unsigned code, const char *text) override {
        current.errorLines.push_back(reader.elementLine());
        calls.push_back("error " + std::to_string(code) + " " + text);
        current.errors.push_back(code);
        current.errorTexts.push_back(text);
    }

private:
    RecordedGame current;
};

// Reads PGN text held in memory with a fresh reader.
inline RecordingListener readPgnText(const std::string &text, unsigned flags = 0) {
    RecordingListener listener;
    ChessPGNReader reader;
    reader.readText(text.data(), text.size(), &listener, flags);
    return listener;
}

// Streaming reader of PGN files: splits the text into tags, comments,
// variations, glyphs and move tokens, replays the main line of each game on a
// board of its own and reports everything to a listener.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "board/position.h"

class ChessPGNReader;

// Flags of ChessPGNReader::read.
enum {
    PGN_SKIP_COMMENTS = 0x02,
    PGN_SKIP_MOVETEXT = 0x04,
    PGN_IGNORE_NAGS = 0x10,
    PGN_NO_REPLAY = 0x20,
};

// Error codes of ChessPGNListener::onError.
enum {
    PGN_ERROR_FILE = 0,     // the file cannot be opened (text: the path)
    PGN_ERROR_MEMORY = 1,   // out of memory
    PGN_ERROR_PARSE = 2,    // a move token that cannot be parsed or matched to a piece (text: the token)
    PGN_ERROR_ILLEGAL = 3,  // a parsed move that is not legal in the position (text: the token)
    PGN_ERROR_FEN = 4,      // an invalid FEN tag (text: the FEN)
    PGN_ERROR_TAG = 5,      // a tag whose quoted value does not close on its line (text: what was read of it)
    PGN_ERROR_UNCLOSED = 6, // a comment open at the end of the file or a variation open at the end of its game (text: "{" or "(")
};

// Longest move token kept; a longer token is refused as unparsable.
const int PGN_MOVE_TEXT_LENGTH = 15;

struct PGNMoveEntry {
    char text[PGN_MOVE_TEXT_LENGTH + 1];
    // Comment after the move: its position in the game's comment list plus one, 0 for none.
    uint16_t comment;
    bool tooLong;
    int line;  // line on which the token began
};

// Receives what the reader finds. Every call gets the reader first, so the
// listener can look at its board, counters and tags.
class ChessPGNListener {
public:
    virtual ~ChessPGNListener() {}
    virtual void onStart(ChessPGNReader &) {}
    virtual void onEnd(ChessPGNReader &) {}
    virtual void onGameStart(ChessPGNReader &) {}
    virtual void onGameEnd(ChessPGNReader &) {}
    // The move has been played on the reader's board; comment is null when none follows it.
    virtual void onMove(ChessPGNReader &, const PGNMoveEntry &, const ChessMove *, const char *) {}
    virtual void onComment(ChessPGNReader &, const char *) {}
    virtual void onTag(ChessPGNReader &, const char *, const char *) {}
    virtual void onNag(ChessPGNReader &, unsigned) {}
    virtual void onError(ChessPGNReader &, unsigned, const char *) {}
};

// Resolves a SAN move token on board. Returns the move word the move
// generator gives for that move, or MOVE_NONE when the text is no move of the
// forms the reader accepts or names no piece that can make it. The move is
// not yet tested for legality.
ChessMove resolveSanMove(const char *text, const ChessBoard &board);

class ChessPGNReader {
public:
    static const int READ_BLOCK_SIZE = 4096;
    static const int TOKEN_BUFFER_SIZE = 1024;

    ChessPGNReader();

    // Reads the whole file; 1 when it was read (whatever its games held), 0 when it cannot be opened.
    int read(const char *path, ChessPGNListener *listener, unsigned flags);
    // Reads text held in memory the same way (the path is only reported), for tests and fuzzing.
    int readText(const char *text, size_t size, ChessPGNListener *listener, unsigned flags);

    // Value of the first tag of the current game with exactly that name, or "".
    const char *getTag(const char *name) const;

    const ChessBoard &getBoard() const { return board; }
    int nextSide() const { return nextSideValue; }
    int moveCounter() const { return moveCount; }
    int gameCounter() const { return gameCount; }
    int elementLine() const { return elementLineValue; }
    const char *fileName() const { return path.c_str(); }

private:
    enum State {
        STATE_BETWEEN = 0,
        STATE_TAG = 1,
        STATE_COMMENT = 2,
        STATE_TOKEN = 4,
        STATE_SKIP_COMMENT = 5,
        STATE_SKIP_TOKEN = 7,
    };

    void begin(const char *name, ChessPGNListener *listener, unsigned flags);
    void finish();
    void feed(const unsigned char *bytes, size_t size);
    void handleBetween(unsigned char c);
    void beginMoveText();
    void finishGame();
    void clearGame();
    void storeToken(unsigned char c);
    void completeTag();
    void breakTag();
    void completeComment();
    void completeToken();
    void handleMoveToken(const char *text);
    void replayGame();

    std::string path;
    ChessPGNListener *listener;
    unsigned flags;

    char token[TOKEN_BUFFER_SIZE];
    int tokenLength;
    int state;
    bool inHeader;
    bool moveTextSeen;  // the current game has move text (a token, comment or variation)
    int variationDepth;
    int tagNameLength;
    bool inQuotes;
    bool escaped;  // the last byte inside a tag's quotes was a backslash
    bool tokenStart;
    int line;
    int column;
    int elementLineValue;
    int gameCount;
    int nextSideValue;
    int moveCount;
    int lastMoveNumber;
    int commentCount;
    bool errorFlag;
    bool fenInvalid;  // the game's FEN tag was refused: the game is not replayed
    // A tag of the game never closed: the game is reported and not replayed.
    bool tagBroken;
    int brokenTagLine;
    std::string brokenTagText;
    // The file ended inside a comment, begun on commentLine; the outermost
    // variation still open began on variationLine.
    bool commentOpen;
    int commentLine;
    int variationLine;

    std::vector<std::pair<std::string, std::string>> tags;
    size_t tagCount;  // tags of the current game (the vector keeps its capacity)
    std::vector<PGNMoveEntry> moves;
    std::vector<std::string> comments;
    size_t commentListSize;
    ChessBoard board;
};

// The PGN reader: a byte-driven state machine that keeps its state across
// blocks of the file, so that any element may span a block boundary. A game is
// buffered while it is read and replayed when the next game begins or the
// file ends.
#include "pgn/pgnreader.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "log/logfile.h"

namespace {

// Every byte below "!" is a blank for the state machine; so are the bytes of
// 128 and above (the parts of UTF-8 characters), which are still stored
// inside tags and comments.
inline bool isBlank(unsigned char c) { return c < 33 || c >= 128; }

// Leading decimal digits of text, saturated instead of overflowing; 0 when none.
unsigned leadingNumber(const char *text) {
    unsigned value = 0;
    for (; *text >= '0' && *text <= '9'; text++) value = value > 100000000u ? value : value * 10 + (*text - '0');
    return value;
}

bool isResultToken(const char *text) {
    return strcmp(text, "1-0") == 0 || strcmp(text, "0-1") == 0 || strcmp(text, "1/2-1/2") == 0 ||
           strcmp(text, "*") == 0;
}

// Sets the board from a FEN text; false, with the board untouched, when the
// text is no FEN or its position cannot be played.
bool setBoardFromFen(ChessBoard &board, const char *fen) {
    ChessSquareArray squares;
    int side, rights, enPassantFile, fullmove, halfmove, end;
    if (!parseFen(fen, squares, side, rights, enPassantFile, fullmove, halfmove, end) ||
        !isPlayablePosition(squares, side))
        return false;
    board.setFromArray(squares, side, rights, enPassantFile, halfmove);
    return true;
}

}  // namespace

ChessPGNReader::ChessPGNReader()
    : listener(nullptr), flags(0), tokenLength(0), state(STATE_BETWEEN), inHeader(false), moveTextSeen(false),
      variationDepth(0), tagNameLength(0), inQuotes(false), escaped(false), tokenStart(false), line(0), column(0),
      elementLineValue(0), gameCount(0), nextSideValue(1), moveCount(0), lastMoveNumber(0), commentCount(0),
      errorFlag(false), fenInvalid(false), tagBroken(false), brokenTagLine(0), commentOpen(false), commentLine(0),
      variationLine(0), tagCount(0), commentListSize(0) {
    token[0] = '\0';
    board.setStartPosition();
}

const char *ChessPGNReader::getTag(const char *name) const {
    for (size_t i = 0; i < tagCount; i++)
        if (tags[i].first == name) return tags[i].second.c_str();
    return "";
}

void ChessPGNReader::begin(const char *name, ChessPGNListener *who, unsigned readFlags) {
    path = name;
    listener = who;
    flags = readFlags;
    listener->onStart(*this);
    tokenLength = 0;
    state = STATE_BETWEEN;
    inHeader = false;
    variationDepth = 0;
    // Lines count from 1, as editors show them, so a message leads to its line.
    line = 1;
    column = 0;
    elementLineValue = 0;
    gameCount = 0;
    nextSideValue = 1;
    // A first game without tags starts from the standard position, also when
    // the reader has read another file before.
    board.setStartPosition();
    clearGame();
}

void ChessPGNReader::finish() {
    // A token the file ends in is still a token; a tag left open is an error
    // of its game, and so is a comment left open (its text is dropped).
    if (state == STATE_TOKEN) completeToken();
    if (state == STATE_TAG && inQuotes) breakTag();
    if (state == STATE_COMMENT || state == STATE_SKIP_COMMENT) commentOpen = true;
    state = STATE_BETWEEN;
    if (moveTextSeen || lastMoveNumber > 0 || commentCount > 0 || tagBroken) finishGame();
    listener->onEnd(*this);
}

int ChessPGNReader::read(const char *name, ChessPGNListener *who, unsigned readFlags) {
    FILE *file = fopen(name, "rb");
    // A directory opens, but reads as nothing: it is no PGN file.
    struct stat info;
    if (file && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        fclose(file);
        file = nullptr;
    }
    if (!file) {
        who->onError(*this, PGN_ERROR_FILE, name);
        return 0;
    }
    begin(name, who, readFlags);
    unsigned char block[READ_BLOCK_SIZE];
    for (;;) {
        size_t got = fread(block, 1, sizeof block, file);
        feed(block, got);
        if (got < sizeof block) break;
    }
    fclose(file);
    finish();
    return 1;
}

int ChessPGNReader::readText(const char *text, size_t size, ChessPGNListener *who, unsigned readFlags) {
    begin("(memory)", who, readFlags);
    const unsigned char *bytes = (const unsigned char *)text;
    // The same block sizes as a file, so elements cross block boundaries alike.
    for (size_t at = 0; at < size; at += READ_BLOCK_SIZE)
        feed(bytes + at, size - at < (size_t)READ_BLOCK_SIZE ? size - at : (size_t)READ_BLOCK_SIZE);
    finish();
    return 1;
}

void ChessPGNReader::storeToken(unsigned char c) {
    if (tokenLength < TOKEN_BUFFER_SIZE - 1) token[tokenLength++] = (char)c;
}

void ChessPGNReader::feed(const unsigned char *bytes, size_t size) {
    for (size_t i = 0; i < size; i++) {
        const unsigned char c = bytes[i];
        if (c == '\n') {
            line++;
            column = 0;
        } else if (c >= 32) {
            column++;
        }
        const bool blank = isBlank(c);
        switch (state) {
        case STATE_BETWEEN:
            handleBetween(c);
            break;
        case STATE_TAG:
            if (inQuotes && escaped) {
                // Inside quotes, \" is a quote and \\ a backslash; any other
                // pair is kept as written.
                escaped = false;
                if (c != '"' && c != '\\') storeToken('\\');
                storeToken(c);
            } else if (inQuotes && c == '\\') {
                escaped = true;
                tokenStart = false;
            } else if (inQuotes && (c == '\n' || c == '\r')) {
                // A tag stands on one line: a value still open at its end never closes.
                breakTag();
                state = STATE_BETWEEN;
            } else if (c == '"') {
                inQuotes = !inQuotes;
                storeToken(c);
                tokenStart = false;
            } else if (c == ']' && !inQuotes) {
                completeTag();
                state = STATE_BETWEEN;
            } else if (blank && c < 128) {
                if (tokenStart) break;
                if (tagNameLength == 0) tagNameLength = tokenLength;
                storeToken(c);
            } else {
                storeToken(c);
                tokenStart = false;
            }
            break;
        case STATE_COMMENT:
            if (c == '}') {
                completeComment();
                state = STATE_BETWEEN;
            } else if (c <= ' ' && tokenStart) {
                break;
            } else {
                storeToken(c);
                tokenStart = false;
            }
            break;
        case STATE_TOKEN:
            if (blank) {
                completeToken();
                state = STATE_BETWEEN;
            } else if (c == '(' || c == ')' || c == '[' || c == '{') {
                // A move written right against a bracket ("e4{good}") is still a move.
                completeToken();
                state = STATE_BETWEEN;
                handleBetween(c);
            } else {
                storeToken(c);
            }
            break;
        case STATE_SKIP_COMMENT:
            if (c == '}') state = STATE_BETWEEN;
            break;
        case STATE_SKIP_TOKEN:
            if (blank) state = STATE_BETWEEN;
            break;
        default:
            return;
        }
    }
}

void ChessPGNReader::handleBetween(unsigned char c) {
    switch (c) {
    case '(':
        if (variationDepth++ == 0) variationLine = line;
        moveTextSeen = true;
        return;
    case ')':
        // An unbalanced ")" must not hide the main line that follows.
        if (variationDepth > 0) variationDepth--;
        return;
    case '[':
        if (!inHeader) {
            inHeader = true;
            if (moveTextSeen || lastMoveNumber > 0 || commentCount > 0) finishGame();
            // Tags never stand inside a variation: an unclosed "(" ends with its game.
            variationDepth = 0;
        }
        tokenLength = 0;
        tagNameLength = 0;
        inQuotes = false;
        escaped = false;
        tokenStart = true;
        elementLineValue = line;
        state = STATE_TAG;
        return;
    case '{':
        if (inHeader) {
            inHeader = false;
            beginMoveText();
        }
        moveTextSeen = true;
        commentCount++;
        commentLine = line;
        if (flags & PGN_SKIP_COMMENTS) {
            state = STATE_SKIP_COMMENT;
            return;
        }
        tokenLength = 0;
        tokenStart = true;
        elementLineValue = line;
        state = STATE_COMMENT;
        return;
    default:
        break;
    }
    if (isBlank(c)) return;
    if (inHeader) {
        inHeader = false;
        beginMoveText();
    }
    moveTextSeen = true;
    if (flags & PGN_SKIP_MOVETEXT) {
        state = STATE_SKIP_TOKEN;
        return;
    }
    tokenLength = 0;
    elementLineValue = line;
    state = STATE_TOKEN;
    storeToken(c);
}

void ChessPGNReader::beginMoveText() {
    const char *fen = getTag("FEN");
    fenInvalid = false;
    if (*fen) {
        if (!setBoardFromFen(board, fen)) {
            gLogFile.write(LOG_ERROR, "Invalid FEN string : '%s'", fen);
            // The moves belong to a position that cannot be set up: the game
            // is reported and not replayed from any other position.
            fenInvalid = true;
            board.setStartPosition();
            listener->onError(*this, PGN_ERROR_FEN, fen);
        }
    } else {
        board.setStartPosition();
    }
    listener->onGameStart(*this);
}

void ChessPGNReader::clearGame() {
    tagCount = 0;
    moves.clear();
    commentListSize = 0;
    lastMoveNumber = 0;
    commentCount = 0;
    moveTextSeen = false;
    fenInvalid = false;
    tagBroken = false;
    variationDepth = 0;
    commentOpen = false;
}

void ChessPGNReader::breakTag() {
    if (tagBroken) return;  // one report for the game
    tagBroken = true;
    brokenTagLine = elementLineValue;
    brokenTagText.assign(token, (size_t)tokenLength);
}

void ChessPGNReader::finishGame() {
    if (tagBroken) {
        // The game's tags are not what its author wrote: it is not replayed.
        moveCount = 0;
        errorFlag = true;
        elementLineValue = brokenTagLine;
        listener->onError(*this, PGN_ERROR_TAG, brokenTagText.c_str());
    } else {
        if (!(flags & PGN_NO_REPLAY)) replayGame();
        // What an element left open swallowed is lost to the game, which is
        // reported; the moves before it stand.
        if (commentOpen || variationDepth > 0) {
            errorFlag = true;
            elementLineValue = commentOpen ? commentLine : variationLine;
            listener->onError(*this, PGN_ERROR_UNCLOSED, commentOpen ? "{" : "(");
        }
    }
    listener->onGameEnd(*this);
    nextSideValue = 1;
    clearGame();
    gameCount++;
}

void ChessPGNReader::completeTag() {
    if (tokenLength == 0) return;
    // Name up to the first blank; the value is the rest without the blanks
    // around it and without its quotes.
    int nameLength = tagNameLength > 0 ? tagNameLength : tokenLength;
    int start = nameLength, end = tokenLength;
    while (start < end && (unsigned char)token[start] <= ' ') start++;
    while (end > start && (unsigned char)token[end - 1] <= ' ') end--;
    if (start < end && token[start] == '"') start++;
    if (end > start && token[end - 1] == '"') end--;
    if (tagCount == tags.size()) tags.emplace_back();
    std::pair<std::string, std::string> &tag = tags[tagCount++];
    tag.first.assign(token, (size_t)nameLength);
    tag.second.assign(token + start, (size_t)(end - start));
    listener->onTag(*this, tag.first.c_str(), tag.second.c_str());
}

void ChessPGNReader::completeComment() {
    if (tokenLength == 0) return;
    if (!moves.empty()) {
        size_t number = commentListSize + 1;
        moves.back().comment = number <= 0xFFFF ? (uint16_t)number : 0;
    }
    if (commentListSize == comments.size()) comments.emplace_back();
    std::string &text = comments[commentListSize++];
    text.assign(token, (size_t)tokenLength);
    listener->onComment(*this, text.c_str());
}

void ChessPGNReader::completeToken() {
    if (tokenLength == 0 || variationDepth != 0) return;
    token[tokenLength] = '\0';
    handleMoveToken(token);
}

void ChessPGNReader::handleMoveToken(const char *text) {
    if (isResultToken(text)) return;
    if (text[0] == '$') {
        if (!(flags & PGN_IGNORE_NAGS)) listener->onNag(*this, leadingNumber(text + 1));
        return;
    }
    if (const char *dot = strchr(text, '.')) {
        lastMoveNumber = (int)leadingNumber(text);
        if (dot[1] == '.' && dot[2] == '.') {
            nextSideValue = BLACK;
            text = dot + 3;
        } else {
            nextSideValue = WHITE;
            text = dot + 1;
        }
        if (!*text) return;
    }
    PGNMoveEntry entry;
    size_t length = strlen(text);
    entry.tooLong = length > (size_t)PGN_MOVE_TEXT_LENGTH;
    if (entry.tooLong) length = PGN_MOVE_TEXT_LENGTH;
    memcpy(entry.text, text, length);
    entry.text[length] = '\0';
    entry.comment = 0;
    entry.line = elementLineValue;
    moves.push_back(entry);
}

void ChessPGNReader::replayGame() {
    moveCount = 0;
    errorFlag = false;
    nextSideValue = board.side == WHITE ? WHITE : BLACK;
    if (fenInvalid) return;
    for (const PGNMoveEntry &entry : moves) {
        if (nextSideValue == BLACK) moveCount++;
        // Errors name the line of the move, not the line the reader has got to.
        elementLineValue = entry.line;
        ChessMove move = entry.tooLong ? MOVE_NONE : resolveSanMove(entry.text, board);
        if (move == MOVE_NONE) {
            listener->onError(*this, PGN_ERROR_PARSE, entry.text);
            errorFlag = true;
        } else if (!board.isPseudoLegal(move)) {
            // Castling without the right or through check, a pawn onto an occupied square, ...
            listener->onError(*this, PGN_ERROR_ILLEGAL, entry.text);
            errorFlag = true;
        } else {
            ChessUndo undo;
            if (!board.makeIfLegal(move, undo)) {
                listener->onError(*this, PGN_ERROR_ILLEGAL, entry.text);
                errorFlag = true;
            } else {
                const char *comment =
                    entry.comment > 0 && entry.comment <= commentListSize ? comments[entry.comment - 1].c_str() : nullptr;
                listener->onMove(*this, entry, &move, comment);
            }
        }
        nextSideValue = nextSideValue == WHITE ? BLACK : WHITE;
        if (errorFlag) break;
    }
}

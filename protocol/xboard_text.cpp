/*
 * Converts between XBoard protocol text and values: incoming move lines, numbers, level and option
 * arguments one way, outgoing moves, variations, scores and option values the other. Parsers walk
 * a pointer along a terminated string and bring large numbers into range, while malformed level,
 * move and option arguments return false. Nothing is kept between calls; results go into the
 * caller's buffers. A line should pass isMoveLine before readMoveText, which checks only its
 * length.
 */
#include "protocol/xboard_text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "board/movetext.h"

namespace {

inline bool isFile(char c) { return c >= 'a' && c <= 'h'; }
inline bool isRank(char c) { return c >= '1' && c <= '8'; }
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of castling written "O-O", "O-O-O", "0-0" or "0-0-0" at the start of
// text when it ends there (end of text or a blank); 0 otherwise.
int castlingLength(const char *text) {
    const char letter = text[0];
    if (letter != 'O' && letter != '0') return 0;
    if (text[1] != '-' || text[2] != letter) return 0;
    int length = 3;
    if (text[3] == '-' && text[4] == letter) length = 5;
    // "O-O-" keeps length 3 and fails here, because the dash after it is neither the end nor a
    // blank.
    return text[length] == 0 || isBlank(text[length]) ? length : 0;
}

// Reads an unsigned decimal number; false without a digit. Saturates at limit.
bool readUnsigned(const char *&p, int64_t limit, int64_t &value) {
    if (!isDigit(*p)) return false;
    value = 0;
    // Digits past the limit are still consumed, so p ends behind the whole number. With limit
    // 100000, "1234567" stops growing at 123456 and becomes 100000.
    for (; isDigit(*p); p++)
        if (value <= limit) value = value * 10 + (*p - '0');
    if (value > limit) value = limit;
    return true;
}

const char *skipBlanks(const char *p) {
    while (isBlank(*p)) p++;
    return p;
}

}  // namespace

bool isMoveLine(const char *line) {
    // The tests stop at the first mismatch, so a line shorter than four characters is never read
    // past its terminator.
    if (isFile(line[0]) && isRank(line[1]) && isFile(line[2]) && isRank(line[3])) return true;
    return castlingLength(line) != 0;
}

bool readMoveText(const char *line, char *out) {
    size_t length = strlen(line);
    while (length > 0 && isBlank(line[length - 1])) length--;
    if (length > (size_t)XBOARD_MOVE_CHARS) return false;
    memcpy(out, line, length);
    // The terminator must be in place before castlingLength reads out. The zeros sit at the even
    // indexes 0, 2 and 4.
    out[length] = 0;
    // The move reader knows castling by letters only.
    if (castlingLength(out) && out[0] == '0')
        for (size_t i = 0; i < length; i += 2) out[i] = 'O';
    return true;
}

int32_t readInt32(const char *text) {
    const char *p = skipBlanks(text);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    // The limit is one above INT32_MAX so that "-2147483648" is still told apart; a positive
    // number that large is cut to INT32_MAX below.
    if (!readUnsigned(p, (int64_t)1 << 31, value)) return 0;
    if (negative) return value >= ((int64_t)1 << 31) ? INT32_MIN : (int32_t)-value;
    return value > INT32_MAX ? INT32_MAX : (int32_t)value;
}

bool parseLevel(const char *args, XBoardLevel &level) {
    const char *p = skipBlanks(args);
    int64_t moves = 0, minutes = 0, seconds = 0;
    const int64_t maxMoves = 100000, maxMinutes = MAX_CLOCK_CENTIS;
    if (!readUnsigned(p, maxMoves, moves) || !isBlank(*p)) return false;
    p = skipBlanks(p);
    if (!readUnsigned(p, maxMinutes, minutes)) return false;
    if (*p == ':') {
        p++;
        if (!readUnsigned(p, (int64_t)MAX_CLOCK_CENTIS / 100, seconds)) return false;
    }
    if (*p && !isBlank(*p)) return false;
    double increment = 0.0;
    p = skipBlanks(p);
    if (*p) {
        char *end = nullptr;
        increment = strtod(p, &end);
        if (end == p) increment = 0.0;
    }
    // No negative, infinite or undefined increment; at most a day.
    if (!(increment >= 0.0)) increment = 0.0;
    if (increment > 86400.0) increment = 86400.0;

    // "5:30" gives 330000 ms. The limits on minutes and seconds keep this product far inside 64
    // bits before it is capped.
    int64_t baseMs = (minutes * 60 + seconds) * 1000;
    if (baseMs > (int64_t)MAX_CLOCK_CENTIS * 10) baseMs = (int64_t)MAX_CLOCK_CENTIS * 10;
    // The level is written only after the last check that can fail, which keeps it untouched on
    // false.
    level.movesPerControl = (int)moves;
    level.baseMs = baseMs;
    level.incrementMs = (int)std::lround(increment * 1000.0);
    return true;
}

int32_t readClockCentis(const char *text) {
    int32_t value = readInt32(text);
    // A front end sends a negative time once a clock has run out: nothing is left.
    if (value < 0) return 0;
    return value > MAX_CLOCK_CENTIS ? MAX_CLOCK_CENTIS : value;
}

void xboardMoveText(ChessMove move, int chess960, char *text) {
    if (chess960 && move != MOVE_NONE && (move & MOVE_CASTLE)) {
        strcpy(text, fileOf(moveTo(move)) > fileOf(moveFrom(move)) ? "O-O" : "O-O-O");
        return;
    }
    moveToCoordinate(move, text, 0);
}

void xboardVariationText(const ChessMove *moves, int count, int chess960, char *text, size_t size) {
    size_t used = 0;
    text[0] = 0;
    for (int i = 0; i < count; i++) {
        char move[MOVE_TEXT_SIZE];
        xboardMoveText(moves[i], chess960, move);
        size_t length = strlen(move);
        // Reserves a blank and the terminator. With size 10, two four-letter moves fill 9
        // characters plus the terminator, and a third is dropped whole.
        if (used + length + 2 > size) break;
        if (i > 0) text[used++] = ' ';
        memcpy(text + used, move, length + 1);
        used += length;
    }
}

int32_t xboardScore(int32_t score) {
    if (!isMateScore(score)) return score;
    // mateInMoves is negative when the side to move is mated.
    const int32_t moves = mateInMoves(score);
    // Mate in 3 gives 100003; mated in 2 arrives as -2 and gives -100002.
    return moves > 0 ? 100000 + moves : -100000 + moves;
}

bool parseOptionArgument(const char *args, XBoardOption &option) {
    const char *p = skipBlanks(args);
    const char *equals = strchr(p, '=');
    const char *end = equals ? equals : p + strlen(p);
    while (end > p && isBlank(end[-1])) end--;
    const size_t length = (size_t)(end - p);
    if (length == 0 || length >= sizeof option.name) return false;
    memcpy(option.name, p, length);
    option.name[length] = 0;
    option.hasValue = equals != nullptr;
    // Points into args, so the option is valid only as long as that text. Later "=" signs stay in
    // the value.
    option.value = equals ? equals + 1 : "";
    return true;
}

void xboardOptionText(const char *value, char *out, size_t size) {
    if (size == 0) return;
    size_t length = strchr(value, '"') ? 0 : strlen(value);
    if (length >= size) {
        // With size 4, "ab" plus a two-byte character starts at length 3, inside that character,
        // and steps back to 2, leaving "ab".
        length = size - 1;
        // Back to the first byte of the character that does not fit whole.
        while (length > 0 && ((unsigned char)value[length] & 0xC0) == 0x80) length--;
    }
    memcpy(out, value, length);
    out[length] = 0;
}

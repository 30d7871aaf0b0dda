// Annotated PGN: tags as read, the main line with evaluations, glyphs and the
// engine's better lines, wrapped below 80 columns.
#include "tools/annotatedpgn.h"

#include <algorithm>
#include <cstdio>

namespace {

// Writes one analysed game as PGN text. annotateGame puts out the tags, then walks the moves and
// adds tokens to a MoveText, which is broken into lines only at the end. A MoveClock built from
// the start position gives the side and number of each ply. The records before and after a move
// are compared through moveLossCp and glyphFor, which decide on the glyph and on the engine's line
// as a variation. Since a whole comment is one token, no line break falls inside it.
const size_t LINE_WIDTH = 79;

// A mate becomes the cap with the sign of its value, 0 counting as plus; other scores are clamped
// to -1000..1000. A difference of two results therefore stays within 2000 either way.
int cappedCp(const AnalyseScore &score) {
    if (score.mate) return score.value >= 0 ? ANNOTATION_SCORE_CAP_CP : -ANNOTATION_SCORE_CAP_CP;
    return std::max(-ANNOTATION_SCORE_CAP_CP, std::min(ANNOTATION_SCORE_CAP_CP, score.value));
}

// The side and move number of the position after ply moves of a game.
struct MoveClock {
    bool whiteStarts = true;
    int firstMove = 1;

    // Text without a side field leaves White to move, and text without readable counters leaves
    // the first move at 1.
    explicit MoveClock(const std::string &fen) {
        char side = 'w';
        int halfmove = 0, fullmove = 1;
        const size_t blank = fen.find(' ');
        if (blank != std::string::npos && blank + 1 < fen.size()) side = fen[blank + 1];
        // Fields 5 and 6: the counters.
        size_t field = 0, at = 0;
        // Stops at the fourth blank, so that "at" is the index of the fifth field, where the two
        // counters start.
        for (size_t i = 0; i < fen.size() && field < 4; i++)
            if (fen[i] == ' ') {
                field++;
                at = i + 1;
            }
        // Both counters must be read and the move number be positive, or the default of 1 stays.
        if (field == 4 && sscanf(fen.c_str() + at, "%d %d", &halfmove, &fullmove) == 2 && fullmove > 0)
            firstMove = fullmove;
        whiteStarts = side != 'b';
    }
    bool whiteMoves(int ply) const { return ((ply % 2) == 0) == whiteStarts; }
    // With Black to start at move 5, ply 0 gives 5 + 1 / 2 = 5 and ply 1 gives 5 + 2 / 2 = 6: the
    // added 1 makes the number rise after Black's first move.
    int number(int ply) const { return firstMove + (ply + (whiteStarts ? 0 : 1)) / 2; }
};

// Move text as tokens, joined by blanks and wrapped; a "(" takes the next
// token without a blank, a ")" joins the one before.
class MoveText {
public:
    void add(const std::string &token) { tokens.push_back(token); }
    std::string wrapped() const {
        std::string text, line;
        bool glue = false;
        for (const std::string &token : tokens) {
            const bool close = token == ")";
            // The extra 1 is the blank that would go before the token. An empty line is never
            // broken, so a token wider than the line still gets out.
            if (!line.empty() && !glue && !close && line.size() + 1 + token.size() > LINE_WIDTH) {
                text += line + "\n";
                line.clear();
            }
            if (!line.empty() && !glue && !close) line += ' ';
            line += token;
            glue = token == "(";
        }
        if (!line.empty()) text += line + "\n";
        return text;
    }

private:
    std::vector<std::string> tokens;
};

std::string escapeTag(const std::string &value) {
    std::string text;
    for (char c : value) {
        // Within a PGN tag value a quote would end the string and a backslash starts an escape, so
        // both get a backslash in front.
        if (c == '"' || c == '\\') text += '\\';
        text += c;
    }
    return text;
}

// Tested from the largest margin down, so the margins must not fall from inaccuracy to blunder.
// With the defaults a loss of 120 gives "$2"; one of 49, or a gain, gives null.
const char *glyphFor(int loss, const AnnotationMargins &margins) {
    if (loss >= margins.blunder) return "$4";
    if (loss >= margins.mistake) return "$2";
    if (loss >= margins.inaccuracy) return "$6";
    return nullptr;
}

std::string evalComment(const AnalyseScore &whiteScore) { return "{[%eval " + evalText(whiteScore) + "]}"; }

// The engine's line from the position after ply moves, as a variation.
void addVariation(MoveText &text, const MoveClock &clock, int ply, const AnalyseRecord &record) {
    // The record must hold at least one line. The caller adds a variation only after checking that
    // the moves of this line are not empty.
    const std::vector<std::string> &line = record.lines[0].pvSan;
    text.add("(");
    for (size_t i = 0; i < line.size(); i++) {
        const int at = ply + (int)i;
        // White's moves always carry a number, Black's only at the start of the variation. From
        // the usual start, ply 3 gives "2..." and ply 4 then "3.".
        if (clock.whiteMoves(at)) text.add(std::to_string(clock.number(at)) + ".");
        else if (i == 0) text.add(std::to_string(clock.number(at)) + "...");
        text.add(line[i]);
        if (i == 0) text.add(evalComment(record.whiteScore()));
    }
    text.add(")");
}

}  // namespace

// Both scores must be from the mover's side. From +120 to -100 the loss is 220; from a mate to
// +1400 it is 0, as both are capped at 1000.
int moveLossCp(const AnalyseScore &before, const AnalyseScore &afterForMover) {
    return cappedCp(before) - cappedCp(afterForMover);
}

std::string annotateGame(const AnalyseGame &game, const std::vector<const AnalyseRecord *> &records,
                         const AnnotationMargins &margins) {
    std::string out;
    bool annotator = false;
    for (const auto &tag : game.tags) {
        out += "[" + tag.first + " \"" + escapeTag(tag.second) + "\"]\n";
        annotator = annotator || tag.first == "Annotator";
    }
    if (!annotator) out += "[Annotator \"Vantrel\"]\n";
    out += "\n";

    const MoveClock clock(game.startFen);
    auto record = [&records](size_t ply) -> const AnalyseRecord * {
        return ply < records.size() ? records[ply] : nullptr;
    };
    MoveText text;
    bool numberBlack = true;  // a Black move needs its number (game start, after a comment)
    for (size_t k = 1; k <= game.moves.size(); k++) {
        // The number of moves played before this one: records[k - 1] is the position the move was
        // chosen in, records[k] the one it led to.
        const int ply = (int)k - 1;
        if (clock.whiteMoves(ply)) text.add(std::to_string(clock.number(ply)) + ".");
        else if (numberBlack) text.add(std::to_string(clock.number(ply)) + "...");
        text.add(game.san[k - 1]);
        numberBlack = false;

        const AnalyseRecord *before = record(k - 1), *after = record(k);
        // Without a comment here numberBlack stays false, so a Black move that follows directly
        // gets no number.
        if (!after || after->terminal) continue;
        bool better = false;
        // The engine's own choice is never given a glyph, even when the later search scores it
        // lower.
        if (before && !before->terminal && before->san != game.san[k - 1]) {
            // The record after the move is scored from the opponent's side, so it is negated to
            // compare with the one before.
            const int loss = moveLossCp(before->score(), after->score().negated());
            if (const char *glyph = glyphFor(loss, margins)) {
                text.add(glyph);
                better = !before->lines[0].pvSan.empty();
            }
        }
        // The order is fixed: glyph right after the move, then its evaluation, then the variation
        // that replaces the move.
        text.add(evalComment(after->whiteScore()));
        if (better) addVariation(text, clock, ply, *before);
        numberBlack = true;
    }
    if (game.errorPly >= 0)
        text.add("{the moves from ply " + std::to_string(game.errorPly) + " on could not be read}");
    text.add(game.result);
    out += text.wrapped();
    out += "\n";
    return out;
}

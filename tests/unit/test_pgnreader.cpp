// The PGN reader: elements and listener calls, block boundaries, the SAN forms
// and their errors, damaged files, and the replay of real files against
// pgn-extract's.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board/movetext.h"
#include "board_fixtures.h"
#include "movegen/movegen.h"
#include "pgn/pgnreader.h"
#include "pgn_recorder.h"
#include "test_support.h"

namespace {

// Feeds PGN text to ChessPGNReader and compares what its listener was told with the expected
// calls, moves, error codes and line numbers. Most tests hand a string to readPgnText and look at
// the RecordingListener it returns, where calls lists the events in sequence and games groups
// moves and errors by game. The tests share no state: each builds its own text, readers and
// listeners. The last two tests run pgn-extract on the same files, parse its output with
// refereeGames and walk both lists of games together; they are skipped where the tool is not
// installed.
class PgnReaderTest : public BoardTest {};

// The blank goes in front of a part once the text is no longer empty, so nothing leads or trails.
// An empty list gives "", which the tests below read as a game without replayed moves.
std::string joined(const std::vector<std::string> &parts) {
    std::string text;
    for (const std::string &part : parts) text += (text.empty() ? "" : " ") + part;
    return text;
}

TEST_F(PgnReaderTest, ReportsTagsCommentsGlyphsAndMovesInTheirOrder) {
    // The "]" inside the Site value must not end the tag, and the second game starts at its tag
    // with no blank line before its moves.
    RecordingListener got = readPgnText(
        "[Event \"x\"]\n[Site \"a ] b\"]\n\n1. e4 {good} e5 $14 2. Nf3 *\n\n[Event \"y\"]\n1. d4 *\n");
    // The comment and the glyph stand before "move e2e4" although the text has them after e4 and
    // e5: the listener hears of them while the movetext is read, and of the moves when the game is
    // replayed at its end. A listener that ties a comment to its move therefore has to use the
    // text handed over with the move, which is checked below.
    std::vector<std::string> expected = {
        "start",          "tag Event=x",   "tag Site=a ] b", "gamestart",   "comment good", "nag 14",
        "move e2e4",      "move e7e5",     "move g1f3",      "gameend",     "tag Event=y",  "gamestart",
        "move d2d4",      "gameend",       "end"};
    EXPECT_EQ(expected, got.calls);
    // moveComments runs on across games: three moves of the first game and one of the second make
    // four entries.
    ASSERT_EQ(4u, got.moveComments.size());
    EXPECT_EQ("good", got.moveComments[0]);
    EXPECT_EQ("", got.moveComments[1]);
}

TEST_F(PgnReaderTest, MoveCounterAndSideFollowTheMoves) {
    RecordingListener got = readPgnText("[Event \"e\"]\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1-0\n");
    ASSERT_EQ(1u, got.games.size());
    // The counter is the number of White moves already made: e4 gets 0, e5 and Nf3 get 1, Nc6 and
    // Bb5 get 2, a6 gets 3. The parentheses around the braced list keep the macro from taking its
    // commas as argument separators.
    EXPECT_EQ(std::vector<int>({0, 1, 1, 2, 2, 3}), got.games[0].counters);
    EXPECT_EQ(std::vector<int>({1, 0, 1, 0, 1, 0}), got.games[0].sides);
    EXPECT_EQ("e2e4 e7e5 g1f3 b8c6 f1b5 a7a6", joined(got.games[0].moves));
}

TEST_F(PgnReaderTest, MoveNumbersMayTouchTheMoveAndAnnounceBlack) {
    // Black is to move in this FEN, so the first move must be resolved for Black. Neither "1...e5"
    // nor "2.Nf3" has a blank between number and move.
    RecordingListener got =
        readPgnText("[FEN \"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1\"]\n\n1...e5 2.Nf3 *\n");
    ASSERT_EQ(1u, got.games.size());
    EXPECT_EQ("e7e5 g1f3", joined(got.games[0].moves));
    // Black's first move counts as the first move of the counter.
    EXPECT_EQ(std::vector<int>({1, 1}), got.games[0].counters);
}

TEST_F(PgnReaderTest, VariationsAreSkippedAndTheirCommentsKept) {
    RecordingListener got =
        readPgnText("[Event \"v\"]\n1. e4 (1. d4 {alt} d5 (1... Nf6 2. c4)) e5 (1... c5) 2. Nf3 *\n");
    // A ")" closes only the innermost variation: what follows it is still the outer one.
    RecordingListener nested =
        readPgnText("[Event \"n\"]\n1. e4 (1. d4 (1. c4 c5) d5 2. Nf3 (2. c4) Nf6) e5 2. Nf3 *\n");
    ASSERT_EQ(1u, nested.games.size());
    // If the first ")" led back to the main line, d5 would be taken as Black's answer to e4. That
    // is a legal move, so no error would show it; the comparison of the moves does.
    EXPECT_EQ("e2e4 e7e5 g1f3", joined(nested.games[0].moves));
    EXPECT_TRUE(nested.games[0].errors.empty());
    ASSERT_EQ(1u, got.games.size());
    EXPECT_EQ("e2e4 e7e5 g1f3", joined(got.games[0].moves));
    EXPECT_EQ(std::vector<std::string>({"alt"}), got.comments);
    // The comment inside the variation belongs to the last main-line move.
    EXPECT_EQ("alt", got.moveComments[0]);
}

TEST_F(PgnReaderTest, MovesWrittenAgainstBracketsAreKept) {
    // No blanks separate the elements here: "{", "(" and "[" each have to end the token before
    // them. The tag right after Nf3 also ends the first game, which has no result mark.
    RecordingListener got = readPgnText("[Event \"b\"]\n1.e4{good}e5(1...c5)2.Nf3[Event \"c\"]\n1.d4 *");
    ASSERT_EQ(2u, got.games.size());
    EXPECT_EQ("e2e4 e7e5 g1f3", joined(got.games[0].moves));
    EXPECT_TRUE(got.games[0].errors.empty());
    EXPECT_EQ("good", got.moveComments[0]);
    // The file ends right after the last token.
    EXPECT_EQ("d2d4", joined(got.games[1].moves));
}

TEST_F(PgnReaderTest, ElementsSpanningBlockBoundariesAreWhole) {
    const std::string game =
        "[Event \"a long event name\"]\n{a comment that is long enough} 1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 *\n";
    TempFiles files;
    // The padding moves the end of the first READ_BLOCK_SIZE bytes through the whole first game.
    // With the smallest pad the game ends exactly there, with the largest it begins there, and
    // each step between cuts it at another character, so tag, comment, move numbers and moves are
    // all split once.
    for (int pad = ChessPGNReader::READ_BLOCK_SIZE - game.size(); pad <= ChessPGNReader::READ_BLOCK_SIZE; pad++) {
        // The second copy shows that reading goes on correctly after the cut. The blanks in front
        // must not count as a game.
        std::string text = std::string((size_t)pad, ' ') + game + game;
        // The same text goes in once from memory and once through a file, since both ways must
        // give the same games.
        for (int fromFile = 0; fromFile < 2; fromFile++) {
            RecordingListener got;
            ChessPGNReader reader;
            if (fromFile) {
                ASSERT_EQ(1, reader.read(files.write(text).c_str(), &got, 0));
            } else {
                reader.readText(text.data(), text.size(), &got, 0);
            }
            ASSERT_EQ(2u, got.games.size()) << pad;
            for (const RecordedGame &g : got.games) {
                EXPECT_EQ("e2e4 e7e5 g1f3 b8c6 f1b5 a7a6", joined(g.moves)) << pad;
                EXPECT_TRUE(g.errors.empty()) << pad;
            }
            EXPECT_EQ(std::vector<std::string>({"a comment that is long enough", "a comment that is long enough"}),
                      got.comments)
                << pad;
            EXPECT_NE(got.calls.end(), std::find(got.calls.begin(), got.calls.end(), "tag Event=a long event name"));
        }
    }
}

// One position with one SAN token to play in it. The move field decides which half counts: with a
// move given, error is ignored; with "", flags is ignored.
struct SanCase {
    const char *fen;
    const char *token;
    const char *move;   // coordinate text (castling king to rook), or "" for an error
    unsigned error;     // expected error code when move is ""
    uint32_t flags;     // flags the move word must carry
};

TEST_F(PgnReaderTest, ResolvesEverySanFormAndRefusesTheRest) {
    const char *start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    // Both back ranks hold just kings and rooks, so both castlings are open to White.
    const char *castle = "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1";
    // The knights on b1 and f3 both reach d2, which makes the file letter in Nbd2 and Nfd2 matter.
    const char *knights = "4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1";
    const char *promote = "3rk3/4P3/8/8/8/8/8/4K3 w - - 0 1";
    // PGN_ERROR_PARSE marks a token that is malformed or fits no piece of the position, such as
    // Nd4 from the start, where neither knight reaches d4. PGN_ERROR_ILLEGAL marks a move or
    // castling that is well named but that the position forbids: a pinned piece, a blocked square,
    // a lost right, an attacked king. For the pinned b3 knight, the king on a4 and the bishop on
    // c2 lie on one diagonal, so Nd2 can mean f3d2 alone.
    const SanCase cases[] = {
        {start, "e4", "e2e4", 0, MOVE_DOUBLE_PUSH},
        {start, "e3", "e2e3", 0, 0},
        {start, "Nf3", "g1f3", 0, 0},
        {start, "Nf3+!?", "g1f3", 0, 0},
        {start, "Nf3x", "", PGN_ERROR_PARSE, 0},
        {start, "Nf3!!!", "", PGN_ERROR_PARSE, 0},
        {start, "Nd4", "", PGN_ERROR_PARSE, 0},
        {start, "e5", "", PGN_ERROR_PARSE, 0},
        {start, "Zz", "", PGN_ERROR_PARSE, 0},
        {start, "--", "", PGN_ERROR_PARSE, 0},
        {start, "Nf3!!!!!!!!!!!!!!!!", "", PGN_ERROR_PARSE, 0},  // longer than a move entry holds
        {start, "O-O", "", PGN_ERROR_ILLEGAL, 0},                 // pieces between king and rook
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", "exf6", "e5f6", 0, MOVE_EN_PASSANT},
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", "exd5", "e4d5", 0, 0},
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", "ed5", "", PGN_ERROR_PARSE, 0},
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", "cxd5", "", PGN_ERROR_PARSE, 0},
        {knights, "Nbd2", "b1d2", 0, 0},
        {knights, "Nfd2", "f3d2", 0, 0},
        {knights, "Nd2", "b1d2", 0, 0},  // neither pinned: the lower square
        {"7k/8/8/8/K7/1N3N2/2b5/8 w - - 0 1", "Nd2", "f3d2", 0, 0},  // b3 is pinned
        {"4k3/8/R7/8/8/8/8/R3K3 w - - 0 1", "R1a3", "a1a3", 0, 0},
        {"4k3/8/R7/8/8/8/8/R3K3 w - - 0 1", "R6a3", "a6a3", 0, 0},
        {"4k3/8/8/8/7Q/8/8/4r1K1 w - - 0 1", "Qh4xe1", "h4e1", 0, 0},
        {"4k3/8/8/8/8/8/4r3/4K3 w - - 0 1", "Kxe2", "e1e2", 0, 0},
        {"4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1", "Bd3", "", PGN_ERROR_ILLEGAL, 0},  // pinned to its king
        {"4k3/8/8/8/8/8/8/4KN2 w - - 0 1", "Ng3", "f1g3", 0, 0},
        {promote, "e8=Q+", "", PGN_ERROR_ILLEGAL, 0},  // the rook stands on d8, e8 is taken by the king
        {"3r4/4P1k1/8/8/8/8/8/4K3 w - - 0 1", "e8=Q", "e7e8q", 0, 0},
        {"3r4/4P1k1/8/8/8/8/8/4K3 w - - 0 1", "e8Q", "e7e8q", 0, 0},
        {"3r4/4P1k1/8/8/8/8/8/4K3 w - - 0 1", "exd8=N+", "e7d8n", 0, 0},
        {"3r4/4P1k1/8/8/8/8/8/4K3 w - - 0 1", "e8=K", "", PGN_ERROR_PARSE, 0},
        {"3r4/4P1k1/8/8/8/8/8/4K3 w - - 0 1", "e8=", "", PGN_ERROR_PARSE, 0},
        {"3r4/4P1k1/8/8/8/8/8/4K3 w - - 0 1", "e8", "", PGN_ERROR_ILLEGAL, 0},  // a pawn must promote
        {"6k1/8/4P3/8/8/8/8/4K3 w - - 0 1", "e7=Q", "", PGN_ERROR_PARSE, 0},
        {"4k3/8/8/8/8/8/4p3/6K1 b - - 0 1", "e1=R", "e2e1r", 0, 0},
        {castle, "O-O", "e1h1", 0, MOVE_CASTLE},
        {castle, "0-0-0", "e1a1", 0, MOVE_CASTLE},
        {castle, "O-O!?", "e1h1", 0, MOVE_CASTLE},
        {castle, "O-O-O-", "", PGN_ERROR_PARSE, 0},
        {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w - - 0 1", "O-O", "", PGN_ERROR_ILLEGAL, 0},  // no right
        {"5rk1/8/8/8/8/8/8/R3K2R w KQ - 0 1", "O-O", "", PGN_ERROR_ILLEGAL, 0},                  // through f1
        {"4kr2/8/8/8/8/8/8/R3K2R w KQ - 0 1", "O-O-O", "e1a1", 0, MOVE_CASTLE},
        {"4k3/8/8/8/8/8/8/R3K2r w Q - 0 1", "O-O", "", PGN_ERROR_ILLEGAL, 0},  // no rook of its own
        {"4k3/8/8/8/4r3/8/8/R3K2R w KQ - 0 1", "O-O", "", PGN_ERROR_ILLEGAL, 0},  // out of check
        {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3KB1R w KQkq - 0 1", "O-O", "", PGN_ERROR_ILLEGAL, 0},
        // Chess960: the king and the castling rook of the position, Shredder-FEN and X-FEN letters.
        {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1", "O-O", "e1g1", 0, MOVE_CASTLE},
        {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1", "O-O-O", "e1b1", 0, MOVE_CASTLE},
        {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w KQkq - 0 1", "O-O-O", "e1b1", 0, MOVE_CASTLE},
        {"rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1", "O-O", "b1h1", 0, MOVE_CASTLE},
        {"rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1", "O-O-O", "b1a1", 0, MOVE_CASTLE},
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", "O-O", "", PGN_ERROR_ILLEGAL, 0},
    };
    for (const SanCase &c : cases) {
        // Each case becomes a whole game of one move, so the token passes through the tokenizer
        // and the FEN setup and not just the SAN resolver.
        std::string text = std::string("[FEN \"") + c.fen + "\"]\n\n1. " + c.token + " *\n";
        RecordingListener got = readPgnText(text);
        ASSERT_EQ(1u, got.games.size()) << c.token;
        const RecordedGame &game = got.games[0];
        // An empty move string means that the token must be refused.
        if (*c.move) {
            EXPECT_TRUE(game.errors.empty()) << c.fen << " " << c.token << " error " << joined(game.errorTexts);
            ASSERT_EQ(1u, game.moves.size()) << c.fen << " " << c.token;
            EXPECT_EQ(c.move, game.moves[0]) << c.fen << " " << c.token;
            // This asks that the listed flags are present and lets others pass; with flags 0 it
            // checks nothing. The search in the generated moves below compares the whole word and
            // so catches a flag too many.
            EXPECT_EQ(c.flags, game.words[0] & c.flags) << c.token;
            // The word is the one the move generator makes for that move.
            ChessBoard board;
            setBoard(board, c.fen);
            ChessMoveList legal;
            // The board is set up afresh from the FEN, so the legal moves belong to the position
            // before the token was played.
            int n = generateLegalMoves(board, legal, board.inCheck());
            bool found = false;
            for (int i = 0; i < n; i++) found = found || legal[i].move == game.words[0];
            EXPECT_TRUE(found) << c.fen << " " << c.token;
        } else {
            EXPECT_TRUE(game.moves.empty()) << c.fen << " " << c.token;
            // A refused token must give exactly one error: none would hide the fault, and two
            // would count the game twice.
            ASSERT_EQ(1u, game.errors.size()) << c.fen << " " << c.token;
            EXPECT_EQ(c.error, game.errors[0]) << c.fen << " " << c.token;
        }
    }
}

// Inside a tag's quotes \" is a quote and \\ a backslash; the tag ends at
// its real closing quote and the games around it are read.
TEST_F(PgnReaderTest, EscapedQuotesAndBackslashesStayInsideTheTagValue) {
    // Raw strings hold the backslashes just as a PGN file does. In the third case the second
    // backslash belongs to the escape, so the quote after it closes the value; in the first the
    // quote itself is escaped and the value runs on.
    const struct {
        const char *tag, *value;
    } cases[] = {
        {R"([Event "a \" b"])", R"(a " b)"},
        {R"([Event "a \\ b"])", R"(a \ b)"},
        {R"([Event "ends in \\"])", R"(ends in \)"},
        {R"([Event "\"quoted\""])", R"("quoted")"},
        {R"([Event "a \n b"])", R"(a \n b)"},  // no escape: kept as written
        {R"([Event "] \" ]"])", R"(] " ])"},
    };
    for (const auto &c : cases) {
        // The Site tag and the second game show where the reader thinks the value ended. Had it
        // stopped at the wrong quote, "tag Site=s" would not be the third call or a game would be
        // lost.
        RecordingListener got =
            readPgnText(std::string(c.tag) + "\n[Site \"s\"]\n\n1. e4 e5 *\n\n[Event \"next\"]\n\n1. d4 *\n");
        // calls[0] is "start", so the tags stand at 1 and 2. The size has to be asserted before
        // these are indexed.
        ASSERT_GE(got.calls.size(), 3u) << c.tag;
        EXPECT_EQ(std::string("tag Event=") + c.value, got.calls[1]) << c.tag;
        EXPECT_EQ("tag Site=s", got.calls[2]) << c.tag;
        ASSERT_EQ(2u, got.games.size()) << c.tag;
        EXPECT_EQ("e2e4 e7e5", joined(got.games[0].moves)) << c.tag;
        EXPECT_TRUE(got.games[0].errors.empty()) << c.tag;
        EXPECT_EQ("d2d4", joined(got.games[1].moves)) << c.tag;
    }
}

// A tag's value that is still open at the end of its line never closes: that
// game is reported once, at the tag's line, and not replayed; the next game
// is read as usual.
TEST_F(PgnReaderTest, ATagThatNeverClosesIsAnErrorOfItsGameOnly) {
    const std::string next = "[Event \"next\"]\n\n1. d4 d5 *\n";
    const struct {
        const char *name;
        std::string text;
        int line;
        unsigned flags;
    } cases[] = {
        {"open quote", "[Event \"x\"]\n[Site \"never closed]\n\n1. e4 e5 *\n\n" + next, 2, 0},
        {"escaped closing quote", "[Event \"a \\\"]\n\n1. e4 *\n\n" + next, 1, 0},
        {"crlf", "[Event \"open\r\n\r\n1. e4 *\r\n\r\n" + next, 1, 0},
        // With CR alone ending lines the value still ends at its line's end.
        {"cr only", "[Event \"open\r[Site \"s\"]\r\r1. e4 *\r\r" + next, 1, 0},
        {"without replay", "[Event \"open\n\n1. e4 *\n\n" + next, 1, PGN_NO_REPLAY},
    };
    for (const auto &c : cases) {
        RecordingListener got = readPgnText(c.text, c.flags);
        ASSERT_EQ(2u, got.games.size()) << c.name;
        // The moves after the damaged tag are left out on purpose: the lost tag could have been
        // the FEN, and then they would be played from the wrong position.
        EXPECT_TRUE(got.games[0].moves.empty()) << c.name;
        // The last case expects this error too, so a tag fault is reported even when PGN_NO_REPLAY
        // keeps the moves from being played.
        EXPECT_EQ(std::vector<unsigned>({PGN_ERROR_TAG}), got.games[0].errors) << c.name;
        EXPECT_EQ(std::vector<int>({c.line}), got.games[0].errorLines) << c.name;
        EXPECT_TRUE(got.games[1].errors.empty()) << c.name;
        // Under PGN_NO_REPLAY a sound game has no moves either, so there is nothing to compare.
        if (!c.flags) {
            EXPECT_EQ("d2d4 d7d5", joined(got.games[1].moves)) << c.name;
        }
        EXPECT_EQ("end", got.calls.back()) << c.name;
    }
    // A tag left open by the end of the file is reported too.
    RecordingListener last = readPgnText("[Event \"g\"]\n\n1. e4 *\n\n[Event \"open");
    // The open tag counts as a second game although no movetext follows it, which gives its error
    // a game to belong to.
    ASSERT_EQ(2u, last.games.size());
    EXPECT_EQ(std::vector<unsigned>({PGN_ERROR_TAG}), last.games[1].errors);
}

// A comment still open at the end of the file, or a variation still open at
// the end of its game, swallows what follows: it is an error of the game it
// began in, reported at the line where it began; the moves before it count.
TEST_F(PgnReaderTest, ACommentOrVariationNeverClosedIsAnErrorOfItsGame) {
    const std::string second = "\n\n[Event \"second\"]\n\n1. d4 d5 *\n";
    // Length and depth must not change the result: the comment is 200,000 characters long and the
    // brackets nest 100,000 deep, where one function call per bracket could use up the stack.
    const std::string longText(200000, 'x');
    const std::string manyOpen(100000, '(');
    const struct {
        const char *name;
        std::string text;
        // An open comment runs through the next game's tag to the end of the file, leaving 1 game.
        // An open variation ends at that tag, so the second game is still found and the count is
        // 2.
        size_t games;
        int line;
        unsigned flags;
    } cases[] = {
        {"comment", "[Event \"a\"]\n\n1. e4 e5\n2. Nf3 {" + longText + second, 1, 4, 0},
        {"comment, skipped", "[Event \"a\"]\n\n1. e4 e5\n2. Nf3 {" + longText + second, 1, 4, PGN_SKIP_COMMENTS},
        {"variation at the end of the file", "1. e4 e5\n2. Nf3 " + manyOpen + " Nc6 *\n", 1, 2, 0},
        {"variation before the next game", "1. e4 e5 2. Nf3\n(2. Bc4 Nc6\n*" + second, 2, 2, 0},
    };
    for (const auto &c : cases) {
        RecordingListener got = readPgnText(c.text, c.flags);
        ASSERT_EQ(c.games, got.games.size()) << c.name;
        // Nf3 stands directly before the opening sign, so it shows that the last move before the
        // damage is kept.
        EXPECT_EQ("e2e4 e7e5 g1f3", joined(got.games[0].moves)) << c.name;
        EXPECT_EQ(std::vector<unsigned>({PGN_ERROR_UNCLOSED}), got.games[0].errors) << c.name;
        EXPECT_EQ(std::vector<int>({c.line}), got.games[0].errorLines) << c.name;
        if (c.games == 2) {
            EXPECT_TRUE(got.games[1].errors.empty()) << c.name;
            EXPECT_EQ("d2d4 d7d5", joined(got.games[1].moves)) << c.name;
        }
    }
    // Closed ones are no error, however deep.
    RecordingListener closed = readPgnText("1. e4 " + manyOpen + std::string(100000, ')') + " e5 {c} *\n");
    ASSERT_EQ(1u, closed.games.size());
    EXPECT_TRUE(closed.games[0].errors.empty());
    EXPECT_EQ("e2e4 e7e5", joined(closed.games[0].moves));
}

// Every castling the move generator finds in the Chess960 test positions and
// one move after them, written O-O or O-O-O, replays as that move; and an
// inner rook named by the FEN tag's castling field castles in a game.
TEST_F(PgnReaderTest, EveryChess960CastlingReplays) {
    int castlings = 0;
    // Takes each legal castling of the board, writes it in SAN and asks resolveSanMove for the
    // same move word. It works directly on the board, without a reader, and keeps a move list of
    // its own, so the caller's list stays intact.
    auto check = [&](ChessBoard &board, const std::string &fen) {
        ChessMoveList moves;
        const int n = generateLegalMoves(board, moves, board.inCheck());
        for (int i = 0; i < n; i++) {
            const ChessMove move = moves[i].move;
            if (!(move & MOVE_CASTLE)) continue;
            // A castling word has the rook's square as its target, so comparing files tells the
            // side whatever the setup: e1b1 points to a lower file and is O-O-O, b1h1 points to a
            // higher one and is O-O.
            const bool queenSide = fileOf(moveTo(move)) < fileOf(moveFrom(move));
            EXPECT_EQ(move, resolveSanMove(queenSide ? "O-O-O" : "O-O", board)) << fen;
            // Counted so that the test cannot pass by finding no castlings; the total is checked
            // after the loop.
            castlings++;
        }
    };
    for (const PerftLine &line : readPerftFile("perft-chess960.epd")) {
        ChessBoard board;
        // A fatal assertion inside a helper returns from that helper alone. This wrapper ends the
        // test as well, so that no moves are generated on a board that was not set up.
        ASSERT_NO_FATAL_FAILURE(setBoard(board, line.fen.c_str()));
        check(board, line.fen);
        ChessMoveList moves;
        const int n = generateLegalMoves(board, moves, board.inCheck());
        for (int i = 0; i < n; i++) {
            ChessUndo undo;
            // The list was generated for the position before the move, so each move has to be
            // taken back with its own undo record before the next one is made.
            board.makeMove(moves[i].move, undo);
            check(board, line.fen);
            board.unmakeMove(moves[i].move, undo);
        }
    }
    EXPECT_GT(castlings, 50);

    // The replayed texts name the king's and the rook's squares: e1b1 is the king on e1 castling
    // with the rook on b1. In the last game king and rook stand side by side, and f1g1 must still
    // be a castling and not a king step onto its own rook.
    const struct {
        const char *fen, *moves, *replayed;
    } games[] = {
        {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1", "1. O-O-O O-O", "e1b1 e8g8"},
        {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w KQkq - 0 1", "1. O-O O-O-O", "e1g1 e8b8"},
        {"rr2k2r/ppppppp1/8/8/8/8/PPPPPPP1/RR2K2R w BHbh - 0 1", "1. O-O-O O-O", "e1b1 e8h8"},
        // The inner rook castles; the outer one is still there to move.
        {"rr2k2r/ppppppp1/8/8/8/8/PPPPPPP1/RR2K2R w KQkb - 0 1", "1. O-O O-O-O 2. a4 a5 3. Ra3 Ra6",
         "e1h1 e8b8 a2a4 a7a5 a1a3 a8a6"},
        {"bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w GEge - 0 1", "1. Ng3 Ng6 2. O-O O-O", "h1g3 h8g6 f1g1 f8g8"},
    };
    for (const auto &g : games) {
        RecordingListener got = readPgnText(std::string("[Variant \"chess960\"]\n[FEN \"") + g.fen + "\"]\n\n" +
                                            g.moves + " *\n");
        ASSERT_EQ(1u, got.games.size()) << g.fen;
        EXPECT_TRUE(got.games[0].errors.empty()) << g.fen << " " << got.calls.back();
        EXPECT_EQ(g.replayed, joined(got.games[0].moves)) << g.fen;
    }
}

TEST_F(PgnReaderTest, AnErrorEndsItsGameOnlyAndNamesTheLineOfTheMove) {
    RecordingListener got =
        readPgnText("[Event \"a\"]\n\n1. e4 e5\n2. Ke3 Nc6 3. Nf3 *\n\n[Event \"b\"]\n\n1. d4 d5 *\n");
    ASSERT_EQ(2u, got.games.size());
    // Nc6 and Nf3 after the bad move are not reported, though both could be played after e5 by the
    // side whose turn it is or comes next: the replay stops at the first error.
    EXPECT_EQ("e2e4 e7e5", joined(got.games[0].moves));
    ASSERT_EQ(1u, got.games[0].errors.size());
    // The king on e1 cannot reach e3 in one step, so no piece fits the token and the code is
    // PGN_ERROR_PARSE.
    EXPECT_EQ((unsigned)PGN_ERROR_PARSE, got.games[0].errors[0]);
    EXPECT_EQ("Ke3", got.games[0].errorTexts[0]);
    EXPECT_EQ(4, got.games[0].errorLines[0]);  // lines count from 1
    EXPECT_EQ("d2d4 d7d5", joined(got.games[1].moves));
}

TEST_F(PgnReaderTest, AFirstGameWithoutTagsIsReplayedFromTheStart) {
    const std::string text = "1. e4 e5 2. Nf3 *\n[Event \"b\"]\n1. d4 *\n";
    RecordingListener got = readPgnText(text);
    ASSERT_EQ(2u, got.games.size());
    // No tag precedes the first game, and started stays false for it, yet it is recorded with its
    // moves and its end. A listener must not rely on a start call to set up its data for such a
    // game.
    EXPECT_FALSE(got.games[0].started);
    EXPECT_EQ("e2e4 e7e5 g1f3", joined(got.games[0].moves));
    EXPECT_TRUE(got.games[1].started);
    EXPECT_EQ("d2d4", joined(got.games[1].moves));
    // The same reader on a second text starts again from the standard position.
    ChessPGNReader reader;
    // The first reading ends after 1. d4 with Black to move. If that board were kept, the 1. e4 of
    // the second reading would find no white piece to move and give an error.
    RecordingListener first, second;
    reader.readText(text.data(), text.size(), &first, 0);
    reader.readText(text.data(), text.size(), &second, 0);
    ASSERT_EQ(2u, second.games.size());
    EXPECT_EQ("e2e4 e7e5 g1f3", joined(second.games[0].moves));
    EXPECT_TRUE(second.games[0].errors.empty());
}

TEST_F(PgnReaderTest, FlagsSkipCommentsGlyphsAndTheReplay) {
    const std::string text = "[Event \"f\"]\n1. e4 {c} $1 e5 *\n";
    // Dropping comments and glyphs must leave the replay as it is. The flags are bits and can be
    // combined.
    RecordingListener skipped = readPgnText(text, PGN_SKIP_COMMENTS | PGN_IGNORE_NAGS);
    EXPECT_TRUE(skipped.comments.empty());
    EXPECT_TRUE(skipped.nags.empty());
    ASSERT_EQ(1u, skipped.games.size());
    EXPECT_EQ("e2e4 e7e5", joined(skipped.games[0].moves));
    // The game is still counted under either of the next two flags, just without moves, so a
    // listener can count games without paying for the replay.
    RecordingListener unreplayed = readPgnText(text, PGN_NO_REPLAY);
    ASSERT_EQ(1u, unreplayed.games.size());
    EXPECT_TRUE(unreplayed.games[0].moves.empty());
    RecordingListener noMoves = readPgnText(text, PGN_SKIP_MOVETEXT);
    ASSERT_EQ(1u, noMoves.games.size());
    EXPECT_TRUE(noMoves.games[0].moves.empty());
}

TEST_F(PgnReaderTest, MissingFileIsErrorZeroWithoutStartOrEnd) {
    RecordingListener got;
    ChessPGNReader reader;
    // read gives 0 for a file it cannot open and 1 in the other tests. The error call carries code
    // 0 and the path, and since the whole list is compared, neither a start nor an end call may
    // surround it.
    EXPECT_EQ(0, reader.read("/nonexistent/games.pgn", &got, 0));
    EXPECT_EQ(std::vector<std::string>({"error 0 /nonexistent/games.pgn"}), got.calls);
}

// Damaged and hostile input: every case must end in onEnd with every game
// closed, and where it matters the good games around the damage survive.
struct DamagedCase {
    const char *name;
    std::string text;
    std::vector<std::string> moves;  // moves of each game, joined; empty to skip the check
};

TEST_F(PgnReaderTest, DamagedFilesAreReadToTheEndWithoutHarm) {
    const std::string good = "[Event \"g\"]\n\n1. e4 e5 2. Nf3 *\n\n";
    std::string junk;
    // A fixed formula makes the junk the same on each run. The factor 7919 is odd, so 256 steps in
    // a row visit each byte value once; quotes, brackets, line ends and zero bytes all occur.
    for (int i = 0; i < 20000; i++) junk += (char)((i * 7919 + 13) % 256);
    std::string nul = good;
    // The byte before "e5" is the blank after e4, so the text becomes e4, a zero byte, e5. Both
    // moves are expected, which means the zero byte has to separate tokens as a blank does.
    nul[good.find("e5") - 1] = '\0';
    std::string longTag = "[Event \"" + std::string(5000, 'x') + "\"]\n1. e4 *\n";
    // In the moves column "" stands for a game that is there but has no replayed move, as after an
    // impossible FEN, while {} skips the comparison. The junk case skips it because the random
    // quotes and brackets may take the good game with them.
    const DamagedCase cases[] = {
        {"empty", "", {}},
        {"empty lines", std::string(10000, '\n'), {}},
        {"crlf", "[Event \"g\"]\r\n\r\n1. e4 e5\r\n2. Nf3 *\r\n", {"e2e4 e7e5 g1f3"}},
        {"cr", "[Event \"g\"]\r\r1. e4 e5\r2. Nf3 *\r", {"e2e4 e7e5 g1f3"}},
        {"nul bytes", nul, {"e2e4 e7e5 g1f3"}},
        {"binary junk", junk + "\n" + good, {}},
        {"overlong tag", longTag + good, {"e2e4", "e2e4 e7e5 g1f3"}},
        {"overlong comment", "[Event \"c\"]\n1. e4 {" + std::string(100000, 'c') + "} e5 *\n" + good,
         {"e2e4 e7e5", "e2e4 e7e5 g1f3"}},
        {"overlong token", "[Event \"t\"]\n1. e4 " + std::string(100000, 'N') + " *\n" + good, {"e2e4", "e2e4 e7e5 g1f3"}},
        {"unterminated comment", good + "[Event \"u\"]\n1. e4 {never closed e5 2. Nf3", {"e2e4 e7e5 g1f3", "e2e4"}},
        {"unterminated quote", "[Event \"never closed]\n1. e4 *\n", {}},
        {"unbalanced close", "[Event \"p\"]\n1. e4 ) ) e5 2. Nf3 *\n" + good, {"e2e4 e7e5 g1f3", "e2e4 e7e5 g1f3"}},
        {"unclosed variation", "[Event \"p\"]\n1. e4 ( 1. d4 d5 *\n\n" + good, {"e2e4", "e2e4 e7e5 g1f3"}},
        {"invalid fen", "[FEN \"not a fen\"]\n1. e4 *\n" + good, {"", "e2e4 e7e5 g1f3"}},
        {"two white kings", "[FEN \"4k3/8/8/8/8/8/8/K3K3 w - - 0 1\"]\n1. Kb2 *\n" + good, {"", "e2e4 e7e5 g1f3"}},
        {"side not to move in check", "[FEN \"4k3/8/8/8/8/8/8/4R1K1 w - - 0 1\"]\n1. Kg2 *\n" + good,
         {"", "e2e4 e7e5 g1f3"}},
        {"pawn on the first rank", "[FEN \"4k3/8/8/8/8/8/8/P3K3 w - - 0 1\"]\n1. Kd2 *\n" + good, {"", "e2e4 e7e5 g1f3"}},
        {"no moves", "[Event \"n\"]\n[Result \"1-0\"]\n\n*\n\n" + good, {"", "e2e4 e7e5 g1f3"}},
        {"tags only", "[Event \"n\"]\n[Result \"1-0\"]\n", {}},
    };
    for (const DamagedCase &c : cases) {
        RecordingListener got = readPgnText(c.text);
        // Needed before front and back, which are undefined on an empty vector.
        ASSERT_FALSE(got.calls.empty()) << c.name;
        EXPECT_EQ("start", got.calls.front()) << c.name;
        EXPECT_EQ("end", got.calls.back()) << c.name;
        if (!c.moves.empty()) {
            std::vector<std::string> moves;
            for (const RecordedGame &g : got.games) moves.push_back(joined(g.moves));
            // Comparing the whole vector also checks the number of games, so a damaged game that
            // vanishes or splits in two is noticed.
            EXPECT_EQ(c.moves, moves) << c.name;
        }
    }
    // An overlong tag keeps its first 1023 characters at most.
    RecordingListener got = readPgnText(longTag);
    ASSERT_GE(got.calls.size(), 2u);
    // The recorded call is the 10 characters "tag Event=" followed by the value, so the limit is
    // the buffer size plus that prefix. The check after it makes sure the start of the value
    // survives.
    EXPECT_LE(got.calls[1].size(), strlen("tag Event=") + ChessPGNReader::TOKEN_BUFFER_SIZE);
    EXPECT_EQ(0u, got.calls[1].find("tag Event=xxxx"));
    // An impossible FEN is reported as such.
    RecordingListener fen = readPgnText("[FEN \"4k3/8/8/8/8/8/8/K3K3 w - - 0 1\"]\n1. Kb2 *\n");
    ASSERT_EQ(1u, fen.games.size());
    // One error in the list also means that Kb2 was not tried on the rejected board.
    EXPECT_EQ(std::vector<unsigned>({PGN_ERROR_FEN}), fen.games[0].errors);
}

// The games of a PGN file as pgn-extract replays them: tags and coordinate moves.
struct RefereeGame {
    // Keyed by tag name, so a name that occurs twice in a game keeps its last value.
    std::map<std::string, std::string> tags;
    std::vector<std::string> moves;
};

// Looks in two fixed places and does not search PATH. An empty result tells the callers to skip
// their test.
std::string findPgnExtract() {
    for (const char *path : {"/usr/games/pgn-extract", "/usr/bin/pgn-extract"})
        if (access(path, X_OK) == 0) return path;
    return "";
}

// Runs the tool on one file, collects its output and cuts it into games at each tag line that
// follows moves. If the pipe cannot be opened the list is empty, and the callers then miss their
// games.
std::vector<RefereeGame> refereeGames(const std::string &tool, const std::string &file) {
    std::vector<RefereeGame> games;
    // The options ask for coordinate moves without comments, glyphs, variations and results, which
    // leaves tag lines and plain move words to parse. The tool's messages are discarded so that
    // they do not mix with the test output.
    std::string command = tool + " -s -Wuci -C -N -V --noresults '" + file + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return games;
    std::string all;
    char buffer[4096];
    // The output is read until nothing more comes and before pclose, so the tool can write all of
    // it.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) all.append(buffer, n);
    pclose(pipe);
    std::istringstream in(all);
    std::string line;
    RefereeGame game;
    bool inMoves = false;
    // Stores the game collected so far and starts an empty one. Blank output leaves neither tags
    // nor moves, and then nothing is stored.
    auto flush = [&]() {
        if (!game.tags.empty() || !game.moves.empty()) games.push_back(game);
        game = RefereeGame();
        inMoves = false;
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            // A tag ends a game only once moves have been seen, so the tags of one header stay
            // together.
            if (inMoves) flush();
            size_t blank = line.find(' '), quote = line.find('"');
            std::string name = line.substr(1, blank - 1);
            // For [Event "x"] the blank is at 6 and the quotes at 7 and 9: the name is 5
            // characters from 1, the value 1 character from 8. Searching the closing quote from
            // the right keeps quotes inside the value, with their backslashes as written.
            std::string value = line.substr(quote + 1, line.rfind('"') - quote - 1);
            game.tags[name] = value;
        } else if (!line.empty()) {
            inMoves = true;
            std::istringstream words(line);
            for (std::string word; words >> word;) {
                if (word == "*" || word == "1-0" || word == "0-1" || word == "1/2-1/2") continue;
                // The reader's coordinate text has a small promotion letter, as in e7e8q, so e7e8Q
                // from the tool has to be lowered before the two can be compared.
                std::transform(word.begin(), word.end(), word.begin(), ::tolower);
                game.moves.push_back(word);
            }
        }
    }
    // No tag line follows the last game, so it has to be stored here.
    flush();
    return games;
}

// Replays with the reader, writing castling as the king's move (as pgn-extract does).
struct PlainGame {
    std::string event, fen;
    std::vector<std::string> moves;
    bool failed = false;
};

// Collects one game in current and moves it to games at onGameEnd, which also clears it. A game
// without a start call is therefore still stored, with empty event and fen, and nothing leaks into
// the next one.
class CoordinateListener : public ChessPGNListener {
public:
    std::vector<PlainGame> games;
    PlainGame current;
    void onGameStart(ChessPGNReader &reader) override {
        current.event = reader.getTag("Event");
        current.fen = reader.getTag("FEN");
    }
    void onMove(ChessPGNReader &, const PGNMoveEntry &, const ChessMove *move, const char *) override {
        char text[MOVE_TEXT_SIZE];
        // With 0 as last argument castling is written with the king's target square, where the
        // texts of RecordingListener name the rook's square.
        moveToCoordinate(*move, text, 0);
        current.moves.push_back(text);
    }
    // Moves made before the error stay in current, and the comparison below uses their number.
    void onError(ChessPGNReader &, unsigned, const char *) override { current.failed = true; }
    void onGameEnd(ChessPGNReader &) override {
        games.push_back(current);
        current = PlainGame();
    }
};

TEST_F(PgnReaderTest, ReplaysEveryRealGameAsPgnExtractDoes) {
    const std::string tool = findPgnExtract();
    if (tool.empty()) GTEST_SKIP() << "pgn-extract is not installed (Debian package pgn-extract)";
    const std::string dir = std::string(VANTREL_TESTDATA) + "/pgn";
    DIR *listing = opendir(dir.c_str());
    ASSERT_NE(nullptr, listing);
    std::vector<std::string> files;
    while (dirent *entry = readdir(listing))
        if (strstr(entry->d_name, ".pgn")) files.push_back(dir + "/" + entry->d_name);
    closedir(listing);
    // Without this an empty directory would pass unnoticed.
    ASSERT_FALSE(files.empty());
    // readdir gives no fixed order; sorting makes failures appear in the same sequence on each
    // run.
    std::sort(files.begin(), files.end());
    int compared = 0;
    for (const std::string &file : files) {
        CoordinateListener ours;
        ChessPGNReader reader;
        ASSERT_EQ(1, reader.read(file.c_str(), &ours, 0));
        std::vector<RefereeGame> theirs = refereeGames(tool, file);
        // pgn-extract leaves out the games it rejects; walk both lists in order.
        size_t j = 0;
        for (const PlainGame &game : ours.games) {
            // True when the next unused game of pgn-extract has the same Event and FEN as this
            // one. A missing FEN is taken as "", and count asks for it first because operator[]
            // would add the key.
            bool present = j < theirs.size() && theirs[j].tags["Event"] == game.event &&
                           (theirs[j].tags.count("FEN") ? theirs[j].tags["FEN"] : "") == game.fen;
            if (game.failed) {
                // A refused game may still appear in the tool's output if it goes no further than
                // the reader did. More moves there than here would mean that the tool accepted
                // what the reader refused.
                EXPECT_FALSE(present && theirs[j].moves.size() > game.moves.size())
                    << file << ": pgn-extract accepts a game the reader refuses: " << game.event;
                // The entry belongs to the refused game and must be used up, or the following
                // games would be compared with the wrong neighbour.
                if (present) j++;
                continue;
            }
            // Fatal, because after one missing game j no longer points to the partner of the games
            // that follow.
            ASSERT_TRUE(present) << file << ": pgn-extract refuses or reorders " << game.event;
            EXPECT_EQ(theirs[j].moves, game.moves) << file << " game " << game.event;
            j++;
            compared++;
        }
        // Each game the tool wrote must have found its partner; a rest means the reader lost
        // games.
        EXPECT_EQ(theirs.size(), j) << file;
    }
    // Guards against a run that compares almost nothing, for instance because most games were
    // refused on both sides.
    EXPECT_GT(compared, 200);
}


// Games with a bad move: the reader refuses exactly the games pgn-extract
// refuses, with the error code of the fault, and accepts the rest alike.
TEST_F(PgnReaderTest, RefusesTheGamesPgnExtractRefuses) {
    const std::string tool = findPgnExtract();
    if (tool.empty()) GTEST_SKIP() << "pgn-extract is not installed (Debian package pgn-extract)";
    // The event text is the key by which a game is found again in the tool's output, so it has to
    // be unique in this table.
    struct Case {
        const char *event;
        const char *moves;
        int error;  // -1 for a good game
    } cases[] = {
        {"good one", "1. e4 e5 2. Nf3 Nc6", -1},
        {"castling after the king moved", "1. e4 e5 2. Ke2 Ke7 3. Ke1 Ke8 4. Nf3 Nf6 5. Bc4 Bc5 6. O-O", PGN_ERROR_ILLEGAL},
        {"castling through check", "1. e4 b6 2. g3 Ba6 3. Bg2 Nc6 4. Nf3 Nf6 5. O-O", PGN_ERROR_ILLEGAL},
        {"castling over a piece", "1. e4 e5 2. Nf3 Nc6 3. O-O", PGN_ERROR_ILLEGAL},
        {"castling out of check", "1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. d3 Qh4 5. Nxh4 Bxf2+ 6. O-O", PGN_ERROR_ILLEGAL},
        {"no such king move", "1. e4 e5 2. Ke3", PGN_ERROR_PARSE},
        {"pinned knight named by its square", "1. e4 e5 2. d4 Bb4+ 3. Nc3 Nc6 4. Nc3e2", PGN_ERROR_ILLEGAL},
        {"pinned knight", "1. d4 e5 2. e3 Bb4+ 3. Nc3 d6 4. Nd5", PGN_ERROR_ILLEGAL},
        {"pawn onto a piece", "1. e4 e5 2. e5", PGN_ERROR_ILLEGAL},
        {"castling allowed", "1. e4 b6 2. Nf3 Bb7 3. Be2 Nc6 4. O-O", -1},
        {"good two", "1. d4 d5 2. c4 e6", -1},
    };
    std::string text;
    for (const Case &c : cases)
        text += std::string("[Event \"") + c.event + "\"]\n[Result \"*\"]\n\n" + c.moves + " *\n\n";
    TempFiles files;
    const std::string file = files.write(text);
    RecordingListener ours;
    ChessPGNReader reader;
    ASSERT_EQ(1, reader.read(file.c_str(), &ours, 0));
    // The reader reports refused games too, so its list has the length and order of cases and one
    // index serves both.
    ASSERT_EQ(sizeof cases / sizeof cases[0], ours.games.size());
    std::vector<RefereeGame> theirs = refereeGames(tool, file);
    // The tool leaves refused games out, so its positions do not match and its games are looked up
    // by event.
    std::map<std::string, std::vector<std::string>> accepted;
    for (RefereeGame &g : theirs) accepted[g.tags["Event"]] = g.moves;
    for (size_t i = 0; i < ours.games.size(); i++) {
        const Case &c = cases[i];
        if (c.error < 0) {
            EXPECT_TRUE(ours.games[i].errors.empty()) << c.event;
            ASSERT_TRUE(accepted.count(c.event)) << c.event;
            std::vector<std::string> moves;  // castling as the king's move, as pgn-extract writes it
            // The move words are turned into text again because the recorded texts write castling
            // as king to rook.
            for (ChessMove move : ours.games[i].words) {
                char word[MOVE_TEXT_SIZE];
                moveToCoordinate(move, word, 0);
                moves.push_back(word);
            }
            EXPECT_EQ(accepted[c.event], moves) << c.event;
        } else {
            // The exact list asks for one error with the right code, so a game refused for another
            // reason fails as well.
            EXPECT_EQ(std::vector<unsigned>({(unsigned)c.error}), ours.games[i].errors) << c.event;
            EXPECT_FALSE(accepted.count(c.event)) << "pgn-extract accepts " << c.event;
        }
    }
}

}  // namespace

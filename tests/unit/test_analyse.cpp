// The analysis job's parts: EPD and PGN items with their errors, the JSON
// record and the %eval forms, shards, resuming an output file, joining part
// files, the annotated PGN and the job's options.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "board_fixtures.h"
#include "test_support.h"
#include "tools/analyseinput.h"
#include "tools/analyseoptions.h"
#include "tools/analyserecord.h"
#include "tools/analyseshard.h"
#include "tools/annotatedpgn.h"

namespace {

// Readers are called without a file here: the text comes from memory under the name "test", and
// the items, games and problems it yields are collected in one AnalyseInput.
class AnalyseInputTest : public BoardTest {
protected:
    // The default plies put no limit on the positions, so a caller that passes none gets the start
    // and the position after each legal move of a game.
    AnalyseInput read(const std::string &text, bool pgn, AnalysePlies plies = AnalysePlies()) {
        AnalyseInput input;
        readAnalyseText("test", text.data(), text.size(), pgn, plies, input);
        return input;
    }
};

// The fields compared are the FEN completed with its counters and the id. Counters may follow the
// four fields directly, come as the operations hmvc and fmvn, or be absent, which gives "0 1". A
// line without an id is still a good line and leaves the id empty here; the caller names it.
TEST_F(AnalyseInputTest, EpdLinesGiveTheirPositionAndId) {
    struct Case {
        const char *line;
        const char *fen;
        const char *id;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - bm e4; id \"start\";",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "start"},
        // Counters after the four fields, and an id holding a ";" and blanks.
        {"8/8/8/8/8/k7/8/K7 b - - 12 40 id \"a; b  c\"; c0 \"x\";", "8/8/8/8/8/k7/8/K7 b - - 12 40", "a; b  c"},
        // Counters as operations.
        {"8/8/8/8/8/k7/8/K7 w - - hmvc 3; fmvn 17; id x9;", "8/8/8/8/8/k7/8/K7 w - - 3 17", "x9"},
        {"8/8/8/8/8/k7/8/K7 w - -", "8/8/8/8/8/k7/8/K7 w - - 0 1", ""},
    };
    for (const Case &c : cases) {
        std::string fen, id, error;
        EXPECT_TRUE(parseEpdLine(c.line, fen, id, error)) << c.line << ": " << error;
        EXPECT_EQ(c.fen, fen) << c.line;
        EXPECT_EQ(c.id, id) << c.line;
    }
}

TEST_F(AnalyseInputTest, BadEpdLinesAreNamedByLineAndSkipped) {
    AnalyseInput input = read("# a comment\n"
                              "8/8/8/8/8/k7/8/K7 w - - id \"one\";\n"
                              "\n"
                              "8/8/8/8/8/8/8/K7 w - - id \"no black king\";\n"
                              "rnbqkbnr/pppppppp w\n"
                              "8/8/8/8/8/k7/8/K7 b - - id \"two\";\r\n"
                              "8/8/8/8/8/k7/8/K7 b - -\n",
                              false);
    ASSERT_EQ(3u, input.items.size());
    EXPECT_EQ("one", input.items[0].id);
    EXPECT_EQ("two", input.items[1].id);
    // A line without an id is named by its line.
    EXPECT_EQ("line 7", input.items[2].id);
    ASSERT_EQ(2u, input.problems.size());
    // A find() result of 0 means that the message begins with this text; the wording after it is
    // left open.
    EXPECT_EQ(0u, input.problems[0].find("line 4: bad FEN")) << input.problems[0];
    EXPECT_EQ(0u, input.problems[1].find("line 5: bad FEN")) << input.problems[1];
}

// An id is "game:ply", where ply 0 is the start position. A game is read up to its first bad move
// and what came before it is kept, so damage in one game costs neither its own earlier positions
// nor the games after it.
TEST_F(AnalyseInputTest, PgnGamesGiveEveryPositionAndNameTheirBadMoves) {
    const std::string pgn = "[Event \"a\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# 1-0\n\n"
                            "[Event \"b\"]\n\n1. d4 d5\n2. Kd3 c6 *\n\n"
                            "[Event \"c\"]\n[FEN \"8/8/8/8/8/8/8/8 w - - 0 1\"]\n\n1. Kb2 *\n\n"
                            "[Event \"d\"]\n[FEN \"8/8/8/8/8/k7/8/K7 b - - 0 30\"]\n\n30... Kb3 31. Kb1 *\n\n"
                            "[Event \"e\"]\n\n1. O-O *\n\n"
                            "[Event \"f\"]\n\n1. e4 e5 2. Nf3 (2. f4 exf4\n";
    AnalyseInput input = read(pgn, true);
    // Six games are in the text but game c is dropped for its FEN, so an index into games is not
    // the game's number: games[2] is game 4.
    ASSERT_EQ(5u, input.games.size());
    // Game a: the start and the position after each of its seven moves.
    EXPECT_EQ(7u, input.games[0].moves.size());
    EXPECT_EQ("Qxf7#", input.games[0].san[6]);
    EXPECT_EQ("1-0", input.games[0].result);
    // Game b stops before its illegal king move; game c has no playable position.
    EXPECT_EQ(2u, input.games[1].moves.size());
    // The error ply is that of the move that failed, one more than the two moves kept before it.
    EXPECT_EQ(3, input.games[1].errorPly);
    EXPECT_EQ(4, input.games[2].number);
    EXPECT_EQ("8/8/8/8/8/k7/8/K7 b - - 0 30", input.games[2].startFen);
    // Games a, b, d, e and f in turn. Game b therefore fills items 8 to 10, game d 11 to 13, and
    // the lone start position of game e is item 14.
    ASSERT_EQ(8u + 3u + 3u + 1u + 4u, input.items.size());
    EXPECT_EQ("1:0", input.items[0].id);
    EXPECT_EQ("2:2", input.items[10].id);
    EXPECT_EQ("4:2", input.items[13].id);
    // Castling at the start is no legal move: only the start position is analysed.
    EXPECT_EQ("5:0", input.items[14].id);
    // A variation open at the end: the main line before it stands.
    EXPECT_EQ("6:3", input.items.back().id);
    ASSERT_EQ(4u, input.problems.size());
    EXPECT_EQ("game 2 ply 3, line 9: bad move 'Kd3', the rest of the game skipped", input.problems[0]);
    EXPECT_EQ(0u, input.problems[1].find("game 3, line 12: bad FEN tag")) << input.problems[1];
    EXPECT_EQ("game 5 ply 1, line 23: illegal move 'O-O', the rest of the game skipped", input.problems[2]);
    EXPECT_EQ("game 6, line 27: variation never closed, the moves after it skipped", input.problems[3]);

    // Both ends of the range count. Plies are counted from where the game's text begins, not from
    // the move number in its FEN: game d starts at move 30 and still gives "4:2". Game 5 has ply 0
    // alone and drops out.
    AnalysePlies plies;
    plies.first = 2;
    plies.last = 3;
    AnalyseInput some = read(pgn, true, plies);
    std::vector<std::string> ids;
    for (const AnalyseItem &item : some.items) ids.push_back(item.id);
    EXPECT_EQ((std::vector<std::string>{"1:2", "1:3", "2:2", "4:2", "6:2", "6:3"}), ids);
}

// The first case is decided by the ending in any letter case, as its text starts with a digit. The
// second has another ending and is decided by the "[" found after the blanks. The third has
// neither sign.
TEST(AnalyseInputKind, PgnByNameOrByItsFirstCharacter) {
    EXPECT_TRUE(looksLikePgn("games.PGN", "1. e4"));
    EXPECT_TRUE(looksLikePgn("games.txt", "\n  [Event \"x\"]"));
    EXPECT_FALSE(looksLikePgn("suite.epd", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"));
}

// The values are chosen to strain the writer, not to be true chess: an id with characters that
// JSON must escape and one outside ASCII, a node count too large for 32 bits, and a negative mate
// score with Black to move, so that a wrong sign shows.
AnalyseRecord sampleRecord() {
    AnalyseRecord record;
    record.id = "quote \" backslash \\ tab \t é";
    record.game = 3;
    record.ply = 12;
    record.fen = "8/8/8/8/8/k7/8/K7 b - - 0 1";
    record.whiteToMove = false;
    record.bestmove = "a2b3";
    record.san = "Kb3";
    record.nodes = 123456789012ULL;
    record.timeMs = 1500;
    AnalyseLine line;
    line.score = AnalyseScore{true, -3};
    line.depth = 14;
    line.seldepth = 20;
    line.pv = {"a2b3", "a1b1"};
    line.pvSan = {"Kb3", "Kb1"};
    record.lines.push_back(line);
    return record;
}

TEST(AnalyseRecordTest, TheJsonLineHoldsEveryFieldInItsOrder) {
    const std::string json = recordToJson(sampleRecord());
    // The output file holds one record per line and is resumed by whole lines, so a line break
    // inside a record would split it in two.
    EXPECT_EQ(std::string::npos, json.find('\n'));
    const char *keys[] = {"\"id\":",    "\"game\":",     "\"ply\":",   "\"fen\":",   "\"bestmove\":",
                          "\"san\":",   "\"score\":",    "\"white_score\":", "\"depth\":", "\"seldepth\":",
                          "\"nodes\":", "\"time_ms\":",  "\"pv\":",    "\"pv_san\":"};
    // Each search starts at the key found before, so a key that comes too early is missed and
    // fails. The opening quote belongs to the key, which keeps "score" from matching inside
    // "white_score".
    size_t at = 0;
    for (const char *key : keys) {
        const size_t found = json.find(key, at);
        ASSERT_NE(std::string::npos, found) << key << " in " << json;
        at = found;
    }
    // Black to move and mated in 3: White mates in 3.
    EXPECT_NE(std::string::npos, json.find("\"score\":{\"mate\":-3},\"white_score\":{\"mate\":3}")) << json;
    EXPECT_NE(std::string::npos, json.find("\"id\":\"quote \\\" backslash \\\\ tab \\t é\"")) << json;
    EXPECT_EQ(std::string::npos, json.find("multipv"));

    // Reading back must undo the escapes and keep the full node count. The side to move is not
    // among the keys checked above, yet it must survive the trip too.
    AnalyseRecord back;
    std::string error;
    ASSERT_TRUE(recordFromJson(json, back, error)) << error;
    EXPECT_EQ(sampleRecord().id, back.id);
    EXPECT_EQ(12, back.ply);
    EXPECT_FALSE(back.whiteToMove);
    EXPECT_EQ(123456789012ULL, back.nodes);
    EXPECT_TRUE(back.score() == (AnalyseScore{true, -3}));
    EXPECT_EQ((std::vector<std::string>{"Kb3", "Kb1"}), back.lines[0].pvSan);
}

// A ply of -1 marks a record that comes from no game. With more than one line the record gains a
// "multipv" array, whose first element repeats the best line; the single line of the test above
// has none.
TEST(AnalyseRecordTest, SeveralLinesAndPositionsWithoutMoves) {
    AnalyseRecord record = sampleRecord();
    record.ply = -1;
    AnalyseLine second = record.lines[0];
    second.score = AnalyseScore{false, -250};
    record.lines.push_back(second);
    const std::string json = recordToJson(record);
    EXPECT_EQ(std::string::npos, json.find("\"ply\"")) << "an EPD record has no game and ply";
    EXPECT_NE(std::string::npos, json.find("\"multipv\":[{\"score\":{\"mate\":-3}")) << json;
    AnalyseRecord back;
    std::string error;
    ASSERT_TRUE(recordFromJson(json, back, error)) << error;
    ASSERT_EQ(2u, back.lines.size());
    EXPECT_TRUE(back.lines[1].score == (AnalyseScore{false, -250}));

    // Black is checkmated on the board: a mate score of 0 means that the side to move is already
    // mated. The record still needs one line to carry that score, but has no move, so both move
    // fields are written as null.
    AnalyseRecord mated;
    mated.id = "m";
    mated.fen = "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1";
    mated.terminal = true;
    mated.lines.resize(1);
    mated.lines[0].score = AnalyseScore{true, 0};
    const std::string matedJson = recordToJson(mated);
    EXPECT_NE(std::string::npos, matedJson.find("\"bestmove\":null,\"san\":null")) << matedJson;
    ASSERT_TRUE(recordFromJson(matedJson, back, error)) << error;
    EXPECT_TRUE(back.terminal);
}

// The cases go from broken text over valid JSON of the wrong shape to single fields of the wrong
// type: an id that is a number, and a cp that is text. The error string is new for each case, so a
// non-empty one was set by that call.
TEST(AnalyseRecordTest, LinesThatAreNoRecordsAreRefused) {
    const char *bad[] = {"", "{", "[1,2]", "{\"id\":\"x\"}", "{\"id\":7,\"fen\":\"x\"}",
                         "{\"id\":\"x\",\"fen\":\"f\",\"bestmove\":\"e2e4\",\"san\":\"e4\",\"score\":{\"cp\":\"1\"},"
                         "\"depth\":1,\"seldepth\":1,\"nodes\":1,\"time_ms\":1,\"pv\":[],\"pv_san\":[]}"};
    for (const char *line : bad) {
        AnalyseRecord record;
        std::string error;
        EXPECT_FALSE(recordFromJson(line, record, error)) << line;
        EXPECT_FALSE(error.empty());
    }
}

// Centipawns are written as pawns with two decimals. The case -5 guards the sign: -5 / 100 is 0 in
// integers, so a sign taken from the whole part would be lost and give "0.05".
TEST(AnalyseRecordTest, EvalCommentForms) {
    struct Case {
        AnalyseScore score;
        const char *text;
    } cases[] = {
        {{false, 32}, "0.32"},   {{false, -150}, "-1.50"}, {{false, 0}, "0.00"},  {{false, -5}, "-0.05"},
        {{false, 1234}, "12.34"}, {{true, 3}, "#3"},       {{true, -3}, "#-3"},
    };
    for (const Case &c : cases) EXPECT_EQ(c.text, evalText(c.score)) << c.score.value;
}

// One owner for each item means both that no position is analysed twice and that none is left out,
// whatever the number of shards.
TEST(AnalyseShardTest, EveryItemIsInExactlyOneShard) {
    for (int count = 1; count <= 7; count++)
        for (size_t item = 0; item < 50; item++) {
            int owners = 0;
            for (int index = 0; index < count; index++) owners += AnalyseShard{index, count}.contains(item);
            EXPECT_EQ(1, owners) << item << " of " << count << " shards";
        }
}

// Shards are numbered from 0, so 2/5 is the third of five and 5/5 is out of range. Text after the
// second number is refused as well, not ignored.
TEST(AnalyseShardTest, ShardTextAndSlurmArrays) {
    AnalyseShard shard;
    EXPECT_TRUE(parseShard("2/5", shard));
    EXPECT_EQ(2, shard.index);
    EXPECT_EQ(5, shard.count);
    for (const char *bad : {"5/5", "-1/3", "1/0", "1", "a/3", "1/3x", "/3"})
        EXPECT_FALSE(parseShard(bad, shard)) << bad;

    // The index is the task's number less the array's lowest one: 4 - 1 = 3 of 4. Without the
    // minimum the count starts at 0, and task 4 lies past the last index, 3. The environment
    // belongs to the whole process, so the variables are removed again; with them gone the job is
    // no array task.
    setenv("SLURM_ARRAY_TASK_ID", "4", 1);
    setenv("SLURM_ARRAY_TASK_COUNT", "4", 1);
    setenv("SLURM_ARRAY_TASK_MIN", "1", 1);
    EXPECT_TRUE(shardFromSlurm(shard));
    EXPECT_EQ(3, shard.index);
    EXPECT_EQ(4, shard.count);
    unsetenv("SLURM_ARRAY_TASK_MIN");
    EXPECT_FALSE(shardFromSlurm(shard)) << "task 4 of 4 counted from 0";
    unsetenv("SLURM_ARRAY_TASK_ID");
    unsetenv("SLURM_ARRAY_TASK_COUNT");
    EXPECT_FALSE(shardFromSlurm(shard));
    EXPECT_EQ("out.jsonl.part-3-of-4", partFileName("out.jsonl", AnalyseShard{3, 4}));
}

// A JSON line that differs from others by its id alone, which is what a resumed job compares with
// its input. The line break is left to the caller.
std::string record(const std::string &id) {
    AnalyseRecord r = sampleRecord();
    r.id = id;
    return recordToJson(r);
}

class AnalyseResumeTest : public ScratchDirectoryTest {};

// The third record is cut after 30 characters and has no line break, as when a job is killed while
// writing. It must be removed before the writer appends, or the next record would be joined to the
// fragment. The count of 2 is also the index of the next item to analyse, "c".
TEST_F(AnalyseResumeTest, WholeLinesStayAndACutOffLineGoes) {
    const std::string whole = record("a") + "\n" + record("b") + "\n";
    writeFile("out.jsonl", whole + record("c").substr(0, 30));
    size_t done = 0;
    std::string error;
    ASSERT_TRUE(resumeOutput("out.jsonl", {"a", "b", "c", "d"}, done, error)) << error;
    EXPECT_EQ(2u, done);
    EXPECT_EQ(whole, readFile("out.jsonl"));

    RecordWriter writer;
    ASSERT_TRUE(writer.open("out.jsonl", error)) << error;
    ASSERT_TRUE(writer.append(record("c")));
    writer.close();
    EXPECT_EQ(whole + record("c") + "\n", readFile("out.jsonl"));

    // A missing file is a fresh start, not an error. The count still held 2 from the call above,
    // so the 0 shows that it is set here too.
    EXPECT_TRUE(resumeOutput("missing.jsonl", {"a"}, done, error)) << error;
    EXPECT_EQ(0u, done);
}

// Records are matched with the input by place: record n must carry the id of item n. Whatever the
// reason for the refusal, the file must stay byte for byte as it was, since it may be the result
// of another job.
TEST_F(AnalyseResumeTest, AnotherJobsOutputIsRefusedAndKept) {
    struct Case {
        std::string content;
        const char *reason;
    } cases[] = {
        {record("a") + "\n" + record("x") + "\n", "line 2 is position 'x' where this input has 'b'"},
        {"not json\n", "line 1 is no record"},
        {record("a") + "\n" + record("b") + "\n" + record("c") + "\n", "more records"},
    };
    for (const Case &c : cases) {
        writeFile("out.jsonl", c.content);
        size_t done = 0;
        std::string error;
        EXPECT_FALSE(resumeOutput("out.jsonl", {"a", "b"}, done, error));
        EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
        EXPECT_EQ(c.content, readFile("out.jsonl"));
    }
}

// Items are dealt out in turn, so item i of five is in part i % 2, and the join takes a line from
// each part in turn to restore the input order. The lines here are bare numbers: the join does not
// need them to be records.
TEST_F(AnalyseResumeTest, PartsJoinInInputOrderOnlyWhenAllAreFinished) {
    // Five items over two parts: part 0 holds items 0, 2, 4.
    writeFile("o.part-0-of-2", "0\n2\n4\n");
    writeFile("o.part-1-of-2", "1\n3\n");
    size_t lines = 0;
    std::string error;
    EXPECT_FALSE(mergeParts("o", lines, error));
    EXPECT_NE(std::string::npos, error.find("part 0 of 2 is not finished")) << error;
    // The .done file marks a part as finished and holds the item count of the whole input, not of
    // the part. From 5 items over 2 parts the join can work out that 3 and 2 records are due.
    writeFile("o.part-0-of-2.done", "items 5\n");
    writeFile("o.part-1-of-2.done", "items 5\n");
    ASSERT_TRUE(mergeParts("o", lines, error)) << error;
    EXPECT_EQ(5u, lines);
    EXPECT_EQ("0\n1\n2\n3\n4\n", readFile("o"));

    // The parts and their .done files stay after a join, so rewriting part 1 is enough to try
    // again. It should hold items 1 and 3 but has one line.
    writeFile("o.part-1-of-2", "1\n");
    EXPECT_FALSE(mergeParts("o", lines, error));
    EXPECT_NE(std::string::npos, error.find("holds 1 records where 2 are due")) << error;
    EXPECT_EQ("0\n1\n2\n3\n4\n", readFile("o")) << "a failed join leaves OUT as it was";
    // A part of a run with three shards beside those of a run with two leaves it unclear which set
    // belongs together, so the join refuses rather than choosing.
    writeFile("o.part-1-of-3", "1\n");
    EXPECT_FALSE(mergeParts("o", lines, error));
    EXPECT_NE(std::string::npos, error.find("different shard counts")) << error;
    EXPECT_FALSE(mergeParts("none", lines, error));
}

class AnnotatedPgnTest : public BoardTest {};

// The san is the engine's choice in the position, not the move the game played, and cp is seen
// from the side to move there.
AnalyseRecord scored(const char *san, int cp, bool whiteToMove, std::vector<std::string> pvSan = {}) {
    AnalyseRecord r;
    r.san = san;
    r.whiteToMove = whiteToMove;
    AnalyseLine line;
    line.score = AnalyseScore{false, cp};
    line.pvSan = pvSan;
    r.lines.push_back(line);
    return r;
}

// Four moves need five records, one for each position before a move and one for the end. The
// evaluation after a move is therefore the next record's score turned to White's view: after 2.
// Qh5 Black has 40, written as -0.40. White had 35 before it, so the move lost 35 - (-40) = 75.
TEST_F(AnnotatedPgnTest, EvaluationsGlyphsAndTheBetterLine) {
    AnalyseInput input;
    const std::string pgn = "[Event \"x\"]\n[White \"A \\\"B\\\"\"]\n[Result \"0-1\"]\n\n1. e4 e5 2. Qh5 Nf6 0-1\n";
    readAnalyseText("t", pgn.data(), pgn.size(), true, AnalysePlies(), input);
    ASSERT_EQ(1u, input.games.size());
    // Scores from the side to move of each position: 2... Nf6 drops 900 cp.
    std::vector<AnalyseRecord> records = {
        scored("e4", 30, true), scored("e5", -30, false), scored("Nf3", 35, true, {"Nf3"}),
        scored("Nc6", 40, false, {"Nc6", "Bc4", "g6"}), scored("Qxe5+", 900, true)};
    // The pointers go into the records vector, which must not grow or go away while they are in
    // use.
    std::vector<const AnalyseRecord *> plies;
    for (const AnalyseRecord &r : records) plies.push_back(&r);
    const std::string text = annotateGame(input.games[0], plies, AnnotationMargins());
    // Where the move text is wrapped is not the point of the comparisons below, so they look at a
    // copy with blanks for line breaks. The tag lines are looked up in the original text.
    std::string flat = text;
    for (char &c : flat)
        if (c == '\n') c = ' ';
    EXPECT_NE(std::string::npos, text.find("[White \"A \\\"B\\\"\"]\n")) << text;
    EXPECT_NE(std::string::npos, text.find("[Annotator \"Vantrel\"]\n")) << text;
    EXPECT_NE(std::string::npos,
              flat.find("1. e4 {[%eval 0.30]} 1... e5 {[%eval 0.35]} 2. Qh5 $6 {[%eval -0.40]} (2. Nf3 {[%eval 0.35]})"))
        << "2. Qh5 loses 75 cp: an inaccuracy, with the engine's move as the line\n"
        << text;
    // Black had 40 and is left with -900, a loss of 940, hence the blunder glyph. The line in
    // brackets carries the score from before the move, and the move number with dots returns
    // because a comment or a variation stands before Black's move.
    EXPECT_NE(std::string::npos, flat.find("2... Nf6 $4 {[%eval 9.00]} (2... Nc6 {[%eval -0.40]} 3. Bc4 g6) 0-1"))
        << text;
    // No line of the move text reaches 80 columns.
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) EXPECT_LT(end - start, 80u);
}

// The score of the best move comes first, then that of the move played, both from the mover's
// side. The cap is 1000: 1500 and 1100 both become 1000 and lose nothing, while a mate given up
// for -500 costs 1000 - (-500) = 1500. Being mated sooner costs nothing. A gain stays negative and
// is not cut to 0.
TEST(AnnotatedPgnLoss, ScoresAreCappedAndMatesCountAsTheCap) {
    EXPECT_EQ(0, moveLossCp(AnalyseScore{false, 1500}, AnalyseScore{false, 1100}));
    EXPECT_EQ(700, moveLossCp(AnalyseScore{false, 1500}, AnalyseScore{false, 300}));
    EXPECT_EQ(1500, moveLossCp(AnalyseScore{true, 5}, AnalyseScore{false, -500}));
    EXPECT_EQ(0, moveLossCp(AnalyseScore{true, -2}, AnalyseScore{true, -1}));
    EXPECT_EQ(-100, moveLossCp(AnalyseScore{false, -50}, AnalyseScore{false, 50}));
}

// The input and output names come first, then the limit with its value, then options in pairs.
TEST(AnalyseOptionsTest, LimitsAndOptions) {
    std::vector<std::string> words = {"in.pgn", "out.jsonl", "nodes", "1000000", "threads", "2",
                                      "plies", "10-20", "shard", "1/4", "multipv", "3", "margin", "80"};
    std::vector<char *> argv;
    // The parser wants changeable C strings, so argv points into the words themselves, which must
    // outlive the call.
    for (std::string &word : words) argv.push_back(&word[0]);
    AnalyseOptions options;
    std::string error;
    ASSERT_TRUE(parseAnalyseOptions((int)argv.size(), argv.data(), options, error)) << error;
    EXPECT_EQ(ANALYSE_NODES, options.limit);
    EXPECT_EQ(1000000, options.limitValue);
    EXPECT_EQ(2, options.threads);
    EXPECT_EQ(10, options.plies.first);
    EXPECT_EQ(20, options.plies.last);
    EXPECT_TRUE(options.shardGiven);
    EXPECT_EQ(1, options.shard.index);
    EXPECT_EQ(3, options.multiPV);
    EXPECT_EQ(80, options.marginCp);
    // No hash size was given, so this is the default.
    EXPECT_EQ(64, options.hashMb);

    // Among these are a missing value after the limit and after an option, numbers out of range,
    // an unknown option, a range that runs backwards and a shard index equal to its count.
    const std::vector<std::vector<std::string>> bad = {
        {"in", "out", "nodes"},           {"in", "out", "nodes", "0"},         {"in", "out", "depth", "200"},
        {"in", "out", "time", "5"},       {"in", "out", "depth", "5", "hash"}, {"in", "out", "depth", "5", "colour", "w"},
        {"in", "out", "depth", "5", "threads", "65"}, {"in", "out", "depth", "5", "plies", "9-3"},
        {"in", "out", "depth", "5", "shard", "4/4"},
    };
    // The list is const, so each case is copied to get changeable characters, and it starts from
    // fresh options so that nothing carries over from the case before.
    for (std::vector<std::string> b : bad) {
        std::vector<char *> args;
        for (std::string &word : b) args.push_back(&word[0]);
        AnalyseOptions o;
        EXPECT_FALSE(parseAnalyseOptions((int)args.size(), args.data(), o, error)) << b.back();
    }
    // The ending .jsonl is replaced; another ending is kept and the new one put after it.
    EXPECT_EQ("games.annotated.pgn", defaultAnnotatedName("games.jsonl"));
    EXPECT_EQ("games.out.annotated.pgn", defaultAnnotatedName("games.out"));
}

}  // namespace

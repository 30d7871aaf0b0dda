// Syzygy tables: what a load finds and leaves out, the root filter against
// results fathom gives for the same files, the fifty-move switch, and the
// probe of the search.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "board/movetext.h"
#include "movegen/movegen.h"
#include "search/engine.h"
#include "search/tablebase.h"
#include "engineinternals.h"

namespace {

const std::string TABLES = VANTREL_TESTDATA "/syzygy";

// A scratch folder of table files, removed with its content at the end.
class TableFolder {
public:
    TableFolder() {
        char pattern[] = "/tmp/vantrel-tables-XXXXXX";
        if (mkdtemp(pattern)) dir = pattern;
    }
    ~TableFolder() {
        if (dir.empty()) return;
        std::string command = "rm -rf '" + dir + "'";
        if (system(command.c_str()) != 0) ADD_FAILURE() << command;
    }
    // A copy of a test-data table, its first size bytes (all with size < 0).
    void copy(const std::string &name, long size = -1, const std::string &as = "") {
        std::ifstream in(TABLES + "/" + name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (size >= 0) bytes.resize((size_t)size);
        write(as.empty() ? name : as, bytes);
    }
    void write(const std::string &name, const std::string &bytes) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out << bytes;
    }
    std::string dir;
};

bool mentions(const TablebaseLoadReport &report, const std::string &file, const std::string &reason) {
    for (const std::string &problem : report.problems)
        if (problem.find(file) != std::string::npos && problem.find(reason) != std::string::npos) return true;
    return false;
}

ChessBoard boardOf(const char *fen) {
    ChessSquareArray squares;
    int side, rights, enPassant, halfmove, fullmove, end;
    ChessBoard board;
    EXPECT_TRUE(parseFen(fen, squares, side, rights, enPassant, fullmove, halfmove, end)) << fen;
    board.setFromArray(squares, side, rights, enPassant, halfmove);
    return board;
}

std::string movesText(const ChessMoveEntry *moves, int count) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; i++) {
        char text[MOVE_TEXT_SIZE];
        moveToCoordinate(moves[i].move, text, 0);
        texts.push_back(text);
    }
    std::sort(texts.begin(), texts.end());
    std::string joined;
    for (const std::string &t : texts) joined += (joined.empty() ? "" : " ") + t;
    return joined;
}

class TablebaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ChessTablebases::supported()) GTEST_SKIP() << "built without libfathom";
        initBitboards();
    }
    void TearDown() override { gTablebases.load(""); }
};

TEST(TablebaseNames, PiecesOfATableName) {
    struct Case {
        const char *name;
        int pieces;
        bool distance;
    } cases[] = {
        {"KQvK.rtbw", 3, false}, {"KQvKR.rtbz", 4, true}, {"KRPPvKRPP.rtbw", 8, false},  // beyond seven: no table
        {"KvK.rtbw", 2, false},  {"KQvK.rtbx", 0, false},  {"KQK.rtbw", 0, false},    {"QKvK.rtbw", 0, false},
        {"KQvKX.rtbw", 0, false}, {".rtbw", 0, false},      {"KQvK.rtbw.bak", 0, false},
    };
    for (const Case &c : cases) {
        bool distance = !c.distance;
        const int expected = c.pieces > 7 ? 0 : c.pieces;
        EXPECT_EQ(expected, tablebaseNamePieces(c.name, distance)) << c.name;
        if (expected) {
            EXPECT_EQ(c.distance, distance) << c.name;
        }
    }
}

TEST_F(TablebaseTest, LoadsTheTestSetAndUnloads) {
    TablebaseLoadReport report = gTablebases.load(TABLES);
    EXPECT_TRUE(report.problems.empty()) << report.problems[0];
    EXPECT_EQ(45, report.tables);
    EXPECT_EQ(45, report.distanceTables);
    EXPECT_EQ(4, report.largest);
    EXPECT_EQ(4, gTablebases.largest());
    EXPECT_EQ(TABLES, gTablebases.path());
    for (const char *none : {"", "<empty>"}) {
        report = gTablebases.load(none);
        EXPECT_TRUE(report.problems.empty()) << none;
        EXPECT_EQ(0, gTablebases.largest()) << none;
        TablebaseResult result;
        EXPECT_FALSE(gTablebases.probe(boardOf("8/8/8/8/8/2k5/8/K2Q4 b - - 0 1"), result)) << none;
    }
}

// A program killed while its tables were loaded leaves its folder of links
// behind; the next load removes those whose program has ended, and no other.
TEST_F(TablebaseTest, ALoadRemovesTheFoldersOfEndedProgramsOnly) {
    TableFolder tmp;
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    const std::string endedFolder = tmp.dir + "/vantrel-syzygy-" + std::to_string(ended) + "-aaaaaa";
    const std::string runningFolder = tmp.dir + "/vantrel-syzygy-" + std::to_string(getppid()) + "-bbbbbb";
    const std::string unnumbered = tmp.dir + "/vantrel-syzygy-cccccc";
    for (const std::string &folder : {endedFolder, runningFolder, unnumbered}) {
        ASSERT_EQ(0, mkdir(folder.c_str(), 0700)) << folder;
        ASSERT_EQ(0, symlink((TABLES + "/KQvK.rtbw").c_str(), (folder + "/KQvK.rtbw").c_str())) << folder;
    }
    const char *saved = getenv("TMPDIR");
    const std::string savedValue = saved ? saved : "";
    setenv("TMPDIR", tmp.dir.c_str(), 1);
    TableFolder small;
    small.copy("KQvK.rtbw");
    small.copy("KQvK.rtbz");
    const TablebaseLoadReport report = gTablebases.load(small.dir);
    if (saved)
        setenv("TMPDIR", savedValue.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(3, report.largest);
    struct stat status;
    EXPECT_NE(0, lstat(endedFolder.c_str(), &status));
    EXPECT_EQ(0, lstat(runningFolder.c_str(), &status));
    EXPECT_EQ(0, lstat(unnumbered.c_str(), &status));
    // This program's own folder is there while its tables are in use, and
    // goes with them.
    const std::string own = "vantrel-syzygy-" + std::to_string(getpid()) + "-";
    auto ownFolders = [&]() {
        int found = 0;
        if (DIR *dir = opendir(tmp.dir.c_str())) {
            while (struct dirent *entry = readdir(dir)) found += strncmp(entry->d_name, own.c_str(), own.size()) == 0;
            closedir(dir);
        }
        return found;
    };
    EXPECT_EQ(1, ownFolders());
    gTablebases.load("");
    EXPECT_EQ(0, ownFolders());
}

// The library keeps its largest piece count from the tables it had before:
// a smaller set loaded after a larger one must not be asked about positions
// of the larger (the library recursed without end there).
TEST_F(TablebaseTest, ASmallerSetAfterALargerOneIsProbedWithinItsOwnTables) {
    ASSERT_EQ(4, gTablebases.load(TABLES).largest);
    TableFolder small;
    for (const char *name : {"KQvK.rtbw", "KQvK.rtbz", "KRvK.rtbw", "KRvK.rtbz"}) small.copy(name);
    EXPECT_EQ(3, gTablebases.load(small.dir).largest);
    EXPECT_EQ(3, gTablebases.largest());
    TablebaseResult result;
    ChessBoard board = boardOf("8/8/1k6/8/8/8/1p6/K2R4 w - - 0 1");  // KRvKP: no table now
    EXPECT_FALSE(gTablebases.probe(board, result));
    ChessRootMoves roots;
    roots.count = generateLegalMoves(board, roots.moves, board.inCheck());
    EXPECT_EQ(roots.count, gTablebases.filterRootMoves(board, roots.moves, roots.count, true, result));
    EXPECT_TRUE(gTablebases.probe(boardOf("8/8/8/8/8/2k5/8/K2R4 b - - 0 1"), result));
}

TEST_F(TablebaseTest, FoldersThatAreNotThereAreNamedAndTheOthersLoad) {
    TableFolder empty;
    const TablebaseLoadReport report = gTablebases.load("/nonexistent/syzygy:" + TABLES + ":" + empty.dir + ":" +
                                                        TABLES + "/KQvK.rtbw");
    EXPECT_TRUE(mentions(report, "/nonexistent/syzygy", "not found"));
    EXPECT_TRUE(mentions(report, TABLES + "/KQvK.rtbw", "is not a folder"));
    EXPECT_EQ(45, report.tables);
    EXPECT_EQ(4, gTablebases.largest());

    const TablebaseLoadReport none = gTablebases.load("/nonexistent/syzygy:" + empty.dir);
    EXPECT_TRUE(mentions(none, "no Syzygy tables", empty.dir));
    EXPECT_EQ(0, gTablebases.largest());
}

// Every kind of bad file is left out with its reason; the good tables beside
// them still load and answer, and the material of a bad table is not probed.
TEST_F(TablebaseTest, BadFilesAreLeftOutWithTheirReason) {
    TableFolder folder;
    folder.copy("KRvK.rtbw");
    folder.copy("KRvK.rtbz");
    folder.copy("KQvK.rtbw", 100);                     // cut short
    folder.copy("KQvK.rtbz", 0);                       // empty
    folder.copy("KPvK.rtbz", -1, "KPvK.rtbw");         // the other kind under this name
    folder.write("KNvKN.rtbw", std::string(272, 'x'));  // no table at all
    mkdir((folder.dir + "/KBvK.rtbw").c_str(), 0755);
    if (symlink("/nonexistent/KBvK.rtbz", (folder.dir + "/KBvK.rtbz").c_str()) != 0) FAIL() << "symlink";
    folder.write("README.txt", "not a table name: not looked at");
    // Cut short at a table's size (64n + 16 bytes): the library itself would crash on these.
    folder.copy("KBNvK.rtbw", 80);
    folder.copy("KBBvK.rtbz", 1040);
    folder.copy("KBBvK.rtbw");

    const TablebaseLoadReport report = gTablebases.load(folder.dir);
    struct Expected {
        const char *file, *reason;
    } expected[] = {
        {"KQvK.rtbw", "truncated"},        {"KQvK.rtbz", "not a Syzygy table"}, {"KPvK.rtbw", "not a Syzygy table"},
        {"KNvKN.rtbw", "not a Syzygy table"}, {"KBvK.rtbw", "not a regular file"}, {"KBvK.rtbz", "broken link"},
        {"KBNvK.rtbw", "damaged"}, {"KBBvK.rtbz", "damaged"},
    };
    for (const Expected &e : expected) EXPECT_TRUE(mentions(report, e.file, e.reason)) << e.file;
    EXPECT_EQ(8u, report.problems.size());
    EXPECT_EQ(2, report.tables);
    EXPECT_EQ(1, report.distanceTables);
    EXPECT_EQ(4, gTablebases.largest());

    TablebaseResult result;
    ASSERT_TRUE(gTablebases.probe(boardOf("8/8/8/8/8/2k5/8/K2R4 b - - 0 1"), result));
    EXPECT_EQ(TablebaseResult::LOSS, result);
    EXPECT_FALSE(gTablebases.probe(boardOf("8/8/8/8/8/2k5/8/K2Q4 b - - 0 1"), result));
    EXPECT_FALSE(gTablebases.probe(boardOf("8/8/8/8/8/2k5/8/K1NB4 b - - 0 1"), result));
    ChessRootMoves roots;
    ChessBoard queen = boardOf("8/8/8/8/8/2k5/8/K2Q4 w - - 0 1");
    roots.count = generateLegalMoves(queen, roots.moves, false);
    EXPECT_EQ(roots.count, gTablebases.filterRootMoves(queen, roots.moves, roots.count, true, result));
}

// Tables damaged inside and kept at their size, which the library crashes on
// later, not when it first reads them: the load's trial leaves each out,
// the tables beside it stay in use, and its material is not probed.
TEST_F(TablebaseTest, TablesDamagedInsideAreLeftOut) {
    struct Case {
        const char *table;
        std::vector<std::string> beside;
        long at;  // bytes from the start
        std::string bytes;
        const char *fen;  // a position of the table's material
    } cases[] = {
        // In the table's symbols: the library writes past a block it
        // allocated and the program crashed at its end, long after the probe.
        {"KQvKN.rtbw", {"KQvK.rtbw", "KNvK.rtbw"}, 633, std::string("\xBF\xD9\x37\x1A\xE0\xB3\xA1\xD0", 8),
         "8/1Q6/6K1/8/8/8/k7/5n2 w - - 0 1"},
        // Deep in the table: a few positions of the material crash the
        // library, and 64 of it (both sides to move) did not read them.
        {"KBvKP.rtbw", {"KBvK.rtbw", "KPvK.rtbw"}, 10853, std::string("\xDC\x19\x74\x89\x90\xFA", 6),
         "8/8/4k3/8/8/8/3p4/K4B2 w - - 0 1"},
    };
    for (const Case &c : cases) {
        TableFolder folder;
        for (const std::string &name : c.beside) folder.copy(name);
        std::ifstream in(TABLES + "/" + c.table, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_LE(c.at + (long)c.bytes.size(), (long)bytes.size()) << c.table;
        bytes.replace((size_t)c.at, c.bytes.size(), c.bytes);
        folder.write(c.table, bytes);

        const TablebaseLoadReport report = gTablebases.load(folder.dir);
        EXPECT_TRUE(mentions(report, c.table, "damaged")) << c.table;
        EXPECT_EQ((int)c.beside.size(), report.tables) << c.table;
        TablebaseResult result;
        EXPECT_FALSE(gTablebases.probe(boardOf(c.fen), result)) << c.table;
        gTablebases.load("");
    }
}

// In the background only the checks come before the load returns: the tables
// come into use once tried and adopted, and a load that replaces a running
// trial ends it without its report.
TEST_F(TablebaseTest, ABackgroundLoadUsesTheTablesOnlyOnceTried) {
    TableFolder folder;
    folder.copy("KRvK.rtbw");
    folder.copy("KRvK.rtbz");
    folder.copy("KQvK.rtbw", 100);
    std::atomic<int> reports{0};
    TablebaseLoadReport found;
    const TablebaseLoadReport first = gTablebases.loadInBackground(folder.dir, [&](const TablebaseLoadReport &r) {
        found = r;
        reports.fetch_add(1);
    });
    EXPECT_EQ(2, first.trying);
    EXPECT_TRUE(mentions(first, "KQvK.rtbw", "truncated"));
    EXPECT_TRUE(gTablebases.pending());
    TablebaseResult result;
    const ChessBoard rook = boardOf("8/8/8/8/8/2k5/8/K2R4 b - - 0 1");
    EXPECT_FALSE(gTablebases.probe(rook, result));
    for (int waited = 0; reports.load() == 0 && waited < 600; waited++) usleep(100 * 1000);
    ASSERT_EQ(1, reports.load());
    EXPECT_EQ(1, found.tables);
    EXPECT_EQ(1, found.distanceTables);
    EXPECT_EQ(3, found.largest);
    EXPECT_TRUE(found.problems.empty());
    // Tried, but not in use before it is adopted.
    EXPECT_EQ(0, gTablebases.largest());
    EXPECT_TRUE(gTablebases.adoptTriedTables());
    EXPECT_FALSE(gTablebases.pending());
    EXPECT_EQ(3, gTablebases.largest());
    ASSERT_TRUE(gTablebases.probe(rook, result));
    EXPECT_EQ(TablebaseResult::LOSS, result);

    std::atomic<int> replaced{0};
    EXPECT_EQ(90, gTablebases.loadInBackground(TABLES, [&](const TablebaseLoadReport &) { replaced.fetch_add(1); })
                      .trying);
    gTablebases.load("");
    EXPECT_FALSE(gTablebases.pending());
    EXPECT_FALSE(gTablebases.adoptTriedTables());
    EXPECT_EQ(0, replaced.load());
    EXPECT_EQ(0, gTablebases.largest());
}

// The moves kept at the root are those fathom (Debian's program, the same
// files) lists as keeping the best result; with the fifty-move rule counted,
// a win that needs more plies than the clock leaves is a draw.
TEST_F(TablebaseTest, RootKeepsTheMovesOfTheBestResult) {
    ASSERT_EQ(4, gTablebases.load(TABLES).largest);
    struct Case {
        const char *fen;
        bool fiftyMoveRule;
        TablebaseResult result;
        const char *kept;  // sorted; empty for every legal move
    } cases[] = {
        // KQvK, won in 11 plies: the five queen moves that give the queen away draw.
        {"8/8/8/8/8/2k5/8/K2Q4 w - - 0 1", true, TablebaseResult::WIN,
         "a1a2 a1b1 d1a4 d1b1 d1c1 d1d5 d1d6 d1d7 d1d8 d1e1 d1e2 d1f1 d1f3 d1g1 d1g4 d1h1 d1h5"},
        // With 89 plies on the clock only the fastest moves (11 plies) still win.
        {"8/8/8/8/8/2k5/8/K2Q4 w - - 89 1", true, TablebaseResult::WIN, "a1a2 d1d5 d1d6 d1d7 d1g4"},
        // At 85 the moves of 13 and 15 plies win too, but leave no ply to
        // spare: the shortest are kept.
        {"8/8/8/8/8/2k5/8/K2Q4 w - - 85 1", true, TablebaseResult::WIN, "a1a2 d1d5 d1d6 d1d7 d1g4"},
        // At 83 the wins of 13 plies and less leave four plies to spare.
        {"8/8/8/8/8/2k5/8/K2Q4 w - - 83 1", true, TablebaseResult::WIN,
         "a1a2 a1b1 d1a4 d1d5 d1d6 d1d7 d1d8 d1g4"},
        // With 90 no move wins in time: every move draws, the rule counted...
        {"8/8/8/8/8/2k5/8/K2Q4 w - - 90 1", true, TablebaseResult::DRAW, ""},
        // ...and without it the position is won as at clock 0.
        {"8/8/8/8/8/2k5/8/K2Q4 w - - 90 1", false, TablebaseResult::WIN,
         "a1a2 a1b1 d1a4 d1b1 d1c1 d1d5 d1d6 d1d7 d1d8 d1e1 d1e2 d1f1 d1f3 d1g1 d1g4 d1h1 d1h5"},
        // Black wins only by taking the queen.
        {"8/8/8/8/8/2k5/3r4/K2Q4 b - - 0 1", true, TablebaseResult::WIN, "d2d1"},
        // KQvKR won by the queen's side, but not by the four queen moves that lose her.
        {"8/8/8/8/8/2K5/3R4/k2q4 b - - 0 1", true, TablebaseResult::WIN,
         "d1a4 d1b1 d1c1 d1e1 d1f1 d1f3 d1g1 d1g4 d1h1 d1h5"},
        // KPvK drawn whatever Black plays.
        {"8/8/8/8/8/4k3/4P3/4K3 b - - 0 1", true, TablebaseResult::DRAW, ""},
    };
    for (const Case &c : cases) {
        ChessBoard board = boardOf(c.fen);
        ChessRootMoves roots;
        roots.count = generateLegalMoves(board, roots.moves, board.inCheck());
        TablebaseResult result = TablebaseResult::LOSS;
        const int kept = gTablebases.filterRootMoves(board, roots.moves, roots.count, c.fiftyMoveRule, result);
        EXPECT_EQ(c.result, result) << c.fen << " rule " << c.fiftyMoveRule;
        if (*c.kept) EXPECT_EQ(c.kept, movesText(roots.moves, kept)) << c.fen << " rule " << c.fiftyMoveRule;
        else EXPECT_EQ(roots.count, kept) << c.fen << " rule " << c.fiftyMoveRule;
    }
}

class TablebaseSearchTest : public TablebaseTest {
protected:
    void SetUp() override {
        TablebaseTest::SetUp();
        if (IsSkipped()) return;
        engine.setHashSize(8);
        engine.newGame();
        ASSERT_EQ(4, engine.loadTablebases(TABLES).largest);
    }
    void TearDown() override {
        engine.setListener(&quiet);
        engine.shutdown();
        TablebaseTest::TearDown();
    }
    int search(const char *fen, int depth) {
        engine.setPosition(fen);
        engine.setSearchLimit(LIMIT_DEPTH, depth);
        engine.think(0);
        return internals(engine).pvLines.lines[0].score;
    }
    ChessEngineListener quiet;
    ChessEngine engine;
};

// Black takes the rook and wins KRvK: after the capture the search takes the
// tables' result, a score of the tablebase band (no mate, no evaluation).
TEST_F(TablebaseSearchTest, ProbesAfterACaptureScoreInTheTablebaseBand) {
    const char *fen = "8/8/8/8/8/2k5/3r4/K2Q4 b - - 0 1";
    int score = search(fen, 6);
    EXPECT_TRUE(isTablebaseScore(score)) << score;
    EXPECT_FALSE(isMateScore(score)) << score;
    EXPECT_GT(score, 0);
    EXPECT_GT(engine.lastTablebaseHits(), 1u);

    // Limited to fewer pieces, or to deeper nodes than the search reaches, no probe happens in the search.
    for (int limit : {0, 2}) {
        engine.setTablebaseProbeLimit(limit);
        engine.clearHash();
        score = search(fen, 6);
        EXPECT_FALSE(isTablebaseScore(score)) << limit << " " << score;
        EXPECT_EQ(0u, engine.lastTablebaseHits()) << limit;
    }
    engine.setTablebaseProbeLimit(7);
    engine.setTablebaseProbeDepth(100);
    engine.clearHash();
    score = search(fen, 6);
    EXPECT_FALSE(isTablebaseScore(score)) << score;
    EXPECT_EQ(1u, engine.lastTablebaseHits());  // the root's probe alone
}

// The same position with the colours swapped: the probe's result is for the side to move.
TEST_F(TablebaseSearchTest, TheResultIsTheSideToMoves) {
    const int score = search("8/8/8/8/8/2k5/3R4/K2q4 w - - 0 1", 6);  // Rxd1 wins
    EXPECT_TRUE(isTablebaseScore(score) && score > 0) << score;
    EXPECT_EQ(ChessMove(D2 | D1 << 6 | ROOK << 12 | QUEEN << 15), engine.lastBestMove() & 0x3FFFF);
}

}  // namespace

// The book builder: which pairs it counts, their points, the file it writes,
// and the limits of its table and counters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/movetext.h"
#include "board_fixtures.h"
#include "book/book.h"
#include "book/bookbuilder.h"
#include "test_support.h"

namespace {

// Feeds short PGN texts through the whole builder and checks the bytes that land on disk, along
// with the messages that reach the log. A test composes games with game(); build() writes them to
// games.pgn, runs a builder and hands the result to readBook(), which decodes the header and
// entries. keyAfter() and coordinate() give the keys and move texts that the entries are compared
// with. Where log text matters, the log is opened before the build and finished before its text is
// searched.
class BookBuilderTest : public ScratchDirectoryTest {
protected:
    // Runs once for the suite, before the first test sets up a board.
    static void SetUpTestSuite() { initBitboards(); }

    // Builds book.bin from the PGN text; fails the test when no book was written.
    std::vector<BookEntry> build(const std::string &pgn, int depth, int minGames, ChessBookBuilder *builder = nullptr) {
        writeFile("games.pgn", pgn);
        ChessBookBuilder local;
        // A caller passes its own builder when it must set table limits beforehand or read the
        // error count afterwards; otherwise a fresh one with the default limits is used.
        ChessBookBuilder &b = builder ? *builder : local;
        EXPECT_TRUE(b.build("games.pgn", "book.bin", depth, minGames));
        EXPECT_TRUE(b.bookWritten());
        return readBook("book.bin");
    }

    static std::vector<BookEntry> readBook(const char *name) {
        std::string bytes = readFile(name);
        std::vector<BookEntry> entries;
        // The version is read at offset 4 and the count at offset 8, so anything shorter than a
        // header gives an empty list instead of a read past the end.
        if (bytes.size() < (size_t)BOOK_HEADER_SIZE) return entries;
        EXPECT_EQ(0, memcmp(bytes.data(), "BOOK", 4));
        uint32_t version, count;
        memcpy(&version, bytes.data() + 4, 4);
        memcpy(&count, bytes.data() + 8, 4);
        EXPECT_EQ(BOOK_VERSION, version);
        EXPECT_EQ(bytes.size(), BOOK_HEADER_SIZE + (size_t)count * sizeof(BookEntry));
        entries.resize(count);
        memcpy(entries.data(), bytes.data() + BOOK_HEADER_SIZE, count * sizeof(BookEntry));
        return entries;
    }

    // Plays space-separated coordinate moves from the start position and returns the hash key
    // reached. With no words in the text the loop is skipped, which leaves the start position's
    // own key.
    static uint64_t keyAfter(const char *moves) {
        ChessBoard board;
        board.setStartPosition();
        char text[256];
        // strtok writes terminators into the text it splits, so it gets a copy; the buffer holds
        // at most 255 characters of moves.
        snprintf(text, sizeof text, "%s", moves);
        for (char *word = strtok(text, " "); word; word = strtok(nullptr, " ")) {
            int consumed = 0;
            ChessMove move = parseCoordinateMove(word, board, MOVE_TEXT_IN_LIST, consumed);
            EXPECT_NE(MOVE_NONE, move) << word;
            ChessUndo undo;
            board.makeMove(move, undo);
        }
        return board.hashKey;
    }

    static std::string coordinate(ChessMove move) {
        char text[MOVE_TEXT_SIZE];
        moveToCoordinate(move, text, 0);
        return text;
    }

    // The result appears both in the Result tag and at the end of the moves. A game takes five
    // lines (two tags, a blank, the moves, a blank), and the line numbers in the error test depend
    // on that.
    static std::string game(const char *result, const char *moves) {
        return std::string("[Event \"t\"]\n[Result \"") + result + "\"]\n\n" + moves + " " + result + "\n\n";
    }
};

TEST_F(BookBuilderTest, OneWonGameGivesItsFirstMoveTwoPoints) {
    std::vector<BookEntry> book = build(game("1-0", "1. e4 e5 2. Nf3"), 1, 1);
    ASSERT_EQ(1u, book.size());
    // An entry is stored under the position before its move, not the one the move leads to.
    EXPECT_EQ(keyAfter(""), book[0].key);
    EXPECT_EQ(makeMoveWord(E2, E4, PAWN, EMPTY, EMPTY, MOVE_DOUBLE_PUSH), book[0].move);
    EXPECT_EQ(1, book[0].games);
    EXPECT_EQ(2, book[0].weight);
}

TEST_F(BookBuilderTest, PointsFollowTheResultForTheSideThatMoved) {
    struct Case {
        const char *result;
        // Points for each side's move: two for a win, one for a draw, none for a loss. A game
        // without a decided result counts as a draw.
        int white, black;
    } cases[] = {{"1-0", 2, 0}, {"0-1", 0, 2}, {"1/2-1/2", 1, 1}, {"*", 1, 1}, {"?", 1, 1}};
    for (const Case &c : cases) {
        std::vector<BookEntry> book = build(game(c.result, "1. e4 e5"), 2, 1);
        ASSERT_EQ(2u, book.size()) << c.result;
        for (const BookEntry &e : book) {
            // Only 1. e4 is stored under the start position's key, so the other entry is Black's
            // reply.
            bool white = e.key == keyAfter("");
            EXPECT_EQ(white ? c.white : c.black, e.weight) << c.result << " " << coordinate(e.move);
        }
    }
}

TEST_F(BookBuilderTest, DepthLimitsTheMovesAndCountDropsRarePairs) {
    // Depth 2 keeps three half-moves here, White's second move included but not Black's, just as
    // depth 1 keeps only White's first.
    std::vector<BookEntry> book = build(game("1-0", "1. e4 e5 2. Nf3 Nc6 3. Bb5"), 2, 1);
    std::vector<std::string> moves;
    for (const BookEntry &e : book) moves.push_back(coordinate(e.move));
    // The file is ordered by hash key, not by order of play, so the moves are sorted before
    // comparing.
    std::sort(moves.begin(), moves.end());
    EXPECT_EQ(std::vector<std::string>({"e2e4", "e7e5", "g1f3"}), moves);

    // With a minimum of two games, 1. e4 stays with 2 + 0 points from a win and a loss, while 1.
    // d4, played once, is dropped although it won.
    book = build(game("1-0", "1. e4 e5") + game("0-1", "1. e4 c5") + game("1-0", "1. d4"), 1, 2);
    ASSERT_EQ(1u, book.size());
    EXPECT_EQ("e2e4", coordinate(book[0].move));
    EXPECT_EQ(2, book[0].games);
    EXPECT_EQ(2, book[0].weight);
}

TEST_F(BookBuilderTest, TheFileIsSortedByKeyAndThenByWeight) {
    std::string pgn = game("0-1", "1. d4") + game("1-0", "1. e4 e5") + game("1-0", "1. e4 c5") +
                      game("1/2-1/2", "1. c4") + game("1-0", "1. Nf3 d5") + game("1-0", "1. Nf3 d5");
    std::vector<BookEntry> book = build(pgn, 3, 1);
    // Four first moves, two replies to 1. e4 and one to 1. Nf3; repeated games add to an existing
    // pair instead of making a new one.
    ASSERT_EQ(7u, book.size());
    for (size_t i = 1; i < book.size(); i++) {
        ASSERT_LE(book[i - 1].key, book[i].key);
        if (book[i - 1].key == book[i].key) {
            EXPECT_GE(book[i - 1].weight, book[i].weight);
        }
    }
    // The start position: Nf3 and e4 (4 points each) before c4 (1) and d4 (0).
    std::vector<std::string> start;
    for (const BookEntry &e : book)
        if (e.key == keyAfter("")) start.push_back(coordinate(e.move));
    // Nf3 and e4 tie at 4 points, so their order is left open and only the last two places are
    // checked.
    ASSERT_EQ(4u, start.size());
    EXPECT_EQ("c2c4", start[2]);
    EXPECT_EQ("d2d4", start[3]);
    // A game with a FEN tag counts from its own position.
    book = build("[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n[Result \"*\"]\n\n1. e4 *\n", 1, 1);
    ASSERT_EQ(1u, book.size());
    EXPECT_EQ(1, book[0].weight);
    EXPECT_NE(keyAfter(""), book[0].key);
    // The book reads back and plays.
    ChessBook loaded;
    ASSERT_TRUE(loaded.load("book.bin"));
    EXPECT_EQ(book[0].move, loaded.probe(book[0].key, 100));
}

TEST_F(BookBuilderTest, CountersSaturateInsteadOfWrapping) {
    // 65,537 draws with 1. e4 would wrap to 1 game and weight 1, below 1. d4's two games.
    std::string pgn;
    pgn.reserve(65600 * 14);
    for (int i = 0; i < 65537; i++) pgn += "[Event \"x\"]\n1. e4 *\n";
    pgn += game("1/2-1/2", "1. d4") + game("1/2-1/2", "1. d4");
    std::vector<BookEntry> book = build(pgn, 1, 1);
    ASSERT_EQ(2u, book.size());
    EXPECT_EQ("e2e4", coordinate(book[0].move));
    // Both counters stop at 65535, the largest 16-bit value, so the last two of the 65,537 games
    // add nothing.
    EXPECT_EQ(65535, book[0].games);
    EXPECT_EQ(65535, book[0].weight);
    EXPECT_EQ(2, book[1].games);
}

TEST_F(BookBuilderTest, TheTableGrowsInsteadOfLosingPairs) {
    // Many distinct pairs: every game takes its own path from the second move on.
    const char *first[] = {"a3", "a4", "b3", "b4", "c3", "c4", "d3", "d4", "e3", "e4", "f3", "f4", "g3", "g4", "h3", "h4"};
    const char *second[] = {"a6", "a5", "b6", "b5", "c6", "c5", "d6", "d5", "e6", "e5", "f6", "f5", "g6", "g5", "h6", "h5"};
    std::string pgn;
    for (const char *w : first)
        for (const char *b : second) pgn += game("1-0", (std::string("1. ") + w + " " + b).c_str());
    std::vector<BookEntry> reference = build(pgn, 2, 1);
    // The 16 first moves share the start position, and each of the 16 positions after them has 16
    // replies: 272 pairs in all.
    ASSERT_EQ(16u + 16u * 16u, reference.size());

    ChessBookBuilder small;
    // The first argument sets the starting size as a power of two, the second the size it may grow
    // to. 272 pairs cannot fit in 16 slots, so the table has to grow during the build.
    small.setTableBits(4, ChessBookBuilder::MAX_TABLE_BITS);  // 16 slots to begin with
    ScratchLog log;
    ASSERT_NO_FATAL_FAILURE(log.open());
    std::vector<BookEntry> grown = build(pgn, 2, 1, &small);
    std::string text;
    ASSERT_NO_FATAL_FAILURE(log.finish(text));
    EXPECT_EQ(std::string::npos, text.find("not enough memory")) << text;
    ASSERT_EQ(reference.size(), grown.size());
    // Moves are not compared, because entries under one key tie: every first move has 16 games and
    // 32 points, every reply one game and none.
    for (size_t i = 0; i < grown.size(); i++) {
        EXPECT_EQ(reference[i].key, grown[i].key);
        EXPECT_EQ(reference[i].games, grown[i].games);
        EXPECT_EQ(reference[i].weight, grown[i].weight);
    }

    // When the table may not grow, a full table says so and still writes a book.
    ChessBookBuilder full;
    // Equal limits leave no room to grow beyond 16 slots.
    full.setTableBits(4, 4);
    ScratchLog fullLog;
    ASSERT_NO_FATAL_FAILURE(fullLog.open());
    std::vector<BookEntry> squeezed = build(pgn, 2, 1, &full);
    ASSERT_NO_FATAL_FAILURE(fullLog.finish(text));
    EXPECT_NE(std::string::npos, text.find("build opening book : not enough memory !"));
    EXPECT_LE(squeezed.size(), 16u);
    EXPECT_FALSE(squeezed.empty());
}

TEST_F(BookBuilderTest, ErrorsAreLoggedWithGamePlyAndLine) {
    ScratchLog log;
    ASSERT_NO_FATAL_FAILURE(log.open());
    std::string pgn = game("1-0", "1. e4 e5") + "[Event \"b\"]\n\n1. e4 e5\n2. Ke3 *\n\n" +
                      "[Event \"c\"]\n\n1. e4 e5 2. Ke2 Ke7 3. O-O *\n\n" +
                      "[FEN \"8/8/8/8/8/8/8/8 w - - 0 1\"]\n\n1. e4 *\n" + "[Event \"open\n\n1. e4 *\n";
    ChessBookBuilder builder;
    std::vector<BookEntry> book = build(pgn, 10, 1, &builder);
    // Games 2 to 5 each fail once; only the first is clean.
    EXPECT_EQ(4, builder.gamesWithErrors());  // the bad FEN's game too
    std::string text;
    ASSERT_NO_FATAL_FAILURE(log.finish(text));
    // The ply in these messages advances once per full move, from 0: Ke3 belongs to move 2 and
    // gives 1, O-O to move 3 and gives 2.
    EXPECT_NE(std::string::npos, text.find("Chess PGN : Error parsing move 'Ke3' in game 2 at ply 1, line 9")) << text;
    EXPECT_NE(std::string::npos, text.find("Chess PGN : Invalid move 'O-O' in game 3 at ply 2, line 13")) << text;
    EXPECT_NE(std::string::npos, text.find("Invalid FEN string : '8/8/8/8/8/8/8/8 w - - 0 1'")) << text;
    EXPECT_NE(std::string::npos, text.find("Chess PGN : Invalid FEN '8/8/8/8/8/8/8/8 w - - 0 1' in game 4 at line 15"))
        << text;
    EXPECT_NE(std::string::npos, text.find("Chess PGN : Unterminated tag '[Event \"open' in game 5 at line 18")) << text;
    // The moves before each error still count: e4, e5, Ke2, Ke7 and no more.
    EXPECT_EQ(4u, book.size());
    // Games are numbered from 1, as lines are; every bad game is counted as one.
    EXPECT_EQ(std::string::npos, text.find("in game 0")) << text;

    // The codes the reader itself never raises have their messages too.
    ScratchLog other;
    ASSERT_NO_FATAL_FAILURE(other.open());
    ChessPGNReader reader;
    // The handler is called directly, since no PGN text here leads to these codes; 77 has no
    // message of its own and must fall back to the general one.
    builder.onError(reader, PGN_ERROR_MEMORY, "");
    builder.onError(reader, 77, "x");
    ASSERT_NO_FATAL_FAILURE(other.finish(text));
    EXPECT_NE(std::string::npos, text.find("Chess PGN : Out of memory")) << text;
    EXPECT_NE(std::string::npos, text.find("Chess PGN : unknown error")) << text;
}

TEST_F(BookBuilderTest, MissingPgnAndUnwritableBookAreReported) {
    ScratchLog log;
    ASSERT_NO_FATAL_FAILURE(log.open());
    ChessBookBuilder builder;
    // A PGN that cannot be opened makes build() itself return false, and no book file is created.
    EXPECT_FALSE(builder.build("missing.pgn", "book.bin", 10, 1));
    EXPECT_FALSE(builder.bookWritten());
    EXPECT_EQ(-1, access("book.bin", F_OK));
    writeFile("games.pgn", game("1-0", "1. e4"));
    // Here the games are read, so build() returns true; only bookWritten() tells that saving
    // failed. Callers need to check both.
    EXPECT_TRUE(builder.build("games.pgn", "no/such/folder/book.bin", 10, 1));
    EXPECT_FALSE(builder.bookWritten());
    // A failed write leaves the book that was there.
    writeFile("book.bin", "old");
    // A folder already holding the target name makes the save fail even though the directory
    // around it is writable.
    ASSERT_EQ(0, mkdir("book.bin.dir", 0755));
    EXPECT_TRUE(builder.build("games.pgn", "book.bin.dir", 10, 1));
    EXPECT_FALSE(builder.bookWritten());
    EXPECT_EQ("old", readFile("book.bin"));
    std::string text;
    ASSERT_NO_FATAL_FAILURE(log.finish(text));
    EXPECT_NE(std::string::npos, text.find("Chess PGN : File not found \"missing.pgn\""));
    EXPECT_NE(std::string::npos, text.find("error saving book file : no/such/folder/book.bin"));
    EXPECT_NE(std::string::npos, text.find("error saving book file : book.bin.dir"));
    // No temporary file stays behind.
    EXPECT_EQ("", readFile("book.bin.dir"));
}

}  // namespace

// The book file: loading, refusing damaged files, and the probe with its selectivity walk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/polyglotkey.h"
#include "movegen/movegen.h"
#include "search/engine.h"
#include "test_support.h"
#include "engineinternals.h"

namespace {

// The bytes of a book file: header fields as given, then the entries.
std::string bookBytes(const std::vector<BookEntry> &entries, uint32_t count, const char *magic = "BOOK",
                      uint32_t version = BOOK_VERSION) {
    std::string bytes(magic, 4);
    for (uint32_t value : {version, count})
        for (int i = 0; i < 4; i++) bytes += (char)(value >> (8 * i));
    bytes.append((const char *)entries.data(), entries.size() * sizeof(BookEntry));
    return bytes;
}

std::string bookBytes(const std::vector<BookEntry> &entries) { return bookBytes(entries, (uint32_t)entries.size()); }

class BookTest : public ScratchDirectoryTest {};

// Three moves of one position, weights 30, 20, 10, and a position of one move around them.
std::vector<BookEntry> threeMoveBook() {
    return {{100, 7, 1, 1}, {500, 11, 3, 30}, {500, 12, 2, 20}, {500, 13, 1, 10}, {900, 21, 1, 2}};
}

TEST_F(BookTest, OneEntryIsFoundByItsKeyOnly) {
    writeFile("one.bin", bookBytes({{0x1234, 0x40170C, 1, 2}}));
    ChessBook book;
    ASSERT_TRUE(book.load("one.bin"));
    EXPECT_EQ(1, book.entryCount());
    EXPECT_EQ(0x40170Cu, book.probe(0x1234, 100));
    EXPECT_EQ(MOVE_NONE, book.probe(0x1233, 100));
    EXPECT_EQ(MOVE_NONE, book.probe(0x1235, 100));
}

// Through the board the own format, like PolyGlot, plays only a legal move of
// the position: a stored move that is none (a key collision) is no answer.
TEST_F(BookTest, TheBoardProbeOfTheOwnFormatAnswersOnlyLegalMoves) {
    initBitboards();
    ChessBoard start;
    start.setStartPosition();
    const ChessMove knight = makeMoveWord(B1, A3, KNIGHT), leap = makeMoveWord(E2, E5, PAWN);
    ChessMoveList legal;
    const int legalCount = generateLegalMoves(start, legal, false);
    for (ChessMove stored : {knight, leap}) {
        writeFile("one.bin", bookBytes({{start.hashKey, stored, 1, 2}}));
        ChessBook book;
        ASSERT_TRUE(book.load("one.bin"));
        ASSERT_EQ(stored, book.probe(start.hashKey, 100));
        const ChessMove expected = stored == knight ? knight : MOVE_NONE;
        EXPECT_EQ(expected, book.probe(start, 100, legal, legalCount));
        EXPECT_EQ(expected, book.probe(start, 100));
    }
}

TEST_F(BookTest, EveryEntryIsFoundByBinarySearch) {
    std::vector<BookEntry> entries;
    for (uint32_t i = 0; i < 5000; i++) entries.push_back({0x9E3779B97F4A7C15ULL * (i + 1) | 1, i + 1, 1, 1});
    std::sort(entries.begin(), entries.end(), [](const BookEntry &a, const BookEntry &b) { return a.key < b.key; });
    writeFile("many.bin", bookBytes(entries));
    ChessBook book;
    ASSERT_TRUE(book.load("many.bin"));
    for (const BookEntry &e : entries) EXPECT_EQ(e.move, book.probe(e.key, 100));
    EXPECT_EQ(MOVE_NONE, book.probe(entries.front().key - 1, 100));
    EXPECT_EQ(MOVE_NONE, book.probe(entries.back().key + 1, 100));
    // An empty book answers nothing.
    book.unload();
    EXPECT_EQ(MOVE_NONE, book.probe(entries.front().key, 100));
}

TEST_F(BookTest, SelectivityWalksTheMovesOfAPositionByWeight) {
    writeFile("three.bin", bookBytes(threeMoveBook()));
    ChessBook book;
    ASSERT_TRUE(book.load("three.bin"));
    srand(12345);
    for (int i = 0; i < 200; i++) ASSERT_EQ(11u, book.probe(500, 100));
    // Selectivity p: the i-th move with p (1 - p)^i, the last one also with the remainder.
    const int draws = 40000;
    for (int selectivity : {1, 50, 90}) {
        int seen[3] = {0, 0, 0};
        for (int i = 0; i < draws; i++) {
            ChessMove move = book.probe(500, selectivity);
            ASSERT_TRUE(move >= 11 && move <= 13);
            seen[move - 11]++;
        }
        const double p = selectivity / 100.0;
        const double expected[3] = {p, p * (1 - p), (1 - p) * (1 - p)};
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(expected[k], seen[k] / (double)draws, 0.015) << "selectivity " << selectivity << " move " << k;
    }
}

TEST_F(BookTest, DamagedFilesAreRefusedAndTheOldBookStays) {
    const std::vector<BookEntry> good = threeMoveBook();
    std::string shorter = bookBytes(good);
    shorter.resize(shorter.size() - 5);
    std::vector<BookEntry> unsorted = good;
    std::swap(unsorted[0], unsorted[4]);
    std::vector<BookEntry> badWeights = good;
    std::swap(badWeights[1], badWeights[3]);
    struct Case {
        const char *name;
        std::string bytes;
        const char *logged;  // part of the log line, "" when the refusal is silent
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"header only in part", std::string("BOOK\0\0", 6), ""},
        {"shorter than its count", shorter, "where its 5 entries need 92"},
        {"longer than its count", bookBytes(good, 4), "where its 4 entries need 76"},
        {"count of 4 billion", bookBytes(good, 4000000000u), "entries need"},
        {"wrong magic", bookBytes(good, 5, "KOOB"), ""},
        {"old version", bookBytes(good, 5, "BOOK", 0x00010000), ""},
        {"unsorted keys", bookBytes(unsorted), "is not sorted"},
        {"unsorted weights", bookBytes(badWeights), "is not sorted"},
    };
    for (const Case &c : cases) {
        ScratchLog log;
        ASSERT_NO_FATAL_FAILURE(log.open());
        writeFile("good.bin", bookBytes({{42, 99, 1, 1}}));
        writeFile("bad.bin", c.bytes);
        ChessBook book;
        ASSERT_TRUE(book.load("good.bin"));
        EXPECT_FALSE(book.load("bad.bin")) << c.name;
        EXPECT_EQ(1, book.entryCount()) << c.name;
        EXPECT_EQ(99u, book.probe(42, 100)) << c.name;
        std::string text;
        ASSERT_NO_FATAL_FAILURE(log.finish(text));
        if (*c.logged) {
            EXPECT_NE(std::string::npos, text.find(c.logged)) << c.name << "\n" << text;
        }
    }
}

TEST_F(BookTest, PathsThatAreNoBookFilesAreRefusedWithoutWaiting) {
    ScratchLog log;
    ASSERT_NO_FATAL_FAILURE(log.open());
    ASSERT_EQ(0, mkdir("folder.bin", 0755));
    ASSERT_EQ(0, mkfifo("pipe.bin", 0644));  // opening it for reading must not wait for a writer
    ChessBook book;
    EXPECT_FALSE(book.load("folder.bin"));
    EXPECT_FALSE(book.load("pipe.bin"));
    EXPECT_FALSE(book.load("missing.bin"));
    writeFile("plain.txt", "not a folder\n");
    EXPECT_FALSE(book.load("plain.txt/book.bin"));
    if (geteuid() != 0) {  // the superuser reads any file
        writeFile("locked.bin", bookBytes(threeMoveBook()));
        chmod("locked.bin", 0);
        EXPECT_FALSE(book.load("locked.bin"));
    }
    EXPECT_EQ(0, book.entryCount());
    std::string text;
    ASSERT_NO_FATAL_FAILURE(log.finish(text));
    EXPECT_NE(std::string::npos, text.find("book file folder.bin is not a regular file"));
    EXPECT_NE(std::string::npos, text.find("book file pipe.bin is not a regular file"));
    EXPECT_NE(std::string::npos, text.find("book file not found : missing.bin"));
    EXPECT_NE(std::string::npos, text.find("book file not found : plain.txt/book.bin"));
}

TEST_F(BookTest, AnEntryCountThatMemoryCannotHoldIsRefused) {
    // A sparse file of the right size for 40 million entries, loaded where
    // the address space is capped below the 640 MB they need.
    std::string bytes = bookBytes({}, 40000000u);
    writeFile("huge.bin", bytes);
    ASSERT_EQ(0, truncate("huge.bin", (off_t)BOOK_HEADER_SIZE + (off_t)40000000 * 16));
    CappedMemoryChild child;
    ASSERT_NO_FATAL_FAILURE(child.run([] {
        ChessBook book;
        return !book.load("huge.bin") && book.entryCount() == 0;
    }));
    EXPECT_NE(std::string::npos, child.log.find("not enough memory for 40000000 entries")) << child.log;
}


// The engine's side of the book: openBook and closeBook, and the move that
// ends a search at once, taken only when it is legal and early in the game.
class EngineBookTest : public ScratchDirectoryTest {
protected:
    void SetUp() override {
        ScratchDirectoryTest::SetUp();
        engine.setHashSize(8);
        engine.newGame();
    }
    void TearDown() override {
        engine.setListener(&quiet);
        engine.shutdown();
        ScratchDirectoryTest::TearDown();
    }
    // Searches to depth 3 from the game's position; the best move stays played.
    ChessMove answer() {
        engine.setSearchLimit(LIMIT_DEPTH, 3);
        engine.think(0);
        return engine.lastBestMove();
    }
    ChessEngineListener quiet;
    ChessEngine engine;
};

TEST_F(EngineBookTest, ABookMoveEndsTheSearchOnlyWhenItIsLegalAndEarly) {
    engine.setStartPosition();
    const ChessMove knight = makeMoveWord(B1, A3, KNIGHT);
    const uint64_t start = engine.currentGame().board.hashKey;
    writeFile("book.bin", bookBytes({{start, knight, 1, 2}}));
    ASSERT_TRUE(engine.openBook("book.bin"));
    EXPECT_TRUE(internals(engine).bookEnabled);
    EXPECT_EQ(20, internals(engine).bookMaxPly);
    internals(engine).bookSelectivity = 100;
    EXPECT_EQ(knight, answer());
    EXPECT_EQ(1, engine.lastDepth());

    // A key collision: the stored move is no legal move of the position.
    writeFile("bad.bin", bookBytes({{start, makeMoveWord(E2, E5, PAWN), 1, 2}}));
    ASSERT_TRUE(engine.openBook("bad.bin"));
    engine.setStartPosition();
    ChessMove searched = answer();
    EXPECT_NE(makeMoveWord(E2, E5, PAWN), searched);
    EXPECT_EQ(3, engine.lastDepth());

    // Twenty moves into the game the book is not asked.
    ASSERT_TRUE(engine.openBook("book.bin"));
    engine.setStartPosition();
    ASSERT_TRUE(engine.playMoves("g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 "
                                 "g1f3 g8f6 f3g1 f6g8"));
    ASSERT_EQ(start, engine.currentGame().board.hashKey);
    EXPECT_NE(knight, answer());

    // A refused file turns the book off and keeps its entries; closeBook empties it.
    writeFile("short.bin", bookBytes({{start, knight, 1, 2}}, 2));
    EXPECT_FALSE(engine.openBook("short.bin"));
    EXPECT_FALSE(internals(engine).bookEnabled);
    EXPECT_EQ(1, internals(engine).book.entryCount());
    engine.closeBook();
    EXPECT_FALSE(internals(engine).bookEnabled);
    EXPECT_EQ(0, internals(engine).book.entryCount());
    engine.setStartPosition();
    EXPECT_NE(knight, answer());
}

TEST_F(EngineBookTest, APolyglotBookPlaysThroughTheSameHook) {
    engine.setStartPosition();
    const uint64_t key = polyglotKey(engine.currentGame().board);
    // One entry: e2e4 with weight 5.
    std::string bytes;
    auto add = [&bytes](uint64_t k, uint16_t move, uint16_t weight) {
        for (int i = 7; i >= 0; i--) bytes += (char)(k >> (8 * i));
        bytes += (char)(move >> 8);
        bytes += (char)move;
        bytes += (char)(weight >> 8);
        bytes += (char)weight;
        bytes += std::string(4, '\0');
    };
    const uint16_t e2e4 = (uint16_t)(4 | (3 << 3) | (4 << 6) | (1 << 9));
    add(key, e2e4, 5);
    writeFile("pg.bin", bytes);
    ASSERT_TRUE(engine.openBook("pg.bin"));
    EXPECT_EQ(BOOK_FORMAT_POLYGLOT, internals(engine).book.format());
    EXPECT_EQ(makeMoveWord(E2, E4, PAWN, EMPTY, EMPTY, MOVE_DOUBLE_PUSH), answer());
    EXPECT_EQ(1, engine.lastDepth());
}

}  // namespace

// PolyGlot books: the position key, the move words, and books of that format
// read beside the engine's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "board/movetext.h"
#include "board_fixtures.h"
#include "book/book.h"
#include "book/polyglotkey.h"
#include "book/polyglottable.h"
#include "movegen/movegen.h"
#include "test_support.h"

namespace {

class PolyglotTest : public ScratchDirectoryTest {
protected:
    static void SetUpTestSuite() { initBitboards(); }

    static void play(ChessBoard &board, const char *text) {
        int consumed = 0;
        ChessMove move = parseCoordinateMove(text, board, MOVE_TEXT_IN_LIST, consumed);
        ASSERT_NE(MOVE_NONE, move) << text;
        ChessUndo undo;
        board.makeMove(move, undo);
    }
};

TEST_F(PolyglotTest, KeysOfTheFormatsCheckPositions) {
    const char *moves[] = {"e2e4", "d7d5", "e4e5", "f7f5", "e1e2"};
    const uint64_t keys[] = {0x463b96181691fc9cULL, 0x823c9b50fd114196ULL, 0x0756b94461c50fb0ULL,
                             0x662fafb965db29d4ULL, 0x22a48b5a8e47ff78ULL, 0x652a607ca3f242c1ULL};
    ChessBoard board;
    board.setStartPosition();
    EXPECT_EQ(keys[0], polyglotKey(board));
    for (int i = 0; i < 5; i++) {
        ASSERT_NO_FATAL_FAILURE(play(board, moves[i]));
        EXPECT_EQ(keys[i + 1], polyglotKey(board)) << moves[i];
    }
}

// The key depends on the position only: after every legal move of every
// perft position it equals the key of the same position set up from its FEN.
TEST_F(PolyglotTest, KeyOfAPositionDoesNotDependOnHowItWasReached) {
    std::vector<PerftLine> lines = readPerftFile("perft-standard.epd");
    ASSERT_FALSE(lines.empty());
    int checked = 0;
    for (const PerftLine &line : lines) {
        ChessBoard board;
        ASSERT_NO_FATAL_FAILURE(setBoard(board, line.fen.c_str()));
        ChessMoveList legal;
        const int n = generateLegalMoves(board, legal, board.inCheck());
        for (int i = 0; i < n; i++) {
            ChessUndo undo;
            board.makeMove(legal[i].move, undo);
            ChessSquareArray squares;
            int side, rights, ep, halfmove;
            board.toSquareArray(squares, side, rights, ep, halfmove);
            char fen[128];
            writeFen(fen, squares, side, rights, ep, 1, halfmove);
            ChessBoard fresh;
            ASSERT_NO_FATAL_FAILURE(setBoard(fresh, fen));
            EXPECT_EQ(polyglotKey(fresh), polyglotKey(board)) << fen;
            board.unmakeMove(legal[i].move, undo);
            checked++;
        }
    }
    EXPECT_GT(checked, 500);
    // The en-passant number only counts where a pawn of the side to move can take.
    ChessBoard a, b;
    ASSERT_NO_FATAL_FAILURE(setBoard(a, "4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1"));
    ASSERT_NO_FATAL_FAILURE(setBoard(b, "4k3/8/8/8/4P3/8/8/4K3 b - - 0 1"));
    EXPECT_EQ(polyglotKey(a), polyglotKey(b));
    ASSERT_NO_FATAL_FAILURE(setBoard(a, "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1"));
    ASSERT_NO_FATAL_FAILURE(setBoard(b, "4k3/8/8/8/3pP3/8/8/4K3 b - - 0 1"));
    EXPECT_EQ(polyglotKey(a) ^ polyglotRandom[POLYGLOT_EN_PASSANT_OFFSET + 4], polyglotKey(b));
}

// The tracker works each key out from the last one it gave: after every
// legal move of every perft position and after taking it back, and along a
// few plies from each, its key is the key from scratch. One tracker serves
// all positions, so it also jumps between unrelated ones.
TEST_F(PolyglotTest, TrackedKeysEqualKeysFromScratch) {
    std::vector<PerftLine> lines = readPerftFile("perft-standard.epd");
    ASSERT_FALSE(lines.empty());
    PolyglotKeyTracker tracker;
    int checked = 0;
    for (const PerftLine &line : lines) {
        ChessBoard board;
        ASSERT_NO_FATAL_FAILURE(setBoard(board, line.fen.c_str()));
        ASSERT_EQ(polyglotKey(board), tracker.keyOf(board)) << line.fen;
        ChessMoveList legal;
        const int n = generateLegalMoves(board, legal, board.inCheck());
        for (int i = 0; i < n; i++) {
            ChessUndo undo;
            board.makeMove(legal[i].move, undo);
            ASSERT_EQ(polyglotKey(board), tracker.keyOf(board)) << line.fen << " after move " << i;
            board.unmakeMove(legal[i].move, undo);
            ASSERT_EQ(polyglotKey(board), tracker.keyOf(board)) << line.fen << " back from move " << i;
            checked += 2;
        }
        for (int ply = 0; ply < 12; ply++) {
            ChessMoveList moves;
            const int count = generateLegalMoves(board, moves, board.inCheck());
            if (count == 0) break;
            ChessUndo undo;
            board.makeMove(moves[(ply * 7 + 3) % count].move, undo);
            ASSERT_EQ(polyglotKey(board), tracker.keyOf(board)) << line.fen << " at ply " << ply + 1;
            checked++;
        }
    }
    EXPECT_GT(checked, 1000);
}

// Entries as a PolyGlot file holds them (big-endian).
PolyglotEntry bigEndianEntry(uint64_t key, uint16_t move, uint16_t weight) {
    return {__builtin_bswap64(key), __builtin_bswap16(move), __builtin_bswap16(weight), 0};
}

PolyglotEntry *copyForTable(const std::vector<PolyglotEntry> &entries) {
    PolyglotEntry *copy = (PolyglotEntry *)malloc(entries.size() * sizeof(PolyglotEntry));
    memcpy(copy, entries.data(), entries.size() * sizeof(PolyglotEntry));
    return copy;
}

// The index narrows every search to a few blocks: in books of every size
// around the block and index steps, with repeated keys, the smallest and
// largest keys, and keys crowded under the same leading bits, each key is
// found at its first entry and a key between two is not found.
TEST_F(PolyglotTest, TheIndexedSearchFindsTheFirstEntryOfEveryKey) {
    std::mt19937_64 random(15);
    std::vector<uint32_t> sizes;
    for (uint32_t n = 1; n <= 3 * POLYGLOT_BLOCK + 1; n++) sizes.push_back(n);
    sizes.insert(sizes.end(), {100, 257, 1000, 4099});
    for (int crowded = 0; crowded < 2; crowded++)
        for (uint32_t n : sizes) {
            std::vector<uint64_t> keys;
            for (uint32_t i = 0; i < n; i++) {
                const uint64_t key = crowded ? 0x1234000000000000ULL | (random() >> 40) : random();
                keys.push_back(key);
                if (i % 5 == 0 && i + 1 < n) keys.push_back(key), i++;  // a position with two moves
            }
            if (n > 2) keys[0] = 0, keys[1] = ~0ULL;
            std::sort(keys.begin(), keys.end());
            std::vector<PolyglotEntry> entries;
            for (uint64_t key : keys) entries.push_back(bigEndianEntry(key, 1, 1));
            PolyglotTable table;
            bool someUnplayable = true;
            ASSERT_EQ(PolyglotTable::CHECK_PASSED, table.take(copyForTable(entries), n, someUnplayable)) << n;
            EXPECT_FALSE(someUnplayable);
            for (uint32_t i = 0; i < n; i++) {
                const uint32_t first = (uint32_t)(std::lower_bound(keys.begin(), keys.end(), keys[i]) - keys.begin());
                ASSERT_EQ(first, table.findFirst(keys[i])) << n << " entries, entry " << i;
                const uint64_t between = keys[i] + 1;
                if (between != 0 && !std::binary_search(keys.begin(), keys.end(), between)) {
                    ASSERT_EQ(n, table.findFirst(between)) << n << " entries, after entry " << i;
                }
            }
        }
}

// Found in a full block and in the last, shorter one; a falling key anywhere refuses the lot.
TEST_F(PolyglotTest, TheTablePassNoticesUnplayableEntriesAndFallingKeys) {
    const uint32_t n = 2 * POLYGLOT_BLOCK + 3;
    for (uint32_t at : {0u, 5u, n - 1}) {
        for (int field = 0; field < 2; field++) {
            std::vector<PolyglotEntry> entries;
            for (uint32_t i = 0; i < n; i++)
                entries.push_back(bigEndianEntry(100 + i, i == at && field == 0 ? 0 : 0x0123,
                                                 i == at && field == 1 ? 0 : 0x0100));
            PolyglotTable table;
            bool someUnplayable = false;
            ASSERT_EQ(PolyglotTable::CHECK_PASSED, table.take(copyForTable(entries), n, someUnplayable));
            EXPECT_TRUE(someUnplayable) << "entry " << at << ", field " << field;
        }
        std::vector<PolyglotEntry> entries;
        // One key out of order: too large at the start, too small further on.
        for (uint32_t i = 0; i < n; i++) entries.push_back(bigEndianEntry(i != at ? 100 + i : at == 0 ? 1000 : 0, 1, 1));
        PolyglotTable table;
        bool someUnplayable = false;
        PolyglotEntry *copy = copyForTable(entries);
        EXPECT_EQ(PolyglotTable::CHECK_UNSORTED, table.take(copy, n, someUnplayable)) << "entry " << at;
        free(copy);
        EXPECT_EQ(0u, table.size());
    }
}

struct PolyglotRecord {
    uint64_t key;
    const char *move;  // coordinate text, castling king to rook
    uint16_t weight;
};

uint16_t polyglotWord(const char *text) {
    static const char promotions[] = " nbrq";
    int promotion = text[4] ? (int)(strchr(promotions, text[4]) - promotions) : 0;
    return (uint16_t)((text[2] - 'a') | ((text[3] - '1') << 3) | ((text[0] - 'a') << 6) | ((text[1] - '1') << 9) |
                      (promotion << 12));
}

std::string polyglotBytes(const std::vector<PolyglotRecord> &records) {
    std::string bytes;
    for (const PolyglotRecord &r : records) {
        uint64_t fields[4] = {r.key, polyglotWord(r.move), r.weight, 0};
        int sizes[4] = {8, 2, 2, 4};
        for (int f = 0; f < 4; f++)
            for (int i = sizes[f] - 1; i >= 0; i--) bytes += (char)(fields[f] >> (8 * i));
    }
    return bytes;
}

std::string coordinate(ChessMove move) {
    char text[MOVE_TEXT_SIZE];
    moveToCoordinate(move, text, 1);
    return text;
}

TEST_F(PolyglotTest, BooksWithoutHeaderAreReadAsPolyglotAndPlayByWeight) {
    ChessBoard start;
    start.setStartPosition();
    const uint64_t key = polyglotKey(start);
    ChessBoard castle;
    ASSERT_NO_FATAL_FAILURE(setBoard(castle, "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1"));
    const uint64_t castleKey = polyglotKey(castle);
    // Within the start position the file lists the weights unsorted, holds a
    // move of weight 0 and one that is not legal there.
    std::vector<PolyglotRecord> records = {
        {key, "d2d4", 20}, {key, "e2e4", 30}, {key, "g1f3", 0}, {key, "e2e5", 90}, {key, "c2c4", 10},
        {castleKey, "e1h1", 5}, {castleKey, "e1a1", 3}};
    std::sort(records.begin(), records.end(),
              [](const PolyglotRecord &a, const PolyglotRecord &b) { return a.key < b.key; });
    writeFile("book.bin", polyglotBytes(records));
    ScratchLog log;
    ASSERT_NO_FATAL_FAILURE(log.open());
    ChessBook book;
    ASSERT_TRUE(book.load("book.bin"));
    EXPECT_EQ(BOOK_FORMAT_POLYGLOT, book.format());
    EXPECT_EQ(7, book.entryCount());
    srand(7);
    for (int i = 0; i < 100; i++) ASSERT_EQ("e2e4", coordinate(book.probe(start, 100)));
    EXPECT_EQ("e1h1", coordinate(book.probe(castle, 100)));
    // Selectivity 50 over the legal moves ordered by weight: e4, d4, c4.
    int seen[3] = {0, 0, 0};
    const int draws = 20000;
    for (int i = 0; i < draws; i++) {
        std::string move = coordinate(book.probe(start, 50));
        ASSERT_TRUE(move == "e2e4" || move == "d2d4" || move == "c2c4") << move;
        seen[move == "e2e4" ? 0 : move == "d2d4" ? 1 : 2]++;
    }
    EXPECT_NEAR(0.5, seen[0] / (double)draws, 0.02);
    EXPECT_NEAR(0.25, seen[1] / (double)draws, 0.02);
    EXPECT_NEAR(0.25, seen[2] / (double)draws, 0.02);
    // A position that is not in the book, and the own-format probe of a PolyGlot book.
    ChessBoard other;
    ASSERT_NO_FATAL_FAILURE(setBoard(other, "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"));
    EXPECT_EQ(MOVE_NONE, book.probe(other, 100));
    EXPECT_EQ(MOVE_NONE, book.probe(start.hashKey, 100));
    std::string text;
    ASSERT_NO_FATAL_FAILURE(log.finish(text));
    EXPECT_NE(std::string::npos, text.find("book move e2e5 is not legal in its position, skipped")) << text;
    EXPECT_NE(std::string::npos, text.find("1 entries without a move or weight are never played")) << text;
}

// Each PolyGlot promotion code names its piece: 1 knight .. 4 queen.
TEST_F(PolyglotTest, PromotionEntriesPlayThePieceTheyName) {
    ChessBoard board;
    ASSERT_NO_FATAL_FAILURE(setBoard(board, "4k3/P7/8/8/8/8/8/4K3 w - - 0 1"));
    for (const char *move : {"a7a8q", "a7a8r", "a7a8b", "a7a8n"}) {
        writeFile("promotion.bin", polyglotBytes({{polyglotKey(board), move, 10}}));
        ChessBook book;
        ASSERT_TRUE(book.load("promotion.bin")) << move;
        EXPECT_EQ(move, coordinate(book.probe(board, 100))) << move;
    }
}

// Of two top moves of equal weight, selectivity 100 always plays the one the
// file lists first, in both formats.
TEST_F(PolyglotTest, SelectivityHundredPlaysTheFirstOfEqualWeights) {
    ChessBoard start;
    start.setStartPosition();
    const uint64_t key = polyglotKey(start);
    for (const auto &order : {std::vector<const char *>{"d2d4", "e2e4"}, std::vector<const char *>{"e2e4", "d2d4"}}) {
        writeFile("tie.bin", polyglotBytes({{key, order[0], 30}, {key, order[1], 30}, {key, "c2c4", 5}}));
        ChessBook book;
        ASSERT_TRUE(book.load("tie.bin"));
        srand(3);
        for (int i = 0; i < 50; i++) ASSERT_EQ(order[0], coordinate(book.probe(start, 100)));
    }
    const ChessMove e4 = makeMoveWord(E2, E4, PAWN, EMPTY, EMPTY, MOVE_DOUBLE_PUSH), d4 = makeMoveWord(D2, D4, PAWN, EMPTY, EMPTY, MOVE_DOUBLE_PUSH);
    for (const auto &order : {std::vector<ChessMove>{d4, e4}, std::vector<ChessMove>{e4, d4}}) {
        std::string bytes = "BOOK";
        for (uint32_t value : {BOOK_VERSION, 2u})
            for (int i = 0; i < 4; i++) bytes += (char)(value >> (8 * i));
        const BookEntry entries[2] = {{start.hashKey, order[0], 3, 6}, {start.hashKey, order[1], 3, 6}};
        bytes.append((const char *)entries, sizeof entries);
        writeFile("own.bin", bytes);
        ChessBook book;
        ASSERT_TRUE(book.load("own.bin"));
        srand(3);
        for (int i = 0; i < 50; i++) ASSERT_EQ(order[0], book.probe(start, 100));
    }
}

TEST_F(PolyglotTest, DamagedPolyglotFilesAreRefusedAndTheOldBookStays) {
    ChessBoard start;
    start.setStartPosition();
    const uint64_t key = polyglotKey(start);
    std::string good = polyglotBytes({{key, "e2e4", 3}, {key + 1, "e2e4", 2}});
    std::string unsorted = polyglotBytes({{key + 1, "e2e4", 3}, {key, "e2e4", 2}});
    struct Case {
        const char *name;
        std::string bytes;
        const char *logged;
    } cases[] = {
        {"empty", "", "0 bytes are no whole number of 16-byte entries"},
        {"size not a multiple of 16", good + "x", "33 bytes are no whole number of 16-byte entries"},
        {"unsorted", unsorted, "is not sorted by key"},
        {"zeros", std::string(4096, '\0'), "holds no playable entries"},
    };
    for (const Case &c : cases) {
        ScratchLog log;
        ASSERT_NO_FATAL_FAILURE(log.open());
        writeFile("good.bin", polyglotBytes({{key, "d2d4", 1}}));
        writeFile("bad.bin", c.bytes);
        ChessBook book;
        ASSERT_TRUE(book.load("good.bin"));
        EXPECT_FALSE(book.load("bad.bin")) << c.name;
        EXPECT_EQ("d2d4", coordinate(book.probe(start, 100))) << c.name;
        std::string text;
        ASSERT_NO_FATAL_FAILURE(log.finish(text));
        EXPECT_NE(std::string::npos, text.find(c.logged)) << c.name << "\n" << text;
    }
}

TEST_F(PolyglotTest, OwnBooksStillPlayThroughTheBoardProbe) {
    ChessBoard start;
    start.setStartPosition();
    BookEntry entry = {start.hashKey, makeMoveWord(E2, E4, PAWN, EMPTY, EMPTY, MOVE_DOUBLE_PUSH), 1, 2};
    std::string bytes("BOOK", 4);
    for (uint32_t value : {BOOK_VERSION, 1u})
        for (int i = 0; i < 4; i++) bytes += (char)(value >> (8 * i));
    bytes.append((const char *)&entry, sizeof entry);
    writeFile("own.bin", bytes);
    ChessBook book;
    ASSERT_TRUE(book.load("own.bin"));
    EXPECT_EQ(BOOK_FORMAT_OWN, book.format());
    EXPECT_EQ(entry.move, book.probe(start, 100));
}

TEST_F(PolyglotTest, DebiansGnuchessBookLoadsAndPlays) {
    const char *path = "/usr/share/games/gnuchess/book.bin";
    if (access(path, R_OK) != 0) GTEST_SKIP() << "gnuchess-book is not installed (Debian package gnuchess-book)";
    ChessBook book;
    ASSERT_TRUE(book.load(path));
    EXPECT_EQ(BOOK_FORMAT_POLYGLOT, book.format());
    EXPECT_GT(book.entryCount(), 100000);
    ChessBoard board;
    board.setStartPosition();
    EXPECT_EQ("e2e4", coordinate(book.probe(board, 100)));
}

}  // namespace

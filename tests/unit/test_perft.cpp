// Perft counts against the independent figures of the shared test files, and
// the output of perft, perftd and divide.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "board_fixtures.h"
#include "movegen/perft.h"

namespace {

// Checks a move-generation counter against known node counts and checks the exact text its
// printing commands produce. The fixture supplies two helpers: one returns a bare node count, the
// other runs a printing operation and hands back its output as lines. Both attach a ChessPerft to
// the caller's own board, so moves are made and taken back in place and a board can be counted
// again only if the previous walk restored it. Several tests therefore compare the board with a
// copy or its earlier hash key afterwards. The later tests cover positions without moves, refused
// depths and interrupted counts.
class PerftTest : public BoardTest {
protected:
    // The result is read from the nodes member, not from a return value, so it is zeroed before
    // the walk. Each call uses a new ChessPerft, which keeps counts from adding up across calls.
    uint64_t count(ChessBoard &board, int depth) {
        ChessPerft perft;
        perft.attach(nullptr, &board);
        perft.nodes = 0;
        perft.countPerft(depth);
        return perft.nodes;
    }
    // Runs one of the printing operations and returns its output lines.
    std::vector<std::string> output(ChessBoard &board, void (ChessPerft::*operation)(int), int depth) {
        ChessPerft perft;
        perft.attach(nullptr, &board);
        // GoogleTest allows one stdout capture at a time, so nothing may return between this call
        // and the matching read below.
        testing::internal::CaptureStdout();
        (perft.*operation)(depth);
        std::string text = testing::internal::GetCapturedStdout();
        std::vector<std::string> lines;
        std::istringstream in(text);
        // getline drops the newline but keeps blank lines as empty strings, so the tests can index
        // lines by position. A final newline adds no extra entry.
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

// The checked build verifies every make and unmake of these walks.
TEST_F(PerftTest, EveryTestPositionMatchesAtAQuickDepth) {
    const uint64_t quickLimit = 150000;
    int checked = 0;
    for (const PerftLine &line : allPerftLines()) {
        ChessBoard board;
        setBoard(board, line.fen.c_str());
        ChessBoard before = board;
        for (const auto &entry : line.counts) {
            // Ends this position's list at the first count above 150000, so the deeper entries
            // after it are not tried either.
            if (entry.second > quickLimit) break;
            EXPECT_EQ(entry.second, count(board, entry.first)) << line.fen << " depth " << entry.first;
            checked++;
        }
        // One board serves all depths of the line, so this comparison covers every walk made on
        // it.
        expectSameBoard(before, board);
    }
    // Guards against a pass with nothing tested: if the files gave few or no positions, the loops
    // above would succeed without checking much.
    EXPECT_GT(checked, 150);
}

// Same comparison without the node cap, so each listed depth is walked in full.
TEST_F(PerftTest, SlowEveryEntryOfTheTestFilesMatches) {
    for (const PerftLine &line : allPerftLines()) {
        ChessBoard board;
        setBoard(board, line.fen.c_str());
        for (const auto &entry : line.counts)
            EXPECT_EQ(entry.second, count(board, entry.first)) << line.fen << " depth " << entry.first;
    }
}

TEST_F(PerftTest, StartPositionCountsAndTheSubtreeCounterAgree) {
    ChessBoard board;
    board.setStartPosition();
    // Indexed by depth. Entry 0 only fills the slot, since the loop starts at 1.
    const uint64_t expected[] = {1, 20, 400, 8902, 197281};
    for (int depth = 1; depth <= 4; depth++) EXPECT_EQ(expected[depth], count(board, depth));
    ChessPerft perft;
    perft.attach(nullptr, &board);
    // The subtree counter returns its count instead of leaving it in nodes. At depth 0 it gives 0,
    // not the 1 in the table above.
    EXPECT_EQ(8902u, perft.countPerftSubtree(3));
    EXPECT_EQ(0u, perft.countPerftSubtree(0));
}

// The cases are filled by position, so reordering these fields would silently assign figures to
// the wrong counters.
struct DetailedCase {
    const char *fen;
    int depth;
    uint64_t nodes, captures, enPassant, castles, promotions, checks, mates;
};

TEST_F(PerftTest, DetailedCountsSortTheLeavesByKind) {
    // Figures of the well-known perft positions.
    const DetailedCase cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 4, 197281, 1576, 0, 0, 0, 469, 8},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 3, 97862, 17102, 45, 3162, 0, 993,
         1},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 4, 43238, 3348, 123, 0, 0, 1680, 17},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 3, 9467, 1021, 4, 0, 120, 38, 22},
    };
    for (const DetailedCase &c : cases) {
        ChessBoard board;
        setBoard(board, c.fen);
        ChessPerft perft;
        perft.attach(nullptr, &board);
        // The counters are cleared by hand before the walk, because the checks below read all
        // seven from the object.
        perft.nodes = perft.captures = perft.enPassant = perft.castles = perft.promotions = perft.checks =
            perft.mates = 0;
        perft.countPerftDetailed(c.depth);
        EXPECT_EQ(c.nodes, perft.nodes) << c.fen;
        EXPECT_EQ(c.captures, perft.captures) << c.fen;
        EXPECT_EQ(c.enPassant, perft.enPassant) << c.fen;
        EXPECT_EQ(c.castles, perft.castles) << c.fen;
        EXPECT_EQ(c.promotions, perft.promotions) << c.fen;
        EXPECT_EQ(c.checks, perft.checks) << c.fen;
        EXPECT_EQ(c.mates, perft.mates) << c.fen;
    }
}

TEST_F(PerftTest, PerftPrintsDepthNodesTimeAndSpeed) {
    ChessBoard board;
    board.setStartPosition();
    ChessBoard before = board;
    std::vector<std::string> lines = output(board, &ChessPerft::perft, 3);
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("Depth 3", lines[0]);
    EXPECT_EQ("Nodes = 8902", lines[1]);
    // Time and speed vary from run to run, so only their format is checked; regex_match must cover
    // the whole line.
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("Time = \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d"))) << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex("Speed = \\d+"))) << lines[3];
    expectSameBoard(before, board);
}

TEST_F(PerftTest, PerftdPrintsTheCountersInOrder) {
    ChessBoard board;
    setBoard(board, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    std::vector<std::string> lines = output(board, &ChessPerft::perftd, 2);
    ASSERT_EQ(10u, lines.size());
    EXPECT_EQ("Depth 2", lines[0]);
    EXPECT_EQ("Nodes = 2039", lines[1]);
    EXPECT_EQ("Nodes captures = 351", lines[2]);
    EXPECT_EQ("Nodes e.p = 1", lines[3]);
    EXPECT_EQ("Nodes check = 3", lines[4]);
    EXPECT_EQ("Nodes mate = 0", lines[5]);
    EXPECT_EQ("Nodes promotion = 0", lines[6]);
    EXPECT_EQ("Nodes castle = 91", lines[7]);
    // find returning 0 means the line begins with this label.
    EXPECT_EQ(0u, lines[8].find("Time = "));
    EXPECT_EQ(0u, lines[9].find("Speed = "));
}

TEST_F(PerftTest, DivideListsEveryRootMoveWithItsCount) {
    ChessBoard board;
    board.setStartPosition();
    std::vector<std::string> lines = output(board, &ChessPerft::divide, 1);
    // 20 moves, an empty line, the total, an empty line, time and speed.
    ASSERT_EQ(25u, lines.size());
    // Names are right-aligned to ten characters. The four knight moves fill entries 0 to 3, so the
    // pawn moves run from 4 to 19.
    EXPECT_EQ("    Nb1-a3 : 1", lines[0]);
    EXPECT_EQ("     a2-a3 : 1", lines[4]);
    EXPECT_EQ("     h2-h4 : 1", lines[19]);
    EXPECT_EQ("", lines[20]);
    EXPECT_EQ("     total : 20", lines[21]);
    EXPECT_EQ("", lines[22]);
    EXPECT_EQ(0u, lines[23].find("Time = "));
    EXPECT_EQ(0u, lines[24].find("Speed = "));

    lines = output(board, &ChessPerft::divide, 3);
    ASSERT_EQ(25u, lines.size());
    // Each root move now shows the leaves two plies below it, and the 20 figures add up to 8902.
    EXPECT_EQ("    Nb1-a3 : 400", lines[0]);
    EXPECT_EQ("     total : 8902", lines[21]);
}

TEST_F(PerftTest, AMateOrStalemateAtTheRootCountsNothing) {
    // Black is to move in both: the first is checkmate, the second stalemate.
    const char *fens[] = {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"};
    for (const char *fen : fens) {
        ChessBoard board;
        setBoard(board, fen);
        std::vector<std::string> lines = output(board, &ChessPerft::perft, 2);
        ASSERT_EQ(4u, lines.size());
        EXPECT_EQ("Nodes = 0", lines[1]);
        lines = output(board, &ChessPerft::divide, 2);
        // With no root moves the 25-line layout shrinks by 20 to five lines, which puts the total
        // at index 1.
        ASSERT_EQ(5u, lines.size());
        EXPECT_EQ("     total : 0", lines[1]);
    }
}

TEST_F(PerftTest, ADepthBelowOneIsRefusedByPerftAndPerftd) {
    ChessBoard board;
    board.setStartPosition();
    // Divide is left out because it accepts depths below one and lists the root moves.
    for (auto operation : {&ChessPerft::perft, &ChessPerft::perftd}) {
        for (int depth : {0, -3}) {
            std::vector<std::string> lines = output(board, operation, depth);
            ASSERT_EQ(1u, lines.size());
            EXPECT_EQ("Depth must be at least 1", lines[0]);
        }
    }
}

// No depth beyond the limit runs: the reply says the limit.
TEST_F(PerftTest, ADepthBeyondTheLimitIsRefusedWithTheLimit) {
    ChessBoard board;
    board.setStartPosition();
    for (auto operation : {&ChessPerft::perft, &ChessPerft::perftd, &ChessPerft::divide}) {
        // One past the limit tests the boundary itself. The expected text spells out 128, so it
        // must change along with PERFT_MAX_DEPTH.
        for (int depth : {PERFT_MAX_DEPTH + 1, 100000}) {
            std::vector<std::string> lines = output(board, operation, depth);
            ASSERT_EQ(1u, lines.size());
            EXPECT_EQ("Depth must be at most 128", lines[0]);
        }
    }
}

// An interruption ends each kind of count early, says so instead of giving a
// count, and leaves the position as it was.
TEST_F(PerftTest, AnInterruptedCountStopsAndRestoresThePosition) {
    for (auto operation : {&ChessPerft::perft, &ChessPerft::perftd, &ChessPerft::divide}) {
        ChessBoard board;
        setBoard(board, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
        const ChessBoard before = board;
        ChessPerft perft;
        perft.attach(nullptr, &board);
        int asked = 0;
        // Answers true on the third question only. A fourth question would get false and leave
        // asked at 4, so the check for 3 below also shows that nothing asks again once the count
        // is stopped.
        perft.interruption = [&] { return ++asked == 3; };
        testing::internal::CaptureStdout();
        (perft.*operation)(5);
        EXPECT_EQ("Count stopped\n", testing::internal::GetCapturedStdout());
        EXPECT_TRUE(perft.interrupted);
        EXPECT_EQ(3, asked);
        EXPECT_EQ(before.hashKey, board.hashKey);
        EXPECT_TRUE(board.isConsistent());
        // Without an interruption the same object counts in full again.
        perft.interruption = nullptr;
        // count() attaches its own ChessPerft to this board, so reaching 97862 shows that the
        // position survived the interrupted walk.
        EXPECT_EQ(97862u, count(board, 3));
    }
}

// Divide counts one per legal root move below depth 2, so depth 0 lists them as depth 1 does.
TEST_F(PerftTest, DivideBelowDepthTwoCountsOnePerRootMove) {
    ChessBoard board;
    board.setStartPosition();
    for (int depth : {1, 0, -3}) {
        std::vector<std::string> lines = output(board, &ChessPerft::divide, depth);
        ASSERT_EQ(25u, lines.size()) << depth;
        EXPECT_EQ("    Nb1-a3 : 1", lines[0]) << depth;
        EXPECT_EQ("     total : 20", lines[21]) << depth;
    }
}

}  // namespace

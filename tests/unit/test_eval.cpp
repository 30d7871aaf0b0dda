// Evaluation: hand-checked scores, colour symmetry over the perft files, the
// lazy exit, the pawn hash, personality weights and the strength noise.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "eval/eval.h"
#include "eval/evaltables.h"
#include "search/searchthread.h"
#include "eval_fixture.h"
#include "test_support.h"

namespace {

const int WIDE = 32000;

class EvalTest : public ::testing::Test {
protected:
    void SetUp() override { initDesignedEvalTables(); }
    void TearDown() override { initEvalTables(); }
    int eval(const char *fen) {
        ChessBoard board = boardFromFen(fen);
        return evaluator.evaluate(board, -WIDE, WIDE);
    }
    ChessEval evaluator;
};

TEST_F(EvalTest, StartPositionScoresTheTempoWithEitherSideToMove) {
    ChessBoard board;
    board.setStartPosition();
    EXPECT_EQ(5, evaluator.evaluate(board, -WIDE, WIDE));
    EXPECT_EQ(5, eval("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"));
}

// Each value worked out by hand from the rules; "m" and "e" are the middle-game
// and end-game sums (white minus black), p the game phase.
struct HandCase {
    const char *fen;
    int score;
    const char *what;
};

const HandCase handCases[] = {
    // p=0, only e counts. Material 200-100 +5 tempo = 105. Pawns: a2 doubled+isolated
    // passed (-20-15, not in the set), a3 isolated passed (-15), h7 isolated passed (-15):
    // -35 -> 70. Passed a3: rank 3 end 10, +dist(a3,h8)7 +1 -dist(a3,g1)6 = 12; h7: rank 2
    // end 10 +6+1-1 = 16 -> 66. Kings g1 -30, h8 -50: +20 -> 86.
    {"7k/7p/8/8/8/P7/P7/6K1 w - - 0 1", 86, "doubled passed pawn: rear pawn penalised, front pawn rewarded"},
    // Same with black to move: tempo -5 -> e 76, returned for black.
    {"7k/7p/8/8/8/P7/P7/6K1 b - - 0 1", -76, "same, black to move"},
    // p=0. 105. c3 backward (d4 ahead, c4 hit by b5): -15; b5 isolated -15 -> 105.
    // Passed d4: rank 4 end 21, defended by c3 +10, dist(d4,e8)4 +1 -dist(d4,e1)3 = 33 -> 138.
    // Kings e1 -30, e8 -30.
    {"4k3/8/8/1p6/3P4/2P5/8/4K3 w - - 0 1", 138, "backward pawn, defended passed pawn"},
    // As above with the black king on d5 blocking: d4 21 -10 +10, dist 1+1-3 -> 20 -> 125.
    // Kings e1 -30, d5 +32: -62 -> 63.
    {"8/8/8/1p1k4/3P4/2P5/8/4K3 w - - 0 1", 63, "passed pawn blocked by the enemy king"},
    // p=2. m=e=505. Pawns h2/h7 isolated, cancel. Ra7: psq m-4, mobility 14 squares m56 e70,
    // open file m30 e10, seventh rank (king on e8) m10 e30 -> m597 e615. King safety: white
    // shelter 150, (-150*100)/4075 = -3; black shelter 150 + attack d7,e7,f7 = 9 -> 54:
    // (-204*600)/4075 = -30 -> m624. Kings 0. (2*624 + 22*615)/24 = 615.
    {"4k3/R6p/8/8/8/8/7P/4K3 w - - 0 1", 615, "rook on the seventh with the king on the eighth"},
    // p=2. Pawn h6 psq m-2 -> m507 e505. Ra7 m-4+30, e10, mobility 14 (m56 e70), no seventh
    // bonus (king on e6, no pawn on the seventh) -> m589 e585. Safety: white -3; black king
    // on its third rank: no shelter, attack 9 -> (-54*600)/4075 = -7 -> m593. Kings: m 0-(-32),
    // e -30-16 -> m625 e539. (2*625 + 22*539)/24 = 546.
    {"8/R7/4k2p/8/8/8/7P/4K3 w - - 0 1", 546, "rook on the seventh, enemy king on the sixth: no bonus"},
    // p=1. m=e=330. Pawns: e4 psq m20, isolated -10/-15, passed; g7 isolated, passed:
    // m20 e0 -> m350 e330. Passed e4 m10 e21+4+1-3 = 23; g7 e10+6+1-1 = 16 -> m360 e337.
    // Nd5: psq m4 e8, outpost 32 (defended by e4, no black pawn on c6/e6), mobility 7 (f6
    // hit by g7) m42 e35 -> m438 e412. Safety: white (-150*100)/4075 = -3, black shelter
    // 100: (-100*425)/4075 = -10 -> m445. (445 + 23*412)/24 = 413.
    {"6k1/6p1/8/3N4/4P3/8/8/6K1 w - - 0 1", 413, "knight outpost defended by a pawn"},
    // p=6. Material 725-1400 +5 -> -670. Patterns: d2 blocked by Bd3 -20, black knight
    // trapped on a2 +100 -> m-590. Pawns: a3 psq -2, d2 and g2 isolated, g7 isolated:
    // m-12 e-15 -> m-602 e-685. Passed a3 (e10 +5 defended +1), b2 (e10+2), d2 (e10+4):
    // e+42 -> e-643. Bd3 psq m8 e4, 11 squares m66 e55; Na2 psq m-24 e-16, one square (b4,
    // c3 hit by pawns) m6 e5; Qh4 psq e-2, 19 squares (h3, b4 hit) m38 e57:
    // m+32 e+22, mobility m+22 e-7 -> m-548 e-628. Safety: white shelter 100 + queen on
    // h1,h2,f2 (15 -> 216): (-316*1400)/4075 = -108; black shelter 100 + bishop on h7
    // (2 -> 4): (-104*725)/4075 = -18 -> m-638. (6*-638 + 18*-628)/24 = -630.
    {"6k1/6p1/8/8/7q/P2B4/nP1P2P1/6K1 w - - 0 1", -630, "blocked centre pawn, trapped knight, queen attack"},
    // p=3. Material 925-200 +5 -> 730. Patterns: bishop a7 trapped by b6 -100, rook h1
    // behind the king on g1 -50 -> m580. Pawns: g2, g7 isolated; b6 psq m-1, isolated,
    // passed: m11 e15 -> m591 e745. Passed b6: e10 +5+1-5 = 11 -> e734. Ba7 psq m-8 e-16,
    // 2 squares m12 e10; Rh1 psq m-4, 6 squares (g1 own, h6 hit) m24 e30, open file m30
    // e10 -> m645 e768. Safety: white (-100*200)/4075 = -4; black shelter 100 + rook on h7,
    // h8 (6 -> 23): (-123*925)/4075 = -27 -> m668. (3*668 + 21*768)/24 = 755.
    {"6k1/B5p1/1p6/8/8/8/6P1/6KR w - - 0 1", 755, "trapped bishop and trapped rook"},
};

TEST_F(EvalTest, HandCheckedPositions) {
    for (const HandCase &c : handCases) EXPECT_EQ(c.score, eval(c.fen)) << c.what << " : " << c.fen;
}

TEST_F(EvalTest, HandCheckedPositionsMatchTheirMirroredTwins) {
    for (const HandCase &c : handCases) {
        ChessBoard twin = mirroredBoard(boardFromFen(c.fen));
        EXPECT_EQ(c.score, evaluator.evaluate(twin, -WIDE, WIDE)) << c.what;
    }
}

std::vector<std::string> readLines(const char *path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.size() > 1) lines.push_back(line);
    return lines;
}

TEST_F(EvalTest, EveryPerftPositionScoresLikeItsMirroredTwin) {
    int checked = 0;
    for (const char *file : {VANTREL_TESTDATA "/perft-standard.epd", VANTREL_TESTDATA "/perft-chess960.epd"}) {
        std::vector<std::string> lines = readLines(file);
        ASSERT_FALSE(lines.empty()) << file;
        for (const std::string &line : lines) {
            ChessBoard board = boardFromFen(line.c_str());
            ChessBoard twin = mirroredBoard(board);
            EXPECT_EQ(evaluator.evaluate(board, -WIDE, WIDE), evaluator.evaluate(twin, -WIDE, WIDE)) << line;
            checked++;
        }
    }
    EXPECT_EQ(58, checked);
}

TEST_F(EvalTest, LazyExitReturnsTheMaterialBalanceOutsideTheWindow) {
    // White is a queen up: 975 for white, -975 for black; the window misses it by more than 325.
    ChessBoard white = boardFromFen("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    ChessBoard black = boardFromFen("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
    EXPECT_EQ(975, evaluator.evaluate(white, -100, 100));
    EXPECT_EQ(975, evaluator.evaluate(white, 1301, 1400));  // 975 + 325 < 1301
    EXPECT_EQ(-975, evaluator.evaluate(black, -100, 100));
    EXPECT_EQ(-975, evaluator.evaluate(black, -1400, -1301));
    // Within the margin on either side the full evaluation runs.
    EXPECT_NE(975, evaluator.evaluate(white, 1300, 1400));
    EXPECT_NE(975, evaluator.evaluate(white, 500, 650));
    EXPECT_NE(975, evaluator.evaluate(white, -WIDE, WIDE));
}

TEST_F(EvalTest, EndgameKnowledgeGivesTheExactScore) {
    // King and pawn: white king e6, pawn e5, black king e8 wins: 100 + 8 * 4.
    EXPECT_EQ(132, eval("4k3/8/4K3/4P3/8/8/8/8 w - - 0 1"));
    EXPECT_EQ(-132, eval("4k3/8/4K3/4P3/8/8/8/8 b - - 0 1"));
    EXPECT_EQ(0, eval("4k3/8/8/8/8/8/8/2B1K3 w - - 0 1"));
}

// A search thread's data without a running thread: only its pawn hash is used.
struct OwnerThread {
    OwnerThread() : thread(0, nullptr, nullptr, nullptr, nullptr) {}
    ChessSearchThread thread;
};

TEST_F(EvalTest, PawnHashStoresAndReusesThePawnTerms) {
    OwnerThread owner;
    ASSERT_TRUE(owner.thread.pawnHashReady);
    ASSERT_EQ(32768u, owner.thread.pawnHash.entryCount());
    const char *fen = "4k3/8/8/1p6/3P4/2P5/8/4K3 w - - 0 1";  // 138 by hand (p = 0)
    ChessBoard board = boardFromFen(fen);
    board.owner = &owner.thread;

    ChessPawnHashEntry *entry = owner.thread.pawnHash.entryFor(board.pawnHashKey);
    EXPECT_EQ(0u, entry->key);
    EXPECT_EQ(138, evaluator.evaluate(board, -WIDE, WIDE));
    EXPECT_EQ(board.pawnHashKey, entry->key);
    EXPECT_EQ(0, endScore(entry->score));  // backward c3 against isolated b5
    EXPECT_EQ(1ULL << D4, entry->passed[WHITE]);
    EXPECT_EQ(0ULL, entry->passed[BLACK]);

    // A hit takes the stored terms as they are.
    entry->score += makeScore(0, 240);
    EXPECT_EQ(138 + 240, evaluator.evaluate(board, -WIDE, WIDE));
    // Another structure on the same slot is a miss: recomputed and stored again.
    entry->key ^= 1ULL << 40;
    EXPECT_EQ(138, evaluator.evaluate(board, -WIDE, WIDE));
    EXPECT_EQ(board.pawnHashKey, entry->key);
    EXPECT_EQ(0, endScore(entry->score));
}

TEST_F(EvalTest, PositionWithoutPawnsNeverTouchesThePawnHash) {
    OwnerThread owner;
    ChessBoard board = boardFromFen("4k3/8/8/3r4/8/8/2N5/4K2R w - - 0 1");
    board.owner = &owner.thread;
    ChessEval plain;
    ChessBoard unowned = board;
    unowned.owner = nullptr;
    EXPECT_EQ(plain.evaluate(unowned, -WIDE, WIDE), evaluator.evaluate(board, -WIDE, WIDE));
    const ChessPawnHashTable &table = owner.thread.pawnHash;
    for (uint32_t i = 0; i < table.entryCount(); i++) {
        const ChessPawnHashEntry *e = table.entryFor(i);
        ASSERT_TRUE(e->key == 0 && e->score == 0 && e->passed[0] == 0 && e->passed[1] == 0) << i;
    }
}

TEST_F(EvalTest, PawnHashEntriesAreAlignedAndAllocationReplacesTheTable) {
    ChessPawnHashTable table;
    EXPECT_EQ(0u, table.entryCount());
    ASSERT_TRUE(table.allocate(64));
    EXPECT_EQ(1024u, table.entryCount());  // one 64-byte line each
    EXPECT_EQ(0u, (uintptr_t)table.entryFor(0) % 64);
    EXPECT_EQ(64u, sizeof(ChessPawnHashEntry));
    table.entryFor(5)->key = 99;
    EXPECT_EQ(table.entryFor(5), table.entryFor(5 + 1024));  // index by the low bits
    ASSERT_TRUE(table.allocate(128));
    EXPECT_EQ(2048u, table.entryCount());
    EXPECT_EQ(0u, table.entryFor(5)->key);
    // A table of whole huge pages starts on one, so that they can back all of it.
    ASSERT_TRUE(table.allocate(4096));
    EXPECT_EQ(65536u, table.entryCount());
    EXPECT_EQ(0u, (uintptr_t)table.entryFor(0) % (2u << 20));
    table.entryFor(65535)->key = 7;  // the last entry is inside the table
    EXPECT_EQ(0u, table.entryFor(65534)->key);
    table.destroy();
    EXPECT_EQ(0u, table.entryCount());
}

// In a child whose address space is capped, a 1 GB pawn table cannot be had.
TEST(PawnHashMemory, FailedAllocationIsReported) {
    CappedMemoryChild child;
    ASSERT_NO_FATAL_FAILURE(child.run([] {
        ChessPawnHashTable table;
        bool ok = table.allocate(1 << 20);
        return !ok && table.entryCount() == 0;
    }));
    EXPECT_NE(std::string::npos, child.log.find("Pawns Hash table : out of memory"));
    EXPECT_EQ("Pawn Hash table : out of memory\n", child.errors);
}

// Writes a personality file and loads it into the evaluator.
class PersonalityEvalTest : public EvalTest {
protected:
    void load(const std::string &text) {
        std::string path = files.write(text);
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(loadPersonality(evaluator.personality, path.c_str()));
    }
    TempFiles files;
};

TEST_F(PersonalityEvalTest, NeutralPersonalityChangesNothing) {
    std::vector<int> before;
    for (const HandCase &c : handCases) before.push_back(eval(c.fen));
    load(designedWeightsText());
    for (size_t i = 0; i < before.size(); i++) EXPECT_EQ(before[i], eval(handCases[i].fen)) << handCases[i].what;
}

TEST_F(PersonalityEvalTest, MobilityWeightsFollowTheEngineSide) {
    // The outpost case: white mobility m42 e35, black none; p = 1, total 413.
    const char *fen = "6k1/6p1/8/3N4/4P3/8/8/6K1 w - - 0 1";
    load(designedWeightsText() + "MobilityOwn=0\nMobilityOpp=100\n");
    evaluator.engineSide = BLACK;  // white's mobility is the opponent's: kept
    EXPECT_EQ(413, eval(fen));
    evaluator.engineSide = WHITE;  // white's mobility weighted 0: (m403, e377) -> (403 + 23*377)/24 = 378
    EXPECT_EQ(378, eval(fen));
}

TEST_F(PersonalityEvalTest, KingSafetyWeightsFollowTheEngineSide) {
    // Rook on the seventh case: safety white -3, black -30, m624 e615, p = 2.
    const char *fen = "4k3/R6p/8/8/8/8/7P/4K3 w - - 0 1";
    load(designedWeightsText() + "KingSafetyOwn=100\nKingSafetyOpp=0\n");
    evaluator.engineSide = WHITE;  // black's safety dropped: m594 -> (1188 + 13530)/24 = 613
    EXPECT_EQ(613, eval(fen));
    evaluator.engineSide = BLACK;  // white's dropped: m627 -> (1254 + 13530)/24 = 616
    EXPECT_EQ(616, eval(fen));
}

int noiseOf(const char *fen) {
    ChessBoard board = boardFromFen(fen);
    return (int)(board.hashKey % 200) - 100;
}

TEST_F(PersonalityEvalTest, RandomnessReplacesTheScoreByPositionNoise) {
    const char *fen = "6k1/6p1/8/3N4/4P3/8/8/6K1 w - - 0 1";
    const char *black = "6k1/6p1/8/3N4/4P3/8/8/6K1 b - - 0 1";
    load(designedWeightsText() + "Randomness=100\n");
    EXPECT_EQ(noiseOf(fen), eval(fen));
    EXPECT_EQ(-noiseOf(black), eval(black));
    load(designedWeightsText() + "Randomness=0\n");
    EXPECT_EQ(413, eval(fen));
    load(designedWeightsText() + "Randomness=50\n");
    EXPECT_EQ((50 * 413 + 50 * noiseOf(fen)) / 100, eval(fen));
}

TEST_F(EvalTest, ReducedStrengthBlursBelow2000Elo) {
    const char *fen = "6k1/6p1/8/3N4/4P3/8/8/6K1 w - - 0 1";
    evaluator.reducedStrength = true;
    evaluator.eloStrength = 1000;
    EXPECT_EQ((50 * 413 + 50 * noiseOf(fen)) / 100, eval(fen));
    evaluator.eloStrength = 1500;
    EXPECT_EQ((75 * 413 + 25 * noiseOf(fen)) / 100, eval(fen));
    evaluator.eloStrength = 2000;
    EXPECT_EQ(413, eval(fen));
    evaluator.reducedStrength = false;
    evaluator.eloStrength = 1000;
    EXPECT_EQ(413, eval(fen));
}

TEST_F(PersonalityEvalTest, LoadedPersonalityOverridesTheStrengthBlur) {
    const char *fen = "6k1/6p1/8/3N4/4P3/8/8/6K1 w - - 0 1";
    load(designedWeightsText());
    evaluator.reducedStrength = true;
    evaluator.eloStrength = 1000;
    EXPECT_EQ(413, eval(fen));
}

TEST_F(PersonalityEvalTest, PieceValuesOfThePersonalityReachTheMaterial) {
    // Material comes from the board's running sums, so the board is set up after the load.
    // The first value of a key counts: the queen's goes before the rest.
    load("QueenValue=900\n" + designedWeightsText());
    ChessBoard board = boardFromFen("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(900, evaluator.evaluate(board, -100, 100));  // lazy exit on the balance
}

// Positions where terms pile up: promoted queens against a bare king, queens
// round a king with no shelter, doubled and isolated pawns by the dozen.
const char *const extremeFens[] = {
    "QQQQQQQQ/Q7/8/8/8/8/8/4K2k w - - 0 1",
    "k7/8/8/8/8/8/1qqqqqqq/qqK5 w - - 0 1",
    "QQQQk3/QQQQ4/8/8/8/8/8/RRBBNNK1 b - - 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "4k3/8/P1P1P1P1/P1P1P1P1/P1P1P1P1/P1P1P1P1/8/4K3 w - - 0 1",
    "r1b1k2r/ppppqppp/2n2n2/2b1p3/2B1P3/2NP1Q2/PPP2PPP/R1B1K1NR w KQkq - 0 1",
    "6k1/5Q2/5Q2/8/8/8/8/R3K3 b - - 0 1",
};

// The whole range at either end of every key (the extremes a file can hold):
// no term overflows (the sanitizer build checks that) and the sum stays inside
// the evaluation's limit before it is applied, whichever side the engine plays.
TEST_F(PersonalityEvalTest, ExtremePersonalitiesNeverReachTheMateScores) {
    const char *keys[] = {"PawnValue", "KnightValue", "BishopValue", "RookValue", "QueenValue", "BishopPair",
                          "PawnDoubledMid", "PawnDoubledEnd", "PawnIsolatedMid", "PawnIsolatedEnd",
                          "PawnBackwardMid", "PawnBackwardEnd", "RookOpenFileMid", "RookOpenFileEnd",
                          "RookSemiOpenFileMid", "RookSemiOpenFileEnd", "Rook7thRankMid", "Rook7thRankEnd",
                          "KingSafetyOwn", "KingSafetyOpp", "MobilityOwn", "MobilityOpp"};
    // Every key large; every key small; dear queens with cheap everything else
    // (the king-safety scale); all large with full noise.
    std::string large, small, lopsided;
    for (const char *key : keys) {
        large += std::string(key) + "=2147483647\n";
        small += std::string(key) + "=-2147483648\n";
        lopsided += std::string(key) + (strcmp(key, "QueenValue") == 0 ? "=2147483647\n" : "=1\n");
    }
    lopsided += "KingSafetyOwn=2147483647\nKingSafetyOpp=2147483647\n";
    const std::string files[] = {large, small, lopsided, large + "Randomness=2147483647\n",
                                 large + "Randomness=-2147483648\n"};
    for (const std::string &text : files) {
        load(text);
        for (int side : {WHITE, BLACK}) {
            evaluator.engineSide = side;
            for (const char *fen : extremeFens) {
                ChessBoard board = boardFromFen(fen);
                for (int window : {WIDE, 0}) {
                    int score = evaluator.evaluate(board, -window, window);
                    EXPECT_LT(std::abs(score), EVAL_SCORE_LIMIT) << fen << "\n" << text;
                    EXPECT_FALSE(isMateScore(score)) << fen;
                }
            }
        }
    }
}

// Tables written past every range (no file can do it) still give no score
// beyond the limit, from the lazy exit and from the full evaluation.
TEST_F(EvalTest, ScoresAreCutAtTheLimit) {
    // Beyond the key's range: only a value set past the personality file gets there.
    evalWeights[weightIndex(TERM_QUEEN_VALUE)] = 20000;
    deriveEvalTables();
    for (int window : {WIDE, 0}) {
        ChessBoard board = boardFromFen(extremeFens[0]);
        EXPECT_EQ(EVAL_SCORE_LIMIT, evaluator.evaluate(board, -window, window)) << window;
        board = boardFromFen(extremeFens[1]);
        EXPECT_EQ(-EVAL_SCORE_LIMIT, evaluator.evaluate(board, -window, window)) << window;
    }
}

// The limit is a safeguard only: the built-in evaluation never comes near it,
// nine queens against a bare king included.
TEST_F(EvalTest, BuiltinScoresStayFarBelowTheLimit) {
    for (const char *fen : extremeFens) EXPECT_LT(std::abs(eval(fen)), EVAL_SCORE_LIMIT / 2) << fen;
}

}  // namespace

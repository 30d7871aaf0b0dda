// Evaluation tables and personality: the built-in set, the file defaults, the
// derived tables and the restoring of the built-ins.
#include <set>
#include <sstream>
#include <string>

#include "eval/evaltables.h"
#include "eval/personality.h"
#include "eval_fixture.h"
#include "test_support.h"

namespace {

// The evaluation tables are globals that loadPersonality and initPersonality overwrite, so this
// fixture sets them before each test and again after it. Without that a test that loads a
// personality would change what the next one sees. Tests that touch no table, such as
// ScorePairTest, do without it.
class PersonalityTest : public ::testing::Test {
protected:
    // The designed set is installed explicitly because several tests compare the tables with
    // literal numbers. Tests about restored values compare with builtin() instead, so they don't
    // depend on the two sets being equal.
    void SetUp() override { initDesignedEvalTables(); }
    // GoogleTest calls this even when an ASSERT ended the test body early, so a personality loaded
    // halfway through a failing test does not stay in force for the next.
    void TearDown() override { initEvalTables(); }
    // Tests pass the result of write straight on through c_str(). That pointer need only last for
    // the one call; LoadIsLogged keeps the path in a string of its own because it needs the name
    // again afterwards.
    TempFiles files;
};

// Reads the weight from the constant table rather than from the tables in force, so the
// expectation cannot move with the value under test. The entry counts from 0 within its term, and
// terms with a single value use the default.
int builtin(EvalTermId term, int entry = 0) { return builtinEvalWeights[weightIndex(term, entry)]; }

// Rows as printed for the owner: relative rank 8 first, files a to h.
void expectTable(const int (&table)[2][8][64], int piece, const char *rows, const char *name) {
    // Stream extraction skips any whitespace, so the double blanks between ranks in the literals
    // only help the reader. The text must supply 64 integers, in reading order.
    std::istringstream in(rows);
    for (int row = 0; row < 8; row++)
        for (int file = 0; file < 8; file++) {
            int value;
            in >> value;
            // Rows run from the far side, so row 3 is relative rank 4 counted from 0. For the
            // pawn's 10 in row 3, file 3, White's square is d5 and Black's is d4, since 7 - 4 = 3.
            // Only the rank is mirrored; the file stays the same for both colours.
            int relativeRank = 7 - row;  // 0 = the owner's first rank
            EXPECT_EQ(value, table[WHITE][piece][makeSquare(file, relativeRank)]) << name << " white " << row << file;
            EXPECT_EQ(value, table[BLACK][piece][makeSquare(file, 7 - relativeRank)]) << name << " black " << row << file;
        }
}

// Like expectTable, but the outpost table has no phase and no piece index. Row 2, file 2 holds 16
// and is checked at c6 for White (7 - 2 = 5) and at c3 for Black (rank index 2).
void expectOutpost(const char *rows) {
    std::istringstream in(rows);
    for (int row = 0; row < 8; row++)
        for (int file = 0; file < 8; file++) {
            int value;
            in >> value;
            EXPECT_EQ(value, KnightOutpost[WHITE][makeSquare(file, 7 - row)]) << row << file;
            EXPECT_EQ(value, KnightOutpost[BLACK][makeSquare(file, row)]) << row << file;
        }
}

// The expected numbers are written out as whole boards instead of being computed, so a mistake in
// how the tables are expanded or mirrored cannot also slip into the expectation. The twelve calls
// cover the six pieces in both phases.
TEST_F(PersonalityTest, PieceSquareTablesHoldTheDesignedValuesForBothColours) {
    const auto &mid = PieceSquare[PHASE_MID];
    const auto &end = PieceSquare[PHASE_END];
    expectTable(mid, PAWN,
                "0 0 0 0 0 0 0 0  0 0 0 0 0 0 0 0  0 0 0 0 0 0 0 0  0 0 0 10 10 0 0 0 "
                "-4 -2 -2 20 20 -2 -2 -4  -2 -1 -1 10 10 -1 -1 -2  0 0 0 0 0 0 0 0  0 0 0 0 0 0 0 0",
                "pawn mid");
    expectTable(mid, KNIGHT,
                "-40 -24 -20 -20 -20 -20 -24 -40  -24 -8 0 0 0 0 -8 -24  -20 2 2 2 2 2 2 -20 "
                "-20 2 4 4 4 4 2 -20  -20 2 8 8 8 8 2 -20  -20 2 8 8 8 8 2 -20 "
                "-24 -8 4 4 4 4 -8 -24  -40 -24 -20 -20 -20 -20 -24 -40",
                "knight mid");
    expectTable(mid, BISHOP,
                "-40 -8 -8 -8 -8 -8 -8 -40  -8 0 0 0 0 0 0 -8  -8 2 2 2 2 2 2 -8  -8 2 4 4 4 4 2 -8 "
                "-8 2 6 8 8 6 2 -8  -8 2 6 8 8 6 2 -8  -8 8 4 4 4 4 8 -8  -40 -8 -8 -8 -8 -8 -8 -40",
                "bishop mid");
    std::string rookRows;
    // The rook's middle-game value depends on the file alone, so one row is repeated for the eight
    // ranks.
    for (int i = 0; i < 8; i++) rookRows += "-4 -2 -1 0 0 -1 -2 -4 ";
    expectTable(mid, ROOK, rookRows.c_str(), "rook mid");
    std::string kingRows;
    for (int i = 0; i < 6; i++) kingRows += "-32 -32 -32 -32 -32 -32 -32 -32 ";
    // The last two rows are the king's own second and first rank. On the first rank b1, c1 and g1
    // get 32 while e1 gets 0; the six ranks above are a flat -32.
    kingRows += "-16 -16 -16 -16 -16 -16 -16 -16  -8 32 32 -8 0 -8 32 -8";
    expectTable(mid, KING, kingRows.c_str(), "king mid");
    // Knight and bishop share one end-game table, so a change to either piece alone has to split
    // this literal in two.
    const char *minorEnd =
        "-40 -16 -8 -8 -8 -8 -16 -40  -16 0 2 2 2 2 0 -16  -8 2 2 4 4 2 2 -8  -8 2 4 8 8 4 2 -8 "
        "-8 2 4 8 8 4 2 -8  -8 2 2 4 4 2 2 -8  -16 0 2 2 2 2 0 -16  -40 -16 -8 -8 -8 -8 -16 -40";
    expectTable(end, KNIGHT, minorEnd, "knight end");
    expectTable(end, BISHOP, minorEnd, "bishop end");
    expectTable(end, QUEEN,
                "-32 -16 -2 -2 -2 -2 -16 -32  -16 0 8 8 8 8 0 -16  -2 8 10 12 12 10 8 -2 "
                "-2 8 12 16 16 12 8 -2  -2 8 12 16 16 12 8 -2  -2 8 10 12 12 10 8 -2 "
                "-16 0 8 8 8 8 0 -16  -32 -16 -2 -2 -2 -2 -16 -32",
                "queen end");
    expectTable(end, KING,
                "-50 -30 -30 -30 -30 -30 -30 -50  -30 0 0 0 0 0 0 -30  -30 0 16 16 16 16 0 -30 "
                "-30 0 16 32 32 16 0 -30  -30 0 16 32 32 16 0 -30  -30 0 16 16 16 16 0 -30 "
                "-30 0 0 0 0 0 0 -30  -50 -30 -30 -30 -30 -30 -30 -50",
                "king end");
    std::string zero;
    // The blank after each 0 matters: without it the 64 digits would be read as a single number.
    for (int i = 0; i < 64; i++) zero += "0 ";
    // The tables that are zero throughout are checked as well, so a value that strays into the
    // wrong piece or phase is noticed.
    expectTable(mid, QUEEN, zero.c_str(), "queen mid");
    expectTable(end, PAWN, zero.c_str(), "pawn end");
    expectTable(end, ROOK, zero.c_str(), "rook end");
    expectOutpost(
        "0 0 0 0 0 0 0 0  0 0 0 0 0 0 0 0  0 0 16 32 32 16 0 0  0 8 16 32 32 16 8 0 "
        "0 8 16 16 16 16 8 0  0 0 0 0 0 0 0 0  0 0 0 0 0 0 0 0  0 0 0 0 0 0 0 0");
}

TEST_F(PersonalityTest, ScalarParametersHoldTheDesignedValues) {
    // These arrays are indexed by piece code: 1 to 5 are pawn, knight, bishop, rook and queen, and
    // 6 is the king. Entries 0 and 7 belong to no piece and must be 0. The king counts 0 as
    // material but 5000 in the exchange values.
    const int pieceValues[8] = {0, 100, 325, 325, 500, 975, 0, 0};
    const int seeValues[8] = {0, 100, 325, 325, 500, 975, 5000, 0};
    const int phaseValues[8] = {0, 0, 1, 1, 2, 4, 0, 0};
    for (int p = 0; p < 8; p++) {
        EXPECT_EQ(pieceValues[p], PieceCaptureValue[p]) << p;
        EXPECT_EQ(seeValues[p], PieceCaptureSEEValue[p]) << p;
        EXPECT_EQ(phaseValues[p], PieceGamePhaseValue[p]) << p;
    }
    // One side's material without the king: 975 + 8 * 100 + 2 * (325 + 325 + 500) = 4075.
    EXPECT_EQ(4075, startMaterialValue);
    struct Pair {
        const int *values;
        int mid, end;
        const char *name;
    } pairs[] = {
        {BishopPair, 50, 50, "bishop pair"},          {PawnDoubled, 10, 20, "doubled"},
        {PawnIsolated, 10, 15, "isolated"},           {PawnBackward, 15, 15, "backward"},
        {RookOpenFile, 30, 10, "open file"},          {RookSemiOpenFile, 20, 10, "semi-open file"},
        {Rook7thRank, 10, 30, "seventh rank"},
    };
    for (const Pair &p : pairs) {
        EXPECT_EQ(p.mid, p.values[PHASE_MID]) << p.name;
        EXPECT_EQ(p.end, p.values[PHASE_END]) << p.name;
    }
    EXPECT_EQ(50, NoPawnsPenalty);
    EXPECT_EQ(5, TempoBonus);
    EXPECT_EQ(20, BlockedCentralPawn);
    EXPECT_EQ(100, TrappedKnight);
    EXPECT_EQ(100, TrappedBishop);
    EXPECT_EQ(50, TrappedRook);
    // Passed pawns are indexed by rank counted from 0 on the owner's side, so the largest values,
    // 95 and 191, sit at index 6, which is the seventh rank. Index 7 is 0 in both phases.
    const int passedMid[8] = {0, 0, 0, 10, 21, 45, 95, 0};
    const int passedEnd[8] = {0, 10, 10, 21, 43, 90, 191, 0};
    const int shelter[8] = {50, 0, 10, 20, 30, 30, 30, 50};
    const int kingToKing[8] = {0, 0, 25, 20, 15, 10, 5, 0};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(passedMid[i], PassedPawn[PHASE_MID][i]) << i;
        EXPECT_EQ(passedEnd[i], PassedPawn[PHASE_END][i]) << i;
        EXPECT_EQ(shelter[i], KingShelter[i]) << i;
        EXPECT_EQ(kingToKing[i], king_to_king[i]) << i;
    }
    const int kingAttack[32] = {0,   2,   4,   8,   11,  16,  23,  31,  41,  54,  69,  89,  113, 142, 176, 216,
                                262, 314, 371, 431, 494, 556, 616, 673, 725, 771, 811, 845, 874, 898, 918, 933};
    for (int i = 0; i < 32; i++) EXPECT_EQ(kingAttack[i], KingAttack[i]) << i;
    // The same row is expected on the first and the last rank, so the table has to be symmetrical
    // there: 80 in the corners down to 50 on the d and e files. The three single squares below
    // sample the inside of the board.
    const int border[8] = {80, 70, 60, 50, 50, 60, 70, 80};
    for (int file = 0; file < 8; file++) {
        EXPECT_EQ(border[file], king_to_border[makeSquare(file, 0)]);
        EXPECT_EQ(border[file], king_to_border[makeSquare(file, 7)]);
    }
    EXPECT_EQ(0, king_to_border[D4]);
    EXPECT_EQ(20, king_to_border[C6]);
    EXPECT_EQ(40, king_to_border[B3]);
}

// Each table has one entry per number of reachable squares, 0 included, so the knight has 9
// entries and the queen 28.
TEST_F(PersonalityTest, MobilityTablesAreTheWeightedCounts) {
    struct Table {
        const int *mid, *end;
        int count, weightMid, weightEnd;
    } tables[] = {
        {MobilityKnight[PHASE_MID], MobilityKnight[PHASE_END], 9, 48, 40},
        {MobilityBishop[PHASE_MID], MobilityBishop[PHASE_END], 14, 48, 40},
        {MobilityRook[PHASE_MID], MobilityRook[PHASE_END], 15, 32, 40},
        {MobilityQueen[PHASE_MID], MobilityQueen[PHASE_END], 28, 16, 24},
    };
    for (const Table &t : tables)
        for (int k = 0; k < t.count; k++) {
            // The weight is multiplied before the division by 8. These weights are all multiples
            // of 8, so nothing is rounded away: the queen's end-game weight 24 gives 3 for one
            // square and 24 * 27 / 8 = 81 for 27.
            EXPECT_EQ(t.weightMid * k / 8, t.mid[k]);
            EXPECT_EQ(t.weightEnd * k / 8, t.end[k]);
        }
    EXPECT_EQ(48, MobilityKnight[PHASE_MID][8]);
    EXPECT_EQ(81, MobilityQueen[PHASE_END][27]);
    EXPECT_EQ(3, MobilityQueen[PHASE_END][1]);
    EXPECT_EQ(35, MobilityRook[PHASE_END][7]);
}

TEST_F(PersonalityTest, FreshPersonalityHoldsTheFileDefaults) {
    ChessPersonality p;
    EXPECT_FALSE(p.loaded);
    // The first 18 weights have file defaults of their own: five piece values, the bishop pair,
    // then six pairs of middle-game and end-game values. In each of these pairs both phases are
    // equal, whereas the designed doubled-pawn penalty is 10 and 20.
    const int expected[18] = {100, 325, 325, 500, 975, 50, 10, 10, 20, 20, 10, 10, 20, 20, 10, 10, 20, 20};
    for (int i = 0; i < 18; i++) EXPECT_EQ(expected[i], p.weights[i]) << i;
    EXPECT_EQ(100, p.kingSafetyOwn);
    EXPECT_EQ(100, p.kingSafetyOpp);
    EXPECT_EQ(100, p.mobilityOwn);
    EXPECT_EQ(100, p.mobilityOpp);
    EXPECT_EQ(0, p.randomness);
    EXPECT_EQ(0, p.reduceSpeed);
    // The keys that came with the weight table default to the built-in values.
    for (int i = 18; i < EVAL_WEIGHT_COUNT; i++) EXPECT_EQ(builtinEvalWeights[i], p.weights[i]) << i;
}

TEST_F(PersonalityTest, FileWithoutKeysAppliesTheFileDefaultsNotTheBuiltins) {
    ChessPersonality p;
    // A file without a single key still counts as loaded. The function returns true and applies
    // the defaults of a fresh personality, which is a different outcome from a missing file.
    ASSERT_TRUE(loadPersonality(p, files.write("; nothing but a comment\n").c_str()));
    EXPECT_TRUE(p.loaded);
    EXPECT_EQ(10, PawnDoubled[PHASE_MID]);
    // The designed value here is 20, so 10 shows that the file defaults replaced the earlier
    // table. The material sum further down stays at 4075 because the piece values are the same in
    // both sets.
    EXPECT_EQ(10, PawnDoubled[PHASE_END]);
    EXPECT_EQ(20, PawnIsolated[PHASE_MID]);
    EXPECT_EQ(20, PawnIsolated[PHASE_END]);
    EXPECT_EQ(10, PawnBackward[PHASE_MID]);
    EXPECT_EQ(10, PawnBackward[PHASE_END]);
    EXPECT_EQ(20, RookOpenFile[PHASE_MID]);
    EXPECT_EQ(20, RookOpenFile[PHASE_END]);
    EXPECT_EQ(10, RookSemiOpenFile[PHASE_MID]);
    EXPECT_EQ(10, RookSemiOpenFile[PHASE_END]);
    EXPECT_EQ(20, Rook7thRank[PHASE_MID]);
    EXPECT_EQ(20, Rook7thRank[PHASE_END]);
    EXPECT_EQ(4075, startMaterialValue);
    // The weights that came with the table keep their built-in values.
    EXPECT_EQ(builtinEvalWeights[weightIndex(TERM_TEMPO_BONUS)], TempoBonus);
    EXPECT_EQ(builtinEvalWeights[weightIndex(TERM_PASSED_PAWN_MID, 6)], PassedPawn[PHASE_MID][6]);
}

// A name that leads to something other than a personality file gives the
// built-in values back and says why; a missing file says nothing.
TEST_F(PersonalityTest, AFileThatIsNoRegularFileIsRefusedWithItsReason) {
    ChessPersonality p;
    // A real personality is loaded first, so the refusal below has something to undo. The ASSERT
    // on 900 makes sure the later comparison with the built-in value is not met simply because
    // nothing had changed.
    ASSERT_TRUE(loadPersonality(p, files.write("QueenValue=900\n").c_str()));
    ASSERT_EQ(900, PieceCaptureValue[QUEEN]);
    std::string problem;
    EXPECT_FALSE(loadPersonality(p, "/dev/null", &problem));
    EXPECT_EQ("not a regular file", problem);
    EXPECT_FALSE(p.loaded);
    EXPECT_EQ(builtin(TERM_QUEEN_VALUE), PieceCaptureValue[QUEEN]);
    // The string still holds the reason from the previous call, so finding it empty afterwards
    // proves that a missing file clears it and does not merely leave it alone.
    EXPECT_FALSE(loadPersonality(p, "/nonexistent/personality.ini", &problem));
    EXPECT_EQ("", problem);
}

TEST_F(PersonalityTest, EveryKeyIsReadAndApplied) {
    ChessPersonality p;
    // The values in the list differ from the defaults of their keys, so a key that is not read
    // shows up. The numbers for the pairs also differ from each other, which exposes two keys that
    // are swapped; 10 is skipped because it is the default of RookSemiOpenFileEnd.
    std::string text =
        "PawnValue=90\nKnightValue=300\nBishopValue=310\nRookValue=480\nQueenValue=900\nBishopPair=33\n"
        "PawnDoubledMid=1\nPawnDoubledEnd=2\nPawnIsolatedMid=3\nPawnIsolatedEnd=4\nPawnBackwardMid=5\n"
        "PawnBackwardEnd=6\nRookOpenFileMid=7\nRookOpenFileEnd=8\nRookSemiOpenFileMid=9\nRookSemiOpenFileEnd=11\n"
        "Rook7thRankMid=12\nRook7thRankEnd=13\nKingSafetyOwn=140\nKingSafetyOpp=60\nMobilityOwn=120\n"
        "MobilityOpp=80\nRandomness=15\nReduceSpeed=50000\n";
    ASSERT_TRUE(loadPersonality(p, files.write(text).c_str()));
    EXPECT_EQ(90, PieceCaptureValue[PAWN]);
    EXPECT_EQ(300, PieceCaptureValue[KNIGHT]);
    EXPECT_EQ(310, PieceCaptureValue[BISHOP]);
    EXPECT_EQ(480, PieceCaptureValue[ROOK]);
    EXPECT_EQ(900, PieceCaptureValue[QUEEN]);
    // The sum must be derived again from the loaded values: 900 + 720 + 2 * 1090 = 3800.
    EXPECT_EQ(900 + 8 * 90 + 2 * (300 + 310 + 480), startMaterialValue);
    // BishopPair is a single key, and its value goes to both phases.
    EXPECT_EQ(33, BishopPair[PHASE_MID]);
    EXPECT_EQ(33, BishopPair[PHASE_END]);
    const int *pairs[6] = {PawnDoubled, PawnIsolated, PawnBackward, RookOpenFile, RookSemiOpenFile, Rook7thRank};
    const int expected[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13};
    for (int i = 0; i < 6; i++) {
        // The expected list alternates middle game and end game in the order of the pairs: for i =
        // 4, the semi-open file, entries 8 and 9 give 9 and 11.
        EXPECT_EQ(expected[2 * i], pairs[i][PHASE_MID]) << i;
        EXPECT_EQ(expected[2 * i + 1], pairs[i][PHASE_END]) << i;
    }
    // These settings are checked in the personality object itself, unlike the weights above, which
    // are checked in the global tables.
    EXPECT_EQ(140, p.kingSafetyOwn);
    EXPECT_EQ(60, p.kingSafetyOpp);
    EXPECT_EQ(120, p.mobilityOwn);
    EXPECT_EQ(80, p.mobilityOpp);
    EXPECT_EQ(15, p.randomness);
    EXPECT_EQ(50000, p.reduceSpeed);
    // The exchange values never follow a personality.
    EXPECT_EQ(975, PieceCaptureSEEValue[QUEEN]);
    EXPECT_EQ(100, PieceCaptureSEEValue[PAWN]);
}

// Packed pairs give back both parts exactly, also summed and negated, across
// the 16-bit range each part is kept in (-32768 is left out: an end-game part
// there with a negative middle-game part would not fit the word).
TEST(ScorePairTest, PartsComeBackExactlyFromSumsAndDifferences) {
    const int parts[] = {-32767, -20000, -255, -1, 0, 1, 255, 20000, 32767};
    for (int mid : parts)
        for (int end : parts) {
            const ScorePair s = makeScore(mid, end);
            EXPECT_EQ(mid, midScore(s)) << mid << " " << end;
            EXPECT_EQ(end, endScore(s)) << mid << " " << end;
            // Halving first keeps the sums inside the range: 32767 / 2 is 16383, and twice that is
            // 32766. Integer division drops the odd unit, so the expected value is mid / 2 + mid /
            // 2 and not mid.
            const ScorePair half = makeScore(mid / 2, end / 2);
            EXPECT_EQ(mid / 2 + mid / 2, midScore(half + half)) << mid << " " << end;
            EXPECT_EQ(end / 2 + end / 2, endScore(half + half)) << mid << " " << end;
            // Subtracting the pair with its parts exchanged makes the two results opposite in
            // sign, which tests the borrow between the parts. For 20000 and -20000 the halves are
            // 10000 and -10000, and the difference is 20000 and -20000.
            EXPECT_EQ(mid / 2 - end / 2, midScore(half - makeScore(end / 2, mid / 2))) << mid << " " << end;
            EXPECT_EQ(end / 2 - mid / 2, endScore(half - makeScore(end / 2, mid / 2))) << mid << " " << end;
        }
}

// The packed tables the evaluation adds hold the pairs in force: built-in and
// after a personality that changes every pair.
TEST_F(PersonalityTest, PackedTablesHoldThePairsInForce) {
    // The packed values are compared with the plain arrays rather than with literals, so the same
    // check serves whichever set is in force and is run once for each.
    auto expectPacked = [](const char *when) {
        auto same = [when](ScorePair packed, int mid, int end, const char *name, int index) {
            EXPECT_EQ(mid, midScore(packed)) << name << " " << index << " " << when;
            EXPECT_EQ(end, endScore(packed)) << name << " " << index << " " << when;
        };
        same(BishopPairScore, BishopPair[PHASE_MID], BishopPair[PHASE_END], "bishop pair", 0);
        same(PawnDoubledScore, PawnDoubled[PHASE_MID], PawnDoubled[PHASE_END], "doubled", 0);
        same(PawnIsolatedScore, PawnIsolated[PHASE_MID], PawnIsolated[PHASE_END], "isolated", 0);
        same(PawnBackwardScore, PawnBackward[PHASE_MID], PawnBackward[PHASE_END], "backward", 0);
        same(RookOpenFileScore, RookOpenFile[PHASE_MID], RookOpenFile[PHASE_END], "open file", 0);
        same(RookSemiOpenFileScore, RookSemiOpenFile[PHASE_MID], RookSemiOpenFile[PHASE_END], "semi-open", 0);
        same(Rook7thRankScore, Rook7thRank[PHASE_MID], Rook7thRank[PHASE_END], "seventh", 0);
        for (int rank = 0; rank < 8; rank++) {
            same(PassedPawnScore[rank], PassedPawn[PHASE_MID][rank], PassedPawn[PHASE_END][rank], "passed", rank);
            // Each part has to be halved on its own before packing. The designed pair 45 and 90 on
            // rank index 5 becomes 22 and 45.
            same(PassedPawnHalfScore[rank], PassedPawn[PHASE_MID][rank] >> 1, PassedPawn[PHASE_END][rank] >> 1,
                 "passed half", rank);
        }
        for (int colour = 0; colour < 2; colour++)
            for (int sq = 0; sq < 64; sq++) {
                // The index passed along only identifies a failure: 1000 for Black, plus 64 per
                // piece code, plus the square. The largest value for White is 6 * 64 + 63 = 447,
                // so the colours cannot be confused.
                for (int piece = PAWN; piece <= KING; piece++)
                    same(PieceSquareScore[colour][piece][sq], PieceSquare[PHASE_MID][colour][piece][sq],
                         PieceSquare[PHASE_END][colour][piece][sq], "piece-square", colour * 1000 + piece * 64 + sq);
                // An outpost has one value for both phases, so the same number is expected in both
                // parts.
                same(KnightOutpostScore[colour][sq], KnightOutpost[colour][sq], KnightOutpost[colour][sq], "outpost",
                     colour * 64 + sq);
            }
        for (int k = 0; k < 9; k++)
            same(MobilityKnightScore[k], MobilityKnight[PHASE_MID][k], MobilityKnight[PHASE_END][k], "knight", k);
        for (int k = 0; k < 14; k++)
            same(MobilityBishopScore[k], MobilityBishop[PHASE_MID][k], MobilityBishop[PHASE_END][k], "bishop", k);
        for (int k = 0; k < 15; k++)
            same(MobilityRookScore[k], MobilityRook[PHASE_MID][k], MobilityRook[PHASE_END][k], "rook", k);
        for (int k = 0; k < 28; k++)
            same(MobilityQueenScore[k], MobilityQueen[PHASE_MID][k], MobilityQueen[PHASE_END][k], "queen", k);
    };
    expectPacked("built-in");
    ChessPersonality p;
    std::string text =
        "BishopPair=-33\nPawnDoubledMid=-100\nPawnDoubledEnd=100\nPawnIsolatedMid=3\nPawnIsolatedEnd=-4\n"
        "PawnBackwardMid=-5\nPawnBackwardEnd=-6\nRookOpenFileMid=7\nRookOpenFileEnd=-8\n"
        "RookSemiOpenFileMid=-9\nRookSemiOpenFileEnd=11\nRook7thRankMid=-100\nRook7thRankEnd=-100\n";
    ASSERT_TRUE(loadPersonality(p, files.write(text).c_str()));
    // Confirms that the file reached the tables. Otherwise the second round would compare the
    // built-in pairs with themselves again and pass. The file mixes signs within pairs, such as
    // -100 with 100 and 7 with -8, to test packing across a negative part.
    EXPECT_EQ(-100, Rook7thRank[PHASE_END]);
    expectPacked("personality");
}

TEST_F(PersonalityTest, QueenValue900GivesStartMaterial4000) {
    ChessPersonality p;
    ASSERT_TRUE(loadPersonality(p, files.write("QueenValue=900\n").c_str()));
    // 900 + 800 + 2300 = 4000, while the exchange value of the queen stays at 975.
    EXPECT_EQ(4000, startMaterialValue);
    EXPECT_EQ(975, PieceCaptureSEEValue[QUEEN]);
}

TEST_F(PersonalityTest, MissingOrEmptyNameRestoresTheBuiltins) {
    for (const char *name : {"/nonexistent/vantrel/personality.ini", ""}) {
        ChessPersonality p;
        // Each round loads changed values first, so the restoring is visible for both names. The
        // piece values, the sum derived from them and the paired terms must all come back.
        ASSERT_TRUE(loadPersonality(p, files.write("QueenValue=900\nPawnDoubledEnd=3\n").c_str()));
        EXPECT_EQ(900, PieceCaptureValue[QUEEN]);
        EXPECT_FALSE(loadPersonality(p, name)) << name;
        EXPECT_FALSE(p.loaded);
        EXPECT_EQ(builtin(TERM_QUEEN_VALUE), PieceCaptureValue[QUEEN]);
        EXPECT_EQ(builtin(TERM_QUEEN_VALUE) + 8 * builtin(TERM_PAWN_VALUE) +
                      2 * (builtin(TERM_KNIGHT_VALUE) + builtin(TERM_BISHOP_VALUE) + builtin(TERM_ROOK_VALUE)),
                  startMaterialValue);
        EXPECT_EQ(builtin(TERM_PAWN_DOUBLED_END), PawnDoubled[PHASE_END]);
        EXPECT_EQ(builtin(TERM_ROOK_OPEN_FILE_MID), RookOpenFile[PHASE_MID]);
    }
    ChessPersonality p;
    // A null name is accepted and treated as a failed load.
    EXPECT_FALSE(loadPersonality(p, nullptr));
}

TEST_F(PersonalityTest, GarbledFileNeverCrashesAndReadsValuesByAtoiRules) {
    std::string junk;
    // 37 is odd, so i * 37 % 256 runs through all 256 byte values before repeating. The junk
    // therefore contains zero bytes, line ends and equals signs, not just odd letters.
    for (int i = 0; i < 4000; i++) junk += (char)(i * 37 % 256);
    // The leading line break ends the junk's last line, so that PawnValue starts a line of its
    // own. Text without digits and an empty value read as 0, leading blanks are skipped, and
    // 450xyz stops at the x. The final line has no line end and must still be read.
    junk += "\nPawnValue=abc\nKnightValue=  7\nRookValue=450xyz\n=\n==\nQueenValue\nBishopValue=";
    ChessPersonality p;
    ASSERT_TRUE(loadPersonality(p, files.write(junk).c_str()));
    EXPECT_EQ(0, PieceCaptureValue[PAWN]);
    EXPECT_EQ(7, PieceCaptureValue[KNIGHT]);
    EXPECT_EQ(450, PieceCaptureValue[ROOK]);
    EXPECT_EQ(975, PieceCaptureValue[QUEEN]);  // no '=': not a pair, file default
    EXPECT_EQ(0, PieceCaptureValue[BISHOP]);
}

TEST_F(PersonalityTest, InitWithoutApplyIgnoresThePersonalityValues) {
    ChessPersonality p;
    p.weight(TERM_QUEEN_VALUE) = 1;
    p.weight(TERM_PAWN_DOUBLED_END) = 99;
    // With false the personality is left as it is and the built-in values go into force. The same
    // object can then be applied with true, which brings its 1 and 99 into the tables.
    initPersonality(p, false);
    EXPECT_EQ(builtin(TERM_QUEEN_VALUE), PieceCaptureValue[QUEEN]);
    EXPECT_EQ(builtin(TERM_PAWN_DOUBLED_END), PawnDoubled[PHASE_END]);
    initPersonality(p, true);
    EXPECT_EQ(1, PieceCaptureValue[QUEEN]);
    EXPECT_EQ(99, PawnDoubled[PHASE_END]);
    EXPECT_FALSE(p.loaded);  // only loadPersonality changes the flag
}

// Values outside a key's range are clamped on load, each clamped key with a
// warning; values inside it are taken as written and not logged.
TEST_F(PersonalityTest, OutOfRangeValuesAreClampedAndEachClampIsLogged) {
    // A field of the personality, or the entry of a weight.
    struct Case {
        const char *line;
        // Null selects the weight entry below; otherwise this member pointer says which setting of
        // the personality to compare.
        int ChessPersonality::*field;
        // An index into the flat weight table, unused when a field is given. Square tables start
        // at a8, so KnightMidE4 is row 4, file 4, or entry 36 of its term, and PassedPawnEnd7 is
        // entry 6 because ranks count from 0.
        int weight;
        int expected;
        // Matched as part of a line, so a case may give just the beginning of the message. The
        // message shows the number as read: 99999999999 does not fit an int and appears as
        // 2147483647 before being clamped to 1600.
        const char *logged;  // null: nothing logged for the key
    } cases[] = {
        {"PawnValue=2147483647", nullptr, weightIndex(TERM_PAWN_VALUE), 200,
         "PawnValue=2147483647 outside 0..200, clamped to 200"},
        {"KnightValue=-5", nullptr, weightIndex(TERM_KNIGHT_VALUE), 0, "KnightValue=-5 outside 0..650, clamped to 0"},
        {"BishopValue=40000", nullptr, weightIndex(TERM_BISHOP_VALUE), 650,
         "BishopValue=40000 outside 0..650, clamped to 650"},
        {"RookValue=1000", nullptr, weightIndex(TERM_ROOK_VALUE), 1000, nullptr},
        {"QueenValue=99999999999", nullptr, weightIndex(TERM_QUEEN_VALUE), 1600, "QueenValue=2147483647 outside"},
        {"BishopPair=-101", nullptr, weightIndex(TERM_BISHOP_PAIR), -100, "BishopPair=-101"},
        {"PawnDoubledMid=-100", nullptr, weightIndex(TERM_PAWN_DOUBLED_MID), -100, nullptr},
        {"Rook7thRankEnd=101", nullptr, weightIndex(TERM_ROOK_7TH_RANK_END), 100, "Rook7thRankEnd=101"},
        {"KingSafetyOwn=-2147483648", &ChessPersonality::kingSafetyOwn, 0, 0, "KingSafetyOwn=-2147483648"},
        {"MobilityOwn=2147483647", &ChessPersonality::mobilityOwn, 0, 200, "MobilityOwn=2147483647"},
        {"Randomness=100000", &ChessPersonality::randomness, 0, 100, "Randomness=100000 outside 0..100, clamped to 100"},
        {"Randomness=-1", &ChessPersonality::randomness, 0, 0, "Randomness=-1"},
        {"ReduceSpeed=-7", &ChessPersonality::reduceSpeed, 0, 0, "ReduceSpeed=-7"},
        {"ReduceSpeed=150000", &ChessPersonality::reduceSpeed, 0, 150000, nullptr},
        // Keys of the weight table: a square of a piece-square table, an entry by index, one by rank.
        {"KnightMidE4=101", nullptr, weightIndex(TERM_KNIGHT_MID, 4 * 8 + 4), 100, "KnightMidE4=101 outside -100..100"},
        {"KingAttack31=-999", nullptr, weightIndex(TERM_KING_ATTACK, 31), -50, "KingAttack31=-999"},
        {"PassedPawnEnd7=250", nullptr, weightIndex(TERM_PASSED_PAWN_END, 6), 250, nullptr},
    };
    for (const Case &c : cases) {
        // A new log for each case, so a warning from one key cannot satisfy or spoil the check of
        // the next.
        ScratchLog scratch;
        // A fatal failure inside a helper only returns from that helper. This wrapper ends the
        // test as well, so it does not go on with a log that was never opened.
        ASSERT_NO_FATAL_FAILURE(scratch.open());
        ChessPersonality p;
        ASSERT_TRUE(loadPersonality(p, files.write(std::string(c.line) + "\n").c_str()));
        std::string log;
        ASSERT_NO_FATAL_FAILURE(scratch.finish(log));
        EXPECT_EQ(c.expected, c.field ? p.*c.field : p.weights[c.weight]) << c.line;
        if (!c.field) {
            // A clamped weight must arrive both in the personality and in the weights in force, or
            // the two would disagree about the same key.
            EXPECT_EQ(c.expected, evalWeights[c.weight]) << c.line;
        }
        if (c.logged)
            EXPECT_NE(std::string::npos, log.find(std::string("WARNING    personality ") + c.logged)) << log;
        else
            EXPECT_EQ(std::string::npos, log.find("clamped")) << log;
    }
    // The clamped values are the ones in force.
    ChessPersonality p;
    ASSERT_TRUE(loadPersonality(p, files.write("PawnValue=2147483647\nQueenValue=-3\n").c_str()));
    EXPECT_EQ(200, PieceCaptureValue[PAWN]);
    EXPECT_EQ(0, PieceCaptureValue[QUEEN]);
    // With the pawn cut to 200 and the queen raised to 0 the sum is 0 + 1600 + 2300 = 3900, so it
    // is built from the clamped values.
    EXPECT_EQ(0 + 8 * 200 + 2 * (325 + 325 + 500), startMaterialValue);
}

// The weight table: each term's entries as declared, the built-in values in
// their ranges, and one key per entry, none twice.
TEST_F(PersonalityTest, EveryWeightHasItsOwnKeyAndABuiltinValueInItsRange) {
    int total = 0;
    for (int t = 0; t < TERM_COUNT; t++) {
        // The number of entries is stated in two places, which must agree for each term. Their sum
        // must also match the size of the flat table, or indexes would overlap or leave gaps.
        EXPECT_EQ(evalTermEntries[t], evalTerms[t].entries) << evalTerms[t].name;
        EXPECT_LE(evalTerms[t].low, evalTerms[t].high) << evalTerms[t].name;
        total += evalTerms[t].entries;
    }
    EXPECT_EQ(EVAL_WEIGHT_COUNT, total);
    std::set<std::string> keys;
    for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) {
        char key[64];
        weightKey(i, key, sizeof key);
        // insert reports false for a key already present. Two weights with the same key could not
        // be told apart in a file.
        EXPECT_TRUE(keys.insert(key).second) << key;
        const EvalTerm &term = evalTerms[termOfWeight(i)];
        EXPECT_GE(builtinEvalWeights[i], term.low) << key;
        EXPECT_LE(builtinEvalWeights[i], term.high) << key;
    }
    char key[64];
    weightKey(weightIndex(TERM_KNIGHT_MID, 0), key, sizeof key);
    EXPECT_STREQ("KnightMidA8", key);
    weightKey(weightIndex(TERM_KING_MID, 63), key, sizeof key);
    EXPECT_STREQ("KingMidH1", key);
    // The outpost term stores four files per rank, a to d, again from rank 8 down. Entry 2 * 4 + 3
    // = 11 is therefore the third row, file d, which is D6.
    weightKey(weightIndex(TERM_KNIGHT_OUTPOST, 2 * 4 + 3), key, sizeof key);
    EXPECT_STREQ("KnightOutpostD6", key);
    weightKey(weightIndex(TERM_PASSED_PAWN_MID, 6), key, sizeof key);
    EXPECT_STREQ("PassedPawnMid7", key);
    weightKey(weightIndex(TERM_MOBILITY_QUEEN_END, 27), key, sizeof key);
    EXPECT_STREQ("MobilityQueenEnd27", key);
}

// A key of the weight table reaches the table the evaluation reads, for both
// colours from their own side; an outpost on file c is the one on file f too.
TEST_F(PersonalityTest, TableKeysReachTheTablesInForce) {
    ChessPersonality p;
    // One key of each kind: by square, by number and by piece name. Black sees the ranks mirrored,
    // so E4 lands on e5 and A1 on a8. C5 of the outposts reaches c5 and f5 for White and, among
    // Black's squares, f4.
    ASSERT_TRUE(loadPersonality(p, files.write("KnightMidE4=77\nKingEndA1=-99\nKnightOutpostC5=41\n"
                                                "MobilityRookMid3=-17\nKingShelter2=55\nKingAttackQueen=7\n")
                                        .c_str()));
    EXPECT_EQ(77, PieceSquare[PHASE_MID][WHITE][KNIGHT][E4]);
    EXPECT_EQ(77, PieceSquare[PHASE_MID][BLACK][KNIGHT][E5]);
    EXPECT_EQ(-99, PieceSquare[PHASE_END][WHITE][KING][A1]);
    EXPECT_EQ(-99, PieceSquare[PHASE_END][BLACK][KING][A8]);
    EXPECT_EQ(41, KnightOutpost[WHITE][C5]);
    EXPECT_EQ(41, KnightOutpost[WHITE][F5]);
    EXPECT_EQ(41, KnightOutpost[BLACK][F4]);
    EXPECT_EQ(-17, MobilityRook[PHASE_MID][3]);
    EXPECT_EQ(55, KingShelter[2]);
    EXPECT_EQ(7, KingAttackWeight[QUEEN]);
    // The packed table must be rebuilt on load too, since a change in the plain table alone would
    // not reach code that adds packed pairs.
    EXPECT_EQ(77, midScore(PieceSquareScore[WHITE][KNIGHT][E4]));
}

// Every weight written as its key and read back gives the same set: a file
// that names them all is a full personality.
TEST_F(PersonalityTest, AFileOfEveryKeyReadsBackAsTheSameWeights) {
    std::string text;
    int expected[EVAL_WEIGHT_COUNT];
    for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) {
        const EvalTerm &term = evalTerms[termOfWeight(i)];
        // Spreads the values over each term's range without leaving it, so no clamp can alter
        // them. Entry 1, the knight value with range 0 to 650, gets 7919 % 651 = 107. The divisor
        // is at least 1 as long as low does not exceed high.
        expected[i] = term.low + (i * 7919) % (term.high - term.low + 1);
        char key[64];
        weightKey(i, key, sizeof key);
        text += std::string(key) + "=" + std::to_string(expected[i]) + "\n";
    }
    ChessPersonality p;
    ASSERT_TRUE(loadPersonality(p, files.write(text).c_str()));
    for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) {
        // The object and the weights in force are compared separately, because reading a key and
        // applying it are two steps.
        EXPECT_EQ(expected[i], p.weights[i]) << i;
        EXPECT_EQ(expected[i], evalWeights[i]) << i;
    }
}

TEST_F(PersonalityTest, LoadIsLogged) {
    ScratchLog scratch;
    // The log has to be open before the loads and finished before its text is examined.
    ASSERT_NO_FATAL_FAILURE(scratch.open());
    std::string path = files.write("QueenValue=900\n");
    ChessPersonality p;
    loadPersonality(p, path.c_str());
    loadPersonality(p, "/nonexistent/file");
    std::string log;
    ASSERT_NO_FATAL_FAILURE(scratch.finish(log));
    EXPECT_NE(std::string::npos, log.find("load personality " + path)) << log;
    EXPECT_NE(std::string::npos, log.find("init personality")) << log;
    // The missing file's name must not appear at all: a load that finds no file is not reported as
    // a load.
    EXPECT_EQ(std::string::npos, log.find("nonexistent")) << log;
}

}  // namespace

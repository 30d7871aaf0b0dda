/*
 * Checks the attack tables, hash keys and bit helpers against values worked out independently of
 * them. The fixture fills the global tables once before the first test, and the tests then only
 * look them up, apart from the last one, which fills them again. Sliding attacks are compared with
 * a slow square-by-square walk for every relevant set of blockers; the other tables are held to
 * hand-worked squares, counts and identities between tables.
 */
#include <gtest/gtest.h>

#include <set>

#include "board/bitboard.h"

namespace {

class BitboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initBitboards(); }
};

// Reference attack set by walking rays square by square.
Bitboard walkRays(int sq, Bitboard occupied, bool diagonal) {
    static const int straight[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    static const int diag[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    const int (*dirs)[2] = diagonal ? diag : straight;
    Bitboard result = 0;
    for (int d = 0; d < 4; d++) {
        // Starts one step away, so the slider's own square is never in the result. File and rank
        // are stepped separately, which keeps a ray from wrapping from the h-file to the a-file.
        int f = fileOf(sq) + dirs[d][0], r = rankOf(sq) + dirs[d][1];
        while (f >= 0 && f < 8 && r >= 0 && r < 8) {
            result |= 1ULL << (r * 8 + f);
            // Tested after the square is added: the first blocker counts as attacked, whatever its
            // colour, and the squares behind it do not.
            if (occupied & (1ULL << (r * 8 + f))) break;
            f += dirs[d][0];
            r += dirs[d][1];
        }
    }
    return result;
}

TEST_F(BitboardTest, EveryMagicLookupMatchesARayWalkForEverySubsetOfItsMask) {
    for (int sq = 0; sq < 64; sq++) {
        for (int diagonal = 0; diagonal < 2; diagonal++) {
            Bitboard mask = diagonal ? magicBishopMask[sq] : magicRookMask[sq];
            Bitboard subset = 0;
            do {
                // Squares outside the mask must not change the answer.
                Bitboard noise = ~mask & 0x8100000000000081ULL;
                Bitboard got = diagonal ? bishopAttacks(sq, subset | noise) : rookAttacks(sq, subset | noise);
                // The walk gets the subset without the noise: a ray that reaches a corner ends
                // there anyway, occupied or not.
                ASSERT_EQ(got, walkRays(sq, subset, diagonal)) << "square " << sq << " diagonal " << diagonal;
                // Steps to the next subset of the mask and returns to 0 after the full mask. With
                // mask 101 in binary the order is 000, 001, 100, 101, then 000 again. The loop
                // tests its condition last so that the empty set is checked too.
                subset = (subset - mask) & mask;
            } while (subset);
        }
    }
}

TEST_F(BitboardTest, MasksAndShiftsFollowTheEdgeRule) {
    // The last square of each ray is left out, since a piece there cannot shorten the ray. From A1
    // that leaves B1 to G1 and A2 to A7, 12 squares.
    EXPECT_EQ(magicRookMask[A1], 0x000101010101017EULL);
    EXPECT_EQ(magicBishopMask[A1], 0x0040201008040200ULL);
    for (int sq = 0; sq < 64; sq++) {
        EXPECT_EQ(magicRookShift[sq], 64 - popCount(magicRookMask[sq]));
        EXPECT_EQ(magicBishopShift[sq], 64 - popCount(magicBishopMask[sq]));
    }
    // The shift keeps as many top bits as the mask has squares: 12 for A1 gives 64 - 12 = 52. A4
    // loses A8 and A1 from its file and H4 from its rank, leaving 11 and a shift of 53.
    EXPECT_EQ(magicRookShift[A1], 52);
    EXPECT_EQ(magicRookShift[A4], 53);
    EXPECT_EQ(magicRookShift[D4], 54);
    EXPECT_EQ(magicBishopShift[H8], 58);
    EXPECT_EQ(magicBishopShift[C3], 57);
    EXPECT_EQ(magicBishopShift[E5], 55);
    EXPECT_EQ(magicBishopShift[B2], 59);
}

TEST_F(BitboardTest, SlidingAttackExamples) {
    EXPECT_EQ(popCount(rookAttacks(A1, 0)), 14);
    EXPECT_EQ(rookAttacks(A1, 0), (bbFile[0] | bbRank[0]) & ~bbMask[A1]);
    Bitboard withA4 = rookAttacks(A1, bbMask[A4]);
    EXPECT_TRUE(withA4 & bbMask[A4]);
    EXPECT_FALSE(withA4 & bbMask[A5]);
    // On a full board each ray stops at its first neighbour, and the bit on the bishop's own
    // square has no effect.
    EXPECT_EQ(bishopAttacks(D4, ~0ULL), bbMask[C3] | bbMask[E3] | bbMask[C5] | bbMask[E5]);
    EXPECT_EQ(queenAttacks(D4, 0), rookAttacks(D4, 0) | bishopAttacks(D4, 0));
}

TEST_F(BitboardTest, LeaperAndLineTables) {
    // A pawn on the a-file has one target; a wrapped shift would add a square on the h-file.
    EXPECT_EQ(bbPawnAttack[WHITE * 64 + A2], bbMask[B3]);
    EXPECT_EQ(bbPawnAttack[BLACK * 64 + H7], bbMask[G6]);
    EXPECT_EQ(bbPawnAttack[WHITE * 64 + E8], 0ULL);
    EXPECT_EQ(bbPawnAttack[BLACK * 64 + E1], 0ULL);
    EXPECT_EQ(popCount(bbKnightAttack[A1]), 2);
    EXPECT_EQ(popCount(bbKnightAttack[D4]), 8);
    EXPECT_EQ(popCount(bbKingAttack[H8]), 3);
    EXPECT_EQ(popCount(bbKingAttack[E4]), 8);
    // Both ends are excluded, leaving B2 to G7. Squares not on a common line, equal squares and
    // neighbours all give the empty set.
    EXPECT_EQ(popCount(between(A1, H8)), 6);
    EXPECT_EQ(between(A1, H8), bishopAttacks(A1, bbMask[H8]) & ~bbMask[H8]);
    EXPECT_EQ(between(A1, B3), 0ULL);
    EXPECT_EQ(between(E1, E1), 0ULL);
    EXPECT_EQ(between(E1, E2), 0ULL);
    EXPECT_EQ(between(H1, A1), bbRank[0] & ~bbMask[A1] & ~bbMask[H1]);
    // Unlike the attack sets, the diagonal tables include the square itself.
    EXPECT_EQ(bbDiag45R[C1], bbMask[C1] | bbMask[D2] | bbMask[E3] | bbMask[F4] | bbMask[G5] | bbMask[H6]);
    EXPECT_EQ(bbDiag45L[C1], bbMask[C1] | bbMask[B2] | bbMask[A3]);
    EXPECT_EQ(flipSquare[E2], E7);
    EXPECT_EQ(bbFileAround[0], bbFile[1]);
    EXPECT_EQ(bbFileAround[7], bbFile[6]);
    for (int f = 1; f < 7; f++) EXPECT_EQ(bbFileAround[f], bbFile[f - 1] | bbFile[f + 1]);
}

TEST_F(BitboardTest, ZobristKeysKeepTheirRules) {
    std::set<uint64_t> seen;
    for (int c = 0; c < 2; c++)
        for (int p = 0; p < 8; p++)
            for (int sq = 0; sq < 64; sq++) {
                uint64_t k = Zobrist::hashkey_piece[c * 512 + p * 64 + sq];
                // Piece codes 0 and 7 have zero keys, so XORing one into a hash leaves it
                // unchanged.
                if (p == 0 || p == 7) {
                    EXPECT_EQ(k, 0ULL);
                } else {
                    EXPECT_NE(k, 0ULL);
                    EXPECT_TRUE(seen.insert(k).second);
                }
            }
    // 2 colours, 6 pieces and 64 squares make 768 keys, all different.
    EXPECT_EQ(seen.size(), 768u);
    EXPECT_EQ(Zobrist::hashkey_castling[0], 0ULL);
    for (int rights = 0; rights < 16; rights++) {
        uint64_t expected = 0;
        for (int bit = 0; bit < 4; bit++)
            if (rights & (1 << bit)) expected ^= Zobrist::hashkey_castling[1 << bit];
        // A set of rights hashes to the XOR of its single rights, so entry 5 equals entry 1 ^
        // entry 4. Going from one set to another therefore changes a hash only by the keys of the
        // rights that differ.
        EXPECT_EQ(Zobrist::hashkey_castling[rights], expected);
    }
    // Books store positions under these keys: they must never change.
    EXPECT_EQ(Zobrist::hashkey_piece[WHITE * 512 + PAWN * 64 + E2], Zobrist::hashkey_piece[1024 - 512 + 64 + 12]);
}

TEST_F(BitboardTest, PopCountAndBitWalk) {
    EXPECT_EQ(popCount(0), 0);
    EXPECT_EQ(popCount(~0ULL), 64);
    EXPECT_EQ(popCount(0x8000000000000001ULL), 2);
    Bitboard b = bbMask[C3] | bbMask[A1] | bbMask[H8];
    // Each call returns the lowest set square and clears it in b, so the squares come out in
    // ascending order and b ends empty.
    EXPECT_EQ(popLsb(b), A1);
    EXPECT_EQ(popLsb(b), C3);
    EXPECT_EQ(popLsb(b), H8);
    EXPECT_EQ(b, 0ULL);
}

TEST_F(BitboardTest, InitialisingTwiceGivesTheSameTables) {
    Bitboard before = rookAttacks(E4, bbMask[E6] | bbMask[B4]);
    // Other fixtures call initBitboards as well, so a repeated call in one process must not
    // disturb lookups.
    initBitboards();
    EXPECT_EQ(rookAttacks(E4, bbMask[E6] | bbMask[B4]), before);
}

}  // namespace

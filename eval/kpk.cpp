// King and pawn against king: the retrograde analysis that makes the win/draw
// bitbase. It runs when the program is built (kpkgen.cpp); the table it
// writes is compiled in by kpkdata.cpp, so start-up costs nothing. The side with the pawn is called white here, its pawn moves toward
// rank 8 and stands on files a-d (the other files are probed by mirroring).
#include <cstring>
#include <vector>

#include "board/bitboard.h"
#include "eval/endgame.h"

namespace {

enum : uint8_t { KPK_UNKNOWN = 0, KPK_WIN = 1, KPK_DRAW = 2 };

inline bool adjacent(int a, int b) { return squareDistance(a, b) <= 1; }

// King steps computed here rather than taken from the shared tables, so the
// bitbase does not depend on their initialisation order.
int kingSteps(int sq, int *targets) {
    int count = 0;
    for (int df = -1; df <= 1; df++)
        for (int dr = -1; dr <= 1; dr++) {
            int f = fileOf(sq) + df, r = rankOf(sq) + dr;
            if ((df || dr) && f >= 0 && f < 8 && r >= 0 && r < 8) targets[count++] = makeSquare(f, r);
        }
    return count;
}

inline bool pawnAttacksSquare(int pawn, int sq) {
    return rankOf(sq) == rankOf(pawn) + 1 && (fileOf(sq) - fileOf(pawn) == 1 || fileOf(sq) - fileOf(pawn) == -1);
}

// Result of white to move, from the results of positions with black to move.
uint8_t classifyWhite(const std::vector<uint8_t> &result, int wk, int bk, int pawn) {
    int targets[8];
    int push = pawn + 8;
    bool pushFree = push != wk && push != bk;
    if (rankOf(pawn) == 6) {
        if (pushFree && (!adjacent(push, bk) || adjacent(push, wk))) return KPK_WIN;
    } else if (pushFree) {
        if (result[kpkIndex(0, wk, bk, push)] == KPK_WIN) return KPK_WIN;
        int doublePush = pawn + 16;
        if (rankOf(pawn) == 1 && doublePush != wk && doublePush != bk &&
            result[kpkIndex(0, wk, bk, doublePush)] == KPK_WIN)
            return KPK_WIN;
    }
    int n = kingSteps(wk, targets);
    for (int i = 0; i < n; i++) {
        int to = targets[i];
        if (to == pawn || adjacent(to, bk)) continue;
        if (result[kpkIndex(0, to, bk, pawn)] == KPK_WIN) return KPK_WIN;
    }
    return KPK_UNKNOWN;
}

// Result of black to move, from the results of positions with white to move.
uint8_t classifyBlack(const std::vector<uint8_t> &result, int wk, int bk, int pawn) {
    int targets[8];
    int n = kingSteps(bk, targets);
    bool anyMove = false, allWin = true;
    for (int i = 0; i < n; i++) {
        int to = targets[i];
        if (adjacent(to, wk) || pawnAttacksSquare(pawn, to)) continue;
        if (to == pawn) return KPK_DRAW;  // the pawn is not defended: it falls
        anyMove = true;
        if (result[kpkIndex(1, wk, to, pawn)] != KPK_WIN) allWin = false;
    }
    if (!anyMove) return pawnAttacksSquare(pawn, bk) ? KPK_WIN : KPK_DRAW;
    return allWin ? KPK_WIN : KPK_UNKNOWN;
}

}  // namespace

void buildKPKBitbase(uint32_t *bits) {
    std::vector<uint8_t> result(2 * 131072, KPK_UNKNOWN);

    // Impossible placements and pawns on ranks 1 and 8 are fixed draws.
    for (int pawnIndex = 0; pawnIndex < 32; pawnIndex++) {
        int pawn = makeSquare(pawnIndex & 3, pawnIndex >> 2);
        for (int wk = 0; wk < 64; wk++)
            for (int bk = 0; bk < 64; bk++)
                if (rankOf(pawn) == 0 || rankOf(pawn) == 7 || wk == bk || wk == pawn || bk == pawn || adjacent(wk, bk)) {
                    result[kpkIndex(0, wk, bk, pawn)] = KPK_DRAW;
                    result[kpkIndex(1, wk, bk, pawn)] = KPK_DRAW;
                }
    }

    // The pawn only moves forward, so every rank can be settled before the one
    // below it: iterate the king positions of one pawn square until nothing changes.
    for (int rank = 6; rank >= 1; rank--)
        for (int file = 0; file < 4; file++) {
            int pawn = makeSquare(file, rank);
            bool changed = true;
            while (changed) {
                changed = false;
                for (int wk = 0; wk < 64; wk++)
                    for (int bk = 0; bk < 64; bk++) {
                        int white = kpkIndex(1, wk, bk, pawn), black = kpkIndex(0, wk, bk, pawn);
                        if (result[white] == KPK_UNKNOWN) {
                            uint8_t r = classifyWhite(result, wk, bk, pawn);
                            if (r != KPK_UNKNOWN) result[white] = r, changed = true;
                        }
                        if (result[black] == KPK_UNKNOWN) {
                            uint8_t r = classifyBlack(result, wk, bk, pawn);
                            if (r != KPK_UNKNOWN) result[black] = r, changed = true;
                        }
                    }
            }
        }

    memset(bits, 0, KPK_WORDS * sizeof(uint32_t));
    for (int i = 0; i < 2 * 131072; i++)
        if (result[i] == KPK_WIN) bits[i >> 5] |= 1u << (i & 31);
}

// The king-and-pawn bitbase as the build's analysis wrote it, and its probe.
#include "eval/endgame.h"

const uint32_t kpkStoredBits[KPK_WORDS] = {
#include "kpk_bitbase.inc"
};

const uint32_t *kpkBitbase() { return kpkStoredBits; }

bool probeKPK(int strongToMove, int strongKing, int weakKing, int pawn) {
    if (fileOf(pawn) >= 4) {
        strongKing ^= 7;
        weakKing ^= 7;
        pawn ^= 7;
    }
    int index = kpkIndex(strongToMove ? 1 : 0, strongKing, weakKing, pawn);
    return (kpkStoredBits[index >> 5] >> (index & 31)) & 1;
}

// The late-move reduction table.
#include "search/moverules.h"

#include <cmath>

int reductionTable[64][64];

void initReductionTable() {
    for (int d = 0; d < 64; d++)
        for (int m = 0; m < 64; m++) {
            // The logarithm of zero is minus infinity, so these entries are set directly.
            if (d == 0 || m == 0) {
                reductionTable[d][m] = 0;
                continue;
            }
            const double r = std::fma(std::log((double)d) * LMR_SCALE, std::log((double)m), LMR_BIAS);
            // The cast drops the fraction, so reductions round down to whole plies.
            reductionTable[d][m] = r < 1.0 ? 0 : (r > LMR_MAX_PLIES ? LMR_MAX_PLIES : (int)r);
        }
}

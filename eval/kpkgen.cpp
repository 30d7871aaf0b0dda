// Build step: runs the king-and-pawn analysis and writes the table as C
// initialisers for kpkdata.cpp. Usage: vantrel_kpkgen OUTPUT
#include <cstdio>

#include "eval/endgame.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    static uint32_t bits[KPK_WORDS];
    buildKPKBitbase(bits);
    FILE *out = fopen(argv[1], "w");
    if (!out) {
        perror(argv[1]);
        return 1;
    }
    fprintf(out, "// Written by vantrel_kpkgen from eval/kpk.cpp; not to be edited.\n");
    for (int i = 0; i < KPK_WORDS; i++) fprintf(out, "0x%08xu,%s", (unsigned)bits[i], i % 8 == 7 ? "\n" : " ");
    return fclose(out) == 0 ? 0 : 1;
}

// Per-thread pawn-structure cache: 64-byte entries in a 64-byte aligned block.
#include "eval/pawnhash.h"

#include <cstdio>
#include <cstdlib>

#include "log/logfile.h"

ChessPawnHashTable::ChessPawnHashTable() : entries(nullptr), block(nullptr), count(0), mask(0) {}

ChessPawnHashTable::~ChessPawnHashTable() { destroy(); }

bool ChessPawnHashTable::allocate(uint32_t kilobytes) {
    destroy();
    count = kilobytes * (uint32_t)(1024 / sizeof(ChessPawnHashEntry));
    mask = count - 1;
    size_t bytes = (size_t)kilobytes * 1024 + 63;
    // calloc hands back fresh zero pages untouched; they are only backed once used.
    block = calloc(1, bytes);
    if (!block) {
        gLogFile.write(LOG_ERROR, "Pawns Hash table : out of memory");
        fprintf(stderr, "Pawn Hash table : out of memory\n");
        count = mask = 0;
        return false;
    }
    entries = (ChessPawnHashEntry *)(((uintptr_t)block + 63) & ~(uintptr_t)63);
    return true;
}

void ChessPawnHashTable::destroy() {
    free(block);
    block = nullptr;
    entries = nullptr;
    count = 0;
    mask = 0;
}

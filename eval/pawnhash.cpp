// Per-thread pawn-structure cache: 64-byte entries in a block of fresh
// anonymous memory, aligned to a huge page when it fills one.
#include "eval/pawnhash.h"

#include <cstdio>
#include <sys/mman.h>

#include "log/logfile.h"

namespace {

// Every evaluation probes the table at a random place: backed by huge pages,
// one TLB entry covers 2 MB of it instead of 4 KB.
const size_t HUGE_PAGE_BYTES = (size_t)2 << 20;

}  // namespace

ChessPawnHashTable::ChessPawnHashTable() : entries(nullptr), block(nullptr), blockBytes(0), count(0), mask(0) {}

ChessPawnHashTable::~ChessPawnHashTable() { destroy(); }

bool ChessPawnHashTable::allocate(uint32_t kilobytes) {
    destroy();
    // Pages come aligned far beyond the 64 bytes of an entry; a table of whole
    // huge pages is mapped one huge page larger and cut down to an aligned part.
    // Counted in 64 bits, so that a request a 32-bit address space cannot map
    // is refused rather than wrapped.
    const uint64_t requested = uint64_t(kilobytes) * 1024;
    const size_t bytes = (size_t)requested;
    const size_t alignment = bytes % HUGE_PAGE_BYTES == 0 ? HUGE_PAGE_BYTES : 0;
    void *mapped = MAP_FAILED;
    if (kilobytes > 0 && requested <= uint64_t(SIZE_MAX - HUGE_PAGE_BYTES))
        mapped = mmap(nullptr, bytes + alignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        gLogFile.write(LOG_ERROR, "Pawns Hash table : out of memory");
        fprintf(stderr, "Pawn Hash table : out of memory\n");
        return false;
    }
    char *start = (char *)mapped;
    if (alignment) {
        char *aligned = (char *)(((uintptr_t)start + alignment - 1) & ~(uintptr_t)(alignment - 1));
        if (aligned > start) munmap(start, aligned - start);
        munmap(aligned + bytes, start + alignment - aligned);
        start = aligned;
#ifdef MADV_HUGEPAGE
        madvise(start, bytes, MADV_HUGEPAGE);
#endif
    }
    // Fresh anonymous memory reads as zero: every entry starts empty.
    block = start;
    blockBytes = bytes;
    entries = (ChessPawnHashEntry *)start;
    count = kilobytes * (uint32_t)(1024 / sizeof(ChessPawnHashEntry));
    mask = count - 1;
    return true;
}

void ChessPawnHashTable::destroy() {
    if (block) munmap(block, blockBytes);
    block = nullptr;
    blockBytes = 0;
    entries = nullptr;
    count = 0;
    mask = 0;
}

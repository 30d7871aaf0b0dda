#include "search/tablebaseguard.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Written before each guarded block: how it is told from one of the real
// allocator's, and its mapping.
struct GuardedHeader {
    uint64_t magic;
    void *base;
    size_t length;
};
const uint64_t GUARDED_MAGIC = 0x5661477561726421ull;
const size_t BLOCK_ALIGNMENT = 16;

void *guardedMalloc(size_t size) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    const size_t rounded = (size + BLOCK_ALIGNMENT - 1) & ~(BLOCK_ALIGNMENT - 1);
    const size_t pages = (rounded + sizeof(GuardedHeader) + page - 1) / page;
    const size_t length = (pages + 1) * page;
    char *base = (char *)mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    if (mprotect(base + pages * page, page, PROT_NONE) != 0) {
        munmap(base, length);
        return nullptr;
    }
    // The block ends where the guard page begins (but for its rounding to 16 bytes).
    char *block = base + pages * page - rounded;
    GuardedHeader *header = (GuardedHeader *)(block - sizeof(GuardedHeader));
    header->magic = GUARDED_MAGIC;
    header->base = base;
    header->length = length;
    return block;
}

void guardedFree(void *block) {
    if (!block) return;
    const GuardedHeader *header = (const GuardedHeader *)((char *)block - sizeof(GuardedHeader));
    // A block of the library's from before the guard (the parent's tables).
    if (header->magic != GUARDED_MAGIC) {
        free(block);
        return;
    }
    munmap(header->base, header->length);
}

#if defined(__x86_64__)
const unsigned JUMP_SLOT = R_X86_64_JUMP_SLOT, GLOBAL_DATA = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
const unsigned JUMP_SLOT = R_AARCH64_JUMP_SLOT, GLOBAL_DATA = R_AARCH64_GLOB_DAT;
#endif

#if defined(__x86_64__) || defined(__aarch64__)
// Rewrites the library's slots for malloc and free, found through its dynamic
// relocations; counts them in the int data points to.
int patchLibrary(struct dl_phdr_info *info, size_t, void *data) {
    if (!info->dlpi_name || !strstr(info->dlpi_name, "libfathom")) return 0;
    const ElfW(Dyn) *dynamic = nullptr;
    for (int i = 0; i < info->dlpi_phnum; i++)
        if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
            dynamic = (const ElfW(Dyn) *)(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    if (!dynamic) return 1;
    // The loader has made these addresses absolute already, on most systems;
    // where it has not, they are offsets from the library's base.
    auto address = [info](ElfW(Addr) value) {
        return value < info->dlpi_addr ? value + info->dlpi_addr : value;
    };
    const ElfW(Sym) *symbols = nullptr;
    const char *names = nullptr;
    const ElfW(Rela) *tables[2] = {nullptr, nullptr};
    size_t sizes[2] = {0, 0};
    for (const ElfW(Dyn) *entry = dynamic; entry->d_tag != DT_NULL; entry++) {
        switch (entry->d_tag) {
        case DT_SYMTAB: symbols = (const ElfW(Sym) *)address(entry->d_un.d_ptr); break;
        case DT_STRTAB: names = (const char *)address(entry->d_un.d_ptr); break;
        case DT_JMPREL: tables[0] = (const ElfW(Rela) *)address(entry->d_un.d_ptr); break;
        case DT_PLTRELSZ: sizes[0] = entry->d_un.d_val; break;
        case DT_RELA: tables[1] = (const ElfW(Rela) *)address(entry->d_un.d_ptr); break;
        case DT_RELASZ: sizes[1] = entry->d_un.d_val; break;
        default: break;
        }
    }
    if (!symbols || !names) return 1;
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    int &patched = *(int *)data;
    for (int t = 0; t < 2; t++) {
        if (!tables[t]) continue;
        for (size_t r = 0; r < sizes[t] / sizeof(ElfW(Rela)); r++) {
            const ElfW(Rela) &relocation = tables[t][r];
            const unsigned type = (unsigned)ELF64_R_TYPE(relocation.r_info);
            if (type != JUMP_SLOT && type != GLOBAL_DATA) continue;
            const char *name = names + symbols[ELF64_R_SYM(relocation.r_info)].st_name;
            void *target = strcmp(name, "malloc") == 0 ? (void *)guardedMalloc
                           : strcmp(name, "free") == 0 ? (void *)guardedFree
                                                       : nullptr;
            if (!target) continue;
            void **slot = (void **)(info->dlpi_addr + relocation.r_offset);
            // The slots may be read-only once bound.
            const uintptr_t start = (uintptr_t)slot & ~(uintptr_t)(page - 1);
            if (mprotect((void *)start, page, PROT_READ | PROT_WRITE) != 0) continue;
            *slot = target;
            patched++;
        }
    }
    return 1;
}
#endif

}  // namespace

bool guardTablebaseLibraryMemory() {
#if defined(__x86_64__) || defined(__aarch64__)
    int patched = 0;
    dl_iterate_phdr(patchLibrary, &patched);
    return patched > 0;
#else
    return false;
#endif
}

// A PolyGlot book in memory: the entries as the file has them (big-endian,
// sorted by key) and a coarse index of where each key can stand.
#pragma once

#include <cstdint>

// A PolyGlot book entry, every field big-endian as in the file.
struct PolyglotEntry {
    uint64_t key;
    uint16_t move;
    uint16_t weight;
    uint32_t learn;
};

const int POLYGLOT_ENTRY_SIZE = 16;

inline uint64_t fromBigEndian64(uint64_t v) { return __builtin_bswap64(v); }
inline uint16_t fromBigEndian16(uint16_t v) { return __builtin_bswap16(v); }

// PolyGlot keys are spread evenly, so their leading bits tell where a key
// stands to within a few entries. The entries are taken in blocks of
// POLYGLOT_BLOCK; for every value of the leading bits the index holds where
// the blocks that begin with a key of at most that value end, which closes
// the search in between two blocks.
const int POLYGLOT_BLOCK = 8;

class PolyglotTable {
public:
    enum Check { CHECK_PASSED, CHECK_UNSORTED, CHECK_NO_MEMORY };

    PolyglotTable();
    ~PolyglotTable();
    PolyglotTable(const PolyglotTable &) = delete;
    PolyglotTable &operator=(const PolyglotTable &) = delete;

    // Checks the entries read from a file and indexes them, in one pass. On
    // CHECK_PASSED the table owns them (they were allocated with malloc);
    // otherwise the table stays as it was and the caller keeps them.
    // Reports whether some entry has no move or no weight.
    Check take(PolyglotEntry *entries, uint32_t count, bool &someUnplayable);
    void clear();
    void swap(PolyglotTable &other);

    const PolyglotEntry *entries() const { return table; }
    uint32_t size() const { return count; }
    // Index of the first entry with the key, or size() when there is none.
    uint32_t findFirst(uint64_t key) const;

private:
    PolyglotEntry *table;
    uint32_t count;
    uint32_t *endsUpTo;  // [v + 1]: end of the blocks whose first key has leading bits at most v; [0] is 0
    int shift;             // of a key, leaving its leading bits
};

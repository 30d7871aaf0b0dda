// The PolyGlot book in memory: its one checking and indexing pass, its search.
#include "book/polyglottable.h"

#include <cstdlib>
#include <cstring>
#include <utility>

static_assert(sizeof(PolyglotEntry) == POLYGLOT_ENTRY_SIZE, "PolyGlot entries are read straight into the array");

namespace {

// An entry seen as eight 16-bit fields: key, key, key, key, move, weight, learn, learn.
typedef int16_t EntryFields __attribute__((vector_size(16)));
const int MOVE_FIELD = 4, WEIGHT_FIELD = 5;

// What the pass learns of the entries: how often a key falls below the one
// before it, and which 16-bit fields have been zero in some entry (each
// entry's fields are compared with zero at once and folded together; zero is
// zero in either byte order).
struct EntryCheck {
    uint64_t falls = 0, last = 0;
    EntryFields zero = {};
    void add(const PolyglotEntry &entry) {
        const uint64_t key = fromBigEndian64(entry.key);
        falls += key < last;
        last = key;
        EntryFields fields;
        memcpy(&fields, &entry, sizeof fields);
        zero |= fields == 0;
    }
};

// Leading bits of the index: about four blocks for each of their values.
int indexBits(uint32_t count) {
    int bits = 1;
    while (bits < 30 && ((uint64_t)POLYGLOT_BLOCK * 4 << bits) < count) bits++;
    return bits;
}

// The first entry of [first, first + n) whose key is not below the key, or
// first + n: the range is halved by conditional moves rather than branches.
const PolyglotEntry *lowerBound(const PolyglotEntry *first, size_t n, uint64_t key) {
    if (n == 0) return first;
    while (n > 1) {
        const size_t half = n / 2;
        first = fromBigEndian64(first[half].key) < key ? first + half : first;
        n -= half;
    }
    return first + (fromBigEndian64(first->key) < key);
}

}  // namespace

PolyglotTable::PolyglotTable() : table(nullptr), count(0), endsUpTo(nullptr), shift(63) {}

PolyglotTable::~PolyglotTable() { clear(); }

void PolyglotTable::clear() {
    free(table);
    free(endsUpTo);
    table = nullptr;
    endsUpTo = nullptr;
    count = 0;
}

void PolyglotTable::swap(PolyglotTable &other) {
    std::swap(table, other.table);
    std::swap(count, other.count);
    std::swap(endsUpTo, other.endsUpTo);
    std::swap(shift, other.shift);
}

PolyglotTable::Check PolyglotTable::take(PolyglotEntry *entries, uint32_t n, bool &someUnplayable) {
    const int bits = indexBits(n);
    const uint32_t values = 1u << bits;
    uint32_t *index = (uint32_t *)calloc((size_t)values + 1, sizeof(uint32_t));
    if (!index) return CHECK_NO_MEMORY;
    const int keyShift = 64 - bits;
    // One pass: every entry is checked, each block's first key marks the index.
    EntryCheck check;
    const uint32_t blocks = n / POLYGLOT_BLOCK;
    for (uint32_t block = 0; block < blocks; block++) {
        const PolyglotEntry *first = entries + block * POLYGLOT_BLOCK;
        index[(fromBigEndian64(first->key) >> keyShift) + 1] = (block + 1) * POLYGLOT_BLOCK;
        for (int i = 0; i < POLYGLOT_BLOCK; i++) check.add(first[i]);
    }
    if (n % POLYGLOT_BLOCK) {
        const PolyglotEntry *first = entries + blocks * POLYGLOT_BLOCK;
        index[(fromBigEndian64(first->key) >> keyShift) + 1] = n;
        for (uint32_t i = 0; i < n % POLYGLOT_BLOCK; i++) check.add(first[i]);
    }
    if (check.falls) {
        free(index);
        return CHECK_UNSORTED;
    }
    // Values that begin no block take the end of the blocks begun below them.
    for (uint32_t v = 1; v <= values; v++)
        if (index[v] < index[v - 1]) index[v] = index[v - 1];
    clear();
    table = entries;
    count = n;
    endsUpTo = index;
    shift = keyShift;
    someUnplayable = (check.zero[MOVE_FIELD] | check.zero[WEIGHT_FIELD]) != 0;
    return CHECK_PASSED;
}

uint32_t PolyglotTable::findFirst(uint64_t key) const {
    if (count == 0) return 0;
    const uint64_t value = key >> shift;
    // Before the last block that begins below the key's value stand only
    // smaller keys; the first block that begins above it starts past the key.
    const uint32_t belowEnd = endsUpTo[value];
    const uint32_t lo = belowEnd > (uint32_t)POLYGLOT_BLOCK ? belowEnd - POLYGLOT_BLOCK : 0;
    const uint32_t first = (uint32_t)(lowerBound(table + lo, endsUpTo[value + 1] - lo, key) - table);
    return first < count && fromBigEndian64(table[first].key) == key ? first : count;
}

// Transposition table: sizes, mate-score adjustment, bounds, replacement, the
// torn-entry check, ageing, clearing, the backing of the pages (stopped by a
// new size) and the report of a failed allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "search/hashtable.h"
#include "test_support.h"

namespace {

// Keys of one bucket: equal low bits, different high bits.
uint64_t bucketKey(int n, uint64_t slot = 0x40) { return (uint64_t)(n + 1) << 40 | slot; }

class HashTableTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(table.init(1)); }
    int probe(uint64_t key, int depth, int ply, int alpha, int beta) {
        move = MOVE_NONE;
        score = 0;
        return table.probe(key, depth, ply, alpha, beta, move, score);
    }
    ChessHashTable table;
    ChessMove move;
    int score;
};

TEST(HashTableSize, RequestsRoundToAPowerOfTwoOfMegabytes) {
    struct Size {
        int megabytes;
        uint32_t entries;
    } sizes[] = {{0, 65536}, {1, 65536}, {40000, 65536}, {-5, 65536}, {2, 131072}, {3, 262144}, {5, 524288},
                 {16, 1048576}};
    for (const Size &s : sizes) {
        ChessHashTable table;
        EXPECT_TRUE(table.init(s.megabytes)) << s.megabytes;
        EXPECT_EQ(s.entries, table.entryCount()) << s.megabytes;
        EXPECT_TRUE(table.hasMemory());
        EXPECT_EQ(0u, (uintptr_t)table.bucketOf(0) % 64);
    }
}

TEST(HashTableSize, LargestRequestIsCutToWhatTheMachineBacks) {
    // 32 GB asked: cut to the machine's cap (half its memory), and refused on
    // 32-bit builds when even that lies beyond the address space.
    ChessHashTable table;
    bool ok = table.init(32768);
    const int cap = machineHashMegabytesCap();
    ASSERT_GT(cap, 0);
    const int expected = cap < 32768 ? cap : 32768;
    EXPECT_EQ((uint64_t)expected * 65536, table.entryCount());
    EXPECT_EQ(cap < 32768 ? cap : 0, table.cutMegabytes());
    EXPECT_EQ(ok, table.hasMemory());
    if (sizeof(size_t) == 4 && expected >= 4096) {
        EXPECT_FALSE(ok);
    }
    table.release();
    EXPECT_FALSE(table.hasMemory());
    // A request within the cap is not cut.
    EXPECT_TRUE(table.init(2));
    EXPECT_EQ(0, table.cutMegabytes());
}

TEST(HashTableSize, CapIsTheLargestPowerOfTwoNotAboveHalfTheMemory) {
    const uint64_t MB = 1ULL << 20;
    struct Case {
        uint64_t physical;
        int cap;
    } cases[] = {{24 * 1024 * MB, 8192}, {32 * 1024 * MB, 16384}, {33 * 1024 * MB, 16384}, {2 * MB, 1},
                 {0, 1},                 {4097 * MB, 2048},       {3 * MB, 1}};
    for (const Case &c : cases) EXPECT_EQ(c.cap, hashMegabytesCap(c.physical)) << c.physical;
}

// Resident memory of this process in megabytes.
long residentMegabytes() {
    long pages = 0, resident = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f) return -1;
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
    fclose(f);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

// A clear of a table of 512 MB or more hands its pages back to the kernel;
// the wait that readyok and pong make then backs them again.
TEST(HashTableMemory, PagesHandedBackByAClearAreBackedAgainBeforeUse) {
    ChessHashTable table;
    const long before = residentMegabytes();
    ASSERT_GE(before, 0);
    ASSERT_TRUE(table.init(512));
    if (table.cutMegabytes()) GTEST_SKIP() << "this machine backs no table of 512 MB";
    table.waitUntilBacked();
    ASSERT_GE(residentMegabytes() - before, 500);
    // Every epoch used up: the next clear empties the memory itself.
    for (int i = 0; i < ChessHashTable::EPOCH_COUNT; i++) {
        table.store(1, 7, 1, 1, 0, HASH_EXACT);
        table.clear();
    }
    EXPECT_LT(residentMegabytes() - before, 64) << "the pages were not handed back";
    table.waitUntilBacked();
    EXPECT_GE(residentMegabytes() - before, 500) << "the wait did not back the table again";
}

// A new size set while the last table is still being backed (Hash 4096, then
// Hash 16 at once) stops that backing instead of waiting seconds for it. The
// gate holds every backing thread at its first chunk until the stop arrives,
// so the new size certainly comes while the old table is being backed; a
// release that waited would leave the gate to give up after its limit.
TEST(HashTableBacking, NewSizeStopsTheBackingOfTheLastTable) {
    ChessHashTable table;
    ASSERT_TRUE(table.init(256));
    std::mutex lock;
    std::condition_variable changed;
    int held = 0, stopped = 0, gaveUp = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    table.setBackingGate([&](const std::atomic<bool> &cancelled) {
        std::unique_lock<std::mutex> guard(lock);
        if (cancelled) return;  // a thread that starts after the stop backs nothing
        held++;
        changed.notify_all();
        while (!cancelled && std::chrono::steady_clock::now() < limit)
            changed.wait_for(guard, std::chrono::milliseconds(1));
        (cancelled ? stopped : gaveUp)++;
    });
    table.startBacking();
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_until(guard, limit, [&] { return held > 0; })) << "no backing thread started";
    }
    ASSERT_TRUE(table.init(16));
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(0, gaveUp) << "the new size waited for the old table's backing";
    EXPECT_EQ(held, stopped);
}

TEST(HashTableMemory, FreshOrCleanTableIsNeverTouched) {
    ChessHashTable table;
    const long before = residentMegabytes();
    ASSERT_GE(before, 0);
    ASSERT_TRUE(table.init(512));
    table.clear();
    table.clear();
    EXPECT_LT(residentMegabytes() - before, 64) << "a clear wrote the zero pages of a fresh table";
}

TEST(HashTableMemory, BackingEveryPageKeepsTheEntries) {
    ChessHashTable table;
    const long before = residentMegabytes();
    ASSERT_GE(before, 0);
    ASSERT_TRUE(table.init(128));
    table.store(0x123456789ABCDEF0ULL, 0x40170C, -250, 24, 3, HASH_EXACT);
    table.waitUntilBacked();
    EXPECT_GE(residentMegabytes() - before, 120) << "pages of the table were left unbacked";
    ChessMove move = 0;
    int score = 0;
    EXPECT_EQ(HASH_EXACT, table.probe(0x123456789ABCDEF0ULL, 24, 3, -32001, 32001, move, score));
    EXPECT_EQ(0x40170Cu, move);
    EXPECT_EQ(-250, score);
    EXPECT_EQ(HASH_NONE, table.probe(0x123456789ABCDEF1ULL, 0, 0, -32001, 32001, move, score));
}

TEST(HashTableMemory, LargeTableIsClearedEverywhere) {
    // Above the size cleared by one thread: the slices of every helper are
    // emptied when the memory itself is cleared, after the last epoch.
    ChessHashTable table;
    ASSERT_TRUE(table.init(256));
    const uint32_t buckets = table.entryCount() / 4;
    const uint32_t step = buckets / 64;
    for (int i = 1; i < ChessHashTable::EPOCH_COUNT; i++) {
        table.store(1, 7, 1, 1, 0, HASH_EXACT);
        table.clear();
    }
    for (uint32_t b = 0; b < buckets; b += step) table.store((uint64_t)(b * 4) | 1ULL << 40, 7, 1, 1, 0, HASH_EXACT);
    table.store((uint64_t)(buckets - 1) * 4 | 1ULL << 40, 7, 1, 1, 0, HASH_EXACT);
    table.clear();
    uint64_t written = 0;
    for (uint32_t b = 0; b < buckets; b += step) written |= table.bucketOf((uint64_t)b * 4)->data;
    EXPECT_EQ(0u, written | table.bucketOf((uint64_t)(buckets - 1) * 4)->data);
    int found = 0;
    for (uint32_t b = 0; b < buckets; b += step) {
        ChessMove move = 0;
        int score = 0;
        found += table.probe((uint64_t)(b * 4) | 1ULL << 40, 0, 0, -32001, 32001, move, score) != HASH_NONE;
    }
    ChessMove move = 0;
    int score = 0;
    found += table.probe((uint64_t)(buckets - 1) * 4 | 1ULL << 40, 0, 0, -32001, 32001, move, score) != HASH_NONE;
    EXPECT_EQ(0, found);
}

TEST_F(HashTableTest, StoresAndFindsAnExactEntry) {
    table.store(0x123456789ABCDEF0ULL, 0x40170C, -250, 24, 3, HASH_EXACT);
    EXPECT_EQ(HASH_EXACT, probe(0x123456789ABCDEF0ULL, 24, 3, -32001, 32001));
    EXPECT_EQ(0x40170Cu, move);
    EXPECT_EQ(-250, score);
    EXPECT_EQ(HASH_EXACT, probe(0x123456789ABCDEF0ULL, 4, 0, 5000, 5001));  // whatever the window
    EXPECT_EQ(-250, score);
    EXPECT_EQ(HASH_NONE, probe(0x123456789ABCDEF1ULL, 0, 0, -32001, 32001));
    EXPECT_EQ(MOVE_NONE, move);
}

TEST_F(HashTableTest, MateScoresAreStoredRelativeToTheNode) {
    const uint64_t key = 0xABCDEF;
    table.store(key, 1, 31990, 8, 5, HASH_EXACT);
    probe(key, 0, 0, 0, 0);
    EXPECT_EQ(31995, score);  // as held
    probe(key, 0, 7, 0, 0);
    EXPECT_EQ(31988, score);

    table.store(key, 1, -31990, 8, 5, HASH_EXACT);
    probe(key, 0, 0, 0, 0);
    EXPECT_EQ(-31995, score);
    probe(key, 0, 2, 0, 0);
    EXPECT_EQ(-31993, score);

    struct Boundary {
        int stored, held;
    } boundaries[] = {// Tablebase scores count from the node like mates; the evaluation's do not.
                      {TABLEBASE_BOUND - 1, TABLEBASE_BOUND - 1}, {TABLEBASE_BOUND, TABLEBASE_BOUND + 3},
                      {-(TABLEBASE_BOUND - 1), -(TABLEBASE_BOUND - 1)}, {-TABLEBASE_BOUND, -TABLEBASE_BOUND - 3},
                      {TABLEBASE_WIN - 10, TABLEBASE_WIN - 7}, {-31745, -31748}, {31745, 31748}, {0, 0},
                      {30000, 30000}, {-30000, -30000}};
    for (const Boundary &b : boundaries) {
        table.store(key, 1, b.stored, 8, 3, HASH_EXACT);
        probe(key, 0, 0, 0, 0);
        EXPECT_EQ(b.held, score) << b.stored;
        probe(key, 0, 3, 0, 0);
        EXPECT_EQ(b.stored, score) << b.stored;
    }
}

TEST_F(HashTableTest, BoundsCutOffOnlyOnTheirSideOfTheWindow) {
    const uint64_t key = 0x5555;
    table.store(key, 7, 10, 12, 0, HASH_UPPER);
    EXPECT_EQ(HASH_UPPER, probe(key, 12, 0, 10, 50));
    EXPECT_EQ(HASH_NONE, probe(key, 12, 0, 9, 50));
    EXPECT_EQ(7u, move);
    EXPECT_EQ(10, score);  // the score is given even without a cutoff
    table.store(key, 7, 10, 12, 0, HASH_LOWER);
    EXPECT_EQ(HASH_LOWER, probe(key, 12, 0, -50, 10));
    EXPECT_EQ(HASH_NONE, probe(key, 12, 0, -50, 11));
}

TEST_F(HashTableTest, ShallowEntryGivesItsMoveButNoScore) {
    table.store(0x777, 0x2061C4, 42, 8, 0, HASH_EXACT);
    EXPECT_EQ(HASH_NONE, probe(0x777, 9, 0, -100, 100));
    EXPECT_EQ(0x2061C4u, move);
    EXPECT_EQ(0, score);
    EXPECT_EQ(HASH_EXACT, probe(0x777, 8, 0, -100, 100));
}

TEST_F(HashTableTest, DepthFieldKeepsNineBits) {
    table.store(0x999, 1, 5, 511, 0, HASH_EXACT);
    EXPECT_EQ(HASH_EXACT, probe(0x999, 511, 0, 0, 0));
    table.store(0x999, 1, 5, -4, 0, HASH_EXACT);  // quiescence depths are kept as 0
    EXPECT_EQ(HASH_EXACT, probe(0x999, 0, 0, 0, 0));
    EXPECT_EQ(HASH_NONE, probe(0x999, 1, 0, 0, 0));
}

TEST_F(HashTableTest, SameKeyIsOverwrittenWhateverTheDepth) {
    const uint64_t key = bucketKey(0);
    table.store(key, 1, 100, 40, 0, HASH_EXACT);
    table.store(key, 2, 200, 4, 0, HASH_EXACT);
    EXPECT_EQ(HASH_EXACT, probe(key, 4, 0, 0, 0));
    EXPECT_EQ(2u, move);
    EXPECT_EQ(HASH_NONE, probe(key, 40, 0, 0, 0));
    ChessHashEntry *bucket = table.bucketOf(key);
    EXPECT_EQ(0u, bucket[1].check | bucket[1].data);  // no second copy
}

int slotOf(ChessHashTable &table, uint64_t key) {
    ChessHashEntry *bucket = table.bucketOf(key);
    for (int i = 0; i < 4; i++)
        if ((bucket[i].check ^ bucket[i].data) == key) return i;
    return -1;
}

TEST_F(HashTableTest, FullBucketReplacesTheShallowestCurrentEntry) {
    const int depths[4] = {6, 4, 12, 6};
    for (int i = 0; i < 4; i++) table.store(bucketKey(i), 1, 0, depths[i], 0, HASH_EXACT);
    for (int i = 0; i < 4; i++) EXPECT_EQ(i, slotOf(table, bucketKey(i)));
    table.store(bucketKey(9), 1, 0, 20, 0, HASH_EXACT);
    EXPECT_EQ(1, slotOf(table, bucketKey(9)));
    EXPECT_EQ(-1, slotOf(table, bucketKey(1)));
    // Slots 0 and 3 tie at depth 6: the earliest goes.
    table.store(bucketKey(10), 1, 0, 30, 0, HASH_EXACT);
    EXPECT_EQ(0, slotOf(table, bucketKey(10)));
    EXPECT_EQ(3, slotOf(table, bucketKey(3)));
}

TEST_F(HashTableTest, OlderSearchIsReplacedFirstEvenWhenDeeper) {
    table.store(bucketKey(0), 1, 0, 4, 0, HASH_EXACT);
    table.store(bucketKey(1), 1, 0, 400, 0, HASH_EXACT);  // from the old search
    table.nextAge();
    table.store(bucketKey(0), 1, 0, 4, 0, HASH_EXACT);  // renewed by a store
    table.store(bucketKey(2), 1, 0, 2, 0, HASH_EXACT);
    table.store(bucketKey(3), 1, 0, 3, 0, HASH_EXACT);
    table.store(bucketKey(4), 1, 0, 10, 0, HASH_EXACT);
    EXPECT_EQ(1, slotOf(table, bucketKey(4)));
}

TEST_F(HashTableTest, HitRenewsTheAgeAndKeepsTheEntryReadable) {
    table.store(bucketKey(0), 5, 0, 30, 0, HASH_EXACT);
    table.store(bucketKey(1), 6, 0, 30, 0, HASH_EXACT);
    table.store(bucketKey(2), 7, 0, 30, 0, HASH_EXACT);
    table.store(bucketKey(3), 8, 0, 30, 0, HASH_EXACT);
    table.nextAge();
    EXPECT_EQ(1, table.currentAge());
    EXPECT_EQ(HASH_EXACT, probe(bucketKey(0), 30, 0, 0, 0));
    EXPECT_EQ(HASH_EXACT, probe(bucketKey(0), 30, 0, 0, 0));  // still consistent after the rewrite
    EXPECT_EQ(5u, move);
    // A probe too shallow to use the entry does not renew it.
    EXPECT_EQ(HASH_NONE, probe(bucketKey(1), 31, 0, 0, 0));
    table.store(bucketKey(5), 1, 0, 1, 0, HASH_EXACT);
    EXPECT_EQ(1, slotOf(table, bucketKey(5)));
    table.store(bucketKey(6), 1, 0, 1, 0, HASH_EXACT);
    EXPECT_EQ(2, slotOf(table, bucketKey(6)));
    EXPECT_EQ(0, slotOf(table, bucketKey(0)));
}

TEST_F(HashTableTest, StoredMoveIsReadWithoutRenewingTheEntry) {
    table.store(bucketKey(0), 5, 0, 30, 0, HASH_EXACT);
    table.store(bucketKey(1), 6, 0, 2, 0, HASH_UPPER);
    const ChessHashEntry before = *table.bucketOf(bucketKey(0));
    table.nextAge();
    EXPECT_EQ(5u, table.storedMove(bucketKey(0)));
    EXPECT_EQ(6u, table.storedMove(bucketKey(1)));  // whatever its bound and depth
    EXPECT_EQ(0u, table.storedMove(bucketKey(9)));
    // The entry keeps its old age: the next search replaces it as if it had not been read.
    EXPECT_EQ(before.check, table.bucketOf(bucketKey(0))->check);
    EXPECT_EQ(before.data, table.bucketOf(bucketKey(0))->data);
    // A cleared table holds no move.
    table.clear();
    EXPECT_EQ(0u, table.storedMove(bucketKey(0)));
}

TEST_F(HashTableTest, AgeWrapsAtThirtyTwo) {
    for (int i = 0; i < 31; i++) table.nextAge();
    EXPECT_EQ(31, table.currentAge());
    table.store(0x31, 3, 0, 4, 0, HASH_EXACT);
    EXPECT_EQ(HASH_EXACT, probe(0x31, 4, 0, 0, 0));
    table.nextAge();
    EXPECT_EQ(0, table.currentAge());
}

TEST_F(HashTableTest, TornEntryReadsAsAMiss) {
    const uint64_t key = bucketKey(0);
    table.store(key, 0x1234, 77, 12, 0, HASH_EXACT);
    ChessHashEntry *entry = table.bucketOf(key);
    ASSERT_EQ(0, slotOf(table, key));
    // Another thread's data word lands without its check word.
    ChessHashEntry saved = *entry;
    entry->data ^= (uint64_t)0x5678 << 32;
    EXPECT_EQ(HASH_NONE, probe(key, 0, 0, 0, 0));
    EXPECT_EQ(MOVE_NONE, move);
    // And the other half: the check word of a different store.
    *entry = saved;
    entry->check ^= 0x10;
    EXPECT_EQ(HASH_NONE, probe(key, 0, 0, 0, 0));
    // A store for the key does not recognise the torn entry and takes the next free one.
    table.store(key, 0x99, 1, 1, 0, HASH_EXACT);
    EXPECT_EQ(1, slotOf(table, key));
}

TEST_F(HashTableTest, ClearEmptiesTheTableAndResetsTheAge) {
    table.store(0x42, 1, 2, 3, 0, HASH_LOWER);
    table.nextAge();
    table.clear();
    EXPECT_EQ(0, table.currentAge());
    EXPECT_EQ(HASH_NONE, probe(0x42, 0, 0, -32001, 32001));
    EXPECT_EQ(MOVE_NONE, move);
}

// A cleared table must behave exactly as a zeroed one, whether the clear
// opened a new epoch or cleared the memory: the same stores land in the same
// slots and the same probes find the same, through several rounds of clears.
TEST_F(HashTableTest, ClearedTableBehavesAsAFreshOne) {
    const int depths[6] = {6, 4, 12, 6, 20, 1};
    for (int round = 0; round < ChessHashTable::EPOCH_COUNT + 3; round++) {
        ChessHashTable fresh;
        ASSERT_TRUE(fresh.init(1));
        // Keys of this round's bucket, new in every round.
        auto key = [round](int i, int r) { return bucketKey(i + 6 * r); };
        // Every entry of the last round, of either age, reads as empty.
        for (int i = 0; round > 0 && i < 6; i++) {
            EXPECT_EQ(HASH_NONE, probe(key(i, round - 1), 0, 0, -32001, 32001)) << round;
            EXPECT_EQ(MOVE_NONE, move);
        }
        EXPECT_EQ(0, table.hashFull());
        for (int i = 0; i < 6; i++) {
            table.store(key(i, round), (ChessMove)(i + 1), i, depths[i], 0, HASH_EXACT);
            fresh.store(key(i, round), (ChessMove)(i + 1), i, depths[i], 0, HASH_EXACT);
            if (i == 1) table.nextAge(), fresh.nextAge();
        }
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(slotOf(fresh, key(i, round)), slotOf(table, key(i, round))) << round << " " << i;
            ChessMove freshMove = MOVE_NONE;
            int freshScore = 0;
            EXPECT_EQ(fresh.probe(key(i, round), 0, 0, -32001, 32001, freshMove, freshScore),
                      probe(key(i, round), 0, 0, -32001, 32001));
            EXPECT_EQ(freshMove, move);
        }
        EXPECT_EQ(fresh.hashFull(), table.hashFull());
        table.clear();
        EXPECT_EQ(0, table.currentAge());
    }
}

TEST_F(HashTableTest, HashFullCountsCurrentEntriesAmongTheFirstThousand) {
    EXPECT_EQ(0, table.hashFull());
    for (uint64_t slot = 0; slot < 250; slot++)
        for (int n = 0; n < 4; n++) table.store(bucketKey(n, slot * 4), 1, 0, 1, 0, HASH_EXACT);
    EXPECT_EQ(1000, table.hashFull());
    table.nextAge();
    EXPECT_EQ(0, table.hashFull());
    for (uint64_t slot = 0; slot < 50; slot++) table.store(bucketKey(0, slot * 4), 1, 0, 1, 0, HASH_EXACT);
    EXPECT_EQ(50, table.hashFull());
    // Entries beyond the first thousand are not sampled.
    table.store(bucketKey(0, 4000), 1, 0, 1, 0, HASH_EXACT);
    EXPECT_EQ(50, table.hashFull());
}

// A child process whose address space is capped cannot get a 1 GB table: init
// must report the failure, keep the table empty and let the program go on.
TEST(HashTableMemory, FailedAllocationIsReportedAndTheTableStaysUsable) {
    CappedMemoryChild child;
    ASSERT_NO_FATAL_FAILURE(child.run([] {
        ChessHashTable table;
        bool ok = table.init(1024);
        ChessMove move = 0;
        int score = 0;
        table.store(0x42, 1, 2, 3, 0, HASH_EXACT);  // no memory: ignored
        int probed = table.probe(0x42, 0, 0, 0, 0, move, score);
        table.clear();
        int full = table.hashFull();
        return !ok && !table.hasMemory() && table.entryCount() == 67108864u && probed == HASH_NONE && move == 0 &&
               full == 0;
    }));
    EXPECT_NE(std::string::npos, child.log.find("Init main hash table : 1024 Mb")) << child.log;
    EXPECT_NE(std::string::npos, child.log.find("Hash table : out of memory")) << child.log;
    EXPECT_EQ("Hash table : out of memory\n", child.errors);
}

TEST(HashTableLog, InitLogsTheRequestedSize) {
    ScratchLog scratch;
    ASSERT_NO_FATAL_FAILURE(scratch.open());
    ChessHashTable table;
    table.init(3);
    table.init(0);
    std::string log;
    ASSERT_NO_FATAL_FAILURE(scratch.finish(log));
    EXPECT_NE(std::string::npos, log.find("Init main hash table : 3 Mb")) << log;
    EXPECT_NE(std::string::npos, log.find("Init main hash table : 0 Mb")) << log;
}

}  // namespace

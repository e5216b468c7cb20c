/*
 * Tests the engine's free-list allocator by counting what it takes from the fixture's allocation
 * counter. Entries come in blocks of a set number per block, and each block shows up as one live
 * allocation. LiveBlocks is compared before and after to check several things: when blocks are
 * made and given back, alignment and entry sizes, that frees of foreign or repeated addresses are
 * refused, and how for-all-used behaves when its callback frees entries. A last test checks that
 * with free lists turned off each entry is its own allocation.
 */
#include "EngineFixture.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

using FreeListTest = EngineTest;

// Counts every allocation the fixture still sees as live, so differences between two calls give
// the blocks a free list made or released.
size_t LiveBlocks() {
    return AllocationCounter::live.size();
}

// For-all-used callback that gathers each visited entry into the std::set passed as data.
void Collect(void* entry, void* data) {
    static_cast<std::set<void*>*>(data)->insert(entry);
}

// Random allocate/free sequences against a shadow set: entries are distinct, aligned, never overlap (each
// keeps its own fill pattern), and for-all-used sees exactly the live ones.
TEST_F(FreeListTest, RandomSequencesMatchAShadowSet) {
    struct Case {
        RwInt32 size, perBlock, alignment;
    };
    // Covers a size below its alignment (20 at 16), alignment 0, one entry per block, and a wide
    // alignment of 32.
    for (Case c : {Case{20, 13, 16}, Case{33, 8, 0}, Case{8, 1, 4}, Case{100, 64, 32}}) {
        RwFreeList* fl = RwFreeListCreate(c.size, c.perBlock, c.alignment, 0x30000);
        ASSERT_NE(fl, nullptr);
        std::mt19937 random(1234);
        std::set<void*> shadow;
        std::vector<void*> order;
        for (int step = 0; step < 5000; ++step) {
            // Once something is live, about one step in three frees, so the live count drifts
            // upward and blocks fill, empty and refill over the 5000 steps.
            if (order.empty() || random() % 3 != 0) {
                auto* entry = static_cast<RwUInt8*>(RwFreeListAlloc(fl, 0x30000));
                ASSERT_NE(entry, nullptr);
                ASSERT_TRUE(shadow.insert(entry).second) << "entry handed out twice";
                ASSERT_EQ(reinterpret_cast<uintptr_t>(entry) % fl->alignment, 0u);
                // Fills the entry with a byte drawn from its own address; any overlap with another
                // entry would change these bytes before the check on freeing.
                std::memset(entry, RwUInt8(reinterpret_cast<uintptr_t>(entry) >> 3), c.size);
                order.push_back(entry);
            } else {
                size_t pick = random() % order.size();
                auto* entry = static_cast<RwUInt8*>(order[pick]);
                for (RwInt32 i = 0; i < c.size; ++i) {
                    ASSERT_EQ(entry[i], RwUInt8(reinterpret_cast<uintptr_t>(entry) >> 3)) << "overwritten";
                }
                ASSERT_EQ(RwFreeListFree(fl, entry), fl);
                shadow.erase(entry);
                // Swap-and-pop removal, since the order of live entries does not matter to the
                // test.
                order[pick] = order.back();
                order.pop_back();
            }
        }
        std::set<void*> seen;
        ASSERT_EQ(RwFreeListForAllUsed(fl, Collect, &seen), fl);
        EXPECT_EQ(seen, shadow);
        RwFreeListDestroy(fl);
    }
}

TEST_F(FreeListTest, EntrySizesFollowTheAlignment) {
    RwFreeList* fl = RwFreeListCreate(20, 10, 16, 0x30000);
    // Worked: a 20-byte entry rounded up to alignment 16 takes 32 bytes.
    EXPECT_EQ(fl->entrySize, 32u);
    EXPECT_EQ(fl->heapSize, 2u);
    void* first = RwFreeListAlloc(fl, 0x30000);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
    RwFreeListFree(fl, first);
    RwFreeListDestroy(fl);
    // Alignment 0 means 4, raised to the pointer alignment so that entries may hold pointers.
    fl = RwFreeListCreate(12, 10, 0, 0x30000);
    EXPECT_EQ(fl->alignment, alignof(void*));
    EXPECT_EQ(fl->entrySize, 16u);
    RwFreeListDestroy(fl);
}

TEST_F(FreeListTest, NeverHandsOutBitsPastTheCount) {
    // Nothing is preallocated, so the first alloc creates a block of five and the sixth needs a
    // second.
    RwFreeList* fl = RwFreeListCreateAndPreallocateSpace(8, 5, 0, 0, nullptr, 0x30000);
    size_t before = LiveBlocks();
    std::vector<void*> entries;
    for (int i = 0; i < 6; ++i) {
        entries.push_back(RwFreeListAlloc(fl, 0x30000));
    }
    EXPECT_EQ(LiveBlocks(), before + 2) << "five entries per block, then a new block";
    for (void* e : entries) {
        EXPECT_EQ(RwFreeListFree(fl, e), fl);
    }
    EXPECT_EQ(LiveBlocks(), before) << "empty blocks go back at once";
    RwFreeListDestroy(fl);
}

TEST_F(FreeListTest, FreeingTheLastEntryReleasesEvenAPreallocatedBlock) {
    size_t before = LiveBlocks();
    // Two blocks of four 16-byte entries are made up front; the first alloc uses one of them, so
    // no block is added.
    RwFreeList* fl = RwFreeListCreateAndPreallocateSpace(16, 4, 0, 2, nullptr, 0x30000);
    EXPECT_EQ(LiveBlocks(), before + 2) << "two blocks preallocated (the header is a headers' entry)";
    void* e = RwFreeListAlloc(fl, 0x30000);
    EXPECT_EQ(LiveBlocks(), before + 2);
    RwFreeListFree(fl, e);
    EXPECT_EQ(LiveBlocks(), before + 1);
    EXPECT_EQ(RwFreeListPurge(fl), 16) << "the other preallocated block is still empty";
    EXPECT_EQ(LiveBlocks(), before);
    e = RwFreeListAlloc(fl, 0x30000);
    EXPECT_EQ(LiveBlocks(), before + 1);
    RwFreeListFree(fl, e);
    RwFreeListDestroy(fl);
    EXPECT_EQ(LiveBlocks(), before);
}

TEST_F(FreeListTest, RefusesAddressesThatAreNotItsEntries) {
    RwFreeList* fl = RwFreeListCreate(16, 8, 0, 0x30000);
    auto* e = static_cast<RwUInt8*>(RwFreeListAlloc(fl, 0x30000));
    void* keep = RwFreeListAlloc(fl, 0x30000);
    int local = 0;
    // All three refused frees return nullptr. keep holds the block alive, so the repeated free of
    // e is checked against a block that still exists.
    EXPECT_EQ(RwFreeListFree(fl, &local), nullptr);
    EXPECT_EQ(RwFreeListFree(fl, e + 4), nullptr) << "inside an entry";
    EXPECT_EQ(RwFreeListFree(fl, e), fl);
    EXPECT_EQ(RwFreeListFree(fl, e), nullptr) << "twice";
    EXPECT_EQ(RwFreeListFree(fl, keep), fl);
    RwFreeListDestroy(fl);
}

TEST_F(FreeListTest, ForAllUsedLetsTheCallbackFreeItsEntry) {
    RwFreeList* fl = RwFreeListCreate(16, 4, 0, 0x30000);
    for (int i = 0; i < 10; ++i) {
        RwFreeListAlloc(fl, 0x30000);
    }
    // The callback is a captureless lambda passed as a function pointer, so the list and the count
    // reach it through statics.
    static RwFreeList* list;
    static int visited;
    list = fl;
    visited = 0;
    RwFreeListForAllUsed(
        fl,
        [](void* entry, void*) {
            ++visited;
            RwFreeListFree(list, entry);
        },
        nullptr);
    EXPECT_EQ(visited, 10);
    // All ten entries were freed during the walk, so every block is already gone and purge has
    // nothing left to release.
    EXPECT_EQ(RwFreeListPurge(fl), 0) << "no blocks left";
    RwFreeListDestroy(fl);
}

TEST_F(FreeListTest, ForAllUsedSkipsEntriesAnEarlierCallbackFreed) {
    // Four entries a block; the newest block is walked first. Blocks: [8] (walked first), [4] alone, and
    // [0]-[3]. Some entries free another along with themselves, as a model destroys the models hung below it:
    // [8] takes [4], the only entry of the next block, and [0] takes [2], later in its own block.
    RwFreeList* fl = RwFreeListCreateAndPreallocateSpace(16, 4, 0, 0, nullptr, 0x30000);
    const size_t before = LiveBlocks();
    static std::vector<void*> entries;
    entries.clear();
    for (int i = 0; i < 9; ++i)
        entries.push_back(RwFreeListAlloc(fl, 0x30000));
    // With 5 to 7 freed, the second block holds only [4], so freeing [4] from [8]'s callback
    // empties a whole block not yet walked.
    for (int i : {5, 6, 7})
        RwFreeListFree(fl, entries[size_t(i)]);
    ASSERT_EQ(LiveBlocks(), before + 3);
    static std::vector<void*> visited;
    visited.clear();
    static RwFreeList* list;
    list = fl;
    RwFreeListForAllUsed(
        fl,
        [](void* entry, void*) {
            visited.push_back(entry);
            if (entry == entries[8])
                RwFreeListFree(list, entries[4]);
            if (entry == entries[0])
                RwFreeListFree(list, entries[2]);
            RwFreeListFree(list, entry);
        },
        nullptr);
    // Traced: [8] frees [4], so its block is skipped. [0] frees [2], so [2] is passed over within
    // the first block. Only [1] and [3] remain to be visited.
    const std::vector<void*> expected = {entries[8], entries[0], entries[1], entries[3]};
    EXPECT_EQ(visited, expected) << "entries freed before their turn are not handed out";
    EXPECT_EQ(LiveBlocks(), before) << "blocks emptied during the walk go back after it";
    EXPECT_EQ(RwFreeListPurge(fl), 0);
    RwFreeListDestroy(fl);
}

TEST_F(FreeListTest, HeadersComeFromTheirOwnFreeList) {
    size_t before = LiveBlocks();
    std::vector<RwFreeList*> lists;
    // Forty headers at sixteen per block need three header blocks, and the lists themselves
    // preallocate nothing.
    for (int i = 0; i < 40; ++i) {
        lists.push_back(RwFreeListCreateAndPreallocateSpace(8, 4, 0, 0, nullptr, 0x30000));
        ASSERT_NE(lists.back(), nullptr);
    }
    EXPECT_LE(LiveBlocks(), before + 3) << "16 headers per block";
    std::mt19937 random(7);
    std::shuffle(lists.begin(), lists.end(), random);
    // Destroys in a shuffled order while each list holds one live entry, so destroy must release
    // that entry's block and return the header slot wherever it lies.
    for (RwFreeList* fl : lists) {
        RwFreeListAlloc(fl, 0x30000);
        RwFreeListDestroy(fl);
    }
    EXPECT_LE(LiveBlocks(), before);
    RwFreeList storage;
    // The list is built in the caller's storage, and that address comes back as the list.
    RwFreeList* own = RwFreeListCreateAndPreallocateSpace(8, 4, 0, 1, &storage, 0x30000);
    EXPECT_EQ(own, &storage);
    EXPECT_EQ(own->flags, 3u);
    RwFreeListDestroy(own);
}

TEST_F(FreeListTest, PurgeAllCountsEveryFreeList) {
    RwFreeList* a = RwFreeListCreateAndPreallocateSpace(16, 4, 0, 3, nullptr, 0x30000);
    RwFreeList* b = RwFreeListCreateAndPreallocateSpace(32, 4, 0, 1, nullptr, 0x30000);
    // Worked: a has three empty blocks of 16-byte entries and b has one of 32, giving at least
    // 3×16+32. Other lists may add more.
    EXPECT_GE(RwFreeListPurgeAllFreeLists(), 3 * 16 + 32);
    EXPECT_EQ(RwFreeListPurge(a), 0);
    RwFreeListDestroy(a);
    RwFreeListDestroy(b);
}

class NoFreeListsTest : public EngineTest {
protected:
    // Starts the engine with free lists disabled.
    RwUInt32 InitFlags() const override { return rwENGINEINITNOFREELISTS; }
};

TEST_F(NoFreeListsTest, EntriesAreSeparateAllocationsAndNothingIsPreallocated) {
    size_t before = LiveBlocks();
    // Even with 16 per block and 4 blocks asked for, no counted allocation is added.
    RwFreeList* fl = RwFreeListCreateAndPreallocateSpace(24, 16, 0, 4, nullptr, 0x30000);
    EXPECT_EQ(LiveBlocks(), before) << "no blocks, and the header is an entry of an existing block";
    void* e = RwFreeListEntryAlloc(fl, 0x30000);
    ASSERT_EQ(AllocationCounter::live.count(e), 1u);
    // The entry is a direct allocation of exactly the 24-byte entry size.
    EXPECT_EQ(AllocationCounter::live[e], 24u);
    EXPECT_EQ(RwFreeListEntryFree(fl, e), fl);
    RwFreeListDestroy(fl);
}

} // namespace

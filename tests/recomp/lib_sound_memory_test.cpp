// The sound-memory list: the set-up, first-fit allocation with its compaction, release and
// the reverb region test, as tables of allocate/release sequences with the list's
// invariants checked after every call, the mended edges among them, and a long random
// sequence against a model of the taken blocks.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/recomp/lib_sound_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t TABLE = snd::GAME_ALLOC_TABLE;
constexpr uint32_t NONE = 0xFFFFFFFFu;
// An entry's word holds a byte address in its low 28 bits and flags above them. FIRST and END
// bound the memory the list shares out, 0x7EFF0 bytes in all.
constexpr uint32_t FIRST = 0x1010, END = 0x80000, FREE = 0x80000000u, TERM = 0x40000000u, REMOVED = 0x2FFFFFFFu;

// Entries are 8 bytes: the flagged address, then the size in bytes.
uint32_t entry_word(uint32_t i) { return LW(TABLE + 8 * i); }
uint32_t entry_size(uint32_t i) { return LW(TABLE + 8 * i + 4); }

// Returns the capacity it accepted, or 0 when it refused. The terminator needs an entry too, so
// the table takes up to capacity + 1 entries.
uint32_t setup(uint32_t capacity) {
    R[4] = capacity;
    R[5] = TABLE;
    return sandbox_call(snd::ALLOC_SETUP);
}
uint32_t allocate(uint32_t bytes) {
    R[4] = bytes;
    R[5] = 0;
    return sandbox_call(snd::ALLOCATE);
}
void release(uint32_t address) {
    R[4] = address;
    sandbox_call(snd::RELEASE);
}
// Takes the start of the work area in units of 8 bytes, unlike the routines above, which take
// bytes.
uint32_t region(uint32_t units) {
    R[4] = units;
    return sandbox_call(snd::REGION_TEST);
}

// The list as text, for failure messages.
std::string dump(void) {
    std::ostringstream os;
    uint32_t n = LW(snd::ALLOC_LAST);
    os << std::hex;
    // Stops after 64 entries, so a damaged index cannot make a failure message run through all of
    // memory.
    for (uint32_t i = 0; i <= n && i < 64; i++) os << "[" << entry_word(i) << " " << entry_size(i) << "] ";
    return os.str();
}

// Every invariant of the list, as it must hold whenever a call has returned.
void check_list(void) {
    // The entries must cover the memory from FIRST to END without a gap or an overlap. A failed
    // assertion leaves only this function; the calling test carries on.
    uint32_t n = LW(snd::ALLOC_LAST);
    // Checked first, because the loop trusts this index. A negative one counts as a huge number
    // and fails here.
    ASSERT_LE(n, LW(snd::ALLOC_CAPACITY)) << dump();
    uint32_t expect = FIRST;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t w = entry_word(i);
        ASSERT_NE(w, REMOVED) << "a removed entry ahead of the terminator at " << i << ": " << dump();
        // The free bit may be set, but a terminator or any other flag inside the list is an error.
        ASSERT_EQ(w & 0x70000000u, 0u) << "entry " << i << ": " << dump();
        ASSERT_EQ(w & 0x0FFFFFFFu, expect) << "entry " << i << " does not follow its neighbour: " << dump();
        ASSERT_NE(entry_size(i), 0u) << dump();
        if (i + 1 < n) {
            ASSERT_FALSE((w & FREE) && (entry_word(i + 1) & FREE)) << "two free neighbours: " << dump();
        }
        // Each entry must start where the one before it ended, so one running address is enough to
        // find gaps and overlaps.
        expect += entry_size(i);
    }
    uint32_t t = entry_word(n);
    ASSERT_EQ(t & 0xF0000000u, TERM) << "entry " << n << " is no terminator: " << dump();
    ASSERT_EQ(t & 0x0FFFFFFFu, expect) << dump();
    // The terminator holds all the space that is left. Its size may be 0 once everything has been
    // handed out, and its address is then END itself.
    ASSERT_EQ((t & 0x0FFFFFFFu) + entry_size(n), END) << dump();
    if (n > 0) {
        // Such a block should have been folded into the terminator, or its space would be split in
        // two and a large request could fail without need.
        ASSERT_FALSE(entry_word(n - 1) & FREE) << "a free block ahead of the terminator: " << dump();
    }
}

class SoundMemory : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        // These two values stand for 8-byte units: a shift by 3 between bytes and units, and a
        // mask of 7 for rounding requests up.
        guest_data_plant_values("sound_address_shift", {3});
        guest_data_plant_values("sound_address_mask", {7});
    }
};

TEST_F(SoundMemory, SetUpMakesOneTerminatorOverTheRest) {
    EXPECT_EQ(setup(32), 32u);
    EXPECT_EQ(entry_word(0), 0x40001010u);
    // 0x80000 - 0x1010 = 0x7EFF0, the whole range in one piece.
    EXPECT_EQ(entry_size(0), 0x7EFF0u);
    EXPECT_EQ(LW(snd::ALLOC_TABLE), TABLE);
    EXPECT_EQ(LW(snd::ALLOC_LAST), 0u);
    EXPECT_EQ(LW(snd::ALLOC_CAPACITY), 32u);
    check_list();
}

TEST_F(SoundMemory, SetUpWithNoEntriesWritesNothing) {
    // The capacity counts as signed, so -1 and the lowest negative number are refused just like 0.
    for (uint32_t n : {0u, 0xFFFFFFFFu, 0x80000000u}) {
        SCOPED_TRACE(n);
        // Markers in the table and in the list pointer, which a refused set-up must leave as they
        // are.
        SW(TABLE, 0x12345678u);
        SW(snd::ALLOC_TABLE, 0x11111111u);
        EXPECT_EQ(setup(n), 0u);
        EXPECT_EQ(LW(TABLE), 0x12345678u);
        EXPECT_EQ(LW(snd::ALLOC_TABLE), 0x11111111u);
    }
}

TEST_F(SoundMemory, SetUpFollowsTheShiftWord) {
    guest_data_plant_values("sound_address_shift", {2});
    setup(4);
    EXPECT_EQ(entry_size(0), 0x40000u - 0x1010u) << "(0x10000 << 2) - 0x1010";
}

// ---------------------------------------------------------------------------
// Sequences: each step allocates (bytes) or releases the block of an earlier step, with the
// result and the list's shape after it.
struct step {
    char op;        // 'a' allocate, 'r' release the block step `arg` got, 'x' release an address
    uint32_t arg;   // bytes, a step number, or an address
    uint32_t want;  // the allocation's result (releases: unused)
    std::vector<uint32_t> list; // words and sizes of entries 0..terminator, empty: not checked
};
struct sequence_case {
    const char* what;
    uint32_t capacity;
    std::vector<step> steps;
};

// Steps are numbered from 0 and releases count too, so the step 'r', 3 gives back what the fourth
// step got. In the splitting case 504 of the 1000 free bytes are taken and 496 stay free;
// releasing the 2000 behind them folds both into the terminator.
const sequence_case sequence_cases[] = {
    {"first block at 0x1010",
     32,
     {{'a', 1000, 0x1010, {0x1010, 1000, TERM | (0x1010 + 1000), 0x7EFF0 - 1000}}}},
    {"a request rounds up to 8",
     32,
     {{'a', 1001, 0x1010, {0x1010, 1008, TERM | (0x1010 + 1008), 0x7EFF0 - 1008}},
      {'a', 8, 0x1010 + 1008, {}}}},
    {"too large for an empty list", 32, {{'a', 0x7EFF1, NONE, {TERM | 0x1010, 0x7EFF0}}}},
    {"a free block is reused and split",
     32,
     {{'a', 1000, 0x1010, {}},
      {'a', 2000, 0x1010 + 1000, {}},
      {'r', 0, 0, {FREE | 0x1010, 1000, 0x1010 + 1000, 2000, TERM | (0x1010 + 3000), 0x7EFF0 - 3000}},
      // 500 bytes take 504.
      {'a', 500, 0x1010,
       {0x1010, 504, FREE | (0x1010 + 504), 496, 0x1010 + 1000, 2000, TERM | (0x1010 + 3000), 0x7EFF0 - 3000}},
      {'r', 1, 0, {0x1010, 504, TERM | (0x1010 + 504), 0x7EFF0 - 504}}}},
    {"neighbours released low first",
     32,
     {{'a', 64, 0x1010, {}},
      {'a', 64, 0x1050, {}},
      {'a', 64, 0x1090, {}},
      {'r', 0, 0, {}},
      {'r', 1, 0, {FREE | 0x1010, 128, 0x1090, 64, TERM | 0x10D0, 0x7EFF0 - 192}}}},
    {"neighbours released high first",
     32,
     {{'a', 64, 0x1010, {}},
      {'a', 64, 0x1050, {}},
      {'a', 64, 0x1090, {}},
      {'r', 1, 0, {}},
      {'r', 0, 0, {FREE | 0x1010, 128, 0x1090, 64, TERM | 0x10D0, 0x7EFF0 - 192}}}},
    {"neighbours ahead of the terminator fold into it",
     32,
     {{'a', 64, 0x1010, {}},
      {'a', 64, 0x1050, {}},
      {'a', 64, 0x1090, {}},
      {'r', 2, 0, {}},
      {'r', 1, 0, {0x1010, 64, TERM | 0x1050, 0x7EFF0 - 64}}}},
    {"a release of an unknown address changes nothing",
     32,
     {{'a', 64, 0x1010, {}},
      {'x', 0x1018, 0, {0x1010, 64, TERM | 0x1050, 0x7EFF0 - 64}},
      {'r', 0, 0, {TERM | 0x1010, 0x7EFF0}},
      {'r', 0, 0, {TERM | 0x1010, 0x7EFF0}}}},
    {"a full list refuses a block beyond the terminator's reach",
     2,
     {{'a', 64, 0x1010, {}}, {'a', 64, 0x1050, {}}, {'a', 64, NONE, {0x1010, 64, 0x1050, 64, TERM | 0x1090, 0x7EFF0 - 128}}}},
    // The mended edges.
    {"a request of 0 gets -1 and changes nothing",
     32,
     {{'a', 64, 0x1010, {}}, {'a', 0, NONE, {0x1010, 64, TERM | 0x1050, 0x7EFF0 - 64}}}},
    {"requests of 1 to 7 bytes take 8",
     32,
     {{'a', 1, 0x1010, {0x1010, 8, TERM | 0x1018, 0x7EFF0 - 8}},
      {'a', 7, 0x1018, {0x1010, 8, 0x1018, 8, TERM | 0x1020, 0x7EFF0 - 16}},
      {'r', 0, 0, {FREE | 0x1010, 8, 0x1018, 8, TERM | 0x1020, 0x7EFF0 - 16}},
      {'a', 3, 0x1010, {0x1010, 8, 0x1018, 8, TERM | 0x1020, 0x7EFF0 - 16}}}},
    {"a size that wraps to 0 gets -1", 32, {{'a', 0xFFFFFFFCu, NONE, {TERM | 0x1010, 0x7EFF0}}}},
    {"with a full list a larger free block goes out whole",
     2,
     {{'a', 256, 0x1010, {}},
      {'a', 64, 0x1110, {}},
      {'r', 0, 0, {FREE | 0x1010, 256, 0x1110, 64, TERM | 0x1150, 0x7EFF0 - 320}},
      {'a', 64, 0x1010, {0x1010, 256, 0x1110, 64, TERM | 0x1150, 0x7EFF0 - 320}},
      {'r', 3, 0, {FREE | 0x1010, 256, 0x1110, 64, TERM | 0x1150, 0x7EFF0 - 320}},
      {'a', 256, 0x1010, {}}}},
    {"taking the terminator's whole space keeps the terminator",
     32,
     {{'a', 0x7EFF0, 0x1010, {0x1010, 0x7EFF0, TERM | 0x80000, 0}},
      {'a', 8, NONE, {0x1010, 0x7EFF0, TERM | 0x80000, 0}},
      {'r', 0, 0, {TERM | 0x1010, 0x7EFF0}},
      {'a', 64, 0x1010, {}}}},
    {"the last free bytes go to the last request",
     32,
     {{'a', 0x1000, 0x1010, {}},
      {'a', 0x7EFF0 - 0x1000, 0x2010, {0x1010, 0x1000, 0x2010, 0x7EFF0 - 0x1000, TERM | 0x80000, 0}},
      {'r', 0, 0, {FREE | 0x1010, 0x1000, 0x2010, 0x7EFF0 - 0x1000, TERM | 0x80000, 0}},
      {'a', 0x1000, 0x1010, {0x1010, 0x1000, 0x2010, 0x7EFF0 - 0x1000, TERM | 0x80000, 0}}}},
};

TEST_F(SoundMemory, AllocateAndReleaseSequencesKeepTheList) {
    for (const auto& c : sequence_cases) {
        SCOPED_TRACE(c.what);
        // All cases run inside one test, so each has to reset the memory itself before it sets up
        // its list.
        SetUp();
        setup(c.capacity);
        std::vector<uint32_t> got;
        for (size_t i = 0; i < c.steps.size(); i++) {
            SCOPED_TRACE(i);
            const step& s = c.steps[i];
            uint32_t r = 0;
            if (s.op == 'a') {
                r = allocate(s.arg);
                EXPECT_EQ(r, s.want) << dump();
            } else if (s.op == 'r') {
                // at() stops the test with an exception if a table entry names a step that has not
                // run yet.
                release(got.at(s.arg));
            } else {
                release(s.arg);
            }
            // Releases add a 0 as well, which keeps the positions here equal to the step numbers.
            got.push_back(r);
            check_list();
            if (!s.list.empty()) {
                std::vector<uint32_t> have;
                // Runs up to and including the terminator, so its address and remaining size are
                // compared too.
                for (uint32_t e = 0; e <= LW(snd::ALLOC_LAST); e++) {
                    have.push_back(entry_word(e));
                    have.push_back(entry_size(e));
                }
                EXPECT_EQ(have, s.list) << dump();
            }
        }
    }
}

// A long deterministic run of allocations and releases against a model of the taken
// blocks: results are 8-aligned, inside sound memory, at least the request, never overlap,
// and every taken block is an entry of the list.
TEST_F(SoundMemory, RandomSequencesAgreeWithAModelOfTakenBlocks) {
    // Four entries run full quickly and bring up the refusals and the blocks handed out whole; 32
    // leave more room for splitting and joining.
    for (uint32_t capacity : {4u, 32u}) {
        SCOPED_TRACE(capacity);
        SetUp();
        setup(capacity);
        std::map<uint32_t, uint32_t> taken; // address -> requested bytes
        uint32_t seed = 12345 + capacity;
        auto next = [&]() {
            seed = seed * 1103515245u + 12345u;
            // The low bits of such a generator repeat after a few steps, so the lowest eight are
            // dropped. The fixed seed makes each failure repeatable.
            return seed >> 8;
        };
        for (int i = 0; i < 3000; i++) {
            // About two calls in three allocate, so the memory fills up over time while releases
            // keep opening holes.
            if (taken.empty() || next() % 3 != 0) {
                uint32_t bytes = next() % 4 == 0 ? next() % 40000 : next() % 3000;
                uint32_t r = allocate(bytes);
                // A refusal is a valid answer and leaves the model as it is. The checks below are
                // skipped for this round.
                if (r == NONE) continue;
                ASSERT_NE(bytes, 0u);
                ASSERT_EQ(r % 8, 0u);
                ASSERT_GE(r, FIRST);
                ASSERT_LE(r + bytes, END);
                // Blocks may touch but not overlap: the new one must end at or before an old one's
                // start, or begin at or after its end.
                for (const auto& [a, n] : taken) ASSERT_TRUE(r + bytes <= a || a + n <= r) << "overlap at " << r;
                taken[r] = bytes;
            } else {
                auto it = taken.begin();
                std::advance(it, next() % taken.size());
                release(it->first);
                taken.erase(it);
            }
            check_list();
            // Each taken entry must have a holder in the model, and the equal counts then show
            // that no held block is missing from the list.
            uint32_t found = 0;
            for (uint32_t e = 0; e < LW(snd::ALLOC_LAST); e++)
                if (!(entry_word(e) & FREE)) {
                    auto it = taken.find(entry_word(e));
                    ASSERT_NE(it, taken.end()) << "a taken entry nobody holds: " << dump();
                    // The entry may be larger than the request, through rounding up to 8 or
                    // because a full list gave out a free block whole.
                    ASSERT_GE(entry_size(e), it->second);
                    found++;
                }
            ASSERT_EQ(found, taken.size());
        }
    }
}

// The compaction on its own: a list out of order with removed entries and a free tail.
TEST_F(SoundMemory, CompactionSortsDropsCutsAndFolds) {
    setup(8);
    guest_write_words(TABLE, {0x1050, 64, FREE | 0x1090, 0, 0x1010, 64, REMOVED, 100, FREE | 0x1090, 32,
                              TERM | 0x10B0, 0x7EFF0 - 160, 0xDEAD, 0xBEEF});
    // Entry 5 is the terminator. Of the five ahead of it, the one of size 0 and the removed one
    // must go, the two taken ones change places, and the 32 free bytes at 0x1090 join the
    // terminator, whose size grows from 0x7EFF0 - 160 to 0x7EFF0 - 128.
    SW(snd::ALLOC_LAST, 5);
    sandbox_call(snd::COMPACT);
    check_list();
    std::vector<uint32_t> have;
    for (uint32_t e = 0; e <= LW(snd::ALLOC_LAST); e++) {
        have.push_back(entry_word(e));
        have.push_back(entry_size(e));
    }
    EXPECT_EQ(have, (std::vector<uint32_t>{0x1010, 64, 0x1050, 64, TERM | 0x1090, 0x7EFF0 - 128}));
    EXPECT_EQ(LW(TABLE + 8 * 6), 0xDEADu) << "entries behind the terminator are not read";
}

TEST_F(SoundMemory, CompactionDoesNothingWithANegativeTerminatorIndex) {
    setup(8);
    guest_write_words(TABLE, {FREE | 0x1010, 64, FREE | 0x1050, 64});
    // Read as signed this is -1. The two free neighbours would be joined in a valid list, so
    // finding them unchanged shows that nothing was touched.
    SW(snd::ALLOC_LAST, 0xFFFFFFFFu);
    sandbox_call(snd::COMPACT);
    EXPECT_EQ(entry_word(0), FREE | 0x1010);
    EXPECT_EQ(entry_size(0), 64u);
    EXPECT_EQ(LW(snd::ALLOC_LAST), 0xFFFFFFFFu);
}

// ---------------------------------------------------------------------------
// Region test

struct region_case {
    uint32_t units;
    uint32_t want;
};

TEST_F(SoundMemory, RegionTestFindsTakenBlocksReachingTheWorkArea) {
    EXPECT_EQ(region(0), 0u) << "no list yet";
    setup(32);
    EXPECT_EQ(region(0x200), 0u) << "an empty list";
    allocate(1000); // 0x1010 .. 0x13F8
    // The block ends at 0x13F8, which is unit 0x27F. An area starting there is free, one starting
    // a unit lower holds the block's last 8 bytes. Starts below the block, such as 0x200 or 0,
    // count as reached too.
    const region_case cases[] = {
        {0xF000, 0}, {0x200, 1}, {(0x1010 + 1000) / 8, 0}, {(0x1010 + 1000) / 8 - 1, 1}, {0x1010 / 8, 1}, {0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        EXPECT_EQ(region(c.units), c.want);
    }
    // A free entry does not count.
    guest_write_words(TABLE, {FREE | 0x1010, 1000, TERM | (0x1010 + 1000), 0x7EFF0 - 1000});
    EXPECT_EQ(region(0x200), 0u);
}

// A list without a terminator (guest memory overwritten) is walked no further than its room.
TEST_F(SoundMemory, RegionTestWalksNoFurtherThanTheTable) {
    setup(2);
    // A capacity of 2 gives room for three entries, all free here. The fourth is a taken block
    // beyond byte 0x800, where the area starts, so reading it would turn the answer into 1.
    guest_write_words(TABLE, {FREE | 0x1010, 64, FREE | 0x1050, 64, FREE | 0x1090, 64, 0x2000, 64});
    EXPECT_EQ(region(0x100), 0u) << "the fourth entry lies beyond the table";
}

} // namespace

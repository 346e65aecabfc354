// The guest C library's memory, string and character routines: their null-pointer rules,
// signed byte ordering, overlaps and bounds, and that they reach every store of the address
// map, not only RAM.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/gfx/precise.h"
#include "runtime/guest/guest.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/machine_state.h"
#include "tests/support/recorders.h"
#include "tests/support/guest_library.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t STRCMP = 0x800A2D98u;
constexpr uint32_t MEMSET = 0x800A435Cu;
constexpr uint32_t TOUPPER = 0x800A45C8u;
constexpr uint32_t MEMCPY = 0x800A5E80u;
constexpr uint32_t STRLEN = 0x800A5EC0u;
constexpr uint32_t STRCPY = 0x800A6078u;
constexpr uint32_t MEMCHR = 0x800AAC88u;
constexpr uint32_t MEMMOVE = 0x800AACD8u;
constexpr uint32_t STRNCMP = 0x800AC4B8u;
constexpr uint32_t STRCAT = 0x800AC538u;

constexpr uint32_t A = 0x80100000u; // first string or block
constexpr uint32_t B = 0x80100100u; // second one
constexpr uint32_t SCRATCH = 0x1F800010u;
constexpr uint32_t HOSTSTR = 0x1FA00020u;
constexpr uint8_t GUARD = 0xEE;

using opt = std::optional<std::string>; // no value: a null pointer

uint32_t plant(uint32_t at, const opt& s) {
    if (!s) return 0;
    guest_write_string(at, *s);
    return at;
}

void fill_guard(uint32_t at, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) SB(at + i, GUARD);
}

class StringRoutines : public ::testing::Test {
protected:
    void SetUp() override { sandbox_reset(); }
};

// ---------------------------------------------------------------------------

struct compare_case {
    opt s1, s2;
    int32_t want;
};
// Differences of sign-extended bytes: 0x80 is -128, 0xE9 is -23.
const compare_case compare_cases[] = {
    {std::nullopt, std::nullopt, 0},
    {std::nullopt, "", -1},
    {std::nullopt, "abc", -1},
    {"abc", std::nullopt, 1},
    {"", std::nullopt, 1},
    {"abc", "abc", 0},
    {"", "", 0},
    {"abc", "abd", -1},
    {"ab", "abc", -99},         // 0 - 'c'
    {"abc", "ab", 99},          // 'c' - 0
    {"\x80", "a", -225},        // -128 - 97
    {"a\xE9", "ae", -124},      // -23 - 101
    {"b", "a", 1},
};

TEST_F(StringRoutines, CompareOrdersBySignedBytesWithTheLibrarysNullRules) {
    for (const auto& c : compare_cases) {
        SCOPED_TRACE(::testing::PrintToString(c.s1) + " " + ::testing::PrintToString(c.s2));
        R[4] = plant(A, c.s1);
        R[5] = plant(B, c.s2);
        EXPECT_EQ((int32_t)sandbox_call(STRCMP), c.want);
    }
}

struct bounded_case {
    opt s1, s2;
    int32_t n, want;
};
const bounded_case bounded_cases[] = {
    {"abc", "abd", 2, 0},
    {"abc", "abd", 3, -1},
    {"abc", "abd", 0, 0},
    {"abc", "xyz", -1, 0},
    {"ab", "ab", 10, 0},   // a common terminating zero ends the walk
    {"ab", "abc", 5, -99},
    {"\xE9", "e", 1, -124}, // 0xE9 counts as -23
    {std::nullopt, std::nullopt, 3, 0},
    {std::nullopt, "a", 3, -1},
    {std::nullopt, "a", 0, -1},
    {"a", std::nullopt, 3, 1},
};

TEST_F(StringRoutines, BoundedCompareStopsAtTheLimit) {
    for (const auto& c : bounded_cases) {
        SCOPED_TRACE(::testing::PrintToString(c.s1) + " " + ::testing::PrintToString(c.s2) + " " + std::to_string(c.n));
        R[4] = plant(A, c.s1);
        R[5] = plant(B, c.s2);
        R[6] = (uint32_t)c.n;
        EXPECT_EQ((int32_t)sandbox_call(STRNCMP), c.want);
    }
}

TEST_F(StringRoutines, CompareReachesTheScratchpadAndHostRegions) {
    guest_write_string(SCRATCH, "track");
    guest_write_string(HOSTSTR, "track");
    R[4] = SCRATCH;
    R[5] = HOSTSTR;
    EXPECT_EQ(sandbox_call(STRCMP), 0u);
    SB(HOSTSTR + 4, 's');
    R[4] = SCRATCH;
    R[5] = HOSTSTR;
    R[6] = 5;
    EXPECT_EQ((int32_t)sandbox_call(STRNCMP), 'k' - 's');
}

// ---------------------------------------------------------------------------

struct fill_case {
    bool null_dst;
    uint32_t value;
    int32_t n;
    bool returns_dst;
    uint32_t written;
};
const fill_case fill_cases[] = {
    {false, 0x1234, 3, true, 3}, // the low byte only
    {false, 0x00, 1, true, 1},
    {false, 0x41, 0, false, 0}, // nothing written and 0, not the destination
    {false, 0x41, -5, false, 0},
    {true, 0x41, 3, false, 0},
};

TEST_F(StringRoutines, FillWritesTheLowByteAndAnswersZeroForAnEmptyFill) {
    for (const auto& c : fill_cases) {
        SCOPED_TRACE(c.n);
        fill_guard(A, 8);
        fill_guard(0x80000000u, 8); // what a fill of address 0 would reach
        R[4] = c.null_dst ? 0 : A;
        R[5] = c.value;
        R[6] = (uint32_t)c.n;
        EXPECT_EQ(sandbox_call(MEMSET), c.returns_dst ? A : 0u);
        for (uint32_t i = 0; i < 8; i++) {
            EXPECT_EQ(LBU(A + i), i < c.written ? (c.value & 0xFF) : GUARD) << i;
            EXPECT_EQ(LBU(0x80000000u + i), GUARD);
        }
    }
}

TEST_F(StringRoutines, FillReachesTheScratchpad) {
    R[4] = SCRATCH;
    R[5] = 0x7F;
    R[6] = 4;
    EXPECT_EQ(sandbox_call(MEMSET), SCRATCH);
    EXPECT_EQ(guest_read(SCRATCH, 4), (std::vector<uint8_t>{0x7F, 0x7F, 0x7F, 0x7F}));
}

// The fill at once (the product's way, no double in any slot) leaves the machine as its
// passes do (the switch set, as a test's double sets it), from the same state: RAM, the
// scratchpad, the page marks, the tags, the registers and the clock, for fills on and off word
// alignment, around the plain runs' size and the largest fill at once, across pages, onto a
// page not written yet or one holding a vertex's tag, into the scratchpad and up to its end,
// and with an event due around the whole charge.
TEST_F(StringRoutines, FillAtOnceLeavesWhatItsPassesLeave) {
    struct fill_at_once_case {
        const char* what;
        uint32_t dst, n;
        bool fresh_page = false, tagged = false;
        int64_t event_in = -1; // half cycles from the entry's charge to the next event, -1: none
    };
    constexpr uint32_t F = 0x80120000u, S = 0x1F800000u;
    const fill_at_once_case cases[] = {
        {"one byte", F, 1},
        {"one byte off alignment", F + 3, 1},
        {"three bytes across a word", F + 2, 3},
        {"a word", F, 4},
        {"a plain run", F, 1024},
        {"a plain run off alignment", F + 1, 1024},
        {"one byte more", F + 3, 1025},
        {"the largest fill at once", F, 4096},
        {"the largest off alignment", F + 2, 4096},
        {"one byte more than the largest", F, 4097},
        {"across a page", F + 0xFF0, 40},
        {"onto a page not written yet", F + 0x1FF0, 40, true},
        {"onto a page holding a vertex's tag", F + 0x3010, 40, false, true},
        {"into the scratchpad", S + 5, 300},
        {"to the scratchpad's end", S + 0x300, 0x100},
        {"past the scratchpad's end", S + 0x3F0, 0x20},
        // 40 passes (200 half cycles), then the return (3)
        {"an event due at the last pass's check", F + 1, 40, false, false, 200},
        {"an event due as the charge ends", F + 1, 40, false, false, 203},
        {"an event due just after the charge", F + 1, 40, false, false, 204},
    };
    for (const fill_at_once_case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t i = 0; i < 0x5000; i += 4) SW(F + i, 0xA5000000u + i);
        for (uint32_t i = 0; i < 0x400; i += 4) SW(S + i, 0x5C000000u + i);
        if (c.tagged) {
            gte_depth_enable(1);
            gte_vertex_assign(c.dst + 8, LW(c.dst + 8), gte_vertex{1.0f, 2.0f, 100.0f, 1, 0});
        }
        if (c.fresh_page) psx_ram_marks_clear();
        const psx_event_count next = psx_next_event;
        if (c.event_in >= 0) psx_next_event.halves = psx_cycles.halves + 5 + (uint64_t)c.event_in;
        R[4] = c.dst;
        R[5] = 0x1267;
        R[6] = c.n;
        machine_state before, written;
        EXPECT_EQ(machine_both_ways(MEMSET, &before, &written), "");
        EXPECT_EQ(written.r[2], c.dst);
        EXPECT_EQ(written.halves - before.halves, 5 + 5 * (uint64_t)c.n + 3) << "the entry, each pass and the return";
        EXPECT_EQ(LBU(c.dst), 0x67u);
        if (c.dst + c.n <= S + 0x400 || c.dst >= F) {
            EXPECT_EQ(LBU(c.dst + c.n - 1), 0x67u);
        }
        psx_next_event = next;
        gte_depth_reset();
    }
}

// ---------------------------------------------------------------------------

// The class table as the tests plant it: lower-case letters marked 0x02, nothing else.
std::vector<uint32_t> lower_case_classes() {
    std::vector<uint32_t> t(257, 0);
    for (int c = 'a'; c <= 'z'; c++) t[(size_t)c + 1] = 0x02;
    return t;
}

struct upper_case {
    uint32_t in, want;
};
const upper_case upper_cases[] = {
    {'a', 'A'},
    {'z', 'Z'},
    {'A', 'A'},
    {'{', '{'},
    {0x161, 0x41},             // only the low 8 bits count
    {0xFFFFFF61u, 0x41},
    {0xE9, 0xFFFFFFE9u},       // an unmarked byte comes back sign-extended
    {0x0, 0x0},
};

TEST_F(StringRoutines, UpperCaseFollowsTheClassTable) {
    plant_char_classes(lower_case_classes());
    for (const auto& c : upper_cases) {
        R[4] = c.in;
        EXPECT_EQ(sandbox_call(TOUPPER), c.want) << std::hex << c.in;
    }
}

// With a full C-library class table (upper case 0x01, lower case 0x02, digits 0x04, ...)
// only the lower-case bit converts: upper-case letters, digits and punctuation stay.
TEST_F(StringRoutines, UpperCaseConvertsOnlyTheLowerCaseClass) {
    plant_char_classes(c_library_classes());
    const upper_case cases[] = {{'a', 'A'}, {'m', 'M'}, {'A', 'A'}, {'Z', 'Z'}, {'5', '5'}, {'!', '!'}, {' ', ' '}, {'\n', '\n'}};
    for (const auto& c : cases) {
        R[4] = c.in;
        EXPECT_EQ(sandbox_call(TOUPPER), c.want) << (char)c.in;
    }
    // A byte marked upper and lower at once converts: the lower-case bit decides alone.
    std::vector<uint32_t> t = c_library_classes();
    t[(size_t)'B' + 1] = 0x03;
    plant_char_classes(t);
    R[4] = 'B';
    EXPECT_EQ(sandbox_call(TOUPPER), (uint32_t)'"');
}

TEST_F(StringRoutines, UpperCaseReadsThePlantedTable) {
    std::vector<uint32_t> t = lower_case_classes();
    t[(size_t)'q' + 1] = 0;     // 'q' no longer lower case
    t[0xE9 + 1] = 0x02;         // 0xE9 marked lower case: 0xC9, negative
    t[0] = 0x02;                // the byte before the table's first entry is never read
    plant_char_classes(t);
    R[4] = 'q';
    EXPECT_EQ(sandbox_call(TOUPPER), (uint32_t)'q');
    R[4] = 0xE9;
    EXPECT_EQ(sandbox_call(TOUPPER), 0xFFFFFFC9u);
    R[4] = 0xFF;
    EXPECT_EQ(sandbox_call(TOUPPER), 0xFFFFFFFFu);
}

// ---------------------------------------------------------------------------

TEST_F(StringRoutines, CopyIsAscendingAndKeepsTheNullRules) {
    guest_write_string(B, "abc");
    fill_guard(A, 8);
    R[4] = A;
    R[5] = B;
    R[6] = 3;
    EXPECT_EQ(sandbox_call(MEMCPY), A);
    EXPECT_EQ(guest_read(A, 4), (std::vector<uint8_t>{'a', 'b', 'c', GUARD}));
    for (int32_t n : {0, -1}) {
        R[4] = A + 4;
        R[5] = B;
        R[6] = (uint32_t)n;
        EXPECT_EQ(sandbox_call(MEMCPY), A + 4);
        EXPECT_EQ(LBU(A + 4), GUARD);
    }
    // A null destination reads nothing: a source on the register bus sees no read.
    bus_recorder_start(false);
    R[4] = 0;
    R[5] = 0x1F801000u;
    R[6] = 4;
    EXPECT_EQ(sandbox_call(MEMCPY), 0u);
    EXPECT_TRUE(bus_reads().empty());
    // Overlap is not handled: ascending over a source one byte below repeats its first byte.
    guest_write_string(A, "ab");
    R[4] = A + 1;
    R[5] = A;
    R[6] = 3;
    sandbox_call(MEMCPY);
    EXPECT_EQ(guest_read(A, 4), (std::vector<uint8_t>{'a', 'a', 'a', 'a'}));
}

TEST_F(StringRoutines, CopyGoesFromTheScratchpadToAHostRegion) {
    guest_write(SCRATCH, "\x01\x02\x03\x04\x05", 5);
    R[4] = HOSTSTR;
    R[5] = SCRATCH;
    R[6] = 5;
    EXPECT_EQ(sandbox_call(MEMCPY), HOSTSTR);
    EXPECT_EQ(guest_read(HOSTSTR, 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

TEST_F(StringRoutines, LengthCountsToTheTerminatingZero) {
    const std::pair<opt, uint32_t> cases[] = {{std::nullopt, 0}, {"", 0}, {"hello", 5}, {"a\xE9z", 3}};
    for (const auto& [s, n] : cases) {
        R[4] = plant(A, s);
        EXPECT_EQ(sandbox_call(STRLEN), n);
    }
    guest_write_string(HOSTSTR, "song name");
    R[4] = HOSTSTR;
    EXPECT_EQ(sandbox_call(STRLEN), 9u);
}

TEST_F(StringRoutines, StringCopyWritesTheTerminatingZeroAndKeepsTheNullRules) {
    fill_guard(A, 8);
    guest_write_string(B, "abc");
    R[4] = A;
    R[5] = B;
    EXPECT_EQ(sandbox_call(STRCPY), A);
    EXPECT_EQ(guest_read(A, 5), (std::vector<uint8_t>{'a', 'b', 'c', 0, GUARD}));
    fill_guard(A, 8);
    guest_write_string(B, "");
    R[4] = A;
    R[5] = B;
    EXPECT_EQ(sandbox_call(STRCPY), A);
    EXPECT_EQ(guest_read(A, 2), (std::vector<uint8_t>{0, GUARD}));
    fill_guard(A, 8);
    R[4] = A;
    R[5] = 0;
    EXPECT_EQ(sandbox_call(STRCPY), 0u);
    EXPECT_EQ(LBU(A), GUARD);
    R[4] = 0;
    R[5] = B;
    EXPECT_EQ(sandbox_call(STRCPY), 0u);
}

// ---------------------------------------------------------------------------

struct find_case {
    bool null_block;
    uint32_t value;
    int32_t n;
    int32_t found; // offset, or -1 for none
};
const find_case find_cases[] = {
    {false, 'l', 5, 2},
    {false, 0x16C, 5, 2}, // the low 8 bits of the value
    {false, 'o', 5, 4},
    {false, 'o', 4, -1},  // beyond the count
    {false, 'z', 5, -1},
    {false, 0, 6, 5},     // the terminating zero is a byte like any other
    {false, 'h', 0, -1},
    {false, 'h', -3, -1},
    {true, 'h', 5, -1},
};

TEST_F(StringRoutines, FindLooksOnlyWithinTheCount) {
    guest_write_string(A, "hello");
    for (const auto& c : find_cases) {
        R[4] = c.null_block ? 0 : A;
        R[5] = c.value;
        R[6] = (uint32_t)c.n;
        EXPECT_EQ(sandbox_call(MEMCHR), c.found < 0 ? 0u : A + (uint32_t)c.found) << c.value << " " << c.n;
    }
}

TEST_F(StringRoutines, MoveIsSafeForOverlapInBothDirections) {
    // Up by two: descending, so A, B, C, D become A, B, A, B, C, D.
    guest_write(A, "ABCD", 4);
    R[4] = A + 2;
    R[5] = A;
    R[6] = 4;
    EXPECT_EQ(sandbox_call(MEMMOVE), A + 2);
    EXPECT_EQ(guest_read(A, 6), (std::vector<uint8_t>{'A', 'B', 'A', 'B', 'C', 'D'}));
    // Down by two: ascending; the last two bytes keep C, D. v0 is the destination's end.
    guest_write(A + 2, "ABCD", 4);
    R[4] = A;
    R[5] = A + 2;
    R[6] = 4;
    EXPECT_EQ(sandbox_call(MEMMOVE), A + 4);
    EXPECT_EQ(guest_read(A, 6), (std::vector<uint8_t>{'A', 'B', 'C', 'D', 'C', 'D'}));
    // The same address copies in place (descending); nothing for a count of 0 or below.
    R[4] = A;
    R[5] = A;
    R[6] = 6;
    EXPECT_EQ(sandbox_call(MEMMOVE), A);
    EXPECT_EQ(guest_read(A, 6), (std::vector<uint8_t>{'A', 'B', 'C', 'D', 'C', 'D'}));
    for (int32_t n : {0, -4}) {
        fill_guard(B, 4);
        R[4] = B;
        R[5] = A;
        R[6] = (uint32_t)n;
        EXPECT_EQ(sandbox_call(MEMMOVE), B);
        EXPECT_EQ(guest_read(B, 4), (std::vector<uint8_t>{GUARD, GUARD, GUARD, GUARD}));
    }
}

struct append_case {
    std::string dst, src;
    int src_offset; // -1: its own string; >= 0: a tail of the destination at that offset
    bool null_dst, null_src;
    std::string want;
    bool returns_dst;
};
const append_case append_cases[] = {
    {"ab", "cd", -1, false, false, "abcd", true},
    {"ab", "", -1, false, false, "ab", true},
    {"", "xy", -1, false, false, "xy", true},
    {"ab", "", 0, false, false, "ab", false}, // the destination itself
    {"abc", "", 1, false, false, "abc", false}, // a tail of it
    {"ab", "cd", -1, true, false, "ab", false},
    {"ab", "cd", -1, false, true, "ab", false},
};

TEST_F(StringRoutines, AppendCopiesToTheEndAndRefusesNullsAndItself) {
    for (const auto& c : append_cases) {
        SCOPED_TRACE(c.dst + "+" + c.src + " " + std::to_string(c.src_offset));
        fill_guard(A, 16);
        guest_write_string(A, c.dst);
        uint32_t src = B;
        if (c.src_offset >= 0)
            src = A + (uint32_t)c.src_offset;
        else
            guest_write_string(B, c.src);
        R[4] = c.null_dst ? 0 : A;
        R[5] = c.null_src ? 0 : src;
        EXPECT_EQ(sandbox_call(STRCAT), c.returns_dst ? A : 0u);
        EXPECT_EQ(guest_read_string(A), c.want);
        EXPECT_EQ(LBU(A + (uint32_t)c.want.size() + 1), GUARD) << "only the NUL is written after the text";
    }
}

} // namespace

// Palette animation over the frame manager's packet allocation and front insertion, the
// graphics library's upload packet builder and the game's word copy: the cycles as a table
// (forward, reverse, carry-over, whole turns, a stamp ahead of the clock, the budget spent
// mid-list, entries that would divide by zero or write past the table); the restart and the
// world colour.
#include <gtest/gtest.h>

#include "tests/recomp/game_world_support.h"

namespace {

using namespace world_test;

// Each test plants level data and the frame manager's words into the sandbox's memory, runs one
// guest routine with the level's address in R[4], then reads memory back. The expected results are
// colour orders, time stamps and the packets linked from the ordering table's first word. The step
// routine reads its time from the planted clock word, so a case chooses the elapsed time by
// choosing its stamps.
constexpr uint32_t LEVEL = 0x80120000u, CYCLE_ARRAY = 0x80120100u;
constexpr uint32_t STATE = 0x800D23CCu, BUILD_INDEX = STATE + 0x54, PACKET_POINTER = STATE + 0x6C;
constexpr uint32_t BYTES_LEFT = STATE + 0x74, CLOCK = STATE + 0x40;
constexpr uint32_t OT_WORDS = 0x800D0B60u, OT0 = 0x80150000u, PB = 0x80160000u;

// Describes the first 12 bytes of an entry. The range first to last is inclusive, the sign of
// period gives the direction and its size the milliseconds per step, and stamp is the time up to
// which steps have been counted.
struct cycle {
    uint8_t first, last;
    int16_t period;
    uint16_t x, y;
    uint32_t stamp;
};

// An entry takes 44 bytes: a 12-byte head and 16 colours of two bytes each.
uint32_t entry(uint32_t i) { return CYCLE_ARRAY + 44 * i; }

void plant(const std::vector<cycle>& cs, uint32_t now, uint32_t bytes_left) {
    sandbox_reset();
    // Only the size 8 x 1 may reach a packet. The odd x and y would show up in the position checks
    // if the routine failed to replace them with the entry's own.
    guest_data_plant_values("palette_rect_template", {0x7777, 0x6666, 8, 1});
    SW(LEVEL + 80, (uint32_t)cs.size());
    SW(LEVEL + 84, CYCLE_ARRAY);
    for (uint32_t i = 0; i < cs.size(); i++) {
        SB(entry(i) + 0, cs[i].first);
        SB(entry(i) + 1, cs[i].last);
        SH(entry(i) + 2, (uint16_t)cs[i].period);
        SH(entry(i) + 4, cs[i].x);
        SH(entry(i) + 6, cs[i].y);
        SW(entry(i) + 8, cs[i].stamp);
        for (uint32_t k = 0; k < 16; k++) SH(entry(i) + 12 + 2 * k, 0xA0 * (i + 1) + k); // colour k of entry i
    }
    SW(CLOCK, now);
    SW(OT_WORDS, OT0);
    SW(BUILD_INDEX, 0);
    // The end mark alone makes an empty list, so a walk from here meets only packets inserted by
    // the call under test.
    SW(OT0, 0x00FFFFFFu);
    SW(PACKET_POINTER, PB);
    SW(BYTES_LEFT, bytes_left);
}

// Taking off the entry's base turns each colour back into the index it was planted at, so {2, 0,
// 1, 3, ...} says that colour 2 now stands first. A colour from another entry would be off by a
// multiple of 0xA0.
std::vector<uint32_t> colours(uint32_t i) {
    std::vector<uint32_t> c;
    for (uint32_t k = 0; k < 16; k++) c.push_back(LHU(entry(i) + 12 + 2 * k) - 0xA0 * (i + 1));
    return c;
}

std::vector<uint32_t> identity(void) {
    std::vector<uint32_t> c;
    for (uint32_t k = 0; k < 16; k++) c.push_back(k);
    return c;
}
// Each pair is (position, original colour). The table is passed by value, so the caller's copy
// stays as it was.
std::vector<uint32_t> with(std::vector<uint32_t> c, std::vector<std::pair<uint32_t, uint32_t>> at) {
    for (auto& p : at) c[p.first] = p.second;
    return c;
}

// The packets at the table's front, in drawing order: (x, y, the eight colours' entry).
struct upload {
    uint32_t x, y;
    std::vector<uint32_t> words;
};
std::vector<upload> front_uploads(void) {
    std::vector<upload> u;
    uint32_t p = LW(OT0) & 0x00FFFFFFu;
    // Links hold 24 address bits, so the loop puts the 0x80 segment back before reading. The limit
    // of 32 ends the walk if a broken link makes a loop.
    while (p != 0x00FFFFFFu && u.size() < 32) {
        uint32_t a = 0x80000000u | p;
        upload one{LHU(a + 8), LHU(a + 10), {}};
        EXPECT_EQ(LW(a + 4), 0xA0000000u);
        EXPECT_EQ(LW(a + 12), 0x00010008u) << "the template's size: 8 x 1";
        EXPECT_EQ(LBU(a + 3), 8u) << "4 data words + 4";
        for (uint32_t k = 0; k < 4; k++) one.words.push_back(LW(a + 16 + 4 * k));
        u.push_back(one);
        p = LW(a) & 0x00FFFFFFu;
    }
    return u;
}

// Elapsed time divided by the period gives the steps, and the remainder stays in the stamp: 250 ms
// at 100 is two steps with NOW - 50 stored. A forward step rotates first to last - 1, while a
// reverse step moves last as well. Steps are still reduced by the full count of colours: four
// steps over 0 to 3 leave the table alone and send nothing, though the stamp moves on to NOW.
TEST(GameWorldPalette, CyclesAdvanceRotateAndUploadTheirWholeTable) {
    const uint32_t NOW = 10000;
    struct step_case {
        const char* name;
        std::vector<cycle> cycles;
        uint32_t bytes_left;
        std::vector<std::vector<uint32_t>> colours; // per entry, after the step
        std::vector<uint32_t> stamps;
        std::vector<uint32_t> uploaded; // entries whose table went up, in order
    } cases[] = {
        {"forward, 250 ms at 100: two steps, 50 carried", {{0, 3, 100, 64, 480, NOW - 250}}, 132600,
         {with(identity(), {{0, 2}, {1, 0}, {2, 1}})}, {NOW - 50}, {0}},
        {"forward one step: B C A D", {{0, 3, 100, 64, 480, NOW - 100}}, 132600, {with(identity(), {{0, 1}, {1, 2}, {2, 0}})},
         {NOW}, {0}},
        {"whole turns: four steps of four colours", {{0, 3, 100, 64, 480, NOW - 400}}, 132600, {identity()}, {NOW}, {}},
        {"reverse one step over the move loop's range", {{4, 7, -50, 64, 480, NOW - 60}}, 132600,
         {with(identity(), {{4, 7}, {5, 4}, {6, 5}, {7, 6}})}, {NOW - 10}, {0}},
        {"reverse up to colour 15", {{13, 15, -10, 64, 480, NOW - 20}}, 132600,
         {with(identity(), {{13, 14}, {14, 15}, {15, 13}})}, {NOW}, {0}},
        // One step over two colours: the forward move leaves the colour at last alone, so the
        // table goes up unchanged.
        {"stamp ahead of the clock", {{0, 1, 100, 64, 480, NOW + 100}}, 132600, {identity()}, {NOW + 200}, {0}},
        {"budget spent at the third of five", 
         {{0, 3, 100, 0, 0, NOW - 100}, {0, 3, 100, 16, 0, NOW - 100}, {0, 3, 100, 32, 0, NOW - 100},
          {0, 3, 100, 48, 0, NOW - 100}, {0, 3, 100, 64, 0, NOW - 100}},
         4 * 68 + 68,
         {with(identity(), {{0, 1}, {1, 2}, {2, 0}}), with(identity(), {{0, 1}, {1, 2}, {2, 0}}),
          with(identity(), {{0, 1}, {1, 2}, {2, 0}}), identity(), identity()},
         {NOW, NOW, NOW, NOW - 100, NOW - 100}, {0, 1}},
        {"entries that cannot run are skipped",
         {{3, 2, 100, 0, 0, NOW - 100}, {0, 16, 100, 0, 0, NOW - 100}, {0, 3, 0, 0, 0, NOW - 100}, {0, 3, 100, 16, 0, NOW - 100}},
         132600, {identity(), identity(), identity(), with(identity(), {{0, 1}, {1, 2}, {2, 0}})},
         {NOW - 100, NOW - 100, NOW - 100, NOW}, {3}},
    };
    // In the budget case two entries use four packets of 68 bytes, leaving room for one where an
    // entry needs two. The third entry is therefore rotated and stamped but sends nothing, and the
    // later ones stay untouched. An entry that cannot run is only passed over, so the fourth one
    // in that case still steps.
    for (const auto& c : cases) {
        plant(c.cycles, NOW, c.bytes_left);
        R[4] = LEVEL;
        sandbox_call(CYCLE_STEP);
        for (uint32_t i = 0; i < c.cycles.size(); i++) {
            EXPECT_EQ(colours(i), c.colours[i]) << c.name << ", entry " << i;
            EXPECT_EQ(LW(entry(i) + 8), c.stamps[i]) << c.name << ", entry " << i;
        }
        auto ups = front_uploads();
        // Must stop the test on a mismatch, because the loop below indexes ups by the expected
        // count.
        ASSERT_EQ(ups.size(), 2 * c.uploaded.size()) << c.name;
        // Front insertion: the last packet inserted is drawn first.
        for (size_t u = 0; u < c.uploaded.size(); u++) {
            // With entries 0 and 1 uploaded, the list reads high 1, low 1, high 0, low 0, so u = 0
            // stands for entry 1.
            uint32_t i = c.uploaded[c.uploaded.size() - 1 - u];
            const upload& high = ups[2 * u];
            const upload& low = ups[2 * u + 1];
            EXPECT_EQ(low.x, c.cycles[i].x) << c.name;
            EXPECT_EQ(low.y, c.cycles[i].y) << c.name;
            EXPECT_EQ(high.x, c.cycles[i].x + 8u) << c.name;
            for (uint32_t k = 0; k < 4; k++) {
                // The comparison is with the table after the step, so the packets must carry the
                // rotated colours. Each word holds two: bytes 12 to 27 are colours 0 to 7, bytes
                // 28 to 43 colours 8 to 15.
                EXPECT_EQ(low.words[k], LW(entry(i) + 12 + 4 * k)) << c.name;
                EXPECT_EQ(high.words[k], LW(entry(i) + 28 + 4 * k)) << c.name;
            }
        }
    }
}

TEST(GameWorldPalette, NoCyclesSendNoPacket) {
    // The count is signed: zero and both negative values must end the routine before it reads an
    // entry.
    for (uint32_t count : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        plant({{0, 3, 100, 0, 0, 0}}, 10000, 132600);
        SW(LEVEL + 80, count);
        R[4] = LEVEL;
        sandbox_call(CYCLE_STEP);
        EXPECT_EQ(LW(OT0), 0x00FFFFFFu) << count;
        // The planted entry is due by 100 steps, a whole number of turns that would send no packet
        // anyway, so an unwanted run would show in the stamp.
        EXPECT_EQ(LW(entry(0) + 8), 0u) << count;
    }
}

TEST(GameWorldPalette, RestartAndWorldColour) {
    plant({{0, 3, 100, 0, 0, 5}, {0, 3, 100, 0, 0, 6}, {0, 3, 100, 0, 0, 7}}, 4321, 132600);
    // Three entries are planted but the count is cut to two, which leaves the third as a guard
    // behind the list.
    SW(LEVEL + 80, 2);
    R[4] = LEVEL;
    sandbox_call(CYCLE_RESTART);
    EXPECT_EQ(LW(entry(0) + 8), 4321u);
    EXPECT_EQ(LW(entry(1) + 8), 4321u);
    EXPECT_EQ(LW(entry(2) + 8), 7u) << "only the level's count";

    // A nonzero top byte shows that the whole word is replaced, not just its three colour bytes.
    SW(WORLD_COLOUR, 0x11223344u);
    // The routine takes this record's address in R[4] and copies its bytes 22 and 23 to
    // KEPT_BYTES.
    guest_write(0x80138C94u + 22, "\x05\x09", 2);
    R[4] = 0x80138C94u;
    sandbox_call(WORLD_COLOUR_DEFAULT);
    EXPECT_EQ(LW(WORLD_COLOUR), 0x00808080u);
    EXPECT_EQ(LBU(KEPT_BYTES), 5u);
    EXPECT_EQ(LBU(KEPT_BYTES + 1), 9u);
    EXPECT_EQ(sandbox_call(WORLD_COLOUR_ADDRESS), WORLD_COLOUR);
}

} // namespace

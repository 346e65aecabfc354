// The loose bodies' replay section: written from the live pool entries (too little room, no
// live entry, dead entries between live ones), read back into the pool with the third row of
// each orientation rebuilt, and both through the real replay recorder and playback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_pickups_support.h"
#include "tests/recomp/game_system_support.h"

using namespace pickups_test;
using game_system::call;
using physics_test::fx;

namespace {

// Scratch memory where the tests have the section written and from which they have it read back.
constexpr uint32_t OUT = 0x80108000u;

// Starts each test with a cleared pool of eight entries. live() fills an entry directly in memory,
// the section is written to OUT and read back, and the tests compare both the bytes and the pool.
class LooseReplay : public PickupsTest {
protected:
    void SetUp() override {
        start();
        call(LOOSE_CLEAR);
    }
    // Entry i live for car c's part k, its orientation's first rows `rows` and its position.
    void live(uint32_t i, uint32_t c, uint32_t k, const std::vector<int16_t>& rows, int32_t x, int32_t y, int32_t z) {
        uint32_t e = loose(i);
        SB(e, 1);
        SB(e + 1, c);
        SB(e + 2, k);
        // Elements not given become 0x7777. With six given, the third row is junk, so a correct
        // third row after reading must have been rebuilt.
        for (uint32_t j = 0; j < 9; j++) SH(e + 424 + 2 * j, j < rows.size() ? (uint16_t)rows[j] : 0x7777);
        SW(e + 372, (uint32_t)x);
        SW(e + 376, (uint32_t)y);
        SW(e + 380, (uint32_t)z);
    }
    std::vector<uint8_t> bytes(uint32_t at, uint32_t n) {
        std::vector<uint8_t> b(n);
        for (uint32_t i = 0; i < n; i++) b[i] = (uint8_t)LBU(at + i);
        return b;
    }
};

TEST_F(LooseReplay, AnEmptySectionIsFourBytesOfNothing) {
    // The 0xAB fill makes any write visible: an empty section returns its length of 4 but leaves
    // the buffer alone.
    for (uint32_t i = 0; i < 16; i++) SB(OUT + i, 0xAB);
    EXPECT_EQ(call(REPLAY_WRITE, OUT, 4), 4u);
    EXPECT_EQ(call(REPLAY_WRITE, OUT, 1000), 4u);
    EXPECT_EQ(call(REPLAY_WRITE, OUT, 3), 0u) << "not even the empty section fits";
    EXPECT_EQ(bytes(OUT, 16), std::vector<uint8_t>(16, 0xAB)) << "nothing written";
    for (uint32_t i = 0; i < 8; i++) live(i, 0, i, {}, 0, 0, 0);
    // OUT still holds 0xAB, so the length alone must tell the reader that there are no records.
    call(REPLAY_READ, OUT, 4);
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(LBU(loose(i)), 0u) << "a length of 4 frees every entry";
}

TEST_F(LooseReplay, LiveEntriesBetweenDeadOnesComeBackInOrder) {
    // x is 26.5 units (108544 / 4096) and y is -0.5, to show how fractions are dropped on both
    // sides of zero.
    live(1, 0, 2, {4096, -4096, 2048, -2048, 0, 4095}, 108544, -2048, 4096 * 300);
    live(4, 1, 5, {0, 4096, 0, -4096, 0, 0}, 4096 * -7, 0, 1);
    // 32767 is the largest whole number of units that the record's signed 16-bit position can
    // hold.
    live(6, 0, 0, {2896, 2896, 0, -2896, 2896, 0}, 0, 4096 * 32767, -4096);
    SB(loose(3) + 1, 9); // a dead entry keeps whatever it held
    // Three live entries of 16 bytes each. The four bytes of an empty section are not added.
    EXPECT_EQ(call(REPLAY_WRITE, OUT, 100), 48u);
    // After the state, car and part come six signed bytes for the first two rows, then x, y and z
    // as 16-bit whole units, low byte first: 26, -1 and 300.
    const std::vector<uint8_t> first = {1, 0, 0, 2, 127, 0x81, 63, 0xC0, 0, 126, 26, 0, 0xFF, 0xFF, 0x2C, 0x01};
    EXPECT_EQ(bytes(OUT, 16), first) << "state, car, part, the rows as bytes, whole units";
    EXPECT_EQ(bytes(OUT + 16, 4), (std::vector<uint8_t>{1, 0, 1, 5}));
    EXPECT_EQ(bytes(OUT + 32, 4), (std::vector<uint8_t>{1, 0, 0, 0}));

    // Fills the whole pool with other bodies, so that entries 0 to 2 must be overwritten and 3 to
    // 7 freed. Records are packed, so entries 1, 4 and 6 come back as 0, 1 and 2.
    for (uint32_t i = 0; i < 8; i++) live(i, 7, 7, {}, 1, 1, 1);
    call(REPLAY_READ, OUT, 48);
    const uint32_t cars[3] = {0, 1, 0}, parts[3] = {2, 5, 0};
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(LBU(loose(i)), 1u) << i;
        EXPECT_EQ(LBU(loose(i) + 1), cars[i]) << i;
        EXPECT_EQ(LBU(loose(i) + 2), parts[i]) << i;
    }
    for (uint32_t i = 3; i < 8; i++) EXPECT_EQ(LBU(loose(i)), 0u) << "entries past the records are freed";
    // Entry 0: the first rows through the bytes, the third row their cross product.
    const int16_t rows[6] = {4096, -4096, 2031, -2064, 0, 4063};
    int16_t m[9];
    for (uint32_t j = 0; j < 9; j++) m[j] = (int16_t)LHU(loose(0) + 424 + 2 * j);
    for (uint32_t j = 0; j < 6; j++) EXPECT_EQ(m[j], rows[j]) << j;
    // The cross product is taken from the restored rows, not the original ones, since the section
    // carries nothing else. For example, m[8] = 0 - (-4096 x -2064) / 4096 = -2064.
    EXPECT_EQ(m[6], (int16_t)(fx(m[1], m[5]) - fx(m[2], m[4])));
    EXPECT_EQ(m[7], (int16_t)(fx(m[2], m[3]) - fx(m[0], m[5])));
    EXPECT_EQ(m[8], (int16_t)(fx(m[0], m[4]) - fx(m[1], m[3])));
    EXPECT_EQ((int32_t)LW(loose(0) + 372), 26 * 4096) << "26.5 keeps its whole units";
    EXPECT_EQ((int32_t)LW(loose(0) + 376), -4096) << "-0.5 is -1";
    EXPECT_EQ((int32_t)LW(loose(0) + 380), 300 * 4096);
    // Entry 1: a quarter turn comes back whole.
    const int16_t turn[9] = {0, 4096, 0, -4096, 0, 0, 0, 0, 4096};
    for (uint32_t j = 0; j < 9; j++) EXPECT_EQ((int16_t)LHU(loose(1) + 424 + 2 * j), turn[j]) << j;
}

TEST_F(LooseReplay, TooLittleRoomGivesZeroAndKeepsWhatWasWritten) {
    live(0, 2, 1, {4096, 0, 0, 0, 4096, 0}, 0, 0, 0);
    live(5, 2, 3, {4096, 0, 0, 0, 4096, 0}, 0, 0, 0);
    // One byte short of two records. The 0 does not mean an untouched buffer, so a caller must go
    // by the returned length and not by what lies at OUT.
    EXPECT_EQ(call(REPLAY_WRITE, OUT, 31), 0u);
    EXPECT_EQ(bytes(OUT, 4), (std::vector<uint8_t>{1, 0, 2, 1})) << "the first record stays";
    EXPECT_EQ(call(REPLAY_WRITE, OUT, 32), 32u);
}

TEST_F(LooseReplay, ElementsAsBytesAndBack) {
    struct element {
        int16_t m;
        int8_t stored;
        int16_t back;
    };
    // Writing takes m x 127 / 4096 rounded down, and reading takes byte x 4096 / 127 rounded
    // toward zero. So 2048 gives 63.5, stored as 63, and comes back as 2031, while -2048 is stored
    // as -64 and comes back as -2064. Whole ones survive exactly, and -1 grows to -32.
    const element cases[] = {{4096, 127, 4096}, {-4096, -127, -4096}, {2048, 63, 2031}, {-2048, -64, -2064},
                             {0, 0, 0},         {4095, 126, 4063},    {-4095, -127, -4096}, {32, 0, 0},
                             {-1, -1, -32}};
    for (const element& c : cases) {
        SCOPED_TRACE(c.m);
        call(LOOSE_CLEAR);
        live(0, 0, 0, {c.m, 0, 0, 0, 0, 0}, 0, 0, 0);
        ASSERT_EQ(call(REPLAY_WRITE, OUT, 16), 16u);
        EXPECT_EQ((int8_t)LBU(OUT + 4), c.stored);
        call(REPLAY_READ, OUT, 16);
        EXPECT_EQ((int16_t)LHU(loose(0) + 424), c.back);
    }
}

} // namespace

namespace {

constexpr uint32_t RECORDER_START = 0x8007FE48u, RECORD = 0x8007FEB0u, PLAY = 0x80080020u;
constexpr uint32_t REPLAY_BUFFER = 0x80135A18u;

TEST_F(LooseReplay, TheRecorderKeepsTheSectionAndPlaybackPutsItBack) {
    call(RECORDER_START);
    SW(0x800D263Cu, 2); // two cars in the race: the cars' section before this one is not empty
    // Entries 2 and 7 are live, so the section is two records, 32 bytes, and playback puts them
    // into entries 0 and 1.
    live(2, 1, 3, {4096, 0, 0, 0, 4096, 0}, 4096 * 5, 4096 * 6, 4096 * 7);
    live(7, 0, 1, {0, 4096, 0, -4096, 0, 0}, 4096, 4096, 4096);
    set_clock(1000);
    call(RECORD);
    EXPECT_EQ(LW(REPLAY_BUFFER + 12), 32u) << "the loose bodies' section length in the header";
    // The race goes on: the bodies move, one goes.
    live(2, 1, 3, {0, 4096, 0, 4096, 0, 0}, 0, 0, 0);
    SB(loose(7), 0);
    // Puts a different body where the first record will land, so the checks on entry 0 prove that
    // playback replaced it.
    live(0, 5, 5, {}, 0, 0, 0);
    call(PLAY, 0);
    EXPECT_EQ(LBU(loose(0)), 1u);
    EXPECT_EQ(LBU(loose(0) + 1), 1u);
    EXPECT_EQ(LBU(loose(0) + 2), 3u);
    EXPECT_EQ((int32_t)LW(loose(0) + 376), 4096 * 6);
    EXPECT_EQ(LBU(loose(1) + 1), 0u);
    EXPECT_EQ(LBU(loose(1) + 2), 1u);
    // The second element of the orientation: 4096 went through the byte 127 and came back whole.
    EXPECT_EQ((int16_t)LHU(loose(1) + 424 + 2), 4096);
    for (uint32_t i = 2; i < 8; i++) EXPECT_EQ(LBU(loose(i)), 0u) << i;
}

} // namespace

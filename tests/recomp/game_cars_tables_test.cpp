// The race participants and the per-car tables: the set-up's thresholds and its online
// override, the clears, the ground plane, a car's visual state set up from its loaded slots
// under each car-size option, and the table look-up.
#include "tests/recomp/game_cars_support.h"

#include "runtime/guest/hooks.h"

namespace {

using namespace cars_test;

// Each test starts on the guest that cars_reset builds. A test that loops over cases calls
// cars_reset again, so no case sees bytes left by the one before.
struct GameCarsTables : CarsTest {};

TEST_F(GameCarsTables, ParticipantsSetUpEmptiesTheTablesAndSetsTheThresholdsForTheViews) {
    // Both limits double once two humans race, 2 x 1822500 = 3645000 and 2 x 7290000 = 14580000,
    // and a third player changes nothing more.
    struct setup_case {
        uint32_t humans;
        int online;
        uint32_t human_byte, copy, near_limit, far_limit;
    } cases[] = {
        {0, 0, 0, 0, 1822500, 7290000},
        {1, 0, 1, 1, 1822500, 7290000},
        {2, 0, 2, 2, 3645000, 14580000},
        {3, 0, 3, 3, 3645000, 14580000},
        {2, 1, 1, 1, 1822500, 7290000}, // an online race counts one human player
    };
    for (const auto& c : cases) {
        cars_reset();
        // The six records of 500 bytes and the 6 x 3 = 18 slot words start non-zero, so the
        // clearing shows.
        for (uint32_t i = 0; i < 3000; i++) SB(VISUALS + i, 0x5A);
        for (uint32_t i = 0; i < 18; i++) SW(OBJECT_TABLE + 4 * i, 0x80170000u + i);
        SB(HUMANS, c.humans);
        multiplayer_race_mode = c.online;
        call(PARTICIPANTS, c.humans);
        EXPECT_EQ(LBU(HUMANS), c.human_byte) << c.humans << " online " << c.online;
        EXPECT_EQ(LW(COUNT_COPY), c.copy);
        EXPECT_EQ(LW(NEAR_LIMIT), c.near_limit);
        EXPECT_EQ(LW(FAR_LIMIT), c.far_limit);
        for (uint32_t i = 0; i < 18; i++) EXPECT_EQ(LW(OBJECT_TABLE + 4 * i), 0u);
        // Byte 495 is the only one of a record left at 1.
        for (uint32_t car = 0; car < 6; car++)
            for (uint32_t i = 0; i < 500; i++)
                ASSERT_EQ(LBU(visual(car) + i), i == 495 ? 1u : 0u) << "car " << car << " byte " << i;
    }
}

TEST_F(GameCarsTables, ClearsAndTheGroundPlaneReport) {
    // Four bytes more than the six records hold, so an overrun would change the 0x77 behind them.
    for (uint32_t i = 0; i < 3004; i++) SB(VISUALS + i, 0x77);
    call(CLEAR_VISUALS);
    for (uint32_t i = 0; i < 3000; i++) ASSERT_EQ(LBU(VISUALS + i), 0u) << i;
    EXPECT_EQ(LBU(VISUALS + 3000), 0x77u) << "nothing past the six records";

    SW(EFFECT_WORD, 0x1FF);
    // The seventh flag is a guard: the clear must stop after six cars.
    for (uint32_t c = 0; c < 7; c++) SB(SHADOW_FLAGS + c, 9);
    call(CLEAR_FLAGS);
    EXPECT_EQ(LW(EFFECT_WORD), 0u);
    for (uint32_t c = 0; c < 6; c++) EXPECT_EQ(LBU(SHADOW_FLAGS + c), 0u);
    EXPECT_EQ(LBU(SHADOW_FLAGS + 6), 9u);

    // Engine service +192: the low bytes of the car and the flag, five words copied.
    guest_write_words(0x80090000u, {1, 2, 4096, 0xDEAD, 0xFFFFF000u, 0x99});
    // Car 0x305 counts as 5 and the flag 0x1A7 as 0xA7. A car's entry is 20 bytes, so the words
    // land at GROUND + 5 x 20, and the sixth source word, 0x99, must not be copied.
    call(GROUND_PLANE, 0x305, 0x1A7, 0x80090000u);
    EXPECT_EQ(LBU(SHADOW_FLAGS + 5), 0xA7u);
    for (uint32_t k = 0; k < 5; k++) EXPECT_EQ(LW(GROUND + 100 + 4 * k), LW(0x80090000u + 4 * k));
    EXPECT_EQ(LW(GROUND + 120), 0u) << "the fifth word is the last";
}

TEST_F(GameCarsTables, VisualStateSetUpLinksEveryLoadedSlotAndSizesByTheOptions) {
    // Either 0x02 or 0x20 doubles 4096 to 8192 and wins over 0x04, which alone gives a third, 4096
    // / 3 = 1365 rounded down. 0x08 has no effect on the size.
    struct size_case {
        uint32_t options;
        int32_t size;
    } sizes[] = {{0x00, 4096}, {0x02, 8192}, {0x20, 8192}, {0x04, 1365}, {0x06, 8192}, {0x24, 8192}, {0x08, 4096}};
    constexpr uint32_t M0 = 0x80170000u, M1 = 0x80170100u, M2 = 0x80170200u, NAME = 0x80090000u;
    for (const auto& s : sizes) {
        // The second pass leaves slots 1 and 2 empty: the set-up must skip them, so the words at
        // M1 + 16 and M2 + 16 stay 0.
        for (bool all : {true, false}) {
            cars_reset();
            call(PARTICIPANTS, 2);
            SW(OPTION_WORD, s.options);
            // The 0x44 fill tells the bytes the set-up writes, even those it sets to 0, from the
            // ones it leaves alone.
            for (uint32_t i = 0; i < 500; i++) SB(visual(3) + i, 0x44);
            SW(slot(3, 0), M0);
            SW(slot(3, 1), all ? M1 : 0);
            SW(slot(3, 2), all ? M2 : 0);
            guest_write_string(NAME, "gcar07");
            call(VISUAL_SETUP, 3, NAME);
            uint32_t v = visual(3);
            EXPECT_EQ(LW(M0 + 16), v);
            EXPECT_EQ(LW(M1 + 16), all ? v : 0u);
            EXPECT_EQ(LW(M2 + 16), all ? v : 0u);
            EXPECT_EQ(LBU(v + 16), 7u);
            EXPECT_EQ((int32_t)LW(v + 20), s.size) << "options " << s.options;
            EXPECT_EQ(LBU(v + 493), 3u);
            EXPECT_EQ(LBU(v + 494), 0u) << "car 3 of a two-player race has no view";
            EXPECT_EQ(LBU(v + 495), 1u);
            for (uint32_t b : {40u, 488u, 489u, 490u, 491u, 497u, 498u}) EXPECT_EQ(LBU(v + b), 0u) << b;
            EXPECT_EQ(LBU(v + 492), 0x44u) << "the burst age is not set up";
            EXPECT_EQ(LBU(v + 496), 0x44u);
        }
    }
    // Own view for the cars below the human count; an unknown name gives id 255.
    cars_reset();
    call(PARTICIPANTS, 2);
    SW(slot(1, 0), M0);
    guest_write_string(NAME, "nosuchcar");
    call(VISUAL_SETUP, 1, NAME);
    EXPECT_EQ(LBU(visual(1) + 494), 1u);
    EXPECT_EQ(LBU(visual(1) + 16), 255u);
}

TEST_F(GameCarsTables, LookUpReadsTheSlotOfTheLowByte) {
    for (uint32_t i = 0; i < 18; i++) SW(OBJECT_TABLE + 4 * i, 0x80170000u + 0x100 * i);
    // Three slots per car: 4 x 3 + 2 = 14 for the low byte of 0x102. Below, 0x300 has low byte 0,
    // which gives 5 x 3 + 0 = 15.
    EXPECT_EQ(call(LOOKUP, 4, 0x102), 0x80170000u + 0x100 * 14);
    EXPECT_EQ(call(LOOKUP, 0, 1), 0x80170100u);
    EXPECT_EQ(call(LOOKUP, 5, 0x300), 0x80170000u + 0x100 * 15);
}

} // namespace

// The computer drivers in the race session's real start and end chains (the race session's
// rig, with its doubles of the modules that are not this one's): race start reads the
// racing line over the real file system and sets the drivers up after it, a short read stops
// the chain before them, and race end gives the line back; the collision world's init and the
// race's tuning block loader, both real, take the lap length and give the difficulty words.
#include <gtest/gtest.h>

#include "tests/recomp/game_ai_support.h"
#include "tests/recomp/game_race_support.h"
#include "tests/support/tempdir.h"

void F_8007b19c(void);
void F_800797f0(void);
void F_80079cc4(void);
void F_80079e50(void);
void F_8007b35c(void);
void F_8007c790(void);
void F_8007973c(void);
void F_8004613c(void);
void F_8004c334(void);

namespace {

constexpr uint32_t RECORDS = ai_test::RECORDS, RECORD_SIZE = ai_test::RECORD_SIZE;

class AiRaceSession : public race_test::RaceRig {
protected:
    temp_dir dir;
    void SetUp() override {
        RaceRig::SetUp();
        const std::pair<uint32_t, void (*)(void)> real[] = {
            {ai_test::ROUTE_LOAD, F_8007b19c}, {ai_test::AI_INIT, F_800797f0}, {ai_test::SECOND_INIT, F_80079cc4},
            {ai_test::AI_FREE, F_80079e50}, {ai_test::ROUTE_FREE, F_8007b35c}, {ai_test::LAP_LENGTH_OF, F_8007c790},
            {ai_test::DISTANCE_OF, F_8007973c}, {race_test::ACTOR_ADDRESS, F_8004613c}};
        for (const auto& [addr, fn] : real)
            sandbox_fake(addr, [fn = fn](const sandbox_args& a) {
                for (int k = 0; k < 4; k++) R[4 + k] = a.a[k];
                R[31] = a.ra;
                fn();
            });
        ai_test::plant_ai_data();
    }
    void TearDown() override {
        ai_test::stop_data_files();
        RaceRig::TearDown();
    }
    void race_of_three(uint32_t flags) {
        plant_setup({1, 0, 0}, flags, 3, 4);
        guest_write_string(race_test::SETUP + 4, "track");
        SB(race_test::SETUP + 23, 2);
    }
};

TEST_F(AiRaceSession, RaceStartReadsTheLineAndRaceEndGivesItBack) {
    race_of_three(0x40);
    ai_test::route_builder route = ai_test::square_loop();
    ai_test::start_data_files(dir, {{"TRACK2LIN", route.file()}}, false);
    for (uint32_t b = 0; b < 6 * RECORD_SIZE; b += 4) SW(RECORDS + b, 0xDEADBEEFu);
    ASSERT_EQ(call(race_test::RACE_START, race_test::SETUP), 1u);
    uint32_t block = LW(ai_test::ROUTE_BUFFER);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(LBU(ai_test::MIRROR), 1u);
    EXPECT_EQ(LW(ai_test::HEADER + 24), block + 22);
    // The drivers came after the line: records linked to the actors, the lap in race distance,
    // and the second init's scan of the cars the rig made.
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(LW(RECORDS + RECORD_SIZE * i + 4), race_test::actor(i)) << i;
    EXPECT_EQ(LW(ai_test::LAP_LENGTH), 3200u * 4096 / 1000);
    EXPECT_EQ(LBU(ai_test::LAP_COUNT_BYTE), 3u);
    EXPECT_EQ(LBU(ai_test::HUMAN_COUNT), 2u) << "no car of the rig is computer-driven";

    ASSERT_EQ(call(race_test::RACE_END, race_test::BLOCK), 1u);
    EXPECT_EQ(LW(ai_test::ROUTE_BUFFER), 0u) << "the line freed";
    EXPECT_EQ(LW(ai_test::HEADER + 4), 3200u) << "the header stays";
}

TEST_F(AiRaceSession, ShortReadOfTheLineStopsTheRaceStartBeforeTheDrivers) {
    race_of_three(0);
    ai_test::start_data_files(dir, {{"TRACK2LIN", ai_test::square_loop().file()}}, false);
    void (*real)(void) = *psx_slot(ai_test::FILE_LOAD);
    sandbox_fake(ai_test::FILE_LOAD, [real](const sandbox_args& a) {
        R[4] = a.a[0];
        R[5] = a.a[1];
        real();
        R[2] -= 4;
    });
    SW(RECORDS + 4, 0xDEADBEEFu);
    EXPECT_EQ(call(race_test::RACE_START, race_test::SETUP), 0u);
    EXPECT_EQ(count_of("collision start") + count_of("display start"), 0u) << "nothing after the line";
    EXPECT_EQ(count_of("racing line"), 0u) << "the real loader ran, not the rig's double";
    EXPECT_EQ(LW(RECORDS + 4), 0xDEADBEEFu) << "the AI init did not run";
}

// The collision world's init takes the lap length from the route; the race's tuning block
// comes from its file through the real loader, and the AI init blends it.
TEST_F(AiRaceSession, LapLengthAndTuningBlockReachTheirReaders) {
    race_of_three(0);
    std::vector<uint8_t> tuning(256, 100);
    tuning[0] = 80;
    tuning[1] = 120;
    ai_test::route_builder route = ai_test::square_loop();
    route.lap_length = 4321;
    ai_test::start_data_files(dir, {{"TRACK2LIN", route.file()}, {"AITUNEDAT", tuning}}, false);
    guest_data_plant_string("race_settings_name_format", "aitune.dat");
    SW(race_test::SYSTEM_TABLE + 84, ai_test::FILE_SIZE);
    SW(race_test::SYSTEM_TABLE + 80, ai_test::FILE_LOAD);
    EXPECT_EQ(call(ai_test::TUNING_LOAD), 1u);
    EXPECT_EQ(call(ai_test::ROUTE_LOAD, race_test::SETUP), 1u);
    // The world init reads the lap length before it loads the track's collision data, which
    // this package does not hold.
    guest_data_plant_string("collision_file_format", "%s%d.col");
    sandbox_fake(ai_test::WORLD_INIT, [](const sandbox_args& a) {
        R[4] = a.a[0];
        F_8004c334();
    });
    call(ai_test::WORLD_INIT, race_test::SETUP);
    EXPECT_EQ(LW(guest_data_addr("route_node_count")), 4321u);
    SB(race_test::SETUP + 114, 255);
    EXPECT_EQ(call(ai_test::AI_INIT, race_test::SETUP), 1u);
    EXPECT_EQ(LW(ai_test::PACE_SCALE), (uint32_t)ai_test::fdiv(120 * 4096, 409600));
    EXPECT_EQ(LW(ai_test::LAP_LENGTH), 4321u * 4096 / 1000);
}

} // namespace

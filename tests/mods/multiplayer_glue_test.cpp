// The online race's session glue against the game's own routines: each player's network
// button word decoded by the game's pad decoder into that player's own state (the decoder's
// ramps carry per player, the guest registers come back), and the race-start camera set-up
// and the frame hook reaching the roster and the single view through the seams the online
// layer fills at start-up.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/guest/hooks.h"
#include "runtime/net/netplay_rollback.h"
#include "tests/recomp/game_input_support.h"
#include "tests/shell/multiplayer_support.h"

namespace {

using input_test::record;

// Axes of the input record (16-bit at +2 i) and its smoothed throttle.
constexpr uint32_t BRAKE_AXIS = 0, THROTTLE_AXIS = 1, RIGHT_AXIS = 2, LEFT_AXIS = 3;

struct OnlineSessionGlue : OnlineLayerTest {
    void SetUp() override {
        OnlineLayerTest::SetUp();
        std::memset(mp_pad_decoded, 0, sizeof mp_pad_decoded);
        multiplayer_race_mode = 1;
        input_test::plant_race_map(0);
        // A second map that would swap throttle and brake: the online pad uses the first.
        input_test::plant_race_map(1);
        input_test::set_mask(1, 2, input_test::SQUARE >> 8);
        input_test::set_mask(1, 3, input_test::CROSS >> 8);
        SB(input_test::SELECT, 1);
    }
    // One tick of player p's controls entry as the game makes it: the hook with the player.
    static std::vector<uint8_t> tick(uint32_t p) {
        multiplayer_prepare_player_input(p);
        return guest_read(record(0), MP_INPUT_RECORD_SIZE);
    }
};

// Player 0 holds left and throttle, player 1 right and brake; each tick every player's entry
// sees its own decoded input in player 0's record, and the ramps of each go on from that
// player's own previous tick, as a run of that player alone gives them.
TEST_F(OnlineSessionGlue, EachPlayerDecodesItsOwnButtonsThroughTheGamesDecoder) {
    net_rollback.buttons[0] = input_test::LEFT | input_test::CROSS;
    net_rollback.buttons[1] = input_test::RIGHT | input_test::SQUARE;
    std::vector<std::vector<uint8_t>> mixed[2];
    for (int t = 0; t < 4; t++)
        for (uint32_t p = 0; p < 2; p++) mixed[p].push_back(tick(p));
    for (int t = 0; t < 4; t++) {
        SCOPED_TRACE(t);
        auto axis_of = [](const std::vector<uint8_t>& r, uint32_t i) { return (int16_t)(r[2 * i] | r[2 * i + 1] << 8); };
        EXPECT_EQ(axis_of(mixed[0][t], THROTTLE_AXIS), 255);
        EXPECT_EQ(axis_of(mixed[0][t], BRAKE_AXIS), 0);
        EXPECT_GT(axis_of(mixed[0][t], LEFT_AXIS), 0);
        EXPECT_EQ(axis_of(mixed[0][t], RIGHT_AXIS), 0);
        EXPECT_EQ(axis_of(mixed[1][t], BRAKE_AXIS), 255);
        EXPECT_EQ(axis_of(mixed[1][t], THROTTLE_AXIS), 0);
        EXPECT_GT(axis_of(mixed[1][t], RIGHT_AXIS), 0);
        EXPECT_EQ(axis_of(mixed[1][t], LEFT_AXIS), 0);
    }
    EXPECT_NE(mixed[0][0], mixed[0][3]) << "the ramps moved on";

    for (uint32_t p = 0; p < 2; p++) {
        SCOPED_TRACE(p);
        std::memset(mp_pad_decoded, 0, sizeof mp_pad_decoded);
        for (int t = 0; t < 4; t++) EXPECT_EQ(tick(p), mixed[p][t]) << "tick " << t << " alone";
    }
}

// The decoder sees a digital pad on port 1 with the buttons active-low, the first button map
// and a tick of 25 ms; the record goes back into the player's slot.
TEST_F(OnlineSessionGlue, TheDecoderSeesADigitalPadForOneTick) {
    static std::vector<uint32_t> seen;
    seen.clear();
    sandbox_fake(MP_PAD_DECODER, [](const sandbox_args& a) {
        seen = {a.a[0], a.a[1], LHU(MP_PAD_BUFFER), LHU(MP_PAD_BUTTONS), LBU(MP_INPUT_OPTION),
                LBU(MP_INPUT_RESET), LBU(record(0) + 40)};
        SB(record(0) + 41, 0x99);
    });
    SB(MP_INPUT_RESET, 1);
    mp_pad_decoded[4][40] = 0x42;
    net_rollback.buttons[4] = 0x1234;
    multiplayer_prepare_player_input(4);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 25, 0x4100, 0xEDCB, 0, 0, 0x42}));
    EXPECT_EQ(mp_pad_decoded[4][41], 0x99);
    EXPECT_EQ(mp_pad_decoded[3][41], 0) << "only the player's own slot";
}

// Every guest register, LO and HI are as before the decoder ran.
TEST_F(OnlineSessionGlue, TheGuestRegistersComeBack) {
    net_rollback.buttons[2] = input_test::UP | input_test::CROSS;
    for (int i = 1; i < 32; i++) R[i] = 0x1000u * (uint32_t)i + 0x0Fu;
    R[29] = SANDBOX_SP;
    HI = 0xAAAA5555u;
    LO = 0x5555AAAAu;
    psx_saved_regs before;
    psx_regs_save(&before);
    multiplayer_prepare_player_input(2);
    for (int i = 0; i < 32; i++) EXPECT_EQ(R[i], before.r[i]) << "register " << i;
    EXPECT_EQ(HI, before.hi);
    EXPECT_EQ(LO, before.lo);
}

TEST_F(OnlineSessionGlue, NoDecodingForAPlayerAboveFiveOrOffline) {
    sandbox_fake(MP_PAD_DECODER);
    net_rollback.buttons[0] = 0xFFFF;
    std::vector<uint8_t> ram(psx_ram, psx_ram + sizeof psx_ram);
    std::vector<uint8_t> slots(&mp_pad_decoded[0][0], &mp_pad_decoded[0][0] + sizeof mp_pad_decoded);
    multiplayer_prepare_player_input(6);
    multiplayer_prepare_player_input(0xFFFFFFFFu);
    multiplayer_race_mode = 0;
    multiplayer_prepare_player_input(0);
    EXPECT_TRUE(sandbox_fake_calls(MP_PAD_DECODER).empty());
    EXPECT_TRUE(std::memcmp(ram.data(), psx_ram, sizeof psx_ram) == 0);
    EXPECT_TRUE(std::memcmp(slots.data(), mp_pad_decoded, sizeof mp_pad_decoded) == 0);
}

// The race-start camera set-up builds the session's roster first and ends with the single
// view of the local player (a joiner, player 1, here).
TEST_F(OnlineSessionGlue, TheRaceStartCameraSetUpBuildsTheRosterAndTheSingleView) {
    net.options.mode = NETPLAY_MODE_JOIN;
    net.local_player = 1;
    multiplayer_config.players[0].car = 4;
    multiplayer_config.players[1].car = 6;
    SB(MP_ONE_VIEW_LAYOUT, 0x21);
    R[4] = MP_RACE_SETUP;
    ::testing::internal::CaptureStderr();
    sandbox_call(0x80036830u);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("multiplayer: 6-car roster configured (humans=2, ai=4, track=0, laps=3)"), std::string::npos);
    EXPECT_EQ(LBU(MP_RACE_SETUP + MP_SETUP_RACERS), 6u);
    EXPECT_EQ(LBU(MP_RACE_SETUP + MP_SETUP_ROSTER + MP_ROSTER_CAR), 4u);
    EXPECT_EQ(LBU(MP_RACE_SETUP + MP_SETUP_ROSTER + MP_ROSTER_ENTRY + MP_ROSTER_CAR), 6u);
    EXPECT_EQ(LBU(MP_VIEW_COUNT), 1u);
    EXPECT_EQ(LBU(MP_CAMERA_FIRST + MP_CAMERA_TARGET), 1u) << "the camera follows the local player";
    EXPECT_EQ(LBU(MP_HUD_PLAYER_STATE), 1u);
    EXPECT_EQ(LW(MP_CAMERA_STYLE_TABLE), MP_ONE_VIEW_LAYOUT);
}

// The per-player controls of the race decode the player's pad first, with the player in
// the argument's low byte; a finished car then reads nothing more.
TEST_F(OnlineSessionGlue, TheControlsEntryDecodesThePlayersPadFirst) {
    constexpr uint32_t ACTOR_LOOKUP = 0x8004613Cu, ACTOR = 0x80128FCCu, FINISHED_FIELD = 1507;
    static std::vector<uint8_t> record_at_lookup;
    sandbox_fake(ACTOR_LOOKUP, [](const sandbox_args&) {
        record_at_lookup = guest_read(record(0), MP_INPUT_RECORD_SIZE);
        R[2] = ACTOR;
    });
    SB(ACTOR + FINISHED_FIELD, 1);
    net_rollback.buttons[1] = input_test::CROSS;
    R[4] = 0x101;
    sandbox_call(0x80034940u);
    ASSERT_EQ(sandbox_fake_calls(ACTOR_LOOKUP).size(), 1u);
    EXPECT_EQ(record_at_lookup, std::vector<uint8_t>(mp_pad_decoded[1], mp_pad_decoded[1] + MP_INPUT_RECORD_SIZE));
    EXPECT_EQ(mp_pad_decoded[1][2 * THROTTLE_AXIS], 255) << "player 1's throttle";
    EXPECT_EQ(mp_pad_decoded[0][2 * THROTTLE_AXIS], 0);
}

// The car catalog's race budget builds the online roster when it finds the two-car roster
// of the game's two-player set-up, then judges the six cars.
TEST_F(OnlineSessionGlue, TheRaceBudgetBuildsTheRosterOverATwoCarRoster) {
    constexpr uint32_t T_BUDGET = 0x807F1050u;
    functable_add(T_BUDGET, hle_CarRaceBudget);
    car_hooks.multiplayer_race_mode = [] { return multiplayer_race_mode; };
    SB(MP_RACE_SETUP + MP_SETUP_RACERS, 2);
    R[2] = 0xDEAD;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(sandbox_call(T_BUDGET), 1u) << "cars 0, 1, 10, 14, 17 and 2 average below the budget";
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("6-car roster configured"), std::string::npos);
    EXPECT_EQ(LBU(MP_RACE_SETUP + MP_SETUP_RACERS), 6u);

    SB(MP_RACE_SETUP + MP_SETUP_RACERS, 3);
    ::testing::internal::CaptureStderr();
    sandbox_call(T_BUDGET);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "any other count stays";
}

// Every race frame the frame hook sets the single view again.
TEST_F(OnlineSessionGlue, TheFrameHookKeepsTheSingleView) {
    frame_hooks.multiplayer_race_mode = [] { return multiplayer_race_mode; };
    SB(MP_VIEW_COUNT, 2);
    SB(MP_HUD_PLAYER_COUNT, 2);
    R[4] = 17;
    hook_FrameUpdate();
    EXPECT_EQ(LBU(MP_VIEW_COUNT), 1u);
    EXPECT_EQ(LBU(MP_HUD_PLAYER_COUNT), 1u);
}

} // namespace

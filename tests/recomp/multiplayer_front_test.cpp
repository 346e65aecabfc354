// The lobby's front-end driver through the game's real event post over a planted state
// table (a main-menu state that takes confirm and right): one event per call, the car and
// the track set one step back before each right, the cursor kept on the CAR row, and on the
// way out both player records and the menu's cursor put back. The main menu's handlers
// that would take the posted events are not run: the test takes the pending event itself.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"
#include "runtime/shell/front_hooks.h"
#include "runtime/shell/multiplayer_bridge.h"
#include "runtime/shell/multiplayer_lobby.h"
#include "runtime/shell/shell.h"
#include "runtime/tracks/track_mods.h"
#include "tests/support/lobby_front.h"
#include "tests/support/tempdir.h"

namespace {
constexpr uint32_t P0 = 0x80100000u, P1 = 0x80101000u;
constexpr uint32_t DESCRIPTOR = 0x8009C000u, TRANSITIONS = 0x8009C100u;
constexpr uint32_t NONE = 0xFFFF;

multiplayer_menu_t& menu = multiplayer_menu;
int overlay_on(void) { return 1; }

class FrontDriver : public ::testing::Test {
protected:
    temp_dir dir;
    working_folder here;
    decltype(shell_front.main_menu_overlay_active) overlay_before = shell_front.main_menu_overlay_active;
    void SetUp() override {
        ASSERT_TRUE(here.enter(dir.path));
        lobby_front_plant(P0, P1, DESCRIPTOR);
        shell_front.main_menu_overlay_active = overlay_on;
        multiplayer_vanilla = 1;
        multiplayer_race_mode = 0;
        // The main-menu state: current, taking confirm (26) and right (47).
        SW(DESCRIPTOR + 12, TRANSITIONS);
        SB(DESCRIPTOR + 19, 2);
        SH(TRANSITIONS + 0, MP_EVENT_CONFIRM);
        SH(TRANSITIONS + 4, MP_EVENT_RIGHT);
        // Twelve named track choices but 10; the player's records.
        for (uint32_t t = 0; t < 12; t++) SW(MP_TRACK_NAMES + 4 * t, t == 10 ? 0 : 0x80110000u + 16 * t);
        SB(P0 + MP_RECORD_CAR, 5);
        SB(P0 + MP_RECORD_TRACK, 2);
        SB(P1 + MP_RECORD_CAR, 9);
        SW(P1 + MP_RECORD_UNLOCK, 0x11);
        SB(MP_MENU_CURSOR, 2);
        multiplayer_native_reset();
        multiplayer_menu_init();
        multiplayer_menu_open();
        ASSERT_EQ(menu.active, 1u);
    }
    void TearDown() override {
        multiplayer_native_reset();
        multiplayer_vanilla = 0;
        track_mods_forget();
        // A later test in this process sees the game's main menu as not overlaid again.
        shell_front.main_menu_overlay_active = overlay_before;
    }
    // The game takes the pending event: returns it (NONE when there was none).
    uint32_t take(void) {
        uint32_t e = LHU(MP_STATE_PENDING);
        SH(MP_STATE_PENDING, NONE);
        return e;
    }
};

TEST_F(FrontDriver, MirrorsCarThenTrackOneEventPerCall) {
    struct row {
        uint32_t car, track;       // the lobby's choice
        uint32_t car_byte, track_byte; // what the game's record holds before its right step
        uint32_t cursor;           // the row the event was posted on (or the cursor left)
        uint32_t event;
    };
    const row rows[] = {
        {0, 0, 40, 2, 1, MP_EVENT_RIGHT},  // car 0: the byte wraps to 40
        {0, 0, 40, 11, 2, MP_EVENT_RIGHT}, // track 0: one back is 11
        {0, 0, 40, 11, 1, NONE},           // both mirrored: the cursor stays on CAR
        {7, 11, 6, 11, 1, MP_EVENT_RIGHT},
        {7, 11, 6, 9, 2, MP_EVENT_RIGHT},  // track 11: 10 is not a choice, so 9
        {7, 14, 6, 11, 2, MP_EVENT_RIGHT}, // a custom track: the last game track, then right
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "car " << r.car << " track " << r.track);
        menu.car = r.car;
        menu.track = r.track;
        multiplayer_native_update();
        EXPECT_EQ(LBU(P0 + MP_RECORD_CAR), r.car_byte);
        EXPECT_EQ(LBU(P0 + MP_RECORD_TRACK), r.track_byte);
        EXPECT_EQ(LBU(MP_MENU_CURSOR), r.cursor);
        // While the event is pending nothing more is posted.
        multiplayer_native_update();
        EXPECT_EQ(take(), r.event);
    }
}

TEST_F(FrontDriver, PostsOnlyOnTheMainMenuAndAnEventItTakes) {
    SW(MP_STATE_CURRENT, DESCRIPTOR + 0x40); // another screen
    multiplayer_native_update();
    EXPECT_EQ(take(), NONE);
    EXPECT_EQ(multiplayer_native.preview_car, -1);
    SW(MP_STATE_CURRENT, DESCRIPTOR);
    SB(DESCRIPTOR + 19, 1); // the state takes confirm only: the real post refuses right
    multiplayer_native_update();
    EXPECT_EQ(take(), NONE);
    EXPECT_EQ(multiplayer_native.preview_car, 5) << "mirrored once; the game's state decides";
}

TEST_F(FrontDriver, LeavingStepsBackThenRestoresRecordsAndCursor) {
    menu.car = 20;
    menu.track = 6;
    for (int i = 0; i < 4; i++) {
        multiplayer_native_update();
        take();
    }
    EXPECT_EQ(LW(P1 + MP_RECORD_UNLOCK), 0xFFFFFFFFu) << "unlocked while open";
    multiplayer_back(); // page 0: leaves the lobby
    ASSERT_EQ(menu.active, 0u);
    std::vector<uint32_t> events;
    for (int i = 0; i < 4; i++) {
        multiplayer_native_update();
        events.push_back(take());
    }
    EXPECT_EQ(events, (std::vector<uint32_t>{MP_EVENT_RIGHT, MP_EVENT_RIGHT, NONE, NONE}));
    EXPECT_EQ(LBU(P0 + MP_RECORD_CAR), 5u);
    EXPECT_EQ(LBU(P0 + MP_RECORD_TRACK), 2u);
    EXPECT_EQ(LBU(P1 + MP_RECORD_CAR), 9u);
    EXPECT_EQ(LW(P1 + MP_RECORD_UNLOCK), 0x11u);
    EXPECT_EQ(LBU(MP_MENU_CURSOR), 2u);
    EXPECT_EQ(multiplayer_saved.restore_preview, 0u);
}

TEST_F(FrontDriver, RaceApplicationConfirmsRacingThroughThePost) {
    multiplayer_native_reset();
    multiplayer_race_mode = 1;
    multiplayer_config = multiplayer_config_t{};
    multiplayer_config.players[0].car = 3;
    multiplayer_config.players[1].car = 30;
    multiplayer_config.track = 7;
    multiplayer_config.laps = 2;
    testing::internal::CaptureStderr();
    multiplayer_native_update();
    testing::internal::GetCapturedStderr();
    multiplayer_race_mode = 0;
    EXPECT_EQ(take(), MP_EVENT_CONFIRM);
    EXPECT_EQ(LBU(MP_MENU_CURSOR), 0u);
    EXPECT_EQ(LBU(P1 + MP_RECORD_CAR), 30u);
    EXPECT_EQ(LBU(P1 + MP_RECORD_TRACK), 7u);
    EXPECT_EQ(multiplayer_native.race_applied, 1u);
}

// An event of the player's still waiting on the main menu: the post would refuse the
// confirm, so the race waits for the next frame with none waiting, then confirms.
TEST_F(FrontDriver, RaceApplicationWaitsForAPendingEventToBeTaken) {
    multiplayer_native_reset();
    multiplayer_race_mode = 1;
    multiplayer_config = multiplayer_config_t{};
    multiplayer_config.track = 7;
    SH(MP_STATE_PENDING, MP_EVENT_RIGHT);
    testing::internal::CaptureStderr();
    multiplayer_native_update();
    EXPECT_EQ(multiplayer_native.race_applied, 0u);
    EXPECT_EQ(take(), MP_EVENT_RIGHT);
    multiplayer_native_update();
    testing::internal::GetCapturedStderr();
    multiplayer_race_mode = 0;
    EXPECT_EQ(multiplayer_native.race_applied, 1u);
    EXPECT_EQ(take(), MP_EVENT_CONFIRM);
}
} // namespace

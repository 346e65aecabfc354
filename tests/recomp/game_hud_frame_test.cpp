// The race frame and its 3D views on the real engine services (view rectangles, black bar,
// projection, frame begin and end, screen size), the real camera read-out and the real frame
// hook with its viewport seam: the order of one frame, one and two views with their
// rectangles and separator, the cars' draw flags (respawn blink, the followed car, and in the
// visual states through the cars' real service), the online view count, the pause menu's use
// of the views, the race display's init and the frame-rate overlay.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/core/hooks.h"
#include "runtime/guest/hooks.h"
#include "tests/recomp/game_hud_support.h"
#include "tests/support/functable_edit.h"
#include "tests/support/guest_data.h"
#include "tests/support/param_print.h"

using namespace hud_test;

namespace {

constexpr uint32_t BAR_PACKET = 0x8011BE68u, VIEW_HEIGHT_WORD = 0x800D2494u;

class HudFrame : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        // Camera v: position x 0x100 (v + 1); matrix row 0 = -5, 7, 9 + 10 v.
        for (uint32_t v = 0; v < 2; v++) {
            uint32_t c = CAMERAS + 100 * v;
            for (uint32_t i = 0; i < 100; i++) SB(c + i, 0);
            SW(c + 4, 0x100 * (v + 1));
            SH(c + 36, (uint32_t)-5);
            SH(c + 38, 7);
            SH(c + 40, 9 + 10 * v);
            SB(c + 72, 1); // a mode that shows the followed car
        }
        SW(VIEW_COUNT, 1);
        SW(CAR_COUNT, 2);
        SB(PLAYER_COUNT, 1);
        SB(SCREEN_MODE, 0);
    }
    // The log without the glyphs, colours and screen-size questions.
    std::vector<std::string> steps(void) const {
        std::vector<std::string> v;
        for (const auto& l : log)
            if (l != "glyph" && l.rfind("colour", 0) != 0 && l.rfind("screen", 0) != 0 && l.rfind("width", 0) != 0)
                v.push_back(l);
        return v;
    }
    static std::string world(uint32_t v) {
        return "world " + std::to_string(v) + " at " + (v == 0 ? "100" : "200") + " axes fffffffb 7 " +
               (v == 0 ? "9" : "13");
    }
};

TEST_F(HudFrame, OneFrameRunsItsStepsInTheirFixedOrder) {
    frame_hooks.car_catalog_tick = [] { SW(0x80104F00u, LW(0x80104F00u) + 1); };
    SW(0x80104F00u, 0);
    uint64_t updates = sk_game_updates;
    call(RACE_FRAME, 33);
    EXPECT_EQ(sk_game_updates, updates + 1) << "the frame hook ran";
    EXPECT_EQ(LW(0x80104F00u), 1u);
    EXPECT_EQ(steps(), (std::vector<std::string>{"actor pass 33", "loose", "mark", "frame begin", "car 0 1", "car 1 1",
                                                 "projection 40960 4000", world(0), "view 0 0 384 240", "frame end",
                                                 "counters"}));
    // The HUD pass ran into the full-screen view: its white colour comes after the views.
    auto at_colour = std::find(log.begin(), log.end(), "colour 255 255 255");
    auto at_view = std::find(log.begin(), log.end(), "view 0 0 384 240");
    EXPECT_TRUE(at_view < at_colour && at_colour < std::find(log.begin(), log.end(), "frame end"));
    EXPECT_TRUE(glyphs.empty()) << "no overlay while the frame-rate flag is clear";
    EXPECT_EQ(LW(RATE_HISTORY), 0u);

    // With the frame-rate flag the overlay draws between the HUD pass and the frame end.
    SB(RATE_FLAG, 1);
    clear();
    call(RACE_FRAME, 25);
    EXPECT_EQ(LW(RATE_CURRENT), 40u);
    ASSERT_FALSE(glyphs.empty());
    EXPECT_EQ(runs().front().text, "4 FPS"); // the average of 40 and nine zeros
    auto first_glyph = std::find(log.begin(), log.end(), "glyph");
    EXPECT_TRUE(std::find(log.begin(), log.end(), "colour 255 255 255") < first_glyph &&
                first_glyph < std::find(log.begin(), log.end(), "frame end"));
}

TEST_F(HudFrame, TwoViewsStackedWithTheBlackBarBetweenThem) {
    SW(VIEW_COUNT, 2);
    SB(SCREEN_MODE, 1);
    call(VIEWS);
    EXPECT_EQ(steps(), (std::vector<std::string>{"view 0 121 640 119", "car 0 1", "car 1 1", "projection 40960 4000",
                                                 world(0), "view 0 0 640 119", "car 0 1", "car 1 1",
                                                 "projection 40960 4000", world(1), "view 0 0 640 240",
                                                 "bar 0 119 639 120"}));
    // The world's bar covers lines 119 and 120 across the width.
    EXPECT_EQ(LHU(BAR_PACKET + 8), 0u);
    EXPECT_EQ(LHU(BAR_PACKET + 10), 119u);
    EXPECT_EQ(LHU(BAR_PACKET + 20), 640u);
    EXPECT_EQ(LHU(BAR_PACKET + 22), 121u);
    EXPECT_EQ(LW(VIEW_HEIGHT_WORD), 240u) << "the full-screen view is open last";
    // No cars: the views are still drawn.
    SW(CAR_COUNT, 0);
    clear();
    call(VIEWS);
    EXPECT_TRUE(calls("car").empty());
    EXPECT_EQ(calls("world").size(), 2u);
}

// The pause menu's drawing calls the 3D views alone, with the pause menu's race state: the same
// per-view work, the full-screen view and the separator, and nothing of the race frame.
TEST_F(HudFrame, ThePauseMenuDrawsTheRaceBehindItWithTheViewsAlone) {
    SW(VIEW_COUNT, 2);
    SB(RACE_STATE, 1);
    SB(STATE, 1);
    SW(actor(1) + A_BLINK, 150);
    call(VIEWS);
    EXPECT_EQ(steps(), (std::vector<std::string>{"view 0 121 384 119", "car 0 1", "car 1 0", "projection 40960 4000",
                                                 world(0), "view 0 0 384 119", "car 0 1", "car 1 0",
                                                 "projection 40960 4000", world(1), "view 0 0 384 240",
                                                 "bar 0 119 383 120"}));
    EXPECT_TRUE(glyphs.empty()) << "no HUD";
}

TEST_F(HudFrame, DrawFlagsFollowTheRespawnBlinkAndTheFollowedCar) {
    SW(VIEW_COUNT, 2);
    SW(CAR_COUNT, 3);
    SW(actor(0) + A_BLINK, 1950);
    SW(actor(1) + A_BLINK, 0);
    SW(actor(2) + A_BLINK, 1899);
    SB(CAMERAS + 72, 0);       // camera 0 hides the car it follows ...
    SB(CAMERAS + 74, 1);       // ... car 1
    SB(CAMERAS + 100 + 74, 1); // camera 1 follows car 1 and shows it
    call(VIEWS);
    EXPECT_EQ(calls("car"), (std::vector<std::string>{"car 0 0", "car 1 0", "car 2 1", "car 0 0", "car 1 1", "car 2 1"}));
    // The blink in 100 ms steps while the respawn time runs down.
    struct blink_case {
        uint32_t ms, flag;
    } cases[] = {{2000, 1}, {1999, 0}, {1900, 0}, {1899, 1}, {1800, 1}, {1799, 0},
                 {100, 0},  {99, 1},   {0, 1},    {0xFFFFFFFFu, 1}};
    SW(VIEW_COUNT, 1);
    SW(CAR_COUNT, 1);
    SB(CAMERAS + 74, 3);
    for (const auto& c : cases) {
        SW(actor(0) + A_BLINK, c.ms);
        clear();
        call(VIEWS);
        EXPECT_EQ(calls("car"), std::vector<std::string>{"car 0 " + std::to_string(c.flag)}) << c.ms;
    }
}

// The draw flags through the cars' real engine service +220 (recorded on its way): each car's
// visual state keeps the flag of the last view drawn, so a car hidden in view 0 but shown in
// view 1 ends active.
class HudFrameOverTheCars : public HudFrame {
protected:
    static constexpr uint32_t OBJECT_TABLE = 0x8011D3C0u, MODELS = 0x80096000u, VISUALS = 0x8011C800u, ACTIVE = 495;
    void SetUp() override {
        functable_restore();
        void (*draw_flag)(void) = *psx_slot(CAR_DRAW_FLAG);
        HudFrame::SetUp();
        sandbox_fake(CAR_DRAW_FLAG, [this, draw_flag](const sandbox_args& a) {
            log.push_back("car " + std::to_string(a.a[0]) + " " + std::to_string(a.a[1]));
            R[4] = a.a[0];
            R[5] = a.a[1];
            draw_flag();
        });
        for (uint32_t c = 0; c < 3; c++) {
            for (uint32_t j = 0; j < 3; j++) SW(OBJECT_TABLE + 12 * c + 4 * j, 0);
            SW(OBJECT_TABLE + 12 * c, MODELS + 32 * c);
            SW(MODELS + 32 * c + 16, VISUALS + 500 * c);
            SB(VISUALS + 500 * c + ACTIVE, 0x77);
        }
    }
};

TEST_F(HudFrameOverTheCars, DrawFlagsReachTheCarsVisualStates) {
    SW(VIEW_COUNT, 2);
    SW(CAR_COUNT, 3);
    for (uint32_t c = 0; c < 3; c++) SW(actor(c) + A_BLINK, 0);
    SW(actor(2) + A_BLINK, 1950); // car 2 blinks off in both views
    SB(CAMERAS + 72, 0);          // camera 0 hides the car it follows, car 1
    SB(CAMERAS + 74, 1);
    SB(CAMERAS + 100 + 74, 1); // camera 1 shows it
    call(VIEWS);
    EXPECT_EQ(calls("car"), (std::vector<std::string>{"car 0 1", "car 1 0", "car 2 0", "car 0 1", "car 1 1", "car 2 0"}));
    EXPECT_EQ(LBU(VISUALS + ACTIVE), 1u);
    EXPECT_EQ(LBU(VISUALS + 500 + ACTIVE), 1u) << "shown in the last view";
    EXPECT_EQ(LBU(VISUALS + 1000 + ACTIVE), 0u);
    EXPECT_EQ(LBU(VISUALS + 1500 + ACTIVE), 0u) << "no fourth car is touched";
}

TEST_F(HudFrame, OnlineTheFrameHookLeavesOneViewForTheLocalPlayer) {
    SW(VIEW_COUNT, 2);
    SB(PLAYER_COUNT, 2);
    go_online(1);
    frame_hooks.multiplayer_race_mode = [] { return 1; };
    frame_hooks.multiplayer_setup_viewports = [] {
        SW(VIEW_COUNT, 1);
        SH(PLAYER_COUNT, 0x0601);
    };
    call(RACE_FRAME, 17);
    EXPECT_EQ(LBU(PLAYER_COUNT), 1u);
    EXPECT_EQ(LBU(RACER_COUNT), 6u);
    EXPECT_EQ(calls("view"), std::vector<std::string>{"view 0 0 384 240"}) << "one full-screen view, no split";
    EXPECT_TRUE(calls("bar").empty());
    EXPECT_EQ(calls("world").size(), 1u);
    EXPECT_EQ(LBU(PLAYER_ACTOR), 1u) << "the HUD shows the local player's car";
}

TEST_F(HudFrame, TheWrappersAnswerWhatTheirServicesAnswer) {
    sandbox_fake(MARK, [](const sandbox_args&) { R[2] = 0x55; });
    sandbox_fake(COUNTERS, [](const sandbox_args&) { R[2] = 0x66; });
    EXPECT_EQ(call(FRAME_MARK), 0x55u);
    EXPECT_EQ(call(FRAME_COUNTERS), 0x66u);
    SW(VIEW_COUNT, 0x1234);
    EXPECT_EQ(call(VIEW_COUNT_GET), 0x1234u);
    SW(VIEW_COUNT, 7);
    SW(CAR_COUNT, 9);
    SB(RATE_FLAG, 1);
    EXPECT_EQ(call(DISPLAY_END), 1u);
    EXPECT_EQ(LW(VIEW_COUNT), 7u);
    EXPECT_EQ(LW(CAR_COUNT), 9u);
    EXPECT_EQ(LBU(RATE_FLAG), 1u);
}

struct display_case {
    const char* what;
    std::vector<uint32_t> kinds;
    bool online;
    uint32_t views, cars;
};
SK_PRINT_CASE(display_case, what)

class HudDisplayInit : public HudTest, public ::testing::WithParamInterface<display_case> {};

TEST_P(HudDisplayInit, CountsTheViewsAndCarsAndSwitchesTheOverlayOff) {
    const display_case& c = GetParam();
    for (uint32_t i = 0; i < 160; i++) SB(SETUP + i, 0);
    SB(SETUP + 24, (uint32_t)c.kinds.size());
    for (uint32_t i = 0; i < c.kinds.size(); i++) SB(SETUP + 36 + 13 * i + 9, c.kinds[i]);
    SB(SETUP + 36 + 13 * c.kinds.size() + 9, 1); // a human past the racers does not count
    SB(RATE_FLAG, 1);
    if (c.online) go_online(0);
    EXPECT_EQ(call(DISPLAY_INIT, SETUP), 1u);
    EXPECT_EQ(LW(VIEW_COUNT), c.views);
    EXPECT_EQ(LW(CAR_COUNT), c.cars);
    EXPECT_EQ(LBU(RATE_FLAG), 0u);
}

const display_case DISPLAY_CASES[] = {
    {"one human", {0, 1, 0, 0}, false, 1, 4},
    {"two humans", {1, 1}, false, 2, 2},
    {"no human: one view", {0, 0, 2}, false, 1, 3},
    {"online, whatever the roster", {1, 1, 0, 0, 0, 0}, true, 1, 6},
    // The console counted a view per human; the split layout and the cameras have two.
    {"three humans: two views", {1, 1, 1, 0}, false, 2, 4},
    // And it draw-flagged every racer; there are six actor records.
    {"eight racers: six cars", {1, 0, 0, 0, 0, 0, 0, 0}, false, 1, 6},
};
INSTANTIATE_TEST_SUITE_P(Rosters, HudDisplayInit, ::testing::ValuesIn(DISPLAY_CASES));

// ---------------------------------------------------------------------------
// The frame-rate overlay

class HudFrameRate : public HudTest {};

TEST_F(HudFrameRate, RatesOfElapsedTimesAndTheirTenEntryAverage) {
    struct rate_case {
        uint32_t elapsed, current;
    } cases[] = {{0, 0}, {16, 63}, {17, 59}, {25, 40}, {33, 30}, {34, 29}, {100, 10}, {4096001, 0}};
    for (const auto& c : cases) {
        SW(RATE_RESET, 1);
        call(FRAME_RATE, c.elapsed);
        EXPECT_EQ(LW(RATE_CURRENT), c.current) << c.elapsed;
        EXPECT_EQ(LW(RATE_AVERAGE), c.current / 10) << "after a reset the nine older entries are 0";
        EXPECT_EQ(LW(RATE_RESET), 0u);
    }
    // Ten calls with one time: the average is its rate; then the oldest entries drop out.
    for (int i = 0; i < 10; i++) call(FRAME_RATE, 33);
    EXPECT_EQ(LW(RATE_AVERAGE), 30u);
    const uint32_t more[] = {16, 17, 25};
    for (uint32_t e : more) call(FRAME_RATE, e);
    EXPECT_EQ(LW(RATE_AVERAGE), (63 + 59 + 40 + 7 * 30) / 10u);
    const uint32_t history[] = {40, 59, 63, 30, 30, 30, 30, 30, 30, 30};
    for (uint32_t i = 0; i < 10; i++) EXPECT_EQ(LW(RATE_HISTORY + 4 * i), history[i]) << i;
    // Not cleared without the reset word.
    call(FRAME_RATE, 100);
    EXPECT_EQ(LW(RATE_HISTORY + 4 * 9), 30u);
    EXPECT_EQ(LW(RATE_HISTORY), 10u);
}

TEST_F(HudFrameRate, TheTextIsDrawnInFontZeroEverySixteenPixels) {
    SW(RATE_RESET, 1);
    call(FRAME_RATE, 10); // 100 frames per second: the average 10
    std::vector<glyph> want;
    const std::string text = "10 FPS";
    for (uint32_t i = 0; i < text.size(); i++) want.push_back(at(0, (uint8_t)text[i], 16 + 16 * (int32_t)i, 16, 0));
    EXPECT_EQ(glyphs, want);
    // The length is measured before every character: one more than the characters.
    static int measures;
    measures = 0;
    void (*length)(void) = *psx_slot(STRLEN);
    sandbox_fake(STRLEN, [length](const sandbox_args& a) {
        measures++;
        R[4] = a.a[0];
        length();
    });
    clear();
    call(FRAME_RATE, 10);
    EXPECT_EQ(measures, 7);
    // An empty text draws nothing.
    guest_data_plant_string("frame_rate_format", "");
    clear();
    call(FRAME_RATE, 10);
    EXPECT_TRUE(glyphs.empty());
}

} // namespace

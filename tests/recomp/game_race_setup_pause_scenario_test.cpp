// A pause from start to end on the real machines: the engine's pause on opens the menu (the
// motors silenced and their levels remembered), the pause machine runs a fabricated table of
// the menu's pages with the pages' own callbacks, a scripted pad moves to the sound page,
// holds right across the volume bands (a click only where the volume changed) and ends the
// race, the tick reports the result, and the pause off closes the menu and brings the motors
// back or forgets them by the result; the host's view of the pause follows.
#include <gtest/gtest.h>

#include "runtime/shell/online_glue.h"
#include "tests/recomp/game_input_support.h"
#include "tests/recomp/game_race_setup_pause_support.h"

using namespace pause_test;
using frontend_test::call;

namespace {

constexpr uint32_t PAUSE_ON = 0x80014CD0u, PAUSE_OFF = 0x80014D00u;
using strings = std::vector<std::string>;

class PauseScenario : public PauseMenuTest {
protected:
    uint32_t last = 0;
    void SetUp() override {
        PauseMenuTest::SetUp();
        const page_routines& p0 = PAGE_ROUTINES[0];
        const page_routines& p2 = PAGE_ROUTINES[2];
        const page_routines& p4 = PAGE_ROUTINES[4];
        plant_machine(
            {
                {{MENU_ENTER, p0.place}, {INPUT_STEP, p0.fly_in, p0.frames[0]}, {}, {{5, 1}, {6, 7}}},
                {{}, {INPUT_STEP, p0.fly_in, p0.frames[1]}, {}, {{4, 0}, {3, 2}}},
                {{p2.place}, {INPUT_STEP, REPEAT, p2.fly_in, SOUND_FRAMES[0]}, {}, {{10, 3}, {11, 4}, {9, 5}}},
                {{EFFECTS_UP, POST_ZERO}, {}, {}, {{0, 2}}},
                {{EFFECTS_DOWN, POST_ZERO}, {}, {}, {{0, 2}}},
                {{p4.place}, {INPUT_STEP, p4.fly_in, p4.frames[0]}, {}, {{3, 6}}},
                {{END_MENU, POST_ZERO}, {}, {}, {{0, 7}}},
                {{MENU_LEAVE}, {}, {}, {}},
            },
            7);
        // No controller is plugged in (the pads' answers are the spies'); the motors run.
        input_test::unplug(0);
        input_test::unplug(1);
        SB(INPUT_RECORDS + 25, 200);
        SB(INPUT_RECORDS + 98 + 25, 100);
        SB(INPUT_RECORDS + 24, 1);
        SW(RACE_FLAG, 1);
        SB(PAUSE_BYTE, 0);
        SW(FLYIN_CLOCK, 0);
        SB(PAUSING, 1);
        SB(settings + 2166, 200);
    }
    int state(void) {
        for (int i = 0; i < 8; i++)
            if (LW(LW(MACHINE) + 4 * (uint32_t)i) == LW(MACHINE + 8)) return i;
        return -1;
    }
    void frames(int n) {
        for (int i = 0; i < n; i++) {
            clock += 17;
            last = call(TICK);
        }
    }
    // A press on the pausing pad, then frames until `target` runs its updates.
    void press(uint32_t button, int target) {
        held = {{{0, button}, 1}};
        frames(1);
        held.clear();
        for (int i = 0; i < 8 && !(state() == target && (int16_t)LHU(MACHINE + 20) == 1); i++) frames(1);
        ASSERT_EQ(state(), target) << "after button " << button;
    }
    int host_active(void) {
        R[28] = GAME_GP;
        return host_pause_menu_active();
    }
};

TEST_F(PauseScenario, TheSoundPageAVolumeAcrossItsBandsAndTheRaceEnded) {
    EXPECT_EQ(host_active(), 0);
    call(PAUSE_ON);
    EXPECT_EQ(LBU(INPUT_RECORDS + 25), 0u) << "the motors stop";
    EXPECT_EQ(LBU(INPUT_RECORDS + 24), 0u);
    EXPECT_EQ(LBU(MOTOR_LEVELS), 200u) << "and their levels are remembered";
    EXPECT_EQ(LBU(MOTOR_LEVELS + 1), 100u);
    EXPECT_EQ(host_active(), 1);
    frames(2);
    ASSERT_EQ(state(), 0);
    EXPECT_EQ(LBU(VIBRATION_TIMERS_OFF), 1u);
    // The first page's items fly in from the right; item 0 is red.
    glyph g = glyphs(item(0, 0))[0];
    EXPECT_EQ(g.x, g.tx + 384 - 58);
    auto red = std::find(engine.begin(), engine.end(), "colour 255 0 0");
    ASSERT_NE(red, engine.end());
    EXPECT_EQ(*(red + 1), "glyph S " + std::to_string(g.x) + " " + std::to_string(g.y));

    sounds.clear();
    press(DOWN, 1);
    EXPECT_EQ(sounds, (strings{"effects 200", "click 31"}));
    sounds.clear();
    press(CONFIRM, 2);
    EXPECT_EQ(sounds, (strings{"effects 200", "click 33"}));
    EXPECT_EQ(pause_posts, (std::vector<uint32_t>{5, 3}));

    // Right held: the volume climbs band by band, and at the top it stops without a click.
    sounds.clear();
    held = {{{0, RIGHT}, 1}};
    frames(60);
    held.clear();
    frames(3);
    EXPECT_EQ(sounds, (strings{"effects 204", "click 49", "effects 230", "click 49", "effects 255", "click 49"}));
    EXPECT_EQ(LBU(settings + 2166), 255u);
    ASSERT_EQ(state(), 2);
    engine.clear();
    frames(1);
    red = std::find(engine.begin(), engine.end(), "colour 255 0 0");
    ASSERT_NE(red, engine.end());
    red = std::find(red + 1, engine.end(), "colour 255 0 0");
    ASSERT_NE(red, engine.end()) << "the effect volume's text is red too";
    EXPECT_EQ((red + 1)->substr(0, 8), "glyph 1 ");
    EXPECT_EQ(red->size(), std::string("colour 255 0 0").size());

    sounds.clear();
    press(BACK, 5);
    EXPECT_EQ(sounds, (strings{"effects 255", "click 34"}));
    held = {{{0, CONFIRM}, 1}};
    frames(1);
    held.clear();
    for (int i = 0; i < 10 && last == 0; i++) frames(1);
    EXPECT_EQ(last, 3u) << "the tick reports the end of the race";
    EXPECT_EQ(LBU(VIBRATION_TIMERS_OFF), 0u);
    call(PAUSE_OFF, 3);
    EXPECT_EQ(LBU(MOTOR_LEVELS), 0u) << "an ended race forgets the motors";
    EXPECT_EQ(LBU(MOTOR_LEVELS + 1), 0u);
    EXPECT_EQ(LBU(INPUT_RECORDS + 25), 0u);
    EXPECT_EQ(LBU(PAUSE_BYTE), 0u);
    EXPECT_EQ(host_active(), 0);
}

TEST_F(PauseScenario, StartResumesAndTheMotorsComeBack) {
    call(PAUSE_ON);
    held = {{{0, START}, 1}}; // the press that paused is still held
    frames(4);
    EXPECT_EQ(state(), 0) << "start counts only once released";
    held.clear();
    frames(1);
    held = {{{0, START}, 1}};
    frames(1);
    held.clear();
    for (int i = 0; i < 10 && last == 0; i++) frames(1);
    EXPECT_EQ(last, 1u);
    call(PAUSE_OFF, last);
    EXPECT_EQ(LBU(INPUT_RECORDS + 25), 200u);
    EXPECT_EQ(LBU(INPUT_RECORDS + 98 + 25), 100u);
    EXPECT_EQ(LBU(INPUT_RECORDS + 24), 0u) << "the small motors stay off";
    EXPECT_EQ(host_active(), 0);
}

} // namespace

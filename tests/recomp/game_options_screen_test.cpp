// The options screen on the real front-end runtime with a fabricated state table whose
// options states stand in the shell's nine state words, and the shell's real PC OPTIONS
// hooks: the cursor walked over every row in each music mode and onto the PC OPTIONS row at
// both ends (the sample and song switches on the song row, the arrows of each row), every
// register kept across the hooks' calls back into the game, the input masks by row, the
// sliders saturating with their clicks and the music volume, the markers where the values
// put them, the stereo row, the music mode and song rows, the effect test, the confirms
// (PC OPTIONS opens the settings overlay only offline and posts 10), and the enter, draw
// with the native caption, re-measure, motion and leave steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gfx/skr/capture.h"
#include "runtime/shell/front_hooks.h"
#include "runtime/shell/main_menu.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/shell.h"
#include "tests/recomp/game_input_support.h"
#include "tests/recomp/game_options_support.h"
#include "tests/support/guest_data.h"

using namespace options_test;

namespace {

// The mode byte takes 0, 1 or 2, and the song row 8 belongs to the cursor's walk in mode 2 alone.
constexpr uint32_t MUSIC_MODE_BYTE = 0x800D276Du, STATE_CURRENT = 0x800C5BE4u;
constexpr uint32_t SOUND_SERVICE_SLOT = 28, MUSIC_VOLUME_SLOT = 196, STEREO_SLOT = 224;
constexpr uint32_t BLOCK_DIFFICULTY = 2168;

// The arrow entries' places (left x, right x, y), the put-away entry last.
struct arrow_place {
    int32_t left, right, y, size;
};
// Indexed like ARROW_ENTRIES, so both must keep the same order. ROW_ARROWS gives the index for
// rows 0 to 8: row 5 leads to entry 5 and y 840, row 8 to entry 4 and y 755. Row 9, PC OPTIONS,
// has no word there and uses index 6.
constexpr arrow_place ARROW_PLACES[7] = {{40, 310, 270, 100}, {40, 310, 340, 100}, {40, 310, 410, 100},
                                         {40, 310, 480, 100}, {30, 320, 755, 100}, {40, 310, 840, 100},
                                         {-1, -1, -1, 0}};
// The arrow case table the tests plant: row r's entry.
constexpr uint32_t ROW_ARROWS[9] = {0, 1, 2, 3, 5, 5, 5, 4, 4};
// The mask case table for rows 3..8: stereo, confirm x 3, sides x 2.
const std::vector<uint32_t> MASK_TABLE = {MASK_CASES[0], MASK_CASES[1], MASK_CASES[1],
                                          MASK_CASES[1], MASK_CASES[2], MASK_CASES[2]};

// The hooks are plain functions without a context argument, so the scan count and the online
// answer live at file scope. SetUp zeroes both to keep one test's values out of the next.
int scans;
void count_scan(void) { scans++; }
int online;
int online_active(void) { return online; }

// Runs the game's option routines on guest memory and watches them from two sides: results are
// read back from the cursor, the save block and the layout, while wrappers around some game
// routines note a call and then let the real routine run.
class OptionsScreen : public ::testing::Test {
protected:
    options_runtime o;
    uint32_t layout = 0;
    std::vector<uint32_t> masks;
    std::vector<std::string> calls; // the song switches, music calls and services, in order
    // The order matters: hooks go back to their defaults before the test's own are set, and the
    // runtime starts before the layout is built and the routines are wrapped, because both work on
    // what start() puts in place.
    void SetUp() override {
        settings_reset();
        pc_options_forget();
        front_hooks_set_defaults();
        shell_set_defaults();
        scans = online = 0;
        front_hooks.track_scan = count_scan;
        shell_online.active = online_active;
        o.start();
        using widgets_test::layout_spec;
        layout_spec s;
        // Four text items, then seven objects whose indexes the tests rely on: 0 to 3 are the
        // markers, 4 and 5 the arrows, and 6 is a second LARROW that the arrow steps must not
        // touch.
        s.items.resize(4);
        s.objects = {{"M0"}, {"M1"}, {"M2"}, {"M3"}, {"LARROW"}, {"RARROW"}, {"LARROW"}};
        layout = widgets_test::build_layout(o.fe.b, s);
        o.fe.layouts.table[12] = layout;
        // Object states are 68 bytes long with the scale in the halfword at 64. No arrow step in
        // these tests uses 77, so a write to the duplicate shows up.
        SH(LW(layout + 40) + 68 * 6 + 64, 77); // the second object of the left arrow's name
        guest_data_plant_values("menu_layout_table", o.fe.layouts.table);
        guest_data_plant_string("options_backdrop_name", "OPTBG");
        guest_data_plant_values("options_arrow_names", {o.fe.b.string("LARROW"), o.fe.b.string("RARROW")});
        std::vector<uint32_t> cases;
        for (uint32_t r : ROW_ARROWS) cases.push_back(ARROW_ENTRIES[r]);
        guest_data_plant_values("options_arrow_cases", cases);
        guest_data_plant_values("options_mask_cases", MASK_TABLE);
        // The machine's current state is one of the options states the shell knows.
        SW(options_state_words[4], LW(STATE_CURRENT));
        SW(SAVE_BLOCK_POINTER, SAVE_BLOCK);
        SB(options_test::OPTIONS_CURSOR, 0);
        // The routine is copied out of its slot before the fake takes the slot; fetched later, it
        // would be the fake calling itself. Register a0 is set again so that the real translator
        // gets the recorded mask.
        void (*real_1)(void) = *psx_slot(TRANSLATE_1);
        sandbox_fake(TRANSLATE_1, [this, real_1](const sandbox_args& a) {
            masks.push_back(a.a[0]);
            R[4] = a.a[0];
            real_1();
        });
        record(SONG_REACHED, "song reached");
        record(SONG_LEFT, "song left");
        record(SONG_NEXT, "next song");
        record(SONG_PREVIOUS, "previous song");
        for (uint32_t slot : {MUSIC_VOLUME_SLOT, STEREO_SLOT}) {
            // The slot is a byte offset into the table, so 196 is word 49. The wrapper goes on the
            // routine found there, and a volume of 250 is noted as "service 196 250".
            uint32_t routine = LW(SYSTEM_TABLE + slot);
            void (*real)(void) = *psx_slot(routine);
            sandbox_fake(routine, [this, real, slot](const sandbox_args& a) {
                calls.push_back("service " + std::to_string(slot) + " " + std::to_string(a.a[0]));
                R[4] = a.a[0];
                real();
            });
        }
    }
    void TearDown() override {
        o.stop();
        pc_options_forget();
        front_hooks_set_defaults();
        shell_set_defaults();
    }
    // Wraps the routine at addr: notes the name, puts the four argument registers a0 to a3 back
    // and runs the real code, so the game still gets the routine's effects.
    void record(uint32_t addr, const std::string& name) {
        void (*real)(void) = *psx_slot(addr);
        sandbox_fake(addr, [this, real, name](const sandbox_args& a) {
            calls.push_back(name);
            for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
            real();
        });
    }
    uint32_t cursor(void) { return LBU(options_test::OPTIONS_CURSOR); }
    uint32_t block(uint32_t off) { return LBU(SAVE_BLOCK + off); }
    // The sounds of the front-end sound service since the last call: "id a1 a2 a3".
    std::vector<std::string> sounds(void) {
        std::vector<std::string> v;
        for (const sandbox_args& a : o.fe.rt.seen[widgets_test::SOUND_SERVICE])
            v.push_back(std::to_string(a.a[0]) + " " + std::to_string(a.a[1]) + " " + std::to_string(a.a[2]) + " " +
                        std::to_string(a.a[3]));
        // Emptying the list lets a bare sounds() call serve as a reset before the step under test.
        o.fe.rt.seen[widgets_test::SOUND_SERVICE].clear();
        return v;
    }
    // The object's target is in words 16 and 20 of its state, apart from the position at word 0,
    // which the marker test expects to stay put.
    std::pair<int32_t, int32_t> target(uint32_t k) {
        uint32_t state = LW(layout + 40) + 68 * k;
        return {(int32_t)LW(state + 16), (int32_t)LW(state + 20)};
    }
    std::pair<int32_t, int32_t> plane(int32_t x, int32_t y) {
        return {(int32_t)call(PLANE_X, (uint32_t)x), (int32_t)call(PLANE_Y, (uint32_t)y)};
    }
    int32_t target_scale(uint32_t k) { return (int16_t)LHU(LW(layout + 40) + 68 * k + 64); }
};

// Takes as many steps as there are rows in either direction, so the cursor wraps once and ends
// where it began. Landing rows and song calls are checked both ways, the arrows on the way down.
TEST_F(OptionsScreen, TheCursorWalksEveryRowAndThePcRowAtBothEndsInEachMusicMode) {
    for (uint32_t mode : {0u, 1u, 2u}) {
        SCOPED_TRACE("music mode " + std::to_string(mode));
        SB(MUSIC_MODE_BYTE, mode);
        SB(options_test::OPTIONS_CURSOR, 0);
        std::vector<uint32_t> rows = {0, 1, 2, 3, 4, 5, 6, 7};
        if (mode == 2) rows.push_back(8);
        rows.push_back(9);
        std::vector<uint32_t> down, up;
        for (size_t i = 0; i < rows.size(); i++) {
            calls.clear();
            o.run(CURSOR_DOWN);
            down.push_back(cursor());
            uint32_t to = cursor();
            // The arrows of the new row (put away on PC OPTIONS).
            const arrow_place& p = ARROW_PLACES[to == 9 ? 6 : ROW_ARROWS[to]];
            EXPECT_EQ(target_scale(4), p.size) << "row " << to;
            EXPECT_EQ(target_scale(5), p.size) << "row " << to;
            EXPECT_EQ(target_scale(6), 77) << "only the first object of the name";
            if (p.size != 0) {
                EXPECT_EQ(target(4), plane(p.left, p.y)) << "row " << to;
                EXPECT_EQ(target(5), plane(p.right, p.y)) << "row " << to;
            }
            // Song calls come from entering or leaving row 8: in mode 2, 7 to 8 gives "song
            // reached" and 8 to 9 "song left". In modes 0 and 1 the step goes from 7 to 9 and
            // gives neither.
            std::vector<std::string> want;
            if (to == 9 && mode == 2) want = {"song left"};
            if (to == 8) want = {"song reached"};
            EXPECT_EQ(calls, want) << "row " << to;
        }
        for (size_t i = 0; i < rows.size(); i++) {
            calls.clear();
            o.run(CURSOR_UP);
            up.push_back(cursor());
            std::vector<std::string> want;
            if (cursor() == 8) want = {"song reached"};
            if (cursor() == 7 && mode == 2) want = {"song left"};
            EXPECT_EQ(calls, want) << "row " << cursor();
        }
        // The row list turned by one place: in mode 0 the walk down visits 1 to 7, then 9, then
        // wraps to 0.
        std::vector<uint32_t> want_down(rows.begin() + 1, rows.end());
        want_down.push_back(0);
        EXPECT_EQ(down, want_down);
        // The first step up from 0 wraps to 9, so the visits are the row list backwards, ending on
        // 0.
        std::vector<uint32_t> want_up(rows.rbegin(), rows.rend());
        EXPECT_EQ(up, want_up);
        // Home: off the song row first.
        SB(options_test::OPTIONS_CURSOR, mode == 2 ? 8 : 5);
        calls.clear();
        o.run(CURSOR_HOME);
        EXPECT_EQ(cursor(), 0u);
        EXPECT_EQ(calls, mode == 2 ? std::vector<std::string>{"song left"} : std::vector<std::string>{});
    }
}

TEST_F(OptionsScreen, EveryRegisterSurvivesTheHooksCallsBackIntoTheGame) {
    SB(MUSIC_MODE_BYTE, 2);
    // These are the four moves onto or off row 9, for which the hook answers 1. Mode 2 makes row 8
    // the neighbour of row 9, so two of them also run a song routine.
    struct hook_case {
        uint32_t from;
        int dir;
        uint32_t to;
    } cases[] = {{8, 1, 9}, {9, -1, 8}, {0, -1, 9}, {9, 1, 0}};
    for (const hook_case& c : cases) {
        SB(options_test::OPTIONS_CURSOR, c.from);
        // A different value in each register catches a swapped pair as well as a lost value.
        // Register 0 is left out because MIPS fixes it at zero.
        for (uint32_t r = 1; r < 32; r++) R[r] = 0x1234000u + r;
        // The stack pointer needs a real RAM address for game code that uses the stack, so it is
        // set and checked apart from the pattern.
        R[29] = 0x801FFF00u;
        HI = 0x5151;
        LO = 0x7373;
        EXPECT_EQ(pc_options_cursor(c.dir), 1);
        EXPECT_EQ(cursor(), c.to);
        for (uint32_t r = 1; r < 32; r++) {
            if (r == 29) continue;
            EXPECT_EQ(R[r], 0x1234000u + r) << "register " << r << " from row " << c.from;
        }
        EXPECT_EQ(R[29], 0x801FFF00u);
        EXPECT_EQ(HI, 0x5151u);
        EXPECT_EQ(LO, 0x7373u);
    }
    // SetUp left the machine offline, so this confirm takes the path that opens the overlay. The
    // new pattern keeps values from the cursor cases from passing as correct.
    SB(options_test::OPTIONS_CURSOR, 9);
    for (uint32_t r = 1; r < 32; r++) R[r] = 0x4321000u + r;
    R[29] = 0x801FFF00u;
    HI = 1;
    LO = 2;
    EXPECT_EQ(pc_options_confirm(), 1);
    for (uint32_t r = 1; r < 32; r++)
        if (r != 29) { EXPECT_EQ(R[r], 0x4321000u + r) << "register " << r; }
    EXPECT_EQ(HI, 1u);
    EXPECT_EQ(LO, 2u);
}

TEST_F(OptionsScreen, TheInputMaskFollowsTheRow) {
    // The base mask is 0x63. Row 3 adds 0x04 with stereo on and 0x08 with it off, rows 4, 6 and 9
    // add 0x10, and rows 7 and 8 add 0x0C: 0x63 | 0x0C = 0x6F.
    struct mask_case {
        uint32_t row, stereo, mask;
    } cases[] = {
        {0, 0, 0x63}, {2, 1, 0x63}, {3, 1, 0x67}, {3, 0, 0x6B}, {4, 0, 0x73},
        {6, 0, 0x73}, {7, 0, 0x6F}, {8, 0, 0x6F}, {9, 0, 0x73},
    };
    for (const mask_case& c : cases) {
        SB(options_test::OPTIONS_CURSOR, c.row);
        SB(SAVE_BLOCK + BLOCK_STEREO, c.stereo);
        masks.clear();
        o.run(OPTIONS_INPUT);
        EXPECT_EQ(masks, std::vector<uint32_t>{c.mask}) << "row " << c.row;
    }
    // The case entries extend the mask in v0 themselves.
    const uint32_t extended[3] = {0x63 | 0x08, 0x63 | 0x10, 0x63 | 0x0C};
    // Entered directly at their addresses, the cases need the base mask in v0, which is R[2],
    // beforehand. Stereo is 0, so the first one adds 0x08 and not 0x04.
    for (uint32_t k = 0; k < 3; k++) {
        SB(SAVE_BLOCK + BLOCK_STEREO, 0);
        masks.clear();
        R[2] = 0x63;
        sandbox_call(MASK_CASES[k]);
        EXPECT_EQ(masks, std::vector<uint32_t>{extended[k]}) << k;
    }
    // Left and right through the translator on the music mode row.
    SB(options_test::OPTIONS_CURSOR, 7);
    // A pass with idle pads, its events dropped, comes first, so the 46 below belongs to the left
    // press.
    set_pads(0, 0);
    o.run(OPTIONS_INPUT);
    take_events();
    set_pads(input_test::LEFT, 0);
    o.run(OPTIONS_INPUT);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{46});
}

TEST_F(OptionsScreen, SlidersSaturateAtBothEndsWithTheirClicksAndTheMusicVolume) {
    // A step is 10, cut to the range 0 to 255. The click sounds when the new value lies between
    // the ends: 11 down to 1 clicks, 10 down to 0 does not. On row 1 the volume service is called
    // even when the value stays at 255.
    struct step_case {
        const char* what;
        uint32_t row, offset, from, step, to;
        std::vector<std::string> sounds;
        bool volume;
    } cases[] = {
        {"difficulty down", 0, BLOCK_DIFFICULTY, 100, SLIDER_DOWN, 90, {"48 1 4096 4096"}, false},
        {"difficulty down to 0", 0, BLOCK_DIFFICULTY, 10, SLIDER_DOWN, 0, {}, false},
        {"difficulty up to 255", 0, BLOCK_DIFFICULTY, 245, SLIDER_UP, 255, {}, false},
        {"music up", 1, BLOCK_MUSIC, 240, SLIDER_UP, 250, {"49 1 4096 4096"}, true},
        {"music up at 255", 1, BLOCK_MUSIC, 255, SLIDER_UP, 255, {}, true},
        {"music down at 5", 1, BLOCK_MUSIC, 5, SLIDER_DOWN, 0, {}, true},
        {"effects down", 2, BLOCK_EFFECT, 11, SLIDER_DOWN, 1, {"48 1 4096 4096"}, false},
        {"effects up", 2, BLOCK_EFFECT, 244, SLIDER_UP, 254, {"49 1 4096 4096"}, false},
        {"the stereo row takes no slider step", 3, BLOCK_STEREO, 1, SLIDER_UP, 1, {}, false},
    };
    for (const step_case& c : cases) {
        SB(options_test::OPTIONS_CURSOR, c.row);
        SB(SAVE_BLOCK + c.offset, c.from);
        sounds();
        calls.clear();
        o.run(c.step);
        EXPECT_EQ(block(c.offset), c.to) << c.what;
        EXPECT_EQ(sounds(), c.sounds) << c.what;
        EXPECT_EQ(calls, c.volume ? std::vector<std::string>{"service 196 " + std::to_string(c.to)}
                                  : std::vector<std::string>{})
            << c.what;
    }
    // The walk upwards from 0 and back.
    SB(options_test::OPTIONS_CURSOR, 2);
    SB(SAVE_BLOCK + BLOCK_EFFECT, 0);
    std::vector<uint32_t> walk;
    // Step i leaves 10 * (i + 1): walk[23] is 240 and walk[24] is 250, then 260 is cut to 255 and
    // the last step stays there.
    for (int i = 0; i < 27; i++) {
        o.run(SLIDER_UP);
        walk.push_back(block(BLOCK_EFFECT));
    }
    EXPECT_EQ(walk[23], 240u);
    EXPECT_EQ(walk[24], 250u);
    EXPECT_EQ(walk[25], 255u);
    EXPECT_EQ(walk[26], 255u);
    // Without save data the steps change nothing.
    SW(SAVE_BLOCK_POINTER, 0);
    // With a null save pointer the step reports the problem on stderr, which run() keeps in the
    // log. SetUp installs the pointer again for the next test.
    o.run(SLIDER_UP);
    EXPECT_NE(o.log.find("no save data installed"), std::string::npos) << o.log;
}

TEST_F(OptionsScreen, TheSliderHoldPostsTheHeldSideOnTheSliderRows) {
    // A pass posts one event: 94 for left, 95 for right, 10 when no side counts. With both held,
    // left wins. Rows 3 and 9 are not sliders, so a held side gives 10 there.
    struct hold_case {
        uint32_t row;
        uint16_t pad;
        uint32_t event;
    } cases[] = {{0, input_test::LEFT, 94},  {1, input_test::RIGHT, 95},
                 {2, input_test::LEFT | input_test::RIGHT, 94}, {2, 0, 10},
                 {3, input_test::LEFT, 10}, {9, input_test::RIGHT, 10}};
    for (const hold_case& c : cases) {
        SB(options_test::OPTIONS_CURSOR, c.row);
        set_pads(c.pad, 0);
        o.run(SLIDER_HOLD);
        EXPECT_EQ(take_events(), std::vector<uint32_t>{c.event}) << c.row << " " << c.pad;
    }
}

TEST_F(OptionsScreen, TheMarkersFollowTheValues) {
    // A slider's x is 485 + (value * 6906 >> 12): 255 gives 485 + 429 = 914, 128 gives 700 and 1
    // gives 486. Stereo has two places, 485 and 915, the second one past the sliders' end.
    struct marker_case {
        uint32_t difficulty, music, effects, stereo;
        int32_t x[4];
    } cases[] = {
        {0, 255, 128, 1, {485, 914, 485 + (128 * 6906 >> 12), 915}},
        {255, 0, 1, 0, {914, 485, 486, 485}},
    };
    for (const marker_case& c : cases) {
        SB(SAVE_BLOCK + BLOCK_DIFFICULTY, c.difficulty);
        SB(SAVE_BLOCK + BLOCK_MUSIC, c.music);
        SB(SAVE_BLOCK + BLOCK_EFFECT, c.effects);
        SB(SAVE_BLOCK + BLOCK_STEREO, c.stereo);
        uint32_t state0 = LW(layout + 40);
        uint32_t position = LW(state0);
        o.run(MARKERS);
        const int32_t ys[4] = {285, 395, 470, 565};
        for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(target(k), plane(c.x[k], ys[k])) << k;
        EXPECT_EQ(LW(state0), position) << "only the drawn position moves";
    }
}

TEST_F(OptionsScreen, TheStereoMusicModeAndSongRowsTakeLeftAndRight) {
    SB(options_test::OPTIONS_CURSOR, 3);
    o.run(ROW_LEFT);
    EXPECT_EQ(block(BLOCK_STEREO), 0u);
    o.run(ROW_RIGHT);
    EXPECT_EQ(block(BLOCK_STEREO), 1u);
    EXPECT_EQ(calls, (std::vector<std::string>{"service 224 0", "service 224 1"}));

    SB(options_test::OPTIONS_CURSOR, 7);
    SB(MUSIC_MODE_BYTE, 0);
    std::vector<uint32_t> modes;
    // The mode wraps at both ends: from 0, left gives 2, 1, 0 and right then gives 1, 2, 0.
    for (int i = 0; i < 3; i++) {
        o.run(ROW_LEFT);
        modes.push_back(LBU(MUSIC_MODE_BYTE));
    }
    for (int i = 0; i < 3; i++) {
        o.run(ROW_RIGHT);
        modes.push_back(LBU(MUSIC_MODE_BYTE));
    }
    EXPECT_EQ(modes, (std::vector<uint32_t>{2, 1, 0, 1, 2, 0}));
    // The text number is 255 plus the mode: L255 here, L256 for mode 1 and L257 for mode 2.
    EXPECT_EQ(item_at(layout, 3).text, "L255") << "the random mode's name";
    EXPECT_EQ(item_at(layout, 0).text, "-") << "no song row outside mode 2";
    // Writing the byte directly changes no text, so the texts checked below come from the song
    // steps.
    SB(MUSIC_MODE_BYTE, 2);
    SB(options_test::OPTIONS_CURSOR, 8);
    calls.clear();
    o.run(ROW_RIGHT);
    o.run(ROW_LEFT);
    EXPECT_EQ(calls, (std::vector<std::string>{"next song", "previous song"}));
    EXPECT_EQ(item_at(layout, 0).text, "L98");
    EXPECT_EQ(item_at(layout, 3).text, "L257");
    // Other rows take neither.
    SB(options_test::OPTIONS_CURSOR, 4);
    calls.clear();
    o.run(ROW_LEFT);
    o.run(ROW_RIGHT);
    EXPECT_TRUE(calls.empty());
}

TEST_F(OptionsScreen, TheEffectTestPlaysAtTheEffectVolumeOnItsRowOnly) {
    // The effect volume is scaled from 0..255 to 0..4096: 128 * 4096 / 255 gives 2056. At volume 0
    // the sound is still requested, with 0 as its volume.
    struct test_case {
        uint32_t row, volume;
        std::vector<std::string> sounds;
    } cases[] = {{2, 255, {"56 1 4096 4096"}}, {2, 128, {"56 1 2056 4096"}}, {2, 0, {"56 1 0 4096"}}, {1, 255, {}}};
    for (const test_case& c : cases) {
        SB(options_test::OPTIONS_CURSOR, c.row);
        SB(SAVE_BLOCK + BLOCK_EFFECT, c.volume);
        sounds();
        o.run(EFFECT_TEST);
        EXPECT_EQ(sounds(), c.sounds) << c.row << " " << c.volume;
    }
}

TEST_F(OptionsScreen, ConfirmingPcOptionsOpensTheSettingsOverlayOnlyOffline) {
    // Event 10 does not tell whether the overlay opened, since row 0 and the online case post it
    // too; hence the separate look at settings_is_open. Rows 4, 5 and 6 post 96, 98 and 97, which
    // is not row order.
    struct confirm_case {
        uint32_t row;
        int online;
        uint32_t event;
        int open;
    } cases[] = {{4, 0, 96, 0}, {5, 0, 98, 0}, {6, 0, 97, 0}, {0, 0, 10, 0}, {9, 1, 10, 0}, {9, 0, 10, 1}};
    for (const confirm_case& c : cases) {
        pc_options_forget();
        online = c.online;
        SB(options_test::OPTIONS_CURSOR, c.row);
        int before = scans;
        o.run(OPTIONS_CONFIRM);
        EXPECT_EQ(take_events(), std::vector<uint32_t>{c.event}) << c.row;
        EXPECT_EQ(settings_is_open(), c.open) << c.row << " online " << c.online;
        EXPECT_EQ(scans - before, c.open) << "the custom tracks listed afresh";
    }
}

TEST_F(OptionsScreen, TheScreensStepsAndTheNativeCaption) {
    // The walk cannot reach row 8 in mode 1, so this pair shows that entering does not correct the
    // row.
    SB(MUSIC_MODE_BYTE, 1);
    SB(options_test::OPTIONS_CURSOR, 8);
    o.fe.texture_sets.clear();
    o.run(OPTIONS_ENTER);
    EXPECT_EQ(cursor(), 8u) << "the cursor keeps its row";
    EXPECT_EQ(LBU(0x800D2770u), 0u) << "the fade up";
    ASSERT_FALSE(o.fe.texture_sets.empty());
    EXPECT_NE(o.fe.texture_sets.back().find("OPTBG"), std::string::npos);
    EXPECT_EQ(item_at(layout, 3).text, "L256") << "the music texts";
    EXPECT_EQ(target_scale(4), 100) << "the arrows placed";
    o.run(OPTIONS_MOTION);
    o.run(OPTIONS_REMEASURE);
    o.run(OPTIONS_NOTHING);
    EXPECT_EQ(take_events(), std::vector<uint32_t>{});

    // Row 8 is drawn with layout item 0, the song text, and the other two rows pass 0xFFFFFFFF
    // instead. The PC OPTIONS caption is there in all three draws; row 9 highlights it and adds a
    // second caption, ">".
    for (uint32_t row : {8u, 9u, 3u}) {
        SB(options_test::OPTIONS_CURSOR, row);
        o.fe.draws.clear();
        o.run(OPTIONS_DRAW);
        ASSERT_EQ(o.fe.draws.size(), 1u);
        EXPECT_EQ(o.fe.draws[0].layout, layout);
        EXPECT_EQ(o.fe.draws[0].item, row == 8 ? 0u : 0xFFFFFFFFu) << row;
        EXPECT_EQ(o.fe.draws[0].option, row) << row;
        ASSERT_EQ(skr_menu_caption_count, row == 9 ? 2 : 1) << row;
        EXPECT_STREQ(skr_menu_captions[0].text, "PC OPTIONS");
        EXPECT_EQ(skr_menu_captions[0].x, 310);
        EXPECT_EQ(skr_menu_captions[0].y, 892);
        EXPECT_EQ(skr_menu_captions[0].scale, 34);
        EXPECT_EQ(skr_menu_captions[0].highlighted, row == 9 ? 1 : 0);
        if (row == 9) { EXPECT_STREQ(skr_menu_captions[1].text, ">"); }
    }
    // Outside the options states no caption is added.
    SW(options_state_words[4], 0x12345678u);
    // The draw before this one left one caption, so a count of 0 means that the list is emptied as
    // well as not added to.
    o.run(OPTIONS_DRAW);
    EXPECT_EQ(skr_menu_caption_count, 0);

    SB(0x800D2770u, 0);
    o.run(OPTIONS_LEAVE);
    EXPECT_EQ(LBU(0x800D2770u), 1u) << "the fade down";
}

TEST_F(OptionsScreen, TheArrowPlacerMovesOnlyTheFirstObjectOfTheName) {
    // Arrow 0 is object 4 and arrow 1 is object 5. The size is stored in all three cases, but the
    // target stays when x and y are both -1; x of -1 with y 300 is an ordinary place.
    struct place_case {
        uint32_t arrow;
        int32_t x, y;
        uint32_t size;
        bool moves;
    } cases[] = {{0, 200, 300, 80, true}, {1, -1, 300, 60, true}, {0, -1, -1, 0, false}};
    for (const place_case& c : cases) {
        uint32_t k = 4 + c.arrow;
        std::pair<int32_t, int32_t> before = target(k);
        call(ARROW_PLACE, c.arrow, (uint32_t)c.x, (uint32_t)c.y, c.size);
        EXPECT_EQ(target_scale(k), (int32_t)c.size);
        if (c.moves) EXPECT_EQ(target(k), plane(c.x, c.y));
        else EXPECT_EQ(target(k), before);
        EXPECT_EQ(target_scale(6), 77);
    }
    // An entry word that names none of the arrow entries is followed out.
    guest_data_plant_values("options_arrow_cases", {0x80093654u, 0, 0, 0, 0, 0, 0, 0, 0});
    // Row 0 now leads to OPTIONS_NOTHING, which places no arrows, so the scale is still the 0
    // stored by the last case above.
    SB(options_test::OPTIONS_CURSOR, 0);
    call(ARROW_STEP);
    EXPECT_EQ(target_scale(4), 0) << "unchanged from the last put-away";
    for (uint32_t e = 0; e < 7; e++) {
        call(ARROW_ENTRIES[e]);
        EXPECT_EQ(target_scale(4), ARROW_PLACES[e].size) << e;
        if (ARROW_PLACES[e].size) {
            EXPECT_EQ(target(4), plane(ARROW_PLACES[e].left, ARROW_PLACES[e].y)) << e;
        }
    }
}

} // namespace

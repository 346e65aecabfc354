// The PC options page without a window: what every row kind shows and how it changes its
// setting, the lists and their scrolling, binding waits, opening and closing, and the page
// being composed only when something changed.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/mods/mods.h"
#include "runtime/shell/front_hooks.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/shell.h"
#include "tests/shell/pc_options_test.h"
#include "tests/support/sdl_events.h"
#include "tests/support/tempdir.h"

namespace {
// State behind the fake track list. It sits at file scope because the hooks are plain functions
// with no object to carry it. -1 stands for the game's own tracks, 0 and 1 for the two custom
// ones; track_scans counts calls of the scan hook.
int track = -1, track_scans;
int two_tracks(void) { return 2; }
int selected_track(void) { return track; }
void select_track(int i) { track = i; }
void scan_tracks(void) { track_scans++; }
// Two names cover the custom tracks because two_tracks reports 2, so a valid index is -1, 0 or 1.
const char* track_name(int i) { return i < 0 ? "Original tracks" : i == 0 ? "Canyon" : "Dunes"; }
int bloom_offs, shader_offs;
// Counts just the calls that switch bloom off: level 0 adds 1, another level adds nothing.
void bloom_set(int level) { bloom_offs += level == 0; }
void shader_disable(void) { shader_offs++; }

// Builds a row with a zeroed label, so pc_value and pc_change have to work from kind and arg
// alone. arg picks the action on a binding row and the mod on a mod row.
settings_row row(int32_t kind, int32_t arg = 0) { return settings_row{kind, arg, {}}; }
// Gives the text pc_value writes for a row. The return makes a std::string copy before the local
// buffer goes away.
std::string value(int32_t kind, int32_t arg = 0) {
    char v[128];
    pc_value(row(kind, arg), v, sizeof v);
    return v;
}

class PcOptionsRows : public PcOptionsTest {
protected:
    // Runs the base fixture first, then puts the fake track list and the counting hooks on top of
    // what it set up.
    void SetUp() override {
        PcOptionsTest::SetUp();
        front_hooks.track_count = two_tracks;
        front_hooks.track_selected = selected_track;
        front_hooks.track_select = select_track;
        front_hooks.track_scan = scan_tracks;
        front_hooks.track_name = track_name;
        track = -1;
        // These are globals shared by the tests of one process, so a count left by an earlier test
        // would break the exact numbers expected here.
        track_scans = bloom_offs = shader_offs = 0;
        settings_hooks.bloom_set = bloom_set;
        settings_hooks.shader_disable = shader_disable;
    }
    // Puts the default settings hooks back after the base teardown. That also undoes the scancode
    // hooks one test installs for itself.
    void TearDown() override {
        PcOptionsTest::TearDown();
        settings_hooks_set_defaults();
    }
    // Passes one event to the page and returns its answer: 1 when the page consumed it, 0 when it
    // left it alone.
    int send(SDL_Event e) { return settings_event(&e, nullptr); }
    // Presses the keys in order and drops the answers, so a test that cares whether a key was
    // consumed calls send instead.
    void keys(std::initializer_list<SDL_Keycode> ks) {
        for (SDL_Keycode k : ks) send(sdl_key(k));
    }
};
} // namespace

TEST_F(PcOptionsRows, OpeningStartsOnWindowSizeWithBothSubPagesClosed) {
    // The mod has to be on disk before the page opens, since opening is what lists the mods.
    ASSERT_TRUE(write_file(dir.file("mods/alpha/CARS.BIG"), "x"));
    // Every field gets a value opening must replace; from a fresh page the zero checks below would
    // pass even if nothing were reset.
    pc_page.pc_sel = 5;
    pc_page.pc_top = 3;
    pc_page.pc_controls = 1;
    pc_page.waiting = 2;
    settings_open_pc();
    EXPECT_EQ(settings_is_open(), 1);
    EXPECT_EQ(pc_page.pc_open, 1);
    EXPECT_EQ(pc_page.pc_sel, 0);
    EXPECT_EQ(pc_page.pc_top, 0);
    EXPECT_EQ(pc_page.pc_controls, 0);
    EXPECT_EQ(pc_page.pc_mods, 0);
    EXPECT_EQ(pc_page.waiting, 0);
    EXPECT_EQ(pc_page.pc_dirty, 1);
    EXPECT_EQ(mods_count(), 1) << "the mods are listed afresh";
    EXPECT_EQ(track_scans, 1);
}

TEST_F(PcOptionsRows, EveryKindChangesItsSettingByItsRule) {
    // One change and its expected result. before sets the starting value; when it is null the step
    // goes on from what the previous one left, so such steps depend on their order. A dir of 0
    // changes nothing and just checks the field and the text shown.
    struct step {
        const char* what;
        int32_t kind;
        std::function<void()> before;
        int dir;
        std::function<int32_t()> field;
        int32_t want;
        std::string shows;
    };
    auto fps = [] { return cfg.render_fps; };
    auto boost = [] { return cfg.sfxboost; };
    // The frame rate chain starts at 60 and runs 120, 144, 0 (Unlimited) and back to 60. A rate
    // outside that list, such as 75, goes to 60 forward and to 144 backward. Boost goes from 21 to
    // 24, then wraps to 0, and one step back gives 24 again. The resolution step starts from
    // preset 1, and the step after it finds preset 3, which shows as Custom.
    const step steps[] = {
        {"frame rate forward from 60", PC_ROW_FRAME_RATE, [] { cfg.render_fps = 60; }, +1, fps, 120, "120 FPS"},
        {"then 144", PC_ROW_FRAME_RATE, nullptr, +1, fps, 144, "144 FPS"},
        {"then Unlimited", PC_ROW_FRAME_RATE, nullptr, +1, fps, 0, "Unlimited"},
        {"then 60 again", PC_ROW_FRAME_RATE, nullptr, +1, fps, 60, "60 FPS"},
        {"backward from 60", PC_ROW_FRAME_RATE, nullptr, -1, fps, 0, "Unlimited"},
        {"backward from Unlimited", PC_ROW_FRAME_RATE, nullptr, -1, fps, 144, "144 FPS"},
        {"another rate forward", PC_ROW_FRAME_RATE, [] { cfg.render_fps = 75; }, +1, fps, 60, "60 FPS"},
        {"another rate backward", PC_ROW_FRAME_RATE, [] { cfg.render_fps = 75; }, -1, fps, 144, "144 FPS"},
        {"boost from 21", PC_ROW_SFX_BOOST, [] { cfg.sfxboost = 21; }, +1, boost, 24, "+24 dB"},
        {"boost above 24 wraps", PC_ROW_SFX_BOOST, nullptr, +1, boost, 0, "Off"},
        {"boost below 0 wraps", PC_ROW_SFX_BOOST, nullptr, -1, boost, 24, "+24 dB"},
        {"aspect wraps forward", PC_ROW_ASPECT, [] { cfg.aspect = 3; }, +1, [] { return cfg.aspect; }, 0, "4:3 (original)"},
        {"aspect wraps back", PC_ROW_ASPECT, nullptr, -1, [] { return cfg.aspect; }, 3, "Ultrawide 21:9"},
        {"vsync", PC_ROW_VSYNC, [] { cfg.vsync = 1; }, +1, [] { return cfg.vsync; }, 0, "Off"},
        {"window mode wraps", PC_ROW_WINDOW_MODE, [] { cfg.fullscreen = 2; }, +1, [] { return cfg.fullscreen; }, 0,
         "Windowed"},
        {"window mode back", PC_ROW_WINDOW_MODE, nullptr, -1, [] { return cfg.fullscreen; }, 2, "Borderless"},
        {"window size wraps", PC_ROW_WINDOW_SIZE, [] { cfg.window_size = nwins - 1; }, +1,
         [] { return cfg.window_size; }, 0, "640x480"},
        {"window size back", PC_ROW_WINDOW_SIZE, nullptr, -1, [] { return cfg.window_size; }, nwins - 1,
         wins[nwins - 1].label},
        {"resolution wraps", PC_ROW_RESOLUTION, [] { cfg.res = 10; cfg.preset = 1; }, +1, [] { return cfg.res; }, 0,
         "Match window"},
        {"and makes the look Custom", PC_ROW_PRESET, nullptr, 0, [] { return cfg.preset; }, 3, "Custom"},
        {"filter", PC_ROW_FILTER, [] { cfg.filter = 0; cfg.preset = 1; }, +1, [] { return cfg.filter; }, 1,
         "Smooth (bilinear)"},
        {"dithering", PC_ROW_DITHER, [] { cfg.dither = 1; cfg.preset = 1; }, +1, [] { return cfg.dither; }, 0, "Off"},
        {"scaling", PC_ROW_SCALING, [] { cfg.smooth = 0; cfg.preset = 0; }, -1, [] { return cfg.smooth; }, 1, "Smooth"},
        {"input mode", PC_ROW_INPUT_MODE, [] { cfg.input = 0; }, -1, [] { return cfg.input; }, 2, "Keyboard only"},
        {"local players", PC_ROW_LOCAL_PLAYERS, [] { cfg.local_play = 2; }, +1, [] { return cfg.local_play; }, 0,
         "Two gamepads (+ P1 keyboard)"},
        {"music end", PC_ROW_MUSIC_END, [] { cfg.musicend = 1; }, +1, [] { return cfg.musicend; }, 2, "Next song"},
        {"player 1 stick", PC_ROW_P1_STICK, [] { cfg.stick = 1; }, -1, [] { return cfg.stick; }, 0, "Off"},
        {"player 2 stick", PC_ROW_P2_STICK, [] { cfg.stick2 = 0; }, +1, [] { return cfg.stick2; }, 1, "On"},
        {"custom track forward", PC_ROW_CUSTOM_TRACK, [] { track = -1; }, +1, [] { return (int32_t)track; }, 0, "Canyon"},
        {"custom track to the last", PC_ROW_CUSTOM_TRACK, nullptr, +1, [] { return (int32_t)track; }, 1, "Dunes"},
        {"custom track wraps to the game's", PC_ROW_CUSTOM_TRACK, nullptr, +1, [] { return (int32_t)track; }, -1,
         "Original tracks"},
        {"custom track backward", PC_ROW_CUSTOM_TRACK, nullptr, -1, [] { return (int32_t)track; }, 1, "Dunes"},
        {"reset controls does nothing here", PC_ROW_RESET_CONTROLS, [] { cfg.keys[0] = 5; }, +1,
         [] { return cfg.keys[0]; }, 5, ""},
    };
    for (const step& s : steps) {
        // Names the step in a failure message, as the checks below are the same lines for every
        // step.
        SCOPED_TRACE(s.what);
        if (s.before) s.before();
        // A step with dir 0 skips the change, so it sees the side effect of the step before it,
        // such as the preset turned to Custom by a new resolution.
        if (s.dir) pc_change(row(s.kind), s.dir);
        EXPECT_EQ(s.field(), s.want);
        EXPECT_EQ(value(s.kind), s.shows);
    }
}

TEST_F(PcOptionsRows, PresetStepsThroughTheThreeLooksAndPerformanceSwitchesTheExtrasOff) {
    // Custom can be left in both directions: forward leads to Modern, backward to Performance. One
    // more step forward from Performance wraps to Classic.
    cfg.preset = SETTINGS_PRESET_CUSTOM;
    pc_change(row(PC_ROW_PRESET), +1);
    EXPECT_EQ(cfg.preset, SETTINGS_PRESET_MODERN);
    EXPECT_EQ(cfg.filter, 1);
    EXPECT_EQ(value(PC_ROW_PRESET), "Modern");
    // Neither counter goes below 0, so a sum of 0 proves that Modern called neither hook.
    EXPECT_EQ(bloom_offs + shader_offs, 0);
    // Starts from Custom again so that the backward step is measured from the same place as the
    // forward one.
    cfg.preset = SETTINGS_PRESET_CUSTOM;
    pc_change(row(PC_ROW_PRESET), -1);
    EXPECT_EQ(cfg.preset, SETTINGS_PRESET_PERFORMANCE);
    EXPECT_EQ(cfg.res, 2);
    // Exactly one call of each hook: choosing Performance turns bloom and the shader off through
    // the hooks, besides setting its own fields such as res.
    EXPECT_EQ(bloom_offs, 1);
    EXPECT_EQ(shader_offs, 1);
    pc_change(row(PC_ROW_PRESET), +1);
    EXPECT_EQ(cfg.preset, SETTINGS_PRESET_CLASSIC);
    EXPECT_EQ(cfg.dither, 1);
    EXPECT_EQ(value(PC_ROW_PRESET), "Classic");
}

TEST_F(PcOptionsRows, BindingValuesAndOriginalAssets) {
    // Keys are stored as SDL scancodes, with 0 for none. Pads hold an SDL controller button or one
    // of the SETTINGS_PAD values, which cover what is not a button: the triggers and no binding.
    cfg.keys[0] = SDL_SCANCODE_UP;
    cfg.keys2[13] = 0;
    cfg.pads[4] = SETTINGS_PAD_LEFT_TRIGGER;
    cfg.pads2[1] = SETTINGS_PAD_NONE;
    // Past the end of SDL's controller buttons, so there is no name to show and the row falls back
    // to "none".
    cfg.pads2[2] = 55;
    cfg.pads[0] = SDL_CONTROLLER_BUTTON_DPAD_UP;
    EXPECT_EQ(value(PC_ROW_P1_KEY, 0), "Up");
    EXPECT_EQ(value(PC_ROW_P2_KEY, 13), "none");
    EXPECT_EQ(value(PC_ROW_P1_PAD, 4), "lefttrigger");
    EXPECT_EQ(value(PC_ROW_P2_PAD, 1), "none");
    EXPECT_EQ(value(PC_ROW_P2_PAD, 2), "none") << "a button SDL cannot name";
    EXPECT_EQ(value(PC_ROW_P1_PAD, 0), "dpup");
    // pc_change must leave binding rows alone, or pressing left or right while moving through the
    // list would alter a binding.
    pc_change(row(PC_ROW_P1_KEY, 0), +1);
    EXPECT_EQ(cfg.keys[0], SDL_SCANCODE_UP) << "bindings change only through a wait";

    cfg.original_assets = 0;
    pc_change(row(PC_ROW_ORIGINAL_ASSETS), +1);
    EXPECT_EQ(cfg.original_assets, 1);
    // The change reaches the process environment at once, not just cfg, so code that reads the
    // variable sees the new choice.
    EXPECT_STREQ(std::getenv("SK_ORIGINAL_ASSETS"), "1");
    EXPECT_EQ(value(PC_ROW_ORIGINAL_ASSETS), "On");
    // With two values, backward toggles just as forward does: 1 becomes 0.
    pc_change(row(PC_ROW_ORIGINAL_ASSETS), -1);
    EXPECT_STREQ(std::getenv("SK_ORIGINAL_ASSETS"), "0");
}

TEST_F(PcOptionsRows, ModRowsToggleAndSaveTheModList) {
    // One file in alpha and two in beta make the two mods tell apart by their file count; the text
    // for beta must say 2 files.
    ASSERT_TRUE(write_file(dir.file("mods/alpha/CARS.BIG"), "x"));
    ASSERT_TRUE(write_file(dir.file("mods/beta/A.BIN"), "y"));
    ASSERT_TRUE(write_file(dir.file("mods/beta/B.BIN"), "z"));
    settings_open_pc();
    ASSERT_EQ(mods_count(), 2);
    // Records the mod states as the ones in effect. The toggle below then differs from them, which
    // is what makes the row say "restart".
    mods_snapshot(); // as a core reset applies them
    // The MODS entry of the main list has the same kind as a single mod's row, so the kind alone
    // does not tell the two apart.
    EXPECT_EQ(pc_main_row(8).kind, PC_ROW_MOD);
    // Row 0 of the MODS page is the custom track, so mod i is on row i + 1 and row 2 is mod 1.
    // With two mods BACK follows on row 3.
    const settings_row beta = pc_mods_row(2);
    EXPECT_EQ(beta.kind, PC_ROW_MOD);
    EXPECT_STREQ(beta.label, mods_name(1));
    // The starting state is read, not assumed: the test needs the toggle to flip it, whichever way
    // it stood.
    const int before = mods_enabled(1);
    pc_change(beta, +1);
    EXPECT_NE(mods_enabled(1), before);
    // The mod list is written by the change itself; the page is still open here.
    EXPECT_NE(read_file_or_missing(dir.file("mods/mods.ini")), "<missing>");
    EXPECT_EQ(value(PC_ROW_MOD, 1), std::string(mods_enabled(1) ? "On" : "Off") + " - restart (2 files)");
    EXPECT_EQ(pc_mods_row(0).kind, PC_ROW_CUSTOM_TRACK);
    EXPECT_EQ(pc_mods_row(3).kind, PC_ROW_BACK);
}

TEST_F(PcOptionsRows, ListsAndTheirRows) {
    const char* main_labels[PC_MAIN_ROWS] = {"WINDOW SIZE", "MONITOR", "FULL SCREEN", "ASPECT RATIO", "VSYNC",
                                             "FRAME RATE", "GRAPHICS PRESET", "CONTROLS", "MODS", "ORIGINAL ASSETS"};
    for (int i = 0; i < PC_MAIN_ROWS; i++) EXPECT_STREQ(pc_main_row(i).label, main_labels[i]);
    // Checks the edges of each block. Rows 0 to 2 are the input mode, local players and player 1's
    // stick, 3 to 16 player 1's keys and 17 to 30 the pad. Row 31 is player 2's stick, 32 to 45
    // the keys, 46 to 59 the pad. Within a block arg is the row less the block's first row: 39 -
    // 32 = 7, TRIANGLE.
    const struct {
        int index;
        int32_t kind, arg;
        const char* label;
    } ctl[] = {
        {0, PC_ROW_INPUT_MODE, 0, "INPUT MODE"},  {1, PC_ROW_LOCAL_PLAYERS, 0, "LOCAL PLAYERS"},
        {2, PC_ROW_P1_STICK, 0, "P1 LEFT STICK"}, {3, PC_ROW_P1_KEY, 0, "P1 KEY UP"},
        {16, PC_ROW_P1_KEY, 13, "P1 KEY SELECT"}, {17, PC_ROW_P1_PAD, 0, "P1 PAD UP"},
        {30, PC_ROW_P1_PAD, 13, "P1 PAD SELECT"}, {31, PC_ROW_P2_STICK, 0, "P2 LEFT STICK"},
        {39, PC_ROW_P2_KEY, 7, "P2 KEY TRIANGLE"}, {46, PC_ROW_P2_PAD, 0, "P2 PAD UP"},
        {59, PC_ROW_P2_PAD, 13, "P2 PAD SELECT"}, {60, PC_ROW_RESET_CONTROLS, 0, "RESET CONTROLS"},
        {61, PC_ROW_BACK, 0, "BACK"},
    };
    for (const auto& c : ctl) {
        const settings_row r = pc_ctl_row(c.index);
        EXPECT_EQ(r.kind, c.kind) << c.index;
        EXPECT_EQ(r.arg, c.arg) << c.index;
        EXPECT_STREQ(r.label, c.label);
    }
}

TEST_F(PcOptionsRows, MainListWrapsScrollsAndBackClosesAndSaves) {
    settings_open_pc();
    // Up from row 0 wraps to row 9, the last of ten. With nine rows visible the top becomes 9 - 8
    // = 1.
    keys({SDLK_UP});
    EXPECT_EQ(pc_page.pc_sel, 9) << "up from WINDOW SIZE";
    EXPECT_EQ(pc_page.pc_top, 1) << "nine rows stay visible";
    keys({SDLK_DOWN});
    EXPECT_EQ(pc_page.pc_sel, 0) << "down from ORIGINAL ASSETS";
    EXPECT_EQ(pc_page.pc_top, 0);
    // Cleared by hand because nothing composes the page in this test. The later check then shows
    // that the events sent in between set it again.
    pc_page.pc_dirty = 0;
    EXPECT_EQ(send(sdl_key(SDLK_PAGEDOWN)), 1) << "consumed without effect";
    EXPECT_EQ(pc_page.pc_sel, 0);
    // An open page also consumes events it has no use for, so the mouse does not reach what lies
    // behind it.
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    EXPECT_EQ(send(motion), 1);
    EXPECT_EQ(pc_page.pc_dirty, 1) << "a key press sets dirty";
    // On the main list Backspace closes the page, and closing writes the settings file read just
    // below.
    keys({SDLK_BACKSPACE});
    EXPECT_EQ(settings_is_open(), 0);
    EXPECT_NE(read_file(dir.file("skarnel.ini")).find("SK_WINDOW="), std::string::npos) << "saved on close";
    EXPECT_EQ(send(sdl_key(SDLK_DOWN)), 0) << "a closed page takes nothing";
    EXPECT_EQ(send(sdl_key(SDLK_F1)), 1) << "F1 opens it";
    EXPECT_EQ(settings_is_open(), 1);
    // The last argument marks the press as a repeat. It is consumed but ignored; otherwise holding
    // F1 would open and close the page in turn.
    EXPECT_EQ(send(sdl_key(SDLK_F1, 0, true)), 1);
    EXPECT_EQ(settings_is_open(), 1) << "a held F1 does not close it again";
    EXPECT_EQ(send(sdl_key(SDLK_F1)), 1);
    EXPECT_EQ(settings_is_open(), 0);
}

TEST_F(PcOptionsRows, SubPagesScrollAndBackSelectsTheirEntry) {
    settings_open_pc();
    // Seven steps down from WINDOW SIZE, row 0, reach CONTROLS, row 7.
    keys({SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN});
    ASSERT_EQ(pc_page.pc_sel, PC_MAIN_CONTROLS);
    keys({SDLK_RIGHT});
    ASSERT_EQ(pc_page.pc_controls, 1);
    EXPECT_EQ(pc_page.pc_sel, 0);
    // Up from row 0 wraps to BACK, row 61, so the top is 61 - 8 = 53. Down from there wraps to row
    // 0 and brings the top back to 0.
    keys({SDLK_UP});
    EXPECT_EQ(pc_page.pc_sel, 61);
    EXPECT_EQ(pc_page.pc_top, 53);
    keys({SDLK_DOWN});
    EXPECT_EQ(pc_page.pc_top, 0);
    // Ten steps on the pad reach row 10, and the top follows to 10 - 8 = 2 to keep that row in
    // view. Row 10 is player 1's key 7, as keys start at row 3, which is why cfg.keys[7] is
    // watched next.
    for (int i = 0; i < 10; i++) send(sdl_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN));
    EXPECT_EQ(pc_page.pc_sel, 10);
    EXPECT_EQ(pc_page.pc_top, 2);
    // Left and right on a key row do nothing; input mode changes and is saved.
    const int32_t key = cfg.keys[7];
    keys({SDLK_LEFT});
    EXPECT_EQ(cfg.keys[7], key);
    EXPECT_EQ(pc_page.waiting, 0);
    // The B button leaves the sub page for the main list with CONTROLS selected. Row 7 fits within
    // the first nine rows, so the top returns to 0.
    send(sdl_button(SDL_CONTROLLER_BUTTON_B));
    EXPECT_EQ(pc_page.pc_controls, 0);
    EXPECT_EQ(pc_page.pc_sel, PC_MAIN_CONTROLS);
    EXPECT_EQ(pc_page.pc_top, 0);
    keys({SDLK_DOWN, SDLK_RETURN});
    ASSERT_EQ(pc_page.pc_mods, 1);
    keys({SDLK_UP}); // BACK of the MODS page (no mods: rows 0 and 1)
    EXPECT_EQ(pc_page.pc_sel, 1);
    keys({SDLK_LEFT});
    EXPECT_EQ(pc_page.pc_mods, 1) << "left on BACK does nothing";
    // BACK has to be activated, here with Space; a left press on it was just shown to stay on the
    // page.
    keys({SDLK_SPACE});
    EXPECT_EQ(pc_page.pc_mods, 0);
    EXPECT_EQ(pc_page.pc_sel, PC_MAIN_MODS);
    // RESET CONTROLS puts the default bindings back.
    keys({SDLK_UP, SDLK_RETURN});
    // A value that differs from the default, so the reset has something to undo.
    cfg.keys[0] = 99;
    // The page reopened on row 0, so two steps up pass BACK at 61 and stop on RESET CONTROLS at
    // 60.
    for (int i = 0; i < 2; i++) keys({SDLK_UP});
    ASSERT_EQ(pc_page.pc_sel, 60);
    keys({SDLK_RETURN});
    EXPECT_EQ(cfg.keys[0], def_key[0]);
}

TEST_F(PcOptionsRows, BindingWaitsTakeAnyKeyOrAButtonAndEscapeCancels) {
    settings_open_pc();
    // Puts the page straight on CONTROLS instead of walking there; the rows and the selection are
    // read from these fields.
    pc_page.pc_controls = 1;
    pc_page.pc_sel = 3; // P1 KEY UP
    const int32_t old = cfg.keys[0];
    // Return on a binding row starts a wait: waiting is 1 for a key and 2 for a pad button. The
    // next suitable press is then bound instead of moving through the page.
    keys({SDLK_RETURN});
    ASSERT_EQ(pc_page.waiting, 1);
    EXPECT_EQ(value(PC_ROW_P1_KEY, 0), "press a key (Esc = cancel)");
    EXPECT_EQ(value(PC_ROW_P1_KEY, 1), settings_key_name(cfg.keys[1])) << "only the waiting row says so";
    EXPECT_EQ(send(sdl_button(SDL_CONTROLLER_BUTTON_A)), 1);
    EXPECT_EQ(pc_page.waiting, 1) << "a button does not bind a key";
    // During a wait Escape ends the wait and keeps the old binding.
    keys({SDLK_ESCAPE});
    EXPECT_EQ(pc_page.waiting, 0);
    EXPECT_EQ(cfg.keys[0], old);
    keys({SDLK_RETURN});
    // Return is still held when the wait begins, so its own repeats would be bound at once if
    // repeats counted as presses.
    send(sdl_key(SDLK_k, 0, true));
    EXPECT_EQ(pc_page.waiting, 1) << "a repeat is no press";
    // The wait is still on after the repeat, so this Return is the key being bound and does not
    // start another wait.
    keys({SDLK_RETURN});
    EXPECT_EQ(cfg.keys[0], SDL_SCANCODE_RETURN) << "Return is bound like any key";
    EXPECT_EQ(pc_page.waiting, 0);
    // A new binding is saved at once, under SDL's name for the key and without closing the page.
    EXPECT_NE(read_file(dir.file("skarnel.ini")).find("KEY_UP=Return\n"), std::string::npos);

    pc_page.pc_sel = 32 + 7; // P2 KEY TRIANGLE
    // Backspace would go back outside a wait; here it is bound like another key.
    keys({SDLK_RETURN, SDLK_BACKSPACE});
    EXPECT_EQ(cfg.keys2[7], SDL_SCANCODE_BACKSPACE);

    pc_page.pc_sel = 46 + 2; // P2 PAD LEFT
    keys({SDLK_RETURN});
    ASSERT_EQ(pc_page.waiting, 2);
    EXPECT_EQ(value(PC_ROW_P2_PAD, 2), "press a button (Esc = cancel)");
    keys({SDLK_x});
    EXPECT_EQ(pc_page.waiting, 2) << "a key other than Escape is ignored";
    // A trigger is an axis, so it counts as pressed past a threshold: 20000 is too little, while
    // 30000 and 32767 are enough. A light touch therefore binds nothing.
    send(sdl_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 20000));
    EXPECT_EQ(pc_page.waiting, 2) << "not pulled far enough";
    send(sdl_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767));
    EXPECT_EQ(cfg.pads2[2], SETTINGS_PAD_RIGHT_TRIGGER);
    EXPECT_EQ(value(PC_ROW_P2_PAD, 2), "righttrigger");
    // Player 1's pad rows start at 17, so this is action 4, the same index as in cfg.pads.
    pc_page.pc_sel = 17 + 4; // P1 PAD CROSS
    keys({SDLK_RETURN});
    send(sdl_button(SDL_CONTROLLER_BUTTON_Y));
    EXPECT_EQ(cfg.pads[4], SDL_CONTROLLER_BUTTON_Y);
    pc_page.pc_sel = 17 + 5;
    keys({SDLK_RETURN});
    send(sdl_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000));
    EXPECT_EQ(cfg.pads[5], SETTINGS_PAD_LEFT_TRIGGER);
    // Read once after the last binding, so it also shows that later saves kept the earlier
    // bindings of both players.
    const std::string file = read_file(dir.file("skarnel.ini"));
    EXPECT_NE(file.find("PAD2_LEFT=righttrigger\n"), std::string::npos);
    EXPECT_NE(file.find("PAD_CROSS=y\n"), std::string::npos);
    EXPECT_NE(file.find("PAD_CIRCLE=lefttrigger\n"), std::string::npos);
    EXPECT_NE(file.find("KEY2_TRIANGLE=Backspace\n"), std::string::npos);
}

// The key beside a German Left Shift, which SDL gives no scancode name: the layout puts '<'
// there.
int32_t less_at_100(int scancode) { return scancode == SDL_SCANCODE_NONUSBACKSLASH ? '<' : 0; }
// The reverse of less_at_100, needed to turn the character in the file back into a scancode. The
// two must agree or the binding would not survive a reload; 0 means the layout has no such key.
int less_is_100(int32_t key) { return key == '<' ? SDL_SCANCODE_NONUSBACKSLASH : 0; }

// A key or button bound on the page is one action's alone: the action that had it takes the
// bound action's old one. A key SDL gives no scancode name (the key beside a German Left
// Shift) is bound where it is and named by its layout's character, which the file keeps and
// the next start reads back; a key that neither names is not bound.
TEST_F(PcOptionsRows, ABindingIsOneActionsAloneAndALayoutsKeyIsBoundByItsCharacter) {
    settings_hooks.scancode_key = less_at_100;
    settings_hooks.key_scancode = less_is_100;
    settings_open_pc();
    pc_page.pc_controls = 1;
    pc_page.pc_sel = 3 + 5; // P1 KEY CIRCLE
    // W belongs to CROSS at this point, so binding it to CIRCLE swaps the two: CIRCLE gets W and
    // CROSS gets C. No key ends up with two actions, and CROSS is not left unbound.
    keys({SDLK_RETURN, SDLK_w});
    EXPECT_EQ(cfg.keys[5], SDL_SCANCODE_W);
    EXPECT_EQ(cfg.keys[4], SDL_SCANCODE_C) << "CROSS had W: it takes CIRCLE's C";
    pc_page.pc_sel = 17 + 9; // P1 PAD R1
    keys({SDLK_RETURN});
    // Pads follow the same rule: R1 takes A from CROSS, and CROSS gets the right shoulder button
    // R1 had.
    send(sdl_button(SDL_CONTROLLER_BUTTON_A));
    EXPECT_EQ(cfg.pads[9], SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(cfg.pads[4], SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);

    pc_page.pc_sel = 3 + 6; // P1 KEY SQUARE
    keys({SDLK_RETURN});
    SDL_Event less = sdl_key('<');
    // Set by hand so that the event carries both the key's position, which is what gets bound, and
    // the character '<' it is shown by.
    less.key.keysym.scancode = SDL_SCANCODE_NONUSBACKSLASH; // a scancode SDL has no name for
    send(less);
    EXPECT_EQ(cfg.keys[6], SDL_SCANCODE_NONUSBACKSLASH);
    EXPECT_EQ(value(PC_ROW_P1_KEY, 6), "<");
    const std::string file = read_file(dir.file("skarnel.ini"));
    // Each text starts with a newline so that it matches from the start of a line, not inside a
    // longer name.
    for (const char* line : {"\nKEY_CIRCLE=W\n", "\nKEY_CROSS=C\n", "\nPAD_R1=a\n", "\nPAD_CROSS=rightshoulder\n",
                             "\nKEY_SQUARE=<\n"})
        EXPECT_NE(file.find(line), std::string::npos) << line << file;
    // Keeps the bindings as made on the page, because settings_load below fills cfg again.
    const cfg_t bound = cfg;
    // Removes the binding variables before the file is loaded, so the values compared below come
    // from the file and not from an earlier load.
    for (const char* prefix : {"KEY_", "PAD_", "KEY2_", "PAD2_"})
        for (const char* a : btn_ini) ::unsetenv((std::string(prefix) + a).c_str());
    load_ini(dir.file("skarnel.ini").c_str(), 1);
    settings_load();
    EXPECT_EQ(0, std::memcmp(cfg.keys, bound.keys, sizeof cfg.keys)) << "the next start keeps them";
    EXPECT_EQ(0, std::memcmp(cfg.pads, bound.pads, sizeof cfg.pads));
    // Clears the variables again, so the bindings made here do not leak into later tests of the
    // same process.
    for (const char* prefix : {"KEY_", "PAD_", "KEY2_", "PAD2_"})
        for (const char* a : btn_ini) ::unsetenv((std::string(prefix) + a).c_str());

    // The selection is still on SQUARE, so this starts a second wait for key 6.
    keys({SDLK_RETURN});
    // SDL builds the keycode of a key without a character from its scancode and this mask. The
    // layout hook returns 0 for this scancode as well, so there is no name left to save.
    SDL_Event nameless = sdl_key(SDLK_SCANCODE_MASK | SDL_SCANCODE_INTERNATIONAL3);
    nameless.key.keysym.scancode = SDL_SCANCODE_INTERNATIONAL3;
    testing::internal::CaptureStderr();
    send(nameless);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("has no name a settings file can keep: not bound"),
              std::string::npos);
    // A refused key ends the wait as a bound one does, instead of waiting for another press.
    EXPECT_EQ(pc_page.waiting, 0);
    EXPECT_EQ(cfg.keys[6], SDL_SCANCODE_NONUSBACKSLASH) << "the old binding stays";
}

TEST_F(PcOptionsRows, PageIsComposedOnlyWhenSomethingChanged) {
    EXPECT_EQ(settings_pc_frame(), nullptr) << "closed";
    // Filled with a non-zero pattern, so the zeros checked next must have been written by
    // settings_render.
    std::vector<uint32_t> ov(OV_W * OV_H, 0x12345678u);
    settings_render(ov.data());
    for (uint32_t p : ov) ASSERT_EQ(p, 0u) << "a closed page is transparent";
    settings_open_pc();
    // The const is cast away so that the test can paint a mark into the page's own picture and see
    // whether it survives.
    uint32_t* page = const_cast<uint32_t*>(settings_pc_frame());
    ASSERT_NE(page, nullptr);
    // Composing clears the flag, which is what lets the next call return the same picture
    // untouched.
    EXPECT_EQ(pc_page.pc_dirty, 0);
    EXPECT_EQ(page[0], PC_PLAIN_BACKGROUND) << "no page picture: the plain colour";
    page[5] = 0xDEADBEEFu; // a mark the next composition would paint over
    EXPECT_EQ(settings_pc_frame(), page);
    EXPECT_EQ(page[5], 0xDEADBEEFu) << "nothing changed: the last picture again";
    // Sets the flag again, so the next frame is composed over the mark.
    send(sdl_key(SDLK_DOWN));
    settings_pc_frame();
    EXPECT_EQ(page[5], PC_PLAIN_BACKGROUND) << "an event: drawn again";
    settings_render(ov.data());
    // The 640x480 overlay takes single pixels of the 1920x1080 page: x times 3, y times 2.25
    // rounded down. Row 100 reads page row 225 and row 479 reads 1077. Multiplying by 1080 before
    // dividing matters, as 1080 / 480 alone would be cut to 2.
    for (int y : {0, 100, 479})
        for (int x : {0, 317, 639}) EXPECT_EQ(ov[(size_t)y * OV_W + x], page[(size_t)(y * 1080 / 480) * 1920 + 3 * x]);
}

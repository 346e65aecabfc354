// The patches into the game's main menu, cup menu and options screen on synthetic guest
// memory: the state machine, cursor and layout bytes are planted at their addresses, and
// the game routines the patches call are fakes in their slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/shell/front_hooks.h"
#include "runtime/shell/main_menu.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/shell.h"
#include "tests/support/sandbox.h"

namespace {
// Entry k of the planted main-menu table holds this + 4 k, so this value is entry 0 and + 8 is
// entry 2. The value + 4 is not planted, because entry 1 holds MAIN_MENU_STATE instead.
constexpr uint32_t SOME_MENU_STATE = 0x800C4000u; // a main-menu state of the planted table
// Lies 0x400 above the main-menu values, so the two runs of states stay apart as long as the first
// table has fewer than 256 entries. A state can then belong to one screen only.
constexpr uint32_t SOME_OPTIONS_STATE = 0x800C4400u;
constexpr uint32_t SAVE_BLOCK = 0x80190000u;
// Each text id gets a 64-byte slot, so id 62 lands at 0x80191F80. The longest text planted here is
// 31 bytes with its terminator and can't reach the next slot.
constexpr uint32_t TEXTS = 0x80191000u;

// The hooks are plain function pointers and can't carry a capture, so the fakes read and count
// through these file-wide variables. SetUp zeroes them, or the counts of one test would leak into
// the next.
int lobby_open;
int lobby(void) { return lobby_open; }
int online;
int online_active(void) { return online; }
int scans, resets, track_on, native_updates;
void count_scan(void) { scans++; }
void count_reset(void) { resets++; }
int track_is_on(void) { return track_on; }
void count_native(void) { native_updates++; }

// Starts each test in the running main menu with no event pending. The helpers then change one
// condition at a time through guest memory or the guest registers, the same places the patches
// read.
class MenuPatch : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        settings_reset();
        main_menu_forget();
        pc_options_forget();
        skr_main_menu_begin();
        // The defaults go in before the fakes below. In the other order they would replace the
        // fakes, and the counters would stay at zero.
        shell_set_defaults();
        front_hooks_set_defaults();
        lobby_open = online = scans = resets = track_on = native_updates = 0;
        shell_online.menu_active = lobby;
        shell_online.active = online_active;
        front_hooks.track_scan = count_scan;
        front_hooks.track_render_reset = count_reset;
        front_hooks.track_active = track_is_on;
        front_hooks.multiplayer_native_update = count_native;
        // The state table: the main-menu entries hold SOME_MENU_STATE + 4 k and the options
        // entries SOME_OPTIONS_STATE + 4 k; the main menu's own state is the second entry.
        for (int k = 0; k < MAIN_MENU_STATE_WORDS; k++)
            guest_write_words(main_menu_state_words[k], {k == 1 ? MAIN_MENU_STATE : SOME_MENU_STATE + 4 * k});
        for (int k = 0; k < OPTIONS_STATE_WORDS; k++)
            guest_write_words(options_state_words[k], {SOME_OPTIONS_STATE + 4 * k});
        // Phase 1 with 0xFFFF pending is the running, idle machine. The event filter takes events
        // only in this condition, so a test of a refusal has to break it on purpose.
        in_state(MAIN_MENU_STATE);
        set_phase(1, 0xFFFF);
    }
    // The hooks and the look are globals that outlive the fixture. Without this, a later test
    // could call the counting fakes or start in the original look.
    void TearDown() override {
        shell_set_defaults();
        front_hooks_set_defaults();
        pc_options_forget();
        cfg.original_assets = 0;
    }
    void in_state(uint32_t state) { guest_write_words(GAME_STATE_CURRENT, {state}); }
    // The two halfwords are neighbours, the phase first and the pending event right after it, so
    // one 4-byte write sets both.
    void set_phase(uint16_t phase, uint16_t pending) {
        const uint16_t h[2] = {phase, pending};
        guest_write(GAME_STATE_PHASE, h, 4);
    }
    void look(int original) { cfg.original_assets = original; }
    void cursor(uint8_t row) { guest_write(MAIN_MENU_CURSOR, &row, 1); }
    uint8_t byte(uint32_t a) { return (uint8_t)LBU(a); }
    // Calls the patch the way guest code does: arguments in R[4] and R[5], result in R[2]. The
    // cast turns a step of -1 into 0xFFFFFFFF, the register form of a negative step.
    uint32_t neighbor(uint32_t row, int dir) {
        R[4] = row;
        R[5] = (uint32_t)dir;
        main_menu_neighbor();
        return R[2];
    }
    // Copies the texts in the order they were added, so one comparison checks the content, the
    // order and the number of captions.
    std::vector<std::string> captions(void) {
        std::vector<std::string> v;
        for (int i = 0; i < skr_menu_caption_count; i++) v.push_back(skr_menu_captions[i].text);
        return v;
    }
    // The game's texts of the five modes: the table words point at TEXTS + 64 n.
    void plant_mode_text(uint32_t id, const std::string& bytes) {
        // The caller supplies the terminating zero inside the string. The size is passed on as it
        // is, so a text can also be planted as a lone zero byte.
        guest_write_words(GAME_TEXT_TABLE + 4 * id, {TEXTS + 64 * id});
        guest_write(TEXTS + 64 * id, bytes.data(), (uint32_t)bytes.size());
    }
    // The mode is reached through a pointer: SAVE_BLOCK_WORD holds the block's address and the
    // mode byte lies at an offset inside it. A zero pointer word stands for no save block.
    void plant_mode(uint8_t mode) {
        guest_write_words(SAVE_BLOCK_WORD, {SAVE_BLOCK});
        guest_write(SAVE_BLOCK + SAVE_BLOCK_GAME_MODE, &mode, 1);
    }
};
} // namespace

// Row numbers are not screen positions. From top to bottom the rows are 0, 1, 2, 6, 3, 4, 5, 7, so
// a step down from TRACK (2) passes over MULTIPLAYER (6) and lands on 3. A cursor already on 6 can
// still leave it: down gives 3.
TEST_F(MenuPatch, NewLookCursorCyclesEightRowsSkippingMultiplayer) {
    look(0);
    const struct {
        uint32_t row;
        int dir;
        uint32_t to;
    } cases[] = {
        {2, +1, 3}, // TRACK -> LOAD/SAVE
        {4, +1, 5}, // OPTIONS -> game mode
        {5, +1, 7}, // game mode -> EXIT GAME
        {7, +1, 0}, // EXIT GAME -> RACING
        {0, -1, 7}, // RACING -> EXIT GAME
        {3, -1, 2}, // LOAD/SAVE -> TRACK, past MULTIPLAYER (WIP)
        {7, -1, 5}, {1, +1, 2}, {6, +1, 3},
        {200, +1, 1}, // an unknown row counts as RACING
    };
    for (const auto& c : cases) EXPECT_EQ(neighbor(c.row, c.dir), c.to) << c.row << " " << c.dir;
}

// Rows 0 to 5 wrap around. Rows 6 and 7 don't exist in this look and count as row 0 before the
// step, so 7 goes up to 5 and down to 1.
TEST_F(MenuPatch, OriginalLookCursorKeepsTheGamesSixRows) {
    look(1);
    const struct {
        uint32_t row;
        int dir;
        uint32_t to;
    } cases[] = {{0, -1, 5}, {5, +1, 0}, {3, +1, 4}, {4, -1, 3}, {7, -1, 5}, {7, +1, 1}, {6, +1, 1}};
    for (const auto& c : cases) EXPECT_EQ(neighbor(c.row, c.dir), c.to) << c.row << " " << c.dir;
}

TEST_F(MenuPatch, TextStepCountsInBothLooks) {
    look(0);
    // With a track active the update also calls the render reset. The second half of the test
    // turns this off, so the scan count rises to 2 while the reset count stays at 1.
    track_on = 1;
    cursor(7);
    main_menu_begin_update();
    EXPECT_EQ(scans, 1) << "the custom tracks are listed at every visit";
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(byte(MAIN_MENU_LAYOUT), 8);
    EXPECT_EQ(byte(MAIN_MENU_CURSOR), 7) << "the new look keeps its rows";
    // In the new look the layout byte is 8 only between begin and end, and 5 afterwards. In the
    // original look it is 8 after the end too, so both calls have to run as a pair around the
    // update.
    main_menu_end_update();
    EXPECT_EQ(byte(MAIN_MENU_LAYOUT), 5);
    EXPECT_EQ(byte(MAIN_MENU_HIGHLIGHTS), 0);

    look(1);
    track_on = 0;
    main_menu_begin_update();
    EXPECT_EQ(scans, 2);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(byte(MAIN_MENU_HIGHLIGHTS), 3);
    EXPECT_EQ(byte(MAIN_MENU_CURSOR), 0) << "a cursor left on row 7 by the new look";
    main_menu_end_update();
    EXPECT_EQ(byte(MAIN_MENU_LAYOUT), 8);
    EXPECT_EQ(byte(MAIN_MENU_HIGHLIGHTS), 3);
}

TEST_F(MenuPatch, DrawGivesEightNativeCaptionsAndTheArrowsOfTheCursorRow) {
    look(0);
    // No mode is planted in this test, so the caption comes from mode 0, whose text id is 62.
    plant_mode_text(62, std::string("PRACTICE RUN") + '\0');
    cursor(5);
    main_menu_draw();
    EXPECT_EQ(native_updates, 1);
    // The first eight captions follow the screen positions, not the row numbers. The arrows come
    // last, so their indexes are 8 and 9 whichever row has the cursor.
    const std::vector<std::string> want = {"RACING",    "CAR",     "TRACK",        "MULTIPLAYER (WIP)",
                                           "LOAD/SAVE", "OPTIONS", "PRACTICE RUN", "EXIT GAME",
                                           "<",         ">"};
    EXPECT_EQ(captions(), want);
    const int ys[8] = {428, 494, 555, 605, 658, 707, 759, 808};
    for (int p = 0; p < 8; p++) {
        EXPECT_EQ(skr_menu_captions[p].x, 304);
        EXPECT_EQ(skr_menu_captions[p].y, ys[p]);
        EXPECT_EQ(skr_menu_captions[p].scale, 42);
        // Cursor row 5, the game mode, stands at position 6 because MULTIPLAYER is drawn above
        // LOAD/SAVE.
        EXPECT_EQ(skr_menu_captions[p].highlighted, p == 6) << p;
    }
    // The left arrow is 30 left of the captions' x of 304.
    EXPECT_EQ(skr_menu_captions[8].x, 274);
    EXPECT_EQ(skr_menu_captions[9].x, 624) << "the game-mode row's arrow stands further right";
    // An arrow sits 5 below its row's y: 759 + 5 here, and 494 + 5 = 499 for the CAR row below.
    EXPECT_EQ(skr_menu_captions[9].y, 764);
    EXPECT_EQ(skr_menu_captions[9].scale, 32);
    EXPECT_EQ(skr_menu_captions[9].highlighted, 1);

    // Each draw replaces the list, so the count is 10 again and not 20.
    cursor(1);
    main_menu_draw();
    ASSERT_EQ(skr_menu_caption_count, 10);
    EXPECT_EQ(skr_menu_captions[9].x, 574);
    EXPECT_EQ(skr_menu_captions[9].y, 499);
    cursor(3);
    main_menu_draw();
    EXPECT_EQ(skr_menu_caption_count, 8) << "no arrows on LOAD/SAVE";
}

TEST_F(MenuPatch, DrawShowsNothingOutsideTheMenuInTheLobbyOrInTheOriginalLook) {
    look(0);
    // This address is in neither planted table, so it stands for any screen other than the menu.
    in_state(0x80123456u);
    main_menu_draw();
    EXPECT_EQ(skr_menu_caption_count, 0);
    in_state(MAIN_MENU_STATE);
    lobby_open = 1;
    main_menu_draw();
    EXPECT_EQ(skr_menu_caption_count, 0);
    lobby_open = 0;
    look(1);
    // Row 6 exists only in the new look. The draw itself must move such a cursor to 0 and write
    // the original layout values, since no update runs in this test.
    cursor(6);
    main_menu_draw();
    EXPECT_EQ(skr_menu_caption_count, 0);
    // Three draws have run by now, so one of them returned without reaching the multiplayer
    // update.
    EXPECT_EQ(native_updates, 2);
    EXPECT_EQ(byte(MAIN_MENU_LAYOUT), 8);
    EXPECT_EQ(byte(MAIN_MENU_HIGHLIGHTS), 3);
    EXPECT_EQ(byte(MAIN_MENU_CURSOR), 0);
}

TEST_F(MenuPatch, GameModeCaptionTakesOnlyUsableTexts) {
    look(0);
    // The order of the cases matters: mode 7 has no text of its own and keeps the name the case
    // before it left in mode_name. An unusable text gives the mode's built-in caption instead,
    // such as PRACTICE AIRTIME for mode 1.
    const struct {
        const char* what;
        uint8_t mode; // 255: no save block
        std::string text;
        const char* caption;
    } cases[] = {
        {"no save block: mode 0", 255, std::string("FREE RUN") + '\0', "FREE RUN"},
        {"mode 3", 3, std::string("STUNT DAY") + '\0', "STUNT DAY"},
        {"30 printable characters are cut to 24", 4, std::string(30, 'Q') + '\0', "QQQQQQQQQQQQQQQQQQQQQQQQ"},
        {"a control character after the first", 1, std::string("A\x01" "BC") + '\0', "PRACTICE AIRTIME"},
        {"an empty text", 2, std::string("\0", 1), "EXHIBITION RACE"},
        {"mode 7 keeps the caption", 7, "", "EXHIBITION RACE"},
    };
    // Indexed by mode. The ids don't run on in order: mode 3 reads text 65 and mode 4 reads text
    // 59.
    const uint32_t ids[5] = {62, 63, 64, 65, 59};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mode == 255) {
            guest_write_words(SAVE_BLOCK_WORD, {0});
            plant_mode_text(62, c.text);
        } else {
            plant_mode(c.mode);
            // The guard keeps mode 7 from indexing past the five ids.
            if (c.mode < 5) plant_mode_text(ids[c.mode], c.text);
        }
        main_menu_draw();
        EXPECT_STREQ(mode_name, c.caption);
    }
    // A text address outside the memory map counts as an empty text.
    plant_mode(0);
    // The pointer itself is bad here, not the text. The patch has to check the address before it
    // reads, and then falls back to the built-in caption of mode 0.
    guest_write_words(GAME_TEXT_TABLE + 4 * 62, {0x1F000000u});
    main_menu_draw();
    EXPECT_STREQ(mode_name, "PRACTICE");
}

// A taken event returns 1 and leaves 0 in R[2] as the guest's result. An event that passes goes on
// with whatever R[5] holds, which is how START on LOAD/SAVE reaches the game as a confirm.
TEST_F(MenuPatch, EventsOnTheNativeRows) {
    look(0);
    struct {
        const char* what;
        uint8_t row;
        uint32_t event;
        int taken;
        uint32_t event_after;
        int quit;
    } cases[] = {
        {"confirm on EXIT GAME", 7, EVENT_CONFIRM, 1, EVENT_CONFIRM, 1},
        {"start on EXIT GAME", 7, EVENT_START, 1, EVENT_START, 1},
        {"confirm on MULTIPLAYER", 6, EVENT_CONFIRM, 1, EVENT_CONFIRM, 0},
        {"left on LOAD/SAVE", 3, EVENT_LEFT, 1, EVENT_LEFT, 0},
        {"right on LOAD/SAVE", 3, EVENT_RIGHT, 1, EVENT_RIGHT, 0},
        {"start on LOAD/SAVE is confirm", 3, EVENT_START, 0, EVENT_CONFIRM, 0},
        {"confirm on LOAD/SAVE passes", 3, EVENT_CONFIRM, 0, EVENT_CONFIRM, 0},
        {"confirm on RACING passes", 0, EVENT_CONFIRM, 0, EVENT_CONFIRM, 0},
        {"left on EXIT GAME passes", 7, EVENT_LEFT, 0, EVENT_LEFT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the quit request that the EXIT GAME cases leave set. Otherwise each later case
        // would report it too.
        main_menu_forget();
        guest_write(MAIN_MENU_LOADSAVE, "\0", 1);
        cursor(c.row);
        // A value other than 0, so the check for 0 below proves that the filter wrote the
        // register.
        R[2] = 0x1234;
        R[4] = GAME_STATE_MACHINE;
        R[5] = c.event;
        EXPECT_EQ(main_menu_filter_event(), c.taken);
        if (c.taken) {
            EXPECT_EQ(R[2], 0u);
        }
        EXPECT_EQ(R[5], c.event_after);
        EXPECT_EQ(main_menu_quit_requested(), c.quit);
        // The load/save choice is forced to 1 whenever the cursor is on row 3, whether the event
        // is taken or passes. On the other rows the byte keeps its 0.
        EXPECT_EQ(byte(MAIN_MENU_LOADSAVE), c.row == 3 ? 1 : 0);
    }
}

TEST_F(MenuPatch, EventsPassOutsideTheRunningMainMenuAndInTheOriginalLook) {
    auto post = [&](uint32_t machine) {
        R[4] = machine;
        R[5] = EVENT_CONFIRM;
        return main_menu_filter_event();
    };
    // A confirm on EXIT GAME would be taken and would ask to quit if all conditions held. Each 0
    // below therefore comes from the one condition that was changed.
    cursor(7);
    look(1);
    EXPECT_EQ(post(GAME_STATE_MACHINE), 0);
    look(0);
    EXPECT_EQ(post(0x800C5000u), 0) << "another machine";
    set_phase(1, 4);
    EXPECT_EQ(post(GAME_STATE_MACHINE), 0) << "an event is pending";
    set_phase(0, 0xFFFF);
    EXPECT_EQ(post(GAME_STATE_MACHINE), 0) << "not running";
    // Puts the phase back first, so that only the state is wrong in the next check.
    set_phase(1, 0xFFFF);
    in_state(SOME_MENU_STATE);
    EXPECT_EQ(post(GAME_STATE_MACHINE), 0) << "a main-menu state other than the menu's own";
    EXPECT_EQ(main_menu_quit_requested(), 0);
    in_state(MAIN_MENU_STATE);
    // While the lobby is open the idle event is taken on any row.
    lobby_open = 1;
    // RACING is a row whose confirm passes to the game. The open lobby changes only the idle event
    // here; the confirm still passes.
    cursor(0);
    R[4] = GAME_STATE_MACHINE;
    R[5] = EVENT_IDLE;
    EXPECT_EQ(main_menu_filter_event(), 1);
    EXPECT_EQ(post(GAME_STATE_MACHINE), 0);
}

TEST_F(MenuPatch, LoadSaveRowPostsTheLoadSaveEvent) {
    look(0);
    std::vector<uint32_t> seen;
    // Reads the two bytes at the moment of the call, not afterwards. This proves that the choice
    // was set to 1 and the entry byte cleared before the event went out.
    sandbox_fake(GAME_POST_EVENT, [&](const sandbox_args& a) {
        seen = {a.a[0], a.a[1], LBU(MAIN_MENU_LOADSAVE), LBU(LOADSAVE_ENTRY)};
        R[2] = 1;
    });
    guest_write(LOADSAVE_ENTRY, "\x05", 1);
    cursor(3);
    // Gives every register its own value, so that a clobbered or swapped one shows up below. R[2]
    // is left out of that check because it carries the posted event's result, and so is R[1].
    for (int r = 1; r < 32; r++) R[r] = 0x1000u + (uint32_t)r;
    EXPECT_EQ(main_menu_loadsave(), 1);
    EXPECT_EQ(R[2], 1u);
    ASSERT_EQ(sandbox_fake_calls(GAME_POST_EVENT).size(), 1u);
    EXPECT_EQ(seen, (std::vector<uint32_t>{GAME_STATE_MACHINE, EVENT_LOADSAVE, 1, 0}));
    for (int r = 3; r < 32; r++) EXPECT_EQ(R[r], 0x1000u + (uint32_t)r) << r;
    // Neither another row nor the original look may post anything, so the call count stays at 1 to
    // the end.
    cursor(2);
    EXPECT_EQ(main_menu_loadsave(), 0);
    look(1);
    cursor(3);
    EXPECT_EQ(main_menu_loadsave(), 0);
    EXPECT_EQ(sandbox_fake_calls(GAME_POST_EVENT).size(), 1u);
}

TEST_F(MenuPatch, InputMaskAndArrowRoutine) {
    const struct {
        int original;
        uint8_t row;
        uint32_t mask;
    } cases[] = {{0, 6, 67 | 0x10}, {0, 7, 67 | 0x10}, {0, 5, 67}, {1, 7, 67}};
    for (const auto& c : cases) {
        look(c.original);
        cursor(c.row);
        R[4] = 67;
        main_menu_primary_mask();
        EXPECT_EQ(R[2], c.mask) << (int)c.row;
    }
    look(0);
    // R[7] is the fourth argument register. The 9 is an arbitrary mark: the new look replaces it
    // with 0 and the original look must leave it alone.
    R[7] = 9;
    main_menu_arrow_position();
    EXPECT_EQ(R[7], 0u);
    look(1);
    R[7] = 9;
    main_menu_arrow_position();
    EXPECT_EQ(R[7], 9u);
}

TEST_F(MenuPatch, CupMenuKeepsItsLoadSaveChoiceAndHidesItsArrows) {
    look(0);
    guest_write(CUP_MENU_LOADSAVE, "\0", 1);
    skc_menu_lock_loadsave();
    EXPECT_EQ(byte(CUP_MENU_LOADSAVE), 1);
    // Starts from a choice other than 1, to show that the byte is put back to 1 and not just left
    // as it was.
    guest_write(CUP_MENU_LOADSAVE, "\2", 1);
    EXPECT_EQ(skc_menu_block_cycle(), 1) << "whatever the player presses";
    EXPECT_EQ(byte(CUP_MENU_LOADSAVE), 1);

    // Without a body the fake only records its calls and their arguments.
    sandbox_fake(CUP_MENU_ARROWS);
    guest_write(CUP_MENU_CURSOR, "\3", 1);
    // The patch calls a guest routine itself, which would normally overwrite R[31]. If it were not
    // restored, the guest code would return to the wrong place.
    R[31] = 0x8008DD80u;
    EXPECT_EQ(skc_menu_hide_loadsave_arrows(), 1);
    EXPECT_EQ(R[31], 0x8008DD80u) << "the return address is kept";
    const auto& calls = sandbox_fake_calls(CUP_MENU_ARROWS);
    // One call for each arrow, 0 and 1, with -1 for both of the next two arguments.
    ASSERT_EQ(calls.size(), 2u);
    for (uint32_t p = 0; p < 2; p++) {
        EXPECT_EQ(calls[p].a[0], p);
        EXPECT_EQ(calls[p].a[1], 0xFFFFFFFFu);
        EXPECT_EQ(calls[p].a[2], 0xFFFFFFFFu);
        EXPECT_EQ(calls[p].a[3], 0u);
    }
    // Only cup row 3 has its arrows hidden. The total of 2 calls at the end shows that neither
    // this row nor the original look called the routine again.
    guest_write(CUP_MENU_CURSOR, "\2", 1);
    EXPECT_EQ(skc_menu_hide_loadsave_arrows(), 0);

    look(1);
    guest_write(CUP_MENU_CURSOR, "\3", 1);
    EXPECT_EQ(skc_menu_hide_loadsave_arrows(), 0);
    EXPECT_EQ(skc_menu_block_cycle(), 0);
    guest_write(CUP_MENU_LOADSAVE, "\2", 1);
    skc_menu_lock_loadsave();
    EXPECT_EQ(byte(CUP_MENU_LOADSAVE), 2);
    EXPECT_EQ(sandbox_fake_calls(CUP_MENU_ARROWS).size(), 2u);
}

TEST_F(MenuPatch, QueriesAndInstall) {
    look(0);
    // Entry 2 counts as active but not as root, while entry 0 below counts as both. The overlay
    // query also depends on the look; the active query does not.
    in_state(SOME_MENU_STATE + 8);
    EXPECT_EQ(main_menu_is_active(), 1);
    EXPECT_EQ(main_menu_overlay_active(), 1);
    EXPECT_EQ(main_menu_is_root(), 0);
    in_state(SOME_MENU_STATE);
    EXPECT_EQ(main_menu_is_root(), 1);
    look(1);
    EXPECT_EQ(main_menu_is_active(), 1);
    EXPECT_EQ(main_menu_overlay_active(), 0);
    in_state(0);
    // Makes a table entry equal to the current state of 0. A plain comparison would now find a
    // match, so zero has to be ruled out before the search.
    guest_write_words(main_menu_state_words[3], {0});
    EXPECT_EQ(main_menu_is_active(), 0) << "no state is no menu, even against an empty entry";
    in_state(SOME_OPTIONS_STATE + 32);
    EXPECT_EQ(pc_options_overlay_active(), 1);
    EXPECT_EQ(main_menu_is_active(), 0);

    // The options state is still current, so the answer of 1 through both hook tables shows that
    // they reach the real query.
    main_menu_install();
    EXPECT_EQ(shell_front.pc_options_overlay_active(), 1);
    EXPECT_EQ(skr_draw_hooks.pc_options_overlay_active(), 1);
    EXPECT_EQ(shell_front.quit_requested(), 0);
    main_menu_request_exit();
    EXPECT_EQ(shell_front.quit_requested(), 1);
    // TearDown doesn't reset the draw hooks, so the test that installed them has to.
    skr_draw_hooks_set_defaults();
}

// ---------------------------------------------------------------------------
// The PC OPTIONS row

TEST_F(MenuPatch, OptionsCursorReachesThePcOptionsRow) {
    // Each entry joins the routine's name and the cursor at the time of the call, as in "leave@8".
    // One comparison then checks both the order of the calls and when the cursor was moved.
    std::vector<std::string> order;
    // The name is captured by value because the parameter is gone by the time the fake runs. The
    // list is captured by reference so that all three fakes add to the same one.
    auto fake = [&](const char* name) {
        return [&order, name](const sandbox_args&) {
            order.push_back(std::string(name) + "@" + std::to_string(LBU(OPTIONS_CURSOR)));
        };
    };
    sandbox_fake(OPTIONS_MUSIC_LEAVE, fake("leave"));
    sandbox_fake(OPTIONS_MUSIC_ENTER, fake("enter"));
    sandbox_fake(OPTIONS_ROW_ACTION, fake("action"));
    // Row 9 is PC OPTIONS and row 8 the song row, which is skipped when the music mode is 0. In
    // mode 2, leaving row 8 runs its routine before the cursor moves, and entering it runs after.
    // A result of 0 means that nothing was touched and the game makes the step itself.
    const struct {
        uint8_t music;
        uint8_t row;
        int dir;
        int moved;
        uint8_t to;
        std::vector<std::string> calls;
    } cases[] = {
        {0, 7, +1, 1, 9, {"action@9"}},           // song row hidden: down from 7
        {0, 9, +1, 1, 0, {"action@0"}},
        {0, 0, -1, 1, 9, {"action@9"}},
        {0, 9, -1, 1, 7, {"action@7"}},
        {2, 8, +1, 1, 9, {"leave@8", "action@9"}}, // the sample starts again, then the row
        {2, 9, -1, 1, 8, {"enter@8", "action@8"}}, // the sample stops on the song row
        {2, 7, +1, 0, 7, {}},                      // the game's own step
        {0, 3, -1, 0, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "music " << (int)c.music << " row " << (int)c.row << " dir " << c.dir);
        order.clear();
        guest_write(OPTIONS_MUSIC_MODE, &c.music, 1);
        guest_write(OPTIONS_CURSOR, &c.row, 1);
        // The patch runs in the middle of a guest routine, so every register and also HI and LO
        // must come back unchanged, even when it calls other guest routines.
        for (int r = 1; r < 32; r++) R[r] = 0x2000u + (uint32_t)r;
        HI = 0x11;
        LO = 0x22;
        EXPECT_EQ(pc_options_cursor(c.dir), c.moved);
        EXPECT_EQ(byte(OPTIONS_CURSOR), c.to);
        EXPECT_EQ(order, c.calls);
        for (int r = 1; r < 32; r++) EXPECT_EQ(R[r], 0x2000u + (uint32_t)r) << r;
        EXPECT_EQ(HI, 0x11u);
        EXPECT_EQ(LO, 0x22u);
    }
}

TEST_F(MenuPatch, OptionsConfirmOpensThePageOnlyOffline) {
    sandbox_fake(GAME_POST_EVENT);
    // Row 4 belongs to the game, so the confirm is not taken and no event is sent.
    guest_write(OPTIONS_CURSOR, "\4", 1);
    EXPECT_EQ(pc_options_confirm(), 0);
    EXPECT_TRUE(sandbox_fake_calls(GAME_POST_EVENT).empty());
    guest_write(OPTIONS_CURSOR, "\x09", 1);
    online = 1;
    EXPECT_EQ(pc_options_confirm(), 1);
    EXPECT_EQ(settings_is_open(), 0) << "connected online: the row only sends the event";
    online = 0;
    EXPECT_EQ(pc_options_confirm(), 1);
    EXPECT_EQ(settings_is_open(), 1);
    const auto& calls = sandbox_fake_calls(GAME_POST_EVENT);
    // One event from the online confirm and one from the offline confirm. Being online holds back
    // the page, not the event.
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& c : calls) {
        EXPECT_EQ(c.a[0], GAME_STATE_MACHINE);
        EXPECT_EQ(c.a[1], EVENT_PC_OPTIONS);
    }
}

TEST_F(MenuPatch, OptionsRowIsDrawnAndEnablesConfirmInBothLooks) {
    for (int original : {0, 1}) {
        look(original);
        // The previous pass of the loop ends in the main menu's state, so each pass has to go back
        // to the options screen.
        in_state(SOME_OPTIONS_STATE);
        guest_write(OPTIONS_CURSOR, "\x09", 1);
        pc_options_draw();
        ASSERT_EQ(captions(), (std::vector<std::string>{"PC OPTIONS", ">"}));
        EXPECT_EQ(skr_menu_captions[0].x, 310);
        EXPECT_EQ(skr_menu_captions[0].y, 892);
        EXPECT_EQ(skr_menu_captions[0].scale, 34);
        EXPECT_EQ(skr_menu_captions[0].highlighted, 1);
        // The mark is a caption of its own, 40 left of the row's text and 2 below its y. It is
        // there only while the row is selected.
        EXPECT_EQ(skr_menu_captions[1].x, 270);
        EXPECT_EQ(skr_menu_captions[1].y, 894);
        // The value 99 doesn't contain bit 0x10, so the selected row gives 115, and any other row
        // gives 99 back unchanged.
        EXPECT_EQ(pc_options_input_mask(99), 99u | 0x10u);
        guest_write(OPTIONS_CURSOR, "\x02", 1);
        pc_options_draw();
        ASSERT_EQ(captions(), (std::vector<std::string>{"PC OPTIONS"}));
        EXPECT_EQ(skr_menu_captions[0].highlighted, 0);
        EXPECT_EQ(pc_options_input_mask(99), 99u);
        // The draw must also empty the list when the screen is left, or the caption from the draw
        // before would stay on the main menu.
        in_state(MAIN_MENU_STATE);
        pc_options_draw();
        EXPECT_EQ(skr_menu_caption_count, 0) << "not on the options screen";
    }
}

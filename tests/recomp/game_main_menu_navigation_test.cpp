// The main menu's moves and actions on the front end's runtime with the shell's patches: the
// cursor through each look's row order with the cars and the turntable following the rows left
// and entered, the previous and next value of every row with its click, the route steps, and
// the race action and confirm step by row and game mode through the game's case tables
// (permuted tables followed, every case entered in its head's frame, a foreign word), with the
// load/save hook answering first in the new look.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/settings/settings_model.h"
#include "tests/recomp/game_main_menu_support.h"
#include "tests/support/functable_edit.h"
#include "tests/support/recorders.h"

using namespace main_menu_test;

namespace {

// Guest addresses for the test's own use: FOREIGN is where a case routine written here is entered,
// RESUME_AT is handed to resume_entry when a case is entered directly.
constexpr uint32_t FOREIGN = 0x807F0100u, RESUME_AT = 0x807F0200u;
// The race action and the confirm step open a stack frame of 24 bytes and save the return address
// at offset 20. A case entered through their tables has to undo exactly this frame.
constexpr uint32_t ACTION_FRAME = 24, ACTION_SAVED_RA = 20;
constexpr uint32_t GAME_MODE = SAVE_BLOCK + BLOCK_GAME_MODE;

// All events are listed before each test, and look 1 or look 0 is picked through
// cfg.original_assets where a test depends on it.
class MainMenuNavigation : public ::testing::Test {
protected:
    menu_runtime mr;
    void SetUp() override {
        mr.start(1);
        machine_listing(ALL_EVENTS);
    }
    void TearDown() override { mr.stop(); }
    // Keeps the log lines that begin with "sound " and drops the rest, so a test can expect
    // exactly one click whatever else the routine logged.
    std::vector<std::string> sounds(void) const {
        std::vector<std::string> s;
        for (const std::string& l : mr.fe.rt.log)
            if (l.rfind("sound ", 0) == 0) s.push_back(l);
        return s;
    }
    // Runs `routine` with nothing pending; the events it posted.
    std::vector<uint32_t> run(uint32_t routine) {
        posted().clear();
        clear_pending();
        sandbox_call(routine);
        // Returned by value, so the caller's list survives the clearing done by the next run.
        return posted();
    }
};

// ---------------------------------------------------------------------------
// The cursor

TEST_F(MainMenuNavigation, TheCursorFollowsEachLooksRowOrder) {
    // In look 0 the row numbers do not follow the screen order. Down from 2 would reach 6, which
    // is passed over, so the result is 3; down from 5 reaches 7, and from there the order wraps to
    // 0.
    struct move_case {
        int look;
        uint32_t from;
        uint32_t routine;
        uint32_t to;
    } cases[] = {
        // The game's six rows cycle.
        {1, 0, CURSOR_UP, 5}, {1, 5, CURSOR_DOWN, 0}, {1, 3, CURSOR_UP, 2}, {1, 2, CURSOR_DOWN, 3},
        // The native order 0, 1, 2, 6, 3, 4, 5, 7, never stopping on the multiplayer row 6.
        {0, 2, CURSOR_DOWN, 3}, {0, 3, CURSOR_UP, 2}, {0, 5, CURSOR_DOWN, 7}, {0, 7, CURSOR_DOWN, 0},
        {0, 0, CURSOR_UP, 7}, {0, 4, CURSOR_UP, 3},
    };
    for (const move_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "look " << c.look << " from " << c.from
                                          << (c.routine == CURSOR_UP ? " up" : " down"));
        cfg.original_assets = c.look;
        SB(ROW, c.from);
        EXPECT_TRUE(run(c.routine).empty()) << "a move posts nothing";
        EXPECT_EQ(LBU(ROW), c.to);
    }
    // The arrows are placed for the row reached (the original look shows them).
    cfg.original_assets = 1;
    SB(ROW, 0);
    sandbox_call(CURSOR_DOWN);
    // From row 0 the move down lands on row 1, so these are the car row's arrow places, turned by
    // plane() into the pair of values an object stores.
    std::pair<int32_t, int32_t> a0 = plane(19, 485), a1 = plane(240, 485);
    EXPECT_EQ(mr.arrow(0), (object_view{100, a0.first, a0.second, a0.first, a0.second}));
    EXPECT_EQ(mr.arrow(1), (object_view{100, a1.first, a1.second, a1.first, a1.second}));
    sandbox_call(CURSOR_UP);
    EXPECT_EQ(mr.arrow(0).target, 0) << "the race row has no arrows";
}

// Leaving and entering are separate effects, and a move between the car and track rows has both.
// The look is not set, because each of these moves lands on the same row in either: 2 down is 3
// and 3 down is 4 both with and without the native rows.
TEST_F(MainMenuNavigation, TheCarsAndTheTurntableFollowTheRowsLeftAndEntered) {
    // A marker unlike any expected value. Every target is filled with it before a move, so one
    // that was rewritten with its usual value is told from one left alone.
    constexpr int32_t KEPT = 0x5EED;
    struct effect_case {
        const char* what;
        uint32_t from, routine;
        int32_t car_scale;                      // both slots' target scale (KEPT: untouched)
        int32_t car_x[2], car_y;                // virtual targets (-1: untouched)
        int32_t turntable_scale, light_x, light_y; // (KEPT / -1: untouched)
    } cases[] = {
        {"car row to track row: the cars back first, then the turntable grows", 1, CURSOR_DOWN, 4096,
         {435, 775}, 450, 3072, 875, 800},
        {"track row to car row: the turntable shrinks, the cars come forward", 2, CURSOR_UP, 6144,
         {445, 685}, 480, 2048, 1070, 950},
        {"race row to car row", 0, CURSOR_DOWN, 6144, {445, 685}, 480, KEPT, -1, -1},
        {"track row to load/save row", 2, CURSOR_DOWN, KEPT, {-1, -1}, -1, 2048, 1070, 950},
        {"load/save row to options row: nothing follows", 3, CURSOR_DOWN, KEPT, {-1, -1}, -1, KEPT, -1, -1},
    };
    // Track to car row, for example, sets both car scales to 6144 and the car targets to (445,
    // 480) and (685, 480), then the turntable to 2048 at (1070, 950). Going on to load/save
    // changes only the turntable, since the cars were already back.
    for (const effect_case& c : cases) {
        SCOPED_TRACE(c.what);
        SB(ROW, c.from);
        for (uint32_t s = 0; s < 2; s++) {
            SW(PREVIEW_TARGET_SCALE + 4 * s, KEPT);
            SW(PREVIEW_TARGETS + 16 * s, KEPT);
            SW(PREVIEW_TARGETS + 16 * s + 4, KEPT);
        }
        SW(TURNTABLE_TARGET_SCALE, KEPT);
        SW(TURNTABLE_TARGET, KEPT);
        SW(TURNTABLE_TARGET + 4, KEPT);
        sandbox_call(c.routine);
        for (uint32_t s = 0; s < 2; s++) {
            EXPECT_EQ((int32_t)LW(PREVIEW_TARGET_SCALE + 4 * s), c.car_scale) << "slot " << s;
            // A negative x stands for an untouched slot and expects the marker in both words. The
            // choice is made before the cast, so -1 never reaches plane() as a huge unsigned
            // coordinate.
            std::pair<int32_t, int32_t> p = c.car_x[s] < 0 ? std::make_pair(KEPT, KEPT)
                                                           : plane((uint32_t)c.car_x[s], (uint32_t)c.car_y);
            EXPECT_EQ((int32_t)LW(PREVIEW_TARGETS + 16 * s), p.first) << "slot " << s;
            EXPECT_EQ((int32_t)LW(PREVIEW_TARGETS + 16 * s + 4), p.second) << "slot " << s;
        }
        EXPECT_EQ((int32_t)LW(TURNTABLE_TARGET_SCALE), c.turntable_scale);
        std::pair<int32_t, int32_t> l =
            c.light_x < 0 ? std::make_pair(KEPT, KEPT) : plane((uint32_t)c.light_x, (uint32_t)c.light_y);
        EXPECT_EQ((int32_t)LW(TURNTABLE_TARGET), l.first);
        EXPECT_EQ((int32_t)LW(TURNTABLE_TARGET + 4), l.second);
    }
}

// ---------------------------------------------------------------------------
// Previous and next

TEST_F(MainMenuNavigation, EveryValueStepsWithItsClickAndWrapsAtItsEnds) {
    // Going back clicks with sound 48, going forward with 49. The load/save choice runs over 0 to
    // 2 and the game mode over 0 to 4; a stored 7 is past the last choice, so its next value is 0
    // and not 8.
    struct step_case {
        const char* what;
        uint32_t routine, sound, at, width, before, after;
    } cases[] = {
        {"player 1's previous car", CAR_1_PREVIOUS, 48, PROFILE_1 + PROFILE_CAR_AT, 1, 5, 4},
        {"player 1's next car", CAR_1_NEXT, 49, PROFILE_1 + PROFILE_CAR_AT, 1, 5, 6},
        {"player 2's previous car", CAR_2_PREVIOUS, 48, PROFILE_2 + PROFILE_CAR_AT, 1, 7, 6},
        {"player 2's next car", CAR_2_NEXT, 49, PROFILE_2 + PROFILE_CAR_AT, 1, 7, 8},
        {"previous track", TRACK_CHOICE_PREVIOUS, 48, PROFILE_1 + PROFILE_TRACK_AT, 1, 4, 3},
        {"next track", TRACK_CHOICE_NEXT, 49, PROFILE_1 + PROFILE_TRACK_AT, 1, 4, 5},
        {"load/save 0 previous is 2", LOADSAVE_PREVIOUS, 48, LOADSAVE_CHOICE, 1, 0, 2},
        {"load/save 2 previous", LOADSAVE_PREVIOUS, 48, LOADSAVE_CHOICE, 1, 2, 1},
        {"load/save 2 next is 0", LOADSAVE_NEXT, 49, LOADSAVE_CHOICE, 1, 2, 0},
        {"load/save 1 next", LOADSAVE_NEXT, 49, LOADSAVE_CHOICE, 1, 1, 2},
        {"a damaged load/save choice next is 0", LOADSAVE_NEXT, 49, LOADSAVE_CHOICE, 1, 7, 0},
        {"game mode 0 previous is 4", MODE_PREVIOUS, 48, GAME_MODE, 1, 0, 4},
        {"game mode 2 previous", MODE_PREVIOUS, 48, GAME_MODE, 1, 2, 1},
        {"game mode 4 next is 0", MODE_NEXT, 49, GAME_MODE, 1, 4, 0},
        {"game mode 3 next", MODE_NEXT, 49, GAME_MODE, 1, 3, 4},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.what);
        SB(c.at, c.before);
        // Sounds of earlier cases would otherwise stay in the log and break the check for a single
        // click.
        mr.fe.rt.log.clear();
        EXPECT_TRUE(run(c.routine).empty());
        EXPECT_EQ(LBU(c.at), c.after);
        EXPECT_EQ(sounds(), std::vector<std::string>{"sound " + std::to_string(c.sound)});
    }
    // The other player's car is its own.
    SB(PROFILE_1 + PROFILE_CAR_AT, 5);
    SB(PROFILE_2 + PROFILE_CAR_AT, 7);
    // Player 2 goes from 7 to 8 while player 1 keeps 5. The second call then moves player 1 alone,
    // so the 8 must still be there.
    sandbox_call(CAR_2_NEXT);
    EXPECT_EQ(LBU(PROFILE_1 + PROFILE_CAR_AT), 5u);
    sandbox_call(CAR_1_PREVIOUS);
    EXPECT_EQ(LBU(PROFILE_2 + PROFILE_CAR_AT), 8u);
}

// ---------------------------------------------------------------------------
// The route steps

TEST_F(MainMenuNavigation, TheRouteStepsPostByRowPlayersAndChoice) {
    // Indexed by row. Rows 1, 2, 3 and 5 have an event of their own; 0, 4, 6 and 7 share 60. The
    // row byte is written directly, so row 6 is covered although the cursor does not stop there.
    const uint32_t sideways[8] = {60, 56, 57, 59, 60, 58, 60, 60};
    for (uint32_t row = 0; row < 8; row++) {
        SB(ROW, row);
        EXPECT_EQ(run(SIDEWAYS_ROUTE), std::vector<uint32_t>{sideways[row]}) << "row " << row;
    }
    // Event 54 needs both conditions, two players and the car row. The second case breaks the
    // first condition, the last two break the other.
    struct player_2_case {
        uint32_t players, row, event;
    } p2[] = {{2, 1, 54}, {1, 1, 55}, {2, 2, 55}, {2, 0, 55}};
    for (const player_2_case& c : p2) {
        SB(PLAYER_COUNT, c.players);
        SB(ROW, c.row);
        EXPECT_EQ(run(PLAYER_2_ROUTE), std::vector<uint32_t>{c.event}) << c.players << " players, row " << c.row;
    }
    // The fourth entry is a choice beyond 0 to 2: it takes the same event as choice 2.
    const uint32_t loadsave[4] = {70, 71, 72, 72};
    for (uint32_t c = 0; c < 4; c++) {
        SB(LOADSAVE_CHOICE, c);
        EXPECT_EQ(run(LOADSAVE_ROUTE), std::vector<uint32_t>{loadsave[c]}) << "choice " << c;
    }
}

// ---------------------------------------------------------------------------
// The race action and the confirm step

TEST_F(MainMenuNavigation, TheRaceActionAndConfirmPostByRowAndGameMode) {
    // A mode from 0 to 4 gives event 61 + mode, so mode 3 gives 64; a mode past the table gives
    // 60. The race action does this on any row, except that look 0's hook takes over on load/save.
    // Confirm consults the mode on row 0 only and has fixed events for the other rows.
    struct action_case {
        const char* what;
        int look;
        uint32_t routine, row, mode;
        std::vector<uint32_t> events;
        uint32_t acting, choice; // after (9: untouched)
    } cases[] = {
        {"race action, mode 0", 1, RACE_ACTION, 2, 0, {61}, 9, 0},
        {"race action, mode 4, any row", 1, RACE_ACTION, 5, 4, {65}, 9, 0},
        {"race action, a damaged mode", 1, RACE_ACTION, 0, 9, {60}, 9, 0},
        {"race action on load/save, original look", 1, RACE_ACTION, 3, 2, {63}, 9, 0},
        {"race action on load/save, new look: the hook's 66 alone", 0, RACE_ACTION, 3, 2, {66}, 0, 1},
        {"race action, new look elsewhere", 0, RACE_ACTION, 1, 3, {64}, 9, 0},
        {"confirm on the race row, mode 1", 1, CONFIRM, 0, 1, {62}, 9, 0},
        {"confirm on the race row, mode 3, new look", 0, CONFIRM, 0, 3, {64}, 9, 0},
        {"confirm on the race row, a damaged mode", 1, CONFIRM, 0, 5, {60}, 9, 0},
        {"confirm on the car row", 1, CONFIRM, 1, 2, {67}, 9, 0},
        {"confirm on the track row", 1, CONFIRM, 2, 2, {60}, 9, 0},
        {"confirm on load/save: player 1 acts", 1, CONFIRM, 3, 2, {66}, 0, 0},
        {"confirm on load/save, new look: the hook's post alone", 0, CONFIRM, 3, 2, {66}, 0, 1},
        {"confirm on options", 1, CONFIRM, 4, 2, {68}, 9, 0},
        {"confirm on the game-mode row", 1, CONFIRM, 5, 2, {60}, 9, 0},
        {"confirm on a native row", 0, CONFIRM, 7, 2, {60}, 9, 0},
    };
    for (const action_case& c : cases) {
        SCOPED_TRACE(c.what);
        cfg.original_assets = c.look;
        SB(ROW, c.row);
        SB(GAME_MODE, c.mode);
        // Neither starting value is one the hook writes: it stores 0 as the acting player and 1 as
        // the choice. In look 1 confirm on load/save sets the player but leaves the choice at 0,
        // which tells the two paths apart.
        SB(ACTING_PLAYER, 9);
        SB(LOADSAVE_CHOICE, 0);
        // The whole list is compared, so a hook that answered and then let the menu's own code
        // post as well would fail with two events.
        EXPECT_EQ(run(c.routine), c.events);
        EXPECT_EQ(LBU(ACTING_PLAYER), c.acting);
        EXPECT_EQ(LBU(LOADSAVE_CHOICE), c.choice);
    }
}

TEST_F(MainMenuNavigation, PermutedCaseTablesAreFollowed) {
    // The race action's table reversed; the confirm table holding the race action's cases in a
    // rotated order (the cases of both tables are entries of one body and keep their events).
    guest_data_plant_values("race_action_cases",
                            {RACE_CASES[4], RACE_CASES[3], RACE_CASES[2], RACE_CASES[1], RACE_CASES[0]});
    guest_data_plant_values("confirm_race_cases",
                            {RACE_CASES[2], RACE_CASES[3], RACE_CASES[4], RACE_CASES[0], CONFIRM_CASES[1]});
    // Race entry k posts 61 + k wherever it stands in a table. Reversed, mode 0 reaches entry 4
    // and posts 65. In the confirm table mode 0 reaches race entry 2 and posts 63, and mode 4
    // reaches confirm entry 1, which posts 62.
    const uint32_t race[5] = {65, 64, 63, 62, 61}, confirm[5] = {63, 64, 65, 61, 62};
    // On another row confirm would post that row's event without going through the case table.
    SB(ROW, 0);
    for (uint32_t m = 0; m < 5; m++) {
        SB(GAME_MODE, m);
        EXPECT_EQ(run(RACE_ACTION), std::vector<uint32_t>{race[m]}) << "mode " << m;
        EXPECT_EQ(run(CONFIRM), std::vector<uint32_t>{confirm[m]}) << "mode " << m;
    }
}

// A case is not a routine of its own: it relies on the frame its head opened and closes it on the
// way out. The test therefore catches the head in the middle of its work and enters each case from
// that state.
TEST_F(MainMenuNavigation, EveryRaceCaseContinuesInItsHeadsFrame) {
    // The head's state at its post: its frame open with ra saved.
    static taken_state state;
    static bool taken;
    // Both heads are caught separately, since each set of cases has to start from the registers
    // and stack of its own head.
    for (uint32_t head : {RACE_ACTION, CONFIRM}) {
        taken = false;
        // Static variables can be used here without a capture. The guard keeps the state of the
        // first post, so a later one could not replace it.
        on_post([](uint32_t) {
            if (!taken) state = take_state();
            taken = true;
        });
        SB(ROW, 0);
        SB(GAME_MODE, 0);
        run(head);
        on_post(nullptr);
        ASSERT_TRUE(taken);
        EXPECT_EQ(LW(state.sp + ACTION_SAVED_RA), 0u) << "the sandbox's ra saved in the head's frame";
        // The entries must belong to the head whose state was taken. Both lists keep the mode
        // order, so entry k posts 61 + k in either.
        const uint32_t* entries = head == RACE_ACTION ? RACE_CASES : CONFIRM_CASES;
        for (uint32_t k = 0; k < 5; k++) {
            SCOPED_TRACE(::testing::Message() << std::hex << entries[k]);
            SB(GAME_MODE, 9); // the case's event is its own, whatever the mode
            posted().clear();
            clear_pending();
            resume_entry(state, entries[k], nullptr, RESUME_AT); // the canaries show the frame closed
            // If a case read the mode again, the 9 stored above would give 60 for every entry.
            EXPECT_EQ(posted(), std::vector<uint32_t>{61 + k});
        }
    }
}

// Globals, because a routine in the function table is a plain function without arguments and has
// no other way to report to the test.
uint32_t foreign_ra, foreign_sp;
// Does what the end of a real case does: takes the return address from offset 20, puts it back in
// R[31] and raises the stack pointer by 24. Without the last step the caller would go on with a
// stack pointer 24 bytes too low.
void T_foreign_case(void) {
    uint32_t sp = R[29];
    foreign_sp = sp;
    foreign_ra = LW(sp + ACTION_SAVED_RA);
    R[31] = foreign_ra;
    R[29] = sp + ACTION_FRAME;
}

TEST_F(MainMenuNavigation, AForeignCaseWordRunsInTheHeadsFrame) {
    // Makes the address callable first, so that the word planted in the tables leads to the
    // function above.
    functable_add(FOREIGN, T_foreign_case);
    guest_data_plant_values("race_action_cases", {RACE_CASES[0], RACE_CASES[1], FOREIGN, RACE_CASES[3], RACE_CASES[4]});
    guest_data_plant_values("confirm_race_cases",
                            {CONFIRM_CASES[0], CONFIRM_CASES[1], CONFIRM_CASES[2], CONFIRM_CASES[3], FOREIGN});
    // The modes match the slots planted above: index 2 of the race table and index 4 of the
    // confirm table.
    struct foreign_case {
        uint32_t head, mode;
    } cases[] = {{RACE_ACTION, 2}, {CONFIRM, 4}};
    for (const foreign_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.head);
        SB(ROW, 0);
        SB(GAME_MODE, c.mode);
        // The expected saved address is 0, so this start value makes the check fail if the foreign
        // case was never reached.
        foreign_ra = 0xFFFFFFFFu;
        uint32_t caller_sp = R[29];
        EXPECT_TRUE(run(c.head).empty()) << "the foreign case took the rest of the routine";
        // The case must see the stack pointer exactly one frame below the caller's: the head has
        // opened its frame once and has not closed it before the jump.
        EXPECT_EQ(foreign_sp, caller_sp - ACTION_FRAME);
        EXPECT_EQ(foreign_ra, 0u);
    }
}

// The layout's timed slide runs on the menu layout every frame.
TEST_F(MainMenuNavigation, TheSlideStepMovesTheMenuLayoutsCaptions) {
    // The order counts: the items are rebuilt after the menu texts are set, and the layout update
    // then gives the glyphs the places that are measured below.
    sandbox_call(MENU_TEXTS);
    sandbox_call(ITEMS_REBUILD);
    sandbox_call(LAYOUT_UPDATE); // the captions start off to the left
    // Items are 44 bytes apart, so item 5 is 220 bytes past the pointer at MAIN_LAYOUT + 4. Its
    // word at offset 28 leads to the glyph, whose x is the halfword at offset 2. The signed cast
    // keeps a place left of the screen negative, so it compares as smaller.
    auto first_glyph_x = [](uint32_t item) {
        uint32_t it = LW(MAIN_LAYOUT + 4) + 44 * item;
        return (int16_t)LHU(LW(it + 28) + 2);
    };
    int16_t before = first_glyph_x(5);
    // The slide follows the clock, so each step moves the time on by 17 ms first, 170 ms in all.
    // Only the direction is checked, not how far the caption has come.
    for (int i = 0; i < 10; i++) {
        mr.set_clock(mr.clock + 17);
        sandbox_call(MENU_SLIDE);
    }
    EXPECT_GT(first_glyph_x(5), before) << "the game-mode caption slides in";
}

} // namespace

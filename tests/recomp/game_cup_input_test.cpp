// The cup menu's input and row actions on the real pads, translators, key repeat, state
// machine, car catalogue and the shell's hooks, in both looks: the row-mask table's cases
// (planted, permuted, and a foreign word followed in the head's frame), no input while the
// car model loads, left and right with hold-to-repeat on the rows that take them, the
// cursor moves with their row effects, the confirm table's cases, the left/right route, and
// the car, load/save choice and cup steps with their sounds and guards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_cup_support.h"
#include "tests/recomp/game_input_support.h"
#include "tests/support/functable_edit.h"

using namespace cup_test;
using namespace input_test;
using frontend_test::call;
using frontend_test::set_pads;

namespace {

constexpr uint32_t PROFILE_1 = frontend_test::PROFILE_1;
constexpr uint32_t CUP_AT = frontend_test::PROFILE_CUP_AT, RACES_AT = frontend_test::PROFILE_RACES_AT;
constexpr uint32_t CAR_AT = frontend_test::PROFILE_CAR_AT, POINTS_AT = frontend_test::PROFILE_POINTS_AT;
constexpr uint32_t TRACKS_AT = frontend_test::PROFILE_TRACKS_AT, CARS_HIGH_AT = frontend_test::PROFILE_CARS_HIGH_AT;
// Player 1's repeat delay in milliseconds: 250 once a held direction is repeating, 0 again after
// the release.
constexpr uint32_t REPEAT_DELAY_1 = 0x800D2780u;
// The guest address under which the foreign input case is registered; the confirm case sits 0x100
// above it. Both must match the addresses in the T_ENTRY lines below.
constexpr uint32_t T_CASE = 0x807F1000u;

// What a foreign case found on entry. The tests clear it before the call, so values left by an
// earlier case cannot make a check pass.
struct seen_state {
    uint32_t s0, sp, ra_slot;
} seen;

// A foreign case of the input step: reads the mask the head left in s0 and leaves through
// the head's frame (s0 at +16, ra at +20, 24 bytes).
void T_input_case(void) { T_ENTRY(807f1000);
    // The stack pointer is copied first because the saved words are addressed from it, and R[29]
    // is moved only at the end.
    uint32_t sp = R[29];
    seen = {R[16], sp, LW(sp + 20)};
    // The head has already saved s0 and ra, so the case that ends the step has to put both back
    // and give up the 24 bytes itself. Otherwise the caller would go on with the mask in s0 and a
    // wrong stack.
    R[16] = LW(sp + 16);
    R[31] = LW(sp + 20);
    R[29] = sp + 24;
}

// A foreign case of the confirm step: leaves through its frame (ra at +20, 24 bytes).
void T_confirm_case(void) { T_ENTRY(807f1100);
    uint32_t sp = R[29];
    // Only ra is restored here, unlike in the input case: s0 is recorded but not reloaded from the
    // frame.
    seen = {R[16], sp, LW(sp + 20)};
    R[31] = LW(sp + 20);
    R[29] = sp + 24;
}

// Runs each test twice: with the parameter true on the original assets, with false in the new
// look. Expectations that differ between the two ask original().
class CupInput : public ::testing::TestWithParam<bool> {
protected:
    cup_runtime rt;
    void SetUp() override { rt.start(GetParam()); }
    void TearDown() override { rt.stop(); }
    bool original(void) const { return GetParam(); }
    // Feeds the two pads through the input step and hands back the events it posted, so an empty
    // list means the press was ignored.
    static std::vector<uint32_t> press(uint16_t p1, uint16_t p2 = 0) { return cup_runtime::press(p1, p2, INPUT); }
    // Opens or closes cup groups 1 and 2 through player 1's profile: group 1 is bit 0x100 of the
    // tracks word, group 2 bit 0x40 of the high cars word. Bit 0x80 is set in both cases, which
    // leaves only group 0 open when both arguments are false.
    static void groups(bool one, bool two) {
        SW(PROFILE_1 + TRACKS_AT, one ? 0x180 : 0x80);
        SW(PROFILE_1 + CARS_HIGH_AT, two ? 0x40 : 0);
    }
};

INSTANTIATE_TEST_SUITE_P(Looks, CupInput, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Original" : "NewLook"; });

TEST_P(CupInput, TheRowTableDecidesWhichRowsTakeConfirmAndAPermutedTableIsFollowed) {
    // These four buttons post their event whatever the row's word says, so they are checked again
    // at each cursor and with each table.
    struct row {
        uint16_t pad;
        uint32_t event;
    } always[] = {{UP, 24}, {DOWN, 25}, {TRIANGLE, 74}, {START, 1}};
    auto check = [&](const std::vector<bool>& confirm) {
        for (uint32_t cursor = 0; cursor < 7; cursor++) {
            SCOPED_TRACE(cursor);
            // The seventh round uses cursor 9, which lies past the six-word table: confirm must be
            // refused there while the other buttons still work.
            SB(CURSOR, cursor == 6 ? 9 : cursor);
            bool takes = cursor < 6 && confirm[cursor];
            EXPECT_EQ(press(CROSS), takes ? std::vector<uint32_t>{26} : std::vector<uint32_t>{});
            for (const row& r : always) EXPECT_EQ(press(r.pad), std::vector<uint32_t>{r.event}) << r.pad;
        }
    };
    // The table as it stands: rows 0 to 4 take confirm, row 5 does not. The planted one below
    // alternates, so a step with the rows built in would fail on rows 0, 2, 4 and 5.
    check({true, true, true, true, true, false});
    guest_data_plant_values("cup_row_masks", {INPUT_KEEP, INPUT_CONFIRM, INPUT_KEEP, INPUT_CONFIRM, INPUT_KEEP,
                                              INPUT_CONFIRM});
    check({false, true, false, true, false, true});
}

TEST_P(CupInput, AForeignRowWordRunsInTheInputStepsFrameWithItsMask) {
    // The address has to be registered before the table points at it, so that the step's jump
    // through the word finds a function.
    functable_add(T_CASE, T_input_case);
    guest_data_plant_values("cup_row_masks", {INPUT_KEEP, T_CASE, INPUT_KEEP, INPUT_KEEP, INPUT_KEEP, INPUT_KEEP});
    SB(CURSOR, 1);
    seen = {};
    sandbox_call(INPUT); // the canary check shows the frame closed and s0 restored
    EXPECT_EQ(seen.s0, 99u) << "the mask before the row's case";
    EXPECT_EQ(seen.sp, SANDBOX_SP - 24);
    // R[31] is read after the call, when the case has reloaded it from the frame, so equality
    // shows that the slot at +20 held the caller's return address.
    EXPECT_EQ(seen.ra_slot, R[31]) << "ra saved in the frame";
}

TEST_P(CupInput, NoInputIsTakenWhileThePlayersCarModelLoads) {
    // The car row is used because it takes left and right too, so their silence can only come from
    // the loading model. Input is blocked while loading is 1 and ready is 0; changing either of
    // the two bytes opens it again, as the two START presses show.
    SB(CURSOR, 2);
    SB(MODEL_LOADING, 1);
    SB(MODEL_READY, 0);
    for (uint16_t pad : {UP, DOWN, CROSS, TRIANGLE, START, LEFT, RIGHT}) EXPECT_TRUE(press(pad).empty()) << pad;
    SB(MODEL_READY, 1);
    EXPECT_EQ(press(START), std::vector<uint32_t>{1}) << "loaded: input again";
    SB(MODEL_LOADING, 0);
    SB(MODEL_READY, 0);
    EXPECT_EQ(press(START), std::vector<uint32_t>{1});
}

TEST_P(CupInput, LeftAndRightRepeatWhileHeldOnTheRowsThatTakeThem) {
    struct row {
        const char* what;
        uint32_t cursor, races;
        bool one, two, handled;
    } rows[] = {
        {"the car row", 2, 3, false, false, true},
        {"the load/save row", 3, 3, false, false, true},
        {"the cup row before its first race, group 1 open", 5, 0, true, false, true},
        {"the cup row before its first race, group 2 open", 5, 0, false, true, true},
        {"the cup row with only group 0 open", 5, 0, false, false, false},
        {"the cup row after a race", 5, 1, true, true, false},
        {"row 0", 0, 0, true, true, false},
        {"the options row", 4, 0, true, true, false},
    };
    uint32_t clock = 0; // runs on from row to row: a stamp ahead of the clock is not due
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SB(CURSOR, r.cursor);
        SB(PROFILE_1 + RACES_AT, r.races);
        groups(r.one, r.two);
        // With the delay at 0 and the clock 10 seconds on, the press counts as due at once and the
        // previous row's repeat plays no part.
        SW(REPEAT_DELAY_1, 0);
        rt.fe.rt.set_clock(clock += 10000);
        EXPECT_EQ(press(LEFT), r.handled ? std::vector<uint32_t>{46} : std::vector<uint32_t>{});
        SW(REPEAT_DELAY_1, 0);
        // The hold byte is cleared between the two presses, so the check below sees only what
        // RIGHT wrote: 1 on a row that takes it, 0 elsewhere.
        SB(HOLD_REPEAT, 0);
        rt.fe.rt.set_clock(clock += 10000);
        EXPECT_EQ(press(RIGHT), r.handled ? std::vector<uint32_t>{47} : std::vector<uint32_t>{});
        EXPECT_EQ(LBU(HOLD_REPEAT), r.handled ? 1u : 0u);
    }
    // Holding right on the car row: 47 at once, after 500 ms, then every 250 ms; releasing
    // resets the delay and the hold byte.
    SB(CURSOR, 2);
    SW(REPEAT_DELAY_1, 0);
    SB(HOLD_REPEAT, 0);
    // One step with nothing pressed makes the next RIGHT a new press and not the continuation of
    // the last one.
    set_pads(0, 0);
    sandbox_call(INPUT);
    std::vector<uint32_t> times;
    const uint32_t held_from = clock + 10000;
    // With polls every 17 ms the events fall at 0, 510, 765, 1020 and 1275 ms: the first polls
    // more than 500 and then more than 250 ms after the last event. The next would come at 1530,
    // past the 1300 ms of the loop, hence five.
    for (uint32_t t = held_from; t <= held_from + 1300; t += 17) {
        rt.fe.rt.set_clock(t);
        set_pads(RIGHT, 0);
        sandbox_call(INPUT);
        for (uint32_t e : cup_runtime::take_posts())
            if (e == 47) times.push_back(t);
    }
    ASSERT_EQ(times.size(), 5u);
    EXPECT_EQ(times[0], held_from);
    EXPECT_GT(times[1] - times[0], 500u);
    // A poll can be late by one step at most: 500 + 17 = 517.
    EXPECT_LE(times[1] - times[0], 517u);
    for (size_t i = 2; i < times.size(); i++) EXPECT_GT(times[i] - times[i - 1], 250u);
    EXPECT_EQ(LW(REPEAT_DELAY_1), 250u);
    set_pads(0, 0);
    sandbox_call(INPUT);
    EXPECT_EQ(LW(REPEAT_DELAY_1), 0u);
    EXPECT_EQ(LBU(HOLD_REPEAT), 0u);
    EXPECT_TRUE(cup_runtime::take_posts().empty());
    EXPECT_TRUE(press(0, RIGHT).empty()) << "player 2's pad is not read";
}

TEST_P(CupInput, CursorMovesWrapAndRunTheRowsEffects) {
    // The last argument of trace is the number of arguments written into the record: "light" with
    // 3 gives "light 875 800 0", "spin slow" with 0 gives the bare name.
    rt.trace(0x8008499Cu, "target", 1);
    rt.trace(0x80084B54u, "model", 4);
    rt.trace(0x80084960u, "turn", 1);
    rt.trace(0x800857C8u, "spin slow", 0);
    rt.trace(0x80085768u, "spin fast", 0);
    rt.trace(0x80085954u, "light", 3);
    rt.trace(ARROW_DRAW, "arrow", 4);
    // The effects depend on the row that is left as well as the one entered: 1 to 0 has none,
    // while 5 to 0 slows the spin and moves the light back. Cursor 9 lies past the last row and
    // wraps to 0.
    struct row {
        uint32_t from, step, to;
        std::vector<std::string> effects;
    } rows[] = {
        {1, CURSOR_UP, 0, {}},
        {0, CURSOR_UP, 5, {"spin fast", "light 875 800 0"}},
        {5, CURSOR_DOWN, 0, {"spin slow", "light 1070 950 0"}},
        {3, CURSOR_UP, 2, {"turn 0", "model 0 445 480 0"}},
        {2, CURSOR_DOWN, 3, {"target 0", "model 0 435 450 0"}},
        {4, CURSOR_DOWN, 5, {"spin fast", "light 875 800 0"}},
        {9, CURSOR_DOWN, 0, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.from);
        SB(CURSOR, r.from);
        sandbox_call(r.step);
        EXPECT_EQ(LBU(CURSOR), r.to);
        std::vector<std::string> calls = rt.take_calls(), effects, arrows;
        // A match of "arrow" at position 0 means the record starts with it. The arrows are split
        // off because their places depend on the look, while the row effects are the same in both.
        for (const auto& c : calls) (c.rfind("arrow", 0) == 0 ? arrows : effects).push_back(c);
        EXPECT_EQ(effects, r.effects);
        bool hidden = r.to == 3 && !original();
        // The expectation for rows without arrows: value 0 and no place for both. Row 3 in the new
        // look keeps it too, so the flag above only selects the failure message.
        std::vector<std::string> expected = {"arrow 0 -1 -1 0", "arrow 1 -1 -1 0"};
        if (r.to == 2) expected = {"arrow 0 19 520 100", "arrow 1 240 520 100"};
        if (r.to == 5) expected = {"arrow 0 19 730 100", "arrow 1 390 730 100"};
        if (r.to == 3 && original()) expected = {"arrow 0 19 590 100", "arrow 1 260 590 100"};
        EXPECT_EQ(arrows, expected) << (hidden ? "the hook's" : "the arrows step's");
    }
}

TEST_P(CupInput, ConfirmRunsTheRowsCaseAndFollowsAPermutedTable) {
    // Cursors 5 and 8 are past the five confirm cases and both post 60.
    struct row {
        uint32_t cursor, event;
    } rows[] = {{0, 76}, {1, 75}, {2, 67}, {3, 66}, {4, 68}, {5, 60}, {8, 60}};
    for (const row& r : rows) {
        SB(CURSOR, r.cursor);
        // Set to 1 before each row so that the 0 written by row 3 can be seen.
        SB(ACTING, 1);
        cup_runtime::take_posts();
        sandbox_call(CONFIRM);
        EXPECT_EQ(cup_runtime::take_posts(), std::vector<uint32_t>{r.event}) << r.cursor;
        EXPECT_EQ(LBU(ACTING), r.cursor == 3 ? 0u : 1u) << "only the load/save row acts for player 1";
    }
    // Permuted: row k runs case 4 - k.
    guest_data_plant_values("cup_row_confirms",
                            {CONFIRM_CASES[4], CONFIRM_CASES[3], CONFIRM_CASES[2], CONFIRM_CASES[1], CONFIRM_CASES[0]});
    // Row 0 now runs case 4 and posts 68, row 1 runs case 3 and posts 66, and row 2 keeps its own
    // 67.
    const uint32_t permuted[5] = {68, 66, 67, 75, 76};
    for (uint32_t c = 0; c < 5; c++) {
        SB(CURSOR, c);
        sandbox_call(CONFIRM);
        EXPECT_EQ(cup_runtime::take_posts(), std::vector<uint32_t>{permuted[c]}) << c;
    }
    // A foreign word runs in the confirm step's frame.
    functable_add(T_CASE + 0x100, T_confirm_case);
    // Cursor 2 reads the third word, at 2 x 4 = 8 bytes. An empty event list afterwards shows that
    // the row's usual 67 was not posted.
    SW(ROW_CONFIRMS + 8, T_CASE + 0x100);
    SB(CURSOR, 2);
    seen = {};
    sandbox_call(CONFIRM);
    EXPECT_EQ(seen.sp, SANDBOX_SP - 24);
    EXPECT_TRUE(cup_runtime::take_posts().empty());
}

TEST_P(CupInput, TheSideRouteNamesTheRowsAction) {
    // Rows 2, 3 and 5 have an action of their own (56, 59 and 79). The others, and the last
    // round's cursor 200, give 60.
    const uint32_t events[] = {60, 60, 56, 59, 60, 79, 60};
    for (uint32_t c = 0; c < 7; c++) {
        SB(CURSOR, c == 6 ? 200 : c);
        sandbox_call(SIDE_ROUTE);
        EXPECT_EQ(cup_runtime::take_posts(), std::vector<uint32_t>{events[c]}) << c;
    }
}

TEST_P(CupInput, TheCarStepsMovePlayerOnesCarWithTheirSounds) {
    SB(PROFILE_1 + CAR_AT, 5);
    rt.take_sounds();
    sandbox_call(CAR_NEXT_STEP);
    EXPECT_EQ(LBU(PROFILE_1 + CAR_AT), 6u);
    // Two steps back from 6 end at 4, below the starting 5, so the second one is seen to do more
    // than undo the step forward.
    sandbox_call(CAR_PREV);
    sandbox_call(CAR_PREV);
    EXPECT_EQ(LBU(PROFILE_1 + CAR_AT), 4u);
    EXPECT_EQ(rt.take_sounds(), (std::vector<std::string>{"sound 49", "sound 48", "sound 48"}));
    EXPECT_EQ(LBU(frontend_test::PROFILE_2 + CAR_AT), 2u) << "player 2's car stays";
}

TEST_P(CupInput, TheLoadSaveRowCyclesWithTheOriginalAssetsAndIsHeldInTheNewLook) {
    struct row {
        uint32_t from, step, to;
    } rows[] = {{0, CHOICE_NEXT, 1}, {1, CHOICE_NEXT, 2}, {2, CHOICE_NEXT, 0},
                {0, CHOICE_PREVIOUS, 2}, {2, CHOICE_PREVIOUS, 1}, {1, CHOICE_PREVIOUS, 0}};
    for (const row& r : rows) {
        SB(LOADSAVE_CHOICE, r.from);
        rt.take_sounds();
        sandbox_call(r.step);
        // In the new look the choice ends at 1 from each start, 0 and 2 included, so the hook
        // writes the value and does not merely skip the step.
        EXPECT_EQ(LBU(LOADSAVE_CHOICE), original() ? r.to : 1u) << r.from;
        std::vector<std::string> sound;
        if (original()) sound.push_back(r.step == CHOICE_NEXT ? "sound 49" : "sound 48");
        EXPECT_EQ(rt.take_sounds(), sound) << "no cycling sound in the new look";
    }
    // The dispatch posts by the choice; in the new look the hook holds it at 1 first.
    const uint32_t events[4] = {70, 71, 72, 72};
    for (uint32_t c = 0; c < 4; c++) {
        SB(LOADSAVE_CHOICE, c);
        sandbox_call(LOADSAVE);
        EXPECT_EQ(cup_runtime::take_posts(), std::vector<uint32_t>{original() ? events[c] : 71u}) << c;
    }
}

TEST_P(CupInput, TheCupStepsSkipClosedGroupsAndStartANewCupOnlyBeforeTheFirstRace) {
    // A step goes on in its own direction until it meets an open cup. Previous from 0 wraps to 2,
    // finds it closed and stops at 1; with only group 0 open, next passes 1 and 2 and comes back
    // to 0.
    struct row {
        const char* what;
        uint32_t from, step;
        bool one, two;
        uint32_t to;
    } rows[] = {
        {"next with all open", 0, CUP_NEXT, true, true, 1},
        {"next from 2 wraps", 2, CUP_NEXT, true, true, 0},
        {"previous from 0 wraps", 0, CUP_PREVIOUS, true, true, 2},
        {"previous from 0 over a closed cup 2", 0, CUP_PREVIOUS, true, false, 1},
        {"previous from 0 with group 1 closed", 0, CUP_PREVIOUS, false, true, 2},
        {"next from 0 over a closed cup 1", 0, CUP_NEXT, false, true, 2},
        {"next with only group 0: back to the same cup", 0, CUP_NEXT, false, false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        groups(r.one, r.two);
        SB(PROFILE_1 + CUP_AT, r.from);
        SB(PROFILE_1 + RACES_AT, 0);
        // Non-zero points and totals make the reset visible. It happens, with the sound, even when
        // the step ends on the cup it started from.
        SW(PROFILE_1 + POINTS_AT, 12);
        SW(TOTALS, 34);
        rt.take_sounds();
        sandbox_call(r.step);
        EXPECT_EQ(LBU(PROFILE_1 + CUP_AT), r.to);
        EXPECT_EQ(LW(PROFILE_1 + POINTS_AT), 0u) << "a new cup";
        EXPECT_EQ(LW(TOTALS), 0u);
        EXPECT_EQ(rt.take_sounds(), std::vector<std::string>{r.step == CUP_NEXT ? "sound 49" : "sound 48"});
    }
    // After the cup's first race the steps do nothing at all.
    groups(true, true);
    SB(PROFILE_1 + CUP_AT, 1);
    SB(PROFILE_1 + RACES_AT, 2);
    SW(PROFILE_1 + POINTS_AT, 12);
    for (uint32_t step : {CUP_NEXT, CUP_PREVIOUS}) {
        sandbox_call(step);
        EXPECT_EQ(LBU(PROFILE_1 + CUP_AT), 1u);
        EXPECT_EQ(LW(PROFILE_1 + POINTS_AT), 12u);
        EXPECT_TRUE(rt.take_sounds().empty());
    }
}

} // namespace

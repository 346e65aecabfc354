// The cup menu's screen on the real toolkit, fades, state machine, car catalogue and the
// shell's cup-menu hooks, in both looks: the enter step (unavailable cars become car 29, the
// previews, the arrows), the text step's items for running, fresh and finished cups, with an
// over-long text line cut, the showcase bound to the next race's track, the draw step's
// highlights and car model steps, the model request's 1.5 s over the clock's wrap, the arrow
// drawer's name walk, the leave steps and the small steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/settings/settings_model.h"
#include "tests/recomp/game_cup_support.h"

using namespace cup_test;
using frontend_test::call;
using frontend_test::item_view;

namespace {

constexpr uint32_t PROFILE_1 = frontend_test::PROFILE_1, PROFILE_2 = frontend_test::PROFILE_2;
constexpr uint32_t CUP_AT = frontend_test::PROFILE_CUP_AT, RACES_AT = frontend_test::PROFILE_RACES_AT;
constexpr uint32_t CAR_AT = frontend_test::PROFILE_CAR_AT, POINTS_AT = frontend_test::PROFILE_POINTS_AT;

// Starts the menu's runtime afresh for each test, once per look: true stands for the original
// assets, false for the new look.
class CupMenu : public ::testing::TestWithParam<bool> {
protected:
    cup_runtime rt;
    void SetUp() override { rt.start(GetParam()); }
    void TearDown() override { rt.stop(); }
    bool original(void) const { return GetParam(); }
    // The cup menu is layout 5. The address is looked up on each call, so it follows the runtime
    // that the current test started.
    uint32_t menu(void) const { return rt.layouts[5]; }
    // The arrows' states: the left arrow is object 2, the right object 1.
    object_view left(void) const { return object(menu(), 2); }
    object_view right(void) const { return object(menu(), 1); }
    // The second argument is the number of races already run, so the menu shows race races + 1.
    static void set_cup(uint32_t cup, uint32_t races) {
        SB(PROFILE_1 + CUP_AT, cup);
        SB(PROFILE_1 + RACES_AT, races);
    }
};

INSTANTIATE_TEST_SUITE_P(Looks, CupMenu, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Original" : "NewLook"; });

TEST_P(CupMenu, EnterReplacesUnavailableCarsSetsThePreviewsAndTheRowsArrows) {
    SB(PLAYER_COUNT, 2);
    SB(PROFILE_1 + CAR_AT, 45);  // no such car
    SB(PROFILE_2 + CAR_AT, 20);  // locked for player 2
    // The car info byte and the leaving flag start at 1, as if left over from another screen, to
    // show that entering clears them.
    SB(CAR_INFO, 1);
    SB(frontend_test::FADE_LEAVING, 1);
    SB(CURSOR, 3);
    rt.trace(0x800848A0u, "reset", 1);
    rt.trace(0x80084ADCu, "pivot", 4);
    rt.trace(0x80084B54u, "model", 4);
    rt.trace(0x80085858u, "turntable", 0);
    rt.trace(0x800858FCu, "eye", 3);
    rt.trace(0x80085954u, "light", 3);
    sandbox_call(MENU_ENTER);
    EXPECT_EQ(LBU(ENTERED), 1u);
    EXPECT_EQ(LBU(PLAYER_COUNT), 1u) << "the cup is played alone";
    EXPECT_EQ(LBU(PROFILE_1 + CAR_AT), 29u);
    EXPECT_EQ(LBU(PROFILE_2 + CAR_AT), 29u);
    EXPECT_EQ(LBU(CAR_INFO), 0u);
    EXPECT_EQ(LBU(frontend_test::FADE_MODE), 1u) << "the fade up";
    EXPECT_EQ(LBU(frontend_test::FADE_LEAVING), 0u);
    ASSERT_EQ(rt.fe.texture_sets.size(), 1u);
    // rfind from position 0 is a prefix check: the set's name has to begin with CUPBG, whatever
    // follows.
    EXPECT_EQ(rt.fe.texture_sets[0].rfind("CUPBG", 0), 0u) << rt.fe.texture_sets[0];
    // The list is compared in order, so this also pins the sequence in which the enter step
    // prepares the preview, from the reset to the light.
    EXPECT_EQ(rt.take_calls(), (std::vector<std::string>{"reset 0", "pivot 0 500 500 0", "model 0 435 450 0",
                                                          "turntable", "eye 500 500 0", "light 1070 950 0"}));
    // Row 3's arrows: at y 590 with the original assets, hidden in the new look.
    if (original()) {
        EXPECT_EQ(left().target_scale, 100);
        EXPECT_EQ(left().y, plane_y(590));
        EXPECT_EQ(left().x, plane_x(19));
        EXPECT_EQ(right().x, plane_x(260));
    } else {
        EXPECT_EQ(left().target_scale, 0);
        EXPECT_EQ(right().target_scale, 0);
    }
    EXPECT_EQ(object(menu(), 0).target_scale, 100) << "an object of another name is left alone";

    // A player 1 car that is available stays.
    SB(PROFILE_1 + CAR_AT, 7);
    // Entering a second time without a reset shows that the replacement by car 29 depends on the
    // car and is not done on each entry.
    sandbox_call(MENU_ENTER);
    EXPECT_EQ(LBU(PROFILE_1 + CAR_AT), 7u);
}

TEST_P(CupMenu, TheArrowsFollowTheCursorRowAndOnlyRowThreeDependsOnTheLook) {
    struct row {
        // Coordinates of -1 mark a row without arrows. Cursor 9, past the last row, is treated in
        // the same way.
        uint32_t cursor;
        int32_t x0, x1, y;
        bool shown;
    } rows[] = {{0, -1, -1, -1, false}, {1, -1, -1, -1, false}, {2, 19, 240, 520, true},
                {3, 19, 260, 590, true}, {4, -1, -1, -1, false}, {5, 19, 390, 730, true}, {9, -1, -1, -1, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.cursor);
        // Park both arrows somewhere known first.
        call(ARROW_DRAW, 0, 700, 700, 55);
        // Places and a value that no row uses: an arrow still at 700 or 800 was not moved, and a
        // value other than 55 was written by the step under test.
        call(ARROW_DRAW, 1, 800, 800, 55);
        SB(CURSOR, r.cursor);
        sandbox_call(ARROWS);
        bool shown = r.shown && (r.cursor != 3 || original());
        bool hidden_by_hook = r.cursor == 3 && !original();
        EXPECT_EQ(left().target_scale, shown ? 100 : 0);
        EXPECT_EQ(right().target_scale, shown ? 100 : 0);
        if (shown) {
            EXPECT_EQ(left().x, plane_x(r.x0));
            EXPECT_EQ(right().x, plane_x(r.x1));
            EXPECT_EQ(left().y, plane_y(r.y));
            // The left arrow is checked by y and the right one by ty: placing an arrow sets the
            // current and the target position together, so either shows the new place.
            EXPECT_EQ(right().ty, plane_y(r.y));
        } else {
            // Hiding only sets the target scale to 0. The arrow keeps its last place, whether the
            // row has no arrows or the hook hid them.
            EXPECT_EQ(left().x, plane_x(700)) << "no place: the arrow stays (hook " << hidden_by_hook << ")";
            EXPECT_EQ(right().y, plane_y(800));
        }
    }
}

TEST_P(CupMenu, TheArrowDrawerFindsItsObjectByNameAndPlacesOnlyWithAPlace) {
    // One coordinate negative still places; both negative only sets the value.
    call(ARROW_DRAW, 0x100, 300, 400, 0x1FF); // only the low bytes of the index and value
    // Index 0x100 is cut to 0, the left arrow, and value 0x1FF to 0xFF.
    EXPECT_EQ(left().target_scale, 0xFF);
    EXPECT_EQ(left().x, plane_x(300));
    EXPECT_EQ(left().tx, plane_x(300));
    EXPECT_EQ(left().y, plane_y(400));
    EXPECT_EQ(left().ty, plane_y(400));
    // Here -1 is used as a real x, because y is not negative. The next call has both negative: it
    // changes the scale to 9 and leaves x at plane_x(-1) and y at plane_y(400).
    call(ARROW_DRAW, 0, (uint32_t)-1, 400, 7);
    EXPECT_EQ(left().x, plane_x(-1));
    call(ARROW_DRAW, 0, (uint32_t)-5, (uint32_t)-5, 9);
    EXPECT_EQ(left().target_scale, 9);
    EXPECT_EQ(left().x, plane_x(-1));
    EXPECT_EQ(left().y, plane_y(400));
    EXPECT_EQ(right().target_scale, 0) << "the other arrow is untouched";
    // Without an object of that name nothing changes.
    guest_data_plant_values("cup_menu_arrow_names", {rt.fe.b.string("NOSUCH"), rt.fe.b.string("RARROW")});
    // The layout's word at +40 points to its objects, three of 68 bytes. Comparing all 204 bytes
    // shows that a name without a match changes no field of them.
    std::vector<uint8_t> before = guest_read(LW(menu() + 40), 3 * 68);
    call(ARROW_DRAW, 0, 10, 10, 100);
    EXPECT_EQ(guest_read(LW(menu() + 40), 3 * 68), before);
}

TEST_P(CupMenu, TheTextStepShowsThePlayerTheNextTrackTheCupAndTheStanding) {
    // Starts at 2 so that the looks differ: the original assets show and keep it, the new look's
    // hook brings it down to 1.
    SB(LOADSAVE_CHOICE, 2);
    struct row {
        const char* what;
        uint32_t cup, races;
        std::vector<uint32_t> points;
        // The count is races + 1 over the cup's length, which is 9, 4 or 6, and is not limited: 4
        // races of 4 give "RACE 5/4". The place is one more than the number of rivals ahead: with
        // 5 points against 9 and 7 player 1 is third. Before the first race "NEW CUP" stands there
        // instead.
        std::string count, standing, track, word_a, word_b, cup_name;
    } rows[] = {
        {"a fresh cup of nine races", 0, 0, {0, 0, 0, 0, 0, 0}, "RACE 1/9", "NEW CUP", "TRACK 3", "LAPS A3", "SIZE B3",
         "CUP A"},
        {"third race of cup 1, player 1 third", 1, 2, {5, 9, 7, 1, 0, 0}, "RACE 3/4", "PLACE 3", "TRACK 8", "LAPS A8",
         "SIZE B8", "CUP B"},
        {"the leader is first", 2, 5, {20, 9, 7, 1, 0, 0}, "RACE 6/6", "PLACE 1", "TRACK 10", "LAPS A10", "SIZE B10",
         "CUP C"},
        {"a finished cup names no track", 1, 4, {5, 9, 7, 1, 0, 0}, "RACE 5/4", "PLACE 3", "-", "-", "-", "CUP B"},
        {"a race count past the table", 0, 9, {5, 0, 0, 0, 0, 0}, "RACE 10/9", "PLACE 1", "-", "-", "-", "CUP A"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        set_cup(r.cup, r.races);
        // Six words, player 1's points first and then the rivals'.
        for (uint32_t k = 0; k < 6; k++) SW(PROFILE_1 + POINTS_AT + 4 * k, r.points[k]);
        ::testing::internal::CaptureStderr();
        // The step's log output is captured and dropped, since only the items matter in this test.
        sandbox_call(MENU_TEXTS);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(item(menu(), 0), (item_view{"ANNA", 273, 122, 0, 0, 1, 0, 255, 255, 255}));
        EXPECT_EQ(item(menu(), 2), (item_view{"GAME CAR 05", 273, 238, 0, 0, 1, 1, 255, 255, 255}));
        EXPECT_EQ(item(menu(), 4), (item_view{r.track, 505, 280, 0, 0, 1, 0, 255, 255, 255}));
        EXPECT_EQ(item(menu(), 5), (item_view{r.cup_name, 23, 342, 0, 1, 0, 1, 127, 127, 127}));
        EXPECT_EQ(item(menu(), 6), (item_view{original() ? "CHOICE TWO" : "CHOICE ONE", 23, 274, 0, 1, 0, 1, 127, 127,
                                              127}))
            << "the new look holds the load/save choice at 1";
        EXPECT_EQ(item(menu(), 1), (item_view{r.count, 410, 128, 0, 0, 0, 1, 255, 255, 255}));
        EXPECT_EQ(item(menu(), 3), (item_view{r.standing, 410, 158, 0, 0, 0, 1, 255, 255, 255}));
        EXPECT_EQ(item(menu(), 7), (item_view{r.word_a, 410, 188, 0, 0, 0, 1, 255, 255, 255}));
        EXPECT_EQ(item(menu(), 8), (item_view{r.word_b, 410, 218, 0, 0, 0, 1, 255, 255, 255}));
    }
    EXPECT_EQ(LBU(LOADSAVE_CHOICE), original() ? 2u : 1u);
}

TEST_P(CupMenu, ATextLineLongerThanTheBufferIsCutWithALogLine) {
    frontend_test::plant_text_lines({{258, std::string(60, 'R')}, {259, "/"}, {260, "NEW CUP"}});
    set_cup(0, 0);
    ::testing::internal::CaptureStderr();
    sandbox_call(MENU_TEXTS);
    std::string log = ::testing::internal::GetCapturedStderr();
    // Two limits act one after the other: the text is cut to the buffer, which is logged, and the
    // item then keeps 24 characters of it.
    EXPECT_EQ(item(menu(), 1).text, std::string(24, 'R')) << "the item keeps 24 characters as before";
    EXPECT_NE(log.find("was cut"), std::string::npos) << log;
    // A format that is not plain gives an empty text.
    guest_data_plant_string("cup_race_count_format", "%s %n%s%d");
    ::testing::internal::CaptureStderr();
    sandbox_call(MENU_TEXTS);
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(item(menu(), 1).text, "");
    EXPECT_NE(log.find("not a plain text format"), std::string::npos) << log;
}

TEST_P(CupMenu, TheShowcaseBindsTheNextTrackOnlyForANewRegistrySlotAboveZero) {
    rt.fe.rt.log.clear();
    // Cup 1 after one race: its next track is the one the showcase has to bind.
    set_cup(1, 1);
    // An empty registry gives the name slot 0: nothing is bound.
    sandbox_call(SHOWCASE);
    EXPECT_TRUE(rt.fe.rt.log.empty());
    // Registered already: -1, nothing bound.
    sandbox_call(SHOWCASE);
    EXPECT_TRUE(rt.fe.rt.log.empty());
    // With another name first the new slot is 1.
    call(0x8008125Cu, 0x800D11E8u); // the name removed again
    // The other name takes slot 0 of the emptied registry, so the track's name gets slot 1, the
    // first that is bound.
    call(0x80081124u, rt.fe.b.string("OTHER"));
    sandbox_call(SHOWCASE);
    EXPECT_EQ(rt.fe.rt.log, std::vector<std::string>{"bind 1 OBJ 7"});
    // A finished cup binds nothing.
    call(0x8008125Cu, 0x800D11E8u);
    rt.fe.rt.log.clear();
    // Cup 1 has four races, so none is left. "OTHER" still holds slot 0 and a name registered now
    // would get slot 1, so the empty log comes from the finished cup and not from the slot rule.
    set_cup(1, 4);
    sandbox_call(SHOWCASE);
    EXPECT_TRUE(rt.fe.rt.log.empty()) << "no word -1 of the model table";
}

TEST_P(CupMenu, TheDrawHighlightsByRowAndStepsThePlayersCarModel) {
    // Rows 3 and 5 highlight a text item (6 and 5), the others an option record; ~0u means none.
    // As row 3 has no record, row 4 uses record 3. Cursor 7 is passed on unchanged.
    struct row {
        uint32_t cursor, item, record;
    } rows[] = {{0, ~0u, 0}, {1, ~0u, 1}, {2, ~0u, 2}, {3, 6, ~0u}, {4, ~0u, 3}, {5, 5, ~0u}, {7, ~0u, 7}};
    for (const row& r : rows) {
        rt.fe.draws.clear();
        SB(CURSOR, r.cursor);
        sandbox_call(MENU_DRAW);
        ASSERT_EQ(rt.fe.draws.size(), 1u);
        EXPECT_EQ(rt.fe.draws[0].layout, menu());
        EXPECT_EQ(rt.fe.draws[0].item, r.item) << r.cursor;
        EXPECT_EQ(rt.fe.draws[0].option, r.record) << r.cursor;
        EXPECT_EQ(rt.fe.draws[0].hidden, 0u);
    }
    // The model loads in steps; once loaded it is placed by the row and the repeat reset.
    rt.trace(0x80084B54u, "model", 4);
    rt.trace(0x80084BCCu, "car", 1);
    // A delay as left by a held direction, to show that the end of loading resets it.
    SW(0x800D2780u, 250);
    SB(MODEL_LOADING, 1);
    SB(CAR_INFO, 1);
    SB(CURSOR, 2);
    rt.fe.log.clear();
    // The model reports that it is not loaded yet, so this draw makes one load step and shows the
    // car's picture in the meantime.
    sandbox_call(MENU_DRAW);
    EXPECT_EQ(rt.fe.log, (std::vector<std::string>{"car load step 0", "car picture 0 191 61"}));
    EXPECT_EQ(LBU(MODEL_READY), 0u);
    // The low byte of 0x100 is 0, so the model still counts as not loaded and ready stays 0.
    rt.car_loaded = 0x100; // only the low byte counts
    rt.fe.log.clear();
    sandbox_call(MENU_DRAW);
    EXPECT_EQ(LBU(MODEL_READY), 0u);
    rt.car_loaded = 1;
    rt.fe.log.clear();
    sandbox_call(MENU_DRAW);
    EXPECT_EQ(rt.fe.log, std::vector<std::string>{"car load step 0"}) << "no picture once the model is there";
    EXPECT_EQ(LBU(MODEL_READY), 1u);
    EXPECT_EQ(LBU(MODEL_LOADING), 0u);
    EXPECT_EQ(LBU(CAR_INFO), 0u);
    EXPECT_EQ(LW(0x800D2780u), 0u) << "player 1's repeat delay reset";
    EXPECT_EQ(rt.take_calls(), std::vector<std::string>{"model 0 445 480 0"});
    // Loaded: the car is drawn with the four words of its record.
    for (uint32_t i = 0; i < 4; i++) SW(CAR_RECORD + 4 * i, 0x1000 + i);
    void (*car)(void) = *psx_slot(0x80084BCCu);
    std::vector<uint32_t> words;
    // Takes the place of the trace in order to see all five arguments: four in registers and the
    // last on the stack. It stays installed for the later draws, so the vector it writes to has to
    // live until the end of the test.
    sandbox_fake(0x80084BCCu, [&words, car](const sandbox_args& a) {
        words = {a.a[0], a.a[1], a.a[2], a.a[3], a.stack(0)};
        (void)car;
        R[2] = 0;
    });
    rt.fe.log.clear();
    sandbox_call(MENU_DRAW);
    EXPECT_EQ(words, (std::vector<uint32_t>{0, 0x1000, 0x1001, 0x1002, 0x1003}));
    EXPECT_TRUE(rt.fe.log.empty());
    // Fading out: texts hidden, no picture, no caption; the car and showcase still drawn.
    SB(MODEL_READY, 0);
    SB(MODEL_LOADING, 0);
    SB(CAR_INFO, 1);
    SB(frontend_test::FADE_LEAVING, 1);
    rt.trace(0x800867CCu, "caption", 1);
    rt.trace(0x800859ACu, "showcase", 0);
    rt.fe.draws.clear();
    rt.fe.log.clear();
    sandbox_call(MENU_DRAW);
    // Leaving sets the hidden flag of the layout's draw, so the texts vanish while the showcase
    // step still runs.
    EXPECT_EQ(rt.fe.draws[0].hidden, 1u);
    EXPECT_TRUE(rt.fe.log.empty());
    EXPECT_EQ(rt.take_calls(), std::vector<std::string>{"showcase"});
    SB(frontend_test::FADE_LEAVING, 0);
    sandbox_call(MENU_DRAW);
    // A trace writes its arguments as signed numbers, so a guest address from 0x80000000 up
    // appears negative; the cast gives the expected text the same form.
    EXPECT_EQ(rt.take_calls(), (std::vector<std::string>{"showcase", "caption " + std::to_string((int32_t)0x800C275Cu)}));
    EXPECT_EQ(rt.fe.log, std::vector<std::string>{"car picture 0 191 61"});
}

TEST_P(CupMenu, TheModelRequestGoesOutEveryOneAndAHalfSecondsOnTheCarRowAcrossTheClocksWrap) {
    struct row {
        const char* what;
        // The request needs more than 1500 ms: 2501 - 1000 = 1501 posts, 1500 does not. Across the
        // wrap, 0x100 - 0xFFFFFF00 is 0x200 = 512 ms, too early, and 0x600 gives 0x700 = 1792 ms,
        // due. For a stamp of 9000 at clock 4000 the plain unsigned difference would be 4294962296
        // and look due, so a stamp ahead needs its own rule.
        uint32_t cursor, loading, ready, stamp, now;
        bool posted;
    } rows[] = {
        {"just past the delay", 2, 0, 0, 1000, 2501, true},
        {"exactly the delay", 2, 0, 0, 1000, 2500, false},
        {"another row", 3, 0, 0, 1000, 9000, false},
        {"a model loading", 2, 1, 0, 1000, 9000, false},
        {"a model there", 2, 0, 1, 1000, 9000, false},
        {"a stamp just before the wrap, the clock not past it", 2, 0, 0, 0xFFFFFF00u, 0xFFFFFF10u, false},
        {"a stamp just before the wrap: not yet", 2, 0, 0, 0xFFFFFF00u, 0x100, false},
        {"a stamp just before the wrap: due", 2, 0, 0, 0xFFFFFF00u, 0x600, true},
        {"a stamp ahead of the clock: not yet", 2, 0, 0, 9000, 4000, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SB(CURSOR, r.cursor);
        SB(MODEL_LOADING, r.loading);
        SB(MODEL_READY, r.ready);
        SW(REQUEST_STAMP, r.stamp);
        rt.fe.rt.set_clock(r.now);
        // Drops earlier events, so that a 50 in the list below belongs to this case.
        cup_runtime::take_posts();
        sandbox_call(MODEL_REQUEST);
        EXPECT_EQ(cup_runtime::take_posts(), r.posted ? std::vector<uint32_t>{50} : std::vector<uint32_t>{});
        // The stamp moves only when a request goes out, so a refused call does not put off the
        // next one.
        EXPECT_EQ(LW(REQUEST_STAMP), r.posted ? r.now : r.stamp);
    }
}

TEST_P(CupMenu, TheLeaveStepsSlideOutFadeDownAndStopTheTurntable) {
    // The routine is fetched before the trace takes over its slot, because the fake further down
    // still has to run the real slide.
    void (*slide)(void) = *psx_slot(0x800831BCu);
    rt.trace(0x800831BCu, "slide", 1);
    rt.trace(0x80084928u, "empty", 1);
    rt.trace(0x80084B54u, "model", 4);
    rt.trace(0x800858ECu, "stop", 0);
    rt.trace(0x80085954u, "light", 3);
    sandbox_call(MENU_LEAVE);
    EXPECT_EQ(rt.take_calls(), (std::vector<std::string>{"slide " + std::to_string((int32_t)menu()), "empty 0", "stop"}));
    EXPECT_EQ(LBU(frontend_test::FADE_MODE), 2u);
    EXPECT_EQ(LBU(frontend_test::FADE_LEAVING), 1u);
    // The fade bytes are cleared so that the second leave step has to write them itself.
    SB(frontend_test::FADE_MODE, 0);
    SB(frontend_test::FADE_LEAVING, 0);
    // The main menu's twin: the fade first (seen by the slide), then both previews.
    uint32_t fade_at_slide = 0;
    // Records the fade mode at the moment of the slide, which the state after the call could not
    // show. It then logs in the trace's form, puts the argument back into a0 and runs the real
    // routine.
    sandbox_fake(0x800831BCu, [&](const sandbox_args& a) {
        fade_at_slide = LBU(frontend_test::FADE_MODE);
        rt.calls.push_back("slide " + std::to_string((int32_t)a.a[0]));
        R[4] = a.a[0];
        slide();
    });
    sandbox_call(MAIN_LEAVE);
    // Mode 2 was already set when the slide ran, so the fade starts before it.
    EXPECT_EQ(fade_at_slide, 2u);
    // The main menu is layout 4 and shows two cars, so both previews are emptied and placed, where
    // the cup menu empties only preview 0.
    EXPECT_EQ(rt.take_calls(), (std::vector<std::string>{"slide " + std::to_string((int32_t)rt.fe.layouts.table[4]),
                                                          "empty 0", "empty 1", "model 0 400 400 0", "model 1 700 400 0",
                                                          "stop", "light 500 500 0"}));
}

TEST_P(CupMenu, TheRouteResetAndSmallStepsDoWhatTheySay) {
    // The route posts 44 while the entered byte is 1 and 45 after the reset has cleared it. Both
    // events are collected in one list further down, in the order of the calls.
    SB(ENTERED, 1);
    sandbox_call(ROUTE);
    SB(CURSOR, 4);
    sandbox_call(MENU_RESET);
    EXPECT_EQ(LBU(CURSOR), 0u);
    EXPECT_EQ(LBU(ENTERED), 0u);
    sandbox_call(ROUTE);
    EXPECT_EQ(cup_runtime::take_posts(), (std::vector<uint32_t>{44, 45}));
    // The model steps.
    rt.trace(0x80084B54u, "model", 4);
    rt.trace(0x80084ADCu, "pivot", 4);
    rt.trace(0x80084960u, "turn", 1);
    // The three calls share one record, which is compared in order, with the ready byte set to 1
    // after the first of them.
    sandbox_call(MODEL_HOME);
    SB(MODEL_READY, 1);
    sandbox_call(MODEL_HOME);
    sandbox_call(PREVIEW_HOME);
    EXPECT_EQ(rt.take_calls(), (std::vector<std::string>{"model 0 435 450 0", "pivot 0 435 450 0", "model 0 435 450 0",
                                                          "turn 0"}));
    // The layout steps: the transition by layout 5's clock, the re-measures.
    rt.fe.rt.set_clock(7777);
    sandbox_call(MENU_TRANSITION);
    // One clock word per layout: 5 x 4 = 20 bytes in.
    EXPECT_EQ(LW(TRANSITION_CLOCKS + 20), 7777u);
    rt.trace(0x800831ECu, "remeasure", 1);
    rt.trace(0x80083278u, "settle", 1);
    sandbox_call(MENU_REMEASURE);
    sandbox_call(MENU_SETTLE);
    EXPECT_EQ(rt.take_calls(), (std::vector<std::string>{"remeasure " + std::to_string((int32_t)menu()),
                                                          "settle " + std::to_string((int32_t)menu())}));
    // A copy of the memory from 0x800D1100 up to 0x800D2900, which includes player 1's repeat
    // delay. The three steps run one after another, and a change by one of them would show in the
    // comparison at the end.
    std::vector<uint8_t> before = guest_read(0x800D1100u, 0x1800);
    for (uint32_t step : {NOTHING_A, NOTHING_B, NOTHING_C}) sandbox_call(step);
    EXPECT_EQ(guest_read(0x800D1100u, 0x1800), before);
}

} // namespace

// The cup's result screens on the real toolkit, fades, pads, state machine and car catalogue:
// the standings adding a race result fixture to the cup (shared places, the upper row to the
// lower racer, mod cars' names, the three-racer cup's placeholders, points past 16 bits), the
// cup-end screens' lines and their five-second lock over the clock's wrap, the draw, fade and
// layout steps; and a whole cup on a fabricated state table in both looks: the menu's texts,
// a cup change before the first race, races through the standings and the after-race
// decision to the cup-end screen, whose lock holds the pads until it runs out, and the won
// cup recorded by the race set-up's cup record step and shown on the records page.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "runtime/mods/car_catalog.h"
#include "tests/recomp/game_cup_support.h"
#include "tests/recomp/game_input_support.h"
#include "tests/mods/cars.h"
#include "tests/support/functable_edit.h"

using namespace cup_test;
using namespace input_test;
using frontend_test::call;
using frontend_test::item_view;
using frontend_test::set_pads;

namespace {

constexpr uint32_t PROFILE_1 = frontend_test::PROFILE_1, RESULT_BLOCK = frontend_test::RESULT_BLOCK;
constexpr uint32_t CUP_AT = frontend_test::PROFILE_CUP_AT, RACES_AT = frontend_test::PROFILE_RACES_AT;
constexpr uint32_t POINTS_AT = frontend_test::PROFILE_POINTS_AT, TRACKS_AT = frontend_test::PROFILE_TRACKS_AT;
constexpr uint32_t GAME_MACHINE = frontend_test::GAME_MACHINE;

inline uint32_t race_points(uint32_t k) { return RESULT_BLOCK + 66 + 44 * k; }
inline uint32_t result_word(uint32_t k, uint32_t n) { return RESULT_BLOCK + 24 + 44 * k + 4 * n; }
inline uint32_t roster_car(uint32_t k) { return ROSTER + 13 * k + 10; }

void set_points(const std::array<uint32_t, 6>& p) {
    for (uint32_t k = 0; k < 6; k++) SW(PROFILE_1 + POINTS_AT + 4 * k, p[k]);
}
void set_race(const std::array<uint32_t, 6>& points) {
    for (uint32_t k = 0; k < 6; k++) SB(race_points(k), points[k]);
}

class CupResults : public ::testing::Test {
protected:
    cup_runtime rt;
    void SetUp() override {
        rt.start();
        SB(SETUP_N, 6);
        for (uint32_t k = 1; k < 6; k++) SB(roster_car(k), 10 + k);
    }
    void TearDown() override { rt.stop(); }
    uint32_t standings(void) const { return rt.layouts[7]; }
};

TEST_F(CupResults, TheStandingsAddTheRaceAndListTheRacersByStanding) {
    SB(PROFILE_1 + CUP_AT, 0);
    set_points({10, 10, 5, 0, 4, 3});
    set_race({0, 0, 0, 1, 0, 0});
    for (uint32_t k = 0; k < 6; k++) {
        SW(TOTALS + 4 * k, 1000 * k);
        SW(result_word(k, 6), 7 + k);
        SW(result_word(k, 5), 0xDEAD);
    }
    sandbox_call(ST_TEXTS);
    // Points 10 10 5 1 4 3: racers 0 and 1 share place 1, racer 0 on the upper row.
    struct row {
        uint32_t item;
        std::string text;
        int32_t x, y;
    } rows[] = {
        {0, "1 ANNA", 55, 215},         {1, "1 GAME CAR 11", 55, 240}, {2, "3 GAME CAR 12", 55, 265},
        {3, "4 GAME CAR 14", 55, 290},  {4, "5 GAME CAR 15", 55, 315}, {5, "6 GAME CAR 13", 55, 340},
        {6, "10", 295, 215},            {7, "10", 295, 240},           {8, "5", 295, 265},
        {9, "4", 295, 290},             {10, "3", 295, 315},           {11, "1", 295, 340},
    };
    for (const row& r : rows)
        EXPECT_EQ(item(standings(), r.item), (item_view{r.text, r.x, r.y, 0, 0, 0, 1, 255, 255, 255})) << r.item;
    EXPECT_EQ(item(standings(), 12), (item_view{"STANDINGS", 200, 175, 0, 0, 1, 1, 255, 255, 255}));
    for (uint32_t k = 0; k < 6; k++) EXPECT_EQ(LW(TOTALS + 4 * k), 1000 * k + 7 + k) << "result word n = 6 added";
    EXPECT_EQ(LW(PROFILE_1 + POINTS_AT + 12), 1u);
    // A second run of the text step adds the race again.
    sandbox_call(ST_TEXTS);
    EXPECT_EQ(LW(PROFILE_1 + POINTS_AT + 12), 2u);
    EXPECT_EQ(LW(TOTALS + 4), 1000u + 2 * 8);
}

TEST_F(CupResults, TheThreeRacerCupFillsThreeRowsAndThePlaceholderElsewhere) {
    SB(PROFILE_1 + CUP_AT, 2);
    set_points({3, 9, 6, 0, 0, 0});
    set_race({0, 0, 0, 0, 0, 0});
    // Racer 1 drives a mod car: its name comes from the enlarged catalogue.
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(car_catalog_register(60, "modcar", 3, "MOD SIXTY"), 1);
    ::testing::internal::GetCapturedStderr();
    SB(roster_car(1), 60);
    sandbox_call(ST_TEXTS);
    EXPECT_EQ(item(standings(), 0).text, "1 MOD SIXTY");
    EXPECT_EQ(item(standings(), 0).y, 240);
    EXPECT_EQ(item(standings(), 1).text, "2 GAME CAR 12");
    EXPECT_EQ(item(standings(), 2).text, "3 ANNA");
    EXPECT_EQ(item(standings(), 2).y, 290);
    // The placeholders sit on racer 2's row, here the middle one (standing 1), not the last.
    EXPECT_EQ(item(standings(), 1).y, 265);
    for (uint32_t i : {3u, 4u, 5u, 9u, 10u, 11u}) {
        EXPECT_EQ(item(standings(), i), (item_view{"-", i < 6 ? 55 : 295, 265, 0, 0, 0, 1, 255, 255, 255})) << i;
    }
    EXPECT_EQ(item(standings(), 12).text, "STANDINGS");
}

TEST_F(CupResults, PointsPastSixteenBitsShowTheirLowBitsAndLongNamesAreCut) {
    set_points({0x10005, 0, 0, 0, 0, 0});
    set_race({0, 0, 0, 0, 0, 0});
    // Racer 1's car name runs on for 40 characters (its 32-byte room and the next car's).
    guest_write_string(GAME_TITLES_AT + 32 * 11, std::string(40, 'N'));
    ::testing::internal::CaptureStderr();
    sandbox_call(ST_TEXTS);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(item(standings(), 6).text, "5");
    EXPECT_EQ(item(standings(), 1).text, "2 " + std::string(22, 'N')) << "the item keeps 24 characters as before";
    EXPECT_NE(log.find("was cut"), std::string::npos) << log;
}

TEST_F(CupResults, TheCupEndScreensWriteTheirLinesAndHoldThePadsForFiveSeconds) {
    struct screen {
        end_screen s;
        const char* backdrop;
        std::vector<item_view> lines;
    } screens[] = {
        {WON, "WONBG", {{"WELL DONE", 160, 210, 0, 2, 1, 1, 255, 255, 255},
                        {"ANNA WINS", 160, 240, 0, 2, 1, 1, 255, 255, 255},
                        {"THE CUP", 160, 270, 0, 2, 1, 1, 255, 255, 255}}},
        {OVER, "OVERBG", {{"SORRY", 167, 195, 0, 2, 1, 1, 255, 255, 255},
                          {"ANNA LOST", 167, 230, 0, 2, 1, 1, 255, 255, 255},
                          {"TRY AGAIN", 167, 260, 0, 2, 1, 1, 255, 255, 255}}},
    };
    for (const screen& sc : screens) {
        SCOPED_TRACE(sc.backdrop);
        uint32_t layout = rt.layouts[sc.s.layout];
        rt.fe.texture_sets.clear();
        struct lock {
            uint32_t stamp, now;
            bool open;
        } locks[] = {{1000, 6000, false}, {1000, 6001, true}, {0xFFFFF000u, 0x100, false},
                     {0xFFFFF000u, 0x389, true}, {0xFFFFF000u, 0xFFFFF001u, false},
                     {9000, 0, false}, {9000, 3999, false}}; // a stamp ahead of the clock: not yet
        for (const lock& l : locks) {
            rt.fe.rt.set_clock(l.stamp);
            sandbox_call(sc.s.enter);
            EXPECT_EQ(LW(END_STAMP), l.stamp);
            rt.fe.rt.set_clock(l.now);
            EXPECT_EQ(cup_runtime::press(CROSS, 0, sc.s.input), l.open ? std::vector<uint32_t>{26} : std::vector<uint32_t>{})
                << l.stamp << " " << l.now;
            EXPECT_EQ(cup_runtime::press(START, 0, sc.s.input), l.open ? std::vector<uint32_t>{1} : std::vector<uint32_t>{});
            EXPECT_TRUE(cup_runtime::press(0, CROSS, sc.s.input).empty()) << "player 2's pad is not read";
        }
        EXPECT_EQ(rt.fe.texture_sets.front().rfind(sc.backdrop, 0), 0u);
        sandbox_call(sc.s.texts);
        for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(item(layout, i), sc.lines[i]) << i;
    }
}

TEST_F(CupResults, TheScreensDrawFadeAndSlideTheirOwnLayouts) {
    struct screen {
        uint32_t layout, enter, remeasure, transition, draw, fade, nothing;
    } screens[] = {{7, ST_ENTER, ST_REMEASURE, ST_TRANSITION, ST_DRAW, ST_FADE, ST_NOTHING},
                   {8, WON.enter, WON.remeasure, WON.transition, WON.draw, WON.fade, WON.nothing},
                   {9, OVER.enter, OVER.remeasure, OVER.transition, OVER.draw, OVER.fade, OVER.nothing}};
    rt.trace(0x800831ECu, "remeasure", 1);
    rt.trace(0x8008318Cu, "lay out", 1);
    for (const screen& s : screens) {
        SCOPED_TRACE(s.layout);
        uint32_t layout = rt.layouts[s.layout];
        rt.fe.texture_sets.clear();
        sandbox_call(s.enter);
        EXPECT_EQ(rt.fe.texture_sets.size(), 1u);
        EXPECT_EQ(LBU(frontend_test::FADE_MODE), 1u);
        sandbox_call(s.remeasure);
        EXPECT_EQ(rt.take_calls(), (std::vector<std::string>{"lay out " + std::to_string((int32_t)layout),
                                                              "remeasure " + std::to_string((int32_t)layout)}));
        rt.fe.rt.set_clock(4321 + s.layout);
        sandbox_call(s.transition);
        EXPECT_EQ(LW(TRANSITION_CLOCKS + 4 * s.layout), 4321u + s.layout);
        rt.fe.draws.clear();
        sandbox_call(s.draw);
        sandbox_call(s.fade);
        EXPECT_EQ(LBU(frontend_test::FADE_MODE), 2u);
        sandbox_call(s.draw);
        ASSERT_EQ(rt.fe.draws.size(), 2u);
        EXPECT_EQ(rt.fe.draws[0].layout, layout);
        EXPECT_EQ(rt.fe.draws[0].item, ~0u);
        EXPECT_EQ(rt.fe.draws[0].option, ~0u);
        EXPECT_EQ(rt.fe.draws[0].hidden, 0u);
        EXPECT_EQ(rt.fe.draws[1].hidden, 1u) << "the texts go once the fade down starts";
        std::vector<uint8_t> before = guest_read(0x800D1100u, 0x1800);
        sandbox_call(s.nothing);
        EXPECT_EQ(guest_read(0x800D1100u, 0x1800), before);
    }
    // The standings' input: player 1's confirm and start.
    EXPECT_EQ(cup_runtime::press(CROSS, 0, ST_INPUT), std::vector<uint32_t>{26});
    EXPECT_EQ(cup_runtime::press(UP | TRIANGLE, CROSS, ST_INPUT), std::vector<uint32_t>{});
    // The two-choice prompt's re-measure is layout 6's.
    sandbox_call(PROMPT_REMEASURE);
    EXPECT_EQ(rt.take_calls(), std::vector<std::string>{"remeasure " + std::to_string((int32_t)rt.layouts[6])});
}

// ---------------------------------------------------------------------------
// A whole cup on a fabricated state table.

constexpr uint32_t T_RACE = 0x807F2000u, CUP_RECORD = 0x80099AB8u;
enum : uint32_t { S_MENU, S_CONFIRM, S_RACE, S_SIDE, S_STANDINGS, S_CUP_NEXT, S_AFTER, S_WON, S_OVER, S_END, S_DOWN, S_COUNT };

// The race results the fixture's races end with (points of racers 0..5).
std::vector<std::array<uint32_t, 6>> race_results;
uint32_t races_raced = 0;

// The race: its result planted, then event 10.
void T_race(void) { T_ENTRY(807f2000);
    const std::array<uint32_t, 6>& r = race_results[races_raced % race_results.size()];
    for (uint32_t k = 0; k < 6; k++) {
        SB(race_points(k), r[k]);
        SW(result_word(k, 6), 100 + k);
    }
    races_raced++;
    R[4] = GAME_MACHINE;
    R[5] = 10;
    CALL(8006baac);
}

class CupFlow : public ::testing::TestWithParam<bool> {
protected:
    cup_runtime rt;
    uint32_t clock = 50000;
    void SetUp() override {
        rt.start(GetParam());
        functable_add(T_RACE, T_race);
        races_raced = 0;
        SW(PROFILE_1 + TRACKS_AT, 0x180); // group 1 open
        SW(PROFILE_1 + frontend_test::PROFILE_CARS_HIGH_AT, 0);
        SB(SETUP_N, 6);
        using frontend_test::state_spec;
        for (uint32_t k = 1; k < 6; k++) SB(roster_car(k), 10 + k);
        // The cup table's rows hold free entries (the placeholder name, no points).
        for (uint32_t e = 0; e < 15; e++) {
            uint32_t slot = frontend_test::SAVE_BLOCK + 1924 + 16 * e;
            guest_write(slot, std::vector<uint8_t>(16, 0).data(), 16);
            guest_write_string(slot, "---");
        }
        std::vector<state_spec> states(S_COUNT);
        states[S_MENU] = {{MENU_ENTER, SHOWCASE, MENU_TEXTS},
                          {MENU_TEXTS, MENU_REMEASURE, INPUT, MENU_TRANSITION, MENU_DRAW},
                          {},
                          {{26, S_CONFIRM}, {46, S_SIDE}, {47, S_SIDE}, {25, S_DOWN}}};
        states[S_DOWN] = {{CURSOR_DOWN, RP_DONE}, {}, {}, {{10, S_MENU}}};
        states[S_CONFIRM] = {{CONFIRM}, {}, {MENU_LEAVE}, {{76, S_RACE}, {75, S_MENU}, {60, S_MENU}}};
        states[S_RACE] = {{T_RACE}, {}, {}, {{10, S_STANDINGS}}};
        states[S_SIDE] = {{SIDE_ROUTE}, {}, {}, {{79, S_CUP_NEXT}, {56, S_MENU}, {59, S_MENU}, {60, S_MENU}}};
        states[S_CUP_NEXT] = {{CUP_NEXT, RP_DONE}, {}, {}, {{10, S_MENU}}};
        states[S_STANDINGS] = {{ST_ENTER, ST_TEXTS},
                               {ST_REMEASURE, ST_INPUT, ST_TRANSITION, ST_DRAW},
                               {ST_FADE},
                               {{26, S_AFTER}, {1, S_AFTER}}};
        states[S_AFTER] = {{frontend_test::RACE_RUN, frontend_test::AFTER_RACE}, {}, {}, {{83, S_MENU}, {81, S_WON}, {82, S_OVER}}};
        // The cup-end screen's leave records the won cup (the race set-up's cup record step);
        // the records page follows.
        states[S_WON] = {{WON.enter, WON.texts}, {WON.remeasure, WON.input, WON.transition, WON.draw},
                         {WON.fade, CUP_RECORD}, {{26, S_END}, {1, S_END}}};
        states[S_OVER] = {{OVER.enter, OVER.texts}, {OVER.remeasure, OVER.input, OVER.transition, OVER.draw},
                          {OVER.fade}, {{26, S_END}, {1, S_END}}};
        states[S_END] = {{RP_ENTER}, {RP_TEXTS}, {}, {}};
        frontend_test::plant_state_table(states, S_END);
        frontend_test::call(frontend_test::MACHINE_START, GAME_MACHINE);
    }
    void TearDown() override { rt.stop(); }
    static uint32_t state(void) {
        uint32_t d = LW(GAME_MACHINE + 8), table = LW(GAME_MACHINE);
        for (uint32_t i = 0; i < S_COUNT; i++)
            if (LW(table + 4 * i) == d) return i;
        return 99;
    }
    void tick(uint16_t pad = 0) {
        clock += 17;
        rt.fe.rt.set_clock(clock);
        set_pads(pad, 0);
        frontend_test::call(frontend_test::MACHINE_TICK, GAME_MACHINE);
    }
    // Presses a button for one tick (after one with it up), then runs until the machine stands in `target` with
    // its enter handlers run (at most 20 ticks); the states passed on the way.
    std::vector<uint32_t> press_to(uint16_t pad, uint32_t target) {
        std::vector<uint32_t> seen;
        tick(); // the pad seen up first: a press is a new one
        tick(pad);
        for (int i = 0; i < 20; i++) {
            tick();
            uint32_t s = state();
            if (seen.empty() || seen.back() != s) seen.push_back(s);
            if (s == target && LHU(GAME_MACHINE + 20) == 1) break;
        }
        return seen;
    }
    uint32_t menu(void) const { return rt.layouts[5]; }
};

INSTANTIATE_TEST_SUITE_P(Looks, CupFlow, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Original" : "NewLook"; });

TEST_P(CupFlow, ACupRunsFromTheMenuThroughItsRacesToTheCupEndScreen) {
    SB(PROFILE_1 + CUP_AT, 0);
    SB(PROFILE_1 + RACES_AT, 0);
    set_points({9, 9, 9, 9, 9, 9});
    SB(CURSOR, 5);
    SB(LOADSAVE_CHOICE, 2);
    tick(); // the menu's enter
    tick();
    ASSERT_EQ(state(), S_MENU);
    EXPECT_EQ(item(menu(), 1).text, "RACE 1/9");
    EXPECT_EQ(item(menu(), 4).text, "TRACK 3");
    EXPECT_EQ(item(menu(), 6).text, GetParam() ? "CHOICE TWO" : "CHOICE ONE");
    // Right on the cup row before the first race: cup 1, a new cup.
    EXPECT_EQ(press_to(RIGHT, S_MENU), (std::vector<uint32_t>{S_SIDE, S_CUP_NEXT, S_MENU}));
    EXPECT_EQ(LBU(PROFILE_1 + CUP_AT), 1u);
    EXPECT_EQ(LW(PROFILE_1 + POINTS_AT), 0u) << "the new cup's points";
    tick();
    EXPECT_EQ(item(menu(), 1).text, "RACE 1/4");
    EXPECT_EQ(item(menu(), 4).text, "TRACK 6");
    EXPECT_EQ(item(menu(), 5).text, "CUP B");
    // Down to row 0 and confirm: four races, player 1 winning each.
    race_results = {{10, 8, 7, 6, 5, 4}, {10, 4, 8, 6, 5, 7}};
    EXPECT_EQ(press_to(DOWN, S_MENU), (std::vector<uint32_t>{S_DOWN, S_MENU}));
    ASSERT_EQ(LBU(CURSOR), 0u);
    const char* tracks[4] = {"TRACK 6", "TRACK 7", "TRACK 8", "TRACK 11"};
    for (uint32_t race = 0; race < 4; race++) {
        SCOPED_TRACE(race);
        EXPECT_EQ(item(menu(), 4).text, tracks[race]);
        EXPECT_EQ(item(menu(), 1).text, "RACE " + std::to_string(race + 1) + "/4");
        EXPECT_EQ(press_to(CROSS, S_STANDINGS), (std::vector<uint32_t>{S_CONFIRM, S_RACE, S_STANDINGS}));
        EXPECT_EQ(item(rt.layouts[7], 0).text, "1 ANNA");
        EXPECT_EQ(item(rt.layouts[7], 6).text, std::to_string(10 * (race + 1)));
        uint32_t next = race < 3 ? S_MENU : S_WON;
        std::vector<uint32_t> route = press_to(CROSS, next);
        EXPECT_EQ(route, (std::vector<uint32_t>{S_AFTER, next}));
        EXPECT_EQ(LBU(PROFILE_1 + RACES_AT), race + 1);
        if (race < 3) tick();
    }
    EXPECT_EQ(LBU(CUP_WON), 1u);
    EXPECT_EQ(LW(TOTALS), 4u * 100) << "each race's result word added";
    EXPECT_EQ(item(rt.layouts[8], 1).text, "ANNA WINS");
    // The cup-end lock: presses within five seconds do nothing.
    uint32_t entered = LW(END_STAMP);
    while (clock + 17 <= entered + 5000) {
        tick(CROSS);
        tick();
        ASSERT_EQ(state(), S_WON) << clock - entered;
    }
    tick();
    tick(CROSS);
    tick();
    tick();
    EXPECT_EQ(state(), S_END);
    // The won cup entered the cup table: the records page shows it on cup 1's row.
    EXPECT_EQ(LBU(CUP_WON), 0u) << "the record step took the cup-won byte";
    SB(RP_KIND, 2);
    SB(RP_CUP, 1);
    tick();
    EXPECT_EQ(item(rt.layouts[27], 1).text, "CUP B");
    EXPECT_EQ(item(rt.layouts[27], 2).text, "1 ANNA");
    EXPECT_EQ(item(rt.layouts[27], 7).text, "40");
}

TEST_P(CupFlow, ACupLostEndsOnTheOtherScreen) {
    SB(PROFILE_1 + CUP_AT, 1);
    SB(PROFILE_1 + RACES_AT, 3);
    set_points({0, 30, 0, 0, 0, 0});
    SB(CURSOR, 0);
    race_results = {{1, 10, 2, 3, 4, 5}};
    tick();
    tick();
    EXPECT_EQ(item(menu(), 3).text, "PLACE 2");
    EXPECT_EQ(press_to(CROSS, S_STANDINGS), (std::vector<uint32_t>{S_CONFIRM, S_RACE, S_STANDINGS}));
    EXPECT_EQ(item(rt.layouts[7], 0).text, "1 GAME CAR 11");
    EXPECT_EQ(press_to(START, S_OVER), (std::vector<uint32_t>{S_AFTER, S_OVER}));
    EXPECT_EQ(LBU(CUP_WON), 0u);
    EXPECT_EQ(item(rt.layouts[9], 1).text, "ANNA LOST");
}

} // namespace

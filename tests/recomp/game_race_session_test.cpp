// Race start and race end on the real system core with doubles of the other subsystems'
// modules: the start chain as a call log with every label before its step, a failure at each
// tested step ending race start at once, the loading bar for a few roster sizes, the roster
// walk and the intro choice, the race update by the handler table, and race end's block,
// order, failure count and copy-back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/race_hooks.h"
#include "runtime/mods/car_catalog.h"
#include "tests/recomp/game_race_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/recorders.h"

using namespace race_test;

namespace {

// The start chain's log for n racers: each label, bar step and module in the table's order.
std::vector<std::string> start_chain(uint32_t n, bool intro) {
    std::vector<std::string> v = {"race load", "bar", "hud start", "label 1", "bar", "label 2", "audio start",
                                  "bar", "label 3", "level load", "bar", "label 4", "animations start",
                                  "label 5", "racing line", "label 6", "label 7", "collision start", "bar",
                                  "label 8", "display start", "label 9", "drivers start", "label 10", "cars"};
    for (uint32_t i = 0; i < n; i++) v.push_back("bar");
    for (const char* s : {"label 11", "cameras start", "label 12", "props start", "label 13", "pickups start",
                          "label 14", "label 15", "loose start", "label 16", "label 17", "label 18",
                          "sound sources", "bar", "race load finish", "camera reset"})
        v.push_back(s);
    v.push_back(intro ? "fly-by" : "race view");
    v.push_back("world step");
    v.push_back("link drivers");
    return v;
}

class RaceSession : public RaceRig {};

// Must show: the start chain as a call log, each label printed before its step, the
// globals race start leaves, and the real prints with the free kilobytes.
TEST_F(RaceSession, RaceStartRunsTheChainInOrderWithEachLabelBeforeItsStep) {
    plant_setup({1, 0, 0, 2}, 0, 3, 4);
    SW(PREV_TIME, 999);
    SW(TICK_TIME, 999);
    SB(STATE, 2);
    SB(PHASE, 3);
    SB(RESULT_BYTE, 3);
    for (uint32_t i = 0; i < 6; i++) SB(POINTS + i, 50 + i);
    SB(ARMED, 0);
    SB(PENDING, 1);
    SB(FREEZE, 1);
    SW(TIMED_LENGTH, 77777);
    set_clock(4321);
    EXPECT_EQ(call(RACE_START, SETUP), 1u);
    EXPECT_EQ(names(), start_chain(4, false));
    for (const auto& c : log)
        if (c.name != "bar" && c.name.rfind("label", 0) != 0 && c.name != "camera reset" && c.name != "race view" &&
            c.name != "world step" && c.name != "link drivers" && c.name != "sound sources") {
            EXPECT_EQ(c.a0, SETUP) << c.name << " is handed the record";
        }

    EXPECT_EQ(LW(HUMANS), 1u);
    EXPECT_EQ(LW(ACTOR_COUNT), 4u);
    EXPECT_EQ(LBU(VIEW_ACTOR + 0), 0u);
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(LBU(POINTS + i), 0u);
    EXPECT_EQ(LBU(POINTS + 4), 54u) << "entries past the racers are kept";
    EXPECT_EQ(LBU(STATE), 0u);
    EXPECT_EQ(LBU(PHASE), 0u);
    EXPECT_EQ(LBU(RESULT_BYTE), 0u);
    EXPECT_EQ(LBU(STAGE), 0u) << "the real stage store";
    EXPECT_EQ(LW(CLOCK), 0u);
    EXPECT_EQ(LW(INTRO_END), 0u) << "one human among four cars: no fly-by";
    EXPECT_EQ(LW(PREV_TIME), 0u);
    EXPECT_EQ(LW(TICK_TIME), 0u);
    EXPECT_EQ(LW(START_CLOCK), 4321u);
    EXPECT_EQ(LBU(ARMED), 1u);
    EXPECT_EQ(LBU(PENDING), 0u);
    EXPECT_EQ(LBU(FREEZE), 0u);
    EXPECT_EQ(LBU(TIMED_FLAG), 0u);
    EXPECT_EQ(LW(TIMED_LENGTH), 77777u) << "the last timed race's length is kept";
    EXPECT_EQ(LW(LAPS), 3u) << "the real race rules";
    EXPECT_EQ(LW(GATES), 4u);
    EXPECT_EQ(LW(BYTE_COPY), 7u);
    for (uint32_t i = 0; i < 10; i++) EXPECT_EQ(LW(SPARE_WORDS + 4 * i), 82u);
    EXPECT_EQ(LW(SNAPSHOTS), 0u) << "the real replay start";

    // Eighteen prints, each with its label and the kilobytes above the first free block.
    const std::string& console = kernel_console();
    size_t at = 0;
    for (int k = 1; k <= 18; k++) {
        size_t found = console.find(label_text(k) + ": ", at);
        ASSERT_NE(found, std::string::npos) << k;
        at = found + 1;
    }
    uint32_t free_kb = 0x200800u - ((HEAP_START + 8) >> 10);
    EXPECT_NE(console.find(label_text(1) + ": " + std::to_string(free_kb) + " KB\n"), std::string::npos) << console;
}

TEST_F(RaceSession, RaceStartMapsTheHumansToTheirViewsAndChoosesTheIntro) {
    struct intro_case {
        const char* what;
        std::vector<uint32_t> kinds, slots;
        uint32_t humans;
        bool fly_by;
        std::vector<uint32_t> views; // view slot -> actor, for the slots given
    };
    const intro_case cases[] = {
        {"one human among six", {0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 1, true, {2}},
        {"two humans", {1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 0}, 2, false, {5, 0}},
        {"one human, five cars", {1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 1, false, {0}},
        {"kind 2 is a computer car", {2, 1, 2, 2, 2, 2}, {0, 0, 0, 0, 0, 0}, 1, true, {1}},
        {"the same slot twice: the later one stays", {1, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 2, false, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        fly_by_ms = 3400;
        for (uint32_t i = 0; i < 6; i++) SB(VIEW_ACTOR + i, 0xEE);
        plant_setup(c.kinds, 0, 3, 4, c.slots);
        ASSERT_EQ(call(RACE_START, SETUP), 1u);
        EXPECT_EQ(LW(HUMANS), c.humans);
        for (uint32_t s = 0; s < c.views.size(); s++) EXPECT_EQ(LBU(VIEW_ACTOR + s), c.views[s]) << "slot " << s;
        EXPECT_EQ(LW(INTRO_END), c.fly_by ? 3400u : 0u);
        EXPECT_EQ(count_of("race view"), c.fly_by ? 0u : 1u);
        EXPECT_EQ(count_of("fly-by"), c.fly_by ? 1u : 0u);
    }
}

// A racer count above the record's six entries, or a view slot past the six per-view bytes,
// writes nothing past them: the walk stops at six entries, the count is kept for the actors'
// set-up to refuse, and such a slot shows no car.
TEST_F(RaceSession, TheRosterWalkStaysWithinSixEntriesAndSixViews) {
    struct roster_case {
        const char* what;
        std::vector<uint32_t> kinds, slots;
        uint32_t humans;
        std::vector<uint32_t> views; // the six per-view bytes after race start
        uint32_t marked;             // a byte past the arrays that stays as planted
    };
    const uint32_t E = 0xEE;
    const roster_case cases[] = {
        {"seven racers, the seventh a human", {1, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 1}, 1, {0, E, E, E, E, E},
         POINTS + 6},
        {"a view slot of 6 would be the first car's points", {1, 1, 0}, {0, 6, 0}, 2, {0, E, E, E, E, E}, POINTS},
        {"a view slot of 255", {0, 1}, {0, 255}, 1, {E, E, E, E, E, E}, VIEW_ACTOR + 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plant_setup(c.kinds, 0, 3, 4, c.slots);
        for (uint32_t i = 0; i < 6; i++) SB(VIEW_ACTOR + i, E);
        SB(c.marked, 0xA5);
        call(RACE_START, SETUP);
        EXPECT_EQ(LW(HUMANS), c.humans);
        EXPECT_EQ(LBU(ACTOR_COUNT), (uint32_t)c.kinds.size()) << "the count is kept";
        for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(LBU(VIEW_ACTOR + i), c.views[i]) << "view " << i;
        if (c.marked == POINTS) EXPECT_EQ(LBU(c.marked), 0u) << "cleared as the first car's points, not a view";
        else EXPECT_EQ(LBU(c.marked), 0xA5u);
    }
}

TEST_F(RaceSession, TheTimedFlagAndTheNoPauseFlagComeFromTheFlags) {
    plant_setup({1, 0}, 4 | 1);
    SW(SETUP + 32, 60000);
    ASSERT_EQ(call(RACE_START, SETUP), 1u);
    EXPECT_EQ(LBU(TIMED_FLAG), 1u);
    EXPECT_EQ(LW(TIMED_LENGTH), 60000u);
    EXPECT_EQ(LBU(NO_PAUSE), 1u);
    EXPECT_EQ(LBU(TIMED), 1u);
    plant_setup({1, 0}, 8);
    SW(SETUP + 32, 1234);
    ASSERT_EQ(call(RACE_START, SETUP), 1u);
    EXPECT_EQ(LBU(TIMED_FLAG), 0u);
    EXPECT_EQ(LW(TIMED_LENGTH), 60000u) << "kept from the last timed race";
    EXPECT_EQ(LBU(NO_PAUSE), 0u);
}

// Online, the roster hook rewrites the record before race start reads it.
TEST_F(RaceSession, OnlineTheRosterHookRunsFirst) {
    static RaceRig* rig;
    rig = this;
    plant_setup({1, 0});
    car_hooks.multiplayer_setup_4car_roster = [] {
        rig->log.push_back({"roster", 0, 0, 0});
        SB(SETUP + 24, 6);
        for (uint32_t i = 0; i < 6; i++) SB(SETUP + 36 + 13 * i + 9, i < 2 ? 1 : 0), SB(SETUP + 36 + 13 * i + 11, i);
    };
    multiplayer_race_mode = 1;
    ASSERT_EQ(call(RACE_START, SETUP), 1u);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].name, "roster");
    EXPECT_EQ(LW(ACTOR_COUNT), 6u);
    EXPECT_EQ(LW(HUMANS), 2u);
    EXPECT_EQ(LBU(VIEW_ACTOR + 1), 1u);
}

// Must show: a failure at each tested step ends race start with 0 and nothing after it runs.
class RaceStartFailure : public RaceRig, public ::testing::WithParamInterface<const char*> {};

TEST_P(RaceStartFailure, EndsRaceStartAtOnce) {
    plant_setup({1, 0, 0});
    answer(GetParam(), 0x100); // a low byte of 0
    EXPECT_EQ(call(RACE_START, SETUP), 0u);
    std::vector<std::string> whole = start_chain(3, false);
    std::vector<std::string> expect;
    for (const auto& s : whole) {
        expect.push_back(s);
        if (s == GetParam()) break;
    }
    if (std::string(GetParam()) == "cars") expect.insert(expect.end(), 3, "bar"); // its own steps, then the failure
    EXPECT_EQ(names(), expect);
    EXPECT_EQ(LW(PREV_TIME) | LW(TICK_TIME), 0u);
    EXPECT_EQ(count_of("camera reset"), 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryTestedStep, RaceStartFailure,
                         ::testing::Values("race load", "hud start", "audio start", "level load", "animations start",
                                           "racing line", "collision start", "display start", "drivers start",
                                           "cars", "cameras start", "props start", "pickups start", "loose start",
                                           "sound sources", "race load finish"));

// A failed start leaves what it started: nothing is stopped.
TEST_F(RaceSession, AFailedStartStopsNothing) {
    plant_setup({1, 0, 0});
    answer("collision start", 0);
    EXPECT_EQ(call(RACE_START, SETUP), 0u);
    for (const char* end : {"loose end", "racing line end", "animations end", "hud end", "audio end"})
        EXPECT_EQ(count_of(end), 0u) << end;
    EXPECT_EQ(count_of("display start"), 0u);
}

// Must show: the loading bar for a few roster sizes follows (steps x 100) / (n + 5) to a
// full bar.
TEST_F(RaceSession, TheLoadingBarFollowsItsFormulaToAFullBar) {
    for (uint32_t n : {1u, 3u, 6u}) {
        SCOPED_TRACE(n);
        bar_percents.clear();
        plant_setup(std::vector<uint32_t>(n, 0));
        ASSERT_EQ(call(RACE_START, SETUP), 1u);
        std::vector<uint32_t> expect;
        for (uint32_t k = 0; k < n + 6; k++) expect.push_back(k * 100 / (n + 5));
        EXPECT_EQ(bar_percents, expect);
        EXPECT_EQ(bar_percents.back(), 100u);
        EXPECT_EQ(LW(STEP_TOTAL), n + 6);
        EXPECT_EQ(LW(STEPS_DONE), n + 6);
    }
    // Three racers: 0, 12, 25, 37, 50, 62, 75, 87, 100.
    bar_percents.clear();
    call(LOADING_SETUP, SETUP);
    SB(SETUP + 24, 3);
    call(LOADING_SETUP, SETUP);
    for (int i = 0; i < 9; i++) call(LOADING_STEP);
    EXPECT_EQ(bar_percents, (std::vector<uint32_t>{0, 12, 25, 37, 50, 62, 75, 87, 100}));
}

TEST_F(RaceSession, TheFreeMemoryPrintNamesTheFirstFreeBlock) {
    uint32_t held = call(0x80012D50u, 0x3000);
    ASSERT_NE(held, 0u);
    kernel_console().clear();
    call(FREE_PRINT, LABELS[4]);
    uint32_t first_free = held + 0x3000 + 8;
    EXPECT_EQ(kernel_console(), label_text(5) + ": " + std::to_string(0x200800u - (first_free >> 10)) + " KB\n");
    EXPECT_EQ(call(0x80012D50u, 16), first_free) << "the probe's byte was given back";
}

// ---------------------------------------------------------------------------
// Race update

void T_state_handler(void) {
    R[2] = 0x5555;
    SW(0x80150000u, R[4]);
}

TEST_F(RaceSession, TheUpdateCallsTheStatesHandlerAndLeavesAtStateTwo) {
    functable_add(0x807F3000u, T_state_handler);
    functable_add(0x807F3100u, T_state_handler);
    SW(HANDLERS + 0, 0x807F3000u);
    SW(HANDLERS + 4, 0x807F3100u);
    SB(STATE, 1);
    SW(0x80150000u, 0);
    EXPECT_EQ(call(RACE_UPDATE, 0xABCD), 0u);
    EXPECT_EQ(LW(0x80150000u), 0xABCDu) << "a0 reaches the handler";
    SB(STATE, 2);
    SW(0x80150000u, 0);
    EXPECT_EQ(call(RACE_UPDATE, 0x1234), 1u);
    EXPECT_EQ(LW(0x80150000u), 0u) << "nothing runs at state 2";
    // The planted table names the real handlers: state 1 ticks the pause menu.
    guest_data_plant("race_state_handler_table");
    SB(STATE, 1);
    EXPECT_EQ(call(RACE_UPDATE), 0u);
    EXPECT_EQ(count_of("pause menu tick"), 1u);
}

// ---------------------------------------------------------------------------
// Race end

const std::vector<std::string> END_CHAIN = {"race unload",  "loose end",       "pickups end",    "props end",
                                            "cameras end",  "audio end",       "cars end",       "drivers end",
                                            "display end",  "collision end",   "racing line end", "animations end",
                                            "hud end",      "back to menus"};

// Must show: race end's block, order, failure count and copy-back.
TEST_F(RaceSession, RaceEndClearsTheBlockShutsDownInOrderAndCopiesBack) {
    for (uint32_t i = 0; i < 292; i++) SB(BLOCK + i, 0xA5);
    SB(BLOCK + 292, 0x77);
    SW(ACTOR_COUNT, 4);
    for (uint32_t i = 0; i < 6; i++) SB(POINTS + i, 10 - i);
    SB(RESULT_BYTE, 1);
    SW(SNAPSHOTS, 3);
    sandbox_fake(0x8003C8CCu, [this](const sandbox_args& a) {
        log.push_back({"cars end", a.a[0], 0, 0});
        SW(result_entry(1) + 32, 4444); // the cars' own entries
        R[2] = 1;
    });
    EXPECT_EQ(call(RACE_END, BLOCK), 1u);
    EXPECT_EQ(names(), END_CHAIN);
    for (const auto& c : log)
        if (c.name != "racing line end" && c.name != "back to menus") {
            EXPECT_EQ(c.a0, BLOCK) << c.name;
        }
    EXPECT_EQ(LW(SNAPSHOTS), 0u) << "the real replay stop";
    EXPECT_EQ(LBU(BLOCK + 0), 1u);
    for (uint32_t i = 1; i < 28; i++) EXPECT_EQ(LBU(BLOCK + i), 0u) << i;
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(LBU(result_entry(i) + 38), i < 4 ? 10 - i : 0u) << i;
    EXPECT_EQ(LW(result_entry(1) + 32), 4444u);
    EXPECT_EQ(LW(result_entry(0) + 32), 0u);
    EXPECT_EQ(LBU(BLOCK + 292), 0x77u) << "nothing past the block";
}

TEST_F(RaceSession, RaceEndCountsFailuresAndGoesOn) {
    SW(ACTOR_COUNT, 2);
    SB(POINTS + 1, 8);
    SB(RESULT_BYTE, 3);
    answer("pickups end", 0);
    answer("hud end", 0x200);
    EXPECT_EQ(call(RACE_END, BLOCK), 0u);
    EXPECT_EQ(names(), END_CHAIN) << "every shutdown still runs";
    EXPECT_EQ(LBU(BLOCK), 3u);
    EXPECT_EQ(LBU(result_entry(1) + 38), 8u);
}

TEST_F(RaceSession, RaceEndStopsAtAFailedUnloadOrAFailedLastStep) {
    SW(ACTOR_COUNT, 2);
    SB(POINTS + 0, 10);
    SB(RESULT_BYTE, 1);
    for (uint32_t i = 0; i < 292; i++) SB(BLOCK + i, 0xA5);
    answer("race unload", 0);
    EXPECT_EQ(call(RACE_END, BLOCK), 0u);
    EXPECT_EQ(names(), std::vector<std::string>{"race unload"}) << "nothing freed";
    EXPECT_EQ(LBU(BLOCK), 0u) << "the block is left cleared";

    log.clear();
    answers.clear();
    double_of(AFTER_UNLOAD, "after unload", 0);
    EXPECT_EQ(call(RACE_END, BLOCK), 0u);
    EXPECT_EQ(names().size(), END_CHAIN.size() + 1);
    EXPECT_EQ(LBU(BLOCK), 0u) << "no copy-back";
    EXPECT_EQ(LBU(result_entry(0) + 38), 0u);
}

} // namespace

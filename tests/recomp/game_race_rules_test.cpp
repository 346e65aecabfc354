// The race clock and the rules: the clock's wrap, the mode bytes, the start signal on all six
// records, the finished test, the race completion (projected laps with the real random draws
// in order, a zero pace, human cars left alone, the eight stamps kept within the record), the
// race-over limits from both sides, the results' ranking by the Part's swaps, the points by
// actor index through the points table (a foreign word by an indirect jump), the best-lap car.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/core/race_hooks.h"
#include "runtime/net/netplay_state.h"
#include "tests/recomp/game_race_support.h"
#include "tests/support/guest_data.h"

using namespace race_test;

namespace {

// Actor record fields by offset, as the tests write them.
constexpr uint32_t FLAGS = 4, START = 1448, GATE = 1452, FIRST_LAP = 1460, STAMP = 1464, BEST = 1496;
constexpr uint32_t DISTANCE = 1500, LAPS_DONE = 1504, NEXT_GATE = 1505, FINISHED = 1507, PACE = 1704;
constexpr uint32_t OUT = 0x80150000u; // the completion's two result words

class RaceRules : public RaceRig {
protected:
    void fill_actor(uint32_t i, uint8_t v) {
        for (uint32_t b = 0; b < ACTOR_SIZE; b++) SB(actor(i) + b, v);
    }
    uint32_t stamp(uint32_t i, uint32_t k) { return LW(actor(i) + STAMP + 4 * k); }
    // Race completion of actor i: (total, best).
    std::pair<uint32_t, uint32_t> complete(uint32_t i) {
        SW(OUT, 0xDEAD);
        SW(OUT + 4, 0xBEEF);
        call(COMPLETION, i, OUT, OUT + 4);
        return {LW(OUT), LW(OUT + 4)};
    }
};

// ---------------------------------------------------------------------------
// Clock and rules

TEST_F(RaceRules, TheClockTicksWrapsAndRestartsAtTheStartSignal) {
    SW(CLOCK, 0xFFFFFFF0u);
    EXPECT_EQ(call(CLOCK_TICK, 25), 9u);
    EXPECT_EQ(LW(CLOCK), 9u);
    EXPECT_EQ(call(CLOCK_READ), 9u);
    call(CLOCK_START_RESET);
    EXPECT_EQ(LW(CLOCK), 0u);
    for (int t = 0; t < 200; t++) call(CLOCK_TICK, 25);
    EXPECT_EQ(call(CLOCK_READ), 5000u);
    call(START_PROGRESS);
    EXPECT_EQ(LW(CLOCK), 0u);
    EXPECT_EQ(call(CLOCK_AT_START), 5000u);
    call(CLOCK_TICK, 25);
    EXPECT_EQ(call(CLOCK_AT_START), 5000u) << "until the next race rules";
    plant_setup({1});
    EXPECT_EQ(call(RULES, SETUP), 1u);
    EXPECT_EQ(call(CLOCK_AT_START), 0u);
    SW(CLOCK, 1234);
    call(CLOCK_RESET);
    EXPECT_EQ(LW(CLOCK), 0u);
    EXPECT_EQ(call(RULES_END), 1u);
}

TEST_F(RaceRules, TheModeBytesComeFromTheFlags) {
    struct mode_case {
        uint32_t flags, single, timed, gates_only;
    };
    const mode_case cases[] = {{0, 0, 0, 0}, {12, 1, 1, 0}, {6, 0, 1, 1}, {2, 0, 0, 1}, {8, 1, 0, 0}, {0xFFFFFFFEu, 1, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        plant_setup({1, 0}, c.flags, 5, 9);
        SB(SETUP + 23, 0x9C);
        SB(TIMED, 7);
        EXPECT_EQ(call(RULES, SETUP), 1u);
        EXPECT_EQ(LBU(SINGLE_LAP), c.single);
        EXPECT_EQ(LBU(TIMED), c.timed);
        EXPECT_EQ(LBU(GATES_ONLY), c.gates_only);
        EXPECT_EQ(LW(LAPS), 5u);
        EXPECT_EQ(LW(GATES), 9u);
        EXPECT_EQ(LW(BYTE_COPY), 0x9Cu);
    }
}

// Must show: the start signal on six records, in a race of two cars, with and without
// single-lap timing; the finished flag is not touched.
TEST_F(RaceRules, TheStartSignalClearsAllSixRecords) {
    for (uint32_t single : {0u, 1u}) {
        SCOPED_TRACE(single);
        log.clear();
        SW(ACTOR_COUNT, 2);
        for (uint32_t i = 0; i < 7; i++) fill_actor(i, 0x5A);
        SB(SINGLE_LAP, single);
        SW(CLOCK, 7000);
        lap_length_word = 123456;
        call(START_PROGRESS);
        for (uint32_t i = 0; i < 6; i++) {
            uint32_t a = actor(i);
            EXPECT_EQ(LW(a + START), 0u) << i;
            EXPECT_EQ(LBU(a + LAPS_DONE), 0u);
            EXPECT_EQ(LW(a + BEST), 0u);
            EXPECT_EQ(LBU(a + NEXT_GATE), 0u);
            for (uint32_t g = 0; g < 10; g++) EXPECT_EQ(LBU(a + GATE + g), 0u);
            for (uint32_t k = 0; k < 8; k++) EXPECT_EQ(stamp(i, k), 0u);
            EXPECT_EQ(LHU(a + FIRST_LAP), 0u) << "lap 1 is timed from clock 0";
            EXPECT_EQ(LBU(a + FINISHED), 0x5Au);
            EXPECT_EQ(LBU(a + 1462), 0x5Au) << "the spare bytes";
            EXPECT_EQ(LW(a + DISTANCE), 0x5A5A5A5Au);
        }
        EXPECT_EQ(LW(actor(6) + START), 0x5A5A5A5Au) << "six records only";
        EXPECT_EQ(LW(LAP_LENGTH), 123456u);
        EXPECT_EQ(LW(CLOCK_START), 7000u);
        EXPECT_EQ(LBU(OVERLAY_BYTE), 0u) << "the real overlay store";
        auto effects = calls_of("effect");
        ASSERT_EQ(effects.size(), 1u);
        EXPECT_EQ(effects[0].a0, 9u);
        EXPECT_EQ(effects[0].a1, 1u);
        EXPECT_EQ(effects[0].a2, 4096u);
    }
}

TEST_F(RaceRules, TheFinishedTestSetsAFinishedCarsControls) {
    uint32_t a = actor(3);
    fill_actor(3, 0x11);
    SB(a + FINISHED, 0);
    EXPECT_EQ(call(FINISHED_TEST, 0x103), 0u);
    EXPECT_EQ(LW(a + 16), 0x11111111u) << "nothing changes";
    SB(a + FINISHED, 1);
    EXPECT_EQ(call(FINISHED_TEST, 0x203), 1u);
    EXPECT_EQ(LW(a + 16), 4096u);
    EXPECT_EQ(LW(a + 20), 0u);
    EXPECT_EQ(LW(a + 24), 0u);
    EXPECT_EQ(LBU(a + 36), 1u);
    EXPECT_EQ(LBU(a + 37), 0u);
    EXPECT_EQ(LBU(a + 38), 0x11u);
    EXPECT_EQ(LBU(a + 39), 0u);
    EXPECT_EQ(LW(a + 28), 0x11111111u);
}

// ---------------------------------------------------------------------------
// Race completion

// The worked figures: three laps, one done, lap length 1000, pace 1.0, remaining word 8192 at
// clock 70,000: the running lap ends at 71,000, lap 3 takes 1000 plus a draw below 50. The
// remaining distance is (8192 x 1000) >> 12 = 2000: a product with 4096000 would give
// 8,192,000 and a running lap of 8,191,000 ms.
TEST_F(RaceRules, CompletionProjectsTheRemainingLapsWithOneDrawEachInOrder) {
    SW(LAPS, 3);
    SW(LAP_LENGTH, 1000);
    SW(CLOCK, 70000);
    uint32_t a = actor(2);
    SB(a + LAPS_DONE, 1);
    SW(a + STAMP, 33000);
    SW(a + BEST, 33000);
    SW(a + PACE, 4096);
    remaining[2] = 8192;
    auto [total, best] = complete(2);
    EXPECT_EQ(stamp(2, 1), 71000u);
    ASSERT_EQ(random_bounds, std::vector<uint32_t>{50});
    EXPECT_LT(random_results[0], 50u);
    EXPECT_EQ(stamp(2, 2), 72000u + random_results[0]);
    EXPECT_EQ(total, stamp(2, 2));
    EXPECT_EQ(best, 1000u + random_results[0]) << "the shortest of 33,000, 38,000 and lap 3";
    EXPECT_EQ(LBU(a + FINISHED), 1u);
    EXPECT_EQ(LBU(a + LAPS_DONE), 3u);

    // Six laps from the first: a draw per further lap, bounds a twentieth of the lap length.
    random_bounds.clear();
    random_results.clear();
    SW(LAPS, 6);
    SW(LAP_LENGTH, 2000);
    SW(CLOCK, 1500);
    uint32_t b = actor(4);
    SW(b + PACE, 8192); // two units a millisecond
    remaining[4] = (uint32_t)-24576;       // 6000 units to go, taken by its magnitude
    auto [total2, best2] = complete(4);
    EXPECT_EQ(random_bounds, std::vector<uint32_t>(5, 100));
    EXPECT_EQ(stamp(4, 0), 1500u) << "(6000 - 10000 left for later laps: none) gives the running lap no time";
    uint32_t at = 1500;
    for (uint32_t j = 1; j < 6; j++) {
        at += 1000 + random_results[j - 1];
        EXPECT_EQ(stamp(4, j), at) << j;
    }
    EXPECT_EQ(total2, at);
    uint32_t shortest = 1500;
    for (uint32_t r : random_results) shortest = std::min(shortest, 1000 + r);
    EXPECT_EQ(best2, shortest);
}

TEST_F(RaceRules, CompletionLeavesHumanAndFinishedCarsAlone) {
    SW(LAPS, 3);
    SW(LAP_LENGTH, 1000);
    SW(CLOCK, 5000);
    for (uint32_t i : {0u, 1u}) {
        SW(actor(i) + PACE, 4096);
        SW(actor(i) + STAMP + 8, i == 0 ? 0 : 90000);
        SW(actor(i) + BEST, 30000);
    }
    SW(actor(0) + FLAGS, 1);
    SB(actor(1) + FINISHED, 1);
    remaining[0] = remaining[1] = 8192;
    EXPECT_EQ(complete(0), std::make_pair(0u, 30000u)) << "a human car's total is its own, 0 without that lap";
    EXPECT_EQ(complete(1), std::make_pair(90000u, 30000u));
    EXPECT_TRUE(random_bounds.empty());
    EXPECT_EQ(LBU(actor(0) + FINISHED), 0u);
    EXPECT_EQ(stamp(0, 0), 0u);
}

// A zero pace stops nothing: the console's quotients make each projected time come out
// within a few milliseconds of zero, and no trap is raised.
TEST_F(RaceRules, AZeroPaceProjectsTimesNearZero) {
    SW(LAPS, 3);
    SW(LAP_LENGTH, 1000);
    SW(CLOCK, 40000);
    uint32_t a = actor(5);
    SW(a + PACE, 0);
    remaining[5] = 8192;
    auto [total, best] = complete(5);
    EXPECT_LE(stamp(5, 0) - 40000u + 8u, 16u) << stamp(5, 0);
    EXPECT_EQ(LBU(a + FINISHED), 1u);
    EXPECT_EQ(total, stamp(5, 2));
    (void)best;
}

// The eight stamps hold eight laps: a timed race's car with ten laps done, or a race of ten
// laps, writes no stamp past the eighth, so the best lap, the lap distance, the lap count and
// the next record stay as they were.
TEST_F(RaceRules, CompletionBeyondEightLapsStaysWithinTheStamps) {
    struct over_case {
        const char* what;
        uint32_t laps, done;
    };
    const over_case cases[] = {{"laps done 10 of 3", 3, 10},
                               {"laps done 250 of 3", 3, 250},
                               {"race of 10 laps", 10, 2},
                               {"race of 12, 9 done", 12, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fill_actor(1, 0);
        fill_actor(2, 0x33);
        uint32_t a = actor(1);
        SW(LAPS, c.laps);
        SW(LAP_LENGTH, 1000);
        SW(CLOCK, 100000);
        SB(a + LAPS_DONE, c.done);
        for (uint32_t k = 0; k < 8 && k < c.done; k++) SW(a + STAMP + 4 * k, 10000 * (k + 1));
        SW(a + BEST, 500); // shorter than any projected lap
        SW(a + DISTANCE, 0x44444444u);
        SW(a + PACE, 4096);
        remaining[1] = 4096;
        random_bounds.clear();
        auto [total, best] = complete(1);
        EXPECT_EQ(LW(a + BEST), 500u);
        EXPECT_EQ(best, 500u);
        EXPECT_EQ(LW(a + DISTANCE), 0x44444444u);
        EXPECT_EQ(LBU(a + FINISHED), 1u);
        EXPECT_EQ(LBU(a + LAPS_DONE), c.laps);
        EXPECT_EQ(LBU(a + NEXT_GATE), 0u);
        for (uint32_t b = 0; b < ACTOR_SIZE; b += 4) ASSERT_EQ(LW(actor(2) + b), 0x33333333u) << "next record +" << b;
        EXPECT_EQ(total, stamp(1, std::min(c.laps, 8u) - 1));
        EXPECT_LE(random_bounds.size(), 7u);
    }
}

// A race of 0 laps takes its total from stamp 0, not from the word before the stamps.
TEST_F(RaceRules, ARaceOfNoLapsTakesTheTotalFromStampZero) {
    SW(LAPS, 0);
    uint32_t a = actor(0);
    SW(a + FLAGS, 1);
    SB(a + GATE + 8, 1); // gate entries 8 and 9 make the word before the stamps
    SW(a + STAMP, 12345);
    SW(a + BEST, 777);
    EXPECT_EQ(complete(0), std::make_pair(12345u, 777u));
}

// ---------------------------------------------------------------------------
// Race over

TEST_F(RaceRules, TheRaceOverLimitsFromBothSides) {
    struct over_case {
        const char* what;
        uint32_t clock, timed, length, humans;
        std::vector<uint32_t> finished;
        uint32_t over;
        int refreshed; // finished bytes written, -1 none
    };
    const over_case cases[] = {
        {"1,799,999 ms leaves it to the humans", 1799999, 0, 0, 1, {0}, 0, 1},
        {"30 minutes end any race", 1800000, 0, 0, 1, {0}, 1, -1},
        {"30 minutes end a timed race too", 1800000, 1, 3000000, 1, {0}, 1, -1},
        {"a timed race at its length", 60000, 1, 60000, 1, {0}, 1, -1},
        {"a timed race just before", 59999, 1, 60000, 1, {1}, 0, -1},
        {"no humans", 100, 0, 0, 0, {}, 1, 0},
        {"one of two finished", 100, 0, 0, 2, {1, 0}, 0, 2},
        {"both finished", 100, 0, 0, 2, {1, 1}, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SW(CLOCK, c.clock);
        SB(TIMED_FLAG, c.timed);
        SW(TIMED_LENGTH, c.length);
        SW(HUMANS, c.humans);
        SB(VIEW_FINISHED, 0xEE);
        SB(VIEW_FINISHED + 1, 0xEE);
        SB(VIEW_FINISHED + 2, 0x44);
        for (uint32_t i = 0; i < c.finished.size(); i++) SB(actor(i) + FINISHED, c.finished[i]);
        EXPECT_EQ(call(RACE_OVER), c.over);
        if (c.refreshed < 0) {
            EXPECT_EQ(LBU(VIEW_FINISHED), 0xEEu) << "no finished byte refreshed";
        } else {
            for (int i = 0; i < c.refreshed; i++) EXPECT_EQ(LBU(VIEW_FINISHED + i), c.finished[i]) << i;
        }
        EXPECT_EQ(LBU(VIEW_FINISHED + 2), 0x44u);
    }
}

// Online the local player's byte goes to view 0, and every human's to view 1 in turn.
TEST_F(RaceRules, OnlineTheLocalPlayersFinishGoesToTheSingleView) {
    multiplayer_race_mode = 1;
    net.options.mode = NETPLAY_MODE_JOIN; // the joining side of a session, as player 2
    net.local_player = 2;
    SW(HUMANS, 4);
    SB(actor(2) + FINISHED, 1);
    SB(VIEW_ACTOR, 0x77);
    EXPECT_EQ(call(RACE_OVER), 0u);
    EXPECT_EQ(LBU(VIEW_FINISHED), 1u);
    EXPECT_EQ(LBU(VIEW_FINISHED + 1), 0u) << "the last human's";
    EXPECT_EQ(LBU(VIEW_ACTOR), 0x77u);
}

// Offline a third human's byte would fall on the views' actor indices: it is not stored.
TEST_F(RaceRules, OfflineOnlyTwoFinishedBytesAreStored) {
    SW(HUMANS, 3);
    for (uint32_t i = 0; i < 3; i++) SB(actor(i) + FINISHED, 1);
    SB(VIEW_ACTOR, 4);
    EXPECT_EQ(call(RACE_OVER), 1u);
    EXPECT_EQ(LBU(VIEW_ACTOR), 4u);
    EXPECT_EQ(LBU(VIEW_FINISHED + 1), 1u);
}

TEST_F(RaceRules, ThePhaseGetterReadsThePhaseByte) {
    SB(PHASE, 3);
    EXPECT_EQ(call(PHASE_GET), 3u);
    SB(PHASE, 0xFE);
    EXPECT_EQ(call(PHASE_GET), 0xFEu);
}

// ---------------------------------------------------------------------------
// Results

class RaceResults : public RaceRules {
protected:
    // Cars with these totals and best laps, all finished computer cars (their own values).
    void plant_cars(const std::vector<uint32_t>& totals, const std::vector<uint32_t>& bests) {
        SW(ACTOR_COUNT, (uint32_t)totals.size());
        SW(LAPS, 1);
        for (uint32_t i = 0; i < totals.size(); i++) {
            fill_actor(i, 0);
            SB(actor(i) + FINISHED, 1);
            SW(actor(i) + STAMP, totals[i]);
            SW(actor(i) + BEST, bests[i]);
        }
    }
    std::vector<uint32_t> order() {
        std::vector<uint32_t> v;
        for (const auto& c : calls_of("finish order")) v.push_back(c.a0);
        return v;
    }
    std::vector<uint32_t> points(uint32_t n) {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < n; i++) v.push_back(LBU(POINTS + i));
        return v;
    }
};

// The place-by-place selection with swaps, modelled: the order it gives.
std::vector<uint32_t> swap_ranking(std::vector<std::pair<uint32_t, uint32_t>> recs) {
    for (size_t p = 0; p < recs.size(); p++) {
        size_t best = p;
        for (size_t j = p + 1; j < recs.size(); j++) {
            uint32_t t = recs[j].first, held = recs[best].first;
            if (t != 0 && (t < held || held == 0)) best = j;
        }
        std::swap(recs[p], recs[best]);
    }
    std::vector<uint32_t> v;
    for (auto& r : recs) v.push_back(r.second);
    return v;
}

// Must show: ties ranked as the swaps rank them, points by actor index, zero times last.
TEST_F(RaceResults, TheRankingFollowsTheSwapsAndThePointsGoByActorIndex) {
    struct rank_case {
        const char* what;
        std::vector<uint32_t> totals;
        std::vector<uint32_t> order;
        std::vector<uint32_t> points;
    };
    const rank_case cases[] = {
        {"six distinct", {600, 100, 500, 200, 400, 300}, {1, 3, 5, 4, 2, 0}, {4, 10, 5, 8, 6, 7}},
        {"a tie: the lower index first", {300, 200, 200, 100}, {3, 1, 2, 0}, {6, 8, 7, 10}},
        {"a tie the swap reorders", {500, 500, 100}, {2, 1, 0}, {7, 8, 10}},
        {"no time: last places, no points", {0, 300, 0, 100}, {3, 1, 2, 0}, {0, 8, 0, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        plant_cars(c.totals, std::vector<uint32_t>(c.totals.size(), 0));
        for (uint32_t i = 0; i < 6; i++) SB(POINTS + i, 99);
        call(RESULTS);
        std::vector<std::pair<uint32_t, uint32_t>> model;
        for (uint32_t i = 0; i < c.totals.size(); i++) model.push_back({c.totals[i], i});
        EXPECT_EQ(order(), swap_ranking(model)) << "the model";
        EXPECT_EQ(order(), c.order);
        auto places = calls_of("finish order");
        for (uint32_t k = 0; k < places.size(); k++) EXPECT_EQ(places[k].a1, k + 1);
        EXPECT_EQ(points((uint32_t)c.totals.size()), c.points);
        EXPECT_EQ(count_of("best lap car"), 0u) << "no best laps";
    }
}

TEST_F(RaceResults, TheResultsStampTheTimeSilenceTheRaceAndClearTheLatch) {
    plant_cars({100, 200}, {60, 50});
    SW(PREV_TIME, 86000);
    SB(LATCH, 1);
    SW(SNAPSHOTS, 0);
    call(RESULTS);
    EXPECT_EQ(LW(RESULTS_STAMP), 86000u);
    EXPECT_EQ(LBU(LATCH), 0u);
    EXPECT_EQ(count_of("silence"), 1u);
    EXPECT_EQ(LW(SNAPSHOTS), 1u) << "one more snapshot";
    auto best = calls_of("best lap car");
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0].a0, 1u);
    // A tie of best laps names the car placed higher.
    log.clear();
    plant_cars({300, 100, 200}, {70, 70, 90});
    call(RESULTS);
    ASSERT_EQ(count_of("best lap car"), 1u);
    EXPECT_EQ(calls_of("best lap car")[0].a0, 1u);
    // No car at all: no ranking, the rest still happens.
    log.clear();
    SW(ACTOR_COUNT, 0x80); // a negative low byte
    call(RESULTS);
    EXPECT_EQ(count_of("finish order"), 0u);
    EXPECT_EQ(count_of("silence"), 1u);
}

// The computer cars that have not finished are completed by the results.
TEST_F(RaceResults, UnfinishedComputerCarsAreCompletedAndRanked) {
    plant_cars({90000, 0}, {30000, 0});
    SB(actor(1) + FINISHED, 0);
    SW(LAPS, 1);
    SW(LAP_LENGTH, 1000);
    SW(CLOCK, 80000);
    SW(actor(1) + PACE, 4096);
    remaining[1] = 4096; // 1000 units: 1000 ms
    call(RESULTS);
    EXPECT_EQ(order(), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(points(2), (std::vector<uint32_t>{8, 10}));
    EXPECT_EQ(stamp(1, 0), 81000u);
}

// A points-table word that names none of the six cases is followed by an indirect jump, which
// arrives with the place loop's registers and frame.
struct seen_case {
    uint32_t place, records, points_base, sp;
};
std::vector<seen_case> foreign_seen;
void T_foreign_case(void) {
    foreign_seen.push_back({R[18], R[19], R[20], R[29]});
    // Goes on as the sixth case would: its entry awards 4 points and finishes the loop in the
    // results step's frame.
    psx_call(CASES[5]);
}

TEST_F(RaceResults, APermutedTableDecidesThePointsAndAForeignWordIsJumpedTo) {
    plant_cars({100, 200, 300, 400, 500, 600}, std::vector<uint32_t>(6, 0));
    guest_data_plant_values("race_points_table",
                            {CASES[5], CASES[4], CASES[3], CASES[2], CASES[1], CASES[0]});
    call(RESULTS);
    EXPECT_EQ(points(6), (std::vector<uint32_t>{4, 5, 6, 7, 8, 10}));

    functable_add(0x807F3200u, T_foreign_case);
    foreign_seen.clear();
    log.clear();
    plant_cars({100, 200, 300}, std::vector<uint32_t>(3, 0));
    guest_data_plant("race_points_table");
    SW(POINTS_TABLE + 4, 0x807F3200u);
    call(RESULTS);
    ASSERT_EQ(foreign_seen.size(), 1u);
    EXPECT_EQ(foreign_seen[0].place, 1u);
    EXPECT_EQ(foreign_seen[0].points_base, POINTS);
    EXPECT_EQ(foreign_seen[0].records, foreign_seen[0].sp + 16) << "the ranking records in the step's frame";
    EXPECT_EQ(LBU(POINTS + 1), 4u) << "case 6's entry awards in the head's frame";
    EXPECT_EQ(points(3), (std::vector<uint32_t>{10, 4, 7})) << "and the loop goes on with place 3";
    EXPECT_EQ(order(), (std::vector<uint32_t>{0, 1, 2}));
}

// Each case entry entered directly with the place loop's state awards its points.
TEST_F(RaceResults, EveryCaseEntryAwardsItsPointsInTheHeadsFrame) {
    const uint32_t expect[6] = {10, 8, 7, 6, 5, 4};
    for (uint32_t c = 0; c < 6; c++) {
        SCOPED_TRACE(c);
        log.clear();
        SW(ACTOR_COUNT, 6);
        for (uint32_t i = 0; i < 6; i++) SB(POINTS + i, 0);
        // The head's frame as the step leaves it: records at sp + 16, saved registers above.
        uint32_t sp = SANDBOX_SP - 120;
        for (uint32_t i = 0; i < 6; i++) {
            SW(sp + 16 + 12 * i, 0); // no time: the loop gives no more points
            SW(sp + 16 + 12 * i + 4, 0);
            SB(sp + 16 + 12 * i + 8, 5 - i);
        }
        SW(sp + 16 + 12 * c, 100);
        for (uint32_t r = 0; r < 5; r++) SW(sp + 100 + 4 * r, 0xC0DE0000u + (17 + r) * 0x111u);
        R[29] = sp;
        R[17] = 6;
        R[18] = c;
        R[19] = sp + 16;
        R[20] = POINTS;
        R[31] = 0;
        psx_call(CASES[c]);
        EXPECT_EQ(R[29], SANDBOX_SP) << "the head's frame is closed";
        EXPECT_EQ(LBU(POINTS + 5 - c), expect[c]);
        EXPECT_EQ(count_of("silence"), 1u);
        R[29] = SANDBOX_SP;
    }
}

} // namespace

// The cup's rules over player 1's profile, a planted race result block and a planted cup
// table, through the real random service and the real state machine's post: the standings
// as a table with ties, a new cup and the check of an out-of-range cup state, the races-run
// count that stops at the last race, the points a race without full results fills in, and
// the decision after a race for running and finished cups, a cup number without a row
// among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tests/recomp/game_frontend_support.h"

using namespace frontend_test;

namespace {

// Checks the cup's rules by planting a profile, a race result block and a cup table, running one
// routine and reading the changed bytes back. The profile holds the cup number, the count of races
// run and the six racers' points; the result block holds a points byte and result words for each
// racer. The fill-in writes the race points into the result block, while standings, places and the
// decision after a race work from the profile's points. Racer 0 is the player throughout. Where a
// routine may change only some bytes, the tests compare the whole block so that a stray write is
// found.
constexpr uint32_t CUP_TABLE = 0x800C2560u, TOTALS = 0x80139924u, POINT_VALUES = 0x800D1204u;
constexpr uint32_t CUP_WON = 0x800D1168u, SETUP_LAPS = RACE_SETUP + 25;

// Entries are 44 bytes apart, so the points bytes lie at 66, 110 and so on up to 286, inside the
// block's 292 bytes.
uint32_t race_points(uint32_t k) { return RESULT_BLOCK + 66 + 44 * k; }
// Result word n of a racer. With n = 6 racer 0's is at offset 48 and racer 5's at 268; n = 10
// would give offset 64, a word that runs over the points byte at 66.
uint32_t result_word(uint32_t k, uint32_t n) { return RESULT_BLOCK + 24 + 44 * k + 4 * n; }

class FrontEndCup : public ::testing::Test {
protected:
    light_runtime rt;
    void SetUp() override {
        rt.start();
        SW(PROFILE_POINTERS, PROFILE_1);
        SW(PROFILE_POINTERS + 4, PROFILE_2);
        guest_write(PROFILE_1, pattern_bytes(PROFILE_SIZE, 3).data(), PROFILE_SIZE);
        guest_write(RESULT_BLOCK, pattern_bytes(292, 5).data(), 292);
        // Cup 0 of nine races, cup 1 of five, cup 2 of seven; the bytes behind the table
        // would read as a race.
        std::vector<uint8_t> table = {3, 4, 5, 0, 1, 2, 9, 10, 11, 6, 7, 8, 11, 10, 0xFF, 1, 2, 3,
                                      0, 2, 4, 6, 8, 10, 1, 0xFF, 0xFF};
        // Each cup has a row of nine bytes, one for each race, and 0xFF ends a shorter row. Row 1
        // is 6, 7, 8, 11, 10 and the mark; the 1, 2, 3 after it must not count as races.
        guest_write(CUP_TABLE, table.data(), (uint32_t)table.size());
        for (uint32_t i = 0; i < 12; i++) SB(CUP_TABLE + 27 + i, 5);
        // Five different values, so each result tells which draw it came from: 0 gives 11 and 4
        // gives 55.
        guest_write(POINT_VALUES, std::vector<uint8_t>{11, 22, 33, 44, 55}.data(), 5);
        // The fill-in takes its result word number from this byte, so the tests read the words
        // back with the same 6.
        SB(SETUP_LAPS, 6);
    }
    static void set_points(const std::array<uint32_t, 6>& p) {
        for (uint32_t i = 0; i < 6; i++) SW(PROFILE_1 + PROFILE_POINTS_AT + 4 * i, p[i]);
    }
    static void set_cup(uint32_t cup, uint32_t races) {
        SB(PROFILE_1 + PROFILE_CUP_AT, cup);
        SB(PROFILE_1 + PROFILE_RACES_AT, races);
    }
};

TEST_F(FrontEndCup, StandingsBreakTiesByRacerAndPlacesShareThem) {
    struct row {
        const char* what;
        // A standing is unique and goes to the lower racer number on equal points; a place counts
        // only the racers with more points. For 10, 20, 20, 5, 0, 0 racers 1 and 2 stand at 0 and
        // 1 but share place 0, and racers 4 and 5 stand at 4 and 5 but share place 4.
        std::array<uint32_t, 6> points, standing, place;
    } rows[] = {
        {"all equal", {7, 7, 7, 7, 7, 7}, {0, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 0}},
        {"two tied behind the player's rival", {10, 20, 20, 5, 0, 0}, {2, 0, 1, 3, 4, 5}, {2, 0, 0, 3, 4, 4}},
        {"the player tied for the lead wins the tie", {30, 30, 1, 2, 3, 4}, {0, 1, 5, 4, 3, 2}, {0, 0, 5, 4, 3, 2}},
        {"unsigned points: the top bit is the most", {0x80000000u, 1, 0, 0, 0, 2}, {0, 2, 3, 4, 5, 1}, {0, 2, 3, 3, 3, 1}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        set_points(r.points);
        for (uint32_t k = 0; k < 6; k++) {
            EXPECT_EQ(call(CUP_STANDING, k), r.standing[k]) << "racer " << k;
            EXPECT_EQ(call(CUP_PLACE, k + 0x300), r.place[k]) << "racer " << k << " (the low byte names it)";
        }
    }
}

TEST_F(FrontEndCup, ANewCupClearsItsRacesPointsAndTotalsAndTheCheckRestartsAnOutOfRangeCup) {
    set_cup(2, 4);
    set_points({5, 6, 7, 8, 9, 10});
    for (uint32_t i = 0; i < 6; i++) SW(TOTALS + 4 * i, 100 + i);
    // The whole profile is kept for comparison, so the new cup may change only the race count and
    // the 24 bytes of the six points words.
    std::vector<uint8_t> before = guest_read(PROFILE_1, PROFILE_SIZE);
    sandbox_call(NEW_CUP);
    std::vector<uint8_t> after = guest_read(PROFILE_1, PROFILE_SIZE);
    for (uint32_t i = 0; i < PROFILE_SIZE; i++) {
        bool cleared = i == PROFILE_RACES_AT || (i >= PROFILE_POINTS_AT && i < PROFILE_POINTS_AT + 24);
        EXPECT_EQ(after[i], cleared ? 0 : before[i]) << "byte " << i;
    }
    EXPECT_EQ(LBU(PROFILE_1 + PROFILE_CUP_AT), 2u) << "the cup number stays";
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(LW(TOTALS + 4 * i), 0u);

    struct row {
        uint32_t cup, races;
        bool restarted;
    } rows[] = {{0, 0, false}, {2, 8, false}, {3, 0, true}, {255, 2, true}, {0, 9, true}, {1, 255, true}};
    // Cup numbers 0 to 2 and race counts 0 to 8 pass. The count is held against the table's nine
    // columns and not the cup's own length: cup 2 has seven races, yet 8 is left alone. One value
    // out of range restarts everything, so cup 0 with 9 races loses its points too.
    for (const row& r : rows) {
        set_cup(r.cup, r.races);
        set_points({1, 2, 3, 4, 5, 6});
        // A marker that tells whether the check cleared the totals or left them alone.
        SW(TOTALS, 77);
        sandbox_call(CUP_CHECK);
        EXPECT_EQ(LBU(PROFILE_1 + PROFILE_CUP_AT), r.restarted ? 0u : r.cup) << r.cup << "/" << r.races;
        EXPECT_EQ(LBU(PROFILE_1 + PROFILE_RACES_AT), r.restarted ? 0u : r.races) << r.cup << "/" << r.races;
        EXPECT_EQ(LW(PROFILE_1 + PROFILE_POINTS_AT + 20), r.restarted ? 0u : 6u);
        EXPECT_EQ(LW(TOTALS), r.restarted ? 0u : 77u);
    }
}

TEST_F(FrontEndCup, TheRaceCountStopsAtTheLastRace) {
    struct row {
        // The count rises up to 9 and then stays. 255 would wrap to 0 in a byte if it were still
        // counted up, and the cup would seem to start again.
        uint32_t from, to;
    } rows[] = {{0, 1}, {4, 5}, {8, 9}, {9, 9}, {200, 200}, {255, 255}};
    for (const row& r : rows) {
        set_cup(0, r.from);
        sandbox_call(RACE_RUN);
        EXPECT_EQ(LBU(PROFILE_1 + PROFILE_RACES_AT), r.to) << r.from;
    }
}

// ---------------------------------------------------------------------------
// The fill-in

struct fill_result {
    std::array<uint32_t, 6> points;
    std::array<uint32_t, 6> words;
};
// Collects what the fill-in may have changed for all six racers; n has to be the number stored in
// the set-up byte, or other words are read.
fill_result read_fill(uint32_t n) {
    fill_result f;
    for (uint32_t k = 0; k < 6; k++) {
        f.points[k] = LBU(race_points(k));
        f.words[k] = LW(result_word(k, n));
    }
    return f;
}

TEST_F(FrontEndCup, ARaceWithRacerOnesPointsOnlySetsThePlayersPoints) {
    for (uint32_t cup : {0u, 1u, 2u}) {
        set_cup(cup, 3);
        SB(race_points(0), 99);
        // A non-zero points byte for racer 1 marks the computer racers' points as present, so only
        // the player's byte at offset 66 may change. The tests of the full fill-in set this byte
        // to 0.
        SB(race_points(1), 12);
        std::vector<uint8_t> before = guest_read(RESULT_BLOCK, 292);
        sandbox_call(POINTS_FILL);
        std::vector<uint8_t> after = guest_read(RESULT_BLOCK, 292);
        for (uint32_t i = 0; i < 292; i++) {
            if (i == 66) continue;
            EXPECT_EQ(after[i], before[i]) << "cup " << cup << " byte " << i;
        }
        // The player gets 7 in cup 2 and 4 in the other two.
        EXPECT_EQ(after[66], cup == 2 ? 7 : 4) << cup;
    }
}

TEST_F(FrontEndCup, TheHardCupGivesEightAndTenToRacersOneAndTwoAndNothingToTheRest) {
    for (uint32_t draw : {0u, 1u, 4u}) {
        SCOPED_TRACE(draw);
        set_cup(2, 0);
        SB(race_points(1), 0);
        // Covers offsets 0 to 65 and stops just short of the player's points byte. The player's
        // result word at offset 48 gets known bytes and has to come through unchanged.
        guest_write(RESULT_BLOCK, pattern_bytes(66, 9).data(), 66); // racer 0's entry and more
        // Stands in for the random service: the range asked for arrives as the first argument and
        // the answer goes back in register 2.
        sandbox_fake(0x800145F0u, [draw](const sandbox_args& a) {
            EXPECT_EQ(a.a[0], 5u);
            R[2] = draw;
        });
        fill_result before = read_fill(6);
        sandbox_call(POINTS_FILL);
        fill_result f = read_fill(6);
        EXPECT_EQ(f.points[0], 7u);
        // Only a draw of 0 gives racer 1 the 8 and racer 2 the 10; 1 and 4 both give the reverse.
        EXPECT_EQ(f.points[1], draw == 0 ? 8u : 10u);
        EXPECT_EQ(f.points[2], draw == 0 ? 10u : 8u);
        for (uint32_t k = 3; k < 6; k++) {
            EXPECT_EQ(f.points[k], 0u) << k;
            EXPECT_EQ(f.words[k], before.words[k]) << "racer " << k << "'s result word untouched";
        }
        EXPECT_EQ(f.words[1], 0u);
        EXPECT_EQ(f.words[2], 0u);
        EXPECT_EQ(f.words[0], before.words[0]);
    }
}

TEST_F(FrontEndCup, TheOtherCupsShareTheFivePointValuesOutAtRandomOnceEach) {
    struct run {
        const char* what;
        std::vector<uint32_t> draws; // the random service's answers, then its real ones
        std::array<uint32_t, 6> points;
        bool logged;
    } runs[] = {
        {"draws that repeat are drawn again", {3, 3, 0, 3, 0, 4, 4, 1, 2, 4, 1, 0, 2}, {4, 44, 11, 55, 22, 33}, false},
        {"a service that never gives a free value: the first free one", std::vector<uint32_t>(400, 2),
         {4, 33, 11, 22, 44, 55}, true},
    };
    // In the first run racer 1 draws 3 and gets 44; racer 2 draws 3 again, then 0 for 11; racer 3
    // passes over 3 and 0 and takes 4 for 55; racer 4 passes over 4 and takes 1 for 22; racer 5
    // takes 2 for 33. In the second run racer 1 uses up value 2, and since no other draw ever
    // comes, the rest take the lowest free values in turn: 11, 22, 44, 55. That way out is logged.
    for (const run& r : runs) {
        SCOPED_TRACE(r.what);
        set_cup(1, 0);
        SB(race_points(1), 0);
        size_t next = 0;
        const std::vector<uint32_t>& draws = r.draws;
        sandbox_fake(0x800145F0u, [&next, &draws](const sandbox_args&) { R[2] = next < draws.size() ? draws[next++] : 0; });
        ::testing::internal::CaptureStderr();
        sandbox_call(POINTS_FILL);
        std::string log = ::testing::internal::GetCapturedStderr();
        fill_result f = read_fill(6);
        EXPECT_EQ(f.points, r.points);
        for (uint32_t k = 1; k < 6; k++) EXPECT_EQ(f.words[k], 0u) << k;
        EXPECT_EQ(log.find("no free point value") != std::string::npos, r.logged) << log;
    }
    // With the game's own random numbers every computer racer gets a different value.
    functable_restore();
    // The runtime is started again once the fakes are gone, so the profile pointer, the point
    // values and the set-up byte are planted anew before the fill-in reads them.
    rt.start();
    SW(PROFILE_POINTERS, PROFILE_1);
    guest_write(POINT_VALUES, std::vector<uint8_t>{11, 22, 33, 44, 55}.data(), 5);
    SB(SETUP_LAPS, 6);
    for (uint32_t seed : {1u, 99u, 123456u}) {
        SW(RANDOM_SEED, seed);
        set_cup(0, 0);
        SB(race_points(1), 0);
        sandbox_call(POINTS_FILL);
        fill_result f = read_fill(6);
        // The player's fixed 4 is left out and the rest sorted, because the seed decides who gets
        // which value and only the set of five is certain.
        std::vector<uint32_t> got(f.points.begin() + 1, f.points.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<uint32_t>{11, 22, 33, 44, 55})) << seed;
        EXPECT_EQ(f.points[0], 4u);
    }
}

TEST_F(FrontEndCup, AResultWordOutsideTheRacersEntriesIsNotCleared) {
    // Number 11 would reach offset 68, past the racer's own points byte, and 40 for racer 5 would
    // reach offset 404, beyond the block's 292 bytes. For each of these the clearing is left out
    // and logged.
    for (uint32_t n : {0u, 10u, 11u, 40u, 255u}) {
        SCOPED_TRACE(n);
        set_cup(0, 0);
        SB(race_points(1), 0);
        SB(SETUP_LAPS, n);
        guest_write(RESULT_BLOCK, pattern_bytes(292, 7).data(), 292);
        std::vector<uint8_t> save = guest_read(SAVE_BLOCK, 64);
        ::testing::internal::CaptureStderr();
        sandbox_call(POINTS_FILL);
        std::string log = ::testing::internal::GetCapturedStderr();
        std::vector<uint8_t> after = guest_read(RESULT_BLOCK, 292), want = pattern_bytes(292, 7);
        // The points bytes may be filled in, so they are taken over from the result; every other
        // byte has to match the pattern.
        for (uint32_t k = 0; k < 6; k++) want[66 + 44 * k] = after[66 + 44 * k]; // the points bytes
        EXPECT_EQ(after, want);
        EXPECT_EQ(guest_read(SAVE_BLOCK, 64), save) << "nothing behind the block";
        EXPECT_NE(log.find("no result word"), std::string::npos) << log;
    }
}

// ---------------------------------------------------------------------------
// After the race

TEST_F(FrontEndCup, TheDecisionAfterARaceRunsOnWinsOrLoses) {
    struct row {
        const char* what;
        // The count of races run is also the column of the next race. Cup 0 with 8 still has its
        // ninth column and goes on, with 9 it is past the row; cup 1 with 5 meets the 0xFF mark.
        uint32_t cup, races;
        std::array<uint32_t, 6> points;
        // 83 goes on with the cup, 81 ends it won and 82 ends it lost. A tie for the lead counts
        // as won, as in the row with three racers at 50.
        uint32_t event, won;
        bool logged;
    } rows[] = {
        {"a running cup", 0, 3, {1, 50, 2, 3, 4, 5}, 83, 0, false},
        {"the last column of a nine-race cup", 0, 8, {1, 50, 2, 3, 4, 5}, 83, 0, false},
        {"a nine-race cup after its ninth", 0, 9, {60, 50, 2, 3, 4, 5}, 81, 1, false},
        {"a five-race cup ends at its end mark", 1, 5, {60, 50, 2, 3, 4, 5}, 81, 1, false},
        {"lost", 1, 5, {40, 50, 2, 3, 4, 5}, 82, 0, false},
        {"tied for the lead after the last race", 2, 7, {50, 50, 2, 3, 4, 50}, 81, 1, false},
        {"a cup without a row ends", 3, 0, {50, 49, 2, 3, 4, 5}, 81, 1, true},
        {"a cup without a row, lost", 200, 1, {0, 49, 2, 3, 4, 5}, 82, 0, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        set_cup(r.cup, r.races);
        set_points(r.points);
        // Set before each row, so a running or lost cup has to clear it and a 0 left by an earlier
        // row cannot pass for the result.
        SB(CUP_WON, 1);
        posted().clear();
        clear_pending();
        ::testing::internal::CaptureStderr();
        sandbox_call(AFTER_RACE);
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(posted(), std::vector<uint32_t>{r.event});
        EXPECT_EQ(LBU(CUP_WON), r.won);
        // Only cups 3 and 200 have no row. The bytes planted behind the table would make cup 3
        // look like a running one, so its ending shows that the number was checked before the
        // table was read.
        EXPECT_EQ(log.find("no row in the cup table") != std::string::npos, r.logged) << log;
    }
}

} // namespace

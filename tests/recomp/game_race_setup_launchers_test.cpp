// The five race launchers over fabricated profiles, a scripted random source and the real car
// catalogue: each record as the race start saw it against one the test builds from the record
// an earlier race left (every byte telling its place), the failed start, the two-player and
// online rosters, the cup's layouts, the demo's track pick and the bounds on walks, picks and
// copied names.
#include <gtest/gtest.h>

#include "runtime/guest/hooks.h"
#include "runtime/mods/car_ai.h"
#include "tests/mods/cars.h"
#include "tests/recomp/game_race_setup_support.h"

using namespace race_setup_test;

namespace {

constexpr uint32_t NO_CAR = 0xFFFFFFFFu;
constexpr uint32_t P1 = frontend_test::PROFILE_1, P2 = frontend_test::PROFILE_2;

class RaceLaunchers : public RaceSetupTest {
protected:
    // The record as the earlier race left it: the fixture's pattern.
    static setup_record earlier(void) {
        std::vector<uint8_t> b(RECORD_SIZE);
        for (uint32_t i = 0; i < RECORD_SIZE; i++) b[i] = (uint8_t)(0x80 + i);
        return setup_record(b);
    }
    void expect_started(const setup_record& want) {
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0], want.bytes) << describe_difference(started[0], want.bytes);
    }
    // Frees exactly the cars in `open` for player 1 (the others locked).
    static void open_cars(const std::vector<uint32_t>& open) {
        uint32_t low = 0, high = 0;
        for (uint32_t id : open) (id < 32 ? low : high) |= 1u << (id % 32);
        SW(P1 + 20, low);
        SW(P1 + 24, high);
    }
};

// ---------------------------------------------------------------------------
// Own track and cars

TEST_F(RaceLaunchers, OwnRaceOnePlayerFillsItsFieldsAndKeepsTheRest) {
    call(OWN_LAUNCH);
    setup_record want = earlier();
    want.word(0, 0x006).track(4).byte(24, 1).byte(25, 2).word(28, 0).word(32, 1800000).byte(114, 77);
    want.entry(0, {"gcar12", 1, 12, 0, 0});
    expect_started(want);
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "music"}));
    EXPECT_EQ(guest_read_string(FIRST_NAME), "ALICE");
    EXPECT_EQ(guest_read_string(SECOND_NAME), "BOB");
    EXPECT_EQ(record(), started[0]) << "a human last entry keeps the count";
}

TEST_F(RaceLaunchers, OwnRaceTwoPlayersInGameModeZeroTakesPlayerTwosOptionWord) {
    SB(PLAYER_COUNT, 2);
    SB(0x80138F14u + 2165, 0);
    SW(P2 + 60, 0x180); // both option bits on player 2 only
    call(OWN_LAUNCH);
    setup_record want = earlier();
    want.word(0, 0x00C | 0x10 | 0x40).track(4).byte(24, 2).byte(25, 2).word(28, 0x180).word(32, 1800000);
    want.byte(114, 77).entry(0, {"gcar12", 1, 12, 0, 0}).entry(1, {"gcar03", 1, 3, 1, 1});
    expect_started(want);
}

TEST_F(RaceLaunchers, OwnRaceDropsALastComputerEntryAfterTheStart) {
    // The race start hands back a roster whose last entry is a computer driver.
    on_start = [] {
        SB(RECORD + 24, 3);
        SB(RECORD + 36 + 13 * 2 + 9, 0);
    };
    call(OWN_LAUNCH);
    EXPECT_EQ(LBU(RECORD + 24), 2u);
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "music"}));
}

TEST_F(RaceLaunchers, AFailedStartPostsItsEventAndTheMusicStillStarts) {
    struct row {
        const char* what;
        uint32_t launcher;
    } rows[] = {{"own", OWN_LAUNCH}, {"short", SHORT_LAUNCH}, {"demo", DEMO_LAUNCH}};
    for (const row& r : rows) {
        calls.clear();
        started.clear();
        start_answer = 0x100; // the low byte says not built
        call(r.launcher);
        EXPECT_EQ(calls, (std::vector<std::string>{"start", "post 134", "music"})) << r.what;
        start_answer = 1;
        calls.clear();
        call(r.launcher);
        EXPECT_EQ(calls, (std::vector<std::string>{"start", "music"})) << r.what;
    }
}

TEST_F(RaceLaunchers, ShortRaceHasItsOwnLimitAndFlagsFromBothOptionWords) {
    SB(PLAYER_COUNT, 2);
    SW(P1 + 60, 0x80);
    SW(P2 + 60, 0x100);
    SB(P1 + 33, 11);
    call(SHORT_LAUNCH);
    setup_record want = earlier();
    want.word(0, 0x006 | 0x10 | 0x40).track(11).byte(24, 2).byte(25, 2).word(28, 0x80).word(32, 180000);
    want.byte(114, 77).entry(0, {"gcar12", 1, 12, 0, 0}).entry(1, {"gcar03", 1, 3, 1, 1});
    expect_started(want);
    EXPECT_EQ(LBU(RECORD + 22), 3u);
    EXPECT_EQ(LBU(RECORD + 23), 3u);
}

TEST_F(RaceLaunchers, ATrackChoiceOutsideTheTableRacesChoiceZero) {
    SB(P1 + 33, 200);
    logged_call(SHORT_LAUNCH);
    EXPECT_NE(log.find("track choice 200 does not exist"), std::string::npos) << log;
    setup_record want = earlier();
    want.word(0, 0x006).track(0).byte(24, 1).byte(25, 2).word(28, 0).word(32, 180000).byte(114, 77);
    want.entry(0, {"gcar12", 1, 12, 0, 0});
    expect_started(want);
}

TEST_F(RaceLaunchers, NamesAreCutToTheirRoom) {
    // Player 1's name without its end (a card's), car 12's resource name longer than the
    // roster's eight characters.
    for (uint32_t i = 0; i < 12; i++) SB(P1 + 8 + i, 'A' + i);
    guest_write_string(GAME_NAMES_AT + 16 * 12, "LONGCARNAME");
    logged_call(OWN_LAUNCH);
    EXPECT_EQ(guest_read_string(FIRST_NAME), "ABCDEFGHIJK");
    EXPECT_EQ(LBU(FIRST_NAME + 11), 0u);
    EXPECT_EQ(guest_read_string(SECOND_NAME), "BOB") << "the second copy is not run into";
    EXPECT_NE(log.find("player 1's name is cut to 11 characters"), std::string::npos) << log;
    EXPECT_NE(log.find("the name of car 12 is cut to 8 characters"), std::string::npos) << log;
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(std::string((const char*)&started[0][36]), "LONGCARN");
    EXPECT_EQ(started[0][36 + 9], 1u) << "the human flag is not overwritten";
}

// ---------------------------------------------------------------------------
// Against computer opponents

TEST_F(RaceLaunchers, OpponentsForOnePlayerTakeDrawnSlotsAndWalkedCars) {
    // Player 1's slot 3; the others' draws hit taken slots before free ones; walks from 40
    // (car 0 first), 11 (car 12 is the player's: 13), 39 (40), 0 (1), 12 (13 taken: 14).
    script_random({3, 3, 0, 1, 0, 2, 4, 3, 5, 40, 11, 39, 0, 12});
    call(OPPONENTS_LAUNCH);
    setup_record want = earlier();
    want.word(0, 0x020).track(4).byte(24, 6).byte(25, 4).word(28, 0).word(32, 0).byte(114, 77);
    want.entry(0, {"gcar12", 1, 12, 0, 3});
    want.entry(1, {"gcar00", 0, 0, 0, 0}).entry(2, {"gcar13", 0, 13, 0, 1}).entry(3, {"gcar40", 0, 40, 0, 2});
    want.entry(4, {"gcar01", 0, 1, 0, 4}).entry(5, {"gcar14", 0, 14, 0, 5});
    expect_started(want);
    EXPECT_EQ(random_bounds, (std::vector<uint32_t>{6, 6, 6, 6, 6, 6, 6, 6, 6, 41, 41, 41, 41, 41}));
    EXPECT_TRUE(script.empty());
}

TEST_F(RaceLaunchers, OpponentsRetryTheBudgetWithAFreshRoster) {
    // The first roster's dear cars (36..40, average over the budget) fail; the second passes.
    script_random({0, 1, 2, 3, 4, 5, 35, 36, 37, 38, 39, 0, 1, 2, 3, 4});
    call(OPPONENTS_LAUNCH);
    ASSERT_EQ(started.size(), 1u);
    for (uint32_t k = 1; k < 6; k++) EXPECT_EQ(started[0][36 + 13 * k + 10], k) << "entry " << k;
    EXPECT_TRUE(script.empty());
}

TEST_F(RaceLaunchers, AStartSlotDrawThatNeverComesUpTakesTheFirstFreeSlot) {
    // Entry 1's 64 draws all hit player 1's slot 0.
    std::vector<uint32_t> draws = {0};
    draws.insert(draws.end(), 64, 0);
    draws.insert(draws.end(), {2, 3, 4, 5, 0, 1, 2, 3, 4});
    script_random(draws);
    logged_call(OPPONENTS_LAUNCH);
    EXPECT_NE(log.find("no free start slot came up in 64 draws; slot 1 is taken"), std::string::npos) << log;
    ASSERT_EQ(started.size(), 1u);
    for (uint32_t k = 0; k < 6; k++) EXPECT_EQ(started[0][36 + 13 * k + 12], k) << "entry " << k;
    EXPECT_TRUE(script.empty());
}

TEST_F(RaceLaunchers, OpponentsWithTwoPlayersRaceEachOtherAlone) {
    SB(PLAYER_COUNT, 2);
    script_random({4});
    call(OPPONENTS_LAUNCH);
    setup_record want = earlier();
    want.word(0, 0x020).track(4).byte(24, 2).byte(25, 4).word(28, 0).word(32, 0).byte(114, 77);
    want.entry(0, {"gcar12", 1, 12, 0, 0}).entry(1, {"gcar03", 1, 3, 1, 1});
    expect_started(want);
    EXPECT_EQ(random_bounds, (std::vector<uint32_t>{6}));
}

TEST_F(RaceLaunchers, OpponentsOnlineTakeTheOnlineRosterAndKeepTheOptionBits) {
    multiplayer_race_mode = 1;
    static int built;
    built = 0;
    car_hooks.multiplayer_race_mode = [] { return 1; };
    // The online layer's roster: four cars, its laps, its flags.
    car_hooks.multiplayer_setup_4car_roster = [] {
        built++;
        SW(RECORD, (LW(RECORD) & ~0x26u) | 0x20u);
        SB(RECORD + 24, 6);
        SB(RECORD + 25, 3);
        SW(RECORD + 32, 0);
        for (uint32_t k = 1; k < 6; k++) {
            guest_write_string(RECORD + 36 + 13 * k, "gcar0" + std::to_string(k));
            SB(RECORD + 36 + 13 * k + 9, k < 4 ? 1 : 0);
            SB(RECORD + 36 + 13 * k + 10, k);
        }
    };
    SW(P2 + 60, 0x80);
    script_random({2});
    call(OPPONENTS_LAUNCH);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(LW(RECORD), 0x020u | 0x10u) << "the option bits join the online flags";
    EXPECT_EQ(started[0][24], 6u);
    EXPECT_EQ(started[0][25], 3u);
    EXPECT_EQ(started[0][36 + 12], 2u) << "player 1 keeps the drawn slot";
    EXPECT_EQ(started[0][36 + 13 * 3 + 9], 1u);
    EXPECT_GE(built, 1);
    EXPECT_EQ(random_bounds, (std::vector<uint32_t>{6})) << "no computer entries are walked";
}

TEST_F(RaceLaunchers, ACarWalkWithNoFreeCarEndsAfterOneCycle) {
    // Player 1 has only its own car: every walk goes round once, then takes the start's next.
    open_cars({12});
    script_random({0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 9});
    logged_call(OPPONENTS_LAUNCH);
    ASSERT_EQ(started.size(), 1u);
    for (uint32_t k = 1; k < 6; k++) EXPECT_EQ(started[0][36 + 13 * k + 10], k + 5) << "entry " << k;
    EXPECT_NE(log.find("player 1 has no free car left for a computer entry; car 6 is taken"), std::string::npos)
        << log;
    EXPECT_TRUE(script.empty()) << "the cheap roster passes the budget at once";
}

// ---------------------------------------------------------------------------
// The cup

TEST_F(RaceLaunchers, CupRaceWalksFromPlayerOnesNameAndPlacesByStandings) {
    // Cup 1, race 3 (choice 10); points put player 1 third and racer 5 first.
    SB(P1 + 34, 1);
    SB(P1 + 35, 3);
    const uint32_t points[6] = {20, 10, 30, 0, 5, 40};
    for (uint32_t i = 0; i < 6; i++) SW(P1 + 36 + 4 * i, points[i]);
    guest_write_string(P1 + 8, "\x05\x0A\x14\x1E\x28");
    call(CUP_LAUNCH);
    setup_record want = earlier();
    want.word(0, 0x020).track(10).byte(24, 6).byte(25, 6).word(28, 0).word(32, 0).byte(114, 77);
    want.entry(0, {"gcar12", 1, 12, 0, 2});
    // Attempt 1: walks from name bytes 5, 10, 20, 30, 40 (mod 41).
    want.entry(1, {"gcar06", 0, 6, 0, 3}).entry(2, {"gcar11", 0, 11, 0, 1}).entry(3, {"gcar21", 0, 21, 0, 5});
    want.entry(4, {"gcar31", 0, 31, 0, 4}).entry(5, {"gcar00", 0, 0, 0, 0});
    expect_started(want);
    EXPECT_TRUE(random_bounds.empty()) << "the cup draws nothing";
}

TEST_F(RaceLaunchers, CupTwoRacesTheFixedOpponentsWithTheSuffixedName) {
    SB(P1 + 34, 2);
    SB(P1 + 35, 1);
    SW(P1 + 60, 0x100);
    call(CUP_LAUNCH);
    setup_record want = earlier();
    want.word(0, 0x120 | 0x40).track(8).byte(24, 3).byte(25, 6).word(28, 0x100).word(32, 0).byte(114, 255);
    want.text(13, CUP_TWO_SUFFIX);
    want.entry(0, {"gcar12", 1, 12, 0, 2}).entry(1, {"gcar38", 0, 38, 0, 0}).entry(2, {"gcar39", 0, 39, 0, 1});
    // The fixed names are copied as nine bytes: the rest of the name field is zero.
    for (uint32_t k = 1; k < 3; k++)
        for (uint32_t i = 6; i < 9; i++) want.byte(36 + 13 * k + i, 0);
    expect_started(want);
}

// A suffix that runs on past any format is still a plain text: its first eight characters
// fill the name's tail, with a log line for the cut.
TEST_F(RaceLaunchers, ALongCupTwoSuffixIsCutToTheNamesTail) {
    SB(P1 + 34, 2);
    SB(P1 + 35, 1);
    guest_write_string(0x800D13A4u, "-" + std::string(59, 'S')); // the suffix, run on past its room
    logged_call(CUP_LAUNCH);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(std::string((const char*)started[0].data() + 13, 9), "-SSSSSSS" + std::string(1, '\0'));
    EXPECT_NE(log.find("was cut"), std::string::npos) << log;
}

TEST_F(RaceLaunchers, ACupPositionOutsideTheTableRacesChoiceZero) {
    SB(P1 + 34, 1);
    SB(P1 + 35, 9);
    logged_call(CUP_LAUNCH);
    EXPECT_NE(log.find("cup 1 race 9 lies outside the cup table"), std::string::npos) << log;
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0][22], 0u);
    EXPECT_EQ(started[0][23], 1u);
}

// ---------------------------------------------------------------------------
// The demo

TEST_F(RaceLaunchers, DemoRetriesItsPickAndKeepsTheOldCarIds) {
    // Locked for both players (choice 5), the fourth track (choice 9), a missing variant
    // (choice 7), then choice 1.
    SW(P1 + 28, 0xFDFu);
    SW(P2 + 28, 0xFDFu);
    plant_race_tables({7});
    script_random({1, 2, 3, 0, 2, 1, 0, 1, 40, 0, 1, 2, 3, 4});
    call(DEMO_LAUNCH);
    setup_record want = earlier();
    want.word(0, 0x005).byte(22, 0).byte(23, 2).text(4, track_title(0)).byte(24, 6).byte(25, 1).word(32, 60000);
    want.byte(114, 66).byte(26, choice_byte(1));
    const uint32_t cars[6] = {0, 1, 2, 3, 4, 5};
    for (uint32_t k = 0; k < 6; k++) want.entry(k, {car_name(cars[k]), 0, NO_CAR, 0, k});
    expect_started(want);
    EXPECT_EQ(random_bounds, (std::vector<uint32_t>{4, 3, 4, 3, 4, 3, 4, 3, 41, 41, 41, 41, 41, 41}));
}

TEST_F(RaceLaunchers, DemoOnAnotherTrackTakesTheFirstTracksByte) {
    script_random({2, 2, 0, 1, 2, 3, 4, 5});
    call(DEMO_LAUNCH);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0][22], 2u);
    EXPECT_EQ(started[0][23], 3u);
    EXPECT_EQ(started[0][26], choice_byte(2)) << "the byte of variant 3 in the first track's row";
    EXPECT_EQ(std::string((const char*)&started[0][4]), track_title(2));
}

TEST_F(RaceLaunchers, DemoWithNoOpenTrackRacesChoiceZeroAfterItsDraws) {
    SW(P1 + 28, 0);
    SW(P2 + 28, 0);
    std::vector<uint32_t> draws;
    for (int i = 0; i < 64; i++) draws.insert(draws.end(), {(uint32_t)i % 4, (uint32_t)i % 3});
    draws.insert(draws.end(), {0, 1, 2, 3, 4, 5});
    script_random(draws);
    logged_call(DEMO_LAUNCH);
    EXPECT_NE(log.find("no open track came up for the demo in 64 draws; it races choice 0"), std::string::npos)
        << log;
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0][22], 0u);
    EXPECT_EQ(started[0][23], 1u);
    EXPECT_TRUE(script.empty());
}

// ---------------------------------------------------------------------------
// The catalogue's routines and the option bits

TEST_F(RaceLaunchers, TheCatalogueRoutinesAnswerThroughItsHooks) {
    EXPECT_EQ(call(CAR_MODULO, 40), 40u);
    EXPECT_EQ(call(CAR_MODULO, 0x100 + 7), 7u) << "the low byte counts";
    EXPECT_EQ(call(CAR_MODULO, 45), 0u) << "an id without a car";
    SB(RECORD + 24, 2);
    guest_write_string(RECORD + 36, "gcar01");
    guest_write_string(RECORD + 49, "gcar02");
    EXPECT_EQ(call(RACE_BUDGET), 1u);
    guest_write_string(RECORD + 36, "gcar40");
    guest_write_string(RECORD + 49, "gcar39");
    EXPECT_EQ(call(RACE_BUDGET), 0u);
    EXPECT_EQ(call(OPTION_A, 0x80), 0x10u);
    EXPECT_EQ(call(OPTION_A, 0x17F), 0u);
    EXPECT_EQ(call(OPTION_B, 0x100), 0x40u);
    EXPECT_EQ(call(OPTION_B, 0xFF), 0u);
}

} // namespace

// The AI opponent choice over a planted race roster, entered as the race launchers call it,
// with the draws made by the game's own random routine: never a player's car, no car twice,
// the guest's registers kept; the rosters it leaves alone; and the log of the players' cars
// and the mod-car opponents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "runtime/guest/hooks.h"
#include "runtime/mods/car_ai.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/mods/mod_cars.h"
#include "tests/mods/cars.h"

namespace {

constexpr uint32_t SEED = 0x80142388u; // the C library's generator
constexpr uint32_t PROFILE = 0x80110000u;
constexpr uint32_t COUNT = 0x80138CACu, ROSTER = 0x80138CB8u;

uint32_t entry(uint32_t i) { return ROSTER + 13 * i; }

struct rng {
    uint32_t seed;
    uint32_t next(void) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    }
};

struct CarAi : CatalogTest {
    void SetUp() override {
        CatalogTest::SetUp();
        SW(0x800D2764u, PROFILE);
        SW(PROFILE + 20, 0x3Fu); // cars 0..5 unlocked
        SW(PROFILE + 24, 0);
        ASSERT_EQ(add(41, "moda", 3, "Mod A"), 1);
        ASSERT_EQ(add(42, "modb", 4, "Mod B"), 1);
        ASSERT_EQ(add(60, "modc", 5, "Mod C"), 1);
        car_ai_hooks.select = car_ai_choose;
        car_ai_hooks.log_roster = car_ai_log;
    }
    void TearDown() override {
        car_ai_hooks_set_defaults();
        CatalogTest::TearDown();
    }
    // A roster: per slot the car id and whether a player drives it (the players in slot
    // order, player 1 first).
    static void roster(const std::vector<std::pair<int, bool>>& slots) {
        SB(COUNT, (uint32_t)slots.size());
        uint32_t players = 0;
        for (uint32_t i = 0; i < slots.size(); i++) {
            for (uint32_t k = 0; k < 13; k++) SB(entry(i) + k, 0x77);
            guest_write_string(entry(i), "old" + std::to_string(i));
            SB(entry(i) + 9, slots[i].second ? 1 : 0);
            SB(entry(i) + 10, (uint32_t)slots[i].first);
            if (slots[i].second) SB(entry(i) + 11, players++);
        }
    }
    static std::vector<uint8_t> roster_bytes(void) { return guest_read(ROSTER, 13 * 8); }
    static int car(uint32_t i) { return (int)LBU(entry(i) + 10); }
};

} // namespace

// Two players' cars fixed: the two computer slots get two different candidates, each the
// game's random routine's draw over the candidates left.
TEST_F(CarAi, OpponentsAreDrawnByTheGamesRandomRoutineWithoutRepeats) {
    roster({{2, true}, {0, false}, {41, true}, {0, false}});
    SW(SEED, 12345);
    // Canaries in every register, LO and HI.
    for (int r = 1; r < 32; r++) R[r] = 0xC0DE0000u + (uint32_t)r;
    R[28] = SANDBOX_GP;
    R[29] = SANDBOX_SP;
    LO = 0x10101010u;
    HI = 0x20202020u;
    EXPECT_EQ(car_ai_select(), 2);
    for (int r = 1; r < 32; r++) {
        if (r == 28 || r == 29) continue;
        EXPECT_EQ(R[r], 0xC0DE0000u + (uint32_t)r) << "register " << r;
    }
    EXPECT_EQ(R[29], SANDBOX_SP);
    EXPECT_EQ(LO, 0x10101010u);
    EXPECT_EQ(HI, 0x20202020u);
    // The candidates in id order: unlocked game cars without player 1's car 2, then the mod
    // cars without car 41; each draw takes index rand % left and moves the last into its place.
    std::vector<int> cand = {0, 1, 3, 4, 5, 42, 60};
    rng g{12345};
    std::vector<int> want;
    for (uint32_t left = 7; left > 5; left--) {
        uint32_t k = g.next() % left;
        want.push_back(cand[k]);
        cand[k] = cand[left - 1];
    }
    EXPECT_EQ(car(1), want[0]);
    EXPECT_EQ(car(3), want[1]);
    EXPECT_EQ(LW(SEED), g.seed) << "two draws of the game's generator";
    for (uint32_t i : {1u, 3u}) {
        std::string name = guest_read_string(entry(i), 9);
        EXPECT_EQ(guest_read_string(car_catalog_resource(car(i))), name);
        std::vector<uint8_t> field = guest_read(entry(i), 9);
        for (size_t k = name.size(); k < 9; k++) EXPECT_EQ(field[k], 0) << "the name's field cleared";
        EXPECT_EQ(LBU(entry(i) + 9), 0u);
        EXPECT_EQ(LBU(entry(i) + 11), 0x77u) << "the rest of the entry stays";
    }
    EXPECT_EQ(car(0), 2);
    EXPECT_EQ(car(2), 41);
    EXPECT_EQ(guest_read_string(entry(0)), "old0");
}

// Over many seeds: never a player's car, never one car twice, every candidate drawn some time.
TEST_F(CarAi, OverManySeedsEveryCandidateComesAndNoneTwiceOrAPlayers) {
    std::set<int> seen;
    for (uint32_t seed = 1; seed <= 300; seed++) {
        roster({{5, true}, {0, false}, {0, false}, {60, true}, {0, false}});
        SW(SEED, seed * 7919u);
        ASSERT_EQ(car_ai_select(), 3);
        std::vector<int> ai = {car(1), car(2), car(4)};
        std::set<int> distinct(ai.begin(), ai.end());
        ASSERT_EQ(distinct.size(), 3u) << seed;
        for (int c : ai) {
            ASSERT_NE(c, 5);
            ASSERT_NE(c, 60);
            ASSERT_TRUE(c <= 4 || c == 41 || c == 42) << c;
            seen.insert(c);
        }
    }
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3, 4, 41, 42}));
}

// Rosters the choice leaves as they are.
TEST_F(CarAi, TheRosterStaysWhenTheChoiceCannotOrNeedNotBeMade) {
    struct c {
        const char* what;
        std::vector<std::pair<int, bool>> slots;
        uint32_t profile;
    };
    constexpr uint32_t FEW = 0x80110100u; // a profile with cars 0 and 1 unlocked
    SW(FEW + 20, 0x3);
    SW(FEW + 24, 0);
    const std::vector<c> cases = {
        {"too few candidates for the computer slots", {{0, true}, {0, false}, {0, false}, {0, false}, {0, false},
                                                       {0, false}, {0, false}, {0, false}}, FEW},
        {"a player's car the catalog does not know", {{100, true}, {0, false}}, PROFILE},
        {"no computer slot", {{1, true}, {2, true}}, PROFILE},
        {"one racer", {{0, false}}, PROFILE},
        {"no player profile", {{1, true}, {0, false}}, 0},
        {"a profile outside RAM", {{1, true}, {0, false}}, 0x801FFFF0u},
        {"a profile on the register bus", {{1, true}, {0, false}}, 0x1F801000u},
    };
    for (const c& k : cases) {
        roster(k.slots);
        SW(0x800D2764u, k.profile);
        SW(SEED, 99);
        std::vector<uint8_t> before = roster_bytes();
        EXPECT_EQ(car_ai_select(), 0) << k.what;
        EXPECT_EQ(roster_bytes(), before) << k.what;
        EXPECT_EQ(LW(SEED), 99u) << k.what << ": no draw";
    }
    // Eight computer slots and nine candidates are enough (cars 0..5 and three mod cars).
    SW(0x800D2764u, PROFILE);
    roster({{0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}});
    EXPECT_EQ(car_ai_select(), 8);
    // Nine racers are more than a roster holds.
    SB(COUNT, 9);
    std::vector<uint8_t> before = roster_bytes();
    EXPECT_EQ(car_ai_select(), 0);
    EXPECT_EQ(roster_bytes(), before);
}

TEST_F(CarAi, WithoutModCarsOrInAnOnlineRaceTheLaunchersOpponentsStay) {
    roster({{1, true}, {0, false}, {3, false}});
    std::vector<uint8_t> before = roster_bytes();
    car_hooks.multiplayer_race_mode = [] { return 1; };
    EXPECT_EQ(car_ai_select(), 0);
    EXPECT_EQ(roster_bytes(), before);
    car_hooks_set_defaults();
    // Without the mod layer in the seam the launchers' roster stays and the log names only
    // the player's car.
    car_ai_hooks_set_defaults();
    EXPECT_EQ(car_ai_select(), 0);
    EXPECT_EQ(roster_bytes(), before);
    ::testing::internal::CaptureStderr();
    car_ai_log_roster();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "cars: player 1 drives car 1, GAME CAR 01 (one of the game's cars)\n");
    car_ai_hooks.select = car_ai_choose;
    car_catalog_init(); // the game's cars only
    EXPECT_EQ(car_ai_select(), 0);
    EXPECT_EQ(roster_bytes(), before);
}

// Each player's car first, by player (a game car by its name; a mod car of an online race
// that is not installed here by its title and donor), then the mod-car opponents.
TEST_F(CarAi, TheLogNamesThePlayersCarsAndListsTheModCarOpponents) {
    mod_cars[41] = {};
    mod_cars[41].active = 1;
    mod_cars[41].mod_index = -1;
    std::snprintf(mod_cars[41].title, sizeof mod_cars[41].title, "Bolt GT");
    roster({{41, true}, {42, false}, {3, false}, {60, false}, {77, false}, {7, true}});
    SB(entry(0) + 11, 1);
    SB(entry(5) + 11, 0);
    ::testing::internal::CaptureStderr();
    car_ai_log_roster();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "cars: player 2 drives car 41, the mod car \"Bolt GT\" (not installed here: it races as its donor 3)\n"
              "cars: player 1 drives car 7, GAME CAR 07 (one of the game's cars)\n"
              "opponents: AI slot=1 id=42 resource=modb donor=4\nopponents: AI slot=3 id=60 resource=modc donor=5\n");
    mod_cars[41] = {};
    roster({{41, true}, {42, false}, {3, false}, {60, false}, {77, false}});
    // In an online race the four-car roster is built first.
    static int built;
    built = 0;
    car_hooks.multiplayer_race_mode = [] { return 1; };
    car_hooks.multiplayer_setup_4car_roster = [] {
        built++;
        SB(COUNT, 2);
    };
    ::testing::internal::CaptureStderr();
    car_ai_log_roster();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "cars: player 1 drives car 41, the mod car \"MOD A\" (not installed here: it races as its donor 3)\n"
              "opponents: AI slot=1 id=42 resource=modb donor=4\n");
    EXPECT_EQ(built, 1);
    SB(COUNT, 0);
    car_hooks_set_defaults();
    ::testing::internal::CaptureStderr();
    car_ai_log_roster();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

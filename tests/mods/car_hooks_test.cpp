// The game's six car hooks over the extended catalog, each called the way translated code
// calls it (arguments in a0/a1, result in v0), on synthetic profiles and race rosters.
#include <algorithm>

#include "runtime/guest/hooks.h"
#include "tests/mods/cars.h"

namespace {

// Each hook sits in the test range of the table, so sandbox_call checks that it leaves the
// preserved registers, gp and sp alone.
constexpr uint32_t T_LOOKUP = 0x807F1000u, T_AVAILABLE = 0x807F1010u, T_NEXT = 0x807F1020u,
                   T_PREVIOUS = 0x807F1030u, T_MODULO = 0x807F1040u, T_BUDGET = 0x807F1050u;
constexpr uint32_t PROFILE1 = 0x80110000u, PROFILE2 = 0x80110800u;
constexpr uint32_t NAME = 0x80120000u;
constexpr uint32_t JUNK = 0xDEADBEEFu;

struct Hooks : CatalogTest {
    void SetUp() override {
        CatalogTest::SetUp();
        functable_add(T_LOOKUP, hle_CarLookup);
        functable_add(T_AVAILABLE, hle_CarAvailable);
        functable_add(T_NEXT, hle_CarNext);
        functable_add(T_PREVIOUS, hle_CarPrevious);
        functable_add(T_MODULO, hle_CarModulo);
        functable_add(T_BUDGET, hle_CarRaceBudget);
        guest_write_words(CAR_PLAYER_PROFILES, {PROFILE1, PROFILE2});
        unlock(PROFILE1, 0xFFFFFFFFu, 0x1FFu); // every game car
        unlock(PROFILE2, 0xFFFFFFFFu, 0x1FFu);
    }
    static void unlock(uint32_t profile, uint32_t low, uint32_t high) {
        guest_write_words(profile + 20, {low, high});
    }
    static uint32_t call(uint32_t hook, uint32_t a0, uint32_t a1 = 0) {
        R[2] = JUNK;
        R[4] = a0;
        R[5] = a1;
        return sandbox_call(hook);
    }
    static uint32_t lookup(const std::string& name) {
        guest_write_string(NAME, name);
        return call(T_LOOKUP, NAME);
    }
    static void select(uint32_t profile, uint32_t id) { guest_write(profile + 32, &id, 1); }
    static uint32_t selected(uint32_t profile) { return LBU(profile + 32); }
    // The selection after each of n steps.
    static std::vector<uint32_t> steps(uint32_t hook, uint32_t player, uint32_t profile, int n) {
        std::vector<uint32_t> out;
        for (int i = 0; i < n; i++) {
            call(hook, player);
            out.push_back(selected(profile));
        }
        return out;
    }
    static void roster(const std::vector<std::string>& names) {
        uint32_t n = (uint32_t)names.size();
        guest_write(RACE_SETUP_RECORD + 24, &n, 1);
        for (uint32_t i = 0; i < n; i++) {
            uint8_t entry[13] = {};
            std::memcpy(entry, names[i].data(), std::min<size_t>(names[i].size(), 8));
            entry[10] = (uint8_t)i;
            guest_write(RACE_SETUP_RECORD + 36 + 13 * i, entry, 13);
        }
    }
};

int online_mode;
void (*roster_fake)(void);
int race_mode(void) { return online_mode; }
int roster_calls;
void count_roster(void) {
    roster_calls++;
    if (roster_fake) roster_fake();
}

} // namespace

// A lookup finds the lowest registered id of exactly that name, game cars and mod cars alike;
// a name in another case is another name.
TEST_F(Hooks, LookupFindsGameAndModCarsByTheirExactName) {
    ASSERT_EQ(add(41, "Zed9", 3, "Zed"), 1);
    ASSERT_EQ(add(60, "bolt", 3, "Bolt"), 1);
    guest_write_string(GAME_NAMES_AT + 16 * 9, game_name(5)); // the game spells two cars alike
    struct row {
        std::string name;
        uint32_t id;
    } rows[] = {{game_name(0), 0},  {game_name(40), 40}, {game_name(5), 5},  {"zed9", 41},
                {"ZED9", 0xFFFFFFFFu}, {"Zed9", 0xFFFFFFFFu}, {"bolt", 60}, {"gcar41", 0xFFFFFFFFu},
                {"", 0xFFFFFFFFu},  {"zed", 0xFFFFFFFFu}};
    for (const row& r : rows) EXPECT_EQ(lookup(r.name), r.id) << r.name;
    // An address the map has no memory for reads as an empty name.
    EXPECT_EQ(call(T_LOOKUP, 0x1F801000u), 0xFFFFFFFFu);
}

TEST_F(Hooks, AvailabilityTakesTheIdsLowByteAndTheGivenProfile) {
    ASSERT_EQ(add(41, "zed9", 3, "Zed"), 1);
    unlock(PROFILE1, 0x00000002u, 0x00000100u); // cars 1 and 40
    struct row {
        uint32_t a0, a1, v0;
    } rows[] = {
        {1, PROFILE1, 1},     {2, PROFILE1, 0},     {40, PROFILE1, 1},   {39, PROFILE1, 0},
        {41, PROFILE1, 1},    {42, PROFILE1, 0},    {0x101, PROFILE1, 1}, {0x129, PROFILE1, 1},
        {2, PROFILE2, 1},     {0xFFFFFF00u, PROFILE1, 0},
    };
    for (const row& r : rows) EXPECT_EQ(call(T_AVAILABLE, r.a0, r.a1), r.v0) << std::hex << r.a0;
}

// With every game car unlocked and mod cars at 41 and 42, the choice runs 40, 41, 42, 0 and
// back; locked game cars are passed over, mod cars never are.
TEST_F(Hooks, NextAndPreviousWrapOverTheGameAndModIds) {
    ASSERT_EQ(add(41, "zed9", 3, "Zed"), 1);
    ASSERT_EQ(add(42, "bolt", 4, "Bolt"), 1);
    select(PROFILE1, 39);
    EXPECT_EQ(steps(T_NEXT, 0, PROFILE1, 4), (std::vector<uint32_t>{40, 41, 42, 0}));
    EXPECT_EQ(steps(T_PREVIOUS, 0, PROFILE1, 3), (std::vector<uint32_t>{42, 41, 40}));

    // The second player: any nonzero low byte; 0x100 has a zero low byte and is the first.
    select(PROFILE2, 0);
    EXPECT_EQ(steps(T_PREVIOUS, 1, PROFILE2, 1), (std::vector<uint32_t>{42}));
    EXPECT_EQ(steps(T_NEXT, 0x200 | 7, PROFILE2, 1), (std::vector<uint32_t>{0}));
    select(PROFILE1, 10);
    call(T_NEXT, 0x100);
    EXPECT_EQ(selected(PROFILE1), 11u);
    EXPECT_EQ(selected(PROFILE2), 0u);

    unlock(PROFILE1, 0x00000009u, 0x00000100u); // cars 0, 3 and 40
    select(PROFILE1, 3);
    EXPECT_EQ(steps(T_PREVIOUS, 0, PROFILE1, 5), (std::vector<uint32_t>{0, 42, 41, 40, 3}));
    EXPECT_EQ(steps(T_NEXT, 0, PROFILE1, 4), (std::vector<uint32_t>{40, 41, 42, 0}));
}

// A choice left at an id no longer in use (its mod was removed) starts again from id 0; a
// profile where nothing may be chosen, or a profile pointer that leads nowhere, changes
// nothing.
TEST_F(Hooks, StepsFromAnIdOutOfUseOrWithNothingSelectable) {
    select(PROFILE1, 200);
    call(T_NEXT, 0);
    EXPECT_EQ(selected(PROFILE1), 1u);
    select(PROFILE1, 200);
    call(T_PREVIOUS, 0);
    EXPECT_EQ(selected(PROFILE1), 40u);

    unlock(PROFILE1, 0, 0);
    select(PROFILE1, 5);
    call(T_NEXT, 0);
    EXPECT_EQ(selected(PROFILE1), 5u);
    unlock(PROFILE1, 1u << 5, 0); // only the car already chosen
    call(T_PREVIOUS, 0);
    EXPECT_EQ(selected(PROFILE1), 5u) << "a full round comes back to it";

    for (uint32_t bad : {0u, 0x1FFFFFF0u, 0x801FFFF0u, 0x1F800000u}) {
        guest_write_words(CAR_PLAYER_PROFILES, {bad});
        call(T_NEXT, 0);
        call(T_PREVIOUS, 0);
    }
    EXPECT_EQ(selected(PROFILE1), 5u);
}

TEST_F(Hooks, ModuloTakesTheLowByteAndAnswersZeroForFreeIds) {
    ASSERT_EQ(add(44, "zed9", 3, "Zed"), 1);
    struct row {
        uint32_t a0, v0;
    } rows[] = {{5, 5}, {40, 40}, {300, 44}, {44, 44}, {41, 0}, {45, 0}, {255, 0}, {0x1FF, 0}};
    for (const row& r : rows) EXPECT_EQ(call(T_MODULO, r.a0), r.v0) << r.a0;
}

// The roster's average cost must stay below 10213: 10000 and 10425 average 10212 and pass,
// 10000 and 10427 average 10213 and fail. A mod car costs what its donor costs.
TEST_F(Hooks, RaceBudgetAveragesTheRostersCosts) {
    auto cost = [](int id, uint16_t c) { SH(CATALOG + 0x800 + 2u * (uint32_t)id, c); };
    cost(1, 10000);
    cost(2, 10425);
    cost(3, 10427);
    cost(4, 65535);
    ASSERT_EQ(add(41, "zed9", 2, "Zed"), 1);
    ASSERT_EQ(add(42, "bolt", 3, "Bolt"), 1);
    struct row {
        std::vector<std::string> names;
        uint32_t v0;
    } rows[] = {
        {{game_name(1), game_name(2)}, 1},
        {{game_name(1), game_name(3)}, 0},
        {{game_name(1), "zed9"}, 1},
        {{game_name(1), "bolt"}, 0},
        {{game_name(1)}, 1},
        {{game_name(4)}, 0},
        {{game_name(1), "nosuch"}, 0}, // a car the catalog does not know
        {{game_name(1), "ZED9"}, 0},
        {{}, 0},                       // an empty roster
        {{game_name(0), game_name(0), game_name(0), game_name(0), game_name(0), game_name(1)}, 1},
        {{game_name(0), game_name(0), game_name(0), game_name(0), game_name(0), game_name(4)}, 0},
    };
    for (const row& r : rows) {
        roster(r.names);
        EXPECT_EQ(call(T_BUDGET, 0), r.v0) << r.names.size();
    }
}

// In an online race a two-car roster is first rebuilt by the online layer, and the budget
// checks the roster it leaves; offline, or with another count, the roster is taken as it is.
TEST_F(Hooks, RaceBudgetLetsTheOnlineLayerBuildItsRosterFirst) {
    SH(CATALOG + 0x800 + 2 * 1, 10000);
    SH(CATALOG + 0x800 + 2 * 4, 60000);
    car_hooks.multiplayer_race_mode = race_mode;
    car_hooks.multiplayer_setup_4car_roster = count_roster;
    roster_fake = [] {
        uint8_t six = 6;
        guest_write(RACE_SETUP_RECORD + 24, &six, 1);
        for (uint32_t i = 0; i < 6; i++) guest_write_string(RACE_SETUP_RECORD + 36 + 13 * i, game_name(1));
    };
    struct row {
        int online;
        uint32_t count;
        int calls;
        uint32_t v0;
    } rows[] = {{1, 2, 1, 1}, {0, 2, 0, 0}, {1, 3, 0, 0}, {1, 1, 0, 0}};
    for (const row& r : rows) {
        online_mode = r.online;
        roster_calls = 0;
        std::vector<std::string> names(r.count, game_name(4));
        roster(names);
        EXPECT_EQ(call(T_BUDGET, 0), r.v0) << r.online << " " << r.count;
        EXPECT_EQ(roster_calls, r.calls) << r.online << " " << r.count;
    }
    // Without the online layer installed, the default answers offline.
    car_hooks_set_defaults();
    roster({game_name(4), game_name(4)});
    EXPECT_EQ(call(T_BUDGET, 0), 0u);
}

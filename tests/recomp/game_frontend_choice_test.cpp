// Car and track choice through the real car catalogue's hooks and the custom-track seam:
// availability of game and mod cars, track choices open in either profile, the three car
// groups, car steps over locked and mod cars, and the shared track steps from a table of
// choices with their locks and empty variants, a step with every choice closed that returns
// with the choice kept, a stored choice past the last, and the custom-track layer taking
// the step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/seams/track_menu.h"
#include "tests/mods/cars.h"
#include "tests/recomp/game_frontend_support.h"

using namespace frontend_test;

namespace {

// Runs the car and track choice routines on two player profiles planted in guest memory. Unlock
// words in the profiles and the table of variant words decide what is open, and the steps write
// the new car or track number back into the profile. Car steps work on one player's profile, while
// track steps read player 1's choice and store the result for both. The catalogue and the hook
// tables outlive a single test, so the fixture resets them before the profiles are planted, and a
// test sets each unlock word it depends on.
constexpr uint32_t VARIANTS = 0x800C5BF4u;

class FrontEndChoice : public ::testing::Test {
protected:
    light_runtime rt;
    void SetUp() override {
        rt.start();
        car_hooks_set_defaults();
        // Wiped before the game's cars are planted and the catalogue is set up, so that no mod car
        // registered by an earlier test carries over.
        std::memset(car_catalog_mem, 0, sizeof car_catalog_mem);
        plant_game_cars();
        car_catalog_init();
        SW(PROFILE_POINTERS, PROFILE_1);
        SW(PROFILE_POINTERS + 4, PROFILE_2);
        // Pattern bytes rather than zeros, seeded by the low byte of the profile's address: a
        // field that a test forgets to set holds noise instead of a convenient 0.
        for (uint32_t p : {PROFILE_1, PROFILE_2}) guest_write(p, pattern_bytes(PROFILE_SIZE, p & 0xFF).data(), PROFILE_SIZE);
        // Every variant present but choices 4 and 9.
        for (uint32_t n = 0; n < 12; n++) SW(VARIANTS + 4 * n, n == 4 || n == 9 ? 0 : 0x100 + n);
    }
    // A test may have pointed a hook at its own function; left in place it would answer the track
    // steps of the tests that follow.
    void TearDown() override {
        car_hooks_set_defaults();
        track_menu_hooks_set_defaults();
    }
    // Bit n of a word opens track choice n for that player, so 0x041 opens choices 0 and 6.
    static void unlock_tracks(uint32_t p1, uint32_t p2) {
        SW(PROFILE_1 + PROFILE_TRACKS_AT, p1);
        SW(PROFILE_2 + PROFILE_TRACKS_AT, p2);
    }
    // The low word covers cars 0 to 31 and the high word those from 32 on: car 40 is bit 8 of the
    // high word.
    static void set_cars(uint32_t profile, uint32_t low, uint32_t high) {
        SW(profile + PROFILE_CARS_LOW_AT, low);
        SW(profile + PROFILE_CARS_HIGH_AT, high);
    }
    // Returns the catalogue's own answer, 1 for a registered car; what the registration logs is
    // captured and dropped.
    static int add(int id, const char* resource, int donor) {
        ::testing::internal::CaptureStderr();
        int r = car_catalog_register(id, resource, donor, "MOD");
        ::testing::internal::GetCapturedStderr();
        return r;
    }
};

TEST_F(FrontEndChoice, CarsAreAvailableByTheirUnlockBitsAndModCarsWhenRegistered) {
    // Opens cars 0, 2 and 31 from the low word and 32 and 40 from the high one.
    set_cars(PROFILE_1, 0x80000005u, 0x101);
    ASSERT_EQ(add(41, "modx", 3), 1);
    struct row {
        uint32_t id, open;
    } rows[] = {{0, 1}, {1, 0}, {2, 1}, {31, 1}, {32, 1}, {33, 0}, {40, 1}, {41, 1}, {42, 0}, {255, 0}, {0x102, 1}};
    // Id 0x102 is open because its low byte 2 names the car; 42 and 255 are neither game cars nor
    // registered.
    for (const row& r : rows) EXPECT_EQ(call(CAR_AVAILABLE, r.id, PROFILE_1), r.open) << r.id;
    set_cars(PROFILE_2, 0, 0);
    EXPECT_EQ(call(CAR_AVAILABLE, 0, PROFILE_2), 0u);
    EXPECT_EQ(call(CAR_AVAILABLE, 41, PROFILE_2), 1u) << "a mod car needs no unlock bit";
}

TEST_F(FrontEndChoice, ACarIsLookedUpByItsResourceName) {
    ASSERT_EQ(add(60, "modz", 2), 1);
    // The lookup takes a guest address, so each name is first copied into this guest buffer.
    const uint32_t name = 0x80108000u;
    struct row {
        const char* name;
        int32_t id;
    } rows[] = {{"gcar05", 5}, {"gcar40", 40}, {"modz", 60}, {"nocar", -1}, {"", -1}};
    for (const row& r : rows) {
        guest_write_string(name, r.name);
        EXPECT_EQ((int32_t)call(CAR_LOOKUP, name), r.id) << r.name;
    }
}

TEST_F(FrontEndChoice, TrackChoicesAreOpenInEitherProfileAndGroupsOnPlayerOnesOnly) {
    // Player 1 opens choice 0 and player 2 choice 11. Choice numbers wrap at 32 when the bit is
    // picked: 32 reads bit 0, while 43 and 0x10B both read bit 11.
    unlock_tracks(0x001, 0x800);
    struct track_row {
        uint32_t choice, open;
    } tracks[] = {{0, 1}, {1, 0}, {11, 1}, {32, 1}, {43, 1}, {0x10B, 1}, {5, 0}};
    for (const track_row& r : tracks) EXPECT_EQ(call(TRACK_OPEN, r.choice), r.open) << r.choice;

    struct group_row {
        const char* what;
        uint32_t p1_tracks, p2_tracks, cars_high, group, open;
    } groups[] = {
        {"group 0 always", 0, 0, 0, 0, 1},
        {"group 1 with choices 7 and 8", 0x180, 0, 0, 1, 1},
        {"group 1 with 7 alone", 0x080, 0x180, 0, 1, 0},
        {"group 1 with 8 alone", 0x100, 0x180, 0, 1, 0},
        {"group 2 with car 38 open to player 1", 0, 0, 1u << 6, 2, 1},
        {"group 2 without it", 0x1FF, 0x1FF, 0xFFFFFFBFu, 2, 0},
        {"group 3 never", 0xFFF, 0xFFF, 0xFFFFFFFFu, 3, 0},
        {"only the low byte names the group", 0, 0, 0, 0x100, 1},
    };
    for (const group_row& g : groups) {
        // Group 1 needs bits 7 and 8 (0x180) in player 1's word. The rows with only one of them
        // give player 2 both, so a check that mixed the profiles would open the group.
        unlock_tracks(g.p1_tracks, g.p2_tracks);
        set_cars(PROFILE_1, 0, g.cars_high);
        // Player 2 owns every car, so group 2 stays closed in its negative row only if car 38, bit
        // 6 of the high word, is looked up in player 1's profile.
        set_cars(PROFILE_2, 0xFFFFFFFFu, 0xFFFFFFFFu);
        EXPECT_EQ(call(GROUP_OPEN, g.group), g.open) << g.what;
    }
}

TEST_F(FrontEndChoice, CarStepsMoveToTheNextSelectableCarOfEachPlayer) {
    ASSERT_EQ(add(45, "mody", 7), 1);
    set_cars(PROFILE_1, (1u << 3) | (1u << 29) | (1u << 31), 1u << 8); // 3, 29, 31, 40
    set_cars(PROFILE_2, 1u << 5, 0);
    SB(PROFILE_1 + PROFILE_CAR_AT, 29);
    SB(PROFILE_2 + PROFILE_CAR_AT, 5);
    std::vector<uint32_t> forward;
    for (int k = 0; k < 5; k++) {
        call(CAR_NEXT, 0);
        forward.push_back(LBU(PROFILE_1 + PROFILE_CAR_AT));
    }
    EXPECT_EQ(forward, (std::vector<uint32_t>{31, 40, 45, 3, 29})) << "mod car 45 in turn, wrapping at the ids in use";
    // From 29 the next lower open car is 3; the closed ids between them are passed over.
    call(CAR_PREVIOUS, 0);
    EXPECT_EQ(LBU(PROFILE_1 + PROFILE_CAR_AT), 3u);
    // The argument is the player, counted from 0. From car 5 the step passes 31 and 40, which only
    // player 1 has, and stops at the mod car.
    call(CAR_NEXT, 1);
    EXPECT_EQ(LBU(PROFILE_2 + PROFILE_CAR_AT), 45u) << "player 2 steps in its own profile";
    EXPECT_EQ(LBU(PROFILE_1 + PROFILE_CAR_AT), 3u);
}

struct track_step {
    const char* what;
    uint32_t routine, from, p1, p2, to;
};

TEST_F(FrontEndChoice, TrackStepsSkipClosedAndEmptyChoicesAndShareTheResult) {
    // The unlock words of both players are joined before a choice is tried. With 0x301 choices 0,
    // 8 and 9 are open; previous from 10 tries 9, finds its variant word 0 and stops at 8. With
    // 0x7FF choice 11 is locked, so previous from a stored 12 starts at 11 and ends at 10.
    const track_step steps[] = {
        {"next: the following open choice", TRACK_NEXT, 0, 0xFFF, 0, 1},
        {"next skips choice 4, whose variant word is 0", TRACK_NEXT, 3, 0xFFF, 0, 5},
        {"next skips locked choices", TRACK_NEXT, 1, 0x041, 0, 6},
        {"a choice open only to player 2 counts", TRACK_NEXT, 1, 0x001, 0x100, 8},
        {"next from 11 tries 0 first", TRACK_NEXT, 11, 0xFFF, 0, 0},
        {"previous from 0 tries 11 first", TRACK_PREVIOUS, 0, 0xFFF, 0, 11},
        {"previous skips 9, open without a variant, and the locked", TRACK_PREVIOUS, 10, 0x301, 0, 8},
        {"the only open choice is found again", TRACK_NEXT, 6, 0x040, 0, 6},
        {"next from a stored 12 starts at 0", TRACK_NEXT, 12, 0xFFF, 0, 0},
        {"previous from a stored 200 starts at 11", TRACK_PREVIOUS, 200, 0xFFF, 0, 11},
        {"previous from a stored 12 starts at 11", TRACK_PREVIOUS, 12, 0x7FF, 0, 10},
    };
    // Words behind the table would read as variants.
    for (uint32_t n = 12; n < 256; n++) SW(VARIANTS + 4 * n, 1);
    for (const track_step& s : steps) {
        SCOPED_TRACE(s.what);
        unlock_tracks(s.p1, s.p2);
        SB(PROFILE_1 + PROFILE_TRACK_AT, s.from);
        // No row expects 77, so player 2's value shows that the step copied the result.
        SB(PROFILE_2 + PROFILE_TRACK_AT, 77);
        sandbox_call(s.routine);
        EXPECT_EQ(LBU(PROFILE_1 + PROFILE_TRACK_AT), s.to);
        EXPECT_EQ(LBU(PROFILE_2 + PROFILE_TRACK_AT), s.to) << "both players hold the choice";
    }
}

TEST_F(FrontEndChoice, AStepWithEveryChoiceClosedReturnsWithTheChoiceKept) {
    struct row {
        const char* what;
        // 0x210 opens choices 4 and 9 and 0x010 opens 4, exactly the two whose variant words are
        // 0. A search that ended only at an open choice would never return from either row.
        uint32_t p1, p2;
    } rows[] = {{"every choice locked", 0, 0}, {"open choices without variants", 0x210, 0x010}};
    for (const row& r : rows) {
        for (uint32_t routine : {TRACK_NEXT, TRACK_PREVIOUS}) {
            SCOPED_TRACE(r.what);
            unlock_tracks(r.p1, r.p2);
            SB(PROFILE_1 + PROFILE_TRACK_AT, 7);
            SB(PROFILE_2 + PROFILE_TRACK_AT, 3);
            ::testing::internal::CaptureStderr();
            sandbox_call(routine);
            std::string log = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(LBU(PROFILE_1 + PROFILE_TRACK_AT), 7u);
            EXPECT_EQ(LBU(PROFILE_2 + PROFILE_TRACK_AT), 7u) << "player 2 takes the kept choice";
            EXPECT_NE(log.find("no track choice is open"), std::string::npos) << log;
        }
    }
}

TEST_F(FrontEndChoice, TheCustomTrackLayerIsOfferedEveryStepFirst) {
    // Static, because the lambda below captures nothing and can still reach them; the list is
    // emptied at the start since it survives a repeated run.
    static std::vector<int> asked;
    static int answer;
    asked.clear();
    track_menu_hooks.cycle = [](int direction) {
        asked.push_back(direction);
        return answer;
    };
    unlock_tracks(0xFFF, 0);
    SB(PROFILE_1 + PROFILE_TRACK_AT, 2);
    // An answer of 1 means the layer has made the step, so the game's own is left out and the
    // choice stays 2. With 0 the game's step runs and moves 2 to 3.
    answer = 1;
    sandbox_call(TRACK_NEXT);
    sandbox_call(TRACK_PREVIOUS);
    EXPECT_EQ(asked, (std::vector<int>{1, -1}));
    EXPECT_EQ(LBU(PROFILE_1 + PROFILE_TRACK_AT), 2u) << "the layer made both steps";
    answer = 0;
    sandbox_call(TRACK_NEXT);
    EXPECT_EQ(LBU(PROFILE_1 + PROFILE_TRACK_AT), 3u) << "the game's step runs";
    track_menu_hooks_set_defaults();
    EXPECT_EQ(track_menu_cycle(1), 0) << "without custom tracks the game's step runs";
    sandbox_call(TRACK_PREVIOUS);
    EXPECT_EQ(LBU(PROFILE_1 + PROFILE_TRACK_AT), 2u);
}

} // namespace

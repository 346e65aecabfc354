// The players' car models and car data on the main menu: the load-request timer on the real
// state machine (two posts in one call lose to the one pending event, the period measured as
// the time since the stamp, also across the clock's wrap), the model protocol's start and
// release as tables, the car data with its drawing block and swapped ratings, the previews'
// places and wind-down, and the track showcase model in and out through the real registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_main_menu_support.h"
#include "tests/support/functable_edit.h"

using namespace main_menu_test;

namespace {

// The registry is a count byte beside an array of words, each word pointing at a name in guest
// memory. PREVIEW_SPIN holds one word per player, so player 2's is at +4.
constexpr uint32_t PREVIEW_SPIN = 0x800D10A0u, REGISTRY_COUNT = 0x800D1088u, REGISTRY = 0x80136B18u;

// gtest builds a new fixture for each test, so the menu runtime is started before and stopped
// after each body. Within one body the recorded calls and posts pile up, which is why tests that
// call several routines clear them between steps.
class MainMenuModels : public ::testing::Test {
protected:
    menu_runtime mr;
    void SetUp() override { mr.start(1); }
    void TearDown() override { mr.stop(); }
    // Clears one bit in the profile's set of cars that may be chosen and keeps the others. Ids 0
    // to 31 are in the low word, the next 32 in the high one: id 5 clears 0x20 of the low word, id
    // 37 would clear the same bit of the high word. The id must stay below 64.
    static void lock_car(uint32_t profile, uint32_t id) {
        uint32_t at = profile + (id < 32 ? PROFILE_CARS_LOW_AT : PROFILE_CARS_HIGH_AT);
        SW(at, LW(at) & ~(1u << (id % 32)));
    }
    // Widens each guest byte to a word, so a run of bytes can be compared with a plain list and a
    // failure prints numbers instead of characters.
    static std::vector<uint32_t> bytes(uint32_t at, uint32_t n) {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < n; i++) v.push_back(LBU(at + i));
        return v;
    }
};

// posted() holds what was asked for, pending() the one event the machine took. The distinction
// matters here because the second request is made and stamped although it cannot become pending.
TEST_F(MainMenuModels, TheTimersTwoPostsInOneCallLoseToTheOnePendingEventYetBothStampsRenew) {
    SB(ROW, 1);
    SB(PLAYER_COUNT, 2);
    SB(READY, 0);
    SB(READY + 1, 0);
    // Zero stamps with the clock at 5000 make both requests overdue, so one call asks for both
    // players.
    SW(REQUEST_TIMES, 0);
    SW(REQUEST_TIMES + 4, 0);
    machine_listing({50, 51});
    mr.set_clock(5000);
    // The post moves the clock on: the stamp is the clock read after the post.
    on_post([&](uint32_t) { mr.set_clock(mr.clock + 3); });
    // The hook adds 3 ms per post: the first stamp is 5000 + 3 = 5003, the second 5003 + 3 = 5006.
    // A stamp taken before the post would read 5000 and 5003 instead.
    sandbox_call(REQUEST_TIMER);
    EXPECT_EQ(posted(), (std::vector<uint32_t>{50, 51}));
    EXPECT_EQ(pending(), 50) << "51 was refused";
    EXPECT_EQ(LW(REQUEST_TIMES), 5003u);
    EXPECT_EQ(LW(REQUEST_TIMES + 4), 5006u) << "player 2's request time renewed all the same";
    // 1500 ms later nothing: the period must have passed.
    clear_pending();
    posted().clear();
    // With the hook gone the clock stays where the test puts it, so the next two calls measure
    // exact periods.
    on_post(nullptr);
    // At 6506 player 1 has waited 6506 - 5003 = 1503 ms and asks, while player 2 has waited
    // exactly 1500, which is not yet enough.
    mr.set_clock(5006 + 1500);
    sandbox_call(REQUEST_TIMER);
    EXPECT_EQ(posted(), std::vector<uint32_t>{50}) << "player 1's stamp is older by 3 ms";
    clear_pending();
    posted().clear();
    // One millisecond later player 2 reaches 1501 and asks. Player 1 was stamped anew by the call
    // at 6506, so its event does not appear again.
    mr.set_clock(5006 + 1501);
    sandbox_call(REQUEST_TIMER);
    EXPECT_EQ(posted(), std::vector<uint32_t>{51});
}

// Time is taken out of the question so that the row, the number of players and the ready bytes
// alone decide. The one-player case leaves player 2 unready on purpose: its event must still be
// absent.
TEST_F(MainMenuModels, TheTimerAsksOnlyOnTheCarRowForModelsNotReady) {
    struct timer_case {
        const char* what;
        uint32_t row, players, ready_1, ready_2;
        std::vector<uint32_t> posted;
    } cases[] = {
        {"car row, one player", 1, 1, 0, 0, {50}},
        {"car row, two players", 1, 2, 0, 0, {50, 51}},
        {"player 1 ready", 1, 2, 1, 0, {51}},
        {"both ready", 1, 2, 1, 1, {}},
        {"track row", 2, 2, 0, 0, {}},
        {"native row", 6, 2, 0, 0, {}},
    };
    for (const timer_case& c : cases) {
        SCOPED_TRACE(c.what);
        SB(ROW, c.row);
        SB(PLAYER_COUNT, c.players);
        SB(READY, c.ready_1);
        SB(READY + 1, c.ready_2);
        // Stamps of 0 against a clock of 9000 are far past the 1500 ms period. They are written
        // again for each case because a request renews them.
        SW(REQUEST_TIMES, 0);
        SW(REQUEST_TIMES + 4, 0);
        machine_listing({});
        mr.set_clock(9000);
        sandbox_call(REQUEST_TIMER);
        EXPECT_EQ(posted(), c.posted);
    }
}

// The elapsed time is the clock minus the stamp in 32-bit arithmetic, which stays right when the
// clock passes zero.
TEST_F(MainMenuModels, ARequestStampedJustBeforeTheClockWrapsWaitsItsWholePeriod) {
    // The stamp + 1500 of the console wrapped to a small number, and the request came at once.
    SB(ROW, 1);
    SB(PLAYER_COUNT, 1);
    SB(READY, 0);
    SW(REQUEST_TIMES, 0xFFFFFF00u);
    machine_listing({50});
    // From the stamp 0xFFFFFF00 the four clocks are 16, 255, 1500 and 1501 ms away. For the third,
    // 0x4DC + 0x100 = 0x5DC = 1500, still inside the period; the last is the first to ask.
    struct step {
        uint32_t clock;
        bool asks;
    } steps[] = {{0xFFFFFF10u, false}, {0xFFFFFFFFu, false}, {0x000004DCu, false}, {0x000004DDu, true}};
    for (const step& s : steps) {
        posted().clear();
        clear_pending();
        mr.set_clock(s.clock);
        sandbox_call(REQUEST_TIMER);
        EXPECT_EQ(posted().size(), s.asks ? 1u : 0u) << std::hex << s.clock;
    }
    // A stamp ahead of the clock waits as the console's stamp + 1500 < clock does.
    SW(REQUEST_TIMES, 9000);
    posted().clear();
    clear_pending();
    // Here 4000 - 9000 is -5000 when read as signed. Compared as unsigned it would be 4294962296,
    // well over 1500, and the request would go out at once.
    mr.set_clock(4000);
    sandbox_call(REQUEST_TIMER);
    EXPECT_TRUE(posted().empty());
}

// The lock is looked at before the loading bytes: a locked car becomes ready even while the other
// player's model loads. For a car that can be chosen, either a set ready byte or a load by the
// other player stops the start without changing anything.
TEST_F(MainMenuModels, AModelLoadStartsOnlyWhenNoneRunsAndACarThatCannotBeChosenCountsAsReady) {
    struct start_case {
        const char* what;
        uint32_t player;
        bool locked;
        uint32_t ready, loading_1, loading_2;
        std::vector<std::string> cars;
        uint32_t ready_after, loading_after;
    } cases[] = {
        {"player 1 released", 0, false, 0, 0, 0, {"load 0 gcar05"}, 0, 1},
        {"player 2 released", 1, false, 0, 0, 0, {"load 1 gcar07"}, 0, 1},
        {"player 2 while player 1 loads", 1, false, 0, 1, 0, {}, 0, 0},
        {"player 1 while player 2 loads", 0, false, 0, 0, 1, {}, 0, 0},
        {"player 1 already ready", 0, false, 1, 0, 0, {}, 1, 0},
        {"player 1's car locked", 0, true, 0, 0, 1, {}, 1, 0},
        {"player 2's car locked while player 1 loads", 1, true, 0, 1, 1, {}, 1, 0},
    };
    for (const start_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every car below 32 can be chosen again, which undoes the lock left by the case before.
        SW(PROFILE_1 + PROFILE_CARS_LOW_AT, 0xFFFFFFFFu);
        SW(PROFILE_2 + PROFILE_CARS_LOW_AT, 0xFFFFFFFFu);
        // Ids 5 and 7 are the cars the players have chosen, as the expected names gcar05 and
        // gcar07 show. Locking another id would not affect the start.
        if (c.locked) lock_car(c.player == 0 ? PROFILE_1 : PROFILE_2, c.player == 0 ? 5 : 7);
        SB(READY + c.player, c.ready);
        SB(LOADING, c.loading_1);
        SB(LOADING + 1, c.loading_2);
        mr.cars.clear();
        sandbox_call(MODEL_START[c.player]);
        EXPECT_EQ(mr.cars, c.cars);
        EXPECT_EQ(LBU(READY + c.player), c.ready_after);
        // In the last case player 2's own loading byte goes in as 1 and must come out as 0: a
        // locked car ends its loading state too.
        EXPECT_EQ(LBU(LOADING + c.player), c.loading_after);
        EXPECT_EQ(LBU(LOADING + (1 - c.player)), c.player == 0 ? c.loading_2 : c.loading_1) << "the other's byte";
    }
}

TEST_F(MainMenuModels, ReleasingAModelThatIsNotReadyChangesNothing) {
    // Read before the fake is installed, so the wrapper passes the call on to the real routine and
    // not to itself. Its effects therefore still happen while the slot number is recorded.
    void (*release)(void) = *psx_slot(SERVICE_PREVIEW_RELEASE);
    std::vector<uint32_t> released;
    sandbox_fake(SERVICE_PREVIEW_RELEASE, [&released, release](const sandbox_args& a) {
        released.push_back(a.a[0]);
        release();
    });
    for (uint32_t p = 0; p < 2; p++) {
        SCOPED_TRACE(p);
        released.clear();
        SB(READY + p, 0);
        SB(LOADING + p, 1);
        std::vector<uint32_t> before = bytes(READY, 6);
        sandbox_call(MODEL_RELEASE[p]);
        EXPECT_EQ(bytes(READY, 6), before);
        EXPECT_TRUE(released.empty());
        // A ready byte of 3 shows that a value other than 1 also counts as ready, and that the
        // release stores 0 instead of counting down.
        SB(READY + p, 3);
        sandbox_call(MODEL_RELEASE[p]);
        EXPECT_EQ(LBU(READY + p), 0u);
        EXPECT_EQ(released, std::vector<uint32_t>{p}) << "the slot's preview released";
    }
}

TEST_F(MainMenuModels, CarDataCarriesTheDrawingBlockAndTheRatingsWithTheMiddleTwoSwapped) {
    for (uint32_t p = 0; p < 2; p++) {
        SCOPED_TRACE(p);
        const uint32_t id = p == 0 ? 5 : 7;
        mr.cars.clear();
        SB(DATA_PRESENT + p, 0);
        sandbox_call(DATA_LOAD[p]);
        std::string name = "gcar0" + std::to_string(id);
        // The order is part of the check: the picture goes into the player's slot first, then the
        // data is loaded.
        EXPECT_EQ(mr.cars, (std::vector<std::string>{"picture " + std::to_string(p) + " " + name, "data " + name}));
        // Each player has 16 bytes of drawing block, filled from record words 32 to 35. For car 5
        // these are 0x5020 to 0x5023.
        for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(LW(DRAWING_BLOCKS + 16 * p + 4 * k), 0x1000 * id + 32 + k) << k;
        // Record bytes 304..307 are the word 0x1000 id + 76: 0x4C, 0x10 id, 0, 0.
        EXPECT_EQ(bytes(RATINGS + 4 * p, 4), (std::vector<uint32_t>{0x4C, 0, 0x10 * id, 0}));
        EXPECT_EQ(LBU(DATA_PRESENT + p), 1u);
        mr.cars.clear();
        sandbox_call(DATA_LOAD[p]);
        EXPECT_TRUE(mr.cars.empty()) << "present data is not loaded again";
        sandbox_call(DATA_RELEASE[p]);
        EXPECT_EQ(mr.cars, std::vector<std::string>{"picture release " + std::to_string(p)});
        EXPECT_EQ(LBU(DATA_PRESENT + p), 0u);
        // The list is not cleared after the first release, so a size of 1 proves that the second
        // one added no entry.
        sandbox_call(DATA_RELEASE[p]);
        EXPECT_EQ(mr.cars.size(), 1u) << "absent data is not released";
    }
}

// A locked car still gets its present byte set, with fixed rating bytes in place of loaded ones.
TEST_F(MainMenuModels, PlayerTwosCarThatCannotBeChosenHasNoBarsAndLeavesPlayerOnesBytes) {
    lock_car(PROFILE_2, 7);
    // Eight different values, 0x30 to 0x37, so a write that strays from player 2's half into
    // player 1's shows which byte it hit.
    for (uint32_t k = 0; k < 8; k++) SB(RATINGS + k, 0x30 + k);
    SB(DATA_PRESENT, 0);
    SB(DATA_PRESENT + 1, 0);
    SW(DRAWING_BLOCKS + 16, 0xB10C);
    sandbox_call(DATA_LOAD[1]);
    EXPECT_TRUE(mr.cars.empty()) << "nothing loaded for it";
    EXPECT_EQ(bytes(RATINGS + 4, 4), (std::vector<uint32_t>{0, 0, 0, 0xFF}));
    EXPECT_EQ(LBU(DATA_PRESENT + 1), 1u);
    EXPECT_EQ(bytes(RATINGS, 4), (std::vector<uint32_t>{0x30, 0x31, 0x32, 0x33}));
    EXPECT_EQ(LBU(DATA_PRESENT), 0u);
    EXPECT_EQ(LW(DRAWING_BLOCKS + 16), 0xB10Cu) << "the drawing block keeps its words";
}

TEST_F(MainMenuModels, PreviewsTurnInPlaceGoBackToRestAndWindDown) {
    std::pair<int32_t, int32_t> rest[2] = {plane(435, 450), plane(775, 450)};
    for (uint32_t p = 0; p < 2; p++) {
        SCOPED_TRACE(p);
        SW(PREVIEW_TARGET_SCALE + 4 * p, 0);
        // Position and target receive the same rest place, so the preview has no way left to
        // travel; the target scale alone differs from where it was.
        sandbox_call(TURN_IN_PLACE[p]);
        EXPECT_EQ((int32_t)LW(PREVIEW_POSITIONS + 16 * p), rest[p].first) << "the pivot";
        EXPECT_EQ((int32_t)LW(PREVIEW_POSITIONS + 16 * p + 4), rest[p].second);
        EXPECT_EQ((int32_t)LW(PREVIEW_TARGETS + 16 * p), rest[p].first) << "the car";
        EXPECT_EQ((int32_t)LW(PREVIEW_TARGETS + 16 * p + 4), rest[p].second);
        EXPECT_EQ(LW(PREVIEW_TARGET_SCALE + 4 * p), 6144u);
        // Back to rest only while ready.
        SW(PREVIEW_TARGETS + 16 * p, 1);
        // The target was set to 1 beforehand, a value unlike the rest place, so a write made while
        // the model is not ready would be seen.
        SB(READY + p, 0);
        sandbox_call(BACK_TO_REST[p]);
        EXPECT_EQ(LW(PREVIEW_TARGETS + 16 * p), 1u);
        SB(READY + p, 1);
        sandbox_call(BACK_TO_REST[p]);
        EXPECT_EQ((int32_t)LW(PREVIEW_TARGETS + 16 * p), rest[p].first);
    }
    struct wind_case {
        const char* what;
        uint32_t player, ready, players;
        bool posts;
    } cases[] = {
        {"player 1 ready", 0, 1, 1, false},   {"player 1 not ready", 0, 0, 2, true},
        {"player 2 ready, two", 1, 1, 2, false}, {"player 2 ready, alone", 1, 1, 1, true},
        {"player 2 not ready", 1, 0, 2, true},
    };
    // The scale starts at 7 to tell the two outcomes apart: a ready model of a player taking part
    // gets 4096 and no event yet, otherwise 10 is posted at once and the 7 remains. Player 2 takes
    // part only with two players. machine_listing also empties the posted list, so no case sees
    // the event of the one before.
    for (const wind_case& c : cases) {
        SCOPED_TRACE(c.what);
        SB(READY + c.player, c.ready);
        SB(PLAYER_COUNT, c.players);
        SW(PREVIEW_TARGET_SCALE + 4 * c.player, 7);
        machine_listing({10});
        sandbox_call(WIND_DOWN[c.player]);
        EXPECT_EQ(posted(), c.posts ? std::vector<uint32_t>{10} : std::vector<uint32_t>{});
        EXPECT_EQ(LW(PREVIEW_TARGET_SCALE + 4 * c.player), c.posts ? 7u : 4096u);
    }
    for (uint32_t p = 0; p < 2; p++) {
        SW(PREVIEW_SPIN + 4 * p, 100);
        machine_listing({10});
        sandbox_call(RATES_RESET[p]);
        EXPECT_EQ(LW(PREVIEW_SPIN + 4 * p), 9230u) << p;
        EXPECT_EQ(posted(), std::vector<uint32_t>{10});
    }
}

TEST_F(MainMenuModels, TheTrackModelIsBoundOnceUnderItsNameAndReleasedWithIt) {
    // Names are read through the pointers in registry order, so the result also checks each
    // model's index.
    auto registered = []() {
        std::vector<std::string> v;
        for (uint32_t i = 0; i < LBU(REGISTRY_COUNT); i++) v.push_back(guest_read_string(LW(REGISTRY + 4 * i), 16));
        return v;
    };
    // R[4] carries the first argument. With CAR registered first, TRACK gets index 1, the number
    // expected in both the bind and the release.
    R[4] = mr.fe.b.string("CAR");
    sandbox_call(REGISTRY_ADD);
    SB(PROFILE_1 + PROFILE_TRACK_AT, 10);
    mr.fe.rt.log.clear();
    sandbox_call(TRACK_MODEL_IN);
    EXPECT_EQ(registered(), (std::vector<std::string>{"CAR", "TRACK"}));
    EXPECT_EQ(mr.fe.rt.log, std::vector<std::string>{"bind 1 TRK10"}) << "the third word of the fourth group";
    sandbox_call(TRACK_MODEL_IN);
    EXPECT_EQ(mr.fe.rt.log.size(), 1u) << "found again: not bound twice";
    // The fake's call list grows over the whole test, so the release is checked as one more call
    // than before.
    std::vector<sandbox_args> before = sandbox_fake_calls(SERVICE_SHOWCASE_RELEASE);
    sandbox_call(TRACK_MODEL_OUT);
    ASSERT_EQ(sandbox_fake_calls(SERVICE_SHOWCASE_RELEASE).size(), before.size() + 1);
    EXPECT_EQ(sandbox_fake_calls(SERVICE_SHOWCASE_RELEASE).back().a[0], 1u);
    EXPECT_EQ(registered(), std::vector<std::string>{"CAR"});

    // A choice past the table (a damaged save) binds nothing, with a log line.
    SB(PROFILE_1 + PROFILE_TRACK_AT, 40);
    mr.fe.rt.log.clear();
    ::testing::internal::CaptureStderr();
    sandbox_call(TRACK_MODEL_IN);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(mr.fe.rt.log.empty());
    EXPECT_NE(log.find("no showcase model"), std::string::npos) << log;
    sandbox_call(TRACK_MODEL_OUT);

    // Registered at index 0 (an empty registry): not bound, as the game's rule says.
    sandbox_call(TRACK_MODEL_OUT);
    // Removing CAR by its name pointer leaves the registry empty, so the next model added takes
    // index 0.
    R[4] = LW(REGISTRY);
    sandbox_call(0x8008125Cu);
    ASSERT_EQ(LBU(REGISTRY_COUNT), 0u);
    SB(PROFILE_1 + PROFILE_TRACK_AT, 0);
    sandbox_call(TRACK_MODEL_IN);
    // The log was last cleared before the failed choice, so no bind has happened since, although
    // TRACK is now registered.
    EXPECT_TRUE(mr.fe.rt.log.empty());
    EXPECT_EQ(registered(), std::vector<std::string>{"TRACK"});
}

} // namespace

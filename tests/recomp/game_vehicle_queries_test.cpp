// The actor queries (record address, count, local-player test offline and online) and the
// race positions by the exchange sort, with the wrong-way test and the custom track's ranking.
#include <gtest/gtest.h>

#include "runtime/guest/hooks.h"
#include "runtime/seams/track_actors.h"
#include "runtime/seams/track_view.h"
#include "tests/recomp/game_vehicle_support.h"

using namespace vehicle_test;

namespace {

using VehicleQueries = VehicleTest;

TEST_F(VehicleQueries, ActorAddressUsesTheLowByteOnly) {
    for (uint32_t i : {0u, 1u, 5u, 256u + 3u, 6u}) EXPECT_EQ(call(ACTOR_ADDRESS, i), ACTORS + 2352 * (i & 0xFF)) << i;
    set_actor_count(4);
    EXPECT_EQ(call(ACTOR_COUNT_QUERY), 4u);
    set_actor_count(0);
    EXPECT_EQ(call(ACTOR_COUNT_QUERY), 0u);
}

TEST_F(VehicleQueries, LocalPlayerOfflineAndOnline) {
    struct local_case {
        const char* name;
        int online;           // -1 offline, else this machine's player
        uint32_t flags0, flags1;
        uint32_t index, want;
    } cases[] = {
        {"offline kind 1", -1, 1, 0, 0, 1},
        {"offline kind 2", -1, 2, 0, 0, 0},
        {"offline computer", -1, 0, 0, 0, 0},
        {"offline both bits", -1, 3, 0, 0, 1},
        {"offline, the low byte picks the actor", -1, 0, 1, 257, 1},
        {"host, car 0", 0, 0, 1, 0, 1},
        {"host, car 1", 0, 0, 1, 1, 0},
        {"joiner, car 0", 1, 1, 0, 0, 0},
        {"joiner, car 1", 1, 1, 0, 1, 1},
        {"joiner, low byte of 257", 1, 0, 0, 257, 1},
    };
    for (const auto& c : cases) {
        SetUp();
        if (c.online >= 0) go_online((uint32_t)c.online);
        SW(actor(0) + off::FLAGS, c.flags0);
        SW(actor(1) + off::FLAGS, c.flags1);
        EXPECT_EQ(call(LOCAL_TEST, c.index), c.want) << c.name;
        TearDown();
    }
}

struct position_case {
    const char* name;
    std::vector<uint8_t> laps;
    std::vector<uint32_t> distances;
    std::vector<uint8_t> order_before, order_after;
};

TEST_F(VehicleQueries, PositionsByTheExchangeSort) {
    const position_case cases[] = {
        // (A, C, B) with A and C level and B ahead: B's swaps leave (B, C, A).
        {"ties as the exchange sort leaves them", {1, 1, 1}, {500, 200, 500}, {0, 2, 1}, {1, 2, 0}},
        {"level cars keep their order", {2, 2}, {300, 300}, {1, 0}, {1, 0}},
        {"a higher lap is ahead of any distance", {2, 1, 1}, {0xFFFFFF, 0, 10}, {1, 2, 0}, {0, 1, 2}},
        {"less distance to go is ahead", {0, 0, 0, 0}, {40, 30, 20, 10}, {0, 1, 2, 3}, {3, 2, 1, 0}},
        {"one actor", {3}, {77}, {0}, {0}},
        {"six actors", {1, 2, 1, 3, 2, 1}, {9, 8, 7, 6, 5, 4}, {0, 1, 2, 3, 4, 5}, {3, 4, 1, 5, 2, 0}},
    };
    for (const auto& c : cases) {
        SetUp();
        uint32_t n = (uint32_t)c.laps.size();
        set_actor_count(n);
        for (uint32_t i = 0; i < n; i++) {
            SB(actor(i) + off::LAPS, c.laps[i]);
            SW(actor(i) + off::LAP_DISTANCE, c.distances[i]);
            SW(actor(i) + off::FLAGS, i == 1 ? 2u : i % 2 == 0 ? 1u : 0u);
            SB(actor(i) + off::RACE_POSITION, 0xEE);
            SB(guest_data_addr("race_order_table") + i, c.order_before[i]);
        }
        call(POSITIONS, 25);
        for (uint32_t k = 0; k < n; k++) {
            EXPECT_EQ(LBU(guest_data_addr("race_order_table") + k), c.order_after[k]) << c.name << " place " << k;
            EXPECT_EQ(LBU(actor(c.order_after[k]) + off::RACE_POSITION), k) << c.name;
        }
        // The wrong-way test for every car of roster kind 1, in index order, with the tick.
        size_t tested = 0;
        for (uint32_t i = 0; i < n; i += 2) {
            ASSERT_LT(tested, calls_to(WRONG_WAY)) << c.name;
            EXPECT_EQ(args_of(WRONG_WAY, tested)[0], actor(i));
            EXPECT_EQ(args_of(WRONG_WAY, tested)[1], 25u);
            tested++;
        }
        EXPECT_EQ(calls_to(WRONG_WAY), tested) << c.name;
    }
}

// On a custom track the custom track's ranking replaces the whole pass.
TEST_F(VehicleQueries, CustomTrackRanksInstead) {
    static uint32_t ranked;
    ranked = 0;
    track_view_hooks.active = []() { return 1; };
    track_actor_hooks.rank = [](uint32_t tick_ms) { ranked = tick_ms; };
    set_actor_count(2);
    SW(actor(0) + off::FLAGS, 1);
    SW(actor(0) + off::LAP_DISTANCE, 100);
    SB(guest_data_addr("race_order_table"), 0);
    SB(guest_data_addr("race_order_table") + 1, 1);
    call(POSITIONS, 40);
    EXPECT_EQ(ranked, 40u);
    EXPECT_FALSE(called("wrong_way"));
    EXPECT_EQ(LBU(guest_data_addr("race_order_table")), 0u);
}

// Without a custom track the hooks of the vehicle simulation do nothing: no landing is taken
// over, nothing is ranked, traced, placed or driven, and no guest state changes.
TEST_F(VehicleQueries, WithoutACustomTrackTheHooksDoNothing) {
    plant_driving_actor(0);
    SB(actor(0) + off::AIRBORNE, 1);
    SW(actor(0) + off::AIR_TIME, 700);
    std::vector<uint8_t> before = guest_read(ACTORS, 6 * ACTOR_SIZE);
    uint32_t regs[32];
    for (int r = 0; r < 32; r++) regs[r] = R[r];
    EXPECT_EQ(track_mods_body_landed(actor(0)), 0);
    track_mods_ai_tick(25);
    track_mods_rank(25);
    track_mods_reset_trace(actor(0), RESPAWN, 0x8003FC00u);
    track_mods_spawn(actor(0));
    EXPECT_EQ(guest_read(ACTORS, 6 * ACTOR_SIZE), before);
    for (int r = 0; r < 32; r++) EXPECT_EQ(R[r], regs[r]) << r;
}

} // namespace

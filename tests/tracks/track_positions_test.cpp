// Race positions and wrong-way times on a custom track, through the game's position pass and
// wrong-way test: the timer as a table of motions and elapsed times, its reference from the
// AI path or the route, the ranking as a table (finish stamps, equal stamps, NaN distances,
// slots without a car), and the wrong-way test for human cars only.
#include <cmath>
#include <cstring>

#include "runtime/tracks/track_positions.h"
#include "tests/tracks/track_runtime.h"

using namespace track_runtime_test;

namespace {

constexpr uint32_t RANK = 0x800408CCu, WRONG_WAY = 0x8005C9B4u;

uint32_t actor_at(uint32_t k) { return ACTOR + TRACK_ACTOR_BYTES * k; }

struct TrackPositions : GuestTrack {
    void SetUp() override {
        GuestTrack::SetUp();
        // A route along +y through the start (track space).
        in_force(loaded(oval({{"path", {gltf(2000, -2000, 0), gltf(2000, 2000, 0)}}})));
        ASSERT_EQ(track_state_active(), 1);
        for (uint32_t k = 0; k < 6; k++) {
            for (uint32_t i = 0; i < TRACK_ACTOR_BYTES; i += 4) SW(actor_at(k) + i, 0);
            SB(actor_at(k) + ACTOR_INDEX, k);
            SW(actor_at(k) + ACTOR_POSITION, (uint32_t)fx(2000));
        }
    }
    void velocity(uint32_t actor, double x, double y, double z = 0) {
        const double v[3] = {x, y, z};
        for (int i = 0; i < 3; i++) SW(actor + ACTOR_VELOCITY + 4 * i, (uint32_t)fx(v[i]));
    }
    uint32_t wrong_way(uint32_t actor, uint32_t dt) {
        guest_call(WRONG_WAY, actor, dt);
        return LW(actor + ACTOR_WRONG_WAY_MS);
    }
};

TEST_F(TrackPositions, WrongWayTimerFollowsTheMotionAgainstTheRoute) {
    const struct {
        const char* what;
        double vx, vy;
        uint32_t before, dt, after;
    } cases[] = {
        {"backwards, dt 25 adds 25", 0, -50, 1000, 25, 1025},
        {"backwards, dt 300 adds only 100", 0, -50, 1000, 300, 1100},
        {"backwards from zero", 0, -50, 0, 40, 40},
        {"at the cap it still grows", 0, -50, 60000, 100, 60100},
        {"above the cap it falls back to it", 0, -50, 60100, 100, 60000},
        {"forwards resets", 0, 50, 5000, 25, 0},
        {"sideways resets", 50, 0, 5000, 25, 0},
        {"backwards at 120 degrees counts", 50 * std::sin(2.0944), 50 * std::cos(2.0944), 10, 25, 35},
        {"backwards at 110 degrees resets", 50 * std::sin(1.9199), 50 * std::cos(1.9199), 10, 25, 0},
        {"rolling at |v|^2 = 1 resets", 0, -1, 5000, 25, 0},
        {"standing still resets", 0, 0, 5000, 25, 0},
    };
    const uint32_t a = actor_at(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        velocity(a, c.vx, c.vy);
        SW(a + ACTOR_WRONG_WAY_MS, c.before);
        EXPECT_EQ(wrong_way(a, c.dt), c.after);
    }
}

TEST_F(TrackPositions, WrongWayReferenceIsTheAiPathAtTheCarsDistance) {
    // An AI path along -y: a car moving -y is going its way although the route runs +y.
    static float pts[2][3] = {{2000, 2000, 0}, {2000, -2000, 0}};
    static glb_track ai_track;
    std::memset(&ai_track, 0, sizeof ai_track);
    ai_track.path = pts;
    ai_track.path_count = 2;
    ASSERT_EQ(track_ai_build(&tracks::ai_path, &ai_track), 1);
    const uint32_t a = actor_at(0);
    velocity(a, 0, -50);
    SW(a + ACTOR_WRONG_WAY_MS, 500);
    // Not located yet: the route's direction (+y) holds, so -y is the wrong way.
    tracks::placed[3] = a;
    EXPECT_EQ(wrong_way(a, 25), 525u);
    tracks::ai_state[3].located = 1;
    tracks::ai_state[3].path_distance = 1000;
    EXPECT_EQ(wrong_way(a, 25), 0u);
    velocity(a, 0, 50);
    EXPECT_EQ(wrong_way(a, 25), 25u);
}

TEST_F(TrackPositions, WrongWayWithoutAnyDirectionCountsAsStanding) {
    tracks::world.path_count = 0; // no route either
    const uint32_t a = actor_at(0);
    velocity(a, 0, -50);
    SW(a + ACTOR_WRONG_WAY_MS, 700);
    EXPECT_EQ(wrong_way(a, 25), 0u);
    tracks::world.path_count = 2;
    // An actor record running past the end of RAM is left alone.
    track_mods_wrong_way_native(0x80000000u + TRACK_RAM_BYTES - 100, 25);
    track_mods_wrong_way_native(0, 25);
}

struct racer {
    uint32_t next_gate, laps;
    int32_t finished;
    uint32_t stamp;
    double distance;
};

TEST_F(TrackPositions, RankingOrdersByProgress) {
    const struct {
        const char* what;
        std::vector<racer> slots; // slot k holds actor k
        std::vector<uint8_t> order;
    } cases[] = {
        {"laps, then gates, then distance",
         {{2, 1, 0, 0, 10}, {0, 2, 0, 0, 5}, {3, 1, 0, 0, 1}, {3, 1, 0, 0, 900}},
         {1, 3, 2, 0}},
        {"finish stamps, and a finished car ahead even with fewer laps",
         {{0, 5, 0, 0, 0}, {0, 3, 1, 9000, 0}, {0, 3, 1, 8000, 0}, {0, 1, 1, 9500, 0}},
         {2, 1, 3, 0}},
        {"equal stamps keep slot order", {{0, 3, 1, 7000, 0}, {0, 3, 1, 7000, 0}, {0, 3, 1, 7000, 0}}, {0, 1, 2}},
        {"equal progress keeps slot order", {{1, 1, 0, 0, 50}, {1, 1, 0, 0, 50}}, {0, 1}},
        // Neither ahead of a NaN nor a NaN ahead: the insertion stops at the NaN car.
        {"a NaN distance is never ahead, nor behind",
         {{1, 1, 0, 0, NAN}, {1, 1, 0, 0, 20}, {1, 1, 0, 0, NAN}, {1, 1, 0, 0, 30}},
         {0, 1, 2, 3}},
        {"distances without NaN", {{1, 1, 0, 0, 10}, {1, 1, 0, 0, 20}, {1, 1, 0, 0, 5}, {1, 1, 0, 0, 30}}, {3, 1, 0, 2}},
        {"a negative finished flag is not finished", {{0, 2, -1, 1, 0}, {0, 3, 0, 0, 0}}, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(tracks::placed, 0, sizeof tracks::placed);
        std::memset(tracks::route, 0, sizeof tracks::route);
        std::memset(tracks::finish_stamp, 0, sizeof tracks::finish_stamp);
        std::memset(tracks::ai_state, 0, sizeof tracks::ai_state);
        for (uint32_t k = 0; k < c.slots.size(); k++) {
            tracks::placed[k] = actor_at(k);
            tracks::route[k].next_gate = c.slots[k].next_gate;
            tracks::route[k].laps = c.slots[k].laps;
            tracks::route[k].finished = c.slots[k].finished;
            tracks::finish_stamp[k] = c.slots[k].stamp;
            tracks::ai_state[k].path_distance = c.slots[k].distance;
        }
        for (uint32_t k = 0; k < 8; k++) SB(GAME_POSITION_TABLE + k, 0xEE);
        guest_call(RANK, 25);
        for (uint32_t k = 0; k < c.order.size(); k++) {
            EXPECT_EQ(LBU(GAME_POSITION_TABLE + k), c.order[k]) << "position " << k;
            EXPECT_EQ(LBU(actor_at(c.order[k]) + ACTOR_RACE_POSITION), k);
        }
        EXPECT_EQ(LBU(GAME_POSITION_TABLE + c.order.size()), 0xEEu);
    }
}

TEST_F(TrackPositions, EmptyAndInvalidSlotsTakeNoPositionAndPositionsAreDense) {
    // Slots 0, 2 and 5 empty or invalid; actors 1, 3, 4 in slots 1, 3, 4.
    tracks::placed[0] = 0;
    tracks::placed[2] = 0x80000000u + TRACK_RAM_BYTES - 8;
    for (uint32_t k : {1u, 3u, 4u}) tracks::placed[k] = actor_at(k);
    tracks::route[4].laps = 2;
    tracks::route[1].laps = 1;
    for (uint32_t k = 0; k < 8; k++) SB(GAME_POSITION_TABLE + k, 0xEE);
    guest_call(RANK, 25);
    const uint8_t want[] = {4, 1, 3, 0xEE};
    for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(LBU(GAME_POSITION_TABLE + k), want[k]) << k;
    EXPECT_EQ(LBU(actor_at(4) + ACTOR_RACE_POSITION), 0u);
    EXPECT_EQ(LBU(actor_at(1) + ACTOR_RACE_POSITION), 1u);
    EXPECT_EQ(LBU(actor_at(3) + ACTOR_RACE_POSITION), 2u);
}

TEST_F(TrackPositions, RankingRunsTheWrongWayTestForHumanCarsOnly) {
    const uint32_t flags[] = {1, 2, 0, 4};
    for (uint32_t k = 0; k < 4; k++) {
        tracks::placed[k] = actor_at(k);
        SW(actor_at(k) + ACTOR_FLAGS, flags[k]);
        velocity(actor_at(k), 0, -50);
        SW(actor_at(k) + ACTOR_WRONG_WAY_MS, 100);
    }
    guest_call(RANK, 25);
    const uint32_t want[] = {125, 125, 100, 100};
    for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(LW(actor_at(k) + ACTOR_WRONG_WAY_MS), want[k]) << k;
}

TEST_F(TrackPositions, NothingWithoutACustomTrack) {
    tracks::placed[0] = actor_at(0);
    SB(actor_at(0) + ACTOR_RACE_POSITION, 0x33);
    tracks::loaded = 0;
    track_mods_rank_native(25);
    EXPECT_EQ(LBU(actor_at(0) + ACTOR_RACE_POSITION), 0x33u);
    tracks::loaded = 1;
}

} // namespace

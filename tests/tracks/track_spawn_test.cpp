// Cars placed on the written oval: the pose from the start, the grid place or a checkpoint
// (which wins), the guest writes rounded half away from zero, the cleared motion and parts,
// the local views offline and online, the AI lanes kept, the game's progress cleared only for
// a car that never moved, the camera snap, the grid built once every racer is placed (lanes
// by order key) and retried after a failed formation until the race runs, a grid along the
// AI path seating its cars on the path, a ninth actor refused, the reset trace.
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/guest/hooks.h"
#include "runtime/net/netplay.h"
#include "runtime/seams/track_online.h"
#include "runtime/tracks/track_lifecycle.h"
#include "runtime/tracks/track_positions.h"
#include "runtime/tracks/track_race_sync.h"
#include "runtime/tracks/track_spawn.h"
#include "tests/tracks/track_runtime.h"

using namespace track_runtime_test;

namespace {

uint32_t actor_at(uint32_t k) { return ACTOR + TRACK_ACTOR_BYTES * k; }

struct TrackSpawn : GuestTrack {
    car_spec car;
    void SetUp() override {
        GuestTrack::SetUp();
        in_force(loaded(oval()));
        // The start as a prepare leaves it: (2000, 0) raised by 80, facing +y.
        const float start[3] = {2000, 0, 80}, frame[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(tracks::spawn, start, sizeof start);
        std::memcpy(tracks::spawn_rotation, frame, sizeof frame);
        SW(GAME_ACTOR_COUNT, 6); // more racers than placed: no grid yet
        for (uint32_t k = 0; k < 3; k++) {
            plant_car(car, actor_at(k), CENTRES + 0x100 * k);
            SB(actor_at(k) + ACTOR_INDEX, k);
        }
    }
    void TearDown() override {
        netplay_set_defaults();
        track_online_hooks_set_defaults();
        GuestTrack::TearDown();
    }
    std::string spawn(uint32_t actor) {
        ::testing::internal::CaptureStderr();
        track_spawn_native(actor);
        return ::testing::internal::GetCapturedStderr();
    }
    static std::vector<int32_t> position(uint32_t actor, uint32_t at = ACTOR_POSITION) {
        return {word(actor + at), word(actor + at + 4), word(actor + at + 8)};
    }
    // The text of the notice as the overlay draws it once.
    static std::string notice(void) {
        static std::string drawn;
        drawn.clear();
        track_overlay_hooks.text = [](uint32_t*, int, int, const char* text, uint32_t) {
            drawn = text;
            return 8 * (int)drawn.size();
        };
        std::vector<uint32_t> overlay(TRACK_OVERLAY_W * TRACK_OVERLAY_H, 0);
        track_mods_render_notification(overlay.data());
        track_overlay_hooks_set_defaults();
        return drawn;
    }
    static std::vector<int16_t> orientation(uint32_t actor, uint32_t at = ACTOR_ORIENTATION) {
        std::vector<int16_t> out;
        for (int i = 0; i < 9; i++) out.push_back((int16_t)LHU(actor + at + 2 * i));
        return out;
    }
};

TEST_F(TrackSpawn, WritesThePoseAndClearsTheMotion) {
    const uint32_t a = ACTOR;
    for (uint32_t off : {252u, 300u, 304u, 308u, 352u, 372u, 464u, 524u, 1584u, 2340u}) SW(a + off, 0x11111111u);
    SB(a + ACTOR_STATE, 7);
    SB(a + ACTOR_HELD, 1);
    SW(a + ACTOR_TRAVEL_1, (uint32_t)fx(31));
    SB(part_at(a, 1) + PART_FLAGS, 1);
    for (uint32_t k = 0; k < 4; k++) {
        SB(part_at(a, k) + PART_SUPPORTED, 1);
        SW(part_at(a, k) + PART_FORCE, 999);
    }
    // A pose with halves: 0.5 / 4096 steps round away from zero.
    tracks::spawn[0] = (float)(2000 + 0.5 / 4096);
    tracks::spawn[1] = (float)(-1.5 / 4096);
    tracks::spawn_rotation[0] = (float)(-0.5 / 4096);
    tracks::contact_frames = 5;
    const std::string log = spawn(a);
    EXPECT_EQ(position(a), (std::vector<int32_t>{fx(2000) + 1, -2, fx(80)}));
    EXPECT_EQ(position(a, ACTOR_POSITION_COPY), position(a));
    const std::vector<int16_t> want = {-1, 0, 0, 0, 4096, 0, 0, 0, 4096};
    EXPECT_EQ(orientation(a), want);
    EXPECT_EQ(orientation(a, ACTOR_ORIENTATION_COPY), want);
    for (uint32_t off : {252u, 300u, 304u, 308u, 352u, 372u, 464u, 524u, 1584u}) EXPECT_EQ(LW(a + off), 0u) << off;
    EXPECT_EQ(LW(a + ACTOR_SPAWN_TIMER), 2000u); // the contact step has run
    EXPECT_EQ(LBU(a + ACTOR_STATE), 0u);
    EXPECT_EQ(LBU(a + ACTOR_HELD), 0u);
    EXPECT_EQ(LBU(a + ACTOR_PHYSICS_MODE), 2u);
    EXPECT_EQ(LBU(a + ACTOR_SUPPORTED_PARTS), 4u);
    for (uint32_t k = 0; k < 4; k++) {
        EXPECT_EQ(LBU(part_at(a, k) + PART_SUPPORTED), 0u);
        EXPECT_EQ(LW(part_at(a, k) + PART_FORCE), 0u);
        EXPECT_EQ(word(part_at(a, k) + PART_COMPRESSION), k == 1 ? -fx(31) : -fx(25)) << k;
    }
    EXPECT_EQ(tracks::placed[0], a);
    char first[160];
    std::snprintf(first, sizeof first,
                  "track-diag: spawn actor=%08x step=5 source=native-or-initial-unclassified incoming_pos=2000.00 0.00 40.00\n", a);
    char last[96];
    std::snprintf(last, sizeof last, "track-mod: spawned actor %08x on external geometry\n", a);
    EXPECT_EQ(log, std::string(first) + last);
    // Before the first contact step the timer word is 0.
    tracks::contact_frames = 0;
    spawn(a);
    EXPECT_EQ(LW(a + ACTOR_SPAWN_TIMER), 0u);
}

TEST_F(TrackSpawn, CheckpointWinsOverTheGridPlace) {
    const uint32_t a = ACTOR;
    ASSERT_EQ(track_slot(a), 0);
    tracks::grid_ready = 1;
    tracks::grid_pose[0] = {{2100, 200, 90}, {0, -1, 0, 1, 0, 0, 0, 0, 1}, 1, 0, 0};
    spawn(a);
    EXPECT_EQ(position(a), (std::vector<int32_t>{fx(2100), fx(200), fx(90)}));
    EXPECT_EQ(orientation(a), (std::vector<int16_t>{0, -4096, 0, 4096, 0, 0, 0, 0, 4096}));
    // A checkpoint of this actor (not in its own slot's entry) and one of another.
    tracks::checkpoints[2] = {actor_at(1), 1, 1, {0, 2500, 90}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    tracks::checkpoints[4] = {a, 3, 1, {-2000, 100, 85}, {-1, 0, 0, 0, -1, 0, 0, 0, 1}};
    tracks::ai_state[0].saved_path_distance = 4321.5;
    tracks::ai_state[0].path_distance = 9999;
    tracks::ai_state[0].stuck_time = 700;
    spawn(a);
    EXPECT_EQ(position(a), (std::vector<int32_t>{fx(-2000), fx(100), fx(85)}));
    EXPECT_EQ(orientation(a), (std::vector<int16_t>{-4096, 0, 0, 0, -4096, 0, 0, 0, 4096}));
    EXPECT_EQ(tracks::ai_state[0].path_distance, 4321.5);
    EXPECT_EQ(tracks::ai_state[0].saved_path_distance, 4321.5);
    EXPECT_EQ(tracks::ai_state[0].located, 1u);
    EXPECT_EQ(tracks::ai_state[0].stuck_time, 0u);
    // Without the checkpoint the path distance starts unknown.
    tracks::checkpoints[4].valid = 0;
    spawn(a);
    EXPECT_EQ(tracks::ai_state[0].located, 0u);
    EXPECT_EQ(tracks::ai_state[0].path_distance, 0.0);
}

TEST_F(TrackSpawn, KeptLanesAndTheResetSlotState) {
    const uint32_t a = ACTOR;
    ASSERT_EQ(track_slot(a), 0);
    const struct {
        const char* what;
        float lane, target, preference;
        bool kept;
    } cases[] = {
        {"a lane", 80, 40, 0, true},
        {"a preference", 0, 12, -80, true},
        {"a NaN lane", NAN, 1, 0, true},
        {"none", 0, 55, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tracks::ai_state[0].lane = c.lane;
        tracks::ai_state[0].lane_target = c.target;
        tracks::ai_state[0].lane_preference = c.preference;
        tracks::road_frame[0].valid = 1;
        tracks::recovery[0].stuck_ticks = 9;
        tracks::route[0].has_previous = 1;
        tracks::route[0].next_gate = 1;
        tracks::barrier_state[3].owner = a;
        tracks::barrier_state[3].valid = 1;
        spawn(a);
        EXPECT_EQ(tracks::ai_state[0].lane_target, c.kept ? c.target : 0);
        EXPECT_EQ(tracks::ai_state[0].lane_preference, c.kept ? c.preference : 0);
        EXPECT_EQ(tracks::road_frame[0].valid, 0u);
        EXPECT_EQ(tracks::recovery[0].stuck_ticks, 0u);
        EXPECT_EQ(tracks::route[0].has_previous, 0u);
        EXPECT_EQ(tracks::route[0].next_gate, 1u);
        EXPECT_EQ(tracks::barrier_state[3].valid, 0u);
    }
}

TEST_F(TrackSpawn, GameProgressIsClearedOnlyForACarThatNeverMoved) {
    const uint32_t a = ACTOR;
    ASSERT_EQ(track_slot(a), 0);
    const struct {
        const char* what;
        uint32_t next_gate, laps, has_previous;
        bool cleared;
    } cases[] = {
        {"never moved", 0, 0, 0, true},
        {"passed a gate", 2, 0, 0, false},
        {"completed a lap", 0, 1, 0, false},
        {"has stepped", 0, 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SB(a + ACTOR_GATE_FLAGS, 1);
        SB(a + ACTOR_LAPS_DONE, 2);
        SW(a + ACTOR_LAP_TIMES, 31000);
        tracks::route[0] = {};
        tracks::route[0].next_gate = c.next_gate;
        tracks::route[0].laps = c.laps;
        tracks::route[0].has_previous = c.has_previous;
        spawn(a);
        EXPECT_EQ(LBU(a + ACTOR_GATE_FLAGS), c.cleared ? 0u : 1u);
        EXPECT_EQ(LBU(a + ACTOR_LAPS_DONE), c.cleared ? 0u : 2u);
        EXPECT_EQ(LW(a + ACTOR_LAP_TIMES), c.cleared ? 0u : 31000u);
    }
}

TEST_F(TrackSpawn, LocalViewsOfflineAndTheCameraSnap) {
    SB(GAME_VIEW_COUNT, 2);
    SB(GAME_CAMERAS[0] + CAMERA_TARGET, 5); // nobody
    SB(GAME_CAMERAS[1] + CAMERA_TARGET, 2);
    // A computer car takes no view; the first human car takes view 0 though no camera
    // follows it; the human car camera 1 follows takes view 1 and snaps that camera.
    spawn(actor_at(0));
    EXPECT_EQ(tracks::view_actors[0], 0u);
    SW(actor_at(1) + ACTOR_FLAGS, 1);
    tracks::camera_valid = 1;
    tracks::follow_motions[0].position[0] = 5;
    spawn(actor_at(1));
    EXPECT_EQ(tracks::view_actors[0], actor_at(1));
    EXPECT_EQ(tracks::camera_valid, 0u);
    EXPECT_EQ(tracks::follow_motions[0].position[0], 0);
    // Its follow frame is the pose's forward and up.
    EXPECT_EQ(tracks::follow_frames[0].valid, 1u);
    EXPECT_FLOAT_EQ(tracks::follow_frames[0].forward[1], 1);
    EXPECT_FLOAT_EQ(tracks::follow_frames[0].up[2], 1);
    EXPECT_EQ(LBU(GAME_CAMERAS[1] + CAMERA_SNAP), 0u);
    SW(actor_at(2) + ACTOR_FLAGS, 2);
    spawn(actor_at(2));
    EXPECT_EQ(tracks::view_actors[0], actor_at(1));
    EXPECT_EQ(tracks::view_actors[1], actor_at(2));
    EXPECT_EQ(LBU(GAME_CAMERAS[1] + CAMERA_SNAP), 1u);
    EXPECT_EQ(LBU(GAME_CAMERAS[0] + CAMERA_SNAP), 0u);
    // With one view the second camera is not looked at.
    tracks::view_actors[1] = 0;
    SB(GAME_VIEW_COUNT, 1);
    SB(GAME_CAMERAS[1] + CAMERA_SNAP, 0);
    spawn(actor_at(2));
    EXPECT_EQ(tracks::view_actors[1], 0u);
    EXPECT_EQ(LBU(GAME_CAMERAS[1] + CAMERA_SNAP), 0u);
}

TEST_F(TrackSpawn, OnlineTheLocalPlayersSlotTakesViewZero) {
    track_online_hooks.race_mode = [] { return 1; };
    ASSERT_EQ(track_online_hooks.local_player(), 0u);
    SW(actor_at(1) + ACTOR_FLAGS, 1);
    SW(actor_at(0) + ACTOR_FLAGS, 1);
    SB(GAME_VIEW_COUNT, 1);
    SB(GAME_CAMERAS[0] + CAMERA_TARGET, 1);
    spawn(actor_at(1)); // slot 0: the local player's
    spawn(actor_at(0)); // slot 1: the peer's, though the camera targets it by index
    EXPECT_EQ(tracks::view_actors[0], actor_at(1));
    EXPECT_EQ(tracks::view_actors[1], 0u);
}

TEST_F(TrackSpawn, NothingWithoutATrackForABadAddressOrANinthActor) {
    const std::vector<uint8_t> before = actor_bytes();
    tracks::loaded = 0;
    EXPECT_EQ(spawn(ACTOR), "");
    tracks::loaded = 1;
    EXPECT_EQ(spawn(0x801FFFF0u), "");
    for (uint32_t s = 0; s < TRACK_SLOTS; s++) tracks::slot_owner[s] = 0x80100000u + 16 * s;
    spawn(ACTOR);
    EXPECT_EQ(actor_bytes(), before);
    for (uint32_t s = 0; s < TRACK_SLOTS; s++) EXPECT_EQ(tracks::placed[s], 0u);
}

TEST_F(TrackSpawn, GridIsBuiltOnceEveryRacerIsPlaced) {
    SW(GAME_ACTOR_COUNT, 2);
    SB(GAME_RACE_SETUP + RACE_SETUP_RACERS, 2);
    // Driver indexes as the grid order: actor 0 drives fourth (odd), actor 1 first (even).
    SB(GAME_RACE_SETUP + RACE_SETUP_ROSTER_AT + 12, 3);
    SB(GAME_RACE_SETUP + RACE_SETUP_ROSTER_AT + ROSTER_BYTES + 12, 0);
    spawn(actor_at(0));
    EXPECT_EQ(tracks::grid_ready, 0u);
    const std::string log = spawn(actor_at(1));
    ASSERT_EQ(tracks::grid_ready, 1u) << log;
    for (uint32_t k = 0; k < 2; k++) {
        SCOPED_TRACE(k);
        ASSERT_EQ(tracks::grid_pose[k].valid, 1u);
        const float* p = tracks::grid_pose[k].position;
        EXPECT_EQ(position(actor_at(k)), (std::vector<int32_t>{fx(p[0]), fx(p[1]), fx(p[2])}));
        // 100 wide: (60 + 100) / 2 to the right for the odd key, to the left for the even one.
        const float lane = k == 0 ? 80 : -80;
        EXPECT_EQ(tracks::ai_state[k].lane, lane);
        EXPECT_EQ(tracks::ai_state[k].lane_target, lane);
        EXPECT_EQ(tracks::ai_state[k].lane_preference, lane);
        char line[128];
        std::snprintf(line, sizeof line, "track-ai: grid actor=%u order=%u pos=%.2f %.2f %.2f lane=%.1f\n", k,
                      k == 0 ? 3 : 0, p[0], p[1], p[2], lane);
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
    // Two columns of one row, behind the start: its cars are searched on the path by their first drive.
    EXPECT_NE(tracks::grid_pose[1].position[0], tracks::grid_pose[0].position[0]);
    for (uint32_t k = 0; k < 2; k++) {
        EXPECT_EQ(tracks::grid_pose[k].on_path, 0u);
        EXPECT_EQ(tracks::ai_state[k].located, 0u);
    }
    EXPECT_EQ(log.find("finds no level road"), std::string::npos) << log;
    // Later spawns keep the places.
    move_car(car, 0, 2500, 40, actor_at(0));
    spawn(actor_at(0));
    EXPECT_EQ(position(actor_at(0))[1], fx(tracks::grid_pose[0].position[1]));
}

// The spawn's grid on a road too narrow for two columns (200 wide under the start, no walls):
// every racer is put in single file on the road's middle, a row apart behind the start.
TEST_F(TrackSpawn, ANarrowRoadsGridStandsInSingleFile) {
    glb_track_free(&tracks::world);
    in_force_made(make_track(square(1900, -4000, 2100, 4000, 0)));
    SW(GAME_ACTOR_COUNT, 3);
    SB(GAME_RACE_SETUP + RACE_SETUP_RACERS, 3);
    for (uint32_t k = 0; k < 3; k++) {
        SB(GAME_RACE_SETUP + RACE_SETUP_ROSTER_AT + ROSTER_BYTES * k + 12, (uint8_t)k);
        spawn(actor_at(k));
    }
    ASSERT_EQ(tracks::grid_ready, 1u);
    for (uint32_t k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        ASSERT_EQ(tracks::grid_pose[k].valid, 1u);
        EXPECT_FLOAT_EQ(tracks::grid_pose[k].position[0], 2000);
        EXPECT_FLOAT_EQ(tracks::grid_pose[k].position[1], -280.0f * (float)k); // rows of 200 + 80
        EXPECT_EQ(word(actor_at(k) + ACTOR_POSITION), fx(2000));
    }
}

TEST_F(TrackSpawn, FailedFormationIsRetriedSixtyStepsLater) {
    SW(GAME_ACTOR_COUNT, 2);
    tracks::spawn[0] = 9000; // off the road: no supported place
    spawn(actor_at(0));
    const std::string retry = "track-ai: grid has no complete supported formation; retry scheduled\n";
    const std::string first = spawn(actor_at(1));
    EXPECT_NE(first.find(retry), std::string::npos);
    EXPECT_EQ(tracks::grid_ready, 0u);
    EXPECT_EQ(tracks::grid_retry_frame, 60u);
    // The first failure says so once, in the log and the notice; the retries do not again.
    const size_t said = first.find(retry + "track-mod: the grid of 2 cars finds no level road behind the start of ");
    EXPECT_NE(said, std::string::npos) << first;
    EXPECT_NE(first.find(" along its forward (about 800 track units are needed); the cars start at the start and "
                         "drive from there\n",
                         said),
              std::string::npos)
        << first;
    EXPECT_EQ(tracks::grid_notice_ticks, TRACK_NOTICE_TICKS);
    EXPECT_EQ(track_mods_has_notification(), 1);
    const std::string drawn = notice();
    EXPECT_EQ(drawn, "NO ROOM FOR THE GRID BEHIND THE START: CARS START AT THE START");
    EXPECT_EQ(tracks::grid_notice_ticks, TRACK_NOTICE_TICKS - 1) << "one drawn frame of the notice";
    const struct {
        uint32_t step;
        bool tried;
    } steps[] = {{30, false}, {59, false}, {60, true}, {100, false}, {120, true}};
    for (const auto& s : steps) {
        tracks::contact_frames = s.step;
        ::testing::internal::CaptureStderr();
        prepare_grid();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), s.tried ? retry : "") << s.step;
        if (s.tried) { EXPECT_EQ(tracks::grid_retry_frame, s.step + 60); }
    }
    // A racer count that does not match the placed cars: no grid, no line, no retry time.
    SW(GAME_ACTOR_COUNT, 3);
    tracks::contact_frames = 500;
    ::testing::internal::CaptureStderr();
    prepare_grid();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(tracks::grid_retry_frame, 180u);
    // Once the race clock runs, a grid that found no room is not tried again (formed then, it
    // would put every car back on it): the cars drive from where they are.
    EXPECT_EQ(grid_settled(), 0);
    SW(GAME_ACTOR_COUNT, 2);
    SW(GAME_RACE_CLOCK, 25);
    EXPECT_EQ(grid_settled(), 1);
    tracks::spawn[0] = 0;
    tracks::contact_frames = 240;
    ::testing::internal::CaptureStderr();
    prepare_grid();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(tracks::grid_ready, 0u);
    // Once the grid is made, the notice ends.
    SW(GAME_RACE_CLOCK, 0);
    tracks::contact_frames = 180;
    ::testing::internal::CaptureStderr();
    prepare_grid();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(tracks::grid_ready, 1u);
    EXPECT_EQ(tracks::grid_notice_ticks, 0u);
    EXPECT_EQ(grid_settled(), 1);
}

// A start whose forward points across a straight road 300 wide: the grid of three cars
// stands along the AI path behind the start, said once in the log and the notice, each car on
// its place facing up the road and found on the path where it stands (its path distance
// known, not searched in the path's first 1,500 units), its lane by its order key; the game's
// later reset of a car puts it there again, seated the same way. A grid behind the start on
// the oval seats no car.
TEST_F(TrackSpawn, AGridAlongThePathSeatsEachCarWhereItStands) {
    std::vector<made_triangle> road = square(-150, -6000, 150, 6000, 0);
    glb_track* made = make_track(road);
    made->path = (float(*)[3])std::malloc(2 * sizeof(float[3]));
    const float ends[2][3] = {{0, -6000, 0}, {0, 6000, 0}};
    std::memcpy(made->path, ends, sizeof ends);
    made->path_count = 2;
    glb_track_free(&tracks::world);
    in_force_made(made);
    ASSERT_EQ(track_ai_build(&tracks::ai_path, &tracks::world), 1);
    const float start[3] = {0, 0, 80}, across[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1}; // forward +x
    std::memcpy(tracks::spawn, start, sizeof start);
    std::memcpy(tracks::spawn_rotation, across, sizeof across);
    SW(GAME_ACTOR_COUNT, 3);
    SB(GAME_RACE_SETUP + RACE_SETUP_RACERS, 3);
    for (uint32_t k = 0; k < 3; k++) SB(GAME_RACE_SETUP + RACE_SETUP_ROSTER_AT + ROSTER_BYTES * k + 12, k);
    spawn(actor_at(0));
    spawn(actor_at(1));
    const std::string log = spawn(actor_at(2));
    ASSERT_EQ(tracks::grid_ready, 1u) << log;
    const std::string said = "track-mod: the grid of 3 cars finds no level road behind the start of ";
    EXPECT_NE(log.find(said), std::string::npos) << log;
    EXPECT_EQ(log.find(said), log.rfind(said)) << "said once";
    EXPECT_NE(log.find(" along its forward (about 800 track units are needed); the cars stand along the AI path "
                       "behind the start\n"),
              std::string::npos)
        << log;
    const std::string drawn = notice();
    EXPECT_EQ(drawn, "NO ROOM FOR THE GRID BEHIND THE START: CARS LINED UP ALONG THE AI PATH");
    for (uint32_t k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        const track_grid_slot& place = tracks::grid_pose[k];
        ASSERT_EQ(place.on_path, 1u);
        EXPECT_DOUBLE_EQ(place.path_distance, 6000 - 280.0 * (k / 2)); // rows of cars 200 long
        EXPECT_EQ(position(actor_at(k)), (std::vector<int32_t>{fx(place.position[0]), fx(place.position[1]),
                                                                fx(place.position[2])}));
        EXPECT_EQ(orientation(actor_at(k)), (std::vector<int16_t>{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}));
        const track_ai_state& ai = tracks::ai_state[k];
        EXPECT_EQ(ai.located, 1u);
        EXPECT_EQ(ai.path_distance, place.path_distance);
        EXPECT_EQ(ai.saved_path_distance, place.path_distance);
        EXPECT_EQ(ai.lane, k % 2 ? 80 : -80);
    }
    // The game's reset of car 2 (it moved on): back on its place, on the path there.
    move_car(car, 0, 3000, 40, actor_at(2));
    tracks::ai_state[2].path_distance = 9000;
    spawn(actor_at(2));
    EXPECT_EQ(position(actor_at(2))[1], fx(tracks::grid_pose[2].position[1]));
    EXPECT_EQ(tracks::ai_state[2].path_distance, tracks::grid_pose[2].path_distance);
    EXPECT_EQ(tracks::ai_state[2].located, 1u);
}

TEST_F(TrackSpawn, ResetTraceWithTrackStatsOnly) {
    tracks::diagnostic_reset_actor = ACTOR;
    tracks::diagnostic_reset_reason = "chassis-stuck";
    tracks::contact_frames = 12;
    SW(ACTOR + ACTOR_VELOCITY, (uint32_t)fx(-1.5));
    SB(ACTOR + ACTOR_FINISHED, 1);
    unsetenv("SK_TRACK_STATS");
    ::testing::internal::CaptureStderr();
    track_reset_trace_native(ACTOR, 0x80041384u, 0x80012345u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    setenv("SK_TRACK_STATS", "1", 1);
    ::testing::internal::CaptureStderr();
    track_reset_trace_native(ACTOR, 0x80041384u, 0x80012345u);
    const std::string log = ::testing::internal::GetCapturedStderr();
    unsetenv("SK_TRACK_STATS");
    char want[256];
    std::snprintf(want, sizeof want,
                  "track-diag: native_reset entry=80041384 caller=80012345 step=12 actor=%08x reason=chassis-stuck "
                  "pos=2000.000 0.000 40.000 velocity=-1.500 0.000 0.000 finished=1\n",
                  ACTOR);
    EXPECT_EQ(log, want);
    // The trace leaves the reason for the spawn, which reports and clears it.
    EXPECT_NE(spawn(ACTOR).find("source=chassis-stuck"), std::string::npos);
    EXPECT_EQ(tracks::diagnostic_reset_actor, 0u);
    EXPECT_EQ(tracks::diagnostic_reset_reason, nullptr);
}

} // namespace

namespace {

// The game's respawn and body set-up reach the spawn and the trace through their seam.
TEST_F(TrackSpawn, TheSeamCarriesTheSpawnAndTheTrace) {
    move_car(car, 0, 2500, 40);
    setenv("SK_TRACK_STATS", "1", 1);
    ::testing::internal::CaptureStderr();
    track_mods_reset_trace(ACTOR, 0x8004C478u, 0x80040000u);
    track_mods_spawn(ACTOR);
    const std::string log = ::testing::internal::GetCapturedStderr();
    unsetenv("SK_TRACK_STATS");
    EXPECT_EQ(log.find("track-diag: native_reset entry=8004c478 caller=80040000 step=0"), 0u) << log;
    EXPECT_NE(log.find("track-mod: spawned actor"), std::string::npos) << log;
    EXPECT_EQ(tracks::placed[0], ACTOR);
    EXPECT_EQ(position(ACTOR), (std::vector<int32_t>{fx(2000), 0, fx(80)}));
}

} // namespace

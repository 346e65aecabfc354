// The camera's queries on the written oval through the game's camera routines: a clip pulled
// short of a wall, left alone without a hit or at the sweep start, the car found through the
// body list; road bases from the slot's frame, the route and the start; the intro path of two
// and more points, in the start frame, and a path outside RAM refused with one line.
#include <cmath>

#include "runtime/tracks/track_cameras.h"
#include "tests/tracks/track_runtime.h"

using namespace track_runtime_test;

namespace {

constexpr uint32_t CLIP = 0x8005D094u, ROAD = 0x8005E984u;
constexpr uint32_t NODES = 0x80180000u, BODIES = 0x80180200u, CAMERA = 0x80180400u;
constexpr uint32_t FORWARD_OUT = 0x80180500u, UP_OUT = 0x80180520u;
constexpr uint32_t TRACK_DATA = 0x80181000u, INTRO_PATH = 0x80182000u;

struct TrackCameras : GuestTrack {
    car_spec car;
    void SetUp() override {
        GuestTrack::SetUp();
        in_force(loaded(oval()));
        plant_car(car);
        SB(ACTOR + ACTOR_INDEX, 3);
        // The body list: a body of another actor, then the car's.
        const uint32_t other = ACTOR + TRACK_ACTOR_BYTES;
        for (uint32_t i = 0; i < TRACK_ACTOR_BYTES; i += 4) SW(other + i, 0);
        SB(other + ACTOR_INDEX, 1);
        link(0, other, NODES + 16);
        link(1, ACTOR, 0);
        SW(GAME_BODY_LIST, NODES);
    }
    void link(uint32_t k, uint32_t actor, uint32_t next) {
        SW(NODES + 16 * k, BODIES + BODY_BYTES * k);
        SW(NODES + 16 * k + 8, next);
        SW(BODIES + BODY_BYTES * k + BODY_ACTOR, actor);
    }
    void camera_at(double x, double y, double z) {
        SW(CAMERA, (uint32_t)fx(x));
        SW(CAMERA + 4, (uint32_t)fx(y));
        SW(CAMERA + 8, (uint32_t)fx(z));
    }
    double camera(int i) { return word(CAMERA + 4 * i) / 4096.0; }
    static std::vector<int32_t> words(uint32_t at, uint32_t n) {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < n; i++) out.push_back(word(at + 4 * i));
        return out;
    }
};

TEST_F(TrackCameras, ClipPullsTheCameraShortOfTheWall) {
    camera_at(3500, 0, 70); // beyond the outer wall at 3,000
    EXPECT_EQ(guest_call(CLIP, 3, CAMERA), 1u);
    // 2 short of where the 12-unit sphere from (2000, 0, 70) first touches the wall.
    EXPECT_NEAR(camera(0), 3000 - 12 - 2, 1.0);
    EXPECT_NEAR(camera(1), 0, 1e-3);
    EXPECT_NEAR(camera(2), 70, 1e-3);
}

TEST_F(TrackCameras, ClipStartsAlongTheRoadFramesUp) {
    tracks::placed[5] = ACTOR;
    tracks::road_frame[5] = {{0, 1, 0}, {0.6f, 0, 0.8f}, 1};
    camera_at(3500, 18, 64);
    EXPECT_EQ(guest_call(CLIP, 3, CAMERA), 1u);
    // On the line from the car raised 30 along (0.6, 0, 0.8), i.e. from (2018, 0, 64).
    const double t = (camera(0) - 2018) / (3500 - 2018);
    EXPECT_GT(t, 0.5);
    EXPECT_LT(t, 1.0);
    EXPECT_NEAR(camera(1), 18 * t, 0.01);
    EXPECT_NEAR(camera(2), 64, 0.01);
}

TEST_F(TrackCameras, ClipLeavesTheCameraAloneWithoutAHit) {
    const struct {
        const char* what;
        uint32_t index;
        double x, y, z;
    } cases[] = {
        {"clear view", 3, 2500, 0, 70},
        {"camera at the sweep start", 3, 2000, 0, 70},
        {"index not in the body list", 2, 3500, 0, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        camera_at(c.x, c.y, c.z);
        EXPECT_EQ(guest_call(CLIP, c.index, CAMERA), 0u);
        EXPECT_EQ(words(CAMERA, 3), (std::vector<int32_t>{fx(c.x), fx(c.y), fx(c.z)}));
    }
    EXPECT_EQ(guest_call(CLIP, 3, 0), 0u);
    EXPECT_EQ(guest_call(CLIP, 3, 0x801FFFF8u), 0u); // its three words run past RAM
}

TEST_F(TrackCameras, BodyListWalkStopsAtBadNodesAndAfterEight) {
    camera_at(3500, 0, 70);
    const struct {
        const char* what;
        void (*spoil)();
    } cases[] = {
        {"node pointer outside RAM", [] { SW(NODES + 8, 0x00FFFFF0u); }},
        {"node running past RAM", [] { SW(NODES + 8, 0x801FFFFCu); }},
        {"null body", [] { SW(NODES, 0); }},
        {"body outside RAM", [] { SW(NODES, 0x1F000000u); }},
        // Eight nodes of the other actor in a ring: the car behind them is never reached.
        {"more than eight nodes", [] {
             for (uint32_t k = 0; k < 8; k++) SW(NODES + 16 * k + 8, k < 7 ? NODES + 16 * (k + 1) : NODES + 16 * 8);
             for (uint32_t k = 0; k < 8; k++) SW(NODES + 16 * k, BODIES);
             SW(NODES + 16 * 8, BODIES + BODY_BYTES);
             SW(NODES + 16 * 8 + 8, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        link(0, ACTOR + TRACK_ACTOR_BYTES, NODES + 16);
        link(1, ACTOR, 0);
        EXPECT_NE(track_body_list_actor(3), 0u);
        c.spoil();
        EXPECT_EQ(track_body_list_actor(3), 0u);
        EXPECT_EQ(guest_call(CLIP, 3, CAMERA), 0u);
    }
    // A body whose actor is not valid is skipped, not the end of the walk.
    link(0, 0x801FFF00u, NODES + 16);
    link(1, ACTOR, 0);
    EXPECT_EQ(track_body_list_actor(3), ACTOR);
}

TEST_F(TrackCameras, RoadBasisFromTheFrameTheRouteOrTheStart) {
    // The start frame faces -x (column 1 of the row-major rotation).
    const float start[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(tracks::spawn_rotation, start, sizeof start);
    const int32_t one = 4096;
    // From the start: no frame and no route.
    EXPECT_EQ(guest_call(ROAD, 3, FORWARD_OUT, UP_OUT), 1u);
    EXPECT_EQ(words(FORWARD_OUT, 4), (std::vector<int32_t>{-one, 0, 0, 0}));
    EXPECT_EQ(words(UP_OUT, 4), (std::vector<int32_t>{0, 0, one, 0}));
    // From the route: a path along +y.
    static float pts[2][3] = {{2000, -2000, 0}, {2000, 2000, 0}};
    tracks::world.path = pts;
    tracks::world.path_count = 2;
    EXPECT_EQ(guest_call(ROAD, 3, FORWARD_OUT, UP_OUT), 1u);
    EXPECT_EQ(words(FORWARD_OUT, 4), (std::vector<int32_t>{0, one, 0, 0}));
    // From the slot's frame, which wins over both.
    tracks::placed[2] = ACTOR;
    tracks::road_frame[2] = {{0.6f, 0.8f, 0}, {0, -0.6f, 0.8f}, 1};
    EXPECT_EQ(guest_call(ROAD, 3, FORWARD_OUT, UP_OUT), 1u);
    EXPECT_EQ(words(FORWARD_OUT, 4), (std::vector<int32_t>{fx(0.6f), fx(0.8f), 0, 0}));
    EXPECT_EQ(words(UP_OUT, 4), (std::vector<int32_t>{0, fx(-0.6f), fx(0.8f), 0}));
    tracks::world.path = nullptr;
    tracks::world.path_count = 0;
}

TEST_F(TrackCameras, RoadBasisRefusals) {
    std::memset(tracks::spawn_rotation, 0, sizeof tracks::spawn_rotation); // no start direction
    SW(FORWARD_OUT, 0x1234);
    EXPECT_EQ(guest_call(ROAD, 3, FORWARD_OUT, UP_OUT), 0u);
    tracks::spawn_rotation[4] = 1;
    EXPECT_EQ(guest_call(ROAD, 3, 0, UP_OUT), 0u);
    EXPECT_EQ(guest_call(ROAD, 3, FORWARD_OUT, 0x801FFFF4u), 0u);
    EXPECT_EQ(guest_call(ROAD, 4, FORWARD_OUT, UP_OUT), 0u);
    EXPECT_EQ(LW(FORWARD_OUT), 0x1234u);
    EXPECT_EQ(guest_call(ROAD, 3, FORWARD_OUT, UP_OUT), 1u);
}

struct TrackIntroCamera : TrackCameras {
    void SetUp() override {
        TrackCameras::SetUp();
        // The start at (0, 0, 80) facing -x: right +y, forward -x, up +z.
        const float start[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(tracks::spawn_rotation, start, sizeof start);
        tracks::spawn[0] = tracks::spawn[1] = 0;
        tracks::spawn[2] = 80;
        SW(GAME_TRACK_DATA, TRACK_DATA);
        SW(TRACK_DATA + TRACK_DATA_CAMERA_PATH, INTRO_PATH);
    }
    // (forward, right, up) offsets in the start frame as the point's words.
    static std::vector<int32_t> point(double f, double r, double u, double lf, double lr, double lu) {
        return {fx(-f), fx(r), fx(80 + u), 0, fx(-lf), fx(lr), fx(80 + lu), 0};
    }
};

TEST_F(TrackIntroCamera, PathsOfTwoAndMorePoints) {
    const std::vector<int32_t> k[5] = {point(380, 240, 200, -200, 0, 25), point(160, -180, 85, -150, -20, 20),
                                       point(-200, -240, 65, -320, 0, 25), point(-550, -160, 85, -200, 10, 30),
                                       point(-480, 0, 90, 120, 0, 30)};
    // Two points: keyframe 0 straight to keyframe 4.
    SW(TRACK_DATA + TRACK_DATA_CAMERA_POINTS, 2);
    track_mods_update_intro_camera();
    EXPECT_EQ(words(INTRO_PATH, 8), k[0]);
    EXPECT_EQ(words(INTRO_PATH + 32, 8), k[4]);
    // Five points: the keyframes themselves.
    SW(TRACK_DATA + TRACK_DATA_CAMERA_POINTS, 5);
    track_mods_update_intro_camera();
    for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(words(INTRO_PATH + 32 * i, 8), k[i]) << i;
    // Nine points: every other one halfway, through the smoothstep at 0.5.
    SW(TRACK_DATA + TRACK_DATA_CAMERA_POINTS, 9);
    track_mods_update_intro_camera();
    EXPECT_EQ(words(INTRO_PATH + 32, 8), point(270, 30, 142.5, -175, -10, 22.5));
    EXPECT_EQ(words(INTRO_PATH + 32 * 8, 8), k[4]);
    // Seventeen points: a quarter of the way, where the smoothstep gives 0.15625.
    SW(TRACK_DATA + TRACK_DATA_CAMERA_POINTS, 17);
    track_mods_update_intro_camera();
    const double s = 0.15625;
    EXPECT_EQ(words(INTRO_PATH + 32, 8),
              point(380 + (160 - 380) * s, 240 + (-180 - 240) * s, 200 + (85 - 200) * s, -200 + 50 * s, -20 * s, 25 - 5 * s));
}

TEST_F(TrackIntroCamera, PathsLeftAlone) {
    for (uint32_t i = 0; i < 64; i++) SW(INTRO_PATH + 4 * i, 0x5A5A5A5Au);
    const std::vector<uint8_t> before = guest_read(INTRO_PATH, 256);
    SW(TRACK_DATA + TRACK_DATA_CAMERA_POINTS, 1);
    track_mods_update_intro_camera();
    EXPECT_EQ(guest_read(INTRO_PATH, 256), before);
    SW(TRACK_DATA + TRACK_DATA_CAMERA_POINTS, 4);
    SW(TRACK_DATA + TRACK_DATA_CAMERA_PATH, 0);
    track_mods_update_intro_camera();
    SW(TRACK_DATA + TRACK_DATA_CAMERA_PATH, INTRO_PATH);
    tracks::loaded = 0;
    track_mods_update_intro_camera();
    tracks::loaded = 1;
    SW(GAME_TRACK_DATA, 0);
    track_mods_update_intro_camera();
    EXPECT_EQ(guest_read(INTRO_PATH, 256), before);
}

TEST_F(TrackIntroCamera, APathOutsideRamIsRefusedAndLoggedOnce) {
    const struct {
        uint32_t path, count;
    } cases[] = {{0x801FFFE0u, 2}, {INTRO_PATH, 0x08000000u}, {0x1F800000u, 2}, {INTRO_PATH, 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        track_cameras_forget();
        SW(TRACK_DATA + TRACK_DATA_CAMERA_PATH, c.path);
        SW(TRACK_DATA + TRACK_DATA_CAMERA_POINTS, c.count);
        const std::vector<uint8_t> tail = guest_read(0x801FFFE0u, 32);
        ::testing::internal::CaptureStderr();
        track_mods_update_intro_camera();
        track_mods_update_intro_camera();
        const std::string log = ::testing::internal::GetCapturedStderr();
        char line[128];
        std::snprintf(line, sizeof line, "track-mod: intro camera path 0x%08x of %u points lies outside RAM; left alone\n",
                      c.path, c.count);
        EXPECT_EQ(log, line);
        EXPECT_EQ(guest_read(0x801FFFE0u, 32), tail);
    }
}

} // namespace

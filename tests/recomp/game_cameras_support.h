// What the race cameras' tests share: the routines' addresses and the cameras' data, the
// doubles of the neighbours that other subsystems build (race phase and clock, actor lookup
// and count, the camera clip, the road frame and the camera path), the real system core's
// maths tables, engine slots and random generator, the world's camera-start services over a
// planted level header, and builders of actors, camera styles and camera starts.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/guest/guest.h"
#include "tests/support/console_division.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"

namespace camera_test {

// The cameras' routines.
constexpr uint32_t SETUP = 0x80036830u, RETURNS_ONE = 0x800369DCu, UPDATE = 0x800369E4u;
constexpr uint32_t CASE_CAR_MOUNTED = 0x80036C88u, CASE_CHASE = 0x80036F20u, CASE_FIXED = 0x80039320u;
constexpr uint32_t CASE_LOOK_AT = 0x80039360u, CASE_FROZEN = 0x80039A70u;
constexpr uint32_t SPRING = 0x80039D54u, READ_CAMERA = 0x8003A4F0u, LISTENER = 0x8003A5D4u;
constexpr uint32_t VIEW_BUTTON = 0x8003A664u, CHOICE = 0x8003A690u, NOTHING = 0x8003ABE4u;
constexpr uint32_t FLYBY_LENGTH = 0x8003ABECu, INTRO_START = 0x8003AC30u, INTRO_END = 0x8003AC6Cu;
constexpr uint32_t FLYBY_STEP = 0x8003ACBCu, SNAPSHOT_WRITE = 0x8003B610u, SNAPSHOT_READ = 0x8003BAFCu;
constexpr uint32_t SNAP = 0x8003BE8Cu, SHAKE = 0x8003BEBCu;
constexpr std::array<uint32_t, 5> CASES = {CASE_CAR_MOUNTED, CASE_CHASE, CASE_FIXED, CASE_LOOK_AT, CASE_FROZEN};

// Neighbours: doubles (race session, vehicle simulation, track queries) and the real
// system core.
constexpr uint32_t RACE_PHASE = 0x80034E88u, RACE_CLOCK = 0x8006122Cu;
constexpr uint32_t ACTOR_GET = 0x8004613Cu, ACTOR_COUNT = 0x8004616Cu;
constexpr uint32_t CLIP = 0x8005D094u, ROAD = 0x8005E984u, PATH_COUNT = 0x8005F9D4u, PATH_POINT = 0x8005F9E8u;
constexpr uint32_t RANDOM = 0x800145F0u, SINE = 0x80010ADCu, LENGTH = 0x80026650u, LERP = 0x8006B1A8u;
constexpr uint32_t MEMSET = 0x800A435Cu, START_COUNT = 0x8002137Cu, START_COPY = 0x80021390u;

// Data.
constexpr uint32_t CAMERAS = 0x80128F04u, ACTORS = 0x80128FCCu, ACTOR_SIZE = 2352, ACTOR_SLOTS = 6;
constexpr uint32_t RANGE = 0x800D2630u, NO_HUMAN = 0x800D2632u, VIEWS = 0x800D2633u;
constexpr uint32_t STYLE_COUNT = 0x800D2634u, STYLE_TABLE = 0x800D2638u;
constexpr uint32_t STYLES_ONE = 0x800BE94Cu, STYLES_TWO = 0x800BE9C4u, STYLES_NO_HUMAN = 0x800BEA3Cu;
constexpr uint32_t RANGE_TABLE = 0x800BE934u, JUMP_TABLE = 0x800CE0F4u;
constexpr uint32_t STYLE_COUNT_NO_HUMAN = 0x800D0E20u, STYLE_COUNT_HUMAN = 0x800D0E21u;
constexpr uint32_t SPEED_THRESHOLD = 0x80136A23u;
constexpr uint32_t SEED = 0x80142388u, ENGINE_TABLE = 0x8012FD30u, LEVEL_HEADER_WORD = 0x800D2540u;
constexpr uint32_t SETUP_RECORD = 0x80138C94u;
constexpr uint32_t LEVEL = 0x80170000u, STARTS = 0x80170100u, PATH = 0x80172000u;

// Camera record offsets.
constexpr uint32_t C_NUMBER = 0, C_POS = 4, C_VEL = 20, C_MATRIX = 36, C_BYTES = 54, C_PROJECTION = 68;
constexpr uint32_t C_MODE = 72, C_VIEW_INDEX = 73, C_TARGET = 74, C_BUTTON = 75, C_PREVIOUS = 76, C_SNAP = 77;
constexpr uint32_t C_CHOICE_TIMER = 80, C_IMPACT = 84, C_PULL_BACK = 88, C_INTRO = 92, C_BLEND = 96;
// Actor record offsets.
constexpr uint32_t A_FLAGS = 4, A_OFFSET = 252, A_POS = 268, A_VEL = 300, A_W312 = 312, A_SPEED = 316;
constexpr uint32_t A_MATRIX = 320, A_AT_REST = 528, A_CONTACTS = 1352, A_GROUNDED = 1355, A_WRECKED = 1580;
constexpr uint32_t A_BOOST = 1588, A_BOOST_SPEED = 1592, A_GROUND = 2288;
// The update's frame.
constexpr uint32_t UPDATE_FRAME = 384;
constexpr uint32_t UPDATE_SP = SANDBOX_SP - UPDATE_FRAME; // the update's sp when called by sandbox_call
constexpr uint32_t F_DT = 384, F_RA = 380, F_S8 = 376, F_S0 = 344, F_POSITION_POINTER = 340;
constexpr uint32_t F_WANTED_POINTER = 336, F_COARSE = 332, F_BOOST = 320, F_COUNTDOWN = 312, F_SPEED = 304;
constexpr uint32_t F_BOOST_SPEED = 300, F_INDEX = 296, F_CAMERA = 292, F_FLAGS = 288, F_MATRIX = 232;
constexpr uint32_t F_WANTED = 200, F_VELOCITY = 88, F_POINT = 72;

constexpr int32_t ONE = 4096;
constexpr int32_t QUARTER_TURN = 6434;

inline uint32_t camera(uint32_t i) { return CAMERAS + 100 * i; }
inline uint32_t actor(uint32_t i) { return ACTORS + ACTOR_SIZE * i; }

using vec3 = std::array<int32_t, 3>;
vec3 read_vec(uint32_t at);
void write_vec(uint32_t at, const vec3& v);
// Column c of the camera matrix of camera i, sign-extended.
vec3 camera_column(uint32_t i, uint32_t c);
vec3 camera_position(uint32_t i);

// The 20.12 product and quotient and the game's table length (the system core's, planted
// with a true square-root table) for expected values.
int32_t fx_mul(int32_t a, int32_t b);
int32_t table_length(const vec3& v);
// The look-at basis of a line of sight as the cameras build it: forward = d normalised, side
// = (forward.y, -forward.x, 0) normalised, up = side x forward normalised.
struct basis {
    vec3 side, forward, up;
};
basis look_at_model(const vec3& d);

// A camera path point: eye and look-at point, each x, y, z and a fourth word.
struct path_point {
    std::array<int32_t, 4> eye, look;
};

// The doubles of the neighbours other subsystems build.
struct race_world {
    uint32_t phase = 1;   // the race phase byte: 0 in the countdown
    uint32_t clock = 0;   // the race clock, ms
    uint32_t actor_count = 6;
    std::vector<path_point> path; // planted at PATH by install
    // The road frame under a car: answered when road_ok, with these vectors.
    bool road_ok = false;
    std::array<int32_t, 4> road_forward{}, road_up{};
    // The clip: sees the actor and the position's three words; may move them.
    std::function<void(uint32_t target, uint32_t position)> clip;
    std::vector<vec3> clip_seen;
    std::vector<uint32_t> clip_targets;
};
// Installs the doubles over `w` (kept by reference) and plants its path.
void install_world(race_world& w);
void plant_path(const std::vector<path_point>& path);

// A camera style entry of the table at `table`.
struct style {
    uint8_t mode;
    int32_t side, forward, up, carried, lift;
};
void put_style(uint32_t table, uint32_t i, const style& s);

// A camera start of the planted level (40 bytes at STARTS + 40 i).
struct camera_start {
    uint32_t flags;
    int32_t projection;
    std::array<int16_t, 9> orientation;
    uint8_t b26, b27;
    vec3 position;
};
void put_start(uint32_t i, const camera_start& s);
void set_start_count(uint32_t n);

// An actor's pose: position, reference offset, velocity (and its fourth word), orientation.
struct pose {
    vec3 position{}, offset{}, velocity{};
    int32_t velocity_w = 0;
    std::array<int16_t, 9> orientation = {ONE, 0, 0, 0, ONE, 0, 0, 0, ONE};
};
void put_pose(uint32_t i, const pose& p);

// The jump table in the order given (mode m runs entry m).
void plant_jump_table(const std::array<uint32_t, 5>& entries);

// Fills a camera record with a pattern (byte k = seed + k).
void fill_camera(uint32_t i, uint8_t seed);

// Calls a routine with up to four arguments; v0.
uint32_t call(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0);
// The update for one tick of dt ms.
inline void tick(uint32_t dt = 25) { call(UPDATE, dt); }

// The fixture: a fresh sandbox with the real system core's tables and engine slots, the
// world's camera-start services over an empty level, the doubles installed, offline.
class CameraTest : public ::testing::Test {
protected:
    race_world world;
    void SetUp() override;
    void TearDown() override;
    // One camera in use following actor 0 in mode m of a jump table in the natural order.
    void one_camera(uint32_t mode_case);
};

} // namespace camera_test

// What the vehicle simulation's tests share: the routines' and neighbours' addresses, the
// actor record's offsets as the record's description gives them, a fixture with the real
// system core (service tables, random numbers, maths with natural tables), the real C library
// and console, the world's car services, the frame clock and the input module's pulse, and
// logged doubles of every neighbour that another subsystem builds; a builder of synthetic car
// parameter blocks and set-up records, and small planters of actors and contact records.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "tests/support/console_division.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"

namespace vehicle_test {

// The routines of the vehicle simulation.
constexpr uint32_t SETUP = 0x8003BEECu, TEARDOWN = 0x8003C8CCu, HANDLING = 0x8004528Cu;
constexpr uint32_t ACTOR_ADDRESS = 0x8004613Cu, ACTOR_COUNT_QUERY = 0x8004616Cu, LOCAL_TEST = 0x80046178u;
constexpr uint32_t POSITIONS = 0x800408CCu, TICK = 0x8004064Cu, STEP_NONE = 0x80040644u;
constexpr uint32_t STEP_COMPUTER = 0x80040494u, STEP_DRIVE = 0x8003FBE4u;
constexpr uint32_t GEOMETRY = 0x80040A90u, AERO = 0x80041AF0u, DYNAMICS = 0x800427A8u;
constexpr uint32_t DYNAMICS_OFFSET = 0x80042A54u, DYNAMICS_RECORD = 0x80043008u, WHEELS = 0x80044FC4u;
constexpr uint32_t ASSIST = 0x8004B478u, AWARD = 0x8003C850u, CONTACT_TIMER = 0x8003CAECu;
constexpr uint32_t LANDING = 0x8003CB74u, AIR_DAMPING = 0x8003D5CCu, AIR_CONTROL = 0x8003D71Cu;
constexpr uint32_t RESPAWN = 0x80041384u, WRECK = 0x8004619Cu, ROLLOVER = 0x80046AC0u;
constexpr uint32_t LAUNCH = 0x80048FA4u, BOOST = 0x80049440u, SPEED_UP = 0x80049A8Cu;
constexpr uint32_t ENGINE_SOUND = 0x80045A84u, VIBRATION = 0x80045FF4u, VISUAL = 0x80049ECCu;
constexpr uint32_t REPLAY_WRITE = 0x8004A8FCu, REPLAY_READ = 0x8004AEF8u;

// Neighbours that other subsystems build (doubles in the fixture).
constexpr uint32_t GRID_SLOT = 0x8005CCC8u, MASS_PROPERTIES = 0x8006BDD8u, LINE_START = 0x8007C6FCu;
constexpr uint32_t AI_SETUP = 0x80079E58u, BODY_MAKE = 0x8004C478u, BODY_FREE = 0x8004C568u;
constexpr uint32_t LOAD_PROGRESS = 0x80034EACu, VOICE = 0x80036484u, AI_DRIVE = 0x80078ED8u;
constexpr uint32_t AI_STRATEGY = 0x8007937Cu, ORIENTATION_UPDATE = 0x8006C504u, RACE_CLOCK = 0x8006122Cu;
constexpr uint32_t SNAPSHOT = 0x8007FEB0u, AI_ROUTE = 0x8007A92Cu, AI_ROUTE_RESTORE = 0x8007A958u;
constexpr uint32_t DRIVETRAIN = 0x80060138u, STUNT = 0x80080148u, STUNT_MESSAGE = 0x80064DECu;
constexpr uint32_t AIR_HOLD = 0x80071BC0u, LINE_SEARCH = 0x8007C418u, LOOSE_REMOVE = 0x8007DA78u;
constexpr uint32_t RELINK = 0x8004C5F4u, CAMERA_SNAP = 0x8003BE8Cu, PICKUP_END = 0x80067D50u;
constexpr uint32_t CAMERA_IMPACT = 0x8003BEBCu, LOOSE_SPAWN = 0x8007C9B0u, WRONG_WAY = 0x8005C9B4u;
constexpr uint32_t CAMERA_READ = 0x8003A4F0u, VIEW_COUNT = 0x80068928u;
constexpr uint32_t CAR_ASSETS = 0x80021B88u, CAR_LOOKUP = 0x80021B58u;
// Service routines: the engine slots of the car visuals, the audio slots, the input pulse.
constexpr uint32_t WHEEL_STATE = 0x80020A14u, CAR_LEVEL = 0x8002BAD0u, CAR_SUPPORT = 0x80021830u;
constexpr uint32_t EFFECT_FLAGS = 0x8002BB0Cu, EFFECT_START = 0x80029E10u, EFFECT_RESET = 0x80029F04u;
constexpr uint32_t BOOST_EFFECT = 0x8002AF60u, EFFECT_END = 0x8002AFF4u;
constexpr uint32_t SOUND_EFFECT = 0x800157F8u, ENGINE_START = 0x80015EBCu, ENGINE_STOP = 0x80016004u;
constexpr uint32_t CAR_SOUND = 0x80016078u, SOUND_LEVEL = 0x80015B44u;
constexpr uint32_t PAD_PULSE = 0x8001B934u, CAR_POSE = 0x80020888u;
// Real routines of other subsystems.
constexpr uint32_t LENGTH = 0x80026650u, ORTHONORMALISE = 0x80025BE4u, FRAME_CLOCK = 0x80010E28u;

// Guest addresses.
constexpr uint32_t ACTORS = 0x80128FCCu, ACTOR_SIZE = 2352;
constexpr uint32_t ENGINE_TABLE = 0x8012FD30u, AUDIO_TABLE = 0x8012FE54u, INPUT_TABLE = 0x8012FCDCu;
constexpr uint32_t SEED = 0x80142388u;
constexpr uint32_t TUNING = 0x80136A18u;
constexpr uint32_t CAR_ASSET_RECORDS = 0x8011D8B0u;

inline uint32_t actor(uint32_t i) { return ACTORS + ACTOR_SIZE * i; }
inline uint32_t contact(uint32_t a, uint32_t k) { return a + 536 + 136 * k; }

// Offsets of the actor record (from the record's description).
namespace off {
constexpr uint32_t INDEX = 0, FLAGS = 4, STATE = 8, VIEW = 12, STEER = 16, THROTTLE = 20, BRAKE = 24;
constexpr uint32_t AIR_A = 28, AIR_B = 32, HANDBRAKE = 36, RESET = 37, BUTTON = 38, BOOST_BUTTON = 39;
constexpr uint32_t BUTTON_LAST = 40, BOOST_LAST = 41, BODY_STATE = 48, MASS = 224, INVERSE_MASS = 228;
constexpr uint32_t DOWN = 236, REFERENCE = 252, POSITION = 268, MOMENTUM = 284, VELOCITY = 300, SPEED = 316;
constexpr uint32_t ORIENTATION = 320, ANGULAR_MOMENTUM = 352, ANGULAR_VELOCITY = 464, FORCE = 484, TORQUE = 504;
constexpr uint32_t AT_REST = 528, REST_WORD = 532, COUNT = 1352, FRONT_COUNT = 1353, REAR_COUNT = 1354;
constexpr uint32_t GROUNDED = 1355, SUPPORTED = 1356, REVS = 1360, RPM = 1364, REVERSE = 1368;
constexpr uint32_t DRIVE_FORCE = 1376, BLOCK_B = 1384, START_STAMP = 1448, LAP_STAMP = 1464, BEST_LAP = 1496;
constexpr uint32_t LAP_DISTANCE = 1500, LAPS = 1504, RACE_POSITION = 1506, FINISHED = 1507;
constexpr uint32_t SPIN_RATE = 1508, ROTATION = 1524, PEAK = 1540, AIR_TIME = 1556, AIR_TOTAL = 1560;
constexpr uint32_t CONTACT_LAST = 1564, CONTACT_TIME = 1568, STUNT_POINTS = 1572, AIRBORNE = 1576;
constexpr uint32_t WRECKED = 1580, VOICE_PENDING = 1581, WRECK_TIME = 1584, BOOST_ACTIVE = 1588, BOOST_SPEED = 1592;
constexpr uint32_t PARAMS = 1596, BODY_CENTRE = 1904, BOX = 1920, LOAD = 1936, FRONT_DEFLECTION = 1940;
constexpr uint32_t REAR_DEFLECTION = 1944, RESPAWN_POSITION = 1948, RESPAWN_ORIENTATION = 1964;
constexpr uint32_t RESPAWN_CELL = 1996, ROUTE_STATE = 2000, BRAKE_DAMPING = 2148, NO_SURFACE_DRAG = 2149;
constexpr uint32_t REQUEST = 2153, AIR_APPLIED = 2154, AIR_ARMING = 2155, BOOSTS = 2164, CALLOUT_DONE = 2165;
constexpr uint32_t HOLD = 2166, HOLD_MODE = 2168, HOLD_AXIS = 2172, DRIVE_MODE = 2193;
constexpr uint32_t SUPPORT_FLAG = 2226, SUPPORT_POINT = 2228, SUPPORT_NORMAL = 2244, SUPPORT_DISTANCE = 2260;
constexpr uint32_t BODY = 2312, SIDE_TIMER = 2316, END_TIMER = 2320, ROOF_TIMER = 2324, ROOF_ROLL = 2328;
constexpr uint32_t ROOF_SIDE = 2329, STUCK = 2332, LAST_COLLISION = 2336, GRACE = 2340, RESPAWN_MARK = 2344;
} // namespace off

// Offsets of the car parameter block (relative to the block, actor + 1596).
namespace param {
constexpr uint32_t FRONT_DRIVE = 0, FRONT_STEER = 1, REAR_DRIVE = 2, REAR_STEER = 3, MASS = 8;
constexpr uint32_t FORCE_FORWARD = 12, FORCE_UP = 16, BRAKING = 20, BRAKING_FRONT = 24, DRAG = 28;
constexpr uint32_t LIFT_FACTOR_FRONT = 32, LIFT_FACTOR_REAR = 36, LIFT_FRONT = 40, LIFT_REAR = 44;
constexpr uint32_t FRONT_SPRING = 48, FRONT_GRIP = 52, FRONT_DAMP_IN = 60, FRONT_DAMP_OUT = 64, FRONT_RIDE = 68;
constexpr uint32_t REAR_SPRING = 72, REAR_GRIP = 76, REAR_DAMP_IN = 84, REAR_DAMP_OUT = 88, REAR_RIDE = 92;
constexpr uint32_t AIR_GAINS = 96, DIFFICULTY = 116, SWITCHES = 120, CONTACTS = 124, CENTRE = 128, BOX = 144;
constexpr uint32_t POINTS = 160, HALF_WIDTHS = 256, RADII = 280;
} // namespace param

// Offsets of a contact record.
namespace rec {
constexpr uint32_t POINT = 0, HALF_WIDTH = 16, RADIUS = 20, FLAGS = 24, DIRECTION = 28, WORLD = 44;
constexpr uint32_t TOUCHING = 60, SURFACE = 61, NORMAL = 64, GROUND = 80, GROUND_VELOCITY = 96;
constexpr uint32_t GRIP = 112, SPRING = 116, SLIDING = 120, SUSPENSION = 124, ANGLE = 128, RATE = 132;
} // namespace rec

// The game's fixed point, as the descriptions state it (the test's own models).
inline int32_t fm(int64_t a, int64_t b) { return (int32_t)(uint32_t)(uint64_t)(((int64_t)(int32_t)a * (int64_t)(int32_t)b) >> 12); }
constexpr int32_t MPH = 72089;

// Signed word and halfword reads and writes.
inline int32_t rd(uint32_t a) { return (int32_t)LW(a); }
inline int16_t rh(uint32_t a) { return (int16_t)LHU(a); }
inline void wr(uint32_t a, int32_t v) { SW(a, (uint32_t)v); }
inline void wv(uint32_t a, int32_t x, int32_t y, int32_t z) {
    wr(a, x);
    wr(a + 4, y);
    wr(a + 8, z);
}
inline int64_t rd64(uint32_t a) { return (int64_t)((uint64_t)LW(a) | (uint64_t)LW(a + 4) << 32); }
inline void wr64(uint32_t a, int64_t v) {
    SW(a, (uint32_t)v);
    SW(a + 4, (uint32_t)((uint64_t)v >> 32));
}
void set_orientation(uint32_t a, const int16_t (&m)[9]);
void set_identity(uint32_t a);

// What the doubles of the neighbours answer; reset for every test.
struct neighbour_answers {
    uint32_t race_clock = 0;
    uint32_t views = 1;
    std::vector<std::vector<int32_t>> cameras = {{0, 0, 0}}; // each view's camera position
    // Start-grid slot: writes the point and the quaternion (default: point (slot x 100, 50,
    // 10) in whole units, the identity quaternion).
    std::function<void(uint32_t slot, uint32_t point, uint32_t quaternion)> grid;
    // Racing-line start point: 0 (no racing line) unless set; writes the point when it answers 1.
    std::function<uint32_t(uint32_t slot, uint32_t point)> line_start;
    // Racing-line respawn search: 0 (no racing line) unless set.
    std::function<uint32_t(const sandbox_args&)> line_search;
    std::function<void(uint32_t actor)> drivetrain; // nothing unless set
    uint32_t car_files = 1;                          // what the car files' loader answers
    uint8_t stunt_boosts = 0;                        // the stunt classification's results
    uint16_t stunt_text = 0;
    uint32_t stunt_points = 0;
    uint32_t route_state = 0x80172000u;              // the computer driver's record + 8
};
extern neighbour_answers answers;

// The order in which the doubles were called: "name" or "name(a0)".
extern std::vector<std::string> calls;
bool called(const std::string& name);
size_t count_of(const std::string& name);
// Installs a logged double at addr; `body` may set results.
void logged(uint32_t addr, const std::string& name, bool with_a0 = false,
            std::function<void(const sandbox_args&)> body = nullptr);
// A logged pass-through around the real routine at addr.
void logged_real(uint32_t addr, const std::string& name, bool with_a0 = false);

// Plants the tuning block: every byte `fill` unless set afterwards.
void plant_tuning(uint8_t fill = 100);
void set_tuning(uint32_t offset, uint8_t v);
inline void set_seed(uint32_t s) { SW(SEED, s); }
inline uint32_t seed(void) { return LW(SEED); }
void set_frame_clock_ms(uint32_t ms);
void set_race_clock(uint32_t ms); // what the race clock double answers

// A synthetic car: its parameter block and its second block.
struct car_model {
    std::vector<uint8_t> params = std::vector<uint8_t>(308, 0);
    std::vector<uint8_t> block_b = std::vector<uint8_t>(64, 0);
    void byte(uint32_t at, uint8_t v) { params[at] = v; }
    void word(uint32_t at, int32_t v);
    int32_t word_at(uint32_t at) const;
    void point(uint32_t k, int32_t x, int32_t y, int32_t z);
};
// A four-wheeled car with front steering and rear drive, plausible dimensions and springs.
car_model standard_car(uint8_t contacts = 4);
// Copies the blocks into an actor as the car parameter service would.
void plant_car(uint32_t a, const car_model& m);

// A race set-up record at `setup` with `count` roster entries (kind, view slot, grid slot).
struct roster_entry {
    uint8_t kind, view_slot, grid_slot;
};
constexpr uint32_t SETUP_RECORD = 0x80138C94u;
void plant_setup(uint32_t setup, uint32_t flags, uint32_t options, uint8_t difficulty,
                 const std::vector<roster_entry>& roster);
// Model files for car slots 0..n-1 as the world's model check reads them (car i's blocks at
// i's asset record), with car objects the pose service can write.
void plant_models(const std::vector<car_model>& cars);
uint32_t car_object(uint32_t slot); // the first object of car `slot`
constexpr uint32_t COLLISION_BODIES = 0x80170000u, CELL_RECORDS = 0x80171000u;
uint32_t body_of(uint32_t i);
uint32_t cell_of(uint32_t i);

// A car standing ready to drive on four contacts: the handling set-up's records from the
// standard car, mass, orientation, body and cell, grounded counts.
void plant_driving_actor(uint32_t i, uint8_t contacts = 4);
// Marks every record of actor a as touching flat ground (normal +z) at its world point.
void put_on_ground(uint32_t a, int32_t spring, int32_t grip = 4096);

// Test fixture: the runtime, the tables, the real neighbours and the doubles.
class VehicleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static uint32_t call(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        R[4] = a0;
        R[5] = a1;
        R[6] = a2;
        R[7] = a3;
        return sandbox_call(addr);
    }
    // Online race mode with this machine's player.
    static void go_online(uint32_t local_player);
    static void set_actor_count(uint32_t n) { SW(guest_data_addr("actor_count"), n); }
    // a0..a3 and the first six stack words of a double's call, as they were at the call.
    static std::vector<uint32_t> args_of(uint32_t addr, size_t call_index = 0);
    static size_t calls_to(uint32_t addr);
};

} // namespace vehicle_test

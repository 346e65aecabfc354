// What the tests of the computer drivers and the racing line share: the routines' and the
// globals' addresses, the records' offsets as their descriptions give them, the game's fixed
// point as the test's own model, a builder of route files (points, deltas, jumps, forks,
// markers, start nodes, a respawn table), and a fixture over the vehicle simulation's (the
// real system core, actor set-up, control step, reset, crash routine and driver tick, doubles
// of what is not built) with the real file system over a test-made data file, the real race
// clock, and every routine of the computer drivers real.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/recomp/game_vehicle_support.h"
#include "tests/support/console_division.h"
#include "tests/support/fixtures/data_file.h"
#include "tests/support/tempdir.h"

namespace ai_test {

using vehicle_test::actor;
using vehicle_test::rd;
using vehicle_test::rh;
using vehicle_test::rd64;
using vehicle_test::wr;
using vehicle_test::wr64;
using vehicle_test::wv;
namespace off = vehicle_test::off;

// The routines.
constexpr uint32_t ROUTE_LOAD = 0x8007B19Cu, ROUTE_FREE = 0x8007B35Cu, LAP_LENGTH_OF = 0x8007C790u;
constexpr uint32_t DECODE = 0x8007B388u;
constexpr uint32_t DECODE_STEPS[5] = {0x8007B3D8u, 0x8007B4BCu, 0x8007B540u, 0x8007B55Cu, 0x8007B694u};
constexpr uint32_t PLACE = 0x8007B6B0u, QUERY = 0x8007B830u;
constexpr uint32_t QUERY_JUMP = 0x8007B8C8u, QUERY_FORK = 0x8007B8D4u, QUERY_POINT = 0x8007B98Cu, QUERY_MARKER = 0x8007B9A0u;
constexpr uint32_t RESPAWN_SEARCH = 0x8007C418u, START_PLACE = 0x8007C6FCu;
constexpr uint32_t DISTANCE_OF = 0x8007973Cu, LERP = 0x8007977Cu, AI_INIT = 0x800797F0u;
constexpr uint32_t SECOND_INIT = 0x80079CC4u, AI_FREE = 0x80079E50u, CAR_SETUP = 0x80079E58u;
constexpr uint32_t KNOCK_RESPONSE = 0x80078EF8u, BOOKKEEPING = 0x8007937Cu;
constexpr uint32_t LIVE_CURSOR = 0x8007A92Cu, REARM = 0x8007A958u;
constexpr uint32_t DRIVE_BODY = 0x8007265Cu, DRIVE_PASS = 0x80078ED8u;
// Neighbours met for real.
constexpr uint32_t ACTOR_SETUP = 0x8003BEECu, CONTROL_STEP = 0x80040494u, DRIVER_TICK = 0x8004064Cu;
constexpr uint32_t RESET = 0x80041384u, CRASH = 0x8004619Cu, WORLD_INIT = 0x8004C334u;
constexpr uint32_t RACE_CLOCK_READ = 0x8006122Cu, TUNING_LOAD = 0x800800D0u;
constexpr uint32_t HEAP_ALLOC = 0x80012D50u, HEAP_FREE = 0x80012D70u, FILE_SIZE = 0x800131E4u, FILE_LOAD = 0x80013238u;

// Globals.
constexpr uint32_t RECORDS = 0x801315F4u, RECORD_SIZE = 592, HEADER = 0x801323D4u;
constexpr uint32_t ROUTE_BUFFER = 0x800D2714u, MIRROR = 0x800D0FECu;
constexpr uint32_t LAP_LENGTH = 0x800D26DCu, LAP_COUNT = 0x800D26E0u, PACE_SCALE = 0x800D26E4u;
constexpr uint32_t PACE_MIN = 0x800D26E8u, PACE_MAX = 0x800D26ECu, LEAD_GOAL = 0x800D26F0u;
constexpr uint32_t DIFFICULTY = 0x800D26F4u, LEAD_TOLERANCE = 0x800D26F8u, LAST_LAP_LEAD = 0x800D26FCu;
constexpr uint32_t LAP_COUNT_BYTE = 0x800D2700u, HUMAN_COUNT = 0x800D2701u, FIRST_HUMAN = 0x800D2704u;
constexpr uint32_t SECOND_HUMAN = 0x800D2708u, FIXED_SET = 0x800D270Cu, AI_SEED = 0x800D2710u;
constexpr uint32_t TRACK_NAME = 0x800D0FE4u, RACE_CLOCK = 0x800D0E34u, ACTOR_COUNT = 0x800D263Cu;
constexpr uint32_t TUNING = 0x80136A18u, SETUP_RECORD = 0x80138C94u;
constexpr uint32_t DECODE_TABLE = 0x800CE278u, QUERY_TABLE = 0x800CE290u;

inline uint32_t record(uint32_t i) { return RECORDS + RECORD_SIZE * i; }
inline uint32_t cursor_of(uint32_t i) { return record(i) + 8; }

// Offsets of the route cursor.
namespace cur {
constexpr uint32_t POS = 0, WIDTH_POS = 16, WIDTH_NEG = 20, TURN = 24, FLAGS = 28, LAP_LEFT = 32, MARKER = 36;
constexpr uint32_t FORK_COUNT = 40, FORK_TAGS = 44, FORK_WEIGHTS = 52, FORK_CHOICE = 84, PREV = 88, NEXT = 104;
constexpr uint32_t PREV_WIDTH_POS = 120, PREV_WIDTH_NEG = 124, NEXT_WIDTH_POS = 128, NEXT_WIDTH_NEG = 132;
constexpr uint32_t NODE_OFFSET = 136, LENGTH = 140, PROGRESS = 144, SIZE = 148;
} // namespace cur

// Offsets of the ai_driver_record.
namespace rec {
constexpr uint32_t INDEX = 0, ACTOR = 4, CURSOR = 8, LAP_LEFT = 40, IN_USE = 156, TARGET = 160, PREV_TARGET = 176;
constexpr uint32_t LINE = 192, PREV_LINE = 208, MATRIX = 224, UP_RING = 256, UP_INDEX = 304, FORWARD_RING = 308;
constexpr uint32_t FORWARD_INDEX = 356, UP = 360, FORWARD = 376, LATERAL = 392, GOAL = 396, OFFSET_SPEED = 400;
constexpr uint32_t OFFSET_ACCEL = 404, MIRROR = 408, PACE_PERCENT = 412, ADVANCE = 416, RAMP = 420, DISTANCE = 424;
constexpr uint32_t KNOCK_OFFSET = 428, KNOCK_MOMENTUM = 444, SPIN_RATE = 464, SPIN_TORQUE = 488, KNOCK_STATE = 504;
constexpr uint32_t KNOCK_PACE = 508, KNOCK_SIDE = 512, PACE_MIN = 516, PACE_MAX = 520, PACE_FACTOR = 524;
constexpr uint32_t PACE_TIME = 528, DRIFT_GOAL = 532, DRIFT_ANGLE = 536, DRIFT_DIRECTION = 540, STUNT = 544;
constexpr uint32_t JUMP_TOTAL = 548, TAKEOFF = 552, BOTCH = 584, MODE_COPY = 588, RELEASE = 589;
} // namespace rec

// More actor offsets than the vehicle's tests name.
namespace act {
constexpr uint32_t INVERSE_INERTIA = 136, GRAVITY = 232, WORLD_INERTIA = 376, ENGINE_TOP = 1384, ENGINE_IDLE = 1388;
constexpr uint32_t REAR_STEER = 1599, MASS_PARAMETER = 1604, FRONT_RIDE = 1664, REAR_RIDE = 1688, FLIP_RATE = 1692;
constexpr uint32_t ROLL_RATE = 1696, SPIN_RATE = 1700, PACE = 1704, PACE_HARD = 1708, PERMISSIONS = 1716;
constexpr uint32_t CENTRE_Z = 1912, GROUND_CONTACT = 2288, GROUND_NORMAL = 2292, AFTER_NORMAL = 2308;
} // namespace act

// The game's fixed point, as the descriptions state it.
inline int32_t mul(int64_t a, int64_t b) { return vehicle_test::fm(a, b); }
int32_t fdiv(int32_t a, int32_t d);                 // div: two truncating divisions, the console's rules
inline int32_t gdiv(int32_t a, int32_t d) { return console_fixed_div(a, d); }
int32_t quotient(int32_t a, int32_t d);             // a / d with the console's results
constexpr int32_t U = 4096;
uint32_t model_length(int32_t x, int32_t y, int32_t z); // through the planted square-root table

// ---------------------------------------------------------------------------
// Route files

struct respawn_point {
    uint16_t tag, key;
    int16_t pos[3], dir[3];
};
struct fork_way {
    uint32_t tag;
    std::string to;                 // a label
    std::vector<uint8_t> weights;   // up to 16 bytes, the rest 0
};
class route_builder {
public:
    std::vector<uint8_t> nodes;
    uint32_t lap_length = 123456;
    uint16_t magic = 0xDF00;
    std::vector<std::string> starts = std::vector<std::string>(6); // label per start slot ("" = offset 0)
    std::vector<respawn_point> respawns;
    int32_t node_bytes_claim = -1, respawn_bytes_claim = -1;  // header values to write instead

    uint16_t here(void) const { return (uint16_t)nodes.size(); }
    void label(const std::string& name) { labels[name] = here(); }
    uint16_t at(const std::string& name) const { return labels.at(name); }
    uint16_t point(int32_t x, int32_t y, int32_t z, uint8_t wa, uint8_t wb, uint16_t flags = 0, uint16_t span = 0);
    uint16_t delta(int16_t dx, int16_t dy, int16_t dz, uint8_t wa, uint8_t wb);
    uint16_t jump(const std::string& to);
    uint16_t jump_to(uint16_t offset);
    uint16_t fork(const std::vector<fork_way>& ways);
    uint16_t marker(uint8_t value);
    void raw(std::initializer_list<uint8_t> bytes) { nodes.insert(nodes.end(), bytes); }
    std::vector<uint8_t> file(void) const;

private:
    std::map<std::string, uint16_t> labels;
    std::vector<std::pair<size_t, std::string>> fixups;
};

// A looping route: a square of side 800 units around (0, 0, 0) at height 0, points every 100
// units (widths 10 and 8), starting at (0, -400); start slots 0..5 on its first six points.
route_builder square_loop(void);

// ---------------------------------------------------------------------------
// The fixture

// The real file system over a data file in `dir` whose one package holds `files` (the kernel
// heap set up too when asked), engine services +260 and +264 in their words; and its end.
void start_data_files(const temp_dir& dir, const std::vector<data_file_member>& files, bool with_heap);
void stop_data_files(void);
// The data the computer drivers' routines read: the angle tables, the formatter's, the
// route file's name formats, the AI's track name and the two jump tables.
void plant_ai_data(void);

class AiTest : public vehicle_test::VehicleTest {
protected:
    temp_dir dir;
    void SetUp() override;
    void TearDown() override;
    // The real file system over a data file whose package holds `files`.
    void start_files(const std::vector<data_file_member>& files);
    // The route as the file "TRACK2LIN" loaded by the real loader for a set-up record with
    // the text "track", variant 2 and `flags`; v0 of the loader.
    uint32_t load_route(const std::vector<uint8_t>& file, uint32_t flags = 0);
    // The loader for that set-up record over the files already started.
    static uint32_t load_again(uint32_t flags = 0);
    static void custom_track(bool on);
    static void set_ai_seed(uint32_t s) { SW(AI_SEED, s); }
    // The next value of the AI's random word from s, and a draw below n from it.
    static uint32_t next_seed(uint32_t s) { return s * 1664525u + 1013904223u; }
    // A query of the cursor at c by `step` with the up vector (0, 0, 4096).
    static uint32_t query(uint32_t c, int32_t step, uint32_t flag = 0, int32_t ux = 0, int32_t uy = 0, int32_t uz = U);
};

// Plants actor i as a computer-driven car standing at p with the identity orientation,
// grounded on a flat road (normal +z), mass 2.0, engine top 8.0 and idle 1.0, four contacts of
// radius 12.0, and a record linked to it (as the AI init links them).
void plant_computer_actor(uint32_t i, int32_t x, int32_t y, int32_t z);

// What the placement and the steering passes make of record i and its actor in a tick, from
// the record's points after it: the actor on the target point, the velocity of the line's
// motion (cut to 2304.0), the speed, engine and throttle words, the grounded count, the
// steering word and each wheel's spin.
constexpr int32_t VELOCITY_PER_UNIT = 164482; // gdiv(4096, 102): one unit a tick in units a second
void expect_placed(uint32_t i);

} // namespace ai_test

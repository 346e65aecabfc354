// What the tests of the collision world and the body dynamics share: the routines' and the
// neighbours' addresses, the world's words, the maths tables, readers of the world lists, a
// builder of track collision files with the three-cell track most tests drive on, cars, and
// the system core's file system over a test-made data file.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/guest/guest.h"
#include "tests/recomp/game_system_support.h"
#include "tests/support/console_division.h"
#include "tests/support/fixtures/data_file.h"
#include "tests/support/fixtures/track_collision.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

namespace physics_test {

using game_system::call;

// The routines of this batch.
constexpr uint32_t LIST_SETUP = 0x8005C7A8u, LIST_CLEAR = 0x8005C810u, LIST_INSERT = 0x8005C864u;
constexpr uint32_t LIST_REMOVE = 0x8005C8F0u;
constexpr uint32_t PHYSICS_STEP = 0x8005148Cu;
constexpr uint32_t RIGID_SETUP = 0x8006BDD8u, RIGID_STEP = 0x8006C504u, BOX_INERTIA = 0x80071940u;
constexpr uint32_t WORLD_INIT = 0x8004C334u, WORLD_FREE = 0x8004C3E8u, TRACK_LOAD = 0x8004C084u;
constexpr uint32_t TRACK_MIRROR = 0x8005CD38u, CELL_LOOKUP = 0x8004DC50u;
constexpr uint32_t CAR_BODY = 0x8004C478u, FULL_CAR_SETUP = 0x8004C714u, POINT_CAR_SETUP = 0x8004CCC4u;
constexpr uint32_t BODY_ADD = 0x8004D798u, BODY_REMOVE = 0x8004DA1Cu, CAR_TEARDOWN = 0x8004C568u;
constexpr uint32_t CAR_RELINK = 0x8004C5F4u, BODY_TRANSFORMS = 0x8004E47Cu;
constexpr uint32_t OVERLAP_TEST = 0x8004ED4Cu, BOX_CONTACT = 0x8005001Cu;
constexpr uint32_t CONTACT_CASES[15] = {0x8005025Cu, 0x800502A4u, 0x800502C8u, 0x80050310u, 0x80050358u,
                                        0x800503A0u, 0x800503E8u, 0x80050430u, 0x80050478u, 0x8005049Cu,
                                        0x800504E4u, 0x8005052Cu, 0x80050550u, 0x80050598u, 0x800505E0u};

// Neighbours: the stages and the follow-up of the physics step's second part, the crash
// handler, the racing line's node count, the trigger state and the track animations.
constexpr uint32_t STAGES[6] = {0x800515E0u, 0x80051BC0u, 0x800536B4u, 0x80054964u, 0x800572F0u, 0x8005A4CCu};
constexpr uint32_t FOLLOW_UP = 0x8005C3A4u, CRASH = 0x8004619Cu, NODE_COUNT = 0x8007C790u;
constexpr uint32_t TRIGGERS_SETUP = 0x8006A180u, TRIGGERS_FREE = 0x8006A1C8u, ANIMATION_ENABLE = 0x8007F628u;
constexpr uint32_t HEAP_ALLOC = 0x80012D50u, HEAP_FREE = 0x80012D70u, LENGTH = 0x80026650u;
constexpr uint32_t FILE_SIZE = 0x800131E4u, FILE_LOAD = 0x80013238u, KEEP_TRACK_DATA = 0x8001E738u;

// The collision world's words and tables.
constexpr uint32_t WORLD_TICK = 0x800D2654u, TRACK_DATA = 0x800D2658u;
constexpr uint32_t ALL_BODIES = 0x800D265Cu, TRACKED = 0x800D2660u, FULL_CARS = 0x800D2664u;
constexpr uint32_t CAR_BODIES = 0x800D2668u, SOLVER = 0x800D266Cu, POINT_CARS = 0x800D2670u;
constexpr uint32_t TRACK_CONTACTS = 0x800D2674u, PAIR_CONTACTS = 0x800D2676u, OPTION_WORD = 0x800D2678u;
constexpr uint32_t NODE_COUNT_WORD = 0x800D267Cu, GATE_COUNT = 0x800D2680u, FREE_HEAD = 0x800D2684u;
constexpr uint32_t PAIR_TABLE = 0x8012C96Cu, OVERLAPS = 0x8012CBECu, PAIR_AXES = 0x8012CC2Cu;
constexpr uint32_t IDS = 0x8012DC2Cu, GATES = 0x8012DCACu, POOL = 0x8012DCDCu;
constexpr uint32_t SAVED_SP = 0x1F8003FCu, STAGE_STACK = 0x1F8003E4u;
constexpr uint32_t WORLD_DRAWING_TRACK = 0x800D257Cu; // what engine service +96 keeps
constexpr uint32_t ENGINE_TABLE = 0x8012FD30u;
constexpr uint32_t ACTORS = 0x80128FCCu, ACTOR_SIZE = 2352;

// ---------------------------------------------------------------------------
// Maths tables: the square-root table exact (entry m = round(1024 sqrt m)) and the matrix to
// quaternion routine's axis successors.
void plant_maths_tables(void);
// The table length as the length routine computes it, from the table in guest memory.
uint32_t model_length(int32_t x, int32_t y, int32_t z);

// 4.12 helpers of the models: the 64-bit product >> 12, cut to 32 bits (the quotient is
// console_fixed_div, tests/support/console_division.h).
int32_t fx(int32_t a, int32_t b);

// ---------------------------------------------------------------------------
// World lists

struct listed {
    uint32_t item, count;
    bool operator==(const listed& o) const { return item == o.item && count == o.count; }
};
std::ostream& operator<<(std::ostream& os, const listed& l);
// The list at a head word, first to last; fails the test on a broken back link.
std::vector<listed> list_at(uint32_t head);
// The free chain's length; fails the test on a broken back link.
uint32_t free_nodes(void);
// A fresh world: the pool chained by the real set-up, the six heads and the ids cleared.
void fresh_world(void);

// ---------------------------------------------------------------------------
// Track collision files

using ::cell_spec;
using ::plane_spec;
using ::three_cell_track;
using ::track_file;
using ::track_spec;
using ::units;

// Writes a track image at `block`, sets its table addresses and its cells' empty body lists
// as the loader does, and makes it the loaded track.
void plant_track(const track_spec& t, uint32_t block);

// ---------------------------------------------------------------------------
// Cars

struct car_spec {
    uint8_t mode = 2;
    int32_t position[3] = {units(100), 0, units(10)};
    int32_t centre_offset[3] = {0, 0, 0};
    int16_t orientation[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    int32_t size[3] = {units(40), units(20), units(10)};
    int32_t box_centre[3] = {0, 0, 0};
    std::vector<std::array<int32_t, 3>> parts; // contact points in the model frame
};
uint32_t actor_at(uint32_t i);
// Fills the actor record's fields the body set-up reads (the record cleared first).
void make_car(uint32_t actor, const car_spec& car);

// ---------------------------------------------------------------------------
// The system core's file system over a data file with one package, "TRACKSBIG": the kernel
// heap from HEAP_START, the package open, engine services +96, +260 and +264 in their words.
constexpr uint32_t HEAP_START = 0x80180000u, HEAP_SIZE = 0x40000u;
class physics_files : public ::testing::Test {
protected:
    temp_dir dir;
    std::vector<uint32_t> freed; // blocks given back to the heap
    // Starts the file system over a data file holding `files`.
    void start_files(const std::vector<data_file_member>& files);
    void TearDown() override;
};

} // namespace physics_test

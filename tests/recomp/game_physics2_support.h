// What the tests of the physics stages, the impulses, the track queries and the world step
// share: the routines' and neighbours' addresses, a box-cell track builder, bodies with their
// tables and rigid bodies entered through the real world membership, and recorders of the
// neighbours' calls.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/recomp/game_physics_support.h"

namespace physics2_test {

using namespace physics_test;

// The routines of this batch.
constexpr uint32_t STAGE1 = 0x800515E0u, STAGE2 = 0x80051BC0u, STAGE3 = 0x800536B4u, STAGE4 = 0x80054964u;
constexpr uint32_t STAGE5 = 0x800572F0u, STAGE6 = 0x8005A4CCu, EDGE_CONTACTS = 0x8005A548u, SEGMENT_TEST = 0x8005BCECu;
constexpr uint32_t DRIVETRAIN = 0x80060138u, CONTACT_IMPULSE = 0x8006DC08u, PAIR_IMPULSE = 0x8006F20Cu;
constexpr uint32_t LANDING = 0x80071BC0u, WRONG_WAY = 0x8005C9B4u, GRID_SLOT = 0x8005CCC8u;
constexpr uint32_t CAMERA_CLIP = 0x8005D094u, ROAD_FRAME = 0x8005E984u, PATH_COUNT = 0x8005F9D4u;
constexpr uint32_t PATH_POINT = 0x8005F9E8u, PAIR_PASS = 0x8004E938u, WORLD_STEP = 0x8004DE6Cu;
constexpr uint32_t OBJECT_BODY = 0x8004CEDCu, OBJECT_FREE = 0x8004D72Cu;

// Neighbours in their slots.
constexpr uint32_t GATE = 0x8006137Cu, FEEDBACK_1 = 0x80048FA4u, FEEDBACK_2 = 0x80049A8Cu, TRIGGER = 0x8006A200u;
constexpr uint32_t IMPACT_SOUND = 0x80035A88u, SCRAPE_SOUND = 0x80035C7Cu, CONTACT_TIMER = 0x8003CAECu;
constexpr uint32_t TRACK_VIBRATION = 0x8005FD4Cu, PAIR_VIBRATION = 0x8005FED0u, BREAKABLES = 0x8007DB14u;
constexpr uint32_t ATTITUDE = 0x80046AC0u, RACE_CLOCK = 0x8006122Cu, REPLAY_SNAPSHOT = 0x8007FEB0u;
constexpr uint32_t OBJECT_HIT = 0x8007E000u, PICKUP_TOUCH = 0x80067F98u, CONTACT_EFFECT = 0x8002E9F8u;
constexpr uint32_t ACTOR_LOOKUP = 0x8004613Cu;

// Tables and words.
constexpr uint32_t CONTACT_TABLE = 0x8012C6ECu;
constexpr uint32_t GRIP_TABLE = 0x800BEAC0u, KIND_PAIRS = 0x800BEA8Cu, PAIR_FACTORS = 0x80136A42u;
constexpr uint32_t TRACK_BLOCK = 0x80160000u;
constexpr uint32_t BODIES = 0x80170000u, BODY_TABLES = 0x80174000u, STATES = 0x80178000u;

// ---------------------------------------------------------------------------
// Tracks of box cells: cell c spans its origin + (0..size) on each axis with six planes in
// the order -x, +x, -y, +y, floor, roof (normals inward), each with a kind (0 opens onto the
// neighbour given).
struct box_cell {
    int8_t origin[3] = {0, 0, 0};
    int16_t size[3] = {256, 256, 256};
    uint8_t kinds[6] = {1, 1, 1, 1, 2, 1};
    uint16_t neighbours[6] = {0, 0, 0, 0, 0, 0};
    uint16_t flags = 0, parameter = 0, progress = 0;
    uint8_t surface = 0;
};
track_spec box_track(const std::vector<box_cell>& cells);

// Contact records written by the stages.
struct contact_seen {
    uint32_t body;
    int32_t point[3];
    uint32_t point_pad;
    int32_t normal[3];
    uint32_t normal_pad;
    uint8_t kind;
};
std::vector<contact_seen> contacts(void);
bool operator==(const contact_seen& a, const contact_seen& b);
std::ostream& operator<<(std::ostream& os, const contact_seen& c);

// ---------------------------------------------------------------------------
// Bodies: record i at BODIES + 144 i, its point and cell tables in BODY_TABLES, its rigid body
// (unless it belongs to a car) at STATES + 488 i.
struct body_spec {
    uint8_t kind = 1;
    uint32_t actor = 0;            // its car; the rigid body is then the car's
    bool state = true;             // a rigid body of its own (ignored for cars)
    int32_t centre[3] = {0, 0, 0};
    int32_t half[3] = {units(4), units(4), units(4)};
    int32_t radius = units(8);
    int16_t m[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    std::vector<std::array<int32_t, 3>> points;
    std::vector<uint16_t> cells;   // one per point
    uint32_t flags = 0;
};
uint32_t body_at(uint32_t i);
uint32_t state_of(uint32_t body);
// Writes the body (and a rigid body: position at the centre, still, inverse mass 4096) and,
// when `enter`, adds it to the world through the real body add.
uint32_t make_body(uint32_t i, const body_spec& s, bool enter = true);

// The rigid body's motion words.
void set_motion(uint32_t state, std::array<int32_t, 3> position, std::array<int32_t, 3> velocity,
                std::array<int32_t, 3> spin = {0, 0, 0});
std::array<int32_t, 3> position_of(uint32_t state);

// A neighbour recorded by name with its first `args` arguments, in hexadecimal.
void record_calls(uint32_t addr, const std::string& name, std::vector<std::string>& log, int args = 3);

// stderr of one call.
std::string logged(std::function<void()> f);

} // namespace physics2_test

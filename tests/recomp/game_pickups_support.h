// What the tests of the pick-ups and trackside objects share: the routines' and globals'
// addresses, type files and their package behind the real file system, the executable's names
// and texts planted with stand-ins, a level with pick-up placements and level objects read by
// the world's real accessors, and cars on the physics tests' three-cell track in the real
// collision world (the box constructor and its arrays' free recorded on their way).
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/guest/guest.h"
#include "tests/recomp/game_physics_support.h"
#include "tests/support/sandbox.h"

namespace pickups_test {

// ---------------------------------------------------------------------------
// The routines of the pick-ups.
constexpr uint32_t LIST_CREATE = 0x80061B68u, LIST_FREE = 0x80061BA8u, LIST_ADD = 0x80061C00u;
constexpr uint32_t LIST_REMOVE = 0x80061CACu, LIST_FREE_DATA = 0x800676C0u;
constexpr uint32_t TYPE_LOAD = 0x80031298u, RACE_LOAD_HOOK = 0x80031334u, NAMES_EQUAL = 0x80067090u;
constexpr uint32_t TYPE_REGISTER = 0x800671A8u, NAME_ID = 0x800672A0u, TYPE_ID = 0x80067DFCu;
constexpr uint32_t RANDOM_NAME = 0x80067AC4u, RESOLVE = 0x80067B64u;
constexpr uint32_t START = 0x80067418u, TICK = 0x80068130u, TAKE = 0x80067F98u, END = 0x80067708u;
constexpr uint32_t HOLDS = 0x80067C3Cu, DROP_HELD = 0x80067C98u;
constexpr uint32_t EFFECT_START = 0x80065520u, EFFECT_END = 0x80065ECCu, EFFECT_UPDATE = 0x800679B0u;
constexpr uint32_t EFFECTS_END = 0x80067D50u;
constexpr uint32_t PROPS_START = 0x8006B2A8u, PROPS_UPDATE = 0x8006B754u, PROP_HIT = 0x8006B958u;
constexpr uint32_t PROPS_END = 0x8006B690u;
constexpr uint32_t TRIGGERS_REGISTER = 0x8006A180u, TRIGGERS_RELEASE = 0x8006A1C8u, TRIGGER_STOP = 0x8006A424u;
constexpr uint32_t LOOSE_CLEAR = 0x8007C7A0u, LOOSE_SPAWN = 0x8007C9B0u, LOOSE_SPAWN_LOOP = 0x8007D5ACu;
constexpr uint32_t LOOSE_TICK = 0x8007C894u, LOOSE_DRAW = 0x8007C8FCu, LOOSE_REMOVE_CAR = 0x8007DA78u;
constexpr uint32_t LOOSE_REMOVE_ALL = 0x8007C824u;
constexpr uint32_t CONTACT_PASS = 0x8007DB14u, PAIR_PASS = 0x8007E000u;
constexpr uint32_t REPLAY_WRITE = 0x8007E6E0u, REPLAY_READ = 0x8007EC08u;

// Neighbours.
constexpr uint32_t BOX_BUILD = 0x8004CEDCu, BOX_ARRAYS_FREE = 0x8004D72Cu;
constexpr uint32_t BODY_ADD = 0x8004D798u, BODY_REMOVE = 0x8004DA1Cu;
constexpr uint32_t CRASH = 0x8004619Cu, HANDLING = 0x8004528Cu, ACTOR_GET = 0x8004613Cu;
constexpr uint32_t RIGID_SETUP = 0x8006BDD8u, RIGID_STEP = 0x8006C504u, ORTHONORMAL = 0x80025BE4u;
constexpr uint32_t CLOCK_READ = 0x8006122Cu, CHARGE_POST = 0x80065398u, INPUT_EMPTY = 0x80069814u;
constexpr uint32_t DEFAULT_SLOT = 0x8005FB6Cu, FILL_TABLE = 0x8005FB3Cu, ENGINE_INSTALL = 0x8001E3B4u;
constexpr uint32_t ONE_SHOT = 0x800157F8u, RACE_SOUND = 0x80036270u, RACE_SOUND_STOP = 0x80036424u;
constexpr uint32_t HEAP_ALLOC = 0x80012D50u, HEAP_FREE = 0x80012D70u, RANDOM_BELOW = 0x800145F0u;
constexpr uint32_t PRINTF = 0x800A2D28u, LEVEL_OBJECT_STRUCK = 0x80020824u, PART_PLACED = 0x80020E40u;
constexpr uint32_t PROP_BREAK_UP = 0x8002E27Cu, VECTOR_LENGTH = 0x80026650u;

// Globals.
constexpr uint32_t INSTANCES = 0x800D0E9Cu, INSTANCE_COUNT = 0x800D0EA0u, READY = 0x800D0EA4u;
constexpr uint32_t UNLOCK_CAR = 0x800D0EA6u, UNLOCK_TAKEN = 0x800D0EAAu, TYPE_LIST = 0x800D2698u;
constexpr uint32_t EFFECT_LISTS = 0x8012FF04u;
constexpr uint32_t PROP_COUNT = 0x800D26D8u, PROP_RECORDS = 0x800D0FDCu, PROP_INFOS = 0x800D0FE0u;
constexpr uint32_t TRIGGER_COUNT = 0x800D0FD0u, TRIGGERS = 0x800D0FD4u, VOICE_SLOTS = 0x800D0FD8u;
constexpr uint32_t LOOSE_POOL = 0x801323F4u, LOOSE_SIZE = 680;
constexpr uint32_t ENGINE_TABLE = 0x8012FD30u, AUDIO_TABLE = 0x8012FE54u, INPUT_TABLE = 0x8012FCDCu;
constexpr uint32_t RACE_CLOCK = 0x800D0E34u, SEED = 0x80142388u, LEVEL_HEADER_WORD = 0x800D2540u;
constexpr uint32_t HUD_PLAYER_COUNT = 0x800D0E66u, CHARGES = 0x800BECB0u, RACE_VOICES = 0x80128EF4u;
constexpr uint32_t ACTORS = 0x80128FCCu, ACTOR_SIZE = 2352;

inline uint32_t actor(uint32_t i) { return ACTORS + ACTOR_SIZE * i; }
inline uint32_t effect_list(uint32_t p) { return LW(EFFECT_LISTS + 4 * p); }
inline uint32_t instance(uint32_t i) { return LW(INSTANCES) + 24 * i; }
inline uint32_t loose(uint32_t i) { return LOOSE_POOL + LOOSE_SIZE * i; }
inline uint32_t prop(uint32_t i) { return LW(PROP_RECORDS) + 144 * i; }

// Actor record offsets the tests set and read (named so they cannot be taken for routines).
constexpr uint32_t A_INDEX = 0, A_FLAGS = 4, A_MASS = 224, A_INVERSE_MASS = 228, A_POSITION = 268;
constexpr uint32_t A_MOMENTUM = 284, A_VELOCITY = 300, A_ORIENTATION = 320, A_SPIN = 464;
constexpr uint32_t A_PART_COUNT = 1352, A_BYTES = 1596, A_STEERING = 1600, A_MASS_PARAMETER = 1604;
constexpr uint32_t A_TOUGHNESS = 1712, A_SWITCHES = 1716, A_CENTRE = 1904, A_CRASHED = 1580;
constexpr uint32_t A_EFFECT_01 = 2148, A_EFFECT_08 = 2149, A_EFFECT_10 = 2150, A_EFFECT_20 = 2151;
constexpr uint32_t A_EFFECT_40 = 2152, A_CHARGES = 2164, A_MODE = 2193, A_ICON = 2194, A_BODY = 2312;
constexpr uint32_t A_CONTACT_COUNT_PARAMETER = 1720;
inline uint32_t part(uint32_t a, uint32_t k) { return a + 536 + 136 * k; }

// The 24 scaled words of the actor in the order of the type's scales, and +1600.
extern const uint32_t SCALED_OFFSETS[24];

// ---------------------------------------------------------------------------
// Type files

struct type_spec {
    std::string name;
    uint32_t duration = 5;
    uint8_t tag = 0x5A;
    uint32_t flags = 0;
    std::array<int32_t, 24> scales; // every factor 1.0 unless set
    std::array<int32_t, 4> push{{0, 0, 0, 0}};
    int32_t base_scale = 4096;
    std::array<uint8_t, 4> offsets{{0, 0, 0, 0}};
    uint8_t held = 0;
    type_spec(std::string n = "") : name(std::move(n)) { scales.fill(4096); }
};
// The 180 bytes of a type file.
std::vector<uint8_t> type_file(const type_spec& t);
// A type record planted straight into guest memory.
void plant_type(uint32_t at, const type_spec& t);

// The names the tests plant for the executable's: ids 1..12 (7 "magnet" and 12 "shield"
// stand in for the two without a custom-track name), "random", the excluded "ghost" and
// "decoy", the file name format "%s.PUP" and the two messages.
extern const char* const TYPE_NAMES[13]; // index = id, 0 unused
void plant_names(void);

// ---------------------------------------------------------------------------
// A level: pick-up placements (position, size, name) and level objects, each with its own
// scene instance record whose flags word +48 the accessors show and hide.
struct placement {
    int32_t x, y, z, size;
    std::string name;
};
struct level_object {
    uint32_t flags = 0;
    int32_t position[4] = {0, 0, 0, 0};
    int16_t orientation[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    int32_t size[4] = {0, 0, 0, 0};
    uint32_t value = 0, sound = 0, volume = 0;
    int32_t live_position[3] = {0, 0, 0}; // the instance's translation, for a carried object
};
constexpr uint32_t LEVEL_AT = 0x80170000u;
void plant_level(const std::vector<placement>& placements, const std::vector<level_object>& objects = {});
uint32_t placement_scene(uint32_t i); // the scene instance shown for placement i
uint32_t object_instance(uint32_t i); // level object i's instance record
bool placement_shown(uint32_t i);

// ---------------------------------------------------------------------------
// Cars

// Actor i cleared, then driven by a player (control mode 2, flags 1), at rest at the origin of
// cell 0 with the identity orientation, mass 1.0, a valid handling block (four contacts) and
// toughness 1.0, and a collision body of kind 3 whose cell list has eight entries of cell c.
void make_driver(uint32_t i, uint32_t cell = 0);
// The record of the body constructor's calls: the shape block, size, position, orientation
// address and its elements at the call, and the corners the form asks for.
struct box_built {
    uint32_t shape;
    int32_t size[4], position[4];
    uint32_t orientation, corners;
    int16_t axes[9]; // the orientation's elements at the call
};

// ---------------------------------------------------------------------------
// The fixture: the file system over a package of the files given, the real engine table (the
// world's accessors, the random number, the type loader), the audio and input tables holding
// the default slot routine, the names planted, a fresh collision world on the three-cell track,
// the race clock at 0 and the random seed fixed. The box constructor and its free record their
// calls.
class PickupsTest : public physics_test::physics_files {
protected:
    std::vector<box_built> boxes;
    std::vector<uint32_t> allocated; // blocks the heap gave
    std::vector<uint32_t> freed_arrays; // shape blocks whose arrays were freed
    // When set, the heap answers 0 to every allocation for which it returns true.
    std::function<bool(uint32_t bytes)> refuse;
    void start(const std::vector<data_file_member>& files = {});
    void TearDown() override;
    // Blocks given and not given back since the fixture started.
    std::vector<uint32_t> outstanding(void) const;
    // The data pointers of a list, first to last; fails the test on a broken back link or a
    // count of 0.
    static std::vector<uint32_t> list_items(uint32_t head);
    static std::vector<uint32_t> list_counts(uint32_t head);
};

void set_clock(uint32_t ms);
// The three-cell track planted afresh (its cells' body lists empty) and a fresh world.
void reset_world(void);

} // namespace pickups_test

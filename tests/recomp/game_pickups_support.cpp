/*
 * Builds the guest-memory world that the pick-up tests run in: type records, a level with
 * placements and objects, drivable cars with collision bodies, and a fixture that ties them
 * together. Plain C++ specs go in, and the plant functions lay them out as the words, halfwords
 * and bytes that the guest routines read. A test calls start() first; it fills the engine tables,
 * plants the names, resets the world and then puts recorders in front of the heap and box
 * routines. The recorders pass calls on to the real routines, and outstanding(), list_items() and
 * list_counts() turn the recorded and planted state into values a test can compare.
 */
#include "tests/recomp/game_pickups_support.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/seams/track_items.h"
#include "runtime/seams/track_view.h"
#include "tests/recomp/game_system_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/recorders.h"

namespace pickups_test {

// Entry k goes with scales[k] of a type_spec, so the order must stay although the offsets do not
// ascend: scales[10] belongs to +1700 and scales[11] to +1692.
const uint32_t SCALED_OFFSETS[24] = {1604, 1608, 1612, 1616, 1620, 1624, 1628, 1632, 1636, 1640, 1700, 1692,
                                     1696, 1644, 1648, 1656, 1660, 1668, 1672, 1680, 1684, 1384, 1388, 1428};

const char* const TYPE_NAMES[13] = {"",      "turbo", "brakes", "handling", "gyro",   "sticky", "random",
                                    "magnet", "boing", "steel",  "rubber",   "4x4",    "shield"};

namespace {

// Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01. The
// vector must already reach at + 4, since operator[] does not grow it.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}

// The level's records, placed after the header.
constexpr uint32_t NAMED_AT = LEVEL_AT + 0x100, OBJECTS_AT = LEVEL_AT + 0x800, SCENES_AT = LEVEL_AT + 0x2000;
constexpr uint32_t SCENE_SIZE = 64;

// The allocator found in the slot when start() ran, kept so that the recording fake can hand
// requests on to it.
void (*real_alloc)(void) = nullptr;

} // namespace

std::vector<uint8_t> type_file(const type_spec& t) {
    std::vector<uint8_t> b(180, 0);
    // The vector starts zeroed, so a shorter name ends in a zero; one of 44 characters or more
    // fills the field and has no terminator inside it.
    std::memcpy(b.data(), t.name.data(), std::min<size_t>(t.name.size(), 44));
    put32(b, 44, t.duration);
    b[48] = t.tag;
    put32(b, 52, t.flags);
    // The 24 factors run from +56 to +152, where the four push words begin; those end at +168,
    // where base_scale sits.
    for (size_t k = 0; k < 24; k++) put32(b, 56 + 4 * k, (uint32_t)t.scales[k]);
    for (size_t k = 0; k < 4; k++) put32(b, 152 + 4 * k, (uint32_t)t.push[k]);
    put32(b, 168, (uint32_t)t.base_scale);
    for (size_t k = 0; k < 4; k++) b[172 + k] = t.offsets[k];
    b[176] = t.held;
    return b;
}

// Uses the same bytes as type_file, so a planted type and one loaded from a file have the same
// layout.
void plant_type(uint32_t at, const type_spec& t) {
    std::vector<uint8_t> b = type_file(t);
    guest_write(at, b.data(), (uint32_t)b.size());
}

void plant_names(void) {
    for (uint32_t id = 1; id <= 12; id++) {
        // Id 6 is "random", which is planted below under its own key instead of a numbered one.
        if (id == 6) continue;
        guest_data_plant_string("pickup_name_" + std::to_string(id), TYPE_NAMES[id]);
    }
    guest_data_plant_string("pickup_name_random", TYPE_NAMES[6]);
    guest_data_plant_string("pickup_random_excluded_1", "ghost");
    guest_data_plant_string("pickup_random_excluded_2", "decoy");
    guest_data_plant_string("pickup_type_file_format", "%s.PUP");
    guest_data_plant_string("pickup_missing_file_format", "no type file %s\n");
    guest_data_plant_string("pickup_short_read_format", "short type file %s\n");
    std::vector<uint32_t> a, b;
    // Table a rises from 27 to 38 and table b falls from 60 to 27, and no index holds the same
    // value in both: entry 8 is 35 in a and 36 in b. A read from the wrong table therefore shows.
    for (uint32_t i = 0; i < 12; i++) {
        a.push_back(27 + i); // track 2 variant 3 (entry 8) grants car 35
        b.push_back(60 - 3 * i);
    }
    guest_data_plant_values("unlock_car_table_a", a);
    guest_data_plant_values("unlock_car_table_b", b);
}

uint32_t placement_scene(uint32_t i) { return SCENES_AT + SCENE_SIZE * i; }
uint32_t object_instance(uint32_t i) { return SCENES_AT + 0x1000 + SCENE_SIZE * i; }
// Tests the top bit alone, so the other flags in the word do not affect the answer.
bool placement_shown(uint32_t i) { return (LW(placement_scene(i) + 48) & 0x80000000u) != 0; }

// The fixed areas limit the input, and nothing here checks it: 0x700 bytes hold 56 placements of
// 32 bytes, and 0x1800 bytes hold 73 objects of 84.
void plant_level(const std::vector<placement>& placements, const std::vector<level_object>& objects) {
    // Clears the header first, so that counts and pointers not set below read as 0 and nothing
    // stays from an earlier level.
    for (uint32_t w = 0; w < 26; w++) SW(LEVEL_AT + 4 * w, 0);
    SW(LEVEL_AT + 72, (uint32_t)placements.size());
    SW(LEVEL_AT + 76, NAMED_AT);
    SW(LEVEL_AT + 48, (uint32_t)objects.size());
    SW(LEVEL_AT + 52, OBJECTS_AT);
    for (uint32_t i = 0; i < placements.size(); i++) {
        const placement& p = placements[i];
        uint32_t n = NAMED_AT + 32 * i;
        for (uint32_t b = 0; b < 32; b++) SB(n + b, 0);
        SW(n, (uint32_t)p.x);
        SW(n + 4, (uint32_t)p.y);
        SW(n + 8, (uint32_t)p.z);
        SW(n + 12, (uint32_t)p.size);
        SW(n + 16, placement_scene(i));
        // The name has the last 12 bytes of the 32-byte record. Longer names are cut, and one of
        // exactly 12 characters has no terminating zero.
        for (size_t c = 0; c < p.name.size() && c < 12; c++) SB(n + 20 + (uint32_t)c, (uint8_t)p.name[c]);
        for (uint32_t b = 0; b < SCENE_SIZE; b++) SB(placement_scene(i) + b, 0);
        SW(placement_scene(i) + 48, 0x80000000u | 0x100u); // shown, with a flag of its own
    }
    for (uint32_t i = 0; i < objects.size(); i++) {
        const level_object& o = objects[i];
        uint32_t r = OBJECTS_AT + 84 * i, t = object_instance(i);
        for (uint32_t b = 0; b < 84; b++) SB(r + b, 0);
        for (uint32_t b = 0; b < SCENE_SIZE; b++) SB(t + b, 0);
        SW(r, o.flags);
        SW(r + 4, t);
        for (uint32_t k = 0; k < 4; k++) SW(r + 8 + 4 * k, (uint32_t)o.position[k]);
        for (uint32_t k = 0; k < 4; k++) SW(r + 24 + 4 * k, (uint32_t)o.size[k]);
        for (uint32_t k = 0; k < 9; k++) SH(r + 40 + 2 * k, (uint16_t)o.orientation[k]);
        SW(r + 72, o.value);
        SW(r + 76, o.sound);
        SW(r + 80, o.volume);
        // The live transform a carried object follows: the same orientation, its own place.
        for (uint32_t k = 0; k < 9; k++) SH(t + 2 * k, (uint16_t)o.orientation[k]);
        for (uint32_t k = 0; k < 3; k++) SW(t + 20 + 4 * k, (uint32_t)o.live_position[k]);
        SW(t + 48, 0x80000000u); // its effect shown (the hit clears it)
    }
    SW(LEVEL_HEADER_WORD, LEVEL_AT);
}

void make_driver(uint32_t i, uint32_t cell) {
    uint32_t a = actor(i);
    physics_test::car_spec car;
    car.position[0] = physics_test::units(100);
    car.parts = {{{physics_test::units(10), physics_test::units(5), 0}},
                 {{physics_test::units(10), -physics_test::units(5), 0}},
                 {{-physics_test::units(10), physics_test::units(5), 0}},
                 {{-physics_test::units(10), -physics_test::units(5), 0}}};
    physics_test::make_car(a, car);
    SB(a + A_INDEX, i);
    SW(a + A_FLAGS, 1);
    SB(a + A_MODE, 2);
    // 4096 stands for 1.0, so the mass and its inverse are the same number here; changing one
    // means working out the other again.
    SW(a + A_MASS, 4096);
    SW(a + A_INVERSE_MASS, 4096);
    SW(a + A_MASS_PARAMETER, 4096);
    SB(a + A_CONTACT_COUNT_PARAMETER, 4);
    SW(a + 1644, 40960); // the springs the handling set-up divides by
    SW(a + 1668, 40960);
    SW(a + A_TOUGHNESS, 4096);
    SW(a + A_STEERING, 4096);
    // The car's body: kind 3, its cell list of eight corners in `cell`, its motion state the
    // actor's.
    uint32_t body = 0x80168000u + 0x200 * i, cells = body + 0x100;
    // Each actor has 0x200 bytes, the body in the first half and its cell list in the second:
    // actor 1 has them at 0x80168200 and 0x80168300. An index of 64 would reach LEVEL_AT.
    for (uint32_t b = 0; b < 144; b++) SB(body + b, 0);
    SB(body + 96, 3);
    SW(body + 100, a + 48);
    SW(body + 104, a);
    SW(body + 88, cells);
    SB(body + 76, 8);
    for (uint32_t k = 0; k < 8; k++) SH(cells + 2 * k, cell);
    // The link goes both ways: the body holds the actor at +104, and the actor holds the body
    // here.
    SW(a + A_BODY, body);
}

void set_clock(uint32_t ms) { SW(RACE_CLOCK, ms); }

void reset_world(void) {
    physics_test::plant_track(physics_test::three_cell_track(), 0x80150000u);
    physics_test::fresh_world();
}

void PickupsTest::start(const std::vector<data_file_member>& files) {
    start_files(files);
    plant_names();
    // Sizes are in bytes, four to a slot. The fill has to come before ENGINE_INSTALL, or it would
    // overwrite the routines just installed.
    game_system::call(FILL_TABLE, ENGINE_TABLE, 73 * 4);
    game_system::call(ENGINE_INSTALL);
    game_system::call(FILL_TABLE, AUDIO_TABLE, 44 * 4);
    game_system::call(FILL_TABLE, INPUT_TABLE, 21 * 4);
    SW(SEED, 0x2468ACE1u);
    set_clock(0);
    track_items_hooks_set_defaults();
    track_view_hooks_set_defaults();
    reset_world();
    plant_level({});
    boxes.clear();
    allocated.clear();
    freed_arrays.clear();
    // Read before the fake takes the slot; read afterwards, it would give the fake itself, which
    // would then call itself without end.
    real_alloc = *psx_slot(HEAP_ALLOC);
    refuse = nullptr;
    // A refused request never reaches the real heap and is not recorded. Otherwise the size goes
    // back into R[4], where the real routine expects its first argument, and the block is noted if
    // R[2] is not 0.
    sandbox_fake(HEAP_ALLOC, [this](const sandbox_args& a) {
        if (refuse && refuse(a.a[0])) {
            R[2] = 0;
            return;
        }
        R[4] = a.a[0];
        real_alloc();
        if (R[2] != 0) allocated.push_back(R[2]);
    });
    // The box constructor and its free, recorded on their way to the real ones.
    void (*real_build)(void) = *psx_slot(BOX_BUILD);
    sandbox_fake(BOX_BUILD, [this, real_build](const sandbox_args& a) {
        box_built b{};
        b.shape = a.a[0];
        b.size[0] = (int32_t)a.a[1];
        b.size[1] = (int32_t)a.a[2];
        b.size[2] = (int32_t)a.a[3];
        // The first four arguments come in registers and the rest on the stack, so the fourth size
        // is stack word 0, the position words 1 to 4 and the orientation address word 5.
        b.size[3] = (int32_t)a.stack(0);
        for (uint32_t k = 0; k < 4; k++) b.position[k] = (int32_t)a.stack(1 + k);
        b.orientation = a.stack(5);
        // Looks at the low byte alone: 0x100 counts as 0 and gives 1 corner.
        b.corners = (a.stack(6) & 0xFF) != 0 ? 8 : 1;
        for (uint32_t k = 0; k < 9; k++) b.axes[k] = (int16_t)LHU(b.orientation + 2 * k);
        boxes.push_back(b);
        for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
        real_build();
    });
    void (*real_free_arrays)(void) = *psx_slot(BOX_ARRAYS_FREE);
    sandbox_fake(BOX_ARRAYS_FREE, [this, real_free_arrays](const sandbox_args& a) {
        freed_arrays.push_back(a.a[0]);
        R[4] = a.a[0];
        real_free_arrays();
    });
    // Cleared last, so that tests see no console text from the setup.
    kernel_console().clear();
}

void PickupsTest::TearDown() {
    track_items_hooks_set_defaults();
    track_view_hooks_set_defaults();
    multiplayer_race_mode = 0;
    physics_files::TearDown();
}

// Counts gifts against returns, because the heap may hand out an address again: given twice and
// freed once is still outstanding. Each address is listed once, in the order first given.
std::vector<uint32_t> PickupsTest::outstanding(void) const {
    std::vector<uint32_t> left;
    for (uint32_t b : allocated) {
        size_t given = (size_t)std::count(allocated.begin(), allocated.end(), b);
        size_t back = (size_t)std::count(freed.begin(), freed.end(), b);
        if (back < given && std::find(left.begin(), left.end(), b) == left.end()) left.push_back(b);
    }
    return left;
}

// `head` is the address of the head word, not of the first node. A node holds its data at +0,
// previous at +4, next at +8 and a 16-bit count at +12. The limit of 1000 ends the walk if a
// broken list runs in a circle.
std::vector<uint32_t> PickupsTest::list_items(uint32_t head) {
    std::vector<uint32_t> items;
    uint32_t previous = 0;
    for (uint32_t node = LW(head); node != 0 && items.size() < 1000; node = LW(node + 8)) {
        EXPECT_EQ(LW(node + 4), previous) << "back link of node " << items.size();
        EXPECT_NE(LHU(node + 12), 0u) << "a node with a count of 0";
        items.push_back(LW(node));
        previous = node;
    }
    return items;
}

std::vector<uint32_t> PickupsTest::list_counts(uint32_t head) {
    std::vector<uint32_t> counts;
    for (uint32_t node = LW(head); node != 0 && counts.size() < 1000; node = LW(node + 8))
        counts.push_back(LHU(node + 12));
    return counts;
}

} // namespace pickups_test

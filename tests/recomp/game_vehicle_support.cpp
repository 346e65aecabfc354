/*
 * Prepares an emulated game machine so that routines of a vehicle simulation can run in isolation.
 * Set-up resets the runtime, plants maths, tuning and service tables in guest memory, then puts
 * logged doubles at the neighbours' addresses. A call to a double appends its name to one ordered
 * list and its arguments to a per-address record, then takes its result from the shared answers,
 * which a test may change at any time before the call. Separate planters write synthetic cars,
 * set-up records and actors at fixed guest addresses; their strides and offsets must agree with
 * one another and with the doubles that hand those addresses out.
 */
#include "tests/recomp/game_vehicle_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "runtime/guest/hooks.h"
#include "runtime/net/netplay_state.h"
#include "runtime/seams/track_actors.h"
#include "runtime/seams/track_view.h"
#include "runtime/shell/game_hooks.h"
#include "tests/support/functable_edit.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"

namespace vehicle_test {

std::vector<std::string> calls;
neighbour_answers answers;

namespace {
// Keyed by routine address. Each call holds ten words: a0 to a3, then six stack words.
std::map<uint32_t, std::vector<std::vector<uint32_t>>> recorded;
}

void set_orientation(uint32_t a, const int16_t (&m)[9]) {
    // The matrix is nine consecutive halfwords in which 4096 stands for 1.0; the cast keeps the
    // bit pattern of negative elements.
    for (uint32_t i = 0; i < 9; i++) SH(a + off::ORIENTATION + 2 * i, (uint16_t)m[i]);
}
void set_identity(uint32_t a) { set_orientation(a, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}); }

// The opening bracket is part of the prefix, so "sound" matches "sound" and "sound(3)" but not
// "sound_level(3)".
bool called(const std::string& name) {
    for (const auto& c : calls)
        if (c == name || c.rfind(name + "(", 0) == 0) return true;
    return false;
}
size_t count_of(const std::string& name) {
    size_t n = 0;
    for (const auto& c : calls)
        if (c == name || c.rfind(name + "(", 0) == 0) n++;
    return n;
}

void logged(uint32_t addr, const std::string& name, bool with_a0, std::function<void(const sandbox_args&)> body) {
    // Installing a double again at the same address starts its call record afresh; the ordered
    // name list keeps its earlier entries.
    recorded[addr].clear();
    // Name and body are captured by value because the double outlives this function's parameters.
    // The argument record is looked up by address at each call.
    sandbox_fake(addr, [addr, name, with_a0, body](const sandbox_args& a) {
        // The arguments are saved before the body runs, so whatever the body writes to registers
        // or guest memory cannot alter the record.
        std::vector<uint32_t> taken = {a.a[0], a.a[1], a.a[2], a.a[3]};
        for (int i = 0; i < 6; i++) taken.push_back(a.stack(i));
        recorded[addr].push_back(taken);
        if (with_a0) {
            // The longest text, "(-2147483648)", needs 14 bytes with its terminator. A0 is printed
            // as signed, so 0xFFFFFFFF is logged as "(-1)".
            char text[24];
            std::snprintf(text, sizeof text, "(%d)", (int32_t)a.a[0]);
            calls.push_back(name + text);
        } else {
            calls.push_back(name);
        }
        // Zero is the default answer. It must be set before the body, which may overwrite it with
        // its own result.
        R[2] = 0;
        if (body) body(a);
    });
}

void logged_real(uint32_t addr, const std::string& name, bool with_a0) {
    // The pointer has to be fetched before the double is installed, while the slot still holds the
    // real routine; fetched later, the double would call itself.
    void (*real)(void) = *psx_slot(addr);
    logged(addr, name, with_a0, [real](const sandbox_args& a) {
        // The argument registers and return address are put back as they were at the call, since
        // the real routine reads its inputs from them. Its own result then replaces the default
        // zero.
        for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
        R[31] = a.ra;
        real();
    });
}

void plant_tuning(uint8_t fill) {
    for (uint32_t i = 0; i < 58; i++) SB(TUNING + i, fill);
}
void set_tuning(uint32_t offset, uint8_t v) { SB(TUNING + offset, v); }
void set_frame_clock_ms(uint32_t ms) { SW(guest_data_addr("frame_state") + 0x40, ms); }
void set_race_clock(uint32_t ms) { answers.race_clock = ms; }

// Copying bytes avoids any alignment demand on the byte vector. The offset must not exceed 304, as
// the block has 308 bytes and nothing here checks it.
void car_model::word(uint32_t at, int32_t v) { std::memcpy(params.data() + at, &v, 4); }
int32_t car_model::word_at(uint32_t at) const {
    int32_t v;
    std::memcpy(&v, params.data() + at, 4);
    return v;
}
void car_model::point(uint32_t k, int32_t x, int32_t y, int32_t z) {
    // Points are 16 bytes apart. Valid k is 0 to 5: point 5 ends at offset 255, and the half
    // widths begin at 256.
    word(param::POINTS + 16 * k, x);
    word(param::POINTS + 16 * k + 4, y);
    word(param::POINTS + 16 * k + 8, z);
    word(param::POINTS + 16 * k + 12, 0x11 * (int32_t)(k + 1)); // a fourth word that is only copied
}

car_model standard_car(uint8_t contacts) {
    // Lengths, factors and forces are in fixed point with 4096 as one, so U / 4 is 0.25 and 40 * U
    // is 40.
    constexpr int32_t U = 4096;
    car_model m;
    m.byte(param::FRONT_DRIVE, 0);
    m.byte(param::FRONT_STEER, 1);
    m.byte(param::REAR_DRIVE, 1);
    m.byte(param::REAR_STEER, 0);
    m.word(param::MASS, 2 * U);
    m.word(param::FORCE_FORWARD, U / 4);
    m.word(param::FORCE_UP, -U / 2);
    m.word(param::BRAKING, U);
    m.word(param::BRAKING_FRONT, 2458); // 0.6
    m.word(param::DRAG, U / 2);
    m.word(param::LIFT_FACTOR_FRONT, U);
    m.word(param::LIFT_FACTOR_REAR, U);
    m.word(param::LIFT_FRONT, -U / 8);
    m.word(param::LIFT_REAR, -U / 4);
    m.word(param::FRONT_SPRING, 40 * U);
    m.word(param::FRONT_GRIP, U);
    m.word(param::FRONT_DAMP_IN, 2 * U);
    m.word(param::FRONT_DAMP_OUT, 3 * U);
    m.word(param::FRONT_RIDE, 10 * U);
    m.word(param::REAR_SPRING, 45 * U);
    m.word(param::REAR_GRIP, 4505); // 1.1
    m.word(param::REAR_DAMP_IN, 2 * U);
    m.word(param::REAR_DAMP_OUT, 3 * U);
    m.word(param::REAR_RIDE, 12 * U);
    m.word(param::AIR_GAINS, U);
    m.word(param::AIR_GAINS + 4, U);
    m.word(param::AIR_GAINS + 8, U);
    m.word(param::DIFFICULTY, U);
    m.byte(param::CONTACTS, contacts);
    m.word(param::CENTRE, 0);
    m.word(param::CENTRE + 4, 4 * U);
    m.word(param::CENTRE + 8, 6 * U);
    m.word(param::CENTRE + 12, 0x5EED);
    m.word(param::BOX, 60 * U);
    m.word(param::BOX + 4, 160 * U);
    m.word(param::BOX + 8, 50 * U);
    m.word(param::BOX + 12, 0xB0C5);
    for (uint32_t k = 0; k < 6; k++) {
        // Even k lies at negative x and odd k at positive x, while y changes with each pair. For
        // example, k = 3 gives x = 30, y = -45. All six points are filled even when the car has
        // four contacts.
        int32_t x = (k % 2 == 0 ? -30 : 30) * U, y = (k < 2 ? 55 : k < 4 ? -45 : -60) * U;
        m.point(k, x, y, -4 * U);
        m.word(param::HALF_WIDTHS + 4 * k, 4 * U);
        m.word(param::RADII + 4 * k, 12 * U);
    }
    // The 64 values are all different, even after wrapping at 256 (i = 36 gives 253, i = 37 gives
    // 4), so a copy shifted by a byte shows up in a comparison.
    for (uint32_t i = 0; i < 64; i++) m.block_b[i] = (uint8_t)(i * 7 + 1);
    return m;
}

void plant_car(uint32_t a, const car_model& m) {
    guest_write(a + off::PARAMS, m.params.data(), 308);
    guest_write(a + off::BLOCK_B, m.block_b.data(), 64);
}

void plant_setup(uint32_t setup, uint32_t flags, uint32_t options, uint8_t difficulty,
                 const std::vector<roster_entry>& roster) {
    for (uint32_t i = 0; i < 120; i++) SB(setup + i, 0);
    SW(setup + 0, flags);
    SB(setup + 24, (uint32_t)roster.size());
    SW(setup + 28, options);
    for (size_t i = 0; i < roster.size(); i++) {
        // Entries are 13 bytes long. Six fit: the sixth ends at offset 113, just before the
        // difficulty byte at 114.
        uint32_t e = setup + 36 + 13 * (uint32_t)i;
        // The filler goes in first because the three fields below overwrite bytes 9, 11 and 12 of
        // it.
        for (uint32_t b = 0; b < 13; b++) SB(e + b, 0xA0 + b); // bytes the set-up does not read
        SB(e + 9, roster[i].kind);
        SB(e + 11, roster[i].view_slot);
        SB(e + 12, roster[i].grid_slot);
    }
    SB(setup + 114, difficulty);
}

constexpr uint32_t MODELS = 0x80150000u, OBJECTS = 0x80160000u;
// Slots are 0x400 apart and each uses three objects of 0x100, so slot 1 at level 2 is 0x80160600.
// The car lookup double computes the same address.
uint32_t car_object(uint32_t slot) { return OBJECTS + 0x400 * slot; }

void plant_models(const std::vector<car_model>& cars) {
    for (size_t i = 0; i < cars.size(); i++) {
        uint32_t file = MODELS + 0x200 * (uint32_t)i;
        SW(file, 0x0B9757A5u);
        guest_write(file + 4, cars[i].params.data(), 308);
        guest_write(file + 312, cars[i].block_b.data(), 64);
        // Asset records are 20 bytes each, with the model file's address at +12.
        SW(CAR_ASSET_RECORDS + 20 * (uint32_t)i + 12, file);
        // Three levels of detail per car, each with an identity transform at +0x40.
        for (uint32_t j = 0; j < 3; j++) {
            uint32_t o = car_object((uint32_t)i) + 0x100 * j, t = o + 0x40;
            SW(o + 4, t);
            SW(o + 16, 0); // no visual state
            // Indices 0, 4 and 8 are the diagonal of the 3 x 3 matrix. Its halfwords end at +18,
            // and the three zero words start at the next word boundary, +20.
            for (uint32_t k = 0; k < 9; k++) SH(t + 2 * k, k % 4 == 0 ? 4096 : 0);
            for (uint32_t k = 0; k < 3; k++) SW(t + 20 + 4 * k, 0);
        }
    }
}

// Sixteen bodies fit before the cell records begin at 0x80171000.
uint32_t body_of(uint32_t i) { return COLLISION_BODIES + 0x100 * i; }
uint32_t cell_of(uint32_t i) { return CELL_RECORDS + 0x20 * i; }

void plant_driving_actor(uint32_t i, uint8_t contacts) {
    uint32_t a = actor(i);
    // Clearing comes first, so no field from an earlier actor survives and whatever is not set
    // below reads as zero.
    for (uint32_t b = 0; b < ACTOR_SIZE; b += 4) SW(a + b, 0);
    car_model m = standard_car(contacts);
    plant_car(a, m);
    SB(a + off::INDEX, i);
    SB(a + off::DRIVE_MODE, 2);
    SW(a + off::FLAGS, 1);
    SB(a + off::BOOSTS, 3);
    wr(a + off::MASS, m.word_at(param::MASS));
    wv(a + off::DOWN, 0, 0, -4096);
    set_identity(a);
    wv(a + off::POSITION, 1000 * 4096, 2000 * 4096, 100 * 4096);
    // The handling set-up's results for the standard car (taken by the real routine).
    R[4] = a;
    // The parameter block must already be in the actor here, because the routine derives the
    // contact records from it. The contact count that put_on_ground reads also comes from this
    // call.
    sandbox_call(HANDLING);
    // Actor leads to body, body to cell at +116, and the cell's first word is its number. The
    // respawn cell gets the same number, 42 for actor 2, so the two agree at the start.
    SW(a + off::BODY, body_of(i));
    SW(body_of(i) + 116, cell_of(i));
    SW(cell_of(i), 40 + i);
    SW(cell_of(i) + 8, 0);
    wr(a + off::RESPAWN_CELL, 40 + (int32_t)i);
}

// Call this after the contact records exist and the position is final. The ground point applies no
// rotation, so it suits only an upright, unturned car: position z 100, point z -4 and centre z 6
// give ground z 90.
void put_on_ground(uint32_t a, int32_t spring, int32_t grip) {
    uint32_t n = LBU(a + off::COUNT);
    // Six records of 136 bytes from offset 536 end exactly at the contact count, 1352, so a
    // seventh would overwrite it.
    for (uint32_t k = 0; k < n && k < 6; k++) {
        uint32_t c = contact(a, k);
        SB(c + rec::TOUCHING, 1);
        SB(c + rec::SURFACE, 0);
        wv(c + rec::NORMAL, 0, 0, 4096);
        // The ground point below the body point of an upright car at its position.
        for (uint32_t i = 0; i < 3; i++)
            wr(c + rec::GROUND + 4 * i, rd(a + off::POSITION + 4 * i) + rd(c + rec::POINT + 4 * i) -
                                            rd(a + off::BODY_CENTRE + 4 * i));
        wr(c + rec::GRIP, grip);
        wr(c + rec::SPRING, spring);
    }
    SB(a + off::GROUNDED, n);
    SB(a + off::SUPPORTED, n);
}

namespace {

std::vector<uint32_t> cosine_values, sqrt_values;

void plant_maths_tables(void) {
    // The values are computed once per process, but planted again for each test because the guest
    // memory is reset.
    if (cosine_values.empty()) {
        // The index is an angle in 1/4096 radian. Entry 6434 is a quarter turn, so the table falls
        // from 4096 to 0.
        for (int i = 0; i <= 6434; i++) cosine_values.push_back((uint32_t)std::lround(4096.0 * std::cos(i / 4096.0)));
        // Roots are scaled by 1024: entry 4 holds 2048.
        for (int i = 0; i < 4096; i++) sqrt_values.push_back((uint32_t)std::lround(1024.0 * std::sqrt((double)i)));
    }
    guest_data_plant_values("cosine_table", cosine_values);
    guest_data_plant_values("sqrt_table", sqrt_values);
}

void install_tables(void) {
    // The three tables are filled with one common address first; the real install and the single
    // entries below then replace some slots, so the fill cannot come later.
    for (uint32_t s = 0; s < 73; s++) SW(ENGINE_TABLE + 4 * s, 0x8005FB6Cu);
    for (uint32_t s = 0; s < 44; s++) SW(AUDIO_TABLE + 4 * s, 0x8005FB6Cu);
    for (uint32_t s = 0; s < 21; s++) SW(INPUT_TABLE + 4 * s, 0x8005FB6Cu);
    R[4] = 0;
    sandbox_call(0x8001E3B4u); // the engine table's real install
    SW(AUDIO_TABLE + 0, SOUND_EFFECT);
    SW(AUDIO_TABLE + 56, ENGINE_START);
    SW(AUDIO_TABLE + 60, ENGINE_STOP);
    SW(AUDIO_TABLE + 112, CAR_SOUND);
    SW(AUDIO_TABLE + 120, SOUND_LEVEL);
    SW(INPUT_TABLE + 40, PAD_PULSE);
}

void install_doubles(void) {
    recorded.clear();
    // By default slot 3 gets the point (300, 50, 10) in whole units. Only the low byte of a0
    // counts as the slot.
    logged(GRID_SLOT, "grid", true, [](const sandbox_args& a) {
        if (answers.grid) {
            answers.grid(a.a[0] & 0xFF, a.a[1], a.a[2]);
            return;
        }
        guest_write_words(a.a[1], {(a.a[0] & 0xFF) * 100 * 4096, 50 * 4096, 10 * 4096, 0x77});
        guest_write_words(a.a[2], {0, 0, 0, 4096});
    });
    // For a block at actor + 48, these offsets are the actor's mass (224), inverse mass (228),
    // position (268) and velocity (300).
    logged(MASS_PROPERTIES, "mass", false, [](const sandbox_args& a) {
        uint32_t block = a.a[0];
        SW(block + 176, a.a[1]);
        SW(block + 180, (uint32_t)console_fixed_div(4096, (int32_t)a.a[1]));
        for (uint32_t i = 0; i < 4; i++) {
            SW(block + 220 + 4 * i, 0);
            SW(block + 252 + 4 * i, 0);
        }
    });
    logged(LINE_START, "line_start", true, [](const sandbox_args& a) {
        R[2] = answers.line_start ? answers.line_start(a.a[0], a.a[1]) : 0;
    });
    logged(AI_SETUP, "ai_setup");
    // The actor's first byte is its index, which selects the same body and cell that
    // plant_driving_actor links.
    logged(BODY_MAKE, "body_make", false, [](const sandbox_args& a) {
        SW(a.a[0] + off::BODY, body_of(LBU(a.a[0])));
        SW(body_of(LBU(a.a[0])) + 116, cell_of(LBU(a.a[0])));
    });
    logged(BODY_FREE, "body_free");
    logged(LOAD_PROGRESS, "progress");
    logged(VOICE, "voice", true);
    logged(AI_DRIVE, "ai_drive", true);
    logged(AI_STRATEGY, "ai_strategy");
    logged(ORIENTATION_UPDATE, "orientation_update");
    logged(RACE_CLOCK, "race_clock", false, [](const sandbox_args&) { R[2] = answers.race_clock; });
    logged(SNAPSHOT, "snapshot");
    logged(AI_ROUTE, "ai_route", false, [](const sandbox_args&) { R[2] = answers.route_state; });
    logged(AI_ROUTE_RESTORE, "ai_route_restore");
    logged(DRIVETRAIN, "drivetrain", false, [](const sandbox_args& a) {
        if (answers.drivetrain) answers.drivetrain(a.a[0]);
    });
    // Results go out through pointers in stack words 3, 4 and 5, as a byte, a halfword and a word,
    // so the caller must pass valid addresses there.
    logged(STUNT, "stunt", false, [](const sandbox_args& a) {
        SB(a.stack(3), answers.stunt_boosts);
        SH(a.stack(4), answers.stunt_text);
        SW(a.stack(5), answers.stunt_points);
    });
    logged(STUNT_MESSAGE, "stunt_message");
    logged(AIR_HOLD, "air_hold");
    logged(LINE_SEARCH, "line_search", false, [](const sandbox_args& a) {
        R[2] = answers.line_search ? answers.line_search(a) : 0;
    });
    logged(LOOSE_REMOVE, "loose_remove");
    logged(RELINK, "relink");
    logged(CAMERA_SNAP, "camera_snap", true);
    logged(PICKUP_END, "pickup_end");
    logged(CAMERA_IMPACT, "camera_impact", true);
    logged(LOOSE_SPAWN, "loose_spawn");
    logged(WRONG_WAY, "wrong_way");
    // A view number beyond the planted list answers the origin. Each planted camera needs three
    // coordinates.
    logged(CAMERA_READ, "camera_read", true, [](const sandbox_args& a) {
        uint32_t v = a.a[0] & 0xFF;
        const auto& c = v < answers.cameras.size() ? answers.cameras[v] : std::vector<int32_t>{0, 0, 0};
        guest_write_words(a.a[1], {(uint32_t)c[0], (uint32_t)c[1], (uint32_t)c[2], 0});
    });
    logged(VIEW_COUNT, "views", false, [](const sandbox_args&) { R[2] = answers.views; });
    logged(CAR_ASSETS, "car_files", true, [](const sandbox_args&) { R[2] = answers.car_files; });
    // Slots 0 to 5 and levels 0 to 2 have an object; anything else answers 0.
    logged(CAR_LOOKUP, "car_lookup", false, [](const sandbox_args& a) {
        R[2] = (a.a[0] & 0xFF) < 6 && a.a[1] < 3 ? car_object(a.a[0] & 0xFF) + 0x100 * a.a[1] : 0;
    });
    logged(WHEEL_STATE, "wheel_state", true);
    logged(CAR_LEVEL, "car_level", true);
    logged(CAR_SUPPORT, "car_support", true);
    logged(EFFECT_FLAGS, "effect_flags", true);
    logged(EFFECT_START, "effect_start", true);
    logged(EFFECT_RESET, "effect_reset", true);
    logged(BOOST_EFFECT, "boost_effect", true);
    logged(EFFECT_END, "effect_end", true);
    logged(SOUND_EFFECT, "sound", true);
    logged(ENGINE_START, "engine_start", true);
    logged(ENGINE_STOP, "engine_stop", true);
    logged(CAR_SOUND, "car_sound", true);
    logged(SOUND_LEVEL, "sound_level", true);
    logged_real(PAD_PULSE, "pad_pulse", true);
}

} // namespace

void VehicleTest::SetUp() {
    // The reset must precede the planting below, which writes into the guest memory it clears.
    guest_runtime_reset();
    kernel_recorder_start(true);
    plant_console_output();
    plant_maths_tables();
    install_tables();
    plant_tuning();
    guest_data_plant_string("actor_setup_format", "car %d\n");
    for (uint32_t k = 0; k < 16; k++) {
        // Multiplying by 5 modulo 16 gives each value from 0 to 15 once (0, 5, 10, 15, 4 and so
        // on), so no two surfaces share a priority.
        SB(guest_data_addr("surface_sound_priority") + k, (k * 5) % 16);
        SB(guest_data_addr("surface_vibration_strength") + k, 10 * k + 3);
    }
    set_frame_clock_ms(0);
    calls.clear();
    answers = neighbour_answers{};
    multiplayer_race_mode = 0;
    net.options.mode = NETPLAY_MODE_NONE;
    net.local_player = 0;
    game_hooks_set_defaults();
    track_actor_hooks_set_defaults();
    track_view_hooks_set_defaults();
    install_doubles();
}

void VehicleTest::TearDown() {
    // These are host globals, so they are put back here for tests outside this fixture too.
    multiplayer_race_mode = 0;
    net.options.mode = NETPLAY_MODE_NONE;
    net.local_player = 0;
    game_hooks_set_defaults();
    track_actor_hooks_set_defaults();
    track_view_hooks_set_defaults();
}

void VehicleTest::go_online(uint32_t local_player) {
    multiplayer_race_mode = 1;
    // Player 0 is the host; any other number joins.
    net.options.mode = local_player == 0 ? NETPLAY_MODE_HOST : NETPLAY_MODE_JOIN;
    net.local_player = local_player;
}

std::vector<uint32_t> VehicleTest::args_of(uint32_t addr, size_t call_index) {
    const auto& c = recorded[addr];
    if (call_index >= c.size()) {
        // The failure is not fatal, and ten zeros are returned so that a test can still index the
        // result without running past its end.
        ADD_FAILURE() << "call " << call_index << " of 0x" << std::hex << addr << " not made";
        return std::vector<uint32_t>(10, 0);
    }
    return c[call_index];
}

// An address with no recorded calls counts as 0.
size_t VehicleTest::calls_to(uint32_t addr) { return recorded[addr].size(); }

} // namespace vehicle_test

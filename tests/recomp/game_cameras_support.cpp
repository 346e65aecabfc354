/*
 * Builds the guest state that the camera tests run against and gives them models to compare
 * results with. The fixture's set-up resets the sandbox, returns the hooks to their defaults,
 * plants tables and pointers, and then replaces the guest routines around the cameras with fakes
 * driven by a race_world. Tests write records through the put and plant helpers, enter guest code
 * through call, and read the camera memory back. The length and look-at models share the square
 * root table planted in the guest, so both sides round from the same entries.
 */
#include "tests/recomp/game_cameras_support.h"

#include <cmath>

#include "runtime/core/hooks.h"
#include "runtime/guest/hooks.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/net/netplay_state.h"
#include "runtime/seams/track_view.h"
#include "runtime/shell/game_hooks.h"

namespace camera_test {

namespace {

// Filled on first use and then kept, since table_length reads the roots from here rather than from
// guest memory.
std::vector<uint32_t> cosine_values, root_values;

void plant_maths_tables(void) {
    if (cosine_values.empty()) {
        // The index is an angle in 1/4096 radian and the value is scaled by 4096; 6434 is a
        // quarter turn, as pi / 2 x 4096 rounds to it.
        for (int i = 0; i <= 6434; i++) cosine_values.push_back((uint32_t)std::lround(4096.0 * std::cos(i / 4096.0)));
        for (int i = 0; i < 4096; i++) root_values.push_back((uint32_t)std::lround(1024.0 * std::sqrt((double)i)));
    }
    guest_data_plant_values("cosine_table", cosine_values);
    guest_data_plant_values("sqrt_table", root_values);
}

} // namespace

vec3 read_vec(uint32_t at) { return {(int32_t)LW(at), (int32_t)LW(at + 4), (int32_t)LW(at + 8)}; }
void write_vec(uint32_t at, const vec3& v) {
    for (uint32_t k = 0; k < 3; k++) SW(at + 4 * k, (uint32_t)v[k]);
}
// Rows are 6 bytes apart and cells 2, so a column steps by a whole row; the cast keeps the sign of
// each 16-bit cell.
vec3 camera_column(uint32_t i, uint32_t c) {
    vec3 v;
    for (uint32_t r = 0; r < 3; r++) v[r] = (int16_t)LHU(camera(i) + C_MATRIX + 6 * r + 2 * c);
    return v;
}
vec3 camera_position(uint32_t i) { return read_vec(camera(i) + C_POS); }

// Product of two values with 12 fraction bits, taken in 64 bits so it cannot overflow before the
// shift. Negative results round down: -1 x 1 gives -1, not 0.
int32_t fx_mul(int32_t a, int32_t b) { return (int32_t)(uint32_t)(((int64_t)a * b) >> 12); }

// Length by table: the sum of squares is scaled by an even power of two to an index from 1024 to
// 4095, and the root is scaled back by half that power. For (4096, 0, 0) the sum is 2^24, e is 24,
// the index 1024, the entry 32768, and 32768 >> 3 gives 4096. A zero vector gives 0.
int32_t table_length(const vec3& v) {
    uint64_t s = 0;
    for (int32_t c : v) s += (uint64_t)((int64_t)c * c);
    if (s >> 63) return 0x7FFFFFFF;
    int e = 0;
    // Steps by two keep e even, so that halving the exponent for the root is exact.
    for (int c = 62; c >= 2; c -= 2)
        if (s >= (1ull << c)) {
            e = c;
            break;
        }
    uint32_t index = e >= 10 ? (uint32_t)(s >> (e - 10)) : (uint32_t)(s << (10 - e));
    uint64_t t = root_values[index];
    int k = (30 - e) / 2;
    return (int32_t)(k >= 0 ? t >> k : t << -k);
}

basis look_at_model(const vec3& d) {
    auto unit = [](const vec3& v) {
        int32_t l = table_length(v);
        return vec3{console_fixed_div(v[0], l), console_fixed_div(v[1], l), console_fixed_div(v[2], l)};
    };
    // Each axis is brought to unit length before the next is built from it. The side axis is
    // forward turned a quarter in the ground plane, and up is side x forward: looking along +y
    // gives side +x and up +z.
    basis b;
    b.forward = unit(d);
    b.side = unit({b.forward[1], -b.forward[0], 0});
    const vec3 &e = b.side, &f = b.forward;
    b.up = unit({fx_mul(e[1], f[2]) - fx_mul(e[2], f[1]), fx_mul(e[2], f[0]) - fx_mul(e[0], f[2]),
                 fx_mul(e[0], f[1]) - fx_mul(e[1], f[0])});
    return b;
}

void plant_path(const std::vector<path_point>& path) {
    for (size_t i = 0; i < path.size(); i++) {
        uint32_t at = PATH + 32 * (uint32_t)i;
        for (uint32_t k = 0; k < 4; k++) {
            SW(at + 4 * k, (uint32_t)path[i].eye[k]);
            SW(at + 16 + 4 * k, (uint32_t)path[i].look[k]);
        }
    }
}

// The fakes hold the world by reference, so it must outlive them, and a test may change clock,
// phase or count between calls. The path points are copied here once; after changing them a test
// must call plant_path again, though the count follows by itself.
void install_world(race_world& w) {
    sandbox_fake(RACE_PHASE, [&w](const sandbox_args&) { R[2] = w.phase; });
    sandbox_fake(RACE_CLOCK, [&w](const sandbox_args&) { R[2] = w.clock; });
    sandbox_fake(ACTOR_GET, [](const sandbox_args& a) {
        R[2] = ACTORS + ACTOR_SIZE * (a.a[0] & 0xFF);
        R[3] = ACTORS;
        R[4] = a.a[0] & 0xFF;
    });
    sandbox_fake(ACTOR_COUNT, [&w](const sandbox_args&) { R[2] = w.actor_count; });
    // The position is recorded before the test's own clip function may move it, so clip_seen holds
    // what the camera asked for.
    sandbox_fake(CLIP, [&w](const sandbox_args& a) {
        w.clip_targets.push_back(a.a[0]);
        w.clip_seen.push_back(read_vec(a.a[1]));
        if (w.clip) w.clip(a.a[0] & 0xFF, a.a[1]);
        R[2] = 0;
    });
    sandbox_fake(ROAD, [&w](const sandbox_args& a) {
        // On failure the two output vectors are left unwritten.
        if (!w.road_ok) {
            R[2] = 0;
            return;
        }
        for (uint32_t k = 0; k < 4; k++) {
            SW(a.a[1] + 4 * k, (uint32_t)w.road_forward[k]);
            SW(a.a[2] + 4 * k, (uint32_t)w.road_up[k]);
        }
        R[2] = 1;
    });
    sandbox_fake(PATH_COUNT, [&w](const sandbox_args&) { R[2] = (uint32_t)w.path.size(); });
    sandbox_fake(PATH_POINT, [](const sandbox_args& a) { R[2] = PATH + 32 * a.a[0]; });
    plant_path(w.path);
}

void put_style(uint32_t table, uint32_t i, const style& s) {
    uint32_t at = table + 24 * i;
    SB(at, s.mode);
    SB(at + 1, 0);
    SH(at + 2, 0);
    SW(at + 4, (uint32_t)s.side);
    SW(at + 8, (uint32_t)s.forward);
    SW(at + 12, (uint32_t)s.up);
    SW(at + 16, (uint32_t)s.carried);
    SW(at + 20, (uint32_t)s.lift);
}

void put_start(uint32_t i, const camera_start& s) {
    uint32_t at = STARTS + 40 * i;
    SW(at, s.flags);
    SW(at + 4, (uint32_t)s.projection);
    // Nine cells from byte 8 end at byte 26, where the two single bytes follow; the position then
    // fills bytes 28 to 39 of the 40-byte record.
    for (uint32_t k = 0; k < 9; k++) SH(at + 8 + 2 * k, (uint16_t)s.orientation[k]);
    SB(at + 26, s.b26);
    SB(at + 27, s.b27);
    write_vec(at + 28, s.position);
}

void set_start_count(uint32_t n) { SB(LEVEL + 56, n); }

void put_pose(uint32_t i, const pose& p) {
    uint32_t a = actor(i);
    write_vec(a + A_POS, p.position);
    write_vec(a + A_OFFSET, p.offset);
    write_vec(a + A_VEL, p.velocity);
    SW(a + A_W312, (uint32_t)p.velocity_w);
    for (uint32_t k = 0; k < 9; k++) SH(a + A_MATRIX + 2 * k, (uint16_t)p.orientation[k]);
}

void plant_jump_table(const std::array<uint32_t, 5>& entries) {
    guest_data_plant_values("camera_mode_jump_table", {entries[0], entries[1], entries[2], entries[3], entries[4]});
}

// Consecutive values make the 100 bytes differ from one another, so a shifted copy shows as well
// as a lost one.
void fill_camera(uint32_t i, uint8_t seed) {
    for (uint32_t k = 0; k < 100; k++) SB(camera(i) + k, (uint8_t)(seed + k));
}

// Passes up to four arguments in registers 4 to 7; a routine that takes more needs them put on the
// sandbox stack beforehand.
uint32_t call(uint32_t addr, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    return sandbox_call(addr);
}

namespace {

// Offline, and every seam the cameras reach back to its default.
void seams_off(void) {
    multiplayer_race_mode = 0;
    net.options.mode = NETPLAY_MODE_NONE;
    net.local_player = 0;
    game_hooks_set_defaults();
    frame_hooks_set_defaults();
    car_hooks_set_defaults();
    track_view_hooks_set_defaults();
}

} // namespace

void CameraTest::SetUp() {
    sandbox_reset();
    seams_off();
    plant_maths_tables();
    SW(ENGINE_TABLE + 4, RANDOM);
    SW(ENGINE_TABLE + 128, START_COUNT);
    SW(ENGINE_TABLE + 132, START_COPY);
    SW(SEED, 0x1234567u);
    SW(LEVEL_HEADER_WORD, LEVEL);
    SW(LEVEL + 60, STARTS);
    set_start_count(0);
    plant_jump_table(CASES);
    for (uint32_t t : {STYLES_ONE, STYLES_TWO, STYLES_NO_HUMAN})
        for (uint32_t i = 0; i < 5; i++) put_style(t, i, style{});
    install_world(world);
}

// The hooks and net options are global, so they would otherwise carry over into the next test.
void CameraTest::TearDown() { seams_off(); }

void CameraTest::one_camera(uint32_t mode_case) {
    uint32_t mode = 0;
    // Finds the mode number from its jump table entry, so tests name the case they want and not
    // its position; a case not in the table leaves mode 0.
    for (uint32_t m = 0; m < 5; m++)
        if (CASES[m] == mode_case) mode = m;
    SB(VIEWS, 1);
    SB(NO_HUMAN, 0);
    SB(STYLE_COUNT, 5);
    SW(STYLE_TABLE, STYLES_ONE);
    SB(camera(0) + C_MODE, mode);
    SB(camera(0) + C_TARGET, 0);
}

} // namespace camera_test

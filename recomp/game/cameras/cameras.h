// What the race cameras' files share: their named data, the records, the frame of the
// per-tick update that the mode bodies work on, the registers it keeps across its camera
// loop, and the cameras' fixed-point vector steps (20.12 products and quotients through the
// guest divide, lengths through the game's length routine, normalising, cross products and
// the look-at basis).
#pragma once
#include "generated/recomp/game/cameras/game_cameras.h"
#include "generated/recomp/game/system/game_system.h"
#include "generated/recomp/lib/libc/lib_libc.h"
#include "recomp/game/records/actor_record.h"
#include "recomp/game/records/camera_record.h"
#include "recomp/game/system/system_core.h"
#include "runtime/guest/fields.h"
#include "runtime/guest/fixed.h"
#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"

// ---------------------------------------------------------------------------
// Constants

constexpr uint32_t ONE = 4096;                 // 1.0 in 20.12
constexpr uint32_t HALF = 2048;                // 0.5
constexpr uint32_t HALF_TURN = 12868;          // pi in radians x 4096
constexpr uint32_t ENGINE_RANDOM_SLOT = 4;     // engine_service_table +4: a random number below a0
constexpr uint32_t ENGINE_START_COUNT_SLOT = 128; // +128: the level's camera start count
constexpr uint32_t ENGINE_START_COPY_SLOT = 132;  // +132: copies a camera start

// The five camera mode bodies inside the update, the addresses the jump table names.
constexpr uint32_t CASE_CAR_MOUNTED = 0x80036C88u;
constexpr uint32_t CASE_CHASE = 0x80036F20u;
constexpr uint32_t CASE_FIXED_TRACKSIDE = 0x80039320u;
constexpr uint32_t CASE_TRACKSIDE_LOOK_AT = 0x80039360u;
constexpr uint32_t CASE_FROZEN = 0x80039A70u;
constexpr uint32_t CAMERA_UPDATE = 0x800369E4u;

// The camera path point of the track's collision data (32 bytes): the eye and the point it
// looks at, each x, y, z and a fourth word.
constexpr uint32_t PATH_POINT_EYE = 0;
constexpr uint32_t PATH_POINT_LOOK = 16;

constexpr uint32_t camera_record_at(uint32_t i) { return CAMERA_RECORDS.addr + CAMERA_RECORD_SIZE * i; }

// ---------------------------------------------------------------------------
// The update's frame (384 bytes). The mode bodies and the five case entries work on it, so
// its layout is the game's; the words marked scratch are the mode bodies' own.
constexpr uint32_t UPDATE_FRAME = 384;
constexpr uint32_t UF_DT = 384;               // the caller's a0 slot
constexpr uint32_t UF_SAVED_RA = 380;
constexpr uint32_t UF_SAVED_S8 = 376;
constexpr uint32_t UF_SAVED_S0 = 344;         // s0 .. s7 at 344 + 4 k
constexpr uint32_t UF_POSITION_POINTER = 340; // the current camera's position (record + 4)
constexpr uint32_t UF_WANTED_POINTER = 336;   // the address of the wanted position
constexpr uint32_t UF_RATE_COARSE = 332;      // 1: the rate factor takes the one-division quotient
constexpr uint32_t UF_BOOST_ACTIVE = 320;     // byte: the target's +1588
constexpr uint32_t UF_COUNTDOWN = 312;        // byte: 1 in the countdown, else the target's +528
constexpr uint32_t UF_SPEED = 304;            // the target's word +316
constexpr uint32_t UF_BOOST_SPEED = 300;      // the target's word +1592
constexpr uint32_t UF_INDEX = 296;            // the camera loop index
constexpr uint32_t UF_CAMERA = 292;           // the current camera_record
constexpr uint32_t UF_TARGET_FLAGS = 288;     // the target's flags (bit 0x10 forced on a custom track)
constexpr uint32_t UF_BLEND_LOOK = 268;       // scratch: the blended look-at point (four words)
constexpr uint32_t UF_BLEND_EYE = 252;        // scratch: the blended eye (four words)
constexpr uint32_t UF_TARGET_MATRIX = 232;    // nine halfwords: the target's orientation
constexpr uint32_t UF_SCRATCH = 216;          // scratch: a vector whose length is asked
constexpr uint32_t UF_WANTED = 200;           // the wanted position (four words)
constexpr uint32_t UF_VIEW_OFFSET = 184;      // scratch: the chase camera's view offset (four words)
constexpr uint32_t UF_UP = 168;               // scratch: the chase frame's up vector
constexpr uint32_t UF_SIDE = 152;             // scratch: its side vector
constexpr uint32_t UF_FORWARD = 136;          // scratch: its forward vector
constexpr uint32_t UF_ROAD_UP = 120;          // scratch: the road query's up vector (four words)
constexpr uint32_t UF_ROAD_FORWARD = 104;     // scratch: the road query's forward vector (four words)
constexpr uint32_t UF_TARGET_VELOCITY = 88;   // the target's velocity and word +312; the chase motion vector
constexpr uint32_t UF_TARGET_POINT = 72;      // the target's position plus its reference offset
constexpr uint32_t UF_OUTGOING = 16;          // the outgoing argument words of the calls

// Registers the update keeps across its camera loop (the case entries find them there).
constexpr int REG_GROUNDED = 17;    // s1: the target's byte +1355
constexpr int REG_CAMERA_76 = 18;   // s2: the current camera_record + 76
constexpr int REG_TARGET = 19;      // s3: the target's actor_record
constexpr int REG_BOUND_HIGH = 21;  // s5: 0x100000, the quotient's bound test
constexpr int REG_BOUND_LOW = 22;   // s6: 0x80000
constexpr int REG_RATE = 30;        // s8: the rate factor, 1000 / dt in 20.12
constexpr uint32_t QUOTIENT_BOUND_HIGH = 0x100000u;
constexpr uint32_t QUOTIENT_BOUND_LOW = 0x80000u;

// The mode bodies (camera_modes.cpp, chase_camera.cpp), on the update's frame at sp.
void camera_car_mounted(uint32_t sp);
void camera_fixed_trackside(uint32_t sp);
void camera_trackside_look_at(uint32_t sp);
void camera_chase(uint32_t sp);

// ---------------------------------------------------------------------------
// Vector steps. Vectors are three host words (x, y, z); a vector whose length is asked is
// written to guest memory first, since the length routine reads it there.

static inline void put_vector(uint32_t at, const uint32_t v[3]) {
    for (uint32_t k = 0; k < 3; k++) SW(at + 4 * k, v[k]);
}
static inline void get_vector(uint32_t at, uint32_t v[3]) {
    for (uint32_t k = 0; k < 3; k++) v[k] = LW(at + 4 * k);
}
static inline void set_vector(uint32_t v[3], uint32_t x, uint32_t y, uint32_t z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// The length of the three words at `at` (the game's table square root).
static inline uint32_t vector_length(uint32_t sk_self, uint32_t at) {
    R[4] = at;
    CHARGE(3);
    CALL(80026650);
    return R[2];
}

// Each of x, y, z becomes its 20.12 quotient by the vector's length; `at` is where the vector
// is written for the length.
static inline void normalise(uint32_t sk_self, uint32_t v[3], uint32_t at) {
    put_vector(at, v);
    uint32_t length = vector_length(sk_self, at);
    for (uint32_t k = 0; k < 3; k++) v[k] = fixed_div(sk_self, v[k], length);
    CHARGE(12);
}

// a x b, each term a 20.12 product, the differences wrapping.
static inline void cross(const uint32_t a[3], const uint32_t b[3], uint32_t out[3]) {
    uint32_t x = FX_MUL(a[1], b[2]) - FX_MUL(a[2], b[1]);
    uint32_t y = FX_MUL(a[2], b[0]) - FX_MUL(a[0], b[2]);
    uint32_t z = FX_MUL(a[0], b[1]) - FX_MUL(a[1], b[0]);
    set_vector(out, x, y, z);
    CHARGE(18);
}

static inline uint32_t dot(const uint32_t a[3], const uint32_t b[3]) {
    CHARGE(9);
    return FX_MUL(a[0], b[0]) + FX_MUL(a[1], b[1]) + FX_MUL(a[2], b[2]);
}

static inline uint32_t magnitude(uint32_t v) { return (int32_t)v < 0 ? 0u - v : v; }

// The size of a vector: the sum of the absolute values of its components, wrapping.
static inline uint32_t vector_size(const uint32_t v[3]) {
    CHARGE(8);
    return magnitude(v[0]) + magnitude(v[1]) + magnitude(v[2]);
}

// The look-at basis of a line of sight d (camera to the point it looks at): forward = d
// normalised, side = (forward.y, -forward.x, 0) normalised, up = side x forward normalised.
// Degenerate directions take the guest divide's results for a zero length. `scratch` is
// guest room for the three lengths.
static inline void look_at_basis(uint32_t sk_self, const uint32_t d[3], uint32_t scratch, uint32_t forward[3],
                                 uint32_t side[3], uint32_t up[3]) {
    set_vector(forward, d[0], d[1], d[2]);
    normalise(sk_self, forward, scratch);
    set_vector(side, forward[1], 0u - forward[0], 0);
    normalise(sk_self, side, scratch);
    cross(side, forward, up);
    normalise(sk_self, up, scratch);
}

// The game's vector interpolation into the four words at `out`: a weighted by 4096 - t and b
// by t, both by value (a in a2, a3 and the outgoing words sp+16, sp+20; b in sp+24 .. sp+36),
// from the caller's frame at sp.
static inline void interpolate(uint32_t sk_self, uint32_t sp, uint32_t out, uint32_t t, const uint32_t a[4],
                               const uint32_t b[4]) {
    R[4] = out;
    R[5] = t;
    R[6] = a[0];
    R[7] = a[1];
    SW(sp + 16, a[2]);
    SW(sp + 20, a[3]);
    for (uint32_t k = 0; k < 4; k++) SW(sp + 24 + 4 * k, b[k]);
    CHARGE(14);
    CALL(8006b1a8);
}

static inline void get_words(uint32_t at, uint32_t v[4]) {
    for (uint32_t k = 0; k < 4; k++) v[k] = LW(at + 4 * k);
}

// The camera matrix from its three columns; each cell takes the low 16 bits of its word.
static inline void store_camera_matrix(uint32_t camera, const uint32_t side[3], const uint32_t forward[3],
                                       const uint32_t up[3]) {
    for (uint32_t r = 0; r < 3; r++) {
        PUT(CAMERA_MATRIX, camera, 3 * r + 0, side[r]);
        PUT(CAMERA_MATRIX, camera, 3 * r + 1, forward[r]);
        PUT(CAMERA_MATRIX, camera, 3 * r + 2, up[r]);
    }
    CHARGE(9);
}

// Column c of a row-major 3 x 3 matrix of halfwords at `at`, sign-extended.
static inline void matrix_column(uint32_t at, uint32_t c, uint32_t out[3]) {
    for (uint32_t r = 0; r < 3; r++) out[r] = LH(at + 2 * (3 * r + c));
    CHARGE(3);
}

// The projection word of the modes that follow a car: pi x 0.5 (6434).
static inline uint32_t quarter_turn(void) { return FX_MUL(HALF_TURN, HALF); }

// ---------------------------------------------------------------------------
// The online local player's camera: in an online race only the local player's index acts,
// on camera 0, the single view. Returns the camera to act on, or CAMERA_RECORD_COUNT when the
// call is to be dropped. The data model holds two cameras, so an index of 2 or more is
// dropped too rather than written over the actor records behind them.
static inline uint32_t local_camera_index(uint32_t index) {
    index &= 0xFF;
    if (multiplayer_race_mode) {
        if (index != netplay_local_player()) return CAMERA_RECORD_COUNT;
        index = 0;
    }
    return index < CAMERA_RECORD_COUNT ? index : CAMERA_RECORD_COUNT;
}

// What the cars' files share: the cars manifest's names beside the world's, the system core's
// and the C library's, the records, and the helpers every file needs (the car tables' look-up,
// the calls of the neighbours' routines, transforms composed on the coprocessor, the game's
// fixed-point quotient and angle conversion, and the cosmetic random stream of online races).
#pragma once
#include "generated/recomp/game/cars/game_cars.h"
#include "generated/recomp/lib/libc/lib_libc.h"
#include "recomp/game/cars/records.h"
#include "recomp/game/records/car_object.h"
#include "recomp/game/system/system_core.h"
#include "recomp/game/world/world_shared.h"
#include "recomp/lib/gpu/records.h"
#include "runtime/guest/fixed.h"

// ---------------------------------------------------------------------------
// The per-car tables.

inline uint32_t car_object_slot(uint32_t car, uint32_t lod) { return CAR_OBJECT_TABLE.at(CAR_LODS * car + lod); }
inline uint32_t car_visual_state(uint32_t car) { return CAR_VISUAL_STATES + CAR_VISUAL_STATE_SIZE * car; }
inline uint32_t car_blocks(uint32_t car) { return CAR_ASSET_RECORDS + CAR_BLOCKS_SIZE * car; }
inline uint32_t car_body_image(uint32_t car) { return CAR_BODY_IMAGES + IMAGE_INFO_SIZE * car; }
inline uint32_t image_record(uint32_t n) { return SPRITE_TEXTURE_TABLE + IMAGE_INFO_SIZE * n; }

// The model of a car for a level of detail through the table's look-up routine.
static inline uint32_t car_model(uint32_t sk_self, uint32_t car, uint32_t lod) {
    R[4] = car;
    R[5] = lod;
    CHARGE(3);
    CALL(80021b58);
    return R[2];
}

// ---------------------------------------------------------------------------
// Calls of the neighbours' routines (ra naming the caller).

static inline void call2(uint32_t sk_self, void (**routine)(void), uint32_t a0, uint32_t a1) {
    R[4] = a0;
    R[5] = a1;
    R[31] = sk_self;
    CHARGE(3);
    (*routine)();
}
static inline void call3(uint32_t sk_self, void (**routine)(void), uint32_t a0, uint32_t a1, uint32_t a2) {
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[31] = sk_self;
    CHARGE(4);
    (*routine)();
}
static inline void call4(uint32_t sk_self, void (**routine)(void), uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3) {
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    R[31] = sk_self;
    CHARGE(5);
    (*routine)();
}

// The race option byte masked (0x02 and 0x20 doubled size, 0x04 one-third size).
static inline uint32_t race_option(uint32_t sk_self, uint32_t mask) {
    system_call_with(sk_self, &psx_fn_80013ff8, mask);
    return R[2];
}
// Either car-size option that scales bodies and light positions.
static inline bool size_option(uint32_t sk_self) {
    if (race_option(sk_self, 0x02) != 0) return true;
    return race_option(sk_self, 0x04) != 0;
}
// One draw of the game's random generator, 0..32767.
static inline uint32_t game_rand(uint32_t sk_self) {
    CHARGE(2);
    CALL(800a60c8);
    return R[2];
}
// A random number below n through engine service +4.
static inline uint32_t engine_random_below(uint32_t sk_self, uint32_t n) {
    R[4] = n;
    CHARGE(3);
    CALL_AT(ENGINE_SERVICE_TABLE + 4);
    return R[2];
}
// Copies n words with the game's word copy.
static inline void word_copy(uint32_t sk_self, uint32_t to, uint32_t from, uint32_t n) {
    call3(sk_self, &psx_fn_800109f4, to, from, n);
}
static inline void byte_fill(uint32_t sk_self, uint32_t to, uint32_t value, uint32_t n) {
    call3(sk_self, &psx_fn_800a435c, to, value, n);
}
// The rotation of the matrix at m times the 32-bit vector at v, exactly, into out.
static inline void long_product(uint32_t sk_self, uint32_t m, uint32_t v, uint32_t out) {
    call3(sk_self, &psx_fn_800a2ba8, m, v, out);
}
// Draws an effect mesh with the view the coprocessor holds: every quad sorted by its own
// depth, semi-transparent when `semi`; v0 = the quads drawn.
static inline uint32_t draw_effect_mesh(uint32_t sk_self, uint32_t mesh, uint32_t semi) {
    call4(sk_self, &psx_fn_80010678, mesh, 0, 0, semi);
    return R[2];
}

// ---------------------------------------------------------------------------
// Transforms (32 bytes: nine halfwords, a pad, three words).

static inline void transform_copy(uint32_t to_at, uint32_t from_at) {
    const auto from = guest_view_at<TRANSFORM_SIZE>(from_at);
    const auto to = guest_store_view_at<TRANSFORM_SIZE>(to_at);
    WITH_VIEWS((from, to), {
        for (uint32_t k = 0; k < TRANSFORM_WORDS; k++) view_sw(to, 4 * k, view_lw(from, 4 * k));
    });
    CHARGE(16);
}
// A copy with the translation shifted right by 1 (whole units to the drawing's half units).
static inline void transform_copy_half(uint32_t to, uint32_t from) {
    transform_copy(to, from);
    for (uint32_t k = 0; k < 3; k++) SW(to + TRANSFORM_TRANSLATION + 4 * k, SRA(LW(from + TRANSFORM_TRANSLATION + 4 * k), 1));
    CHARGE(9);
}
// The identity rotation with a given translation.
static inline void transform_identity(uint32_t at, uint32_t x, uint32_t y, uint32_t z) {
    const auto t = guest_store_view_at<TRANSFORM_SIZE>(at);
    WITH_VIEWS((t), {
        for (uint32_t k = 0; k < 9; k++) view_sh(t, 2 * k, k % 4 == 0 ? 4096 : 0);
        view_sh(t, 18, 0);
        view_sw(t, TRANSFORM_TRANSLATION, x);
        view_sw(t, TRANSFORM_TRANSLATION + 4, y);
        view_sw(t, TRANSFORM_TRANSLATION + 8, z);
    });
    CHARGE(14);
}
// out = a composed with b: the rotations' product column by column on the coprocessor, the
// translation a's rotation times b's (exactly) plus a's. out may be neither a nor b.
static inline void transform_compose(uint32_t sk_self, uint32_t a, uint32_t b, uint32_t out) {
    rotation_product(a, b, out);
    SH(out + 18, 0);
    long_product(sk_self, a, b + TRANSFORM_TRANSLATION, out + TRANSFORM_TRANSLATION);
    for (uint32_t k = 0; k < 3; k++) {
        uint32_t w = out + TRANSFORM_TRANSLATION + 4 * k;
        SW(w, LW(w) + LW(a + TRANSFORM_TRANSLATION + 4 * k));
    }
    CHARGE(10);
}
// The diagonal size matrix S of a size factor (its signed low halfword).
static inline void size_matrix(uint32_t s, uint32_t size) {
    for (uint32_t k = 0; k < 9; k++) SH(s + 2 * k, k % 4 == 0 ? size : 0);
    SH(s + 18, 0);
    CHARGE(10);
}

// ---------------------------------------------------------------------------
// Fixed point.

// The game's 64-bit product shifted right by 12, cut to 32 bits.
inline uint32_t fx(uint32_t a, uint32_t b) { return (uint32_t)(int32_t)(((int64_t)(int32_t)a * (int32_t)b) >> 12); }
// Q(x, d) = (x / d) x 4096 + ((x % d) x 4096) / d, truncating: x / d in 4.12 without
// overflowing for large x. The divisors are the routines' constants, never 0.
inline uint32_t fixed_quotient(uint32_t x, uint32_t d) {
    DIV(x, d);
    uint32_t q = LO, r = HI;
    DIV(r << 12, d);
    return (q << 12) + LO;
}
// A(t): radians in 4.12 to 4096 units a turn (25736 is 2 pi in 4.12).
constexpr int32_t TWO_PI = 25736;
inline uint32_t angle_units(uint32_t t) { return (uint32_t)(((int32_t)(t << 12)) / TWO_PI) & 0xFFFu; }

// M = M x R(A(t)): the identity at r turned by one of the geometry library's rotations about
// an axis, then multiplied into m on the coprocessor (m's rotation loaded first).
static inline void turn_matrix(uint32_t sk_self, void (**rotation)(void), uint32_t m, uint32_t r, uint32_t t) {
    transform_identity(r, 0, 0, 0);
    call2(sk_self, rotation, angle_units(t), r);
    rotation_product(m, r, m);
}

// ---------------------------------------------------------------------------
// The cosmetic random stream of online races: while the online flag is set the routine's
// draws come from the runtime's cosmetic seed, which the guest's seed word holds for the
// routine; the game's own seed is put back at the end. The flag is read once, at the start,
// and the end undoes exactly what the start did.
struct cosmetic_seed {
    bool swapped;
    uint32_t game_seed;
};
static inline cosmetic_seed cosmetic_seed_begin(void) {
    cosmetic_seed s = {multiplayer_race_mode != 0, 0};
    CHARGE(3);
    if (s.swapped) {
        s.game_seed = GET(RANDOM_SEED);
        PUT(RANDOM_SEED, mp_cosmetic_rng_seed);
        CHARGE(4);
    }
    return s;
}
static inline void cosmetic_seed_end(const cosmetic_seed& s) {
    if (s.swapped) {
        mp_cosmetic_rng_seed = GET(RANDOM_SEED);
        PUT(RANDOM_SEED, s.game_seed);
        CHARGE(4);
    }
}

// ---------------------------------------------------------------------------
// Log lines given once a race (the race participants set-up starts every race afresh).
constexpr uint32_t NOTE_QUEUE_FULL = 1u << 0;      // an append beyond the render queue's room
constexpr uint32_t NOTE_PART_TOO_LARGE = 1u << 1;  // a part whose buffers the drawing cannot hold
extern uint32_t cars_notes_given;
inline bool cars_note_once(uint32_t note) {
    if (cars_notes_given & note) return false;
    cars_notes_given |= note;
    return true;
}

// ---------------------------------------------------------------------------
// Names of the loaders: a resource name copied bounded to `max` characters into `to` (logged
// when cut), so that a file name formatted from it fits its room.
void cars_bounded_copy(uint32_t to, uint32_t name, uint32_t max);
// The checks of a car's files before anything of them changes (race_car_load.cpp): a model
// block of `size` bytes, a texture whose header the image record at `record` took; and the
// two palette rows of car c from its body texture's palette.
bool car_model_fits(uint32_t block, uint32_t size);
bool car_texture_fits(uint32_t file, uint32_t size, uint32_t record);
void car_palette_rows(uint32_t c, uint32_t clut);
constexpr uint32_t CAR_NAME_MAX = 15;    // a resource name as the loaders take it
constexpr uint32_t CAR_FILE_NAME_MAX = 23; // a formatted file name (24 bytes with the zero)

// What the files of the collision world (recomp/game/collision/) and the body dynamics
// share: both manifests' names, the records, the fixed-point rules beyond the system core's
// (the 64-bit products and quotient, the table length), the world lists' calls and the track
// data's tables.
#pragma once
#include "generated/recomp/game/collision/game_collision.h"
#include "generated/recomp/game/physics/game_physics.h"
#include "recomp/game/records/actor_record.h"
#include "recomp/game/records/collision_body.h"
#include "recomp/game/records/collision_contacts.h"
#include "recomp/game/records/fixed_maths.h"
#include "recomp/game/records/rigid_body_state.h"
#include "recomp/game/records/track_collision.h"
#include "recomp/game/records/world_list.h"
#include "recomp/game/system/system_core.h"
#include "runtime/guest/fields.h"
#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"

// ---------------------------------------------------------------------------
// Fixed point beyond fixed_mul and fixed_div (system_core.h): 4096 = 1.0, every product
// shifted on its own, sums wrapping.

// The low 64 bits of the product of two signed 64-bit values, shifted right arithmetically.
static inline int64_t wide_mul(int64_t a, int64_t b, uint32_t shift) {
    return (int64_t)((uint64_t)a * (uint64_t)b) >> shift;
}

// The game's signed 64-bit division: both operands made positive, divided unsigned, the
// quotient negated when the signs differ, so it truncates toward zero. A zero divisor (a mod
// car of zero mass) answers as the 32-bit division does, -1 for a dividend of 0 or more and 1
// for a negative one, with the same trace line, where the console's routine would have
// trapped.
static inline int64_t wide_div(uint32_t routine, int64_t n, int64_t d) {
    if (d == 0) {
        psx_break(routine, BREAK_DIVIDE_BY_ZERO);
        return n >= 0 ? -1 : 1;
    }
    uint64_t un = n < 0 ? 0 - (uint64_t)n : (uint64_t)n;
    uint64_t ud = d < 0 ? 0 - (uint64_t)d : (uint64_t)d;
    uint64_t q = un / ud;
    return (int64_t)((n < 0) != (d < 0) ? 0 - q : q);
}

// The table length of (x, y, z), as the vector-length routine forms it: the square root of the
// 64-bit sum of squares through the square-root table; 0x7FFFFFFF for a sum of 2^63 or more.
constexpr uint32_t LENGTH_OVERFLOW = 0x7FFFFFFFu;
static inline uint32_t table_length(uint32_t x, uint32_t y, uint32_t z) {
    int64_t sx = (int32_t)x, sy = (int32_t)y, sz = (int32_t)z;
    uint64_t s = (uint64_t)(sx * sx) + (uint64_t)(sy * sy) + (uint64_t)(sz * sz);
    if ((s >> 63) != 0) return LENGTH_OVERFLOW;
    int32_t e = 0;
    if (s >= 1ull << 32) e = 32;
    for (int32_t step = 16; step >= 2; step /= 2)
        if (s >= 1ull << (e + step)) e += step;
    constexpr int32_t TABLE_BITS = 10; // entries 1024 to 4095 carry ten bits below the top pair
    uint32_t index = e >= TABLE_BITS ? (uint32_t)(s >> (e - TABLE_BITS)) : (uint32_t)(s << (TABLE_BITS - e));
    uint64_t root = GET(SQRT_TABLE, index);
    int32_t k = (30 - e) / 2;
    return (uint32_t)(k >= 0 ? root >> k : root << -k);
}

// 64-bit words of guest records, low word first.
static inline int64_t get_long(uint32_t at) { return (int64_t)((uint64_t)LW(at + 4) << 32 | LW(at)); }
static inline void put_long(uint32_t at, int64_t v) {
    SW(at, (uint32_t)v);
    SW(at + 4, (uint32_t)((uint64_t)v >> 32));
}

// Copies n bytes (a multiple of 4) word by word: the by-value records of the matrix products.
static inline void copy_record(uint32_t to, uint32_t from, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 4) SW(to + i, LW(from + i));
    CHARGE(n / 2);
}

// ---------------------------------------------------------------------------
// The world lists (world_lists.cpp), called through their slots.

static inline void list_insert(uint32_t sk_self, uint32_t head, uint32_t item) {
    R[4] = head;
    R[5] = item;
    CHARGE(4);
    CALL(8005c864);
}
static inline void list_remove(uint32_t sk_self, uint32_t head, uint32_t item) {
    R[4] = head;
    R[5] = item;
    CHARGE(4);
    CALL(8005c8f0);
}
static inline void list_clear(uint32_t sk_self, uint32_t head) {
    R[4] = head;
    CHARGE(3);
    CALL(8005c810);
}

// ---------------------------------------------------------------------------
// The loaded track collision data, through the word that holds its block.

static inline uint32_t track_data(void) { return GET(TRACK_COLLISION_DATA_WORD); }
static inline uint32_t track_cell(uint32_t c) { return GET(TRACK_CELLS, track_data()) + TRACK_CELL_SIZE * c; }
static inline uint32_t track_plane(uint32_t p) { return GET(TRACK_PLANES, track_data()) + TRACK_PLANE_SIZE * p; }
static inline uint32_t cell_body_list(uint32_t c) { return CELL_BODY_LIST.at(track_cell(c)); }

// The distance of a point (relative to the cell's origin) from a plane: positive inside.
static inline uint32_t plane_distance(uint32_t plane, uint32_t dx, uint32_t dy, uint32_t dz) {
    CHARGE(14);
    return fixed_mul(GET(PLANE_NORMAL, plane, 0), dx) + fixed_mul(GET(PLANE_NORMAL, plane, 1), dy) +
           (GET(PLANE_DISTANCE, plane) << 12) + fixed_mul(GET(PLANE_NORMAL, plane, 2), dz);
}

// ---------------------------------------------------------------------------
// Bodies

// The rigid_body_state of a car.
static inline uint32_t actor_rigid_body(uint32_t actor) { return actor + ACTOR_BODY_STATE; }

// The byte of pair_axis_table for an ordered pair of ids, or 0 when either id has no place in
// the table (a body that found no free id).
static inline uint32_t pair_axis_byte(uint32_t first_id, uint32_t second_id) {
    if (first_id >= BODY_MOVING_IDS || second_id >= BODY_IDS) return 0;
    return PAIR_AXIS_TABLE + BODY_IDS * first_id + second_id;
}

// The vehicle simulation's fixed point (4096 = 1.0): the floored product and the guarded
// quotient of the system core, dot products and matrix rows as sums of separately shifted
// products, the force at a point with its 64-bit torque, the miles-an-hour factor and the
// tick's time step. Every step wraps at 32 bits (64 for the torques) and divides the
// console's way, also by zero; nothing here uses floating point.
#pragma once
#include "recomp/game/records/actor_record.h"
#include "recomp/game/system/system_core.h"

// 17.6 inches a second per mile an hour in 20.12, formed as the game forms it: 72089.
static inline uint32_t mph_factor(void) { return (17u << 12) + 0x6000000u / 0xA000u; }
// n miles an hour in inches a second (20.12): n x 72089.
static inline uint32_t mph(uint32_t n) { return mph_factor() * n; }

// The tick's time step in seconds, 4.12: (ms << 12) / 1000, truncating (102 for 25 ms).
static inline uint32_t tick_dt(uint32_t tick_ms) {
    DIV(tick_ms << 12, 1000);
    return LO;
}

// Sum of the three separately floored products of two 20.12 or 4.12 vectors.
static inline uint32_t dot3(const uint32_t* a, const uint32_t* b) {
    return fixed_mul(a[0], b[0]) + fixed_mul(a[1], b[1]) + fixed_mul(a[2], b[2]);
}

// The scalar times each component.
static inline void scale3(uint32_t s, const uint32_t* v, uint32_t* out) {
    for (uint32_t i = 0; i < 3; i++) out[i] = fixed_mul(s, v[i]);
}

// A vector field of a record, its three components sign-extended as the field declares them.
template <typename T> static inline void read3(field_array<T> f, uint32_t base, uint32_t* out) {
    for (uint32_t i = 0; i < 3; i++) out[i] = GET(f, base, i);
}
// The same through a view of the record.
template <typename T, uint32_t N> static inline void read3(field_array<T> f, guest_view<N> v, uint32_t* out) {
    for (uint32_t i = 0; i < 3; i++) out[i] = GET(f, v, i);
}
template <typename T> static inline void write3(field_array<T> f, uint32_t base, const uint32_t* v) {
    for (uint32_t i = 0; i < 3; i++) PUT(f, base, i, v[i]);
}

// Column c of an actor's orientation (the car's side, forward or up axis in the world).
static inline void orientation_column(uint32_t actor, uint32_t c, uint32_t* out) {
    for (uint32_t r = 0; r < 3; r++) out[r] = GET(ACTOR_ORIENTATION, actor, 3 * r + c);
}

// Orientation times a body-frame vector: row r is the sum of the three floored products.
static inline void orientation_times(uint32_t actor, const uint32_t* v, uint32_t* out) {
    for (uint32_t r = 0; r < 3; r++) {
        uint32_t row[3] = {GET(ACTOR_ORIENTATION, actor, 3 * r), GET(ACTOR_ORIENTATION, actor, 3 * r + 1),
                           GET(ACTOR_ORIENTATION, actor, 3 * r + 2)};
        out[r] = dot3(row, v);
    }
}

// A signed 64-bit value of two guest words, low word first.
static inline uint64_t load64(uint32_t at) { return (uint64_t)LW(at) | ((uint64_t)LW(at + 4) << 32); }
static inline void store64(uint32_t at, uint64_t v) {
    SW(at, (uint32_t)v);
    SW(at + 4, (uint32_t)(v >> 32));
}

// One torque term: the product of a x 256 and b x 256 modulo 2^64, shifted right arithmetically
// by 20.
static inline uint64_t torque_term(uint32_t a, uint32_t b) {
    uint64_t x = (uint64_t)((int64_t)(int32_t)a * 256), y = (uint64_t)((int64_t)(int32_t)b * 256);
    return (uint64_t)((int64_t)(x * y) >> 20);
}

// Adds the world force F to the actor's force sum and its moment about the actor's position,
// (P - position) x F, to the 64-bit torque sum.
static inline void add_force_at_point(uint32_t actor, const uint32_t* force, const uint32_t* point) {
    uint32_t r[3];
    for (uint32_t i = 0; i < 3; i++) {
        PUT(ACTOR_FORCE_SUM, actor, i, GET(ACTOR_FORCE_SUM, actor, i) + force[i]);
        r[i] = point[i] - GET(ACTOR_POSITION, actor, i);
    }
    uint64_t t[3] = {torque_term(r[1], force[2]) - torque_term(r[2], force[1]),
                     torque_term(r[2], force[0]) - torque_term(r[0], force[2]),
                     torque_term(r[0], force[1]) - torque_term(r[1], force[0])};
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t at = ACTOR_TORQUE_SUM.at(actor, 2 * i);
        store64(at, load64(at) + t[i]);
    }
    CHARGE(60);
}

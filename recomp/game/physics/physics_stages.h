// What the stages of the physics step, the contact follow-up, the impulses and the track
// queries share beyond physics_shared.h: three-component vectors in host locals, the cell
// origin and a plane's normal and offset, the road strip's interpolated cross-section, the
// contact table's append rule, the surface grip table's friction and the one-time log lines.
#pragma once
#include "recomp/game/physics/physics_log.h"
#include "recomp/game/physics/physics_shared.h"

// ---------------------------------------------------------------------------
// Vectors of three words in host locals; every product the 20.12 product, sums wrapping.

static inline uint32_t dot3(const uint32_t a[3], const uint32_t b[3]) {
    return fixed_mul(a[0], b[0]) + fixed_mul(a[1], b[1]) + fixed_mul(a[2], b[2]);
}
static inline uint32_t absolute(uint32_t v) { return (int32_t)v < 0 ? 0 - v : v; }
static inline void load3(uint32_t at, uint32_t v[3]) {
    for (uint32_t i = 0; i < 3; i++) v[i] = LW(at + 4 * i);
}
static inline void store3(uint32_t at, const uint32_t v[3]) {
    for (uint32_t i = 0; i < 3; i++) SW(at + 4 * i, v[i]);
}
// A vector and its fourth word written 0 (the working words the console left unset).
static inline void store_vector(uint32_t at, const uint32_t v[3]) {
    store3(at, v);
    SW(at + 12, 0);
}
// w x r with each component the difference of two separately truncated products.
static inline void cross3(const uint32_t w[3], const uint32_t r[3], uint32_t out[3]) {
    out[0] = fixed_mul(w[1], r[2]) - fixed_mul(w[2], r[1]);
    out[1] = fixed_mul(w[2], r[0]) - fixed_mul(w[0], r[2]);
    out[2] = fixed_mul(w[0], r[1]) - fixed_mul(w[1], r[0]);
}
// Column c of a row-major 3 x 3 matrix of signed halfwords, sign-extended.
static inline void matrix_column(uint32_t matrix, uint32_t c, uint32_t out[3]) {
    for (uint32_t r = 0; r < 3; r++) out[r] = GET(MATRIX_ELEMENT, matrix, 3 * r + c);
}
// The unit vector of v by the table length, each component by the game's quotient.
static inline void normalised(uint32_t sk_self, const uint32_t v[3], uint32_t out[3]) {
    uint32_t length = table_length(v[0], v[1], v[2]);
    for (uint32_t i = 0; i < 3; i++) out[i] = fixed_div(sk_self, v[i], length);
    CHARGE(40);
}

// ---------------------------------------------------------------------------
// The track data

// A cell index the stages may take: a body whose set-up found no cell for a corner holds -1
// (0xFFFF) there, which names no cell; the console read a record past the cell table for it.
static inline bool known_cell(uint32_t c) { return c < GET(TRACK_CELL_COUNT, track_data()); }

static inline void cell_origin(uint32_t cell, uint32_t o[3]) {
    for (uint32_t i = 0; i < 3; i++) o[i] = GET(CELL_ORIGIN, cell, i) << CELL_ORIGIN_SHIFT;
}
static inline void plane_normal(uint32_t plane, uint32_t n[3]) {
    for (uint32_t i = 0; i < 3; i++) n[i] = GET(PLANE_NORMAL, plane, i);
}
static inline uint32_t plane_offset(uint32_t plane) { return GET(PLANE_DISTANCE, plane) << 12; }
static inline uint32_t cell_plane(uint32_t cell, uint32_t j) { return track_plane(GET(CELL_FIRST_PLANE, cell) + j); }
static inline uint32_t track_section(uint32_t s) { return GET(TRACK_SECTIONS, track_data()) + TRACK_SECTION_SIZE * s; }
// Point q (0..3) of a section as a 20.12 vector relative to its cell's origin.
static inline void section_point(uint32_t section, uint32_t q, uint32_t out[3]) {
    for (uint32_t i = 0; i < 3; i++) out[i] = GET(SECTION_COORDINATE, section, 3 * q + i) << 12;
}
// The cross-section of a road strip at weight t of its first section: each coordinate
// fx(t, first) + fx(4096 - t, second).
static inline void strip_section(uint32_t cell, uint32_t t, uint32_t q[4][3]) {
    uint32_t a = track_section(GET(CELL_PARAMETER, cell)), b = track_section(GET(CELL_PARAMETER, cell) + 1);
    for (uint32_t p = 0; p < 4; p++) {
        uint32_t qa[3], qb[3];
        section_point(a, p, qa);
        section_point(b, p, qb);
        for (uint32_t i = 0; i < 3; i++) q[p][i] = fixed_mul(t, qa[i]) + fixed_mul(4096 - t, qb[i]);
    }
    CHARGE(60);
}
// The four walls of a road strip's cross-section: through point F toward point G, with the
// surface kind of their contacts (the road's side 2, the others 1).
struct strip_wall {
    uint8_t from, to, kind;
};
constexpr strip_wall STRIP_WALLS[4] = {{2, 3, 2}, {0, 2, 1}, {1, 0, 1}, {3, 1, 1}};

// ---------------------------------------------------------------------------
// Contacts against the track

// Appends a track contact record while the table has room: the body, the point and its fourth
// word, the normal (its fourth word 0: the console copied a working word it never set) and
// the surface kind. A full table drops the contact and keeps its count at 16.
static inline void append_contact(uint32_t body, const uint32_t point[4], const uint32_t normal[3], uint32_t kind) {
    uint32_t count = GET(TRACK_CONTACT_COUNT);
    CHARGE(3);
    if (count >= CONTACT_TABLE_CAPACITY) return;
    uint32_t r = TRACK_CONTACT_TABLE + COLLISION_CONTACT_SIZE * count;
    PUT(TRACK_CONTACT_BODY, r, body);
    for (uint32_t i = 0; i < 4; i++) PUT(TRACK_CONTACT_POINT, r, i, point[i]);
    for (uint32_t i = 0; i < 3; i++) PUT(TRACK_CONTACT_NORMAL, r, i, normal[i]);
    PUT(TRACK_CONTACT_NORMAL, r, 3, 0);
    PUT(TRACK_CONTACT_SURFACE, r, kind);
    PUT(TRACK_CONTACT_COUNT, count + 1);
    CHARGE(22);
}

// The velocity of a rigid body's point p: velocity + angular velocity x (p - position).
static inline void point_velocity(uint32_t state, const uint32_t p[3], uint32_t v[3]) {
    uint32_t r[3], w[3], spin[3];
    for (uint32_t i = 0; i < 3; i++) {
        r[i] = p[i] - GET(RB_POSITION, state, i);
        w[i] = GET(RB_ANGULAR_VELOCITY, state, i);
    }
    cross3(w, r, spin);
    for (uint32_t i = 0; i < 3; i++) v[i] = GET(RB_VELOCITY, state, i) + spin[i];
    CHARGE(30);
}

// A penetration deeper than 50.0 is never pushed out: the car is flagged, a body without a
// car put to sleep.
constexpr int32_t PUSH_LIMIT = 0x32000;

// The response to a point on or behind a solid bound: a contact when the point moves into it,
// then the push out by the depth, or past the limit the flag or the sleep.
static inline void track_contact_response(uint32_t body, uint32_t state, uint32_t actor, const uint32_t point[4],
                                          const uint32_t n[3], uint32_t depth, uint32_t kind) {
    uint32_t v[3];
    point_velocity(state, point, v);
    CHARGE(3);
    if ((int32_t)dot3(n, v) < 0) append_contact(body, point, n, kind);
    CHARGE(3);
    if ((int32_t)depth > PUSH_LIMIT) {
        if (actor != 0) PUT(ACTOR_FLAGS, actor, GET(ACTOR_FLAGS, actor) | ACTOR_DEEP_PENETRATION);
        else PUT(RB_ASLEEP, state, 1);
        CHARGE(4);
        return;
    }
    for (uint32_t i = 0; i < 3; i++) PUT(RB_POSITION, state, i, GET(RB_POSITION, state, i) + fixed_mul(depth, n[i]));
    CHARGE(12);
}

// A plane of kind 3 or 4 touched by a car: its flag for the crash handler.
static inline void plane_kind_flag(uint32_t actor, uint32_t kind) {
    CHARGE(2);
    if (actor == 0) return;
    if (kind == 3) PUT(ACTOR_FLAGS, actor, GET(ACTOR_FLAGS, actor) | ACTOR_HIT_PLANE_KIND_3);
    else if (kind == 4) PUT(ACTOR_FLAGS, actor, GET(ACTOR_FLAGS, actor) | ACTOR_HIT_PLANE_KIND_4);
    CHARGE(4);
}

// The grip percentage of a surface kind as a 4.12 factor: floor(grip x 4096 / 100).
constexpr uint32_t GRIP_DIVISOR = 409600; // 100.0
static inline uint32_t surface_friction(uint32_t sk_self, uint32_t kind) {
    return fixed_div(sk_self, GET(SURFACE_GRIP_TABLE, kind) * 4096, GRIP_DIVISOR);
}

// The collision responses of the world step: the impulse of one track contact against the
// fixed world (a normal impulse from the approach speed and the body's effective mass at the
// point, with Coulomb friction against the sliding direction), and the impulse between the
// two bodies of a pair contact (no friction; bodies without a rigid body are immovable or
// free masses). Both refresh the velocities from the momenta they change.
#include "generated/recomp/game/widgets/game_widgets.h"
#include "recomp/game/physics/physics_stages.h"
#include "recomp/game/records/race_settings.h"

namespace {

// The contact impulse's frame: home slots, the sliding velocity the length routine reads, ra.
constexpr uint32_t IMPULSE_FRAME = 40;
constexpr uint32_t IMPULSE_VECTOR = 16;
constexpr uint32_t IMPULSE_SAVED_RA = 36;

constexpr uint32_t SPHERE_FACTOR = 13; // tenths: 1.3 for a loose body, 0.5 for any other
constexpr uint32_t BODY_FACTOR = 5;
constexpr uint32_t TENTHS = 40960;
constexpr int32_t STILL = 4096; // a sliding component of at most 1.0 makes no friction
constexpr uint32_t FREE_MASS_FLAGS = BODY_FLAG_HEAVY_HOLDS | BODY_FLAG_HOLDS;
constexpr uint32_t NO_IMPULSE = BODY_FLAG_EFFECT_A | BODY_FLAG_EFFECT_B;
constexpr uint32_t GRAVITY = 0x182000;

int64_t inertia(uint32_t state, uint32_t i, uint32_t j) { return get_long(state + RB_WORLD_INVERSE_INERTIA + 24 * i + 8 * j); }

// The turning share of the effective mass at lever arm r along n:
// n . ((I^-1 (r x n)) x r), with the shifts 12, 12 and 8.
uint32_t turning_term(uint32_t state, const uint32_t r[3], const uint32_t n[3]) {
    uint32_t a[3];
    a[0] = fixed_mul(r[1], n[2]) - fixed_mul(r[2], n[1]);
    a[1] = fixed_mul(r[2], n[0]) - fixed_mul(r[0], n[2]);
    a[2] = fixed_mul(r[0], n[1]) - fixed_mul(r[1], n[0]);
    int64_t u[3];
    for (uint32_t i = 0; i < 3; i++) {
        u[i] = 0;
        for (uint32_t j = 0; j < 3; j++) u[i] += wide_mul(inertia(state, i, j), (int32_t)a[j], 12);
    }
    int64_t rr[3] = {(int32_t)r[0], (int32_t)r[1], (int32_t)r[2]};
    uint32_t e[3];
    e[0] = (uint32_t)((wide_mul(u[1], rr[2], 12) - wide_mul(u[2], rr[1], 12)) >> 8);
    e[1] = (uint32_t)((wide_mul(u[2], rr[0], 12) - wide_mul(u[0], rr[2], 12)) >> 8);
    e[2] = (uint32_t)((wide_mul(u[0], rr[1], 12) - wide_mul(u[1], rr[0], 12)) >> 8);
    CHARGE(120);
    return dot3(n, e);
}

// momentum += J and angular momentum += (r x J) << 8 (or both less, for the second body).
void apply_impulse(uint32_t state, const uint32_t r[3], const uint32_t j[3], bool subtract) {
    for (uint32_t i = 0; i < 3; i++)
        PUT(RB_MOMENTUM, state, i, subtract ? GET(RB_MOMENTUM, state, i) - j[i] : GET(RB_MOMENTUM, state, i) + j[i]);
    uint32_t l[3];
    l[0] = fixed_mul(r[1], j[2]) - fixed_mul(j[1], r[2]);
    l[1] = fixed_mul(j[0], r[2]) - fixed_mul(j[2], r[0]);
    l[2] = fixed_mul(r[0], j[1]) - fixed_mul(j[0], r[1]);
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t at = RB_ANGULAR_MOMENTUM.at(state, 2 * i);
        int64_t add = (int64_t)((uint64_t)(int64_t)(int32_t)l[i] << 8);
        put_long(at, subtract ? get_long(at) - add : get_long(at) + add);
    }
    CHARGE(60);
}

// velocity = inverse mass x momentum; angular velocity = (I^-1 L >> 20 per term) >> 8.
void refresh(uint32_t state) {
    uint32_t inverse_mass = GET(RB_INVERSE_MASS, state);
    for (uint32_t i = 0; i < 3; i++) PUT(RB_VELOCITY, state, i, fixed_mul(inverse_mass, GET(RB_MOMENTUM, state, i)));
    for (uint32_t i = 0; i < 3; i++) {
        int64_t s = 0;
        for (uint32_t j = 0; j < 3; j++) s += wide_mul(inertia(state, i, j), get_long(RB_ANGULAR_MOMENTUM.at(state, 2 * j)), 20);
        PUT(RB_ANGULAR_VELOCITY, state, i, (uint32_t)(s >> 8));
    }
    CHARGE(60);
}

} // namespace

// The impulse of the track contact record a0 with the friction coefficient a1 (4.12): v0 = the
// normal impulse, 0 when the point moves away from the surface (nothing is written then).
void F_8006dc08(void) { ENTRY(8006dc08);
    uint32_t record = R[4], mu = R[5];
    uint32_t body = GET(TRACK_CONTACT_BODY, record), state = GET(BODY_MOTION, body);
    uint32_t p[3], n[3], r[3], vp[3];
    for (uint32_t i = 0; i < 3; i++) {
        p[i] = GET(TRACK_CONTACT_POINT, record, i);
        n[i] = GET(TRACK_CONTACT_NORMAL, record, i);
        r[i] = p[i] - GET(RB_POSITION, state, i);
    }
    point_velocity(state, p, vp);
    uint32_t vn = dot3(vp, n);
    CHARGE(20);
    if ((int32_t)vn > 0) RETURN(0, 2);
    uint32_t sp = frame_open(IMPULSE_FRAME);
    frame_save(sp, IMPULSE_SAVED_RA, 31);
    uint32_t factor = fixed_div(sk_self, (GET(BODY_KIND, body) == KIND_LOOSE ? SPHERE_FACTOR : BODY_FACTOR) * 4096, TENTHS);
    uint32_t target = fixed_mul(0 - factor, vn);
    uint32_t k = GET(RB_INVERSE_MASS, state) + turning_term(state, r, n);
    uint32_t j = fixed_div(sk_self, target, k);
    uint32_t impulse[3], slide[3];
    vn = dot3(vp, n);
    for (uint32_t i = 0; i < 3; i++) {
        impulse[i] = fixed_mul(j, n[i]);
        slide[i] = vp[i] - fixed_mul(vn, n[i]);
    }
    CHARGE(30);
    if ((int32_t)absolute(slide[0]) > STILL || (int32_t)absolute(slide[1]) > STILL || (int32_t)absolute(slide[2]) > STILL) {
        store3(sp + IMPULSE_VECTOR, slide);
        SW(sp + IMPULSE_VECTOR + 12, 0);
        R[4] = sp + IMPULSE_VECTOR;
        CHARGE(4);
        CALL(80026650);
        uint32_t m = R[2], f = fixed_mul(0 - j, mu);
        for (uint32_t i = 0; i < 3; i++) impulse[i] += fixed_mul(f, fixed_div(sk_self, slide[i], m));
        CHARGE(30);
    }
    apply_impulse(state, r, impulse, false);
    refresh(state);
    frame_restore(sp, IMPULSE_SAVED_RA, 31);
    frame_close(sp, IMPULSE_FRAME);
    RETURN(j, 4);
}

namespace {

// The pair factor byte of two kinds: cars alike, cars of both kinds, any other pair.
uint32_t pair_factor(uint32_t kind_a, uint32_t kind_b) {
    uint32_t slot = 3;
    if (kind_a == KIND_FULL_CAR && kind_b == KIND_FULL_CAR) slot = 0;
    else if (kind_a == KIND_POINT_CAR && kind_b == KIND_POINT_CAR) slot = 1;
    else if ((kind_a == KIND_FULL_CAR && kind_b == KIND_POINT_CAR) || (kind_a == KIND_POINT_CAR && kind_b == KIND_FULL_CAR))
        slot = 2;
    CHARGE(8);
    return GET(RACE_SETTINGS_PAIR_FACTOR, RACE_SETTINGS_BLOCK, slot);
}

// A body's velocity at the point (0 without a rigid body) and its lever arm.
void body_at_point(uint32_t state, const uint32_t p[3], uint32_t v[3], uint32_t r[3]) {
    for (uint32_t i = 0; i < 3; i++) v[i] = r[i] = 0;
    CHARGE(2);
    if (state == 0) return;
    point_velocity(state, p, v);
    for (uint32_t i = 0; i < 3; i++) r[i] = p[i] - GET(RB_POSITION, state, i);
    CHARGE(9);
}

// The impulse multiplied when the other body carries flag 0x40: ten times for a point car, else four.
void multiplied(uint32_t j[3], uint32_t kind) {
    uint32_t by = kind == KIND_POINT_CAR ? 40960 : 16384;
    for (uint32_t i = 0; i < 3; i++) j[i] = fixed_mul(j[i], by);
    CHARGE(10);
}

} // namespace

// The impulse of the pair contact record a0 between its two bodies: v0 = the normal impulse,
// 0 when they separate or a free mass weighs nothing. With neither body movable the quotient
// by zero gives -4097, which the world step ignores.
void F_8006f20c(void) { ENTRY(8006f20c);
    const auto record = guest_view_at<36>(R[4]);
    uint32_t a = GET(PAIR_CONTACT_BODY_1, record), b = GET(PAIR_CONTACT_BODY_2, record);
    uint32_t sa = GET(BODY_MOTION, a), sb = GET(BODY_MOTION, b);
    uint32_t p[3], n[3], va[3], vb[3], ra[3], rb[3];
    for (uint32_t i = 0; i < 3; i++) {
        p[i] = GET(PAIR_CONTACT_POINT, record, i);
        n[i] = GET(PAIR_CONTACT_NORMAL, record, i);
    }
    body_at_point(sa, p, va, ra);
    body_at_point(sb, p, vb, rb);
    uint32_t rel[3] = {va[0] - vb[0], va[1] - vb[1], va[2] - vb[2]};
    uint32_t vn = dot3(n, rel);
    CHARGE(20);
    if ((int32_t)vn > 0) RETURN(0, 2);
    uint32_t k = fixed_div(sk_self, pair_factor(GET(BODY_KIND, a), GET(BODY_KIND, b)) * 4096, TENTHS);
    uint32_t target = fixed_mul(0 - k, vn);
    uint32_t share[2];
    const uint32_t bodies[2] = {a, b}, states[2] = {sa, sb};
    for (uint32_t s = 0; s < 2; s++) {
        CHARGE(3);
        if (states[s] != 0) {
            share[s] = GET(RB_INVERSE_MASS, states[s]) + turning_term(states[s], s == 0 ? ra : rb, n);
        } else if ((GET(BODY_FLAGS, bodies[s]) & FREE_MASS_FLAGS) == 0) {
            share[s] = 0; // immovable
        } else {
            uint32_t weight = GET(BODY_WEIGHT, bodies[s]);
            CHARGE(3);
            if (weight == 0) RETURN(0, 2);
            share[s] = fixed_div(sk_self, GRAVITY, weight * 4096);
        }
    }
    uint32_t j = fixed_div(sk_self, target, share[0] + share[1]);
    uint32_t ja[3], jb[3];
    for (uint32_t i = 0; i < 3; i++) ja[i] = jb[i] = fixed_mul(j, n[i]);
    uint32_t flags_a = GET(BODY_FLAGS, a), flags_b = GET(BODY_FLAGS, b);
    CHARGE(20);
    if ((flags_a & BODY_FLAG_EFFECT_B) != 0) multiplied(jb, GET(BODY_KIND, b));
    if ((flags_b & BODY_FLAG_EFFECT_B) != 0) multiplied(ja, GET(BODY_KIND, a));
    if (sa != 0 && (flags_a & NO_IMPULSE) == 0) apply_impulse(sa, ra, ja, false);
    if (sb != 0 && (flags_b & NO_IMPULSE) == 0) apply_impulse(sb, rb, jb, true);
    if (sa != 0) refresh(sa);
    if (sb != 0) refresh(sb);
    RETURN(j, 4);
}

// The rigid bodies of the cars, the loose bodies and the moving props: the set-up of a
// rigid_body_state from a mass, a box and a reference offset, the inertia of a uniform box,
// and the integration step (gravity, momentum under a speed limit, position, angular momentum,
// the world-frame inverse inertia, angular velocity under a spin limit, a first-order turn).
// Integer fixed point throughout, every truncation and wrap the game's.
#include "recomp/game/physics/physics_shared.h"

namespace {

// The frame of the set-up and the step: the outgoing area of the matrix products (their
// records by value from byte 16, the result's address at byte 120), the product P and the
// turn D, then ra.
constexpr uint32_t RB_FRAME = 312;
constexpr uint32_t RB_ARGUMENTS = 0;
constexpr uint32_t RB_RESULT_WORD = 120;
constexpr uint32_t RB_PRODUCT = 128; // long_matrix P = R x inverse inertia
constexpr uint32_t RB_TURN = 216;    // long_matrix D = K x R
constexpr uint32_t RB_SAVED_RA = 304;
// Argument bytes of the products: a fixed_matrix then a long_matrix (R x A), or a long_matrix
// then a fixed_matrix (A x R).
constexpr uint32_t SHORT_THEN_LONG = 32;
constexpr uint32_t LONG_THEN_SHORT = 88;

constexpr int32_t ONE = 4096;
constexpr int32_t GRAVITY = 0x182000;         // 386.0
constexpr int32_t SPEED_LIMIT = 0x900000;     // 2304.0
constexpr uint32_t PI = 12868;                // the spin limit is 4 pi a second, formed as pi x 4.0
constexpr uint32_t FOUR = 16384;
constexpr uint32_t TURN_FRACTION_SHIFT = 8;   // 20 fraction bits of D to the orientation's 12
constexpr int64_t INERTIA_DIVISOR = 0xC00000; // 3 x 2^22: m (b^2 + c^2) / 12 with 20 fraction bits
constexpr int64_t INVERSE_DIVIDEND = 0xC0000000000; // 3 x 2^42

// The first 16 bytes of a by-value record into a0..a3.
void record_head_to_arguments(uint32_t at) {
    for (uint32_t i = 0; i < 4; i++) R[4 + i] = LW(at + 4 * i);
    CHARGE(4);
}

// world_inverse_inertia = R x inverse_inertia x R^T, R the orientation: first R times the
// inverse inertia into P, then P times R transposed (built in the outgoing area).
void world_inverse_inertia(uint32_t sk_self, uint32_t state, uint32_t sp) {
    uint32_t args = sp + RB_ARGUMENTS, orientation = state + RB_ORIENTATION;
    record_head_to_arguments(orientation);
    copy_record(args + 16, orientation + 16, FIXED_MATRIX_SIZE - 16);
    copy_record(args + SHORT_THEN_LONG, state + RB_INVERSE_INERTIA, LONG_MATRIX_SIZE);
    SW(args + RB_RESULT_WORD, sp + RB_PRODUCT);
    CHARGE(2);
    CALL(800273ec);

    record_head_to_arguments(sp + RB_PRODUCT);
    copy_record(args + 16, sp + RB_PRODUCT + 16, LONG_MATRIX_SIZE - 16);
    uint32_t transposed = args + LONG_THEN_SHORT;
    for (uint32_t r = 0; r < 3; r++)
        for (uint32_t c = 0; c < 3; c++) PUT(MATRIX_ELEMENT, transposed, 3 * r + c, GET(MATRIX_ELEMENT, orientation, 3 * c + r));
    SH(transposed + 18, 0);
    for (uint32_t i = 0; i < 3; i++) PUT(MATRIX_TRANSLATION, transposed, i, 0);
    SW(args + RB_RESULT_WORD, state + RB_WORLD_INVERSE_INERTIA);
    CHARGE(32);
    CALL(80026884);
}

// angular_velocity = (world_inverse_inertia x angular_momentum) >> 28, each term shifted by 20
// on its own and the row's sum by 8 more.
void angular_velocity(uint32_t state, uint32_t out[3]) {
    for (uint32_t k = 0; k < 3; k++) {
        int64_t s = 0;
        for (uint32_t i = 0; i < 3; i++)
            s += wide_mul(get_long(state + RB_WORLD_INVERSE_INERTIA + 24 * k + 8 * i),
                          get_long(RB_ANGULAR_MOMENTUM.at(state, 2 * i)), 20);
        out[k] = (uint32_t)(s >> 8);
        PUT(RB_ANGULAR_VELOCITY, state, k, out[k]);
        CHARGE(30);
    }
}

void clear_angular_accumulators(uint32_t state) {
    for (uint32_t i = 0; i < 6; i++) {
        PUT(RB_ANGULAR_MOMENTUM, state, i, 0);
        PUT(RB_TORQUE, state, i, 0);
    }
    CHARGE(12);
}

} // namespace

// Rigid-body set-up: a0 the rigid_body_state, a1 the mass, a2 and a3 the box's sizes along x and
// y, the stack word at sp + 16 its size along z and the four words from sp + 20 the reference
// offset (a fixed_vector by value). The body is left awake at the origin, unrotated and
// motionless, with gravity 386.0 along -z. A mass of 0 goes through the console's division by
// zero.
void F_8006bdd8(void) { ENTRY(8006bdd8);
    uint32_t state = R[4], mass = R[5], x_size = R[6], y_size = R[7];
    uint32_t caller_sp = R[29];
    uint32_t z_size = LW(caller_sp + 16);
    uint32_t sp = frame_open(RB_FRAME);
    frame_save(sp, RB_SAVED_RA, 31);
    PUT(RB_MASS, state, mass);
    PUT(RB_INVERSE_MASS, state, fixed_div(sk_self, ONE, mass));
    for (uint32_t i = 0; i < 3; i++) {
        PUT(RB_POSITION, state, i, 0);
        PUT(RB_MOMENTUM, state, i, 0);
        PUT(RB_VELOCITY, state, i, 0);
    }
    for (uint32_t i = 0; i < 4; i++) PUT(RB_REFERENCE_OFFSET, state, i, LW(caller_sp + 20 + 4 * i));
    R[4] = state + RB_ORIENTATION;
    R[5] = 0;
    R[6] = FIXED_MATRIX_SIZE;
    CHARGE(30);
    CALL(800a435c);
    for (uint32_t d = 0; d < 3; d++) PUT(MATRIX_ELEMENT, state + RB_ORIENTATION, 4 * d, ONE);
    clear_angular_accumulators(state);
    for (uint32_t i = 0; i < 3; i++) PUT(RB_FORCE, state, i, 0);
    PUT(RB_GRAVITY, state, GRAVITY);
    PUT(RB_GRAVITY_DIRECTION, state, 0, 0);
    PUT(RB_GRAVITY_DIRECTION, state, 1, 0);
    PUT(RB_GRAVITY_DIRECTION, state, 2, (uint32_t)-ONE);
    R[4] = state;
    R[5] = x_size;
    R[6] = y_size;
    R[7] = z_size;
    CHARGE(16);
    CALL(80071940);
    world_inverse_inertia(sk_self, state, sp);
    uint32_t omega[3];
    angular_velocity(state, omega);
    PUT(RB_ASLEEP, state, 0);
    PUT(RB_REST_COUNTER, state, 0);
    frame_restore(sp, RB_SAVED_RA, 31);
    frame_close(sp, RB_FRAME);
    CHARGE(6);
}

// Rigid-body step: a0 the rigid_body_state, a1 the time step (20.12 seconds). An asleep body
// is left as it is, its accumulated force and torque included. The orientation comes out a
// little off unit length; the callers re-orthonormalise it.
void F_8006c504(void) { ENTRY(8006c504);
    uint32_t state = R[4], dt = R[5];
    CHARGE(3);
    if (GET(RB_ASLEEP, state) != 0) {
        CHARGE(2);
        return;
    }
    uint32_t sp = frame_open(RB_FRAME);
    frame_save(sp, RB_SAVED_RA, 31);

    // Gravity, the linear impulse, velocity and speed under the limit, the new position.
    uint32_t weight = fixed_mul(GET(RB_GRAVITY, state), GET(RB_MASS, state));
    uint32_t inverse_mass = GET(RB_INVERSE_MASS, state);
    uint32_t velocity[3];
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t force = GET(RB_FORCE, state, i) + fixed_mul(weight, GET(RB_GRAVITY_DIRECTION, state, i));
        PUT(RB_MOMENTUM, state, i, GET(RB_MOMENTUM, state, i) + fixed_mul(force, dt));
        PUT(RB_FORCE, state, i, 0);
        velocity[i] = fixed_mul(GET(RB_MOMENTUM, state, i), inverse_mass);
        PUT(RB_VELOCITY, state, i, velocity[i]);
        CHARGE(16);
    }
    uint32_t speed = table_length(velocity[0], velocity[1], velocity[2]);
    PUT(RB_SPEED, state, speed);
    CHARGE(40);
    if ((int32_t)speed > SPEED_LIMIT) {
        uint32_t r = fixed_div(sk_self, SPEED_LIMIT, speed);
        for (uint32_t i = 0; i < 3; i++) {
            PUT(RB_MOMENTUM, state, i, fixed_mul(GET(RB_MOMENTUM, state, i), r));
            velocity[i] = fixed_mul(velocity[i], r);
            PUT(RB_VELOCITY, state, i, velocity[i]);
        }
        PUT(RB_SPEED, state, SPEED_LIMIT);
        CHARGE(40);
    }
    for (uint32_t i = 0; i < 3; i++) PUT(RB_POSITION, state, i, GET(RB_POSITION, state, i) + fixed_mul(velocity[i], dt));
    CHARGE(15);

    // The angular impulse, the world-frame inverse inertia of the present orientation, and the
    // angular velocity and spin under the limit.
    int64_t step = (int32_t)dt;
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t at = RB_ANGULAR_MOMENTUM.at(state, 2 * i);
        put_long(at, get_long(at) + wide_mul(get_long(RB_TORQUE.at(state, 2 * i)), step, 12));
        CHARGE(14);
    }
    world_inverse_inertia(sk_self, state, sp);
    uint32_t omega[3];
    angular_velocity(state, omega);
    uint32_t spin = table_length(omega[0], omega[1], omega[2]);
    PUT(RB_ANGULAR_SPEED, state, spin);
    uint32_t spin_limit = fixed_mul(PI, FOUR);
    CHARGE(42);
    if ((int32_t)spin > (int32_t)spin_limit) {
        uint32_t r = fixed_div(sk_self, spin_limit, spin);
        for (uint32_t i = 0; i < 3; i++) {
            uint32_t at = RB_ANGULAR_MOMENTUM.at(state, 2 * i);
            put_long(at, wide_mul(get_long(at), (int32_t)r, 12));
            omega[i] = fixed_mul(omega[i], r);
            PUT(RB_ANGULAR_VELOCITY, state, i, omega[i]);
        }
        PUT(RB_ANGULAR_SPEED, state, spin_limit);
        CHARGE(50);
    }

    // The turn of the tick: w = omega dt (20 fraction bits), D = K x R with K the skew matrix
    // of w (built in the outgoing area), each element of R moved by D >> 8 in 16 bits.
    int64_t w[3];
    for (uint32_t i = 0; i < 3; i++) w[i] = wide_mul((int64_t)(int32_t)omega[i] * 256, step, 12);
    int64_t minus[3];
    for (uint32_t i = 0; i < 3; i++) minus[i] = (int64_t)(0 - (uint64_t)w[i]);
    const int64_t k[9] = {0, minus[2], w[1], w[2], 0, minus[0], minus[1], w[0], 0};
    uint32_t args = sp + RB_ARGUMENTS;
    for (uint32_t e = 2; e < 9; e++) put_long(args + 8 * e, k[e]);
    for (uint32_t i = 72; i < LONG_MATRIX_SIZE; i += 4) SW(args + i, 0);
    R[4] = (uint32_t)k[0];
    R[5] = (uint32_t)((uint64_t)k[0] >> 32);
    R[6] = (uint32_t)k[1];
    R[7] = (uint32_t)((uint64_t)k[1] >> 32);
    uint32_t orientation = state + RB_ORIENTATION;
    copy_record(args + LONG_THEN_SHORT, orientation, FIXED_MATRIX_SIZE);
    SW(args + RB_RESULT_WORD, sp + RB_TURN);
    CHARGE(60);
    CALL(80026884);
    for (uint32_t e = 0; e < 9; e++) {
        uint32_t d = (uint32_t)(get_long(sp + RB_TURN + 8 * e) >> TURN_FRACTION_SHIFT);
        PUT(MATRIX_ELEMENT, orientation, e, GET(MATRIX_ELEMENT, orientation, e) + (d & 0xFFFFu));
        CHARGE(8);
    }
    for (uint32_t i = 0; i < 6; i++) PUT(RB_TORQUE, state, i, 0);
    frame_restore(sp, RB_SAVED_RA, 31);
    frame_close(sp, RB_FRAME);
    CHARGE(10);
}

// Inertia of a uniform box: a0 the rigid_body_state (its mass set), a1 to a3 the sides a, b, c.
// inertia = diag(m (b^2 + c^2), m (c^2 + a^2), m (a^2 + b^2)) / 12 and inverse_inertia its
// inverse, both with 20 fraction bits, the rest of both matrices cleared.
void F_80071940(void) { ENTRY(80071940);
    uint32_t state = R[4];
    uint32_t sides[3] = {R[5], R[6], R[7]};
    uint32_t square[3], k[3];
    for (uint32_t i = 0; i < 3; i++) square[i] = fixed_mul(sides[i], sides[i]);
    uint32_t mass = GET(RB_MASS, state);
    for (uint32_t i = 0; i < 3; i++) k[i] = fixed_mul(mass, square[(i + 1) % 3] + square[(i + 2) % 3]);
    R[4] = state + RB_INERTIA;
    R[5] = 0;
    R[6] = LONG_MATRIX_SIZE;
    CHARGE(30);
    CALL(800a435c);
    for (uint32_t i = 0; i < 3; i++) {
        int64_t kk = (int32_t)k[i];
        put_long(state + RB_INERTIA + 32 * i, wide_div(sk_self, (int64_t)((uint64_t)kk << 28), INERTIA_DIVISOR));
        CHARGE(12);
    }
    R[4] = state + RB_INVERSE_INERTIA;
    R[5] = 0;
    R[6] = LONG_MATRIX_SIZE;
    CHARGE(4);
    CALL(800a435c);
    for (uint32_t i = 0; i < 3; i++) {
        int64_t kk = (int32_t)k[i];
        put_long(state + RB_INVERSE_INERTIA + 32 * i, wide_div(sk_self, INVERSE_DIVIDEND, (int64_t)((uint64_t)kk << 8)));
        CHARGE(12);
    }
    CHARGE(2);
}

// Landing alignment: a0 the rigid_body_state, a1 the body axis (low byte: 0 x, 1 y, any other
// z), a2, a3 and the stack words at sp + 16 and sp + 20 a unit normal n as a fixed_vector by
// value. The angular momentum keeps only its part about n; when the axis lies within 60
// degrees of n it becomes n and the other two axes lose their share along n.
void F_80071bc0(void) { ENTRY(80071bc0);
    uint32_t state = R[4], axis = R[5] & 0xFFu;
    uint32_t n[3] = {R[6], R[7], LW(R[29] + 16)};
    int64_t v[3];
    for (uint32_t i = 0; i < 3; i++) v[i] = (int64_t)((uint64_t)(int64_t)(int32_t)n[i] << 8);
    int64_t d = 0;
    for (uint32_t i = 0; i < 3; i++) d += wide_mul(get_long(RB_ANGULAR_MOMENTUM.at(state, 2 * i)), v[i], 20);
    for (uint32_t i = 0; i < 3; i++) put_long(RB_ANGULAR_MOMENTUM.at(state, 2 * i), wide_mul(d, v[i], 20));
    uint32_t orientation = state + RB_ORIENTATION, column[3][3];
    for (uint32_t c = 0; c < 3; c++)
        for (uint32_t r = 0; r < 3; r++) column[c][r] = GET(MATRIX_ELEMENT, orientation, 3 * r + c);
    uint32_t k = axis == 0 ? 0 : axis == 1 ? 1 : 2;
    uint32_t dot = fixed_mul(column[k][0], n[0]) + fixed_mul(column[k][1], n[1]) + fixed_mul(column[k][2], n[2]);
    CHARGE(80);
    if ((int32_t)dot <= 2047) {
        CHARGE(2);
        return;
    }
    for (uint32_t c = 0; c < 3; c++) {
        if (c == k) {
            for (uint32_t r = 0; r < 3; r++) column[c][r] = n[r];
            continue;
        }
        uint32_t e = fixed_mul(column[c][0], n[0]) + fixed_mul(column[c][1], n[1]) + fixed_mul(column[c][2], n[2]);
        for (uint32_t r = 0; r < 3; r++) column[c][r] -= fixed_mul(e, n[r]);
    }
    for (uint32_t c = 0; c < 3; c++)
        for (uint32_t r = 0; r < 3; r++) PUT(MATRIX_ELEMENT, orientation, 3 * r + c, column[c][r]);
    CHARGE(60);
}

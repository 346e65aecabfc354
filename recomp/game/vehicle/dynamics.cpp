// The force pass of a driven car: the contact geometry of every wheel for the tick, the air
// drag and lift, the tyre, brake, drive, damper and spring forces of each contact limited by
// its friction circle, the wheels' spin rates, and the turning couple that helps a stuck car
// turn on the spot. Forces go into the actor's force sum, their moments into its 64-bit
// torque sum; the physics step integrates them.
#include "recomp/game/vehicle/vehicle.h"

namespace {

constexpr uint32_t HALF = 2048;
constexpr int32_t SUPPORT_LIMIT = 2048;      // a normal opposing the down direction by more than 0.5
constexpr int32_t AIR_SPEED_FLOOR = 4096;    // 1.0 inch a second
constexpr uint32_t AIR_DENSITY = 9736;       // 0.002377 x 1000 x 4096 / 1000: the air in slugs per cubic foot
constexpr uint32_t THOUSAND = 1000;
constexpr uint32_t FEET_DIVISOR = 49152;     // 12.0: inches to feet
constexpr uint32_t MPH_NUMERATOR = 0xB0000, MPH_DENOMINATOR = 0xA000; // 17.6 as the aerodynamics forms it
constexpr uint32_t TUNING_AIR_SPEED = 10;
constexpr uint32_t TUNING_LIFT_PAIR_80 = 33, TUNING_LIFT_PAIR_100 = 36, TUNING_LIFT_PAIR_200 = 39;
constexpr uint32_t TUNING_GRIP_80 = 35, TUNING_GRIP_100 = 38, TUNING_GRIP_200 = 41;
constexpr uint32_t TUNING_SURFACE_DRAG = 51;
constexpr uint32_t FLAG_GRIP_80 = 0x80, FLAG_GRIP_100 = 0x100, FLAG_GRIP_200 = 0x200;
constexpr uint32_t FLAG_GRIP_RULES = 0x380;
constexpr uint32_t PERCENT = 409600;         // 100.0
constexpr uint32_t TENTHS = 40960;           // 10.0
constexpr uint32_t GRAVITY = 0x182000;       // 386.0
constexpr uint32_t LATERAL_GRIP = 32768;     // 8.0
constexpr uint32_t DRAG_SURFACE = 6;
constexpr uint32_t DRAG_SHARE = 16384;       // 4.0, of 10.0: 0.4
constexpr uint32_t NO_DRAG_PARAMETER = 1;
constexpr uint32_t TWO_PI = 25736;
constexpr uint32_t PER_MINUTE = 245760;      // 60.0
constexpr uint32_t DOUBLE = 8192;
constexpr int32_t LOCKING_PEDAL = 2048;

// The contact geometry's frame: the home slots, the car's matrix record for the rotation of
// the contact points, and a vector for the length and the rotation.
constexpr uint32_t GEOMETRY_FRAME = 64, GEOMETRY_MATRIX = 16, GEOMETRY_VECTOR = 48;

// The force pass's frame, which its two inner entries find as the head leaves it: the lift
// words the aerodynamics fills (per record after step 3), the driven-and-touching count, the
// record index and address, the force-point offset in the world, a vector for the lengths,
// and the saved s0 (the actor) and ra.
constexpr uint32_t DYNAMICS_FRAME = 72;
constexpr uint32_t DYN_FRONT_LIFT = 16, DYN_REAR_LIFT = 20, DYN_DRIVEN = 24, DYN_INDEX = 28, DYN_RECORD = 32;
constexpr uint32_t DYN_OFFSET = 36, DYN_VECTOR = 48, DYN_SAVED_S0 = 64, DYN_SAVED_RA = 68;
constexpr uint32_t DYNAMICS_HEAD = 0x800427A8u, DYNAMICS_OFFSET_ENTRY = 0x80042A54u, DYNAMICS_RECORD_ENTRY = 0x80043008u;

// The length of the three words at `at` (the vector-length routine).
uint32_t length_at(uint32_t sk_self, uint32_t at) {
    R[4] = at;
    CHARGE(2);
    CALL(80026650);
    return R[2];
}

uint32_t angle_function(uint32_t sk_self, void (**routine)(void), uint32_t angle) {
    R[4] = angle;
    R[31] = sk_self;
    CHARGE(2);
    (*routine)();
    return R[2];
}

// v - (v . n) n
void remove_along(const uint32_t* v, const uint32_t* n, uint32_t* out) {
    uint32_t w = dot3(v, n);
    for (uint32_t i = 0; i < 3; i++) out[i] = v[i] - fixed_mul(w, n[i]);
}

// The dynamic pressure of an air speed in feet a second: f^2 x 0.002377 / 2.
uint32_t pressure(uint32_t f) {
    DIV(fixed_mul(fixed_mul(fixed_mul(f, f), AIR_DENSITY), HALF), THOUSAND);
    return LO;
}

// The forces of a contact touching the ground (lateral grip, braking, drive, damper, spring,
// friction circle, surface drag) into F.
void touching_forces(uint32_t sk_self, uint32_t sp, uint32_t a, uint32_t rec, uint32_t lift, uint32_t driven,
                     uint32_t* force) {
    bool rear = (GET(CONTACT_FLAGS, rec) & CONTACT_REAR) != 0;
    uint32_t v[3], n[3], d[3];
    read3(CONTACT_GROUND_POINT_VELOCITY, rec, v);
    read3(CONTACT_GROUND_NORMAL, rec, n);
    read3(CONTACT_ROLLING_DIRECTION, rec, d);
    uint32_t mass = GET(ACTOR_MASS_PARAMETER, a), count = GET(ACTOR_CONTACT_COUNT, a);

    // Lateral grip against the sideways slip (the whole slip of a rear wheel on the handbrake).
    uint32_t vt[3], s[3];
    remove_along(v, n, vt);
    if (rear && GET(ACTOR_HANDBRAKE, a) != 0) {
        for (uint32_t i = 0; i < 3; i++) s[i] = vt[i];
    } else {
        remove_along(vt, d, s);
    }
    uint32_t k = fixed_mul(fixed_div(sk_self, mass, count * FULL), LATERAL_GRIP);
    for (uint32_t i = 0; i < 3; i++) force[i] += fixed_mul(k, 0u - s[i]);
    CHARGE(60);

    // Braking along the rolling direction, shared between the axles.
    uint32_t pedal = GET(ACTOR_REVERSE, a) != 0 ? GET(ACTOR_THROTTLE, a) : GET(ACTOR_BRAKE, a);
    uint32_t b = fixed_mul(fixed_mul(mass, GRAVITY), GET(ACTOR_BRAKING, a));
    b = fixed_mul(b, pedal);
    if (!rear) {
        b = fixed_mul(GET(ACTOR_BRAKING_FRONT_SHARE, a), b);
    } else {
        b = fixed_mul(FULL - GET(ACTOR_BRAKING_FRONT_SHARE, a), b);
        if (count == CONTACT_MAX) b = fixed_mul(b, HALF);
    }
    b = fixed_mul(b, HALF);
    if (GET(ACTOR_REVERSE, a) == 0) b = 0u - b;
    for (uint32_t i = 0; i < 3; i++) force[i] += fixed_mul(b, d[i]);
    CHARGE(30);

    // Drive, shared among the driven wheels on the ground.
    if (GET(CONTACT_FLAGS, rec) & CONTACT_DRIVEN) {
        uint64_t drive = load64(ACTOR_DRIVE_FORCE.at(a, 0));
        uint32_t e = fixed_div(sk_self, (uint32_t)((int64_t)drive >> 8), driven * FULL);
        for (uint32_t i = 0; i < 3; i++) force[i] += fixed_mul(e, d[i]);
        CHARGE(20);
    }

    // Damper along the normal; while extending it never pulls harder than the spring pushes.
    uint32_t w = dot3(v, n);
    uint32_t c = (int32_t)w < 0 ? (rear ? GET(ACTOR_REAR_DAMP_COMPRESS, a) : GET(ACTOR_FRONT_DAMP_COMPRESS, a))
                                : (rear ? GET(ACTOR_REAR_DAMP_EXTEND, a) : GET(ACTOR_FRONT_DAMP_EXTEND, a));
    uint32_t damp[3];
    for (uint32_t i = 0; i < 3; i++) damp[i] = fixed_mul(0u - c, fixed_mul(w, n[i]));
    uint32_t spring = GET(CONTACT_SPRING_FORCE, rec);
    CHARGE(24);
    if ((int32_t)w >= 0) {
        write3(field_array<int32_t>{DYN_VECTOR, 3}, sp, damp);
        uint32_t len = length_at(sk_self, sp + DYN_VECTOR);
        CHARGE(4);
        if ((int32_t)spring < (int32_t)len) {
            uint32_t r = fixed_div(sk_self, spring, len);
            for (uint32_t i = 0; i < 3; i++) damp[i] = fixed_mul(r, damp[i]);
            CHARGE(12);
        }
    }
    for (uint32_t i = 0; i < 3; i++) force[i] += damp[i] + fixed_mul(spring, n[i]);

    // Friction circle: the force along the ground limited by the grip of the load on it.
    uint32_t fn = dot3(force, n);
    uint32_t normal[3], tangent[3];
    for (uint32_t i = 0; i < 3; i++) {
        normal[i] = fixed_mul(fn, n[i]);
        tangent[i] = force[i] - normal[i];
    }
    write3(field_array<int32_t>{DYN_VECTOR, 3}, sp, tangent);
    uint32_t t = length_at(sk_self, sp + DYN_VECTOR);
    uint32_t grip;
    uint32_t flags = GET(ACTOR_FLAGS, a);
    if (rear) {
        grip = GET(ACTOR_REAR_GRIP, a);
    } else if ((flags & FLAG_GRIP_RULES) == 0) {
        grip = GET(ACTOR_FRONT_GRIP, a);
    } else {
        // The flag cars take the rear coefficient as their front grip's base, as the game does.
        uint32_t bonus = (flags & FLAG_GRIP_80)    ? tuning(TUNING_GRIP_80)
                         : (flags & FLAG_GRIP_100) ? tuning(TUNING_GRIP_100)
                                                   : tuning(TUNING_GRIP_200);
        grip = GET(ACTOR_REAR_GRIP, a) + fixed_div(sk_self, bonus * FULL, TENTHS);
    }
    uint32_t limit = fixed_mul(fixed_mul(grip, GET(CONTACT_GRIP_FACTOR, rec)), fn - lift);
    CHARGE(40);
    if ((int32_t)limit >= (int32_t)t) {
        PUT(CONTACT_SLIDING, rec, 0);
    } else {
        uint32_t r = fixed_div(sk_self, limit, t);
        for (uint32_t i = 0; i < 3; i++) tangent[i] = fixed_mul(r, tangent[i]);
        PUT(CONTACT_SLIDING, rec, 1);
        CHARGE(12);
    }
    for (uint32_t i = 0; i < 3; i++) force[i] = tangent[i] + normal[i];

    // Drag of the surface kind that holds the car back (unless a switch takes it away).
    CHARGE(8);
    if (GET(CONTACT_SURFACE_KIND, rec) == DRAG_SURFACE && GET(ACTOR_PICKUP_NO_SURFACE_DRAG, a) == 0 &&
        (GET(ACTOR_PARAMETER_SWITCHES, a) & NO_DRAG_PARAMETER) == 0) {
        uint32_t g[3], along[3];
        uint32_t pct = fixed_div(sk_self, tuning(TUNING_SURFACE_DRAG) * FULL, PERCENT);
        uint32_t share = fixed_div(sk_self, DRAG_SHARE, TENTHS);
        for (uint32_t i = 0; i < 3; i++) g[i] = fixed_mul(share, fixed_mul(pct, fixed_mul(0u - mass, v[i])));
        remove_along(g, n, along);
        for (uint32_t i = 0; i < 3; i++) force[i] += along[i];
        CHARGE(40);
    }
}

// The body of the force pass and its two inner entries.
void dynamics_body(uint32_t entry) {
    constexpr uint32_t sk_self = DYNAMICS_HEAD;
    uint32_t sp, a, rec, k;
    uint32_t ox, oy, oz;
    uint32_t force[3], point[3], lift;
    switch (entry) {
    case DYNAMICS_OFFSET_ENTRY: sp = R[29]; goto offset_rotation;
    case DYNAMICS_RECORD_ENTRY: sp = R[29]; goto record_top;
    default: break;
    }
    sp = frame_open(DYNAMICS_FRAME);
    frame_save(sp, DYN_SAVED_S0, 16);
    frame_save(sp, DYN_SAVED_RA, 31);
    R[16] = a = R[4];
    {
        uint32_t driven = 0;
        for (uint32_t j = 0; contact_in_use(a, j); j++) {
            uint32_t c = contact_address(a, j);
            if ((GET(CONTACT_FLAGS, c) & CONTACT_DRIVEN) && GET(CONTACT_TOUCHING, c) != 0) driven++;
            BACKEDGE(8);
        }
        SW(sp + DYN_DRIVEN, driven);
    }
    R[4] = a;
    CHARGE(6);
    CALL(80040a90);
    R[4] = R[16];
    CHARGE(2);
    CALL(80060138);
    R[4] = R[16];
    R[5] = sp + DYN_FRONT_LIFT;
    R[6] = sp + DYN_REAR_LIFT;
    CHARGE(4);
    CALL(80041af0);
    a = R[16];
    SW(sp + DYN_FRONT_LIFT, fixed_div(sk_self, LW(sp + DYN_FRONT_LIFT), GET(ACTOR_FRONT_CONTACT_COUNT, a) * FULL));
    SW(sp + DYN_REAR_LIFT, fixed_div(sk_self, LW(sp + DYN_REAR_LIFT), GET(ACTOR_REAR_CONTACT_COUNT, a) * FULL));
    // The force point: half the box length and height, each scaled by its fraction.
    R[7] = 0;
    R[6] = fixed_mul(fixed_mul(HALF, GET(ACTOR_BOX_SIZE, a, 1)), GET(ACTOR_FORCE_POINT_FORWARD, a));
    R[5] = fixed_mul(fixed_mul(HALF, GET(ACTOR_BOX_SIZE, a, 2)), GET(ACTOR_FORCE_POINT_UP, a));
    R[13] = a;
    CHARGE(30);
offset_rotation:
    // a3, a2, a1 = the body-frame offset x, y, z; t5 = the actor.
    R[16] = a = R[13];
    ox = R[7];
    oy = R[6];
    oz = R[5];
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t o = fixed_mul(ox, GET(ACTOR_ORIENTATION, a, 3 * i)) + fixed_mul(oy, GET(ACTOR_ORIENTATION, a, 3 * i + 1)) +
                     fixed_mul(oz, GET(ACTOR_ORIENTATION, a, 3 * i + 2));
        SW(sp + DYN_OFFSET + 4 * i, o);
    }
    CHARGE(30);
    if (GET(ACTOR_CONTACT_COUNT, a) == 0) goto leave;
    SW(sp + DYN_INDEX, 0);
    SW(sp + DYN_RECORD, contact_address(a, 0));
    CHARGE(4);
record_top:
    a = R[16];
    k = LW(sp + DYN_INDEX);
    rec = LW(sp + DYN_RECORD);
    // An actor holds six records: the loop never runs past them into the next actor.
    CHARGE(6);
    if (k >= CONTACT_MAX) goto leave;
    force[0] = force[1] = force[2] = 0;
    lift = (GET(CONTACT_FLAGS, rec) & CONTACT_REAR) ? LW(sp + DYN_REAR_LIFT) : LW(sp + DYN_FRONT_LIFT);
    CHARGE(6);
    if (GET(CONTACT_TOUCHING, rec) == 0) {
        if (GET(ACTOR_GROUNDED_COUNT, a) != 0) {
            // Another wheel is down: the lift acts along the car's up axis at this wheel.
            uint32_t up[3];
            orientation_column(a, 2, up);
            scale3(lift, up, force);
            read3(CONTACT_WORLD_POINT, rec, point);
            CHARGE(20);
        } else {
            // All wheels up: the lift acts along the down direction, at the wheel moved across
            // the car to the body centre, or along the car's length while air control acts.
            uint32_t down[3];
            read3(ACTOR_DOWN_DIRECTION, a, down);
            scale3(0u - lift, down, force);
            if (GET(ACTOR_AIR_CONTROL_ARMING, a) != 0 && GET(ACTOR_AIR_CONTROL_APPLIED, a) != 0) {
                uint32_t forward[3];
                orientation_column(a, 1, forward);
                uint32_t s = GET(CONTACT_BODY_POINT, rec, 1) - GET(ACTOR_BODY_CENTRE, a, 1);
                for (uint32_t i = 0; i < 3; i++) point[i] = GET(ACTOR_POSITION, a, i) + fixed_mul(s, forward[i]);
            } else {
                uint32_t side[3];
                orientation_column(a, 0, side);
                uint32_t s = GET(ACTOR_BODY_CENTRE, a, 0);
                for (uint32_t i = 0; i < 3; i++) point[i] = GET(CONTACT_WORLD_POINT, rec, i) + fixed_mul(s, side[i]);
            }
            CHARGE(30);
        }
    } else {
        touching_forces(sk_self, sp, a, rec, lift, LW(sp + DYN_DRIVEN), force);
        for (uint32_t i = 0; i < 3; i++) point[i] = GET(CONTACT_GROUND_POINT, rec, i) - LW(sp + DYN_OFFSET + 4 * i);
        CHARGE(12);
    }
    add_force_at_point(a, force, point);
    k++;
    SW(sp + DYN_INDEX, k);
    SW(sp + DYN_RECORD, rec + CONTACT_RECORD_SIZE);
    if (contact_in_use(a, k)) {
        BACKEDGE(8);
        goto record_top;
    }
leave:
    frame_restore(sp, DYN_SAVED_S0, 16);
    frame_restore(sp, DYN_SAVED_RA, 31);
    frame_close(sp, DYNAMICS_FRAME);
    CHARGE(5);
}

} // namespace

// Contact geometry, a0 = the actor: each contact's rolling direction from the steering (laid
// into the ground for a touching wheel), its world point, the car's velocity at its ground
// point, and the counts of grounded and supported contacts.
void F_80040a90(void) { ENTRY(80040a90);
    uint32_t a = R[4];
    uint32_t sp = frame_open(GEOMETRY_FRAME);
    uint32_t matrix = sp + GEOMETRY_MATRIX, vec = sp + GEOMETRY_VECTOR;
    for (uint32_t i = 0; i < 9; i++) SH(matrix + 2 * i, GET(ACTOR_ORIENTATION, a, i));
    SH(matrix + 18, 0);
    for (uint32_t i = 0; i < 3; i++) SW(matrix + 20 + 4 * i, GET(ACTOR_POSITION, a, i));
    uint32_t c0[3], c1[3];
    orientation_column(a, 0, c0);
    orientation_column(a, 1, c1);
    uint32_t steer = GET(ACTOR_STEER, a);
    CHARGE(40);
    uint32_t cs = angle_function(sk_self, &psx_fn_80010afc, 0u - steer);
    uint32_t sn = angle_function(sk_self, &psx_fn_80010adc, 0u - steer);
    uint32_t front[3], rear[3];
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t p = fixed_mul(c0[i], sn), q = fixed_mul(c1[i], cs);
        front[i] = q - p;
        rear[i] = p + q;
    }
    PUT(ACTOR_GROUNDED_COUNT, a, 0);
    PUT(ACTOR_SUPPORTED_COUNT, a, 0);
    CHARGE(30);
    for (uint32_t k = 0; contact_in_use(a, k); k++) {
        uint32_t rec = contact_address(a, k);
        const uint32_t* d0 = (GET(CONTACT_FLAGS, rec) & CONTACT_STEERED) ? (k < 2 ? front : rear) : c1;
        uint32_t d[3] = {d0[0], d0[1], d0[2]};
        write3(CONTACT_ROLLING_DIRECTION, rec, d);
        PUT(CONTACT_ROLLING_DIRECTION, rec, 3, 0);
        bool touching = GET(CONTACT_TOUCHING, rec) != 0;
        CHARGE(12);
        if (touching) {
            uint32_t n[3], e[3];
            read3(CONTACT_GROUND_NORMAL, rec, n);
            remove_along(d, n, e);
            write3(field_array<int32_t>{GEOMETRY_VECTOR, 3}, sp, e);
            uint32_t len = length_at(sk_self, vec);
            for (uint32_t i = 0; i < 3; i++) d[i] = fixed_div(sk_self, e[i], len);
            write3(CONTACT_ROLLING_DIRECTION, rec, d);
            CHARGE(40);
        }
        for (uint32_t i = 0; i < 3; i++) SW(vec + 4 * i, GET(CONTACT_BODY_POINT, rec, i) - GET(ACTOR_BODY_CENTRE, a, i));
        R[4] = matrix;
        R[5] = vec;
        R[6] = CONTACT_WORLD_POINT.at(rec, 0);
        CHARGE(12);
        CALL(800a2ba8);
        for (uint32_t i = 0; i < 3; i++)
            PUT(CONTACT_WORLD_POINT, rec, i, GET(CONTACT_WORLD_POINT, rec, i) + GET(ACTOR_POSITION, a, i));
        CHARGE(9);
        if (touching) {
            uint32_t r[3], w[3], u[3], n[3];
            for (uint32_t i = 0; i < 3; i++) r[i] = GET(CONTACT_GROUND_POINT, rec, i) - GET(ACTOR_POSITION, a, i);
            read3(ACTOR_ANGULAR_VELOCITY, a, w);
            PUT(CONTACT_GROUND_POINT_VELOCITY, rec, 0, GET(ACTOR_VELOCITY, a, 0) + fixed_mul(r[2], w[1]) - fixed_mul(r[1], w[2]));
            PUT(CONTACT_GROUND_POINT_VELOCITY, rec, 1, GET(ACTOR_VELOCITY, a, 1) + fixed_mul(r[0], w[2]) - fixed_mul(r[2], w[0]));
            PUT(CONTACT_GROUND_POINT_VELOCITY, rec, 2, GET(ACTOR_VELOCITY, a, 2) + fixed_mul(r[1], w[0]) - fixed_mul(r[0], w[1]));
            PUT(ACTOR_GROUNDED_COUNT, a, GET(ACTOR_GROUNDED_COUNT, a) + 1);
            read3(ACTOR_DOWN_DIRECTION, a, u);
            read3(CONTACT_GROUND_NORMAL, rec, n);
            uint32_t g = 0u - dot3(n, u);
            if ((int32_t)g > SUPPORT_LIMIT) PUT(ACTOR_SUPPORTED_COUNT, a, GET(ACTOR_SUPPORTED_COUNT, a) + 1);
            CHARGE(50);
        }
        BACKEDGE(4);
    }
    frame_close(sp, GEOMETRY_FRAME);
    CHARGE(2);
}

// Aerodynamics, a0 = the actor, a1 and a2 = the words for the front and rear lift: the air
// drag against the motion at the car's reference point, and the two lift forces (with the air
// speed of tuning byte +10 added while a wheel is down, and the flag cars' percentages).
void F_80041af0(void) { ENTRY(80041af0);
    uint32_t a = R[4], front_out = R[5], rear_out = R[6];
    uint32_t v = GET(ACTOR_SPEED, a);
    CHARGE(5);
    if ((int32_t)v <= AIR_SPEED_FLOOR) {
        SW(front_out, 0);
        SW(rear_out, 0);
        CHARGE(4);
        return;
    }
    uint32_t u[3];
    for (uint32_t i = 0; i < 3; i++) u[i] = fixed_div(sk_self, GET(ACTOR_VELOCITY, a, i), v);
    uint32_t k = fixed_div(sk_self, FULL, FEET_DIVISOR);
    uint32_t f = fixed_mul(k, v);
    uint32_t q = pressure(f);
    uint32_t area = fixed_mul(fixed_mul(k, GET(ACTOR_BOX_SIZE, a, 2)), fixed_mul(k, GET(ACTOR_BOX_SIZE, a, 0)));
    uint32_t drag = fixed_mul(fixed_mul(area, GET(ACTOR_DRAG, a)), q);
    CHARGE(60);
    if (GET(ACTOR_GROUNDED_COUNT, a) != 0) {
        uint32_t w = fixed_mul(fixed_div(sk_self, MPH_NUMERATOR, MPH_DENOMINATOR), tuning(TUNING_AIR_SPEED) * FULL);
        f += fixed_mul(k, w);
        q = pressure(f);
        CHARGE(20);
    }
    uint32_t lift_front = fixed_mul(fixed_mul(GET(ACTOR_FRONT_LIFT, a), GET(ACTOR_FRONT_LIFT_FACTOR, a)), q);
    uint32_t lift_rear = fixed_mul(fixed_mul(GET(ACTOR_REAR_LIFT, a), GET(ACTOR_REAR_LIFT_FACTOR, a)), q);
    uint32_t flags = GET(ACTOR_FLAGS, a);
    CHARGE(16);
    if (flags & FLAG_GRIP_RULES) {
        uint32_t o = (flags & FLAG_GRIP_80) ? TUNING_LIFT_PAIR_80 : (flags & FLAG_GRIP_100) ? TUNING_LIFT_PAIR_100 : TUNING_LIFT_PAIR_200;
        lift_front = fixed_mul(fixed_div(sk_self, tuning(o) * FULL, PERCENT), lift_front);
        lift_rear = fixed_mul(fixed_div(sk_self, tuning(o + 1) * FULL, PERCENT), lift_rear);
        CHARGE(20);
    }
    uint32_t force[3], point[3];
    for (uint32_t i = 0; i < 3; i++) force[i] = fixed_mul(0u - drag, u[i]);
    reference_point(a, point);
    add_force_at_point(a, force, point);
    SW(front_out, lift_front);
    SW(rear_out, lift_rear);
    CHARGE(6);
}

// Vehicle dynamics, a0 = the actor: the contact geometry, the drivetrain and the
// aerodynamics, then every contact record's force at its point.
void F_800427a8(void) { ENTRY(800427a8); dynamics_body(DYNAMICS_HEAD); }

// The force pass entered at the rotation of its force-point offset (a3, a2, a1 the body-frame
// offset, t5 the actor) in the head's frame.
void F_80042a54(void) { ENTRY(80042a54); dynamics_body(DYNAMICS_OFFSET_ENTRY); }

// The force pass entered at the top of its per-record loop, the record, index, driven count,
// lifts and world offset in the head's frame.
void F_80043008(void) { ENTRY(80043008); dynamics_body(DYNAMICS_RECORD_ENTRY); }

// Wheel rates, a0 = the actor: a gripping wheel on the ground rolls with the car; one in the
// air or sliding locks under the handbrake (rear) or the braking pedal, spins at the engine's
// rate when driven, or keeps its rate.
void F_80044fc4(void) { ENTRY(80044fc4);
    uint32_t a = R[4];
    uint32_t vel[3];
    read3(ACTOR_VELOCITY, a, vel);
    uint32_t v = GET(ACTOR_SPEED, a);
    CHARGE(8);
    if (GET(ACTOR_CONTACT_COUNT, a) == 0) {
        CHARGE(2);
        return;
    }
    bool reverse = GET(ACTOR_REVERSE, a) != 0;
    uint32_t drive_pedal = reverse ? GET(ACTOR_BRAKE, a) : GET(ACTOR_THROTTLE, a);
    uint32_t brake_pedal = reverse ? GET(ACTOR_THROTTLE, a) : GET(ACTOR_BRAKE, a);
    CHARGE(6);
    for (uint32_t k = 0; contact_in_use(a, k); k++) {
        uint32_t rec = contact_address(a, k);
        CHARGE(6);
        if (GET(CONTACT_TOUCHING, rec) != 0 && GET(CONTACT_SLIDING, rec) == 0) {
            uint32_t rate = fixed_mul(fixed_div(sk_self, v, GET(CONTACT_WHEEL_RADIUS, rec)), DOUBLE);
            PUT(CONTACT_WHEEL_RATE, rec, rate);
            uint32_t d[3];
            read3(CONTACT_ROLLING_DIRECTION, rec, d);
            if ((int32_t)dot3(vel, d) < 0) PUT(CONTACT_WHEEL_RATE, rec, 0u - rate);
            CHARGE(20);
        } else if (k >= 2 && GET(ACTOR_HANDBRAKE, a) != 0) {
            PUT(CONTACT_WHEEL_RATE, rec, 0);
        } else if (GET(CONTACT_FLAGS, rec) & CONTACT_DRIVEN) {
            uint32_t rate = (int32_t)drive_pedal < (int32_t)brake_pedal
                                ? 0
                                : fixed_div(sk_self, fixed_mul(TWO_PI, GET(ACTOR_ENGINE_RPM, a)), PER_MINUTE);
            PUT(CONTACT_WHEEL_RATE, rec, rate);
            CHARGE(12);
        } else if ((int32_t)brake_pedal > LOCKING_PEDAL) {
            PUT(CONTACT_WHEEL_RATE, rec, 0);
        }
        BACKEDGE(4);
    }
    CHARGE(2);
}

// Turning assist, a0 = the actor: a couple of two opposite sideways forces at the ends of a
// lever along the car (as long as the mass), centred on the reference point, turning the car
// about its up axis with the steering.
void F_8004b478(void) { ENTRY(8004b478);
    uint32_t a = R[4];
    uint32_t centre[3], forward[3];
    reference_point(a, centre);
    orientation_column(a, 1, forward);
    uint32_t x = GET(ACTOR_BOX_SIZE, a, 0), y = GET(ACTOR_BOX_SIZE, a, 1);
    uint32_t m = fixed_mul(fixed_mul(x, x) + fixed_mul(y, y), GET(ACTOR_STEER, a));
    uint32_t body[3] = {m, 0, 0}, force[3], arm[3], point[3];
    orientation_times(a, body, force);
    uint32_t lever = fixed_mul(FULL, GET(ACTOR_MASS, a));
    scale3(lever, forward, arm);
    for (uint32_t i = 0; i < 3; i++) point[i] = centre[i] + arm[i];
    CHARGE(50);
    add_force_at_point(a, force, point);
    for (uint32_t i = 0; i < 3; i++) {
        arm[i] = fixed_mul(0u - FULL, arm[i]);
        force[i] = fixed_mul(0u - FULL, force[i]);
        point[i] = centre[i] + arm[i];
    }
    CHARGE(20);
    add_force_at_point(a, force, point);
    CHARGE(2);
}

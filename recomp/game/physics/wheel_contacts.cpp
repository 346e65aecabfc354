// Stage 2 of the physics step, the wheel-ground contacts of the full-physics cars: the deepest
// ground under each wheel along the car's up axis, from the road strips and the ground planes
// of the wheel's cell, turned into the wheel record's contact, normal, point, grip, compression
// and suspension force. Also the drivetrain update that the vehicle dynamics runs from those
// contacts: gear, engine speed, torque curve and the drive force.
#include "recomp/game/physics/physics_stages.h"

namespace {

// The stage's frame on the scratchpad, 888 bytes: the working tables of two car slots, then ra.
constexpr uint32_t STAGE2_FRAME = 888;
constexpr uint32_t STAGE2_TABLES = 16;
constexpr uint32_t STAGE2_SAVED_RA = 884;
constexpr uint32_t CAR_SLOTS = 2;
constexpr uint32_t WHEELS = 6;
// A slot: the car's up axis, then per wheel its depth, travel, maximum compression, surface,
// grip, normal (four words) and radius.
constexpr uint32_t SLOT_UP = 0;
constexpr uint32_t SLOT_WHEELS = 12;
constexpr uint32_t WHEEL_DEPTH = 0, WHEEL_TRAVEL = 4, WHEEL_MAX_COMPRESSION = 8, WHEEL_SURFACE = 12;
constexpr uint32_t WHEEL_GRIP = 16, WHEEL_NORMAL = 20, WHEEL_RADIUS = 36;
constexpr uint32_t WHEEL_ENTRY = 40;
constexpr uint32_t SLOT_SIZE = SLOT_WHEELS + WHEELS * WHEEL_ENTRY;
static_assert(STAGE2_TABLES + CAR_SLOTS * SLOT_SIZE <= STAGE2_SAVED_RA, "both slots fit the frame");

constexpr uint32_t HALF = 2048;
constexpr uint32_t MINUS_HALF = 0xFFFFF800u;
constexpr uint32_t SECOND_SET = 1; // wheel flag: the rear suspension set

uint32_t wheel_entry(uint32_t slot, uint32_t k) { return slot + SLOT_WHEELS + WHEEL_ENTRY * k; }
uint32_t wheel_record(uint32_t actor, uint32_t k) { return actor + ACTOR_CONTACTS + CONTACT_RECORD_SIZE * k; }
// The wheel records in use; the record holds six, whatever the count byte says.
uint32_t wheel_count(uint32_t actor) {
    uint32_t n = GET(ACTOR_CONTACT_COUNT, actor);
    return n < WHEELS ? n : WHEELS;
}
bool car_processed(uint32_t actor) { return GET(ACTOR_AT_REST, actor) == 0 && GET(ACTOR_WRECKED, actor) == 0; }

// A deeper candidate replaces the wheel's: its depth, normal, surface and grip.
void candidate(uint32_t entry, uint32_t pen, const uint32_t n[3], uint32_t surface) {
    CHARGE(3);
    if ((int32_t)LW(entry + WHEEL_DEPTH) >= (int32_t)(0 - pen)) return;
    SW(entry + WHEEL_DEPTH, 0 - pen);
    store3(entry + WHEEL_NORMAL, n);
    SW(entry + WHEEL_SURFACE, surface);
    SW(entry + WHEEL_GRIP, GET(SURFACE_GRIP_TABLE, surface));
    CHARGE(10);
}

// The road strip of cell `c` under the wheels of the car in `slot` that stand in it.
void strip_pass(uint32_t sk_self, uint32_t body, uint32_t actor, uint32_t slot, uint32_t c, uint32_t threshold,
                uint32_t across_scale) {
    uint32_t cell = track_cell(c), origin[3], na[3], nb[3], a0[3], b0[3], a1[3], b1[3];
    cell_origin(cell, origin);
    uint32_t pa = cell_plane(cell, 0), pb = cell_plane(cell, 1);
    plane_normal(pa, na);
    plane_normal(pb, nb);
    uint32_t fa = plane_offset(pa), fb = plane_offset(pb);
    uint32_t first = track_section(GET(CELL_PARAMETER, cell)), second = track_section(GET(CELL_PARAMETER, cell) + 1);
    section_point(first, 0, a0);
    section_point(first, 2, b0);
    section_point(second, 0, a1);
    section_point(second, 2, b1);
    uint32_t up[3];
    load3(slot + SLOT_UP, up);
    uint32_t points = GET(BOX_WORLD_CORNERS, body + BODY_BOX), cells = GET(BOX_CELLS, body + BODY_BOX);
    CHARGE(50);
    for (uint32_t k = 0; k < wheel_count(actor); k++) {
        CHARGE(4);
        if (LHU(cells + 2 * k) != c) continue;
        uint32_t p[3];
        load3(points + CORNER_SIZE * k, p);
        for (uint32_t i = 0; i < 3; i++) p[i] -= origin[i];
        uint32_t da = dot3(na, p) + fa, db = dot3(nb, p) + fb;
        uint32_t t = fixed_div(sk_self, db, da + db), u = 4096 - t;
        uint32_t e1[3], e2[3], across[3], w[3], r[3], tangent[3], normal[3], n[3];
        for (uint32_t i = 0; i < 3; i++) {
            e1[i] = fixed_mul(t, a0[i]) + fixed_mul(u, a1[i]);
            e2[i] = fixed_mul(t, b0[i]) + fixed_mul(u, b1[i]);
            across[i] = fixed_mul(e2[i] - e1[i], across_scale);
            w[i] = p[i] - e1[i];
            r[i] = e2[i] - p[i];
        }
        uint32_t wa = dot3(w, across);
        uint32_t s = fixed_div(sk_self, wa, dot3(r, across) + wa), s2 = 4096 - s;
        for (uint32_t i = 0; i < 3; i++) tangent[i] = fixed_mul(s2, a1[i] - a0[i]) + fixed_mul(s, b1[i] - b0[i]);
        normal[0] = fixed_mul(tangent[2], across[1]) - fixed_mul(across[2], tangent[1]);
        normal[1] = fixed_mul(across[2], tangent[0]) - fixed_mul(across[0], tangent[2]);
        normal[2] = fixed_mul(tangent[1], across[0]) - fixed_mul(across[1], tangent[0]);
        normalised(sk_self, normal, n);
        uint32_t dist = dot3(w, n), cosine = dot3(up, n);
        uint32_t entry = wheel_entry(slot, k);
        CHARGE(120);
        if ((int32_t)cosine > (int32_t)threshold) {
            uint32_t pen = fixed_div(sk_self, dist - LW(entry + WHEEL_RADIUS), cosine);
            candidate(entry, pen, n, GET(CELL_SURFACE, cell));
        }
        BACKEDGE(3);
    }
}

// The ground planes of the ordinary cell `c` under the wheels of the car in `slot`: planes of
// kind 2 and from 5 up, each only when the body's centre lies within its radius of it.
void plane_pass(uint32_t sk_self, uint32_t body, uint32_t actor, uint32_t slot, uint32_t c, uint32_t threshold) {
    uint32_t cell = track_cell(c), origin[3], centre[3], up[3];
    cell_origin(cell, origin);
    for (uint32_t i = 0; i < 3; i++) centre[i] = GET(BOX_CENTRE, body + BODY_BOX, i) - origin[i];
    load3(slot + SLOT_UP, up);
    uint32_t points = GET(BOX_WORLD_CORNERS, body + BODY_BOX), cells = GET(BOX_CELLS, body + BODY_BOX);
    int32_t radius = (int32_t)GET(BOX_RADIUS, body + BODY_BOX);
    CHARGE(20);
    for (uint32_t j = 0; j < GET(CELL_PLANE_COUNT, cell); j++) {
        uint32_t plane = cell_plane(cell, j), kind = GET(PLANE_KIND, plane);
        CHARGE(6);
        if (kind < 2 || kind == 3 || kind == 4) {
            BACKEDGE(2);
            continue;
        }
        uint32_t n[3];
        plane_normal(plane, n);
        uint32_t f = plane_offset(plane);
        CHARGE(8);
        if ((int32_t)(dot3(n, centre) + f) >= radius) {
            BACKEDGE(2);
            continue;
        }
        uint32_t cosine = dot3(up, n);
        for (uint32_t k = 0; k < wheel_count(actor); k++) {
            CHARGE(4);
            if (LHU(cells + 2 * k) != c) continue;
            uint32_t p[3];
            load3(points + CORNER_SIZE * k, p);
            for (uint32_t i = 0; i < 3; i++) p[i] -= origin[i];
            uint32_t dist = dot3(n, p) + f;
            CHARGE(20);
            if ((int32_t)cosine > (int32_t)threshold) {
                uint32_t radius_k = fixed_mul(GET(CONTACT_WHEEL_RADIUS, wheel_record(actor, k)), HALF);
                uint32_t pen = fixed_div(sk_self, dist - radius_k, cosine);
                candidate(wheel_entry(slot, k), pen, n, kind);
            }
            BACKEDGE(3);
        }
        BACKEDGE(2);
    }
}

// The wheel records of the car in `slot` from its working entries.
void results(uint32_t body, uint32_t actor, uint32_t slot) {
    uint32_t points = GET(BOX_WORLD_CORNERS, body + BODY_BOX);
    CHARGE(3);
    for (uint32_t k = 0; k < wheel_count(actor); k++) {
        uint32_t record = wheel_record(actor, k), entry = wheel_entry(slot, k);
        int32_t depth = (int32_t)LW(entry + WHEEL_DEPTH);
        CHARGE(6);
        if (depth > -(int32_t)LW(entry + WHEEL_TRAVEL)) {
            if (depth > (int32_t)LW(entry + WHEEL_MAX_COMPRESSION)) depth = (int32_t)LW(entry + WHEEL_MAX_COMPRESSION);
            bool second = (GET(CONTACT_FLAGS, record) & SECOND_SET) != 0;
            uint32_t stiffness = second ? GET(ACTOR_REAR_SPRING, actor) : GET(ACTOR_FRONT_SPRING, actor);
            uint32_t force = fixed_mul(stiffness, (uint32_t)depth) + GET(ACTOR_CONTACT_LOAD, actor);
            if ((int32_t)force < 1) force = 0;
            PUT(CONTACT_TOUCHING, record, 1);
            PUT(CONTACT_SURFACE_KIND, record, LW(entry + WHEEL_SURFACE));
            for (uint32_t i = 0; i < 4; i++) PUT(CONTACT_GROUND_NORMAL, record, i, LW(entry + WHEEL_NORMAL + 4 * i));
            uint32_t g = LW(entry + WHEEL_GRIP) * 4096;
            PUT(CONTACT_GRIP_FACTOR, record, g / GRIP_DIVISOR * 4096 + g % GRIP_DIVISOR * 4096 / GRIP_DIVISOR);
            PUT(CONTACT_SPRING_FORCE, record, force);
            uint32_t m = fixed_mul(GET(CONTACT_WHEEL_RADIUS, record), MINUS_HALF);
            for (uint32_t i = 0; i < 3; i++)
                PUT(CONTACT_GROUND_POINT, record, i, LW(points + CORNER_SIZE * k + 4 * i) + fixed_mul(m, LW(entry + WHEEL_NORMAL + 4 * i)));
            CHARGE(60);
        } else {
            PUT(CONTACT_TOUCHING, record, 0);
            CHARGE(2);
        }
        PUT(CONTACT_SUSPENSION_LENGTH, record, (uint32_t)depth);
        BACKEDGE(3);
    }
}

} // namespace

// Stage 2 over the full-physics cars: no arguments, no result. Cars asleep or crashed keep
// their wheel records. The two working slots go by the car's place on the full car list (the
// console took the actor index, and online the full-physics cars are actors 1 and 2: the
// second wrote past the frame onto the saved stack pointer); a third such car gets none and
// keeps its records, with one log line.
void F_80051bc0(void) { ENTRY(80051bc0);
    uint32_t sp = frame_open(STAGE2_FRAME);
    frame_save(sp, STAGE2_SAVED_RA, 31);
    uint32_t strip_threshold = fixed_div(sk_self, 36864, 40960);
    uint32_t across_scale = fixed_div(sk_self, 4096, GRIP_DIVISOR);
    uint32_t plane_threshold = 4096 - fixed_div(sk_self, 4096, 40960);
    CHARGE(6);
    for (uint32_t pass = 0; pass < 4; pass++) {
        uint32_t position = 0;
        for (uint32_t node = GET(FULL_CAR_LIST); node != 0; node = GET(LIST_NODE_NEXT, node), position++) {
            uint32_t body = GET(LIST_NODE_ITEM, node), actor = GET(BODY_ACTOR, body);
            CHARGE(6);
            if (position >= CAR_SLOTS) {
                if (pass == 0 && !physics_log_once.third_car)
                    psx_log("collision: a third full-physics car (body 0x%08x) has no wheel slot\n", body);
                if (pass == 0) physics_log_once.third_car = true;
                BACKEDGE(2);
                continue;
            }
            if (!car_processed(actor)) {
                BACKEDGE(2);
                continue;
            }
            uint32_t slot = sp + STAGE2_TABLES + SLOT_SIZE * position;
            if (pass == 0) {
                uint32_t up[3];
                matrix_column((actor + ACTOR_TRANSFORM), 2, up);
                store3(slot + SLOT_UP, up);
                for (uint32_t k = 0; k < wheel_count(actor); k++) {
                    uint32_t record = wheel_record(actor, k), entry = wheel_entry(slot, k);
                    bool second = (GET(CONTACT_FLAGS, record) & SECOND_SET) != 0;
                    uint32_t travel = second ? GET(ACTOR_REAR_STATIC_DEFLECTION, actor) : GET(ACTOR_FRONT_STATIC_DEFLECTION, actor);
                    SW(entry + WHEEL_TRAVEL, travel);
                    SW(entry + WHEEL_MAX_COMPRESSION,
                       second ? GET(ACTOR_REAR_MAX_COMPRESSION, actor) : GET(ACTOR_FRONT_MAX_COMPRESSION, actor));
                    SW(entry + WHEEL_DEPTH, 0 - travel);
                    SW(entry + WHEEL_RADIUS, fixed_mul(GET(CONTACT_WHEEL_RADIUS, record), HALF));
                    SW(entry + WHEEL_NORMAL + 12, 0);
                    BACKEDGE(20);
                }
            } else if (pass == 3) {
                results(body, actor, slot);
            } else {
                for (uint32_t cn = GET(BODY_CELL_LIST, body); cn != 0; cn = GET(LIST_NODE_NEXT, cn)) {
                    uint32_t c = GET(LIST_NODE_ITEM, cn);
                    CHARGE(4);
                    if (!known_cell(c)) {
                        BACKEDGE(2);
                        continue;
                    }
                    bool strip = (GET(CELL_FLAGS, track_cell(c)) & CELL_SECTION) != 0;
                    if (pass == 1 && strip) strip_pass(sk_self, body, actor, slot, c, strip_threshold, across_scale);
                    if (pass == 2 && !strip) plane_pass(sk_self, body, actor, slot, c, plane_threshold);
                    BACKEDGE(3);
                }
            }
            BACKEDGE(2);
        }
    }
    frame_restore(sp, STAGE2_SAVED_RA, 31);
    frame_close(sp, STAGE2_FRAME);
    CHARGE(3);
}

namespace {

// The drivetrain's frame: home slots, the vector the length routine reads, ra.
constexpr uint32_t DRIVE_FRAME = 40;
constexpr uint32_t DRIVE_VECTOR = 16;
constexpr uint32_t DRIVE_SAVED_RA = 36;
constexpr uint32_t GEAR_SLOTS = 6;
constexpr uint32_t PI = 12868;
constexpr uint32_t SIXTY = 245760;       // 60.0: revolutions a second to a minute
constexpr uint32_t SIXTEEN = 65536;      // the torque curve's 16 steps
constexpr uint32_t CURVE_TOP = 0x10FFF;  // from 17.0 the last entry
constexpr uint32_t CURVE_LAST = 16;
constexpr uint32_t TORQUE_SCALE = 49152; // 12.0

// The length of v by the length routine, through the frame's vector.
uint32_t vector_length(uint32_t sk_self, uint32_t sp, const uint32_t v[3]) {
    store3(sp + DRIVE_VECTOR, v);
    R[4] = sp + DRIVE_VECTOR;
    CHARGE(5);
    CALL(80026650);
    return R[2];
}

} // namespace

// The drivetrain of the car a0 from its driven wheels' contacts: gear, engine speed, wheel
// speed, overall ratio and the 64-bit drive force. No result.
void F_80060138(void) { ENTRY(80060138);
    uint32_t actor = R[4];
    uint32_t sp = frame_open(DRIVE_FRAME);
    frame_save(sp, DRIVE_SAVED_RA, 31);
    uint32_t n = 0, gripping = 0, diameter = 0, p[3] = {0, 0, 0}, q[3] = {0, 0, 0};
    CHARGE(8);
    for (uint32_t k = 0; k < wheel_count(actor); k++) {
        uint32_t record = wheel_record(actor, k);
        CHARGE(5);
        if ((GET(CONTACT_FLAGS, record) & CONTACT_DRIVEN) == 0 || GET(CONTACT_TOUCHING, record) == 0) {
            BACKEDGE(2);
            continue;
        }
        if (n == 0) diameter = GET(CONTACT_WHEEL_RADIUS, record);
        n++;
        for (uint32_t i = 0; i < 3; i++) {
            p[i] += GET(CONTACT_GROUND_POINT, record, i);
            q[i] += GET(CONTACT_GROUND_NORMAL, record, i);
        }
        if (GET(CONTACT_SLIDING, record) == 0) gripping++;
        BACKEDGE(16);
    }
    uint32_t reverse = GET(ACTOR_REVERSE, actor);
    uint32_t input = reverse != 0 ? GET(ACTOR_BRAKE, actor) : GET(ACTOR_THROTTLE, actor);
    uint32_t wheel_radius = fixed_mul(HALF, diameter);
    // A wheel of radius 0 (a diameter of 1) would divide the drive force by zero in 64 bits:
    // such a car counts as airborne, as one of diameter 0 does.
    bool on_ground = n != 0 && (int32_t)wheel_radius > 0;
    // The ratio slots hold six gears; a car's data (a mod's) may name more.
    uint32_t gears = GET(ACTOR_GEAR_COUNT, actor);
    if (gears > GEAR_SLOTS) {
        if (!physics_log_once.many_gears)
            psx_log("collision: the car at 0x%08x names %u gears, the ratios hold 6\n", actor, gears);
        physics_log_once.many_gears = true;
        gears = GEAR_SLOTS;
    }
    CHARGE(12);
    if (on_ground) {
        uint32_t inv = fixed_div(sk_self, 4096, n << 12), mean[3], normal[3], unit[3];
        for (uint32_t i = 0; i < 3; i++) {
            mean[i] = fixed_mul(p[i], inv);
            normal[i] = fixed_mul(q[i], inv);
        }
        uint32_t length = vector_length(sk_self, sp, normal);
        for (uint32_t i = 0; i < 3; i++) unit[i] = fixed_div(sk_self, normal[i], length);
        uint32_t state = actor_rigid_body(actor), r[3], w[3], spin[3], v[3];
        for (uint32_t i = 0; i < 3; i++) {
            r[i] = mean[i] - GET(RB_POSITION, state, i);
            w[i] = GET(RB_ANGULAR_VELOCITY, state, i);
        }
        cross3(w, r, spin);
        for (uint32_t i = 0; i < 3; i++) v[i] = GET(RB_VELOCITY, state, i) + spin[i];
        uint32_t a = dot3(unit, v), t[3], side[3], forward[3], u[3];
        for (uint32_t i = 0; i < 3; i++) t[i] = v[i] - fixed_mul(unit[i], a);
        matrix_column((actor + ACTOR_TRANSFORM), 0, side);
        matrix_column((actor + ACTOR_TRANSFORM), 1, forward);
        uint32_t b = dot3(side, t);
        for (uint32_t i = 0; i < 3; i++) u[i] = t[i] - fixed_mul(side[i], b);
        reverse = (int32_t)dot3(forward, u) < 0 ? 1 : 0;
        PUT(ACTOR_REVERSE, actor, reverse);
        uint32_t speed = vector_length(sk_self, sp, u);
        uint32_t circumference = fixed_mul(PI, diameter);
        uint32_t wheel_rpm = fixed_mul(fixed_div(sk_self, speed, circumference), SIXTY);
        CHARGE(120);
        if (reverse != 0) {
            uint32_t ratio = fixed_mul(GET(ACTOR_REVERSE_RATIO, actor), GET(ACTOR_FINAL_DRIVE, actor));
            PUT(ACTOR_ENGINE_REVS, actor, fixed_mul(ratio, wheel_rpm));
            PUT(ACTOR_OVERALL_RATIO, actor, 0 - ratio);
            CHARGE(10);
        } else {
            for (uint32_t g = 0; g < gears; g++) {
                uint32_t ratio = fixed_mul(GET(ACTOR_GEAR_RATIO, actor, g), GET(ACTOR_FINAL_DRIVE, actor));
                uint32_t revs = fixed_mul(ratio, wheel_rpm);
                PUT(ACTOR_GEAR, actor, g);
                PUT(ACTOR_OVERALL_RATIO, actor, ratio);
                PUT(ACTOR_ENGINE_REVS, actor, revs);
                CHARGE(14);
                if ((int32_t)revs < (int32_t)GET(ACTOR_SPEED_LIMIT, actor)) break;
                BACKEDGE(2);
            }
        }
        input = reverse != 0 ? GET(ACTOR_BRAKE, actor) : GET(ACTOR_THROTTLE, actor);
        CHARGE(3);
        if (gripping == 0) {
            uint32_t free_revs = fixed_mul(input, GET(ACTOR_SPEED_LIMIT, actor));
            if ((int32_t)free_revs > (int32_t)GET(ACTOR_ENGINE_REVS, actor)) PUT(ACTOR_ENGINE_REVS, actor, free_revs);
            CHARGE(8);
        }
        int32_t limit = (int32_t)GET(ACTOR_SPEED_LIMIT, actor), revs = (int32_t)GET(ACTOR_ENGINE_REVS, actor);
        CHARGE(4);
        if (limit < revs) {
            PUT(ACTOR_DRIVE_FORCE, actor, 0, 0);
            PUT(ACTOR_DRIVE_FORCE, actor, 1, 0);
            PUT(ACTOR_ENGINE_REVS, actor, (uint32_t)limit);
            CHARGE(4);
        } else {
            uint32_t idle = GET(ACTOR_IDLE_SPEED, actor);
            uint32_t h = fixed_div(sk_self, (uint32_t)revs - idle, (uint32_t)limit - idle);
            int32_t x = (int32_t)fixed_mul(h, SIXTEEN);
            uint32_t i = x > (int32_t)CURVE_TOP ? CURVE_LAST : x < 0 ? 0 : (uint32_t)x >> 12;
            uint32_t curve = GET(ACTOR_TORQUE_CURVE, actor, i) * 4096 / 255;
            uint32_t torque = fixed_mul(curve, GET(ACTOR_PEAK_TORQUE, actor));
            int64_t k = (int64_t)(int32_t)fixed_mul(torque, TORQUE_SCALE) * 256;
            int64_t rr = wide_mul(k, (int32_t)GET(ACTOR_OVERALL_RATIO, actor), 12);
            rr = (int64_t)((uint64_t)rr << 20);
            int64_t f = wide_div(sk_self, rr, (int64_t)(int32_t)wheel_radius * 256);
            int64_t drive = wide_mul(f, (int32_t)input, 12);
            PUT(ACTOR_DRIVE_FORCE, actor, 0, (uint32_t)drive);
            PUT(ACTOR_DRIVE_FORCE, actor, 1, (uint32_t)((uint64_t)drive >> 32));
            CHARGE(80);
        }
    } else {
        // Airborne: the reverse flag and the gear stay; the engine follows the driver.
        uint32_t ratio;
        if (reverse != 0) {
            ratio = fixed_mul(GET(ACTOR_REVERSE_RATIO, actor), GET(ACTOR_FINAL_DRIVE, actor));
        } else {
            // The ratio slots end at six: a gear byte past them (left by other code) takes the
            // top slot rather than the words after the ratios.
            uint32_t gear = GET(ACTOR_GEAR, actor);
            ratio = fixed_mul(GET(ACTOR_GEAR_RATIO, actor, gear < GEAR_SLOTS ? gear : GEAR_SLOTS - 1), GET(ACTOR_FINAL_DRIVE, actor));
        }
        PUT(ACTOR_OVERALL_RATIO, actor, ratio);
        PUT(ACTOR_ENGINE_REVS, actor, fixed_mul(input, GET(ACTOR_SPEED_LIMIT, actor)));
        PUT(ACTOR_DRIVE_FORCE, actor, 0, 0);
        PUT(ACTOR_DRIVE_FORCE, actor, 1, 0);
        CHARGE(16);
    }
    PUT(ACTOR_ENGINE_RPM, actor, fixed_div(sk_self, GET(ACTOR_ENGINE_REVS, actor), GET(ACTOR_OVERALL_RATIO, actor)));
    if ((int32_t)GET(ACTOR_ENGINE_REVS, actor) < (int32_t)GET(ACTOR_IDLE_SPEED, actor))
        PUT(ACTOR_ENGINE_REVS, actor, GET(ACTOR_IDLE_SPEED, actor));
    frame_restore(sp, DRIVE_SAVED_RA, 31);
    frame_close(sp, DRIVE_FRAME);
    CHARGE(12);
}

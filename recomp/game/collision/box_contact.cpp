// The box contact of an overlapping pair of bodies: the contact axis (the axis the pair was
// last found separated on, or the first separating axis with the first body moved back by its
// velocity, or the line between the centres), the unit normal from the first body toward the
// second, one contact point (the other box's corner nearest a face, or the midpoint of the
// centres), a pair contact record, and the positional push that parts the bodies by the
// overlap the separating-axis test measured, half each when both move.
//
// The contact axis is dispatched through the executable's table of 15 case entries; each case
// loads the two vectors whose cross product is the normal into the frame and goes on with the
// rest of the routine. The head and the cases are one body: a case entry runs in the head's
// frame with A in s0 and B in s1 and the axis and the corner windows in the frame.
#include "recomp/game/physics/physics_shared.h"

namespace {

constexpr uint32_t CONTACT_HEAD = 0x8005001Cu;
constexpr uint32_t AXES = 15;
// The case entries, axis 1 to 15.
constexpr uint32_t CASE_ENTRY[AXES] = {0x8005025Cu, 0x800502A4u, 0x800502C8u, 0x80050310u, 0x80050358u,
                                       0x800503A0u, 0x800503E8u, 0x80050430u, 0x80050478u, 0x8005049Cu,
                                       0x800504E4u, 0x8005052Cu, 0x80050550u, 0x80050598u, 0x800505E0u};

// The frame: home slots, the case's two vectors, the raw normal (the length routine reads it),
// A's centre words kept around the re-test, the axis, both corner windows, A's exemption, then
// s0, s1 and ra.
constexpr uint32_t CONTACT_FRAME = 112;
constexpr uint32_t CONTACT_U = 16;
constexpr uint32_t CONTACT_V = 32;
constexpr uint32_t CONTACT_RAW_NORMAL = 48;
constexpr uint32_t CONTACT_KEPT_CENTRE = 64;
constexpr uint32_t CONTACT_AXIS = 80;
constexpr uint32_t CONTACT_WINDOW_A = 84;
constexpr uint32_t CONTACT_WINDOW_B = 88;
constexpr uint32_t CONTACT_EXEMPT = 92;
constexpr uint32_t CONTACT_SAVED_S0 = 96;
constexpr uint32_t CONTACT_SAVED_S1 = 100;
constexpr uint32_t CONTACT_SAVED_RA = 104;

constexpr int32_t SHORTEST_NORMAL = 409;      // 0.1: shorter raw normals make no contact
constexpr uint32_t SEARCH_START = 0x3E8000;   // 1000.0: no corner that far from the face is taken
constexpr uint32_t HALF = 0x800;
constexpr uint32_t HEAVY = 9999;              // a weight that holds a pushed body
constexpr uint32_t CORNERS_SEARCHED = 8;

bool fixed_kind(uint32_t kind) { return kind == KIND_STATIC_PROP || kind == KIND_POSED_PROP; }
uint32_t absolute(uint32_t v) { return (int32_t)v < 0 ? 0 - v : v; }

// Axis `column` of a body's box, sign-extended, into the frame at `to`.
void load_axis(uint32_t to, uint32_t body, uint32_t column) {
    for (uint32_t r = 0; r < 3; r++) PUT(VECTOR_COMPONENT, to, r, GET(BOX_ORIENTATION, body + BODY_BOX, 3 * r + column));
    CHARGE(6);
}

// The two vectors of a case (index 0 for axis 1): a face axis of a box as the cross product of
// its other two axes, an edge axis A_i x B_j from A_i and B_j.
void load_case(uint32_t sp, uint32_t a, uint32_t b, uint32_t index) {
    uint32_t u_body, u_axis, v_body, v_axis;
    if (index < 6) {
        uint32_t owner = (index & 1) == 0 ? a : b, axis = index / 2;
        u_body = v_body = owner;
        u_axis = (axis + 1) % 3;
        v_axis = (axis + 2) % 3;
    } else {
        u_body = a;
        v_body = b;
        u_axis = (index - 6) / 3;
        v_axis = (index - 6) % 3;
    }
    load_axis(sp + CONTACT_U, u_body, u_axis);
    load_axis(sp + CONTACT_V, v_body, v_axis);
}

// Of a body's first corners (at most 8) from its window, the one nearest the plane n.p + t = 0;
// `point` keeps its four words, or stays as it was when none lies nearer than 1000.0.
void nearest_corner(uint32_t window, uint32_t count, const uint32_t n[3], uint32_t t, uint32_t point[4]) {
    uint32_t best = SEARCH_START;
    uint32_t searched = count < CORNERS_SEARCHED ? count : CORNERS_SEARCHED;
    CHARGE(4);
    for (uint32_t j = 0; j < searched; j++) {
        uint32_t corner = window + CORNER_SIZE * j;
        uint32_t dist = absolute(fixed_mul(GET(VECTOR_COMPONENT, corner, 0), n[0]) +
                                 fixed_mul(GET(VECTOR_COMPONENT, corner, 1), n[1]) +
                                 fixed_mul(GET(VECTOR_COMPONENT, corner, 2), n[2]) + t);
        CHARGE(18);
        if ((int32_t)dist < (int32_t)best) {
            best = dist;
            for (uint32_t w = 0; w < 4; w++) point[w] = LW(corner + 4 * w);
            CHARGE(9);
        }
        BACKEDGE(2);
    }
}

// The centre of the face of `body` along its axis `axis` that n looks out of: centre + e n.
// t = -(p . n).
void face_centre(uint32_t body, uint32_t axis, const uint32_t n[3], uint32_t p[4], uint32_t& t) {
    uint32_t box = body + BODY_BOX, e = GET(BOX_HALF_EXTENT, box, axis);
    for (uint32_t c = 0; c < 3; c++) p[c] = GET(BOX_CENTRE, box, c) + fixed_mul(e, n[c]);
    p[3] = 0;
    t = 0 - (fixed_mul(p[0], n[0]) + fixed_mul(p[1], n[1]) + fixed_mul(p[2], n[2]));
    CHARGE(24);
}

// Appends the pair contact record while the table has room. The point's fourth word and the
// word after the normal have no value of their own; a face centre or midpoint gets 0 in the
// first, every record 0 in the second, so that the online state hash sees no stale stack.
void record_contact(uint32_t body_1, uint32_t body_2, const uint32_t point[4], const uint32_t n[3]) {
    uint32_t count = GET(PAIR_CONTACT_COUNT);
    CHARGE(3);
    if (count >= CONTACT_TABLE_CAPACITY) return;
    uint32_t record = PAIR_CONTACT_TABLE + COLLISION_CONTACT_SIZE * count;
    PUT(PAIR_CONTACT_BODY_1, record, body_1);
    PUT(PAIR_CONTACT_BODY_2, record, body_2);
    for (uint32_t w = 0; w < 4; w++) PUT(PAIR_CONTACT_POINT, record, w, point[w]);
    for (uint32_t c = 0; c < 3; c++) PUT(PAIR_CONTACT_NORMAL, record, c, n[c]);
    PUT(PAIR_CONTACT_SPARE, record, 0);
    PUT(PAIR_CONTACT_COUNT, count + 1);
    CHARGE(16);
}

// Moves a body's motion state by `push` and wakes it (its rest counter stays). A body without
// a motion state is not moved: every moving body the pair pass hands over has one.
void push_body(uint32_t body, const uint32_t push[3]) {
    uint32_t state = GET(BODY_MOTION, body);
    CHARGE(3);
    if (state == 0) return;
    for (uint32_t c = 0; c < 3; c++) {
        uint32_t offset = GET(RB_REFERENCE_OFFSET, state, c);
        PUT(RB_POSITION, state, c, (offset + GET(RB_POSITION, state, c) + push[c]) - offset);
    }
    PUT(RB_ASLEEP, state, 0);
    CHARGE(16);
}

// The routine from its head or from a case entry (`entry`).
void contact_body(uint32_t entry) {
    constexpr uint32_t sk_self = CONTACT_HEAD;
    uint32_t sp, a, b, k, target, length, window, id_byte, index;
    uint32_t r[3], n[3], d[3], point[4], push[3];
    uint32_t t, s, o;
    bool moves_a;
    if (entry != CONTACT_HEAD) {
        for (index = 0; index < AXES && CASE_ENTRY[index] != entry; index++) {}
        goto at_case;
    }

    sp = frame_open(CONTACT_FRAME);
    frame_save(sp, CONTACT_SAVED_S0, 16);
    frame_save(sp, CONTACT_SAVED_S1, 17);
    frame_save(sp, CONTACT_SAVED_RA, 31);
    R[16] = R[4];
    R[17] = R[5];
    a = R[16];
    b = R[17];
    // The corner windows skip a full car body's contact points; a full car body is exempt from
    // a weighty prop's hold while a pick-up effect or its own bit says so.
    window = GET(BOX_WORLD_CORNERS, a + BODY_BOX);
    if (GET(BODY_KIND, a) == KIND_FULL_CAR) window += CORNER_SIZE * GET(ACTOR_CONTACT_COUNT, GET(BODY_ACTOR, a));
    SW(sp + CONTACT_WINDOW_A, window);
    window = GET(BOX_WORLD_CORNERS, b + BODY_BOX);
    if (GET(BODY_KIND, b) == KIND_FULL_CAR) window += CORNER_SIZE * GET(ACTOR_CONTACT_COUNT, GET(BODY_ACTOR, b));
    SW(sp + CONTACT_WINDOW_B, window);
    SW(sp + CONTACT_EXEMPT,
       GET(BODY_KIND, a) == KIND_FULL_CAR && (GET(ACTOR_PICKUP_NO_SURFACE_DRAG, GET(BODY_ACTOR, a)) != 0 ||
                                               (GET(ACTOR_PARAMETER_SWITCHES, GET(BODY_ACTOR, a)) & 1) != 0));
    CHARGE(30);

    // The contact axis: the pair's kept axis, else the re-test with A a second of velocity
    // back, whose answer is kept (0 included).
    id_byte = pair_axis_byte(GET(BODY_ID, a), GET(BODY_ID, b));
    k = id_byte != 0 ? LBU(id_byte) : 0;
    CHARGE(8);
    if (k == 0 && GET(BODY_MOTION, a) != 0) {
        uint32_t state = GET(BODY_MOTION, a), box = a + BODY_BOX;
        for (uint32_t w = 0; w < 4; w++) SW(sp + CONTACT_KEPT_CENTRE + 4 * w, LW(box + 4 * w));
        for (uint32_t c = 0; c < 3; c++) PUT(BOX_CENTRE, box, c, GET(BOX_CENTRE, box, c) - GET(RB_VELOCITY, state, c));
        R[4] = box;
        R[5] = b + BODY_BOX;
        CHARGE(24);
        CALL(8004ed4c);
        k = R[2] & 0xFF;
        a = R[16];
        b = R[17];
        if (id_byte != 0) SB(id_byte, k);
        for (uint32_t w = 0; w < 4; w++) SW(a + BODY_BOX + 4 * w, LW(sp + CONTACT_KEPT_CENTRE + 4 * w));
        CHARGE(12);
    }
    SW(sp + CONTACT_AXIS, k);
    CHARGE(3);
    if (k == 0 || k > AXES) {
        // The line between the centres (also for an axis byte no test can have stored).
        for (uint32_t c = 0; c < 3; c++) r[c] = GET(BOX_CENTRE, a + BODY_BOX, c) - GET(BOX_CENTRE, b + BODY_BOX, c);
        CHARGE(9);
        goto have_normal;
    }
    target = GET(BOX_CONTACT_CASES, k - 1);
    CHARGE(4);
    for (index = 0; index < AXES && CASE_ENTRY[index] != target; index++) {}
    if (index == AXES) {
        psx_jump(target); // a foreign case runs in this frame, as the guest's jump leaves it
        return;
    }

at_case:
    sp = R[29];
    a = R[16];
    b = R[17];
    load_case(sp, a, b, index);
    {
        uint32_t u[3], v[3];
        for (uint32_t c = 0; c < 3; c++) {
            u[c] = GET(VECTOR_COMPONENT, sp + CONTACT_U, c);
            v[c] = GET(VECTOR_COMPONENT, sp + CONTACT_V, c);
        }
        r[0] = fixed_mul(u[1], v[2]) - fixed_mul(v[1], u[2]);
        r[1] = fixed_mul(v[0], u[2]) - fixed_mul(v[2], u[0]);
        r[2] = fixed_mul(u[0], v[1]) - fixed_mul(v[0], u[1]);
        CHARGE(30);
    }

have_normal:
    // The unit normal, turned to point from A toward B.
    for (uint32_t c = 0; c < 3; c++) PUT(VECTOR_COMPONENT, sp + CONTACT_RAW_NORMAL, c, r[c]);
    R[4] = sp + CONTACT_RAW_NORMAL;
    CHARGE(5);
    CALL(80026650);
    length = R[2];
    a = R[16];
    b = R[17];
    CHARGE(2);
    if ((int32_t)length < SHORTEST_NORMAL) goto leave;
    for (uint32_t c = 0; c < 3; c++) n[c] = fixed_div(sk_self, r[c], length);
    for (uint32_t c = 0; c < 3; c++) d[c] = GET(BOX_CENTRE, b + BODY_BOX, c) - GET(BOX_CENTRE, a + BODY_BOX, c);
    s = fixed_mul(d[0], n[0]) + fixed_mul(d[2], n[2]) + fixed_mul(d[1], n[1]);
    CHARGE(24);
    if ((int32_t)s < 0)
        for (uint32_t c = 0; c < 3; c++) n[c] = 0 - n[c];

    // The contact point and the record.
    k = LW(sp + CONTACT_AXIS);
    CHARGE(3);
    if (k == 1 || k == 3 || k == 5) {
        face_centre(a, (k - 1) / 2, n, point, t);
        nearest_corner(LW(sp + CONTACT_WINDOW_B), GET(BOX_CORNER_COUNT, b + BODY_BOX), n, t, point);
        record_contact(b, a, point, n);
    } else if (k == 2 || k == 4 || k == 6) {
        for (uint32_t c = 0; c < 3; c++) n[c] = 0 - n[c];
        face_centre(b, (k - 2) / 2, n, point, t);
        nearest_corner(LW(sp + CONTACT_WINDOW_A), GET(BOX_CORNER_COUNT, a + BODY_BOX), n, t, point);
        record_contact(a, b, point, n);
        for (uint32_t c = 0; c < 3; c++) n[c] = 0 - n[c];
        CHARGE(6);
    } else {
        for (uint32_t c = 0; c < 3; c++) point[c] = GET(BOX_CENTRE, a + BODY_BOX, c) + fixed_mul(d[c], HALF);
        point[3] = 0;
        CHARGE(12);
        record_contact(b, a, point, n);
    }

    // The push along the normal by the overlap of the contact axis, halved when both move.
    o = k <= AXES ? GET(AXIS_OVERLAP_TABLE, k) : 0;
    for (uint32_t c = 0; c < 3; c++) push[c] = fixed_mul(o, n[c]);
    CHARGE(10);
    if (!fixed_kind(GET(BODY_KIND, a)) && !fixed_kind(GET(BODY_KIND, b)))
        for (uint32_t c = 0; c < 3; c++) push[c] = fixed_mul(push[c], HALF);
    {
        uint32_t flags = GET(BODY_FLAGS, b);
        bool held = (flags & BODY_FLAG_HOLDS) != 0 ||
                    ((flags & BODY_FLAG_HEAVY_HOLDS) != 0 && (GET(BODY_WEIGHT, b) <= HEAVY || LW(sp + CONTACT_EXEMPT) != 0));
        moves_a = !fixed_kind(GET(BODY_KIND, a)) && !held;
        CHARGE(14);
    }
    if (moves_a) push_body(a, push);
    for (uint32_t c = 0; c < 3; c++) push[c] = 0 - push[c];
    CHARGE(8);
    if (!fixed_kind(GET(BODY_KIND, b))) push_body(b, push);

leave:
    frame_restore(sp, CONTACT_SAVED_S0, 16);
    frame_restore(sp, CONTACT_SAVED_S1, 17);
    frame_restore(sp, CONTACT_SAVED_RA, 31);
    frame_close(sp, CONTACT_FRAME);
    CHARGE(5);
}

} // namespace

// The box contact of the bodies a0 (A) and a1 (B), whose boxes the separating-axis test has
// just found overlapping: at most one pair contact record and the push. No result.
void F_8005001c(void) { ENTRY(8005001c); contact_body(CONTACT_HEAD); }
void F_8005025c(void) { ENTRY(8005025c); contact_body(0x8005025Cu); } // axis 1, A_0 = A_1 x A_2
void F_800502a4(void) { ENTRY(800502a4); contact_body(0x800502A4u); } // axis 2, B_0 = B_1 x B_2
void F_800502c8(void) { ENTRY(800502c8); contact_body(0x800502C8u); } // axis 3, A_1 = A_2 x A_0
void F_80050310(void) { ENTRY(80050310); contact_body(0x80050310u); } // axis 4, B_1 = B_2 x B_0
void F_80050358(void) { ENTRY(80050358); contact_body(0x80050358u); } // axis 5, A_2 = A_0 x A_1
void F_800503a0(void) { ENTRY(800503a0); contact_body(0x800503A0u); } // axis 6, B_2 = B_0 x B_1
void F_800503e8(void) { ENTRY(800503e8); contact_body(0x800503E8u); } // axis 7, A_0 x B_0
void F_80050430(void) { ENTRY(80050430); contact_body(0x80050430u); } // axis 8, A_0 x B_1
void F_80050478(void) { ENTRY(80050478); contact_body(0x80050478u); } // axis 9, A_0 x B_2
void F_8005049c(void) { ENTRY(8005049c); contact_body(0x8005049Cu); } // axis 10, A_1 x B_0
void F_800504e4(void) { ENTRY(800504e4); contact_body(0x800504E4u); } // axis 11, A_1 x B_1
void F_8005052c(void) { ENTRY(8005052c); contact_body(0x8005052Cu); } // axis 12, A_1 x B_2
void F_80050550(void) { ENTRY(80050550); contact_body(0x80050550u); } // axis 13, A_2 x B_0
void F_80050598(void) { ENTRY(80050598); contact_body(0x80050598u); } // axis 14, A_2 x B_1
void F_800505e0(void) { ENTRY(800505e0); contact_body(0x800505E0u); } // axis 15, A_2 x B_2

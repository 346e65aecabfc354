// Stage 6 of the physics step, the track edges: a full-physics car body that spans two or
// more cells is tested against the edges of every cell it occupies; an edge that the
// separating-axis test finds overlapping the box is clipped to the box, the body pushed out
// along the box axis of least penetration, and up to two contacts recorded when the body
// moves into the edge. Also the segment against box test itself.
#include "recomp/game/physics/physics_stages.h"

namespace {

constexpr uint32_t STAGE6_FRAME = 24;
constexpr uint32_t STAGE6_SAVED_RA = 20;
// The edge contacts' frame: home slots, the edge_segment handed to the test, then ra.
constexpr uint32_t EDGE_FRAME = 272;
constexpr uint32_t EDGE_SEGMENT = 16;
constexpr uint32_t EDGE_SAVED_RA = 268;
constexpr uint32_t SEGMENT_TEST_FRAME = 104;

// edge_segment: centre, direction and normal as three words and a fourth, the half length.
constexpr uint32_t SEGMENT_CENTRE = 0, SEGMENT_DIRECTION = 16, SEGMENT_NORMAL = 32, SEGMENT_HALF_LENGTH = 48;
constexpr uint32_t EDGE_SURFACE = 1;
constexpr uint32_t ROTATION_GUARD = 4;

uint32_t track_edge(uint32_t e) { return GET(TRACK_PANELS, track_data()) + TRACK_PANEL_SIZE * e; }

// M^T v for the box's rotation M (row-major at the box block + 32): the vector in box axes.
void to_box(uint32_t box, const uint32_t v[3], uint32_t out[3]) {
    for (uint32_t k = 0; k < 3; k++) {
        uint32_t column[3];
        for (uint32_t r = 0; r < 3; r++) column[r] = GET(BOX_ORIENTATION, box, 3 * r + k);
        out[k] = dot3(column, v);
    }
    CHARGE(30);
}

// The edge `edge` against the box of `body`: push and contacts.
void edge_contact(uint32_t sk_self, uint32_t sp, uint32_t body, uint32_t state, uint32_t edge) {
    uint32_t box = body + BODY_BOX, seg = sp + EDGE_SEGMENT;
    uint32_t centre[3], v[3], w[3];
    for (uint32_t i = 0; i < 3; i++) {
        centre[i] = GET(PANEL_POINT, edge, i) << 12;
        v[i] = GET(PANEL_DIRECTION, edge, i);
        w[i] = GET(PANEL_NORMAL, edge, i);
    }
    uint32_t half_length = GET(PANEL_LENGTH, edge) << 12;
    store_vector(seg + SEGMENT_CENTRE, centre);
    store_vector(seg + SEGMENT_DIRECTION, v);
    store_vector(seg + SEGMENT_NORMAL, w);
    SW(seg + SEGMENT_HALF_LENGTH, half_length);
    R[4] = box;
    R[5] = seg;
    CHARGE(30);
    CALL(8005bcec);
    CHARGE(2);
    if ((R[2] & 0xFFu) != 0) return;

    uint32_t d[3], c[3], u[3], e1[3], e2[3], extent[3];
    for (uint32_t i = 0; i < 3; i++) {
        d[i] = centre[i] - GET(BOX_CENTRE, box, i);
        extent[i] = GET(BOX_HALF_EXTENT, box, i);
    }
    to_box(box, d, c);
    to_box(box, v, u);
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t h = fixed_mul(half_length, u[i]);
        e1[i] = c[i] + h;
        e2[i] = c[i] - h;
    }
    CHARGE(20);
    // Clip to the box face by face: +x, -x, +y, -y, +z, -z.
    for (uint32_t face = 0; face < 6; face++) {
        uint32_t k = face / 2;
        bool plus = (face & 1) == 0;
        int32_t f = plus ? (int32_t)extent[k] : -(int32_t)extent[k];
        bool in1 = plus ? (int32_t)e1[k] < f : f < (int32_t)e1[k];
        bool in2 = plus ? (int32_t)e2[k] < f : f < (int32_t)e2[k];
        CHARGE(10);
        if (in1 != in2) {
            uint32_t s = fixed_div(sk_self, (uint32_t)f - c[k], u[k]), at[3];
            for (uint32_t i = 0; i < 3; i++) at[i] = c[i] + fixed_mul(s, u[i]);
            for (uint32_t i = 0; i < 3; i++) {
                if (in1) e2[i] = at[i];
                else e1[i] = at[i];
            }
            CHARGE(30);
        }
        BACKEDGE(2);
    }
    int32_t plus_depth[3], minus_depth[3], pen[3];
    for (uint32_t k = 0; k < 3; k++) {
        int32_t lo = (int32_t)e1[k] < (int32_t)e2[k] ? (int32_t)e1[k] : (int32_t)e2[k];
        int32_t hi = (int32_t)e1[k] < (int32_t)e2[k] ? (int32_t)e2[k] : (int32_t)e1[k];
        plus_depth[k] = (int32_t)(extent[k] - (uint32_t)lo);
        minus_depth[k] = (int32_t)(extent[k] + (uint32_t)hi);
        pen[k] = plus_depth[k] < minus_depth[k] ? plus_depth[k] : minus_depth[k];
    }
    CHARGE(30);
    if (pen[0] <= 0 || pen[1] <= 0 || pen[2] <= 0) return;
    uint32_t axis = pen[0] < pen[1] && pen[0] < pen[2] ? 0 : pen[1] < pen[2] ? 1 : 2;
    uint32_t depth = minus_depth[axis] <= plus_depth[axis] ? (uint32_t)minus_depth[axis] : 0 - (uint32_t)plus_depth[axis];
    uint32_t column[3];
    matrix_column(state + RB_ORIENTATION, axis, column);
    for (uint32_t i = 0; i < 3; i++) PUT(RB_POSITION, state, i, GET(RB_POSITION, state, i) + fixed_mul(depth, column[i]));
    uint32_t velocity[3];
    for (uint32_t i = 0; i < 3; i++) velocity[i] = GET(RB_VELOCITY, state, i);
    CHARGE(30);
    if ((int32_t)dot3(w, velocity) >= 0) return;
    // Both ends in the world, each a contact while the table has room.
    const uint32_t* ends[2] = {e1, e2};
    for (const uint32_t* end : ends) {
        uint32_t world[4];
        for (uint32_t i = 0; i < 3; i++) {
            uint32_t row[3] = {GET(BOX_ORIENTATION, box, 3 * i), GET(BOX_ORIENTATION, box, 3 * i + 1),
                               GET(BOX_ORIENTATION, box, 3 * i + 2)};
            world[i] = GET(BOX_CENTRE, box, i) + dot3(row, end);
        }
        world[3] = 0;
        append_contact(body, world, w, EDGE_SURFACE);
        BACKEDGE(20);
    }
}

} // namespace

// Stage 6 over the full-physics cars: no arguments, no result. Only a body awake in two or
// more cells is tested.
void F_8005a4cc(void) { ENTRY(8005a4cc);
    int custom = track_mods_active();
    CHARGE(2);
    if (custom != 0) RETURN((uint32_t)custom, 2);
    uint32_t sp = frame_open(STAGE6_FRAME);
    frame_save(sp, STAGE6_SAVED_RA, 31);
    CHARGE(2);
    for (uint32_t node = GET(FULL_CAR_LIST); node != 0; node = GET(LIST_NODE_NEXT, node)) {
        uint32_t body = GET(LIST_NODE_ITEM, node), state = GET(BODY_MOTION, body);
        uint32_t cells = GET(BODY_CELL_LIST, body);
        CHARGE(8);
        if (state != 0 && GET(RB_ASLEEP, state) == 0 && cells != 0 && GET(LIST_NODE_NEXT, cells) != 0) {
            R[4] = body;
            CHARGE(2);
            CALL(8005a548);
        }
        BACKEDGE(2);
    }
    frame_restore(sp, STAGE6_SAVED_RA, 31);
    frame_close(sp, STAGE6_FRAME);
    CHARGE(3);
}

// The edge contacts of the body a0 against the edges of every cell it occupies. No result.
void F_8005a548(void) { ENTRY(8005a548);
    uint32_t body = R[4];
    uint32_t cells = GET(BODY_CELL_LIST, body), state = GET(BODY_MOTION, body);
    CHARGE(4);
    if (cells == 0 || GET(LIST_NODE_NEXT, cells) == 0 || state == 0) return;
    uint32_t sp = frame_open(EDGE_FRAME);
    frame_save(sp, EDGE_SAVED_RA, 31);
    for (uint32_t node = cells; node != 0; node = GET(LIST_NODE_NEXT, node)) {
        uint32_t c = GET(LIST_NODE_ITEM, node);
        CHARGE(3);
        if (!known_cell(c)) {
            BACKEDGE(2);
            continue;
        }
        for (uint32_t k = 0; k < GET(CELL_PANEL_COUNT, track_cell(c)); k++) {
            edge_contact(sk_self, sp, body, state, track_edge(GET(CELL_FIRST_PANEL, track_cell(c)) + k));
            BACKEDGE(4);
        }
        BACKEDGE(2);
    }
    frame_restore(sp, EDGE_SAVED_RA, 31);
    frame_close(sp, EDGE_FRAME);
    CHARGE(3);
}

// The box block a0 against the edge_segment a1 on seven axes: v0 = the first separating axis
// (1, 2, 3, 5, 7, 10 or 13), 0 when none separates them. The separation of every axis tested
// before it goes to its word of the axis separation table.
void F_8005bcec(void) { ENTRY(8005bcec);
    uint32_t box = R[4], seg = R[5];
    uint32_t sp = frame_open(SEGMENT_TEST_FRAME);
    uint32_t v[3], d[3], va[3], da[3], a[3], e[3];
    for (uint32_t i = 0; i < 3; i++) {
        v[i] = LW(seg + SEGMENT_DIRECTION + 4 * i);
        d[i] = LW(seg + SEGMENT_CENTRE + 4 * i) - GET(BOX_CENTRE, box, i);
        e[i] = GET(BOX_HALF_EXTENT, box, i);
    }
    uint32_t length = LW(seg + SEGMENT_HALF_LENGTH);
    to_box(box, v, va);
    to_box(box, d, da);
    for (uint32_t i = 0; i < 3; i++) a[i] = absolute(va[i]) + ROTATION_GUARD;
    CHARGE(20);
    struct axis_test {
        uint32_t number, separation;
    };
    const axis_test tests[7] = {
        {1, absolute(da[0]) - e[0] - fixed_mul(length, a[0])},
        {2, absolute(fixed_mul(va[0], da[0]) + fixed_mul(da[1], va[1]) + fixed_mul(va[2], da[2])) -
                (length + fixed_mul(a[0], e[0]) + fixed_mul(e[1], a[1]) + fixed_mul(a[2], e[2]))},
        {3, absolute(da[1]) - fixed_mul(a[1], length) - e[1]},
        {5, absolute(da[2]) - fixed_mul(a[2], length) - e[2]},
        {7, absolute(fixed_mul(va[1], da[2]) - fixed_mul(va[2], da[1])) - (fixed_mul(a[2], e[1]) + fixed_mul(e[2], a[1]))},
        {10, absolute(fixed_mul(va[2], da[0]) - fixed_mul(va[0], da[2])) - (fixed_mul(a[2], e[0]) + fixed_mul(e[2], a[0]))},
        {13, absolute(fixed_mul(va[0], da[1]) - fixed_mul(va[1], da[0])) - (fixed_mul(a[1], e[0]) + fixed_mul(a[0], e[1]))},
    };
    for (const axis_test& t : tests) {
        CHARGE(12);
        if ((int32_t)t.separation >= 1) {
            frame_close(sp, SEGMENT_TEST_FRAME);
            RETURN(t.number, 2);
        }
        PUT(AXIS_OVERLAP_TABLE, t.number, t.separation);
        BACKEDGE(3);
    }
    frame_close(sp, SEGMENT_TEST_FRAME);
    RETURN(0, 2);
}

// Stages 4 and 5 of the physics step. Stage 4: the points of every solver body against the
// solid planes of their cells, then against the four walls of the road strips; each point on
// or behind a bound is pushed out with its body (or, past 50.0, flags the car or puts the
// body to sleep) and recorded as a track contact when it moves into the bound. Stage 5: the
// box of every crashed or finished point car against the bounds of its first point's cell.
#include "recomp/game/physics/physics_stages.h"

namespace {

constexpr uint32_t STAGE4_FRAME = 544;
constexpr uint32_t STAGE4_SAVED_RA = 540;
constexpr uint32_t STAGE5_FRAME = 560;
constexpr uint32_t STAGE5_SAVED_RA = 556;

struct solver_body {
    uint32_t body, state, actor, first, count, points, cells, kind, radius;
};

// The solver body of a list node, or false when its owner is asleep. Every body of the solver
// list has a rigid body; one without (which the world never holds) is passed over rather than
// read at address 0.
bool take_solver_body(uint32_t node, solver_body& b) {
    b.body = GET(LIST_NODE_ITEM, node);
    b.state = GET(BODY_MOTION, b.body);
    CHARGE(4);
    if (b.state == 0 || GET(RB_ASLEEP, b.state) != 0) return false;
    const auto box = guest_view_at<84>(b.body + BODY_BOX);
    b.kind = GET(BODY_KIND, b.body);
    b.actor = b.kind == KIND_FULL_CAR ? GET(BODY_ACTOR, b.body) : 0;
    // A car's wheel points are stage 2's; the rest of its points are tested here.
    b.first = b.actor != 0 ? GET(ACTOR_CONTACT_COUNT, b.actor) : 0;
    b.count = GET(BOX_CORNER_COUNT, box);
    b.points = GET(BOX_WORLD_CORNERS, box);
    b.cells = GET(BOX_CELLS, box);
    b.radius = GET(BOX_RADIUS, box);
    CHARGE(14);
    return true;
}

void load_point(uint32_t at, uint32_t p[4]) {
    for (uint32_t i = 0; i < 4; i++) p[i] = LW(at + 4 * i);
    CHARGE(4);
}

// Pass 1 in cell c: the solid planes of an ordinary cell.
void plane_cell(const solver_body& b, uint32_t c) {
    uint32_t cell = track_cell(c);
    CHARGE(3);
    if ((GET(CELL_FLAGS, cell) & CELL_SECTION) != 0) return;
    uint32_t origin[3], rel[3];
    cell_origin(cell, origin);
    for (uint32_t i = 0; i < 3; i++) rel[i] = GET(BOX_CENTRE, b.body + BODY_BOX, i) - origin[i];
    CHARGE(12);
    for (uint32_t j = 0; j < GET(CELL_PLANE_COUNT, cell); j++) {
        uint32_t plane = cell_plane(cell, j), kind = GET(PLANE_KIND, plane);
        CHARGE(5);
        if (kind == PLANE_OPEN) {
            BACKEDGE(2);
            continue;
        }
        uint32_t n[3];
        plane_normal(plane, n);
        uint32_t d = plane_offset(plane);
        CHARGE(10);
        if ((int32_t)(dot3(n, rel) + d) >= (int32_t)b.radius) {
            BACKEDGE(2);
            continue;
        }
        for (uint32_t i = b.first; i < b.count; i++) {
            CHARGE(4);
            if (LHU(b.cells + 2 * i) != c) continue;
            uint32_t p[4], q[3];
            load_point(b.points + CORNER_SIZE * i, p);
            if (b.kind == KIND_LOOSE)
                for (uint32_t a = 0; a < 3; a++) p[a] -= fixed_mul(n[a], b.radius); // the sphere's point nearest the plane
            for (uint32_t a = 0; a < 3; a++) q[a] = p[a] - origin[a];
            uint32_t dist = dot3(n, q) + d;
            CHARGE(20);
            if ((int32_t)dist > 0) {
                BACKEDGE(2);
                continue;
            }
            plane_kind_flag(b.actor, kind);
            track_contact_response(b.body, b.state, b.actor, p, n, 0 - dist, kind);
            BACKEDGE(2);
        }
        BACKEDGE(2);
    }
}

// Pass 2 in cell c: the four walls of a road strip's cross-section at each point.
void strip_cell(uint32_t sk_self, const solver_body& b, uint32_t c) {
    uint32_t cell = track_cell(c);
    CHARGE(3);
    if ((GET(CELL_FLAGS, cell) & CELL_SECTION) == 0) return;
    uint32_t origin[3], na[3], nb[3];
    cell_origin(cell, origin);
    uint32_t pa = cell_plane(cell, 0), pb = cell_plane(cell, 1);
    plane_normal(pa, na);
    plane_normal(pb, nb);
    uint32_t da = plane_offset(pa), db = plane_offset(pb);
    CHARGE(20);
    for (uint32_t j = b.first; j < b.count; j++) {
        CHARGE(4);
        if (LHU(b.cells + 2 * j) != c) continue;
        uint32_t p[3];
        load3(b.points + CORNER_SIZE * j, p);
        for (uint32_t i = 0; i < 3; i++) p[i] -= origin[i];
        uint32_t s = dot3(na, p) + da, u = dot3(nb, p) + db;
        uint32_t t = fixed_div(sk_self, u, s + u);
        uint32_t q[4][3];
        strip_section(cell, t, q);
        uint32_t v[4], n[4][3];
        for (uint32_t w = 0; w < 4; w++) {
            uint32_t e[3], dd[3];
            for (uint32_t i = 0; i < 3; i++) {
                e[i] = q[STRIP_WALLS[w].to][i] - q[STRIP_WALLS[w].from][i];
                dd[i] = p[i] - q[STRIP_WALLS[w].from][i];
            }
            v[w] = dot3(dd, e);
            CHARGE(14);
            if ((int32_t)v[w] <= 0 || b.kind == KIND_LOOSE) {
                normalised(sk_self, e, n[w]);
                v[w] = dot3(dd, n[w]);
                if (b.kind == KIND_LOOSE) v[w] -= b.radius;
                CHARGE(10);
            }
            BACKEDGE(2);
        }
        for (uint32_t w = 0; w < 4; w++) {
            CHARGE(2);
            if ((int32_t)v[w] > 0) continue;
            uint32_t point[4];
            load_point(b.points + CORNER_SIZE * j, point);
            if (b.kind == KIND_LOOSE)
                for (uint32_t a = 0; a < 3; a++) point[a] -= fixed_mul(b.radius, n[w][a]);
            track_contact_response(b.body, b.state, b.actor, point, n[w], 0 - v[w], STRIP_WALLS[w].kind);
            BACKEDGE(2);
        }
        BACKEDGE(2);
    }
}

} // namespace

// Stage 4 over the solver bodies: no arguments, no result. Pass 1 the planes of the ordinary
// cells, pass 2 the road strips; a body put to sleep in pass 1 is left out of pass 2.
void F_80054964(void) { ENTRY(80054964);
    int custom = track_mods_active();
    CHARGE(2);
    if (custom != 0) RETURN((uint32_t)custom, 2);
    uint32_t sp = frame_open(STAGE4_FRAME);
    frame_save(sp, STAGE4_SAVED_RA, 31);
    for (uint32_t pass = 0; pass < 2; pass++) {
        for (uint32_t node = GET(SOLVER_BODY_LIST); node != 0; node = GET(LIST_NODE_NEXT, node)) {
            solver_body b;
            if (take_solver_body(node, b)) {
                for (uint32_t cn = GET(BODY_CELL_LIST, b.body); cn != 0; cn = GET(LIST_NODE_NEXT, cn)) {
                    uint32_t c = GET(LIST_NODE_ITEM, cn);
                    CHARGE(3);
                    if (!known_cell(c)) {
                        BACKEDGE(2);
                        continue;
                    }
                    if (pass == 0) plane_cell(b, c);
                    else strip_cell(sk_self, b, c);
                    BACKEDGE(2);
                }
            }
            BACKEDGE(2);
        }
    }
    frame_restore(sp, STAGE4_SAVED_RA, 31);
    frame_close(sp, STAGE4_FRAME);
    CHARGE(3);
}

namespace {

// A crashed or finished point car's box: its half-axes (orientation columns scaled by the
// half-extents, the third from the car), the centre, its fourth word and its first cell.
struct point_box {
    uint32_t body, state, actor, cell;
    uint32_t axis[3][3], centre[4];
};

bool take_point_box(uint32_t node, point_box& b) {
    b.body = GET(LIST_NODE_ITEM, node);
    b.state = GET(BODY_MOTION, b.body);
    CHARGE(4);
    if (b.state == 0 || GET(RB_ASLEEP, b.state) != 0) return false;
    b.actor = GET(BODY_ACTOR, b.body);
    CHARGE(4);
    // A point car body always has its car; without one its bytes would be read at address 0.
    if (b.actor == 0 || (GET(ACTOR_WRECKED, b.actor) == 0 && GET(ACTOR_FINISHED, b.actor) == 0)) return false;
    b.cell = LHU(GET(BOX_CELLS, b.body + BODY_BOX));
    CHARGE(3);
    if (!known_cell(b.cell)) return false;
    const auto box = guest_view_at<28>(b.body + BODY_BOX);
    const uint32_t half[3] = {GET(BOX_HALF_EXTENT, box, 0), GET(BOX_HALF_EXTENT, box, 1),
                              GET(ACTOR_POINT_BOX_HALF_HEIGHT, b.actor)};
    for (uint32_t k = 0; k < 3; k++) {
        uint32_t column[3];
        matrix_column((b.actor + ACTOR_TRANSFORM), k, column);
        for (uint32_t i = 0; i < 3; i++) b.axis[k][i] = fixed_mul(column[i], half[k]);
    }
    for (uint32_t i = 0; i < 3; i++) b.centre[i] = GET(BOX_CENTRE, box, i);
    b.centre[3] = GET(BOX_CENTRE_PAD, box);
    CHARGE(50);
    return true;
}

// The box's corner furthest along -n: every half-axis pointing along n is turned round (and
// stays turned for the bounds after this one).
void support_corner(point_box& b, const uint32_t n[3], uint32_t k[4]) {
    for (uint32_t a = 0; a < 3; a++) {
        CHARGE(8);
        if ((int32_t)dot3(n, b.axis[a]) > 0)
            for (uint32_t i = 0; i < 3; i++) b.axis[a][i] = 0 - b.axis[a][i];
    }
    for (uint32_t i = 0; i < 3; i++) k[i] = b.centre[i] + b.axis[0][i] + b.axis[1][i] + b.axis[2][i];
    k[3] = b.centre[3];
    CHARGE(10);
}

void plane_bounds(point_box& b) {
    uint32_t cell = track_cell(b.cell), origin[3];
    cell_origin(cell, origin);
    CHARGE(6);
    for (uint32_t j = 0; j < GET(CELL_PLANE_COUNT, cell); j++) {
        uint32_t plane = cell_plane(cell, j), kind = GET(PLANE_KIND, plane);
        CHARGE(5);
        if (kind == PLANE_OPEN) {
            BACKEDGE(2);
            continue;
        }
        uint32_t n[3], k[4], rel[3];
        plane_normal(plane, n);
        support_corner(b, n, k);
        for (uint32_t i = 0; i < 3; i++) rel[i] = k[i] - origin[i];
        uint32_t dist = dot3(n, rel) + plane_offset(plane);
        CHARGE(14);
        if ((int32_t)dist > 0) {
            BACKEDGE(2);
            continue;
        }
        plane_kind_flag(b.actor, kind);
        track_contact_response(b.body, b.state, b.actor, k, n, 0 - dist, kind);
        BACKEDGE(2);
    }
}

void strip_bounds(uint32_t sk_self, point_box& b) {
    uint32_t cell = track_cell(b.cell), origin[3], rel[3], na[3], nb[3];
    cell_origin(cell, origin);
    for (uint32_t i = 0; i < 3; i++) rel[i] = b.centre[i] - origin[i];
    uint32_t pa = cell_plane(cell, 0), pb = cell_plane(cell, 1);
    plane_normal(pa, na);
    plane_normal(pb, nb);
    uint32_t d0 = dot3(na, rel) + plane_offset(pa), d1 = dot3(nb, rel) + plane_offset(pb);
    uint32_t w = fixed_div(sk_self, d1, d0 + d1);
    uint32_t q[4][3];
    strip_section(cell, w, q);
    // Every clearance before the first response: a push for one wall leaves the others'.
    uint32_t u[4][3], clearance[4];
    for (uint32_t k = 0; k < 4; k++) {
        uint32_t e[3], from[3];
        for (uint32_t i = 0; i < 3; i++) {
            e[i] = q[STRIP_WALLS[k].to][i] - q[STRIP_WALLS[k].from][i];
            from[i] = rel[i] - q[STRIP_WALLS[k].from][i];
        }
        normalised(sk_self, e, u[k]);
        clearance[k] = dot3(u[k], from) -
                       (absolute(dot3(u[k], b.axis[0])) + absolute(dot3(u[k], b.axis[1])) + absolute(dot3(u[k], b.axis[2])));
        BACKEDGE(40);
    }
    for (uint32_t k = 0; k < 4; k++) {
        CHARGE(2);
        if ((int32_t)clearance[k] > 0) continue;
        uint32_t corner[4];
        support_corner(b, u[k], corner);
        track_contact_response(b.body, b.state, b.actor, corner, u[k], 0 - clearance[k], STRIP_WALLS[k].kind);
        BACKEDGE(2);
    }
}

} // namespace

// Stage 5 over the point cars: no arguments, no result. Only crashed or finished cars are
// kept inside the track; their first point's cell decides the pass.
void F_800572f0(void) { ENTRY(800572f0);
    int custom = track_mods_active();
    CHARGE(2);
    if (custom != 0) RETURN((uint32_t)custom, 2);
    uint32_t sp = frame_open(STAGE5_FRAME);
    frame_save(sp, STAGE5_SAVED_RA, 31);
    for (uint32_t pass = 0; pass < 2; pass++) {
        for (uint32_t node = GET(POINT_CAR_LIST); node != 0; node = GET(LIST_NODE_NEXT, node)) {
            point_box b;
            if (take_point_box(node, b)) {
                bool strip = (GET(CELL_FLAGS, track_cell(b.cell)) & CELL_SECTION) != 0;
                CHARGE(3);
                if (pass == 0 && !strip) plane_bounds(b);
                if (pass == 1 && strip) strip_bounds(sk_self, b);
            }
            BACKEDGE(2);
        }
    }
    frame_restore(sp, STAGE5_SAVED_RA, 31);
    frame_close(sp, STAGE5_FRAME);
    CHARGE(3);
}

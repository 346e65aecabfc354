// Stage 3 of the physics step, the ground plane search: for every car body the surface plane
// (the track plane under the body whatever its slope) and the ground plane (within 60 degrees
// of up), first from the wheels' contacts, else from the planes and road strips of the cells
// the body occupies; surface-following cars and cells turn the car's gravity onto the road.
#include "recomp/game/physics/physics_stages.h"

namespace {

constexpr uint32_t STAGE3_FRAME = 232;
constexpr uint32_t STAGE3_SAVED_RA = 228;
constexpr int32_t STEEPEST_GROUND = 2048; // a ground normal's z (or its share against gravity) must pass 0.5
constexpr uint32_t ACTOR_SURFACE_FOLLOWING = 0x400;
constexpr uint32_t CELL_SURFACE_FOLLOWING = 0x2000;
constexpr uint32_t QUERIED_ACTORS = 6;

bool awake(uint32_t body) {
    uint32_t state = GET(BODY_MOTION, body);
    return state == 0 || GET(RB_ASLEEP, state) == 0;
}

// The wheels' planes of a car body: the surface plane of the contacting wheels from the last
// to the first, the first of them whose normal is ground (or any, for a surface-following
// car) also the ground plane. True when a wheel gave the ground.
bool wheel_planes(uint32_t actor) {
    bool following = (GET(ACTOR_FLAGS, actor) & ACTOR_SURFACE_FOLLOWING) != 0;
    CHARGE(4);
    uint32_t count = GET(ACTOR_CONTACT_COUNT, actor);
    if (count > CONTACT_MAX) count = CONTACT_MAX; // the record holds six wheel records
    for (uint32_t k = count; k-- > 0;) {
        const auto record = guest_view_at<92>(actor + ACTOR_CONTACTS + CONTACT_RECORD_SIZE * k);
        CHARGE(4);
        if (GET(CONTACT_TOUCHING, record) == 0) {
            BACKEDGE(2);
            continue;
        }
        uint32_t n[3], point[3];
        for (uint32_t i = 0; i < 4; i++) PUT(ACTOR_SURFACE_NORMAL, actor, i, GET(CONTACT_GROUND_NORMAL, record, i));
        for (uint32_t i = 0; i < 3; i++) {
            n[i] = GET(CONTACT_GROUND_NORMAL, record, i);
            point[i] = GET(CONTACT_GROUND_POINT, record, i);
        }
        PUT(ACTOR_GROUND_CONTACT, actor, 1);
        uint32_t offset = 0 - dot3(n, point);
        PUT(ACTOR_SURFACE_OFFSET, actor, offset);
        CHARGE(30);
        if (!following && (int32_t)n[2] <= STEEPEST_GROUND) {
            BACKEDGE(2);
            continue;
        }
        PUT(ACTOR_SUPPORT_FLAG, actor, 1);
        for (uint32_t i = 0; i < 3; i++) PUT(ACTOR_SUPPORT_POINT, actor, i, 0);
        for (uint32_t i = 0; i < 4; i++) PUT(ACTOR_SUPPORT_NORMAL, actor, i, GET(CONTACT_GROUND_NORMAL, record, i));
        PUT(ACTOR_SUPPORT_DISTANCE, actor, offset);
        if (following)
            for (uint32_t i = 0; i < 3; i++) PUT(ACTOR_DOWN_DIRECTION, actor, i, 0 - n[i]);
        CHARGE(24);
        return true;
    }
    return false;
}

// A plane found in the track as the car's surface plane, its ground plane, or both.
void take_surface(uint32_t actor, const uint32_t n[3], uint32_t offset) {
    PUT(ACTOR_GROUND_CONTACT, actor, 1);
    for (uint32_t i = 0; i < 3; i++) PUT(ACTOR_SURFACE_NORMAL, actor, i, n[i]);
    PUT(ACTOR_SURFACE_NORMAL, actor, 3, 0);
    PUT(ACTOR_SURFACE_OFFSET, actor, offset);
    CHARGE(10);
}
void take_ground(uint32_t actor, const uint32_t origin[3], const uint32_t n[3], uint32_t offset) {
    PUT(ACTOR_SUPPORT_FLAG, actor, 1);
    for (uint32_t i = 0; i < 3; i++) {
        PUT(ACTOR_SUPPORT_POINT, actor, i, origin[i]);
        PUT(ACTOR_SUPPORT_NORMAL, actor, i, n[i]);
    }
    PUT(ACTOR_SUPPORT_POINT, actor, 3, 0);
    PUT(ACTOR_SUPPORT_NORMAL, actor, 3, 0);
    PUT(ACTOR_SUPPORT_DISTANCE, actor, offset);
    CHARGE(16);
}

// The running best heights of the track search. The surface height is never reset between
// bodies, as the console kept it.
struct search_heights {
    int32_t ground, surface;
};

void search_cell(uint32_t sk_self, uint32_t body, uint32_t actor, uint32_t c, search_heights& best) {
    uint32_t cell = track_cell(c), origin[3], rel[3];
    cell_origin(cell, origin);
    for (uint32_t i = 0; i < 3; i++) rel[i] = GET(BOX_CENTRE, body + BODY_BOX, i) - origin[i];
    CHARGE(14);
    if ((GET(CELL_FLAGS, cell) & CELL_SECTION) == 0) {
        for (uint32_t k = 0; k < GET(CELL_PLANE_COUNT, cell); k++) {
            uint32_t plane = cell_plane(cell, k), kind = GET(PLANE_KIND, plane);
            CHARGE(5);
            if (kind == 0 || kind == 1) {
                BACKEDGE(2);
                continue;
            }
            uint32_t n[3];
            plane_normal(plane, n);
            uint32_t d = plane_offset(plane);
            int32_t h = (int32_t)(dot3(n, rel) + d);
            CHARGE(16);
            if (GET(ACTOR_GROUND_CONTACT, actor) == 0 || h < best.surface) {
                take_surface(actor, n, d);
                best.surface = h;
            }
            CHARGE(4);
            if ((GET(ACTOR_SUPPORT_FLAG, actor) == 0 || h < best.ground) && (int32_t)n[2] > STEEPEST_GROUND) {
                take_ground(actor, origin, n, d);
                best.ground = h;
            }
            BACKEDGE(2);
        }
        return;
    }
    // A road strip: its height at the body from the road between points 2 and 3 of the
    // section interpolated between its two end planes.
    uint32_t p1 = cell_plane(cell, 0), p2 = cell_plane(cell, 1), n1[3], n2[3];
    plane_normal(p1, n1);
    plane_normal(p2, n2);
    uint32_t h1 = dot3(n1, rel) + plane_offset(p1), h2 = dot3(n2, rel) + plane_offset(p2);
    uint32_t t = fixed_div(sk_self, h2, h1 + h2);
    uint32_t first = track_section(GET(CELL_PARAMETER, cell)), second = track_section(GET(CELL_PARAMETER, cell) + 1);
    uint32_t a0[3], b0[3], a1[3], b1[3], p[3], q[3], d[3], n[3], below[3];
    section_point(first, 2, a0);
    section_point(first, 3, b0);
    section_point(second, 2, a1);
    section_point(second, 3, b1);
    for (uint32_t i = 0; i < 3; i++) {
        p[i] = fixed_mul(a1[i], 4096 - t) + fixed_mul(a0[i], t);
        q[i] = fixed_mul(b1[i], 4096 - t) + fixed_mul(b0[i], t);
        d[i] = q[i] - p[i];
        below[i] = rel[i] - p[i];
    }
    normalised(sk_self, d, n);
    int32_t h = (int32_t)dot3(n, below);
    uint32_t offset = 0 - dot3(p, n);
    uint32_t down[3];
    for (uint32_t i = 0; i < 3; i++) down[i] = GET(ACTOR_DOWN_DIRECTION, actor, i);
    CHARGE(90);
    if (GET(ACTOR_GROUND_CONTACT, actor) == 0 || h < best.surface) {
        best.surface = h;
        take_surface(actor, n, offset);
    }
    CHARGE(6);
    if ((GET(ACTOR_SUPPORT_FLAG, actor) == 0 || h < best.ground) && (int32_t)(0 - dot3(n, down)) > STEEPEST_GROUND) {
        best.ground = h;
        take_ground(actor, origin, n, offset);
    }
    CHARGE(3);
    if ((GET(CELL_FLAGS, cell) & CELL_SURFACE_FOLLOWING) != 0)
        for (uint32_t i = 0; i < 3; i++) PUT(ACTOR_DOWN_DIRECTION, actor, i, 0 - n[i]);
}

} // namespace

// Stage 3 over the car bodies: no arguments, no result.
void F_800536b4(void) { ENTRY(800536b4);
    int custom = track_mods_active();
    CHARGE(2);
    if (custom != 0) RETURN((uint32_t)custom, 2);
    uint32_t sp = frame_open(STAGE3_FRAME);
    frame_save(sp, STAGE3_SAVED_RA, 31);
    uint32_t queried[QUERIED_ACTORS] = {0, 0, 0, 0, 0, 0};
    search_heights best = {0, 0};
    CHARGE(10);
    // Pass 1: both planes cleared; a car's wheels may give them.
    for (uint32_t node = GET(CAR_BODY_LIST); node != 0; node = GET(LIST_NODE_NEXT, node)) {
        uint32_t body = GET(LIST_NODE_ITEM, node), actor = GET(BODY_ACTOR, body);
        CHARGE(5);
        if (!awake(body)) {
            BACKEDGE(2);
            continue;
        }
        uint32_t index = GET(ACTOR_INDEX, actor);
        PUT(ACTOR_SUPPORT_FLAG, actor, 0);
        PUT(ACTOR_GROUND_CONTACT, actor, 0);
        if (index < QUERIED_ACTORS) queried[index] = 1;
        CHARGE(6);
        if (GET(BODY_KIND, body) == KIND_FULL_CAR && wheel_planes(actor) && index < QUERIED_ACTORS) queried[index] = 0;
        BACKEDGE(2);
    }
    // Pass 2: the track searched for the cars no wheel gave a ground plane.
    for (uint32_t node = GET(CAR_BODY_LIST); node != 0; node = GET(LIST_NODE_NEXT, node)) {
        uint32_t body = GET(LIST_NODE_ITEM, node), actor = GET(BODY_ACTOR, body);
        uint32_t index = GET(ACTOR_INDEX, actor);
        CHARGE(6);
        if (!awake(body) || index >= QUERIED_ACTORS || queried[index] != 1) {
            BACKEDGE(2);
            continue;
        }
        for (uint32_t cn = GET(BODY_CELL_LIST, body); cn != 0; cn = GET(LIST_NODE_NEXT, cn)) {
            uint32_t c = GET(LIST_NODE_ITEM, cn);
            CHARGE(3);
            if (known_cell(c)) search_cell(sk_self, body, actor, c, best);
            BACKEDGE(2);
        }
        BACKEDGE(2);
    }
    // Pass 3: with a ground plane, the surface plane is the ground plane in world coordinates.
    for (uint32_t node = GET(CAR_BODY_LIST); node != 0; node = GET(LIST_NODE_NEXT, node)) {
        uint32_t body = GET(LIST_NODE_ITEM, node), actor = GET(BODY_ACTOR, body);
        CHARGE(6);
        if (awake(body) && GET(ACTOR_SUPPORT_FLAG, actor) != 0 && GET(ACTOR_GROUND_CONTACT, actor) != 0) {
            uint32_t n[3], origin[3];
            for (uint32_t i = 0; i < 4; i++) PUT(ACTOR_SURFACE_NORMAL, actor, i, GET(ACTOR_SUPPORT_NORMAL, actor, i));
            for (uint32_t i = 0; i < 3; i++) {
                n[i] = GET(ACTOR_SUPPORT_NORMAL, actor, i);
                origin[i] = GET(ACTOR_SUPPORT_POINT, actor, i);
            }
            PUT(ACTOR_SURFACE_OFFSET, actor, GET(ACTOR_SUPPORT_DISTANCE, actor) - dot3(n, origin));
            CHARGE(30);
        }
        BACKEDGE(2);
    }
    frame_restore(sp, STAGE3_SAVED_RA, 31);
    frame_close(sp, STAGE3_FRAME);
    CHARGE(3);
}

// The queries other modules put to the built-in track's collision data: the wrong-way test of
// a car, the start-grid slots, the camera clip (a camera position kept 48.0 clear of the walls
// of the cell that holds it), the road frame at a car in a stacked road cell, and the camera
// path.
#include "recomp/game/physics/physics_stages.h"

namespace {

constexpr uint32_t CELL_NO_WRONG_WAY = 0x0400;
constexpr uint32_t WRONG_WAY_AFTER = 500; // ms
constexpr uint32_t WRONG_WAY_SPEED = 0xB0000; // 176.0, formed through the quotient by 10.0
constexpr uint32_t TEN = 0xA000;

// The first cell of a car's body list, or false for a car without a body or a cell.
bool car_first_cell(uint32_t actor, uint32_t& c) {
    uint32_t body = GET(ACTOR_BODY_ADDRESS, actor);
    CHARGE(3);
    if (body == 0 || GET(BODY_CELL_LIST, body) == 0) return false;
    c = GET(LIST_NODE_ITEM, GET(BODY_CELL_LIST, body));
    CHARGE(3);
    return known_cell(c);
}

} // namespace

// The wrong-way test of the car a0 for a tick of a1 ms: the time it has driven fast toward
// cells of higher distance value, and its wrong-way byte once that passes 500 ms. v0 = 1.
void F_8005c9b4(void) { ENTRY(8005c9b4);
    uint32_t actor = R[4], dt = R[5];
    CHARGE(3);
    if (track_mods_active() != 0) {
        track_mods_wrong_way(actor, dt);
        CHARGE(2);
        return;
    }
    CHARGE(4);
    if (GET(ACTOR_CONTACT_COUNT, actor) == GET(ACTOR_GROUNDED_COUNT, actor)) {
        uint32_t velocity[3], forward[3];
        for (uint32_t i = 0; i < 3; i++) velocity[i] = GET(ACTOR_VELOCITY, actor, i);
        matrix_column((actor + ACTOR_TRANSFORM), 1, forward);
        int32_t speed = (int32_t)dot3(forward, velocity);
        uint32_t c = 0;
        CHARGE(20);
        // A car whose body holds no cell leaves its time as it is.
        if (car_first_cell(actor, c)) {
            uint32_t cell = track_cell(c);
            int32_t threshold = (int32_t)fixed_mul(fixed_div(sk_self, WRONG_WAY_SPEED, TEN), TEN);
            bool ahead_found = false;
            uint32_t ahead = 0, best = 0;
            CHARGE(6);
            if ((GET(CELL_FLAGS, cell) & CELL_NO_WRONG_WAY) == 0 && speed > threshold) {
                for (uint32_t j = 0; j < GET(CELL_PLANE_COUNT, cell); j++) {
                    uint32_t plane = cell_plane(cell, j);
                    CHARGE(5);
                    if (GET(PLANE_KIND, plane) != PLANE_OPEN) {
                        BACKEDGE(2);
                        continue;
                    }
                    uint32_t n[3];
                    plane_normal(plane, n);
                    uint32_t toward = dot3(n, velocity);
                    if (!ahead_found || (int32_t)toward < (int32_t)best) {
                        best = toward;
                        ahead = GET(PLANE_NEIGHBOUR, plane);
                        ahead_found = true;
                    }
                    BACKEDGE(12);
                }
            }
            uint32_t time = 0;
            if (ahead_found && known_cell(ahead)) {
                uint32_t here = GET(CELL_PROGRESS, cell), there = GET(CELL_PROGRESS, track_cell(ahead));
                time = GET(ACTOR_WRONG_WAY_TIME, actor);
                if (time == 0) {
                    time = here < there ? dt : 0;
                } else {
                    time += dt;
                    if (there < here) time = 0;
                }
                CHARGE(12);
            }
            PUT(ACTOR_WRONG_WAY_TIME, actor, time);
        }
    }
    PUT(ACTOR_WRONG_WAY_FLAG, actor, GET(ACTOR_WRONG_WAY_TIME, actor) > WRONG_WAY_AFTER ? 1 : 0);
    RETURN(1, 6);
}

// Start-grid slot a0 (low byte): its position's four words to a1, its quaternion to a2.
// Nothing is written without loaded track data.
void F_8005ccc8(void) { ENTRY(8005ccc8);
    uint32_t data = track_data(), slot = R[4] & 0xFFu;
    CHARGE(3);
    if (data == 0) return;
    for (uint32_t w = 0; w < 4; w++) SW(R[5] + 4 * w, LW(data + TRACK_GRID_POSITION + TRACK_GRID_STEP * slot + 4 * w));
    for (uint32_t w = 0; w < 4; w++) SW(R[6] + 4 * w, LW(data + TRACK_GRID_ORIENTATION + TRACK_GRID_STEP * slot + 4 * w));
    CHARGE(20);
}

namespace {

// The camera clip's frame: home slots, the vector the length routine reads, ra.
constexpr uint32_t QUERY_FRAME = 40;
constexpr uint32_t QUERY_VECTOR = 16;
constexpr uint32_t QUERY_SAVED_RA = 36;
constexpr uint32_t CELL_WALK_LIMIT = 100;
constexpr uint32_t CLEARANCE = 0x30000; // 48.0
constexpr uint32_t NO_PREVIOUS = 0xFFFFFFFFu;
constexpr uint32_t ROAD_FRAME_CELL = 0x9000;
constexpr int32_t UPRIGHT = 2047;

uint32_t length_of(uint32_t sk_self, uint32_t sp, const uint32_t v[3]) {
    store_vector(sp + QUERY_VECTOR, v);
    R[4] = sp + QUERY_VECTOR;
    CHARGE(5);
    CALL(80026650);
    return R[2];
}

void unit_by_routine(uint32_t sk_self, uint32_t sp, const uint32_t v[3], uint32_t out[3]) {
    uint32_t length = length_of(sk_self, sp, v);
    for (uint32_t i = 0; i < 3; i++) out[i] = fixed_div(sk_self, v[i], length);
    CHARGE(20);
}

uint32_t actor_record(uint32_t sk_self, uint32_t index) {
    R[4] = index & 0xFFu;
    CHARGE(3);
    CALL(8004613c);
    return R[2];
}

void relative(const uint32_t p[3], const uint32_t origin[3], uint32_t out[3]) {
    for (uint32_t i = 0; i < 3; i++) out[i] = p[i] - origin[i];
}

// push += e x (48.0 - h) when the position is less than 48.0 from the wall (or behind it).
bool clear_of(uint32_t h, const uint32_t e[3], uint32_t push[3], bool subtract) {
    CHARGE(2);
    if ((int32_t)h > (int32_t)(CLEARANCE - 1)) return false;
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t d = fixed_mul(e[i], CLEARANCE - h);
        push[i] = subtract ? push[i] - d : push[i] + d;
    }
    CHARGE(10);
    return true;
}

} // namespace

// The camera clip for the actor a0 (low byte): the position at a1 (three words) is pushed
// 48.0 clear of the walls of the cell that holds it, found by walking the open planes from
// the car's cell. v0 = 1 when a push was applied; 0 without one, and 0 with nothing written
// when the walk passes 100 cells or the car's body has no cell.
void F_8005d094(void) { ENTRY(8005d094);
    uint32_t index = R[4], position = R[5];
    CHARGE(3);
    if (track_mods_active() != 0) {
        uint32_t answer = (uint32_t)track_mods_camera_clip(index, position);
        RETURN(answer, 2);
    }
    uint32_t sp = frame_open(QUERY_FRAME);
    frame_save(sp, QUERY_SAVED_RA, 31);
    uint32_t actor = actor_record(sk_self, index);
    uint32_t body = GET(ACTOR_BODY_ADDRESS, actor), current = 0;
    bool has_cell = false;
    CHARGE(4);
    if (body != 0) {
        if (GET(BODY_KIND, body) == KIND_FULL_CAR && GET(BOX_CORNER_COUNT, body + BODY_BOX) > 2) {
            current = LHU(GET(BOX_CELLS, body + BODY_BOX) + 4);
            has_cell = true;
        } else if (GET(BODY_KIND, body) != KIND_FULL_CAR && GET(BODY_CELL_LIST, body) != 0) {
            current = GET(LIST_NODE_ITEM, GET(BODY_CELL_LIST, body));
            has_cell = true;
        }
        CHARGE(8);
    }
    // A body without a cell (-1, or none at all) clips nothing; the console walked from a
    // record past the cell table.
    if (!has_cell || !known_cell(current)) {
        frame_restore(sp, QUERY_SAVED_RA, 31);
        frame_close(sp, QUERY_FRAME);
        RETURN(0, 4);
    }
    uint32_t previous = NO_PREVIOUS, steps = 0;
    for (;;) {
        uint32_t cell = track_cell(current), origin[3], p[3], pos[3];
        cell_origin(cell, origin);
        load3(position, pos);
        relative(pos, origin, p);
        bool left = false, stop = false;
        CHARGE(12);
        for (uint32_t j = 0; j < GET(CELL_PLANE_COUNT, cell); j++) {
            uint32_t plane = cell_plane(cell, j);
            CHARGE(5);
            if (GET(PLANE_KIND, plane) != PLANE_OPEN) {
                BACKEDGE(2);
                continue;
            }
            CHARGE(3);
            if ((int32_t)plane_distance(plane, p[0], p[1], p[2]) < 0) {
                uint32_t neighbour = GET(PLANE_NEIGHBOUR, plane);
                if (neighbour == previous) stop = true;
                previous = current;
                current = neighbour;
                left = true;
                CHARGE(6);
                break;
            }
            BACKEDGE(2);
        }
        steps++;
        CHARGE(3);
        if (steps > CELL_WALK_LIMIT) {
            frame_restore(sp, QUERY_SAVED_RA, 31);
            frame_close(sp, QUERY_FRAME);
            RETURN(0, 4);
        }
        if (!left || stop) break;
        BACKEDGE(2);
    }

    uint32_t cell = track_cell(current), origin[3], p[3], pos[3], push[3] = {0, 0, 0};
    bool moved = false;
    cell_origin(cell, origin);
    load3(position, pos);
    relative(pos, origin, p);
    CHARGE(12);
    if ((GET(CELL_FLAGS, cell) & CELL_SECTION) != 0) {
        uint32_t pa = cell_plane(cell, 0), pb = cell_plane(cell, 1);
        uint32_t s = plane_distance(pa, p[0], p[1], p[2]), u = plane_distance(pb, p[0], p[1], p[2]);
        uint32_t t = fixed_div(sk_self, u, s + u);
        uint32_t q[4][3];
        strip_section(cell, t, q);
        uint32_t d1[3], d2[3], e1[3], e2[3], from0[3], to3[3];
        for (uint32_t i = 0; i < 3; i++) {
            d1[i] = q[2][i] - q[0][i];
            d2[i] = q[1][i] - q[0][i];
            from0[i] = p[i] - q[0][i];
            to3[i] = q[3][i] - p[i];
        }
        unit_by_routine(sk_self, sp, d1, e1);
        unit_by_routine(sk_self, sp, d2, e2);
        moved |= clear_of(dot3(e1, from0), e1, push, false); // the wall Q0-Q1
        moved |= clear_of(dot3(e2, from0), e2, push, false); // the road Q0-Q2
        moved |= clear_of(dot3(e1, to3), e1, push, true);    // the wall Q2-Q3
        moved |= clear_of(dot3(e2, to3), e2, push, true);    // the top Q1-Q3
        CHARGE(40);
    } else {
        for (uint32_t j = 0; j < GET(CELL_PLANE_COUNT, cell); j++) {
            uint32_t plane = cell_plane(cell, j);
            CHARGE(5);
            if (GET(PLANE_KIND, plane) == PLANE_OPEN) {
                BACKEDGE(2);
                continue;
            }
            uint32_t n[3];
            plane_normal(plane, n);
            moved |= clear_of(plane_distance(plane, p[0], p[1], p[2]), n, push, false);
            BACKEDGE(4);
        }
    }
    for (uint32_t i = 0; i < 3; i++) SW(position + 4 * i, LW(position + 4 * i) + push[i]);
    frame_restore(sp, QUERY_SAVED_RA, 31);
    frame_close(sp, QUERY_FRAME);
    RETURN(moved ? 1 : 0, 12);
}

namespace {

// n . p + d summed over the walls of a cell.
uint32_t wall_distances(uint32_t cell, const uint32_t p[3]) {
    uint32_t total = 0;
    for (uint32_t j = 0; j < GET(CELL_PLANE_COUNT, cell); j++) {
        uint32_t plane = cell_plane(cell, j);
        if (GET(PLANE_KIND, plane) != PLANE_OPEN) total += plane_distance(plane, p[0], p[1], p[2]);
        BACKEDGE(4);
    }
    return total;
}

// u += n x (4096 - distance / total) over the walls of a cell: the nearer walls weigh more.
void weighted_normals(uint32_t sk_self, uint32_t cell, const uint32_t p[3], uint32_t total, uint32_t u[3]) {
    for (uint32_t j = 0; j < GET(CELL_PLANE_COUNT, cell); j++) {
        uint32_t plane = cell_plane(cell, j);
        CHARGE(4);
        if (GET(PLANE_KIND, plane) != PLANE_OPEN) {
            uint32_t n[3];
            plane_normal(plane, n);
            uint32_t w = 4096 - fixed_div(sk_self, plane_distance(plane, p[0], p[1], p[2]), total);
            for (uint32_t i = 0; i < 3; i++) u[i] += fixed_mul(n[i], w);
            CHARGE(20);
        }
        BACKEDGE(2);
    }
}

} // namespace

// The road frame at the actor a0's car (low byte) in a road cell with both flags 0x8000 and
// 0x1000: the direction along the road to a1 and the direction away from the road's walls to
// a2 (unit vectors, fourth words 0). v0 = 1 when written; 0 with nothing written in any other
// cell, and in a cell that lacks one of its two upright passages or its stacked neighbour (the
// console read an undefined cell for them).
void F_8005e984(void) { ENTRY(8005e984);
    uint32_t index = R[4], forward_at = R[5], up_at = R[6];
    CHARGE(4);
    if (track_mods_active() != 0) {
        uint32_t answer = (uint32_t)track_mods_camera_road(index, forward_at, up_at);
        RETURN(answer, 2);
    }
    uint32_t sp = frame_open(QUERY_FRAME);
    frame_save(sp, QUERY_SAVED_RA, 31);
    uint32_t actor = actor_record(sk_self, index);
    uint32_t body = GET(ACTOR_BODY_ADDRESS, actor);
    uint32_t c = body != 0 && GET(BOX_CELLS, body + BODY_BOX) != 0 ? LHU(GET(BOX_CELLS, body + BODY_BOX)) : NO_PREVIOUS;
    CHARGE(8);
    if (!known_cell(c) || (GET(CELL_FLAGS, track_cell(c)) & ROAD_FRAME_CELL) != ROAD_FRAME_CELL) {
        frame_restore(sp, QUERY_SAVED_RA, 31);
        frame_close(sp, QUERY_FRAME);
        RETURN(0, 4);
    }
    uint32_t cell = track_cell(c), origin[3], point[3], p[3];
    cell_origin(cell, origin);
    load3(GET(BOX_WORLD_CORNERS, body + BODY_BOX), point);
    relative(point, origin, p);
    uint32_t stacked = NO_PREVIOUS, ends = 0, end_distance[2], end_normal[2][3];
    CHARGE(12);
    for (uint32_t j = 0; j < GET(CELL_PLANE_COUNT, cell); j++) {
        uint32_t plane = cell_plane(cell, j);
        CHARGE(5);
        if (GET(PLANE_KIND, plane) != PLANE_OPEN) {
            BACKEDGE(2);
            continue;
        }
        uint32_t n[3];
        plane_normal(plane, n);
        CHARGE(4);
        if ((int32_t)absolute(n[2]) > UPRIGHT) {
            stacked = GET(PLANE_NEIGHBOUR, plane);
        } else if (ends < 2) {
            end_distance[ends] = plane_distance(plane, p[0], p[1], p[2]);
            for (uint32_t i = 0; i < 3; i++) end_normal[ends][i] = ends == 0 ? n[i] : 0 - n[i];
            ends++;
        }
        BACKEDGE(4);
    }
    CHARGE(3);
    if (ends < 2 || !known_cell(stacked)) {
        frame_restore(sp, QUERY_SAVED_RA, 31);
        frame_close(sp, QUERY_FRAME);
        RETURN(0, 4);
    }
    uint32_t t = fixed_div(sk_self, end_distance[1], end_distance[0] + end_distance[1]), f[3], forward[3];
    for (uint32_t i = 0; i < 3; i++) f[i] = fixed_mul(end_normal[0][i], t) + fixed_mul(end_normal[1][i], 4096 - t);
    unit_by_routine(sk_self, sp, f, forward);
    store_vector(forward_at, forward);
    uint32_t upper = track_cell(stacked), upper_origin[3], q[3];
    cell_origin(upper, upper_origin);
    relative(point, upper_origin, q);
    uint32_t total = wall_distances(cell, p) + wall_distances(upper, q);
    uint32_t u[3] = {0, 0, 0}, up[3];
    weighted_normals(sk_self, cell, p, total, u);
    weighted_normals(sk_self, upper, q, total, u);
    unit_by_routine(sk_self, sp, u, up);
    store_vector(up_at, up);
    frame_restore(sp, QUERY_SAVED_RA, 31);
    frame_close(sp, QUERY_FRAME);
    RETURN(1, 12);
}

// The camera path's point count.
void F_8005f9d4(void) { ENTRY(8005f9d4); RETURN(GET(TRACK_CAMERA_POINT_COUNT, track_data()), 4); }

// The address of camera path point a0; a0 is left multiplied by 32 (no check of the index).
void F_8005f9e8(void) { ENTRY(8005f9e8);
    R[4] <<= 5;
    RETURN(GET(TRACK_CAMERA_PATH, track_data()) + R[4], 5);
}

// Stage 1 of the physics step, cell tracking: every tracked body's points follow the open
// planes of their cells into the neighbours, the cell lists follow the points, and a car body
// whose first point entered a new cell is marked for the contact follow-up. The follow-up
// itself: the new cell's flags copied into the car's flag words, its gravity and gravity
// direction, its progress along the racing line, the gate, the contact feedback and the
// surface trigger.
#include "recomp/game/physics/physics_stages.h"

physics_log_once_t physics_log_once;

namespace {

constexpr uint32_t STAGE1_FRAME = 248;
constexpr uint32_t STAGE1_SAVED_RA = 244;
constexpr uint32_t TRACKED_POINTS = 14; // the working arrays: eight corners and six wheels

// The car flags the follow-up copies from the cell flags, one read-modify-write each.
struct flag_copy {
    uint16_t cell, actor;
};
constexpr flag_copy FLAG_COPIES[5] = {{0x0040, 0x20}, {0x0080, 0x40}, {0x0004, 0x80}, {0x0100, 0x100}, {0x0200, 0x200}};

constexpr uint32_t CELL_FIELD_MASK = 0x9000;
constexpr uint32_t CELL_GRAVITY_SCALED = 0x0020;
constexpr uint32_t CELL_NO_PROGRESS = 0x0400;
constexpr uint32_t CELL_SURFACE_FOLLOWING = 0x2000;
constexpr uint32_t CELL_FEEDBACK_SECOND = 0x0800;
constexpr uint32_t ACTOR_NO_PROGRESS = 0x4000;
constexpr uint32_t ACTOR_SURFACE_FOLLOWING = 0x400;
constexpr uint32_t TRACK_ALWAYS_SECOND_BIT = 0x80;
constexpr uint32_t GRAVITY = 0x182000; // 386.0
constexpr uint32_t FULL_PHYSICS = 2;
constexpr uint32_t PROGRESS_UNIT = 10;

void set_bit(uint32_t at, uint32_t bit, bool on) {
    uint32_t v = LW(at);
    SW(at, on ? v | bit : v & ~bit);
    CHARGE(5);
}

// The passage registrations of a point car body: it stands in the lists of the cells behind
// the open planes of its first cell.
void passage_registrations(uint32_t sk_self, uint32_t body, uint32_t cell_index, bool insert) {
    uint32_t cell = track_cell(cell_index);
    CHARGE(3);
    for (uint32_t j = 0; j < GET(CELL_PLANE_COUNT, cell); j++) {
        uint32_t plane = cell_plane(cell, j);
        CHARGE(6);
        if (GET(PLANE_KIND, plane) == PLANE_OPEN) {
            if (insert) list_insert(sk_self, cell_body_list(GET(PLANE_NEIGHBOUR, plane)), body);
            else list_remove(sk_self, cell_body_list(GET(PLANE_NEIGHBOUR, plane)), body);
        }
        BACKEDGE(2);
    }
}

// One body's points against the open planes of the cells they stood in at the step's start.
void track_body(uint32_t sk_self, uint32_t body) {
    const auto box = guest_view_at<84>(body + BODY_BOX);
    uint32_t n = GET(BOX_CORNER_COUNT, box), cells = GET(BOX_CELLS, box), points = GET(BOX_WORLD_CORNERS, box);
    CHARGE(6);
    // The working arrays hold 14 points; a body with more is left where it is this step (the
    // console wrote past them into its frame).
    if (n > TRACKED_POINTS) {
        if (!physics_log_once.many_points)
            psx_log("collision: the body at 0x%08x tracks %u points, at most 14: its cells stay\n", body, n);
        physics_log_once.many_points = true;
        return;
    }
    uint32_t old_cell[TRACKED_POINTS], new_cell[TRACKED_POINTS];
    for (uint32_t k = 0; k < n; k++) {
        old_cell[k] = new_cell[k] = LHU(cells + 2 * k);
        // A point without a cell (-1) leaves the body out of the stage.
        if (!known_cell(old_cell[k])) return;
        CHARGE(5);
    }
    uint32_t centre[3];
    for (uint32_t i = 0; i < 3; i++) centre[i] = GET(BOX_CENTRE, box, i);
    int32_t radius = (int32_t)GET(BOX_RADIUS, box);
    for (uint32_t node = GET(BODY_CELL_LIST, body); node != 0; node = GET(LIST_NODE_NEXT, node)) {
        uint32_t c = GET(LIST_NODE_ITEM, node);
        CHARGE(4);
        if (!known_cell(c)) {
            BACKEDGE(2);
            continue;
        }
        uint32_t cell = track_cell(c), origin[3];
        cell_origin(cell, origin);
        uint32_t rel[3] = {centre[0] - origin[0], centre[1] - origin[1], centre[2] - origin[2]};
        CHARGE(12);
        for (uint32_t j = 0; j < GET(CELL_PLANE_COUNT, cell); j++) {
            uint32_t plane = cell_plane(cell, j);
            CHARGE(5);
            if (GET(PLANE_KIND, plane) != PLANE_OPEN) {
                BACKEDGE(2);
                continue;
            }
            int32_t dist = (int32_t)plane_distance(plane, rel[0], rel[1], rel[2]);
            uint32_t neighbour = GET(PLANE_NEIGHBOUR, plane);
            CHARGE(3);
            if (n == 1) {
                if (dist < 0) new_cell[0] = neighbour; // the centre stands for the single point
            } else if (dist < radius) {
                for (uint32_t k = 0; k < n; k++) {
                    CHARGE(3);
                    if (old_cell[k] != c) continue;
                    uint32_t p = points + CORNER_SIZE * k;
                    int32_t d = (int32_t)plane_distance(plane, LW(p) - origin[0], LW(p + 4) - origin[1], LW(p + 8) - origin[2]);
                    if (d < 0) new_cell[k] = neighbour;
                    BACKEDGE(6);
                }
            }
            BACKEDGE(2);
        }
        BACKEDGE(2);
    }
    uint32_t kind = GET(BODY_KIND, body);
    CHARGE(2);
    for (uint32_t k = 0; k < n; k++) {
        CHARGE(3);
        if (new_cell[k] == old_cell[k]) continue;
        list_remove(sk_self, cell_body_list(old_cell[k]), body);
        list_remove(sk_self, BODY_CELL_LIST.at(body), old_cell[k]);
        SH(cells + 2 * k, new_cell[k]);
        list_insert(sk_self, cell_body_list(new_cell[k]), body);
        list_insert(sk_self, BODY_CELL_LIST.at(body), new_cell[k]);
        CHARGE(4);
        if (k == 0 && (kind == KIND_FULL_CAR || kind == KIND_POINT_CAR)) {
            PUT(BODY_FLAGS, body, GET(BODY_FLAGS, body) | BODY_FLAG_CELL_CHANGED);
            CHARGE(3);
            if (kind == KIND_POINT_CAR) {
                passage_registrations(sk_self, body, old_cell[0], false);
                passage_registrations(sk_self, body, new_cell[0], true);
            }
        }
        BACKEDGE(2);
    }
}

} // namespace

// Stage 1 over the tracked bodies: no arguments, no result. Asleep bodies keep their cells.
void F_800515e0(void) { ENTRY(800515e0);
    int custom = track_mods_active();
    CHARGE(2);
    if (custom != 0) RETURN((uint32_t)custom, 2);
    uint32_t sp = frame_open(STAGE1_FRAME);
    frame_save(sp, STAGE1_SAVED_RA, 31);
    uint32_t node = GET(TRACKED_BODY_LIST);
    CHARGE(3);
    while (node != 0) {
        uint32_t body = GET(LIST_NODE_ITEM, node), state = GET(BODY_MOTION, body);
        CHARGE(5);
        if (state == 0 || GET(RB_ASLEEP, state) == 0) track_body(sk_self, body);
        node = GET(LIST_NODE_NEXT, node);
        BACKEDGE(2);
    }
    frame_restore(sp, STAGE1_SAVED_RA, 31);
    frame_close(sp, STAGE1_FRAME);
    CHARGE(3);
}

// The contact follow-up of the car body a0 for the cell a1 (low 16 bits); a2's low byte
// nonzero skips the gate. No result. Bodies of other kinds and crashed cars are left alone.
void F_8005c3a4(void) { ENTRY(8005c3a4);
    uint32_t body = R[4], index = R[5] & 0xFFFFu, no_gate = R[6] & 0xFFu;
    int custom = track_mods_active();
    CHARGE(4);
    if (custom != 0) RETURN((uint32_t)custom, 2);
    uint32_t kind = GET(BODY_KIND, body);
    CHARGE(3);
    if (kind != KIND_FULL_CAR && kind != KIND_POINT_CAR) return;
    // A cell the track does not hold (a corner without a cell, -1) changes nothing.
    if (!known_cell(index)) return;
    uint32_t cell = track_cell(index), actor = GET(BODY_ACTOR, body);
    CHARGE(4);
    if (GET(ACTOR_WRECKED, actor) != 0) return;
    CHARGE(2);
    if ((GET(CELL_FLAGS, cell) & CELL_GATE) != 0 && no_gate == 0) {
        R[4] = GET(ACTOR_INDEX, actor);
        R[5] = GET(CELL_PARAMETER, cell) & 0xFFu;
        R[6] = 1;
        CHARGE(6);
        CALL(8006137c);
    }
    set_bit(ACTOR_STATE_FLAGS.at(actor), 0x1, (GET(CELL_FLAGS, cell) & 0x0010) != 0);
    set_bit(ACTOR_STATE_FLAGS.at(actor), 0x2,
            (GET(CELL_FLAGS, cell) & 0x0008) != 0 || (GET(COLLISION_OPTION_WORD) & TRACK_ALWAYS_SECOND_BIT) != 0);
    uint32_t flags = ACTOR_FLAGS.at(actor);
    SW(flags, LW(flags) & ~0x1Cu);
    uint32_t field = GET(CELL_FLAGS, cell) & CELL_FIELD_MASK;
    CHARGE(8);
    if (field == 0x9000) SW(flags, LW(flags) | 0x10);
    else if (field == 0x8000) SW(flags, LW(flags) | 0x08);
    else if (field == 0x1000) SW(flags, LW(flags) | 0x04);
    for (const flag_copy& f : FLAG_COPIES) set_bit(flags, f.actor, (GET(CELL_FLAGS, cell) & f.cell) != 0);
    CHARGE(3);
    if ((GET(CELL_FLAGS, cell) & CELL_NO_PROGRESS) != 0) {
        set_bit(flags, ACTOR_NO_PROGRESS, true);
    } else {
        set_bit(flags, ACTOR_NO_PROGRESS, false);
        uint32_t progress = GET(CELL_PROGRESS, cell) * PROGRESS_UNIT;
        PUT(ACTOR_LAP_DISTANCE, actor, progress);
        CHARGE(6);
        if (progress < GET(GATE_PROGRESS_TABLE, GET(ACTOR_NEXT_GATE, actor)))
            PUT(ACTOR_LAP_DISTANCE, actor, progress + GET(ROUTE_NODE_COUNT));
    }
    uint32_t state = actor_rigid_body(actor);
    CHARGE(3);
    if ((GET(CELL_FLAGS, cell) & CELL_SURFACE_FOLLOWING) != 0) {
        set_bit(flags, ACTOR_SURFACE_FOLLOWING, true);
    } else {
        PUT(RB_GRAVITY_DIRECTION, state, 0, 0);
        PUT(RB_GRAVITY_DIRECTION, state, 1, 0);
        PUT(RB_GRAVITY_DIRECTION, state, 2, (uint32_t)-4096);
        set_bit(flags, ACTOR_SURFACE_FOLLOWING, false);
    }
    CHARGE(3);
    if ((GET(CELL_FLAGS, cell) & CELL_GRAVITY_SCALED) != 0) {
        uint32_t scale = (GET(CELL_PARAMETER, cell) << 12) / 256;
        PUT(RB_GRAVITY, state, fixed_mul(GRAVITY, scale));
    } else {
        PUT(RB_GRAVITY, state, GRAVITY);
    }
    CHARGE(5);
    if ((GET(CELL_FLAGS, cell) & CELL_FEEDBACK) != 0 && GET(ACTOR_DRIVE_MODE, actor) == FULL_PHYSICS) {
        R[4] = actor;
        CHARGE(3);
        if ((GET(CELL_FLAGS, cell) & CELL_FEEDBACK_SECOND) != 0) {
            CALL(80049a8c);
        } else {
            R[5] = GET(CELL_PARAMETER, cell);
            R[6] = GET(CELL_SURFACE, cell);
            CHARGE(2);
            CALL(80048fa4);
        }
    }
    CHARGE(3);
    if ((GET(CELL_FLAGS, cell) & CELL_TRIGGER) != 0) {
        R[4] = GET(CELL_PARAMETER, cell);
        R[5] = actor;
        CHARGE(3);
        CALL(8006a200);
    }
    CHARGE(2);
}

// Membership of the collision world: a body's corners registered in their track cells (the
// cell's body list and the body's cell list count alike), the world lists of its kind, its
// body id, and for a point car body its registrations in the cells across the open planes of
// its first cell. Also the teardown of a car's body at race end and the re-link of a car's
// body to its respawn cell.
#include "recomp/game/physics/physics_shared.h"

namespace {

bool static_kind(uint32_t kind) { return kind == KIND_STATIC_PROP || kind == KIND_PICKUP; }

// Every corner's registration in its cell, made or taken back.
void corner_registrations(uint32_t sk_self, uint32_t body, bool insert) {
    uint32_t box = body + BODY_BOX;
    CHARGE(2);
    for (uint32_t i = 0; i < GET(BOX_CORNER_COUNT, box); i++) {
        uint32_t cell = LHU(GET(BOX_CELLS, box) + 2 * i);
        if (insert) list_insert(sk_self, cell_body_list(cell), body);
        else list_remove(sk_self, cell_body_list(cell), body);
        if (insert) list_insert(sk_self, BODY_CELL_LIST.at(body), cell);
        else list_remove(sk_self, BODY_CELL_LIST.at(body), cell);
        BACKEDGE(8);
    }
}

// A point car body's registration in the cells across the open planes of `cell`, made or
// taken back; its own cell list does not name them.
void open_plane_registrations(uint32_t sk_self, uint32_t body, uint32_t cell, bool insert) {
    CHARGE(2);
    for (uint32_t j = 0; j < GET(CELL_PLANE_COUNT, track_cell(cell)); j++) {
        uint32_t plane = track_plane(GET(CELL_FIRST_PLANE, track_cell(cell)) + j);
        CHARGE(8);
        if (GET(PLANE_KIND, plane) == PLANE_OPEN) {
            if (insert) list_insert(sk_self, cell_body_list(GET(PLANE_NEIGHBOUR, plane)), body);
            else list_remove(sk_self, cell_body_list(GET(PLANE_NEIGHBOUR, plane)), body);
        }
        BACKEDGE(3);
    }
}

uint32_t first_cell(uint32_t body) { return LHU(GET(BOX_CELLS, body + BODY_BOX)); }

// The world lists of each kind, in the order the add enters them.
void world_lists(uint32_t sk_self, uint32_t body, bool insert) {
    uint32_t kind = GET(BODY_KIND, body);
    void (*list)(uint32_t, uint32_t, uint32_t) = insert ? list_insert : list_remove;
    list(sk_self, ALL_BODY_LIST, body);
    CHARGE(3);
    if (!static_kind(kind)) list(sk_self, TRACKED_BODY_LIST, body);
    CHARGE(2);
    if (kind == KIND_FULL_CAR) list(sk_self, FULL_CAR_LIST, body);
    CHARGE(3);
    if (kind == KIND_FULL_CAR || kind == KIND_POINT_CAR) list(sk_self, CAR_BODY_LIST, body);
    CHARGE(5);
    if (kind == KIND_MOVING_PROP || kind == KIND_FULL_CAR || kind == KIND_LOOSE) list(sk_self, SOLVER_BODY_LIST, body);
    else if (kind == KIND_POINT_CAR) list(sk_self, POINT_CAR_LIST, body);
}

void free_if_set(uint32_t sk_self, uint32_t block) {
    CHARGE(2);
    if (block == 0) return;
    R[4] = block;
    CHARGE(1);
    CALL(80012d70);
}

} // namespace

// Teardown of the car a0's body at race end: the first body of the body list that belongs to
// the car leaves the world, then its three tables and its record are freed. A body whose set-up
// found no heap for its tables never entered the world; its record is freed too.
void F_8004c568(void) { ENTRY(8004c568);
    uint32_t actor = R[4];
    uint32_t node = GET(ALL_BODY_LIST), body = 0;
    CHARGE(3);
    while (node != 0) {
        uint32_t item = GET(LIST_NODE_ITEM, node);
        CHARGE(4);
        if (GET(BODY_ACTOR, item) == actor) {
            body = item;
            break;
        }
        node = GET(LIST_NODE_NEXT, node);
        BACKEDGE(2);
    }
    if (body == 0) {
        uint32_t kept = GET(ACTOR_BODY_ADDRESS, actor);
        CHARGE(6);
        if (kept != 0 && GET(BODY_ACTOR, kept) == actor && GET(BOX_CORNER_COUNT, kept + BODY_BOX) == 0 &&
            (GET(BODY_KIND, kept) == KIND_FULL_CAR || GET(BODY_KIND, kept) == KIND_POINT_CAR)) {
            free_if_set(sk_self, kept);
            PUT(ACTOR_BODY_ADDRESS, actor, 0);
        }
        CHARGE(2);
        return;
    }
    R[4] = body;
    CHARGE(2);
    CALL(8004da1c);
    // A body of a car without a physics mode has no tables: nothing is freed for them.
    uint32_t box = body + BODY_BOX;
    free_if_set(sk_self, GET(BOX_CORNERS, box));
    free_if_set(sk_self, GET(BOX_WORLD_CORNERS, box));
    free_if_set(sk_self, GET(BOX_CELLS, box));
    free_if_set(sk_self, body);
    CHARGE(2);
}

// Re-link of the car a0's body to the reset cell a1 after a respawn: every corner leaves its
// cell and is registered in the reset cell, then the contact follow-up runs for that cell with
// the gate test off. A point car body's registrations across the open planes move with it,
// from its old first cell to the reset cell (the console left them behind, a list node lost
// at every respawn).
void F_8004c5f4(void) { ENTRY(8004c5f4);
    uint32_t actor = R[4], reset = R[5] & 0xFFFFu;
    uint32_t body = GET(ACTOR_BODY_ADDRESS, actor);
    CHARGE(4);
    if (body == 0) return; // the set-up found no heap for it
    uint32_t box = body + BODY_BOX;
    bool point_car = GET(BODY_KIND, body) == KIND_POINT_CAR && GET(BOX_CORNER_COUNT, box) != 0;
    CHARGE(5);
    if (point_car) open_plane_registrations(sk_self, body, first_cell(body), false);
    corner_registrations(sk_self, body, false);
    CHARGE(3);
    for (uint32_t i = 0; i < GET(BOX_CORNER_COUNT, box); i++) {
        SH(GET(BOX_CELLS, box) + 2 * i, reset);
        list_insert(sk_self, cell_body_list(reset), body);
        list_insert(sk_self, BODY_CELL_LIST.at(body), reset);
        BACKEDGE(8);
    }
    if (point_car) open_plane_registrations(sk_self, body, reset, true);
    R[4] = body;
    R[5] = reset;
    R[6] = 1;
    CHARGE(4);
    CALL(8005c3a4);
}

// Adds the body a0 to the world: its corners into their cells, a point car body across the
// open planes of its first cell, the world lists of its kind, and the first free body id of
// its range (32 to 127 for static props and pick-ups, else 0 to 31). A body that finds no free
// id holds BODY_NO_ID: the console left its word as it was, so it shared row and column 0
// of the pair axis table with the holder of id 0, whose id its removal then freed.
void F_8004d798(void) { ENTRY(8004d798);
    uint32_t body = R[4];
    // A prop's or pick-up's body whose set-up found no heap for its corner tables has neither
    // corners nor tables: it stays out of the world and holds no id (the console's set-up went
    // on with tables at address 0).
    CHARGE(6);
    if (GET(BOX_CORNER_COUNT, body + BODY_BOX) == 0 && GET(BOX_CORNERS, body + BODY_BOX) == 0 &&
        GET(BODY_ACTOR, body) == 0) {
        PUT(BODY_ID, body, BODY_NO_ID);
        CHARGE(2);
        return;
    }
    corner_registrations(sk_self, body, true);
    uint32_t kind = GET(BODY_KIND, body);
    CHARGE(3);
    if (kind == KIND_POINT_CAR) open_plane_registrations(sk_self, body, first_cell(body), true);
    world_lists(sk_self, body, true);
    uint32_t id = static_kind(kind) ? BODY_MOVING_IDS : 0, end = static_kind(kind) ? BODY_IDS : BODY_MOVING_IDS;
    CHARGE(5);
    for (; id < end; id++) {
        if (GET(BODY_ID_TABLE, id) == 0) {
            PUT(BODY_ID, body, id);
            PUT(BODY_ID_TABLE, id, 1);
            CHARGE(6);
            return;
        }
        BACKEDGE(5);
    }
    PUT(BODY_ID, body, BODY_NO_ID);
    psx_log("collision: no free body id for the body at 0x%08x (kind %u)\n", body, kind);
    CHARGE(2);
}

// Takes the body a0 out of the world: its id freed, off the world lists of its kind, its
// corners out of their cells (and a point car body out of the cells across its first cell's
// open planes), its cell list emptied. The record and its tables stay. A body that holds no id
// frees none.
void F_8004da1c(void) { ENTRY(8004da1c);
    uint32_t body = R[4];
    uint32_t id = GET(BODY_ID, body);
    CHARGE(3);
    if (id < BODY_IDS) PUT(BODY_ID_TABLE, id, 0);
    world_lists(sk_self, body, false);
    corner_registrations(sk_self, body, false);
    CHARGE(3);
    if (GET(BODY_KIND, body) == KIND_POINT_CAR) open_plane_registrations(sk_self, body, first_cell(body), false);
    list_clear(sk_self, BODY_CELL_LIST.at(body));
    CHARGE(2);
}

// The cars' bodies, built once per race at actor creation: a full car body (the car's contact
// points, then the eight corners of its box) for physics mode 2, a point car body (one corner
// at the box centre) for mode 1. The body enters the world and the cells under its corners are
// applied to the car once, without counting a gate.
#include "recomp/game/physics/physics_shared.h"

namespace {

constexpr uint32_t MODE_POINT = 1;
constexpr uint32_t MODE_FULL = 2;
constexpr uint32_t HALF = 2048;
constexpr uint32_t FULL_CAR_MARGIN = 4096; // the full car body's half-extents are a unit larger
constexpr uint32_t BOX_CORNERS_OF_A_BOX = 8;

// The full car body's set-up frame: home slots, one world position, ra.
constexpr uint32_t FULL_FRAME = 40;
constexpr uint32_t FULL_WORLD_POINT = 16;
constexpr uint32_t FULL_SAVED_RA = 32;

uint32_t allocate(uint32_t sk_self, uint32_t bytes) {
    R[4] = bytes;
    CHARGE(2);
    CALL(80012d50);
    return R[2];
}

void fill_zero(uint32_t sk_self, uint32_t at, uint32_t bytes) {
    R[4] = at;
    R[5] = 0;
    R[6] = bytes;
    CHARGE(4);
    CALL(800a435c);
}

// Half the car's size (an arithmetic halving, as the 4.12 product by 0.5) plus a margin, and
// the size vector's fourth word.
void set_half_extents(uint32_t box, uint32_t actor, uint32_t margin) {
    for (uint32_t i = 0; i < 3; i++) PUT(BOX_HALF_EXTENT, box, i, fixed_mul(GET(ACTOR_BOX_SIZE, actor, i), HALF) + margin);
    PUT(BOX_SIZE_PAD, box, GET(ACTOR_BOX_SIZE, actor, 3));
    CHARGE(18);
}

// The corner count and the three tables of n corners: the corner and world corner tables
// cleared, the cell table not. When the heap cannot give one of them the console went on with
// the address 0; here the tables already given go back, the body keeps no corners and no
// tables (it stays out of the world) and the log says so.
bool corner_tables(uint32_t sk_self, uint32_t box, uint32_t actor, uint32_t n) {
    PUT(BOX_CORNER_COUNT, box, n);
    uint32_t corners = allocate(sk_self, n * CORNER_SIZE);
    PUT(BOX_CORNERS, box, corners);
    uint32_t world = corners != 0 ? allocate(sk_self, n * CORNER_SIZE) : 0;
    PUT(BOX_WORLD_CORNERS, box, world);
    CHARGE(4);
    if (world != 0) {
        fill_zero(sk_self, corners, n * CORNER_SIZE);
        fill_zero(sk_self, world, n * CORNER_SIZE);
    }
    uint32_t cells = world != 0 ? allocate(sk_self, 2 * n) : 0;
    PUT(BOX_CELLS, box, cells);
    CHARGE(4);
    if (cells != 0) return true;
    const uint32_t given[2] = {corners, world};
    for (uint32_t table : given) {
        CHARGE(2);
        if (table == 0) continue;
        R[4] = table;
        CHARGE(1);
        CALL(80012d70);
    }
    PUT(BOX_CORNER_COUNT, box, 0);
    PUT(BOX_CORNERS, box, 0);
    PUT(BOX_WORLD_CORNERS, box, 0);
    psx_log("collision: no heap for the %u corners of the body of the car at 0x%08x\n", n, actor);
    CHARGE(4);
    return false;
}

// The box centre of the car in the world: its position plus its centre offset.
void box_centre_in_world(uint32_t actor, uint32_t out[3]) {
    uint32_t state = actor_rigid_body(actor);
    for (uint32_t i = 0; i < 3; i++) out[i] = GET(RB_POSITION, state, i) + GET(RB_REFERENCE_OFFSET, state, i);
    CHARGE(9);
}

// The track cell of a world point.
uint32_t cell_of(uint32_t sk_self, const uint32_t p[3]) {
    R[4] = p[0];
    R[5] = p[1];
    R[6] = p[2];
    CHARGE(4);
    CALL(8004dc50);
    return R[2];
}

// The bounding radius: the length of the half-extent vector.
void set_radius(uint32_t sk_self, uint32_t box) {
    R[4] = BOX_HALF_EXTENT.at(box, 0);
    CHARGE(2);
    CALL(80026650);
    PUT(BOX_RADIUS, box, R[2]);
    CHARGE(2);
}

} // namespace

// The car a0's body: a 144-byte record from the heap, filled for the car's physics mode (2 a
// full car body of kind 3, 1 a point car body of kind 4, any other mode no box at all), linked
// to the car's motion state and record, entered into the world, the cell of every corner
// applied to the car with the gate test off, and stored in the car. The custom-track layer
// may set the physics mode first and places the car after the return.
void F_8004c478(void) { ENTRY(8004c478);
    uint32_t actor = R[4];
    track_mods_actor_physics(actor);
    track_mods_reset_trace(actor, sk_self, R[31]);
    uint32_t body = allocate(sk_self, COLLISION_BODY_SIZE);
    CHARGE(2);
    if (body == 0) {
        // The console filled and used a record at address 0.
        psx_log("collision: no heap for the body of the car at 0x%08x\n", actor);
        PUT(ACTOR_BODY_ADDRESS, actor, 0);
        CHARGE(2);
        track_mods_spawn(actor);
        return;
    }
    fill_zero(sk_self, body, COLLISION_BODY_SIZE);
    uint32_t mode = GET(ACTOR_DRIVE_MODE, actor);
    CHARGE(3);
    if (mode == MODE_FULL || mode == MODE_POINT) {
        R[4] = body + BODY_BOX;
        R[5] = actor;
        CHARGE(3);
        if (mode == MODE_FULL) CALL(8004c714);
        else CALL(8004ccc4);
        PUT(BODY_KIND, body, mode == MODE_FULL ? KIND_FULL_CAR : KIND_POINT_CAR);
        CHARGE(3);
    }
    PUT(BODY_MOTION, body, actor_rigid_body(actor));
    PUT(BODY_ACTOR, body, actor);
    // A car body whose set-up found no heap for its corners has none and stays out of the world.
    bool cornerless = (mode == MODE_FULL || mode == MODE_POINT) && GET(BOX_CORNER_COUNT, body + BODY_BOX) == 0;
    CHARGE(6);
    if (!cornerless) {
        R[4] = body;
        CHARGE(2);
        CALL(8004d798);
        for (uint32_t i = 0; i < GET(BOX_CORNER_COUNT, body + BODY_BOX); i++) {
            R[4] = body;
            R[5] = LHU(GET(BOX_CELLS, body + BODY_BOX) + 2 * i);
            R[6] = 1;
            CHARGE(8);
            CALL(8005c3a4);
            BACKEDGE(3);
        }
    }
    PUT(ACTOR_BODY_ADDRESS, actor, body);
    CHARGE(3);
    track_mods_spawn(actor);
}

// The full car body's box block a0 for the car a1: half-extents a unit larger than half the
// car's size; the corners: the car's contact points relative to its box centre, then the eight
// box corners at half its size (bit 2 of k negates x, bit 1 y, bit 0 z); each corner's cell,
// from its world position under the car's present pose; the bounding radius of the enlarged
// half-extents.
void F_8004c714(void) { ENTRY(8004c714);
    uint32_t box = R[4], actor = R[5];
    uint32_t sp = frame_open(FULL_FRAME);
    frame_save(sp, FULL_SAVED_RA, 31);
    set_half_extents(box, actor, FULL_CAR_MARGIN);
    uint32_t parts = GET(ACTOR_CONTACT_COUNT, actor), n = parts + BOX_CORNERS_OF_A_BOX;
    CHARGE(3);
    if (!corner_tables(sk_self, box, actor, n)) {
        frame_restore(sp, FULL_SAVED_RA, 31);
        frame_close(sp, FULL_FRAME);
        CHARGE(3);
        return;
    }
    uint32_t corners = GET(BOX_CORNERS, box);
    for (uint32_t i = 0; i < parts; i++) {
        uint32_t part = actor + ACTOR_CONTACTS + CONTACT_RECORD_SIZE * i, corner = corners + CORNER_SIZE * i;
        for (uint32_t c = 0; c < 3; c++)
            PUT(VECTOR_COMPONENT, corner, c, GET(CONTACT_BODY_POINT, part, c) - GET(ACTOR_BODY_CENTRE, actor, c));
        BACKEDGE(16);
    }
    uint32_t half[3];
    for (uint32_t c = 0; c < 3; c++) half[c] = fixed_mul(GET(ACTOR_BOX_SIZE, actor, c), HALF);
    for (uint32_t k = 0; k < BOX_CORNERS_OF_A_BOX; k++) {
        uint32_t corner = corners + CORNER_SIZE * (parts + k);
        PUT(VECTOR_COMPONENT, corner, 0, (k & 4) != 0 ? 0 - half[0] : half[0]);
        PUT(VECTOR_COMPONENT, corner, 1, (k & 2) != 0 ? 0 - half[1] : half[1]);
        PUT(VECTOR_COMPONENT, corner, 2, (k & 1) != 0 ? 0 - half[2] : half[2]);
        BACKEDGE(12);
    }
    uint32_t centre[3];
    box_centre_in_world(actor, centre);
    uint32_t orientation = actor_rigid_body(actor) + RB_ORIENTATION, point = sp + FULL_WORLD_POINT;
    for (uint32_t i = 0; i < n; i++) {
        R[4] = orientation;
        R[5] = GET(BOX_CORNERS, box) + CORNER_SIZE * i;
        R[6] = point;
        CHARGE(5);
        CALL(800a2ba8);
        uint32_t w[3];
        for (uint32_t c = 0; c < 3; c++) w[c] = GET(VECTOR_COMPONENT, point, c) + centre[c];
        SH(GET(BOX_CELLS, box) + 2 * i, cell_of(sk_self, w));
        BACKEDGE(12);
    }
    set_radius(sk_self, box);
    frame_restore(sp, FULL_SAVED_RA, 31);
    frame_close(sp, FULL_FRAME);
    CHARGE(3);
}

// The point car body's box block a0 for the car a1: half-extents half the car's size, one
// corner at the box centre, its cell the cell of the box centre in the world, the radius of
// the half-extents.
void F_8004ccc4(void) { ENTRY(8004ccc4);
    uint32_t box = R[4], actor = R[5];
    set_half_extents(box, actor, 0);
    if (!corner_tables(sk_self, box, actor, 1)) return;
    for (uint32_t c = 0; c < 3; c++) PUT(VECTOR_COMPONENT, GET(BOX_CORNERS, box), c, 0);
    uint32_t centre[3];
    box_centre_in_world(actor, centre);
    SH(GET(BOX_CELLS, box), cell_of(sk_self, centre));
    set_radius(sk_self, box);
    CHARGE(4);
}

// Loose bodies: the parts that fly off a human-driven car when it crashes hard. A fixed pool
// of eight entries, each with its own collision body (kind 6) and motion state; the spawn
// turns every part of the crashing car into a free rigid body thrown off with a random kick,
// the tick integrates them, the draw hands each part's pose to the car drawing in place of the
// car body's, and the car's reset or the race end takes them out of the world. A full pool
// spawns no more: the remaining parts stay on the car.
#include "recomp/game/pickups/pickups_shared.h"

namespace {

constexpr uint32_t SPAWN = 0x8007C9B0u, SPAWN_LOOP = 0x8007D5ACu;
constexpr uint32_t HALF = 2048, DOUBLE = 8192;
constexpr uint32_t KICK_NUMERATOR = 0xB0000, KICK_DENOMINATOR = 0xA000; // 11.0 / 10.0 x 16: 17.6
constexpr uint32_t KICK_ALONG = 20, KICK_UP = 30;

// The spawn's frame: outgoing words up to sp + 123 (the matrix products take two blocks by
// value and a pointer at sp + 120), the zero centre offset, the fly-off vector, the products
// R I and R I R^T, the transposed orientation, and the saved s0 (the actor), s1 (the part)
// and ra, which the loop entry finds there.
constexpr uint32_t SPAWN_FRAME = 384;
constexpr uint32_t SPAWN_ZERO = 128, SPAWN_REACH = 144, SPAWN_RI = 160, SPAWN_W = 248, SPAWN_TRANSPOSE = 336;
constexpr uint32_t SPAWN_SAVED_S0 = 368, SPAWN_SAVED_S1 = 372, SPAWN_SAVED_RA = 376;
// The draw's frame: home slots (the service keeps the position there) and three stack words.
constexpr uint32_t DRAW_FRAME = 32;

uint32_t entry_at(uint32_t i) { return LOOSE_BODY_POOL + LOOSE_BODY_SIZE * i; }
uint32_t body_of(uint32_t e) { return e + LOOSE_COLLISION; }
uint32_t motion_of(uint32_t e) { return e + LOOSE_MOTION; }
uint32_t orientation_of(uint32_t e) { return motion_of(e) + RB_ORIENTATION; }

void unlink(uint32_t sk_self, uint32_t e) {
    R[4] = body_of(e);
    CHARGE(2);
    CALL(8004da1c);
}

// Every live entry (of car `car`, or of any car for 256) out of the world and freed.
void remove_loose(uint32_t sk_self, uint32_t car) {
    for (uint32_t i = 0; i < LOOSE_BODIES; i++) {
        uint32_t e = entry_at(i);
        CHARGE(5);
        if (GET(LOOSE_STATE, e) == 1 && (car > 0xFF || GET(LOOSE_CAR, e) == car)) {
            unlink(sk_self, e);
            PUT(LOOSE_STATE, entry_at(i), 0);
        }
        BACKEDGE(2);
    }
}

uint32_t random_below(uint32_t sk_self, uint32_t n) { return pickups_engine(sk_self, ENGINE_RANDOM_BELOW, n); }

// A matrix product routine's call from the spawn's frame: `words` words copied from `from`
// into argument bytes `at` onwards (a0..a3 below 16, the outgoing words above).
void argument_words(uint32_t sp, uint32_t at, uint32_t from, uint32_t words) {
    for (uint32_t k = 0; k < words; k++) {
        uint32_t b = at + 4 * k, w = LW(from + 4 * k);
        if (b < 16) R[4 + b / 4] = w;
        else SW(sp + b, w);
    }
    CHARGE(2 * words);
}

// The world inertia W = R I R^T of the entry (R its orientation, I the body tensor) through
// the two 64-bit matrix products, into the frame's W.
void world_inertia(uint32_t sk_self, uint32_t sp, uint32_t e) {
    constexpr uint32_t OUT = 120;
    uint32_t r = orientation_of(e), t = sp + SPAWN_TRANSPOSE;
    for (uint32_t k = 0; k < 8; k++) SW(t + 4 * k, 0);
    for (uint32_t row = 0; row < 3; row++)
        for (uint32_t col = 0; col < 3; col++) PUT(MATRIX_ELEMENT, t, 3 * col + row, GET(MATRIX_ELEMENT, r, 3 * row + col));
    CHARGE(30);
    argument_words(sp, 0, r, FIXED_MATRIX_SIZE / 4);
    argument_words(sp, FIXED_MATRIX_SIZE, motion_of(e) + RB_INERTIA, LONG_MATRIX_SIZE / 4);
    SW(sp + OUT, sp + SPAWN_RI);
    CHARGE(2);
    CALL(800273ec);
    argument_words(sp, 0, sp + SPAWN_RI, LONG_MATRIX_SIZE / 4);
    argument_words(sp, LONG_MATRIX_SIZE, t, FIXED_MATRIX_SIZE / 4);
    SW(sp + OUT, sp + SPAWN_W);
    CHARGE(2);
    CALL(80026884);
}

int64_t long_element(uint32_t m, uint32_t k) {
    return (int64_t)((uint64_t)GET(LONG_MATRIX_WORD, m, 2 * k + 1) << 32 | GET(LONG_MATRIX_WORD, m, 2 * k));
}

// Part k of actor a into the free entry e, thrown off and linked into the world.
void spawn_part(uint32_t sk_self, uint32_t sp, uint32_t a, uint32_t k, uint32_t e, uint32_t cell) {
    uint32_t part = a + ACTOR_CONTACTS + CONTACT_RECORD_SIZE * k, state = motion_of(e);
    PUT(LOOSE_STATE, e, 1);
    PUT(LOOSE_CAR, e, GET(ACTOR_INDEX, a));
    PUT(LOOSE_PART, e, k);
    uint32_t size_a = GET(CONTACT_WHEEL_HALF_WIDTH, part), size_b = GET(CONTACT_WHEEL_RADIUS, part);
    SW(sp + 16, fixed_mul(size_b, DOUBLE));
    for (uint32_t j = 0; j < 4; j++) SW(sp + 20 + 4 * j, LW(sp + SPAWN_ZERO + 4 * j));
    R[4] = state;
    R[5] = LOOSE_MASS;
    R[6] = fixed_div(sk_self, size_a, DOUBLE);
    R[7] = fixed_mul(size_b, DOUBLE);
    CHARGE(20);
    CALL(8006bdd8);
    uint32_t o = orientation_of(e);
    for (uint32_t j = 0; j < 9; j++) PUT(MATRIX_ELEMENT, o, j, GET(ACTOR_ORIENTATION, a, j));
    // The part's place: its body-frame point from the car's reference point, turned by the car.
    uint32_t d[3], pos[3];
    for (uint32_t j = 0; j < 3; j++) d[j] = GET(CONTACT_BODY_POINT, part, j) - GET(ACTOR_BODY_CENTRE, a, j);
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t s = 0;
        for (uint32_t j = 0; j < 3; j++) s += fixed_mul(GET(ACTOR_ORIENTATION, a, 3 * i + j), d[j]);
        pos[i] = GET(ACTOR_POSITION, a, i) + s;
        PUT(RB_POSITION, state, i, pos[i]);
    }
    CHARGE(60);
    // The fly-off direction: from the car's position to the part's world point.
    uint32_t reach = sp + SPAWN_REACH, r[3], u[3];
    for (uint32_t j = 0; j < 3; j++) {
        r[j] = GET(CONTACT_WORLD_POINT, part, j) - GET(ACTOR_POSITION, a, j);
        SW(reach + 4 * j, r[j]);
    }
    R[4] = reach;
    CHARGE(10);
    CALL(80026650);
    uint32_t length = R[2];
    for (uint32_t j = 0; j < 3; j++) u[j] = fixed_div(sk_self, r[j], length);
    uint32_t kick = fixed_div(sk_self, KICK_NUMERATOR, KICK_DENOMINATOR);
    uint32_t along = fixed_mul(random_below(sk_self, KICK_ALONG) << 12, kick);
    uint32_t up = fixed_mul(random_below(sk_self, KICK_UP) << 12, kick);
    uint32_t thrown[3] = {fixed_mul(u[0], along), fixed_mul(u[1], along), up};
    // Velocity: the car's, plus its spin's at the part (w x r), plus the kick.
    uint32_t w[3], spin[3];
    for (uint32_t j = 0; j < 3; j++) w[j] = GET(ACTOR_ANGULAR_VELOCITY, a, j);
    spin[0] = fixed_mul(w[1], r[2]) - fixed_mul(w[2], r[1]);
    spin[1] = fixed_mul(w[2], r[0]) - fixed_mul(w[0], r[2]);
    spin[2] = fixed_mul(w[0], r[1]) - fixed_mul(w[1], r[0]);
    uint32_t mass = GET(RB_MASS, state), rate = GET(CONTACT_WHEEL_RATE, part);
    uint32_t omega[3];
    for (uint32_t j = 0; j < 3; j++) {
        uint32_t v = GET(ACTOR_VELOCITY, a, j) + spin[j] + thrown[j];
        PUT(RB_VELOCITY, state, j, v);
        PUT(RB_MOMENTUM, state, j, fixed_mul(v, mass));
        // Spin about the car's first body axis (column 0 of its orientation).
        omega[j] = fixed_mul(GET(ACTOR_ORIENTATION, a, 3 * j), rate);
        PUT(RB_ANGULAR_VELOCITY, state, j, omega[j]);
    }
    CHARGE(80);
    world_inertia(sk_self, sp, e);
    for (uint32_t i = 0; i < 3; i++) {
        uint64_t l = 0;
        for (uint32_t j = 0; j < 3; j++)
            l += (uint64_t)((int64_t)((uint64_t)long_element(sp + SPAWN_W, 3 * i + j) *
                                      (uint64_t)(int64_t)(int32_t)omega[j]) >> 12);
        PUT(RB_ANGULAR_MOMENTUM, state, 2 * i, (uint32_t)l);
        PUT(RB_ANGULAR_MOMENTUM, state, 2 * i + 1, (uint32_t)(l >> 32));
    }
    uint32_t body = body_of(e), box = body + BODY_BOX;
    PUT(BODY_KIND, body, KIND_LOOSE);
    PUT(LOOSE_CELL, e, cell);
    for (uint32_t j = 0; j < 3; j++) PUT(BOX_CENTRE, box, j, pos[j] + GET(RB_REFERENCE_OFFSET, state, j));
    PUT(BOX_HALF_EXTENT, box, 0, fixed_mul(size_a, HALF));
    PUT(BOX_HALF_EXTENT, box, 1, fixed_mul(size_b, HALF));
    PUT(BOX_HALF_EXTENT, box, 2, fixed_mul(size_b, HALF));
    PUT(BOX_RADIUS, box, fixed_mul(size_b, HALF));
    for (uint32_t j = 0; j < 9; j++) PUT(BOX_ORIENTATION, box, j, GET(MATRIX_ELEMENT, o, j));
    CHARGE(60);
    R[4] = body;
    CHARGE(2);
    CALL(8004d798);
}

int no_cells_logged = 0;

// The spawn and its loop entry: s0 the actor, s1 the next part; the loop runs while the part
// is below the actor's part count (read again for every part) and a pool entry is free.
void spawn_body(uint32_t entry) {
    constexpr uint32_t sk_self = SPAWN;
    uint32_t sp, a, k, e, body, cells, cell;
    if (entry == SPAWN_LOOP) goto loop;
    sp = frame_open(SPAWN_FRAME);
    frame_save(sp, SPAWN_SAVED_S0, 16);
    frame_save(sp, SPAWN_SAVED_S1, 17);
    frame_save(sp, SPAWN_SAVED_RA, 31);
    for (uint32_t j = 0; j < 4; j++) SW(sp + SPAWN_ZERO + 4 * j, 0);
    R[16] = R[4];
    R[17] = 0;
    CHARGE(12);
    if (GET(ACTOR_CONTACT_COUNT, R[16]) == 0) goto done;
loop:
    sp = R[29];
    a = R[16];
    k = R[17];
    CHARGE(5);
    if (k >= GET(ACTOR_CONTACT_COUNT, a)) goto done;
    e = 0;
    for (uint32_t i = 0; i < LOOSE_BODIES; i++) {
        CHARGE(4);
        if (GET(LOOSE_STATE, entry_at(i)) == 0) {
            e = entry_at(i);
            break;
        }
        EVENT_CHECK();
    }
    CHARGE(2);
    if (e == 0) goto done;
    // The part's track cell comes from the car body's cell list (its first cell for a point
    // car body). A car whose body got no tables has none: the console read the cell from
    // address 0 and linked the loose body into whatever cell that named.
    body = GET(ACTOR_BODY_ADDRESS, a);
    cells = body != 0 ? GET(BOX_CELLS, body + BODY_BOX) : 0;
    CHARGE(6);
    if (cells == 0) {
        if (no_cells_logged++ == 0) psx_log("pickups: car %u has no body cells; its parts stay on\n", GET(ACTOR_INDEX, a));
        goto done;
    }
    cell = LHU(cells + 2 * (GET(ACTOR_DRIVE_MODE, a) == POINT_CAR_DRIVEN ? 0 : k));
    spawn_part(sk_self, sp, a, k, e, cell);
    R[17] = k + 1;
    BACKEDGE(3);
    goto loop;
done:
    sp = R[29];
    frame_restore(sp, SPAWN_SAVED_S0, 16);
    frame_restore(sp, SPAWN_SAVED_S1, 17);
    frame_restore(sp, SPAWN_SAVED_RA, 31);
    frame_close(sp, SPAWN_FRAME);
    CHARGE(5);
}

} // namespace

// Pool clear at race start: all eight entries free, each body's pointers set to its own motion
// state, corner, world corner and cell, one corner each.
void F_8007c7a0(void) { ENTRY(8007c7a0);
    pickups_fill(sk_self, LOOSE_BODY_POOL, 0, LOOSE_BODIES * LOOSE_BODY_SIZE);
    for (uint32_t i = 0; i < LOOSE_BODIES; i++) {
        uint32_t e = entry_at(i), box = body_of(e) + BODY_BOX;
        PUT(LOOSE_STATE, e, 0);
        PUT(BODY_MOTION, body_of(e), motion_of(e));
        PUT(BOX_CORNERS, box, e + LOOSE_CORNER);
        PUT(BOX_WORLD_CORNERS, box, e + LOOSE_WORLD_CORNER);
        PUT(BOX_CORNER_COUNT, box, 1);
        PUT(BOX_CELLS, box, LOOSE_CELL.at(e));
        BACKEDGE(12);
    }
    CHARGE(2);
}

// Removal of every live loose body at race end.
void F_8007c824(void) { ENTRY(8007c824); remove_loose(sk_self, 0x100); }

// Loose-body tick: every live entry integrated over one 25 ms step (a resting one stays) and
// its orientation re-orthonormalised.
void F_8007c894(void) { ENTRY(8007c894);
    for (uint32_t i = 0; i < LOOSE_BODIES; i++) {
        uint32_t e = entry_at(i);
        CHARGE(4);
        if (GET(LOOSE_STATE, e) != 0) {
            R[4] = motion_of(e);
            R[5] = TICK_STEP;
            CHARGE(3);
            CALL(8006c504);
            R[4] = orientation_of(entry_at(i));
            CHARGE(2);
            CALL(80025be4);
        }
        BACKEDGE(2);
    }
    CHARGE(2);
}

// Draw hand-off of every race frame: each live loose body's position and orientation to
// engine service +184 as its car's part.
void F_8007c8fc(void) { ENTRY(8007c8fc);
    uint32_t sp = frame_open(DRAW_FRAME);
    for (uint32_t i = 0; i < LOOSE_BODIES; i++) {
        uint32_t e = entry_at(i), state = motion_of(e);
        CHARGE(4);
        if (GET(LOOSE_STATE, e) == 1) {
            SW(sp + 16, GET(RB_POSITION, state, 2));
            SW(sp + 20, LW(RB_POSITION.at(state, 0) + 12));
            SW(sp + 24, orientation_of(e));
            R[4] = GET(LOOSE_CAR, e);
            R[5] = GET(LOOSE_PART, e);
            R[6] = GET(RB_POSITION, state, 0);
            R[7] = GET(RB_POSITION, state, 1);
            CHARGE(14);
            CALL_AT(ENGINE_SERVICE_TABLE + ENGINE_PART_PLACED);
        }
        BACKEDGE(2);
    }
    frame_close(sp, DRAW_FRAME);
    CHARGE(2);
}

// Spawn, a0 = the crashing car's actor_record: each of its parts in turn becomes a loose body
// in the first free pool entry, until the parts or the free entries run out.
void F_8007c9b0(void) { ENTRY(8007c9b0); spawn_body(SPAWN); }

// The spawn's per-part loop, entered with the spawn's frame and registers.
void F_8007d5ac(void) { ENTRY(8007d5ac); spawn_body(SPAWN_LOOP); }

// Removal of the actor a0's loose bodies (its reset): each live entry of its car out of the
// world and freed.
void F_8007da78(void) { ENTRY(8007da78); remove_loose(sk_self, GET(ACTOR_INDEX, R[4])); }

// Trackside props: every level object gets a box body in the collision world for the race.
// By its object flags a prop stays where it is (kind 0), is a free rigid body the body
// dynamics move (kind 1) or follows an animated transform of the level (kind 2). A car that
// touches a prop of flag 0x2 or 0x4 may raise its hit event (the impact passes decide), which
// marks it hit, starts the object's particle effect with the car's velocity and may play the
// object's hit sound at the prop.
//
// The console used the heap's answers as they came: props whose arrays the heap has no room for
// are left out (no props, with one log line), and a free prop whose motion state it has no
// room for stays fixed.
#include "recomp/game/pickups/pickups_shared.h"

namespace {

constexpr uint32_t PROP_RECORD_SIZE = COLLISION_BODY_SIZE;
constexpr uint32_t MASS_DIVISOR = 386; // a prop value of 386 weighs 1.0
constexpr uint32_t HIT_NOT_HELD = 0;

// The start-up's frame: outgoing words up to sp + 43, the object's position, orientation (nine
// halfwords and a pad), size and value word, and the zero centre offset.
constexpr uint32_t START_FRAME = 120;
constexpr uint32_t START_POSITION = 48, START_ORIENTATION = 64, START_SIZE = 84, START_VALUE = 100;
constexpr uint32_t START_ZERO = 104;
// The update's frame: outgoing words up to sp + 31, then the fetched position, orientation,
// size and the three words of the level object accessor.
constexpr uint32_t UPDATE_FRAME = 104;
constexpr uint32_t UPDATE_POSITION = 32, UPDATE_ORIENTATION = 48, UPDATE_SIZE = 68, UPDATE_WORDS = 84;
// The hit event's frame: the home slots (the particle service keeps its vector there) and
// three outgoing words.
constexpr uint32_t HIT_FRAME = 32;

uint32_t prop_at(uint32_t i) { return LW(PROP_RECORDS) + PROP_RECORD_SIZE * i; }
uint32_t info_at(uint32_t i) { return GET(PROP_INFOS) + PROP_INFO_SIZE * i; }

// Level object i's data through engine service +104: its position, orientation and size to
// the frame's areas, its value word and the three words to the four addresses.
void level_object(uint32_t sk_self, uint32_t sp, uint32_t i, uint32_t position, uint32_t orientation, uint32_t size,
                  uint32_t value, uint32_t words) {
    SW(sp + 16, value);
    SW(sp + 20, words);
    SW(sp + 24, words + 4);
    SW(sp + 28, words + 8);
    R[4] = i;
    R[5] = position;
    R[6] = orientation;
    R[7] = size;
    CHARGE(12);
    CALL_AT(ENGINE_SERVICE_TABLE + ENGINE_LEVEL_OBJECT);
}

// The kind-1 prop's motion state at rest at the object's pose, its mass from the value word.
void free_body(uint32_t sk_self, uint32_t sp, uint32_t prop, uint32_t i) {
    uint32_t state = pickups_alloc(sk_self, RIGID_BODY_SIZE);
    CHARGE(2);
    if (state == 0) {
        psx_log("pickups: no heap for the motion of prop %u; it stays fixed\n", i);
        PUT(BODY_KIND, prop, KIND_STATIC_PROP);
        CHARGE(2);
        return;
    }
    PUT(BODY_MOTION, prop, state);
    pickups_fill(sk_self, state, 0, RIGID_BODY_SIZE);
    DIV(LW(sp + START_VALUE) << 12, MASS_DIVISOR);
    uint32_t mass = LO;
    SW(sp + 16, LW(sp + START_SIZE + 8));
    for (uint32_t k = 0; k < 4; k++) SW(sp + 20 + 4 * k, LW(sp + START_ZERO + 4 * k));
    R[4] = state;
    R[5] = mass;
    R[6] = LW(sp + START_SIZE);
    R[7] = LW(sp + START_SIZE + 4);
    CHARGE(20);
    CALL(8006bdd8);
    for (uint32_t k = 0; k < 9; k++)
        PUT(MATRIX_ELEMENT, state + RB_ORIENTATION, k, LHU(sp + START_ORIENTATION + 2 * k));
    for (uint32_t j = 0; j < 3; j++)
        PUT(RB_POSITION, state, j, LW(sp + START_POSITION + 4 * j) - GET(RB_REFERENCE_OFFSET, state, j));
    PUT(RB_ASLEEP, state, 1);
    CHARGE(40);
}

// Prop i from level object i: its flags, kind, value, box and (kind 1) motion, in the world.
void build_prop(uint32_t sk_self, uint32_t sp, uint32_t i) {
    level_object(sk_self, sp, i, sp + START_POSITION, sp + START_ORIENTATION, sp + START_SIZE, sp + START_VALUE,
                 info_at(i));
    uint32_t prop = prop_at(i), object = GET(PROP_OBJECT_FLAGS, info_at(i)), flags = GET(BODY_FLAGS, prop);
    CHARGE(4);
    if (object & OBJECT_PROP_FLAG_2) flags |= PROP_LIGHT;
    if (object & OBJECT_PROP_FLAG_4) flags |= PROP_JOLTS;
    if (object & OBJECT_PROP_FLAG_8) flags |= PROP_CRASHES;
    PUT(BODY_FLAGS, prop, flags);
    uint32_t kind = (object & OBJECT_CARRIED) != 0 ? KIND_POSED_PROP
                    : (object & OBJECT_FREE_BODY) != 0 ? KIND_MOVING_PROP
                                                       : KIND_STATIC_PROP;
    PUT(BODY_KIND, prop, kind);
    PUT(BODY_WEIGHT, prop, LW(sp + START_VALUE));
    SW(sp + 16, LW(sp + START_SIZE + 12));
    for (uint32_t k = 0; k < 4; k++) SW(sp + 20 + 4 * k, LW(sp + START_POSITION + 4 * k));
    SW(sp + 36, sp + START_ORIENTATION);
    SW(sp + 40, (object & OBJECT_FREE_BODY) != 0 ? 1u : 0u);
    R[4] = prop + BODY_BOX;
    R[5] = LW(sp + START_SIZE);
    R[6] = LW(sp + START_SIZE + 4);
    R[7] = LW(sp + START_SIZE + 8);
    CHARGE(40);
    CALL(8004cedc);
    CHARGE(3);
    if (kind == KIND_MOVING_PROP) free_body(sk_self, sp, prop_at(i), i);
    R[4] = prop_at(i);
    CHARGE(2);
    CALL(8004d798);
}

} // namespace

// Props' start-up at race start: one prop per level object (the count kept), the record and
// info arrays cleared; nothing for a level without objects. v0 = 1 in every case: the race
// start goes on only on a non-zero answer, and props the heap cannot hold are left out of a
// race that still runs (the console routine left v0 as its last call had left it, 0 from the
// object count of a level without objects).
void F_8006b2a8(void) { ENTRY(8006b2a8);
    uint32_t sp = frame_open(START_FRAME);
    for (uint32_t k = 0; k < 4; k++) SW(sp + START_ZERO + 4 * k, 0);
    uint32_t n = pickups_engine(sk_self, ENGINE_LEVEL_OBJECT_COUNT);
    PUT(PROP_COUNT, n);
    CHARGE(8);
    if (n == 0) {
        frame_close(sp, START_FRAME);
        R[2] = 1;
        CHARGE(2);
        return;
    }
    uint32_t records = pickups_alloc(sk_self, n * PROP_RECORD_SIZE);
    SW(PROP_RECORDS, records);
    uint32_t infos = pickups_alloc(sk_self, n * PROP_INFO_SIZE);
    PUT(PROP_INFOS, infos);
    CHARGE(4);
    if (records == 0 || infos == 0) {
        psx_log("pickups: no heap for %u props; they are left out\n", n);
        pickups_free(sk_self, records);
        pickups_free(sk_self, infos);
        SW(PROP_RECORDS, 0);
        PUT(PROP_INFOS, 0);
        PUT(PROP_COUNT, 0);
        frame_close(sp, START_FRAME);
        R[2] = 1;
        CHARGE(4);
        return;
    }
    pickups_fill(sk_self, records, 0, n * PROP_RECORD_SIZE);
    pickups_fill(sk_self, GET(PROP_INFOS), 0, n * PROP_INFO_SIZE);
    for (uint32_t i = 0; i < GET(PROP_COUNT); i++) {
        build_prop(sk_self, sp, i);
        BACKEDGE(3);
    }
    frame_close(sp, START_FRAME);
    R[2] = 1;
    CHARGE(2);
}

// Props' shutdown at race end: every prop out of the world, a free prop's motion state and
// every box's arrays freed, then the two arrays; the count stays.
void F_8006b690(void) { ENTRY(8006b690);
    CHARGE(3);
    if (LW(PROP_RECORDS) == 0) return;
    for (uint32_t i = 0; i < GET(PROP_COUNT); i++) {
        R[4] = prop_at(i);
        CHARGE(3);
        CALL(8004da1c);
        CHARGE(3);
        if (GET(BODY_KIND, prop_at(i)) == KIND_MOVING_PROP) pickups_free(sk_self, GET(BODY_MOTION, prop_at(i)));
        R[4] = prop_at(i) + BODY_BOX;
        CHARGE(3);
        CALL(8004d72c);
        BACKEDGE(2);
    }
    pickups_free(sk_self, LW(PROP_RECORDS));
    pickups_free(sk_self, GET(PROP_INFOS));
    SW(PROP_RECORDS, 0);
    PUT(PROP_INFOS, 0);
    CHARGE(4);
}

// Props' update of every race tick: an awake free prop is integrated over the tick and its
// orientation re-orthonormalised, then handed to engine service +108, and its rest flag copied
// to its body; a carried prop takes its level transform's position and orientation.
void F_8006b754(void) { ENTRY(8006b754);
    uint32_t sp = frame_open(UPDATE_FRAME);
    for (uint32_t i = 0; i < GET(PROP_COUNT); i++) {
        uint32_t prop = prop_at(i), kind = GET(BODY_KIND, prop);
        CHARGE(5);
        if (kind == KIND_MOVING_PROP) {
            uint32_t state = GET(BODY_MOTION, prop);
            CHARGE(3);
            if (GET(RB_ASLEEP, state) == 0) {
                R[4] = state;
                R[5] = TICK_STEP;
                CHARGE(3);
                CALL(8006c504);
                R[4] = state + RB_ORIENTATION;
                CHARGE(2);
                CALL(80025be4);
                SW(sp + 16, state + RB_ORIENTATION);
                R[4] = i;
                R[5] = GET(RB_POSITION, state, 0) + GET(RB_REFERENCE_OFFSET, state, 0);
                R[6] = GET(RB_POSITION, state, 1) + GET(RB_REFERENCE_OFFSET, state, 1);
                R[7] = GET(RB_POSITION, state, 2) + GET(RB_REFERENCE_OFFSET, state, 2);
                CHARGE(12);
                CALL_AT(ENGINE_SERVICE_TABLE + ENGINE_PROP_MOVED);
            }
            PUT(BODY_REST_COPY, prop_at(i), GET(RB_ASLEEP, GET(BODY_MOTION, prop_at(i))));
            CHARGE(4);
        } else if (kind == KIND_POSED_PROP) {
            level_object(sk_self, sp, i, sp + UPDATE_POSITION, sp + UPDATE_ORIENTATION, sp + UPDATE_SIZE,
                         sp + UPDATE_WORDS, sp + UPDATE_WORDS + 4);
            uint32_t box = prop_at(i) + BODY_BOX;
            for (uint32_t k = 0; k < 4; k++) SW(box + 4 * k, LW(sp + UPDATE_POSITION + 4 * k));
            for (uint32_t k = 0; k < 9; k++) PUT(BOX_ORIENTATION, box, k, LHU(sp + UPDATE_ORIENTATION + 2 * k));
            CHARGE(30);
        }
        BACKEDGE(2);
    }
    frame_close(sp, UPDATE_FRAME);
    CHARGE(2);
}

// Hit event, a0 = the prop's record, a1..a3 and the first stack word = the touching car's
// velocity: the prop marked hit, the object's effect re-activated and its particles emitted
// for the velocity, and with object flag 0x4 the object's hit sound at the prop.
void F_8006b958(void) { ENTRY(8006b958);
    uint32_t prop = R[4], vx = R[5], vy = R[6], vz = R[7];
    uint32_t vw = LW(R[29] + 16);
    PUT(BODY_FLAGS, prop, GET(BODY_FLAGS, prop) | PROP_HIT);
    uint32_t k = (prop - LW(PROP_RECORDS)) / PROP_RECORD_SIZE;
    CHARGE(10);
    uint32_t sp = frame_open(HIT_FRAME);
    SW(sp + 16, vw);
    R[4] = k;
    R[5] = vx;
    R[6] = vy;
    R[7] = vz;
    CHARGE(6);
    CALL_AT(ENGINE_SERVICE_TABLE + ENGINE_PROP_STRUCK);
    uint32_t info = info_at(k);
    CHARGE(4);
    if ((GET(PROP_OBJECT_FLAGS, info) & OBJECT_HIT_SOUND) != 0) {
        SW(sp + 16, GET(PROP_HIT_SOUND, info));
        SW(sp + 20, GET(PROP_HIT_VOLUME, info));
        SW(sp + 24, HIT_NOT_HELD);
        uint32_t box = prop + BODY_BOX;
        R[4] = LW(box);
        R[5] = LW(box + 4);
        R[6] = LW(box + 8);
        R[7] = LW(box + 12);
        CHARGE(12);
        CALL(80036270);
    }
    frame_close(sp, HIT_FRAME);
    CHARGE(2);
}

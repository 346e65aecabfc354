// The world step of one race tick and its object pair pass. The step stamps the tick, empties
// the contact tables, places the bodies, finds the touching pairs, runs the physics step and
// then turns every track contact (sounds, timers, vibration, breakables, the attitude check,
// friction impulses, the contact effect) and every pair contact (sounds, vibration, object
// interaction, the pair impulse, the replay snapshot) into its consequences. The pair pass
// tests every pair of car bodies once and every moving body against the bodies of the cells
// its corners lie in.
#include "recomp/game/physics/physics_stages.h"

namespace {

constexpr uint32_t SLOT_CONTACT_EFFECT = 228; // engine service: a car's contact effect
constexpr int32_t ATTITUDE_COSINE = 3547;      // cos 30 degrees
constexpr uint32_t POINT_CAR_FRICTION = 0x4000; // four times the table's coefficient
constexpr uint32_t PAIR_EFFECTS = BODY_FLAG_EFFECT_A | BODY_FLAG_EFFECT_B;

bool car_kind(uint32_t kind) { return kind == KIND_FULL_CAR || kind == KIND_POINT_CAR; }

// One track contact record: its per-car work, its body's stamp and normal, its impulse with
// the surface's friction and, at the body's first record of the tick, the car's effect.
void track_contact(uint32_t sk_self, uint32_t record) {
    uint32_t body = GET(TRACK_CONTACT_BODY, record);
    uint32_t tick = GET(WORLD_TICK);
    bool first = (uint32_t)GET(BODY_CONTACT_STAMP, body) != tick;
    CHARGE(6);
    if (first) { R[4] = record; CHARGE(2); CALL(80035a88); } // the impact sound
    uint32_t kind = GET(BODY_KIND, body), actor = 0, crashed = 0;
    CHARGE(3);
    if (car_kind(kind)) {
        actor = GET(BODY_ACTOR, body);
        crashed = GET(ACTOR_WRECKED, actor);
        CHARGE(3);
    }
    if (kind == KIND_FULL_CAR && crashed == 0) {
        if (first) {
            { R[4] = actor; CHARGE(2); CALL(8003caec); } // the contact timer
            CHARGE(3);
            if ((GET(ACTOR_FLAGS, actor) & ACTOR_FLAG_HUMAN) != 0) { R[4] = record; CHARGE(2); CALL(8005fd4c); }
        }
        { R[4] = record; CHARGE(2); CALL(8007db14); } // the breakable objects
        CHARGE(3);
        if (GET(ACTOR_SUPPORT_FLAG, actor) != 0) {
            uint32_t d = 0;
            for (uint32_t i = 0; i < 3; i++) d += fixed_mul(GET(TRACK_CONTACT_NORMAL, record, i), GET(ACTOR_SUPPORT_NORMAL, actor, i));
            CHARGE(12);
            if ((int32_t)d > ATTITUDE_COSINE) { R[4] = actor; CHARGE(2); CALL(80046ac0); }
        }
        CHARGE(2);
        CALL(8006122c);
        PUT(ACTOR_LAST_COLLISION_TIME, actor, R[2]);
    }
    PUT(BODY_CONTACT_STAMP, body, GET(WORLD_TICK));
    for (uint32_t i = 0; i < 4; i++) PUT(BODY_CONTACT_NORMAL, body, i, GET(TRACK_CONTACT_NORMAL, record, i));
    uint32_t mu = surface_friction(sk_self, GET(TRACK_CONTACT_SURFACE, record));
    CHARGE(16);
    if (kind == KIND_POINT_CAR && crashed == 0) mu = fixed_mul(mu, POINT_CAR_FRICTION);
    R[4] = record;
    R[5] = mu;
    CHARGE(4);
    CALL(8006dc08);
    uint32_t impulse = R[2];
    CHARGE(3);
    if (first && kind == KIND_FULL_CAR) {
        R[4] = record;
        R[5] = impulse;
        CHARGE(3);
        CALL_AT(ENGINE_SERVICE_TABLE + SLOT_CONTACT_EFFECT);
    }
}

// The car side of a pair contact: its vibration (a human's car) and its interaction with the
// other body.
void pair_side(uint32_t sk_self, uint32_t record, uint32_t actor, uint32_t side) {
    CHARGE(3);
    if (actor == 0) return;
    if ((GET(ACTOR_FLAGS, actor) & ACTOR_FLAG_HUMAN) != 0) { R[4] = record; R[5] = side; CHARGE(3); CALL(8005fed0); }
    { R[4] = record; R[5] = side; CHARGE(3); CALL(8007e000); }
}

void effect_flags(uint32_t body, uint32_t actor) {
    CHARGE(2);
    if (actor == 0) return;
    if (GET(ACTOR_PAIR_EFFECT_A, actor) != 0) PUT(BODY_FLAGS, body, GET(BODY_FLAGS, body) | BODY_FLAG_EFFECT_A);
    if (GET(ACTOR_PAIR_EFFECT_B, actor) != 0) PUT(BODY_FLAGS, body, GET(BODY_FLAGS, body) | BODY_FLAG_EFFECT_B);
    CHARGE(8);
}

void clear_flag(uint32_t body, uint32_t flag) {
    PUT(BODY_FLAGS, body, GET(BODY_FLAGS, body) & ~flag);
    CHARGE(3);
}

// One pair contact record.
void pair_contact(uint32_t sk_self, uint32_t record) {
    uint32_t a = GET(PAIR_CONTACT_BODY_1, record), b = GET(PAIR_CONTACT_BODY_2, record);
    uint32_t actor_a = car_kind(GET(BODY_KIND, a)) ? GET(BODY_ACTOR, a) : 0;
    uint32_t actor_b = car_kind(GET(BODY_KIND, b)) ? GET(BODY_ACTOR, b) : 0;
    CHARGE(10);
    { R[4] = record; CHARGE(2); CALL(80035c7c); } // the scrape or impact sound
    pair_side(sk_self, record, actor_a, 0);
    pair_side(sk_self, record, actor_b, 1);
    effect_flags(a, actor_a);
    effect_flags(b, actor_b);
    CHARGE(4);
    if ((GET(BODY_FLAGS, a) & BODY_FLAG_EFFECT_A) != 0 && (GET(BODY_FLAGS, b) & BODY_FLAG_EFFECT_A) != 0) {
        clear_flag(a, BODY_FLAG_EFFECT_A);
        clear_flag(b, BODY_FLAG_EFFECT_A);
    }
    CHARGE(4);
    if ((GET(BODY_FLAGS, a) & BODY_FLAG_EFFECT_B) != 0 && (GET(BODY_FLAGS, b) & BODY_FLAG_EFFECT_B) != 0) {
        clear_flag(a, BODY_FLAG_EFFECT_B);
        clear_flag(b, BODY_FLAG_EFFECT_B);
    }
    R[4] = record;
    CHARGE(2);
    CALL(8006f20c);
    if (actor_a != 0) clear_flag(a, PAIR_EFFECTS);
    if (actor_b != 0) clear_flag(b, PAIR_EFFECTS);
    CHARGE(4);
    if (actor_a != 0 && actor_b != 0 && (GET(ACTOR_FLAGS, actor_a) & ACTOR_FLAG_HUMAN) != 0 &&
        (GET(ACTOR_FLAGS, actor_b) & ACTOR_FLAG_HUMAN) != 0) {
        CHARGE(2);
        CALL(8007feb0); // a replay snapshot of two player cars meeting
    }
}

} // namespace

// The world step of one race tick: no arguments, no result.
void F_8004de6c(void) { ENTRY(8004de6c);
    uint32_t tick = GET(WORLD_TICK);
    PUT(PAIR_CONTACT_COUNT, 0);
    PUT(TRACK_CONTACT_COUNT, 0);
    PUT(WORLD_TICK, tick + 1);
    CHARGE(6);
    CALL(8004e47c); // the body transforms
    CHARGE(2);
    CALL(8004e938); // the object pair pass
    CHARGE(2);
    CALL(8005148c); // the physics step
    CHARGE(2);
    for (uint32_t i = 0; i < GET(TRACK_CONTACT_COUNT); i++) {
        track_contact(sk_self, TRACK_CONTACT_TABLE + COLLISION_CONTACT_SIZE * i);
        BACKEDGE(4);
    }
    for (uint32_t i = 0; i < GET(PAIR_CONTACT_COUNT); i++) {
        pair_contact(sk_self, PAIR_CONTACT_TABLE + COLLISION_CONTACT_SIZE * i);
        BACKEDGE(4);
    }
    CHARGE(2);
}

namespace {

// The coarse test and the overlap test of a pair: true when the boxes overlap. A separating
// axis is remembered for the pair.
bool pair_overlaps(uint32_t sk_self, uint32_t a, uint32_t b) {
    uint32_t m = 0;
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t d = absolute(GET(BOX_CENTRE, b + BODY_BOX, i) - GET(BOX_CENTRE, a + BODY_BOX, i));
        if ((int32_t)d > (int32_t)m) m = d;
    }
    uint32_t s = GET(BOX_RADIUS, a + BODY_BOX) + GET(BOX_RADIUS, b + BODY_BOX);
    uint32_t limit = s + fixed_mul(s, 0x800);
    CHARGE(24);
    if ((int32_t)m >= (int32_t)limit) return false;
    R[4] = a + BODY_BOX;
    R[5] = b + BODY_BOX;
    CHARGE(3);
    CALL(8004ed4c);
    uint32_t axis = R[2] & 0xFFu;
    CHARGE(3);
    if (axis == 0) return true;
    uint32_t byte = pair_axis_byte(GET(BODY_ID, a), GET(BODY_ID, b));
    if (byte != 0) SB(byte, axis);
    CHARGE(4);
    return false;
}

void box_contact(uint32_t sk_self, uint32_t a, uint32_t b) {
    R[4] = a;
    R[5] = b;
    CHARGE(3);
    CALL(8005001c);
}

bool at_rest(uint32_t body) {
    uint32_t state = GET(BODY_MOTION, body);
    return state != 0 && GET(RB_ASLEEP, state) != 0;
}
bool out_of_pairs(uint32_t body) { return (GET(BODY_FLAGS, body) & BODY_FLAG_NO_PAIRS) != 0; }

} // namespace

// The object pair pass: the car bodies pair by pair, then each moving body awake against the
// bodies of its cells, by the kind-pair table. No arguments, no result.
void F_8004e938(void) { ENTRY(8004e938);
    CHARGE(2);
    for (uint32_t n = GET(CAR_BODY_LIST); n != 0; n = GET(LIST_NODE_NEXT, n)) {
        uint32_t a = GET(LIST_NODE_ITEM, n);
        CHARGE(4);
        if (out_of_pairs(a)) {
            BACKEDGE(2);
            continue;
        }
        for (uint32_t m = GET(LIST_NODE_NEXT, n); m != 0; m = GET(LIST_NODE_NEXT, m)) {
            uint32_t b = GET(LIST_NODE_ITEM, m);
            CHARGE(4);
            if (!out_of_pairs(b) && pair_overlaps(sk_self, a, b)) box_contact(sk_self, a, b);
            BACKEDGE(2);
        }
        BACKEDGE(2);
    }
    for (uint32_t n = GET(TRACKED_BODY_LIST); n != 0; n = GET(LIST_NODE_NEXT, n)) {
        uint32_t a = GET(LIST_NODE_ITEM, n);
        CHARGE(5);
        if (at_rest(a) || out_of_pairs(a)) {
            BACKEDGE(2);
            continue;
        }
        uint32_t kind_a = GET(BODY_KIND, a);
        for (uint32_t c = GET(BODY_CELL_LIST, a); c != 0; c = GET(LIST_NODE_NEXT, c)) {
            uint32_t index = GET(LIST_NODE_ITEM, c);
            CHARGE(4);
            if (!known_cell(index)) {
                BACKEDGE(2);
                continue;
            }
            for (uint32_t m = GET(CELL_BODY_LIST, track_cell(index)); m != 0; m = GET(LIST_NODE_NEXT, m)) {
                uint32_t b = GET(LIST_NODE_ITEM, m), kind_b = GET(BODY_KIND, b);
                CHARGE(6);
                if (b == a || out_of_pairs(b)) {
                    BACKEDGE(2);
                    continue;
                }
                if (!at_rest(b) && (uint32_t)GET(BODY_PAIR_STAMP, b) == GET(WORLD_TICK)) {
                    BACKEDGE(2);
                    continue;
                }
                CHARGE(4);
                if (GET(KIND_PAIR_TABLE, 7 * kind_a + kind_b) == 0 || !pair_overlaps(sk_self, a, b)) {
                    BACKEDGE(2);
                    continue;
                }
                if (kind_b == KIND_PICKUP) {
                    // Only a car takes a pick-up: the console handed the touch the word +104 of any
                    // first body, so a prop or a loose body took it for actor 0.
                    if (kind_a == KIND_FULL_CAR || kind_a == KIND_POINT_CAR) {
                        R[4] = GET(BODY_ACTOR, a);
                        R[5] = GET(BODY_PICKUP, b);
                        CHARGE(3);
                        CALL(80067f98);
                    }
                } else {
                    box_contact(sk_self, a, b);
                }
                BACKEDGE(2);
            }
            BACKEDGE(2);
        }
        PUT(BODY_PAIR_STAMP, a, GET(WORLD_TICK));
        BACKEDGE(3);
    }
}

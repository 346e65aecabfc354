// Pick-up placement, taking and return: at race start every pick-up placement of the level
// becomes an instance with a small box body of kind 5 in the collision world and its type is
// registered; a car body touching the box takes the pick-up (its running effects end, the new
// one starts or becomes the held item, the icon and a sound are set, the object hides); the
// tick ends effects whose time is over and shows a taken pick-up again a little over ten
// seconds later; race end hands the unlock cars on and frees everything. On a custom track the
// level offers no placements and the runtime brings its own pick-ups through the two hooks and
// the take.
//
// The console used the heap's answers as they came. Here an instance, its body or its name,
// an effect, a list or the array the heap has no room for is left out with one log line: a
// left-out instance has no name, no body and type id 0, is never active and never comes back;
// a take whose effect is left out still counts as a take.
#include "recomp/game/pickups/pickups_shared.h"
#include "recomp/game/records/race_setup.h"

namespace {

constexpr uint32_t RETURN_MS = 10000;
constexpr uint32_t TAKE_SOUND = 24, TAKE_OWNER = 0, TAKE_VOLUME = ONE;
constexpr uint32_t ICON_NONE_ID = 1; // id 1 shows no icon
constexpr uint32_t NO_CAR = 0xFFFFFFFFu; // -1 in a halfword: nothing granted
constexpr uint32_t BOX_CORNER_FLAG = 0; // one corner
constexpr uint32_t UNLOCK_PLAYERS = 2, UNLOCK_BITS = 32, UNLOCK_CARS = 64;

// The start's frame: the body constructor's outgoing words up to sp + 43, the placement's
// position (three words and a pad), its size, the identity orientation block and the name.
constexpr uint32_t START_FRAME = 184;
constexpr uint32_t START_POSITION = 48, START_SIZE = 64, START_ORIENTATION = 68, START_NAME = 100;

uint32_t instance_at(uint32_t i) { return GET(PICKUP_INSTANCES) + PICKUP_INSTANCE_SIZE * i; }

// An instance without a name, a body or a type: never taken, never back.
void leave_out(uint32_t inst, uint32_t i) {
    PUT(PICKUP_NAME, inst, 0);
    PUT(PICKUP_PLACEMENT, inst, i);
    PUT(PICKUP_TYPE_ID, inst, 0);
    PUT(PICKUP_ACTIVE, inst, 0);
    PUT(PICKUP_BODY, inst, 0);
    CHARGE(6);
}

void body_call(uint32_t sk_self, void (**routine)(void), uint32_t body) {
    R[4] = body;
    R[31] = sk_self;
    CHARGE(3);
    (*routine)();
}

// Takes the body out of the world and frees its shape arrays.
void body_out(uint32_t sk_self, uint32_t body) {
    body_call(sk_self, &psx_fn_8004da1c, body);
    body_call(sk_self, &psx_fn_8004d72c, body + BODY_BOX);
}

// Placement i's body: a cleared 144-byte record with a box of the placement's size at its
// position, of kind 5 for the instance, in the world; 0 when the heap has none.
uint32_t place_body(uint32_t sk_self, uint32_t sp, uint32_t inst) {
    uint32_t body = pickups_alloc(sk_self, COLLISION_BODY_SIZE);
    CHARGE(2);
    if (body == 0) return 0;
    pickups_fill(sk_self, body, 0, COLLISION_BODY_SIZE);
    uint32_t size = LW(sp + START_SIZE);
    SW(sp + 16, 0);
    for (uint32_t k = 0; k < 4; k++) SW(sp + 20 + 4 * k, LW(sp + START_POSITION + 4 * k));
    SW(sp + 36, sp + START_ORIENTATION);
    SW(sp + 40, BOX_CORNER_FLAG);
    R[4] = body + BODY_BOX;
    R[5] = size;
    R[6] = size;
    R[7] = size;
    CHARGE(20);
    CALL(8004cedc);
    PUT(BODY_KIND, body, KIND_PICKUP);
    PUT(BODY_PICKUP, body, inst);
    CHARGE(4);
    body_call(sk_self, &psx_fn_8004d798, body);
    return body;
}

// A heap copy of the text at `name` (its length and terminator); 0 when the heap has none.
uint32_t name_copy(uint32_t sk_self, uint32_t name) {
    R[4] = name;
    CHARGE(2);
    CALL(800a5ec0);
    uint32_t copy = pickups_alloc(sk_self, R[2] + 1);
    CHARGE(2);
    if (copy == 0) return 0;
    R[4] = copy;
    R[5] = name;
    CHARGE(3);
    CALL(800a6078);
    return copy;
}

// Placement i as instance i: its body, its name, its type id, active, its type registered.
void place(uint32_t sk_self, uint32_t sp, uint32_t i) {
    R[4] = i;
    R[5] = sp + START_POSITION;
    R[6] = sp + START_SIZE;
    R[7] = sp + START_NAME;
    CHARGE(6);
    CALL_AT(ENGINE_SERVICE_TABLE + ENGINE_PLACEMENT);
    uint32_t inst = instance_at(i);
    uint32_t body = place_body(sk_self, sp, inst);
    if (body == 0) {
        psx_log("pickups: no heap for the body of pick-up %u; it is left out\n", i);
        leave_out(inst, i);
        return;
    }
    uint32_t name = name_copy(sk_self, sp + START_NAME);
    CHARGE(2);
    if (name == 0) {
        psx_log("pickups: no heap for the name of pick-up %u; it is left out\n", i);
        body_out(sk_self, body);
        pickups_free(sk_self, body);
        leave_out(instance_at(i), i);
        return;
    }
    inst = instance_at(i);
    PUT(PICKUP_BODY, inst, body);
    PUT(PICKUP_NAME, inst, name);
    PUT(PICKUP_PLACEMENT, inst, i);
    PUT(PICKUP_TYPE_ID, inst, type_id_of_name(sk_self, name));
    PUT(PICKUP_ACTIVE, instance_at(i), 1);
    R[4] = name;
    R[5] = 0;
    CHARGE(12);
    CALL(800671a8);
}

// The car id v (read as a signed halfword) as a bit of the pair of unlock words at `words`.
void grant(uint32_t words, uint32_t v) {
    int32_t car = (int16_t)(uint16_t)v;
    CHARGE(4);
    if (car < 0 || car >= (int32_t)UNLOCK_CARS) return;
    uint32_t w = words + 4 * ((uint32_t)car / UNLOCK_BITS);
    SW(w, LW(w) | 1u << ((uint32_t)car % UNLOCK_BITS));
    CHARGE(6);
}

} // namespace

// Pick-up start, a0 = race_setup_record: the six effect lists, the unlock cars of the track
// choice, the type list, an instance per placement of the level with its body and its type
// registered, no held icon for any player; then the runtime links its own pick-ups. v0 = 1.
void F_80067418(void) { ENTRY(80067418);
    const auto setup = guest_view_at<24>(R[4]);
    for (uint32_t p = 0; p < PLAYERS; p++) {
        PUT(PICKUP_EFFECT_LISTS, p, list_create(sk_self));
        BACKEDGE(3);
    }
    uint32_t choice = GET(RACE_SETUP_TRACK, setup) * 3 + GET(RACE_SETUP_VARIANT, setup) - 1;
    CHARGE(6);
    // A track choice outside the tables (the console read whatever bytes followed them) grants
    // no car.
    if (choice < TRACK_CHOICES) {
        PUT(PICKUP_UNLOCK_CAR, 0, GET(UNLOCK_CAR_TABLE_A, choice));
        PUT(PICKUP_UNLOCK_CAR, 1, GET(UNLOCK_CAR_TABLE_B, choice));
    } else {
        psx_log("pickups: track %u variant %u has no unlock cars\n", GET(RACE_SETUP_TRACK, setup),
                GET(RACE_SETUP_VARIANT, setup));
        PUT(PICKUP_UNLOCK_CAR, 0, NO_CAR);
        PUT(PICKUP_UNLOCK_CAR, 1, NO_CAR);
    }
    for (uint32_t k = 0; k < 4; k++) PUT(PICKUP_UNLOCK_TAKEN, k, NO_CAR);
    CHARGE(10);
    PUT(PICKUP_TYPE_LIST, list_create(sk_self));
    uint32_t n = pickups_engine(sk_self, ENGINE_PLACEMENT_COUNT);
    PUT(PICKUP_INSTANCE_COUNT, n);
    uint32_t array = pickups_alloc(sk_self, PICKUP_INSTANCE_SIZE * n);
    PUT(PICKUP_INSTANCES, array);
    CHARGE(4);
    if (array == 0 && n != 0) {
        psx_log("pickups: no heap for %u pick-ups; they are left out\n", n);
        PUT(PICKUP_INSTANCE_COUNT, 0);
    }
    uint32_t sp = frame_open(START_FRAME);
    // The identity orientation of every pick-up box, without translation.
    for (uint32_t k = 0; k < 8; k++) SW(sp + START_ORIENTATION + 4 * k, 0);
    for (uint32_t d = 0; d < 3; d++) SH(sp + START_ORIENTATION + 8 * d, ONE);
    CHARGE(24);
    for (uint32_t i = 0; i < GET(PICKUP_INSTANCE_COUNT); i++) {
        place(sk_self, sp, i);
        BACKEDGE(4);
    }
    frame_close(sp, START_FRAME);
    for (uint32_t p = 0; p < PLAYERS; p++) {
        PUT(ACTOR_HELD_PICKUP_ICON, pickups_actor(sk_self, p), 0);
        BACKEDGE(3);
    }
    PUT(PICKUPS_READY, 1);
    CHARGE(2);
    track_mods_items_ready();
    RETURN(1, 2);
}

// Pick-up end, a0 = race_result_block (cleared by the caller): after the runtime unlinks its
// own pick-ups, when the module is ready the unlock cars become bits of the result, every
// instance's body leaves the world and is freed with its name and the array, every effect is
// freed without its end, and the types with their lists. v0 = 1.
void F_80067708(void) { ENTRY(80067708);
    uint32_t result = R[4];
    CHARGE(2);
    track_mods_items_stop();
    CHARGE(3);
    if (GET(PICKUPS_READY) == 0) RETURN(1, 2);
    PUT(PICKUPS_READY, 0);
    for (uint32_t q = 0; q < UNLOCK_PLAYERS; q++) {
        uint32_t words = RESULT_CAR_UNLOCKS.at(result, 2 * q);
        grant(words, GET(PICKUP_UNLOCK_TAKEN, q));     // kind A
        grant(words, GET(PICKUP_UNLOCK_TAKEN, 2 + q)); // kind B
        BACKEDGE(4);
    }
    CHARGE(3);
    if (GET(PICKUP_INSTANCES) != 0) {
        for (uint32_t i = 0; i < GET(PICKUP_INSTANCE_COUNT); i++) {
            uint32_t inst = instance_at(i), body = GET(PICKUP_BODY, inst);
            CHARGE(4);
            // A left-out instance has no body to take out (the console's would be at 0).
            if (body != 0) body_out(sk_self, body);
            inst = instance_at(i);
            CHARGE(3);
            if (GET(PICKUP_NAME, inst) != 0) {
                pickups_free(sk_self, GET(PICKUP_NAME, inst));
                pickups_free(sk_self, GET(PICKUP_BODY, instance_at(i)));
                PUT(PICKUP_NAME, instance_at(i), 0);
                PUT(PICKUP_BODY, instance_at(i), 0);
                CHARGE(4);
            }
            EVENT_CHECK();
        }
        pickups_free(sk_self, GET(PICKUP_INSTANCES));
        PUT(PICKUP_INSTANCES, 0);
        CHARGE(2);
    }
    for (uint32_t p = 0; p < PLAYERS; p++) {
        uint32_t list = GET(PICKUP_EFFECT_LISTS, p);
        CHARGE(3);
        if (list != 0) {
            list_free_data(sk_self, list);
            list_free(sk_self, GET(PICKUP_EFFECT_LISTS, p));
            PUT(PICKUP_EFFECT_LISTS, p, 0);
        }
        BACKEDGE(2);
    }
    list_free_data(sk_self, GET(PICKUP_TYPE_LIST));
    list_free(sk_self, GET(PICKUP_TYPE_LIST));
    PUT(PICKUP_TYPE_LIST, 0);
    RETURN(1, 3);
}

// v0 = 1 when player a0's list holds a held effect, else 0.
void F_80067c3c(void) { ENTRY(80067c3c);
    uint32_t node = list_first(effect_list(R[4]));
    CHARGE(3);
    while (node != 0) {
        CHARGE(4);
        if (GET(PICKUP_EFFECT_HELD, GET(LIST_NODE_ITEM, node)) != 0) RETURN(1, 2);
        node = GET(LIST_NODE_NEXT, node);
        BACKEDGE(2);
    }
    RETURN(0, 2);
}

// Drops the first held effect on the list of the actor a0's player: off the list and freed.
// A held effect was never started, so it ends without the effect end's undo (the console ran
// it, spoiling the car's handling).
void F_80067c98(void) { ENTRY(80067c98);
    uint32_t p = GET(ACTOR_INDEX, R[4]);
    uint32_t node = list_first(effect_list(p));
    CHARGE(4);
    while (node != 0) {
        uint32_t e = GET(LIST_NODE_ITEM, node);
        CHARGE(4);
        if (GET(PICKUP_EFFECT_HELD, e) != 0) {
            list_take(sk_self, effect_list(p), e);
            pickups_free(sk_self, e);
            CHARGE(2);
            return;
        }
        node = GET(LIST_NODE_NEXT, node);
        BACKEDGE(2);
    }
    CHARGE(2);
}

// Take, a0 = the car's actor_record, a1 = pickup_instance: v0 = 1 when taken (the car's
// effects end, the new effect starts or is held, the pick-up hides, the icon and the take
// sound are set), 0 for an instance that is not active or has no registered type.
void F_80067f98(void) { ENTRY(80067f98);
    uint32_t car = R[4], inst = R[5];
    CHARGE(3);
    if (GET(PICKUP_ACTIVE, inst) == 0) RETURN(0, 2);
    R[4] = inst;
    CHARGE(2);
    CALL(80067b64);
    uint32_t type = R[2];
    CHARGE(2);
    if (type == 0) RETURN(0, 2);
    R[4] = car;
    CHARGE(2);
    CALL(80067d50);
    uint32_t p = GET(ACTOR_INDEX, car);
    uint32_t e = pickups_alloc(sk_self, PICKUP_EFFECT_SIZE);
    CHARGE(3);
    if (e == 0) {
        psx_log("pickups: no heap for the effect of a pick-up taken by car %u; it is left out\n", p);
    } else {
        PUT(PICKUP_EFFECT_START, e, pickups_clock(sk_self));
        PUT(PICKUP_EFFECT_TYPE, e, type);
        PUT(PICKUP_EFFECT_HELD, e, GET(TYPE_HELD, type));
        PUT(PICKUP_EFFECT_TAG, e, GET(TYPE_TAG, type));
        CHARGE(8);
        if (list_add(sk_self, effect_list(p), e) == 0) {
            pickups_free(sk_self, e); // not listed: nothing would end it
        } else if (GET(PICKUP_EFFECT_HELD, e) == 0) {
            uint32_t actor = pickups_actor(sk_self, p);
            R[4] = type;
            R[5] = actor;
            CHARGE(3);
            CALL(80065520);
        }
    }
    pickups_engine(sk_self, ENGINE_PLACEMENT_SHOWN, GET(PICKUP_PLACEMENT, inst), 0);
    R[4] = type;
    CHARGE(2);
    CALL(80067dfc);
    uint32_t id = R[2];
    PUT(ACTOR_HELD_PICKUP_ICON, car, id == ICON_NONE_ID ? 0 : id);
    CHARGE(5);
    if ((GET(ACTOR_FLAGS, car) & ACTOR_FLAG_PLAYER_DRIVEN) != 0 &&
        (multiplayer_race_mode == 0 || p == netplay_local_player())) {
        R[4] = TAKE_SOUND;
        R[5] = TAKE_OWNER;
        R[6] = TAKE_VOLUME;
        CHARGE(5);
        CALL_AT(AUDIO_SERVICE_TABLE + AUDIO_EFFECT);
    }
    PUT(PICKUP_TAKEN_TIME, inst, pickups_clock(sk_self));
    PUT(PICKUP_ACTIVE, inst, 0);
    RETURN(1, 4);
}

// Pick-up tick: every player's effects updated with the race clock, and every taken pick-up
// with a type id shown again once more than 10000 ms have passed since its take.
void F_80068130(void) { ENTRY(80068130);
    uint32_t now = pickups_clock(sk_self);
    for (uint32_t p = 0; p < PLAYERS; p++) {
        R[4] = now;
        R[5] = p;
        CHARGE(3);
        CALL(800679b0);
        EVENT_CHECK();
    }
    for (uint32_t i = 0; i < GET(PICKUP_INSTANCE_COUNT); i++) {
        const auto inst = guest_view_at<20>(instance_at(i));
        CHARGE(8);
        if (GET(PICKUP_ACTIVE, inst) == 0 && now - GET(PICKUP_TAKEN_TIME, inst) > RETURN_MS &&
            GET(PICKUP_TYPE_ID, inst) != 0) {
            PUT(PICKUP_ACTIVE, inst, 1);
            pickups_engine(sk_self, ENGINE_PLACEMENT_SHOWN, GET(PICKUP_PLACEMENT, inst), 1);
        }
        BACKEDGE(2);
    }
    CHARGE(2);
}

// The contact sounds of the physics step: a car body touching the world makes a one-shot
// impact sound and a scrape sound (its looped sound B) that lasts while the contact goes on,
// and two bodies hitting each other a collision sound whose kind and level follow their
// relative speed.
#include "recomp/game/audio/race_shared.h"
#include "recomp/game/records/actor_record.h"
#include "recomp/game/records/collision_body.h"
#include "recomp/game/records/collision_contacts.h"
#include "recomp/game/records/rigid_body_state.h"

namespace {

constexpr uint32_t CONTACT_SPEED_SCALE = 232;
constexpr int32_t CONTACT_LOW = 81920, CONTACT_HIGH = 409600; // the contact's x between 20.0 and 100.0
constexpr uint32_t SCRAPE_MS = 200;
// The speed unit 176.0 / 10.0 as the game's fixed-point quotient, and its thresholds.
constexpr int32_t SPEED_UNIT = 17 * 4096 + (24576 * 4096) / 40960; // 72089
constexpr int32_t THRESHOLD_10 = (int32_t)(((int64_t)SPEED_UNIT * 10 * 4096) >> 12);   // 720890
constexpr int32_t THRESHOLD_20 = (int32_t)(((int64_t)SPEED_UNIT * 20 * 4096) >> 12);   // 1441780
constexpr int32_t THRESHOLD_50 = (int32_t)(((int64_t)SPEED_UNIT * 50 * 4096) >> 12);   // 3604450
static_assert(THRESHOLD_10 == 720890 && THRESHOLD_20 == 1441780 && THRESHOLD_50 == 3604450, "the collision speeds");
constexpr uint32_t KIND_LIGHT = 2, KIND_MEDIUM = 3, KIND_HEAVY = 4; // the tone-variant ranges
// The levels: the speed over the next threshold, as the game's fixed-point quotient by a large
// divisor gives it (the threshold shifted right by 12); the heavy kind's over 2304.0.
constexpr int32_t LEVEL_DIVISOR_LIGHT = THRESHOLD_20 >> 12, LEVEL_DIVISOR_MEDIUM = THRESHOLD_50 >> 12;
constexpr int32_t LEVEL_DIVISOR_HEAVY = 2304;
constexpr uint32_t SPEED_FRAME = 32, SPEED_VECTOR = 16;

bool silenced(void) { return GET(RACE_AUDIO_SILENCED) == 1; }

} // namespace

// The contact sound of the car body of the single-body contact record a0: a new contact (no
// scrape time left) plays the surface's impact sound and starts its scrape sound; a going one
// switches the scrape sound when the surface changes. Every contact sets the scrape's level from
// the contact speed and 200 ms more.
void F_80035a88(void) { ENTRY(80035a88);
    uint32_t record = R[4];
    CHARGE(3);
    if (silenced()) return;
    uint32_t actor = GET(BODY_ACTOR, GET(TRACK_CONTACT_BODY, record));
    CHARGE(3);
    if (actor == 0) return;
    uint32_t car = GET(ACTOR_INDEX, actor);
    uint32_t state = race_car_entry(car);
    uint32_t kind = GET(TRACK_CONTACT_SURFACE, record);
    uint32_t one_shot = GET(CONTACT_SOUND_PAIRS, 2 * kind), loop = GET(CONTACT_SOUND_PAIRS, 2 * kind + 1);
    int32_t x = (int32_t)FX_MUL(GET(ACTOR_SPEED, actor), CONTACT_SPEED_SCALE);
    if (x <= CONTACT_LOW - 1) x = CONTACT_LOW;
    if (x > CONTACT_HIGH) x = CONTACT_HIGH;
    uint32_t level = (uint32_t)((x / CONTACT_HIGH) * (int32_t)FULL_LEVEL + ((x % CONTACT_HIGH) * (int32_t)FULL_LEVEL) / CONTACT_HIGH);
    CHARGE(20);
    if (GET(RACE_CAR_SCRAPE_LEFT, state) == 0) {
        if (one_shot != 0) audio_call(sk_self, audio_slot::SECOND_START, car, one_shot, level);
        if (loop != 0) audio_call(sk_self, audio_slot::LOOP_B_START, car, loop);
        PUT(RACE_CAR_SCRAPE_SOUND, state, loop);
    } else if (loop != GET(RACE_CAR_SCRAPE_SOUND, state)) {
        audio_call(sk_self, audio_slot::LOOP_B_STOP, car);
        if (loop != 0) audio_call(sk_self, audio_slot::LOOP_B_START, car, loop);
        PUT(RACE_CAR_SCRAPE_SOUND, state, loop);
    }
    audio_call(sk_self, audio_slot::LOOP_B_LEVEL, car, level);
    PUT(RACE_CAR_SCRAPE_LEFT, state, SCRAPE_MS);
    CHARGE(4);
}

// The collision sound of the body-pair contact record a0: of the two owning actors the one at
// the higher address (the higher car index) gets a tone-variant sound whose kind and level
// follow the bodies' relative speed; below ten speed units nothing sounds.
void F_80035c7c(void) { ENTRY(80035c7c);
    uint32_t record = R[4];
    CHARGE(3);
    if (silenced()) return;
    uint32_t a = GET(PAIR_CONTACT_BODY_1, record), b = GET(PAIR_CONTACT_BODY_2, record);
    uint32_t actor_a = GET(BODY_ACTOR, a), actor_b = GET(BODY_ACTOR, b);
    uint32_t actor = actor_a > actor_b ? actor_a : actor_b;
    CHARGE(8);
    if (actor == 0) return;
    uint32_t v[3] = {0, 0, 0};
    uint32_t motion_a = GET(BODY_MOTION, a), motion_b = GET(BODY_MOTION, b);
    if (motion_a != 0)
        for (uint32_t k = 0; k < 3; k++) v[k] = GET(RB_VELOCITY, motion_a, k);
    if (motion_b != 0)
        for (uint32_t k = 0; k < 3; k++) v[k] -= GET(RB_VELOCITY, motion_b, k);
    uint32_t sp = frame_open(SPEED_FRAME);
    for (uint32_t k = 0; k < 3; k++) SW(sp + SPEED_VECTOR + 4 * k, v[k]);
    R[4] = sp + SPEED_VECTOR;
    CHARGE(20);
    CALL(80026650);
    int32_t speed = (int32_t)R[2];
    frame_close(sp, SPEED_FRAME);
    CHARGE(3);
    if (speed <= THRESHOLD_10) return;
    uint32_t kind;
    int32_t level;
    if (speed < THRESHOLD_20) {
        kind = KIND_LIGHT;
        level = speed / LEVEL_DIVISOR_LIGHT;
    } else if (speed < THRESHOLD_50) {
        kind = KIND_MEDIUM;
        level = speed / LEVEL_DIVISOR_MEDIUM;
    } else {
        kind = KIND_HEAVY;
        level = speed / LEVEL_DIVISOR_HEAVY;
    }
    CHARGE(8);
    audio_call(sk_self, audio_slot::VARIANT_START, GET(ACTOR_INDEX, actor), kind, (uint32_t)level);
    CHARGE(2);
}

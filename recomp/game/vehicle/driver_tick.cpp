// One race tick of every car: the driver tick with each actor's wreck, grace and boost
// timers, the driving step of a car driven through its control fields (respawns, boost
// button, respawn pose, brake damping, dynamics, air control, landing, replay triggers,
// braking flag, stuck detection), the computer-driven step and the empty step of drive mode 0.
#include "recomp/game/vehicle/vehicle.h"

namespace {

constexpr uint32_t WRECK_VOICE_MS = 500, WRECK_RESPAWN_MS = 3000, WRECK_RESET_MS = 999;
constexpr uint32_t WRECK_VOICE_KIND = 0;
constexpr uint32_t AI_TICK_MS = 25;                    // the computer drivers' pass always takes 25 ms
constexpr int32_t UPRIGHT = 4033;                      // third axis within about 10 degrees of the world's
constexpr uint32_t OPTION_UNLIMITED_BOOSTS = 0x40;
constexpr uint32_t NO_BOOST_SOUND = 44;
constexpr uint32_t FLAG_GROUND_SURFACE = 0x20;
constexpr uint32_t STATE_BRAKING = 4;
constexpr uint32_t REPLAY_AIR_MS = 500, REPLAY_CLEAR_MS = 500, REPLAY_WRECK_MS = 500;
constexpr int32_t STUCK_PEDAL = 2048;
constexpr uint32_t STUCK_STEP_MS = 25;                 // a constant, not the tick length
constexpr uint32_t STUCK_COLLISION_MS = 99, STUCK_ASSIST_MS = 500;

// Brake damping: the pedal above 0.2 (0x2000000 / 0xA000) and momentum times 0.9
// (0x9000000 / 0xA000), as the game forms both.
uint32_t damping_pedal(void) { return 0x2000000u / 0xA000u; }
uint32_t damping_factor(void) { return 0x9000000u / 0xA000u; }

bool all_contacts_down(uint32_t a) { return GET(ACTOR_GROUNDED_COUNT, a) == GET(ACTOR_CONTACT_COUNT, a); }
bool upright(uint32_t a) { return (int32_t)GET(ACTOR_ORIENTATION, a, 8) > UPRIGHT; }
uint32_t cell_record(uint32_t a) { return GET(BODY_CELL, GET(ACTOR_BODY_ADDRESS, a)); }

void respawn(uint32_t sk_self, uint32_t a) {
    R[4] = a;
    CHARGE(2);
    CALL(80041384);
}

// Keeps the car's pose and its body's cell as the respawn point.
void capture_respawn_pose(uint32_t a) {
    for (uint32_t i = 0; i < 4; i++) PUT(ACTOR_RESPAWN_POSITION, a, i, GET(ACTOR_POSITION, a, i));
    for (uint32_t i = 0; i < 9; i++) PUT(ACTOR_RESPAWN_ORIENTATION, a, i, GET(ACTOR_ORIENTATION, a, i));
    PUT(ACTOR_RESPAWN_CELL, a, GET(CELL_IDENTIFIER, cell_record(a)));
    CHARGE(30);
}

void orientation_update(uint32_t sk_self, uint32_t a, uint32_t dt) {
    R[4] = a + ACTOR_BODY_STATE;
    R[5] = dt;
    CHARGE(4);
    CALL(8006c504);
}

void orthonormalise(uint32_t sk_self, uint32_t a) {
    R[4] = a + ACTOR_TRANSFORM;
    CHARGE(3);
    CALL(80025be4);
}

uint32_t race_clock(uint32_t sk_self) {
    CHARGE(2);
    CALL(8006122c);
    return R[2];
}

void replay_snapshot_by_chance(uint32_t sk_self) {
    if (random_below(sk_self, 2) == 0) {
        CHARGE(2);
        CALL(8007feb0);
    }
}

// The boost button's rising edge: a boost fired (free with unlimited boosts, else spent when
// it took), or the empty sound for this machine's driver.
void boost_press(uint32_t sk_self, uint32_t a) {
    CHARGE(4);
    if (GET(RACE_OPTION_BITS) & OPTION_UNLIMITED_BOOSTS) {
        R[4] = a;
        CHARGE(2);
        CALL(80049440);
    } else if (GET(ACTOR_BOOST_COUNT, a) != 0) {
        R[4] = a;
        CHARGE(2);
        CALL(80049440);
        if ((R[2] & 0xFF) != 0) PUT(ACTOR_BOOST_COUNT, a, GET(ACTOR_BOOST_COUNT, a) - 1);
        CHARGE(5);
    } else if (local_car(GET(ACTOR_INDEX, a))) {
        sound_effect(sk_self, NO_BOOST_SOUND, 0, FULL);
    }
    PUT(ACTOR_BOOST_CALLOUT_DONE, a, 1);
    CHARGE(2);
}

// The driving step's work between the swaps of the cosmetic seed.
void driving_step(uint32_t sk_self, uint32_t a, uint32_t dt) {
    CHARGE(4);
    if (GET(ACTOR_RESPAWN_REQUEST, a) != 0) {
        respawn(sk_self, a);
        PUT(ACTOR_RESPAWN_REQUEST, a, 0);
    } else if (GET(ACTOR_WRECKED, a) != 0) {
        CHARGE(4);
        if (GET(ACTOR_RESET_BUTTON, a) != 0 && GET(ACTOR_WRECK_TIME, a) > WRECK_RESET_MS) respawn(sk_self, a);
    } else if (GET(ACTOR_RESET_BUTTON, a) != 0 && GET(ACTOR_RESPAWN_GRACE_TIMER, a) == 0) {
        CHARGE(6);
        if (!all_contacts_down(a) || (int32_t)GET(ACTOR_SPEED, a) < (int32_t)mph(10)) respawn(sk_self, a);
    }

    CHARGE(2);
    if (GET(ACTOR_WRECKED, a) == 0) {
        CHARGE(4);
        if (GET(ACTOR_BOOST_BUTTON, a) != 0 && GET(ACTOR_BOOST_BUTTON_LAST, a) == 0) boost_press(sk_self, a);
        PUT(ACTOR_FURTHER_BUTTON_LAST, a, GET(ACTOR_FURTHER_BUTTON, a));
        PUT(ACTOR_BOOST_BUTTON_LAST, a, GET(ACTOR_BOOST_BUTTON, a));
        bool capture = (all_contacts_down(a) && upright(a) && GET(CELL_NO_RESPAWN, cell_record(a)) == 0 &&
                        GET(ACTOR_WRECKED, a) == 0 && (GET(ACTOR_FLAGS, a) & FLAG_GROUND_SURFACE) &&
                        (int32_t)GET(ACTOR_SPEED, a) > (int32_t)mph(5)) ||
                       GET(ACTOR_RESPAWN_CELL, a) == NO_RESPAWN_CELL;
        CHARGE(24);
        if (capture) capture_respawn_pose(a);

        CHARGE(8);
        if (GET(ACTOR_PICKUP_BRAKE_DAMPING, a) != 0 &&
            (GET(ACTOR_HANDBRAKE, a) != 0 || (int32_t)GET(ACTOR_BRAKE, a) > (int32_t)damping_pedal()) &&
            all_contacts_down(a)) {
            uint32_t forward = 0;
            for (uint32_t i = 0; i < 3; i++) forward += fixed_mul(GET(ACTOR_VELOCITY, a, i), GET(ACTOR_ORIENTATION, a, 3 * i + 1));
            CHARGE(12);
            if ((int32_t)forward > 0) {
                for (uint32_t i = 0; i < 3; i++)
                    PUT(ACTOR_MOMENTUM, a, i, fixed_mul(GET(ACTOR_MOMENTUM, a, i), damping_factor()));
                CHARGE(12);
            }
        }
        CHARGE(3);
        if (GET(ACTOR_AT_REST, a) == 0) {
            R[4] = a;
            CHARGE(2);
            CALL(800427a8);
        }
        CHARGE(3);
        if (GET(ACTOR_GROUNDED_COUNT, a) != 0) {
            PUT(ACTOR_AIR_CONTROL_ARMING, a, 0);
            PUT(ACTOR_AIR_HOLD_ACTIVE, a, 0);
            CHARGE(2);
        } else if (track_mods_body_landed(a) == 0) {
            air_control_body(a);
        }
    }

    // Replay: a player's car high in a jump, clear of objects, that starts to come down.
    bool trigger = false;
    CHARGE(8);
    if ((GET(ACTOR_FLAGS, a) & FLAG_PLAYER) && GET(ACTOR_AIRBORNE, a) != 0 && GET(ACTOR_AIR_TIME, a) > REPLAY_AIR_MS &&
        (int32_t)GET(ACTOR_VELOCITY, a, 2) > 0)
        trigger = race_clock(sk_self) - GET(ACTOR_LAST_COLLISION_TIME, a) > REPLAY_CLEAR_MS;
    orientation_update(sk_self, a, dt);
    CHARGE(4);
    if (trigger && (int32_t)GET(ACTOR_VELOCITY, a, 2) < 0) replay_snapshot_by_chance(sk_self);
    CHARGE(6);
    if ((GET(ACTOR_FLAGS, a) & FLAG_PLAYER) && GET(ACTOR_WRECKED, a) != 0 && GET(ACTOR_WRECK_TIME, a) == REPLAY_WRECK_MS)
        replay_snapshot_by_chance(sk_self);

    CHARGE(3);
    if (GET(ACTOR_AT_REST, a) == 0) {
        orthonormalise(sk_self, a);
        R[4] = a;
        CHARGE(2);
        CALL(80044fc4);
    }
    CHARGE(3);
    if (GET(ACTOR_WRECKED, a) == 0) {
        CHARGE(3);
        if ((GET(ACTOR_FLAGS, a) & FLAG_PLAYER) && track_mods_body_landed(a) == 0) landing_body(a, dt);
        CHARGE(4);
        if (GET(ACTOR_THROTTLE, a) != 0 || GET(ACTOR_BRAKE, a) != 0) PUT(ACTOR_AT_REST, a, 0);
    }

    uint32_t pedal = GET(ACTOR_REVERSE, a) != 0 ? GET(ACTOR_THROTTLE, a) : GET(ACTOR_BRAKE, a);
    uint32_t state = GET(ACTOR_STATE_FLAGS, a) & ~STATE_BRAKING;
    if ((int32_t)pedal > 0 && GET(ACTOR_WRECKED, a) == 0) state |= STATE_BRAKING;
    PUT(ACTOR_STATE_FLAGS, a, state);
    CHARGE(12);

    uint32_t steer = GET(ACTOR_STEER, a);
    uint32_t steer_size = (int32_t)steer < 0 ? 0u - steer : steer;
    bool stuck = (int32_t)GET(ACTOR_THROTTLE, a) > STUCK_PEDAL && (int32_t)steer_size > STUCK_PEDAL && all_contacts_down(a) &&
                 (int32_t)GET(ACTOR_SPEED, a) < (int32_t)mph(5) &&
                 race_clock(sk_self) - GET(ACTOR_LAST_COLLISION_TIME, a) <= STUCK_COLLISION_MS;
    PUT(ACTOR_STUCK_TIMER, a, stuck ? GET(ACTOR_STUCK_TIMER, a) + STUCK_STEP_MS : 0);
    CHARGE(20);
    if (GET(ACTOR_STUCK_TIMER, a) > STUCK_ASSIST_MS) {
        R[4] = a;
        CHARGE(2);
        CALL(8004b478);
    }
}

} // namespace

// Driving step, a0 = the actor, a1 = dt: one tick of a car driven through its control fields.
// Online every random draw of the step, its callees' included, comes from the cosmetic seed.
void F_8003fbe4(void) { ENTRY(8003fbe4);
    uint32_t a = R[4], dt = R[5];
    cosmetic_seed seed = cosmetic_seed_in();
    driving_step(sk_self, a, dt);
    cosmetic_seed_out(seed);
    CHARGE(2);
}

// Computer-driven step, a0 = the actor, a1 = dt: the requested respawn with the driver's route
// state handed back, the respawn pose with a copy of that state, and the orientation while
// the car lies wrecked or has finished.
void F_80040494(void) { ENTRY(80040494);
    uint32_t a = R[4], dt = R[5];
    CHARGE(4);
    if (GET(ACTOR_RESPAWN_REQUEST, a) != 0) {
        respawn(sk_self, a);
        R[4] = a;
        R[5] = a + ACTOR_RESPAWN_ROUTE_STATE;
        CHARGE(3);
        CALL(8007a958);
        PUT(ACTOR_RESPAWN_REQUEST, a, 0);
    }
    bool capture = (all_contacts_down(a) && upright(a) && GET(ACTOR_WRECKED, a) == 0 &&
                    (GET(ACTOR_FLAGS, a) & FLAG_GROUND_SURFACE)) ||
                   GET(ACTOR_RESPAWN_CELL, a) == NO_RESPAWN_CELL;
    CHARGE(16);
    if (capture) {
        capture_respawn_pose(a);
        R[4] = a;
        CHARGE(2);
        CALL(8007a92c);
        uint32_t from = R[2];
        for (uint32_t i = 0; i < ROUTE_STATE_SIZE; i += 4) SW(a + ACTOR_RESPAWN_ROUTE_STATE + i, LW(from + i));
        CHARGE(ROUTE_STATE_SIZE);
    }
    CHARGE(4);
    if (GET(ACTOR_WRECKED, a) != 0 || GET(ACTOR_FINISHED, a) != 0) {
        orientation_update(sk_self, a, dt);
        orthonormalise(sk_self, a);
    }
    CHARGE(2);
}

// The step of drive mode 0: nothing.
void F_80040644(void) { ENTRY(80040644); CHARGE(2); }

// Driver tick, a0 = tick length in ms: the custom track's computer drivers, then per actor in
// index order its wreck, grace and boost timers and its step by drive mode, then the
// computer drivers' two passes and the race positions.
void F_8004064c(void) { ENTRY(8004064c);
    uint32_t tick_ms = R[4];
    track_mods_ai_tick(tick_ms);
    uint32_t dt = tick_dt(tick_ms);
    CHARGE(8);
    // The count is the set-up's, at most six actors.
    for (uint32_t i = 0; i < ACTOR_MAX && i < GET(ACTOR_COUNT); i++) {
        uint32_t a = actor_address(i);
        CHARGE(6);
        if (GET(ACTOR_WRECKED, a) != 0) {
            PUT(ACTOR_WRECK_TIME, a, GET(ACTOR_WRECK_TIME, a) + tick_ms);
            CHARGE(6);
            if (GET(ACTOR_WRECK_TIME, a) >= WRECK_VOICE_MS && GET(ACTOR_WRECK_VOICE_PENDING, a) != 0) {
                R[4] = WRECK_VOICE_KIND;
                CHARGE(2);
                CALL(80036484);
                PUT(ACTOR_WRECK_VOICE_PENDING, a, 0);
            }
            CHARGE(3);
            if (GET(ACTOR_WRECK_TIME, a) >= WRECK_RESPAWN_MS) PUT(ACTOR_RESPAWN_REQUEST, a, 1);
        }
        uint32_t grace = GET(ACTOR_RESPAWN_GRACE_TIMER, a);
        CHARGE(3);
        if (grace != 0) {
            if (tick_ms < grace) {
                PUT(ACTOR_RESPAWN_GRACE_TIMER, a, grace - tick_ms);
            } else {
                PUT(ACTOR_RESPAWN_GRACE_TIMER, a, 0);
                uint32_t body = GET(ACTOR_BODY_ADDRESS, a);
                PUT(BODY_FLAGS, body, GET(BODY_FLAGS, body) & ~BODY_GRACE);
            }
            CHARGE(6);
        }
        CHARGE(6);
        if (GET(ACTOR_BOOST_ACTIVE, a) != 0 &&
            (int32_t)(GET(ACTOR_SPEED, a) + mph(30)) < (int32_t)GET(ACTOR_BOOST_SPEED, a)) {
            engine_for_car(sk_self, ENGINE_EFFECT_END, GET(ACTOR_INDEX, a));
            PUT(ACTOR_BOOST_ACTIVE, a, 0);
        }
        R[4] = a;
        R[5] = dt;
        uint32_t mode = GET(ACTOR_DRIVE_MODE, a);
        CHARGE(6);
        if (mode == DRIVE_COMPUTER) CALL(80040494);
        else if (mode == DRIVE_NONE) CALL(80040644);
        else if (mode == DRIVE_PLAYER) CALL(8003fbe4);
        BACKEDGE(4);
    }
    R[4] = AI_TICK_MS;
    CHARGE(2);
    CALL(80078ed8);
    CHARGE(2);
    CALL(8007937c);
    R[4] = tick_ms;
    CHARGE(2);
    CALL(800408cc);
    CHARGE(2);
}

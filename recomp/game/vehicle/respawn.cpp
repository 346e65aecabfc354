// Putting a car back on the track: to its saved respawn pose, or for the human player's car
// to the racing-line point the route search picks given the other cars, motionless, intact,
// with its loose parts removed, its effects reset, its engine sound restarted, a boost if it
// had none, and 2000 ms of grace.
#include "recomp/game/vehicle/vehicle.h"

namespace {

constexpr uint32_t WRECK_REQUESTS_CLEAR = 0xFFFFC7FFu; // flags less 0x800, 0x1000, 0x2000
constexpr uint32_t GRACE_MS = 2000;
constexpr uint32_t RESPAWN_SOUND = 13;
constexpr uint32_t SIDE_THRESHOLD_NUMERATOR = 4096u << 12, TENTHS = 40960; // 0.1
constexpr uint32_t ENTRY_SIZE = 16;

// The respawn's frame: the other cars' reference points (room for every record of the array,
// in case the respawned record is none of them), the racing-line placement and the side vector.
constexpr uint32_t RESPAWN_FRAME = 168;
constexpr uint32_t RESPAWN_CARS = 16, RESPAWN_PLACEMENT = 112, RESPAWN_SIDE = 148;
// The placement record the route search fills.
constexpr field<uint16_t> PLACEMENT_CELL{0};
constexpr field_array<int32_t> PLACEMENT_POSITION{4, 4};
constexpr field_array<int32_t> PLACEMENT_DIRECTION{20, 3};

uint32_t length_at(uint32_t sk_self, uint32_t at) {
    R[4] = at;
    CHARGE(2);
    CALL(80026650);
    return R[2];
}

// a x b with each product shifted on its own.
void cross(const uint32_t* a, const uint32_t* b, uint32_t* out) {
    out[0] = fixed_mul(a[1], b[2]) - fixed_mul(a[2], b[1]);
    out[1] = fixed_mul(a[2], b[0]) - fixed_mul(a[0], b[2]);
    out[2] = fixed_mul(a[0], b[1]) - fixed_mul(a[1], b[0]);
}

// The human player's car: the racing-line node the route search picks for the car's lap
// distance, clear of the other cars, becomes its respawn point, with the node's direction as
// the car's forward axis and a level side axis (unless the direction points almost straight up).
void racing_line_point(uint32_t sk_self, uint32_t sp, uint32_t a) {
    uint32_t n = 0, count = GET(ACTOR_COUNT);
    for (uint32_t i = 0; i < count && i < ACTOR_MAX; i++) {
        uint32_t other = actor_address(i);
        CHARGE(4);
        if (other == a) continue;
        uint32_t p[3];
        reference_point(other, p);
        for (uint32_t c = 0; c < 3; c++) SW(sp + RESPAWN_CARS + ENTRY_SIZE * n + 4 * c, p[c]);
        n++;
        BACKEDGE(12);
    }
    R[4] = GET(ACTOR_LAP_DISTANCE, a);
    R[5] = n;
    R[6] = sp + RESPAWN_CARS;
    R[7] = sp + RESPAWN_PLACEMENT;
    CHARGE(6);
    CALL(8007c418);
    if ((R[2] & 0xFF) == 0) return;
    uint32_t place = sp + RESPAWN_PLACEMENT;
    uint32_t d[3], up[3] = {0, 0, FULL}, side[3];
    read3(PLACEMENT_DIRECTION, place, d);
    cross(d, up, side);
    write3(field_array<int32_t>{RESPAWN_SIDE, 3}, sp, side);
    uint32_t threshold = SIDE_THRESHOLD_NUMERATOR / TENTHS;
    CHARGE(20);
    if ((int32_t)length_at(sk_self, sp + RESPAWN_SIDE) <= (int32_t)threshold) return;
    uint32_t len = length_at(sk_self, sp + RESPAWN_SIDE);
    for (uint32_t i = 0; i < 3; i++) side[i] = fixed_div(sk_self, side[i], len);
    uint32_t third[3];
    cross(side, d, third);
    for (uint32_t i = 0; i < 4; i++) PUT(ACTOR_RESPAWN_POSITION, a, i, GET(PLACEMENT_POSITION, place, i));
    PUT(ACTOR_RESPAWN_CELL, a, GET(PLACEMENT_CELL, place));
    for (uint32_t r = 0; r < 3; r++) {
        PUT(ACTOR_RESPAWN_ORIENTATION, a, 3 * r, side[r]);
        PUT(ACTOR_RESPAWN_ORIENTATION, a, 3 * r + 1, d[r]);
        PUT(ACTOR_RESPAWN_ORIENTATION, a, 3 * r + 2, third[r]);
    }
    CHARGE(50);
}

} // namespace

// Respawn, a0 = the actor.
void F_80041384(void) { ENTRY(80041384);
    uint32_t a = R[4];
    track_mods_reset_trace(a, sk_self, R[31]);
    uint32_t sp = frame_open(RESPAWN_FRAME);
    CHARGE(4);
    // A car respawned before it ever kept a pose (the custom track's contact pass can respawn
    // in the first world step) would go to the origin and link its body into cell -1: it keeps
    // its present pose and cell as the respawn point instead.
    if (GET(ACTOR_RESPAWN_CELL, a) == NO_RESPAWN_CELL) {
        for (uint32_t i = 0; i < 4; i++) PUT(ACTOR_RESPAWN_POSITION, a, i, GET(ACTOR_POSITION, a, i));
        for (uint32_t i = 0; i < 9; i++) PUT(ACTOR_RESPAWN_ORIENTATION, a, i, GET(ACTOR_ORIENTATION, a, i));
        PUT(ACTOR_RESPAWN_CELL, a, GET(CELL_IDENTIFIER, GET(BODY_CELL, GET(ACTOR_BODY_ADDRESS, a))));
        CHARGE(30);
    }
    if (GET(ACTOR_FLAGS, a) & FLAG_PLAYER) racing_line_point(sk_self, sp, a);

    for (uint32_t i = 0; i < 4; i++) PUT(ACTOR_POSITION, a, i, GET(ACTOR_RESPAWN_POSITION, a, i));
    for (uint32_t i = 0; i < 9; i++) PUT(ACTOR_ORIENTATION, a, i, GET(ACTOR_RESPAWN_ORIENTATION, a, i));
    PUT(ACTOR_AT_REST, a, 0);
    PUT(ACTOR_REST_WORD, a, 0);
    PUT(ACTOR_WRECKED, a, 0);
    PUT(ACTOR_WRECK_TIME, a, 0);
    PUT(ACTOR_FLAGS, a, GET(ACTOR_FLAGS, a) & WRECK_REQUESTS_CLEAR);
    R[4] = a;
    CHARGE(40);
    CALL(8007da78);
    engine_for_car(sk_self, ENGINE_EFFECT_RESET, GET(ACTOR_INDEX, a));
    engine_for_car(sk_self, ENGINE_EFFECT_END, GET(ACTOR_INDEX, a));

    for (uint32_t i = 0; i < 6; i++) {
        PUT(ACTOR_ANGULAR_MOMENTUM, a, i, 0);
        PUT(ACTOR_TORQUE_SUM, a, i, 0);
    }
    for (uint32_t i = 0; i < 3; i++) {
        PUT(ACTOR_MOMENTUM, a, i, 0);
        PUT(ACTOR_VELOCITY, a, i, 0);
        PUT(ACTOR_ANGULAR_VELOCITY, a, i, 0);
        PUT(ACTOR_FORCE_SUM, a, i, 0);
    }
    R[4] = a;
    R[5] = GET(ACTOR_RESPAWN_CELL, a);
    CHARGE(30);
    CALL(8004c5f4);

    uint32_t index = GET(ACTOR_INDEX, a);
    bool human = (GET(ACTOR_FLAGS, a) & FLAG_PLAYER) && local_car(index);
    PUT(ACTOR_AIRBORNE, a, 0);
    CHARGE(6);
    if (human) {
        sound_effect(sk_self, RESPAWN_SOUND, 0, FULL);
        // Only cars 0 and 1 have a camera: a camera snap for another index would write into
        // the actor array.
        if (index < CAMERA_AND_PAD_CARS) {
            R[4] = index;
            CHARGE(2);
            CALL(8003be8c);
        }
    }
    R[4] = GET(ACTOR_INDEX, a);
    R[5] = 0;
    audio_service(sk_self, AUDIO_ENGINE_START);
    uint32_t boosts = GET(ACTOR_BOOST_COUNT, a);
    PUT(ACTOR_SIDE_TIMER, a, 0);
    PUT(ACTOR_END_TIMER, a, 0);
    PUT(ACTOR_ROOF_TIMER, a, 0);
    CHARGE(6);
    if (boosts == 0) {
        R[4] = a;
        R[5] = 1;
        CHARGE(2);
        CALL(8003c850);
    }
    R[4] = a;
    CHARGE(2);
    CALL(80067d50);
    PUT(ACTOR_RESPAWN_GRACE_TIMER, a, GRACE_MS);
    uint32_t body = GET(ACTOR_BODY_ADDRESS, a);
    PUT(BODY_FLAGS, body, GET(BODY_FLAGS, body) | BODY_GRACE);
    CHARGE(8);
    for (uint32_t k = 0; contact_in_use(a, k); k++) {
        PUT(CONTACT_TOUCHING, contact_address(a, k), 0);
        BACKEDGE(6);
    }
    PUT(ACTOR_RESPAWN_MARK, a, 1);
    PUT(ACTOR_AIR_HOLD_ACTIVE, a, 0);
    frame_close(sp, RESPAWN_FRAME);
    CHARGE(4);
    track_mods_spawn(a);
}

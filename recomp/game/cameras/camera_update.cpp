// The per-tick update of every view camera: the intro fly-by or the target copies, the
// camera mode through the game's jump table, and the common tail (impact shake, end of a
// snap, automatic choice or view button). The five case entries of the jump table continue
// the update from their mode body on the head's frame and registers.
#include "recomp/game/cameras/cameras.h"

namespace {

constexpr uint32_t sk_self = CAMERA_UPDATE;

constexpr uint32_t MODE_LAST = 4;
constexpr uint32_t ROAD_FRAME_WANTED = 0x10;
constexpr uint32_t THOUSAND = 4096000;   // 1000.0
constexpr uint32_t SHAKE_CENTRE = 125;   // the random offset runs from -125 to timer - 126
constexpr uint32_t SHAKE_DIVISOR = 40960; // 10.0: a tenth of a world unit per step

// The impact shake: three random offsets of up to 12.5 units, one per axis, for this tick's
// position only. Online the draws come from the cosmetic seed, held in the game's seed word
// for them: the shake runs only on the peer whose local player was hit, and draws from the
// game's seed would make the peers' races part.
void impact_shake(uint32_t camera, uint32_t dt) {
    uint32_t timer = GET(CAMERA_IMPACT_TIMER, camera);
    CHARGE(4);
    if (!(dt < timer)) {
        PUT(CAMERA_IMPACT_TIMER, camera, 0);
        CHARGE(2);
        return;
    }
    const bool cosmetic = multiplayer_race_mode != 0;
    uint32_t game_seed = 0;
    CHARGE(2);
    if (cosmetic) {
        game_seed = GET(RANDOM_SEED);
        PUT(RANDOM_SEED, mp_cosmetic_rng_seed);
        CHARGE(4);
    }
    for (uint32_t axis = 0; axis < 3; axis++) {
        R[4] = GET(CAMERA_IMPACT_TIMER, camera);
        CHARGE(4);
        CALL_AT(ENGINE_SERVICE_TABLE + ENGINE_RANDOM_SLOT);
        uint32_t offset = fixed_div(sk_self, (R[2] - SHAKE_CENTRE) * ONE, SHAKE_DIVISOR);
        if (axis == 2) PUT(CAMERA_IMPACT_TIMER, camera, GET(CAMERA_IMPACT_TIMER, camera) - dt);
        PUT(CAMERA_POSITION, camera, axis, GET(CAMERA_POSITION, camera, axis) + offset);
        CHARGE(14);
    }
    // The swap back follows the swap at the start, whatever the flag says by now.
    if (cosmetic) {
        mp_cosmetic_rng_seed = GET(RANDOM_SEED);
        PUT(RANDOM_SEED, game_seed);
        CHARGE(4);
    }
}

// The view button steps the camera to its next camera style on a press; a held control is
// seen once. A change of view ends the blend out of the intro.
void view_button(uint32_t camera) {
    uint32_t held = GET(CAMERA_VIEW_BUTTON, camera);
    CHARGE(4);
    if (held == GET(CAMERA_PREVIOUS_BUTTON, camera)) return;
    if (held) {
        DIVU(GET(CAMERA_VIEW_INDEX, camera) + 1, GET(CAMERA_STYLE_COUNT));
        PUT(CAMERA_VIEW_INDEX, camera, HI);
        PUT(CAMERA_MODE, camera, GET(STYLE_MODE, GET(CAMERA_STYLE_TABLE) + CAMERA_STYLE_SIZE * GET(CAMERA_VIEW_INDEX, camera)));
        PUT(CAMERA_SNAP, camera, 1);
        CHARGE(14);
        if (GET(CAMERA_BLEND_TIMER, camera) != 0) {
            // Online the car's grounded count is simulation state that both peers must keep
            // alike, and only the local player's camera takes the press: the byte is left.
            if (!multiplayer_race_mode) PUT(ACTOR_GROUNDED_COUNT, R[REG_TARGET], GET(ACTOR_CONTACT_COUNT, R[REG_TARGET]));
            PUT(CAMERA_BLEND_TIMER, camera, 0);
            CHARGE(6);
        }
    }
    PUT(CAMERA_PREVIOUS_BUTTON, camera, held);
    CHARGE(2);
}

// The tail every mode body joins: the shake, the end of a snap, then the automatic choice or
// the view button.
void camera_tail(uint32_t sp) {
    uint32_t camera = LW(sp + UF_CAMERA), dt = LW(sp + UF_DT);
    CHARGE(2);
    impact_shake(camera, dt);
    camera = LW(sp + UF_CAMERA);
    PUT(CAMERA_SNAP, camera, 0);
    CHARGE(4);
    if (GET(NO_HUMAN_DRIVER_FLAG)) {
        R[4] = camera;
        R[5] = LW(sp + UF_DT);
        CHARGE(4);
        CALL(8003a690);
    } else {
        view_button(camera);
    }
}

// The target's state into the frame: its point, orientation, velocity and flags (the road
// frame forced on a custom track), the countdown byte and the words the chase camera reads.
void copy_target(uint32_t sp, uint32_t camera) {
    R[4] = GET(CAMERA_TARGET, camera);
    CHARGE(3);
    CALL(8004613c);
    uint32_t target = R[REG_TARGET] = R[2];
    for (uint32_t k = 0; k < 3; k++)
        SW(sp + UF_TARGET_POINT + 4 * k, GET(ACTOR_POSITION, target, k) + GET(ACTOR_REFERENCE_OFFSET, target, k));
    for (uint32_t k = 0; k < 9; k++) SH(sp + UF_TARGET_MATRIX + 2 * k, GET(ACTOR_ORIENTATION, target, k));
    for (uint32_t k = 0; k < 4; k++) SW(sp + UF_TARGET_VELOCITY + 4 * k, GET(ACTOR_VELOCITY, target, k));
    uint32_t flags = GET(ACTOR_FLAGS, target);
    CHARGE(52);
    if (track_mods_active()) flags |= ROAD_FRAME_WANTED;
    SW(sp + UF_TARGET_FLAGS, flags);
    SB(sp + UF_COUNTDOWN, 1);
    CHARGE(6);
    CALL(80034e88);
    target = R[REG_TARGET];
    CHARGE(3);
    if ((R[2] & 0xFF) != 0) SB(sp + UF_COUNTDOWN, GET(ACTOR_AT_REST, target));
    SB(sp + UF_BOOST_ACTIVE, GET(ACTOR_BOOST_ACTIVE, target));
    R[REG_GROUNDED] = GET(ACTOR_GROUNDED_COUNT, target);
    SW(sp + UF_BOOST_SPEED, GET(ACTOR_BOOST_SPEED, target));
    SW(sp + UF_SPEED, GET(ACTOR_SPEED, target));
    CHARGE(10);
}

constexpr int SAVED_REGISTERS = 8; // s0 .. s7

// The update and its five case entries: `entry` is the address it is entered at.
void update_body(uint32_t entry) {
    uint32_t sp, camera, mode, target;
    sp = R[29];
    switch (entry) {
    case CASE_CAR_MOUNTED: goto car_mounted;
    case CASE_CHASE: goto chase;
    case CASE_FIXED_TRACKSIDE: goto fixed_trackside;
    case CASE_TRACKSIDE_LOOK_AT: goto trackside_look_at;
    case CASE_FROZEN: goto frozen;
    default: break;
    }

    // Prologue: the frame, the rate factor (1000 / dt in 20.12) and the first camera.
    sp = frame_open(UPDATE_FRAME);
    SW(sp + UF_DT, R[4]);
    frame_save(sp, UF_SAVED_RA, 31);
    frame_save(sp, UF_SAVED_S8, 30);
    for (int k = 0; k < SAVED_REGISTERS; k++) frame_save(sp, UF_SAVED_S0 + 4 * (uint32_t)k, 16 + k);
    R[REG_RATE] = fixed_div(sk_self, THOUSAND, LW(sp + UF_DT) << 12);
    SW(sp + UF_CAMERA, CAMERA_RECORDS);
    SW(sp + UF_INDEX, 0);
    CHARGE(22);
    if (GET(VIEW_COUNT) == 0) goto epilogue;
    R[REG_BOUND_HIGH] = QUOTIENT_BOUND_HIGH;
    R[REG_BOUND_LOW] = QUOTIENT_BOUND_LOW;
    SW(sp + UF_RATE_COARSE, R[REG_RATE] + R[REG_BOUND_LOW] > R[REG_BOUND_HIGH] ? 1 : 0);
    SW(sp + UF_WANTED_POINTER, sp + UF_WANTED);
    R[REG_CAMERA_76] = CAMERA_RECORDS + 76;
    SW(sp + UF_POSITION_POINTER, CAMERA_RECORDS + 4);
    CHARGE(10);

camera_top:
    camera = LW(sp + UF_CAMERA);
    CHARGE(3);
    if (GET(CAMERA_INTRO_FLAG, camera)) {
        CALL(8003abec);
        CHARGE(2);
        if (R[2] != 0) {
            R[4] = LW(sp + UF_CAMERA);
            CHARGE(2);
            CALL(8003acbc);
            goto next_camera;
        }
    }
    copy_target(sp, LW(sp + UF_CAMERA));
    camera = LW(sp + UF_CAMERA);
    mode = GET(CAMERA_MODE, camera);
    CHARGE(4);
    if (mode > MODE_LAST) goto tail;
    target = GET(CAMERA_MODE_JUMP_TABLE, mode);
    CHARGE(4);
    switch (target) {
    case CASE_CAR_MOUNTED: goto car_mounted;
    case CASE_CHASE: goto chase;
    case CASE_FIXED_TRACKSIDE: goto fixed_trackside;
    case CASE_TRACKSIDE_LOOK_AT: goto trackside_look_at;
    case CASE_FROZEN: goto frozen;
    default: psx_jump(target); return; // the frame stays open for the routine jumped to
    }

car_mounted:
    camera_car_mounted(sp);
    goto tail;
chase:
    camera_chase(sp);
    goto tail;
fixed_trackside:
    camera_fixed_trackside(sp);
    goto tail;
trackside_look_at:
    camera_trackside_look_at(sp);
    goto tail;
frozen:
    // The frozen camera keeps its pose of the previous tick.
    R[4] = LW(sp + UF_CAMERA);
    R[5] = R[REG_RATE];
    CHARGE(4);
    CALL(8003abe4);

tail:
    camera_tail(sp);

next_camera:
    SW(sp + UF_POSITION_POINTER, LW(sp + UF_POSITION_POINTER) + CAMERA_RECORD_SIZE);
    SW(sp + UF_CAMERA, LW(sp + UF_CAMERA) + CAMERA_RECORD_SIZE);
    R[REG_CAMERA_76] += CAMERA_RECORD_SIZE;
    SW(sp + UF_INDEX, LW(sp + UF_INDEX) + 1);
    CHARGE(12);
    if (LW(sp + UF_INDEX) < GET(VIEW_COUNT)) {
        EVENT_CHECK();
        goto camera_top;
    }

epilogue:
    frame_restore(sp, UF_SAVED_RA, 31);
    frame_restore(sp, UF_SAVED_S8, 30);
    for (int k = 0; k < SAVED_REGISTERS; k++) frame_restore(sp, UF_SAVED_S0 + 4 * (uint32_t)k, 16 + k);
    frame_close(sp, UPDATE_FRAME);
    CHARGE(13);
}

} // namespace

// The per-tick update of every view camera, a0 = the tick's length in ms.
void F_800369e4(void) { ENTRY(800369e4); update_body(sk_self); }
void F_80036c88(void) { ENTRY(80036c88); update_body(CASE_CAR_MOUNTED); }
void F_80036f20(void) { ENTRY(80036f20); update_body(CASE_CHASE); }
void F_80039320(void) { ENTRY(80039320); update_body(CASE_FIXED_TRACKSIDE); }
void F_80039360(void) { ENTRY(80039360); update_body(CASE_TRACKSIDE_LOOK_AT); }
void F_80039a70(void) { ENTRY(80039a70); update_body(CASE_FROZEN); }

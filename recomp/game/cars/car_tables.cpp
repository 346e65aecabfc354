// The race participants and the per-car tables: the set-up at race load (tables emptied, the
// level-of-detail thresholds for the number of views), the clears, the ground plane and
// shadow flag the simulation reports, a car's visual state set up once its models are in
// place, and the table look-up every module finds a car's model through.
#include "recomp/game/cars/cars_shared.h"

namespace {

constexpr uint32_t NEAR_ONE_VIEW = 1822500, FAR_ONE_VIEW = 7290000; // 1350 and 2700 squared
constexpr uint32_t NEAR_SPLIT = 3645000, FAR_SPLIT = 14580000;
constexpr uint32_t SIZE_DOUBLED = 8192;
constexpr uint32_t SIZE_THIRD = 0x1000000u / 0x3000u; // 1365
constexpr uint32_t SIZE_NORMAL = 4096;
constexpr uint32_t GROUND_PLANE_WORDS = 5;

constexpr uint32_t SETUP_FRAME = 24, SETUP_SAVED_RA = 20;

} // namespace

uint32_t cars_notes_given = 0;

// Race participants set-up, a0 = the human players: the visual states cleared and all made
// active, the car table emptied, the level-of-detail thresholds set for one view or several.
// An online race counts one human player whatever the roster says.
void F_80021708(void) { ENTRY(80021708);
    uint32_t n = R[4];
    uint32_t sp = frame_open(SETUP_FRAME);
    frame_save(sp, SETUP_SAVED_RA, 31);
    cars_notes_given = 0;
    CHARGE(4);
    if (multiplayer_race_mode != 0) {
        PUT(HUMAN_PLAYER_COUNT, 1);
        n = 1;
        CHARGE(3);
    }
    PUT(HUMAN_PLAYER_COUNT_COPY, n);
    CHARGE(2);
    CALL(800217c8);
    for (uint32_t car = 0; car < CAR_COUNT; car++) {
        for (uint32_t lod = 0; lod < CAR_LODS; lod++) SW(car_object_slot(car, lod), 0);
        BACKEDGE(8);
    }
    bool split = n > 1;
    PUT(LOD_NEAR_THRESHOLD, split ? NEAR_SPLIT : NEAR_ONE_VIEW);
    PUT(LOD_FAR_THRESHOLD, split ? FAR_SPLIT : FAR_ONE_VIEW);
    CHARGE(6);
    for (uint32_t car = 0; car < CAR_COUNT; car++) {
        PUT(CAR_VISUAL_ACTIVE, car_visual_state(car), 1);
        BACKEDGE(4);
    }
    frame_restore(sp, SETUP_SAVED_RA, 31);
    frame_close(sp, SETUP_FRAME);
    CHARGE(4);
}

// Clears the six visual states.
void F_800217c8(void) { ENTRY(800217c8);
    uint32_t sp = frame_open(SETUP_FRAME);
    frame_save(sp, SETUP_SAVED_RA, 31);
    byte_fill(sk_self, CAR_VISUAL_STATES, 0, CAR_COUNT * CAR_VISUAL_STATE_SIZE);
    frame_restore(sp, SETUP_SAVED_RA, 31);
    frame_close(sp, SETUP_FRAME);
    CHARGE(4);
}

// Clears the race's effect flag word, then the six shadow flags.
void F_800217f4(void) { ENTRY(800217f4);
    PUT(CAR_EFFECT_FLAGS, 0);
    for (uint32_t car = 0; car < CAR_COUNT; car++) PUT(CAR_SHADOW_FLAGS, car, 0);
    CHARGE(10);
}

// Engine service +192, a0 = car, a1 = shadow flag, a2 = five words: the car's shadow flag and
// the ground plane under it as the simulation reports them.
void F_80021830(void) { ENTRY(80021830);
    uint32_t car = R[4] & 0xFF, plane = R[6];
    PUT(CAR_SHADOW_FLAGS, car, R[5] & 0xFF);
    for (uint32_t k = 0; k < GROUND_PLANE_WORDS; k++) PUT(CAR_GROUND_PLANES, GROUND_PLANE_WORDS * car + k, LW(plane + 4 * k));
    CHARGE(14);
}

// Visual-state set-up of car a0 with the resource name at a1, once its models are in the car
// table: every loaded model linked to the car's visual state, which takes the car id, its
// index, the starting fades and modes and the size factor of the race's car-size options;
// the first n cars (n the human players) get their own view.
void F_80021888(void) { ENTRY(80021888);
    uint32_t car = R[4], name = R[5];
    uint32_t sp = frame_open(SETUP_FRAME);
    frame_save(sp, SETUP_SAVED_RA, 31);
    R[4] = name;
    CHARGE(4);
    CALL(80088370);
    uint32_t id = R[2] & 0xFF;
    CHARGE(2);
    for (uint32_t lod = 0; lod < CAR_LODS; lod++) {
        uint32_t model = LW(car_object_slot(car, lod));
        CHARGE(4);
        if (model == 0) continue;
        PUT(CAR_OBJECT_VISUAL, model, car_visual_state(car));
        uint32_t v = GET(CAR_OBJECT_VISUAL, model);
        PUT(CAR_VISUAL_CAR_ID, v, id);
        PUT(CAR_VISUAL_INDEX, v, car);
        PUT(CAR_VISUAL_ACTIVE, v, 1);
        PUT(CAR_VISUAL_ACCEPTS_POSES, v, 0);
        PUT(CAR_VISUAL_POSED_PARTS, v, 0);
        PUT(CAR_VISUAL_BODY_TARGET, v, 0);
        PUT(CAR_VISUAL_STREAK_TARGET, v, 0);
        PUT(CAR_VISUAL_STREAK_LEVEL, v, 0);
        PUT(CAR_VISUAL_STREAK_FADE, v, 0);
        PUT(CAR_VISUAL_PALETTE_CHOICE, v, 0);
        CHARGE(14);
        uint32_t size = SIZE_NORMAL;
        if (race_option(sk_self, 0x02) != 0 || race_option(sk_self, 0x20) != 0) size = SIZE_DOUBLED;
        else if (race_option(sk_self, 0x04) != 0) size = SIZE_THIRD;
        PUT(CAR_VISUAL_SIZE, GET(CAR_OBJECT_VISUAL, LW(car_object_slot(car, lod))), size);
        CHARGE(4);
    }
    uint32_t v = GET(CAR_OBJECT_VISUAL, LW(car_object_slot(car, 0)));
    PUT(CAR_VISUAL_OWN_VIEW, v, car < GET(HUMAN_PLAYER_COUNT_COPY) ? 1 : 0);
    frame_restore(sp, SETUP_SAVED_RA, 31);
    frame_close(sp, SETUP_FRAME);
    CHARGE(10);
}

// v0 = car a0's model for level of detail a1 (its low byte), as the table holds it.
void F_80021b58(void) { ENTRY(80021b58);
    R[2] = LW(CAR_OBJECT_TABLE + CAR_LODS * 4 * R[4] + 4 * (R[5] & 0xFF));
    CHARGE(6);
}

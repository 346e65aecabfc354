// The automatic camera of a race without a human driver: every 4000 ms it puts the camera on
// the level's camera start that the most cars are approaching within the camera range,
// watching the farthest of them, or else on a random camera style and a random car that is
// not waiting for its respawn.
#include "recomp/game/cameras/cameras.h"

namespace {

constexpr uint32_t CHOICE_MS = 4000;
constexpr uint32_t RANGE_UNIT = 0xC000;   // 12.0: the range counts twelve world units per unit of the camera range
constexpr uint32_t APPROACH_SPEED = 2048; // 0.5: the least speed toward the start that counts
constexpr uint32_t START_EXCLUDED = 2;    // flag of a camera start the choice never takes
constexpr uint32_t MODE_TRACKSIDE_LOOK = 3;
constexpr uint32_t DRAWS = 10;            // random draws of a fallback at most

// The choice's frame: the fifth argument of the camera start copy, the start's position,
// orientation, flags and projection words, and the vector from a car to the start.
constexpr uint32_t CHOICE_FRAME = 88;
constexpr uint32_t CF_POSITION = 24;
constexpr uint32_t CF_ORIENTATION = 40;
constexpr uint32_t CF_FLAGS = 60;
constexpr uint32_t CF_PROJECTION = 64;
constexpr uint32_t CF_TO_START = 68;
constexpr uint32_t CF_SAVED_RA = 84;

constexpr uint32_t sk_self = 0x8003A690u;

uint32_t random_below(uint32_t n) {
    R[4] = n;
    CHARGE(3);
    CALL_AT(ENGINE_SERVICE_TABLE + ENGINE_RANDOM_SLOT);
    return R[2];
}

uint32_t start_count(void) {
    CHARGE(2);
    CALL_AT(ENGINE_SERVICE_TABLE + ENGINE_START_COUNT_SLOT);
    return R[2] & 0xFF;
}

uint32_t actor_count(void) {
    CHARGE(2);
    CALL(8004616c);
    return R[2];
}

uint32_t actor(uint32_t index) {
    R[4] = index & 0xFF;
    CHARGE(3);
    CALL(8004613c);
    return R[2];
}

// The fallback style: a random entry of the style table with a non-zero mode byte. The draw
// stops after ten tries, as the car's draw does, so a table whose count is 0 or whose
// entries all have mode 0 cannot hold the race: then the first entry within the count with a
// non-zero mode is taken, else entry 0.
void choose_style(uint32_t camera) {
    uint32_t table = GET(CAMERA_STYLE_TABLE), count = GET(CAMERA_STYLE_COUNT);
    CHARGE(3);
    for (uint32_t draw = 0; draw < DRAWS; draw++) {
        uint32_t i = random_below(count);
        PUT(CAMERA_VIEW_INDEX, camera, i);
        uint32_t mode = GET(STYLE_MODE, table + CAMERA_STYLE_SIZE * GET(CAMERA_VIEW_INDEX, camera));
        CHARGE(8);
        if (mode != 0 && i < count) {
            PUT(CAMERA_MODE, camera, mode);
            CHARGE(2);
            return;
        }
        EVENT_CHECK();
    }
    uint32_t chosen = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (GET(STYLE_MODE, table + CAMERA_STYLE_SIZE * i) != 0) {
            chosen = i;
            break;
        }
        BACKEDGE(6);
    }
    PUT(CAMERA_VIEW_INDEX, camera, chosen);
    PUT(CAMERA_MODE, camera, GET(STYLE_MODE, table + CAMERA_STYLE_SIZE * chosen));
    CHARGE(8);
}

} // namespace

// The automatic camera choice for camera record a0 with frame time a1 (ms, unsigned); v0 =
// the choice timer left.
void F_8003a690(void) { ENTRY(8003a690);
    uint32_t camera = R[4], dt = R[5];
    uint32_t sp = frame_open(CHOICE_FRAME);
    frame_save(sp, CF_SAVED_RA, 31);
    CHARGE(6);
    if (GET(CAMERA_CHOICE_TIMER, camera) < dt) {
        uint32_t best = 0, best_start = 0, farthest_car = 0, chosen_car = 0;
        for (uint32_t s = 0; s < start_count(); s++) {
            R[4] = s & 0xFF;
            R[5] = sp + CF_POSITION;
            R[6] = sp + CF_ORIENTATION;
            R[7] = sp + CF_FLAGS;
            SW(sp + 16, sp + CF_PROJECTION);
            CHARGE(7);
            CALL_AT(ENGINE_SERVICE_TABLE + ENGINE_START_COPY_SLOT);
            if (LW(sp + CF_FLAGS) & START_EXCLUDED) {
                BACKEDGE(4);
                continue;
            }
            uint32_t range = FX_MUL(GET(CAMERA_RANGE) << 12, RANGE_UNIT);
            uint32_t start[3], approaching = 0, far = 0;
            get_vector(sp + CF_POSITION, start);
            CHARGE(10);
            for (uint32_t c = 0; c < actor_count(); c++) {
                uint32_t car = actor(c);
                uint32_t to_start[3], velocity[3];
                for (uint32_t k = 0; k < 3; k++) {
                    to_start[k] = start[k] - GET(ACTOR_POSITION, car, k);
                    velocity[k] = GET(ACTOR_VELOCITY, car, k);
                }
                put_vector(sp + CF_TO_START, to_start);
                uint32_t distance = vector_length(sk_self, sp + CF_TO_START);
                for (uint32_t k = 0; k < 3; k++) to_start[k] = fixed_div(sk_self, to_start[k], distance);
                CHARGE(24);
                if ((int32_t)distance < (int32_t)range) {
                    if ((int32_t)dot(to_start, velocity) > (int32_t)APPROACH_SPEED) {
                        if ((int32_t)far < (int32_t)distance) {
                            far = distance;
                            farthest_car = c;
                        }
                        approaching++;
                        CHARGE(6);
                    }
                }
                BACKEDGE(4);
            }
            if (best < approaching) {
                best = approaching;
                best_start = s;
                chosen_car = farthest_car;
                CHARGE(3);
            }
            BACKEDGE(4);
        }
        if (best != 0) {
            PUT(CAMERA_MODE, camera, MODE_TRACKSIDE_LOOK);
            PUT(CAMERA_TARGET, camera, chosen_car);
            PUT(CAMERA_VIEW_INDEX, camera, best_start);
            CHARGE(5);
        } else {
            choose_style(camera);
            for (uint32_t draw = 0; draw < DRAWS; draw++) {
                PUT(CAMERA_TARGET, camera, random_below(actor_count()));
                uint32_t car = actor(GET(CAMERA_TARGET, camera));
                CHARGE(4);
                if (GET(ACTOR_WRECKED, car) == 0) break;
                EVENT_CHECK();
            }
        }
        PUT(CAMERA_SNAP, camera, 1);
        PUT(CAMERA_CHOICE_TIMER, camera, CHOICE_MS);
        CHARGE(4);
    }
    uint32_t left = GET(CAMERA_CHOICE_TIMER, camera) - dt;
    PUT(CAMERA_CHOICE_TIMER, camera, left);
    frame_restore(sp, CF_SAVED_RA, 31);
    frame_close(sp, CHOICE_FRAME);
    RETURN(left, 6);
}

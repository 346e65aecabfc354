// The keyframed animations of a built-in track: one record per animated object, built from the
// level at race start, its time advanced with the race clock (freely in a loop, or by whole key
// segments during a run a surface trigger starts), its pose between the two keys around the
// time (linear position, spherical rotation) written into the object's transform.
#include "generated/recomp/game/pickups/track_animations.h"
#include "recomp/game/records/track_animation.h"
#include "recomp/game/system/system_core.h"

namespace {

// Engine service slots of the level's animations.
constexpr uint32_t LEVEL_ANIMATION_COUNT = 136, LEVEL_ANIMATION_ENTRY = 140, LEVEL_ANIMATION_KEY = 144;
constexpr uint32_t LEVEL_ANIMATION_POSE = 148;

// The pose update's frame: outgoing arguments up to sp + 36, then the interpolated position and
// rotation, the rotation matrix and its transpose (nine halfwords each).
constexpr uint32_t POSE_FRAME = 112, POSE_POSITION = 40, POSE_ROTATION = 56, POSE_MATRIX = 72, POSE_TRANSPOSE = 92;
constexpr uint32_t SETUP_FRAME = 24;

uint32_t record_of(uint32_t i) { return GET(TRACK_ANIMATION_ARRAY) + TRACK_ANIMATION_SIZE * i; }

uint32_t engine_service(uint32_t sk_self, uint32_t offset) {
    CHARGE(3);
    CALL_AT(ENGINE_SERVICE_TABLE + offset);
    return R[2];
}

// A level animation with a period of 0 or fewer than two keys cannot be divided into segments:
// the console code divided by zero for it. Such an animation stays at its first key.
bool animates(uint32_t r) { return GET(ANIM_PERIOD, r) != 0 && GET(ANIM_KEY_COUNT, r) >= 2; }

// Loads key j of animation i into the pair's position and rotation at `position` and `rotation`.
void load_key(uint32_t sk_self, uint32_t i, uint32_t j, uint32_t position, uint32_t rotation) {
    R[4] = i;
    R[5] = j;
    R[6] = position;
    R[7] = rotation;
    CHARGE(5);
    engine_service(sk_self, LEVEL_ANIMATION_KEY);
}

// A vector interpolation routine (position or rotation) of the two key vectors at a and b by f
// into out: A by value in a2, a3 and the stack words +16, +20, B at +24..+36.
void interpolate(uint32_t sk_self, void (**routine)(void), uint32_t sp, uint32_t out, uint32_t f, uint32_t a,
                 uint32_t b) {
    R[4] = out;
    R[5] = f;
    R[6] = LW(a);
    R[7] = LW(a + 4);
    SW(sp + 16, LW(a + 8));
    SW(sp + 20, LW(a + 12));
    for (uint32_t k = 0; k < 4; k++) SW(sp + 24 + 4 * k, LW(b + 4 * k));
    R[31] = sk_self;
    CHARGE(16);
    (*routine)();
}

} // namespace

// The animations' set-up at race start: one zeroed record per level animation with its period,
// key count, third value and id, keys 0 and 1 loaded and the position at key 0; v0 = 1, or 0
// when the heap has no room for the records.
void F_8007eff4(void) { ENTRY(8007eff4);
    uint32_t count = engine_service(sk_self, LEVEL_ANIMATION_COUNT);
    PUT(TRACK_ANIMATION_COUNT, count);
    CHARGE(3);
    if (count == 0) RETURN(1, 2);
    R[4] = count * TRACK_ANIMATION_SIZE;
    CHARGE(4);
    CALL(80012d50);
    uint32_t array = R[2];
    PUT(TRACK_ANIMATION_ARRAY, array);
    CHARGE(3);
    if (array == 0) RETURN(0, 2);
    R[4] = array;
    R[5] = 0;
    R[6] = count * TRACK_ANIMATION_SIZE;
    CHARGE(5);
    CALL(800a435c);
    uint32_t sp = frame_open(SETUP_FRAME);
    uint32_t still = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t r = record_of(i);
        SW(sp + 16, ANIM_ID.at(r));
        R[4] = i;
        R[5] = ANIM_PERIOD.at(r);
        R[6] = ANIM_KEY_COUNT.at(r);
        R[7] = ANIM_THIRD_VALUE.at(r);
        CHARGE(7);
        engine_service(sk_self, LEVEL_ANIMATION_ENTRY);
        load_key(sk_self, i, 0, r + ANIM_KEY_A_POSITION, r + ANIM_KEY_A_ROTATION);
        // A single key is loaded as both of the pair: there is no key 1 to read.
        load_key(sk_self, i, GET(ANIM_KEY_COUNT, r) >= 2 ? 1 : 0, r + ANIM_KEY_B_POSITION, r + ANIM_KEY_B_ROTATION);
        for (uint32_t k = 0; k < 4; k++) PUT(ANIM_POSITION, r, k, LW(r + ANIM_KEY_A_POSITION + 4 * k));
        if (!animates(r)) still++;
        BACKEDGE(12);
    }
    frame_close(sp, SETUP_FRAME);
    if (still != 0)
        psx_log("pickups: %u of %u level animations have no period or fewer than two keys; they stay still\n",
                still, count);
    RETURN(1, 3);
}

// The animations' release at race end: the records freed (the count stays until the next
// set-up).
void F_8007f150(void) { ENTRY(8007f150);
    CHARGE(3);
    if (GET(TRACK_ANIMATION_ARRAY) == 0) return;
    R[4] = GET(TRACK_ANIMATION_ARRAY);
    CHARGE(3);
    CALL(80012d70);
    PUT(TRACK_ANIMATION_ARRAY, 0);
    CHARGE(2);
}

// The animations' tick of each racing frame: the time since the last tick (race clock plus
// the race-state word) advances the free-running animations and the runs of the
// trigger-driven ones; a run's end stops its trigger's held sounds, a run going on hands them
// the new position.
void F_8007f17c(void) { ENTRY(8007f17c);
    CHARGE(3);
    if (GET(TRACK_ANIMATION_ARRAY) == 0) return;
    CHARGE(2);
    CALL(8006122c);
    uint32_t now = R[2];
    CHARGE(2);
    CALL(80061238);
    now += R[2];
    uint32_t dt = now - GET(TRACK_ANIMATION_LAST_TICK);
    PUT(TRACK_ANIMATION_LAST_TICK, now);
    CHARGE(6);
    if (dt == 0) return;
    for (uint32_t i = 0; i < GET(TRACK_ANIMATION_COUNT); i++) {
        const auto r = guest_view_at<28>(record_of(i));
        CHARGE(4);
        if (GET(ANIM_TRIGGERED, r) == 0) {
            PUT(ANIM_TIME, r, GET(ANIM_TIME, r) + dt);
            R[4] = i;
            CHARGE(4);
            CALL(8007f2a4);
        } else if (GET(ANIM_RUN_LEFT, r) != 0) {
            uint32_t left = GET(ANIM_RUN_LEFT, r);
            uint32_t step = dt < left ? dt : left;
            PUT(ANIM_TIME, r, GET(ANIM_TIME, r) + step);
            PUT(ANIM_RUN_LEFT, r, left - step);
            R[4] = i;
            CHARGE(10);
            CALL(8007f2a4);
            R[4] = GET(ANIM_RUN_TRIGGER, record_of(i));
            CHARGE(5);
            if (GET(ANIM_RUN_LEFT, record_of(i)) == 0) CALL(8006a424);
            else CALL(8006a4cc);
        }
        BACKEDGE(3);
    }
    CHARGE(2);
}

// The pose of animation a0 at its time (reduced into the loop): the key segment that holds it,
// its two keys loaded when the segment changed, the fraction of it passed; the position between
// the keys, the rotation by spherical interpolation turned into a matrix, both written into the
// object's transform.
void F_8007f2a4(void) { ENTRY(8007f2a4);
    uint32_t i = R[4];
    uint32_t r = record_of(i);
    CHARGE(4);
    if (!animates(r)) return;
    uint32_t period = GET(ANIM_PERIOD, r), segments = GET(ANIM_KEY_COUNT, r) - 1;
    uint32_t t = GET(ANIM_TIME, r) % period;
    PUT(ANIM_TIME, r, t);
    uint32_t k = t * segments / period;
    CHARGE(12);
    if (k != GET(ANIM_KEY_PAIR, r)) {
        load_key(sk_self, i, k, r + ANIM_KEY_A_POSITION, r + ANIM_KEY_A_ROTATION);
        load_key(sk_self, i, k + 1, r + ANIM_KEY_B_POSITION, r + ANIM_KEY_B_ROTATION);
        PUT(ANIM_KEY_PAIR, record_of(i), k);
        CHARGE(2);
    }
    r = record_of(i);
    uint32_t f = fixed_div(sk_self, (t * segments - period * k) * 4096u, period * 4096u);
    uint32_t sp = frame_open(POSE_FRAME);
    interpolate(sk_self, &psx_fn_8006b1a8, sp, sp + POSE_POSITION, f, r + ANIM_KEY_A_POSITION, r + ANIM_KEY_B_POSITION);
    r = record_of(i);
    for (uint32_t w = 0; w < 4; w++) PUT(ANIM_POSITION, r, w, LW(sp + POSE_POSITION + 4 * w));
    interpolate(sk_self, &psx_fn_8006ad78, sp, sp + POSE_ROTATION, f, r + ANIM_KEY_A_ROTATION, r + ANIM_KEY_B_ROTATION);
    SW(sp + 16, sp + POSE_MATRIX);
    for (uint32_t w = 0; w < 4; w++) R[4 + w] = LW(sp + POSE_ROTATION + 4 * w);
    CHARGE(8);
    CALL(8006abe4);
    for (uint32_t row = 0; row < 3; row++)
        for (uint32_t col = 0; col < 3; col++)
            SH(sp + POSE_TRANSPOSE + 2 * (3 * row + col), LHU(sp + POSE_MATRIX + 2 * (3 * col + row)));
    R[4] = i;
    R[5] = ANIM_POSITION.at(record_of(i), 0);
    R[6] = sp + POSE_TRANSPOSE;
    CHARGE(40);
    engine_service(sk_self, LEVEL_ANIMATION_POSE);
    frame_close(sp, POSE_FRAME);
    CHARGE(2);
}

// The current position of animation a0 into the four words at a1.
void F_8007f59c(void) { ENTRY(8007f59c);
    uint32_t r = record_of(R[4]), out = R[5];
    for (uint32_t k = 0; k < 4; k++) SW(out + 4 * k, GET(ANIM_POSITION, r, k));
    CHARGE(10);
}

// v0 = the index of the first animation whose id is a0, 0 when none has it (as for a match at
// index 0).
void F_8007f5e0(void) { ENTRY(8007f5e0);
    uint32_t id = R[4];
    CHARGE(3);
    if (GET(TRACK_ANIMATION_ARRAY) == 0) RETURN(0, 2);
    for (uint32_t i = 0; i < GET(TRACK_ANIMATION_COUNT); i++) {
        CHARGE(5);
        if (GET(ANIM_ID, record_of(i)) == id) RETURN(i, 2);
        EVENT_CHECK();
    }
    RETURN(0, 2);
}

// Marks animation a0 as driven by surface triggers; v0 = 1, or 0 for an index not below the
// count.
void F_8007f628(void) { ENTRY(8007f628);
    uint32_t i = R[4];
    CHARGE(3);
    // Without records (the set-up found no heap room) the console routine wrote below them.
    if (i >= GET(TRACK_ANIMATION_COUNT) || GET(TRACK_ANIMATION_ARRAY) == 0) RETURN(0, 2);
    PUT(ANIM_TRIGGERED, record_of(i), 1);
    RETURN(1, 4);
}

// Starts a run of a1 key segments (at most all of them) on animation a0 for trigger a2; v0 = 1,
// or 0 while a run still goes on. An animation that stays still has no runs.
void F_8007f670(void) { ENTRY(8007f670);
    uint32_t r = record_of(R[4]), segments = R[5], trigger = R[6];
    CHARGE(4);
    if (GET(ANIM_RUN_LEFT, r) != 0) RETURN(0, 2);
    if (!animates(r)) RETURN(0, 3);
    uint32_t last = GET(ANIM_KEY_COUNT, r) - 1;
    if (segments > last) segments = last;
    PUT(ANIM_RUN_LEFT, r, segments * GET(ANIM_PERIOD, r) / last);
    PUT(ANIM_RUN_TRIGGER, r, trigger);
    RETURN(1, 10);
}

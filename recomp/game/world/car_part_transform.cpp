// Engine service +180: one moving part of a car turned into its transform for the car
// drawing (a rotation about the model's Z axis, then about its X axis, at twice its mounting
// point with the height offset), then its effect data handed to the car effect set-up.
#include "recomp/game/records/car_object.h"
#include "recomp/game/world/world_shared.h"

namespace {

constexpr uint32_t PART_POSE_SIZE = 72, PART_ANCHOR_SIZE = 32;
constexpr field_array<int32_t> ANCHOR_POINT{0, 3}; // the mounting point, whole units of the car model
constexpr uint32_t POSED_FROM_OUTSIDE = 1; // the parts take their poses from engine service +184
constexpr uint32_t NO_EFFECT = 10;
constexpr uint32_t ANGLE_MASK = 0xFFF;
constexpr int32_t UNIT = 4096;

// The frame: home slots, the effect set-up's two stack arguments, the two turn matrices, ra.
constexpr uint32_t PART_FRAME = 96;
constexpr uint32_t PART_FIFTH = 16, PART_SIXTH = 20, PART_ROLL = 24, PART_PITCH = 56, PART_SAVED_RA = 92;
// The caller's stack arguments (from its sp + 16).
constexpr uint32_t ARG_X_ANGLE = 16, ARG_CONDITION_A = 20, ARG_EFFECT = 24, ARG_CONDITION_B = 28;
constexpr uint32_t ARG_ADDRESS_A = 32, ARG_ADDRESS_B = 36;

using matrix_view = guest_store_view<MATRIX_RECORD_SIZE>;

// Row r of the rotation at m: its three entries.
VIEW_HELPER void put_row(matrix_view m, uint32_t r, uint32_t a, uint32_t b, uint32_t c) {
    PUT(MATRIX_RECORD_ROTATION, m, 3 * r, a);
    PUT(MATRIX_RECORD_ROTATION, m, 3 * r + 1, b);
    PUT(MATRIX_RECORD_ROTATION, m, 3 * r + 2, c);
}

// The identity rotation at `at` (and a zero translation).
void identity(uint32_t at, bool with_translation) {
    const auto m = guest_store_view_at<MATRIX_RECORD_SIZE>(at);
    WITH_VIEWS((m), {
        put_row(m, 0, UNIT, 0, 0);
        put_row(m, 1, 0, UNIT, 0);
        put_row(m, 2, 0, 0, UNIT);
        if (with_translation) {
            PUT(MATRIX_RECORD_TRANSLATION, m, 0, 0);
            PUT(MATRIX_RECORD_TRANSLATION, m, 1, 0);
            PUT(MATRIX_RECORD_TRANSLATION, m, 2, 0);
        }
    });
    CHARGE(12);
}

// The pose's rotation times the identity turned by `angle` with the geometry library's
// rotation routine at `turn`.
void turn_pose(uint32_t sk_self, void (**turn)(void), uint32_t pose, uint32_t m, uint32_t radians) {
    identity(m, false);
    R[4] = negated_turn(radians) & ANGLE_MASK;
    R[5] = m;
    R[31] = sk_self;
    CHARGE(6);
    (*turn)();
    rotation_product(pose, m, pose);
}

} // namespace

// Car part transform, a0 = car, a1 = part, a2 = the angle about Z (radians x 4096), a3 = the
// height offset (20.12), the caller's sp+16 = the angle about X, +20, +24, +28 = the first
// condition byte, the effect code and the second condition byte, +32 and +36 = two addresses
// for the effect set-up. Nothing is done (v0 = 1) for a car whose visual state takes no part
// transforms; the effect set-up is skipped for effect code 10.
void F_80020a14(void) { ENTRY(80020a14);
    uint32_t caller = R[29];
    uint32_t car = R[4] & 0xFF, part = R[5] & 0xFF, z_angle = R[6], height = R[7];
    uint32_t sp = frame_open(PART_FRAME);
    frame_save(sp, PART_SAVED_RA, 31);
    R[4] = car;
    R[5] = 0;
    CHARGE(8);
    CALL(80021b58);
    uint32_t object = R[2];
    uint32_t visual = GET(CAR_OBJECT_VISUAL, object);
    CHARGE(4);
    if (GET(CAR_VISUAL_ACCEPTS_POSES, visual) == POSED_FROM_OUTSIDE) {
        R[2] = 1;
        frame_restore(sp, PART_SAVED_RA, 31);
        frame_close(sp, PART_FRAME);
        CHARGE(4);
        return;
    }
    PUT(CAR_VISUAL_JET_HEIGHT, visual, height << 1);
    uint32_t pose = GET(CAR_OBJECT_POSES, object) + PART_POSE_SIZE * part;
    uint32_t anchor = GET(CAR_OBJECT_RESTS, object) + PART_ANCHOR_SIZE * part;
    identity(pose, true);
    CHARGE(8);
    turn_pose(sk_self, &psx_fn_800a8308, pose, sp + PART_ROLL, z_angle);
    turn_pose(sk_self, &psx_fn_800a8168, pose, sp + PART_PITCH, LW(caller + ARG_X_ANGLE));
    PUT(MATRIX_RECORD_TRANSLATION, pose, 0, GET(ANCHOR_POINT, anchor, 0) << 13);
    PUT(MATRIX_RECORD_TRANSLATION, pose, 1, GET(ANCHOR_POINT, anchor, 1) << 13);
    PUT(MATRIX_RECORD_TRANSLATION, pose, 2, ((GET(ANCHOR_POINT, anchor, 2) << 12) + height) << 1);
    uint32_t effect = LBU(caller + ARG_EFFECT);
    CHARGE(14);
    if (effect != NO_EFFECT) {
        bool both = LBU(caller + ARG_CONDITION_A) != 0 && LBU(caller + ARG_CONDITION_B) != 0;
        SW(sp + PART_FIFTH, LW(caller + ARG_ADDRESS_A));
        SW(sp + PART_SIXTH, LW(caller + ARG_ADDRESS_B));
        R[4] = car;
        R[5] = part;
        R[6] = both ? 1 : 0;
        R[7] = effect;
        CHARGE(12);
        CALL(80029230);
    }
    frame_restore(sp, PART_SAVED_RA, 31);
    frame_close(sp, PART_FRAME);
    CHARGE(4);
}

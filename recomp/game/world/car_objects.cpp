// The car object services: a car's pose (its three levels of detail together, steady within a
// tolerance), one part's pose, the front end's preview turn of every part, and the model file
// check that copies out the car's two parameter blocks.
#include "recomp/game/records/car_object.h"
#include "recomp/game/world/world_shared.h"

namespace {

constexpr uint32_t LODS = 3;
constexpr uint32_t ROTATION_TOLERANCE = 16;
constexpr uint32_t POSITION_TOLERANCE = 8192; // one world unit at the doubled scale
constexpr uint32_t PART_POSE_SIZE = 72, PART_REST_SIZE = 32;
constexpr uint32_t MODEL_MAGIC = 0x0B9757A5u;
constexpr uint32_t MODEL_PARAMETERS = 4, MODEL_PARAMETER_BYTES = 308;
constexpr uint32_t MODEL_SECOND = 312, MODEL_SECOND_BYTES = 64;
constexpr uint32_t ASSET_RECORD_SIZE = 20;
constexpr field<uint32_t> ASSET_MODEL_FILE{12};
constexpr uint32_t ANGLE_MASK = 0xFFF;

// Pose set's frame: home slots, the three objects, the doubled position, ra.
constexpr uint32_t POSE_FRAME = 48;
constexpr uint32_t POSE_OBJECTS = 16, POSE_POSITION = 28, POSE_SAVED_RA = 44;
// Preview turn's frame: home slots, the turn's rotation, ra.
constexpr uint32_t TURN_FRAME = 56;
constexpr uint32_t TURN_ROTATION = 16, TURN_SAVED_RA = 52;

uint32_t car_object(uint32_t sk_self, uint32_t car, uint32_t slot) {
    R[4] = car;
    R[5] = slot;
    CHARGE(3);
    CALL(80021b58);
    return R[2];
}

void identity_transform(uint32_t t) {
    for (uint32_t k = 0; k < 9; k++) SH(t + 2 * k, k % 4 == 0 ? 4096 : 0);
    SH(t + 18, 0);
    for (uint32_t k = 0; k < 3; k++) SW(t + 20 + 4 * k, 0);
    CHARGE(14);
}

uint32_t compare_with(uint32_t sk_self, void (**routine)(void), uint32_t a, uint32_t b, uint32_t tolerance) {
    R[4] = a;
    R[5] = b;
    R[6] = tolerance;
    R[31] = sk_self;
    CHARGE(4);
    (*routine)();
    return R[2];
}

} // namespace

// Engine service +176, a0 = car, a1 = position (20.12), a2 = rotation: the car's three objects
// take the rotation when it moved by more than 16 in some entry and the doubled position when
// it moved by more than a world unit; only the nearest object is compared.
void F_80020888(void) { ENTRY(80020888);
    uint32_t car = R[4] & 0xFF, position = R[5], rotation = R[6];
    uint32_t sp = frame_open(POSE_FRAME);
    frame_save(sp, POSE_SAVED_RA, 31);
    for (uint32_t j = 0; j < LODS; j++) SW(sp + POSE_OBJECTS + 4 * j, car_object(sk_self, car, j));
    for (uint32_t k = 0; k < 3; k++) SW(sp + POSE_POSITION + 4 * k, LW(position + 4 * k) << 1);
    uint32_t nearest = GET(CAR_OBJECT_TRANSFORM, LW(sp + POSE_OBJECTS));
    CHARGE(12);
    // The console routine wrote through every slot unchecked; a car with fewer levels of
    // detail (an empty slot, 0) wrote into the kernel's low memory. Empty slots are skipped.
    if (compare_with(sk_self, &psx_fn_8001eaa0, nearest, rotation, ROTATION_TOLERANCE) != 0) {
        for (uint32_t j = 0; j < LODS; j++) {
            uint32_t o = LW(sp + POSE_OBJECTS + 4 * j);
            if (o == 0) continue;
            uint32_t t = GET(CAR_OBJECT_TRANSFORM, o);
            for (uint32_t k = 0; k < 5; k++) SW(t + 4 * k, LW(rotation + 4 * k));
            CHARGE(14);
        }
    }
    if (compare_with(sk_self, &psx_fn_8001eaf4, nearest + 20, sp + POSE_POSITION, POSITION_TOLERANCE) != 0) {
        for (uint32_t j = 0; j < LODS; j++) {
            uint32_t o = LW(sp + POSE_OBJECTS + 4 * j);
            if (o == 0) continue;
            uint32_t t = GET(CAR_OBJECT_TRANSFORM, o);
            for (uint32_t k = 0; k < 3; k++) SW(t + 20 + 4 * k, LW(sp + POSE_POSITION + 4 * k));
            CHARGE(10);
        }
    }
    frame_restore(sp, POSE_SAVED_RA, 31);
    frame_close(sp, POSE_FRAME);
    CHARGE(4);
}

// Engine service +184, a0 = car, a1 = part, a2, a3 and the caller's sp+16 = the part's
// position, the caller's sp+24 = its rotation: the part of the nearest object posed and
// marked; v0 = 1 when the car does not take part poses.
void F_80020e40(void) { ENTRY(80020e40);
    uint32_t caller = R[29];
    uint32_t car = R[4] & 0xFF, part = R[5] & 0xFF;
    SW(caller + 8, R[6]);
    SW(caller + 12, R[7]);
    uint32_t rotation = LW(caller + 24);
    uint32_t sp = frame_open(24);
    frame_save(sp, 20, 31);
    uint32_t o = car_object(sk_self, car, 0);
    uint32_t visual = GET(CAR_OBJECT_VISUAL, o);
    R[2] = 1;
    CHARGE(8);
    if (GET(CAR_VISUAL_ACCEPTS_POSES, visual) == 1) {
        PUT(CAR_VISUAL_POSED_PARTS, visual, (GET(CAR_VISUAL_POSED_PARTS, visual) | 1u << part) & 0xFF);
        uint32_t e = GET(CAR_OBJECT_POSES, o) + PART_POSE_SIZE * part;
        identity_transform(e);
        for (uint32_t k = 0; k < 3; k++) SW(caller + 8 + 4 * k, LW(caller + 8 + 4 * k) << 1);
        for (uint32_t k = 0; k < 9; k++) SH(e + 2 * k, LHU(rotation + 2 * k));
        for (uint32_t k = 0; k < 3; k++) SW(e + 20 + 4 * k, LW(caller + 8 + 4 * k));
        CHARGE(40);
    }
    frame_restore(sp, 20, 31);
    frame_close(sp, 24);
    CHARGE(3);
}

// System service +68, a0 = car, a1 = angle in radians x 4096: every part of the nearest
// object turned about X by that angle (sign reversed) at its rest position.
void F_80020fac(void) { ENTRY(80020fac);
    uint32_t car = R[4] & 0xFF;
    uint32_t turn = negated_turn(R[5]);
    uint32_t sp = frame_open(TURN_FRAME);
    frame_save(sp, TURN_SAVED_RA, 31);
    uint32_t m = sp + TURN_ROTATION;
    uint32_t o = car_object(sk_self, car, 0);
    CHARGE(10);
    for (uint32_t k = 0; (k & 0xFF) < GET(CAR_OBJECT_PARTS, o); k++) {
        uint32_t e = GET(CAR_OBJECT_POSES, o) + PART_POSE_SIZE * (k & 0xFF);
        uint32_t rest = GET(CAR_OBJECT_RESTS, o) + PART_REST_SIZE * (k & 0xFF);
        identity_transform(e);
        identity_transform(m);
        R[4] = turn & ANGLE_MASK;
        R[5] = m;
        CHARGE(4);
        CALL(800a8168);
        rotation_product(e, m, e);
        for (uint32_t c = 0; c < 3; c++) SW(e + 20 + 4 * c, LW(rest + 4 * c) << 13);
        CHARGE(10);
        EVENT_CHECK();
    }
    frame_restore(sp, TURN_SAVED_RA, 31);
    frame_close(sp, TURN_FRAME);
    CHARGE(4);
}

// Engine service +172, a0 = car, a2, a3 = where the 308- and 64-byte parameter blocks go:
// v0 = 1 and the blocks copied (the first linked into the car's visual state) when the
// car's model file carries its magic word, else 0.
void F_80021208(void) { ENTRY(80021208);
    uint32_t car = R[4] & 0xFF, first = R[6], second = R[7];
    uint32_t sp = frame_open(24);
    frame_save(sp, 20, 31);
    R[4] = MODEL_CHECK_FORMAT;
    CHARGE(4);
    CALL(800a2d28);
    uint32_t file = GET(ASSET_MODEL_FILE, CAR_ASSET_RECORDS + ASSET_RECORD_SIZE * car);
    uint32_t ok = 0;
    CHARGE(6);
    if (LW(file) == MODEL_MAGIC) {
        for (uint32_t i = 0; i < MODEL_PARAMETER_BYTES; i += 4) SW(first + i, LW(file + MODEL_PARAMETERS + i));
        for (uint32_t i = 0; i < MODEL_SECOND_BYTES; i += 4) SW(second + i, LW(file + MODEL_SECOND + i));
        CHARGE(200);
        uint32_t o = car_object(sk_self, car, 0);
        CHARGE(3);
        if (o != 0 && GET(CAR_OBJECT_VISUAL, o) != 0) PUT(CAR_VISUAL_PARAMETERS, GET(CAR_OBJECT_VISUAL, o), first);
        ok = 1;
    }
    R[2] = ok;
    frame_restore(sp, 20, 31);
    frame_close(sp, 24);
    CHARGE(4);
}

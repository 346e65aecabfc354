// Three of the camera mode bodies of the per-tick update, on its frame: the camera riding on
// its car, the fixed trackside camera of a camera start, and the trackside camera that turns
// to look at its car. Each rebuilds its camera from the update's copies of the target every
// tick; none keeps state of its own.
#include "recomp/game/cameras/cameras.h"

namespace {

// The camera start of the camera's view index through engine service +132: its position to
// the record, its orientation (and the two bytes after it) to `orientation`, its flags over
// the update's target flags word, its projection word to the record.
void copy_camera_start(uint32_t sk_self, uint32_t sp, uint32_t camera, uint32_t orientation) {
    SW(sp + UF_OUTGOING, CAMERA_PROJECTION.at(camera));
    R[4] = GET(CAMERA_VIEW_INDEX, camera);
    R[5] = CAMERA_POSITION.at(camera, 0);
    R[6] = orientation;
    R[7] = sp + UF_TARGET_FLAGS;
    CHARGE(8);
    CALL_AT(ENGINE_SERVICE_TABLE + ENGINE_START_COPY_SLOT);
}

void stand_still(uint32_t camera) {
    for (uint32_t k = 0; k < 3; k++) PUT(CAMERA_VELOCITY, camera, k, 0);
    CHARGE(3);
}

} // namespace

// The car-mounted camera: the target point plus the style's offset along the car's side,
// forward and up axes, the car's orientation and velocity and a quarter-turn projection,
// then clipped against the track.
void camera_car_mounted(uint32_t sp) {
    constexpr uint32_t sk_self = CASE_CAR_MOUNTED;
    uint32_t camera = LW(sp + UF_CAMERA);
    uint32_t style = GET(CAMERA_STYLE_TABLE) + CAMERA_STYLE_SIZE * GET(CAMERA_VIEW_INDEX, camera);
    uint32_t offset[3];
    for (uint32_t k = 0; k < 3; k++) offset[k] = GET(STYLE_OFFSET, style, k);
    CHARGE(8);
    for (uint32_t r = 0; r < 3; r++) {
        uint32_t row[3];
        for (uint32_t c = 0; c < 3; c++) row[c] = LH(sp + UF_TARGET_MATRIX + 2 * (3 * r + c));
        PUT(CAMERA_POSITION, camera, r, LW(sp + UF_TARGET_POINT + 4 * r) + dot(row, offset));
        CHARGE(6);
    }
    for (uint32_t k = 0; k < 4; k++) PUT(CAMERA_VELOCITY, camera, k, LW(sp + UF_TARGET_VELOCITY + 4 * k));
    for (uint32_t k = 0; k < 9; k++) PUT(CAMERA_MATRIX, camera, k, LHU(sp + UF_TARGET_MATRIX + 2 * k));
    PUT(CAMERA_PROJECTION, camera, quarter_turn());
    R[4] = GET(CAMERA_TARGET, camera);
    R[5] = LW(sp + UF_POSITION_POINTER);
    CHARGE(36);
    CALL(8005d094);
}

// The fixed trackside camera: the pose and projection of the camera start of its view index,
// standing still (the fourth velocity word is left as it is).
void camera_fixed_trackside(uint32_t sp) {
    constexpr uint32_t sk_self = CASE_FIXED_TRACKSIDE;
    uint32_t camera = LW(sp + UF_CAMERA);
    CHARGE(2);
    copy_camera_start(sk_self, sp, camera, CAMERA_MATRIX.at(camera, 0));
    stand_still(LW(sp + UF_CAMERA));
}

// The trackside look-at camera: the position and projection of the camera start of its view
// index (its orientation goes to the update's scratch copy and is not used), standing still
// and turned each tick to look at the target point without roll.
void camera_trackside_look_at(uint32_t sp) {
    constexpr uint32_t sk_self = CASE_TRACKSIDE_LOOK_AT;
    uint32_t camera = LW(sp + UF_CAMERA);
    CHARGE(2);
    copy_camera_start(sk_self, sp, camera, sp + UF_TARGET_MATRIX);
    camera = LW(sp + UF_CAMERA);
    stand_still(camera);
    uint32_t sight[3], forward[3], side[3], up[3];
    for (uint32_t k = 0; k < 3; k++) sight[k] = LW(sp + UF_TARGET_POINT + 4 * k) - GET(CAMERA_POSITION, camera, k);
    CHARGE(9);
    look_at_basis(sk_self, sight, sp + UF_SCRATCH, forward, side, up);
    store_camera_matrix(camera, side, forward, up);
}

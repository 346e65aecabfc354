// How the rest of the game reaches the cameras: the read-out of one camera for the race
// drawing, camera 0 for the race audio's listener, and the player's view button.
#include "recomp/game/cameras/cameras.h"

namespace {

// Matrix column c, sign-extended, into three words at `out`.
void copy_column(uint32_t camera, uint32_t c, uint32_t out) {
    for (uint32_t r = 0; r < 3; r++) SW(out + 4 * r, GET(CAMERA_MATRIX, camera, 3 * r + c));
    CHARGE(6);
}

void copy_words(uint32_t from, uint32_t out, uint32_t n) {
    for (uint32_t k = 0; k < n; k++) SW(out + 4 * k, LW(from + 4 * k));
    CHARGE(2 * n);
}

} // namespace

// Camera a0 (low byte) for drawing: a1 its position (four words), a2, a3 and the stack
// words +16 its side, forward and up axes (three words each), +20 its projection word, +24
// a byte 1 when its mode byte is 0, +28 its target car.
void F_8003a4f0(void) { ENTRY(8003a4f0);
    uint32_t camera = camera_record_at(R[4] & 0xFF);
    uint32_t sp = R[29];
    copy_words(CAMERA_POSITION.at(camera, 0), R[5], 4);
    copy_column(camera, 0, R[6]);
    copy_column(camera, 1, R[7]);
    copy_column(camera, 2, LW(sp + 16));
    SW(LW(sp + 20), GET(CAMERA_PROJECTION, camera));
    SB(LW(sp + 24), GET(CAMERA_MODE, camera) == 0 ? 1 : 0);
    SB(LW(sp + 28), GET(CAMERA_TARGET, camera));
    CHARGE(14);
}

// Camera 0 for the race audio's listener: a0 its position, a1 its velocity (four words
// each), a2 and a3 its forward and up axes (three words each).
void F_8003a5d4(void) { ENTRY(8003a5d4);
    uint32_t camera = camera_record_at(0);
    copy_words(CAMERA_POSITION.at(camera, 0), R[4], 4);
    copy_words(CAMERA_VELOCITY.at(camera, 0), R[5], 4);
    copy_column(camera, 1, R[6]);
    copy_column(camera, 2, R[7]);
    CHARGE(3);
}

// The view button of player a0 (low byte) is a1 (low byte) this tick. Online only the local
// player's control counts, on camera 0, the race's one view.
void F_8003a664(void) { ENTRY(8003a664);
    uint32_t i = local_camera_index(R[4]);
    uint32_t held = R[5];
    CHARGE(4);
    if (i >= CAMERA_RECORD_COUNT) return;
    PUT(CAMERA_VIEW_BUTTON, camera_record_at(i), held);
    CHARGE(5);
}

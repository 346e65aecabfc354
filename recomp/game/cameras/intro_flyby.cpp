// The intro fly-by: its length, its start and end for every view camera, and the step that
// puts one camera on the track's camera path for the race clock (200 ms per segment, eye and
// look-at point moved linearly within a segment, the look-at basis from the line of sight).
#include "recomp/game/cameras/cameras.h"

namespace {

constexpr uint32_t SEGMENT_MS = 200;
constexpr uint32_t BLEND_MS = 5000;

// The length's frame: the home slots, then ra.
constexpr uint32_t LENGTH_FRAME = 24;
constexpr uint32_t LENGTH_SAVED_RA = 16;

// The step's frame (152 bytes): the outgoing words of the interpolation calls (sp+16 ..
// sp+39), the interpolated eye and look-at point, a vector for the lengths, then s0 .. s6 and
// ra.
constexpr uint32_t STEP_FRAME = 152;
constexpr uint32_t SF_EYE = 40;
constexpr uint32_t SF_LOOK = 56;
constexpr uint32_t SF_AXIS = 72;
constexpr uint32_t SF_SAVED_S0 = 120; // s0 .. s6 at 120 + 4 k
constexpr uint32_t SF_SAVED_RA = 148;

} // namespace

// v0 = the fly-by's length in race-clock ms: 200 per segment of the track's camera path, 0
// for a path of one point or none.
void F_8003abec(void) { ENTRY(8003abec);
    uint32_t sp = frame_open(LENGTH_FRAME);
    frame_save(sp, LENGTH_SAVED_RA, 31);
    CHARGE(3);
    CALL(8005f9d4);
    uint32_t n = R[2];
    frame_restore(sp, LENGTH_SAVED_RA, 31);
    frame_close(sp, LENGTH_FRAME);
    CHARGE(4);
    if (n == 0) RETURN(0, 3);
    RETURN(SEGMENT_MS * (n - 1), 5);
}

// Every view camera starts the race flying the intro path.
void F_8003ac30(void) { ENTRY(8003ac30);
    CHARGE(3);
    for (uint32_t i = 0; i < GET(VIEW_COUNT); i++) {
        PUT(CAMERA_INTRO_FLAG, camera_record_at(i), 1);
        BACKEDGE(6);
    }
    CHARGE(2);
}

// The intro is over: every view camera still flying it starts the 5 s blend into its race
// view. A camera already in its race view is left alone, so a second call does nothing.
void F_8003ac6c(void) { ENTRY(8003ac6c);
    CHARGE(3);
    for (uint32_t i = 0; i < GET(VIEW_COUNT); i++) {
        uint32_t camera = camera_record_at(i);
        if (GET(CAMERA_INTRO_FLAG, camera)) {
            PUT(CAMERA_BLEND_TIMER, camera, BLEND_MS);
            PUT(CAMERA_INTRO_FLAG, camera, 0);
            CHARGE(4);
        }
        BACKEDGE(7);
    }
    CHARGE(2);
}

// The fly-by step of camera a0: the eye and look-at point of the path at the race clock
// (clamped to the fly-by's end), the camera matrix looking from one to the other.
void F_8003acbc(void) { ENTRY(8003acbc);
    uint32_t camera = R[4];
    uint32_t sp = frame_open(STEP_FRAME);
    for (int k = 0; k < 7; k++) frame_save(sp, SF_SAVED_S0 + 4 * (uint32_t)k, 16 + k);
    frame_save(sp, SF_SAVED_RA, 31);
    CHARGE(12);
    CALL(8005f9d4);
    uint32_t segments = R[2] - 1;
    CHARGE(2);
    CALL(8003abec);
    uint32_t length = R[2];
    CHARGE(2);
    CALL(8006122c);
    uint32_t clamped = length;
    CHARGE(3);
    if (R[2] < length) {
        CALL(8006122c);
        clamped = R[2];
        CHARGE(2);
    }
    CALL(8006122c);
    uint32_t clock = R[2];
    DIVU(clock * segments, length);
    uint32_t k = LO;
    uint32_t i = k <= segments ? k : segments;
    uint32_t j = k + 1 <= segments ? k + 1 : segments;
    // The path position in 4096ths of a segment: exact while clock x segments stays below
    // 2^19, as on the game's paths of up to 52 points; a longer path wraps as the game's does.
    uint32_t position = fixed_div(sk_self, (clamped * segments) << 12, length << 12);
    uint32_t t = position - (i << 12);
    R[4] = i;
    CHARGE(24);
    CALL(8005f9e8);
    uint32_t p = R[2];
    R[4] = j;
    CHARGE(3);
    CALL(8005f9e8);
    uint32_t q = R[2];
    uint32_t from[4], to[4];
    get_words(p + PATH_POINT_EYE, from);
    get_words(q + PATH_POINT_EYE, to);
    interpolate(sk_self, sp, sp + SF_EYE, t, from, to);
    get_words(p + PATH_POINT_LOOK, from);
    get_words(q + PATH_POINT_LOOK, to);
    interpolate(sk_self, sp, sp + SF_LOOK, t, from, to);
    uint32_t eye[3], look[3], sight[3], forward[3], side[3], up[3];
    get_vector(sp + SF_EYE, eye);
    get_vector(sp + SF_LOOK, look);
    for (uint32_t c = 0; c < 3; c++) sight[c] = look[c] - eye[c];
    CHARGE(9);
    look_at_basis(sk_self, sight, sp + SF_AXIS, forward, side, up);
    for (uint32_t c = 0; c < 4; c++) PUT(CAMERA_POSITION, camera, c, LW(sp + SF_EYE + 4 * c));
    store_camera_matrix(camera, side, forward, up);
    for (int r = 0; r < 7; r++) frame_restore(sp, SF_SAVED_S0 + 4 * (uint32_t)r, 16 + r);
    frame_restore(sp, SF_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(20);
}

// The chase camera, on the per-tick update's frame. Its first half builds the chase frame
// from the road under the car or from the car's motion, lifts the target point, advances
// the pull-back factor and clips the wanted camera position against the track; its second
// half moves the camera there on the spring (unless a snap, the countdown or the intro blend
// bypasses it), aims it at the lifted target point at the allowed distance, blends it from
// the end of the intro path while the blend timer runs, and writes the camera record.
#include "recomp/game/cameras/cameras.h"

namespace {

constexpr uint32_t sk_self = CASE_CHASE;

constexpr uint32_t ROAD_FRAME_WANTED = 0x10; // target flags: the frame comes from the road
constexpr uint32_t FOLLOW_3D = 0x4;          // target flags: follow the car in three dimensions
constexpr uint32_t SLOW_SIZE = 4095;         // a projected motion this small takes the road's forward
constexpr uint32_t SPEED_LIMIT = 0x07530000u;        // 30000.0
constexpr uint32_t ACCELERATION_LIMIT = 0x02710000u; // 10000.0
constexpr uint32_t TEN = 40960;                      // 10.0
constexpr uint32_t SPEED_UNIT_TIMES_TEN = 720896;    // 176.0: 17.6 speed units a step of the threshold byte
constexpr uint32_t THIRTY = 0x1E000;                 // 30.0
constexpr uint32_t NO_HUMAN_STIFFNESS = 0x3000;      // 3.0
constexpr uint32_t SWING_LIFT = 0x78000;             // 120.0
constexpr uint32_t BLEND_MS = 5000;
constexpr uint32_t WORLD_UP_Z = ONE;

// What the first half hands to the second.
struct chase_frame {
    uint32_t forward[3], side[3], up[3];
    uint32_t speed_limit, acceleration_limit, gain;
};

// The road query under the target: 1 with the road's forward and up vectors in the frame.
bool road_frame(uint32_t sp, uint32_t camera) {
    R[4] = GET(CAMERA_TARGET, camera);
    R[5] = sp + UF_ROAD_FORWARD;
    R[6] = sp + UF_ROAD_UP;
    CHARGE(5);
    CALL(8005e984);
    return (R[2] & 0xFF) != 0;
}

bool custom_track(void) {
    CHARGE(2);
    return track_mods_active() != 0;
}

// The frame from the road: forward along the target's motion projected on the road's forward
// (or the road's forward when that projection is small), side against the road's up (the
// world up on a game track where the car has no ground contact), up = side x forward.
void road_path(uint32_t sp, chase_frame& f) {
    uint32_t road_forward[3], road_up[3], velocity[3], motion[3];
    get_vector(sp + UF_ROAD_FORWARD, road_forward);
    get_vector(sp + UF_ROAD_UP, road_up);
    get_vector(sp + UF_TARGET_VELOCITY, velocity);
    uint32_t along = dot(velocity, road_forward);
    for (uint32_t k = 0; k < 3; k++) motion[k] = FX_MUL(road_forward[k], along);
    put_vector(sp + UF_TARGET_VELOCITY, motion);
    CHARGE(12);
    if ((int32_t)vector_size(motion) <= (int32_t)SLOW_SIZE) {
        for (uint32_t k = 0; k < 4; k++) SW(sp + UF_TARGET_VELOCITY + 4 * k, LW(sp + UF_ROAD_FORWARD + 4 * k));
        get_vector(sp + UF_TARGET_VELOCITY, motion);
        CHARGE(8);
    }
    set_vector(f.forward, motion[0], motion[1], motion[2]);
    normalise(sk_self, f.forward, sp + UF_FORWARD);
    put_vector(sp + UF_FORWARD, f.forward);
    uint32_t up_candidate[3];
    set_vector(up_candidate, road_up[0], road_up[1], road_up[2]);
    CHARGE(3);
    if (GET(ACTOR_GROUND_CONTACT, R[REG_TARGET]) == 0 && !custom_track()) set_vector(up_candidate, 0, 0, WORLD_UP_Z);
    cross(f.forward, up_candidate, f.side);
    normalise(sk_self, f.side, sp + UF_SIDE);
    put_vector(sp + UF_SIDE, f.side);
    cross(f.side, f.forward, f.up);
    put_vector(sp + UF_UP, f.up);
}

// The frame from the target's motion (flat unless the car is followed in three dimensions);
// below the speed threshold the heading comes from the car's forward axis (snap, intro blend
// or the car's own request) or from the camera toward the target.
void free_path(uint32_t sp, uint32_t camera, uint32_t flags, chase_frame& f) {
    uint32_t motion[3], matrix_forward[3], matrix_up[3], source[3];
    get_vector(sp + UF_TARGET_VELOCITY, motion);
    matrix_column(sp + UF_TARGET_MATRIX, 1, matrix_forward);
    matrix_column(sp + UF_TARGET_MATRIX, 2, matrix_up);
    CHARGE(4);
    if (!(flags & FOLLOW_3D)) {
        motion[2] = 0;
        SW(sp + UF_TARGET_VELOCITY + 8, 0);
        CHARGE(2);
    }
    uint32_t speed = vector_length(sk_self, sp + UF_TARGET_VELOCITY);
    uint32_t threshold = FX_MUL((uint32_t)LBU(CAMERA_SPEED_THRESHOLD) << 12, fixed_div(sk_self, SPEED_UNIT_TIMES_TEN, TEN));
    CHARGE(8);
    if ((int32_t)speed < (int32_t)threshold) {
        uint32_t heading[3];
        CHARGE(6);
        if (R[REG_GROUNDED] != 0 || GET(CAMERA_BLEND_TIMER, camera) != 0 || GET(CAMERA_SNAP, camera) != 0) {
            set_vector(heading, matrix_forward[0], matrix_forward[1], matrix_forward[2]);
        } else {
            for (uint32_t k = 0; k < 3; k++) heading[k] = LW(sp + UF_TARGET_POINT + 4 * k) - GET(CAMERA_POSITION, camera, k);
            CHARGE(9);
        }
        heading[2] = 0;
        CHARGE(6);
        if ((int32_t)(magnitude(heading[0]) + magnitude(heading[1])) <= 0) set_vector(source, matrix_up[0], matrix_up[1], matrix_up[2]);
        else set_vector(source, heading[0], heading[1], 0);
    } else {
        set_vector(source, motion[0], motion[1], motion[2]);
    }
    set_vector(f.forward, source[0], source[1], source[2]);
    normalise(sk_self, f.forward, sp + UF_FORWARD);
    put_vector(sp + UF_FORWARD, f.forward);
    CHARGE(2);
    if (!(flags & FOLLOW_3D)) {
        // The flat side vector is left as it is, not normalised: a forward axis without a
        // horizontal part gives a zero side vector, which stays zero rather than becoming the
        // guest divide's answer for a zero length.
        set_vector(f.up, 0, 0, WORLD_UP_Z);
        set_vector(f.side, f.forward[1], 0u - f.forward[0], 0);
        CHARGE(5);
    } else {
        cross(f.forward, matrix_up, f.side);
        CHARGE(2);
        if ((int32_t)vector_size(f.side) <= 0) set_vector(f.side, ONE, 0, 0);
        normalise(sk_self, f.side, sp + UF_SIDE);
        cross(f.side, f.forward, f.up);
    }
    put_vector(sp + UF_SIDE, f.side);
    put_vector(sp + UF_UP, f.up);
}

// The first half: the chase frame, the lift, the pull-back and the clipped wanted position.
void chase_first_half(uint32_t sp, chase_frame& f) {
    uint32_t camera = LW(sp + UF_CAMERA);
    uint32_t flags = LW(sp + UF_TARGET_FLAGS);
    CHARGE(4);
    if ((flags & ROAD_FRAME_WANTED) && !road_frame(sp, camera)) {
        camera = LW(sp + UF_CAMERA);
        flags &= ~ROAD_FRAME_WANTED;
        SW(sp + UF_TARGET_FLAGS, flags);
        CHARGE(3);
    }
    camera = LW(sp + UF_CAMERA);
    f.speed_limit = SPEED_LIMIT;
    f.acceleration_limit = ACCELERATION_LIMIT;
    f.gain = fixed_div(sk_self, ONE, TEN);
    CHARGE(6);
    if (flags & ROAD_FRAME_WANTED) road_path(sp, f);
    else free_path(sp, camera, flags, f);

    // The lift of the target point along the frame's up vector, and the view offset.
    camera = LW(sp + UF_CAMERA);
    uint32_t style = GET(CAMERA_STYLE_TABLE) + CAMERA_STYLE_SIZE * GET(CAMERA_VIEW_INDEX, camera);
    uint32_t lift = GET(STYLE_LIFT, style);
    uint32_t point[3], offset[4];
    get_vector(sp + UF_TARGET_POINT, point);
    for (uint32_t k = 0; k < 3; k++) point[k] += FX_MUL(f.up[k], lift);
    put_vector(sp + UF_TARGET_POINT, point);
    for (uint32_t k = 0; k < 4; k++) offset[k] = GET(STYLE_OFFSET, style, k);
    CHARGE(20);

    // The pull-back factor follows the boost's speed gap with a one-second lag.
    uint32_t goal = 0;
    CHARGE(3);
    if (LBU(sp + UF_BOOST_ACTIVE) != 0) {
        uint32_t span = FX_MUL(fixed_div(sk_self, SPEED_UNIT_TIMES_TEN, TEN), THIRTY);
        goal = fixed_div(sk_self, LW(sp + UF_SPEED) - LW(sp + UF_BOOST_SPEED) + span, span);
        CHARGE(6);
    }
    uint32_t pull_back = GET(CAMERA_PULL_BACK, camera), gap = goal - pull_back, rate = R[REG_RATE];
    uint32_t step;
    CHARGE(5);
    if (LW(sp + UF_RATE_COARSE)) {
        system_div(sk_self, gap, SRA(rate, 12));
        step = LO;
        CHARGE(3);
    } else {
        system_div(sk_self, gap, rate);
        uint32_t whole = LO, rest = HI;
        system_div(sk_self, rest * ONE, rate);
        step = whole * ONE + LO;
        CHARGE(8);
    }
    pull_back += step;
    PUT(CAMERA_PULL_BACK, camera, pull_back);

    // The view offset scaled along the side and forward axes, and the wanted position.
    uint32_t scale = ONE + FX_MUL(pull_back, HALF);
    offset[0] = FX_MUL(offset[0], scale);
    offset[1] = FX_MUL(offset[1], scale);
    for (uint32_t k = 0; k < 4; k++) SW(sp + UF_VIEW_OFFSET + 4 * k, offset[k]);
    uint32_t wanted[3];
    for (uint32_t k = 0; k < 3; k++) {
        wanted[k] = point[k];
        wanted[k] += FX_MUL(f.side[k], offset[0]);
        wanted[k] += FX_MUL(f.forward[k], offset[1]);
        wanted[k] += FX_MUL(f.up[k], offset[2]);
    }
    put_vector(sp + UF_WANTED, wanted);
    // The wanted position's fourth word, which goes to the record when the spring does not
    // run, is the record's own: the game leaves it to whatever the frame held.
    SW(sp + UF_WANTED + 12, GET(CAMERA_POSITION, camera, 3));
    R[4] = GET(CAMERA_TARGET, camera);
    R[5] = sp + UF_WANTED;
    CHARGE(42);
    CALL(8005d094);
}

// The blend from the last point of the intro path: the eye and look-at point move with a
// sine-eased weight from the path point to the chase position and the lifted target point,
// with a level side axis. A track without camera path points has nothing to blend from:
// false, and the blend is over at once (on every peer alike).
bool intro_blend(uint32_t sp, const uint32_t chase[3], const uint32_t point[3]) {
    CHARGE(2);
    CALL(8005f9d4);
    uint32_t points = R[2];
    CHARGE(2);
    if (points == 0) {
        // The game blends from the point before the path's array; there is none to blend
        // from, so the blend ends here and the camera takes its race view this tick.
        PUT(CAMERA_BLEND_TIMER, LW(sp + UF_CAMERA), 0);
        CHARGE(3);
        return false;
    }
    R[4] = points - 1;
    CHARGE(3);
    CALL(8005f9e8);
    uint32_t last = R[2];
    uint32_t camera = LW(sp + UF_CAMERA);
    uint32_t timer = GET(CAMERA_BLEND_TIMER, camera);
    DIV((BLEND_MS - timer) << 12, BLEND_MS);
    uint32_t t = LO;
    R[4] = FX_MUL(t - HALF, HALF_TURN);
    CHARGE(12);
    CALL(80010adc);
    uint32_t weight = FX_MUL(R[2] + ONE, HALF);
    CHARGE(4);
    uint32_t from[4], to[4];
    get_words(last + PATH_POINT_EYE, from);
    set_vector(to, chase[0], chase[1], chase[2]);
    to[3] = LW(sp + UF_WANTED + 12);
    interpolate(sk_self, sp, sp + UF_BLEND_EYE, weight, from, to);
    camera = LW(sp + UF_CAMERA);
    for (uint32_t k = 0; k < 4; k++) PUT(CAMERA_POSITION, camera, k, LW(sp + UF_BLEND_EYE + 4 * k));
    get_words(last + PATH_POINT_LOOK, from);
    set_vector(to, point[0], point[1], point[2]);
    to[3] = 0; // not read by the interpolation
    interpolate(sk_self, sp, sp + UF_BLEND_LOOK, weight, from, to);
    camera = LW(sp + UF_CAMERA);
    uint32_t sight[3], forward[3], side[3], up[3];
    for (uint32_t k = 0; k < 3; k++) sight[k] = LW(sp + UF_BLEND_LOOK + 4 * k) - GET(CAMERA_POSITION, camera, k);
    CHARGE(12);
    set_vector(forward, sight[0], sight[1], sight[2]);
    normalise(sk_self, forward, sp + UF_SCRATCH);
    set_vector(side, forward[1], 0u - forward[0], 0);
    normalise(sk_self, side, sp + UF_SCRATCH);
    cross(side, forward, up);
    camera = LW(sp + UF_CAMERA);
    store_camera_matrix(camera, side, forward, up);
    PUT(CAMERA_BLEND_TIMER, camera, GET(CAMERA_BLEND_TIMER, camera) - LW(sp + UF_DT));
    CHARGE(6);
    return true;
}

// The second half: spring, aim, distance, then the blend or the race view.
void chase_second_half(uint32_t sp, chase_frame& f) {
    uint32_t camera = LW(sp + UF_CAMERA);
    uint32_t point[3], wanted[3], diff[3], old[3];
    get_vector(sp + UF_TARGET_POINT, point);
    get_vector(sp + UF_WANTED, wanted);
    for (uint32_t k = 0; k < 3; k++) diff[k] = wanted[k] - point[k];
    put_vector(sp + UF_SCRATCH, diff);
    uint32_t clipped = vector_length(sk_self, sp + UF_SCRATCH);
    uint32_t offset_length = vector_length(sk_self, sp + UF_VIEW_OFFSET);
    camera = LW(sp + UF_CAMERA);
    get_vector(CAMERA_POSITION.at(camera, 0), old);
    CHARGE(14);

    if (LBU(sp + UF_COUNTDOWN) == 0 && GET(CAMERA_SNAP, camera) == 0 && GET(CAMERA_BLEND_TIMER, camera) == 0) {
        // A wanted position more than a quarter turn round the target swings over the top.
        uint32_t from_camera[3];
        for (uint32_t k = 0; k < 3; k++) from_camera[k] = old[k] - point[k];
        CHARGE(10);
        if ((int32_t)dot(from_camera, diff) < 0) {
            SW(sp + UF_WANTED + 8, LW(sp + UF_WANTED + 8) + SWING_LIFT);
            CHARGE(3);
        }
        if (GET(NO_HUMAN_DRIVER_FLAG)) {
            f.speed_limit = FX_MUL(f.speed_limit, NO_HUMAN_STIFFNESS);
            f.acceleration_limit = FX_MUL(f.acceleration_limit, NO_HUMAN_STIFFNESS);
            f.gain = FX_MUL(f.gain, NO_HUMAN_STIFFNESS);
            CHARGE(8);
        }
        for (uint32_t k = 0; k < 4; k++) {
            R[4 + k] = GET(CAMERA_POSITION, camera, k);
            SW(sp + 16 + 4 * k, GET(CAMERA_VELOCITY, camera, k));
            SW(sp + 32 + 4 * k, LW(sp + UF_WANTED + 4 * k));
        }
        SW(sp + 48, sp + UF_WANTED);
        SW(sp + 52, R[REG_RATE]);
        SW(sp + 56, f.speed_limit);
        SW(sp + 60, f.acceleration_limit);
        SW(sp + 64, f.gain);
        CHARGE(30);
        CALL(80039d54);
    }

    // Aim at the lifted target point from where the spring left the camera.
    uint32_t forward[3], reference[3], side[3], up[3];
    get_vector(sp + UF_WANTED, wanted);
    for (uint32_t k = 0; k < 3; k++) forward[k] = point[k] - wanted[k];
    normalise(sk_self, forward, sp + UF_SCRATCH);
    set_vector(reference, f.up[0], f.up[1], f.up[2]);
    CHARGE(8);
    if ((LW(sp + UF_TARGET_FLAGS) & ROAD_FRAME_WANTED) && !custom_track()) set_vector(reference, 0, 0, WORLD_UP_Z);
    cross(forward, reference, side);
    CHARGE(6);
    if (side[0] == 0 && side[1] == 0 && side[2] == 0) {
        set_vector(forward, 0, 0, 0u - ONE);
        set_vector(side, ONE, 0, 0);
        CHARGE(6);
    }
    normalise(sk_self, side, sp + UF_SCRATCH);
    cross(side, forward, up);

    // At the offset's length, or nearer where the clip allowed less.
    uint32_t distance = (int32_t)clipped < (int32_t)offset_length ? clipped : offset_length;
    uint32_t chase[3];
    for (uint32_t k = 0; k < 3; k++) chase[k] = point[k] - FX_MUL(forward[k], distance);
    put_vector(sp + UF_WANTED, chase);
    camera = LW(sp + UF_CAMERA);
    CHARGE(16);

    if (GET(CAMERA_BLEND_TIMER, camera) != 0 && intro_blend(sp, chase, point)) return;

    camera = LW(sp + UF_CAMERA);
    CHARGE(3);
    if (GET(CAMERA_SNAP, camera)) {
        for (uint32_t k = 0; k < 4; k++) PUT(CAMERA_VELOCITY, camera, k, LW(sp + UF_TARGET_VELOCITY + 4 * k));
        CHARGE(8);
    } else {
        for (uint32_t k = 0; k < 3; k++) PUT(CAMERA_VELOCITY, camera, k, FX_MUL(chase[k] - old[k], R[REG_RATE]));
        CHARGE(12);
    }
    for (uint32_t k = 0; k < 3; k++) PUT(CAMERA_POSITION, camera, k, chase[k]);
    PUT(CAMERA_POSITION, camera, 3, LW(sp + UF_WANTED + 12));
    store_camera_matrix(camera, side, forward, up);
    PUT(CAMERA_PROJECTION, camera, quarter_turn());
    CHARGE(10);
}

} // namespace

void camera_chase(uint32_t sp) {
    chase_frame f;
    chase_first_half(sp, f);
    chase_second_half(sp, f);
}

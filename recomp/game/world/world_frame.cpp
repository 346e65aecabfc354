// The world frame of one view (engine service +92): the camera's axes and position become the
// world-to-camera transform; the cars, the car effects, the distant scenery and the level's
// scenery instances are drawn into the current ordering table, and the visible track cells
// are collected by ring for the track pass at frame end.
#include "recomp/game/records/car_object.h"
#include "recomp/game/records/level_header.h"
#include "recomp/game/world/world_shared.h"

namespace {

// The frame (600 bytes): home slots, the car draw's fifth argument, the work transforms.
constexpr uint32_t WF_FRAME = 600;
constexpr uint32_t WF_FIFTH = 16;
constexpr uint32_t WF_W = 24, WF_W2 = 56, WF_WI = 88, WF_K = 120, WF_S = 152, WF_WC = 184;
constexpr uint32_t WF_F1 = 216, WF_F2 = 228, WF_F3 = 240, WF_ANCHOR = 252, WF_R = 264, WF_RT = 284;
constexpr uint32_t WF_QM = 304, WF_QP = 324, WF_VEC = 344;
constexpr uint32_t WF_SAVED_RA = 592;
constexpr uint32_t TRANSFORM = 32, TRANSLATION = 20;

constexpr uint32_t AXIS_TOLERANCE = 12;
constexpr uint32_t POSITION_TOLERANCE = 4096;
constexpr uint32_t QUARTER_BACK = 3072, QUARTER_FORWARD = 1024;
constexpr int32_t UNIT = 4096;
constexpr uint32_t CARS = 6;
constexpr int32_t ANCHOR_LIFT = 3686400; // 900 world units
constexpr uint32_t ANCHOR_RADIUS = 900;
constexpr int32_t DISTANT_DEPTH = -409600;
constexpr uint32_t RINGS = 5, RING_ENTRIES = 50, LAST_RING = 4;
constexpr uint32_t CELL_SHIFT = 10, CELL_ROUND = 1023;

inline uint32_t input_record(uint32_t k) { return WORLD_VIEW_INPUTS + 16 * k; }
constexpr uint32_t INPUT_A = 0, INPUT_B = 1, INPUT_C = 2, INPUT_D = 3;

void copy_bytes(uint32_t to, uint32_t from, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 4) SW(to + i, LW(from + i));
    CHARGE(n / 2);
}

// Replaces a kept input record by the caller's when the vector moved beyond the tolerance.
void update_input(uint32_t sk_self, uint32_t kept, uint32_t given, uint32_t tolerance) {
    R[4] = kept;
    R[5] = given;
    R[6] = tolerance;
    CHARGE(4);
    CALL(8001eaf4);
    CHARGE(2);
    if (R[2] != 0) copy_bytes(kept, given, 16);
}

void identity(uint32_t m) {
    for (uint32_t k = 0; k < 9; k++) SH(m + 2 * k, k % 4 == 0 ? UNIT : 0);
    SH(m + 18, 0);
    CHARGE(10);
}

// The identity turned about X by `angle` with the geometry library.
void x_turn(uint32_t sk_self, uint32_t m, uint32_t angle) {
    identity(m);
    R[4] = angle;
    R[5] = m;
    CHARGE(3);
    CALL(800a8168);
}

// out = the rotation of `m` times the vector at `v`, exactly.
void long_product(uint32_t sk_self, uint32_t m, uint32_t v, uint32_t out) {
    R[4] = m;
    R[5] = v;
    R[6] = out;
    CHARGE(4);
    CALL(800a2ba8);
}

// The squared distance in world units of a position (shifted down by `shift`) from F1.
uint32_t distance_squared(uint32_t position, uint32_t shift, uint32_t f1) {
    uint32_t sum = 0;
    for (uint32_t k = 0; k < 3; k++) {
        uint32_t d = SRA(LW(position + 4 * k), shift) - LW(f1 + 4 * k);
        sum += d * d;
    }
    CHARGE(14);
    return sum;
}

// A point's grid cell along one axis: (p - origin) / 1024, truncated toward zero.
int32_t cell_of(uint32_t p, uint32_t origin) {
    uint32_t d = p - origin;
    if ((int32_t)d < 0) d += CELL_ROUND;
    return (int32_t)SRA(d, CELL_SHIFT);
}

inline int32_t low16(int32_t v) { return (int16_t)v; }
inline uint32_t bucket_count_word(uint32_t ring, uint32_t view) { return TRACK_CELL_COUNTS.at(2 * ring + view); }

} // namespace

// World frame, a0 = camera position, a1, a2, a3 = the view's x, y and z axes, the caller's
// fifth argument = the view index; v0 = the packets drawn (16-bit).
void F_8001ef24(void) { ENTRY(8001ef24);
    uint32_t position = R[4], x_axis = R[5], y_axis = R[6], z_axis = R[7];
    uint32_t view = LW(R[29] + 16) & 0xFF;
    uint32_t sp = frame_open(WF_FRAME);
    frame_save(sp, WF_SAVED_RA, 31);
    uint32_t w = sp + WF_W, w2 = sp + WF_W2, wi = sp + WF_WI, k = sp + WF_K, s = sp + WF_S, wc = sp + WF_WC;
    uint32_t f1 = sp + WF_F1, vec = sp + WF_VEC;
    uint32_t counter = 0;
    PUT(WORLD_VIEW_COUNT, GET(WORLD_VIEW_COUNT) + 1);
    CHARGE(8);
    CALL(8001e060);
    R[4] = GET(LEVEL_HEADER_WORD);
    CHARGE(2);
    CALL(800242a4);

    update_input(sk_self, input_record(INPUT_A), x_axis, AXIS_TOLERANCE);
    update_input(sk_self, input_record(INPUT_B), z_axis, AXIS_TOLERANCE);
    update_input(sk_self, input_record(INPUT_C), y_axis, AXIS_TOLERANCE);
    update_input(sk_self, input_record(INPUT_D), position, POSITION_TOLERANCE);

    // The basis R (rows A, C, B) and its transpose.
    const uint32_t rows[3] = {INPUT_A, INPUT_C, INPUT_B};
    for (uint32_t i = 0; i < 3; i++)
        for (uint32_t j = 0; j < 3; j++) {
            uint32_t e = LHU(input_record(rows[i]) + 4 * j);
            SH(sp + WF_R + 6 * i + 2 * j, e);
            SH(sp + WF_RT + 6 * j + 2 * i, e);
        }
    CHARGE(40);

    // W: rotation Q- R, translation that rotation times -D.
    x_turn(sk_self, sp + WF_QM, QUARTER_BACK);
    rotation_product(sp + WF_QM, sp + WF_R, w);
    SH(w + 18, 0);
    for (uint32_t c = 0; c < 3; c++) SW(vec + 4 * c, 0u - LW(input_record(INPUT_D) + 4 * c));
    long_product(sk_self, w, vec, w + TRANSLATION);

    // Wi: rotation R^T Q+, translation D.
    x_turn(sk_self, sp + WF_QP, QUARTER_FORWARD);
    rotation_product(sp + WF_RT, sp + WF_QP, wi);
    SH(wi + 18, 0);
    for (uint32_t c = 0; c < 3; c++) SW(wi + TRANSLATION + 4 * c, LW(input_record(INPUT_D) + 4 * c));
    CHARGE(8);

    // The view triangle in world units; the range limit from its far distance.
    R[4] = wi;
    R[5] = f1;
    R[6] = sp + WF_F2;
    R[7] = sp + WF_F3;
    CHARGE(5);
    CALL(800125f0);
    uint32_t far = R[2];
    uint32_t limit = far * far + (uint32_t)(UNIT * UNIT);

    copy_bytes(w2, w, TRANSFORM);
    track_precision_view_capture(w2);
    for (uint32_t c = 0; c < 3; c++) SW(w2 + TRANSLATION + 4 * c, LW(w2 + TRANSLATION + 4 * c) << 1);
    CHARGE(6);

    // Cars in range.
    CALL(80032ae8);
    for (uint32_t car = 0; car < CARS; car++) {
        R[4] = car;
        R[5] = 0;
        CHARGE(3);
        CALL(80021b58);
        uint32_t object = R[2];
        CHARGE(2);
        if (object == 0) continue;
        uint32_t d2 = distance_squared(GET(CAR_OBJECT_TRANSFORM, object) + TRANSLATION, 13, f1);
        CHARGE(2);
        if ((int32_t)d2 >= (int32_t)limit) continue;
        SW(sp + WF_FIFTH, 1);
        R[4] = car;
        R[5] = w2;
        R[6] = d2;
        R[7] = 0;
        CHARGE(6);
        CALL(80022064);
        counter += R[2];
        EVENT_CHECK();
    }
    CHARGE(2);
    CALL(80032af4);

    // The anchor above car 0. The console routine read car 0's object unchecked; without one
    // (no car loaded) there is no anchor to place and the anchor keeps its last point.
    R[4] = 0;
    R[5] = 0;
    CHARGE(3);
    CALL(80021b58);
    uint32_t car0 = R[2];
    CHARGE(2);
    if (car0 != 0) {
        copy_bytes(k, GET(CAR_OBJECT_TRANSFORM, car0), TRANSFORM);
        for (uint32_t c = 0; c < 3; c++) SW(k + TRANSLATION + 4 * c, SRA(LW(k + TRANSLATION + 4 * c), 1));
        uint32_t height = GET(CAR_PARAMETER_ANCHOR_HEIGHT, GET(CAR_VISUAL_PARAMETERS, GET(CAR_OBJECT_VISUAL, car0)));
        SW(vec + 0, 0);
        SW(vec + 4, SRA(height, 1) + (uint32_t)ANCHOR_LIFT);
        SW(vec + 8, 0);
        CHARGE(14);
        long_product(sk_self, k, vec, sp + WF_ANCHOR);
        for (uint32_t c = 0; c < 3; c++)
            SW(sp + WF_ANCHOR + 4 * c, LW(sp + WF_ANCHOR + 4 * c) + LW(k + TRANSLATION + 4 * c));
        R[4] = sp + WF_ANCHOR;
        R[5] = ANCHOR_RADIUS;
        CHARGE(12);
        CALL(80010de4);
    }

    // The view for the effects.
    copy_bytes(wc, w, TRANSFORM);
    R[4] = wc;
    CHARGE(2);
    CALL(80014e5c);
    R[4] = w;
    CHARGE(2);
    CALL(80015120);

    // The car effect passes run with their stack in the scratchpad.
    PUT(EFFECT_STACK_SAVED_SP, R[29]);
    R[29] = EFFECT_STACK_TOP;
    R[4] = w;
    CHARGE(4);
    CALL(8002f354);
    R[29] = GET(EFFECT_STACK_SAVED_SP);
    PUT(EFFECT_STACK_SAVED_SP, R[29]);
    R[29] = EFFECT_STACK_TOP;
    CHARGE(5);
    CALL(8002b888);
    const uint32_t sets[4] = {CAR_EFFECT_SET_A, CAR_EFFECT_SET_B, CAR_EFFECT_SET_C, CAR_EFFECT_SET_D};
    for (uint32_t e = 0; e < 4; e++) {
        R[4] = sets[e];
        R[5] = wc;
        CHARGE(4);
        CALL(8002f618);
    }
    R[4] = wc;
    CHARGE(2);
    CALL(800307d0);
    R[29] = GET(EFFECT_STACK_SAVED_SP);
    uint32_t countdown = (GET(CAR_EFFECT_COUNTDOWN) - 1) & 0xFFFF;
    PUT(CAR_EFFECT_COUNTDOWN, countdown == 0 ? 1 : countdown);
    CHARGE(8);

    // The rectangle of cells around the view triangle, widened by one.
    uint32_t ox = GET(LEVEL_GRID_ORIGIN_X), oy = GET(LEVEL_GRID_ORIGIN_Y);
    int32_t gw = (int32_t)GET(LEVEL_GRID_WIDTH), gh = (int32_t)GET(LEVEL_GRID_HEIGHT);
    int32_t cx = cell_of(LW(f1), ox), cy = cell_of(LW(f1 + 4), oy);
    int32_t minx = cx, maxx = cx, miny = cy, maxy = cy;
    const uint32_t corners[2] = {sp + WF_F2, sp + WF_F3};
    for (uint32_t p : corners) {
        int32_t x = cell_of(LW(p), ox), y = cell_of(LW(p + 4), oy);
        minx = x < minx ? x : minx;
        maxx = x > maxx ? x : maxx;
        miny = y < miny ? y : miny;
        maxy = y > maxy ? y : maxy;
    }
    int32_t x0 = low16(minx - 1), x1 = low16(maxx + 1), y0 = low16(miny - 1), y1 = low16(maxy + 1);
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x0 >= gw) x0 = gw - 1;
    if (y0 >= gh) y0 = gh - 1;
    if (x1 >= gw) x1 = gw - 1;
    if (y1 >= gh) y1 = gh - 1;
    CHARGE(60);

    // Distant scenery, far behind everything.
    copy_bytes(s, w, TRANSFORM);
    SW(s + TRANSLATION, 0);
    SW(s + TRANSLATION + 4, 0);
    SW(s + TRANSLATION + 8, (uint32_t)DISTANT_DEPTH);
    R[4] = GET(DISTANT_SCENERY_WORD);
    R[5] = GET(DISTANT_INSTANCE_LIST);
    R[6] = s;
    CHARGE(8);
    CALL(8003133c);
    counter += R[2];

    // The track camera: W with every entry x 4.
    uint32_t track = TRACK_VIEW_MATRICES + TRANSFORM * view;
    for (uint32_t e = 0; e < 9; e++) SH(track + 2 * e, LHU(w + 2 * e) << 2);
    SH(track + 18, LHU(w + 18));
    for (uint32_t c = 0; c < 3; c++) SW(track + TRANSLATION + 4 * c, LW(w + TRANSLATION + 4 * c) << 2);
    for (uint32_t ring = 0; ring < RINGS; ring++) SW(bucket_count_word(ring, view), 0);
    CHARGE(40);

    // Buckets: the cells of the rectangle row by row, by ring of distance from the camera cell.
    // The grid size stays as the level set it: a rectangle that the clamps leave empty (a grid
    // without cells) fills nothing.
    if (gw > 0 && gh > 0) {
        int32_t n = x1 - x0 + 1;
        uint32_t cell = GET(LEVEL_CELLS) + LEVEL_CELL_SIZE * (uint32_t)(x0 + y0 * gw);
        for (int32_t y = y0; y <= y1; y++) {
            for (int32_t x = x0; x < x0 + n; x++) {
                int32_t sdist = (cx > x ? cx - x : x - cx) + (cy > y ? cy - y : y - cy);
                uint32_t ring = (uint32_t)(sdist >> 1);
                if (ring > LAST_RING) ring = LAST_RING;
                uint32_t count = LW(bucket_count_word(ring, view));
                if (count < RING_ENTRIES) {
                    PUT(TRACK_CELL_LISTS, 100 * ring + 2 * count + view, cell);
                    SW(bucket_count_word(ring, view), count + 1);
                }
                cell += LEVEL_CELL_SIZE;
                BACKEDGE(18);
            }
            cell += LEVEL_CELL_SIZE * (uint32_t)(gw - n);
            CHARGE(4);
        }
    }

    // Scenery instances in range.
    for (uint32_t i = 0; i < GET(LEVEL_INSTANCE_COUNT); i++) {
        uint32_t instance = LW(GET(LEVEL_INSTANCE_LIST) + 4 * i);
        uint32_t flags = GET(INSTANCE_FLAGS, instance);
        CHARGE(6);
        if ((flags & INSTANCE_DRAWN) == 0) continue;
        uint32_t d2 = distance_squared(instance + TRANSLATION, 12, f1);
        CHARGE(2);
        if ((int32_t)d2 >= (int32_t)limit) continue;
        R[4] = flags;
        CHARGE(2);
        CALL(800109d0);
        uint32_t bias = R[2];
        CHARGE(2);
        if (track_mods_active()) continue;
        R[4] = instance;
        R[5] = w;
        R[6] = bias;
        CHARGE(4);
        CALL(8001e87c);
        counter += R[2];
        EVENT_CHECK();
    }
    R[2] = (uint32_t)(int32_t)(int16_t)counter;
    frame_restore(sp, WF_SAVED_RA, 31);
    frame_close(sp, WF_FRAME);
    CHARGE(4);
    track_render_after_world();
}

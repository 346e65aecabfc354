// View matrices, screen mode and the engine's view entries. Setting a view composes the
// aspect matrix (which flips and scales the screen axes) with a camera or object matrix,
// turns the light directions into view space and loads everything into the coprocessor.
// The same module keeps the screen mode, opens the split-screen views one after the other,
// sets the projection from a field-of-view angle and enters and leaves the pause.
#include "recomp/game/frame/frame_shared.h"
#include "recomp/lib/gte/long_product.h"
#include "runtime/guest/gte.h"

namespace {

constexpr uint32_t ROTATE_IR = gte_mvmva(0, 3, 3);
static_assert(ROTATE_IR == 0x49E012u, "rotation x IR without translation, shifted by 12");

constexpr uint32_t MATRIX_WORDS_ALL = 8;

// The set view's frame: the home slots, the transposed view rotation, and the three light
// directions in view space (8 bytes each).
constexpr uint32_t VIEW_FRAME = 72;
constexpr uint32_t VIEW_TRANSPOSE = 16;
constexpr uint32_t VIEW_LIGHTS = 48;

// The frame of the routines that pass a fifth argument or call the debug print.
constexpr uint32_t ARG_FRAME = 24;
constexpr uint32_t ARG5 = 16;

constexpr uint32_t RACE_STATE_PAUSE_MENU = 1;

// The light direction L0 after the camera reset; L1 and L2 are zero.
constexpr int32_t RESET_LIGHT[3] = {0, -4096, -7094};

uint32_t element(uint32_t m, uint32_t row, uint32_t column) { return GET(MATRIX_M, m, 3 * row + column); }

// The view rotation = aspect x m, column by column through the coprocessor (the aspect
// matrix in its rotation registers), then the view translation = aspect x m's translation
// plus the aspect's own, shifted down to whole units.
void compose_view(uint32_t sk_self, uint32_t m) {
    R[4] = ASPECT_MATRIX;
    CHARGE(2);
    CALL(800a35fc);
    for (uint32_t j = 0; j < 3; j++) {
        GTE_SET(GTE_IR1, element(m, 0, j));
        GTE_SET(GTE_IR2, element(m, 1, j));
        GTE_SET(GTE_IR3, element(m, 2, j));
        GTE(ROTATE_IR);
        PUT(MATRIX_M, VIEW_MATRIX, 0 + j, GTE_GET(GTE_IR1));
        PUT(MATRIX_M, VIEW_MATRIX, 3 + j, GTE_GET(GTE_IR2));
        PUT(MATRIX_M, VIEW_MATRIX, 6 + j, GTE_GET(GTE_IR3));
        BACKEDGE(16);
    }
    R[4] = ASPECT_MATRIX;
    R[5] = m + MATRIX_TRANSLATION;
    R[6] = VIEW_MATRIX + MATRIX_TRANSLATION;
    CHARGE(4);
    CALL(800a2ba8);
    for (uint32_t i = 0; i < 3; i++)
        PUT(MATRIX_T, VIEW_MATRIX, i, GET(MATRIX_T, VIEW_MATRIX, i) + GET(MATRIX_T, ASPECT_MATRIX, i));
    CHARGE(12);
}

void shift_view_translation(void) {
    for (uint32_t i = 0; i < 3; i++) PUT(MATRIX_T, VIEW_MATRIX, i, SRA(GET(MATRIX_T, VIEW_MATRIX, i), 12));
    CHARGE(9);
}

// Loads the view matrix's rotation and translation into the coprocessor.
void load_view(uint32_t sk_self) {
    R[4] = VIEW_MATRIX;
    CHARGE(2);
    CALL(800a35fc);
    R[4] = VIEW_MATRIX;
    CHARGE(2);
    CALL(800a35bc);
}

// A matrix set to the identity with translation 0.
void identity(uint32_t m) {
    for (uint32_t i = 0; i < 9; i++) PUT(MATRIX_M, m, i, i % 4 == 0 ? 4096 : 0);
    for (uint32_t i = 0; i < 3; i++) PUT(MATRIX_T, m, i, 0);
    CHARGE(24);
}

// The set view's whole charge in half cycles, its callees' included: what the written path
// charges from its entry check on.
constexpr uint64_t SET_VIEW_HALVES = 405;

// The four matrices side by side: view, camera copy, aspect, light.
constexpr uint32_t VIEW_AT = 0, COPY_AT = MATRIX_SIZE, ASPECT_AT = 2 * MATRIX_SIZE, LIGHT_AT = 3 * MATRIX_SIZE;
static_assert(CAMERA_MATRIX == VIEW_MATRIX + COPY_AT && ASPECT_MATRIX == VIEW_MATRIX + ASPECT_AT &&
              LIGHT_MATRIX == VIEW_MATRIX + LIGHT_AT);

// A row of a matrix command's product as it leaves IR: the sum >> 12 (no sum of three 16-bit
// products reaches the accumulator's limits) limited to -0x8000..0x7FFF.
int32_t ir_of(int64_t sum) {
    const int32_t mac = (int32_t)(sum >> 12);
    return mac < -0x8000 ? -0x8000 : mac > 0x7FFF ? 0x7FFF : mac;
}
int32_t lo16(uint32_t w) { return (int16_t)(w & 0xFFFFu); }
int32_t hi16(uint32_t w) { return (int16_t)(w >> 16); }

// The aspect's nine elements.
[[gnu::always_inline]] inline void aspect_elements(const uint8_t* m, int32_t a[9]) {
#pragma GCC unroll 9
    for (uint32_t k = 0; k < 9; k++) a[k] = (int32_t)plain_lh(m + ASPECT_AT + 2 * k);
}

// The view rotation = aspect a x the rotation at o, as the composition through the
// coprocessor leaves it, as stored (the halfwords in h).
[[gnu::always_inline]] inline void compose_rotation(const int32_t a[9], const uint8_t* o, int32_t v[9], uint16_t h[9]) {
    int32_t c[9];
#pragma GCC unroll 9
    for (uint32_t k = 0; k < 9; k++) c[k] = (int32_t)plain_lh(o + 2 * k);
#pragma GCC unroll 9
    for (uint32_t k = 0; k < 9; k++) {
        const uint32_t i = k / 3, j = k % 3;
        v[k] = ir_of((int64_t)a[3 * i] * c[j] + (int64_t)a[3 * i + 1] * c[3 + j] + (int64_t)a[3 * i + 2] * c[6 + j]);
        h[k] = (uint16_t)v[k];
    }
}

// The view = aspect a x the matrix at o (guest address o_at) at once, as the composition
// through the coprocessor leaves it: the view rotation's halfwords h (composed already) into
// the view matrix, its translation (before the shift) in t after the long-vector product's
// results went to the view matrix between the precision hooks, and the sums of that
// product's low parts, which its last command leaves in the coprocessor.
[[gnu::always_inline]] inline void compose_at_once(uint8_t* m, const uint8_t* o, uint32_t o_at, const int32_t a[9],
                                                   const uint16_t h[9], uint32_t t[3], int64_t low_sums[3]) {
    SK_COPY(m + VIEW_AT, h, 18);

    // Aspect x the translation, each component in a high part (of which the coprocessor keeps
    // 16 bits) and a low part, plus the aspect's translation.
    track_precision_record precision = {};
    track_precision_begin(&precision, ASPECT_MATRIX, o_at + MATRIX_TRANSLATION, VIEW_MATRIX + MATRIX_TRANSLATION);
    uint32_t x[3], r[3];
    for (uint32_t k = 0; k < 3; k++) x[k] = plain_lw(o + MATRIX_TRANSLATION + 4 * k);
    long_product_rows(a, x, r, low_sums);
    for (uint32_t i = 0; i < 3; i++) {
        plain_sw(m + VIEW_AT + MATRIX_TRANSLATION + 4 * i, r[i]);
        R[8 + i] = r[i];
    }
    track_precision_finish(&precision);
    for (uint32_t i = 0; i < 3; i++)
        t[i] = plain_lw(m + VIEW_AT + MATRIX_TRANSLATION + 4 * i) + plain_lw(m + ASPECT_AT + MATRIX_TRANSLATION + 4 * i);
}

// The rotation side of the last set view at once. The view rotation and the light directions
// in view space depend only on the camera's and the aspect's rotations and the light
// directions (the key, with the directions' spare halfwords), which the particle pass keeps
// from one sprite to the next while only the camera's translation moves; a run whose key
// differs in any byte composes afresh. (What it keeps is only ever what these inputs give.)
// Besides the key it keeps the aspect's elements and the halfwords as the set view stores
// them, and the coprocessor's data registers as the last light product leaves them.
constexpr uint32_t VIEW_ROTATION_KEY = 8;
struct view_rotation {
    uint64_t key[VIEW_ROTATION_KEY];
    int32_t a[9];
    uint16_t view[9], transpose[9], light[LIGHT_COUNT * 3]; // the light matrix: each light in view space
    uint32_t mac[3], ir[3], flag;
    bool held;
};
view_rotation rotation_memo;

uint64_t plain_lw64(const uint8_t* p) { return (uint64_t)plain_lw(p) | (uint64_t)plain_lw(p + 4) << 32; }

// The set view at once, where nothing can tell it from the written path: no double in any
// slot, no event due before the whole charge ends, and the camera, the matrices, the light
// directions and the frame in memory that plain host accesses reach (the frame apart from the
// rest). It makes the written path's loads and stores on those runs, leaves the coprocessor's
// and the processor's registers as the callees do and charges their time in one (the caller
// counts their calls); the custom-track precision hooks bracket the translation's product as
// in the long-vector product. False where the written path must run.
[[gnu::always_inline]] inline bool set_view_at_once(uint32_t camera) {
    const uint32_t sp = R[29] - VIEW_FRAME;
    if (psx_slots_doubled || psx_cycles.halves + SET_VIEW_HALVES >= psx_next_event.halves) return false;
    const uint8_t* src = guest_plain_run(camera, MATRIX_SIZE, false);
    uint8_t* m = guest_plain_run(VIEW_MATRIX, 4 * MATRIX_SIZE, true);
    const uint8_t* dirs = guest_plain_run(LIGHT_DIRECTIONS, LIGHT_COUNT * LIGHT_DIRECTION_STRIDE, false);
    uint8_t* f = guest_plain_run(sp + VIEW_TRANSPOSE, VIEW_FRAME - VIEW_TRANSPOSE, true);
    if (!src || !m || !dirs || !f) return false;
    const uint8_t* f_end = f + (VIEW_FRAME - VIEW_TRANSPOSE);
    if ((f < m + 4 * MATRIX_SIZE && m < f_end) || (f < dirs + LIGHT_COUNT * LIGHT_DIRECTION_STRIDE && dirs < f_end))
        return false;

    // The camera copy as the word copy moves it: four words loaded and stored, then one by one.
    uint32_t w[4];
    for (uint32_t i = 0; i < 4; i++) w[i] = plain_lw(src + 4 * i);
    for (uint32_t i = 0; i < 4; i++) plain_sw(m + COPY_AT + 4 * i, w[i]);
    for (uint32_t i = 4; i < 8; i++) plain_sw(m + COPY_AT + 4 * i, plain_lw(src + 4 * i));

    // The rotation side: the view rotation and the light directions turned into view space by
    // it, kept from the last run whose rotations and light directions were the same.
    view_rotation& r = rotation_memo;
    const uint64_t key[VIEW_ROTATION_KEY] = {
        plain_lw64(m + COPY_AT), plain_lw64(m + COPY_AT + 8),
        (uint64_t)(uint16_t)plain_lh(m + COPY_AT + 16) | (uint64_t)(uint16_t)plain_lh(m + ASPECT_AT + 16) << 16,
        plain_lw64(m + ASPECT_AT), plain_lw64(m + ASPECT_AT + 8),
        plain_lw64(dirs), plain_lw64(dirs + 8), plain_lw64(dirs + 16)};
    uint64_t differs = !r.held;
    for (uint32_t k = 0; k < VIEW_ROTATION_KEY; k++) differs |= key[k] ^ r.key[k];
    if (differs) {
        r.held = false;
        aspect_elements(m, r.a);
        int32_t v[9];
        compose_rotation(r.a, m + COPY_AT, v, r.view);
        for (uint32_t i = 0; i < 3; i++)
            for (uint32_t j = 0; j < 3; j++) r.transpose[3 * i + j] = (uint16_t)v[3 * j + i];
        int64_t sum[3] = {}; // the last light's product
#pragma GCC unroll 3
        for (uint32_t l = 0; l < LIGHT_COUNT; l++) {
            const uint32_t vxy = plain_lw(dirs + LIGHT_DIRECTION_STRIDE * l);
            const int64_t x = lo16(vxy), y = hi16(vxy), z = lo16(plain_lw(dirs + LIGHT_DIRECTION_STRIDE * l + 4));
#pragma GCC unroll 3
            for (uint32_t i = 0; i < 3; i++) {
                sum[i] = v[i] * x + v[3 + i] * y + v[6 + i] * z;
                r.light[3 * l + i] = (uint16_t)ir_of(sum[i]);
            }
        }
        r.flag = shifted_product_registers(sum, r.mac, r.ir);
        for (uint32_t k = 0; k < VIEW_ROTATION_KEY; k++) r.key[k] = key[k];
        r.held = true;
    }
    uint32_t t[3];
    int64_t low_sums[3];
    compose_at_once(m, m + COPY_AT, CAMERA_MATRIX, r.a, r.view, t, low_sums);

    // The transpose in the frame, and each light direction in view space.
    SK_COPY(f, r.transpose, 18);
    for (uint32_t i = 0; i < 3; i++) plain_sw(f + MATRIX_TRANSLATION + 4 * i, 0);
    uint8_t* lights = f + (VIEW_LIGHTS - VIEW_TRANSPOSE);
    for (uint32_t l = 0; l < LIGHT_COUNT; l++) SK_COPY(lights + LIGHT_DIRECTION_STRIDE * l, r.light + 3 * l, 6);
    for (uint32_t i = 0; i < 3; i++) plain_sw(m + LIGHT_AT + MATRIX_TRANSLATION + 4 * i, 0);
    for (uint32_t i = 0; i < 3; i++) plain_sw(m + VIEW_AT + MATRIX_TRANSLATION + 4 * i, SRA(t[i], 12));
    SK_COPY(m + LIGHT_AT, r.light, 18);
    const uint32_t last = LIGHT_DIRECTION_STRIDE * (LIGHT_COUNT - 1);
    const uint32_t vxy = plain_lw(dirs + last), vz = (uint32_t)lo16(plain_lw(dirs + last + 4));

    // The coprocessor as the last light product and the loads leave it.
    for (uint32_t k = 0; k < 5; k++) GTE_SET_CONTROL(GTE_R11R12 + k, plain_lw(m + VIEW_AT + 4 * k));
    for (uint32_t k = 0; k < 3; k++) GTE_SET_CONTROL(GTE_TRX + k, plain_lw(m + VIEW_AT + MATRIX_TRANSLATION + 4 * k));
    for (uint32_t k = 0; k < 5; k++) GTE_SET_CONTROL(GTE_L11L12 + k, plain_lw(m + LIGHT_AT + 4 * k));
    GTE_SET(GTE_VXY0, vxy);
    GTE_SET(GTE_VZ0, vz);
    for (uint32_t i = 0; i < 3; i++) {
        GTE_SET(GTE_MAC1 + i, r.mac[i]);
        GTE_SET(GTE_IR1 + i, r.ir[i]);
    }
    GTE_SET_CONTROL(GTE_FLAG, r.flag);

    // The registers the callees leave: the last light product's, the light loader's a0 and ra.
    R[2] = sp + VIEW_LIGHTS + last;
    R[4] = LIGHT_MATRIX;
    R[5] = LIGHT_DIRECTIONS + last;
    R[6] = sp + VIEW_LIGHTS + last;
    for (uint32_t i = 0; i < 3; i++) R[8 + i] = r.ir[i];
    R[31] = 0x80014DD4u;
    CHARGE(SET_VIEW_HALVES);
    return true;
}

// The object view's whole charge in half cycles, its callees' included.
constexpr uint64_t OBJECT_VIEW_HALVES = 192;

// The object view at once, on the set view's terms: the object matrix in memory that plain
// host accesses reach and apart from the view matrix, which it composes into. False where the
// written path must run.
bool object_view_at_once(uint32_t object) {
    if (psx_slots_doubled || psx_cycles.halves + OBJECT_VIEW_HALVES >= psx_next_event.halves) return false;
    const uint8_t* src = guest_plain_run(object, MATRIX_SIZE, false);
    uint8_t* m = guest_plain_run(VIEW_MATRIX, 4 * MATRIX_SIZE, true);
    if (!src || !m || (src < m + MATRIX_SIZE && m < src + MATRIX_SIZE)) return false;
    int32_t a[9], v[9];
    uint16_t h[9];
    uint32_t t[3];
    int64_t low_sums[3];
    aspect_elements(m, a);
    compose_rotation(a, src, v, h);
    compose_at_once(m, src, object, a, h, t, low_sums);
    for (uint32_t i = 0; i < 3; i++) plain_sw(m + VIEW_AT + MATRIX_TRANSLATION + 4 * i, SRA(t[i], 12));
    for (uint32_t k = 0; k < 5; k++) GTE_SET_CONTROL(GTE_R11R12 + k, plain_lw(m + VIEW_AT + 4 * k));
    for (uint32_t k = 0; k < 3; k++) GTE_SET_CONTROL(GTE_TRX + k, plain_lw(m + VIEW_AT + MATRIX_TRANSLATION + 4 * k));
    leave_shifted_product(low_sums);
    // The registers the callees leave: the long-vector product's, the view loader's a0 and ra.
    R[2] = VIEW_MATRIX + MATRIX_TRANSLATION;
    R[4] = VIEW_MATRIX;
    R[5] = object + MATRIX_TRANSLATION;
    R[6] = VIEW_MATRIX + MATRIX_TRANSLATION;
    R[31] = 0x80014E18u;
    CHARGE(OBJECT_VIEW_HALVES);
    return true;
}

} // namespace

// Pause on: the pause byte, every motor silenced, and the pause menu opened.
void F_80014cd0(void) { ENTRY(80014cd0);
    PUT(PAUSE_BYTE, 1);
    CHARGE(4);
    CALL(8001d6e8);
    CHARGE(2);
    CALL(8009cb1c);
    CHARGE(2);
}

// Pause off with the pause menu's result a0: the menu closed, the vibration brought back (or
// forgotten) by the result, and the pause byte cleared.
void F_80014d00(void) { ENTRY(80014d00);
    uint32_t result = R[4];
    R[4] = result & 0xFFu;
    CHARGE(4);
    CALL(8009cb4c);
    R[4] = result;
    CHARGE(2);
    CALL(8001d850);
    PUT(PAUSE_BYTE, 0);
    CHARGE(3);
}

// v0 = the view index.
void F_80014d38(void) { ENTRY(80014d38);
    RETURN(GET(VIEW_INDEX), 3);
}

// Engine service +12: sets the frame state's unread byte.
void F_80014d44(void) { ENTRY(80014d44);
    CHARGE(3);
    CALL(800115b0);
    CHARGE(2);
}

// Ends a drawn frame: the next frame opens its views from slot 0, the view frames are
// counted, and the animation frames unless the pause menu runs; v0 = 1.
void F_80014d64(void) { ENTRY(80014d64);
    PUT(VIEW_INDEX, 0);
    PUT(FRAME_VIEW_FRAMES, GET(FRAME_VIEW_FRAMES) + 1);
    CHARGE(7);
    if (GET(RACE_STATE_BYTE) != RACE_STATE_PAUSE_MENU) {
        PUT(RACE_FRAME_COUNTER, GET(RACE_FRAME_COUNTER) + 1);
        CHARGE(3);
    }
    RETURN(1, 3);
}

// v0 = the screen width: 640 in screen mode 1, else 384.
void F_80014db0(void) { ENTRY(80014db0);
    RETURN(GET(SCREEN_MODE) != 0 ? SCREEN_WIDTH_WIDE : SCREEN_WIDTH_NARROW, 5);
}

// v0 = the screen height.
void F_80014dcc(void) { ENTRY(80014dcc);
    RETURN(SCREEN_HEIGHT, 2);
}

// Loads the view matrix and the light matrix into the coprocessor.
void F_80014dd4(void) { ENTRY(80014dd4);
    load_view(sk_self);
    R[4] = LIGHT_MATRIX;
    CHARGE(2);
    CALL(800a2d68);
    CHARGE(2);
}

// Loads the view matrix only.
void F_80014e18(void) { ENTRY(80014e18);
    load_view(sk_self);
    CHARGE(2);
}

// v0 = the camera matrix's copy.
void F_80014e50(void) { ENTRY(80014e50);
    RETURN(CAMERA_MATRIX, 3);
}

// Sets the view from the camera matrix a0: the copy kept, the view = aspect x camera, the
// light directions turned into view space as the light matrix, and both loaded.
void F_80014e5c(void) { ENTRY(80014e5c);
    track_mods_view(R[4]);
    if (set_view_at_once(R[4])) {
        // The calls the guest makes, each counted.
        PROFILE_CALL(800109f4);
        PROFILE_CALL(800a35fc);
        PROFILE_CALL(800a2ba8);
        PROFILE_CALL(800a6378);
        PROFILE_CALL(800a6378);
        PROFILE_CALL(800a6378);
        PROFILE_CALL(80014dd4);
        PROFILE_CALL(800a35fc);
        PROFILE_CALL(800a35bc);
        PROFILE_CALL(800a2d68);
        return;
    }
    uint32_t sp = frame_open(VIEW_FRAME);
    R[5] = R[4];
    R[4] = CAMERA_MATRIX;
    R[6] = MATRIX_WORDS_ALL;
    CHARGE(6);
    CALL(800109f4);
    compose_view(sk_self, CAMERA_MATRIX);

    uint32_t transpose = sp + VIEW_TRANSPOSE, lights = sp + VIEW_LIGHTS;
    for (uint32_t i = 0; i < 3; i++)
        for (uint32_t j = 0; j < 3; j++) PUT(MATRIX_M, transpose, 3 * i + j, element(VIEW_MATRIX, j, i));
    for (uint32_t i = 0; i < 3; i++) PUT(MATRIX_T, transpose, i, 0);
    CHARGE(30);
    for (uint32_t l = 0; l < LIGHT_COUNT; l++) {
        R[4] = transpose;
        R[5] = LIGHT_DIRECTIONS + LIGHT_DIRECTION_STRIDE * l;
        R[6] = lights + LIGHT_DIRECTION_STRIDE * l;
        CHARGE(5);
        CALL(800a6378);
        BACKEDGE(2);
    }
    for (uint32_t i = 0; i < 3; i++) PUT(MATRIX_T, LIGHT_MATRIX, i, 0);
    shift_view_translation();
    for (uint32_t l = 0; l < LIGHT_COUNT; l++)
        for (uint32_t j = 0; j < 3; j++)
            PUT(MATRIX_M, LIGHT_MATRIX, 3 * l + j, GET(LIGHT_DIRECTION, lights + LIGHT_DIRECTION_STRIDE * l, j));
    CHARGE(24);
    CALL(80014dd4);
    frame_close(sp, VIEW_FRAME);
    CHARGE(3);
}

// Does nothing.
void F_80015120(void) { ENTRY(80015120);
    CHARGE(2);
}

// Sets the view for the object matrix a0: the view = aspect x object, loaded; the light
// matrix and the camera copy stay.
void F_80015128(void) { ENTRY(80015128);
    track_mods_view(R[4]);
    if (object_view_at_once(R[4])) {
        // The calls the guest makes, each counted.
        PROFILE_CALL(800a35fc);
        PROFILE_CALL(800a2ba8);
        PROFILE_CALL(80014e18);
        PROFILE_CALL(800a35fc);
        PROFILE_CALL(800a35bc);
        return;
    }
    uint32_t m = R[4];
    CHARGE(2);
    compose_view(sk_self, m);
    shift_view_translation();
    CHARGE(2);
    CALL(80014e18);
    CHARGE(2);
}

// Projection set-up: a0 = d, a1 = n (both 20.12), a2 = the field-of-view angle. The view's
// extents at n are kept, then the projection plane distance and the screen offset follow
// from the angle.
void F_800152dc(void) { ENTRY(800152dc);
    uint32_t d = R[4], n = R[5], angle = R[6];
    uint32_t q = fixed_quotient(sk_self, n, d);
    MULT(GET(VIEW_OPEN_WIDTH), q);
    PUT(PROJECTION_SET_WORDS, 1, LO);
    PUT(PROJECTION_SET_WORDS, 0, n);
    MULT(GET(VIEW_OPEN_HEIGHT), q);
    PUT(PROJECTION_SET_WORDS, 2, LO);
    R[4] = SRA(d, 12);
    R[5] = SRA(n, 12);
    R[6] = angle;
    CHARGE(14);
    CALL(800113f8);
    CHARGE(2);
}

// Sets the aspect matrix's diagonal from the screen mode.
void F_80015458(void) { ENTRY(80015458);
    PUT(MATRIX_M, ASPECT_MATRIX, 0, ASPECT_X);
    PUT(MATRIX_M, ASPECT_MATRIX, 4, GET(SCREEN_MODE) != 0 ? ASPECT_Y_WIDE : ASPECT_Y_NARROW);
    PUT(MATRIX_M, ASPECT_MATRIX, 8, ASPECT_Z);
    CHARGE(9);
}

// Screen mode a0: the mode byte, the aspect matrix, and the screen environments for 640
// (non-zero) or 384 (zero) pixels.
void F_8001549c(void) { ENTRY(8001549c);
    uint32_t mode = R[4];
    PUT(SCREEN_MODE, mode);
    CHARGE(4);
    CALL(80015458);
    R[4] = mode & 0xFFu;
    CHARGE(3);
    CALL(800115c0);
    CHARGE(2);
}

// Opens the next view: a0 x, a1 y counted up from the bottom, a2 width, a3 height. The view
// slot numbered by the view index is defined from the width and height, with the corner's
// top line handed over, and the index moves on.
void F_800154d4(void) { ENTRY(800154d4);
    uint32_t sp = frame_open(ARG_FRAME);
    uint32_t width = R[6] & 0xFFFFu, height = R[7] & 0xFFFFu;
    PUT(VIEW_OPEN_WIDTH, width);
    PUT(VIEW_OPEN_HEIGHT, height);
    R[4] = (uint32_t)(int32_t)(int16_t)R[4];
    R[5] = (uint32_t)(int32_t)(int16_t)(SCREEN_HEIGHT - height - R[5]);
    R[6] = width;
    R[7] = height;
    SW(sp + ARG5, GET(VIEW_INDEX));
    CHARGE(14);
    CALL(80011954);
    PUT(VIEW_INDEX, GET(VIEW_INDEX) + 1);
    frame_close(sp, ARG_FRAME);
    CHARGE(5);
}

// Prints a0 into the current debug text stream with the executable's format.
void F_8001555c(void) { ENTRY(8001555c);
    uint32_t sp = frame_open(ARG_FRAME);
    R[5] = R[4];
    R[4] = VIEW_DEBUG_FORMAT;
    CHARGE(4);
    CALL(800a31f0);
    frame_close(sp, ARG_FRAME);
    CHARGE(3);
}

// Camera reset: the light directions, the view and the aspect matrix back to their start,
// then screen mode 1.
void F_80015584(void) { ENTRY(80015584);
    for (uint32_t l = 0; l < LIGHT_COUNT; l++)
        for (uint32_t j = 0; j < 3; j++) PUT(LIGHT_DIRECTIONS, 4 * l + j, l == 0 ? (uint32_t)RESET_LIGHT[j] : 0);
    CHARGE(12);
    identity(VIEW_MATRIX);
    identity(ASPECT_MATRIX);
    PUT(SCREEN_MODE, 0);
    R[4] = 1;
    CHARGE(4);
    CALL(8001549c);
    CHARGE(2);
}

// The bodies of trackside props and placed pick-ups: a box of fixed size (eight corners) or a
// single point at a fixed pose, with its corner tables, world corners, cells and radius; and
// the return of those tables to the heap.
#include "recomp/game/physics/physics_stages.h"
#include "runtime/guest/gte.h"

namespace {

// The set-up's frame: home slots, the identity, the translation and the composed pose as
// transforms, one world corner, then ra.
constexpr uint32_t OBJECT_FRAME = 136;
constexpr uint32_t OBJECT_IDENTITY = 16;
constexpr uint32_t OBJECT_TRANSLATION = 48;
constexpr uint32_t OBJECT_POSE = 80;
constexpr uint32_t OBJECT_CORNER = 112;
constexpr uint32_t OBJECT_SAVED_RA = 132;
constexpr uint32_t HALF = 2048;
constexpr uint32_t ROTATION_TIMES_IR = gte_mvmva(0, 3, 3); // no translation, shifted by 12
static_assert(ROTATION_TIMES_IR == 0x49E012u);
constexpr uint32_t BOX_CORNERS_OF_A_BOX = 8;
// The arguments after a0..a3: the size's fourth word, the position (four words), the
// orientation's address and the form.
constexpr uint32_t ARG_SIZE_PAD = 16, ARG_POSITION = 20, ARG_ORIENTATION = 36, ARG_FORM = 40;

uint32_t allocate(uint32_t sk_self, uint32_t bytes) {
    R[4] = bytes;
    CHARGE(2);
    CALL(80012d50);
    return R[2];
}
void give_back(uint32_t sk_self, uint32_t block) {
    CHARGE(2);
    if (block == 0) return;
    R[4] = block;
    CHARGE(1);
    CALL(80012d70);
}
void fill_zero(uint32_t sk_self, uint32_t at, uint32_t bytes) {
    R[4] = at;
    R[5] = 0;
    R[6] = bytes;
    CHARGE(4);
    CALL(800a435c);
}

// A transform record (fixed_matrix): the rotation and the translation.
void make_transform(uint32_t at, uint32_t rotation, const uint32_t t[3]) {
    for (uint32_t e = 0; e < 9; e++)
        PUT(MATRIX_ELEMENT, at, e, rotation != 0 ? GET(MATRIX_ELEMENT, rotation, e) : (e % 4 == 0 ? 4096 : 0));
    SH(at + 18, 0);
    for (uint32_t i = 0; i < 3; i++) PUT(MATRIX_TRANSLATION, at, i, t[i]);
    CHARGE(26);
}

// a := a o b: the rotation R_a R_b on the coprocessor, column by column; the translation
// R_a t_b + t_a with the matrix routine, through the corner word of the frame.
void compose(uint32_t sk_self, uint32_t sp, uint32_t a, uint32_t b) {
    uint32_t out = sp + OBJECT_POSE;
    GTE_SET_CONTROL(GTE_R11R12, LW(a + 0));
    GTE_SET_CONTROL(GTE_R13R21, LW(a + 4));
    GTE_SET_CONTROL(GTE_R22R23, LW(a + 8));
    GTE_SET_CONTROL(GTE_R31R32, LW(a + 12));
    GTE_SET_CONTROL(GTE_R33, LH(a + 16));
    for (uint32_t c = 0; c < 3; c++) {
        for (uint32_t r = 0; r < 3; r++) GTE_SET(GTE_IR1 + r, GET(MATRIX_ELEMENT, b, 3 * r + c));
        GTE(ROTATION_TIMES_IR);
        for (uint32_t r = 0; r < 3; r++) PUT(MATRIX_ELEMENT, out, 3 * r + c, GTE_GET(GTE_IR1 + r));
        CHARGE(14);
    }
    SH(out + 18, 0);
    R[4] = a;
    R[5] = MATRIX_TRANSLATION.at(b, 0);
    R[6] = sp + OBJECT_CORNER;
    CHARGE(4);
    CALL(800a2ba8);
    for (uint32_t i = 0; i < 3; i++) PUT(MATRIX_TRANSLATION, out, i, GET(VECTOR_COMPONENT, sp + OBJECT_CORNER, i) + GET(MATRIX_TRANSLATION, a, i));
    R[4] = a;
    R[5] = out;
    R[6] = FIXED_MATRIX_SIZE / 4;
    CHARGE(12);
    CALL(800109f4);
}

} // namespace

// The box block a0 of a prop's or pick-up's body: a1..a3 the size, the stack words from
// sp + 16 the size's fourth word, the position (four words), the orientation's address and the
// form (low byte nonzero: a box of 8 corners, else a point). No result. When the heap cannot
// give one of the three tables the body keeps no corners and no tables and stays out of the
// world, with one log line (the console went on with the address 0).
void F_8004cedc(void) { ENTRY(8004cedc);
    uint32_t box = R[4], size[3] = {R[5], R[6], R[7]};
    uint32_t caller = R[29];
    uint32_t sp = frame_open(OBJECT_FRAME);
    frame_save(sp, OBJECT_SAVED_RA, 31);
    uint32_t half[3];
    for (uint32_t i = 0; i < 3; i++) {
        half[i] = fixed_mul(size[i], HALF);
        PUT(BOX_HALF_EXTENT, box, i, half[i]);
    }
    PUT(BOX_SIZE_PAD, box, LW(caller + ARG_SIZE_PAD));
    uint32_t n = (LW(caller + ARG_FORM) & 0xFFu) != 0 ? BOX_CORNERS_OF_A_BOX : 1;
    PUT(BOX_CORNER_COUNT, box, n);
    CHARGE(16);
    uint32_t corners = allocate(sk_self, n * CORNER_SIZE);
    uint32_t world = corners != 0 ? allocate(sk_self, n * CORNER_SIZE) : 0;
    uint32_t cells = world != 0 ? allocate(sk_self, 2 * n) : 0;
    PUT(BOX_CORNERS, box, corners);
    PUT(BOX_WORLD_CORNERS, box, world);
    PUT(BOX_CELLS, box, cells);
    CHARGE(8);
    if (cells == 0) {
        give_back(sk_self, world);
        give_back(sk_self, corners);
        PUT(BOX_CORNER_COUNT, box, 0);
        PUT(BOX_CORNERS, box, 0);
        PUT(BOX_WORLD_CORNERS, box, 0);
        psx_log("collision: no heap for the %u corners of the body at 0x%08x\n", n, box - BODY_BOX);
        frame_restore(sp, OBJECT_SAVED_RA, 31);
        frame_close(sp, OBJECT_FRAME);
        CHARGE(8);
        return;
    }
    fill_zero(sk_self, corners, n * CORNER_SIZE);
    fill_zero(sk_self, world, n * CORNER_SIZE);
    for (uint32_t k = 0; k < n; k++) {
        uint32_t corner = corners + CORNER_SIZE * k;
        if (n == 1) break; // a point's one corner stays (0, 0, 0)
        PUT(VECTOR_COMPONENT, corner, 0, (k & 4) != 0 ? 0 - half[0] : half[0]);
        PUT(VECTOR_COMPONENT, corner, 1, (k & 2) != 0 ? 0 - half[1] : half[1]);
        PUT(VECTOR_COMPONENT, corner, 2, (k & 1) != 0 ? 0 - half[2] : half[2]);
        BACKEDGE(12);
    }
    // The pose: the identity composed with the translation, then with the orientation.
    uint32_t position[4], orientation = LW(caller + ARG_ORIENTATION), zero[3] = {0, 0, 0};
    for (uint32_t i = 0; i < 4; i++) position[i] = LW(caller + ARG_POSITION + 4 * i);
    make_transform(sp + OBJECT_IDENTITY, 0, zero);
    make_transform(sp + OBJECT_TRANSLATION, 0, position);
    compose(sk_self, sp, sp + OBJECT_IDENTITY, sp + OBJECT_TRANSLATION);
    make_transform(sp + OBJECT_TRANSLATION, orientation, zero);
    compose(sk_self, sp, sp + OBJECT_IDENTITY, sp + OBJECT_TRANSLATION);
    uint32_t pose = sp + OBJECT_IDENTITY;
    for (uint32_t k = 0; k < n; k++) {
        uint32_t out = GET(BOX_WORLD_CORNERS, box) + CORNER_SIZE * k;
        R[4] = pose;
        R[5] = GET(BOX_CORNERS, box) + CORNER_SIZE * k;
        R[6] = out;
        CHARGE(5);
        CALL(800a2ba8);
        for (uint32_t i = 0; i < 3; i++) PUT(VECTOR_COMPONENT, out, i, GET(VECTOR_COMPONENT, out, i) + GET(MATRIX_TRANSLATION, pose, i));
        R[4] = GET(VECTOR_COMPONENT, out, 0);
        R[5] = GET(VECTOR_COMPONENT, out, 1);
        R[6] = GET(VECTOR_COMPONENT, out, 2);
        R[7] = GET(VECTOR_COMPONENT, out, 3);
        CHARGE(14);
        CALL(8004dc50);
        SH(GET(BOX_CELLS, box) + 2 * k, R[2]);
        BACKEDGE(4);
    }
    for (uint32_t i = 0; i < 3; i++) PUT(BOX_CENTRE, box, i, position[i]);
    PUT(BOX_CENTRE_PAD, box, position[3]);
    for (uint32_t e = 0; e < 9; e++) PUT(BOX_ORIENTATION, box, e, LHU(orientation + 2 * e));
    R[4] = BOX_HALF_EXTENT.at(box, 0);
    CHARGE(20);
    CALL(80026650);
    PUT(BOX_RADIUS, box, R[2]);
    frame_restore(sp, OBJECT_SAVED_RA, 31);
    frame_close(sp, OBJECT_FRAME);
    CHARGE(5);
}

// The three tables of the box block a0 back to the heap, each only when set. The pointers
// stay as they are.
void F_8004d72c(void) { ENTRY(8004d72c);
    uint32_t box = R[4];
    give_back(sk_self, GET(BOX_CORNERS, box));
    give_back(sk_self, GET(BOX_WORLD_CORNERS, box));
    give_back(sk_self, GET(BOX_CELLS, box));
    CHARGE(2);
}

// The car-draw dispatcher: one car for one view, its level of detail by the camera distance,
// its effects (shadow, beams, streaks and their fades, timed burst), its palette row, and its
// body and parts composed on the coprocessor and queued for the render queue; with the world
// position of an attachment point, the palette-row upload, and the front end's preview draw.
#include "recomp/game/cars/cars_shared.h"

namespace {

constexpr uint32_t MODE_WRECKED = 1;
constexpr uint32_t SETTING_NO_PUFFS = 3;
constexpr int32_t FAST = 0x9FFF; // a travel above this puffs on three frames out of four
constexpr uint32_t PUFF_SIZE = 10;
constexpr uint32_t ROW_PACKET = 68;
constexpr uint32_t RACE_ROW_X = 384, RACE_ROW_Y = 464, FRONT_ROW_X = 640, FRONT_ROW_Y = 448;

// The dispatcher's frame: home slots, the half base, the body view, the size matrix, the
// scaled body, the scaled part, the part view, the travel and puff vectors, ra.
constexpr uint32_t DRAW_FRAME = 248;
constexpr uint32_t DRAW_HALF = 16, DRAW_BODY_VIEW = 48, DRAW_SIZE = 80, DRAW_BODY = 112, DRAW_PART = 144;
constexpr uint32_t DRAW_PART_VIEW = 176, DRAW_VECTOR = 208, DRAW_SAVED_RA = 240;
// The attachment point's frame: home slots, the body transform, ra.
constexpr uint32_t POINT_FRAME = 56, POINT_M = 16, POINT_SAVED_RA = 48;
// The palette row's frame: home slots, the rectangle, ra.
constexpr uint32_t ROW_FRAME = 32, ROW_RECT = 16, ROW_SAVED_RA = 24;
// The preview's frame: home slots and the fifth argument, the view's copy, ra.
constexpr uint32_t PREVIEW_FRAME = 64, PREVIEW_FIFTH = 16, PREVIEW_VIEW = 24, PREVIEW_SAVED_RA = 56;

uint32_t append(uint32_t sk_self, uint32_t part, uint32_t view, uint32_t lit) {
    call3(sk_self, &psx_fn_80032b68, part, view, lit);
    return R[2];
}

// A copy of a car_part_mesh's transform whose rotation is multiplied by the size matrix.
void scaled_copy(uint32_t to, uint32_t from, uint32_t size_matrix) {
    rotation_product(from, size_matrix, to);
    SH(to + 18, 0);
    for (uint32_t k = 0; k < 3; k++) SW(to + TRANSFORM_TRANSLATION + 4 * k, LW(from + TRANSFORM_TRANSLATION + 4 * k));
    CHARGE(8);
}

} // namespace

// Attachment point a2 of the car whose model is a0, in the world at the drawing's half units,
// into the three words at a1.
void F_80021e70(void) { ENTRY(80021e70);
    uint32_t model = R[4], out = R[5], k = R[6] & 0xFF;
    uint32_t sp = frame_open(POINT_FRAME);
    frame_save(sp, POINT_SAVED_RA, 31);
    uint32_t m = sp + POINT_M;
    transform_copy_half(m, GET(CAR_OBJECT_TRANSFORM, model));
    uint32_t point = GET(CAR_VISUAL_PARAMETERS, GET(CAR_OBJECT_VISUAL, model)) + CAR_PARAMETER_POINTS + 16 * k;
    long_product(sk_self, m, point, out);
    for (uint32_t c = 0; c < 3; c++) SW(out + 4 * c, LW(out + 4 * c) + LW(m + TRANSFORM_TRANSLATION + 4 * c));
    frame_restore(sp, POINT_SAVED_RA, 31);
    frame_close(sp, POINT_FRAME);
    CHARGE(12);
}

// Palette row of car a0 from the table a1 chooses (non-zero: as loaded, 0: darkened) over the
// first seven colours of its body palette, in a race (a2 non-zero) or in the front end. No
// packet space: no upload this frame.
void F_80021f60(void) { ENTRY(80021f60);
    uint32_t car = R[4], choice = R[5] & 0xFF, race = R[6];
    uint32_t sp = frame_open(ROW_FRAME);
    frame_save(sp, ROW_SAVED_RA, 31);
    system_call_with(sk_self, &psx_fn_8001274c, ROW_PACKET);
    uint32_t p = R[2];
    CHARGE(2);
    if (p != 0) {
        uint32_t table = choice != 0 ? CAR_PALETTE_ROWS.addr : CAR_PALETTE_ROWS_DARK.addr;
        for (uint32_t j = 0; j < PALETTE_ROW_COLOURS; j++)
            SH(p + 16 + 2 * j, LHU(table + 2 * ((PALETTE_ROW_COLOURS * car + j) & 0xFFFF)));
        uint32_t rect = sp + ROW_RECT;
        SH(rect + 0, race != 0 ? RACE_ROW_X : FRONT_ROW_X);
        SH(rect + 2, (race != 0 ? RACE_ROW_Y : FRONT_ROW_Y) + car);
        SH(rect + 4, PALETTE_ROW_COLOURS);
        SH(rect + 6, 1);
        CHARGE(30);
        call2(sk_self, &psx_fn_800a2a8c, p, rect);
        system_call_with(sk_self, &psx_fn_8001256c, p);
    }
    frame_restore(sp, ROW_SAVED_RA, 31);
    frame_close(sp, ROW_FRAME);
    CHARGE(4);
}

// Car draw, a0 = car, a1 = the base transform, a2 = squared camera distance, a3 = preview
// (every part lit), the caller's fifth word = in a race: the level of detail, the effects,
// the palette row, the body and parts queued; v0 = the effect drawers' quads.
void F_80022064(void) { ENTRY(80022064);
    uint32_t car = R[4] & 0xFF, base = R[5], distance = R[6], preview = R[7] & 0xFF;
    uint32_t race = LBU(R[29] + 16);
    uint32_t sp = frame_open(DRAW_FRAME);
    frame_save(sp, DRAW_SAVED_RA, 31);
    uint32_t half = sp + DRAW_HALF, body_view = sp + DRAW_BODY_VIEW, s = sp + DRAW_SIZE;
    uint32_t vec = sp + DRAW_VECTOR;
    uint32_t total = 0;
    uint32_t lod = distance <= GET(LOD_NEAR_THRESHOLD) ? 0 : distance <= GET(LOD_FAR_THRESHOLD) ? 1 : 2;
    uint32_t model = car_model(sk_self, car, lod);
    uint32_t v, body, lit, n, parts, used_body;
    CHARGE(8);
    // The console routine used the chosen level's model unchecked: a car without a middle or
    // far model (the front end's, or a pack without them) read its records from address 0.
    // The near model stands in; a car without one is not drawn.
    if (model == 0 && lod != 0) model = car_model(sk_self, car, 0);
    if (model == 0) goto leave;
    v = GET(CAR_OBJECT_VISUAL, model);
    CHARGE(3);
    if (GET(CAR_VISUAL_ACTIVE, v) == 0) goto leave;
    body = GET(CAR_OBJECT_TRANSFORM, model);
    if (GET(CAR_VISUAL_OWN_VIEW, v) != 0) {
        for (uint32_t k = 0; k < 3; k++)
            SW(vec + 4 * k, SRA(GET(CAR_PART_TRANSLATION, body, k), 1) - GET(CAR_VISUAL_LAST_POSITION, v, k));
        system_call_with(sk_self, &psx_fn_80026650, vec);
        PUT(CAR_VISUAL_TRAVEL, v, R[2]);
    }
    transform_copy_half(half, base);
    system_call_with(sk_self, &psx_fn_80014e5c, half);

    call2(sk_self, &psx_fn_80029478, car, model);
    total = R[2];
    call2(sk_self, &psx_fn_80029fb0, model, half);
    total += R[2];
    CHARGE(4);
    if (GET(CAR_VISUAL_STREAK_LEVEL, v) != 0) {
        call2(sk_self, &psx_fn_8002a81c, model, half);
        total += R[2];
        CHARGE(3);
        if (GET(CAR_VISUAL_STREAK_LEVEL, v) != 0) call2(sk_self, &psx_fn_8002ad48, model, 0);
    }
    CHARGE(3);
    if (GET(CAR_VISUAL_STREAK_FADE, v) != 0) call2(sk_self, &psx_fn_8002ad48, model, 1);
    CHARGE(3);
    if (GET(CAR_VISUAL_BURST, v) != 0) {
        call2(sk_self, &psx_fn_8002b05c, model, half);
        total += R[2];
    }
    call3(sk_self, &psx_fn_80021f60, car, GET(CAR_VISUAL_PALETTE_CHOICE, v), race);

    // The car-size options scale the body (0x02, 0x04) and every part (0x20). The console
    // routine multiplied the stored matrices in place at every draw, so the scale compounded
    // from frame to frame and view to view; each draw composes from a scaled copy instead.
    size_matrix(s, GET(CAR_VISUAL_SIZE, v));
    used_body = body;
    if (size_option(sk_self)) {
        scaled_copy(sp + DRAW_BODY, body, s);
        used_body = sp + DRAW_BODY;
    }
    transform_compose(sk_self, base, used_body, body_view);
    lit = (preview != 0 || GET(CAR_VISUAL_OWN_VIEW, v) != 0) ? 1 : 0;
    append(sk_self, body, body_view, lit);

    n = GET(CAR_OBJECT_PARTS, model);
    parts = GET(CAR_OBJECT_POSES, model);
    CHARGE(6);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t part = parts + CAR_PART_SIZE * i;
        uint32_t k = n - 1 - i; // the record's slot: the first record has the highest
        CHARGE(4);
        if (GET(CAR_VISUAL_ACCEPTS_POSES, v) == MODE_WRECKED) {
            CHARGE(2);
            CALL(8001401c);
            if ((R[2] & 0xFF) != SETTING_NO_PUFFS) {
                uint32_t fc = GET(RACE_FRAME_COUNTER);
                int32_t d = (int32_t)GET(CAR_VISUAL_TRAVEL, v);
                bool puff = (fc & 3) != 0 && d > FAST;
                CHARGE(8);
                if (!puff) {
                    DIVU(fc, 7);
                    puff = HI == 0 && (int32_t)GET(CAR_VISUAL_TRAVEL, v) <= FAST && (k == 0 || k == 3);
                    CHARGE(6);
                }
                if (puff) {
                    call3(sk_self, &psx_fn_80021e70, model, vec, k);
                    call4(sk_self, &psx_fn_80030fc8, vec, PUFF_SIZE, 0, 0);
                }
            }
        }
        uint32_t used_part = part;
        if (race_option(sk_self, 0x20) != 0) {
            scaled_copy(sp + DRAW_PART, part, s);
            used_part = sp + DRAW_PART;
        }
        // Engine service +184 detaches record p by setting bit p; the console routine tested
        // bit n - 1 - i for record i, so a loose part was placed on another record. Record i
        // follows bit i (the puffs above keep the record's slot number).
        bool detached = i < 8 && (GET(CAR_VISUAL_POSED_PARTS, v) >> i & 1) != 0;
        transform_compose(sk_self, detached ? base : body_view, used_part, sp + DRAW_PART_VIEW);
        append(sk_self, part, sp + DRAW_PART_VIEW, lit);
        EVENT_CHECK();
    }
    for (uint32_t k = 0; k < 3; k++) PUT(CAR_VISUAL_LAST_POSITION, v, k, SRA(GET(CAR_PART_TRANSLATION, body, k), 1));
    CHARGE(10);
leave:
    R[2] = total;
    frame_restore(sp, DRAW_SAVED_RA, 31);
    frame_close(sp, DRAW_FRAME);
    CHARGE(4);
}

// System service +64, a0 = car: the car drawn for the front end's preview at the current
// view, every part lit, its near model; v0 = the dispatcher's result.
void F_800286d4(void) { ENTRY(800286d4);
    uint32_t car = R[4] & 0xFF;
    uint32_t sp = frame_open(PREVIEW_FRAME);
    frame_save(sp, PREVIEW_SAVED_RA, 31);
    uint32_t view = sp + PREVIEW_VIEW;
    CHARGE(3);
    CALL(80014e50);
    word_copy(sk_self, view, R[2], TRANSFORM_WORDS);
    for (uint32_t k = 0; k < 3; k++) SW(view + TRANSFORM_TRANSLATION + 4 * k, LW(view + TRANSFORM_TRANSLATION + 4 * k) << 1);
    CHARGE(9);
    CALL(80032ae8);
    SW(sp + PREVIEW_FIFTH, 0);
    call4(sk_self, &psx_fn_80022064, car, view, 0, 1);
    uint32_t result = R[2];
    CHARGE(3);
    CALL(80032af4);
    R[2] = result;
    frame_restore(sp, PREVIEW_SAVED_RA, 31);
    frame_close(sp, PREVIEW_FRAME);
    CHARGE(4);
}

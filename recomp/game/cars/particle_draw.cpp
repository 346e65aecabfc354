// The particle draw pass of one pool (image sprites facing the camera and fading, batched
// trail quads and sparks gathered into their rings, tumbling debris fragments fading in the
// shared quad) and the burst emitter pass (five animated camera-facing sprites that drift or
// follow a car, grow, and release smoke in their last steps).
#include "recomp/game/cars/cars_shared.h"

namespace {

constexpr uint32_t PAUSED = 1;
constexpr uint32_t SPRITE_IMAGE_16 = 0, SPRITE_IMAGE_0 = 32, SPRITE_IMAGE_1 = 64, SPRITE_IMAGE_19 = 96;
constexpr int32_t SLOW_FRAME_RATE = 90111;
constexpr uint32_t SLOW_FADE = 21, FADE = 7, GREY_FADE = 3, DEBRIS_FADE = 3;
constexpr uint32_t ADDITIVE_MODE = 0x20, SEMI_MODES = 0x60;
constexpr uint32_t STREAK_WIDTH = 2;
constexpr uint32_t BURST_STEPS = 10, FIRST_FRAME = 5, SMOKING_FRAME = 12, LOW_ROW_STEP = 5;
constexpr uint32_t BURST_SMOKE_SIZE = 40, BURST_GREY = 128, BURST_U_BIAS = 128, BURST_V_ROW = 64;
constexpr uint32_t BURST_COLOUR_FADE = 4;

// The draw pass's frame: home slots and the fifth argument, the oriented matrix, the spin
// quaternion, the matrices A, B and C, the position's copy, the camera-facing matrix, ra. The
// pass runs with its stack in the scratchpad, and the mesh renderer keeps two words at
// 0x1F800374 while it draws: those bytes fall in B, which is dead by then, and the
// camera-facing matrix, which lives across the draws, lies above them.
constexpr uint32_t DRAW_FRAME = 224;
constexpr uint32_t DRAW_FIFTH = 16, DRAW_ORIENTED = 24, DRAW_SPIN = 56, DRAW_A = 72, DRAW_B = 104, DRAW_C = 136;
constexpr uint32_t DRAW_POSITION = 168, DRAW_FACING = 184, DRAW_SAVED_RA = 216;
// The emitter pass's frame: home slots, the car's transform copy, the work vector, the
// placement matrix, ra (104 bytes: the renderer's words at 0x1F800374 lie below it).
constexpr uint32_t BURST_FRAME = 104;
constexpr uint32_t BURST_COPY = 16, BURST_VECTOR = 48, BURST_PLACEMENT = 64, BURST_SAVED_RA = 96;

// The matrix at m's rotation times the vector at byte `at` of the view v, each term a 64-bit
// product shifted by 12, plus m's translation: row r.
template <uint32_t N> VIEW_HELPER uint32_t view_row(guest_view<TRANSFORM_SIZE> m, guest_view<N> v, uint32_t at, uint32_t r) {
    uint32_t sum = 0;
    for (uint32_t k = 0; k < 3; k++) sum += fx(view_lh(m, 6 * r + 2 * k), view_lw(v, at + 4 * k));
    CHARGE(10);
    return sum + view_lw(m, TRANSFORM_TRANSLATION + 4 * r);
}

// Corner n of the batched trail quad q: the offsets record's corner about the particle's place,
// in whole units.
using offsets_view = guest_view<48>;
VIEW_HELPER void put_trail_corner(guest_store_view<MESH_FACE_SIZE> q, uint32_t n, offsets_view offsets,
                                  guest_view<PARTICLE_SIZE> p) {
    view_sh(q, FACE_CORNER_STRIDE * n, SRA(view_lw(offsets, 12 * n) + GET(PARTICLE_POSITION, p, 0), 12));
    view_sh(q, FACE_CORNER_STRIDE * n + 2, SRA(view_lw(offsets, 12 * n + 4) + GET(PARTICLE_POSITION, p, 1), 12));
    view_sh(q, FACE_CORNER_STRIDE * n + 4, SRA(view_lw(offsets, 12 * n + 8) + GET(PARTICLE_POSITION, p, 2), 12));
}

// The batched trail quad at q of the particle p: its corners (the offsets record's, about its
// place), its colour and the batch's picture page, additive where the particle asks.
[[gnu::noinline]] void batch_quad(guest_view<PARTICLE_SIZE> p, uint32_t q_at, uint32_t flags) {
    const auto q = guest_store_view_at<MESH_FACE_SIZE>(q_at);
    const auto offsets = guest_view_at<48>(GET(PARTICLE_CORNERS, p));
    WITH_VIEWS((q, offsets, p), {
        put_trail_corner(q, 0, offsets, p);
        put_trail_corner(q, 1, offsets, p);
        put_trail_corner(q, 2, offsets, p);
        put_trail_corner(q, 3, offsets, p);
        for (uint32_t c = 0; c < 3; c++) PUT(FACE_RGB, q, c, GET(PARTICLE_COLOUR, p, c));
    });
    uint32_t tpage = GET(PICTURE_TPAGE, image_record(IMAGE_BATCHED));
    if (flags & PF_ADDITIVE) tpage = (tpage & ~SEMI_MODES) | ADDITIVE_MODE;
    PUT(FACE_TPAGE, q, tpage);
}

void set_view(uint32_t sk_self, uint32_t m) { system_call_with(sk_self, &psx_fn_80014e5c, m); }

// One quad drawn through a mesh header of one quad.
void draw_one(uint32_t sk_self, uint32_t mesh, uint32_t quad, uint32_t semi) {
    PUT(MESH_FACE_COUNT, mesh, 1);
    PUT(MESH_FACES, mesh, quad);
    draw_effect_mesh(sk_self, mesh, semi);
}

} // namespace

// The draw pass of pool a0 with the view matrix a1, over the pool's live window.
void F_8002f618(void) { ENTRY(8002f618);
    const auto pool = guest_view_at<POOL_HEADER_SIZE>(R[4]);
    const auto view = guest_view_at<TRANSFORM_SIZE>(R[5]);
    uint32_t sp = frame_open(DRAW_FRAME);
    frame_save(sp, DRAW_SAVED_RA, 31);
    uint32_t facing = sp + DRAW_FACING, oriented = sp + DRAW_ORIENTED;
    uint32_t batched = 0, sparks = 0, step = 0, sprite_template = 0;
    bool paused = GET(RACE_STATE_BYTE) == PAUSED;
    byte_fill(sk_self, facing, 0, TRANSFORM_SIZE);
    for (uint32_t k = 0; k < 3; k++) SH(facing + 8 * k, 4096);
    system_call_with(sk_self, &psx_fn_80015128, view);
    uint32_t capacity = GET(POOL_CAPACITY, pool), base = GET(POOL_BASE, pool);
    CHARGE(10);
    for (uint32_t i = GET(POOL_OLDEST, pool);; i = (i + 1) & 0xFF) {
        if (i == capacity) i = 0;
        if (i == GET(POOL_NEXT, pool)) break;
        const auto p = guest_view_at<PARTICLE_SIZE>(base + PARTICLE_SIZE * i);
        uint32_t flags = GET(PARTICLE_FLAGS, p);
        CHARGE(8);

        // Placement.
        if (flags & PF_FACING) {
            const uint32_t push = GET(PARTICLE_ACCELERATION, p);
            // The facing matrix's translation through a view of it.
            const auto place = guest_store_view_at<12, TRANSFORM_TRANSLATION>(facing);
            WITH_VIEWS((view, p, place), {
                view_sw(place, TRANSFORM_TRANSLATION, view_row(view, p, PARTICLE_POSITION.off, 0) + LW(push));
                view_sw(place, TRANSFORM_TRANSLATION + 4, view_row(view, p, PARTICLE_POSITION.off, 1) + LW(push + 4));
                view_sw(place, TRANSFORM_TRANSLATION + 8, view_row(view, p, PARTICLE_POSITION.off, 2));
            });
            set_view(sk_self, facing);
        } else if (flags & PF_ORIENTED) {
            uint32_t r = GET(PARTICLE_ROTATION, p), q = sp + DRAW_SPIN;
            uint32_t a = sp + DRAW_A, b = sp + DRAW_B, c = sp + DRAW_C;
            SW(sp + DRAW_FIFTH, LW(r + 24));
            call4(sk_self, &psx_fn_8006aabc, q, GET(ROTATION_ANGLE, r), LW(r + 16), LW(r + 20));
            SW(sp + DRAW_FIFTH, a);
            call4(sk_self, &psx_fn_8006abe4, LW(q), LW(q + 4), LW(q + 8), LW(q + 12));
            SW(sp + DRAW_FIFTH, b);
            r = GET(PARTICLE_ROTATION, p);
            call4(sk_self, &psx_fn_8006abe4, LW(r), LW(r + 4), LW(r + 8), LW(r + 12));
            for (uint32_t row = 0; row < 3; row++)
                for (uint32_t col = 0; col < 3; col++) {
                    uint32_t sum = 0;
                    for (uint32_t k = 0; k < 3; k++) sum += fx(LH(a + 6 * row + 2 * k), LH(b + 6 * k + 2 * col));
                    SH(c + 6 * row + 2 * col, sum);
                }
            CHARGE(60);
            rotation_product(view, c, oriented);
            for (uint32_t k = 0; k < 3; k++) SW(sp + DRAW_POSITION + 4 * k, GET(PARTICLE_POSITION, p, k));
            long_product(sk_self, view, sp + DRAW_POSITION, oriented + TRANSFORM_TRANSLATION);
            for (uint32_t k = 0; k < 3; k++) {
                uint32_t w = oriented + TRANSFORM_TRANSLATION + 4 * k;
                SW(w, LW(w) + LW(view + TRANSFORM_TRANSLATION + 4 * k));
            }
            CHARGE(12);
        }

        // Kind.
        if (flags & PF_SPRITE) {
            uint32_t k = GET(PARTICLE_IMAGE, p);
            if (k == 0) sprite_template = SPRITE_TEMPLATES + SPRITE_IMAGE_0;
            else if (k == 1) sprite_template = SPRITE_TEMPLATES + SPRITE_IMAGE_1;
            else if (k == 16) sprite_template = SPRITE_TEMPLATES + SPRITE_IMAGE_16;
            else if (k == 19) sprite_template = SPRITE_TEMPLATES + SPRITE_IMAGE_19;
            CHARGE(8);
            // The console pass copied the first sprite of an image it has no template for
            // from address 0 (the template word still empty); such a sprite is left out.
            if (sprite_template == 0) {
                EVENT_CHECK();
                continue;
            }
            word_copy(sk_self, SPRITE_QUAD, sprite_template, 8);
            // The sprite's quad through a store view up to its draw (no call until then).
            const auto sprite = guest_store_view_at<MESH_FACE_SIZE>(SPRITE_QUAD);
            uint32_t d = GET(PARTICLE_SIZE_BYTE, p) - GET(SPRITE_SIZE_BIAS);
            view_sh(sprite, 0, LHU(SPRITE_QUAD + 0) + d);
            view_sh(sprite, 18, LHU(SPRITE_QUAD + 18) + d);
            view_sh(sprite, 24, LHU(SPRITE_QUAD + 24) + d);
            view_sh(sprite, 26, LHU(SPRITE_QUAD + 26) + d);
            PUT(FACE_CLUT, sprite, GET(PICTURE_CLUT, image_record(k)));
            PUT(FACE_TPAGE, sprite, GET(PICTURE_TPAGE, image_record(k)));
            CHARGE(16);
            if (!paused) {
                if ((int32_t)GET(EFFECT_SCALE_RECIPROCAL) <= SLOW_FRAME_RATE) {
                    step = SLOW_FADE;
                } else if (k != 1) {
                    step = FADE;
                } else {
                    DIVU(GET(RACE_FRAME_COUNTER), 3);
                    if (HI == 0) step = GREY_FADE;
                }
                // The fade and the end of life through a store view of the particle (no call
                // since the template's copy).
                const auto faded = guest_store_view_at<PARTICLE_SIZE>(p);
                WITH_VIEWS((p, faded), {
                    PUT(PARTICLE_COLOUR, faded, 0, GET(PARTICLE_COLOUR, p, 0) - step);
                    PUT(PARTICLE_COLOUR, faded, 1, GET(PARTICLE_COLOUR, p, 1) - step);
                    PUT(PARTICLE_COLOUR, faded, 2, GET(PARTICLE_COLOUR, p, 2) - step);
                });
                CHARGE(12);
                if ((int32_t)GET(PARTICLE_COLOUR, p, 0) <= 0 || (int32_t)GET(PARTICLE_COLOUR, p, 1) <= 0 ||
                    (int32_t)GET(PARTICLE_COLOUR, p, 2) <= 0) {
                    PUT(PARTICLE_LIFE, faded, 0);
                    EVENT_CHECK();
                    continue;
                }
            }
            for (uint32_t c = 0; c < 3; c++) PUT(FACE_RGB, sprite, c, GET(PARTICLE_COLOUR, p, c));
            draw_one(sk_self, SPRITE_MESH, SPRITE_QUAD, 1);
        } else if (GET(PARTICLE_IMAGE, p) == IMAGE_BATCHED) {
            batch_quad(p, BATCHED_QUADS + MESH_FACE_SIZE * batched, flags);
            batched = (batched + 1) & (BATCHED_QUAD_COUNT - 1);
            PUT(MESH_FACE_COUNT, BATCHED_MESH, batched);
            CHARGE(40);
        } else if (flags & PF_STREAK) {
            uint32_t v = GET(PARTICLE_VELOCITY, p);
            uint32_t ex = SRA(LW(v), 12), ey = SRA(LW(v + 4), 12), ez = SRA(LW(v + 8), 12);
            uint32_t j = sparks % SPARK_QUAD_COUNT;
            uint32_t q = SPARK_QUADS + MESH_FACE_SIZE * j;
            sparks = j + 1;
            const uint32_t corners[4][3] = {{STREAK_WIDTH, 0, 0}, {0, 0, 0}, {ex, ey, ez}, {ex + STREAK_WIDTH, ey, ez}};
            for (uint32_t n = 0; n < 4; n++)
                for (uint32_t k = 0; k < 3; k++)
                    SH(q + FACE_CORNER_STRIDE * n + 2 * k, corners[n][k] + SRA(GET(PARTICLE_POSITION, p, k), 12));
            PUT(MESH_FACE_COUNT, SPARK_MESH, sparks);
            CHARGE(36);
        } else if (flags & PF_DEBRIS) {
            word_copy(sk_self, DEBRIS_QUADS, GET(PARTICLE_VERTICES, p), 8);
            word_copy(sk_self, DEBRIS_QUADS + FACE_CORNER_EXTRA, GET(PARTICLE_NORMALS, p), 8);
            set_view(sk_self, oriented);
            PUT(FACE_CLUT, DEBRIS_QUADS, GET(PARTICLE_CLUT, p));
            PUT(FACE_TPAGE, DEBRIS_QUADS, GET(PARTICLE_TPAGE, p));
            uint32_t fading = GET(PARTICLE_FADING, p);
            CHARGE(8);
            if (!paused) {
                if (fading != 0) {
                    const uint32_t order[3] = {0, 2, 1}; // red, blue, green
                    for (uint32_t c : order) PUT(FACE_RGB, DEBRIS_QUADS, c, GET(FACE_RGB, DEBRIS_QUADS, c) - DEBRIS_FADE);
                    CHARGE(9);
                }
                if (GET(FACE_RGB, DEBRIS_QUADS, 0) == 0) {
                    PUT(PARTICLE_LIFE, p, 0);
                    EVENT_CHECK();
                    continue;
                }
            }
            draw_one(sk_self, DEBRIS_MESH, DEBRIS_QUADS, fading);
        }
        EVENT_CHECK();
    }
    if (batched != 0) draw_effect_mesh(sk_self, BATCHED_MESH, 1);
    if (sparks != 0) draw_effect_mesh(sk_self, SPARK_MESH, 0);
    frame_restore(sp, DRAW_SAVED_RA, 31);
    frame_close(sp, DRAW_FRAME);
    CHARGE(6);
}

// The burst emitter pass with the view matrix a0: each emitter that is on and due is moved,
// drawn as a camera-facing sprite of its animation step, animated and faded, smokes in its
// last steps and switches off at its end frame; v0 = the quads drawn.
void F_800307d0(void) { ENTRY(800307d0);
    const auto view = guest_view_at<TRANSFORM_SIZE>(R[4]);
    uint32_t sp = frame_open(BURST_FRAME);
    frame_save(sp, BURST_SAVED_RA, 31);
    uint32_t copy = sp + BURST_COPY, work = sp + BURST_VECTOR, placement = sp + BURST_PLACEMENT;
    uint32_t total = 0;
    bool paused = GET(RACE_STATE_BYTE) == PAUSED;
    byte_fill(sk_self, copy, 0, TRANSFORM_SIZE);
    byte_fill(sk_self, placement, 0, TRANSFORM_SIZE);
    system_call_with(sk_self, &psx_fn_80015128, view);
    for (uint32_t k = 0; k < 3; k++) SH(placement + 8 * k, 4096);
    CHARGE(6);
    for (uint32_t k = 0; k < EMITTER_COUNT; k++) {
        uint32_t e = BURST_EMITTERS + EMITTER_SIZE * k;
        int32_t frame = (int32_t)GET(EMITTER_FRAME, e);
        CHARGE(4);
        if (frame < 0 || GET(RACE_FRAME_COUNTER) < GET(EMITTER_START, e)) {
            BACKEDGE(3);
            continue;
        }
        int32_t s = frame - (int32_t)FIRST_FRAME;
        if (!paused) {
            uint32_t kind = GET(EMITTER_KIND, e);
            if (kind == EMITTER_DRIFTS) {
                for (uint32_t c = 0; c < 3; c++) PUT(EMITTER_POSITION, e, c, GET(EMITTER_POSITION, e, c) + SRA(GET(EMITTER_VELOCITY, e, c), 3));
                CHARGE(12);
            } else if (kind == EMITTER_FOLLOWS_CAR) {
                uint32_t model = car_model(sk_self, GET(EMITTER_CAR, e), 0);
                uint32_t body = GET(CAR_OBJECT_TRANSFORM, model);
                for (uint32_t c = 0; c < 3; c++) PUT(EMITTER_POSITION, e, c, SRA(GET(CAR_PART_TRANSLATION, body, c), 1));
                word_copy(sk_self, copy, body, TRANSFORM_WORDS);
                for (uint32_t c = 0; c < 3; c++) SW(copy + TRANSFORM_TRANSLATION + 4 * c, 0);
                uint32_t point = GET(CAR_VISUAL_PARAMETERS, GET(CAR_OBJECT_VISUAL, model)) + CAR_PARAMETER_CENTRE.off;
                long_product(sk_self, copy, point, work);
                for (uint32_t c = 0; c < 3; c++) PUT(EMITTER_POSITION, e, c, GET(EMITTER_POSITION, e, c) + LW(work + 4 * c));
                CHARGE(20);
            }
        }
        // The sprite's corners from the template, grown with the step.
        uint32_t g = (uint32_t)(4 * s) + GET(EMITTER_GROWTH, e);
        for (uint32_t n = 0; n < 4; n++) {
            uint32_t t = BURST_TEMPLATE + FACE_CORNER_STRIDE * n, q = SPRITE_QUAD + FACE_CORNER_STRIDE * n;
            uint32_t x = LHU(t), y = LHU(t + 2);
            if (n == 0 || n == 3) x += g;
            if (n == 2 || n == 3) y += g;
            SH(q, x);
            SH(q + 2, y);
            SB(q + 6, LBU(t + 6) + LBU(BURST_U_OFFSETS + 2 * s) - BURST_U_BIAS);
            SB(q + 7, s <= (int32_t)LOW_ROW_STEP ? LBU(t + 7) : LBU(t + 7) + BURST_V_ROW);
            CHARGE(16);
        }
        // Centred on its place in view space, moved by the emitter's offsets.
        const auto pos = guest_view_at<12>(e + EMITTER_POSITION.off);
        uint32_t x = view_row(view, pos, 0, 0), y = view_row(view, pos, 0, 1), z = view_row(view, pos, 0, 2);
        x -= SRA(LH(SPRITE_QUAD) - LH(SPRITE_QUAD + FACE_CORNER_STRIDE), 1) * 4096;
        y -= SRA(LH(SPRITE_QUAD + 2 * FACE_CORNER_STRIDE + 2) - LH(SPRITE_QUAD + FACE_CORNER_STRIDE + 2), 1) * 4096;
        x += GET(BURST_VIEW_OFFSETS, 2 * k) + GET(EMITTER_OFFSET_X, e);
        y += GET(BURST_VIEW_OFFSETS, 2 * k + 1) + GET(EMITTER_OFFSET_Y, e);
        SW(placement + TRANSFORM_TRANSLATION, x);
        SW(placement + TRANSFORM_TRANSLATION + 4, y);
        SW(placement + TRANSFORM_TRANSLATION + 8, z);
        CHARGE(20);
        set_view(sk_self, placement);
        uint32_t image = image_record((uint32_t)frame);
        PUT(FACE_CLUT, SPRITE_QUAD, GET(PICTURE_CLUT, image));
        PUT(FACE_TPAGE, SPRITE_QUAD, GET(PICTURE_TPAGE, image));
        for (uint32_t c = 0; c < 3; c++) PUT(FACE_RGB, SPRITE_QUAD, c, BURST_GREY);
        PUT(MESH_FACE_COUNT, SPRITE_MESH, 1);
        PUT(MESH_FACES, SPRITE_MESH, SPRITE_QUAD.addr);
        total += draw_effect_mesh(sk_self, SPRITE_MESH, 1);
        if (!paused) {
            uint32_t ticks = (GET(EMITTER_TICKS, e) + 1) & 0xFFFF;
            PUT(EMITTER_TICKS, e, ticks);
            // A tick count of 0 per step would divide by zero: it counts as 1 (the set-up
            // writes 2; the console routine trapped on the division).
            uint32_t per_step = GET(EMITTER_TICKS_PER_STEP, e);
            if (per_step == 0) per_step = 1;
            CHARGE(6);
            DIV((uint32_t)(int32_t)(int16_t)ticks, per_step);
            if (HI == 0) {
                int32_t step = (int32_t)GET(EMITTER_FRAME, e) - (int32_t)FIRST_FRAME;
                int32_t repeats = (int32_t)GET(EMITTER_REPEATS, e);
                if (repeats > 0 && (int32_t)GET(EMITTER_LOOP_END, e) + 1 == step) {
                    step = (int32_t)GET(EMITTER_LOOP_START, e);
                    PUT(EMITTER_REPEATS, e, (uint32_t)(repeats - 1));
                } else {
                    step = (step + 1) % (int32_t)BURST_STEPS;
                }
                PUT(EMITTER_FRAME, e, (uint32_t)(step + (int32_t)FIRST_FRAME));
                CHARGE(14);
            }
            for (uint32_t c = 0; c < 3; c++) PUT(EMITTER_COLOUR, e, c, GET(EMITTER_COLOUR, e, c) - BURST_COLOUR_FADE);
            CHARGE(6);
        }
        if ((int32_t)GET(EMITTER_FRAME, e) > (int32_t)SMOKING_FRAME) {
            for (uint32_t c = 0; c < 4; c++) SW(work + 4 * c, GET(EMITTER_POSITION, e, c));
            call4(sk_self, &psx_fn_80030fc8, work, BURST_SMOKE_SIZE, 0, 0);
        }
        CHARGE(4);
        if (GET(RACE_FRAME_COUNTER) >= GET(EMITTER_END, e)) PUT(EMITTER_FRAME, e, 0xFF);
        EVENT_CHECK();
    }
    R[2] = total;
    frame_restore(sp, BURST_SAVED_RA, 31);
    frame_close(sp, BURST_FRAME);
    CHARGE(4);
}

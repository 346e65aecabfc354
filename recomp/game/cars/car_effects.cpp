// The car effects drawn as small quad meshes through the mesh renderer: the ground shadow
// (dropped onto the car's ground plane), the light beams (pushed out by a flickering
// intensity), the streaks (stretched along their entries) and the timed burst's four jets;
// with the composition they start from and the fades of the body colour and the streaks.
#include "recomp/game/cars/cars_shared.h"

namespace {

constexpr uint32_t MODE_WRECKED = 1;
constexpr uint32_t EFFECT_BEAMS = 0x10, EFFECT_STREAKS = 0x20, EFFECT_BURST = 0x80;
constexpr uint32_t PAUSED = 1, SETTING_STEADY = 3;
constexpr int32_t FLAT_GROUND = 2047; // a plane normal's z up to this draws no shadow
constexpr uint32_t SHADOW_RECORD_BYTES = 304;
constexpr uint32_t SEMI_MODE_MASK = 0xFF9F, SEMI_SUBTRACT = 0x40;

constexpr uint32_t BEAM_INTENSITY = 0xF000;
constexpr uint32_t FLICKER_RANGE = 1375, FLICKER_FLOOR = 512;
constexpr uint32_t WIDE_BEAM_CAR = 36;
constexpr uint32_t STREAK_LENGTH = 0xAA000, STREAK_LIFT = 0x28000;
constexpr uint32_t STREAK_STRETCH_X = 0x3800, STREAK_STRETCH_YZ = 0x1800;
constexpr uint32_t BURST_FRAMES = 96;
constexpr int32_t JET_LENGTH = -210000;    // -((0x1E000 x 7000) >> 12)
constexpr int32_t JET_REAR_OUT = 1280, JET_WIDE_OUT_A = 29952, JET_WIDE_OUT_B = 17664;
constexpr uint32_t JET_DEPTH_BASE = 20480, JET_GREY = 112;
constexpr uint32_t WIDE_JET_CAR_A = 8, WIDE_JET_CAR_B = 21;
constexpr uint32_t SHADOW_ROW = 3, JET_ROW = 41;
constexpr uint32_t FEW_WHEELS = 4;

// Each drawer's frame: home slots, its work transforms and vectors, ra.
constexpr uint32_t SHADOW_FRAME = 248;
constexpr uint32_t SHADOW_M = 16, SHADOW_S = 48, SHADOW_CORNERS = 80, SHADOW_SAVED_RA = 240;
constexpr uint32_t SHADOW_POINTS_BYTES = 9 * 16; // the corners, the edges' midpoints and the centre
constexpr uint32_t COMPOSE_FRAME = 56, COMPOSE_B = 16, COMPOSE_SAVED_RA = 48;
constexpr uint32_t MESH_FRAME = 152;
constexpr uint32_t MESH_O = 16, MESH_T = 48, MESH_L = 80, MESH_X = 112, MESH_SAVED_RA = 144;
constexpr uint32_t STEP_FRAME = 24, STEP_SAVED_RA = 20;

// Word j (x, y, z) of the shadow's point k in the drawer's frame: the corners 0..3, then the
// grid's edge midpoints 4..7 and its centre 8, a 16-byte entry each.
constexpr uint32_t shadow_point(uint32_t k, uint32_t j = 0) { return SHADOW_CORNERS + 16 * k + 4 * j; }
using points_view = guest_view<SHADOW_POINTS_BYTES, SHADOW_CORNERS>;
using points_store_view = guest_store_view<SHADOW_POINTS_BYTES, SHADOW_CORNERS>;
inline uint32_t quad_vertex(uint32_t record, uint32_t v) { return record + FACE_CORNER_STRIDE * v; }

// Stores a vector of 4.12 words as a quad vertex in whole units.
void put_vertex(uint32_t to, uint32_t x, uint32_t y, uint32_t z) {
    SH(to, SRA(x, 12));
    SH(to + 2, SRA(y, 12));
    SH(to + 4, SRA(z, 12));
    CHARGE(6);
}
// The same for vertex k of the quad record r through its store view, from the shadow's
// point p of the frame.
VIEW_HELPER void put_vertex(guest_store_view<MESH_FACE_SIZE> r, uint32_t k, points_view points, uint32_t p) {
    view_sh(r, FACE_CORNER_STRIDE * k, SRA(view_lw(points, shadow_point(p, 0)), 12));
    view_sh(r, FACE_CORNER_STRIDE * k + 2, SRA(view_lw(points, shadow_point(p, 1)), 12));
    view_sh(r, FACE_CORNER_STRIDE * k + 4, SRA(view_lw(points, shadow_point(p, 2)), 12));
    CHARGE(6);
}
// Point m of the shadow's grid, halfway between its points a and b.
VIEW_HELPER void put_midpoint(points_store_view grid, points_view points, uint32_t m, uint32_t a, uint32_t b) {
    view_sw(grid, shadow_point(m, 0), SRA(view_lw(points, shadow_point(a, 0)) + view_lw(points, shadow_point(b, 0)), 1));
    view_sw(grid, shadow_point(m, 1), SRA(view_lw(points, shadow_point(a, 1)) + view_lw(points, shadow_point(b, 1)), 1));
    view_sw(grid, shadow_point(m, 2), SRA(view_lw(points, shadow_point(a, 2)) + view_lw(points, shadow_point(b, 2)), 1));
}

bool paused(void) { return GET(RACE_STATE_BYTE) == PAUSED; }

bool steady_setting(uint32_t sk_self) {
    CHARGE(2);
    CALL(8001401c);
    return (R[2] & 0xFF) == SETTING_STEADY;
}

// The row a car id reads in the executable's per-car tables (41 rows for the game's cars): a
// catalog car's donor's; -1 for an id without one.
int32_t table_row(uint32_t id) { return car_catalog_template((int)id); }

// The flicker factor: steady while paused or with the steady setting, else 512..6139 from a
// random number below 1375 through engine service +4.
uint32_t flicker(uint32_t sk_self) {
    if (paused() || steady_setting(sk_self)) return 4096;
    uint32_t r = engine_random_below(sk_self, FLICKER_RANGE);
    CHARGE(6);
    return (uint32_t)((int32_t)(r * 4096) / 1000) + FLICKER_FLOOR;
}

// out = O with an identity-rotation frame at (x, y, z) composed after it (out is not O).
void place_after(uint32_t sk_self, uint32_t o, uint32_t l, uint32_t out, uint32_t x, uint32_t y, uint32_t z) {
    transform_identity(l, x, y, z);
    transform_compose(sk_self, o, l, out);
}

// Draws an effect mesh with the transform at t made the view.
uint32_t draw_placed(uint32_t sk_self, uint32_t t, uint32_t mesh) {
    system_call_with(sk_self, &psx_fn_80015128, t);
    return draw_effect_mesh(sk_self, mesh, 1);
}

// The drawers' common gate: the race's and the car's bit, an active car that is not wrecked.
bool effect_allowed(uint32_t v, uint32_t bit) {
    CHARGE(10);
    return (GET(CAR_EFFECT_FLAGS) & bit) != 0 && (GET(CAR_VISUAL_EFFECTS, v) & bit) != 0 &&
           GET(CAR_VISUAL_ACTIVE, v) != 0 && GET(CAR_VISUAL_ACCEPTS_POSES, v) == 0;
}

} // namespace

// a2 = the base a1 composed with the car's body transform (translation halved), a0 = model.
void F_80028fb0(void) { ENTRY(80028fb0);
    uint32_t model = R[4], base = R[5], out = R[6];
    uint32_t sp = frame_open(COMPOSE_FRAME);
    frame_save(sp, COMPOSE_SAVED_RA, 31);
    transform_copy_half(sp + COMPOSE_B, GET(CAR_OBJECT_TRANSFORM, model));
    transform_compose(sk_self, base, sp + COMPOSE_B, out);
    frame_restore(sp, COMPOSE_SAVED_RA, 31);
    frame_close(sp, COMPOSE_FRAME);
    CHARGE(4);
}

// Shadow of car a0 (model a1): a rectangle from the car's parameter record around the body,
// carried into the world, dropped onto the car's ground plane, split into four quads and drawn
// subtractively with the car's shadow texture at the current world view; v0 = the quads drawn,
// 0 without a shadow.
void F_80029478(void) { ENTRY(80029478);
    uint32_t car = R[4], model = R[5];
    uint32_t sp = frame_open(SHADOW_FRAME);
    frame_save(sp, SHADOW_SAVED_RA, 31);
    uint32_t m = sp + SHADOW_M, s = sp + SHADOW_S;
    uint32_t plane = CAR_GROUND_PLANES + GROUND_PLANE_SIZE * car;
    uint32_t result = 0;
    uint32_t v, p, nx, ny, nz, d, records;
    int32_t row;
    uint32_t t0, t1, t2, x, y, z;
    CHARGE(6);
    if (model == 0) goto leave;
    v = GET(CAR_OBJECT_VISUAL, model);
    CHARGE(8);
    if (GET(CAR_VISUAL_ACTIVE, v) == 0 || GET(CAR_SHADOW_FLAGS, car) == 0) goto leave;
    nz = LW(plane + 8);
    if ((int32_t)nz <= FLAT_GROUND) goto leave;
    // The shadow table has rows for the game's 41 cars: the console routine read a catalog
    // car's three bytes from whatever followed. A catalog car takes its donor's row; an id
    // without one draws no shadow.
    row = table_row(GET(CAR_VISUAL_CAR_ID, v));
    if (row < 0) goto leave;
    t0 = GET(SHADOW_TABLE, SHADOW_ROW * (uint32_t)row);
    t1 = GET(SHADOW_TABLE, SHADOW_ROW * (uint32_t)row + 1);
    t2 = GET(SHADOW_TABLE, SHADOW_ROW * (uint32_t)row + 2);
    p = GET(CAR_VISUAL_PARAMETERS, v);
    x = GET(CAR_PARAMETER_SHADOW_WIDTH, p) + SRA(GET(CAR_PARAMETER_SHADOW_EXTRA, p), 3) + (t0 << 12);
    y = SRA(GET(CAR_PARAMETER_ANCHOR_HEIGHT, p), 1) - (t1 << 12);
    z = 0u - SRA(GET(CAR_PARAMETER_HEIGHT, p), 1);
    {
        const uint32_t xs[4] = {x, 0u - x, 0u - x, x}, ys[4] = {y, y, 0u - y, 0u - y};
        for (uint32_t k = 0; k < 4; k++) {
            uint32_t c = sp + shadow_point(k);
            SW(c, xs[k] + GET(CAR_PARAMETER_CENTRE, p, 0));
            SW(c + 4, ys[k] + GET(CAR_PARAMETER_CENTRE, p, 1) + (t2 << 12));
            SW(c + 8, z + GET(CAR_PARAMETER_CENTRE, p, 2));
        }
        CHARGE(40);
    }
    // Only the copy of the body transform is scaled.
    transform_copy_half(m, GET(CAR_OBJECT_TRANSFORM, model));
    if (size_option(sk_self)) {
        size_matrix(s, GET(CAR_VISUAL_SIZE, v));
        rotation_product(m, s, m);
    }
    nx = LW(plane);
    ny = LW(plane + 4);
    d = LW(plane + 16);
    for (uint32_t k = 0; k < 4; k++) {
        uint32_t c = sp + shadow_point(k);
        long_product(sk_self, m, c, c);
        for (uint32_t j = 0; j < 3; j++) SW(c + 4 * j, LW(c + 4 * j) + LW(m + TRANSFORM_TRANSLATION + 4 * j));
        // Dropped onto the plane along the third axis.
        uint32_t side = fx(LW(c), nx) + fx(LW(c + 4), ny) + fx(LW(c + 8), nz) + d;
        SW(c + 8, LW(c + 8) + fixed_div(sk_self, side, 0u - nz));
        CHARGE(24);
    }
    {
        // The grid through views of the frame's points: the edges' midpoints and the centre
        // between c1 and c3.
        const auto points = guest_view_at<SHADOW_POINTS_BYTES, SHADOW_CORNERS>(sp);
        const auto grid = guest_store_view_at<SHADOW_POINTS_BYTES, SHADOW_CORNERS>(sp);
        WITH_VIEWS((points, grid), {
            put_midpoint(grid, points, 4, 0, 1);
            put_midpoint(grid, points, 5, 1, 2);
            put_midpoint(grid, points, 6, 2, 3);
            put_midpoint(grid, points, 7, 0, 3);
            put_midpoint(grid, points, 8, 1, 3);
        });
        CHARGE(60);
        // The four quads' points: c0..c3 are 0..3, m01 4, m12 5, m23 6, m03 7, centre 8.
        const uint32_t quads[4][4] = {{0, 4, 8, 7}, {4, 1, 5, 8}, {8, 5, 2, 6}, {7, 8, 6, 3}};
        records = SHADOW_QUADS + SHADOW_RECORD_BYTES * car;
        uint32_t image = CAR_SHADOW_IMAGES + IMAGE_INFO_SIZE * car;
        for (uint32_t q = 0; q < 4; q++) {
            const auto r = guest_store_view_at<MESH_FACE_SIZE>(records + MESH_FACE_SIZE * q);
            WITH_VIEWS((points, r), {
                put_vertex(r, 0, points, quads[q][0]);
                put_vertex(r, 1, points, quads[q][1]);
                put_vertex(r, 2, points, quads[q][2]);
                put_vertex(r, 3, points, quads[q][3]);
                PUT(FACE_CLUT, r, GET(PICTURE_CLUT, image));
                PUT(FACE_TPAGE, r, (GET(PICTURE_TPAGE, image) & SEMI_MODE_MASK) | SEMI_SUBTRACT);
            });
            BACKEDGE(8);
        }
    }
    PUT(MESH_FACES, SHADOW_MESH, records);
    CHARGE(3);
    CALL(80014dd4);
    result = draw_effect_mesh(sk_self, SHADOW_MESH, 1);
leave:
    R[2] = result;
    frame_restore(sp, SHADOW_SAVED_RA, 31);
    frame_close(sp, SHADOW_FRAME);
    CHARGE(4);
}

// Light beams of the car whose model is a0 from the half base a1: per light entry a template
// mesh whose far vertices are pushed out along the light's direction by a flickering
// intensity; v0 = the quads drawn. Online, the flicker draws from the cosmetic stream.
void F_80029fb0(void) { ENTRY(80029fb0);
    uint32_t model = R[4], half = R[5];
    uint32_t sp = frame_open(MESH_FRAME);
    frame_save(sp, MESH_SAVED_RA, 31);
    cosmetic_seed seed = cosmetic_seed_begin();
    uint32_t o = sp + MESH_O, t = sp + MESH_T, l = sp + MESH_L;
    uint32_t v = GET(CAR_OBJECT_VISUAL, model);
    uint32_t total = 0;
    if (effect_allowed(v, EFFECT_BEAMS)) {
        call3(sk_self, &psx_fn_80028fb0, model, half, o);
        for (uint32_t n = 0; n < GET(CAR_VISUAL_LIGHT_COUNT, v); n++) {
            uint32_t entry = v + CAR_VISUAL_LIGHTS + LIGHT_ENTRY * n;
            uint32_t intensity = fx(GET(CAR_VISUAL_LIGHT_LEVEL, v), BEAM_INTENSITY);
            CHARGE(8);
            if (intensity == 0) continue;
            intensity = fx(GET(CAR_VISUAL_SIZE, v), fx(flicker(sk_self), intensity));
            bool wide = GET(CAR_VISUAL_CAR_ID, v) == WIDE_BEAM_CAR;
            uint32_t quads = wide ? 6 : 3, scale = wide ? 0x8000 : 4096, far_limit = wide ? 5 : 2;
            uint32_t vertices = wide ? WIDE_BEAM_VERTICES.addr : BEAM_VERTICES.addr;
            uint32_t indices = wide ? WIDE_BEAM_INDICES.addr : BEAM_INDICES.addr;
            uint32_t off_x = wide ? fx(scale, 33000) : 8192, off_y = wide ? fx(scale, (uint32_t)-61487) : (uint32_t)-61440;
            uint32_t off_z = wide ? fx(scale, (uint32_t)-82550) : 6144;
            PUT(MESH_FACE_COUNT, BEAM_MESH, quads);
            uint32_t dir = GET(ENTRY_DIRECTION, entry);
            uint32_t dx = fx(LW(dir), intensity), dy = fx(LW(dir + 4), intensity), dz = fx(LW(dir + 8), intensity);
            CHARGE(30);
            for (uint32_t q = 0; q < quads; q++) {
                for (uint32_t k = 0; k < 4; k++) {
                    uint32_t b = LBU(indices + 4 * q + k);
                    uint32_t pv = vertices + 12 * b;
                    bool far = b > far_limit;
                    uint32_t px = fx(LW(pv), scale), py = fx(LW(pv + 4), scale), pz = fx(LW(pv + 8), scale);
                    put_vertex(quad_vertex(BEAM_QUADS + MESH_FACE_SIZE * q, k), far ? px + dx : px, far ? py + dy : py,
                               far ? pz + dz : pz);
                }
                BACKEDGE(6);
            }
            PUT(MESH_FACES, BEAM_MESH, BEAM_QUADS.addr);
            uint32_t at = GET(ENTRY_POSITION, entry);
            place_after(sk_self, o, l, t, LW(at) + off_x, LW(at + 4) + off_y, LW(at + 8) + off_z);
            total += draw_placed(sk_self, t, BEAM_MESH);
            EVENT_CHECK();
        }
    }
    cosmetic_seed_end(seed);
    R[2] = total;
    frame_restore(sp, MESH_SAVED_RA, 31);
    frame_close(sp, MESH_FRAME);
    CHARGE(4);
}

// Streaks of the car whose model is a0 from the half base a1: per streak entry a three-quad
// template stretched along its direction by the car's size, tinted by its streak brightness;
// v0 = the quads drawn.
void F_8002a81c(void) { ENTRY(8002a81c);
    uint32_t model = R[4], half = R[5];
    uint32_t sp = frame_open(MESH_FRAME);
    frame_save(sp, MESH_SAVED_RA, 31);
    uint32_t o = sp + MESH_O, t = sp + MESH_T, l = sp + MESH_L;
    uint32_t v = GET(CAR_OBJECT_VISUAL, model);
    uint32_t total = 0;
    if (effect_allowed(v, EFFECT_STREAKS)) {
        uint32_t brightness = GET(CAR_VISUAL_STREAK_LEVEL, v);
        call3(sk_self, &psx_fn_80028fb0, model, half, o);
        for (uint32_t n = 0; n < GET(CAR_VISUAL_STREAK_COUNT, v); n++) {
            uint32_t entry = v + CAR_VISUAL_STREAKS + STREAK_ENTRY * n;
            uint32_t length = fx(GET(CAR_VISUAL_SIZE, v), STREAK_LENGTH);
            uint32_t dir = GET(ENTRY_DIRECTION, entry);
            uint32_t dx = fx(LW(dir), length), dy = fx(LW(dir + 4), length), dz = fx(LW(dir + 8), length);
            CHARGE(16);
            for (uint32_t q = 0; q < 3; q++) {
                uint32_t r = STREAK_QUADS + MESH_FACE_SIZE * q;
                for (uint32_t k = 0; k < 4; k++) {
                    uint32_t b = LBU(STREAK_INDICES + 4 * q + k);
                    uint32_t pv = STREAK_VERTICES + 12 * b;
                    uint32_t px = LW(pv), py = LW(pv + 4), pz = LW(pv + 8);
                    if (b == 2 || b == 3 || b == 6 || b == 7)
                        put_vertex(quad_vertex(r, k), fx(px + dx, STREAK_STRETCH_X), fx(py + dy, STREAK_STRETCH_YZ),
                                   fx(pz + dz, STREAK_STRETCH_YZ));
                    else put_vertex(quad_vertex(r, k), px, py, pz);
                }
                for (uint32_t c = 0; c < 3; c++) PUT(FACE_RGB, r, c, brightness);
                BACKEDGE(8);
            }
            PUT(MESH_FACES, STREAK_MESH, STREAK_QUADS.addr);
            uint32_t at = GET(ENTRY_POSITION, entry);
            place_after(sk_self, o, l, t, LW(at), LW(at + 4) + STREAK_LIFT, LW(at + 8));
            total += draw_placed(sk_self, t, STREAK_MESH);
            EVENT_CHECK();
        }
    }
    R[2] = total;
    frame_restore(sp, MESH_SAVED_RA, 31);
    frame_close(sp, MESH_FRAME);
    CHARGE(4);
}

// One step of a fade of the car whose model is a0: mode 0 the body colour toward its target
// (by 5, at most 128), mode 1 the streak brightness (by 4, at most 112). A fade up stops at its
// ceiling; a fade down ends at its target, a streak fade then switching the streaks off;
// either end sets the target to 0. The down-step is taken as a signed byte, the up-step not.
void F_8002ad48(void) { ENTRY(8002ad48);
    uint32_t model = R[4], mode = R[5];
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    uint32_t v = GET(CAR_OBJECT_VISUAL, model), body = GET(CAR_OBJECT_TRANSFORM, model);
    bool body_fade = mode == 0;
    uint32_t current, target, step, ceiling;
    CHARGE(4);
    if (mode > 1) goto leave;
    current = body_fade ? GET(CAR_PART_COLOUR, body) & 0xFF : GET(CAR_VISUAL_STREAK_LEVEL, v);
    target = body_fade ? GET(CAR_VISUAL_BODY_TARGET, v) : GET(CAR_VISUAL_STREAK_TARGET, v);
    step = body_fade ? 5 : 4;
    ceiling = body_fade ? 128 : 112;
    CHARGE(10);
    if (current == target || GET(CAR_VISUAL_ACCEPTS_POSES, v) == MODE_WRECKED) {
        if (!body_fade) PUT(CAR_VISUAL_STREAK_FADE, v, 0);
        goto leave;
    }
    if (steady_setting(sk_self)) goto leave;
    if (target < current) {
        int32_t next = (int8_t)(current - step);
        CHARGE(4);
        if (next > (int32_t)target) {
            current = (uint32_t)next & 0xFF;
        } else if (body_fade) {
            current = target;
            target = 0;
        } else {
            current = 0;
            target = 0;
            PUT(CAR_VISUAL_EFFECTS, v, GET(CAR_VISUAL_EFFECTS, v) & ~EFFECT_STREAKS);
            PUT(CAR_VISUAL_STREAK_FADE, v, 0);
        }
    } else {
        uint32_t next = current + step;
        CHARGE(4);
        if (next < ceiling) {
            current = next;
        } else {
            current = ceiling;
            target = 0;
            if (!body_fade) PUT(CAR_VISUAL_STREAK_FADE, v, 0);
        }
    }
    if (body_fade) {
        PUT(CAR_PART_COLOUR, body, current * 0x010101u);
        PUT(CAR_VISUAL_BODY_TARGET, v, target);
    } else {
        PUT(CAR_VISUAL_STREAK_LEVEL, v, current);
        PUT(CAR_VISUAL_STREAK_TARGET, v, target);
    }
    CHARGE(6);
leave:
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

// Timed burst of the car whose model is a0 from the half base a1: for 96 frames from its
// start, four one-quad jets (rear at B, negative side, rear at A, positive side) whose length
// flickers and whose grey fades with the burst's age; the body pulses on every unpaused draw.
// At its end the car's effect state is cleared. v0 = the quads drawn. Online, the flicker
// draws from the cosmetic stream.
void F_8002b05c(void) { ENTRY(8002b05c);
    uint32_t model = R[4], half = R[5];
    uint32_t sp = frame_open(MESH_FRAME);
    frame_save(sp, MESH_SAVED_RA, 31);
    cosmetic_seed seed = cosmetic_seed_begin();
    uint32_t m = sp + MESH_O, o = sp + MESH_T, l = sp + MESH_L, placed = sp + MESH_X;
    uint32_t v = GET(CAR_OBJECT_VISUAL, model);
    uint32_t total = 0;
    uint32_t p, k, w, h, a, b, width;
    int32_t row;
    uint32_t e0, e1, e2, id;
    if (!effect_allowed(v, EFFECT_BURST)) goto leave;
    if (GET(RACE_FRAME_COUNTER) - GET(CAR_VISUAL_BURST_START, v) > BURST_FRAMES) {
        system_call_with(sk_self, &psx_fn_8002aff4, GET(CAR_VISUAL_INDEX, v));
        goto leave;
    }
    CHARGE(6);
    if (!paused()) {
        system_call_with(sk_self, &psx_fn_8002bc04, GET(CAR_VISUAL_INDEX, v));
        PUT(CAR_VISUAL_BURST_AGE, v, (GET(CAR_VISUAL_BURST_AGE, v) + 1) & 0xFF);
    }
    // The jet table has rows for the game's 41 cars: the console routine read a catalog car's
    // row from whatever followed. A catalog car takes its donor's row (and the donor's rear
    // jet placement); an id without one draws no jets, while its burst still runs and ends.
    id = GET(CAR_VISUAL_CAR_ID, v);
    row = table_row(id);
    if (row < 0) goto leave;
    e0 = GET(JET_TABLE, JET_ROW * (uint32_t)row);
    e1 = GET(JET_TABLE, JET_ROW * (uint32_t)row + 1);
    e2 = GET(JET_TABLE, JET_ROW * (uint32_t)row + 2);
    transform_copy_half(m, GET(CAR_OBJECT_TRANSFORM, model));
    p = GET(CAR_VISUAL_PARAMETERS, v);
    k = (uint32_t)GET(CAR_PARAMETER_WHEELS, p) <= FEW_WHEELS ? 2 : 4;
    w = GET(CAR_PARAMETER_JET_WIDTHS, p, k);
    h = GET(CAR_PARAMETER_JET_DEPTHS, p, k);
    a = p + CAR_PARAMETER_POINTS + 16 * k;
    b = a + 16;
    width = GET(CAR_PARAMETER_WIDTH, p);
    CHARGE(20);
    for (uint32_t j = 0; j < 4; j++) {
        bool positive = (j & 2) != 0;
        transform_compose(sk_self, half, m, o);
        uint32_t x = positive ? SRA(width, 1) + (e0 << 12) : SRA(0u - width, 1) - (e0 << 12);
        uint32_t y = 0, z = 0;
        uint32_t length = (uint32_t)JET_LENGTH;
        CHARGE(8);
        if (!paused()) {
            uint32_t r = engine_random_below(sk_self, 1375);
            length = fx(length, (uint32_t)((int32_t)(r * 4096) / 1000) + FLICKER_FLOOR);
        }
        uint32_t r;
        if (j & 1) {
            r = JET_QUADS + MESH_FACE_SIZE;
            uint32_t side = positive ? SRA(0u - w, 12) : SRA(w, 12);
            SH(quad_vertex(r, 1), side);
            SH(quad_vertex(r, 2), side);
        } else {
            bool wide = (uint32_t)row == WIDE_JET_CAR_A || (uint32_t)row == WIDE_JET_CAR_B;
            x = positive ? LW(a) + (uint32_t)(wide ? JET_WIDE_OUT_A : JET_REAR_OUT)
                         : LW(b) - (uint32_t)(wide ? JET_WIDE_OUT_B : JET_REAR_OUT);
            r = JET_QUADS;
            SH(quad_vertex(r, 1) + 4, SRA(h - JET_DEPTH_BASE, 12));
            z += GET(CAR_VISUAL_JET_HEIGHT, v);
        }
        SH(quad_vertex(r, 2) + 2, SRA(length, 12));
        SH(quad_vertex(r, 3) + 2, SRA(length, 12));
        y += e1 << 12;
        z += e2 << 12;
        place_after(sk_self, o, l, placed, x, y, z);
        for (uint32_t c = 0; c < 3; c++) PUT(FACE_RGB, r, c, (JET_GREY - GET(CAR_VISUAL_BURST_AGE, v)) & 0xFF);
        PUT(MESH_FACES, JET_MESH, r);
        total += draw_placed(sk_self, placed, JET_MESH);
        EVENT_CHECK();
    }
leave:
    cosmetic_seed_end(seed);
    R[2] = total;
    frame_restore(sp, MESH_SAVED_RA, 31);
    frame_close(sp, MESH_FRAME);
    CHARGE(4);
}

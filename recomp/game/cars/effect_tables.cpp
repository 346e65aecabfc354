// The per-race car effect tables: the four car effect meshes' headers, the fixed fields of
// their quads (the shadows' texture quarters, the beams' corners, the jets' corners, the
// streaks' texture coordinates, colours, images and depth biases), the trail state, the body
// pulses, and the effect flag word for the race's players and car size.
#include "recomp/game/cars/cars_shared.h"

namespace {

constexpr uint32_t SHADOW_QUAD_COUNT = 4, BEAM_QUAD_COUNT = 6, STREAK_QUAD_COUNT = 3, JET_QUAD_COUNT = 3;
constexpr uint32_t SHADOW_BIAS = 56, BEAM_BIAS = 11, JET_BIAS = 52, STREAK_BIAS = 20;
constexpr uint32_t SHADOW_GREY = 96, BEAM_GREY = 128;
constexpr uint32_t BEAM_IMAGE = 4, JET_IMAGE = 15, STREAK_IMAGE = 17;
constexpr uint32_t TRAILS_IDLE = 1;
constexpr uint32_t ONE_PLAYER_EFFECTS = 0x001, EVERY_RACE_EFFECTS = 0x1FE;
constexpr uint32_t RESIZED_CARS_LOSE = 0x1A2; // trails, streaks, burst and bit 8
constexpr uint32_t QUARTER = 32, QUARTER_LAST = 31;
constexpr uint32_t JET_CORNER_STRIDE = 16, JET_QUAD_STRIDE = 64;

constexpr uint32_t TABLES_FRAME = 24, TABLES_SAVED_RA = 20;

void set_header(uint32_t mesh, uint32_t count) {
    PUT(MESH_SPARE_A, mesh, 0);
    PUT(MESH_SPARE_B, mesh, 0);
    PUT(MESH_FACE_COUNT, mesh, count);
    CHARGE(3);
}

void set_corner_uv(uint32_t quad, uint32_t corner, uint32_t u, uint32_t v) {
    SB(quad + FACE_CORNER_STRIDE * corner + FACE_CORNER_UV, u);
    SB(quad + FACE_CORNER_STRIDE * corner + FACE_CORNER_UV + 1, v);
    CHARGE(2);
}

void set_image(uint32_t quad, uint32_t image) {
    PUT(FACE_TPAGE, quad, GET(PICTURE_TPAGE, image_record(image)));
    PUT(FACE_CLUT, quad, GET(PICTURE_CLUT, image_record(image)));
    CHARGE(4);
}

} // namespace

// The race's car effect tables, a0 = the human players.
void F_80028b34(void) { ENTRY(80028b34);
    uint32_t humans = R[4];
    uint32_t sp = frame_open(TABLES_FRAME);
    frame_save(sp, TABLES_SAVED_RA, 31);
    CHARGE(3);
    CALL(8002bbd8);
    set_header(STREAK_MESH, STREAK_QUAD_COUNT);
    set_header(SHADOW_MESH, SHADOW_QUAD_COUNT);
    set_header(JET_MESH, 1);
    PUT(CAR_EFFECT_COUNTDOWN, TRAILS_IDLE);

    // Shadows: per car four quarters of its 64 x 64 shadow image, the u values wrapping.
    for (uint32_t car = 0; car < CAR_COUNT; car++) {
        uint32_t u = GET(SHADOW_COLUMNS, car);
        for (uint32_t q = 0; q < SHADOW_QUAD_COUNT; q++) {
            uint32_t r = SHADOW_QUADS + MESH_FACE_SIZE * (SHADOW_QUAD_COUNT * car + q);
            uint32_t left = (q == 0 || q == 3) ? u + QUARTER : u;
            uint32_t top = q < 2 ? 0 : QUARTER;
            uint32_t right = left + QUARTER_LAST, bottom = top + QUARTER_LAST;
            PUT(FACE_DEPTH_BIAS, r, SHADOW_BIAS);
            for (uint32_t k = 0; k < 3; k++) PUT(FACE_RGB, r, k, SHADOW_GREY);
            PUT(FACE_SIDES, r, 1);
            set_corner_uv(r, 0, right, top);
            set_corner_uv(r, 1, left, top);
            set_corner_uv(r, 2, left, bottom);
            set_corner_uv(r, 3, right, bottom);
            BACKEDGE(16);
        }
    }

    // Beams: six records with the same corners; the drawer rewrites the positions.
    set_header(BEAM_MESH, BEAM_QUAD_COUNT);
    for (uint32_t n = 0; n < BEAM_QUAD_COUNT; n++) {
        uint32_t r = BEAM_QUADS + MESH_FACE_SIZE * n;
        PUT(FACE_SIDES, r, 1);
        PUT(FACE_DEPTH_BIAS, r, BEAM_BIAS);
        for (uint32_t k = 0; k < 3; k++) PUT(FACE_RGB, r, k, BEAM_GREY);
        set_image(r, BEAM_IMAGE);
        for (uint32_t c = 0; c < 4; c++) {
            uint32_t from = BEAM_CORNERS + 8 * c, to = r + FACE_CORNER_STRIDE * c;
            for (uint32_t k = 0; k < 3; k++) SH(to + 2 * k, LHU(from + 2 * k));
            SB(to + 6, LBU(from + 6));
            SB(to + 7, LBU(from + 7));
            CHARGE(10);
        }
        BACKEDGE(8);
    }

    // Jets: each record's corners from its own table in whole units; the texture coordinates
    // from the first 16 bytes of the third table.
    for (uint32_t n = 0; n < JET_QUAD_COUNT; n++) {
        uint32_t r = JET_QUADS + MESH_FACE_SIZE * n;
        uint32_t table = JET_CORNERS + JET_QUAD_STRIDE * n;
        PUT(FACE_SIDES, r, 1);
        PUT(FACE_DEPTH_BIAS, r, JET_BIAS);
        set_image(r, JET_IMAGE);
        for (uint32_t c = 0; c < 4; c++) {
            uint32_t from = table + JET_CORNER_STRIDE * c, to = r + FACE_CORNER_STRIDE * c;
            for (uint32_t k = 0; k < 3; k++) SH(to + 2 * k, SRA(LW(from + 4 * k), 12));
            uint32_t uv = JET_CORNERS + JET_QUAD_STRIDE * 2 + 4 * c;
            set_corner_uv(r, c, LBU(uv), LBU(uv + 2));
            CHARGE(10);
        }
        BACKEDGE(6);
    }

    // Streaks: texture coordinates; positions and colours are the drawer's.
    for (uint32_t n = 0; n < STREAK_QUAD_COUNT; n++) {
        uint32_t r = STREAK_QUADS + MESH_FACE_SIZE * n;
        PUT(FACE_SIDES, r, 1);
        PUT(FACE_DEPTH_BIAS, r, STREAK_BIAS);
        set_image(r, STREAK_IMAGE);
        for (uint32_t c = 0; c < 4; c++) set_corner_uv(r, c, LBU(STREAK_UVS + 4 * c), LBU(STREAK_UVS + 4 * c + 2));
        BACKEDGE(6);
    }

    // The race's effects: smoke puffs with one player at most; resized cars show no trails,
    // streaks or timed bursts.
    uint32_t flags = 0;
    if (humans < 2) flags = ONE_PLAYER_EFFECTS;
    flags |= EVERY_RACE_EFFECTS;
    CHARGE(4);
    if (size_option(sk_self)) flags &= ~RESIZED_CARS_LOSE;
    PUT(CAR_EFFECT_FLAGS, flags);
    frame_restore(sp, TABLES_SAVED_RA, 31);
    frame_close(sp, TABLES_FRAME);
    CHARGE(4);
}

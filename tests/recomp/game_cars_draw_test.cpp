// One car through the dispatcher on the real coprocessor, view set-up and mesh renderer: the
// level of detail at both thresholds (and the near model standing in for a missing one), the
// body then its parts queued with their views, a detached part at its stored transform, one
// scale in both views of a frame, the palette row, the wrecked car's puffs; the effect meshes
// at a pass-through recorder of the renderer (corners, counts, colours, pages); the fades as a
// table; the timed burst's life; the front end's preview draw.
#include "tests/recomp/game_cars_support.h"

#include <cmath>

#include "runtime/guest/hooks.h"
#include "runtime/mods/car_catalog.h"

namespace {

using namespace cars_test;

constexpr uint32_t DISPATCH = 0x80022064u, ATTACH_POINT = 0x80021E70u, PALETTE_ROW = 0x80021F60u;
constexpr uint32_t PREVIEW = 0x800286D4u, COMPOSE = 0x80028FB0u, SHADOW = 0x80029478u, BEAMS = 0x80029FB0u;
constexpr uint32_t STREAKS = 0x8002A81Cu, FADE = 0x8002AD48u, TIMED_BURST = 0x8002B05Cu;
// The near, middle and far models and the car's parameter block lie 0x1000 bytes apart, so a
// planted model must stay within 4096 bytes or it runs into the next one.
constexpr uint32_t M0 = 0x80170000u, M1 = 0x80171000u, M2 = 0x80172000u, PARAMS = 0x80173000u;
constexpr uint32_t BASE_T = 0x80090000u, LIGHT_AT = 0x80090100u, LIGHT_DIR = 0x80090120u;
constexpr uint32_t SHADOW_MESH_HDR = 0x8011E024u, BEAM_MESH_HDR = 0x8011E064u, STREAK_MESH_HDR = 0x8011E0A4u;
// The two jet records are 76 bytes apart, the size of one quad, and the four jets of a burst are
// drawn from them in turn through the one header.
constexpr uint32_t JET_MESH_HDR = 0x8011E0E4u, JET_REAR = 0x8011EB04u, JET_SIDE = 0x8011EB50u;

// The quads and the frame are copied, not referred to by address: the effects refill the same
// guest buffers for the next mesh, so an address would show only the last contents. The count
// comes from offset 40 of the mesh header and the first quad's address from offset 44.
struct mesh_draw {
    uint32_t mesh, count, first, semi;
    std::vector<uint8_t> quads;
    std::vector<uint8_t> frame; // the drawer's frame, from its sp
    int32_t view_t[3];
    uint32_t drawn;
};
std::vector<mesh_draw> drawn;

// The renderer recorded, then run.
void record_renderer(void) {
    drawn.clear();
    static void (*real)(void);
    // The slot is read before the double takes it over; read afterwards, it would hold the
    // recorder, which would then call itself. The pointer is static so that a lambda without
    // captures can use it, and it is assigned on each call so that each fixture picks up the slot
    // as it then stands.
    real = *psx_slot(MESH_DRAW);
    sandbox_fake(MESH_DRAW, [](const sandbox_args& a) {
        mesh_draw d;
        d.mesh = a.a[0];
        d.count = LW(a.a[0] + 40);
        d.first = LW(a.a[0] + 44);
        d.semi = a.a[3];
        d.quads = guest_read(d.first, 76 * d.count);
        // a.sp is the drawer's own stack pointer at the moment of the call. 256 bytes are enough
        // for the shadow's grid, which starts at 80 and takes nine points of 16 bytes, ending at
        // 224.
        d.frame = guest_read(a.sp, 256);
        for (uint32_t k = 0; k < 3; k++) d.view_t[k] = (int32_t)LW(VIEW + 20 + 4 * k);
        // The real renderer takes its arguments from R[4] to R[7], so they are put back after the
        // recorder's own reads.
        for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
        real();
        // The renderer's result is kept because the dispatcher's return value is checked against
        // the sum of these.
        d.drawn = R[2];
        drawn.push_back(d);
    });
}
// Puts a signed halfword together from the copied bytes, low byte first. `off` counts within the
// quad: quad 2 at offset 16 reads bytes 168 and 169.
int16_t quad_h(const mesh_draw& d, uint32_t q, uint32_t off) {
    return (int16_t)(d.quads[76 * q + off] | d.quads[76 * q + off + 1] << 8);
}

// A transform takes 32 bytes: nine rotation halfwords in rows, one halfword of padding at 18, then
// the translation as three words from 20. The callers pass translations in 20.12, hence their
// shifts by 12.
void put_transform(uint32_t t, const int16_t rot[9], int32_t x, int32_t y, int32_t z) {
    for (uint32_t k = 0; k < 9; k++) SH(t + 2 * k, (uint16_t)rot[k]);
    SH(t + 18, 0);
    SW(t + 20, (uint32_t)x);
    SW(t + 24, (uint32_t)y);
    SW(t + 28, (uint32_t)z);
}
const int16_t IDENTITY[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
// By rows this sends x to y: a pivot at (200, 0, 0) comes out at (0, 200, 0).
const int16_t TURN_Z[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096}; // a quarter about z

// Car 0 has three models with three, one and no parts, so the number of queued entries alone
// already tells them apart: 4, 2 or 1. Bodies stand at x 1000 and the base at z 2000, which keeps
// the two contributions to a view on separate axes.
struct GameCarsDraw : CarsTest {
    void SetUp() override {
        CarsTest::SetUp();
        call(PARTICIPANTS, 1);
        call(POOL_SETUP);
        SW(EFFECT_WORD, 0);
        // Near: a body and three parts at pivots (100, 0, 0), (200, 0, 0), (300, 0, 0).
        model_spec near_model, middle_model, far_model;
        near_model.body = square_mesh(50, 0);
        for (int i = 1; i <= 3; i++) {
            mesh_spec p = square_mesh(5, 0);
            p.translation[0] = 100 * i;
            near_model.parts.push_back(p);
        }
        middle_model.body = square_mesh(40, 0);
        middle_model.parts.push_back(square_mesh(4, 0));
        far_model.body = square_mesh(30, 0);
        plant(M0, near_model);
        plant(M1, middle_model);
        plant(M2, far_model);
        SW(slot(0, 0), M0);
        SW(slot(0, 1), M1);
        SW(slot(0, 2), M2);
        guest_write_string(0x80090200u, "gcar07");
        call(VISUAL_SETUP, 0, 0x80090200u);
        SW(visual(0) + 484, PARAMS);
        SW(visual(0) + 32, 0);
        // Each body is reached through the pointers in its slot and model, so this has to follow
        // the planting and relocation of the models.
        for (uint32_t j = 0; j < 3; j++) put_transform(LW(LW(slot(0, j)) + 4), IDENTITY, 1000 << 12, 0, 0);
        put_transform(BASE_T, IDENTITY, 0, 0, 2000 << 12);
        record_renderer();
    }
    // The builder's bytes are written first and relocated in place after that; body_of and part_of
    // follow the model's pointers as guest addresses and so work only on a relocated model.
    void plant(uint32_t at, const model_spec& m) {
        std::vector<uint8_t> b = build_model(m);
        guest_write(at, b.data(), (uint32_t)b.size());
        call(RELOCATE, 0, at);
    }
    // The fifth argument goes on the stack at sp + 16, above the 16 bytes the MIPS calling
    // convention reserves for the first four. The car number is the low byte of the first
    // argument, so 0x100 still means car 0.
    uint32_t draw(uint32_t distance = 0, uint32_t preview = 0, uint32_t race = 1) {
        SW(SANDBOX_SP + 16, race);
        return call(DISPATCH, 0x100, BASE_T, distance, preview);
    }
    static uint32_t body_of(uint32_t model) { return LW(model + 4); }
    // The word at offset 8 of a model leads to its part records, 72 bytes each, and the word at
    // offset 0 is their count. There is no bounds check: `i` must lie below that count.
    static uint32_t part_of(uint32_t model, uint32_t i) { return LW(model + 8) + 72 * i; }
    static int32_t entry_t(uint32_t e, uint32_t k) { return (int32_t)LW(QUEUE + 44 * e + 20 + 4 * k); }
    // A queue entry is 44 bytes: the rotation from 0, the translation from 20, the mesh's address
    // at 32 and the lit flag at 40.
    static int16_t entry_r(uint32_t e, uint32_t k) { return (int16_t)LHU(QUEUE + 44 * e + 2 * k); }
};

// Both bounds belong to the nearer model: 1822500 still takes the near one and 7290000 the middle
// one. 0x80000000 must give the far model, which a signed comparison would get wrong by taking it
// as negative. With the far model missing, the near one is used even though the middle one is
// loaded.
TEST_F(GameCarsDraw, LevelOfDetailAtBothThresholdsWithTheNearModelForAMissingOne) {
    struct lod_case {
        uint32_t distance;
        bool middle_loaded, far_loaded;
        uint32_t model;
    } cases[] = {
        {0, true, true, M0},           {1822500, true, true, M0},       {1822501, true, true, M1},
        {7290000, true, true, M1},     {7290001, true, true, M2},       {0x80000000u, true, true, M2},
        {1822501, false, true, M0},    {7290001, true, false, M0},
    };
    for (const auto& c : cases) {
        SW(slot(0, 1), c.middle_loaded ? M1 : 0);
        SW(slot(0, 2), c.far_loaded ? M2 : 0);
        call(QUEUE_CLEAR);
        draw(c.distance);
        ASSERT_GE(LHU(QUEUE_COUNT), 1u) << c.distance;
        EXPECT_EQ(LW(QUEUE + 32), body_of(c.model)) << c.distance;
        EXPECT_EQ(LHU(QUEUE_COUNT), 1 + LW(c.model)) << "the body and that model's parts";
    }
    // A car without a near model, and an inactive car, draw nothing.
    uint32_t last = LW(visual(0));
    SB(visual(0) + 495, 0);
    call(QUEUE_CLEAR);
    // A result of 0 and an empty queue are checked together, and the unchanged previous position
    // shows that the draw left before its bookkeeping.
    EXPECT_EQ(draw(), 0u);
    EXPECT_EQ(LHU(QUEUE_COUNT), 0u);
    EXPECT_EQ(LW(visual(0)), last) << "the previous position stays";
    SW(slot(0, 0), 0);
    SW(slot(0, 1), 0);
    SW(slot(0, 2), 0);
    EXPECT_EQ(draw(1822501), 0u);
    EXPECT_EQ(LHU(QUEUE_COUNT), 0u);
}

// The body is turned as well as moved, so an attached part must come out rotated and shifted,
// while the detached one ignores both and keeps its stored place. Entry 0 is the body; record i of
// the part array is entry i + 1.
TEST_F(GameCarsDraw, BodyThenPartsAreQueuedWithTheirViewsAndADetachedPartAtItsOwn) {
    put_transform(body_of(M0), TURN_Z, 1000 << 12, 500 << 12, 0);
    SB(visual(0) + 488, 0x01); // record 0 detached
    // Engine service +184 gave record 0 a world transform.
    put_transform(part_of(M0, 0), IDENTITY, 7000 << 12, 0, 0);
    // A previous x of 100 instead of 0 makes the travel depend on the old position: it must come
    // from 2048000 - 100 and not from the new position alone.
    SW(visual(0), 100);
    call(QUEUE_CLEAR);
    draw();
    ASSERT_EQ(LHU(QUEUE_COUNT), 4u);
    EXPECT_EQ(LW(QUEUE + 32), body_of(M0));
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(LW(QUEUE + 44 * (i + 1) + 32), part_of(M0, i)) << "in array order";
    // The body view: the base (at z 2000) with the body turned a quarter about z.
    EXPECT_EQ(entry_r(0, 1), -4096);
    EXPECT_EQ(entry_t(0, 0), 1000 << 12);
    EXPECT_EQ(entry_t(0, 1), 500 << 12);
    EXPECT_EQ(entry_t(0, 2), 2000 << 12);
    // An attached part's pivot (200, 0, 0) turned with the body: along y.
    EXPECT_EQ(entry_t(2, 0), 1000 << 12);
    EXPECT_EQ(entry_t(2, 1), (500 + 200) << 12);
    EXPECT_EQ(entry_r(2, 1), -4096);
    EXPECT_EQ(entry_t(3, 1), (500 + 300) << 12) << "the last record (slot 0) stays attached";
    // The detached record 0 (bit 0, where engine service +184 marked it) is placed by the
    // base alone.
    EXPECT_EQ(entry_t(1, 0), 7000 << 12);
    EXPECT_EQ(entry_t(1, 1), 0);
    EXPECT_EQ(entry_r(1, 1), 0);
    for (uint32_t e = 0; e < 4; e++) EXPECT_EQ(LW(QUEUE + 44 * e + 40), 1u) << "a human car is lit";
    // The previous position is the body's half; its travel measured from the last one.
    EXPECT_EQ((int32_t)LW(visual(0)), 500 << 12);
    EXPECT_EQ((int32_t)LW(visual(0) + 4), 250 << 12);
    uint32_t dx = (500u << 12) - 100, dy = 250u << 12;
    double travel = std::sqrt((double)dx * dx + (double)dy * dy);
    // The expected length is about 2289644, so the tolerance is about 2290; the game takes the
    // root from a table and cannot match the exact value.
    EXPECT_NEAR((double)LW(visual(0) + 28), travel, travel / 1000) << "through the game's root table";
    // A computer car is drawn flat unless previewed, and its travel is not measured.
    SB(visual(0) + 494, 0);
    // 77 is a marker that survives only if the draw does not measure the travel.
    SW(visual(0) + 28, 77);
    call(QUEUE_CLEAR);
    draw();
    EXPECT_EQ(LW(QUEUE + 40), 0u);
    EXPECT_EQ(LW(visual(0) + 28), 77u);
    call(QUEUE_CLEAR);
    draw(0, 1);
    EXPECT_EQ(LW(QUEUE + 44 * 3 + 40), 1u);
}

// Rotation entries carry the scale: 8192 is double size and 1365 a third. Option 0x20 doubles the
// parts on top of the body's scale, so 0x22 gives them 16384. With 0x20 alone the body stays at
// 4096 although the car's scale word holds 8192, so that word counts only with one of the other
// options.
TEST_F(GameCarsDraw, SizeOptionsScaleOnceInEveryView) {
    struct scale_case {
        uint32_t options;
        int16_t body, part;
    } cases[] = {{0x02, 8192, 8192}, {0x22, 8192, 16384}, {0x20, 4096, 8192}, {0x04, 1365, 1365}};
    for (const auto& c : cases) {
        SW(OPTION_WORD, c.options);
        SW(visual(0) + 20, c.body == 1365 ? 1365 : 8192);
        // The second view draws from the same stored model. Had the first one written its scale
        // back, the body would come out at 16384 here instead of 8192.
        for (int view = 0; view < 2; view++) {
            call(QUEUE_CLEAR);
            draw();
            EXPECT_EQ(entry_r(0, 0), c.body) << c.options << " view " << view;
            EXPECT_EQ(entry_r(1, 4), c.part) << c.options << " view " << view;
        }
        EXPECT_EQ((int16_t)LHU(body_of(M0)), 4096) << "the stored body keeps its rotation";
        EXPECT_EQ((int16_t)LHU(part_of(M0, 0)), 4096);
    }
}

// A row is seven colours, 14 bytes, and the two tables differ in their values so that the source
// can be read off the packet. Choice 0 takes table B; 1 and 5 both take table A, so what counts is
// whether the choice is zero. It is passed with 0x100 added, which must not make a zero choice
// look set.
TEST_F(GameCarsDraw, PaletteRowGoesToTheRaceOrFrontEndRowFromTheChosenTable) {
    for (uint32_t k = 0; k < 7; k++) {
        SH(ROWS_A + 14 * 3 + 2 * k, 0x1000 + k);
        SH(ROWS_B + 14 * 3 + 2 * k, 0x8000 + k);
    }
    struct row_case {
        uint32_t choice, race;
        uint16_t first;
        uint32_t x, y;
    } cases[] = {{0, 1, 0x8000, 384, 467}, {1, 1, 0x1000, 384, 467}, {5, 0, 0x1000, 640, 451}};
    for (const auto& c : cases) {
        // The ordering table's entry is reset to its end mark for each case, so the list found
        // afterwards holds only this call's packet.
        SW(OT0, OT_END);
        uint32_t p0 = LW(PACKET_POINTER);
        call(PALETTE_ROW, 3, 0x100 | c.choice, c.race);
        std::vector<uint32_t> at = packets_at(0);
        ASSERT_EQ(at.size(), 1u);
        EXPECT_EQ(at[0], p0);
        // 0xA0 is the PlayStation GPU's command for copying data into video memory; the next two
        // words are the place and the size, each with y in the upper half. Seven colours leave
        // half a word unused before the closing 0x01, the command that clears the texture cache.
        EXPECT_EQ(LW(p0 + 4), 0xA0000000u);
        EXPECT_EQ(LW(p0 + 8), c.y << 16 | c.x);
        EXPECT_EQ(LW(p0 + 12), 1u << 16 | 7u);
        for (uint32_t k = 0; k < 7; k++) EXPECT_EQ(LHU(p0 + 16 + 2 * k), c.first + k);
        EXPECT_EQ(LW(p0 + 32), 0x01000000u);
        // `c` refers into the array, so the subtraction gives the number of calls before this one.
        // At 68 bytes a call, 132396 are left after the third.
        EXPECT_EQ(LW(BYTES_LEFT), 132600u - 68 * (&c - cases + 1));
    }
    // No packet space: no upload, the rest of the draw goes on.
    SW(BYTES_LEFT, 67);
    SW(OT0, OT_END);
    call(PALETTE_ROW, 3, 0, 1);
    EXPECT_TRUE(packets_at(0).empty());
    call(QUEUE_CLEAR);
    draw();
    EXPECT_EQ(LHU(QUEUE_COUNT), 4u);
}

// At a travel of 0xA000 or more each of the three parts puffs, except on the frames tested that
// are multiples of 4, so frame 14 gives three puffs and frame 28 none. Below that travel only slot
// 0 puffs, on multiples of 7, with frame 0 among them. Setting 3 stops the puffs altogether.
TEST_F(GameCarsDraw, AWreckedCarPuffsByItsTravelAndTheFrame) {
    struct puff_case {
        uint32_t frame;
        int32_t travel;
        uint32_t setting;
        uint32_t puffs;
    } cases[] = {{1, 0xA000, 0, 3}, {4, 0xA000, 0, 0}, {7, 0x9FFF, 0, 1}, {0, 0x9FFF, 0, 1},
                 {14, 0xA000, 0, 3}, {28, 0xA000, 0, 0}, {1, 0xA000, 3, 0}};
    SW(EFFECT_WORD, 1);
    SW(FRAME_RATE, 90112);
    for (const auto& c : cases) {
        // The pool is set up again for each case so that puffs from the case before are not
        // counted.
        call(POOL_SETUP);
        SB(visual(0) + 40, 1);
        SB(visual(0) + 494, 0); // its travel stays as set
        SW(visual(0) + 28, (uint32_t)c.travel);
        SW(FRAME_COUNTER, c.frame);
        SW(SETTING_BYTE, c.setting);
        draw();
        // Three parts are slots 2, 1, 0: only slot 0 puffs by the multiple-of-7 rule.
        EXPECT_EQ(live_window(PUFF_POOL).size(), c.puffs) << c.frame << " " << c.travel;
    }
    // A puff sits at the part's attachment point (slot 0 is the last record).
    call(POOL_SETUP);
    SW(PARAMS + 160, 4096);
    SW(PARAMS + 164, 8192);
    SW(FRAME_COUNTER, 7);
    SW(visual(0) + 28, 0);
    SW(SETTING_BYTE, 0);
    draw();
    ASSERT_EQ(live_window(PUFF_POOL).size(), 1u);
    uint32_t p = live_window(PUFF_POOL)[0];
    // The body's x is halved for the world position, 2048000, and the attachment point's 4096 is
    // added to it, giving 2052096.
    EXPECT_EQ((int32_t)LW(p + 16), (1000 << 12) / 2 + 4096);
    EXPECT_EQ((int32_t)LW(p + 20), 8192);
    EXPECT_EQ(LBU(p + 51), 10u);
}

// ---------------------------------------------------------------------------
// The effect meshes.

struct GameCarsEffects : GameCarsDraw {
    void SetUp() override {
        GameCarsDraw::SetUp();
        SW(EFFECT_WORD, 0x1FF);
        SW(visual(0) + 32, 0xFFFFFFFFu);
        call(0x80028B34u, 1); // the race's effect tables
        // The effect word is written once more after the table set-up, so the tests begin with it
        // at 0x1FF whatever that call leaves in it.
        SW(EFFECT_WORD, 0x1FF);
        SB(RACE_STATE, 1); // paused: steady beams and jets
    }
};

TEST_F(GameCarsEffects, ShadowIsDroppedOntoTheGroundPlaneInFourQuads) {
    SB(SHADOW_FLAGS, 1);
    // The plane is a normal in 20.12, a spare word and a distance: with the normal along z and
    // -300 as the distance, points on it have z = 300.
    guest_write_words(GROUND, {0, 0, 4096, 0, (uint32_t)(-(300 << 12))});
    SW(PARAMS + 208, 40 << 12);
    SW(PARAMS + 268, 16 << 12); // an eighth widens: 2
    SW(PARAMS + 148, 60 << 12);
    SW(PARAMS + 152, 10 << 12);
    guest_write_words(PARAMS + 128, {5 << 12, 6 << 12, 7 << 12});
    std::vector<uint32_t> table(123, 0);
    table[3 * 7] = 1;     // t0: widened by 1
    table[3 * 7 + 1] = 2; // t1: shortened by 2
    // 0xFD is -3 once taken as a signed byte, so this row also covers the sign extension of the
    // table's bytes.
    table[3 * 7 + 2] = 0xFD; // t2: shifted by -3
    guest_data_plant_values("shadow_table", table);
    SH(SHADOW_IMAGES + 28, 0x7ABC);
    SH(SHADOW_IMAGES + 30, 0x0025);
    put_transform(body_of(M0), IDENTITY, 0, 0, 0);
    // The shadow needs a ground normal whose z is at least 2048, half of 1.0; 2047 is just too
    // steep.
    struct plane_case {
        uint32_t nz;
        bool drawn;
    } cases[] = {{2047, false}, {2048, true}, {4096, true}};
    for (const auto& c : cases) {
        SW(GROUND + 8, c.nz);
        drawn.clear();
        call(SHADOW, 0, M0);
        ASSERT_EQ(drawn.size(), c.drawn ? 1u : 0u) << c.nz;
    }
    // This refers to the draw of the last case, nz 4096. It stops being valid at the next
    // `drawn.clear()`, which is why the tilted plane below is checked through `drawn[0]`.
    const mesh_draw& d = drawn[0];
    EXPECT_EQ(d.mesh, SHADOW_MESH_HDR);
    EXPECT_EQ(d.count, 4u);
    EXPECT_EQ(d.first, 0x8011E124u);
    EXPECT_EQ(d.semi, 1u);
    // X = 40 + 2 + 1, Y = 30 - 2, Z = -5; plus the centre (5, 6 - 3, 7); the plane puts z at 300.
    int16_t x0 = 43 + 5, y0 = 28 + 3, xm = 5, ym = 3;
    const int16_t want[4][2] = {{x0, y0}, {xm, y0}, {xm, ym}, {x0, ym}}; // c0, m01, centre, m03
    for (uint32_t k = 0; k < 4; k++) {
        EXPECT_EQ(quad_h(d, 0, 8 * k), want[k][0]) << "corner " << k;
        EXPECT_EQ(quad_h(d, 0, 8 * k + 2), want[k][1]) << "corner " << k;
        EXPECT_EQ(quad_h(d, 0, 8 * k + 4), 300) << "corner " << k;
    }
    // Quad 2 holds the corner opposite to c0, so its x is the centre less the half width, -38.
    EXPECT_EQ(quad_h(d, 2, 16), 5 - 43) << "quad 2's c2";
    EXPECT_EQ((uint16_t)quad_h(d, 0, 68), 0x7ABCu);
    // Bits 5 and 6 of a PlayStation texture page word select the blending mode. The planted 0x0025
    // has mode 1; the draw keeps the page in the low bits, 5, and puts mode 2 in its place, giving
    // 0x0045.
    EXPECT_EQ((uint16_t)quad_h(d, 3, 70), 0x0045u) << "semi-transparency mode 2";
    // A steeper plane (normal tilted in y) moves z with y only.
    guest_write_words(GROUND, {0, 2048, 3547, 0, (uint32_t)(-(300 << 12))});
    drawn.clear();
    call(SHADOW, 0, M0);
    ASSERT_EQ(drawn.size(), 1u);
    // Vertex 0 has y 31 and vertex 3 has y 3. On this plane z is about (300 - 0.5 y) / 0.866, so
    // about 328 against about 345.
    EXPECT_LT(quad_h(drawn[0], 0, 4), quad_h(drawn[0], 0, 24 + 4)) << "the higher y corner lies lower";
}

// The shadow's grid in the drawer's frame (nine 16-byte points from sp + 80: the corners, the
// edges' midpoints, the centre), in 4.12: each edge's midpoint halfway between its corners and
// the centre halfway between c1 and c3, with a turned body over a tilted plane, whose
// truncations set the halves of the two diagonals apart.
TEST_F(GameCarsEffects, ShadowGridTakesTheEdgesMidpointsAndTheCentreBetweenC1AndC3) {
    SB(SHADOW_FLAGS, 1);
    guest_write_words(GROUND, {700, 1900, 3500, 0, (uint32_t)(-(300 << 12))});
    // The odd low bits here and in the lengths, the centre and the body's place give fractions
    // that do not divide evenly; with round numbers both diagonals could have the same half and
    // the test would not tell them apart.
    SW(PARAMS + 208, (40 << 12) + 1234);
    SW(PARAMS + 148, (60 << 12) + 777);
    SW(PARAMS + 152, 10 << 12);
    guest_write_words(PARAMS + 128, {(5 << 12) + 99, (6 << 12) + 3001, 7 << 12});
    guest_data_plant_values("shadow_table", std::vector<uint32_t>(123, 0));
    const int16_t turned[9] = {3547, -2048, 0, 2048, 3547, 0, 0, 0, 4096};
    put_transform(body_of(M0), turned, (12 << 12) + 5, -(7 << 12) - 3, 0);
    call(SHADOW, 0, M0);
    ASSERT_EQ(drawn.size(), 1u);
    const std::vector<uint8_t>& f = drawn[0].frame;
    const auto word = [&f](uint32_t k, uint32_t j) {
        const uint32_t at = 80 + 16 * k + 4 * j;
        return (uint32_t)f[at] | (uint32_t)f[at + 1] << 8 | (uint32_t)f[at + 2] << 16 | (uint32_t)f[at + 3] << 24;
    };
    // The sum is halved by an arithmetic shift, which rounds down and not toward zero: -3 becomes
    // -2. A division by 2 would miss the expected words by one for odd negative sums.
    const auto half = [](uint32_t a, uint32_t b) { return (uint32_t)((int32_t)(a + b) >> 1); };
    // The fifth pair is the centre, point 8 of the grid. It is taken from c1 and c3, and the flag
    // below proves that taking c0 and c2 would have given another value.
    const uint32_t ends[5][2] = {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {1, 3}}; // m01, m12, m23, m03, the centre
    bool diagonals_differ = false;
    for (uint32_t j = 0; j < 3; j++) {
        for (uint32_t g = 0; g < 5; g++)
            EXPECT_EQ(word(4 + g, j), half(word(ends[g][0], j), word(ends[g][1], j))) << "point " << 4 + g << " word " << j;
        diagonals_differ |= half(word(0, j), word(2, j)) != half(word(1, j), word(3, j));
    }
    EXPECT_TRUE(diagonals_differ) << "the two diagonals' halves coincide: the fixture tells them apart no more";
}

// The tables have 41 rows, and only row 7 is planted. Id 60 lies past their end and draws only
// because it is registered with 7 as its donor; 61 is not registered and 255 is the largest byte,
// and both must draw nothing instead of reading past the tables.
TEST_F(GameCarsEffects, CatalogCarsTakeTheirDonorsShadowAndJetRows) {
    SB(SHADOW_FLAGS, 1);
    guest_write_words(GROUND, {0, 0, 4096, 0, 0});
    std::vector<uint32_t> shadow(123, 0), jets(1681, 0);
    shadow[3 * 7] = 10;
    jets[41 * 7] = 3;
    guest_data_plant_values("shadow_table", shadow);
    guest_data_plant_values("jet_table", jets);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(car_catalog_register(60, "modcar", 7, "Mod Car"), 1);
    ::testing::internal::GetCapturedStderr();
    struct id_case {
        uint32_t id;
        bool drawn;
    } cases[] = {{7, true}, {60, true}, {61, false}, {255, false}};
    for (const auto& c : cases) {
        SB(visual(0) + 16, c.id);
        drawn.clear();
        call(SHADOW, 0, M0);
        ASSERT_EQ(drawn.size(), c.drawn ? 1u : 0u) << c.id;
        if (c.drawn) {
            // Only the widening is planted, so the corner's x is the body's halved 1000 plus the
            // 10 from row 7.
            EXPECT_EQ(quad_h(drawn[0], 0, 0), 500 + 10) << "the donor's widening beside the body";
        }
        SB(visual(0) + 496, 1);
        // The burst's start is set to the current frame, so for each id it is at its beginning and
        // cannot be refused for having expired.
        SW(visual(0) + 36, LW(FRAME_COUNTER));
        drawn.clear();
        call(TIMED_BURST, M0, BASE_T);
        EXPECT_EQ(drawn.size(), c.drawn ? 4u : 0u) << c.id << ": the jets";
    }
}

// The narrow beam has six vertices in three quads, the wide one twelve in six, and car id 36
// selects the wide one. The vertex words count upward, so a coordinate in the output names the
// template word it came from.
TEST_F(GameCarsEffects, BeamsPushTheirFarVerticesAlongTheLight) {
    std::vector<uint32_t> verts, wide_verts;
    for (uint32_t i = 0; i < 18; i++) verts.push_back((i + 1) * 4096);
    for (uint32_t i = 0; i < 36; i++) wide_verts.push_back((i + 1) * 2048);
    guest_data_plant_values("beam_vertices", verts);
    guest_data_plant_values("beam_indices", {0, 1, 4, 3, 1, 2, 5, 4, 0, 2, 5, 3});
    guest_data_plant_values("wide_beam_vertices", wide_verts);
    std::vector<uint32_t> wide_idx;
    for (uint32_t i = 0; i < 24; i++) wide_idx.push_back(i % 12);
    guest_data_plant_values("wide_beam_indices", wide_idx);
    SB(visual(0) + 44, 1);
    SW(visual(0) + 48, LIGHT_AT);
    SW(visual(0) + 52, LIGHT_DIR);
    guest_write_words(LIGHT_AT, {100 << 12, 0, 0});
    guest_write_words(LIGHT_DIR, {4096, 0, 0});
    struct beam_case {
        uint32_t id;
        int32_t level;
        uint32_t quads;
    } cases[] = {{7, 0, 0}, {7, 1, 3}, {36, 100, 6}, {7, 1000, 3}};
    for (const auto& c : cases) {
        SB(visual(0) + 16, c.id);
        SW(visual(0) + 304, (uint32_t)c.level);
        drawn.clear();
        // The generator's seed is compared before and after, which reveals even a draw whose value
        // goes unused.
        uint32_t seed = LW(SEED);
        call(BEAMS, M0, BASE_T);
        EXPECT_EQ(LW(SEED), seed) << "steady while paused: no draw";
        ASSERT_EQ(drawn.size(), c.quads ? 1u : 0u) << c.id << " " << c.level;
        if (!c.quads) continue;
        EXPECT_EQ(drawn[0].count, c.quads);
        EXPECT_EQ(drawn[0].first, 0x8011E844u);
        // At level 1000 the push is 15000, and the far vertex's x becomes (53248 + 15000) / 4096,
        // cut to 16; at level 1 the 15 is lost in the cut and x stays 13.
        int32_t push = c.level * 15; // the intensity at size 1.0, steady
        if (c.id == 7) {
            // Quad 0: vertices 0, 1 (near), 4, 3 (far: pushed along x).
            EXPECT_EQ(quad_h(drawn[0], 0, 0), 1);
            EXPECT_EQ(quad_h(drawn[0], 0, 16), (int16_t)((13 * 4096 + push) >> 12));
            EXPECT_EQ(quad_h(drawn[0], 0, 18), 14) << "y of the far vertex as the template";
            // The view: the body (x 1000 at half) and the light's place plus its offset.
            EXPECT_EQ(drawn[0].view_t[0], 500 + 100 + 2);
            EXPECT_EQ(drawn[0].view_t[1], -15);
        } else {
            // The wide template is scaled by 0x8000 / 4096, a factor of 8, so its first half unit
            // comes out as 4.
            EXPECT_EQ(quad_h(drawn[0], 0, 0), (int16_t)((1 * 2048 * 0x8000 >> 12) >> 12));
        }
        EXPECT_EQ(LW(BEAM_MESH_HDR + 40), c.quads);
    }
    // Unpaused, each light flickers by a draw through engine service +4.
    SB(RACE_STATE, 0);
    SB(visual(0) + 16, 7);
    SW(visual(0) + 304, 1000);
    uint32_t seed = LW(SEED);
    call(BEAMS, M0, BASE_T);
    EXPECT_EQ(LW(SEED), rng_after(seed, 1));
    // Online the flicker comes from the cosmetic stream.
    multiplayer_race_mode = 1;
    mp_cosmetic_rng_seed = 77;
    call(BEAMS, M0, BASE_T);
    // `seed` was taken before the first unpaused call, so one step from it means that the online
    // call did not advance the shared generator at all; only the cosmetic seed moved.
    EXPECT_EQ(LW(SEED), rng_after(seed, 1));
    EXPECT_EQ(mp_cosmetic_rng_seed, rng_after(77, 1));
}

// Eight vertices make three quads. The two entries lie 12 bytes apart in the car's record, and
// both point at the same light, so the test looks at the first mesh and only counts the second.
TEST_F(GameCarsEffects, StreaksAreStretchedAndTintedByTheStreakBrightness) {
    std::vector<uint32_t> verts;
    for (uint32_t i = 0; i < 24; i++) verts.push_back((i + 1) * 4096);
    guest_data_plant_values("streak_vertices", verts);
    guest_data_plant_values("streak_indices", {0, 1, 2, 3, 4, 5, 6, 7, 1, 2, 5, 6});
    SB(visual(0) + 45, 2);
    SW(visual(0) + 308, LIGHT_AT);
    SW(visual(0) + 312, LIGHT_DIR);
    SW(visual(0) + 320, LIGHT_AT);
    SW(visual(0) + 324, LIGHT_DIR);
    guest_write_words(LIGHT_DIR, {0, 0, 4096});
    SB(visual(0) + 491, 0x5C);
    call(STREAKS, M0, BASE_T);
    ASSERT_EQ(drawn.size(), 2u) << "one mesh per entry";
    const mesh_draw& d = drawn[0];
    EXPECT_EQ(d.count, 3u);
    EXPECT_EQ(d.quads[64], 0x5Cu);
    EXPECT_EQ(d.quads[76 * 2 + 66], 0x5Cu);
    // Vertex 1 as it is; vertex 2 (index 2) with the direction x 170 added, x by 3.5, z by 1.5.
    EXPECT_EQ(quad_h(d, 0, 8), 4);
    // The direction is 1.0 along z, so the added length is 170 units. Vertex 2 then has x 7 * 3.5,
    // cut to 24, and z (9 + 170) * 1.5, cut to 268.
    int32_t length = (int32_t)(((int64_t)4096 * 0xAA000) >> 12);
    EXPECT_EQ(quad_h(d, 0, 16), (int16_t)(((int64_t)7 * 4096 * 0x3800 >> 12) >> 12));
    EXPECT_EQ(quad_h(d, 0, 20), (int16_t)(((int64_t)(9 * 4096 + length) * 0x1800 >> 12) >> 12));
    // Gated off by the car's bit.
    SW(visual(0) + 32, 0xFFFFFFDFu);
    drawn.clear();
    EXPECT_EQ(call(STREAKS, M0, BASE_T), 0u);
    EXPECT_TRUE(drawn.empty());
}

// Mode 1 moves the streak brightness by 4 and mode 0 the body's grey by 5; mode 2 changes nothing.
// A fade that reaches its target zeroes the target byte, and in mode 1 it also clears the pending
// byte. Mode 1 stops at 112 even for a target of 200, and reaching 0 switches the streaks' bit
// off. A wrecked car keeps its value but loses the pending byte, while setting 3 leaves both.
TEST_F(GameCarsEffects, FadesStepTowardTheirTargets) {
    struct fade_case {
        uint32_t mode, current, target;
        uint8_t wrecked, setting;
        uint32_t after, target_after, pending;
        bool streaks_off;
    } cases[] = {
        {1, 0, 80, 0, 0, 4, 80, 1, false},     {1, 108, 200, 0, 0, 112, 0, 0, false}, {1, 40, 0, 0, 0, 36, 0, 1, false},
        {1, 4, 0, 0, 0, 0, 0, 0, true},        {1, 3, 1, 0, 0, 0, 0, 0, true},       {1, 20, 20, 0, 0, 20, 20, 0, false},
        {1, 20, 40, 1, 0, 20, 40, 0, false},   {1, 20, 40, 0, 3, 20, 40, 1, false},  {0, 120, 128, 0, 0, 125, 128, 1, false},
        {0, 125, 128, 0, 0, 128, 0, 1, false}, {0, 50, 48, 0, 0, 48, 0, 1, false},   {0, 60, 48, 0, 0, 55, 48, 1, false},
        {0, 200, 48, 0, 0, 48, 0, 1, false}, // 200 - 5 taken as a signed byte ends the fade at once
        {2, 50, 48, 0, 0, 50, 48, 1, false},
    };
    for (const auto& c : cases) {
        uint32_t v = visual(0);
        SB(v + 40, c.wrecked);
        SW(SETTING_BYTE, c.setting);
        SB(v + 497, 1);
        SW(v + 32, 0xFFFFFFFFu);
        if (c.mode == 1) {
            SB(v + 491, c.current);
            SB(v + 490, c.target);
        } else {
            // The body's colour has equal red, green and blue: 50 is stored as 0x323232. The check
            // after the call makes sure that the three still move together.
            SW(body_of(M0) + 68, c.current * 0x010101u);
            SB(v + 489, c.target);
        }
        call(FADE, M0, c.mode);
        uint32_t value = c.mode == 1 ? LBU(v + 491) : LW(body_of(M0) + 68) & 0xFF;
        uint32_t target = c.mode == 1 ? LBU(v + 490) : LBU(v + 489);
        EXPECT_EQ(value, c.after) << c.mode << ": " << c.current << " -> " << c.target;
        EXPECT_EQ(target, c.target_after) << c.mode << ": " << c.current << " -> " << c.target;
        EXPECT_EQ(LBU(v + 497), c.pending) << c.mode << ": " << c.current << " -> " << c.target;
        EXPECT_EQ((LW(v + 32) & 0x20) == 0, c.streaks_off);
        if (c.mode == 0) {
            EXPECT_EQ(LW(body_of(M0) + 68), value * 0x010101u);
        }
    }
}

// The burst draws while the frame is at most 96 past its start: 1096 still draws, 1097 does not.
// The age byte counts unpaused draws, not elapsed frames, so it goes on from 1 to 2 although the
// third case's frame is later than the fourth's; it returns to 0 on expiry.
TEST_F(GameCarsEffects, TimedBurstLastsNinetySixFramesAndAgesWhenNotPaused) {
    SB(visual(0) + 496, 1);
    SW(visual(0) + 36, 1000);
    SW(visual(0) + 24, 3 << 12);
    SW(PARAMS + 124, 4);
    SW(PARAMS + 144, 20 << 12);
    SW(PARAMS + 256 + 8, 6 << 12); // the jet width of point 2
    SW(PARAMS + 280 + 8, 25 << 12);
    // Attachment points are 16 bytes apart, so these words set the x of point 2 to 11 and of point
    // 3 to 22; they are the A and B of the rear jets.
    guest_write_words(PARAMS + 160 + 32, {11 << 12, 0, 0, 0, 22 << 12});
    struct burst_case {
        uint32_t frame;
        uint8_t paused;
        uint32_t draws, age;
    } cases[] = {{1000, 1, 4, 0}, {1096, 1, 4, 0}, {1096, 0, 4, 1}, {1050, 0, 4, 2}, {1097, 0, 0, 0}};
    for (const auto& c : cases) {
        SW(FRAME_COUNTER, c.frame);
        SB(RACE_STATE, c.paused);
        drawn.clear();
        uint32_t seed = LW(SEED);
        call(TIMED_BURST, M0, BASE_T);
        ASSERT_EQ(drawn.size(), c.draws) << c.frame;
        EXPECT_EQ(LBU(visual(0) + 492), c.age) << c.frame;
        if (c.draws == 0) {
            EXPECT_EQ(LBU(visual(0) + 496), 0u) << "expired: the car's effect state cleared";
            continue;
        }
        // Rear B, negative side, rear A, positive side.
        const uint32_t records[4] = {JET_REAR, JET_SIDE, JET_REAR, JET_SIDE};
        for (uint32_t j = 0; j < 4; j++) EXPECT_EQ(drawn[j].first, records[j]) << j;
        EXPECT_EQ(quad_h(drawn[1], 0, 8), 6) << "the negative side's width";
        EXPECT_EQ(quad_h(drawn[3], 0, 8), -6);
        EXPECT_EQ(quad_h(drawn[0], 0, 12), 25 - 5) << "the depth less 5";
        // The jets fade as the burst ages: 112 while paused, then 111 and 110.
        EXPECT_EQ(drawn[0].quads[64], (uint8_t)(112 - c.age));
        if (c.paused) {
            // The shift rounds down, so -210000 becomes -52 and not -51.
            EXPECT_EQ(quad_h(drawn[2], 0, 18), (int16_t)(-210000 >> 12)) << "steady length";
            EXPECT_EQ(LW(SEED), seed);
        } else {
            EXPECT_EQ(LW(SEED), rng_after(seed, 4)) << "one flicker per jet";
        }
        // The rear jets at B - 1280 and A + 1280 (x, half base added), raised by +24.
        EXPECT_EQ(drawn[0].view_t[0], 500 + ((22 << 12) - 1280) / 4096);
        EXPECT_EQ(drawn[2].view_t[0], 500 + ((11 << 12) + 1280) / 4096);
    }
}

// Each effect is given exactly what it needs for one mesh, except the burst with its four jets.
// The effects go to the renderer straight away, while the body and parts only wait in the queue,
// so the recorder sees effect meshes alone and their quads alone make up the result.
TEST_F(GameCarsEffects, DispatcherRunsTheEffectsInOrderAndSumsTheirQuads) {
    SB(SHADOW_FLAGS, 1);
    guest_write_words(GROUND, {0, 0, 4096, 0, 0});
    SB(visual(0) + 44, 1);
    SW(visual(0) + 48, LIGHT_AT);
    SW(visual(0) + 52, LIGHT_DIR);
    SW(visual(0) + 304, 10);
    SB(visual(0) + 45, 1);
    SW(visual(0) + 308, LIGHT_AT);
    SW(visual(0) + 312, LIGHT_DIR);
    SB(visual(0) + 491, 40);
    SB(visual(0) + 497, 1);
    SB(visual(0) + 496, 1);
    SW(visual(0) + 36, LW(FRAME_COUNTER));
    call(QUEUE_CLEAR);
    uint32_t total = draw();
    std::vector<uint32_t> meshes;
    uint32_t sum = 0;
    for (const auto& d : drawn) {
        meshes.push_back(d.mesh);
        sum += d.drawn;
    }
    EXPECT_EQ(meshes, (std::vector<uint32_t>{SHADOW_MESH_HDR, BEAM_MESH_HDR, STREAK_MESH_HDR, JET_MESH_HDR,
                                             JET_MESH_HDR, JET_MESH_HDR, JET_MESH_HDR}));
    EXPECT_EQ(total, sum);
    EXPECT_EQ(LHU(QUEUE_COUNT), 4u) << "the body and parts follow";
}

// The placement (10, 20, 300) must appear doubled as (20, 40, 600), because the draw halves the
// base again for the world position. The human flag is cleared, so the lit entries can come only
// from the preview.
TEST_F(GameCarsDraw, PreviewDrawsThePlacedCarLitAtTheDoubledView) {
    const int16_t rot[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    put_transform(0x80090300u, rot, 10 << 12, 20 << 12, 300 << 12);
    call(SET_VIEW, 0x80090300u);
    put_transform(body_of(M0), IDENTITY, 0, 0, 0);
    SW(slot(1, 0), M0); // car 1 shows the same model in the front end
    SB(visual(0) + 494, 0);
    // With the list emptied first, the one packet found below must be the preview's own palette
    // upload.
    SW(OT0, OT_END);
    call(PREVIEW, 0x101);
    // The dispatcher got the placement with its translation doubled (its half base is the
    // placement itself); the queue was flushed.
    EXPECT_EQ(LHU(QUEUE_COUNT), 4u);
    EXPECT_EQ(entry_t(0, 0), 20 << 12);
    EXPECT_EQ(entry_t(0, 1), 40 << 12);
    EXPECT_EQ(entry_t(0, 2), 600 << 12);
    for (uint32_t e = 0; e < 4; e++) EXPECT_EQ(LW(QUEUE + 44 * e + 40), 1u);
    EXPECT_EQ(LW(CAMERA + 28), 600u << 12) << "the flush made its entries the view";
    std::vector<uint32_t> rows = packets_at(0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(LW(rows[0] + 8), 449u << 16 | 640u) << "car 1's front-end palette row";
}

} // namespace

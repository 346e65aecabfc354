// External car models on the game's real car routines: pivots captured by the car-model
// relocation from planted car model files, the preparation at the first draw (the fit, the
// GPU meshes or the triangle drawer's caches, SK_OBJ_GPU, failures kept for good), and the
// drawing through the single-part drawer and the queue flush: mesh and triangle packets at
// their ordering-table entries, wheels placed where the OBJ body has them, the near plane,
// the banks per ordering table, and the real DMA walker handing the packets to a recording
// renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/io.h"
#include "runtime/gfx/gpu.h"
#include "runtime/gfx/psx_gte.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/mesh.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/mods/external_models.h"
#include "tests/mods/cars.h"
#include "tests/recomp/game_cars_support.h"
#include "tests/support/param_print.h"
#include "tests/support/tempdir.h"

namespace {

using namespace cars_test;

constexpr uint32_t BLOCK = 0x80170000u;
constexpr uint32_t MADR2 = 0x1F8010A0u, BCR2 = 0x1F8010A4u, CHCR2 = 0x1F8010A8u;
constexpr uint32_t LIST_START = 0x01000401u;
constexpr int CAR = 41;

// What the renderer was asked to draw.
struct native {
    int32_t mesh; // 0: a triangle
    skr_mesh_placement placement;
    skr_native_vertex v[3];
    int32_t slot;
};
std::vector<native> drawn;
int renderer_flag = 1;

void record_renderer(void) {
    drawn.clear();
    gpu_skr.skr_active = &renderer_flag;
    gpu_skr.skr_external_mesh = [](int32_t mesh, const skr_mesh_placement& p, int32_t, int32_t, int32_t, int32_t,
                                   int32_t, int32_t) {
        native n{};
        n.mesh = mesh;
        n.placement = p;
        drawn.push_back(n);
    };
    gpu_skr.skr_external_triangle = [](const skr_native_vertex v[3], int32_t slot, int32_t, int32_t, int32_t,
                                       int32_t, int32_t, int32_t) {
        native n{};
        for (int k = 0; k < 3; k++) n.v[k] = v[k];
        n.slot = slot;
        drawn.push_back(n);
    };
}

// The coprocessor's view of a part: a rotation (4.12, row-major) and a translation.
void set_view(const int16_t r[9], int32_t tx, int32_t ty, int32_t tz) {
    gte_ctc2(0, (uint16_t)r[0] | (uint32_t)(uint16_t)r[1] << 16);
    gte_ctc2(1, (uint16_t)r[2] | (uint32_t)(uint16_t)r[3] << 16);
    gte_ctc2(2, (uint16_t)r[4] | (uint32_t)(uint16_t)r[5] << 16);
    gte_ctc2(3, (uint16_t)r[6] | (uint32_t)(uint16_t)r[7] << 16);
    gte_ctc2(4, (uint16_t)r[8]);
    gte_ctc2(5, (uint32_t)tx);
    gte_ctc2(6, (uint32_t)ty);
    gte_ctc2(7, (uint32_t)tz);
}
const int16_t IDENTITY[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};

// An OBJ car: a body box x -1..1, y 0..1, z -2..2 (two triangles on its top and bottom), and
// wheel1 a small box around (1, 0, 1.5).
const char* BOX_CAR = "v -1 0 -2\nv 1 0 -2\nv 1 1 2\nv -1 1 2\n"
                      "f 1 2 3\nf 1 3 4\n"
                      "v 0.9 -0.1 1.4\nv 1.1 -0.1 1.4\nv 1.1 0.1 1.6\n"
                      "o wheel1\nf 5 6 7\n";

// The game's car model: a square body whose vertices span y -100..100 at z 0 (so the OBJ
// body's z length 4 scales by 50), and two part records.
model_spec game_model(void) {
    model_spec m;
    m.body = square_mesh(100, 0);
    m.body.translation[0] = 1;
    m.body.translation[1] = 2;
    m.body.translation[2] = 3;
    mesh_spec wheel = square_mesh(5, 0);
    wheel.translation[0] = 31;
    wheel.translation[1] = 7;
    wheel.translation[2] = 63;
    m.parts = {wheel, wheel};
    m.parts[1].translation[0] = -29;
    return m;
}

struct planted {
    uint32_t block, body, parts;
};

struct ExternalModels : CarsTest {
    temp_dir dir;
    void SetUp() override {
        CarsTest::SetUp();
        ASSERT_EQ(CatalogTest::add(CAR, "objcar", 3, "Obj Car"), 1);
        skr_active = 1;
        skr_mesh_gl_set_defaults();
        record_renderer();
        external_models_reset();
        external_models_install();
        unsetenv("SK_OBJ_GPU");
    }
    void TearDown() override {
        external_models_reset();
        skr_mesh_store_clear();
        skr_active = 0;
        gpu_skr_set_defaults();
        skr_mesh_gl_set_defaults();
        unsetenv("SK_OBJ_GPU");
        CarsTest::TearDown();
    }
    int load(const std::string& obj, std::string* log = nullptr, int id = CAR) {
        std::string path = dir.put("car" + std::to_string(loads++) + ".obj", obj);
        ::testing::internal::CaptureStderr();
        int r = external_models_load(id, path.c_str());
        std::string l = ::testing::internal::GetCapturedStderr();
        if (log) *log = l;
        return r;
    }
    int loads = 0;
    // Plants the game's car model at `at` for car slot `car` in its file form and relocates it
    // through the game's routine (which captures its pivots); its visual state names the car id.
    planted plant(const model_spec& m, uint32_t at = BLOCK, uint32_t car = 0, int id = CAR) {
        model_layout l;
        std::vector<uint8_t> b = build_model(m, &l);
        guest_write(at, b.data(), (uint32_t)b.size());
        call(RELOCATE, car, at);
        SW(at + 16, visual(car));
        SB(visual(car) + 16, (uint32_t)id);
        SW(slot(car, 0), at);
        return {at, at + l.body, at + l.parts};
    }
    // The game's single-part drawer with the part; v0 is 0 either way, so the answer shows in
    // whether the game drew its own packets.
    std::string draw(uint32_t part, std::string* log = nullptr) {
        std::string l;
        call_logged(l, DRAW_PART, part, 0, 1);
        if (log) *log = l;
        return l;
    }
    // The packets the game linked into OT0 itself (RAM nodes).
    static size_t game_packets(void) {
        size_t n = 0;
        for (uint32_t e = 0; e < OT_ENTRIES; e++)
            for (uint32_t link = LW(ot_entry(e)) & 0xFFFFFF; link != OT_END && link < 0x200000 && n < 100000;
                 link = LW(0x80000000u | link) & 0xFFFFFF)
                if (link < (OT0 & 0xFFFFFF) || link >= (OT0 & 0xFFFFFF) + 4 * OT_ENTRIES) n++;
        return n;
    }
    void walk(uint32_t first) {
        SW(MADR2, first);
        SW(BCR2, 0);
        SW(CHCR2, LIST_START);
    }
    // Links the ordering table OT0 from its last entry down to its first (the game's order).
    void link_table(void) {
        SW(OT0, OT_END);
        for (uint32_t e = 1; e < OT_ENTRIES; e++) SW(OT0 + 4 * e, (OT0 + 4 * (e - 1)) & 0xFFFFFF);
    }
};

uint32_t pseudo(uint32_t bank, uint32_t i) { return 0x200000u + 0x100000u * bank + 4 * i; }

} // namespace

// ---------------------------------------------------------------------------
// Loading and pivots

TEST_F(ExternalModels, LoadingKeepsTheModelAndItsPreviewAndALaterLoadReplacesIt) {
    std::string log;
    ASSERT_EQ(load(BOX_CAR, &log), 1);
    EXPECT_NE(log.find("external: id=41 OBJ 3 triangles ("), std::string::npos) << log;
    EXPECT_EQ(external_cars[CAR].model.triangle_count, 3u);
    EXPECT_EQ(external_cars[CAR].state, 0);
    EXPECT_EQ(external_cars[CAR].texture_slot[0], -2);
    EXPECT_GT(car_catalog_preview_size(CAR), 0u) << "the preview is drawn at load";
    // A refused file keeps the loaded model; ids outside the mod range load nothing.
    ASSERT_EQ(load("v 1 2\n", &log), 0);
    EXPECT_NE(log.find("external: invalid/unsupported OBJ or MTL at line 1: "), std::string::npos) << log;
    EXPECT_NE(log.find("; donor retained\n"), std::string::npos) << log;
    EXPECT_EQ(external_cars[CAR].model.triangle_count, 3u);
    EXPECT_EQ(load(BOX_CAR, &log, 40), 0);
    EXPECT_EQ(load(BOX_CAR, &log, 256), 0);
    EXPECT_EQ(log, "");

    // Prepared with meshes, then loaded again: the old meshes are released first.
    planted p = plant(game_model());
    draw(p.body);
    ASSERT_EQ(external_cars[CAR].gpu, 1);
    int32_t body_mesh = external_cars[CAR].mesh[0];
    ASSERT_NE(skr_mesh_get(body_mesh), nullptr);
    ASSERT_EQ(load(BOX_CAR), 1);
    EXPECT_EQ(skr_mesh_get(body_mesh), nullptr);
    EXPECT_EQ(external_cars[CAR].state, 0);
    EXPECT_EQ(external_cars[CAR].gpu, 0);
}

// A texture the model's library names but that is not there is named at load, with its
// material, in every run (the renderer would read it only at the car's first draw); a texture
// that is there, or a material without one, says nothing.
TEST_F(ExternalModels, ATextureThatIsNotThereIsNamedWhenTheModelLoads) {
    dir.put("skin.png", "any bytes: only the file is looked for here");
    dir.put("m.mtl", "newmtl skin\nmap_Kd skin.png\nnewmtl roof\nmap_Kd tex/roof.png\nnewmtl plain\nKd 1 0 0\n"
                     "newmtl folder\nmap_Kd tex\n");
    dir.put("tex/readme", "");
    std::string log;
    ASSERT_EQ(load(std::string("mtllib m.mtl\nusemtl skin\n") + BOX_CAR, &log), 1);
    EXPECT_EQ(log, "external: id=41 OBJ 3 triangles (" + dir.file("car0.obj") +
                       ")\nexternal: id=41 texture not found: " + dir.file("tex/roof.png") +
                       " (material roof); the car races with its donor's look\nexternal: id=41 texture not found: " +
                       dir.file("tex") + " (material folder); the car races with its donor's look\n");
}

TEST_F(ExternalModels, RelocationCapturesEachPartsPositionRelativeToTheBody) {
    planted p = plant(game_model());
    const car_pivots& e = external_pivots[0];
    EXPECT_EQ(e.key, p.body);
    EXPECT_EQ(e.stamp, 1u);
    EXPECT_EQ(e.part_count, 2u);
    EXPECT_EQ(std::vector<float>(e.pivot[0], e.pivot[0] + 3), (std::vector<float>{30, 5, 60}));
    EXPECT_EQ(std::vector<float>(e.pivot[1], e.pivot[1] + 3), (std::vector<float>{-30, 5, 60}));
    EXPECT_EQ(LW(p.block + 4), p.body) << "the routine relocated after the capture";
    // The same body address again refreshes its entry.
    plant(game_model());
    EXPECT_EQ(external_pivots[0].stamp, 2u);
    EXPECT_EQ(external_pivots[1].key, 0u);
}

// Files that do not describe a car model record no pivots.
struct capture_case {
    const char* what;
    uint32_t block, count, body_offset, parts_offset;
};
SK_PRINT_CASE(capture_case, what)
struct ExternalCapture : ExternalModels, ::testing::WithParamInterface<capture_case> {};

TEST_P(ExternalCapture, BadCountsAndOffsetsRecordNothing) {
    const capture_case& c = GetParam();
    model_spec m = game_model();
    std::vector<uint8_t> b = build_model(m);
    guest_write(BLOCK, b.data(), (uint32_t)b.size());
    SW(c.block, c.count);
    SW(c.block + 4, c.body_offset);
    SW(c.block + 8, c.parts_offset);
    if (c.block == BLOCK) call(RELOCATE, 0, c.block);
    else external_models_capture(c.block); // a block the routine itself would not relocate
    for (const car_pivots& e : external_pivots) ASSERT_EQ(e.key, 0u);
    EXPECT_EQ(external_pivot_stamp, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ExternalCapture,
    ::testing::Values(capture_case{"no parts", BLOCK, 0, 20, 92}, capture_case{"seven parts", BLOCK, 7, 20, 92},
                      capture_case{"a body offset past 0x1FFFFF", BLOCK, 2, 0x200000, 92},
                      capture_case{"a parts offset past 0x1FFFFF", BLOCK, 2, 20, 0x200000},
                      capture_case{"a body on the register bus", 0x1F800000u, 1, 0x1000, 0x20},
                      capture_case{"parts on the register bus", 0x1F800000u, 1, 0x20, 0x1000},
                      capture_case{"no block", 0, 1, 20, 92}));

// 128 bodies are kept; the 129th distinct body replaces the one captured longest ago.
TEST_F(ExternalModels, The129thBodyReplacesTheOldestEntry) {
    model_spec m = game_model();
    model_layout l;
    std::vector<uint8_t> b = build_model(m, &l);
    for (uint32_t i = 0; i < 129; i++) {
        uint32_t at = BLOCK + 0x400 * i;
        guest_write(at, b.data(), (uint32_t)b.size());
        call(RELOCATE, 0, at);
    }
    EXPECT_EQ(external_pivots[0].key, BLOCK + 0x400 * 128 + l.body) << "entry 0 had the smallest stamp";
    EXPECT_EQ(external_pivots[0].stamp, 129u);
    EXPECT_EQ(external_pivots[1].key, BLOCK + 0x400 + l.body);
    // The next new body takes the entry with the now smallest stamp (entry 1).
    guest_write(BLOCK + 0x400 * 129, b.data(), (uint32_t)b.size());
    call(RELOCATE, 0, BLOCK + 0x400 * 129);
    EXPECT_EQ(external_pivots[1].key, BLOCK + 0x400 * 129 + l.body);
}

// ---------------------------------------------------------------------------
// Preparation

TEST_F(ExternalModels, PreparationFitsTheBodyAndMakesAMeshPerPartWithTriangles) {
    ASSERT_EQ(load(BOX_CAR), 1);
    planted p = plant(game_model());
    std::string log;
    draw(p.body, &log);
    const external_model& c = external_cars[CAR];
    EXPECT_EQ(c.state, 1);
    EXPECT_EQ(c.gpu, 1);
    EXPECT_EQ(c.fit[0], 50.0f) << "200 units of the game's body over the OBJ body's z length 4";
    EXPECT_EQ(c.fit[1], 0.0f);
    EXPECT_EQ(c.fit[2], 0.0f) << "the OBJ body's lowest y on the game body's lowest z";
    EXPECT_EQ(c.fit[3], 0.0f);
    EXPECT_GT(c.mesh[0], 0);
    EXPECT_GT(c.mesh[1], 0);
    for (int k = 2; k < 7; k++) EXPECT_EQ(c.mesh[k], -1) << k;
    EXPECT_NE(log.find("obj-gpu: part=0 2 triangles"), std::string::npos) << log;
    EXPECT_NE(log.find("obj-gpu: part=1 1 triangles"), std::string::npos) << log;
    // The mesh of the wheel is built around the wheel's own centre.
    const skr_mesh_record* r = skr_mesh_get(c.mesh[1]);
    ASSERT_NE(r, nullptr);
    float lo = 1e9f, hi = -1e9f;
    for (uint32_t i = 0; i < r->vertex_count; i++) {
        lo = std::fmin(lo, r->vertices[i].x);
        hi = std::fmax(hi, r->vertices[i].x);
    }
    EXPECT_NEAR(lo, -5.0f, 1e-4) << "x mirrored and scaled around the centre";
    EXPECT_NEAR(hi, 5.0f, 1e-4);
}

// The triangle drawer's caches share corners by their exact bits, per part, in game model
// space.
TEST_F(ExternalModels, WithoutMeshesTheCachesShareEachPartsCorners) {
    setenv("SK_OBJ_GPU", "0", 1);
    ASSERT_EQ(load(BOX_CAR), 1);
    planted p = plant(game_model());
    std::string log;
    draw(p.body, &log);
    const external_model& c = external_cars[CAR];
    EXPECT_EQ(c.state, 1);
    EXPECT_EQ(c.gpu, 0);
    EXPECT_NE(log.find("external: cached 7 positions for 9 triangle corners; per-part face lists ready\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(c.part[0].triangle_count, 2u);
    EXPECT_EQ(c.part[0].position_count, 4u);
    EXPECT_EQ(std::vector<uint32_t>(c.part[0].corners, c.part[0].corners + 6), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    // OBJ (1, 1, 2) with the fit point 0 and scale 50: (-50, 100, 50).
    EXPECT_EQ(std::vector<float>(c.part[0].positions + 6, c.part[0].positions + 9), (std::vector<float>{-50, 100, 50}));
    EXPECT_EQ(c.part[1].position_count, 3u);
    EXPECT_EQ(c.colour[0][0], 255);
    EXPECT_EQ(c.colour[0][3], 255);
    for (int k = 0; k < 7; k++) EXPECT_EQ(c.mesh[k], 0) << k;
}

// SK_OBJ_GPU: meshes unless the switch is off.
struct gpu_case {
    const char* value; // null: unset
    int gpu;
};
[[maybe_unused]] void PrintTo(const gpu_case& c, std::ostream* os) { *os << (c.value ? c.value : "(unset)"); }
struct ExternalGpuSetting : ExternalModels, ::testing::WithParamInterface<gpu_case> {};

TEST_P(ExternalGpuSetting, MeshesUnlessTheSwitchIsOff) {
    if (GetParam().value) setenv("SK_OBJ_GPU", GetParam().value, 1);
    ASSERT_EQ(load(BOX_CAR), 1);
    planted p = plant(game_model());
    draw(p.body);
    EXPECT_EQ(external_cars[CAR].state, 1);
    EXPECT_EQ(external_cars[CAR].gpu, GetParam().gpu);
}

INSTANTIATE_TEST_SUITE_P(Values, ExternalGpuSetting,
                         ::testing::Values(gpu_case{nullptr, 1}, gpu_case{"1", 1}, gpu_case{"2x", 1}, gpu_case{"-1", 1},
                                           gpu_case{"0", 0}, gpu_case{"off", 0}, gpu_case{"", 1}, gpu_case{"0x10", 1},
                                           gpu_case{" 0", 0}));

// A failed mesh upload sends the whole car to the triangle drawer, its meshes released.
TEST_F(ExternalModels, AFailedUploadFallsBackToTheCachesForTheWholeCar) {
    static int uploads;
    uploads = 0;
    skr_mesh_gl.mesh_upload = [](skr_mesh_record*, uint32_t part, uint32_t) { return uploads++ == 0 || part != 1 ? 1 : 0; };
    ASSERT_EQ(load(BOX_CAR), 1);
    planted p = plant(game_model());
    draw(p.body);
    const external_model& c = external_cars[CAR];
    EXPECT_EQ(c.state, 1);
    EXPECT_EQ(c.gpu, 0);
    for (int k = 0; k < 7; k++) EXPECT_EQ(c.mesh[k], 0) << k;
    EXPECT_EQ(skr_mesh_get(1), nullptr) << "the body's mesh was released";
    EXPECT_EQ(c.part[0].triangle_count, 2u);
}

// A car that cannot be prepared keeps the game's model until the next reset, without trying
// again.
struct prepare_failure {
    const char* what;
    std::string obj;
    bool empty_body_record;
    const char* log;
};
SK_PRINT_CASE(prepare_failure, what)
struct ExternalPrepareFailures : ExternalModels, ::testing::WithParamInterface<prepare_failure> {};

TEST_P(ExternalPrepareFailures, TheGameKeepsItsModelForGood) {
    const prepare_failure& f = GetParam();
    dir.put("m.mtl", "newmtl skin\nmap_Kd none.png\n");
    ASSERT_EQ(load(f.obj), 1);
    planted p = plant(game_model());
    if (f.empty_body_record) SH(p.body + 40, 0); // the body record's vertex count
    std::string log = draw(p.body);
    EXPECT_EQ(external_cars[CAR].state, -1);
    if (f.log) {
        EXPECT_NE(log.find(f.log), std::string::npos) << log;
    }
    // Nothing is tried again: the hook answers 0 at once, without a word.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(external_models_draw_part(p.body), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(external_cars[CAR].state, -1);
    EXPECT_EQ(external_banks[0].count, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExternalPrepareFailures,
    ::testing::Values(prepare_failure{"flat OBJ body", "v -1 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", false, nullptr},
                      prepare_failure{"game body without vertices", BOX_CAR, true, nullptr},
                      prepare_failure{"texture that does not load", std::string("mtllib m.mtl\nusemtl skin\n") + BOX_CAR,
                                      false, "external: texture unavailable "}));

// ---------------------------------------------------------------------------
// Drawing: meshes

TEST_F(ExternalModels, ABodyIsOneMeshPacketAtItsCentresDepthAndTheWalkerDrawsIt) {
    ASSERT_EQ(load(BOX_CAR), 1);
    planted p = plant(game_model());
    set_view(IDENTITY, 5, -7, 1000);
    gte_ctc2(24, (uint32_t)(160 << 16));
    gte_ctc2(25, (uint32_t)(120 << 16));
    draw(p.body);
    // The body's centre (0, 0.5, 0) is at model z 25: depth 1025, entry byte offset
    // trunc(1025 x 4 x 256 / 4096) = 256.
    EXPECT_EQ(LW(ot_entry(64)), pseudo(0, 0));
    EXPECT_EQ(game_packets(), 0u) << "the game's body is not drawn";
    ASSERT_EQ(external_banks[0].count, 1u);
    const external_models_packet& k = external_banks[0].packets[0];
    EXPECT_EQ(k.link, OT_END);
    EXPECT_EQ(k.mesh, external_cars[CAR].mesh[0]);
    EXPECT_EQ(k.texture, 0);
    for (uint8_t z : k.body.m.zero) EXPECT_EQ(z, 0);

    walk(ot_entry(64));
    ASSERT_EQ(drawn.size(), 1u);
    const skr_mesh_placement& pl = drawn[0].placement;
    EXPECT_EQ(drawn[0].mesh, external_cars[CAR].mesh[0]);
    EXPECT_EQ(std::vector<float>(&pl.m[0][0], &pl.m[0][0] + 9), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(std::vector<float>(pl.t, pl.t + 3), (std::vector<float>{5, -7, 1000}));
    EXPECT_EQ(pl.h, 256.0f);
    EXPECT_EQ(pl.stretch, 1.0f);
    EXPECT_EQ(pl.cx, 160.0f);
    EXPECT_EQ(pl.cy, 120.0f);
    EXPECT_EQ(external_consumed_banks, 0u);
    EXPECT_EQ(external_banks[0].consumed, 1);

    // A consumed bank starts again at its first packet; without a walk it goes on.
    draw(p.body);
    EXPECT_EQ(LW(ot_entry(64)), pseudo(0, 0));
    draw(p.body);
    EXPECT_EQ(LW(ot_entry(64)), pseudo(0, 1));
    EXPECT_EQ(external_banks[0].packets[1].link, pseudo(0, 0)) << "in front of what the entry held";
}

// A depth of 0 or less, and a far one, stay in the table's window of entries.
TEST_F(ExternalModels, MeshDepthsAreClampedToTheEntryWindow) {
    ASSERT_EQ(load(BOX_CAR), 1);
    planted p = plant(game_model());
    struct c {
        int32_t tz;
        uint32_t entry;
    };
    for (const c& k : std::vector<c>{{-2000, 16}, {-25, 16}, {400000, 842}, {100000, 842}, {36, 16}}) {
        for (uint32_t e = 0; e < OT_ENTRIES; e++) SW(ot_entry(e), OT_END);
        set_view(IDENTITY, 0, 0, k.tz);
        draw(p.body);
        EXPECT_EQ(LW(ot_entry(k.entry)), pseudo(0, external_banks[0].count - 1)) << k.tz;
    }
}

// Wheels go where the OBJ body has them relative to the game's wheel, turned by the body's
// rotation of this frame; before the body is drawn (or after a walk) they stay at the game's
// wheel position.
TEST_F(ExternalModels, WheelsAreMovedFromTheGamesWheelToWhereTheObjBodyHasThem) {
    ASSERT_EQ(load(BOX_CAR), 1);
    planted p = plant(game_model());
    const int16_t turned[9] = {0, 0, 4096, 0, 4096, 0, -4096, 0, 0}; // a quarter turn about y
    set_view(turned, 0, 0, 1000);
    draw(p.body);
    set_view(IDENTITY, 100, 200, 2000);
    draw(p.parts); // part record 0: OBJ part 1
    ASSERT_EQ(external_banks[0].count, 2u);
    const skr_mesh_placement& w = external_banks[0].packets[1].body.m.placement;
    EXPECT_EQ(external_banks[0].packets[1].mesh, external_cars[CAR].mesh[1]);
    // The OBJ wheel's centre (1, 0, 1.5) in model space is (-50, 75, 0); the game's wheel
    // pivot is (30, 5, 60); d = (-80, 70, -60) turned by the body's rotation: (-60, 70, 80).
    EXPECT_EQ(std::vector<float>(w.t, w.t + 3), (std::vector<float>{40, 270, 2080}));
    // The second part record has no OBJ part: the game draws its wheel.
    uint32_t second = p.parts + 72;
    EXPECT_EQ(external_models_draw_part(second), 0);
    draw(second);
    EXPECT_EQ(external_banks[0].count, 2u);
    EXPECT_GT(game_packets(), 0u);

    // After a walk the body counts as not drawn: the wheel stays at the game's position.
    external_models_dma_end();
    draw(p.parts);
    const skr_mesh_placement& plain = external_banks[0].packets[external_banks[0].count - 1].body.m.placement;
    EXPECT_EQ(std::vector<float>(plain.t, plain.t + 3), (std::vector<float>{100, 200, 2000}));
}

// The queue flush asks the hook for every entry, with the entry's view made the coprocessor's.
TEST_F(ExternalModels, TheQueueFlushReplacesBodyAndWheelOfAModCarOnly) {
    ASSERT_EQ(load(BOX_CAR), 1);
    planted p = plant(game_model());
    // A second car of the game's own (car 1) with the same kind of model.
    planted g = plant(game_model(), BLOCK + 0x1000, 1, 3);
    auto put_view = [](uint32_t t, int32_t x, int32_t y, int32_t z) {
        for (uint32_t k = 0; k < 9; k++) SH(t + 2 * k, k % 4 == 0 ? 4096 : 0);
        SW(t + 20, (uint32_t)(x * 4096));
        SW(t + 24, (uint32_t)(y * 4096));
        SW(t + 28, (uint32_t)(z * 4096));
    };
    constexpr uint32_t V = 0x80090000u;
    put_view(V, 0, 0, 1000);
    put_view(V + 32, 0, 0, 1100);
    call(QUEUE_CLEAR);
    call(QUEUE_APPEND, p.body, V, 1);
    call(QUEUE_APPEND, p.parts, V + 32, 1);
    call(QUEUE_APPEND, g.body, V, 1);
    call(QUEUE_FLUSH);
    EXPECT_EQ(external_banks[0].count, 2u) << "the mod car's body and wheel";
    EXPECT_EQ(LW(ot_entry(64)), pseudo(0, 0));
    const skr_mesh_placement& w = external_banks[0].packets[1].body.m.placement;
    EXPECT_EQ(std::vector<float>(w.t, w.t + 3), (std::vector<float>{-80, 70, 1040})) << "the wheel moved by d";
    EXPECT_GT(game_packets(), 0u) << "the game's car drawn by the game";
}

// ---------------------------------------------------------------------------
// Drawing: triangles

struct ExternalTriangles : ExternalModels {
    // A one-triangle body: OBJ corners a (0, 0, -2), b (2, 4, 2), c (-2, 1, 2) fitted with
    // scale 1 and the fit point 0, so that in model space a = (0, -2, 0), b = (-2, 2, 4),
    // c = (2, 2, 1): with the identity view its camera depths are tz, tz + 4 and tz + 1.
    planted p;
    void SetUp() override {
        ExternalModels::SetUp();
        setenv("SK_OBJ_GPU", "0", 1);
        ASSERT_EQ(load("v 0 0 -2\nv 2 4 2\nv -2 1 2\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n"), 1);
        model_spec m = game_model();
        m.body.vertices = {{0, -2, 0}, {0, 2, 5}};
        p = plant(m);
    }
};

struct clip_case {
    const char* what;
    int32_t tz;
    size_t triangles;
};
SK_PRINT_CASE(clip_case, what)
struct ExternalClipping : ExternalTriangles, ::testing::WithParamInterface<clip_case> {};

TEST_P(ExternalClipping, TrianglesAreCutAtTheNearPlane) {
    link_table();
    set_view(IDENTITY, 0, 0, GetParam().tz);
    draw(p.body);
    walk(ot_entry(OT_ENTRIES - 1));
    ASSERT_EQ(drawn.size(), GetParam().triangles);
    for (const native& n : drawn)
        for (const skr_native_vertex& v : n.v) {
            EXPECT_GE(v.z, 1.0f);
            EXPECT_EQ(v.a, 255);
            EXPECT_EQ(n.slot, -1);
        }
}

INSTANTIATE_TEST_SUITE_P(Depths, ExternalClipping,
                         ::testing::Values(clip_case{"all in front", 2, 1}, clip_case{"one corner behind", 0, 2},
                                           clip_case{"two corners behind", -1, 1}, clip_case{"all behind", -4, 0},
                                           clip_case{"all behind but one at the plane", -3, 1}));

// The corner behind the plane gives way to the crossings of its two edges, interpolated in
// position and texture coordinates and projected on the plane (H = 256, z = 1).
TEST_F(ExternalTriangles, CrossingPointsAreInterpolatedOnThePlane) {
    set_view(IDENTITY, 0, 0, 0); // depths 0, 4, 1: a behind
    draw(p.body);
    ASSERT_EQ(external_banks[0].count, 2u);
    // The polygon: the crossing on c->a (c itself, at depth 1), a skipped, the crossing on a->b
    // at t = 1/4, b, c: two triangles of a fan.
    const external_models_packet& first = external_banks[0].packets[0];
    const skr_native_vertex& p0 = first.body.vertices[0];
    EXPECT_EQ(p0.z, 1.0f);
    EXPECT_FLOAT_EQ(p0.x, 2.0f * 256);
    const skr_native_vertex& p1 = first.body.vertices[1];
    EXPECT_EQ(p1.z, 1.0f);
    EXPECT_FLOAT_EQ(p1.x, -0.5f * 256);
    EXPECT_FLOAT_EQ(p1.y, -1.0f * 256);
    EXPECT_FLOAT_EQ(p1.u, 0.25f);
    EXPECT_FLOAT_EQ(p1.v, 1.0f) << "v flipped: 1 - 0";
    const skr_native_vertex& p2 = first.body.vertices[2]; // b
    EXPECT_FLOAT_EQ(p2.z, 4.0f);
    EXPECT_FLOAT_EQ(p2.x, -2.0f * 256 / 4);
    EXPECT_FLOAT_EQ(p2.u, 1.0f);
    const skr_native_vertex& q2 = external_banks[0].packets[1].body.vertices[2]; // c
    EXPECT_FLOAT_EQ(q2.z, 1.0f);
    EXPECT_FLOAT_EQ(q2.v, 0.0f) << "c's v is 1";
    // Both triangles in one chain at entry 16, the last drawn first.
    EXPECT_EQ(LW(ot_entry(16)), pseudo(0, 1));
    EXPECT_EQ(external_banks[0].packets[1].link, pseudo(0, 0));
    EXPECT_EQ(external_banks[0].packets[0].link, OT_END);
}

// Each triangle goes to the entry of its three corners' depth; entries of one part collect
// chains, in front of what they held.
TEST_F(ExternalTriangles, TrianglesAreSortedIntoChainsByDepth) {
    // Two far triangles of the body at different depths: a second OBJ body.
    ASSERT_EQ(load("v 0 0 -2\nv 2 0 2\nv -2 0 2\nv 0 900 -2\nv 2 900 2\nv -2 900 2\nf 1 2 3\nf 4 5 6\nf 1 3 2\n"), 1);
    link_table();
    set_view(IDENTITY, 0, 0, 3000);
    draw(p.body);
    // Depth sums 9000 and 11700: byte offsets trunc(sum x 4/3 x 256 / 4096) = 750 and 975,
    // entries 187 and 243.
    const external_model& c = external_cars[CAR];
    ASSERT_EQ(c.part[0].triangle_count, 3u);
    std::vector<uint32_t> heads;
    for (uint32_t e = 16; e <= 842; e++)
        if ((LW(ot_entry(e)) & 0xFFFFFF) >= 0x200000 && (LW(ot_entry(e)) & 0xFFFFFF) < 0x600000) heads.push_back(e);
    ASSERT_EQ(heads.size(), 2u) << "two depths";
    // The near entry holds the two near triangles, the later one first.
    uint32_t near = LW(ot_entry(heads[0]));
    EXPECT_EQ(near, pseudo(0, 2));
    EXPECT_EQ(external_banks[0].packets[2].link, pseudo(0, 0));
    EXPECT_EQ(external_banks[0].packets[0].link, (ot_entry(heads[0]) - 4) & 0xFFFFFF) << "then the entry's old link";
    EXPECT_EQ(LW(ot_entry(heads[1])), pseudo(0, 1));
}

// Entries past the ordering table of the index: a mesh packet is refused (the game draws the
// part) and triangles are dropped; the next table (OT1 follows OT0) keeps its words.
TEST_F(ExternalModels, EntriesPastTheTableAreRefused) {
    ASSERT_EQ(load(BOX_CAR), 1);
    planted p = plant(game_model());
    for (uint32_t e = 0; e < 64; e++) SW(OT1 + 4 * e, 0x00AA0000u + e);
    SW(0x800D243Cu, 2000); // the view's first entry near the table's end
    set_view(IDENTITY, 0, 0, 1000);
    EXPECT_EQ(external_models_draw_part(p.body), 0) << "entry 2000 + 64 lies in OT1: the game draws its body";
    EXPECT_EQ(external_banks[0].count, 0u);
    for (uint32_t e = 0; e < 64; e++) ASSERT_EQ(LW(OT1 + 4 * e), 0x00AA0000u + e) << e;
    // Inside the table it is drawn.
    SW(0x800D243Cu, 1900);
    EXPECT_EQ(external_models_draw_part(p.body), 1);
    EXPECT_EQ(LW(ot_entry(1964)), pseudo(0, 0));
}

TEST_F(ExternalTriangles, TrianglesPastTheTableAreDropped) {
    for (uint32_t e = 0; e < 64; e++) SW(OT1 + 4 * e, 0x00AA0000u + e);
    SW(0x800D243Cu, 2040);
    set_view(IDENTITY, 0, 0, 2);
    EXPECT_EQ(external_models_draw_part(p.body), 1) << "offset 64 -> entry 2056: dropped, the part replaced";
    EXPECT_EQ(external_banks[0].count, 0u);
    for (uint32_t e = 0; e < 64; e++) ASSERT_EQ(LW(OT1 + 4 * e), 0x00AA0000u + e) << e;
}

// ---------------------------------------------------------------------------
// Banks and the walker

// Each ordering-table index has its bank of pseudo addresses; an index above 3 is refused.
TEST_F(ExternalModels, EachTableIndexHasItsBank) {
    ASSERT_EQ(load(BOX_CAR), 1);
    planted p = plant(game_model());
    set_view(IDENTITY, 0, 0, 1000);
    SW(0x800D2420u, 1);
    draw(p.body);
    EXPECT_EQ(LW(OT1 + 4 * 64), pseudo(1, 0));
    EXPECT_EQ(external_drawing_bank, 1u);
    SW(0x800D2420u, 0);
    draw(p.body);
    EXPECT_EQ(LW(ot_entry(64)), pseudo(0, 0));
    SW(0x800D2420u, 4);
    draw(p.body);
    EXPECT_EQ(external_banks[0].count + external_banks[1].count, 2u);
    // A walk of OT1 reads bank 1 only.
    walk(OT1 + 4 * 64);
    EXPECT_EQ(drawn.size(), 1u);
    EXPECT_EQ(external_banks[1].consumed, 1);
    EXPECT_EQ(external_banks[0].consumed, 0);
}

TEST_F(ExternalModels, TheWalkerCallbackAnswersForItsRangeOnly) {
    ASSERT_EQ(load(BOX_CAR), 1);
    planted p = plant(game_model());
    set_view(IDENTITY, 0, 0, 1000);
    draw(p.body);
    draw(p.body);
    uint32_t link = 0xDEAD;
    struct c {
        uint32_t address;
        int result;
    };
    for (const c& k : std::vector<c>{{0x1FFFFCu, 0}, {0x600000u, 0}, {0x80000000u, 0}, {0x200001u, -1},
                                     {0x5FFFFFu, -1}, {0x200008u, -1}, {0x300000u, -1}, {0x200004u, 1}}) {
        EXPECT_EQ(external_models_dma(k.address, &link), k.result) << std::hex << k.address;
    }
    EXPECT_EQ(link, pseudo(0, 0)) << "packet 1 links to packet 0";
    EXPECT_EQ(external_consumed_banks, 1u);
    // Through the real walker an invalid packet ends the walk incomplete, logged.
    SW(ot_entry(5), 0x200010u);
    io_dma_forget_environment();
    ::testing::internal::CaptureStderr();
    walk(ot_entry(5));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("frame-reject35: invalid host packet 00200010; retaining completed picture"), std::string::npos)
        << log;
}

// The reset empties the banks but keeps their arrays, and forgets every pivot and model.
TEST_F(ExternalModels, ResetForgetsModelsPivotsAndPacketsButKeepsTheArrays) {
    ASSERT_EQ(load(BOX_CAR), 1);
    planted p = plant(game_model());
    set_view(IDENTITY, 0, 0, 1000);
    draw(p.body);
    external_models_packet* array = external_banks[0].packets;
    ASSERT_NE(array, nullptr);
    external_models_reset();
    EXPECT_EQ(external_banks[0].packets, array);
    EXPECT_EQ(external_banks[0].count, 0u);
    EXPECT_EQ(external_pivots[0].key, 0u);
    EXPECT_EQ(external_cars[CAR].model.triangle_count, 0u);
    uint32_t link;
    EXPECT_EQ(external_models_dma(0x200000u, &link), -1);
    // Without the renderer the hook answers 0 at once.
    ASSERT_EQ(load(BOX_CAR), 1);
    skr_active = 0;
    draw(p.body);
    EXPECT_EQ(external_cars[CAR].state, 0) << "not even prepared";
}

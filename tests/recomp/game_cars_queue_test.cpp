// The car-part render queue on the real coprocessor and the real view set-up: the hooks in
// their order around the flush and the queue's room; lit and flat packets at their
// ordering-table entries with the four corners' precise vertices; back faces, the depth
// window and its entries, the once-a-part budget; the scratchpad allocator and the parts the
// buffers cannot hold.
#include "tests/recomp/game_cars_support.h"

#include <cmath>

#include "runtime/gfx/precise.h"
#include "runtime/gfx/psx_gte.h"
#include "runtime/mods/external_models.h"
#include "runtime/seams/track_cars.h"

namespace {

using namespace cars_test;

constexpr uint32_t MESHES = 0x80170000u, VIEW_T = 0x80090000u;
constexpr uint32_t SCRATCH = 0x1F800000u;

// A view transform: identity rotation, translation (x, y, z) in whole units (20.12 given).
void put_view(uint32_t t, int32_t x, int32_t y, int32_t z) {
    for (uint32_t k = 0; k < 9; k++) SH(t + 2 * k, k % 4 == 0 ? 4096 : 0);
    SH(t + 18, 0);
    SW(t + 20, (uint32_t)(x * 4096));
    SW(t + 24, (uint32_t)(y * 4096));
    SW(t + 28, (uint32_t)(z * 4096));
}

// Plants a relocated car_part_mesh built from a spec at `at` (records after the mesh).
uint32_t plant_mesh(uint32_t at, const mesh_spec& s) {
    model_spec m;
    m.body = s;
    model_layout l;
    std::vector<uint8_t> b = build_model(m, &l);
    guest_write(at, b.data(), (uint32_t)b.size());
    uint32_t mesh = at + l.body;
    SW(mesh + 44, at + l.vertices[0]);
    SW(mesh + 48, at + l.normals[0]);
    SW(mesh + 56, at + l.quads[0]);
    return mesh;
}

std::vector<std::string> hook_log;

void install_hook_log(uint32_t replaced = 0) {
    hook_log.clear();
    static uint32_t replaced_part;
    replaced_part = replaced;
    track_cars_hooks.precision_car_queue = [](uint32_t part, uint32_t t) {
        hook_log.push_back("precision " + std::to_string(part & 0xFFFF));
        SW(t + 20, 0x5000);
    };
    track_cars_hooks.render_queue = [] { hook_log.push_back("flush"); };
    track_cars_hooks.capture_part = [](uint32_t part) { hook_log.push_back("capture " + std::to_string(part & 0xFFFF)); };
    track_cars_hooks.after_cars = [] { hook_log.push_back("after cars"); };
    external_models_hooks.draw_part = [](uint32_t part) {
        hook_log.push_back("external " + std::to_string(part & 0xFFFF));
        return part == replaced_part ? 1 : 0;
    };
}

struct GameCarsQueue : CarsTest {};

TEST_F(GameCarsQueue, FlushAsksTheHooksOnceAPartInAppendOrderAndDrawsAgainWithoutAClear) {
    uint32_t a = plant_mesh(MESHES, square_mesh(50, 0));
    uint32_t b = plant_mesh(MESHES + 0x400, square_mesh(20, 0));
    install_hook_log(b);
    put_view(VIEW_T, 0, 0, 400);
    call(QUEUE_CLEAR);
    call(QUEUE_APPEND, a, VIEW_T, 1);
    call(QUEUE_APPEND, b, VIEW_T, 0);
    EXPECT_EQ(LHU(QUEUE_COUNT), 2u);
    EXPECT_EQ(LW(QUEUE + 32), a);
    EXPECT_EQ(LW(QUEUE + 40), 1u);
    EXPECT_EQ(LW(QUEUE + 44 + 32), b);
    EXPECT_EQ(LW(QUEUE + 20), 0x5000u) << "the copy takes the repaired translation";
    EXPECT_EQ(LW(VIEW_T + 20), 0x5000u);
    hook_log.clear();
    SW(QUEUE + 20, 0); // the view translation x back to 0
    call(QUEUE_FLUSH);
    std::string pa = std::to_string(a & 0xFFFF), pb = std::to_string(b & 0xFFFF);
    EXPECT_EQ(hook_log, (std::vector<std::string>{"flush", "capture " + pa, "external " + pa, "capture " + pb,
                                                  "external " + pb, "after cars"}));
    EXPECT_EQ(packets_at(25).size(), 1u) << "part a drawn (depth 400 / 4); part b replaced";
    EXPECT_EQ(LW(CAMERA + 28), 400u * 4096) << "the last entry's transform was made the view";
    // Without a clear the flush draws the entries again; an empty queue only asks the two.
    hook_log.clear();
    call(QUEUE_FLUSH);
    EXPECT_EQ(hook_log.size(), 6u);
    EXPECT_EQ(packets_at(25).size(), 2u);
    call(QUEUE_CLEAR);
    hook_log.clear();
    call(QUEUE_FLUSH);
    EXPECT_EQ(hook_log, (std::vector<std::string>{"flush", "after cars"}));
}

// The queue holds 32 entries; what follows it (the race's spare words, the race car audio and
// voices, the camera records, then actor record 0) stays as it was.
TEST_F(GameCarsQueue, ThirtyThirdAppendIsRefusedAndLoggedOnceARace) {
    uint32_t a = plant_mesh(MESHES, square_mesh(50, 0));
    put_view(VIEW_T, 1, 2, 3);
    constexpr uint32_t AFTER = QUEUE + 44 * 32; // up to and through actor record 0
    const uint32_t after_words = (ACTOR0 + 2352 - AFTER) / 4;
    for (uint32_t i = 0; i < after_words; i++) SW(AFTER + 4 * i, 0xAC7041u + i);
    std::string log;
    for (uint32_t i = 0; i < 32; i++) call_logged(log, QUEUE_APPEND, a, VIEW_T, i);
    EXPECT_EQ(log, "");
    EXPECT_EQ(LHU(QUEUE_COUNT), 32u);
    EXPECT_EQ(LW(QUEUE + 44 * 31 + 40), 31u);
    call_logged(log, QUEUE_APPEND, a, VIEW_T, 1);
    EXPECT_NE(log.find("car-part queue is full (32 parts)"), std::string::npos) << log;
    call_logged(log, QUEUE_APPEND, a, VIEW_T, 1);
    EXPECT_EQ(log, "") << "once a race";
    EXPECT_EQ(LHU(QUEUE_COUNT), 32u);
    for (uint32_t i = 0; i < after_words; i++) ASSERT_EQ(LW(AFTER + 4 * i), 0xAC7041u + i) << "what follows the queue intact";
    call(PARTICIPANTS, 1); // the next race logs again
    call_logged(log, QUEUE_APPEND, a, VIEW_T, 1);
    EXPECT_NE(log, "");
}

// The four corners' screen words and precise vertices of one packet against the projection.
void expect_corners(uint32_t p, const std::vector<uint32_t>& offsets, const std::vector<float>& xs,
                    const std::vector<float>& ys, float z) {
    for (size_t k = 0; k < offsets.size(); k++) {
        uint32_t word = LW(p + offsets[k]);
        EXPECT_EQ((int16_t)(word & 0xFFFF), (int16_t)std::floor(xs[k])) << "corner " << k;
        EXPECT_EQ((int16_t)(word >> 16), (int16_t)std::floor(ys[k])) << "corner " << k;
        gte_vertex v;
        ASSERT_EQ(gte_vertex_memory_lookup(p + offsets[k], word, &v), 1) << "corner " << k << " has its vertex";
        EXPECT_NEAR(v.x, xs[k], 0.01) << "corner " << k;
        EXPECT_NEAR(v.y, ys[k], 0.01) << "corner " << k;
        EXPECT_NEAR(v.z, z, 0.01) << "corner " << k;
    }
}

TEST_F(GameCarsQueue, LitAndFlatPacketsCarryTheirCornersZigZagWithPreciseVertices) {
    // Background colour only: lit colours are the mesh colour x (1, 1/2, 1/4).
    gte_ctc2(13, 4096);
    gte_ctc2(14, 2048);
    gte_ctc2(15, 1024);
    mesh_spec s = square_mesh(50, 0, 0xFF8040C0u, 3);
    s.quads[0].uv_a = 0x1020A0B0u;
    s.quads[0].uv_b = 0x3040C0D0u;
    uint32_t lit = plant_mesh(MESHES, s);
    uint32_t flat = plant_mesh(MESHES + 0x400, s);
    SH(lit + 64, 0x7ABC);
    SH(lit + 66, 0x0042);
    SH(flat + 64, 0x7ABC);
    SH(flat + 66, 0x0042);
    put_view(VIEW_T, 0, 0, 300);
    call(QUEUE_CLEAR);
    call(QUEUE_APPEND, lit, VIEW_T, 1);
    call(QUEUE_APPEND, flat, VIEW_T, 0);
    call(QUEUE_FLUSH);
    // Depth 300 each corner: (4 x 300) / 16 + bias 3 = 78, entry 76 / 4.
    std::vector<uint32_t> at = packets_at(19);
    ASSERT_EQ(at.size(), 2u);
    uint32_t pf = at[0], pl = at[1]; // the flat one was linked last
    EXPECT_EQ(pl, PB);
    EXPECT_EQ(pf, PB + 52);
    EXPECT_EQ(LW(BYTES_LEFT), 132600u - 104);
    EXPECT_EQ(LW(PACKET_POINTER), (PB + 104) & 0x00FFFFFFu) << "left in its 24-bit form";
    float e = 50.0f * 256.0f / 300.0f; // 42.67 pixels
    // Mesh corners c0 (-, -), c1 (-, +), c2 (+, +), c3 (+, -): the GPU takes c0, c1, c3, c2.
    std::vector<float> xs = {-e, -e, e, e}, ys = {-e, e, -e, e};
    EXPECT_EQ(LW(pl) >> 24, 12u);
    EXPECT_EQ(LW(pl + 4), 0x3C2020C0u) << "c0's lit colour";
    EXPECT_EQ(LW(pl + 16), 0x3C2020C0u);
    EXPECT_EQ(LW(pl + 28), 0x3C2020C0u);
    EXPECT_EQ(LW(pl + 40), 0x3C2020C0u);
    EXPECT_EQ(LW(pl + 12), 0x7ABC1020u);
    EXPECT_EQ(LW(pl + 24), 0x00423040u);
    EXPECT_EQ(LW(pl + 36), 0x1020A0B0u);
    EXPECT_EQ(LW(pl + 48), 0x3040C0D0u);
    expect_corners(pl, {8, 20, 32, 44}, xs, ys, 300.0f);
    EXPECT_EQ(LW(pf) >> 24, 9u);
    EXPECT_EQ(LW(pf + 4), 0x2C8040C0u) << "the mesh colour, code 0x2C";
    EXPECT_EQ(LW(pf + 12), 0x7ABC1020u);
    EXPECT_EQ(LW(pf + 20), 0x00423040u);
    EXPECT_EQ(LW(pf + 28), 0x1020A0B0u);
    EXPECT_EQ(LW(pf + 36), 0x3040C0D0u);
    expect_corners(pf, {8, 16, 24, 32}, xs, ys, 300.0f);
    EXPECT_EQ(LW(pf + 40), 0u) << "a flat quad leaves the rest of its slot unwritten";
}

TEST_F(GameCarsQueue, BackFacesAndTheDepthWindowDropQuadsAndEntriesHoldFourDepths) {
    struct depth_case {
        int32_t z;
        uint16_t bias;
        bool back;
        int entry; // -1: not drawn
    } cases[] = {
        {256, 0, false, -1},       // 64
        {256, 1, false, 16},       // 65 -> entry of 64
        {256, 3, false, 16},       // 67
        {256, 4, false, 17},       // 68
        {400, 3271, false, 842},   // 3371
        {400, 3272, false, -1},    // 3372
        {400, 0, true, -1},        // facing away
    };
    for (const auto& c : cases) {
        cars_reset();
        mesh_spec s = square_mesh(50, 0, 0x808080, c.bias);
        if (c.back) std::swap(s.quads[0].v[1], s.quads[0].v[3]);
        uint32_t m = plant_mesh(MESHES, s);
        put_view(VIEW_T, 0, 0, c.z);
        call(QUEUE_CLEAR);
        call(QUEUE_APPEND, m, VIEW_T, 0);
        call(QUEUE_FLUSH);
        uint32_t drawn = 0;
        for (uint32_t e = 0; e < OT_ENTRIES; e++) drawn += (uint32_t)packets_at(e).size();
        EXPECT_EQ(drawn, c.entry < 0 ? 0u : 1u) << c.z << " bias " << c.bias;
        if (c.entry >= 0) {
            EXPECT_EQ(packets_at((uint32_t)c.entry).size(), 1u) << c.z << " bias " << c.bias;
        }
        EXPECT_EQ(LW(BYTES_LEFT), 132600u - 52 * drawn) << "no space used by a dropped quad";
    }
    // A degenerate quad (all corners on one point) is dropped like a back face.
    cars_reset();
    mesh_spec s = square_mesh(50, 0);
    for (auto& v : s.vertices) v = {5, 5, 0};
    uint32_t m = plant_mesh(MESHES, s);
    put_view(VIEW_T, 0, 0, 400);
    call(QUEUE_APPEND, m, VIEW_T, 1);
    call(QUEUE_FLUSH);
    EXPECT_EQ(LW(BYTES_LEFT), 132600u);
}

TEST_F(GameCarsQueue, BudgetIsTestedOnceForTheWholePart) {
    // Three quads, one of them facing away: the part needs 156 bytes whatever is culled.
    mesh_spec s = square_mesh(50, 0);
    s.quads.push_back(s.quads[0]);
    s.quads.push_back(s.quads[0]);
    std::swap(s.quads[1].v[1], s.quads[1].v[3]);
    struct budget_case {
        uint32_t left;
        uint32_t lit;
        uint32_t after;
    } cases[] = {{155, 1, 155}, {156, 1, 156 - 104}, {156, 0, 156 - 104}, {4000, 0, 4000 - 104}};
    for (const auto& c : cases) {
        cars_reset();
        uint32_t m = plant_mesh(MESHES, s);
        SW(BYTES_LEFT, c.left);
        SW(PACKET_POINTER, PB | 0x80000000u);
        put_view(VIEW_T, 0, 0, 400);
        call(QUEUE_APPEND, m, VIEW_T, c.lit);
        call(QUEUE_FLUSH);
        EXPECT_EQ(LW(BYTES_LEFT), c.after) << c.left << " lit " << c.lit;
        EXPECT_EQ(LW(PACKET_POINTER), c.after == c.left ? (PB | 0x80000000u) : ((PB + 104) & 0x00FFFFFFu))
            << "a part that does not fit leaves the frame state alone";
    }
}

TEST_F(GameCarsQueue, ScratchpadAllocatorHandsOutEvenBlocksUpwards) {
    struct take_case {
        uint32_t free, words;
        uint32_t result, free_after;
    } cases[] = {
        {256, 5, SCRATCH, 250},          {250, 128, SCRATCH + 24, 122}, {128, 128, 0xFA11BAC0u, 128},
        {129, 128, SCRATCH + 4 * 127, 1}, {2, 1, 0xFA11BAC0u, 2},        {256, 0, SCRATCH, 256},
    };
    for (const auto& c : cases) {
        SW(0x80090000u, c.free);
        EXPECT_EQ(call(SCRATCH_TAKE, 0x80090000u, c.words, 0xFA11BAC0u), c.result) << c.free << " " << c.words;
        EXPECT_EQ(LW(0x80090000u), c.free_after);
    }
}

TEST_F(GameCarsQueue, PartsWithoutVerticesOrQuadsAndPartsTooLargeDrawNothing) {
    struct part_case {
        uint32_t nv, nn, nq;
        bool logged;
    } cases[] = {{0, 3, 1, false}, {4, 3, 0, false}, {255, 3, 1, true}, {4, 254, 1, true}, {254, 253, 1, false}};
    for (const auto& c : cases) {
        cars_reset();
        install_hook_log();
        uint32_t m = plant_mesh(MESHES, square_mesh(50, 0));
        SH(m + 40, c.nv);
        SH(m + 42, c.nn);
        SW(m + 52, c.nq);
        std::string log;
        put_view(VIEW_T, 0, 0, 400);
        R[4] = VIEW_T;
        sandbox_call(SET_VIEW);
        hook_log.clear();
        call_logged(log, DRAW_PART, m, 0, 1);
        EXPECT_EQ(hook_log, (std::vector<std::string>{"capture " + std::to_string(m & 0xFFFF),
                                                      "external " + std::to_string(m & 0xFFFF)}));
        EXPECT_EQ(log.find("too large to draw") != std::string::npos, c.logged) << c.nv << " " << c.nn << log;
        bool drawn = !c.logged && c.nv != 0 && c.nq != 0;
        EXPECT_EQ(LW(BYTES_LEFT), drawn ? 132600u - 52 : 132600u) << c.nv << " " << c.nn;
        EXPECT_EQ(LW(0), 0u) << "nothing at address 0";
    }
}

TEST_F(GameCarsQueue, VertexTransformProjectsPairsIntoEvenBuffersAndLightingThrees) {
    // Three vertices: the transform projects four (the fourth from past the array).
    constexpr uint32_t V = 0x80090000u, SCREEN = 0x80091000u, DEPTH = 0x80092000u, COLOUR = 0x80093000u;
    const int16_t vs[4][3] = {{30, 0, 300}, {0, 20, 200}, {-50, 0, 400}, {0, 0, 256}};
    for (uint32_t i = 0; i < 4; i++)
        for (uint32_t k = 0; k < 3; k++) SH(V + 8 * i + 2 * k, (uint16_t)vs[i][k]);
    for (uint32_t i = 0; i < 6; i++) SW(SCREEN + 4 * i, 0xEEEEEEEEu);
    for (uint32_t r = 0; r <= 7; r++) gte_ctc2(r, r % 2 == 0 && r <= 4 ? 0x1000 : 0);
    call(VERTEX_TRANSFORM, SCREEN, DEPTH, V, 3);
    EXPECT_EQ(LW(SCREEN), 25u) << "30 x 256 / 300";
    EXPECT_EQ(LW(SCREEN + 4), 25u << 16) << "20 x 256 / 200";
    EXPECT_EQ((int16_t)LW(SCREEN + 8), -32);
    EXPECT_EQ(LW(DEPTH + 12), 256u) << "the fourth entry of the even-rounded buffers";
    EXPECT_EQ(LW(SCREEN + 16), 0xEEEEEEEEu);
    EXPECT_EQ(gte_car_depth_scope, 0) << "the scope put back";
    gte_vertex v;
    EXPECT_EQ(gte_vertex_memory_lookup(SCREEN + 8, LW(SCREEN + 8), &v), 1) << "kept inside the car scope";
    // Four normals are lit in two threes: entries 0..5 written.
    gte_ctc2(13, 4096);
    gte_ctc2(14, 4096);
    gte_ctc2(15, 4096);
    gte_mtc2(6, 0x3C102030u);
    for (uint32_t i = 0; i < 8; i++) SW(COLOUR + 4 * i, 0xEEEEEEEEu);
    call(NORMAL_LIGHTING, COLOUR, V, 4);
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(LW(COLOUR + 4 * i), 0x3C102030u) << i;
    EXPECT_EQ(LW(COLOUR + 24), 0xEEEEEEEEu);
}

} // namespace

namespace {

using namespace cars_test;

// Without a custom track or external models the seams change nothing and every part is drawn
// by the game.
TEST(GameCarsSeams, DefaultsLeaveTheTransformAndDrawEveryPart) {
    cars_reset();
    track_cars_hooks_set_defaults();
    external_models_hooks_set_defaults();
    for (uint32_t k = 0; k < 8; k++) SW(0x80090000u + 4 * k, 0x1000u + k);
    track_precision_car_queue(0x80170000u, 0x80090000u);
    for (uint32_t k = 0; k < 8; k++) EXPECT_EQ(LW(0x80090000u + 4 * k), 0x1000u + k);
    track_mods_render_queue();
    track_mods_capture_part(0x80170000u);
    track_render_after_cars();
    external_models_capture_car(0, 0x80170000u);
    EXPECT_EQ(external_models_draw_part(0x80170000u), 0);
    EXPECT_TRUE(packets_at(0).empty());
    cars_teardown();
}

} // namespace

// The mesh renderers on the real geometry coprocessor: one quad through each, with the packet
// at its ordering-table entry and its precise vertices; back faces, far faces and the packet
// budget; the bias clamped at both ends of the view's range; the flat renderer's fixed depth;
// the car depth scope; the scenery bias helper.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/gfx/precise.h"
#include "runtime/gfx/psx_gte.h"
#include "runtime/guest/guest.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t LIT = 0x80010000u, PRECOLOURED = 0x80010344u, FLAT = 0x80010678u, SCENERY_BIAS = 0x800109D0u;

constexpr uint32_t STATE = 0x800D23CCu;
constexpr uint32_t FAR = STATE + 0x4C, BUILD_INDEX = STATE + 0x54, PACKET_POINTER = STATE + 0x6C;
constexpr uint32_t VIEW_BASE = STATE + 0x70, BYTES_LEFT = STATE + 0x74, DEPTH_LIMIT = STATE + 0x78;
constexpr uint32_t OT_WORDS = 0x800D0B60u;
constexpr uint32_t SCRATCH_BASE = 0x1F8002F8u, SCRATCH_LIMIT = 0x1F8002FCu;
constexpr uint32_t SCRATCH_FIXED = 0x1F800374u, SCRATCH_COMMAND = 0x1F800378u;

constexpr uint32_t OT0 = 0x80150000u, OT1 = 0x80152000u, PB = 0x80160000u;
constexpr uint32_t MESH = 0x80140000u, FACES = 0x80140100u;
constexpr uint32_t BASE = 100, LIMIT = 900;

struct corner {
    int16_t x, y, z;
    uint8_t u, v;
};

// A square quad 200 units wide at depth z, wound so that it faces the camera (or not).
std::vector<corner> square(int16_t z, bool facing = true) {
    if (facing) return {{-100, -100, z, 1, 2}, {-100, 100, z, 3, 4}, {100, -100, z, 5, 6}, {100, 100, z, 7, 8}};
    return {{-100, -100, z, 1, 2}, {100, -100, z, 3, 4}, {-100, 100, z, 5, 6}, {100, 100, z, 7, 8}};
}

void write_face(uint32_t face, const std::vector<corner>& c, uint32_t flags) {
    for (uint32_t k = 0; k < 4; k++) {
        SH(face + 8 * k, (uint16_t)c[k].x);
        SH(face + 8 * k + 2, (uint16_t)c[k].y);
        SH(face + 8 * k + 4, (uint16_t)c[k].z);
        SB(face + 8 * k + 6, c[k].u);
        SB(face + 8 * k + 7, c[k].v);
        // Pre-coloured: corner colours; lit: the normal (0, 0, -4096).
        SW(face + 32 + 8 * k, 0x5A000000u | (0x10u * (k + 1)) << 16 | 0x2200u | (0x30u + k));
    }
    SW(face + 64, 0x30508CC8u); // r 200, g 140, b 80, code 0x30
    SH(face + 68, 0x7A11);
    SH(face + 70, 0x0123);
    SW(face + 72, flags);
}

void write_lit_normals(uint32_t face) {
    for (uint32_t k = 0; k < 4; k++) {
        SH(face + 32 + 8 * k, 0);
        SH(face + 32 + 8 * k + 2, 0);
        SH(face + 32 + 8 * k + 4, (uint16_t)-4096);
        SH(face + 32 + 8 * k + 6, 0);
    }
}

void setup(uint32_t bytes_left = 132600) {
    sandbox_reset();
    gte_reset();
    gte_depth_reset();
    gte_depth_enable(1);
    gte_world_depth_only = 1;
    gte_car_depth_scope = 0;
    SW(OT_WORDS, OT0);
    SW(OT_WORDS + 4, OT1);
    for (uint32_t e = 0; e < 2048; e++) {
        SW(OT0 + 4 * e, e == 0 ? 0x00FFFFFFu : (OT0 + 4 * (e - 1)) & 0x00FFFFFFu);
        SW(OT1 + 4 * e, 0x00FFFFFFu);
    }
    SW(BUILD_INDEX, 0);
    SW(FAR, 5400);
    SW(PACKET_POINTER, PB);
    SW(BYTES_LEFT, bytes_left);
    SW(VIEW_BASE, BASE);
    SW(DEPTH_LIMIT, LIMIT);
    // Identity rotation, no translation, projection plane 256, no screen offset.
    gte_ctc2(0, 0x1000);
    gte_ctc2(1, 0);
    gte_ctc2(2, 0x1000);
    gte_ctc2(3, 0);
    gte_ctc2(4, 0x1000);
    for (uint32_t r = 5; r <= 7; r++) gte_ctc2(r, 0);
    gte_ctc2(24, 0);
    gte_ctc2(25, 0);
    gte_ctc2(26, 256);
    // Lighting: no light, the background colour alone (r x 1/2, g x 1, b x 1/4).
    for (uint32_t r = 8; r <= 12; r++) gte_ctc2(r, 0);
    for (uint32_t r = 16; r <= 20; r++) gte_ctc2(r, 0);
    gte_ctc2(13, 2048);
    gte_ctc2(14, 4096);
    gte_ctc2(15, 1024);
    SW(MESH + 40, 1);
    SW(MESH + 44, FACES);
}

uint32_t entry_of(uint32_t e) { return OT0 + 4 * e; }

// The coprocessor's precise-vertex switches are process-wide: every test leaves them off.
class GameWorldMesh : public testing::Test {
protected:
    void TearDown() override {
        gte_world_depth_only = 0;
        gte_car_depth_scope = 0;
        gte_depth_reset();
    }
};

// The entry the renderer's sort puts a face of depth z at with a bias of b bytes.
uint32_t sorted_entry(uint32_t z, int32_t bias_bytes) {
    uint32_t sum = 4 * z;
    int32_t offset = (int32_t)((sum >> 3) & ~3u) + bias_bytes;
    if (offset >= (int32_t)(LIMIT * 4)) offset = LIMIT * 4;
    if (offset < 0) offset = 0;
    return BASE + (uint32_t)offset / 4;
}

struct renderer_case {
    const char* name;
    uint32_t routine;
    uint32_t a1, a2, a3;
    uint32_t face_flags;
    uint32_t expected_entry;
    uint32_t colours[4]; // corner 0 (with the command), 1, 2, 3
};

void expect_packet(uint32_t p, const renderer_case& c, uint32_t old_link, bool tagged = true) {
    EXPECT_EQ(LW(p), (old_link & 0x00FFFFFFu) | 12u << 24) << c.name;
    EXPECT_EQ(LW(p + 4), c.colours[0]) << c.name;
    EXPECT_EQ(LW(p + 16), c.colours[1]) << c.name;
    EXPECT_EQ(LW(p + 40), c.colours[2]) << c.name;
    EXPECT_EQ(LW(p + 28), c.colours[3]) << c.name;
    // Screen corners in the packet order 0, 1, 3, 2: x, y = 256 / 1000 of the model's (25.6).
    EXPECT_EQ(LW(p + 8), 0xFFE6FFE6u) << c.name; // (-26, -26): the coprocessor rounds down
    EXPECT_EQ(LW(p + 20), 0x0019FFE6u) << c.name; // (-26, 25)
    EXPECT_EQ(LW(p + 32), 0x00190019u) << c.name; // (25, 25)
    EXPECT_EQ(LW(p + 44), 0xFFE60019u) << c.name; // (25, -26)
    EXPECT_EQ(LHU(p + 12), 0x0201u) << c.name;
    EXPECT_EQ(LHU(p + 14), 0x7A11u) << c.name;
    EXPECT_EQ(LHU(p + 24), 0x0403u) << c.name;
    EXPECT_EQ(LHU(p + 26), 0x0123u) << c.name;
    EXPECT_EQ(LHU(p + 36), 0x0807u) << c.name;
    EXPECT_EQ(LHU(p + 48), 0x0605u) << c.name;
    const float xs[] = {-25.6f, -25.6f, 25.6f, 25.6f}, ys[] = {-25.6f, 25.6f, 25.6f, -25.6f};
    const uint32_t at[] = {8, 20, 32, 44};
    for (int k = 0; tagged && k < 4; k++) {
        gte_vertex v;
        ASSERT_EQ(gte_vertex_memory_lookup((p + at[k]) & 0x1FFFFFu, LW(p + at[k]), &v), 1) << c.name << " corner word " << at[k];
        EXPECT_NEAR(v.x, xs[k], 0.01f) << c.name;
        EXPECT_NEAR(v.y, ys[k], 0.01f) << c.name;
        EXPECT_EQ(v.z, 1000.0f) << c.name;
    }
}

TEST_F(GameWorldMesh, OneQuadThroughEachRendererLandsAtItsEntryWithPreciseVertices) {
    const uint32_t pre[4] = {0x3C102230u, 0x5A202231u, 0x5A302232u, 0x5A402233u};
    const uint32_t pre_semi0 = 0x3E102230u;
    const uint32_t flat[4] = {0x3C508CC8u, 0x3C508CC8u, 0x3C508CC8u, 0x3C508CC8u};
    const uint32_t flat_semi[4] = {0x3E508CC8u, 0x3E508CC8u, 0x3E508CC8u, 0x3E508CC8u};
    // Lit: the background colour alone scales the face colour (200 / 2, 140, 80 / 4).
    const uint32_t lit[4] = {0x3C148C64u, 0x30148C64u, 0x30148C64u, 0x30148C64u};
    const renderer_case cases[] = {
        {"lit", LIT, 3, 0, 0, 2u << 16, sorted_entry(1000, 3 * 4 + 2 * 16), {lit[0], lit[1], lit[2], lit[3]}},
        {"lit, bias halfword unsigned", LIT, 0, 0, 0, 0xFFFEu << 16, BASE + LIMIT, {lit[0], lit[1], lit[2], lit[3]}},
        {"pre-coloured", PRECOLOURED, 5, 0, 0, 1u << 16, sorted_entry(1000, 5 * 4 + 16), {pre[0], pre[1], pre[2], pre[3]}},
        {"pre-coloured semi", PRECOLOURED, 0, 1, 0, 0, sorted_entry(1000, 0), {pre_semi0, pre[1], pre[2], pre[3]}},
        {"pre-coloured, bias halfword signed", PRECOLOURED, 0, 0, 0, 0xFFFEu << 16, sorted_entry(1000, -32), {pre[0], pre[1], pre[2], pre[3]}},
        {"flat", FLAT, 0, 0, 0, 3u << 16, sorted_entry(1000, 12), {flat[0], flat[1], flat[2], flat[3]}},
        {"flat semi", FLAT, 0, 0, 1, 0, sorted_entry(1000, 0), {flat_semi[0], flat_semi[1], flat_semi[2], flat_semi[3]}},
        {"flat fixed depth", FLAT, 1, 5, 0, 3u << 16, BASE + 20, {flat[0], flat[1], flat[2], flat[3]}},
        {"flat fixed depth clamped", FLAT, 1, 400, 0, 0, BASE + LIMIT, {flat[0], flat[1], flat[2], flat[3]}},
    };
    // Each case with the pages' marks cleared (as after a rollback snapshot: the packet's
    // stores take the map's way), with the packet's page written already (its words stored
    // through a view, the screen words recording their vertices), and so without tags kept
    // (the screen words stored through the view too): the same packet and charge.
    struct page_state {
        bool written, tagged;
    };
    const page_state states[] = {{false, true}, {true, true}, {true, false}};
    for (const auto& c : cases) {
        uint64_t halves[3] = {0, 0, 0};
        for (uint32_t k = 0; k < 3; k++) {
            const bool written = states[k].written;
            setup();
            if (!states[k].tagged) gte_depth_enable(0);
            write_face(FACES, square(1000), c.face_flags);
            if (c.routine == LIT) write_lit_normals(FACES);
            if (written) SW(PB + 0x800, 0);
            else psx_ram_marks_clear();
            ASSERT_EQ(guest_plain_run(PB, 52, true) != nullptr, written) << c.name;
            uint32_t old_link = LW(entry_of(c.expected_entry));
            R[4] = MESH;
            R[5] = c.a1;
            R[6] = c.a2;
            R[7] = c.a3;
            const uint64_t before = psx_cycles.halves;
            EXPECT_EQ(sandbox_call(c.routine), 1u) << c.name;
            halves[k] = psx_cycles.halves - before;
            EXPECT_EQ(LW(entry_of(c.expected_entry)), PB & 0x00FFFFFFu) << c.name;
            expect_packet(PB, c, old_link, states[k].tagged);
            EXPECT_EQ(LW(PACKET_POINTER), PB + 52) << c.name;
            EXPECT_EQ(LW(BYTES_LEFT), 132600u - 52) << c.name;
            EXPECT_EQ(LW(SCRATCH_BASE), BASE * 4) << c.name;
            EXPECT_EQ(LW(SCRATCH_LIMIT), LIMIT * 4) << c.name;
            if (c.routine != LIT) {
                EXPECT_EQ(LW(SCRATCH_COMMAND), c.colours[0] & 0xFF000000u) << c.name;
            }
            if (c.routine == FLAT) {
                EXPECT_EQ(LW(SCRATCH_FIXED), c.a1) << c.name;
            }
            EXPECT_EQ(gte_car_depth_scope, 0) << c.name << ": the scope is put back";
        }
        EXPECT_EQ(halves[0], halves[1]) << c.name;
        EXPECT_EQ(halves[0], halves[2]) << c.name;
    }
}

TEST_F(GameWorldMesh, BackFacesFarFacesAndTheBudgetDropFaces) {
    struct drop_case {
        const char* name;
        std::vector<corner> quad;
        uint32_t flags;
        uint32_t faces;
        uint32_t bytes_left;
        uint32_t drawn;
    } cases[] = {
        {"facing", square(1000), 0, 1, 132600, 1},
        {"back face", square(1000, false), 0, 1, 132600, 0},
        {"back face, two-sided", square(1000, false), 1, 1, 132600, 1},
        // The first three corners on one line: the normal clip is exactly 0, and only a
        // positive result drops a one-sided face.
        {"edge-on, one-sided", {{-100, -100, 1000, 1, 2}, {0, 0, 1000, 3, 4}, {100, 100, 1000, 5, 6}, {100, -100, 1000, 7, 8}},
         0, 1, 132600, 1},
        {"average depth 5400 is the far limit", square(5400), 0, 1, 132600, 1},
        {"beyond the far distance", square(5408), 0, 1, 132600, 0},
        {"at the camera (no depth)", square(0), 1, 1, 132600, 0},
        {"two faces, 152 bytes reserved, 152 left", square(1000), 0, 2, 152, 2},
        {"two faces, 151 left: the whole mesh is skipped", square(1000), 0, 2, 151, 0},
    };
    for (const auto& c : cases) {
        setup(c.bytes_left);
        for (uint32_t f = 0; f < c.faces; f++) write_face(FACES + 76 * f, c.quad, c.flags);
        SW(MESH + 40, c.faces);
        R[4] = MESH;
        R[5] = 0;
        R[6] = 0;
        EXPECT_EQ(sandbox_call(PRECOLOURED), c.drawn) << c.name;
        EXPECT_EQ(LW(PACKET_POINTER), PB + 52 * c.drawn) << c.name;
        EXPECT_EQ(LW(BYTES_LEFT), c.bytes_left - 52 * c.drawn) << c.name;
    }
    // A mesh without faces changes nothing.
    setup();
    SW(MESH + 40, 0);
    SW(SCRATCH_BASE, 0xABCD);
    R[4] = MESH;
    EXPECT_EQ(sandbox_call(FLAT), 0u);
    EXPECT_EQ(LW(PACKET_POINTER), PB);
    EXPECT_EQ(LW(SCRATCH_BASE), 0xABCDu);
}

TEST_F(GameWorldMesh, BiasIsClampedAtBothEndsOfTheViewRange) {
    struct bias_case {
        const char* name;
        int32_t a1;
        uint32_t face_bias;
        uint32_t entry;
    } cases[] = {
        {"no bias: depth 1000 sorts 125 entries up", 0, 0, BASE + 125},
        {"bias of 2000 entries: the depth limit", 2000, 0, BASE + LIMIT},
        {"negative bias -126 entries: the view's base entry", -126, 0, BASE},
        {"negative face bias -40 x 4 entries: the base entry", 0, 0xFFD8u, BASE},
        {"negative bias -125: exactly the base entry", -125, 0, BASE},
    };
    for (const auto& c : cases) {
        setup();
        write_face(FACES, square(1000), c.face_bias << 16);
        R[4] = MESH;
        R[5] = (uint32_t)c.a1;
        R[6] = 0;
        EXPECT_EQ(sandbox_call(PRECOLOURED), 1u) << c.name;
        EXPECT_EQ(LW(entry_of(c.entry)), PB & 0x00FFFFFFu) << c.name;
        EXPECT_EQ(LW(OT0 + 4 * (BASE - 1)), (OT0 + 4 * (BASE - 2)) & 0x00FFFFFFu) << c.name << ": nothing below the base";
    }
}

TEST_F(GameWorldMesh, PrecolouredFarLayersRunOutsideTheCarDepthScope) {
    for (uint32_t a1 : {841u, 842u}) {
        setup();
        write_face(FACES, square(1000), 0);
        gte_car_depth_scope = 0;
        R[4] = MESH;
        R[5] = a1;
        R[6] = 0;
        EXPECT_EQ(sandbox_call(PRECOLOURED), 1u);
        gte_vertex v;
        EXPECT_EQ(gte_vertex_memory_lookup((PB + 8) & 0x1FFFFFu, LW(PB + 8), &v), a1 <= 841 ? 1 : 0) << a1;
    }
    // The scope the caller had is restored, whichever the renderer used.
    setup();
    write_face(FACES, square(1000), 0);
    gte_car_depth_scope = 1;
    R[4] = MESH;
    R[5] = 900;
    EXPECT_EQ(sandbox_call(PRECOLOURED), 1u);
    EXPECT_EQ(gte_car_depth_scope, 1);
}

TEST_F(GameWorldMesh, SceneryBiasFollowsTheObjectFlags) {
    struct {
        uint32_t flags, bias, a0;
    } cases[] = {{0, 176, 0}, {2, 80, 0}, {8, 64, 8}, {10, 80, 8}, {0xFFFFFFF5u, 176, 0}, {0xF7u, 80, 0}};
    sandbox_reset();
    for (const auto& c : cases) {
        R[4] = c.flags;
        EXPECT_EQ(sandbox_call(SCENERY_BIAS), c.bias) << c.flags;
        EXPECT_EQ(R[4], c.a0) << c.flags;
    }
}

} // namespace

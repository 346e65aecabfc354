// The game's own track on the real coprocessor with precise vertices, over real ordering
// tables and the frame manager's packet words: a two-cell track into the table as a golden
// dump built here (tags and links, vertex order 0, 1, 3, 2, colours, u, v, the precise
// vertices of every screen word) with one near quad drawn by the near pass in four pieces and
// its edge fillers; the cell drawer's rules (near threshold from both sides, windings, bias,
// far limit, budget, bounds, vertex and quad limits, the clip array's place); the near-quad
// renderer's splits to the finest level, a budget ending mid-quad, a piece drawn split and
// whole, the pull of a two-sided quad and its floor, the whole-texture flag; the custom-track
// guards; the near list's 300 entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/core/io.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/gfx/skr/present.h"
#include "runtime/seams/track_view.h"
#include "runtime/shell/settings.h"
#include "tests/recomp/game_world_support.h"

using namespace world_test;
using namespace world_test::track;

namespace {

constexpr uint32_t SCRATCH = 0x1F800000u, SCRATCH_CLIP = 0x1F800200u;
constexpr uint32_t LEVEL_HEADER_WORD = 0x800D2540u;
constexpr uint32_t CELL_A = 0x80100000u, CELL_B = 0x80101000u, CELL_C = 0x80102000u;
constexpr uint32_t BASE = 100; // the view's first slot

class TrackRender : public testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        track_view_hooks_set_defaults();
        view_set_up(BASE);
        SW(NEAR_GATE, 1);
        SW(NEAR_WORDS, 0);
    }
    void TearDown() override {
        track_view_hooks_set_defaults();
        gte_world_depth_only = 0;
        gte_terrain_depth_scope = 0;
        gte_depth_reset();
    }
    static uint32_t call(uint32_t addr, uint32_t a0 = 0) {
        R[4] = a0;
        return sandbox_call(addr);
    }
    // The whole track pass of one view over the cells.
    void pass(const std::vector<uint32_t>& cells) {
        call(LIST_CLEAR);
        for (uint32_t c : cells) EXPECT_EQ(call(CELL_DRAW, c), 0u);
        call(NEAR_PASS);
    }
};

uint32_t entry(uint32_t e) { return OT0 + 4 * e; }
uint32_t ram(uint32_t a) { return a & 0x00FFFFFFu; }

// The screen word the coprocessor gives a vertex under the camera, and its exact position.
uint32_t screen_of(const vertex& v) {
    gte_mtc2(0, (uint16_t)v.x | (uint32_t)(uint16_t)v.y << 16);
    gte_mtc2(1, (uint16_t)v.z);
    gte_cmd(0x0180001);
    return gte_mfc2(14);
}
float exact_x(const vertex& v) { return CENTRE_X_PX + (float)v.x * PROJECTION / (float)v.z; }
float exact_y(const vertex& v) { return CENTRE_Y_PX + (float)v.y * PROJECTION / (float)v.z; }

// The packets linked from table entry e, nearest first, up to the next entry of the table.
std::vector<uint32_t> chain(uint32_t e) {
    std::vector<uint32_t> v;
    uint32_t link = LW(entry(e)) & 0x00FFFFFFu;
    while (link != 0x00FFFFFFu && (link < ram(OT0) || link >= ram(OT0) + 4 * OT_ENTRIES) && v.size() < 5000) {
        v.push_back(link);
        link = LW(link) & 0x00FFFFFFu;
    }
    return v;
}

void expect_precise(uint32_t at, const vertex& v, const std::string& what) {
    gte_vertex p;
    ASSERT_EQ(gte_vertex_memory_lookup(at, LW(at), &p), 1) << what << ": no precise vertex at " << std::hex << at;
    EXPECT_NEAR(p.x, exact_x(v), 0.02f) << what;
    EXPECT_NEAR(p.y, exact_y(v), 0.02f) << what;
    EXPECT_NEAR(p.z, (float)v.z, 0.5f) << what;
    EXPECT_EQ(p.terrain, 1) << what;
}

uint32_t uv_of(const quad& q, int k) { return q.uv[k][0] | (uint32_t)q.uv[k][1] << 8; }

// A far quad's packet as the cell drawer writes it.
std::array<uint32_t, 13> far_packet(const std::vector<vertex>& vs, const std::vector<uint32_t>& cs, const quad& q,
                                    uint32_t link) {
    auto s = [&](int k) { return screen_of(vs[q.v[k]]); };
    return {12u << 24 | link,       0x3C000000u | cs[q.c[0]], s(0), uv_of(q, 0) | (uint32_t)q.clut << 16,
            cs[q.c[1]],              s(1),                      uv_of(q, 1) | (uint32_t)q.page << 16,
            cs[q.c[3]],              s(3),                      uv_of(q, 3),
            cs[q.c[2]],              s(2),                      uv_of(q, 2) | uv_of(q, 3) << 16};
}

void expect_far_packet(uint32_t p, const std::vector<vertex>& vs, const std::vector<uint32_t>& cs, const quad& q,
                       uint32_t link, const std::string& what) {
    auto want = far_packet(vs, cs, q, link);
    for (uint32_t w = 0; w < 13; w++) EXPECT_EQ(LW(p + 4 * w), want[w]) << what << " word " << w;
    const uint32_t at[4] = {8, 20, 44, 32}; // corners 0, 1, 2, 3
    for (int k = 0; k < 4; k++) expect_precise(p + at[k], vs[q.v[k]], what + " corner " + std::to_string(k));
}

// Squares of half-width a, half-height b at depth z from vertex `first`: cyclic orders facing
// the camera and facing away.
std::vector<vertex> square(int16_t a, int16_t b, int16_t z, int16_t dx = 0) {
    return {{(int16_t)(dx - a), (int16_t)-b, z}, {(int16_t)(dx + a), (int16_t)-b, z}, {(int16_t)(dx + a), b, z},
            {(int16_t)(dx - a), b, z}};
}
quad facing(uint8_t first, uint8_t flags = 0, uint8_t colour = 0) {
    return {{first, (uint8_t)(first + 3), (uint8_t)(first + 2), (uint8_t)(first + 1)},
            {colour, (uint8_t)(colour + 1), (uint8_t)(colour + 2), (uint8_t)(colour + 3)},
            {{10, 20}, {30, 40}, {50, 60}, {70, 80}},
            0x7A11,
            0x23,
            flags};
}
quad away(uint8_t first, uint8_t flags = 0) {
    quad q = facing(first, flags);
    q.v[1] = (uint8_t)(first + 1);
    q.v[3] = (uint8_t)(first + 3);
    return q;
}
const std::vector<uint32_t> COLOURS = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0x0A0B0C, 0x0D0E0F, 0x112233, 0x445566};

std::vector<vertex> join(std::vector<vertex> a, const std::vector<vertex>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---------------------------------------------------------------------------
// The two-cell track

// Must show: a golden dump of a two-cell track: far quads with and without their bias, a
// two-sided facing-away quad without it, a culled one, and a near quad drawn by the near pass
// as four pieces with their edge fillers one slot farther.
TEST_F(TrackRender, ATwoCellTrackGoesIntoTheTableAsTheGoldenDump) {
    const std::vector<vertex> va = square(600, 400, 4000);
    quad a0 = facing(0), a1 = facing(0, 2 << 3), a2 = away(0), a3 = away(0, 3 | 5 << 3);
    std::rotate(a1.v, a1.v + 1, a1.v + 4); // the same quad from another corner
    const std::vector<quad> qa = {a0, a1, a2, a3};
    const std::vector<vertex> vb = join(square(900, 600, 6000), square(100, 80, 1000));
    quad b1 = facing(4, 0, 4);
    b1.uv[0][0] = 100;
    b1.uv[1][0] = 200;
    const std::vector<quad> qb = {facing(0), b1};
    plant_cell(CELL_A, va, COLOURS, qa);
    plant_cell(CELL_B, vb, COLOURS, qb);
    const uint32_t link225 = LW(entry(225)), link233 = LW(entry(233)), link287 = LW(entry(287));
    const uint32_t link131 = LW(entry(BASE + 31)), link132 = LW(entry(BASE + 32));

    pass({CELL_A, CELL_B});

    // Depth 4000: 4 x (16,000 >> 7) = 500 bytes, entry 225; the bias of 2 adds 32 bytes.
    const uint32_t p = ram(PACKETS);
    EXPECT_EQ(chain(225), (std::vector<uint32_t>{p + 104, p})) << "the unbiased back face, then the first quad";
    EXPECT_EQ(chain(233), std::vector<uint32_t>{p + 52});
    EXPECT_EQ(chain(287), std::vector<uint32_t>{p + 156}) << "depth 6000: 4 x (24,000 >> 7) = 748";
    expect_far_packet(p, va, COLOURS, a0, link225 & 0xFFFFFF, "quad A0");
    expect_far_packet(p + 52, va, COLOURS, a1, link233 & 0xFFFFFF, "quad A1");
    expect_far_packet(p + 104, va, COLOURS, a3, p, "quad A3");
    expect_far_packet(p + 156, vb, COLOURS, qb[0], link287 & 0xFFFFFF, "quad B0");

    // The near quad: one entry, drawn into its slot (depth 1000: 124 bytes, entry 131).
    EXPECT_EQ(LW(NEAR_WORDS), 3u);
    EXPECT_EQ(LW(NEAR_LIST), CELL_B + 32 + 8 * 8 + 4 * 8 + 20);
    EXPECT_EQ(LW(NEAR_LIST + 4), OT0 + 4 * BASE + 124);
    EXPECT_EQ(LW(NEAR_LIST + 8), CELL_B);
    const uint32_t n = p + 208;
    EXPECT_EQ(chain(BASE + 31), (std::vector<uint32_t>{n + 156, n + 104, n + 52, n}));
    EXPECT_EQ(chain(BASE + 32), (std::vector<uint32_t>{n + 208, n + 248, n + 288, n + 328}));
    EXPECT_EQ(LW(n) & 0xFFFFFF, link131 & 0xFFFFFF);
    EXPECT_EQ(LW(n + 328), 9u << 24 | (link132 & 0xFFFFFF)) << "the last filler links to what the slot held";
    EXPECT_EQ(LW(PACKET_POINTER), n + 368);
    EXPECT_EQ(LW(BYTES_LEFT), BUDGET - 4 * 52 - 4 * 52 - 160);

    // The nine points of the near quad: corners, edge midpoints and centre; piece k's corners.
    struct point {
        vertex at;
        uint32_t u, v, colour;
    };
    std::vector<point> pt;
    for (int k = 0; k < 4; k++) pt.push_back({vb[b1.v[k]], b1.uv[k][0], b1.uv[k][1], COLOURS[b1.c[k]]});
    auto mid = [](const point& a, const point& b) {
        point m;
        m.at = {(int16_t)((a.at.x + b.at.x) / 2), (int16_t)((a.at.y + b.at.y) / 2), (int16_t)((a.at.z + b.at.z) / 2)};
        m.u = (a.u + b.u) >> 1;
        m.v = (a.v + b.v) >> 1;
        m.colour = 0;
        for (int s = 0; s < 24; s += 8) m.colour |= ((((a.colour >> s) & 0xFF) + ((b.colour >> s) & 0xFF)) >> 1) << s;
        return m;
    };
    for (int k = 0; k < 4; k++) pt.push_back(mid(pt[k], pt[(k + 1) % 4]));
    pt.push_back(mid(pt[7], pt[5]));
    const int pieces[4][4] = {{0, 4, 8, 7}, {4, 1, 5, 8}, {8, 5, 2, 6}, {7, 8, 6, 3}};
    const int gpu[4] = {0, 1, 3, 2};
    for (int k = 0; k < 4; k++) {
        uint32_t q = n + 52 * (uint32_t)k;
        std::string what = "piece " + std::to_string(k);
        for (int g = 0; g < 4; g++) {
            const point& c = pt[pieces[k][gpu[g]]];
            uint32_t v = q + 4 + 12 * (uint32_t)g;
            EXPECT_EQ(LW(v) & 0xFFFFFF, c.colour) << what << " colour " << g;
            if (g == 0) {
                EXPECT_EQ(LW(v) >> 24, 0x3Cu) << what;
            }
            EXPECT_EQ(LW(v + 4), screen_of(c.at)) << what << " screen " << g;
            EXPECT_EQ(LHU(v + 8), c.u | c.v << 8) << what << " uv " << g;
            expect_precise(v + 4, c.at, what + " vertex " + std::to_string(g));
        }
        EXPECT_EQ(LW(q) >> 24, 12u);
        EXPECT_EQ(LHU(q + 14), 0x7A11u);
        EXPECT_EQ(LHU(q + 26), 0x23u);
    }
    const int fillers[4][3] = {{0, 4, 1}, {1, 5, 2}, {2, 6, 3}, {3, 7, 0}};
    for (int t = 0; t < 4; t++) {
        uint32_t tri = n + 208 + 40 * (uint32_t)t;
        std::string what = "filler " + std::to_string(t);
        EXPECT_EQ(LW(tri) >> 24, 9u);
        for (int k = 0; k < 3; k++) {
            const point& c = pt[fillers[t][k]];
            uint32_t v = tri + 4 + 12 * (uint32_t)k;
            EXPECT_EQ(LW(v), 0x34000000u | c.colour) << what;
            EXPECT_EQ(LW(v + 4), screen_of(c.at)) << what;
            EXPECT_EQ(LHU(v + 8), c.u | c.v << 8) << what;
            expect_precise(v + 4, c.at, what);
        }
        EXPECT_EQ(LHU(tri + 14), 0x7A11u);
        EXPECT_EQ(LHU(tri + 26), 0x23u);
    }
}

// Must show: the near threshold from both sides: depths summing to 8,319 give 256 bytes and a
// deferred quad, 8,320 give 260 and a quad drawn by the cell drawer.
TEST_F(TrackRender, TheNearThresholdFromBothSides) {
    struct near_case {
        int16_t z0;
        bool deferred;
        uint32_t slot;
    };
    const near_case cases[] = {{2079, true, BASE + 64}, {2080, false, BASE + 65}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.z0);
        view_set_up(BASE);
        SW(NEAR_WORDS, 0);
        std::vector<vertex> v = square(50, 50, 2080);
        v[0].z = c.z0;
        plant_cell(CELL_A, v, COLOURS, {facing(0)});
        EXPECT_EQ(call(CELL_DRAW, CELL_A), 0u);
        EXPECT_EQ(call(LIST_COUNT), c.deferred ? 1u : 0u);
        if (c.deferred) {
            EXPECT_EQ(LW(NEAR_LIST + 4), entry(c.slot));
            EXPECT_EQ(LW(PACKET_POINTER), ram(PACKETS)) << "nothing written";
        } else {
            EXPECT_EQ(chain(c.slot), std::vector<uint32_t>{ram(PACKETS)});
        }
    }
}

// The cell drawer's culling, bias and far limit.
TEST_F(TrackRender, TheCellDrawersWindingBiasAndFarLimit) {
    struct rule_case {
        const char* what;
        quad q;
        int16_t z;
        int32_t slot; // -1: dropped
    };
    quad degenerate = facing(0);
    for (auto& k : degenerate.v) k = 0;
    quad degenerate_two_sided = degenerate;
    degenerate_two_sided.flags = 1;
    const rule_case cases[] = {
        {"facing, its bias", facing(0, 3 << 3), 4000, (int32_t)BASE + 125 + 12},
        {"facing away, one-sided: dropped", away(0, 3 << 3), 4000, -1},
        {"facing away, two-sided: its bias", away(0, 1 | 3 << 3), 4000, (int32_t)BASE + 125 + 12},
        {"facing away, two-sided with bit 1: no bias", away(0, 3 | 3 << 3), 4000, (int32_t)BASE + 125},
        {"degenerate windings face away", degenerate, 4000, -1},
        {"degenerate and two-sided", degenerate_two_sided, 4000, (int32_t)BASE + 125},
        {"offset 3368 is drawn", facing(0), 26944, (int32_t)BASE + 842},
        {"offset 3372 is dropped", facing(0), 26976, -1},
        {"a bias pushes past the limit", facing(0, 1 << 3), 26944, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_set_up(BASE);
        SW(NEAR_WORDS, 0);
        plant_cell(CELL_A, square((int16_t)(c.z / 20), (int16_t)(c.z / 20), c.z), COLOURS, {c.q}); // 12.8 pixels
        call(CELL_DRAW, CELL_A);
        EXPECT_EQ(call(LIST_COUNT), 0u);
        if (c.slot < 0) {
            EXPECT_EQ(LW(PACKET_POINTER), ram(PACKETS));
            EXPECT_EQ(LW(BYTES_LEFT), BUDGET);
        } else {
            EXPECT_EQ(chain((uint32_t)c.slot), std::vector<uint32_t>{ram(PACKETS)});
            EXPECT_EQ(LW(PACKET_POINTER), ram(PACKETS) + 52);
            EXPECT_EQ(LW(BYTES_LEFT), BUDGET - 52);
        }
    }
}

// A cell whose quads do not all fit the budget is left out whole, near quads included; one
// whose count wraps the budget's product is left out too.
TEST_F(TrackRender, ACellThatDoesNotFitTheBudgetIsLeftOutWhole) {
    const std::vector<vertex> v = join(square(600, 600, 4000), square(80, 80, 500));
    const std::vector<quad> q = {facing(0), facing(0), facing(4)};
    struct budget_case {
        const char* what;
        uint32_t left, count;
        bool drawn;
    };
    const budget_case cases[] = {
        {"one byte short", 3 * 52 - 1, 3, false},
        {"just enough", 3 * 52, 3, true},
        {"a count whose product wraps to 4 bytes", 1000, 0x4EC4EC4Fu, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_set_up(BASE, c.left);
        SW(NEAR_WORDS, 0);
        plant_cell(CELL_A, v, COLOURS, q);
        SW(CELL_A, c.count);
        call(CELL_DRAW, CELL_A);
        EXPECT_EQ(call(LIST_COUNT), c.drawn ? 1u : 0u);
        EXPECT_EQ(LW(PACKET_POINTER), c.drawn ? ram(PACKETS) + 104 : PACKETS) << "a cell left out leaves the pointer";
        EXPECT_EQ(LW(BYTES_LEFT), c.left - (c.drawn ? 104 : 0));
    }
}

// The left bound the renderer's world rectangle has in the test (-64 when it is wider).
float seam_left = 0.0f;
void seam_bounds(float* out, uint32_t w, uint32_t h) {
    EXPECT_EQ(w, 384u);
    EXPECT_EQ(h, 240u);
    out[0] = seam_left;
    out[1] = 0.0f;
    out[2] = (float)w - seam_left;
    out[3] = (float)h;
}

// Must show: a quad wholly outside one bound draws nothing, in the cell drawer and in the
// near-quad renderer; the bounds are the world rectangle the seam gives, asked at every call.
TEST_F(TrackRender, AQuadWhollyOutsideOneBoundDrawsNothing) {
    struct bound_case {
        const char* what;
        int16_t z;              // 4000: a far quad, 400: a near one
        int16_t centre_px;      // the quad's centre, 8 pixels wide, from the screen's centre
        float cell_left, pass_left;
        bool deferred, drawn;
    };
    const bound_case cases[] = {
        {"far, left of the view", 4000, -208, 0, 0, false, false},
        {"far, inside a wider world", 4000, -208, -64, -64, false, true},
        {"near, left of the view: dropped by the cell drawer", 400, -208, 0, 0, false, false},
        {"near, inside a wider world", 400, -208, -64, -64, true, true},
        {"near, its nine points left of the renderer's bound", 400, -178, 0, 30, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_set_up(BASE);
        track_view_hooks.original_view_bounds = seam_bounds;
        int16_t half = (int16_t)(4 * c.z / 256), centre = (int16_t)(c.centre_px * c.z / 256);
        plant_cell(CELL_A, square(half, half, c.z, centre), COLOURS, {facing(0)});
        call(LIST_CLEAR);
        seam_left = c.cell_left;
        call(CELL_DRAW, CELL_A);
        EXPECT_EQ(LW(NEAR_WORDS), c.deferred ? 3u : 0u);
        seam_left = c.pass_left;
        call(NEAR_PASS);
        bool near = c.z == 400;
        EXPECT_EQ(LW(PACKET_POINTER) != ram(PACKETS), c.drawn);
        if (near && c.drawn) {
            EXPECT_EQ(LW(PACKET_POINTER), ram(PACKETS) + 4 * 52 + 160);
        }
        if (!c.drawn) {
            EXPECT_EQ(LW(BYTES_LEFT), BUDGET) << "no fillers either";
        }
    }
}

// The default bounds: the native rectangle, or, once the renderer has installed itself, its
// world rectangle while it runs (wider than the native one for the wide aspects).
void drawable_2560x1080(int* w, int* h) {
    *w = 2560;
    *h = 1080;
}

TEST_F(TrackRender, TheDefaultBoundsFollowTheRenderer) {
    float b[4];
    EXPECT_EQ(track_original_view_bounds(b, 384, 240), b);
    EXPECT_EQ(b[0], 0.0f);
    EXPECT_EQ(b[1], 0.0f);
    EXPECT_EQ(b[2], 384.0f);
    EXPECT_EQ(b[3], 240.0f);
    settings_reset();
    skr_draw_hooks_set_defaults();
    skr_draw_hooks.drawable_size = drawable_2560x1080;
    cfg.aspect = 1;
    const auto gpu_seam = gpu_skr;
    const auto bus_seam = io_hooks;
    skr_install();
    skr_active = 1;
    track_original_view_bounds(b, 384, 240);
    skr_active = 0;
    gpu_skr = gpu_seam;
    io_hooks = bus_seam;
    track_view_renderer_set_defaults();
    const int32_t rect[4] = {0, 0, 384, 240};
    float w[4];
    skr_world_bounds(rect, &w[0], &w[1], &w[2], &w[3]);
    skr_draw_hooks_set_defaults();
    settings_reset();
    EXPECT_LT(w[0], 0.0f) << "16:9 widens the view";
    for (int i = 0; i < 4; i++) EXPECT_EQ(b[i], w[i]) << i;
}

// ---------------------------------------------------------------------------
// The near-quad renderer

class NearQuads : public TrackRender {
protected:
    std::vector<uint32_t> results; // the renderer's answers to the pass
    void SetUp() override {
        TrackRender::SetUp();
        void (*real)(void) = *psx_slot(NEAR_RENDER);
        sandbox_fake(NEAR_RENDER, [this, real](const sandbox_args& a) {
            R[4] = a.a[0];
            R[5] = a.a[1];
            R[6] = a.a[2];
            real();
            results.push_back(R[2]);
        });
    }
    // One near quad of half-size (a, b) pixels at depth 256 (one unit a pixel), drawn through
    // the pass with `left` bytes of budget after the cell.
    void draw_near(int16_t a, int16_t b, uint32_t left, uint8_t flags = 0, bool is_facing = true) {
        plant_cell(CELL_C, square(a, b, 256), COLOURS, {is_facing ? facing(0, flags) : away(0, flags)});
        call(LIST_CLEAR);
        call(CELL_DRAW, CELL_C);
        ASSERT_EQ(call(LIST_COUNT), 1u);
        SW(BYTES_LEFT, left);
        results.clear();
        call(NEAR_PASS);
    }
    // Near quad entries at depth 256: 4 x (1024 >> 7) = 32 bytes.
    static constexpr uint32_t SLOT = BASE + 8;
    uint32_t used() const { return LW(PACKET_POINTER) - ram(PACKETS); }
};

// Must show: a near quad split to the finest level: 300 x 200 pixels splits into pieces of
// 150 x 100 and 75 x 50, both wider than 64, so level 2 draws 64 pieces; every split draws
// its own fillers (1 + 4 + 16 sets).
TEST_F(NearQuads, AQuadSplitToTheFinestLevelGivesPiecesAndFillers) {
    draw_near(150, 100, BUDGET);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NE(results[0], 0xFFFFFFFFu);
    EXPECT_NE(results[0], 0u);
    EXPECT_EQ(chain(SLOT).size(), 64u);
    EXPECT_EQ(chain(SLOT + 1).size(), 21u * 4);
    EXPECT_EQ(used(), 64u * 52 + 21 * 160);
    EXPECT_EQ(LW(BYTES_LEFT), BUDGET - used());
    for (uint32_t q : chain(SLOT)) {
        int32_t x0 = (int16_t)LHU(q + 8), x2 = (int16_t)LHU(q + 44), y0 = (int16_t)LHU(q + 10), y2 = (int16_t)LHU(q + 46);
        EXPECT_LE(std::abs(x0 - x2), 38) << "level 2 pieces are about 37 pixels wide";
        EXPECT_LE(std::abs(y0 - y2), 26);
        gte_vertex p;
        EXPECT_EQ(gte_vertex_memory_lookup(q + 8, LW(q + 8), &p), 1);
    }
    // 200 x 128 pixels: pieces of 100 x 64 split once, their 50 x 32 pieces are drawn.
    view_set_up(BASE);
    draw_near(100, 64, BUDGET);
    EXPECT_EQ(chain(SLOT).size(), 16u);
    EXPECT_EQ(chain(SLOT + 1).size(), 5u * 4);
    // 128 x 128 pixels: pieces of exactly 64 are drawn whole.
    view_set_up(BASE);
    draw_near(64, 64, BUDGET);
    EXPECT_EQ(chain(SLOT).size(), 4u);
    EXPECT_EQ(chain(SLOT + 1).size(), 4u);
}

// Must show: a budget ending mid-quad gives -1, with the packets written before it linked.
// The first level-2 split draws its four pieces and fillers (368 bytes); the next piece finds
// 32 bytes, and every level above gives up.
TEST_F(NearQuads, ABudgetEndingMidQuadGivesMinusOneWithEarlierPacketsLinked) {
    draw_near(150, 100, 400);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], 0xFFFFFFFFu);
    EXPECT_EQ(LW(BYTES_LEFT), 32u);
    EXPECT_EQ(used(), 368u);
    EXPECT_EQ(chain(SLOT).size(), 4u);
    EXPECT_EQ(chain(SLOT + 1).size(), 4u);
}

// Kept as the game has it: with 100 bytes left after the four pieces of a split, the split
// gives up without fillers and its parent draws that piece whole as well.
TEST_F(NearQuads, APieceMayBeDrawnSplitAndWhole) {
    draw_near(100, 50, 4 * 52 + 100);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], 0xFFFFFFFFu);
    std::vector<uint32_t> quads = chain(SLOT);
    ASSERT_EQ(quads.size(), 5u);
    EXPECT_EQ(chain(SLOT + 1).size(), 0u) << "no fillers";
    // The whole piece (the last one linked) spans what its four pieces cover.
    uint32_t whole = quads[0];
    EXPECT_EQ(LW(whole + 8), LW(quads[4] + 8)) << "piece 0's corner 0 is its first piece's";
    EXPECT_EQ(LW(whole + 44), LW(quads[2] + 44)) << "and its corner 2 the third piece's";
    EXPECT_EQ(LW(BYTES_LEFT), 48u);
}

// A facing-away near quad: dropped when one-sided; with flags 0 and 1 its pieces go 40 slots
// nearer and its fillers 39, but never before the view's first slot (the game's routine linked
// them into the entries below it).
TEST_F(NearQuads, TheTwoSidedPullStopsAtTheViewsFirstSlot) {
    struct pull_case {
        const char* what;
        uint8_t flags;
        int16_t z;
        int32_t pieces; // -1: nothing drawn
    };
    const pull_case cases[] = {
        {"one-sided: dropped", 0, 2000, -1},
        {"two-sided: its own slot", 1, 2000, (int32_t)BASE + 62},
        {"two-sided with bit 1: 40 slots nearer", 3, 2000, (int32_t)BASE + 62 - 40},
        {"near the front: the first slot", 3, 300, (int32_t)BASE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_set_up(BASE);
        const uint32_t below = LW(entry(BASE - 31)), before = LW(entry(BASE - 1));
        plant_cell(CELL_C, square((int16_t)(c.z / 5), (int16_t)(c.z / 5), c.z), COLOURS, {away(0, c.flags)}); // 51 pixels
        pass({CELL_C});
        if (c.pieces < 0) {
            EXPECT_EQ(used(), 0u);
            continue;
        }
        EXPECT_EQ(chain((uint32_t)c.pieces).size(), 4u);
        EXPECT_EQ(chain((uint32_t)c.pieces + 1).size(), 4u);
        EXPECT_EQ(LW(entry(BASE - 31)), below);
        EXPECT_EQ(LW(entry(BASE - 1)), before);
    }
}

// With flags bit 2 every piece repeats the whole texture: corner k of each piece takes corner
// k's u, v; without it the u, v are interpolated.
TEST_F(NearQuads, TheWholeTextureFlagRepeatsTheQuadsUV) {
    for (uint8_t flags : {0, 4}) {
        SCOPED_TRACE((int)flags);
        view_set_up(BASE);
        draw_near(20, 20, BUDGET, flags);
        quad q = facing(0);
        std::vector<uint32_t> quads = chain(SLOT);
        ASSERT_EQ(quads.size(), 4u);
        const uint32_t at[4] = {12, 24, 48, 36}; // GPU vertices 0, 1, 3, 2 hold corners 0, 1, 2, 3
        for (uint32_t p : quads)
            for (int k = 0; k < 4; k++) {
                if (flags) {
                    EXPECT_EQ(LHU(p + at[k]), uv_of(q, k));
                }
            }
        if (!flags) {
            EXPECT_NE(LHU(quads[0] + 12), uv_of(q, 0)) << "piece 3 starts at the midpoint of corners 3 and 0";
        }
    }
}

// A corner behind the eye (depth 0) splits the piece at levels 0 and 1; the pieces of one
// with all four depths at most 63 are dropped.
TEST_F(NearQuads, CornersBehindTheEyeSplitAndVeryNearPiecesDrop) {
    // Corner 0 at z -50 (depth 0), the others at 256: the pieces touching it split.
    std::vector<vertex> v = square(10, 10, 256);
    v[0].z = -50;
    plant_cell(CELL_C, v, COLOURS, {facing(0)});
    call(LIST_CLEAR);
    call(CELL_DRAW, CELL_C);
    ASSERT_EQ(call(LIST_COUNT), 1u);
    results.clear();
    call(NEAR_PASS);
    EXPECT_GT(chain(BASE + 6).size(), 4u) << "depths 0, 256, 256, 256: 4 x (768 >> 7) bytes";
    EXPECT_GT(used(), 4u * 52 + 160) << "more than one level";
    // Every depth at most 63: nothing.
    view_set_up(BASE);
    plant_cell(CELL_C, square(1, 1, 40), COLOURS, {facing(0)});
    call(LIST_CLEAR);
    call(CELL_DRAW, CELL_C);
    ASSERT_EQ(call(LIST_COUNT), 1u);
    results.clear();
    call(NEAR_PASS);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], 0u);
    EXPECT_EQ(used(), 0u);
}

// The gate word stops the pass; an empty list only stores the clip height.
TEST_F(NearQuads, TheGateWordAndAnEmptyList) {
    plant_cell(CELL_C, square(20, 20, 256), COLOURS, {facing(0)});
    call(LIST_CLEAR);
    call(CELL_DRAW, CELL_C);
    SW(NEAR_GATE, 0);
    SW(SCRATCH + 8, 0x5555);
    call(NEAR_PASS);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(LW(SCRATCH + 8), 0x5555u);
    EXPECT_EQ(LW(NEAR_WORDS), 3u) << "the list is left as it was";
    SW(NEAR_GATE, 1);
    SW(NEAR_WORDS, 2);
    std::vector<uint8_t> before = guest_read(SCRATCH, 1024);
    call(NEAR_PASS);
    EXPECT_TRUE(results.empty());
    std::vector<uint8_t> after = guest_read(SCRATCH, 1024);
    EXPECT_EQ(LW(SCRATCH + 8), 240u) << "twice the view's half height";
    before[8] = after[8];
    before[9] = after[9];
    before[10] = after[10];
    before[11] = after[11];
    EXPECT_EQ(after, before);
}

// ---------------------------------------------------------------------------
// Custom tracks and limits

// Must show: while a custom track is in force the cell drawer and the near-quad renderer touch
// nothing; the pass still prepares its block for every entry.
TEST_F(TrackRender, TheCustomTrackGuardsTouchNothing) {
    plant_cell(CELL_A, join(square(20, 20, 4000), square(20, 20, 256)), COLOURS, {facing(0), facing(4)});
    call(LIST_CLEAR);
    call(CELL_DRAW, CELL_A);
    ASSERT_EQ(call(LIST_COUNT), 1u);
    const uint32_t after_cell = LW(PACKET_POINTER);
    track_view_hooks.active = [] { return 1; };
    track_view_hooks.render_cell = [](uint32_t) { return 1; };
    auto snapshot = [] {
        std::vector<uint8_t> s = guest_read(SCRATCH, 1024);
        std::vector<uint8_t> t = guest_read(OT0, 4 * OT_ENTRIES);
        s.insert(s.end(), t.begin(), t.end());
        std::vector<uint8_t> p = guest_read(PACKETS, 1024);
        s.insert(s.end(), p.begin(), p.end());
        std::vector<uint8_t> w = guest_read(NEAR_LIST, 64);
        s.insert(s.end(), w.begin(), w.end());
        for (uint32_t a : {PACKET_POINTER, BYTES_LEFT, NEAR_WORDS})
            for (uint32_t i = 0; i < 4; i++) s.push_back((uint8_t)LBU(a + i));
        return s;
    };
    std::vector<uint8_t> before = snapshot();
    EXPECT_EQ(call(CELL_DRAW, CELL_A), 0u);
    EXPECT_EQ(snapshot(), before);
    for (uint32_t level : {0u, 1u, 2u}) {
        R[4] = 0x1F80000Cu;
        R[5] = 0x1F80003Cu + 264 * level;
        R[6] = level;
        EXPECT_EQ(sandbox_call(NEAR_RENDER), 0u) << level;
        EXPECT_EQ(snapshot(), before);
    }
    call(NEAR_PASS);
    EXPECT_EQ(LW(PACKET_POINTER), after_cell) << "nothing drawn";
    EXPECT_EQ(LW(SCRATCH), (OT0 + 4 * (BASE + 8)) & 0x00FFFFFCu) << "the entry's slot was prepared";
    EXPECT_EQ(LW(SCRATCH + 8), 240u);
}

// The near list's 300 entries: further near quads are drawn by the cell drawer's rule within
// the cell's budget, and the car render queue after the list is untouched (the game's routine
// appended past it).
TEST_F(TrackRender, TheNearListStopsAtItsThreeHundredEntries) {
    std::vector<quad> quads(310, facing(0));
    plant_cell(CELL_A, square(20, 20, 256), COLOURS, quads);
    for (uint32_t i = 0; i < 64; i++) SW(CAR_QUEUE + 4 * i, 0xCA000000u + i);
    call(LIST_CLEAR);
    call(CELL_DRAW, CELL_A);
    EXPECT_EQ(call(LIST_COUNT), 300u);
    EXPECT_EQ(LW(NEAR_WORDS), 900u);
    for (uint32_t i = 0; i < 64; i++) ASSERT_EQ(LW(CAR_QUEUE + 4 * i), 0xCA000000u + i) << i;
    EXPECT_EQ(chain(BASE + 8).size(), 10u) << "the ten after them drawn at their slot";
    EXPECT_EQ(LW(PACKET_POINTER), ram(PACKETS) + 10 * 52);
}

// Cells below 128 vertices keep their clip words in the scratchpad, from 128 on the stack; a
// cell over 256 vertices is not drawn, with one log line per level.
TEST_F(TrackRender, TheVertexCountPlacesTheClipWordsAndRefusesCellsOver256) {
    struct count_case {
        uint32_t vertices;
        bool scratch_clip, drawn;
    };
    const count_case cases[] = {{127, true, true}, {128, false, true}, {256, false, true}, {257, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vertices);
        view_set_up(BASE);
        std::vector<vertex> v(c.vertices, vertex{0, 0, 4000});
        for (uint32_t i = 0; i < 4; i++) v[c.vertices - 4 + i] = square(300, 300, 3000)[i];
        quad q = facing((uint8_t)(c.vertices - 4));
        plant_cell(CELL_A, v, COLOURS, {q});
        for (uint32_t i = 0; i < 256; i++) SW(SCRATCH + 4 * i, 0x5A5A5A5Au);
        SW(LEVEL_HEADER_WORD, 0x80110000u + c.vertices);
        testing::internal::CaptureStderr();
        EXPECT_EQ(call(CELL_DRAW, CELL_A), 0u);
        EXPECT_EQ(call(CELL_DRAW, CELL_A), 0u);
        std::string err = testing::internal::GetCapturedStderr();
        // 127: vertex 0's clip word (its depth); 128: untouched; 256: vertex 128's screen word.
        uint32_t want = c.scratch_clip ? 4000u : c.vertices == 256 ? 0x007800C0u : 0x5A5A5A5Au;
        EXPECT_EQ(LW(SCRATCH_CLIP), want);
        EXPECT_EQ(LW(PACKET_POINTER), c.drawn ? ram(PACKETS) + 104 : PACKETS);
        if (c.drawn) {
            EXPECT_TRUE(err.empty()) << err;
        } else {
            EXPECT_EQ(LW(SCRATCH), 0x5A5A5A5Au) << "nothing projected";
            EXPECT_EQ(err, "track: a cell of 257 vertices (256 at most) is not drawn\n") << "once for the level";
        }
    }
    // Another level logs it again.
    SW(LEVEL_HEADER_WORD, 0x80120000u);
    testing::internal::CaptureStderr();
    call(CELL_DRAW, CELL_A);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "track: a cell of 257 vertices (256 at most) is not drawn\n");
}

} // namespace

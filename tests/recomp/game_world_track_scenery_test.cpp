// The scenery list and the position-only object on the real coprocessor, view set-ups and
// renderer (recorded on their way through): the composition with the parent and its
// saturation, the far bias, the clear colour from the backdrop (grey by default); the
// position-only object's identity rotation, signed depth argument, semi-transparency and car
// depth scope. The car part transform over the real rotation routines and a planted sine
// table: the angle conversion, both angles 0 giving twice the mounting point, the order of
// the two turns, the skipped car, the effect code 10 and the condition bytes; and over the
// cars' real object lookup and wheel report.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "runtime/seams/track_view.h"
#include "tests/recomp/game_world_support.h"

using namespace world_test;
using namespace world_test::track;

namespace {

constexpr uint32_t SCENERY_LIST = 0x8003133Cu, POSITION_ONLY = 0x80031548u;
constexpr uint32_t VIEW_PLAIN = 0x80015128u, VIEW_LIT = 0x80014E5Cu, UNLIT = 0x80010344u;
constexpr uint32_t BACKDROP_DEFAULT = 0x80024200u;
constexpr uint32_t ASPECT_MATRIX = 0x8011A7DCu, WORLD_COLOUR = 0x800D25ACu, CLEAR_COLOUR = 0x800D23F8u;
constexpr uint32_t FAR = STATE + 0x4C, DEPTH_LIMIT = STATE + 0x78;
constexpr uint32_t HEADER = 0x80100000u, LIST = 0x80100100u, PARENT = 0x80100200u;
constexpr uint32_t OBJECTS = 0x80101000u, POLYGONS = 0x80102000u, SETUP = 0x80103000u;

void write_matrix(uint32_t m, const std::array<int16_t, 9>& r, int32_t tx, int32_t ty, int32_t tz) {
    for (uint32_t k = 0; k < 9; k++) SH(m + 2 * k, (uint16_t)r[k]);
    SH(m + 18, 0);
    SW(m + 20, (uint32_t)tx);
    SW(m + 24, (uint32_t)ty);
    SW(m + 28, (uint32_t)tz);
}
const std::array<int16_t, 9> IDENTITY = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};

// A mesh object with one polygon facing the camera, 100 units square, at its own origin.
uint32_t object_at(uint32_t i, const std::array<int16_t, 9>& r, int32_t tx, int32_t ty, int32_t tz, uint32_t flags) {
    uint32_t o = OBJECTS + 64 * i, p = POLYGONS + 80 * i;
    write_matrix(o, r, tx, ty, tz);
    SW(o + 32, 0);
    SW(o + 36, 0);
    SW(o + 40, 1);
    SW(o + 44, p);
    SW(o + 48, flags);
    const int16_t xs[4] = {-50, -50, 50, 50}, ys[4] = {-50, 50, -50, 50};
    for (uint32_t k = 0; k < 4; k++) {
        SH(p + 8 * k, (uint16_t)xs[k]);
        SH(p + 8 * k + 2, (uint16_t)ys[k]);
        SH(p + 8 * k + 4, 0);
        SH(p + 8 * k + 6, 0x0101 * (k + 1));
        SW(p + 32 + 8 * k, 0x00404040u);
    }
    SW(p + 72, 0);
    return o;
}

struct matrix_seen {
    std::array<int16_t, 9> r;
    int32_t t[3];
};
struct draw_seen {
    uint32_t object, bias, semi, drawn;
};

class GameWorldSceneryMeshes : public testing::Test {
protected:
    std::vector<matrix_seen> plain, lit;
    std::vector<draw_seen> draws;

    void SetUp() override {
        sandbox_reset();
        track_view_hooks_set_defaults();
        view_set_up(BASE_SLOT);
        SW(FAR, 5400);
        SW(DEPTH_LIMIT, 900);
        write_matrix(ASPECT_MATRIX, IDENTITY, 0, 0, 0);
        record_view(VIEW_PLAIN, plain);
        record_view(VIEW_LIT, lit);
        void (*unlit)(void) = *psx_slot(UNLIT);
        sandbox_fake(UNLIT, [this, unlit](const sandbox_args& a) {
            R[4] = a.a[0];
            R[5] = a.a[1];
            R[6] = a.a[2];
            unlit();
            draws.push_back({a.a[0], a.a[1], a.a[2], R[2]});
        });
    }
    void TearDown() override {
        gte_world_depth_only = 0;
        gte_car_depth_scope = 0;
        gte_depth_reset();
    }
    static constexpr uint32_t BASE_SLOT = 100;
    void record_view(uint32_t addr, std::vector<matrix_seen>& seen) {
        void (*real)(void) = *psx_slot(addr);
        sandbox_fake(addr, [&seen, real](const sandbox_args& a) {
            matrix_seen m;
            for (uint32_t k = 0; k < 9; k++) m.r[k] = (int16_t)LHU(a.a[0] + 2 * k);
            for (uint32_t k = 0; k < 3; k++) m.t[k] = (int32_t)LW(a.a[0] + 20 + 4 * k);
            seen.push_back(m);
            R[4] = a.a[0];
            real();
        });
    }
    uint32_t call(uint32_t addr, uint32_t a0, uint32_t a1, uint32_t a2) {
        R[4] = a0;
        R[5] = a1;
        R[6] = a2;
        return sandbox_call(addr);
    }
};

// Must show: with the default backdrop the scenery list leaves a grey clear colour, also when
// its count is 0 or negative; each listed object is composed with the parent and drawn opaque
// 1014 entries farther, and v0 adds up what the renderer drew.
TEST_F(GameWorldSceneryMeshes, TheSceneryListDrawsEveryObjectFarBehindAndTakesTheBackdropColour) {
    SW(SETUP + 22, 0);
    SW(SETUP + 23, 0);
    R[4] = SETUP;
    sandbox_call(BACKDROP_DEFAULT);
    for (int32_t count : {0, -3}) {
        SB(CLEAR_COLOUR, 1);
        SB(CLEAR_COLOUR + 1, 2);
        SB(CLEAR_COLOUR + 2, 3);
        SW(HEADER + 32, (uint32_t)count);
        EXPECT_EQ(call(SCENERY_LIST, HEADER, LIST, PARENT), 0u) << count;
        EXPECT_TRUE(draws.empty());
        EXPECT_EQ(guest_read(CLEAR_COLOUR, 3), (std::vector<uint8_t>{128, 128, 128})) << count;
    }

    // The parent: a quarter turn about Z (x to y), at (0, 0, 3000) units.
    write_matrix(PARENT, {0, -4096, 0, 4096, 0, 0, 0, 0, 4096}, 0, 0, 3000 << 12);
    uint32_t a = object_at(0, IDENTITY, 100 << 12, 0, 0, 0x100);
    uint32_t b = object_at(1, {2048, 0, 0, 0, 4096, 0, 0, 0, 4096}, 0, 200 << 12, 0, 0);
    SW(LIST, a);
    SW(LIST + 4, b);
    SW(HEADER + 32, 2);
    SB(WORLD_COLOUR, 10);
    SB(WORLD_COLOUR + 1, 20);
    SB(WORLD_COLOUR + 2, 30);
    EXPECT_EQ(call(SCENERY_LIST, HEADER, LIST, PARENT), 2u);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_TRUE(lit.empty()) << "the list's view has no lights";
    EXPECT_EQ(plain[0].r, (std::array<int16_t, 9>{0, -4096, 0, 4096, 0, 0, 0, 0, 4096}));
    EXPECT_EQ(plain[0].t[0], 0);
    EXPECT_EQ(plain[0].t[1], 100 << 12) << "the parent turns the object's place";
    EXPECT_EQ(plain[0].t[2], 3000 << 12);
    EXPECT_EQ(plain[1].r, (std::array<int16_t, 9>{0, -4096, 0, 2048, 0, 0, 0, 0, 4096}));
    EXPECT_EQ(plain[1].t[0], -(200 << 12));
    EXPECT_EQ(plain[1].t[1], 0);
    ASSERT_EQ(draws.size(), 2u);
    for (uint32_t i = 0; i < 2; i++) {
        EXPECT_EQ(draws[i].object, i == 0 ? a : b);
        EXPECT_EQ(draws[i].bias, 1014u);
        EXPECT_EQ(draws[i].semi, 0u) << "never semi-transparent";
        EXPECT_EQ(draws[i].drawn, 1u);
    }
    EXPECT_EQ(guest_read(CLEAR_COLOUR, 3), (std::vector<uint8_t>{10, 20, 30}));
}

// The composed rotation saturates at 16 bits rather than wrapping.
TEST_F(GameWorldSceneryMeshes, TheComposedRotationSaturates) {
    write_matrix(PARENT, {32767, 0, 0, 0, -32768, 0, 0, 0, 4096}, 0, 0, 3000 << 12);
    SW(LIST, object_at(0, {32767, 0, 0, 0, 32767, 0, 0, 0, 4096}, 0, 0, 0, 0));
    SW(HEADER + 32, 1);
    call(SCENERY_LIST, HEADER, LIST, PARENT);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].r[0], 32767);
    EXPECT_EQ(plain[0].r[4], -32768);
    EXPECT_EQ(plain[0].r[8], 4096);
}

// A position-only object is placed by its parents but turned by the camera alone: the view
// with lights gets the identity rotation and the parent's placing of its position; the
// renderer gets the depth argument as a signed 16-bit bias and flags bit 8.
TEST_F(GameWorldSceneryMeshes, APositionOnlyObjectKeepsOnlyItsPlace) {
    write_matrix(PARENT, {0, -4096, 0, 4096, 0, 0, 0, 0, 4096}, 5 << 12, 0, 3000 << 12);
    uint32_t o = object_at(0, {0, 4096, 0, -4096, 0, 0, 0, 0, 4096}, 100 << 12, 0, 0, 0x1E0);
    struct depth_case {
        uint32_t argument, bias;
    };
    for (const depth_case& c : {depth_case{0xFFFF, 0xFFFFFFFFu}, depth_case{0x12340005, 5}}) {
        SCOPED_TRACE(c.argument);
        lit.clear();
        draws.clear();
        EXPECT_EQ(call(POSITION_ONLY, o, PARENT, c.argument), 1u);
        ASSERT_EQ(lit.size(), 1u);
        EXPECT_TRUE(plain.empty());
        EXPECT_EQ(lit[0].r, IDENTITY);
        EXPECT_EQ(lit[0].t[0], 5 << 12);
        EXPECT_EQ(lit[0].t[1], 100 << 12);
        EXPECT_EQ(lit[0].t[2], 3000 << 12);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].bias, c.bias);
        EXPECT_EQ(draws[0].semi, 1u) << "flags bit 8";
    }
    SW(o + 48, 0x0E0);
    draws.clear();
    call(POSITION_ONLY, o, PARENT, 0);
    EXPECT_EQ(draws[0].semi, 0u);
}

// The position-only object is drawn inside the car depth scope when the depth argument is 841
// or less: only then do its screen words keep their precise vertices.
TEST_F(GameWorldSceneryMeshes, ThePositionOnlyObjectsDepthArgumentChoosesTheCarDepthScope) {
    write_matrix(PARENT, IDENTITY, 0, 0, 1000 << 12);
    uint32_t o = object_at(0, IDENTITY, 0, 0, 0, 0x20);
    for (uint32_t depth : {841u, 842u}) {
        SCOPED_TRACE(depth);
        view_set_up(BASE_SLOT);
        draws.clear();
        EXPECT_EQ(call(POSITION_ONLY, o, PARENT, depth), 1u);
        uint32_t p = PACKETS;
        gte_vertex v;
        EXPECT_EQ(gte_vertex_memory_lookup(p + 8, LW(p + 8), &v), depth <= 841 ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------
// The car part transform

constexpr uint32_t PART_STEP = 0x80020A14u, CAR_OBJECT = 0x80021B58u, EFFECT_SETUP = 0x80029230u;
constexpr uint32_t ROTATE_Z = 0x800A8308u, ROTATE_X = 0x800A8168u;
constexpr uint32_t CAR = 0x80110000u, POSES = 0x80110100u, ANCHORS = 0x80110400u, VISUAL = 0x80110600u;

struct effect_seen {
    uint32_t a[4], fifth, sixth;
};

class GameWorldCarParts : public testing::Test {
protected:
    std::vector<uint32_t> z_angles, x_angles, lookups;
    std::vector<effect_seen> effects;
    void SetUp() override {
        sandbox_reset();
        gte_reset();
        std::vector<uint32_t> table(4096);
        for (uint32_t k = 0; k < 4096; k++) {
            double a = 2 * M_PI * k / 4096;
            table[k] = (uint16_t)(int16_t)std::lround(4096 * std::sin(a)) | (uint32_t)std::lround(4096 * std::cos(a)) << 16;
        }
        guest_data_plant_values("sine_cosine_table", table);
        sandbox_fake(CAR_OBJECT, [this](const sandbox_args& a) {
            lookups.push_back(a.a[0] | a.a[1] << 16);
            R[2] = CAR;
        });
        sandbox_fake(EFFECT_SETUP, [this](const sandbox_args& a) {
            effects.push_back({{a.a[0], a.a[1], a.a[2], a.a[3]}, a.stack(0), a.stack(1)});
        });
        record_angle(ROTATE_Z, z_angles);
        record_angle(ROTATE_X, x_angles);
        SW(CAR + 8, POSES);
        SW(CAR + 12, ANCHORS);
        SW(CAR + 16, VISUAL);
        SB(VISUAL + 40, 0);
        for (uint32_t part = 0; part < 4; part++) {
            SW(ANCHORS + 32 * part, 10 + part);
            SW(ANCHORS + 32 * part + 4, (uint32_t)-20);
            SW(ANCHORS + 32 * part + 8, 30);
            for (uint32_t b = 0; b < 72; b += 4) SW(POSES + 72 * part + b, 0xEEEEEEEEu);
        }
    }
    void record_angle(uint32_t addr, std::vector<uint32_t>& seen) {
        void (*real)(void) = *psx_slot(addr);
        sandbox_fake(addr, [&seen, real](const sandbox_args& a) {
            seen.push_back(a.a[0]);
            R[4] = a.a[0];
            R[5] = a.a[1];
            real();
        });
    }
    // The step for car a0, part a1, angles about Z and X, height a3, the two condition bytes
    // and the effect code; the caller's addresses 0xA0A0 and 0xB0B0.
    uint32_t step(uint32_t car, uint32_t part, uint32_t z_angle, uint32_t height, uint32_t x_angle,
                  uint32_t first = 1, uint32_t effect = 3, uint32_t second = 1) {
        guest_write_words(SANDBOX_SP + 16, {x_angle, first | 0xAB00, effect | 0xCD00, second | 0xEF00, 0xA0A0, 0xB0B0});
        R[4] = car;
        R[5] = part;
        R[6] = z_angle;
        R[7] = height;
        return sandbox_call(PART_STEP);
    }
    std::array<int16_t, 9> rotation(uint32_t part) {
        std::array<int16_t, 9> r;
        for (uint32_t k = 0; k < 9; k++) r[k] = (int16_t)LHU(POSES + 72 * part + 2 * k);
        return r;
    }
    int32_t translation(uint32_t part, uint32_t k) { return (int32_t)LW(POSES + 72 * part + 20 + 4 * k); }
};

// Must show: with both angles 0 a part gets the identity and twice its mounting point in 20.12
// (z plus twice the height), the visual state twice the height; the effect set-up gets the
// car, the part, both condition bytes, the code and the caller's two addresses.
TEST_F(GameWorldCarParts, BothAnglesZeroGiveTwiceTheMountingPoint) {
    step(0x103, 0x202, 0, 0x800, 0);
    EXPECT_EQ(lookups, std::vector<uint32_t>{3}) << "car 3, slot 0";
    EXPECT_EQ(rotation(2), (std::array<int16_t, 9>{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}));
    EXPECT_EQ(translation(2, 0), 12 << 13);
    EXPECT_EQ(translation(2, 1), -20 << 13);
    EXPECT_EQ(translation(2, 2), ((30 << 12) + 0x800) << 1);
    EXPECT_EQ(LW(POSES + 72 * 2 + 32), 0xEEEEEEEEu) << "the rest of the record is not touched";
    EXPECT_EQ(LW(VISUAL + 24), 0x1000u);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].a[0], 3u);
    EXPECT_EQ(effects[0].a[1], 2u);
    EXPECT_EQ(effects[0].a[2], 1u);
    EXPECT_EQ(effects[0].a[3], 3u);
    EXPECT_EQ(effects[0].fifth, 0xA0A0u);
    EXPECT_EQ(effects[0].sixth, 0xB0B0u);
}

TEST_F(GameWorldCarParts, TheAngleConversionTruncatesTowardZeroAndNegates) {
    struct angle_case {
        int32_t radians;
        uint32_t turn;
    };
    const angle_case cases[] = {{0, 0}, {1, 0}, {7, 4095}, {6434, 3072}, {-6434, 1024}, {12868, 2048}, {25736, 0}};
    for (const auto& c : cases) {
        z_angles.clear();
        x_angles.clear();
        step(0, 0, (uint32_t)c.radians, 0, (uint32_t)c.radians);
        ASSERT_EQ(z_angles.size(), 1u);
        EXPECT_EQ(z_angles[0], c.turn) << c.radians;
        EXPECT_EQ(x_angles[0], c.turn) << c.radians;
    }
}

// The part turns about Z first, then about X: a quarter turn each gives Rz x Rx.
TEST_F(GameWorldCarParts, TheTurnsComposeZThenX) {
    struct turn_case {
        int32_t z, x;
        std::array<int16_t, 9> r;
    };
    const turn_case cases[] = {
        {6434, 0, {0, 4096, 0, -4096, 0, 0, 0, 0, 4096}},
        {0, 6434, {4096, 0, 0, 0, 0, 4096, 0, -4096, 0}},
        {6434, 6434, {0, 0, 4096, -4096, 0, 0, 0, -4096, 0}},
    };
    for (const auto& c : cases) {
        step(0, 1, (uint32_t)c.z, 0, (uint32_t)c.x);
        EXPECT_EQ(rotation(1), c.r) << c.z << " " << c.x;
    }
}

// The pose's identity and its two turns (a product into the pose itself) through views, where
// the pose's page is written already, and through the map's way, where every page's mark was
// cleared as a rollback snapshot clears them: the same record, to its last byte, and the same
// charge.
TEST_F(GameWorldCarParts, ThePoseIsTheSameThroughViewsAndThroughTheMap) {
    struct pose_case {
        int32_t z, x;
        uint32_t height;
    } cases[] = {{0, 0, 0}, {6434, 0, 0x800}, {1000, -3000, 0x123}, {6434, 6434, 0}, {-20000, 7777, 0xFFFFF000u}};
    constexpr uint32_t POSE = POSES + 72;
    for (const auto& c : cases) {
        std::array<uint32_t, 18> pose[2];
        uint64_t halves[2];
        for (int cleared = 0; cleared < 2; cleared++) {
            for (uint32_t b = 0; b < 72; b += 4) SW(POSE + b, 0xEEEEEEEEu);
            if (cleared) psx_ram_marks_clear();
            ASSERT_EQ(guest_plain_run(POSE, 32, true) == nullptr, cleared == 1) << c.z;
            const uint64_t before = psx_cycles.halves;
            step(0, 1, (uint32_t)c.z, c.height, (uint32_t)c.x);
            halves[cleared] = psx_cycles.halves - before;
            for (uint32_t w = 0; w < 18; w++) pose[cleared][w] = LW(POSE + 4 * w);
        }
        EXPECT_EQ(pose[0], pose[1]) << c.z << " " << c.x;
        EXPECT_EQ(pose[0][4] >> 16, 0xEEEEu) << "the pad after the rotation is not written";
        EXPECT_EQ(halves[0], halves[1]) << c.z << " " << c.x;
    }
}

// A car whose visual state byte +40 is 1 keeps its part transforms (v0 = 1); effect code 10
// writes the transform without the effect set-up; the first condition byte 0 (or the second)
// makes the set-up's flag 0.
TEST_F(GameWorldCarParts, TheSkippedCarTheNoEffectCodeAndTheConditionBytes) {
    SB(VISUAL + 40, 1);
    SW(VISUAL + 24, 0x5555);
    EXPECT_EQ(step(0, 0, 6434, 0x800, 0), 1u);
    EXPECT_EQ(LW(POSES), 0xEEEEEEEEu);
    EXPECT_EQ(LW(VISUAL + 24), 0x5555u);
    EXPECT_TRUE(effects.empty());
    EXPECT_TRUE(z_angles.empty());
    SB(VISUAL + 40, 0);
    step(0, 0, 0, 0, 0, 1, 10, 1);
    EXPECT_EQ(LHU(POSES), 4096u);
    EXPECT_TRUE(effects.empty());
    struct condition_case {
        uint32_t first, second, flag;
    };
    for (const auto& c : {condition_case{0, 1, 0}, condition_case{1, 0, 0}, condition_case{0, 0, 0}, condition_case{7, 9, 1}}) {
        effects.clear();
        step(0, 0, 0, 0, 0, c.first, 3, c.second);
        ASSERT_EQ(effects.size(), 1u);
        EXPECT_EQ(effects[0].a[2], c.flag) << c.first << " " << c.second;
    }
}

// The part step over the real car object lookup and the real wheel report of the cars: the
// part's transform goes into the model that slot 0 of the car's row names, and its effect data
// become that wheel slot's report (its kind, the two edge points read from the caller's
// addresses as the first pair of a trail, the trails woken); with a condition byte 0 the wheel
// stops marking and its trail breaks.
class GameWorldCarPartsReal : public testing::Test {
protected:
    static constexpr uint32_t OBJECT_TABLE = 0x8011D3C0u, PARAMETERS = 0x80110800u;
    static constexpr uint32_t TRAIL_STATE = 0x8011EC2Cu, TRAIL_RECORDS = 0x8011EC30u, TRAIL_PHASES = 0x8011F530u;
    static constexpr uint32_t TRAIL_KINDS = 0x8011F578u, FRAME_COUNTER = 0x800D0B68u;
    static constexpr uint32_t POINTS = 0x80091000u;
    void SetUp() override {
        sandbox_reset();
        gte_reset();
        std::vector<uint32_t> table(4096);
        for (uint32_t k = 0; k < 4096; k++) {
            double a = 2 * M_PI * k / 4096;
            table[k] = (uint16_t)(int16_t)std::lround(4096 * std::sin(a)) | (uint32_t)std::lround(4096 * std::cos(a)) << 16;
        }
        guest_data_plant_values("sine_cosine_table", table);
        for (uint32_t k = 0; k < 18; k++) SW(OBJECT_TABLE + 4 * k, 0);
        SW(OBJECT_TABLE + 12 * 1, CAR); // car 1's near model
        SW(CAR + 8, POSES);
        SW(CAR + 12, ANCHORS);
        SW(CAR + 16, VISUAL);
        SB(VISUAL + 40, 0);
        SW(VISUAL + 484, PARAMETERS);
        SW(PARAMETERS + 124, 4); // four wheels
        for (uint32_t b = 0; b < 72; b += 4) SW(POSES + 72 * 2 + b, 0xEEEEEEEEu);
        guest_write_words(ANCHORS + 32 * 2, {5, 6, 7});
        guest_write_words(POINTS, {100, 101, 102, 103, 200, 201, 202, 203});
        SH(TRAIL_STATE, 1);
        SW(FRAME_COUNTER, 50);
    }
    void step(uint32_t first, uint32_t effect, uint32_t second) {
        guest_write_words(SANDBOX_SP + 16, {0, first, effect, second, POINTS, POINTS + 16});
        R[4] = 1;
        R[5] = 2;
        R[6] = 0;
        R[7] = 0;
        sandbox_call(PART_STEP);
    }
};

TEST_F(GameWorldCarPartsReal, ThePartsEffectDataBecomeItsWheelsReport) {
    step(1, 11, 1);
    EXPECT_EQ(LHU(POSES + 72 * 2), 4096u) << "the transform in the model of car 1's slot 0";
    EXPECT_EQ(LW(POSES + 72 * 2 + 20), 5u << 13);
    const uint32_t wheel = 6 * 1 + 2, record = TRAIL_RECORDS + 384 * 1 + 64 * 2;
    EXPECT_EQ(LBU(TRAIL_KINDS + wheel), 11u);
    EXPECT_EQ(LBU(TRAIL_PHASES + wheel), 1u) << "one pair kept";
    EXPECT_EQ(guest_read(record, 32), guest_read(POINTS, 32)) << "the two edge points";
    EXPECT_EQ(LHU(TRAIL_STATE), 2u) << "the trails woken";
    step(0, 12, 1);
    EXPECT_EQ(LBU(TRAIL_KINDS + wheel), 12u);
    EXPECT_EQ(LBU(TRAIL_PHASES + wheel), 0u) << "not marking: the trail breaks";
    // Effect code 10: no report at all.
    SB(TRAIL_KINDS + wheel, 0x77);
    step(1, 10, 1);
    EXPECT_EQ(LBU(TRAIL_KINDS + wheel), 0x77u);
}

} // namespace

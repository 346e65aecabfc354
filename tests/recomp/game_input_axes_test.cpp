// The axis mapping over synthetic receive buffers: the digital directions' time ramps for
// several elapsed times, the frame ramps, the throttle smoothing, the response curves and
// their interpolation against a slow model, the analogue axes through planted (perturbed)
// offset tables and curves, and the analogue reset.
#include <gtest/gtest.h>

#include <vector>

#include "tests/recomp/game_input_support.h"

using namespace input_test;

namespace {

// Seven points of the identity, and of its mirror 255 - x.
const std::vector<uint32_t> IDENTITY = {0, 0, 42, 42, 85, 85, 127, 127, 170, 170, 212, 212, 255, 255};
const std::vector<uint32_t> MIRROR = {0, 255, 42, 213, 85, 170, 127, 128, 170, 85, 212, 43, 255, 0};

class Axes : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        plant_race_map(0);
        SB(RESET_DONE, 1);
        SB(RESET_DONE + 1, 1);
    }
    // One digital frame of player 0 holding `held`.
    void digital(uint16_t held, uint32_t dt) {
        plant_pad(0, {0x00, 0x41, held});
        call(DIGITAL_AXES, 0, dt);
    }
};

TEST_F(Axes, AHeldDirectionRampsByTheElapsedTime) {
    struct ramp_case {
        uint32_t dt;
        std::vector<int> right; // axis +4, frame by frame
    };
    const ramp_case cases[] = {
        {17, {40, 80, 110, 140, 170, 200, 230, 255, 255}}, // 1.8 units a millisecond: 30 a frame
        {16, {40, 80, 108, 136, 164, 192, 220, 248, 255}},
        {0, {40, 80, 80, 80}},
        {50, {40, 80, 170, 255}},
        {141, {40, 80, 255}},
        {142, {40, 80, 255}},
        {2386092, {40, 80, 255}},
        {2386093, {40, 80, 80}}, // 1800 x dt wraps to 104: a step of 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dt);
        set_axis(0, 2, 0);
        set_axis(0, 3, 0);
        for (size_t f = 0; f < c.right.size(); f++) {
            digital(RIGHT, c.dt);
            EXPECT_EQ(axis(0, 2), c.right[f]) << "frame " << f + 1;
            EXPECT_EQ(axis(0, 3), 0);
        }
        digital(0, c.dt);
        EXPECT_EQ(axis(0, 2), 0) << "released: 0 at once";
    }
    // The left direction is the mirror, on its own mask.
    for (int want : {40, 80, 110}) {
        digital(LEFT, 17);
        EXPECT_EQ(axis(0, 3), want);
        EXPECT_EQ(axis(0, 2), 0);
    }
}

// From a value already on the axis: up to 74 the direction gains the start step of 40, above
// it the time step (30 at 17 ms), never past 255.
TEST_F(Axes, AHeldDirectionGainsTheStepOfTheStageItIsIn) {
    const struct {
        int from, want;
    } cases[] = {{39, 79}, {73, 113}, {74, 114}, {75, 105}, {110, 140}, {224, 254}, {225, 255}, {254, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        set_axis(0, 2, c.from);
        set_axis(0, 3, 0);
        digital(RIGHT, 17);
        EXPECT_EQ(axis(0, 2), c.want);
    }
}

TEST_F(Axes, BothDirectionsHeldReadZeroAndForty) {
    set_axis(0, 2, 200);
    for (int f = 0; f < 4; f++) {
        digital(LEFT | RIGHT, 17);
        EXPECT_EQ(axis(0, 2), 0);
        EXPECT_EQ(axis(0, 3), 40);
    }
}

TEST_F(Axes, ThrottleAndBrakeAreFullOrNothing) {
    digital(CROSS, 17);
    EXPECT_EQ(axis(0, 1), 255);
    EXPECT_EQ(axis(0, 0), 0);
    digital(SQUARE, 17);
    EXPECT_EQ(axis(0, 1), 0);
    EXPECT_EQ(axis(0, 0), 255);
    digital(0xFFFF & ~(CROSS | SQUARE), 17);
    EXPECT_EQ(axis(0, 0), 0);
    EXPECT_EQ(axis(0, 1), 0);
}

TEST_F(Axes, FrameRampsGainFortyFiveACallWhateverTheTime) {
    struct ramp {
        uint16_t button;
        uint32_t axis;
    };
    for (const ramp r : {ramp{UP, 4}, ramp{DOWN, 5}, ramp{L3, 6}, ramp{R3, 7}}) {
        SCOPED_TRACE(r.axis);
        for (int want : {45, 90, 135, 180, 225, 255, 255}) {
            plant_pad(0, {0x00, 0x41, r.button});
            call(FRAME_RAMPS, 0);
            EXPECT_EQ(axis(0, r.axis), want);
            for (uint32_t other = 4; other < 8; other++) {
                if (other != r.axis) { EXPECT_EQ(axis(0, other), 0); }
            }
        }
        plant_pad(0, {0x00, 0x41, 0});
        call(FRAME_RAMPS, 0);
        EXPECT_EQ(axis(0, r.axis), 0);
    }
    // The digital axes run the frame ramps at their end.
    digital(UP, 1000);
    EXPECT_EQ(axis(0, 4), 45);
}

TEST_F(Axes, TheThrottleLevelMovesSevenAFrameTowardsItsTarget) {
    struct smooth_case {
        const char* what;
        uint16_t held;
        int32_t before, after;
    };
    const smooth_case cases[] = {
        {"throttle from rest", CROSS, 0, 7},
        {"throttle near full: not past it", CROSS, 250, 255},
        {"throttle at full", CROSS, 255, 255},
        {"brake alone climbs all the same", SQUARE, 100, 107},
        {"both: the throttle is the target", CROSS | SQUARE, 10, 17},
        {"neither: falls by 7", 0, 100, 93},
        {"neither: not below 0", 0, 5, 0},
        {"a level above full is brought back", CROSS, 300, 255},
        {"a negative level without a target", 0, -20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_throttle(0, c.before);
        digital(c.held, 17);
        EXPECT_EQ(throttle(0), c.after);
    }
}

// The twist controller's throttle axis takes its analogue byte whole, so targets between 0
// and 255 show that the level stops at the target from either side.
TEST_F(Axes, TheThrottleLevelStopsAtATargetFromEitherSide) {
    guest_data_plant_values("analogue_offsets_twist", {4, 5, 6, 7, 6, 7});
    guest_data_plant_values("response_curve_b", IDENTITY);
    guest_data_plant_values("response_curve_a", IDENTITY);
    struct target_case {
        int32_t before, after;
    };
    for (const target_case c : {target_case{96, 100}, {104, 100}, {110, 103}, {90, 97}, {100, 100}}) {
        SCOPED_TRACE(c.before);
        set_throttle(0, c.before);
        plant_pad(0, {0x00, 0x23, 0, {128, 100, 128, 128}});
        call(ANALOGUE_AXES, 0, 17, 0x23);
        ASSERT_EQ(axis(0, 1), 100);
        EXPECT_EQ(throttle(0), c.after);
    }
}

// The slow model of a curve lookup: the first segment holding v interpolates it, truncating
// toward zero, clamped to 0..255; 0 outside every segment or with fewer than two points.
int model_lookup(const std::vector<uint32_t>& pts, int n, int v) {
    for (int i = 1; i < n; i++) {
        int x0 = (int)pts[2 * (i - 1)], y0 = (int)pts[2 * i - 1], x1 = (int)pts[2 * i], y1 = (int)pts[2 * i + 1];
        if (x0 <= v && v <= x1) {
            int r = x1 == x0 ? y0 - 1 : y0 + (v - x0) * (y1 - y0) / (x1 - x0);
            return r < 0 ? 0 : r > 255 ? 255 : r;
        }
    }
    return 0;
}

TEST_F(Axes, CurveLookupsFollowTheModelForEveryValue) {
    const uint32_t CURVE = 0x80150000u;
    const std::vector<std::vector<uint32_t>> curves = {
        IDENTITY,
        MIRROR,
        {0, 0, 20, 0, 60, 120, 100, 180, 140, 220, 200, 250, 255, 255},    // a dead zone, then rising
        {10, 5, 30, 40, 30, 90, 90, 120, 90, 10, 200, 200, 240, 255},      // shared x: the first segment wins
        {50, 100, 50, 200, 100, 0, 150, 255, 180, 255, 190, 30, 210, 240}, // zero width at the start
        {0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                    // a point behind the last
    };
    for (size_t c = 0; c < curves.size(); c++) {
        guest_write(CURVE, std::vector<uint8_t>(curves[c].begin(), curves[c].end()).data(), 14);
        for (int n : {0, 1, 2, 5, 7}) {
            for (int v = 0; v < 256; v++) {
                ASSERT_EQ(call(CURVE_LOOKUP, CURVE, (uint32_t)n, 0x300 | (uint32_t)v), (uint32_t)model_lookup(curves[c], n, v))
                    << "curve " << c << " n " << n << " value " << v;
            }
        }
    }
    EXPECT_EQ(call(CURVE_LOOKUP, CURVE, 0xFFFFFFFFu, 10), 0u) << "a negative count";
}

TEST_F(Axes, InterpolationClampsAndFollowsTheConsolesDivisionByZero) {
    struct lerp_case {
        const char* what;
        uint32_t x0, y0, x1, y1, v, result;
    };
    const lerp_case cases[] = {
        {"rising", 0, 0, 100, 200, 50, 100},
        {"truncated toward zero, falling", 0, 200, 3, 0, 1, 134},
        {"only the low bytes count", 0x100, 0x200 | 10, 0x300 | 20, 0x400 | 30, 0x500 | 15, 25},
        {"zero width, product >= 0: y0 - 1", 50, 100, 50, 200, 50, 99},
        {"zero width, product < 0: y0 + 1", 50, 100, 50, 200, 40, 101},
        {"zero width at y0 = 0 clamps to 0", 50, 0, 50, 200, 50, 0},
        {"zero width at y0 = 255 clamps to 255", 50, 255, 50, 0, 60, 255},
        {"beyond the segment clamps high", 0, 0, 10, 255, 20, 255},
        {"beyond the segment clamps low", 10, 0, 20, 255, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call_args(INTERPOLATE, {c.x0, c.y0, c.x1, c.y1, c.v}), c.result);
    }
}

TEST_F(Axes, AnalogueAxesGoThroughTheOffsetTablesAndTheirCurves) {
    // Perturbed offsets: A0..A5 = bytes 6, 4, 7, 5, 4, 6 of the buffer.
    guest_data_plant_values("analogue_offsets_pad", {6, 4, 7, 5, 4, 6});
    guest_data_plant_values("analogue_offsets_twist", {7, 6, 5, 4, 6, 7});
    guest_data_plant_values("response_curve_b", IDENTITY);
    guest_data_plant_values("response_curve_a", MIRROR);
    auto up = [](int v) { return v >= 128 ? 2 * (v - 128) : 0; };
    auto down = [](int v) { return v <= 127 ? 2 * (127 - v) : 0; };
    auto mirror = [](int v) { return model_lookup(MIRROR, 7, v); };
    struct analogue_case {
        uint8_t id;
        uint8_t bytes[4]; // buffer bytes 4..7
    };
    for (const analogue_case c : {analogue_case{0x73, {200, 30, 150, 127}}, {0x53, {0, 255, 128, 90}},
                                  analogue_case{0x23, {200, 30, 150, 127}}, {0x23, {10, 240, 128, 60}}}) {
        SCOPED_TRACE(::testing::Message() << std::hex << (int)c.id << " " << (int)c.bytes[0]);
        plant_pad(0, {0x00, c.id, 0xFFFF, {c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]}});
        const bool twist = c.id == 0x23;
        const uint8_t* t = twist ? (const uint8_t*)"\x07\x06\x05\x04\x06\x07" : (const uint8_t*)"\x06\x04\x07\x05\x04\x06";
        int a[6];
        for (int i = 0; i < 6; i++) a[i] = c.bytes[t[i] - 4];
        call(ANALOGUE_AXES, 0, 999, c.id | 0x100);
        EXPECT_EQ(axis(0, 0), twist ? a[2] : up(a[2]));
        EXPECT_EQ(axis(0, 1), twist ? a[1] : down(a[1]));
        EXPECT_EQ(axis(0, 2), up(a[0]));
        EXPECT_EQ(axis(0, 3), down(a[0]));
        EXPECT_EQ(axis(0, 4), mirror(up(a[3])));
        EXPECT_EQ(axis(0, 5), mirror(down(a[3])));
        EXPECT_EQ(axis(0, 6), mirror(twist ? a[4] : up(a[4])));
        EXPECT_EQ(axis(0, 7), mirror(twist ? a[5] : down(a[4])));
    }
}

TEST_F(Axes, AnalogueLookupsRunInTheRoutinesOrder) {
    guest_data_plant_values("analogue_offsets_pad", {4, 5, 6, 7, 4, 5});
    std::vector<std::pair<uint32_t, uint32_t>> seen_lookups;
    sandbox_fake(CURVE_LOOKUP, [&](const sandbox_args& a) {
        EXPECT_EQ(a.a[1], 7u) << "seven points";
        seen_lookups.push_back({a.a[0], a.a[2]});
        R[2] = 0x1000 + (uint32_t)seen_lookups.size(); // the lookup's number, to see where it lands
    });
    // A0 = 255, A1 = 0, A2 = 200, A3 = 60: every half distinct where it is not 0.
    plant_pad(0, {0x00, 0x73, 0, {255, 0, 200, 60}});
    call(ANALOGUE_AXES, 0, 17, 0x73);
    const std::vector<std::pair<uint32_t, uint32_t>> order = {
        {CURVE_A, 2 * 67}, {CURVE_A, 0}, {CURVE_A, 0}, {CURVE_A, 254}, // +10, +8, +14, +12
        {CURVE_B, 0}, {CURVE_B, 254}, {CURVE_B, 144}, {CURVE_B, 254},  // +6, +4, +0, +2
    };
    EXPECT_EQ(seen_lookups, order);
    const int lands[8] = {7, 8, 6, 5, 2, 1, 4, 3}; // record axis i holds lookup number lands[i]
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ((uint16_t)axis(0, i), (uint16_t)(0x1000 + lands[i])) << "axis " << i;
}

TEST_F(Axes, TheAnalogueStepSkipsControllersWithoutAnOffsetTable) {
    sandbox_fake(CURVE_LOOKUP, [](const sandbox_args&) { R[2] = 77; });
    // An unknown id with two data words: mapped as a digital pad, then the analogue step.
    plant_pad(0, {0x00, 0x12, RIGHT | CROSS, {1, 2, 3, 4}});
    SB(RESET_DONE, 0);
    call(CHOOSE_MAPPING, 0, 17);
    EXPECT_EQ(axis(0, 2), 40) << "the digital mapping's axes stand";
    EXPECT_EQ(axis(0, 1), 255);
    EXPECT_EQ(throttle(0), 7);
    EXPECT_TRUE(sandbox_fake_calls(CURVE_LOOKUP).empty()) << "no offsets are read from guest addresses 0..5";
    EXPECT_EQ(LBU(RESET_DONE), 1u) << "the analogue reset ran first";
}

TEST_F(Axes, AnalogueButtonsAndMasksPlayNoPartAndTheResetRunsOnce) {
    guest_data_plant_values("analogue_offsets_pad", {4, 5, 6, 7, 4, 5});
    guest_data_plant_values("response_curve_b", IDENTITY);
    guest_data_plant_values("response_curve_a", IDENTITY);
    for (uint32_t i = 24; i < 34; i++) SB(record(1) + i, 0x55);
    SB(RESET_DONE + 1, 0);
    plant_pad(1, {0x00, 0x73, RIGHT | CROSS | UP, {127, 128, 127, 128}});
    call(ANALOGUE_AXES, 1, 17, 0x73);
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(axis(1, i), 0) << "127 and 128 are the centre: axis " << i;
    for (uint32_t i = 26; i < 34; i++) EXPECT_EQ(LBU(record(1) + i), 127u);
    EXPECT_EQ(small_motor(1), 0);
    EXPECT_EQ(large_motor(1), 0);
    EXPECT_EQ(LBU(RESET_DONE + 1), 1u);
    SB(record(1) + 26, 9);
    call(ANALOGUE_AXES, 1, 17, 0x73);
    EXPECT_EQ(LBU(record(1) + 26), 9u) << "the reset runs only while its flag is clear";
}

} // namespace

// What the actors hand on: the engine-sound parameters and the vibration levels, the
// per-frame visual update (near test, wheel angles and their wrap, side points, level, support
// plane) over the real pose service, and the replay share's round trip.
#include <gtest/gtest.h>

#include "tests/recomp/game_vehicle_support.h"

using namespace vehicle_test;

namespace {

// One in fixed point with 12 fractional bits: 5000 * U is 5000.0, and an identity orientation
// carries U on its diagonal.
constexpr int32_t U = 4096;
// Guest scratch memory for results returned through pointers. Tests fill it with a marker before a
// call, so that a result left unwritten, or a write past the end, shows up.
constexpr uint32_t OUT = 0x80090000u;
constexpr uint32_t MEMSET = 0x800A435Cu;

class VehicleOutputs : public VehicleTest {
protected:
    // Tests with several cases also call this from their own body, to start each case from freshly
    // planted actors. It must therefore stay safe to run more than once per test.
    void SetUp() override {
        VehicleTest::SetUp();
        for (uint32_t i = 0; i < 3; i++) plant_driving_actor(i);
        set_actor_count(3);
    }
};

// ---------------------------------------------------------------------------
// Engine-sound parameters

struct sound_out {
    int32_t point[3], velocity[3], revs, pedal;
    uint32_t surface;
    int32_t roll, slide, flag;
};
// Calls the routine by hand because it has nine arguments, eight of them result pointers. The
// actor index and three pointers go in R4 to R7, the other five on the stack. The struct's fields
// follow the layout chosen here: vectors at +0 and +0x10, revs at +0x20, single values from +0x30.
sound_out engine_sound(uint32_t index) {
    // Clears all 0x60 bytes to a marker that no case expects, so a result the routine skips fails
    // its check instead of passing on an old value.
    for (uint32_t b = 0; b < 0x60; b += 4) SW(OUT + b, 0xEEEEEEEEu);
    // The calling convention keeps the first 16 stack bytes for the four register arguments, so
    // the fifth argument starts at SP + 16.
    guest_write_words(SANDBOX_SP + 16, {OUT + 0x30, OUT + 0x34, OUT + 0x38, OUT + 0x3C, OUT + 0x40});
    R[4] = index;
    R[5] = OUT;
    R[6] = OUT + 0x10;
    R[7] = OUT + 0x20;
    sandbox_call(ENGINE_SOUND);
    sound_out s;
    for (uint32_t i = 0; i < 3; i++) {
        s.point[i] = rd(OUT + 4 * i);
        s.velocity[i] = rd(OUT + 0x10 + 4 * i);
    }
    s.revs = rd(OUT + 0x20);
    s.pedal = rd(OUT + 0x30);
    // Read as a byte, unlike the other results: the three bytes beside it may still hold the
    // marker and are not checked.
    s.surface = LBU(OUT + 0x34);
    s.roll = rd(OUT + 0x38);
    s.slide = rd(OUT + 0x3C);
    s.flag = rd(OUT + 0x40);
    return s;
}

TEST_F(VehicleOutputs, EngineSoundParameters) {
    // The expected roll is speed / 1759, capped at 4096, times the share of wheels that touch. In
    // the first case 1759 * 1000 gives 1000, and three wheels of four give 3072 / 4096, so 750.
    // Each wheel that both touches and slides adds 1024 to slide: there wheels 0 and 3 do, which
    // makes 2048, while wheel 2 slides in the air and adds nothing. For the cap, 7204864 is 1759 *
    // 4096, and the case doubles it.
    struct sound_case {
        const char* name;
        bool wrecked, reverse;
        uint32_t flags;
        int32_t speed;
        bool touching[4], sliding[4];
        uint8_t kinds[4];
        uint8_t same_kind, same_priority; // a kind whose priority is set for the case
        uint32_t surface;
        int32_t roll, slide;
    } cases[] = {
        // Priorities (5 k mod 16): kind 3 is 15, 5 is 9, 7 is 3, 9 is 13.
        {"three of four down", false, false, 0x40, 1759 * 1000, {1, 1, 0, 1}, {1, 0, 1, 1}, {3, 5, 9, 7}, 0, 0, 3, fm(1000, 3072), 2048},
        {"the earlier of equal priorities", false, true, 0, 1759 * 1000, {1, 1, 1, 1}, {0, 0, 0, 0}, {6, 2, 0, 0}, 6, 10, 6, 1000, 0},
        {"a type must beat type 0", false, false, 0, 1759 * 10, {1, 1, 0, 0}, {0, 0, 0, 0}, {0, 5, 3, 3}, 5, 0, 0, fm(10, 2048), 0},
        {"the roll level caps at 4096", false, false, 0, 7204864 * 2, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, 0, 0, 1, 4096, 4096},
        {"in the air", false, false, 0, 1759 * 1000, {0, 0, 0, 0}, {1, 1, 1, 1}, {3, 3, 3, 3}, 0, 0, 0, 0, 0},
        {"wrecked", true, false, 0x40, 1759 * 1000, {1, 1, 1, 1}, {1, 1, 1, 1}, {3, 3, 3, 3}, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        SCOPED_TRACE(c.name);
        uint32_t a = actor(2);
        // Makes a tie in the priority table. With kinds 6 and 2 both at 10, wheel 0's kind 6 must
        // win, so a later wheel needs a strictly higher priority. With kind 5 at 0 it only equals
        // kind 0, and the result stays 0.
        if (c.same_kind) {
            SB(guest_data_addr("surface_sound_priority") + 2, 10); // kind 2 as high as kind 6
            SB(guest_data_addr("surface_sound_priority") + c.same_kind, c.same_priority);
        }
        SB(a + off::WRECKED, c.wrecked);
        SB(a + off::REVERSE, c.reverse);
        SW(a + off::FLAGS, c.flags);
        wr(a + off::SPEED, c.speed);
        wr(a + off::REVS, 5000 * U);
        // Throttle and brake differ so that the pedal result shows which one was read: the brake
        // stands in for the throttle in reverse.
        wr(a + off::THROTTLE, 1111);
        wr(a + off::BRAKE, 2222);
        wv(a + off::REFERENCE, 2 * U, -U, 3 * U);
        wv(a + off::VELOCITY, 10 * U, 20 * U, 30 * U);
        wv(a + off::ANGULAR_VELOCITY, U, -2 * U, U / 2);
        for (uint32_t k = 0; k < 4; k++) {
            SB(contact(a, k) + rec::TOUCHING, c.touching[k]);
            SB(contact(a, k) + rec::SLIDING, c.sliding[k]);
            SB(contact(a, k) + rec::SURFACE, c.kinds[k]);
        }
        sound_out s = engine_sound(2);
        // The same vectors as planted above. The expected velocity is v + w x r, that of a point
        // fixed to the turning body: x is 10 - 6 + 0.5 = 4.5, y is 20 + 1 - 3 = 18 and z is 30 - 1
        // + 4 = 33, each times U.
        int32_t r[3] = {2 * U, -U, 3 * U}, w[3] = {U, -2 * U, U / 2}, v[3] = {10 * U, 20 * U, 30 * U};
        // The reference offset is added to the position as it stands, with no rotation by the
        // orientation.
        for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(s.point[i], rd(a + off::POSITION + 4 * i) + r[i]);
        EXPECT_EQ(s.velocity[0], v[0] + fm(r[2], w[1]) - fm(r[1], w[2]));
        EXPECT_EQ(s.velocity[1], v[1] + fm(r[0], w[2]) - fm(r[2], w[0]));
        EXPECT_EQ(s.velocity[2], v[2] + fm(r[1], w[0]) - fm(r[0], w[1]));
        // A wreck silences revs, pedal, surface, roll and slide, but the point, the velocity and
        // the flag are still expected as for a running car.
        EXPECT_EQ(s.revs, c.wrecked ? 0 : 5000 * U);
        EXPECT_EQ(s.pedal, c.wrecked ? 0 : c.reverse ? 2222 : 1111);
        EXPECT_EQ(s.surface, c.surface);
        EXPECT_EQ(s.roll, c.roll);
        EXPECT_EQ(s.slide, c.slide);
        // Bit 0x40 of the flags goes out as a full 4096 rather than as the bit itself.
        EXPECT_EQ(s.flag, c.flags & 0x40 ? 4096 : 0);
    }
}

TEST_F(VehicleOutputs, VibrationLevels) {
    // The levels fit speed / 2304, held between 0 and 4096, times 255 / 4096, truncated at each
    // step. 39167 gives 16 and then 0.996, so 0; 39168 gives 17 and then 1.06, so 1. 2304 * 2048
    // gives 127.5, so 127, and 9437184 is 2304 * 4096, where the level reaches 255.
    struct vibration_case {
        int32_t speed;
        uint32_t level;
    } speeds[] = {{-5000, 0}, {0, 0}, {39167, 0}, {39168, 1}, {2304 * 2048, 127}, {9437184, 255}, {20000000, 255}};
    uint32_t a = actor(1);
    for (uint32_t k = 0; k < 4; k++) {
        // The fourth record keeps a surface of its own, 8, though it does not touch. Counting it
        // by mistake would raise the average, so the check below would catch it.
        SB(contact(a, k) + rec::TOUCHING, k != 3);
        SB(contact(a, k) + rec::SURFACE, 2 * k + 2);
    }
    for (const auto& c : speeds) {
        wr(a + off::SPEED, c.speed);
        SW(OUT, 0xEEEEEEEEu);
        // The first pointer takes the surface strength, the second the speed level. They are
        // adjacent bytes, so a store wider than a byte would spoil a neighbour.
        call(VIBRATION, 1, OUT, OUT + 1);
        EXPECT_EQ(LBU(OUT + 1), c.level) << c.speed;
        // Surfaces 2, 4 and 6 touch (strengths 23, 43, 63), the fourth record counts with 0.
        EXPECT_EQ(LBU(OUT), (23u + 43u + 63u) / 4u);
        EXPECT_EQ(LBU(OUT + 2), 0xEEu) << "two bytes only";
    }
    // Every record on one surface: that surface's strength.
    for (uint32_t k = 0; k < 4; k++) {
        SB(contact(a, k) + rec::TOUCHING, 1);
        SB(contact(a, k) + rec::SURFACE, 5);
    }
    // Four equal strengths average to the strength itself, here 53, so the division by four loses
    // nothing.
    call(VIBRATION, 1, OUT, OUT + 1);
    EXPECT_EQ(LBU(OUT), 53u);
}

// ---------------------------------------------------------------------------
// Visual update

class VehicleVisual : public VehicleOutputs {
protected:
    // One recorded wheel call. The arguments are, in order: car, wheel, steering, travel, angle,
    // touching, surface, side-point flag, then the pointers to the ground point and the side
    // vector.
    struct wheel {
        std::vector<uint32_t> args;
        int32_t ground[3], side[3];
    };
    std::vector<wheel> wheels;
    std::vector<std::vector<int32_t>> planes;
    void SetUp() override {
        VehicleOutputs::SetUp();
        wheels.clear();
        planes.clear();
        plant_models({standard_car(), standard_car(), standard_car()});
        // The recorder copies what the two pointers address while the call is still running, since
        // the caller may reuse that memory for the next wheel.
        logged(WHEEL_STATE, "wheel_state", true, [this](const sandbox_args& s) {
            wheel w;
            w.args = {s.a[0], s.a[1], s.a[2], s.a[3]};
            for (int i = 0; i < 6; i++) w.args.push_back(s.stack(i));
            for (uint32_t i = 0; i < 3; i++) {
                w.ground[i] = rd(s.stack(4) + 4 * i);
                w.side[i] = rd(s.stack(5) + 4 * i);
            }
            wheels.push_back(w);
        });
        logged(CAR_SUPPORT, "car_support", true, [this](const sandbox_args& s) {
            // The flag comes first, then five words: the normal's three, a fourth word passed
            // along with it, and the distance.
            std::vector<int32_t> p = {(int32_t)s.a[1]};
            for (uint32_t i = 0; i < 5; i++) p.push_back(rd(s.a[2] + 4 * i));
            planes.push_back(p);
        });
        answers.views = 2;
        answers.cameras = {{0, 0, 0}, {100000 * U, 0, 0}};
        // The near distance is 0x960000 along the largest axis: actor 0 just within it of camera
        // 0, actor 1 exactly at it, actor 2 near camera 1 only.
        wv(actor(0) + off::POSITION, 0x960000 - 1, -100 * U, 149 * U);
        wv(actor(1) + off::POSITION, 0x960000, 0, 0);
        // Two axes lie one unit inside the limit, one of them negative: the straight-line distance
        // would be about 1.4 times the limit, and the test must use absolute values.
        wv(actor(2) + off::POSITION, 100000 * U + 10, 0x960000 - 1, -(0x960000 - 1));
        for (uint32_t i = 0; i < 3; i++) wv(actor(i) + off::REFERENCE, 0, 0, 0);
    }
    // Keeps the order of the calls, so entry k is wheel k only as long as the wheels go out in
    // order; the steering test checks that.
    std::vector<wheel> wheels_of(uint32_t j) {
        std::vector<wheel> out;
        for (const auto& w : wheels)
            if (w.args[0] == j) out.push_back(w);
        return out;
    }
};

TEST_F(VehicleVisual, NearTestAndPlacement) {
    call(VISUAL, 17);
    EXPECT_EQ(wheels_of(0).size(), 4u) << "near camera 0";
    EXPECT_EQ(wheels_of(1).size(), 0u) << "150.0 along one axis is not near";
    EXPECT_EQ(wheels_of(2).size(), 4u) << "near the second view's camera";
    // One read for each view, not one for each car and view, which would make six.
    EXPECT_EQ(count_of("camera_read"), 2u);
    // Every car's model at R - M V (identity: the position less the body centre), doubled by
    // the pose service into its objects.
    for (uint32_t j = 0; j < 3; j++) {
        // The loop includes car 1, which is not near: distance holds back the wheel calls but not
        // the placement.
        for (uint32_t i = 0; i < 3; i++) {
            int32_t o = rd(actor(j) + off::POSITION + 4 * i) - rd(actor(j) + off::BODY_CENTRE + 4 * i);
            EXPECT_EQ(rd(car_object(j) + 0x40 + 20 + 4 * i), 2 * o) << j << " " << i;
        }
    }
    for (uint32_t j = 0; j < 3; j++) {
        EXPECT_TRUE(called("car_level(" + std::to_string(j) + ")"));
        EXPECT_TRUE(called("effect_flags(" + std::to_string(j) + ")"));
    }
    // No view: no car is near, the rest still goes out.
    SetUp();
    answers.views = 0;
    call(VISUAL, 17);
    EXPECT_TRUE(wheels.empty());
    EXPECT_EQ(count_of("car_level"), 3u);
    EXPECT_EQ(count_of("car_support"), 3u);
}

TEST_F(VehicleVisual, WheelAnglesSidePointsAndSteering) {
    uint32_t a = actor(0);
    wr(a + off::STEER, 1500);
    for (uint32_t k = 0; k < 4; k++) {
        uint32_t c = contact(a, k);
        // Bit 1 marks a steered wheel and bit 0 a rear one: 2 is a steered front, 3 a steered rear
        // that turns the opposite way, and 1 an unsteered rear.
        SB(c + rec::FLAGS, k < 2 ? 2 : (k == 2 ? 3 : 1));
        SB(c + rec::TOUCHING, 1);
        SB(c + rec::SLIDING, k != 3);
        SB(c + rec::SURFACE, 4 + k);
        wv(c + rec::DIRECTION, 0, U, 0);
        wv(c + rec::NORMAL, 0, 0, U);
        // Adding k to y gives each wheel its own ground point, so a mix-up between wheels shows in
        // the side points.
        wv(c + rec::GROUND, 100 * U, 200 * U + (int32_t)k, 5 * U);
        wr(c + rec::SUSPENSION, 20 * U);
        // At this rate the update advances the angle by 69, which fits 4096 * 17 / 1000 = 69.6
        // truncated. The starting angles below subtract 69 so that the sum lands exactly on or
        // just past the wrap limit.
        wr(c + rec::RATE, U);
    }
    // Advances to 1286801, one past the limit, and wraps to 1 by losing 1286800. The next two land
    // on the limit itself, negative and positive, and must stay.
    wr(contact(a, 1) + rec::ANGLE, 1286801 - 69);
    wr(contact(a, 2) + rec::ANGLE, -1286800 - 69);
    wr(contact(a, 3) + rec::ANGLE, 1286800 - 69);
    call(VISUAL, 17);
    auto w = wheels_of(0);
    ASSERT_EQ(w.size(), 4u);
    const int32_t angles[4] = {69, 1, -1286800, 1286800}; // exactly 100 pi stays
    const int32_t steers[4] = {1500, 1500, -1500, 0};
    for (uint32_t k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(w[k].args[1], k);
        EXPECT_EQ((int32_t)w[k].args[2], steers[k]) << "steered fronts +, steered rears -, others 0";
        EXPECT_EQ((int32_t)w[k].args[3], 20 * U - (k >= 2 ? 12 * U : 10 * U)) << "travel less the axle's ride";
        EXPECT_EQ((int32_t)w[k].args[4], angles[k]);
        EXPECT_EQ(rd(contact(a, k) + rec::ANGLE), (int32_t)w[k].args[4]);
        EXPECT_EQ(w[k].args[5], 1u);
        EXPECT_EQ(w[k].args[6], 4 + k);
        // The call gets the address of the record's own ground point, not of a copy.
        EXPECT_EQ(w[k].args[8], contact(a, k) + rec::GROUND);
        // The side direction D x N is (4096, 0, 0): the edge on one side for 0 and 2, the other for 1.
        if (k != 3) {
            EXPECT_EQ(w[k].args[7], 1u);
            // The edge lies 4.0 from the ground point along the side direction: x is 104 * U for
            // wheels 0 and 2 and 96 * U for wheel 1.
            int32_t s = fm(4 * U, U);
            EXPECT_EQ(w[k].side[0], 100 * U + (k % 2 == 0 ? s : -s));
            EXPECT_EQ(w[k].side[1], 200 * U + (int32_t)k);
        } else {
            EXPECT_EQ(w[k].args[7], 0u) << "not sliding";
            EXPECT_EQ(w[k].side[0], U) << "the side direction itself";
        }
    }
    // Resting: the angle is not advanced but still wrapped; right after a respawn no side point.
    wheels.clear();
    SB(a + off::AT_REST, 1);
    SB(a + off::RESPAWN_MARK, 1);
    // One past the negative limit, so it wraps to -1. Wheel 1 still holds 1 from the first update
    // and shows that nothing was added.
    wr(contact(a, 0) + rec::ANGLE, -1286801);
    call(VISUAL, 17);
    w = wheels_of(0);
    EXPECT_EQ((int32_t)w[0].args[4], -1);
    EXPECT_EQ((int32_t)w[1].args[4], 1);
    for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(w[k].args[7], 0u) << k;
    EXPECT_EQ(LBU(a + off::RESPAWN_MARK), 0u);
    // The mark lasts one frame.
    wheels.clear();
    // AT_REST was not reset by the test, so the returning side point shows that the respawn mark,
    // not the rest, held it back.
    call(VISUAL, 17);
    EXPECT_EQ(wheels_of(0)[0].args[7], 1u);
}

TEST_F(VehicleVisual, LevelWordAndSupportPlane) {
    // With q = (A - C) / (B - C), the level is 2q - 1, not below 0. For 15, 17 and 7, q is 0.8 and
    // the level 0.6, about 2457 of 4096. A is the revs; B and C are two neighbouring words of the
    // actor.
    struct level_case {
        int32_t a, b, c;
        bool wrecked;
        uint32_t want;
    } cases[] = {
        {7 * U, 17 * U, 7 * U, false, 0},                // A = C: 2q - 1 < 0
        {17 * U, 17 * U, 7 * U, false, 4096},            // A = B
        {12 * U, 17 * U, 7 * U, false, 0},               // q = 0.5: 0
        {15 * U, 17 * U, 7 * U, false, (uint32_t)(fm(console_fixed_div(8 * U, 10 * U), 8192) - 4096)},
        {17 * U, 17 * U, 7 * U, true, 0},                // wrecked
        {9 * U, 7 * U, 7 * U, false, 0},                 // B = C: the divide by zero gives 0
    };
    for (const auto& c : cases) {
        SetUp();
        uint32_t a = actor(1);
        wr(a + off::REVS, c.a);
        wr(a + off::BLOCK_B, c.b);
        wr(a + off::BLOCK_B + 4, c.c);
        SB(a + off::WRECKED, c.wrecked);
        call(VISUAL, 17);
        EXPECT_EQ(args_of(CAR_LEVEL, 1)[1], c.want) << c.a << " " << c.b << " " << c.c;
    }
    SetUp();
    uint32_t a = actor(2);
    SB(a + off::SUPPORT_FLAG, 1);
    guest_write_words(a + off::SUPPORT_NORMAL, {0, (uint32_t)U, 0, 0x99});
    wv(a + off::SUPPORT_POINT, 0, 10 * U, 0);
    wr(a + off::SUPPORT_DISTANCE, 25 * U);
    SW(a + off::STATE, 0x1234);
    call(VISUAL, 17);
    ASSERT_EQ(planes.size(), 3u);
    // The point is folded into the distance: 25 * U less normal times point, 10 * U, leaves 15 *
    // U. The word 0x99 after the normal passes through unchanged.
    EXPECT_EQ(planes[2], (std::vector<int32_t>{1, 0, U, 0, 0x99, 15 * U}));
    EXPECT_EQ(planes[1][0], 0) << "flag 0 goes out too";
    EXPECT_EQ(args_of(EFFECT_FLAGS, 2)[1], 0x1234u);
}

// ---------------------------------------------------------------------------
// Replay share

constexpr uint32_t SHARE = 0x80135A18u + 24;

// A share holds 24 bytes per actor: state, wreck and plane flags, plane, two orientation rows and
// position. The packing loses precision, so the expected values after reading are the decoded
// ones, not the originals.
TEST_F(VehicleOutputs, ReplayRoundTrip) {
    set_actor_count(2);
    uint32_t a0 = actor(0), a1 = actor(1);
    SW(a0 + off::STATE, 0x12345670u);
    SB(a0 + off::WRECKED, 1);
    SB(a0 + off::SUPPORT_FLAG, 1);
    guest_write_words(a0 + off::SUPPORT_NORMAL, {0, (uint32_t)U, 0, 0});
    wv(a0 + off::SUPPORT_POINT, 0, 10 * U, 0);
    wr(a0 + off::SUPPORT_DISTANCE, 25 * U);
    set_identity(a0);
    // Chosen for the packing to whole units in 16 bits: 1234.75 drops to 1234, -0.5 rounds down to
    // -1, and 40000 does not fit and comes back as -25536.
    wv(a0 + off::POSITION, 1234 * U + 3 * U / 4, -2048, 40000 * U);
    SW(a1 + off::STATE, 0x5);
    // The third row, 1 2 3, does not fit the other two on purpose: it is not stored, so reading
    // must replace it.
    set_orientation(a1, {2048, -2048, 4095, 33, 32, -4064, 1, 2, 3});
    wv(a1 + off::POSITION, -U, 7 * U + 1, 0);
    wv(a1 + off::SUPPORT_POINT, 1, 2, 3);
    wr(a1 + off::SUPPORT_DISTANCE, 77);
    for (uint32_t b = 0; b < 64; b++) SB(SHARE + b, 0xAB);

    EXPECT_EQ(call(REPLAY_WRITE, SHARE, 47), 0u) << "room for less than two entries";
    EXPECT_EQ(LBU(SHARE), 0xABu);
    EXPECT_EQ(call(REPLAY_WRITE, SHARE, 48), 48u);
    EXPECT_EQ(LHU(SHARE), 0x5670u);
    EXPECT_EQ(LBU(SHARE + 2), 1u);
    EXPECT_EQ(LBU(SHARE + 3), 1u);
    EXPECT_EQ((std::vector<int16_t>{rh(SHARE + 4), rh(SHARE + 6), rh(SHARE + 8), rh(SHARE + 10)}),
              (std::vector<int16_t>{0, (int16_t)U, 0, 15}));
    EXPECT_EQ(guest_read(SHARE + 12, 6), (std::vector<uint8_t>{127, 0, 0, 0, 127, 0}));
    EXPECT_EQ((std::vector<int16_t>{rh(SHARE + 18), rh(SHARE + 20), rh(SHARE + 22)}), (std::vector<int16_t>{1234, -1, -25536}));
    uint32_t e1 = SHARE + 24;
    EXPECT_EQ(guest_read(e1 + 4, 8), std::vector<uint8_t>(8, 0xAB)) << "no plane: its bytes stay";
    // Each element is multiplied by 127 / 4096 and rounded down: 2048 gives 63.5, so 63, but -2048
    // gives -64 (0xC0), and -4064 gives -127 (0x81).
    EXPECT_EQ(guest_read(e1 + 12, 6), (std::vector<uint8_t>{63, 0xC0, 126, 1, 0, 0x81}));
    EXPECT_EQ(LBU(SHARE + 48), 0xABu) << "nothing past the share";

    // Read back into the two actors, changed meanwhile.
    SB(a0 + off::WRECKED, 0);
    wr(a0 + off::STEER, 900);
    SB(a0 + off::AT_REST, 1);
    SW(a0 + off::GRACE, 1500);
    for (uint32_t k = 0; k < 4; k++) {
        wr(contact(a0, k) + rec::RATE, 5);
        wr(contact(a0, k) + rec::SUSPENSION, 6);
    }
    logged_real(MEMSET, "memset");
    call(REPLAY_READ, SHARE);
    EXPECT_EQ(LW(a0 + off::STATE), 0x5678u) << "the upper half lost, bit 3 set";
    EXPECT_EQ(LW(a1 + off::STATE), 0xDu);
    EXPECT_EQ(LBU(a0 + off::WRECKED), 0u) << "the wreck flag is not restored";
    EXPECT_EQ((std::vector<int32_t>{rd(a0 + off::SUPPORT_NORMAL), rd(a0 + off::SUPPORT_NORMAL + 4), rd(a0 + off::SUPPORT_NORMAL + 8)}),
              (std::vector<int32_t>{0, U, 0}));
    EXPECT_EQ((std::vector<int32_t>{rd(a0 + off::SUPPORT_POINT), rd(a0 + off::SUPPORT_POINT + 4), rd(a0 + off::SUPPORT_POINT + 8)}),
              (std::vector<int32_t>{0, 0, 0}));
    // The writer stored the distance relative to the point, so the reader sets the point to zero
    // and keeps 15 * U: the same plane in a simpler form.
    EXPECT_EQ(rd(a0 + off::SUPPORT_DISTANCE), 15 * U);
    EXPECT_EQ(rd(a1 + off::SUPPORT_POINT), 1) << "a plane without its flag stays";
    EXPECT_EQ(rd(a1 + off::SUPPORT_DISTANCE), 77);
    for (uint32_t i = 0; i < 9; i++) EXPECT_EQ(rh(a0 + off::ORIENTATION + 2 * i), i % 4 == 0 ? U : 0) << "identity exactly";
    // Decoding multiplies by 4096 / 127 and drops the fraction towards zero: 63 gives 2031, -64
    // gives -2064, and 127 gives 4096 exactly, which is why an identity survives.
    const int16_t decoded[6] = {2031, -2064, 4063, 32, 0, -4096};
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(rh(a1 + off::ORIENTATION + 2 * i), decoded[i]) << i;
    // The third row is rebuilt as the cross product of the two decoded rows, so it carries their
    // rounding.
    EXPECT_EQ(rh(a1 + off::ORIENTATION + 12), fm(-2064, -4096) - fm(0, 4063));
    EXPECT_EQ(rh(a1 + off::ORIENTATION + 14), fm(4063, 32) - fm(2031, -4096));
    EXPECT_EQ(rh(a1 + off::ORIENTATION + 16), fm(2031, 0) - fm(-2064, 32));
    EXPECT_EQ((std::vector<int32_t>{rd(a0 + off::POSITION), rd(a0 + off::POSITION + 4), rd(a0 + off::POSITION + 8)}),
              (std::vector<int32_t>{1234 * U, -U, -25536 * U}));
    EXPECT_EQ(rd(a1 + off::POSITION + 4), 7 * U);
    // Values the share does not hold are zeroed, so that nothing of the earlier motion carries
    // into the restored scene.
    EXPECT_EQ(rd(a0 + off::STEER), 0);
    EXPECT_EQ(LBU(a0 + off::AT_REST), 0u);
    EXPECT_EQ(LW(a0 + off::GRACE), 0u);
    for (uint32_t k = 0; k < 4; k++) {
        EXPECT_EQ(rd(contact(a0, k) + rec::RATE), 0);
        EXPECT_EQ(rd(contact(a0, k) + rec::SUSPENSION), 0);
    }
    // The whole call order is fixed: the zero block is cleared first, then each actor's effect is
    // started or reset and ended before the next actor's.
    EXPECT_EQ(calls, (std::vector<std::string>{"memset", "effect_start(0)", "effect_end(0)", "effect_reset(1)", "effect_end(1)"}));
    auto start = args_of(EFFECT_START);
    EXPECT_EQ(start[1], 2u) << "the wrecked car's effect restarted in mode 2";
    EXPECT_EQ((std::vector<uint32_t>{start[2], start[3], start[4], start[5]}), (std::vector<uint32_t>{0, 0, 0, 0}));
}

TEST_F(VehicleOutputs, ReplayWithNoActors) {
    set_actor_count(0);
    SB(SHARE, 0xAB);
    // There is ample room, so the 0 comes from having no actors; the return value alone does not
    // tell this from a share that is too small.
    EXPECT_EQ(call(REPLAY_WRITE, SHARE, 4096), 0u);
    EXPECT_EQ(LBU(SHARE), 0xABu);
    logged_real(MEMSET, "memset");
    call(REPLAY_READ, SHARE);
    EXPECT_EQ(calls, (std::vector<std::string>{"memset"})) << "the reader still clears its zero block";
}

} // namespace

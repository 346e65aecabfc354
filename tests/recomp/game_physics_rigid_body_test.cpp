// The rigid bodies: the set-up's mass properties through both branches of the guarded
// quotient and through the 64-bit quotients of the box inertia (zero divisors included), the
// whole record after a set-up, and the step: from rest under gravity, asleep, at the speed and
// spin limits, a length that overflows, the first-order turn, and general states against a
// model written from the step's description.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_physics_support.h"

namespace {

using namespace physics_test;

// Runs the guest's rigid body set-up and step on one 488-byte record at STATE and compares the
// fields with literal numbers or a host model. A test fills the record, sets it up, may overwrite
// some fields, then copies it with read_body, advances the copy with model_step and the guest with
// step, and compares the two in expect_body. The copy has to be taken after the last overwrite and
// before the guest steps. Words carry 12 fractional bits, the 64-bit inertia, momentum and torque
// values 20.
constexpr uint32_t STATE = 0x80120000u;
constexpr uint32_t ARGS = SANDBOX_SP; // the caller's outgoing area: word k at sp + 4 k
// Filled over the record before a set-up, so bytes the set-up doesn't write can be told from those
// it clears.
constexpr uint8_t PATTERN = 0xCD;

// Low word first, the guest being little-endian.
int64_t long_at(uint32_t a) { return (int64_t)((uint64_t)LW(a + 4) << 32 | LW(a)); }
void put_long(uint32_t a, int64_t v) {
    SW(a, (uint32_t)v);
    SW(a + 4, (uint32_t)((uint64_t)v >> 32));
}

// The 64-bit quotient truncated toward zero; a zero divisor as the 32-bit rule.
int64_t model_wide_div(int64_t n, int64_t d) {
    // The MIPS divider's quotient for a zero divisor: -1 for a dividend of 0 or more, 1 for a
    // negative one.
    if (d == 0) return n >= 0 ? -1 : 1;
    return n / d;
}

// Four arguments go in registers; the rest follow the MIPS convention from sp + 16 on: z first,
// then the four offset words by value. They must be in place before the call.
void set_up(int32_t mass, int32_t x, int32_t y, int32_t z, std::array<uint32_t, 4> offset = {0, 0, 0, 0}) {
    SW(ARGS + 16, (uint32_t)z);
    for (uint32_t i = 0; i < 4; i++) SW(ARGS + 20 + 4 * i, offset[i]);
    call(RIGID_SETUP, STATE, (uint32_t)mass, (uint32_t)x, (uint32_t)y);
}

class RigidBody : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        plant_maths_tables();
        std::vector<uint8_t> fill(488, PATTERN);
        guest_write(STATE, fill.data(), 488);
    }
};

// ---------------------------------------------------------------------------
// Set-up

struct mass_case {
    const char* what;
    int32_t mass, a, b, c;
    // A number here was worked out by hand; 0 can serve as the mark because no row expects an
    // inverse of 0.
    int32_t inverse_mass; // 0: from the model
};

TEST_F(RigidBody, MassPropertiesFollowBothQuotientBranchesAndTruncateTowardZero) {
    const mass_case cases[] = {
        {"1.0 gives 1.0", 4096, 4096, 4096, 4096, 4096},
        {"2122 by the long division", 2122, 8192, 2048, 4096, 7906},
        {"128.0 still by the long division", 0x80000, 4096, 8192, 12288, 32},
        {"one unit above 128.0 by the shifted divisor", 0x80001, 4096, 8192, 12288, 32},
        {"-128.0 by the long division", -0x80000, 4096, 4096, 4096, -32},
        {"one unit below -128.0 by the shifted divisor, -129 after the shift", -0x80001, 4096, 4096, 4096, -31},
        {"an uneven mass", 0x31234, 5000, 700, 123456, 0},
        {"a negative mass truncates its 64-bit quotients toward zero", -4097, 4096, 4100, 4096, 0},
        {"a tiny mass", 1, 40000, 40000, 40000, 0},
        {"a zero mass: every quotient by zero", 0, 4096, 4096, 4096, -4097},
        {"sizes whose squares vanish: K of 0 on two axes", 4096, 4096, 63, 63, 0},
    };
    for (const mass_case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        set_up(c.mass, c.a, c.b, c.c);
        int32_t inverse = c.inverse_mass != 0 ? c.inverse_mass : console_fixed_div(4096, c.mass);
        EXPECT_EQ((int32_t)LW(STATE + 176), c.mass);
        EXPECT_EQ((int32_t)LW(STATE + 180), inverse);
        // For rows with a literal this also checks the model's division against the hand-worked
        // number.
        EXPECT_EQ(inverse, console_fixed_div(4096, c.mass));
        // The squares are floored to 12 bits first, so a size of 63 counts as nothing: 63 x 63 =
        // 3969, below 4096.
        int32_t sq[3] = {fx(c.a, c.a), fx(c.b, c.b), fx(c.c, c.c)};
        for (int i = 0; i < 3; i++) {
            // The inertia about an axis depends on the other two sizes, hence i + 1 and i + 2. The
            // sum is made unsigned so it wraps like a 32-bit register.
            int32_t k = fx(c.mass, (int32_t)((uint32_t)sq[(i + 1) % 3] + (uint32_t)sq[(i + 2) % 3]));
            // K / 12 moved from 12 to 20 fractional bits: 2^28 / (12 x 2^20) is 256 / 12. For the
            // mass of -4097, K on axis 0 is -8203 and the quotient -174997.33 gives -174997, where
            // a floor would give -174998.
            int64_t inertia = model_wide_div((int64_t)k * (1 << 28), 0xC00000);
            // 12 / K with 20 fractional bits, from K itself and not from the rounded inertia
            // above. K = 0 makes the divisor zero and the result -1.
            int64_t inverse_inertia = model_wide_div(0xC0000000000ll, (int64_t)k * 256);
            EXPECT_EQ(long_at(STATE + 32 * (uint32_t)i), inertia) << "inertia " << i << " of K " << k;
            EXPECT_EQ(long_at(STATE + 88 + 32 * (uint32_t)i), inverse_inertia) << "inverse " << i;
            // The body starts unrotated, so its world inverse equals the one in its own axes. A
            // step of 32 bytes is four 64-bit entries, which walks the diagonal.
            EXPECT_EQ(long_at(STATE + 328 + 32 * (uint32_t)i), inverse_inertia) << "world inverse " << i;
        }
    }
}

TEST_F(RigidBody, ACubeOfOneHasASixthOnTheDiagonalAndSixInItsInverse) {
    set_up(4096, 4096, 4096, 4096);
    for (uint32_t i = 0; i < 9; i++) {
        bool diagonal = i % 4 == 0;
        // K is 8192 here: 8192 x 64 / 3 = 174762, which is 2^20 / 6 cut down, and 6 x 2^20 =
        // 6291456 for the inverse.
        EXPECT_EQ(long_at(STATE + 8 * i), diagonal ? 174762 : 0) << i;
        EXPECT_EQ(long_at(STATE + 88 + 8 * i), diagonal ? 6291456 : 0) << i;
        EXPECT_EQ(long_at(STATE + 328 + 8 * i), diagonal ? 6291456 : 0) << i;
    }
}

// A zero mass (a mod car can bring one) goes through the 32-bit division's zero rule for the
// inverse mass and the same rule in 64 bits for the inverse inertia; each zero divisor leaves a
// trace line and the game goes on.
TEST_F(RigidBody, AZeroMassDividesByTheConsoleRulesWithoutStopping) {
    int kept = psx_trace_switch;
    // The switch is global, so the old value is kept and put back for the tests that follow.
    psx_trace_switch = 1;
    ::testing::internal::CaptureStderr();
    set_up(0, 4096, 4096, 4096);
    std::string log = ::testing::internal::GetCapturedStderr();
    psx_trace_switch = kept;
    EXPECT_EQ((int32_t)LW(STATE + 180), -4097) << "-1 x 4096 + (4096 x 4096) / 0, both quotients -1";
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(long_at(STATE + 32 * i), 0) << "0 / 3 x 2^22";
        EXPECT_EQ(long_at(STATE + 88 + 32 * i), -1) << "3 x 2^42 / 0";
    }
    auto count = [&](const std::string& what) {
        int n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
        return n;
    };
    // The inverse mass takes two quotients by the mass; below, each axis takes one for its inverse
    // inertia. The inertia itself divides by a constant and leaves no line.
    EXPECT_EQ(count("break 7 en 0x8006bdd8"), 2) << log;
    EXPECT_EQ(count("break 7 en 0x80071940"), 3) << log;
}

TEST_F(RigidBody, SetUpLeavesTheBodyAwakeUnrotatedAndStillWithPadsAsTheyWere) {
    set_up(8192, 4096, 8192, 12288, {0x11, 0x22, 0x33, 0x44});
    auto word = [](uint32_t off) { return LW(STATE + off); };
    const uint32_t pad = 0xCDCDCDCDu;
    for (uint32_t off : {220u, 236u, 252u})
        for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(word(off + 4 * i), 0u) << off;
    // Besides the vectors' fourth words, this covers the speed at 268 and the spin at 432: a
    // set-up leaves both unset, and the first step derives them.
    for (uint32_t off : {232u, 248u, 264u, 200u, 268u, 428u, 432u, 452u, 448u}) EXPECT_EQ(word(off), pad) << off;
    EXPECT_EQ(LBU(STATE + 481), PATTERN);
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(word(204 + 4 * i), 0x11u * (i + 1)) << "the offset's pad is copied";
    for (uint32_t e = 0; e < 9; e++) EXPECT_EQ(LHU(STATE + 272 + 2 * e), e % 4 == 0 ? 4096u : 0u) << e;
    for (uint32_t off = 290; off < 304; off += 2) EXPECT_EQ(LHU(STATE + off), 0u) << "pad and translation cleared";
    for (uint32_t off = 304; off < 328; off += 4) EXPECT_EQ(word(off), 0u) << "angular momentum";
    for (uint32_t off = 456; off < 480; off += 4) EXPECT_EQ(word(off), 0u) << "torque";
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(word(436 + 4 * i), 0u) << "force";
        EXPECT_EQ(word(416 + 4 * i), 0u) << "angular velocity";
    }
    EXPECT_EQ(word(184), 0x182000u);
    EXPECT_EQ(word(188), 0u);
    EXPECT_EQ(word(192), 0u);
    // Gravity's direction is a vector of its own, -1.0 along z, so a positive strength at 184
    // pulls down.
    EXPECT_EQ((int32_t)word(196), -4096);
    for (uint32_t off = 400; off < 416; off += 4) EXPECT_EQ(word(off), pad) << "world inverse inertia's trailing bytes";
    for (uint32_t off = 72; off < 88; off += 4) EXPECT_EQ(word(off), 0u) << "the cleared inertia's trailing bytes";
    // The asleep flag, a single byte: 481 next to it still holds the pattern.
    EXPECT_EQ(LBU(STATE + 480), 0u);
    EXPECT_EQ(word(484), 0u);
}

// ---------------------------------------------------------------------------
// Step

// The step as its description reads, on a host copy of the record.
struct body {
    int32_t mass, inverse_mass, gravity, gdir[3], pos[3], mom[3], vel[3], speed;
    int16_t r[9];
    int64_t inverse_inertia[9], world[9], angular[3], torque[3];
    int32_t omega[3], spin, force[3];
};
// Skips the inertia at offset 0, which the step model doesn't use; it needs the inverse only.
body read_body() {
    body b;
    b.mass = (int32_t)LW(STATE + 176);
    b.inverse_mass = (int32_t)LW(STATE + 180);
    b.gravity = (int32_t)LW(STATE + 184);
    for (uint32_t i = 0; i < 3; i++) {
        b.gdir[i] = (int32_t)LW(STATE + 188 + 4 * i);
        b.pos[i] = (int32_t)LW(STATE + 220 + 4 * i);
        b.mom[i] = (int32_t)LW(STATE + 236 + 4 * i);
        b.vel[i] = (int32_t)LW(STATE + 252 + 4 * i);
        b.angular[i] = long_at(STATE + 304 + 8 * i);
        b.omega[i] = (int32_t)LW(STATE + 416 + 4 * i);
        b.force[i] = (int32_t)LW(STATE + 436 + 4 * i);
        b.torque[i] = long_at(STATE + 456 + 8 * i);
    }
    b.speed = (int32_t)LW(STATE + 268);
    b.spin = (int32_t)LW(STATE + 432);
    for (uint32_t e = 0; e < 9; e++) {
        b.r[e] = (int16_t)LHU(STATE + 272 + 2 * e);
        b.inverse_inertia[e] = long_at(STATE + 88 + 8 * e);
        b.world[e] = long_at(STATE + 328 + 8 * e);
    }
    return b;
}
// Multiplies unsigned so that an overflow wraps instead of being undefined, then shifts as signed,
// which floors: -1 x 1 >> 12 is -1, not 0.
int64_t wide(int64_t a, int64_t b, int s) { return (int64_t)((uint64_t)a * (uint64_t)b) >> s; }

// Advances the copy by dt, in 1/4096 s. The order is part of the result: momentum before velocity,
// the limits before what uses the velocities, and the orientation last, so that the world inverse
// inertia is built from the orientation the step began with.
void model_step(body& b, int32_t dt) {
    int32_t w = fx(b.gravity, b.mass);
    // Gravity joins whatever force was gathered since the last step, and so is emptied with it
    // below.
    for (int i = 0; i < 3; i++) b.force[i] = (int32_t)((uint32_t)b.force[i] + (uint32_t)fx(w, b.gdir[i]));
    for (int i = 0; i < 3; i++) b.mom[i] = (int32_t)((uint32_t)b.mom[i] + (uint32_t)fx(b.force[i], dt));
    for (int i = 0; i < 3; i++) b.force[i] = 0;
    for (int i = 0; i < 3; i++) b.vel[i] = fx(b.mom[i], b.inverse_mass);
    b.speed = (int32_t)model_length(b.vel[0], b.vel[1], b.vel[2]);
    if (b.speed > 0x900000) {
        // Momentum is scaled along with velocity; if it weren't, the next step would derive the
        // excess speed again from the momentum.
        int32_t r = console_fixed_div(0x900000, b.speed);
        for (int i = 0; i < 3; i++) {
            b.mom[i] = fx(b.mom[i], r);
            b.vel[i] = fx(b.vel[i], r);
        }
        // Set, not measured again. Scaling by a rounded ratio can leave the vector a little off:
        // 0x7FFFFFFF ends at 0x8FFFFF on an axis while the speed reads 0x900000.
        b.speed = 0x900000;
    }
    // Uses the velocity just derived and limited, so a push already moves the body in the step
    // that receives it.
    for (int i = 0; i < 3; i++) b.pos[i] = (int32_t)((uint32_t)b.pos[i] + (uint32_t)fx(b.vel[i], dt));
    for (int i = 0; i < 3; i++) b.angular[i] += wide(b.torque[i], dt, 12);
    int64_t p[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            p[3 * i + j] = 0;
            for (int k = 0; k < 3; k++) p[3 * i + j] += wide(b.r[3 * i + k], b.inverse_inertia[3 * k + j], 12);
        }
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            b.world[3 * i + j] = 0;
            // World inverse = R x inverse x R transposed; the transposition is in the index, 3 * j
            // + k. Each product is floored on its own before it is added.
            for (int k = 0; k < 3; k++) b.world[3 * i + j] += wide(p[3 * i + k], b.r[3 * j + k], 12);
        }
    for (int k = 0; k < 3; k++) {
        int64_t s = 0;
        for (int i = 0; i < 3; i++) s += wide(b.world[3 * k + i], b.angular[i], 20);
        // Two shifts, not one of 28: every term is floored at 20 bits and the sum at 8. 20 + 20
        // fractional bits less 28 leaves the 12 of a word.
        b.omega[k] = (int32_t)(s >> 8);
    }
    b.spin = (int32_t)model_length(b.omega[0], b.omega[1], b.omega[2]);
    // 0xC910 / 4096 is 12.566, that is 4 pi. Angular momentum is scaled too, for the same reason
    // as the linear one.
    if (b.spin > 0xC910) {
        int32_t r = console_fixed_div(0xC910, b.spin);
        for (int i = 0; i < 3; i++) {
            b.angular[i] = wide(b.angular[i], r, 12);
            b.omega[i] = fx(b.omega[i], r);
        }
        b.spin = 0xC910;
    }
    int64_t wv[3];
    // The angle turned in this step, raised to 20 fractional bits so that small spins aren't lost
    // in the product with dt.
    for (int i = 0; i < 3; i++) wv[i] = wide((int64_t)b.omega[i] * 256, dt, 12);
    // The cross product with the angle written as a matrix, row by row, so that k x R is the
    // change of the orientation.
    const int64_t k[9] = {0, -wv[2], wv[1], wv[2], 0, -wv[0], -wv[1], wv[0], 0};
    // Filled apart from b.r, because each new term reads a whole column of the old matrix; writing
    // in place would mix old and new rows.
    int16_t r[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            int64_t d = 0;
            for (int m = 0; m < 3; m++) d += wide(k[3 * i + m], b.r[3 * m + j], 12);
            // The change goes back from 20 to 12 bits and is added modulo 2^16. The matrix isn't
            // made orthogonal again here, so its columns may grow a little with each turn.
            r[3 * i + j] = (int16_t)(uint16_t)((uint16_t)b.r[3 * i + j] + (uint16_t)(d >> 8));
        }
    for (int e = 0; e < 9; e++) b.r[e] = r[e];
    // Torque is emptied like the force, so it acts in one step only.
    for (int i = 0; i < 3; i++) b.torque[i] = 0;
}

// Compares what a step writes. Mass, inverse mass, gravity and the body's own inverse inertia are
// inputs the model leaves alone, and they are not checked.
void expect_body(const body& want) {
    body got = read_body();
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(got.pos[i], want.pos[i]) << "position " << i;
        EXPECT_EQ(got.mom[i], want.mom[i]) << "momentum " << i;
        EXPECT_EQ(got.vel[i], want.vel[i]) << "velocity " << i;
        EXPECT_EQ(got.force[i], want.force[i]) << "force " << i;
        EXPECT_EQ(got.angular[i], want.angular[i]) << "angular momentum " << i;
        EXPECT_EQ(got.omega[i], want.omega[i]) << "angular velocity " << i;
        EXPECT_EQ(got.torque[i], want.torque[i]) << "torque " << i;
    }
    EXPECT_EQ(got.speed, want.speed);
    EXPECT_EQ(got.spin, want.spin);
    for (int e = 0; e < 9; e++) {
        EXPECT_EQ(got.r[e], want.r[e]) << "orientation " << e;
        EXPECT_EQ(got.world[e], want.world[e]) << "world inverse inertia " << e;
    }
}

void step(int32_t dt) { call(RIGID_STEP, STATE, (uint32_t)dt); }

// From rest, one step of dt = 1 unit (1/4096 s) under the set-up's gravity: the momentum gains
// -386 (the weight of a mass of 1.0 for that time), the velocity follows, and the position
// moves by the floor of -386 / 4096, which is -1, not the 0 of a truncation.
TEST_F(RigidBody, AStepFromRestFallsAndFloorsThePosition) {
    set_up(4096, 4096, 4096, 4096);
    step(1);
    EXPECT_EQ((int32_t)LW(STATE + 236 + 8), fx(-fx(0x182000, 4096), 1));
    EXPECT_EQ((int32_t)LW(STATE + 244), -386);
    EXPECT_EQ((int32_t)LW(STATE + 260), -386);
    EXPECT_EQ((int32_t)LW(STATE + 228), -1);
    EXPECT_EQ(LW(STATE + 220), 0u);
    EXPECT_EQ(LW(STATE + 224), 0u);
    // Taken from the model and not written as 386, since the length comes from a table lookup.
    EXPECT_EQ(LW(STATE + 268), model_length(0, 0, -386));
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(LW(STATE + 436 + 4 * i), 0u) << "gravity never stays in the force";
}

TEST_F(RigidBody, AStepOfZeroTimeOnlyRederivesAndEmptiesTheAccumulators) {
    set_up(4096, 4096, 4096, 4096);
    SW(STATE + 236, 5000);
    // 16.0 about z, and 6.0 x 16.0 = 96.0 is far above the spin limit, so the limit has to scale
    // the angular momentum even when no time passes.
    put_long(STATE + 304 + 16, 1 << 24);
    SW(STATE + 440, 777);
    put_long(STATE + 456, 123456789);
    body want = read_body();
    model_step(want, 0);
    step(0);
    expect_body(want);
    EXPECT_EQ(LW(STATE + 220), 0u);
    EXPECT_EQ(LW(STATE + 236), 5000u);
}

TEST_F(RigidBody, AnAsleepBodyKeepsEveryByteItsAccumulatorsIncluded) {
    std::vector<uint8_t> bytes(488);
    // Neighbouring bytes differ and the force and torque areas are not zero, so emptying the
    // accumulators or adding gravity would show.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (uint8_t)(i * 37 + 11);
    bytes[480] = 1;
    guest_write(STATE, bytes.data(), 488);
    step(102);
    EXPECT_EQ(guest_read(STATE, 488), bytes);
}

// The speed limit is 2304.0, exclusive: a speed the table gives as exactly 2304.0 stands;
// above it momentum and velocity are scaled by fixed_div(2304.0, speed). A sum of squares of
// 2^63 or more reads as the length 0x7FFFFFFF, which the limit scales by 18.
TEST_F(RigidBody, TheSpeedLimitHoldsAtItsEdgeAndBringsBackAnOverflowingLength) {
    struct row {
        const char* what;
        int32_t momentum[3];
    };
    const row rows[] = {
        {"exactly the limit", {0x900000, 0, 0}},
        {"just above", {0x901000, 0, 0}},
        {"far above on three axes", {-0x2000000, 0x1000000, 0x700000}},
        {"a sum of squares past 2^63", {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        set_up(4096, 4096, 4096, 4096);
        // With a mass of 1.0 and no gravity the velocity equals the planted momentum, which puts
        // the first row exactly on the limit.
        SW(STATE + 184, 0); // no gravity
        for (uint32_t i = 0; i < 3; i++) SW(STATE + 236 + 4 * i, (uint32_t)r.momentum[i]);
        body want = read_body();
        model_step(want, 102);
        step(102);
        expect_body(want);
    }
    // Both checks read what the last row left in the record, so the row that overflows has to stay
    // last.
    EXPECT_EQ(LW(STATE + 268), 0x900000u);
    EXPECT_EQ(LW(STATE + 236), 0x8FFFFFu) << "0x7FFFFFFF x 18 / 4096";
}

// Spin about z on an unrotated cube (inverse inertia 6.0). The limit is 4 pi a second,
// exclusive: with a table entry that gives exactly 0xC910 the spin stands; above it angular
// momentum and velocity are scaled. The turn adds w to m10 and takes it from m01, leaving the
// third column.
TEST_F(RigidBody, TheSpinLimitAndTheFirstOrderTurn) {
    // The smallest momentum that reaches the limit: 2196139 x 6 = 13176834, and 13176834 >> 8 =
    // 51472 = 0xC910; one less gives 51471.
    const int64_t at_limit = 2196139; // (6.0 x L) >> 28 = 0xC910
    set_up(4096, 4096, 4096, 4096);
    SW(STATE + 184, 0);
    // Lets the length lookup return the limit itself, so that the test sits on the edge and
    // doesn't depend on the table's rounding.
    SH(0x800B904Cu + 2 * 2526, 0xC910); // the entry of 0xC910^2 >> 20
    put_long(STATE + 320, at_limit);
    body want = read_body();
    model_step(want, 102);
    step(102);
    expect_body(want);
    EXPECT_EQ(LW(STATE + 424), 0xC910u);
    EXPECT_EQ(LW(STATE + 432), 0xC910u);
    EXPECT_EQ(long_at(STATE + 320), at_limit) << "not limited";
    // w = 13176832 x 102 >> 12 = 328134. Shifted by 8 that gives 1281 for m10, while -w floors to
    // -1282 for m01, so the two terms are not exact opposites.
    int64_t w = wide((int64_t)0xC910 * 256, 102, 12);
    EXPECT_EQ((int16_t)LHU(STATE + 272 + 6), (int16_t)(w >> 8)) << "m10";
    EXPECT_EQ((int16_t)LHU(STATE + 272 + 2), (int16_t)((-w) >> 8)) << "m01, the floor of -w / 256";
    EXPECT_EQ(LHU(STATE + 272 + 0), 4096u);
    EXPECT_EQ(LHU(STATE + 272 + 8), 4096u);
    EXPECT_EQ(LHU(STATE + 272 + 4), 0u);
    EXPECT_EQ(LHU(STATE + 272 + 10), 0u);
    EXPECT_EQ(LHU(STATE + 272 + 16), 4096u);

    SetUp();
    set_up(4096, 4096, 4096, 4096);
    SW(STATE + 184, 0);
    // Three times the momentum asks for three times the limit, so the scaling branch has to run.
    put_long(STATE + 320, 3 * at_limit);
    want = read_body();
    model_step(want, 102);
    step(102);
    expect_body(want);
    EXPECT_EQ(LW(STATE + 432), 0xC910u);
    EXPECT_LT(long_at(STATE + 320), 3 * at_limit) << "limited";
}

// Rotated, pushed and spun bodies over several steps of 25 ms against the model.
TEST_F(RigidBody, GeneralStatesFollowTheStepModel) {
    struct row {
        int32_t mass, size[3];
        int16_t r[9];
        int32_t force[3];
        int64_t torque[3], angular[3];
        int32_t momentum[3];
    };
    // The orientations are 45 degrees about z, 90 about x and -30 about z. The masses take both
    // branches of the inverse: 74.0 and 2122 / 4096 lie under 128.0, 2304.0 lies above it.
    const row rows[] = {
        {0x4A000, {units(4), units(2), units(1)}, {2896, -2896, 0, 2896, 2896, 0, 0, 0, 4096},
         {units(30), -units(7), units(100)}, {1ll << 30, -(3ll << 28), 5ll << 27}, {1ll << 33, 0, -(1ll << 32)},
         {units(50), units(-20), units(3)}},
        {2122, {units(1), units(1), units(1)}, {4096, 0, 0, 0, 0, -4096, 0, 4096, 0}, {0, 0, 0}, {0, 0, 1ll << 35},
         {7ll << 30, 1ll << 31, 0}, {-units(1), 0, units(2)}},
        {0x900000, {units(10), units(40), units(3)}, {3547, 2048, 0, -2048, 3547, 0, 0, 0, 4096},
         {units(-900), units(300), units(1000)}, {-(1ll << 40), 1ll << 38, 0}, {0, 0, 1ll << 40},
         {units(9000), 0, units(-3000)}},
    };
    for (const row& r : rows) {
        SetUp();
        set_up(r.mass, r.size[0], r.size[1], r.size[2]);
        // The world inverse in the record still belongs to the unrotated body; that does no harm,
        // as the step rebuilds it before using it.
        for (uint32_t e = 0; e < 9; e++) SH(STATE + 272 + 2 * e, (uint16_t)r.r[e]);
        for (uint32_t i = 0; i < 3; i++) {
            SW(STATE + 436 + 4 * i, (uint32_t)r.force[i]);
            put_long(STATE + 456 + 8 * i, r.torque[i]);
            put_long(STATE + 304 + 8 * i, r.angular[i]);
            SW(STATE + 236 + 4 * i, (uint32_t)r.momentum[i]);
        }
        body want = read_body();
        // The model goes on from its own result and is not read back from the guest, so a
        // difference in one step would carry into the next. The planted force and torque act in
        // step 0 only; after that gravity and the gathered momenta drive the body.
        for (int n = 0; n < 5; n++) {
            SCOPED_TRACE("step " + std::to_string(n));
            model_step(want, 102);
            step(102);
            expect_body(want);
        }
    }
}

} // namespace

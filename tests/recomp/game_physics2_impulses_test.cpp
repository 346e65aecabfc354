// The collision responses and the landing alignment: the contact impulse by body kind with
// and without friction, a separating contact untouched, a still one refreshed; the pair
// impulse's factor bytes by kinds, immovable bodies and free masses, the effect flags, the
// result of two immovable bodies; the landing alignment at its bound.
#include <gtest/gtest.h>

#include "tests/recomp/game_physics2_support.h"
#include "tests/support/guest_data.h"

namespace {

using namespace physics2_test;

constexpr uint32_t RECORD = 0x80180000u;

class Impulses : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        plant_maths_tables();
    }
    // A body of `kind` with a rigid body of mass 1.0 and no turning (its inverse inertia 0) at
    // x, moving at v; its momentum v too.
    uint32_t body(uint32_t i, uint8_t kind, int32_t x, std::array<int32_t, 3> v, bool state = true) {
        body_spec s;
        s.kind = kind;
        s.state = state;
        s.centre[0] = x;
        uint32_t b = make_body(i, s, false);
        if (state) {
            set_motion(state_of(b), {x, 0, 0}, v);
            for (uint32_t k = 0; k < 3; k++) SW(state_of(b) + 236 + 4 * k, (uint32_t)v[k]);
        }
        return b;
    }
    std::array<int32_t, 3> momentum(uint32_t b) {
        uint32_t s = state_of(b);
        return {(int32_t)LW(s + 236), (int32_t)LW(s + 240), (int32_t)LW(s + 244)};
    }
    std::array<int32_t, 3> velocity(uint32_t b) {
        uint32_t s = state_of(b);
        return {(int32_t)LW(s + 252), (int32_t)LW(s + 256), (int32_t)LW(s + 260)};
    }
    void track_record(uint32_t b, std::array<int32_t, 3> p, std::array<int32_t, 3> n) {
        SW(RECORD, b);
        for (uint32_t k = 0; k < 3; k++) {
            SW(RECORD + 4 + 4 * k, (uint32_t)p[k]);
            SW(RECORD + 20 + 4 * k, (uint32_t)n[k]);
        }
    }
};

// Against the floor at 10.0 a second: the factor 0.5 (1.3 for a sphere) of the approach over
// the mass; friction mu j against a sliding component above 1.0, none at or below it or with
// mu 0.
TEST_F(Impulses, TheContactImpulseByKindWithFriction) {
    struct row {
        uint8_t kind;
        int32_t vx, vy;
        uint32_t mu;
        int32_t j;
        bool friction;
    };
    const row rows[] = {
        {1, 0, 0, 4096, units(5), false},       {6, 0, 0, 4096, 5324 * 10, false},
        {3, units(10), 0, 4096, units(5), true}, {3, units(10), 0, 2048, units(5), true},
        {3, units(10), 0, 0, units(5), false},   {1, 4096, -4096, 4096, units(5), false},
        {1, 4097, 0, 4096, units(5), true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << (int)r.kind << " " << r.vx << " " << r.vy << " mu " << r.mu);
        SetUp();
        uint32_t b = body(0, r.kind, 0, {r.vx, r.vy, -units(10)});
        track_record(b, {0, 0, 0}, {0, 0, 4096});
        EXPECT_EQ((int32_t)call(CONTACT_IMPULSE, RECORD, r.mu), r.j);
        int32_t fx_part = 0;
        if (r.friction) {
            int32_t d = console_fixed_div(r.vx, (int32_t)model_length(r.vx, r.vy, 0));
            fx_part = fx(fx(-r.j, (int32_t)r.mu), d);
        }
        EXPECT_EQ(momentum(b), (std::array<int32_t, 3>{r.vx + fx_part, r.vy, -units(10) + r.j}));
        EXPECT_EQ(velocity(b), momentum(b)) << "refreshed from the momentum (mass 1.0)";
    }
}

// A contact moving away is untouched; one that is still takes the impulse path with j = 0:
// its velocities are rewritten from its momenta.
TEST_F(Impulses, SeparatingAndStillContacts) {
    uint32_t b = body(0, 1, 0, {0, 0, 1});
    track_record(b, {0, 0, 0}, {0, 0, 4096});
    SW(state_of(b) + 236, 999);
    EXPECT_EQ(call(CONTACT_IMPULSE, RECORD, 4096), 0u);
    EXPECT_EQ(velocity(b), (std::array<int32_t, 3>{0, 0, 1}));
    SW(state_of(b) + 260, 0);
    EXPECT_EQ(call(CONTACT_IMPULSE, RECORD, 4096), 0u);
    EXPECT_EQ(velocity(b), (std::array<int32_t, 3>{999, 0, 1})) << "rewritten from the momentum";
}

// A lever arm turns the impulse into spin: with an inverse inertia the effective mass grows
// and the angular momentum takes r x J (<< 8).
TEST_F(Impulses, ALeverArmAddsTurning) {
    uint32_t b = body(0, 1, 0, {0, 0, -units(10)});
    uint32_t s = state_of(b);
    for (uint32_t k = 0; k < 3; k++) {
        SW(s + 328 + 32 * k, 1u << 20); // identity with 20 fraction bits
        SW(s + 332 + 32 * k, 0);
    }
    track_record(b, {units(1), 0, 0}, {0, 0, 4096}); // the point 1.0 along x
    int32_t j = (int32_t)call(CONTACT_IMPULSE, RECORD, 0);
    // K = 1.0 + 1.0: a = r x n = (0, -1.0, 0), u = a, e = u x r = (0, 0, 1.0), q = 1.0.
    EXPECT_EQ(j, units(10) / 4) << "the target 5.0 over K = 2.0";
    EXPECT_EQ((int32_t)LW(s + 312), -(j << 8)) << "L.y = (r x J).y = -j";
    EXPECT_EQ((int32_t)LW(s + 416 + 4), (int32_t)((int64_t)(-(j << 8)) >> 8));
}

// The pair impulse: the factor byte by the two kinds, the closing speed over both masses,
// equal and opposite.
TEST_F(Impulses, ThePairFactorByKinds) {
    guest_write(PAIR_FACTORS, std::vector<uint8_t>{10, 13, 5, 20}.data(), 4);
    struct row {
        uint8_t a, b;
        int32_t factor;
    };
    const row rows[] = {{3, 3, 10}, {4, 4, 13}, {3, 4, 5}, {4, 3, 5}, {3, 1, 20}, {0, 6, 20}, {6, 6, 20}};
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << (int)r.a << "-" << (int)r.b);
        uint32_t a = body(0, r.a, 0, {units(10), 0, 0}), b = body(1, r.b, units(10), {0, 0, 0});
        SW(RECORD, a);
        SW(RECORD + 4, b);
        for (uint32_t k = 0; k < 6; k++) SW(RECORD + 8 + 4 * k, 0);
        SW(RECORD + 24, (uint32_t)-4096); // from B toward A
        int32_t k = console_fixed_div(r.factor * 4096, 40960);
        int32_t j = console_fixed_div(fx(-k, -units(10)), 8192);
        EXPECT_EQ((int32_t)call(PAIR_IMPULSE, RECORD), j);
        EXPECT_EQ(momentum(a)[0], units(10) - fx(j, 4096));
        EXPECT_EQ(momentum(b)[0], fx(j, 4096));
    }
}

// A body without a rigid body is a wall, or with flag 0x02 / 0x04 a free mass of its weight
// (100 adds 15810 to K; 0 ends the call); flag 0x20 keeps a body's momentum, 0x40 also
// multiplies the other's impulse by 4 (10 for a point car); two immovable bodies give -4097.
TEST_F(Impulses, ImmovableBodiesFreeMassesAndEffectFlags) {
    guest_write(PAIR_FACTORS, std::vector<uint8_t>{10, 10, 10, 10}.data(), 4);
    auto pair = [](uint32_t a, uint32_t b) {
        SW(RECORD, a);
        SW(RECORD + 4, b);
        for (uint32_t k = 0; k < 6; k++) SW(RECORD + 8 + 4 * k, 0);
        SW(RECORD + 24, (uint32_t)-4096);
    };
    struct row {
        uint32_t b_flags, weight;
        int32_t j;
    };
    const row rows[] = {{0, 0, units(10)}, {0x2, 100, console_fixed_div(units(10), 4096 + 15810)},
                        {0x4, 100, console_fixed_div(units(10), 4096 + 15810)}, {0x2, 0, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.b_flags << " " << r.weight);
        uint32_t a = body(0, 3, 0, {units(10), 0, 0}), b = body(1, 0, units(10), {0, 0, 0}, false);
        SW(b + 4, r.b_flags);
        SW(b + 140, r.weight);
        pair(a, b);
        EXPECT_EQ((int32_t)call(PAIR_IMPULSE, RECORD), r.j);
        EXPECT_EQ(momentum(a)[0], units(10) - r.j);
    }
    struct flag_row {
        uint32_t a_flags, b_flags;
        uint8_t b_kind;
        int32_t a_gain, b_gain; // in units of j
    };
    const flag_row flags[] = {{0x20, 0, 3, 0, 1}, {0x40, 0, 3, 0, 4}, {0x40, 0, 4, 0, 10}, {0, 0x40, 3, 4, 0},
                              {0x20, 0x20, 3, 0, 0}};
    for (const flag_row& f : flags) {
        SCOPED_TRACE(::testing::Message() << std::hex << f.a_flags << " " << f.b_flags << " " << (int)f.b_kind);
        uint32_t a = body(0, 3, 0, {units(10), 0, 0}), b = body(1, f.b_kind, units(10), {0, 0, 0});
        SW(a + 4, f.a_flags);
        SW(b + 4, f.b_flags);
        pair(a, b);
        int32_t j = (int32_t)call(PAIR_IMPULSE, RECORD);
        EXPECT_EQ(j, units(5));
        EXPECT_EQ(momentum(a)[0], units(10) - f.a_gain * j);
        EXPECT_EQ(momentum(b)[0], f.b_gain * j);
    }
    // Moving apart: nothing; neither body movable: -4097, nothing written.
    uint32_t a = body(0, 3, 0, {-units(1), 0, 0}), b = body(1, 3, units(10), {0, 0, 0});
    pair(a, b);
    EXPECT_EQ(call(PAIR_IMPULSE, RECORD), 0u);
    EXPECT_EQ(momentum(a)[0], -units(1));
    a = body(0, 0, 0, {0, 0, 0}, false);
    b = body(1, 0, units(10), {0, 0, 0}, false);
    pair(a, b);
    EXPECT_EQ((int32_t)call(PAIR_IMPULSE, RECORD), -4097) << "kept: the world step ignores it";
}

// ---------------------------------------------------------------------------
// Landing alignment

class Landing : public Impulses {
protected:
    uint32_t state = STATES;
    void land(uint32_t axis, std::array<int32_t, 3> n) {
        SW(SANDBOX_SP + 16, (uint32_t)n[2]);
        SW(SANDBOX_SP + 20, 0x1234);
        call(LANDING, state, axis, (uint32_t)n[0], (uint32_t)n[1]);
    }
    std::array<int16_t, 9> orientation(void) {
        std::array<int16_t, 9> m;
        for (uint32_t e = 0; e < 9; e++) m[e] = (int16_t)LHU(state + 272 + 2 * e);
        return m;
    }
    void unrotated(void) {
        const int16_t m[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
        for (uint32_t e = 0; e < 9; e++) SH(state + 272 + 2 * e, (uint16_t)m[e]);
        for (uint32_t k = 0; k < 3; k++) {
            SW(state + 304 + 8 * k, 0);
            SW(state + 308 + 8 * k, k + 1);
        }
    }
};

// Straight down onto (0, 0, 1): the angular momentum keeps its z part exactly, the unrotated
// body stays; the x axis (perpendicular) leaves the orientation too.
TEST_F(Landing, OnlyTheSpinAboutTheNormalStays) {
    for (uint32_t axis : {2u, 0u}) {
        unrotated();
        land(axis, {0, 0, 4096});
        EXPECT_EQ(LW(state + 304), 0u);
        EXPECT_EQ(LW(state + 308), 0u);
        EXPECT_EQ(LW(state + 316), 0u);
        EXPECT_EQ(LW(state + 320), 0u);
        EXPECT_EQ(LW(state + 324), 3u) << axis;
        EXPECT_EQ(orientation(), (std::array<int16_t, 9>{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}));
    }
}

// Within 60 degrees the axis becomes the normal and the others lose their share along it:
// a dot of 2048 aligns, 2047 does not; only the axis byte's low byte counts (0x100 is x).
TEST_F(Landing, TheAxisAlignsWithinSixtyDegrees) {
    unrotated();
    land(2, {0, -2896, 2896});
    EXPECT_EQ(orientation(), (std::array<int16_t, 9>{4096, 0, 0, 0, 2049, -2896, 0, 2048, 2896}));
    unrotated();
    land(255, {0, 3547, 2048});
    EXPECT_EQ(orientation()[8], 2048) << "cos 60 degrees aligns";
    unrotated();
    land(3, {0, 3548, 2047});
    EXPECT_EQ(orientation()[8], 4096) << "2047 does not";
    unrotated();
    land(0x100, {2896, 0, 2896});
    EXPECT_EQ(orientation(), (std::array<int16_t, 9>{2896, 0, -2047, 0, 4096, 0, 2896, 0, 2049})) << "the x axis";
}

} // namespace

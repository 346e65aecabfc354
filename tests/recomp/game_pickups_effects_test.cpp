// Pick-up effects on a car: the start and the end over a table of factors and offsets
// (products and quotients as the game rounds them, a zero factor), the push through the car's
// orientation, the flag table with the real charge poster, the unlock copies and the input
// module's calls, the per-player update's time-outs, and held effects ended without an undo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_pickups_support.h"
#include "tests/recomp/game_system_support.h"
#include "tests/support/param_print.h"

using namespace pickups_test;
using game_system::call;
using physics_test::fx;

namespace {

// Game address where the tests plant the effect type they build; effect records point back to it,
// so planting again changes the type for every record that names it.
constexpr uint32_t TYPE_AT = 0x80110000u;

// Fixture with three cars, six effect lists and recorders around three game routines. The
// recorders pass each call on to the real routine, so tests can check both the order of calls and
// their effect on memory.
class PickupEffects : public PickupsTest {
protected:
    std::vector<std::string> calls; // "slot208(a0,a1)", "input(a0,a1)", "handling"
    void SetUp() override {
        start();
        make_driver(0);
        make_driver(1);
        make_driver(2);
        // One list head per car index, 0 to 5; the word straight after these six belongs to
        // something else, which the last but one test relies on.
        for (uint32_t p = 0; p < 6; p++) SW(EFFECT_LISTS + 4 * p, call(LIST_CREATE));
        SB(HUD_PLAYER_COUNT, 2);
        SB(0x800D0E64u, 0); // the HUD players show actors 0 and 1
        SB(0x800D0E65u, 1);
        // Points the entry at +208 to the default routine, so that a call made through the table
        // reaches the recorder set on the next line.
        SW(ENGINE_TABLE + 208, DEFAULT_SLOT);
        record_through(DEFAULT_SLOT, "slot208");
        record_through(INPUT_EMPTY, "input");
        // The real routine has to be fetched before the fake takes its slot; fetched afterwards,
        // the fake would call itself without end.
        void (*real_handling)(void) = *psx_slot(HANDLING);
        sandbox_fake(HANDLING, [this, real_handling](const sandbox_args& a) {
            // Logs 0 for actor 0 and 1 for any other actor, so a recompute of car 2 would also
            // read "handling(1)".
            calls.push_back("handling(" + std::to_string(a.a[0] == actor(0) ? 0 : 1) + ")");
            // The real routine reads its argument from register a0, not from a C parameter, so the
            // register is loaded again just before the call.
            R[4] = a.a[0];
            real_handling();
        });
    }
    // Records the routine's two arguments, then runs it.
    void record_through(uint32_t addr, const std::string& name) {
        void (*real)(void) = *psx_slot(addr);
        // The name and the real routine are captured by value because this function has returned
        // by the time the fake runs.
        sandbox_fake(addr, [this, name, real](const sandbox_args& a) {
            calls.push_back(name + "(" + std::to_string(a.a[0]) + "," + std::to_string(a.a[1]) + ")");
            R[4] = a.a[0];
            R[5] = a.a[1];
            real();
        });
    }
    // An effect record of `type` taken at `time` on player p's list, as the take leaves it.
    uint32_t list_effect(uint32_t p, uint32_t type, uint32_t time, uint8_t held) {
        // Twelve bytes: the type's address at +0, the time at +4 and the held byte at +9. This
        // only lists the effect and does not start it, so a test that expects an undo must call
        // EFFECT_START itself.
        uint32_t e = call(HEAP_ALLOC, 12);
        SW(e, type);
        SW(e + 4, time);
        SB(e + 8, 0);
        SB(e + 9, held);
        call(LIST_ADD, effect_list(p), e);
        return e;
    }
};

// One scaled word: its value before, the factor, after the start and after the end.
struct scale_case {
    const char* what;
    // Factors are fixed point with 4096 as 1.0. The end divides the started value, not the
    // original word, so what was lost in rounding at the start stays lost.
    int32_t word, factor, started, ended;
};
std::ostream& operator<<(std::ostream& os, const scale_case& c) { return os << c.what; }

// Worked rows: 4095 x 0.5 = 2047.5 is cut to 2047, and 2047 / 0.5 gives 4094. The factor -0x90800
// is -144.5, so 300000 becomes -43350000; the way back divides by -145 and gives 298965 instead of
// 300000.
const scale_case SCALE_CASES[] = {
    {"one leaves the word", 123456, 4096, 123456, 123456},
    {"a half truncates, the way back doubles the truncated value", 4095, 2048, 2047, 4094},
    {"a negative word and factor", -5000, -4096, 5000, -5000},
    {"a factor beyond 128 divides by its whole part", 100000, 0x100000, 25600000, 100000},
    {"a factor below -128 divides by its whole part, rounded down", 300000, -0x90800, -43350000, 298965},
    {"zero zeroes the word and the way back divides by zero", 1000, 0, 0, -4097},
    {"a small factor rounds both ways", 7, 1, 0, 0},
};

class PickupEffectScales : public PickupEffects, public ::testing::WithParamInterface<scale_case> {};

TEST_P(PickupEffectScales, EveryScaledWordTakesTheFactorAndGivesItBack) {
    const scale_case& c = GetParam();
    // The model of the game's rounding agrees with the table.
    ASSERT_EQ(fx(c.word, c.factor), c.started);
    // A wrong table row or model stops the test here, before a mismatch could be blamed on the
    // game's routines.
    ASSERT_EQ(console_fixed_div(c.started, c.factor), c.ended);
    for (uint32_t k = 0; k < 24; k++) {
        SCOPED_TRACE("scale " + std::to_string(k) + " on +" + std::to_string(SCALED_OFFSETS[k]));
        // Sets the car up again for each word, so that a pass does not begin with the previous
        // pass's result, which need not equal the starting value.
        make_driver(0);
        type_spec t("gyro");
        t.scales[k] = c.factor;
        plant_type(TYPE_AT, t);
        SW(actor(0) + SCALED_OFFSETS[k], (uint32_t)c.word);
        // The neighbours of the mass parameter: every other scaled word keeps its value.
        std::vector<uint32_t> before(24);
        // The snapshot is taken after the tested word is written and before the start, so any
        // difference in another word comes from the start itself.
        for (uint32_t j = 0; j < 24; j++) before[j] = LW(actor(0) + SCALED_OFFSETS[j]);
        call(EFFECT_START, TYPE_AT, actor(0));
        EXPECT_EQ((int32_t)LW(actor(0) + SCALED_OFFSETS[k]), c.started);
        for (uint32_t j = 0; j < 24; j++)
            EXPECT_TRUE(j == k || LW(actor(0) + SCALED_OFFSETS[j]) == before[j]) << "word " << j;
        call(EFFECT_END, TYPE_AT, actor(0));
        EXPECT_EQ((int32_t)LW(actor(0) + SCALED_OFFSETS[k]), c.ended);
    }
    // The word +1600 takes the base factor the same way.
    make_driver(0);
    type_spec t("gyro");
    t.base_scale = c.factor;
    plant_type(TYPE_AT, t);
    SW(actor(0) + A_STEERING, (uint32_t)c.word);
    call(EFFECT_START, TYPE_AT, actor(0));
    EXPECT_EQ((int32_t)LW(actor(0) + A_STEERING), c.started);
    call(EFFECT_END, TYPE_AT, actor(0));
    EXPECT_EQ((int32_t)LW(actor(0) + A_STEERING), c.ended);
}
INSTANTIATE_TEST_SUITE_P(Factors, PickupEffectScales, ::testing::ValuesIn(SCALE_CASES));

TEST_F(PickupEffects, ByteOffsetsWrapBothWays) {
    type_spec t("gyro");
    // Sums are kept modulo 256: 250 + 10 = 260 leaves 4, 3 + 255 = 258 leaves 2 and 200 + 128 =
    // 328 leaves 72. Subtracting wraps back the same way, 4 - 10 giving 250, so unlike the scaled
    // words the bytes come back exactly.
    t.offsets = {{1, 10, 255, 128}};
    plant_type(TYPE_AT, t);
    const uint8_t before[4] = {0, 250, 3, 200};
    for (uint32_t i = 0; i < 4; i++) SB(actor(0) + A_BYTES + i, before[i]);
    call(EFFECT_START, TYPE_AT, actor(0));
    const uint8_t started[4] = {1, 4, 2, 72};
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(LBU(actor(0) + A_BYTES + i), started[i]) << i;
    call(EFFECT_END, TYPE_AT, actor(0));
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(LBU(actor(0) + A_BYTES + i), before[i]) << i;
}

TEST_F(PickupEffects, ThePushUsesTheMassBeforeTheEffectTurnedByTheOrientation) {
    type_spec t("turbo");
    t.push = {{40960, 8192, -4096, 777}};
    // The doubled mass shows which mass the push uses: with the old mass of 3 the local x change
    // is 10 x 3 = 30, with the new one it would be 60.
    t.scales[0] = 8192; // the mass parameter doubles
    plant_type(TYPE_AT, t);
    uint32_t a = actor(0);
    SW(a + A_MASS, 3 * 4096);
    SW(a + A_MASS_PARAMETER, 3 * 4096);
    // A quarter turn about z: the car's x axis points along world y.
    const int16_t r[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096};
    // Nine 16-bit elements, row by row. The local change (30, 6, -3) gives world x = -6 from the
    // first row, y = 30 from the second and z = -3 from the third.
    for (uint32_t e = 0; e < 9; e++) SH(a + A_ORIENTATION + 2 * e, (uint16_t)r[e]);
    // Momentum starts at 1000, 2000 and 3000 rather than zero, so the checks can tell a push that
    // is added from one that overwrites.
    for (uint32_t i = 0; i < 3; i++) SW(a + A_MOMENTUM + 4 * i, 1000 * (i + 1));
    call(EFFECT_START, TYPE_AT, a);
    // The local change (10, 2, -1) x 3 turned: (-6, 30, -3) in the world.
    EXPECT_EQ((int32_t)LW(a + A_MOMENTUM), 1000 - 6 * 4096);
    EXPECT_EQ((int32_t)LW(a + A_MOMENTUM + 4), 2000 + 30 * 4096);
    EXPECT_EQ((int32_t)LW(a + A_MOMENTUM + 8), 3000 - 3 * 4096);
    // The body takes the scaled mass parameter with its reciprocal after the recompute.
    EXPECT_EQ(LW(a + A_MASS), 6u * 4096);
    EXPECT_EQ((int32_t)LW(a + A_INVERSE_MASS), console_fixed_div(4096, 6 * 4096));
    EXPECT_EQ(calls, std::vector<std::string>{"handling(0)"});
    call(EFFECT_END, TYPE_AT, a);
    // The end divides the mass parameter by 2 again, and its recompute carries the 3.0 into the
    // body's mass.
    EXPECT_EQ(LW(a + A_MASS), 3u * 4096);
    EXPECT_EQ((int32_t)LW(a + A_MOMENTUM), 1000 - 6 * 4096) << "the push stays";
}

// One flag bit: the bytes it raises, the toughness after the start, the calls it makes at the
// start and at the end.
struct flag_case {
    const char* what;
    uint32_t flags;
    std::vector<uint32_t> bytes; // actor bytes that become 1
    uint32_t toughness;          // after the start (the car starts at 1.0)
    std::vector<std::string> start_calls, end_calls;
};
std::ostream& operator<<(std::ostream& os, const flag_case& c) { return os << c.what; }

// Flag 0x4 is left out, also from "every byte" (0x7B is 0x7F without it), because it changes the
// charge count and has its own test; 0x1000000 and 0x2000000 are covered by the unlock test. The
// six top bits make calls at the start and none at the end.
const flag_case FLAG_CASES[] = {
    {"0x1 brake damping", 0x1, {A_EFFECT_01}, 4096, {}, {}},
    {"0x2 the unfilled service slot", 0x2, {}, 4096, {"slot208(1,1)"}, {"slot208(1,0)"}},
    {"0x8", 0x8, {A_EFFECT_08}, 4096, {}, {}},
    {"0x10 ten times as tough", 0x10, {A_EFFECT_10}, 40960, {}, {}},
    {"0x20", 0x20, {A_EFFECT_20}, 4096, {}, {}},
    {"0x40", 0x40, {A_EFFECT_40}, 4096, {}, {}},
    {"every byte", 0x7B, {A_EFFECT_01, A_EFFECT_08, A_EFFECT_10, A_EFFECT_20, A_EFFECT_40}, 40960,
     {"slot208(1,1)"}, {"slot208(1,0)"}},
    {"the input module's six", 0xFC000000u, {}, 4096,
     {"input(1,3)", "input(1,4)", "input(1,5)", "input(1,6)", "input(1,7)", "input(1,8)"}, {}},
    {"the meaningless middle bits", 0x00FFFF80u, {}, 4096, {}, {}},
};

class PickupEffectFlags : public PickupEffects, public ::testing::WithParamInterface<flag_case> {};

TEST_P(PickupEffectFlags, TheStartRaisesAndTheEndClears) {
    const flag_case& c = GetParam();
    type_spec t("gyro");
    t.flags = c.flags;
    plant_type(TYPE_AT, t);
    uint32_t a = actor(1);
    const uint32_t bytes[5] = {A_EFFECT_01, A_EFFECT_08, A_EFFECT_10, A_EFFECT_20, A_EFFECT_40};
    call(EFFECT_START, TYPE_AT, a);
    for (uint32_t b : bytes) {
        bool raised = std::find(c.bytes.begin(), c.bytes.end(), b) != c.bytes.end();
        EXPECT_EQ(LBU(a + b), raised ? 1u : 0u) << "byte +" << b;
    }
    EXPECT_EQ(LW(a + A_TOUGHNESS), c.toughness);
    std::vector<std::string> want = c.start_calls;
    // The handling recompute is expected last, after the calls that the flags make, and once for
    // each start and each end, even when no flag makes a call.
    want.push_back("handling(1)");
    EXPECT_EQ(calls, want);
    // Drops the start's calls so that the comparison below sees the end's calls alone.
    calls.clear();
    call(EFFECT_END, TYPE_AT, a);
    for (uint32_t b : bytes) EXPECT_EQ(LBU(a + b), 0u) << "byte +" << b;
    EXPECT_EQ(LW(a + A_TOUGHNESS), 4096u);
    want = c.end_calls;
    want.push_back("handling(1)");
    EXPECT_EQ(calls, want);
}
INSTANTIATE_TEST_SUITE_P(Bits, PickupEffectFlags, ::testing::ValuesIn(FLAG_CASES));

TEST_F(PickupEffects, AChargeGainPostsTheHudMessageUpToTen) {
    type_spec t("sticky");
    t.flags = 0x4;
    plant_type(TYPE_AT, t);
    set_clock(7000);
    uint32_t charge = CHARGES + 12; // player 1's gauge record
    for (uint32_t i = 0; i < 12; i++) SB(charge + i, 0);
    // One below the limit, so the first start gains a charge and the second meets the limit of
    // ten.
    SB(actor(1) + A_CHARGES, 9);
    call(EFFECT_START, TYPE_AT, actor(1));
    EXPECT_EQ(LBU(actor(1) + A_CHARGES), 10u);
    EXPECT_EQ(LW(charge), 7000u) << "stamped";
    EXPECT_EQ(LBU(charge + 4), 9u) << "the lit segments before the gain";
    EXPECT_EQ(LBU(charge + 5), 1u) << "one gained";
    EXPECT_EQ(LBU(charge + 7), 1u) << "the lamp on";
    // Wiping the record makes a second message visible: if one were posted, the stamp would read
    // 7000 again instead of 0.
    for (uint32_t i = 0; i < 12; i++) SB(charge + i, 0);
    call(EFFECT_START, TYPE_AT, actor(1));
    EXPECT_EQ(LBU(actor(1) + A_CHARGES), 10u) << "at ten nothing more";
    EXPECT_EQ(LW(charge), 0u) << "and no message";
    call(EFFECT_END, TYPE_AT, actor(1));
    EXPECT_EQ(LBU(actor(1) + A_CHARGES), 10u) << "the end takes no charge back";
}

TEST_F(PickupEffects, UnlockPickupsGrantTheLocalPlayersTheirCars) {
    SH(UNLOCK_CAR, 33);
    SH(UNLOCK_CAR + 2, 47);
    struct unlock_case {
        uint32_t car, flags, human;
        int16_t taken[4];
    };
    // The slot written is 2 x unlock + car: car 1 with the second unlock fills slot 3. Car 2 fills
    // none although it is a local player's, and car 0 fills none when it is not.
    const unlock_case cases[] = {
        {0, 0x1000000, 1, {33, -1, -1, -1}}, {1, 0x1000000, 1, {-1, 33, -1, -1}},
        {0, 0x2000000, 1, {-1, -1, 47, -1}}, {1, 0x3000000, 1, {-1, 33, -1, 47}},
        {2, 0x3000000, 1, {-1, -1, -1, -1}}, {0, 0x3000000, 0, {-1, -1, -1, -1}},
    };
    for (const unlock_case& c : cases) {
        SCOPED_TRACE("car " + std::to_string(c.car) + " flags " + std::to_string(c.flags));
        // Every slot goes back to -1 because an earlier case may have filled it.
        for (uint32_t k = 0; k < 4; k++) SH(UNLOCK_TAKEN + 2 * k, 0xFFFF);
        make_driver(c.car);
        SW(actor(c.car) + A_FLAGS, c.human);
        type_spec t("magnet");
        // The top bit adds an input module call to each case, which shows whether that call
        // depends on the local player's flag; car 2 still gets it while taking no unlock.
        t.flags = c.flags | 0x80000000u;
        plant_type(TYPE_AT, t);
        calls.clear();
        call(EFFECT_START, TYPE_AT, actor(c.car));
        for (uint32_t k = 0; k < 4; k++) EXPECT_EQ((int16_t)LHU(UNLOCK_TAKEN + 2 * k), c.taken[k]) << k;
        bool input = std::find(calls.begin(), calls.end(), "input(" + std::to_string(c.car) + ",8)") != calls.end();
        EXPECT_EQ(input, c.human != 0) << "the input module's call for a local player's car only";
    }
}

TEST_F(PickupEffects, ACarNotDrivenByAPlayerIsLeftAlone) {
    type_spec t("gyro");
    t.flags = 0x7F;
    t.scales[3] = 8192;
    t.push = {{4096, 0, 0, 0}};
    plant_type(TYPE_AT, t);
    // In these modes both the start and the end must do nothing. The whole 2352-byte actor is
    // compared, so a stray write outside the known effect fields is caught too.
    for (uint32_t mode : {0u, 1u, 3u}) {
        make_driver(0);
        SB(actor(0) + A_MODE, mode);
        std::vector<uint8_t> before(2352);
        for (uint32_t i = 0; i < 2352; i++) before[i] = (uint8_t)LBU(actor(0) + i);
        call(EFFECT_START, TYPE_AT, actor(0));
        call(EFFECT_END, TYPE_AT, actor(0));
        for (uint32_t i = 0; i < 2352; i++) ASSERT_EQ(LBU(actor(0) + i), before[i]) << "mode " << mode << " +" << i;
    }
    // The log is not cleared between modes, so this one check covers all three.
    EXPECT_TRUE(calls.empty());
}

TEST_F(PickupEffects, TheUpdateEndsATimedEffectOnceItsTimeIsOver) {
    struct timing {
        const char* what;
        uint32_t duration, start, now;
        bool ended;
    };
    // An effect ends when the time passed is more than duration x 1000 milliseconds: 8000 - 5000 =
    // 3000 is not more than 3000, but 3001 is. For the clock set back, 4999 - 5000 taken as
    // unsigned is 4294967295, which also counts as over.
    const timing cases[] = {
        {"no duration, the same millisecond", 0, 5000, 5000, false},
        {"no duration, one millisecond later", 0, 5000, 5001, true},
        {"exactly its seconds", 3, 5000, 8000, false},
        {"one millisecond more", 3, 5000, 8001, true},
        {"a clock set back", 3, 5000, 4999, true},
    };
    for (const timing& c : cases) {
        SCOPED_TRACE(c.what);
        make_driver(2);
        type_spec t("gyro");
        t.duration = c.duration;
        t.flags = 0x10;
        plant_type(TYPE_AT, t);
        // The effect is really started here, raising its 0x10 byte, so that the undo at its end
        // can be seen.
        call(EFFECT_START, TYPE_AT, actor(2));
        uint32_t e = list_effect(2, TYPE_AT, c.start, 0);
        freed.clear();
        SB(actor(2) + A_ICON, 4);
        call(EFFECT_UPDATE, c.now, 2);
        EXPECT_EQ(list_items(effect_list(2)).size(), c.ended ? 0u : 1u);
        EXPECT_EQ(LBU(actor(2) + A_EFFECT_10), c.ended ? 0u : 1u) << "undone when it ends";
        EXPECT_EQ(std::count(freed.begin(), freed.end(), e), c.ended ? 1 : 0);
        EXPECT_EQ(LBU(actor(2) + A_ICON), 4u) << "the icon goes at the next update";
        // A second update at the same time: with the list now empty it clears the icon, while an
        // effect still running keeps it.
        call(EFFECT_UPDATE, c.now, 2);
        EXPECT_EQ(LBU(actor(2) + A_ICON), c.ended ? 0u : 4u);
        // Ends the effect if it survived, so the next case begins with an empty list.
        call(EFFECTS_END, actor(2));
    }
}

TEST_F(PickupEffects, AHeldEffectFollowsTheClockAndEndsWithoutAnUndo) {
    type_spec t("boing");
    t.duration = 1;
    t.flags = 0x7B;
    // A zero factor betrays any undo: dividing by it would change the word at +1624, which is set
    // to 5000 below.
    t.scales[5] = 0;
    t.base_scale = 0;
    t.offsets = {{1, 2, 3, 4}};
    t.held = 1;
    plant_type(TYPE_AT, t);
    uint32_t a = actor(1);
    SW(a + 1624, 5000);
    std::vector<uint8_t> before(2352);
    for (uint32_t i = 0; i < 2352; i++) before[i] = (uint8_t)LBU(a + i);
    uint32_t e = list_effect(1, TYPE_AT, 100, 1);
    set_clock(90000);
    // Recorded at 100 with one second to run, a timed effect would be long over at 90000.
    call(EFFECT_UPDATE, 90000, 1);
    EXPECT_EQ(LW(e + 4), 90000u) << "its time follows the clock";
    EXPECT_EQ(list_items(effect_list(1)), std::vector<uint32_t>{e}) << "never runs out";
    EXPECT_EQ(call(HOLDS, 1), 1u);
    EXPECT_EQ(call(HOLDS, 0), 0u);
    // Its end, through the reset's end of every effect, takes nothing back that it never gave.
    calls.clear();
    call(EFFECTS_END, a);
    EXPECT_TRUE(list_items(effect_list(1)).empty());
    EXPECT_EQ(std::count(freed.begin(), freed.end(), e), 1);
    EXPECT_TRUE(calls.empty()) << "no slot call, no recompute";
    for (uint32_t i = 0; i < 2352; i++) ASSERT_EQ(LBU(a + i), before[i]) << "+" << i;
    // Nor through the drop of the held item.
    uint32_t timed = list_effect(1, TYPE_AT - 0x100, 0, 0);
    e = list_effect(1, TYPE_AT, 0, 2);
    call(DROP_HELD, a);
    EXPECT_EQ(list_items(effect_list(1)), std::vector<uint32_t>{timed});
    for (uint32_t i = 0; i < 2352; i++) ASSERT_EQ(LBU(a + i), before[i]) << "+" << i;
    // The timed effect is still listed, yet it does not count as a held item.
    EXPECT_EQ(call(HOLDS, 1), 0u);
}

TEST_F(PickupEffects, AnyNonZeroHeldByteIsAHeldItem) {
    type_spec t("boing");
    t.duration = 0;
    t.scales[2] = 0;
    plant_type(TYPE_AT, t);
    SW(actor(0) + 1612, 777);
    // The held byte is 2 instead of 1, and the time of 0 with no duration would end a timed effect
    // at once when the clock reads 5000.
    uint32_t e = list_effect(0, TYPE_AT, 0, 2);
    set_clock(5000);
    call(EFFECT_UPDATE, 5000, 0);
    EXPECT_EQ(list_items(effect_list(0)), std::vector<uint32_t>{e}) << "never started, so never timed out";
    EXPECT_EQ(LW(e + 4), 5000u);
    EXPECT_EQ(call(HOLDS, 0), 1u);
    call(EFFECTS_END, actor(0));
    EXPECT_EQ(LW(actor(0) + 1612), 777u) << "no undo (a division by the zero factor)";
}

TEST_F(PickupEffects, ACarIndexPastTheSixHasNoEffectList) {
    // The words after the six lists (the frame-rate history) hold what looks like a list.
    uint32_t fake_head = 0x80109800u, node = fake_head + 0x10, effect = fake_head + 0x20;
    SW(fake_head, node);
    SW(node, effect);
    SW(node + 4, 0);
    SW(node + 8, 0);
    SH(node + 12, 1);
    SW(effect, TYPE_AT);
    SW(effect + 4, 0);
    // A zero held byte makes this look like a started effect, so an end that followed the word
    // would free it and call the recompute, and the checks below would show both.
    SB(effect + 9, 0);
    plant_type(TYPE_AT, type_spec("gyro"));
    // Offset 24 is 6 x 4, the word that car index 6 would reach if the index were not checked.
    SW(EFFECT_LISTS + 24, fake_head);
    make_driver(2);
    SB(actor(2) + A_INDEX, 6);
    freed.clear();
    call(EFFECTS_END, actor(2));
    EXPECT_EQ(call(HOLDS, 6), 0u);
    EXPECT_TRUE(freed.empty());
    EXPECT_EQ(LW(fake_head), node) << "the word is not taken for a list";
    EXPECT_TRUE(calls.empty());
}

TEST_F(PickupEffects, EndingEveryEffectUndoesTheStartedOnesInListOrder) {
    type_spec a("gyro"), b("boing");
    a.scales[4] = 8192;
    b.scales[4] = 2048;
    plant_type(TYPE_AT, a);
    plant_type(TYPE_AT + 0x100, b);
    // The word that scales[4] acts on. Its odd value reveals the order: undoing a first would give
    // 1001 / 2 = 500, then 500 / 0.5 = 1000, one short.
    SW(actor(0) + 1620, 1001);
    call(EFFECT_START, TYPE_AT, actor(0));
    call(EFFECT_START, TYPE_AT + 0x100, actor(0));
    // Listed in the order they were started, so the later one stands at the front and is undone
    // first.
    list_effect(0, TYPE_AT, 0, 0);
    list_effect(0, TYPE_AT + 0x100, 0, 0);
    EXPECT_EQ(LW(actor(0) + 1620), 1001u);
    call(EFFECTS_END, actor(0));
    // b's end first (newest first): 1001 / 0.5 = 2002, then a's: 2002 / 2 = 1001.
    EXPECT_EQ(LW(actor(0) + 1620), 1001u);
    EXPECT_TRUE(list_items(effect_list(0)).empty());
}

} // namespace

// The car impact passes: the contact pass against the crash speed of the car's toughness (a
// table of toughness, up term and speed), the pair pass's rules over real props and cars,
// and a crash through the real world step and the real crash routine whose loose bodies reach
// the real engine service +184.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/recomp/game_pickups_support.h"
#include "tests/recomp/game_system_support.h"
#include "tests/support/param_print.h"

using namespace pickups_test;
using game_system::call;
using physics_test::fx;
using physics_test::units;

namespace {

constexpr uint32_t CONTACT = 0x80108000u, PAIR = 0x80108100u, OTHER_CAR_BODY = 0x80108200u;
constexpr uint32_t CAR_OBJECTS = 0x8011D3C0u;
constexpr uint32_t CONTACT_TABLE = 0x8012C6ECu, PAIR_TABLE = 0x8012C96Cu;
constexpr uint32_t CONTACT_COUNT = 0x800D2674u, PAIR_COUNT = 0x800D2676u, WORLD_STEP = 0x8004DE6Cu;
constexpr uint32_t PHYSICS_STEP = 0x8005148Cu;

// The crash speed of toughness t as the game computes it.
int32_t crash_speed(int32_t t) {
    int32_t k = console_fixed_div(0xB0000, 0xA000);
    int32_t offset = fx(k, 120 << 12);
    if (t < 4096) return offset + fx(k, -40 * 4096) + fx(t - 1024, console_fixed_div(fx(k, 40 << 12), 3072));
    return offset + fx(t - 4096, console_fixed_div(fx(k, 140 << 12), 12288));
}

class Impacts : public PickupsTest {
protected:
    std::vector<std::string> crashes, hits;
    uint32_t momentum_at_crash = 0; // car 0's third momentum when the crash routine was called
    void SetUp() override {
        start();
        call(LOOSE_CLEAR);
        make_driver(0);
        make_driver(1);
        SW(actor(1) + A_FLAGS, 0);
        // The cars' objects, which the crash routine's effect start and the part placement read.
        for (uint32_t c = 0; c < 2; c++) {
            uint32_t object = 0x8010A000u + 0x800 * c;
            for (uint32_t i = 0; i < 0x800; i++) SB(object + i, 0);
            SW(CAR_OBJECTS + 12 * c, object);
            SW(object + 8, object + 0x400);
            SW(object + 16, object + 0x100);
            SB(object + 0x100 + 40, 1);
            SB(object + 0x100 + 493, c);
        }
        void (*crash)(void) = *psx_slot(CRASH);
        sandbox_fake(CRASH, [this, crash](const sandbox_args& a) {
            crashes.push_back(std::to_string(a.a[0] == actor(0) ? 0 : 1) + "," + std::to_string(a.a[1]) + "," +
                              std::to_string(a.a[2]));
            momentum_at_crash = LW(actor(0) + A_MOMENTUM + 8);
            for (int i = 0; i < 3; i++) R[4 + i] = a.a[i];
            crash();
        });
        void (*hit)(void) = *psx_slot(PROP_HIT);
        sandbox_fake(PROP_HIT, [this, hit](const sandbox_args& a) {
            hits.push_back(std::to_string((a.a[0] - LW(PROP_RECORDS)) / 144) + ":" + std::to_string((int32_t)a.a[1]));
            for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
            hit();
        });
        // Three props: light (value 9999), weighty (10000) and one to jolt (value 100).
        // Their objects break up without debris; each test sets the prop flags it needs.
        std::vector<level_object> objects(3);
        for (level_object& o : objects) {
            o.size[0] = o.size[1] = o.size[2] = units(2);
            o.flags = 0x20;
        }
        objects[0].value = 9999;
        objects[1].value = 10000;
        objects[2].value = 100;
        plant_level({}, objects);
        call(PROPS_START);
    }
    void contact(uint32_t car, int32_t dx, int32_t dy, int32_t dz) {
        SW(CONTACT, LW(actor(car) + A_BODY));
        SW(CONTACT + 20, (uint32_t)dx);
        SW(CONTACT + 24, (uint32_t)dy);
        SW(CONTACT + 28, (uint32_t)dz);
        call(CONTACT_PASS, CONTACT);
    }
    void velocity(uint32_t car, int32_t x, int32_t y, int32_t z) {
        SW(actor(car) + A_VELOCITY, (uint32_t)x);
        SW(actor(car) + A_VELOCITY + 4, (uint32_t)y);
        SW(actor(car) + A_VELOCITY + 8, (uint32_t)z);
    }
};

struct contact_case {
    const char* what;
    int32_t toughness, up, speed;
    bool crash;
};
std::ostream& operator<<(std::ostream& os, const contact_case& c) { return os << c.what; }

const contact_case CONTACT_CASES[] = {
    {"1.0 at its crash speed", 4096, -1, crash_speed(4096), false},
    {"1.0 one above", 4096, -1, crash_speed(4096) + 1, true},
    {"0.25", 1024, -1, crash_speed(1024) + 1, true},
    {"below 0.25 counts as 0.25", 100, -1, crash_speed(1024), false},
    {"below 0.25, one above", 100, -1, crash_speed(1024) + 1, true},
    {"0.5 between", 2048, -1, crash_speed(2048), false},
    {"4.0", 16384, -1, crash_speed(16384) + 1, true},
    {"above 4.0 counts as 4.0", 99999, -1, crash_speed(16384), false},
    {"above 4.0, one above", 99999, -1, crash_speed(16384) + 1, true},
    {"an up term lifts 4.0 past itself", 16384, 4096, crash_speed(20480), false},
    {"the lifted speed, one above", 16384, 4096, crash_speed(20480) + 1, true},
    {"an up term of 0 adds nothing", 4096, 0, crash_speed(4096) + 1, true},
    {"a negative speed never crashes", 4096, -1, -crash_speed(4096) * 2, false},
};

class ContactPass : public Impacts, public ::testing::WithParamInterface<contact_case> {};

TEST_P(ContactPass, TheCarCrashesAboveTheCrashSpeedOfItsToughness) {
    const contact_case& c = GetParam();
    ASSERT_EQ(crash_speed(4096), 8650680);
    ASSERT_EQ(crash_speed(1024), 8650680 - 2883560);
    SW(actor(0) + A_TOUGHNESS, (uint32_t)c.toughness);
    // The contact direction against the car's motion: with up < 0 along -z of an upright car,
    // with up = 0 along -x, with up > 0 along +z.
    if (c.up < 0) {
        velocity(0, 0, 0, c.speed);
        contact(0, 0, 0, -4096);
    } else if (c.up == 0) {
        velocity(0, c.speed, 0, 0);
        contact(0, -4096, 0, 0);
    } else {
        velocity(0, 0, 0, -c.speed);
        contact(0, 0, 0, 4096);
    }
    EXPECT_EQ(crashes, c.crash ? std::vector<std::string>{"0,0,0"} : std::vector<std::string>{});
}
INSTANTIATE_TEST_SUITE_P(Speeds, ContactPass, ::testing::ValuesIn(CONTACT_CASES));

// One touch of car 0's body: the other body, the car's state, the outcome.
struct pair_case {
    const char* what;
    uint32_t other;     // 0..2 a prop, 3 car 1, 4 a loose body
    uint32_t other_flags;
    uint8_t effect08, effect10, effect20, other10, other20, own_kind;
    uint32_t switches;
    int32_t toughness, speed;
    std::vector<std::string> crashes, hits;
    int32_t jolt; // added to the car's third momentum
};
std::ostream& operator<<(std::ostream& os, const pair_case& c) { return os << c.what; }

constexpr int32_t FAST = 30000000, SLOW = 1000;
const pair_case PAIR_CASES[] = {
    {"a loose body never crashes the car", 4, 0, 0, 0, 0, 0, 0, 3, 0, 4096, FAST, {}, {}, 0},
    {"a car with the tough pick-up crashes the car at any speed", 3, 0, 0, 0, 0, 1, 0, 3, 0, 4096, 0, {"0,0,0"}, {}, 0},
    {"a ramming car crashes a point car body", 3, 0, 0, 0, 0, 0, 1, 4, 0, 4096, 0, {"0,0,0"}, {}, 0},
    {"a ramming car and a full car body: the speed decides", 3, 0, 0, 0, 0, 0, 1, 3, 0, 4096, SLOW, {}, {}, 0},
    {"two cars fast", 3, 0, 0, 0, 0, 0, 0, 3, 0, 4096, FAST, {"0,0,0"}, {}, 0},
    {"a prop of flag 8 crashes before any hit", 0, 0x8 | 0x2, 0, 0, 0, 0, 0, 3, 0, 4096, 0, {"0,0,0"}, {}, 0},
    {"a light prop: its hit only", 0, 0x2, 0, 0, 0, 0, 0, 3, 0, 4096, FAST, {}, {"0:30000000"}, 0},
    {"a weighty prop: the speed, no hit", 1, 0x2, 0, 0, 0, 0, 0, 3, 0, 4096, FAST, {"0,0,0"}, {}, 0},
    {"a weighty prop slowly: nothing", 1, 0x2, 0, 0, 0, 0, 0, 3, 0, 4096, SLOW, {}, {}, 0},
    {"a weighty prop, switch 08: its hit", 1, 0x2, 1, 0, 0, 0, 0, 3, 0, 4096, FAST, {}, {"1:30000000"}, 0},
    {"a weighty prop, parameter bit 0: its hit", 1, 0x2, 0, 0, 0, 0, 0, 3, 1, 4096, FAST, {}, {"1:30000000"}, 0},
    {"a prop to jolt: the jolt, its hit, the speed", 2, 0x4, 0, 0, 0, 0, 0, 3, 0, 4096, FAST, {"0,0,0"}, {"2:30000000"}, -1},
    {"too tough to be jolted", 2, 0x4, 0, 0, 0, 0, 0, 3, 0, 15974, SLOW, {}, {"2:1000"}, 0},
    {"just tough enough to be jolted", 2, 0x4, 0, 0, 0, 0, 0, 3, 0, 15973, SLOW, {}, {"2:1000"}, -1},
    {"the tough pick-up: no jolt, no speed crash", 2, 0x4, 0, 1, 0, 0, 0, 3, 0, 4096, FAST, {}, {"2:30000000"}, 0},
    {"the ramming pick-up: no speed crash", 3, 0, 0, 0, 1, 0, 0, 3, 0, 4096, FAST, {}, {}, 0},
    {"the tough pick-up against a car", 3, 0, 0, 1, 0, 0, 0, 3, 0, 4096, FAST, {}, {}, 0},
};

class PairPass : public Impacts, public ::testing::WithParamInterface<pair_case> {};

TEST_P(PairPass, TheRulesOfATouch) {
    const pair_case& c = GetParam();
    uint32_t a = actor(0), car_body = LW(a + A_BODY);
    SB(car_body + 96, c.own_kind);
    SB(a + A_EFFECT_08, c.effect08);
    SB(a + A_EFFECT_10, c.effect10);
    SB(a + A_EFFECT_20, c.effect20);
    SW(a + A_SWITCHES, c.switches);
    SW(a + A_TOUGHNESS, (uint32_t)c.toughness);
    velocity(0, c.speed, 0, 0);
    SW(a + 48 + 252, (uint32_t)c.speed); // the car body's motion state is the actor's
    SB(actor(1) + A_EFFECT_10, c.other10);
    SB(actor(1) + A_EFFECT_20, c.other20);
    uint32_t other;
    if (c.other < 3) {
        other = prop(c.other);
        SW(other + 4, c.other_flags);
    } else if (c.other == 3) {
        other = LW(actor(1) + A_BODY);
        SW(actor(1) + 48 + 252, 0); // standing still
    } else {
        other = OTHER_CAR_BODY;
        for (uint32_t i = 0; i < 144; i++) SB(other + i, 0);
        SB(other + 96, 6);
    }
    uint32_t momentum = LW(a + A_MOMENTUM + 8);
    // The car as body +0 (side 0) and as body +4 (side 1) give the same outcome.
    for (uint32_t side = 0; side < 2; side++) {
        SCOPED_TRACE(side);
        crashes.clear();
        hits.clear();
        SW(a + A_MOMENTUM + 8, momentum);
        SB(a + A_CRASHED, 0);
        velocity(0, c.speed, 0, 0); // as the first side's crash left it otherwise
        SW(a + 48 + 252, (uint32_t)c.speed);
        SW(PAIR + (side ? 4 : 0), car_body);
        SW(PAIR + (side ? 0 : 4), other);
        call(PAIR_PASS, PAIR, side ? 0x101 : 0x100);
        EXPECT_EQ(crashes, c.crashes);
        EXPECT_EQ(hits, c.hits);
        int32_t jolt = c.jolt == 0 ? 0 : fx(4096, console_fixed_div(fx(100 << 12, 264 << 12), 100 << 12));
        uint32_t after = crashes.empty() ? LW(a + A_MOMENTUM + 8) : momentum_at_crash; // before the crash's throw
        EXPECT_EQ((int32_t)(after - momentum), jolt);
    }
}
INSTANTIATE_TEST_SUITE_P(Touches, PairPass, ::testing::ValuesIn(PAIR_CASES));

TEST_F(Impacts, ThePairPassClampsTheToughnessWithoutAnUpTerm) {
    uint32_t a = actor(0);
    SW(PAIR, LW(a + A_BODY));
    SW(PAIR + 4, LW(actor(1) + A_BODY));
    struct clamp {
        int32_t outside, edge;
    };
    for (clamp c : {clamp{10, 1024}, clamp{80000, 16384}}) {
        int crashed = 0, kept = 0;
        int32_t at = crash_speed(c.edge);
        for (int32_t v = at - at / 20; v <= at + at / 20; v += at / 200) {
            bool outcome[2];
            for (int k = 0; k < 2; k++) {
                velocity(0, v, 0, 0);
                SB(a + A_CRASHED, 0);
                SW(a + A_TOUGHNESS, (uint32_t)(k == 0 ? c.outside : c.edge));
                crashes.clear();
                call(PAIR_PASS, PAIR, 0);
                outcome[k] = !crashes.empty();
            }
            EXPECT_EQ(outcome[0], outcome[1]) << "toughness " << c.outside << " at speed " << v;
            EXPECT_EQ(outcome[1], (int32_t)physics_test::model_length(v, 0, 0) > at) << v;
            (outcome[1] ? crashed : kept)++;
        }
        EXPECT_GT(crashed, 0);
        EXPECT_GT(kept, 0);
    }
}

TEST_F(Impacts, ASecondBodysMotionIsTakenOffTheCarsVelocity) {
    uint32_t a = actor(0), other = LW(actor(1) + A_BODY);
    velocity(0, FAST, 0, 0);
    SW(actor(1) + 48 + 252, (uint32_t)(FAST - 1000)); // car 1 nearly as fast
    SW(PAIR, LW(a + A_BODY));
    SW(PAIR + 4, other);
    call(PAIR_PASS, PAIR, 0);
    EXPECT_TRUE(crashes.empty()) << "1000 between them";
    SW(other + 100, 0); // a body without motion: the car's own speed
    call(PAIR_PASS, PAIR, 0);
    EXPECT_EQ(crashes, std::vector<std::string>{"0,0,0"});
}

// The physics step's six stages would find this tick's contacts from the scene's geometry; a
// stand-in in the physics step's slot writes the scene's contact records instead, and the real
// world step turns them into their consequences.
struct scene_contacts {
    std::vector<std::array<uint32_t, 10>> track, pairs;
};
scene_contacts scene;
void write_contacts(void) {
    for (uint32_t i = 0; i < scene.track.size(); i++)
        for (uint32_t w = 0; w < 10; w++) SW(CONTACT_TABLE + 40 * i + 4 * w, scene.track[i][w]);
    SH(CONTACT_COUNT, (uint32_t)scene.track.size());
    for (uint32_t i = 0; i < scene.pairs.size(); i++)
        for (uint32_t w = 0; w < 10; w++) SW(PAIR_TABLE + 40 * i + 4 * w, scene.pairs[i][w]);
    SH(PAIR_COUNT, (uint32_t)scene.pairs.size());
}

TEST_F(Impacts, AHardContactCrashesOnceAndTheCarsPartsAreDrawnLoose) {
    sandbox_fake(PHYSICS_STEP, [](const sandbox_args&) { write_contacts(); });
    uint32_t a = actor(0);
    velocity(0, 0, 0, crash_speed(4096) + 1);
    for (uint32_t k = 0; k < 4; k++) {
        SW(part(a, k) + 16, (uint32_t)units(2));
        SW(part(a, k) + 20, (uint32_t)units(1));
    }
    // A tick's contacts: car 0 against a ceiling twice, car 1 gently; car 0 touching a light
    // prop.
    scene = scene_contacts{};
    const uint32_t bodies[3] = {LW(a + A_BODY), LW(a + A_BODY), LW(actor(1) + A_BODY)};
    for (uint32_t body : bodies) scene.track.push_back({body, 0, 0, 0, 0, 0, 0, (uint32_t)-4096, 0, 0});
    SW(prop(0) + 4, 0x2);
    scene.pairs.push_back({LW(a + A_BODY), prop(0), 0, 0, 0, 0, 0, 0, 0, 0});
    call(WORLD_STEP);
    EXPECT_EQ(crashes, std::vector<std::string>{"0,0,0"}) << "once: the second contact finds the car crashed";
    EXPECT_EQ(hits.size(), 1u);
    EXPECT_EQ(LBU(a + A_CRASHED), 1u);
    uint32_t spawned = 0;
    for (uint32_t i = 0; i < 8; i++) spawned += LBU(loose(i)) == 1 ? 1 : 0;
    EXPECT_EQ(spawned, 4u) << "the crash routine threw the four parts off";
    // The crash's effect start leaves the car's model without poses unless the race's wreck
    // effect is on; the test switches the poses on as that effect would.
    uint32_t visual = 0x8010A000u + 0x100, poses = 0x8010A000u + 0x400;
    SB(visual + 40, 1);
    call(LOOSE_DRAW);
    EXPECT_EQ(LBU(visual + 488), 0x0Fu) << "every part detached";
    for (uint32_t k = 0; k < 4; k++) {
        uint32_t s = loose(k) + 152;
        EXPECT_EQ(LW(poses + 72 * k + 20), LW(s + 220) << 1) << k;
        EXPECT_EQ(LHU(poses + 72 * k + 2), LHU(s + 272 + 2)) << k;
    }
    // Car 1 is not a player's: its crash spawns nothing.
    velocity(1, 0, 0, FAST);
    crashes.clear();
    call(WORLD_STEP);
    EXPECT_EQ(crashes, std::vector<std::string>{"1,0,0"});
    EXPECT_EQ(LBU(actor(1) + A_CRASHED), 1u);
    spawned = 0;
    for (uint32_t i = 0; i < 8; i++) spawned += LBU(loose(i)) == 1 ? 1 : 0;
    EXPECT_EQ(spawned, 4u);
}

} // namespace

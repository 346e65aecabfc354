// The per-player controls through the real input record reader (kinds to fields, both
// division forms of the steering reduction, the limit, a finished actor, the online hook
// first), the race vibration (each pulse's hold-off, the top band, fixed pulses at any time,
// no pulse for actor 2, the continuous level, the pause poll, the online step, a pulse reaching
// the motors over the real controller driver) and the replay recorder (throttle, budget edges,
// partial snapshots, playback).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/core/race_hooks.h"
#include "tests/recomp/game_race_support.h"
#include "tests/recomp/lib_pad_support.h"
#include "tests/support/guest_data.h"

using namespace race_test;

namespace {

constexpr uint32_t RECORD_SIZE = 98;
// The record offset the planted reader table gives each value kind 0..12.
constexpr uint32_t KIND_OFFSET[13] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 17, 18, 19, 20};
constexpr uint32_t READER = 0x8001B170u;

class RaceControls : public RaceRig {
protected:
    void SetUp() override {
        RaceRig::SetUp();
        SB(VIEW_ACTOR + 0, 3);
        SB(VIEW_ACTOR + 1, 4);
        for (uint32_t p = 0; p < 2; p++)
            for (uint32_t i = 0; i < RECORD_SIZE; i++) SB(INPUT_RECORDS + RECORD_SIZE * p + i, 0);
        SW(actor(3) + 1600, 4096);
        SW(actor(4) + 1600, 4096);
    }
    void kind(uint32_t p, uint32_t k, uint32_t v) { SB(INPUT_RECORDS + RECORD_SIZE * p + KIND_OFFSET[k], v); }
    void settings(uint32_t threshold, uint32_t at_top, uint32_t at_threshold) {
        SB(SETTINGS + 8, threshold);
        SB(SETTINGS + 9, at_top);
        SB(SETTINGS + 58, at_threshold);
    }
    int32_t field(uint32_t a, uint32_t off) { return (int32_t)LW(actor(a) + off); }
};

TEST_F(RaceControls, TheKindsBecomeTheCarsControls) {
    uint32_t values[13] = {0, 255, 255, 1, 200, 50, 10, 250, 7, 8, 9, 5, 6};
    for (uint32_t k = 0; k < 13; k++) kind(0, k, values[k]);
    // The reads go into the doubles' log, so their order against the view request and the
    // display toggle shows: all fourteen values are read before either is handed on.
    void (*reader)(void) = *psx_slot(READER);
    sandbox_fake(READER, [this, reader](const sandbox_args& a) {
        log.push_back({"kind " + std::to_string(a.a[1]), a.a[0], a.a[1], 0});
        R[4] = a.a[0];
        R[5] = a.a[1];
        reader();
    });
    call(CONTROLS, 0x100); // the low byte is the player
    std::vector<std::string> order;
    for (const auto& n : names())
        if (n.rfind("kind ", 0) == 0 || n == "view request" || n == "display toggle") order.push_back(n);
    EXPECT_EQ(order, (std::vector<std::string>{"kind 1", "kind 0", "kind 2", "kind 3", "kind 4", "kind 5", "kind 6",
                                               "kind 7", "kind 8", "kind 9", "kind 10", "kind 10", "kind 11",
                                               "kind 12", "view request", "display toggle"}));
    EXPECT_EQ(field(3, 16), 4096);
    EXPECT_EQ(field(3, 20), 4096);
    EXPECT_EQ(field(3, 24), 16);
    EXPECT_EQ(field(3, 28), (200 - 50) * 4096 / 255);
    EXPECT_EQ(field(3, 32), (10 - 250) * 4096 / 255) << "truncated toward zero";
    EXPECT_EQ(LBU(actor(3) + 36), 7u);
    EXPECT_EQ(LBU(actor(3) + 37), 8u);
    EXPECT_EQ(LBU(actor(3) + 38), 9u);
    EXPECT_EQ(LBU(actor(3) + 39), 9u);
    ASSERT_EQ(count_of("view request"), 1u);
    EXPECT_EQ(calls_of("view request")[0].a0, 0u);
    EXPECT_EQ(calls_of("view request")[0].a1, 5u);
    EXPECT_EQ(calls_of("display toggle")[0].a1, 6u);
}

// Must show: the steering with both division forms of the reduction, the limit, the scale.
TEST_F(RaceControls, TheSteeringIsScaledAndReducedAtSpeed) {
    struct steer_case {
        const char* what;
        uint32_t right, left;
        int32_t scale, speed;
        uint32_t threshold, at_top, at_threshold;
        int32_t steering;
    };
    const steer_case cases[] = {
        {"full right", 255, 0, 4096, 0, 100, 50, 100, 4096},
        {"full left", 0, 255, 4096, 0, 100, 50, 100, -4096},
        {"both held", 255, 255, 4096, 0, 100, 50, 100, 0},
        {"half right", 128, 0, 4096, 0, 100, 50, 100, 2056},
        {"scale one half", 255, 0, 2048, 0, 100, 50, 100, 2048},
        {"speed at the limit: no reduction", 255, 0, 4096, 100 * 72089, 100, 50, 100, 4096},
        {"limit 0, half the top speed: 75 per cent", 255, 0, 4096, 0x480000, 0, 50, 100, 3072},
        {"top speed: the top share", 255, 0, 4096, 0x900000, 10, 50, 100, 2048},
        {"above the top speed: the top share", 255, 0, 4096, 0x1200000, 10, 100, 30, 4096},
        {"byte 124: the exact quotient", 255, 0, 4096, 124 * 72089 + 249074, 124, 0, 100, 2048},
        {"byte 131: a limit above the top, the threshold's share", 255, 0, 4096, 131 * 72089 + 1000, 131, 50, 80, 3276},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kind(1, 1, c.right);
        kind(1, 0, c.left);
        SW(actor(4) + 1600, (uint32_t)c.scale);
        SW(actor(4) + 316, (uint32_t)c.speed);
        settings(c.threshold, c.at_top, c.at_threshold);
        call(CONTROLS, 1);
        EXPECT_EQ(field(4, 16), c.steering);
    }
}

TEST_F(RaceControls, AFinishedCarGetsItsFixedControlsAndNoInputIsRead) {
    SB(actor(3) + 1507, 1);
    SW(actor(3) + 28, 0x1111);
    SW(actor(3) + 32, 0x2222);
    SB(actor(3) + 38, 0x33);
    SW(actor(3) + 20, 999);
    kind(0, 2, 255);
    call(CONTROLS, 0);
    EXPECT_EQ(field(3, 16), 4096);
    EXPECT_EQ(field(3, 20), 0);
    EXPECT_EQ(field(3, 24), 0);
    EXPECT_EQ(LBU(actor(3) + 36), 1u);
    EXPECT_EQ(LBU(actor(3) + 37), 0u);
    EXPECT_EQ(LBU(actor(3) + 39), 0u);
    EXPECT_EQ(field(3, 28), 0x1111);
    EXPECT_EQ(field(3, 32), 0x2222);
    EXPECT_EQ(LBU(actor(3) + 38), 0x33u);
    EXPECT_EQ(count_of("view request"), 0u);
}

// Online the prepare-input hook runs first with the player, and every kind is read from
// player 0's record, where the hook left that player's input.
std::vector<std::string> online_log;
TEST_F(RaceControls, OnlineTheNetworkInputIsPreparedFirst) {
    static uint32_t prepared;
    online_log.clear();
    race_hooks.multiplayer_prepare_player_input = [](uint32_t p) {
        prepared = p;
        online_log.push_back("prepare");
        SB(INPUT_RECORDS + 4, 255); // kind 2 of player 0's record
    };
    sandbox_fake(ACTOR_ADDRESS, [](const sandbox_args& a) {
        online_log.push_back("actor");
        R[2] = actor(a.a[0] & 0xFFu);
    });
    multiplayer_race_mode = 1;
    SB(VIEW_ACTOR + 4, 5);
    SW(actor(5) + 1600, 4096);
    call(CONTROLS, 4);
    EXPECT_EQ(prepared, 4u);
    ASSERT_GE(online_log.size(), 2u);
    EXPECT_EQ(online_log[0], "prepare");
    EXPECT_EQ(online_log[1], "actor");
    EXPECT_EQ(field(5, 20), 4096) << "player 0's record";
    EXPECT_EQ(calls_of("view request")[0].a0, 4u) << "the view request keeps the player";
}

// ---------------------------------------------------------------------------
// Vibration

class RaceVibration : public RaceRig {
public:
    void SetUp() override {
        RaceRig::SetUp();
        for (uint32_t i = 0; i < 3; i++) {
            SB(actor(i), i);
            SW(actor(i) + 4, 1);
        }
        void (*pulse)(void) = *psx_slot(PULSE);
        sandbox_fake(PULSE, [this, pulse](const sandbox_args& a) {
            pulses.push_back({a.a[0], a.a[1]});
            R[4] = a.a[0];
            R[5] = a.a[1];
            pulse();
        });
        void (*rumble)(void) = *psx_slot(RUMBLE);
        sandbox_fake(RUMBLE, [this, rumble](const sandbox_args& a) {
            rumbles.push_back({a.a[0], a.a[1], a.a[2]});
            R[4] = a.a[0];
            R[5] = a.a[1];
            R[6] = a.a[2];
            rumble();
        });
        std::vector<uint32_t> roots;
        for (int i = 0; i < 4096; i++) roots.push_back((uint32_t)std::lround(1024.0 * std::sqrt((double)i)));
        guest_data_plant_values("sqrt_table", roots);
    }
    // A contact of actor i's body with direction (dx, dy, dz) and the actor's velocity.
    void contact(uint32_t i, int32_t vx, int32_t vz, int32_t dx, int32_t dz) {
        SW(BODY, 0);
        SW(BODY + 104, actor(i));
        SW(CONTACT, BODY);
        SW(CONTACT + 20, (uint32_t)dx);
        SW(CONTACT + 24, 0);
        SW(CONTACT + 28, (uint32_t)dz);
        SW(actor(i) + 300, (uint32_t)vx);
        SW(actor(i) + 304, 0);
        SW(actor(i) + 308, (uint32_t)vz);
        call(CONTACT_PULSE, CONTACT);
    }
    // A collision of actor i's body (side) with another body of these flags.
    void collide(uint32_t i, uint32_t side, uint32_t flags, uint32_t weight, int32_t vx, uint32_t owner = 0) {
        uint32_t own = BODY, other = BODY + 0x200;
        SW(own + 104, actor(i));
        SW(other + 4, flags);
        SW(other + 140, weight);
        SW(other + 100, owner);
        SW(PAIR + (side ? 4 : 0), own);
        SW(PAIR + (side ? 0 : 4), other);
        SW(actor(i) + 300, (uint32_t)vx);
        SW(actor(i) + 304, 0);
        SW(actor(i) + 308, 0);
        call(COLLISION_PULSE, PAIR, side);
    }
    static constexpr uint32_t BODY = 0x80160000u, CONTACT = 0x80160800u, PAIR = 0x80160900u;
    struct pulse_seen {
        uint32_t player, strength;
        bool operator==(const pulse_seen& o) const { return player == o.player && strength == o.strength; }
    };
    std::vector<pulse_seen> pulses;
    struct rumble_seen {
        uint32_t player, surface, speed;
    };
    std::vector<rumble_seen> rumbles;
};

std::ostream& operator<<(std::ostream& os, const RaceVibration::pulse_seen& p) {
    return os << "(" << p.player << "," << p.strength << ")";
}

TEST_F(RaceVibration, StartClearsTheTimersAndEndDoesNothing) {
    SW(TIMERS, 5);
    SW(TIMERS + 4, 6);
    SW(CLOCK, 777);
    EXPECT_EQ(call(VIB_START), 1u);
    EXPECT_EQ(LW(TIMERS) | LW(TIMERS + 4), 0u);
    EXPECT_EQ(LW(CLOCK), 777u) << "the race clock after the table";
    SW(TIMERS, 5);
    EXPECT_EQ(call(VIB_END), 1u);
    EXPECT_EQ(LW(TIMERS), 5u);
}

// Must show: the contact pulse's strength bands and its hold-off of 10 ticks.
TEST_F(RaceVibration, TheContactPulseFollowsTheApproachSpeedAndHoldsOffTenTicks) {
    struct contact_case {
        const char* what;
        int32_t vx;
        int32_t strength; // -1 none
    };
    const contact_case cases[] = {
        {"2304.0 and more: the top band", 0x900000, 255},
        {"far above the top", 0x7000000, 255},
        {"half the top", 0x480000, 127},
        {"below 2304 units: strength 0, still sent", 2000, 0},
        {"exactly 0: nothing", 0, -1},
        {"moving away: nothing", -0x100000, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pulses.clear();
        SW(TIMERS, 0);
        contact(0, c.vx, 0, -4096, 0); // against the direction: x = vx
        if (c.strength < 0) {
            EXPECT_TRUE(pulses.empty());
            EXPECT_EQ(LW(TIMERS), 0u);
        } else {
            EXPECT_EQ(pulses, (std::vector<pulse_seen>{{0, (uint32_t)c.strength}}));
            EXPECT_EQ(LW(TIMERS), 10u);
        }
    }
    // The hold-off: dropped while the timer runs, free again after 10 ticks.
    pulses.clear();
    SW(TIMERS, 0);
    contact(1, 0x900000, 0, -4096, 0);
    contact(1, 0x900000, 0, -4096, 0);
    EXPECT_EQ(pulses.size(), 1u);
    for (int t = 0; t < 9; t++) call(VIB_TICK);
    contact(1, 0x900000, 0, -4096, 0);
    EXPECT_EQ(pulses.size(), 1u) << "one tick still to go";
    call(VIB_TICK);
    contact(1, 0x900000, 0, -4096, 0);
    EXPECT_EQ(pulses.size(), 2u);
}

TEST_F(RaceVibration, TheCollisionPulseIsFixedForMarkedBodiesAndSpeedBasedOtherwise) {
    SB(SETTINGS + 48, 90);
    SB(SETTINGS + 49, 120);
    struct collision_case {
        const char* what;
        uint32_t flags, weight, side;
        bool contact_byte;
        pulse_seen seen;
        uint32_t timer;
    };
    const collision_case cases[] = {
        {"a light marked body: fixed strength +48", 2, 10000, 0, false, {0, 90}, 0},
        {"a heavy marked body: speed-based", 2, 10001, 1, false, {0, 255}, 20},
        {"a heavy marked body in a special state: fixed", 2, 50000, 0, true, {0, 90}, 0},
        {"the other mark: fixed strength +49", 4, 0, 1, false, {0, 120}, 0},
        {"an unmarked body: speed-based", 0, 0, 0, false, {0, 255}, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pulses.clear();
        SW(TIMERS, 0);
        SB(actor(0) + 2149, c.contact_byte ? 1 : 0);
        collide(0, c.side, c.flags, c.weight, 0x1000000);
        EXPECT_EQ(pulses, std::vector<pulse_seen>{c.seen});
        EXPECT_EQ(LW(TIMERS), c.timer);
    }
    // Fixed pulses go through at any time; speed-based ones wait 20 ticks.
    pulses.clear();
    SW(TIMERS, 20);
    collide(0, 0, 2, 0, 0x1000000);
    collide(0, 0, 0, 0, 0x1000000);
    EXPECT_EQ(pulses, (std::vector<pulse_seen>{{0, 90}}));
    for (int t = 0; t < 20; t++) call(VIB_TICK);
    collide(0, 0, 0, 0, 0x1000000);
    EXPECT_EQ(pulses.size(), 2u);
    EXPECT_EQ(LW(TIMERS), 20u);
    // The relative speed against a moving owner: no speed, no pulse.
    pulses.clear();
    SW(TIMERS, 0);
    SW(BODY + 0x400 + 252, 0x1000000);
    SW(BODY + 0x400 + 256, 0);
    SW(BODY + 0x400 + 260, 0);
    collide(0, 0, 0, 0, 0x1000000, BODY + 0x400);
    EXPECT_TRUE(pulses.empty());
    EXPECT_EQ(LW(TIMERS), 0u);
}

// The timers and the input services serve actors 0 and 1: a human car of index 2 (an online
// race's) gets no pulse, and the race clock after the table is untouched.
TEST_F(RaceVibration, ActorTwoGetsNoPulse) {
    SW(CLOCK, 4242);
    contact(2, 0x900000, 0, -4096, 0);
    collide(2, 0, 2, 0, 0x1000000);
    collide(2, 0, 0, 0, 0x1000000);
    EXPECT_TRUE(pulses.empty());
    EXPECT_EQ(LW(CLOCK), 4242u);
    EXPECT_EQ(LW(TIMERS) | LW(TIMERS + 4), 0u);
}

TEST_F(RaceVibration, TheTickGivesTheContinuousLevelWhileRacingAndPollsThePause) {
    struct tick_case {
        const char* what;
        uint32_t flags0, flags1, phase;
        uint16_t held0, held1;
        uint32_t rumbles, request;
    };
    const tick_case cases[] = {
        {"two humans racing", 1, 1, 1, 0, 0, 2, 0},
        {"countdown: no level", 1, 1, 0, 0, 0, 0, 0},
        {"after the finish: no level", 1, 1, 3, 0, 0, 0, 0},
        {"two humans, player 2 asks", 1, 1, 1, 0, PAD_START, 2, 2},
        {"two humans, both ask: player 1", 1, 1, 1, PAD_START, PAD_START, 2, 1},
        {"only actor 1 human: port 0 is asked", 0, 1, 1, PAD_START, 0, 1, 1},
        {"only actor 1 human: port 1 is not", 0, 1, 1, 0, PAD_START, 1, 0},
        {"no humans", 0, 0, 1, PAD_START, PAD_START, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rumbles.clear();
        SW(actor(0) + 4, c.flags0);
        SW(actor(1) + 4, c.flags1);
        SB(PHASE, c.phase);
        hold(0, c.held0);
        hold(1, c.held1);
        SW(TIMERS, 3);
        SW(TIMERS + 4, 0);
        EXPECT_EQ(call(VIB_TICK), c.request);
        EXPECT_EQ(rumbles.size(), c.rumbles);
        for (const auto& r : rumbles) {
            EXPECT_EQ(r.surface, 100u);
            EXPECT_EQ(r.speed, 200u);
        }
        EXPECT_EQ(LW(TIMERS), 2u);
        EXPECT_EQ(LW(TIMERS + 4), 0u);
    }
}

// Must show: the online step returns 0 at once, and its hold-offs never count down.
TEST_F(RaceVibration, OnlineTheTickDoesNothing) {
    multiplayer_race_mode = 1;
    SW(TIMERS, 10);
    SB(PHASE, 1);
    hold(0, PAD_START);
    uint32_t called_before = (uint32_t)sandbox_fake_calls(ACTOR_ADDRESS).size();
    EXPECT_EQ(call(VIB_TICK), 0u);
    EXPECT_EQ(LW(TIMERS), 10u) << "kept: online hold-offs never count down";
    EXPECT_TRUE(rumbles.empty());
    EXPECT_EQ(sandbox_fake_calls(ACTOR_ADDRESS).size(), called_before);
    contact(0, 0x900000, 0, -4096, 0);
    EXPECT_TRUE(pulses.empty()) << "the first pulse's hold-off blocks every later one";
}

// A pulse reaches the motor over the real controller driver: a controller with actuators
// read to state 6, the vibration switched on, the impact pulse of the input module sets the
// large motor to min(255, 2.5 v).
TEST(RaceVibrationDriver, AContactPulseReachesTheLargeMotor) {
    pad::runtime_reset();
    pad::model_install();
    pad::model_controller& m = pad::model(0);
    m.modelled = true;
    m.configurable = true;
    m.id = 0x73;
    m.data = {0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80};
    m.modes = {0x0100, 0x0201};
    m.mode_index = 1;
    m.actuators = {{0x00, 0x01, 0x00, 10}, {0x01, 0x81, 0x01, 20}};
    m.combos = {{0x10, 0x11}};
    pad::init_and_start();
    uint64_t k = 1;
    for (; k < 300; k++) {
        pad::after_blank(k);
        if (pad::call(pad::STATE_QUERY, 0) == 6) break;
    }
    ASSERT_LT(k, 300u) << "the controller reached state 6";
    race_hooks_set_defaults();
    multiplayer_race_mode = 0;
    pad::call(INPUT_INSTALL);
    SW(BUTTON_MAPS + 112, 1); // vibration on
    SB(0x800D0C60u, 0);
    sandbox_fake(ACTOR_ADDRESS, [](const sandbox_args& a) { R[2] = actor(a.a[0] & 0xFFu); });
    SB(actor(0), 0);
    SW(actor(0) + 300, 0x480000); // strength 127: 127 x 2 + 63 = 317, cut to 255
    SW(actor(0) + 304, 0);
    SW(actor(0) + 308, 0);
    constexpr uint32_t BODY = 0x80160000u, CONTACT = 0x80160800u;
    SW(BODY + 104, actor(0));
    SW(CONTACT, BODY);
    SW(CONTACT + 20, (uint32_t)-4096);
    SW(CONTACT + 24, 0);
    SW(CONTACT + 28, 0);
    SW(TIMERS, 0);
    SB(INPUT_RECORDS + 25, 0);
    pad::call(CONTACT_PULSE, CONTACT);
    EXPECT_EQ(LBU(INPUT_RECORDS + 25), 255u) << "the large motor";
    EXPECT_EQ(LBU(INPUT_RECORDS + 24), 1u) << "strength 110 and up switches the small motor on";
    EXPECT_EQ(LW(TIMERS), 10u);
}

// ---------------------------------------------------------------------------
// Replay recorder

class RaceReplay : public RaceRig {
public:
    void SetUp() override {
        RaceRig::SetUp();
        for (uint32_t s = 0; s < 5; s++) {
            if (s == 1) continue; // the system core's reserved writer is real
            sandbox_fake(WRITERS[s], [this, s](const sandbox_args& a) {
                writes.push_back({s, a.a[0], a.a[1]});
                uint32_t want = sizes[s];
                R[2] = a.a[1] >= want ? want : 0;
            });
            sandbox_fake(READERS[s], [this, s](const sandbox_args& a) { reads.push_back({s, a.a[0], a.a[1]}); });
        }
        call(REPLAY_START);
    }
    struct section_call {
        uint32_t section, at, size;
        bool operator==(const section_call& o) const { return section == o.section && at == o.at && size == o.size; }
    };
    uint32_t sizes[5] = {144, 4, 4, 4, 16};
    std::vector<section_call> writes, reads;
};

std::ostream& operator<<(std::ostream& os, const RaceReplay::section_call& c) {
    return os << "(" << c.section << "," << std::hex << c.at << "," << std::dec << c.size << ")";
}

TEST_F(RaceReplay, ASnapshotIsAHeaderAndFiveSectionsInOrder) {
    SW(CLOCK, 500);
    call(REPLAY_RECORD);
    EXPECT_EQ(call(REPLAY_COUNT), 1u);
    EXPECT_EQ(LW(BYTES_USED), 196u) << "six cars, one view, no loose body";
    EXPECT_EQ(LW(LAST_SNAPSHOT), 500u);
    const uint32_t words[6] = {144, 4, 4, 4, 16, 172};
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(LW(REPLAY_BUFFER + 4 * i), words[i]) << i;
    EXPECT_EQ(writes, (std::vector<section_call>{{0, REPLAY_BUFFER + 24, 4072},
                                                 {2, REPLAY_BUFFER + 24 + 148, 4072 - 148},
                                                 {3, REPLAY_BUFFER + 24 + 152, 4072 - 152},
                                                 {4, REPLAY_BUFFER + 24 + 156, 4072 - 156}}));
    // The second goes straight after the first.
    writes.clear();
    SW(CLOCK, 1500);
    call(REPLAY_RECORD);
    EXPECT_EQ(call(REPLAY_COUNT), 2u);
    EXPECT_EQ(writes[0].at, REPLAY_BUFFER + 196 + 24);
    EXPECT_EQ(LW(BYTES_USED), 392u);
}

// Must show: the replay throttle: 999 ms apart gives one snapshot, 1000 two; the first of a
// race at once whatever the clock.
TEST_F(RaceReplay, OneSnapshotASecondOfRaceTime) {
    SW(LAST_SNAPSHOT, 100000);
    SW(CLOCK, 0);
    call(REPLAY_RECORD);
    EXPECT_EQ(call(REPLAY_COUNT), 1u) << "the first at once";
    SW(CLOCK, 999);
    call(REPLAY_RECORD);
    EXPECT_EQ(call(REPLAY_COUNT), 1u);
    SW(CLOCK, 1000);
    call(REPLAY_RECORD);
    EXPECT_EQ(call(REPLAY_COUNT), 2u);
    EXPECT_EQ(call(REPLAY_STOP), 1u);
    EXPECT_EQ(call(REPLAY_COUNT), 0u);
    EXPECT_EQ(LW(REPLAY_BUFFER), 0u) << "the buffer cleared";
    EXPECT_EQ(LW(LAST_SNAPSHOT), 1000u) << "kept";
}

// Must show: the budget's edges.
TEST_F(RaceReplay, TheBudgetsEdges) {
    SW(SNAPSHOTS, 0);
    SW(BYTES_USED, 4073);
    call(REPLAY_RECORD);
    EXPECT_TRUE(writes.empty()) << "23 bytes free: no header";
    SW(BYTES_USED, 4072);
    call(REPLAY_RECORD);
    EXPECT_EQ(writes, (std::vector<section_call>{{0, REPLAY_BUFFER + 24, 0}})) << "the header fits, no section";
    EXPECT_EQ(call(REPLAY_COUNT), 0u);
    EXPECT_EQ(LW(BYTES_USED), 4072u);
    // A buffer of 196-byte snapshots holds 20 of them.
    call(REPLAY_START);
    for (uint32_t t = 0; t < 30; t++) {
        SW(CLOCK, 1000 * t);
        call(REPLAY_RECORD);
    }
    EXPECT_EQ(call(REPLAY_COUNT), 20u);
    EXPECT_EQ(LW(BYTES_USED), 20u * 196u);
}

// A section that does not fit leaves the snapshot uncounted; the next request writes over it.
TEST_F(RaceReplay, APartialSnapshotIsNotCountedAndIsWrittenOver) {
    SW(CLOCK, 0);
    call(REPLAY_RECORD);
    sizes[4] = 5000; // the cameras do not fit
    SW(CLOCK, 2000);
    writes.clear();
    call(REPLAY_RECORD);
    EXPECT_EQ(call(REPLAY_COUNT), 1u);
    EXPECT_EQ(LW(BYTES_USED), 196u);
    EXPECT_EQ(LW(LAST_SNAPSHOT), 0u);
    EXPECT_EQ(writes.size(), 4u);
    sizes[4] = 16;
    writes.clear();
    call(REPLAY_RECORD);
    EXPECT_EQ(call(REPLAY_COUNT), 2u);
    EXPECT_EQ(writes[0].at, REPLAY_BUFFER + 196 + 24) << "in the same place";
}

// Must show: playback hands each reader its section and size.
TEST_F(RaceReplay, PlaybackReadsTheSnapshotsSections) {
    SW(CLOCK, 0);
    call(REPLAY_RECORD);
    sizes[0] = 96;
    sizes[3] = 36;
    SW(CLOCK, 1000);
    call(REPLAY_RECORD);
    call(REPLAY_PLAY, 1);
    uint32_t h = REPLAY_BUFFER + 196;
    EXPECT_EQ(reads, (std::vector<section_call>{{0, h + 24, 96}, {2, h + 24 + 100, 4}, {3, h + 24 + 104, 36},
                                                {4, h + 24 + 140, 16}}));
    reads.clear();
    call(REPLAY_PLAY, 0);
    call(REPLAY_PLAY, 0);
    EXPECT_EQ(reads.size(), 8u);
    EXPECT_EQ(reads[4], reads[0]) << "index 0 every time";
    EXPECT_EQ(reads[0].at, REPLAY_BUFFER + 24);
}

} // namespace

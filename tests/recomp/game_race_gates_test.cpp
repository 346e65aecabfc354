// Gates, checkpoints and laps: a two-lap race as a table of gate contacts for a local player's
// car and a computer car (order, repeats, the lap line before any checkpoint, lap times, the
// best lap, the finish and the gates after it, the sounds and HUD messages only for the local
// car); the gates-only, single-lap and timed modes; a one-gate timed race past ten laps, which
// keeps every stamp, the best lap and the lap count in their own fields; gate numbers 0 and
// above 10 refused; the laps through the real local-player test and HUD lap poster, offline and
// online.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/net/netplay_state.h"
#include "tests/recomp/game_race_support.h"

using namespace race_test;

namespace {

constexpr uint32_t GATE_PASSED = 0x8006137Cu, LOCAL_TEST = 0x80046178u, LAP_MESSAGE = 0x80064CF0u;

// Actor record fields by offset, as the tests write them.
constexpr uint32_t PLAYER = 12, GATE = 1452, SPARE = 1462, STAMP = 1464, BEST = 1496, DISTANCE = 1500;
constexpr uint32_t LAPS_DONE = 1504, NEXT_GATE = 1505, FINISHED = 1507;

class RaceGates : public RaceRig {
protected:
    bool local[6] = {true, false, false, false, false, false};

    void SetUp() override {
        RaceRig::SetUp();
        sandbox_fake(LOCAL_TEST, [this](const sandbox_args& a) {
            log.push_back({"local", a.a[0], 0, 0});
            R[2] = local[(a.a[0] & 0xFF) % 6] ? 1 : 0;
        });
        double_of(LAP_MESSAGE, "lap message", 0xFFFFFFFFu);
        for (uint32_t i = 0; i < 6; i++) {
            for (uint32_t b = 0; b < ACTOR_SIZE; b += 4) SW(actor(i) + b, 0);
            SB(actor(i) + PLAYER, 0x30 + i);
        }
        rules(3, 2, 0);
    }
    void rules(uint32_t gates, uint32_t laps, uint32_t flags) {
        SW(GATES, gates);
        SW(LAPS, laps);
        SB(GATES_ONLY, (flags & 2) ? 1 : 0);
        SB(TIMED, (flags & 4) ? 1 : 0);
        SB(SINGLE_LAP, (flags & 8) ? 1 : 0);
    }
    uint32_t pass(uint32_t car, uint32_t gate, uint32_t clock) {
        log.clear();
        SW(CLOCK, clock);
        return call(GATE_PASSED, car, gate, 1);
    }
    std::vector<uint32_t> effects() const {
        std::vector<uint32_t> v;
        for (const auto& c : calls_of("effect")) {
            EXPECT_EQ(c.a1, 0u) << "owner tag";
            EXPECT_EQ(c.a2, 4096u) << "volume";
            v.push_back(c.a0);
        }
        return v;
    }
    std::vector<uint8_t> gates_of(uint32_t car) const {
        std::vector<uint8_t> v;
        for (uint32_t g = 0; g < 10; g++) v.push_back((uint8_t)LBU(actor(car) + GATE + g));
        return v;
    }
};

struct contact {
    const char* what;
    uint32_t gate, clock, v0;
    uint32_t effect;          // 0: none
    std::vector<uint8_t> passed; // the first three gate entries after it
    uint32_t next_gate, laps, best, finished;
    int32_t lap_time;         // the HUD message's lap time, -1 none
    uint32_t new_best;
};

// Must show: the table of one car's contacts over a race of three gates and two laps.
const std::vector<contact> TWO_LAPS = {
    {"the lap line at the start, before any checkpoint", 3, 100, 0, 0, {0, 0, 0}, 0, 0, 0, 0, -1, 0},
    {"gate 2 before gate 1", 2, 5000, 0, 11, {0, 0, 0}, 0, 0, 0, 0, -1, 0},
    {"gate 1", 1, 10000, 1, 10, {1, 0, 0}, 1, 0, 0, 0, -1, 0},
    {"gate 1 again on the next tick", 1, 10025, 0, 0, {1, 0, 0}, 1, 0, 0, 0, -1, 0},
    {"the lap line with gate 2 missing", 3, 15000, 0, 11, {1, 0, 0}, 1, 0, 0, 0, -1, 0},
    {"gate 2", 2, 20000, 1, 10, {1, 1, 0}, 2, 0, 0, 0, -1, 0},
    {"lap 1 ends: 30,000 ms, the first best", 3, 30000, 1, 12, {0, 0, 0}, 0, 1, 30000, 0, 30000, 1},
    {"still on the line a tick later", 3, 30025, 0, 0, {0, 0, 0}, 0, 1, 30000, 0, -1, 0},
    {"lap 2 gate 1", 1, 40000, 1, 10, {1, 0, 0}, 1, 1, 30000, 0, -1, 0},
    {"lap 2 gate 2", 2, 50000, 1, 10, {1, 1, 0}, 2, 1, 30000, 0, -1, 0},
    {"lap 2 ends: 28,000 ms, a new best, the car finishes", 3, 58000, 1, 12, {0, 0, 0}, 0, 2, 28000, 1, 28000, 1},
    {"a gate after the finish changes nothing", 1, 60000, 1, 0, {0, 0, 0}, 0, 2, 28000, 1, -1, 0},
};

TEST_F(RaceGates, ATwoLapRaceAsATableOfContactsForALocalAndAComputerCar) {
    for (uint32_t car : {0u, 1u}) {
        bool is_local = local[car];
        for (const auto& c : TWO_LAPS) {
            SCOPED_TRACE(std::string(is_local ? "local: " : "computer: ") + c.what);
            EXPECT_EQ(pass(car, c.gate, c.clock), c.v0);
            EXPECT_EQ(effects(), is_local && c.effect ? std::vector<uint32_t>{c.effect} : std::vector<uint32_t>{});
            std::vector<uint8_t> want = c.passed;
            want.resize(10, 0);
            EXPECT_EQ(gates_of(car), want);
            EXPECT_EQ(LBU(actor(car) + NEXT_GATE), c.next_gate);
            EXPECT_EQ(LBU(actor(car) + LAPS_DONE), c.laps);
            EXPECT_EQ(LW(actor(car) + BEST), c.best);
            EXPECT_EQ(LBU(actor(car) + FINISHED), c.finished);
            auto messages = calls_of("lap message");
            if (is_local && c.lap_time >= 0) {
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_EQ(messages[0].a0, 0x30u + car) << "the player number";
                EXPECT_EQ(messages[0].a1, (uint32_t)c.lap_time);
                EXPECT_EQ(messages[0].a2, c.new_best);
            } else {
                EXPECT_TRUE(messages.empty());
            }
            if (c.finished && c.gate == 1) {
                EXPECT_EQ(count_of("local"), 0u) << "a finished car is not looked at";
            }
        }
        EXPECT_EQ(LW(actor(car) + STAMP), 30000u);
        EXPECT_EQ(LW(actor(car) + STAMP + 4), 58000u);
        EXPECT_EQ(LW(actor(car) + STAMP + 8), 0u);
    }
    for (uint32_t b = 0; b < ACTOR_SIZE; b += 4)
        ASSERT_EQ(LW(actor(2) + b), b == PLAYER ? 0x32u : 0u) << "the next record +" << b;
}

// A lap as long as the best keeps the best, and the HUD hears new_best 0; one gate a lap
// counts a lap at every contact with the line.
TEST_F(RaceGates, ALapTiedWithTheBestKeepsItAndAOneGateLapCountsEveryContact) {
    rules(1, 8, 0);
    const uint32_t clocks[] = {1000, 2000, 3000, 3500};
    const uint32_t bests[] = {1000, 1000, 1000, 500};
    const uint32_t new_best[] = {1, 0, 0, 1};
    for (uint32_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pass(0, 1, clocks[i]), 1u);
        EXPECT_EQ(effects(), std::vector<uint32_t>{12});
        EXPECT_EQ(LBU(actor(0) + LAPS_DONE), i + 1);
        EXPECT_EQ(LW(actor(0) + BEST), bests[i]);
        ASSERT_EQ(count_of("lap message"), 1u);
        EXPECT_EQ(calls_of("lap message")[0].a2, new_best[i]);
        EXPECT_EQ(LW(actor(0) + STAMP + 4 * i), clocks[i]);
    }
}

// The modes over one sequence: gates 1, 2, the lap line, twice, with three laps to race.
TEST_F(RaceGates, GatesOnlySingleLapAndTimedModes) {
    struct mode_case {
        const char* what;
        uint32_t flags;
        std::vector<uint32_t> effects; // over the whole sequence
        uint32_t laps, stamp0, stamp1, best, finished, messages;
    };
    const mode_case cases[] = {
        {"counted laps", 0, {10, 10, 12, 10, 10, 12, 11}, 2, 30000, 55000, 25000, 0, 2},
        {"gates only: no lap, no time, no sound", 2, {}, 0, 0, 0, 0, 0, 0},
        {"single-lap timing: laps from stamp 0, held at 1", 8, {10, 10, 12, 10, 10, 12, 11}, 1, 55000, 0, 25000, 0, 2},
        {"timed: the laps go past the count", 4, {10, 10, 12, 10, 10, 12, 11}, 2, 30000, 55000, 25000, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t b = 0; b < ACTOR_SIZE; b += 4) SW(actor(0) + b, 0);
        rules(3, (c.flags & 4) ? 1 : 3, c.flags);
        std::vector<uint32_t> heard;
        uint32_t messages = 0;
        const uint32_t seq[][2] = {{1, 10000}, {2, 20000}, {3, 30000}, {1, 40000}, {2, 50000}, {3, 55000}};
        for (const auto& s : seq) {
            EXPECT_EQ(pass(0, s[0], s[1]), 1u) << s[0] << " at " << s[1];
            for (uint32_t e : effects()) heard.push_back(e);
            messages += (uint32_t)count_of("lap message");
        }
        // Out of order: refused, heard by a local player except in gates-only mode.
        EXPECT_EQ(pass(0, 2, 60000), 0u);
        for (uint32_t e : effects()) heard.push_back(e);
        EXPECT_EQ(heard, c.effects);
        EXPECT_EQ(LBU(actor(0) + LAPS_DONE), c.laps);
        EXPECT_EQ(LW(actor(0) + STAMP), c.stamp0);
        EXPECT_EQ(LW(actor(0) + STAMP + 4), c.stamp1);
        EXPECT_EQ(LW(actor(0) + BEST), c.best);
        EXPECT_EQ(LBU(actor(0) + FINISHED), c.finished);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(gates_of(0), std::vector<uint8_t>(10, 0)) << "every lap line resets the gates";
    }
}

// Must show: a timed race with one gate a lap, past ten laps. Laps 1 to 8 are stamped; from the
// ninth the laps are counted unstamped, and a lap from the tenth on starts at the last stamp;
// the best lap, the lap distance, the lap count and the next record keep their own values.
TEST_F(RaceGates, ATimedRacePastTenLapsLeavesTheOtherFieldsAlone) {
    rules(1, 3, 4);
    SW(actor(0) + DISTANCE, 0x44444444u);
    for (uint32_t b = 0; b < ACTOR_SIZE; b += 4) SW(actor(1) + b, 0x33333333u);
    std::vector<uint32_t> lap_times;
    for (uint32_t lap = 1; lap <= 12; lap++) {
        EXPECT_EQ(pass(0, 1, 1000 * lap), 1u) << lap;
        ASSERT_EQ(count_of("lap message"), 1u);
        lap_times.push_back(calls_of("lap message")[0].a1);
    }
    for (uint32_t k = 0; k < 8; k++) EXPECT_EQ(LW(actor(0) + STAMP + 4 * k), 1000 * (k + 1)) << k;
    EXPECT_EQ(LW(actor(0) + BEST), 1000u);
    EXPECT_EQ(LW(actor(0) + DISTANCE), 0x44444444u);
    EXPECT_EQ(LBU(actor(0) + LAPS_DONE), 12u);
    EXPECT_EQ(LBU(actor(0) + NEXT_GATE), 0u);
    EXPECT_EQ(LBU(actor(0) + FINISHED), 0u) << "a timed race does not finish a car by laps";
    const std::vector<uint32_t> want = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 2000, 3000, 4000};
    EXPECT_EQ(lap_times, want) << "from the tenth lap the start is the eighth stamp";
    for (uint32_t b = 0; b < ACTOR_SIZE; b += 4) ASSERT_EQ(LW(actor(1) + b), 0x33333333u) << "next record +" << b;
}

// Gate 0 and gates above 10 have no entry: refused with no change and no sound, even where the
// rules ask for more gates than a lap can hold and the record around the entries is set.
TEST_F(RaceGates, GateNumbersWithoutAnEntryAreRefused) {
    rules(12, 3, 0);
    for (uint32_t b = 0; b < ACTOR_SIZE; b++) SB(actor(0) + b, 1);
    SB(actor(0) + FINISHED, 0);
    SB(actor(0) + SPARE, 0);
    std::vector<uint8_t> before = guest_read(actor(0), ACTOR_SIZE);
    for (uint32_t g : {0u, 11u, 12u, 255u, 0x100u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(g);
        EXPECT_EQ(pass(0, g, 5000), 0u);
        EXPECT_TRUE(effects().empty());
        EXPECT_EQ(count_of("lap message"), 0u);
        EXPECT_EQ(guest_read(actor(0), ACTOR_SIZE), before);
    }
    // Gate 10 has an entry: with the nine before it taken it is a checkpoint of this race.
    SB(actor(0) + GATE + 9, 0);
    EXPECT_EQ(pass(0, 10, 5000), 1u);
    EXPECT_EQ(effects(), std::vector<uint32_t>{10});
}

// The real local-player test and the real HUD lap poster behind the gates: a human's lap lands
// in the message record of its HUD player (lap time, post time, best flag, active), a slower
// lap clears the best flag, a computer car's lap leaves both records; online only the local
// player's car is a local player's, and its lap lands in record 0.
class RaceGatesHud : public RaceRig {
protected:
    static constexpr uint32_t FLAGS = 4, HUMAN = 1;
    static constexpr uint32_t RECORDS = 0x800BEAD0u, RECORD_SIZE = 240;
    static constexpr uint32_t LAP_TIME = 8, POST_TIME = 12, ACTIVE = 238, LAP_BEST = 239;
    void SetUp() override {
        RaceRig::SetUp();
        for (uint32_t i = 0; i < 6; i++)
            for (uint32_t b = 0; b < ACTOR_SIZE; b += 4) SW(actor(i) + b, 0);
        for (uint32_t b = 0; b < 2 * RECORD_SIZE; b += 4) SW(RECORDS + b, 0);
        // Cars 0 and 1 are humans with HUD players 0 and 1; car 2 is a computer car.
        for (uint32_t i = 0; i < 2; i++) {
            SW(actor(i) + FLAGS, HUMAN);
            SB(actor(i) + PLAYER, i);
        }
        SW(GATES, 3);
        SW(LAPS, 2);
    }
    // One lap of car `car`: gates 1, 2 and the lap line, the line at `clock`.
    void lap(uint32_t car, uint32_t clock) {
        for (uint32_t g = 1; g <= 3; g++) {
            SW(CLOCK, clock - 1000 * (3 - g));
            ASSERT_EQ(call(GATE_PASSED, car, g, 1), 1u) << "gate " << g;
        }
    }
    std::vector<uint32_t> record(uint32_t p) const {
        uint32_t r = RECORDS + RECORD_SIZE * p;
        return {LW(r + LAP_TIME), LW(r + POST_TIME), LBU(r + ACTIVE), LBU(r + LAP_BEST)};
    }
};

TEST_F(RaceGatesHud, AHumansLapReachesItsHudRecordAndAComputerCarsNone) {
    lap(0, 30000);
    EXPECT_EQ(record(0), (std::vector<uint32_t>{30000, 30000, 1, 1}));
    lap(2, 31000);
    EXPECT_EQ(record(0), (std::vector<uint32_t>{30000, 30000, 1, 1})) << "a computer car posts nothing";
    EXPECT_EQ(record(1), (std::vector<uint32_t>{0, 0, 0, 0}));
    lap(1, 36000);
    EXPECT_EQ(record(1), (std::vector<uint32_t>{36000, 36000, 1, 1}));
    lap(0, 61000);
    EXPECT_EQ(record(0), (std::vector<uint32_t>{31000, 61000, 1, 0})) << "slower than the best";
    EXPECT_EQ(LBU(actor(0) + FINISHED), 1u);
    // The local players' sounds: three gates a lap for cars 0 and 1, none for car 2.
    EXPECT_EQ(count_of("effect"), 9u);
}

TEST_F(RaceGatesHud, OnlineOnlyTheLocalPlayersCarPostsAndIntoRecordZero) {
    multiplayer_race_mode = 1;
    net.options.mode = NETPLAY_MODE_JOIN;
    net.local_player = 1;
    lap(0, 30000);
    EXPECT_EQ(count_of("effect"), 0u) << "the other machine's car is no local player's";
    EXPECT_EQ(record(0), (std::vector<uint32_t>{0, 0, 0, 0}));
    lap(1, 32000);
    EXPECT_EQ(count_of("effect"), 3u);
    EXPECT_EQ(record(0), (std::vector<uint32_t>{32000, 32000, 1, 1}));
    EXPECT_EQ(record(1), (std::vector<uint32_t>{0, 0, 0, 0}));
}

} // namespace

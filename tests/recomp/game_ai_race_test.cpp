// The computer drivers in a race made by the vehicle simulation's real actor set-up: the race
// start's order (route, AI init, actor set-up with the per-race set-up, second AI init), one
// driver tick that places each computer car with its words, releases a finished one and
// consumes the knocks; and a 400-tick run of two computer cars and a human car on a looping
// route with two forks (one of only conditional ways), checked every tick: inside the road,
// the pace factor within its bounds, every fork choice by the weight rule, a computer car's
// reset back to its saved cursor, and the human car's respawns on the racing line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "tests/recomp/game_ai_support.h"

using namespace ai_test;

void F_8007a958(void);

namespace {

using vehicle_test::car_model;
using vehicle_test::roster_entry;

constexpr uint32_t PARAM_PACE = 108, PARAM_PACE_HARD = 112, PARAM_PERMISSIONS = 120;

class RaceStart : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        // Pace 1.0 with bounds 0.9 and 1.1, lead goal 0.4 within 1.0, pace steps 2, 1, 1, 3
        // hundredths every 100 ms, knock steps, an edge margin of 2 and a least wander of 3.
        const uint8_t t[][2] = {{0, 100}, {1, 100}, {2, 90},  {3, 90},  {4, 4},   {5, 4},   {6, 0},   {7, 0},
                                {12, 110}, {13, 110}, {18, 5}, {19, 30}, {20, 80}, {21, 4}, {22, 6}, {23, 3},
                                {24, 2},  {25, 2},   {26, 3},  {27, 10}, {28, 2}, {29, 1}, {30, 1}, {31, 3},
                                {46, 10}, {47, 10},  {52, 0}};
        for (auto& b : t) vehicle_test::set_tuning(b[0], b[1]);
    }
    static void ramp_done(uint32_t i) { wr(record(i) + rec::RAMP, 4096); }
    // The race start's links in their order over `route`: the racing line, the AI init, the
    // actor set-up (which sets up each computer car), then the second AI init; the computer
    // cars on flat ground as the first world step leaves them.
    void start_race(const route_builder& route, const std::vector<car_model>& cars, const std::vector<roster_entry>& roster) {
        vehicle_test::plant_models(cars);
        vehicle_test::plant_setup(SETUP_RECORD, 0, 0, 128, roster);
        SB(SETUP_RECORD + 25, 3);
        start_files({{"TRACK2LIN", route.file()}});
        ASSERT_EQ(load_again(), 1u);
        ASSERT_EQ(call(AI_INIT, SETUP_RECORD), 1u);
        ASSERT_EQ(call(ACTOR_SETUP, SETUP_RECORD), 1u);
        call(SECOND_INIT);
        for (uint32_t i = 0; i < roster.size(); i++) {
            uint32_t a = actor(i);
            SW(vehicle_test::cell_of(i), 40 + i);
            if (LBU(a + off::DRIVE_MODE) != 1) continue;
            SB(a + act::GROUND_CONTACT, 1);
            wv(a + act::GROUND_NORMAL, 0, 0, U);
        }
    }
    static void tick(int n = 1) {
        for (int k = 0; k < n; k++) {
            call(DRIVER_TICK, 25);
            SW(RACE_CLOCK, LW(RACE_CLOCK) + 25);
        }
    }
    static car_model car(int32_t pace, uint32_t permissions = 0) {
        car_model m = vehicle_test::standard_car();
        m.word(PARAM_PACE, pace);
        m.word(PARAM_PACE_HARD, 5000);
        m.word(PARAM_PERMISSIONS, (int32_t)permissions);
        return m;
    }
};

// A human car on grid slot 0 and three computer cars on their start places, one of them fast.
TEST_F(RaceStart, OneTickPlacesTheComputerCars) {
    start_race(square_loop(), {car(U), car(U), car(3 * U), car(U)}, {{1, 0, 0}, {0, 1, 1}, {0, 2, 2}, {0, 3, 3}});
    EXPECT_EQ(LBU(HUMAN_COUNT), 2u) << "the human car and the first unused slot";
    EXPECT_EQ(LW(FIRST_HUMAN), actor(0));
    EXPECT_EQ(LW(SECOND_HUMAN), actor(4));
    for (uint32_t i = 1; i < 4; i++) {
        SCOPED_TRACE(i);
        uint32_t a = actor(i), r = record(i);
        EXPECT_EQ(LBU(r + rec::IN_USE), 1u);
        EXPECT_EQ(LBU(r + rec::RELEASE), 1u);
        EXPECT_EQ(rd(r + rec::TARGET), rd(a + off::POSITION)) << "the pose at set-up";
        // On the start node, raised by the ride height less the line's 36.0.
        EXPECT_EQ(rd(r + rec::CURSOR), (int32_t)(100 * i) * U);
        EXPECT_EQ(rd(r + rec::DISTANCE), mul(3 * 4096, rd(LAP_LENGTH)));
    }
    EXPECT_EQ(LBU(record(0) + rec::IN_USE), 0u) << "no set-up for the human car";
    // The first car is human-driven: the second init scaled every pace by the difficulty.
    int32_t m = 4096 - mul(rd(DIFFICULTY), 4096 - 5000);
    int32_t scale = rd(PACE_SCALE), set_up = mul(mul(U, 409600) - 409600 + 409600, scale) - 409600;
    EXPECT_EQ(rd(record(1) + rec::PACE_PERCENT), mul(set_up + 409600, m) - 409600);

    for (uint32_t i = 1; i < 4; i++) ramp_done(i);
    tick(3);
    // A knock on car 3, and car 1 finishes.
    uint32_t knocked = actor(3);
    wv(knocked + off::MOMENTUM, 4 * U, 0, 2 * U);
    wr64(knocked + off::ANGULAR_MOMENTUM + 8, 7 * U);
    SB(actor(1) + off::FINISHED, 1);
    int32_t move[3];
    for (uint32_t k = 0; k < 3; k++) move[k] = rd(record(1) + rec::TARGET + 4 * k) - rd(record(1) + rec::PREV_TARGET + 4 * k);
    uint32_t seed = 0;
    while (next_seed(seed) % 5 != 0) seed++; // a spin of -4 times the mass
    set_ai_seed(seed);
    tick();

    for (uint32_t i = 2; i < 4; i++) expect_placed(i);
    EXPECT_EQ(rd(actor(2) + off::SPEED), 0x900000) << "the fast car runs at the cap";
    EXPECT_GT(rd(actor(2) + off::THROTTLE), rd(actor(3) + off::THROTTLE));
    // The finished car: released once, its spin in the 64-bit layout, then idle.
    uint32_t a = actor(1);
    EXPECT_EQ(LBU(record(1) + rec::RELEASE), 0u);
    int32_t f = gdiv(rd(a + off::MASS), 102);
    for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(rd(a + off::MOMENTUM + 4 * k), mul(move[k], f)) << k;
    int32_t r5 = (int32_t)(next_seed(seed) % 5);
    int32_t g = mul(rd(a + off::MASS), (r5 - 4) * U);
    EXPECT_EQ(rd64(a + off::ANGULAR_MOMENTUM), 0);
    EXPECT_EQ(rd64(a + off::ANGULAR_MOMENTUM + 8), 0);
    EXPECT_EQ(rd64(a + off::ANGULAR_MOMENTUM + 16), (int64_t)mul(U, g)) << "about the ground normal";
    EXPECT_LT(g, 0);
    EXPECT_EQ(rd(a + off::THROTTLE), 0);
    // The knock: laid into the ground plane, handed to the record, the actor's words consumed.
    EXPECT_EQ(rd(record(3) + rec::KNOCK_MOMENTUM), 4 * U);
    EXPECT_EQ(rd(record(3) + rec::KNOCK_MOMENTUM + 8), 0);
    EXPECT_EQ(rd(record(3) + rec::KNOCK_STATE), 2);
    EXPECT_EQ(rd(record(3) + rec::SPIN_TORQUE + 4), 7 * U);
    for (uint32_t w = 0; w < 3; w++) EXPECT_EQ(LW(knocked + off::MOMENTUM + 4 * w), 0u);
    for (uint32_t w = 0; w < 6; w++) EXPECT_EQ(LW(knocked + off::ANGULAR_MOMENTUM + 4 * w), 0u);
    // Distances: the human car's from its road distance, the computer cars' from their cursors.
    for (uint32_t i = 0; i < 4; i++) {
        int32_t left = LBU(actor(i) + off::DRIVE_MODE) == 1 ? rd(cursor_of(i) + cur::LAP_LEFT)
                                                           : rd(actor(i) + off::LAP_DISTANCE) * 4096 / 1000;
        EXPECT_EQ(rd(record(i) + rec::DISTANCE), mul(2 * 4096, rd(LAP_LENGTH)) + left) << i;
    }
    // Released once: a second tick neither draws for it nor changes its spin.
    std::vector<uint8_t> spin = guest_read(a + off::ANGULAR_MOMENTUM, 24);
    tick();
    EXPECT_EQ(guest_read(a + off::ANGULAR_MOMENTUM, 24), spin);
}

// ---------------------------------------------------------------------------
// The run

// A loop of 3200 units, widths 10 and 8, with two forks: at (400, -400) a free way and a way
// for permission bit 0 (weights 60 at bit 0) that rejoin at (400, 0); at (-400, 400) two ways
// for permission bits 1 and 2 only (weights 90 and 40) that rejoin at (-400, 0). Start slots
// 0..2 on the first three points, 3..5 on a delta (no place). Three respawn points.
route_builder fork_loop(void) {
    route_builder b;
    b.lap_length = 3200;
    auto pt = [&b](int x, int y, uint16_t span) { b.point(x * U, y * U, 0, 10, 8, 0, span); };
    b.label("s0");
    pt(0, -400, 32);
    b.label("s1");
    pt(100, -400, 31);
    b.label("s2");
    pt(200, -400, 30);
    pt(300, -400, 29);
    pt(400, -400, 28);
    b.fork({{0, "east_a", {}}, {0x0001, "east_b", {60}}});
    b.label("east_a");
    for (int y = -300; y < 0; y += 100) pt(400, y, (uint16_t)(24 - (y + 300) / 100));
    b.jump("east_join");
    b.label("east_b");
    for (int y = -300; y < 0; y += 100) pt(440, y, (uint16_t)(24 - (y + 300) / 100));
    b.label("east_join");
    for (int y = 0; y <= 400; y += 100) pt(400, y, (uint16_t)(20 - y / 100));
    for (int x = 300; x > -400; x -= 100) pt(x, 400, (uint16_t)(16 - (300 - x) / 100 - 1));
    pt(-400, 400, 8);
    b.fork({{0x0002, "west_a", {0, 90}}, {0x0004, "west_b", {0, 0, 40}}});
    b.label("west_a");
    for (int y = 300; y > 0; y -= 100) pt(-400, y, (uint16_t)(7 - (300 - y) / 100));
    b.jump("west_join");
    b.label("west_b");
    for (int y = 300; y > 0; y -= 100) pt(-440, y, (uint16_t)(7 - (300 - y) / 100));
    b.label("west_join");
    for (int y = 0; y > -400; y -= 100) pt(-400, y, (uint16_t)(4 - (-y) / 100));
    for (int x = -400; x < 0; x += 100) pt(x, -400, (uint16_t)(4 - (x + 400) / 100));
    b.jump("s0");
    b.label("nowhere");
    b.delta(1, 1, 1, 1, 1);
    b.starts = {"s0", "s1", "s2", "nowhere", "nowhere", "nowhere"};
    b.respawns = {{1, 60, {100, -400, 0}, {4096, 0, 0}}, {2, 150, {400, 0, 0}, {0, 4096, 0}},
                  {3, 250, {-400, 200, 0}, {0, -4096, 0}}};
    return b;
}

// A fork choice as the query saw it when asked to take it.
struct fork_seen {
    uint32_t record, choice, seed, count, tags[2], mask;
    int32_t lateral;
    uint8_t weights[32];
};

// The weight rule, from what the cursor held and the draw the seed gives.
uint32_t weight_rule(const fork_seen& f) {
    uint32_t kind[2] = {0, 0}, w[2] = {0, 0}, free = 0;
    for (uint32_t i = 0; i < f.count && i < 2; i++) {
        kind[i] = (f.tags[i] & 0xFFFF) ? 2 : 1;
        if (kind[i] == 1) free++;
    }
    for (uint32_t i = 0; i < 2; i++)
        if (kind[i] == 2 && (f.tags[i] & f.mask & 0xFFFF) == 0) kind[i] = 0;
    for (uint32_t i = 0; i < 2; i++) {
        if (kind[i] == 0) continue;
        if ((f.lateral > 0 && (f.tags[i] & 0x20000000u)) || (f.lateral < 0 && (f.tags[i] & 0x40000000u))) w[i] += 20;
        if (kind[i] == 2) {
            uint32_t best = 0;
            for (uint32_t b = 0; b < 16; b++)
                if ((f.tags[i] & f.mask & (1u << b)) && f.weights[16 * i + b] > best) best = f.weights[16 * i + b];
            w[i] += best;
        }
    }
    uint32_t total = std::min(w[0] + w[1], 255u);
    if (free) {
        uint32_t share = (255 - total) / free;
        for (uint32_t i = 0; i < 2; i++)
            if (kind[i] == 1) w[i] += share;
    }
    uint32_t r = f.seed % 255;
    for (uint32_t i = 0; i < 2; i++) {
        if (r < w[i]) return i;
        r -= w[i];
    }
    if (free == 0) return kind[0] ? 0 : kind[1] ? 1 : 0;
    return 0;
}

// The respawn search over the file's table as the search is described, with the mend: each
// point tried once, then the first candidate.
uint32_t expected_respawn(const route_builder& b, uint32_t distance, const std::vector<std::array<int32_t, 3>>& cars) {
    uint32_t key = distance / 10, n = (uint32_t)b.respawns.size(), i = 0;
    while (i < n && b.respawns[i].key < key) i++;
    if (i == n) i = 0;
    for (uint32_t tried = 0; tried < n; tried++, i = (i + 1) % n) {
        bool clear = true;
        for (const auto& c : cars) {
            int32_t far = 0;
            for (int k = 0; k < 3; k++) far = std::max(far, std::abs(b.respawns[i].pos[k] * U - c[k]));
            if (far < 0x78000) clear = false;
        }
        if (clear) return i;
    }
    i = 0;
    while (i < n && b.respawns[i].key < key) i++;
    return i == n ? 0 : i;
}

TEST_F(RaceStart, FourHundredTicksOnALoopWithForks) {
    route_builder route = fork_loop();
    // Car 0 may take the east fork's second way and the west fork's first; car 1 neither.
    start_race(route, {car(U, 0x0003), car(U, 0), car(U), car(U), car(U), car(U)},
               {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}});
    ASSERT_EQ(LBU(HUMAN_COUNT), 1u) << "the human car; the others all computer-driven";
    for (uint32_t i = 3; i < 6; i++) ASSERT_EQ(LBU(record(i) + rec::IN_USE), 0u) << "no place for car " << i;
    uint32_t human = actor(2);
    wr(human + off::LAP_DISTANCE, 3200);

    std::vector<fork_seen> forks;
    void (*real_query)(void) = *psx_slot(QUERY);
    sandbox_fake(QUERY, [&forks, real_query](const sandbox_args& a) {
        uint32_t c = a.a[0];
        if (rd(c + cur::FORK_CHOICE) != -1) {
            uint32_t r = c - 8, index = (r - RECORDS) / RECORD_SIZE;
            fork_seen f{index, LW(c + cur::FORK_CHOICE), LW(AI_SEED), LW(c + cur::FORK_COUNT),
                        {LW(c + cur::FORK_TAGS), LW(c + cur::FORK_TAGS + 4)}, LW(actor(index) + act::PERMISSIONS) & 0xFFFF,
                        rd(r + rec::LATERAL), {}};
            for (uint32_t b = 0; b < 32; b++) f.weights[b] = LBU(c + cur::FORK_WEIGHTS + b);
            forks.push_back(f);
        }
        for (int k = 0; k < 4; k++) R[4 + k] = a.a[k];
        R[31] = a.ra;
        real_query();
    });
    std::vector<uint8_t> rearmed;
    sandbox_fake(REARM, [&rearmed](const sandbox_args& a) {
        R[4] = a.a[0];
        R[5] = a.a[1];
        F_8007a958();
        rearmed = guest_read(record(LBU(a.a[0])) + rec::CURSOR, 148);
    });

    set_ai_seed(0x5EED1234u);
    int32_t factor_min = 1 << 30, factor_max = -(1 << 30);
    std::vector<uint8_t> saved_at_reset;
    uint32_t respawns_checked = 0;
    for (int t = 0; t < 400; t++) {
        SCOPED_TRACE(t);
        // The human car runs ahead for 150 ticks, then falls behind.
        int32_t d = rd(human + off::LAP_DISTANCE) - (t < 150 ? 30 : 20);
        if (d < 0) {
            d += 3200;
            SB(human + off::LAPS, LBU(human + off::LAPS) + 1);
        }
        wr(human + off::LAP_DISTANCE, d);
        for (uint32_t i = 0; i < 2; i++) SW(actor(i) + off::FLAGS, t == 249 ? 0 : 0x20); // the safe pose kept while on the ground
        if (t == 250) {
            saved_at_reset = guest_read(actor(1) + off::ROUTE_STATE, 148);
            SB(actor(1) + off::REQUEST, 1);
        }
        // The human car's resets: at tick 300 with the computer cars where they are, at 350
        // with the idle cars standing on every respawn point.
        std::vector<std::array<int32_t, 3>> others;
        if (t == 350)
            for (uint32_t i = 3; i < 6; i++)
                wv(actor(i) + off::POSITION, route.respawns[i - 3].pos[0] * U - rd(actor(i) + off::REFERENCE),
                   route.respawns[i - 3].pos[1] * U - rd(actor(i) + off::REFERENCE + 4),
                   -rd(actor(i) + off::REFERENCE + 8));
        if (t == 300 || t == 350) {
            for (uint32_t i = 0; i < 6; i++)
                if (i != 2)
                    others.push_back({rd(actor(i) + off::POSITION) + rd(actor(i) + off::REFERENCE),
                                      rd(actor(i) + off::POSITION + 4) + rd(actor(i) + off::REFERENCE + 4),
                                      rd(actor(i) + off::POSITION + 8) + rd(actor(i) + off::REFERENCE + 8)});
            SB(human + off::REQUEST, 1);
            SW(human + off::GRACE, 0);
        }
        tick();
        if (t == 300 || t == 350) {
            uint32_t k = expected_respawn(route, LW(human + off::LAP_DISTANCE), others);
            EXPECT_EQ(rd(human + off::RESPAWN_POSITION), route.respawns[k].pos[0] * U) << "respawn point " << k;
            EXPECT_EQ(rd(human + off::RESPAWN_POSITION + 4), route.respawns[k].pos[1] * U);
            respawns_checked++;
        }
        if (t == 250) {
            EXPECT_EQ(rearmed, saved_at_reset) << "the reset took the saved cursor back";
            EXPECT_EQ(rd(record(1) + rec::RAMP), 204) << "ramping up again";
        }
        for (uint32_t i = 0; i < 2; i++) {
            SCOPED_TRACE(i);
            uint32_t r = record(i), c = cursor_of(i);
            int32_t lateral = rd(r + rec::LATERAL);
            ASSERT_LE(lateral, rd(c + cur::WIDTH_POS));
            ASSERT_GE(lateral, -rd(c + cur::WIDTH_NEG));
            int64_t off2 = 0;
            for (uint32_t k = 0; k < 3; k++) {
                int64_t dk = rd(r + rec::TARGET + 4 * k) - rd(r + rec::LINE + 4 * k);
                off2 += dk * dk;
            }
            ASSERT_LE(off2, (int64_t)(10 * U + 8) * (10 * U + 8)) << "the target within the road";
            int32_t pf = rd(r + rec::PACE_FACTOR);
            ASSERT_GE(pf, rd(r + rec::PACE_MIN));
            ASSERT_LE(pf, rd(r + rec::PACE_MAX));
            factor_min = std::min(factor_min, pf);
            factor_max = std::max(factor_max, pf);
            expect_placed(i);
        }
    }
    EXPECT_EQ(respawns_checked, 2u);
    EXPECT_LT(factor_min, 4096) << "the band slowed the cars while the human lagged";
    EXPECT_GT(factor_max, factor_min);
    // Every fork choice by the weight rule; each car met both forks more than once.
    int east[2] = {0, 0}, west[2] = {0, 0};
    for (const auto& f : forks) {
        EXPECT_EQ(f.choice, weight_rule(f)) << "car " << f.record << " seed " << f.seed;
        (f.tags[0] == 0 ? east : west)[f.record]++;
    }
    EXPECT_GE(east[0], 2);
    EXPECT_GE(east[1], 2);
    EXPECT_GE(west[0], 2);
    EXPECT_GE(west[1], 2) << "the fork of only conditional ways is passed";
    for (const auto& f : forks)
        if (f.tags[0] == 0x0002 && f.record == 1) {
            EXPECT_EQ(f.choice, 0u) << "both ways barred: the first";
        }
}

} // namespace

// The object bodies, the object pair pass and the world step: a prop's box and a pick-up's
// point with their corners, cells and radius, a set-up without heap that leaves its body out
// of the world, the tables given back; the pair pass's coarse test, its actor and cell passes,
// the kind-pair table, the stamps, a separating axis remembered and the pick-up touch of cars
// only; a scripted scene through the world step with the real transforms, pair pass, physics
// step, box tests and impulses.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "runtime/seams/track_physics.h"
#include "tests/recomp/game_physics2_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"

namespace {

using namespace physics2_test;

int allocations, fail_at;
std::vector<uint32_t> freed;
void (*real_alloc)(void);
void (*real_free)(void);

class World : public ::testing::Test {
protected:
    void SetUp() override {
        guest_runtime_reset();
        plant_maths_tables();
        call(0x800A447Cu, HEAP_START, HEAP_SIZE);
        allocations = 0;
        fail_at = -1;
        freed.clear();
        real_alloc = *psx_slot(HEAP_ALLOC);
        real_free = *psx_slot(HEAP_FREE);
        sandbox_fake(HEAP_ALLOC, [](const sandbox_args& a) {
            R[4] = a.a[0];
            if (allocations++ == fail_at) R[2] = 0;
            else real_alloc();
        });
        sandbox_fake(HEAP_FREE, [](const sandbox_args& a) {
            freed.push_back(a.a[0]);
            R[4] = a.a[0];
            real_free();
        });
        box_cell c;
        c.size[0] = 2000;
        c.size[1] = 4000;
        c.size[2] = 4000;
        plant_track(box_track({c}), TRACK_BLOCK);
        fresh_world();
    }
    // An object body at `body` through the set-up: size, position and orientation by value.
    void object(uint32_t body, std::array<int32_t, 3> size, std::array<int32_t, 3> position, uint32_t form,
                uint32_t orientation = 0x801D8000u) {
        const int16_t identity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
        for (uint32_t e = 0; e < 9; e++) SH(orientation + 2 * e, (uint16_t)identity[e]);
        SW(SANDBOX_SP + 16, 0x5151);
        for (uint32_t k = 0; k < 3; k++) SW(SANDBOX_SP + 20 + 4 * k, (uint32_t)position[k]);
        SW(SANDBOX_SP + 32, 0x6262);
        SW(SANDBOX_SP + 36, orientation);
        SW(SANDBOX_SP + 40, form);
        call(OBJECT_BODY, body + 12, (uint32_t)size[0], (uint32_t)size[1], (uint32_t)size[2]);
    }
    std::array<int32_t, 3> world_corner(uint32_t body, uint32_t k) {
        uint32_t w = LW(body + 84) + 16 * k;
        return {(int32_t)LW(w), (int32_t)LW(w + 4), (int32_t)LW(w + 8)};
    }
};

// ---------------------------------------------------------------------------
// Object bodies

// A box of size (400, 200, 100) at (1000, 2000, 3000): half-extents halved toward minus
// infinity, eight corners in body space, the world corners of its pose, their cells, its
// radius and its pose; a point (form 0x100's low byte 0) has one corner at its position.
TEST_F(World, APropsBoxAndAPickupsPoint) {
    uint32_t box = 0x801D0000u, point = 0x801D0100u;
    object(box, {400, 200, -7}, {1000, 2000, 3000}, 1);
    EXPECT_EQ((int32_t)LW(box + 28), 200);
    EXPECT_EQ((int32_t)LW(box + 36), -4) << "-7 halves to -4";
    EXPECT_EQ(LW(box + 40), 0x5151u);
    EXPECT_EQ(LBU(box + 76), 8u);
    EXPECT_EQ(world_corner(box, 0), (std::array<int32_t, 3>{1200, 2100, 2996}));
    EXPECT_EQ(world_corner(box, 7), (std::array<int32_t, 3>{800, 1900, 3004}));
    for (uint32_t k = 0; k < 8; k++) EXPECT_EQ(LHU(LW(box + 88) + 2 * k), 0u);
    EXPECT_EQ(LW(box + 12), 1000u);
    EXPECT_EQ(LW(box + 24), 0x6262u);
    EXPECT_EQ(LW(box + 92), model_length(200, 100, -4));
    EXPECT_EQ(LHU(box + 44), 4096u);

    object(point, {7, 7, 7}, {units(50), units(60), units(70)}, 0x100);
    EXPECT_EQ(LBU(point + 76), 1u);
    EXPECT_EQ(guest_read(LW(point + 80), 16), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(world_corner(point, 0), (std::array<int32_t, 3>{units(50), units(60), units(70)}));
    EXPECT_EQ((int32_t)LW(point + 28), 3);

    call(OBJECT_FREE, box + 12);
    EXPECT_EQ(freed, (std::vector<uint32_t>{LW(box + 80), LW(box + 84), LW(box + 88)}));
    SW(point + 80, 0);
    SW(point + 84, 0);
    SW(point + 88, 0);
    freed.clear();
    call(OBJECT_FREE, point + 12);
    EXPECT_TRUE(freed.empty());
}

// Without heap for one of its tables the body keeps no corners and no tables (those given
// go back), one log line, and the body add leaves it out of the world with no id.
TEST_F(World, ASetUpWithoutHeapLeavesTheBodyOutOfTheWorld) {
    for (int table = 0; table < 3; table++) {
        SCOPED_TRACE(table);
        SetUp();
        uint32_t body = 0x801D0000u;
        std::vector<uint8_t> zero(144, 0);
        guest_write(body, zero.data(), 144);
        fail_at = table;
        std::string log = logged([&] { object(body, {400, 200, 100}, {1000, 2000, 3000}, 1); });
        EXPECT_NE(log.find("collision: no heap for the 8 corners of the body at 0x801d0000"), std::string::npos) << log;
        EXPECT_EQ(LBU(body + 76), 0u);
        EXPECT_EQ(LW(body + 80), 0u);
        EXPECT_EQ(LW(body + 84), 0u);
        EXPECT_EQ(LW(body + 88), 0u);
        EXPECT_EQ(freed.size(), (size_t)table);
        call(BODY_ADD, body);
        EXPECT_EQ(LW(ALL_BODIES), 0u);
        EXPECT_EQ(LW(body), 0xFFu);
        for (uint32_t i = 0; i < 128; i++) EXPECT_EQ(LBU(IDS + i), 0u);
        call(BODY_REMOVE, body);
        EXPECT_EQ(free_nodes(), 512u);
    }
}

// ---------------------------------------------------------------------------
// The pair pass

std::vector<std::string> calls;

class PairPass : public World {
protected:
    void SetUp() override {
        World::SetUp();
        calls.clear();
        std::vector<uint32_t> kinds(49, 0);
        kinds[7 * 1 + 0] = 1;
        kinds[7 * 1 + 5] = 1;
        kinds[7 * 3 + 5] = 1;
        kinds[7 * 6 + 1] = 1;
        guest_data_plant_values("kind_pair_table", kinds);
        SW(WORLD_TICK, 500);
        sandbox_fake(BOX_CONTACT, [](const sandbox_args& a) {
            calls.push_back("contact " + std::to_string((a.a[0] - BODIES) / 144) + "-" + std::to_string((a.a[1] - BODIES) / 144));
        });
        sandbox_fake(PICKUP_TOUCH, [](const sandbox_args& a) {
            std::ostringstream s;
            s << "touch " << std::hex << a.a[0] << " " << a.a[1];
            calls.push_back(s.str());
        });
    }
    uint32_t at(uint32_t i, uint8_t kind, int32_t x, int32_t radius = units(8), uint32_t actor = 0) {
        body_spec s;
        s.kind = kind;
        s.actor = actor;
        s.state = kind != 0 && kind != 5;
        s.centre[0] = x;
        s.radius = radius;
        s.points = {{x, 0, 0}};
        s.cells = {0};
        uint32_t b = make_body(i, s);
        if (kind == 5) SW(b + 108, 0x801D1000u + i);
        return b;
    }
};

// The coarse test: the largest centre difference against one and a half times the summed
// radii (3 gives a limit of 4): a difference of 3 goes on to the overlap test, 4 does not.
TEST_F(PairPass, TheCoarseTestAndASeparatingAxisRemembered) {
    uint32_t a = at(0, 3, 0, 1, actor_at(0)), b = at(1, 4, 3, 2, actor_at(1));
    call(PAIR_PASS);
    EXPECT_EQ(calls, (std::vector<std::string>{"contact 1-0"})) << "the later added is first on the list";
    calls.clear();
    SW(a + 12, (uint32_t)-1);
    call(PAIR_PASS);
    EXPECT_TRUE(calls.empty());
    // Boxes 3.0 apart with half-extents 1.0 but large radii: the overlap test separates them
    // on A's x axis (axis 1), remembered for the pair (B's id 1 first, A's id 0 second).
    SW(a + 12, 0);
    SW(b + 12, (uint32_t)units(3));
    for (uint32_t body : {a, b})
        for (uint32_t k = 0; k < 3; k++) SW(body + 28 + 4 * k, (uint32_t)units(1));
    SW(a + 92, (uint32_t)units(8));
    SW(b + 92, (uint32_t)units(8));
    call(PAIR_PASS);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(LBU(PAIR_AXES + 128 * 1 + 0), 1u);
}

// The cell pass by the kind-pair table, each body stamped as first; a body at rest is never
// first (and not stamped) but still met; flag bit 0 takes a body out of both passes; a
// pick-up is touched by a car with its actor and instance, and by nothing else (the console
// handed a prop's word +104 to the touch).
TEST_F(PairPass, TheCellPassTheStampsAndThePickupTouch) {
    uint32_t prop = at(0, 1, 0), fixed = at(1, 0, units(1)), pickup = at(2, 5, units(2));
    uint32_t car = at(3, 3, units(1), units(8), actor_at(4)), loose = at(4, 6, 0);
    call(PAIR_PASS);
    std::ostringstream touch;
    touch << "touch " << std::hex << actor_at(4) << " " << 0x801D1002u;
    EXPECT_EQ(calls, (std::vector<std::string>{"contact 4-0", touch.str(), "contact 0-1"}));
    for (uint32_t b : {prop, car, loose}) EXPECT_EQ(LW(b + 112), 500u);
    EXPECT_EQ(LW(fixed + 112), 0u);
    EXPECT_EQ(LW(pickup + 112), 0u);

    // The loose body at rest: never first, not stamped; the prop meets it although its stamp
    // is the tick's. With flag bit 0 the prop is neither first nor second.
    calls.clear();
    SW(WORLD_TICK, 501);
    SB(state_of(loose) + 480, 1);
    SW(loose + 112, 501);
    call(PAIR_PASS);
    EXPECT_EQ(calls, (std::vector<std::string>{touch.str(), "contact 0-1"}));
    calls.clear();
    SW(WORLD_TICK, 502);
    SW(prop + 4, 1);
    call(PAIR_PASS);
    EXPECT_EQ(calls, (std::vector<std::string>{touch.str()}));
}

// ---------------------------------------------------------------------------
// The world step

class WorldStep : public World {
protected:
    uint32_t car_a = actor_at(0), car_b = actor_at(1);
    uint32_t pickup = 0x801D0000u, prop = 0x801D0100u, instance = 0x801D1000u;
    void SetUp() override {
        World::SetUp();
        calls.clear();
        std::vector<uint32_t> grips(16, 100);
        grips[2] = 50;
        guest_data_plant_values("surface_grip_table", grips);
        std::vector<uint32_t> kinds(49, 0);
        kinds[7 * 3 + 5] = 1;
        kinds[7 * 3 + 0] = 1;
        kinds[7 * 4 + 0] = 1;
        guest_data_plant_values("kind_pair_table", kinds);
        guest_write(PAIR_FACTORS, std::vector<uint8_t>{10, 10, 10, 10}.data(), 4);
        SW(WORLD_TICK, 100);
        // Car A, a full car of one wheel (high above the ground) driven by player 1; car B a
        // finished point car beside it, both half a unit into the floor and sinking.
        for (uint32_t i = 0; i < 2; i++) {
            uint32_t actor = actor_at(i);
            car_spec spec;
            spec.mode = i == 0 ? 2 : 1;
            spec.position[0] = units(100 + 3 * (int32_t)i);
            spec.position[1] = units(100);
            spec.position[2] = units(1) / 2;
            spec.size[0] = units(4);
            spec.size[1] = units(2);
            spec.size[2] = units(2);
            if (i == 0) spec.parts = {{0, 0, units(30)}};
            make_car(actor, spec);
            SB(actor + 0, i);
            SW(actor + 48 + 180, 4096);
            SW(actor + 300 + 8, (uint32_t)-units(1));
            SW(actor + 284 + 8, (uint32_t)-units(1));
            SW(actor + 1912, units(1));
            if (i == 0) {
                SW(actor + 4, 1);
                SW(actor + 536 + 20, units(1));
            } else {
                SB(actor + 1507, 1);
            }
            call(CAR_BODY, actor);
        }
        // A pick-up within car A's reach, a static prop far from everything.
        std::vector<uint8_t> zero(256, 0);
        guest_write(pickup, zero.data(), 256);
        object(pickup, {units(2), units(2), units(2)}, {units(101), units(100), units(1)}, 0);
        SB(pickup + 96, 5);
        SW(pickup + 108, instance);
        call(BODY_ADD, pickup);
        object(prop, {units(4), units(4), units(4)}, {units(1500), units(3000), units(2)}, 1);
        call(BODY_ADD, prop);

        SW(ENGINE_TABLE + 228, CONTACT_EFFECT);
        record_calls(IMPACT_SOUND, "impact", calls, 1);
        record_calls(CONTACT_TIMER, "timer", calls, 1);
        record_calls(TRACK_VIBRATION, "vibration", calls, 1);
        record_calls(BREAKABLES, "breakables", calls, 1);
        record_calls(ATTITUDE, "attitude", calls, 1);
        record_calls(CONTACT_EFFECT, "effect", calls, 1);
        record_calls(SCRAPE_SOUND, "scrape", calls, 1);
        record_calls(PAIR_VIBRATION, "pair vibration", calls, 2);
        record_calls(OBJECT_HIT, "object hit", calls, 2);
        record_calls(REPLAY_SNAPSHOT, "replay", calls, 0);
        record_calls(PICKUP_TOUCH, "touch", calls, 2);
        record_calls(CRASH, "crash", calls, 3);
        static void (*real_impulse)(void);
        real_impulse = *psx_slot(CONTACT_IMPULSE);
        sandbox_fake(CONTACT_IMPULSE, [](const sandbox_args& a) {
            std::ostringstream s;
            s << "impulse " << std::hex << a.a[0] << std::dec << " mu " << a.a[1];
            calls.push_back(s.str());
            R[4] = a.a[0];
            R[5] = a.a[1];
            real_impulse();
        });
    }
    std::string hex(const std::string& name, std::vector<uint32_t> args) {
        std::ostringstream s;
        s << name << std::hex;
        for (uint32_t a : args) s << " " << a;
        return s.str();
    }
};

// One tick: the tick count, the pick-up touched by car A in the pair pass, one pair record
// for the two cars, car A's four sinking box corners and car B's box as track records; the
// per-car work, the impact sound and the contact effect at a body's first record only, the
// friction of the floor's surface byte (50 %) and four times it for the finished point car;
// the pair's sound, vibration (player 1 only), interactions and impulse, no replay.
TEST_F(WorldStep, AScriptedSceneThroughTheWorldStep) {
    call(WORLD_STEP);
    EXPECT_EQ(LW(WORLD_TICK), 101u);
    ASSERT_EQ(LHU(PAIR_CONTACTS), 1u);
    uint32_t body_a = LW(car_a + 2312), body_b = LW(car_b + 2312);
    uint32_t pair = PAIR_TABLE;
    EXPECT_TRUE((LW(pair) == body_a && LW(pair + 4) == body_b) || (LW(pair) == body_b && LW(pair + 4) == body_a));
    ASSERT_EQ(LHU(TRACK_CONTACTS), 5u);
    std::vector<uint32_t> bodies;
    for (const contact_seen& c : contacts()) bodies.push_back(c.body);
    EXPECT_EQ(bodies, (std::vector<uint32_t>{body_a, body_a, body_a, body_a, body_b}));
    ASSERT_EQ(LW(pair), body_a) << "car A's corner touches car B's face";
    std::vector<std::string> expected = {hex("touch", {car_a, instance})};
    for (uint32_t r = 0; r < 4; r++) {
        uint32_t record = CONTACT_TABLE + 40 * r;
        if (r == 0) {
            expected.push_back(hex("impact", {record}));
            expected.push_back(hex("timer", {car_a}));
            expected.push_back(hex("vibration", {record}));
        }
        expected.push_back(hex("breakables", {record}));
        expected.push_back(hex("attitude", {car_a}));
        expected.push_back(hex("impulse", {record}) + " mu 2048");
        if (r == 0) expected.push_back(hex("effect", {record}));
    }
    expected.push_back(hex("impact", {CONTACT_TABLE + 160}));
    expected.push_back(hex("impulse", {CONTACT_TABLE + 160}) + " mu 8192");
    expected.push_back(hex("scrape", {pair}));
    expected.push_back(hex("pair vibration", {pair, 0}));
    expected.push_back(hex("object hit", {pair, 0}));
    expected.push_back(hex("object hit", {pair, 1}));
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(LW(body_a + 120), 101u);
    EXPECT_EQ(LW(body_b + 120), 101u);
    EXPECT_EQ(LW(body_a + 132), 4096u) << "the last record's normal";
    EXPECT_EQ(LW(body_a + 4) & 0x60u, 0u);

    // The next tick starts both tables again and stamps anew.
    calls.clear();
    call(WORLD_STEP);
    EXPECT_EQ(LW(WORLD_TICK), 102u);
    EXPECT_LE(LHU(TRACK_CONTACTS), 16u);
}

} // namespace

namespace {

// Both cars driven by players: both get the pair vibration and one replay snapshot is taken.
// Car A crashed: its records keep the impact sound, the impulse at the table's friction and
// the first record's effect, but no timer, vibration, breakables or attitude; car B crashed:
// the table's friction, not four times it.
TEST_F(WorldStep, PlayersMeetingAndCrashedCars) {
    SW(car_b + 4, 1);
    call(WORLD_STEP);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), hex("pair vibration", {PAIR_TABLE, 1})), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "replay"), 1);

    SetUp();
    SB(car_a + 1580, 1);
    SB(car_b + 1580, 1);
    call(WORLD_STEP);
    auto named = [](const std::string& name) {
        return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(name, 0) == 0; });
    };
    EXPECT_EQ(named("timer"), 0);
    EXPECT_EQ(named("breakables"), 0);
    EXPECT_EQ(named("attitude"), 0);
    EXPECT_EQ(named("vibration"), 0);
    EXPECT_EQ(named("impact"), 2);
    EXPECT_EQ(named("effect"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), hex("impulse", {CONTACT_TABLE + 160}) + " mu 2048"), 1);
}

} // namespace

// Loose bodies: the pool clear, the spawn from a car's parts checked against a model of the
// game's fixed-point steps with the real body dynamics, matrix products and random numbers,
// the spawn loop's own entry, a full pool, two cars, a point car body's cell, the tick, the
// draw hand-off to the real engine service +184 and the removals.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/recomp/game_pickups_support.h"
#include "tests/recomp/game_system_support.h"
#include "tests/support/recorders.h"

using namespace pickups_test;
using game_system::call;
using physics_test::fx;
using physics_test::list_at;
using physics_test::model_length;
using physics_test::units;

namespace {

constexpr uint32_t ALL_BODIES = 0x800D265Cu, SOLVER = 0x800D266Cu, CAR_OBJECTS = 0x8011D3C0u;
// 17.6 in 4.12 fixed point, cut down from 72089.6. It scales the whole-number random draws into
// kick speeds: a draw of 10 gives 720890, which is 176.0.
constexpr int32_t K = 72089; // 17.6

// One 64-bit product, shifted down by itself. Multiplying as unsigned keeps an overflow defined,
// and the shift rounds towards minus infinity, so term(-1, 1) is -1 and not 0. Sums must add
// shifted terms: shifting once after the sum would give other low bits than the game's steps.
int64_t term(int64_t a, int64_t b) { return (int64_t)((uint64_t)a * (uint64_t)b) >> 12; }

class LooseBodies : public PickupsTest {
protected:
    std::vector<std::string> calls;
    void SetUp() override {
        start();
        call(LOOSE_CLEAR);
    }
    // A car with four parts whose sizes, world points and spin rates tell them apart.
    void crashing_car(uint32_t i, uint32_t parts = 4) {
        make_driver(i);
        uint32_t a = actor(i);
        SB(a + A_PART_COUNT, parts);
        for (uint32_t k = 0; k < parts; k++) {
            uint32_t p = part(a, k);
            // Parts 0 to 3 sit at 10, 5, 0 and -5 units along the car's first axis.
            SW(p, (uint32_t)units(10 - 5 * (int32_t)k));
            SW(p + 4, (uint32_t)units(3));
            SW(p + 8, (uint32_t)units(1));
            SW(p + 16, (uint32_t)units(4 + (int32_t)k));
            SW(p + 20, (uint32_t)units(2));
            // The world points lie at x = 112, 108, 104 and 100 units. Part 3 is level with the
            // car in x, but the y and z offsets keep its distance from the car above zero, which
            // the division by the length needs.
            SW(p + 44, (uint32_t)(units(100) + units(12 - 4 * (int32_t)k)));
            SW(p + 48, (uint32_t)units(5));
            SW(p + 52, (uint32_t)units(11));
            SW(p + 132, (uint32_t)(2048 * (k + 1)));
        }
    }
    // Lists the used entries in pool order as car * 10 + part, so 23 is part 3 of car 2. Any state
    // other than 0 counts as used.
    std::vector<uint32_t> live(void) {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < 8; i++)
            if (LBU(loose(i)) != 0) v.push_back(LBU(loose(i) + 1) * 10 + LBU(loose(i) + 2));
        return v;
    }
    // The game's random draws in order from the current seed (the seed left as it was).
    std::vector<uint32_t> draws(std::vector<uint32_t> below) {
        uint32_t seed = LW(SEED);
        std::vector<uint32_t> r;
        // The real generator moves the seed on with each draw, so the limits must come in the
        // order in which the spawn asks for them.
        for (uint32_t n : below) r.push_back(call(RANDOM_BELOW, n));
        SW(SEED, seed);
        return r;
    }
};

TEST_F(LooseBodies, TheClearPointsEveryBodyAtItsOwnParts) {
    // A non-zero fill, so that the zeros and pointers checked below must have been written by the
    // clear.
    for (uint32_t i = 0; i < 5440; i++) SB(LOOSE_POOL + i, 0xEE);
    call(LOOSE_CLEAR);
    for (uint32_t i = 0; i < 8; i++) {
        uint32_t e = loose(i);
        EXPECT_EQ(LBU(e), 0u);
        // The motion state takes 488 bytes from +152 and so ends at +640, where the next array
        // begins.
        EXPECT_EQ(LW(e + 104), e + 152) << "its motion state";
        EXPECT_EQ(LW(e + 84), e + 640);
        EXPECT_EQ(LW(e + 88), e + 656);
        EXPECT_EQ(LBU(e + 80), 1u) << "one corner";
        EXPECT_EQ(LW(e + 92), e + 672) << "its one cell";
        EXPECT_EQ(LW(e + 8), 0u) << "the rest cleared";
    }
}

TEST_F(LooseBodies, EachPartFliesOffWithTheCarsMotionAndARandomKick) {
    crashing_car(0);
    uint32_t a = actor(0);
    // Stored row by row. The matrix is not symmetric, so using it transposed would turn the parts
    // the other way and fail the checks.
    const int16_t r[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096}; // a quarter turn about z
    for (uint32_t e = 0; e < 9; e++) SH(a + A_ORIENTATION + 2 * e, (uint16_t)r[e]);
    const int32_t centre[3] = {units(1), 0, units(-1)}, velocity[3] = {units(8), units(-2), units(1)};
    const int32_t spin[3] = {0, 1024, 2048};
    for (uint32_t k = 0; k < 3; k++) {
        SW(a + A_CENTRE + 4 * k, (uint32_t)centre[k]);
        SW(a + A_VELOCITY + 4 * k, (uint32_t)velocity[k]);
        SW(a + A_SPIN + 4 * k, (uint32_t)spin[k]);
    }
    uint16_t cells[8] = {2, 1, 0, 1, 2, 2, 2, 2};
    uint32_t car_cells = LW(LW(a + A_BODY) + 88);
    for (uint32_t k = 0; k < 8; k++) SH(car_cells + 2 * k, cells[k]);
    // Two draws for each part, the outward kick below 20 and then the upward one below 30. They
    // must be taken before the spawn, which uses up the same numbers.
    std::vector<uint32_t> rand = draws({20, 30, 20, 30, 20, 30, 20, 30});
    call(LOOSE_SPAWN, a);
    EXPECT_EQ(live(), (std::vector<uint32_t>{0, 1, 2, 3}));

    const int32_t position[3] = {units(100), 0, units(10)};
    for (uint32_t k = 0; k < 4; k++) {
        SCOPED_TRACE("part " + std::to_string(k));
        uint32_t e = loose(k), s = e + 152, p = part(a, k);
        EXPECT_EQ(LBU(e + 1), 0u);
        EXPECT_EQ(LBU(e + 2), k);
        EXPECT_EQ(LW(s + 176), 2122u) << "the fixed mass";
        for (uint32_t j = 0; j < 9; j++) EXPECT_EQ((int16_t)LHU(s + 272 + 2 * j), r[j]);
        int32_t d[3], at[3], reach[3], u[3];
        // The part's place is measured from the car's centre before it is turned. Part 0 gives (10
        // - 1, 3 - 0, 1 + 1) = (9, 3, 2) units; the quarter turn makes that (-3, 9, 2), and the
        // car's position brings it to (97, 9, 12).
        for (uint32_t j = 0; j < 3; j++) d[j] = (int32_t)LW(p + 4 * j) - centre[j];
        for (uint32_t i = 0; i < 3; i++) {
            at[i] = position[i] + fx(r[3 * i], d[0]) + fx(r[3 * i + 1], d[1]) + fx(r[3 * i + 2], d[2]);
            EXPECT_EQ((int32_t)LW(s + 220 + 4 * i), at[i]) << "position " << i;
            // The way from the car's position to the part's world point, (12, 5, 1) units for part
            // 0. It sets both the direction of the kick and the lever arm of the spin.
            reach[i] = (int32_t)LW(p + 44 + 4 * i) - position[i];
        }
        uint32_t length = model_length(reach[0], reach[1], reach[2]);
        for (uint32_t j = 0; j < 3; j++) u[j] = console_fixed_div(reach[j], (int32_t)length);
        int32_t along = fx((int32_t)(rand[2 * k] << 12), K), up = fx((int32_t)(rand[2 * k + 1] << 12), K);
        // Only the first two components of the direction carry the outward kick; the third speed
        // comes from its own draw, whatever the part's height.
        const int32_t kick[3] = {fx(u[0], along), fx(u[1], along), up};
        // The cross product of spin and reach, the speed the part already has from the car's
        // turning. For part 0, (0, 0.25, 0.5) x (12, 5, 1) gives (-2.25, 6, -3) units.
        const int32_t turn[3] = {fx(spin[1], reach[2]) - fx(spin[2], reach[1]), fx(spin[2], reach[0]) - fx(spin[0], reach[2]),
                                 fx(spin[0], reach[1]) - fx(spin[1], reach[0])};
        int32_t omega[3];
        for (uint32_t j = 0; j < 3; j++) {
            int32_t v = velocity[j] + turn[j] + kick[j];
            EXPECT_EQ((int32_t)LW(s + 252 + 4 * j), v) << "velocity " << j;
            EXPECT_EQ((int32_t)LW(s + 236 + 4 * j), fx(v, 2122)) << "momentum " << j;
            // The part's own rate turns it about the first column of the orientation, here the
            // world's y axis: part 0 gets (0, 2048, 0).
            omega[j] = fx(r[3 * j], (int32_t)(2048 * (k + 1)));
            EXPECT_EQ((int32_t)LW(s + 416 + 4 * j), omega[j]) << "spin about the car's first axis " << j;
        }
        // Angular momentum: R I R^T times the spin, I the body tensor the mass set-up left.
        int64_t inertia[9], ri[9], w[9];
        // Each tensor entry is 64 bits wide with its low word first.
        for (uint32_t j = 0; j < 9; j++) inertia[j] = (int64_t)((uint64_t)LW(s + 8 * j + 4) << 32 | LW(s + 8 * j));
        for (uint32_t i = 0; i < 3; i++)
            for (uint32_t j = 0; j < 3; j++) {
                // First R times I, then below that product times R transposed, in this order
                // because each term is rounded by itself.
                ri[3 * i + j] = 0;
                for (uint32_t m = 0; m < 3; m++) ri[3 * i + j] += term(inertia[3 * m + j], r[3 * i + m]);
            }
        for (uint32_t i = 0; i < 3; i++)
            for (uint32_t j = 0; j < 3; j++) {
                w[3 * i + j] = 0;
                for (uint32_t m = 0; m < 3; m++) w[3 * i + j] += term(ri[3 * i + m], r[3 * j + m]);
            }
        for (uint32_t i = 0; i < 3; i++) {
            int64_t l = term(w[3 * i], omega[0]) + term(w[3 * i + 1], omega[1]) + term(w[3 * i + 2], omega[2]);
            int64_t got = (int64_t)((uint64_t)LW(s + 304 + 8 * i + 4) << 32 | LW(s + 304 + 8 * i));
            EXPECT_EQ(got, l) << "angular momentum " << i;
        }
        // Its collision body: kind 6 in the part's cell, a box of the part's sizes at its place.
        uint32_t body = e + 4;
        EXPECT_EQ(LBU(body + 96), 6u);
        EXPECT_EQ(LHU(e + 672), cells[k]);
        for (uint32_t i = 0; i < 3; i++) EXPECT_EQ((int32_t)LW(body + 12 + 4 * i), at[i]);
        // The box keeps half sizes, and the part's second size serves both the second and third
        // axes: part 0, 4 by 2 units, becomes 2, 1 and 1.
        EXPECT_EQ(LW(body + 28), LW(p + 16) / 2);
        EXPECT_EQ(LW(body + 32), LW(p + 20) / 2);
        EXPECT_EQ(LW(body + 36), LW(p + 20) / 2);
        EXPECT_EQ(LW(body + 92), LW(p + 20) / 2);
        for (uint32_t j = 0; j < 9; j++) EXPECT_EQ((int16_t)LHU(body + 44 + 2 * j), r[j]);
    }
    EXPECT_EQ(list_at(ALL_BODIES).size(), 4u) << "linked into the world";
    EXPECT_EQ(list_at(SOLVER).size(), 4u) << "as moving bodies";
}

TEST_F(LooseBodies, APointCarsPartsAllTakeItsFirstCell) {
    crashing_car(1, 3);
    SB(actor(1) + A_MODE, 1);
    uint32_t car_cells = LW(LW(actor(1) + A_BODY) + 88);
    // Only the first cell is 2, so a part that took the cell of its own number would show 1 for
    // parts 1 and 2.
    for (uint32_t k = 0; k < 8; k++) SH(car_cells + 2 * k, k == 0 ? 2 : 1);
    call(LOOSE_SPAWN, actor(1));
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(LHU(loose(i) + 672), 2u) << i;
}

TEST_F(LooseBodies, AFullPoolLeavesTheRemainingPartsOnTheCar) {
    crashing_car(0);
    crashing_car(1);
    crashing_car(2);
    // Five entries are marked used by hand, as parts of a car 5, which leaves room for three. They
    // are not linked into the world.
    for (uint32_t i = 0; i < 5; i++) SB(loose(i), 1), SB(loose(i) + 1, 5), SB(loose(i) + 2, i);
    call(LOOSE_SPAWN, actor(0));
    EXPECT_EQ(live(), (std::vector<uint32_t>{50, 51, 52, 53, 54, 0, 1, 2})) << "parts 0, 1 and 2; part 3 stays";
    call(LOOSE_SPAWN, actor(1));
    EXPECT_EQ(live().size(), 8u) << "a full pool spawns nothing, silently";
    // Two cars in one tick fill the pool in crash order.
    call(LOOSE_CLEAR);
    // The world's lists are emptied along with the pool, since the next spawns link the same
    // entries again.
    reset_world();
    call(LOOSE_SPAWN, actor(2));
    call(LOOSE_SPAWN, actor(1));
    EXPECT_EQ(live(), (std::vector<uint32_t>{20, 21, 22, 23, 10, 11, 12, 13}));
    // A car's reset takes only its own bodies out, wherever they lie.
    call(LOOSE_REMOVE_CAR, actor(2));
    EXPECT_EQ(live(), (std::vector<uint32_t>{10, 11, 12, 13}));
    EXPECT_EQ(list_at(ALL_BODIES).size(), 4u);
    call(LOOSE_SPAWN, actor(0));
    EXPECT_EQ(live(), (std::vector<uint32_t>{0, 1, 2, 3, 10, 11, 12, 13})) << "freed entries are taken first";
    call(LOOSE_REMOVE_ALL);
    EXPECT_TRUE(live().empty());
    EXPECT_TRUE(list_at(ALL_BODIES).empty());
}

TEST_F(LooseBodies, ACarWithoutPartsOrBodyCellsSpawnsNothing) {
    crashing_car(0, 0);
    call(LOOSE_SPAWN, actor(0));
    EXPECT_TRUE(live().empty());
    crashing_car(1);
    // The car keeps its parts but its body's cell pointer is now null.
    SW(LW(actor(1) + A_BODY) + 88, 0);
    ::testing::internal::CaptureStderr();
    call(LOOSE_SPAWN, actor(1));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(live().empty()) << "no cell to put the parts in";
    EXPECT_NE(log.find("car 1 has no body cells"), std::string::npos) << log;
}

TEST_F(LooseBodies, TheLoopEntryGoesOnFromThePartInS1) {
    crashing_car(0);
    taken_state state{};
    bool taken = false;
    // The real routine is fetched before the fake takes its slot; fetched afterwards, the wrapper
    // would call itself.
    void (*link)(void) = *psx_slot(BODY_ADD);
    sandbox_fake(BODY_ADD, [&](const sandbox_args& a) {
        // Only the first link is captured, while the loop is still at part 0.
        if (!taken) state = take_state(), taken = true;
        R[4] = a.a[0];
        link();
    });
    call(LOOSE_SPAWN, actor(0));
    ASSERT_TRUE(taken);
    EXPECT_EQ(state.regs[16], actor(0)) << "the actor in s0";
    EXPECT_EQ(state.regs[17], 0u) << "the part in s1";
    call(LOOSE_CLEAR);
    reset_world();
    // The saved registers are put back with the part number raised to 2, so the loop runs for the
    // last two parts only, and they take the first free entries of the cleared pool.
    resume_entry(state, LOOSE_SPAWN_LOOP, [] { R[17] = 2; });
    EXPECT_EQ(live(), (std::vector<uint32_t>{2, 3})) << "parts 2 and 3 from the loop head";
}

TEST_F(LooseBodies, TheTickMovesLiveBodiesAndTheDrawPlacesTheirParts) {
    crashing_car(1);
    call(LOOSE_SPAWN, actor(1));
    // The rest flag lies inside the 488 bytes copied next. The step is still called for this body,
    // but must leave every byte as it was.
    SB(loose(1) + 152 + 480, 1); // part 1 at rest
    std::vector<uint8_t> resting(488);
    for (uint32_t i = 0; i < 488; i++) resting[i] = (uint8_t)LBU(loose(1) + 152 + i);
    int32_t z0 = (int32_t)LW(loose(0) + 152 + 228);
    uint32_t steps = 0, orthonormal = 0;
    void (*step)(void) = *psx_slot(RIGID_STEP);
    sandbox_fake(RIGID_STEP, [&](const sandbox_args& a) {
        steps++;
        // 25 ms is 0.025 * 4096 = 102.4, cut down to 102.
        EXPECT_EQ(a.a[1], 102u) << "one 25 ms tick";
        R[4] = a.a[0];
        R[5] = a.a[1];
        step();
    });
    void (*ortho)(void) = *psx_slot(ORTHONORMAL);
    sandbox_fake(ORTHONORMAL, [&](const sandbox_args& a) {
        orthonormal++;
        R[4] = a.a[0];
        ortho();
    });
    call(LOOSE_TICK);
    EXPECT_EQ(steps, 4u);
    EXPECT_EQ(orthonormal, 4u) << "the resting one too";
    EXPECT_NE((int32_t)LW(loose(0) + 152 + 228), z0) << "a live body moved";
    for (uint32_t i = 0; i < 488; i++) ASSERT_EQ(LBU(loose(1) + 152 + i), resting[i]) << "+" << i;

    // The car's object: a model that takes poses, with its part-transform table.
    uint32_t object = 0x80109000u, visual = 0x80109100u, poses = 0x80109400u;
    // The 0x800 bytes span the object, its visual at +0x100 and the pose table at +0x400, so a
    // pose that is not written stays zero for the last check.
    for (uint32_t i = 0; i < 0x800; i++) SB(object + i, 0);
    SW(CAR_OBJECTS + 12 * 1, object);
    SW(object + 8, poses);
    SW(object + 16, visual);
    SB(visual + 40, 1);
    SB(loose(2), 2); // a state other than 1 is not drawn
    call(LOOSE_DRAW);
    // Bits 0, 1 and 3 make 1 + 2 + 8 = 0x0B. The body at rest is still in state 1 and so is drawn.
    EXPECT_EQ(LBU(visual + 488), 0x0Bu) << "parts 0, 1 and 3 detached";
    for (uint32_t k : {0u, 1u, 3u}) {
        SCOPED_TRACE(k);
        uint32_t s = loose(k) + 152, pose = poses + 72 * k;
        for (uint32_t j = 0; j < 9; j++) EXPECT_EQ(LHU(pose + 2 * j), LHU(s + 272 + 2 * j));
        // The nine 16-bit matrix entries end at +18, and the position starts at the next whole
        // word, +20.
        for (uint32_t j = 0; j < 3; j++) EXPECT_EQ(LW(pose + 20 + 4 * j), LW(s + 220 + 4 * j) << 1) << "doubled";
    }
    for (uint32_t j = 0; j < 72; j++) ASSERT_EQ(LBU(poses + 72 * 2 + j), 0u) << "part 2 not placed";
}

} // namespace

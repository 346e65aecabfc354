// The per-tick update with the frozen mode (whose call shows the rate factor and the frame)
// and the other bodies at the case addresses: the rate factor across the coarse bound, the
// target copies in the stated frame, the shake from scripted draws and its end, the view
// button once a press and the end of the intro blend, the automatic choice in place of the
// button, the jump table followed as planted, a foreign table word reaching a test function
// with the update's frame and registers, every case entry continuing the loop, and a mode
// byte above 4 running the tail only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/guest/hooks.h"
#include "runtime/seams/track_view.h"
#include "tests/recomp/game_cameras_support.h"

using namespace camera_test;

namespace {

// Modes 0 to 4 all lead to the frozen body, which leaves the camera's position and matrix alone. A
// test that steps through styles can then check the mode byte without a pose body moving the
// camera.
constexpr std::array<uint32_t, 5> ALL_FROZEN = {CASE_FROZEN, CASE_FROZEN, CASE_FROZEN, CASE_FROZEN, CASE_FROZEN};

// The frozen body calls NOTHING with the camera in a0 and the rate factor in a1, so a double at
// that address sees the update from inside, while its stack frame is still live. The default
// double records the camera alone; tests that need more install their own in SetUp's place.
class CameraUpdate : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        one_camera(CASE_FROZEN);
        sandbox_fake(NOTHING, [this](const sandbox_args& a) { frozen.push_back(a.a[0]); });
    }
    // The cameras the frozen mode ran for, in order.
    std::vector<uint32_t> frozen;
    std::vector<uint32_t> frozen_cameras() const { return frozen; }
};

// The rate is 1000 / dt in 20.12, that is 4096000 / dt cut down to a whole number: 129 ms gives
// 31751.9, stored as 31751, and 7 ms gives 585142.8, stored as 585142. The coarse word turns to 1
// between 8 ms and 7 ms, so both sides of that bound are in the table.
TEST_F(CameraUpdate, RateFactorAcrossTheCoarseBound) {
    struct rate_case {
        uint32_t dt, rate, coarse;
    };
    const rate_case cases[] = {{25, 163840, 0}, {200, 20480, 0}, {128, 32000, 0}, {129, 31751, 0},
                               {8, 512000, 0},  {7, 585142, 1},  {1, 4096000, 1}};
    for (const rate_case& c : cases) {
        SCOPED_TRACE(c.dt);
        uint32_t seen_coarse = 99, seen_rate = 0, seen_camera = 0;
        int calls = 0;
        // The double is installed anew in each pass because it captures that pass's locals by
        // reference. The frame word has to be read here through a.sp, as the update gives its
        // frame back when it returns.
        sandbox_fake(NOTHING, [&](const sandbox_args& a) {
            calls++;
            seen_camera = a.a[0];
            seen_rate = a.a[1];
            seen_coarse = LW(a.sp + F_COARSE);
        });
        tick(c.dt);
        ASSERT_EQ(calls, 1);
        EXPECT_EQ(seen_camera, camera(0));
        EXPECT_EQ(seen_rate, c.rate) << "the frozen mode's a1";
        EXPECT_EQ(seen_coarse, c.coarse);
    }
}

// Two cameras follow actors 3 and 1, so a routine that took the camera's number for the actor's
// would copy the wrong record. Each planted value carries the actor's number, which ties a frame
// slot to both its source field and its source actor.
TEST_F(CameraUpdate, TargetCopiesLandInTheStatedFrame) {
    SB(VIEWS, 2);
    SB(camera(1) + C_MODE, 4);
    SB(camera(0) + C_TARGET, 3);
    SB(camera(1) + C_TARGET, 1);
    for (uint32_t i : {1u, 3u}) {
        pose p;
        p.position = {(int32_t)(1000 * i), -2000, 300};
        p.offset = {5, -6, (int32_t)(7 * i)};
        p.velocity = {11, 12, 13};
        p.velocity_w = 0x1414;
        p.orientation = {1, 2, 3, 4, 5, -6, 7, 8, (int16_t)(9 + i)};
        put_pose(i, p);
        // Both flag words, 0x101 and 0x103, have bit 0x10 clear, so that bit can show up in the
        // frame's copy only when the custom track forces it.
        SW(actor(i) + A_FLAGS, 0x100 | i);
        SB(actor(i) + A_AT_REST, 0x20 + i);
        SB(actor(i) + A_BOOST, 0x30 + i);
        SB(actor(i) + A_GROUNDED, 0x40 + i);
        SW(actor(i) + A_BOOST_SPEED, 0x5000 + i);
        SW(actor(i) + A_SPEED, 0x6000 + i);
    }
    struct frame_seen {
        uint32_t camera, index, position_pointer, wanted_pointer, dt, flags, countdown, boost, boost_speed, speed;
        vec3 point;
        std::vector<uint8_t> matrix, velocity;
        uint32_t s1, s2, s3, s5, s6, s8;
    };
    std::vector<frame_seen> seen;
    // Beside the frame words the double keeps the saved registers that the mode bodies inherit:
    // R[17] to R[19] are s1 to s3, R[21] and R[22] are s5 and s6, and R[30] is s8. A body entered
    // through the jump table depends on these as much as on the frame.
    sandbox_fake(NOTHING, [&seen](const sandbox_args& a) {
        uint32_t sp = a.sp;
        seen.push_back({LW(sp + F_CAMERA), LW(sp + F_INDEX), LW(sp + F_POSITION_POINTER), LW(sp + F_WANTED_POINTER),
                        LW(sp + F_DT), LW(sp + F_FLAGS), LBU(sp + F_COUNTDOWN), LBU(sp + F_BOOST),
                        LW(sp + F_BOOST_SPEED), LW(sp + F_SPEED), read_vec(sp + F_POINT), guest_read(sp + F_MATRIX, 18),
                        guest_read(sp + F_VELOCITY, 16), R[17], R[18], R[19], R[21], R[22], R[30]});
        EXPECT_EQ(sp, UPDATE_SP) << "the 384-byte frame";
    });
    struct phase_case {
        uint32_t phase;
        int custom;
    };
    // The three passes are the countdown, a running race and a running race on a custom track. The
    // trace numbers are 0, 20 and 21.
    for (const phase_case c : {phase_case{0, 0}, {2, 0}, {2, 1}}) {
        SCOPED_TRACE(c.phase * 10 + c.custom);
        seen.clear();
        world.phase = c.phase;
        // The hooks go back to their defaults before each pass, so the replaced `active` hook
        // applies to the custom pass alone.
        track_view_hooks_set_defaults();
        if (c.custom) track_view_hooks.active = [] { return 1; };
        tick(25);
        ASSERT_EQ(seen.size(), 2u);
        for (uint32_t v = 0; v < 2; v++) {
            SCOPED_TRACE(v);
            const frame_seen& f = seen[v];
            // Camera 0 was given target 3 and camera 1 target 1, so the expected actor is not the
            // loop's index.
            uint32_t i = v == 0 ? 3 : 1, a = actor(i);
            EXPECT_EQ(f.camera, camera(v));
            EXPECT_EQ(f.index, v);
            EXPECT_EQ(f.position_pointer, camera(v) + 4);
            EXPECT_EQ(f.wanted_pointer, UPDATE_SP + F_WANTED);
            EXPECT_EQ(f.dt, 25u);
            // The point is the actor's position plus its reference offset: for actor 3 that is
            // 3005, -2006 and 321, for actor 1 it is 1005, -2006 and 307.
            EXPECT_EQ(f.point, (vec3{(int32_t)(1000 * i) + 5, -2006, 300 + (int32_t)(7 * i)}));
            EXPECT_EQ(f.matrix, guest_read(a + A_MATRIX, 18));
            EXPECT_EQ(f.velocity, guest_read(a + A_VEL, 16));
            EXPECT_EQ(f.flags, (0x100 | i) | (c.custom ? 0x10u : 0u)) << "the road frame forced on a custom track";
            // In phase 0 this slot holds 1 whatever the actor says; in the other phase it holds
            // the actor's at-rest byte, 0x23 for actor 3 and 0x21 for actor 1.
            EXPECT_EQ(f.countdown, c.phase == 0 ? 1u : 0x20 + i);
            EXPECT_EQ(f.boost, 0x30 + i);
            EXPECT_EQ(f.boost_speed, 0x5000 + i);
            EXPECT_EQ(f.speed, 0x6000 + i);
            EXPECT_EQ(f.s1, 0x40 + i);
            // s2 points at the previous-button byte of the camera record (offset 76), not at the
            // record's start, so a body that addresses the camera through s2 must use offsets
            // relative to that byte.
            EXPECT_EQ(f.s2, camera(v) + 76);
            EXPECT_EQ(f.s3, a);
            EXPECT_EQ(f.s5, 0x100000u);
            EXPECT_EQ(f.s6, 0x80000u);
            EXPECT_EQ(f.s8, 163840u);
        }
        // The forced 0x10 goes into the frame's copy only; written back, it would stay with the
        // car after the camera's tick.
        EXPECT_EQ(LW(actor(3) + A_FLAGS), 0x103u) << "the actor's own flags stay";
    }
}

TEST_F(CameraUpdate, ViewCountZeroTouchesNoCamera) {
    SB(VIEWS, 0);
    // The pattern runs from 1 to 100, with no zero byte, so even a stray clearing of one field
    // would change the comparison.
    fill_camera(0, 1);
    std::vector<uint8_t> before = guest_read(camera(0), 100);
    tick();
    EXPECT_EQ(guest_read(camera(0), 100), before);
    EXPECT_TRUE(sandbox_fake_calls(ACTOR_GET).empty());
}

TEST_F(CameraUpdate, ModeBytesFollowThePlantedJumpTable) {
    // The table is planted in an order unlike the natural one, so a routine that switched on the
    // mode number itself, instead of reading the table, would run the wrong body. Here mode 0 is
    // frozen and mode 4 is mounted on the car.
    plant_jump_table({CASE_FROZEN, CASE_FIXED, CASE_LOOK_AT, CASE_CHASE, CASE_CAR_MOUNTED});
    SB(camera(0) + C_MODE, 0);
    tick();
    EXPECT_EQ(frozen_cameras(), (std::vector<uint32_t>{camera(0)})) << "mode 0 runs the frozen camera here";
    SB(camera(0) + C_MODE, 4);
    // 77 is a marker: the frozen body would leave it, while the car-mounted one writes a quarter
    // turn. Together with the single clip call and the unchanged frozen count, this tells which
    // body ran.
    SW(camera(0) + C_PROJECTION, 77);
    tick();
    EXPECT_EQ(frozen_cameras().size(), 1u);
    EXPECT_EQ(LW(camera(0) + C_PROJECTION), (uint32_t)QUARTER_TURN) << "mode 4 rides on the car";
    EXPECT_EQ(world.clip_targets.size(), 1u);
}

TEST_F(CameraUpdate, ModeByteAboveFourRunsTheTailOnly) {
    // 5 is the first value past the five table entries and 255 the largest a byte can hold. Both
    // must skip the table lookup, since a word read beyond the table would be taken for a code
    // address.
    for (uint32_t mode : {5u, 255u}) {
        SCOPED_TRACE(mode);
        SB(camera(0) + C_MODE, mode);
        for (uint32_t k = 0; k < 9; k++) SH(camera(0) + C_MATRIX + 2 * k, 100 + k);
        write_vec(camera(0) + C_POS, {1000, 2000, 3000});
        SW(camera(0) + C_IMPACT, 250);
        SB(camera(0) + C_SNAP, 1);
        std::vector<uint8_t> matrix = guest_read(camera(0) + C_MATRIX, 18);
        tick();
        EXPECT_TRUE(frozen.empty());
        EXPECT_TRUE(world.clip_targets.empty());
        EXPECT_EQ(guest_read(camera(0) + C_MATRIX, 18), matrix);
        EXPECT_EQ(LW(camera(0) + C_IMPACT), 225u) << "the shake runs";
        // The draws are not scripted in this test, so it checks only that the position moved; the
        // exact offsets belong to the scripted shake test.
        EXPECT_NE(camera_position(0), (vec3{1000, 2000, 3000}));
        EXPECT_EQ(LBU(camera(0) + C_SNAP), 0u) << "the snap ends";
    }
}

// Each axis moves by (r - 125) / 10 units in 20.12. A draw of 0 gives -12.5 units, or -51200; 249
// gives 12.4 units, 50790.4 cut to 50790; 125 gives no movement. The script has three values for
// three axes, so it repeats the same offsets every tick.
TEST_F(CameraUpdate, ShakeOffsetsFromScriptedDrawsAndItsEnd) {
    std::vector<uint32_t> draws = {0, 249, 125};
    size_t next = 0;
    std::vector<uint32_t> bounds;
    sandbox_fake(RANDOM, [&](const sandbox_args& a) {
        bounds.push_back(a.a[0]);
        R[2] = draws[next++ % draws.size()];
    });
    write_vec(camera(0) + C_POS, {0, 0, 0});
    for (uint32_t k = 0; k < 9; k++) SH(camera(0) + C_MATRIX + 2 * k, 7 * k);
    SW(camera(0) + C_PROJECTION, 4321);
    std::vector<uint8_t> matrix = guest_read(camera(0) + C_MATRIX, 18);
    SW(camera(0) + C_IMPACT, 250);
    tick();
    const int32_t low = -51200, high = 50790; // -12.5 and 12.4 units: (r - 125) / 10
    EXPECT_EQ(console_fixed_div(-125 * 4096, 40960), low);
    EXPECT_EQ(camera_position(0), (vec3{low, high, 0}));
    // The double ignores the bound it is given and only notes it. The draws come before the timer
    // loses dt, so the first tick's bounds are 250 and not 225.
    EXPECT_EQ(bounds, (std::vector<uint32_t>{250, 250, 250})) << "three draws below the unchanged timer";
    EXPECT_EQ(LW(camera(0) + C_IMPACT), 225u);
    for (int t = 2; t <= 9; t++) tick();
    EXPECT_EQ(bounds.size(), 27u) << "nine shaking ticks: 250, 225, ..., 50 left";
    EXPECT_EQ(bounds.back(), 50u);
    EXPECT_EQ(LW(camera(0) + C_IMPACT), 25u);
    // The sum also shows that 125 is a fixed centre: the bound falls from 250 to 50 over these
    // ticks, and a centre at half the bound would change the offsets from one tick to the next.
    EXPECT_EQ(camera_position(0), (vec3{9 * low, 9 * high, 0})) << "the frozen camera keeps every shaken position";
    tick();
    EXPECT_EQ(bounds.size(), 27u) << "25 < 25 fails: no shake";
    EXPECT_EQ(LW(camera(0) + C_IMPACT), 0u);
    EXPECT_EQ(guest_read(camera(0) + C_MATRIX, 18), matrix) << "the frozen pose";
    EXPECT_EQ(LW(camera(0) + C_PROJECTION), 4321u);
}

// A press is a button byte that is set while the previous-button byte is clear. It moves to the
// next style, copies that style's mode and requests a snap. The third style's mode 7 lies outside
// the jump table, which does not matter to the step itself: the byte is stored as it stands.
TEST_F(CameraUpdate, ViewButtonStepsOnceAPressAndEndsTheIntroBlend) {
    plant_jump_table(ALL_FROZEN);
    SB(STYLE_COUNT, 3);
    put_style(STYLES_ONE, 0, {1, 0, 0, 0, 0, 0});
    put_style(STYLES_ONE, 1, {2, 0, 0, 0, 0, 0});
    put_style(STYLES_ONE, 2, {7, 0, 0, 0, 0, 0});
    // The contact byte is 4 and the grounded byte 1, so the copy from one to the other, made when
    // a press ends the intro blend, shows as a 4.
    SB(actor(0) + A_CONTACTS, 4);
    SB(actor(0) + A_GROUNDED, 1);
    struct step {
        uint8_t button;
        uint32_t blend_before;
        uint32_t index, mode, snap, grounded, blend_after;
    };
    // The rows form one sequence, each starting from the index, mode and previous button that the
    // row before it left, so they cannot be reordered. Snap is 1 only on the tick of a press,
    // because the press is handled after the tail has cleared the old snap; the next tick clears
    // it.
    const step steps[] = {
        {1, 0, 1, 2, 1, 1, 0},       // pressed: the next style, snapped
        {1, 0, 1, 2, 0, 1, 0},       // held: nothing more
        {1, 0, 1, 2, 0, 1, 0},       //
        {0, 0, 1, 2, 0, 1, 0},       // released
        {1, 3000, 2, 7, 1, 4, 0},    // pressed in the intro blend: it ends, the car's byte follows
        {0, 0, 2, 7, 0, 4, 0},       //
        {1, 0, 0, 1, 1, 1, 0},       // wraps from the last style to the first; no blend, the byte stays
        {1, 2500, 0, 1, 0, 1, 2500}, // held in a blend: nothing
    };
    for (size_t n = 0; n < sizeof steps / sizeof steps[0]; n++) {
        const step& s = steps[n];
        SCOPED_TRACE(n);
        // The grounded byte goes back to 1 so that row 6 can show a press without a blend leaving
        // it alone; otherwise the 4 from row 4 would hide the difference.
        if (n == 6) SB(actor(0) + A_GROUNDED, 1);
        SB(camera(0) + C_BUTTON, s.button);
        SW(camera(0) + C_BLEND, s.blend_before);
        tick();
        EXPECT_EQ(LBU(camera(0) + C_VIEW_INDEX), s.index);
        EXPECT_EQ(LBU(camera(0) + C_MODE), s.mode);
        EXPECT_EQ(LBU(camera(0) + C_SNAP), s.snap);
        EXPECT_EQ(LBU(camera(0) + C_PREVIOUS), s.button);
        EXPECT_EQ(LBU(actor(0) + A_GROUNDED), s.grounded);
        EXPECT_EQ(LW(camera(0) + C_BLEND), s.blend_after);
    }
}

// The button is down with its previous byte clear, which would count as a press in a race with a
// human driver. The choice routine is replaced by a double that changes nothing, so an unchanged
// view index and previous byte show that the button's branch was skipped.
TEST_F(CameraUpdate, RaceWithoutHumanDriverChoosesInPlaceOfTheButton) {
    SB(NO_HUMAN, 1);
    SB(camera(0) + C_BUTTON, 1);
    SW(camera(0) + C_CHOICE_TIMER, 1000);
    sandbox_fake(CHOICE, [](const sandbox_args&) {
        EXPECT_EQ(LBU(camera(0) + C_SNAP), 0u) << "the snap ends before the choice";
        R[2] = 0;
    });
    SB(camera(0) + C_SNAP, 1);
    tick(25);
    ASSERT_EQ(sandbox_fake_calls(CHOICE).size(), 1u);
    EXPECT_EQ(sandbox_fake_calls(CHOICE)[0].a[0], camera(0));
    EXPECT_EQ(sandbox_fake_calls(CHOICE)[0].a[1], 25u);
    EXPECT_EQ(LBU(camera(0) + C_PREVIOUS), 0u) << "the view button is not looked at";
    EXPECT_EQ(LBU(camera(0) + C_VIEW_INDEX), 0u);
}

// ---------------------------------------------------------------------------
// A foreign jump-table word and the case entries.

struct foreign_state {
    uint32_t sp, s1, s2, s3, s5, s6, s8, dt, camera, index;
    int calls;
};
// Kept at file scope because the function table takes a plain function, which cannot capture a
// test's locals.
foreign_state foreign;
uint32_t foreign_next; // 0: leave through the update's frame; else a case entry to jump to

constexpr uint32_t FOREIGN = 0x807F0100u;

// Stands for a mode body the table names outside the update: looks at the update's state,
// then either leaves through its frame as the update's epilogue would or jumps to a case.
void T_foreign_mode(void) {
    uint32_t sp = R[29];
    // The old count is read before the assignment replaces the record, so `calls` goes on counting
    // while the other fields show the latest entry.
    foreign = {sp, R[17], R[18], R[19], R[21], R[22], R[30], LW(sp + F_DT), LW(sp + F_CAMERA), LW(sp + F_INDEX),
               foreign.calls + 1};
    if (foreign_next != 0) {
        // The jump leaves sp and the saved registers as the update set them, which the case body
        // needs in order to carry on in the same frame. The return keeps the hand-written epilogue
        // below from running as well.
        psx_jump(foreign_next);
        return;
    }
    // The saved words are read through the local `sp` before R[29] moves up by 384. s0 to s7 lie
    // at 344 to 372, followed by s8 at 376 and ra at 380; if one were not restored, the update's
    // caller would get back a changed register.
    R[31] = LW(sp + F_RA);
    R[30] = LW(sp + F_S8);
    for (uint32_t k = 0; k < 8; k++) R[16 + k] = LW(sp + F_S0 + 4 * k);
    R[29] = sp + UPDATE_FRAME;
}

// Camera 0 runs the foreign function and camera 1 the frozen body, both with a snap pending. As
// the tail clears the snap, the two bytes tell afterwards which cameras' tails ran.
class CameraUpdateEntries : public CameraUpdate {
protected:
    void SetUp() override {
        CameraUpdate::SetUp();
        foreign = {};
        foreign_next = 0;
        functable_add(FOREIGN, T_foreign_mode);
        plant_jump_table({FOREIGN, CASE_FROZEN, CASE_FROZEN, CASE_FROZEN, CASE_FROZEN});
        SB(VIEWS, 2);
        SB(camera(0) + C_MODE, 0);
        SB(camera(1) + C_MODE, 1);
        SB(camera(0) + C_TARGET, 2);
        SB(camera(0) + C_SNAP, 1);
        SB(camera(1) + C_SNAP, 1);
        SB(actor(2) + A_GROUNDED, 0x33);
    }
};

TEST_F(CameraUpdateEntries, ForeignTableWordReachesATestFunctionWithTheUpdatesState) {
    tick(40);
    ASSERT_EQ(foreign.calls, 1);
    EXPECT_EQ(foreign.sp, UPDATE_SP);
    EXPECT_EQ(foreign.dt, 40u);
    EXPECT_EQ(foreign.camera, camera(0));
    EXPECT_EQ(foreign.index, 0u);
    EXPECT_EQ(foreign.s1, 0x33u);
    EXPECT_EQ(foreign.s2, camera(0) + 76);
    EXPECT_EQ(foreign.s3, actor(2));
    EXPECT_EQ(foreign.s5, 0x100000u);
    EXPECT_EQ(foreign.s6, 0x80000u);
    EXPECT_EQ(foreign.s8, 102400u) << "1000 / 40 in 20.12";
    // The foreign function returned straight to the update's caller, so neither camera 0's tail
    // nor camera 1's turn happened and both snaps are still pending.
    EXPECT_TRUE(frozen_cameras().empty()) << "the rest of the update is the foreign routine's";
    EXPECT_EQ(LBU(camera(0) + C_SNAP), 1u);
    EXPECT_EQ(LBU(camera(1) + C_SNAP), 1u);
}

TEST_F(CameraUpdateEntries, EveryCaseEntryContinuesTheLoopOnTheHeadsFrame) {
    SB(VIEWS, 2);
    set_start_count(1);
    put_start(0, {0, 999, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0xAB, 0xCD, {50 * ONE, 0, 0}});
    for (uint32_t entry : CASES) {
        SCOPED_TRACE(entry);
        foreign_next = entry;
        world.clip_targets.clear();
        frozen.clear();
        // The snaps, the projection and the position are planted afresh for each entry, since the
        // pass before has changed them and its results could otherwise pass for this entry's.
        SB(camera(0) + C_SNAP, 1);
        SB(camera(1) + C_SNAP, 1);
        SW(camera(0) + C_PROJECTION, 0);
        write_vec(camera(0) + C_POS, {ONE, ONE, ONE});
        tick(25);
        EXPECT_EQ(LBU(camera(0) + C_SNAP), 0u) << "camera 0's tail ran";
        EXPECT_EQ(LBU(camera(1) + C_SNAP), 0u) << "and the loop went on to camera 1";
        // This local copy hides the fixture's member of the same name from here on; the
        // `frozen.clear()` above still acts on the member.
        std::vector<uint32_t> frozen = frozen_cameras();
        EXPECT_EQ(frozen.back(), camera(1)) << "camera 1 in its own mode";
        if (entry == CASE_FROZEN) {
            // Camera 0 reaches the frozen body through the foreign jump and camera 1 through its
            // own mode, hence two calls.
            EXPECT_EQ(frozen.size(), 2u);
        } else if (entry == CASE_CAR_MOUNTED || entry == CASE_CHASE) {
            EXPECT_EQ(world.clip_targets.size(), 1u) << "the body clipped camera 0";
            EXPECT_EQ(LW(camera(0) + C_PROJECTION), (uint32_t)QUARTER_TURN);
        } else {
            EXPECT_EQ(LW(camera(0) + C_PROJECTION), 999u) << "the camera start's projection";
            EXPECT_EQ(camera_position(0), (vec3{50 * ONE, 0, 0}));
        }
    }
}

} // namespace

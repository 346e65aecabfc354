// One race tick: the driver tick's timers before each actor's step and its passes after the
// last, the driving step's respawn decisions, boost button, respawn pose, brake damping,
// replay triggers, braking flag and stuck timer, and the computer-driven step.
#include <gtest/gtest.h>

#include "runtime/guest/hooks.h"
#include "runtime/seams/track_actors.h"
#include "tests/recomp/game_vehicle_support.h"

using namespace vehicle_test;

namespace {

// 1.0 in fixed point with 12 fraction bits, so 5 * U is 5.0 and half a pedal is 2048. Limits that
// fall between two raw values show up as neighbouring pairs in the tables: 0.2 is 819.2, hence 819
// against 820.
constexpr int32_t U = 4096;

// The generator's state after one draw, wrapping modulo 2^32. Comparing a seed with next_seed(s)
// proves that exactly one draw was made from s.
uint32_t next_seed(uint32_t s) { return s * 1103515245u + 12345u; }
// The draw comes from the state after the advance, bits 16 to 30, reduced modulo n. It does not
// move s, so a test predicting a second draw has to step s with next_seed first. For s = 0 the new
// state is 12345, its upper half is 0, and the draw is 0 for any n.
uint32_t draw_of(uint32_t s, uint32_t n) { return ((next_seed(s) >> 16) & 0x7FFF) % n; }

// Two cars: actor 0 as the driving step's car, actor 1 switched to drive mode 1, the
// computer-driven step, with its flags cleared. Tests either call TICK, which picks the step from
// the drive mode, or call one step directly, which bypasses the mode and the tick's timers.
class VehicleTick : public VehicleTest {
protected:
    // Table tests call this again for every case, so the planted cars, the doubles and the fields
    // a case sets have to be set up after it, not before the loop.
    void SetUp() override {
        VehicleTest::SetUp();
        plant_driving_actor(0);
        plant_driving_actor(1);
        SB(actor(1) + off::DRIVE_MODE, 1);
        SW(actor(1) + off::FLAGS, 0);
        set_actor_count(2);
        a = actor(0);
        // The hook's lambda captures nothing, so it reaches the call log through a static pointer.
        // The pointer is set again on every SetUp because each test runs on its own fixture object
        // and the previous log is gone by then.
        static std::vector<std::string>* log;
        log = &calls;
        track_actor_hooks.ai_tick = [](uint32_t ms) { log->push_back("track_ai(" + std::to_string(ms) + ")"); };
    }
    // Guest address of actor 0, the car used unless a test names another.
    uint32_t a = 0;
    // The driving step's own callees as logged doubles (each a routine tested on its own).
    void isolate_step(uint32_t boost_answer = 1) {
        logged(RESPAWN, "respawn");
        // R[2] is the register that carries the return value back to the driving step. The answer
        // is a full word so that a case can return 0x100, which is non-zero but has a zero low
        // byte.
        logged(BOOST, "boost", false, [boost_answer](const sandbox_args&) { R[2] = boost_answer; });
        logged(DYNAMICS, "dynamics");
        logged(WHEELS, "wheels");
        logged(ASSIST, "assist");
        logged_real(ORTHONORMALISE, "orthonormalise");
    }
};

// ---------------------------------------------------------------------------
// Driver tick

TEST_F(VehicleTick, TimersRunBeforeEachStepAndThePassesAfterTheLast) {
    logged(STEP_DRIVE, "step_drive");
    logged(STEP_COMPUTER, "step_computer");
    logged(STEP_NONE, "step_none");
    set_actor_count(4);
    plant_driving_actor(2);
    plant_driving_actor(3);
    SB(actor(2) + off::DRIVE_MODE, 0);
    SB(actor(3) + off::DRIVE_MODE, 3);
    // Actor 0: wrecked 475 ms with its voice pending, 10 ms of grace, a boost running out.
    SB(a + off::WRECKED, 1);
    // 475 + 25 reaches 500 in this tick, which is when the pending voice is played and its flag
    // cleared.
    SW(a + off::WRECK_TIME, 475);
    SB(a + off::VOICE_PENDING, 1);
    SW(a + off::GRACE, 10);
    // Two bits are set so that the check for 0x2 shows the low bit being cleared on its own, with
    // its neighbour left alone.
    SW(body_of(0) + 4, 0x3);
    SB(a + off::BOOST_ACTIVE, 1);
    wr(a + off::BOOST_SPEED, 130 * MPH);
    // The boost ends once the speed is more than 30 mph below the boost speed. Here it is one raw
    // unit past that; actor 1 sits exactly on 130 - 100 = 30 and keeps its boost.
    wr(a + off::SPEED, 100 * MPH - 1);
    // Actor 1: wrecked 2975 ms, 2000 ms of grace, a boost still fast enough.
    uint32_t b = actor(1);
    SB(b + off::WRECKED, 1);
    SW(b + off::WRECK_TIME, 2975);
    SW(b + off::GRACE, 2000);
    SB(b + off::BOOST_ACTIVE, 1);
    wr(b + off::BOOST_SPEED, 130 * MPH);
    wr(b + off::SPEED, 100 * MPH);
    call(TICK, 25);
    // The full list pins the order. Nothing stands between step_none and ai_drive(25) because
    // actor 3's mode has no step to call.
    std::vector<std::string> want = {"track_ai(25)", "voice(0)", "effect_end(0)", "step_drive", "step_computer",
                                     "step_none", "ai_drive(25)", "ai_strategy", "wrong_way", "wrong_way", "wrong_way"};
    EXPECT_EQ(calls, want);
    EXPECT_EQ(args_of(STEP_DRIVE)[0], a);
    // Milliseconds become 4096ths of a second, truncated: 25 * 4096 / 1000 = 102.4 gives 102, and
    // the 40 ms tick below gives 163 from 163.84.
    EXPECT_EQ(args_of(STEP_DRIVE)[1], 102u) << "dt of 25 ms";
    EXPECT_EQ(args_of(STEP_COMPUTER)[0], b);
    EXPECT_EQ(args_of(STEP_NONE)[0], actor(2));
    EXPECT_EQ(LW(a + off::WRECK_TIME), 500u);
    EXPECT_EQ(LBU(a + off::VOICE_PENDING), 0u);
    EXPECT_EQ(LBU(a + off::REQUEST), 0u);
    EXPECT_EQ(LW(a + off::GRACE), 0u) << "10 ms left of a 25 ms tick: ended";
    EXPECT_EQ(LW(body_of(0) + 4), 0x2u) << "the body's grace bit cleared";
    EXPECT_EQ(LBU(a + off::BOOST_ACTIVE), 0u);
    EXPECT_EQ(LW(b + off::WRECK_TIME), 3000u);
    // The request is still visible here because the step is a double. The real steps consume it
    // and clear it in the same tick.
    EXPECT_EQ(LBU(b + off::REQUEST), 1u) << "3000 ms: the respawn request";
    EXPECT_EQ(LW(b + off::GRACE), 1975u);
    EXPECT_EQ(LBU(b + off::BOOST_ACTIVE), 1u) << "exactly 30 mph below: the boost goes on";
    // A tick of 0 ms: dt 0, no timer moves, the grace time is not ended.
    calls.clear();
    SW(b + off::GRACE, 5);
    call(TICK, 0);
    EXPECT_EQ(LW(b + off::WRECK_TIME), 3000u);
    EXPECT_EQ(LW(b + off::GRACE), 5u);
    // Clearing calls empties the log of names but not the recorded arguments, so the second tick's
    // step is still call number 1 and the third tick's is number 2.
    EXPECT_EQ(args_of(STEP_DRIVE, 1)[1], 0u);
    EXPECT_TRUE(called("ai_drive(25)")) << "the computer drivers always get 25";
    // Another tick length reaches the positions.
    call(TICK, 40);
    EXPECT_EQ(args_of(STEP_DRIVE, 2)[1], 163u);
    EXPECT_EQ(args_of(WRONG_WAY, calls_to(WRONG_WAY) - 1)[1], 40u);
}

// Drive mode 0's step does nothing; mode 3 has no step at all, yet its timers run.
TEST_F(VehicleTick, DriveModeZeroAndUnknownModes) {
    SB(a + off::DRIVE_MODE, 0);
    SB(actor(1) + off::DRIVE_MODE, 3);
    SB(actor(1) + off::WRECKED, 1);
    std::vector<uint8_t> before = guest_read(a, ACTOR_SIZE);
    call(STEP_NONE, a, 102);
    EXPECT_EQ(guest_read(a, ACTOR_SIZE), before);
    EXPECT_TRUE(calls.empty());
    SB(guest_data_addr("race_order_table") + 1, 1);
    call(TICK, 25);
    EXPECT_EQ(guest_read(a, ACTOR_SIZE), before) << "the mode 0 car: no timer due, no step (and still the leader)";
    EXPECT_EQ(LW(actor(1) + off::WRECK_TIME), 25u);
    EXPECT_FALSE(called("orientation_update")) << "no computer step for mode 3";
}

// With no cars the wrong-way check, which is made per car, drops out, while the track hook and the
// two computer-driver passes still run once.
TEST_F(VehicleTick, NoActorsStillRunsThePasses) {
    set_actor_count(0);
    call(TICK, 25);
    EXPECT_EQ(calls, (std::vector<std::string>{"track_ai(25)", "ai_drive(25)", "ai_strategy"}));
}

// ---------------------------------------------------------------------------
// Driving step

TEST_F(VehicleTick, RespawnDecisions) {
    // A request always respawns. A wrecked car needs the reset button and at least 1000 ms of
    // wreck. An unwrecked car needs the reset button, no grace time left, and either a wheel off
    // the ground or a speed under 10 mph (720890 raw). The 2999 ms row stays put without the
    // button: the automatic respawn comes from the request that the tick raises at 3000 ms.
    struct decision {
        const char* name;
        uint8_t request, wrecked;
        uint32_t wreck_time;
        uint8_t reset;
        uint32_t grace;
        uint8_t grounded;
        int32_t speed;
        bool respawn;
    } cases[] = {
        {"the request", 1, 0, 0, 0, 0, 4, 0, true},
        {"wrecked, reset after 999 ms", 0, 1, 1000, 1, 0, 4, 0, true},
        {"wrecked, reset at 999 ms", 0, 1, 999, 1, 0, 4, 0, false},
        {"wrecked without reset", 0, 1, 2999, 0, 0, 4, 0, false},
        {"reset with a wheel up", 0, 0, 0, 1, 0, 3, 50 * MPH, true},
        {"reset, all down, under 10 mph", 0, 0, 0, 1, 0, 4, 720889, true},
        {"reset, all down, at 10 mph", 0, 0, 0, 1, 0, 4, 720890, false},
        {"reset during the grace time", 0, 0, 0, 1, 1, 3, 0, false},
        {"no reset", 0, 0, 0, 0, 0, 3, 0, false},
    };
    for (const auto& c : cases) {
        SetUp();
        isolate_step();
        SB(a + off::REQUEST, c.request);
        SB(a + off::WRECKED, c.wrecked);
        SW(a + off::WRECK_TIME, c.wreck_time);
        SB(a + off::RESET, c.reset);
        SW(a + off::GRACE, c.grace);
        SB(a + off::GROUNDED, c.grounded);
        wr(a + off::SPEED, c.speed);
        call(STEP_DRIVE, a, 102);
        EXPECT_EQ(count_of("respawn"), c.respawn ? 1u : 0u) << c.name;
        // The step clears the request whether or not it respawned the car, so one request cannot
        // respawn it twice.
        EXPECT_EQ(LBU(a + off::REQUEST), 0u) << c.name;
    }
}

TEST_F(VehicleTick, BoostButtonOnItsRisingEdge) {
    // A press is the button down with its last copy up. With boosts left, or option bit 0x40 set,
    // the boost routine is called, and a boost is spent if the low byte of its answer is non-zero.
    // With none left, sound 44 plays if the car belongs to this machine. Under bit 0x40 the count
    // stays at 0 instead of wrapping to 255.
    struct press {
        const char* name;
        uint8_t button, last, boosts;
        uint32_t options, boost_answer;
        // -1 means offline; otherwise it is the player index given to go_online, and a car is
        // local when its index equals it.
        int online;
        uint32_t index;
        bool fired, sound;
        uint8_t boosts_after;
    } cases[] = {
        {"a press spends a boost", 1, 0, 3, 0, 1, -1, 0, true, false, 2},
        {"held down: no edge", 1, 1, 3, 0, 1, -1, 0, false, false, 3},
        {"a refused boost is not spent", 1, 0, 3, 0, 0x100, -1, 0, true, false, 3},
        {"unlimited boosts", 1, 0, 0, 0x40, 1, -1, 0, true, false, 0},
        {"none left: the empty sound", 1, 0, 0, 0, 1, -1, 0, false, true, 0},
        {"none left online, this machine's car", 1, 0, 0, 0, 1, 1, 1, false, true, 0},
        {"none left online, the other car", 1, 0, 0, 0, 1, 1, 0, false, false, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        isolate_step(c.boost_answer);
        if (c.online >= 0) go_online((uint32_t)c.online);
        uint32_t car = actor(c.index);
        SB(car + off::BOOST_BUTTON, c.button);
        SB(car + off::BOOST_LAST, c.last);
        // An arbitrary pattern, so that finding it in BUTTON_LAST shows the whole byte was copied
        // and not reduced to 0 or 1.
        SB(car + off::BUTTON, 0x5A);
        SB(car + off::BOOSTS, c.boosts);
        // Cleared beforehand because the step sets it on every rising edge, including presses that
        // were refused or found no boosts left.
        SB(car + off::CALLOUT_DONE, 0);
        SW(guest_data_addr("race_option_bits"), c.options);
        call(STEP_DRIVE, car, 102);
        EXPECT_EQ(called("boost"), c.fired) << c.name;
        EXPECT_EQ(called("sound(44)"), c.sound) << c.name;
        EXPECT_EQ(LBU(car + off::BOOSTS), c.boosts_after) << c.name;
        EXPECT_EQ(LBU(car + off::CALLOUT_DONE), c.button && !c.last ? 1u : 0u) << c.name;
        EXPECT_EQ(LBU(car + off::BOOST_LAST), c.button) << c.name;
        EXPECT_EQ(LBU(car + off::BUTTON_LAST), 0x5Au) << c.name;
        TearDown();
    }
    // While wrecked the buttons' copies are not updated.
    SetUp();
    isolate_step();
    SB(a + off::WRECKED, 1);
    SB(a + off::BOOST_BUTTON, 1);
    call(STEP_DRIVE, a, 102);
    EXPECT_EQ(LBU(a + off::BOOST_LAST), 0u);
    EXPECT_FALSE(called("boost"));
}

TEST_F(VehicleTick, RespawnPoseCapture) {
    // A pose is captured with four wheels down, the car within 10 degrees of upright and ground
    // flag 0x20 set. The driving step also wants a cell whose word at +8 is zero and a speed above
    // 5 mph; the computer step ignores both. A respawn cell of -1 means no pose exists yet, and
    // then any state is captured, so that there is something to respawn to.
    struct capture_case {
        const char* name;
        uint8_t grounded;
        int16_t m22;
        uint32_t cell_word;
        uint32_t flags;
        int32_t speed;
        int32_t cell;
        bool drive_capture, computer_capture;
    } cases[] = {
        {"upright, fast, on flagged ground", 4, 4034, 0, 0x21, 360446, 7, true, true},
        {"tilted past 10 degrees", 4, 4033, 0, 0x21, 360446, 7, false, false},
        {"a wheel up", 3, 4096, 0, 0x21, 360446, 7, false, false},
        {"a cell that refuses", 4, 4096, 1, 0x21, 360446, 7, false, true},
        {"ground without the flag", 4, 4096, 0, 0x01, 360446, 7, false, false},
        {"at 5 mph", 4, 4096, 0, 0x21, 360445, 7, false, true},
        {"no pose yet: any state", 2, -4096, 1, 0x01, 0, -1, true, true},
    };
    for (bool computer : {false, true}) {
        for (const auto& c : cases) {
            SetUp();
            isolate_step();
            uint32_t car = actor(computer ? 1 : 0);
            SB(car + off::GROUNDED, c.grounded);
            // Offset 16 is the ninth halfword of the 3x3 matrix, the up axis's vertical part. cos
            // 10 degrees * 4096 is 4033.8, so 4034 passes and 4033 fails.
            SH(car + off::ORIENTATION + 16, (uint16_t)c.m22);
            SW(cell_of(computer ? 1 : 0) + 8, c.cell_word);
            // The cell's first word is its number, which the capture stores as RESPAWN_CELL. 99
            // differs from the 7 and -1 planted there, so a capture is always visible.
            SW(cell_of(computer ? 1 : 0), 99);
            SW(car + off::FLAGS, computer ? c.flags & ~1u : c.flags);
            wr(car + off::SPEED, c.speed);
            wr(car + off::RESPAWN_CELL, c.cell);
            guest_write_words(car + off::POSITION, {11, 22, 33, 44});
            // Each of the 37 words gets its own value, so checking the last one, at 144, catches a
            // copy that stops short or reads from the wrong offset.
            for (uint32_t i = 0; i < 148; i += 4) SW(answers.route_state + i, 0x10000 + i);
            call(computer ? STEP_COMPUTER : STEP_DRIVE, car, 102);
            bool want = computer ? c.computer_capture : c.drive_capture;
            SCOPED_TRACE(testing::Message() << c.name << (computer ? " (computer)" : " (driving)"));
            EXPECT_EQ(rd(car + off::RESPAWN_CELL), want ? 99 : c.cell);
            EXPECT_EQ(rd(car + off::RESPAWN_POSITION + 12), want ? 44 : 0);
            EXPECT_EQ(rh(car + off::RESPAWN_ORIENTATION + 16), want ? c.m22 : 0);
            if (computer) {
                EXPECT_EQ(LW(car + off::ROUTE_STATE + 144), want ? 0x10000u + 144 : 0u);
            }
        }
    }
}

TEST_F(VehicleTick, BrakeDampingAndTheForcePass) {
    // Damping needs the switch on, four wheels down, forward motion, and either the handbrake or
    // more than 0.2 of brake. It scales the momentum by 3686 / 4096, about 0.9, so 100000 becomes
    // roughly 89990.
    struct damping_case {
        const char* name;
        uint8_t switch_on, handbrake;
        int32_t brake, forward;
        uint8_t grounded;
        bool damped;
    } cases[] = {
        {"braking forwards", 1, 0, 820, 5 * U, 4, true},
        {"the handbrake", 1, 1, 0, 5 * U, 4, true},
        {"braking at 0.2", 1, 0, 819, 5 * U, 4, false},
        {"moving backwards", 1, 0, U, -5 * U, 4, false},
        {"a wheel up", 1, 0, U, 5 * U, 3, false},
        {"switch off", 0, 0, U, 5 * U, 4, false},
    };
    for (const auto& c : cases) {
        SetUp();
        isolate_step();
        SB(a + off::BRAKE_DAMPING, c.switch_on);
        SB(a + off::HANDBRAKE, c.handbrake);
        wr(a + off::BRAKE, c.brake);
        SB(a + off::GROUNDED, c.grounded);
        wv(a + off::VELOCITY, U, c.forward, 0);
        // The fourth word lies outside the vector proper and has to come through the scaling
        // unchanged.
        guest_write_words(a + off::MOMENTUM, {100000, (uint32_t)-200000, 3, 0x77});
        call(STEP_DRIVE, a, 102);
        int32_t m[3] = {100000, -200000, 3};
        for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(rd(a + off::MOMENTUM + 4 * i), c.damped ? fm(m[i], 3686) : m[i]) << c.name;
        EXPECT_EQ(LW(a + off::MOMENTUM + 12), 0x77u);
        EXPECT_TRUE(called("dynamics")) << c.name;
    }
    // At rest without a pedal: no force pass, no re-orthonormalisation, no wheel rates; the
    // orientation update and the landing still run.
    SetUp();
    isolate_step();
    SB(a + off::AT_REST, 1);
    SB(a + off::GROUNDED, 0);
    call(STEP_DRIVE, a, 102);
    EXPECT_FALSE(called("dynamics"));
    EXPECT_FALSE(called("orthonormalise"));
    EXPECT_FALSE(called("wheels"));
    EXPECT_TRUE(called("orientation_update"));
    EXPECT_EQ(LBU(a + off::AIRBORNE), 1u) << "the landing's take-off ran";
    EXPECT_EQ(LBU(a + off::AT_REST), 1u);
    // A pedal ends the rest after the step.
    wr(a + off::THROTTLE, 1);
    // One raw unit of throttle, 1/4096, is enough to end the rest.
    call(STEP_DRIVE, a, 102);
    EXPECT_EQ(LBU(a + off::AT_REST), 0u);
}

// In the air the air control runs (its arming shows it); with a wheel down its arming and hold
// are cleared instead.
TEST_F(VehicleTick, AirControlOnlyInTheAir) {
    isolate_step();
    wr(a + off::SPEED, 2000000);
    SB(a + off::GROUNDED, 0);
    call(STEP_DRIVE, a, 102);
    EXPECT_EQ(LBU(a + off::AIR_ARMING), 3u);
    SB(a + off::GROUNDED, 1);
    SB(a + off::HOLD, 1);
    call(STEP_DRIVE, a, 102);
    EXPECT_EQ(LBU(a + off::AIR_ARMING), 0u);
    EXPECT_EQ(LBU(a + off::HOLD), 0u);
}

// The replay triggers draw rand() % 2 for a player's car high in a jump as it starts to come
// down, and at 500 ms of wreck; online from the cosmetic seed.
TEST_F(VehicleTick, ReplayTriggers) {
    for (bool online : {false, true}) {
        for (int trigger = 0; trigger < 2; trigger++) {
            SetUp();
            isolate_step();
            if (online) go_online(0);
            uint32_t s = 0;
            while (draw_of(s, 2) != 0) s++;
            // Online the two seeds differ, so a draw taken from the wrong one would change 0x600D.
            // The search above picks a seed whose draw is 0, the outcome that takes the snapshot.
            set_seed(online ? 0x600D : s);
            mp_cosmetic_rng_seed = s;
            if (trigger == 0) {
                SB(a + off::AIRBORNE, 1);
                // Just past half a second in the air, with the last collision 501 ms ago. The
                // vertical speed starts upwards and has to turn negative within the step, as the
                // trigger looks for the change of sign.
                SW(a + off::AIR_TIME, 501);
                SB(a + off::GROUNDED, 0);
                SB(a + off::SUPPORTED, 0);
                wv(a + off::VELOCITY, 0, 0, U);
                answers.race_clock = 10000;
                SW(a + off::LAST_COLLISION, 10000 - 501);
                // The orientation update stands for the integration: the car now falls.
                logged(ORIENTATION_UPDATE, "orientation_update", false,
                       [](const sandbox_args& x) { wr(x.a[0] - 48 + off::VELOCITY + 8, -1); });
            } else {
                SB(a + off::WRECKED, 1);
                // Calling the step directly leaves the wreck time as set, because the tick is what
                // advances it. The trigger fires at 500 and no longer at 525, so it comes up on
                // one tick per wreck.
                SW(a + off::WRECK_TIME, 500);
            }
            call(STEP_DRIVE, a, 102);
            SCOPED_TRACE(testing::Message() << online << " " << trigger);
            EXPECT_EQ(count_of("snapshot"), 1u);
            if (online) {
                EXPECT_EQ(seed(), 0x600Du) << "the game's seed untouched";
                EXPECT_EQ(mp_cosmetic_rng_seed, next_seed(s));
            } else {
                EXPECT_EQ(seed(), next_seed(s));
            }
            TearDown();
        }
    }
    // No trigger: clear of objects for exactly 500 ms, or a wreck time past 500.
    SetUp();
    isolate_step();
    // Seed 1 would draw 0 and take the snapshot, since its next state has 16838 in the upper half.
    // An unchanged seed at the end therefore shows that no draw was made, not merely that one came
    // out the other way.
    set_seed(1);
    SB(a + off::AIRBORNE, 1);
    SW(a + off::AIR_TIME, 501);
    SB(a + off::GROUNDED, 0);
    wv(a + off::VELOCITY, 0, 0, U);
    answers.race_clock = 10000;
    SW(a + off::LAST_COLLISION, 10000 - 500);
    logged(ORIENTATION_UPDATE, "orientation_update", false, [](const sandbox_args& x) { wr(x.a[0] - 48 + off::VELOCITY + 8, -1); });
    call(STEP_DRIVE, a, 102);
    SB(a + off::WRECKED, 1);
    SW(a + off::WRECK_TIME, 525);
    call(STEP_DRIVE, a, 102);
    EXPECT_FALSE(called("snapshot"));
    EXPECT_EQ(seed(), 1u);
}

TEST_F(VehicleTick, BrakingFlag) {
    // Bit 0x4 of the state is set by the pedal that opposes the gear: the brake going forwards,
    // the throttle in reverse. The pedal must be above zero, and a wrecked car never shows the
    // flag.
    struct braking {
        uint8_t reverse, wrecked;
        int32_t throttle, brake;
        bool flag;
    } cases[] = {{0, 0, 0, 1, true}, {0, 0, U, 0, false}, {1, 0, 0, U, false}, {1, 0, 1, 0, true}, {0, 1, 0, U, false}, {0, 0, 0, -5, false}};
    for (const auto& c : cases) {
        SetUp();
        isolate_step();
        SB(a + off::REVERSE, c.reverse);
        SB(a + off::WRECKED, c.wrecked);
        wr(a + off::THROTTLE, c.throttle);
        wr(a + off::BRAKE, c.brake);
        // Starts from the opposite of the expected flag, so the step has to write it both ways,
        // and bit 0x10 has to survive.
        SW(a + off::STATE, c.flag ? 0x10 : 0x14);
        call(STEP_DRIVE, a, 102);
        EXPECT_EQ(LW(a + off::STATE), c.flag ? 0x14u : 0x10u) << (int)c.reverse << " " << c.throttle << " " << c.brake;
    }
}

// The stuck timer grows by 25 on every qualifying tick; the assist runs from the 21st.
TEST_F(VehicleTick, StuckTimerAndTheTurningAssist) {
    isolate_step();
    SB(a + off::GROUNDED, 4);
    wr(a + off::THROTTLE, 2049);
    // Negative on purpose: the steering counts by its size, in either direction, and has to exceed
    // half.
    wr(a + off::STEER, -2049);
    wr(a + off::SPEED, 360444);
    answers.race_clock = 5000;
    SW(a + off::LAST_COLLISION, 5000 - 99);
    for (int n = 1; n <= 22; n++) {
        call(STEP_DRIVE, a, 102);
        EXPECT_EQ(LW(a + off::STUCK), 25u * (uint32_t)n);
        // The assist needs more than 500: the 20th tick reaches 20 * 25 = 500 and does not call
        // it, the 21st reaches 525 and does.
        EXPECT_EQ(count_of("assist"), n >= 21 ? (size_t)(n - 20) : 0u) << n;
    }
    struct breaker {
        const char* name;
        uint32_t at;
        int32_t value;
    } breakers[] = {{"throttle at 2048", off::THROTTLE, 2048}, {"steering at 2048", off::STEER, 2048},
                    {"5 mph", off::SPEED, 360445}, {"a wheel up", off::GROUNDED, 3}};
    // Each breaker spoils one condition and then restores it, so the next one is tested alone. Any
    // single failure drops the timer straight to 0, however high it was.
    for (const auto& b : breakers) {
        SW(a + off::STUCK, 600);
        int32_t kept = b.at == off::GROUNDED ? (int32_t)LBU(a + b.at) : rd(a + b.at);
        // GROUNDED is a single byte; writing it as a word would overwrite the fields after it.
        if (b.at == off::GROUNDED) SB(a + b.at, (uint32_t)b.value);
        else wr(a + b.at, b.value);
        call(STEP_DRIVE, a, 102);
        EXPECT_EQ(LW(a + off::STUCK), 0u) << b.name;
        if (b.at == off::GROUNDED) SB(a + b.at, (uint32_t)kept);
        else wr(a + b.at, kept);
    }
    // The timer is already 0 from the last breaker, so the evidence here is that it stays there
    // instead of growing to 25.
    SW(a + off::LAST_COLLISION, 5000 - 100);
    call(STEP_DRIVE, a, 102);
    EXPECT_EQ(LW(a + off::STUCK), 0u) << "100 ms since the last collision";
}

TEST_F(VehicleTick, ComputerStep) {
    isolate_step();
    uint32_t b = actor(1);
    SB(b + off::REQUEST, 1);
    call(STEP_COMPUTER, b, 102);
    EXPECT_EQ(count_of("respawn"), 1u);
    EXPECT_EQ(args_of(AI_ROUTE_RESTORE)[0], b);
    // The route state saved with the respawn pose is handed back to the computer driver, so its
    // route matches the place where the car reappears.
    EXPECT_EQ(args_of(AI_ROUTE_RESTORE)[1], b + off::ROUTE_STATE);
    EXPECT_EQ(LBU(b + off::REQUEST), 0u);
    // A respawn ends the computer step; the orientation is not integrated in the same tick.
    EXPECT_FALSE(called("orientation_update"));
    // Wrecked and finished cars take the same short path: the orientation update with the step's
    // own dt, then the orthonormalisation, and no driving.
    for (uint8_t state : {1, 2}) {
        calls.clear();
        SB(b + off::WRECKED, state == 1);
        SB(b + off::FINISHED, state == 2);
        call(STEP_COMPUTER, b, 77);
        EXPECT_EQ(calls, (std::vector<std::string>{"orientation_update", "orthonormalise"}));
        EXPECT_EQ(args_of(ORIENTATION_UPDATE, calls_to(ORIENTATION_UPDATE) - 1)[1], 77u);
    }
}

// Online the driving step's random draws come from the cosmetic seed, which it leaves advanced;
// the game's seed is put back at its end.
TEST_F(VehicleTick, CosmeticSeedAroundTheDrivingStep) {
    isolate_step();
    go_online(0);
    set_seed(0xAAAA);
    mp_cosmetic_rng_seed = 0x5555;
    uint32_t seen = 0;
    // The double runs in the middle of the step, where it can see which seed is in place and make
    // a draw through the game's own routine.
    logged(DYNAMICS, "dynamics", false, [&seen](const sandbox_args&) {
        seen = seed();
        // R[4] carries the first argument, here the range of the draw.
        R[4] = 2;
        psx_call(LW(ENGINE_TABLE + 4)); // a draw inside the step
    });
    call(STEP_DRIVE, a, 102);
    EXPECT_EQ(seen, 0x5555u) << "the cosmetic seed stands in during the step";
    EXPECT_EQ(seed(), 0xAAAAu);
    // Only the advanced value is written back: the one draw made inside the step moved 0x5555 on
    // by one.
    EXPECT_EQ(mp_cosmetic_rng_seed, next_seed(0x5555));
    TearDown();
    // Offline the seed word is the game's throughout.
    SetUp();
    isolate_step();
    set_seed(0xAAAA);
    mp_cosmetic_rng_seed = 0x5555;
    call(STEP_DRIVE, a, 102);
    EXPECT_EQ(seed(), 0xAAAAu);
    EXPECT_EQ(mp_cosmetic_rng_seed, 0x5555u);
}

} // namespace

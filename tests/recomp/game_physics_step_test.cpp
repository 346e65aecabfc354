// The physics step with its stages, follow-up and crash handler as doubles in their slots:
// the stages' order and their stack on the scratchpad, the custom-track answers standing in
// for them, the follow-up pass and the crash pass over the car bodies, and on the real kernel
// and interrupt manager a vertical blank that falls inside a stage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/seams/track_physics.h"
#include "runtime/seams/track_view.h"
#include "tests/recomp/game_physics_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"

namespace {

using namespace physics_test;

constexpr uint32_t BODIES = 0x80140000u, CELL_TABLES = 0x80141000u;

std::vector<std::string> calls;
int custom_active, custom_contacts;
int answer_active(void) { return custom_active; }
int answer_contacts(void) {
    calls.push_back("custom contacts");
    return custom_contacts;
}

struct stage_seen {
    uint32_t sp, saved;
};
std::vector<stage_seen> stages_seen;

void fake_stages(std::function<void(int)> inside = nullptr) {
    for (int s = 0; s < 6; s++)
        sandbox_fake(STAGES[s], [s, inside](const sandbox_args& a) {
            calls.push_back("stage " + std::to_string(s + 1));
            stages_seen.push_back({a.sp, LW(SAVED_SP)});
            if (inside) inside(s);
        });
}

class PhysicsStep : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        prepare();
    }
    // The doubles, the custom-track answers and an empty world.
    void prepare() {
        calls.clear();
        stages_seen.clear();
        custom_active = custom_contacts = 0;
        track_view_hooks.active = answer_active;
        track_physics_hooks.contacts = answer_contacts;
        fresh_world();
        fake_stages();
        sandbox_fake(FOLLOW_UP, [](const sandbox_args& a) {
            calls.push_back("follow-up " + std::to_string((a.a[0] - BODIES) / 144) + " cell " +
                            std::to_string(a.a[1]) + " flag " + std::to_string(a.a[2]));
            SW(a.a[0] + 4, LW(a.a[0] + 4) | 0x100); // what the follow-up leaves in the flags stays
        });
        sandbox_fake(CRASH, [](const sandbox_args& a) {
            calls.push_back("crash " + std::to_string((a.a[0] - ACTORS) / ACTOR_SIZE) + " a1 " + std::to_string(a.a[1]) +
                            " a2 " + std::to_string(a.a[2]));
        });
    }
    void TearDown() override {
        track_view_hooks_set_defaults();
        track_physics_hooks_set_defaults();
    }
    // Car body i on the car body list (the first added ends last), its first corner in `cell`.
    uint32_t car(uint32_t i, uint32_t body_flags, uint32_t actor_flags, uint32_t cell) {
        uint32_t body = BODIES + 144 * i, actor = actor_at(i);
        SW(body + 4, body_flags);
        SW(body + 88, CELL_TABLES + 16 * i);
        SH(CELL_TABLES + 16 * i, cell);
        SW(body + 104, actor);
        SW(actor + 4, actor_flags);
        call(LIST_INSERT, CAR_BODIES, body);
        return body;
    }
};

TEST_F(PhysicsStep, TheStagesRunInOrderOnTheScratchpadAndTheStackComesBack) {
    SW(SAVED_SP, 0x12345678u);
    call(PHYSICS_STEP);
    EXPECT_EQ(calls, (std::vector<std::string>{"stage 1", "custom contacts", "stage 2", "stage 3", "stage 4", "stage 5",
                                               "stage 6"}));
    ASSERT_EQ(stages_seen.size(), 6u);
    for (const stage_seen& s : stages_seen) {
        EXPECT_EQ(s.sp, STAGE_STACK) << "24 bytes below the word";
        EXPECT_EQ(s.saved, SANDBOX_SP - 32) << "the step's own 32-byte frame on the caller's stack";
    }
    EXPECT_EQ(R[29], SANDBOX_SP);
    EXPECT_EQ(LW(SAVED_SP), SANDBOX_SP - 32);
}

// A custom track answers for the stages: its contact step for stage 2, its being in force
// for every other stage and for the follow-up, whose flag is cleared all the same. The crash
// handler keeps its own guard and is called.
TEST_F(PhysicsStep, CustomTrackAnswersStandInForTheStages) {
    struct row {
        int active, contacts;
        std::vector<std::string> calls;
    };
    const row rows[] = {
        {0, 0, {"stage 1", "custom contacts", "stage 2", "stage 3", "stage 4", "stage 5", "stage 6", "follow-up 0 cell 2 flag 0",
                "crash 0 a1 0 a2 0"}},
        {0, 1, {"stage 1", "custom contacts", "stage 3", "stage 4", "stage 5", "stage 6", "follow-up 0 cell 2 flag 0",
                "crash 0 a1 0 a2 0"}},
        {1, 1, {"custom contacts", "crash 0 a1 0 a2 0"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "active " << r.active << " contacts " << r.contacts);
        SetUp();
        custom_active = r.active;
        custom_contacts = r.contacts;
        uint32_t body = car(0, 0x10 | 0x2, 0x1000, 2);
        call(PHYSICS_STEP);
        EXPECT_EQ(calls, r.calls);
        EXPECT_EQ(LW(body + 4) & 0x12, 0x2u) << "the cell flag is consumed either way";
    }
}

TEST_F(PhysicsStep, TheClosingPassesFollowTheFlagsOfEveryCarBody) {
    // Added in this order, the list reads 3, 2, 1, 0.
    uint32_t b0 = car(0, 0x10, 0, 7);
    uint32_t b1 = car(1, 0x1, 0x800 | 0x2000, 0);
    uint32_t b2 = car(2, 0x10 | 0x40, 0x2000, 65535);
    uint32_t b3 = car(3, 0, 0x1000 | 0x4, 3);
    call(PHYSICS_STEP);
    std::vector<std::string> want = {"stage 1", "custom contacts", "stage 2", "stage 3", "stage 4", "stage 5", "stage 6",
                                     "follow-up 2 cell 65535 flag 0", "follow-up 0 cell 7 flag 0",
                                     "crash 3 a1 0 a2 0", "crash 2 a1 0 a2 0", "crash 1 a1 0 a2 1"};
    EXPECT_EQ(calls, want);
    EXPECT_EQ(LW(b0 + 4), 0x100u) << "0x10 cleared, the follow-up's own bits kept";
    EXPECT_EQ(LW(b1 + 4), 0x1u);
    EXPECT_EQ(LW(b2 + 4), 0x140u);
    EXPECT_EQ(LW(b3 + 4), 0u);
    EXPECT_EQ(LW(actor_at(1) + 4), 0x2800u) << "the step never clears the car's flags";

    // The flags stay until a respawn clears them: the next step calls the handler again.
    calls.clear();
    call(PHYSICS_STEP);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 7, calls.end()),
              (std::vector<std::string>{"crash 3 a1 0 a2 0", "crash 2 a1 0 a2 0", "crash 1 a1 0 a2 1"}));
}

TEST_F(PhysicsStep, WithoutCarBodiesOnlyTheStagesRun) {
    call(PHYSICS_STEP);
    EXPECT_EQ(calls.size(), 7u);
    EXPECT_TRUE(sandbox_fake_calls(FOLLOW_UP).empty());
    EXPECT_TRUE(sandbox_fake_calls(CRASH).empty());
}

// ---------------------------------------------------------------------------
// On the real kernel with the game's interrupt manager: a stage that runs past a vertical
// blank. The blank's callback runs on the manager's interrupt stack; the stage's frame on the
// scratchpad and the kept stack pointer are untouched, and the step returns to the caller's
// stack.

constexpr uint32_t START_FRONT = 0x8009FD28u, VBLANK_FRONT = 0x8009FDECu;
constexpr uint32_t BLANK_COUNTER = 0x800C86B4u, INTERRUPT_STACK_TOP = 0x800C76ECu;
constexpr uint32_t T_CALLBACK = 0x807F0100u;
constexpr uint32_t FRAME_BYTES = 200;

struct callback_seen {
    uint32_t sp;
    std::vector<uint8_t> scratch;
};
std::vector<callback_seen> callbacks;
void T_blank_callback(void) { T_ENTRY(807f0100);
    callbacks.push_back({R[29], guest_read(STAGE_STACK - FRAME_BYTES, FRAME_BYTES + 28)});
}

TEST_F(PhysicsStep, AVerticalBlankInsideAStageRunsOnTheInterruptStack) {
    guest_runtime_reset();
    kernel_recorder_start(true);
    plant_console_output();
    plant_irq_manager(0x80108000u, 0x800A00ECu, 0x8009FE44u, 0x80108100u);
    functable_add(T_CALLBACK, T_blank_callback);
    sandbox_call(START_FRONT);
    R[4] = 0;
    R[5] = T_CALLBACK;
    sandbox_call(VBLANK_FRONT);
    callbacks.clear();
    prepare();
    car(0, 0x10, 0x800, 1);

    std::vector<uint8_t> frame;
    uint32_t blanks_before = 0, blanks_after = 0;
    fake_stages([&](int s) {
        if (s != 2) return;
        // The stage's frame: its bytes on the scratchpad below the stack it was given.
        R[29] -= FRAME_BYTES;
        for (uint32_t i = 0; i < FRAME_BYTES; i++) SB(R[29] + i, 0x40 + i);
        frame = guest_read(STAGE_STACK - FRAME_BYTES, FRAME_BYTES + 28);
        blanks_before = LW(BLANK_COUNTER);
        uint64_t until = psx_cycles + PSX_VBLANK_CYCLES + 1000;
        while (psx_cycles < until) BACKEDGE(64);
        blanks_after = LW(BLANK_COUNTER);
        EXPECT_EQ(guest_read(STAGE_STACK - FRAME_BYTES, FRAME_BYTES + 28), frame) << "frame and kept word untouched";
        R[29] += FRAME_BYTES;
    });
    call(PHYSICS_STEP);
    EXPECT_EQ(blanks_after, blanks_before + 1) << "one blank fell inside the stage";
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_LE(callbacks[0].sp, INTERRUPT_STACK_TOP);
    EXPECT_GT(callbacks[0].sp, INTERRUPT_STACK_TOP - 4096) << "on the interrupt stack, not the scratchpad";
    EXPECT_EQ(callbacks[0].scratch, frame);
    EXPECT_EQ(R[29], SANDBOX_SP);
    EXPECT_EQ(LW(SAVED_SP), SANDBOX_SP - 32);
    EXPECT_EQ(calls.size(), 9u) << "the step went on: the follow-up and the crash handler ran";
}

} // namespace

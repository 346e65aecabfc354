// Deep guest call chains become deep host stacks: the game thread's large stack carries
// 100,000 nested calls made through psx_call, with a vertical blank at the deepest point.
#include <gtest/gtest.h>

#include "runtime/platform/thread.h"
#include "tests/support/sandbox.h"

namespace {

int blanks_seen;
uint32_t depth_at_blank;
uint32_t depth;
void on_present() {
    blanks_seen++;
    depth_at_blank = depth;
}

// sum(n) = n + sum(n - 1): each level keeps n in a guest frame and adds it after the call
// returns, so no call is in tail position.
void T_sum(void) {
    T_ENTRY(807f0000);
    uint32_t n = R[4];
    if (n == 0) {
        // The deepest point: run until a vertical blank has been presented.
        int seen = blanks_seen;
    top:
        if (blanks_seen == seen) {
            BACKEDGE(4);
            goto top;
        }
        R[2] = 0;
        CHARGE(2);
        return;
    }
    R[29] -= 8;
    SW(R[29] + 4, n);
    R[4] = n - 1;
    depth++;
    CHARGE(5);
    psx_call(0x807F0000u);
    depth--;
    R[2] += LW(R[29] + 4);
    R[29] += 8;
    CHARGE(4);
}

void run_chain(void* out) {
    R[4] = 100000;
    *static_cast<uint32_t*>(out) = sandbox_call(0x807F0000u);
}

TEST(DeepCalls, HundredThousandNestedGuestCallsOnTheGameThread) {
    sandbox_reset();
    psx_hooks.host_present = on_present;
    blanks_seen = 0;
    depth = 0;
    functable_add(0x807F0000u, T_sum);
    uint32_t result = 0;
    ASSERT_EQ(platform_run_on_thread(run_chain, &result, PLATFORM_GAME_STACK), 0);
    EXPECT_EQ(result, (uint32_t)(100000ull * 100001ull / 2));
    EXPECT_GE(blanks_seen, 1);
    EXPECT_EQ(depth_at_blank, 100000u) << "the blank fell at the deepest point";
    EXPECT_EQ(R[29], SANDBOX_SP);
}

void set_flag(void* p) { *static_cast<int*>(p) = 1; }

TEST(GameThread, RunsTheFunctionAndWaitsForIt) {
    int flag = 0;
    EXPECT_EQ(platform_run_on_thread(set_flag, &flag, PLATFORM_GAME_STACK), 0);
    EXPECT_EQ(flag, 1);
}

} // namespace

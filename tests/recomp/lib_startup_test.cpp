// The console program's entry point and the one-time start-up pass, run in the sandbox with
// a stand-in for the game's main routine and a recording kernel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/bios.h"
#include "tests/support/guest_data.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t ENTRY_POINT = 0x8009FC10u;
constexpr uint32_t FIRST_PASS = 0x8009FCB8u;
constexpr uint32_t GAME_MAIN = 0x80010A5Cu;
constexpr uint32_t BSS_START = 0x800D23CCu;
constexpr uint32_t BSS_END = 0x80143B44u;
constexpr uint32_t HEAP_START_WORD = 0x800C665Cu;
constexpr uint32_t HEAP_SIZE_WORD = 0x800C6660u;
constexpr uint32_t FILL = 0xA5A5A5A5u;

// What the stand-in main saw when it was called.
struct main_view {
    uint32_t ra, sp, fp, gp;
    size_t kernel_calls_before;
    bool bss_clear;
    uint32_t heap_start, heap_size;
};
std::vector<main_view> main_calls;
bool main_runs_first_pass;

bool bss_is_clear() {
    for (uint32_t a = BSS_START; a < BSS_END; a += 4)
        if (LW(a) != 0) return false;
    return true;
}

void stand_in_main(const sandbox_args& a) {
    main_calls.push_back({a.ra, R[29], R[30], R[28], kernel_calls().size(), bss_is_clear(), LW(HEAP_START_WORD),
                          LW(HEAP_SIZE_WORD)});
    if (main_runs_first_pass) psx_call(FIRST_PASS); // what the game's main does first
}

class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        main_calls.clear();
        main_runs_first_pass = true;
        bios_reset();
        kernel_recorder_start(true); // the real kernel answers
        sandbox_fake(GAME_MAIN, stand_in_main);
        guest_data_plant_values("startup_run_once_flag", {0});
        // Whatever an earlier run or the executable left, around and inside the area.
        for (uint32_t a = BSS_START - 16; a < BSS_END + 16; a += 4) SW(a, FILL);
    }
};

struct layout_case {
    uint32_t top, stack_size;
    uint32_t sp, heap_size; // worked by hand below
};
// sp = (top - 8) | 0x80000000; heap size = top - stack size - 0x143B4C.
const layout_case layouts[] = {
    {0x00200000u, 0x00008000u, 0x801FFFF8u, 0x000B44B4u}, // 0x1F8000 - 0x143B4C
    {0x001FF000u, 0x00004000u, 0x801FEFF8u, 0x000B74B4u}, // 0x1FB000 - 0x143B4C
};

TEST_F(StartUp, EntryClearsTheDataAreaSetsPointersAndHeapThenRunsMain) {
    for (const auto& c : layouts) {
        SCOPED_TRACE(c.top);
        SetUp();
        guest_data_plant_values("startup_memory_top", {c.top});
        guest_data_plant_values("startup_stack_size", {c.stack_size});
        guest_call(ENTRY_POINT);

        // The zero-initialised area exactly: its end word and the word before it keep theirs.
        EXPECT_EQ(LW(BSS_START - 4), FILL);
        EXPECT_TRUE(bss_is_clear());
        EXPECT_EQ(LW(BSS_END), FILL);

        EXPECT_EQ(LW(HEAP_START_WORD), 0x80143B44u);
        EXPECT_EQ(LW(HEAP_SIZE_WORD), c.heap_size);

        ASSERT_EQ(kernel_calls().size(), 1u);
        EXPECT_EQ(kernel_calls()[0].vector, 0xA0u);
        EXPECT_EQ(kernel_calls()[0].fn, 0x39u);
        EXPECT_EQ(kernel_calls()[0].a[0], 0x80143B48u) << "the kernel heap starts 4 bytes above the start word";
        EXPECT_EQ(kernel_calls()[0].a[1], c.heap_size);

        ASSERT_EQ(main_calls.size(), 1u);
        const main_view& m = main_calls[0];
        EXPECT_EQ(m.ra, 0x8009FCB4u);
        EXPECT_EQ(m.gp, 0x800D0B48u);
        EXPECT_EQ(m.sp, c.sp);
        EXPECT_EQ(m.fp, c.sp);
        EXPECT_EQ(m.kernel_calls_before, 1u) << "the heap is set up before main runs";
        EXPECT_TRUE(m.bss_clear);
        EXPECT_EQ(m.heap_start, 0x80143B44u);
        EXPECT_EQ(m.heap_size, c.heap_size);
    }
}

TEST_F(StartUp, ReturnFromMainHitsTheBreakpointThenFallsIntoTheFirstPass) {
    guest_data_plant_values("startup_memory_top", {0x00200000u});
    guest_data_plant_values("startup_stack_size", {0x00008000u});
    setenv("SK_TRACE", "1", 1);
    psx_calls_forget_environment();
    ::testing::internal::CaptureStderr();
    guest_call(ENTRY_POINT); // the host start-up regains control
    std::string log = ::testing::internal::GetCapturedStderr();
    unsetenv("SK_TRACE");
    psx_calls_forget_environment();
    EXPECT_NE(log.find("break 1 en 0x8009fcb4 (division por cero?)\n"), std::string::npos) << log;
    EXPECT_EQ(LW(0x800C6658u), 1u);

    // A main that never ran the first pass: the code after the breakpoint runs it.
    SetUp();
    main_runs_first_pass = false;
    guest_data_plant_values("startup_memory_top", {0x00200000u});
    guest_data_plant_values("startup_stack_size", {0x00008000u});
    guest_call(ENTRY_POINT);
    EXPECT_EQ(LW(0x800C6658u), 1u);
}

int presents_before_main, presents;
void count_present(void) { presents++; }

// Clearing 116,190 words takes guest time, and the loop's back-edge checks let a vertical
// blank that falls meanwhile through before main runs.
TEST_F(StartUp, ClearingLoopTakesTheVerticalBlankAtItsBackEdge) {
    guest_data_plant_values("startup_memory_top", {0x00200000u});
    guest_data_plant_values("startup_stack_size", {0x00008000u});
    presents = 0;
    psx_hooks.host_present = count_present;
    sandbox_fake(GAME_MAIN, [](const sandbox_args&) { presents_before_main = presents; });
    psx_cycles = frame_at - 1000;
    uint64_t start = psx_cycles;
    guest_call(ENTRY_POINT);
    EXPECT_EQ(presents_before_main, 1);
    EXPECT_GT(psx_cycles - start, 116190u) << "at least a cycle per cleared word";
}

TEST_F(StartUp, FirstPassSetsItsFlagOnceInItsStatedFrame) {
    R[16] = 0x51515151u;
    R[17] = 0x52525252u;
    R[31] = 0x80010A64u;
    R[2] = 0x77;
    uint32_t sp = R[29];
    psx_call(FIRST_PASS);
    EXPECT_EQ(LW(0x800C6658u), 1u);
    EXPECT_EQ(R[29], sp);
    EXPECT_EQ(R[2], 0x77u) << "v0 unchanged";
    EXPECT_EQ(R[16], 0x51515151u);
    EXPECT_EQ(R[17], 0x52525252u);
    EXPECT_EQ(R[31], 0x80010A64u);
    // The 16-byte frame: s0 at sp+4, s1 at sp+8, ra at sp+12.
    EXPECT_EQ(LW(sp - 16 + 4), 0x51515151u);
    EXPECT_EQ(LW(sp - 16 + 8), 0x52525252u);
    EXPECT_EQ(LW(sp - 16 + 12), 0x80010A64u);

    // Later calls change nothing, whatever non-zero value the flag holds.
    guest_data_plant_values("startup_run_once_flag", {5});
    EXPECT_EQ(sandbox_call(FIRST_PASS), 0x77u);
    EXPECT_EQ(LW(0x800C6658u), 5u);
}

} // namespace

// Guest calls through the dispatch table and its cache, the kernel vectors, the fatal exit,
// and the CPU services for SYSCALL, BREAK and the system coprocessor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

// Exercises the guest-call machinery by registering tiny host functions at unused guest addresses,
// calling them by address or through their slots, and checking what ran. Each T_ function appends
// its own address to ran, so the vector gives the order of the calls as well as their targets.
// Counters and hooks cover the rest: cache searches, kernel calls, save prompts and frame numbers.
// Fatal paths run as death tests, matched by exit code 1 and the stderr text. The closing tests
// set cop0, the cycle clock or the registers directly and check the system calls, the coprocessor
// and guest_call.
std::vector<uint32_t> ran;

void T_a(void) { T_ENTRY(807f0000); ran.push_back(0x807F0000u); }
void T_b(void) { T_ENTRY(807f1000); ran.push_back(0x807F1000u); } // same cache slot as T_a
void T_c(void) { T_ENTRY(807f0104); ran.push_back(0x807F0104u); }

// TearDown itself undoes only the function table. Tests that change environment variables,
// save_prompt_extra or own_slot put them back in their own bodies.
class Calls : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        ran.clear();
    }
    void TearDown() override { functable_restore(); }
};

TEST_F(Calls, EverySegmentReachesTheSameFunctionThroughOneCacheSlot) {
    functable_add(0x807F0000u, T_a);
    // Only the difference from this starting value is checked, so searches made earlier do not
    // matter.
    uint64_t searches = psx_call_searches;
    psx_call(0x807F0000u);
    // This address and the next differ from 0x807F0000 only in their top three bits, the segment.
    // One search for three calls shows that the cache ignores those bits.
    psx_call(0x007F0000u);
    psx_call(0xA07F0000u);
    EXPECT_EQ(ran, (std::vector<uint32_t>{0x807F0000u, 0x807F0000u, 0x807F0000u}));
    EXPECT_EQ(psx_call_searches - searches, 1u) << "the first call searches, the others hit the cache";
}

TEST_F(Calls, CacheCollisionReplacesTheSlotAndStillFindsBoth) {
    functable_add(0x807F0000u, T_a);
    functable_add(0x807F1000u, T_b);
    uint64_t searches = psx_call_searches;
    psx_call(0x807F0000u); // miss
    psx_call(0x807F0000u); // hit
    psx_call(0x807F1000u); // miss: same slot, replaces it
    psx_call(0x807F0000u); // miss again
    EXPECT_EQ(ran, (std::vector<uint32_t>{0x807F0000u, 0x807F0000u, 0x807F1000u, 0x807F0000u}));
    EXPECT_EQ(psx_call_searches - searches, 3u);
}

TEST_F(Calls, BinarySearchFindsEveryEntryOfALargerTable) {
    // Fill the test range with many functions (all the same body) and find each one.
    for (uint32_t i = 0; i < 300; i++) functable_add(0x807F4000u + 8 * i, T_c);
    // These two addresses lie below the 300 already added, so they have to be inserted before
    // them; appending would break the order checked at the end.
    functable_add(0x807F0000u, T_a);
    functable_add(0x807F1000u, T_b);
    for (uint32_t i = 0; i < 300; i++) {
        uint32_t idx = psx_find(0x807F4000u + 8 * i);
        ASSERT_NE(idx, 0xFFFFFFFFu);
        EXPECT_EQ(psx_functable[idx].addr, 0x807F4000u + 8 * i);
    }
    // 0x807F4004 falls between the entries 0x807F4000 and 0x807F4008; a search that settled for
    // the nearest entry would fail here.
    EXPECT_EQ(psx_find(0x807F4004u), 0xFFFFFFFFu) << "between two entries";
    EXPECT_EQ(psx_find(0x807F0004u), 0xFFFFFFFFu);
    // Strictly rising addresses are what a binary search relies on; the check covers the whole
    // table and rules out duplicates too.
    for (uint32_t i = 1; i < psx_functable_n; i++) EXPECT_LT(psx_functable[i - 1].addr, psx_functable[i].addr);
}

TEST_F(Calls, AddingClearsTheCacheSoShiftedIndicesAreNotReused) {
    functable_add(0x807F1000u, T_b);
    psx_call(0x807F1000u); // cached at its index
    functable_add(0x807F0000u, T_a); // lands before it and shifts its index
    psx_call(0x807F1000u);
    // An index kept from the first call would now land one entry before T_b's, and the second
    // record would be wrong.
    EXPECT_EQ(ran, (std::vector<uint32_t>{0x807F1000u, 0x807F1000u}));
}

TEST_F(Calls, RestoreRemovesAddedAndOverriddenFunctions) {
    uint32_t n = psx_functable_n;
    functable_add(0x807F0000u, T_a);
    EXPECT_EQ(psx_functable_n, n + 1);
    // TearDown restores again after this, so a second restore with nothing left to undo has to be
    // harmless.
    functable_restore();
    EXPECT_EQ(psx_functable_n, n);
    EXPECT_EQ(psx_find(0x807F0000u), 0xFFFFFFFFu);
}

TEST_F(Calls, OverrideFakesAnExpectedAddressForDirectAndIndirectCalls) {
    // Any expected entry address has a slot, defined or not; overriding it fakes both ways in.
    uint32_t addr = 0x800A4D18u;
    // The slot is the function pointer that a direct call jumps through, so the test can watch it
    // change and change back.
    void (**slot)(void) = psx_slot(addr);
    ASSERT_NE(slot, nullptr);
    void (*before)(void) = *slot;
    functable_override(addr, T_a);
    EXPECT_EQ(*slot, &T_a);
    psx_call(addr);
    (*slot)();
    // One run came through the table and one through the pointer. T_a records its own constant,
    // not addr, so the count is what matters.
    EXPECT_EQ(ran.size(), 2u);
    functable_restore();
    EXPECT_EQ(*slot, before);
}


std::vector<std::pair<uint32_t, uint32_t>> kernel_calls;
void fake_bios_call(uint32_t vector, uint32_t fn) {
    kernel_calls.push_back({vector, fn});
    // A value left in v0 by the kernel hook must still be there after psx_call returns.
    R[2] = 0x77;
}

TEST_F(Calls, KernelVectorsGoToTheKernelWithTheLowByteOfT1) {
    kernel_calls.clear();
    psx_hooks.bios_call = fake_bios_call;
    // 0x135 has a bit above the low byte; the kernel must receive 0x35.
    R[9] = 0x135;
    psx_call(0x800000B0u);
    R[9] = 0x3F;
    // The three vectors are called through three different segments and must arrive as plain 0xA0,
    // 0xB0 and 0xC0.
    psx_call(0xA00000A0u);
    R[9] = 0x02;
    psx_call(0x000000C0u);
    EXPECT_EQ(kernel_calls, (std::vector<std::pair<uint32_t, uint32_t>>{{0xB0, 0x35}, {0xA0, 0x3F}, {0xC0, 0x02}}));
    EXPECT_EQ(R[2], 0x77u);
}

TEST_F(Calls, AbsentKernelAnswersZero) {
    // Starts nonzero so that the 0 expected below must have been written by the call.
    R[2] = 5;
    R[9] = 0x33;
    psx_call(0xA0u);
    EXPECT_EQ(R[2], 0u);
}

int prompts;
void count_prompt(void) { prompts++; }

TEST_F(Calls, SavePromptFunctionsAreReportedThenRun) {
    prompts = 0;
    psx_hooks.save_prompt_call = count_prompt;
    functable_override(0x8008B6A4u, T_a);
    functable_override(0x800959ACu, T_b);
    psx_call(0x8008B6A4u);
    // Called without its segment bits, yet it must still be recognised as a save prompt.
    psx_call(0x000959ACu);
    EXPECT_EQ(prompts, 2);
    EXPECT_EQ(ran.size(), 2u);
    // The extra address is held without segment bits: 0x807F0104 becomes 0x007F0104.
    save_prompt_extra = 0x007F0104u;
    functable_add(0x807F0104u, T_c);
    psx_call(0x807F0104u);
    EXPECT_EQ(prompts, 3);
    // 0xFFFFFFFF is no address with its segment bits removed, so no later call matches it.
    save_prompt_extra = 0xFFFFFFFFu;
}

// A cached call goes through the slot itself, so a fake set in the slot afterwards is
// called; and an address that later becomes a save prompt is reported although it was
// cached before.
void (*own_slot)(void) = T_a;
TEST_F(Calls, CachedCallsFollowTheirSlotAndALaterSavePrompt) {
    prompts = 0;
    psx_hooks.save_prompt_call = count_prompt;
    // Registers a pointer owned by the test, which can then be changed without touching the table;
    // adding an entry would clear the cache and defeat the test.
    functable_add_slot(0x807F0200u, &own_slot);
    psx_call(0x807F0200u);
    own_slot = T_b;
    psx_call(0x807F0200u);
    EXPECT_EQ(ran, (std::vector<uint32_t>{0x807F0000u, 0x807F1000u}));
    EXPECT_EQ(prompts, 0);
    save_prompt_extra = 0x007F0200u;
    psx_call(0x807F0200u);
    save_prompt_extra = 0xFFFFFFFFu;
    EXPECT_EQ(prompts, 1);
    own_slot = T_a;
}

using CallsDeathTest = Calls;

TEST_F(CallsDeathTest, CallOfAnAddressWithoutEntryStopsWithTheMessage) {
    // The message prints ra as the approximate place of the call. The sp it prints is not set here
    // but comes from the sandbox.
    R[31] = 0x80012345u;
    EXPECT_EXIT(psx_call(0x807F0004u), ::testing::ExitedWithCode(1),
                "\\*\\*\\* ERROR: llamada a 0x807f0004: funcion no traducida \\(agregar a "
                "tools/recomp/extra_entries.txt\\)\n    pc~ra=80012345 sp=801fff00");
}

TEST_F(CallsDeathTest, SegmentIsShownAsCalled) {
    // The address is printed as the caller gave it, with no segment added.
    EXPECT_EXIT(psx_call(0x00010004u), ::testing::ExitedWithCode(1), "llamada a 0x00010004: funcion no traducida");
}

std::string hooked;
// A death test runs its statement in a child process, so the parent never sees hooked change; the
// line on stderr is what can be matched.
void record_fatal(const char* m) { hooked = m; std::fprintf(stderr, "hook saw <%s>\n", m); }

TEST_F(CallsDeathTest, FatalCallsTheHookWithTheMessageAndCutsLongMessages) {
    psx_fatal_hook = record_fatal;
    std::string long_text(700, 'x');
    // The brackets pin both ends: 700 characters go in and exactly 511 may reach the hook.
    EXPECT_EXIT(psx_fatal("%s", long_text.c_str()), ::testing::ExitedWithCode(1),
                "hook saw <" + std::string(511, 'x') + ">");
}

TEST_F(CallsDeathTest, CallOfAnUnwrittenFunctionReachesItsTrap) {
    // The first expected address that has no translated function yet.
    uint32_t addr = 0;
    // Steps by one 4-byte instruction and stops at the first address that has a slot but no table
    // entry, meaning expected but not written.
    for (uint32_t a = 0x80010000u; a <= 0x800C3010u && !addr; a += 4)
        if (psx_slot(a) && psx_find(a) == 0xFFFFFFFFu) addr = a;
    if (!addr) GTEST_SKIP() << "every expected function is written";
    char want[160];
    std::snprintf(want, sizeof want, "funcion 0x%08x no traducida: a call of a function not written yet, from 0x80012340",
                  addr);
    // The caller's address is the one CALL leaves in ra.
    R[31] = 0x80012340u;
    // Jumps through the slot directly, so the lookup in psx_call plays no part.
    EXPECT_EXIT((*psx_slot(addr))(), ::testing::ExitedWithCode(1), want);
}

// A call through an address (a handler word, a jump table) of an expected entry whose
// function is not written yet stops as the slot's trap does, naming the caller.
TEST_F(CallsDeathTest, CallThroughTheAddressOfAnUnwrittenFunctionNamesTheCaller) {
    uint32_t addr = 0;
    for (uint32_t a = 0x80010000u; a <= 0x800C3010u && !addr; a += 4)
        if (psx_slot(a) && psx_find(a) == 0xFFFFFFFFu) addr = a;
    if (!addr) GTEST_SKIP() << "every expected function is written";
    char want[160];
    std::snprintf(want, sizeof want, "funcion 0x%08x no traducida: a call of a function not written yet, from 0x8006bb18",
                  addr);
    R[31] = 0x8006BB18u;
    // Here the table lookup fails, yet the slot's trap must answer, not the "llamada a" message
    // for addresses without any entry.
    EXPECT_EXIT(psx_call(addr), ::testing::ExitedWithCode(1), want);
}

TEST_F(CallsDeathTest, FellOffAndUntranslatedUseTheirTexts) {
    EXPECT_EXIT(psx_fell_off(0x80012340u), ::testing::ExitedWithCode(1), "la funcion 0x80012340 termino sin return");
    EXPECT_EXIT(psx_untranslated(0x800c3010u, "special 0x01 sin soporte en 0x800c301c"), ::testing::ExitedWithCode(1),
                "funcion 0x800c3010 no traducida: special 0x01 sin soporte en 0x800c301c");
}

uint64_t fake_frame;
uint64_t fake_frame_count(void) { return fake_frame; }

TEST_F(Calls, WatchLogsTheFirstCallAfterAFrameWithoutOne) {
    // Two addresses, one in lower and one in upper case hex; only the first is called.
    setenv("SK_WATCH", "807f0000,807F1000", 1);
    // The settings are remembered once read, so every change to the environment must be followed
    // by this call, including the clean-up below.
    psx_calls_forget_environment();
    psx_hooks.host_frame_count = fake_frame_count;
    functable_add(0x807F0000u, T_a);
    ::testing::internal::CaptureStderr();
    // Frame 5 logs as the first call; the second 5 is the same frame and 6 follows directly, so
    // both stay silent; 9 logs because 7 and 8 had no call.
    for (uint64_t f : {5, 5, 6, 9}) {
        fake_frame = f;
        psx_call(0x807F0000u);
    }
    std::string log = ::testing::internal::GetCapturedStderr();
    unsetenv("SK_WATCH");
    psx_calls_forget_environment();
    EXPECT_EQ(log, "watch 807f0000 frame 5\nwatch 807f0000 frame 9\n");
}

// An address found (and cached) before SK_WATCH was read is still watched.
TEST_F(Calls, WatchSeesCallsOfAnAddressCachedBeforeItWasRead) {
    functable_add(0x807F0000u, T_a);
    setenv("SK_WATCH", "807f0000", 1);
    psx_calls_forget_environment();
    psx_hooks.host_frame_count = fake_frame_count;
    ASSERT_NE(psx_find(0x807F0000u), 0xFFFFFFFFu);
    ::testing::internal::CaptureStderr();
    // Frames 4 to 6 pass without a call, so both calls are logged.
    for (uint64_t f : {3, 7}) {
        fake_frame = f;
        psx_call(0x807F0000u);
    }
    std::string log = ::testing::internal::GetCapturedStderr();
    unsetenv("SK_WATCH");
    psx_calls_forget_environment();
    EXPECT_EQ(log, "watch 807f0000 frame 3\nwatch 807f0000 frame 7\n");
}

TEST_F(Calls, TraceWritesOnlyWithSkTrace) {
    unsetenv("SK_TRACE");
    psx_calls_forget_environment();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(psx_trace("quiet %d\n", 1), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    setenv("SK_TRACE", "1", 1);
    psx_calls_forget_environment();
    ::testing::internal::CaptureStderr();
    psx_trace("loud %d\n", 2);
    // The break and the unknown syscall below write through the same SK_TRACE switch and, unlike
    // psx_fatal, return to the caller.
    psx_break(0x80012340u, 7168);
    R[4] = 9;
    psx_syscall();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "loud 2\nbreak 7168 en 0x80012340 (division por cero?)\nsyscall(9)\n");
    unsetenv("SK_TRACE");
    psx_calls_forget_environment();
}

TEST_F(Calls, CriticalSectionSyscalls) {
    // Entering clears bits 0 and 10 of SR and keeps the others, so 0x40000403 becomes 0x40000002.
    // v0 is 1 only if both bits were set before; either one alone gives 0.
    const struct {
        uint32_t sr, sr_after, v0;
    } enter[] = {{0x401, 0, 1}, {0x001, 0, 0}, {0x400, 0, 0}, {0x40000403u, 0x40000002u, 1}};
    for (const auto& c : enter) {
        cop0[12] = c.sr;
        R[4] = 1;
        R[2] = 0xFF;
        psx_syscall();
        EXPECT_EQ(cop0[12], c.sr_after);
        EXPECT_EQ(R[2], c.v0);
    }
    cop0[12] = 0;
    psx_cycles = 1000;
    psx_next_event = 5000;
    R[4] = 2;
    psx_syscall();
    EXPECT_EQ(cop0[12], 0x401u);
    EXPECT_EQ(psx_next_event, 1000u) << "leaving a critical section forces an event check";
}

TEST_F(Calls, SystemCoprocessorRegisters) {
    sk_istat = 1;
    sk_imask = 1;
    cop0[12] = 0;
    // This stored value must not show: the reads of CAUSE below follow sk_istat and sk_imask,
    // giving 0x400 for 1 & 1 and 0 for 1 & 2.
    cop0[13] = 0x12345678u;
    EXPECT_EQ(psx_mfc0(13), 0x400u) << "CAUSE shows a pending enabled interrupt whatever SR holds";
    sk_imask = 2;
    EXPECT_EQ(psx_mfc0(13), 0u);
    psx_cycles = 200;
    psx_next_event = 9000;
    psx_mtc0(12, 0x401);
    EXPECT_EQ(psx_sr(), 0x401u);
    // Writing SR may enable a waiting interrupt, so the next event is pulled from 9000 to the
    // current cycle.
    EXPECT_EQ(psx_next_event, 200u);
    psx_mtc0(14, 0x80012340u);
    EXPECT_EQ(psx_mfc0(14), 0x80012340u);
    cop0[12] = 0x0000003Cu; // older copies 1111 in bits 2-5
    psx_rfe();
    EXPECT_EQ(cop0[12], 0x3Fu);
    // Bits 2-5 move down to 0-3 while bits 4-5 keep their value: 0x10 gives 0x4 below and keeps
    // 0x10, hence 0x14.
    cop0[12] = 0x10;
    psx_rfe();
    EXPECT_EQ(cop0[12], 0x14u);
    psx_next_event = 9000;
    psx_set_sr(0x401);
    EXPECT_EQ(psx_next_event, psx_cycles);
}

uint32_t seen_args[5];
void T_args(void) {
    T_ENTRY(807f0300);
    for (int i = 0; i < 4; i++) seen_args[i] = R[4 + i];
    seen_args[4] = R[31];
    R[2] = R[4] + R[5];
    R[8] = R[9] = R[16] = 0; // a callee may change any register; guest_call restores them
    R[29] -= 100;
}

TEST_F(Calls, GuestCallFromHostCodeRestoresEveryRegister) {
    functable_add(0x807F0300u, T_args);
    // Each register gets a different value, so a swapped or missed restore shows up. R[0] is left
    // alone as the zero register.
    for (int i = 1; i < 32; i++) R[i] = 0x1000u + (uint32_t)i;
    HI = 1;
    LO = 2;
    uint32_t before[32];
    std::copy(R, R + 32, before);
    // The sum 10 + 20 comes back as the return value, while R[2] itself must return to 0x1002.
    EXPECT_EQ(guest_call(0x807F0300u, 10, 20, 30, 40), 30u);
    EXPECT_EQ(seen_args[0], 10u);
    EXPECT_EQ(seen_args[3], 40u);
    EXPECT_EQ(seen_args[4], 0u) << "ra is 0 for a call from host code";
    for (int i = 0; i < 32; i++) EXPECT_EQ(R[i], before[i]) << "R[" << i << "]";
    EXPECT_EQ(HI, 1u);
    EXPECT_EQ(LO, 2u);
}

} // namespace

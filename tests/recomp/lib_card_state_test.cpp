// The memory-card library's machinery in the sandbox: the synchronisation call, status
// mapping, the device prefix, the step stack and the stepper, the eight events with their
// handlers, resets, waits and sums, the waits' cost a pass, and initialise and start. Kernel
// calls go to the real kernel (events) or to fakes of the routines around.
#include "runtime/core/cpu.h"
#include "runtime/core/io.h"
#include "tests/recomp/lib_card_test.h"
#include "tests/support/wait_compare.h"

using namespace card_test;

namespace {

// T_ENTRY in the test routines repeats these two addresses as bare hex digits, so a change here
// has to be made there too. A test that runs one of them first registers it with functable_add.
constexpr uint32_t T_STEP = 0x807F0200u;
constexpr uint32_t T_PUSHING_STEP = 0x807F0240u;

// SetUp resets the runtime before it plants the library's data, so a test's own words have to be
// set after it. One test also calls it by hand to rebuild the same starting state.
class CardState : public ::testing::Test {
protected:
    void SetUp() override {
        guest_runtime_reset();
        kernel_recorder_start(true);
        plant_console_output();
        plant_card_library_data();
    }
    // Arguments travel in a0 to a2 (R4 to R6), as in the MIPS calling convention. An omitted one
    // is passed as 0 instead of being left over from an earlier call.
    static uint32_t call(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
        R[4] = a0;
        R[5] = a1;
        R[6] = a2;
        return sandbox_call(addr);
    }
    // The index counts words, and at() throws when it runs past the item. set() has no such check:
    // a wrong index there writes into whatever follows.
    static uint32_t word(const char* name, uint32_t i = 0) { return guest_data_read(name).at(i); }
    static void set(const char* name, uint32_t v, uint32_t i = 0) {
        SW(guest_data_addr(name) + 4 * i, v);
    }
};

// ---------------------------------------------------------------------------
// Synchronisation

struct sync_case {
    const char* what;
    // Planted before the call. The finished pair is 4 and 2 in each row and differs from the
    // running pair, so the values stored show which of the two was reported.
    uint32_t command, result, finished, finished_command, finished_result;
    uint32_t mode, a1, a2;
    uint32_t v0, stored_command, stored_result; // 0xEEEEEEEE: not written
    uint32_t finished_after;
};

// Mode 0 waits and mode 1 polls; the answer is -1 with nothing to report, 0 while running and 1
// when finished. A finished result wins over a running command, and a wait with nothing started
// returns -1 at once. No row waits on a running command, because nothing here would set
// card_finished and end the loop.
TEST_F(CardState, SynchronisationPollsWaitsAndReportsOnce) {
    constexpr uint32_t N = 0xEEEEEEEEu;
    const sync_case cases[] = {
        {"nothing started, poll", 0, 0, 0, 4, 2, 1, OUT_COMMAND, OUT_RESULT, 0xFFFFFFFFu, N, N, 0},
        {"nothing started, wait", 0, 0, 0, 4, 2, 0, OUT_COMMAND, OUT_RESULT, 0xFFFFFFFFu, N, N, 0},
        {"running", 3, 1, 0, 4, 2, 1, OUT_COMMAND, OUT_RESULT, 0, 3, 1, 0},
        {"running, no command pointer", 3, 1, 0, 4, 2, 1, 0, OUT_RESULT, 0, N, 1, 0},
        {"running, no result pointer", 3, 1, 0, 4, 2, 1, OUT_COMMAND, 0, 0, 3, N, 0},
        {"finished, poll", 0, 0, 1, 4, 2, 1, OUT_COMMAND, OUT_RESULT, 1, 4, 2, 0},
        {"finished, wait", 0, 0, 1, 4, 2, 0, OUT_COMMAND, OUT_RESULT, 1, 4, 2, 0},
        {"finished while another runs", 1, 3, 1, 4, 2, 1, OUT_COMMAND, OUT_RESULT, 1, 4, 2, 0},
        {"finished, no pointers", 0, 0, 1, 4, 2, 1, 0, 0, 1, N, N, 0},
    };
    for (const sync_case& c : cases) {
        SCOPED_TRACE(c.what);
        set("card_command", c.command);
        set("card_result", c.result);
        set("card_finished", c.finished);
        set("card_finished_command", c.finished_command);
        set("card_finished_result", c.finished_result);
        // Both outputs hold the marker beforehand, so a row with one null pointer also shows that
        // the other output was still stored.
        SW(OUT_COMMAND, N);
        SW(OUT_RESULT, N);
        EXPECT_EQ(call(SYNC, c.mode, c.a1, c.a2), c.v0);
        EXPECT_EQ(LW(OUT_COMMAND), c.stored_command);
        EXPECT_EQ(LW(OUT_RESULT), c.stored_result);
        EXPECT_EQ(word("card_finished"), c.finished_after);
        // The report cleared card_finished, so with no command running a second poll finds nothing
        // and answers -1. The row with another command running is left out, as that command would
        // still count as running.
        if (c.v0 == 1 && c.command == 0) {
            EXPECT_EQ(call(SYNC, 1, OUT_COMMAND, OUT_RESULT), 0xFFFFFFFFu);
        }
    }
}

// The waits' passes: every back-edge reaches the event point (the I/O deadline is always due
// in these tests); after n passes the watched word is set from there.
uint32_t passes_left;
// A guest address, not a value. It is a global because the hook is a plain function without
// arguments and has no other way to learn which word to set.
uint32_t watched;
void set_after_passes(void) {
    // The count stops at 0, so the word is written once and later event points leave it alone.
    if (passes_left > 0 && --passes_left == 0) SW(watched, 1);
}
uint64_t always_due(void) { return 0; }

struct pass_case {
    const char* what;
    uint32_t routine, mode;
    const char* watched;
    uint32_t index;
    uint64_t cycles_a_pass;
};

// Each wait has to cost its stated cycles times the passes: 5000 passes at 2 cycles must take
// 10000 to 10079 cycles, and at 8 cycles 40000 to 40079.
TEST_F(CardState, WaitsChargeTheirStatedCyclesAPass) {
    const pass_case cases[] = {
        {"synchronisation wait", SYNC, 0, "card_finished", 0, 2},
        {"software event wait", WAIT_SOFTWARE, 0, "card_event_flags", 0, 8},
        {"hardware event wait", WAIT_HARDWARE, 0, "card_event_flags", 6, 8},
    };
    constexpr uint32_t PASSES = 5000;
    for (const pass_case& c : cases) {
        SCOPED_TRACE(c.what);
        // With all flags and card_finished at 0 and card_command nonzero, none of the three waits
        // has a reason to return before the hook writes its word.
        for (uint32_t i = 0; i < 8; i++) set("card_event_flags", 0, i);
        set("card_command", 1);
        set("card_finished", 0);
        watched = guest_data_addr(c.watched) + 4 * c.index;
        // That makes 5001 event points: one is used up on entry and the other 5000 by the loop's
        // back-edges, so the passes counted are exactly PASSES.
        passes_left = PASSES + 1; // the routine's entry reaches the event point first
        psx_hooks.io_update = set_after_passes;
        psx_hooks.io_next_deadline = always_due;
        // Zero cannot lie after the current cycle count, so the first event point is already due.
        psx_next_event = 0;
        uint64_t t0 = psx_cycles;
        call(c.routine, c.mode);
        uint64_t spent = psx_cycles - t0;
        io_hooks_set_defaults();
        EXPECT_GE(spent, PASSES * c.cycles_a_pass);
        EXPECT_LT(spent, PASSES * c.cycles_a_pass + 80) << "no more than a few instructions besides";
    }
}

// Each wait, charged a stretch at a time, takes every event where its loop run out pass by
// pass takes it and ends at the same cycle with the same guest state; the watched word is set
// at the third event point, from an odd half cycle.
uint32_t events_left;
// Holds the hook that was installed before the test's own, so that its work still gets done in a
// chained call.
void (*update_before)(void);
void set_at_third_event(void) {
    update_before();
    if (events_left > 0 && --events_left == 0) SW(watched, 1);
}

// Here the chosen flags are 1 and 7, the latter the last of the eight, where the cost test watches
// 0 and 6. Both runs must start from identical state, which is why all preparation sits in one
// lambda.
TEST_F(CardState, WaitsEndWhereTheirLoopsRunOutEnd) {
    const pass_case cases[] = {
        {"synchronisation wait", SYNC, 0, "card_finished", 0, 2},
        {"software event wait", WAIT_SOFTWARE, 0, "card_event_flags", 1, 8},
        {"hardware event wait", WAIT_HARDWARE, 0, "card_event_flags", 7, 8},
    };
    for (const pass_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto prepare = [&] {
            SetUp();
            for (uint32_t i = 0; i < 8; i++) set("card_event_flags", 0, i);
            set("card_command", 1);
            set("card_finished", 0);
            watched = guest_data_addr(c.watched) + 4 * c.index;
            events_left = 3;
            // The hook saved must not be set_at_third_event itself, or that function would call
            // itself without end. This is why SetUp comes first in prepare and the old hook is put
            // back after each row.
            update_before = psx_hooks.io_update;
            psx_hooks.io_update = set_at_third_event;
            psx_instruction_half = 1;
        };
        wait_outcome loop = expect_same_wait(prepare, [&] { call(c.routine, c.mode); });
        psx_hooks.io_update = update_before;
        // Zero shows that the hook did write the word at its third call, so the wait ended for
        // that reason.
        EXPECT_EQ(events_left, 0u);
        EXPECT_GE(loop.events.size(), 3u);
    }
}

// ---------------------------------------------------------------------------
// Status mapping and the device prefix

TEST_F(CardState, StatusMapsToResultCodes) {
    // The rows fit one rule: 0 stays 0, 1 and 2 change places, 4 becomes 3, and the rest get bit
    // 0x8000 set. So 5 gives 0x8005, while -1, -2 and 0x8000 already have that bit and come back
    // unchanged.
    const struct {
        uint32_t status, result;
    } cases[] = {{0, 0}, {1, 2}, {2, 1}, {3, 0x8003}, {4, 3}, {5, 0x8005}, {8, 0x8008}, {0xFFFFFFFFu, 0xFFFFFFFFu},
                 {0xFFFFFFFEu, 0xFFFFFFFEu}, {0x8000, 0x8000}};
    for (const auto& c : cases) {
        // The filler makes sure that the check of v1 below cannot pass on a value left by the
        // previous row.
        R[3] = 0x12345678;
        EXPECT_EQ(call(STATUS_TO_RESULT, c.status), c.result) << c.status;
        EXPECT_EQ(R[3], c.result) << "in v1 too";
    }
}

TEST_F(CardState, DevicePrefixWorksAtAnyAlignment) {
    constexpr uint32_t AREA = 0x80130000u;
    for (uint32_t offset = 0; offset < 4; offset++) {
        for (uint32_t slot : {0x00u, 0x10u}) {
            // The trace number packs both loop variables in decimal: offset 3 with slot 0x10,
            // which is 16, shows as 316.
            SCOPED_TRACE(offset * 100 + slot);
            std::vector<uint8_t> guard(16, 0xAA);
            guest_write(AREA, guard.data(), 16);
            call(DEVICE_PREFIX, slot, AREA + 4 + offset);
            std::vector<uint8_t> got = guest_read(AREA, 16);
            std::vector<uint8_t> want = guard;
            const char* text = slot ? "bu10:" : "bu00:";
            // Six bytes, because the terminating zero is written as well. At offset 3 they end at
            // byte 12 of 16, so guard bytes remain on both sides and a stray write shows up.
            for (uint32_t i = 0; i < 6; i++) want[4 + offset + i] = (uint8_t)text[i];
            EXPECT_EQ(got, want);
        }
    }
}

// The two digits are the signed quotient and remainder of the slot by 16, each added to '0'. For
// -18 these are -1 and -2, giving '/' and '.'; for 0xAB they are 10 and 11, giving ':' and ';' and
// not hex letters.
TEST_F(CardState, DevicePrefixFollowsThePlantedTemplateAndSignedDigits) {
    constexpr uint32_t AREA = 0x80130001u;
    // Only the two '#' places are replaced. The last byte is '!' instead of a zero, which shows
    // that it too is copied from the template, and the result is therefore read with a length of
    // 6.
    guest_data_plant_values("card_device_template", {'m', 'c', '#', '#', ';', '!'});
    const struct {
        uint32_t slot;
        const char* text;
    } cases[] = {{0x00, "mc00;!"}, {0x10, "mc10;!"}, {0x25, "mc25;!"}, {0xFFFFFFFFu, "mc0/;!"},
                 {0xFFFFFFEEu, "mc/.;!"}, {0xAB, "mc:;;!"}};
    for (const auto& c : cases) {
        call(DEVICE_PREFIX, c.slot, AREA);
        EXPECT_EQ(guest_read_string(AREA, 6), c.text) << c.slot;
    }
}

// ---------------------------------------------------------------------------
// The step stack

uint32_t step_answer;
std::vector<uint32_t> step_contexts;
// Stands in for a step: it notes the context address it gets in a0 and answers in v0, where 0
// means call again and nonzero means finished.
void T_step(void) { T_ENTRY(807f0200);
    step_contexts.push_back(R[4]);
    R[2] = step_answer;
}
// A step that pushes another and (wrongly) reports itself finished in the same call.
void T_pushing_step(void) { T_ENTRY(807f0240);
    R[4] = T_STEP;
    R[31] = 0x807F0240u;
    psx_call(PUSH);
    // Set after the nested call, so that whatever the push leaves in v0 cannot become this step's
    // answer.
    R[2] = 1;
}

// A context is 16 bytes, so the four take 64, all filled with junk first to make the clearing
// visible. The pushed addresses are only stored and compared here; no step is run.
TEST_F(CardState, PushClearsTheContextAndRefusesAFifthEntry) {
    uint32_t contexts = guest_data_addr("card_step_contexts");
    std::vector<uint32_t> junk(16, 0xDDDDDDDDu);
    guest_write_words(contexts, junk);
    call(EMPTY_STACK);
    EXPECT_EQ(call(STACK_EMPTY), 1u);
    for (uint32_t i = 0; i < 4; i++) {
        call(PUSH, 0x807F1000u + i);
        EXPECT_EQ((int32_t)word("card_step_top"), (int32_t)i);
        EXPECT_EQ(word("card_step_routines", i), 0x807F1000u + i);
        for (uint32_t w = 0; w < 4; w++) EXPECT_EQ(LW(contexts + 16 * i + 4 * w), 0u);
        // The fourth context has no neighbour within the array, so this check stops at the third.
        if (i < 3) {
            EXPECT_EQ(LW(contexts + 16 * (i + 1)), 0xDDDDDDDDu) << "the next context untouched";
        }
        EXPECT_EQ(call(STACK_EMPTY), 0u);
    }
    // 0x50 bytes cover the four contexts and the 16 bytes after them, where a fifth context would
    // have been cleared.
    std::vector<uint8_t> before = guest_read(contexts, 0x50);
    uint32_t top = word("card_step_top");
    kernel_console().clear();
    call(PUSH, 0x807F2000u);
    EXPECT_EQ(kernel_console(), STACK_FULL_TEXT);
    EXPECT_EQ(guest_read(contexts, 0x50), before);
    EXPECT_EQ(word("card_step_top"), top);
}

TEST_F(CardState, RunningTheTopStepPopsItOnlyWhenItHasFinished) {
    functable_add(T_STEP, T_step);
    functable_add(T_PUSHING_STEP, T_pushing_step);
    step_contexts.clear();
    call(EMPTY_STACK);
    call(RUN_TOP);
    EXPECT_TRUE(step_contexts.empty()) << "an empty stack runs nothing";
    // Merely something to lie underneath: it has no routine behind it, and this part ends before
    // it would be run.
    call(PUSH, 0x807F3000u);
    call(PUSH, T_STEP);
    step_answer = 0;
    call(RUN_TOP);
    // The step in entry 1 gets that entry's own context, 16 bytes past the first.
    EXPECT_EQ(step_contexts, std::vector<uint32_t>{guest_data_addr("card_step_contexts") + 16});
    EXPECT_EQ(word("card_step_top"), 1u);
    // Any nonzero answer has to count as finished, not just 1.
    step_answer = 7;
    call(RUN_TOP);
    EXPECT_EQ(word("card_step_top"), 0u);

    // The top is read again after the call: a step that pushes and reports finished drops
    // the pushed entry, not itself.
    call(EMPTY_STACK);
    // The push brings the top to 0, the step's own push to 1, and the pop after its answer back to
    // 0, so the pushing step is what remains in entry 0.
    call(PUSH, T_PUSHING_STEP);
    call(RUN_TOP);
    EXPECT_EQ(word("card_step_top"), 0u);
    EXPECT_EQ(word("card_step_routines", 0), T_PUSHING_STEP);
}

TEST_F(CardState, StepperPublishesOnlyWhenTheStackEmpties) {
    functable_add(T_STEP, T_step);
    functable_add(T_COMPLETION, T_completion);
    completions.clear();
    call(EMPTY_STACK);
    call(STEPPER);
    EXPECT_EQ(word("card_finished"), 0u) << "nothing to run";

    set("card_command", 4);
    set("card_result", 5);
    set("card_completion_callback", T_COMPLETION);
    // The same routine fills both entries, so step_answer alone decides whether a call of the
    // stepper pops one.
    call(PUSH, T_STEP);
    call(PUSH, T_STEP);
    step_answer = 1;
    call(STEPPER);
    EXPECT_EQ(word("card_finished"), 0u) << "the pushed step ended, its pusher remains";
    EXPECT_TRUE(completions.empty());
    step_answer = 0;
    call(STEPPER);
    EXPECT_EQ(word("card_finished"), 0u);
    step_answer = 1;
    call(STEPPER);
    EXPECT_EQ(word("card_finished"), 1u);
    EXPECT_EQ(word("card_finished_command"), 4u);
    EXPECT_EQ(word("card_finished_result"), 5u);
    // Publishing moves the command and result to the finished pair and zeroes the running pair,
    // which is what the synchronisation call reads as nothing running.
    EXPECT_EQ(word("card_command"), 0u);
    EXPECT_EQ(word("card_result"), 0u);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].command, 4u);
    EXPECT_EQ(completions[0].result, 5u);

    set("card_completion_callback", 0);
    set("card_command", 1);
    call(PUSH, T_STEP);
    // step_answer is still 1 from above, so this single call empties the stack and publishes.
    call(STEPPER);
    EXPECT_EQ(word("card_finished_command"), 1u) << "no callback: published all the same";
    EXPECT_EQ(completions.size(), 1u);
}

TEST_F(CardState, CompletionCallbackSetterReturnsThePreviousOne) {
    set("card_completion_callback", 0x807F0100u);
    EXPECT_EQ(call(SET_CALLBACK, 0x807F0200u), 0x807F0100u);
    EXPECT_EQ(word("card_completion_callback"), 0x807F0200u);
    EXPECT_EQ(call(SET_CALLBACK, 0), 0x807F0200u);
    EXPECT_EQ(word("card_completion_callback"), 0u);
}

// ---------------------------------------------------------------------------
// Events

struct event_row {
    uint32_t cls, spec, handler;
};
// The row number ties everything together: row i belongs to descriptor i and flag i. The first
// four rows are the software class and the last four the hardware class, and both list their specs
// in the same order.
const event_row EVENTS[] = {
    {0xF4000001u, 0x0004, 0x800A971Cu}, {0xF4000001u, 0x8000, 0x800A9730u},
    {0xF4000001u, 0x0100, 0x800A9744u}, {0xF4000001u, 0x2000, 0x800A9758u},
    {0xF0000011u, 0x0004, 0x800A976Cu}, {0xF0000011u, 0x8000, 0x800A9780u},
    {0xF0000011u, 0x0100, 0x800A9794u}, {0xF0000011u, 0x2000, 0x800A97A8u},
};

// The order matters to the comparison: eight opens (B0:08), then eight enables (B0:0C), then eight
// tests (B0:0B) from the reset. The flags start at 1 so that their being 0 afterwards proves the
// reset ran.
TEST_F(CardState, OpeningTheEventsOpensEnablesAndResetsTheEight) {
    for (uint32_t i = 0; i < 8; i++) set("card_event_flags", 1, i);
    kernel_calls().clear();
    call(OPEN_EVENTS);
    std::vector<kernel_call> want;
    for (const event_row& e : EVENTS) want.push_back(kernel_call_of(0xB0, 0x08, e.cls, e.spec, 0x1000, e.handler));
    for (uint32_t i = 0; i < 8; i++) want.push_back(kernel_call_of(0xB0, 0x0C, BIOS_EVENT_HANDLE + i));
    for (uint32_t i = 0; i < 8; i++) want.push_back(kernel_call_of(0xB0, 0x0B, BIOS_EVENT_HANDLE + i));
    EXPECT_EQ(kernel_calls(), want);
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(word("card_event_descriptors", i), BIOS_EVENT_HANDLE + i);
        EXPECT_EQ(word("card_event_flags", i), 0u);
        EXPECT_EQ(bios_state.ev[i].state, (uint32_t)BIOS_STATE_ENABLED);
    }
}

// 0x401 is the current interrupt enable bit together with the mask bit of the hardware interrupt
// line. If the routine enabled them regardless, a caller already inside a critical section would
// lose its protection.
TEST_F(CardState, OpeningTheEventsLeavesItsCriticalSectionOnlyWhenEnteredEnabled) {
    for (bool enabled : {true, false}) {
        psx_set_sr(enabled ? (psx_sr() | 0x401u) : (psx_sr() & ~0x401u));
        call(OPEN_EVENTS);
        EXPECT_EQ(psx_sr() & 0x401u, enabled ? 0x401u : 0u);
    }
}

TEST_F(CardState, EachHandlerSetsItsOwnFlagWhenItsEventIsDelivered) {
    call(OPEN_EVENTS);
    for (uint32_t i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        // Cleared before each delivery, so a handler that set a neighbour's flag could not hide
        // behind an earlier one.
        for (uint32_t f = 0; f < 8; f++) set("card_event_flags", 0, f);
        bios_deliver_event(EVENTS[i].cls, EVENTS[i].spec);
        for (uint32_t f = 0; f < 8; f++) EXPECT_EQ(word("card_event_flags", f), f == i ? 1u : 0u);
        EXPECT_EQ(call(EVENTS[i].handler), 0u);
    }
}

// The descriptors are made-up numbers, so the recorded calls prove that the reset reads them from
// the table. On this kernel, testing an event that is ready also takes it out of the ready state.
TEST_F(CardState, ResetTestsEveryDescriptorAndClearsEveryFlag) {
    for (uint32_t i = 0; i < 8; i++) {
        set("card_event_descriptors", 0x500 + i, i);
        set("card_event_flags", 9, i);
    }
    kernel_calls().clear();
    EXPECT_EQ(call(RESET_EVENTS), 0u);
    std::vector<kernel_call> want;
    for (uint32_t i = 0; i < 8; i++) want.push_back(kernel_call_of(0xB0, 0x0B, 0x500 + i));
    EXPECT_EQ(kernel_calls(), want);
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(word("card_event_flags", i), 0u);
}

// Each wait clears only its own class's flags and tests the other class's descriptors; the
// status is the sum shifted right (the end bit is lost beside another).
struct wait_case {
    // Flags 0 to 3 of a class weigh 1, 2, 4 and 8, and the status is their sum shifted right by
    // one. Flags 0, 1 and 2 together make 7 and so status 3; the end flag alone makes 1 and so
    // status 0.
    uint32_t routine;
    uint32_t flags[8];
    uint32_t status;
    uint32_t first_tested;
    uint32_t cleared_from;
};

TEST_F(CardState, EventWaitsReturnTheirClassStatusAndClearOnlyIt) {
    const wait_case cases[] = {
        {WAIT_SOFTWARE, {1, 0, 0, 0, 1, 1, 0, 0}, 0, 4, 0},
        {WAIT_SOFTWARE, {1, 1, 1, 0, 0, 0, 0, 0}, 3, 4, 0},
        {WAIT_SOFTWARE, {0, 0, 0, 1, 0, 0, 0, 0}, 4, 4, 0},
        {WAIT_HARDWARE, {1, 1, 0, 0, 0, 1, 0, 0}, 1, 0, 4},
        {WAIT_HARDWARE, {0, 0, 0, 0, 0, 0, 1, 0}, 2, 0, 4},
    };
    for (uint32_t i = 0; i < 8; i++) set("card_event_descriptors", 0x700 + i, i);
    for (const wait_case& c : cases) {
        // A new row needs at least one flag set in its own class, or the wait would loop without
        // end: nothing raises a flag during the call.
        for (uint32_t i = 0; i < 8; i++) set("card_event_flags", c.flags[i], i);
        kernel_calls().clear();
        R[3] = 0x77;
        EXPECT_EQ(call(c.routine), c.status);
        EXPECT_EQ(R[3], 0u);
        std::vector<kernel_call> want;
        for (uint32_t i = 0; i < 4; i++) want.push_back(kernel_call_of(0xB0, 0x0B, 0x700 + c.first_tested + i));
        EXPECT_EQ(kernel_calls(), want);
        for (uint32_t i = 0; i < 8; i++) {
            bool own = i >= c.cleared_from && i < c.cleared_from + 4;
            EXPECT_EQ(word("card_event_flags", i), own ? 0u : c.flags[i]) << i;
        }
    }
}

// The raw sums keep the end bit that the waits shift out: 1 + 2 + 8 gives 11 for the software
// flags, and 2 + 4 gives 6 for the hardware flags.
TEST_F(CardState, EventSumsNeitherWaitNorClear) {
    const uint32_t flags[8] = {1, 1, 0, 1, 0, 1, 1, 0};
    for (uint32_t i = 0; i < 8; i++) set("card_event_flags", flags[i], i);
    kernel_calls().clear();
    EXPECT_EQ(call(SUM_SOFTWARE), 11u);
    EXPECT_EQ(call(SUM_HARDWARE), 6u);
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(word("card_event_flags", i), flags[i]);
    EXPECT_TRUE(kernel_calls().empty());
    for (uint32_t i = 0; i < 8; i++) set("card_event_flags", 0, i);
    // With no flag set the sum returns 0 at once, where a wait would go on looping.
    EXPECT_EQ(call(SUM_SOFTWARE), 0u);
}

// ---------------------------------------------------------------------------
// Initialise and start

TEST_F(CardState, InitialiseForgetsCardsAndCallbackThenStartsTheKernelServices) {
    set("card_known_mask", 0x10001u);
    set("card_completion_callback", 0x807F0100u);
    // The routine that starts the kernel services is replaced by an empty fake, so the test sees
    // only what the initialise call does itself and which argument it passes on.
    sandbox_fake(0x800A97BCu);
    EXPECT_EQ(call(INITIALISE, 0x1234), 0u);
    EXPECT_EQ(word("card_known_mask"), 0u);
    EXPECT_EQ(word("card_completion_callback"), 0u);
    ASSERT_EQ(sandbox_fake_calls(0x800A97BCu).size(), 1u);
    EXPECT_EQ(sandbox_fake_calls(0x800A97BCu)[0].a[0], 0x1234u);
}

// The planted values differ from what start should leave, so each reset is visible. Unlike
// initialise, start keeps the known-card mask and the callback.
TEST_F(CardState, StartEmptiesTheStackOpensTheEventsAndInstallsTheStepperInSlotSeven) {
    set("card_known_mask", 0x10001u);
    set("card_completion_callback", 0x807F0100u);
    set("card_command", 3);
    set("card_result", 2);
    set("card_finished", 1);
    set("card_fd", 4);
    set("card_step_top", 2);
    sandbox_fake(0x8009FDECu, [](const sandbox_args&) { R[2] = 0x807F5555u; });
    call(START);
    // -1 is the empty stack, since the first push brings the top to 0.
    EXPECT_EQ((int32_t)word("card_step_top"), -1);
    EXPECT_EQ(word("card_command"), 0u);
    EXPECT_EQ(word("card_result"), 0u);
    EXPECT_EQ(word("card_finished"), 0u);
    EXPECT_EQ((int32_t)word("card_fd"), -1);
    EXPECT_EQ(word("card_known_mask"), 0x10001u) << "kept";
    EXPECT_EQ(word("card_completion_callback"), 0x807F0100u) << "kept";
    EXPECT_EQ(word("card_event_descriptors", 7), BIOS_EVENT_HANDLE + 7) << "the events are open";
    ASSERT_EQ(sandbox_fake_calls(0x8009FDECu).size(), 1u);
    EXPECT_EQ(sandbox_fake_calls(0x8009FDECu)[0].a[0], 7u);
    // What is installed in slot 7 is the stepper's guest address, so the steps advance only when
    // that slot's callback runs.
    EXPECT_EQ(sandbox_fake_calls(0x8009FDECu)[0].a[1], STEPPER);
}

} // namespace

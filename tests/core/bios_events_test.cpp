// Kernel events, interrupt chains, the hook buffer, the per-vblank work and the reset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/bios.h"
#include "tests/support/kernel.h"
#include "tests/support/sandbox.h"

namespace {

// Opens an event with kernel call B0:08 and returns its handle, 0xF1000000 plus the slot index, or
// 0xFFFFFFFF when the table is full. The slot starts disabled, so a test must enable it with B0:0C
// before a delivery can reach it.
uint32_t open_event(uint32_t cls, uint32_t spec, uint32_t mode, uint32_t handler = 0) {
    return kernel_call(0xB0, 0x08, cls, spec, mode, handler);
}

// Xorshift state. It must not be zero, because shifts and xors of zero stay zero. It is not reset
// between tests, so the values depend on how many draws came before.
uint32_t junk_state = 0x2545F491u;
uint32_t junk() {
    junk_state ^= junk_state << 13;
    junk_state ^= junk_state >> 17;
    junk_state ^= junk_state << 5;
    return junk_state;
}
// What a guest handler may do to the registers: everything.
void scramble_all() {
    // R[0] is overwritten too, and the snapshots compare it, so whoever restores the registers has
    // to give back all 32.
    for (uint32_t& r : R) r = junk();
    MULT(junk(), junk());
}

// The guest registers that a delivery or exception must preserve. HI and LO belong here because a
// handler that multiplies destroys them just as it does a general register.
struct seen {
    uint32_t r[32];
    uint32_t hi, lo;
};
seen snapshot() {
    seen s;
    for (int i = 0; i < 32; i++) s.r[i] = R[i];
    s.hi = HI;
    s.lo = LO;
    return s;
}
bool same(const seen& a, const seen& b) {
    for (int i = 0; i < 32; i++)
        if (a.r[i] != b.r[i]) return false;
    return a.hi == b.hi && a.lo == b.lo;
}

// ---------------------------------------------------------------------------
// Guest handlers standing in for the libraries' own.
std::vector<std::string> calls;
// Overwritten by every run of T_handler_a, so a test must read it before causing another one.
seen handler_entry; // registers at the last handler's entry

// Guest addresses under which the host functions below are registered. The digits inside each
// T_ENTRY repeat the matching constant, so change both together.
constexpr uint32_t T_HANDLER_A = 0x807F2000u;
constexpr uint32_t T_HANDLER_B = 0x807F2010u;
constexpr uint32_t T_NESTING = 0x807F2020u;
constexpr uint32_t T_FIRST = 0x807F2030u;
constexpr uint32_t T_SECOND = 0x807F2040u;
constexpr uint32_t T_FIRST_ZERO = 0x807F2050u;
constexpr uint32_t T_UNLINKER = 0x807F2060u;
constexpr uint32_t T_HOOK_RESUME = 0x807F2070u;
constexpr uint32_t T_RFE_OUTSIDE = 0x807F2080u;

void T_handler_a(void) {
    T_ENTRY(807f2000);
    // Must come first: the scrambling below destroys the registers the test wants to see.
    handler_entry = snapshot();
    // A second slot of the same event already went ready: slot order.
    calls.push_back(std::string("A state0=") + std::to_string(bios_state.ev[0].state));
    scramble_all();
}
void T_handler_b(void) {
    T_ENTRY(807f2010);
    calls.push_back("B");
    scramble_all();
}
// Delivers another event from inside its own delivery.
void T_nesting(void) {
    // Runs as the handler of an outer event and delivers class 0xF0000009, spec 0x20, through the
    // B0 table. It then checks that the inner delivery gave back its registers.
    T_ENTRY(807f2020);
    calls.push_back("nest-in");
    scramble_all();
    // Taken after the scrambling, so the inner delivery has to preserve junk values that nothing
    // else would leave in the registers by chance.
    seen before = snapshot();
    R[4] = 0xF0000009u;
    R[5] = 0x20;
    // R[4] and R[5] carry the arguments, class and spec, and R[9] the function number that the B0
    // entry dispatches on.
    R[9] = 0x07;
    psx_call(0xB0);
    seen after = snapshot();
    // R[4], R[5] and R[9] were loaded after the first snapshot, so they differ from it even when
    // the delivery restores perfectly. They are taken out of the comparison.
    after.r[9] = before.r[9]; // the handler's own changes

    after.r[4] = before.r[4];
    after.r[5] = before.r[5];
    calls.push_back(same(before, after) ? "nest-out restored" : "nest-out CHANGED");
    // Scrambled again so that the outer delivery also has something to restore.
    scramble_all();
}

// The value T_first leaves in R[2]. The chain walk hands a nonzero result to the entry's second
// handler in R[4]. A test that checks that value must set this first, since it survives from test
// to test.
uint32_t first_result = 0x1234;
void T_first(void) {
    T_ENTRY(807f2030);
    calls.push_back("first a0=" + std::to_string(R[4]) + " ra=" + std::to_string(R[31]));
    scramble_all();
    // Set after the scrambling, which would otherwise replace the result with junk.
    R[2] = first_result;
}
void T_second(void) {
    T_ENTRY(807f2040);
    calls.push_back("second a0=" + std::to_string(R[4]) + " ra=" + std::to_string(R[31]));
    scramble_all();
}
// A first handler whose zero result makes the walk skip the entry's second handler.
void T_first_zero(void) {
    T_ENTRY(807f2050);
    calls.push_back("zero");
    scramble_all();
    R[2] = 0;
}
constexpr uint32_t ENTRY1 = 0x80040000u, ENTRY2 = 0x80040010u, ENTRY3 = 0x80040020u;
// Unlinks its own entry while the walk is on it; the walk must still reach the next one.
void T_unlinker(void) {
    T_ENTRY(807f2060);
    calls.push_back("unlink");
    // Arguments of C0:03: priority 2 and the entry to remove. They are fixed, so this handler
    // unlinks itself only when it is installed as ENTRY2 in chain 2.
    R[4] = 2;
    R[5] = ENTRY2;
    R[9] = 0x03;
    psx_call(0xC0);
    R[2] = 0;
}

// Registers the shared handlers and empties the call log, so it belongs before the action a test
// measures. The hook, return and vsync handlers are registered by the tests that use them.
void add_handlers() {
    functable_add(T_HANDLER_A, T_handler_a);
    functable_add(T_HANDLER_B, T_handler_b);
    functable_add(T_NESTING, T_nesting);
    functable_add(T_FIRST, T_first);
    functable_add(T_SECOND, T_second);
    functable_add(T_FIRST_ZERO, T_first_zero);
    functable_add(T_UNLINKER, T_unlinker);
    calls.clear();
}

// Fills in an interrupt chain entry in guest memory. The link is cleared, so a test that wants a
// hand-made link must write it after this call.
void write_entry(uint32_t at, uint32_t first, uint32_t second) {
    SW(at + IRQ_ENTRY_NEXT, 0);
    SW(at + IRQ_ENTRY_SECOND, second);
    SW(at + IRQ_ENTRY_FIRST, first);
}

// Enters the exception the way the event point does, with interrupts enabled.
void take_interrupt() {
    // Mask and status share bit 0, so one interrupt is pending. In the status register 0x401 sets
    // bit 0, the global enable, and bit 10, the hardware interrupt line. All of these must be in
    // place before psx_events looks.
    sk_imask = 1;
    sk_istat = 1;
    psx_set_sr(0x401);
    psx_events();
}

} // namespace

// ---------------------------------------------------------------------------
// Events

TEST(BiosEvents, OpenTakesTheFirstFreeSlotUntilAllAreUsed) {
    fresh_kernel();
    for (uint32_t i = 0; i < BIOS_EVENT_SLOTS; i++)
        ASSERT_EQ(open_event(0xF0000011u, 4, BIOS_MODE_READY, 0x80001000u + i), 0xF1000000u + i);
    // Slot 7 stands for the rest: its handler must be 0x80001000 + 7, which shows that each call
    // filled its own slot.
    const bios_event& e = bios_state.ev[7];
    EXPECT_EQ(e.cls, 0xF0000011u);
    EXPECT_EQ(e.spec, 4u);
    EXPECT_EQ(e.mode, BIOS_MODE_READY);
    EXPECT_EQ(e.handler, 0x80001007u);
    EXPECT_EQ(e.used, 1u);
    EXPECT_EQ(e.state, BIOS_STATE_DISABLED);
    EXPECT_EQ(open_event(1, 1, 1), 0xFFFFFFFFu);
    // Closing slot 5 leaves one hole in a full table, so the next open must return exactly that
    // slot's handle.
    EXPECT_EQ(kernel_call(0xB0, 0x09, 0xF1000005u), 1u);
    EXPECT_EQ(open_event(2, 2, 2), 0xF1000005u);
}

// The low five bits of each bad handle name a real slot: 31 for the first four, 1 for the last.
// Code that masked the handle without checking its upper bits would therefore hit a slot in use.
TEST(BiosEvents, HandleCallsActOnlyOnHandlesOfTheEventForm) {
    // The failure handle of a full table must not close, enable or test slot 31.
    const uint32_t bad[] = {0xFFFFFFFFu, 0x0000001Fu, 0xF200001Fu, 0xF100003Fu, 0x71000001u};
    // Close, wait, test, enable and disable, in that order.
    const uint32_t numbers[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D};
    fresh_kernel();
    for (uint32_t i = 0; i < BIOS_EVENT_SLOTS; i++) open_event(0xF0000011u, 4, BIOS_MODE_READY);
    kernel_call(0xB0, 0x0C, 0xF100001Eu); // slot 30 enabled, 31 disabled
    for (uint32_t h : bad)
        for (uint32_t n : numbers) {
            // A call that left R[2] alone would return 0x77, so the expected 0 proves that the
            // failure result is really written.
            R[2] = 0x77;
            EXPECT_EQ(kernel_call(0xB0, n, h), 0u) << std::hex << n << " " << h;
        }
    EXPECT_EQ(bios_state.ev[31].used, 1u);
    EXPECT_EQ(bios_state.ev[31].state, BIOS_STATE_DISABLED);
    EXPECT_EQ(bios_state.ev[30].state, BIOS_STATE_ENABLED);
    EXPECT_EQ(bios_state.ev[1].used, 1u);
    // The table is still full, so none of the bad handles closed a slot. The proper handle for
    // slot 31 then works.
    EXPECT_EQ(open_event(1, 1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(kernel_call(0xB0, 0x09, 0xF100001Fu), 1u);
    EXPECT_EQ(bios_state.ev[31].used, 0u);
}

TEST(BiosEvents, StateMachineTable) {
    // One slot of class C/spec S in the given mode; each step is a call and its result, then
    // the state it leaves. D = deliver(C, S), U = undeliver(C, S).
    constexpr uint32_t C = 0xF0000011u, S = 4;
    struct step {
        char op; // 'E' enable, 'X' disable, 'T' test, 'W' wait, 'D' deliver, 'U' undeliver,
                 // 'd' deliver of another spec, 'u' and 'c' undeliver of another spec or class
        uint32_t r2;   // expected result (0xFFFF... = unchanged)
        // 1 is disabled, 2 enabled and 3 ready.
        uint32_t state;
    };
    struct script {
        const char* what;
        uint32_t mode;
        std::vector<step> steps;
    };
    // Loaded into R[2] before each step. Deliver and undeliver have no result, so this value must
    // come back from them unchanged.
    constexpr uint32_t KEEP = 0xFFFFFFFFu;
    // In the first script, enabling moves the slot from 1 to 2 and a delivery to 3. The first test
    // returns 1 and drops it to 2, so the second test returns 0 until another delivery.
    const script scripts[] = {
        {"ready once per delivery", BIOS_MODE_READY,
         {{'E', 1, 2}, {'D', KEEP, 3}, {'T', 1, 2}, {'T', 0, 2}, {'D', KEEP, 3}, {'T', 1, 2}}},
        {"disabled slot is not marked", BIOS_MODE_READY,
         {{'D', KEEP, 1}, {'T', 0, 1}, {'E', 1, 2}, {'D', KEEP, 3}}},
        {"ready stays ready on a second delivery", BIOS_MODE_READY,
         {{'E', 1, 2}, {'D', KEEP, 3}, {'D', KEEP, 3}, {'T', 1, 2}, {'T', 0, 2}}},
        {"wait re-arms and never blocks", BIOS_MODE_READY,
         {{'W', 1, 1}, {'E', 1, 2}, {'W', 1, 2}, {'D', KEEP, 3}, {'W', 1, 2}}},
        {"disable from any state", BIOS_MODE_READY,
         {{'E', 1, 2}, {'D', KEEP, 3}, {'X', 1, 1}, {'E', 1, 2}, {'X', 1, 1}, {'X', 1, 1}}},
        {"enable only from disabled", BIOS_MODE_READY,
         {{'E', 1, 2}, {'D', KEEP, 3}, {'E', 1, 3}, {'T', 1, 2}}},
        {"undeliver re-arms", BIOS_MODE_READY,
         {{'E', 1, 2}, {'D', KEEP, 3}, {'U', KEEP, 2}, {'T', 0, 2}}},
        {"other spec does not match", BIOS_MODE_READY, {{'E', 1, 2}, {'d', KEEP, 2}, {'T', 0, 2}}},
        {"undeliver of another spec or class leaves it ready", BIOS_MODE_READY,
         {{'E', 1, 2}, {'D', KEEP, 3}, {'u', KEEP, 3}, {'c', KEEP, 3}, {'T', 1, 2}}},
        {"call mode never becomes ready", BIOS_MODE_CALL,
         {{'E', 1, 2}, {'D', KEEP, 2}, {'T', 0, 2}}},
        {"other modes do nothing", 0x4000, {{'E', 1, 2}, {'D', KEEP, 2}, {'T', 0, 2}}},
    };
    for (const script& sc : scripts) {
        fresh_kernel();
        uint32_t h = open_event(C, S, sc.mode, 0);
        // The steps below inspect slot 0 directly, so the script makes sense only if the event
        // landed there.
        ASSERT_EQ(h, 0xF1000000u);
        for (size_t i = 0; i < sc.steps.size(); i++) {
            const step& st = sc.steps[i];
            // Reloaded on every step, because the previous call may have left its own result here.
            R[2] = KEEP;
            uint32_t r = 0;
            switch (st.op) {
            case 'E': r = kernel_call(0xB0, 0x0C, h); break;
            case 'X': r = kernel_call(0xB0, 0x0D, h); break;
            case 'T': r = kernel_call(0xB0, 0x0B, h); break;
            case 'W': r = kernel_call(0xB0, 0x0A, h); break;
            case 'D': r = kernel_call(0xB0, 0x07, C, S); break;
            case 'U': r = kernel_call(0xB0, 0x20, C, S); break;
            case 'd': r = kernel_call(0xB0, 0x07, C, 0x8000); break;
            case 'u': r = kernel_call(0xB0, 0x20, C, 0x8000); break;
            case 'c': r = kernel_call(0xB0, 0x20, 0xF0000009u, S); break;
            }
            EXPECT_EQ(r, st.r2) << sc.what << " step " << i;
            EXPECT_EQ(bios_state.ev[0].state, st.state) << sc.what << " step " << i;
        }
    }
}

TEST(BiosEvents, OneDeliveryServesMatchingSlotsInSlotOrder) {
    fresh_kernel();
    add_handlers();
    // Slot 0 is marked ready before slot 1's handler runs, and that handler logs slot 0's state.
    // The expected "A state0=3" therefore proves the order.
    uint32_t r = open_event(0xF0000011u, 4, BIOS_MODE_READY);
    uint32_t c = open_event(0xF0000011u, 4, BIOS_MODE_CALL, T_HANDLER_A);
    uint32_t other = open_event(0xF0000011u, 0x100, BIOS_MODE_CALL, T_HANDLER_B);
    uint32_t none = open_event(0xF0000011u, 4, BIOS_MODE_CALL, 0); // no handler: nothing
    for (uint32_t h : {r, c, other, none}) kernel_call(0xB0, 0x0C, h);
    bios_deliver_event(0xF0000011u, 4);
    // B is absent because its spec is 0x100, not 4, and the slot without a handler logs nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"A state0=3"}));
    EXPECT_EQ(bios_state.ev[1].state, BIOS_STATE_ENABLED);
    EXPECT_EQ(bios_state.ev[3].state, BIOS_STATE_ENABLED);
}

TEST(BiosEvents, HandlerRunsOnTheDeliverersRegistersAndGivesThemAllBack) {
    fresh_kernel();
    add_handlers();
    kernel_call(0xB0, 0x0C, open_event(0xF0000009u, 0x20, BIOS_MODE_CALL, T_HANDLER_A));
    // Every register gets a different value, so a restore that mixes two of them up would show.
    for (int i = 1; i < 32; i++) R[i] = 0xA5000000u + (uint32_t)i;
    // The product exceeds 32 bits, which makes HI 7 and LO nonzero, so losing either would be
    // noticed.
    MULT(0x12345, 0x6789A);
    seen before = snapshot();
    bios_deliver_event(0xF0000009u, 0x20);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(same(snapshot(), before)); // the handler scrambled everything
    seen expect_entry = before;
    // The handler sees the deliverer's registers except for the return address, which is 0 on
    // entry.
    expect_entry.r[31] = 0;
    EXPECT_TRUE(same(handler_entry, expect_entry));
}

TEST(BiosEvents, EventDeliveredFromInsideAHandlerRunsNested) {
    fresh_kernel();
    add_handlers();
    // The outer event takes slot 0, and the inner one has a handler in slot 1 and a ready-mode
    // event in slot 2. One nested delivery must serve both.
    kernel_call(0xB0, 0x0C, open_event(0xF0000011u, 4, BIOS_MODE_CALL, T_NESTING));
    kernel_call(0xB0, 0x0C, open_event(0xF0000009u, 0x20, BIOS_MODE_CALL, T_HANDLER_B));
    uint32_t ready = open_event(0xF0000009u, 0x20, BIOS_MODE_READY);
    kernel_call(0xB0, 0x0C, ready);
    for (int i = 1; i < 32; i++) R[i] = 0x5A000000u + (uint32_t)i;
    seen before = snapshot();
    R[9] = 0x07;
    R[4] = 0xF0000011u;
    R[5] = 4;
    // The snapshot was taken before the arguments were loaded, so these three are brought up to
    // date. The delivery must preserve them as well.
    before.r[4] = R[4];
    before.r[5] = R[5];
    before.r[9] = R[9];
    psx_call(0xB0);
    EXPECT_EQ(calls, (std::vector<std::string>{"nest-in", "B", "nest-out restored"}));
    EXPECT_TRUE(same(snapshot(), before));
    EXPECT_EQ(kernel_call(0xB0, 0x0B, ready), 1u);
}

// ---------------------------------------------------------------------------
// Interrupt chains

TEST(BiosChains, InsertAtHeadAndRemoveTable) {
    struct remove_case {
        const char* what;
        uint32_t remove, priority;
        // The entries expected to remain, from the head on.
        std::vector<uint32_t> left;
    };
    // Inserted E1, E2, E3 at priority 2: the chain reads E3, E2, E1.
    const remove_case cases[] = {
        {"head", ENTRY3, 2, {ENTRY2, ENTRY1}},
        {"middle", ENTRY2, 2, {ENTRY3, ENTRY1}},
        {"tail", ENTRY1, 2, {ENTRY3, ENTRY2}},
        {"absent", 0x80040030u, 2, {ENTRY3, ENTRY2, ENTRY1}},
        {"other chain", ENTRY2, 1, {ENTRY3, ENTRY2, ENTRY1}},
        {"priority taken modulo 4", ENTRY2, 6, {ENTRY3, ENTRY1}},
    };
    for (const remove_case& c : cases) {
        fresh_kernel();
        for (uint32_t e : {ENTRY1, ENTRY2, ENTRY3}) {
            write_entry(e, 0, 0);
            EXPECT_EQ(kernel_call(0xC0, 0x02, 2, e), 1u);
        }
        // Removal reports 1 in every case, even when the entry is not in the chain, so success has
        // to be judged by walking the links.
        EXPECT_EQ(kernel_call(0xC0, 0x03, c.priority, c.remove), 1u);
        std::vector<uint32_t> got;
        // The limit of 8 entries ends the walk if a faulty removal leaves a loop, so the test
        // fails instead of hanging.
        for (uint32_t e = bios_state.irq_chain[2]; e && got.size() < 8; e = LW(e)) got.push_back(e);
        EXPECT_EQ(got, c.left) << c.what;
    }
    fresh_kernel();
    EXPECT_EQ(kernel_call(0xC0, 0x03, 0, ENTRY1), 1u); // empty chain
    EXPECT_EQ(kernel_call(0xC0, 0x02, 7, ENTRY1), 1u); // priority 7 is chain 3
    EXPECT_EQ(bios_state.irq_chain[3], ENTRY1);
}

TEST(BiosChains, ExceptionRunsChainsInOrderWithTheirRegisterContract) {
    fresh_kernel();
    add_handlers();
    write_entry(ENTRY1, T_FIRST, T_SECOND);
    write_entry(ENTRY2, T_FIRST_ZERO, T_SECOND); // result 0: its second handler is skipped
    write_entry(ENTRY3, T_FIRST, 0);             // no second handler
    kernel_call(0xC0, 0x02, 2, ENTRY1);
    kernel_call(0xC0, 0x02, 2, ENTRY2); // E2 inserted last: runs first in chain 2
    kernel_call(0xC0, 0x02, 0, ENTRY3); // chain 0 runs before chain 2
    // 0x4321 is 17185 in decimal, the a0 that the second handler is expected to log.
    first_result = 0x4321;
    take_interrupt();
    // ENTRY3 gives the first line, ENTRY2 gives "zero" and ENTRY1 the last two. Every handler
    // scrambles the registers, so the zeros in a0 and ra show that the walk sets them afresh for
    // each call.
    EXPECT_EQ(calls, (std::vector<std::string>{"first a0=0 ra=0", "zero", "first a0=0 ra=0",
                                               "second a0=17185 ra=0"}));
    EXPECT_EQ(psx_in_exception, 0);
}

TEST(BiosChains, ALoopedChainRunsAtMost64EntriesAndHandlersMayUnlinkThemselves) {
    fresh_kernel();
    add_handlers();
    write_entry(ENTRY1, T_FIRST_ZERO, 0);
    // Written after write_entry, which clears the link. The chain head is then set directly, so
    // the loop stays as made here.
    SW(ENTRY1 + IRQ_ENTRY_NEXT, ENTRY1); // a loop
    bios_state.irq_chain[1] = ENTRY1;
    write_entry(ENTRY3, T_FIRST_ZERO, 0);
    write_entry(ENTRY2, T_UNLINKER, 0);
    kernel_call(0xC0, 0x02, 2, ENTRY3);
    kernel_call(0xC0, 0x02, 2, ENTRY2); // chain 2: E2 (unlinks itself), then E3
    take_interrupt();
    // 64 runs from the looped chain 1, then two from chain 2, which must still get its turn. This
    // is an assertion because the checks below index the log.
    ASSERT_EQ(calls.size(), 66u);
    for (int i = 0; i < 64; i++) EXPECT_EQ(calls[i], "zero");
    EXPECT_EQ(calls[64], "unlink");
    EXPECT_EQ(calls[65], "zero"); // E3 reached through E2's link as it stood after the handler
    EXPECT_EQ(bios_state.irq_chain[2], ENTRY3);
}

// ---------------------------------------------------------------------------
// Hook buffer and the exception's frame

namespace {
seen resume_entry;
uint32_t resume_sr;
int resume_in_exception;
void T_hook_resume(void) {
    T_ENTRY(807f2070);
    // Records the state on arrival before anything disturbs it: registers, status register and
    // exception flag.
    resume_entry = snapshot();
    resume_sr = psx_sr();
    resume_in_exception = psx_in_exception;
    calls.push_back("resume");
    scramble_all();
    // Chosen after the scrambling, which overwrites R[9]. B0:17 then leaves the exception and does
    // not come back here, so the log line below must not appear.
    R[9] = 0x17;
    psx_jump(0xB0);
    calls.push_back("after return from exception");
}
// B0:17h outside an exception: a trace line, and the caller goes on.
void T_rfe_outside(void) {
    T_ENTRY(807f2080);
    R[9] = 0x17;
    psx_call(0xB0);
    calls.push_back("went on");
}
} // namespace

TEST(BiosHook, ExceptionResumesTheHookBufferAsIfItsSaveReturnedOne) {
    fresh_kernel();
    add_handlers();
    functable_add(T_HOOK_RESUME, T_hook_resume);
    constexpr uint32_t BUF = 0x80050000u;
    // Buffer layout: return address, stack pointer, R[30], the eight registers from R[16], and
    // last the global pointer. Execution resumes at the first word.
    const uint32_t words[12] = {T_HOOK_RESUME, 0x801E0000u, 0x801E0040u, 0x16, 0x17, 0x18,
                                0x19,          0x20,        0x21,        0x22, 0x23, 0x800D0B48u};
    for (uint32_t i = 0; i < 12; i++) SW(BUF + 4 * i, words[i]);
    // Registering the hook has no result, so the 0x55 must still be there afterwards.
    R[2] = 0x55;
    EXPECT_EQ(kernel_call(0xB0, 0x19, BUF), 0x55u);
    EXPECT_EQ(bios_state.hook_entry, BUF);
    EXPECT_EQ(kernel_call(0xB0, 0x18), 0u); // the hook stays registered
    EXPECT_EQ(bios_state.hook_entry, BUF);

    for (int i = 1; i < 32; i++) R[i] = 0x3C000000u + (uint32_t)i;
    // The product is 0x4D000004D, which puts 4 in HI and 0xD000004D in LO.
    MULT(77, 0x10000001);
    // Bits 0 and 1 are the current interrupt enable and mode. The exception moves them up to bits
    // 2 and 3 and clears the low pair, so 0x403 becomes 0x40C and interrupts are off in the
    // resumed code.
    psx_set_sr(0x40000403u);
    seen before = snapshot();
    sk_imask = 1;
    sk_istat = 1;
    psx_events();
    EXPECT_EQ(calls, (std::vector<std::string>{"resume"}));
    EXPECT_EQ(resume_entry.r[2], 1u);
    EXPECT_EQ(resume_entry.r[31], words[0]);
    EXPECT_EQ(resume_entry.r[29], words[1]);
    EXPECT_EQ(resume_entry.r[30], words[2]);
    for (int i = 0; i < 8; i++) EXPECT_EQ(resume_entry.r[16 + i], words[3 + i]);
    EXPECT_EQ(resume_entry.r[28], words[11]);
    // Interrupt enable and mode pushed: 0x40000403 -> (sr & ~0x3F) | ((sr << 2) & 0x3C).
    EXPECT_EQ(resume_sr, 0x4000040Cu);
    EXPECT_EQ(resume_in_exception, 1);
    // The resumed code loaded the buffer's registers and scrambled them all, yet the interrupted
    // code must find its own registers, status and flag again.
    EXPECT_TRUE(same(snapshot(), before));
    EXPECT_EQ(psx_sr(), 0x40000403u);
    EXPECT_EQ(psx_in_exception, 0);
}

TEST(BiosHook, ReturnFromExceptionOutsideOneIsTracedAndReturns) {
    fresh_kernel();
    add_handlers();
    functable_add(T_RFE_OUTSIDE, T_rfe_outside);
    setenv("SK_TRACE", "1", 1);
    // Needed after each change of SK_TRACE, here and after the unset below, so that the new
    // setting takes effect and tracing does not carry over into later tests.
    psx_calls_forget_environment();
    testing::internal::CaptureStderr();
    R[2] = 0x99;
    psx_call(T_RFE_OUTSIDE);
    EXPECT_EQ(R[2], 0x99u);
    // Even with the flag set by someone else, no exception entry is running: no jump.
    psx_in_exception = 1;
    psx_call(T_RFE_OUTSIDE);
    psx_in_exception = 0;
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SK_TRACE");
    psx_calls_forget_environment();
    EXPECT_EQ(calls, (std::vector<std::string>{"went on", "went on"}));
    size_t n = 0;
    // Each search starts one character past the last hit, so every trace line is counted once. Two
    // are expected, one per call.
    for (size_t at = err.find("ReturnFromException fuera de excepcion\n"); at != std::string::npos;
         at = err.find("ReturnFromException fuera de excepcion\n", at + 1))
        n++;
    EXPECT_EQ(n, 2u);
}

TEST(BiosHook, ExceptionTraceLine) {
    fresh_kernel();
    setenv("SK_TRACE", "1", 1);
    psx_calls_forget_environment();
    // Hook and chain 0 are printed in the trace, so both are fixed at zero to make the expected
    // text exact.
    bios_state.hook_entry = 0;
    bios_state.irq_chain[0] = 0;
    testing::internal::CaptureStderr();
    take_interrupt();
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SK_TRACE");
    psx_calls_forget_environment();
    EXPECT_NE(err.find("excepcion istat=001 hook=00000000 chain0=00000000\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Vertical blank

namespace {
int pad_present[2];
uint32_t pad_bits[2];
// The port check comes first and keeps the index inside the two-element array.
int fake_connected(uint32_t port) { return port < 2 && pad_present[port]; }
uint32_t fake_buttons(uint32_t port) { return port < 2 ? pad_bits[port] : 0; }
int vsync_seen;
void T_vsync(void) {
    T_ENTRY(807f2090);
    vsync_seen++;
}
} // namespace

TEST(BiosVblank, PadReportsThenTheVsyncEvent) {
    struct pad_case {
        const char* what;
        int present0, present1;
        uint32_t bits0, bits1;
        // The first four bytes expected in each port's buffer. For 0xF00F the complement is
        // 0x0FF0, stored as F0, 0F.
        std::vector<uint8_t> r0, r1;
    };
    // Connected: 0x00, 0x41, then the complement of pad_bits, low byte first.
    const pad_case cases[] = {
        {"both connected", 1, 1, 0x0001, 0xF00F, {0x00, 0x41, 0xFE, 0xFF}, {0x00, 0x41, 0xF0, 0x0F}},
        {"port 1 absent", 1, 0, 0x8000, 0xFFFF, {0x00, 0x41, 0xFF, 0x7F}, {0xFF, 0x00, 0xFF, 0xFF}},
        {"none", 0, 0, 0, 0, {0xFF, 0x00, 0xFF, 0xFF}, {0xFF, 0x00, 0xFF, 0xFF}},
    };
    // An absent pad gives FF 00 FF FF whatever its bits are: in the second case port 1 has 0xFFFF,
    // whose complement would have been 00 00.
    constexpr uint32_t P0 = 0x80060000u, P1 = 0x1F800100u; // RAM and the scratchpad
    for (const pad_case& c : cases) {
        fresh_kernel();
        bios_host.host_pad_connected = fake_connected;
        bios_host.host_pad_buttons_port = fake_buttons;
        functable_add(0x807F2090u, T_vsync);
        kernel_call(0xB0, 0x0C, open_event(BIOS_CLASS_VSYNC, BIOS_SPEC_VSYNC, BIOS_MODE_CALL, 0x807F2090u));
        pad_present[0] = c.present0;
        pad_present[1] = c.present1;
        pad_bits[0] = c.bits0;
        pad_bits[1] = c.bits1;
        EXPECT_EQ(kernel_call(0xB0, 0x12, P0, 34, P1, 34), 1u);
        vsync_seen = 0;
        bios_vblank();
        EXPECT_EQ(guest_read(P0, 4), c.r0) << c.what;
        EXPECT_EQ(guest_read(P1, 4), c.r1) << c.what;
        // The buffer is registered as 34 bytes, but the report ends after four and must leave the
        // fifth alone.
        EXPECT_EQ(guest_read(P0 + 4, 1), std::vector<uint8_t>{0}) << c.what;
        EXPECT_EQ(vsync_seen, 1) << c.what;
    }
}

TEST(BiosVblank, MissingOrUnusableBuffersAreSkipped) {
    fresh_kernel();
    // Static so that the lambda can use it without a capture, which it needs to convert to a plain
    // function pointer. It is zeroed separately because a static is initialised once.
    static int bus_writes;
    bus_writes = 0;
    psx_hooks.io_write = [](uint32_t, uint32_t, int) { bus_writes++; };
    functable_add(0x807F2090u, T_vsync);
    kernel_call(0xB0, 0x0C, open_event(BIOS_CLASS_VSYNC, BIOS_SPEC_VSYNC, BIOS_MODE_CALL, 0x807F2090u));
    vsync_seen = 0;
    bios_vblank(); // no buffers: nothing written, the event still comes
    EXPECT_EQ(vsync_seen, 1);
    // A register address is skipped; a buffer at the scratchpad's last two bytes gets two.
    kernel_call(0xB0, 0x12, 0x1F801040u, 4, 0x1F8003FEu, 4);
    bios_vblank();
    EXPECT_EQ(bus_writes, 0);
    EXPECT_EQ(psx_scratch[0x3FE], 0xFF);
    EXPECT_EQ(psx_scratch[0x3FF], 0x00);
    EXPECT_EQ(vsync_seen, 2);
    // The reports go straight to memory: a precise-vertex tag on the word survives.
    gte_depth_active = 1;
    constexpr uint32_t P = 0x80060000u;
    // One tag bit per 32-bit word of the 2 MB RAM, 64 to a bitmap element. For P the offset is
    // 0x60000, so the word is 0x18000 and the tag is bit 0 of element 0x600.
    uint32_t idx = (P & 0x1FFFFFu) >> 2;
    gte_depth_bitmap[idx >> 6] |= 1ull << (idx & 63);
    kernel_call(0xB0, 0x12, P, 4, 0, 0);
    bios_vblank();
    // The bytes FF 00 FF FF of an absent pad, read as a little-endian word.
    EXPECT_EQ(LW(P), 0xFFFF00FFu);
    EXPECT_TRUE((gte_depth_bitmap[idx >> 6] >> (idx & 63)) & 1);
    // A global switch, turned off again so that later tests run without tagging.
    gte_depth_active = 0;
}

TEST(BiosVblank, EventPointCallsTheKernelsVblankWork) {
    fresh_kernel();
    functable_add(0x807F2090u, T_vsync);
    kernel_call(0xB0, 0x0C, open_event(BIOS_CLASS_VSYNC, BIOS_SPEC_VSYNC, BIOS_MODE_CALL, 0x807F2090u));
    vsync_seen = 0;
    // Puts the cycle counter at the vblank threshold, so the event point finds one due.
    psx_cycles = PSX_VBLANK_CYCLES;
    psx_events();
    EXPECT_EQ(vsync_seen, 1);
}

// ---------------------------------------------------------------------------
// Reset

TEST(BiosReset, ClearsTheKernelState) {
    fresh_kernel();
    // Each step up to the reset dirties another part of the kernel state, so a part that the reset
    // missed would show in the comparison.
    open_event(1, 2, 3, 4);
    bios_state.irq_chain[2] = ENTRY1;
    bios_state.hook_entry = 0x80050000u;
    kernel_call(0xB0, 0x12, 1, 2, 3, 4);
    kernel_call(0xA0, 0x39, 0x80100000u, 0x1000);
    bios_state.card_async[2] = 1;
    kernel_call(0xA0, 0x2F);
    bios_reset();
    bios_state_t zero{};
    // The one field that is not zero after a reset.
    zero.rnd = 0x24040001u;
    EXPECT_EQ(std::memcmp(&bios_state, &zero, sizeof zero), 0);
}

// The graphics command queue on the real clock, kernel, register bus and GPU, with the
// interrupt manager started: queued requests start DMA channel 2 transfers through the
// executable's register words, and the channel's completion interrupt resumes the runner.
// The queued routines and the draw-completion callback are test functions (T_): the real
// transfer routines and the game's drawing-done routine come later.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/core/bios.h"
#include "runtime/core/io.h"
#include "runtime/gfx/gpu.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"
#include "tests/support/wait_compare.h"

namespace {

constexpr uint32_t ENQUEUE_UNCOPIED = 0x800A1DFCu;
constexpr uint32_t ENQUEUE = 0x800A1E20u;
constexpr uint32_t RUNNER = 0x800A20D0u;
constexpr uint32_t QUEUE_RESET = 0x800A2330u;
constexpr uint32_t SYNC = 0x800A2480u;
constexpr uint32_t TIMEOUT_START = 0x800A25BCu;
constexpr uint32_t TIMEOUT_CHECK = 0x800A25F0u;
constexpr uint32_t GPU_VERSION_QUERY = 0x800A2734u;
constexpr uint32_t INSTALL_RUNNER = 0x800A28D0u;
constexpr uint32_t BYTE_FILL = 0x800A28F8u;
constexpr uint32_t START_FRONT = 0x8009FD28u;

// Library state
constexpr uint32_t QUEUED_MODE = 0x800C77CDu;
constexpr uint32_t CALLBACK_PENDING = 0x800C77D4u;
constexpr uint32_t DRAW_DONE = 0x800C77D8u;
constexpr uint32_t WRITE_INDEX = 0x800C78C4u;
constexpr uint32_t READ_INDEX = 0x800C78C8u;
constexpr uint32_t ENQUEUE_MASK = 0x800C78CCu;
constexpr uint32_t RUNNER_MASK = 0x800C78D0u;
constexpr uint32_t RESET_MASK = 0x800C78D4u;
constexpr uint32_t DEADLINE = 0x800C78D8u;
constexpr uint32_t POLLS = 0x800C78DCu;
constexpr uint32_t RING = 0x8013A318u;
constexpr uint32_t ENTRY_SIZE = 96;
constexpr uint32_t GP1_RECORD = 0x8013A210u;
constexpr uint32_t BLANK_COUNTER = 0x800C86B4u;
constexpr uint32_t DMA_TABLE = 0x800C86C8u;

// Registers
constexpr uint32_t GP0 = 0x1F801810u, GP1 = 0x1F801814u;
constexpr uint32_t CH2_MADR = 0x1F8010A0u, CH2_CHCR = 0x1F8010A8u;
constexpr uint32_t DPCR = 0x1F8010F0u, I_MASK = 0x1F801074u;
constexpr uint32_t OP_TABLE = 0x80108000u;

// Test data
constexpr uint32_t ARGS = 0x80110000u;      // a caller's argument block
constexpr uint32_t BUF = 0x80120000u;       // the words a block transfer moves
constexpr uint32_t LOOP_LIST = 0x80130000u; // a packet list whose only node links to itself

constexpr uint32_t T_TRANSFER = 0x807F0100u;
constexpr uint32_t T_NO_TRANSFER = 0x807F0140u;
constexpr uint32_t T_LOOP_LIST = 0x807F0180u;
constexpr uint32_t T_DRAW_DONE = 0x807F0200u;
constexpr uint32_t T_IDLE = 0x807F0000u;

// ---------------------------------------------------------------------------
// What each guest routine saw when it ran.
enum who_t : uint32_t { TRANSFER = 1, NO_TRANSFER, LOOP, DRAW_DONE_CB };
struct run {
    uint32_t who, a0, a1, w0, w1;
    int in_interrupt;
    uint32_t imask;
    uint64_t at;
};
std::vector<run> runs;

void note(uint32_t who) {
    runs.push_back({who, R[4], R[5], LW(R[4]), LW(R[4] + 4), psx_in_exception, sk_imask, psx_cycles});
}

// Starts a channel-2 block transfer of (word 0 of the argument block) words from BUF,
// through the executable's register words, as the back end's transfer routines do.
void T_transfer(void) { T_ENTRY(807f0100);
    note(TRANSFER);
    uint32_t words = LW(R[4]);
    SW(LW(0x800C78A8u), BUF);
    SW(LW(0x800C78ACu), (1u << 16) | words);
    SW(LW(0x800C78B0u), 0x01000201u);
    CHARGE(12);
}

// A request that starts no transfer (a small upload).
void T_no_transfer(void) { T_ENTRY(807f0140); note(NO_TRANSFER); }

// Starts a linked-list walk of a broken list: its node links to itself, so channel 2 stays
// busy for the whole walk (4,194,304 nodes).
void T_loop_list(void) { T_ENTRY(807f0180);
    note(LOOP);
    SW(LW(0x800C78A8u), LOOP_LIST);
    SW(LW(0x800C78ACu), 0);
    SW(LW(0x800C78B0u), 0x01000401u);
    CHARGE(10);
}

// The draw-completion callback: makes a new transfer request while `again` is above 0.
int again;
std::vector<uint32_t> nested_results;
void T_draw_done(void) { T_ENTRY(807f0200);
    note(DRAW_DONE_CB);
    if (again > 0) {
        again--;
        SW(ARGS, 500);
        R[4] = T_TRANSFER;
        R[5] = ARGS;
        R[6] = 4;
        R[7] = 0x77;
        R[31] = sk_self;
        CHARGE(6);
        psx_call(ENQUEUE);
        nested_results.push_back(R[2]);
    }
}

class GpuQueue : public ::testing::Test {
protected:
    void SetUp() override {
        guest_runtime_reset();
        kernel_recorder_start(true);
        bus_recorder_start(true);
        runs.clear();
        nested_results.clear();
        again = 0;

        plant_console_output();

        plant_irq_manager(OP_TABLE, 0x800A00ECu, 0x8009FE44u, 0x80108100u);
        plant_vblank_wait();

        guest_data_plant("gpu_register_words");
        guest_data_plant_values("gpu_queue_state", {0, 0, 0, 0, 0, 0, 0});
        guest_data_plant_string("gpu_queue_timeout_message", "GPU timeout: que=%d stat=%08x chcr=%08x madr=%08x\n");
        // The library's reset leaves the queued mode on and no callback.
        SB(QUEUED_MODE, 1);
        SW(CALLBACK_PENDING, 0);
        SW(DRAW_DONE, 0);
        SW(LOOP_LIST, LOOP_LIST & 0x00FFFFFFu);

        SW(0x1F801114u, 0x100); // the line counter: root counter 1 on horizontal blanks
        guest_idle_install(T_IDLE);
        functable_add(T_TRANSFER, T_transfer);
        functable_add(T_NO_TRANSFER, T_no_transfer);
        functable_add(T_LOOP_LIST, T_loop_list);
        functable_add(T_DRAW_DONE, T_draw_done);
        sandbox_call(START_FRONT);
        SW(DPCR, LW(DPCR) | 0x800); // the graphics reset enables channel 2
        bus_writes().clear();
    }
    uint32_t enqueue(uint32_t routine, uint32_t args, uint32_t size, uint32_t param) {
        R[4] = routine;
        R[5] = args;
        R[6] = size;
        R[7] = param;
        return sandbox_call(ENQUEUE);
    }
    uint32_t call(uint32_t addr, uint32_t a0 = 0) {
        R[4] = a0;
        return sandbox_call(addr);
    }
    void idle_to(uint64_t t) { guest_idle_until(t); }
    static uint32_t queued() { return (LW(WRITE_INDEX) - LW(READ_INDEX)) & 63; }
    static bool channel_busy() { return (io_state.dma_chcr[2] & 0x01000000u) != 0; }
};

// ---------------------------------------------------------------------------
// At once or queued

TEST_F(GpuQueue, RequestRunsAtOnceOnTheCallersBlockWhenIdleWithoutCallback) {
    guest_write_words(ARGS, {0x1111, 0x2222});
    EXPECT_EQ(enqueue(T_NO_TRANSFER, ARGS, 8, 7), 0u);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].a0, ARGS) << "the caller's own block, not a copy";
    EXPECT_EQ(runs[0].a1, 7u);
    EXPECT_EQ(runs[0].imask, 0u) << "every line masked while it runs";
    EXPECT_EQ(sk_imask, 0x9u) << "and the mask back afterwards";
    EXPECT_EQ(LW(ENQUEUE_MASK), 0x9u);
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(LW(WRITE_INDEX), 0u);
    EXPECT_EQ(LW(CALLBACK_PENDING), 1u);
    EXPECT_EQ(LW(DMA_TABLE + 8), 0u) << "no completion handler for a request run at once";
}

// The request that runs at once waits first until the GPU takes a command: a full-VRAM fill
// keeps it busy for 65,568 cycles, and the request starts only after that.
TEST_F(GpuQueue, RequestRunAtOnceWaitsUntilTheGpuIsReady) {
    SW(0x1F801810u, 0x02000000u); // fill 1024 x 512 with black
    SW(0x1F801810u, 0);
    SW(0x1F801810u, (511u << 16) | 1023u);
    const uint64_t ready_at = gpu.busy_until;
    ASSERT_GT(ready_at, psx_cycles + 60000) << "the fill keeps the GPU busy";
    guest_write_words(ARGS, {1, 2});
    EXPECT_EQ(enqueue(T_NO_TRANSFER, ARGS, 8, 0), 0u);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_GE(runs[0].at, ready_at) << "the request did not start while the GPU was busy";
    // An idle GPU: the request starts at once, a few polls at most.
    const uint64_t before = psx_cycles;
    EXPECT_EQ(enqueue(T_NO_TRANSFER, ARGS, 8, 0), 0u);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_LT(runs[1].at - before, 400u);
}

// The GPU-ready wait, its busy passes charged a stretch at a time from the GPU's busy time,
// takes every event where its passes run out one by one take it and starts the request at the
// same cycle: with the busy time inside one frame and across a vertical blank, from either
// half cycle. (No recorder on the bus's reads here: the wait polls pass by pass under one.)
struct ready_case {
    uint64_t from; // where in the frame the fill is sent
    uint32_t half;
};

TEST_F(GpuQueue, ReadyWaitEndsWhereItsPassesRunOutOneByOneEnd) {
    const ready_case cases[] = {{20000, 0}, {20000, 1}, {PSX_VBLANK_CYCLES - 30000, 1}};
    for (const ready_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "from " << c.from << " half " << c.half);
        uint64_t ready_at = 0;
        auto prepare = [&] {
            SetUp();
            psx_hooks.io_read = psx_io_read;
            idle_to(2 * PSX_VBLANK_CYCLES + c.from);
            psx_instruction_half = c.half;
            SW(GP0, 0x02000000u); // fill 1024 x 512 with black
            SW(GP0, 0);
            SW(GP0, (511u << 16) | 1023u);
            ready_at = gpu.busy_until;
            guest_write_words(ARGS, {1, 2});
        };
        wait_outcome loop = expect_same_wait(prepare, [&] { EXPECT_EQ(enqueue(T_NO_TRANSFER, ARGS, 8, 0), 0u); });
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_GE(runs[0].at, ready_at);
        EXPECT_LT(runs[0].at, ready_at + 400) << "started right after the busy time";
        if (c.from > PSX_VBLANK_CYCLES / 2) {
            EXPECT_FALSE(loop.events.empty()) << "a blank fell in the wait";
        }
    }
}

TEST_F(GpuQueue, WithQueuedModeOffEveryRequestRunsAtOnce) {
    SB(QUEUED_MODE, 0);
    SW(DRAW_DONE, T_DRAW_DONE);
    guest_write_words(ARGS, {200, 0});
    EXPECT_EQ(enqueue(T_TRANSFER, ARGS, 8, 1), 0u);
    ASSERT_TRUE(channel_busy());
    EXPECT_EQ(enqueue(T_NO_TRANSFER, ARGS, 8, 2), 0u) << "even with channel 2 busy and a callback set";
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].a0, ARGS);
    EXPECT_EQ(queued(), 0u);
}

// With a callback set, a request that starts no transfer is still queued: the runner runs
// it and calls the callback, both before the enqueue returns 0.
TEST_F(GpuQueue, WithACallbackAShortRequestRunsAndCallsBackBeforeEnqueueReturns) {
    SW(DRAW_DONE, T_DRAW_DONE);
    guest_write_words(ARGS, {0xAAAA, 0xBBBB});
    EXPECT_EQ(enqueue(T_NO_TRANSFER, ARGS, 8, 3), 0u);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].who, NO_TRANSFER);
    EXPECT_EQ(runs[0].a0, RING + 12) << "entry 0's copy area";
    EXPECT_EQ(runs[0].w0, 0xAAAAu);
    EXPECT_EQ(runs[0].w1, 0xBBBBu);
    EXPECT_EQ(runs[1].who, DRAW_DONE_CB);
    EXPECT_EQ(runs[1].in_interrupt, 0);
    EXPECT_EQ(LW(CALLBACK_PENDING), 0u);
    EXPECT_EQ(LW(DMA_TABLE + 8), RUNNER) << "the handler stays while a callback is set";
}

// Must show: a queued request runs from the channel-2 completion interrupt.
TEST_F(GpuQueue, QueuedRequestRunsFromTheGpuChannelCompletionInterrupt) {
    SW(DRAW_DONE, T_DRAW_DONE);
    guest_write_words(ARGS, {1000, 0});
    EXPECT_EQ(enqueue(T_TRANSFER, ARGS, 8, 1), 0u) << "run by the runner at once, ring empty again";
    ASSERT_TRUE(channel_busy());
    guest_write_words(ARGS, {0x5151, 0x5252});
    EXPECT_EQ(enqueue(T_NO_TRANSFER, ARGS, 8, 2), 1u) << "waits behind the transfer";
    guest_write_words(ARGS, {0xDEAD, 0xDEAD}); // the caller reuses its block at once
    ASSERT_EQ(runs.size(), 1u);
    uint64_t done = io_state.dma_end[2];
    idle_to(done + 5000);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1].who, NO_TRANSFER);
    EXPECT_EQ(runs[1].in_interrupt, 1) << "run from the completion interrupt";
    EXPECT_GE(runs[1].at, done);
    EXPECT_EQ(runs[1].a0, RING + ENTRY_SIZE + 12);
    EXPECT_EQ(runs[1].w0, 0x5151u) << "the block was copied when queued";
    EXPECT_EQ(runs[1].a1, 2u);
    EXPECT_EQ(runs[2].who, DRAW_DONE_CB);
    EXPECT_EQ(runs[2].in_interrupt, 1);
    EXPECT_EQ(queued(), 0u);
}

// Must show: the callback runs once per drained queue, also when it enqueues again. It
// asks for three more transfers, one at each call: four transfers, four callbacks, each
// callback after its transfer has completed.
TEST_F(GpuQueue, DrawCompletionRunsOncePerDrainedQueueAlsoWhenItEnqueuesAgain) {
    SW(DRAW_DONE, T_DRAW_DONE);
    again = 3;
    guest_write_words(ARGS, {500, 0});
    EXPECT_EQ(enqueue(T_TRANSFER, ARGS, 4, 0x77), 0u);
    idle_to(psx_cycles + 200000);
    ASSERT_EQ(runs.size(), 8u);
    for (size_t i = 0; i < 8; i += 2) {
        EXPECT_EQ(runs[i].who, TRANSFER) << i;
        EXPECT_EQ(runs[i + 1].who, DRAW_DONE_CB) << i;
        // 500 words: 200 + 2 x 500 cycles of transfer before its completion.
        EXPECT_GE(runs[i + 1].at, runs[i].at + 1200) << i;
        EXPECT_EQ(runs[i + 1].in_interrupt, 1);
    }
    EXPECT_EQ(nested_results, (std::vector<uint32_t>{0, 0, 0})) << "each new request started at once";
    EXPECT_EQ(LW(CALLBACK_PENDING), 0u);
    EXPECT_FALSE(channel_busy());
}

TEST_F(GpuQueue, RunnerDropsTheChannelHandlerForTheLastEntryWithoutCallback) {
    guest_write_words(ARGS, {1000, 0});
    EXPECT_EQ(enqueue(T_TRANSFER, ARGS, 8, 1), 0u) << "at once: idle and no callback";
    EXPECT_EQ(enqueue(T_NO_TRANSFER, ARGS, 8, 2), 1u);
    EXPECT_EQ(LW(DMA_TABLE + 8), RUNNER) << "a queued request installs the runner";
    EXPECT_EQ(io_state.dicr & 0x00040000u, 0x00040000u);
    idle_to(io_state.dma_end[2] + 5000);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].in_interrupt, 1);
    EXPECT_EQ(LW(DMA_TABLE + 8), 0u) << "removed as the last entry started";
    EXPECT_EQ(io_state.dicr & 0x00040000u, 0u);
}

// ---------------------------------------------------------------------------
// The ring

struct copy_case {
    uint32_t size, words; // bytes asked, words copied
};
// size / 4 rounded toward zero; the 84-byte copy area bounds the copy.
const copy_case copy_cases[] = {{6, 1}, {8, 2}, {64, 16}, {84, 21}, {200, 21}};

TEST_F(GpuQueue, QueuedRequestCopiesWholeWordsOfItsBlockIntoItsEntry) {
    guest_write_words(ARGS, {20000, 0});
    enqueue(T_TRANSFER, ARGS, 8, 1); // channel 2 busy: everything below waits
    for (uint32_t i = 0; i < 64; i++) SW(ARGS + 4 * i, 0xC0000000u + i);
    uint32_t n = 1;
    for (const auto& c : copy_cases) {
        SCOPED_TRACE(c.size);
        uint32_t entry = RING + ENTRY_SIZE * LW(WRITE_INDEX);
        for (uint32_t i = 0; i < 24; i++) SW(entry + 4 * i, 0xEEEEEEEEu);
        SW(entry + ENTRY_SIZE, 0x12345678u); // the next entry's routine word
        EXPECT_EQ(enqueue(T_NO_TRANSFER, ARGS, c.size, 9), n++);
        EXPECT_EQ(LW(entry + 0), T_NO_TRANSFER);
        EXPECT_EQ(LW(entry + 4), entry + 12);
        EXPECT_EQ(LW(entry + 8), 9u);
        for (uint32_t i = 0; i < 21; i++)
            EXPECT_EQ(LW(entry + 12 + 4 * i), i < c.words ? 0xC0000000u + i : 0xEEEEEEEEu) << i;
        EXPECT_EQ(LW(entry + ENTRY_SIZE), 0x12345678u) << "nothing written past the entry";
    }
    // Size 0 queues the caller's pointer itself; so does the uncopied enqueue.
    uint32_t entry = RING + ENTRY_SIZE * LW(WRITE_INDEX);
    EXPECT_EQ(enqueue(T_NO_TRANSFER, ARGS, 0, 5), n++);
    EXPECT_EQ(LW(entry + 4), ARGS);
    entry = RING + ENTRY_SIZE * LW(WRITE_INDEX);
    R[4] = T_NO_TRANSFER;
    R[5] = 0x80111000u;
    R[6] = 6;
    EXPECT_EQ(sandbox_call(ENQUEUE_UNCOPIED), n++);
    EXPECT_EQ(LW(entry + 4), 0x80111000u);
    EXPECT_EQ(LW(entry + 8), 6u) << "a2 became the parameter";
}

TEST_F(GpuQueue, RingHoldsSixtyThreeWaitingRequestsAndTheSixtyFourthWaitsForASlot) {
    SW(DRAW_DONE, T_DRAW_DONE);
    guest_write_words(ARGS, {20000, 0});
    enqueue(T_TRANSFER, ARGS, 8, 1);
    for (uint32_t i = 1; i <= 63; i++) ASSERT_EQ(enqueue(T_NO_TRANSFER, ARGS, 4, i), i);
    EXPECT_EQ(((LW(WRITE_INDEX) + 1) & 63), LW(READ_INDEX)) << "full";
    uint64_t done = io_state.dma_end[2];
    ASSERT_GT(done, psx_cycles);
    EXPECT_EQ(enqueue(T_NO_TRANSFER, ARGS, 4, 64), 0u);
    EXPECT_GE(psx_cycles, done) << "it got its slot once the transfer completed";
    // The 63 drain (one callback), then the 64th runs (a second callback).
    std::vector<uint32_t> order, callbacks_after;
    for (const auto& r : runs) {
        if (r.who == NO_TRANSFER) order.push_back(r.a1);
        if (r.who == DRAW_DONE_CB) callbacks_after.push_back((uint32_t)order.size());
    }
    ASSERT_EQ(order.size(), 64u);
    for (uint32_t i = 0; i < 64; i++) EXPECT_EQ(order[i], i + 1) << "in queue order";
    EXPECT_EQ(callbacks_after, (std::vector<uint32_t>{63, 64}));
    EXPECT_EQ(kernel_console(), "");
}

// ---------------------------------------------------------------------------
// Sync

TEST_F(GpuQueue, SyncPollReportsWhatIsQueuedOrBusy) {
    EXPECT_EQ(call(SYNC, 1), 0u) << "idle";
    guest_write_words(ARGS, {1000, 0});
    enqueue(T_TRANSFER, ARGS, 8, 1);
    EXPECT_EQ(call(SYNC, 1), 1u) << "nothing queued, channel 2 busy";
    enqueue(T_NO_TRANSFER, ARGS, 8, 2);
    enqueue(T_NO_TRANSFER, ARGS, 8, 3);
    EXPECT_EQ(call(SYNC, 1), 2u) << "two queued";
    idle_to(io_state.dma_end[2] + 5000);
    EXPECT_EQ(call(SYNC, 1), 0u);
    // A fill of 256 x 256 keeps the GPU busy for 65,536 / 8 + 32 cycles.
    SW(GP0, 0x02000000u);
    SW(GP0, 0);
    SW(GP0, (256u << 16) | 256u);
    EXPECT_EQ(call(SYNC, 1), 1u) << "the GPU is busy";
}

TEST_F(GpuQueue, SyncWaitReturnsOnceTheRingHasDrainedAndEverythingIsIdle) {
    guest_write_words(ARGS, {1000, 0});
    enqueue(T_TRANSFER, ARGS, 8, 1);
    enqueue(T_TRANSFER, ARGS, 8, 2);
    enqueue(T_TRANSFER, ARGS, 8, 3);
    EXPECT_EQ(call(SYNC, 0), 0u);
    EXPECT_EQ(runs.size(), 3u);
    EXPECT_EQ(queued(), 0u);
    EXPECT_FALSE(channel_busy());
    EXPECT_NE(LW(0x1F801814u) & 0x04000000u, 0u);
    EXPECT_EQ(kernel_console(), "");
}

// ---------------------------------------------------------------------------
// Time-out

// Must show: the time-out path recovers. Twelve walks of a broken list are queued, each
// keeping channel 2 busy for 4,194,304 nodes; the wait's checks run out first (the
// 983,042nd), the diagnostic is printed, the ring is emptied and channel 2 stopped, and the
// queue works again afterwards.
TEST_F(GpuQueue, SyncTimeOutOnAStuckChannelRecoversTheQueue) {
    for (int i = 0; i < 12; i++) enqueue(T_LOOP_LIST, 0, 0, (uint32_t)i);
    ASSERT_TRUE(channel_busy());
    bus_writes().clear();
    uint32_t blanks = LW(BLANK_COUNTER);
    EXPECT_EQ(call(SYNC, 0), 0xFFFFFFFFu);
    EXPECT_EQ(LW(POLLS), 983042u) << "the check count ran out";
    EXPECT_LE(LW(BLANK_COUNTER) - blanks, 240u);
    EXPECT_LT(runs.size(), 12u) << "requests dropped unrun";

    unsigned que = 0, stat = 0, chcr = 0, madr = 0;
    ASSERT_EQ(std::sscanf(kernel_console().c_str(), "GPU timeout: que=%u stat=%x chcr=%x madr=%x\n", &que, &stat, &chcr,
                          &madr),
              4)
        << kernel_console();
    EXPECT_EQ(que, 12u - (unsigned)runs.size());
    EXPECT_EQ(chcr, 0x01000401u) << "still walking";
    EXPECT_EQ(madr, LOOP_LIST & 0x00FFFFFFu);
    EXPECT_NE(stat & 0x04000000u, 0u);

    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(LW(WRITE_INDEX), 0u);
    EXPECT_EQ(bus_writes_to(CH2_CHCR).back(), (bus_access{CH2_CHCR, 0x401, 4})) << "the recovery's stop came last";
    EXPECT_EQ(bus_writes_to(GP1), (std::vector<bus_access>{{GP1, 0x02000000u, 4}, {GP1, 0x01000000u, 4}}));
    EXPECT_NE(io_state.dpcr & 0x800u, 0u);
    EXPECT_FALSE(channel_busy());
    EXPECT_EQ(sk_imask, 0x9u) << "the mask it found";

    // Afterwards a request runs at once again (no callback, nothing busy).
    runs.clear();
    EXPECT_EQ(enqueue(T_NO_TRANSFER, ARGS, 0, 1), 0u);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].in_interrupt, 0);
}

// Channel 2 stuck for good: the control register word names a RAM word that reads busy.
// With 63 requests waiting the 64th runs the checks out and is not queued.
TEST_F(GpuQueue, EnqueueOnAFullRingWithAStuckChannelReturnsMinusOneAfterTheRecovery) {
    constexpr uint32_t STUCK_CHCR = 0x80108200u;
    std::vector<uint32_t> words = guest_data_read("gpu_register_words");
    words[4] = STUCK_CHCR;
    guest_data_plant_values("gpu_register_words", words);
    SW(STUCK_CHCR, 0x01000401u);
    for (uint32_t i = 1; i <= 63; i++) ASSERT_EQ(enqueue(T_NO_TRANSFER, ARGS, 4, i), i);
    EXPECT_EQ(enqueue(T_NO_TRANSFER, ARGS, 4, 64), 0xFFFFFFFFu);
    EXPECT_EQ(LW(POLLS), 983042u);
    EXPECT_EQ(kernel_console().rfind("GPU timeout: que=63 ", 0), 0u) << kernel_console();
    EXPECT_EQ(queued(), 0u) << "the ring is empty";
    EXPECT_TRUE(runs.empty()) << "nothing ran, the 64th was not queued";
    EXPECT_EQ(LW(STUCK_CHCR), 0x401u) << "the recovery stops the channel it names";
}

struct expiry_case {
    const char* what;
    int32_t blanks_after_start; // how far the counter moved since the time-out started
    uint32_t checks_before;     // the check count when the check is made
    bool expired;
};
// Expired when deadline (start + 240) < now, or when the count read exceeds 0xF0000.
const expiry_case expiry_cases[] = {
    {"fresh", 0, 0, false},
    {"240 blanks", 240, 0, false},
    {"241 blanks", 241, 0, true},
    {"983,041st check", 0, 0xF0000, false},
    {"983,042nd check", 0, 0xF0001, true},
};

TEST_F(GpuQueue, TimeOutExpiresAfter240BlanksOrAtThe983042ndCheck) {
    for (const auto& c : expiry_cases) {
        SCOPED_TRACE(c.what);
        SW(BLANK_COUNTER, 1000);
        EXPECT_EQ(call(TIMEOUT_START), 1240u);
        EXPECT_EQ(LW(DEADLINE), 1240u);
        EXPECT_EQ(LW(POLLS), 0u);
        SW(BLANK_COUNTER, 1000 + (uint32_t)c.blanks_after_start);
        SW(POLLS, c.checks_before);
        kernel_console().clear();
        SW(WRITE_INDEX, 5);
        EXPECT_EQ(call(TIMEOUT_CHECK), c.expired ? 0xFFFFFFFFu : 0u);
        EXPECT_EQ(kernel_console().empty(), !c.expired);
        EXPECT_EQ(LW(WRITE_INDEX), c.expired ? 0u : 5u);
        if (!c.expired) {
            EXPECT_EQ(LW(POLLS), c.checks_before + 1);
        }
        SW(WRITE_INDEX, 0);
    }
}

// ---------------------------------------------------------------------------
// Reset and version

struct reset_case {
    uint32_t mode;
    uint32_t result;
    std::vector<uint32_t> gp1;
    bool stops_channel, clears;
};
// GPUREAD after GP1(10000007h) is 2 on this GPU: mode 0 gives 1, mode 8 (new mode asked) 2.
const reset_case reset_cases[] = {
    {0, 1, {0x00000000u, 0x10000007u}, true, true},
    {8, 2, {0x00000000u, 0x10000007u, 0x09000001u}, true, true},
    {5, 0, {0x00000000u}, true, true},
    {1, 0, {0x02000000u, 0x01000000u}, true, false},
    {3, 0, {0x02000000u, 0x01000000u}, true, false},
    {2, 0, {}, false, false},
    {4, 0, {}, false, false},
    {6, 0, {}, false, false},
    {7, 0, {}, false, false},
};

TEST_F(GpuQueue, QueueResetModes) {
    for (const auto& c : reset_cases) {
        SCOPED_TRACE(c.mode);
        SW(WRITE_INDEX, 7);
        SW(READ_INDEX, 3);
        SW(GP1_RECORD + 252, 0xABCDu);
        SW(RING + 6140, 0xABCDu);
        io_state.dpcr = 0x33333333u;
        bus_writes().clear();
        EXPECT_EQ(call(QUEUE_RESET, c.mode), c.result);
        EXPECT_EQ(LW(WRITE_INDEX), 0u);
        EXPECT_EQ(LW(READ_INDEX), 0u);
        std::vector<uint32_t> gp1;
        for (const auto& w : bus_writes_to(GP1)) gp1.push_back(w.value);
        EXPECT_EQ(gp1, c.gp1);
        EXPECT_EQ(bus_writes_to(CH2_CHCR).size(), c.stops_channel ? 1u : 0u);
        EXPECT_EQ(io_state.dpcr, c.stops_channel ? 0x33333B33u : 0x33333333u);
        EXPECT_EQ(LW(GP1_RECORD + 252), c.clears ? 0u : 0xABCDu);
        EXPECT_EQ(LW(RING + 6140), c.clears ? 0u : 0xABCDu);
        EXPECT_EQ(LW(RESET_MASK), 0x9u);
        EXPECT_EQ(bus_writes_to(I_MASK), (std::vector<bus_access>{{I_MASK, 0, 2}, {I_MASK, 0x9, 2}}));
    }
}

// A GPU that answers another version gets a draw-mode command built from its status, and
// its read latch is read once more.
uint32_t older_gpu_reads;
uint32_t older_gpu_read(void) {
    older_gpu_reads++;
    return 0x00000001u;
}

TEST_F(GpuQueue, OlderGpuVersionGetsADrawModeCommand) {
    io_hooks.gpu_read = older_gpu_read;
    older_gpu_reads = 0;
    SW(GP0, 0xE100020Au); // a draw mode, so that the status's low bits are not all 0
    uint32_t status = LW(GP1) & 0x3FFFu;
    bus_writes().clear();
    EXPECT_EQ(call(GPU_VERSION_QUERY, 8), 0u);
    EXPECT_EQ(older_gpu_reads, 2u);
    EXPECT_EQ(bus_writes_to(GP0), (std::vector<bus_access>{{GP0, 0xE1001000u | status, 4}}));
}

TEST_F(GpuQueue, RunnerInstallAndByteFill) {
    EXPECT_EQ(call(INSTALL_RUNNER), 0u);
    EXPECT_EQ(LW(DMA_TABLE + 8), RUNNER);
    EXPECT_EQ(call(INSTALL_RUNNER), RUNNER) << "the previous handler";
    // The runner on an idle, empty queue: nothing to do, no callback pending.
    EXPECT_EQ(call(RUNNER), 0u);

    guest_write_words(0x80110100u, {0xFFFFFFFFu, 0xFFFFFFFFu});
    R[4] = 0x80110101u;
    R[5] = 0x1234u;
    R[6] = 5;
    EXPECT_EQ(sandbox_call(BYTE_FILL), 0xFFFFFFFFu);
    EXPECT_EQ(guest_read(0x80110100u, 8), (std::vector<uint8_t>{0xFF, 0x34, 0x34, 0x34, 0x34, 0x34, 0xFF, 0xFF}));
    R[4] = 0x80110100u;
    R[5] = 0;
    R[6] = 0;
    EXPECT_EQ(sandbox_call(BYTE_FILL), 0xFFFFFFFFu);
    EXPECT_EQ(LBU(0x80110100u), 0xFFu);
}

TEST_F(GpuQueue, PlantedRegisterWordsAreTheOnesUsed) {
    // The GP1 word names a RAM word: the reset's cancel writes land there, not on the GPU.
    constexpr uint32_t FAKE_GP1 = 0x80108300u;
    std::vector<uint32_t> words = guest_data_read("gpu_register_words");
    words[1] = FAKE_GP1;
    guest_data_plant_values("gpu_register_words", words);
    call(QUEUE_RESET, 3);
    EXPECT_EQ(LW(FAKE_GP1), 0x01000000u) << "the last of the two";
    EXPECT_TRUE(bus_writes_to(GP1).empty());
}

} // namespace

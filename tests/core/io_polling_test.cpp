// Guest wait loops that poll a register, run as translated code through the real memory
// map with the bus installed: each poll costs the loop's charge plus the register's read
// charge, so a loop that waits for a transfer or an acknowledge ends in console time.
#include <gtest/gtest.h>

#include "runtime/core/io.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t T_POLL = 0x807F0000u;
constexpr uint32_t T_WAIT_IDLE = 0x807F0010u;
constexpr uint64_t LOOP_CYCLES = 4; // CHARGE(8): load, test, count, branch ... 8 instructions

// a0 = register address, a1 = polls. Reads the register a1 times; v0 = the last value.
void T_807f0000(void) { T_ENTRY(807f0000);
    uint32_t addr = R[4];
    uint32_t n = R[5];
top:
    R[2] = LW(addr);
    if (--n != 0) {
        BACKEDGE(8);
        goto top;
    }
    CHARGE(8);
}

// a0 = channel control address. Polls until the busy bit falls; v0 = polls.
void T_807f0010(void) { T_ENTRY(807f0010);
    uint32_t addr = R[4];
    uint32_t polls = 0;
top:
    polls++;
    if (LW(addr) & 0x01000000u) {
        BACKEDGE(8);
        goto top;
    }
    CHARGE(8);
    R[2] = polls;
}

void bus_fresh() {
    sandbox_reset();
    io_hooks_set_defaults();
    io_install();
    io_reset();
    functable_add(T_POLL, T_807f0000);
    functable_add(T_WAIT_IDLE, T_807f0010);
}

uint64_t poll(uint32_t addr, uint32_t n) {
    R[4] = addr;
    R[5] = n;
    uint64_t t = psx_cycles;
    sandbox_call(T_POLL);
    return psx_cycles - t;
}

uint32_t gpu_busy_reads;
// A GPU whose status read costs 4 cycles while it is busy, as the command processor does.
uint32_t busy_gpu_status(void) {
    gpu_busy_reads++;
    psx_cycles += 4;
    return 0x14802000u;
}

} // namespace

TEST(IoPolling, EachPollCostsTheLoopAndTheRegistersReadCharge) {
    struct row {
        const char* what;
        uint32_t addr;
        uint64_t read_charge;
    };
    const row rows[] = {
        {"I_STAT", 0x1F801070u, IO_ISTAT_READ_CYCLES},
        {"JOY_STAT", 0x1F801044u, IO_JOY_STAT_READ_CYCLES},
        {"busy GPU channel CHCR", 0x1F8010A8u, IO_DMA_BUSY_READ_CYCLES},
        {"busy GPU channel MADR", 0x1F8010A0u, IO_DMA_BUSY_READ_CYCLES},
        {"idle sound channel CHCR", 0x1F8010C8u, 0},
        {"GPUSTAT of an absent GPU", 0x1F801814u, 0},
        {"DICR", 0x1F8010F4u, 0},
        {"root counter 1", 0x1F801110u, 0},
    };
    const uint32_t n = 1000;
    for (const row& r : rows) {
        bus_fresh();
        // A GPU block of 65536 words keeps channel 2 busy for 131,272 cycles, longer than
        // the loop runs.
        SW(0x1F8010A4u, 0);
        SW(0x1F8010A8u, 0x01000001u);
        EXPECT_EQ(poll(r.addr, n), n * (LOOP_CYCLES + r.read_charge)) << r.what;
        EXPECT_EQ(io_state.dma_busy[2], 1) << r.what;
    }
}

// The bus adds nothing to GPUSTAT; a busy GPU's own charge comes on top of the loop's.
TEST(IoPolling, GpuStatusPollsPayTheGpusCharge) {
    bus_fresh();
    io_hooks.gpu_status = busy_gpu_status;
    gpu_busy_reads = 0;
    EXPECT_EQ(poll(0x1F801814u, 500), 500 * (LOOP_CYCLES + 4));
    EXPECT_EQ(gpu_busy_reads, 500u);
    EXPECT_EQ(R[2], 0x14802000u);
}

// Waiting for a transfer: a slow model of the loop (8 cycles per busy read, the loop's 4,
// and the event point completing the transfer at a back-edge once its time has come) gives
// the polls and the end time.
TEST(IoPolling, WaitForTheGpuChannelEndsAtItsCompletion) {
    for (uint32_t words : {1u, 7u, 16u, 100u, 1000u}) {
        bus_fresh();
        SW(0x1F8010F4u, 0x00840000u);
        SW(0x1F8010A4u, words);
        uint64_t start = psx_cycles;
        SW(0x1F8010A8u, 0x01000001u);
        uint64_t end = start + 200 + 2 * (uint64_t)words;

        uint64_t t = start;
        bool busy = true;
        uint32_t polls = 0;
        for (;;) {
            polls++;
            if (busy) {
                t += 8;
                if (t >= end) busy = false;
            }
            if (!busy) break;
            t += LOOP_CYCLES;
            if (t >= end) busy = false;
        }
        t += LOOP_CYCLES;

        R[4] = 0x1F8010A8u;
        uint32_t got = sandbox_call(T_WAIT_IDLE);
        EXPECT_EQ(got, polls) << words << " words";
        EXPECT_EQ(psx_cycles, t) << words << " words";
        EXPECT_EQ(LW(0x1F8010F4u), 0x84840000u) << words << " words";
        EXPECT_EQ(sk_istat & 0x8u, 0x8u);
    }
}

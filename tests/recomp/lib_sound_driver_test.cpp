// The sound-processor driver on the real runtime (kernel, bus, DMA channel 4, the sound
// processor, the interrupt manager), with recorders around the kernel and the bus: the
// start-up's register state, transfers by DMA and by hand, the transfer event and the
// completion handler, the bounded waits (on a bus that answers alone), address conversion,
// reverb enable, the library's transfer calls and the shutdown.
//
// Figures: a wait reads its register once and then at most 3,840 more times; the settling
// delay is 60 passes over two stack words; DMA 4 moves 64-byte blocks of 16 words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/audio/spu.h"
#include "runtime/core/bios.h"
#include "runtime/core/io.h"
#include "tests/recomp/lib_sound_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"

namespace {

using namespace snd;

constexpr uint32_t NONE = 0xFFFFFFFFu;
constexpr uint32_t EVENT_CLASS = 0xF0000009u, EVENT_SPEC = 0x20;
// Counts the repeats only. A wait that never succeeds also reads once up front, so the tests
// expect 1 + 3840 = 3841 readings.
constexpr uint32_t WAIT_READINGS = 3840;
constexpr uint32_t DATA_BUFFER = 0x80120000u;
constexpr uint32_t T_CALLBACK = 0x807F0100u;
constexpr uint32_t T_IDLE = 0x807F0000u;

int callback_runs;
// Stands in for a game's transfer callback. SetUp registers it under T_CALLBACK, and the address
// in T_ENTRY must stay the same as that constant.
void T_transfer_callback(void) { T_ENTRY(807f0100); callback_runs++; }

// Unused arguments go in as 0, so a routine never sees values left over from an earlier call.
uint32_t call(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) { return sound_call(fn, a0, a1, a2); }

// Picks the recorded writes whose offset from SPU lies between first and last, both included, and
// keeps them in the order they happened. The result is a copy, so clearing the recorder later does
// not touch it.
std::vector<bus_access> spu_writes(uint32_t first, uint32_t last) {
    std::vector<bus_access> out;
    for (const auto& w : bus_writes())
        if (w.addr >= SPU + first && w.addr <= SPU + last) out.push_back(w);
    return out;
}
// Counts readings of exactly this address. The timeout tests use it to measure how long a bounded
// wait kept polling.
size_t reads_of(uint32_t addr) {
    size_t n = 0;
    for (const auto& r : bus_reads())
        if (r.addr == addr) n++;
    return n;
}

class SoundDriver : public ::testing::Test {
protected:
    // Leaves the driver unstarted, because several tests look at the start-up itself or run single
    // routines on a bus that answers alone. callback_runs is a global and would otherwise carry
    // its count from one test into the next.
    void SetUp() override {
        sound_recorded_reset();
        guest_idle_install(T_IDLE);
        functable_add(T_CALLBACK, T_transfer_callback);
        callback_runs = 0;
    }
    // Runs the full start-up and then empties the call, write and read records, so that exact
    // comparisons afterwards see only what the test itself caused. The console text is not cleared
    // here.
    void start_driver() {
        sandbox_call(START);
        kernel_calls().clear();
        bus_writes().clear();
        bus_reads().clear();
    }
};

// ---------------------------------------------------------------------------
// Start-up

TEST_F(SoundDriver, FullStartUpLeavesTheStartUpRegisterState) {
    // A recognisable value, compared again at the end: starting a DMA rewrites the top byte of
    // this word, so finding it whole shows that the start-up used none.
    SW(BUS_TIMING, 0x12345678u);
    // Filled with ones first, so the zeros expected below must have been written by the start-up
    // and cannot be left over from a cleared memory.
    for (uint32_t i = 0; i < 10; i++) SH(0x801431D0u + 2 * i, 0xFFFF);
    sandbox_call(START);
    for (uint32_t i = 0; i < 10; i++) EXPECT_EQ(LHU(0x801431D0u + 2 * i), 0u) << "voice-bit copy " << i;
    // Each of the 24 voices owns 16 bytes of registers, so voice v starts at offset 16 * v and its
    // halfwords lie 2 bytes apart.
    for (uint32_t v = 0; v < 24; v++) {
        SCOPED_TRACE(v);
        EXPECT_EQ(spu_register(16 * v + 0), 0u);
        EXPECT_EQ(spu_register(16 * v + 2), 0u);
        EXPECT_EQ(spu_register(16 * v + 4), 0x3FFFu);
        EXPECT_EQ(spu_register(16 * v + 6), 0x200u);
        EXPECT_EQ(spu_register(16 * v + 8), 0u);
        EXPECT_EQ(spu_register(16 * v + 10), 0u);
        EXPECT_EQ(LHU(CENTRE_NOTES + 2 * v), 0xC000u);
        // A voice that was keyed on and not off again would still be in its attack phase here.
        EXPECT_NE(spu.vc[v].env_state, SPU_ENV_ATTACK) << "keyed on once, then off";
    }
    for (uint32_t r : {MAIN_L, MAIN_R, DEPTH_L, DEPTH_R, REVERB, REVERB_H, NOISE, NOISE_H, CD_L, CD_R, EXT_L, EXT_R})
        EXPECT_EQ(spu_register(r), 0u) << std::hex << r;
    EXPECT_EQ(spu_register(CONTROL), 0xC000u);
    EXPECT_EQ(spu_register(TRANSFER_CTRL), 4u);
    EXPECT_EQ(spu_register(WORK_START), sound_work_areas()[0]);
    // Transfer addresses are kept in units of 8 bytes: 0x200 stands for byte 0x1000, the place
    // where the start block is looked for below.
    EXPECT_EQ(LHU(TRANSFER_ADDRESS), 0x200u);
    EXPECT_EQ(LW(TRANSFER_DONE), 1u);
    EXPECT_EQ(LW(TRANSFER_CALLBACK), 0u);
    EXPECT_EQ(LW(REVERB_ON_WORD), 0u);
    EXPECT_EQ(LW(REVERB_WORK), sound_work_areas()[0]);
    EXPECT_EQ(LW(ALLOC_TABLE), 0u);
    EXPECT_EQ(LW(KEYED_ON), 0u);
    EXPECT_EQ(LW(0x800C8A88u), 2u);
    EXPECT_EQ(LW(0x800C8A8Cu), 3u);
    EXPECT_EQ(LW(0x800C8A90u), 8u);
    EXPECT_EQ(LW(0x800C8A94u), 7u);
    // The 16 bytes in main memory must have arrived in sound memory at 0x1000, which proves that
    // the manual transfer of the start-up really ran.
    std::vector<uint8_t> block = guest_read(START_BLOCK, 16);
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(spu.ram[0x1000 + i], block[i]) << i;
    // Each DMA channel has four bits in this register, channel 4 having bits 16 to 19. 0xB is the
    // enable bit 8 plus priority 3.
    EXPECT_EQ(io_state.dpcr & 0xF0000u, 0xB0000u) << "channel 4 on at priority 3";
    EXPECT_EQ(LW(BUS_TIMING), 0x12345678u) << "no DMA yet";
    // Every voice keyed on once, then off.
    EXPECT_EQ(bus_writes_to(SPU + KON), (std::vector<bus_access>{{SPU + KON, 0xFFFF, 2}}));
    // The low register covers voices 0 to 15 and the high one voices 16 to 23, hence 0xFF for the
    // last eight.
    EXPECT_EQ(bus_writes_to(SPU + KON_H), (std::vector<bus_access>{{SPU + KON_H, 0xFF, 2}}));
    // Two writes are expected: the early silencing sends all sixteen bits, and the later key-off
    // names just the eight voices that exist in this half.
    EXPECT_EQ(bus_writes_to(SPU + KOFF_H),
              (std::vector<bus_access>{{SPU + KOFF_H, 0xFFFF, 2}, {SPU + KOFF_H, 0xFF, 2}}));
    EXPECT_EQ(kernel_console(), "") << "no wait timed out";
}

TEST_F(SoundDriver, StartUpSilencesBeforeItWaitsAndProgramsTheTransferControl) {
    sandbox_call(START);
    // The range begins at 0x180, behind the 24 * 16 bytes of voice registers, so the voice set-up
    // does not appear in the list.
    std::vector<bus_access> first = spu_writes(0x180, 0x1B6);
    // Only the opening order matters here. A list shorter than twelve would be padded with blank
    // records and fail the comparison below.
    first.resize(12);
    EXPECT_EQ(first, (std::vector<bus_access>{{SPU + MAIN_L, 0, 2},
                                              {SPU + MAIN_R, 0, 2},
                                              {SPU + CONTROL, 0, 2},
                                              {SPU + MAIN_L, 0, 2},
                                              {SPU + MAIN_R, 0, 2},
                                              {SPU + TRANSFER_CTRL, 4, 2},
                                              {SPU + DEPTH_L, 0, 2},
                                              {SPU + DEPTH_R, 0, 2},
                                              {SPU + KOFF, 0xFFFF, 2},
                                              {SPU + KOFF_H, 0xFFFF, 2},
                                              {SPU + REVERB, 0, 2},
                                              {SPU + REVERB_H, 0, 2}}));
    // After the silent phase the last control write must switch the processor on with the transfer
    // mode bits clear.
    EXPECT_EQ(bus_writes_to(SPU + CONTROL).back(), (bus_access{SPU + CONTROL, 0xC000, 2}));
}

TEST_F(SoundDriver, StartUpOpensTheTransferEventOnceInACriticalSection) {
    sandbox_call(START);
    uint32_t ev = LW(TRANSFER_EVENT);
    // The low five bits of a descriptor are the index of its event slot, the rest is a fixed tag.
    // This must hold before the index is used, so it is an ASSERT.
    ASSERT_EQ(ev & 0xFFFFFFE0u, BIOS_EVENT_HANDLE);
    const bios_event& e = bios_state.ev[ev & 31];
    EXPECT_EQ(e.cls, EVENT_CLASS);
    EXPECT_EQ(e.spec, EVENT_SPEC);
    EXPECT_EQ(e.mode, BIOS_MODE_READY);
    // No handler function: the event is merely marked ready when delivered, and the driver finds
    // out by testing it or waiting on it.
    EXPECT_EQ(e.handler, 0u);
    EXPECT_EQ(e.state, (uint32_t)BIOS_STATE_ENABLED);
    EXPECT_EQ(LW(DRIVER_OPEN), 1u);
    // The callback table holds one word for each channel, so channel 4 lies at byte 4 * 4 = 16.
    EXPECT_EQ(LW(DMA_CALLBACKS + 16), DMA_DONE) << "channel 4's completion handler";
    // Bit 23 is the global enable and bit 20 belongs to channel 4. Without both, the end of a
    // transfer would raise no interrupt and the completion handler would not run.
    EXPECT_EQ(io_state.dicr & 0x00900000u, 0x00900000u) << "channel 4 and the global enable";
    // Bit 0 enables interrupts and bit 10 lets the hardware line through. Leaving the critical
    // section must restore both.
    EXPECT_EQ(psx_sr() & 0x401u, 0x401u) << "interrupts on again";
    // The kernel saw the open and the enable, no more.
    std::vector<kernel_call> events;
    // Keeps only the kernel's open (0x08) and enable (0x0C) calls, since the start-up may make
    // others that do not concern the event.
    for (const auto& k : kernel_calls())
        if (k.vector == 0xB0 && (k.fn == 0x08 || k.fn == 0x0C)) events.push_back(k);
    EXPECT_EQ(events, (std::vector<kernel_call>{kernel_call_of(0xB0, 0x08, EVENT_CLASS, EVENT_SPEC, 0x2000, 0),
                                                kernel_call_of(0xB0, 0x0C, ev)}));
    // A second start-up opens nothing.
    kernel_calls().clear();
    // The driver is already open, so this run must keep the event it has. Opening another each
    // time would use up the kernel's slots.
    sandbox_call(START);
    for (const auto& k : kernel_calls()) EXPECT_FALSE(k.vector == 0xB0 && k.fn == 0x08) << k;
    int open = 0;
    // Counts the slots themselves as well, which shows that exactly one event of this class exists
    // after two start-ups.
    for (const auto& x : bios_state.ev)
        if (x.used && x.cls == EVENT_CLASS) open++;
    EXPECT_EQ(open, 1);
    kernel_calls().clear();
    sandbox_call(EVENT_OPEN);
    EXPECT_TRUE(kernel_calls().empty());
}

TEST_F(SoundDriver, ShutdownClosesThenDisablesTheEventAndRemovesTheHandler) {
    start_driver();
    uint32_t ev = LW(TRANSFER_EVENT);
    // Planted so that the zero expected after the shutdown shows a real clearing.
    SW(TRANSFER_CALLBACK, T_CALLBACK);
    sandbox_call(SHUTDOWN);
    // The whole list is compared, so the order counts: close (0x09) comes before disable (0x0D),
    // both with the saved descriptor, and nothing else reaches the kernel.
    EXPECT_EQ(kernel_calls(), (std::vector<kernel_call>{kernel_call_of(0xB0, 0x09, ev), kernel_call_of(0xB0, 0x0D, ev)}));
    EXPECT_EQ(LW(DRIVER_OPEN), 0u);
    EXPECT_EQ(LW(TRANSFER_CALLBACK), 0u);
    EXPECT_EQ(LW(TRANSFER_EVENT), ev) << "the descriptor word keeps its value";
    EXPECT_EQ(LW(DMA_CALLBACKS + 16), 0u);
    EXPECT_EQ(io_state.dicr & 0x00100000u, 0u);
    EXPECT_EQ(psx_sr() & 0x401u, 0x401u);
    kernel_calls().clear();
    // Entered through the library's own shutdown routine this time. With the driver closed it must
    // not close the stale descriptor again, although the word still holds it.
    sandbox_call(LIBRARY_SHUTDOWN);
    EXPECT_TRUE(kernel_calls().empty()) << "a second shutdown does nothing";
    // A later start-up opens the event again.
    sandbox_call(START);
    EXPECT_EQ(LW(DRIVER_OPEN), 1u);
}

// ---------------------------------------------------------------------------
// Transfers

struct command_case {
    const char* what;
    // Command 0 prepares a read, 1 prepares a write, 2 sets the address from a1, and 3 starts a
    // DMA with a1 as the buffer and a2 as the byte count.
    uint32_t cmd, a1, a2;
    // In units of 8 bytes, so 0x1010 gives 0x202. Commands other than 2 must leave it alone.
    uint32_t want_units; // sound_transfer_address afterwards
    std::vector<bus_access> writes; // to the sound processor and channel 4
};

TEST_F(SoundDriver, TransferCommandsProgramTheAddressTheModeAndTheChannel) {
    start_driver();
    // With interrupts on, the completion handler could run between two steps, clear the transfer
    // mode and add its own control write to a later step's record.
    psx_set_sr(psx_sr() & ~0x401u); // the transfers' ends are not taken meanwhile
    // The steps share one driver and build on each other, so their order matters. Sizes round up
    // to whole blocks: 100 bytes need two blocks of 64, giving (2 << 16) | 16. Bit 0 of the
    // channel control is the direction, 1 towards the sound processor.
    const command_case cases[] = {
        {"address 0x1010", 2, 0x1010, 0, 0x202, {{SPU + TRANSFER_ADDR, 0x202, 2}}},
        {"address 0x1013 truncates", 2, 0x1013, 0, 0x202, {{SPU + TRANSFER_ADDR, 0x202, 2}}},
        {"prepare a write", 1, 0, 0, 0x202, {{SPU + CONTROL, 0xC020, 2}}},
        {"start 100 bytes", 3, DATA_BUFFER, 100, 0x202,
         {{CH4_MADR, DATA_BUFFER, 4}, {CH4_BCR, (2u << 16) | 16u, 4}, {CH4_CHCR, 0x01000201u, 4}}},
        // A DMA moves the processor's transfer address on: a prepare needs the address again.
        {"address again", 2, 0x1010, 0, 0x202, {{SPU + TRANSFER_ADDR, 0x202, 2}}},
        {"prepare a read", 0, 0, 0, 0x202, {{SPU + CONTROL, 0xC030, 2}}},
        {"start a read of 64 bytes", 3, DATA_BUFFER, 64, 0x202,
         {{CH4_MADR, DATA_BUFFER, 4}, {CH4_BCR, (1u << 16) | 16u, 4}, {CH4_CHCR, 0x01000200u, 4}}},
        {"another command", 7, 1, 2, 0x202, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bus_writes().clear();
        EXPECT_EQ(call(TRANSFER_COMMAND, c.cmd, c.a1, c.a2), 0u);
        EXPECT_EQ(LHU(TRANSFER_ADDRESS), c.want_units);
        std::vector<bus_access> got;
        // The bus timing word is left out here; it has a test of its own below.
        for (const auto& w : bus_writes())
            if (w.addr != BUS_TIMING) got.push_back(w);
        EXPECT_EQ(got, c.writes);
    }
    // The state of the last start, the 64-byte read: direction 1 and one block. The unknown
    // command after it changed none of this.
    EXPECT_EQ(LW(DMA_DIRECTION), 1u);
    EXPECT_EQ(LW(DMA_BLOCKS), 1u);
    EXPECT_EQ(LW(DMA_RAM), DATA_BUFFER);
}

struct timing_case {
    // Direction 0 writes to sound memory, 1 reads from it.
    uint32_t direction, want;
};

TEST_F(SoundDriver, DmaStartSetsTheSoundBusTimingByDirection) {
    start_driver();
    // Bits 24 to 27 are replaced, by 0 for a write and 2 for a read, and bit 29 is set. The top
    // byte 0x1A thus becomes 0x30 or 0x32, and the lower 24 bits stay.
    const timing_case cases[] = {{0, 0x30345678u}, {1, 0x32345678u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction);
        SW(BUS_TIMING, 0x1A345678u);
        call(TRANSFER_COMMAND, 2, 0x1010);
        // The numbers run opposite ways: command 0 prepares the read, which is direction 1, and
        // command 1 the write, which is direction 0.
        call(TRANSFER_COMMAND, c.direction == 1 ? 0u : 1u);
        call(TRANSFER_COMMAND, 3, DATA_BUFFER, 64);
        EXPECT_EQ(LW(BUS_TIMING), c.want);
    }
    SW(BUS_TIMING, 0x0F000001u);
    // The two timing routines on their own. The read call works on the result of the write call,
    // so just the low digit of the top byte changes, from 0x20 to 0x22.
    sandbox_call(BUS_WRITE_TIMING);
    EXPECT_EQ(LW(BUS_TIMING), 0x20000001u);
    sandbox_call(BUS_READ_TIMING);
    EXPECT_EQ(LW(BUS_TIMING), 0x22000001u);
}

TEST_F(SoundDriver, DmaWriteMovesTheBlocksIntoSoundMemoryAndSignalsTheEvent) {
    start_driver();
    std::vector<uint8_t> data(200);
    // 13 is odd, so the 200 values are all different and a byte that lands in the wrong place is
    // noticed.
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 13 + 1);
    guest_write(DATA_BUFFER, data.data(), 200);
    EXPECT_EQ(call(TRANSFER_MODE, 0), 0u);
    EXPECT_EQ(call(START_ADDRESS, 0x2000), 0x2000u);
    EXPECT_EQ(call(WRITE, DATA_BUFFER, 200), 200u);
    // The transfer is now outstanding, and this word stays 0 until a completion test has seen the
    // event.
    EXPECT_EQ(LW(TRANSFER_DONE), 0u);
    // The runtime has the bytes in sound memory already, while the transfer still counts as
    // running until its end time.
    for (uint32_t i = 0; i < 200; i++) ASSERT_EQ(spu.ram[0x2000 + i], data[i]) << i;
    // Four blocks of 64 bytes: the rest of the fourth block comes from the bytes after.
    EXPECT_EQ(io_state.dma_bcr[4], (4u << 16) | 16u);
    uint64_t end = io_state.dma_end[4];
    // The difference is unsigned, so an end that already lay in the past would wrap to a huge
    // number and fail too.
    EXPECT_LE(end - psx_cycles, 2u * 64 + 200) << "64 words";
    EXPECT_EQ(call(COMPLETED, 0), 0u) << "a polling test before the end";
    EXPECT_EQ(LW(TRANSFER_DONE), 0u);
    kernel_calls().clear();
    // The extra 2000 cycles leave time for the interrupt to be taken and the handler to finish.
    guest_idle_until(end + 2000);
    // The completion handler ran in the DMA interrupt: the mode is off and the event was
    // delivered again.
    EXPECT_EQ(spu_register(CONTROL) & 0x30u, 0u);
    bool delivered = false;
    for (const auto& k : kernel_calls())
        if (k == kernel_call_of(0xB0, 0x07, EVENT_CLASS, EVENT_SPEC)) delivered = true;
    EXPECT_TRUE(delivered);
    // This test finds the delivered event and sets the done word. The next one answers from that
    // word alone.
    EXPECT_EQ(call(COMPLETED, 0), 1u);
    EXPECT_EQ(LW(TRANSFER_DONE), 1u);
    kernel_calls().clear();
    EXPECT_EQ(call(COMPLETED, 0), 1u);
    EXPECT_TRUE(kernel_calls().empty()) << "nothing outstanding: no kernel call";
}

TEST_F(SoundDriver, WaitingTestReturnsOnceTheTransferHasEnded) {
    start_driver();
    call(TRANSFER_MODE, 2);
    EXPECT_EQ(LW(TRANSFER_REQUESTED), 2u);
    EXPECT_EQ(LW(TRANSFER_MANUAL), 0u) << "mode 2 is DMA";
    call(START_ADDRESS, 0x1010);
    call(WRITE, DATA_BUFFER, 4096);
    uint64_t end = io_state.dma_end[4];
    // Argument 1 waits for the end where 0 just asks. The cycle count taken before the call shows
    // that it did not return early.
    EXPECT_EQ(call(COMPLETED, 1), 1u);
    EXPECT_GE(psx_cycles, end) << "time passed at the wait's back-edges";
    EXPECT_EQ(LW(TRANSFER_DONE), 1u);
}

TEST_F(SoundDriver, CompletionHandlerCallsTheCallbackInsteadOfTheEvent) {
    start_driver();
    // Set before the write is started, because the write itself already depends on it: with a
    // callback present it leaves the done word at 1.
    SW(TRANSFER_CALLBACK, T_CALLBACK);
    call(START_ADDRESS, 0x1010);
    call(WRITE, DATA_BUFFER, 64);
    EXPECT_EQ(LW(TRANSFER_DONE), 1u) << "a callback takes the end: nothing is outstanding";
    kernel_calls().clear();
    // Runs past the end of the DMA so that the interrupt can reach the callback. It must run
    // exactly once, and the event delivery (0x07) must not happen.
    guest_idle_until(io_state.dma_end[4] + 2000);
    EXPECT_EQ(callback_runs, 1);
    for (const auto& k : kernel_calls()) EXPECT_FALSE(k.vector == 0xB0 && k.fn == 0x07) << k;
}

TEST_F(SoundDriver, ManualModeWritesThroughTheDataPortAtOnce) {
    start_driver();
    std::vector<uint8_t> data(130);
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(0xF0 - i);
    guest_write(DATA_BUFFER, data.data(), 130);
    // Mode 1 sends the data by hand through the data port, so the bytes are in place when the
    // write returns and channel 4 is not started.
    EXPECT_EQ(call(TRANSFER_MODE, 1), 1u);
    call(START_ADDRESS, 0x3000);
    bus_writes().clear();
    EXPECT_EQ(call(WRITE, DATA_BUFFER, 130), 130u);
    for (uint32_t i = 0; i < 130; i++) ASSERT_EQ(spu.ram[0x3000 + i], data[i]) << i;
    EXPECT_TRUE(bus_writes_to(CH4_CHCR).empty());
    EXPECT_EQ(LW(TRANSFER_DONE), 0u) << "the write still marks a transfer outstanding";
    kernel_calls().clear();
    EXPECT_EQ(call(COMPLETED, 0), 1u) << "requested mode 1 answers at once";
    EXPECT_TRUE(kernel_calls().empty());
    EXPECT_EQ(LW(TRANSFER_DONE), 0u);
    // The pending state is read from the done word and so still says 1, although the completion
    // test has just answered that the transfer is finished.
    EXPECT_EQ(sandbox_call(PENDING_READ), 1u);
}

// Halfwords to the data port between two switches of the manual mode.
std::vector<int> passes_of(void) {
    // A pass first fills the port with halfwords and then switches the mode bits to 0x10, which
    // sends them off. Each such switch closes a count, so 130 bytes give 32, 32 and 1. Halfwords
    // after the last switch are not reported.
    std::vector<int> passes;
    int n = 0;
    for (const auto& w : bus_writes()) {
        if (w.addr == SPU + DATA) n++;
        if (w.addr == SPU + CONTROL && (w.value & 0x30) == 0x10) {
            passes.push_back(n);
            n = 0;
        }
    }
    return passes;
}

struct manual_case {
    uint32_t bytes;
    std::vector<int> passes;
};

TEST_F(SoundDriver, ManualTransferMovesAtMost64BytesAPass) {
    start_driver();
    // A pass takes up to 64 bytes, or 32 halfwords. 129 bytes leave one byte after two full
    // passes, which rounds up to one halfword, the same as for 130. A size of 0 makes no pass, yet
    // the address is still written and the mode switched off.
    const manual_case cases[] = {{130, {32, 32, 1}}, {129, {32, 32, 1}}, {64, {32}}, {1, {1}}, {0, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        SH(TRANSFER_ADDRESS, 0x600);
        bus_writes().clear();
        call(MANUAL_TRANSFER, DATA_BUFFER, c.bytes);
        EXPECT_EQ(passes_of(), c.passes);
        EXPECT_EQ(bus_writes_to(SPU + TRANSFER_ADDR).front().value, 0x600u);
        EXPECT_EQ(bus_writes_to(SPU + CONTROL).back().value & 0x30u, 0u) << "the mode switched back";
    }
    // The odd byte goes as a whole halfword: the byte after it reaches sound memory too.
    SW(DATA_BUFFER + 128, 0x0000BBAAu);
    // 0x800 units of 8 bytes are byte 0x4000, where the two bytes are looked for.
    SH(TRANSFER_ADDRESS, 0x800);
    call(MANUAL_TRANSFER, DATA_BUFFER, 129);
    EXPECT_EQ(spu.ram[0x4000 + 128], 0xAAu);
    EXPECT_EQ(spu.ram[0x4000 + 129], 0xBBu);
}

// ---------------------------------------------------------------------------
// Waits on a processor that never follows (the bus answers every read alone)

TEST_F(SoundDriver, RegisterSetUpWaitsAtMost3841ReadingsThenReportsAndGoesOn) {
    bus_recorder_start(false, 0x0040); // the status shows a mode bit for ever
    call(REGISTER_SETUP, 1);
    // The full count shows that the wait neither gave up early nor ran on without limit.
    EXPECT_EQ(reads_of(SPU + STATUS), 1 + WAIT_READINGS);
    EXPECT_EQ(kernel_console(), "timeout reset\n");
    EXPECT_EQ(bus_writes_to(SPU + CONTROL).back(), (bus_access{SPU + CONTROL, 0xC000, 2})) << "the set-up went on";
    EXPECT_EQ(LW(TRANSFER_DONE), 1u);
}

TEST_F(SoundDriver, TransferCommandsTimeOutWithMinusTwoAndStartNothing) {
    // Each read answers 0, so neither the address nor the transfer mode ever reads back as the
    // driver wrote it.
    bus_recorder_start(false, 0x0000);
    // No start-up runs in this test, so the shift that turns bytes into units is planted by hand,
    // as is the transfer address.
    guest_data_plant_values("sound_address_shift", {3});
    SH(TRANSFER_ADDRESS, 0x202);
    EXPECT_EQ(call(TRANSFER_COMMAND, 1), 0xFFFFFFFEu) << "the address register never reads 0x202";
    EXPECT_EQ(reads_of(SPU + TRANSFER_ADDR), 1 + WAIT_READINGS);
    // The address is checked before the mode is set, so after a timeout the control register must
    // not have been written.
    EXPECT_TRUE(bus_writes_to(SPU + CONTROL).empty());
    // A start compares the control register's mode with this direction. The constant 0 does not
    // show the write mode, so the wait runs out and the channel stays off.
    SW(DMA_DIRECTION, 0);
    EXPECT_EQ(call(TRANSFER_COMMAND, 3, DATA_BUFFER, 64), 0xFFFFFFFEu) << "the mode never shows";
    EXPECT_EQ(reads_of(SPU + CONTROL), 1 + WAIT_READINGS);
    EXPECT_TRUE(bus_writes_to(CH4_CHCR).empty());
    EXPECT_EQ(kernel_console(), "");
}

// The status as a test lets it read: its first reading, then another value for ever.
uint32_t status_first, status_then;
int status_reads;
uint32_t answering_status(uint32_t addr, int) {
    // The top three address bits are dropped so that every mirror of the register matches. Other
    // registers answer 0 and do not advance the count.
    if ((addr & 0x1FFFFFFFu) != SPU + STATUS) return 0;
    return status_reads++ == 0 ? status_first : status_then;
}

struct stuck_case {
    uint32_t first, then;
    const char* console;
};

TEST_F(SoundDriver, ManualTransferReportsABusyPortAndAStatusThatDoesNotReturn) {
    const stuck_case cases[] = {
        {0x0400, 0x0400, "timeout busy\n"},     // busy for ever; the status keeps its start value
        {0x0001, 0x0002, "timeout status\n"},   // never busy; the status never returns to its start
        {0x0001, 0x0001, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.console);
        bus_recorder_start(false);
        // Set after the recorder has been started, so that reads are answered by the function
        // above in place of the recorder's constant.
        psx_hooks.io_read = answering_status;
        status_first = c.first;
        status_then = c.then;
        status_reads = 0;
        kernel_console().clear();
        // Two bytes make a single pass, so a message can appear only once.
        call(MANUAL_TRANSFER, DATA_BUFFER, 2);
        EXPECT_EQ(kernel_console(), c.console);
    }
}

TEST_F(SoundDriver, CompletionHandlerDeliversTheEventEvenWhenTheModeStays) {
    bus_recorder_start(false, 0x0030);
    SW(DMA_DIRECTION, 1);
    SW(TRANSFER_CALLBACK, 0);
    sandbox_call(DMA_DONE);
    // In all 1 + 1 + 3840 = 3842 readings. The mode never clears here, yet the event must still go
    // out, or a program waiting for it would hang.
    EXPECT_EQ(reads_of(SPU + CONTROL), 2 + WAIT_READINGS) << "one read to clear the mode, then the wait";
    EXPECT_EQ(kernel_calls(), (std::vector<kernel_call>{kernel_call_of(0xB0, 0x07, EVENT_CLASS, EVENT_SPEC)}));
    EXPECT_EQ(kernel_console(), "") << "silent";
}

// ---------------------------------------------------------------------------
// The settling delay

TEST_F(SoundDriver, SettlingDelayIsSixtyPassesOverTwoStackWords) {
    uint64_t t0 = psx_cycles;
    EXPECT_EQ(sandbox_call(SETTLE), 0u);
    uint64_t cost = psx_cycles - t0;
    // The routine's two words lie just below the stack pointer and can still be read after it has
    // returned.
    EXPECT_EQ(LW(SANDBOX_SP - 8), 60u) << "the counter";
    // Starts at 13 and is multiplied by 13 sixty times, wrapping at 32 bits as the guest's word
    // does.
    uint32_t v = 13;
    for (int i = 0; i < 60; i++) v *= 13;
    EXPECT_EQ(LW(SANDBOX_SP - 4), v) << "the value";
    t0 = psx_cycles;
    sandbox_call(SETTLE);
    EXPECT_EQ(psx_cycles - t0, cost) << "a fixed cost";
    // Between five and about six cycles a pass, 300 to 368 in all. Much less would mean that the
    // loop had been shortened and the hardware given less time to settle.
    EXPECT_GE(cost, 60u * 5);
    EXPECT_LE(cost, 60u * 6 + 8);
}

// ---------------------------------------------------------------------------
// Address conversion and register writes

struct convert_case {
    // For which, -2 returns the rounded byte address and -1 returns it in units. Other values are
    // a register's halfword index: the units go there and the rounded bytes come back. round is
    // the planted rounding setting, 0 for none.
    uint32_t which, address, round;
    uint32_t want;
    uint32_t reg, reg_value; // a register written, 0 none
};

TEST_F(SoundDriver, AddressConversionRoundsUpAndWritesOrReturnsUnits) {
    start_driver();
    const convert_case cases[] = {
        {0xFFFFFFFEu, 0x1001, 2, 0x1008, 0, 0},
        {0xFFFFFFFFu, 0x1001, 2, 0x201, 0, 0},
        {0xFFFFFFFFu, 0x7FFF8, 2, 0xFFFF, 0, 0},
        {0xFFFFFFFFu, 0x80000, 2, 0x0000, 0, 0},
        {3, 0x1001, 2, 0x1008, 6, 0x201},
        {8 * 5 + 7, 0x2000, 2, 0x2000, 16 * 5 + 14, 0x400},
        {0xFFFFFFFEu, 0x1001, 0, 0x1001, 0, 0},
        {3, 0x100F, 0, 0x100F, 6, 0x201},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        guest_data_plant_values("sound_address_round", {c.round});
        // Voice 5's case shows the index: 8 * 5 + 7 = 47 halfwords is byte 94, or 16 * 5 + 14. For
        // the units, 0x1001 rounds up to 0x1008 and gives 0x201, while 0x80000 gives 0x10000,
        // which is cut to 0.
        bus_writes().clear();
        EXPECT_EQ(call(ADDRESS_CONVERT, c.which, c.address), c.want);
        if (c.reg != 0) {
            EXPECT_EQ(bus_writes(), (std::vector<bus_access>{{SPU + c.reg, c.reg_value, 2}}));
        } else {
            EXPECT_TRUE(bus_writes().empty());
        }
    }
}

TEST_F(SoundDriver, RegisterWriteConvertsOnlyWhenAsked) {
    start_driver();
    // Index 209 is byte offset 418, or 0x1A2, and the result is the register's address. The last
    // argument chooses the conversion: 0xE000 goes in unchanged, 0x70000 is divided by 8 to the
    // same value.
    EXPECT_EQ(call(REGISTER_WRITE, 209, 0xE000, 0), SPU + WORK_START);
    EXPECT_EQ(spu_register(WORK_START), 0xE000u);
    EXPECT_EQ(call(REGISTER_WRITE, 209, 0x70000, 1), SPU + WORK_START);
    EXPECT_EQ(spu_register(WORK_START), 0xE000u);
}

// ---------------------------------------------------------------------------
// Reverb enable

struct enable_case {
    const char* what;
    // reserved goes into the word that says the work area is already set aside, in which case the
    // samples are not looked at.
    uint32_t arg, reserved;
    bool sample_in_area;
    uint32_t want, bit;
};

TEST_F(SoundDriver, ReverbEnableRefusesAWorkAreaThatHoldsSamples) {
    start_driver();
    R[4] = 32;
    R[5] = GAME_ALLOC_TABLE;
    sandbox_call(ALLOC_SETUP);
    // The state carries over from case to case: the value 2 is tried once after an off and once
    // after an on, and keeps each.
    const enable_case cases[] = {
        {"on with a free area", 1, 0, false, 1, 0x80},
        {"off", 0, 0, false, 0, 0},
        {"other values change nothing", 2, 0, false, 0, 0},
        {"on with samples in the area", 1, 0, true, 0, 0},
        {"reserved skips the check", 1, 1, true, 1, 0x80},
        {"other values keep on", 2, 1, true, 1, 0x80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SW(REVERB_RESERVED, c.reserved);
        // 0x200 units is byte 0x1000, below every sample block, so the area overlaps them. 0xF000
        // units is byte 0x78000, and the six blocks of 2048 bytes end at 0x4010, far short of it.
        SW(REVERB_WORK, c.sample_in_area ? 0x200u : 0xF000u);
        R[4] = 2048;
        sandbox_call(ALLOCATE);
        EXPECT_EQ(call(REVERB_ENABLE, c.arg), c.want);
        EXPECT_EQ(LW(REVERB_ON_WORD), c.want);
        EXPECT_EQ(spu_register(CONTROL) & 0x80u, c.bit);
        EXPECT_EQ(spu_register(CONTROL) & 0xC000u, 0xC000u);
    }
}

// ---------------------------------------------------------------------------
// The library's transfer calls

struct address_case {
    uint32_t address, want, units;
};

TEST_F(SoundDriver, StartAddressAcceptsOnlyTheTransferRange) {
    start_driver();
    // Accepted addresses round up to 8, so 0x1011 gives 0x1018 or 0x203 units. The limit applies
    // to the address as given: 0x7FFF9 is refused and not rounded up to 0x80000.
    const address_case cases[] = {
        {0x100F, 0, 0x999}, {0x1010, 0x1010, 0x202}, {0x1011, 0x1018, 0x203}, {0x7FFF8, 0x7FFF8, 0xFFFF},
        {0x7FFF9, 0, 0x999}, {0, 0, 0x999},         {0xFFFFFFFFu, 0, 0x999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // A marker that must survive each refused address.
        SH(TRANSFER_ADDRESS, 0x999);
        EXPECT_EQ(call(START_ADDRESS, c.address), c.want);
        EXPECT_EQ(LHU(TRANSFER_ADDRESS), c.units);
    }
}

TEST_F(SoundDriver, WriteIsCutTo0x7EFF0Bytes) {
    start_driver();
    call(START_ADDRESS, 0x1010);
    // 0x7EFF0 is the room from 0x1010 to the end at 0x80000. Divided by 64 it is 8127.75, hence
    // 8128 blocks.
    EXPECT_EQ(call(WRITE, 0x80000000u, 0x80000), 0x7EFF0u);
    EXPECT_EQ(bus_writes_to(CH4_BCR), (std::vector<bus_access>{{CH4_BCR, (8128u << 16) | 16u, 4}}))
        << "0x7EFF0 bytes in whole 64-byte blocks";
}

struct mark_case {
    uint32_t arg, done, pending;
};

TEST_F(SoundDriver, PendingMarkIsSetOnlyByExactlyOne) {
    // The done word is the opposite of the pending state. The last case repeats 1 to show that the
    // mark can be set again after being cleared.
    const mark_case cases[] = {{1, 0, 1}, {2, 1, 0}, {0, 1, 0}, {0xFFFFFFFFu, 1, 0}, {1, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(call(PENDING_MARK, c.arg), 1u);
        EXPECT_EQ(LW(TRANSFER_DONE), c.done);
        EXPECT_EQ(sandbox_call(PENDING_READ), c.pending);
    }
}

TEST_F(SoundDriver, KernelStubsAndTheHandlerInstallPassTheirArguments) {
    kernel_recorder_start(false);
    kernel_recorder_answer(1);
    EXPECT_EQ(call(EVENT_WAIT_STUB, 0xF1000005u), 1u);
    EXPECT_EQ(call(EVENT_DISABLE_STUB, 0xF1000006u), 1u);
    EXPECT_EQ(kernel_calls(), (std::vector<kernel_call>{kernel_call_of(0xB0, 0x0A, 0xF1000005u),
                                                        kernel_call_of(0xB0, 0x0D, 0xF1000006u)}));
    // Replaces the routine that the install call hands over to. R[2] carries its result, which
    // must come back unchanged; the arguments must be channel 4 and then the handler.
    sandbox_fake(0x8009FD88u, [](const sandbox_args&) { R[2] = 0x77; });
    EXPECT_EQ(call(DMA_HANDLER_INSTALL, 0x12345678u), 0x77u);
    ASSERT_EQ(sandbox_fake_calls(0x8009FD88u).size(), 1u);
    EXPECT_EQ(sandbox_fake_calls(0x8009FD88u)[0].a[0], 4u);
    EXPECT_EQ(sandbox_fake_calls(0x8009FD88u)[0].a[1], 0x12345678u);
}

// The driver's start-up routine with a non-zero mode skips the voices and the start block.
TEST_F(SoundDriver, StartUpWithAModeLeavesTheVoicesAlone) {
    // This array counts halfwords, eight to a voice, so 8 * 3 + 2 is the register at byte offset
    // 16 * 3 + 4.
    spu.reg[8 * 3 + 2] = 0x1234;
    spu.reg[8 * 3 + 3] = 0x5678;
    call(DRIVER_START, 1);
    EXPECT_EQ(spu_register(16 * 3 + 4), 0x1234u);
    EXPECT_EQ(spu_register(16 * 3 + 6), 0x5678u);
    // The full start-up leaves 0x200 here from sending the start block; with a mode that step is
    // skipped and the address stays 0.
    EXPECT_EQ(LHU(TRANSFER_ADDRESS), 0u);
    EXPECT_TRUE(bus_writes_to(SPU + KON).empty());
    EXPECT_EQ(LHU(CENTRE_NOTES), 0u) << "the centre notes are preset only by the full start-up";
    EXPECT_EQ(spu_register(CONTROL), 0xC000u);
}

} // namespace

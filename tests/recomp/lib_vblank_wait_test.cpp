// The vertical-blank wait and the video-mode word on the real clock, kernel, register bus
// and GPU: the blank counter moves only through the interrupt manager's line-0 handler, the
// line counter is root counter 1 counting horizontal blanks, the field bit is the GPU's.
//
// Figures: a vertical blank every 564,480 cycles (blank k at k x 564,480 with no render
// hold); a line every 2,152 cycles; one poll of the time-out wait 36 cycles, so a time-out
// unit of 32,768 polls is 1,179,648 cycles, a little more than two frames.
#include <gtest/gtest.h>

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

constexpr uint32_t VSYNC = 0x800A38CCu;
constexpr uint32_t TIMEOUT_WAIT = 0x800A3A44u;
constexpr uint32_t VIDEO_MODE = 0x800AA48Cu;
constexpr uint32_t START_FRONT = 0x8009FD28u;
constexpr uint32_t ENTER_CRITICAL = 0x800A45B8u;

constexpr uint32_t BLANK_COUNTER = 0x800C86B4u;
constexpr uint32_t PREVIOUS_LINES = 0x800C849Cu;
constexpr uint32_t PREVIOUS_BLANK = 0x800C84A0u;

constexpr uint32_t COUNTER1_VALUE = 0x1F801110u, COUNTER1_MODE = 0x1F801114u;
constexpr uint32_t GP1 = 0x1F801814u;
constexpr uint32_t OP_TABLE = 0x80108000u;
constexpr uint32_t SETUP_REGISTER = 0x80108100u; // where the tests let the set-up write its 263

constexpr uint64_t LINE_CYCLES = 2152;
constexpr uint64_t POLL_CYCLES = 36;
constexpr uint64_t TIMEOUT_UNIT_CYCLES = 32768 * POLL_CYCLES; // 1,179,648

constexpr uint32_t T_IDLE = 0x807F0000u;

// ---------------------------------------------------------------------------
int count_of(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

uint64_t idle_until;
void T_idle(void) { T_ENTRY(807f0000);
    while (psx_cycles < idle_until) BACKEDGE(64);
}

class VblankWait : public ::testing::Test {
protected:
    void SetUp() override {
        guest_runtime_reset();
        kernel_recorder_start(true);

        plant_char_classes(c_library_classes());
        guest_data_plant_values("console_out_column", {0});
        guest_data_plant_values("console_out_count", {0});
        plant_irq_manager(OP_TABLE, 0x800A00ECu, 0x8009FE44u, SETUP_REGISTER);
        plant_vblank_wait();
        guest_data_plant_string("vblank_wait_timeout_message", "VSync: timeout\n");

        functable_add(T_IDLE, T_idle);
        SW(COUNTER1_MODE, 0x100); // the line counter: root counter 1 on horizontal blanks
        sandbox_call(START_FRONT); // blank counter 0 from here, interrupts on
        kernel_calls().clear();
    }
    void idle_to(uint64_t t) {
        idle_until = t;
        sandbox_call(T_IDLE);
    }
    uint32_t vsync(int32_t mode) {
        R[4] = (uint32_t)mode;
        return sandbox_call(VSYNC);
    }
    static uint64_t blank(uint64_t k) { return k * PSX_VBLANK_CYCLES; }
    int acknowledge_calls() {
        int n = 0;
        for (const auto& k : kernel_calls())
            if ((k.vector == 0xB0 && k.fn == 0x5B && k.a[0] == 0) ||
                (k.vector == 0xC0 && k.fn == 0x0A && k.a[0] == 3 && k.a[1] == 0))
                n++;
        return n;
    }
    void interlace() { SW(GP1, 0x08000024u); } // 320 wide, vertical interlace (bit 5)
};

// ---------------------------------------------------------------------------
// Waits that see their blanks

struct wait_case {
    int32_t mode;
    uint64_t offset; // where in the frame the call starts
    bool interlaced;
};

std::vector<wait_case> wait_cases() {
    std::vector<wait_case> v;
    for (int32_t mode : {0, 2, 3, 5})
        for (uint64_t offset : {(uint64_t)2000, PSX_VBLANK_CYCLES / 2, PSX_VBLANK_CYCLES - 3000})
            for (bool interlaced : {false, true}) v.push_back({mode, offset, interlaced});
    return v;
}

// The previous wait ends at blank P (a mode-0 wait). A call from offset o into frame P then
// ends at blank P + 1 for mode 0 (the next blank) and at P + n for mode n >= 2 (n blanks
// after the previous end), at that blank's event point, without a time-out. Its result is
// the lines from the previous end to the call: the clock difference / 2,152, give or take
// the line in progress at each reading.
TEST_F(VblankWait, WaitReturnsAtTheBlankNotByTimeOutFromAnyPointOfAFrameInEveryMode) {
    for (const wait_case& c : wait_cases()) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " offset " << c.offset
                                          << (c.interlaced ? " interlaced" : ""));
        SetUp();
        if (c.interlaced) interlace();
        idle_to(blank(1) + 5000);
        vsync(0); // ends at blank 2
        const uint64_t P = 2;
        ASSERT_EQ(LW(BLANK_COUNTER), P);
        ASSERT_EQ(LW(PREVIOUS_BLANK), P);
        uint64_t ended = psx_cycles;
        idle_to(blank(P) + c.offset);
        uint64_t called = psx_cycles;
        uint32_t lines = vsync(c.mode);
        const uint64_t end = P + (c.mode == 0 ? 1 : (uint64_t)c.mode);
        EXPECT_EQ(LW(BLANK_COUNTER), end);
        EXPECT_GE(psx_cycles, blank(end));
        EXPECT_LT(psx_cycles, blank(end) + 2000) << "returned at the blank";
        EXPECT_EQ(LW(PREVIOUS_BLANK), end);
        EXPECT_EQ(kernel_console(), "") << "no time-out";
        EXPECT_EQ(acknowledge_calls(), 0);
        int64_t model = (int64_t)((called - ended) / LINE_CYCLES);
        EXPECT_NEAR((double)lines, (double)model, 1.0);
    }
}

// The stored counter is ahead of the blank counter: the first step times out at once (one
// message, no poll) and the second still waits for the next blank.
TEST_F(VblankWait, StoredCounterAheadTimesOutAtOnceThenWaitsOneBlank) {
    idle_to(blank(1) + 5000);
    SW(PREVIOUS_BLANK, 9);
    uint64_t called = psx_cycles;
    vsync(0);
    EXPECT_EQ(count_of(kernel_console(), "VSync: timeout\n"), 1);
    EXPECT_EQ(acknowledge_calls(), 2) << "B0:5Bh(0) and C0:0Ah(3, 0)";
    EXPECT_EQ(LW(BLANK_COUNTER), 2u);
    EXPECT_GE(psx_cycles, blank(2));
    EXPECT_LT(psx_cycles, blank(2) + 2000);
    EXPECT_LT(called, blank(2));
    EXPECT_EQ(LW(PREVIOUS_BLANK), 2u);
}

// ---------------------------------------------------------------------------
// A counter that really stops

struct stopped_case {
    int32_t mode;
    uint64_t units;  // time-out units spent: step 5's (mode - 1, or 0) and step 6's one
    int messages;
};
const stopped_case stopped_cases[] = {{0, 1, 1}, {2, 2, 2}, {3, 3, 2}, {5, 5, 2}};

// With interrupts off the blank counter never moves: each step ends by its time-out after
// its units x 32,768 polls of 36 cycles, prints the message and hands the vertical-blank
// acknowledge to the library; on a progressive display the call then returns.
TEST_F(VblankWait, StoppedCounterEndsByTheTimeOut) {
    for (const auto& c : stopped_cases) {
        SCOPED_TRACE(c.mode);
        SetUp();
        idle_to(blank(1) + 5000);
        vsync(0);
        ASSERT_EQ(kernel_console(), "");
        kernel_calls().clear();
        sandbox_call(ENTER_CRITICAL);
        uint32_t counter = LW(BLANK_COUNTER);
        uint64_t called = psx_cycles;
        vsync(c.mode);
        uint64_t took = psx_cycles - called;
        EXPECT_GE(took, c.units * TIMEOUT_UNIT_CYCLES);
        EXPECT_LT(took, c.units * TIMEOUT_UNIT_CYCLES + 4000) << "the polls and little else";
        EXPECT_EQ(count_of(kernel_console(), "VSync: timeout\n"), c.messages);
        EXPECT_EQ(acknowledge_calls(), 2 * c.messages);
        EXPECT_EQ(LW(BLANK_COUNTER), counter) << "no blank was counted";
        EXPECT_EQ(LW(PREVIOUS_BLANK), counter);
    }
}

// On an interlaced display the field poll after a time-out waits for the blank itself.
TEST_F(VblankWait, StoppedCounterOnAnInterlacedDisplayEndsAtTheFieldChange) {
    interlace();
    idle_to(blank(1) + 5000);
    vsync(0);
    sandbox_call(ENTER_CRITICAL);
    uint64_t called = psx_cycles;
    vsync(0);
    EXPECT_EQ(count_of(kernel_console(), "VSync: timeout\n"), 1);
    // The time-out ends at called + 1,179,648, past blanks 3 and 4; the field had flipped
    // twice since it was read, so the poll waits for the next flip, blank 5.
    ASSERT_LT(called, blank(3));
    EXPECT_GE(psx_cycles, blank(5));
    EXPECT_LT(psx_cycles, blank(5) + 2000);
}

TEST_F(VblankWait, TimeOutWaitReturnsAtOnceWhenTheCounterIsAlreadyThere) {
    SW(BLANK_COUNTER, 5);
    for (uint32_t target : {0u, 5u, 0xFFFFFFF0u}) { // signed: -16 is below 5
        uint64_t before = psx_cycles;
        R[4] = target;
        R[5] = 1;
        sandbox_call(TIMEOUT_WAIT);
        EXPECT_LT(psx_cycles - before, 100u) << target;
    }
    EXPECT_EQ(kernel_console(), "");
}

// The time-out wait's polls, charged a stretch at a time, take every event where the polls run
// out one by one take it, and leave the same clock, spin word and state: waits that see their
// blank from early and late in a frame and from either half cycle, and a stopped counter that
// runs out both steps' time-outs.
struct stretch_case {
    int32_t mode;
    uint64_t offset;
    uint32_t half;
    bool stopped;
};

TEST_F(VblankWait, PollsEndWhereThePollsRunOutOneByOneEnd) {
    const stretch_case cases[] = {
        {0, 2000, 1, false},
        {0, PSX_VBLANK_CYCLES / 2, 0, false},
        {3, PSX_VBLANK_CYCLES - 3000, 1, false},
        {2, 5000, 1, true},
    };
    for (const stretch_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " offset " << c.offset << " half " << c.half
                                          << (c.stopped ? " stopped" : ""));
        auto prepare = [&] {
            SetUp();
            idle_to(blank(1) + 5000);
            vsync(0);
            if (c.stopped) sandbox_call(ENTER_CRITICAL);
            idle_to(blank(2) + c.offset);
            psx_instruction_half = c.half;
        };
        wait_outcome loop = expect_same_wait(prepare, [&] { vsync(c.mode); });
        EXPECT_EQ(count_of(kernel_console(), "VSync: timeout\n"), c.stopped ? 2 : 0);
        EXPECT_FALSE(loop.events.empty());
    }
}

// The interlaced field's poll, charged a stretch at a time, ends at the blank that flips the
// field where its polls run out one by one end it: after a stopped counter's time-out the poll
// spins up to the next blank, with the GPU ready, busy for part of the poll, or busy past the
// blank, from either half cycle.
struct field_case {
    uint64_t busy_until; // 0: the GPU is ready
    uint32_t half;
};

TEST_F(VblankWait, FieldPollEndsWhereItsPollsRunOutOneByOneEnd) {
    const field_case cases[] = {{0, 0}, {0, 1}, {blank(4) + 300000, 1}, {blank(5) + 100000, 0}};
    for (const field_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "busy until " << c.busy_until << " half " << c.half);
        auto prepare = [&] {
            SetUp();
            psx_hooks.io_read = psx_io_read;
            interlace();
            idle_to(blank(1) + 5000);
            vsync(0);
            sandbox_call(ENTER_CRITICAL);
            if (c.busy_until != 0) gpu.busy_until = c.busy_until;
            psx_instruction_half = c.half;
        };
        wait_outcome loop = expect_same_wait(prepare, [&] { vsync(0); });
        EXPECT_EQ(count_of(kernel_console(), "VSync: timeout\n"), 1);
        EXPECT_GE(loop.end / 2, blank(5)) << "the poll ran to the blank that flipped the field";
        EXPECT_LT(loop.end / 2, blank(5) + 2000);
    }
}

// ---------------------------------------------------------------------------
// Reading modes

TEST_F(VblankWait, NegativeModeReadsTheCounterAndTouchesNoStoredWord) {
    idle_to(blank(3) + 5000);
    SW(PREVIOUS_LINES, 0x1234);
    SW(PREVIOUS_BLANK, 0x5678);
    EXPECT_EQ(vsync(-1), 3u);
    EXPECT_EQ(vsync(-100), 3u);
    EXPECT_EQ(LW(PREVIOUS_LINES), 0x1234u);
    EXPECT_EQ(LW(PREVIOUS_BLANK), 0x5678u);
}

// The line counter is made to read 5 (a value write); the previous wait stored 0xFFF0, so
// the count is (5 - 0xFFF0) & 0xFFFF = 0x15 for every mode-1 call within the line, and
// grows with the lines after it from the same base.
TEST_F(VblankWait, ModeOneCountsLinesFromThePreviousWaitWithoutWaiting) {
    SW(PREVIOUS_LINES, 0xFFF0);
    SW(COUNTER1_VALUE, 5);
    uint64_t at = psx_cycles;
    EXPECT_EQ(vsync(1), 0x15u);
    EXPECT_EQ(vsync(1), 0x15u);
    EXPECT_LT(psx_cycles - at, LINE_CYCLES) << "nothing waited";
    psx_cycles += 10 * LINE_CYCLES;
    EXPECT_EQ(vsync(1), 0x1Fu);
    EXPECT_EQ(LW(PREVIOUS_LINES), 0xFFF0u);
    EXPECT_EQ(LW(PREVIOUS_BLANK), 0u);
}

// Before the game's init programs root counter 1 it counts the system clock, and no two
// reads agree: the stable read gives up after a few and the call still returns.
TEST_F(VblankWait, LineCounterOnTheSystemClockDoesNotHangTheRead) {
    SW(COUNTER1_MODE, 0);
    uint64_t at = psx_cycles;
    vsync(1);
    EXPECT_EQ(vsync(-1), 0u);
    EXPECT_LT(psx_cycles - at, 1000u);
}

TEST_F(VblankWait, VideoModeIsTheExecutablesWord) {
    for (uint32_t v : {1u, 0u, 1u}) {
        guest_data_plant_values("video_mode_word", {v});
        EXPECT_EQ(sandbox_call(VIDEO_MODE), v);
        EXPECT_EQ(sandbox_call(VIDEO_MODE), v);
        EXPECT_EQ(LW(0x800C86F4u), v);
    }
}

// The register words are read where the executable keeps them: pointed at RAM words, the
// wait counts lines from the one and polls the field of the other. The RAM "status" says
// interlaced, field 1, and a slot callback flips its field at blank 3 only: the real GPU's
// field flips at blank 2 as well, but the wait follows the planted word to blank 3.
constexpr uint32_t FAKE_LINES = 0x80108200u, FAKE_STATUS = 0x80108204u;
void T_flip_at_three(void) { T_ENTRY(807f0100);
    if (LW(BLANK_COUNTER) == 3) SW(FAKE_STATUS, LW(FAKE_STATUS) ^ 0x80000000u);
}

TEST_F(VblankWait, PlantedRegisterWordsAreTheOnesRead) {
    guest_data_plant_values("vblank_wait_line_counter_word", {FAKE_LINES});
    SW(FAKE_LINES, 40);
    SW(PREVIOUS_LINES, 10);
    EXPECT_EQ(vsync(1), 30u);

    functable_add(0x807F0100u, T_flip_at_three);
    R[4] = 1;
    R[5] = 0x807F0100u;
    sandbox_call(0x8009FDECu); // vertical-blank slot 1
    guest_data_plant_values("vblank_wait_gpu_status_word", {FAKE_STATUS});
    SW(FAKE_STATUS, 0x80400000u);
    idle_to(blank(1) + 5000);
    SW(PREVIOUS_BLANK, 1);
    vsync(0);
    EXPECT_EQ(LW(BLANK_COUNTER), 3u);
    EXPECT_GE(psx_cycles, blank(3));
    EXPECT_LT(psx_cycles, blank(3) + 2000);
    EXPECT_EQ(LW(PREVIOUS_LINES), 40u) << "the end reads the planted counter too";
}

} // namespace

// The sound tick on the real runtime (kernel, bus, root counters, the interrupt manager,
// the sound processor): the rate request and its six entries through the code table, the
// set-up for each source, the handlers, the stop, the mended second start, and the game's
// sound start sequence run by a double of the audio module, after which the tick runs once
// per vertical blank after the displaced dispatcher, key-ons reach the sound processor at
// the next blank's flush and silent voices return to idle.
//
// Figures: the set-up first spins 1,000 passes of a two-instruction loop; root counter 2
// counts 4,233,600 a second.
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
constexpr uint32_t T_IDLE = 0x807F0000u;
constexpr uint32_t T_TICK = 0x807F0100u, T_CHAIN = 0x807F0140u, T_SLOT = 0x807F0180u, T_FOREIGN = 0x807F01C0u;
constexpr uint32_t GAME_SOUND_START = 0x80019DE4u;
constexpr uint32_t VIDEO_MODE_WORD = 0x800C86F4u;
constexpr uint32_t VBLANK_SLOTS = 0x800C8694u;
constexpr uint32_t HEADER = 0x80100000u, SAMPLES = 0x80160000u;
// Bits 9, 6, 4 and 3. One eighth of the 33,868,800 Hz clock gives the 4,233,600 counts a second
// that the targets below are computed from.
constexpr uint32_t COUNTER2_MODE_BITS = 0x258; // one-eighth clock, repeat, reset and interrupt at the target

// Filled by the guest stubs in call order. It outlives a test, so the fixture's SetUp clears it.
std::vector<std::string> events;
void T_tick(void) { T_ENTRY(807f0100); events.push_back("tick"); }
void T_chain(void) { T_ENTRY(807f0140); events.push_back("chain"); }
// A vertical-blank callback: what it sees of the blank counter and the flush.
std::vector<std::pair<uint32_t, uint32_t>> slot_seen;
// The pair holds the blank counter and the silence index. As the flush advances the index, the
// second value shows whether the callback ran before or after it.
void T_slot(void) { T_ENTRY(807f0180); slot_seen.push_back({LW(BLANK_COUNTER), LW(SILENCE_INDEX)}); }
uint32_t foreign_s0;
// R[16] is s0, where the rate request keeps the video mode when it jumps through the code table.
void T_foreign(void) { T_ENTRY(807f01c0); foreign_s0 = R[16]; }

// The double of the game's sound start-up.
void T_game_sound_start(void) { T_ENTRY(80019de4);
    CALL(800a7524);
    CALL(800a6ce8);
    R[4] = 32;
    R[5] = GAME_ALLOC_TABLE;
    CALL(800a6764);
    R[4] = GAME_TRACKS;
    R[5] = 1;
    R[6] = 1;
    CALL(800a6d98);
    // Request 1 in the 60 Hz mode is recorded as code 5, which puts the tick on the vertical
    // blank.
    R[4] = 1;
    CALL(800a6468);
    R[4] = 127;
    R[5] = 127;
    CALL(800a6d48);
    CALL(800a7394);
    // The reset comes after the tick has started, so its key-offs stay pending until a blank
    // flushes them.
    CALL(800a7674);
}

// Gives each test a recorded guest, an idle routine to wait in and stubs at fixed guest addresses.
// Tests set the tick's words or call the rate request, start the tick, and then inspect the
// handler table or idle through blanks.
class SoundTick : public ::testing::Test {
protected:
    void SetUp() override {
        sound_recorded_reset();
        guest_idle_install(T_IDLE);
        // Registering the stubs lets guest code reach them by address, as a chain, a tick
        // function, a blank callback or a code table entry.
        functable_add(T_TICK, T_tick);
        functable_add(T_CHAIN, T_chain);
        functable_add(T_SLOT, T_slot);
        functable_add(T_FOREIGN, T_foreign);
        events.clear();
        slot_seen.clear();
    }
    uint32_t call(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0) { return sound_call(fn, a0, a1); }
    // Needed before a set-up test, because the tick displaces handlers that the manager installs.
    // The logs are emptied so its own start does not show in them.
    void start_manager() {
        sandbox_call(IRQ_START_FRONT);
        kernel_calls().clear();
        bus_writes().clear();
    }
    // The cycle of blank k counted from clock zero, not from now. Tests add about 2000 cycles so
    // that the blank's handlers have finished.
    static uint64_t blank(uint64_t k) { return k * PSX_VBLANK_CYCLES; }
    uint32_t line_handler(uint32_t line) { return LW(IRQ_HANDLERS + 4 * line); }
    // Writes the two words directly instead of going through the rate request, so that a test can
    // pair a code and a caller-driven flag freely.
    void tick_words(int32_t code, uint32_t manual) {
        SW(TICK_CODE, (uint32_t)code);
        SW(TICK_MANUAL, manual);
    }
};

// ---------------------------------------------------------------------------
// The rate request

struct request_case {
    const char* what;
    // Video 0 is the 60 Hz mode and 1 the 50 Hz mode.
    uint32_t request, video;
    int32_t code;
    uint32_t rate, manual;
};
// Bit 12 marks a tick the caller drives, and then the low 12 bits are kept as the code: 0x1064
// gives 100, and -3 gives 0xFFD. Without bit 12 the request stays whole, negative or not. A
// request for 60 or 50 becomes code 5 if the video mode runs at that rate, otherwise the plain
// rate, so code 1 in the 50 Hz mode is stored as 60.
const request_case request_cases[] = {
    {"code 1 in the 60 Hz mode", 1, 0, 5, 60, 0},
    {"code 1 in the 50 Hz mode", 1, 1, 60, 60, 0},
    {"code 5 in the 50 Hz mode", 5, 1, 5, 50, 0},
    {"code 5 in the 60 Hz mode", 5, 0, 50, 50, 0},
    {"code 2", 2, 0, 2, 240, 0},
    {"code 3", 3, 0, 3, 120, 0},
    {"code 0, 60 Hz", 0, 0, 0, 60, 0},
    {"code 4, 50 Hz", 4, 1, 4, 50, 0},
    {"a rate of 100", 100, 0, 100, 100, 0},
    {"a rate the caller drives", 0x1064, 0, 100, 100, 1},
    {"a code the caller drives", 0x1001, 0, 5, 60, 1},
    {"a negative request without bit 12", 0xFFFFEFFDu, 0, (int32_t)0xFFFFEFFDu, 60, 0},
    {"a negative request with bit 12 is one the caller drives", (uint32_t)-3, 0, 0xFFD, 0xFFD, 1},
};

TEST_F(SoundTick, RateRequestRecordsTheCodeAndTheRate) {
    for (const auto& c : request_cases) {
        SCOPED_TRACE(c.what);
        SW(VIDEO_MODE_WORD, c.video);
        // A value no case expects, so a rate left over from the case before cannot pass.
        SW(TICK_RATE, 0xDEAD);
        call(RATE_REQUEST, c.request);
        EXPECT_EQ((int32_t)LW(TICK_CODE), c.code);
        EXPECT_EQ(LW(TICK_RATE), c.rate);
        EXPECT_EQ(LW(TICK_MANUAL), c.manual);
    }
}

TEST_F(SoundTick, RateRequestFollowsTheCodeTable) {
    std::vector<uint32_t> table = guest_data_read("sound_tick_code_table");
    // Entry 1 normally leads to the 60 Hz code, which rewrites the code to 5. The 240 entry leaves
    // it alone, so the code stays 1 below.
    table[1] = 0x800A6540u; // code 1: 240 a second
    table[4] = T_FOREIGN;
    guest_data_plant_values("sound_tick_code_table", table);
    call(RATE_REQUEST, 1);
    EXPECT_EQ(LW(TICK_RATE), 240u);
    EXPECT_EQ(LW(TICK_CODE), 1u);
    SW(VIDEO_MODE_WORD, 1);
    R[4] = 4;
    // Called without the sandbox, with a0 set by hand, since the stub returns without the
    // routine's own ending.
    psx_call(RATE_REQUEST); // a foreign entry keeps the routine's frame
    EXPECT_EQ(foreign_s0, 1u) << "the video mode in s0";
    // The routine's frame was never released, so the stack pointer is put back by hand.
    R[29] = SANDBOX_SP;
}

struct entry_case {
    uint32_t entry, video;
    uint32_t rate;
    int32_t code; // -99: unchanged
};

// The entries finish the routine in its frame, with the video mode in s0.
TEST_F(SoundTick, RequestEntriesFinishInTheHeadsFrame) {
    taken_state state{};
    // This fake stands in for a call made inside the rate request. It captures the registers and
    // stack while the routine's frame is live, and the cases below resume from that copy.
    sandbox_fake(0x800AA48Cu, [&state](const sandbox_args&) {
        state = take_state();
        R[2] = 0;
    });
    // The request just has to get as far as the faked call; its own result is not checked.
    call(RATE_REQUEST, 77);
    const entry_case cases[] = {
        {0x800A64ECu, 1, 50, 5},  {0x800A64ECu, 0, 50, 50},  {0x800A6510u, 0, 60, 5},  {0x800A6510u, 1, 60, 60},
        {0x800A6530u, 0, 120, -99}, {0x800A6540u, 1, 240, -99}, {0x800A6550u, 1, 50, -99}, {0x800A6568u, 0, 60, -99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry + c.video);
        // A marker that shows whether the entry wrote the code. The cases with -99 expect it to
        // survive.
        SW(TICK_CODE, 0x1234);
        // Sets s0 after the state is restored, because the captured state holds the video mode of
        // the first call.
        resume_entry(state, c.entry, [&c]() { R[16] = c.video; });
        EXPECT_EQ(LW(TICK_RATE), c.rate);
        EXPECT_EQ((int32_t)LW(TICK_CODE), c.code == -99 ? 0x1234 : c.code);
    }
}

// ---------------------------------------------------------------------------
// The set-up

struct setup_case {
    const char* what;
    int32_t code;
    uint32_t manual;
    // 127 if no line was taken.
    uint32_t line;     // the tick's line afterwards
    // 0 if nothing was installed there.
    uint32_t handler6; // line 6's handler afterwards
    uint32_t target;   // counter 2's target, 0 when not programmed
    uint32_t halved;
};

// The target is 4,233,600 divided by the rate: 240 gives 17,640. Below 70 the set-up halves the
// count and installs the handler that skips alternate interrupts, so 60 gives 2,116,800 / 60 =
// 35,280 where the full count, 70,560, would overflow 16 bits. At a rate of 10 even the halved
// count, 211,680, is too large and its low 16 bits, 15,072, remain.
TEST_F(SoundTick, SetUpProgramsRootCounter2ForRates) {
    const setup_case cases[] = {
        {"240 a second", 2, 0, 6, 0x800AF510u, 17640, 0},
        {"120 a second", 3, 0, 6, 0x800AF510u, 35280, 0},
        {"a rate of 100", 100, 0, 6, 0x800AF510u, 42336, 0},
        {"a rate of 70", 70, 0, 6, 0x800AF510u, 4233600 / 70, 0},
        {"a rate of 69: halved", 69, 0, 6, HALVED_HANDLER, 2116800 / 69, 1},
        {"60 in the 50 Hz mode: halved", 60, 0, 6, HALVED_HANDLER, 35280, 1},
        {"a rate of 10: the target's low 16 bits", 10, 0, 6, HALVED_HANDLER, (2116800 / 10) & 0xFFFF, 1},
        {"a rate the caller drives", 100, 1, 6, 0, 0, 0},
        {"no tick", 0, 0, 127, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh guest; otherwise the handler and counter settings of the one
        // before would carry over.
        SetUp();
        start_manager();
        tick_words(c.code, c.manual);
        // Cleared so that a target of 0 afterwards means the set-up did not program the counter.
        io_state.tmr[2].target = 0;
        io_state.tmr[2].mode = 0;
        sandbox_call(TICK_START);
        EXPECT_EQ(LBU(TICK_LINE), c.line);
        EXPECT_EQ(line_handler(6), c.handler6);
        EXPECT_EQ(line_handler(0), VBLANK_DISPATCHER) << "line 0 is left alone";
        EXPECT_EQ(io_state.tmr[2].target, c.target);
        if (c.target != 0) {
            EXPECT_EQ(io_state.tmr[2].mode, COUNTER2_MODE_BITS);
        }
        EXPECT_EQ(LBU(TICK_HALVED), c.halved);
        EXPECT_EQ(LW(TICK_CHAIN), 0u);
        // Bit 0 enables interrupts and bit 10 unmasks the hardware interrupt line. Both must be on
        // again after the set-up.
        EXPECT_EQ(psx_sr() & 0x401u, 0x401u);
    }
}

TEST_F(SoundTick, SetUpInVerticalBlankModeTakesLineZeroAndKeepsTheDispatcher) {
    start_manager();
    tick_words(5, 0);
    sandbox_call(TICK_START);
    EXPECT_EQ(LBU(TICK_LINE), 0u);
    EXPECT_EQ(line_handler(0), TICK_HANDLER);
    // The displaced dispatcher becomes the chain, so the ordinary blank callbacks go on running
    // ahead of the sound tick.
    EXPECT_EQ(LW(TICK_CHAIN), VBLANK_DISPATCHER);
    EXPECT_EQ(io_state.tmr[2].target, 0u) << "counter 3 is no counter: nothing programmed";
    EXPECT_EQ(psx_sr() & 0x401u, 0x401u);
}

TEST_F(SoundTick, SetUpWithArgumentZeroUsesVerticalBlankSlot4) {
    start_manager();
    tick_words(5, 0);
    call(TICK_SETUP, 0);
    EXPECT_EQ(LBU(TICK_ON_SLOT), 1u);
    EXPECT_EQ(LW(VBLANK_SLOTS + 16), 0x800AF510u);
    EXPECT_EQ(line_handler(0), VBLANK_DISPATCHER);
    EXPECT_EQ(psx_sr() & 0x401u, 0x401u) << "interrupts enabled again after the slot is set";
    sandbox_call(TICK_STOP);
    EXPECT_EQ(LW(VBLANK_SLOTS + 16), 0u);
    EXPECT_EQ(LBU(TICK_ON_SLOT), 0u);
    EXPECT_EQ(LBU(TICK_LINE), 127u);
}

TEST_F(SoundTick, SetUpSpinsAThousandPassesFirst) {
    start_manager();
    tick_words(2, 0);
    uint64_t at = 0;
    // Notes the time at which the set-up reaches this call after its spin. The fake then issues
    // system call 1 itself, which turns interrupts off, so the set-up carries on as usual.
    sandbox_fake(0x800A45B8u, [&at](const sandbox_args&) {
        at = psx_cycles;
        R[4] = 1;
        psx_syscall();
    });
    uint64_t t0 = psx_cycles;
    call(TICK_SETUP, 1);
    // Catches a set-up that never made the call, in which case the time would still be 0.
    ASSERT_NE(at, 0u);
    EXPECT_GE(at - t0, 1000u) << "1,000 passes of two instructions";
    // Leaves 40 cycles for the instructions around the loop.
    EXPECT_LE(at - t0, 1000u + 40);
}

// ---------------------------------------------------------------------------
// Handlers and the stop

TEST_F(SoundTick, TickHandlerRunsTheChainThenTheTickFunction) {
    guest_data_plant_values("sound_tick_function", {T_TICK});
    SW(TICK_CHAIN, T_CHAIN);
    sandbox_call(TICK_HANDLER);
    EXPECT_EQ(events, (std::vector<std::string>{"chain", "tick"}));
    events.clear();
    // A chain of 0 has to be skipped, not called.
    SW(TICK_CHAIN, 0);
    sandbox_call(TICK_HANDLER);
    EXPECT_EQ(events, (std::vector<std::string>{"tick"}));
}

// The phase word carries over between calls, so six interrupts make three ticks and an even number
// brings the phase back to 0.
TEST_F(SoundTick, HalvedHandlerPassesEverySecondInterrupt) {
    guest_data_plant_values("sound_tick_function", {T_TICK});
    SW(TICK_PHASE, 0);
    for (int i = 0; i < 6; i++) sandbox_call(HALVED_HANDLER);
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(LW(TICK_PHASE), 0u);
}

struct stop_case {
    const char* what;
    uint32_t manual, line, on_slot;
    uint32_t line_after, halved_after;
};

TEST_F(SoundTick, StopPutsBackWhatTheStartDisplaced) {
    start_manager();
    tick_words(5, 0);
    sandbox_call(TICK_START);
    sandbox_call(TICK_STOP);
    EXPECT_EQ(line_handler(0), VBLANK_DISPATCHER);
    EXPECT_EQ(LW(TICK_CHAIN), 0u);
    EXPECT_EQ(LBU(TICK_LINE), 127u);
    // Line 6.
    tick_words(100, 0);
    sandbox_call(TICK_START);
    EXPECT_EQ(line_handler(6), 0x800AF510u);
    sandbox_call(TICK_STOP);
    EXPECT_EQ(line_handler(6), 0u);
    EXPECT_EQ(LBU(TICK_LINE), 127u);
    // A stop while stopped only clears the halved flag.
    SB(TICK_HALVED, 1);
    // Emptied so the check below can show that a stop with nothing to undo makes no kernel call.
    kernel_calls().clear();
    sandbox_call(TICK_STOP);
    EXPECT_EQ(LBU(TICK_HALVED), 0u);
    EXPECT_TRUE(kernel_calls().empty());
    // A tick the caller drives: the stop changes nothing, the halved flag included.
    tick_words(3, 1);
    // Code 3 with the caller-driven flag. A plain rate with that flag installs no handler, as the
    // set-up cases show, but this code does.
    sandbox_call(TICK_START);
    EXPECT_EQ(line_handler(6), 0x800AF510u) << "codes 2, 3 and 5 install even for the caller";
    SB(TICK_HALVED, 1);
    sandbox_call(TICK_STOP);
    EXPECT_EQ(line_handler(6), 0x800AF510u) << "and stay after a stop";
    EXPECT_EQ(LBU(TICK_HALVED), 1u);
    EXPECT_EQ(LBU(TICK_LINE), 6u);
}

// The console made a second start without a stop chain the tick handler to itself, and
// every blank recursed until the stack ran out; the chain stays the dispatcher.
TEST_F(SoundTick, ASecondStartWithoutAStopKeepsTheDispatcherAsTheChain) {
    start_manager();
    // The callback counts runs of the dispatcher: three blanks must give three entries, and a
    // chain that looped back would give more or never return.
    call(VBLANK_FRONT, 1, T_SLOT);
    tick_words(5, 0);
    sandbox_call(TICK_START);
    sandbox_call(TICK_START);
    EXPECT_EQ(line_handler(0), TICK_HANDLER);
    EXPECT_EQ(LW(TICK_CHAIN), VBLANK_DISPATCHER);
    uint32_t index = LW(SILENCE_INDEX);
    guest_idle_until(blank(3) + 2000);
    EXPECT_EQ(LW(BLANK_COUNTER), 3u);
    EXPECT_EQ(slot_seen.size(), 3u);
    // The index walks a ring of 16, hence the mask.
    EXPECT_EQ(LW(SILENCE_INDEX), (index + 3) & 15) << "one flush a blank";
    sandbox_call(TICK_STOP);
    EXPECT_EQ(line_handler(0), VBLANK_DISPATCHER);
}

// ---------------------------------------------------------------------------
// The game's sound start sequence

class SoundStart : public SoundTick {
protected:
    void SetUp() override {
        SoundTick::SetUp();
        // The double takes the place of the routine at the game's address. It needs no
        // start_manager call, because the library init inside it starts the manager.
        functable_override(GAME_SOUND_START, T_game_sound_start);
        sandbox_call(GAME_SOUND_START);
        kernel_calls().clear();
        bus_writes().clear();
    }
    // A bank whose sample 1 loops (two blocks) and whose sample 2 ends after one block.
    void open_bank() {
        bank_spec b;
        bank_program p;
        bank_tone looping;
        looping.sample = 1;
        looping.centre_note = 60;
        bank_tone ending;
        ending.sample = 2;
        ending.centre_note = 60;
        p.tones = {looping, ending};
        b.programs = {p};
        // Entry 0 belongs to no sample. Sizes count units of 8 bytes, so 4 and 2 give 32 and 16
        // bytes, the 48 planted below.
        b.sizes = {0, 4, 2}; // 32 and 16 bytes
        bank_write(HEADER, b);
        // Three blocks of 16 bytes; the second byte of a block holds its loop flags. Sample 1
        // takes the first two and sample 2 the third.
        std::vector<uint8_t> s(48, 0x33);
        s[0] = 0x00;
        s[1] = 0x04; // loop start
        s[16] = 0x00;
        s[17] = 0x03; // end, repeat
        s[32] = 0x00;
        s[33] = 0x01; // end, no repeat: the voice stops
        guest_write(SAMPLES, s.data(), 48);
        R[4] = HEADER;
        R[5] = 0;
        // A failed ASSERT leaves this helper but not the test that called it, so later failures in
        // that test may just follow from this one.
        ASSERT_EQ(sandbox_call(BANK_OPEN), 0u);
        R[4] = SAMPLES;
        R[5] = 0;
        ASSERT_EQ(sandbox_call(BANK_TRANSFER), 0u);
        R[4] = 1;
        ASSERT_EQ(sandbox_call(BANK_WAIT), 1u);
        // The transfer's completion handler has run, and the first tick has sent the voice
        // reset's key-offs.
        guest_idle_until(next_blank() + 2000);
        // Drops the upload and the reset's key-offs, so that a test sees register writes from its
        // own key-ons.
        bus_writes().clear();
    }
    // Tone 0 is the looping sample and tone 1 the one that ends. The routine takes eight
    // arguments: the calling convention keeps 16 bytes free for the first four, so the fifth, the
    // note, starts at offset 16. Bank and program are both 0, as set up by open_bank.
    uint32_t key_on(uint32_t voice, uint32_t tone, uint32_t note = 60) {
        SW(SANDBOX_SP + 16, note);
        SW(SANDBOX_SP + 20, 0);
        SW(SANDBOX_SP + 24, 127);
        SW(SANDBOX_SP + 28, 127);
        R[4] = voice;
        R[5] = 0;
        R[6] = 0;
        R[7] = tone;
        return sandbox_call(KEY_ON);
    }
    // Rounds down and adds one, so the result always lies ahead: on a blank exactly it gives the
    // following one. Tests take it before a key-on to name the blank that will flush it.
    uint64_t next_blank() { return (psx_cycles / PSX_VBLANK_CYCLES + 1) * PSX_VBLANK_CYCLES; }
};

// Checks the state right after the start sequence, before any blank is waited for, so the voice
// registers hold their reset values and the key-offs are still pending.
TEST_F(SoundStart, TheGamesStartSequenceLeavesTheTickOnLineZeroAndTheVoicesReset) {
    EXPECT_EQ(LW(TICK_CODE), 5u);
    EXPECT_EQ(LW(TICK_RATE), 60u);
    EXPECT_EQ(LBU(TICK_LINE), 0u);
    EXPECT_EQ(line_handler(0), TICK_HANDLER);
    EXPECT_EQ(LW(TICK_CHAIN), VBLANK_DISPATCHER);
    EXPECT_EQ(LW(ALLOC_TABLE), GAME_ALLOC_TABLE) << "the game's table is in force";
    EXPECT_EQ(LW(GAME_ALLOC_TABLE), 0x40001010u);
    EXPECT_EQ(LW(SEQ_SLOTS), GAME_TRACKS);
    // Bit 0 alone is clear, matching the single track the double hands over.
    EXPECT_EQ(LW(SEQ_USED), 0xFFFFFFFEu);
    EXPECT_EQ(spu_register(MAIN_L), 0x3FFFu);
    EXPECT_EQ(spu_register(MAIN_R), 0x3FFFu);
    EXPECT_EQ(spu_register(CONTROL), 0xC000u);
    EXPECT_EQ(LW(DRIVER_OPEN), 1u);
    // Offset 16 is the entry of channel 4, the sound processor's DMA channel.
    EXPECT_EQ(LW(DMA_CALLBACKS + 16), DMA_DONE);
    for (uint32_t v = 0; v < 24; v++) {
        SCOPED_TRACE(v);
        EXPECT_EQ(LHU(record(v) + 2), 24u);
        EXPECT_EQ(LHU(record(v) + 16), 255u) << "owner after the voice reset";
        EXPECT_EQ(LHU(record(v) + 22), 255u);
        EXPECT_EQ(LBU(record(v) + 29), 0u);
        EXPECT_EQ(spu_register(16 * v + 0), 0u);
        EXPECT_EQ(spu_register(16 * v + 4), 0x1000u);
        // The start register counts units of 8 bytes, so 0x200 is byte address 0x1000.
        EXPECT_EQ(spu_register(16 * v + 6), 0x200u);
        EXPECT_EQ(spu_register(16 * v + 8), 0x80FFu);
        EXPECT_EQ(spu_register(16 * v + 10), 0x4000u);
    }
    // 24 voices: 16 bits in the low word and 8 in the high one.
    EXPECT_EQ(((LHU(KEYOFF_HIGH) & 0xFF) << 16) | LHU(KEYOFF_LOW), 0xFFFFFFu) << "the reset's key-offs wait for the tick";
    EXPECT_EQ(psx_sr() & 0x401u, 0x401u);
    EXPECT_EQ(kernel_console(), "");
}

TEST_F(SoundStart, TheTickRunsOncePerBlankAfterTheDispatcher) {
    call(VBLANK_FRONT, 3, T_SLOT);
    uint32_t index = LW(SILENCE_INDEX);
    uint64_t first = next_blank();
    // The first blank plus three more makes four, matching the four callbacks expected.
    guest_idle_until(first + 3 * PSX_VBLANK_CYCLES + 2000);
    ASSERT_EQ(slot_seen.size(), 4u);
    for (uint32_t k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        // If the tick ran before its chain, the callback would see an index one higher.
        EXPECT_EQ(slot_seen[k].second, (index + k) & 15) << "the callback runs before the blank's flush";
        if (k > 0) {
            EXPECT_EQ(slot_seen[k].first, slot_seen[k - 1].first + 1);
        }
    }
    EXPECT_EQ(LW(SILENCE_INDEX), (index + 4) & 15);
    // The high register covers voices 16 to 23, so 0xFF means all eight of them.
    EXPECT_EQ(bus_writes_to(SPU + KOFF_H).front().value, 0xFFu) << "the first flush sent the reset's key-offs";
    EXPECT_EQ(LW(BUSY), 0u);
}

TEST_F(SoundStart, AKeyOnReachesTheSoundProcessorOnlyAtTheNextBlank) {
    open_bank();
    uint64_t t = next_blank();
    EXPECT_EQ(key_on(5, 0, 62), 5u);
    EXPECT_TRUE(bus_writes_to(SPU + KON).empty());
    // Still the reset's pitch: the key-on has changed the library's pending state but not the
    // sound processor.
    EXPECT_EQ(spu_register(16 * 5 + 4), 0x1000u) << "the pitch waits for the flush";
    EXPECT_NE(spu.vc[5].env_state, SPU_ENV_ATTACK);
    guest_idle_until(t + 2000);
    // The bank's address in sound memory in the register's 8-byte units. Sample 1 comes first in
    // the bank, so this is also its start.
    uint32_t start = LW(BANK_MEMORY) / 8;
    R[4] = 62;
    R[5] = 0;
    R[6] = 60;
    R[7] = 0;
    // Asks the library for the pitch of note 62 against centre 60, so the check is that the flush
    // sent this value, without fixing the number here.
    uint32_t pitch = sandbox_call(NOTE_TO_PITCH);
    EXPECT_EQ(spu_register(16 * 5 + 0), 16383u);
    EXPECT_EQ(spu_register(16 * 5 + 2), 16383u);
    EXPECT_EQ(spu_register(16 * 5 + 4), pitch);
    EXPECT_EQ(spu_register(16 * 5 + 6), start);
    EXPECT_EQ(spu_register(16 * 5 + 8), 0x80FFu);
    EXPECT_EQ(spu_register(16 * 5 + 10), 0x5FC0u);
    EXPECT_EQ(bus_writes_to(SPU + KON).back().value, 1u << 5);
    EXPECT_EQ(LW(KEYED_ON) & (1u << 5), 1u << 5);
    EXPECT_NE(spu.vc[5].env_state, SPU_ENV_OFF) << "the voice sounds";
    EXPECT_EQ(spu.vc[5].addr & ~0xFu, start * 8) << "from its sample";
    // This flush read the level before the key-on went out; the next one reads it sounding.
    R[4] = 5;
    EXPECT_EQ(sandbox_call(STATE_BY_NUMBER), 1u) << "keyed on, level read before its key-on";
    // One more blank gives the flush a level read while the voice sounds, which changes the answer
    // from 1 to 0.
    guest_idle_until(t + PSX_VBLANK_CYCLES + 2000);
    R[4] = 5;
    EXPECT_EQ(sandbox_call(STATE_BY_NUMBER), 0u) << "keyed on and sounding";
}

TEST_F(SoundStart, KeyOnThenKeyOffBeforeABlankSendsOnlyTheKeyOff) {
    open_bank();
    uint64_t t = next_blank();
    key_on(6, 0);
    R[4] = 6;
    EXPECT_EQ(sandbox_call(KEY_OFF), 0u);
    guest_idle_until(t + 2000);
    // The flush still writes the key-on register, but with no bit set: the key-off has cancelled
    // the pending key-on for voice 6.
    EXPECT_EQ(bus_writes_to(SPU + KON).back().value, 0u);
    EXPECT_EQ(bus_writes_to(SPU + KOFF).back().value, 1u << 6);
    EXPECT_EQ(spu.vc[6].env_state == SPU_ENV_ATTACK, false);
}

TEST_F(SoundStart, AVoiceWhoseSampleEndsReturnsToIdle) {
    open_bank();
    uint64_t t = next_blank();
    key_on(7, 1); // sample 2 ends after one block
    guest_idle_until(t + 2000);
    EXPECT_EQ(LBU(record(7) + 29), 1u);
    // The library needs fifteen silent ticks to give up a voice; twenty blanks leave room for the
    // sample to end first.
    guest_idle_until(t + 20 * PSX_VBLANK_CYCLES);
    EXPECT_EQ(spu.vc[7].env_state, SPU_ENV_OFF);
    EXPECT_EQ(LBU(record(7) + 29), 0u) << "idle after fifteen silent ticks";
    R[4] = 7;
    EXPECT_EQ(sandbox_call(STATE_BY_NUMBER), 3u) << "idle and silent";
    // The looping voice keeps sounding and keyed.
    key_on(8, 0);
    // The same wait as for the voice that ended, so it is the loop that makes the difference.
    guest_idle_until(psx_cycles + 20 * PSX_VBLANK_CYCLES);
    EXPECT_EQ(LBU(record(8) + 29), 1u);
}

TEST_F(SoundStart, ATickWhileBusyChangesNothing) {
    open_bank();
    uint64_t t = next_blank();
    key_on(9, 0);
    // Set by hand, since a real key-on would have finished before the test could idle.
    SW(BUSY, 1); // a key-on in progress when the blank falls
    uint32_t index = LW(SILENCE_INDEX);
    // The range runs from the voice shadows through the pending flags, the silence ring and the
    // voice records to the key, reverb and noise words, so a change to any of these shows.
    std::vector<uint8_t> state = guest_read(0x801431E4u, 0x80143928u - 0x801431E4u);
    bus_writes().clear();
    guest_idle_until(t + 2000);
    EXPECT_EQ(LW(SILENCE_INDEX), index);
    EXPECT_EQ(guest_read(0x801431E4u, 0x80143928u - 0x801431E4u), state);
    // Just the sound processor's registers are checked, because the dispatcher still runs on this
    // blank and may write elsewhere.
    for (const auto& w : bus_writes()) EXPECT_FALSE(w.addr >= SPU && w.addr < SPU + 0x400) << w;
    EXPECT_EQ(LW(BUSY), 1u);
    // The pending key-on goes out at the next tick.
    SW(BUSY, 0);
    // The skipped tick must not lose the key-on: the next free one sends bit 9.
    guest_idle_until(t + PSX_VBLANK_CYCLES + 2000);
    EXPECT_EQ(bus_writes_to(SPU + KON).back().value, 1u << 9);
}

TEST_F(SoundStart, TheGamesShutdownStopsTheTickAndClosesTheDriver) {
    // The tick is stopped before the library closes, so no blank can flush into a closed driver.
    sandbox_call(TICK_STOP);
    sandbox_call(LIBRARY_SHUTDOWN);
    EXPECT_EQ(line_handler(0), VBLANK_DISPATCHER);
    EXPECT_EQ(LW(DRIVER_OPEN), 0u);
    // The callback proves that blanks still arrive; without it an unchanged index could also mean
    // that interrupts had stopped.
    call(VBLANK_FRONT, 3, T_SLOT);
    uint32_t index = LW(SILENCE_INDEX);
    guest_idle_until(next_blank() + 2 * PSX_VBLANK_CYCLES);
    EXPECT_GE(slot_seen.size(), 2u) << "the blank's callbacks still run";
    EXPECT_EQ(LW(SILENCE_INDEX), index) << "no more ticks";
}

} // namespace

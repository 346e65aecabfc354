// The sequencer after the library init, with synthetic sequence slots and recording event
// handlers (test functions that consume their events as the reader expects): the tick and
// its busy word, the time advance, the event reader with running status and delta times,
// the end of a pass with its loop limits, section mode and chained start, mute, unmute and
// rewind, the key-off by owner, the fades, the main volume with its re-voice, and tempo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/audio/spu.h"
#include "tests/recomp/lib_sound_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"

namespace {

using namespace snd;

constexpr uint32_t DATA = 0x80150000u;
constexpr uint32_t HEADER = 0x80100000u;
// Guest addresses under which the test handlers are registered, so that the driver can reach them
// through its handler table.
constexpr uint32_t T_NOTE = 0x807F0100u, T_PROGRAM = 0x807F0140u, T_BEND = 0x807F0180u, T_META = 0x807F01C0u,
                   T_CONTROL = 0x807F0200u;

// Slot fields.
constexpr uint32_t READ = 0, START = 4, RESTART = 8, SECTION_START = 12, SECTION_END = 16, SOUNDING = 20,
                   RUNNING = 22, CHANNEL = 23, LIMIT = 32, PASSES = 33, NEXT_SET = 34, NEXT_SEQ = 35, BANK = 38,
                   FADE_TOTAL = 72, FADE_APPLIED = 74, TEMPO_RATE = 78, RESOLUTION = 80, COUNTDOWN = 82, STEP = 84,
                   INITIAL_STEP = 86, VOL_L = 88, VOL_R = 90, LAST_L = 92, LAST_R = 94, CHANNEL_VOLUMES = 96,
                   INITIAL_WAIT = 132, POSITION = 136, INITIAL_TEMPO = 140, WAIT = 144, TEMPO_FIELD = 148, FLAGS = 152,
                   FADE_DURATION = 156, FADE_ELAPSED = 160, TEMPO_REMAINING = 168, TARGET_TEMPO = 172;

// Each set has a pointer to its block of slots, 176 bytes a sequence: sequence 1 starts 176 bytes
// after sequence 0.
uint32_t slot(uint32_t set, uint32_t seq) { return LW(SEQ_SLOTS + 4 * set) + 176 * seq; }

// What the handlers saw: kind, set, sequence, a2, a3, and the wait word at the call.
struct event_seen {
    // One entry per handler call, holding the argument registers as the driver passed them.
    char kind;
    uint32_t set, seq, a2, a3;
    int32_t wait;
    // The wait is left out, so expected lists can put 0 there. A test that cares about it checks
    // the field itself.
    bool operator==(const event_seen& o) const {
        return kind == o.kind && set == o.set && seq == o.seq && a2 == o.a2 && a3 == o.a3;
    }
};
// Lets gtest print readable events when a comparison fails.
std::ostream& operator<<(std::ostream& os, const event_seen& e) {
    return os << e.kind << "(" << e.set << "," << e.seq << "," << std::hex << e.a2 << "," << e.a3 << std::dec << ")";
}
// Shared by all handlers, so it also shows the order of events across sequences. Tests that run
// several cases clear it between them.
std::vector<event_seen> seen;

// Must run before consume(), which moves the read position, changes the wait and may lose the
// argument registers.
void note(char kind) {
    seen.push_back({kind, R[4], R[5], R[6], R[7], (int32_t)LW(slot(R[4], R[5]) + WAIT)});
}
// The other handlers take the rest of their event (one data byte, except the meta event's
// length-less type) and its delta time, and store the wait as the note-on path does.
void consume(bool data_byte) {
    // Taken from the registers first and loaded again below, because the delta-time routine
    // expects the set and the sequence in the same two registers.
    uint32_t set = R[4], seq = R[5];
    uint32_t s = slot(set, seq);
    if (data_byte) SW(s + READ, LW(s + READ) + 1);
    R[4] = set;
    R[5] = seq;
    // Moves the read position past the delta time and returns the wait in R[2]. Without the store
    // that follows, the slot would keep its old wait and the clock would run wrongly.
    psx_call(DELTA_TIME);
    SW(s + WAIT, R[2]);
}
// Takes nothing from the data: for a note-on the driver has read both data bytes and the delta
// time, and stored the wait, before it calls.
void T_note(void) { T_ENTRY(807f0100); note('N'); }
// No byte to skip here: the one data byte is already in a2, and just the delta time is left.
void T_program(void) { T_ENTRY(807f0140); note('P'); consume(false); }
void T_bend(void) { T_ENTRY(807f0180); note('B'); consume(true); }
void T_meta(void) { T_ENTRY(807f01c0); note('M'); consume(false); }
void T_control(void) { T_ENTRY(807f0200); note('C'); consume(true); }

// Runs the driver's own sequencer code with test handlers in place of the library's. Two sets of
// two sequences are set up and set 0 is opened; tests write slot fields directly and then run a
// whole tick or one routine.
class SoundSequencer : public ::testing::Test {
protected:
    void SetUp() override {
        sound_recorded_reset();
        sound_library_init();
        // The driver calls handlers by guest address. These entries tie the addresses to the test
        // functions, and the table written below hands the addresses to the driver.
        functable_add(T_NOTE, T_note);
        functable_add(T_PROGRAM, T_program);
        functable_add(T_BEND, T_bend);
        functable_add(T_META, T_meta);
        functable_add(T_CONTROL, T_control);
        guest_write_words(SEQ_HANDLERS, {T_NOTE, T_PROGRAM, T_BEND, T_META, T_CONTROL});
        seen.clear();
        call(SEQ_SETUP, GAME_TRACKS, 2, 2);
        // Bit n marks set n as open. A tick skips the slots of a set whose bit is clear, even if
        // their flags say playing.
        SW(SEQ_USED, LW(SEQ_USED) | 1u); // set 0 open (set 1 is not)
    }
    uint32_t call(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) { return sound_call(fn, a0, a1, a2); }
    // A sequence playing data at DATA + offset: one pass, the given step, no wait.
    uint32_t play(uint32_t set, uint32_t seq, const std::vector<uint8_t>& bytes, uint32_t offset = 0,
                  int16_t step = 10, int32_t limit = 1) {
        // Sets the fields a running sequence needs and nothing else. Passes, position, running
        // status, volumes and the sounding byte keep their values, so a test that reuses a slot
        // must set those it depends on.
        uint32_t s = slot(set, seq);
        guest_write(DATA + offset, bytes.data(), (uint32_t)bytes.size());
        SW(s + READ, DATA + offset);
        SW(s + START, DATA + offset);
        SH(s + STEP, (uint16_t)step);
        SH(s + INITIAL_STEP, (uint16_t)step);
        // -1 selects the clock that moves by whole steps. A value of 0 or more would select the
        // slow clock, which counts this field down.
        SH(s + COUNTDOWN, 0xFFFF);
        SW(s + WAIT, 0);
        SB(s + LIMIT, (uint32_t)limit);
        // Flag 0x001 is playing. The tests use further bits for requests: 0x002 mute, 0x004
        // rewind, 0x008 unmute, 0x010 and 0x020 fades, 0x040 and 0x080 tempo changes. 0x200 marks
        // a finished sequence and 0x400 section mode.
        SW(s + FLAGS, 0x001);
        return s;
    }
    // Reads one event without moving the clock, so tests can look at the slot between events.
    void step_event(uint32_t set, uint32_t seq) { call(EVENT_STEP, set, seq); }
};

// ---------------------------------------------------------------------------
// The tick

TEST_F(SoundSequencer, ATickWithNoOpenSetRunsOnlyTheFlush) {
    SW(SEQ_USED, 0xFFFFFFFCu); // sets 0 and 1 exist, neither is open
    uint32_t s = play(0, 0, {0x90, 60, 64, 0});
    // Replaced by a fake that counts its calls; the tick must still flush once with no set open,
    // and release the busy word.
    sandbox_fake(FLUSH);
    sandbox_call(SEQ_TICK);
    EXPECT_EQ(sandbox_fake_calls(FLUSH).size(), 1u);
    EXPECT_EQ(LW(BUSY), 0u);
    EXPECT_EQ(LW(s + READ), DATA) << "no sequence ran";
}

TEST_F(SoundSequencer, ATickWhileBusyDoesNothing) {
    uint32_t s = play(0, 0, {0x90, 60, 64, 0});
    // Stands for a tick that comes while another is at work. It must leave at once, without a
    // flush, and must not release a word that it does not hold.
    SW(BUSY, 1);
    sandbox_fake(FLUSH);
    bus_writes().clear();
    sandbox_call(SEQ_TICK);
    EXPECT_TRUE(sandbox_fake_calls(FLUSH).empty());
    EXPECT_EQ(LW(s + READ), DATA);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(LW(BUSY), 1u);
}

TEST_F(SoundSequencer, TheTickFlushesBeforeTheSequencesAndHoldsTheBusyWord) {
    play(0, 1, {0x90, 60, 64, 0x01});
    uint32_t busy_in_flush = 0, busy_in_handler = 0;
    // Packs two facts into one number: the busy word plus 10 for each event seen. 1 means busy and
    // no event yet; an event played before the flush would give 11.
    sandbox_fake(FLUSH, [&busy_in_flush](const sandbox_args&) { busy_in_flush = LW(BUSY) + 10 * (uint32_t)seen.size(); });
    sandbox_call(SEQ_TICK);
    // Read once the tick has returned, so the 0 expected below shows that the busy word was
    // released.
    busy_in_handler = LW(BUSY);
    EXPECT_EQ(busy_in_flush, 1u) << "busy, and before any event";
    EXPECT_EQ(seen, (std::vector<event_seen>{{'N', 0, 1, 60, 64, 0}}));
    EXPECT_EQ(busy_in_handler, 0u);
}

// ---------------------------------------------------------------------------
// Delta times and events

struct delta_case {
    // The data, the expected wait in units of a tenth of a tick, and the number of bytes taken.
    std::vector<uint8_t> bytes;
    uint32_t value, read;
};

TEST_F(SoundSequencer, DeltaTimesAreVariableLengthInTenthsOfATick) {
    // Each byte adds 7 bits and a clear top bit ends the number. 0x81 0x00 is 1 * 128 + 0 = 128
    // ticks, or 1280 units; in 0x00 0x05 the first byte is complete, so the 5 stays unread. The
    // longest case is 65535 ticks in three bytes.
    const delta_case cases[] = {
        {{0x81, 0x00}, 1280, 2}, {{0x7F}, 1270, 1}, {{0x00, 0x05}, 0, 1}, {{0x83, 0xFF, 0x7F}, 0xFFFF * 10, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        uint32_t s = play(0, 0, c.bytes);
        SW(s + POSITION, 5);
        EXPECT_EQ(call(DELTA_TIME, 0, 0), c.value);
        EXPECT_EQ(LW(s + READ), DATA + c.read);
        // The same amount is added to the position, here starting from 5, so the position counts
        // in tenths too.
        EXPECT_EQ(LW(s + POSITION), 5 + c.value);
    }
}

TEST_F(SoundSequencer, NoteOnsWithRunningStatusStoreTheWaitFirst) {
    // 0x92 splits into status 0x90 and channel 2; the delta 0x10 is 16 ticks, or 160 units. The
    // second note has no status byte and relies on the stored one. Its velocity of 0 still goes to
    // the note-on handler.
    uint32_t s = play(0, 1, {0x92, 0x3C, 0x64, 0x10, 0x3E, 0x00, 0x00});
    step_event(0, 1);
    EXPECT_EQ(LBU(s + CHANNEL), 2u);
    EXPECT_EQ(LBU(s + RUNNING), 0x90u);
    EXPECT_EQ(LW(s + WAIT), 160u);
    step_event(0, 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (event_seen{'N', 0, 1, 0x3C, 0x64, 0}));
    EXPECT_EQ(seen[0].wait, 160) << "the wait was stored before the handler";
    EXPECT_EQ(seen[1], (event_seen{'N', 0, 1, 0x3E, 0x00, 0}));
    EXPECT_EQ(seen[1].wait, 0) << "a zero delta";
    EXPECT_EQ(LW(s + READ), DATA + 7);
}

struct event_case {
    // The events expected from one step, the running status left behind and the number of bytes
    // taken.
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<event_seen> events;
    uint32_t running, read;
};

TEST_F(SoundSequencer, EachStatusGoesToItsHandler) {
    // For the control change, the driver takes 0xB1 and 7 and passes the 7 in a2; the handler
    // skips 0x64 and reads the delta, 4 bytes in all. Statuses without a handler take one byte and
    // leave the running status at 0. A meta event is stored as 0xFF even when its status byte was
    // 0xF0.
    const event_case cases[] = {
        {"control change", {0xB1, 0x07, 0x64, 0x02}, {{'C', 0, 0, 7, 0, 0}}, 0xB0, 4},
        {"program change", {0xC3, 0x05, 0x01}, {{'P', 0, 0, 5, 0, 0}}, 0xC0, 3},
        {"pitch bend", {0xE4, 0x11, 0x22, 0x00}, {{'B', 0, 0, 0, 0, 0}}, 0xE0, 4},
        {"meta event", {0xF0, 0x51, 0x00}, {{'M', 0, 0, 0x51, 0, 0}}, 0xFF, 3},
        {"note off: nothing more", {0x85, 0x40}, {}, 0x00, 1},
        {"aftertouch: nothing more", {0xA5, 0x40}, {}, 0x00, 1},
        {"channel pressure: nothing more", {0xD5, 0x40}, {}, 0x00, 1},
        {"a data byte without running status", {0x40, 0x40}, {}, 0x00, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        uint32_t s = play(0, 0, c.bytes);
        // Cleared so that the status of the case before does not turn a plain data byte into an
        // event.
        SB(s + RUNNING, 0);
        // A marker: an event without a handler has no delta time read, so the 77 must survive.
        SW(s + WAIT, 77);
        step_event(0, 0);
        EXPECT_EQ(seen, c.events);
        EXPECT_EQ(LBU(s + RUNNING), c.running);
        EXPECT_EQ(LW(s + READ), DATA + c.read);
        if (c.events.empty()) {
            EXPECT_EQ(LW(s + WAIT), 77u) << "the wait keeps its value";
        }
    }
    // Running status continues each kind: the byte is the handler's data.
    const event_case running[] = {
        {"control", {0x0A, 0x64, 0x00}, {{'C', 0, 0, 0x0A, 0, 0}}, 0xB0, 3},
        {"program", {0x06, 0x00}, {{'P', 0, 0, 6, 0, 0}}, 0xC0, 2},
        {"bend", {0x12, 0x13, 0x00}, {{'B', 0, 0, 0, 0, 0}}, 0xE0, 3},
        {"meta", {0x58, 0x00}, {{'M', 0, 0, 0x58, 0, 0}}, 0xFF, 2},
    };
    for (const auto& c : running) {
        SCOPED_TRACE(c.what);
        seen.clear();
        uint32_t s = play(0, 0, c.bytes);
        SB(s + RUNNING, c.running);
        step_event(0, 0);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].kind, c.events[0].kind);
        // The bend's a2 is left out of the comparison; its kind and the bytes taken are still
        // checked.
        if (c.running != 0xE0) {
            EXPECT_EQ(seen[0].a2, c.events[0].a2);
        }
        EXPECT_EQ(LW(s + READ), DATA + c.read);
    }
}

TEST_F(SoundSequencer, EndOfTrackEndsThePassAndNothingAfterItIsRead) {
    uint32_t s = play(0, 0, {0xFF, 0x2F, 0x90, 0x90});
    step_event(0, 0);
    // 0x204 is 0x200, finished, with 0x004, the rewind request. The playing bit is gone because
    // the limit is one pass.
    EXPECT_EQ(LW(s + FLAGS), 0x204u) << "finished, rewind requested";
    EXPECT_EQ(LW(s + READ), DATA + 2) << "the byte after 0x2F is not read";
    EXPECT_TRUE(seen.empty());
    // With the running status 0xFF a data byte 0x2F ends the pass too.
    s = play(0, 0, {0xF0, 0x51, 0x00, 0x2F});
    // The first step reads the meta event and leaves 0xFF as running status; the second finds
    // 0x2F, which must end the pass and not reach the meta handler, so one event is seen.
    step_event(0, 0);
    step_event(0, 0);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(LW(s + FLAGS) & 0x204u, 0x204u);
}

// ---------------------------------------------------------------------------
// Time advance

struct advance_case {
    // A countdown of -1 means the clock moves by the step each tick; from 0 up, it moves one unit
    // each time the countdown runs out.
    const char* what;
    int32_t wait, step, countdown;
    int32_t want_wait, want_countdown;
    size_t events;
};

TEST_F(SoundSequencer, TimeAdvanceMovesTheClockByTheStep) {
    // On the fast clock, 25 - 10 leaves 15. On the slow clock the countdown goes from 3 to 2 and
    // the wait stays; at 0 the wait drops by one to 24 and the countdown is loaded with the step,
    // 10.
    const advance_case cases[] = {
        {"a wait beyond the step counts down", 25, 10, -1, 15, -1, 0},
        {"a wait of exactly the step is due", 10, 10, -1, 0, -1, 1},
        {"a wait of step + 1 is not", 11, 10, -1, 1, -1, 0},
        {"a slow clock counts its countdown first", 25, 10, 3, 25, 2, 0},
        {"and moves one unit when it is 0", 25, 10, 0, 24, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        // Each event: a note-on with a delta of 20 (200 units).
        uint32_t s = play(0, 0, {0x90, 60, 64, 20, 61, 64, 20});
        // Set after play(), which would otherwise put back a wait of 0 and a countdown of -1.
        SW(s + WAIT, (uint32_t)c.wait);
        SH(s + STEP, (uint16_t)c.step);
        SH(s + COUNTDOWN, (uint16_t)c.countdown);
        call(TIME_ADVANCE, 0, 0);
        EXPECT_EQ(seen.size(), c.events);
        if (c.events == 0) {
            EXPECT_EQ((int32_t)LW(s + WAIT), c.want_wait);
        } else {
            // A due event adds its delta to the wait left over, and the step comes off once at the
            // end: 10 + 200 - 10 = 200. Keeping the remainder this way stops timing errors from
            // building up.
            EXPECT_EQ((int32_t)LW(s + WAIT), c.wait + 200 - c.step) << "acc - step";
        }
        EXPECT_EQ((int16_t)LHU(s + COUNTDOWN), c.want_countdown);
    }
}

TEST_F(SoundSequencer, EventsWithZeroDeltasFollowAtOnceInTheSameTick) {
    // Two notes at once, a third with them and 20 ticks (200 units) to the next.
    uint32_t s = play(0, 0, {0x90, 60, 64, 0, 61, 64, 0, 62, 64, 20, 63, 64, 0});
    // The waits add up to 0, 0 and then 200, which passes the step of 160, so the fourth note
    // stays unread for now.
    SH(s + STEP, 160);
    call(TIME_ADVANCE, 0, 0);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(LW(s + WAIT), 40u) << "200 units, less this tick's 160";
}

// Data in which the clock never moves on (zero deltas for ever) stops reading for the tick.
TEST_F(SoundSequencer, ASequenceThatNeverMovesOnStopsForTheTick) {
    uint32_t s = play(0, 0, {0x90, 60, 64, 0}, 0x8000);
    // Under running status, three zero bytes make a note event with a zero delta. 3 * 70000 bytes
    // is more than the 3 * 65535 that are read, so the reader stays inside planted data.
    for (uint32_t a = DATA + 0x8004; a < DATA + 0x8004 + 3 * 70000; a += 4) SW(a, 0);
    call(TIME_ADVANCE, 0, 0);
    // The limit is 65536 events in one time advance; without it, this data would hold the tick for
    // as long as the zeros last.
    EXPECT_EQ(seen.size(), 65536u);
    EXPECT_EQ(LW(s + READ), DATA + 0x8000 + 4 + 3 * 65535) << "the first note-on, then 65,535 of three zero bytes";
}

// ---------------------------------------------------------------------------
// End of a pass: loops, the end, section mode, chained start

TEST_F(SoundSequencer, ALoopLimitOfTwoPlaysTheDataTwice) {
    uint32_t s = play(0, 0, {0x90, 60, 64, 0, 0xFF, 0x2F}, 0, 10, 2);
    // A planted position, so that the 0 after the first pass shows the restart reset it.
    SW(s + POSITION, 99);
    step_event(0, 0);
    step_event(0, 0); // end of the first pass: restart
    EXPECT_EQ(LBU(s + PASSES), 1u);
    EXPECT_EQ(LW(s + READ), DATA);
    EXPECT_EQ(LW(s + RESTART), DATA);
    EXPECT_EQ(LW(s + POSITION), 0u);
    EXPECT_EQ(LW(s + WAIT), 0u);
    // Between passes the sequence just keeps playing; the finished and rewind bits come with the
    // last pass.
    EXPECT_EQ(LW(s + FLAGS), 0x001u);
    step_event(0, 0);
    step_event(0, 0); // the second end: the sequence ends
    EXPECT_EQ(LBU(s + PASSES), 2u);
    EXPECT_EQ(LW(s + FLAGS), 0x204u);
    EXPECT_EQ(LBU(s + SOUNDING), 0u);
    EXPECT_EQ(LW(s + WAIT), 10u) << "one step";
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(SoundSequencer, ALoopLimitOfZeroNeverEndsAndThePassesWrap) {
    uint32_t s = play(0, 0, {0xFF, 0x2F}, 0, 10, 0);
    // The data is an end of track alone, so each of the four steps ends a pass. The byte goes 255,
    // 0, 1, 2, and passing 0 must not count as an end.
    SB(s + PASSES, 254);
    // A marker that is no real address. With a limit of 2 the restart position was rewritten; here
    // it must stay.
    SW(s + RESTART, 0x1234);
    for (int i = 0; i < 4; i++) step_event(0, 0);
    EXPECT_EQ(LBU(s + PASSES), 2u) << "254 + 4, wrapped";
    EXPECT_EQ(LW(s + FLAGS), 0x001u);
    EXPECT_EQ(LW(s + RESTART), 0x1234u) << "an endless loop leaves the restart position";
}

TEST_F(SoundSequencer, SectionModeEndsAPassAtTheSectionEndByte) {
    uint32_t s = play(0, 0, {0x90, 1, 64, 0, 0x90, 2, 64, 0, 0x90, 3, 64, 0}, 0, 10, 3);
    // 0x401 is playing plus section mode. Reading begins at DATA, ahead of the section, so the
    // first pass plays note 1 and note 2 before it meets the section end at DATA + 8; later passes
    // begin with note 2 at DATA + 4.
    SW(s + FLAGS, 0x401);
    SW(s + SECTION_START, DATA + 4);
    SW(s + SECTION_END, DATA + 8);
    step_event(0, 0);
    step_event(0, 0);
    step_event(0, 0); // takes the byte at the section end: the pass ends, not played
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(LW(s + READ), DATA + 4) << "the loop restarts at the section start";
    step_event(0, 0);
    EXPECT_EQ(seen.back().a2, 2u);
}

TEST_F(SoundSequencer, TheEndStartsTheNextSequenceAndTheTickRewindsInTheSameTick) {
    uint32_t a = play(0, 0, {0x90, 60, 64, 0, 0xFF, 0x2F}, 0, 10, 1);
    // Its own data, 0x100 bytes on, and a limit of 5 that the chained start must replace with 1.
    uint32_t b = play(0, 1, {0x90, 70, 64, 1}, 0x100, 10, 5);
    SW(b + FLAGS, 0x20E); // stopped, with requests the chained start clears
    SB(b + SOUNDING, 0);
    SB(b + PASSES, 3);
    // Names set 0, sequence 1 as the follower. The tick reaches slot 1 after slot 0, so the
    // follower plays its first note in this same tick.
    SB(a + NEXT_SET, 0);
    SB(a + NEXT_SEQ, 1);
    // Values that differ from the current wait, tempo and step, so the checks below show that the
    // rewind copied them.
    SW(a + INITIAL_WAIT, 30);
    SW(a + INITIAL_TEMPO, 120);
    SH(a + INITIAL_STEP, 12);
    sandbox_call(SEQ_TICK);
    EXPECT_EQ(LW(a + FLAGS), 0u) << "rewound in the same tick: stopped";
    EXPECT_EQ(LW(a + READ), DATA) << "at its start";
    EXPECT_EQ(LW(a + WAIT), 30u);
    EXPECT_EQ(LW(a + TEMPO_FIELD), 120u);
    EXPECT_EQ(LHU(a + STEP), 12u);
    // The chained sequence was playing from its start when the tick reached it.
    EXPECT_EQ(LBU(b + LIMIT), 1u);
    EXPECT_EQ(LBU(b + PASSES), 0u);
    EXPECT_EQ(LBU(b + SOUNDING), 1u);
    EXPECT_EQ(seen, (std::vector<event_seen>{{'N', 0, 0, 60, 64, 0}, {'N', 0, 1, 70, 64, 0}}));
    EXPECT_EQ(LW(b + FLAGS), 0x001u);
}

TEST_F(SoundSequencer, PlayingAndRewindTogetherAdvanceFirstThenRewind) {
    // The first delta is 0 and the second is 100 ticks, so two notes are due. If the rewind came
    // first, the slot would stop and neither would be heard.
    uint32_t s = play(0, 0, {0x90, 60, 64, 0, 0x90, 61, 64, 100});
    SW(s + FLAGS, 0x005);
    SH(s + STEP, 10);
    sandbox_call(SEQ_TICK);
    EXPECT_EQ(seen.size(), 2u) << "the due events were read";
    EXPECT_EQ(LW(s + FLAGS), 0u);
    EXPECT_EQ(LW(s + READ), DATA);
}

// ---------------------------------------------------------------------------
// Mute, unmute, rewind, key-off by owner

TEST_F(SoundSequencer, MuteKeysOffTheSequencesVoicesExceptReservedOnes) {
    // A voice's owner is the sequence number in the high byte and the set in the low byte, here
    // 0x0100.
    uint32_t owner = (1u << 8) | 0; // sequence 1 of set 0
    for (uint32_t v : {2u, 5u, 6u}) SH(record(v) + 16, owner);
    // A different owner, so this voice must not be keyed off; voice 6 has the right owner but is
    // reserved below.
    SH(record(7) + 16, 33);
    SW(RESERVED_VOICES, 1u << 6);
    uint32_t s = slot(0, 1);
    // Just the mute request, without the playing bit: requests are served for stopped sequences
    // too. The tick clears the request once it is done.
    SW(s + FLAGS, 0x002);
    SB(s + SOUNDING, 1);
    SH(KEYOFF_LOW, 0);
    sandbox_call(SEQ_TICK);
    EXPECT_EQ(LHU(KEYOFF_LOW), (1u << 2) | (1u << 5));
    EXPECT_EQ(LBU(s + SOUNDING), 0u);
    EXPECT_EQ(LW(s + FLAGS), 0u);
    // Unmute.
    SW(s + FLAGS, 0x008);
    sandbox_call(SEQ_TICK);
    EXPECT_EQ(LBU(s + SOUNDING), 1u);
    EXPECT_EQ(LW(s + FLAGS), 0u);
}

TEST_F(SoundSequencer, RewindResetsTheSlotAndKeepsTheMainVolume) {
    uint32_t s = slot(0, 0);
    // Fills bytes 20 to 33 with a marker. The rewind must clear 20 to 31 and the pass counter at
    // 33, and step over the loop limit at 32.
    for (uint32_t off = 20; off < 34; off++) SB(s + off, 0xAA);
    SW(s + POSITION, 500);
    SW(s + START, DATA + 0x40);
    SW(s + INITIAL_WAIT, 7);
    SW(s + INITIAL_TEMPO, 90);
    SH(s + INITIAL_STEP, 33);
    SH(s + VOL_L, 50);
    SH(s + LAST_L, 10);
    // One word of the driver's and not part of the slot, yet a rewind of any sequence resets it.
    SH(RELEASE_ADJUST, 9);
    call(REWIND, 0, 0);
    for (uint32_t off = 20; off < 32; off++) EXPECT_EQ(LBU(s + off), 0u) << off;
    EXPECT_EQ(LBU(s + 32), 0xAAu) << "the loop limit stays";
    EXPECT_EQ(LBU(s + PASSES), 0u);
    EXPECT_EQ(LW(s + POSITION), 0u);
    EXPECT_EQ(LW(s + WAIT), 7u);
    EXPECT_EQ(LW(s + TEMPO_FIELD), 90u);
    EXPECT_EQ(LHU(s + STEP), 33u);
    EXPECT_EQ(LW(s + READ), DATA + 0x40);
    EXPECT_EQ(LW(s + RESTART), DATA + 0x40);
    // Each of the 16 channels gets its defaults: its own number in the bytes from 55, 64 in the
    // bytes from 39, and a volume of 127.
    for (uint32_t c = 0; c < 16; c++) {
        EXPECT_EQ(LBU(s + 55 + c), c);
        EXPECT_EQ(LBU(s + 39 + c), 64u);
        EXPECT_EQ(LHU(s + CHANNEL_VOLUMES + 2 * c), 127u);
    }
    // The last pair goes back to 127 while the main volume keeps its 50.
    EXPECT_EQ(LHU(s + LAST_L), 127u);
    EXPECT_EQ(LHU(s + VOL_L), 50u);
    EXPECT_EQ(LHU(RELEASE_ADJUST), 0u);
}

// ---------------------------------------------------------------------------
// Main volume and fades

// Voices 3 and 4 belong to sequence (0, 0) in bank 0; voice 4 plays another bank.
class SoundSequenceVolume : public SoundSequencer {
protected:
    void SetUp() override {
        SoundSequencer::SetUp();
        // The smallest bank that serves: one program with one tone, its pan in the middle so that
        // it favours neither side.
        bank_spec b;
        bank_program p;
        bank_tone t;
        t.pan = 64;
        p.tones = {t};
        b.programs = {p};
        b.sizes = {0, 8};
        bank_write(HEADER, b);
        R[4] = HEADER;
        R[5] = 0;
        ASSERT_EQ(sandbox_call(BANK_OPEN), 0u);
        // Sends the bank's sample data and waits for the end, so no transfer is still running when
        // a test starts.
        R[4] = 0x80160000u;
        R[5] = 0;
        sandbox_call(BANK_TRANSFER);
        R[4] = 1;
        sandbox_call(BANK_WAIT);
        for (uint32_t v : {3u, 4u}) {
            SH(record(v) + 16, 0);       // owner (0 << 8) | 0
            SH(record(v) + 8, 127);      // note volume
            SB(record(v) + 10, 64);      // pan
            SH(record(v) + 12, 2);       // channel
            SH(record(v) + 18, 0);       // tone block, the selection's program
            SH(record(v) + 20, 0);       // program record
            SH(record(v) + 22, 0);       // tone
        }
        SH(record(4) + 24, 1);           // another bank
        uint32_t s = slot(0, 0);
        SB(s + BANK, 0);
        // Channel volumes are halfwords, so offset 4 is channel 2, the channel given to both
        // voices above.
        SH(s + CHANNEL_VOLUMES + 4, 127);
    }
};

struct revoice_case {
    const char* what;
    uint32_t left, right, mono, pan;
    uint32_t want_left, want_right;
};

TEST_F(SoundSequenceVolume, MainVolumeReVoicesTheSequencesVoicesInItsBank) {
    // Levels scale to 16383 and are then squared: 64 * 16383 / 127 = 8256, and 8256 * 8256 / 16383
    // = 4160. Pan 0 silences the right side, but in mono the pan has no effect and both sides stay
    // full.
    const revoice_case cases[] = {
        {"full scale", 127, 127, 0, 64, 16383, 16383},
        {"volumes above 127 are 127", 300, 127, 0, 64, 16383, 16383},
        {"half on the left", 64, 127, 0, 64, 64u * 16383 / 127 * (64u * 16383 / 127) / 16383, 16383},
        {"hard left", 127, 127, 0, 0, 16383, 0},
        {"hard left in mono", 127, 127, 1, 0, 16383, 16383},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SB(record(3) + 10, c.pan);
        SH(MONO_WORD, c.mono);
        // A marker in the voice that plays another bank; it belongs to the same sequence, so the
        // bank alone must keep it out.
        SH(shadow(4) + 0, 0x1111);
        SB(VOICE_PENDING + 3, 0);
        call(SEQ_VOLUME_SET, 0, c.left, c.right);
        EXPECT_EQ(LHU(slot(0, 0) + VOL_L), c.left > 126 ? 127u : c.left);
        EXPECT_EQ(LHU(shadow(3) + 0), c.want_left);
        EXPECT_EQ(LHU(shadow(3) + 2), c.want_right);
        // Bits 0 and 1 mark the left and right volume as changed. The new values are in the shadow
        // registers, so both must be set for them to count.
        EXPECT_EQ(LBU(VOICE_PENDING + 3) & 3u, 3u);
        EXPECT_EQ(LHU(shadow(4) + 0), 0x1111u) << "a voice of another bank keeps its volume";
    }
    SW(RESERVED_VOICES, 1u << 3);
    SH(shadow(3) + 0, 0x2222);
    call(SEQ_VOLUME_SET, 0, 100, 100);
    EXPECT_EQ(LHU(shadow(3) + 0), 0x2222u) << "a reserved voice is skipped";
}

TEST_F(SoundSequenceVolume, MainVolumeReadStoresBothSidesAndTheOwner) {
    uint32_t s = slot(0, 1);
    SH(s + VOL_L, 11);
    SH(s + VOL_R, 22);
    // 0x100 is sequence 1 of set 0. The two addresses receive the left and the right volume as
    // halfwords.
    EXPECT_EQ(call(SEQ_VOLUME_GET, 0x100, 0x80110000u, 0x80110002u), 0x100u);
    EXPECT_EQ(LHU(0x80110000u), 11u);
    EXPECT_EQ(LHU(0x80110002u), 22u);
    EXPECT_EQ(LHU(CONTEXT_OWNER), 0x100u);
}

struct fade_tick {
    uint32_t volume;
    bool flag;
};

TEST_F(SoundSequenceVolume, FadesMoveTheMainVolumeTickByTick) {
    uint32_t s = slot(0, 0);
    // 64 over 8 ticks from 0: 8 a tick; the ninth run clears the flag.
    SH(s + VOL_L, 0);
    SH(s + VOL_R, 0);
    SH(s + FADE_TOTAL, 64);
    SW(s + FADE_DURATION, 8);
    SW(s + FLAGS, 0x010);
    // The flag is still set after the eighth run, though the volume has reached 64; the ninth run
    // finds the duration used up and just ends the fade.
    for (uint32_t t = 1; t <= 9; t++) {
        SCOPED_TRACE(t);
        call(FADE, 0, 0);
        uint32_t want = t <= 8 ? 8 * t : 64;
        EXPECT_EQ(LHU(s + VOL_L), want);
        EXPECT_EQ(LHU(s + VOL_R), want);
        EXPECT_EQ(LHU(s + LAST_L), want) << "copied into the last pair";
        EXPECT_EQ(LW(s + FLAGS) & 0x010u, t <= 8 ? 0x010u : 0u);
    }
    // 127 over 4 from 64: +31, then +32 reaches 127 and ends the fade at once.
    SH(s + VOL_L, 64);
    SH(s + VOL_R, 64);
    SH(s + FADE_TOTAL, 127);
    // Applied holds what the fade has added so far, and each run adds the difference to the new
    // total: 127 * 1 / 4 = 31, then 127 * 2 / 4 = 63, which is 32 more. Left over from the fade
    // before, it would distort the first increment.
    SH(s + FADE_APPLIED, 0);
    SW(s + FADE_DURATION, 4);
    SW(s + FADE_ELAPSED, 0);
    SW(s + FLAGS, 0x010);
    const fade_tick ticks[] = {{95, true}, {127, false}};
    for (const auto& t : ticks) {
        call(FADE, 0, 0);
        EXPECT_EQ(LHU(s + VOL_L), t.volume);
        EXPECT_EQ((LW(s + FLAGS) & 0x010u) != 0, t.flag);
    }
    // An increment that rounds to 0 only counts and copies.
    SH(s + VOL_L, 50);
    SH(s + FADE_TOTAL, 1);
    SH(s + FADE_APPLIED, 0);
    SW(s + FADE_DURATION, 100);
    SW(s + FADE_ELAPSED, 0);
    // Cleared so that the 50 below shows the copy is made even when the volume does not move.
    SH(s + LAST_L, 0);
    call(FADE, 0, 0);
    EXPECT_EQ(LHU(s + VOL_L), 50u);
    EXPECT_EQ(LW(s + FADE_ELAPSED), 1u);
    EXPECT_EQ(LHU(s + LAST_L), 50u);
}

TEST_F(SoundSequenceVolume, BothFadeFlagsRunTheFadeTwiceATick) {
    uint32_t s = play(0, 0, {0x90, 60, 64, 100});
    SH(s + VOL_L, 0);
    SH(s + VOL_R, 0);
    SH(s + FADE_TOTAL, 100);
    SW(s + FADE_DURATION, 10);
    // 0x031 is playing with both fade flags. Each flag runs the fade once, so one tick counts two
    // of the ten steps: 100 * 2 / 10 = 20.
    SW(s + FLAGS, 0x031);
    sandbox_call(SEQ_TICK);
    EXPECT_EQ(LW(s + FADE_ELAPSED), 2u);
    EXPECT_EQ(LHU(s + VOL_L), 20u);
}

// ---------------------------------------------------------------------------
// Tempo

struct tempo_step {
    uint32_t remaining, tempo;
    bool flags;
};

TEST_F(SoundSequencer, TempoChangesStepTowardsTheTarget) {
    uint32_t s = slot(0, 0);
    SH(s + RESOLUTION, 480);
    // A positive rate is a number of ticks per tempo unit: the tempo moves by 1 when the remaining
    // count is a multiple of 4.
    SH(s + TEMPO_RATE, 4);
    SW(s + TEMPO_REMAINING, 12);
    SW(s + TEMPO_FIELD, 100);
    SW(s + TARGET_TEMPO, 110);
    SW(s + FLAGS, 0x0C0);
    std::vector<tempo_step> got;
    // Entry i holds the state with 11 - i ticks remaining, so entries 3, 7 and 11 are the counts
    // 8, 4 and 0. The thirteenth call comes after the end.
    for (int i = 0; i < 13; i++) {
        call(TEMPO, 0, 0);
        got.push_back({LW(s + TEMPO_REMAINING), LW(s + TEMPO_FIELD), (LW(s + FLAGS) & 0x0C0u) != 0});
    }
    EXPECT_EQ(got[3].tempo, 101u) << "at count 8";
    EXPECT_EQ(got[7].tempo, 102u) << "at count 4";
    EXPECT_EQ(got[11].tempo, 103u) << "at count 0";
    EXPECT_FALSE(got[11].flags) << "the change ends at 0 short of the target";
    EXPECT_EQ(got[10].tempo, 102u);
    EXPECT_TRUE(got[10].flags);
    // The step follows the tempo: 103 * 480 * 10 / 3600 = 137 units a tick at 60 ticks a second.
    EXPECT_EQ(LHU(s + STEP), 103u * 480 * 10 / (60 * 60));

    SW(s + TEMPO_REMAINING, 100);
    // A negative rate moves the tempo by that many units each tick. From 110 another 5 would pass
    // 112, so the last move stops at the target and ends the change with ticks still remaining.
    SH(s + TEMPO_RATE, (uint16_t)-5);
    SW(s + TEMPO_FIELD, 100);
    SW(s + TARGET_TEMPO, 112);
    SW(s + FLAGS, 0x040);
    const uint32_t want[] = {105, 110, 112};
    for (uint32_t w : want) {
        call(TEMPO, 0, 0);
        EXPECT_EQ(LW(s + TEMPO_FIELD), w);
    }
    EXPECT_EQ(LW(s + FLAGS) & 0x040u, 0u) << "it ends when it reaches the target";
}

struct step_case {
    uint32_t tempo, resolution, rate, step;
};

TEST_F(SoundSequencer, TheStepIsTimeUnitsASoundTick) {
    // The step is tempo * resolution * 10 / (tick rate * 60), rounded down: 60 * 96 * 10 / 3000 =
    // 19. A zero in any of the three gives 1, so the clock keeps moving and a zero rate is not
    // divided by.
    const step_case cases[] = {{120, 480, 60, 160}, {0, 480, 60, 1}, {120, 0, 60, 1}, {120, 480, 0, 1}, {60, 96, 50, 19}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        uint32_t s = slot(0, 0);
        SH(s + RESOLUTION, c.resolution);
        SH(s + TEMPO_RATE, 1);
        SW(s + TEMPO_REMAINING, 5);
        SW(s + TEMPO_FIELD, c.tempo);
        // The target equals the tempo, so the call works out the step without changing the tempo
        // itself.
        SW(s + TARGET_TEMPO, c.tempo);
        SW(TICK_RATE, c.rate);
        call(TEMPO, 0, 0);
        EXPECT_EQ(LHU(s + STEP), c.step);
    }
    // Puts back the rate that the other tempo figures count on.
    SW(TICK_RATE, 60);
}

TEST_F(SoundSequencer, ATempoChangeWithNoTicksLeftOnlyEnds) {
    uint32_t s = slot(0, 0);
    SW(s + TEMPO_REMAINING, 0);
    SW(s + TEMPO_FIELD, 80);
    SH(s + STEP, 7);
    // Playing plus both tempo flags. With no ticks remaining, the flags go and playing stays; step
    // and tempo keep their planted values, so the step is not worked out again.
    SW(s + FLAGS, 0x0C1);
    call(TEMPO, 0, 0);
    EXPECT_EQ(LW(s + FLAGS), 0x001u);
    EXPECT_EQ(LHU(s + STEP), 7u);
    EXPECT_EQ(LW(s + TEMPO_FIELD), 80u);
}

TEST_F(SoundSequencer, BothTempoFlagsRunTheChangeTwiceATick) {
    uint32_t s = play(0, 0, {0x90, 60, 64, 100});
    SH(s + TEMPO_RATE, 1);
    SW(s + TEMPO_REMAINING, 10);
    SW(s + TEMPO_FIELD, 100);
    SW(s + TARGET_TEMPO, 200);
    SH(s + RESOLUTION, 480);
    // Each of the two tempo flags runs the change once. At a rate of 1 each run moves the tempo by
    // 1 and uses one tick, hence 102 and 8.
    SW(s + FLAGS, 0x0C1);
    sandbox_call(SEQ_TICK);
    EXPECT_EQ(LW(s + TEMPO_FIELD), 102u);
    EXPECT_EQ(LW(s + TEMPO_REMAINING), 8u);
}

TEST_F(SoundSequencer, ReleaseAdjustmentResetsToZero) {
    SH(RELEASE_ADJUST, 5);
    sandbox_call(RELEASE_RESET);
    EXPECT_EQ(LHU(RELEASE_ADJUST), 0u);
    // The play step is the time advance.
    uint32_t s = play(0, 0, {0x90, 60, 64, 3});
    call(PLAY_STEP, 0, 0);
    EXPECT_EQ(seen.size(), 1u);
    // The delta of 3 ticks is 30 units, and the step of 10 comes off in the same call.
    EXPECT_EQ(LW(s + WAIT), 30u - 10);
    // The chained start on its own.
    SW(s + FLAGS, 0x30E);
    SB(s + PASSES, 4);
    SW(s + READ, 0);
    call(CHAINED_START, 0, 0);
    EXPECT_EQ(LW(s + FLAGS), 0x001u);
    EXPECT_EQ(LW(s + READ), DATA);
    EXPECT_EQ(LBU(s + LIMIT), 1u);
    // The end of a pass, called on its own with an ignored a2.
    call(END_OF_PASS, 0, 0, 0x99);
    EXPECT_EQ(LW(s + FLAGS), 0x204u);
    // Key-off by owner on its own.
    SH(record(9) + 16, 0x0201);
    SH(KEYOFF_LOW, 0);
    call(OWNER_KEY_OFF, 0x0201);
    EXPECT_EQ(LHU(KEYOFF_LOW), 1u << 9);
    // Mute and unmute on their own.
    SW(s + FLAGS, 0x00A);
    call(MUTE, 0, 0);
    call(UNMUTE, 0, 0);
    EXPECT_EQ(LW(s + FLAGS), 0u);
    EXPECT_EQ(LBU(s + SOUNDING), 1u);
}

} // namespace

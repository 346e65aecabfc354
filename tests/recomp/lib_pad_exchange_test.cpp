// The controller driver's serial exchange on the real runtime: the kernel walks its
// interrupt chains at every vertical blank, the driver's entry polls both ports over the
// emulated serial port (the runtime's digital pad, or the scripted controller model), the
// time-outs run on root counter 2, and the interrupt manager ends the interrupt.
//
// Figures: a vertical blank every 564,480 clocks; the emulated controller acknowledges a
// byte 400 clocks after it; time-outs count units of 8 clocks: select delay 145 units (80
// for type 8), 60 before the command byte, acknowledge limits 400 and 430, release waits 60.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/bios.h"
#include "runtime/core/io.h"
#include "tests/recomp/lib_pad_support.h"
#include "tests/support/functable_edit.h"
#include "tests/support/guest_data.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"
#include "tests/support/wait_compare.h"

extern uint32_t psx_prof_800b4284; // calls of the time-out check

using namespace pad;

namespace {

using bytes = std::vector<uint8_t>;

class PadExchange : public ::testing::Test {
protected:
    void SetUp() override {
        runtime_reset();
        model_install();
    }
    // The exchanges on a port during blank k's poll.
    std::vector<model_exchange> during(int port, uint64_t k) {
        std::vector<model_exchange> v;
        for (const model_exchange* e : exchanges_in_blank(port, k)) v.push_back(*e);
        return v;
    }
    // Runs the emulated pad on port 1 through detection (13 blanks), so that every later
    // blank sends the read command.
    void past_detection() {
        init_and_start();
        after_blank(14);
        ASSERT_EQ(field8(0, rec::CONFIG_STEP), 255u);
        ASSERT_EQ(field8(0, rec::PORT_STATE), 2u);
    }
};

// ---------------------------------------------------------------------------
// The poll of every vertical blank

// With the pad on port 1 and nothing on port 2, each blank reads port 1 with the read
// command and ends port 2 by its acknowledge time-out in the same blank. The receive area
// holds this blank's reply; the game's buffer the previous one (without a pad on port 2 the
// reply is taken at port 1's next preparation). The baud divider is at its normal value.
TEST_F(PadExchange, EveryBlankReadsThePadOnPort1AndTimesOutTheEmptyPort2) {
    plug_pad(0, 0x0000);
    past_detection();
    uint16_t previous = 0x0000;
    for (uint64_t k = 15; k < 22; k++) {
        SCOPED_TRACE(k);
        uint16_t bits = (uint16_t)(0x1111u * (k - 14) + 0x0100u);
        plug_pad(0, bits);
        after_blank(k);
        auto p1 = during(0, k), p2 = during(1, k);
        ASSERT_EQ(p1.size(), 1u);
        ASSERT_EQ(p2.size(), 1u);
        bytes want_reply = {0xFF, 0x41, 0x5A};
        for (uint8_t b : buttons_sent(bits)) want_reply.push_back(b);
        EXPECT_EQ(p1[0].sent, (bytes{0x01, 0x42, 0x00, 0x00, 0x00}));
        EXPECT_EQ(p1[0].replied, want_reply);
        EXPECT_EQ(p2[0].sent, (bytes{0x01})) << "the address byte is never acknowledged";
        EXPECT_LT(p1[0].ended_at, p2[0].selected_at) << "port 1 to its end, then port 2";
        EXPECT_GE(p2[0].ended_at, p2[0].at[0] + ACK_LIMIT_CLOCKS);
        EXPECT_LT(p2[0].ended_at, p2[0].at[0] + ACK_LIMIT_CLOCKS + 600) << "ended by the 400-unit time-out";

        bytes rx = guest_read(RX_AREA[0], 4);
        bytes want_rx = {0x41, 0x5A};
        for (uint8_t b : buttons_sent(bits)) want_rx.push_back(b);
        EXPECT_EQ(rx, want_rx);
        EXPECT_EQ(field8(0, rec::RX_COUNT), 4u);
        bytes want_buffer = {0x00, 0x41};
        for (uint8_t b : buttons_sent(previous)) want_buffer.push_back(b);
        EXPECT_EQ(buffer_bytes(0, 4), want_buffer);
        EXPECT_EQ(buffer_bytes(1, 2), (bytes{0xFF, 0x00}));
        EXPECT_EQ(LHU(SIO_BAUD), 0x88u);
        EXPECT_EQ(LHU(SIO_CTRL), 0u) << "deselected";
        EXPECT_EQ(LW(CURRENT_PORT), 2u);
        previous = bits;
    }
}

// The exchange's timing: the address byte after the 145-unit select delay, the command byte
// 60 units after the address byte's acknowledge, each later byte after its acknowledge; a
// pad's poll takes at least 3,240 clocks.
TEST_F(PadExchange, PollTimingFollowsTheSelectDelayAndTheAcknowledges) {
    plug_pad(0, 0);
    past_detection();
    after_blank(15);
    auto e = during(0, 15);
    ASSERT_EQ(e.size(), 1u);
    const model_exchange& x = e[0];
    ASSERT_EQ(x.at.size(), 5u);
    EXPECT_GE(x.at[0], x.selected_at + SELECT_DELAY_CLOCKS);
    EXPECT_LT(x.at[0], x.selected_at + SELECT_DELAY_CLOCKS + 200);
    EXPECT_GE(x.at[1], x.at[0] + PAD_ACK_CLOCKS + COMMAND_WAIT_CLOCKS);
    EXPECT_LT(x.at[1], x.at[0] + PAD_ACK_CLOCKS + COMMAND_WAIT_CLOCKS + 300);
    for (int i = 2; i < 5; i++) {
        EXPECT_GE(x.at[(size_t)i], x.at[(size_t)i - 1] + PAD_ACK_CLOCKS);
        EXPECT_LT(x.at[(size_t)i], x.at[(size_t)i - 1] + PAD_ACK_CLOCKS + 300);
    }
    EXPECT_GE(x.at[4] - x.selected_at, SELECT_DELAY_CLOCKS + 4 * PAD_ACK_CLOCKS + COMMAND_WAIT_CLOCKS);
    EXPECT_EQ(x.acked, (std::vector<bool>{true, true, true, true, false})) << "the last byte is not acknowledged";
}

// With pads on both ports, port 1's reply is handed over during port 2's data phase in the
// same blank; port 2's during port 1's data phase at the next blank.
TEST_F(PadExchange, PadsOnBothPortsHandPort1OverInTheSameBlankAndPort2AtTheNext) {
    plug_pad(0, 0);
    plug_pad(1, 0);
    init_and_start();
    after_blank(14);
    ASSERT_EQ(field8(1, rec::CONFIG_STEP), 255u);
    uint16_t previous2 = 0;
    for (uint64_t k = 15; k < 19; k++) {
        SCOPED_TRACE(k);
        uint16_t bits1 = (uint16_t)(0x0101u * k), bits2 = (uint16_t)(0x1010u * k + 1);
        plug_pad(0, bits1);
        plug_pad(1, bits2);
        after_blank(k);
        EXPECT_EQ(during(0, k).size(), 1u);
        EXPECT_EQ(during(1, k).size(), 1u);
        bytes want1 = {0x00, 0x41}, want2 = {0x00, 0x41};
        for (uint8_t b : buttons_sent(bits1)) want1.push_back(b);
        for (uint8_t b : buttons_sent(previous2)) want2.push_back(b);
        EXPECT_EQ(buffer_bytes(0, 4), want1);
        EXPECT_EQ(buffer_bytes(1, 4), want2);
        previous2 = bits2;
    }
}

// A controller found still selected at a blank is deselected and that blank polls nothing
// (the idle counters do not move either); the next blank polls normally.
TEST_F(PadExchange, SelectBitFoundSetSkipsThatBlank) {
    plug_pad(0, 0);
    init_and_start();
    after_blank(3);
    SH(SIO_CTRL, 0x1003);
    uint32_t idle2 = LW(IDLE_FRAMES_2);
    after_blank(4);
    EXPECT_TRUE(during(0, 4).empty());
    EXPECT_TRUE(during(1, 4).empty());
    EXPECT_EQ(LHU(SIO_CTRL), 0u);
    EXPECT_EQ(LW(IDLE_FRAMES_2), idle2);
    after_blank(5);
    EXPECT_EQ(during(0, 5).size(), 1u);
    EXPECT_EQ(during(1, 5).size(), 1u);
}

// The polled range and the running word decide which ports are exchanged. Port 1 counts idle
// blanks while the first polled port is not 0, port 2 while the last is 0; at most 150.
struct range_case {
    int32_t first, last;
    bool running;
    bool port1, port2;       // exchanged at every blank
    uint32_t idle1, idle2;   // after five blanks, from 0 and from 148
};
const range_case range_cases[] = {
    {0, 1, true, true, true, 0, 0},   {1, 1, true, false, true, 5, 0},  {0, 0, true, true, false, 0, 5},
    {1, 0, true, false, false, 5, 5}, {0, 1, false, false, false, 0, 0}, {0, -1, true, false, false, 0, 0},
};

TEST_F(PadExchange, PolledRangeAndRunningWordDecideWhatIsExchanged) {
    for (const auto& c : range_cases) {
        SCOPED_TRACE(::testing::Message() << c.first << ".." << c.last << (c.running ? "" : " stopped"));
        for (uint32_t idle_start : {0u, 148u}) {
            SetUp();
            plant_driver_data(c.first, c.last);
            plug_pad(0, 0);
            plug_pad(1, 0);
            init_and_start();
            if (!c.running) SW(RUNNING, 0);
            SW(IDLE_FRAMES_1, idle_start);
            SW(IDLE_FRAMES_2, idle_start);
            after_blank(5);
            for (uint64_t k = 1; k <= 5; k++) {
                EXPECT_EQ(during(0, k).size(), c.port1 ? 1u : 0u) << k;
                EXPECT_EQ(during(1, k).size(), c.port2 ? 1u : 0u) << k;
            }
            uint32_t cap = 150;
            EXPECT_EQ(LW(IDLE_FRAMES_1), std::min(idle_start + c.idle1, c.idle1 ? cap : idle_start));
            EXPECT_EQ(LW(IDLE_FRAMES_2), std::min(idle_start + c.idle2, c.idle2 ? cap : idle_start));
        }
    }
}

// The exchange runs the routines the step table names: with steps 1 and 2 swapped the byte
// after the address is the third byte 0x00, which the digital pad does not answer.
TEST_F(PadExchange, ExchangeFollowsThePlantedStepTable) {
    guest_data_plant_values("pad_exchange_steps", {STEPS[0], STEPS[2], STEPS[1], STEPS[3], STEPS[4]});
    plug_pad(0, 0);
    init_and_start();
    after_blank(1);
    auto e = during(0, 1);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].sent, (bytes{0x01, 0x00}));
    EXPECT_EQ(field32(0, rec::MISS_COUNT), 1u);
    EXPECT_EQ(buffer_bytes(0, 2), (bytes{0xFF, 0x00}));

    SetUp();
    plug_pad(0, 0x0F0F);
    init_and_start();
    after_blank(1);
    e = during(0, 1);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].sent, (bytes{0x01, 0x42, 0x00, 0x00, 0x00})) << "the table as loaded";
    EXPECT_EQ(field32(0, rec::MISS_COUNT), 0u);
}

// ---------------------------------------------------------------------------
// Time-outs on root counter 2

struct timeout_case {
    const char* what;
    uint32_t mode, target; // counter 2's mode and target
    uint32_t start, now;   // counter values
    uint32_t units;        // units elapsed
};
const timeout_case timeout_cases[] = {
    {"system clock, no wrap", 0x0000, 0, 0x0100, 0x0420, 100},
    {"system clock, wrap at 0x10000", 0x0000, 0, 0xFFF0, 0x0010, 4},
    {"system clock, wrap at the target", 0x0008, 0x1000, 0x0FF0, 0x0010, 4},
    {"one-eighth clock, no wrap", 0x0200, 0, 0x0100, 0x0164, 100},
    {"one-eighth clock, wrap at 0x10000", 0x0200, 0, 0xFFF0, 0x0010, 32},
    {"one-eighth clock, wrap at the target", 0x0208, 0x0800, 0x07F0, 0x0010, 32},
    {"system clock, longest limit across a wrap", 0x0000, 0, 0xE000, 0x1E80, 2000},
};

// The time-out counts units of 8 clocks with either clock setting and allows one wrap of the
// counter (at its target, or at 0x10000 without one).
TEST_F(PadExchange, TimeOutsCountUnitsAcrossACounterWrapWithEitherClock) {
    for (const auto& c : timeout_cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t limit : {c.units - 1, c.units, c.units + 2}) {
            SH(T2_MODE, c.mode);
            SH(T2_TARGET, c.target);
            SH(T2_VALUE, c.start);
            call(TIMEOUT_START, limit);
            EXPECT_EQ(LW(TIMEOUT_LIMIT_WORD), limit);
            EXPECT_EQ(LW(TIMEOUT_START_WORD), c.start) << "the counter's value at the start";
            SH(T2_VALUE, c.now);
            EXPECT_EQ(call(TIMEOUT_TEST), limit <= c.units ? 1u : 0u) << limit;
        }
    }
}

// The whole exchange keeps its timing with counter 2 on the one-eighth clock (to the clock's
// tick of 8 clocks).
TEST_F(PadExchange, PollKeepsItsTimingWithCounter2OnTheOneEighthClock) {
    SH(T2_MODE, 0x0200);
    plug_pad(0, 0);
    past_detection();
    after_blank(15);
    auto e = during(0, 15), empty = during(1, 15);
    ASSERT_EQ(e.size(), 1u);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(e[0].sent.size(), 5u);
    EXPECT_GE(e[0].at[0], e[0].selected_at + SELECT_DELAY_CLOCKS - CLOCKS_PER_UNIT);
    EXPECT_LT(e[0].at[0], e[0].selected_at + SELECT_DELAY_CLOCKS + 200);
    EXPECT_GE(empty[0].ended_at, empty[0].at[0] + ACK_LIMIT_CLOCKS - CLOCKS_PER_UNIT);
    EXPECT_LT(empty[0].ended_at, empty[0].at[0] + ACK_LIMIT_CLOCKS + 600);
}

// ---------------------------------------------------------------------------
// The ID byte and the length of the reply

struct length_case {
    uint32_t id, remaining;
};
const length_case length_cases[] = {{0x41, 2}, {0x73, 6}, {0xF3, 6}, {0x12, 4}, {0x4F, 30}, {0x80, 32}, {0x40, 32}};

TEST_F(PadExchange, IdByteGivesTheNumberOfDataBytes) {
    for (const auto& c : length_cases) {
        SCOPED_TRACE(c.id);
        sandbox_fake(SEND_HEAD, [&](const sandbox_args& a) {
            EXPECT_EQ(a.a[0], RECORD[0]);
            EXPECT_EQ(a.a[1], 0u) << "the third byte";
            R[2] = c.id;
        });
        SW(DATA_REMAINING, 99);
        EXPECT_EQ(call(STEPS[2], RECORD[0]), 0u);
        EXPECT_EQ(LW(DATA_REMAINING), c.remaining);
    }
    sandbox_fake(SEND_HEAD, [](const sandbox_args&) { R[2] = 0xFFFFFFFEu; });
    SW(DATA_REMAINING, 99);
    EXPECT_EQ(call(STEPS[2], RECORD[0]), 0xFFFFFFFEu) << "a failure passes through";
    EXPECT_EQ(LW(DATA_REMAINING), 99u);
}

// ---------------------------------------------------------------------------
// Failures: each ends the port at once with its code, and the other port is still polled.

std::vector<uint32_t> codes;
void T_next_port(void) { T_ENTRY(807f0100);
    codes.push_back(R[4]);
    psx_call(OP_NEXT_PORT);
}

struct failure_case {
    const char* what;
    std::function<void(model_controller&)> fault;
    uint32_t code;
    size_t bytes_sent;
    uint64_t ends_after; // clocks after the last byte sent, at least
};

TEST_F(PadExchange, FailuresEndThePortWithTheirCodes) {
    const failure_case cases[] = {
        {"no controller", [](model_controller& m) { m.present = false; }, 0xFFFFFFFEu, 1, ACK_LIMIT_CLOCKS},
        {"acknowledge line held", [](model_controller& m) { m.held_ack_line = true; }, 0xFFFFFFFDu, 1, RELEASE_CLOCKS},
        {"marker neither 0x5A nor 0",
         [](model_controller& m) { m.on_head = [](uint8_t, bytes& h) { h[1] = 0x33; }; }, 0xFFFFFFFCu, 4, 0},
        {"no acknowledge before a data byte", [](model_controller& m) { m.ack_bytes = 3; }, 0xFFFFFFECu, 4,
         DATA_ACK_LIMIT_CLOCKS},
        {"no acknowledge after the command byte", [](model_controller& m) { m.ack_bytes = 1; }, 0xFFFFFFFEu, 2,
         ACK_LIMIT_CLOCKS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        functable_add(0x807F0100u, T_next_port);
        model(0).modelled = true;
        c.fault(model(0));
        plug_pad(1, 0);
        init_and_start();
        SW(W_NEXT_PORT, 0x807F0100u);
        codes.clear();
        after_blank(1);
        auto e = during(0, 1);
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].sent.size(), c.bytes_sent);
        EXPECT_GE(e[0].ended_at, e[0].at.back() + c.ends_after);
        EXPECT_LT(e[0].ended_at, e[0].at.back() + c.ends_after + 800) << "ended by that time-out";
        ASSERT_GE(codes.size(), 1u);
        EXPECT_EQ(codes[0], c.code);
        EXPECT_EQ(field32(0, rec::MISS_COUNT), 1u);
        EXPECT_EQ(buffer_bytes(0, 2), (bytes{0xFF, 0x00})) << "no configuration under way: marked at once";
        EXPECT_EQ(during(1, 1).size(), 1u) << "port 2 is still polled";
        EXPECT_EQ(codes.back(), 0u) << "port 2's exchange completes";
    }
}

// A marker byte of 0 is accepted in place of 0x5A.
TEST_F(PadExchange, ZeroMarkerIsAcceptedInPlaceOf5A) {
    model(0).modelled = true;
    model(0).on_head = [](uint8_t, bytes& h) { h[1] = 0x00; };
    init_and_start();
    after_blank(1);
    auto e = during(0, 1);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].sent.size(), 5u) << "the exchange runs to its end";
    EXPECT_EQ(LW(REPLY_PENDING), 0u);
    EXPECT_EQ(guest_read(RX_AREA[0], 2), (bytes{0x41, 0x00}));
}

// An interrupt request that will not clear at the preparation runs the recovery sequence: a
// dummy exchange of the address byte, the read command and the address byte again, storing
// nothing; the port counts as failed and the other port is still polled.
TEST_F(PadExchange, StandingInterruptRequestRunsTheRecoverySequence) {
    functable_add(0x807F0100u, T_next_port);
    model(0).modelled = true;
    model(0).stuck_request = true;
    plug_pad(1, 0);
    init_and_start();
    SW(W_NEXT_PORT, 0x807F0100u);
    codes.clear();
    SB(RX_AREA[0], 0x77);
    for (uint64_t k = 1; k <= 2; k++) {
        after_blank(k);
        auto e = during(0, k);
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].sent, (bytes{0x01, 0x42, 0x01}));
        EXPECT_EQ(e[0].replied, (bytes{0xFF, 0x41, 0x5A}));
        EXPECT_EQ(LBU(RX_AREA[0]), 0x77u) << "nothing stored";
        EXPECT_EQ(field32(0, rec::MISS_COUNT), (uint32_t)k);
        EXPECT_EQ(during(1, k).size(), 1u);
    }
    // Port 2's pad answered the read at blank 1, so blank 2 sends it 0x43, which it ignores.
    EXPECT_EQ(codes, (std::vector<uint32_t>{0xFFFF, 0, 0xFFFF, 0xFFFFFFFEu}));
}

// In the recovery sequence the release wait after the address byte lasts 2,000 units.
TEST_F(PadExchange, RecoveryWaitsTwoThousandUnitsForTheLineToBeReleased) {
    model(0).modelled = true;
    model(0).stuck_request = true;
    model(0).held_ack_line = true;
    init_and_start();
    after_blank(1);
    auto e = during(0, 1);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].sent, (bytes{0x01}));
    EXPECT_GE(e[0].ended_at, e[0].at[0] + 2000 * CLOCKS_PER_UNIT);
    EXPECT_LT(e[0].ended_at, e[0].at[0] + 2000 * CLOCKS_PER_UNIT + 800);
    EXPECT_EQ(field32(0, rec::MISS_COUNT), 1u);
}

// A type-8 reply (ID 0x80, 32 data bytes): once the type is known the select delay is 80
// units and the command byte follows its acknowledge without the 60-unit wait; the ID switches
// the baud divider to 0x0022 for the third byte, 0x0088 returns for the bytes up to the eighth
// and 0x0022 holds from then on; after the poll the divider is 0x0088 again. The game's buffer
// gets all 32 data bytes.
TEST_F(PadExchange, TypeEightRepliesRunFastAndLeaveTheBaudNormal) {
    model(0).modelled = true;
    model(0).id = 0x80;
    model(0).data.clear();
    for (int i = 0; i < 32; i++) model(0).data.push_back((uint8_t)(0xA0 + i));
    init_and_start();
    after_blank(14);
    ASSERT_EQ(field8(0, rec::CONTROLLER_TYPE), 8u);
    ASSERT_EQ(field8(0, rec::CONFIG_STEP), 255u);
    after_blank(15);
    auto e = during(0, 15);
    ASSERT_EQ(e.size(), 1u);
    const model_exchange& x = e[0];
    ASSERT_EQ(x.sent.size(), 35u);
    EXPECT_GE(x.at[0], x.selected_at + FAST_SELECT_CLOCKS);
    EXPECT_LT(x.at[0], x.selected_at + SELECT_DELAY_CLOCKS);
    EXPECT_LT(x.at[1], x.at[0] + PAD_ACK_CLOCKS + COMMAND_WAIT_CLOCKS) << "no wait before the command";
    std::vector<uint16_t> want = {0x88, 0x88, 0x22, 0x88};
    for (int i = 1; i <= 7; i++) want.push_back(0x88);
    for (int i = 8; i < 32; i++) want.push_back(0x22);
    EXPECT_EQ(x.baud, want);
    EXPECT_EQ(LHU(SIO_BAUD), 0x88u);
    EXPECT_EQ(field8(0, rec::RX_COUNT), 34u);
    after_blank(16);
    bytes buffer = buffer_bytes(0, 34);
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(buffer[1], 0x80);
    EXPECT_EQ(bytes(buffer.begin() + 2, buffer.end()), model(0).data);
    EXPECT_EQ(buffer_bytes(1, 2), (bytes{0xFF, 0x00})) << "port 2's buffer, right after it, is untouched";
}

// ---------------------------------------------------------------------------
// Hooks

std::vector<std::pair<uint32_t, uint32_t>> hook_calls; // (hook, a0)
void T_hook_a(void) { T_ENTRY(807f0200); hook_calls.push_back({0xA, R[4]}); }
void T_hook_b(void) { T_ENTRY(807f0240); hook_calls.push_back({0xB, R[4]}); }
void T_vblank_hook(void) { T_ENTRY(807f0280); hook_calls.push_back({0xC, LW(CURRENT_PORT)}); }

// With the poll hooks enabled, the first polled port's command byte is preceded by both
// hooks, the first with the record in a0; the vertical-blank hook runs at every blank before
// the poll.
TEST_F(PadExchange, HooksRunAtTheirPoints) {
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        SetUp();
        functable_add(0x807F0200u, T_hook_a);
        functable_add(0x807F0240u, T_hook_b);
        functable_add(0x807F0280u, T_vblank_hook);
        guest_data_plant_values("pad_poll_hook_a", {0x807F0200u});
        guest_data_plant_values("pad_poll_hook_b", {0x807F0240u});
        guest_data_plant_values("pad_vblank_hook", {0x807F0280u});
        guest_data_plant_values("pad_poll_hook_enable", {enabled ? 1u : 0u});
        plug_pad(0, 0);
        plug_pad(1, 0);
        init_and_start();
        hook_calls.clear();
        after_blank(1);
        after_blank(2);
        ASSERT_GE(hook_calls.size(), 2u);
        EXPECT_EQ(hook_calls[0].first, 0xCu);
        if (enabled) {
            ASSERT_EQ(hook_calls.size(), 6u);
            EXPECT_EQ(hook_calls[1], (std::pair<uint32_t, uint32_t>{0xA, RECORD[0]}));
            EXPECT_EQ(hook_calls[2].first, 0xBu);
            EXPECT_EQ(hook_calls[3].first, 0xCu);
        } else {
            EXPECT_EQ(hook_calls.size(), 2u) << "only the vertical-blank hook";
        }
    }
}

// ---------------------------------------------------------------------------
// Hand-over of waiting replies

std::vector<std::pair<char, uint32_t>> handed; // ('T' take or 'L' latch, record)
void T_take(void) { T_ENTRY(807f0300); handed.push_back({'T', R[4]}); }
void T_latch(void) { T_ENTRY(807f0340); handed.push_back({'L', R[4]}); }

struct handover_case {
    int32_t pending2; // port 2's initial pending-reply word
    std::vector<std::pair<char, int>> want; // record: 0 port 1, 1 port 2, 10 + k sub-port k
};

// Port 2's waiting replies are handed over in the gap of port 1's data phase by the countdown
// of the pending word (a count of 2 stays there), the rest at port 2's preparation; port 1's
// own reply in port 2's data phase.
TEST_F(PadExchange, WaitingRepliesAreHandedOverByTheCountdown) {
    constexpr uint32_t SUBPORTS = 0x80150000u;
    const handover_case cases[] = {
        {-1, {{'T', 0}, {'L', 0}}},
        {0, {{'T', 1}, {'L', 1}, {'T', 0}, {'L', 0}}},
        {1, {{'T', 10}, {'T', 1}, {'L', 1}, {'T', 0}, {'L', 0}}},
        {2, {{'T', 11}, {'T', 11}, {'T', 10}, {'T', 1}, {'L', 1}, {'T', 0}, {'L', 0}}},
        {3, {{'T', 12}, {'T', 11}, {'T', 10}, {'T', 1}, {'L', 1}, {'T', 0}, {'L', 0}}},
        {4, {{'T', 13}, {'T', 12}, {'T', 11}, {'T', 10}, {'T', 1}, {'L', 1}, {'T', 0}, {'L', 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pending2);
        SetUp();
        plant_driver_data(0, 1, -1, c.pending2);
        functable_add(0x807F0300u, T_take);
        functable_add(0x807F0340u, T_latch);
        plug_pad(0, 0);
        plug_pad(1, 0);
        init_and_start();
        SW(RECORD[1] + rec::ADAPTER_PORTS, SUBPORTS);
        SW(W_TAKE_REPLY, 0x807F0300u);
        SW(W_LATCH, 0x807F0340u);
        handed.clear();
        after_blank(1);
        std::vector<std::pair<char, uint32_t>> want;
        for (const auto& w : c.want)
            want.push_back({w.first, w.second >= 10 ? SUBPORTS + rec::SIZE * (uint32_t)(w.second - 10) : RECORD[w.second]});
        EXPECT_EQ(handed, want);
        EXPECT_EQ((int32_t)LW(REPLY_PENDING + 4), 0) << "port 2's own reply now waits";
    }
}

// ---------------------------------------------------------------------------
// The waits charged a stretch at a time

// Without the model the bus is unobserved, so the driver's waits charge their passes a stretch
// at a time. Each wait runs both ways from the same start: root counter 2's clock and value
// (wrapping at 0x10000 or at its target inside the wait), where in the frame (a vertical blank
// and its interrupt inside the wait), the half cycle, and when the acknowledge comes (the
// pad's own 400 clocks after the byte, late, after the limit, or never); the events, the clock,
// RAM and the registers must come out the same, and the stretched run must have run few of the
// time-out check's calls.
struct wait_start {
    const char* what;
    uint32_t mode, target, value; // root counter 2
    uint64_t from;                // clocks after blank 2
    uint32_t half;
};
const wait_start wait_starts[] = {
    {"system clock", 0x0000, 0, 0x1000, 20000, 0},
    {"system clock wrapping at 0x10000", 0x0000, 0, 0xFF80, 20000, 1},
    {"one-eighth clock wrapping at 0x10000", 0x0200, 0, 0xFFFC, 20000, 1},
    {"wrapping at its target 0x9000", 0x0008, 0x9000, 0x8FC0, 20000, 0},
    {"a vertical blank inside the wait", 0x0000, 0, 0x2000, PSX_VBLANK_CYCLES - 1500, 1},
};

enum class ack_at { pad, late, after_limit, never };
const char* ack_name(ack_at a) {
    switch (a) {
    case ack_at::pad: return "the pad's acknowledge";
    case ack_at::late: return "a late acknowledge";
    case ack_at::after_limit: return "an acknowledge after the limit";
    default: return "no acknowledge";
    }
}
constexpr ack_at acks[] = {ack_at::pad, ack_at::late, ack_at::after_limit, ack_at::never};

constexpr uint32_t CODE_NO_ACK = 0xFFFFFFFEu, CODE_NO_DATA_ACK = 0xFFFFFFECu;
constexpr uint32_t NO_ANSWER = 0xFF;
constexpr uint32_t ADDRESS_BYTE = 0x01, READ_COMMAND = 0x42;
constexpr uint32_t HELD_SIO = 0x80108200u; // serial registers in RAM with the acknowledge line held

class PadWaits : public ::testing::Test {
protected:
    void SetUp() override { runtime_reset(); }
    // A fresh machine at the start, port 1 selected, with the pad where it acknowledges.
    static void start(const wait_start& s, bool pad) {
        runtime_reset();
        if (pad) plug_pad(0, 0);
        SW(RECORD[0] + rec::RX_AREA, RX_AREA[0]);
        SW(RECORD[0] + rec::TX_AREA, TX_AREA[0]);
        idle_to(blank(2) + s.from);
        SH(T2_MODE, s.mode);
        SH(T2_TARGET, s.target);
        SH(T2_VALUE, s.value);
        SH(SIO_CTRL, 0x0040);
        SH(SIO_CTRL, 0);
        SH(SIO_MODE, 0x000D);
        SH(SIO_BAUD, 0x0088);
        SH(SIO_CTRL, 0x1003);
        ASSERT_EQ(psx_hooks.io_read, psx_io_read) << "nothing watches the bus";
        psx_instruction_half = s.half;
    }
    // The address byte sent, its acknowledge as the case has it.
    static void address_sent(ack_at a) {
        SB(SIO_DATA, ADDRESS_BYTE);
        if (a == ack_at::late) io_state.joy_ack_at = psx_cycles + ACK_LIMIT_CLOCKS - 300;
        if (a == ack_at::after_limit) io_state.joy_ack_at = psx_cycles + DATA_ACK_LIMIT_CLOCKS + 2000;
    }
    // Runs `wait` both ways from `prepare`, noting the time-out check's calls of each run
    // (the pass-by-pass run's first).
    static wait_outcome both_ways(const std::function<void()>& prepare, const std::function<void()>& wait,
                                  std::vector<uint32_t>* calls) {
        return expect_same_wait(prepare, [&] {
            const uint32_t before = psx_prof_800b4284;
            wait();
            calls->push_back(psx_prof_800b4284 - before);
        });
    }
    static void expect_few_passes_run(const std::vector<uint32_t>& calls) {
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_GT(calls[0], 20u) << "the wait's passes, run out";
        EXPECT_LT(calls[1] * 4, calls[0]) << "charged a stretch at a time";
    }
};

// The select delay's wait (the address byte's send): ends by its time-out alone.
TEST_F(PadWaits, SelectDelayEndsWhereItsPassesRunOutOneByOneEnd) {
    for (const wait_start& s : wait_starts) {
        SCOPED_TRACE(s.what);
        std::vector<uint32_t> calls;
        auto prepare = [&] {
            start(s, false);
            call(TIMEOUT_START, 145);
        };
        wait_outcome loop = both_ways(prepare, [] { call(SEND_DATA, RECORD[0], 0xFFFFFFFEu); }, &calls);
        expect_few_passes_run(calls);
        EXPECT_EQ(loop.regs[2], NO_ANSWER) << "the stale byte";
    }
}

// The same from each cycle and half cycle across a few passes: the blank then falls at each
// point of a pass, before the time-out check's own event point and after it.
TEST_F(PadWaits, SelectDelayTakesTheBlankWhereverItFallsInAPass) {
    for (uint64_t shift = 0; shift < 48; shift++) {
        SCOPED_TRACE(shift);
        const wait_start s{"a blank inside the wait", 0x0000, 0, 0x2000, PSX_VBLANK_CYCLES - 600 + shift / 2,
                           (uint32_t)(shift & 1)};
        auto prepare = [&] {
            start(s, false);
            call(TIMEOUT_START, 145);
        };
        expect_same_wait(prepare, [] { call(SEND_DATA, RECORD[0], 0xFFFFFFFEu); });
    }
}

// The acknowledge wait of the exchange's head (its check made inline), then the 60 units before
// the command byte where the acknowledge came.
TEST_F(PadWaits, HeadAcknowledgeWaitEndsWhereItsPassesRunOutOneByOneEnd) {
    for (const wait_start& s : wait_starts) {
        for (ack_at a : acks) {
            SCOPED_TRACE(::testing::Message() << s.what << ", " << ack_name(a));
            std::vector<uint32_t> calls;
            auto prepare = [&] {
                start(s, a != ack_at::never);
                SW(EXCHANGE_STEP, 2);
                SB(RECORD[0] + rec::RX_COUNT, 255);
                address_sent(a);
            };
            wait_outcome loop = both_ways(prepare, [] { call(SEND_HEAD, RECORD[0], READ_COMMAND); }, &calls);
            const bool acked = a == ack_at::pad || a == ack_at::late;
            EXPECT_EQ(loop.regs[2], acked ? NO_ANSWER : CODE_NO_ACK);
            if (acked) expect_few_passes_run(calls);
        }
    }
}

// The data byte's wait for the acknowledge interrupt, through the check's slot.
TEST_F(PadWaits, InterruptWaitEndsWhereItsPassesRunOutOneByOneEnd) {
    for (const wait_start& s : wait_starts) {
        for (ack_at a : acks) {
            SCOPED_TRACE(::testing::Message() << s.what << ", " << ack_name(a));
            std::vector<uint32_t> calls;
            auto prepare = [&] {
                start(s, a != ack_at::never);
                address_sent(a);
            };
            wait_outcome loop = both_ways(prepare, [] { call(SEND_DATA, RECORD[0], 0x00); }, &calls);
            const bool acked = a == ack_at::pad || a == ack_at::late;
            EXPECT_EQ(loop.regs[2], acked ? NO_ANSWER : CODE_NO_DATA_ACK);
            if (a != ack_at::pad) expect_few_passes_run(calls);
        }
    }
}

// The release wait with the acknowledge line held for good (the serial registers' word pointed
// at RAM): it ends by the 60-unit time-out.
TEST_F(PadWaits, ReleaseWaitOnAHeldLineEndsWhereItsPassesRunOutOneByOneEnd) {
    for (const wait_start& s : wait_starts) {
        SCOPED_TRACE(s.what);
        std::vector<uint32_t> calls;
        auto prepare = [&] {
            start(s, false);
            guest_data_plant_values("pad_sio_regs", {HELD_SIO});
            SH(HELD_SIO + 4, 0x0080);
            call(TIMEOUT_START, 60);
        };
        wait_outcome loop = both_ways(prepare, [] { call(RELEASE_WAIT); }, &calls);
        expect_few_passes_run(calls);
        EXPECT_EQ(loop.regs[2], 0u) << "the line stayed held";
    }
}

// A double in the time-out check's slot (here one that counts and calls the check) is called at
// every pass: the waits then run pass by pass, as the console loop does.
void (*kept_check)(void);
uint32_t double_calls;
void counting_check(void) {
    double_calls++;
    kept_check();
}

TEST_F(PadWaits, ADoubleInTheChecksSlotIsCalledAtEveryPass) {
    std::vector<uint32_t> calls;
    auto prepare = [&] {
        start(wait_starts[1], false);
        kept_check = *psx_slot(TIMEOUT_TEST);
        functable_override(TIMEOUT_TEST, counting_check);
        double_calls = 0;
        call(TIMEOUT_START, 145);
    };
    expect_same_wait(
        prepare,
        [&] {
            call(SEND_DATA, RECORD[0], 0xFFFFFFFEu);
            calls.push_back(double_calls);
        },
        false);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_GT(calls[0], 40u);
    EXPECT_EQ(calls[1], calls[0]);
}

} // namespace

// The controller serial port through the memory map: the digital-pad exchange byte by
// byte, acknowledge timing and interrupt 7, the status and data registers, control writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/io.h"
#include "tests/support/sandbox.h"

namespace {

// Mode and control are the two halves of one word, so a word store at JOY_MODE sets both. The
// halfword at 0x1F80104C, just below JOY_BAUD, belongs to neither.
constexpr uint32_t JOY_DATA = 0x1F801040u, JOY_STAT = 0x1F801044u;
constexpr uint32_t JOY_MODE = 0x1F801048u, JOY_CTRL = 0x1F80104Au, JOY_BAUD = 0x1F80104Eu;
constexpr uint32_t SELECT = 0x1003u; // transmit enable, select, acknowledge interrupt
constexpr uint32_t PORT_2 = 0x2000u;

// Leaves both ports without a pad, so a test that wants an answer must set host_pad_ports itself
// afterwards. The tests with fixed cycle numbers, such as 232 or the traced "cyc 0", rely on the
// clock starting at 0 here.
void bus_fresh() {
    sandbox_reset();
    io_hooks_set_defaults();
    io_install();
    io_reset();
    host_pad_ports[0] = {0, 0};
    host_pad_ports[1] = {0, 0};
}

// ack_delay and irq mean something only when ack is true; otherwise they keep their zero values.
struct answer {
    uint32_t reply;
    bool ack;
    uint64_t ack_delay; // cycles from the byte to its acknowledge
    bool irq;           // interrupt 7 and JOY_STAT bit 9 at the acknowledge
};

// Sends the bytes as the game's driver does: write, wait for the acknowledge (if any comes),
// read the reply, acknowledge the port and the interrupt.
std::vector<answer> transaction(uint32_t ctrl, const std::vector<uint32_t>& bytes) {
    std::vector<answer> out;
    SH(JOY_CTRL, ctrl);
    for (uint32_t b : bytes) {
        answer a{0, false, 0, false};
        uint64_t t = psx_cycles;
        SB(JOY_DATA, b);
        // UINT64_MAX means nothing is scheduled. Any other deadline is taken for the acknowledge,
        // so a DMA transfer must not be running while this helper is used.
        uint64_t due = io_next_deadline();
        if (due != UINT64_MAX) {
            a.ack = true;
            a.ack_delay = due - t;
            // The clock is set by hand, first one cycle short and then exactly on the deadline, so
            // an acknowledge that comes early fails here. The check also needs bit 7 of the
            // interrupt status cleared after the previous byte.
            psx_cycles = due - 1;
            io_update();
            EXPECT_EQ(sk_istat & 0x80u, 0u) << "not before its time";
            psx_cycles = due;
            io_update();
            a.irq = (sk_istat & 0x80u) != 0 && (LHU(JOY_STAT) & 0x200u) != 0;
            // Bit 4 acknowledges the port while the rest of ctrl is written again unchanged.
            // Dropping the select bit here would send the exchange back to the address byte.
            SH(JOY_CTRL, ctrl | 0x10u);
            // Zeros written to the interrupt status clear bits and ones leave them alone, so this
            // clears interrupt 7 only.
            SW(0x1F801070u, ~0x80u);
        }
        a.reply = LBU(JOY_DATA);
        out.push_back(a);
        psx_cycles += 100;
    }
    // Deselecting makes the next call start at the address byte, even when this one was cut short.
    SH(JOY_CTRL, 0);
    return out;
}

void trace_on() {
    setenv("SK_TRACE", "1", 1);
    psx_calls_forget_environment();
}

} // namespace

// The read command 0x01, 0x42 and three more bytes, as a table of what comes back. A pad
// answers 0xFF, 0x41 (digital pad), 0x5A, then its buttons active-low, low byte first, and
// acknowledges every byte but the last, 400 cycles after it.
TEST(IoPad, ProtocolByteByByte) {
    // Pins the constant, because the tests here use the literal 400.
    EXPECT_EQ(IO_PAD_ACK_CYCLES, 400u);
    // sent, replies and acks run in parallel, one entry per byte. bits has a 1 for each pressed
    // button, the reverse of what goes over the wire.
    struct row {
        const char* what;
        int connected0, connected1;
        uint16_t bits;
        uint32_t ctrl;
        std::vector<uint32_t> sent, replies;
        std::vector<int> acks;
    };
    // The button replies are the inverted bits, low byte first: 0x8421 becomes 0x7BDE, sent as
    // 0xDE and then 0x7B. With the unknown command the address byte is still acknowledged; the pad
    // falls silent from the command on.
    const std::vector<row> rows = {
        {"pad on port 0, cross pressed (0x4000)", 1, 0, 0x4000, SELECT, {0x01, 0x42, 0x00, 0x00, 0x00},
         {0xFF, 0x41, 0x5A, 0xFF, 0xBF}, {1, 1, 1, 1, 0}},
        {"pad on port 1, bit 0 pressed", 0, 1, 0x0001, SELECT | PORT_2, {0x01, 0x42, 0x00, 0x00, 0x00},
         {0xFF, 0x41, 0x5A, 0xFE, 0xFF}, {1, 1, 1, 1, 0}},
        {"no pad on port 1", 1, 0, 0x0000, SELECT | PORT_2, {0x01, 0x42, 0x00, 0x00, 0x00},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0, 0}},
        {"memory-card address 0x81", 1, 1, 0x0000, SELECT, {0x81, 0x52, 0x00, 0x00, 0x00},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0, 0}},
        {"unknown command 0x43", 1, 1, 0x0000, SELECT, {0x01, 0x43, 0x00, 0x00, 0x00},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {1, 0, 0, 0, 0}},
        {"bytes after the buttons", 1, 0, 0x8421, SELECT, {0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00},
         {0xFF, 0x41, 0x5A, 0xDE, 0x7B, 0xFF, 0xFF}, {1, 1, 1, 1, 0, 0, 0}},
    };
    for (const row& r : rows) {
        bus_fresh();
        host_pad_ports[0] = {r.connected0, r.bits};
        // Both ports get the same buttons, so only the connected flags and the port bit in ctrl
        // decide whether a pad answers.
        host_pad_ports[1] = {r.connected1, r.bits};
        std::vector<answer> got = transaction(r.ctrl, r.sent);
        ASSERT_EQ(got.size(), r.sent.size()) << r.what;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].reply, r.replies[i]) << r.what << ", byte " << i;
            EXPECT_EQ(got[i].ack, r.acks[i] != 0) << r.what << ", byte " << i;
            if (got[i].ack) {
                EXPECT_EQ(got[i].ack_delay, 400u) << r.what << ", byte " << i;
                EXPECT_TRUE(got[i].irq) << r.what << ", byte " << i;
            }
        }
    }
}

TEST(IoPad, AcknowledgeWithoutItsInterruptEnableRaisesNothing) {
    bus_fresh();
    host_pad_ports[0] = {1, 0};
    // SELECT without bit 12, the acknowledge interrupt enable.
    SH(JOY_CTRL, 0x0003u);
    SB(JOY_DATA, 0x01u);
    psx_cycles += 400;
    io_update();
    // With nothing left pending, the clear flags below cannot come from looking too early.
    EXPECT_EQ(io_next_deadline(), UINT64_MAX) << "the acknowledge came";
    EXPECT_EQ(sk_istat & 0x80u, 0u);
    EXPECT_EQ(LHU(JOY_STAT) & 0x200u, 0u);
}

// Every status poll costs 2 cycles and checks for a due acknowledge, so the driver's wait
// ends after 400 / 2 polls.
TEST(IoPad, StatusAndInterruptPollsReachTheAcknowledge) {
    EXPECT_EQ(IO_JOY_STAT_READ_CYCLES, 2u);
    for (uint32_t reg : {JOY_STAT, 0x1F801070u}) {
        bus_fresh();
        host_pad_ports[0] = {1, 0};
        SH(JOY_CTRL, SELECT);
        SB(JOY_DATA, 0x01u);
        uint64_t t = psx_cycles;
        // Counts only the polls that fail. The 200th read brings the clock to 400 and already
        // returns the bit, so polls stops at 199. The cap of 1000 keeps a missing acknowledge from
        // hanging the test.
        int polls = 0;
        uint32_t bit = reg == JOY_STAT ? 0x200u : 0x80u;
        while (!(LW(reg) & bit) && polls < 1000) polls++;
        EXPECT_EQ(polls + 1, 200) << std::hex << reg;
        EXPECT_EQ(psx_cycles, t + 400) << std::hex << reg;
    }
}

TEST(IoPad, StatusShowsReadyAndAWaitingReply) {
    bus_fresh();
    EXPECT_EQ(LW(JOY_STAT), 0x5u);
    SH(JOY_CTRL, SELECT);
    SB(JOY_DATA, 0x01u);
    // Bit 1 marks a waiting reply. It is set although no pad is connected, and reading the data
    // register clears it.
    EXPECT_EQ(LW(JOY_STAT), 0x7u);
    LBU(JOY_DATA);
    EXPECT_EQ(LW(JOY_STAT), 0x5u);
    EXPECT_EQ(LBU(JOY_DATA), 0xFFu) << "nothing waiting reads 0xFF";
}

TEST(IoPad, WordReadOfDataFillsTheUpperBytes) {
    bus_fresh();
    host_pad_ports[0] = {1, 0};
    SH(JOY_CTRL, SELECT);
    SB(JOY_DATA, 0x01u);
    LBU(JOY_DATA);
    SB(JOY_DATA, 0x42u);
    EXPECT_EQ(LW(JOY_DATA), 0xFFFFFF41u);
    // The first read took the reply, so this one finds nothing waiting. It does not advance the
    // exchange: the next byte sent still gets 0x5A.
    EXPECT_EQ(LW(JOY_DATA), 0xFFFFFFFFu);
    SB(JOY_DATA, 0x00u);
    EXPECT_EQ(LHU(JOY_DATA), 0xFF5Au);
}

TEST(IoPad, ClearingSelectRestartsAtTheAddressByte) {
    bus_fresh();
    host_pad_ports[0] = {1, 0x0000};
    transaction(SELECT, {0x01, 0x42}); // cut short; transaction() deselects at the end
    // Had the first exchange carried on, this 0x01 would count as its third byte and the replies
    // would be shifted.
    std::vector<answer> got = transaction(SELECT, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(got[1].reply, 0x41u);
    EXPECT_EQ(got[2].reply, 0x5Au);
    EXPECT_EQ(got[3].reply, 0xFFu);
}

TEST(IoPad, WithoutSelectNothingAnswers) {
    bus_fresh();
    host_pad_ports[0] = {1, 0};
    SH(JOY_CTRL, 0x1001u);
    SB(JOY_DATA, 0x01u);
    EXPECT_EQ(LBU(JOY_DATA), 0xFFu);
    EXPECT_EQ(io_next_deadline(), UINT64_MAX);
    EXPECT_EQ(io_state.joy_step, 0u);
    EXPECT_EQ(io_state.joy_txn, 1u) << "the byte still counts";
}

TEST(IoPad, ButtonsAreTakenAtTheAddressByte) {
    bus_fresh();
    host_pad_ports[0] = {1, 0x0010};
    SH(JOY_CTRL, SELECT);
    SB(JOY_DATA, 0x01u);
    // Changed after the address byte: the expected 0xEF is the inverse of the earlier 0x10, while
    // a late sample would give 0x00.
    host_pad_ports[0] = {1, 0xFFFF};
    SB(JOY_DATA, 0x42u);
    SB(JOY_DATA, 0x00u);
    SB(JOY_DATA, 0x00u);
    EXPECT_EQ(LBU(JOY_DATA), 0xEFu);
}

// A byte sent while the acknowledge of the one before is still pending moves it: the
// acknowledge comes 400 cycles after the newest acknowledged byte, once.
TEST(IoPad, NewByteReschedulesThePendingAcknowledge) {
    bus_fresh();
    host_pad_ports[0] = {1, 0};
    SH(JOY_CTRL, SELECT);
    const uint64_t t = psx_cycles;
    SB(JOY_DATA, 0x01);
    EXPECT_EQ(io_next_deadline(), t + 400);
    psx_cycles = t + 100;
    SB(JOY_DATA, 0x42);
    EXPECT_EQ(io_next_deadline(), t + 500);
    psx_cycles = t + 400;
    io_update();
    EXPECT_EQ(sk_istat & 0x80u, 0u) << "not at the first byte's time";
    psx_cycles = t + 500;
    io_update();
    EXPECT_NE(sk_istat & 0x80u, 0u);
    EXPECT_EQ(io_next_deadline(), UINT64_MAX) << "one acknowledge for both";
}

TEST(IoPad, ResetWriteDropsThePendingAcknowledge) {
    bus_fresh();
    host_pad_ports[0] = {1, 0};
    SH(JOY_CTRL, SELECT);
    SB(JOY_DATA, 0x01u);
    ASSERT_NE(io_next_deadline(), UINT64_MAX);
    // The reset bit wins over the select bits in the same write: control reads 0, and the unread
    // reply is gone from the status too.
    SH(JOY_CTRL, SELECT | 0x40u);
    EXPECT_EQ(io_next_deadline(), UINT64_MAX);
    EXPECT_EQ(LHU(JOY_CTRL), 0u);
    EXPECT_EQ(LW(JOY_STAT), 0x5u);
    EXPECT_EQ(io_state.joy_step, 0u);
}

TEST(IoPad, ControlKeepsAllButTheActOnWriteBits) {
    bus_fresh();
    SH(JOY_CTRL, 0xFFBFu); // everything but reset
    EXPECT_EQ(LHU(JOY_CTRL), 0xFFAFu);
    // Set directly, so the acknowledge bit can be tested without running an exchange.
    io_state.joy_irq = 1;
    SH(JOY_CTRL, 0x1013u);
    EXPECT_EQ(io_state.joy_irq, 0) << "bit 4 acknowledges the port";
    EXPECT_EQ(LHU(JOY_CTRL), 0x1003u);
}

TEST(IoPad, RegistersActOnlyAtTheirOwnAddresses) {
    bus_fresh();
    SH(JOY_MODE, 0x000Du);
    SH(JOY_BAUD, 0x0088u);
    EXPECT_EQ(LHU(JOY_MODE), 0x000Du);
    EXPECT_EQ(LHU(JOY_BAUD), 0x0088u);
    EXPECT_EQ(LHU(0x1F80104Cu), 0u);
    SH(0x1F80104Cu, 0x1234u);
    EXPECT_EQ(LHU(JOY_BAUD), 0x0088u);
    SW(JOY_MODE, 0x1003000Eu); // the word: mode, then control
    EXPECT_EQ(LHU(JOY_MODE), 0x000Eu);
    EXPECT_EQ(LHU(JOY_CTRL), 0x1003u);
    SB(0x1F801041u, 0x01u);
    EXPECT_EQ(io_state.joy_txn, 0u) << "only the data register's own byte exchanges";
    uint64_t t = psx_cycles;
    EXPECT_EQ(LHU(0x1F801046u), 0u);
    EXPECT_EQ(psx_cycles, t) << "only the status register's own byte is a poll";
    EXPECT_EQ(LBU(0x1F801042u), 0u);
}

TEST(IoPad, ResetClearsThePort) {
    bus_fresh();
    host_pad_ports[0] = {1, 0};
    SH(JOY_CTRL, SELECT);
    SH(JOY_MODE, 0xDu);
    SB(JOY_DATA, 0x01u);
    io_reset();
    EXPECT_EQ(LHU(JOY_CTRL), 0u);
    EXPECT_EQ(LHU(JOY_MODE), 0u);
    EXPECT_EQ(LW(JOY_STAT), 0x5u);
    EXPECT_EQ(io_next_deadline(), UINT64_MAX);
    EXPECT_EQ(io_state.joy_txn, 0u);
}

TEST(IoPad, TheFirst399BytesAreTraced) {
    bus_fresh();
    trace_on();
    host_pad_ports[0] = {1, 0};
    SH(JOY_CTRL, SELECT);
    testing::internal::CaptureStderr();
    SB(JOY_DATA, 0x01u);
    // With the address byte this makes 451 bytes, more than the trace limit. Bytes the pad does
    // not answer are traced as well.
    for (int i = 0; i < 450; i++) SB(JOY_DATA, 0x00u);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SK_TRACE");
    EXPECT_EQ(err.rfind("joy tx 01 step 0 -> ff ack 1 ctrl 1003 cyc 0\n", 0), 0u) << err.substr(0, 80);
    size_t lines = 0;
    for (char c : err) lines += c == '\n';
    EXPECT_EQ(lines, 399u);
}

TEST(IoPad, EarliestDeadlineIsTheAcknowledgeOrATransfer) {
    bus_fresh();
    host_pad_ports[0] = {1, 0};
    SW(0x1F8010A4u, 16);
    // 200 cycles plus 2 for each of the 16 words gives 232, ahead of the acknowledge at 400. Once
    // the transfer is done, the acknowledge is the next deadline.
    SW(0x1F8010A8u, 0x01000001u); // ends at 232
    EXPECT_EQ(io_next_deadline(), 232u);
    SH(JOY_CTRL, SELECT);
    SB(JOY_DATA, 0x01u);
    EXPECT_EQ(io_next_deadline(), 232u);
    psx_cycles = 232;
    io_update();
    EXPECT_EQ(io_next_deadline(), 400u);
}

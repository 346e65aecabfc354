// The CD-ROM controller driver against a scripted model of the controller's registers
// (tests/support/cd_controller.h) wrapped around the real kernel, register bus and GPU:
// the interrupt reader and its case entries, the line-2 handler, command issue, the waits
// and their time-out, the resets, the CD-audio set-up and the sector transfers by DMA
// channel 3. Then the same routines on the real bus alone, whose controller answers 0x18 to
// every read: every wait ends by its time-out with its two report lines and the reset.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/audio/spu.h"
#include "runtime/core/bios.h"
#include "runtime/core/io.h"
#include "tests/support/cd_controller.h"
#include "tests/support/cd_library.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"

namespace {

// Routines
constexpr uint32_t READER = 0x800AAD58u;
// The case table holds these addresses in type order, data ready first and error last, indexed by
// interrupt type minus one. They are entered with the reader's 32-byte stack frame open, so
// calling one like an ordinary routine would read a frame that is not there.
constexpr uint32_t CASE_ACKNOWLEDGE = 0x800AAFB4u, CASE_COMPLETE = 0x800AB0B4u, CASE_DATA_READY = 0x800AB100u;
constexpr uint32_t CASE_DATA_END = 0x800AB180u, CASE_ERROR = 0x800AB200u;
constexpr uint32_t COMPLETION_WAIT = 0x800AB2B4u, DATA_READY_WAIT = 0x800AB534u, ISSUE = 0x800AB7FCu;
constexpr uint32_t VOLUMES = 0x800ABC08u, RESET = 0x800ABC90u, CD_AUDIO = 0x800ABD64u;
constexpr uint32_t LIGHT_RESET = 0x800ABE54u, FULL_INIT = 0x800ABEA0u;
constexpr uint32_t DMA_WAIT = 0x800AC080u, TRANSFER_WAIT = 0x800AC1E8u, TRANSFER_START = 0x800AC2E8u;
constexpr uint32_t LINE_HANDLER = 0x800AC3E0u;
constexpr uint32_t PRINT = 0x800A2D28u, BLANK_QUERY = 0x800A38CCu, IN_DISPATCH_QUERY = 0x8009FE1Cu;
constexpr uint32_t START_FRONT = 0x8009FD28u, LINE_FRONT = 0x8009FD58u;

// Driver words
constexpr uint32_t COMPLETION_CALLBACK = 0x800C871Cu, DATA_READY_CALLBACK = 0x800C8720u;
// LEVEL gates the driver's messages: at 0 a disk error and a missing parameter pass silently, at 1
// both are printed, at 2 the issue also traces the command's name. The unknown-interrupt line and
// the time-out report are printed even at 0.
constexpr uint32_t LEVEL = 0x800C8728u, DRIVE_STATUS = 0x800C872Cu, SECOND_STATUS = 0x800C8730u;
// LID_COUNT counts openings, not interrupts seen with the lid open: it goes up only when bit 0x10
// of the drive status changes from clear to set.
constexpr uint32_t LID_COUNT = 0x800C8734u, LAST_POSITION = 0x800C8738u, LAST_MODE = 0x800C873Cu;
constexpr uint32_t LAST_COMMAND = 0x800C873Du;
// The states use the interrupt types' own numbers: 0 nothing yet, 1 data ready, 2 complete, 3
// acknowledged with a second response to come, 4 data end, 5 error.
constexpr uint32_t COMPLETION_STATE = 0x800C89FCu, DATA_READY_STATE = 0x800C89FDu, DATA_END_STATE = 0x800C89FEu;
// Three buffers of eight bytes lying back to back, so one 24-byte block starting at
// COMPLETION_RESULT covers all of them.
constexpr uint32_t COMPLETION_RESULT = 0x801426C8u, DATA_READY_RESULT = 0x801426D0u, DATA_END_RESULT = 0x801426D8u;
// Each wait sets these three words for itself: the blank count it may not pass, the passes made so
// far, and the address of the name its time-out report prints.
constexpr uint32_t DEADLINE = 0x801426E0u, PASSES = 0x801426E4u, WAIT_NAME = 0x801426E8u;
constexpr uint32_t BANNER_WORD = 0x800C8A00u;
constexpr uint32_t CASE_TABLE = 0x800D08B8u;
constexpr uint32_t HANDLERS = 0x800C66D8u; // the interrupt manager's handler per line
constexpr uint32_t IN_DISPATCH = 0x800C66D6u;

// Registers
constexpr uint32_t COMMON_DELAY = 0x1F801020u, CD_BUS = 0x1F801018u, DPCR = 0x1F8010F0u;
constexpr uint32_t CH3_MADR = 0x1F8010B0u, CH3_BCR = 0x1F8010B4u, CH3_CHCR = 0x1F8010B8u;
constexpr uint32_t SPU = 0x1F801C00u;
// Four byte-wide registers. The low two bits of register 0 select an index, and the index decides
// what registers 1 to 3 mean, which is why every logged access below carries the index it was made
// at.
constexpr uint32_t CD_REGS = 0x1F801800u;

constexpr uint32_t OP_TABLE = 0x80108000u;
constexpr uint32_t PARAM = 0x80110000u, RESULT = 0x80110100u, DEST = 0x80120000u;
constexpr uint32_t T_DATA_READY_CB = 0x807F0100u, T_COMPLETION_CB = 0x807F0140u, T_IDLE = 0x807F0000u;

// The limits the driver's time-out is made of.
constexpr uint32_t TIMEOUT_BLANKS = 960;
// The pass limit is tested against the count before it is incremented: the pass that finds
// 3,932,161 is the first above the limit and leaves 3,932,162 in PASSES, hence the "+ 2" in the
// real-bus tests.
constexpr uint32_t TIMEOUT_PASSES = 3932160;

std::vector<uint8_t> bytes(uint32_t addr, uint32_t n) { return guest_read(addr, n); }
// Pads an expected response to the full size of a result buffer, because the reader fills the
// bytes after a short response with zeros.
std::vector<uint8_t> eight(std::vector<uint8_t> v) {
    v.resize(8, 0);
    return v;
}

// What the two callbacks saw.
struct callback_call {
    // 'D' marks the data-ready callback and 'C' the completion callback. Both push to one list, so
    // their order relative to each other can be checked.
    char who;
    uint32_t a0, a1;
    // Nonzero when the callback ran from the interrupt handler, zero when a wait that was reading
    // the controller itself called it.
    int in_interrupt;
};
std::vector<callback_call> callbacks;
// R[4] and R[5] are the first two argument registers: the driver passes the state it reached and
// the address of the matching result buffer.
void T_data_ready_cb(void) { T_ENTRY(807f0100); callbacks.push_back({'D', R[4], R[5], psx_in_exception}); }
void T_completion_cb(void) { T_ENTRY(807f0140); callbacks.push_back({'C', R[4], R[5], psx_in_exception}); }

// The index is the one in force when the access was made, so a write that changes it still shows
// the old one: w(0, 0, 1) selects index 1 from index 0, and the accesses after it carry 1.
cd_register_access w(int reg, uint32_t index, uint32_t v) { return {reg, index, true, v}; }
cd_register_access r(int reg, uint32_t index, uint32_t v) { return {reg, index, false, v}; }

class CdDriver : public ::testing::Test {
protected:
    // The real-bus fixture runs prepare() without the model, so whatever both kinds of test need
    // belongs in prepare() and only the model's installation belongs here.
    void SetUp() override {
        prepare();
        cd_controller_install();
    }
    // The real runtime with recorders, the console's and the library's data, the callbacks.
    void prepare() {
        guest_runtime_reset();
        kernel_recorder_start(true);
        bus_recorder_start(true);
        plant_console_output();
        plant_cd_library();
        // The list lives outside the fixture and would otherwise carry calls over from the test
        // before.
        callbacks.clear();
        functable_add(T_DATA_READY_CB, T_data_ready_cb);
        functable_add(T_COMPLETION_CB, T_completion_cb);
    }
    void TearDown() override { cd_controller_remove(); }
    uint32_t call(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        return cd_test_call(addr, a0, a1, a2, a3);
    }
    // The interrupt manager started with the driver's handler on line 2 (the light reset).
    void start_interrupts() {
        plant_irq_manager(OP_TABLE, 0x800A00ECu, 0x8009FE44u, 0x80108100u);
        plant_vblank_wait();
        SW(0x1F801114u, 0x100); // the line counter on horizontal blanks
        guest_idle_install(T_IDLE);
        call(LIGHT_RESET);
        ASSERT_EQ(LW(HANDLERS + 4 * 2), LINE_HANDLER);
    }
    static uint8_t state(uint32_t a) { return (uint8_t)LBU(a); }
};

// ---------------------------------------------------------------------------
// The interrupt reader

TEST_F(CdDriver, ReaderWithNothingPendingSelectsIndexOneAndReadsTheFlagsOnly) {
    // 0xE0 has its low three bits clear, which is type 0. With nothing pending there is no second
    // read to confirm the type, no response read and no acknowledge.
    EXPECT_EQ(call(READER), 0u);
    EXPECT_EQ(cd_controller_take_log(), (std::vector<cd_register_access>{w(0, 0, 1), r(3, 1, 0xE0)}));
}

// The reader's accesses for an acknowledge with a two-byte response: the type read twice, the
// response while status bit 0x20 shows, the acknowledge (7 to registers 3 and 2 at index 1).
TEST_F(CdDriver, ReaderReadsTypeResponseAndAcknowledgesInOrder) {
    cd_controller_push({3, {0x02, 0x40}, {}});
    // The status command has a single response, so its acknowledge already completes it and the
    // reader answers 2. After a command with a second response to come the same interrupt would
    // answer 1.
    SB(LAST_COMMAND, CD_TEST_STATUS);
    cd_controller_take_log();
    EXPECT_EQ(call(READER), 2u);
    // Status 0x39 has bit 0x20 set, so a response byte is waiting, and 1 in its low bits for the
    // index. After two bytes it reads 0x19 and the loop ends, before the acknowledge is written.
    std::vector<cd_register_access> want = {
        w(0, 0, 1),    r(3, 1, 0xE3), r(3, 1, 0xE3), r(0, 1, 0x39), r(1, 1, 0x02), r(0, 1, 0x39),
        r(1, 1, 0x40), r(0, 1, 0x19), w(0, 1, 1),    w(3, 1, 7),    w(2, 1, 7),
    };
    EXPECT_EQ(cd_controller_take_log(), want);
    EXPECT_EQ(cd_controller.acknowledges, 1);
}

// One interrupt given to the reader: what is pending and which command went before, then the
// answer and everything the reader should have stored.
struct reader_case {
    const char* what;
    uint8_t type, last_command;
    std::vector<uint8_t> response;
    uint32_t drive_before;
    // The answer tells the caller which callbacks are due: 2 the completion callback, 4 the
    // data-ready callback, 6 both. 1 means acknowledged with more to come, and 0 that nothing was
    // handled.
    uint32_t answer;
    uint8_t completion, data_ready, data_end; // states after (0xEE: unchanged)
    bool to_completion, to_data_ready, to_data_end;
    uint32_t drive_after, second_after, lid_counted;
};
// Bits 0x01, 0x04 and 0x10 of the first response byte each make an acknowledge or a complete an
// error, while 0x02 and 0x20 do not. The reply to command 16 does not begin with the drive status,
// so its 0x11 is no error and the status words keep 0x02 and 0x99. Data ready becomes an error
// only with more than one byte: {0x23} gives state 1, {0x23, 0x01} gives 5.
const reader_case reader_cases[] = {
    {"acknowledge, a complete to come", 3, 9, {0x02}, 0, 1, 3, 0xEE, 0xEE, true, false, false, 0x02, 0, 0},
    {"acknowledge that completes", 3, 1, {0x02, 0x07}, 0, 2, 2, 0xEE, 0xEE, true, false, false, 0x02, 0x07, 0},
    {"acknowledge with an error bit", 3, 1, {0x03}, 0, 2, 5, 0xEE, 0xEE, true, false, false, 0x03, 0, 0},
    {"acknowledge without the status", 3, 16, {0x11, 0x22}, 0x02, 2, 2, 0xEE, 0xEE, true, false, false, 0x02, 0x99, 0},
    {"complete", 2, 9, {0x02}, 0, 2, 2, 0xEE, 0xEE, true, false, false, 0x02, 0, 0},
    {"complete with a seek error", 2, 9, {0x04}, 0, 2, 5, 0xEE, 0xEE, true, false, false, 0x04, 0, 0},
    {"data ready", 1, 6, {0x22}, 0, 4, 0xEE, 1, 0xEE, false, true, false, 0x22, 0, 0},
    {"data ready, error bits in a single byte", 1, 6, {0x23}, 0, 4, 0xEE, 1, 0xEE, false, true, false, 0x23, 0, 0},
    {"data ready, error bits and more bytes", 1, 6, {0x23, 0x01}, 0, 4, 0xEE, 5, 0xEE, false, true, false, 0x23, 1, 0},
    {"data end", 4, 6, {0x02, 0x80}, 0, 4, 0xEE, 4, 4, false, true, true, 0x02, 0x80, 0},
    {"error", 5, 6, {0x03, 0x80}, 0, 6, 5, 5, 0xEE, true, true, false, 0x03, 0x80, 0},
    {"the lid opens", 3, 1, {0x12}, 0x02, 2, 5, 0xEE, 0xEE, true, false, false, 0x12, 0, 1},
    {"the lid stays open", 3, 1, {0x12}, 0x12, 2, 5, 0xEE, 0xEE, true, false, false, 0x12, 0, 0},
};

TEST_F(CdDriver, ReaderRecordsEachInterruptTypeInTheStatesAndResults) {
    for (const auto& c : reader_cases) {
        SCOPED_TRACE(c.what);
        // No case stores 0xEE in a state or fills a result with 0xCC, so finding them afterwards
        // proves the reader left that state or buffer alone.
        SB(COMPLETION_STATE, 0xEE);
        SB(DATA_READY_STATE, 0xEE);
        SB(DATA_END_STATE, 0xEE);
        for (uint32_t a : {COMPLETION_RESULT, DATA_READY_RESULT, DATA_END_RESULT})
            guest_write(a, std::vector<uint8_t>(8, 0xCC).data(), 8);
        SW(DRIVE_STATUS, c.drive_before);
        // With 0x99 planted, a one-byte response must turn the second status into 0, and only a
        // reply without the status may leave 0x99 standing.
        SW(SECOND_STATUS, 0x99);
        // Starting from 5 shows that an opening lid adds one to the count, where storing a plain 1
        // would also pass from 0.
        SW(LID_COUNT, 5);
        SB(LAST_COMMAND, c.last_command);
        cd_controller_push({c.type, c.response, {}});
        EXPECT_EQ(call(READER), c.answer);
        EXPECT_EQ(state(COMPLETION_STATE), c.completion);
        EXPECT_EQ(state(DATA_READY_STATE), c.data_ready);
        EXPECT_EQ(state(DATA_END_STATE), c.data_end);
        std::vector<uint8_t> unchanged(8, 0xCC), got = eight(c.response);
        EXPECT_EQ(bytes(COMPLETION_RESULT, 8), c.to_completion ? got : unchanged);
        EXPECT_EQ(bytes(DATA_READY_RESULT, 8), c.to_data_ready ? got : unchanged);
        EXPECT_EQ(bytes(DATA_END_RESULT, 8), c.to_data_end ? got : unchanged);
        EXPECT_EQ(LW(DRIVE_STATUS), c.drive_after);
        EXPECT_EQ(LW(SECOND_STATUS), c.second_after);
        EXPECT_EQ(LW(LID_COUNT), 5 + c.lid_counted);
        EXPECT_FALSE(cd_controller.pending) << "acknowledged";
    }
}

TEST_F(CdDriver, DataReadyClearsTheDataRequestAfterTheAcknowledge) {
    cd_controller_push({1, {0x22}, {}});
    // Stands for a data request still set from an earlier transfer. The reader has to drop it once
    // data ready is acknowledged.
    cd_controller.request = 0x80;
    cd_controller_take_log();
    EXPECT_EQ(call(READER), 4u);
    std::vector<cd_register_access> log = cd_controller_take_log();
    // Needed before the indexing below: with fewer than two entries, size() - 2 would wrap round
    // to a huge index.
    ASSERT_GE(log.size(), 2u);
    // The request register is register 3 at index 0, but the acknowledge left index 1 selected, so
    // the index must be switched back before the zero is written. At index 1 the same write would
    // go to the interrupt flags.
    EXPECT_EQ(log[log.size() - 2], w(0, 1, 0));
    EXPECT_EQ(log.back(), w(3, 0, 0));
    EXPECT_EQ(cd_controller.request, 0u);
}

TEST_F(CdDriver, ResponseStopsAtEightBytesAndAShortOneIsZeroFilled) {
    SB(LAST_COMMAND, CD_TEST_STATUS);
    // Ten bytes are offered for an eight-byte buffer. Reading on while bit 0x20 shows would write
    // past the response area in the reader's frame.
    cd_controller_push({2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}});
    EXPECT_EQ(call(READER), 2u);
    EXPECT_EQ(bytes(COMPLETION_RESULT, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(cd_controller.response_at, 8u) << "the ninth byte is not read";
    // The result buffer still holds 1 to 8 from the first response, so the zeros after the 2 show
    // that all eight bytes are replaced and nothing stale stays behind.
    cd_controller_push({2, {0x02}, {}});
    EXPECT_EQ(call(READER), 2u);
    EXPECT_EQ(bytes(COMPLETION_RESULT, 8), (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0}));
}

// The type is read until a read equals the one before it; a register that never agrees with
// itself is taken at its last read after a few rounds.
TEST_F(CdDriver, ReaderSettlesTheTypeAndGivesUpOnAFlagRegisterThatNeverAgrees) {
    SB(LAST_COMMAND, CD_TEST_STATUS);
    cd_controller_push({2, {0x02}, {}});
    cd_controller.flag_reads = {3, 1}; // first read 3, then 1: unsettled, then 2 and 2
    EXPECT_EQ(call(READER), 2u);
    EXPECT_EQ(state(COMPLETION_STATE), 2u) << "settled on the complete";
    int flag_reads = 0;
    for (const auto& a : cd_controller_take_log()) flag_reads += (a.reg == 3 && !a.write) ? 1 : 0;
    // The reads are 3, 1, 2, 2: the scripted values run out after two and the model's true type
    // follows. 3 differs from 1 and 1 from 2, and only the fourth read matches the one before it.
    EXPECT_EQ(flag_reads, 4);

    // Alternating 1 and 2 for ever: the reader still returns.
    cd_controller.flag_reads.clear();
    // Neighbouring values always differ, so no two reads in a row can agree and only the reader's
    // own limit on rounds can end the loop.
    for (int i = 0; i < 200; i++) cd_controller.flag_reads.push_back(i % 2 ? 2 : 1);
    cd_controller_push({2, {0x02}, {}});
    uint32_t answer = call(READER);
    // Either answer is right, depending on which value the last round read: 2 is taken as a
    // complete and answers 2, 1 is taken as data ready and answers 4.
    EXPECT_TRUE(answer == 2u || answer == 4u) << answer;
    // Of the 200 scripted values more than 150 must be left, so fewer than 50 were read.
    EXPECT_GT(cd_controller.flag_reads.size(), 150u) << "a few rounds only";
}

TEST_F(CdDriver, UnknownTypeIsAcknowledgedReportedAndChangesNoStateOrResult) {
    // The type takes three bits, so 6 and 7 can be read although the case table has entries for 1
    // to 5 only. Without a range check the jump would go through whatever lies after the table.
    for (uint8_t type : {6, 7}) {
        kernel_console().clear();
        SB(COMPLETION_STATE, 0xEE);
        SB(DATA_READY_STATE, 0xEE);
        // 24 bytes cover the three result buffers at once.
        guest_write(COMPLETION_RESULT, std::vector<uint8_t>(24, 0xCC).data(), 24);
        SB(LAST_COMMAND, CD_TEST_STATUS);
        cd_controller_push({type, {0x12, 0x34}, {}});
        EXPECT_EQ(call(READER), 0u);
        EXPECT_EQ(kernel_console(), "CDROM: unknown intr(" + std::to_string(type) + ")\n") << "whatever the level";
        EXPECT_FALSE(cd_controller.pending);
        EXPECT_EQ(LW(DRIVE_STATUS), 0x12u) << "the status words follow its response";
        EXPECT_EQ(state(COMPLETION_STATE), 0xEEu);
        EXPECT_EQ(state(DATA_READY_STATE), 0xEEu);
        EXPECT_EQ(bytes(COMPLETION_RESULT, 24), std::vector<uint8_t>(24, 0xCC));
    }
}

TEST_F(CdDriver, ErrorInterruptIsReportedAboveLevelZero) {
    SB(LAST_COMMAND, CD_TEST_READ);
    // The report names the last command and prints the first two response bytes in hexadecimal, so
    // {0x05, 0x40} after a read becomes com=ReadN,code=(05:40).
    cd_controller_push({5, {0x03, 0x80}, {}});
    call(READER);
    EXPECT_EQ(kernel_console(), "") << "level 0";
    SW(LEVEL, 1);
    cd_controller_push({5, {0x05, 0x40}, {}});
    call(READER);
    EXPECT_EQ(kernel_console(), "DiskError: com=ReadN,code=(05:40)\n");
}

// The case entries go on in the reader's frame: the state is taken inside the error report
// of a running reader, then each entry is resumed in it with its own response, count and
// error bits in the frame.
TEST_F(CdDriver, CaseEntriesFinishTheReaderFromItsFrame) {
    taken_state taken;
    // The print routine is replaced by a hook that captures registers and stack while the reader's
    // frame is still open below it. It needs level 1: at level 0 the reader prints nothing and
    // nothing would be taken.
    sandbox_fake(PRINT, [&](const sandbox_args&) { taken = take_state(); });
    SW(LEVEL, 1);
    SB(LAST_COMMAND, CD_TEST_PAUSE); // a second response follows its acknowledge
    cd_controller_push({5, {0x02, 0x55}, {}});
    call(READER);
    ASSERT_FALSE(taken.stack.empty());
    // The frame as the case entries find it: eight response bytes at sp + 16, the number of bytes
    // read at sp + 24 and the error bits at sp + 28, together filling it up to its 32 bytes.
    const uint32_t response = taken.sp + 16, count = taken.sp + 24, errors = taken.sp + 28;
    ASSERT_EQ(LBU(response + 1), 0x55u) << "the response lies in the frame";

    struct entry_case {
        const char* what;
        uint32_t entry, count, errors, answer;
        uint8_t completion, data_ready, data_end;
    } cases[] = {
        {"acknowledge", CASE_ACKNOWLEDGE, 2, 0, 1, 3, 0xEE, 0xEE},
        {"acknowledge with errors", CASE_ACKNOWLEDGE, 2, 0x01, 2, 5, 0xEE, 0xEE},
        {"complete", CASE_COMPLETE, 2, 0, 2, 2, 0xEE, 0xEE},
        {"data ready", CASE_DATA_READY, 2, 0, 4, 0xEE, 1, 0xEE},
        {"data ready, one byte with errors", CASE_DATA_READY, 1, 0x04, 4, 0xEE, 1, 0xEE},
        {"data ready, two bytes with errors", CASE_DATA_READY, 2, 0x04, 4, 0xEE, 5, 0xEE},
        {"data end", CASE_DATA_END, 2, 0, 4, 0xEE, 4, 4},
        {"error", CASE_ERROR, 2, 0, 6, 5, 5, 0xEE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The lambda sets the frame for the entry under test, since the taken frame holds the
        // values of the error interrupt that was captured.
        uint32_t got = resume_entry(taken, c.entry, [&] {
            SB(COMPLETION_STATE, 0xEE);
            SB(DATA_READY_STATE, 0xEE);
            SB(DATA_END_STATE, 0xEE);
            SW(count, c.count);
            SW(errors, c.errors);
            // Byte 0 is 0x21, which has error bit 0x01 set, yet the rows with errors = 0 expect no
            // error: the entries go by the count and error words in the frame and do not work them
            // out again from the response.
            guest_write(response, std::vector<uint8_t>{0x21, 0x42, 0, 0, 0, 0, 0, 9}.data(), 8);
        });
        EXPECT_EQ(got, c.answer);
        EXPECT_EQ(state(COMPLETION_STATE), c.completion);
        EXPECT_EQ(state(DATA_READY_STATE), c.data_ready);
        EXPECT_EQ(state(DATA_END_STATE), c.data_end);
        if (c.completion != 0xEE) {
            // The 9 is the last of the eight response bytes, so finding it proves that the whole
            // buffer was copied and not just the two bytes counted.
            EXPECT_EQ(LBU(COMPLETION_RESULT + 7), 9u);
        }
        if (c.data_ready != 0xEE) {
            EXPECT_EQ(LBU(DATA_READY_RESULT + 1), 0x42u);
        }
    }
}

// A permuted case table sends the types where it says: type 2 to the data-end case; and a
// foreign target is jumped to with the reader's frame still open.
uint32_t foreign_sp;
void T_foreign_case(void) { T_ENTRY(807f0200);
    // R[29] is the stack pointer, kept so that the test can tell whether the reader's frame was
    // still open at the jump.
    foreign_sp = R[29];
    R[29] += 32; // the foreign case closes the reader's frame itself
    // 77 is not an answer of the reader's own cases, so seeing it proves the return came straight
    // from here.
    R[2] = 77;
}

TEST_F(CdDriver, ReaderDispatchesThroughTheCaseTable) {
    // Type 2 uses the second entry, which now names the data-end case, so a complete answers 4
    // instead of 2 and writes the data-end state. Type 5 uses the fifth, the foreign address.
    guest_data_plant_values("cd_interrupt_cases", {CASE_DATA_READY, CASE_DATA_END, CASE_ACKNOWLEDGE, CASE_DATA_END,
                                                    0x807F0200u});
    cd_controller_push({2, {0x02}, {}});
    SB(DATA_END_STATE, 0);
    EXPECT_EQ(call(READER), 4u);
    EXPECT_EQ(state(DATA_END_STATE), 4u);

    functable_add(0x807F0200u, T_foreign_case);
    SB(DATA_READY_STATE, 0);
    cd_controller_push({5, {0x02}, {}});
    EXPECT_EQ(call(READER), 77u);
    EXPECT_EQ(foreign_sp, SANDBOX_SP - 32) << "in the reader's frame";
    EXPECT_EQ(state(DATA_READY_STATE), 0u) << "the error case did not run";
}

// ---------------------------------------------------------------------------
// The line-2 handler

TEST_F(CdDriver, LineHandlerDrainsEveryInterruptDataReadyCallbackFirst) {
    SW(DATA_READY_CALLBACK, T_DATA_READY_CB);
    SW(COMPLETION_CALLBACK, T_COMPLETION_CB);
    // Pause has a second response, so the acknowledge gives state 3 and calls nothing. After a
    // single-response command it would already call the completion callback, and the count below
    // would be four.
    SB(LAST_COMMAND, CD_TEST_PAUSE);
    cd_controller_push({3, {0x02}, {}});    // more to come: no callback
    cd_controller_push({2, {0x02}, {}});    // complete: the completion callback
    cd_controller_push({5, {0x03, 1}, {}}); // error: both, data-ready first
    // The code that was interrupted may have selected an index of its own. The handler must leave
    // that one selected, or the interrupted code's next access would reach the wrong register.
    cd_controller.index = 2;
    cd_controller_take_log();
    call(LINE_HANDLER);
    // Three interrupts give three calls: none for the acknowledge, one for the complete and two
    // for the error.
    ASSERT_EQ(callbacks.size(), 3u);
    EXPECT_EQ(callbacks[0].who, 'C');
    EXPECT_EQ(callbacks[0].a0, 2u);
    EXPECT_EQ(callbacks[0].a1, COMPLETION_RESULT);
    EXPECT_EQ(callbacks[1].who, 'D');
    EXPECT_EQ(callbacks[1].a0, 5u);
    EXPECT_EQ(callbacks[1].a1, DATA_READY_RESULT);
    EXPECT_EQ(callbacks[2].who, 'C');
    EXPECT_EQ(callbacks[2].a0, 5u);
    EXPECT_EQ(cd_controller.acknowledges, 3);
    std::vector<cd_register_access> log = cd_controller_take_log();
    // 0x3A carries the planted index 2 in its low bits. It has to be read before the reader
    // selects index 1, or it would be lost.
    EXPECT_EQ(log.front(), r(0, 2, 0x3A)) << "the index is read first";
    EXPECT_EQ(log.back(), w(0, 1, 2)) << "and put back last";
}

TEST_F(CdDriver, LineHandlerWithoutCallbacksStillDrains) {
    // A data end answers 4, which makes the data-ready callback due. Its word is 0 here, so the
    // handler has to test it before jumping.
    cd_controller_push({4, {0x02}, {}});
    call(LINE_HANDLER);
    EXPECT_FALSE(cd_controller.pending);
    EXPECT_EQ(state(DATA_END_STATE), 4u);
}

// ---------------------------------------------------------------------------
// Command issue and the waits

TEST_F(CdDriver, CommandWithoutItsParameterSendsNothing) {
    for (int32_t level : {0, 1}) {
        kernel_console().clear();
        SW(LEVEL, (uint32_t)level);
        // -2 is kept for a missing parameter, apart from the -1 that the issue answers for a
        // command that fails or times out.
        EXPECT_EQ(call(ISSUE, CD_TEST_SET_LOCATION, 0, 0, 0), 0xFFFFFFFEu);
        EXPECT_EQ(kernel_console(), level ? "Setloc: no param\n" : "");
    }
    EXPECT_TRUE(cd_controller.commands.empty());
}

// Set location: the parameters written at index 0 in order, then the command; the
// position recorded before the command goes out; the wait ends at the complete.
TEST_F(CdDriver, CommandSendsItsParametersAndWaitsForTheCompletion) {
    start_interrupts();
    // State 2 says the previous command is done, so the wait at the start of the issue ends at
    // once. With 0 it would wait for an answer that no command is going to bring.
    SB(COMPLETION_STATE, 2);
    cd_controller_answer(CD_TEST_SET_LOCATION, {{3, {0x02}, {}}});
    // The fourth byte, 0x77, tells the two uses of the position apart: three bytes go to the
    // controller, while all four are copied to LAST_POSITION.
    guest_write(PARAM, std::vector<uint8_t>{0x00, 0x15, 0x25, 0x77}.data(), 4);
    guest_write(RESULT, std::vector<uint8_t>(8, 0xCC).data(), 8);
    cd_controller_take_log();
    // Bit 0x100 lies above the command byte and must not reach the controller. The last argument 0
    // asks the issue to wait for completion; a nonzero one returns as soon as the command is
    // written.
    EXPECT_EQ(call(ISSUE, 0x100 | CD_TEST_SET_LOCATION, PARAM, RESULT, 0), 0u);
    ASSERT_EQ(cd_controller.commands.size(), 1u);
    EXPECT_EQ(cd_controller.commands[0].code, CD_TEST_SET_LOCATION) << "the low byte";
    EXPECT_EQ(cd_controller.commands[0].params, (std::vector<uint8_t>{0x00, 0x15, 0x25}));
    EXPECT_EQ(bytes(LAST_POSITION, 4), (std::vector<uint8_t>{0x00, 0x15, 0x25, 0x77}));
    EXPECT_EQ(LBU(LAST_COMMAND), CD_TEST_SET_LOCATION);
    EXPECT_EQ(bytes(RESULT, 8), eight({0x02}));
    EXPECT_EQ(cd_controller.line_raises, 1);
    std::vector<cd_register_access> log = cd_controller_take_log();
    // Only the first five accesses belong to sending: one index select, three parameters and the
    // command. What follows comes from the interrupt handler and the wait.
    std::vector<cd_register_access> sent(log.begin(), log.begin() + 5);
    EXPECT_EQ(sent, (std::vector<cd_register_access>{w(0, 0, 0), w(2, 0, 0x00), w(2, 0, 0x15), w(2, 0, 0x25),
                                                      w(1, 0, CD_TEST_SET_LOCATION)}));
}

TEST_F(CdDriver, CommandRecordsModeAndClearsDataReadyWhereMarked) {
    struct row {
        uint32_t command;
        bool clears;
    } rows[] = {{CD_TEST_SET_MODE, false}, {CD_TEST_READ, true}, {CD_TEST_PAUSE, true}, {CD_TEST_STATUS, false}};
    for (const row& c : rows) {
        // Each command leaves the completion state at 0 and nothing answers it here, so the state
        // is set back to 2 for the next round. Otherwise the next issue would wait for this one.
        SB(COMPLETION_STATE, 2);
        SB(DATA_READY_STATE, 1);
        SB(PARAM, 0xA0);
        EXPECT_EQ(call(ISSUE, c.command, PARAM, 0, 1), 0u) << "no wait";
        EXPECT_EQ(state(DATA_READY_STATE), c.clears ? 0u : 1u) << c.command;
        EXPECT_EQ(state(COMPLETION_STATE), 0u);
    }
    EXPECT_EQ(LBU(LAST_MODE), 0xA0u);
    EXPECT_EQ(cd_controller.commands[0].params, (std::vector<uint8_t>{0xA0}));
    // The read was given PARAM too but sends no parameter: the command decides whether one is
    // sent, not the pointer passed in.
    EXPECT_TRUE(cd_controller.commands[1].params.empty());
}

// The issue first waits for the previous command without looking at the answer: an error
// still pending is reported once there and the command goes out.
TEST_F(CdDriver, CommandDoesNotLookAtThePreviousCompletion) {
    SB(COMPLETION_STATE, 5);
    EXPECT_EQ(call(ISSUE, CD_TEST_STATUS, 0, 0, 1), 0u);
    EXPECT_EQ(cd_controller.commands.size(), 1u);
}

TEST_F(CdDriver, CommandTracesAtLevelTwoAndAnErrorAnswersMinusOne) {
    start_interrupts();
    SW(LEVEL, 2);
    SB(COMPLETION_STATE, 2);
    cd_controller_answer(CD_TEST_STATUS, {{3, {0x01}, {}}}); // error bit
    // The first response byte is copied to the caller even though the command failed, so the
    // status behind a -1 can still be looked at.
    EXPECT_EQ(call(ISSUE, CD_TEST_STATUS, 0, RESULT, 0), 0xFFFFFFFFu);
    EXPECT_EQ(kernel_console(), "GetStat...\n");
    EXPECT_EQ(LBU(RESULT), 0x01u);
}

// Inside the dispatcher the line handler cannot run: the wait reads the controller itself
// and calls the callbacks in the handler's order, with interrupts off all along.
TEST_F(CdDriver, WaitInsideTheDispatcherReadsTheControllerItself) {
    // This planted flag is all that tells the driver it runs inside the dispatcher. No exception
    // is really in progress, which is why the callback below sees in_interrupt as 0.
    SH(IN_DISPATCH, 1);
    SW(DATA_READY_CALLBACK, T_DATA_READY_CB);
    SW(COMPLETION_CALLBACK, T_COMPLETION_CB);
    SB(COMPLETION_STATE, 2);
    // The wait takes both interrupts itself: the acknowledge moves the state to 3 and it goes on,
    // the complete moves it to 2, runs the callback and ends it.
    cd_controller_answer(CD_TEST_PAUSE, {{3, {0x02}, {}}, {2, {0x02}, {}}});
    cd_controller.index = 0;
    EXPECT_EQ(call(ISSUE, CD_TEST_PAUSE, 0, 0, 0), 0u);
    EXPECT_EQ(cd_controller.acknowledges, 2);
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_EQ(callbacks[0].who, 'C');
    EXPECT_EQ(callbacks[0].a0, 2u);
    EXPECT_EQ(callbacks[0].in_interrupt, 0);
    EXPECT_EQ(cd_controller.index, 0u) << "the index it found";
}

// Outside the dispatcher the answers come through interrupt line 2: the handler runs at the
// wait's back-edge and the wait sees its states.
TEST_F(CdDriver, WaitEndsThroughTheLineTwoInterrupt) {
    start_interrupts();
    // Set only after start_interrupts(), whose light reset would have cleared it.
    SW(COMPLETION_CALLBACK, T_COMPLETION_CB);
    SB(COMPLETION_STATE, 2);
    cd_controller_answer(CD_TEST_PAUSE, {{3, {0x02}, {}}, {2, {0x02}, {}}});
    EXPECT_EQ(call(ISSUE, CD_TEST_PAUSE, 0, 0, 0), 0u);
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_EQ(callbacks[0].in_interrupt, 1) << "from the interrupt";
    EXPECT_EQ(cd_controller.acknowledges, 2);
}

TEST_F(CdDriver, CompletionWaitReportsAnErrorOnceAndLooksOnceWhenAsked) {
    SB(COMPLETION_STATE, 5);
    guest_write(COMPLETION_RESULT, std::vector<uint8_t>{0x03, 0x40, 0, 0, 0, 0, 0, 0}.data(), 8);
    // Answering 5 also turns the stored state into 2, so the next wait finds the command finished
    // instead of the same error again.
    EXPECT_EQ(call(COMPLETION_WAIT, 0, RESULT), 5u);
    EXPECT_EQ(bytes(RESULT, 2), (std::vector<uint8_t>{0x03, 0x40}));
    EXPECT_EQ(call(COMPLETION_WAIT, 0, 0), 2u) << "the error reported once";
    SB(COMPLETION_STATE, 3);
    // Mode 1 makes one pass and answers 0 when the command is not finished, leaving the state as
    // it was.
    EXPECT_EQ(call(COMPLETION_WAIT, 1, RESULT), 0u) << "look once: a second response still to come";
    EXPECT_EQ(state(COMPLETION_STATE), 3u);
    EXPECT_EQ(LW(WAIT_NAME), guest_data_addr("cd_completion_wait_name"));
}

TEST_F(CdDriver, DataReadyWaitAnswersADataEndTwice) {
    SB(LAST_COMMAND, CD_TEST_READ);
    // A data end stores its state and response twice, as data end and as data ready, and each wait
    // below uses up one of the two.
    cd_controller_push({4, {0x02, 0x11}, {}});
    call(READER);
    // The two copies are equal after the reader has run. Changing one shows which buffer each of
    // the two answers comes from.
    guest_write(DATA_READY_RESULT, std::vector<uint8_t>{0x02, 0x22, 0, 0, 0, 0, 0, 0}.data(), 8);
    EXPECT_EQ(call(DATA_READY_WAIT, 0, RESULT), 4u);
    EXPECT_EQ(bytes(RESULT, 2), (std::vector<uint8_t>{0x02, 0x11})) << "the data-end result";
    EXPECT_EQ(call(DATA_READY_WAIT, 0, RESULT), 4u);
    EXPECT_EQ(bytes(RESULT, 2), (std::vector<uint8_t>{0x02, 0x22})) << "then the data-ready result";
    EXPECT_EQ(call(DATA_READY_WAIT, 1, RESULT), 0u) << "nothing left";
    EXPECT_EQ(LW(WAIT_NAME), guest_data_addr("cd_data_ready_wait_name"));
}

// ---------------------------------------------------------------------------
// The time-out

// The blank query answers one more blank at every call: the deadline is 960 blanks after the
// start and the wait ends in the pass that sees 961.
TEST_F(CdDriver, TimeOutEndsWhenTheBlankCountPassesTheDeadline) {
    EXPECT_EQ(TIMEOUT_BLANKS, 960u);
    // The first query returns 5000, so the deadline is 5960. Pass k sees 5000 + k: pass 960 sees
    // 5960, which is not past the deadline, and pass 961 sees 5961 and ends the wait.
    uint32_t blank = 5000;
    sandbox_fake(BLANK_QUERY, [&](const sandbox_args& a) {
        EXPECT_EQ(a.a[0], 0xFFFFFFFFu);
        R[2] = blank++;
    });
    SB(COMPLETION_STATE, 0);
    SB(LAST_COMMAND, CD_TEST_READ);
    EXPECT_EQ(call(COMPLETION_WAIT, 0, RESULT), 0xFFFFFFFFu);
    EXPECT_EQ(LW(DEADLINE), 5000u + 960u);
    EXPECT_EQ(LW(PASSES), 961u);
    EXPECT_EQ(blank, 5000u + 962u) << "the start, then 961 passes";
    EXPECT_EQ(kernel_console(), "CD timeout: CD_sync:(ReadN) Sync=NoIntr, Ready=NoIntr\n");
    EXPECT_EQ(state(COMPLETION_STATE), 2u) << "the controller reset";
}

// A blank count equal to the deadline goes on, and the compare is signed: a count that wrapped
// to a negative value is not past a positive deadline.
TEST_F(CdDriver, TimeOutComparesTheBlankCountSigned) {
    // The start 0x7FFFFC00 plus 960 (0x3C0) gives the deadline 0x7FFFFFC0. The first pass sees
    // exactly that, the second a negative number, the third one more than the deadline. An
    // unsigned compare would already stop at the second.
    std::vector<uint32_t> answers = {0x7FFFFC00u, 0x7FFFFFC0u, 0x80000000u, 0x7FFFFFC1u};
    size_t at = 0;
    // Once the list is used up the last answer repeats, so a further query does not read past its
    // end.
    sandbox_fake(BLANK_QUERY, [&](const sandbox_args&) { R[2] = answers[at < answers.size() ? at++ : at - 1]; });
    SB(DATA_READY_STATE, 0);
    SB(DATA_END_STATE, 0);
    EXPECT_EQ(call(DATA_READY_WAIT, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(LW(DEADLINE), 0x7FFFFFC0u);
    EXPECT_EQ(LW(PASSES), 3u) << "the pass at the deadline and the wrapped one go on; the one past it ends";
}

// ---------------------------------------------------------------------------
// Resets and set-up

TEST_F(CdDriver, ControllerResetAcknowledgesEverythingAndRestoresTheBus) {
    // Two interrupts are queued because acknowledging one lets the next appear: the reset must
    // repeat until the flags read clear, or the second would be left pending.
    cd_controller_push({3, {0x02}, {}});
    cd_controller_push({2, {0x02}, {}});
    SB(COMPLETION_STATE, 0);
    SB(DATA_READY_STATE, 1);
    SB(DATA_END_STATE, 4);
    cd_controller.request = 0x80;
    call(RESET);
    EXPECT_EQ(cd_controller.acknowledges, 2);
    EXPECT_FALSE(cd_controller.pending);
    EXPECT_EQ(state(COMPLETION_STATE), 2u);
    EXPECT_EQ(state(DATA_READY_STATE), 0u);
    EXPECT_EQ(state(DATA_END_STATE), 0u);
    EXPECT_EQ(cd_controller.request, 0u);
    // A bus_access is address, value and width in bytes: one 32-bit write of 0x1325, the delay the
    // other routines also leave behind.
    EXPECT_EQ(bus_writes_to(COMMON_DELAY), (std::vector<bus_access>{{COMMON_DELAY, 0x1325, 4}}));
}

TEST_F(CdDriver, ControllerResetEndsOnFlagsThatNeverClear) {
    // The flags read type 3 whatever is acknowledged. The reset gives up after 32 tries and still
    // finishes the rest of its work.
    cd_controller.stuck_type = 3;
    call(RESET);
    int acks = 0;
    for (const auto& a : cd_controller_take_log()) acks += (a.write && a.reg == 3 && a.index == 1) ? 1 : 0;
    EXPECT_EQ(acks, 32);
    EXPECT_EQ(state(COMPLETION_STATE), 2u);
}

TEST_F(CdDriver, LightResetClearsTheWordsAndInstallsTheLineHandler) {
    // Values other than zero are planted so that the zeros below come from the light reset and not
    // from untouched memory.
    SW(COMPLETION_CALLBACK, 1);
    SW(DATA_READY_CALLBACK, 2);
    SW(DRIVE_STATUS, 3);
    SW(SECOND_STATUS, 4);
    start_interrupts();
    EXPECT_EQ(LW(COMPLETION_CALLBACK), 0u);
    EXPECT_EQ(LW(DATA_READY_CALLBACK), 0u);
    EXPECT_EQ(LW(DRIVE_STATUS), 0u);
    EXPECT_EQ(LW(SECOND_STATUS), 0u);
    EXPECT_NE(sk_imask & 4u, 0u) << "line 2 enabled";
}

// The full initialisation: the banner, the reset sequence, status (twice with the lid open),
// reset and un-mute, then the last completion.
TEST_F(CdDriver, FullInitialisationBringsTheControllerToAKnownState) {
    // In the command lists 1 is the status, 10 the reset and 12 the un-mute. A failed reset ends
    // the sequence before the un-mute, while a failed un-mute shows only in the answer, as it is
    // the last one sent.
    struct init_case {
        const char* what;
        uint8_t status_byte;
        bool reset_fails, unmute_fails, last_fails; // the last: the final completion wait answers an error
        uint32_t answer;
        std::vector<uint8_t> commands;
    } cases[] = {
        {"closed lid", 0x02, false, false, false, 0, {1, 10, 12}},
        {"open lid", 0x12, false, false, false, 0, {1, 1, 10, 12}},
        {"reset fails", 0x02, true, false, false, 0xFFFFFFFFu, {1, 10}},
        {"un-mute fails", 0x02, false, true, false, 0xFFFFFFFFu, {1, 10, 12}},
        {"last completion an error", 0x02, false, false, true, 0xFFFFFFFFu, {1, 10, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case needs a fresh runtime, so the fixture's SetUp and TearDown are run by hand
        // for each. The framework also runs each once around the whole test, so both must bear
        // being repeated.
        SetUp();
        plant_irq_manager(OP_TABLE, 0x800A00ECu, 0x8009FE44u, 0x80108100u);
        plant_vblank_wait();
        guest_idle_install(T_IDLE);
        // Fills LAST_MODE and LAST_COMMAND, two neighbouring bytes, so that the zero found in
        // LAST_MODE at the end was written by the initialisation.
        SH(0x800C873Cu, 0xFFFF);
        SW(COMPLETION_CALLBACK, 9);
        cd_controller_push({3, {0x02}, {}}); // left over: acknowledged by the reset sequence
        // The answer is given for every status command, which is why an open lid (0x12) shows up
        // as a second status in the list.
        cd_controller_answer(CD_TEST_STATUS, {{3, {c.status_byte}, {}}});
        if (c.reset_fails)
            cd_controller_answer(CD_TEST_RESET, {{3, {0x03}, {}}}); // an error bit in its acknowledge
        else
            cd_controller_answer(CD_TEST_RESET, {{3, {0x02}, {}}, {2, {0x02}, {}}});
        cd_controller_answer(CD_TEST_UNMUTE, {{3, {(uint8_t)(c.unmute_fails ? 0x01 : 0x02)}, {}}});
        int waits = 0;
        if (c.last_fails) {
            // Three completion waits go before the un-mute's issue returns (one before each
            // command, the status sent once); the fourth is the last.
            sandbox_fake(COMPLETION_WAIT, [&](const sandbox_args&) { R[2] = ++waits == 4 ? 5u : 2u; });
        }
        EXPECT_EQ(call(FULL_INIT), c.answer);
        if (c.last_fails) {
            EXPECT_EQ(waits, 4);
        }
        std::vector<uint8_t> sent;
        for (const auto& s : cd_controller.commands) sent.push_back(s.code);
        EXPECT_EQ(sent, c.commands);
        char banner[32];
        std::snprintf(banner, sizeof banner, "CD_init:\naddr=%08x\n", BANNER_WORD);
        // rfind from position 0 tests for a prefix: the banner must come first, and other output
        // may follow it.
        EXPECT_EQ(kernel_console().rfind(banner, 0), 0u) << kernel_console();
        EXPECT_EQ(LW(COMPLETION_CALLBACK), 0u);
        EXPECT_EQ(LBU(LAST_MODE), 0u);
        EXPECT_EQ(LW(HANDLERS + 8), LINE_HANDLER);
        EXPECT_EQ(bus_writes_to(COMMON_DELAY).front(), (bus_access{COMMON_DELAY, 0x1325, 4}));
        TearDown();
    }
}

TEST_F(CdDriver, CdAudioSetUpTurnsTheMainVolumeUpOnlyWhenItIsSilent) {
    for (uint16_t current : {0, 0x1000}) {
        SetUp();
        spu_install();
        spu_reset();
        // The words at 0x1B8 and 0x1BA are the current main volume, left and right, and those at
        // 0x180 and 0x182 its settings. With 0x1000 on the left the sound counts as in use, so
        // 0x1234 and 0 must survive.
        SH(SPU + 0x1B8, current);
        SH(SPU + 0x1BA, 0);
        SH(SPU + 0x180, 0x1234);
        bus_writes().clear();
        EXPECT_EQ(call(CD_AUDIO), 0u);
        EXPECT_EQ(LHU(SPU + 0x180), current ? 0x1234u : 0x3FFFu);
        EXPECT_EQ(LHU(SPU + 0x182), current ? 0u : 0x3FFFu);
        EXPECT_EQ(LHU(SPU + 0x1B0), 0x3FFFu);
        EXPECT_EQ(LHU(SPU + 0x1B2), 0x3FFFu);
        EXPECT_EQ(LHU(SPU + 0x1AA), 0xC001u);
        EXPECT_EQ(cd_controller.applies, 1);
        EXPECT_EQ(std::vector<uint8_t>(cd_controller.applied, cd_controller.applied + 4),
                  (std::vector<uint8_t>{0x80, 0, 0x80, 0}));
        TearDown();
    }
}

TEST_F(CdDriver, AudioVolumesGoToTheirRegistersAndAreApplied) {
    guest_write(PARAM, std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}.data(), 4);
    cd_controller_take_log();
    EXPECT_EQ(call(VOLUMES, PARAM), 0u);
    // The four volumes are spread over indexes 2 and 3, so the index changes half-way. The
    // controller takes them over only at the last write, 0x20 to register 3 at index 3.
    EXPECT_EQ(cd_controller_take_log(),
              (std::vector<cd_register_access>{w(0, 0, 2), w(2, 2, 0x11), w(3, 2, 0x22), w(0, 2, 3), w(1, 3, 0x33),
                                               w(2, 3, 0x44), w(3, 3, 0x20)}));
    EXPECT_EQ(std::vector<uint8_t>(cd_controller.applied, cd_controller.applied + 4),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
}

// ---------------------------------------------------------------------------
// Sector transfers

std::vector<uint8_t> pattern(uint32_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // Steps of 7 run through all 256 byte values before repeating, so neighbouring bytes differ
    // and a copy shifted by a few bytes does not compare equal.
    for (uint32_t i = 0; i < n; i++) v[i] = (uint8_t)(seed + i * 7);
    return v;
}

TEST_F(CdDriver, WaitingTransferMovesTheSectorAndRestoresTheBusDelay) {
    // 2060 bytes are 3 words (12 bytes) and 512 words (2048 bytes), which is how the two transfers
    // below divide the sector.
    std::vector<uint8_t> sector = pattern(2060, 3);
    cd_controller_push({1, {0x22}, sector});
    call(READER);
    bus_writes().clear();
    // Four bytes more than the sector are filled with 0xAA, so that a transfer running past its
    // length is caught.
    guest_write(DEST, std::vector<uint8_t>(2064, 0xAA).data(), 2064);
    EXPECT_EQ(call(TRANSFER_WAIT, DEST, 3), 0u);
    // The second transfer carries on where the first stopped in the sector, so the destination
    // moves on by the same 12 bytes.
    EXPECT_EQ(call(TRANSFER_WAIT, DEST + 12, 512), 0u);
    EXPECT_EQ(bytes(DEST, 2060), sector);
    EXPECT_EQ(bytes(DEST + 2060, 4), std::vector<uint8_t>(4, 0xAA));
    EXPECT_EQ(cd_controller.words_moved, 515u);
    EXPECT_EQ(bus_writes_to(CD_BUS).back(), (bus_access{CD_BUS, 0x00020943, 4}));
    // Each call sets the delay to 0x1323 for its transfer and puts 0x1325 back, giving two pairs.
    // Without the second write the changed delay would stay in force for whatever uses the bus
    // next.
    EXPECT_EQ(bus_writes_to(COMMON_DELAY),
              (std::vector<bus_access>{{COMMON_DELAY, 0x1323, 4}, {COMMON_DELAY, 0x1325, 4},
                                       {COMMON_DELAY, 0x1323, 4}, {COMMON_DELAY, 0x1325, 4}}));
    // One block in the upper half and its size in words in the lower half: 512 words, 2048 bytes.
    EXPECT_EQ(bus_writes_to(CH3_BCR).back(), (bus_access{CH3_BCR, 0x10000 | 512, 4}));
    EXPECT_EQ(bus_writes_to(CH3_MADR).back(), (bus_access{CH3_MADR, DEST + 12, 4}));
    EXPECT_EQ(bus_writes_to(CH3_CHCR).back(), (bus_access{CH3_CHCR, 0x11000000, 4}));
    // The enable register gives each channel four bits with the enable at the top, so channel 3's
    // is bit 15, 0x8000.
    EXPECT_NE(io_state.dpcr & 0x8000u, 0u) << "channel 3 enabled";
    EXPECT_EQ(kernel_console(), "") << "no time-out";
}

TEST_F(CdDriver, StartedTransferSetsTheBusUpFirstAndDoesNotWait) {
    std::vector<uint8_t> sector = pattern(2048, 9);
    cd_controller_push({1, {0x22}, sector});
    call(READER);
    bus_writes().clear();
    EXPECT_EQ(call(TRANSFER_START, DEST, 512), 0u);
    EXPECT_EQ(bytes(DEST, 2048), sector);
    // Unlike the waiting transfer, this one uses another bus setting and writes the normal delay
    // once, since it returns without a moment at which it could put anything back.
    EXPECT_EQ(bus_writes_to(CD_BUS), (std::vector<bus_access>{{CD_BUS, 0x21020843, 4}}));
    EXPECT_EQ(bus_writes_to(COMMON_DELAY), (std::vector<bus_access>{{COMMON_DELAY, 0x1325, 4}}));
    EXPECT_EQ(bus_writes_to(CH3_CHCR), (std::vector<bus_access>{{CH3_CHCR, 0x11400100, 4}}));
    int chcr_reads = 0;
    for (const auto& a : bus_reads()) chcr_reads += a.addr == CH3_CHCR ? 1 : 0;
    // One read of the control register is all that is allowed. A wait would read it at least once
    // more for the busy bit.
    EXPECT_EQ(chcr_reads, 1);
}

// The DMA wait on the real bus: a started channel 3 completes at once, so the first pass
// finds it idle; a control register word pointed at a RAM word that reads busy shows the
// look-once answer.
TEST_F(CdDriver, DmaWaitFindsChannelThreeIdleOrBusy) {
    EXPECT_EQ(call(DMA_WAIT, 0), 0u);
    EXPECT_EQ(LW(PASSES), 1u) << "in its first pass";
    EXPECT_EQ(LW(WAIT_NAME), guest_data_addr("cd_dma_wait_name"));
    // Bit 24 of a channel's control register stays set while the transfer runs.
    SW(0x80110200u, 0x01000000u);
    // The driver reaches the channel 3 registers through this table of addresses, so replacing the
    // third entry makes it read the busy bit from ordinary memory, where nothing clears it.
    guest_data_plant_values("cd_dma_channel_words", {CH3_MADR, CH3_BCR, 0x80110200u});
    // Looking once answers 1 for a busy channel, whereas the command waits answer 0 when there is
    // nothing to report yet.
    EXPECT_EQ(call(DMA_WAIT, 1), 1u);
}

TEST_F(CdDriver, DmaWaitTimesOutOnAChannelThatStaysBusy) {
    SW(0x80110200u, 0x01000000u);
    guest_data_plant_values("cd_dma_channel_words", {CH3_MADR, CH3_BCR, 0x80110200u});
    uint32_t blank = 0;
    sandbox_fake(BLANK_QUERY, [&](const sandbox_args&) { R[2] = blank++; });
    EXPECT_EQ(call(DMA_WAIT, 0), 0xFFFFFFFFu);
    // The transfer waits share the command waits' report, so it still prints a last command. None
    // has been issued in this test, and the name printed then is Sync.
    EXPECT_EQ(kernel_console(), "CD timeout: CD_datasync:(Sync) Sync=NoIntr, Ready=NoIntr\n");
}

// ---------------------------------------------------------------------------
// On the real bus alone: every controller register reads 0x18, writes are dropped.

class CdDriverRealBus : public CdDriver {
protected:
    void SetUp() override {
        prepare();
        // A wait reads the status millions of times: only the writes are recorded.
        psx_hooks.io_read = psx_io_read;
    }
    // No controller model was installed here, so the base class's removal must not run.
    void TearDown() override {}
    // The report of a time-out of the routine named `name`, then the reset's traces.
    void expect_timed_out(const std::string& name, const std::string& command) {
        EXPECT_EQ(kernel_console(), "CD timeout: " + name + ":(" + command + ") Sync=NoIntr, Ready=NoIntr\n");
        // The vertical-blank count does not pass its deadline in these tests, so it is the limit
        // on passes that ends the wait.
        EXPECT_EQ(LW(PASSES), TIMEOUT_PASSES + 2) << "the pass whose count before it was 3,932,161";
        EXPECT_EQ(state(COMPLETION_STATE), 2u) << "reset";
        EXPECT_EQ(bus_writes_to(COMMON_DELAY).back(), (bus_access{COMMON_DELAY, 0x1325, 4}));
        std::vector<bus_access> reg3 = bus_writes_to(CD_REGS + 3);
        ASSERT_FALSE(reg3.empty());
        EXPECT_EQ(reg3.back(), (bus_access{CD_REGS + 3, 0, 1})) << "the request cleared";
    }
};

TEST_F(CdDriverRealBus, ReaderFindsNothingPending) {
    // SetUp stopped the recording of reads. This test makes only a few and checks them, so
    // recording is started again in full.
    bus_recorder_start(true);
    EXPECT_EQ(call(READER), 0u);
    EXPECT_EQ(bus_writes_to(CD_REGS), (std::vector<bus_access>{{CD_REGS, 1, 1}}));
    ASSERT_EQ(bus_reads().size(), 1u);
    // The low three bits of 0x18 are clear, so the reader sees type 0 and stops after one read, as
    // it does with an idle controller.
    EXPECT_EQ(bus_reads()[0], (bus_access{CD_REGS + 3, 0x18, 1}));
}

TEST_F(CdDriverRealBus, CommandIssueTimesOutWithItsReport) {
    // The wait before the command passes at once, so the time-out falls in the wait after it and
    // is reported under the issue's own name, CD_cw.
    SB(COMPLETION_STATE, 2);
    EXPECT_EQ(TIMEOUT_PASSES, 0x3C0000u);
    uint64_t t0 = psx_cycles;
    EXPECT_EQ(call(ISSUE, CD_TEST_STATUS, 0, RESULT, 0), 0xFFFFFFFFu);
    expect_timed_out("CD_cw", "GetStat");
    EXPECT_GT(psx_cycles - t0, (uint64_t)TIMEOUT_PASSES) << "time passed at every pass";
    // The command byte is written once: a time-out is reported to the caller and not tried again.
    EXPECT_EQ(bus_writes_to(CD_REGS + 1), (std::vector<bus_access>{{CD_REGS + 1, CD_TEST_STATUS, 1}}));
}

TEST_F(CdDriverRealBus, CompletionAndDataReadyWaitsTimeOutWithTheirReports) {
    SB(COMPLETION_STATE, 0);
    SB(LAST_COMMAND, CD_TEST_READ);
    EXPECT_EQ(call(COMPLETION_WAIT, 0, RESULT), 0xFFFFFFFFu);
    expect_timed_out("CD_sync", "ReadN");
    kernel_console().clear();
    EXPECT_EQ(call(DATA_READY_WAIT, 0, RESULT), 0xFFFFFFFFu);
    // The first time-out reset the driver and left the completion state at 2, so this report says
    // Sync=Complete. That is why expect_timed_out(), which expects NoIntr, does not fit here.
    EXPECT_EQ(kernel_console(), "CD timeout: CD_ready:(ReadN) Sync=Complete, Ready=NoIntr\n");
    EXPECT_EQ(LW(PASSES), TIMEOUT_PASSES + 2);
}

// Both sector transfers wait for sector data, which this controller never shows: each ends
// by the time-out with its report, -1 and no channel 3 start.
TEST_F(CdDriverRealBus, SectorTransfersTimeOutWaitingForSectorData) {
    for (uint32_t routine : {TRANSFER_WAIT, TRANSFER_START}) {
        SCOPED_TRACE(routine);
        kernel_console().clear();
        bus_writes().clear();
        // The reset after the first routine's time-out leaves state 2. Without the 0 the second
        // report would read Sync=Complete and fail the shared check.
        SB(COMPLETION_STATE, 0);
        EXPECT_EQ(call(routine, DEST, 512), 0xFFFFFFFFu);
        expect_timed_out("CD_datasync", "Sync");
        // A start without sector data would make the channel copy whatever the data register gives
        // into the destination, so the routine must leave before it touches the control register.
        EXPECT_TRUE(bus_writes_to(CH3_CHCR).empty());
    }
}

TEST_F(CdDriverRealBus, FullInitialisationFailsAtTheResetCommand) {
    plant_irq_manager(OP_TABLE, 0x800A00ECu, 0x8009FE44u, 0x80108100u);
    plant_vblank_wait();
    guest_idle_install(T_IDLE);
    SB(COMPLETION_STATE, 2);
    EXPECT_EQ(call(FULL_INIT), 0xFFFFFFFFu);
    std::string console = kernel_console();
    // The status command times out too, but its failure does not stop the sequence: the reset
    // command is still sent, and its failure is what gives -1.
    EXPECT_NE(console.find("CD timeout: CD_cw:(GetStat)"), std::string::npos) << console;
    EXPECT_NE(console.find("CD timeout: CD_cw:(Init)"), std::string::npos) << console;
    EXPECT_EQ(console.find("Demute"), std::string::npos) << "the un-mute is never sent";
}

} // namespace

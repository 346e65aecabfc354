// The CD-ROM controller driver, the lowest layer of the CD library: it drives the
// controller through its four byte registers (register 0 selects the index under which
// registers 1 to 3 are seen), turns the controller's interrupts into three state bytes,
// three 8-byte result buffers and two callbacks, sends commands, waits with time-outs for
// their acknowledgement, their completion or sector data, resets and sets up the
// controller, sets up CD audio and moves sector data into RAM by DMA channel 3.
//
// Every wait is bounded by the driver's time-out: 960 vertical blanks or 3,932,160 passes,
// after which it reports on the console and resets the controller. A wait that runs inside
// the interrupt manager's dispatcher reads the controller's interrupts itself, since the
// line-2 handler cannot run there.
//
// The registers are named by words of the executable's data. This system's controller
// answers 0x18 to every read and drops every write, so every wait ends by its time-out.
#include "generated/recomp/lib/cd/lib_cd.h"
#include "runtime/guest/guest.h"

namespace {

// The register words.
constexpr guest_var<uint32_t> REG0_WORD{CD_REGISTER_WORDS.at(0), 1}; // index (write) and status (read)
constexpr guest_var<uint32_t> REG1_WORD{CD_REGISTER_WORDS.at(1), 1};
constexpr guest_var<uint32_t> REG2_WORD{CD_REGISTER_WORDS.at(2), 1};
constexpr guest_var<uint32_t> REG3_WORD{CD_REGISTER_WORDS.at(3), 1};
constexpr guest_var<uint32_t> COMMON_DELAY_WORD{CD_REGISTER_WORDS.at(4), 1};
constexpr guest_var<uint32_t> CH3_MADR_WORD{CD_DMA_CHANNEL_WORDS.at(0), 1};
constexpr guest_var<uint32_t> CH3_BCR_WORD{CD_DMA_CHANNEL_WORDS.at(1), 1};
constexpr guest_var<uint32_t> CH3_CHCR_WORD{CD_DMA_CHANNEL_WORDS.at(2), 1};

// Status register bits.
constexpr uint32_t STATUS_INDEX = 0x03;
constexpr uint32_t STATUS_RESPONSE = 0x20; // a response byte is waiting
constexpr uint32_t STATUS_DATA = 0x40;     // sector data is waiting

// Interrupt flags, acknowledge, request and volume values.
constexpr uint32_t FLAG_TYPE = 0x07;
constexpr uint32_t ACK_ALL = 0x07;
constexpr uint32_t REQUEST_DATA = 0x80;
constexpr uint32_t APPLY_VOLUMES = 0x20;

// Interrupt types and the states they leave.
constexpr uint32_t INT_DATA_READY = 1;
constexpr uint32_t INT_COMPLETE = 2;
constexpr uint32_t INT_ACKNOWLEDGE = 3;
constexpr uint32_t INT_DATA_END = 4;
constexpr uint32_t INT_ERROR = 5;
constexpr uint32_t STATE_COMPLETE = 2;
constexpr uint32_t STATE_MORE_TO_COME = 3;
constexpr uint32_t STATE_ERROR = 5;

// Drive status bits: error, seek error, identification error and lid open.
constexpr uint32_t STATUS_ERRORS = 0x1D;
constexpr uint32_t STATUS_LID_OPEN = 0x10;

// The reader's answer bits.
constexpr uint32_t ANSWER_MORE = 1;
constexpr uint32_t ANSWER_COMPLETION = 2;
constexpr uint32_t ANSWER_DATA = 4;

// Commands the driver sends itself.
constexpr uint32_t CMD_STATUS = 1;
constexpr uint32_t CMD_SET_LOCATION = 2;
constexpr uint32_t CMD_RESET = 10;
constexpr uint32_t CMD_UNMUTE = 12;
constexpr uint32_t CMD_SET_MODE = 14;

// The time-out: more than 960 blanks after its start, or a pass whose count before its
// increment is above 3,932,160.
constexpr int32_t TIMEOUT_BLANKS = 960;
constexpr int32_t TIMEOUT_PASSES = 0x3C0000;

// The reader's settling of the interrupt type: read until a read equals the one before it.
// A flag register that never agrees with itself would hold the reader for good; after a few
// rounds the last read counts. A controller's flags settle at the second or third read.
constexpr int SETTLE_ROUNDS = 8;
// The controller reset acknowledges until no interrupt is pending. A controller holds only
// a few at a time; one whose flags never clear is left after this many acknowledges, so
// the reset (part of every time-out report) always ends.
constexpr int RESET_ACKNOWLEDGES = 32;

// Bus set-up of the sector transfers.
constexpr uint32_t CD_BUS_WAITING = 0x00020943u;
constexpr uint32_t CD_BUS_STARTED = 0x21020843u;
constexpr uint32_t COMMON_DELAY_TRANSFER = 0x1323u;
constexpr uint32_t COMMON_DELAY_NORMAL = 0x1325u;
constexpr uint32_t DPCR_CH3_ENABLE = 0x00008000u;
constexpr uint32_t BCR_ONE_BLOCK = 0x00010000u;
constexpr uint32_t CHCR_START_TO_RAM = 0x11000000u;
constexpr uint32_t CHCR_START_CHOPPED = 0x11400100u;
constexpr uint32_t CHCR_BUSY = 0x01000000u;

// Sound processor registers (offsets from its base) and the CD-audio levels.
constexpr uint32_t SPU_MAIN_LEFT = 0x180;
constexpr uint32_t SPU_MAIN_RIGHT = 0x182;
constexpr uint32_t SPU_CONTROL = 0x1AA;
constexpr uint32_t SPU_CD_LEFT = 0x1B0;
constexpr uint32_t SPU_CD_RIGHT = 0x1B2;
constexpr uint32_t SPU_CURRENT_LEFT = 0x1B8;
constexpr uint32_t SPU_CURRENT_RIGHT = 0x1BA;
constexpr uint32_t SPU_FULL_VOLUME = 0x3FFF;
constexpr uint32_t SPU_CONTROL_CD_AUDIO = 0xC001;
constexpr uint32_t CD_STRAIGHT_LEVEL = 0x80; // left into left, right into right

// The interrupt reader and its case entries, the line handler.
constexpr uint32_t READER = 0x800AAD58u;
constexpr uint32_t CASE_ACKNOWLEDGE = 0x800AAFB4u;
constexpr uint32_t CASE_COMPLETE = 0x800AB0B4u;
constexpr uint32_t CASE_DATA_READY = 0x800AB100u;
constexpr uint32_t CASE_DATA_END = 0x800AB180u;
constexpr uint32_t CASE_ERROR = 0x800AB200u;
constexpr uint32_t LINE_HANDLER = 0x800AC3E0u;
constexpr uint32_t CD_LINE = 2;

// The reader's frame: the response, the number of bytes read and the error bits, which its
// case entries go on with.
constexpr uint32_t READER_FRAME = 32;
constexpr uint32_t READER_RESPONSE = 16;
constexpr uint32_t RESPONSE_BYTES = 8;
constexpr uint32_t READER_COUNT = 24;
constexpr uint32_t READER_ERRORS = 28;

// The time-out report's second line takes a fifth argument.
constexpr uint32_t REPORT_FRAME = 24;
constexpr uint32_t REPORT_FIFTH = 16;

uint32_t reg(guest_var<uint32_t> word) { return GET(word); }

void select_index(uint32_t index) {
    SB(reg(REG0_WORD), index);
    CHARGE(3);
}

uint32_t pending_type(void) {
    uint32_t t = LBU(reg(REG3_WORD)) & FLAG_TYPE;
    CHARGE(4);
    return t;
}

void copy_result(uint32_t to, uint32_t from) {
    for (uint32_t i = 0; i < RESPONSE_BYTES; i++) SB(to + i, LBU(from + i));
    CHARGE(16);
}

uint32_t command_name(uint32_t command) { return GET(CD_COMMAND_NAMES, command & 0xFF); }
uint32_t last_command_name(void) { return command_name(GET(CD_LAST_COMMAND)); }
uint32_t state_name(uint32_t state) { return GET(CD_INTERRUPT_NAMES, state); }

// Acknowledges every pending interrupt, then: nothing pending, the request register
// cleared, the common bus delay back to its normal value.
void controller_reset(void) {
    select_index(1);
    for (int n = 0; n < RESET_ACKNOWLEDGES && pending_type() != 0; n++) {
        select_index(1);
        SB(reg(REG3_WORD), ACK_ALL);
        SB(reg(REG2_WORD), ACK_ALL);
        BACKEDGE(6);
    }
    PUT(CD_DATA_END_STATE, 0);
    PUT(CD_DATA_READY_STATE, 0);
    PUT(CD_COMPLETION_STATE, STATE_COMPLETE);
    select_index(0);
    SB(reg(REG3_WORD), 0);
    SW(reg(COMMON_DELAY_WORD), COMMON_DELAY_NORMAL);
    CHARGE(10);
}

// Reads the controller's interrupts until none is left and calls the callbacks for each,
// the data-ready callback first; the selected index is put back afterwards. The line
// handler's body, and the poll of a wait that runs inside the dispatcher.
void drain_interrupts(uint32_t caller) {
    uint32_t saved = LBU(reg(REG0_WORD)) & STATUS_INDEX;
    CHARGE(4);
    for (;;) {
        CALL_RA(800aad58, caller);
        uint32_t answer = R[2];
        CHARGE(2);
        if (answer == 0) break;
        uint32_t cb = GET(CD_DATA_READY_CALLBACK);
        CHARGE(4);
        if ((answer & ANSWER_DATA) && cb != 0) {
            R[4] = GET(CD_DATA_READY_STATE);
            R[5] = CD_DATA_READY_RESULT;
            R[31] = caller;
            CHARGE(5);
            psx_call(cb);
        }
        cb = GET(CD_COMPLETION_CALLBACK);
        CHARGE(4);
        if ((answer & ANSWER_COMPLETION) && cb != 0) {
            R[4] = GET(CD_COMPLETION_STATE);
            R[5] = CD_COMPLETION_RESULT;
            R[31] = caller;
            CHARGE(5);
            psx_call(cb);
        }
        EVENT_CHECK();
    }
    SB(reg(REG0_WORD), saved);
    CHARGE(3);
}

// The time-out of the current wait, for the routine whose name text is `name`.
void timeout_start(uint32_t name, uint32_t caller) {
    R[4] = 0xFFFFFFFFu;
    CHARGE(3);
    CALL_RA(800a38cc, caller); // the blank counter
    PUT(CD_TIMEOUT_DEADLINE, R[2] + (uint32_t)TIMEOUT_BLANKS);
    PUT(CD_TIMEOUT_COUNT, 0);
    PUT(CD_TIMEOUT_NAME, name);
    CHARGE(6);
}

// One pass's check: true once the wait has run out. The count grows at every pass.
bool timeout_expired(uint32_t caller) {
    R[4] = 0xFFFFFFFFu;
    CHARGE(3);
    CALL_RA(800a38cc, caller);
    int32_t now = (int32_t)R[2];
    int32_t count = (int32_t)GET(CD_TIMEOUT_COUNT);
    PUT(CD_TIMEOUT_COUNT, (uint32_t)count + 1);
    CHARGE(8);
    return now > (int32_t)GET(CD_TIMEOUT_DEADLINE) || count > TIMEOUT_PASSES;
}

// The two report lines, whatever the message level, then the controller reset.
void timeout_report(uint32_t caller) {
    R[4] = CD_TIMEOUT_MESSAGE;
    CHARGE(3);
    CALL_RA(800aac28, caller);
    uint32_t sp = frame_open(REPORT_FRAME);
    R[4] = CD_TIMEOUT_FORMAT;
    R[5] = GET(CD_TIMEOUT_NAME);
    R[6] = last_command_name();
    R[7] = state_name(GET(CD_COMPLETION_STATE));
    SW(sp + REPORT_FIFTH, state_name(GET(CD_DATA_READY_STATE)));
    CHARGE(16);
    CALL_RA(800a2d28, caller);
    frame_close(sp, REPORT_FRAME);
    CHARGE(2);
    CALL_RA(800abc90, caller);
}

// Inside the interrupt manager's dispatcher the line handler cannot run: read the
// controller's interrupts here.
void poll_in_dispatch(uint32_t caller) {
    CHARGE(2);
    CALL_RA(8009fe1c, caller);
    CHARGE(2);
    if (R[2] != 0) drain_interrupts(caller);
}

// The start of each pass of a wait: the time-out check, with the report when it has run
// out, then (for the waits that read the controller) the poll inside the dispatcher. True
// when the wait has run out.
bool pass_expired(uint32_t caller, bool poll) {
    CHARGE(2);
    if (timeout_expired(caller)) {
        timeout_report(caller);
        return true;
    }
    if (poll) poll_in_dispatch(caller);
    return false;
}

// A wait's answer from a state byte: the byte cleared (or set to `after`), its result copied
// to `to` when that is not 0; v0 = the state that was seen.
void answer_state(guest_var<uint8_t> state, uint32_t seen, uint32_t after, uint32_t from, uint32_t to) {
    PUT(state, after);
    CHARGE(3);
    if (to != 0) copy_result(to, from);
    RETURN(seen, 3);
}

// Sets the controller's four audio volumes (left into left, left into right, right into
// right, right into left) and applies them.
void set_audio_volumes(uint32_t ll, uint32_t lr, uint32_t rr, uint32_t rl) {
    select_index(2);
    SB(reg(REG2_WORD), ll);
    SB(reg(REG3_WORD), lr);
    select_index(3);
    SB(reg(REG1_WORD), rr);
    SB(reg(REG2_WORD), rl);
    SB(reg(REG3_WORD), APPLY_VOLUMES);
    CHARGE(12);
}

// Asks the controller for sector data and sets up channel 3 for `words` words to `dest`.
void transfer_setup(uint32_t dest, uint32_t words, uint32_t cd_bus, uint32_t common_delay) {
    select_index(0);
    SB(reg(REG3_WORD), REQUEST_DATA);
    SW(reg(CD_BUS_DELAY_WORD), cd_bus);
    SW(reg(COMMON_DELAY_WORD), common_delay);
    uint32_t dpcr = reg(CD_DMA_CONTROL_WORD);
    SW(dpcr, LW(dpcr) | DPCR_CH3_ENABLE);
    SW(reg(CH3_MADR_WORD), dest);
    SW(reg(CH3_BCR_WORD), words | BCR_ONE_BLOCK);
    CHARGE(16);
}

// Waits until `bit` of the register at `reg` (a byte register, or a word one) is as `set`
// says. The console's sector transfers wait for sector data (status bit 0x40) and for the
// end of channel 3's transfer without a bound; this system's controller never shows sector
// data, so both waits are bounded by the driver's time-out (under the DMA wait's name) and
// end with its report. A register already as wanted is taken at once, as the console routine
// takes it.
bool wait_for_bit(uint32_t reg, bool word, uint32_t bit, bool set, uint32_t caller) {
    auto as_wanted = [&] {
        uint32_t v = word ? LW(reg) : LBU(reg);
        CHARGE(3);
        return ((v & bit) != 0) == set;
    };
    if (as_wanted()) return true;
    timeout_start(CD_DMA_WAIT_NAME, caller);
    for (;;) {
        if (pass_expired(caller, false)) return false;
        if (as_wanted()) return true;
        BACKEDGE(2);
    }
}

bool wait_sector_data(uint32_t caller) { return wait_for_bit(reg(REG0_WORD), false, STATUS_DATA, true, caller); }
bool wait_channel_idle(uint32_t caller) { return wait_for_bit(reg(CH3_CHCR_WORD), true, CHCR_BUSY, false, caller); }

} // namespace

// The interrupt reader and its five case entries: one routine. The head reads the type,
// the response and the status, acknowledges, and dispatches on the type through the
// executable's jump table; each case records the interrupt in the state bytes and result
// buffers from the head's frame, closes it and answers.
static void reader_body(uint32_t entry) {
    constexpr uint32_t sk_self = READER;
    uint32_t sp, t, u, n, e, b0, cmd, target, answer;
    int rounds;
    switch (entry) {
    case CASE_ACKNOWLEDGE: goto acknowledge;
    case CASE_COMPLETE: goto complete;
    case CASE_DATA_READY: goto data_ready;
    case CASE_DATA_END: goto data_end;
    case CASE_ERROR: goto error;
    default: break;
    }

    sp = frame_open(READER_FRAME);
    select_index(1);
    t = pending_type();
    CHARGE(2);
    if (t == 0) {
        frame_close(sp, READER_FRAME);
        RETURN(0, 3);
    }
    // Settle: a read that equals the one before it.
    u = pending_type();
    for (rounds = 0; rounds < SETTLE_ROUNDS && u != t; rounds++) {
        t = pending_type();
        u = pending_type();
        BACKEDGE(3);
    }
    // The response: at most 8 bytes, zeros after the last one read.
    for (n = 0; n < RESPONSE_BYTES; n++) {
        CHARGE(4);
        if ((LBU(reg(REG0_WORD)) & STATUS_RESPONSE) == 0) break;
        SB(sp + READER_RESPONSE + n, LBU(reg(REG1_WORD)));
        BACKEDGE(4);
    }
    SW(sp + READER_COUNT, n);
    for (uint32_t i = n; i < RESPONSE_BYTES; i++) {
        SB(sp + READER_RESPONSE + i, 0);
        BACKEDGE(3);
    }
    select_index(1);
    SB(reg(REG3_WORD), ACK_ALL);
    SB(reg(REG2_WORD), ACK_ALL);
    // The status, unless this is the acknowledge of a command whose first response is not
    // the drive status.
    e = 0;
    cmd = GET(CD_LAST_COMMAND);
    CHARGE(10);
    if (t != INT_ACKNOWLEDGE || GET(CD_COMMAND_STATUS_RESPONSE, cmd) != 0) {
        b0 = LBU(sp + READER_RESPONSE);
        if ((GET(CD_DRIVE_STATUS) & STATUS_LID_OPEN) == 0 && (b0 & STATUS_LID_OPEN) != 0)
            PUT(CD_LID_OPEN_COUNT, GET(CD_LID_OPEN_COUNT) + 1);
        e = b0 & STATUS_ERRORS;
        PUT(CD_DRIVE_STATUS, b0);
        PUT(CD_SECOND_STATUS, LBU(sp + READER_RESPONSE + 1));
        CHARGE(14);
    }
    SW(sp + READER_ERRORS, e);
    CHARGE(3);
    if (t == INT_ERROR && (int32_t)GET(CD_MESSAGE_LEVEL) > 0) {
        R[4] = CD_ERROR_MESSAGE;
        CHARGE(3);
        CALL(800a2d28);
        CHARGE(3);
        if ((int32_t)GET(CD_MESSAGE_LEVEL) > 0) {
            R[4] = CD_ERROR_FORMAT;
            R[5] = last_command_name();
            R[6] = GET(CD_DRIVE_STATUS);
            R[7] = GET(CD_SECOND_STATUS);
            CHARGE(10);
            CALL(800a2d28);
        }
    }
    CHARGE(4);
    if (t < INT_DATA_READY || t > INT_ERROR) {
        R[4] = CD_UNKNOWN_INTERRUPT_MESSAGE;
        CHARGE(3);
        CALL(800aac28);
        R[4] = CD_UNKNOWN_INTERRUPT_FORMAT;
        R[5] = t;
        CHARGE(4);
        CALL(800a2d28);
        frame_close(sp, READER_FRAME);
        RETURN(0, 3);
    }
    target = GET(CD_INTERRUPT_CASES, t - 1);
    CHARGE(5);
    switch (target) {
    case CASE_ACKNOWLEDGE: goto acknowledge;
    case CASE_COMPLETE: goto complete;
    case CASE_DATA_READY: goto data_ready;
    case CASE_DATA_END: goto data_end;
    case CASE_ERROR: goto error;
    default: psx_jump(target); return;
    }

acknowledge:
    sp = R[29];
    e = LW(sp + READER_ERRORS);
    CHARGE(3);
    if (e != 0) {
        PUT(CD_COMPLETION_STATE, STATE_ERROR);
        answer = ANSWER_COMPLETION;
    } else if (GET(CD_COMMAND_SECOND_RESPONSE, GET(CD_LAST_COMMAND)) != 0) {
        PUT(CD_COMPLETION_STATE, STATE_MORE_TO_COME);
        answer = ANSWER_MORE;
    } else {
        PUT(CD_COMPLETION_STATE, STATE_COMPLETE);
        answer = ANSWER_COMPLETION;
    }
    CHARGE(8);
    copy_result(CD_COMPLETION_RESULT, sp + READER_RESPONSE);
    goto done;

complete:
    sp = R[29];
    e = LW(sp + READER_ERRORS);
    PUT(CD_COMPLETION_STATE, e != 0 ? STATE_ERROR : STATE_COMPLETE);
    CHARGE(5);
    copy_result(CD_COMPLETION_RESULT, sp + READER_RESPONSE);
    answer = ANSWER_COMPLETION;
    goto done;

data_ready:
    sp = R[29];
    e = LW(sp + READER_ERRORS);
    n = LW(sp + READER_COUNT);
    // With a single response byte the error bits are not taken for an error.
    PUT(CD_DATA_READY_STATE, e != 0 && n > 1 ? INT_ERROR : INT_DATA_READY);
    CHARGE(8);
    copy_result(CD_DATA_READY_RESULT, sp + READER_RESPONSE);
    select_index(0);
    SB(reg(REG3_WORD), 0); // the data request is cleared
    answer = ANSWER_DATA;
    CHARGE(3);
    goto done;

data_end:
    sp = R[29];
    PUT(CD_DATA_END_STATE, INT_DATA_END);
    PUT(CD_DATA_READY_STATE, INT_DATA_END);
    CHARGE(4);
    copy_result(CD_DATA_END_RESULT, sp + READER_RESPONSE);
    copy_result(CD_DATA_READY_RESULT, sp + READER_RESPONSE);
    answer = ANSWER_DATA;
    goto done;

error:
    sp = R[29];
    PUT(CD_DATA_READY_STATE, INT_ERROR);
    PUT(CD_COMPLETION_STATE, STATE_ERROR);
    CHARGE(4);
    copy_result(CD_COMPLETION_RESULT, sp + READER_RESPONSE);
    copy_result(CD_DATA_READY_RESULT, sp + READER_RESPONSE);
    answer = ANSWER_COMPLETION | ANSWER_DATA;

done:
    frame_close(sp, READER_FRAME);
    RETURN(answer, 3);
}

// Interrupt reader: reads, acknowledges and records one controller interrupt. v0 = bits 1
// (acknowledged, a second response to come), 2 (the completion state changed), 4 (the
// data-ready state changed); 0 when nothing was pending or the type was not 1 to 5.
void F_800aad58(void) { ENTRY(800aad58); reader_body(READER); }

// The reader's case entries for types 3 (acknowledge), 2 (complete), 1 (data ready),
// 4 (data end) and 5 (error), entered in the reader's frame.
void F_800aafb4(void) { ENTRY(800aafb4); reader_body(CASE_ACKNOWLEDGE); }
void F_800ab0b4(void) { ENTRY(800ab0b4); reader_body(CASE_COMPLETE); }
void F_800ab100(void) { ENTRY(800ab100); reader_body(CASE_DATA_READY); }
void F_800ab180(void) { ENTRY(800ab180); reader_body(CASE_DATA_END); }
void F_800ab200(void) { ENTRY(800ab200); reader_body(CASE_ERROR); }

// Completion wait: a0 0 = wait, else look once; a1 result address or 0. v0 = 2 complete or
// 5 error (the result copied, the state back to 2 so an error is reported once), 0 when
// looking once finds nothing, -1 at the time-out.
void F_800ab2b4(void) { ENTRY(800ab2b4);
    uint32_t mode = R[4], result = R[5];
    CHARGE(4);
    timeout_start(CD_COMPLETION_WAIT_NAME, sk_self);
    for (;;) {
        if (pass_expired(sk_self, true)) RETURN(0xFFFFFFFFu, 3);
        uint32_t s = GET(CD_COMPLETION_STATE);
        CHARGE(5);
        if (s == STATE_COMPLETE || s == STATE_ERROR) {
            answer_state(CD_COMPLETION_STATE, s, STATE_COMPLETE, CD_COMPLETION_RESULT, result);
            return;
        }
        CHARGE(2);
        if (mode != 0) RETURN(0, 3);
        BACKEDGE(2);
    }
}

// Data-ready wait: a0 0 = wait, else look once; a1 result address or 0. A data end is
// answered first (4, the data-end result), then the data-ready state (1, 4 or 5, its
// result), each cleared once answered; 0 when looking once finds nothing, -1 at the time-out.
void F_800ab534(void) { ENTRY(800ab534);
    uint32_t mode = R[4], result = R[5];
    CHARGE(4);
    timeout_start(CD_DATA_READY_WAIT_NAME, sk_self);
    for (;;) {
        if (pass_expired(sk_self, true)) RETURN(0xFFFFFFFFu, 3);
        uint32_t s = GET(CD_DATA_END_STATE);
        CHARGE(3);
        if (s != 0) {
            answer_state(CD_DATA_END_STATE, s, 0, CD_DATA_END_RESULT, result);
            return;
        }
        s = GET(CD_DATA_READY_STATE);
        CHARGE(3);
        if (s != 0) {
            answer_state(CD_DATA_READY_STATE, s, 0, CD_DATA_READY_RESULT, result);
            return;
        }
        CHARGE(2);
        if (mode != 0) RETURN(0, 3);
        BACKEDGE(2);
    }
}

// Command issue: a0 command (low byte), a1 parameter address or 0, a2 result address or 0,
// a3 non-zero to return as soon as the command is written. v0 = 0 done, -1 error state or
// time-out, -2 for a command sent without the parameter it needs (nothing sent).
void F_800ab7fc(void) { ENTRY(800ab7fc);
    uint32_t c = R[4] & 0xFF, p = R[5], result = R[6], no_wait = R[7];
    CHARGE(6);
    if ((int32_t)GET(CD_MESSAGE_LEVEL) > 1) {
        R[4] = CD_COMMAND_TRACE_FORMAT;
        R[5] = command_name(c);
        CHARGE(5);
        CALL(800a2d28);
    }
    uint32_t params = GET(CD_COMMAND_PARAMETER_COUNT, c);
    CHARGE(4);
    if (params != 0 && p == 0) {
        CHARGE(3);
        if ((int32_t)GET(CD_MESSAGE_LEVEL) > 0) {
            R[4] = CD_MISSING_PARAMETER_FORMAT;
            R[5] = command_name(c);
            CHARGE(5);
            CALL(800a2d28);
        }
        RETURN(0xFFFFFFFEu, 3);
    }
    // The previous command first (its answer is not looked at).
    R[4] = 0;
    R[5] = 0;
    CHARGE(4);
    CALL(800ab2b4);
    CHARGE(2);
    if (c == CMD_SET_LOCATION) {
        for (uint32_t i = 0; i < 4; i++) PUT(CD_LAST_POSITION, i, LBU(p + i));
        CHARGE(8);
    }
    CHARGE(2);
    if (c == CMD_SET_MODE) {
        PUT(CD_LAST_MODE, LBU(p));
        CHARGE(2);
    }
    PUT(CD_COMPLETION_STATE, 0);
    CHARGE(4);
    if (GET(CD_COMMAND_CLEARS_DATA_READY, c) != 0) {
        PUT(CD_DATA_READY_STATE, 0);
        CHARGE(1);
    }
    select_index(0);
    for (uint32_t i = 0; i < params; i++) {
        SB(reg(REG2_WORD), LBU(p + i));
        BACKEDGE(6);
    }
    PUT(CD_LAST_COMMAND, c);
    SB(reg(REG1_WORD), c);
    CHARGE(6);
    if (no_wait != 0) RETURN(0, 3);

    timeout_start(CD_COMMAND_ISSUE_NAME, sk_self);
    for (;;) {
        CHARGE(3);
        if (GET(CD_COMPLETION_STATE) != 0) break;
        if (pass_expired(sk_self, true)) RETURN(0xFFFFFFFFu, 3);
        BACKEDGE(2);
    }
    CHARGE(2);
    if (result != 0) copy_result(result, CD_COMPLETION_RESULT);
    RETURN(GET(CD_COMPLETION_STATE) == STATE_ERROR ? 0xFFFFFFFFu : 0u, 5);
}

// Audio volumes: a0 = a record of four bytes (left into left, left into right, right into
// right, right into left) for the controller's CD-audio paths; applied at once. v0 = 0.
void F_800abc08(void) { ENTRY(800abc08);
    uint32_t v = R[4];
    CHARGE(5);
    set_audio_volumes(LBU(v), LBU(v + 1), LBU(v + 2), LBU(v + 3));
    RETURN(0, 3);
}

// Controller reset: acknowledges every pending interrupt; then nothing pending, the data
// request cleared and the common bus delay at its normal value.
void F_800abc90(void) { ENTRY(800abc90);
    controller_reset();
    CHARGE(2);
}

// CD-audio set-up: the sound processor's main volume to full when it stands at 0 on both
// sides, CD input at full volume and on, and the controller's straight paths at 0x80.
// v0 = 0.
void F_800abd64(void) { ENTRY(800abd64);
    uint32_t spu = GET(CD_SPU_BASE_WORD);
    CHARGE(6);
    if (LHU(spu + SPU_CURRENT_LEFT) == 0 && LHU(spu + SPU_CURRENT_RIGHT) == 0) {
        SH(spu + SPU_MAIN_LEFT, SPU_FULL_VOLUME);
        SH(spu + SPU_MAIN_RIGHT, SPU_FULL_VOLUME);
        CHARGE(4);
    }
    SH(spu + SPU_CD_LEFT, SPU_FULL_VOLUME);
    SH(spu + SPU_CD_RIGHT, SPU_FULL_VOLUME);
    SH(spu + SPU_CONTROL, SPU_CONTROL_CD_AUDIO);
    CHARGE(7);
    set_audio_volumes(CD_STRAIGHT_LEVEL, 0, CD_STRAIGHT_LEVEL, 0);
    RETURN(0, 3);
}

// Light reset: no callbacks, the status words cleared, the interrupt manager started and
// the driver's handler on interrupt line 2.
void F_800abe54(void) { ENTRY(800abe54);
    PUT(CD_COMPLETION_CALLBACK, 0);
    PUT(CD_DATA_READY_CALLBACK, 0);
    PUT(CD_SECOND_STATUS, 0);
    PUT(CD_DRIVE_STATUS, 0);
    CHARGE(6);
    CALL(8009fd28);
    R[4] = CD_LINE;
    R[5] = LINE_HANDLER;
    CHARGE(4);
    CALL(8009fd58);
    CHARGE(2);
}

// Full initialisation: the banner, the driver's words cleared, its handler installed, the
// controller reset and brought to a known state (status, reset and un-mute commands).
// v0 = 0 done, -1 when the reset or un-mute command or the last completion fails.
void F_800abea0(void) { ENTRY(800abea0);
    R[4] = CD_INIT_BANNER;
    CHARGE(3);
    CALL(800aac28);
    R[4] = CD_INIT_FORMAT;
    R[5] = CD_INIT_BANNER_WORD;
    CHARGE(4);
    CALL(800a2d28);
    SH(CD_LAST_MODE, 0); // the last mode and the last command
    PUT(CD_COMPLETION_CALLBACK, 0);
    PUT(CD_DATA_READY_CALLBACK, 0);
    PUT(CD_SECOND_STATUS, 0);
    PUT(CD_DRIVE_STATUS, 0);
    CHARGE(8);
    CALL(8009fd28);
    R[4] = CD_LINE;
    R[5] = LINE_HANDLER;
    CHARGE(4);
    CALL(8009fd58);
    controller_reset();
    for (int i = 0; i < 2; i++) {
        R[4] = CMD_STATUS;
        R[5] = 0;
        R[6] = 0;
        R[7] = 0;
        CHARGE(6);
        CALL(800ab7fc);
        CHARGE(4);
        if ((GET(CD_DRIVE_STATUS) & STATUS_LID_OPEN) == 0) break;
    }
    const uint32_t commands[] = {CMD_RESET, CMD_UNMUTE};
    for (uint32_t command : commands) {
        R[4] = command;
        R[5] = 0;
        R[6] = 0;
        R[7] = 0;
        CHARGE(6);
        CALL(800ab7fc);
        CHARGE(2);
        if (R[2] != 0) RETURN(0xFFFFFFFFu, 3);
    }
    R[4] = 0;
    R[5] = 0;
    CHARGE(4);
    CALL(800ab2b4);
    RETURN(R[2] == STATE_COMPLETE ? 0u : 0xFFFFFFFFu, 5);
}

// DMA wait: a0 0 = wait, else look once. v0 = 0 when channel 3 is idle, 1 while it is busy
// (looking once), -1 at the time-out.
void F_800ac080(void) { ENTRY(800ac080);
    uint32_t mode = R[4];
    CHARGE(2);
    timeout_start(CD_DMA_WAIT_NAME, sk_self);
    uint32_t chcr = reg(CH3_CHCR_WORD);
    CHARGE(2);
    for (;;) {
        if (pass_expired(sk_self, false)) RETURN(0xFFFFFFFFu, 3);
        CHARGE(4);
        if ((LW(chcr) & CHCR_BUSY) == 0) RETURN(0, 3);
        CHARGE(2);
        if (mode != 0) RETURN(1, 3);
        BACKEDGE(2);
    }
}

// Sector transfer with wait: a1 words of sector data from the controller to a0 by DMA
// channel 3. v0 = 0, or -1 when no sector data came or the transfer did not end before the
// driver's time-out (after its report; nothing is moved).
void F_800ac1e8(void) { ENTRY(800ac1e8);
    uint32_t dest = R[4], words = R[5];
    CHARGE(3);
    transfer_setup(dest, words, CD_BUS_WAITING, COMMON_DELAY_TRANSFER);
    if (!wait_sector_data(sk_self)) RETURN(0xFFFFFFFFu, 3);
    SW(reg(CH3_CHCR_WORD), CHCR_START_TO_RAM);
    CHARGE(3);
    if (!wait_channel_idle(sk_self)) RETURN(0xFFFFFFFFu, 3);
    SW(reg(COMMON_DELAY_WORD), COMMON_DELAY_NORMAL);
    RETURN(0, 6);
}

// Sector transfer started: as the one above in chopped mode, but the routine returns once
// the transfer is started; its end comes to the DMA wait or channel 3's completion
// handler. v0 = 0, or -1 when no sector data came before the time-out (nothing started).
void F_800ac2e8(void) { ENTRY(800ac2e8);
    uint32_t dest = R[4], words = R[5];
    CHARGE(3);
    transfer_setup(dest, words, CD_BUS_STARTED, COMMON_DELAY_NORMAL);
    if (!wait_sector_data(sk_self)) RETURN(0xFFFFFFFFu, 3);
    uint32_t chcr = reg(CH3_CHCR_WORD);
    SW(chcr, CHCR_START_CHOPPED);
    (void)LW(chcr);
    RETURN(0, 6);
}

// Interrupt line 2's handler: reads every pending controller interrupt and calls the
// callbacks; the selected index is kept.
void F_800ac3e0(void) { ENTRY(800ac3e0);
    drain_interrupts(sk_self);
    CHARGE(2);
}

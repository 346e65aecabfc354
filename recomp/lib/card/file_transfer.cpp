// The card file read and write commands, twins that differ only in their command code, the
// kernel's transfer call, their error count and their jump table. The start routine checks
// and records the request and pushes the step; the step runs a card check first, then opens
// the file, positions it, has the kernel take the transfer, and evaluates the card event.
#include "recomp/lib/card/card_library.h"

using namespace card;

namespace {

// Read access and the asynchronous bit, for both twins.
constexpr uint32_t OPEN_MODE = 0x8001;
constexpr uint32_t ORIGIN_START = 0;
constexpr uint32_t LENGTH_UNIT_MASK = 127; // lengths are whole 128-byte frames
constexpr uint32_t TRANSFER_LAST_STATE = 30;

// How often the positioning and the transfer ask the kernel before the command gives up.
//
// The console routine repeats each request inside the vertical-blank stepper until the
// kernel agrees. This kernel clamps a negative offset to 0 and never reports it, and refuses
// a transfer on a descriptor that is no longer open, so the game would freeze in the
// interrupt. After these tries the file is closed and the command ends with result 2.
constexpr uint32_t REQUEST_TRIES = 4;

struct twin {
    uint32_t start, step, command;
    guest_var<int32_t> errors;
    guest_var<uint32_t> table;
    uint32_t state_0, state_10, state_11, state_20, state_30, exit;
    bool write;
};

constexpr twin READ = {0x800A89DCu, READ_STEP, COMMAND_READ, CARD_READ_ERRORS, CARD_READ_TABLE,
                       0x800A8B20u, 0x800A8B40u, 0x800A8B80u, 0x800A8BB0u, 0x800A8BE4u, 0x800A8C64u,
                       false};
constexpr twin WRITE = {0x800A8C7Cu, WRITE_STEP, COMMAND_WRITE, CARD_WRITE_ERRORS, CARD_WRITE_TABLE,
                        0x800A8DC0u, 0x800A8DE0u, 0x800A8E20u, 0x800A8E50u, 0x800A8E84u, 0x800A8F04u,
                        true};

// Starts a read or write: a0 slot, a1 file name, a2 buffer, a3 offset, the length on the
// caller's stack at sp+16. Refused (v0 = 0, one diagnostic with a1 to a3 as given) while a
// command is pending, while a file is still open, for a length that is not whole frames, and
// (one log line) for a name that does not fit the path; otherwise v0 = 1.
void start_transfer(const twin& t) {
    const uint32_t sk_self = t.start;
    uint32_t slot = R[4], name = R[5], buffer = R[6], offset = R[7];
    uint32_t length = LW(R[29] + 16);
    CHARGE(7);
    if (GET(CARD_COMMAND) != 0) {
        print_diagnostic_framed(CARD_TRANSFER_BUSY_MESSAGE, sk_self);
        RETURN(0, 3);
    }
    CHARGE(3);
    if ((int32_t)GET(CARD_FD) >= 0) {
        print_diagnostic_framed(CARD_FILE_OPEN_MESSAGE, sk_self);
        RETURN(0, 3);
    }
    CHARGE(3);
    if ((length & LENGTH_UNIT_MASK) != 0) {
        print_diagnostic_framed(CARD_LENGTH_MESSAGE, sk_self);
        RETURN(0, 3);
    }
    if (!name_fits(name)) RETURN(0, 3);
    build_path(sk_self, slot, name, CARD_PATH);
    PUT(CARD_COMMAND, t.command);
    PUT(CARD_RESULT, 0);
    PUT(CARD_FINISHED, 0);
    PUT(CARD_OFFSET, offset);
    PUT(CARD_BUFFER, buffer);
    PUT(CARD_LENGTH, length);
    PUT(CARD_SLOT, slot);
    R[4] = t.step;
    CHARGE(10);
    CALL(800b20c4);
    RETURN(1, 3);
}

// The read or write step, one body for the head and its six entries: the head dispatches on
// the state through the twin's jump table in the executable's data.
void transfer_body(const twin& t, uint32_t entry) {
    const uint32_t sk_self = t.step;
    uint32_t state, target, tries, status;
    int32_t errors;
    if (entry == t.state_0) goto state_0;
    if (entry == t.state_10) goto state_10;
    if (entry == t.state_11) goto state_11;
    if (entry == t.state_20) goto state_20;
    if (entry == t.state_30) goto state_30;
    if (entry == t.exit) goto common_exit;
    step_frame_open();
    state = GET(STEP_STATE, R[16]);
    CHARGE(3);
    if (state > TRANSFER_LAST_STATE) goto common_exit;
    target = GET(t.table, state);
    CHARGE(5);
    if (target == t.state_0) goto state_0;
    if (target == t.state_10) goto state_10;
    if (target == t.state_11) goto state_11;
    if (target == t.state_20) goto state_20;
    if (target == t.state_30) goto state_30;
    if (target == t.exit) goto common_exit;
    psx_jump(target); // the head's frame stays open for the target
    return;

    // The card check runs first, on top of this step.
state_0:
    PUT(t.errors, 0);
    CHARGE(2);
    push_card_check(sk_self);
    goto common_exit;

    // The check's result: anything but a known card ends the command with it; then the
    // file is opened (a file that cannot be opened ends it with 5).
state_10:
    CHARGE(3);
    if (GET(CARD_RESULT) != RESULT_DONE) goto finished;
    R[4] = CARD_PATH;
    R[5] = OPEN_MODE;
    CHARGE(3);
    CALL(800b2224);
    PUT(CARD_FD, R[2]);
    CHARGE(3);
    if ((int32_t)R[2] < 0) {
        PUT(CARD_RESULT, RESULT_NO_FILE);
        CHARGE(2);
        goto finished;
    }

    // Positioning, from the file's start, until the kernel reports the offset.
state_11:
    tries = 0;
    for (;;) {
        R[4] = GET(CARD_FD);
        R[5] = GET(CARD_OFFSET);
        R[6] = ORIGIN_START;
        CHARGE(5);
        CALL(800b2244);
        CHARGE(3);
        if (R[2] == GET(CARD_OFFSET)) break;
        tries++;
        CHARGE(3);
        if (tries == REQUEST_TRIES) {
            psx_log("card: the card takes no position %d for descriptor %d; the command ends with an error\n",
                       (int)GET(CARD_OFFSET), (int)GET(CARD_FD));
            goto give_up;
        }
        EVENT_CHECK();
    }
    PUT(STEP_STATE, R[16], 20);
    CHARGE(2);
    goto common_exit;

    // The transfer, until the kernel has taken it (it answers 0).
state_20:
    CHARGE(2);
    CALL(800a9a9c);
    tries = 0;
    for (;;) {
        R[4] = GET(CARD_FD);
        R[5] = GET(CARD_BUFFER);
        R[6] = GET(CARD_LENGTH);
        CHARGE(5);
        if (t.write)
            CALL(800b2264);
        else
            CALL(800b2254);
        CHARGE(2);
        if (R[2] == 0) break;
        tries++;
        CHARGE(3);
        if (tries == REQUEST_TRIES) {
            psx_log("card: the card takes no transfer for descriptor %d; the command ends with an error\n",
                       (int)GET(CARD_FD));
            goto give_up;
        }
        EVENT_CHECK();
    }
    PUT(STEP_STATE, R[16], 30);
    CHARGE(2);
    goto common_exit;

    // The card event of the transfer: an error report positions and transfers again (at
    // most 15 times, the file stays open); anything else is the result, and the file closes.
state_30:
    if (!software_event(sk_self, &status)) goto common_exit;
    CHARGE(3);
    if (status == STATUS_ERROR) {
        errors = (int32_t)GET(t.errors) + 1;
        PUT(t.errors, (uint32_t)errors);
        CHARGE(5);
        if (errors <= (int32_t)ERROR_RETRIES) {
            PUT(STEP_STATE, R[16], 11);
            CHARGE(1);
            goto common_exit;
        }
    }
    R[4] = status;
    CHARGE(2);
    CALL(800a95e8);
    PUT(CARD_RESULT, R[2]);
    CHARGE(1);
    goto close_file;

give_up:
    PUT(CARD_RESULT, RESULT_ERROR);
    CHARGE(2);
close_file:
    R[4] = GET(CARD_FD);
    CHARGE(2);
    CALL(800b2234);
    PUT(CARD_FD, 0xFFFFFFFFu);
    CHARGE(2);
    goto finished;

common_exit:
    step_frame_leave(0);
    return;
finished:
    step_frame_leave(1);
}

} // namespace

// Starts a read of a file on the card: a0 slot, a1 name, a2 destination, a3 offset, the
// length at sp+16.
void F_800a89dc(void) { ENTRY(800a89dc); start_transfer(READ); }

// The read step and its entries.
void F_800a8ae0(void) { ENTRY(800a8ae0); transfer_body(READ, READ_STEP); }
void F_800a8b20(void) { ENTRY(800a8b20); transfer_body(READ, READ.state_0); }
void F_800a8b40(void) { ENTRY(800a8b40); transfer_body(READ, READ.state_10); }
void F_800a8b80(void) { ENTRY(800a8b80); transfer_body(READ, READ.state_11); }
void F_800a8bb0(void) { ENTRY(800a8bb0); transfer_body(READ, READ.state_20); }
void F_800a8be4(void) { ENTRY(800a8be4); transfer_body(READ, READ.state_30); }
void F_800a8c64(void) { ENTRY(800a8c64); transfer_body(READ, READ.exit); }

// Starts a write into an existing file on the card: as the read, a2 the source.
void F_800a8c7c(void) { ENTRY(800a8c7c); start_transfer(WRITE); }

// The write step and its entries.
void F_800a8d80(void) { ENTRY(800a8d80); transfer_body(WRITE, WRITE_STEP); }
void F_800a8dc0(void) { ENTRY(800a8dc0); transfer_body(WRITE, WRITE.state_0); }
void F_800a8de0(void) { ENTRY(800a8de0); transfer_body(WRITE, WRITE.state_10); }
void F_800a8e20(void) { ENTRY(800a8e20); transfer_body(WRITE, WRITE.state_11); }
void F_800a8e50(void) { ENTRY(800a8e50); transfer_body(WRITE, WRITE.state_20); }
void F_800a8e84(void) { ENTRY(800a8e84); transfer_body(WRITE, WRITE.state_30); }
void F_800a8f04(void) { ENTRY(800a8f04); transfer_body(WRITE, WRITE.exit); }

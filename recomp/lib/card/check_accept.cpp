// The card check and accept commands. The check asks the kernel for the state of the card in
// a slot and reports no card, a new card or a known one; the accept runs a check, clears a
// new card's state and has the kernel load the card's directory. Each has a start routine
// (the game's flow) and a step (run by the vertical-blank stepper); the check's step is also
// the sub-step of the accept, the read and the write.
#include "recomp/lib/card/card_library.h"

using namespace card;

namespace {

// The accept step's entries: one per state that its jump table names, and the common exit.
constexpr uint32_t ACCEPT_STATE_0 = 0x800A8820u;
constexpr uint32_t ACCEPT_STATE_10 = 0x800A8850u;
constexpr uint32_t ACCEPT_STATE_21 = 0x800A88A0u;
constexpr uint32_t ACCEPT_STATE_30 = 0x800A88C0u;
constexpr uint32_t ACCEPT_STATE_31 = 0x800A88ECu;
constexpr uint32_t ACCEPT_EXIT = 0x800A89C4u;
constexpr uint32_t ACCEPT_LAST_STATE = 31;

// Starts a command on slot a0 (check or accept): refused with the busy diagnostic (slot in
// a1) while another command is pending; v0 = 1 when started, 0 when refused.
void start_command(uint32_t self, uint32_t command, uint32_t step) {
    const uint32_t sk_self = self;
    uint32_t slot = R[4];
    CHARGE(4);
    if (GET(CARD_COMMAND) != 0) {
        R[5] = slot;
        print_diagnostic_framed(CARD_BUSY_MESSAGE, self);
        RETURN(0, 3);
    }
    record_command(command, slot);
    R[4] = step;
    CHARGE(2);
    CALL(800b20c4);
    RETURN(1, 3);
}

// The accept step, one body for the head and its six entries: the head dispatches on the
// state through the jump table in the executable's data.
void accept_body(uint32_t entry) {
    constexpr uint32_t sk_self = ACCEPT_STEP;
    uint32_t state, target, status, errors;
    switch (entry) {
    case ACCEPT_STATE_0: goto state_0;
    case ACCEPT_STATE_10: goto state_10;
    case ACCEPT_STATE_21: goto state_21;
    case ACCEPT_STATE_30: goto state_30;
    case ACCEPT_STATE_31: goto state_31;
    case ACCEPT_EXIT: goto common_exit;
    default: break;
    }
    step_frame_open();
    state = GET(STEP_STATE, R[16]);
    CHARGE(3);
    if (state > ACCEPT_LAST_STATE) goto common_exit;
    target = GET(CARD_ACCEPT_TABLE, state);
    CHARGE(5);
    switch (target) {
    case ACCEPT_STATE_0: goto state_0;
    case ACCEPT_STATE_10: goto state_10;
    case ACCEPT_STATE_21: goto state_21;
    case ACCEPT_STATE_30: goto state_30;
    case ACCEPT_STATE_31: goto state_31;
    case ACCEPT_EXIT: goto common_exit;
    default: psx_jump(target); return; // the head's frame stays open for the target
    }

    // A fresh accept starts its error count at 0. An accept that starts again after an error
    // report of its directory load keeps the count, so that the 16th report ends it: that
    // restart is the only way here with the status word still at "error" and a count of 1 to
    // 15 (every accept sets the status word to 0 below, and a 16th report ends the accept).
state_0:
    errors = GET(CARD_ACCEPT_ERRORS);
    CHARGE(5);
    if (!(GET(CARD_ACCEPT_STATUS) == STATUS_ERROR && errors >= 1 && errors <= ERROR_RETRIES)) {
        PUT(CARD_ACCEPT_ERRORS, 0);
        CHARGE(1);
    }
    PUT(CARD_ACCEPT_STATUS, 0);
    PUT(CARD_ACCEPT_NEW_CARD, 0);
    CHARGE(2);
    push_card_check(sk_self);
    goto common_exit;

    // The check has finished: a known card goes on to the directory load, a new card first
    // has its new-card state cleared, anything else ends the accept with the check's result.
state_10:
    status = GET(CARD_RESULT);
    CHARGE(3);
    if (status == RESULT_DONE) {
        PUT(STEP_STATE, R[16], 30);
        CHARGE(2);
        goto common_exit;
    }
    CHARGE(2);
    if (status != RESULT_NEW_CARD) goto finished;
    PUT(CARD_ACCEPT_NEW_CARD, 1);
    CHARGE(3);
    CALL(800a9a9c);
    R[4] = GET(CARD_SLOT);
    CHARGE(3);
    CALL(800b21d4);
    PUT(STEP_STATE, R[16], 21);
    CHARGE(2);
    goto common_exit;

    // The new-card clear has answered with a hardware event.
state_21:
    CHARGE(2);
    CALL(800a9d90);
    CHARGE(2);
    if (R[2] == 0) goto common_exit;
    CALL(800a9c7c);
    PUT(STEP_STATE, R[16], 30);
    CHARGE(2);

    // The directory load.
state_30:
    CHARGE(2);
    CALL(800a9a9c);
    R[4] = GET(CARD_SLOT);
    CHARGE(3);
    CALL(800b2214);
    PUT(STEP_STATE, R[16], GET(STEP_STATE, R[16]) + 1);
    CHARGE(4);
    goto common_exit;

    // The directory load has answered: an error report starts the accept again (at most 15
    // times); the end event gives 0, or 3 after a new card; a new-card event 4.
state_31:
    if (!software_event(sk_self, &status)) goto common_exit;
    PUT(CARD_ACCEPT_STATUS, status);
    CHARGE(3);
    if (status == STATUS_ERROR) {
        errors = GET(CARD_ACCEPT_ERRORS) + 1;
        PUT(CARD_ACCEPT_ERRORS, errors);
        CHARGE(5);
        if (errors <= ERROR_RETRIES) {
            PUT(STEP_STATE, R[16], 0);
            CHARGE(1);
            goto common_exit;
        }
    }
    CHARGE(2);
    if (status == STATUS_END) {
        PUT(CARD_RESULT, GET(CARD_ACCEPT_NEW_CARD) != 0 ? RESULT_NEW_CARD : RESULT_DONE);
        CHARGE(5);
        goto finished;
    }
    CHARGE(2);
    if (status == STATUS_NEW_CARD) {
        PUT(CARD_RESULT, RESULT_DIRECTORY_NEW_CARD);
        CHARGE(2);
        goto finished;
    }
    R[4] = GET(CARD_ACCEPT_STATUS);
    CHARGE(3);
    CALL(800a95e8);
    PUT(CARD_RESULT, R[2]);
    CHARGE(1);
    goto finished;

common_exit:
    step_frame_leave(0);
    return;
finished:
    step_frame_leave(1);
}

} // namespace

// Starts a check of the card in slot a0; v0 = 1, or 0 while another command is pending.
void F_800a8524(void) { ENTRY(800a8524); start_command(sk_self, COMMAND_CHECK, CHECK_STEP); }

// The check step: asks for the card's state, then evaluates the card event. Error reports
// are asked again up to 15 times. The end event reports a known card (0), or a card not
// known yet (3, and it becomes known); a new-card event 3; anything else (time-out, the 16th
// error, several events) forgets the card and reports the mapped status.
void F_800a858c(void) { ENTRY(800a858c);
    uint32_t context = R[4];
    uint32_t state = GET(STEP_STATE, context);
    CHARGE(3);
    if (state == 0) {
        PUT(CARD_CHECK_ERRORS, 0);
        PUT(CARD_CHECK_STATUS, 0);
        CHARGE(5);
        CALL(800a9a9c);
        PUT(STEP_STATE, context, 10);
        state = 10;
        CHARGE(2);
    }
    CHARGE(2);
    if (state == 10) {
        R[4] = GET(CARD_SLOT);
        CHARGE(3);
        CALL(800b21c4);
        PUT(STEP_STATE, context, GET(STEP_STATE, context) + 1);
        RETURN(0, 5);
    }
    CHARGE(2);
    if (state != 11) RETURN(0, 2);
    uint32_t status;
    if (!software_event(sk_self, &status)) RETURN(0, 2);
    PUT(CARD_CHECK_STATUS, status);
    CHARGE(3);
    if (status == STATUS_ERROR) {
        uint32_t errors = GET(CARD_CHECK_ERRORS) + 1;
        PUT(CARD_CHECK_ERRORS, errors);
        CHARGE(5);
        if (errors <= ERROR_RETRIES) {
            PUT(STEP_STATE, context, 10);
            RETURN(0, 3);
        }
    }
    uint32_t bit = known_bit(GET(CARD_SLOT));
    uint32_t mask = GET(CARD_KNOWN_MASK);
    CHARGE(6);
    if (status == STATUS_END) {
        if ((mask & bit) == 0) {
            PUT(CARD_CHECK_STATUS, STATUS_NEW_CARD);
            PUT(CARD_KNOWN_MASK, mask | bit);
            CHARGE(3);
        }
        R[4] = GET(CARD_CHECK_STATUS);
    } else if (status == STATUS_NEW_CARD) {
        PUT(CARD_KNOWN_MASK, mask | bit);
        R[4] = STATUS_NEW_CARD;
    } else {
        PUT(CARD_KNOWN_MASK, mask & ~bit);
        R[4] = GET(CARD_CHECK_STATUS);
    }
    CHARGE(6);
    CALL(800a95e8);
    PUT(CARD_RESULT, R[2]);
    RETURN(1, 4);
}

// Starts an accept of the card in slot a0; v0 = 1, or 0 while another command is pending.
void F_800a8778(void) { ENTRY(800a8778); start_command(sk_self, COMMAND_ACCEPT, ACCEPT_STEP); }

// The accept step and its entries.
void F_800a87e0(void) { ENTRY(800a87e0); accept_body(ACCEPT_STEP); }
void F_800a8820(void) { ENTRY(800a8820); accept_body(ACCEPT_STATE_0); }
void F_800a8850(void) { ENTRY(800a8850); accept_body(ACCEPT_STATE_10); }
void F_800a88a0(void) { ENTRY(800a88a0); accept_body(ACCEPT_STATE_21); }
void F_800a88c0(void) { ENTRY(800a88c0); accept_body(ACCEPT_STATE_30); }
void F_800a88ec(void) { ENTRY(800a88ec); accept_body(ACCEPT_STATE_31); }
void F_800a89c4(void) { ENTRY(800a89c4); accept_body(ACCEPT_EXIT); }

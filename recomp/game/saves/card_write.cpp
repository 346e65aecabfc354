// The write of the game's save file (system service +100). The first phase overwrites the
// data area of an existing file, up to five attempts; when they settle on a code that the
// game's table sends to the create handler, the file is created with one block and a fresh
// header is written. The continuation then finishes the header write and writes the data
// area, one answer per call, while the slot's phase byte says which write is under way.
// Every call holds the display from entry to its return.
#include "recomp/game/saves/card_module.h"

using namespace saves;

namespace {

// The first phase and its handlers, case entries of its body.
constexpr uint32_t WRITE_HEAD = 0x80025404u;
constexpr uint32_t WRITE_BIT_1 = 0x800255D0u;
constexpr uint32_t WRITE_BIT_32 = 0x800255D8u;
constexpr uint32_t WRITE_BIT_2 = 0x800255E0u;
constexpr uint32_t WRITE_CREATE = 0x800255E8u;
constexpr uint32_t WRITE_TAIL = 0x8002569Cu;

// The continuation, its header handlers and its data exits (the 128 exit serves both).
constexpr uint32_t CONTINUATION = 0x800256D0u;
constexpr uint32_t HEADER_WRITTEN = 0x8002580Cu;
constexpr uint32_t HEADER_FAILED_1 = 0x8002586Cu;
constexpr uint32_t HEADER_FAILED_32 = 0x80025874u;
constexpr uint32_t HEADER_FAILED_16 = 0x8002587Cu;
constexpr uint32_t HEADER_FAILED_8 = 0x80025884u;
constexpr uint32_t DATA_EXIT_0 = 0x8002592Cu;
constexpr uint32_t DATA_EXIT_1 = 0x8002593Cu;
constexpr uint32_t DATA_EXIT_16 = 0x8002594Cu;
constexpr uint32_t DATA_EXIT_8 = 0x8002595Cu;
constexpr uint32_t DATA_EXIT_32 = 0x8002596Cu;
constexpr uint32_t EXIT_WORKING = 0x8002597Cu;

// The write's phases.
constexpr uint32_t PHASE_NONE = 0;
constexpr uint32_t PHASE_HEADER = 1;
constexpr uint32_t PHASE_DATA = 2;

// The settled codes of the first phase, and the last answers, that the tables have words for.
constexpr uint32_t WRITE_CODES = 6;
constexpr uint32_t LAST_ANSWERS = 8;

// Creations the create handler tries, and the result when none succeeds (also a slot of 2
// or more).
constexpr uint32_t CREATE_TRIES = 5;
constexpr uint32_t RESULT_NOT_WRITTEN = 0x20;
constexpr uint32_t FILE_BLOCKS = 1;

// The continuation's run of answers that are not 0: four more tries after the first failure.
constexpr int32_t CONTINUATION_TRIES = 4;

const card_attempts WRITE = {WRITE_ATTEMPTS, WRITE_PENDING, WRITE_RESULTS, SYNC_WAIT};

// The data area of the block buffer at `block`: the caller's image, then zeros.
//
// The console routine copies the image over whatever its stack held, so 4,768 bytes of stale
// stack went to the card with every save; the area is cleared here.
void fill_data_area(uint32_t block, uint32_t image) {
    uint32_t area = block + CARD_DATA_OFFSET;
    copy_words(area, image, SAVE_FILE_IMAGE_SIZE);
    zero_words(area + SAVE_FILE_IMAGE_SIZE, CARD_DATA_SIZE - SAVE_FILE_IMAGE_SIZE);
}

// Starts the library's write of the save file on `slot`: `length` bytes from `source` at
// file offset `offset` (the fifth argument on the frame at sp), its answer not looked at;
// then polls it into `answer_at`.
void start_write(uint32_t self, uint32_t sp, uint32_t slot, uint32_t source, uint32_t offset, uint32_t length,
                 uint32_t answer_at) {
    const uint32_t sk_self = self;
    R[4] = port_of(slot);
    R[5] = SAVE_FILE_NAME;
    R[6] = source;
    R[7] = offset;
    SW(sp + BLOCK_FIFTH, length);
    CHARGE(8);
    CALL(800a8c7c);
    ask_answer(self, SYNC_POLL, 0, answer_at);
}

// Builds the card file header into the block buffer at `block`.
void build_header(uint32_t self, uint32_t block) {
    const uint32_t sk_self = self;
    R[4] = block;
    CHARGE(3);
    CALL(80024aec);
}

// The first phase, one body for the head and its five handlers; s0 = the slot, s1 = the
// caller's image, s2 = the result bits.
void write_body(uint32_t entry) {
    constexpr uint32_t sk_self = WRITE_HEAD;
    uint32_t slot, settled, target, sp, tries;
    switch (entry) {
    case WRITE_BIT_1: goto bit_1;
    case WRITE_BIT_32: goto bit_32;
    case WRITE_BIT_2: goto bit_2;
    case WRITE_CREATE: goto create;
    case WRITE_TAIL: goto tail;
    default: break;
    }
    slot = R[4];
    sp = open_block_step(sk_self);
    CHARGE(2);
    if (slot >= CARD_SLOTS) {
        R[18] = RESULT_NOT_WRITTEN;
        goto tail;
    }
    CHARGE(3);
    if (GET(WRITE_PHASE, slot) != PHASE_NONE) {
        R[4] = slot;
        R[5] = WRITE_PHASE.at(slot);
        R[6] = R[17];
        CHARGE(4);
        CALL(800256d0); // it releases the display itself
        module_frame_leave(BLOCK_FRAME, R[2]);
        return;
    }
    settled = UNSETTLED;
    CHARGE(1);
    if (!take_answer(sk_self, WRITE, slot, sp + BLOCK_SCRATCH, &settled)) {
        leave_working(sk_self, BLOCK_FRAME);
        return;
    }
    fill_data_area(sp + BLOCK_BUFFER, R[17]);
    if (attempts_left(WRITE)) {
        PUT(WRITE_RESULTS, GET(WRITE_ATTEMPTS), 0);
        CHARGE(3);
        start_write(sk_self, sp, slot, sp + BLOCK_BUFFER + CARD_DATA_OFFSET, CARD_DATA_OFFSET, CARD_DATA_SIZE,
                    WRITE_RESULTS.at(GET(WRITE_ATTEMPTS)));
        PUT(WRITE_PENDING, slot, 1);
        CHARGE(2);
        leave_working(sk_self, BLOCK_FRAME);
        return;
    }
    settled = settle(sk_self, WRITE, slot, settled);
    CHARGE(2);
    if (settled >= WRITE_CODES) goto tail;
    target = GET(WRITE_HANDLER_TABLE, settled);
    CHARGE(4);
    switch (target) {
    case WRITE_BIT_1: goto bit_1;
    case WRITE_BIT_32: goto bit_32;
    case WRITE_BIT_2: goto bit_2;
    case WRITE_CREATE: goto create;
    case WRITE_TAIL: goto tail;
    default: psx_jump(target); return; // the head's frame stays open for the target
    }

bit_1:
    R[18] |= 1;
    CHARGE(1);
    goto tail;
bit_32:
    R[18] |= 0x20;
    CHARGE(1);
    goto tail;
bit_2:
    R[18] |= 2;
    CHARGE(1);
    goto tail;

    // No save file yet: create it, write a fresh header, and let the continuation go on.
create:
    for (tries = 1;; tries++) {
        R[4] = port_of(R[16]);
        R[5] = SAVE_FILE_NAME;
        R[6] = FILE_BLOCKS;
        CHARGE(5);
        CALL(800a92a0);
        CHARGE(2);
        if (R[2] == 0) break;
        CHARGE(2);
        if (tries == CREATE_TRIES) {
            leave_released(sk_self, BLOCK_FRAME, RESULT_NOT_WRITTEN);
            return;
        }
        EVENT_CHECK();
    }
    build_header(sk_self, R[29] + BLOCK_BUFFER);
    start_write(sk_self, R[29], R[16], R[29] + BLOCK_BUFFER, 0, CARD_SAVE_HEADER_SIZE, WRITE_RESULTS.at(0));
    PUT(WRITE_PHASE, R[16], PHASE_HEADER);
    CHARGE(2);
    leave_working(sk_self, BLOCK_FRAME);
    return;

tail:
    leave_released(sk_self, BLOCK_FRAME, R[18]);
}

// The continuation, one body for the head, its header handlers and its data exits; s0 = the
// slot, s1 = the address of its phase byte, s2 = the caller's image. Every way out releases
// the display hold of the first phase's call.
void continuation_body(uint32_t entry) {
    constexpr uint32_t sk_self = CONTINUATION;
    uint32_t sp, answer, last, tries, target;
    switch (entry) {
    case HEADER_WRITTEN: goto header_written;
    case HEADER_FAILED_1: goto header_failed_1;
    case HEADER_FAILED_32: goto header_failed_32;
    case HEADER_FAILED_16: goto header_failed_16;
    case HEADER_FAILED_8: goto header_failed_8;
    case DATA_EXIT_0: goto exit_0;
    case DATA_EXIT_1: goto exit_1;
    case DATA_EXIT_16: goto exit_16;
    case DATA_EXIT_8: goto exit_8;
    case DATA_EXIT_32: goto exit_32;
    case EXIT_WORKING: goto exit_working;
    default: break;
    }
    sp = module_frame_open(CONTINUATION_FRAME);
    R[16] = R[4] & 0xFF;
    R[17] = R[5];
    R[18] = R[6];
    CHARGE(5);
    if (R[16] >= CARD_SLOTS) {
        leave_released(sk_self, CONTINUATION_FRAME, RESULT_NOT_WRITTEN);
        return;
    }
    // The answer of the write the previous call started. The console routine waits for ever
    // when none is under way (a refused start, or the header phase's 128 exits that leave the
    // phase at 1 with nothing started); that counts here as a write that failed with a card
    // error.
    answer = ask_answer(sk_self, SYNC_WAIT, sp + CONTINUATION_COMMAND, sp + CONTINUATION_RESULT);
    CHARGE(2);
    if (answer == 0) goto exit_working;
    last = answer == SYNC_NOTHING ? CODE_ERROR : LW(sp + CONTINUATION_RESULT);
    // A library code with bit 0x8000 set lies past the tables' eight words: the console
    // routine then answers 128 with the header phase left at 1 and nothing started, and a card
    // that keeps giving such codes keeps the save running for ever. Like the first phase's
    // vote, such a code counts here as a card error, which the tables end.
    if (last > CARD_WORKING) last = CODE_ERROR;
    tries = last != 0 ? GET(CONTINUATION_ATTEMPTS) + 1 : ATTEMPTS;
    PUT(CONTINUATION_ATTEMPTS, tries);
    CHARGE(8);
    if (LBU(R[17]) == PHASE_HEADER) {
        CHARGE(2);
        if ((int32_t)tries <= CONTINUATION_TRIES) {
            build_header(sk_self, sp + CONTINUATION_BUFFER);
            start_write(sk_self, sp, R[16], sp + CONTINUATION_BUFFER, 0, CARD_SAVE_HEADER_SIZE,
                        sp + CONTINUATION_RESULT);
            goto exit_working;
        }
        PUT(CONTINUATION_ATTEMPTS, 0);
        CHARGE(3);
        if (last >= LAST_ANSWERS) goto exit_working;
        target = GET(HEADER_HANDLER_TABLE, last);
        CHARGE(3);
    } else {
        CHARGE(2);
        if ((int32_t)tries <= CONTINUATION_TRIES) {
            fill_data_area(sp + CONTINUATION_BUFFER, R[18]);
            start_write(sk_self, sp, R[16], sp + CONTINUATION_BUFFER + CARD_DATA_OFFSET, CARD_DATA_OFFSET,
                        CARD_DATA_SIZE, sp + CONTINUATION_RESULT);
            goto exit_working;
        }
        PUT(CONTINUATION_ATTEMPTS, 0);
        SB(R[17], PHASE_NONE);
        CHARGE(4);
        if (last >= LAST_ANSWERS) goto exit_working;
        target = GET(DATA_EXIT_TABLE, last);
        CHARGE(3);
    }
    switch (target) {
    case HEADER_WRITTEN: goto header_written;
    case HEADER_FAILED_1: goto header_failed_1;
    case HEADER_FAILED_32: goto header_failed_32;
    case HEADER_FAILED_16: goto header_failed_16;
    case HEADER_FAILED_8: goto header_failed_8;
    case DATA_EXIT_0: goto exit_0;
    case DATA_EXIT_1: goto exit_1;
    case DATA_EXIT_16: goto exit_16;
    case DATA_EXIT_8: goto exit_8;
    case DATA_EXIT_32: goto exit_32;
    case EXIT_WORKING: goto exit_working;
    default: psx_jump(target); return; // the continuation's frame stays open for the target
    }

    // The header is on the card: the data area follows.
header_written:
    SB(R[17], PHASE_DATA);
    CHARGE(2);
    fill_data_area(R[29] + CONTINUATION_BUFFER, R[18]);
    start_write(sk_self, R[29], R[16], R[29] + CONTINUATION_BUFFER + CARD_DATA_OFFSET, CARD_DATA_OFFSET,
                CARD_DATA_SIZE, R[29] + CONTINUATION_RESULT);
    goto exit_working;
header_failed_1:
    SB(R[17], PHASE_NONE);
    CHARGE(2);
    goto exit_1;
header_failed_32:
    SB(R[17], PHASE_NONE);
    CHARGE(2);
    goto exit_32;
header_failed_16:
    SB(R[17], PHASE_NONE);
    CHARGE(2);
    goto exit_16;
header_failed_8:
    SB(R[17], PHASE_NONE);
    CHARGE(2);
    goto exit_8;

exit_0:
    leave_released(sk_self, CONTINUATION_FRAME, 0);
    return;
exit_1:
    leave_released(sk_self, CONTINUATION_FRAME, 1);
    return;
exit_16:
    leave_released(sk_self, CONTINUATION_FRAME, 0x10);
    return;
exit_8:
    leave_released(sk_self, CONTINUATION_FRAME, 8);
    return;
exit_32:
    leave_released(sk_self, CONTINUATION_FRAME, 0x20);
    return;
exit_working:
    leave_working(sk_self, CONTINUATION_FRAME);
}

} // namespace

// System service +100: writes the 2,912-byte image at a1 to the save file of the card in
// slot a0, creating the file where needed. 128 while working; then 0 written, or the
// failure bits 1, 2, 8, 0x10, 0x20 of the handler a table picks (0x20 also for a slot of 2 or
// more and a file that cannot be created).
void F_80025404(void) { ENTRY(80025404); write_body(WRITE_HEAD); }

// The first phase's handlers: three result bits and the creation.
void F_800255d0(void) { ENTRY(800255d0); write_body(WRITE_BIT_1); }
void F_800255d8(void) { ENTRY(800255d8); write_body(WRITE_BIT_32); }
void F_800255e0(void) { ENTRY(800255e0); write_body(WRITE_BIT_2); }
void F_800255e8(void) { ENTRY(800255e8); write_body(WRITE_CREATE); }

// The first phase's common tail: the display released, the result bits returned.
void F_8002569c(void) { ENTRY(8002569c); write_body(WRITE_TAIL); }

// The continuation while the slot's phase is not 0: a0 = the slot (low byte), a1 = the
// address of its phase byte, a2 = the caller's image. v0 becomes the service's result.
void F_800256d0(void) { ENTRY(800256d0); continuation_body(CONTINUATION); }

// The header phase's handlers: the data write started, or the phase ended with a failure.
void F_8002580c(void) { ENTRY(8002580c); continuation_body(HEADER_WRITTEN); }
void F_8002586c(void) { ENTRY(8002586c); continuation_body(HEADER_FAILED_1); }
void F_80025874(void) { ENTRY(80025874); continuation_body(HEADER_FAILED_32); }
void F_8002587c(void) { ENTRY(8002587c); continuation_body(HEADER_FAILED_16); }
void F_80025884(void) { ENTRY(80025884); continuation_body(HEADER_FAILED_8); }

// The data phase's exits: written (0), the failures 1, 0x10, 8, 0x20, and 128.
void F_8002592c(void) { ENTRY(8002592c); continuation_body(DATA_EXIT_0); }
void F_8002593c(void) { ENTRY(8002593c); continuation_body(DATA_EXIT_1); }
void F_8002594c(void) { ENTRY(8002594c); continuation_body(DATA_EXIT_16); }
void F_8002595c(void) { ENTRY(8002595c); continuation_body(DATA_EXIT_8); }
void F_8002596c(void) { ENTRY(8002596c); continuation_body(DATA_EXIT_32); }
void F_8002597c(void) { ENTRY(8002597c); continuation_body(EXIT_WORKING); }

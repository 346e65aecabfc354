// The game's memory-card module: the scan of a card for the game's save file, the status
// check, the read of the save file, the format, the slot that only answers 1, the boot
// initialisation and the vote that settles five answers. Scan, status check and read are
// resumable: each call makes at most one start and one wait and answers 128 while the card
// library still works; after up to five attempts the operation settles on one answer.
#include "recomp/game/saves/card_module.h"

using namespace saves;

namespace {

// The scan and its handlers, case entries of its body.
constexpr uint32_t SCAN_HEAD = 0x80024C68u;
constexpr uint32_t SCAN_NEW_CARD = 0x80024E18u;
constexpr uint32_t SCAN_LISTING = 0x80024E38u;
constexpr uint32_t SCAN_ANSWER_16 = 0x80024EF4u;
constexpr uint32_t SCAN_ANSWER_32 = 0x80024EFCu;
constexpr uint32_t SCAN_ANSWER_1 = 0x80024F04u;

// The read and its handlers.
constexpr uint32_t READ_HEAD = 0x800251ECu;
constexpr uint32_t READ_COPY = 0x8002539Cu;
constexpr uint32_t READ_BIT_1 = 0x800253B4u;
constexpr uint32_t READ_BIT_32 = 0x800253BCu;
constexpr uint32_t READ_BIT_2 = 0x800253C4u;
constexpr uint32_t READ_BIT_4 = 0x800253CCu;
constexpr uint32_t READ_TAIL = 0x800253D0u;

// Results of the scan and the status check.
constexpr uint32_t RESULT_NEW_CARD = 2;
constexpr uint32_t RESULT_NO_SAVE = 4;
constexpr uint32_t RESULT_FULL = 8;
constexpr uint32_t RESULT_ANSWER_16 = 0x10;
constexpr uint32_t RESULT_CARD_ERROR = 0x20;
constexpr uint32_t RESULT_NO_CARD = 1;
constexpr uint32_t NO_SAVE_INDEX = 0xFFFFFFFFu;

// The settled codes the scan's and the read's tables have words for.
constexpr uint32_t SCAN_CODES = 5;
constexpr uint32_t READ_CODES = 6;

// The vote counts the answers 0 to 128.
constexpr uint32_t VOTE_VALUES = 129;

const card_attempts SCAN = {SCAN_ATTEMPTS, SCAN_PENDING, SCAN_RESULTS, SYNC_POLL};
const card_attempts STATUS = {STATUS_ATTEMPTS, STATUS_PENDING, STATUS_RESULTS, SYNC_POLL};
const card_attempts READ = {READ_ATTEMPTS, READ_PENDING, READ_RESULTS, SYNC_WAIT};

// Starts the library's check (F_800a8524) or acceptance (F_800a8778) of the card in `slot`,
// again at once while the library refuses because another operation of its own runs.
void start_until_accepted(uint32_t self, uint32_t slot, bool accept) {
    const uint32_t sk_self = self;
    for (;;) {
        R[4] = port_of(slot);
        CHARGE(3);
        if (accept) CALL(800a8778);
        else CALL(800a8524);
        CHARGE(2);
        if (R[2] != 0) return;
        BACKEDGE(1);
    }
}

// The steps the scan (with acceptances) and the status check (with checks) share, in the
// listing frame at sp: false when the call answers 128; true once the attempts have settled,
// with the settled code in *settled and the slot's save index forgotten.
bool check_step(uint32_t self, const card_attempts& op, uint32_t slot, uint32_t sp, bool accept, uint32_t* settled) {
    *settled = UNSETTLED;
    CHARGE(1);
    if (!take_answer(self, op, slot, sp + LISTING_SCRATCH, settled)) return false;
    if (attempts_left(op)) {
        PUT(op.results, GET(op.attempts), 0);
        CHARGE(3);
        start_until_accepted(self, slot, accept);
        mark_started(self, op, slot, sp + LISTING_SCRATCH);
        return false;
    }
    *settled = settle(self, op, slot, *settled);
    PUT(CARD_SAVE_INDEX, slot, NO_SAVE_INDEX);
    CHARGE(3);
    return true;
}

// The scan, one body for the head and its five handlers; s0 = the slot.
void scan_body(uint32_t entry) {
    constexpr uint32_t sk_self = SCAN_HEAD;
    uint32_t slot, settled, target, sp;
    switch (entry) {
    case SCAN_NEW_CARD: goto new_card;
    case SCAN_LISTING: goto listing;
    case SCAN_ANSWER_16: goto answer_16;
    case SCAN_ANSWER_32: goto answer_32;
    case SCAN_ANSWER_1: goto answer_1;
    default: break;
    }
    slot = R[4];
    CHARGE(2);
    if (slot >= CARD_SLOTS) RETURN(RESULT_NO_CARD, 2);
    sp = module_frame_open(LISTING_FRAME);
    R[16] = slot;
    CHARGE(1);
    if (!check_step(sk_self, SCAN, slot, sp, true, &settled)) {
        module_frame_leave(LISTING_FRAME, CARD_WORKING);
        return;
    }
    if (settled >= SCAN_CODES) {
        module_frame_leave(LISTING_FRAME, 0);
        return;
    }
    target = GET(SCAN_HANDLER_TABLE, settled);
    CHARGE(4);
    switch (target) {
    case SCAN_NEW_CARD: goto new_card;
    case SCAN_LISTING: goto listing;
    case SCAN_ANSWER_16: goto answer_16;
    case SCAN_ANSWER_32: goto answer_32;
    case SCAN_ANSWER_1: goto answer_1;
    default: psx_jump(target); return; // the head's frame stays open for the target
    }

new_card:
    PUT(CARD_SAVE_INDEX, R[16], NO_SAVE_INDEX);
    CHARGE(2);
    module_frame_leave(LISTING_FRAME, RESULT_NEW_CARD);
    return;
listing:
    module_frame_leave(LISTING_FRAME, directory_listing(sk_self, R[16], R[29]));
    return;
answer_16:
    module_frame_leave(LISTING_FRAME, RESULT_ANSWER_16);
    return;
answer_32:
    module_frame_leave(LISTING_FRAME, RESULT_CARD_ERROR);
    return;
answer_1:
    module_frame_leave(LISTING_FRAME, RESULT_NO_CARD);
}

// The read, one body for the head and its six handlers; s0 = the slot, s1 = the destination,
// s2 = the result bits. Every way out releases the display hold taken on entry.
void read_body(uint32_t entry) {
    constexpr uint32_t sk_self = READ_HEAD;
    uint32_t slot, settled, target, sp;
    switch (entry) {
    case READ_COPY: goto copy;
    case READ_BIT_1: goto bit_1;
    case READ_BIT_32: goto bit_32;
    case READ_BIT_2: goto bit_2;
    case READ_BIT_4: goto bit_4;
    case READ_TAIL: goto tail;
    default: break;
    }
    slot = R[4];
    sp = open_block_step(sk_self);
    CHARGE(2);
    if (slot >= CARD_SLOTS) goto tail;
    settled = UNSETTLED;
    CHARGE(1);
    if (!take_answer(sk_self, READ, slot, sp + BLOCK_SCRATCH, &settled)) {
        leave_working(sk_self, BLOCK_FRAME);
        return;
    }
    if (attempts_left(READ)) {
        PUT(READ_RESULTS, GET(READ_ATTEMPTS), 0);
        R[4] = port_of(slot);
        R[5] = SAVE_FILE_NAME;
        R[6] = sp + BLOCK_BUFFER;
        R[7] = 0;
        SW(sp + BLOCK_FIFTH, CARD_BLOCK_SIZE);
        CHARGE(9);
        CALL(800a89dc); // its answer is not looked at
        mark_started(sk_self, READ, slot, sp + BLOCK_SCRATCH);
        leave_working(sk_self, BLOCK_FRAME);
        return;
    }
    settled = settle(sk_self, READ, slot, settled);
    CHARGE(2);
    if (settled >= READ_CODES) goto tail;
    target = GET(READ_HANDLER_TABLE, settled);
    CHARGE(4);
    switch (target) {
    case READ_COPY: goto copy;
    case READ_BIT_1: goto bit_1;
    case READ_BIT_32: goto bit_32;
    case READ_BIT_2: goto bit_2;
    case READ_BIT_4: goto bit_4;
    case READ_TAIL: goto tail;
    default: psx_jump(target); return;
    }

    // The game's data, behind the card file header, to the destination.
copy:
    R[4] = R[17];
    R[5] = R[29] + BLOCK_BUFFER + CARD_DATA_OFFSET;
    R[6] = SAVE_FILE_IMAGE_WORDS;
    CHARGE(4);
    CALL(800109f4);
    goto tail;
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
bit_4:
    R[18] |= 4;
    CHARGE(1);
tail:
    leave_released(sk_self, BLOCK_FRAME, R[18]);
}

} // namespace

// The directory listing of the scan's handler and the status check: the files that match the
// pattern, at most 15; the game's save file among them gives 0 and the slot's save index,
// the others' blocks are counted off the card's 15.
uint32_t saves::directory_listing(uint32_t self, uint32_t slot, uint32_t sp) {
    const uint32_t sk_self = self;
    // The listing leaves the count word alone when it gives up (its directory reloads all
    // failed); the console routine then counts records from whatever the stack held. The
    // word starts at 0 here, and no more records are taken than the area holds.
    SW(sp + LISTING_COUNT, 0);
    R[4] = port_of(slot);
    R[5] = LISTING_PATTERN;
    R[6] = sp + LISTING_RECORDS;
    R[7] = sp + LISTING_COUNT;
    SW(sp + LISTING_FIFTH, 0);
    SW(sp + LISTING_SIXTH, LISTING_MOST);
    CHARGE(10);
    CALL(800a8f1c);
    uint32_t bits = RESULT_NO_SAVE;
    int32_t free_blocks = (int32_t)LISTING_MOST;
    CHARGE(3);
    for (uint32_t i = 0; i < LISTING_MOST && (int32_t)i < (int32_t)LW(sp + LISTING_COUNT); i++) {
        uint32_t record = sp + LISTING_RECORDS + CARD_DIRECTORY_ENTRY_SIZE * i;
        R[4] = SAVE_FILE_NAME;
        R[5] = record;
        CHARGE(6);
        CALL(800a2d98);
        CHARGE(2);
        if (R[2] != 0) {
            free_blocks -= (int32_t)GET(DIRECTORY_FILE_SIZE, record) / (int32_t)CARD_BLOCK_SIZE;
            CHARGE(5);
        } else {
            PUT(CARD_SAVE_INDEX, slot, i);
            bits &= ~RESULT_NO_SAVE;
            CHARGE(3);
        }
        BACKEDGE(4);
    }
    CHARGE(3);
    return free_blocks == 0 ? RESULT_FULL : bits;
}

// System service +88: scans the card in slot a0 for the game's save file. 128 while working;
// then the result its handler table gives for the settled answer (0 the save file is there,
// 4 it is not and the card has room, 8 no room, 1 no card, 2 a new card, 0x10, 0x20 an error).
void F_80024c68(void) { ENTRY(80024c68); scan_body(SCAN_HEAD); }

// The scan's handlers: a new card (no save index), the directory listing, and three answers.
void F_80024e18(void) { ENTRY(80024e18); scan_body(SCAN_NEW_CARD); }
void F_80024e38(void) { ENTRY(80024e38); scan_body(SCAN_LISTING); }
void F_80024ef4(void) { ENTRY(80024ef4); scan_body(SCAN_ANSWER_16); }
void F_80024efc(void) { ENTRY(80024efc); scan_body(SCAN_ANSWER_32); }
void F_80024f04(void) { ENTRY(80024f04); scan_body(SCAN_ANSWER_1); }

// System service +92: checks the card in slot a0. 128 while working; then by fixed tests of
// the settled answer: no card 1, card error 0x20, new card 2 (no save index), and for a
// present card the directory listing's 0, 4 or 8; other answers 0.
void F_80024f38(void) { ENTRY(80024f38);
    uint32_t slot = R[4];
    CHARGE(2);
    if (slot >= CARD_SLOTS) RETURN(RESULT_NO_CARD, 2);
    uint32_t sp = module_frame_open(LISTING_FRAME);
    R[16] = slot;
    uint32_t settled, result = 0;
    CHARGE(1);
    if (!check_step(sk_self, STATUS, slot, sp, false, &settled)) {
        module_frame_leave(LISTING_FRAME, CARD_WORKING);
        return;
    }
    CHARGE(6);
    if (settled == CODE_NO_CARD) {
        result = RESULT_NO_CARD;
    } else if (settled == CODE_ERROR) {
        result = RESULT_CARD_ERROR;
    } else if (settled == CODE_NEW_CARD) {
        PUT(CARD_SAVE_INDEX, slot, NO_SAVE_INDEX);
        result = RESULT_NEW_CARD;
        CHARGE(2);
    } else if (settled == CODE_DONE) {
        result = directory_listing(sk_self, slot, sp);
    }
    module_frame_leave(LISTING_FRAME, result);
}

// System service +96: reads the save file of the card in slot a0 and copies its 2,912 bytes
// of game data to a1. 128 while working; then the result its handler table gives (0 copied,
// or one of the bits 1, 2, 4, 0x20). The display is held from entry to every return.
void F_800251ec(void) { ENTRY(800251ec); read_body(READ_HEAD); }

// The read's handlers: the copy, four result bits and the common tail.
void F_8002539c(void) { ENTRY(8002539c); read_body(READ_COPY); }
void F_800253b4(void) { ENTRY(800253b4); read_body(READ_BIT_1); }
void F_800253bc(void) { ENTRY(800253bc); read_body(READ_BIT_32); }
void F_800253c4(void) { ENTRY(800253c4); read_body(READ_BIT_2); }
void F_800253cc(void) { ENTRY(800253cc); read_body(READ_BIT_4); }
void F_800253d0(void) { ENTRY(800253d0); read_body(READ_TAIL); }

// System service +104: formats the card in slot a0 within the call. v0 = 1 formatted (the
// slot then holds no save), 0 not formatted or a slot of 2 or more.
void F_800259a8(void) { ENTRY(800259a8);
    uint32_t slot = R[4];
    CHARGE(2);
    if (slot >= CARD_SLOTS) RETURN(0, 2);
    R[4] = port_of(slot);
    CHARGE(2);
    CALL(800a94a8);
    CHARGE(2);
    if (R[2] != 0) RETURN(0, 2);
    PUT(CARD_SAVE_INDEX, slot, NO_SAVE_INDEX);
    RETURN(1, 4);
}

// System service +108: answers 1.
void F_80025a04(void) { ENTRY(80025a04); RETURN(1, 2); }

// Boot: the card library initialised (with 0) and started; neither card holds a known save.
void F_80025b14(void) { ENTRY(80025b14);
    R[4] = 0;
    CHARGE(3);
    CALL(800a84a8);
    CHARGE(2);
    CALL(800a84d4);
    PUT(CARD_SAVE_INDEX, 0, NO_SAVE_INDEX);
    PUT(CARD_SAVE_INDEX, 1, NO_SAVE_INDEX);
    CHARGE(5);
}

// Settles five answers (the words at a0): v0 = the most frequent, the smallest on a tie.
//
// The console routine counts the answers 0 to 128 only: a library code with bit 0x8000 set
// falls outside its counters, so five such answers settle on 0 ("done") and a failed write
// reports the save written, a failed read copies a stale buffer. Such codes, and any other
// above 128, count here as a card error (2).
void F_80025b48(void) { ENTRY(80025b48);
    uint32_t words = R[4];
    uint8_t counts[VOTE_VALUES] = {};
    CHARGE(3);
    for (uint32_t i = 0; i < ATTEMPTS; i++) {
        uint32_t v = LW(words + 4 * i);
        if (v >= VOTE_VALUES) v = CODE_ERROR;
        counts[v]++;
        BACKEDGE(7);
    }
    uint32_t best = 0, best_count = 0;
    for (uint32_t v = 0; v < VOTE_VALUES; v++) {
        if (counts[v] > best_count) {
            best = v;
            best_count = counts[v];
        }
        BACKEDGE(6);
    }
    RETURN(best, 2);
}

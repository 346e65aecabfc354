// The card save layer's slot operations: the scan of both slots, the status from the last
// scan and a fresh status check, the creation of an empty save file, and the load and the
// write of both slots. Each one that talks to a card shows the memory-card message box and
// drives the card module through the system service table, one call per displayed frame,
// until the module stops answering 128.
#include "recomp/game/saves/saves.h"

using namespace saves;

namespace {

// Card statuses.
constexpr uint32_t STATUS_SAVE = 0;
constexpr uint32_t STATUS_NO_CARD = 1;
constexpr uint32_t STATUS_NEW_CARD = 2;
constexpr uint32_t STATUS_NO_SAVE = 4;
constexpr uint32_t STATUS_FULL = 8;
constexpr uint32_t STATUS_ANSWER_16 = 16;
constexpr uint32_t STATUS_CARD_ERROR = 32;
constexpr uint32_t STATUS_DAMAGED = 64;

// Status codes of the status queries.
constexpr uint32_t CODE_SAVE_THERE = 0;
constexpr uint32_t CODE_SLOT_NO_CARD = 1;
constexpr uint32_t CODE_SLOT_NEW_CARD = 2;
constexpr uint32_t CODE_NO_SAVE = 3;
constexpr uint32_t CODE_CARD_ERROR = 4;
constexpr uint32_t CODE_ANSWER_16 = 6;
constexpr uint32_t CODE_FULL = 7;
constexpr uint32_t CODE_DAMAGED = 8;

// Prepares the memory-card message box for an operation that talks to a card.
void show_message_box(uint32_t self) {
    const uint32_t sk_self = self;
    CHARGE(2);
    CALL(80088c24);
}

// Calls the card module through system service `service` with a0 and a1, a frame of the
// message box drawn before each call, until it answers something other than 128.
uint32_t card_call(uint32_t self, uint32_t service, uint32_t a0, uint32_t a1) {
    const uint32_t sk_self = self;
    for (;;) {
        CHARGE(2);
        CALL(80088c68);
        R[4] = a0;
        R[5] = a1;
        CHARGE(4);
        CALL_AT(SYSTEM_SERVICE_TABLE + service);
        CHARGE(2);
        if (R[2] != CARD_WORKING) return R[2];
        BACKEDGE(2);
    }
}

// A 2,912-byte image buffer from the game heap; 0 when the heap has none.
//
// The console routines use the heap's answer unchecked, so an exhausted heap made them read
// and write the save images at guest address 0. Here the operation then talks to no card
// and ends as a failure.
uint32_t take_image_buffer(uint32_t self) {
    const uint32_t sk_self = self;
    R[4] = SAVE_FILE_IMAGE_SIZE;
    CHARGE(3);
    CALL(80012d50);
    uint32_t buffer = R[2];
    CHARGE(2);
    if (buffer == 0) psx_log("saves: no memory for the card image; the card is not used\n");
    return buffer;
}

void give_back(uint32_t self, uint32_t buffer) {
    const uint32_t sk_self = self;
    R[4] = buffer;
    CHARGE(3);
    CALL(80012d70);
}

// Zeroes n bytes at dst through the C library's fill.
void fill_zero(uint32_t self, uint32_t dst, uint32_t n) {
    const uint32_t sk_self = self;
    R[4] = dst;
    R[5] = 0;
    R[6] = n;
    CHARGE(5);
    CALL(800a435c);
}

void stamp_sum(uint32_t self, uint32_t image) {
    const uint32_t sk_self = self;
    R[4] = image;
    CHARGE(3);
    CALL(80068c30);
}

uint32_t fresh_id(uint32_t self) {
    const uint32_t sk_self = self;
    CHARGE(2);
    CALL(8006981c);
    return R[2];
}

// The load's result: 1 unless both slots are usable and neither gave a valid save.
uint32_t load_result(void) {
    CHARGE(8);
    if (GET(CARD_SLOT_USABLE, 0) == 0 || GET(CARD_SLOT_LOADED, 0) != 0) return 1;
    if (GET(CARD_SLOT_USABLE, 1) == 0 || GET(CARD_SLOT_LOADED, 1) != 0) return 1;
    return 0;
}

// Takes slot `slot`'s save from the image just read: its save record, save id, profile
// count and entries, each entry owned by the save; false when the image is damaged.
//
// An image holds at most four entries, but its count byte comes from the card; the console
// routine copies as many entries as it says, past the slot's four and the buffer. An image
// whose count byte is above 4 is taken here as damaged, like one whose byte sum fails.
bool take_image(uint32_t slot, uint32_t image) {
    uint32_t count = GET(IMAGE_ENTRY_COUNT, image);
    CHARGE(3);
    if (count > PROFILE_ENTRIES_PER_SLOT) {
        psx_log("saves: the save in slot %u says it has %u profiles (at most 4); it is taken as damaged\n",
                slot, count);
        return false;
    }
    copy_words(save_record_of(slot), image, SAVE_RECORD_SIZE);
    uint32_t id = GET(IMAGE_SAVE_ID, image);
    PUT(CARD_SLOT_SAVE_ID, slot, id);
    PUT(PROFILE_ENTRY_COUNT, slot, count);
    CHARGE(6);
    for (uint32_t j = 0; j < count; j++) {
        uint32_t entry = profile_entry_of(slot, j);
        copy_words(entry, image + IMAGE_ENTRIES + PROFILE_ENTRY_SIZE * j, PROFILE_ENTRY_SIZE);
        PUT(PROFILE_OWNER_SAVE_ID, entry, GET(CARD_SLOT_SAVE_ID, slot));
        BACKEDGE(8);
    }
    return true;
}

// Fills the image buffer with slot `slot`'s save: its save id, the rest of its save record,
// its profile count and entries, and the byte sum.
//
// The console routine fills the buffer over whatever it held, so the space of absent entries
// carried the previous slot's entries (or old heap bytes) to the card; it is cleared first.
void fill_image(uint32_t self, uint32_t slot, uint32_t image) {
    fill_zero(self, image, SAVE_FILE_IMAGE_SIZE);
    copy_words(image, save_record_of(slot), SAVE_RECORD_SIZE);
    PUT(IMAGE_SAVE_ID, image, GET(CARD_SLOT_SAVE_ID, slot));
    uint32_t count = GET(PROFILE_ENTRY_COUNT, slot);
    PUT(IMAGE_ENTRY_COUNT, image, count & 0xFF);
    CHARGE(7);
    // The count is at most 4 whenever this layer set it; no more entries than the image holds.
    for (uint32_t j = 0; j < count && j < PROFILE_ENTRIES_PER_SLOT; j++) {
        copy_words(image + IMAGE_ENTRIES + PROFILE_ENTRY_SIZE * j, profile_entry_of(slot, j), PROFILE_ENTRY_SIZE);
        BACKEDGE(6);
    }
    stamp_sum(self, image);
}

} // namespace

// Scans both slots: every record, entry, count, save id and loaded flag cleared, then each
// card scanned (a new card enables its slot again) and the slots' usable and has-save bytes
// set. v0 = 1 when some slot is usable and every usable slot holds the game's save.
void F_80068934(void) { ENTRY(80068934);
    fill_zero(sk_self, SAVE_RECORDS, CARD_SLOTS * SAVE_RECORD_SIZE);
    for (uint32_t slot = 0; slot < CARD_SLOTS; slot++) {
        PUT(CARD_SLOT_STATUS, slot, CARD_WORKING);
        CHARGE(3);
        for (uint32_t j = 0; j < PROFILE_ENTRIES_PER_SLOT; j++) {
            fill_zero(sk_self, profile_entry_of(slot, j), PROFILE_ENTRY_SIZE);
            BACKEDGE(3);
        }
        BACKEDGE(2);
    }
    PUT(CARD_SLOT_HAS_SAVE, 0, 0);
    PUT(CARD_SLOT_HAS_SAVE, 1, 0);
    CHARGE(3);
    for (uint32_t slot = 0; slot < CARD_SLOTS; slot++) {
        PUT(CARD_SLOT_SAVE_ID, slot, 0);
        PUT(PROFILE_ENTRY_COUNT, slot, 0);
        PUT(CARD_SLOT_LOADED, slot, 0);
        BACKEDGE(5);
    }
    show_message_box(sk_self);
    for (uint32_t slot = 0; slot < CARD_SLOTS; slot++) {
        uint32_t answer = card_call(sk_self, SERVICE_CARD_SCAN, slot, 0);
        PUT(CARD_SLOT_STATUS, slot, answer);
        CHARGE(3);
        if (answer == STATUS_NEW_CARD) {
            PUT(CARD_SLOT_ENABLED, slot, 1);
            CHARGE(2);
        }
        BACKEDGE(2);
    }
    for (uint32_t slot = 0; slot < CARD_SLOTS; slot++) {
        uint32_t status = GET(CARD_SLOT_STATUS, slot);
        PUT(CARD_SLOT_HAS_SAVE, slot, status != STATUS_NO_SAVE ? 1 : 0);
        PUT(CARD_SLOT_USABLE, slot, status != STATUS_NO_CARD && GET(CARD_SLOT_ENABLED, slot) != 0 ? 1 : 0);
        BACKEDGE(10);
    }
    bool usable0 = GET(CARD_SLOT_USABLE, 0) != 0, usable1 = GET(CARD_SLOT_USABLE, 1) != 0;
    CHARGE(6);
    if (!usable0 && !usable1) RETURN(0, 2);
    if (usable0 && GET(CARD_SLOT_STATUS, 0) != STATUS_SAVE) RETURN(0, 4);
    if (usable1 && GET(CARD_SLOT_STATUS, 1) != STATUS_SAVE) RETURN(0, 4);
    RETURN(1, 2);
}

// The status of slot a0 from the last scan: 6 when its card answered 16, else 4 (also for a
// disabled slot). No card is asked.
void F_80068bbc(void) { ENTRY(80068bbc);
    uint32_t slot = R[4];
    CHARGE(4);
    if (GET(CARD_SLOT_ENABLED, slot) == 0) RETURN(CODE_CARD_ERROR, 2);
    CHARGE(3);
    if (GET(CARD_SLOT_STATUS, slot) == STATUS_ANSWER_16) RETURN(CODE_ANSWER_16, 2);
    RETURN(CODE_CARD_ERROR, 2);
}

// The status code 0..8 of a fresh check of the card in slot a0 (4 at once for a slot of 2 or
// more); a new card enables the slot, a disabled slot answers 1. The answer is not stored.
void F_80068ca4(void) { ENTRY(80068ca4);
    uint32_t slot = R[4];
    CHARGE(2);
    if (slot >= CARD_SLOTS) RETURN(CODE_CARD_ERROR, 2);
    show_message_box(sk_self);
    uint32_t a = card_call(sk_self, SERVICE_CARD_STATUS, slot, 0);
    CHARGE(2);
    if (a == STATUS_NEW_CARD) {
        PUT(CARD_SLOT_ENABLED, slot, 1);
        CHARGE(2);
    }
    CHARGE(3);
    if (GET(CARD_SLOT_ENABLED, slot) == 0) RETURN(CODE_SLOT_NO_CARD, 2);
    uint32_t code = CODE_CARD_ERROR;
    if (a == STATUS_SAVE) code = CODE_SAVE_THERE;
    else if (a & STATUS_NEW_CARD) code = CODE_SLOT_NEW_CARD;
    else if (a == STATUS_NO_SAVE) code = CODE_NO_SAVE;
    else if (a & STATUS_NO_CARD) code = CODE_SLOT_NO_CARD;
    else if (a & STATUS_CARD_ERROR) code = CODE_CARD_ERROR;
    else if (a & STATUS_FULL) code = CODE_FULL;
    else if (a & STATUS_ANSWER_16) code = CODE_ANSWER_16;
    else if (a & STATUS_DAMAGED) code = CODE_DAMAGED;
    RETURN(code, 18);
}

// Writes an empty save file (a fresh save id, no entries) to slot a0. v0 = 1 written (the
// slot's status then says the card holds the save), 0 when the write failed or the slot is
// 2 or more.
void F_80068db0(void) { ENTRY(80068db0);
    uint32_t slot = R[4];
    CHARGE(2);
    if (slot >= CARD_SLOTS) RETURN(0, 2);
    uint32_t image = take_image_buffer(sk_self);
    if (image == 0) RETURN(0, 2);
    fill_zero(sk_self, image, SAVE_FILE_IMAGE_SIZE);
    show_message_box(sk_self);
    PUT(IMAGE_SAVE_ID, image, fresh_id(sk_self));
    stamp_sum(sk_self, image);
    uint32_t answer = card_call(sk_self, SERVICE_CARD_WRITE, slot, image);
    give_back(sk_self, image);
    CHARGE(2);
    if (answer != 0) RETURN(0, 2);
    PUT(CARD_SLOT_STATUS, slot, GET(CARD_SLOT_STATUS, slot) & ~STATUS_NO_SAVE);
    RETURN(1, 6);
}

// Loads both slots: each usable slot's save file read and, when its byte sum checks, taken
// into the slot's record and entries (the slot then counts as loaded); a failed read stores
// its answer as the slot's status, a damaged file 64. v0 = 0 when both slots are usable and
// neither gave a valid save, else 1.
void F_80068ea0(void) { ENTRY(80068ea0);
    for (uint32_t slot = 0; slot < CARD_SLOTS; slot++) {
        PUT(CARD_SLOT_LOADED, slot, 0);
        PUT(CARD_SLOT_SAVE_ID, slot, 0);
        BACKEDGE(4);
    }
    show_message_box(sk_self);
    uint32_t image = take_image_buffer(sk_self);
    if (image == 0) RETURN(load_result(), 2);
    for (uint32_t slot = 0; slot < CARD_SLOTS; slot++) {
        CHARGE(3);
        if (GET(CARD_SLOT_USABLE, slot) == 0) continue;
        uint32_t answer = card_call(sk_self, SERVICE_CARD_READ, slot, image);
        CHARGE(2);
        if (answer != 0) {
            PUT(CARD_SLOT_STATUS, slot, answer);
            CHARGE(2);
            continue;
        }
        R[4] = image;
        CHARGE(3);
        CALL(80068c64);
        CHARGE(2);
        if (R[2] == 0 || !take_image(slot, image)) {
            PUT(CARD_SLOT_STATUS, slot, STATUS_DAMAGED);
            CHARGE(2);
            continue;
        }
        PUT(CARD_SLOT_LOADED, slot, 1);
        BACKEDGE(2);
    }
    give_back(sk_self, image);
    RETURN(load_result(), 2);
}

// Writes both slots: every usable slot that holds the game's save, and at most one usable
// slot without it (which gets a new save file); a slot without a save id gets a fresh one.
// v0 = 1 when every write made succeeded (also when none was made), 0 after the first
// failure, whose answer becomes the slot's status.
void F_8006917c(void) { ENTRY(8006917c);
    bool created = false;
    uint32_t image = take_image_buffer(sk_self);
    if (image == 0) RETURN(0, 2);
    show_message_box(sk_self);
    for (uint32_t slot = 0; slot < CARD_SLOTS; slot++) {
        bool has_save = GET(CARD_SLOT_HAS_SAVE, slot) != 0;
        CHARGE(5);
        if (GET(CARD_SLOT_USABLE, slot) == 0 || (!has_save && created)) continue;
        CHARGE(3);
        if (GET(CARD_SLOT_SAVE_ID, slot) == 0) PUT(CARD_SLOT_SAVE_ID, slot, fresh_id(sk_self));
        fill_image(sk_self, slot, image);
        uint32_t answer = card_call(sk_self, SERVICE_CARD_WRITE, slot, image);
        CHARGE(2);
        if (answer != 0) {
            PUT(CARD_SLOT_STATUS, slot, answer);
            give_back(sk_self, image);
            RETURN(0, 2);
        }
        if (!has_save) created = true;
        BACKEDGE(3);
    }
    give_back(sk_self, image);
    RETURN(1, 2);
}

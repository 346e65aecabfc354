// Button assignment for the controller settings screen: the name of the pad button a
// logical button is assigned to (slot +12), and the assignment of whatever buttons the
// player holds to a logical button (slot +16). Tables of the executable's data say which
// logical buttons 0..13 are first-byte and which second-byte controls.
#include "recomp/game/input/input_module.h"

namespace {

constexpr uint32_t NAME_HEAD = 0x8001B528u;
constexpr uint32_t NAME_SECOND = 0x8001B55Cu;
constexpr uint32_t NAME_FIRST = 0x8001B5A8u;
constexpr uint32_t ASSIGN_HEAD = 0x8001B640u;
constexpr uint32_t ASSIGN_FIRST = 0x8001B688u;
constexpr uint32_t ASSIGN_SECOND = 0x8001B6CCu;
constexpr uint32_t LAST_TABLE_BUTTON = 13;

// Slot +12's frame: the home slots, then ra.
constexpr uint32_t NAME_FRAME = 24;
constexpr uint32_t NAME_SAVED_RA = 16;

// Select, L3, R3 and start may not be assigned to a first-byte control.
constexpr uint32_t RESERVED_BUTTONS = 0x0Fu;
constexpr uint32_t NAMED_BITS = 16;
constexpr uint32_t MASK_BITS = 32;

// The mask of logical button k (low byte of a1) in player a0's selected map.
uint32_t player_mask(void) {
    CHARGE(8);
    return GET(BUTTON_MASK, selected_map(R[4] & 0xFFu), R[5] & 0xFFu);
}

// Names the mask a0, then closes slot +12's frame.
void name_and_leave(void) {
    constexpr uint32_t sk_self = NAME_HEAD;
    CHARGE(2);
    CALL(8001abb0);
    uint32_t sp = R[29];
    frame_restore(sp, NAME_SAVED_RA, 31);
    frame_close(sp, NAME_FRAME);
    CHARGE(3);
}

void name_body(uint32_t entry) {
    uint32_t sp, k, target;
    switch (entry) {
    case NAME_SECOND: goto second;
    case NAME_FIRST: goto first;
    default: break;
    }
    sp = frame_open(NAME_FRAME);
    frame_save(sp, NAME_SAVED_RA, 31);
    k = R[5] & 0xFFu;
    R[6] = k;
    CHARGE(5);
    if (k > LAST_TABLE_BUTTON) {
        // Logical buttons 14..27 are named as first-byte masks.
        R[4] = player_mask();
        name_and_leave();
        return;
    }
    target = GET(BUTTON_NAME_DISPATCH, k);
    CHARGE(5);
    switch (target) {
    case NAME_SECOND: goto second;
    case NAME_FIRST: goto first;
    default: psx_jump(target); return; // the head's frame stays open for the target
    }
second:
    // A mask learnt from the second button byte names buttons 8..15.
    R[4] = player_mask() << 8;
    CHARGE(1);
    name_and_leave();
    return;
first:
    R[4] = player_mask();
    name_and_leave();
}

// An assignment entry: the buttons held in the button byte become the mask of logical button
// a1 in player a0's selected map; v0 = 1, or 0 with nothing held (or, for a first-byte
// control, with select, L3, R3 or start held).
void assign(field<uint8_t> byte, bool first_byte) {
    uint32_t p = R[4] & 0xFFu;
    uint32_t b = GET(byte, pad_buffer(p));
    R[6] = b ^ 0xFFu;
    CHARGE(7);
    if (b == 0xFF) RETURN(0, 2);
    if (first_byte && (R[6] & RESERVED_BUTTONS) != 0) RETURN(0, 3);
    PUT(BUTTON_MASK, selected_map(p), R[5] & 0xFFu, R[6]);
    RETURN(1, 10);
}

void assign_body(uint32_t entry) {
    uint32_t k, target;
    switch (entry) {
    case ASSIGN_FIRST: goto first;
    case ASSIGN_SECOND: goto second;
    default: break;
    }
    k = R[5] & 0xFFu;
    R[3] = k;
    CHARGE(6);
    // The status the player's last frame input saw: a pad plugged in since then is refused.
    if (GET(LAST_PAD_STATUS, R[4] & 0xFFu) == PAD_ABSENT) RETURN(0, 2);
    if (k > LAST_TABLE_BUTTON) RETURN(0, 2);
    target = GET(BUTTON_ASSIGN_DISPATCH, k);
    CHARGE(5);
    switch (target) {
    case ASSIGN_FIRST: goto first;
    case ASSIGN_SECOND: goto second;
    default: psx_jump(target); return;
    }
first:
    assign(PAD_BUTTONS_FIRST, true);
    return;
second:
    assign(PAD_BUTTONS_SECOND, false);
}

} // namespace

// The name of the mask a0: v0 = the name of its lowest set bit from the executable's table;
// a1 = that bit's number, v1 = the table. The console routine shifts the mask until bit 0
// is set, so a mask of 0 (from a damaged profile on a card) never ended; the scan stops at
// 32 bits, and a mask with no bit among the sixteen the table names gets the game's empty
// string rather than a word from beyond the table.
void F_8001abb0(void) { ENTRY(8001abb0);
    uint32_t mask = R[4], i = 0;
    CHARGE(2);
    while (i < MASK_BITS && (mask & 1u) == 0) {
        mask >>= 1;
        i++;
        BACKEDGE(4);
    }
    R[5] = i;
    R[3] = BUTTON_NAME_TABLE;
    RETURN(i < NAMED_BITS ? GET(BUTTON_NAME_TABLE, i) : (uint32_t)EMPTY_STRING, 5);
}

// Slot +12: v0 = the name of the pad button assigned to logical button a1 in player a0's map.
void F_8001b528(void) { ENTRY(8001b528); name_body(NAME_HEAD); }
void F_8001b55c(void) { ENTRY(8001b55c); name_body(NAME_SECOND); }
void F_8001b5a8(void) { ENTRY(8001b5a8); name_body(NAME_FIRST); }

// Slot +16: assigns the buttons player a0 holds now to logical button a1 (0..13); v0 = 1
// when stored, 0 when refused.
void F_8001b640(void) { ENTRY(8001b640); assign_body(ASSIGN_HEAD); }
void F_8001b688(void) { ENTRY(8001b688); assign_body(ASSIGN_FIRST); }
void F_8001b6cc(void) { ENTRY(8001b6cc); assign_body(ASSIGN_SECOND); }

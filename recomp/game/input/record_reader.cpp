// The input record reader, slot +8: the race reads a player's driving inputs one value at a
// time. Value kinds 0..13 go through a table of the executable's data to fourteen entries,
// thirteen of which return a byte of the player's input record and one tests the pad's first
// button byte; kinds from 14 up test the pad buttons directly. During an online race the
// reader always works on player 0, whose record the online layer has just filled.
#include "recomp/game/input/input_module.h"

namespace {

constexpr uint32_t READER_HEAD = 0x8001B170u;
constexpr uint32_t READER_BUTTON = 0x8001B410u;
constexpr uint32_t LAST_TABLE_KIND = 13;

// The field entries and the record byte each returns.
struct field_entry {
    uint32_t entry, offset;
};
constexpr field_entry FIELD_ENTRIES[13] = {
    {0x8001B290u, 0},  {0x8001B260u, 2},  {0x8001B320u, 4},  {0x8001B2F0u, 6},  {0x8001B1A0u, 8},
    {0x8001B1D0u, 10}, {0x8001B200u, 12}, {0x8001B230u, 14}, {0x8001B2C0u, 16}, {0x8001B350u, 17},
    {0x8001B380u, 18}, {0x8001B3B0u, 19}, {0x8001B3E0u, 20},
};

// The registers the entries rely on: a2 the player, a1 the value kind.
constexpr int REG_PLAYER = 6, REG_KIND = 5;

// A field entry: v0 = the record byte; a0 = the records' base, v1 = the player.
void read_field(uint32_t offset) {
    uint32_t p = R[REG_PLAYER] & 0xFFu;
    R[4] = PLAYER_INPUT_RECORDS;
    R[3] = p;
    RETURN(LBU(input_record(p) + offset), 7);
}

// The button entry: v0 = 1 for a player without a pad, else whether the kind's mask is held
// in the first button byte.
void read_button(void) {
    uint32_t p = R[REG_PLAYER] & 0xFFu;
    CHARGE(5);
    if (pad_absent(p)) RETURN(1, 2);
    uint32_t mask = GET(BUTTON_MASK, selected_map(p), R[REG_KIND] & 0xFFu);
    RETURN(pressed(mask, GET(PAD_BUTTONS_FIRST, pad_buffer(p))) ? 1 : 0, 10);
}

// Enters the entry `target` when it is one of the reader's own; false for a foreign one.
bool enter(uint32_t target) {
    if (target == READER_BUTTON) {
        read_button();
        return true;
    }
    for (const field_entry& f : FIELD_ENTRIES)
        if (f.entry == target) {
            read_field(f.offset);
            return true;
        }
    return false;
}

void reader_body(uint32_t entry) {
    if (entry != READER_HEAD) {
        enter(entry);
        return;
    }
    // The online race's player is always in player 0's record and on port 0.
    if (multiplayer_race_mode) R[4] = 0;
    uint32_t kind = R[5] & 0xFFu;
    R[7] = kind;
    R[REG_PLAYER] = R[4];
    CHARGE(4);
    if (kind <= LAST_TABLE_KIND) {
        uint32_t target = GET(INPUT_READER_DISPATCH, kind);
        CHARGE(5);
        if (!enter(target)) psx_jump(target);
        return;
    }
    // Kinds from 14: the kind's mask held in either button byte.
    uint32_t p = R[4] & 0xFFu;
    CHARGE(3);
    if (pad_absent(p)) RETURN(0, 2);
    uint32_t mask = GET(BUTTON_MASK, selected_map(p), kind), buf = pad_buffer(p);
    CHARGE(10);
    if (pressed(mask, GET(PAD_BUTTONS_FIRST, buf))) RETURN(1, 2);
    RETURN(pressed(mask, GET(PAD_BUTTONS_SECOND, buf)) ? 1 : 0, 5);
}

} // namespace

// Slot +8: a0 player, a1 value kind; v0 = the record byte of a field kind, else 1 or 0.
void F_8001b170(void) { ENTRY(8001b170); reader_body(READER_HEAD); }
void F_8001b1a0(void) { ENTRY(8001b1a0); reader_body(0x8001B1A0u); }
void F_8001b1d0(void) { ENTRY(8001b1d0); reader_body(0x8001B1D0u); }
void F_8001b200(void) { ENTRY(8001b200); reader_body(0x8001B200u); }
void F_8001b230(void) { ENTRY(8001b230); reader_body(0x8001B230u); }
void F_8001b260(void) { ENTRY(8001b260); reader_body(0x8001B260u); }
void F_8001b290(void) { ENTRY(8001b290); reader_body(0x8001B290u); }
void F_8001b2c0(void) { ENTRY(8001b2c0); reader_body(0x8001B2C0u); }
void F_8001b2f0(void) { ENTRY(8001b2f0); reader_body(0x8001B2F0u); }
void F_8001b320(void) { ENTRY(8001b320); reader_body(0x8001B320u); }
void F_8001b350(void) { ENTRY(8001b350); reader_body(0x8001B350u); }
void F_8001b380(void) { ENTRY(8001b380); reader_body(0x8001B380u); }
void F_8001b3b0(void) { ENTRY(8001b3b0); reader_body(0x8001B3B0u); }
void F_8001b3e0(void) { ENTRY(8001b3e0); reader_body(0x8001B3E0u); }
void F_8001b410(void) { ENTRY(8001b410); reader_body(READER_BUTTON); }

// The logical-button tests: is logical button k held now, on either port (slot +0) or on one
// player's port (slot +48), read straight from the receive buffers through the button maps.
// A table of the executable's data picks each button's test: against the first button byte,
// the second (a twist controller answers from an analogue byte there), either, or never.
#include "recomp/game/input/input_module.h"

namespace {

// Slot +0 and its entries.
constexpr uint32_t ANY_HEAD = 0x8001ABE8u;
constexpr uint32_t ANY_FIRST = 0x8001AC28u;
constexpr uint32_t ANY_SECOND = 0x8001ACD8u;
constexpr uint32_t ANY_EITHER = 0x8001ADC8u;
constexpr uint32_t ANY_NEVER = 0x8001AEB0u;
// Slot +48 and its entries.
constexpr uint32_t ONE_HEAD = 0x8001AEBCu;
constexpr uint32_t ONE_FIRST = 0x8001AF28u;
constexpr uint32_t ONE_SECOND = 0x8001AFA0u;
constexpr uint32_t ONE_EITHER = 0x8001B034u;
constexpr uint32_t ONE_NEVER = 0x8001B0CCu;

// Slot +48's frame: s0 (the player), s1 (the logical button), s2 (the port's controller id), ra.
constexpr uint32_t ONE_FRAME = 32;
constexpr uint32_t ONE_SAVED_S0 = 16;
constexpr uint32_t ONE_SAVED_S1 = 20;
constexpr uint32_t ONE_SAVED_S2 = 24;
constexpr uint32_t ONE_SAVED_RA = 28;

// The registers slot +0's entries rely on: a2 the logical button, a1 and t0 the two ports'
// controller ids.
constexpr int ANY_REG_BUTTON = 6, ANY_REG_ID0 = 5, ANY_REG_ID1 = 8;

enum test_kind { FIRST_BYTE, SECOND_BYTE, EITHER_FIRST, EITHER_SECOND };

// Is logical button k held on port p (a present pad) by the test kind: its mask in the
// port's selected map against a button byte; the twist controller's second-byte test is its
// analogue byte +5 away from 0xFF. The either-byte test tries the second byte first
// (EITHER_SECOND) or the first (EITHER_FIRST).
bool held(uint32_t p, uint32_t k, uint32_t id, test_kind kind) {
    uint32_t buf = pad_buffer(p);
    CHARGE(8);
    if (kind == SECOND_BYTE && id == ID_TWIST) return GET(PAD_ANALOGUE, buf, 1) != 0xFF;
    uint32_t mask = GET(BUTTON_MASK, selected_map(p), k);
    uint32_t first = GET(PAD_BUTTONS_FIRST, buf), second = GET(PAD_BUTTONS_SECOND, buf);
    CHARGE(6);
    switch (kind) {
    case FIRST_BYTE: return pressed(mask, first);
    case SECOND_BYTE: return pressed(mask, second);
    case EITHER_SECOND: return pressed(mask, second) || pressed(mask, first);
    case EITHER_FIRST: return pressed(mask, first) || pressed(mask, second);
    }
    return false;
}

// Slot +0's test on both ports in turn: port 0 with its id in a1, port 1 with its id in t0.
uint32_t held_on_either_port(test_kind port0, test_kind port1) {
    uint32_t k = R[ANY_REG_BUTTON] & 0xFFu;
    CHARGE(3);
    if (!pad_absent(0) && held(0, k, R[ANY_REG_ID0], port0)) return 1;
    CHARGE(3);
    if (!pad_absent(1) && held(1, k, R[ANY_REG_ID1], port1)) return 1;
    return 0;
}

void any_port_body(uint32_t entry) {
    uint32_t k, target;
    switch (entry) {
    case ANY_FIRST: goto first;
    case ANY_SECOND: goto second;
    case ANY_EITHER: goto either;
    case ANY_NEVER: goto never;
    default: break;
    }
    k = R[4] & 0xFFu;
    R[ANY_REG_BUTTON] = R[4];
    R[ANY_REG_ID0] = GET(PAD_ID, pad_buffer(0));
    R[ANY_REG_ID1] = GET(PAD_ID, pad_buffer(1));
    CHARGE(7);
    if (k >= LOGICAL_BUTTONS) RETURN(0, 2);
    target = GET(BUTTON_TEST_DISPATCH, k);
    CHARGE(5);
    switch (target) {
    case ANY_FIRST: goto first;
    case ANY_SECOND: goto second;
    case ANY_EITHER: goto either;
    case ANY_NEVER: goto never;
    default: psx_jump(target); return;
    }
first:
    RETURN(held_on_either_port(FIRST_BYTE, FIRST_BYTE), 2);
second:
    RETURN(held_on_either_port(SECOND_BYTE, SECOND_BYTE), 2);
either:
    RETURN(held_on_either_port(EITHER_SECOND, EITHER_FIRST), 2);
never:
    RETURN(0, 2);
}

// Slot +48's test on the player's port, then the frame closed.
void held_on_player_port(test_kind kind) {
    uint32_t p = R[16] & 0xFFu;
    CHARGE(3);
    R[2] = !pad_absent(p) && held(p, R[17] & 0xFFu, R[18], kind) ? 1 : 0;
    uint32_t sp = R[29];
    frame_restore(sp, ONE_SAVED_S0, 16);
    frame_restore(sp, ONE_SAVED_S1, 17);
    frame_restore(sp, ONE_SAVED_S2, 18);
    frame_restore(sp, ONE_SAVED_RA, 31);
    frame_close(sp, ONE_FRAME);
    CHARGE(7);
}

void player_port_body(uint32_t entry) {
    constexpr uint32_t sk_self = ONE_HEAD;
    uint32_t sp, target;
    switch (entry) {
    case ONE_FIRST: held_on_player_port(FIRST_BYTE); return;
    case ONE_SECOND: held_on_player_port(SECOND_BYTE); return;
    case ONE_EITHER: held_on_player_port(EITHER_SECOND); return;
    case ONE_NEVER: goto never;
    default: break;
    }
    sp = frame_open(ONE_FRAME);
    frame_save(sp, ONE_SAVED_S0, 16);
    frame_save(sp, ONE_SAVED_S1, 17);
    frame_save(sp, ONE_SAVED_S2, 18);
    frame_save(sp, ONE_SAVED_RA, 31);
    R[16] = R[4];
    R[17] = R[5];
    R[18] = GET(PAD_ID, pad_buffer(R[4] & 0xFFu));
    CHARGE(11);
    // The random generator is seeded from the frame clock at every call.
    CALL(800145c8);
    CHARGE(3);
    if ((R[17] & 0xFFu) >= LOGICAL_BUTTONS) goto never;
    target = GET(PLAYER_BUTTON_TEST_DISPATCH, R[17] & 0xFFu);
    CHARGE(5);
    switch (target) {
    case ONE_FIRST: held_on_player_port(FIRST_BYTE); return;
    case ONE_SECOND: held_on_player_port(SECOND_BYTE); return;
    case ONE_EITHER: held_on_player_port(EITHER_SECOND); return;
    case ONE_NEVER: goto never;
    default: psx_jump(target); return; // the head's frame stays open for the target
    }
never:
    R[2] = 0;
    sp = R[29];
    frame_restore(sp, ONE_SAVED_S0, 16);
    frame_restore(sp, ONE_SAVED_S1, 17);
    frame_restore(sp, ONE_SAVED_S2, 18);
    frame_restore(sp, ONE_SAVED_RA, 31);
    frame_close(sp, ONE_FRAME);
    CHARGE(8);
}

} // namespace

// Slot +0: v0 = 1 when logical button a0 is held on port 0 or port 1 (each tested with its
// player's selected map), else 0.
void F_8001abe8(void) { ENTRY(8001abe8); any_port_body(ANY_HEAD); }
void F_8001ac28(void) { ENTRY(8001ac28); any_port_body(ANY_FIRST); }
void F_8001acd8(void) { ENTRY(8001acd8); any_port_body(ANY_SECOND); }
void F_8001adc8(void) { ENTRY(8001adc8); any_port_body(ANY_EITHER); }
void F_8001aeb0(void) { ENTRY(8001aeb0); any_port_body(ANY_NEVER); }

// Slot +48: v0 = 1 when logical button a1 is held on player a0's port, else 0; the random
// generator is reseeded from the frame clock first.
void F_8001aebc(void) { ENTRY(8001aebc); player_port_body(ONE_HEAD); }
void F_8001af28(void) { ENTRY(8001af28); player_port_body(ONE_FIRST); }
void F_8001afa0(void) { ENTRY(8001afa0); player_port_body(ONE_SECOND); }
void F_8001b034(void) { ENTRY(8001b034); player_port_body(ONE_EITHER); }
void F_8001b0cc(void) { ENTRY(8001b0cc); player_port_body(ONE_NEVER); }

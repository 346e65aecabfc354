// The controller module's start-up and its per-frame input: each player's frame turns the
// controller driver's receive buffer into the player input record through the player's
// button map: the five button flags, the axes by controller type, and the vibration timers.
#include "recomp/game/input/input_module.h"

namespace {

constexpr uint32_t START_UP_BLANKS = 5; // the driver's first exchanges fill the buffers
constexpr uint32_t FIRST_FLAG = 8;      // the flags are those of logical buttons 8..12

// The flag of logical button k: its mask in the player's selected map against the second
// button byte. The select byte, the map and the byte are read afresh for every flag.
uint32_t second_byte_flag(uint32_t p, uint32_t k) {
    CHARGE(9);
    return pressed(GET(BUTTON_MASK, selected_map(p), k), GET(PAD_BUTTONS_SECOND, pad_buffer(p))) ? 1 : 0;
}

} // namespace

// Slot +4: one frame of input for player a0 with the time since that player's previous call
// on the frame clock. During an online race the online layer runs the frame input itself, so
// this returns before touching anything.
void F_8001b0ec(void) { ENTRY(8001b0ec);
    if (multiplayer_race_mode) return;
    uint32_t p = R[4] & 0xFFu;
    CHARGE(4);
    CALL_AT(SYSTEM_SERVICES_CLOCK_SLOT);
    uint32_t now = R[2];
    uint32_t dt = now - GET(INPUT_PREVIOUS_CALL, p);
    PUT(INPUT_PREVIOUS_CALL, p, now);
    PUT(LAST_PAD_STATUS, p, GET(PAD_STATUS, pad_buffer(p)));
    R[4] = p;
    R[5] = dt;
    CHARGE(14);
    CALL(8001bec0);
    CHARGE(2);
}

// One frame of input for player a0 with a1 milliseconds elapsed: the button flags, the axes,
// then the vibration timers unless they are switched off. The online layer calls this by its
// address for each online player.
void F_8001bec0(void) { ENTRY(8001bec0);
    uint32_t p = R[4] & 0xFFu, dt = R[5];
    R[4] = p;
    CHARGE(4);
    CALL(8001bf1c);
    R[4] = p;
    R[5] = dt;
    CHARGE(3);
    CALL(8001c344);
    CHARGE(3);
    if (GET(VIBRATION_TIMERS_OFF) == 0) {
        R[4] = p;
        R[5] = dt;
        CHARGE(3);
        CALL(8001ccc4);
    }
    CHARGE(2);
}

// The five button flags of player a0. A port without a controller leaves the record as it
// was. The twist controller's first flag is its analogue button fully pressed, its second
// stays as it was, its third is R1 itself.
void F_8001bf1c(void) { ENTRY(8001bf1c);
    uint32_t p = R[4] & 0xFFu, buf = pad_buffer(p), rec = input_record(p);
    CHARGE(6);
    if (GET(PAD_STATUS, buf) == PAD_ABSENT) return;
    uint32_t id = GET(PAD_ID, buf);
    CHARGE(3);
    if (id == ID_TWIST) {
        PUT(INPUT_FLAG, rec, 0, GET(PAD_ANALOGUE, buf, 3) == 0xFF ? 1 : 0);
        PUT(INPUT_FLAG, rec, 2, (GET(PAD_BUTTONS_SECOND, buf) & BUTTON_R1) == 0 ? 1 : 0);
        CHARGE(8);
    } else {
        PUT(INPUT_FLAG, rec, 0, second_byte_flag(p, FIRST_FLAG + 0));
        PUT(INPUT_FLAG, rec, 1, second_byte_flag(p, FIRST_FLAG + 1));
        PUT(INPUT_FLAG, rec, 2, second_byte_flag(p, FIRST_FLAG + 2));
        CHARGE(4);
    }
    PUT(INPUT_FLAG, rec, 3, second_byte_flag(p, FIRST_FLAG + 3));
    PUT(INPUT_FLAG, rec, 4, second_byte_flag(p, FIRST_FLAG + 4));
    CHARGE(4);
}

// The axis mapping of player a0 (a1 ms elapsed) by controller id: digital pads through their
// masks, analogue controllers through their curves; an unknown id is mapped as a digital pad
// and, when it shows more than one data word, through the analogue step as well.
void F_8001c344(void) { ENTRY(8001c344);
    uint32_t p = R[4] & 0xFFu, dt = R[5], buf = pad_buffer(p);
    CHARGE(5);
    if (GET(PAD_STATUS, buf) == PAD_ABSENT) return;
    uint32_t id = GET(PAD_ID, buf);
    CHARGE(4);
    if (id == ID_DIGITAL) {
        R[4] = p;
        R[5] = dt;
        CHARGE(3);
        CALL(8001c480);
    } else if (id == ID_TWIST || id == ID_ANALOGUE_STICK || id == ID_ANALOGUE_PAD) {
        R[4] = p;
        R[5] = dt;
        R[6] = id;
        CHARGE(6);
        CALL(8001cee4);
    } else {
        CHARGE(6);
        if (GET(ANALOGUE_RESET_DONE, p) == 0) {
            R[4] = p;
            CHARGE(2);
            CALL(8001d3fc);
        }
        R[4] = p;
        R[5] = dt;
        CHARGE(3);
        CALL(8001c480);
        id = GET(PAD_ID, buf);
        CHARGE(4);
        if ((id & 0x0Eu) != 0) {
            R[4] = p;
            R[5] = dt;
            R[6] = id;
            CHARGE(3);
            CALL(8001cee4);
        }
    }
    CHARGE(2);
}

// Controller start-up, once from the game init: the vibration timers on, the driver started
// over both receive buffers, five vertical blanks for its first exchanges, both records'
// analogue reset, and both maps from the executable's default.
void F_8001d320(void) { ENTRY(8001d320);
    PUT(VIBRATION_TIMERS_OFF, 0);
    R[4] = pad_buffer(0);
    R[5] = pad_buffer(1);
    CHARGE(5);
    CALL(800a77c4);
    CHARGE(2);
    CALL(800a7e24);
    R[4] = START_UP_BLANKS;
    CHARGE(3);
    CALL(800a38cc);
    for (uint32_t p = 0; p < 2; p++) {
        R[4] = p;
        CHARGE(3);
        CALL(8001d3fc);
    }
    copy_default_map(button_map(0));
    copy_default_map(button_map(1));
    CHARGE(2);
}

// v0 = player a0's throttle level (sign-extended); a0 = the player, v1 = the records' base.
void F_8001da74(void) { ENTRY(8001da74);
    uint32_t p = R[4] & 0xFFu;
    R[4] = p;
    R[3] = PLAYER_INPUT_RECORDS;
    RETURN(GET(INPUT_THROTTLE, input_record(p)), 7);
}

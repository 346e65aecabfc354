// The vertical-blank wait and the video-mode word. The wait reads the blank counter
// (negative modes), measures the lines since the previous wait (mode 1), or waits for the
// next blank (mode 0) or for n blanks counted from the end of the previous wait (n >= 2),
// each step bounded by a polling time-out; on an interlaced display it also waits for the
// GPU's field bit to change.
#include "recomp/guest.h"

namespace {

// Executable data.
constexpr uint32_t GPU_STATUS_WORD = 0x800C8494u;   // address of the GPU status register
constexpr uint32_t LINE_COUNTER_WORD = 0x800C8498u; // address of root counter 1's value
constexpr uint32_t PREVIOUS_LINES = 0x800C849Cu;    // line counter when the previous wait ended
constexpr uint32_t PREVIOUS_BLANK = 0x800C84A0u;    // blank counter when the previous wait ended
constexpr uint32_t VIDEO_MODE = 0x800C86F4u;        // 0 the 60 Hz mode, 1 the 50 Hz mode
constexpr uint32_t MSG_TIMEOUT = 0x800CFE08u;

constexpr uint32_t BLANK_COUNTER = 0x800C86B4u;

constexpr uint32_t GPU_INTERLACED = 0x00400000u;
constexpr uint32_t GPU_FIELD = 0x80000000u;
constexpr uint32_t LINE_MASK = 0xFFFFu;

// The wait's frame: the stable read's word, then s0, s1 and ra.
constexpr uint32_t WAIT_FRAME = 40;
constexpr uint32_t WAIT_READ_SLOT = 16;
constexpr uint32_t WAIT_SAVED_S0 = 24;
constexpr uint32_t WAIT_SAVED_S1 = 28;
constexpr uint32_t WAIT_SAVED_RA = 32;

// The time-out wait's frame: the spin count, a guest stack word read and written at every
// poll.
constexpr uint32_t TIMEOUT_FRAME = 32;
constexpr uint32_t TIMEOUT_SPIN_SLOT = 16;
constexpr uint32_t POLLS_PER_UNIT = 32768;

// One poll of the time-out wait is charged 36 cycles rather than the 7 of its 14
// instructions, so that a unit of 32,768 polls (1,179,648 cycles) outlasts two vertical
// blanks. At 7 cycles a unit lasted 0.41 of a frame and a wait that began early in a frame
// ended by its time-out before the blank. A counter that really stops still ends by it.
constexpr uint32_t VBLANK_POLL_CYCLES = 36;

// Reads the line counter until two reads agree, through the frame word at `slot`. A counter
// on the line clock agrees at the second or third read; one left on the system clock (before
// the game's init programs it) never would, so the reads stop after a few tries and the last
// one counts.
constexpr int STABLE_READ_TRIES = 8;

uint32_t stable_line_count(uint32_t slot) {
    uint32_t reg = LW(LINE_COUNTER_WORD);
    SW(slot, LW(reg));
    CHARGE(3); // two loads, store
    for (int tries = 1; tries < STABLE_READ_TRIES; tries++) {
        uint32_t v = LW(reg);
        CHARGE(4); // two loads, the compare
        if (v == LW(slot)) break;
        SW(slot, v);
        BACKEDGE(3); // store, the loop
    }
    return LW(slot);
}

} // namespace

// a0 mode (signed). Mode < 0: v0 = the blank counter. Otherwise v0 = the lines counted from
// the end of the previous wait (16 bits); mode 1 returns at once, mode 0 waits for the next
// blank, mode n >= 2 until n blanks have passed since the previous wait ended.
void F_800a38cc(void) { ENTRY(800a38cc);
    int32_t mode = (int32_t)R[4];
    uint32_t sp = R[29] - WAIT_FRAME;
    R[29] = sp;
    SW(sp + WAIT_SAVED_S0, R[16]);
    SW(sp + WAIT_SAVED_S1, R[17]);
    SW(sp + WAIT_SAVED_RA, R[31]);
    CHARGE(5); // frame, three saves, the argument
    uint32_t lines = (stable_line_count(sp + WAIT_READ_SLOT) - LW(PREVIOUS_LINES)) & LINE_MASK;
    CHARGE(5); // load, subtract, mask, the mode tests
    if (mode < 0) {
        R[2] = LW(BLANK_COUNTER);
        CHARGE(1); // load
        goto leave;
    }
    if (mode == 1) {
        R[2] = lines;
        CHARGE(1); // result
        goto leave;
    }
    R[17] = lines;
    if (mode == 0) {
        R[4] = LW(PREVIOUS_BLANK);
        R[5] = 0;
    } else {
        R[4] = LW(PREVIOUS_BLANK) + (uint32_t)mode - 1;
        R[5] = (uint32_t)mode - 1;
    }
    CHARGE(7); // keep the count, load, two steps, two arguments, the call
    CALL(800a3a44); // the blanks counted from the previous wait
    R[16] = LW(LW(GPU_STATUS_WORD));
    R[4] = LW(BLANK_COUNTER) + 1;
    R[5] = 1;
    CHARGE(7); // two loads, load, add, argument, the call
    CALL(800a3a44); // the next blank
    CHARGE(3); // the interlace test
    if (R[16] & GPU_INTERLACED) {
        uint32_t status_reg = LW(GPU_STATUS_WORD);
        CHARGE(1); // load
        // The field flips at every blank; this poll has no time-out.
        for (;;) {
            uint32_t now = LW(status_reg);
            CHARGE(4); // load, xor, and, the test
            if (((now ^ R[16]) & GPU_FIELD) != 0) break;
            BACKEDGE(2); // the loop
        }
    }
    SW(PREVIOUS_BLANK, LW(BLANK_COUNTER));
    CHARGE(2); // load, store
    SW(PREVIOUS_LINES, stable_line_count(sp + WAIT_READ_SLOT));
    R[2] = R[17];
    CHARGE(2); // store, result

leave:
    R[16] = LW(sp + WAIT_SAVED_S0);
    R[17] = LW(sp + WAIT_SAVED_S1);
    R[31] = LW(sp + WAIT_SAVED_RA);
    R[29] = sp + WAIT_FRAME;
    CHARGE(6); // three restores, frame, return
}

// Waits until the blank counter reaches a0 (signed), for at most a1 units of 32,768 polls.
// At the time-out: the executable's message, then the library acknowledges the vertical
// blank itself (B0:5Bh(0), C0:0Ah(3, 0)), and the wait ends without the blank.
void F_800a3a44(void) { ENTRY(800a3a44);
    int32_t target = (int32_t)R[4];
    uint32_t sp = R[29] - TIMEOUT_FRAME;
    R[29] = sp;
    SW(sp + TIMEOUT_SPIN_SLOT, R[5] * POLLS_PER_UNIT);
    CHARGE(7); // frame, shift, store, load, the compare
    if ((int32_t)LW(BLANK_COUNTER) >= target) goto leave;
    for (;;) {
        uint32_t spin = LW(sp + TIMEOUT_SPIN_SLOT) - 1;
        SW(sp + TIMEOUT_SPIN_SLOT, spin);
        if (spin == 0xFFFFFFFFu) break;
        if ((int32_t)LW(BLANK_COUNTER) >= target) {
            CHARGE(2 * VBLANK_POLL_CYCLES); // the poll that found the blank
            goto leave;
        }
        BACKEDGE(2 * VBLANK_POLL_CYCLES); // one poll
    }
    R[4] = MSG_TIMEOUT;
    CHARGE(2 * VBLANK_POLL_CYCLES + 3); // the poll that ran out, one argument, the call
    CALL(800aac28);
    R[4] = 0;
    CHARGE(3); // one argument, the call
    CALL(800aa44c); // B0:5Bh
    R[4] = 3;
    R[5] = 0;
    CHARGE(4); // two arguments, the call
    CALL(800aa45c); // C0:0Ah

leave:
    R[29] = sp + TIMEOUT_FRAME;
    CHARGE(3); // frame, return
}

// v0 = the video-mode word.
void F_800aa48c(void) { ENTRY(800aa48c);
    R[2] = LW(VIDEO_MODE);
    CHARGE(3); // load, return
}

// The vertical-blank wait and the video-mode word. The wait reads the blank counter
// (negative modes), measures the lines since the previous wait (mode 1), or waits for the
// next blank (mode 0) or for n blanks counted from the end of the previous wait (n >= 2),
// each step bounded by a polling time-out; on an interlaced display it also waits for the
// GPU's field bit to change.
#include "generated/recomp/lib/kernel/lib_irq.h"
#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"
#include "runtime/guest/waits.h"

namespace {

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
    uint32_t reg = GET(VBLANK_WAIT_LINE_COUNTER_WORD);
    SW(slot, LW(reg));
    CHARGE(3);
    for (int tries = 1; tries < STABLE_READ_TRIES; tries++) {
        uint32_t v = LW(reg);
        CHARGE(4);
        if (v == LW(slot)) break;
        SW(slot, v);
        BACKEDGE(3);
    }
    return LW(slot);
}

// The interlaced field's poll charged a stretch at a time: the field flips only at a vertical
// blank, an event, so the polls after one that found it unchanged find it so up to the next
// event and are charged at once; those that still find the GPU busy with the status read's busy
// cost too, where the bus knows the GPU's busy time (else the poll goes on pass by pass).
constexpr uint64_t FIELD_POLL_HALVES = 6; // the status test's 4 and the back-edge's 2
void field_polls_to_event(uint32_t status_reg) {
    uint32_t read_cycles;
    const uint64_t ready_at = gpu_status_ready_at(status_reg, &read_cycles);
    if (ready_at == 0 || !psx_wait_stretches) return;
    const uint64_t busy_halves = FIELD_POLL_HALVES + 2ull * read_cycles;
    const uint64_t busy = passes_before(ready_at, busy_halves);
    if (busy != 0) {
        charge_passes(busy_halves, busy);
        if (psx_cycles >= psx_next_event) {
            psx_events();
            return;
        }
    }
    wait_passes(FIELD_POLL_HALVES, ~0ull);
}

} // namespace

// a0 mode (signed). Mode < 0: v0 = the blank counter. Otherwise v0 = the lines counted from
// the end of the previous wait (16 bits); mode 1 returns at once, mode 0 waits for the next
// blank, mode n >= 2 until n blanks have passed since the previous wait ended.
void F_800a38cc(void) { ENTRY(800a38cc);
    int32_t mode = (int32_t)R[4];
    uint32_t sp = frame_open(WAIT_FRAME);
    frame_save(sp, WAIT_SAVED_S0, 16);
    frame_save(sp, WAIT_SAVED_S1, 17);
    frame_save(sp, WAIT_SAVED_RA, 31);
    CHARGE(5);
    uint32_t lines = (stable_line_count(sp + WAIT_READ_SLOT) - GET(VBLANK_WAIT_PREVIOUS_LINES)) & LINE_MASK;
    CHARGE(5);
    if (mode < 0) {
        R[2] = GET(BLANK_COUNTER);
        CHARGE(1);
        goto leave;
    }
    if (mode == 1) {
        R[2] = lines;
        CHARGE(1);
        goto leave;
    }
    R[17] = lines;
    if (mode == 0) {
        R[4] = GET(VBLANK_WAIT_PREVIOUS_BLANK);
        R[5] = 0;
    } else {
        R[4] = GET(VBLANK_WAIT_PREVIOUS_BLANK) + (uint32_t)mode - 1;
        R[5] = (uint32_t)mode - 1;
    }
    CHARGE(7);
    CALL(800a3a44); // the blanks counted from the previous wait
    R[16] = LW(GET(VBLANK_WAIT_GPU_STATUS_WORD));
    R[4] = GET(BLANK_COUNTER) + 1;
    R[5] = 1;
    CHARGE(7);
    CALL(800a3a44); // the next blank
    CHARGE(3);
    if (R[16] & GPU_INTERLACED) {
        uint32_t status_reg = GET(VBLANK_WAIT_GPU_STATUS_WORD);
        CHARGE(1);
        // The field flips at every blank; this poll has no time-out.
        for (;;) {
            uint32_t now = LW(status_reg);
            CHARGE(4);
            if (((now ^ R[16]) & GPU_FIELD) != 0) break;
            BACKEDGE(2);
            field_polls_to_event(status_reg);
        }
    }
    PUT(VBLANK_WAIT_PREVIOUS_BLANK, GET(BLANK_COUNTER));
    CHARGE(2);
    PUT(VBLANK_WAIT_PREVIOUS_LINES, stable_line_count(sp + WAIT_READ_SLOT));
    R[2] = R[17];
    CHARGE(2);

leave:
    frame_restore(sp, WAIT_SAVED_S0, 16);
    frame_restore(sp, WAIT_SAVED_S1, 17);
    frame_restore(sp, WAIT_SAVED_RA, 31);
    frame_close(sp, WAIT_FRAME);
    CHARGE(6);
}

// Waits until the blank counter reaches a0 (signed), for at most a1 units of 32,768 polls.
// At the time-out: the executable's message, then the library acknowledges the vertical
// blank itself (B0:5Bh(0), C0:0Ah(3, 0)), and the wait ends without the blank.
void F_800a3a44(void) { ENTRY(800a3a44);
    int32_t target = (int32_t)R[4];
    uint32_t sp = frame_open(TIMEOUT_FRAME);
    SW(sp + TIMEOUT_SPIN_SLOT, R[5] * POLLS_PER_UNIT);
    CHARGE(7);
    if ((int32_t)GET(BLANK_COUNTER) >= target) goto leave;
    for (;;) {
        uint32_t spin = LW(sp + TIMEOUT_SPIN_SLOT) - 1;
        SW(sp + TIMEOUT_SPIN_SLOT, spin);
        if (spin == 0xFFFFFFFFu) break;
        if ((int32_t)GET(BLANK_COUNTER) >= target) {
            CHARGE(2 * VBLANK_POLL_CYCLES); // the poll that found the blank
            goto leave;
        }
        CHARGE(2 * VBLANK_POLL_CYCLES);
        // The polls after this one up to the next event find the counter as it is: charged a
        // stretch at a time, each taking one off the spin count while one is left (the poll
        // that finds none left charges nothing and ends the wait).
        const uint64_t polls = charge_passes(2 * VBLANK_POLL_CYCLES, spin);
        if (polls != 0) SW(sp + TIMEOUT_SPIN_SLOT, spin - (uint32_t)polls);
        EVENT_CHECK();
    }
    R[4] = VBLANK_WAIT_TIMEOUT_MESSAGE;
    CHARGE(2 * VBLANK_POLL_CYCLES + 3); // the poll that ran out, one argument, the call
    CALL(800aac28);
    R[4] = 0;
    CHARGE(3);
    CALL(800aa44c); // B0:5Bh
    R[4] = 3;
    R[5] = 0;
    CHARGE(4);
    CALL(800aa45c); // C0:0Ah

leave:
    frame_close(sp, TIMEOUT_FRAME);
    CHARGE(3);
}

// v0 = the video-mode word.
void F_800aa48c(void) { ENTRY(800aa48c);
    R[2] = GET(VIDEO_MODE_WORD);
    CHARGE(3);
}

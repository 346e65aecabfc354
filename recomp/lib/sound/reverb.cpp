// Reverb and main volume: the library's calls (reverb on and off, type, depth, main volume)
// over the reverb attribute setter, which loads a mode's work-area start and its 32
// parameter registers from the executable's tables (with delay and feedback for modes 7 and
// 8), the clear of a mode's work area in sound memory, and the parameter register writer.
#include "recomp/lib/sound/records.h"
#include "recomp/lib/sound/steps.h"
#include "runtime/guest/division.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t NONE = 0xFFFFFFFFu;
constexpr uint32_t MODES = 10;
constexpr uint32_t MODE_DELAY_A = 7, MODE_DELAY_B = 8;
constexpr uint32_t DEPTH_FULL = 32767, LEVEL_FULL = 127;
constexpr uint32_t VOLUME_STEP = 129;

// The setter's frame: the home slots and a register block.
constexpr uint32_t SETTER_FRAME = 88;
constexpr uint32_t SETTER_BLOCK = 16;

// The main volume's frame: the home slots and a common attribute block.
constexpr uint32_t VOLUME_FRAME = 56;
constexpr uint32_t VOLUME_BLOCK = 16;
constexpr uint32_t MAIN_BOTH = 3;

// Delay and feedback (modes 7 and 8): the registers they move, as offsets in the block.
constexpr uint32_t DELAY_MASK = 0x0C011C00u;
constexpr uint32_t FEEDBACK_MASK = 0x80;
constexpr uint32_t FEEDBACK_SCALE = 33024; // 0x8100
constexpr uint32_t DELAY_SCALE_LONG = 8192, DELAY_SCALE = 4096;

// The work-area clear: chunks of at most 1 KiB from the clearing buffer; mode 0 clears the
// last 128 bytes.
constexpr uint32_t CLEAR_CHUNK = 1024;
constexpr uint32_t MODE0_START = 0xFFF0, MODE0_UNITS = 0x10;
constexpr uint32_t SOUND_MEMORY_UNITS = 0x10000;

// Register x's value in a register block (x an offset from the register base).
uint32_t block_value(uint32_t block, uint32_t x) { return block + 4 + (x - REG_REVERB_PARAMETERS); }
uint32_t preset(uint32_t mode) { return REVERB_PRESET_TABLE + REGISTER_BLOCK_SIZE * mode; }

void copy_preset(uint32_t block, uint32_t mode) {
    uint32_t from = preset(mode);
    for (uint32_t off = 0; off < REGISTER_BLOCK_SIZE; off += 4) {
        SW(block + off, LW(from + off));
        BACKEDGE(5);
    }
}

// A reverb depth register and the driver's copy of it.
void depth_write(uint32_t side, uint32_t value) {
    SH(sound_register(side == 0 ? REG_DEPTH_LEFT : REG_DEPTH_RIGHT), value);
    PUT(SOUND_REVERB_DEPTH_COPY, side, value);
    CHARGE(6);
}

} // namespace

// Reverb off; v0 = the reverb state (0).
void F_800a6648(void) { ENTRY(800a6648);
    R[4] = 0;
    CHARGE(3);
    CALL(800ad48c);
    CHARGE(3);
}

// Reverb depth a0 (left), a1 (right), 0..127 scaled to 0..32767; v0 = the setter's answer.
void F_800a66d4(void) { ENTRY(800a66d4);
    uint32_t rec = LIBRARY_REVERB;
    PUT(RA_MASK, rec, RA_BIT_DEPTH_LEFT | RA_BIT_DEPTH_RIGHT);
    DIV((uint32_t)((int16_t)R[4] * (int32_t)DEPTH_FULL), LEVEL_FULL);
    PUT(RA_DEPTH_LEFT, rec, LO);
    DIV((uint32_t)((int16_t)R[5] * (int32_t)DEPTH_FULL), LEVEL_FULL);
    PUT(RA_DEPTH_RIGHT, rec, LO);
    R[4] = rec;
    CHARGE(16);
    CALL(800ada2c);
    CHARGE(3);
}

// Main volume a0 (left), a1 (right), 0..127, as plain volumes.
void F_800a6d48(void) { ENTRY(800a6d48);
    uint32_t sp = frame_open(VOLUME_FRAME);
    uint32_t block = sp + VOLUME_BLOCK;
    PUT(CA_MASK, block, MAIN_BOTH);
    PUT(CA_MAIN_LEFT, block, (uint32_t)((int16_t)R[4] * (int32_t)VOLUME_STEP));
    PUT(CA_MAIN_RIGHT, block, (uint32_t)((int16_t)R[5] * (int32_t)VOLUME_STEP));
    R[4] = block;
    CHARGE(12);
    CALL(800aefb0);
    frame_close(sp, VOLUME_FRAME);
    CHARGE(4);
}

// Reverb on, unless samples lie in the work area; v0 = the reverb state.
void F_800a70a8(void) { ENTRY(800a70a8);
    R[4] = 1;
    CHARGE(3);
    CALL(800ad48c);
    CHARGE(3);
}

// Reverb type a0: 0..9, or a negative type for its magnitude with the work area cleared;
// type 0 switches the reverb off first. v0 = the type, or -1 outside 0..9.
void F_800a70c8(void) { ENTRY(800a70c8);
    int32_t type = (int16_t)R[4];
    uint32_t clear = 0;
    CHARGE(4);
    if (type < 0) {
        type = -type;
        clear = REVERB_CLEAR_FLAG;
        CHARGE(2);
    }
    if (((uint32_t)type & 0xFFFF) >= MODES) RETURN(NONE, 3);
    PUT(RA_MASK, LIBRARY_REVERB, RA_BIT_MODE);
    PUT(RA_MODE, LIBRARY_REVERB, (uint32_t)type | clear);
    CHARGE(6);
    if (type == 0) {
        R[4] = 0;
        CHARGE(2);
        CALL(800ad48c);
    }
    R[4] = LIBRARY_REVERB;
    CHARGE(3);
    CALL(800ada2c);
    RETURN((uint32_t)(int32_t)(int16_t)type, 3);
}

// Reverb attributes of the record at a0 (mask 0: all): the mode with its work area and
// preset, delay and feedback for modes 7 and 8, the depths. v0 = 0, or -1 for a mode above 9
// or one whose work area holds samples (nothing changed). A mode change writes, in order:
// the enable bit off (when on), both depths 0, the preset's registers, the work area (when
// asked), the work-area start, the enable bit on again.
void F_800ada2c(void) { ENTRY(800ada2c);
    const auto rec = guest_view_at<20>(R[4]);
    uint32_t mask = GET(RA_MASK, rec);
    bool all = mask == 0;
    bool mode_set = false, delayed = false, fed = false, clear = false, was_on = false;
    uint32_t sp = frame_open(SETTER_FRAME);
    uint32_t block = sp + SETTER_BLOCK;
    uint32_t control_reg = sound_register(REG_CONTROL);
    CHARGE(8);
    if (all || (mask & RA_BIT_MODE)) {
        uint32_t m = GET(RA_MODE, rec);
        CHARGE(3);
        if (m & REVERB_CLEAR_FLAG) {
            m &= ~REVERB_CLEAR_FLAG;
            clear = true;
            CHARGE(2);
        }
        if (m >= MODES) {
            frame_close(sp, SETTER_FRAME);
            RETURN(NONE, 4);
        }
        R[4] = GET(REVERB_WORK_AREA_TABLE, m);
        CHARGE(4);
        CALL(800b2ebc);
        CHARGE(2);
        if (R[2] == 1) {
            frame_close(sp, SETTER_FRAME);
            RETURN(NONE, 4);
        }
        PUT(SOUND_REVERB_MODE, m);
        copy_preset(block, m);
        PUT(SOUND_REVERB_WORK_START, GET(REVERB_WORK_AREA_TABLE, m));
        mode_set = true;
        CHARGE(6);
    }
    uint32_t mode = GET(SOUND_REVERB_MODE);
    bool delay_mode = mode == MODE_DELAY_A || mode == MODE_DELAY_B;
    CHARGE(5);
    if ((all || (mask & RA_BIT_DELAY)) && delay_mode) {
        if (!mode_set) {
            copy_preset(block, mode);
            PUT(RB_MASK, block, DELAY_MASK);
            CHARGE(2);
        }
        uint32_t d = GET(RA_DELAY, rec);
        uint32_t d13 = guest_div(d * DELAY_SCALE_LONG, LEVEL_FULL, sk_self);
        uint32_t d12 = guest_div(d * DELAY_SCALE, LEVEL_FULL, sk_self);
        uint32_t p = preset(mode);
        SH(block_value(block, 0x1D4), d13 - LHU(block_value(p, 0x1C0)));
        SH(block_value(block, 0x1D6), d12 - LHU(block_value(p, 0x1C2)));
        SH(block_value(block, 0x1E0), d12 + LHU(block_value(p, 0x1E2)));
        SH(block_value(block, 0x1D8), d12 + LHU(block_value(p, 0x1DA)));
        SH(block_value(block, 0x1F6), d12 + LHU(block_value(p, 0x1FA)));
        SH(block_value(block, 0x1F4), d12 + LHU(block_value(p, 0x1F8)));
        delayed = true;
        CHARGE(40);
    }
    if ((all || (mask & RA_BIT_FEEDBACK)) && delay_mode) {
        if (!mode_set) {
            if (delayed) {
                PUT(RB_MASK, block, GET(RB_MASK, block) | FEEDBACK_MASK);
                CHARGE(4);
            } else {
                copy_preset(block, mode);
                PUT(RB_MASK, block, FEEDBACK_MASK);
                CHARGE(2);
            }
        }
        SH(block_value(block, 0x1CE), guest_div(GET(RA_FEEDBACK, rec) * FEEDBACK_SCALE, LEVEL_FULL, sk_self));
        fed = true;
        CHARGE(10);
    }
    if (mode_set) {
        uint32_t c = LHU(control_reg);
        CHARGE(4);
        if (c & CONTROL_REVERB) {
            was_on = true;
            SH(control_reg, c & ~CONTROL_REVERB);
            CHARGE(4);
        }
        // A mode change leaves the depth at 0 until the next depth request.
        depth_write(0, 0);
        depth_write(1, 0);
    } else {
        if (mask & RA_BIT_DEPTH_LEFT) depth_write(0, GET(RA_DEPTH_LEFT, rec));
        if (mask & RA_BIT_DEPTH_RIGHT) depth_write(1, GET(RA_DEPTH_RIGHT, rec));
        CHARGE(6);
    }
    if (mode_set || delayed || fed) {
        R[4] = block;
        CHARGE(3);
        CALL(800b31ec);
    }
    if (clear) {
        R[4] = GET(SOUND_REVERB_MODE);
        CHARGE(3);
        CALL(800aed90);
    }
    if (mode_set) {
        R[4] = REG_INDEX_WORK_START;
        R[5] = GET(SOUND_REVERB_WORK_START);
        R[6] = 0;
        CHARGE(6);
        CALL(800ad134);
        CHARGE(2);
        if (was_on) {
            SH(control_reg, LHU(control_reg) | CONTROL_REVERB);
            CHARGE(4);
        }
    }
    frame_close(sp, SETTER_FRAME);
    RETURN(0, 4);
}

// Clears reverb mode a0's work area (the last 128 bytes for mode 0, else from its start to
// the end of sound memory) by DMA from the clearing buffer, 1 KiB a transfer, waiting on the
// transfer event after each. v0 = 0, or -1 (nothing written) for a mode above 9 or a work
// area that holds samples. The transfers go by DMA and end through the event whatever the
// library's transfer mode and callback; both are put back afterwards.
void F_800aed90(void) { ENTRY(800aed90);
    uint32_t mode = R[4];
    CHARGE(3);
    if (mode >= MODES) RETURN(NONE, 2);
    uint32_t t = GET(REVERB_WORK_AREA_TABLE, mode);
    R[4] = t;
    CHARGE(4);
    CALL(800b2ebc);
    CHARGE(2);
    if (R[2] == 1) RETURN(NONE, 2);
    uint32_t shift = GET(SOUND_ADDRESS_SHIFT) & 31;
    uint32_t a = (mode == 0 ? MODE0_START : t) << shift;
    uint32_t left = (mode == 0 ? MODE0_UNITS : SOUND_MEMORY_UNITS - t) << shift;
    // A work area cannot be larger than sound memory: a table entry beyond its end would
    // otherwise make the clear run on for billions of bytes.
    if (left > (SOUND_MEMORY_UNITS << shift)) left = SOUND_MEMORY_UNITS << shift;
    uint32_t manual = GET(SOUND_TRANSFER_MANUAL), callback = GET(SOUND_TRANSFER_CALLBACK);
    PUT(SOUND_TRANSFER_MANUAL, 0);
    PUT(SOUND_TRANSFER_CALLBACK, 0);
    CHARGE(16);
    for (;;) {
        bool last = left <= CLEAR_CHUNK;
        uint32_t chunk = last ? left : CLEAR_CHUNK;
        CHARGE(2);
        dma_write_steps(a, SOUND_CLEAR_BUFFER, chunk, sk_self);
        left -= CLEAR_CHUNK;
        a += CLEAR_CHUNK;
        R[4] = GET(SOUND_TRANSFER_EVENT);
        CHARGE(5);
        CALL(800b370c);
        if (last) break;
        BACKEDGE(2);
    }
    PUT(SOUND_TRANSFER_MANUAL, manual);
    PUT(SOUND_TRANSFER_CALLBACK, callback);
    RETURN(0, 6);
}

// Writes the reverb parameter registers that the block at a0 selects (mask 0: all 32), in
// ascending order.
void F_800b31ec(void) { ENTRY(800b31ec);
    uint32_t block = R[4];
    uint32_t mask = GET(RB_MASK, block);
    uint32_t regs = sound_register(REG_REVERB_PARAMETERS);
    CHARGE(5);
    for (uint32_t k = 0; k < REVERB_REGISTERS; k++) {
        CHARGE(4);
        if (mask == 0 || ((mask >> k) & 1)) {
            SH(regs + 2 * k, GET(RB_VALUES, block, k));
            CHARGE(4);
        }
        BACKEDGE(2);
    }
    CHARGE(2);
}

// The vertical-blank and DMA callback tables that ride on the interrupt manager. Line 0's
// handler advances the blank counter and calls the eight vertical-blank slots in order;
// line 3's handler acknowledges each finished DMA channel in the DMA interrupt register and
// calls that channel's callback. The manager's start sets both up and keeps their setters
// in its operation table.
#include "recomp/guest.h"

namespace {

// Executable data.
constexpr uint32_t VBLANK_SETUP_REGISTER_WORD = 0x800C86B8u; // the register that gets 263
constexpr uint32_t DMA_INTERRUPT_WORD = 0x800C86C4u;         // address of the DMA interrupt register
constexpr uint32_t DMA_CHANNELS_WORD = 0x800C86E8u;          // address of channel 0's registers
constexpr uint32_t MSG_DMA_SUMMARY = 0x800D04A8u;            // format: the register value
constexpr uint32_t MSG_DMA_CHANNEL = 0x800D04C4u;            // format: channel, its address register

// The tables and the counter.
constexpr uint32_t VBLANK_TABLE = 0x800C8694u;
constexpr uint32_t BLANK_COUNTER = 0x800C86B4u;
constexpr uint32_t DMA_TABLE = 0x800C86C8u;
constexpr uint32_t TABLE_WORDS = 8;
constexpr uint32_t VBLANK_SLOTS = 8;
constexpr uint32_t DMA_CHANNELS = 7;

constexpr uint32_t VBLANK_SETUP_VALUE = 263;
constexpr uint32_t VBLANK_HANDLER = 0x800AA0B4u;
constexpr uint32_t VBLANK_SETTER = 0x800AA120u;
constexpr uint32_t DMA_HANDLER = 0x800AA1C8u;
constexpr uint32_t DMA_SETTER = 0x800AA348u;
constexpr uint32_t LINE_VBLANK = 0;
constexpr uint32_t LINE_DMA = 3;

// DMA interrupt register.
constexpr uint32_t DICR_KEEP = 0x00FFFFFFu;   // control and enable bits; the flags written as 0
constexpr uint32_t DICR_MASTER_ENABLE = 0x00800000u;
constexpr uint32_t DICR_ENABLE_SHIFT = 16;
constexpr uint32_t DICR_FLAG_SHIFT = 24;
constexpr uint32_t DICR_FLAGS = 0x7Fu;
constexpr uint32_t DICR_TOP = 0xFF000000u;
constexpr uint32_t DICR_SUMMARY_ONLY = 0x80000000u; // the summary flag without a channel flag
constexpr uint32_t DICR_BUS_ERROR = 0x00008000u;
constexpr uint32_t CHANNEL_STRIDE = 16;

constexpr uint32_t PRINT_FRAME = 16; // the formatted print's home slots

// Writes a1 zero words upwards from a0; v0 = -1.
void clear_words(void) {
    uint32_t p = R[4];
    int32_t n = (int32_t)R[5];
    CHARGE(2); // the count test
    while (n > 0) {
        SW(p, 0);
        p += 4;
        n--;
        BACKEDGE(5); // store, two steps, the loop test
    }
    R[2] = 0xFFFFFFFFu;
    CHARGE(3); // result, return
}

} // namespace

// Vertical-blank table set-up: the executable's register gets 263, the counter restarts,
// the slots are emptied and the handler goes onto line 0; v0 = the setter's address.
void F_800aa05c(void) { ENTRY(800aa05c);
    SW(LW(VBLANK_SETUP_REGISTER_WORD), VBLANK_SETUP_VALUE);
    SW(BLANK_COUNTER, 0);
    R[4] = VBLANK_TABLE;
    R[5] = TABLE_WORDS;
    CHARGE(8); // load, value, two stores, two arguments, the call
    CALL(800aa14c);
    R[4] = LINE_VBLANK;
    R[5] = VBLANK_HANDLER;
    CHARGE(4); // two arguments, the call
    CALL(8009fd58);
    R[2] = VBLANK_SETTER;
    CHARGE(3); // result, return
}

// Line 0's handler: one more blank, then the callbacks of slots 0 to 7. A callback may
// change any slot; each slot is read at its turn.
void F_800aa0b4(void) { ENTRY(800aa0b4);
    SW(BLANK_COUNTER, LW(BLANK_COUNTER) + 1);
    CHARGE(3); // load, add, store
    for (uint32_t slot = 0; slot < VBLANK_SLOTS; slot++) {
        uint32_t cb = LW(VBLANK_TABLE + 4 * slot);
        CHARGE(3); // index, load, the callback test
        if (cb != 0) {
            R[31] = sk_self;
            CHARGE(2); // the call
            psx_call(cb);
        }
        BACKEDGE(3); // step, the loop test
    }
    CHARGE(2); // return
}

// Vertical-blank callback setter: a0 slot 0..7, a1 callback or 0; v0 = the previous one.
void F_800aa120(void) { ENTRY(800aa120);
    uint32_t slot = R[4], cb = R[5];
    CHARGE(2); // the slot test
    // Slot 8 would be the blank counter itself: outside the table nothing is written.
    if (slot >= VBLANK_SLOTS) {
        R[2] = 0;
        CHARGE(3); // result, return
        return;
    }
    uint32_t at = VBLANK_TABLE + 4 * slot;
    uint32_t old = LW(at);
    CHARGE(4); // index, load, the test
    if (cb != old) {
        SW(at, cb);
        CHARGE(1); // store
    }
    R[2] = old;
    CHARGE(3); // result, return
}

// Word clear for the vertical-blank table; v0 = -1.
void F_800aa14c(void) { ENTRY(800aa14c);
    clear_words();
}

// DMA table set-up: no callbacks, every channel interrupt and the global enable off, the
// dispatcher onto line 3; v0 = the setter's address.
void F_800aa17c(void) { ENTRY(800aa17c);
    R[4] = DMA_TABLE;
    R[5] = TABLE_WORDS;
    CHARGE(4); // two arguments, the call
    CALL(800aa3f4);
    SW(LW(DMA_INTERRUPT_WORD), 0);
    R[4] = LINE_DMA;
    R[5] = DMA_HANDLER;
    CHARGE(6); // load, store, two arguments, the call
    CALL(8009fd58);
    R[2] = DMA_SETTER;
    CHARGE(3); // result, return
}

// Line 3's handler: for every finished channel, 0 to 6 in order, acknowledges that
// channel's flag alone and calls its callback, until no flag is left. A summary flag
// without a channel flag, or the bus-error bit, is reported with every channel's address.
void F_800aa1c8(void) { ENTRY(800aa1c8);
    uint32_t dicr = LW(DMA_INTERRUPT_WORD);
    uint32_t flags = (LW(dicr) >> DICR_FLAG_SHIFT) & DICR_FLAGS;
    CHARGE(5); // two loads, shift, and, the loop test
    while (flags != 0) {
        for (uint32_t n = 0; n < DMA_CHANNELS && flags != 0; n++, flags >>= 1) {
            CHARGE(2); // the bit test
            if (flags & 1) {
                SW(dicr, LW(dicr) & (DICR_KEEP | (1u << (DICR_FLAG_SHIFT + n))));
                uint32_t cb = LW(DMA_TABLE + 4 * n);
                CHARGE(8); // read, the bit, or, and, store, index, load, the callback test
                if (cb != 0) {
                    R[31] = sk_self;
                    CHARGE(2); // the call
                    psx_call(cb);
                }
            }
            BACKEDGE(4); // the shift, the channel count, the loop test
        }
        flags = (LW(dicr) >> DICR_FLAG_SHIFT) & DICR_FLAGS;
        BACKEDGE(4); // load, shift, and, the loop test
    }
    uint32_t v = LW(dicr);
    CHARGE(6); // load, two masks, two tests
    if ((v & DICR_TOP) == DICR_SUMMARY_ONLY || (v & DICR_BUS_ERROR) != 0) {
        uint32_t sp = R[29] - PRINT_FRAME;
        R[29] = sp;
        R[4] = MSG_DMA_SUMMARY;
        R[5] = v;
        CHARGE(5); // frame, two arguments, the call
        CALL(800a2d28);
        for (uint32_t n = 0; n < DMA_CHANNELS; n++) {
            R[4] = MSG_DMA_CHANNEL;
            R[5] = n;
            R[6] = LW(LW(DMA_CHANNELS_WORD) + CHANNEL_STRIDE * n);
            CHARGE(7); // three arguments, two loads, the call
            CALL(800a2d28);
            BACKEDGE(3); // step, the loop test
        }
        R[29] = sp + PRINT_FRAME;
        CHARGE(1); // frame
    }
    CHARGE(2); // return
}

// DMA callback setter: a0 channel 0..6, a1 callback or 0; v0 = the previous one. Enables
// or disables the channel's completion interrupt with the global enable on, acknowledging
// nothing.
void F_800aa348(void) { ENTRY(800aa348);
    uint32_t n = R[4], cb = R[5];
    CHARGE(2); // the channel test
    // Outside channels 0 to 6 the table ends and the bit would be another field of the
    // register (channel 7 is the global enable): nothing is written.
    if (n >= DMA_CHANNELS) {
        R[2] = 0;
        CHARGE(3); // result, return
        return;
    }
    uint32_t at = DMA_TABLE + 4 * n;
    uint32_t old = LW(at);
    CHARGE(4); // index, load, the test
    if (cb == old) {
        R[2] = old;
        CHARGE(3); // result, return
        return;
    }
    SW(at, cb);
    uint32_t dicr = LW(DMA_INTERRUPT_WORD);
    uint32_t v = (LW(dicr) & DICR_KEEP) | DICR_MASTER_ENABLE;
    uint32_t enable = 1u << (DICR_ENABLE_SHIFT + n);
    SW(dicr, cb != 0 ? v | enable : v & ~enable);
    R[2] = old;
    CHARGE(12); // store, two loads, and, or, the bit, the test, or or and-not, store, result, return
}

// Word clear for the DMA table; v0 = -1.
void F_800aa3f4(void) { ENTRY(800aa3f4);
    clear_words();
}

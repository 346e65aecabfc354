// The vertical-blank and DMA callback tables that ride on the interrupt manager. Line 0's
// handler advances the blank counter and calls the eight vertical-blank slots in order;
// line 3's handler acknowledges each finished DMA channel in the DMA interrupt register and
// calls that channel's callback. The manager's start sets both up and keeps their setters
// in its operation table.
#include "generated/recomp/lib/kernel/lib_irq.h"
#include "runtime/guest/guest.h"

namespace {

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
    CHARGE(2);
    while (n > 0) {
        SW(p, 0);
        p += 4;
        n--;
        BACKEDGE(5);
    }
    R[2] = 0xFFFFFFFFu;
    CHARGE(3);
}

} // namespace

// Vertical-blank table set-up: the executable's register gets 263, the counter restarts,
// the slots are emptied and the handler goes onto line 0; v0 = the setter's address.
void F_800aa05c(void) { ENTRY(800aa05c);
    SW(GET(VBLANK_SETUP_REGISTER_WORD), VBLANK_SETUP_VALUE);
    PUT(BLANK_COUNTER, 0);
    R[4] = VBLANK_CALLBACKS;
    R[5] = TABLE_WORDS;
    CHARGE(8);
    CALL(800aa14c);
    R[4] = LINE_VBLANK;
    R[5] = VBLANK_HANDLER;
    CHARGE(4);
    CALL(8009fd58);
    R[2] = VBLANK_SETTER;
    CHARGE(3);
}

// Line 0's handler: one more blank, then the callbacks of slots 0 to 7. A callback may
// change any slot; each slot is read at its turn.
void F_800aa0b4(void) { ENTRY(800aa0b4);
    PUT(BLANK_COUNTER, GET(BLANK_COUNTER) + 1);
    CHARGE(3);
    for (uint32_t slot = 0; slot < VBLANK_SLOTS; slot++) {
        uint32_t cb = GET(VBLANK_CALLBACKS, slot);
        CHARGE(3);
        if (cb != 0) {
            R[31] = sk_self;
            CHARGE(2);
            psx_call(cb);
        }
        BACKEDGE(3);
    }
    CHARGE(2);
}

// Vertical-blank callback setter: a0 slot 0..7, a1 callback or 0; v0 = the previous one.
void F_800aa120(void) { ENTRY(800aa120);
    uint32_t slot = R[4], cb = R[5];
    CHARGE(2);
    // The console routine stores the callback at slot a0 unchecked; slot 8 is the blank
    // counter itself and higher slots the DMA table, so a bad slot would corrupt them. Slots
    // above 7 are refused here: nothing is written and v0 is 0.
    if (slot >= VBLANK_SLOTS) {
        R[2] = 0;
        CHARGE(3);
        return;
    }
    uint32_t at = VBLANK_CALLBACKS.at(slot);
    uint32_t old = LW(at);
    CHARGE(4);
    if (cb != old) {
        SW(at, cb);
        CHARGE(1);
    }
    R[2] = old;
    CHARGE(3);
}

// Word clear for the vertical-blank table; v0 = -1.
void F_800aa14c(void) { ENTRY(800aa14c);
    clear_words();
}

// DMA table set-up: no callbacks, every channel interrupt and the global enable off, the
// dispatcher onto line 3; v0 = the setter's address.
void F_800aa17c(void) { ENTRY(800aa17c);
    R[4] = DMA_CALLBACKS;
    R[5] = TABLE_WORDS;
    CHARGE(4);
    CALL(800aa3f4);
    SW(GET(DMA_INTERRUPT_REGISTER_WORD), 0);
    R[4] = LINE_DMA;
    R[5] = DMA_HANDLER;
    CHARGE(6);
    CALL(8009fd58);
    R[2] = DMA_SETTER;
    CHARGE(3);
}

// Line 3's handler: for every finished channel, 0 to 6 in order, acknowledges that
// channel's flag alone and calls its callback, until no flag is left. A summary flag
// without a channel flag, or the bus-error bit, is reported with every channel's address.
void F_800aa1c8(void) { ENTRY(800aa1c8);
    uint32_t dicr = GET(DMA_INTERRUPT_REGISTER_WORD);
    uint32_t flags = (LW(dicr) >> DICR_FLAG_SHIFT) & DICR_FLAGS;
    CHARGE(5);
    while (flags != 0) {
        for (uint32_t n = 0; n < DMA_CHANNELS && flags != 0; n++, flags >>= 1) {
            CHARGE(2);
            if (flags & 1) {
                SW(dicr, LW(dicr) & (DICR_KEEP | (1u << (DICR_FLAG_SHIFT + n))));
                uint32_t cb = GET(DMA_CALLBACKS, n);
                CHARGE(8);
                if (cb != 0) {
                    R[31] = sk_self;
                    CHARGE(2);
                    psx_call(cb);
                }
            }
            BACKEDGE(4);
        }
        flags = (LW(dicr) >> DICR_FLAG_SHIFT) & DICR_FLAGS;
        BACKEDGE(4);
    }
    uint32_t v = LW(dicr);
    CHARGE(6);
    if ((v & DICR_TOP) == DICR_SUMMARY_ONLY || (v & DICR_BUS_ERROR) != 0) {
        uint32_t sp = frame_open(PRINT_FRAME);
        R[4] = DMA_SUMMARY_MESSAGE;
        R[5] = v;
        CHARGE(5);
        CALL(800a2d28);
        for (uint32_t n = 0; n < DMA_CHANNELS; n++) {
            R[4] = DMA_CHANNEL_MESSAGE;
            R[5] = n;
            R[6] = LW(GET(DMA_CHANNEL_REGISTERS_WORD) + CHANNEL_STRIDE * n);
            CHARGE(7);
            CALL(800a2d28);
            BACKEDGE(3);
        }
        frame_close(sp, PRINT_FRAME);
        CHARGE(1);
    }
    CHARGE(2);
}

// DMA callback setter: a0 channel 0..6, a1 callback or 0; v0 = the previous one. Enables
// or disables the channel's completion interrupt with the global enable on, acknowledging
// nothing.
void F_800aa348(void) { ENTRY(800aa348);
    uint32_t n = R[4], cb = R[5];
    CHARGE(2);
    // The console routine takes any channel: past channel 6 it writes beyond the table and
    // sets a bit of another field of the DMA interrupt register (channel 7's is the global
    // enable). Channels above 6 are refused here: nothing is written and v0 is 0.
    if (n >= DMA_CHANNELS) {
        R[2] = 0;
        CHARGE(3);
        return;
    }
    uint32_t at = DMA_CALLBACKS.at(n);
    uint32_t old = LW(at);
    CHARGE(4);
    if (cb == old) {
        R[2] = old;
        CHARGE(3);
        return;
    }
    SW(at, cb);
    uint32_t dicr = GET(DMA_INTERRUPT_REGISTER_WORD);
    uint32_t v = (LW(dicr) & DICR_KEEP) | DICR_MASTER_ENABLE;
    uint32_t enable = 1u << (DICR_ENABLE_SHIFT + n);
    SW(dicr, cb != 0 ? v | enable : v & ~enable);
    R[2] = old;
    CHARGE(12);
}

// Word clear for the DMA table; v0 = -1.
void F_800aa3f4(void) { ENTRY(800aa3f4);
    clear_words();
}

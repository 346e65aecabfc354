// Button-map storage and the small input services: a player's map copied in from a profile
// or a save and out into one (any alignment), the default map restored, the map select
// bytes read and written, whether the human players' controllers are connected, and three
// constants and table words.
#include "recomp/game/input/input_module.h"

namespace {

constexpr uint32_t COPY_BLOCK = 16;
constexpr uint32_t COPY_BLOCKS_END = 112; // the last word (the vibration switch) follows

// The stored-players check's frame: the home slots, then ra.
constexpr uint32_t READY_FRAME = 24;
constexpr uint32_t READY_SAVED_RA = 16;

// A word at any alignment, loaded and stored with the unaligned pairs.
uint32_t load_unaligned(uint32_t a) { return psx_lwl(a + 3, psx_lwr(a, 0)); }
void store_unaligned(uint32_t a, uint32_t v) {
    psx_swl(a + 3, v);
    psx_swr(a, v);
}

// Copies a map's 116 bytes from src to dst: seven 16-byte blocks of four words, loaded and
// stored unaligned on the side that is not word-aligned, then the last word with an
// unaligned load and a left/right store pair.
void copy_map(uint32_t dst, uint32_t src, bool src_unaligned, bool dst_unaligned) {
    uint32_t end = src + COPY_BLOCKS_END;
    CHARGE(6);
    while (src != end) {
        uint32_t w[4];
        for (uint32_t i = 0; i < 4; i++) w[i] = src_unaligned ? load_unaligned(src + 4 * i) : LW(src + 4 * i);
        for (uint32_t i = 0; i < 4; i++) {
            if (dst_unaligned) store_unaligned(dst + 4 * i, w[i]);
            else SW(dst + 4 * i, w[i]);
        }
        src += COPY_BLOCK;
        dst += COPY_BLOCK;
        BACKEDGE(src_unaligned || dst_unaligned ? 22 : 14);
    }
    store_unaligned(dst, load_unaligned(src));
    CHARGE(6);
}

} // namespace

// Slot +20: v0 = 2.
void F_8001b754(void) { ENTRY(8001b754);
    RETURN(2, 2);
}

// Slot +24: v0 = word a0 (low byte) of the executable's table; a0 = that word's address.
void F_8001b75c(void) { ENTRY(8001b75c);
    R[4] = INPUT_WORD_TABLE.at(R[4] & 0xFFu);
    RETURN(LW(R[4]), 6);
}

// Slot +28: v0 = player a0's map select byte; a0 = the byte's address.
void F_8001b77c(void) { ENTRY(8001b77c);
    R[4] = BUTTON_MAP_SELECT.at(R[4] & 0xFFu);
    RETURN(LBU(R[4]), 5);
}

// Slot +32: player a0's map select byte = a1's low byte; v0 = 1.
void F_8001b798(void) { ENTRY(8001b798);
    PUT(BUTTON_MAP_SELECT, R[4] & 0xFFu, R[5]);
    RETURN(1, 5);
}

// Slot +44: v0 = 1.
void F_8001baf4(void) { ENTRY(8001baf4);
    RETURN(1, 2);
}

// Slot +56: copies 116 bytes from a0 (any alignment) into player a1's map; v0 = 1.
void F_8001bafc(void) { ENTRY(8001bafc);
    uint32_t src = R[4];
    copy_map(button_map(R[5] & 0xFFu), src, (src & 3u) != 0, false);
    RETURN(1, 2);
}

// Slot +60: copies player a1's map (116 bytes) to a0 (any alignment); v0 = 1.
void F_8001bbd0(void) { ENTRY(8001bbd0);
    uint32_t dst = R[4];
    copy_map(dst, button_map(R[5] & 0xFFu), false, (dst & 3u) != 0);
    RETURN(1, 2);
}

// Slot +52: v0 = 1 when the controllers of all human players are connected: with one player
// port 0's, with two both; any other count answers 1.
void F_8001bca4(void) { ENTRY(8001bca4);
    uint32_t sp = frame_open(READY_FRAME);
    frame_save(sp, READY_SAVED_RA, 31);
    CHARGE(3);
    CALL(80014004);
    uint32_t players = R[2], ready;
    CHARGE(4);
    if (players == 1) ready = pad_absent(0) ? 0 : 1;
    else if (players == 2) ready = pad_absent(0) || pad_absent(1) ? 0 : 1;
    else ready = 1;
    frame_restore(sp, READY_SAVED_RA, 31);
    frame_close(sp, READY_FRAME);
    RETURN(ready, 8);
}

// Slot +64: player a0's map = the executable's default map; v0 = 1.
void F_8001bd18(void) { ENTRY(8001bd18);
    copy_default_map(button_map(R[4] & 0xFFu));
    RETURN(1, 2);
}

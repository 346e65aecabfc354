// What the files of the game's system core share: its named data, the console print from a
// frame of home slots, the idle loop of the two stops, the fixed-point rules of the maths
// routines, the current directory and its two trailing words, and the picture tiles.
#pragma once
#include "generated/recomp/game/system/game_system.h"
#include "recomp/game/system/records.h"
#include "runtime/guest/division.h"
#include "runtime/guest/fields.h"
#include "runtime/guest/fixed.h"
#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"

// ---------------------------------------------------------------------------
// Console output and stops

// The console printf with a format and up to three arguments, from a frame of its home slots.
static inline void system_print(uint32_t sk_self, uint32_t format, uint32_t a1 = 0, uint32_t a2 = 0,
                                uint32_t a3 = 0) {
    uint32_t sp = frame_open(16);
    R[4] = format;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    CHARGE(6);
    CALL(800a2d28);
    frame_close(sp, 16);
    CHARGE(1);
}

// Calls the routine of a slot with a0 (ra naming the caller).
static inline void system_call_with(uint32_t sk_self, void (**routine)(void), uint32_t a0) {
    R[4] = a0;
    R[31] = sk_self;
    CHARGE(2);
    (*routine)();
}

// Fills a display or draw environment for the rectangle (x, y, w, h) with the graphics
// library's filler; the height is the fifth argument, at sp + 16 of the calling frame.
static inline void system_fill_env(uint32_t sk_self, void (**filler)(void), uint32_t sp, uint32_t env, uint32_t x,
                                   uint32_t y, uint32_t w, uint32_t h) {
    SW(sp + 16, h);
    R[4] = env;
    R[5] = x;
    R[6] = y;
    R[7] = w;
    R[31] = sk_self;
    CHARGE(7);
    (*filler)();
}

// A loop that only branches to itself: guest time goes on, so vertical blanks, interrupts,
// sound and presentation continue while the game does nothing more.
[[noreturn]] static inline void system_idle_forever(void) {
    for (;;) BACKEDGE(2);
}

// A guest text as a host string for a log line: at most room - 1 bytes, always terminated.
static inline void guest_text(uint32_t addr, char* out, uint32_t room) {
    uint32_t i = 0;
    for (; i + 1 < room; i++) {
        uint32_t c = LBU(addr + i);
        if (c == 0) break;
        out[i] = (char)c;
    }
    out[i] = 0;
}

// ---------------------------------------------------------------------------
// Fixed point (4096 = 1.0)

// A signed division with the console's results (LO quotient, HI remainder) and the game's
// checks, which only trace.
static inline void system_div(uint32_t routine, uint32_t n, uint32_t d) { guest_div(n, d, routine); }

// The 64-bit product shifted right by 12, cut to 32 bits.
static inline uint32_t fixed_mul(uint32_t a, uint32_t b) { return FX_MUL(a, b); }

// The guarded quotient x / y: a divisor outside -524288..524288 divides x by y >> 12; any
// other gives (x / y) * 4096 + ((x % y) * 4096) / y, every step truncating and wrapping.
static inline uint32_t fixed_div(uint32_t routine, uint32_t x, uint32_t y) {
    if (y + 0x80000u > 0x100000u) {
        system_div(routine, x, SRA(y, 12));
        return LO;
    }
    system_div(routine, x, y);
    uint32_t quotient = LO, remainder = HI;
    system_div(routine, remainder * 4096u, y);
    return quotient * 4096u + LO;
}

// ---------------------------------------------------------------------------
// The file system's directory

// The current directory: the game's buffer through the catalog's relocation, that is the
// file-directory region.
static inline uint32_t current_directory(void) { return car_catalog_relocate(PACKAGE_DIRECTORY); }

static inline uint32_t directory_entry(uint32_t dir, uint32_t index) {
    return dir + DIRECTORY_ENTRIES + index * DIRECTORY_ENTRY_SIZE;
}

// The game forms the two words after its directory buffer from the directory's address; for
// the relocated buffer they stay at their own addresses, outside the region.
static inline bool directory_relocated(uint32_t dir) {
    return dir == FILE_DIRECTORY_REGION || (dir & 0x1FFFFFFFu) == (PACKAGE_DIRECTORY & 0x1FFFFFFFu);
}
static inline uint32_t directory_pointer_word(uint32_t dir) {
    return directory_relocated(dir) ? DIRECTORY_POINTER.addr : dir + DIRECTORY_POINTER_AFTER;
}
static inline uint32_t sector_offset_word(uint32_t dir) {
    return directory_relocated(dir) ? PACKAGE_SECTOR_OFFSET.addr : dir + SECTOR_OFFSET_AFTER;
}
// Where open file `handle` starts, in bytes from its base sector: the entry's offset plus the
// open package's offset within its first sector (a 32-bit unsigned sum).
static inline uint32_t file_placed_offset(uint32_t handle) {
    return GET(ENTRY_OFFSET, directory_entry(current_directory(), handle)) + LW(sector_offset_word(current_directory()));
}

// ---------------------------------------------------------------------------
// Pictures

// Whether the TIM image of `size` bytes at `tim` (its identifier word first) holds what the
// image upload reads of it: a palette block (the upload always sends one) and a pixel block,
// each with its header and its width x height halfwords inside the image. The upload itself
// checks nothing, so the loaders that know a file's size ask this first.
static inline bool tim_fits(uint32_t tim, uint32_t size) {
    constexpr uint32_t HAS_PALETTE = 0x08, BLOCK_HEADER = 12;
    const uint64_t end = (uint64_t)tim + size;
    if (size < 8 || (LW(tim + 4) & HAS_PALETTE) == 0) return false;
    uint64_t block = (uint64_t)tim + 8;
    for (int b = 0; b < 2; b++) {
        if (block + BLOCK_HEADER > end) return false;
        uint32_t at = (uint32_t)block;
        uint64_t data = 2ull * LHU(at + 8) * LHU(at + 10);
        if (block + BLOCK_HEADER + data > end) return false;
        block += LW(at) & ~3u;
    }
    return true;
}

// Sends `tiles` tiles of 128 x 240 of the picture whose record is at `record`, tinted, from
// the tile packet at `packet` (in the caller's frame): tile i covers x 128 i to 128 (i + 1)
// and takes the record's texture page plus i. Each tile is drawn at once and followed by a
// short wait for the GPU to take it up.
void system_draw_tiles(uint32_t sk_self, uint32_t packet, uint32_t record, uint32_t tint, uint32_t tiles);

// The sound tick: the rate request (a code or a rate, finished by one of six entries through
// the executable's code table), the set-up that installs the tick on the vertical blank
// (line 0, passing the displaced dispatcher on first), on root counter 2 (line 6) or in
// vertical-blank callback slot 4, the two handlers, and the stop that puts the line back.
#include "recomp/lib/sound/records.h"
#include "runtime/guest/division.h"
#include "runtime/guest/guest.h"

namespace {

// The rate request's frame: the callee's home slots, s0 (the video mode for the entries)
// and ra.
constexpr uint32_t REQUEST_FRAME = 24;
constexpr uint32_t REQUEST_SAVED_S0 = 16;
constexpr uint32_t REQUEST_SAVED_RA = 20;
constexpr int REG_VIDEO_MODE = 16;

constexpr uint32_t REQUEST_HEAD = 0x800A6468u;
constexpr uint32_t ENTRY_50 = 0x800A64ECu;
constexpr uint32_t ENTRY_60 = 0x800A6510u;
constexpr uint32_t ENTRY_120 = 0x800A6530u;
constexpr uint32_t ENTRY_240 = 0x800A6540u;
constexpr uint32_t ENTRY_VIDEO_A = 0x800A6550u;
constexpr uint32_t ENTRY_VIDEO_B = 0x800A6568u;

constexpr uint32_t REQUEST_MANUAL = 0x1000;
constexpr uint32_t REQUEST_VALUE = 0xFFF;
constexpr int32_t CODE_LAST = 5;
constexpr uint32_t VIDEO_60HZ = 0, VIDEO_50HZ = 1;
constexpr uint32_t RATE_DEFAULT = 60;

// Tick codes and their set-up.
constexpr int32_t CODE_NONE = 0, CODE_240 = 2, CODE_120 = 3, CODE_VBLANK = 5;
constexpr uint32_t LINE_COUNTER = 6, LINE_VBLANK = 0, LINE_NONE = 127;
constexpr uint32_t COUNTER_2 = 0xF2000002u, COUNTER_3 = 0xF2000003u;
constexpr uint32_t TARGET_240 = 17640, TARGET_120 = 35280;
constexpr uint32_t COUNTS_PER_SECOND = 4233600, HALF_COUNTS = 2116800; // root counter 2 at 1/8 clock
constexpr int32_t RATE_DIRECT = 70; // below: the counter runs at twice the rate, halved
constexpr uint32_t COUNTER_IRQ = 0x1000;
constexpr uint32_t TICK_HANDLER = 0x800A73D4u;
constexpr uint32_t HALVED_HANDLER = 0x800A7420u;
constexpr uint32_t SYSCALL_EXIT_CRITICAL = 2;

// The set-up first spins 1,000 passes of a two-instruction loop (about 1,000 cycles).
constexpr uint32_t SETUP_DELAY_PASSES = 1000;

} // namespace

// Rate request a0: a tick code 0 to 5 (finished by the code table's entry) or a rate in
// ticks per second; bit 0x1000 marks a tick the caller drives itself (code in bits 0-11).
static void request_body(uint32_t entry) {
    constexpr uint32_t sk_self = REQUEST_HEAD;
    uint32_t sp, request;
    int32_t code;
    uint32_t& video = R[REG_VIDEO_MODE];

enter:
    switch (entry) {
    case ENTRY_50: goto rate_50;
    case ENTRY_60: goto rate_60;
    case ENTRY_120: goto rate_120;
    case ENTRY_240: goto rate_240;
    case ENTRY_VIDEO_A:
    case ENTRY_VIDEO_B: goto rate_video;
    default: break;
    }
    if (entry != REQUEST_HEAD) {
        psx_jump(entry); // a foreign entry of the code table: the frame stays open for it
        return;
    }
    sp = frame_open(REQUEST_FRAME);
    frame_save(sp, REQUEST_SAVED_S0, 16);
    frame_save(sp, REQUEST_SAVED_RA, 31);
    video = R[4]; // the request survives the call in s0
    CHARGE(5);
    CALL(800aa48c);
    request = video;
    video = R[2];
    CHARGE(3);
    if (request & REQUEST_MANUAL) {
        PUT(SOUND_TICK_MANUAL, 1);
        PUT(SOUND_TICK_CODE, request & REQUEST_VALUE);
        CHARGE(4);
    } else {
        PUT(SOUND_TICK_MANUAL, 0);
        PUT(SOUND_TICK_CODE, request);
        CHARGE(3);
    }
    code = (int32_t)GET(SOUND_TICK_CODE);
    CHARGE(3);
    if (code > CODE_LAST) {
        PUT(SOUND_TICK_RATE, (uint32_t)code);
        CHARGE(1);
        goto leave;
    }
    if (code < 0) {
        PUT(SOUND_TICK_RATE, RATE_DEFAULT);
        CHARGE(2);
        goto leave;
    }
    entry = GET(SOUND_TICK_CODE_TABLE, (uint32_t)code);
    CHARGE(4);
    // The head itself as a table word would start the request again: it leaves through the
    // table like any word that is none of the entries.
    if (entry == REQUEST_HEAD) {
        psx_jump(entry);
        return;
    }
    goto enter;

rate_50:
    PUT(SOUND_TICK_RATE, 50);
    PUT(SOUND_TICK_CODE, video == VIDEO_50HZ ? (uint32_t)CODE_VBLANK : 50u);
    CHARGE(6);
    goto leave;
rate_60:
    PUT(SOUND_TICK_RATE, 60);
    PUT(SOUND_TICK_CODE, video == VIDEO_60HZ ? (uint32_t)CODE_VBLANK : 60u);
    CHARGE(6);
    goto leave;
rate_120:
    PUT(SOUND_TICK_RATE, 120);
    CHARGE(2);
    goto leave;
rate_240:
    PUT(SOUND_TICK_RATE, 240);
    CHARGE(2);
    goto leave;
rate_video:
    PUT(SOUND_TICK_RATE, video == VIDEO_50HZ ? 50u : 60u);
    CHARGE(4);

leave:
    sp = R[29];
    frame_restore(sp, REQUEST_SAVED_S0, 16);
    frame_restore(sp, REQUEST_SAVED_RA, 31);
    frame_close(sp, REQUEST_FRAME);
    CHARGE(5);
}

void F_800a6468(void) { ENTRY(800a6468); request_body(REQUEST_HEAD); }
// Rate 50; code 5 in the 50 Hz mode, else 50.
void F_800a64ec(void) { ENTRY(800a64ec); request_body(ENTRY_50); }
// Rate 60; code 5 in the 60 Hz mode, else 60.
void F_800a6510(void) { ENTRY(800a6510); request_body(ENTRY_60); }
// Rate 120.
void F_800a6530(void) { ENTRY(800a6530); request_body(ENTRY_120); }
// Rate 240.
void F_800a6540(void) { ENTRY(800a6540); request_body(ENTRY_240); }
// Rate 50 in the 50 Hz mode, else 60.
void F_800a6550(void) { ENTRY(800a6550); request_body(ENTRY_VIDEO_A); }
void F_800a6568(void) { ENTRY(800a6568); request_body(ENTRY_VIDEO_B); }

// Tick set-up from the requested code; a0 non-zero takes line 0 in vertical-blank mode,
// 0 uses vertical-blank callback slot 4.
void F_800a7164(void) { ENTRY(800a7164);
    uint32_t take_line = R[4];
    for (uint32_t n = 0; n < SETUP_DELAY_PASSES; n++) BACKEDGE(2);
    uint32_t target = TARGET_240, counter = COUNTER_2;
    // The chain of a tick already on line 0 (the game always stops before it starts).
    uint32_t kept_chain = GET(SOUND_TICK_CHAIN);
    PUT(SOUND_TICK_LINE, LINE_COUNTER);
    PUT(SOUND_TICK_ON_VBLANK_SLOT, 0);
    PUT(SOUND_TICK_HALVED, 0);
    PUT(SOUND_TICK_CHAIN, 0);
    int32_t code = (int32_t)GET(SOUND_TICK_CODE);
    CHARGE(14);
    switch (code) {
    case CODE_240: break;
    case CODE_120: target = TARGET_120; break;
    case CODE_VBLANK:
        PUT(SOUND_TICK_LINE, LINE_VBLANK);
        if (take_line != 0) {
            counter = COUNTER_3;
            target = 1;
        } else {
            PUT(SOUND_TICK_ON_VBLANK_SLOT, 1);
        }
        CHARGE(5);
        break;
    case CODE_NONE:
        PUT(SOUND_TICK_LINE, LINE_NONE);
        CHARGE(3);
        return;
    default:
        CHARGE(3);
        if (GET(SOUND_TICK_MANUAL) != 0) return;
        if (code >= RATE_DIRECT) {
            target = guest_div(COUNTS_PER_SECOND, (uint32_t)code, sk_self);
        } else {
            target = guest_div(HALF_COUNTS, (uint32_t)code, sk_self);
            PUT(SOUND_TICK_HALVED, GET(SOUND_TICK_HALVED) + 1);
        }
        CHARGE(8);
        break;
    }
    CHARGE(3);
    if (GET(SOUND_TICK_ON_VBLANK_SLOT) != 0) {
        CALL(800a45b8);
        R[4] = GET(SOUND_TICK_FUNCTION);
        CHARGE(3);
        CALL(8009fdb8);
        CHARGE(2);
        CALL(800a45a8);
        CHARGE(2);
        return;
    }
    CALL(800a45b8);
    R[4] = counter;
    CHARGE(3);
    CALL(800a4570);
    R[4] = counter;
    R[5] = target & 0xFFFF;
    R[6] = COUNTER_IRQ;
    CHARGE(6);
    CALL(800a44a4);
    uint32_t line = (uint32_t)(int32_t)(int8_t)GET(SOUND_TICK_LINE);
    CHARGE(3);
    if (line != LINE_VBLANK) {
        R[4] = line;
        R[5] = GET(SOUND_TICK_HALVED) != 0 ? HALVED_HANDLER : GET(SOUND_TICK_FUNCTION);
        CHARGE(7);
        CALL(8009fd58);
    } else {
        R[4] = LINE_VBLANK;
        R[5] = 0;
        CHARGE(3);
        CALL(8009fd58);
        // A second start without a stop finds the tick handler itself on line 0: the console
        // made it its own chain and every blank then recursed until the stack ran out. The
        // displaced dispatcher of the first start stays the chain.
        PUT(SOUND_TICK_CHAIN, R[2] == TICK_HANDLER ? kept_chain : R[2]);
        R[4] = LINE_VBLANK;
        R[5] = TICK_HANDLER;
        CHARGE(6);
        CALL(8009fd58);
    }
    R[4] = SYSCALL_EXIT_CRITICAL;
    CHARGE(2);
    psx_syscall();
    CHARGE(2);
}

// Starts the tick, on line 0 in vertical-blank mode.
void F_800a7394(void) { ENTRY(800a7394);
    R[4] = 1;
    CHARGE(3);
    CALL(800a7164);
    CHARGE(3);
}

// The tick handler on line 0: the displaced dispatcher first (the blank counter and the
// vertical-blank callbacks), then the tick function.
void F_800a73d4(void) { ENTRY(800a73d4);
    uint32_t chain = GET(SOUND_TICK_CHAIN);
    CHARGE(3);
    if (chain != 0) {
        R[31] = sk_self;
        CHARGE(2);
        psx_call(chain);
    }
    CHARGE(2);
    CALL_AT(SOUND_TICK_FUNCTION);
    CHARGE(3);
}

// The halved handler on line 6: the tick function on every second interrupt.
void F_800a7420(void) { ENTRY(800a7420);
    CHARGE(3);
    if (GET(SOUND_TICK_PHASE) != 0) {
        PUT(SOUND_TICK_PHASE, 0);
        CHARGE(3);
        CALL_AT(SOUND_TICK_FUNCTION);
        CHARGE(3);
        return;
    }
    PUT(SOUND_TICK_PHASE, 1);
    CHARGE(4);
}

// Stops the tick and puts back what it displaced; nothing changes for a tick the caller
// drives.
void F_800a7524(void) { ENTRY(800a7524);
    CHARGE(3);
    if (GET(SOUND_TICK_MANUAL) != 0) return;
    PUT(SOUND_TICK_HALVED, 0);
    CHARGE(4);
    if ((int32_t)(int8_t)GET(SOUND_TICK_LINE) == (int32_t)LINE_NONE) return;
    CHARGE(2);
    CALL(800a45b8);
    CHARGE(3);
    if (GET(SOUND_TICK_ON_VBLANK_SLOT) != 0) {
        R[4] = 0;
        CHARGE(2);
        CALL(8009fdb8);
        PUT(SOUND_TICK_ON_VBLANK_SLOT, 0);
        CHARGE(2);
    } else if (GET(SOUND_TICK_LINE) != LINE_VBLANK) {
        R[4] = LINE_COUNTER;
        R[5] = 0;
        CHARGE(5);
        CALL(8009fd58);
    } else {
        R[4] = LINE_VBLANK;
        R[5] = GET(SOUND_TICK_CHAIN);
        CHARGE(5);
        CALL(8009fd58);
        PUT(SOUND_TICK_CHAIN, 0);
        CHARGE(2);
    }
    CALL(800a45a8);
    PUT(SOUND_TICK_LINE, LINE_NONE);
    CHARGE(4);
}

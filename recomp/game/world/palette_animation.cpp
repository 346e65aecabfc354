// The level's palette animation (16-colour tables in VRAM whose colour ranges rotate at a
// fixed rate) and the world colour the scenery drawing hands to the frame manager.
#include "recomp/game/records/level_header.h"
#include "recomp/game/records/race_setup.h"
#include "recomp/game/world/world_shared.h"

namespace {

constexpr uint32_t UPLOAD_PACKET_BYTES = 68;
constexpr uint32_t UPLOAD_PIXELS = 16; // the colours' place in an upload packet
constexpr uint32_t HALF_TABLE = 8;     // colours per upload
constexpr uint8_t WORLD_COLOUR_NEUTRAL = 128;

// The step's frame: home slots, the upload rectangle, ra and the kept s0.
constexpr uint32_t STEP_FRAME = 32;
constexpr uint32_t STEP_RECT = 16;
constexpr uint32_t STEP_SAVED_RA = 24;

// One log line per level for entries the step skips (reset by the restart).
bool bad_cycle_logged = false;

// Rotates the entry's colours by `shift` steps: forward as the game's move loop runs (the
// range first .. last - 1 moves down, the colour at last stays), reverse over first .. last
// (the colours move up and those leaving the top come back at the start, in their order).
// The console's reverse branch saved one colour lower than its move loop took: here the
// saved colours are the move loop's, so no colour is lost or doubled.
void rotate(uint32_t entry, uint32_t first, uint32_t last, uint32_t shift, bool forward) {
    uint16_t scratch[CYCLE_COLOUR_COUNT];
    if (forward) {
        for (uint32_t k = 0; k < shift; k++) scratch[k] = (uint16_t)GET(CYCLE_COLOURS, entry, first + k);
        for (uint32_t j = first; (int32_t)j < (int32_t)(last - shift); j++)
            PUT(CYCLE_COLOURS, entry, j, GET(CYCLE_COLOURS, entry, j + shift));
        for (uint32_t k = 0; k < shift; k++) PUT(CYCLE_COLOURS, entry, last - shift + k, scratch[k]);
    } else {
        for (uint32_t k = 0; k < shift; k++) scratch[k] = (uint16_t)GET(CYCLE_COLOURS, entry, last - shift + 1 + k);
        for (int32_t j = (int32_t)(last - shift); j >= (int32_t)first; j--)
            PUT(CYCLE_COLOURS, entry, (uint32_t)j + shift, GET(CYCLE_COLOURS, entry, (uint32_t)j));
        for (uint32_t k = 0; k < shift; k++) PUT(CYCLE_COLOURS, entry, first + k, scratch[k]);
    }
    CHARGE(8 * (last - first + shift) + 10);
}

// Builds an upload packet of eight of the entry's colours at VRAM (x, y) in `packet`.
void build_upload(uint32_t sk_self, uint32_t rect, uint32_t packet, uint32_t entry, uint32_t x, uint32_t y,
                  uint32_t from) {
    SH(rect + 0, x);
    SH(rect + 2, y);
    R[4] = packet + UPLOAD_PIXELS;
    R[5] = CYCLE_COLOURS.at(entry, from);
    R[6] = HALF_TABLE / 2;
    CHARGE(7);
    CALL(800109f4);
    R[4] = packet;
    R[5] = rect;
    CHARGE(3);
    CALL(800a2a8c);
}

uint32_t allocate_upload(uint32_t sk_self) {
    R[4] = UPLOAD_PACKET_BYTES;
    CHARGE(2);
    CALL(8001274c);
    return R[2];
}

} // namespace

// Race load, a0 = the race set-up: its bytes +22 and +23 kept, the world colour neutral.
void F_80024200(void) { ENTRY(80024200);
    uint32_t setup = R[4];
    PUT(RACE_SETUP_KEPT_BYTES, 0, GET(RACE_SETUP_BACKDROP_A, setup));
    PUT(WORLD_COLOUR, 0, WORLD_COLOUR_NEUTRAL);
    PUT(WORLD_COLOUR, 1, WORLD_COLOUR_NEUTRAL);
    PUT(WORLD_COLOUR, 2, WORLD_COLOUR_NEUTRAL);
    PUT(WORLD_COLOUR, 3, 0);
    PUT(RACE_SETUP_KEPT_BYTES, 1, GET(RACE_SETUP_BACKDROP_B, setup));
    CHARGE(10);
}

// v0 = the world colour's address.
void F_80024230(void) { ENTRY(80024230); RETURN(WORLD_COLOUR, 3); }

// Restart, a0 = the level header: every palette cycle's time stamp becomes the frame clock.
void F_80024240(void) { ENTRY(80024240);
    uint32_t level = R[4];
    CHARGE(3);
    CALL(80010e28);
    uint32_t now = R[2];
    bad_cycle_logged = false;
    CHARGE(3);
    for (uint32_t i = 0; i < GET(LEVEL_CYCLE_COUNT, level); i++) {
        PUT(CYCLE_STAMP, GET(LEVEL_CYCLES, level) + CYCLE_SIZE * i, now);
        BACKEDGE(7);
    }
    CHARGE(2);
}

// Step, a0 = the level header: every cycle advances by the whole periods the frame clock has
// passed; a cycle that moved rotates its colours and sends its whole table to VRAM in two
// packets at the front of the ordering table. A spent packet budget ends the step.
void F_800242a4(void) { ENTRY(800242a4);
    uint32_t level = R[4];
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    uint32_t rect = sp + STEP_RECT;
    for (uint32_t k = 0; k < 4; k++) SH(rect + 2 * k, GET(PALETTE_RECT_TEMPLATE, k));
    CHARGE(12);
    CALL(80010e28);
    uint32_t now = R[2];
    CHARGE(3);
    for (uint32_t i = 0; (int32_t)GET(LEVEL_CYCLE_COUNT, level) > (int32_t)i; i++) {
        uint32_t entry = GET(LEVEL_CYCLES, level) + CYCLE_SIZE * i;
        uint32_t first = GET(CYCLE_FIRST, entry), last = GET(CYCLE_LAST, entry);
        int32_t period = (int32_t)GET(CYCLE_PERIOD, entry);
        CHARGE(10);
        // The console step trusted its entries: a period of 0 divided by zero, and a range
        // beyond the 16 colours (or reversed) wrote past the table. Such an entry is skipped.
        if (period == 0 || first > last || last >= CYCLE_COLOUR_COUNT) {
            if (!bad_cycle_logged)
                psx_log("level: palette cycle %u (colours %u..%u, period %d) skipped\n", i, first, last, period);
            bad_cycle_logged = true;
            EVENT_CHECK();
            continue;
        }
        uint32_t step = (uint32_t)(period < 0 ? -period : period);
        uint32_t stamp = GET(CYCLE_STAMP, entry);
        uint32_t elapsed = now >= stamp ? now - stamp : stamp - now;
        uint32_t steps = elapsed / step;
        PUT(CYCLE_STAMP, entry, stamp + steps * step);
        uint32_t shift = steps % (last - first + 1);
        CHARGE(16);
        if (shift == 0) {
            EVENT_CHECK();
            continue;
        }
        rotate(entry, first, last, shift, period > 0);
        uint32_t low = allocate_upload(sk_self);
        uint32_t high = allocate_upload(sk_self);
        CHARGE(4);
        if (low == 0 || high == 0) break;
        uint32_t x = GET(CYCLE_X, entry), y = GET(CYCLE_Y, entry);
        build_upload(sk_self, rect, low, entry, x, y, 0);
        build_upload(sk_self, rect, high, entry, x + HALF_TABLE, y, HALF_TABLE);
        R[4] = low;
        CHARGE(2);
        CALL(8001256c);
        R[4] = high;
        CHARGE(2);
        CALL(8001256c);
        EVENT_CHECK();
    }
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(4);
}

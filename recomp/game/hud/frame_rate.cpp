// The frame-rate overlay: the race's frame rate, averaged over the overlay's last ten calls,
// as a line of text in race font 0 at the top left of the screen.
#include "recomp/game/hud/hud_shared.h"

namespace {

constexpr uint32_t RATE_ONE_MS = 4096000; // 1000 frames per second in 4096ths
constexpr uint32_t HALF = 2048;
constexpr uint32_t HISTORY = 10;
constexpr uint32_t TEXT_X = 16, TEXT_STEP = 16, TEXT_Y = 16;
// The overlay's frame: home slots, the glyph's layer word and the 256-byte text buffer.
constexpr uint32_t RATE_FRAME = 280;
constexpr uint32_t RATE_TEXT = 24;

} // namespace

// Frame-rate overlay, a0 = the ms since the previous race frame (signed): the rate enters the
// history (cleared first on request) and the ten entries' average is drawn, in the colour set
// last, from (16, 16) one character every 16 pixels.
void F_8006830c(void) { ENTRY(8006830c);
    uint32_t elapsed = R[4];
    uint32_t rate = 0;
    CHARGE(3);
    if (elapsed != 0) rate = guest_div(RATE_ONE_MS, elapsed, sk_self);
    CHARGE(2);
    if (GET(FRAME_RATE_RESET) != 0) {
        for (uint32_t i = 0; i < HISTORY; i++) {
            PUT(FRAME_RATE_HISTORY, i, 0);
            BACKEDGE(3);
        }
        PUT(FRAME_RATE_RESET, 0);
        CHARGE(1);
    }
    PUT(FRAME_RATE_CURRENT, SRA(rate + HALF, 12));
    for (uint32_t i = HISTORY - 1; i > 0; i--) {
        PUT(FRAME_RATE_HISTORY, i, GET(FRAME_RATE_HISTORY, i - 1));
        BACKEDGE(4);
    }
    PUT(FRAME_RATE_HISTORY, 0, GET(FRAME_RATE_CURRENT));
    PUT(FRAME_RATE_AVERAGE, GET(FRAME_RATE_HISTORY, 0));
    for (uint32_t i = 1; i < HISTORY; i++) {
        PUT(FRAME_RATE_AVERAGE, GET(FRAME_RATE_AVERAGE) + GET(FRAME_RATE_HISTORY, i));
        BACKEDGE(5);
    }
    PUT(FRAME_RATE_AVERAGE, (uint32_t)((int32_t)GET(FRAME_RATE_AVERAGE) / (int32_t)HISTORY));
    uint32_t sp = frame_open(RATE_FRAME);
    uint32_t text = sp + RATE_TEXT;
    hud_format(sk_self, sp, text, FRAME_RATE_FORMAT, GET(FRAME_RATE_AVERAGE));
    // The length is measured again before every character.
    for (uint32_t i = 0;; i = (i + 1) & 0xFFFFu) {
        R[4] = text;
        CHARGE(1);
        CALL(800a5ec0);
        CHARGE(2);
        if (!(i < R[2])) break;
        hud_glyph(sk_self, sp, FONT_TEXT, LBU(text + i), (TEXT_X + TEXT_STEP * i) & 0xFFFFu, TEXT_Y, 0);
        BACKEDGE(4);
    }
    frame_close(sp, RATE_FRAME);
    CHARGE(2);
}

// The HUD's ten-segment gauge: the car's stored charges as segment pictures of race font 2,
// gained segments falling from index 9 to their place one index per 100 ms, the cap on the
// last segment drawn, and the lamp, which blinks while the gauge is full (with its sound at
// each lit half) or for a second after a gain that asks for it.
#include "recomp/game/hud/hud_shared.h"

namespace {

// Pictures of race font 2.
constexpr uint32_t GAUGE_CAP = 0, LAMP_DARK = 1, LAMP_LIT = 2, SEGMENT_FIRST = 3;
constexpr uint32_t SEGMENTS = 10, LAST_SEGMENT = 9;
constexpr uint32_t GAUGE_X = 34, LAMP_X = 26;
constexpr uint32_t BASE_Y = 159, BASE_Y_SPLIT_TOP = 67, BASE_Y_SPLIT_BOTTOM = 175;
constexpr uint32_t FALL_STEP_MS = 100, FLASH_MS = 999, BLINK_HALF_MS = 250;
constexpr uint32_t NO_FALL = 0xFF;
constexpr uint32_t FULL_EFFECT = 60, EFFECT_OWNER = 1;
constexpr uint32_t GAUGE_FRAME = 24;

// The y of segment i: its row's offset with k HUD players, from the base.
uint32_t segment_y(uint32_t k, uint32_t i, uint32_t base) {
    // The rows of k players start at 0x800BECBE + 10 k, entry 10 (k - 1) of the item.
    CHARGE(3);
    return GET(GAUGE_SEGMENT_ROWS, SEGMENTS * k - SEGMENTS + i) + base;
}

void segment_colour(uint32_t sk_self, uint32_t i) {
    hud_colour(sk_self, GET(GAUGE_SEGMENT_COLOURS, 3 * i), GET(GAUGE_SEGMENT_COLOURS, 3 * i + 1),
               GET(GAUGE_SEGMENT_COLOURS, 3 * i + 2));
}

} // namespace

// Gauge, a0 = HUD player, a1 = split flag.
void F_800632d8(void) { ENTRY(800632d8);
    uint32_t p = R[4] & 0xFFu, split = R[5] & 0xFFu;
    uint32_t sp = frame_open(GAUGE_FRAME);
    const auto rec = guest_view_at<12>(charge_record(p));
    uint32_t n = GET(ACTOR_BOOST_COUNT, hud_player_actor_record(sk_self, p));
    uint32_t now = hud_clock(sk_self);
    uint32_t k = GET(HUD_PLAYER_COUNT);
    uint32_t base_y = split == 0 ? BASE_Y : p == 0 ? BASE_Y_SPLIT_TOP : BASE_Y_SPLIT_BOTTOM;
    uint32_t base = GET(CHARGE_BEFORE, rec), added = GET(CHARGE_ADDED, rec);
    int32_t start = (int32_t)GET(CHARGE_STEP, rec);
    uint32_t steady = n, falling = 0;
    int32_t from = 0;
    CHARGE(14);

    // What to draw: the steady segments and the falling block of added ones.
    if (start == -1 || base + added < n) {
        // No fall, or the count grew past it: every segment steady, the record left alone.
    } else if (added == 0 || (int32_t)(n - base) <= 0) {
        PUT(CHARGE_STEP, rec, NO_FALL);
        CHARGE(2);
    } else {
        if (base + added != n) { // the count dropped during the fall: fewer segments fall
            added = n - base;
            PUT(CHARGE_ADDED, rec, added);
            CHARGE(3);
        }
        uint32_t steps = (now - GET(CHARGE_POST_TIME, rec)) / FALL_STEP_MS;
        from = (int32_t)(int8_t)(uint8_t)((uint32_t)start - steps % 10);
        CHARGE(8);
        if (from > (int32_t)base) {
            steady = base;
            falling = added;
        } else { // the block has reached its place
            PUT(CHARGE_STEP, rec, NO_FALL);
            CHARGE(2);
        }
    }

    uint32_t cap_y = base_y;
    for (uint32_t i = 0; i < steady && i <= LAST_SEGMENT; i++) {
        segment_colour(sk_self, i);
        cap_y = segment_y(k, i, base_y);
        hud_glyph(sk_self, sp, FONT_GAUGE, (i + SEGMENT_FIRST) & 0xFFu, GAUGE_X, cap_y, LAYER_PANEL);
        BACKEDGE(4);
    }
    for (uint32_t j = 0; j < falling && (uint32_t)from + j <= LAST_SEGMENT; j++) {
        uint32_t i = (uint32_t)from + j;
        segment_colour(sk_self, i);
        cap_y = segment_y(k, i, base_y);
        hud_glyph(sk_self, sp, FONT_GAUGE, (i + SEGMENT_FIRST) & 0xFFu, GAUGE_X, cap_y, LAYER_PANEL);
        BACKEDGE(5);
    }
    hud_colour(sk_self, HUD_FULL, HUD_FULL, HUD_FULL);
    hud_glyph(sk_self, sp, FONT_GAUGE, GAUGE_CAP, GAUGE_X, cap_y, LAYER_PANEL);

    // The lamp: blinking at 2 Hz while full, or for a second after a gain that flashes it.
    hud_colour(sk_self, HUD_FULL, HUD_FULL, HUD_FULL);
    uint32_t since = now - GET(CHARGE_POST_TIME, rec);
    bool blink = n == SEGMENTS || (GET(CHARGE_ACTIVE, rec) != 0 && since <= FLASH_MS);
    CHARGE(8);
    if (blink && (since / BLINK_HALF_MS) % 2 == 0) {
        CHARGE(3);
        if (n == SEGMENTS && GET(CHARGE_PHASE, rec) == 0) {
            R[4] = FULL_EFFECT;
            R[5] = EFFECT_OWNER;
            R[6] = HUD_VOLUME;
            R[7] = HUD_VOLUME;
            CHARGE(4);
            hud_service(sk_self, AUDIO_SERVICE_TABLE, HUD_AUDIO_EFFECT);
        }
        hud_glyph(sk_self, sp, FONT_GAUGE, LAMP_LIT, LAMP_X, base_y, LAYER_TEXT);
        PUT(CHARGE_PHASE, rec, 1);
    } else {
        hud_glyph(sk_self, sp, FONT_GAUGE, LAMP_DARK, LAMP_X, base_y, LAYER_TEXT);
        PUT(CHARGE_PHASE, rec, 0);
    }
    frame_close(sp, GAUGE_FRAME);
    CHARGE(3);
}

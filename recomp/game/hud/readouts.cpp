// The HUD's readouts and the element selector: speed (with its speed mapping), held pick-up,
// position, remaining time, lap time, the lap-time message, score and lap counter, each a
// panel picture and a value drawn in race font 1's digit font, in single and split screen;
// the selector calls one drawer per element bit of a HUD player.
#include "recomp/game/hud/hud_shared.h"
#include "recomp/game/system/system_core.h"

namespace {

// Pictures of race font 1.
constexpr uint32_t PANEL_LAPS = 0, PANEL_SPEED = 2, PANEL_TIME = 3, LAP_LABEL = 27;
constexpr uint32_t ICON_OFFSET = 2; // icon n is picture n + 2
// The digit font's digits advance wider than its other glyphs.
constexpr uint32_t DIGIT_FIRST = 14, DIGIT_LAST = 23;
constexpr uint32_t SPEED_ADVANCE = 12;
constexpr uint32_t WIDE_ADVANCE = 13, NARROW_ADVANCE = 9, TIME_NARROW_ADVANCE = 7;
// Split screen: the upper elements move down for player 1, the lower ones up for player 0.
constexpr uint32_t SPLIT_DOWN = 106, SPLIT_UP = 108;
// The lap-time message.
constexpr uint32_t LAP_MESSAGE_MS = 5000, LAP_BLINK_MS = 500;

// Element bits and the drawers they call.
constexpr uint32_t ELEMENT_SPEED = 0x0001, ELEMENT_RACE_TIME = 0x0002, ELEMENT_LAP_COUNTER = 0x0004;
constexpr uint32_t ELEMENT_POSITION = 0x0008, ELEMENT_PICKUP = 0x0010, ELEMENT_GAUGE = 0x0020;
constexpr uint32_t ELEMENT_SCORE = 0x0200;

// The speed mapping (20.12).
constexpr uint32_t SPEED_SCALE = 232;
constexpr uint32_t SPEED_KNEE = 0x50000;     // 80.0: 100 is shown there
constexpr uint32_t SPEED_HUNDRED = 0x64000;  // 100.0
constexpr uint32_t SPEED_ABOVE_KNEE = 0x32000; // 50.0
constexpr uint32_t SPEED_STOP = 0xB5000;     // 181.0
constexpr uint32_t SPEED_SHOWN_MAX = 180;
constexpr uint32_t SPEED_MAPPING = 0x80062208u;

// The readouts' frame: home slots, two outgoing argument words and the text buffer.
constexpr uint32_t READOUT_FRAME = 88;
constexpr uint32_t READOUT_BUFFER = 24;
constexpr uint32_t READOUT_ROOM = 64;
static_assert(READOUT_BUFFER + READOUT_ROOM == READOUT_FRAME, "the buffer ends the frame");

uint32_t upper_y(uint32_t y, uint32_t p, uint32_t split) { return split != 0 && p == 1 ? y + SPLIT_DOWN : y; }
uint32_t lower_y(uint32_t y, uint32_t p, uint32_t split) { return split != 0 && p == 0 ? y - SPLIT_UP : y; }

bool digit(uint32_t code) { return code >= DIGIT_FIRST && code <= DIGIT_LAST; }

struct readout {
    uint32_t sp, buffer;
};
readout readout_open(void) {
    uint32_t sp = frame_open(READOUT_FRAME);
    return {sp, sp + READOUT_BUFFER};
}
void readout_close(const readout& r) { frame_close(r.sp, READOUT_FRAME); }

void white(uint32_t sk_self) { hud_colour(sk_self, HUD_FULL, HUD_FULL, HUD_FULL); }

// The buffer turned into digit-font codes.
void convert(uint32_t sk_self, const readout& r) {
    R[4] = r.buffer;
    CHARGE(1);
    CALL(80062100);
}

uint32_t text_length(uint32_t sk_self, uint32_t text) {
    R[4] = text;
    CHARGE(1);
    CALL(800a5ec0);
    return R[2];
}

// The buffer's glyphs from (x, y) to its terminator, each followed by the wide advance after
// a digit and the narrow one after any other glyph.
void draw_row(uint32_t sk_self, const readout& r, uint32_t x, uint32_t y, uint32_t wide, uint32_t narrow) {
    for (uint32_t i = 0; i < READOUT_ROOM; i++) {
        uint32_t code = LBU(r.buffer + i);
        CHARGE(3);
        if (code == 0) return;
        hud_glyph(sk_self, r.sp, FONT_PANELS, code, x, y, LAYER_TEXT);
        x += digit(code) ? wide : narrow;
        BACKEDGE(5);
    }
}

// A time as minutes, seconds, tenths and hundredths in the time format, converted and drawn
// from (x, y) in the colour set before.
void draw_time(uint32_t sk_self, const readout& r, uint32_t ms, uint32_t x, uint32_t y) {
    hud_time_fields t = hud_split_time(ms);
    hud_format(sk_self, r.sp, r.buffer, HUD_TIME_FORMAT, t.minutes, t.seconds, t.tenths, t.hundredths);
    convert(sk_self, r);
    draw_row(sk_self, r, x, y, WIDE_ADVANCE, TIME_NARROW_ADVANCE);
}

// The time panel of the race-time readouts.
void time_panel(uint32_t sk_self, const readout& r, uint32_t y) {
    white(sk_self);
    hud_glyph(sk_self, r.sp, FONT_PANELS, PANEL_TIME, 259, y, LAYER_PANEL);
}

// The arguments of an element drawer: the HUD player and the split flag.
void element_args(uint32_t p, uint32_t split) {
    R[4] = p;
    R[5] = split;
    CHARGE(2);
}

} // namespace

// Speed mapping, a0 = the actor's speed value (20.12): v0 = the speed shown, e x 1.25 up to
// 100 at e = 80.0, then 1.6 per unit of e, never above 180, with e = a0 x 232 / 4096.
void F_80062208(void) { ENTRY(80062208);
    uint32_t e = FX_MUL(R[4], SPEED_SCALE);
    uint32_t f;
    CHARGE(6);
    if ((int32_t)e <= (int32_t)SPEED_KNEE) {
        uint32_t v = FX_MUL(e, SPEED_HUNDRED);
        f = fixed_div(SPEED_MAPPING, v, SPEED_KNEE);
        CHARGE(8);
    } else {
        uint32_t v = FX_MUL(e - SPEED_KNEE, SPEED_KNEE);
        f = SPEED_HUNDRED + fixed_div(SPEED_MAPPING, v, SPEED_ABOVE_KNEE);
        CHARGE(9);
    }
    if ((int32_t)f >= (int32_t)SPEED_STOP) RETURN(SPEED_SHOWN_MAX, 3);
    RETURN(SRA(f, 12), 3);
}

// Speed readout, a0 = HUD player, a1 = split flag: the mapped speed (0 while the car's byte
// +528 is set) centred on x 40.
void F_80062348(void) { ENTRY(80062348);
    uint32_t p = R[4] & 0xFFu, split = R[5] & 0xFFu;
    readout r = readout_open();
    uint32_t actor = hud_player_actor_record(sk_self, p);
    white(sk_self);
    hud_glyph(sk_self, r.sp, FONT_PANELS, PANEL_SPEED, 4, upper_y(21, p, split), LAYER_PANEL);
    hud_colour(sk_self, 0, HUD_FULL, HUD_FULL);
    uint32_t speed = 0;
    CHARGE(3);
    if (GET(ACTOR_AT_REST, actor) == 0) {
        R[4] = GET(ACTOR_SPEED, actor);
        CHARGE(2);
        CALL(80062208);
        speed = R[2] & 0xFFFFu;
    }
    hud_format(sk_self, r.sp, r.buffer, HUD_NUMBER_FORMAT, speed);
    uint32_t length = text_length(sk_self, r.buffer); // measured before the conversion
    convert(sk_self, r);
    uint32_t x = 40 - (SPEED_ADVANCE * length + 1) / 2;
    CHARGE(6);
    draw_row(sk_self, r, x, upper_y(18, p, split), SPEED_ADVANCE, SPEED_ADVANCE);
    readout_close(r);
    CHARGE(2);
}

// Held pick-up, a0 = HUD player, a1 = split flag: icon n of the held pick-up, none for 0.
void F_80062534(void) { ENTRY(80062534);
    uint32_t p = R[4] & 0xFFu, split = R[5] & 0xFFu;
    readout r = readout_open();
    white(sk_self);
    uint32_t actor = hud_player_actor_record(sk_self, p);
    uint32_t icon = GET(ACTOR_HELD_PICKUP_ICON, actor);
    CHARGE(3);
    if (icon != 0) hud_glyph(sk_self, r.sp, FONT_PANELS, icon + ICON_OFFSET, 314, lower_y(178, p, split), LAYER_PANEL);
    readout_close(r);
    CHARGE(2);
}

// Position readout, a0 = HUD player, a1 = split flag: place / racers, yellow when leading;
// nothing at all for a car whose flags hide it.
void F_800625f0(void) { ENTRY(800625f0);
    uint32_t p = R[4] & 0xFFu, split = R[5] & 0xFFu;
    uint32_t actor = hud_player_actor_record(sk_self, p);
    CHARGE(3);
    if (GET(ACTOR_FLAGS, actor) & ACTOR_FLAG_HIDE_POSITION) return;
    readout r = readout_open();
    white(sk_self);
    hud_glyph(sk_self, r.sp, FONT_PANELS, PANEL_SPEED, 315, lower_y(215, p, split), LAYER_PANEL);
    uint32_t place = GET(ACTOR_RACE_POSITION, actor);
    CHARGE(3);
    if (place == 0) hud_colour(sk_self, HUD_FULL, HUD_FULL, 0);
    else hud_colour(sk_self, 0, HUD_FULL, 0);
    hud_format(sk_self, r.sp, r.buffer, HUD_PAIR_FORMAT, place + 1, GET(HUD_RACER_COUNT));
    convert(sk_self, r);
    draw_row(sk_self, r, 319, lower_y(212, p, split), WIDE_ADVANCE, NARROW_ADVANCE);
    readout_close(r);
    CHARGE(2);
}

// Remaining time, a0 = HUD player, a1 = split flag: the allowance plus the car's start stamp
// less the race clock, all fields 0 once it is below zero.
void F_800627a8(void) { ENTRY(800627a8);
    uint32_t p = R[4] & 0xFFu, split = R[5] & 0xFFu;
    readout r = readout_open();
    uint32_t actor = hud_player_actor_record(sk_self, p);
    time_panel(sk_self, r, upper_y(21, p, split));
    hud_colour(sk_self, 0, HUD_FULL, 0);
    uint32_t left = GET(HUD_TIME_ALLOWANCE) + GET(ACTOR_START_STAMP, actor) - hud_clock(sk_self);
    CHARGE(4);
    if ((int32_t)left < 0) left = 0;
    draw_time(sk_self, r, left, 263, upper_y(18, p, split));
    readout_close(r);
    CHARGE(2);
}

// Lap time, a0 = HUD player, a1 = split flag: the race clock less the current lap's start
// (wrapping when the clock is below it).
void F_80062a08(void) { ENTRY(80062a08);
    uint32_t p = R[4] & 0xFFu, split = R[5] & 0xFFu;
    readout r = readout_open();
    uint32_t actor = hud_player_actor_record(sk_self, p);
    time_panel(sk_self, r, upper_y(21, p, split));
    hud_colour(sk_self, 0, HUD_FULL, 0);
    uint32_t lap = hud_clock(sk_self) - GET(ACTOR_LAP_CROSSING, actor, GET(ACTOR_LAPS_DONE, actor));
    CHARGE(5);
    draw_time(sk_self, r, lap, 263, upper_y(18, p, split));
    readout_close(r);
    CHARGE(2);
}

// Lap-time message, a0 = HUD player, a1 = split flag: for 5000 ms after its post the panel,
// and the lap time in its even half-seconds (yellow for a best lap, else red); v0 = 1 while the
// message runs. An older message is switched off.
void F_80062c58(void) { ENTRY(80062c58);
    uint32_t p = R[4] & 0xFFu, split = R[5] & 0xFFu;
    const auto rec = guest_view_at<240>(message_record(p));
    CHARGE(4);
    if (GET(MSG_LAP_ACTIVE, rec) == 0) RETURN(0, 2);
    uint32_t age = hud_clock(sk_self) - GET(MSG_LAP_POST_TIME, rec);
    CHARGE(3);
    if (age > LAP_MESSAGE_MS) {
        PUT(MSG_LAP_ACTIVE, rec, 0);
        RETURN(0, 3);
    }
    readout r = readout_open();
    time_panel(sk_self, r, upper_y(35, p, split));
    CHARGE(3);
    if ((age / LAP_BLINK_MS) % 2 == 0) {
        if (GET(MSG_LAP_BEST, rec) != 0) hud_colour(sk_self, HUD_FULL, HUD_FULL, 0);
        else hud_colour(sk_self, HUD_FULL, 0, 0);
        draw_time(sk_self, r, GET(MSG_LAP_TIME, rec), 263, upper_y(32, p, split));
    }
    readout_close(r);
    RETURN(1, 2);
}

// Score, a0 = HUD player, a1 = split flag: the car's score right-aligned, drawn from its last
// character at x 342 leftwards (each glyph's own advance taken after it).
void F_80062f58(void) { ENTRY(80062f58);
    uint32_t p = R[4] & 0xFFu, split = R[5] & 0xFFu;
    readout r = readout_open();
    time_panel(sk_self, r, upper_y(35, p, split));
    uint32_t actor = hud_player_actor_record(sk_self, p);
    hud_colour(sk_self, HUD_FULL, 0, 0);
    hud_format(sk_self, r.sp, r.buffer, HUD_NUMBER_FORMAT, GET(ACTOR_STUNT_POINTS, actor));
    convert(sk_self, r);
    uint32_t length = text_length(sk_self, r.buffer);
    uint32_t x = 342, y = upper_y(32, p, split);
    CHARGE(4);
    for (uint32_t i = length; i > 0 && i <= READOUT_ROOM; i--) {
        uint32_t code = LBU(r.buffer + i - 1);
        hud_glyph(sk_self, r.sp, FONT_PANELS, code, x, y, LAYER_TEXT);
        x -= digit(code) ? WIDE_ADVANCE : TIME_NARROW_ADVANCE;
        BACKEDGE(6);
    }
    readout_close(r);
    CHARGE(2);
}

// Lap counter, a0 = HUD player, a1 = split flag: the lap panel, the lap label and lap / laps
// in red.
void F_800630f4(void) { ENTRY(800630f4);
    uint32_t p = R[4] & 0xFFu, split = R[5] & 0xFFu;
    readout r = readout_open();
    uint32_t actor = hud_player_actor_record(sk_self, p);
    white(sk_self);
    hud_glyph(sk_self, r.sp, FONT_PANELS, PANEL_LAPS, 276, upper_y(35, p, split), LAYER_PANEL);
    hud_colour(sk_self, HUD_FULL, 0, 0);
    hud_glyph(sk_self, r.sp, FONT_PANELS, LAP_LABEL, 284, upper_y(32, p, split), LAYER_TEXT);
    hud_format(sk_self, r.sp, r.buffer, HUD_PAIR_FORMAT, (GET(ACTOR_LAPS_DONE, actor) + 1) & 0xFFu,
               GET(HUD_LAP_TOTAL));
    convert(sk_self, r);
    draw_row(sk_self, r, 320, upper_y(32, p, split), WIDE_ADVANCE, NARROW_ADVANCE);
    readout_close(r);
    CHARGE(2);
}

// Element selector, a0 = HUD player: one drawer per element bit of the player's flags, in the
// fixed order; split screen only with two HUD players offline. v0 = 1.
void F_800638ec(void) { ENTRY(800638ec);
    uint32_t p = R[4] & 0xFFu;
    uint32_t split = GET(HUD_PLAYER_COUNT) == 2 && multiplayer_race_mode == 0 ? 1 : 0;
    white(sk_self);
    uint32_t f = GET(HUD_PLAYER_FLAGS, p);
    uint32_t message = 0;
    CHARGE(8);
    if (f & ELEMENT_SPEED) {
        element_args(p, split);
        CALL(80062348);
    }
    CHARGE(2);
    if (f & ELEMENT_PICKUP) {
        element_args(p, split);
        CALL(80062534);
    }
    CHARGE(2);
    if (f & ELEMENT_RACE_TIME) {
        element_args(p, split);
        CHARGE(2);
        if (GET(HUD_TIMED_RACE) != 0) CALL(800627a8);
        else CALL(80062a08);
        element_args(p, split);
        CALL(80062c58);
        message = R[2];
    }
    CHARGE(2);
    if (f & ELEMENT_SCORE) {
        element_args(p, split);
        CALL(800627a8);
        element_args(p, split);
        CALL(80062f58);
    }
    CHARGE(2);
    if (f & ELEMENT_POSITION) {
        element_args(p, split);
        CALL(800625f0);
    }
    CHARGE(2);
    // The lap counter makes way for a running lap-time message.
    if ((f & ELEMENT_LAP_COUNTER) && (message & 0xFFu) == 0) {
        element_args(p, split);
        CALL(800630f4);
    }
    CHARGE(2);
    if (f & ELEMENT_GAUGE) {
        element_args(p, split);
        CALL(800632d8);
    }
    RETURN(1, 2);
}

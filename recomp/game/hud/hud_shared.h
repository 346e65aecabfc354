// What the files of the race HUD and the race frame share: their named data and records, the
// service slots they call, and the steps several routines take alike (a glyph, the text
// colour, the kerning of a pair, the actor and the race clock, a time split into its four
// fields, a text line copied safely, a text formatted into a fixed buffer, the online rule
// of the posters and the cosmetic random stream).
#pragma once
#include "generated/recomp/game/frame/game_frame.h"
#include "generated/recomp/game/hud/game_hud.h"
#include "generated/recomp/game/hud/hud_borrowed.h"
#include "generated/recomp/game/race_setup/game_race_setup.h"
#include "generated/recomp/game/race/game_race.h"
#include "generated/recomp/game/system/game_system.h"
#include "generated/recomp/game/widgets/game_widgets.h"
#include "generated/recomp/lib/libc/lib_libc.h"
#include "recomp/game/records/actor_record.h"
#include "recomp/game/records/hud_message_record.h"
#include "recomp/game/records/race_setup.h"
#include "runtime/guest/division.h"
#include "runtime/guest/fields.h"
#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"

// ---------------------------------------------------------------------------
// Service slots

// engine_service_table
constexpr uint32_t HUD_ENGINE_FRAME_MARK = 12;      // marks the frame as a race frame
constexpr uint32_t HUD_ENGINE_FRAME_COUNTERS = 16;  // end of the frame's views: counters, view index 0
constexpr uint32_t HUD_ENGINE_FRAME_BEGIN = 20;
constexpr uint32_t HUD_ENGINE_FRAME_END = 24;
constexpr uint32_t HUD_ENGINE_SCREEN_WIDTH = 28;
constexpr uint32_t HUD_ENGINE_SCREEN_HEIGHT = 32;
constexpr uint32_t HUD_ENGINE_VIEW_OPEN = 36;       // x, y (upward from line 240), width, height
constexpr uint32_t HUD_ENGINE_BLACK_BAR = 40;       // left, top, right, bottom, inclusive
constexpr uint32_t HUD_ENGINE_PROJECTION = 48;
constexpr uint32_t HUD_ENGINE_FONT_LOAD = 56;       // race font slot, name
constexpr uint32_t HUD_ENGINE_FONT_RELEASE = 60;
constexpr uint32_t HUD_ENGINE_GLYPH_WIDTH = 64;     // the advance of a character in font 0, nothing drawn
constexpr uint32_t HUD_ENGINE_GLYPH = 68;           // font, code, x, y, layer (stack word): v0 the advance
constexpr uint32_t HUD_ENGINE_TEXT_COLOUR = 72;     // red, green, blue 0..255
constexpr uint32_t HUD_ENGINE_WORLD_VIEW = 92;      // one view's 3D world
constexpr uint32_t HUD_ENGINE_CAR_DRAW_FLAG = 220;  // car, draw flag
// audio_service_table
constexpr uint32_t HUD_AUDIO_EFFECT = 0;            // effect, owner, volume, a3

// ---------------------------------------------------------------------------
// HUD values

constexpr uint32_t FONT_TEXT = 0;   // race font 0: texts, the frame rate
constexpr uint32_t FONT_PANELS = 1; // panels, icons and the digit font
constexpr uint32_t FONT_GAUGE = 2;  // the gauge's pictures
constexpr uint32_t LAYER_TEXT = 1;  // ordering-table layer of values, labels and texts
constexpr uint32_t LAYER_PANEL = 2; // of panels and icons
constexpr uint32_t HUD_PLAYERS = 2;
constexpr uint32_t HUD_STATE_RACING = 1;
constexpr uint32_t HUD_STATE_FINISHED = 3;
constexpr uint32_t HUD_FLAG_STUNT_MESSAGE = 0x0400;
constexpr uint32_t HUD_FULL = 255;     // a full colour component
constexpr uint32_t HUD_VOLUME = 4096;  // full volume
constexpr uint32_t RACE_STATE_PAUSE = 1;
constexpr uint32_t RACE_PHASE_RACING = 1;

// What the HUD reads of the set-up record's flags word.
constexpr uint32_t SETUP_SCORE_RACE = 2;     // scored by stunt points
constexpr uint32_t SETUP_TIME_ALLOWANCE = 4; // the race has a time allowance
constexpr uint32_t SETUP_NO_LAP_COUNTER = 8; // no lap counter, no position readout

// Text lines of the game's text file the HUD shows.
constexpr uint32_t LINE_NO_PLAYER = 214;
constexpr uint32_t LINE_NO_TIME = 215;
constexpr uint32_t LINE_WRONG_WAY = 216;
constexpr uint32_t LINE_SCORE_WORD = 217;
constexpr uint32_t LINE_TIME_CAPTION = 289;
constexpr uint32_t LINE_BEST_LAP_CAPTION = 290;
constexpr uint32_t LINE_SCORE_CAPTION = 291;
constexpr uint32_t LINE_ONE_UNIT = 292;
constexpr uint32_t LINE_UNITS = 293;

constexpr uint32_t message_record(uint32_t p) { return HUD_MESSAGE_RECORDS.addr + HUD_MESSAGE_RECORD_SIZE * p; }
constexpr uint32_t charge_record(uint32_t p) { return HUD_CHARGE_RECORDS.addr + HUD_CHARGE_RECORD_SIZE * p; }
constexpr uint32_t slide_entry(uint32_t rec, uint32_t i) { return rec + MSG_SLIDE_ENTRIES + HUD_SLIDE_ENTRY_SIZE * i; }
constexpr uint32_t stunt_line(uint32_t rec, uint32_t k) { return rec + MSG_STUNT_LINES + MSG_STUNT_LINE_ROOM * k; }
static inline uint32_t text_line(uint32_t k) { return GET(MENU_TEXT_LINES, k); }

// ---------------------------------------------------------------------------
// Steps several routines take

// Calls the routine in a service slot (ra naming the caller).
static inline void hud_service(uint32_t sk_self, uint32_t table, uint32_t slot) {
    CHARGE(2);
    CALL_AT(table + slot);
}
static inline void hud_engine(uint32_t sk_self, uint32_t slot) { hud_service(sk_self, ENGINE_SERVICE_TABLE, slot); }

static inline void hud_colour(uint32_t sk_self, uint32_t red, uint32_t green, uint32_t blue) {
    R[4] = red;
    R[5] = green;
    R[6] = blue;
    CHARGE(3);
    hud_engine(sk_self, HUD_ENGINE_TEXT_COLOUR);
}

// One glyph through engine service +68, its layer in the fifth argument word of the caller's
// open frame at sp; v0 (returned) the advance.
static inline uint32_t hud_glyph(uint32_t sk_self, uint32_t sp, uint32_t font, uint32_t code, uint32_t x, uint32_t y,
                                 uint32_t layer) {
    SW(sp + 16, layer);
    R[4] = font;
    R[5] = code & 0xFFu;
    R[6] = x;
    R[7] = y;
    CHARGE(6);
    hud_engine(sk_self, HUD_ENGINE_GLYPH);
    return R[2];
}

// The advance of character c in font 0, nothing drawn.
static inline uint32_t hud_glyph_width(uint32_t sk_self, uint32_t c) {
    R[4] = 0;
    R[5] = c & 0xFFu;
    CHARGE(2);
    hud_engine(sk_self, HUD_ENGINE_GLYPH_WIDTH);
    return R[2];
}

// The spacing adjustment of the pair (c, next) in kerning group 0 (a signed byte); next may be
// the terminator.
static inline uint32_t hud_kerning(uint32_t sk_self, uint32_t c, uint32_t next) {
    R[4] = 0;
    R[5] = c & 0xFFu;
    R[6] = next & 0xFFu;
    CHARGE(5);
    CALL(8007f8d4);
    return (uint32_t)(int32_t)(int8_t)R[2];
}

// The actor record of index a (its low byte), through the vehicle simulation's lookup.
static inline uint32_t hud_actor(uint32_t sk_self, uint32_t a) {
    R[4] = a & 0xFFu;
    CHARGE(3);
    CALL(8004613c);
    return R[2];
}
static inline uint32_t hud_player_actor_record(uint32_t sk_self, uint32_t p) {
    CHARGE(2);
    return hud_actor(sk_self, GET(HUD_PLAYER_ACTOR, p));
}

// The race clock (through its reader, as the game asks it).
static inline uint32_t hud_clock(uint32_t sk_self) {
    CHARGE(2);
    CALL(8006122c);
    return R[2];
}

// The guest sprintf into `out` with up to four numbers after the format (the third and fourth
// in the fifth and sixth argument words of the caller's open frame at sp).
static inline void hud_format(uint32_t sk_self, uint32_t sp, uint32_t out, uint32_t format, uint32_t a = 0,
                              uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    SW(sp + 16, c);
    SW(sp + 20, d);
    R[4] = out;
    R[5] = format;
    R[6] = a;
    R[7] = b;
    CHARGE(8);
    CALL(800a3adc);
}

// A time in ms as minutes, seconds, tenths and hundredths (unsigned).
struct hud_time_fields {
    uint32_t minutes, seconds, tenths, hundredths;
};
static inline hud_time_fields hud_split_time(uint32_t ms) {
    hud_time_fields t;
    t.minutes = ms / 60000u;
    t.seconds = (ms % 60000u) / 1000u;
    t.tenths = (ms % 1000u) / 100u;
    t.hundredths = (ms % 100u) / 10u;
    CHARGE(16);
    return t;
}

// A text line of the game's text file shown as a text: the text file is the player's and may
// be patched, and the console routines handed such a line to the formatter as its format, so
// a "%n" in it wrote to guest memory and a "%s" read it. Here the line is copied as it stands,
// "%%" written as one '%' and nothing else taken as a conversion, at most `keep` characters
// and a terminator (a longer line is cut): the game's own lines come out as the formatter
// made them.
static inline void hud_copy_text_line(uint32_t out, uint32_t line, uint32_t keep) {
    uint32_t n = 0;
    for (uint32_t i = 0; n < keep; i++) {
        uint32_t c = LBU(line + i);
        CHARGE(3);
        if (c == 0) break;
        if (c == '%' && LBU(line + i + 1) == '%') i++;
        SB(out + n, c);
        n++;
        BACKEDGE(4);
    }
    SB(out + n, 0);
    CHARGE(2);
}

// The room a text is formatted in before it is cut to its buffer (see hud_format_text).
constexpr uint32_t HUD_TEXT_COPY_ROOM = 80;  // the text's copy: 79 characters and a terminator
constexpr uint32_t HUD_TEXT_WIDE_ROOM = 192; // the formatted text: the copy, a number and the format's own characters
constexpr uint32_t HUD_TEXT_FRAME = 16 + HUD_TEXT_COPY_ROOM + HUD_TEXT_WIDE_ROOM;

// Formats a text from outside (a player's or car's name, a text line) with the game's format
// into a fixed buffer of keep + 1 bytes: the console routines formatted it unbounded, so a long
// name (a mod car's included) or a patched line ran over the buffer into the caller's frame or
// the HUD's records. Here a copy of the text cut to `keep` characters is formatted (with a
// number first when `with_number`) into room that holds the worst case, and the result is cut
// to `keep` characters with a log line; a text that fits comes out exactly as before.
void hud_format_text(uint32_t sk_self, uint32_t out, uint32_t keep, uint32_t format, bool with_number, uint32_t number,
                     uint32_t text);

// The posters' online rule: in an online race only the local player's call counts, and it
// lands in HUD player 0. False when the call is dropped.
static inline bool hud_online_player(uint32_t& p) {
    CHARGE(2);
    if (multiplayer_race_mode == 0) return true;
    CHARGE(3);
    if ((p & 0xFFu) != netplay_local_player()) return false;
    p = 0;
    return true;
}

// The cosmetic random stream of an online race around a routine's random draws: the game's
// seed is set aside and the cosmetic seed put in its word, and afterwards the cosmetic seed
// keeps what the draws left and the game's seed comes back. The end undoes what the start
// did, whatever the flag says by then.
struct hud_cosmetic_swap {
    bool on;
    uint32_t game_seed;
};
static inline hud_cosmetic_swap hud_cosmetic_begin(void) {
    hud_cosmetic_swap s{multiplayer_race_mode != 0, 0};
    CHARGE(2);
    if (s.on) {
        s.game_seed = GET(RANDOM_SEED);
        PUT(RANDOM_SEED, mp_cosmetic_rng_seed);
        CHARGE(4);
    }
    return s;
}
static inline void hud_cosmetic_end(const hud_cosmetic_swap& s) {
    if (!s.on) return;
    mp_cosmetic_rng_seed = GET(RANDOM_SEED);
    PUT(RANDOM_SEED, s.game_seed);
    CHARGE(4);
}

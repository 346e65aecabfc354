// What the race set-up's files share: the generated names of their data and their
// neighbours', the records, the service slots they call through, the events they post, and
// the small steps several routines take alike (the race set-up record's roster entries, a
// call of an engine service, a post to the pause menu's machine, a text colour, a character
// of the pause menu's font and the kerning of a pair).
#pragma once
#include "generated/recomp/game/frame/game_frame.h"
#include "generated/recomp/game/main_menu/game_main_menu.h"
#include "generated/recomp/game/race/game_race.h"
#include "generated/recomp/game/race_setup/game_race_setup.h"
#include "recomp/game/frontend/frontend_shared.h"
#include "recomp/game/records/menu_layout.h"
#include "recomp/game/records/player_profile.h"
#include "recomp/game/records/race_settings.h"
#include "recomp/game/records/race_setup.h"
#include "recomp/game/records/save_block.h"
#include "recomp/game/records/state_machine.h"

namespace race_setup {

using frontend::copy_bounded;
using frontend::input_service;
using frontend::item_style;
using frontend::post_event;
using frontend::profile_of;
using frontend::system_service;
using frontend::text_line;
using frontend::time_passed;
using frontend::write_item;
using widgets::arguments_close;
using widgets::arguments_open;
using widgets::outgoing;

// The system service table's slots.
constexpr uint32_t SERVICE_RACE_START = 8;
constexpr uint32_t SERVICE_RACE_END = 12;
constexpr uint32_t SERVICE_RACE_FREE = 16;   // answers 1, does nothing more
constexpr uint32_t SERVICE_RACE_UPDATE = 24;
constexpr uint32_t SERVICE_MODEL_RELEASE = 36;
constexpr uint32_t SERVICE_CAR_RECORDS = 40;
constexpr uint32_t SERVICE_CAR_LOAD = 44;
constexpr uint32_t SERVICE_CAR_LOAD_STEP = 48;
constexpr uint32_t SERVICE_AFTER_CAR_LOAD = 72; // answers 1, does nothing more
constexpr uint32_t SERVICE_PICTURE_LOAD = 132;
constexpr uint32_t SERVICE_PICTURE_RELEASE = 136;
constexpr uint32_t SERVICE_PICTURE_DRAW = 140;
constexpr uint32_t SERVICE_SHOWCASE_BIND = 172;
constexpr uint32_t SERVICE_SHOWCASE_RELEASE = 176;
constexpr uint32_t SERVICE_FRAME_CLOCK = 184;
constexpr uint32_t SERVICE_RANDOM = 188;
constexpr uint32_t SERVICE_MUSIC_VOLUME = 196;
constexpr uint32_t SERVICE_EFFECT_VOLUME = 204;
constexpr uint32_t SERVICE_SECOND_VOLUME = 212;
// The input service table's.
constexpr uint32_t INPUT_FRAME = 4;
constexpr uint32_t INPUT_HELD = 48;
constexpr uint32_t INPUT_PADS_PRESENT = 52;
// The audio service table's.
constexpr uint32_t AUDIO_MENU_SOUND = 4;
constexpr uint32_t AUDIO_PLAY_SONG = 8;
constexpr uint32_t AUDIO_CURRENT_SONG = 12;
constexpr uint32_t AUDIO_STOP_MUSIC = 16;
// The engine service table's.
constexpr uint32_t ENGINE_FRAME_CLOCK = 0;
constexpr uint32_t ENGINE_RANDOM = 4;
constexpr uint32_t ENGINE_FRAME_FLAG = 12;
constexpr uint32_t ENGINE_VIEWS_START = 16;
constexpr uint32_t ENGINE_FRAME_BEGIN = 20;
constexpr uint32_t ENGINE_FRAME_END = 24;
constexpr uint32_t ENGINE_CHAR_WIDTH = 64;
constexpr uint32_t ENGINE_GLYPH = 68;
constexpr uint32_t ENGINE_TEXT_COLOUR = 72;
constexpr uint32_t ENGINE_WORLD_SCALE = 88;
constexpr uint32_t ENGINE_BACKDROP_DIM = 244;

// Sounds play at full volume: a1 = 1, a2 = a3 = 4096.
constexpr uint32_t SOUND_FULL = 4096;

// The events of the game's state machine this subsystem posts.
constexpr uint32_t EVENT_STEP_FINISHED = 10;
constexpr uint32_t EVENT_START_FAILED = 134; // also a race result of 0 or above 3
constexpr uint32_t EVENT_DEMO_INTERRUPTED = 135;
constexpr uint32_t EVENT_RESULT_1 = 136;     // 137 and 138 for results 2 and 3
constexpr uint32_t EVENT_SHOWCASE_SOMETHING = 84, EVENT_SHOWCASE_NOTHING = 85;
constexpr uint32_t EVENT_ITEM_SHOWN = 139, EVENT_ITEM_TIMED_OUT = 140, EVENT_MODEL_REQUEST = 50;

// Track choices: track x 3 + variant - 1.
constexpr uint32_t TRACK_CHOICES = 12;
constexpr uint32_t TRACK_VARIANTS = 3;
constexpr uint32_t LAST_GAME_CAR = 40;
constexpr uint32_t GAME_CARS = 41;

// Calls engine service `slot` with a0..a3; v0.
inline uint32_t engine_service(uint32_t sk_self, uint32_t slot, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0,
                               uint32_t a3 = 0) {
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    CHARGE(7);
    CALL_AT(ENGINE_SERVICE_TABLE + slot);
    return R[2];
}

// Calls audio service `slot` with a0..a3; v0.
inline uint32_t audio_service(uint32_t sk_self, uint32_t slot, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0,
                              uint32_t a3 = 0) {
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    CHARGE(7);
    CALL_AT(AUDIO_SERVICE_TABLE + slot);
    return R[2];
}

// Posts an event to the pause menu's machine.
inline void post_pause_event(uint32_t sk_self, uint32_t event) {
    R[4] = PAUSE_STATE_MACHINE;
    R[5] = event;
    CHARGE(4);
    CALL(8006baac);
}

// Roster entry i of the race set-up record.
inline uint32_t roster_entry(uint32_t i) { return RACE_SETUP_RECORD + RACE_SETUP_ROSTER + ROSTER_ENTRY_SIZE * i; }

// The live save block through its pointer word.
inline uint32_t save_block(void) {
    CHARGE(2);
    return GET(SAVE_BLOCK_POINTER);
}

// ---------------------------------------------------------------------------
// The pause menu's text

// The menu's colours.
struct colour {
    uint32_t red, green, blue;
};
constexpr colour WHITE{255, 255, 255}, BLUE{0, 0, 255}, RED{255, 0, 0};

inline void text_colour(uint32_t sk_self, colour c) { engine_service(sk_self, ENGINE_TEXT_COLOUR, c.red, c.green, c.blue); }

// The advance width of character c in font slot 0.
inline uint32_t char_width(uint32_t sk_self, uint32_t c) { return engine_service(sk_self, ENGINE_CHAR_WIDTH, 0, c); }

// The kerning of the pair (a, b): the low byte of the pair lookup as a signed number of pixels.
inline int32_t kerning(uint32_t sk_self, uint32_t a, uint32_t b) {
    R[4] = 0;
    R[5] = a;
    R[6] = b;
    CHARGE(5);
    CALL(8007f8d4);
    return (int8_t)(R[2] & 0xFFu);
}

// Draws character c of font slot 0 at (x, y) on ordering-table layer 0 in the colour in force;
// v0 the glyph's width. The fifth argument goes in the caller's outgoing area at `out`
// (16 + 4 bytes of a frame opened for it).
inline uint32_t draw_glyph(uint32_t sk_self, uint32_t out, uint32_t c, uint32_t x, uint32_t y) {
    SW(out + 16, 0);
    return engine_service(sk_self, ENGINE_GLYPH, 0, c, x, y);
}
constexpr uint32_t GLYPH_CALL_FRAME = 24; // the home slots and the fifth argument, 8-aligned

// The glyph count of a pause line that may be drawn or moved: 0 when its glyph array was
// never built (a refused block) or it is empty. Every walk over a line's glyphs takes its
// count through this, so nothing is read or written at an array address of 0 or at the
// address of an empty line's zero-byte block (the next line's glyphs).
inline uint32_t line_glyphs(uint32_t line) {
    CHARGE(4);
    return GET(LABEL_GLYPHS, line) == 0 ? 0 : GET(LABEL_GLYPH_COUNT, line);
}
inline uint32_t caption_at(uint32_t layout, uint32_t i) { return GET(LAYOUT_LABELS, layout) + MENU_LABEL_SIZE * i; }
inline uint32_t item_line_at(uint32_t layout, uint32_t i) { return GET(LAYOUT_OPTIONS, layout) + MENU_LABEL_SIZE * i; }
// A line's entry style: 0 in place, 1 from the right, 2 scattered.
constexpr field<uint8_t> LINE_ENTRY_STYLE = LABEL_SLIDE;

// The page layout of pause page k.
inline uint32_t pause_page(uint32_t k) {
    CHARGE(2);
    return GET(PAUSE_PAGE_TABLE, k);
}

} // namespace race_setup

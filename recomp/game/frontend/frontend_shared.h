// What the front end's screens and services share: the generated names of their data, the
// records of the save data, the service slots they call through, the events they post, the
// one timer rule of every front-end timer, the front-end text lines, the item writer and
// layout drawer with their stack arguments, and the bounded formatting of texts into a
// step's frame.
#pragma once
#include "generated/recomp/game/frontend/game_frontend.h"
#include "generated/recomp/game/race_setup/game_race_setup.h"
#include "generated/recomp/game/saves/game_saves.h"
#include "generated/recomp/game/system/game_system.h"
#include "generated/recomp/game/widgets/game_widgets.h"
#include "recomp/game/records/car_text.h"
#include "recomp/game/records/menu_layout.h"
#include "recomp/game/records/player_profile.h"
#include "recomp/game/records/profile_entry.h"
#include "recomp/game/records/race_settings.h"
#include "recomp/game/records/race_setup.h"
#include "recomp/game/records/save_block.h"
#include "recomp/game/widgets/widgets.h"
#include "runtime/guest/fields.h"
#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"

namespace frontend {

using widgets::arguments_close;
using widgets::arguments_open;
using widgets::front_end_sound;
using widgets::frame_clock;
using widgets::input_service;
using widgets::outgoing;
using widgets::post_event;
using widgets::system_service;

// The slots of the system service table the front end calls.
constexpr uint32_t SERVICE_CAMERA_RESET = 0;
constexpr uint32_t SERVICE_REMOVE_TABLES = 4;
constexpr uint32_t SERVICE_DISPLAY_RESET = 20;
constexpr uint32_t SERVICE_CAR_SELECT_MAKE = 56;
constexpr uint32_t SERVICE_CAR_SELECT_FREE = 60;
constexpr uint32_t SERVICE_LOAD_FILE = 80;
constexpr uint32_t SERVICE_FILE_SIZE = 84;
constexpr uint32_t SERVICE_CARD_SCAN = 88;
constexpr uint32_t SERVICE_CARD_DELETE = 104;
constexpr uint32_t SERVICE_TINT = 148;
constexpr uint32_t SERVICE_RANDOM = 188;
constexpr uint32_t SERVICE_MUSIC_VOLUME = 196;
constexpr uint32_t SERVICE_EFFECT_VOLUME = 204;
constexpr uint32_t SERVICE_SECOND_VOLUME = 212;
constexpr uint32_t SERVICE_CAR_SLOTS = 228;
constexpr uint32_t SERVICE_RACE_CARS = 232;
constexpr uint32_t SERVICE_FRONT_END_CLOSE = 236;
// The input service table's: a player's button map in and out.
constexpr uint32_t INPUT_MAP_SET = 56;
constexpr uint32_t INPUT_MAP_GET = 60;
// The audio service table's.
constexpr uint32_t AUDIO_PLAY_SONG = 8;
constexpr uint32_t AUDIO_STOP_MUSIC = 16;
constexpr uint32_t AUDIO_SAMPLE_START = 164;
constexpr uint32_t AUDIO_SAMPLE_STOP = 168;

// Calls audio service `slot` with a0; v0.
inline uint32_t audio_service(uint32_t sk_self, uint32_t slot, uint32_t a0 = 0) {
    R[4] = a0;
    CHARGE(3);
    CALL_AT(AUDIO_SERVICE_TABLE + slot);
    return R[2];
}

// The events the front end posts (menu_event_id).
constexpr uint32_t EVENT_STEP_FINISHED = 10;
constexpr uint32_t EVENT_STEP_FAILED = 11;
constexpr uint32_t EVENT_SAVE_INSTALLED = 22, EVENT_NO_SAVE = 23;
constexpr uint32_t EVENT_IDLE = 37;

// Full volume of the sound services (0..255).
constexpr uint32_t VOLUME_FULL = 255;

// ---------------------------------------------------------------------------
// Timers

// Whether more than `delay` ms of the frame clock have passed since `stamp`. Every front-end
// timer asks this one question. The console routines compared the 32-bit sum stamp + delay
// with the clock, and that sum wraps before the clock does: a stamp within `delay` of the
// wrap fired at once. The time since the stamp, taken as a signed difference, wraps with the
// clock and does not; and a stamp ahead of the clock (a negative difference) has not passed,
// as the console's "stamp + delay < clock" answers.
inline bool time_passed(uint32_t now, uint32_t stamp, uint32_t delay) {
    int32_t since = (int32_t)(now - stamp);
    CHARGE(4);
    return since > 0 && (uint32_t)since > delay;
}

// ---------------------------------------------------------------------------
// Save data

// The live profile of player p (0 or 1) through its pointer word; 0 while none is installed.
inline uint32_t profile_of(uint32_t player) {
    CHARGE(2);
    return GET(PROFILE_POINTERS, player);
}

// Copies n bytes (a multiple of 4) from src to dst by words, low addresses first.
inline void copy_words(uint32_t dst, uint32_t src, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 4) {
        SW(dst + i, LW(src + i));
        BACKEDGE(5);
    }
}

// ---------------------------------------------------------------------------
// Texts and layouts

// Front-end text line n: the address the text file's line table holds.
inline uint32_t text_line(uint32_t n) {
    CHARGE(2);
    return GET(MENU_TEXT_LINES, n);
}

inline uint32_t layout_at(uint32_t k) { return widgets::layout_at(k); }

// The style of a written text item: the value for +36, slide side, centre flag, font and
// colour.
struct item_style {
    uint32_t style, slide, centred, font, red, green, blue;
};

// Writes text item `index` of `layout` with the text at `text` at (x, y) in `style`.
inline void write_item(uint32_t sk_self, uint32_t layout, uint32_t index, uint32_t text, uint32_t x, uint32_t y,
                       const item_style& s) {
    const uint32_t args[12] = {layout, index, text, x, y, s.style, s.slide, s.centred, s.font, s.red, s.green, s.blue};
    outgoing o = arguments_open(args, 12);
    CALL(8008649c);
    arguments_close(o);
}

// Draws `layout` with text item `item` highlighted (-1: none), no label, option or row
// highlighted, its texts and 3D objects hidden when `hidden` is non-zero.
inline void draw_layout(uint32_t sk_self, uint32_t layout, uint32_t item, uint32_t option, uint32_t hidden) {
    const uint32_t none = 0xFFFFFFFFu;
    const uint32_t args[8] = {layout, item, option, none, none, none, none, hidden};
    outgoing o = arguments_open(args, 8);
    CALL(80086268);
    arguments_close(o);
}

// ---------------------------------------------------------------------------
// Formatted texts
//
// The console steps formatted their texts with the C library's formatter into fixed buffers
// of their frames, with front-end text lines (outside input) as arguments and no bound.
// Here a text is formatted in a work area of the step's frame that holds the worst case of
// a plain format: each string argument is first copied with at most FORMAT_ARGUMENT_MAX
// characters, the format must be plain (at most FORMAT_MAX characters, its conversions %s,
// %d, %i, %u and %%, one argument each, no flags or widths), and the result is cut to the
// room of the text's destination, with one log line when anything was cut. A text with no
// argument that runs on past FORMAT_MAX (a long text line) gives its first characters up to
// that room, as the console's formatter shows them, when no conversion stands among them.
// Any other format that is not plain gives the empty text, with a log line.
constexpr uint32_t FORMAT_MAX = 47;
constexpr uint32_t FORMAT_ARGUMENT_MAX = 31;
constexpr uint32_t FORMAT_ARGUMENT_ROOM = FORMAT_ARGUMENT_MAX + 1;
constexpr uint32_t FORMAT_OUT_ROOM = 128; // FORMAT_MAX + two arguments of 31 characters or 11 digits, and the end
constexpr uint32_t FORMAT_WORK = 2 * FORMAT_ARGUMENT_ROOM + FORMAT_OUT_ROOM;
static_assert(FORMAT_MAX + 2 * FORMAT_ARGUMENT_MAX + 1 <= FORMAT_OUT_ROOM, "the output holds the worst case");

// One argument of a formatted text: a guest string or a number.
struct format_argument {
    bool is_string;
    uint32_t value;
};
inline format_argument text_argument(uint32_t s) { return {true, s}; }
inline format_argument number_argument(uint32_t n) { return {false, n}; }

// Characters of the guest string at s before its end, looked at up to max; max + 1 when it
// runs on past them.
inline uint32_t bounded_length(uint32_t s, uint32_t max) {
    uint32_t n = 0;
    while (n <= max && LBU(s + n) != 0) {
        n++;
        BACKEDGE(4);
    }
    CHARGE(2);
    return n;
}

// Copies the string at src to dst with at most max characters and its end; true when it
// was cut.
inline bool copy_bounded(uint32_t dst, uint32_t src, uint32_t max) {
    uint32_t n = 0;
    for (; n < max; n++) {
        uint32_t c = LBU(src + n);
        if (c == 0) break;
        SB(dst + n, c);
        BACKEDGE(5);
    }
    SB(dst + n, 0);
    CHARGE(3);
    return n == max && LBU(src + n) != 0;
}

// Whether the first `keep` characters of the string at s (all of it when shorter) hold no
// conversion: formatted with no argument, they come out as they stand.
inline bool plain_text_prefix(uint32_t s, uint32_t keep) {
    for (uint32_t n = 0; n < keep; n++) {
        uint32_t c = LBU(s + n);
        if (c == 0) break;
        if (c == '%') return false;
        BACKEDGE(4);
    }
    CHARGE(2);
    return true;
}

// Formats `format` with its arguments in the work area at `work` (FORMAT_WORK bytes of the
// caller's frame, whose home slots lie below it) and cuts the result to `keep` characters;
// the text's address in the work area. `arguments` of a and b are given (0 to 2).
uint32_t format_text(uint32_t sk_self, uint32_t work, uint32_t keep, uint32_t format, uint32_t arguments,
                     format_argument a, format_argument b = {false, 0});

} // namespace frontend

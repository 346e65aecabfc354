// What the files of the front end's widget toolkit share: the generated names of their data,
// the layout records, the service slots they call through, the calls with stack arguments,
// the glyph helpers and the walks over a layout's lists.
#pragma once
#include "generated/recomp/game/system/game_system.h"
#include "generated/recomp/game/widgets/game_widgets.h"
#include "recomp/game/records/fixed_maths.h"
#include "recomp/game/records/menu_layout.h"
#include "runtime/guest/fields.h"
#include "runtime/guest/guest.h"

namespace widgets {

// The slots of the system service table the toolkit calls.
constexpr uint32_t SERVICE_FRONT_END_SOUND = 28;
constexpr uint32_t SERVICE_CAR_DRAW = 64;
constexpr uint32_t SERVICE_CAR_WHEELS = 68;
constexpr uint32_t SERVICE_LOAD_FILE = 80;
constexpr uint32_t SERVICE_FILE_SIZE = 84;
constexpr uint32_t SERVICE_FONT_LOAD = 112;
constexpr uint32_t SERVICE_FONT_RELEASE = 116;
constexpr uint32_t SERVICE_CHAR_WIDTH = 120;
constexpr uint32_t SERVICE_CHAR_DRAW = 124;
constexpr uint32_t SERVICE_TEXT_COLOUR = 128;
constexpr uint32_t SERVICE_CLEAR_COLOUR = 144;
constexpr uint32_t SERVICE_TEXTURE_SET = 152;
constexpr uint32_t SERVICE_FRAME_FLAG = 156;
constexpr uint32_t SERVICE_FRAME_END = 160;
constexpr uint32_t SERVICE_OBJECT_TRANSFORM = 164;
constexpr uint32_t SERVICE_MENU_PROJECTION = 168;
constexpr uint32_t SERVICE_SHOWCASE_BIND = 172;
constexpr uint32_t SERVICE_SHOWCASE_RELEASE = 176;
constexpr uint32_t SERVICE_SHOWCASE_DRAW = 180;
constexpr uint32_t SERVICE_FRAME_CLOCK = 184;
// The input service table's.
constexpr uint32_t INPUT_FRAME_INPUT = 4;
constexpr uint32_t INPUT_BUTTON_HELD = 48;

// Front-end sounds play at full volume: a1 = 1, a2 = a3 = 4096.
constexpr uint32_t SOUND_FULL = 4096;

// Calls system service `slot` with a0..a3; v0.
inline uint32_t system_service(uint32_t sk_self, uint32_t slot, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0,
                               uint32_t a3 = 0) {
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    CHARGE(7);
    CALL_AT(SYSTEM_SERVICE_TABLE + slot);
    return R[2];
}

// Calls input service `slot` with a0 and a1; v0.
inline uint32_t input_service(uint32_t sk_self, uint32_t slot, uint32_t a0, uint32_t a1 = 0) {
    R[4] = a0;
    R[5] = a1;
    CHARGE(5);
    CALL_AT(INPUT_SERVICE_TABLE + slot);
    return R[2];
}

inline uint32_t frame_clock(uint32_t sk_self) { return system_service(sk_self, SERVICE_FRAME_CLOCK); }

inline void front_end_sound(uint32_t sk_self, uint32_t id) {
    system_service(sk_self, SERVICE_FRONT_END_SOUND, id, 1, SOUND_FULL, SOUND_FULL);
}

// Posts an event to the game's state machine.
inline void post_event(uint32_t sk_self, uint32_t event) {
    R[4] = GAME_STATE_MACHINE;
    R[5] = event;
    CHARGE(4);
    CALL(8006baac);
}

// The outgoing arguments of a call with more than four: a0..a3 in the registers, the rest on
// the stack from sp + 16 of a frame opened for them (16 + 4 per extra word, 8-aligned).
struct outgoing {
    uint32_t sp, size;
};
inline outgoing arguments_open(const uint32_t* args, uint32_t n) {
    outgoing o{0, (16 + 4 * (n - 4) + 7) & ~7u};
    o.sp = frame_open(o.size);
    for (uint32_t i = 4; i < n; i++) SW(o.sp + 16 + 4 * (i - 4), args[i]);
    for (uint32_t i = 0; i < 4; i++) R[4 + i] = args[i];
    CHARGE(2 * n);
    return o;
}
inline void arguments_close(outgoing o) { frame_close(o.sp, o.size); }

// The character drawer: code, font, x, y, a fifth word, red, green, blue.
inline void draw_character(uint32_t sk_self, uint32_t code, uint32_t font, uint32_t x, uint32_t y, uint32_t fifth,
                           uint32_t red, uint32_t green, uint32_t blue) {
    const uint32_t args[8] = {code, font, x, y, fifth, red, green, blue};
    outgoing o = arguments_open(args, 8);
    CALL(80083a20);
    arguments_close(o);
}

// Stack argument k (0 = the fifth argument) of the routine whose caller's frame starts at sp.
inline uint32_t stack_argument(uint32_t sp, uint32_t k) { return LW(sp + 16 + 4 * k); }

// ---------------------------------------------------------------------------
// Glyphs and layouts

inline uint32_t glyph_at(uint32_t glyphs, uint32_t i) { return glyphs + MENU_GLYPH_SIZE * i; }

// Puts a glyph at its target: the four bytes +6..+9 copied to +2..+5 in one move (a glyph
// array may start at any address, so byte by byte).
inline void glyph_to_target(uint32_t g) {
    uint32_t b0 = LBU(g + 6), b1 = LBU(g + 7), b2 = LBU(g + 8), b3 = LBU(g + 9);
    SB(g + 2, b0);
    SB(g + 3, b1);
    SB(g + 4, b2);
    SB(g + 5, b3);
    CHARGE(8);
}

inline uint32_t layout_at(uint32_t k) { return GET(MENU_LAYOUT_TABLE, k); }
inline uint32_t text_item_at(uint32_t layout, uint32_t i) { return GET(LAYOUT_ITEMS, layout) + TEXT_ITEM_SIZE * i; }
inline uint32_t label_at(uint32_t layout, uint32_t i) { return GET(LAYOUT_LABELS, layout) + MENU_LABEL_SIZE * i; }
inline uint32_t option_at(uint32_t layout, uint32_t i) { return GET(LAYOUT_OPTIONS, layout) + MENU_LABEL_SIZE * i; }
inline uint32_t row_at(uint32_t layout, uint32_t i) { return GET(LAYOUT_ROWS, layout) + MENU_ROW_SIZE * i; }
inline uint32_t object_entry_at(uint32_t layout, uint32_t i) {
    return GET(LAYOUT_OBJECT_ENTRIES, layout) + MENU_OBJECT_ENTRY_SIZE * i;
}
inline uint32_t object_state_at(uint32_t layout, uint32_t i) {
    return GET(LAYOUT_OBJECT_STATES, layout) + MENU_OBJECT_STATE_SIZE * i;
}

// The glyph strings a failed allocation left without an array (address 0) have no glyphs:
// every walk over a string's glyphs takes its count through these, so nothing is read or
// written at guest address 0. (The console walked the stored count over address 0.)
inline uint32_t item_glyph_count(uint32_t item) {
    CHARGE(3);
    return GET(ITEM_GLYPHS, item) == 0 ? 0 : GET(ITEM_GLYPH_COUNT, item);
}
inline uint32_t label_glyph_count(uint32_t label) {
    CHARGE(3);
    return GET(LABEL_GLYPHS, label) == 0 ? 0 : GET(LABEL_GLYPH_COUNT, label);
}
// A layout whose object states were never made (or whose allocation failed) has no objects.
inline uint32_t layout_object_count(uint32_t layout) {
    CHARGE(3);
    return GET(LAYOUT_OBJECT_STATES, layout) == 0 ? 0 : GET(LAYOUT_OBJECT_COUNT, layout);
}

// Runs `routine` on every element of one list of a layout in index order, the count byte
// re-read before each further element (routine(element) with the element's address in a0).
enum layout_list { LIST_ITEMS, LIST_LABELS, LIST_OPTIONS };
inline uint32_t list_count(uint32_t layout, layout_list list) {
    switch (list) {
    case LIST_ITEMS: return GET(LAYOUT_ITEM_COUNT, layout);
    case LIST_LABELS: return GET(LAYOUT_LABEL_COUNT, layout);
    case LIST_OPTIONS: return GET(LAYOUT_OPTION_COUNT, layout);
    }
    return 0;
}
inline uint32_t list_element(uint32_t layout, layout_list list, uint32_t i) {
    switch (list) {
    case LIST_ITEMS: return text_item_at(layout, i);
    case LIST_LABELS: return label_at(layout, i);
    case LIST_OPTIONS: return option_at(layout, i);
    }
    return 0;
}
inline void for_each_in_list(uint32_t sk_self, uint32_t layout, layout_list list, void (**routine)(void)) {
    for (uint32_t i = 0; (i & 0xFF) < list_count(layout, list); i++) {
        R[4] = list_element(layout, list, i & 0xFF);
        R[31] = sk_self;
        CHARGE(8);
        (*routine)();
        EVENT_CHECK();
    }
    CHARGE(3);
}

// ---------------------------------------------------------------------------
// Fixed point

// The 64-bit product shifted right by 12 (arithmetic), cut to 32 bits.
inline uint32_t fx_product(uint32_t a, uint32_t b) {
    return (uint32_t)(((int64_t)(int32_t)a * (int64_t)(int32_t)b) >> 12);
}

// Turn units from radians x 4096: ((angle x 4096) / 25736) & 0xFFF, the product a 32-bit
// value and the division signed and truncating.
constexpr int32_t RADIANS_PER_TURN = 25736; // 2 pi x 4096
inline uint32_t turn_units(uint32_t angle) {
    int32_t q = (int32_t)(angle * 4096u) / RADIANS_PER_TURN;
    CHARGE(6);
    return (uint32_t)q & 0xFFFu;
}

} // namespace widgets

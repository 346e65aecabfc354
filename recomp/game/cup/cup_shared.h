// What the cup mode's screens and the pages beside them share: the generated names of their
// data, the front end's helpers, the layouts they use, the events and masks of the
// translators, the routine-by-row case tables and the bounded formatting of texts with up
// to four arguments.
#pragma once
#include "generated/recomp/game/cup/game_cup.h"
#include "generated/recomp/game/main_menu/game_main_menu.h"
#include "generated/recomp/game/options/game_options.h"
#include "recomp/game/frontend/frontend_shared.h"

namespace cup {

using namespace frontend;

constexpr uint32_t NONE = 0xFFFFFFFFu;

// The help lines (caption and decoration records) of the cup menu and the records page.
constexpr uint32_t CUP_MENU_CAPTION = MENU_TICKERS + 3 * MENU_TICKER_SIZE;
constexpr uint32_t RECORDS_CAPTION = MENU_TICKERS + 2 * MENU_TICKER_SIZE;

// The translators' enable bits.
constexpr uint32_t MASK_UP = 0x01, MASK_DOWN = 0x02, MASK_LEFT = 0x04, MASK_RIGHT = 0x08;
constexpr uint32_t MASK_CONFIRM = 0x10, MASK_BACK = 0x20, MASK_START = 0x40;
constexpr uint32_t MASK_CONFIRM_START = MASK_CONFIRM | MASK_START;

// Front-end sounds of a step to the previous and to the next value.
constexpr uint32_t SOUND_PREVIOUS = 48, SOUND_NEXT = 49;

// The front end's fade down as its leave steps start it (fade mode 2, the screen leaving).
constexpr uint32_t FADE_DOWN_MODE = 2;

// Calls a routine of one argument through its slot (a0).
inline void call1(uint32_t sk_self, void (**routine)(void), uint32_t a0) {
    R[4] = a0;
    R[31] = sk_self;
    CHARGE(3);
    (*routine)();
}
inline void call3(uint32_t sk_self, void (**routine)(void), uint32_t a0, uint32_t a1, uint32_t a2) {
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[31] = sk_self;
    CHARGE(5);
    (*routine)();
}
inline void call4(uint32_t sk_self, void (**routine)(void), uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    R[31] = sk_self;
    CHARGE(6);
    (*routine)();
}

// The player's event translator: player 1's for player 0, player 2's for any other.
inline void translate(uint32_t sk_self, uint32_t player, uint32_t mask) {
    call1(sk_self, player == 0 ? &psx_fn_80086cd8 : &psx_fn_80087088, mask);
}

// The front-end frame around a layout's draw, the fade stepped first when `fade`.
inline void frame_begin(uint32_t sk_self, bool fade) {
    CHARGE(2);
    CALL(800838fc);
    if (fade) {
        CHARGE(2);
        CALL(8008adc0);
    }
}
inline void frame_end(uint32_t sk_self) {
    CHARGE(2);
    CALL(800839f8);
}

// The first 3D object of `layout` named as the string at `name` gets the 16-bit display
// value and, unless x and y (on the virtual screen) are both negative, the place on the 3D
// plane as its position and its target. Without such an object nothing changes.
inline void place_named_object(uint32_t sk_self, uint32_t layout, uint32_t name, uint32_t x, uint32_t y,
                               uint32_t value) {
    for (uint32_t i = 0; i < widgets::layout_object_count(layout); i++) {
        R[4] = GET(OBJECT_NAME, widgets::object_entry_at(layout, i));
        R[5] = name;
        CHARGE(6);
        CALL(800a2d98);
        if (R[2] != 0) {
            BACKEDGE(3);
            continue;
        }
        uint32_t state = widgets::object_state_at(layout, i);
        PUT(STATE_TARGET_SCALE, state, value);
        CHARGE(4);
        if ((int32_t)x < 0 && (int32_t)y < 0) return;
        R[4] = x;
        CHARGE(2);
        CALL(800813fc);
        uint32_t px = R[2];
        R[4] = y;
        CHARGE(2);
        CALL(80081468);
        uint32_t py = R[2];
        state = widgets::object_state_at(layout, i);
        PUT(STATE_POSITION, state, 0, px);
        PUT(STATE_POSITION, state, 1, py);
        PUT(STATE_TARGET, state, 0, px);
        PUT(STATE_TARGET, state, 1, py);
        CHARGE(8);
        return;
    }
    CHARGE(2);
}

// ---------------------------------------------------------------------------
// Formatted texts with up to four arguments
//
// As the front end's own texts (frontend_shared.h): the console steps formatted into fixed
// buffers of their frames from outside texts with no bound. Here each string argument is
// copied with at most FORMAT_ARGUMENT_MAX characters into the work area, the format must be
// plain (at most FORMAT_MAX characters; %s, %d, %i, %u and %% with at most the flags 0, -,
// space, + and a one-digit width), and the result is cut to `keep` characters, with one log
// line when anything was cut. A long text with no argument gives its first characters as
// there; any other format that is not plain gives the empty text, with a log line.
constexpr uint32_t CUP_FORMAT_ARGUMENTS = 4;
constexpr uint32_t CUP_FORMAT_OUT_ROOM = 176; // FORMAT_MAX + four arguments of 31 characters, and the end
static_assert(FORMAT_MAX + CUP_FORMAT_ARGUMENTS * FORMAT_ARGUMENT_MAX + 1 <= CUP_FORMAT_OUT_ROOM,
              "the output holds the worst case");
constexpr uint32_t CUP_FORMAT_WORK = CUP_FORMAT_ARGUMENTS * FORMAT_ARGUMENT_ROOM + CUP_FORMAT_OUT_ROOM;

// The text's address in the work area (CUP_FORMAT_WORK bytes of the caller's frame).
uint32_t format_texts(uint32_t sk_self, uint32_t work, uint32_t keep, uint32_t format, uint32_t arguments,
                      const format_argument* args);

inline uint32_t format0(uint32_t sk_self, uint32_t work, uint32_t keep, uint32_t format) {
    return format_texts(sk_self, work, keep, format, 0, nullptr);
}
inline uint32_t format1(uint32_t sk_self, uint32_t work, uint32_t keep, uint32_t format, format_argument a) {
    const format_argument args[1] = {a};
    return format_texts(sk_self, work, keep, format, 1, args);
}
inline uint32_t format2(uint32_t sk_self, uint32_t work, uint32_t keep, uint32_t format, format_argument a,
                        format_argument b) {
    const format_argument args[2] = {a, b};
    return format_texts(sk_self, work, keep, format, 2, args);
}

// The room of a text item's text, and of the steps' 32-byte and 64-byte work buffers.
constexpr uint32_t ITEM_KEEP = ITEM_TEXT_ROOM;
constexpr uint32_t BUFFER_32_KEEP = 31, BUFFER_64_KEEP = 63;

// A step's frame for one work area: home slots below it.
constexpr uint32_t WORK_FRAME = 16 + CUP_FORMAT_WORK;
constexpr uint32_t WORK_AT = 16;

} // namespace cup

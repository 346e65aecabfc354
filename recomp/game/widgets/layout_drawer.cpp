// Drawing a screen's layout once a frame with its highlight pulse, writing and emptying its
// text items, and a screen's scrolling help line, whose five symbol characters are drawn as
// 3D button models.
#include "recomp/game/widgets/widgets.h"

using namespace widgets;

namespace {

constexpr uint32_t PULSE_CHANNEL = 8, TICKER_CHANNEL = 4;
constexpr uint32_t PULSE_RATE = 1843200;  // (step x 1843200) >> 24 = step x 450 / 4096
constexpr uint32_t TICKER_SPEED = 45;     // units a second
constexpr uint32_t TICKER_GREY = 240;
constexpr uint32_t TICKER_FONT = 1;
constexpr uint32_t SYMBOL_ADVANCE = 22, SYMBOL_LAST_ADVANCE = 20;
constexpr uint32_t KERNING_GROUP = 0;
constexpr uint32_t SYMBOL_SIZE = 4096;
constexpr uint32_t TEXT_WIDTH = 640;      // text units across the screen
constexpr uint32_t VIRTUAL_X_OFFSET = 19, VIRTUAL_Y_OFFSET = 75;

// The drawer's stack arguments: the selected marker row (the fifth) and the texts-hidden flag
// (the eighth).
constexpr uint32_t ARG_ROW = 0, ARG_HIDDEN = 3;
// The item writer's: y, the value for +36, slide side, centre flag, font kind, red, green, blue.
constexpr uint32_t ARG_Y = 0, ARG_STYLE = 1, ARG_SLIDE = 2, ARG_CENTRED = 3, ARG_FONT = 4;
constexpr uint32_t ARG_RED = 5, ARG_GREEN = 6, ARG_BLUE = 7;

inline bool selected(uint32_t i, uint32_t wanted) { return (int8_t)(i & 0xFF) == (int8_t)(wanted & 0xFF); }

uint32_t symbol_name(uint32_t c) {
    switch (c & 0xFF) {
    case '*': return SYMBOL_NAME_STAR;
    case '#': return SYMBOL_NAME_HASH;
    case '%': return SYMBOL_NAME_PERCENT;
    case ']': return SYMBOL_NAME_BRACKET;
    case '^': return SYMBOL_NAME_CARET;
    default: return 0;
    }
}

bool is_symbol(uint32_t sk_self, uint32_t c) {
    R[4] = c;
    CHARGE(2);
    CALL(80086780);
    return (R[2] & 0xFF) != 0;
}

uint32_t convert(uint32_t sk_self, void (**routine)(void), uint32_t v) {
    R[4] = v;
    R[31] = sk_self;
    CHARGE(2);
    (*routine)();
    return R[2];
}

} // namespace

// Draws the layout a0: the pulse advanced by channel 8; unless the eighth argument hides them,
// the 3D objects and the text items (item a1 highlighted at the pulse level); every label;
// every option (option a2 highlighted, in the layout's highlight colour); every marker row
// (row five flagged). The indices compare as signed bytes, so -1 selects nothing.
void F_80086268(void) { ENTRY(80086268);
    uint32_t caller = R[29];
    uint32_t layout = R[4], item_selected = R[5], option_selected = R[6];
    uint32_t row_selected = stack_argument(caller, ARG_ROW), hidden = stack_argument(caller, ARG_HIDDEN) & 0xFF;
    R[4] = PULSE_CHANNEL;
    CHARGE(8);
    CALL(800834f4);
    uint32_t phase = (GET(MENU_PULSE_PHASE) + (uint32_t)(((uint64_t)R[2] * PULSE_RATE) >> 24)) & 0xFF;
    PUT(MENU_PULSE_PHASE, phase);
    CHARGE(6);
    if (hidden == 0) {
        R[4] = layout;
        CHARGE(2);
        CALL(8008429c);
        for (uint32_t i = 0; (i & 0xFF) < GET(LAYOUT_ITEM_COUNT, layout); i++) {
            bool on = selected(i, item_selected);
            R[4] = text_item_at(layout, i & 0xFF);
            R[5] = on ? 1 : 0;
            R[6] = on ? GET(MENU_PULSE_PHASE) : 0;
            CHARGE(8);
            CALL(800843e0);
            BACKEDGE(3);
        }
    }
    for (uint32_t i = 0; (i & 0xFF) < GET(LAYOUT_LABEL_COUNT, layout); i++) {
        uint32_t label = label_at(layout, i & 0xFF);
        R[4] = label;
        R[5] = GET(LABEL_COLOUR, label, 0);
        R[6] = GET(LABEL_COLOUR, label, 1);
        R[7] = GET(LABEL_COLOUR, label, 2);
        CHARGE(9);
        CALL(800844e4);
        BACKEDGE(3);
    }
    for (uint32_t i = 0; (i & 0xFF) < GET(LAYOUT_OPTION_COUNT, layout); i++) {
        uint32_t option = option_at(layout, i & 0xFF);
        bool on = selected(i, option_selected);
        const uint32_t args[7] = {option,
                                  on ? GET(LAYOUT_HIGHLIGHT_COLOUR, layout, 0) : GET(LABEL_COLOUR, option, 0),
                                  on ? GET(LAYOUT_HIGHLIGHT_COLOUR, layout, 1) : GET(LABEL_COLOUR, option, 1),
                                  on ? GET(LAYOUT_HIGHLIGHT_COLOUR, layout, 2) : GET(LABEL_COLOUR, option, 2),
                                  on ? 1u : 0u,
                                  1,
                                  GET(MENU_PULSE_PHASE)};
        outgoing o = arguments_open(args, 7);
        CHARGE(12);
        CALL(80084584);
        arguments_close(o);
        BACKEDGE(3);
    }
    for (uint32_t i = 0; (i & 0xFF) < GET(LAYOUT_ROW_COUNT, layout); i++) {
        R[4] = layout;
        R[5] = i & 0xFF;
        R[6] = selected(i, row_selected) ? 1 : 0;
        CHARGE(7);
        CALL(80084690);
        BACKEDGE(3);
    }
    CHARGE(2);
}

// Writes text item a1 of the layout a0: the text a2 (0 empties it; at most 24 characters
// are kept, a 24-character text without its terminator), x a3, and from the stack y, the
// value for +36, slide side, centre flag, font kind and colour. An index at or past the
// layout's count writes nothing; the glyph string is not rebuilt here.
void F_8008649c(void) { ENTRY(8008649c);
    uint32_t caller = R[29];
    uint32_t layout = R[4], index = R[5] & 0xFF, text = R[6], x = R[7];
    CHARGE(5);
    if (index >= GET(LAYOUT_ITEM_COUNT, layout)) return;
    uint32_t item = text_item_at(layout, index);
    CHARGE(3);
    if (text == 0) {
        SB(item + ITEM_TEXT, LBU(MENU_EMPTY_TEXT));
    } else {
        R[4] = text;
        CHARGE(2);
        CALL(800a5ec0);
        if (R[2] <= ITEM_TEXT_ROOM) {
            R[4] = item + ITEM_TEXT;
            R[5] = text;
            CHARGE(3);
            CALL(800a6078);
        } else {
            for (uint32_t i = 0; i < ITEM_TEXT_ROOM; i++) {
                SB(item + ITEM_TEXT + i, LBU(text + i));
                BACKEDGE(4);
            }
        }
    }
    PUT(ITEM_X, item, x);
    PUT(ITEM_Y, item, stack_argument(caller, ARG_Y));
    PUT(ITEM_COLOUR, item, 0, stack_argument(caller, ARG_RED));
    PUT(ITEM_COLOUR, item, 1, stack_argument(caller, ARG_GREEN));
    PUT(ITEM_COLOUR, item, 2, stack_argument(caller, ARG_BLUE));
    PUT(ITEM_STYLE, item, stack_argument(caller, ARG_STYLE));
    PUT(ITEM_SLIDE, item, stack_argument(caller, ARG_SLIDE));
    PUT(ITEM_FONT, item, stack_argument(caller, ARG_FONT));
    PUT(ITEM_CENTRED, item, stack_argument(caller, ARG_CENTRED));
    CHARGE(20);
}

// Empties every text item of the layout a0: its first character the empty text, no glyphs.
void F_800865cc(void) { ENTRY(800865cc);
    uint32_t layout = R[4];
    for (uint32_t i = 0; (i & 0xFF) < GET(LAYOUT_ITEM_COUNT, layout); i++) {
        uint32_t item = text_item_at(layout, i & 0xFF);
        SB(item + ITEM_TEXT, LBU(MENU_EMPTY_TEXT));
        PUT(ITEM_GLYPH_COUNT, item, 0);
        BACKEDGE(8);
    }
    CHARGE(2);
}

// Restarts the help line a0 at its start x.
void F_80086638(void) { ENTRY(80086638);
    uint32_t ticker = R[4];
    PUT(TICKER_X, ticker, GET(TICKER_START, ticker) << 12);
    CHARGE(4);
}

// Draws the symbol character a0 at the text position (a1, a2) as the 3D model its name has
// in the registry; any other character draws nothing.
void F_8008664c(void) { ENTRY(8008664c);
    uint32_t name = symbol_name(R[4]), x = R[5], y = R[6];
    CHARGE(4);
    if (name == 0) return;
    R[4] = name;
    CHARGE(2);
    CALL(800811d0);
    uint32_t slot = R[2] & 0xFF;
    // The text position on the virtual screen: x of 640 and y of 512 text units each made
    // 0..1000 (y read as ((1000 y) >> 9) + 75, the offset added after the shift).
    uint32_t vx = 1000u * x / TEXT_WIDTH + VIRTUAL_X_OFFSET;
    uint32_t vy = ((1000u * y) >> 9) + VIRTUAL_Y_OFFSET;
    uint32_t px = convert(sk_self, &psx_fn_800813fc, vx);
    uint32_t py = convert(sk_self, &psx_fn_80081468, vy);
    const uint32_t args[8] = {slot, px, py, 0, 0, 0, 0, SYMBOL_SIZE};
    outgoing o = arguments_open(args, 8);
    CHARGE(10);
    CALL(80083ac0);
    arguments_close(o);
    CHARGE(2);
}

// v0 = 1 when a0's low byte is one of the five symbol characters, else 0.
void F_80086780(void) { ENTRY(80086780);
    RETURN(symbol_name(R[4]) != 0 ? 1u : 0u, 8);
}

// Draws the help line a0 for this frame and moves it left by 45 units a second of channel
// 4; once nothing was drawn and it stands left of its window, it starts over.
void F_800867cc(void) { ENTRY(800867cc);
    const auto ticker = guest_view_at<24>(R[4]);
    uint32_t text = GET(MENU_TEXT_LINES, GET(TICKER_LINE, ticker));
    int32_t x = (int32_t)SRA(GET(TICKER_X, ticker), 12);
    uint32_t drawn = 0;
    CHARGE(8);
    for (uint32_t k = 0; LBU(text + k) != 0; k++) {
        uint32_t c = LBU(text + k), next = LBU(text + k + 1);
        bool symbol = is_symbol(sk_self, c);
        int32_t y = (int32_t)GET(TICKER_Y, ticker);
        CHARGE(6);
        if ((int32_t)GET(TICKER_LEFT, ticker) < x && x < (int32_t)GET(TICKER_RIGHT, ticker)) {
            if (symbol) {
                R[4] = c;
                R[5] = (uint32_t)x;
                R[6] = (uint32_t)y;
                CHARGE(4);
                CALL(8008664c);
            } else {
                draw_character(sk_self, c, TICKER_FONT, (uint32_t)x, (uint32_t)y, 0, TICKER_GREY, TICKER_GREY,
                               TICKER_GREY);
            }
            drawn++;
        }
        if (next != 0) {
            if (symbol) {
                x += (int32_t)SYMBOL_ADVANCE;
            } else {
                x += (int32_t)system_service(sk_self, SERVICE_CHAR_WIDTH, 0, c);
                R[4] = KERNING_GROUP;
                R[5] = c;
                R[6] = next;
                CHARGE(5);
                CALL(8007f8d4);
                x += (int8_t)(R[2] & 0xFF);
            }
        } else {
            x += symbol ? (int32_t)SYMBOL_LAST_ADVANCE : (int32_t)system_service(sk_self, SERVICE_CHAR_WIDTH, 0, c);
        }
        BACKEDGE(4);
    }
    CHARGE(4);
    if (drawn == 0 && (int32_t)GET(TICKER_X, ticker) < (int32_t)GET(TICKER_LEFT, ticker)) {
        PUT(TICKER_X, ticker, GET(TICKER_START, ticker) << 12);
        CHARGE(3);
        return;
    }
    R[4] = TICKER_CHANNEL;
    CHARGE(2);
    CALL(800834f4);
    PUT(TICKER_X, ticker, GET(TICKER_X, ticker) - R[2] * TICKER_SPEED);
    CHARGE(5);
}

// The cup menu's screen: the arrow drawer and arrows step, the entered byte's route, the
// enter step (unavailable cars become car 29, the previews and turntable set, layout 5 laid
// out), the showcase bound to the next race's track, the player's car model steps, the draw,
// the model request, the text step with its formatted items, and the leave steps of the cup
// menu and of the main menu. In the new look the shell's hooks hold row 3's load/save choice
// and hide its arrows.
#include "recomp/game/cup/cup_shared.h"

using namespace cup;

namespace {

constexpr uint32_t CUP_LAYOUT = 5, MAIN_LAYOUT = 4;
constexpr uint32_t ROW_CAR = 2, ROW_LOADSAVE = 3, ROW_OPTIONS = 4, ROW_CUP = 5;
constexpr uint32_t FALLBACK_CAR = 29;
constexpr uint32_t CUPS = 3, CUP_RACES = 9, TRACK_CHOICES = 12, CUP_END = 0xFF;
constexpr uint32_t EVENT_ENTERED = 44, EVENT_NOT_ENTERED = 45, EVENT_LOAD_REQUEST = 50;
constexpr uint32_t MODEL_REQUEST_DELAY = 1500; // ms between the car model's load requests
constexpr uint32_t ARROW_SHOWN = 100;
constexpr uint32_t CATALOGUE_PICTURE_X = 191, CATALOGUE_PICTURE_Y = 61;
constexpr uint32_t SERVICE_CAR_LOAD_STEP = 48, SERVICE_CAR_PICTURE = 140;
// Text lines of the items.
constexpr uint32_t LINE_RACE = 258, LINE_OF = 259, LINE_NO_STANDING = 260, LINE_STANDING = 261;
constexpr uint32_t LINE_WORD_A = 262, LINE_WORD_B = 263;

struct point {
    uint32_t x, y, depth;
};
constexpr point MODEL_HOME = {435, 450, 0}, MODEL_ON_CAR_ROW = {445, 480, 0};
constexpr point PIVOT = {500, 500, 0}, EYE = {500, 500, 0}, LIGHT = {1070, 950, 0};
constexpr point MAIN_MODEL_1 = {400, 400, 0}, MAIN_MODEL_2 = {700, 400, 0}, MAIN_LIGHT = {500, 500, 0};

// The arrows per row: arrow 0's and arrow 1's x and y and the value; no row: hidden in place.
struct arrow_row {
    uint32_t row;
    int32_t x0, x1, y;
};
constexpr arrow_row ARROW_ROWS[] = {{ROW_CAR, 19, 240, 520}, {ROW_LOADSAVE, 19, 260, 590}, {ROW_CUP, 19, 390, 730}};

constexpr item_style NAME_STYLE = {0, 0, 1, 0, 255, 255, 255};
constexpr item_style CAR_STYLE = {0, 0, 1, 1, 255, 255, 255};
constexpr item_style ROW_STYLE = {0, 1, 0, 1, 127, 127, 127};
constexpr item_style INFO_STYLE = {0, 0, 0, 1, 255, 255, 255};

// The text step's frame: home slots and one work area.
constexpr uint32_t TEXT_FRAME = WORK_FRAME;

inline uint32_t cup_layout(void) { return layout_at(CUP_LAYOUT); }

inline void place_model(uint32_t sk_self, point p) { call4(sk_self, &psx_fn_80084b54, 0, p.x, p.y, p.depth); }

// The next race's track choice, or NONE when the cup has no next race. After a cup's last
// race the cup's byte is 0xFF, and the console read word -1 of the track tables; a cup or
// race count past the table or a choice past the twelve read outside them. None of these
// names a track.
uint32_t next_track(uint32_t profile) {
    uint32_t cup_number = GET(PROFILE_CUP, profile), races = GET(PROFILE_CUP_RACES, profile);
    CHARGE(6);
    if (cup_number >= CUPS || races >= CUP_RACES) {
        psx_log("cup: cup %u after %u races has no next race in the cup table\n", cup_number, races);
        return NONE;
    }
    uint32_t c = GET(CUP_TRACK_TABLE, CUP_RACES * cup_number + races) & 0xFF;
    if (c == CUP_END) return NONE;
    if (c >= TRACK_CHOICES) {
        psx_log("cup: the cup table names track choice %u, which is no track\n", c);
        return NONE;
    }
    return c;
}

// The races of a cup: its row's bytes before the first 0xFF, at most nine.
uint32_t cup_length(uint32_t cup_number) {
    uint32_t n = 0;
    CHARGE(2);
    if (cup_number >= CUPS) return 0;
    while (n < CUP_RACES && (GET(CUP_TRACK_TABLE, CUP_RACES * cup_number + n) & 0xFF) != CUP_END) {
        n++;
        BACKEDGE(5);
    }
    return n;
}

// The arrows of the cursor's row, arrow 0 first.
void arrows_body(uint32_t sk_self) {
    uint32_t cursor = GET(CUP_MENU_CURSOR);
    int32_t x0 = -1, x1 = -1, y = -1;
    uint32_t value = 0;
    CHARGE(3);
    for (const arrow_row& r : ARROW_ROWS) {
        if (r.row != cursor) continue;
        x0 = r.x0;
        x1 = r.x1;
        y = r.y;
        value = ARROW_SHOWN;
    }
    call4(sk_self, &psx_fn_8008dc0c, 0, (uint32_t)x0, (uint32_t)y, value);
    call4(sk_self, &psx_fn_8008dc0c, 1, (uint32_t)x1, (uint32_t)y, value);
}

// The arrows: the shell's hook first; in the new look on row 3 it has hidden them.
void arrows(uint32_t sk_self) {
    CHARGE(2);
    if (skc_menu_hide_loadsave_arrows() != 0) return;
    arrows_body(sk_self);
}

} // namespace

// The arrow drawer: a0 = arrow 0 or 1, a1 = x, a2 = y on the virtual screen, a3 = display
// value. The first 3D object of layout 5 with the arrow's name gets the value and, unless x
// and y are both negative, the place.
void F_8008dc0c(void) { ENTRY(8008dc0c);
    uint32_t index = R[4] & 0xFF;
    place_named_object(sk_self, cup_layout(), GET(CUP_MENU_ARROW_NAMES, index), R[5], R[6], R[7] & 0xFF);
}

// Does nothing.
void F_8008dc04(void) { ENTRY(8008dc04);
    CHARGE(2);
}

// The arrows step.
void F_8008dd78(void) { ENTRY(8008dd78);
    arrows(sk_self);
}

// The main menu's leave step: the fade down first, then layout 4 slid out, both previews
// emptied and placed, the turntable stopped and the light back at the middle.
void F_8008db84(void) { ENTRY(8008db84);
    PUT(FADE_MODE, FADE_DOWN_MODE);
    PUT(FADE_LEAVING, 1);
    CHARGE(4);
    call1(sk_self, &psx_fn_800831bc, layout_at(MAIN_LAYOUT));
    call1(sk_self, &psx_fn_80084928, 0);
    call1(sk_self, &psx_fn_80084928, 1);
    call4(sk_self, &psx_fn_80084b54, 0, MAIN_MODEL_1.x, MAIN_MODEL_1.y, MAIN_MODEL_1.depth);
    call4(sk_self, &psx_fn_80084b54, 1, MAIN_MODEL_2.x, MAIN_MODEL_2.y, MAIN_MODEL_2.depth);
    CHARGE(2);
    CALL(800858ec);
    call3(sk_self, &psx_fn_80085954, MAIN_LIGHT.x, MAIN_LIGHT.y, MAIN_LIGHT.depth);
}

// The route: event 44 once the enter step has run, else 45.
void F_8008df30(void) { ENTRY(8008df30);
    uint32_t entered = GET(CUP_MENU_ENTERED);
    CHARGE(3);
    post_event(sk_self, entered != 0 ? EVENT_ENTERED : EVENT_NOT_ENTERED);
}

// The enter step.
void F_8008df74(void) { ENTRY(8008df74);
    PUT(CUP_MENU_ENTERED, 1);
    CHARGE(2);
    call1(sk_self, &psx_fn_8008aef0, CUP_MENU_BACKDROP);
    CHARGE(2);
    CALL(8008ad7c);
    PUT(PLAYER_COUNT, 1);
    CHARGE(2);
    for (uint32_t player = 0; player < 2; player++) {
        uint32_t profile = profile_of(player);
        R[4] = GET(PROFILE_CAR, profile);
        R[5] = profile;
        CHARGE(4);
        CALL(8008a298);
        if ((R[2] & 0xFF) == 0) PUT(PROFILE_CAR, profile_of(player), FALLBACK_CAR);
        BACKEDGE(3);
    }
    call1(sk_self, &psx_fn_800848a0, 0);
    call4(sk_self, &psx_fn_80084adc, 0, PIVOT.x, PIVOT.y, PIVOT.depth);
    place_model(sk_self, MODEL_HOME);
    CHARGE(2);
    CALL(80085858);
    call3(sk_self, &psx_fn_800858fc, EYE.x, EYE.y, EYE.depth);
    call3(sk_self, &psx_fn_80085954, LIGHT.x, LIGHT.y, LIGHT.depth);
    call1(sk_self, &psx_fn_8008318c, cup_layout());
    PUT(CAR_DATA_PRESENT, 0, 0);
    CHARGE(2);
    call1(sk_self, &psx_fn_80086638, CUP_MENU_CAPTION);
    arrows(sk_self);
}

// Player 1's car model loaded: the model at its home.
void F_8008e1b4(void) { ENTRY(8008e1b4);
    CHARGE(3);
    if (GET(MODEL_READY, 0) != 0) place_model(sk_self, MODEL_HOME);
}

// Preview slot 0 at its home, turned to 6144.
void F_8008e1e8(void) { ENTRY(8008e1e8);
    call4(sk_self, &psx_fn_80084adc, 0, MODEL_HOME.x, MODEL_HOME.y, MODEL_HOME.depth);
    place_model(sk_self, MODEL_HOME);
    call1(sk_self, &psx_fn_80084960, 0);
}

// The car-model request: on the car row, with no model loading or loaded, event 50 at most
// every 1.5 s.
void F_8008e11c(void) { ENTRY(8008e11c);
    CHARGE(6);
    if (GET(CUP_MENU_CURSOR) != ROW_CAR || GET(MODEL_LOADING, 0) != 0 || GET(MODEL_READY, 0) != 0) return;
    uint32_t now = frame_clock(sk_self);
    // The console compared the sum stamp + 1500 with the clock, which wraps first; the time
    // since the stamp does not (time_passed).
    if (!time_passed(now, GET(AUTO_STEP_STAMPS, 0), MODEL_REQUEST_DELAY)) return;
    post_event(sk_self, EVENT_LOAD_REQUEST);
    PUT(AUTO_STEP_STAMPS, 0, frame_clock(sk_self));
    CHARGE(2);
}

// The showcase bound to the next race's track model; a registry slot of 0 or below, or a cup
// without a next race, binds nothing.
void F_8008e230(void) { ENTRY(8008e230);
    R[4] = TRACK_MODEL_NAME;
    CHARGE(2);
    CALL(80081124);
    uint32_t slot = R[2] & 0xFF;
    uint32_t c = next_track(profile_of(0));
    CHARGE(4);
    if ((int32_t)(int8_t)slot <= 0 || c == NONE) return;
    system_service(sk_self, widgets::SERVICE_SHOWCASE_BIND, slot, GET(TRACK_VARIANT_TABLE, c));
}

// One frame of layout 5's timed transition.
void F_8008e2e8(void) { ENTRY(8008e2e8);
    R[4] = cup_layout();
    R[5] = CUP_LAYOUT;
    CHARGE(3);
    CALL(80082e48);
}

// The draw step.
void F_8008e310(void) { ENTRY(8008e310);
    frame_begin(sk_self, true);
    uint32_t cursor = GET(CUP_MENU_CURSOR), item = NONE, record = cursor;
    CHARGE(4);
    if (cursor == ROW_LOADSAVE) {
        item = 6;
        record = NONE;
    } else if (cursor == ROW_OPTIONS) {
        record = 3;
    } else if (cursor == ROW_CUP) {
        item = 5;
        record = NONE;
    }
    draw_layout(sk_self, cup_layout(), item, record, GET(FADE_LEAVING));
    CHARGE(3);
    if (GET(MODEL_READY, 0) != 0) {
        uint32_t args[5] = {0, 0, 0, 0, 0};
        for (uint32_t i = 0; i < 4; i++) args[1 + i] = GET(CAR_DRAWING_BLOCKS, i);
        outgoing o = arguments_open(args, 5);
        CALL(80084bcc);
        arguments_close(o);
    } else {
        CHARGE(3);
        if (GET(MODEL_LOADING, 0) != 0) {
            PUT(MODEL_READY, 0, system_service(sk_self, SERVICE_CAR_LOAD_STEP, 0) & 0xFF);
            CHARGE(3);
            if (GET(MODEL_READY, 0) != 0) {
                PUT(CAR_DATA_PRESENT, 0, 0);
                PUT(MODEL_LOADING, 0, 0);
                CHARGE(4);
                place_model(sk_self, GET(CUP_MENU_CURSOR) == ROW_CAR ? MODEL_ON_CAR_ROW : MODEL_HOME);
                CHARGE(2);
                CALL(8008b9d0);
            }
        }
    }
    CHARGE(4);
    if (GET(CAR_DATA_PRESENT, 0) != 0 && GET(FADE_LEAVING) == 0)
        system_service(sk_self, SERVICE_CAR_PICTURE, 0, CATALOGUE_PICTURE_X, CATALOGUE_PICTURE_Y);
    CHARGE(2);
    CALL(800859ac);
    CHARGE(3);
    if (GET(FADE_LEAVING) == 0) call1(sk_self, &psx_fn_800867cc, CUP_MENU_CAPTION);
    frame_end(sk_self);
}

// Does nothing.
void F_8008e6cc(void) { ENTRY(8008e6cc);
    CHARGE(2);
}

// The text step: the shell's hook first (it holds the load/save choice in the new look),
// then player 1's name, car, the next track, the cup, the load/save choice, the race count,
// the standing and the track's two words. A cup without a next race shows the placeholder
// where the track's texts would be.
void F_8008e8e0(void) { ENTRY(8008e8e0);
    skc_menu_lock_loadsave();
    uint32_t sp = frame_open(TEXT_FRAME), work = sp + WORK_AT;
    uint32_t layout = cup_layout(), profile = profile_of(0);
    uint32_t c = next_track(profile);
    uint32_t cup_number = GET(PROFILE_CUP, profile), races = GET(PROFILE_CUP_RACES, profile);
    CHARGE(8);
    write_item(sk_self, layout, 0, profile + PROFILE_NAME, 273, 122, NAME_STYLE);
    profile = profile_of(0);
    uint32_t names = car_catalog_relocate(CAR_DISPLAY_NAME_TABLE);
    write_item(sk_self, layout, 2, LW(names + 4 * GET(PROFILE_CAR, profile)), 273, 238, CAR_STYLE);
    write_item(sk_self, layout, 4, c == NONE ? PLACEHOLDER_TEXT : GET(TRACK_CAPTION_TABLE, c), 505, 280, NAME_STYLE);
    // The cup names are three words; a cup past them has no name.
    write_item(sk_self, layout, 5, cup_number < CUPS ? GET(CUP_NAME_TABLE, cup_number) : PLACEHOLDER_TEXT, 23, 342,
               ROW_STYLE);
    write_item(sk_self, layout, 6, text_line(GET(LOADSAVE_CAPTION_LINES, GET(CUP_MENU_LOADSAVE))), 23, 274, ROW_STYLE);
    const format_argument count[4] = {text_argument(text_line(LINE_RACE)), number_argument((races + 1) & 0xFF),
                                      text_argument(text_line(LINE_OF)), number_argument(cup_length(cup_number))};
    write_item(sk_self, layout, 1, format_texts(sk_self, work, BUFFER_32_KEEP, CUP_RACE_COUNT_FORMAT, 4, count), 410,
               128, INFO_STYLE);
    uint32_t standing_text;
    CHARGE(2);
    if (races > 0) {
        R[4] = 0;
        CHARGE(2);
        CALL(8008de60);
        uint32_t standing = (R[2] + 1) & 0xFF;
        standing_text = format2(sk_self, work, BUFFER_32_KEEP, NAME_NUMBER_FORMAT, text_argument(text_line(LINE_STANDING)),
                                number_argument(standing));
    } else {
        standing_text = format1(sk_self, work, BUFFER_32_KEEP, CUP_TEXT_FORMAT, text_argument(text_line(LINE_NO_STANDING)));
    }
    write_item(sk_self, layout, 3, standing_text, 410, 158, INFO_STYLE);
    const uint32_t word_lines[2] = {LINE_WORD_A, LINE_WORD_B};
    for (uint32_t k = 0; k < 2; k++) {
        uint32_t text = PLACEHOLDER_TEXT;
        if (c != NONE) {
            uint32_t word = k == 0 ? GET(CUP_TRACK_WORD_TABLE_A, c) : GET(CUP_TRACK_WORD_TABLE_B, c);
            text = format2(sk_self, work, BUFFER_32_KEEP, CUP_PAIR_FORMAT, text_argument(text_line(word_lines[k])),
                           text_argument(word));
        }
        write_item(sk_self, layout, 7 + k, text, 410, 188 + 30 * k, INFO_STYLE);
        BACKEDGE(3);
    }
    frame_close(sp, TEXT_FRAME);
    CHARGE(2);
}

// Layout 5's texts re-placed with their arrival positions.
void F_8008edac(void) { ENTRY(8008edac);
    call1(sk_self, &psx_fn_800831ec, cup_layout());
}

// Layout 5's texts re-placed at their homes.
void F_8008edd4(void) { ENTRY(8008edd4);
    call1(sk_self, &psx_fn_80083278, cup_layout());
}

// The reset: cursor 0, not entered.
void F_8008ee64(void) { ENTRY(8008ee64);
    PUT(CUP_MENU_CURSOR, 0);
    PUT(CUP_MENU_ENTERED, 0);
    CHARGE(4);
}

// The leave step: layout 5 slid out, the preview emptied, the turntable stopped, then the
// fade down.
void F_8008ee74(void) { ENTRY(8008ee74);
    call1(sk_self, &psx_fn_800831bc, cup_layout());
    call1(sk_self, &psx_fn_80084928, 0);
    CHARGE(2);
    CALL(800858ec);
    PUT(FADE_MODE, FADE_DOWN_MODE);
    PUT(FADE_LEAVING, 1);
    CHARGE(4);
}

// Does nothing.
void F_8008eeb4(void) { ENTRY(8008eeb4);
    CHARGE(2);
}

// The front-end frame and its drawing primitives: the menu camera's base transform, the
// frame's begin and end, the single-character drawer, a model drawn at a plane position with
// its rotation and size (scaled with its depth so that it keeps its screen place), a
// layout's 3D objects, and the four glyph-string drawers (text items, labels, options,
// marker rows).
#include "recomp/game/widgets/menu_transform.h"

using namespace widgets;

namespace {

// Frame begin: black, the frame flag, the menu projection (distances 48 and 5000 in 20.12,
// a field of view of pi / 3 in radians x 4096).
constexpr uint32_t NEAR_DISTANCE = 0x30000, FAR_DISTANCE = 0x1388000, FIELD_OF_VIEW = 4289;
constexpr uint32_t CHARACTER_LINE_OFFSET = 8; // a character stands on line y / 2 - 8
constexpr uint32_t CHARACTER_FIFTH = 1;       // the byte the toolkit hands the text drawer

// The base transform's frame: the step record, the scratch, ra.
constexpr uint32_t BASE_FRAME = 88;
constexpr uint32_t BASE_STEP = 16, BASE_SCRATCH = 48, BASE_SAVED_RA = 80;
// The model drawer's frame: the outgoing area, M, the factor record, the scratch, ra.
constexpr uint32_t MODEL_FRAME = 120;
constexpr uint32_t MODEL_M = 16, MODEL_B = 48, MODEL_SCRATCH = 80, MODEL_SAVED_RA = 112;

// The marker rows' fixed advance.
constexpr int32_t PERCENT = 100;

// Draws `n` glyphs of a string through the character drawer (the count re-read through
// `count` before every further glyph).
template <typename Count>
void draw_glyphs(uint32_t sk_self, uint32_t glyphs, Count count, uint32_t font, uint32_t fifth, uint32_t red,
                 uint32_t green, uint32_t blue) {
    for (uint32_t i = 0; i < count(); i++) {
        uint32_t g = glyph_at(glyphs, i);
        draw_character(sk_self, GET(MENU_GLYPH_CODE, g), font, GET(MENU_GLYPH_X, g), GET(MENU_GLYPH_Y, g), fifth, red,
                       green, blue);
        BACKEDGE(8);
    }
    CHARGE(2);
}

} // namespace

// The base transform into the record a0: identity rotation, translation (0, 0, -3547136),
// made as the identity times the camera step.
void F_80083710(void) { ENTRY(80083710);
    uint32_t m = R[4];
    uint32_t sp = frame_open(BASE_FRAME);
    frame_save(sp, BASE_SAVED_RA, 31);
    transform_set(m, ONE, 0, 0, 0);
    transform_set(sp + BASE_STEP, ONE, 0, 0, -CAMERA_DISTANCE);
    transform_multiply(sk_self, m, sp + BASE_STEP, sp + BASE_SCRATCH);
    frame_restore(sp, BASE_SAVED_RA, 31);
    frame_close(sp, BASE_FRAME);
    CHARGE(4);
}

// Begins a front-end frame: black clear colour, the frame flag, the menu projection.
void F_800838fc(void) { ENTRY(800838fc);
    system_service(sk_self, SERVICE_CLEAR_COLOUR, 0, 0, 0);
    system_service(sk_self, SERVICE_FRAME_FLAG);
    system_service(sk_self, SERVICE_MENU_PROJECTION, NEAR_DISTANCE, FAR_DISTANCE, FIELD_OF_VIEW);
    CHARGE(2);
}

// Ends the front-end frame; v0 = system service +160's answer.
void F_800839f8(void) { ENTRY(800839f8);
    RETURN(system_service(sk_self, SERVICE_FRAME_END), 2);
}

// Draws the character a0 at (a2, a3) in the colour of the stack words +20, +24, +28 (the font
// a1 and the fifth word are handed on unread): the text colour, then the character on line
// y / 2 - 8.
void F_80083a20(void) { ENTRY(80083a20);
    uint32_t caller = R[29];
    uint32_t code = R[4] & 0xFF, font = R[5] & 0xFF, x = R[6], y = R[7];
    uint32_t red = stack_argument(caller, 1) & 0xFF, green = stack_argument(caller, 2) & 0xFF;
    uint32_t blue = stack_argument(caller, 3) & 0xFF;
    CHARGE(8);
    system_service(sk_self, SERVICE_TEXT_COLOUR, red, green, blue);
    const uint32_t args[5] = {font, code, x, (uint32_t)((int32_t)y / 2) - CHARACTER_LINE_OFFSET, CHARACTER_FIFTH};
    outgoing o = arguments_open(args, 5);
    CHARGE(2);
    CALL_AT(SYSTEM_SERVICE_TABLE + SERVICE_CHAR_DRAW);
    arguments_close(o);
    CHARGE(2);
}

// Draws the model of showcase slot a0 at the plane position (a1, a2, a3), turned by the stack
// words +16, +20, +24 (radians x 4096, about x, then y, then z) and sized by +28 (4096 = its
// own size); the position and size grow with the depth so that the model keeps its screen
// place.
void F_80083ac0(void) { ENTRY(80083ac0);
    uint32_t caller = R[29];
    uint32_t slot = R[4], x = R[5], y = R[6], z = R[7];
    uint32_t ax = stack_argument(caller, 0), ay = stack_argument(caller, 1), az = stack_argument(caller, 2);
    uint32_t scale = stack_argument(caller, 3);
    uint32_t sp = frame_open(MODEL_FRAME);
    frame_save(sp, MODEL_SAVED_RA, 31);
    uint32_t m = sp + MODEL_M, b = sp + MODEL_B, scratch = sp + MODEL_SCRATCH;
    CHARGE(10);
    transform_base(sk_self, m);
    int32_t s = (int32_t)((uint32_t)CAMERA_DISTANCE - z) / DEPTH_UNIT;
    int32_t k = (int16_t)(uint16_t)fx_product((uint32_t)s, scale);
    CHARGE(8);
    transform_set(b, ONE, (int32_t)fx_product((uint32_t)s, x), (int32_t)fx_product((uint32_t)s, y), (int32_t)z);
    transform_multiply(sk_self, m, b, scratch);
    transform_set(b, k, 0, 0, 0);
    transform_rotate(m, b);
    transform_axis(sk_self, &psx_fn_800a8168, b, turn_units(ax));
    transform_rotate(m, b);
    transform_axis(sk_self, &psx_fn_800a9dd8, b, turn_units(ay));
    transform_rotate(m, b);
    transform_axis(sk_self, &psx_fn_800a8308, b, turn_units(az));
    transform_rotate(m, b);
    transform_use(sk_self, m);
    R[4] = slot & 0xFF;
    CHARGE(2);
    CALL(80083688);
    frame_restore(sp, MODEL_SAVED_RA, 31);
    frame_close(sp, MODEL_FRAME);
    CHARGE(4);
}

// Draws every 3D object of the layout a0 at its state's position, rotation and scale, its
// model the registry's slot for its name (none: the transform is set, nothing drawn). The
// main menu's layout draws none.
void F_8008429c(void) { ENTRY(8008429c);
    uint32_t layout = R[4];
    CHARGE(3);
    if (layout == MAIN_MENU_LAYOUT) return;
    for (uint32_t i = 0; (i & 0xFF) < layout_object_count(layout); i++) {
        R[4] = GET(OBJECT_NAME, object_entry_at(layout, i & 0xFF));
        CHARGE(6);
        CALL(800811d0);
        uint32_t slot = R[2] & 0xFF, state = object_state_at(layout, i & 0xFF);
        // t x 4096 / 100 without losing the fraction: 100 -> 4096, 150 -> 6144, 33 -> 1351.
        int32_t t = (int32_t)GET(STATE_SCALE, state);
        int32_t scale = (t / PERCENT) * ONE + ((t % PERCENT) * 16777216) / 409600;
        const uint32_t args[8] = {slot,
                                  GET(STATE_POSITION, state, 0),
                                  GET(STATE_POSITION, state, 1),
                                  GET(STATE_POSITION, state, 2),
                                  GET(STATE_ROTATION, state, 0),
                                  GET(STATE_ROTATION, state, 1),
                                  GET(STATE_ROTATION, state, 2),
                                  (uint32_t)scale};
        outgoing o = arguments_open(args, 8);
        CHARGE(14);
        CALL(80083ac0);
        arguments_close(o);
        BACKEDGE(3);
    }
    CHARGE(2);
}

// Draws the text item a0's glyphs: highlighted (a1) in grey at the level a2, else in the
// item's colour; the item's font kind handed on.
void F_800843e0(void) { ENTRY(800843e0);
    uint32_t item = R[4], highlight = R[5] & 0xFF, level = R[6] & 0xFF;
    uint32_t red = highlight ? level : GET(ITEM_COLOUR, item, 0), green = highlight ? level : GET(ITEM_COLOUR, item, 1);
    uint32_t blue = highlight ? level : GET(ITEM_COLOUR, item, 2);
    CHARGE(10);
    draw_glyphs(sk_self, GET(ITEM_GLYPHS, item), [item] { return item_glyph_count(item); }, GET(ITEM_FONT, item),
                highlight, red, green, blue);
}

// Draws the label a0's glyphs in its own colour.
void F_800844e4(void) { ENTRY(800844e4);
    const auto label = guest_view_at<20>(R[4]);
    CHARGE(5);
    draw_glyphs(sk_self, GET(LABEL_GLYPHS, label), [label] { return label_glyph_count(label); }, 1, 0,
                GET(LABEL_COLOUR, label, 0), GET(LABEL_COLOUR, label, 1), GET(LABEL_COLOUR, label, 2));
}

// Draws the option a0's glyphs: highlighted (the fifth argument) in grey at the level (the
// seventh), else in the colour a1..a3.
void F_80084584(void) { ENTRY(80084584);
    uint32_t caller = R[29];
    uint32_t option = R[4], highlight = stack_argument(caller, 0) & 0xFF, level = stack_argument(caller, 2) & 0xFF;
    uint32_t red = highlight ? level : R[5] & 0xFF, green = highlight ? level : R[6] & 0xFF;
    uint32_t blue = highlight ? level : R[7] & 0xFF;
    CHARGE(10);
    draw_glyphs(sk_self, GET(LABEL_GLYPHS, option), [option] { return label_glyph_count(option); }, 0, highlight, red,
                green, blue);
}

// Draws marker row a1 of the layout a0: its characters 15 apart, centred between its left
// and right x, in its colour; the flag a2 is handed on. A row without a buffer (a failed
// allocation) draws nothing: the console read its characters from guest address 0.
void F_80084690(void) { ENTRY(80084690);
    uint32_t row = row_at(R[4], R[5] & 0xFF), flag = R[6] & 0xFF;
    uint32_t text = GET(ROW_TEXT, row);
    int32_t count = (int32_t)GET(ROW_LENGTH, row);
    CHARGE(6);
    if (count <= 0 || text == 0) return;
    int32_t left = (int32_t)GET(ROW_LEFT, row), right = (int32_t)GET(ROW_RIGHT, row);
    int32_t x0 = (left + right) / 2 - (count * ROW_ADVANCE) / 2;
    uint32_t y = GET(ROW_Y, row);
    uint32_t red = GET(ROW_COLOUR, row, 0), green = GET(ROW_COLOUR, row, 1), blue = GET(ROW_COLOUR, row, 2);
    CHARGE(12);
    for (int32_t i = 0; i < (int32_t)GET(ROW_LENGTH, row); i++) {
        draw_character(sk_self, LBU(text + (uint32_t)i), 0, (uint32_t)(x0 + ROW_ADVANCE * i), y, flag, red, green, blue);
        BACKEDGE(6);
    }
    CHARGE(2);
}

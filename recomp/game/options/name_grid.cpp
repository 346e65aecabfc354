// The name entry grid: a new player's name (mode 0), a card name (mode 2) or a progress
// password (mode 3) typed into the profile name buffer by moving a cursor over seven columns
// of cells: the characters of a text file, then delete, space (not for a password) and end.
// The cursor is a 3D object of the grid's layout moved to the cell's place.
#include "recomp/game/options/options_shared.h"

using namespace options;

namespace {

constexpr uint32_t MODE_NEW_PLAYER = 0, MODE_CARD_NAME = 2, MODE_PASSWORD = 3;
constexpr uint32_t NAME_MAX = 10, PASSWORD_MAX = 20;
constexpr uint32_t NO_SPACE_CELL = 255;
constexpr uint32_t COLUMNS = 7;

// The grid's 49 places; the end cell always takes the last, the other cells the places of
// their indexes, so the grid holds 46 characters with a space cell and 47 without.
constexpr uint32_t PLACES = 49, END_PLACE = PLACES - 1;
constexpr uint32_t MAX_CHARACTERS = PLACES - 3, MAX_PASSWORD_CHARACTERS = PLACES - 2;

// Events.
constexpr uint32_t EVENT_NEW_PLAYER_DONE = 126, EVENT_CARD_NAME_DONE = 127, EVENT_PASSWORD_DONE = 128;
constexpr uint32_t EVENT_END_CELL = 129, EVENT_TEXT_SHOWN = 130;

// Texts and their places.
constexpr uint32_t LINE_PLAYER_1 = 102, LINE_PLAYER_2 = 103, LINE_PASSWORD = 238, LINE_END_CELL = 101;
constexpr uint32_t CAPTION_X = 167, CAPTION_Y = 194;
constexpr uint32_t TEXT_X = 435, TEXT_Y = 380, FIRST_LINE_Y = 365, SECOND_LINE_Y = 395;
constexpr uint32_t END_LABEL_RISE = 16;
constexpr item_style END_LABEL{0, 0, 1, 1, 247, 220, 7};
constexpr uint32_t ITEM_GRID_CAPTION = 0, ITEM_NAME_TEXT = 1, ITEM_SECOND_LINE = 2, ITEM_END_CELL_LABEL = 3;

// The cells' glyphs and colours.
constexpr uint32_t GLYPH_DELETE = 154, GLYPH_SPACE = 155, GLYPH_STYLE = 1;
constexpr uint32_t GLYPH_LEFT = 5, GLYPH_UP = 4;
constexpr uint32_t CURSOR_SHADE = 240;
constexpr uint32_t CELL_RED = 247, CELL_GREEN = 222, CELL_BLUE = 7;

// The confirm's frame: home slots, then a password's two lines of 10 characters and ends.
constexpr uint32_t LINE_ROOM = 12;
constexpr uint32_t SHOW_FRAME = 16 + 2 * LINE_ROOM;
constexpr uint32_t SHOW_FIRST = 16, SHOW_SECOND = 16 + LINE_ROOM;
constexpr uint32_t SPACE = 32;

inline uint32_t grid_layout(void) { return layout_at(SCREEN_GRID); }
inline uint32_t grid_byte(const guest_var<uint8_t>& v) {
    CHARGE(2);
    return GET(v);
}

// The place of cell c: the end cell's is the last.
inline uint32_t place_of(uint32_t c) { return c == grid_byte(GRID_END_CELL) ? END_PLACE : c; }

// Moves the cursor object to cell c's place.
void place_cursor(uint32_t sk_self, uint32_t c) {
    uint32_t place = place_of(c);
    R[4] = GET(GRID_PLACE_X, place);
    R[5] = GET(GRID_PLACE_Y, place);
    CHARGE(5);
    CALL(80097c88);
}

// Moves the cursor to cell c and its object there.
void move_to(uint32_t sk_self, uint32_t c) {
    PUT(GRID_CURSOR, c);
    CHARGE(2);
    place_cursor(sk_self, c);
}

inline uint32_t string_length(uint32_t sk_self, uint32_t s) {
    R[4] = s;
    CHARGE(3);
    CALL(800a5ec0);
    return R[2];
}

// A mode's enter: the characters loaded (a missing file posts 11 and leaves only the special
// cells), the buffer emptied (mode 0: the player's name), and the cells set.
void mode_enter(uint32_t sk_self, uint32_t mode, uint32_t characters_name) {
    R[4] = characters_name;
    CHARGE(3);
    CALL(8007fd44);
    uint32_t n = R[2] & 0xFF;
    PUT(GRID_CELL_COUNT, n);
    CHARGE(3);
    if (n == 0) post_event(sk_self, EVENT_STEP_FAILED);
    // The console placed the cells of a longer set on the words past the place tables and
    // wrapped the cell count: the set is cut to what the grid holds.
    uint32_t most = mode == MODE_PASSWORD ? MAX_PASSWORD_CHARACTERS : MAX_CHARACTERS;
    if (n > most) {
        psx_log("options: the grid's character file has %u characters, the grid holds %u; cut\n", n, most);
        n = most;
    }
    CHARGE(2);
    CALL(80095dc8);
    if (mode == MODE_NEW_PLAYER) {
        uint32_t profile = profile_of(acting_player());
        // A name field without its end ran on over the profile's car words.
        if (profile != 0) copy_cut(sk_self, NAME_BUFFER, profile + PROFILE_NAME, PROFILE_NAME_MAX);
        CHARGE(2);
    }
    bool space = mode != MODE_PASSWORD;
    uint32_t count = n + (space ? 3 : 2);
    PUT(GRID_MAX_LENGTH, mode == MODE_PASSWORD ? PASSWORD_MAX : NAME_MAX);
    PUT(GRID_MODE, mode);
    PUT(GRID_DELETE_CELL, n);
    PUT(GRID_SPACE_CELL, space ? n + 1 : NO_SPACE_CELL);
    PUT(GRID_END_CELL, count - 1);
    // The console never reset the remembered cell: after a longer set an up move from the end
    // cell could leave the cells, and a confirm there appended stale bytes.
    PUT(GRID_REMEMBERED_CELL, 0);
    PUT(GRID_CELL_COUNT, count);
    CHARGE(14);
}

// The text shown: up to 10 characters as one line; a password's 20 as two lines of 10.
void show_text(uint32_t sk_self) {
    uint32_t layout = grid_layout();
    CHARGE(3);
    if (grid_byte(GRID_MAX_LENGTH) <= NAME_MAX) {
        write_item(sk_self, layout, ITEM_NAME_TEXT, NAME_BUFFER, TEXT_X, TEXT_Y, WHITE_TEXT);
        write_item(sk_self, layout, ITEM_SECOND_LINE, PLACEHOLDER_TEXT, TEXT_X, TEXT_Y, WHITE_TEXT);
        return;
    }
    uint32_t sp = frame_open(SHOW_FRAME);
    uint32_t length = grid_byte(GRID_TEXT_LENGTH);
    for (uint32_t i = 0; i < NAME_MAX; i++) {
        SB(sp + SHOW_FIRST + i, i < length ? LBU(NAME_BUFFER + i) : 0);
        SB(sp + SHOW_SECOND + i, i + NAME_MAX < length ? LBU(NAME_BUFFER + NAME_MAX + i) : 0);
        BACKEDGE(8);
    }
    SB(sp + SHOW_FIRST + NAME_MAX, 0);
    SB(sp + SHOW_SECOND + NAME_MAX, 0);
    write_item(sk_self, layout, ITEM_NAME_TEXT, sp + SHOW_FIRST, TEXT_X, FIRST_LINE_Y, WHITE_TEXT);
    write_item(sk_self, layout, ITEM_SECOND_LINE, sp + SHOW_SECOND, TEXT_X, SECOND_LINE_Y, WHITE_TEXT);
    frame_close(sp, SHOW_FRAME);
}

// Draws cell i's glyph at its place in its colour.
void draw_cell(uint32_t sk_self, uint32_t i, uint32_t cursor) {
    uint32_t shade = i == cursor;
    system_service(sk_self, widgets::SERVICE_TEXT_COLOUR, shade ? CURSOR_SHADE : CELL_RED,
                   shade ? CURSOR_SHADE : CELL_GREEN, shade ? CURSOR_SHADE : CELL_BLUE);
    uint32_t glyph = i == grid_byte(GRID_DELETE_CELL)  ? GLYPH_DELETE
                     : i == grid_byte(GRID_SPACE_CELL) ? GLYPH_SPACE
                                                       : GET(SECOND_TEXT_CHARACTERS, i);
    const uint32_t args[5] = {0, glyph, (uint32_t)GET(GRID_PLACE_X, i) - GLYPH_LEFT,
                              (uint32_t)GET(GRID_PLACE_Y, i) - GLYPH_UP, GLYPH_STYLE};
    widgets::outgoing o = widgets::arguments_open(args, 5);
    CHARGE(8);
    CALL_AT(SYSTEM_SERVICE_TABLE + widgets::SERVICE_CHAR_DRAW);
    widgets::arguments_close(o);
}

} // namespace

// Mode 0, a new player's name: up to 10 characters, starting from the player's name.
void F_80097af8(void) { ENTRY(80097af8); mode_enter(sk_self, MODE_NEW_PLAYER, GRID_CHARACTERS_NAME); }

// Mode 2, a card name: up to 10 characters, starting empty.
void F_80097b98(void) { ENTRY(80097b98); mode_enter(sk_self, MODE_CARD_NAME, GRID_CHARACTERS_NAME); }

// Mode 3, a password: up to 20 characters of its own set, no space cell, starting empty.
void F_80097c10(void) { ENTRY(80097c10); mode_enter(sk_self, MODE_PASSWORD, PASSWORD_CHARACTERS_NAME); }

// Moves the grid's cursor object to pixel (a0, a1) of the 640 x 480 screen: its target on
// the menu plane, from the place on the 0..1000 virtual screen. Without the object nothing
// moves.
void F_80097c88(void) { ENTRY(80097c88);
    int32_t x = (int32_t)R[4], y = (int32_t)R[5];
    uint32_t layout = grid_layout();
    uint32_t k = find_object(sk_self, layout, GRID_CURSOR_MODEL);
    CHARGE(3);
    if (k == NONE) return;
    int32_t xv = (int32_t)(((int64_t)(int32_t)((uint32_t)x * 4096u) / 640 * 4096000) >> 24);
    int32_t yv = (int32_t)(((int64_t)(int32_t)((uint32_t)y * 4096u) / 480 * 4096000) >> 24);
    CHARGE(12);
    uint32_t state = widgets::object_state_at(layout, k);
    PUT(STATE_TARGET, state, 0, plane_x(sk_self, (uint32_t)xv));
    PUT(STATE_TARGET, state, 1, plane_y(sk_self, (uint32_t)yv));
    CHARGE(4);
}

// Re-measures the grid layout's texts.
void F_80097e0c(void) { ENTRY(80097e0c);
    R[4] = grid_layout();
    CHARGE(3);
    CALL(80083278);
}

// Enter: the fade up, the layout, the cursor on cell 0 and the text's count restarted (the
// buffer keeps its text), the backdrop, the caption, the text, the end cell's label, and the
// captions' scroll.
void F_80097ffc(void) { ENTRY(80097ffc);
    uint32_t layout = grid_layout();
    CHARGE(2);
    CALL(8008ad7c);
    R[4] = layout;
    CHARGE(3);
    CALL(8008318c);
    PUT(GRID_TEXT_LENGTH, 0);
    PUT(GRID_CURSOR, 0);
    CHARGE(4);
    place_cursor(sk_self, 0);
    bool password = grid_byte(GRID_MODE) == MODE_PASSWORD;
    R[4] = password ? PASSWORD_BACKDROP_NAME : GRID_BACKDROP_NAME;
    CHARGE(4);
    CALL(8008aef0);
    uint32_t caption = password ? LINE_PASSWORD : acting_player() == 0 ? LINE_PLAYER_1 : LINE_PLAYER_2;
    write_item(sk_self, layout, ITEM_GRID_CAPTION, text_line(caption), CAPTION_X, CAPTION_Y, WHITE_LABEL);
    write_item(sk_self, layout, ITEM_NAME_TEXT, NAME_BUFFER, TEXT_X, TEXT_Y, WHITE_TEXT);
    write_item(sk_self, layout, ITEM_SECOND_LINE, PLACEHOLDER_TEXT, TEXT_X, TEXT_Y, WHITE_TEXT);
    write_item(sk_self, layout, ITEM_END_CELL_LABEL, text_line(LINE_END_CELL), (uint32_t)GET(GRID_PLACE_X, END_PLACE),
               2 * (uint32_t)GET(GRID_PLACE_Y, END_PLACE) - END_LABEL_RISE, END_LABEL);
    R[4] = caption_record(CAPTIONS_GRID);
    CHARGE(3);
    CALL(80086638);
}

// Finish: mode 0 gives the player's profile its defaults, the typed name and its password
// text (126); mode 2 posts 127, mode 3 128.
void F_80098204(void) { ENTRY(80098204);
    uint32_t mode = grid_byte(GRID_MODE);
    CHARGE(2);
    if (mode == MODE_CARD_NAME) {
        post_event(sk_self, EVENT_CARD_NAME_DONE);
        return;
    }
    if (mode == MODE_PASSWORD) {
        post_event(sk_self, EVENT_PASSWORD_DONE);
        return;
    }
    uint32_t p = acting_player();
    uint32_t profile = profile_of(p);
    if (profile == 0) {
        psx_log("options: player %u has no profile; the new name is not stored\n", p + 1);
    } else {
        R[4] = profile;
        R[5] = p;
        CHARGE(4);
        CALL(80088474);
        // The console copied the 20-character buffer unbounded into the 12-byte name field,
        // over the car-unlock word that follows it: the name keeps at most 11 characters.
        copy_cut(sk_self, profile + PROFILE_NAME, NAME_BUFFER, PROFILE_NAME_MAX);
        R[4] = profile;
        R[5] = PASSWORD_TEXTS + 32 * p;
        CHARGE(4);
        CALL(8006a140);
    }
    post_event(sk_self, EVENT_NEW_PLAYER_DONE);
}

// Back: 127 in mode 2, else 126.
void F_80098390(void) { ENTRY(80098390);
    CHARGE(3);
    post_event(sk_self, grid_byte(GRID_MODE) == MODE_CARD_NAME ? EVENT_CARD_NAME_DONE : EVENT_NEW_PLAYER_DONE);
}

// Input: back and start; confirm below the longest text (at it only on delete and end); the
// moves that stay on the grid.
void F_80098400(void) { ENTRY(80098400);
    uint32_t c = grid_byte(GRID_CURSOR), end = grid_byte(GRID_END_CELL);
    uint32_t mask = MASK_BACK | MASK_START;
    CHARGE(4);
    if (grid_byte(GRID_TEXT_LENGTH) < grid_byte(GRID_MAX_LENGTH) || c == grid_byte(GRID_DELETE_CELL) || c == end)
        mask |= MASK_CONFIRM;
    if (c != 0) mask |= MASK_LEFT;
    if (c < grid_byte(GRID_CELL_COUNT) - 1) mask |= MASK_RIGHT;
    if (c != end) mask |= MASK_DOWN;
    if (c >= COLUMNS) mask |= MASK_UP;
    CHARGE(12);
    translate(sk_self, acting_player(), mask);
}

// One frame of the grid layout's timed transition.
void F_800984c8(void) { ENTRY(800984c8);
    R[4] = grid_layout();
    R[5] = SCREEN_GRID;
    CHARGE(4);
    CALL(80082e48);
}

// Draw: the frame, the fade, the layout (the end cell's label pulsing while the cursor is on
// it); unless the texts are hidden every cell's glyph but the end cell's, the cursor's in
// light grey, and the captions; the frame's end.
void F_800984f0(void) { ENTRY(800984f0);
    CHARGE(2);
    CALL(800838fc);
    CHARGE(2);
    CALL(8008adc0);
    uint32_t c = grid_byte(GRID_CURSOR);
    CHARGE(3);
    draw_layout(sk_self, grid_layout(), c == grid_byte(GRID_END_CELL) ? ITEM_END_CELL_LABEL : NONE, NONE,
                GET(FADE_LEAVING));
    CHARGE(3);
    if (GET(FADE_LEAVING) == 0) {
        for (uint32_t i = 0; i + 1 < grid_byte(GRID_CELL_COUNT); i++) {
            draw_cell(sk_self, i, c);
            BACKEDGE(4);
        }
        R[4] = caption_record(CAPTIONS_GRID);
        CHARGE(3);
        CALL(800867cc);
    }
    CHARGE(2);
    CALL(800839f8);
}

// Left: back one cell, not past cell 0.
void F_800986cc(void) { ENTRY(800986cc);
    uint32_t c = grid_byte(GRID_CURSOR);
    CHARGE(2);
    if (c != 0) move_to(sk_self, c - 1);
}

// Right: on one cell, from the last character or special cell onto the end cell.
void F_80098724(void) { ENTRY(80098724);
    uint32_t c = grid_byte(GRID_CURSOR), count = grid_byte(GRID_CELL_COUNT);
    CHARGE(4);
    if (c == count - 2) {
        move_to(sk_self, count - 1);
    } else if (c < count - 1) {
        move_to(sk_self, c + 1);
    }
}

// Up: from the end cell back to the cell the down move came from, else up one row from the
// second row on; the object placed at the cursor's cell in every case.
void F_800987b0(void) { ENTRY(800987b0);
    uint32_t c = grid_byte(GRID_CURSOR);
    CHARGE(3);
    if (c == grid_byte(GRID_END_CELL)) {
        c = grid_byte(GRID_REMEMBERED_CELL);
    } else if (c >= COLUMNS) {
        c -= COLUMNS;
    }
    move_to(sk_self, c);
}

// Down: one row down while that stays before the end cell; else onto the end cell, the cell
// remembered.
void F_80098824(void) { ENTRY(80098824);
    uint32_t c = grid_byte(GRID_CURSOR);
    CHARGE(4);
    if (c + COLUMNS < grid_byte(GRID_CELL_COUNT) - 1) {
        move_to(sk_self, c + COLUMNS);
        return;
    }
    PUT(GRID_REMEMBERED_CELL, c);
    CHARGE(2);
    move_to(sk_self, grid_byte(GRID_END_CELL));
}

// Confirm on the highlighted cell: delete drops the last character, a character or the space
// is appended below the longest text (a player's default caption is replaced), then the text
// is shown (130); the end cell posts 129.
void F_800988b0(void) { ENTRY(800988b0);
    uint32_t c = grid_byte(GRID_CURSOR);
    uint32_t length = grid_byte(GRID_TEXT_LENGTH);
    CHARGE(3);
    if (c == grid_byte(GRID_END_CELL)) {
        post_event(sk_self, EVENT_END_CELL);
        return;
    }
    if (c == grid_byte(GRID_DELETE_CELL)) {
        if (length == 0) length = string_length(sk_self, NAME_BUFFER) & 0xFF;
        CHARGE(2);
        if (length != 0) {
            length -= 1;
            SB(NAME_BUFFER + length, 0);
        }
    } else {
        bool is_default = strings_equal(sk_self, NAME_BUFFER, text_line(LINE_PLAYER_1)) ||
                          strings_equal(sk_self, NAME_BUFFER, text_line(LINE_PLAYER_2));
        CHARGE(2);
        if (is_default) {
            if (length == 0) {
                // The console cleared the first 10 bytes; a default caption of 11 characters
                // left its last one behind the typed text. The whole buffer is cleared.
                R[4] = NAME_BUFFER;
                R[5] = 0;
                R[6] = NAME_BUFFER.count - 1;
                CHARGE(5);
                CALL(800a435c);
            }
        } else {
            length = string_length(sk_self, NAME_BUFFER) & 0xFF;
        }
        CHARGE(3);
        if (length < grid_byte(GRID_MAX_LENGTH)) {
            SB(NAME_BUFFER + length, c == grid_byte(GRID_SPACE_CELL) ? SPACE : GET(SECOND_TEXT_CHARACTERS, c));
            length += 1;
            CHARGE(4);
        }
    }
    PUT(GRID_TEXT_LENGTH, length);
    CHARGE(2);
    show_text(sk_self);
    post_event(sk_self, EVENT_TEXT_SHOWN);
}

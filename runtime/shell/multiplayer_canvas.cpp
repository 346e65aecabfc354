// The lobby canvas: pictures, the page layout and its texts.
#include "runtime/shell/multiplayer_canvas.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/gfx/png_image.h"
#include "runtime/net/netplay.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/shell.h"
#include "runtime/shell/ui_text.h"

namespace {

// Paints the lobby into one CPU image that is kept and reused between redraws.
// multiplayer_menu_frame loads pictures and font on first use, copies the page's background over
// the canvas, lets draw_page (or a short loading page) write on top, then raises the version and
// clears the dirty flag. What is shown comes from multiplayer_menu, which also holds the canvas
// and pictures; the atlas and the version are private here. Names, lap counts and boot readiness
// come through multiplayer_canvas_hooks, which can be replaced.
constexpr size_t CANVAS_PIXELS = (size_t)MP_CANVAS_W * MP_CANVAS_H;
// Includes the terminating zero, so text_f cuts a longer result at 127 characters.
constexpr int TEXT_MAX = 128; // formatted texts
constexpr uint32_t WHITE = 0xFFFFFFFFu;

// Owned here. Null means there is no atlas, which is what mp_text tests to choose the bitmap font.
uint8_t* font_pixels;
int font_w, font_h;
uint32_t canvas_version;

const char* no_name(uint32_t) { return ""; }
const char* no_label(const room_info*, char* buffer) {
    buffer[0] = 0;
    return buffer;
}
int front_end_ready(void) { return 1; }
uint32_t lobby_laps(uint32_t, uint32_t laps) { return laps; }

// A picture into its entry: converted to the canvas format with alpha forced opaque. The
// pictures are assets beside the program, not part of it: one that is missing or of another
// size leaves a plain background and the lobby goes on.
void load_art(int index) {
    char path[64];
    std::snprintf(path, sizeof path, MP_ART_PATH_FORMAT, index + 1);
    // A reference to the menu's own pointer, so the buffer allocated below stays in the entry and
    // a later load reuses it.
    uint32_t*& art = multiplayer_menu.art[index];
    if (!art) art = static_cast<uint32_t*>(std::malloc(CANVAS_PIXELS * sizeof(uint32_t)));
    int w = 0, h = 0;
    uint8_t* px = art ? png_image_load(path, &w, &h) : nullptr;
    if (!art || !px || w != MP_CANVAS_W || h != MP_CANVAS_H) {
        std::fprintf(stderr, "multiplayer: missing or invalid %s (1920x1080 required)\n", path);
        // Without a buffer the entry stays null, and multiplayer_menu_frame paints the plain
        // colour itself.
        if (art)
            for (size_t i = 0; i < CANVAS_PIXELS; i++) art[i] = PC_PLAIN_BACKGROUND;
        // Covers both failures: a picture of the wrong size is released, and freeing null does
        // nothing.
        std::free(px);
        return;
    }
    for (size_t i = 0; i < CANVAS_PIXELS; i++) {
        const uint8_t* p = px + i * 4;
        // Four bytes per pixel, red first; the fourth is ignored. Bytes 12 34 56 (hex) become
        // 0xFF123456.
        art[i] = 0xFF000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
    std::free(px);
}

// Both edges are inclusive: 620..1086 clears 467 columns. Nothing is clipped, so the rectangle
// must lie inside the canvas.
void clear_window(uint32_t* canvas, int x0, int x1, int y0, int y1) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) canvas[(size_t)y * MP_CANVAS_W + (size_t)x] = MP_TRANSPARENT;
}

// Declared apart from its definition to carry the attribute: the compiler then checks the
// arguments from the 8th on against the format, the 7th.
void text_f(uint32_t* canvas, int x, int y, int size, int width, int highlight, const char* format, ...)
    __attribute__((format(printf, 7, 8)));
void text_f(uint32_t* canvas, int x, int y, int size, int width, int highlight, const char* format, ...) {
    char text[TEXT_MAX];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    mp_text(canvas, text, x, y, size, width, highlight);
}

// Never null, because the result also goes to text_f as a %s argument.
const char* car_name(uint32_t car) {
    const char* name = multiplayer_canvas_hooks.car_name(car);
    return name ? name : "";
}
const char* track_name(uint32_t track) {
    const char* name = multiplayer_canvas_hooks.track_name(track);
    return name ? name : "";
}
// The laps the race runs, which a custom track sets itself whatever the lobby's count.
uint32_t raced_laps(const multiplayer_menu_t& menu) {
    return multiplayer_canvas_hooks.track_laps(menu.track, menu.laps);
}

void draw_page(uint32_t* canvas) {
    const multiplayer_menu_t& menu = multiplayer_menu;
    const bool page1 = menu.page == MP_PAGE_OPEN;
    const bool joiner = menu.session_options.mode == NETPLAY_MODE_JOIN;
    // Cleared before any text is drawn, since clearing erases whatever is already in the
    // rectangle.
    clear_window(canvas, MP_CAR_WINDOW_X0, MP_CAR_WINDOW_X1, MP_CAR_WINDOW_Y0, MP_CAR_WINDOW_Y1);

    // MP_ROW_Y has five entries, so a page may have at most five rows.
    const uint32_t rows = multiplayer_menu_rows(menu.page);
    for (uint32_t row = 0; row < rows; row++) {
        const bool at = row == menu.cursor;
        if (at) mp_text(canvas, ">", 273, MP_ROW_Y[row], 32, 30, 1);
        const char* label = multiplayer_menu_row_label(menu.page, row, menu.connecting, menu.ready);
        mp_text(canvas, label, 304, MP_ROW_Y[row], 34, 252, at);
    }

    const bool mod_car = menu.car > GAME_CAR_LAST;
    mp_text(canvas, mod_car ? "YOUR CAR [MOD]" : "YOUR CAR", 630, 273, 25, 430, 0);
    mp_text(canvas, car_name(menu.car), 630, 547, 30, 440, 1);
    mp_text(canvas, "<  L1 / R1: VANILLA & MOD CARS  >", 630, 585, 20, 450, 0);

    const uint32_t count = menu.connected ? netplay_player_count() : 1;
    // The counts are unsigned, so the comparison comes before the subtraction: a full or overfull
    // room gives 0 instead of wrapping to a huge number. Before a connection only the local player
    // counts and AI takes the other places.
    const uint32_t ai = !menu.connected ? RACE_PLAYERS - 1 : count < RACE_PLAYERS ? RACE_PLAYERS - count : 0;
    text_f(canvas, 1145, 280, 28, 440, 0, "PLAYERS %u / %u (+ %u AI)", count, 6u, ai);
    text_f(canvas, 1145, 345, 25, 440, 1, "%s - %s", joiner ? "YOU (P2)" : "YOU (P1)",
           menu.ready ? "READY" : "CHOOSING");
    text_f(canvas, 1145, 380, 24, 440, 0, "%s%s", car_name(menu.car), mod_car ? " [MOD]" : "");
    if (menu.connected) {
        // A ready flag counts only for the options now in force. If the options move to revision 4
        // while the other player last reported 3, the line returns to CHOOSING until revision 4
        // arrives.
        const bool remote_ready = menu.remote.ready && menu.remote.options_revision == menu.options_revision;
        text_f(canvas, 1145, 450, 25, 440, 0, "%s - %s", joiner ? "HOST (P1)" : "PLAYER 2", remote_ready ? "READY" : "CHOOSING");
        // 64 bytes is the size the remote_car_label hook is promised.
        char label[64] = {};
        const char* remote = multiplayer_canvas_hooks.remote_car_label(&menu.remote, label);
        mp_text(canvas, remote ? remote : "", 1145, 485, 23, 440, 0);
        text_f(canvas, 1145, 525, 21, 440, 1, "%s  |  %u MS", netplay_is_p2p() ? "P2P ROLLBACK" : "RELAY ROLLBACK",
               netplay_ping_ms());
    } else {
        mp_text(canvas, page1 ? "CREATE MATCH" : "QUICK MATCH", 1145, 455, 24, 440, 1);
        const char* line = menu.connecting ? (page1 ? "WAITING FOR PLAYER TO JOIN..." : "SEARCHING FOR PLAYERS...")
                                        : (page1 ? "MATCH READY TO OPEN" : "QUICK MATCH OR CREATE MATCH");
        const bool typed = !page1 && menu.join_text[0];
        // The precision bounds the read to the field, leaving out its last byte. Typed text
        // replaces the general line chosen above.
        if (typed)
            text_f(canvas, 1145, 495, 21, 440, 0, "%s %.*s", menu.connecting ? "JOINING" : "QUICK MATCH JOINS",
                   MP_JOIN_TEXT_SIZE - 1, menu.join_text);
        else
            mp_text(canvas, line, 1145, 495, 21, 440, 0);
        // What a player on the local network types to join this match, or how to join one.
        if (page1 && menu.room_code[0])
            text_f(canvas, 1145, 525, 21, 440, 1, "ROOM CODE %.7s", menu.room_code);
        else if (!page1 && !menu.connecting)
            mp_text(canvas, "TYPE A ROOM CODE OR ADDRESS TO JOIN IT", 1145, 525, 21, 440, 0);
    }

    // The lower right panel has three forms: quick match help, a text for a custom track (numbers
    // from GAME_TRACK_COUNT up), or the window onto the game's own track preview.
    if (menu.page == MP_PAGE_MAIN || (!page1 && !menu.connected)) {
        mp_text(canvas, "ONLINE QUICK MATCH", 1145, 650, 30, 440, 0);
        mp_text(canvas, "AUTOMATIC MATCHMAKING", 1145, 705, 22, 440, 0);
        mp_text(canvas, "MOD CARS AUTO-COMPATIBLE", 1145, 750, 22, 440, 0);
        mp_text(canvas, "UP TO 6 RACERS (AI FILLS EMPTY)", 1145, 795, 22, 440, 0);
    } else if (menu.track >= (uint32_t)GAME_TRACK_COUNT) {
        mp_text(canvas, "CUSTOM MOD TRACK", 1145, 630, 26, 440, 0);
        mp_text(canvas, track_name(menu.track), 1145, 675, 28, 440, 1);
        mp_text(canvas, "BOTH PLAYERS MUST HAVE MAP", 1145, 725, 20, 440, 0);
    } else {
        // Must stay ahead of the status text below: a long status starting at x 630 can reach past
        // 1130 at y 850 and 880, inside this window, and would be erased by a later clear.
        clear_window(canvas, MP_TRACK_WINDOW_X0, MP_TRACK_WINDOW_X1, MP_TRACK_WINDOW_Y0, MP_TRACK_WINDOW_Y1);
    }

    if (menu.connected) {
        text_f(canvas, 630, 665, 24, 460, menu.cursor == MP_ROW_TRACK, "TRACK: %s  |  %u LAPS", track_name(menu.track),
               raced_laps(menu));
        mp_text(canvas, joiner ? "READY UP TO START THE RACE" : "HOST: LEFT/RIGHT ON TRACK TO CHANGE", 630, 705, 20, 460, 0);
    } else if (page1) {
        // This line shows both track and laps, so it lights up for either row.
        const bool on_track = menu.cursor == MP_ROW_TRACK || menu.cursor == MP_ROW_LAPS;
        text_f(canvas, 630, 665, 24, 460, on_track, "TRACK: %s  |  %u LAPS",
               track_name(menu.track), raced_laps(menu));
        mp_text(canvas, "ANY PLAYER USING QUICK MATCH WILL JOIN", 630, 705, 20, 460, 0);
    } else {
        text_f(canvas, 630, 665, 24, 460, 0, "EXHIBITION  |  %u LAPS", raced_laps(menu));
    }

    // The status is split at a fixed column, not at a word: 100 characters give a line of 78 and
    // one of 22.
    char first[MP_STATUS_LINE + 1];
    // Bounded by the field's size, so a status without a terminating zero is not read past its
    // end.
    const size_t length = strnlen(menu.status, sizeof menu.status);
    std::memcpy(first, menu.status, length < (size_t)MP_STATUS_LINE ? length : (size_t)MP_STATUS_LINE);
    first[length < (size_t)MP_STATUS_LINE ? length : (size_t)MP_STATUS_LINE] = 0;
    mp_text(canvas, first, 630, 850, 23, 950, 0);
    if (length > (size_t)MP_STATUS_LINE) {
        char rest[MP_STATUS_SIZE];
        std::memcpy(rest, menu.status + MP_STATUS_LINE, length - MP_STATUS_LINE);
        rest[length - MP_STATUS_LINE] = 0;
        mp_text(canvas, rest, 630, 880, 23, 950, 0);
    }
    mp_text(canvas, "ARROWS: SELECT / CHANGE    Z / ENTER / A: CHOOSE    ESC / B: BACK", 740, 1005, 22, 1150, 0);
}

} // namespace

// Initialised by position, so the order must follow the struct: car name, track name, laps, remote
// label, readiness. The two name hooks share a type, so swapping them would still compile.
multiplayer_canvas_hooks_t multiplayer_canvas_hooks = {no_name, no_name, lobby_laps, no_label, front_end_ready};

void multiplayer_canvas_hooks_set_defaults(void) {
    multiplayer_canvas_hooks = {no_name, no_name, lobby_laps, no_label, front_end_ready};
}

// Can be called again: canvas and picture buffers are reused and the atlas is replaced. Missing
// pictures or a missing atlas still return 1.
int multiplayer_canvas_load(void) {
    if (!multiplayer_menu.canvas) multiplayer_menu.canvas = static_cast<uint32_t*>(std::malloc(CANVAS_PIXELS * sizeof(uint32_t)));
    if (!multiplayer_menu.canvas) {
        std::fprintf(stderr, "multiplayer: out of memory for the lobby canvas\n");
        return 0;
    }
    load_art(0);
    load_art(1);
    std::free(font_pixels);
    font_pixels = ui_text_atlas_load("multiplayer", &font_w, &font_h);
    // Forces a repaint, as the canvas may be fresh memory or show the previous pictures and font.
    multiplayer_menu.dirty = 1;
    return 1;
}

const uint32_t* multiplayer_menu_frame(void) {
    multiplayer_menu_t& menu = multiplayer_menu;
    if (!menu.active) return nullptr;
    // After a failed allocation the canvas is still null, so the next call tries again.
    if (!menu.canvas && !multiplayer_canvas_load()) return nullptr;
    // Same pointer and unchanged version: nothing new to upload.
    if (!menu.dirty) return menu.canvas;
    const uint32_t* art = menu.art[multiplayer_menu_art()];
    // The full copy also removes the old texts and makes the previous windows opaque again.
    if (art)
        std::memcpy(menu.canvas, art, CANVAS_PIXELS * sizeof(uint32_t));
    else
        for (size_t i = 0; i < CANVAS_PIXELS; i++) menu.canvas[i] = PC_PLAIN_BACKGROUND;
    // Readiness is looked at only during a redraw, so whoever sets it must also set dirty, as
    // multiplayer_native_update does; otherwise the loading page would stay.
    if (multiplayer_vanilla && !multiplayer_canvas_hooks.native_ready()) {
        mp_text(menu.canvas, "LOADING GAME", 630, 350, 36, 910, 1);
        mp_text(menu.canvas, "PLEASE WAIT...", 630, 420, 29, 910, 0);
        mp_text(menu.canvas, "ESC / B: CANCEL", 630, 500, 26, 910, 0);
    } else {
        draw_page(menu.canvas);
    }
    canvas_version += 1;
    menu.dirty = 0;
    return menu.canvas;
}

uint32_t multiplayer_menu_version(void) { return canvas_version; }

int multiplayer_menu_art(void) { return multiplayer_menu.page == MP_PAGE_OPEN ? 0 : 1; }

// Null or empty text draws nothing. Without the atlas the size becomes a whole scale, rounded
// down: 34 / 16 gives 2 and 25 / 16 gives 1, so sizes should be 16 or more.
void mp_text(uint32_t* canvas, const char* text, int x, int y, int size, int max_width, int highlight) {
    if (!canvas || !text || !*text) return;
    if (font_pixels) {
        ui_text_hd(ui_text_target{canvas, MP_CANVAS_W, MP_CANVAS_H, font_pixels, font_w, font_h}, text, size, x, y,
                   max_width, highlight);
        return;
    }
    // The bitmap font keeps its cells whole: no fitting to the width.
    ov_text_scaled(canvas, MP_CANVAS_W, MP_CANVAS_H, x, y, text, highlight ? PC_BITMAP_HIGHLIGHT : WHITE, size / 16);
}

int multiplayer_canvas_atlas(void) { return font_pixels != nullptr; }

void multiplayer_canvas_forget(void) {
    std::free(multiplayer_menu.canvas);
    std::free(multiplayer_menu.art[0]);
    std::free(multiplayer_menu.art[1]);
    // The loader allocates only where it finds null, so leaving these set would make it write into
    // freed memory.
    multiplayer_menu.canvas = multiplayer_menu.art[0] = multiplayer_menu.art[1] = nullptr;
    std::free(font_pixels);
    font_pixels = nullptr;
    font_w = font_h = 0;
    canvas_version = 0;
}

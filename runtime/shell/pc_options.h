// The PC options page: a 1920 x 1080 picture drawn by the host over the paused game, with a
// main list of ten settings and two sub-pages, CONTROLS (62 rows of bindings and input
// options, keys and buttons bound by pressing them) and MODS (the custom track and the mod
// switches). Every change takes effect at once and is written to the settings file. The
// page opens from the game's options menu (its PC OPTIONS row) or with F1, and closes with
// Back on the main list or F1; while it is open the pacing holds the game and every
// keyboard and controller event comes here.
//
// Also the two drawing primitives of the host's 640 x 480 overlay pictures (an 8 x 16
// bitmap font), which the profile screen uses too, and the page's 640 x 480 form.
//
//   pc_options.cpp       rows, values and changes, events, opening and closing
//   pc_options_draw.cpp  the page picture, its HD text, the overlay primitives
//
// Main thread only.
#pragma once
#include <cstdint>

struct SDL_Window;
union SDL_Event;

// ---------------------------------------------------------------------------
// Figures
constexpr int PC_PAGE_W = 1920, PC_PAGE_H = 1080;
constexpr int PC_MAIN_ROWS = 10;
constexpr int PC_CONTROL_ROWS = 62;
constexpr int PC_VISIBLE_ROWS = 9;
// Rows of the main list that lead to the sub-pages, and the one with notes of its own.
constexpr int PC_MAIN_CONTROLS = 7, PC_MAIN_MODS = 8, PC_MAIN_ORIGINAL_ASSETS = 9;
constexpr int OV_W = 640, OV_H = 480;
constexpr int32_t PC_TRIGGER_BIND = 20000; // a trigger pulled further than this is bound
constexpr const char* PC_BACKGROUND_PATH = "resources/ui/screens/PC_OPTIONS.png";
constexpr const char* PC_FONT_ATLAS_PATH = "resources/fonts/DejaVu_HD.png";
constexpr uint32_t PC_PLAIN_BACKGROUND = 0xFF180400u;
constexpr uint32_t PC_BITMAP_HIGHLIGHT = 0xFFFFD030u;

// Row kinds
enum : int32_t {
    PC_ROW_NONE = 0,
    PC_ROW_WINDOW_SIZE = 1,
    PC_ROW_WINDOW_MODE = 2,
    PC_ROW_ASPECT = 3,
    PC_ROW_VSYNC = 4,
    PC_ROW_FRAME_RATE = 5,
    PC_ROW_PRESET = 6,
    PC_ROW_RESOLUTION = 7,
    PC_ROW_FILTER = 8,
    PC_ROW_DITHER = 9,
    PC_ROW_SCALING = 10,
    PC_ROW_P1_KEY = 11,
    PC_ROW_P1_PAD = 12,
    PC_ROW_P1_STICK = 13,
    PC_ROW_INPUT_MODE = 14,
    PC_ROW_RESET_CONTROLS = 15,
    PC_ROW_CUSTOM_TRACK = 16,
    PC_ROW_MOD = 17,
    PC_ROW_USER_SHADER = 18,
    PC_ROW_BLOOM = 19,
    PC_ROW_SFX_BOOST = 20,
    PC_ROW_MUSIC_END = 21,
    PC_ROW_ORIGINAL_ASSETS = 22,
    PC_ROW_MONITOR = 23,
    PC_ROW_BACK = 24,
    PC_ROW_LOCAL_PLAYERS = 25,
    PC_ROW_P2_KEY = 26,
    PC_ROW_P2_PAD = 27,
    PC_ROW_P2_STICK = 28,
    PC_ROW_CONTROLS = 29,
};

struct settings_row {
    int32_t kind;
    int32_t arg;
    char label[40];
};

// The page state.
struct pc_page_t {
    int32_t open_, pc_open; // set and cleared together
    int32_t pc_sel, pc_top; // selected and first visible row of the current list
    int32_t pc_controls, pc_mods;
    int32_t pc_dirty;
    int32_t waiting;   // 0 none, 1 a key, 2 a controller button
    int32_t wait_kind; // the row kind being bound
    int32_t wait_arg;  // its action 0..13
    SDL_Window* gwin;  // the window of the last event
};
extern pc_page_t pc_page;

// ---------------------------------------------------------------------------
// The page
void settings_open_pc(void); // main list, row 0; the mods and custom tracks listed afresh
int settings_is_open(void);
// Offers one event: 1 when it was consumed.
int settings_event(const SDL_Event* event, SDL_Window* window);
// The 1920 x 1080 ARGB page while it is open (drawn again only when something changed),
// else null.
const uint32_t* settings_pc_frame(void);
// The page as a 640 x 480 ARGB overlay picture; all zero (transparent) while it is closed.
void settings_render(uint32_t* image);

// The rows and what they show and do (internal; visible for tests).
int pc_list_rows(void); // rows of the current list
settings_row pc_main_row(int index);
settings_row pc_ctl_row(int index);
settings_row pc_mods_row(int index);
settings_row pc_current_row(int index);
void pc_value(const settings_row& row, char* out, int size);
void pc_change(const settings_row& row, int dir);

// ---------------------------------------------------------------------------
// Overlay primitives on a 640 x 480 ARGB picture, clipped to it.
void ov_fill(uint32_t* image, int x, int y, int w, int h, uint32_t colour);
// Text in the 8 x 16 bitmap font (UTF-8 where valid, else Latin-1; letters as capitals);
// returns the x after the last character.
int ov_text(uint32_t* image, int x, int y, const char* text, uint32_t colour);
// The same with letters as written (file paths, which have case).
int ov_text_as_written(uint32_t* image, int x, int y, const char* text, uint32_t colour);
// Text as the profile screen draws names (and the track menu custom tracks' names): letters
// as ov_letter draws them, a character of another script as a hollow box, one a character, so
// that the name's length shows and no '?' reads as a fault. The x after the last character.
int ov_text_name(uint32_t* image, int x, int y, const char* text, uint32_t colour);
// The character the 8 x 16 font draws for a code (capitals: letters as their capitals), or 0
// when it has none: Latin-1 as it is, a letter of Latin Extended-A as its base letter, and a
// capital whose grave, acute or circumflex the cell cuts (À É Ê Í Ó Û Ý) as its base letter.
uint32_t ov_letter(uint32_t code, int capitals);
// The same as ov_text on a picture of any size, with each font pixel scale x scale pixels.
int ov_text_scaled(uint32_t* image, int image_w, int image_h, int x, int y, const char* text,
                   uint32_t colour, int scale);

// HD text on the page (internal; visible for tests): the text's glyphs at height h from
// (x, y), squeezed to fit width w; highlighted text in gold. Without the atlas the bitmap
// font stands in (big: twice its size).
void pc_text(uint32_t* page, const char* text, int h, int x, int y, int w, int highlighted, int big);
// A name from outside (a custom track's file name) on the page as written: ui_text_hd_name,
// or without the atlas the bitmap font's letters at twice the size (a letter it lacks as a box).
void pc_name_text(uint32_t* page, const char* text, int h, int x, int y, int w, int highlighted);

// Draws the page into its picture now (the drawing settings_pc_frame does when dirty).
void pc_page_compose(void);
// 1 when the HD font atlas was loaded (after the page was first drawn).
int pc_font_loaded(void);

// Fills the start-up's front-end seam (page open, frame, overlay, events) and the settings'
// page query.
void pc_options_install(void);
// The page closed and its pictures and font forgotten (loaded again on the next draw), for
// tests.
void pc_options_forget(void);

// What the widget toolkit's tests share: the toolkit's routines and data, its neighbours, a
// builder of the character pair tables, a builder of screen layouts in guest memory, a menu
// font file, and the real runtime the toolkit runs on: the kernel, register bus, GPU and
// graphics library, the C library, the CD layer over a test-made data file with a package
// open, the game heap, the frame manager's packet buffer, and the system and input service
// tables with the built routines in their slots and recording doubles in the others.
#pragma once
#include "tests/support/fixtures/font.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/recomp/lib_gpu_support.h"
#include "tests/support/fixtures/data_file.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

namespace widgets_test {

using gpu_lib::call;
using gpu_lib::call_args;

// ---------------------------------------------------------------------------
// The toolkit's routines

// Pair tables and codes, text files.
constexpr uint32_t PAIR_LOOKUP = 0x8007F8D4u, PAIR_SCALE = 0x8007FA84u;
constexpr uint32_t CODE_APPLY = 0x8007F87Cu, CODE_MODES = 0x8007F710u, CAR_CODE = 0x8007F79Cu;
constexpr uint32_t UNUSED_FOUR = 0x8007F6F8u, UNUSED_NOTHING = 0x8007F708u, TEXT_STEP_NOTHING = 0x8007FD3Cu;
constexpr uint32_t LOAD_MENU_TEXT = 0x8007FBCCu, LOAD_SECOND_TEXT = 0x8007FD44u, LOAD_RACE_SETTINGS = 0x800800D0u;
// Menu font.
constexpr uint32_t GLYPH_INDEX = 0x8008754Cu, GLYPH_CHARACTER = 0x80087594u, GLYPH_WIDTH = 0x800875C0u;
constexpr uint32_t PAIR_ADVANCE = 0x800876ACu, LAST_ADVANCE = 0x80087764u, FONT_BUILD = 0x80087628u;
constexpr uint32_t FONT_LOAD = 0x800877A0u, FONT_RELEASE = 0x800877D8u;
// Virtual screen and layouts.
constexpr uint32_t VIRTUAL_X = 0x800813FCu, VIRTUAL_Y = 0x80081468u, VIRTUAL_DEPTH = 0x800814D0u;
constexpr uint32_t LAYOUT_ENTER = 0x8008318Cu, LAYOUT_LEAVE = 0x800831BCu, LAYOUT_REMEASURE = 0x800831ECu;
constexpr uint32_t LAYOUT_SETTLE = 0x80083278u, LAYOUT_REGISTER = 0x800830C4u, MODELS_RELEASE = 0x80083130u;
constexpr uint32_t TRANSITION_LABEL_LOOP = 0x8008300Cu;
// Measuring and placement.
constexpr uint32_t PLACE_ITEM = 0x80081540u, PLACE_LABEL = 0x8008173Cu, PLACE_OPTION = 0x800818F4u;
constexpr uint32_t SLIDE_IN_ITEM = 0x80081BECu, SLIDE_IN_LABEL = 0x80081E8Cu, SLIDE_IN_OPTION = 0x800820A8u;
constexpr uint32_t LEAVE_ITEM = 0x80081D28u, LEAVE_LABEL = 0x80081FC8u, LEAVE_OPTION = 0x800821E4u;
constexpr uint32_t LAY_OUT = 0x800822C4u, LEAVE_TARGETS = 0x800823C4u, PLACE_ALL = 0x80081AB0u;
constexpr uint32_t SLIDE_IN_ALL = 0x800824A0u;
// Objects and transitions.
constexpr uint32_t PLACE_OBJECTS = 0x80082590u, RETARGET_OBJECTS = 0x800827B8u;
constexpr uint32_t TRANSITION = 0x80082E48u, MOVE_ITEM = 0x800828F8u, MOVE_LABEL = 0x80082A10u;
constexpr uint32_t MOVE_OPTION = 0x80082B28u, MOVE_OBJECT = 0x80082C20u;
// Time steps and texture sets.
constexpr uint32_t MOTION_STEP = 0x80083370u, PULSE_STEP = 0x800834F4u, SHOWCASE_SLOT_DRAW = 0x80083688u;
constexpr uint32_t BACKDROP_LOAD = 0x800836C0u, BACKDROP_DROP = 0x800836E8u;
// Item tables.
constexpr uint32_t LABEL_CENTRED = 0x80080E08u, ITEM_TABLE_RESET = 0x80080FE8u, ITEM_TABLE_DRAW = 0x80080FFCu;
// Frame and drawers.
constexpr uint32_t FRAME_BEGIN = 0x800838FCu, FRAME_END = 0x800839F8u, CHARACTER = 0x80083A20u;
constexpr uint32_t DRAW_ITEM = 0x800843E0u, DRAW_LABEL = 0x800844E4u, DRAW_OPTION = 0x80084584u;
constexpr uint32_t DRAW_ROW = 0x80084690u, BASE_TRANSFORM = 0x80083710u, DRAW_MODEL = 0x80083AC0u;
constexpr uint32_t DRAW_OBJECTS = 0x8008429Cu;
// Registry.
constexpr uint32_t REGISTRY_ADD = 0x80081124u, REGISTRY_FIND = 0x800811D0u, REGISTRY_REMOVE = 0x8008125Cu;
constexpr uint32_t REGISTRY_EMPTY = 0x80081360u, REGISTRY_ADD_BIND = 0x800813B0u;
// Previews and turntable.
constexpr uint32_t PREVIEW_RESET = 0x80084780u, PREVIEW_FACE = 0x80084828u, PREVIEW_GROW = 0x800848A0u;
constexpr uint32_t PREVIEW_SHRINK = 0x80084928u, PREVIEW_LARGE = 0x80084960u, PREVIEW_NORMAL = 0x8008499Cu;
constexpr uint32_t PREVIEW_LARGER = 0x80084A14u, PREVIEW_LARGEST = 0x80084AA0u, PREVIEW_PLACE = 0x80084ADCu;
constexpr uint32_t PREVIEW_TARGET = 0x80084B54u, PREVIEW_DRAW = 0x80084BCCu;
constexpr uint32_t TURNTABLE_LARGE = 0x80085768u, TURNTABLE_SMALL = 0x800857C8u, TURNTABLE_GROW = 0x80085858u;
constexpr uint32_t TURNTABLE_SHRINK = 0x800858ECu, TURNTABLE_PLACE = 0x800858FCu, TURNTABLE_TARGET = 0x80085954u;
constexpr uint32_t TURNTABLE_DRAW = 0x800859ACu;
// Layout drawing and text items.
constexpr uint32_t LAYOUT_DRAW = 0x80086268u, ITEM_WRITE = 0x8008649Cu, ITEMS_EMPTY = 0x800865CCu;
constexpr uint32_t TICKER_RESTART = 0x80086638u, TICKER_DRAW = 0x800867CCu, SYMBOL_DRAW = 0x8008664Cu;
constexpr uint32_t IS_SYMBOL = 0x80086780u;
// Pad events.
constexpr uint32_t STEP_FINISHED = 0x80086A04u, HELD = 0x80086A2Cu, HISTORY_1 = 0x80086A58u, HISTORY_2 = 0x80086A64u;
constexpr uint32_t HISTORY_CLEAR_1 = 0x80086A70u, HISTORY_CLEAR_2 = 0x80086AA0u, HISTORY_APPEND = 0x80086AD0u;
constexpr uint32_t NEWLY_PRESSED = 0x80086B18u, SECOND_TICK = 0x80086BC0u, IDLE_CHECK = 0x80086C34u;
constexpr uint32_t PRESS_STAMP = 0x80086C80u, SECOND_TICK_START = 0x80086CACu, TRANSLATE_1 = 0x80086CD8u;
constexpr uint32_t TRANSLATE_2 = 0x80087088u, TRANSLATE_BOTH = 0x80087438u, WAIT_RELEASE = 0x80087498u;
// Glyph strings and buffers.
constexpr uint32_t ITEM_ALLOCATE = 0x80087800u, ITEM_BUILD = 0x80087830u, LABEL_BUILD = 0x800878B4u;
constexpr uint32_t OPTION_BUILD = 0x80087988u, STRINGS_MAKE = 0x80087A50u, ITEM_FREE = 0x80087BA0u;
constexpr uint32_t LABEL_FREE = 0x80087BE0u, OPTION_FREE = 0x80087C20u, STRINGS_FREE = 0x80087C60u;
constexpr uint32_t OBJECTS_MAKE = 0x80087D9Cu, OBJECTS_FREE = 0x80087E2Cu, ROWS_MAKE = 0x80087EA0u;
constexpr uint32_t ROWS_FREE = 0x8008802Cu, ITEMS_REBUILD = 0x80088100u, BUFFERS_MAKE = 0x800881A4u;
constexpr uint32_t BUFFERS_FREE = 0x800881D4u, TOOLKIT_START = 0x800832F0u, TOOLKIT_STOP = 0x80083350u;

// ---------------------------------------------------------------------------
// Neighbours

constexpr uint32_t STRCMP = 0x800A2D98u, STRLEN = 0x800A5EC0u, SPRINTF = 0x800A3ADCu, TOUPPER = 0x800A45C8u;
constexpr uint32_t POST_EVENT = 0x8006BAACu, ALLOCATE = 0x80012D50u, FREE = 0x80012D70u;
constexpr uint32_t CAR_LOOKUP = 0x80088370u, VBLANK_WAIT = 0x800A38CCu, DRAW_OT = 0x800A091Cu;
constexpr uint32_t WORD_COPY = 0x800109F4u, LONG_VECTOR = 0x800A2BA8u;
constexpr uint32_t ROTATE_X = 0x800A8168u, ROTATE_Y = 0x800A9DD8u, ROTATE_Z = 0x800A8308u;
// System services by slot offset: the routine each holds.
constexpr uint32_t SOUND_SERVICE = 0x80015908u, CAR_DRAW_SERVICE = 0x800286D4u, CAR_WHEELS_SERVICE = 0x80020FACu;
constexpr uint32_t LOAD_FILE_SERVICE = 0x80013238u, FILE_SIZE_SERVICE = 0x800131E4u;
constexpr uint32_t FONT_LOAD_SERVICE = 0x8001DC98u, FONT_RELEASE_SERVICE = 0x8001DD3Cu;
constexpr uint32_t CHAR_WIDTH_SERVICE = 0x8001DD4Cu, CHAR_DRAW_SERVICE = 0x8001DF98u, TEXT_COLOUR_SERVICE = 0x8001DC6Cu;
constexpr uint32_t CLEAR_COLOUR_SERVICE = 0x80010E34u, TEXTURE_SET_SERVICE = 0x80015648u;
constexpr uint32_t FRAME_FLAG_SERVICE = 0x800115B0u, FRAME_END_SERVICE = 0x80028768u;
constexpr uint32_t OBJECT_TRANSFORM_SERVICE = 0x80014E5Cu, PROJECTION_SERVICE = 0x800152DCu;
constexpr uint32_t SHOWCASE_BIND_SERVICE = 0x80027FE0u, SHOWCASE_RELEASE_SERVICE = 0x800280B0u;
constexpr uint32_t SHOWCASE_DRAW_SERVICE = 0x800285D0u, FRAME_CLOCK_SERVICE = 0x80010E28u;
constexpr uint32_t INPUT_INSTALL = 0x8001BD88u, INPUT_FRAME = 0x8001B0ECu, INPUT_HELD = 0x8001AEBCu;

// Guest data.
constexpr uint32_t SYSTEM_TABLE = 0x8011DF28u, INPUT_TABLE = 0x8012FCDCu, GAME_MACHINE = 0x800C5BDCu;
constexpr uint32_t FRAME_CLOCK_WORD = 0x800D240Cu;
constexpr uint32_t FONT_SLOTS = 0x8011B4E0u, TEXT_COLOUR_WORD = 0x800D24FCu;
constexpr uint32_t CURRENT_OBJECT_MATRIX = 0x8011A7BCu;

// Free guest RAM the tests build their records in.
constexpr uint32_t BUILD_AREA = 0x80060000u, BUILD_AREA_END = 0x80090000u;
constexpr uint32_t HEAP_START = 0x80180000u, HEAP_SIZE = 0x40000u;

// ---------------------------------------------------------------------------
// Calls with stack arguments

// Calls with a0..a3 and the stack words from the fifth on (a frame for them opened first).
inline uint32_t call_n(uint32_t addr, const std::vector<uint32_t>& args) { return call_args(addr, args); }

// ---------------------------------------------------------------------------
// Character pair tables

struct pair_entry {
    uint8_t first;
    bool active;
    std::vector<std::pair<uint8_t, int8_t>> pairs; // sorted by second character
    int length_byte = -1;                          // the +4 byte; -1: the pair count minus one
};
// Plants group `group` at its place (the groups table plus 8 x group) with its entries (sorted
// by first character) and pairs in the build area from `at`; an empty list makes the group
// empty (bit 15 of its last index). Returns the entries' address.
uint32_t plant_pair_group(uint32_t group, const std::vector<pair_entry>& entries, uint32_t at = BUILD_AREA + 0x8000);
// The address of the pair (first, k-th pair) as planted, for reading values back.
uint32_t pair_value_address(uint32_t entries, uint32_t entry_index, uint32_t k);

// ---------------------------------------------------------------------------
// Layouts in guest memory

struct text_item_spec {
    std::string text;
    int16_t x = 0, y = 0;
    uint8_t slide = 0, centred = 0, font = 0;
    uint8_t colour[3] = {255, 255, 255};
};
struct label_spec {
    std::string text; // its glyphs are built from it
    int16_t left = 0, right = 0, y = 0;
    uint8_t slide = 0;
    uint8_t colour[3] = {200, 100, 50};
    uint16_t line = 0;
    bool with_glyphs = true; // false: glyph pointer 0, count 0 (built later from the text file)
};
struct row_spec {
    std::string text;
    int16_t left = 0, right = 0, y = 0;
    uint8_t colour[3] = {10, 20, 30};
    int16_t length = -1; // -1: the text's length, any other value as given
    bool with_buffer = true;
};
struct object_spec {
    std::string name;
    int16_t x = 500, y = 500, depth = 0;
    uint8_t slide = 0;
    uint16_t scale = 100;
};
struct layout_spec {
    std::vector<text_item_spec> items;
    std::vector<label_spec> labels, options;
    std::vector<row_spec> rows;
    std::vector<object_spec> objects;
    uint8_t highlight[3] = {1, 2, 3};
    bool with_item_glyphs = true;  // 24-glyph arrays made and built
    bool with_object_states = true;
};

// A bump allocator over the build area.
struct guest_builder {
    uint32_t next = BUILD_AREA;
    uint32_t take(uint32_t n, uint32_t align = 4);
    uint32_t string(const std::string& s);
};

// Builds a layout and returns its address (every object name a string of its own).
uint32_t build_layout(guest_builder& b, const layout_spec& spec);

// ---------------------------------------------------------------------------
// The menu font

// The font file builder (tests/support/fixtures/font.h).
using ::font_file;
// The test's width of a character code in the fonts it builds: 6 + c % 7.
inline uint32_t test_width(uint32_t c) { return 6 + c % 7; }
// Plants a font of 256 glyphs of test_width in memory as font slot 0 (no file, no upload).
void plant_font_slot0(uint32_t at = 0x80170000u);
// The menu font's character set as the tests plant it (75 characters): upper-case letters,
// digits, a space and punctuation.
std::vector<uint32_t> test_charset(void);

// The slow model of the menu font's advances: the set, the font's width of a character and
// the kerning of pairs (the characters unchanged), by the measuring rules.
struct font_model {
    std::vector<uint32_t> set;
    std::function<uint32_t(uint32_t)> font_width;
    std::map<std::pair<uint8_t, uint8_t>, int8_t> kern;
    bool in_set(uint32_t c) const;
    static uint32_t upper(uint32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
    int32_t width(uint32_t c) const { return c == ' ' ? 5 : (int32_t)font_width(c); }
    int32_t pair(uint32_t a, uint32_t b) const;
    int32_t last(uint32_t c) const { return in_set(c) ? width(c) : (int32_t)font_width(0); }
    // The glyphs' x positions of a string placed from x (fixed: 35 a glyph).
    std::vector<int32_t> xs(const std::string& s, int32_t x, bool fixed) const;
    int32_t measure(const std::string& s, bool fixed) const;
};

// ---------------------------------------------------------------------------
// The real runtime

class toolkit_runtime {
public:
    temp_dir dir;
    data_file df;
    uint32_t clock = 0; // the frame clock the doubles of the vertical-blank wait advance
    std::map<uint32_t, std::vector<sandbox_args>> seen; // the doubles' calls by routine
    std::vector<std::string> log;                       // "sound 50", "event 26", "bind 3 NAME" ...

    // Starts the runtime with `files` in the package SCREENSBIG (opened as "screens.big").
    void start(const std::vector<data_file_member>& files);
    void stop(void);
    // Fills the system service table: the built routines in their slots, recording doubles
    // for the front-end sound (+28), the car drawer (+64), the wheel turn (+68), the frame
    // end (+160) and the showcase services (+172 binds the names `showcase_names` holds
    // and answers 1, else 0; +176 answers 1; +180 answers its slot + 0x100 when bound).
    void fill_services(void);
    std::vector<std::string> showcase_names;
    std::map<uint32_t, std::string> bound; // showcase slot -> model name
    // Plants the frame manager's packet buffer and ordering table for the text drawer.
    void plant_frame(uint32_t packets = 0x80160000u, uint32_t ot = 0x80150000u, uint32_t ot_entries = 2048);
    uint32_t packet_area = 0, ot_area = 0, ot_size = 0;
    // The frame clock: sets the word the clock service reads.
    void set_clock(uint32_t ms);
};

} // namespace widgets_test

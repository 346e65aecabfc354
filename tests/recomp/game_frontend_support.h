// What the tests of the front end's shared services share (and the main menu's, race set-up's
// and options screen's after them): the routines' addresses, the front end's texts and
// formats planted with readable stand-ins, the text lines, the game's state machine with a
// fabricated state table whose posts are logged, the pads, and the real runtime under the
// front end: the widget toolkit's (kernel, bus, GPU, C library, files over a test-made data
// file, heap) with the system, input and audio service tables holding the built routines,
// the card module and save layer on the real card library over test-made card images, and
// doubles only for the car module's services.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/recomp/game_widgets_support.h"
#include "tests/support/fixtures/card_image.h"
#include "tests/support/fixtures/data_file.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

namespace frontend_test {

// ---------------------------------------------------------------------------
// The front end's routines

// Fades, times and backdrops.
constexpr uint32_t TIME_MINUTES = 0x8008ACB0u, TIME_SECONDS = 0x8008ACE0u, TIME_HUNDREDTHS = 0x8008AD20u;
constexpr uint32_t FADE_RESET = 0x8008AD68u, FADE_UP = 0x8008AD7Cu, FADE_DOWN = 0x8008AD90u;
constexpr uint32_t FADE_HALF = 0x8008ADA8u, FADE_STEP = 0x8008ADC0u, BACKDROP = 0x8008AEF0u;
// Enter and exit.
constexpr uint32_t SHOWCASE_LOAD = 0x8008A860u, SHOWCASE_RELEASE = 0x8008A8C0u, CAR_SLOTS_STEP = 0x8008A8E0u;
constexpr uint32_t TEXTS_LOAD = 0x8008A920u, SETTINGS_LOAD = 0x8008AA18u, TEXT_NOTHING = 0x8008AA50u;
constexpr uint32_t RACE_CARS_STEP = 0x8008AA70u, CAR_SELECT_MAKE = 0x8008AAB0u, CAR_SELECT_FREE = 0x8008AAD8u;
constexpr uint32_t FRONT_END_EXIT = 0x8008AB00u, FRONT_END_ENTER = 0x8008ABACu, CAMERA_STEP = 0x8008AC48u;
constexpr uint32_t TABLES_REMOVE = 0x8008AC88u, SPLASH = 0x8008AF48u;
// Music.
constexpr uint32_t SAMPLE_START = 0x8008A668u, SAMPLE_STOP = 0x8008A6A0u, SONG_RANDOM = 0x8008A6CCu;
constexpr uint32_t SONG_OF_TRACK = 0x8008A6F8u, SONG_NEXT = 0x8008A724u, SONG_PREVIOUS = 0x8008A770u;
constexpr uint32_t SONG_PLAY = 0x8008A7B4u, MUSIC_STOP = 0x8008A7E0u, RACE_MUSIC = 0x8008A808u;
// Car and track choice.
constexpr uint32_t CAR_AVAILABLE = 0x8008A298u, TRACK_OPEN = 0x8008A2F0u, GROUP_OPEN = 0x8008A33Cu;
constexpr uint32_t CAR_NEXT = 0x8008A3D4u, CAR_PREVIOUS = 0x8008A448u;
constexpr uint32_t TRACK_NEXT = 0x8008A4C0u, TRACK_PREVIOUS = 0x8008A598u;
// Key repeat and timers.
constexpr uint32_t REPEAT_STAMP = 0x8008B988u, REPEAT_RESET_1 = 0x8008B9D0u, REPEAT_RESET_2 = 0x8008B9DCu;
constexpr uint32_t REPEAT_STEP = 0x8008B9E8u, REPEAT_DUE = 0x8008BA30u, JINGLE_START = 0x8008BA94u;
constexpr uint32_t JINGLE_UPDATE = 0x8008BAECu, AUTO_STAMP_1 = 0x8008BB38u, AUTO_STAMP_2 = 0x8008BB64u;
// Save data.
constexpr uint32_t CAR_TEXT_LOAD = 0x80088204u, CAR_LOOKUP = 0x80088370u, IDLE_STAMP_STEP = 0x800883FCu;
constexpr uint32_t IDLE_CHECK = 0x80088428u, PROFILE_DEFAULTS = 0x80088474u, BLOCK_DEFAULTS = 0x80088544u;
constexpr uint32_t SAVE_SETUP = 0x80088828u;
// Message box and card steps.
constexpr uint32_t SLOT_DISABLE = 0x80088714u, SLOTS_ENABLE = 0x80088738u, CARD_SCAN_STEP = 0x80088760u;
constexpr uint32_t SAVE_SLOT_FIND = 0x800887A8u, BUSY_ROWS = 0x80088A80u, BUSY_SHOW = 0x80088C24u;
constexpr uint32_t BOX_FRAME = 0x80088C68u;
constexpr uint32_t PAGES[9] = {0x80088CBCu, 0x80088E74u, 0x80089030u, 0x800891D0u, 0x8008938Cu,
                               0x80089554u, 0x80089710u, 0x800898D8u, 0x80089AACu};
// The load/save screen.
constexpr uint32_t MESSAGE_INPUT = 0x80089C78u, SAVE_DELETE = 0x80089C9Cu, STATUS_CHECK = 0x80089D18u;
constexpr uint32_t SCREEN_ENTER = 0x80089EB4u, SCREEN_UPDATE = 0x80089EE4u, CHOICE_INPUT = 0x80089F0Cu;
constexpr uint32_t SCREEN_DRAW = 0x80089F40u, ROW_UPPER = 0x80089F94u, ROW_LOWER = 0x80089FA4u;
constexpr uint32_t SLOT_FORMAT = 0x80089FB4u, RECHECK = 0x8008A0C8u, FRESH_SAVE = 0x8008A184u;
constexpr uint32_t CHOICE_TAKEN = 0x8008A228u, FINISH = 0x8008A270u;
// The start prompt and the two-choice prompt.
constexpr uint32_t START_SETUP = 0x8008AF68u, START_UPDATE = 0x8008AFF8u, START_DRAW = 0x8008B020u;
constexpr uint32_t START_INPUT = 0x8008B0B4u, START_TRANSITION = 0x8008B0D4u, START_FADE_OUT = 0x8008B0FCu;
constexpr uint32_t PROMPT_SETUP = 0x8008B6A4u, PROMPT_UPDATE = 0x8008B868u, PROMPT_DRAW = 0x8008B890u;
constexpr uint32_t PROMPT_INPUT = 0x8008B8E4u, PROMPT_UPPER = 0x8008B918u, PROMPT_LOWER = 0x8008B928u;
constexpr uint32_t PROMPT_ANSWER = 0x8008B938u, PROMPT_NOTHING = 0x8008B980u;
// Cup rules.
constexpr uint32_t CUP_STANDING = 0x8008DE60u, CUP_PLACE = 0x8008DED0u, NEW_CUP = 0x8008E088u;
constexpr uint32_t CUP_CHECK = 0x8008E0D0u, RACE_RUN = 0x8008E6B0u, POINTS_FILL = 0x8008E6D4u;
constexpr uint32_t AFTER_RACE = 0x8008F410u;

// ---------------------------------------------------------------------------
// Neighbours
constexpr uint32_t POST_EVENT = 0x8006BAACu, MACHINE_START = 0x8006BA60u, MACHINE_TICK = 0x8006BB18u;
constexpr uint32_t LOAD_MENU_TEXT = 0x8007FBCCu, LOAD_RACE_SETTINGS = 0x800800D0u;
constexpr uint32_t FONT_LOAD = 0x800877A0u, FONT_RELEASE = 0x800877D8u, BUFFERS_MAKE = 0x800881A4u;
constexpr uint32_t BUFFERS_FREE = 0x800881D4u, ITEMS_REBUILD = 0x80088100u, MODELS_RELEASE = 0x80083130u;
constexpr uint32_t LAYOUT_REGISTER = 0x800830C4u, LAYOUT_ENTER = 0x8008318Cu, LAYOUT_SETTLE = 0x80083278u;
constexpr uint32_t LAYOUT_REMEASURE = 0x800831ECu, TRANSITION = 0x80082E48u, FRAME_BEGIN = 0x800838FCu;
constexpr uint32_t FRAME_END = 0x800839F8u, LAYOUT_DRAW = 0x80086268u, ITEM_WRITE = 0x8008649Cu;
constexpr uint32_t TRANSLATE_1 = 0x80086CD8u, TRANSLATE_BOTH = 0x80087438u, TEXTURE_SET = 0x800836C0u;
constexpr uint32_t FIXED_PICTURE = 0x80013E90u, SONG_BYTE = 0x80034FA4u, VBLANK_WAIT = 0x800A38CCu;
constexpr uint32_t CARD_SCAN = 0x80068934u, CARD_STATUS = 0x80068CA4u, CARD_LAST_STATUS = 0x80068BBCu;
constexpr uint32_t CARD_FORMAT = 0x80068DB0u, CARD_LOAD = 0x80068EA0u, CARD_WRITE = 0x8006917Cu;
constexpr uint32_t CARD_RECORD = 0x800693FCu, CARD_PROFILE = 0x800694F8u;
constexpr uint32_t CARD_DISABLE = 0x80068C04u, CARD_ENABLE = 0x80068C18u, CARD_BOOT = 0x80025B14u;

// ---------------------------------------------------------------------------
// Guest data
constexpr uint32_t GAME_MACHINE = 0x800C5BDCu, SYSTEM_TABLE = 0x8011DF28u, INPUT_TABLE = 0x8012FCDCu;
constexpr uint32_t AUDIO_TABLE = 0x8012FE54u, FRAME_CLOCK_WORD = 0x800D240Cu, RANDOM_SEED = 0x80142388u;
constexpr uint32_t SAVE_BLOCK = 0x80138F14u, PROFILE_1 = 0x801397A4u, PROFILE_2 = 0x80139864u;
constexpr uint32_t SAVE_BLOCK_POINTER = 0x800D1184u, PROFILE_POINTERS = 0x800D2764u;
constexpr uint32_t CARD_RECORDS = 0x8012FF44u, CARD_ENTRIES = 0x80131054u;
constexpr uint32_t BUTTON_MAPS = 0x8011B3D8u, TINT_WORD = 0x800D23ECu, EFFECT_VOLUME_WORD = 0x800D24C8u;
constexpr uint32_t SECOND_VOLUME_WORD = 0x800D24CCu, MUSIC_VOLUME_WORD = 0x800D2488u;
constexpr uint32_t FADE_MODE = 0x800D276Eu, FADE_LEVEL = 0x800D276Fu, FADE_LEAVING = 0x800D2770u;
constexpr uint32_t SELECTED_SONG = 0x800D11A0u, MUSIC_MODE = 0x800D276Du, SAMPLE_FLAG = 0x800D119Fu;
constexpr uint32_t CHOSEN_SLOT = 0x800D276Cu, ROW_HIGHLIGHT = 0x800D275Cu, CHOICE_CURSOR = 0x800D277Cu;
constexpr uint32_t RACE_SETUP = 0x80138C94u, RESULT_BLOCK = 0x80138D14u;
constexpr uint32_t CAR_TEXT_BUFFER = 0x80136C8Cu, CAR_TEXT_TABLE = 0x1FB03000u; // the table as relocated
constexpr uint32_t SAVE_RECORD_SIZE = 2180, PROFILE_SIZE = 180, MAP_SIZE = 116;

// Offsets of the save data the tests read.
constexpr uint32_t BLOCK_GAME_MODE = 2165, BLOCK_EFFECT = 2166, BLOCK_MUSIC = 2167, BLOCK_OPTION = 2168;
constexpr uint32_t BLOCK_STEREO = 2169, BLOCK_SECOND = 2170, BLOCK_PROFILE_IDS = 2172;
constexpr uint32_t PROFILE_ID_AT = 4, PROFILE_NAME_AT = 8, PROFILE_CARS_LOW_AT = 20, PROFILE_CARS_HIGH_AT = 24;
constexpr uint32_t PROFILE_TRACKS_AT = 28, PROFILE_CAR_AT = 32, PROFILE_TRACK_AT = 33, PROFILE_CUP_AT = 34;
constexpr uint32_t PROFILE_RACES_AT = 35, PROFILE_POINTS_AT = 36, PROFILE_OPTIONS_AT = 60, PROFILE_MAP_AT = 64;

// ---------------------------------------------------------------------------
// Calls

uint32_t call(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0);

// ---------------------------------------------------------------------------
// Texts

// The front end's names, formats and screen strings with readable stand-ins: the car text's
// name pattern "%s.TXT", the name and number format "%s %d", the slot captions "%s:%d" and
// "CARD %d", the backdrop format "%s%d", the placeholder "-", and each screen string its own
// name in capitals ("INTRO", "BACK" ...).
void plant_front_end_texts(void);
// The stand-in text of line n: "L<n>", unless the test's table names it.
std::string line_text(uint32_t n);
// Front-end text lines 0..299 in guest memory with the line table pointing at them: line n
// is `lines[n]` when given, else line_text(n).
void plant_text_lines(const std::map<uint32_t, std::string>& lines = {});
// The same lines as a front-end text file (one line each, CRLF line ends).
std::vector<uint8_t> text_file(const std::map<uint32_t, std::string>& lines = {});
// The lines the front end's texts take, as the tests plant them.
extern const std::map<uint32_t, std::string> FRONT_END_LINES;

// ---------------------------------------------------------------------------
// The state machine

// The game's state machine with one current state whose transition list names `events`;
// every post through the real post routine is logged (posted()). The pending event is the
// machine's.
void machine_listing(const std::vector<uint32_t>& events);
// Every event id posted since the listing (or the last clear), taken or not.
std::vector<uint32_t>& posted(void);
// Runs `observer` at every post, before the post is offered to the machine (nullptr: none).
void on_post(std::function<void(uint32_t)> observer);
int32_t pending(void);
void clear_pending(void);
// The menu events of the translators and the front end's steps, all listed by default.
extern const std::vector<uint32_t> ALL_EVENTS;

// A state table for the real machine: state i's enter, update and leave handlers and its
// transitions (event, target index), from `at`; the machine's table, initial state 0 and
// final state `final_index`.
struct state_spec {
    std::vector<uint32_t> enter, update, leave;
    std::vector<std::pair<uint32_t, uint32_t>> transitions;
};
void plant_state_table(const std::vector<state_spec>& states, uint32_t final_index, uint32_t at = 0x8009D000u);
// The same for the machine record at `machine`, with no post observer installed.
void plant_machine_table(uint32_t machine, const std::vector<state_spec>& states, uint32_t final_index, uint32_t at);

// ---------------------------------------------------------------------------
// Pads

// The input module's tables for the menus: logical buttons 14..26 on the pad's directions,
// start and face buttons for both players (as the widget tests map them), timers off.
void plant_menu_pads(void);
void set_pads(uint16_t p1, uint16_t p2);

// ---------------------------------------------------------------------------
// The light runtime: a fresh guest whose system service table holds the built routines the
// front end's services call without devices (the tint, the frame clock, the random numbers,
// the volumes, the display reset, the showcase release), a logged double of the front-end
// sound (+28), and the audio table's routines.
struct light_runtime {
    std::vector<std::string> log; // "sound 54", "tint 25" ...
    void start(void);
    void set_clock(uint32_t ms) { SW(FRAME_CLOCK_WORD, ms); }
};

// ---------------------------------------------------------------------------
// Layouts: the 30 entries of the layout table.
struct layout_set {
    uint32_t box = 0, start = 0, prompt = 0, other = 0;
    std::vector<uint32_t> table;
};
// Builds the message box (six items), the start prompt's layout (one item, one label, one
// option), the two-choice prompt's (six items) and a small layout of one item with one 3D
// object `object` for every other entry, and plants the table.
layout_set plant_layouts(widgets_test::guest_builder& b, const std::string& object = "CAR");
// The text of item i of `layout` and its fields.
struct item_view {
    std::string text;
    int32_t x, y, style;
    uint32_t slide, centred, font, red, green, blue;
    bool operator==(const item_view& o) const;
};
std::ostream& operator<<(std::ostream& os, const item_view& v);
item_view item_at(uint32_t layout, uint32_t i);

// ---------------------------------------------------------------------------
// The full runtime under the front end.
struct frontend_runtime {
    widgets_test::toolkit_runtime rt;
    widgets_test::guest_builder b;
    layout_set layouts;
    std::string card1, card2; // the card images' paths (port 2's only when inserted)
    std::vector<std::string> log;      // ordered calls of the recorded routines and doubles
    int frame_ends = 0;                // displayed frames (the frame end service's calls)
    // The layout drawer's calls: the layout, its highlighted item (a1), option (a2) and the
    // texts-hidden flag (the eighth argument).
    struct drawn_layout {
        uint32_t layout, item, option, hidden;
    };
    std::vector<drawn_layout> draws;
    std::vector<std::string> texture_sets; // the names the texture-set service was given
    uint32_t blanks = 0;

    // Starts the runtime with `files` added to the package (the menu font, the front-end text
    // file unless `without_text_file`, and the three card icons are there already), both card
    // slots empty, the text lines planted.
    void start(const std::vector<data_file_member>& files = {},
               const std::map<uint32_t, std::string>& lines = {}, bool without_text_file = false);
    void stop(void);
    // A card image into slot 0 or 1 (written to its file, read by the card layer's next
    // operation), or the slot emptied.
    void insert_card(uint32_t slot, const card_image& c = card_image());
    void remove_card(uint32_t slot);
    // A valid save file image with its header: the save record `record` (2180 bytes, word 0
    // replaced by `id`) and the profile entries.
    static std::vector<uint8_t> save_file(uint32_t id, const std::vector<uint8_t>& record,
                                          const std::vector<std::vector<uint8_t>>& entries);
    // The save file's name on the card.
    static std::string save_name(void);
    // Records a call of a built routine in `log` as `name` and runs it. (The doubles of the
    // car module's services log "car-select make" and "car-select free".)
    void record(uint32_t addr, const std::string& name);
};

// Bytes that tell their position, as the card tests make them.
std::vector<uint8_t> pattern_bytes(uint32_t n, uint32_t seed);

} // namespace frontend_test

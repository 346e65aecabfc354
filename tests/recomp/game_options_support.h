// What the tests of the options, controller, picture, card, profile, name-entry and password
// screens share: the screens' routines, their data planted with readable stand-ins, the
// layouts of their table entries (12 and 14..27), profile entries and card images holding
// them, and the full front-end runtime under them (real card layer, pads, translators,
// state machine, toolkit).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_frontend_support.h"

namespace options_test {

using namespace frontend_test;

// ---------------------------------------------------------------------------
// The routines

// The options screen and its rows.
constexpr uint32_t ARROW_PLACE = 0x80092660u, ARROW_STEP = 0x800927CCu;
constexpr uint32_t ARROW_ENTRIES[7] = {0x80092800u, 0x80092828u, 0x80092850u, 0x80092878u,
                                       0x800928A0u, 0x800928C8u, 0x800928F0u};
constexpr uint32_t MUSIC_TEXTS = 0x8009292Cu, SONG_REACHED = 0x80093274u, SONG_LEFT = 0x800932A8u;
constexpr uint32_t OPTIONS_ENTER = 0x80092B98u, OPTIONS_INPUT = 0x80092BE8u;
constexpr uint32_t MASK_CASES[3] = {0x80092C24u, 0x80092C4Cu, 0x80092C54u};
constexpr uint32_t OPTIONS_MOTION = 0x80092C70u, OPTIONS_DRAW = 0x80092C98u, OPTIONS_REMEASURE = 0x80092D28u;
constexpr uint32_t SLIDER_HOLD = 0x80092D50u, ROW_LEFT = 0x80092DE4u, ROW_RIGHT = 0x80092E94u;
constexpr uint32_t EFFECT_TEST = 0x80092F50u, SLIDER_DOWN = 0x80092FD0u, SLIDER_UP = 0x8009311Cu;
constexpr uint32_t CURSOR_UP = 0x800932D8u, CURSOR_DOWN = 0x80093368u, CURSOR_HOME = 0x800933E8u;
constexpr uint32_t MARKERS = 0x80093418u, OPTIONS_CONFIRM = 0x800935B0u, OPTIONS_LEAVE = 0x80093624u;
constexpr uint32_t OPTIONS_NOTHING = 0x80093654u;

// Profile card operations, actions, name grid and password check.
constexpr uint32_t NAME_CLEAR = 0x80095DC8u, EITHER_CARD = 0x80095DFCu, CARDS_LOAD = 0x80095E58u;
constexpr uint32_t TAKE_STORED = 0x80096F38u, STORE_NEW = 0x80097320u, SAVE_INTO = 0x8009756Cu;
constexpr uint32_t TAKE = 0x8009785Cu, AFTER_TAKE = 0x800978D0u, RENAME = 0x80097914u;
constexpr uint32_t MENU_ROW_0 = 0x80097988u, MENU_ROW_1 = 0x80097994u, MENU_INPUT = 0x800979A4u;
constexpr uint32_t MENU_CONFIRM = 0x800979F4u, DELETE = 0x80097A7Cu, ANSWER_BOX = 0x80097E34u;
constexpr uint32_t GRID_MODE_0 = 0x80097AF8u, GRID_MODE_2 = 0x80097B98u, GRID_MODE_3 = 0x80097C10u;
constexpr uint32_t GRID_PLACE = 0x80097C88u, GRID_REMEASURE = 0x80097E0Cu, GRID_ENTER = 0x80097FFCu;
constexpr uint32_t GRID_FINISH = 0x80098204u, GRID_BACK = 0x80098390u, GRID_INPUT = 0x80098400u;
constexpr uint32_t GRID_MOTION = 0x800984C8u, GRID_DRAW = 0x800984F0u;
constexpr uint32_t GRID_LEFT = 0x800986CCu, GRID_RIGHT = 0x80098724u, GRID_UP = 0x800987B0u;
constexpr uint32_t GRID_DOWN = 0x80098824u, GRID_CONFIRM = 0x800988B0u;
constexpr uint32_t MESSAGE_LEAVE = 0x80098C8Cu, PASSWORD_CHECK = 0x80098CACu, MESSAGE_INPUT_STEP = 0x80098D74u;
constexpr uint32_t MESSAGE_ENTER = 0x80098DACu, MESSAGE_DRAW = 0x80098DDCu;

// Neighbours.
constexpr uint32_t TRANSLATE_2 = 0x80087088u, PLANE_X = 0x800813FCu, PLANE_Y = 0x80081468u;
constexpr uint32_t PASSWORD_ENCODE = 0x8006A140u, PASSWORD_DECODE = 0x8006A160u;
constexpr uint32_t ENTRY_OF = 0x80069488u, ENTRY_COUNT_OF = 0x800695A8u;

// ---------------------------------------------------------------------------
// Guest data
constexpr uint32_t NAME_BUFFER = 0x80138E94u, PASSWORD_TEXTS = 0x800C27ECu;
constexpr uint32_t ACTING_PLAYER = 0x800D2749u, PAGE_SLOTS = 0x800D1188u, HIGHLIGHTS = 0x800D2741u;
constexpr uint32_t TAKEN_FLAG = 0x800D1172u, MENU_ROW = 0x800D2748u, WRITE_OUTCOME = 0x800D27C1u;
constexpr uint32_t ANSWER_CURSOR = 0x800D27C2u, SLOT_ENABLED = 0x800D0F28u, ENTRY_COUNTS = 0x800D26ACu;
constexpr uint32_t CHARACTERS = 0x801359E4u;
constexpr uint32_t GRID_CURSOR = 0x800D274Eu, GRID_LENGTH = 0x800D274Fu, GRID_COUNT = 0x800D2750u;
constexpr uint32_t GRID_MAX = 0x800D27C3u, GRID_MODE = 0x800D27C4u, GRID_DELETE = 0x800D27C5u;
constexpr uint32_t GRID_SPACE = 0x800D27C6u, GRID_END = 0x800D27C7u, GRID_REMEMBERED = 0x800D27C8u;
constexpr uint32_t PLACE_X = 0x800C257Cu, PLACE_Y = 0x800C2640u;
constexpr uint32_t OPTIONS_CURSOR = 0x800D1175u;

// The stand-ins the tests plant.
extern const char* const GRID_CHARACTERS_FILE;     // "CHARS": its file CHARS.DAT
extern const char* const PASSWORD_CHARACTERS_FILE; // "PWCHARS"
extern const char* const GRID_CURSOR_NAME;         // "CURSOR"
// Place i of the grid: x 100 + 60 (i mod 7), y 80 + 40 (i / 7).
int32_t place_x(uint32_t i);
int32_t place_y(uint32_t i);

// ---------------------------------------------------------------------------
// Profiles and cards

// A 180-byte profile entry with its id and name (the name's bytes as given, up to 12, no end
// added past them), the rest a pattern.
std::vector<uint8_t> profile_entry(uint32_t id, const std::string& name);
// A card holding the game's save (id `save_id`) with the given profile entries.
card_image card_with_profiles(uint32_t save_id, const std::vector<std::vector<uint8_t>>& entries);
// The address of entry `index` of card slot `slot` in the card layer's lists.
inline uint32_t entry_address(uint32_t slot, uint32_t index) { return CARD_ENTRIES + 720 * slot + 180 * index; }

// ---------------------------------------------------------------------------
// The fixture's runtime: the front end's, with the screens' layouts and data planted.
struct options_runtime {
    frontend_runtime fe;
    uint32_t grid = 0, message = 0, answer_box = 0; // layouts 26, 25 and 24
    uint32_t pages[2] = {0, 0}, options_box = 0;    // layouts 19, 20 and 22
    std::string log;                                // stderr captured by run()
    // Starts it with `files` added to the package.
    void start(const std::vector<data_file_member>& files = {});
    void stop(void) { fe.stop(); }
    // Runs a step with stderr captured into `log`.
    uint32_t run(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0);
    // The live profiles installed for both players (a pattern, names "ANNA" and "BO").
    void install_profiles(void);
};

// A character file's bytes: `chars`, with line breaks spread through it.
std::vector<uint8_t> character_file(const std::string& chars);

// Events posted since the last call (then cleared, the pending event too).
std::vector<uint32_t> take_events(void);

} // namespace options_test

// What the pause menu's tests share: the routines' addresses, a five-page table of layouts
// with caption and item lines over planted text lines, the pause machine planted with a
// fabricated state table, and spies in the engine's, input's and audio's service slots (the
// frame clock, random points, font widths, glyph draws and text colours; held buttons and
// pads present; menu sounds and songs) and in the volume services, each logging its calls.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/recomp/game_race_setup_support.h"

namespace pause_test {

// The routines.
constexpr uint32_t OPEN = 0x8009CB1Cu, CLOSE = 0x8009CB4Cu, SET_END = 0x8009CB54u, SET_LEAVE = 0x8009CB64u;
constexpr uint32_t TICK = 0x8009CB74u, RANDOM_X = 0x8009CBC8u, RANDOM_Y = 0x8009CBF0u, PAUSING_PAD = 0x8009EADCu;
constexpr uint32_t CENTRE_CAPTION = 0x8009CC18u, CENTRE_ITEM = 0x8009CE2Cu, START_CAPTION = 0x8009D040u;
constexpr uint32_t START_ITEM = 0x8009D17Cu, PLACE_PAGE = 0x8009D2B8u, NEAR = 0x8009D38Cu;
constexpr uint32_t MOVE_CAPTION = 0x8009D3E4u, MOVE_ITEM = 0x8009D568u, FLY_IN = 0x8009D6ECu;
constexpr uint32_t ARENA_TAKE = 0x8009D8D4u, ARENA_GIVE = 0x8009D904u, ARENA_EMPTY = 0x8009D90Cu;
constexpr uint32_t BUILD_CAPTION = 0x8009D918u, BUILD_ITEM = 0x8009DA2Cu, BUILD_PAGE = 0x8009DB40u;
constexpr uint32_t RELEASE_PAGE = 0x8009DBF4u;
constexpr uint32_t FRAME_BEGIN = 0x8009DCD8u, DIM_TARGET_SET = 0x8009DDA0u, FRAME_END = 0x8009DDB4u;
constexpr uint32_t DRAW_CAPTION = 0x8009DDFCu, DRAW_ITEM = 0x8009DECCu, DRAW_PAGE = 0x8009DFBCu;
constexpr uint32_t STRING_WIDTH = 0x8009E0A0u, FREE_STRING = 0x8009E160u;
constexpr uint32_t ACCEPTS = 0x8009E270u, NEW_PRESS = 0x8009E2C8u, INPUT_STEP = 0x8009E39Cu;
constexpr uint32_t LEFT_RIGHT = 0x8009EA28u, START_RESET = 0x8009ECF4u, PADS_CHECK = 0x8009ED54u;
constexpr uint32_t REPEAT = 0x8009F0E8u;
constexpr uint32_t END_MENU = 0x8009EAE8u, LEAVE_MENU = 0x8009EB08u, POST_ZERO = 0x8009EB28u;
constexpr uint32_t MENU_ENTER = 0x8009EC10u, MENU_LEAVE = 0x8009EC88u, NOTHING_1 = 0x8009EC80u;
constexpr uint32_t NOTHING_2 = 0x8009ECECu;
constexpr uint32_t VOLUME_TEXTS = 0x8009EF94u, SOUND_FRAMES[3] = {0x8009F1D0u, 0x8009F260u, 0x8009F2F8u};
constexpr uint32_t BAND_UP = 0x8009F388u, BAND_DOWN = 0x8009F4A4u;
constexpr uint32_t EFFECTS_UP = 0x8009F5B8u, EFFECTS_DOWN = 0x8009F63Cu, ANNOUNCER_UP = 0x8009F6C0u;
constexpr uint32_t ANNOUNCER_DOWN = 0x8009F744u, MUSIC_UP = 0x8009F7C8u, MUSIC_DOWN = 0x8009F86Cu;
constexpr uint32_t JUKEBOX_PLACE = 0x8009F910u, JUKEBOX_FLY_IN = 0x8009F964u;
constexpr uint32_t JUKEBOX_FRAMES[2] = {0x8009F98Cu, 0x8009FA44u};
constexpr uint32_t MUSIC_STOP = 0x8009FAFCu, JUKE_NEXT = 0x8009FB24u, JUKE_PREVIOUS = 0x8009FBA0u;
// Per page: place, fly-in and frames.
struct page_routines {
    uint32_t place, fly_in;
    std::vector<uint32_t> frames; // highlighting item 0, 1, ...
};
extern const page_routines PAGE_ROUTINES[5];

// Guest data.
constexpr uint32_t MACHINE = 0x800C6640u, PAGE_TABLE = 0x800C60D4u;
constexpr uint32_t RESULT_FLAGS = 0x800D27F8u, DIM_TARGET = 0x800D27FCu, DIM_LEVEL = 0x800D27FDu;
constexpr uint32_t ARENA_USED = 0x800D2800u, PAUSING = 0x800D2804u, STEP_FLAGS = 0x800D2805u;
constexpr uint32_t LATCHES = 0x800C5E30u, FLYIN_CLOCK = 0x800D22B0u, START_RELEASED = 0x800D22B4u;
constexpr uint32_t LR_STATE = 0x800D22B8u, PERCENT_FORMAT = 0x800D22BCu, REPEAT_COUNTERS = 0x800D22C4u;
constexpr uint32_t ARENA = 0x801399C8u;
constexpr uint32_t ENGINE_TABLE = 0x8012FD30u;
constexpr uint32_t VIBRATION_TIMERS_OFF = 0x800D24F6u, MOTOR_LEVELS = 0x800D24F8u, INPUT_RECORDS = 0x8011B2B8u;
constexpr uint32_t PAUSE_BYTE = 0x800D0BE4u, GAME_GP = 0x800D0B48u, RACE_FLAG = 0x800D2664u;

// The events posted to the pause machine since the fixture's set-up (clear it at will).
extern std::vector<uint32_t> pause_posts;

// Buttons.
constexpr uint32_t UP = 14, DOWN = 15, LEFT = 16, RIGHT = 17, CONFIRM = 18, BACK = 19, START = 26;

// A line of a page: its text line, bounds, y and entry style.
struct line_spec {
    uint32_t line;
    int16_t left, right, y;
    uint8_t style;
};
struct page_spec {
    std::vector<line_spec> captions, items;
};
// The five pages the tests plant: texts over lines 200.. (lower-case letters among them, one
// empty line on page 1).
extern const std::map<uint32_t, std::string> PAGE_TEXTS;
extern const page_spec PAGES[5];

// The width the spy's font gives character c, and the kerning of the one kerned pair.
inline uint32_t char_width(uint32_t c) { return 6 + c % 7; }
constexpr int8_t KERN_AV = -2;

class PauseMenuTest : public race_setup_test::RaceSetupTest {
protected:
    std::vector<uint32_t> page_layouts;     // the five layouts
    std::vector<std::string> engine;        // "glyph A 10 20", "colour 255 0 0", "dim 15" ...
    std::vector<std::string> sounds;        // "click 49", "effects 200", "music 100", "song 3" ...
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> held; // (pad, button) -> answer
    uint32_t pads_present = 1;
    uint32_t clock = 1000;
    uint32_t current_song = 2;
    uint32_t settings = 0; // the record that holds the volumes
    bool log_glyphs = true;

    void SetUp() override;
    // The pause machine with states: their enter, update and leave handlers and transitions;
    // final state `final_index`.
    void plant_machine(const std::vector<frontend_test::state_spec>& states, uint32_t final_index);
    // Line i of the captions or items of page k.
    uint32_t caption(uint32_t k, uint32_t i) const;
    uint32_t item(uint32_t k, uint32_t i) const;
    // The glyphs of a line: code, x, y, target x, target y.
    struct glyph {
        uint32_t code;
        int32_t x, y, tx, ty;
    };
    std::vector<glyph> glyphs(uint32_t line) const;
    // The model's targets of a line: its characters centred between the bounds.
    std::vector<int32_t> centred_xs(const std::string& text, int32_t left, int32_t right) const;
};

} // namespace pause_test

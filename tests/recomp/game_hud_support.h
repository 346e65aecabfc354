// What the race HUD's tests share: the routines' and globals' addresses, and a fixture of
// the real engine table with the world's real text services (race-font load and release,
// glyph, advance, colour), view rectangles, black bar, projection, frame begin and end and
// screen size, each recorded by a pass-through fake, over planted fonts and frame state; the
// real C library's formatter, string routines and memory fill, the real race clock and camera
// read-out; and doubles of the neighbours not built yet (the actor lookup and the actor pass,
// the loose-body hand-off, the kerning, the race message texts, the car draw flag, the world
// view and the sound effect), each logging its call.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/guest/guest.h"
#include "tests/support/sandbox.h"

namespace hud_test {

// ---------------------------------------------------------------------------
// The HUD's routines.
constexpr uint32_t HUD_INIT = 0x80061E04u, HUD_SHUTDOWN = 0x80062094u, DIGITS = 0x80062100u;
constexpr uint32_t SPEED_MAP = 0x80062208u, SPEED = 0x80062348u, PICKUP = 0x80062534u, POSITION = 0x800625F0u;
constexpr uint32_t REMAINING = 0x800627A8u, LAP_TIME = 0x80062A08u, LAP_MESSAGE = 0x80062C58u;
constexpr uint32_t SCORE = 0x80062F58u, LAP_COUNTER = 0x800630F4u, GAUGE = 0x800632D8u, SELECTOR = 0x800638ECu;
constexpr uint32_t TIME_FORMAT = 0x80063AB4u, DRAW_TEXT = 0x80063BC4u, SLIDE_RIGHT = 0x80063C70u;
constexpr uint32_t SLIDE_LEFT = 0x80063E5Cu, RACE_TABLE = 0x80064040u, SCORE_TABLE = 0x80064294u;
constexpr uint32_t NO_PLAYER = 0x800644C0u, RESULTS = 0x8006452Cu, WRONG_WAY = 0x80064564u, STUNT = 0x80064724u;
constexpr uint32_t SET_SLOT = 0x80064B64u, HUD_PASS = 0x80064B8Cu, STORE_RESULT = 0x80064CCCu;
constexpr uint32_t STORE_MODE = 0x80064CE4u, POST_LAP = 0x80064CF0u, TEXT_WIDTH = 0x80064D44u;
constexpr uint32_t POST_STUNT = 0x80064DECu, POST_CHARGE = 0x80065398u, TOGGLE = 0x8006545Cu;
constexpr uint32_t DISPLAY_INIT = 0x80068228u, DISPLAY_END = 0x800682DCu, FRAME_MARK = 0x800682E4u;
constexpr uint32_t FRAME_RATE = 0x8006830Cu, VIEWS = 0x80068540u, FRAME_COUNTERS = 0x8006884Cu;
constexpr uint32_t RACE_FRAME = 0x80068874u, VIEW_COUNT_GET = 0x80068928u;
// The digit conversion's fifteen cases in their order (the codes 14..26, 28, unchanged).
constexpr uint32_t DIGIT_CASES[15] = {0x8006216Cu, 0x80062174u, 0x8006217Cu, 0x80062184u, 0x8006218Cu,
                                      0x80062194u, 0x8006219Cu, 0x800621A4u, 0x800621ACu, 0x800621B4u,
                                      0x800621BCu, 0x800621C4u, 0x800621CCu, 0x800621D4u, 0x800621DCu};

// The engine services the HUD meets for real.
constexpr uint32_t ENGINE_INSTALL = 0x8001E3B4u;
constexpr uint32_t GLYPH = 0x8001E018u, GLYPH_WIDTH = 0x8001DD4Cu, COLOUR = 0x8001DC6Cu;
constexpr uint32_t FONT_LOAD = 0x8001DCCCu, FONT_RELEASE = 0x8001DD3Cu, VIEW_OPEN = 0x800154D4u;
constexpr uint32_t BLACK_BAR = 0x8001E344u, PROJECTION = 0x800152DCu, FRAME_BEGIN = 0x80014C7Cu;
constexpr uint32_t FRAME_END = 0x80014CA4u, SCREEN_W = 0x80014DB0u, SCREEN_H = 0x80014DCCu;
constexpr uint32_t MARK = 0x80014D44u, COUNTERS = 0x80014D64u, RANDOM_BELOW = 0x800145F0u;
constexpr uint32_t CLOCK_READ = 0x8006122Cu, CAMERA_READ = 0x8003A4F0u, SPRINTF = 0x800A3ADCu;
constexpr uint32_t STRLEN = 0x800A5EC0u, STRCPY = 0x800A6078u, MEMSET = 0x800A435Cu;
// Doubles.
constexpr uint32_t ACTOR_GET = 0x8004613Cu, ACTOR_PASS = 0x80049ECCu, LOOSE_HANDOFF = 0x8007C8FCu;
constexpr uint32_t KERNING = 0x8007F8D4u, MESSAGE_TEXT = 0x80080D6Cu, CAR_DRAW_FLAG = 0x80021E34u;
constexpr uint32_t WORLD_VIEW = 0x8001EF24u, EFFECT = 0x800157F8u;
constexpr uint32_t FM_FRAME_BEGIN = 0x80011A40u, FM_FRAME_END = 0x80011CACu, TRACK_BATCH = 0x80031BB4u;

// ---------------------------------------------------------------------------
// Globals.
constexpr uint32_t STATE = 0x800D0E50u, ALLOWANCE = 0x800D0E54u, FLAGS = 0x800D0E58u, ALT_FLAGS = 0x800D0E5Cu;
constexpr uint32_t TOGGLE_STATE = 0x800D0E60u, SCORE_RACE = 0x800D0E62u, TIMED_RACE = 0x800D0E63u;
constexpr uint32_t PLAYER_ACTOR = 0x800D0E64u, PLAYER_COUNT = 0x800D0E66u, RACER_COUNT = 0x800D0E67u;
constexpr uint32_t LAP_TOTAL = 0x800D0E68u, RESULTS_MODE = 0x800D0E69u;
constexpr uint32_t RESULT_SLOTS = 0x800D2688u, RACER_CARS = 0x800D2690u;
constexpr uint32_t RATE_CURRENT = 0x800D269Cu, RATE_AVERAGE = 0x800D26A0u, VIEW_COUNT = 0x800D26A4u;
constexpr uint32_t CAR_COUNT = 0x800D26A8u, RATE_FLAG = 0x800D0F18u, RATE_RESET = 0x800D0F1Cu;
constexpr uint32_t RATE_HISTORY = 0x8012FF1Cu;
constexpr uint32_t MESSAGES = 0x800BEAD0u, CHARGES = 0x800BECB0u;
constexpr uint32_t SEGMENT_ROWS = 0x800BECC8u, SEGMENT_COLOURS = 0x800BECDCu, DIGIT_TABLE = 0x800CE19Cu;
constexpr uint32_t TEXT_LINES = 0x80135134u, FIRST_NAME = 0x801399B0u, SECOND_NAME = 0x801399BCu;
// Other subsystems' words.
constexpr uint32_t RACE_CLOCK = 0x800D0E34u, RACE_PHASE = 0x800D0DE9u, RACE_STATE = 0x800D261Cu;
constexpr uint32_t RANDOM_SEED = 0x80142388u, ENGINE_TABLE = 0x8012FD30u, AUDIO_TABLE = 0x8012FE54u;
constexpr uint32_t SCREEN_MODE = 0x800D248Cu, FONT_SLOTS = 0x8011B4E0u, CAMERAS = 0x80128F04u;
constexpr uint32_t SETUP = 0x80138C94u;

// Records.
constexpr uint32_t ACTORS = 0x80128FCCu, ACTOR_SIZE = 2352;
inline uint32_t actor(uint32_t i) { return ACTORS + ACTOR_SIZE * i; }
inline uint32_t message(uint32_t p) { return MESSAGES + 240 * p; }
inline uint32_t charge(uint32_t p) { return CHARGES + 12 * p; }
inline uint32_t slide(uint32_t p, uint32_t i) { return message(p) + 20 + 16 * i; }
inline uint32_t line(uint32_t p, uint32_t k) { return message(p) + 116 + 40 * k; }
// Actor record offsets the HUD reads.
constexpr uint32_t A_FLAGS = 4, A_SPEED = 316, A_AT_REST = 528, A_START = 1448, A_LAP_CROSSING = 1460;
constexpr uint32_t A_BEST_LAP = 1496, A_LAPS = 1504, A_POSITION = 1506, A_SCORE = 1572, A_WRONG_WAY = 2156;
constexpr uint32_t A_CHARGES = 2164, A_ICON = 2194, A_BLINK = 2340;
// Slide entry offsets.
constexpr uint32_t E_CLIP_LEFT = 0, E_CLIP_RIGHT = 2, E_X = 4, E_Y = 6, E_SPEED = 8, E_WIDTH = 10;
constexpr uint32_t E_ARRIVED = 12, E_DONE = 13, E_SPACING = 14;

// Where the tests put the fonts, the text lines and their other texts.
constexpr uint32_t FONT_AREA = 0x80110000u, TEXT_AREA = 0x80108000u, NAME_AREA = 0x8010C000u;
// Font slot 0's glyph c is 4 + c % 5 pixels wide; the other slots' glyphs 10.
inline uint32_t width0(uint32_t c) { return 4 + c % 5; }

// ---------------------------------------------------------------------------
// What the recorders saw.

// A glyph as engine service +68 was asked for it, with the text colour set last.
struct glyph {
    uint32_t font, code;
    int32_t x, y;
    uint32_t layer;
    uint32_t r, g, b;
    bool operator==(const glyph& o) const {
        return font == o.font && code == o.code && x == o.x && y == o.y && layer == o.layer;
    }
};
std::ostream& operator<<(std::ostream& os, const glyph& g);
// Shorthand for an expected glyph (colour not compared).
inline glyph at(uint32_t font, uint32_t code, int32_t x, int32_t y, uint32_t layer) {
    return {font, code, x, y, layer, 0, 0, 0};
}

// A run of font-0 glyphs on one line: its text, start x, y and colour.
struct text_run {
    std::string text;
    int32_t x, y;
    uint32_t r, g, b;
};

// ---------------------------------------------------------------------------
// The fixture.
class HudTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Calls a routine with up to four arguments through the sandbox; v0.
    static uint32_t call(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0);

    // Forgets what was recorded and gives the frame a fresh packet buffer.
    void clear(void);
    // The recorded calls in order: "glyph", "colour r g b", "view x y w h", "bar x0 y0 x1 y1",
    // "projection a0 a1", "world v", "car c flag", "actor pass ms", "loose", "frame begin",
    // "frame end", "mark", "counters", "effect a0 a1 a2 a3", "font load slot name",
    // "font release slot", "width c" and the routines a test adds with log_call.
    std::vector<std::string> log;
    std::vector<glyph> glyphs;
    // The calls of the log that begin with `prefix`.
    std::vector<std::string> calls(const std::string& prefix) const;
    // The glyphs of one font; the font-0 glyphs gathered into runs (a new run at each y
    // change or colour change).
    std::vector<glyph> glyphs_of(uint32_t font) const;
    std::vector<text_run> runs(void) const;
    // Logs every call of addr as `name` (a fake answering v0, or passing through when the
    // slot holds a real routine and pass is set).
    void log_call(uint32_t addr, const std::string& name, bool pass);

    // State the doubles answer from.
    std::function<int(uint32_t c, uint32_t next)> kerning; // default: +1 before the terminator, -3 for "AV"
    std::vector<std::string> message_variants{"STUNT"};   // the race message texts' variants
    std::vector<uint32_t> message_numbers;                 // the message numbers asked for

    // Test data.
    static void set_clock(uint32_t ms);
    static void plant_line(uint32_t k, const std::string& text); // text line k
    static void plant_fonts(void);
    // The digit table as the tests assume it: ' ' keeps, '0'..'9' the codes 14..23, ':' 24,
    // '.' 25, '-' 26, '/' 28, everything else keeps.
    static std::vector<uint32_t> digit_table(void);
    // The game's formats as readable stand-ins.
    static void plant_formats(void);
    // Online as local player `local` (0 the host, 1 the joiner); -1 offline.
    static void go_online(int local);

private:
    void install(void);
};

} // namespace hud_test

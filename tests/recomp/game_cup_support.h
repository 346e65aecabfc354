// What the tests of the cup mode's screens share: the routines' addresses, the full front-end
// runtime (toolkit, pads, translators, fades, the state machine with its logged posts, the
// card layer over test-made card images) with the real car catalogue, the layouts the
// screens use built in guest memory, and the screens' strings, formats, name tables, cup
// table and case tables planted with readable stand-ins.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/recomp/game_frontend_support.h"

namespace cup_test {

using frontend_test::item_view;

// ---------------------------------------------------------------------------
// The routines

// The cup menu's screen.
constexpr uint32_t MAIN_LEAVE = 0x8008DB84u, NOTHING_A = 0x8008DC04u, ARROW_DRAW = 0x8008DC0Cu;
constexpr uint32_t ARROWS = 0x8008DD78u, ROUTE = 0x8008DF30u, MENU_ENTER = 0x8008DF74u;
constexpr uint32_t MODEL_REQUEST = 0x8008E11Cu, MODEL_HOME = 0x8008E1B4u, PREVIEW_HOME = 0x8008E1E8u;
constexpr uint32_t SHOWCASE = 0x8008E230u, MENU_TRANSITION = 0x8008E2E8u, MENU_DRAW = 0x8008E310u;
constexpr uint32_t NOTHING_B = 0x8008E6CCu, MENU_TEXTS = 0x8008E8E0u, MENU_REMEASURE = 0x8008EDACu;
constexpr uint32_t MENU_SETTLE = 0x8008EDD4u, MENU_RESET = 0x8008EE64u, MENU_LEAVE = 0x8008EE74u;
constexpr uint32_t NOTHING_C = 0x8008EEB4u;
// Its input and row actions.
constexpr uint32_t INPUT = 0x8008E534u, INPUT_CONFIRM = 0x8008E588u, INPUT_KEEP = 0x8008E58Cu;
constexpr uint32_t LOADSAVE = 0x8008EDFCu, CURSOR_UP = 0x8008EEBCu, CURSOR_DOWN = 0x8008EFA8u;
constexpr uint32_t CONFIRM = 0x8008F090u;
constexpr uint32_t CONFIRM_CASES[5] = {0x8008F0C4u, 0x8008F0D4u, 0x8008F0E4u, 0x8008F0F4u, 0x8008F108u};
constexpr uint32_t SIDE_ROUTE = 0x8008F13Cu, CUP_PREVIOUS = 0x8008F1C4u, CUP_NEXT = 0x8008F260u;
constexpr uint32_t CAR_PREV = 0x8008F2F4u, CAR_NEXT_STEP = 0x8008F330u;
constexpr uint32_t CHOICE_PREVIOUS = 0x8008F36Cu, CHOICE_NEXT = 0x8008F3B8u;
// The result screens.
constexpr uint32_t ST_ENTER = 0x8008F4BCu, ST_TEXTS = 0x8008F4F8u, ST_REMEASURE = 0x8008F9A0u;
constexpr uint32_t ST_INPUT = 0x8008F9C8u, ST_TRANSITION = 0x8008F9E8u, ST_DRAW = 0x8008FA10u;
constexpr uint32_t ST_FADE = 0x8008FA70u, ST_NOTHING = 0x8008FA90u;
struct end_screen {
    uint32_t input, enter, texts, remeasure, transition, draw, fade, nothing, layout;
};
constexpr end_screen WON = {0x8008FA98u, 0x8008FAE0u, 0x8008FB34u, 0x8008FC84u, 0x8008FCACu,
                            0x8008FCD4u, 0x8008FD34u, 0x8008FD54u, 8};
constexpr end_screen OVER = {0x8008FD5Cu, 0x8008FDA4u, 0x8008FDF8u, 0x8008FF24u, 0x8008FF4Cu,
                             0x8008FF74u, 0x8008FFD4u, 0x8008FFF4u, 9};
constexpr uint32_t PROMPT_REMEASURE = 0x8008FFFCu;
// The progress password.
constexpr uint32_t PW_CHECK = 0x8008B11Cu, PW_DECIDE = 0x8008B2D4u, PW_SETUP = 0x8008B33Cu;
constexpr uint32_t PW_UPDATE = 0x8008B5A4u, PW_DRAW = 0x8008B5CCu, PW_INPUT = 0x8008B62Cu;
// The two-choice prompt.
constexpr uint32_t PR_SETUP = 0x80090024u, PR_DRAW = 0x80090174u, PR_ANSWER = 0x800901D0u;
constexpr uint32_t PR_UPPER = 0x80090220u, PR_LOWER = 0x80090230u, PR_INPUT = 0x80090240u;
// The clash warning.
constexpr uint32_t CL_TEXTS = 0x800951A0u, CL_REMEASURE = 0x80095318u, CL_DRAW = 0x80095340u;
constexpr uint32_t CL_INPUT = 0x8009539Cu, CL_FADE = 0x800953D4u;
// The save-result and two-choice pages.
constexpr uint32_t RESULT_TEXTS[3] = {0x800953F4u, 0x800955DCu, 0x800957C4u};
constexpr uint32_t CHOICE_TEXTS = 0x800959ACu, PAGE_UPPER = 0x80095B74u, PAGE_LOWER = 0x80095B84u;
constexpr uint32_t PAGE_ANSWER = 0x80095B94u, RESULT_INPUT = 0x80095BDCu, CHOICE_INPUT = 0x80095C14u;
constexpr uint32_t PAGE_REMEASURE = 0x80095C80u, PAGE_DRAW = 0x80095CA8u;
constexpr uint32_t RESULT_EVENTS[3] = {0x80095CFCu, 0x80095D40u, 0x80095D84u};
// The records page.
constexpr uint32_t RP_MARKER = 0x80098E6Cu, RP_MARKERS = 0x80098FD8u, RP_ENTER = 0x8009907Cu;
constexpr uint32_t RP_REMEASURE = 0x800990F8u, RP_INPUT = 0x80099120u, RP_MOTION = 0x80099150u;
constexpr uint32_t RP_RANDOM = 0x80099178u, RP_CYCLE_START = 0x80099234u, RP_CYCLE_STOP = 0x80099268u;
constexpr uint32_t RP_CYCLE_TICK = 0x80099274u, RP_ROW_UP = 0x800992C0u, RP_ROW_DOWN = 0x800992F0u;
constexpr uint32_t RP_PREVIOUS = 0x80099320u, RP_NEXT = 0x8009946Cu, RP_DONE = 0x800995C4u;
constexpr uint32_t RP_TEXTS = 0x8009960Cu, RP_DRAW = 0x80099A08u, RP_LEAVE = 0x80099A80u;
constexpr uint32_t RP_NOTHING = 0x80099AB0u;

// ---------------------------------------------------------------------------
// Guest data
constexpr uint32_t CURSOR = 0x800D1174u, ENTERED = 0x800D1169u, CUP_WON = 0x800D1168u;
constexpr uint32_t LOADSAVE_CHOICE = 0x800D116Bu, HOLD_REPEAT = 0x800D1203u, ACTING = 0x800D2749u;
constexpr uint32_t PLAYER_COUNT = 0x800D2740u, MODEL_READY = 0x800D2794u, MODEL_LOADING = 0x800D2796u;
constexpr uint32_t CAR_INFO = 0x800D2798u, REQUEST_STAMP = 0x800D279Cu, CAR_RECORD = 0x80138EB4u;
constexpr uint32_t CUP_TABLE = 0x800C2560u, TOTALS = 0x80139924u, ROW_MASKS = 0x800CF5A0u;
constexpr uint32_t ROW_CONFIRMS = 0x800CF5B8u, END_STAMP = 0x800D27A4u;
constexpr uint32_t MEMO_1 = 0x800C27ECu, MEMO_2 = 0x800C280Cu, PW_STAMP = 0x800D2774u;
constexpr uint32_t PW_SHOW = 0x800D2778u, PW_SHOWN = 0x800D277Au, CARD_WRITE_OUTCOME = 0x800D27C1u;
constexpr uint32_t ANSWER_CURSOR = 0x800D27C2u, PROMPT_CURSOR = 0x800D27A8u;
constexpr uint32_t CLASH_1 = 0x80139944u, CLASH_2 = 0x80139964u;
constexpr uint32_t RP_ROW = 0x800D1177u, RP_KIND = 0x800D275Du, RP_CHOICE = 0x800D275Eu, RP_CUP = 0x800D275Fu;
constexpr uint32_t RP_CYCLE_ON = 0x800D2760u, RP_CYCLE_FRAMES = 0x800D2761u;
constexpr uint32_t TRACK_OBJECTS = 0x800C5BF4u, TRANSITION_CLOCKS = 0x80136B98u;
constexpr uint32_t SETUP_N = 0x80138CADu, ROSTER = 0x80138CB8u;

// The layouts as the fixture builds them, by their index in the layout table.
struct cup_layouts {
    std::map<uint32_t, uint32_t> at; // index -> address
    uint32_t operator[](uint32_t k) const { return at.at(k); }
};

// The stand-in texts the fixture plants (the ones tests compare with).
extern const std::map<uint32_t, std::string> CUP_LINES;

// The cup mode's runtime: the front end's full runtime, the game cars in the real catalogue,
// player 1's and player 2's profiles installed (named "ANNA" and "BORIS"), every layout built
// and the screens' data planted. The new look (cfg.original_assets 0) unless `original`.
struct cup_runtime {
    frontend_test::frontend_runtime fe;
    cup_layouts layouts;
    void start(bool original = false);
    void stop(void);
    // Every menu event the screens post listed in the current state, so that one is pending.
    static void listing(void);
    // Posts since the last clear, and the pending event cleared.
    static std::vector<uint32_t> take_posts(void);
    // One frame of pads through a step after one with the buttons up: its posts.
    static std::vector<uint32_t> press(uint16_t p1, uint16_t p2, uint32_t step);
    // The sounds the front-end sound double played ("sound 48" ...), and cleared.
    std::vector<std::string> take_sounds(void);
    // Records every call of the built routine at `addr` in `calls` as `name` with its first
    // `args` arguments ("model 0 435 450 0"), then runs it.
    void trace(uint32_t addr, const std::string& name, int args);
    std::vector<std::string> calls;
    std::vector<std::string> take_calls(void);
    // What the car load step double answers (non-zero: the model is loaded).
    uint32_t car_loaded = 0;
};

// The cup table's stand-in: cup 0 of nine races, cup 1 of four, cup 2 of six.
extern const std::vector<uint8_t> CUP_TABLE_BYTES;

// An item of a layout of the runtime.
item_view item(uint32_t layout, uint32_t i);
// A 3D object's state (position x, y, target x, y, target scale) of a layout.
struct object_view {
    int32_t x, y, tx, ty;
    int32_t target_scale;
};
object_view object(uint32_t layout, uint32_t i);
// The 3D plane's x and y of a virtual-screen x and y (the real conversions).
int32_t plane_x(int32_t x);
int32_t plane_y(int32_t y);

} // namespace cup_test

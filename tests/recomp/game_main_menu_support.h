// What the main menu's and the two-player set-up's tests share: the routines' addresses and
// their bytes, and the menu runtime: the front end's full runtime (toolkit, files, heap,
// audio, card layer) with the main menu's layout built at its own address (the runtime's
// hooks rewrite its count bytes there), the set-up's two layouts, the game's cars in the
// real car catalogue, both profiles, the menu's names, captions and case tables planted,
// the real state machine with a fabricated state table whose root descriptor is the main
// menu's own (so the runtime's filter and queries see it), and doubles of the car module's
// front-end services in their slots (the dedicated car-module tests run the real ones).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/recomp/game_frontend_support.h"

namespace main_menu_test {

using namespace frontend_test;

// ---------------------------------------------------------------------------
// The routines

// The menu screen.
constexpr uint32_t PLAYER_LEAVES = 0x8008BC84u, ARROW = 0x8008BC94u, ARROWS = 0x8008BE00u;
constexpr uint32_t MENU_ENTER = 0x8008BF18u, ROUTE = 0x8008C050u, PLAYER_JOINS = 0x8008C0BCu;
constexpr uint32_t LAYOUT_UPDATE = 0x8008C8E0u, LAYOUT_HOME = 0x8008C908u, MENU_TEXTS = 0x8008C930u;
// Car models and car data.
constexpr uint32_t REQUEST_TIMER = 0x8008BB90u;
constexpr uint32_t MODEL_START[2] = {0x8008C124u, 0x8008C280u};
constexpr uint32_t TURN_IN_PLACE[2] = {0x8008C1F0u, 0x8008C238u};
constexpr uint32_t MODEL_RELEASE[2] = {0x8008C34Cu, 0x8008C3A0u};
constexpr uint32_t WIND_DOWN[2] = {0x8008C3F4u, 0x8008C494u};
constexpr uint32_t BACK_TO_REST[2] = {0x8008C42Cu, 0x8008C460u};
constexpr uint32_t RATES_RESET[2] = {0x8008C4DCu, 0x8008C510u};
constexpr uint32_t DATA_LOAD[2] = {0x8008C544u, 0x8008C668u};
constexpr uint32_t DATA_RELEASE[2] = {0x8008C78Cu, 0x8008C7C4u};
constexpr uint32_t TRACK_MODEL_IN = 0x8008C7FCu, TRACK_MODEL_OUT = 0x8008C894u;
// Drawing and input.
constexpr uint32_t MENU_DRAW = 0x8008CCCCu;
constexpr uint32_t HIGHLIGHT_CASES[6] = {0x8008CD14u, 0x8008CD34u, 0x8008CD40u,
                                         0x8008CD4Cu, 0x8008CD6Cu, 0x8008CD78u};
constexpr uint32_t MENU_SLIDE = 0x8008CFCCu, INPUT_1 = 0x8008CFF4u, INPUT_2 = 0x8008D12Cu;
constexpr uint32_t MENU_INPUT = 0x8008D264u;
constexpr uint32_t MASK_BOTH = 0x8008D2F0u, MASK_FIRST = 0x8008D2FCu, MASK_KEPT = 0x8008D300u;
// Navigation and actions.
constexpr uint32_t CURSOR_UP = 0x8008D35Cu, CURSOR_DOWN = 0x8008D470u, PLAYER_2_ROUTE = 0x8008D590u;
constexpr uint32_t CAR_2_PREVIOUS = 0x8008D5E4u, CAR_2_NEXT = 0x8008D620u;
constexpr uint32_t LOADSAVE_PREVIOUS = 0x8008D65Cu, LOADSAVE_NEXT = 0x8008D6A8u, SIDEWAYS_ROUTE = 0x8008D700u;
constexpr uint32_t CAR_1_PREVIOUS = 0x8008D7A0u, CAR_1_NEXT = 0x8008D7DCu;
constexpr uint32_t MODE_PREVIOUS = 0x8008D818u, MODE_NEXT = 0x8008D868u;
constexpr uint32_t TRACK_CHOICE_PREVIOUS = 0x8008D8D0u, TRACK_CHOICE_NEXT = 0x8008D90Cu;
constexpr uint32_t RACE_ACTION = 0x8008D948u;
constexpr uint32_t RACE_CASES[5] = {0x8008D984u, 0x8008D994u, 0x8008D9A4u, 0x8008D9B4u, 0x8008D9C4u};
constexpr uint32_t CONFIRM = 0x8008D9F8u;
constexpr uint32_t CONFIRM_CASES[5] = {0x8008DA78u, 0x8008DA88u, 0x8008DA98u, 0x8008DAA8u, 0x8008DAB8u};
constexpr uint32_t LOADSAVE_ROUTE = 0x8008DB1Cu;
// The two-player set-up.
constexpr uint32_t PAGE_STAMP[2] = {0x80090274u, 0x800902A0u};
constexpr uint32_t PAGE_TIMER = 0x800902CCu;
constexpr uint32_t CAR_TEXTS[2] = {0x8009038Cu, 0x80090680u};
constexpr uint32_t BARS = 0x80090974u, BOTH_BARS = 0x80090C9Cu;
constexpr uint32_t ALL_CONFIRMED = 0x80090DF8u, SETUP_SETTLE = 0x80090E64u, SETUP_ROUTE = 0x80090EA4u;
constexpr uint32_t SETUP_ONE = 0x80090EECu, SETUP_TWO = 0x80090F88u;
constexpr uint32_t PREVIEW_RESTART[2] = {0x80091074u, 0x800910FCu};
constexpr uint32_t LOADED_PLACE[2] = {0x8009114Cu, 0x80091198u};
constexpr uint32_t SETUP_PLAYER_INPUT[2] = {0x800911CCu, 0x800912A0u};
constexpr uint32_t SETUP_INPUT = 0x80091384u, FIRST_ROUTE = 0x80091480u, SECOND_ROUTE = 0x800914C4u;
constexpr uint32_t SETUP_SLIDES = 0x80091518u, CAR_LISTS = 0x80091558u, LOAD_REQUESTS = 0x80091BB8u;
constexpr uint32_t SETUP_DRAW = 0x80091CF0u;
constexpr uint32_t SETUP_BACK[2] = {0x800922ACu, 0x80092314u};
constexpr uint32_t SETUP_CONFIRM[2] = {0x80092368u, 0x800923ECu};
constexpr uint32_t SETUP_NEXT[2] = {0x80092480u, 0x800924D4u};
constexpr uint32_t SETUP_PREVIOUS[2] = {0x80092528u, 0x80092568u};
constexpr uint32_t SETUP_CANCEL = 0x800925A8u, SETUP_LEAVE = 0x800925C8u, SETUP_NOTHING = 0x80092658u;

// Neighbours.
constexpr uint32_t PREVIEW_TARGET = 0x80084B54u, PREVIEW_PLACE = 0x80084ADCu, PREVIEW_NORMAL = 0x8008499Cu;
constexpr uint32_t VIRTUAL_X = 0x800813FCu, VIRTUAL_Y = 0x80081468u, KEY_RESET_1 = 0x8008B9D0u;
constexpr uint32_t TICKER_DRAW = 0x800867CCu, TURNTABLE_DRAW = 0x800859ACu, PREVIEW_DRAW = 0x80084BCCu;
constexpr uint32_t CHARACTER = 0x80083A20u, MODEL_DRAW = 0x80083AC0u, PULSE_STEP = 0x800834F4u;
constexpr uint32_t REGISTRY_ADD = 0x80081124u, REGISTRY_FIND = 0x800811D0u;
constexpr uint32_t FADE_STEP_ROUTINE = FADE_STEP, STEP_FINISHED = 0x80086A04u;

// The car module's front-end services by slot: the routines their slots hold.
constexpr uint32_t SERVICE_PREVIEW_RELEASE = 0x80021320u, SERVICE_CAR_DATA = 0x80024068u;
constexpr uint32_t SERVICE_MODEL_LOAD = 0x8002309Cu, SERVICE_MODEL_POLL = 0x80023128u;
constexpr uint32_t SERVICE_PICTURE_MAKE = 0x80023540u, SERVICE_PICTURE_RELEASE = 0x80023658u;
constexpr uint32_t SERVICE_PICTURE_DRAW = 0x80023660u;
constexpr uint32_t SERVICE_CAR_DRAW = 0x800286D4u, SERVICE_SHOWCASE_BIND = 0x80027FE0u;
constexpr uint32_t SERVICE_SHOWCASE_RELEASE = 0x800280B0u, SERVICE_SHOWCASE_DRAW = 0x800285D0u;

// ---------------------------------------------------------------------------
// The bytes

constexpr uint32_t ROW = 0x800D1173u, LOADSAVE_CHOICE = 0x800D116Au, PLAYER_COUNT = 0x800D2740u;
constexpr uint32_t ACTING_PLAYER = 0x800D2749u, HELD_SIDEWAYS = 0x800D11EEu, INPUT_ORDER = 0x800D11F0u;
constexpr uint32_t READY = 0x800D2794u, LOADING = 0x800D2796u, DATA_PRESENT = 0x800D2798u;
constexpr uint32_t REQUEST_TIMES = 0x800D279Cu, DRAWING_BLOCKS = 0x80138EB4u, RATINGS = 0x800D2754u;
constexpr uint32_t KEY_DELAYS = 0x800D2780u, KEY_STAMPS = 0x800D2788u;
constexpr uint32_t MAIN_LAYOUT = 0x800C04ACu, MAIN_LAYOUT_RECORDS = 0x800C04BCu, TICKER = 0x800C2714u;
constexpr uint32_t LAYOUT_TABLE = 0x800C24E8u, ROOT_STATE = 0x800C3118u;
constexpr uint32_t PREVIEW_TARGETS = 0x80136C30u, PREVIEW_POSITIONS = 0x80136C10u;
constexpr uint32_t PREVIEW_TARGET_SCALE = 0x800D1098u, TURNTABLE_TARGET_SCALE = 0x800D2730u;
constexpr uint32_t TURNTABLE_TARGET = 0x80136C60u, TURNTABLE_POSITION = 0x80136C50u;
constexpr uint32_t GAME_MODE_CAPTIONS = 0x80138E54u;
// The set-up's bytes.
constexpr uint32_t ENTRY_CARS = 0x800D274Au, CONFIRMED = 0x800D274Cu, PAGE_STAMPS = 0x800D27ACu;
constexpr uint32_t PAGES = 0x800D27B4u, LIST_STALE = 0x800D27B6u, HOLD_REPEAT = 0x800D125Bu;
constexpr uint32_t SETUP_ORDER = 0x800D125Du, PLACEHOLDER_ANGLES = 0x800D1260u;

// The events.
constexpr uint32_t EVENT_LOAD_1 = 50, EVENT_LOAD_2 = 51;

// ---------------------------------------------------------------------------
// The menu runtime

// A layout object as the tests read it back: display target and place.
struct object_view {
    int32_t target, x, y, home_x, home_y;
    bool operator==(const object_view& o) const;
};
std::ostream& operator<<(std::ostream& os, const object_view& v);

// The plane position of a virtual position, through the toolkit's conversions.
std::pair<int32_t, int32_t> plane(uint32_t x, uint32_t y);

struct menu_runtime {
    frontend_runtime fe;
    uint32_t menu = MAIN_LAYOUT, setup_1 = 0, setup_2 = 0;
    uint32_t arrow_objects[2] = {0, 0}; // the object indices of the two arrows in the menu layout
    // The car module's doubles: their calls in order ("load 0 gcar05", "poll 0", "picture 1
    // gcar07", "data gcar07", "picture release 0", "draw picture 0 191 61"), and the polls
    // each slot answers "still loading" before its load reports ready.
    std::vector<std::string> cars;
    uint32_t polls_before_ready[2] = {0, 0};
    uint32_t polls_left[2] = {0, 0};
    uint32_t clock = 100000;

    // Starts the runtime in the look `original_assets` (0 the new look), with the game's
    // cars in the catalogue, both profiles installed (player 1 on car 5, player 2 on car 7,
    // every game car unlocked, every track choice open), one player, the row 0, and the
    // menu's data planted.
    void start(int original_assets = 1);
    void stop(void);
    // Sets the frame clock.
    void set_clock(uint32_t ms);
    // The front end's car doubles replaced by the car module's routines (the slots hold them).
    void real_car_services(void);

    // The main menu's state table on the real machine (see the support's file): the enter
    // state, the menu's root state at ROOT_STATE, its moves and actions.
    void plant_menu_machine(void);
    // One frame: the clock 17 ms on, then one tick of the machine.
    void frame(void);
    // Frames with the pads as given, until `ms` of the clock have passed.
    void run_for(uint32_t ms, uint16_t p1 = 0, uint16_t p2 = 0);
    // Each post with the clock it came at since the last clear.
    std::vector<std::pair<uint32_t, uint32_t>> timed_posts;

    object_view arrow(uint32_t a) const;
    uint32_t menu_state(uint32_t index) const; // a state descriptor of the planted menu machine
};

// Indices of the menu machine's states.
enum menu_state_index : uint32_t {
    STATE_ENTER, STATE_MENU, STATE_UP, STATE_DOWN, STATE_LEFT, STATE_RIGHT, STATE_LOAD_1, STATE_LOAD_2,
    STATE_CONFIRM, STATE_RACE, STATE_OTHER, STATE_CAR_PREVIOUS, STATE_TRACK_PREVIOUS, STATE_MODE_PREVIOUS,
    STATE_LOADSAVE_PREVIOUS, STATE_CAR_NEXT, STATE_TRACK_NEXT, STATE_MODE_NEXT, STATE_LOADSAVE_NEXT,
    STATE_JOIN, STATE_COUNT
};

// The names the tests plant.
extern const char* const ARROW_NAMES[2];
extern const char* const TRACK_MODELS[12];
std::string track_caption(uint32_t t);
constexpr uint32_t LOADSAVE_LINES[3] = {120, 121, 122};

// Reads back the preview slots' target positions (x, y of slot 0, then slot 1).
std::vector<int32_t> preview_targets(void);

} // namespace main_menu_test

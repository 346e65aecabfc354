// The cup's states on the test-made disc. Which step sits in which state, and where each
// event leads, is the game's own data; these states are test-made from the screens'
// descriptions.
//
// The main menu's race action in the cup mode (event 65) leaves the main menu through its
// leave step (the fade down) to the cup menu's route: the cup menu's enter step runs unless it
// has run (44 entered, 45 not). On the cup menu confirm asks the row's action; the race row
// (76) leaves the menu (its reset, so that the next visit enters it again, and its slide-out
// and fade down) into the cup's race, built by the cup launcher from the cup's next track.
// The race's result counted (the points of a race without full results filled first), the
// standings screen shows the cup so far; confirm or start fades it down into the decision:
// another race (83) goes back to the cup menu, the cup's end to the first cup-end screen when
// player 1 leads (81), else the second (82). Each cup-end screen takes the pads after its
// lock, fades down, and a new cup is set up before the main menu's entry.
#include "tools/test_disc/disc_parts.h"

namespace disc {
namespace {

constexpr int16_t CUP_RACE = 70, CUP_MENU_ROUTE = STATE_CUP_MENU_ROUTE, MAIN_MENU_TO_CUP = STATE_MAIN_MENU_TO_CUP,
                  CUP_MENU_ENTER = 73, CUP_MENU = STATE_CUP_MENU, CUP_MENU_CONFIRM = STATE_CUP_MENU_CONFIRM, CUP_MENU_OUT = 76, CUP_RACE_OVER = 77, CUP_RACE_COUNTED = 78,
                  CUP_RACE_FILLED = 79, STANDINGS = 80, STANDINGS_OUT = 81, CUP_DECISION = 82, CUP_WON = 83,
                  CUP_WON_OUT = 84, CUP_OVER = 85, CUP_OVER_OUT = 86, CUP_END = 87, CUP_MENU_UP = 88,
                  CUP_MENU_DOWN = 89;

// The front end's events: start, the end of a step or fade, up, down, confirm; the cup menu's
// route; its race row's action; the decision's.
constexpr int16_t EVENT_START = 1, EVENT_END = 10, EVENT_UP = 24, EVENT_DOWN = 25, EVENT_CONFIRM = 26,
                  EVENT_ENTERED = 44, EVENT_NOT_ENTERED = 45, EVENT_CUP_ROW = 60, EVENT_RACE_ROW = 76,
                  EVENT_CUP_WON = 81, EVENT_CUP_LOST = 82, EVENT_NEXT_RACE = 83;
// The race leave step's events by result byte: 0 (no result), 1 (run to its end), 2 and 3
// (left from the pause menu).
constexpr int16_t EVENT_NO_RESULT = 134, EVENT_FINISHED = 136, EVENT_QUIT_2 = 137, EVENT_QUIT_3 = 138;

// The step that rebuilds every layout's text items' glyph strings from their texts.
constexpr uint32_t GLYPHS_REBUILT = 0x80088100u;
// The main menu's per-frame steps while it fades down (texts, glyphs, measure, transition,
// draw) and its leave step.
constexpr uint32_t MAIN_TEXTS = 0x8008C930u, MAIN_MEASURE = 0x8008C908u, MAIN_TRANSITION = 0x8008CFCCu,
                   MAIN_DRAW = 0x8008CCCCu, MAIN_LEAVE = 0x8008DB84u;
// The cup menu: route, enter, texts, texts at their homes, transition, draw, input, arrows,
// car-model request, confirm, up, down, reset, leave.
constexpr uint32_t CUP_ROUTE = 0x8008DF30u, CUP_ENTER = 0x8008DF74u, CUP_TEXTS = 0x8008E8E0u,
                   CUP_HOMES = 0x8008EDD4u, CUP_TRANSITION = 0x8008E2E8u, CUP_DRAW = 0x8008E310u,
                   CUP_INPUT = 0x8008E534u, CUP_ARROWS = 0x8008DD78u, CUP_MODEL_REQUEST = 0x8008E11Cu,
                   CUP_CONFIRM = 0x8008F090u, CUP_UP = 0x8008EEBCu, CUP_DOWN = 0x8008EFA8u, CUP_RESET = 0x8008EE64u,
                   CUP_LEAVE = 0x8008EE74u;
// The front end's exit and enter steps around the cup's race (see race_states.cpp).
constexpr uint32_t FRONT_END_EXIT = 0x8008AB00u, FRONT_CAMERA_RESET = 0x8008AC48u, FRONT_END_ENTER = 0x8008ABACu,
                   FRONT_TEXTS = 0x8008A920u;
// The cup's race: launcher, race tick, race leave.
constexpr uint32_t CUP_LAUNCHER = 0x8009C44Cu, CUP_TICK = 0x8009C9B8u, CUP_RACE_LEAVE = 0x8009C8D4u;
// The cup's rules: a new cup, one more race run, the points of a race without full results,
// the decision after a race.
constexpr uint32_t NEW_CUP = 0x8008E088u, RACE_COUNTED = 0x8008E6B0u, POINTS_FILLED = 0x8008E6D4u,
                   DECISION = 0x8008F410u;

// A result screen's steps: enter, texts (run once at the enter), re-measure, input,
// transition, draw, fade-out.
struct screen_steps {
    uint32_t enter, texts, remeasure, input, transition, draw, fade_out;
};
constexpr screen_steps STANDINGS_STEPS = {0x8008F4BCu, 0x8008F4F8u, 0x8008F9A0u, 0x8008F9C8u,
                                          0x8008F9E8u, 0x8008FA10u, 0x8008FA70u};
constexpr screen_steps CUP_WON_STEPS = {0x8008FAE0u, 0x8008FB34u, 0x8008FC84u, 0x8008FA98u,
                                        0x8008FCACu, 0x8008FCD4u, 0x8008FD34u};
constexpr screen_steps CUP_OVER_STEPS = {0x8008FDA4u, 0x8008FDF8u, 0x8008FF24u, 0x8008FD5Cu,
                                         0x8008FF4Cu, 0x8008FF74u, 0x8008FFD4u};

// A result screen and its fade-out: confirm or start fades it down, the fade's end leads on.
void screen(std::vector<state_spec>& s, int16_t index, int16_t out, const char* name, const char* out_name,
            const screen_steps& k, int16_t next) {
    s.push_back({index, name, {k.enter, k.texts}, {k.remeasure, GLYPHS_REBUILT, k.transition, k.draw, k.input}, {},
                 {{EVENT_CONFIRM, out}, {EVENT_START, out}}});
    s.push_back({out, out_name, {k.fade_out}, {GLYPHS_REBUILT, k.transition, k.draw}, {}, {{EVENT_END, next}}});
}

// A step that runs its callbacks once and goes on to `next`.
state_spec step(int16_t index, const char* name, std::vector<uint32_t> enter, int16_t next) {
    return {index, name, enter, {STEP_FINISHED}, {}, {{EVENT_END, next}}};
}

} // namespace

std::vector<state_spec> cup_states(void) {
    std::vector<state_spec> s = {
        // The main menu's leave: its fade down with its texts, then the cup menu's route.
        {MAIN_MENU_TO_CUP, "main menu to the cup menu", {MAIN_LEAVE},
         {MAIN_TEXTS, GLYPHS_REBUILT, MAIN_MEASURE, MAIN_TRANSITION, MAIN_DRAW}, {}, {{EVENT_END, CUP_MENU_ROUTE}}},
        {CUP_MENU_ROUTE, "cup menu route", {CUP_ROUTE}, {}, {},
         {{EVENT_ENTERED, CUP_MENU}, {EVENT_NOT_ENTERED, CUP_MENU_ENTER}}},
        step(CUP_MENU_ENTER, "cup menu entry", {CUP_ENTER}, CUP_MENU),
        // The cup menu: per frame its texts and their glyph strings, the texts toward their
        // homes, the transition, the draw, the input, the arrows and the car-model request.
        // Up and down move the row in a sub-state that comes back; confirm asks the row.
        {CUP_MENU, "cup menu", {},
         {CUP_TEXTS, GLYPHS_REBUILT, CUP_HOMES, CUP_TRANSITION, CUP_DRAW, CUP_INPUT, CUP_ARROWS, CUP_MODEL_REQUEST}, {},
         {{EVENT_UP, CUP_MENU_UP}, {EVENT_DOWN, CUP_MENU_DOWN}, {EVENT_CONFIRM, CUP_MENU_CONFIRM}}},
        step(CUP_MENU_UP, "cup menu row up", {CUP_UP}, CUP_MENU),
        step(CUP_MENU_DOWN, "cup menu row down", {CUP_DOWN}, CUP_MENU),
        // The race row starts the cup's race; the other rows' actions are not laid out and
        // come back.
        {CUP_MENU_CONFIRM, "cup menu confirm", {CUP_CONFIRM}, {}, {},
         {{EVENT_RACE_ROW, CUP_MENU_OUT}, {EVENT_CUP_ROW, CUP_MENU}, {75, CUP_MENU}, {66, CUP_MENU}, {67, CUP_MENU},
          {68, CUP_MENU}}},
        {CUP_MENU_OUT, "cup menu fade-out", {CUP_RESET, CUP_LEAVE}, {CUP_TEXTS, GLYPHS_REBUILT, CUP_TRANSITION, CUP_DRAW},
         {}, {{EVENT_END, CUP_RACE}}},
        // The cup's race, the front end closed before it: its end (10) leads to its race-over
        // state, and the result events are listed so that the leave step's post is taken (it
        // waits into the race-over state).
        {CUP_RACE, "cup race", {FRONT_END_EXIT, CUP_LAUNCHER}, {CUP_TICK}, {CUP_RACE_LEAVE},
         {{EVENT_END, CUP_RACE_OVER}, {EVENT_NO_RESULT, CUP_RACE_OVER}, {EVENT_FINISHED, CUP_RACE_OVER},
          {EVENT_QUIT_2, CUP_RACE_OVER}, {EVENT_QUIT_3, CUP_RACE_OVER}}},
        // The front end opened again (the race's end reset the heap under it and held the
        // display): the camera and viewport, its resources and display, its texts. A race run
        // to its end counts as it is; any other gets its points filled first.
        {CUP_RACE_OVER, "cup race over", {FRONT_CAMERA_RESET, FRONT_END_ENTER, FRONT_TEXTS}, {}, {},
         {{EVENT_FINISHED, CUP_RACE_COUNTED}, {EVENT_NO_RESULT, CUP_RACE_FILLED}, {EVENT_QUIT_2, CUP_RACE_FILLED},
          {EVENT_QUIT_3, CUP_RACE_FILLED}}},
        step(CUP_RACE_COUNTED, "cup race counted", {RACE_COUNTED}, STANDINGS),
        step(CUP_RACE_FILLED, "cup race points filled", {POINTS_FILLED, RACE_COUNTED}, STANDINGS),
        {CUP_DECISION, "cup decision", {DECISION}, {}, {},
         {{EVENT_NEXT_RACE, CUP_MENU_ROUTE}, {EVENT_CUP_WON, CUP_WON}, {EVENT_CUP_LOST, CUP_OVER}}},
        // The cup's end: a new cup set up, then the main menu.
        step(CUP_END, "cup end", {NEW_CUP}, STATE_MAIN_MENU_ENTRY),
    };
    screen(s, STANDINGS, STANDINGS_OUT, "standings", "standings fade-out", STANDINGS_STEPS, CUP_DECISION);
    screen(s, CUP_WON, CUP_WON_OUT, "cup won", "cup won fade-out", CUP_WON_STEPS, CUP_END);
    screen(s, CUP_OVER, CUP_OVER_OUT, "cup over", "cup over fade-out", CUP_OVER_STEPS, CUP_END);
    return s;
}

} // namespace disc

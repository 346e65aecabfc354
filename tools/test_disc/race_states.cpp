// The race's states on the test-made disc, and the main menu's routes into them. Which event
// leads where is the game's own data; these are test-made from the screens' descriptions.
//
// From the main menu's root, start runs the race action, which posts the race event of the
// game mode (61 + mode); each race event but the cup's (which leads to the cup menu, see
// cup_states.cpp) leads to its race state, whose enter step is the
// mode's launcher (it builds the race), whose update step is the race tick (event 10 once the
// race is to be left) and whose leave step ends the race and posts the result's event. That
// event is taken while the race state is still current and waits into the race-over state,
// which leads by it to a state that names the result, and on to the main menu's entry.
//
// Left or right on the game-mode row (the sideways move's event 58) steps the game mode on.
#include "tools/test_disc/disc_parts.h"

namespace disc {
namespace {

constexpr int16_t RACE_ACTION = 60, PRACTICE_RACE = 61, EXHIBITION_RACE = 62, RACE_OVER = 63, MODE_NEXT = 64,
                  RACE_UNFINISHED = 65, RACE_FINISHED = 66, RACE_QUIT = 67, PLAYER_2_JOINS = 68, TIMED_RACE = 69;

// The main menu's events: start, left and right held, the route step's row events, the race
// events of game modes 0..4.
constexpr int16_t EVENT_START = 1, EVENT_PLAYER_2_START = 2, EVENT_ROW_OTHER = 60, EVENT_MODE_ROW = 58;
constexpr int16_t EVENT_PRACTICE = 61, EVENT_PRACTICE_AIRTIME = 62, EVENT_EXHIBITION = 63, EVENT_AIRTIME = 64,
                  EVENT_CUP = 65;
constexpr int16_t EVENT_SUB_STATE_END = 10;
// The race leave step's events by result byte: 0 (no result), 1 (run to its end), 2 and 3
// (left from the pause menu).
constexpr int16_t EVENT_NO_RESULT = 134, EVENT_FINISHED = 136, EVENT_QUIT_2 = 137, EVENT_QUIT_3 = 138;

// The front end's exit and enter steps. The race's load resets the heap under the front
// end's buffers and its unload stops the frame flip; so the front end is closed before the
// launcher and opened again once the race has ended: the camera and viewport reset, the
// enter step (its display reset flips frames again) and its texts loaded again.
constexpr uint32_t FRONT_END_EXIT = 0x8008AB00u, FRONT_CAMERA_RESET = 0x8008AC48u, FRONT_END_ENTER = 0x8008ABACu,
                   FRONT_TEXTS = 0x8008A920u;

// A race state: the front end closed, the launcher, the race tick and the race leave; the
// race's end (10) leads to the race-over state, and the result events are listed so that the
// leave step's post is taken (it waits into the race-over state).
state_spec race(int16_t index, const char* name, uint32_t launcher, uint32_t tick, uint32_t leave) {
    return {index, name, {FRONT_END_EXIT, launcher}, {tick}, {leave},
            {{EVENT_SUB_STATE_END, RACE_OVER}, {EVENT_NO_RESULT, RACE_OVER}, {EVENT_FINISHED, RACE_OVER},
             {EVENT_QUIT_2, RACE_OVER}, {EVENT_QUIT_3, RACE_OVER}}};
}

// A state that names a race's result and goes on to `next` at once.
state_spec result(int16_t index, const char* name, int16_t next) {
    return {index, name, {}, {STEP_FINISHED}, {}, {{EVENT_SUB_STATE_END, next}}};
}

} // namespace

std::vector<state_spec> race_states(void) {
    return {
        // The race action: posts the race event of the game mode (60 for a damaged mode byte).
        {RACE_ACTION, "main menu race action", {0x8008D948u}, {}, {},
         {{EVENT_PRACTICE, PRACTICE_RACE}, {EVENT_PRACTICE_AIRTIME, PRACTICE_RACE}, {EVENT_EXHIBITION, EXHIBITION_RACE},
          {EVENT_AIRTIME, TIMED_RACE}, {EVENT_CUP, STATE_MAIN_MENU_TO_CUP}, {EVENT_ROW_OTHER, STATE_MAIN_MENU}}},
        // Practice (with or without airtime): the players' own track and cars, no opponents.
        race(PRACTICE_RACE, "practice race", 0x8009B614u, 0x8009B9E8u, 0x8009B904u),
        // Exhibition: the players' own track against computer cars.
        race(EXHIBITION_RACE, "exhibition race", 0x8009BA28u, 0x8009C018u, 0x8009BF34u),
        // The airtime challenge: three minutes on the players' own track, no opponents.
        race(TIMED_RACE, "three-minute race", 0x8009C058u, 0x8009C3D8u, 0x8009C2F4u),
        // After the race: the front end opened again (the race's end reset the heap under it
        // and held the display): the camera and viewport, its resources and display, its
        // texts. The result's event names how the race ended, then back to the main menu.
        {RACE_OVER, "race over", {FRONT_CAMERA_RESET, FRONT_END_ENTER, FRONT_TEXTS}, {}, {},
         {{EVENT_NO_RESULT, RACE_UNFINISHED}, {EVENT_FINISHED, RACE_FINISHED}, {EVENT_QUIT_2, RACE_QUIT},
          {EVENT_QUIT_3, RACE_QUIT}}},
        result(RACE_UNFINISHED, "race without a result", STATE_MAIN_MENU_ENTRY),
        result(RACE_FINISHED, "race run to its end", STATE_MAIN_MENU_ENTRY),
        result(RACE_QUIT, "race left from the pause menu", STATE_MAIN_MENU_ENTRY),
        // Player 2's start on the main menu: the second player joins.
        {PLAYER_2_JOINS, "main menu player 2 joins", {0x8008C0BCu}, {STEP_FINISHED}, {},
         {{EVENT_SUB_STATE_END, STATE_MAIN_MENU}}},
        {MODE_NEXT, "main menu game mode on", {0x8008D868u}, {STEP_FINISHED}, {},
         {{EVENT_SUB_STATE_END, STATE_MAIN_MENU}}},
    };
}

std::vector<state_route> race_routes(void) {
    return {
        {STATE_MAIN_MENU, {EVENT_START, RACE_ACTION}},
        {STATE_MAIN_MENU, {EVENT_PLAYER_2_START, PLAYER_2_JOINS}},
        // The game-mode row's sideways move steps the mode on.
        {STATE_MAIN_MENU_SIDEWAYS, {EVENT_MODE_ROW, MODE_NEXT}},
    };
}

} // namespace disc

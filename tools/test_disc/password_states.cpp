// The progress password's states on the test-made disc, and the routes into them from the
// main menu and the cup menu. Which step sits in which state, and where each event leads, is
// the game's own data; these states are test-made from the screens' descriptions.
//
// On the cup menu, right on the load/save row steps its choice on; confirm there with the
// password chosen leaves the menu (its reset and fade down) into the progress check: when a
// player's password has changed since it was last noted and neither card slot holds a card,
// the password screen shows that player's name and password, which the player's confirm or
// start closes after its five-second lock; the decision then shows the other player's or
// goes back to the cup menu. Any other outcome of the check goes back at once.
//
// On the main menu, confirm on the load/save row with the password chosen leaves the menu
// into the name grid in password mode: the cursor moves over the password's characters, the
// delete cell and the end cell; confirm on a character appends it. The end cell (or start)
// finishes the entry, the check decodes the text into the acting player's profile and its
// message (taken or refused) stands over the dimmed grid until confirm or back; then the
// main menu's entry again. Back on the grid leaves it without a check.
#include "tools/test_disc/disc_parts.h"

namespace disc {
namespace {

constexpr int16_t CUP_MENU_RIGHT = 90, CUP_LOADSAVE_NEXT = 91, CUP_LOADSAVE_ROUTE = 92, CUP_MENU_TO_CHECK = 93,
                  PROGRESS_CHECK = 94, PASSWORD_SCREEN = 95, PASSWORD_SCREEN_OUT = 96, PASSWORD_DECISION = 97,
                  MAIN_MENU_TO_ENTRY = 98, ENTRY_SETUP = 99, GRID = 100, GRID_UP = 101, GRID_DOWN = 102,
                  GRID_LEFT = 103, GRID_RIGHT = 104, GRID_CONFIRM = 105, GRID_END = 106, GRID_BACK = 107,
                  GRID_OUT = 108, PASSWORD_CHECK = 109, PASSWORD_TAKEN = 110, PASSWORD_REFUSED = 111,
                  MESSAGE_OUT = 112;

// The front end's events: start, the end of a step or fade, up, down, confirm, back, left and
// right; the cup menu's load/save row and its sideways route; the load/save choices.
constexpr int16_t EVENT_START = 1, EVENT_PLAYER_2_START = 2, EVENT_END = 10, EVENT_UP = 24, EVENT_DOWN = 25,
                  EVENT_CONFIRM = 26, EVENT_PLAYER_2_CONFIRM = 29, EVENT_BACK = 74, EVENT_LEFT = 46,
                  EVENT_RIGHT = 47, EVENT_LOADSAVE_ROW = 66, EVENT_ROW_CAR = 56, EVENT_ROW_LOADSAVE = 59,
                  EVENT_ROW_CUP = 79, EVENT_ROW_OTHER = 60, EVENT_LOAD = 70, EVENT_SAVE = 71, EVENT_PASSWORD = 72;
// The progress check's and the decision's events.
constexpr int16_t EVENT_SAVES_FOUND = 38, EVENT_SHOW = 39, EVENT_NONE = 40, EVENT_CARD_REFUSED = 41;
// The grid's and the check's events.
constexpr int16_t EVENT_NEW_PLAYER_DONE = 126, EVENT_PASSWORD_DONE = 128, EVENT_END_CELL = 129,
                  EVENT_TEXT_SHOWN = 130, EVENT_TAKEN = 131, EVENT_REFUSED = 132;

constexpr uint32_t GLYPHS_REBUILT = 0x80088100u, FADE_DOWN = 0x8008AD90u;
// The main menu's per-frame steps while it fades down and its leave step.
constexpr uint32_t MAIN_TEXTS = 0x8008C930u, MAIN_MEASURE = 0x8008C908u, MAIN_TRANSITION = 0x8008CFCCu,
                   MAIN_DRAW = 0x8008CCCCu, MAIN_LEAVE = 0x8008DB84u;
// The cup menu's texts, transition, draw, reset and leave; its sideways route, next load/save
// choice and load/save dispatch.
constexpr uint32_t CUP_TEXTS = 0x8008E8E0u, CUP_TRANSITION = 0x8008E2E8u, CUP_DRAW = 0x8008E310u,
                   CUP_RESET = 0x8008EE64u, CUP_LEAVE = 0x8008EE74u, CUP_SIDEWAYS = 0x8008F13Cu,
                   CUP_NEXT_CHOICE = 0x8008F3B8u, CUP_DISPATCH = 0x8008EDFCu;
// The progress check, the decision, the password screen's set-up, update, draw and input.
constexpr uint32_t CHECK = 0x8008B11Cu, DECISION = 0x8008B2D4u, SCREEN_SETUP = 0x8008B33Cu,
                   SCREEN_UPDATE = 0x8008B5A4u, SCREEN_DRAW = 0x8008B5CCu, SCREEN_INPUT = 0x8008B62Cu;
// The name grid: password mode, enter, re-measure, transition, draw, input, the moves, the
// confirm, the finish and back.
constexpr uint32_t GRID_MODE_PASSWORD = 0x80097C10u, GRID_ENTER = 0x80097FFCu, GRID_MEASURE = 0x80097E0Cu,
                   GRID_TRANSITION = 0x800984C8u, GRID_DRAW = 0x800984F0u, GRID_INPUT = 0x80098400u,
                   GRID_MOVE_LEFT = 0x800986CCu, GRID_MOVE_RIGHT = 0x80098724u, GRID_MOVE_UP = 0x800987B0u,
                   GRID_MOVE_DOWN = 0x80098824u, GRID_PICK = 0x800988B0u, GRID_FINISH = 0x80098204u,
                   GRID_LEAVE_BACK = 0x80098390u;
// The password check and its message: the decode, the message's enter, input and draw, the
// fade down.
constexpr uint32_t DECODE = 0x80098CACu, MESSAGE_ENTER = 0x80098DACu, MESSAGE_INPUT = 0x80098D74u,
                   MESSAGE_DRAW = 0x80098DDCu, MESSAGE_LEAVE = 0x80098C8Cu;

// A step that runs its callbacks once and goes on to `next`.
state_spec step(int16_t index, const char* name, std::vector<uint32_t> enter, int16_t next) {
    return {index, name, enter, {STEP_FINISHED}, {}, {{EVENT_END, next}}};
}

// The check's message over the dimmed grid: confirm or back fades it down.
state_spec message(int16_t index, const char* name) {
    return {index, name, {MESSAGE_ENTER}, {GLYPHS_REBUILT, MESSAGE_DRAW, MESSAGE_INPUT}, {},
            {{EVENT_CONFIRM, MESSAGE_OUT}, {EVENT_BACK, MESSAGE_OUT}}};
}

} // namespace

std::vector<state_spec> password_states(void) {
    return {
        // The cup menu's load/save row: right steps the choice on; the other rows' sideways
        // moves are not laid out and come back.
        {CUP_MENU_RIGHT, "cup menu sideways", {CUP_SIDEWAYS}, {}, {},
         {{EVENT_ROW_LOADSAVE, CUP_LOADSAVE_NEXT}, {EVENT_ROW_CAR, STATE_CUP_MENU}, {EVENT_ROW_CUP, STATE_CUP_MENU},
          {EVENT_ROW_OTHER, STATE_CUP_MENU}}},
        step(CUP_LOADSAVE_NEXT, "cup menu next load/save choice", {CUP_NEXT_CHOICE}, STATE_CUP_MENU),
        // Its confirm by the choice: the password leads to the check; load and save are not
        // laid out and come back.
        {CUP_LOADSAVE_ROUTE, "cup load/save route", {CUP_DISPATCH}, {}, {},
         {{EVENT_PASSWORD, CUP_MENU_TO_CHECK}, {EVENT_LOAD, STATE_CUP_MENU}, {EVENT_SAVE, STATE_CUP_MENU}}},
        {CUP_MENU_TO_CHECK, "cup menu to the progress check", {CUP_RESET, CUP_LEAVE},
         {CUP_TEXTS, GLYPHS_REBUILT, CUP_TRANSITION, CUP_DRAW}, {}, {{EVENT_END, PROGRESS_CHECK}}},
        // The check's own event (the saves found and loaded, or a card answering) comes
        // before the decision's and goes back; else the decision shows a password or not.
        {PROGRESS_CHECK, "progress check", {CHECK, DECISION}, {}, {},
         {{EVENT_SAVES_FOUND, STATE_CUP_MENU_ROUTE}, {EVENT_CARD_REFUSED, STATE_CUP_MENU_ROUTE},
          {EVENT_SHOW, PASSWORD_SCREEN}, {EVENT_NONE, STATE_CUP_MENU_ROUTE}}},
        // The screen: player 1's confirm or start, or player 2's, closes it (the input step
        // reads only the shown player's pad, after the lock).
        {PASSWORD_SCREEN, "password screen", {SCREEN_SETUP}, {SCREEN_UPDATE, GLYPHS_REBUILT, SCREEN_DRAW, SCREEN_INPUT},
         {},
         {{EVENT_CONFIRM, PASSWORD_SCREEN_OUT}, {EVENT_START, PASSWORD_SCREEN_OUT},
          {EVENT_PLAYER_2_CONFIRM, PASSWORD_SCREEN_OUT}, {EVENT_PLAYER_2_START, PASSWORD_SCREEN_OUT}}},
        {PASSWORD_SCREEN_OUT, "password screen fade-out", {FADE_DOWN}, {SCREEN_UPDATE, GLYPHS_REBUILT, SCREEN_DRAW}, {},
         {{EVENT_END, PASSWORD_DECISION}}},
        {PASSWORD_DECISION, "password decision", {DECISION}, {}, {},
         {{EVENT_SHOW, PASSWORD_SCREEN}, {EVENT_NONE, STATE_CUP_MENU_ROUTE}}},

        // The main menu's way to the password entry: its fade down, then the grid in password
        // mode laid out.
        {MAIN_MENU_TO_ENTRY, "main menu to the password entry", {MAIN_LEAVE},
         {MAIN_TEXTS, GLYPHS_REBUILT, MAIN_MEASURE, MAIN_TRANSITION, MAIN_DRAW}, {}, {{EVENT_END, ENTRY_SETUP}}},
        step(ENTRY_SETUP, "password entry set-up", {GRID_MODE_PASSWORD, GRID_ENTER}, GRID),
        {GRID, "password grid", {}, {GRID_MEASURE, GLYPHS_REBUILT, GRID_TRANSITION, GRID_DRAW, GRID_INPUT}, {},
         {{EVENT_UP, GRID_UP}, {EVENT_DOWN, GRID_DOWN}, {EVENT_LEFT, GRID_LEFT}, {EVENT_RIGHT, GRID_RIGHT},
          {EVENT_CONFIRM, GRID_CONFIRM}, {EVENT_START, GRID_END}, {EVENT_BACK, GRID_BACK}}},
        step(GRID_UP, "password grid up", {GRID_MOVE_UP}, GRID),
        step(GRID_DOWN, "password grid down", {GRID_MOVE_DOWN}, GRID),
        step(GRID_LEFT, "password grid left", {GRID_MOVE_LEFT}, GRID),
        step(GRID_RIGHT, "password grid right", {GRID_MOVE_RIGHT}, GRID),
        {GRID_CONFIRM, "password grid confirm", {GRID_PICK}, {}, {},
         {{EVENT_TEXT_SHOWN, GRID}, {EVENT_END_CELL, GRID_END}}},
        {GRID_END, "password grid end", {GRID_FINISH}, {}, {}, {{EVENT_PASSWORD_DONE, PASSWORD_CHECK}}},
        {GRID_BACK, "password grid back", {GRID_LEAVE_BACK}, {}, {}, {{EVENT_NEW_PLAYER_DONE, GRID_OUT}}},
        {GRID_OUT, "password grid fade-out", {FADE_DOWN}, {GLYPHS_REBUILT, GRID_TRANSITION, GRID_DRAW}, {},
         {{EVENT_END, STATE_MAIN_MENU_ENTRY}}},
        {PASSWORD_CHECK, "password check", {DECODE}, {}, {},
         {{EVENT_TAKEN, PASSWORD_TAKEN}, {EVENT_REFUSED, PASSWORD_REFUSED}}},
        message(PASSWORD_TAKEN, "password taken"),
        message(PASSWORD_REFUSED, "password refused"),
        {MESSAGE_OUT, "password message fade-out", {MESSAGE_LEAVE}, {MESSAGE_DRAW}, {},
         {{EVENT_END, STATE_MAIN_MENU_ENTRY}}},
    };
}

std::vector<state_route> password_routes(void) {
    return {
        {STATE_CUP_MENU, {EVENT_RIGHT, CUP_MENU_RIGHT}},
        {STATE_CUP_MENU_CONFIRM, {EVENT_LOADSAVE_ROW, CUP_LOADSAVE_ROUTE}},
        {STATE_LOADSAVE_ROUTE, {EVENT_PASSWORD, MAIN_MENU_TO_ENTRY}},
    };
}

std::string password_alphabet(void) { return "ABCDEFGHJKLMNPQRSTUVWXYZ23456789"; }

std::vector<std::pair<std::string, std::vector<uint8_t>>> password_files(const std::vector<uint8_t>& backdrop) {
    // The grid's characters: the password's alphabet, one cell each in its order.
    const std::string characters = password_alphabet();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"PWCHR.DAT", std::vector<uint8_t>(characters.begin(), characters.end())}};
    // The grid's backdrop in its three variants.
    for (const char* name : {"PWBG1.TIM", "PWBG2.TIM", "PWBG3.TIM"}) files.push_back({name, backdrop});
    return files;
}

} // namespace disc

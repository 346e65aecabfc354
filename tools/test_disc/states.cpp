// The game's state machine on the test-made disc. Which step sits in which state, and where
// each event leads, is the game's own data; these states are test-made from the screens'
// descriptions (a screen's enter, update and leave steps, its events), as far as the screens
// are described. The main menu's root state lies where the runtime knows it (0x800C3118), at
// the index whose table word the runtime reads as the main menu's.
#include "recomp/game/records/state_machine.h"
#include "runtime/guest/guest.h"
#include "tools/test_disc/disc_parts.h"

namespace disc {
namespace {

// The state table: the words from 0x800C5700; the main menu's root at index 26 (0x800C5768).
constexpr uint32_t TABLE = 0x800C5700u;
constexpr uint32_t MAIN_MENU_DESCRIPTOR = 0x800C3118u;
constexpr uint32_t DESCRIPTOR_BYTES = 20;

constexpr int16_t START_PROMPT = 0, START_PROMPT_OUT = 1, GAME_END = 2, MAIN_MENU_ENTRY = STATE_MAIN_MENU_ENTRY,
                  ROW_UP = 4, ROW_DOWN = 5;
constexpr int16_t MAIN_MENU = STATE_MAIN_MENU;
// The menus' screens away from the main menu and back.
constexpr int16_t MAIN_MENU_CONFIRM = STATE_MAIN_MENU_CONFIRM, MAIN_MENU_OUT = 41;
// The options screen's states lie in the slots the game gives them (146, 147 and 151..157),
// which the runtime reads to know the options screen (its PC OPTIONS row shows there).
constexpr int16_t OPTIONS_ENTRY = 146, OPTIONS = 147, OPTIONS_UP = 151, OPTIONS_DOWN = 152, OPTIONS_CONFIRM = 153,
                  OPTIONS_OUT = 154;
// The saves at start (the card check, its format question) and the main menu's own steps
// toward the card: the sideways moves of the track and load/save rows, the load/save route
// and the profile stored on the card. The start's screens keep out of the slots the runtime
// takes for main-menu states (26, 36, 39, 42, 44, 46, 50): an online race leaves at once when
// one of those is current.
constexpr int16_t CARD_SCAN = 55, SAVE_SETUP = 56, CARD_CHECK = 45, FRESH_DEFAULTS = 57, FORMAT_QUESTION = 47, FORMAT_ANSWER = 48,
                  CARD_FORMAT = 49, LOADSAVE_ROUTE = STATE_LOADSAVE_ROUTE, PROFILE_STORE = 51, MAIN_MENU_SIDEWAYS = STATE_MAIN_MENU_SIDEWAYS,
                  TRACK_NEXT = 53, LOADSAVE_NEXT = 54;
// The step that loads the race settings block from its file.
constexpr uint32_t RACE_SETTINGS_LOAD = 0x8008AA18u;
// The fade down a screen leaves through (its draw steps the fade, which posts 10 at its end).
constexpr uint32_t FADE_DOWN = 0x8008AD90u;
// The step that rebuilds every layout's text items' glyph strings from their texts.
constexpr uint32_t GLYPHS_REBUILT = 0x80088100u;
constexpr int16_t INITIAL = START_PROMPT, FINAL = GAME_END;

using state = state_spec;

// The front end's states, then the other areas' states; the other areas' routes added to the
// front end's states they start from (a route on an event the state lists takes its place).
std::vector<state> with_other_areas(std::vector<state> s) {
    for (const state& r : race_states()) s.push_back(r);
    for (const state& r : cup_states()) s.push_back(r);
    for (const state& r : password_states()) s.push_back(r);
    for (const state& r : car_choice_states()) s.push_back(r);
    std::vector<state_route> routes = race_routes();
    for (const state_route& r : car_choice_routes()) routes.push_back(r);
    for (const state_route& r : password_routes()) routes.push_back(r);
    for (const state_route& r : online_routes()) routes.push_back(r);
    for (const state_route& r : routes)
        for (state& f : s) {
            if (f.index != r.from) continue;
            bool replaced = false;
            for (state_transition_spec& t : f.transitions)
                if (t.event == r.transition.event) {
                    t.target = r.transition.target;
                    replaced = true;
                }
            if (!replaced) f.transitions.push_back(r.transition);
        }
    return s;
}

const std::vector<state>& layout() {
    static const std::vector<state> s = with_other_areas({
        // The start prompt, the front end's first screen: the camera and viewport reset (the
        // front end's 640-pixel screen), the front end opened, its texts and the race settings
        // loaded, the prompt's set-up, the front end's players counted as one (the count lies
        // in the zero-initialised data, and player 2 joins on the main menu only from one
        // player); its update, input, timed transition and draw; start (event 1) leaves it.
        {START_PROMPT, "start prompt", {0x8008AC48u, 0x8008ABACu, 0x8008A920u, RACE_SETTINGS_LOAD, 0x8008AF68u, 0x8008BC84u}, {0x8008AFF8u, 0x8008B0B4u, 0x8008B0D4u, 0x8008B020u},
         {}, {{1, START_PROMPT_OUT}}},
        // Its fade-out; the fade's end (event 10) leads to the card scan.
        {START_PROMPT_OUT, "start prompt fade-out", {0x8008B0FCu}, {0x8008AFF8u, 0x8008B0D4u, 0x8008B020u}, {},
         {{10, CARD_SCAN}}},
        // Both card slots enabled and scanned for the game's saves (12 found, 13 not); the
        // save set-up follows either way.
        {CARD_SCAN, "card scan", {0x80088738u, 0x80088760u}, {}, {}, {{12, SAVE_SETUP}, {13, SAVE_SETUP}}},
        // The save set-up installs the save a card holds (22) and the main menu comes; without
        // one (23) the cards are checked.
        {SAVE_SETUP, "save set-up", {0x80088828u}, {}, {}, {{22, MAIN_MENU_ENTRY}, {23, CARD_CHECK}}},
        // Both slots' status: a new card (17) is offered a format; no card, a card without
        // room or any other answer goes on with fresh save data and no card.
        {CARD_CHECK, "card check", {0x80089D18u}, {}, {},
         {{17, FORMAT_QUESTION}, {14, FRESH_DEFAULTS}, {16, FRESH_DEFAULTS}, {18, FRESH_DEFAULTS},
          {19, FRESH_DEFAULTS}, {20, FRESH_DEFAULTS}, {21, FRESH_DEFAULTS}}},
        {FRESH_DEFAULTS, "fresh save data", {0x8008A184u}, {STEP_FINISHED}, {}, {{10, MAIN_MENU_ENTRY}}},
        // The format question's message box: laid out with the upper answer (yes) chosen, per
        // frame re-measured, its input and its draw; confirm or start takes the answer.
        {FORMAT_QUESTION, "format question", {0x80089EB4u}, {0x80089EE4u, 0x80089F0Cu, 0x80089F40u}, {},
         {{26, FORMAT_ANSWER}, {1, FORMAT_ANSWER}}},
        // The upper answer (31) formats the card, the lower (30) goes on without it.
        {FORMAT_ANSWER, "format answer", {0x8008A228u}, {}, {}, {{31, CARD_FORMAT}, {30, FRESH_DEFAULTS}}},
        // The card formatted and a fresh save written to it and installed (10); a format that
        // fails (34) goes on without the card.
        {CARD_FORMAT, "card format", {0x80089FB4u}, {}, {}, {{10, MAIN_MENU_ENTRY}, {34, FRESH_DEFAULTS}}},
        // The game's end: the final state, reached by nothing yet.
        {GAME_END, "game end", {}, {}, {}, {}},
        // The main menu's entry: its enter step (fade up, backdrop, layout, cars, arrows), then
        // on to the root.
        {MAIN_MENU_ENTRY, "main menu entry", {0x8008BF18u}, {STEP_FINISHED}, {}, {{10, MAIN_MENU}}},
        // The main menu's root: per frame its texts and their glyph strings, the texts measured
        // toward their homes and the timed slide there, the draw, the input and the load
        // request timer. Up and down (events 24 and 25) move the row in a sub-state
        // that comes back; the other routes come with the screens they lead to.
        {MAIN_MENU, "main menu", {}, {0x8008C930u, GLYPHS_REBUILT, 0x8008C908u, 0x8008CFCCu, 0x8008CCCCu, 0x8008D264u, 0x8008BB90u}, {},
         {{24, ROW_UP}, {25, ROW_DOWN}, {26, MAIN_MENU_CONFIRM}, {46, MAIN_MENU_SIDEWAYS}, {47, MAIN_MENU_SIDEWAYS}},
         MAIN_MENU_DESCRIPTOR},
        {ROW_UP, "main menu row up", {0x8008D35Cu}, {STEP_FINISHED}, {}, {{10, MAIN_MENU}}},
        {ROW_DOWN, "main menu row down", {0x8008D470u}, {STEP_FINISHED}, {}, {{10, MAIN_MENU}}},
        // Confirm (event 26) asks the row's action: the options row posts 68, a row without
        // an action 60 (back to the root); the car row's car screen (67) is not laid out and
        // comes back, so Cross there (also the keyboard's Enter) leaves the menu as it was.
        {MAIN_MENU_CONFIRM, "main menu confirm", {0x8008D9F8u}, {}, {},
         {{68, MAIN_MENU_OUT}, {66, LOADSAVE_ROUTE}, {60, MAIN_MENU}, {67, MAIN_MENU}}},
        // Left or right asks the row's move: the track row's next choice (57), the load/save
        // row's next choice (59); the car row's comes with the car choice's states, the
        // others are not laid out and come back.
        {MAIN_MENU_SIDEWAYS, "main menu sideways", {0x8008D700u}, {}, {},
         {{57, TRACK_NEXT}, {59, LOADSAVE_NEXT}, {56, MAIN_MENU}, {58, MAIN_MENU}, {60, MAIN_MENU}}},
        {TRACK_NEXT, "main menu next track", {0x8008D90Cu}, {STEP_FINISHED}, {}, {{10, MAIN_MENU}}},
        {LOADSAVE_NEXT, "main menu next load/save choice", {0x8008D6A8u}, {STEP_FINISHED}, {}, {{10, MAIN_MENU}}},
        // The load/save row's confirm by its choice: save (71) stores player 1's profile on
        // its card as a new entry and writes the saves (119 written, 120 not); load is not
        // laid out and comes back, the password's route comes with its states.
        {LOADSAVE_ROUTE, "load/save route", {0x8008DB1Cu}, {}, {}, {{71, PROFILE_STORE}, {70, MAIN_MENU}, {72, MAIN_MENU}}},
        {PROFILE_STORE, "profile store", {0x80097320u}, {}, {}, {{119, MAIN_MENU}, {120, MAIN_MENU}}},
        // The main menu fades down with its texts hidden, its pad unread; the fade's end
        // leads to the options screen.
        {MAIN_MENU_OUT, "main menu fade-out", {FADE_DOWN}, {0x8008C930u, GLYPHS_REBUILT, 0x8008C908u, 0x8008CFCCu, 0x8008CCCCu}, {},
         {{10, OPTIONS_ENTRY}}},
        // The options screen's entry: its enter (backdrop, fade up, layout, the music area's
        // texts), then on to its root, which the cursor's sub-states come back to.
        {OPTIONS_ENTRY, "options screen entry", {0x80092B98u}, {STEP_FINISHED}, {}, {{10, OPTIONS}}},
        // The root: per frame its input, the glyph strings, the layout's transition and the
        // draw; up, down and confirm (events 24, 25, 26) in sub-states that come back, back
        // (event 74) leaves it.
        {OPTIONS, "options screen", {}, {0x80092BE8u, GLYPHS_REBUILT, 0x80092C70u, 0x80092C98u}, {},
         {{24, OPTIONS_UP}, {25, OPTIONS_DOWN}, {26, OPTIONS_CONFIRM}, {74, OPTIONS_OUT}}},
        {OPTIONS_UP, "options cursor up", {0x800932D8u}, {STEP_FINISHED}, {}, {{10, OPTIONS}}},
        {OPTIONS_DOWN, "options cursor down", {0x80093368u}, {STEP_FINISHED}, {}, {{10, OPTIONS}}},
        // Confirm posts the row's event: the PC OPTIONS row and the rows without one 10, the
        // three rows that lead on 96, 97 and 98, whose screens are not laid out and come back.
        {OPTIONS_CONFIRM, "options confirm", {0x800935B0u}, {}, {},
         {{10, OPTIONS}, {96, OPTIONS}, {97, OPTIONS}, {98, OPTIONS}}},
        // Its fade down, then the main menu's entry again (which fades up).
        {OPTIONS_OUT, "options fade-out", {FADE_DOWN}, {GLYPHS_REBUILT, 0x80092C70u, 0x80092C98u}, {}, {{10, MAIN_MENU_ENTRY}}},
    });
    return s;
}

std::vector<state_info> laid_out;

uint32_t list(const std::vector<uint32_t>& routines, const std::string& what) {
    return routines.empty() ? 0 : place_words(routines, what);
}

} // namespace

uint32_t state_table(void) { return TABLE; }

namespace {

// One machine's states: their descriptors, handler and transition lists, and its table (at
// `table`, or in the arena when 0); the machine names the table and its initial and final
// states.
void plant_machine(const std::vector<state>& layout, uint32_t table, const std::string& machine, int16_t initial,
                   int16_t final_state) {
    int16_t last = 0;
    std::vector<bool> taken;
    for (const state& s : layout) {
        last = s.index > last ? s.index : last;
        if (taken.size() <= (size_t)s.index) taken.resize(s.index + 1);
        if (taken[s.index]) problem(machine + ": two states take the index " + std::to_string(s.index));
        taken[s.index] = true;
    }
    if (table)
        claim_at(table, 4 * (uint32_t)(last + 1), "the state table");
    else
        table = place(4 * (uint32_t)(last + 1), "the state table of " + machine);
    for (const state& s : layout) {
        uint32_t d = s.at;
        if (d)
            claim_at(d, DESCRIPTOR_BYTES, std::string("the state ") + s.name);
        else
            d = place(DESCRIPTOR_BYTES, std::string("the state ") + s.name);
        SW(STATE_ENTER_LIST.at(d), list(s.enter, s.name));
        SW(STATE_UPDATE_LIST.at(d), list(s.update, s.name));
        SW(STATE_LEAVE_LIST.at(d), list(s.leave, s.name));
        uint32_t t = 0;
        if (!s.transitions.empty()) {
            t = place(TRANSITION_SIZE * (uint32_t)s.transitions.size(), std::string("the transitions of ") + s.name);
            for (size_t i = 0; i < s.transitions.size(); i++) {
                SH(t + TRANSITION_SIZE * (uint32_t)i + TRANSITION_EVENT.off, (uint16_t)s.transitions[i].event);
                SH(t + TRANSITION_SIZE * (uint32_t)i + TRANSITION_TARGET.off, (uint16_t)s.transitions[i].target);
            }
        }
        SW(STATE_TRANSITIONS.at(d), t);
        SB(STATE_ENTER_COUNT.at(d), (uint8_t)s.enter.size());
        SB(STATE_UPDATE_COUNT.at(d), (uint8_t)s.update.size());
        SB(STATE_LEAVE_COUNT.at(d), (uint8_t)s.leave.size());
        SB(STATE_TRANSITION_COUNT.at(d), (uint8_t)s.transitions.size());
        SW(table + 4 * (uint32_t)s.index, d);
        laid_out.push_back({s.name, d});
    }
    const manifest_item& m = item(machine);
    SW(m.addr + MACHINE_STATE_TABLE.off, table);
    SH(m.addr + MACHINE_INITIAL_INDEX.off, (uint16_t)initial);
    SH(m.addr + MACHINE_FINAL_INDEX.off, (uint16_t)final_state);
}

} // namespace

void plant_states(void) {
    laid_out.clear();
    plant_machine(layout(), TABLE, "game_state_machine", INITIAL, FINAL);
    plant_machine(pause_states(), 0, "pause_state_machine", PAUSE_INITIAL, PAUSE_FINAL);
}

const std::vector<state_info>& states(void) { return laid_out; }

} // namespace disc

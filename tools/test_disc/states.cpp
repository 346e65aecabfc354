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
constexpr int16_t INITIAL = START_PROMPT, FINAL = GAME_END;

using state = state_spec;

// The front end's states, then the other areas' states; the other areas' routes added to the
// front end's states they start from.
std::vector<state> with_other_areas(std::vector<state> s) {
    for (const state& r : race_states()) s.push_back(r);
    for (const state_route& r : race_routes())
        for (state& f : s)
            if (f.index == r.from) f.transitions.push_back(r.transition);
    return s;
}

const std::vector<state>& layout() {
    static const std::vector<state> s = with_other_areas({
        // The start prompt, the front end's first screen: the front end opened, the prompt's
        // set-up; its update, input, timed transition and draw; start (event 1) leaves it.
        {START_PROMPT, "start prompt", {0x8008ABACu, 0x8008AF68u}, {0x8008AFF8u, 0x8008B0B4u, 0x8008B0D4u, 0x8008B020u},
         {}, {{1, START_PROMPT_OUT}}},
        // Its fade-out; the fade's end (event 10) leads to the main menu.
        {START_PROMPT_OUT, "start prompt fade-out", {0x8008B0FCu}, {0x8008AFF8u, 0x8008B0D4u, 0x8008B020u}, {},
         {{10, MAIN_MENU_ENTRY}}},
        // The game's end: the final state, reached by nothing yet.
        {GAME_END, "game end", {}, {}, {}, {}},
        // The main menu's entry: its enter step (fade up, backdrop, layout, cars, arrows), then
        // on to the root.
        {MAIN_MENU_ENTRY, "main menu entry", {0x8008BF18u}, {STEP_FINISHED}, {}, {{10, MAIN_MENU}}},
        // The main menu's root: per frame its texts, the layout update, the draw, the input and
        // the load request timer. Up and down (events 24 and 25) move the row in a sub-state
        // that comes back; the other routes come with the screens they lead to.
        {MAIN_MENU, "main menu", {}, {0x8008C930u, 0x8008C8E0u, 0x8008CCCCu, 0x8008D264u, 0x8008BB90u}, {},
         {{24, ROW_UP}, {25, ROW_DOWN}}, MAIN_MENU_DESCRIPTOR},
        {ROW_UP, "main menu row up", {0x8008D35Cu}, {STEP_FINISHED}, {}, {{10, MAIN_MENU}}},
        {ROW_DOWN, "main menu row down", {0x8008D470u}, {STEP_FINISHED}, {}, {{10, MAIN_MENU}}},
    });
    return s;
}

std::vector<state_info> laid_out;

uint32_t list(const std::vector<uint32_t>& routines, const std::string& what) {
    return routines.empty() ? 0 : place_words(routines, what);
}

} // namespace

uint32_t state_table(void) { return TABLE; }

void plant_states(void) {
    laid_out.clear();
    int16_t last = 0;
    std::vector<bool> taken;
    for (const state& s : layout()) {
        last = s.index > last ? s.index : last;
        if (taken.size() <= (size_t)s.index) taken.resize(s.index + 1);
        if (taken[s.index]) problem(std::string("two states take the index ") + std::to_string(s.index));
        taken[s.index] = true;
    }
    claim_at(TABLE, 4 * (uint32_t)(last + 1), "the state table");
    for (const state& s : layout()) {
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
        SW(TABLE + 4 * (uint32_t)s.index, d);
        laid_out.push_back({s.name, d});
    }
    const manifest_item& m = item("game_state_machine");
    SW(m.addr + MACHINE_STATE_TABLE.off, TABLE);
    SH(m.addr + MACHINE_INITIAL_INDEX.off, (uint16_t)INITIAL);
    SH(m.addr + MACHINE_FINAL_INDEX.off, (uint16_t)FINAL);
}

const std::vector<state_info>& states(void) { return laid_out; }

} // namespace disc

// The online race's road on the test-made disc. An online race (the lobby's, or the command
// line's --mp-race) writes its set-up into the players' records on the main menu and posts the
// confirm event with the cursor on the race row; the confirm step's race cases post the race
// event of the game mode (61 + mode), as the race action does. So the confirm state leads on
// those events wherever the race action leads.
#include "tools/test_disc/disc_parts.h"

namespace disc {
namespace {

constexpr int16_t RACE_ACTION = 60;
constexpr int16_t FIRST_RACE_EVENT = 61, LAST_RACE_EVENT = 65;

} // namespace

std::vector<state_route> online_routes(void) {
    std::vector<state_route> routes;
    for (const state_spec& s : race_states()) {
        if (s.index != RACE_ACTION) continue;
        for (const state_transition_spec& t : s.transitions)
            if (t.event >= FIRST_RACE_EVENT && t.event <= LAST_RACE_EVENT)
                routes.push_back({STATE_MAIN_MENU_CONFIRM, t});
    }
    return routes;
}

} // namespace disc

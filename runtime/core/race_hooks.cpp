/*
 * Forwards the race's player-input and online-tick calls through a replaceable table. It starts
 * with offline answers, so both calls work before anything is installed, and resetting restores
 * them.
 */
#include "runtime/core/race_hooks.h"

namespace {

void no_network_input(uint32_t) {}
int no_online_session(void (*)(void), uint32_t*) { return 0; }
constexpr race_hooks_t OFFLINE = {no_network_input, no_online_session};

} // namespace

race_hooks_t race_hooks = OFFLINE;

void race_hooks_set_defaults(void) { race_hooks = OFFLINE; }

void multiplayer_prepare_player_input(uint32_t player) { race_hooks.multiplayer_prepare_player_input(player); }

int race_netplay_tick_step(void (*tick)(void), uint32_t* frame_ms) {
    return race_hooks.host_netplay_race_tick_step(tick, frame_ms);
}

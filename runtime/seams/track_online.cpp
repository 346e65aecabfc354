/*
 * Holds the replaceable pair of callbacks for online-race state, initialised and restorable from a
 * fixed offline table.
 */
#include "runtime/seams/track_online.h"

namespace {

int offline(void) { return 0; }
uint32_t first_player(void) { return 0; }
constexpr track_online_hooks_t OFFLINE = {offline, first_player};

} // namespace

track_online_hooks_t track_online_hooks = OFFLINE;

void track_online_hooks_set_defaults(void) { track_online_hooks = OFFLINE; }

// The parts of the lobby (runtime/shell/multiplayer_lobby.h) that its files share: the menu
// (multiplayer_lobby.cpp), the connection job (multiplayer_connection.cpp), typing and the
// local-network room (multiplayer_lan_room.cpp), the bridge to the game's front end
// (multiplayer_front_end.cpp) and the test switch SK_LOBBY_SCRIPT (multiplayer_lobby_script.cpp).
// Only these files and the lobby's tests include this.
#pragma once
#include <cstdint>

#include "runtime/shell/multiplayer_lobby.h"
#include "runtime/shell/multiplayer_menu.h"
#include "runtime/shell/multiplayer_session.h"

namespace lobby {
inline multiplayer_menu_t& menu = multiplayer_menu;
constexpr uint32_t RAM_MASK = 0x1FFFFFu; // a guest address into psx_ram

void set_status(const char* text);
bool booting_lock(void);
bool joiner(void);
// Starts the connection job as host or joiner (NETPLAY_MODE_HOST, _JOIN).
void connect_room(int32_t mode);
// The connection job's mode as it was started.
int32_t connection_mode(void);
// The job, its lock kept, back to none running (one still running is cancelled and waited
// for first).
void connection_reset(void);
// The job's thread has ended (its result may be read).
bool connection_finished(void);
// The job's status into the lobby's, and its result taken once it ended.
void pump_connection(void);
// A job still running cancelled and waited for.
void connection_stop(void);
// A search runs: the job joins, and the lobby's rows wait.
bool searching(void);
// The match this side hosts: opened and waiting, or connected as its host.
bool hosting_match(void);

// Typed text on the main page (a room code or an address), before a search runs.
void join_type(const char* text);
void join_erase(void);
// The match's local-network room, following the match (lan_sync every tick).
void lan_sync(void);
void lan_close(void);
// No local-network room, and none tried for the next match.
void lan_reset(void);

// The race's set-up from the room: every player's car as its slot holds it, ours and the
// main peer's as the lobby's own records hold them, the track, laps and delay.
multiplayer_config_t race_setup(void);

// The laps the match races: the track's own (a custom track may set them), else the lobby's.
uint32_t match_laps(void);
// The laps of the tracks to be read again (the track list changed).
void track_laps_forget(void);

// This tick's buttons of the lobby script (the step's action taken).
uint32_t lobby_script_tick(void);

// A player record's address is usable, record i's address, and both records unlocked.
bool record_ok(uint32_t address);
uint32_t record(int i);
void unlock_records(uint32_t p0, uint32_t p1);
// The game's idle timer kept from firing behind the lobby.
void refresh_idle_timer(void);
// The session-only track choice of an online race.
void select_race_track(uint32_t track);
// The canvas's question whether the main menu was reached under the lobby.
int native_ready_hook(void);
} // namespace lobby

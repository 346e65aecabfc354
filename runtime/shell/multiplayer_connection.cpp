// The lobby's connection job: the "online-connect" thread that opens the lobby session (a
// typed room code looked up first), its status shown and its result taken on the main thread.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "runtime/net/multiplayer_session.h"
#include "runtime/net/netplay.h"
#include "runtime/net/netplay_discovery.h"
#include "runtime/platform/thread.h"
#include "runtime/shell/multiplayer_lobby_parts.h"
#include "runtime/shell/online_glue.h"

using namespace lobby;

namespace {
// The connection job, shared with the "online-connect" thread.
platform_mutex* connection_lock;
char connection_status[MP_STATUS_SIZE];
netplay_options connection_options;
std::atomic<int> connection_done{0}, connection_cancel{0};
platform_thread* connection_thread;
int connection_result;
// The room code or address the job joins ("" to search), and its own reason when it could
// not be read (the session's error text is then the previous session's).
char connection_join[MP_JOIN_TEXT_SIZE];
char connection_failure[MP_STATUS_SIZE];

void join_connection(void) {
    platform_thread_join(connection_thread);
    connection_thread = nullptr;
}

} // namespace

int lobby::connection_mode(void) { return connection_options.mode; }
bool lobby::connection_finished(void) { return connection_done.load() == 1; }
bool lobby::searching(void) { return m.connecting && connection_options.mode != NETPLAY_MODE_HOST; }
bool lobby::hosting_match(void) {
    return (m.connecting && connection_options.mode == NETPLAY_MODE_HOST) ||
           (m.connected && m.session_options.mode == NETPLAY_MODE_HOST);
}

void lobby::connection_stop(void) {
    if (!connection_thread) return;
    connection_cancel.store(1);
    join_connection();
}

void lobby::pump_connection(void) {
    if (m.cancel_requested) connection_cancel.store(1);
    platform_mutex_lock(connection_lock);
    if (std::strncmp(m.status, connection_status, sizeof m.status) != 0) {
        std::snprintf(m.status, sizeof m.status, "%s", connection_status);
        m.dirty = 1;
    }
    platform_mutex_unlock(connection_lock);
    if (connection_done.load() != 1) return;
    join_connection(); // the result is read only after the thread has ended
    m.connecting = 0;
    m.dirty = 1;
    if (connection_result == 0 || m.cancel_requested) {
        if (m.cancel_requested)
            set_status("CONNECTION CANCELLED");
        else if (connection_failure[0])
            set_status(connection_failure);
        else if (netplay_error()[0])
            set_status(netplay_error());
        else
            set_status("COULD NOT CONNECT; CHECK FILES AND NETWORK");
        netplay_close();
        return;
    }
    SDL_StopTextInput();
    m.join_text[0] = 0; // joined: the next search starts afresh
    m.session_options = connection_options;
    m.session_options.mode = netplay_local_player() != 0 ? NETPLAY_MODE_JOIN : NETPLAY_MODE_HOST;
    const char* address = netplay_connected_address();
    if (address && address[0])
        std::snprintf(m.session_options.address, sizeof m.session_options.address, "%.63s", address);
    if (netplay_connected_port()) m.session_options.port = netplay_connected_port();
    m.connected = 1;
    m.remote = room_info{};
    // Peers whose game files differ may meet in the lobby but not race.
    set_status(netplay_files_differ() ? "CONNECTED - GAME FILES DIFFER; NO RACE POSSIBLE"
                                      : "CONNECTED - CHOOSE YOUR CAR AND READY");
    m.page = MP_PAGE_ROOM;
    m.cursor = 0;
    m.ready = 0;
    m.start_state = 0;
}


void connect_room(int mode) {
    if (m.port > LOBBY_PORT_MAX) {
        set_status("INVALID ROOM SETTINGS");
        m.dirty = 1;
        return;
    }
    if (!connection_lock) connection_lock = platform_mutex_create();
    if (!connection_lock) {
        set_status("COULD NOT PREPARE NETWORK JOB");
        m.dirty = 1;
        return;
    }
    m.dirty = 1;
    m.connecting = 1;
    m.cancel_requested = 0;
    connection_options = netplay_options{};
    connection_options.mode = mode;
    connection_options.port = m.port;
    connection_options.input_delay = m.delay;
    connection_options.timeout_ms = MP_CONNECT_TIMEOUT_MS;
    connection_options.mod_compatible = 1;
    const size_t join_length = mode == NETPLAY_MODE_JOIN ? strnlen(m.join_text, sizeof connection_join - 1) : 0;
    std::memcpy(connection_join, m.join_text, join_length);
    connection_join[join_length] = 0;
    connection_failure[0] = 0;
    if (connection_join[0])
        std::snprintf(connection_status, sizeof connection_status, "JOINING %s... (ESC / B TO CANCEL)",
                      connection_join);
    else
        std::snprintf(connection_status, sizeof connection_status, "%s",
                      mode == NETPLAY_MODE_HOST ? "MATCH OPEN - WAITING FOR PLAYER... (ESC / B TO CANCEL)"
                                : "SEARCHING FOR MATCH... (ESC / B TO CANCEL)");
    connection_done.store(0);
    connection_cancel.store(0);
    connection_thread = platform_thread_start("online-connect", connection_worker, nullptr);
    if (!connection_thread) {
        m.connecting = 0;
        set_status("COULD NOT START NETWORK JOB");
    }
}

void connection_worker(void*) {
    connection_result = 0;
    if (connection_join[0]) {
        // A room code is looked up on the local network first (a quarter of a second's
        // search), so it is read here and not on the main thread. An address without a port,
        // or a code that names none, keeps the lobby's port.
        char address[sizeof connection_options.address];
        uint32_t port = connection_options.port;
        if (!netplay_room_code_parse(connection_join, address, sizeof address, &port) || port < 1 || port > LOBBY_PORT_MAX) {
            std::snprintf(connection_failure, sizeof connection_failure, "NOT A ROOM CODE OR ADDRESS: %s",
                          connection_join);
            connection_done.store(1);
            return;
        }
        std::snprintf(connection_options.address, sizeof connection_options.address, "%s", address);
        connection_options.port = port;
    }
    connection_result = host_multiplayer_connect(&connection_options, connect_pump) ? 1 : 0;
    connection_done.store(1);
}

int connect_pump(void*, const char* text) {
    platform_mutex_lock(connection_lock);
    std::snprintf(connection_status, sizeof connection_status, "%s", text ? text : "");
    platform_mutex_unlock(connection_lock);
    return connection_cancel.load() == 0 ? 1 : 0;
}

int multiplayer_connection_running(void) { return connection_thread ? 1 : 0; }

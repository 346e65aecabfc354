// The lobby's connection job: the "online-connect" thread that opens the lobby session (a
// typed room code looked up first), its status shown and its result taken on the main thread.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "runtime/net/netplay.h"
#include "runtime/net/netplay_discovery.h"
#include "runtime/platform/thread.h"
#include "runtime/shell/multiplayer_lobby_parts.h"
#include "runtime/shell/online_glue.h"

using namespace lobby;

namespace {
// The connection job, shared with the "online-connect" thread: its status text (under the
// lock), the options it opens with, its done and cancel flags, its thread and its result; the
// room code or address it joins ("" to search), and its own reason when that could not be
// read (the session's error text is then the previous session's).
struct connection_job {
    platform_mutex* lock = nullptr; // made for the first job, kept for the process
    char status[MP_STATUS_SIZE] = {};
    netplay_options options{};
    std::atomic<int> done{0}, cancel{0};
    platform_thread* thread = nullptr;
    int result = 0;
    char join[MP_JOIN_TEXT_SIZE] = {};
    char failure[MP_STATUS_SIZE] = {};
};
connection_job job;

void join_connection(void) {
    platform_thread_join(job.thread);
    job.thread = nullptr;
}

// The status callback of the open, on the job's thread.
int connect_pump(void*, const char* text) {
    platform_mutex_lock(job.lock);
    std::snprintf(job.status, sizeof job.status, "%s", text ? text : "");
    platform_mutex_unlock(job.lock);
    return job.cancel.load() == 0 ? 1 : 0;
}

// The job's body (the "online-connect" thread).
void connection_worker(void*) {
    job.result = 0;
    if (job.join[0]) {
        // A room code is looked up on the local network first (a quarter of a second's
        // search), so it is read here and not on the main thread. An address without a port,
        // or a code that names none, keeps the lobby's port.
        char address[sizeof job.options.address];
        uint32_t port = job.options.port;
        if (!netplay_room_code_parse(job.join, address, sizeof address, &port) || port < 1 || port > LOBBY_PORT_MAX) {
            std::snprintf(job.failure, sizeof job.failure, "NOT A ROOM CODE OR ADDRESS: %s", job.join);
            job.done.store(1);
            return;
        }
        std::snprintf(job.options.address, sizeof job.options.address, "%s", address);
        job.options.port = port;
    }
    job.result = host_multiplayer_connect(&job.options, connect_pump) ? 1 : 0;
    job.done.store(1);
}
} // namespace

bool lobby::connection_finished(void) { return job.done.load() == 1; }
bool lobby::searching(void) { return menu.connecting && job.options.mode != NETPLAY_MODE_HOST; }
bool lobby::hosting_match(void) {
    return (menu.connecting && job.options.mode == NETPLAY_MODE_HOST) ||
           (menu.connected && menu.session_options.mode == NETPLAY_MODE_HOST);
}

void lobby::connection_stop(void) {
    if (!job.thread) return;
    job.cancel.store(1);
    join_connection();
}

void lobby::connection_reset(void) {
    connection_stop();
    job.status[0] = job.join[0] = job.failure[0] = 0;
    job.options = netplay_options{};
    job.done.store(0);
    job.cancel.store(0);
    job.result = 0;
}

void lobby::pump_connection(void) {
    if (menu.cancel_requested) job.cancel.store(1);
    platform_mutex_lock(job.lock);
    if (std::strncmp(menu.status, job.status, sizeof menu.status) != 0) {
        std::snprintf(menu.status, sizeof menu.status, "%s", job.status);
        menu.dirty = 1;
    }
    platform_mutex_unlock(job.lock);
    if (job.done.load() != 1) return;
    join_connection(); // the result is read only after the thread has ended
    menu.connecting = 0;
    menu.dirty = 1;
    if (job.result == 0 || menu.cancel_requested) {
        if (menu.cancel_requested)
            set_status("CONNECTION CANCELLED");
        else if (job.failure[0])
            set_status(job.failure);
        else if (netplay_error()[0])
            set_status(netplay_error());
        else
            set_status("COULD NOT CONNECT; CHECK FILES AND NETWORK");
        netplay_close();
        return;
    }
    SDL_StopTextInput();
    menu.join_text[0] = 0; // joined: the next search starts afresh
    menu.session_options = job.options;
    menu.session_options.mode = netplay_local_player() != 0 ? NETPLAY_MODE_JOIN : NETPLAY_MODE_HOST;
    const char* address = netplay_connected_address();
    if (address && address[0])
        std::snprintf(menu.session_options.address, sizeof menu.session_options.address, "%.63s", address);
    if (netplay_connected_port()) menu.session_options.port = netplay_connected_port();
    menu.connected = 1;
    menu.remote = room_info{};
    menu.peer_left[0] = 0; // what a peer of an earlier room said is not this room's
    // Peers whose game files differ may meet in the lobby but not race.
    set_status(netplay_files_differ() ? "CONNECTED - GAME FILES DIFFER; NO RACE POSSIBLE"
                                      : "CONNECTED - CHOOSE YOUR CAR AND READY");
    menu.page = MP_PAGE_ROOM;
    menu.cursor = 0;
    menu.ready = 0;
    menu.start_state = ROOM_START_NONE;
}

void lobby::connect_room(int32_t mode) {
    if (menu.port > LOBBY_PORT_MAX) {
        set_status("INVALID ROOM SETTINGS");
        menu.dirty = 1;
        return;
    }
    if (!job.lock) job.lock = platform_mutex_create();
    if (!job.lock) {
        set_status("COULD NOT PREPARE NETWORK JOB");
        menu.dirty = 1;
        return;
    }
    menu.dirty = 1;
    menu.connecting = 1;
    menu.cancel_requested = 0;
    job.options = netplay_options{};
    job.options.mode = mode;
    job.options.port = menu.port;
    job.options.input_delay = menu.delay;
    job.options.timeout_ms = MP_CONNECT_TIMEOUT_MS;
    job.options.mod_compatible = 1;
    const size_t join_length = mode == NETPLAY_MODE_JOIN ? strnlen(menu.join_text, sizeof job.join - 1) : 0;
    std::memcpy(job.join, menu.join_text, join_length);
    job.join[join_length] = 0;
    job.failure[0] = 0;
    if (job.join[0])
        std::snprintf(job.status, sizeof job.status, "JOINING %s... (ESC / B TO CANCEL)", job.join);
    else
        std::snprintf(job.status, sizeof job.status, "%s",
                      mode == NETPLAY_MODE_HOST ? "MATCH OPEN - WAITING FOR PLAYER... (ESC / B TO CANCEL)"
                                                : "SEARCHING FOR MATCH... (ESC / B TO CANCEL)");
    job.done.store(0);
    job.cancel.store(0);
    job.thread = platform_thread_start("online-connect", connection_worker, nullptr);
    if (!job.thread) {
        menu.connecting = 0;
        set_status("COULD NOT START NETWORK JOB");
    }
}

int multiplayer_connection_running(void) { return job.thread ? 1 : 0; }

// The lobby's room step between two programs over a real lobby session on loopback (direct
// TCP): both start handshakes (host first, joiner first) reach the race start with the
// agreed set-up and race options and then say "MATCH ENDED"; the joiner's readiness lapses
// when the host changes the track; a host track the joiner lacks closes the room. Each side
// runs the lobby's own tick with scripted presses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "runtime/guest/guest.h"
#include "runtime/net/netplay.h"
#include "runtime/platform/clock.h"
#include "runtime/shell/multiplayer_bridge.h"
#include "runtime/shell/multiplayer_lobby.h"
#include "runtime/shell/multiplayer_session.h"
#include "runtime/shell/shell.h"
#include "tests/net/lobby_support.h"
#include "tests/net/net_support.h"
#include "tests/net/session_support.h"
#include "tests/support/child_process.h"
#include "tests/support/held_port.h"
#include "tests/support/mosquitto.h"

namespace {
multiplayer_menu_t& menu = multiplayer_menu;

// The lobby in its room after the session opened: page 4, own car, cursor on row.
void enter_room(int32_t mode, uint32_t car, const netplay_options& options) {
    multiplayer_native_reset();
    multiplayer_menu_init();
    menu.active = 1;
    menu.connected = 1;
    menu.page = MP_PAGE_ROOM;
    menu.car = car;
    menu.track = 3;
    menu.session_options = options;
    menu.session_options.mode = mode;
    multiplayer_native.native_ready = 1;
    restart_request = SHELL_RESTART_NONE;
}

void confirm_row(uint32_t row) {
    menu.cursor = row;
    multiplayer_navigate(MP_MOVE_CONFIRM);
}

struct LobbyRoom : ::testing::Test {
    mosquitto_server broker;
    held_port room; // the host's port
    uint32_t port = 0;
    std::unique_ptr<broker_settings> settings; // direct TCP: no broker slot is used
    std::unique_ptr<stun_settings> no_stun;
    child_process joiner;
    void SetUp() override {
        ASSERT_GT(broker.start(), 0) << broker.why;
        settings = std::make_unique<broker_settings>(broker.port, "", "", "");
        no_stun = std::make_unique<stun_settings>();
        ASSERT_GT(room.port, 0) << room.why;
        port = (uint32_t)room.port;
    }
    // The joiner in a child process: opens, enters the room with car 12, runs script, and
    // reports its outcome line.
    void start_joiner(int missing_track, const std::function<void(line_channel&)>& script, int data_seed = 1) {
        const uint32_t p = port;
        ASSERT_TRUE(joiner.start([=](line_channel& ch) {
            glue_side glue(data_seed); // another seed: other game files
            lobby_plant_tracks(missing_track);
            const netplay_options o = session_options(NETPLAY_MODE_JOIN, p);
            side_result r = lobby_connect(o);
            if (!r.ok) return ch.send("joiner: " + r.error), 1;
            enter_room(2, 12, o);
            script(ch);
            ch.send(lobby_outcome());
            return 0;
        }));
    }
    // The host in this process with car 4, laps 5.
    std::unique_ptr<glue_side> glue;
    void host_room(void) {
        glue = std::make_unique<glue_side>(1);
        lobby_plant_tracks(-1);
        const netplay_options o = session_options(NETPLAY_MODE_HOST, port);
        side_result r = lobby_connect(o);
        ASSERT_EQ(r.ok, 1) << r.error << r.log;
        enter_room(1, 4, o);
        menu.laps = 5;
    }
    // Ready once the joiner's first record is in (a new car of the other player lapses it).
    void host_ready(void) {
        ASSERT_TRUE(lobby_tick_until([] { return menu.remote.car != 0; })) << menu.status;
        confirm_row(MP_ROW_READY);
    }
    std::string joiner_line(void) {
        std::string line;
        EXPECT_TRUE(joiner.channel.receive(&line, NET_WAIT_MS));
        EXPECT_EQ(joiner.wait(NET_WAIT_MS), 0);
        return line;
    }
};

// Joiner script: ready once the host's first record is in, then tick until the race starts.
void joiner_ready_then_race(bool press_start) {
    lobby_tick_until([] { return menu.remote.options_revision != 0 || !menu.connected; });
    confirm_row(MP_ROW_READY);
    if (press_start) {
        lobby_tick_until([] { return (menu.remote.ready && menu.remote.options_revision == menu.options_revision) || !menu.connected; });
        confirm_row(MP_ROW_START);
    }
    lobby_tick_until([] { return restart_request != 0 || !menu.connected; });
}

TEST_F(LobbyRoom, HostFirstHandshakeStartsBothRaces) {
    start_joiner(-1, [](line_channel&) { joiner_ready_then_race(false); });
    host_room();
    host_ready();
    ASSERT_TRUE(lobby_tick_until([] { return menu.remote.ready && menu.remote.options_revision == menu.options_revision; }))
        << menu.status;
    confirm_row(MP_ROW_START);
    EXPECT_EQ(menu.start_state, 1u);
    ASSERT_TRUE(lobby_tick_until([] { return restart_request != 0; })) << menu.status;
    EXPECT_EQ(lobby_outcome(), LOBBY_HOST_RACE);
    EXPECT_EQ(joiner_line(), LOBBY_JOINER_RACE);
}

TEST_F(LobbyRoom, JoinerFirstHandshakeNeedsNoPressOfTheHost) {
    start_joiner(-1, [](line_channel&) { joiner_ready_then_race(true); });
    host_room();
    host_ready();
    ASSERT_TRUE(lobby_tick_until([] { return restart_request != 0; })) << menu.status;
    EXPECT_EQ(lobby_outcome(), LOBBY_HOST_RACE);
    EXPECT_EQ(joiner_line(), LOBBY_JOINER_RACE);
}

// A host slower than its joiner: the joiner's start (state 2) and then the end of its
// session reach the host before the host's next tick, as when the joiner saw state 3 and
// started its race at once. The exchange that sends state 3 then reads that end; the host
// starts its race all the same instead of closing the room.
TEST_F(LobbyRoom, AJoinerGoneRightAfterItsStartStillGetsTheHostsRace) {
    start_joiner(-1, [](line_channel& ch) {
        lobby_tick_until([] { return menu.remote.options_revision != 0 || !menu.connected; });
        confirm_row(MP_ROW_READY);
        lobby_tick_until([] { return (menu.remote.ready && menu.remote.options_revision == menu.options_revision) || !menu.connected; });
        ch.send("starting");
        if (!ch.expect("held", NET_WAIT_MS)) return;
        confirm_row(MP_ROW_START);
        multiplayer_menu_tick(0); // its state 2 goes out
        netplay_close();
        ch.send("gone");
    });
    host_room();
    host_ready();
    // The host ticks until the joiner is about to start, then holds until it is gone.
    std::string line;
    ASSERT_TRUE(poll_until([&] { return joiner.channel.receive(&line, 5); }, [] { multiplayer_menu_tick(0); }))
        << menu.status;
    ASSERT_EQ(line, "starting");
    ASSERT_TRUE(joiner.channel.send("held"));
    ASSERT_TRUE(joiner.channel.expect("gone", NET_WAIT_MS));
    ASSERT_TRUE(lobby_tick_until([] { return restart_request != 0 || !menu.connected; })) << menu.status;
    EXPECT_EQ(lobby_outcome(), LOBBY_HOST_RACE);
    joiner_line();
}

TEST_F(LobbyRoom, HostTrackChangeDropsTheJoinersReadiness) {
    start_joiner(-1, [](line_channel& ch) {
        lobby_tick_until([] { return menu.remote.options_revision != 0; });
        confirm_row(MP_ROW_READY);
        lobby_tick_until([] { return menu.track == 4 || !menu.connected; });
        ch.send(std::string("ready=") + std::to_string(menu.ready) + " track=" + std::to_string(menu.track));
        std::string line;
        lobby_tick_until([&] { return ch.receive(&line, 5); }); // until the host has seen it
        netplay_close();
    });
    host_room();
    ASSERT_TRUE(lobby_tick_until([] { return menu.remote.ready == 1; })) << menu.status;
    menu.cursor = MP_ROW_TRACK;
    multiplayer_navigate(MP_MOVE_RIGHT); // track 3 to 4
    std::string line;
    ASSERT_TRUE(lobby_tick_until([&] { return joiner.channel.receive(&line, 5); })) << menu.status;
    EXPECT_EQ(line, "ready=0 track=4");
    ASSERT_TRUE(lobby_tick_until([] { return menu.remote.ready == 0; })) << "the host sees the joiner unready";
    joiner.channel.send("done");
    joiner_line();
}

TEST_F(LobbyRoom, PlayersWithOtherGameFilesMeetButNeverRace) {
    start_joiner(-1, [](line_channel&) {
        lobby_tick_until([] { return menu.remote.options_revision != 0; });
        confirm_row(MP_ROW_READY);
        lobby_tick_until([] { return !menu.connected; }, 2000);
    }, 2);
    host_room();
    EXPECT_EQ(netplay_files_differ(), 1);
    host_ready();
    ASSERT_TRUE(lobby_tick_until([] { return menu.remote.ready && menu.remote.options_revision == menu.options_revision; }));
    confirm_row(MP_ROW_START);
    EXPECT_EQ(menu.start_state, 0u);
    EXPECT_NE(std::string(menu.status).find("GAME FILES DIFFER"), std::string::npos) << menu.status;
    lobby_tick_until([] { return restart_request != 0; }, 1500);
    EXPECT_EQ(restart_request, SHELL_RESTART_NONE);
    EXPECT_EQ(joiner_line().rfind("restart=0 ", 0), 0u);
}

TEST_F(LobbyRoom, AHostTrackMissingHereClosesTheRoom) {
    start_joiner(6, [](line_channel&) { lobby_tick_until([] { return !menu.connected; }); });
    host_room();
    menu.track = 6;
    lobby_tick_until([] { return false; }, 1500);
    const std::string line = joiner_line();
    EXPECT_NE(line.find("status=HOST TRACK NOT FOUND ON THIS PC (TRACK 6) page=0 connected=0"), std::string::npos)
        << line;
}
} // namespace

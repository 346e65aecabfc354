// Sessions whose broker goes away, against mosquitto on loopback (restarted on its port, or a
// side's client id taken by another client) and stand-ins that say nothing or only CONNACK:
// a lobby host's room is announced again and found, a relayed lobby room and a relayed race go
// on, a race without a broker for 10 s ends with its relay gone, the player is told while no
// broker can be reached, a quick matcher that met none says so, and a long retained message on
// the matchmaking topic does not keep a quick matcher from a host.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"
#include "runtime/shell/online_glue.h"
#include "runtime/shell/shell.h"
#include "tests/net/net_support.h"
#include "tests/net/race_side.h"
#include "tests/net/session_support.h"
#include "tests/support/child_process.h"
#include "tests/support/held_port.h"
#include "tests/support/mosquitto.h"

namespace {
const char* const kRoom = "MQTT:S00000000BB1";
const std::string kAccept("\x20\x02\x00\x00", 4);
const char* const kWaiting = "WAITING FOR PLAYERS...";

uint64_t now_ms(void) { return netplay_now_ms(); }

// The next line of the channel when one is there to read, without waiting for one.
bool line_waiting(line_channel& ch, std::string* line) {
    pollfd p{ch.in, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && ch.receive(line, NET_WAIT_MS);
}

// A lobby member with a game car, on the game's first track.
room_info room_of(uint32_t car) {
    room_info r{};
    r.car = r.donor = car;
    r.laps = 3;
    r.delay = 2;
    r.options_revision = 1;
    return r;
}

// A lobby side in a child: its open's result on the channel, then until "bye" its room
// (room packets exchanged with car `car`; each car the peer takes is said, "seen car N").
int lobby_child(line_channel& ch, int32_t mode, uint32_t port, uint32_t car) {
    std::string line;
    if (!ch.receive(&line, NET_WAIT_MS)) return 1;
    broker_settings settings(std::stoi(line));
    stun_settings none;
    glue_side glue(1);
    side_result r = lobby_connect(session_options(mode, port, "", NET_WAIT_MS));
    ch.send(r.encode());
    if (!r.ok) return 0;
    room_info own = room_of(car), peer{};
    int got = 0;
    uint32_t seen = 0;
    while (!ch.receive(&line, 3)) {
        if (!netplay_lobby_exchange(&own, &peer, &got)) return ch.send(std::string("room: ") + netplay_error()), 0;
        if (got && peer.car != seen) ch.send("seen car " + std::to_string(seen = peer.car));
    }
    return 0;
}

// ---------------------------------------------------------------------------
class BrokerAway : public ::testing::Test {
protected:
    mosquitto_server broker;
    held_port host_port, search_port; // the host's lobby port; a searcher's, where nobody listens
    void SetUp() override {
        lobby_handover.active_mqtt_sid[0] = 0;
        lobby_handover.active_race_secret_valid = 0;
        ASSERT_GT(broker.start(), 0) << broker.why;
        ASSERT_GT(host_port.port, 0) << host_port.why;
        ASSERT_GT(search_port.port, 0) << search_port.why;
    }
    // Waits until mosquitto logged at least n connections.
    bool connections(size_t n) {
        return poll_until([&] { return broker.client_ids().size() >= n; }, [] { usleep(5000); });
    }
    // The broker down for 3 s, as a restart takes it down.
    void restart(void) {
        broker.pause();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ASSERT_GT(broker.resume(), 0) << broker.why;
    }
};

// A lobby host whose broker connection ends (its client id taken by another client, or the
// broker restarted) announces its room again on a new one, and a quick matcher finds it.
TEST_F(BrokerAway, ALobbyHostIsFoundAgainAfterItsBrokerConnectionEnds) {
    for (bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "its client id taken" : "the broker restarted");
        child_process host;
        ASSERT_TRUE(host.start([&](line_channel& ch) {
            return lobby_child(ch, NETPLAY_MODE_HOST, (uint32_t)host_port.port, 7);
        }));
        // Counted before the host learns the broker's port, so its first connection is never
        // counted in.
        const size_t before = broker.client_ids().size();
        host.channel.send(std::to_string(broker.port));
        ASSERT_TRUE(connections(before + 1)) << broker.log();
        if (taken) {
            // Taken just after an announcement: the next comes at once from the new connection,
            // not 2.5 s after the last.
            const std::string id = broker.client_ids().back();
            mqtt_stranger watcher;
            ASSERT_TRUE(watcher.start((uint16_t)broker.port, "skdrwatcher00001"));
            auto announced = [&] { return watcher.payloads(MQTT_TOPIC_MATCHMAKING_ROOM).size(); };
            ASSERT_TRUE(poll_until([&] { return announced() >= 1; }, [] { usleep(1000); }));
            const size_t seen = announced();
            ASSERT_TRUE(poll_until([&] { return announced() > seen; }, [] { usleep(1000); }));
            mqtt_stranger taker;
            ASSERT_TRUE(taker.start((uint16_t)broker.port, id.c_str()));
            const uint64_t take = now_ms();
            const size_t then = announced();
            ASSERT_TRUE(poll_until([&] { return announced() > then; }, [] { usleep(1000); }));
            EXPECT_LT(now_ms() - take, 1500u) << "announced again on its new connection";
            ASSERT_TRUE(connections(before + 4)) << "the host connected again";
            taker.finish();
            watcher.finish();
        } else {
            // Stopped once the host's room is announced: its link is up, not still subscribing.
            mqtt_stranger watcher;
            ASSERT_TRUE(watcher.start((uint16_t)broker.port, "skdrwatcher00002"));
            ASSERT_TRUE(poll_until([&] { return !watcher.payloads(MQTT_TOPIC_MATCHMAKING_ROOM).empty(); },
                                   [] { usleep(1000); }));
            watcher.finish();
            restart();
        }
        broker_settings settings(broker.port);
        stun_settings none;
        glue_side glue(1);
        const side_result join = lobby_connect(session_options(NETPLAY_MODE_JOIN, (uint32_t)search_port.port, "", 15000));
        const side_result hosted = other_side(host);
        ASSERT_EQ(join.ok, 1) << join.error << join.log;
        ASSERT_EQ(hosted.ok, 1) << hosted.error << hosted.log;
        EXPECT_EQ(join.relay, 1u);
        EXPECT_EQ(join.port, (uint32_t)host_port.port);
        EXPECT_EQ(count_of(hosted.log, "rollback: the broker connection is made again"), 1u) << hosted.log;
        netplay_close();
        host.channel.send("bye");
        EXPECT_EQ(host.wait(NET_WAIT_MS), 0);
    }
}

// A relayed lobby room goes on through a broker restart: room packets go both ways again, and
// neither side is told the other left.
TEST_F(BrokerAway, ARelayedLobbyRoomGoesOnThroughABrokerRestart) {
    child_process host;
    ASSERT_TRUE(host.start([&](line_channel& ch) { return lobby_child(ch, NETPLAY_MODE_HOST, (uint32_t)host_port.port, 7); }));
    host.channel.send(std::to_string(broker.port));
    broker_settings settings(broker.port);
    stun_settings none;
    glue_side glue(1);
    const side_result join = lobby_connect(session_options(NETPLAY_MODE_JOIN, (uint32_t)search_port.port, "", 15000));
    ASSERT_EQ(join.ok, 1) << join.error << join.log;
    ASSERT_EQ(other_side(host).ok, 1);
    ASSERT_EQ(join.relay, 1u);
    room_info own = room_of(3), peer{};
    int got = 0;
    auto room_until = [&](const std::function<bool()>& done) {
        return poll_until(done, [&] { ASSERT_EQ(netplay_lobby_exchange(&own, &peer, &got), 1) << netplay_error(); });
    };
    ASSERT_TRUE(room_until([&] { return got && peer.car == 7; }));
    ASSERT_TRUE(host.channel.expect("seen car 3", NET_WAIT_MS));
    broker.pause();
    const uint64_t until = now_ms() + 3000;
    ASSERT_TRUE(room_until([&] { return now_ms() >= until; })) << "the room holds while the broker is away";
    ASSERT_GT(broker.resume(), 0) << broker.why;
    own.car = 5; // seen by the host only once the relay is back
    peer.car = 0;
    ASSERT_TRUE(room_until([&] { return got && peer.car == 7; }));
    std::string line;
    ASSERT_TRUE(room_until([&] { return line_waiting(host.channel, &line); }));
    EXPECT_EQ(line, "seen car 5");
    EXPECT_EQ(net.link.losses, 1u);
    host.channel.send("bye");
    EXPECT_EQ(host.wait(NET_WAIT_MS), 0);
}

// A 16 MiB message kept (retained) on the matchmaking topic, which every quick matcher gets
// as it subscribes: skipped at the socket's pace, it keeps no searcher from a host (counted
// out 16 KiB a pass, it cost each 26 s).
TEST_F(BrokerAway, AQuickMatcherMeetsAHostPastALongRetainedMessage) {
    child_process host;
    ASSERT_TRUE(host.start([&](line_channel& ch) { return lobby_child(ch, NETPLAY_MODE_HOST, (uint32_t)host_port.port, 7); }));
    host.channel.send(std::to_string(broker.port));
    {
        mqtt_stranger x;
        ASSERT_TRUE(x.start((uint16_t)broker.port, "skdrstranger0016"));
        x.publish(MQTT_TOPIC_MATCHMAKING_ROOM, std::string(16u << 20, 'R'), true);
        // Kept once the broker has passed it on (to the stranger itself, subscribed to '#').
        ASSERT_TRUE(poll_until([&] { return !x.payloads(MQTT_TOPIC_MATCHMAKING_ROOM).empty(); }, [] { usleep(5000); }));
    }
    broker_settings settings(broker.port);
    stun_settings none;
    glue_side glue(1);
    const side_result join = lobby_connect(session_options(NETPLAY_MODE_JOIN, (uint32_t)search_port.port, "", 8000));
    ASSERT_EQ(join.ok, 1) << join.error << join.log;
    EXPECT_EQ(join.port, (uint32_t)host_port.port);
    EXPECT_NE(join.log.find("rollback: MQTT packet of 16777251 bytes skipped"), std::string::npos) << join.log;
    EXPECT_EQ(other_side(host).ok, 1);
    netplay_close();
    host.channel.send("bye");
    EXPECT_EQ(host.wait(NET_WAIT_MS), 0);
}

// While its search reaches no broker for 10 s a quick matcher says so.
TEST_F(BrokerAway, AQuickMatcherIsToldWhileNoBrokerCanBeReached) {
    broker.pause(); // its port held, nothing listening
    broker_settings settings(broker.port);
    glue_side glue(1);
    static std::vector<std::string> seen;
    seen.clear();
    auto keep = [](void*, const char* text) {
        if (text && (seen.empty() || seen.back() != text)) seen.push_back(text);
        return 1;
    };
    const netplay_options o = session_options(NETPLAY_MODE_JOIN, (uint32_t)search_port.port, "", MQTT_UNREACHABLE_MS + 1500);
    multiplayer_race_mode = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host_multiplayer_connect(&o, keep), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_STREQ(netplay_error(), NETPLAY_NO_BROKER_MET);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2], "SEARCHING FOR MATCH...");
    EXPECT_EQ(seen.back(), NETPLAY_SEARCH_UNANNOUNCED);
}

// ---------------------------------------------------------------------------
// Two forked sides of a relayed race of the tests' machine, paced (8 ms a tick), each telling
// the parent when it is past ticks 50 and 200. The race stays relayed (its punching gets no
// answer).
class RelayedRace : public BrokerAway {
protected:
    static constexpr uint32_t kTicks = 600;
    child_process host, joiner;
    race_report h, j;
    void start(void) {
        launch(true, true);
        ASSERT_TRUE(reached(0));
    }
    // The sides started (those asked for) and told the broker's port: they open their race at
    // once, as the two sides of a lobby's hand-over do.
    void launch(bool with_host, bool with_joiner) {
        const uint32_t room_port = (uint32_t)host_port.port;
        auto side = [room_port](int32_t mode) {
            return [mode, room_port](line_channel& ch) {
                held_port dead(SOCK_DGRAM, "127.0.0.1");
                race_plan plan = room_plan(mode, room_port, kRoom, kTicks);
                plan.frame_us = 8000;
                const uint16_t dead_port = (uint16_t)dead.port;
                plan.before_open = [dead_port] {
                    for (uint32_t i = 0; i < NETPLAY_KEY; i++) lobby_handover.active_race_secret[i] = (uint8_t)(0x3C ^ i);
                    lobby_handover.active_race_secret_valid = 1;
                    punch_route(platform_endpoint{{127, 0, 0, 1}, dead_port});
                };
                uint32_t next = 0;
                plan.after_call = [&ch, next](uint32_t tick) mutable {
                    if (next < 2 && tick >= kTold[next]) ch.send("tick " + std::to_string(kTold[next++]));
                };
                return race_child_on_told_broker(ch, plan);
            };
        };
        const int port = broker.port >= 0 ? broker.port : paused_port;
        if (with_host) {
            ASSERT_TRUE(host.start(side(NETPLAY_MODE_HOST)));
            host.channel.send(std::to_string(port));
        }
        if (with_joiner) {
            ASSERT_TRUE(joiner.start(side(NETPLAY_MODE_JOIN)));
            joiner.channel.send(std::to_string(port));
        }
    }
    int paused_port = -1; // the broker's port while a test has it paused
    void pause_broker(void) {
        paused_port = broker.port;
        broker.pause();
    }
    // Both sides are past the told tick (each at most 16 ticks ahead of what it confirmed, so
    // both relays carried the peer's inputs up to there).
    static constexpr uint32_t kTold[2] = {50, 200};
    bool reached(int k) {
        const std::string line = "tick " + std::to_string(kTold[k]);
        return host.channel.expect(line, 2 * NET_WAIT_MS) && joiner.channel.expect(line, 2 * NET_WAIT_MS);
    }
};

// One side's broker connection taken by a client of its id, then the broker down for 3 s: both
// races go on and end alike (the same last tick, every check agreed), each side having made
// its connection again.
TEST_F(RelayedRace, GoesOnThroughATakenClientIdAndABrokerRestart) {
    start();
    const std::vector<std::string> ids = broker.client_ids();
    ASSERT_EQ(ids.size(), 2u);
    {
        mqtt_stranger taker;
        ASSERT_TRUE(taker.start((uint16_t)broker.port, ids[0].c_str()));
        ASSERT_TRUE(reached(1)) << "the side connected again";
        taker.finish();
    }
    restart();
    ASSERT_TRUE(take_reports(host, joiner, &h, &j, 4 * NET_WAIT_MS));
    expect_races_alike(h, j, kTicks);
    const size_t again = count_of(h.log, "rollback: the broker connection is made again") +
                         count_of(j.log, "rollback: the broker connection is made again");
    EXPECT_EQ(again, 3u) << h.log << j.log << broker.log();
    for (const race_report* r : {&h, &j}) EXPECT_EQ(r->relay, 1u);
}

// A race whose broker does not come back ends on both sides with the relay gone, once it has
// been without one for 10 s (not at once, and before the time-out of a held race).
TEST_F(RelayedRace, EndsWithTheRelayGoneOnlyAfterTenSecondsWithoutABroker) {
    start();
    const uint64_t away = now_ms();
    broker.pause();
    ASSERT_TRUE(take_reports(host, joiner, &h, &j, 4 * NET_WAIT_MS));
    const uint64_t ended = now_ms() - away;
    for (const race_report* r : {&h, &j}) {
        SCOPED_TRACE(r == &h ? "host" : "joiner");
        EXPECT_EQ(r->ok, 0);
        EXPECT_EQ(r->error, "THE RELAY SERVER WENT AWAY") << r->log;
        EXPECT_LT(r->tick, kTicks);
        EXPECT_NE(r->log.find("rollback: no broker connection for 10 s; the relay has ended"), std::string::npos) << r->log;
    }
    EXPECT_GE(ended, MQTT_UNREACHABLE_MS);
    EXPECT_LT(ended, NETPLAY_HOLD_TIMEOUT_MS);
}

// The broker restarted in the moment the two sides of a lobby open their race (here down from
// before both open, for 0.7 s): each side's race link is tried again as every link is, and both
// race to the same end (the side that found no broker no longer fails at once while the other
// waits for it).
TEST_F(RelayedRace, BothRaceThroughABrokerRestartAtTheHandOver) {
    pause_broker();
    launch(true, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_GT(broker.resume(), 0) << broker.why;
    ASSERT_TRUE(reached(0));
    ASSERT_TRUE(reached(1));
    ASSERT_TRUE(take_reports(host, joiner, &h, &j, 4 * NET_WAIT_MS));
    expect_races_alike(h, j, kTicks);
}

// A race after a lobby whose broker does not come back, or whose peer never comes: each side
// is back within 15 s of the hand-over with a line that says what happened (a side reaching no
// broker after 10 s; a side whose broker is there but whose peer's handshake did not come
// within 12 s of its link being up), not after the open's 90 s.
TEST_F(RelayedRace, WithoutTheBrokerOrThePeerBothSidesEndWithinFifteenSeconds) {
    {
        SCOPED_TRACE("no broker");
        pause_broker();
        const uint64_t start = now_ms();
        launch(true, true);
        ASSERT_TRUE(take_reports(host, joiner, &h, &j, 4 * NET_WAIT_MS));
        for (const race_report* r : {&h, &j}) {
            EXPECT_EQ(r->ok, 0);
            EXPECT_EQ(r->error, std::string("open: ") + NETPLAY_NO_RELAY) << r->log;
        }
        EXPECT_GE(now_ms() - start, MQTT_UNREACHABLE_MS);
        EXPECT_LT(now_ms() - start, 15000u);
        ASSERT_GT(broker.resume(), 0) << broker.why;
    }
    {
        SCOPED_TRACE("the host never comes");
        const uint64_t start = now_ms();
        launch(false, true);
        std::string line;
        ASSERT_TRUE(joiner.channel.receive(&line, 4 * NET_WAIT_MS));
        j = race_report::decode(line);
        EXPECT_EQ(joiner.wait(NET_WAIT_MS), 0);
        const uint64_t took = now_ms() - start;
        EXPECT_EQ(j.ok, 0);
        EXPECT_EQ(j.error, std::string("open: ") + NETPLAY_PEER_NEVER_CAME) << j.log;
        EXPECT_GE(took, NETPLAY_RACE_PEER_WAIT_MS);
        EXPECT_LT(took, 15000u);
    }
}

// ---------------------------------------------------------------------------
// Brokers that cannot be reached: none listening on its port, one that accepts and says
// nothing, one that answers CONNACK and then nothing.
enum class no_broker { nothing_listening, silent, connack_only };
std::string row_name(const ::testing::TestParamInfo<no_broker>& i) {
    switch (i.param) {
    case no_broker::nothing_listening: return "NothingListening";
    case no_broker::silent: return "Silent";
    case no_broker::connack_only: return "ConnackOnly";
    }
    return "";
}

// The row's broker: a mosquitto that is down (its port held, nothing listening; resume starts
// it), or a stand-in.
struct unreachable_broker {
    mosquitto_server paused;
    fake_broker stand_in;
    int port = -1;
    explicit unreachable_broker(no_broker kind) {
        if (kind == no_broker::nothing_listening) {
            if (paused.start() > 0) {
                port = paused.port;
                paused.pause();
            }
        } else if (stand_in.start("127.0.0.1", 0, kind == no_broker::silent ? "" : kAccept)) {
            port = stand_in.port;
        }
    }
};

class NoBroker : public ::testing::TestWithParam<no_broker> {};

// The status lines of a lobby host's open, as a child sends them ("MS TEXT", ms since the
// open began), until told "bye", which cancels the open.
line_channel* status_channel;
uint64_t status_start;
std::string status_last;
int forward_status(void*, const char* text) {
    if (text && status_last != text) {
        status_last = text;
        status_channel->send(std::to_string(now_ms() - status_start) + " " + status_last);
    }
    std::string line;
    return line_waiting(*status_channel, &line) && line == "bye" ? 0 : 1;
}

// The time of the next status line with the text, from lines "MS TEXT" (the lines before it
// are passed over); -1 when none came within the wait.
int64_t status_at(child_process& c, const std::string& text, int wait_ms) {
    std::string line;
    const uint64_t until = now_ms() + (uint64_t)wait_ms;
    while (now_ms() < until) {
        if (!c.channel.receive(&line, 100)) continue;
        const size_t sp = line.find(' ');
        if (sp != std::string::npos && line.compare(sp + 1, std::string::npos, text) == 0)
            return std::stoll(line.substr(0, sp));
    }
    return -1;
}

// A lobby host that reaches no broker keeps its room open to a typed address and, after 10 s
// without a broker, says so; once one answers, the line goes and a quick matcher finds the
// room.
TEST_P(NoBroker, ALobbyHostSaysSoAndTheLineGoesWhenOneAnswers) {
    unreachable_broker dead(GetParam());
    ASSERT_GT(dead.port, 0);
    held_port room, search;
    ASSERT_GT(room.port, 0) << room.why;
    ASSERT_GT(search.port, 0) << search.why;
    const uint32_t port = (uint32_t)room.port;
    const int broker_port = dead.port;
    child_process host;
    ASSERT_TRUE(host.start([&](line_channel& ch) {
        broker_settings settings(broker_port);
        stun_settings none;
        glue_side glue(1);
        status_channel = &ch;
        status_start = now_ms();
        multiplayer_race_mode = 0;
        const netplay_options o = session_options(NETPLAY_MODE_HOST, port);
        const int ok = host_multiplayer_connect(&o, forward_status);
        ch.send(ok ? "opened" : std::string("ended: ") + netplay_error());
        ch.expect("bye", NET_WAIT_MS);
        return 0;
    }));
    const int64_t waiting = status_at(host, kWaiting, NET_WAIT_MS);
    ASSERT_GE(waiting, 0);
    const int64_t told = status_at(host, NETPLAY_ROOM_UNANNOUNCED, NET_WAIT_MS);
    ASSERT_GE(told, 0);
    EXPECT_GE(told - waiting, (int64_t)MQTT_UNREACHABLE_MS - 100);
    EXPECT_LT(told - waiting, (int64_t)MQTT_UNREACHABLE_MS + 3000);
    std::string line;
    if (GetParam() == no_broker::nothing_listening) {
        ASSERT_GT(dead.paused.resume(), 0) << dead.paused.why;
        EXPECT_GT(status_at(host, kWaiting, NET_WAIT_MS), told) << "the line went";
        broker_settings settings(broker_port);
        stun_settings none;
        glue_side glue(1);
        const side_result join = lobby_connect(session_options(NETPLAY_MODE_JOIN, (uint32_t)search.port, "", 15000));
        EXPECT_EQ(join.ok, 1) << join.error << join.log;
        EXPECT_EQ(join.relay, 1u);
        EXPECT_TRUE(host.channel.receive(&line, NET_WAIT_MS));
        EXPECT_EQ(line, "opened");
        netplay_close();
    } else {
        host.channel.send("bye");
        ASSERT_TRUE(host.channel.receive(&line, NET_WAIT_MS));
        EXPECT_EQ(line, "ended: Connection cancelled.");
    }
    host.channel.send("bye");
    EXPECT_EQ(host.wait(NET_WAIT_MS), 0);
}

// A quick matcher that met no broker ends with a line that says so, not with "no match"
// (which a search that met a broker and no match ends with).
TEST_P(NoBroker, AQuickMatcherThatMetNoneSaysSo) {
    unreachable_broker dead(GetParam());
    ASSERT_GT(dead.port, 0);
    held_port search;
    ASSERT_GT(search.port, 0) << search.why;
    broker_settings settings(dead.port);
    glue_side glue(1);
    const side_result r = lobby_connect(session_options(NETPLAY_MODE_JOIN, (uint32_t)search.port, "", 4000));
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.error, NETPLAY_NO_BROKER_MET) << r.log;
}

INSTANTIATE_TEST_SUITE_P(Brokers, NoBroker,
                         ::testing::Values(no_broker::nothing_listening, no_broker::silent, no_broker::connack_only),
                         row_name);

} // namespace

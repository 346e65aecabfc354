// Two programs meet through the shell's connect step and the online layer, one side in a
// child process: by direct TCP, through a relay room named by its address, by quick match
// with two searchers and no host, and by a searcher that finds a host's live room
// announcement; game files that differ end a race session and only flag a lobby session.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"
#include "tests/net/net_support.h"
#include "tests/net/sealed_peer.h"
#include "tests/net/session_support.h"
#include "tests/support/child_process.h"
#include "tests/support/held_port.h"
#include "tests/support/mosquitto.h"

namespace {

// A side run in a child: glue and game files of its own, the open, its result as a line,
// then the input exchange with the parent.
int run_side(line_channel& ch, int seed, const std::function<side_result()>& open, uint16_t base,
             uint16_t peer_base) {
    glue_side glue(seed);
    side_result r = open();
    ch.send(r.encode());
    if (!r.ok) return 0;
    std::string why = exchange_inputs(ch, base, peer_base);
    ch.send(why.empty() ? "exchanged" : "exchange: " + why);
    ch.expect("bye", NET_WAIT_MS);
    netplay_close();
    return 0;
}

// A searcher's quick match on `search_port` against the host in `host_side`, while
// `stranger` runs on a thread of this process until both sides have opened. true when both
// opened. The caller's glue_side keeps the searcher's session open after it.
bool meet_beside(child_process& host_side, uint32_t search_port,
                 const std::function<void(const std::atomic<bool>& stop)>& stranger, side_result* join,
                 side_result* host) {
    std::atomic<bool> stop{false};
    std::thread t([&] { stranger(stop); });
    *join = lobby_connect(session_options(NETPLAY_MODE_JOIN, search_port));
    *host = other_side(host_side);
    stop = true;
    t.join();
    EXPECT_EQ(join->ok, 1) << join->error << join->log;
    EXPECT_EQ(host->ok, 1) << host->error << host->log;
    return join->ok == 1 && host->ok == 1;
}

// The connected line of a side: "rollback: connected player=<mode> mode=<transport> ...".
std::string connected_line(int mode, const char* transport) {
    return "rollback: connected player=" + std::to_string(mode) + " mode=" + transport + " ping=";
}

// A room announcement on the broker, read by a watcher: the first offer of a host.
bool watch_for_room(room_offer* out) {
    netplay_reset_session();
    platform_socket s = mqtt_connect_broker_idx();
    if (s == PLATFORM_SOCKET_INVALID) return false;
    net.offer_watch = 1;
    mqtt_subscribe_topic(s, 1, MQTT_TOPIC_MATCHMAKING_ROOM, MQTT_SEND_WAIT, netplay_now_ms() + NET_WAIT_MS);
    mqtt_connection c;
    mqtt_connection_start(c, s);
    bool got = poll_until([] { return net.offer_count > 0; }, [&] { mqtt_connection_read(c); });
    if (got) *out = net.offers[0];
    platform_socket_close(s);
    netplay_reset_session();
    return got;
}

class TwoPrograms : public ::testing::Test {
protected:
    mosquitto_server broker;
    std::unique_ptr<broker_settings> settings;
    std::unique_ptr<stun_settings> stun;
    void SetUp() override {
        // Each case starts as a fresh program: a race after a lobby session meets in that
        // session's relay room with its race secret, and an earlier case's room would take
        // this case's race there.
        lobby_handover.active_mqtt_sid[0] = 0;
        lobby_handover.active_race_secret_valid = 0;
        ASSERT_GT(broker.start(), 0) << broker.why;
        settings = std::make_unique<broker_settings>(broker.port);
        stun = std::make_unique<stun_settings>(); // no STUN server, the probe on loopback
    }
};

TEST_F(TwoPrograms, MeetByDirectTcpWithoutABroker) {
    broker_settings none(broker.port, "", "", ""); // not even a broker to announce on
    held_port room;
    ASSERT_GT(room.port, 0) << room.why;
    const uint32_t port = (uint32_t)room.port;
    child_process joiner;
    ASSERT_TRUE(joiner.start([&](line_channel& ch) {
        return run_side(ch, 1, [&] { return lobby_connect(session_options(NETPLAY_MODE_JOIN, port)); }, 0x200, 0x100);
    }));
    glue_side glue(1);
    side_result host = lobby_connect(session_options(NETPLAY_MODE_HOST, port));
    side_result join = other_side(joiner);
    ASSERT_EQ(host.ok, 1) << host.error << host.log;
    ASSERT_EQ(join.ok, 1) << join.error << join.log;
    EXPECT_EQ(host.status, "CONNECTED (P2P ROLLBACK)");
    EXPECT_EQ(join.status, "CONNECTED (P2P ROLLBACK)");
    EXPECT_EQ(count_of(host.log, "rollback: WAITING FOR PLAYERS...\n"), 1u) << host.log;
    EXPECT_EQ(count_of(host.log, connected_line(1, "P2P-TCP")), 1u) << host.log;
    EXPECT_EQ(count_of(join.log, connected_line(2, "P2P-TCP")), 1u) << join.log;
    EXPECT_EQ(host.address, "127.0.0.1");
    EXPECT_EQ(join.address, "127.0.0.1");
    EXPECT_EQ(join.port, port);
    EXPECT_EQ(host.files_differ + join.files_differ, 0u);
    EXPECT_EQ(host.buffers + join.buffers, 0u); // the lobby makes no rollback buffers
    // The lobby host keeps listening for further joiners.
    EXPECT_NE(net.listen_socket, PLATFORM_SOCKET_INVALID);
    exchange_with(joiner, 0x100, 0x200);
}

TEST_F(TwoPrograms, MeetInTheRelayRoomOfAnAddress) {
    held_port held;
    ASSERT_GT(held.port, 0) << held.why;
    const uint32_t port = (uint32_t)held.port;
    child_process host_side;
    ASSERT_TRUE(host_side.start([&](line_channel& ch) {
        return run_side(ch, 1, [&] { return lobby_connect(session_options(NETPLAY_MODE_HOST, port)); }, 0x100, 0x200);
    }));
    room_offer room;
    ASSERT_TRUE(watch_for_room(&room));
    EXPECT_EQ(room.quick, 0u);
    EXPECT_EQ(room.port, port);
    glue_side glue(1);
    const std::string address = std::string("MQTT:") + room.session_id;
    side_result join = lobby_connect(session_options(NETPLAY_MODE_JOIN, port, address.c_str()));
    side_result host = other_side(host_side);
    ASSERT_EQ(join.ok, 1) << join.error << join.log;
    ASSERT_EQ(host.ok, 1) << host.error << host.log;
    EXPECT_EQ(join.status, "CONNECTED (RELAY ROLLBACK)");
    EXPECT_EQ(host.status, "CONNECTED (RELAY ROLLBACK)");
    EXPECT_EQ(count_of(join.log, connected_line(2, "RELAY")), 1u) << join.log;
    EXPECT_EQ(count_of(host.log, connected_line(1, "RELAY")), 1u) << host.log;
    EXPECT_EQ(join.address, address);
    EXPECT_EQ(host.address, address);
    EXPECT_STREQ(lobby_handover.active_mqtt_sid, room.session_id); // the race meets in the same room
    exchange_with(host_side, 0x200, 0x100);
}

TEST_F(TwoPrograms, TwoQuickMatchersWithoutAHostMeet) {
    held_port nobody; // nobody listens there
    ASSERT_GT(nobody.port, 0) << nobody.why;
    const uint32_t port = (uint32_t)nobody.port;
    child_process other;
    ASSERT_TRUE(other.start([&](line_channel& ch) {
        return run_side(ch, 1, [&] { return lobby_connect(session_options(NETPLAY_MODE_JOIN, port)); }, 0x200, 0x100);
    }));
    glue_side glue(1);
    side_result mine = lobby_connect(session_options(NETPLAY_MODE_JOIN, port));
    side_result theirs = other_side(other);
    ASSERT_EQ(mine.ok, 1) << mine.error << mine.log;
    ASSERT_EQ(theirs.ok, 1) << theirs.error << theirs.log;
    // One of them became the host of its own room, the other joined it.
    EXPECT_EQ(mine.mode + theirs.mode, NETPLAY_MODE_HOST + NETPLAY_MODE_JOIN);
    const side_result& host = mine.mode == NETPLAY_MODE_HOST ? mine : theirs;
    const side_result& join = mine.mode == NETPLAY_MODE_HOST ? theirs : mine;
    EXPECT_EQ(host.status, "CONNECTED (RELAY ROLLBACK)");
    EXPECT_EQ(join.status, "CONNECTED (RELAY ROLLBACK)");
    EXPECT_EQ(count_of(host.log, connected_line(1, "RELAY")), 1u) << host.log;
    EXPECT_EQ(count_of(join.log, connected_line(2, "RELAY")), 1u) << join.log;
    EXPECT_EQ(host.address.compare(0, 5, "MQTT:"), 0) << host.address;
    EXPECT_EQ(join.address, host.address);
    EXPECT_EQ(join.port, port);
    // The joiner's own id is the greater one: the host's room id is below it.
    exchange_with(other, 0x100, 0x200);
}

TEST_F(TwoPrograms, SearcherJoinsAHostsLiveAnnouncement) {
    held_port room, nobody; // the host's port, and the searcher's, where nobody listens
    ASSERT_GT(room.port, 0) << room.why;
    ASSERT_GT(nobody.port, 0) << nobody.why;
    const uint32_t host_port = (uint32_t)room.port, search_port = (uint32_t)nobody.port;
    child_process host_side;
    ASSERT_TRUE(host_side.start([&](line_channel& ch) {
        return run_side(ch, 1, [&] { return lobby_connect(session_options(NETPLAY_MODE_HOST, host_port)); }, 0x100, 0x200);
    }));
    glue_side glue(1);
    // The searcher's own port has no host on this machine: only the announcement leads on.
    side_result join = lobby_connect(session_options(NETPLAY_MODE_JOIN, search_port));
    side_result host = other_side(host_side);
    ASSERT_EQ(join.ok, 1) << join.error << join.log;
    ASSERT_EQ(host.ok, 1) << host.error << host.log;
    EXPECT_EQ(join.mode, NETPLAY_MODE_JOIN);
    EXPECT_EQ(join.port, host_port); // the room's port
    EXPECT_EQ(join.address, host.address);
    EXPECT_EQ(join.status, "CONNECTED (RELAY ROLLBACK)");
    EXPECT_EQ(host.status, "CONNECTED (RELAY ROLLBACK)");
    EXPECT_EQ(count_of(join.log, connected_line(2, "RELAY")), 1u) << join.log;
    EXPECT_EQ(count_of(host.log, connected_line(1, "RELAY")), 1u) << host.log;
    exchange_with(host_side, 0x200, 0x100);
}

// A joiner with other game files ends its own race start with the reason; the race host
// closes that connection and goes on waiting for a joiner it can race (one peer cannot end
// the host's session), until its own time-out. A lobby takes the joiner as mod-compatible.
TEST_F(TwoPrograms, OtherGameFilesEndARaceAndFlagALobby) {
    for (int race : {1, 0}) {
        SCOPED_TRACE(race ? "race" : "lobby");
        held_port room;
        ASSERT_GT(room.port, 0) << room.why;
        const uint32_t port = (uint32_t)room.port;
        child_process joiner;
        ASSERT_TRUE(joiner.start([&](line_channel& ch) {
            glue_side glue(2); // another data file
            netplay_options o = session_options(NETPLAY_MODE_JOIN, port, "127.0.0.1");
            side_result r = race ? race_connect(o) : lobby_connect(o);
            ch.send(r.encode());
            ch.expect("bye", NET_WAIT_MS);
            return 0;
        }));
        glue_side glue(1);
        netplay_options o = session_options(NETPLAY_MODE_HOST, port, "", race ? 6000 : 30000);
        side_result host = race ? race_connect(o) : lobby_connect(o);
        side_result join = other_side(joiner);
        joiner.channel.send("bye");
        EXPECT_EQ(joiner.wait(NET_WAIT_MS), 0);
        const std::string differ = "Game files differ between peers (local=";
        if (race) {
            EXPECT_EQ(host.ok, 0);
            EXPECT_EQ(join.ok, 0);
            EXPECT_EQ(host.error, "Connection timed out.") << host.log;
            EXPECT_EQ(join.error.compare(0, differ.size(), differ), 0) << join.error;
            EXPECT_EQ(count_of(host.log, "closed (game files differ); still waiting for players"), 1u) << host.log;
        } else {
            ASSERT_EQ(host.ok, 1) << host.error;
            ASSERT_EQ(join.ok, 1) << join.error;
            EXPECT_EQ(host.files_differ, 1u);
            EXPECT_EQ(join.files_differ, 1u);
            EXPECT_EQ(count_of(host.log, "rollback: content fingerprint differed (local="), 1u) << host.log;
            EXPECT_EQ(count_of(host.log, "mod-compatible session active"), 1u);
        }
    }
}

// A lobby host in a child process, on a port the system gave and held for it, whose room a
// watcher on the broker has read (offer) once start returns. With lag, the host reaches the
// broker through a relay_proxy of that lag (started after the fork, its port sent to the
// child); told sends the parent more lines after the host's result. The host then exchanges
// inputs with the parent (exchange_with(side, 0x200, 0x100)).
struct announced_host {
    held_port port;
    uint32_t room_port = 0;
    child_process side;
    relay_proxy road;
    room_offer offer{};
    bool start(uint16_t broker_port, std::function<uint64_t(bool to_broker)> lag = {},
               std::function<void(line_channel&)> told = {}) {
        if (port.port <= 0) {
            ADD_FAILURE() << port.why;
            return false;
        }
        room_port = (uint32_t)port.port;
        const bool lagging = (bool)lag;
        const uint32_t at = room_port;
        if (!side.start([=](line_channel& ch) {
                glue_side glue(1);
                std::unique_ptr<broker_settings> through;
                if (lagging) {
                    std::string line;
                    ch.receive(&line, NET_WAIT_MS);
                    through = std::make_unique<broker_settings>(std::stoi(line));
                }
                side_result r = lobby_connect(session_options(NETPLAY_MODE_HOST, at));
                ch.send(r.encode());
                if (told) told(ch);
                if (!r.ok) return 0;
                std::string why = exchange_inputs(ch, 0x100, 0x200);
                ch.send(why.empty() ? "exchanged" : "exchange: " + why);
                ch.expect("bye", NET_WAIT_MS);
                netplay_close();
                return 0;
            }))
            return false;
        // Threads only after the fork.
        if (lagging) {
            road.delay_ms = lag;
            if (!road.start(broker_port)) return false;
            side.channel.send(std::to_string(road.port));
        }
        return watch_for_room(&offer);
    }
};

// Strangers beside a quick match: the searcher's port, one the system assigned and held for
// the case, where no host listens.
class QuickMatchStrangers : public TwoPrograms {
protected:
    held_port nobody;
    uint32_t search_port = 0;
    void SetUp() override {
        TwoPrograms::SetUp();
        ASSERT_GT(nobody.port, 0) << nobody.why;
        search_port = (uint32_t)nobody.port;
    }
};

// Strangers on quick match, for the whole search, beside a real host's live room (the host
// 40-60 ms from the broker each way): copies of the real announcement under fresh ids, 50 a
// second (and one the broker keeps); and 20 fake rooms, each announced again every 2.5 s as a
// real host does. No host is behind any of them. The searcher holds the rooms side by side,
// prefers those whose announcements repeat over time, meets the real host within 5 s, and
// holds a fake room that did not answer once only.
TEST_F(QuickMatchStrangers, FakeRoomOffersDoNotKeepASearcherFromTheRealHost) {
    for (bool fresh : {true, false}) {
        SCOPED_TRACE(fresh ? "50 fresh offers a second" : "20 fake rooms announced again");
        announced_host h;
        ASSERT_TRUE(h.start((uint16_t)broker.port, lag_40_to_60_ms(3)));
        const room_offer real = h.offer;
        mqtt_stranger x;
        ASSERT_TRUE(x.start((uint16_t)broker.port));
        auto copy = [&](uint32_t n) {
            room_offer o = real;
            std::snprintf(o.session_id, sizeof o.session_id, "S%011X", 0xF0000000u + n);
            o.sent_at = netplay_unix_time();
            uint8_t b[NETPLAY_ROOM_OFFER];
            room_offer_encode(&o, b);
            return std::string(reinterpret_cast<char*>(b), sizeof b);
        };
        std::atomic<int> fakes{0};
        std::atomic<bool> stop{false};
        std::thread stranger([&] {
            if (fresh) {
                x.publish(MQTT_TOPIC_MATCHMAKING_ROOM, copy(999), true);
            }
            for (uint32_t k = 0; !stop; k++) {
                if (fresh) {
                    x.publish(MQTT_TOPIC_MATCHMAKING_ROOM, copy(1000 + k));
                    fakes++;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                } else {
                    for (uint32_t r = 0; r < 20 && !stop; r++) {
                        x.publish(MQTT_TOPIC_MATCHMAKING_ROOM, copy(r));
                        fakes++;
                        std::this_thread::sleep_for(std::chrono::milliseconds(125));
                    }
                }
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(fresh ? 600 : 2600)); // the search starts amid them
        glue_side glue(1);
        const uint64_t start = netplay_now_ms();
        side_result join = lobby_connect(session_options(NETPLAY_MODE_JOIN, search_port, "", 15000));
        const uint64_t took = netplay_now_ms() - start;
        side_result host = other_side(h.side);
        stop = true;
        stranger.join();
        x.publish(MQTT_TOPIC_MATCHMAKING_ROOM, "", true); // the kept offer taken back, for the next case
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        x.finish();
        ASSERT_EQ(join.ok, 1) << join.error << join.log;
        ASSERT_EQ(host.ok, 1) << host.error << host.log;
        std::printf("%s: %d fake offers; the searcher met the real host in %llu ms, %zu fake rooms given up\n",
                    fresh ? "fresh ids" : "twenty rooms", fakes.load(), (unsigned long long)took,
                    count_of(join.log, "did not answer"));
        std::fflush(stdout);
        EXPECT_EQ(join.address, host.address);
        EXPECT_EQ(join.address, std::string("MQTT:") + real.session_id);
        EXPECT_LT(took, 5000u) << join.log;
        EXPECT_LE(count_of(join.log, "rollback: room S000F0000000 did not answer"), 1u) << join.log;
        EXPECT_GT(fakes.load(), 20);
        exchange_with(h.side, 0x200, 0x100);
    }
}

// Another program on the searcher's own port, where a quick matcher also looks for a host on
// this machine: an older copy of the game, which answers every connection with its handshake
// at once, or a listener that says nothing. Neither ends nor holds the search: the searcher
// meets the real host, whose room it finds on the broker, within 5 s.
TEST_F(QuickMatchStrangers, AnOlderProgramOrASilentListenerOnTheOwnPortLeavesTheSearchGoing) {
    handshake_packet older_hello{2, NETPLAY_ROLE_HOST, 2, 0, 1, {}};
    uint8_t old_handshake[NETPLAY_HANDSHAKE_PACKET];
    handshake_encode(&older_hello, old_handshake);
    for (bool older : {true, false}) {
        SCOPED_TRACE(older ? "an older program" : "a silent listener");
        announced_host h;
        ASSERT_TRUE(h.start((uint16_t)broker.port));
        port_listener there;
        there.serve = [&](int, platform_socket c, const std::atomic<bool>&) {
            if (older) platform_socket_send(c, old_handshake, NETPLAY_HANDSHAKE_HEAD);
        };
        ASSERT_TRUE(there.start((uint16_t)search_port));
        glue_side glue(1);
        const uint64_t start = netplay_now_ms();
        side_result join = lobby_connect(session_options(NETPLAY_MODE_JOIN, search_port, "", 15000));
        const uint64_t took = netplay_now_ms() - start;
        side_result host = other_side(h.side);
        ASSERT_EQ(join.ok, 1) << join.error << join.log;
        ASSERT_EQ(host.ok, 1) << host.error << host.log;
        std::printf("%s on the searcher's port (%d connections): the searcher met the real host in %llu ms\n",
                    older ? "an older program" : "a silent listener", there.accepted(), (unsigned long long)took);
        std::fflush(stdout);
        EXPECT_GE(there.accepted(), 1);
        EXPECT_EQ(join.address, std::string("MQTT:") + h.offer.session_id);
        EXPECT_EQ(count_of(join.log, connected_line(2, "RELAY")), 1u) << join.log;
        if (older) {
            EXPECT_GE(count_of(join.log, "rollback: the connection to 127.0.0.1:" + std::to_string(search_port) +
                                             " ended (INCOMPATIBLE GAME VERSION); searching on\n"),
                      1u)
                << join.log;
        }
        EXPECT_LT(took, 5000u) << join.log;
        exchange_with(h.side, 0x200, 0x100);
    }
}

// A man in the middle on quick match: a stranger who reads the room topics answers a
// searcher's handshake in the host's room at once with a host handshake of its own key (the
// real host is 60 ms from the broker each way). The searcher takes only the key the room's
// offer named: it meets the real host, and their packets go through.
TEST_F(QuickMatchStrangers, AStrangerAnsweringInTheRoomWithAnotherKeyIsNotTaken) {
    announced_host h;
    ASSERT_TRUE(h.start((uint16_t)broker.port, [](bool) { return (uint64_t)60; }));
    mqtt_stranger x;
    ASSERT_TRUE(x.start((uint16_t)broker.port));
    std::atomic<int> answers{0};
    glue_side glue(1);
    side_result join, host;
    ASSERT_TRUE(meet_beside(h.side, search_port, [&](const std::atomic<bool>& stop) {
        std::map<std::string, std::unique_ptr<sealed_peer>> rooms; // by the c2h topic answered
        while (!stop) {
            for (const std::string& topic : x.topic_names()) {
                if (topic.size() < 4 || topic.compare(topic.size() - 3, 3, "c2h") != 0) continue;
                for (const std::string& p : x.payloads(topic)) {
                    handshake_packet h;
                    if (p.size() != NETPLAY_HANDSHAKE_PACKET ||
                        !handshake_decode(reinterpret_cast<const uint8_t*>(p.data()), p.size(), &h) ||
                        h.role != NETPLAY_ROLE_JOIN || rooms.count(topic))
                        continue;
                    auto keys = std::make_unique<sealed_peer>();
                    const std::string hello = keys->handshake(NETPLAY_ROLE_HOST, h.fingerprint, h.delay);
                    if (!keys->derive(p)) continue;
                    const std::string h2c = topic.substr(0, topic.size() - 3) + "h2c";
                    x.publish(h2c, hello);
                    x.publish(h2c, keys->confirm());
                    answers++;
                    rooms[topic] = std::move(keys);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }, &join, &host));
    EXPECT_GE(answers.load(), 1);
    EXPECT_EQ(count_of(join.log, "rollback: a handshake of another key than the room offer's ignored"), 1u)
        << join.log;
    std::printf("stranger: answered %d handshakes in the middle\n", answers.load());
    exchange_with(h.side, 0x200, 0x100);
}

// One made-up joiner handshake (one message, once) into an announced room: the host keeps
// its port listening and its room announced while that candidate never confirms, so a typed
// address's joiner connects over TCP and a quick matcher finds the room and meets it through
// the relay, each within 5 s.
TEST_F(QuickMatchStrangers, OneMadeUpHandshakeDoesNotCloseAnAnnouncedRoom) {
    for (bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "a typed address" : "quick match");
        announced_host h;
        ASSERT_TRUE(h.start((uint16_t)broker.port));
        const room_offer offer = h.offer;
        const uint32_t room_port = h.room_port;
        {
            mqtt_stranger x;
            ASSERT_TRUE(x.start((uint16_t)broker.port));
            char topic[96];
            mqtt_relay_topic(topic, sizeof topic, offer.session_id, offer.port, "c2h");
            sealed_peer made_up;
            x.publish(topic, made_up.handshake(NETPLAY_ROLE_JOIN, 0x1122334455667788ull));
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the host has taken it
        }
        glue_side glue(1);
        const uint64_t start = netplay_now_ms();
        side_result join = lobby_connect(
            session_options(NETPLAY_MODE_JOIN, typed ? room_port : search_port, typed ? "127.0.0.1" : "", 8000));
        const uint64_t took = netplay_now_ms() - start;
        side_result host = other_side(h.side);
        ASSERT_EQ(join.ok, 1) << join.error << join.log;
        ASSERT_EQ(host.ok, 1) << host.error << host.log;
        std::printf("%s: met in %llu ms after the made-up handshake\n", typed ? "typed address" : "quick match",
                    (unsigned long long)took);
        std::fflush(stdout);
        EXPECT_LT(took, 5000u);
        EXPECT_EQ(count_of(join.log, connected_line(2, typed ? "P2P-TCP" : "RELAY")), 1u) << join.log;
        EXPECT_EQ(count_of(host.log, connected_line(1, typed ? "P2P-TCP" : "RELAY")), 1u) << host.log;
        exchange_with(h.side, 0x200, 0x100);
    }
}

// A stranger that puts one made-up joiner handshake into a quick matcher's own room as soon
// as its offer shows, before a second quick matcher comes (and into the second's as well):
// each searcher answers it beside its search and goes on searching and offering, so the two
// still meet.
TEST_F(QuickMatchStrangers, MadeUpHandshakesInTheirOwnRoomsDoNotKeepTwoQuickMatchersApart) {
    const uint32_t port = search_port;
    child_process other;
    ASSERT_TRUE(other.start([&](line_channel& ch) {
        return run_side(ch, 1, [&] {
            ch.expect("go", 2 * NET_WAIT_MS);
            return lobby_connect(session_options(NETPLAY_MODE_JOIN, port, "", 10000));
        }, 0x200, 0x100);
    }));
    mqtt_stranger x;
    ASSERT_TRUE(x.start((uint16_t)broker.port));
    std::atomic<int> faked{0};
    std::atomic<bool> stop{false};
    std::thread stranger([&] {
        std::map<std::string, bool> done;
        sealed_peer made_up;
        const std::string hello = made_up.handshake(NETPLAY_ROLE_JOIN, 0x1122334455667788ull);
        while (!stop) {
            for (const std::string& p : x.payloads(MQTT_TOPIC_QUICKMATCH)) {
                room_offer o;
                if (!room_offer_take(reinterpret_cast<const uint8_t*>(p.data()), p.size(), netplay_unix_time(), 0, &o) ||
                    done[o.session_id])
                    continue;
                done[o.session_id] = true;
                char topic[96];
                mqtt_relay_topic(topic, sizeof topic, o.session_id, o.port, "c2h");
                x.publish(topic, hello);
                if (faked++ == 0) {
                    // The first searcher has it; only now does the second start.
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    other.channel.send("go");
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    glue_side glue(1);
    side_result mine = lobby_connect(session_options(NETPLAY_MODE_JOIN, port, "", 10000));
    side_result theirs = other_side(other);
    stop = true;
    stranger.join();
    ASSERT_EQ(mine.ok, 1) << mine.error << mine.log;
    ASSERT_EQ(theirs.ok, 1) << theirs.error << theirs.log;
    EXPECT_GE(faked.load(), 1);
    EXPECT_EQ(mine.mode + theirs.mode, NETPLAY_MODE_HOST + NETPLAY_MODE_JOIN);
    EXPECT_EQ(mine.address, theirs.address);
    exchange_with(other, 0x100, 0x200);
}

// An announced room flooded with made-up joiner handshakes, each published twice and
// retained, 8 every 20 ms (about 800 messages a second), from 2-4 s before a quick matcher
// searches until it has met the host: 8 keys sent again and again, whose answer windows lapse
// once (their keys are not taken again), and fresh keys each time, beyond the host's budget of
// derivations (taken fairly, the searcher's among them). The searcher meets the host both
// times; the host's derivations stay within its budget.
TEST_F(QuickMatchStrangers, AFloodOfMadeUpJoinersDelaysButNeverShutsOutARealOne) {
    for (bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "fresh keys" : "eight keys again and again");
        announced_host h;
        ASSERT_TRUE(h.start((uint16_t)broker.port, {}, [](line_channel& ch) {
            ch.send(std::to_string(net_counts.handshake_derivations) + " " + std::to_string(net_counts.lapsed_candidates));
        }));
        const room_offer offer = h.offer;
        mqtt_stranger x;
        ASSERT_TRUE(x.start((uint16_t)broker.port));
        char topic[96];
        mqtt_relay_topic(topic, sizeof topic, offer.session_id, offer.port, "c2h");
        std::atomic<bool> stop{false};
        std::atomic<long> published{0};
        const auto flood_start = std::chrono::steady_clock::now();
        std::thread flood([&] {
            uint32_t r = 5;
            std::vector<sealed_peer> eight(8);
            std::vector<std::string> fixed;
            for (sealed_peer& p : eight) fixed.push_back(p.handshake(NETPLAY_ROLE_JOIN, 0x1122334455667788ull));
            while (!stop) {
                for (int k = 0; k < 8; k++) {
                    std::string m = fixed[k];
                    if (fresh)
                        for (size_t i = NETPLAY_HANDSHAKE_HEAD; i < NETPLAY_HANDSHAKE_PACKET; i++)
                            m[i] = (char)((r = r * 1103515245u + 12345u) >> 16);
                    const std::string packet = mqtt_publish_packet(topic, m, true);
                    x.publish_raw(packet);
                    x.publish_raw(packet);
                    published += 2;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        // Long enough for the eight keys' answer windows (3 s) to lapse.
        std::this_thread::sleep_for(std::chrono::milliseconds(fresh ? 2000 : 4000));
        glue_side glue(1);
        const uint64_t start = netplay_now_ms();
        side_result join = lobby_connect(session_options(NETPLAY_MODE_JOIN, search_port, "", 20000));
        const uint64_t took = netplay_now_ms() - start;
        stop = true;
        flood.join();
        const double flood_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - flood_start).count();
        x.finish();
        ASSERT_EQ(join.ok, 1) << join.error << join.log;
        side_result host = other_side(h.side);
        std::string counts;
        h.side.channel.receive(&counts, NET_WAIT_MS);
        ASSERT_EQ(host.ok, 1) << host.error << host.log;
        const uint32_t derivations = (uint32_t)std::stoul(counts);
        std::printf("%s: the searcher met the host in %llu ms; %ld made-up handshakes in %.1f s, the host made %u key "
                    "derivations (%s lapsed)\n",
                    fresh ? "fresh keys" : "eight keys", (unsigned long long)took, published.load(), flood_s,
                    derivations, counts.substr(counts.find(' ') + 1).c_str());
        std::fflush(stdout);
        EXPECT_EQ(join.address, host.address);
        EXPECT_GT(published.load(), 1000);
        if (!fresh) {
            // Each of the eight once, the searcher's, and nothing more for the flood.
            EXPECT_LT(took, 5000u);
            EXPECT_LE(derivations, 8u + 2u);
            EXPECT_GE(std::stoul(counts.substr(counts.find(' ') + 1)), 8u); // their windows lapsed
        } else {
            EXPECT_LE(derivations, (uint32_t)(NETPLAY_DERIVATIONS_PER_S * (flood_s + 1) + 16));
            EXPECT_GT(derivations, 20u); // the flood was answered within the budget, not shut out
        }
        exchange_with(h.side, 0x200, 0x100);
    }
}

// A searcher holds a fake room (announced twice, no host behind it) and gives it up when it
// does not answer; then a quick matcher (the test's keys) joins the searcher's own room. The
// room given up leaves nothing of its host key behind: the searcher takes the joiner and
// hosts it.
TEST_F(QuickMatchStrangers, AGivenUpRoomLeavesTheOwnRoomOpenToTheNextJoiner) {
    mqtt_stranger x;
    ASSERT_TRUE(x.start((uint16_t)broker.port));
    const char* fake_id = "S00000000F21";
    std::atomic<bool> stop{false}, answered{false};
    std::thread stranger([&] {
        room_offer o{0, 27888, {}, 0, {}};
        std::memcpy(o.session_id, fake_id, 12);
        std::memset(o.host_key, 0x6B, sizeof o.host_key);
        const auto start = std::chrono::steady_clock::now();
        auto since_ms = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        };
        // The fake room, announced now and again a second later (its offer repeats).
        for (int k = 0; k < 2 && !stop; k++) {
            while (!stop && since_ms() < 600 + 1000 * k) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            o.sent_at = netplay_unix_time();
            uint8_t b[NETPLAY_ROOM_OFFER];
            room_offer_encode(&o, b);
            x.publish(MQTT_TOPIC_MATCHMAKING_ROOM, std::string(reinterpret_cast<char*>(b), sizeof b));
        }
        // The searcher's own room, from its offer; its fingerprint, from its handshake in the
        // fake room.
        room_offer own{};
        handshake_packet theirs{};
        char fake_c2h[96];
        mqtt_relay_topic(fake_c2h, sizeof fake_c2h, fake_id, 27888, "c2h");
        bool have_own = false, have_hello = false;
        while (!stop && (!have_own || !have_hello)) {
            for (const std::string& p : x.payloads(MQTT_TOPIC_QUICKMATCH))
                have_own = have_own || room_offer_take(reinterpret_cast<const uint8_t*>(p.data()), p.size(),
                                                       netplay_unix_time(), 0, &own);
            for (const std::string& p : x.payloads(fake_c2h))
                have_hello = have_hello || handshake_decode(reinterpret_cast<const uint8_t*>(p.data()), p.size(), &theirs);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Once the fake room's 3 s are over, a quick matcher joins the searcher's room.
        while (!stop && since_ms() < 600 + 1000 + 3000 + 500) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        char c2h[96], h2c[96];
        mqtt_relay_topic(c2h, sizeof c2h, own.session_id, own.port, "c2h");
        mqtt_relay_topic(h2c, sizeof h2c, own.session_id, own.port, "h2c");
        sealed_peer joiner;
        const std::string hello = joiner.handshake(NETPLAY_ROLE_JOIN, theirs.fingerprint, theirs.delay);
        uint64_t last = 0;
        bool derived = false;
        while (!stop) {
            if ((uint64_t)since_ms() - last >= 450) {
                x.publish(c2h, hello);
                last = (uint64_t)since_ms();
            }
            for (const std::string& p : x.payloads(h2c)) {
                handshake_packet h;
                if (!derived && p.size() == NETPLAY_HANDSHAKE_PACKET &&
                    handshake_decode(reinterpret_cast<const uint8_t*>(p.data()), p.size(), &h) &&
                    std::memcmp(h.public_key, own.host_key, sizeof h.public_key) == 0 && joiner.derive(p)) {
                    derived = true;
                    x.publish(c2h, joiner.confirm());
                }
                if (derived && joiner.confirmed(p)) answered = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    glue_side glue(1);
    side_result mine = lobby_connect(session_options(NETPLAY_MODE_JOIN, search_port, "", 12000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the host's confirmation once more
    stop = true;
    stranger.join();
    x.finish();
    netplay_close();
    ASSERT_EQ(mine.ok, 1) << mine.error << mine.log;
    EXPECT_EQ(count_of(mine.log, std::string("rollback: room ") + fake_id + " did not answer within 3000 ms"), 1u)
        << mine.log;
    EXPECT_EQ(mine.mode, NETPLAY_MODE_HOST);
    EXPECT_EQ(count_of(mine.log, connected_line(1, "RELAY")), 1u) << mine.log;
    EXPECT_TRUE(answered.load()); // the joiner's keys are the session's
}

} // namespace

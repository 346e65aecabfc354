// The MQTT client against a real broker (mosquitto on loopback) and against stand-ins that
// answer as a test needs: relaying session packets between two programs, room
// announcements, oversized packets, broker order and keep-alive.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_keys.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"
#include "tests/net/broker_fixtures.h"
#include "tests/net/net_support.h"
#include "tests/support/child_process.h"
#include "tests/support/held_port.h"
#include "tests/support/mosquitto.h"

namespace {

const uint32_t kPort = 27888;

#define START_BROKER(b)                                                                   \
    mosquitto_server b;                                                                   \
    ASSERT_GT(b.start(), 0) << b.why;                                                     \
    broker_settings settings_##b(b.port)

// The local input word the sender puts in for tick t.
void hold_inputs(uint32_t count, uint16_t base) {
    for (uint32_t t = 0; t < count; t++) net_rollback.local_inputs[t % 128] = {t, (uint16_t)(base + t), 1};
}

// Reads count input packets from the session stream; "" when they came with ticks 0, 1, ...
// in order and the newest word base + tick, else what went wrong.
std::string read_inputs_in_order(uint32_t count, uint16_t base, bool apply) {
    for (uint32_t t = 0; t < count; t++) {
        uint8_t b[32];
        if (!read_sealed(b)) return "stream ended before tick " + std::to_string(t);
        input_packet p;
        if (!input_decode(b, 32, &p)) return "not an input packet at tick " + std::to_string(t);
        if (p.tick != t || p.words[0] != (uint16_t)(base + t))
            return "tick " + std::to_string(p.tick) + " came in place of " + std::to_string(t);
        if (apply && !accept_packet(b)) return "refused tick " + std::to_string(t);
    }
    return "";
}

TEST(RelayRoom, TwoClientsRelaySessionPacketsBothWaysInOrder) {
    START_BROKER(broker);
    const char* sid = "S00000000A01";
    constexpr uint32_t N = 32;
    child_process joiner;
    ASSERT_TRUE(joiner.start([&](line_channel& ch) {
        if (!open_relay(NETPLAY_MODE_JOIN, sid, kPort)) return ch.send("joiner: no relay room"), 1;
        ch.send("subscribed");
        std::string why = read_inputs_in_order(N, 0x1000, false);
        if (!why.empty()) return ch.send("joiner: " + why), 2;
        hold_inputs(N, 0x2000);
        for (uint32_t t = 0; t < N; t++)
            if (!send_input_packet(t)) return ch.send(std::string("joiner: ") + netplay_error()), 3;
        ch.send("sent");
        ch.expect("done", NET_WAIT_MS);
        netplay_close();
        return 0;
    }));
    ASSERT_TRUE(open_relay(NETPLAY_MODE_HOST, sid, kPort));
    std::string line;
    ASSERT_TRUE(joiner.channel.receive(&line, NET_WAIT_MS));
    ASSERT_EQ(line, "subscribed");
    hold_inputs(N, 0x1000);
    for (uint32_t t = 0; t < N; t++) ASSERT_EQ(send_input_packet(t), 1) << netplay_error();
    // The joiner's packets, read in order and applied to the rollback state.
    EXPECT_EQ(read_inputs_in_order(N, 0x2000, true), "");
    EXPECT_EQ(net_rollback.remote_contiguous_valid, 1u);
    EXPECT_EQ(net_rollback.remote_contiguous, N - 1);
    for (uint32_t t = 0; t < N; t++) EXPECT_EQ(net_rollback.remote_inputs[t].buttons, 0x2000 + t);
    ASSERT_TRUE(joiner.channel.receive(&line, NET_WAIT_MS));
    EXPECT_EQ(line, "sent");
    joiner.channel.send("done");
    EXPECT_EQ(joiner.wait(NET_WAIT_MS), 0);
    EXPECT_EQ(net.failed, 0u) << netplay_error();
}

TEST(RelayRoom, OversizedPublishFromAThirdClientIsSkippedAndRelayingGoesOn) {
    START_BROKER(broker);
    const char* sid = "S00000000A02";
    char joiner_topic[96];
    mqtt_relay_topic(joiner_topic, sizeof joiner_topic, sid, kPort, MQTT_DIR_HOST_TO_JOINER);
    constexpr uint32_t N = 10;
    child_process host, stranger;
    ASSERT_TRUE(host.start([&](line_channel& ch) {
        if (!open_relay(NETPLAY_MODE_HOST, sid, kPort)) return ch.send("host: no relay room"), 1;
        ch.send("subscribed");
        if (!ch.expect("go", NET_WAIT_MS)) return 2;
        hold_inputs(N, 0x3000);
        for (uint32_t t = 0; t < N; t++)
            if (!send_input_packet(t)) return ch.send(std::string("host: ") + netplay_error()), 3;
        ch.send("sent");
        ch.expect("done", NET_WAIT_MS);
        return 0;
    }));
    ASSERT_TRUE(stranger.start([&](line_channel& ch) {
        netplay_reset_session();
        platform_socket s = mqtt_connect_broker_idx();
        if (s == PLATFORM_SOCKET_INVALID) return ch.send("stranger: no broker"), 1;
        ch.send("connected");
        if (!ch.expect("go", NET_WAIT_MS)) return 2;
        std::string big(40000, 'B');
        if (!mqtt_publish_topic(s, joiner_topic, big.data(), big.size(), 0, MQTT_SEND_WAIT, netplay_now_ms() + NET_WAIT_MS))
            return ch.send("stranger: publish failed"), 3;
        ch.send("published");
        ch.expect("done", NET_WAIT_MS);
        platform_socket_close(s);
        return 0;
    }));
    ASSERT_TRUE(open_relay(NETPLAY_MODE_JOIN, sid, kPort));
    std::string line;
    ASSERT_TRUE(host.channel.receive(&line, NET_WAIT_MS));
    ASSERT_EQ(line, "subscribed");
    ASSERT_TRUE(stranger.channel.receive(&line, NET_WAIT_MS));
    ASSERT_EQ(line, "connected");
    stranger.channel.send("go");
    ASSERT_TRUE(stranger.channel.receive(&line, NET_WAIT_MS));
    ASSERT_EQ(line, "published");
    ::testing::internal::CaptureStderr();
    // Once the skipping has begun, the host's packets follow the big one on the connection.
    bool began = poll_until([] { return net_counts.mqtt_oversized > 0; }, [] { mqtt_pump_rx(); });
    if (began) host.channel.send("go");
    std::string why = began ? read_inputs_in_order(N, 0x3000, true) : "no oversized packet came";
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(why, "");
    EXPECT_EQ(net_counts.mqtt_oversized, 1u);
    EXPECT_EQ(net.link.conn.skip, 0u);
    EXPECT_EQ(net.road.relay_queue_len, 0u);
    EXPECT_EQ(net_rollback.remote_contiguous, N - 1);
    EXPECT_EQ(net.road.stream_eof, 0u);
    size_t at = log.find("rollback: MQTT packet of ");
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("rollback:", at + 1), std::string::npos) << log;
    host.channel.send("done");
    stranger.channel.send("done");
    EXPECT_EQ(host.wait(NET_WAIT_MS), 0);
    EXPECT_EQ(stranger.wait(NET_WAIT_MS), 0);
}

// The bytes a client that subscribes to a topic now gets as its retained message: what
// arrives before a marker that the client publishes after its SUBACK.
bool retained_bytes(const char* topic, std::string* out) {
    netplay_reset_session();
    platform_socket s = mqtt_connect_broker_idx();
    if (s == PLATFORM_SOCKET_INVALID) return false;
    std::snprintf(net.subscribe_topic, sizeof net.subscribe_topic, "%s", topic);
    if (!link_stream(s, topic)) return false;
    // Shaped as one sealed session packet, as a relay topic takes them.
    const std::string marker = std::string(1, (char)SEAL_SESSION) + std::string(netplay_sealed_size(SEAL_SESSION) - 1, '~');
    if (!mqtt_publish_topic(mqtt_link_socket(net.link), topic, marker.data(), marker.size(), 0, MQTT_SEND_WAIT, netplay_now_ms() + NET_WAIT_MS))
        return false;
    std::string got;
    bool seen = poll_until(
        [&] {
            got.assign(reinterpret_cast<char*>(net.road.relay_queue), net.road.relay_queue_len);
            return got.size() >= marker.size() && got.compare(got.size() - marker.size(), marker.size(), marker) == 0;
        },
        [] { mqtt_pump_rx(); });
    netplay_reset_session();
    if (!seen) return false;
    *out = got.substr(0, got.size() - marker.size());
    return true;
}

bool retained_room_bytes(std::string* out) { return retained_bytes(MQTT_TOPIC_MATCHMAKING_ROOM, out); }

// A room announcement the broker keeps (retained): this program announces live, so a kept
// one is another's, and may be long gone.
bool announce(platform_socket s, const char* sid, uint64_t sent_at) {
    room_offer o{0, kPort, {}, sent_at, {}};
    std::memcpy(o.session_id, sid, 12);
    std::memset(o.host_key, 0x5C, sizeof o.host_key);
    uint8_t b[NETPLAY_ROOM_OFFER];
    room_offer_encode(&o, b);
    return mqtt_publish_topic(s, MQTT_TOPIC_MATCHMAKING_ROOM, b, sizeof b, 1, MQTT_SEND_WAIT, netplay_now_ms() + NET_WAIT_MS);
}

TEST(RoomAnnouncement, LateSubscriberSeesTheRetainedRoomAndIgnoresAStaleOne) {
    START_BROKER(broker);
    netplay_reset_session();
    platform_socket host = mqtt_connect_broker_idx();
    ASSERT_NE(host, PLATFORM_SOCKET_INVALID);
    const uint64_t now = netplay_unix_time();
    ASSERT_TRUE(announce(host, "S00000000C01", now));
    std::string bytes;
    ASSERT_TRUE(retained_room_bytes(&bytes));
    room_offer o;
    ASSERT_EQ(bytes.size(), NETPLAY_ROOM_OFFER);
    ASSERT_EQ(room_offer_take(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now, 1, &o), 1);
    EXPECT_STREQ(o.session_id, "S00000000C01");
    EXPECT_EQ(o.port, kPort);

    // A host that crashed long ago: its announcement is still kept, but not taken.
    ASSERT_TRUE(announce(host, "S00000000C02", now - 3600));
    ASSERT_TRUE(retained_room_bytes(&bytes));
    ASSERT_EQ(bytes.size(), NETPLAY_ROOM_OFFER);
    EXPECT_EQ(room_offer_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &o), 1);
    EXPECT_STREQ(o.session_id, "S00000000C02");
    EXPECT_EQ(room_offer_take(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), netplay_unix_time(), 1, &o), 0);
    platform_socket_close(host);
}

int race_session(void) { return 1; }

// The handshake of a relay session is published retained; at close it is taken off the
// broker (in the lobby and in the race), and the matchmaking topic is left alone: other
// hosts' rooms may be kept there.
TEST(RoomAnnouncement, CloseTakesTheRetainedHandshakeOffAndLeavesTheRoomsAlone) {
    START_BROKER(broker);
    uint8_t hs[NETPLAY_HANDSHAKE_PACKET];
    netplay_own_handshake(hs);
    // Without the session's close a retained handshake stays on the broker.
    netplay_reset_session();
    platform_socket plain = mqtt_connect_broker_idx();
    ASSERT_NE(plain, PLATFORM_SOCKET_INVALID);
    const char* kept = "skdr_p2p_v2/S00000000D00/27888/h2c";
    ASSERT_EQ(mqtt_publish_topic(plain, kept, hs, sizeof hs, 1, MQTT_SEND_WAIT, netplay_now_ms() + NET_WAIT_MS), 1);
    ASSERT_TRUE(announce(plain, "S00000000D09", netplay_unix_time())); // an older program's room
    platform_socket_close(plain);
    std::string bytes;
    ASSERT_TRUE(retained_bytes(kept, &bytes));
    EXPECT_EQ(bytes, std::string(reinterpret_cast<char*>(hs), sizeof hs));

    for (int race : {0, 1}) {
        SCOPED_TRACE(race ? "race" : "lobby");
        if (race) netplay_host.race_mode = race_session;
        ASSERT_TRUE(open_relay(race ? NETPLAY_MODE_HOST : NETPLAY_MODE_JOIN, race ? "S00000000D02" : "S00000000D01", kPort));
        ASSERT_EQ(mqtt_publish_topic(mqtt_link_socket(net.link), net.publish_topic, hs, sizeof hs, 1, MQTT_SEND_WAIT,
                                     netplay_now_ms() + NET_WAIT_MS),
                  1);
        char topic[96];
        std::snprintf(topic, sizeof topic, "%s", net.publish_topic);
        netplay_close();
        ASSERT_TRUE(retained_bytes(topic, &bytes));
        EXPECT_EQ(bytes, "");
        ASSERT_TRUE(retained_room_bytes(&bytes));
        EXPECT_EQ(bytes.size(), NETPLAY_ROOM_OFFER);
        netplay_set_defaults();
    }
}

// ---------------------------------------------------------------------------
const std::string kAccept("\x20\x02\x00\x00", 4);
const std::string kRefuse("\x20\x02\x00\x05", 4);
const std::string kSuback1("\x90\x03\x00\x01\x00", 5); // packet 1 granted at QoS 0

// Two stand-ins on one port (held on every address, so no other socket is given it between
// the two): the first broker of the settings refuses every CONNECT, the second accepts.
class RefusingThenAccepting : public ::testing::Test {
protected:
    held_port shared;
    fake_broker refusing, accepting;
    std::unique_ptr<broker_settings> settings;
    void SetUp() override {
        ASSERT_GT(shared.port, 0) << shared.why;
        ASSERT_TRUE(refusing.start("127.0.0.1", (uint16_t)shared.port, kRefuse));
        ASSERT_TRUE(accepting.start("127.0.0.2", (uint16_t)shared.port, kAccept));
        settings = std::make_unique<broker_settings>(refusing.port, "127.0.0.1", "127.0.0.2", "");
        netplay_reset_session();
    }
    void TearDown() override { netplay_set_defaults(); }
};

TEST_F(RefusingThenAccepting, RefusedConnectGoesToTheNextBrokerWhichIsThenTriedFirst) {
    platform_socket s = mqtt_connect_broker_idx();
    ASSERT_NE(s, PLATFORM_SOCKET_INVALID);
    EXPECT_EQ(active_mqtt_broker, 1);
    EXPECT_EQ(refusing.connections(), 1);
    EXPECT_EQ(accepting.connections(), 1);
    platform_socket_close(s);
    // The broker that answered last is tried first.
    s = mqtt_connect_broker_idx();
    ASSERT_NE(s, PLATFORM_SOCKET_INVALID);
    EXPECT_EQ(accepting.connections(), 2);
    EXPECT_EQ(refusing.connections(), 1);
    platform_socket_close(s);
    EXPECT_EQ(net.failed, 0u);
}

TEST_F(RefusingThenAccepting, RaceSessionStaysWithTheLobbysBroker) {
    active_mqtt_broker = 0; // the lobby met on the first broker, which now refuses
    netplay_host.race_mode = race_session;
    EXPECT_EQ(mqtt_connect_broker_idx(), PLATFORM_SOCKET_INVALID);
    EXPECT_EQ(refusing.connections(), 3); // three passes over it
    EXPECT_EQ(accepting.connections(), 0);
}

// A CONNACK that is not the protocol's four bytes is no acceptance: the client goes on to the
// next broker, and nothing of the bad answer is parsed as a packet of the session.
TEST(BrokerChoice, MalformedConnackGoesToTheNextBroker) {
    const struct {
        const char* what;
        std::string reply;
    } rows[] = {
        {"remaining length 3 and an extra byte", std::string("\x20\x03\x00\x00\x00", 5)},
        {"remaining length 6 hiding a publish", std::string("\x20\x06\x00\x00\x30\x02\x00\x00", 8)},
        {"remaining length 0", std::string("\x20\x00\x30\x00", 4)},
        {"reserved flag bit set", std::string("\x20\x02\x02\x00", 4)},
        {"another packet type", std::string("\x30\x02\x00\x00", 4)},
    };
    for (const auto& r : rows) {
        held_port shared;
        ASSERT_GT(shared.port, 0) << shared.why;
        fake_broker bad, good;
        ASSERT_TRUE(bad.start("127.0.0.1", (uint16_t)shared.port, r.reply));
        ASSERT_TRUE(good.start("127.0.0.2", (uint16_t)shared.port, kAccept));
        broker_settings settings(bad.port, "127.0.0.1", "127.0.0.2", "");
        netplay_reset_session();
        active_mqtt_broker = -1;
        platform_socket s = mqtt_connect_broker_idx();
        ASSERT_NE(s, PLATFORM_SOCKET_INVALID) << r.what;
        EXPECT_EQ(active_mqtt_broker, 1) << r.what;
        EXPECT_EQ(bad.connections(), 1) << r.what;
        EXPECT_EQ(net.link.conn.rx_len, 0u) << r.what;
        platform_socket_close(s);
    }
    // The session-present flag is allowed.
    fake_broker present;
    ASSERT_TRUE(present.start("127.0.0.1", 0, std::string("\x20\x02\x01\x00", 4)));
    broker_settings settings(present.port);
    netplay_reset_session();
    active_mqtt_broker = -1;
    platform_socket s = mqtt_connect_broker_idx();
    EXPECT_NE(s, PLATFORM_SOCKET_INVALID);
    EXPECT_EQ(active_mqtt_broker, 0);
    if (s != PLATFORM_SOCKET_INVALID) platform_socket_close(s);
    netplay_set_defaults();
}

TEST(BrokerChoice, NoBrokerAnsweringGivesNoSocketAndNoError) {
    held_port nobody; // nothing listens there
    ASSERT_GT(nobody.port, 0) << nobody.why;
    broker_settings settings(nobody.port, "127.0.0.1", "127.0.0.1", "");
    netplay_reset_session();
    EXPECT_EQ(mqtt_connect_broker_idx(), PLATFORM_SOCKET_INVALID);
    EXPECT_EQ(net.failed, 0u);
    EXPECT_EQ(active_mqtt_broker, -1);
}

// One stand-in broker on loopback as the only broker of the settings.
class StandInBroker : public OnOwnStandIn {
protected:
    void serve(const std::string& reply) {
        stand_in(reply);
        netplay_reset_session();
        net.options.timeout_ms = NET_WAIT_MS;
    }
};

TEST_F(StandInBroker, ConnectCarriesAFreshClientIdAndSixtySecondKeepAlive) {
    serve(kAccept);
    platform_socket s1 = mqtt_connect_broker_idx();
    ASSERT_NE(s1, PLATFORM_SOCKET_INVALID);
    platform_socket_close(s1); // the stand-in serves one client at a time
    platform_socket s2 = mqtt_connect_broker_idx();
    ASSERT_NE(s2, PLATFORM_SOCKET_INVALID);
    std::string c1 = b.connect_packet(0), c2 = b.connect_packet(1);
    ASSERT_EQ(c1.size(), 30u);
    EXPECT_EQ(c1.substr(0, 18), std::string("\x10\x1C\x00\x04MQTT\x04\x02\x00\x3C\x00\x10skdr", 18));
    for (char ch : c1.substr(18)) EXPECT_TRUE(std::isxdigit((unsigned char)ch)) << c1;
    EXPECT_NE(c1, c2);
    platform_socket_close(s2);
}

TEST_F(StandInBroker, PingsFifteenSecondsAfterTheLastPingAndSoonerOnAQuietConnection) {
    // The SUBACK of the link's one subscription comes with the CONNACK.
    serve(kAccept + kSuback1);
    ASSERT_TRUE(link_stream(mqtt_connect_broker_idx(), "t"));
    mqtt_link& l = net.link;
    const uint64_t now = netplay_now_ms();
    l.last_heard_ms = now;
    l.last_ping_ms = now - 14000;
    mqtt_link_pump(l); // neither 15 s since the last ping nor 2 s quiet: none
    l.last_ping_ms = now - MQTT_PING_INTERVAL_MS;
    mqtt_link_pump(l); // one
    EXPECT_GE(l.last_ping_ms, now);
    EXPECT_NE(l.ping_sent_ms, 0u);
    l.last_heard_ms = now - 3 * MQTT_QUIET_PING_MS;
    mqtt_link_pump(l); // quiet, but one is unanswered: none
    l.ping_sent_ms = 0;
    mqtt_link_pump(l); // quiet: one
    // A marker after the pumps shows that exactly two pings went before it.
    ASSERT_EQ(mqtt_publish_topic(mqtt_link_socket(net.link), "m", nullptr, 0, 0, MQTT_SEND_WAIT, netplay_now_ms() + NET_WAIT_MS), 1);
    const std::string subscribe = std::string("\x82\x06\x00\x01\x00\x01t\x00", 8);
    ASSERT_TRUE(b.wait_received(0, subscribe.size() + 4 + 5));
    EXPECT_EQ(b.received(0), subscribe + std::string("\xC0\x00\xC0\x00\x30\x03\x00\x01m", 9));
}

TEST_F(StandInBroker, TopicAbove120CharactersIsNeitherSubscribedNorPublished) {
    serve(kAccept);
    platform_socket s = mqtt_connect_broker_idx();
    ASSERT_NE(s, PLATFORM_SOCKET_INVALID);
    std::string t121(121, 't'), t120(120, 't');
    uint64_t deadline = netplay_now_ms() + NET_WAIT_MS;
    EXPECT_EQ(mqtt_subscribe_topic(s, 1, t121.c_str(), MQTT_SEND_WAIT, deadline), 0);
    EXPECT_EQ(mqtt_publish_topic(s, t121.c_str(), "x", 1, 0, MQTT_SEND_WAIT, deadline), 0);
    EXPECT_EQ(mqtt_subscribe_topic(s, 2, t120.c_str(), MQTT_SEND_WAIT, deadline), 1);
    ASSERT_TRUE(b.wait_received(0, 127));
    std::string got = b.received(0);
    EXPECT_EQ(got.size(), 127u);
    EXPECT_EQ(got.substr(0, 6), std::string("\x82\x7D\x00\x02\x00\x78", 6));
    platform_socket_close(s);
}

TEST_F(StandInBroker, LinkIsUpOnItsSubackAndKeepsWhatCameWithIt) {
    // The broker's SUBACK and a retained PUBLISH for the topic in one piece.
    std::string topic = "skdr_p2p_v2/S00000000E01/27888/h2c";
    // Shaped as one sealed session packet.
    const std::string data = std::string(1, (char)SEAL_SESSION) + std::string(netplay_sealed_size(SEAL_SESSION) - 1, 'd');
    std::string publish =
        std::string("\x30", 1) + char(2 + topic.size() + data.size()) + '\0' + char(topic.size()) + topic + data;
    serve(kAccept + kSuback1 + publish);
    std::snprintf(net.subscribe_topic, sizeof net.subscribe_topic, "%s", topic.c_str());
    ASSERT_TRUE(link_stream(mqtt_connect_broker_idx(), topic.c_str()));
    EXPECT_EQ(net.link.made, 1u);
    poll_until([&] { return net.road.relay_queue_len >= data.size(); }, [&] { mqtt_pump_rx(); });
    EXPECT_EQ(std::string(reinterpret_cast<char*>(net.road.relay_queue), net.road.relay_queue_len), data);
}

} // namespace

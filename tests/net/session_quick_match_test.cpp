// Room offers as quick match takes them: only whole messages of the two matchmaking topics,
// live ones whatever their clock and retained ones only inside the clock window; against a
// real broker, offers hidden in other messages or split across two are not joined, and two
// hosts' live announcements leave each other alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"
#include "tests/net/broker_fixtures.h"
#include "tests/net/net_support.h"
#include "tests/net/session_support.h"
#include "tests/support/child_process.h"
#include "tests/support/held_port.h"
#include "tests/support/mosquitto.h"

namespace {
const char* kOwnTopic = "skdr_p2p_v2/S00000000E00/27888/c2h";

std::string offer_bytes(uint32_t quick, const char* sid, uint64_t sent_at, uint32_t port = 27888) {
    room_offer o{quick, port, {}, sent_at, {}};
    std::memcpy(o.session_id, sid, 12);
    std::memset(o.host_key, 0x6B, sizeof o.host_key);
    uint8_t b[NETPLAY_ROOM_OFFER];
    room_offer_encode(&o, b);
    return std::string(reinterpret_cast<char*>(b), sizeof b);
}

// A PUBLISH as a broker delivers it (retained: kept by the broker from before).
std::string publish(const std::string& topic, const std::string& payload, bool retained = false) {
    std::string var;
    var += char(topic.size() >> 8);
    var += char(topic.size() & 0xFF);
    var += topic + payload;
    uint8_t len[4];
    size_t n = mqtt_encode_length(len, var.size());
    return std::string(1, char(0x30 | (retained ? 1 : 0))) + std::string(reinterpret_cast<char*>(len), n) + var;
}

class OfferParsing : public ::testing::Test {
protected:
    void SetUp() override {
        netplay_reset_session();
        std::snprintf(net.subscribe_topic, sizeof net.subscribe_topic, "%s", kOwnTopic);
        net.offer_watch = 1;
    }
    void feed(const std::string& bytes) {
        std::memcpy(net.link.conn.rx + net.link.conn.rx_len, bytes.data(), bytes.size());
        mqtt_rx_take(net.link.conn, bytes.size());
    }
};

TEST_F(OfferParsing, OnlyWholeMessagesOfTheMatchmakingTopicsAreOffers) {
    const uint64_t now = netplay_unix_time();
    const std::string room = offer_bytes(0, "S00000000E01", now);
    struct {
        const char* what;
        std::string bytes;
        uint32_t offers;
    } cases[] = {
        {"a whole announcement", publish(MQTT_TOPIC_MATCHMAKING_ROOM, room), 1},
        {"a whole quick-match offer", publish(MQTT_TOPIC_QUICKMATCH, offer_bytes(1, "S00000000E02", now)), 1},
        {"inside a longer message", publish(MQTT_TOPIC_MATCHMAKING_ROOM, "XXXXXXXX" + room), 0},
        {"with bytes behind it", publish(MQTT_TOPIC_QUICKMATCH, room + "tail"), 0},
        {"split across two messages",
         publish(MQTT_TOPIC_MATCHMAKING_ROOM, room.substr(0, 32)) + publish(MQTT_TOPIC_MATCHMAKING_ROOM, room.substr(32)),
         0},
        {"in the session's own topic", publish(kOwnTopic, room), 0},
        {"in another topic", publish("skdr_p2p_v2/other", room), 0},
        {"in a topic name", publish("skdr_p2p_v2/" + room.substr(0, 8), room.substr(8)), 0},
        {"an offer's bad port", publish(MQTT_TOPIC_QUICKMATCH, offer_bytes(1, "S00000000E03", now, 65535)), 0},
    };
    for (auto& c : cases) {
        SetUp();
        feed(c.bytes);
        EXPECT_EQ(net.offer_count, c.offers) << c.what;
    }
    // The session's own topic still feeds the relay queue, with handshakes and sealed packets
    // only (an offer there is neither).
    SetUp();
    const std::string sealed = std::string(1, (char)SEAL_SESSION) + std::string(netplay_sealed_size(SEAL_SESSION) - 1, 's');
    feed(publish(kOwnTopic, room) + publish(kOwnTopic, sealed));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(net.road.relay_queue), net.road.relay_queue_len), sealed);
    EXPECT_EQ(net.offer_count, 0u);
    // Without a quick match running, nothing is taken.
    SetUp();
    net.offer_watch = 0;
    feed(publish(MQTT_TOPIC_MATCHMAKING_ROOM, room));
    EXPECT_EQ(net.offer_count, 0u);
}

TEST_F(OfferParsing, RetainedRoomsAreJudgedByTheirClockAndLiveOnesAreNot) {
    const uint64_t now = netplay_unix_time();
    struct {
        const char* what;
        uint64_t sent_at;
        bool retained;
        uint32_t offers;
    } cases[] = {
        {"live, our clock", now, false, 1},
        {"live, a clock an hour behind", now - 3600, false, 1},
        {"live, a clock a day ahead", now + 86400, false, 1},
        {"retained, fresh", now - 10, true, 1},
        {"retained, stale", now - 3600, true, 0},
        {"retained, from the future", now + 3600, true, 0},
    };
    for (auto& c : cases) {
        SetUp();
        feed(publish(MQTT_TOPIC_MATCHMAKING_ROOM, offer_bytes(0, "S00000000E04", c.sent_at), c.retained));
        EXPECT_EQ(net.offer_count, c.offers) << c.what;
    }
}

TEST_F(OfferParsing, AFloodOfOffersKeepsTheNewest) {
    const uint64_t now = netplay_unix_time();
    for (int i = 0; i < 40; i++) {
        char sid[13];
        std::snprintf(sid, sizeof sid, "S%011X", i);
        feed(publish(MQTT_TOPIC_QUICKMATCH, offer_bytes(1, sid, now)));
    }
    ASSERT_EQ(net.offer_count, NETPLAY_OFFERS);
    EXPECT_STREQ(net.offers[0].session_id, "S00000000018");
    EXPECT_STREQ(net.offers[NETPLAY_OFFERS - 1].session_id, "S00000000027");
}

// ---------------------------------------------------------------------------
// What a watcher subscribed to a topic sees: every PUBLISH with its retain flag and payload.
struct watcher {
    platform_socket s = PLATFORM_SOCKET_INVALID;
    std::string rx;
    struct message {
        bool retained;
        std::string payload;
    };
    std::vector<message> seen;
    bool start(const char* topic) {
        netplay_reset_session();
        s = mqtt_connect_broker_idx();
        if (s == PLATFORM_SOCKET_INVALID) return false;
        return mqtt_subscribe_topic(s, 1, topic, MQTT_SEND_WAIT, netplay_now_ms() + NET_WAIT_MS) == 1;
    }
    void pump(void) {
        char b[4096];
        long n;
        while ((n = platform_socket_recv(s, b, sizeof b)) > 0) rx.append(b, (size_t)n);
        for (const mqtt_message& m : take_publishes(&rx)) seen.push_back({m.retained, m.payload});
    }
    // The announcements seen so far of the session id.
    int announcements(const char* sid) const {
        int n = 0;
        for (const message& m : seen)
            if (m.payload.size() == NETPLAY_ROOM_OFFER && m.payload.compare(12, 12, sid) == 0) n++;
        return n;
    }
    ~watcher() { platform_socket_close(s); }
};

class OffersOnABroker : public OnOwnMosquitto {};

TEST_F(OffersOnABroker, HiddenSplitOrStaleOffersAreNotJoined) {
    held_port nobody; // nobody listens there
    ASSERT_GT(nobody.port, 0) << nobody.why;
    const uint32_t port = (uint32_t)nobody.port;
    const uint64_t now = netplay_unix_time();
    // A crashed older host's room, kept by the broker.
    {
        netplay_reset_session();
        platform_socket s = mqtt_connect_broker_idx();
        ASSERT_NE(s, PLATFORM_SOCKET_INVALID);
        std::string stale = offer_bytes(0, "S00000000F01", now - 3600);
        ASSERT_EQ(mqtt_publish_topic(s, MQTT_TOPIC_MATCHMAKING_ROOM, stale.data(), stale.size(), 1, MQTT_SEND_WAIT, netplay_now_ms() + NET_WAIT_MS), 1);
        platform_socket_close(s);
    }
    child_process searcher;
    ASSERT_TRUE(searcher.start([&](line_channel& ch) {
        glue_side glue(1);
        side_result r = lobby_connect(session_options(NETPLAY_MODE_JOIN, port, "", 4000));
        ch.send(r.encode());
        return 0;
    }));
    // A stranger learns the searcher's room from its offers, then hides rooms in messages.
    watcher quick;
    ASSERT_TRUE(quick.start(MQTT_TOPIC_QUICKMATCH));
    std::string own_id;
    ASSERT_TRUE(poll_until([&] { return !own_id.empty(); }, [&] {
        quick.pump();
        for (auto& m : quick.seen)
            if (m.payload.size() == NETPLAY_ROOM_OFFER && m.payload.compare(0, 8, "SKQM0002") == 0) own_id = m.payload.substr(12, 12);
    }));
    char own_topic[96];
    mqtt_relay_topic(own_topic, sizeof own_topic, own_id.c_str(), port, MQTT_DIR_JOINER_TO_HOST);
    const std::string room = offer_bytes(0, "S00000000F02", now);
    const std::string quick_offer = offer_bytes(1, "R00000000F03", now); // below every "S" id
    const struct {
        const char* topic;
        std::string payload;
    } hidden[] = {
        {MQTT_TOPIC_MATCHMAKING_ROOM, "XXXXXXXX" + room},
        {MQTT_TOPIC_QUICKMATCH, quick_offer.substr(0, 20)},
        {MQTT_TOPIC_QUICKMATCH, quick_offer.substr(20) + std::string(20, 'Y')}, // an offer's size
        {own_topic, room}, // a whole packet's size, on the searcher's own room topic
    };
    uint64_t until = netplay_now_ms() + 3000;
    while (netplay_now_ms() < until) {
        for (auto& h : hidden)
            ASSERT_EQ(mqtt_publish_topic(quick.s, h.topic, h.payload.data(), h.payload.size(), 0, MQTT_SEND_WAIT,
                                         netplay_now_ms() + NET_WAIT_MS),
                      1);
        quick.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string line;
    ASSERT_TRUE(searcher.channel.receive(&line, NET_WAIT_MS));
    side_result r = side_result::decode(line);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.error, "NO ONLINE MATCH FOUND - CREATE A GAME OR TRY AGAIN") << r.log;
    EXPECT_EQ(r.address, "");
    EXPECT_EQ(searcher.wait(NET_WAIT_MS), 0);
}

TEST_F(OffersOnABroker, TwoHostsAnnouncementsLeaveEachOtherAlone) {
    held_port room1, room2, nobody; // the hosts' ports, and one where nobody listens
    for (const held_port* h : {&room1, &room2, &nobody}) ASSERT_GT(h->port, 0) << h->why;
    const uint32_t p1 = (uint32_t)room1.port, p2 = (uint32_t)room2.port, p3 = (uint32_t)nobody.port;
    auto lobby_side = [&](int32_t mode, uint32_t port, const char* address) {
        return [=](line_channel& ch) {
            glue_side glue(1);
            side_result r = lobby_connect(session_options(mode, port, address));
            ch.send(r.encode());
            ch.expect("bye", NET_WAIT_MS);
            return 0;
        };
    };
    child_process h1, h2, j1, j2;
    ASSERT_TRUE(h1.start(lobby_side(NETPLAY_MODE_HOST, p1, "")));
    ASSERT_TRUE(h2.start(lobby_side(NETPLAY_MODE_HOST, p2, "")));
    watcher rooms;
    ASSERT_TRUE(rooms.start(MQTT_TOPIC_MATCHMAKING_ROOM));
    // Both hosts announce their rooms, again and again.
    std::vector<std::string> ids;
    ASSERT_TRUE(poll_until([&] { return ids.size() == 2; }, [&] {
        rooms.pump();
        ids.clear();
        for (auto& m : rooms.seen) {
            if (m.payload.size() != NETPLAY_ROOM_OFFER) continue;
            std::string id = m.payload.substr(12, 12);
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
    }));
    // The first host gets a joiner over TCP; the second goes on announcing its room.
    ASSERT_TRUE(j1.start(lobby_side(NETPLAY_MODE_JOIN, p1, "127.0.0.1")));
    std::string line;
    ASSERT_TRUE(h1.channel.receive(&line, NET_WAIT_MS));
    EXPECT_EQ(side_result::decode(line).ok, 1) << line;
    const size_t before = rooms.seen.size();
    ASSERT_TRUE(poll_until([&] { return rooms.seen.size() >= before + 2; }, [&] { rooms.pump(); }));
    for (auto& m : rooms.seen) {
        EXPECT_FALSE(m.retained);
        EXPECT_EQ(m.payload.size(), NETPLAY_ROOM_OFFER); // no empty message ever removes a room
    }
    // Nothing is kept on the broker: a late subscriber gets no retained room.
    watcher late;
    ASSERT_TRUE(late.start(MQTT_TOPIC_MATCHMAKING_ROOM));
    uint64_t until = netplay_now_ms() + 500;
    while (netplay_now_ms() < until) {
        late.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto& m : late.seen) EXPECT_FALSE(m.retained);
    // A searcher on a port without a host still finds the second host's room.
    ASSERT_TRUE(j2.start(lobby_side(NETPLAY_MODE_JOIN, p3, "")));
    ASSERT_TRUE(j2.channel.receive(&line, NET_WAIT_MS));
    side_result found = side_result::decode(line);
    ASSERT_EQ(found.ok, 1) << found.error << found.log;
    EXPECT_EQ(found.port, p2);
    ASSERT_TRUE(h2.channel.receive(&line, NET_WAIT_MS));
    side_result second = side_result::decode(line);
    EXPECT_EQ(second.ok, 1) << second.error;
    EXPECT_EQ(second.address, found.address);
    for (child_process* c : {&h1, &h2, &j1, &j2}) c->channel.send("bye");
    for (child_process* c : {&h1, &h2, &j1, &j2}) EXPECT_EQ(c->wait(NET_WAIT_MS), 0);
}

} // namespace

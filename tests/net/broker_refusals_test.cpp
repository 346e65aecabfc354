// Brokers as an operator sets them up, mosquitto on loopback: one that takes no anonymous
// clients, one at its connection limit, one that keeps no retained messages, one whose ACL
// drops the matchmaking publishes. Each refusal is named in the log and kept as the link's,
// the next broker of the list is tried as for a dead one, and the lobby's lines name it; and a
// program killed while it keeps a retained handshake on a broker with persistence leaves
// nothing there (its last will).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"
#include "tests/net/net_support.h"
#include "tests/net/sealed_peer.h"
#include "tests/net/session_support.h"
#include "tests/support/child_process.h"
#include "tests/support/held_port.h"
#include "tests/support/mosquitto.h"

namespace {
const char* const kRoomTopic = "skdr_p2p_v2/S00000000F11/27888/h2c";
const std::string kOwnId = "S00000000F12";

// An ACL that lets this game use its rooms' topics and read the matchmaking ones, but not
// publish there.
const char* const kReadOnlyMatchmaking = "topic readwrite skdr_p2p_v2/+/+/+\n"
                                         "topic read skdr_p2p_v2/matchmaking_room\n"
                                         "topic read skdr_p2p_v2/quickmatch\n";

enum class operator_broker { not_anonymous, full, no_retain, acl };
struct refusal_row {
    const char* what;
    operator_broker kind;
    mqtt_refusal refusal;
    const char* why; // in the log
    bool will = true; // the link carries a last will (as each that keeps a retained handshake does)
};
SK_PRINT_CASE(refusal_row, what)

const refusal_row kRows[] = {
    {"no anonymous clients", operator_broker::not_anonymous, MQTT_REFUSAL_NOT_AUTHORISED,
     "refused the connection: not authorised (CONNACK 5)"},
    {"a full broker", operator_broker::full, MQTT_REFUSAL_FULL,
     "refused the connection or closed it before answering, as a full broker does"},
    {"no retained messages", operator_broker::no_retain, MQTT_REFUSAL_NO_RETAIN,
     "ends the connection at each retained message: it keeps none (a retained last will in its CONNECT)"},
    {"no retained messages, a link without a will", operator_broker::no_retain, MQTT_REFUSAL_NO_RETAIN,
     "ends the connection at each retained message: it keeps none", false},
    {"an ACL dropping the matchmaking publishes", operator_broker::acl, MQTT_REFUSAL_MESSAGES,
     "does not pass this game's messages: one of its own never came back, though the broker answers"},
};

// The row's broker, started (and for a full one, its places taken by clients of its own: one
// more is let in for each that was refused while the broker still counted the connection that
// saw it start, so clients are added until one is refused).
struct refusing_broker {
    mosquitto_server broker;
    mqtt_stranger occupants[4];
    bool start(operator_broker kind) {
        std::string extra;
        if (kind == operator_broker::not_anonymous) extra = "allow_anonymous false";
        if (kind == operator_broker::full) extra = "max_connections 1";
        if (kind == operator_broker::no_retain) extra = "retain_available false";
        if (kind == operator_broker::acl) extra = "acl_file " + broker.put("acl", kReadOnlyMatchmaking);
        if (broker.start("127.0.0.1", extra) <= 0) return false;
        if (kind != operator_broker::full) return true;
        size_t placed = 0;
        for (int k = 0; k < 40 && placed < sizeof occupants / sizeof occupants[0]; k++) {
            mqtt_stranger& o = occupants[placed];
            o.finish();
            const size_t before = broker.client_ids().size();
            char id[17];
            std::snprintf(id, sizeof id, "skdroccupant%04zu", placed);
            // A full broker may close the connection before the stranger's SUBSCRIBE is sent.
            const bool sent = o.start((uint16_t)broker.port, id);
            if (sent && poll_until([&] { return broker.client_ids().size() > before; },
                           [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }, 500))
                placed++;
            else if (placed > 0)
                return true; // refused with its places taken: full
        }
        return false;
    }
};

// A link as a quick matcher's is: its own offers published (echoed) on the quick-match topic,
// and a retained handshake in its own room, each time it is up.
void begin_search_like_link(bool will = true) {
    netplay_reset_session();
    net.options.timeout_ms = NET_WAIT_MS;
    const char* topics[] = {MQTT_TOPIC_QUICKMATCH, kRoomTopic};
    mqtt_link_begin(net.link, topics, 2, true);
    mqtt_link_echo(net.link, MQTT_TOPIC_QUICKMATCH, kOwnId.data(), kOwnId.size(), ROOM_OFFER_ID_AT, false);
    if (will) mqtt_link_will(net.link, kRoomTopic);
}

void pump_search_like_link(void) {
    const bool was_up = mqtt_link_up(net.link);
    if (!mqtt_link_pump(net.link)) {
        net.link.retry_at = 0; // the waits between tries are not what is looked at here
        return;
    }
    if (was_up) return;
    // Just up: what a search sends.
    room_offer o{1, 27888, {}, netplay_unix_time(), {}};
    std::memcpy(o.session_id, kOwnId.data(), NETPLAY_SESSION_ID_CHARS);
    std::memset(o.host_key, 0x5A, sizeof o.host_key);
    uint8_t b[NETPLAY_ROOM_OFFER];
    room_offer_encode(&o, b);
    const uint64_t deadline = netplay_now_ms() + NET_WAIT_MS;
    mqtt_link_publish(net.link, MQTT_TOPIC_QUICKMATCH, b, sizeof b, MQTT_PUBLISH_ECHOED, MQTT_SEND_QUIET, deadline);
    const std::string hello(NETPLAY_HANDSHAKE_PACKET, 'h');
    mqtt_link_publish(net.link, kRoomTopic, hello.data(), hello.size(), MQTT_PUBLISH_RETAIN, MQTT_SEND_QUIET, deadline);
}

class Refusals : public ::testing::TestWithParam<refusal_row> {
protected:
    void TearDown() override { netplay_reset_session(); }
};

// The refusing broker alone: its refusal is named in the log and is the link's once a round
// ended without a broker. Beside a broker that takes the link, the refusing one is passed over
// as a dead one is, and the link is up (and proven: its own offer came back) on the other.
TEST_P(Refusals, ABrokerThatRefusesIsNamedAndTheNextOneTried) {
    const refusal_row& r = GetParam();
    refusing_broker refusing;
    ASSERT_TRUE(refusing.start(r.kind)) << refusing.broker.why;
    {
        broker_settings only(refusing.broker.port);
        begin_search_like_link(r.will);
        ::testing::internal::CaptureStderr();
        const bool named = poll_until([&] { return mqtt_link_refusal(net.link) == r.refusal; }, pump_search_like_link);
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(named) << "refusal " << (int)mqtt_link_refusal(net.link) << "\n" << log << refusing.broker.log();
        EXPECT_NE(log.find(std::string("rollback: broker 1 ") + r.why + "; trying the next"), std::string::npos) << log;
        // Without a will the refusal is told by the connections ended at their retained message:
        // the second such end names it.
        if (r.kind == operator_broker::no_retain && !r.will) {
            EXPECT_EQ(net.link.losses, MQTT_RETAIN_DROPS) << log;
        }
        EXPECT_EQ(net.failed, 0u);
        netplay_reset_session();
    }
    mosquitto_server open_one;
    ASSERT_GT(open_one.start_beside(refusing.broker, "127.0.0.2"), 0) << open_one.why;
    broker_settings both(refusing.broker.port, "127.0.0.1", "127.0.0.2", "");
    begin_search_like_link(r.will);
    ::testing::internal::CaptureStderr();
    const bool proven = poll_until(
        [] { return mqtt_link_up(net.link) && net.link.echo_proven && active_mqtt_broker == 1; }, pump_search_like_link);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(proven) << log;
    EXPECT_EQ(mqtt_link_refusal(net.link), MQTT_REFUSAL_NONE);
    EXPECT_NE(log.find("rollback: broker 1 "), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Operators, Refusals, ::testing::ValuesIn(kRows));

// The lobby's lines of a refusal, a lobby host's and a quick matcher's, against a broker that
// takes no anonymous clients and one whose ACL drops the matchmaking publishes: the host's room
// stays open to a typed code or address, the search ends naming the server's refusal (not "no
// match", nor that none could be reached).
TEST(RefusalLines, TheLobbyNamesWhatTheMatchmakingServerDid) {
    const struct {
        operator_broker kind;
        const char* line;
    } rows[] = {
        {operator_broker::not_anonymous, "THE MATCHMAKING SERVER REFUSED THIS GAME (NOT AUTHORISED)"},
        {operator_broker::acl, "THE MATCHMAKING SERVER DOES NOT PASS THIS GAME'S MESSAGES"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        refusing_broker refusing;
        ASSERT_TRUE(refusing.start(row.kind)) << refusing.broker.why;
        held_port host_port, search_port;
        ASSERT_GT(host_port.port, 0) << host_port.why;
        ASSERT_GT(search_port.port, 0) << search_port.why;
        const int broker_port = refusing.broker.port;
        const uint32_t hp = (uint32_t)host_port.port;
        const std::string room_line = std::string(row.line) + " - ROOM OPEN TO CODE AND ADDRESS";
        child_process host;
        ASSERT_TRUE(host.start([&](line_channel& ch) {
            broker_settings settings(broker_port);
            stun_settings none;
            glue_side glue(1);
            static line_channel* told;
            static std::string want;
            told = &ch;
            want = room_line;
            auto status = [](void*, const char* text) {
                if (text && want == text) {
                    told->send("told");
                    return 0; // seen: the open is cancelled
                }
                return 1;
            };
            const netplay_options o = session_options(NETPLAY_MODE_HOST, hp);
            ::testing::internal::CaptureStderr();
            netplay_open(&o, 1, status, nullptr);
            ch.send("log " + std::to_string(count_of(::testing::internal::GetCapturedStderr(), "rollback: " + want)));
            return 0;
        }));
        broker_settings settings(broker_port);
        stun_settings none;
        glue_side glue(1);
        const side_result join = lobby_connect(session_options(NETPLAY_MODE_JOIN, (uint32_t)search_port.port, "", 12000));
        EXPECT_EQ(join.ok, 0);
        EXPECT_EQ(join.error, std::string(row.line) + " - JOIN BY ROOM CODE OR ADDRESS") << join.log;
        EXPECT_TRUE(host.channel.expect("told", NET_WAIT_MS)) << "the host's line";
        EXPECT_TRUE(host.channel.expect("log 1", NET_WAIT_MS)) << "and its log line";
        EXPECT_EQ(host.wait(NET_WAIT_MS), 0);
    }
}

// ---------------------------------------------------------------------------
// A broker with persistence: what is retained survives its restart, so a handshake a killed
// program left would greet whoever opens the room next, for good.
class KilledOnAPersistentBroker : public ::testing::Test {
protected:
    mosquitto_server broker;
    void SetUp() override {
        ASSERT_GT(broker.start("127.0.0.1", "persistence true\npersistence_location " + broker.store_folder()), 0)
            << broker.why;
    }
    // The topics of every retained message the broker keeps now, as a new subscriber gets them.
    std::vector<std::string> retained(void) {
        mqtt_stranger x;
        if (!x.start((uint16_t)broker.port, "skdrlooker000001")) return {"(no connection)"};
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::vector<std::string> topics = x.retained_topics();
        x.finish();
        return topics;
    }
    void retained_after_kill(bool race);
};

// A relay room's side (a race's) and a lobby host answering a quick matcher in its announced
// room each keep their handshake retained in the room; killed there, their last will takes it
// back. (Without the will, mosquitto keeps it, even across a restart.)
TEST_F(KilledOnAPersistentBroker, NothingIsLeftRetained) {
    for (bool race : {true, false}) {
        SCOPED_TRACE(race ? "a relay room's side" : "a lobby host answering a quick matcher");
        retained_after_kill(race);
    }
}

// A quick matcher holding a room sends its handshake there live, again and again, and keeps
// nothing there: killed while it holds the room, it leaves nothing retained.
TEST_F(KilledOnAPersistentBroker, AQuickMatcherHoldingARoomLeavesNothingRetained) {
    held_port nobody;
    ASSERT_GT(nobody.port, 0) << nobody.why;
    const int broker_port = broker.port;
    const uint32_t p = (uint32_t)nobody.port;
    mqtt_stranger x;
    ASSERT_TRUE(x.start((uint16_t)broker.port, "skdrwatcher00003"));
    child_process searcher;
    ASSERT_TRUE(searcher.start([&](line_channel& ch) {
        broker_settings settings(broker_port);
        stun_settings none;
        glue_side glue(1);
        const netplay_options o = session_options(NETPLAY_MODE_JOIN, p, "", NET_WAIT_MS);
        ch.send("searching");
        netplay_open(&o, 1, nullptr, nullptr); // killed while it holds the room
        return 0;
    }));
    ASSERT_TRUE(searcher.channel.expect("searching", NET_WAIT_MS));
    sealed_peer host_keys;
    const std::string hello = host_keys.handshake(NETPLAY_ROLE_HOST, 1);
    room_offer o{0, 27888, {}, 0, {}};
    std::memcpy(o.session_id, "S00000000F31", NETPLAY_SESSION_ID_CHARS);
    std::memcpy(o.host_key, hello.data() + NETPLAY_HANDSHAKE_HEAD, sizeof o.host_key);
    const std::string c2h = "skdr_p2p_v2/S00000000F31/27888/c2h";
    ASSERT_TRUE(poll_until([&] { return !x.payloads(c2h).empty(); }, [&] {
        o.sent_at = netplay_unix_time();
        uint8_t b[NETPLAY_ROOM_OFFER];
        room_offer_encode(&o, b);
        x.publish(MQTT_TOPIC_MATCHMAKING_ROOM, std::string(reinterpret_cast<char*>(b), sizeof b));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    })) << "the searcher holds the room";
    ::kill(searcher.pid, SIGKILL);
    searcher.wait(NET_WAIT_MS);
    EXPECT_TRUE(poll_until([&] { return retained().empty(); },
                           [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }, 5000));
    x.finish();
}

void KilledOnAPersistentBroker::retained_after_kill(bool race) {
    held_port port;
    ASSERT_GT(port.port, 0) << port.why;
    const int broker_port = broker.port;
    const uint32_t p = (uint32_t)port.port;
    child_process side;
    ASSERT_TRUE(side.start([&](line_channel& ch) {
        broker_settings settings(broker_port);
        stun_settings none;
        glue_side glue(1);
        if (race) netplay_host.race_mode = [] { return 1; };
        const netplay_options o = race ? session_options(NETPLAY_MODE_HOST, p, "MQTT:S00000000F21", NET_WAIT_MS)
                                       : session_options(NETPLAY_MODE_HOST, p);
        ch.send("opening");
        netplay_open(&o, 1, nullptr, nullptr); // killed while it waits
        return 0;
    }));
    ASSERT_TRUE(side.channel.expect("opening", NET_WAIT_MS));
    mqtt_stranger x;
    ASSERT_TRUE(x.start((uint16_t)broker.port, "skdrwatcher00002"));
    std::string room;
    if (!race) {
        // A quick matcher's handshake into the announced room: the host answers with its own,
        // retained.
        ASSERT_TRUE(poll_until([&] { return !x.payloads(MQTT_TOPIC_MATCHMAKING_ROOM).empty(); },
                               [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }));
        room_offer o;
        const std::string offer = x.payloads(MQTT_TOPIC_MATCHMAKING_ROOM).back();
        ASSERT_EQ(room_offer_decode(reinterpret_cast<const uint8_t*>(offer.data()), offer.size(), &o), 1);
        room = std::string("skdr_p2p_v2/") + o.session_id + "/" + std::to_string(o.port);
        sealed_peer keys;
        x.publish(room + "/c2h", keys.handshake(NETPLAY_ROLE_JOIN, 1));
    } else {
        room = "skdr_p2p_v2/S00000000F21/" + std::to_string(p);
    }
    ASSERT_TRUE(poll_until([&] { return !x.payloads(room + "/h2c").empty(); },
                           [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }));
    ASSERT_EQ(retained(), std::vector<std::string>{room + "/h2c"}) << "the handshake is kept while it lives";
    ::kill(side.pid, SIGKILL);
    side.wait(NET_WAIT_MS);
    EXPECT_TRUE(poll_until([&] { return retained().empty(); },
                           [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }, 5000));
    broker.pause();
    ASSERT_GT(broker.resume(), 0) << broker.why;
    EXPECT_EQ(retained(), std::vector<std::string>{}) << "nor after a restart";
    x.finish();
}
} // namespace

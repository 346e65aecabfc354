// netplay_open against peers a test plays by hand (a TCP server or client on its own thread,
// brokers that are gone): the checks of the options, the handshake's bytes and the peer's
// handshake, the delay rules and their pre-fill, the rollback buffers, and every failure
// text a test can bring about.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/byte_order.h"
#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_keys.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_state.h"
#include "runtime/shell/shell.h"
#include "tests/net/net_support.h"
#include "tests/net/sealed_peer.h"
#include "tests/net/session_support.h"
#include "tests/support/child_process.h"
#include "tests/support/held_port.h"
#include "tests/support/mosquitto.h"

namespace {
constexpr uint64_t kFingerprint = 0xABCDEF0123456789ull;

// A handshake with its key from keys (a throwaway pair when null); the protocol and the
// reserved word as given.
std::string handshake_bytes(uint32_t role, uint64_t fingerprint = kFingerprint, uint32_t delay = 2,
                            uint32_t protocol = NETPLAY_PROTOCOL, uint32_t reserved = 0, sealed_peer* keys = nullptr) {
    sealed_peer own;
    std::string b = (keys ? keys : &own)->handshake(role, fingerprint, delay);
    uint8_t* w = reinterpret_cast<uint8_t*>(&b[0]);
    sk_put_be32(w + 8, protocol);
    sk_put_be32(w + 20, reserved);
    return b;
}

// The first 32 bytes of a handshake: the key differs from one to the next.
std::string head(const std::string& h) { return h.substr(0, NETPLAY_HANDSHAKE_HEAD); }

// A peer played by the test on its own thread: a TCP server on a free port of a loopback
// address (for a joiner; a typed address's host on 127.0.0.2, where no quick match looks) or a
// client of the given port (for a host). It reads the session's handshake, then answers with
// `reply` (nothing when empty; the connection is closed when close_after).
struct hand_peer {
    uint16_t port = 0;
    std::string got, reply;
    sealed_peer keys; // a reply made with them is followed by the key confirmation
    void answer(uint32_t role, uint32_t delay) { reply = handshake_bytes(role, kFingerprint, delay, NETPLAY_PROTOCOL, 0, &keys); }
    bool close_after = false;
    bool bad_confirm = false; // the confirmation sent has one bit off: it does not open
    std::atomic<bool> done{false}, stop{false};
    std::thread thread;
    platform_socket listener = PLATFORM_SOCKET_INVALID;

    bool serve(uint8_t last = 1) {
        listener = platform_socket_tcp();
        platform_endpoint at{{127, 0, 0, last}, 0};
        if (platform_socket_bind(listener, &at) != 0 || platform_socket_listen(listener, 1) != 0 ||
            platform_socket_local_endpoint(listener, &at) != 0)
            return false;
        port = at.port;
        thread = std::thread([this] {
            while (!stop && platform_socket_ready(listener, 0, 20) <= 0) {
            }
            if (stop) return;
            long r;
            platform_socket c = platform_socket_accept(listener, nullptr, &r);
            talk(c);
        });
        return true;
    }
    void connect_to(uint16_t to) {
        thread = std::thread([this, to] {
            platform_endpoint at{{127, 0, 0, 1}, to};
            for (;;) {
                if (stop) return;
                platform_socket c = platform_socket_tcp();
                if (platform_socket_connect(c, &at) == 0) return talk(c);
                platform_socket_close(c);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    void talk(platform_socket c) {
        platform_socket_set_nonblocking(c);
        if (!reply.empty()) platform_socket_send(c, reply.data(), reply.size());
        auto read_to = [&](size_t n) {
            poll_until([&] { return got.size() >= n || stop; }, [&] {
                char b[128];
                long k = platform_socket_recv(c, b, n - got.size());
                if (k > 0) got.append(b, (size_t)k);
            });
        };
        read_to(NETPLAY_HANDSHAKE_PACKET);
        if (keys.role && !close_after && keys.derive(got.substr(0, NETPLAY_HANDSHAKE_PACKET))) {
            std::string confirm = keys.confirm();
            if (bad_confirm) confirm[confirm.size() / 2] ^= 0x20;
            platform_socket_send(c, confirm.data(), confirm.size());
            read_to(NETPLAY_HANDSHAKE_PACKET + confirm.size());
        }
        if (close_after) platform_socket_close(c);
        done = true;
        while (!stop && !close_after) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!close_after) platform_socket_close(c);
    }
    ~hand_peer() {
        stop = true;
        if (thread.joinable()) thread.join();
        platform_socket_close(listener);
    }
};

int race_mode_on(void) { return 1; }
size_t block_100(void) { return 100; }
size_t block_200(void) { return 200; }
size_t block_300(void) { return 300; }
size_t block_huge(void) { return SIZE_MAX / 4; }

// A handshake repetition too slow to come within a test.
constexpr uint64_t kNeverAgainMs = 600000;

class Open : public ::testing::Test {
protected:
    // No public broker or STUN server is ever looked up: the slots are left out.
    held_port no_broker;
    std::unique_ptr<broker_settings> brokers;
    std::unique_ptr<stun_settings> stun;
    void SetUp() override {
        brokers = std::make_unique<broker_settings>(no_broker.port, "", "", "");
        stun = std::make_unique<stun_settings>();
        netplay_reset_session();
        // A relay room remembered by an earlier session in this process would steer a race
        // joiner into it, and its race secret would go into a race's keys.
        lobby_handover.active_mqtt_sid[0] = 0;
        lobby_handover.active_race_secret_valid = 0;
    }
    void TearDown() override {
        netplay_close();
        netplay_set_defaults();
        netplay_test_hooks_set_defaults();
        lobby_handover.active_mqtt_sid[0] = 0;
    }
    netplay_options options(int32_t mode, uint32_t port, const char* address, uint32_t delay = 2,
                            uint32_t timeout = NET_WAIT_MS) {
        netplay_options o = session_options(mode, port, address, timeout);
        o.input_delay = delay;
        return o;
    }
    int open(const netplay_options& o, netplay_status_fn fn = nullptr, void* user = nullptr) {
        ::testing::internal::CaptureStderr();
        int ok = netplay_open(&o, kFingerprint, fn, user);
        log = ::testing::internal::GetCapturedStderr();
        return ok;
    }
    std::string log;
};

TEST_F(Open, OptionsOutOfRangeAreRefused) {
    struct {
        const char* what;
        std::function<void(netplay_options&)> change;
    } cases[] = {
        {"no mode", [](netplay_options& o) { o.mode = 0; }},
        {"mode 3", [](netplay_options& o) { o.mode = 3; }},
        {"port 0", [](netplay_options& o) { o.port = 0; }},
        {"port 65536", [](netplay_options& o) { o.port = 65536; }},
        {"delay 13", [](netplay_options& o) { o.input_delay = 13; }},
        {"timeout 0", [](netplay_options& o) { o.timeout_ms = 0; }},
        // A relay room's id goes into broker topics: only an id of this program's form.
        {"a wildcard room", [](netplay_options& o) { std::snprintf(o.address, sizeof o.address, "MQTT:S0000000000#"); }},
        {"an empty room", [](netplay_options& o) { std::snprintf(o.address, sizeof o.address, "MQTT:"); }},
        {"a room of the wrong form", [](netplay_options& o) { std::snprintf(o.address, sizeof o.address, "MQTT:S00/+/x/c2h"); }},
    };
    for (auto& c : cases) {
        netplay_options o = options(NETPLAY_MODE_JOIN, 27888, "");
        c.change(o);
        EXPECT_EQ(open(o), 0) << c.what;
        EXPECT_STREQ(netplay_error(), "INVALID ONLINE CONFIGURATION") << c.what;
        EXPECT_EQ(count_of(log, "rollback: INVALID ONLINE CONFIGURATION\n"), 1u) << c.what;
    }
    EXPECT_EQ(netplay_open(nullptr, 0, nullptr, nullptr), 0);
    EXPECT_STREQ(netplay_error(), "INVALID ONLINE CONFIGURATION");
}

TEST_F(Open, JoinerSendsItsHandshakeAndTakesTheHostsDelay) {
    hand_peer host;
    host.answer(NETPLAY_ROLE_HOST, 3);
    ASSERT_TRUE(host.serve());
    netplay_host.race_mode = race_mode_on;
    netplay_host.session_snapshot_size = block_100;
    netplay_host.track_mods_snapshot_size = block_200;
    netplay_host.track_items_snapshot_size = block_300;
    ASSERT_EQ(open(options(NETPLAY_MODE_JOIN, host.port, "127.0.0.1", 7)), 1) << netplay_error() << log;
    ASSERT_TRUE(poll_until([&] { return host.done.load(); }, [] {}));
    EXPECT_EQ(head(host.got), head(handshake_bytes(NETPLAY_ROLE_JOIN, kFingerprint, 7)));
    EXPECT_EQ(net.options.input_delay, 3u);
    EXPECT_STREQ(netplay_status(), "CONNECTED (P2P ROLLBACK)");
    EXPECT_EQ(count_of(log, "rollback: connected player=2 mode=P2P-TCP ping="), 1u) << log;
    EXPECT_EQ(count_of(log, " delay=3 max_rb=16 protocol=3\n"), 1u) << log;
    EXPECT_STREQ(netplay_connected_address(), "127.0.0.1");
    EXPECT_EQ(netplay_connected_port(), host.port);
    EXPECT_EQ(netplay_local_player(), 1u);
    EXPECT_EQ(netplay_active(), 1);
    EXPECT_EQ(netplay_is_p2p(), 1);
    EXPECT_GE(netplay_ping_ms(), 1u);
    // The input delay's ticks are known to be 0 on both sides.
    for (uint32_t t = 0; t < 3; t++) {
        EXPECT_EQ(net_rollback.local_inputs[t].valid, 1u);
        EXPECT_EQ(net_rollback.local_inputs[t].tick, t);
        EXPECT_EQ(net_rollback.remote_inputs[t].received, 1u);
    }
    EXPECT_EQ(net_rollback.local_inputs[3].valid, 0u);
    EXPECT_EQ(netplay_confirmed_tick(), 2u);
    EXPECT_EQ(net_rollback.remote_contiguous, 2u);
    EXPECT_EQ(net_rollback.remote_highest, 2u);
    // One block holds the twenty snapshots: the guest RAM and the three module blocks each.
    ASSERT_NE(net_rollback.snapshot_memory, nullptr);
    EXPECT_EQ(net_rollback.module_block_size, 600u);
    const size_t slot = (2u << 20) + 600;
    for (uint32_t k = 0; k < NETPLAY_SNAPSHOTS; k++) {
        EXPECT_EQ(net_rollback.snapshots[k].ram, net_rollback.snapshot_memory + k * slot);
        EXPECT_EQ(net_rollback.snapshots[k].modules, net_rollback.snapshots[k].ram + (2u << 20));
        EXPECT_EQ(net_rollback.snapshots[k].valid, 0u);
    }
    netplay_close();
    EXPECT_EQ(net_rollback.snapshot_memory, nullptr);
    EXPECT_EQ(net_rollback.snapshots[19].ram, nullptr);
}

TEST_F(Open, DelayZeroPrefillsNothing) {
    hand_peer host;
    host.answer(NETPLAY_ROLE_HOST, 0);
    ASSERT_TRUE(host.serve());
    ASSERT_EQ(open(options(NETPLAY_MODE_JOIN, host.port, "192.0.2.1" /* lobby: tried with 127.0.0.1 */, 4)), 1)
        << netplay_error() << log;
    EXPECT_EQ(net.options.input_delay, 0u);
    EXPECT_EQ(net_rollback.local_inputs[0].valid, 0u);
    EXPECT_EQ(net_rollback.remote_inputs[0].received, 0u);
    EXPECT_EQ(net_rollback.confirmed_valid, 0u);
    EXPECT_EQ(net_rollback.remote_contiguous_valid, 0u);
    EXPECT_EQ(net_rollback.snapshot_memory, nullptr); // the lobby makes no rollback buffers
}

TEST_F(Open, ARaceHostOverTcpCapsItsDelayAndKeepsIt) {
    netplay_host.race_mode = race_mode_on;
    held_port room;
    ASSERT_GT(room.port, 0) << room.why;
    const uint16_t port = (uint16_t)room.port;
    hand_peer joiner;
    joiner.answer(NETPLAY_ROLE_JOIN, 9);
    joiner.connect_to(port);
    ASSERT_EQ(open(options(NETPLAY_MODE_HOST, port, "", 5)), 1) << netplay_error() << log;
    ASSERT_TRUE(poll_until([&] { return joiner.done.load(); }, [] {}));
    EXPECT_EQ(head(joiner.got), head(handshake_bytes(NETPLAY_ROLE_HOST, kFingerprint, 1)));
    EXPECT_EQ(net.options.input_delay, 1u); // a host keeps its own
    EXPECT_EQ(net.listen_socket, PLATFORM_SOCKET_INVALID); // the race takes no further joiners
    EXPECT_STREQ(netplay_connected_address(), "127.0.0.1");
    EXPECT_EQ(count_of(log, "rollback: WAITING FOR PLAYERS...\n"), 1u);
}

// A direct host keeps a place only for a handshake that comes: one begun must be whole within
// 1 s of its first byte. A connection that sends half of one is closed at that second (not at
// the 3 s of its whole wait), with its line; one whose first byte comes 1.5 s after its
// connect, and whose rest follows within its second, is still taken.
TEST_F(Open, ADirectHostGivesAHandshakeOneSecondFromItsFirstByte) {
    netplay_host.race_mode = race_mode_on;
    held_port room;
    ASSERT_GT(room.port, 0) << room.why;
    const platform_endpoint at{{127, 0, 0, 1}, (uint16_t)room.port};
    std::atomic<bool> stop{false}, late_in{false};
    std::atomic<int64_t> half_closed_after{-1};
    auto connect = [&] {
        for (;;) {
            platform_socket s = platform_socket_tcp();
            if (stop || platform_socket_connect(s, &at) == 0) {
                platform_socket_set_nonblocking(s);
                return s;
            }
            platform_socket_close(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    sealed_peer half_keys, late_keys;
    const std::string half_hello = half_keys.handshake(NETPLAY_ROLE_JOIN, kFingerprint);
    const std::string late_hello = late_keys.handshake(NETPLAY_ROLE_JOIN, kFingerprint);
    std::thread half([&] {
        platform_socket s = connect();
        platform_socket_send(s, half_hello.data(), NETPLAY_HANDSHAKE_HEAD);
        const uint64_t first_byte = netplay_now_ms();
        if (read_up_to(s, 1, 10000, stop).empty()) half_closed_after = (int64_t)(netplay_now_ms() - first_byte);
        platform_socket_close(s);
    });
    std::thread late([&] {
        platform_socket s = connect();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        platform_socket_send(s, late_hello.data(), NETPLAY_HANDSHAKE_HEAD);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        platform_socket_send(s, late_hello.data() + NETPLAY_HANDSHAKE_HEAD, NETPLAY_HANDSHAKE_PACKET - NETPLAY_HANDSHAKE_HEAD);
        const std::string answer =
            read_up_to(s, NETPLAY_HANDSHAKE_PACKET + netplay_sealed_size(SEAL_CONFIRM), NET_WAIT_MS, stop);
        if (answer.size() > NETPLAY_HANDSHAKE_PACKET && late_keys.derive(answer.substr(0, NETPLAY_HANDSHAKE_PACKET)) &&
            late_keys.confirmed(answer.substr(NETPLAY_HANDSHAKE_PACKET))) {
            const std::string confirm = late_keys.confirm();
            platform_socket_send(s, confirm.data(), confirm.size());
            late_in = true;
        }
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        platform_socket_close(s);
    });
    const int opened = open(options(NETPLAY_MODE_HOST, (uint32_t)room.port, "", 2, 8000));
    stop = true;
    half.join();
    late.join();
    std::printf("a half-sent handshake closed %lld ms after its first byte; a first byte 1.5 s after the connect "
                "taken\n",
                (long long)half_closed_after.load());
    std::fflush(stdout);
    EXPECT_EQ(opened, 1) << netplay_error() << log;
    EXPECT_TRUE(late_in.load()) << log;
    EXPECT_GE(half_closed_after.load(), (int64_t)NETPLAY_HANDSHAKE_PROGRESS_MS) << log;
    EXPECT_LT(half_closed_after.load(), 1800) << log;
    EXPECT_EQ(count_of(log, "closed (its handshake was not whole within 1 s of its first byte); still waiting for players"),
              1u)
        << log;
    EXPECT_EQ(count_of(log, "rollback: connected player=1 mode=P2P-TCP"), 1u) << log;
}

// A typed address's host: its handshake and key confirmation are checked, and a host that
// fails them ends the session with its line.
TEST_F(Open, PeersHandshakeIsChecked) {
    struct {
        const char* what;
        std::string reply;
        int32_t mode_compatible;
        const char* error;
        bool bad_confirm;
    } cases[] = {
        {"another tag", "SKONL040" + handshake_bytes(NETPLAY_ROLE_HOST).substr(8), 1, "INCOMPATIBLE GAME VERSION", false},
        {"the older protocol", handshake_bytes(NETPLAY_ROLE_HOST, kFingerprint, 2, 2).substr(0, 32), 1,
         "INCOMPATIBLE GAME VERSION", false},
        {"a second joiner", handshake_bytes(NETPLAY_ROLE_JOIN), 1, "INCOMPATIBLE GAME VERSION", false},
        {"reserved 1", handshake_bytes(NETPLAY_ROLE_HOST, kFingerprint, 2, NETPLAY_PROTOCOL, 1), 1,
         "INCOMPATIBLE GAME VERSION", false},
        {"delay 13", "", 1, "INVALID ROOM DELAY SETTING", false},
        {"other files, strict", "", 0, "Game files differ between peers (local=abcdef0123456789 remote=0000000000000005).",
         false},
        {"other files, mod compatible", "", 1, nullptr, false},
        {"a key that gives no shared secret", handshake_bytes(NETPLAY_ROLE_HOST).substr(0, 32) + std::string(32, '\0'), 1,
         "INCOMPATIBLE GAME VERSION", false},
        {"a valid handshake, then a confirmation that does not open", "", 1, "COULD NOT SECURE THE CONNECTION", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        hand_peer host;
        host.reply = c.reply;
        host.bad_confirm = c.bad_confirm;
        // The valid ones are made with the peer's keys, which then confirm them.
        if (c.reply.empty())
            host.reply = handshake_bytes(NETPLAY_ROLE_HOST, std::strstr(c.what, "files") ? 5 : kFingerprint,
                                         std::strstr(c.what, "delay") ? 13 : 2, NETPLAY_PROTOCOL, 0, &host.keys);
        ASSERT_TRUE(host.serve(2));
        netplay_options o = options(NETPLAY_MODE_JOIN, host.port, "127.0.0.2");
        o.mod_compatible = c.mode_compatible;
        int ok = open(o);
        if (c.error) {
            EXPECT_EQ(ok, 0);
            EXPECT_STREQ(netplay_error(), c.error);
            EXPECT_EQ(count_of(log, std::string("rollback: ") + c.error + "\n"), 1u) << log;
            EXPECT_EQ(count_of(log, "rollback: connected"), 0u) << log;
            EXPECT_EQ(netplay_files_differ(), 0);
        } else {
            EXPECT_EQ(ok, 1) << netplay_error();
            EXPECT_EQ(netplay_files_differ(), 1);
            EXPECT_EQ(count_of(log, "rollback: content fingerprint differed (local=abcdef0123456789 remote=0000000000000005); mod-compatible session active"), 1u) << log;
        }
    }
}

TEST_F(Open, StreamAndWaitFailures) {
    {
        hand_peer host; // reads the handshake and hangs up
        host.close_after = true;
        ASSERT_TRUE(host.serve(2));
        EXPECT_EQ(open(options(NETPLAY_MODE_JOIN, host.port, "127.0.0.2")), 0);
        EXPECT_STREQ(netplay_error(), "Remote peer disconnected during handshake.");
    }
    {
        hand_peer host; // never answers
        ASSERT_TRUE(host.serve(2));
        EXPECT_EQ(open(options(NETPLAY_MODE_JOIN, host.port, "127.0.0.2", 2, 300)), 0);
        EXPECT_STREQ(netplay_error(), "Connection timed out.");
    }
    {
        // No key pair can be made: the session says so, and no handshake goes out.
        hand_peer host;
        host.answer(NETPLAY_ROLE_HOST, 2);
        ASSERT_TRUE(host.serve());
        netplay_hooks.make_keypair = [](netplay_keypair*) { return 0; };
        const int opened = open(options(NETPLAY_MODE_JOIN, host.port, "127.0.0.1", 2, 2000));
        netplay_test_hooks_set_defaults();
        EXPECT_EQ(opened, 0);
        EXPECT_STREQ(netplay_error(), "COULD NOT MAKE THE SESSION KEYS");
        EXPECT_EQ(host.got, "");
    }
    netplay_host.race_mode = race_mode_on;
    {
        // A race joiner looks only at the address it was given.
        held_port nobody;
        ASSERT_GT(nobody.port, 0) << nobody.why;
        EXPECT_EQ(open(options(NETPLAY_MODE_JOIN, (uint16_t)nobody.port, "127.0.0.1", 2, 400)), 0);
        EXPECT_STREQ(netplay_error(), "NO ONLINE MATCH FOUND - CREATE A GAME OR TRY AGAIN");
    }
    {
        // The player cancels while the host waits.
        int calls = 0;
        auto cancel = [](void* user, const char*) { return ++*static_cast<int*>(user) < 5 ? 1 : 0; };
        held_port room;
        ASSERT_GT(room.port, 0) << room.why;
        EXPECT_EQ(open(options(NETPLAY_MODE_HOST, (uint16_t)room.port, ""), cancel, &calls), 0);
        EXPECT_STREQ(netplay_error(), "Connection cancelled.");
        EXPECT_EQ(calls, 5);
    }
    {
        // The port is taken by another program's listening socket.
        platform_socket other = platform_socket_tcp();
        platform_endpoint at{{0, 0, 0, 0}, 0};
        ASSERT_EQ(platform_socket_bind(other, &at), 0);
        ASSERT_EQ(platform_socket_listen(other, 1), 0);
        ASSERT_EQ(platform_socket_local_endpoint(other, &at), 0);
        EXPECT_EQ(open(options(NETPLAY_MODE_HOST, at.port, "")), 0);
        EXPECT_STREQ(netplay_error(), "COULD NOT OPEN GAME ROOM");
        platform_socket_close(other);
    }
    {
        hand_peer host;
        host.answer(NETPLAY_ROLE_HOST, 2);
        ASSERT_TRUE(host.serve());
        netplay_host.track_items_snapshot_size = block_huge;
        netplay_host.track_mods_snapshot_size = block_huge;
        EXPECT_EQ(open(options(NETPLAY_MODE_JOIN, host.port, "127.0.0.1")), 0);
        EXPECT_STREQ(netplay_error(), "OUT OF MEMORY FOR ROLLBACK BUFFERS");
        EXPECT_EQ(net_rollback.snapshot_memory, nullptr);
    }
}

// What listens on a quick matcher's own port is a host only once its handshake is done: an
// older program, a web server, a second joiner, a connection closed at once or one that says
// nothing, a host whose key confirmation does not open, one whose delay is out of range and
// one whose files are refused each end that attempt only, with a line, and the search goes
// on: the port is tried again, and the host that answers there then is met.
TEST_F(Open, WhatListensOnAQuickMatchersOwnPortEndsOnlyThatAttempt) {
    using first_connection = std::function<void(platform_socket, const std::atomic<bool>&)>;
    const first_connection hold = [](platform_socket, const std::atomic<bool>&) {};
    auto says = [](const std::string& bytes) {
        return [bytes](platform_socket c, const std::atomic<bool>&) { platform_socket_send(c, bytes.data(), bytes.size()); };
    };
    auto answers = [](uint64_t fingerprint, bool bad_confirm) {
        return [=](platform_socket c, const std::atomic<bool>& stop) {
            sealed_peer keys;
            host_handshake(c, &keys, fingerprint, stop, bad_confirm);
        };
    };
    const struct {
        const char* what;
        first_connection first;
        const char* reason;
        int32_t mod_compatible;
    } cases[] = {
        {"an older program", says(head(handshake_bytes(NETPLAY_ROLE_HOST, kFingerprint, 2, 2))),
         "INCOMPATIBLE GAME VERSION", 1},
        {"a web server", says("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"), "INCOMPATIBLE GAME VERSION", 1},
        {"a second joiner", says(handshake_bytes(NETPLAY_ROLE_JOIN)), "INCOMPATIBLE GAME VERSION", 1},
        {"closed at once", [](platform_socket c, const std::atomic<bool>&) { ::shutdown(c, SHUT_RDWR); },
         "left before its handshake", 1},
        {"silent", hold, "no complete handshake within 3 s", 1},
        {"a confirmation that does not open", answers(kFingerprint, true), "COULD NOT SECURE THE CONNECTION", 1},
        {"a delay out of range",
         [](platform_socket c, const std::atomic<bool>& stop) {
             sealed_peer keys;
             keys.handshake(NETPLAY_ROLE_HOST, kFingerprint, 13); // made once: its handshake's delay
             host_handshake(c, &keys, kFingerprint, stop);
         },
         "INVALID ROOM DELAY SETTING", 1},
        {"other files, strict", answers(5, false), "game files differ", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        port_listener there;
        std::atomic<bool> met{false};
        there.serve = [&](int k, platform_socket s, const std::atomic<bool>& stop) {
            if (k == 0) return c.first(s, stop);
            sealed_peer keys;
            met = host_handshake(s, &keys, kFingerprint, stop);
        };
        ASSERT_TRUE(there.start());
        netplay_options o = options(NETPLAY_MODE_JOIN, there.port, "", 2, 15000); // a quick match, no broker
        o.mod_compatible = c.mod_compatible;
        const uint64_t start = netplay_now_ms();
        ASSERT_EQ(open(o), 1) << netplay_error() << log;
        const uint64_t took = netplay_now_ms() - start;
        EXPECT_TRUE(poll_until([&] { return met.load(); }, [] {})) << log;
        EXPECT_EQ(there.accepted(), 2);
        EXPECT_STREQ(netplay_connected_address(), "127.0.0.1");
        EXPECT_EQ(count_of(log, "rollback: the connection to 127.0.0.1:" + std::to_string(there.port) + " ended (" +
                                    c.reason + "); searching on\n"),
                  1u)
            << log;
        EXPECT_EQ(count_of(log, "rollback: connected player=2 mode=P2P-TCP"), 1u) << log;
        // An attempt's host has the direct host's own handshake window, no more.
        EXPECT_LT(took, 8000u) << log;
        netplay_close();
    }
}

// A quick matcher's own port is tried again a second after an attempt there ended, not at
// once, and the host that listens there has a direct host's whole handshake window (3 s): an
// older copy of the game, which answers every connection at once, costs a connection a second
// of the search; a host that answers only 1.5 s after the connect is met.
TEST_F(Open, AQuickMatchersOwnPortIsTriedOnceASecondAndItsHostGivenItsWindow) {
    {
        SCOPED_TRACE("an older program");
        const std::string older = head(handshake_bytes(NETPLAY_ROLE_HOST, kFingerprint, 2, 2));
        port_listener there;
        there.serve = [&](int, platform_socket c, const std::atomic<bool>&) {
            platform_socket_send(c, older.data(), older.size());
        };
        ASSERT_TRUE(there.start());
        const uint64_t start = netplay_now_ms();
        EXPECT_EQ(open(options(NETPLAY_MODE_JOIN, there.port, "", 2, 4000)), 0);
        const uint64_t took = netplay_now_ms() - start;
        EXPECT_GE(there.accepted(), 3) << log;
        EXPECT_LE((uint64_t)there.accepted(), took / 1000 + 1) << took << " ms\n" << log;
    }
    {
        SCOPED_TRACE("a host answering 1.5 s after the connect");
        port_listener there;
        std::atomic<bool> met{false};
        there.serve = [&](int, platform_socket c, const std::atomic<bool>& stop) {
            for (int k = 0; k < 150 && !stop; k++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            sealed_peer keys;
            met = host_handshake(c, &keys, kFingerprint, stop);
        };
        ASSERT_TRUE(there.start());
        ASSERT_EQ(open(options(NETPLAY_MODE_JOIN, there.port, "", 2, 8000)), 1) << netplay_error() << log;
        EXPECT_TRUE(poll_until([&] { return met.load(); }, [] {})) << log;
        EXPECT_EQ(there.accepted(), 1) << log;
        EXPECT_EQ(count_of(log, "rollback: connected player=2 mode=P2P-TCP"), 1u) << log;
    }
}

TEST_F(Open, NoBrokerForARelayRoom) {
    held_port nobody; // nothing listens there
    ASSERT_GT(nobody.port, 0) << nobody.why;
    broker_settings settings(nobody.port); // one slot, on loopback
    EXPECT_EQ(open(options(NETPLAY_MODE_JOIN, 27888, "MQTT:S0123456789A")), 0);
    EXPECT_STREQ(netplay_error(), "COULD NOT CONNECT TO ONLINE MATCH");
}

TEST_F(Open, TheBrokerGoingAwayDuringTheRelayHandshake) {
    mosquitto_server broker;
    ASSERT_GT(broker.start(), 0) << broker.why;
    broker_settings settings(broker.port);
    // The broker stops once the session waits for the peer's handshake.
    auto stop_it = [](void* user, const char* status) {
        if (std::strcmp(status, "VERIFYING GAME FILES...") == 0) static_cast<mosquitto_server*>(user)->stop();
        return 1;
    };
    EXPECT_EQ(open(options(NETPLAY_MODE_JOIN, 27888, "MQTT:S0123456789A"), stop_it, &broker), 0);
    EXPECT_STREQ(netplay_error(), "CONNECTION LOST DURING HANDSHAKE");
}

// A confirmation that opens under no candidate is the peer's for a handshake of ours it has,
// while we have not taken its own: ours goes out again at once, so that a peer already bound
// answers it with its handshake. (The handshake's own repetition is made too slow to count.)
TEST_F(Open, AConfirmationThatOpensUnderNoCandidateHasOurHandshakePublishedAgain) {
    mosquitto_server broker;
    ASSERT_GT(broker.start(), 0) << broker.why;
    broker_settings settings(broker.port);
    netplay_hooks.handshake_repeat_ms = kNeverAgainMs; // TearDown puts it back
    mqtt_stranger host; // the host, played on the broker by the test
    ASSERT_TRUE(host.start((uint16_t)broker.port, "skdrtesthost0001"));
    char to_host[96], to_joiner[96];
    mqtt_relay_topic(to_host, sizeof to_host, "S0123456789A", 27888, "c2h");
    mqtt_relay_topic(to_joiner, sizeof to_joiner, "S0123456789A", 27888, "h2c");
    std::atomic<bool> stop{false}, again{false}, joiner_confirmed{false};
    std::thread host_side([&] {
        sealed_peer keys;
        const std::string hello = keys.handshake(NETPLAY_ROLE_HOST, kFingerprint);
        auto hellos = [&] {
            std::vector<std::string> got;
            for (const std::string& p : host.payloads(to_host))
                if (p.size() == NETPLAY_HANDSHAKE_PACKET) got.push_back(p);
            return got;
        };
        auto wait_for = [&](const std::function<bool()>& done) {
            while (!stop && !done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return !stop.load();
        };
        if (!wait_for([&] { return !hellos().empty(); }) || !keys.derive(hellos()[0])) return;
        const std::string confirm = keys.confirm();
        host.publish(to_joiner, confirm); // the confirmation alone: the joiner has no candidate for it
        if (!wait_for([&] { return hellos().size() >= 2; })) return;
        again = true;
        host.publish(to_joiner, hello);
        host.publish(to_joiner, confirm);
        joiner_confirmed = wait_for([&] {
            for (const std::string& p : host.payloads(to_host))
                if (p.size() == netplay_sealed_size(SEAL_CONFIRM) && keys.confirmed(p)) return true;
            return false;
        });
    });
    const int opened = open(options(NETPLAY_MODE_JOIN, 27888, "MQTT:S0123456789A", 2, 5000));
    poll_until([&] { return joiner_confirmed.load(); }, [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); },
               5000);
    stop = true;
    host_side.join();
    host.finish();
    EXPECT_TRUE(again.load()) << log;
    EXPECT_EQ(opened, 1) << netplay_error() << log;
    EXPECT_TRUE(joiner_confirmed.load());
}

// Failures that need the process's descriptors to run out: in a child, whose limit the
// status callback lowers at the right moment.
TEST(OpenDescriptors, NoSocketsLeftForTheSearchOrTheAccept) {
    struct {
        const char* what;
        int32_t mode;
        const char* error;
    } cases[] = {
        {"a joiner's next attempt", NETPLAY_MODE_JOIN, "COULD NOT RETRY CONNECTION"},
        {"a host's accept", NETPLAY_MODE_HOST, "COULD NOT ACCEPT CONNECTION"},
        {"the first socket", 0, "COULD NOT CREATE NETWORK SOCKET"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        held_port room;
        ASSERT_GT(room.port, 0) << room.why;
        const uint16_t port = (uint16_t)room.port;
        child_process side;
        ASSERT_TRUE(side.start([&](line_channel& ch) {
            netplay_host.race_mode = race_mode_on;
            // No further descriptor: the lowest free one would be above the limit.
            auto no_more = [](void* user, const char*) {
                static bool told;
                int lowest_free = ::dup(0);
                ::close(lowest_free);
                rlimit r{(rlim_t)lowest_free, (rlim_t)lowest_free};
                setrlimit(RLIMIT_NOFILE, &r);
                if (!told) static_cast<line_channel*>(user)->send("waiting");
                told = true;
                return 1;
            };
            netplay_options o = session_options(c.mode ? c.mode : NETPLAY_MODE_JOIN, port, "127.0.0.1", 3000);
            if (c.mode == 0) {
                rlimit r{3, 3}; // standard input, output and error only
                setrlimit(RLIMIT_NOFILE, &r);
            }
            int ok = netplay_open(&o, kFingerprint, c.mode ? static_cast<netplay_status_fn>(no_more) : nullptr, &ch);
            ch.send(ok ? "connected" : netplay_error());
            return 0;
        }));
        hand_peer client;
        std::string line;
        if (c.mode) {
            // Descriptors run out once the session waits; only then does a joiner come.
            ASSERT_TRUE(side.channel.receive(&line, NET_WAIT_MS));
            ASSERT_EQ(line, "waiting");
        }
        if (c.mode == NETPLAY_MODE_HOST) client.connect_to(port);
        ASSERT_TRUE(side.channel.receive(&line, NET_WAIT_MS));
        EXPECT_EQ(line, c.error);
        EXPECT_EQ(side.wait(NET_WAIT_MS), 0);
    }
}

// The installer puts the online layer behind the start-up's seam.
TEST(OnlineLayer, TheInstallerFillsTheShellsOnlineSeam) {
    glue_side glue(1); // installs
    EXPECT_EQ(shell_online.parse, &netplay_parse);
    EXPECT_EQ(shell_online.close, &netplay_close);
    EXPECT_EQ(shell_online.active, &netplay_active);
    EXPECT_EQ(shell_online.error, &netplay_error);
    EXPECT_EQ(shell_online.bind_callbacks, &netplay_bind_callbacks);
    EXPECT_EQ(shell_online.content_fingerprint, &netplay_content_fingerprint);
    EXPECT_EQ(shell_online.open, &netplay_open);
    multiplayer_race_mode = 1;
    EXPECT_EQ(netplay_host.race_mode(), 1);
    multiplayer_race_mode = 0;
    EXPECT_EQ(netplay_host.race_mode(), 0);
}

} // namespace

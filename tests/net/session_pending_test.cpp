// A direct host's table of connections waiting for their handshake, against a real listening
// socket on loopback: a confirmation that does not open closes its connection; with every
// place taken only a silent connection past its grace gives its place, never one part-way
// through its handshake; a removed entry's arrival time goes with it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/net/netplay_keys.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"
#include "tests/net/net_support.h"
#include "tests/net/sealed_peer.h"

namespace {
constexpr uint64_t kFingerprint = 0x5566778899AABBCCull;

class PendingTable : public ::testing::Test {
protected:
    platform_endpoint listen_at{{127, 0, 0, 1}, 0};
    std::vector<platform_socket> clients;

    void SetUp() override {
        netplay_reset_session();
        net.options.mode = NETPLAY_MODE_HOST;
        net.options.timeout_ms = 60000;
        net.local_fingerprint = kFingerprint;
        ASSERT_TRUE(netplay_own_keys());
        net.listen_socket = platform_socket_tcp();
        ASSERT_EQ(platform_socket_bind(net.listen_socket, &listen_at), 0);
        ASSERT_EQ(platform_socket_listen(net.listen_socket, 64), 0);
        ASSERT_EQ(platform_socket_local_endpoint(net.listen_socket, &listen_at), 0);
        ASSERT_EQ(platform_socket_set_nonblocking(net.listen_socket), 0);
    }
    void TearDown() override {
        netplay_close();
        for (platform_socket s : clients) platform_socket_close(s);
    }
    // A client connection, taken in by the host; its "address:port" as the host names it.
    std::string connect(platform_socket* out) {
        platform_socket s = platform_socket_tcp();
        EXPECT_EQ(platform_socket_connect(s, &listen_at), 0);
        platform_socket_set_nonblocking(s);
        clients.push_back(s);
        *out = s;
        platform_endpoint local{};
        platform_socket_local_endpoint(s, &local);
        const uint32_t before = net.pending_count;
        char closed[32];
        netplay_refusal why;
        EXPECT_TRUE(poll_until([&] {
            pending_accept(NETPLAY_PENDING_JOINERS, NETPLAY_HOST_HANDSHAKE_MS, closed, sizeof closed, &why);
            return net.pending_count > before;
        }, [] {}));
        return "127.0.0.1:" + std::to_string(local.port);
    }
    int index_of(const std::string& from) {
        for (uint32_t p = 0; p < net.pending_count; p++)
            if (from == net.pending[p].from) return (int)p;
        return -1;
    }
    void send(platform_socket s, const std::string& bytes) {
        ASSERT_EQ(platform_socket_send(s, bytes.data(), bytes.size()), (long)bytes.size());
    }
    // Serves connection p until its step is not PENDING_WAITING or done() holds.
    pending_step serve_until(const std::string& from, const std::function<bool()>& done, netplay_refusal* why) {
        pending_step step = PENDING_WAITING;
        int differs;
        poll_until([&] {
            const int p = index_of(from);
            if (p < 0) return true;
            step = pending_serve((uint32_t)p, 1, why, &differs);
            return step != PENDING_WAITING || done();
        }, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, 5000);
        return step;
    }
    // The host's handshake and confirmation as the client reads them.
    std::string answer_at(platform_socket s) {
        std::string got;
        const size_t want = NETPLAY_HANDSHAKE_PACKET + netplay_sealed_size(SEAL_CONFIRM);
        poll_until([&] {
            char b[256];
            long n = platform_socket_recv(s, b, want - got.size());
            if (n > 0) got.append(b, (size_t)n);
            return got.size() >= want;
        }, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, 5000);
        return got;
    }
    bool closed_by_host(platform_socket s) {
        return poll_until([&] {
            char b[256];
            long n = platform_socket_recv(s, b, sizeof b);
            return n == 0 || (n < 0 && !platform_net_retry(n));
        }, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, 5000);
    }
};

// A joiner's valid handshake is answered; its confirmation must open on the channel, or the
// connection is closed with its reason, and the session is not its.
TEST_F(PendingTable, AConfirmationThatDoesNotOpenClosesTheConnection) {
    for (bool good : {false, true}) {
        SCOPED_TRACE(good ? "its own confirmation" : "a confirmation that does not open");
        platform_socket s;
        const std::string from = connect(&s);
        sealed_peer joiner;
        send(s, joiner.handshake(NETPLAY_ROLE_JOIN, kFingerprint));
        netplay_refusal why = REFUSAL_NONE;
        ASSERT_EQ(serve_until(from, [&] { return net.pending[index_of(from)].phase == 1; }, &why), PENDING_WAITING);
        const std::string answer = answer_at(s);
        ASSERT_TRUE(joiner.derive(answer.substr(0, NETPLAY_HANDSHAKE_PACKET)));
        std::string confirm = joiner.confirm();
        if (!good) confirm[confirm.size() / 2] ^= 0x20; // one bit off: it no longer opens
        send(s, confirm);
        const pending_step step = serve_until(from, [] { return false; }, &why);
        if (good) {
            EXPECT_EQ(step, PENDING_CONFIRMED);
        } else {
            ASSERT_EQ(step, PENDING_CLOSED);
            EXPECT_EQ(why, REFUSAL_NOT_CONFIRMED);
        }
        pending_remove((uint32_t)index_of(from));
        EXPECT_TRUE(closed_by_host(s));
    }
}

// Every place taken (a joiner part-way through its handshake among silent strangers) and a
// further stranger queued: no place is given before the grace; after it only silent ones
// give theirs, oldest first, and the part-way joiner keeps its place and gets in.
TEST_F(PendingTable, OnlySilentConnectionsPastTheirGraceGiveTheirPlace) {
    platform_socket joiner_socket;
    const std::string joiner = connect(&joiner_socket);
    sealed_peer keys;
    const std::string hello = keys.handshake(NETPLAY_ROLE_JOIN, kFingerprint);
    send(joiner_socket, hello.substr(0, NETPLAY_HANDSHAKE_HEAD));
    netplay_refusal why = REFUSAL_NONE;
    serve_until(joiner, [&] { return net.pending[index_of(joiner)].fill == NETPLAY_HANDSHAKE_HEAD; }, &why);
    ASSERT_EQ(net.pending[index_of(joiner)].fill, NETPLAY_HANDSHAKE_HEAD);
    // The silent ones' grace runs from their arrival: the clock is read before the first, so
    // no wait below is counted short.
    const uint64_t placed_at = netplay_now_ms();
    std::vector<std::string> silent;
    for (uint32_t k = 1; k < NETPLAY_PENDING_JOINERS; k++) {
        platform_socket s;
        silent.push_back(connect(&s));
    }
    int differs;
    for (uint32_t p = 0; p < pending_served(); p++) pending_serve(p, 1, &why, &differs); // all placed
    platform_socket queued_socket;
    const std::string queued = connect(&queued_socket);
    ASSERT_EQ(net.pending_count, NETPLAY_PENDING_JOINERS + 1);
    ASSERT_EQ(index_of(queued), (int)NETPLAY_PENDING_JOINERS) << "the newcomer waits for a place";
    // Before the grace nothing gives its place.
    char closed[32];
    while (netplay_now_ms() - placed_at + 20 < NETPLAY_SILENT_GRACE_MS) {
        pending_accept(NETPLAY_PENDING_JOINERS, NETPLAY_HOST_HANDSHAKE_MS, closed, sizeof closed, &why);
        ASSERT_EQ(why, REFUSAL_NONE) << closed << " gave its place before its grace";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After it, the oldest silent one.
    ASSERT_TRUE(poll_until([&] {
        pending_accept(NETPLAY_PENDING_JOINERS, NETPLAY_HOST_HANDSHAKE_MS, closed, sizeof closed, &why);
        return why != REFUSAL_NONE;
    }, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, 2000));
    EXPECT_GE(netplay_now_ms() - placed_at, NETPLAY_SILENT_GRACE_MS);
    EXPECT_EQ(std::string(closed), silent[0]);
    EXPECT_EQ(why, REFUSAL_SILENT);
    EXPECT_EQ(index_of(queued), (int)NETPLAY_PENDING_JOINERS - 1) << "the queued one has its place";
    // The part-way joiner keeps its place: its handshake's rest and confirmation get it in.
    ASSERT_EQ(index_of(joiner), 0);
    send(joiner_socket, hello.substr(NETPLAY_HANDSHAKE_HEAD));
    serve_until(joiner, [&] { return net.pending[index_of(joiner)].phase == 1; }, &why);
    const std::string answer = answer_at(joiner_socket);
    ASSERT_TRUE(keys.derive(answer.substr(0, NETPLAY_HANDSHAKE_PACKET)));
    send(joiner_socket, keys.confirm());
    EXPECT_EQ(serve_until(joiner, [] { return false; }, &why), PENDING_CONFIRMED);
}

// One pass takes every connection waiting at the port, beyond the places into the queue, so
// a flood's connections never keep a joiner's connect outside the port's own full queue; the
// pass after it finds nothing to do.
TEST_F(PendingTable, OnePassEmptiesThePortsQueue) {
    constexpr uint32_t kWaiting = NETPLAY_PENDING_JOINERS + 8;
    for (uint32_t k = 0; k < kWaiting; k++) {
        platform_socket s = platform_socket_tcp();
        ASSERT_EQ(platform_socket_connect(s, &listen_at), 0); // made by the system, waiting at the port
        clients.push_back(s);
    }
    EXPECT_EQ(pending_accept_all(NETPLAY_PENDING_JOINERS, NETPLAY_HOST_HANDSHAKE_MS, nullptr), (int)kWaiting);
    EXPECT_EQ(net.pending_count, kWaiting);
    EXPECT_EQ(pending_served(), NETPLAY_PENDING_JOINERS);
    EXPECT_EQ(pending_accept_all(NETPLAY_PENDING_JOINERS, NETPLAY_HOST_HANDSHAKE_MS, nullptr), 0);
}

// Removing an entry moves every later one down with all of its record: its socket, where it
// came from, and its arrival time (which decides its grace and its wait).
TEST_F(PendingTable, ARemovedEntrysNeighboursKeepTheirOwnArrivalTimes) {
    std::vector<std::string> from;
    std::vector<uint64_t> since;
    std::vector<platform_socket> sockets;
    for (int k = 0; k < 3; k++) {
        platform_socket s;
        from.push_back(connect(&s));
        netplay_refusal why;
        int differs;
        pending_serve((uint32_t)k, 1, &why, &differs);
        since.push_back(net.pending[k].since);
        sockets.push_back(net.pending[k].socket);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ASSERT_LT(since[0], since[2]);
    pending_remove(0);
    ASSERT_EQ(net.pending_count, 2u);
    for (int k = 1; k < 3; k++) {
        EXPECT_EQ(std::string(net.pending[k - 1].from), from[k]);
        EXPECT_EQ(net.pending[k - 1].since, since[k]);
        EXPECT_EQ(net.pending[k - 1].deadline, since[k] + NETPLAY_HOST_HANDSHAKE_MS);
        EXPECT_EQ(net.pending[k - 1].socket, sockets[k]);
    }
    EXPECT_EQ(net.pending[2].socket, PLATFORM_SOCKET_INVALID);
    EXPECT_EQ(net.pending[2].since, 0u);
}
} // namespace

// Every refusal has its three texts: the session's error (but a further lobby joiner's own,
// which fail no open), the direct host's reason and the lobby's line, each its own (no two
// refusals read alike), the lobby's saying whether the joiner was refused or closed; only the
// wait's text holds the seconds.
TEST(Refusals, EveryValueHasItsOwnTexts) {
    EXPECT_STREQ(NETPLAY_REFUSALS[REFUSAL_NONE].error, "");
    for (int r = REFUSAL_NONE + 1; r < REFUSAL_COUNT; r++) {
        SCOPED_TRACE(r);
        const netplay_refusal_texts& t = NETPLAY_REFUSALS[r];
        ASSERT_NE(t.error, nullptr);
        ASSERT_NE(t.reason, nullptr);
        ASSERT_NE(t.lobby, nullptr);
        EXPECT_EQ(t.error[0] == 0, r >= REFUSAL_ROOM_FULL) << t.error;
        EXPECT_NE(t.reason[0], 0);
        const std::string lobby = t.lobby;
        EXPECT_TRUE(lobby.rfind("refused: ", 0) == 0 || lobby.rfind("closed: ", 0) == 0) << lobby;
        EXPECT_EQ(std::string(t.error).find('%'), std::string::npos);
        const bool timed = r == REFUSAL_TIMED_OUT;
        EXPECT_EQ(std::string(t.reason).find("%u") != std::string::npos, timed) << t.reason;
        EXPECT_EQ(lobby.find("%u") != std::string::npos, timed) << lobby;
        for (int o = REFUSAL_NONE + 1; o < r; o++) {
            EXPECT_STRNE(NETPLAY_REFUSALS[o].reason, t.reason);
            EXPECT_STRNE(NETPLAY_REFUSALS[o].lobby, t.lobby);
        }
    }
    // The texts another program's player reads.
    EXPECT_STREQ(NETPLAY_REFUSALS[REFUSAL_VERSION].error, "INCOMPATIBLE GAME VERSION");
    EXPECT_STREQ(NETPLAY_REFUSALS[REFUSAL_DELAY].error, "INVALID ROOM DELAY SETTING");
    EXPECT_STREQ(NETPLAY_REFUSALS[REFUSAL_NOT_CONFIRMED].error, "COULD NOT SECURE THE CONNECTION");
    EXPECT_STREQ(NETPLAY_REFUSALS[REFUSAL_NOT_CONFIRMED].lobby, "refused: the handshake was not confirmed");
}

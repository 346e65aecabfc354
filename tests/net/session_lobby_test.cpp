// The lobby's room exchange: room packets sent on change and once a second, the peer's
// packets checked (tag, sequence numbers at or ahead of the expected one, field ranges),
// repeated relay handshakes and endpoint messages dropped, further joiners taken only after
// their handshake and read in pieces, the main joiner's leave, every failure text; and
// programs: two exchanging their ready flags both ways, a further joiner promoted after the
// main joiner left racing the host, and a new lobby after a lobby and its race taking a third
// program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/net/netplay_keys.h"
#include "runtime/net/netplay_lobby.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_state.h"
#include "tests/net/net_support.h"
#include "tests/net/sealed_peer.h"
#include "tests/net/session_support.h"
#include "tests/support/child_process.h"
#include "tests/support/held_port.h"
#include "tests/support/mosquitto.h"

namespace {

room_info info(uint32_t car, uint32_t ready = 0) {
    room_info r{};
    r.car = car;
    r.track = 3;
    r.laps = 3;
    r.delay = 2;
    r.options_revision = 1;
    r.ready = ready;
    r.donor = car <= 40 ? car : 0;
    return r;
}

std::string room_bytes(uint32_t seq, const room_info& r) {
    uint8_t b[NETPLAY_ROOM_PACKET];
    room_packet_encode(seq, &r, b);
    return std::string(reinterpret_cast<char*>(b), sizeof b);
}

std::string handshake_bytes(uint32_t role, uint64_t fingerprint, uint32_t delay = 2) {
    sealed_peer p;
    return p.handshake(role, fingerprint, delay);
}

// The sequence numbers of the room packets that arrived at s so far (each whole sealed
// packet, opened with the keys of the side that reads them).
std::vector<uint32_t> packets_at(platform_socket s, sealed_peer& keys, std::string* rest) {
    char b[4096];
    long n;
    while ((n = platform_socket_recv(s, b, sizeof b)) > 0) rest->append(b, (size_t)n);
    std::vector<uint32_t> seqs;
    for (const std::string& p : keys.open_stream(rest)) {
        room_info r;
        uint32_t seq;
        if (room_packet_decode(reinterpret_cast<const uint8_t*>(p.data()), p.size(), &seq, &r)) seqs.push_back(seq);
    }
    return seqs;
}

constexpr uint64_t kFingerprint = 0x1122334455667788ull;

// A connected lobby session over a loopback TCP pair, keyed as its handshake leaves it; the
// test is the peer. A host also listens for further joiners.
class Lobby : public ::testing::Test {
protected:
    platform_socket peer = PLATFORM_SOCKET_INVALID;
    sealed_peer main; // the main peer's keys
    platform_endpoint listen_at{{127, 0, 0, 1}, 0};
    room_info seen{};
    int received = 0;
    void open(int32_t mode) {
        netplay_reset_session();
        net.options.mode = mode;
        net.options.timeout_ms = 60000;
        net.options.mod_compatible = 1;
        net.local_player = mode == NETPLAY_MODE_JOIN ? 1 : 0;
        net.local_fingerprint = kFingerprint;
        net_room.player_count = 2;
        net.connected = 1;
        net_room.last_heard_time = netplay_now_ms();
        ASSERT_TRUE(tcp_pair(&net.stream_socket, &peer));
        main = sealed_peer{};
        ASSERT_TRUE(key_session(&main));
        if (mode == NETPLAY_MODE_HOST) {
            // A port the system assigns each time: the one an earlier open got may have been
            // given to another socket since its listener closed.
            listen_at = platform_endpoint{{127, 0, 0, 1}, 0};
            net.listen_socket = platform_socket_tcp();
            ASSERT_EQ(platform_socket_bind(net.listen_socket, &listen_at), 0);
            ASSERT_EQ(platform_socket_listen(net.listen_socket, 6), 0);
            ASSERT_EQ(platform_socket_local_endpoint(net.listen_socket, &listen_at), 0);
            ASSERT_EQ(platform_socket_set_nonblocking(net.listen_socket), 0);
        }
    }
    void SetUp() override { open(NETPLAY_MODE_HOST); }
    void TearDown() override {
        netplay_close();
        platform_socket_close(peer);
    }
    int exchange(const room_info& own) { return netplay_lobby_exchange(&own, &seen, &received); }
    void write(platform_socket s, const std::string& bytes) {
        ASSERT_EQ(platform_socket_send(s, bytes.data(), bytes.size()), (long)bytes.size());
    }
    // Calls the exchange until done() holds; false on a failed call or time-out.
    bool exchange_until(const room_info& own, const std::function<bool()>& done) {
        received = 0;
        bool ok = true;
        return poll_until(done, [&] { ok = ok && exchange(own) == 1; }) && ok;
    }
    // A further joiner's connection to the host, not handshaken yet.
    platform_socket connect_joiner(void) {
        platform_socket s = platform_socket_tcp();
        EXPECT_EQ(platform_socket_connect(s, &listen_at), 0);
        platform_socket_set_nonblocking(s);
        return s;
    }
    // The host's answer to a further joiner's handshake on s: its handshake and its key
    // confirmation, read while the exchange runs.
    std::string host_answer(platform_socket s, const room_info& own) {
        std::string got;
        const size_t answer = NETPLAY_HANDSHAKE_PACKET + netplay_sealed_size(SEAL_CONFIRM);
        EXPECT_TRUE(poll_until([&] { return got.size() >= answer; }, [&] {
            char b[answer];
            long n = platform_socket_recv(s, b, answer - got.size());
            if (n > 0) got.append(b, (size_t)n);
            exchange(own);
        }));
        return got;
    }
    // A further joiner that made its handshake and was given a slot; its keys in joiners.
    std::map<platform_socket, sealed_peer> joiners;
    platform_socket joined_joiner(const room_info& own, uint64_t fingerprint = kFingerprint) {
        platform_socket s = connect_joiner();
        sealed_peer& k = joiners[s];
        write(s, k.handshake(NETPLAY_ROLE_JOIN, fingerprint));
        const std::string got = host_answer(s, own);
        EXPECT_TRUE(k.derive(got.substr(0, NETPLAY_HANDSHAKE_PACKET)));
        EXPECT_TRUE(k.confirmed(got.substr(NETPLAY_HANDSHAKE_PACKET)));
        uint32_t before = net_room.extra_count;
        write(s, k.confirm());
        EXPECT_TRUE(exchange_until(own, [&] { return net_room.extra_count == before + 1; }));
        return s;
    }
    // The main joiner's files differed or not; a further joiner with the others takes its place.
    void promotion_brings_files(bool main_differs) {
        const room_info own = info(5);
        net.files_differ = main_differs ? 1 : 0;
        platform_socket further = joined_joiner(own, main_differs ? kFingerprint : kFingerprint ^ 1);
        ASSERT_EQ(netplay_files_differ(), main_differs ? 1 : 0) << "a further joiner changes nothing yet";
        platform_socket_close(peer);
        peer = PLATFORM_SOCKET_INVALID;
        ::testing::internal::CaptureStderr();
        const bool promoted = exchange_until(own, [] { return net_room.extra_count == 0; });
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(promoted) << log;
        EXPECT_EQ(net.failed, 0u) << netplay_error();
        EXPECT_EQ(netplay_files_differ(), main_differs ? 0 : 1) << log;
        platform_socket_close(further);
    }
    // A room packet from a further joiner, sealed with its keys.
    std::string from(platform_socket s, const std::string& plain) { return joiners[s].seal(plain); }
    // A room packet from the main peer, sealed with its keys.
    std::string main_room(uint32_t seq, const room_info& r) { return main.seal(room_bytes(seq, r)); }
};

TEST_F(Lobby, OwnStateGoesOutOnChangeAndOnceASecond) {
    const room_info own = info(5);
    std::string rest;
    std::vector<uint32_t> seqs;
    auto collect = [&] {
        for (uint32_t q : packets_at(peer, main, &rest)) seqs.push_back(q);
    };
    ASSERT_EQ(exchange(own), 1);
    ASSERT_EQ(exchange(own), 1);
    ASSERT_TRUE(poll_until([&] { return !seqs.empty(); }, collect));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    collect();
    EXPECT_EQ(seqs, std::vector<uint32_t>{0}); // the unchanged state went out once
    room_info ready = own;
    ready.ready = 1;
    ASSERT_EQ(exchange(ready), 1); // a change goes out in the same call
    ASSERT_TRUE(poll_until([&] { return seqs.size() == 2; }, collect));
    const uint64_t t0 = netplay_now_ms();
    ASSERT_TRUE(exchange_until(ready, [&] {
        collect();
        return seqs.size() == 3;
    }));
    EXPECT_GE(netplay_now_ms() - t0, 900u); // unchanged: only after about a second
    EXPECT_EQ(seqs, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(net_room.slots[0].ready, 1u);
    EXPECT_EQ(net_room.slots[0].player.car, 5u);
}

TEST_F(Lobby, SequenceNumbersAtOrAheadOfTheExpectedOneAreTaken) {
    // A relay payload lost on the way (number 2) does not close the room.
    for (uint32_t seq : {0u, 1u, 3u, 4u}) {
        write(peer, main_room(seq, info(seq + 1)));
        ASSERT_TRUE(exchange_until(info(5), [&] { return received == 1; })) << netplay_error();
        EXPECT_EQ(seen.car, seq + 1);
        EXPECT_EQ(net_room.slots[1].player.car, seq + 1);
    }
    EXPECT_EQ(net_room.room_recv_seq, 5u);
    // One behind, or far beyond, is no packet of this peer.
    for (uint32_t seq : {4u, 5u + 4096u}) {
        open(NETPLAY_MODE_HOST);
        write(peer, main_room(0, info(1)));
        ASSERT_TRUE(exchange_until(info(5), [&] { return received == 1; }));
        write(peer, main_room(1, info(2)));
        ASSERT_TRUE(exchange_until(info(5), [&] { return received == 1; }));
        write(peer, main_room(seq == 4u ? 1u : seq, info(3)));
        ASSERT_TRUE(poll_until([] { return net.failed != 0; }, [&] { exchange(info(5)); }));
        EXPECT_STREQ(netplay_error(), "INVALID ROOM PACKET") << seq;
    }
}

TEST_F(Lobby, FieldsOutOfRangeCloseTheRoom) {
    struct {
        const char* what;
        int32_t receiver;
        std::function<void(room_info&)> change;
        const char* error;
        int donor_byte = -1; // the donor word at offset 40 as sent, when not the encoder's
    } cases[] = {
        {"track 76", NETPLAY_MODE_HOST, [](room_info& r) { r.track = 76; }, "INVALID ROOM OPTIONS"},
        {"laps 0", NETPLAY_MODE_HOST, [](room_info& r) { r.laps = 0; }, "INVALID ROOM OPTIONS"},
        {"laps 9", NETPLAY_MODE_HOST, [](room_info& r) { r.laps = 9; }, "INVALID ROOM OPTIONS"},
        {"delay 13", NETPLAY_MODE_HOST, [](room_info& r) { r.delay = 13; }, "INVALID ROOM OPTIONS"},
        {"revision 0", NETPLAY_MODE_HOST, [](room_info& r) { r.options_revision = 0; }, "INVALID ROOM OPTIONS"},
        {"ready 2", NETPLAY_MODE_HOST, [](room_info& r) { r.ready = 2; }, "INVALID ROOM OPTIONS"},
        {"donor 41", NETPLAY_MODE_HOST, [](room_info& r) { r.mod_hash = 9, r.car = 60; }, "INVALID ROOM OPTIONS", 41},
        {"game car with donor 41", NETPLAY_MODE_HOST, [](room_info&) {}, "INVALID ROOM OPTIONS", 41},
        {"game car 7 with donor 30", NETPLAY_MODE_HOST, [](room_info&) {}, nullptr, 30},
        {"game car 41", NETPLAY_MODE_HOST, [](room_info& r) { r.car = 41; }, "INVALID ROOM OPTIONS"},
        {"host gets start 1", NETPLAY_MODE_HOST, [](room_info& r) { r.start_state = 1; }, "INVALID ROOM OPTIONS"},
        {"host gets start 3", NETPLAY_MODE_HOST, [](room_info& r) { r.start_state = 3; }, "INVALID ROOM OPTIONS"},
        {"joiner gets start 2", NETPLAY_MODE_JOIN, [](room_info& r) { r.start_state = 2; }, "INVALID ROOM OPTIONS"},
        {"another tag", NETPLAY_MODE_HOST, nullptr, "INVALID ROOM PACKET"},
        {"host gets start 2", NETPLAY_MODE_HOST, [](room_info& r) { r.start_state = 2; }, nullptr},
        {"joiner gets start 3", NETPLAY_MODE_JOIN, [](room_info& r) { r.start_state = 3; }, nullptr},
        {"mod car 200 on donor 7", NETPLAY_MODE_HOST, [](room_info& r) { r.mod_hash = 9, r.car = 200, r.donor = 7; }, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.receiver);
        room_info r = info(7);
        if (c.change) c.change(r);
        std::string bytes = room_bytes(0, r);
        if (!c.change) bytes[3] = 'X';
        if (c.donor_byte >= 0) bytes[43] = (char)c.donor_byte;
        write(peer, main.seal(bytes));
        if (c.error) {
            ASSERT_TRUE(poll_until([] { return net.failed != 0; }, [&] { exchange(info(5)); }));
            EXPECT_STREQ(netplay_error(), c.error);
        } else {
            ASSERT_TRUE(exchange_until(info(5), [&] { return received == 1; })) << netplay_error();
        }
    }
}

TEST_F(Lobby, AGameCarIsItsOwnDonorAndTheTitleIsCut) {
    room_info r = info(7);
    r.donor = 30; // ignored for a game car
    std::snprintf(r.title, sizeof r.title, "%s", "A TITLE OF NINETEEN");
    write(peer, main_room(0, r));
    ASSERT_TRUE(exchange_until(info(5), [&] { return received == 1; }));
    EXPECT_EQ(seen.donor, 7u);
    EXPECT_EQ(net_room.slots[1].player.donor, 7u);
    EXPECT_STREQ(net_room.slots[1].player.title, "A TITLE OF NINETEEN");
    EXPECT_STREQ(netplay_player(1).title, "A TITLE OF NINETEEN");
}

// What travels before a relayed room packet: the peer's handshake published again, its key
// confirmation and its endpoint message (the UDP attempt's, late), each dropped quietly.
TEST_F(Lobby, RelayedHandshakesConfirmationsAndEndpointMessagesBeforeARoomPacketAreDropped) {
    netplay_close_socket(&net.stream_socket);
    net.road.relay = 1; // the relay queue read as the stream, without a broker
    endpoint_packet e{};
    uint8_t ep[24];
    endpoint_encode(&e, ep);
    auto endpoint = [&] { return main.seal_as(SEAL_ENDPOINT, std::string(reinterpret_cast<char*>(ep), 24)); };
    const std::string hello = main.handshake(NETPLAY_ROLE_JOIN, kFingerprint);
    const std::string q = main.confirm() + endpoint() + hello + main_room(0, info(9)) + hello + endpoint() +
                          main_room(1, info(10));
    std::memcpy(net.road.relay_queue, q.data(), q.size());
    net.road.relay_queue_len = q.size();
    // Our own state went out a moment ago, so nothing is sent (there is no broker).
    const room_info own = info(5);
    room_packet_encode(0, &own, net_room.room_last_sent);
    net_room.room_sent_valid = 1;
    net_room.room_last_send_time = netplay_now_ms();
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(exchange(own), 1) << netplay_error();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(received, 1);
    EXPECT_EQ(seen.car, 10u);
    EXPECT_EQ(net.road.relay_queue_len, 0u);
    EXPECT_EQ(net_room.room_recv_seq, 2u);
}

// A connection the direct host took while it waited for its main joiner waits on in the
// lobby with the time it was given there (3 s), and its closing line says that time.
TEST_F(Lobby, AConnectionTakenBeforeTheLobbyIsClosedWithItsOwnWait) {
    const room_info own = info(5, 1);
    platform_socket silent = connect_joiner();
    char closed[32];
    netplay_refusal why;
    ASSERT_TRUE(poll_until([&] { return pending_accept(NETPLAY_PENDING_JOINERS, NETPLAY_HOST_HANDSHAKE_MS, closed,
                                                       sizeof closed, &why) == 1; },
                           [] {}));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(exchange_until(own, [] { return net.pending_count == 0; }));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(log, "rollback: further joiner closed: no handshake within 3 s\n"), 1u) << log;
    platform_socket_close(silent);
}

// A further joiner whose key confirmation does not open on its channel is refused with the
// lobby's line, and takes no slot.
TEST_F(Lobby, AFurtherJoinerWhoseConfirmationDoesNotOpenIsRefused) {
    const room_info own = info(5, 1);
    ::testing::internal::CaptureStderr();
    platform_socket s = connect_joiner();
    sealed_peer k;
    write(s, k.handshake(NETPLAY_ROLE_JOIN, kFingerprint));
    const std::string got = host_answer(s, own);
    ASSERT_TRUE(k.derive(got.substr(0, NETPLAY_HANDSHAKE_PACKET)));
    std::string confirm = k.confirm();
    confirm.back() ^= 1; // its tag no longer matches
    write(s, confirm);
    ASSERT_TRUE(exchange_until(own, [] { return net.pending_count == 0; }));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(log, "rollback: further joiner refused: the handshake was not confirmed\n"), 1u) << log;
    EXPECT_EQ(net_room.extra_count, 0u);
    EXPECT_EQ(netplay_player_count(), 2u);
    platform_socket_close(s);
}

TEST_F(Lobby, FurtherJoinersTakeASlotOnlyAfterTheirHandshake) {
    const room_info own = info(5, 1);
    ::testing::internal::CaptureStderr();
    platform_socket silent = connect_joiner();                      // never sends a handshake
    platform_socket wrong = connect_joiner();                       // a host's handshake
    write(wrong, handshake_bytes(NETPLAY_ROLE_HOST, kFingerprint));
    platform_socket raw = connect_joiner();                         // room packets at once
    write(raw, room_bytes(0, info(3)) );
    bool closed = poll_until([&] { return net.pending_count == 1; }, [&] { exchange(own); });
    EXPECT_TRUE(closed);
    EXPECT_EQ(net_room.extra_count, 0u);
    EXPECT_EQ(netplay_player_count(), 2u);
    platform_socket good = joined_joiner(own);
    EXPECT_EQ(net_room.extra_count, 1u);
    EXPECT_EQ(netplay_player_count(), 3u);
    EXPECT_EQ(net_room.slots[2].ready, 1u);
    EXPECT_EQ(net_room.slots[2].player.car, 2u);
    // The silent one is closed after 5 s.
    const uint64_t t0 = netplay_now_ms();
    ASSERT_TRUE(exchange_until(own, [] { return net.pending_count == 0; }));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_GE(netplay_now_ms() - t0 + 200, 4000u);
    EXPECT_EQ(net_room.extra_count, 1u);
    EXPECT_EQ(count_of(log, "rollback: further joiner refused: incompatible game version"), 2u) << log;
    EXPECT_EQ(count_of(log, "rollback: further joiner closed: no handshake within 5 s"), 1u) << log;
    // The joiner got the host's handshake and key confirmation first (joined_joiner took
    // them), then the host's room packets, sealed with its keys.
    std::string got;
    const size_t sealed_room = netplay_sealed_size(SEAL_ROOM);
    ASSERT_TRUE(poll_until([&] { return got.size() >= sealed_room; }, [&] {
        char b[256];
        long n = platform_socket_recv(good, b, sizeof b);
        if (n > 0) got.append(b, (size_t)n);
        exchange(own);
    }));
    std::string room = joiners[good].open(got.substr(0, sealed_room));
    ASSERT_EQ(room.size(), (size_t)NETPLAY_ROOM_PACKET);
    EXPECT_EQ(std::memcmp(room.data(), "SKL2", 4), 0);
    for (platform_socket s : {silent, wrong, raw, good}) platform_socket_close(s);
}

TEST_F(Lobby, AFurtherJoinerWritingInPiecesStaysCurrent) {
    const room_info own = info(5);
    platform_socket j = joined_joiner(own);
    for (uint32_t car : {11u, 12u, 13u}) {
        std::string p = from(j, room_bytes(car - 11, info(car, car % 2)));
        for (size_t at = 0; at < p.size(); at += 21) {
            write(j, p.substr(at, 21));
            ASSERT_TRUE(poll_until([&] { return net_room.extras[0].rx_fill == (at + 21 < p.size() ? at + 21 : 0); },
                                   [&] { exchange(own); }));
        }
        EXPECT_EQ(net_room.slots[2].player.car, car);
        EXPECT_EQ(net_room.slots[2].ready, car % 2);
    }
    platform_socket_close(j);
}

// A further joiner that breaks its stream goes, with the line of its refusal, and the room
// stays: bytes that name no sealed packet's kind, or a sealed packet of its keys that is no
// room packet.
TEST_F(Lobby, AFurtherJoinerThatBreaksItsStreamIsClosedWithItsReason) {
    const struct {
        const char* what;
        bool unframed; // else a session packet sealed on its keys
        const char* line;
    } cases[] = {
        {"a byte of no kind", true, "rollback: further joiner closed: its stream cannot be framed\n"},
        {"a session packet", false, "rollback: further joiner closed: a packet that is no room packet\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(NETPLAY_MODE_HOST);
        const room_info own = info(5);
        platform_socket s = joined_joiner(own);
        uint8_t input[NETPLAY_SESSION_PACKET] = {};
        input_packet p{};
        p.count = 1;
        input_encode(&p, input);
        write(s, c.unframed ? std::string(1, '\x01')
                            : joiners[s].seal_as(SEAL_SESSION, std::string(reinterpret_cast<char*>(input), sizeof input)));
        ::testing::internal::CaptureStderr();
        const bool gone = exchange_until(own, [] { return net_room.extra_count == 0; });
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(gone) << log;
        EXPECT_EQ(count_of(log, c.line), 1u) << log;
        EXPECT_EQ(net.failed, 0u) << netplay_error();
        EXPECT_EQ(netplay_player_count(), 2u);
        platform_socket_close(s);
        netplay_close();
        platform_socket_close(peer);
        peer = PLATFORM_SOCKET_INVALID;
    }
}

TEST_F(Lobby, TheFifthFurtherJoinerIsNotTaken) {
    const room_info own = info(5);
    platform_socket j[4];
    for (platform_socket& s : j) s = joined_joiner(own);
    EXPECT_EQ(netplay_player_count(), 6u);
    platform_socket fifth = connect_joiner();
    write(fifth, handshake_bytes(NETPLAY_ROLE_JOIN, kFingerprint));
    for (int i = 0; i < 50; i++) exchange(own);
    EXPECT_EQ(net_room.extra_count, 4u);
    EXPECT_EQ(net.pending_count, 0u); // not even taken off the queue
    for (platform_socket s : j) platform_socket_close(s);
    platform_socket_close(fifth);
}

TEST_F(Lobby, TheMainJoinerLeavingPromotesTheFirstFurtherOne) {
    const room_info own = info(5);
    write(peer, main_room(0, info(20)));
    ASSERT_TRUE(exchange_until(own, [&] { return received == 1; }));
    platform_socket first = joined_joiner(own);
    platform_socket second = joined_joiner(own);
    write(first, from(first, room_bytes(7, info(21, 1))));
    write(second, from(second, room_bytes(0, info(22))));
    ASSERT_TRUE(exchange_until(own, [] { return net_room.slots[2].player.car == 21 && net_room.slots[3].player.car == 22; }));
    const std::string eighth = from(first, room_bytes(8, info(23, 1)));
    write(first, eighth.substr(0, 30)); // part of a packet in its buffer
    ASSERT_TRUE(exchange_until(own, [] { return net_room.extras[0].rx_fill == 30; }));
    platform_socket_close(peer);
    peer = PLATFORM_SOCKET_INVALID;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(exchange_until(own, [] { return net_room.extra_count == 1; }));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(net.failed, 0u) << netplay_error();
    EXPECT_EQ(netplay_player_count(), 3u);
    EXPECT_EQ(net_room.slots[1].player.car, 21u);
    EXPECT_EQ(net_room.slots[1].ready, 1u);
    EXPECT_EQ(net_room.slots[2].player.car, 22u);
    // The place given up is left empty: no car, title or readiness of the joiner that moved.
    EXPECT_EQ(net_room.slots[3].player.car, 0u);
    EXPECT_EQ(net_room.slots[3].ready, 0u);
    EXPECT_STREQ(net_room.slots[3].player.title, "");
    EXPECT_EQ(count_of(log, "rollback: the main joiner left; a further joiner takes its place"), 1u);
    // The race after the lobby is keyed with the promoted joiner's secret, the one it derives.
    uint8_t joiner_secret[NETPLAY_KEY];
    ASSERT_TRUE(netplay_channel_secret(&joiners[first].channel, 0, joiner_secret));
    EXPECT_EQ(lobby_handover.active_race_secret_valid, 1u);
    EXPECT_EQ(std::memcmp(lobby_handover.active_race_secret, joiner_secret, NETPLAY_KEY), 0);
    // The rest of its packet, then its next one, arrive as the main peer's.
    write(first, eighth.substr(30));
    ASSERT_TRUE(exchange_until(own, [&] { return received == 1; })) << netplay_error();
    EXPECT_EQ(seen.car, 23u);
    write(first, from(first, room_bytes(9, info(24))));
    ASSERT_TRUE(exchange_until(own, [&] { return received == 1; })) << netplay_error();
    EXPECT_EQ(net_room.slots[1].player.car, 24u);
    platform_socket_close(second);
    platform_socket_close(first);
    // The last one gone: the room is closed.
    ASSERT_TRUE(poll_until([] { return net.failed != 0; }, [&] { exchange(own); }));
    EXPECT_STREQ(netplay_error(), "OTHER PLAYER LEFT THE ROOM");
}

// A joiner closes its lobby session once it has the host's race start: the host's room ends
// for the race with the race's words, no player is said to have left and no further joiner
// takes the main joiner's place. The same close before the start is a player who left.
TEST_F(Lobby, TheJoinersCloseAfterTheRaceStartIsTheRoomsEndForTheRace) {
    const struct {
        const char* what;
        uint32_t start_state;
        bool further;
        const char* error;
    } cases[] = {
        {"before the start", 0, false, "OTHER PLAYER LEFT THE ROOM"},
        {"after the race start", ROOM_START_RACE, false, "RACE STARTING - ROOM CLOSED"},
        {"after the race start, with a further joiner", ROOM_START_RACE, true, "RACE STARTING - ROOM CLOSED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(NETPLAY_MODE_HOST);
        room_info own = info(5, 1);
        write(peer, main_room(0, info(20, 1)));
        ASSERT_TRUE(exchange_until(own, [&] { return received == 1; }));
        const platform_socket further = c.further ? joined_joiner(own) : PLATFORM_SOCKET_INVALID;
        own.start_state = c.start_state;
        ASSERT_EQ(exchange(own), 1); // the start goes out
        platform_socket_close(peer);
        peer = PLATFORM_SOCKET_INVALID;
        ::testing::internal::CaptureStderr();
        const bool ended = poll_until([] { return net.failed != 0; }, [&] { exchange(own); });
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ended) << log;
        EXPECT_STREQ(netplay_error(), c.error);
        EXPECT_EQ(count_of(log, std::string("rollback: ") + c.error + "\n"), 1u) << log;
        EXPECT_EQ(count_of(log, "rollback: "), 1u) << log;
        EXPECT_EQ(net_room.extra_count, c.further ? 1u : 0u);
        platform_socket_close(further);
    }
}

// Whether the room may race is the main joiner's files' question: a further joiner that takes
// its place brings its own answer (a session that accepts other mods takes it either way).
TEST_F(Lobby, APromotedJoinerWhoseFilesDifferMakesTheRoomRaceless) { promotion_brings_files(false); }
TEST_F(Lobby, APromotedJoinerWithTheSameFilesMakesTheRoomRaceAgain) { promotion_brings_files(true); }

TEST_F(Lobby, EveryFailureText) {
    struct {
        const char* what;
        std::function<void()> arrange;
        const char* error;
    } cases[] = {
        {"not connected", [] { net.connected = 0; }, "GAME ROOM IS NO LONGER AVAILABLE"},
        {"past tick 0", [] { net_rollback.tick = 1; }, "GAME ROOM IS NO LONGER AVAILABLE"},
        {"already failed", [] { net.failed = 1; }, "GAME ROOM IS NO LONGER AVAILABLE"},
        {"nothing heard for the timeout", [] { net_room.last_heard_time = netplay_now_ms() - 60001; },
         "REMOTE PLAYER DISCONNECTED - ROOM CLOSED"},
        {"the only peer left", [this] {
             platform_socket_close(peer);
             peer = PLATFORM_SOCKET_INVALID;
         }, "OTHER PLAYER LEFT THE ROOM"},
        // A relayed room's stream ends once no broker could be reached for 10 s: nothing is
        // known of the peer.
        {"the relay's broker gone", [] {
             netplay_close_socket(&net.stream_socket);
             net.road.relay = 1;
             net.road.stream_eof = 1;
         }, "THE RELAY SERVER WENT AWAY"},
        // The peer's session packet, read whole by its own kind, then a good room packet.
        {"a session packet of the peer's", [this] {
             uint8_t p[32];
             ready_encode(2, p);
             write(peer, main.seal(p, 32) + main_room(0, info(9)));
         }, "INVALID ROOM PACKET"},
        // Only the peer writes to the stream: a first byte that names no kind leaves it unframed.
        {"a room packet in the clear", [this] { write(peer, room_bytes(0, info(9)) + main_room(0, info(9))); },
         "INVALID ROOM PACKET"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(NETPLAY_MODE_HOST);
        c.arrange();
        if (std::strcmp(c.what, "already failed") == 0) {
            EXPECT_EQ(exchange(info(5)), 0);
            EXPECT_STREQ(netplay_error(), ""); // the first error stays; nothing new is recorded
            continue;
        }
        ASSERT_TRUE(poll_until([] { return net.failed != 0; }, [&] { exchange(info(5)); }));
        EXPECT_STREQ(netplay_error(), c.error);
    }
}

// ---------------------------------------------------------------------------
TEST(LobbyPrograms, ReadyFlagsGoBothWays) {
    mosquitto_server broker;
    ASSERT_GT(broker.start(), 0) << broker.why;
    broker_settings settings(broker.port, "", "", ""); // direct TCP, no broker needed
    stun_settings none;
    held_port room;
    ASSERT_GT(room.port, 0) << room.why;
    const uint32_t port = (uint32_t)room.port;
    child_process joiner;
    ASSERT_TRUE(joiner.start([&](line_channel& ch) {
        glue_side glue(1);
        side_result r = lobby_connect(session_options(NETPLAY_MODE_JOIN, port));
        if (!r.ok) return ch.send("joiner: " + r.error), 1;
        room_info own = info(12, 0), peer{};
        int got = 0;
        // Not ready until the host is; then ready, until the host has seen it.
        bool ok = poll_until([&] { return got && peer.ready == 1; }, [&] { netplay_lobby_exchange(&own, &peer, &got); });
        own.ready = 1;
        std::string line;
        while (ok && !ch.receive(&line, 3)) ok = netplay_lobby_exchange(&own, &peer, &got) == 1;
        ch.send(ok ? "seen host ready car " + std::to_string(peer.car) : std::string("joiner: ") + netplay_error());
        return 0;
    }));
    glue_side glue(1);
    side_result host = lobby_connect(session_options(NETPLAY_MODE_HOST, port));
    ASSERT_EQ(host.ok, 1) << host.error;
    room_info own = info(4, 1), peer{};
    int got = 0;
    ASSERT_TRUE(poll_until([&] { return got && peer.ready == 1; }, [&] { ASSERT_EQ(netplay_lobby_exchange(&own, &peer, &got), 1) << netplay_error(); }));
    EXPECT_EQ(peer.car, 12u);
    EXPECT_EQ(netplay_player_ready(1), 1u);
    EXPECT_EQ(netplay_player(1).car, 12u);
    joiner.channel.send("stop");
    std::string line;
    ASSERT_TRUE(joiner.channel.receive(&line, NET_WAIT_MS));
    EXPECT_EQ(line, "seen host ready car 4");
    EXPECT_EQ(joiner.wait(NET_WAIT_MS), 0);
}

// A joiner's room in a child: in the lobby with car `car` until told what comes next (the
// line is returned), exchanging room packets; "" when the room failed (said on the channel).
std::string in_room_until_told(line_channel& ch, uint32_t car) {
    room_info own = info(car), peer{};
    int got = 0;
    std::string line;
    while (!ch.receive(&line, 3)) {
        if (!netplay_lobby_exchange(&own, &peer, &got)) {
            ch.send(std::string("room: ") + netplay_error());
            return "";
        }
    }
    return line;
}

// The race session after the lobby, opened with the port after the lobby's, then the input
// exchange with the other side; its result and the exchange's said on the channel.
void race_and_exchange(line_channel& ch, int32_t mode, uint32_t lobby_port, uint16_t base, uint16_t peer_base) {
    const side_result r =
        race_connect(session_options(mode, lobby_port + 1, mode == NETPLAY_MODE_JOIN ? "127.0.0.1" : "", 10000));
    ch.send(r.encode());
    if (!r.ok) return;
    const std::string why = exchange_inputs(ch, base, peer_base);
    ch.send(why.empty() ? "exchanged" : "exchange: " + why);
    ch.expect("bye", NET_WAIT_MS);
    netplay_close();
}

// The main joiner leaves a room in which a further joiner is: the host keeps the room with
// that joiner as its main peer, and the two race. The race's keys hold the secret of the
// lobby channel between them, which the host takes from the promoted joiner's channel (with
// the first joiner's the race never opens: "COULD NOT SECURE THE CONNECTION").
TEST(LobbyPrograms, AFurtherJoinerPromotedAfterTheMainOneLeftRacesTheHost) {
    broker_settings settings(1, "", "", ""); // direct TCP only
    stun_settings none;
    held_port_pair ports;
    ASSERT_GT(ports.port(), 0) << ports.lobby.why << ports.race.why;
    const uint32_t port = (uint32_t)ports.port();
    child_process main_joiner, further;
    ASSERT_TRUE(main_joiner.start([&](line_channel& ch) {
        glue_side glue(1);
        const side_result r = lobby_connect(session_options(NETPLAY_MODE_JOIN, port, "127.0.0.1"));
        if (!r.ok) return ch.send("main joiner: " + r.error), 1;
        if (in_room_until_told(ch, 12) != "leave") return 1;
        netplay_close();
        ch.send("left");
        return 0;
    }));
    ASSERT_TRUE(further.start([&](line_channel& ch) {
        glue_side glue(1);
        if (!ch.expect("join", NET_WAIT_MS)) return 1;
        const side_result r = lobby_connect(session_options(NETPLAY_MODE_JOIN, port, "127.0.0.1"));
        if (!r.ok) return ch.send("further joiner: " + r.error), 1;
        ch.send("joined");
        if (in_room_until_told(ch, 13) != "race") return 1;
        race_and_exchange(ch, NETPLAY_MODE_JOIN, port, 0x300, 0x100);
        return 0;
    }));
    glue_side glue(1);
    const side_result host = lobby_connect(session_options(NETPLAY_MODE_HOST, port));
    ASSERT_EQ(host.ok, 1) << host.error << host.log;
    further.channel.send("join");
    room_info own = info(4), peer{};
    int got = 0;
    auto exchange = [&] { ASSERT_EQ(netplay_lobby_exchange(&own, &peer, &got), 1) << netplay_error(); };
    ASSERT_TRUE(poll_until([] { return net_room.extra_count == 1; }, exchange));
    ASSERT_TRUE(further.channel.expect("joined", NET_WAIT_MS));
    main_joiner.channel.send("leave");
    ASSERT_TRUE(main_joiner.channel.expect("left", NET_WAIT_MS));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(poll_until([] { return net_room.extra_count == 0; }, exchange));
    ASSERT_TRUE(poll_until([] { return net_room.slots[1].player.car == 13; }, exchange));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(log, "rollback: the main joiner left; a further joiner takes its place"), 1u) << log;
    EXPECT_EQ(netplay_player_count(), 2u);
    EXPECT_EQ(main_joiner.wait(NET_WAIT_MS), 0);

    further.channel.send("race");
    const side_result race = race_connect(session_options(NETPLAY_MODE_HOST, port + 1, "", 10000));
    const side_result join = other_side(further);
    ASSERT_EQ(race.ok, 1) << race.error << race.log;
    ASSERT_EQ(join.ok, 1) << join.error << join.log;
    exchange_with(further, 0x100, 0x300);
    netplay_close();
}

// A child's lobby: opened with the options (its result said), room records exchanged with
// the own car until the other's car is seen ("seen car N" said, or the error), then the room
// kept until "bye".
int meet_in_a_lobby(line_channel& ch, const netplay_options& options, uint32_t own_car, uint32_t other_car) {
    const side_result r = lobby_connect(options);
    ch.send(r.encode());
    if (!r.ok) return 1;
    room_info own = info(own_car), peer{};
    int got = 0;
    const bool seen =
        poll_until([&] { return got && peer.car == other_car; }, [&] { netplay_lobby_exchange(&own, &peer, &got); });
    ch.send(seen ? "seen car " + std::to_string(other_car) : std::string("lobby: ") + netplay_error());
    in_room_until_told(ch, own_car); // "bye"
    netplay_close();
    return 0;
}

// A host that raced after its lobby opens a new lobby, and a third program joins it: the new
// lobby is keyed without the old race's secret, which the third program cannot have.
TEST(LobbyPrograms, ANewLobbyAfterALobbyAndItsRaceTakesAThirdProgram) {
    broker_settings settings(1, "", "", "");
    stun_settings none;
    held_port_pair ports;
    ASSERT_GT(ports.port(), 0) << ports.lobby.why << ports.race.why;
    const uint32_t port = (uint32_t)ports.port();
    child_process host, third;
    ASSERT_TRUE(host.start([&](line_channel& ch) {
        glue_side glue(1);
        side_result r = lobby_connect(session_options(NETPLAY_MODE_HOST, port));
        ch.send(r.encode());
        if (!r.ok || in_room_until_told(ch, 4) != "race") return 1;
        race_and_exchange(ch, NETPLAY_MODE_HOST, port, 0x100, 0x200);
        // The next lobby, for whoever comes.
        return meet_in_a_lobby(ch, session_options(NETPLAY_MODE_HOST, port), 5, 14);
    }));
    ASSERT_TRUE(third.start([&](line_channel& ch) {
        glue_side glue(1);
        if (!ch.expect("join", 3 * NET_WAIT_MS)) return 1;
        return meet_in_a_lobby(ch, session_options(NETPLAY_MODE_JOIN, port, "127.0.0.1", 10000), 14, 5);
    }));
    // This process is the second program: the lobby's joiner, then the race's.
    glue_side glue(1);
    const side_result lobby = lobby_connect(session_options(NETPLAY_MODE_JOIN, port, "127.0.0.1"));
    ASSERT_EQ(lobby.ok, 1) << lobby.error << lobby.log;
    ASSERT_EQ(other_side(host).ok, 1);
    host.channel.send("race");
    const side_result race = race_connect(session_options(NETPLAY_MODE_JOIN, port + 1, "127.0.0.1", 10000));
    const side_result host_race = other_side(host);
    ASSERT_EQ(race.ok, 1) << race.error << race.log;
    ASSERT_EQ(host_race.ok, 1) << host_race.error << host_race.log;
    exchange_with(host, 0x200, 0x100, false); // the host goes on into a new lobby
    netplay_close();

    third.channel.send("join");
    const side_result joined = other_side(third);
    ASSERT_EQ(joined.ok, 1) << joined.error << joined.log; // the host's child is killed as the test ends
    const side_result hosting = other_side(host);
    ASSERT_EQ(hosting.ok, 1) << hosting.error << hosting.log;
    std::string line;
    ASSERT_TRUE(third.channel.receive(&line, NET_WAIT_MS));
    EXPECT_EQ(line, "seen car 5");
    ASSERT_TRUE(host.channel.receive(&line, NET_WAIT_MS));
    EXPECT_EQ(line, "seen car 14");
    third.channel.send("bye");
    host.channel.send("bye");
    EXPECT_EQ(third.wait(NET_WAIT_MS), 0);
    EXPECT_EQ(host.wait(NET_WAIT_MS), 0);
}

} // namespace

// LAN discovery and room codes: the address scores, the codes both ways, the datagrams and
// beacon bytes, hosting and searching over loopback (a host in a second process, or answers
// the test sends by hand), the beacon files and their per-user folder, and the three roads
// of a search, the room list and the codes between two network namespaces.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/net/netplay_discovery.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/env.h"
#include "runtime/platform/sockets.h"
#include "tests/support/child_process.h"
#include "tests/support/held_port.h"
#include "tests/support/netns.h"
#include "tests/support/param_print.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int WAIT_MS = 20000;

uint64_t fake_now;
uint64_t fake_clock(void) { return fake_now; }

uint32_t ip4(int a, int b, int c, int d) { return (uint32_t)a << 24 | (uint32_t)b << 16 | (uint32_t)c << 8 | (uint32_t)d; }

// The rooms the search has listed so far: the first max of them into out (may be null); how
// many were copied.
int listed(lan_room* out, int max) {
    int n = (int)lan_discovery.room_count;
    if (max < n) n = max < 0 ? 0 : max;
    for (int i = 0; out && i < n; i++) out[i] = lan_discovery.rooms[i];
    return n;
}

// The room a typed four-digit code (null: any room) stands for, as the lobby finds it: its
// address and port, or 0 when no room answered.
int find_room(const char* code, char* address, size_t size, uint32_t* port) {
    lan_room room;
    if (!lan_room_find(code ? std::stoll(code) : LAN_ANY_CODE, &room)) return 0;
    std::snprintf(address, size, "%s", room.address);
    if (port) *port = room.port;
    return 1;
}

// Polls the search until done() holds or the search ends; true when done() held.
template <typename F> bool poll_search_until(F done) {
    const uint64_t start = platform_monotonic_ms();
    while (platform_monotonic_ms() - start < WAIT_MS) {
        netplay_discovery_poll();
        if (done()) return true;
        if (!lan_discovery.searching) return done();
        platform_sleep_ms(5);
    }
    return false;
}

lan_room room_of(uint32_t port, uint32_t car, uint32_t track, uint32_t laps, uint32_t delay, uint32_t code,
                 uint32_t players) {
    lan_room r{};
    r.port = port;
    r.car = car;
    r.track = track;
    r.laps = laps;
    r.delay = delay;
    r.code = code;
    r.players = players;
    return r;
}

std::string beacon_bytes(const char* address, uint32_t port, uint64_t time) {
    lan_room r = room_of(port, 3, 4, 5, 2, 1234, 1);
    std::snprintf(r.address, sizeof r.address, "%s", address);
    r.time = time;
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

// Every test: its own discovery port (held for it, see held_port), a private runtime folder
// and a working folder in a temporary folder, only the loopback road and no host-name lookup (no traffic leaves the
// machine), and the service closed afterwards.
class Discovery : public ::testing::Test {
protected:
    held_port discovery{SOCK_DGRAM};
    temp_dir dir;
    working_folder work;
    std::string runtime;
    std::string old_runtime;
    bool had_runtime = false;

    void SetUp() override {
        ASSERT_TRUE(work.enter(dir.path));
        runtime = dir.file("run");
        ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
        const char* r = platform_env_get("XDG_RUNTIME_DIR");
        had_runtime = r != nullptr;
        if (r) old_runtime = r;
        platform_env_set("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        netplay_discovery_set_defaults();
        ASSERT_GT(discovery.port, 0) << discovery.why;
        netplay_discovery_port = (uint16_t)discovery.port;
        netplay_discovery_routes = LAN_ROUTE_LOOPBACK;
        netplay_interface_hooks.host_addresses = [](uint8_t(*)[4], int) { return 0; };
    }
    void TearDown() override {
        netplay_discovery_set_defaults();
        if (had_runtime)
            platform_env_set("XDG_RUNTIME_DIR", old_runtime.c_str(), 1);
        else
            platform_env_unset("XDG_RUNTIME_DIR");
    }
    std::string private_beacon() const { return runtime + "/" + LAN_BEACON_FILE; }
    std::string work_beacon() const { return dir.file(LAN_BEACON_FILE); }
};

// ---------------------------------------------------------------------------
struct score_case {
    const char* what;
    uint32_t address, netmask;
    int score;
};
SK_PRINT_CASE(score_case, what)

class AddressScore : public ::testing::TestWithParam<score_case> {};

TEST_P(AddressScore, RanksAddressesByTheirNetwork) {
    EXPECT_EQ(score_wlan_ip(GetParam().address, GetParam().netmask), GetParam().score);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, AddressScore,
    ::testing::Values(score_case{"none", 0, 0xFFFFFF00u, 0}, score_case{"loopback", ip4(127, 0, 1, 1), 0xFF000000u, 0},
                      score_case{"link-local", ip4(169, 254, 3, 4), 0xFFFF0000u, 0},
                      score_case{"host-only", ip4(192, 168, 56, 101), 0xFFFFFF00u, 0},
                      score_case{"hotspot", ip4(192, 168, 137, 5), 0xFFFFFF00u, 95},
                      score_case{"home", ip4(192, 168, 1, 23), 0xFFFFFF00u, 90},
                      score_case{"phone", ip4(172, 20, 10, 2), 0xFFFFFFF0u, 92},
                      score_case{"ten", ip4(10, 1, 2, 3), 0xFF000000u, 85},
                      score_case{"vpn 25", ip4(25, 9, 9, 9), 0xFF000000u, 88},
                      score_case{"vpn 26", ip4(26, 9, 9, 9), 0xFF000000u, 88},
                      score_case{"carrier", ip4(100, 64, 0, 7), 0xFFC00000u, 88},
                      score_case{"docker gateway", ip4(172, 17, 0, 1), 0xFFFFF000u, 20},
                      score_case{"docker other mask", ip4(172, 17, 0, 1), 0xFFFF0000u, 75},
                      score_case{"docker guest", ip4(172, 31, 0, 9), 0xFFFFF000u, 75},
                      score_case{"public", ip4(8, 8, 4, 4), 0xFFFFFF00u, 50}));

TEST(InterfaceList, HoldsNoLoopbackAndIsBestFirst) {
    netplay_interface_hooks.host_addresses = [](uint8_t(*)[4], int) { return 0; };
    lan_iface ifaces[LAN_IFACES_MAX];
    const int n = enumerate_wlan_ifaces(ifaces);
    ASSERT_GE(n, 0);
    ASSERT_LE(n, LAN_IFACES_MAX);
    for (int i = 0; i < n; i++) {
        EXPECT_GT(ifaces[i].score, 0);
        EXPECT_EQ(ifaces[i].score, score_wlan_ip(ifaces[i].address, ifaces[i].netmask));
        EXPECT_EQ(ifaces[i].broadcast & ~ifaces[i].netmask, ~ifaces[i].netmask);
        if (i > 0) {
            EXPECT_LE(ifaces[i].score, ifaces[i - 1].score);
        }
        for (int j = 0; j < i; j++) {
            EXPECT_NE(ifaces[i].address, ifaces[j].address);
        }
    }
    char text[16];
    EXPECT_EQ(netplay_wlan_local_ip(text, sizeof text), n > 0 ? 1 : 0);
    EXPECT_EQ(netplay_wlan_local_ip(text, 15), 0);
    netplay_interface_hooks_set_defaults();
}

// ---------------------------------------------------------------------------
struct code_case {
    uint32_t last_byte, port, code;
};

TEST(RoomCodes, StandForLastByteAndLobbyPort) {
    for (const code_case& c : {code_case{23, 27888, 2276}, code_case{23, 27890, 2278}, code_case{23, 27930, 2276},
                               code_case{23, 27926, 2276 + 38}, code_case{0, 27888, 1379}, code_case{255, 27926, 1362}}) {
        EXPECT_EQ(lan_room_code_of(c.last_byte, c.port), c.code) << c.last_byte << ":" << c.port;
        uint32_t last = 0, port = 0;
        ASSERT_TRUE(lan_room_code_decode(c.code, &last, &port));
        EXPECT_EQ(last, c.last_byte);
        EXPECT_EQ(port, c.port == 27930 ? 27888u : c.port); // offsets above 38 count as 0
    }
}

TEST(RoomCodes, CodesBeyondTheLastHostAreNone) {
    uint32_t last, port;
    for (uint32_t code = 1363; code <= 1378; code++) {
        EXPECT_FALSE(lan_room_code_decode(code, &last, &port)) << code;
    }
    EXPECT_FALSE(lan_room_code_decode(10000, &last, &port));
    EXPECT_TRUE(lan_room_code_decode(1362, &last, &port));
    EXPECT_TRUE(lan_room_code_decode(1379, &last, &port));
}

TEST(RoomCodes, GeneratedTextHasFourDigits) {
    char text[5];
    ASSERT_TRUE(netplay_room_code_generate(27888, text, sizeof text));
    EXPECT_EQ(std::strlen(text), 4u);
    EXPECT_EQ((uint32_t)std::atoi(text), lan_room_code(27888));
    EXPECT_FALSE(netplay_room_code_generate(27888, text, 4));
}

// ---------------------------------------------------------------------------
TEST(Datagrams, QueryAndAnswerCarryTheRoom) {
    uint8_t q[LAN_DATAGRAM];
    lan_query_build(q, 0xA1B2C3D4u, LAN_QUERY_ROOM_CODE);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(q), 8), "SKQY0042");
    EXPECT_EQ(q[8], 0xA1);
    EXPECT_EQ(q[11], 0xD4);
    uint32_t flags = 9;
    ASSERT_TRUE(lan_query_parse(q, sizeof q, &flags));
    EXPECT_EQ(flags, 1u);

    const lan_room own = room_of(27890, 200, 75, 8, 12, 2278, 0);
    uint8_t a[LAN_DATAGRAM];
    lan_answer_build(a, 0xA1B2C3D4u, &own, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a), 8), "SKRM0042");
    lan_room got{};
    ASSERT_TRUE(lan_answer_parse(a, sizeof a, 0xA1B2C3D4u, &got, 99));
    EXPECT_EQ(got.port, 27890u);
    EXPECT_EQ(got.car, 200u);
    EXPECT_EQ(got.track, 75u);
    EXPECT_EQ(got.laps, 8u);
    EXPECT_EQ(got.delay, 12u);
    EXPECT_EQ(got.code, 2278u);
    EXPECT_EQ(got.players, 1u); // a count of 0 travels as 1

    // Without the code byte the answer carries neither; the code comes from the sender.
    lan_answer_build(a, 7, &own, 0);
    ASSERT_TRUE(lan_answer_parse(a, sizeof a, 7, &got, 23));
    EXPECT_EQ(got.code, 2278u);
    EXPECT_EQ(got.players, 1u);
}

struct bad_datagram {
    const char* what;
    int offset; // -1: the length is changed instead
    uint32_t value;
    bool query;
};
SK_PRINT_CASE(bad_datagram, what)

class DatagramRefused : public ::testing::TestWithParam<bad_datagram> {};

TEST_P(DatagramRefused, IsIgnored) {
    const bad_datagram& c = GetParam();
    uint8_t b[LAN_DATAGRAM + 1] = {};
    size_t length = LAN_DATAGRAM;
    const lan_room own = room_of(27888, 1, 2, 3, 4, 5, 2);
    if (c.query)
        lan_query_build(b, 5, 1);
    else
        lan_answer_build(b, 5, &own, 1);
    if (c.offset < 0)
        length = c.value;
    else if (c.offset < 8 || (c.offset >= 12 && c.query))
        b[c.offset] = (uint8_t)c.value;
    else {
        b[c.offset] = (uint8_t)(c.value >> 24);
        b[c.offset + 1] = (uint8_t)(c.value >> 16);
        b[c.offset + 2] = (uint8_t)(c.value >> 8);
        b[c.offset + 3] = (uint8_t)c.value;
    }
    uint32_t flags;
    lan_room got;
    if (c.query)
        EXPECT_FALSE(lan_query_parse(b, length, &flags));
    else
        EXPECT_FALSE(lan_answer_parse(b, length, 5, &got, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DatagramRefused,
    ::testing::Values(bad_datagram{"query short", -1, 39, true}, bad_datagram{"query long", -1, 41, true},
                      bad_datagram{"query tag", 3, 'X', true}, bad_datagram{"query flag 2", 12, 2, true},
                      bad_datagram{"query tail", 39, 1, true}, bad_datagram{"answer short", -1, 39, false},
                      bad_datagram{"answer tag", 0, 'X', false}, bad_datagram{"answer nonce", 8, 6, false},
                      bad_datagram{"port 0", 12, 0, false}, bad_datagram{"port 65535", 12, 65535, false},
                      bad_datagram{"car 256", 16, 256, false}, bad_datagram{"track 76", 20, 76, false},
                      bad_datagram{"laps 0", 24, 0, false}, bad_datagram{"laps 9", 24, 9, false},
                      bad_datagram{"delay 13", 28, 13, false}, bad_datagram{"code 10001", 32, 10001, false},
                      bad_datagram{"players 7", 36, 7, false}));

struct beacon_case {
    const char* what;
    const char* address;
    uint32_t port;
    int64_t age_ms; // negative: written after now
    size_t length;
    bool valid;
    const char* seen_as;
};
SK_PRINT_CASE(beacon_case, what)

class BeaconBytes : public ::testing::TestWithParam<beacon_case> {};

TEST_P(BeaconBytes, AreTakenOnlyFreshAndWhole) {
    const beacon_case& c = GetParam();
    const uint64_t now = 1000000;
    std::string bytes = beacon_bytes(c.address, c.port, (uint64_t)((int64_t)now - c.age_ms));
    bytes.resize(c.length, '\0');
    lan_room got{};
    ASSERT_EQ(lan_beacon_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now, &got), c.valid ? 1 : 0);
    if (c.valid) {
        EXPECT_STREQ(got.address, c.seen_as);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BeaconBytes,
    ::testing::Values(beacon_case{"fresh", "10.0.0.7", 27890, 0, 104, true, "10.0.0.7"},
                      beacon_case{"twenty seconds", "10.0.0.7", 27890, 20000, 104, true, "10.0.0.7"},
                      beacon_case{"stale", "10.0.0.7", 27890, 25000, 104, false, ""},
                      beacon_case{"from before a restart", "10.0.0.7", 27890, -5000, 104, false, ""},
                      beacon_case{"empty address", "", 27890, 0, 104, true, "127.0.0.1"},
                      beacon_case{"no address", "../../etc", 27890, 0, 104, false, ""},
                      beacon_case{"port 0", "10.0.0.7", 0, 0, 104, false, ""},
                      beacon_case{"short", "10.0.0.7", 27890, 0, 103, false, ""},
                      beacon_case{"long", "10.0.0.7", 27890, 0, 105, false, ""}));

// ---------------------------------------------------------------------------
// Hosting and searching on loopback.

TEST_F(Discovery, HostRefusesSettingsOutOfRange) {
    struct {
        uint32_t port, car, track, laps, delay;
    } bad[] = {{0, 0, 0, 3, 2}, {65535, 0, 0, 3, 2}, {27888, 256, 0, 3, 2}, {27888, 0, 76, 3, 2},
               {27888, 0, 0, 0, 2}, {27888, 0, 0, 9, 2}, {27888, 0, 0, 3, 13}};
    for (const auto& b : bad) {
        EXPECT_EQ(netplay_discovery_host(b.port, b.car, b.track, b.laps, b.delay), 0);
        EXPECT_STREQ(netplay_discovery_error(), "LAN discovery: invalid room settings");
    }
    EXPECT_EQ(read_file_or_missing(private_beacon()), "<missing>");
}

TEST_F(Discovery, HostReportsABusyDiscoveryPort) {
    // Another program's socket, which does not share its port, is the discovery port.
    platform_socket taken = platform_socket_udp();
    platform_endpoint at{{0, 0, 0, 0}, 0};
    ASSERT_EQ(platform_socket_bind(taken, &at), 0);
    ASSERT_EQ(platform_socket_local_endpoint(taken, &at), 0);
    netplay_discovery_port = at.port;
    EXPECT_EQ(netplay_discovery_host(27888, 1, 2, 3, 2), 0);
    EXPECT_STREQ(netplay_discovery_error(), "LAN discovery: UDP 27887 unavailable; use JOIN BY IP");
    // The failure leaves nothing behind: on a port it can have, the host opens.
    netplay_discovery_port = (uint16_t)discovery.port;
    EXPECT_EQ(netplay_discovery_host(27888, 1, 2, 3, 2), 1);
    EXPECT_STREQ(netplay_discovery_error(), "");
    platform_socket_close(taken);
}

// A host in a second process answers a search over loopback; the room carries its settings
// and code, and its beacon makes the same room.
TEST_F(Discovery, SearchFindsAHostOnLoopback) {
    child_process host;
    ASSERT_TRUE(host.start([](line_channel& ch) {
        if (!netplay_discovery_host(27890, 17, 5, 4, 3)) return 1;
        char code[8];
        netplay_room_code_generate(27890, code, sizeof code);
        ch.send(code);
        std::string line;
        const uint64_t start = platform_monotonic_ms();
        while (platform_monotonic_ms() - start < (uint64_t)WAIT_MS && !ch.receive(&line, 2)) netplay_discovery_poll();
        netplay_discovery_close();
        return 0;
    }));
    std::string code;
    ASSERT_TRUE(host.channel.receive(&code, WAIT_MS));
    ASSERT_EQ(netplay_discovery_search(), 1);
    EXPECT_EQ((int)lan_discovery.searching, 1);
    ASSERT_TRUE(poll_search_until([] { return listed(nullptr, 4) >= 1; }));
    lan_room rooms[4];
    ASSERT_EQ(listed(rooms, 4), 1);
    EXPECT_STREQ(rooms[0].address, "127.0.0.1");
    EXPECT_EQ(rooms[0].port, 27890u);
    EXPECT_EQ(rooms[0].car, 17u);
    EXPECT_EQ(rooms[0].track, 5u);
    EXPECT_EQ(rooms[0].laps, 4u);
    EXPECT_EQ(rooms[0].delay, 3u);
    EXPECT_EQ(rooms[0].players, 1u);
    EXPECT_EQ(std::to_string(rooms[0].code), std::to_string(std::atoi(code.c_str())));
    EXPECT_EQ(listed(rooms, 0), 0);
    host.channel.send("end");
    EXPECT_EQ(host.wait(WAIT_MS), 0);
}

// The test answers by hand: a fifth room is dropped, an answer replaces its room, answers
// to another search or out of range are ignored, and the search ends at its deadline with
// its rooms kept.
TEST_F(Discovery, RoomListHoldsFourAndReplacesByAddressAndPort) {
    uint64_t& clock = fake_now;
    clock = 5000;
    netplay_discovery_clock = fake_clock;
    // The answering socket is the discovery port.
    platform_socket fake = platform_socket_udp();
    platform_endpoint at{{127, 0, 0, 1}, 0};
    ASSERT_EQ(platform_socket_bind(fake, &at), 0);
    ASSERT_EQ(platform_socket_local_endpoint(fake, &at), 0);
    netplay_discovery_port = at.port;

    ASSERT_EQ(netplay_discovery_search(), 1);
    ASSERT_EQ(platform_socket_ready(fake, 0, WAIT_MS), 1);
    uint8_t q[128];
    platform_endpoint from{};
    ASSERT_EQ(platform_socket_recvfrom(fake, q, sizeof q, &from), LAN_DATAGRAM);
    uint32_t flags = 0;
    ASSERT_TRUE(lan_query_parse(q, LAN_DATAGRAM, &flags));
    EXPECT_EQ(flags, 1u);
    const uint32_t nonce = (uint32_t)q[8] << 24 | (uint32_t)q[9] << 16 | (uint32_t)q[10] << 8 | q[11];

    auto answer = [&](uint32_t port, uint32_t car, uint32_t answer_nonce = 0, uint32_t laps = 3) {
        uint8_t a[LAN_DATAGRAM];
        const lan_room r = room_of(port, car, 1, laps, 2, 4321, 2);
        lan_answer_build(a, answer_nonce ? answer_nonce : nonce, &r, 1);
        platform_socket_sendto(fake, a, sizeof a, &from);
    };
    for (uint32_t p = 30001; p <= 30005; p++) answer(p, p - 30000);
    answer(30006, 1, nonce + 1); // another search's
    answer(30007, 1, 0, 9);      // laps out of range
    const uint8_t junk[41] = {'S', 'K', 'R', 'M', '0', '0', '4', '2'};
    platform_socket_sendto(fake, junk, sizeof junk, &from);
    platform_sleep_ms(50);
    netplay_discovery_poll();
    lan_room rooms[5];
    ASSERT_EQ(listed(rooms, 5), 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(rooms[i].port, 30001u + (uint32_t)i);
        EXPECT_STREQ(rooms[i].address, "127.0.0.1");
        EXPECT_EQ(rooms[i].code, 4321u);
        EXPECT_EQ(rooms[i].players, 2u);
    }
    answer(30002, 77);
    platform_sleep_ms(50);
    netplay_discovery_poll();
    ASSERT_EQ(listed(rooms, 5), 4);
    EXPECT_EQ(rooms[1].port, 30002u);
    EXPECT_EQ(rooms[1].car, 77u);

    // Queries go out every 400 ms, and the search ends after three seconds.
    clock += 399;
    netplay_discovery_poll();
    EXPECT_EQ(platform_socket_ready(fake, 0, 50), 0);
    clock += 1;
    netplay_discovery_poll();
    EXPECT_EQ(platform_socket_ready(fake, 0, WAIT_MS), 1);
    clock = 5000 + LAN_SEARCH_MS;
    netplay_discovery_poll();
    EXPECT_EQ((int)lan_discovery.searching, 0);
    EXPECT_EQ(listed(rooms, 5), 4);
    platform_socket_close(fake);
}

// ---------------------------------------------------------------------------
// Beacons.

TEST_F(Discovery, BeaconLivesInThePrivateFolderAndIsReadAsLoopback) {
    char primary[4096], copy[4096];
    lan_beacon_paths(primary, copy, sizeof primary);
    EXPECT_EQ(std::string(primary), private_beacon());
    EXPECT_EQ(std::string(copy), LAN_BEACON_FILE);

    ASSERT_EQ(netplay_discovery_host(27893, 8, 9, 2, 1), 1);
    struct stat st;
    ASSERT_EQ(::lstat(private_beacon().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(private_beacon()).size(), sizeof(lan_room));
    EXPECT_EQ(read_file(work_beacon()).size(), sizeof(lan_room));

    // Another copy of the program on this machine finds the room through the beacon alone
    // (the host answers no query here: its socket is not polled).
    child_process reader;
    ASSERT_TRUE(reader.start([](line_channel& ch) {
        char address[64] = {};
        uint32_t port = 0;
        if (!find_room(nullptr, address, sizeof address, &port)) return 1;
        ch.send(std::string(address) + ":" + std::to_string(port));
        return 0;
    }));
    std::string line;
    ASSERT_TRUE(reader.channel.receive(&line, WAIT_MS));
    EXPECT_EQ(line, "127.0.0.1:27893");
    EXPECT_EQ(reader.wait(WAIT_MS), 0);

    netplay_discovery_close();
    EXPECT_EQ(read_file_or_missing(private_beacon()), "<missing>");
    EXPECT_EQ(read_file_or_missing(work_beacon()), "<missing>");
}

// With a room hosted on this machine, another copy of the program that types a code finds
// this room only by its own code (or by asking for any room): a code of another room that
// nobody answers gives nothing, not the machine's own room.
TEST_F(Discovery, ATypedCodeOfAnotherRoomIsNotTheMachinesOwn) {
    ASSERT_EQ(netplay_discovery_host(27893, 8, 9, 2, 1), 1);
    char own[8], other[8];
    std::snprintf(own, sizeof own, "%04u", lan_room_code(27893));
    std::snprintf(other, sizeof other, "%04u", lan_room_code_of(77, 27894));
    ASSERT_STRNE(own, other);
    const struct {
        const char* typed;
        const char* found; // "": nothing
    } cases[] = {{own, "127.0.0.1:27893"}, {nullptr, "127.0.0.1:27893"}, {other, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "any");
        child_process reader;
        const char* typed = c.typed;
        ASSERT_TRUE(reader.start([typed](line_channel& ch) {
            char address[64] = {};
            uint32_t port = 0;
            if (!find_room(typed, address, sizeof address, &port)) ch.send("");
            else ch.send(std::string(address) + ":" + std::to_string(port));
            return 0;
        }));
        std::string line = "unset";
        ASSERT_TRUE(reader.channel.receive(&line, WAIT_MS));
        EXPECT_EQ(line, c.found);
        EXPECT_EQ(reader.wait(WAIT_MS), 0);
    }
    netplay_discovery_close();
}

TEST_F(Discovery, SharedRuntimeFolderIsNotUsed) {
    ASSERT_EQ(::chmod(runtime.c_str(), 0777), 0);
    char primary[4096], copy[4096];
    lan_beacon_paths(primary, copy, sizeof primary);
    EXPECT_EQ(std::string(primary), LAN_BEACON_FILE);
    platform_env_set("XDG_RUNTIME_DIR", "relative/run", 1);
    lan_beacon_paths(primary, copy, sizeof primary);
    EXPECT_EQ(std::string(primary), LAN_BEACON_FILE);
    ASSERT_EQ(netplay_discovery_host(27888, 1, 2, 3, 2), 1);
    EXPECT_EQ(read_file(work_beacon()).size(), sizeof(lan_room));
}

TEST_F(Discovery, StaleBeaconIsIgnored) {
    ASSERT_TRUE(write_file(private_beacon(), beacon_bytes("", 27895, platform_monotonic_ms() - 25000)));
    ASSERT_EQ(::chmod(private_beacon().c_str(), 0600), 0);
    char address[64];
    uint32_t port = 0;
    EXPECT_EQ(find_room(nullptr, address, sizeof address, &port), 0);
    ASSERT_TRUE(write_file(private_beacon(), beacon_bytes("", 27895, platform_monotonic_ms())));
    EXPECT_EQ(find_room(nullptr, address, sizeof address, &port), 1);
    EXPECT_STREQ(address, "127.0.0.1");
    EXPECT_EQ(port, 27895u);
}

// A link in a beacon's place is neither written through nor read; the file it names stays.
TEST_F(Discovery, LinkedBeaconIsNeitherWrittenThroughNorRead) {
    const std::string victim = dir.put("victim.txt", "keep me");
    const std::string planted = dir.put("planted.dat", beacon_bytes("10.9.9.9", 31000, platform_monotonic_ms()));
    ASSERT_EQ(::symlink(planted.c_str(), private_beacon().c_str()), 0);
    char address[64];
    uint32_t port = 0;
    EXPECT_EQ(find_room(nullptr, address, sizeof address, &port), 0);

    ASSERT_EQ(::unlink(private_beacon().c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), private_beacon().c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), work_beacon().c_str()), 0);
    ASSERT_EQ(netplay_discovery_host(27888, 1, 2, 3, 2), 1);
    EXPECT_EQ(read_file(victim), "keep me");
    struct stat st;
    ASSERT_EQ(::lstat(private_beacon().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    netplay_discovery_close(); // the links are no beacons of ours: they stay
    EXPECT_EQ(::lstat(work_beacon().c_str(), &st), 0);
    EXPECT_EQ(read_file(victim), "keep me");
}

// Another user's file in a beacon's place is neither read nor replaced.
TEST_F(Discovery, ForeignBeaconIsNeitherWrittenNorRead) {
    const std::string bytes = beacon_bytes("", 31001, platform_monotonic_ms());
    ASSERT_TRUE(write_file(private_beacon(), bytes));
    if (::chown(private_beacon().c_str(), 65534, 65534) != 0) GTEST_SKIP() << "no file of another user can be made here";
    char address[64];
    uint32_t port = 0;
    EXPECT_EQ(find_room(nullptr, address, sizeof address, &port), 0);
    ASSERT_EQ(netplay_discovery_host(27888, 1, 2, 3, 2), 1);
    EXPECT_EQ(read_file(private_beacon()), bytes);
    netplay_discovery_close();
    EXPECT_EQ(read_file(private_beacon()), bytes);
}

// ---------------------------------------------------------------------------
// Typed codes with nothing to find (loopback only: the waiting searches find no host).

struct parse_case {
    const char* text;
    int result;
    const char* address; // null: not checked
    uint32_t port_in, port_out;
};

TEST_F(Discovery, TypedCodesGiveAnAddressOrNothing) {
    char mask[16], mask_port[16];
    std::snprintf(mask, sizeof mask, "%08X", ip4(192, 168, 4, 77) ^ LAN_HEX_CODE_MASK);
    std::snprintf(mask_port, sizeof mask_port, "%08x%04x", ip4(10, 1, 2, 3) ^ LAN_HEX_CODE_MASK, 27901u);
    const std::string dashed = std::string(mask).substr(0, 4) + "-" + std::string(mask).substr(4);
    char zero_port[16];
    std::snprintf(zero_port, sizeof zero_port, "%08X0000", ip4(10, 1, 2, 3) ^ LAN_HEX_CODE_MASK);
    const parse_case cases[] = {
        {"ANY", 1, "127.0.0.1", 0, 27888},
        {"  auto", 1, "127.0.0.1", 5000, 5000},
        {"", 1, "127.0.0.1", 0, 27888},
        {"192.168.1.5:27900", 1, "192.168.1.5", 0, 27900},
        {"192.168.1.5", 1, "192.168.1.5", 4000, 4000},
        {"192.168.1.5:0", 0, nullptr, 0, 0},
        {"192.168.1.5:65535", 0, nullptr, 0, 0},
        {"192.168.1.5:27x", 0, nullptr, 0, 0},
        {mask, 1, "192.168.4.77", 0, 0},
        {dashed.c_str(), 1, "192.168.4.77", 0, 0},
        {mask_port, 1, "10.1.2.3", 0, 27901},
        {zero_port, 0, nullptr, 0, 0},
        {"12345", 0, nullptr, 0, 0},
        {"ABCD", 0, nullptr, 0, 0},
        {"XYZ", 0, nullptr, 0, 0},
        {"1363", 0, nullptr, 0, 0},
        {"0123456789ABCDEF0123456", 0, nullptr, 0, 0},
    };
    for (const parse_case& c : cases) {
        char address[64] = "unchanged";
        uint32_t port = c.port_in;
        EXPECT_EQ(netplay_room_code_parse(c.text, address, sizeof address, &port), c.result) << c.text;
        if (c.address) {
            EXPECT_STREQ(address, c.address) << c.text;
            EXPECT_EQ(port, c.port_out) << c.text;
        }
    }
    char small[15];
    EXPECT_EQ(netplay_room_code_parse("1.2.3.4", small, sizeof small, nullptr), 0);
    char address[16];
    EXPECT_EQ(netplay_room_code_parse("123.123.123.123.4:80", address, sizeof address, nullptr), 0);
}

// A four-digit code that no host answers is decoded onto this machine's own /24.
TEST_F(Discovery, UnansweredCodeIsDecodedOntoTheOwnNetwork) {
    lan_iface ifaces[LAN_IFACES_MAX];
    const int n = enumerate_wlan_ifaces(ifaces);
    char address[64];
    uint32_t port = 0;
    ASSERT_EQ(netplay_room_code_parse("22-78", address, sizeof address, &port), 1);
    EXPECT_EQ(port, 27890u);
    uint8_t a[4];
    ASSERT_TRUE(platform_parse_ipv4(address, a));
    EXPECT_EQ(a[3], 23);
    if (n > 0) {
        EXPECT_EQ(ip4(a[0], a[1], a[2], 0), ifaces[0].address & 0xFFFFFF00u);
    }
    // Last byte 1 with no usable interface is this machine itself.
    const uint32_t one = lan_room_code_of(1, 27888);
    char text[8];
    std::snprintf(text, sizeof text, "%04u", one);
    ASSERT_EQ(netplay_room_code_parse(text, address, sizeof address, &port), 1);
    if (n == 0) {
        EXPECT_STREQ(address, "127.0.0.1");
    }
}

// ---------------------------------------------------------------------------
// Between two network namespaces.

// Each side of a namespace test: a private runtime folder and working folder of its own
// (both sides share the file system), every road, the addresses of the host's name left
// out (the machine's own would outrank the namespace's).
void side_setup(temp_dir& dir, working_folder& work) {
    work.enter(dir.path);
    const std::string run = dir.file("run");
    ::mkdir(run.c_str(), 0700);
    platform_env_set("XDG_RUNTIME_DIR", run.c_str(), 1);
    netplay_discovery_set_defaults();
    netplay_interface_hooks.host_addresses = [](uint8_t(*)[4], int) { return 0; };
}

#define SIDE_CHECK(cond)                                                                        \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            std::fprintf(stderr, "%s:%d: %s failed (%s)\n", __FILE__, __LINE__, #cond,            \
                         netplay_discovery_error());                                            \
            return __LINE__;                                                                    \
        }                                                                                       \
    } while (0)

// The host side: hosts each port given, each in a process of its own, answering until it is
// told "end"; "car P N" changes the car of the host of lobby port P. 0 when all went well.
int host_side(line_channel& to_b, std::vector<uint32_t> ports) {
    temp_dir dir;
    working_folder work;
    side_setup(dir, work);
    std::vector<std::unique_ptr<child_process>> hosts;
    for (uint32_t port : ports) {
        hosts.emplace_back(new child_process);
        if (!hosts.back()->start([port](line_channel& ch) {
                if (!netplay_discovery_host(port, 7, 3, 5, 2)) return 1;
                ch.send("hosting");
                const uint64_t start = platform_monotonic_ms();
                while (platform_monotonic_ms() - start < (uint64_t)WAIT_MS) {
                    netplay_discovery_poll();
                    std::string line;
                    if (ch.receive(&line, 2)) {
                        if (line == "end") break;
                        if (line.rfind("car ", 0) == 0) netplay_discovery_update(port, (uint32_t)std::atoi(line.c_str() + 4), 3, 5, 2);
                    }
                }
                netplay_discovery_close();
                return 0;
            }))
            return 1;
        SIDE_CHECK(hosts.back()->channel.expect("hosting", WAIT_MS));
    }
    char code[8];
    netplay_room_code_generate(ports[0], code, sizeof code);
    to_b.send(std::string("code ") + code);
    int failed = 0;
    for (;;) {
        std::string line;
        if (!to_b.receive(&line, WAIT_MS)) return 2;
        if (line == "end") break;
        unsigned port = 0, car = 0;
        if (std::sscanf(line.c_str(), "car %u %u", &port, &car) == 2) {
            for (size_t i = 0; i < ports.size(); i++) {
                if (ports[i] == port) hosts[i]->channel.send("car " + std::to_string(car));
            }
        }
        if (line == "close")
            for (auto& h : hosts) h->channel.send("end");
    }
    for (auto& h : hosts) {
        h->channel.send("end");
        if (h->wait(WAIT_MS) != 0) failed = 3;
    }
    return failed;
}

std::string expect_code(line_channel& to_a) {
    std::string line;
    if (!to_a.receive(&line, WAIT_MS) || line.rfind("code ", 0) != 0) return "";
    return line.substr(5);
}

void check_namespaces(const netns_result& r) {
    if (r.skipped) GTEST_SKIP() << r.reason;
    EXPECT_EQ(r.a, 0) << r.reason;
    EXPECT_EQ(r.b, 0) << r.reason;
}

// A search by one road only finds the host on the other side, by its address there.
TEST(DiscoveryNamespaces, RoomFoundByBroadcastMulticastAndSweep) {
    const netns_result r = netns_run([](line_channel& to_b) { return host_side(to_b, {27890}); },
                                     [](line_channel& to_a) {
                                         temp_dir dir;
                                         working_folder work;
                                         side_setup(dir, work);
                                         SIDE_CHECK(!expect_code(to_a).empty());
                                         for (uint32_t road : {LAN_ROUTE_BROADCAST, LAN_ROUTE_MULTICAST, LAN_ROUTE_SWEEP}) {
                                             netplay_discovery_routes = road;
                                             SIDE_CHECK(netplay_discovery_search() == 1);
                                             SIDE_CHECK(poll_search_until([] { return listed(nullptr, 4) > 0; }));
                                             lan_room room;
                                             SIDE_CHECK(listed(&room, 1) == 1);
                                             SIDE_CHECK(std::string(room.address) == NETNS_A_ADDRESS);
                                             SIDE_CHECK(room.port == 27890 && room.car == 7 && room.laps == 5);
                                             netplay_discovery_close();
                                         }
                                         // Loopback alone reaches nothing across the namespaces.
                                         netplay_discovery_routes = LAN_ROUTE_LOOPBACK;
                                         SIDE_CHECK(netplay_discovery_search() == 1);
                                         SIDE_CHECK(!poll_search_until([] { return listed(nullptr, 4) > 0; }));
                                         to_a.send("end");
                                         return 0;
                                     });
    check_namespaces(r);
}

// Five hosts answer: four are listed, and a host's new answer replaces its own room.
TEST(DiscoveryNamespaces, FifthRoomDroppedAndAnswerReplacesItsRoom) {
    const netns_result r = netns_run(
        [](line_channel& to_b) { return host_side(to_b, {27888, 27889, 27890, 27891, 27892}); },
        [](line_channel& to_a) {
            temp_dir dir;
            working_folder work;
            side_setup(dir, work);
            SIDE_CHECK(!expect_code(to_a).empty());
            netplay_discovery_routes = LAN_ROUTE_BROADCAST;
            SIDE_CHECK(netplay_discovery_search() == 1);
            const bool four = poll_search_until([] { return listed(nullptr, 5) == 4; });
            if (!four) {
                lan_room seen[4];
                const int n = listed(seen, 4);
                for (int i = 0; i < n; i++) std::fprintf(stderr, "room %s:%u\n", seen[i].address, seen[i].port);
            }
            SIDE_CHECK(four);
            // Let every host answer a second burst: the list stays at four.
            const uint64_t start = platform_monotonic_ms();
            while (platform_monotonic_ms() - start < 900) {
                netplay_discovery_poll();
                platform_sleep_ms(5);
            }
            lan_room rooms[5];
            SIDE_CHECK(listed(rooms, 5) == 4);
            static uint32_t changed;
            changed = rooms[1].port;
            SIDE_CHECK(rooms[1].car == 7);
            to_a.send("car " + std::to_string(changed) + " 99");
            SIDE_CHECK(poll_search_until([] {
                lan_room list[4];
                const int n = listed(list, 4);
                for (int i = 0; i < n; i++) {
                    if (list[i].port == changed && list[i].car == 99) return n == 4 && i == 1;
                }
                return false;
            }));
            to_a.send("end");
            return 0;
        });
    check_namespaces(r);
}

// The host's code typed on the other side gives its address and port: found while it is
// hosting, decoded once it is gone; codes that stand for no host are refused.
TEST(DiscoveryNamespaces, CodesRoundTripToTheHostsAddressAndPort) {
    const netns_result r = netns_run([](line_channel& to_b) { return host_side(to_b, {27891}); },
                                     [](line_channel& to_a) {
                                         temp_dir dir;
                                         working_folder work;
                                         side_setup(dir, work);
                                         const std::string code = expect_code(to_a);
                                         SIDE_CHECK(code.size() == 4);
                                         uint8_t a[4];
                                         platform_parse_ipv4(NETNS_A_ADDRESS, a);
                                         SIDE_CHECK((uint32_t)std::atoi(code.c_str()) == lan_room_code_of(a[3], 27891));
                                         char address[64];
                                         uint32_t port = 0;
                                         SIDE_CHECK(find_room(code.c_str(), address, sizeof address, &port) == 1);
                                         SIDE_CHECK(std::string(address) == NETNS_A_ADDRESS && port == 27891);
                                         port = 0;
                                         SIDE_CHECK(netplay_room_code_parse(code.c_str(), address, sizeof address, &port) == 1);
                                         SIDE_CHECK(std::string(address) == NETNS_A_ADDRESS && port == 27891);
                                         to_a.send("close");
                                         platform_sleep_ms(100);
                                         port = 0;
                                         SIDE_CHECK(netplay_room_code_parse(code.c_str(), address, sizeof address, &port) == 1);
                                         SIDE_CHECK(std::string(address) == NETNS_A_ADDRESS && port == 27891);
                                         SIDE_CHECK(netplay_room_code_parse("1370", address, sizeof address, &port) == 0);
                                         SIDE_CHECK(find_room(code.c_str(), address, sizeof address, &port) == 0);
                                         // The host's name is looked up inside the namespace only.
                                         netplay_interface_hooks_set_defaults();
                                         lan_iface ifaces[LAN_IFACES_MAX];
                                         SIDE_CHECK(enumerate_wlan_ifaces(ifaces) >= 1);
                                         to_a.send("end");
                                         return 0;
                                     });
    check_namespaces(r);
}


// A stranger on the host's network (a second address of A's, 10.211.0.3) answers the sweep's
// query first, with the host's code and lobby port; the host comes after it. The typed code
// gives the host's address, never the stranger's, which answered first.
TEST(DiscoveryNamespaces, AStrangerWhoAnswersFirstWithTheCodeDoesNotTakeTheJoiner) {
    constexpr uint32_t kPort = 27891;
    const netns_result r = netns_run(
        [](line_channel& to_b) {
            temp_dir dir;
            working_folder work;
            side_setup(dir, work);
            std::string out;
            SIDE_CHECK(run_command("PATH=/usr/sbin:/sbin:/usr/bin:/bin ip addr add 10.211.0.3/24 dev va", &out) == 0);
            uint8_t a[4];
            platform_parse_ipv4(NETNS_A_ADDRESS, a);
            const uint32_t code = lan_room_code_of(a[3], kPort);
            child_process stranger, host;
            SIDE_CHECK(stranger.start([code](line_channel& ch) {
                platform_socket s = platform_socket_udp();
                platform_endpoint at{{10, 211, 0, 3}, LAN_DISCOVERY_PORT};
                if (platform_socket_set_reuse_address(s) != 0 || platform_socket_bind(s, &at) != 0) return 1;
                ch.send("answering");
                const uint64_t start = platform_monotonic_ms();
                while (platform_monotonic_ms() - start < (uint64_t)WAIT_MS) {
                    std::string line;
                    if (ch.receive(&line, 2) && line == "end") break;
                    if (platform_socket_ready(s, 0, 5) != 1) continue;
                    uint8_t q[128];
                    platform_endpoint from{};
                    uint32_t flags;
                    const long n = platform_socket_recvfrom(s, q, sizeof q, &from);
                    if (n < 0 || !lan_query_parse(q, (size_t)n, &flags)) continue;
                    const lan_room room = room_of(kPort, 7, 3, 5, 2, code, 1);
                    uint8_t answer[LAN_DATAGRAM];
                    lan_answer_build(answer, lan_query_nonce(q), &room, flags);
                    platform_socket_sendto(s, answer, sizeof answer, &from);
                }
                platform_socket_close(s);
                return 0;
            }));
            SIDE_CHECK(stranger.channel.expect("answering", WAIT_MS));
            to_b.send("code " + std::to_string(code));
            SIDE_CHECK(to_b.expect("host", WAIT_MS));
            SIDE_CHECK(host.start([](line_channel& ch) {
                if (!netplay_discovery_host(kPort, 7, 3, 5, 2)) return 1;
                ch.send("hosting");
                const uint64_t start = platform_monotonic_ms();
                std::string line;
                while (platform_monotonic_ms() - start < (uint64_t)WAIT_MS && !(ch.receive(&line, 2) && line == "end"))
                    netplay_discovery_poll();
                netplay_discovery_close();
                return 0;
            }));
            SIDE_CHECK(host.channel.expect("hosting", WAIT_MS));
            to_b.send("hosting");
            SIDE_CHECK(to_b.expect("end", WAIT_MS));
            for (child_process* c : {&stranger, &host}) {
                c->channel.send("end");
                SIDE_CHECK(c->wait(WAIT_MS) == 0);
            }
            return 0;
        },
        [](line_channel& to_a) {
            temp_dir dir;
            working_folder work;
            side_setup(dir, work);
            const std::string code = expect_code(to_a);
            SIDE_CHECK(!code.empty());
            char typed[8];
            std::snprintf(typed, sizeof typed, "%04u", (unsigned)std::atoi(code.c_str()));
            // The sweep reaches the stranger's address; the host, on every address, answers
            // the broadcasts too.
            netplay_discovery_routes = LAN_ROUTE_SWEEP | LAN_ROUTE_BROADCAST;
            SIDE_CHECK(netplay_discovery_search() == 1);
            auto listed_from = [](const char* address) {
                lan_room rooms[LAN_ROOMS_MAX];
                const int n = listed(rooms, LAN_ROOMS_MAX);
                for (int i = 0; i < n; i++)
                    if (std::string(rooms[i].address) == address) return true;
                return false;
            };
            SIDE_CHECK(poll_search_until([&] { return listed_from("10.211.0.3"); }));
            char address[64] = "";
            uint32_t port = 0;
            SIDE_CHECK(find_room(typed, address, sizeof address, &port) == 0);
            to_a.send("host");
            SIDE_CHECK(to_a.expect("hosting", WAIT_MS));
            SIDE_CHECK(poll_search_until([&] { return listed_from(NETNS_A_ADDRESS); }));
            SIDE_CHECK(find_room(typed, address, sizeof address, &port) == 1);
            SIDE_CHECK(std::string(address) == NETNS_A_ADDRESS && port == kPort);
            to_a.send("end");
            return 0;
        });
    check_namespaces(r);
}
} // namespace

namespace {
// The query a search sends on the loopback road, read by the test's socket on the discovery
// port (its nonce, and where the search's socket is), and answers the test sends back by hand
// from sockets of its own on loopback addresses.
struct hand_answers {
    platform_socket query_socket = platform_socket_udp();
    platform_endpoint searcher{};
    uint32_t nonce = 0;
    std::vector<platform_socket> from;
    // The query's socket, on a port of 127.0.0.1 that becomes the discovery port.
    bool listen(void) {
        platform_endpoint at{{127, 0, 0, 1}, 0};
        if (platform_socket_bind(query_socket, &at) != 0 || platform_socket_local_endpoint(query_socket, &at) != 0)
            return false;
        netplay_discovery_port = at.port;
        return true;
    }
    bool take_query(void) {
        uint8_t q[128];
        if (platform_socket_ready(query_socket, 0, WAIT_MS) != 1 ||
            platform_socket_recvfrom(query_socket, q, sizeof q, &searcher) != LAN_DATAGRAM)
            return false;
        nonce = (uint32_t)q[8] << 24 | (uint32_t)q[9] << 16 | (uint32_t)q[10] << 8 | q[11];
        return true;
    }
    // A socket of 127.0.0.last to answer from.
    platform_socket at(uint8_t last) {
        platform_socket s = platform_socket_udp();
        platform_endpoint a{{127, 0, 0, last}, 0};
        EXPECT_EQ(platform_socket_bind(s, &a), 0);
        from.push_back(s);
        return s;
    }
    void answer(platform_socket s, uint32_t port, uint32_t code) {
        uint8_t a[LAN_DATAGRAM];
        const lan_room r = room_of(port, 1, 1, 3, 2, code, 1);
        lan_answer_build(a, nonce, &r, 1);
        platform_socket_sendto(s, a, sizeof a, &searcher);
    }
    ~hand_answers() {
        platform_socket_close(query_socket);
        for (platform_socket s : from) platform_socket_close(s);
    }
};

// The number of times text occurs in s.
size_t lines_of(const std::string& s, const std::string& text) {
    size_t n = 0;
    for (size_t p = s.find(text); p != std::string::npos; p = s.find(text, p + 1)) n++;
    return n;
}

// A machine that answers every search with another room code comes first; the typed code
// still gives the real host, and a later answer with the typed code from elsewhere is logged
// once and ignored.
TEST_F(Discovery, ASpooferAnsweringWithAnotherCodeDoesNotCatchTheTypedOne) {
    hand_answers search;
    ASSERT_TRUE(search.listen());
    const platform_socket host = search.at(2), spoofer = search.at(1);
    ASSERT_EQ(lan_room_code_of(2, 27888), 1457u); // the host's code: 127.0.0.2, port 27888
    ASSERT_EQ(netplay_discovery_search(), 1);
    ASSERT_TRUE(search.take_query());
    search.answer(spoofer, 31001, 2222); // first, with its own code
    lan_room rooms[LAN_ROOMS_MAX];
    ASSERT_TRUE(poll_search_until([&] { return listed(rooms, LAN_ROOMS_MAX) == 1; }));
    // One room listed, of another code: the typed code is not it.
    char address[64] = "";
    uint32_t port = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(find_room("1457", address, sizeof address, &port), 0) << port;
    search.answer(host, 27888, 1457);     // the real host
    search.answer(spoofer, 31002, 1457); // then the typed code again
    ASSERT_TRUE(poll_search_until([&] { return listed(rooms, LAN_ROOMS_MAX) == 3; }));
    ASSERT_EQ(find_room("1457", address, sizeof address, &port), 1);
    EXPECT_STREQ(address, "127.0.0.2");
    EXPECT_EQ(port, 27888u);
    ASSERT_EQ(find_room("1457", address, sizeof address, &port), 1);
    EXPECT_EQ(port, 27888u);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines_of(log, "lan: another answer for room code 1457 (127.0.0.1 port 31002) ignored\n"), 1u) << log;
    EXPECT_EQ(lines_of(log, "lan: "), 1u) << log; // once a search
}

// A stranger on the network that answers a search first, with the typed code, from another
// address, or from the code's address with another port, does not take the joiner away: a
// code names its host's last address byte and lobby port, so only the answer from there (on
// the joiner's network; here this machine's own 127.0.0.0/24) is its room, and the others are
// logged once a search.
TEST_F(Discovery, ATypedCodeTakesOnlyTheAnswerFromTheAddressAndPortItNames) {
    hand_answers search;
    ASSERT_TRUE(search.listen());
    const platform_socket host = search.at(2), stranger = search.at(5);
    const uint32_t code = lan_room_code_of(2, 27890); // 127.0.0.2, port 27890
    char typed[8];
    std::snprintf(typed, sizeof typed, "%04u", code);
    ASSERT_EQ(netplay_discovery_search(), 1);
    ASSERT_TRUE(search.take_query());
    search.answer(stranger, 27890, code); // first: the code's port, another address
    search.answer(host, 27891, code);     // the code's address, another port
    lan_room rooms[LAN_ROOMS_MAX];
    ASSERT_TRUE(poll_search_until([&] { return listed(rooms, LAN_ROOMS_MAX) == 2; }));
    char address[64] = "";
    uint32_t port = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(find_room(typed, address, sizeof address, &port), 0) << address << ":" << port;
    search.answer(host, 27890, code); // the real host
    ASSERT_TRUE(poll_search_until([&] { return listed(rooms, LAN_ROOMS_MAX) == 3; }));
    ASSERT_EQ(find_room(typed, address, sizeof address, &port), 1);
    EXPECT_STREQ(address, "127.0.0.2");
    EXPECT_EQ(port, 27890u);
    // A typed code reads the same room.
    port = 0;
    ASSERT_EQ(netplay_room_code_parse(typed, address, sizeof address, &port), 1);
    EXPECT_STREQ(address, "127.0.0.2");
    EXPECT_EQ(port, 27890u);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines_of(log, std::string("lan: another answer for room code ") + typed + " (127.0.0.5 port 27890) ignored\n"),
              1u)
        << log;
    EXPECT_EQ(lines_of(log, "lan: "), 1u) << log;
}
} // namespace

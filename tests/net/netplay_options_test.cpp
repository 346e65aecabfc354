// The online options on the command line, the session record's queries, error reporting,
// the hash step and the broker settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_lobby.h"
#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_state.h"
#include "runtime/platform/env.h"
#include "runtime/shell/settings.h"
#include "tests/net/net_support.h"
#include "tests/support/param_print.h"
#include "tests/support/tempdir.h"

namespace {

// One command line and what parsing it should give. Where ok is false the test returns before it
// looks at mode, port, delay, address and rest, so the zeros and empty values in those rows stand
// for nothing and are not expected results.
struct parse_case {
    const char* name;
    std::vector<std::string> args; // after the program name
    bool ok;
    int32_t mode;
    uint32_t port, delay;
    const char* address;
    std::vector<std::string> rest; // what stays after the program name
};
SK_PRINT_CASE(parse_case, name)


const std::string kLong63(63, '1');
// Rows with 63 and with 64 characters are both refused, and with the same text, so a failing row
// tells that an address got through but not which check should have stopped it.
const std::string kLong64(64, '1');

// The number rows pin how digits are read. 4294967376 is 2^32 + 80, so a parser that let a 32-bit
// value wrap would take it as port 80; the row of 23 characters has leading zeros and is a true
// 80, so the length of the text is no ground to refuse it.
const parse_case kCases[] = {
    {"defaults", {}, true, 0, 27888, 2, "", {}},
    {"other arguments stay in order", {"a.exe", "-x", "b.big"}, true, 0, 27888, 2, "", {"a.exe", "-x", "b.big"}},
    {"host", {"--online-host"}, true, 1, 27888, 2, "", {}},
    {"join", {"--online-join", "10.1.2.3"}, true, 2, 27888, 2, "10.1.2.3", {}},
    {"every option among others",
     {"game.exe", "--online-port", "65535", "x", "--online-delay", "0", "--online-join", "127.0.0.1", "y"},
     true, 2, 65535, 0, "127.0.0.1", {"game.exe", "x", "y"}},
    {"port 1 and delay 12", {"--online-host", "--online-port", "1", "--online-delay", "12"}, true, 1, 1, 12, "", {}},
    {"port 65536", {"--online-port", "65536"}, false, 0, 0, 0, "", {}},
    {"port 0", {"--online-port", "0"}, false, 0, 0, 0, "", {}},
    {"port 12a", {"--online-port", "12a"}, false, 0, 0, 0, "", {}},
    {"port with a sign", {"--online-port", "+80"}, false, 0, 0, 0, "", {}},
    {"port empty", {"--online-port", ""}, false, 0, 0, 0, "", {}},
    {"port missing", {"--online-port"}, false, 0, 0, 0, "", {}},
    {"port of many digits", {"--online-port", "00000000000000000000080"}, true, 0, 80, 2, "", {}},
    {"port overflowing 32 bits", {"--online-port", "4294967376"}, false, 0, 0, 0, "", {}},
    {"delay 13", {"--online-delay", "13"}, false, 0, 0, 0, "", {}},
    {"delay empty", {"--online-delay", ""}, false, 0, 0, 0, "", {}},
    {"delay missing", {"--online-delay"}, false, 0, 0, 0, "", {}},
    {"host then join", {"--online-host", "--online-join", "1.2.3.4"}, false, 0, 0, 0, "", {}},
    {"join then host", {"--online-join", "1.2.3.4", "--online-host"}, false, 0, 0, 0, "", {}},
    {"host twice", {"--online-host", "--online-host"}, false, 0, 0, 0, "", {}},
    {"join without address", {"--online-join"}, false, 0, 0, 0, "", {}},
    {"join with 63 characters fails at the address check", {"--online-join", kLong63}, false, 0, 0, 0, "", {}},
    {"join with 64 characters", {"--online-join", kLong64}, false, 0, 0, 0, "", {}},
    {"join with three dotted numbers", {"--online-join", "10.1.2"}, false, 0, 0, 0, "", {}},
    {"join with a relay address", {"--online-join", "MQTT:S0123456789AB"}, false, 0, 0, 0, "", {}},
    {"unknown online option", {"--online-foo"}, false, 0, 0, 0, "", {}},
    {"bare online prefix", {"--online"}, false, 0, 0, 0, "", {}},
    {"a look-alike stays", {"-online-host", "--onlin"}, true, 0, 27888, 2, "", {"-online-host", "--onlin"}},
};

// The parameterised cases register as CommandLines/NetplayParse, while the plain TESTs further
// down register as NetplayParse. The shared name therefore does not mix two fixtures in one suite.
class NetplayParse : public ::testing::TestWithParam<parse_case> {};

TEST_P(NetplayParse, TakesOutOnlineOptions) {
    const parse_case& c = GetParam();
    // The strings own the bytes that argv points at, and the parser takes char*, so they have to
    // be writable. All of them are stored before the first pointer is taken, because a vector that
    // grows moves its strings and would leave earlier pointers dangling.
    std::vector<std::string> store = {"skarnel"};
    store.insert(store.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& s : store) argv.push_back(s.data());
    // The vector ends with a null as main's does, and argc is taken from store so that it does not
    // count it.
    argv.push_back(nullptr);
    int argc = (int)store.size();
    netplay_options o;
    // Filled with a pattern rather than zeros, so a field that the parser forgets to set shows up
    // as 0x55555555 instead of passing for a default of 0.
    std::memset(&o, 0x55, sizeof o);
    char error[200] = "";
    int r = netplay_parse(&argc, argv.data(), &o, error, sizeof error);
    if (!c.ok) {
        EXPECT_EQ(r, 0);
        EXPECT_STREQ(error, NETPLAY_OPTIONS_ERROR);
        // Compared with the words themselves as well as the constant, so that an edit of the
        // constant is noticed here. Its ranges have to agree with the rows above: port 1 to 65535,
        // delay 0 to 12.
        EXPECT_STREQ(error,
                     "Invalid online options. Use --online-host or --online-join IPv4; port 1..65535; "
                     "delay 0..12.");
        return;
    }
    ASSERT_EQ(r, 1) << error;
    EXPECT_EQ(o.mode, c.mode);
    EXPECT_EQ(o.port, c.port);
    EXPECT_EQ(o.input_delay, c.delay);
    // No row gives a timeout, so this is the default that a successful parse must fill in.
    EXPECT_EQ(o.timeout_ms, 30000u);
    EXPECT_STREQ(o.address, c.address);
    EXPECT_EQ(o.mod_compatible, 0);
    // Options and their values are taken out and the rest closed up in order. In the row of every
    // option, argc goes from 10 to 4: the program name, game.exe, x and y. The assertion stops the
    // test before the loop could index past a shorter vector.
    ASSERT_EQ(argc, 1 + (int)c.rest.size());
    EXPECT_STREQ(argv[0], "skarnel");
    for (size_t i = 0; i < c.rest.size(); i++) EXPECT_EQ(argv[i + 1], c.rest[i]);
    // The null has to move down with the arguments; otherwise code that walks argv until null
    // would run on into entries already taken out.
    EXPECT_EQ(argv[argc], nullptr);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, NetplayParse, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<parse_case>& i) {
                             // GoogleTest accepts letters, digits and underscores in a parameter's
                             // name and wants the names unique. "port 12a" becomes port_12a, so
                             // two rows whose names differ in punctuation alone would clash.
                             std::string n;
                             for (const char* p = i.param.name; *p; p++)
                                 n += std::isalnum((unsigned char)*p) ? *p : '_';
                             return n;
                         });

// With argc 0 there is not even a program name to skip, and the array has room for its null and
// nothing more. A parser that started at index 1 without looking at argc would leave the array.
TEST(NetplayParse, EmptyVectorGivesDefaultsAndIsNotWritten) {
    char* argv[1] = {nullptr};
    int argc = 0;
    netplay_options o;
    char error[8];
    ASSERT_EQ(netplay_parse(&argc, argv, &o, error, sizeof error), 1);
    EXPECT_EQ(argc, 0);
    EXPECT_EQ(o.port, 27888u);
    EXPECT_EQ(o.input_delay, 2u);
}

// Twelve bytes hold eleven characters and the terminator, so the text ends as "Invalid onl". The
// buffer is filled with x first, so a terminator left out would not be hidden by a zero that
// happened to be there.
TEST(NetplayParse, ErrorTextIsCutToItsBuffer) {
    std::string a0 = "p", a1 = "--online-bad";
    char* argv[] = {a0.data(), a1.data(), nullptr};
    int argc = 2;
    netplay_options o;
    char error[12];
    std::memset(error, 'x', sizeof error);
    EXPECT_EQ(netplay_parse(&argc, argv, &o, error, sizeof error), 0);
    EXPECT_EQ(std::string(error), std::string(NETPLAY_OPTIONS_ERROR).substr(0, 11));
}

// ---------------------------------------------------------------------------
// No socket of the session's records is open before any session (as the process starts: a
// case runs in a process of its own) or after a reset: a close then touches none.
TEST(NetplaySession, NoSocketIsOpenAtTheStartOrAfterAReset) {
    // The pass without a reset has to come first, since it reads the records as static
    // initialisation left them. Zeroed memory would not do as "closed" on POSIX systems, where 0
    // is a valid descriptor.
    for (int reset = 0; reset < 2; reset++) {
        SCOPED_TRACE(reset ? "after a reset" : "at the start");
        if (reset) netplay_reset_session();
        EXPECT_EQ(net.listen_socket, PLATFORM_SOCKET_INVALID);
        EXPECT_EQ(net.stream_socket, PLATFORM_SOCKET_INVALID);
        EXPECT_EQ(net.udp_socket, PLATFORM_SOCKET_INVALID);
        for (const netplay_extra& e : net_room.extras) EXPECT_EQ(e.socket, PLATFORM_SOCKET_INVALID);
        for (const netplay_pending& p : net.pending) EXPECT_EQ(p.socket, PLATFORM_SOCKET_INVALID);
    }
}

// Car, hash and donor start from different tens and add the slot's index, so slot 5 must give 15,
// 25 and 35. A query that read the wrong field or the neighbouring slot would give another number.
TEST(NetplaySession, QueriesOutsideTheirRangeGiveNothing) {
    netplay_reset_session();
    for (uint32_t i = 0; i < 6; i++) {
        net_room.slots[i].player.car = 10 + i;
        net_room.slots[i].player.mod_hash = 20 + i;
        net_room.slots[i].player.donor = 30 + i;
        net_room.slots[i].ready = 1;
        net_rollback.buttons[i] = (uint16_t)(0x100 + i);
        std::snprintf(net_room.slots[i].player.title, sizeof net_room.slots[i].player.title, "car %u", i);
    }
    EXPECT_EQ(netplay_player(5).car, 15u);
    EXPECT_EQ(netplay_player(5).mod_hash, 25u);
    EXPECT_EQ(netplay_player(5).donor, 35u);
    EXPECT_EQ(netplay_player_ready(5), 1u);
    EXPECT_STREQ(netplay_player(5).title, "car 5");
    EXPECT_EQ(netplay_buttons(5), 0x105u);
    // Index 6 is the first past the six slots filled above. The player query answers it with an
    // empty record, not with an error, so callers get zeros and an empty title.
    EXPECT_EQ(netplay_player(6).car, 0u);
    EXPECT_EQ(netplay_player(6).mod_hash, 0u);
    EXPECT_EQ(netplay_player(6).donor, 0u);
    EXPECT_EQ(netplay_player_ready(6), 0u);
    EXPECT_STREQ(netplay_player(6).title, "");
    EXPECT_EQ(netplay_buttons(7), 0u);
    // This is -1 as an unsigned value; a range check made on signed numbers would let it through
    // and read before the array.
    EXPECT_EQ(netplay_buttons(0xFFFFFFFFu), 0u);
}

// The fields are set by hand with no socket behind them, so these queries are tested as plain
// functions of the session record. The steps build on each other: connected, relay and udp_direct
// stay set for the lines that follow.
TEST(NetplaySession, PlayerCountLocalPlayerAndTransportQueries) {
    netplay_reset_session();
    EXPECT_EQ(netplay_player_count(), 1u); // not connected
    EXPECT_EQ(netplay_is_p2p(), 0);
    EXPECT_EQ(netplay_active(), 0);
    net.connected = 1;
    net_room.player_count = 0;
    // A connected session whose room has no count yet is taken as two players; a count that is not
    // zero, such as the 5 below, is given as it stands.
    EXPECT_EQ(netplay_player_count(), 2u);
    net_room.player_count = 5;
    EXPECT_EQ(netplay_player_count(), 5u);
    EXPECT_EQ(netplay_active(), 1);
    EXPECT_EQ(netplay_is_p2p(), 1); // TCP
    net.road.relay = 1;
    EXPECT_EQ(netplay_is_p2p(), 0);
    // A direct UDP path outweighs the relay flag: with both set, the session counts as peer to
    // peer again.
    net.udp_direct = 1;
    EXPECT_EQ(netplay_is_p2p(), 1);

    net.options.mode = NETPLAY_MODE_HOST;
    net.local_player = 3;
    // The host is player 0 whatever local_player holds. A joiner gets its stored number, except
    // that 0, which is the host's, is given as 1.
    EXPECT_EQ(netplay_local_player(), 0u);
    net.options.mode = NETPLAY_MODE_JOIN;
    EXPECT_EQ(netplay_local_player(), 3u);
    net.local_player = 0;
    EXPECT_EQ(netplay_local_player(), 1u);

    net_rollback.confirmed_tick = 9;
    // The tick is withheld until its valid flag is set, so a result of 0 can also mean that
    // nothing is confirmed yet.
    EXPECT_EQ(netplay_confirmed_tick(), 0u);
    net_rollback.confirmed_valid = 1;
    EXPECT_EQ(netplay_confirmed_tick(), 9u);
}

TEST(NetplaySession, OnlyTheFirstErrorIsKeptAndLogged) {
    netplay_reset_session();
    // Set so that the last check means something: a session that was not connected would be
    // inactive even without the failure.
    net.connected = 1;
    ::testing::internal::CaptureStderr();
    // failure formats like printf and returns 0. The later error usually follows from the first,
    // so keeping the first one preserves the cause; the log below must hold one line, not two.
    EXPECT_EQ(failure("first %d", 1), 0);
    EXPECT_EQ(failure("second %s", "x"), 0);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_STREQ(netplay_error(), "first 1");
    EXPECT_EQ(log, "rollback: first 1\n");
    EXPECT_EQ(netplay_active(), 0);
}

// A packet that does not open is dropped with one line that says what it was.
TEST(NetplaySession, ADroppedSealedPacketSaysWhatItWas) {
    const struct {
        netplay_unseal_result why;
        const char* line;
    } cases[] = {
        {UNSEAL_MALFORMED, "rollback: relay message: not a sealed packet (dropped)\n"},
        {UNSEAL_FORGED, "rollback: relay message: a sealed packet does not open under the peer's key (dropped)\n"},
        {UNSEAL_REPLAYED, "rollback: relay message: a sealed packet replayed (dropped)\n"},
        {UNSEAL_STALE, "rollback: relay message: a sealed packet older than the window (dropped)\n"},
    };
    for (const auto& c : cases) {
        // The reset also clears the counters, which is why one drop is expected in each case and
        // not a running total of 1 to 4.
        netplay_reset_session();
        ::testing::internal::CaptureStderr();
        netplay_seal_dropped(c.why, "relay message");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(net_counts.seal_drops, 1u);
        // A packet that does not open costs that packet alone; the session must not be marked as
        // failed by it.
        EXPECT_EQ(net.failed, 0u);
    }
}

// 319 characters and the terminator make 320 bytes. An error longer than that is cut and still
// kept, not refused.
TEST(NetplaySession, LongErrorIsCutTo319Characters) {
    netplay_reset_session();
    std::string big(400, 'e');
    ::testing::internal::CaptureStderr();
    failure("%s", big.c_str());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::strlen(netplay_error()), 319u);
}

TEST(NetplaySession, CloseBeforeAnyOpenAndTwiceIsHarmless) {
    netplay_close();
    netplay_close();
    netplay_reset_session();
    platform_socket a, b;
    ASSERT_TRUE(tcp_pair(&a, &b));
    net.stream_socket = a;
    net.connected = 1;
    failure("kept");
    // netplay_close clears this pointer, after which the test has no way left to free the block.
    // The snapshot's ram points into the same block, so it must be cleared along with it or it
    // would dangle.
    net_rollback.snapshot_memory = static_cast<uint8_t*>(std::malloc(64));
    net_rollback.snapshots[3].valid = 1;
    net_rollback.snapshots[3].ram = net_rollback.snapshot_memory;
    netplay_close();
    EXPECT_EQ(net.stream_socket, PLATFORM_SOCKET_INVALID);
    EXPECT_EQ(net_rollback.snapshot_memory, nullptr);
    EXPECT_EQ(net_rollback.snapshots[3].valid, 0u);
    EXPECT_EQ(net_rollback.snapshots[3].ram, nullptr);
    EXPECT_EQ(net.connected, 0u);
    EXPECT_STREQ(netplay_error(), "kept"); // stays until the next open
    netplay_close();
    // The peer sees the end of the stream.
    uint8_t c;
    // Starts at -1 so that the poll cannot end before a first receive. A receive of 0 is the
    // orderly end of a stream, and it may take a few tries to arrive. It proves that close really
    // closed the socket and did not merely forget its number.
    long n = -1;
    poll_until([&] { return n == 0; }, [&] { n = platform_socket_recv(b, &c, 1); });
    EXPECT_EQ(n, 0);
    platform_socket_close(b);
}

// The first argument is the running state: FNV's offset basis to begin with, then the previous
// result. No bytes give the state back unchanged, and "foo" followed by "bar" must equal "foobar",
// so data can be hashed in pieces of any size.
TEST(NetplaySession, HashIsFnv1a64Steps) {
    EXPECT_EQ(netplay_hash(0xCBF29CE484222325ull, "", 0), 0xCBF29CE484222325ull);
    EXPECT_EQ(netplay_hash(0xCBF29CE484222325ull, "a", 1), 0xAF63DC4C8601EC8Cull);
    EXPECT_EQ(netplay_hash(0xCBF29CE484222325ull, "foobar", 6), 0x85944171F73967E8ull);
    uint64_t h = netplay_hash(0xCBF29CE484222325ull, "foo", 3);
    EXPECT_EQ(netplay_hash(h, "bar", 3), 0x85944171F73967E8ull);
}

// An id is an S and eleven upper-case hex digits, 44 bits, with a thirteenth byte for the
// terminator. The same form is what room_offer_decode accepts; lower-case digits would make a room
// that nobody could join.
TEST(NetplaySession, SessionIdsAreRandomAndWellFormed) {
    char a[13], b[13];
    netplay_new_session_id(a);
    netplay_new_session_id(b);
    EXPECT_STRNE(a, b);
    for (const char* id : {a, b}) {
        ASSERT_EQ(std::strlen(id), 12u);
        EXPECT_EQ(id[0], 'S');
        for (int i = 1; i < 12; i++) EXPECT_TRUE(std::isdigit((unsigned char)id[i]) || (id[i] >= 'A' && id[i] <= 'F')) << id;
    }
    EXPECT_NE(crypto_random_u64(), crypto_random_u64());
}

// ---------------------------------------------------------------------------
TEST(NetplaySettings, BrokersDefaultToThePublicOnes) {
    // Unset first, so that a broker configured on the machine that runs the test does not decide
    // the result.
    for (const char* k : {"SK_MQTT_BROKER1", "SK_MQTT_BROKER2", "SK_MQTT_BROKER3", "SK_MQTT_PORT"})
        platform_env_unset(k);
    netplay_settings_load();
    for (int i = 0; i < NETPLAY_BROKERS; i++) EXPECT_STREQ(netplay_broker_host(i), NETPLAY_DEFAULT_BROKERS[i]);
    EXPECT_EQ(netplay_broker_port(), 1883);
    // An index outside the three brokers gives an empty string and not null, so a caller can treat
    // it like a broker that was left out.
    EXPECT_STREQ(netplay_broker_host(3), "");
    EXPECT_STREQ(netplay_broker_host(-1), "");
}

// A malformed host name and an empty one are different things: the first falls back to that
// position's default, the second switches the position off.
TEST(NetplaySettings, BrokerKeysTakeHostNamesAndAPortAndRefuseTheRest) {
    platform_env_set("SK_MQTT_BROKER1", "mqtt.example.org", 1);
    platform_env_set("SK_MQTT_BROKER2", "bad host;rm", 1);
    platform_env_set("SK_MQTT_BROKER3", "", 1);
    platform_env_set("SK_MQTT_PORT", "8883", 1);
    netplay_settings_load();
    EXPECT_STREQ(netplay_broker_host(0), "mqtt.example.org");
    EXPECT_STREQ(netplay_broker_host(1), NETPLAY_DEFAULT_BROKERS[1]);
    EXPECT_STREQ(netplay_broker_host(2), ""); // left out
    EXPECT_EQ(netplay_broker_port(), 8883);
    // Each bad port must bring back 1883, not keep the 8883 loaded before, and must name its key
    // in the log. An empty port is refused here, unlike an empty broker, which is a valid choice.
    for (const char* bad : {"0", "65536", "18a", ""}) {
        platform_env_set("SK_MQTT_PORT", bad, 1);
        ::testing::internal::CaptureStderr();
        netplay_settings_load();
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(netplay_broker_port(), 1883) << bad;
        EXPECT_NE(log.find("SK_MQTT_PORT"), std::string::npos) << bad;
    }
    // The environment and the loaded settings belong to the whole process. Unsetting the keys is
    // not enough; the load after it puts the stored values back to their defaults for tests that
    // follow.
    for (const char* k : {"SK_MQTT_BROKER1", "SK_MQTT_BROKER2", "SK_MQTT_BROKER3", "SK_MQTT_PORT"})
        platform_env_unset(k);
    netplay_settings_load();
}

TEST(NetplaySettings, BrokerKeysComeFromTheSettingsFile) {
    for (const char* k : {"SK_MQTT_BROKER1", "SK_MQTT_BROKER2", "SK_MQTT_BROKER3", "SK_MQTT_PORT"})
        platform_env_unset(k);
    temp_dir dir;
    // One line has spaces around the equals sign and the other has none; both forms must be read.
    // Broker 1 is absent from the file and so keeps its default.
    std::string ini = dir.put("skarnel.ini", "SK_MQTT_BROKER2 = mqtt.lan\nSK_MQTT_PORT=1999\n");
    load_ini(ini.c_str(), 0);
    netplay_settings_load();
    EXPECT_STREQ(netplay_broker_host(0), NETPLAY_DEFAULT_BROKERS[0]);
    EXPECT_STREQ(netplay_broker_host(1), "mqtt.lan");
    EXPECT_EQ(netplay_broker_port(), 1999);
    for (const char* k : {"SK_MQTT_BROKER2", "SK_MQTT_PORT"}) platform_env_unset(k);
    netplay_settings_load();
}

// SK_SYNC_TEST is a switch: 1 (or any value but 0, off, no, false) turns the sync test on for race
// sessions; 0, empty or unset leave it off.
TEST(NetplaySettings, SyncTestIsASwitch) {
    // logged is false in all the rows: a value other than 1, such as 2 or yes, switches the test
    // on without a line that names the key. Spaces around the 1 do not matter either.
    struct row {
        const char* value; // nullptr: unset
        int on;
        bool logged;
    };
    const row rows[] = {{nullptr, 0, false}, {"1", 1, false}, {" 1 ", 1, false}, {"0", 0, false},
                        {"2", 1, false},     {"yes", 1, false}, {"", 0, false}, {"off", 0, false}};
    for (const row& r : rows) {
        if (r.value) platform_env_set("SK_SYNC_TEST", r.value, 1);
        else platform_env_unset("SK_SYNC_TEST");
        ::testing::internal::CaptureStderr();
        netplay_settings_load();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(netplay_sync_test_setting(), r.on) << (r.value ? r.value : "(unset)");
        EXPECT_EQ(log.find("SK_SYNC_TEST") != std::string::npos, r.logged) << log;
    }
    platform_env_unset("SK_SYNC_TEST");
    netplay_settings_load();
    EXPECT_EQ(netplay_sync_test_setting(), 0);
}

} // namespace

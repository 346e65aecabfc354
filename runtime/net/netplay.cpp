// The online layer's shared parts: the command-line options, the session record, the
// callbacks, error and status reporting, random ids, the broker settings, the queries and
// the closing of a session.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/core/log_repeats.h"
#include "runtime/net/mqtt_link.h"
#include "runtime/net/netplay_lobby.h"
#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_state.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/env.h"
#include "runtime/platform/hash.h"
#include "runtime/platform/random.h"

const char* const NETPLAY_OPTIONS_ERROR =
    "Invalid online options. Use --online-host or --online-join IPv4; port 1..65535; delay 0..12.";
const char* const NETPLAY_DEFAULT_BROKERS[NETPLAY_BROKERS] = {
    "broker.hivemq.com",
    "broker.emqx.io",
    "test.mosquitto.org",
};
const char* const NETPLAY_DEFAULT_STUN[NETPLAY_STUN_SERVERS] = {
    "stun.l.google.com:19302",
    "stun.cloudflare.com:3478",
};
// A public resolver's address: the route towards it gives the local interface address.
const char* const NETPLAY_DEFAULT_ADDRESS_PROBE = "8.8.8.8";

netplay_state net;
netplay_counts net_counts;

uint32_t (*cb_sample_input)(void);
uint64_t (*cb_state_hash)(void);
netplay_handover lobby_handover;

namespace {
char broker_hosts[NETPLAY_BROKERS][NETPLAY_HOST_MAX + 1];
uint16_t broker_port = NETPLAY_DEFAULT_BROKER_PORT;
char stun_hosts[NETPLAY_STUN_SERVERS][NETPLAY_HOST_MAX + 1];
uint16_t stun_ports[NETPLAY_STUN_SERVERS];
char address_probe[16];
bool brokers_loaded;
bool sync_test_setting; // SK_SYNC_TEST: every race session checks each tick's second run

int not_race_mode(void) { return 0; }
size_t empty_block(void) { return 0; }
void save_nothing(void*) {}
void load_nothing(const void*) {}
const netplay_host_t host_absent = {not_race_mode, empty_block,  empty_block,  empty_block,
                                    save_nothing,  load_nothing, save_nothing, load_nothing,
                                    save_nothing,  load_nothing, empty_block,  save_nothing,
                                    load_nothing};

// A decimal number of digits only, each step at most max.
bool parse_decimal(const char* s, uint32_t max, uint32_t* out) {
    if (!s || !*s) return false;
    uint32_t v = 0;
    for (; *s; s++) {
        if (*s < '0' || *s > '9') return false;
        v = v * 10 + (uint32_t)(*s - '0');
        if (v > max) return false;
    }
    *out = v;
    return true;
}

int refuse(char* error, int size) {
    if (error && size > 0) std::snprintf(error, (size_t)size, "%s", NETPLAY_OPTIONS_ERROR);
    return 0;
}

// A host name as a setting may give it: letters, digits, dots and hyphens.
bool host_name_ok(const char* s) {
    size_t n = std::strlen(s);
    if (n > (size_t)NETPLAY_HOST_MAX) return false;
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// "host" or "host:port" (1..65535) into the server's slot; false when it is neither.
bool set_stun(int i, const char* v) {
    char host[NETPLAY_HOST_MAX + 1];
    const char* colon = std::strchr(v, ':');
    size_t n = colon ? (size_t)(colon - v) : std::strlen(v);
    uint32_t port = NETPLAY_DEFAULT_STUN_PORT;
    if (n == 0 || n > NETPLAY_HOST_MAX) return false;
    if (colon && (!parse_decimal(colon + 1, 65535, &port) || port == 0)) return false;
    std::memcpy(host, v, n);
    host[n] = 0;
    if (!host_name_ok(host)) return false;
    std::memcpy(stun_hosts[i], host, n + 1);
    stun_ports[i] = (uint16_t)port;
    return true;
}

void load_defaults(void) {
    for (int i = 0; i < NETPLAY_BROKERS; i++)
        std::snprintf(broker_hosts[i], sizeof broker_hosts[i], "%s", NETPLAY_DEFAULT_BROKERS[i]);
    broker_port = NETPLAY_DEFAULT_BROKER_PORT;
    sync_test_setting = false;
    for (int i = 0; i < NETPLAY_STUN_SERVERS; i++) set_stun(i, NETPLAY_DEFAULT_STUN[i]);
    std::snprintf(address_probe, sizeof address_probe, "%s", NETPLAY_DEFAULT_ADDRESS_PROBE);
    brokers_loaded = true;
}

void close_socket(platform_socket* s) {
    if (*s != PLATFORM_SOCKET_INVALID) platform_socket_close(*s);
    *s = PLATFORM_SOCKET_INVALID;
}

} // namespace

netplay_host_t netplay_host = host_absent;
void netplay_set_defaults(void) { netplay_host = host_absent; }

// ---------------------------------------------------------------------------
int netplay_parse(int* argc, char** argv, netplay_options* o, char* error, int size) {
    std::memset(o, 0, sizeof *o);
    o->port = NETPLAY_DEFAULT_PORT;
    o->input_delay = NETPLAY_DEFAULT_DELAY;
    o->timeout_ms = NETPLAY_DEFAULT_TIMEOUT;
    // No vector to walk: nothing to take out, and no room for the closing null past it.
    if (!argc || !argv || *argc < 1) return 1;
    int out = 1;
    for (int i = 1; i < *argc; i++) {
        const char* a = argv[i];
        const char* next = i + 1 < *argc ? argv[i + 1] : nullptr;
        if (std::strcmp(a, "--online-host") == 0) {
            if (o->mode != NETPLAY_MODE_NONE) return refuse(error, size);
            o->mode = NETPLAY_MODE_HOST;
        } else if (std::strcmp(a, "--online-join") == 0) {
            if (o->mode != NETPLAY_MODE_NONE || !next) return refuse(error, size);
            if (std::strlen(next) >= (size_t)NETPLAY_ADDRESS_SIZE) return refuse(error, size);
            o->mode = NETPLAY_MODE_JOIN;
            std::snprintf(o->address, sizeof o->address, "%s", next);
            i++;
        } else if (std::strcmp(a, "--online-port") == 0) {
            uint32_t v;
            if (!parse_decimal(next, 65535, &v) || v == 0) return refuse(error, size);
            o->port = v;
            i++;
        } else if (std::strcmp(a, "--online-delay") == 0) {
            uint32_t v;
            if (!parse_decimal(next, NETPLAY_MAX_DELAY, &v)) return refuse(error, size);
            o->input_delay = v;
            i++;
        } else if (std::strncmp(a, "--online", 8) == 0) {
            return refuse(error, size);
        } else {
            argv[out++] = argv[i];
        }
    }
    argv[out] = nullptr;
    *argc = out;
    if (o->mode == NETPLAY_MODE_JOIN && !platform_parse_ipv4(o->address, nullptr))
        return refuse(error, size);
    return 1;
}

void netplay_bind_callbacks(uint32_t (*sample_input)(void), uint64_t (*state_hash)(void)) {
    cb_sample_input = sample_input;
    cb_state_hash = state_hash;
}

uint64_t netplay_hash(uint64_t hash, const void* bytes, size_t length) { return platform_hash(hash, bytes, length); }

// ---------------------------------------------------------------------------
namespace {
// The setting's value without the blanks around it, cut to fit out.
const char* trimmed(const char* v, char* out, size_t size) {
    if (!v) return nullptr;
    while (*v == ' ' || *v == '\t') v++;
    size_t n = std::strlen(v);
    while (n > 0 && (v[n - 1] == ' ' || v[n - 1] == '\t')) n--;
    if (n >= size) n = size - 1;
    std::memcpy(out, v, n);
    out[n] = 0;
    return out;
}
} // namespace

void netplay_settings_load(void) {
    load_defaults();
    char buf[NETPLAY_HOST_MAX + 2]; // one more than a host name may have, so a longer one is refused
    for (int i = 0; i < NETPLAY_BROKERS; i++) {
        char key[24];
        std::snprintf(key, sizeof key, "SK_MQTT_BROKER%d", i + 1);
        const char* v = trimmed(platform_env_get(key), buf, sizeof buf);
        if (!v) continue;
        if (!host_name_ok(v)) {
            std::fprintf(stderr, "rollback: %s is not a host name; using %s\n", key,
                         NETPLAY_DEFAULT_BROKERS[i]);
            continue;
        }
        std::snprintf(broker_hosts[i], sizeof broker_hosts[i], "%s", v);
    }
    const char* port = trimmed(platform_env_get("SK_MQTT_PORT"), buf, sizeof buf);
    uint32_t p;
    if (port && (!parse_decimal(port, 65535, &p) || p == 0))
        std::fprintf(stderr, "rollback: SK_MQTT_PORT must be 1..65535; using %u\n",
                     (unsigned)NETPLAY_DEFAULT_BROKER_PORT);
    else if (port)
        broker_port = (uint16_t)p;
    for (int i = 0; i < NETPLAY_STUN_SERVERS; i++) {
        char key[24];
        std::snprintf(key, sizeof key, "SK_STUN_SERVER%d", i + 1);
        const char* v = trimmed(platform_env_get(key), buf, sizeof buf);
        if (!v) continue;
        if (!*v) {
            stun_hosts[i][0] = 0; // left out
        } else if (!set_stun(i, v)) {
            std::fprintf(stderr, "rollback: %s is not a host name or host:port; using %s\n", key,
                         NETPLAY_DEFAULT_STUN[i]);
            set_stun(i, NETPLAY_DEFAULT_STUN[i]);
        }
    }
    const char* probe = trimmed(platform_env_get("SK_LOCAL_ADDRESS_PROBE"), buf, sizeof buf);
    if (probe && !platform_parse_ipv4(probe, nullptr))
        std::fprintf(stderr, "rollback: SK_LOCAL_ADDRESS_PROBE must be an IPv4 address; using %s\n",
                     NETPLAY_DEFAULT_ADDRESS_PROBE);
    else if (probe)
        std::snprintf(address_probe, sizeof address_probe, "%s", probe);
    sync_test_setting = platform_env_on("SK_SYNC_TEST");
}

int netplay_sync_test_setting(void) {
    if (!brokers_loaded) load_defaults();
    return sync_test_setting ? 1 : 0;
}

const char* netplay_stun_host(int index) {
    if (!brokers_loaded) load_defaults();
    if (index < 0 || index >= NETPLAY_STUN_SERVERS) return "";
    return stun_hosts[index];
}

uint16_t netplay_stun_port(int index) {
    if (!brokers_loaded) load_defaults();
    if (index < 0 || index >= NETPLAY_STUN_SERVERS) return 0;
    return stun_ports[index];
}

const char* netplay_address_probe(void) {
    if (!brokers_loaded) load_defaults();
    return address_probe;
}

const char* netplay_broker_host(int index) {
    if (!brokers_loaded) load_defaults();
    if (index < 0 || index >= NETPLAY_BROKERS) return "";
    return broker_hosts[index];
}

uint16_t netplay_broker_port(void) {
    if (!brokers_loaded) load_defaults();
    return broker_port;
}

// ---------------------------------------------------------------------------
int failure(const char* format, ...) {
    if (net.failed) return 0;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(net.error, sizeof net.error, format, ap);
    va_end(ap);
    std::fprintf(stderr, "rollback: %s\n", net.error);
    net.failed = 1;
    return 0;
}

void netplay_set_status(const char* text) {
    std::snprintf(net.status, sizeof net.status, "%s", text ? text : "");
}

int netplay_status_go_on(void) {
    if (!net.status_fn) return 1;
    return net.status_fn(net.status_user, net.status) != 0;
}

void netplay_bad_packet(const char* what) {
    const log_limit step = log_limit_count(&net_counts.bad_packets, NETPLAY_BAD_PACKET_LOGS);
    if (step != LOG_LIMIT_QUIET) std::fprintf(stderr, "rollback: %s (packet dropped)\n", what);
    if (step == LOG_LIMIT_SHOW_LAST)
        std::fprintf(stderr, "rollback: further bad packets of this session are dropped silently\n");
}

void netplay_seal_dropped(netplay_unseal_result why, const char* where) {
    // While a punched path is tried beside the relay, or taken after it, every packet may come
    // twice (once on each): the second copy is expected, counted and not logged.
    if (why == UNSEAL_REPLAYED && (net.udp_pending || net.udp_direct)) {
        net_counts.seal_duplicates++;
        return;
    }
    const log_limit step = log_limit_count(&net_counts.seal_drops, NETPLAY_SEAL_DROP_LOGS);
    if (step != LOG_LIMIT_QUIET) std::fprintf(stderr, "rollback: %s: %s (dropped)\n", where, netplay_unseal_text(why));
    if (step == LOG_LIMIT_SHOW_LAST)
        std::fprintf(stderr, "rollback: further packets that do not open are dropped silently\n");
}

uint64_t netplay_now_ms(void) {
    return platform_counter() / (platform_counter_frequency() / 1000u);
}

uint64_t netplay_unix_time(void) {
    std::time_t t = std::time(nullptr);
    return t > 0 ? (uint64_t)t : 0;
}

uint64_t netplay_deadline(void) {
    uint32_t t = net.options.timeout_ms ? net.options.timeout_ms : 1;
    return netplay_now_ms() + t;
}

// The ids are the only secret of a relay room, so they come from the system's generator,
// not from the clock, the counter and the process and thread ids, which a stranger can guess.
uint64_t crypto_random_u64(void) {
    uint64_t v = 0;
    if (platform_random_bytes(&v, sizeof v) != 0) {
        static bool told;
        if (!told) std::fprintf(stderr, "rollback: the system gave no random bytes\n");
        told = true;
        // Still distinct ids, though guessable ones: the splitmix64 finaliser of the clock.
        static uint64_t state = 0x9E3779B97F4A7C15ull;
        state += platform_counter() + 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        v = z ^ (z >> 31);
    }
    return v;
}

void netplay_new_session_id(char out[NETPLAY_SESSION_ID_LEN + 1]) {
    unsigned long long r = crypto_random_u64() & 0xFFFFFFFFFFFull;
    std::snprintf(out, NETPLAY_SESSION_ID_LEN + 1, "S%011llX", r);
}

// ---------------------------------------------------------------------------
void netplay_reset_session(void) {
    netplay_close();
    net = {};
    net_room = {};
    net_rollback = {};
    net_counts = {};
}

void netplay_close_socket(platform_socket* s) { close_socket(s); }

void netplay_close(void) {
    // This may run at process exit, when the opener's status callback and its data are gone;
    // nothing is waited for here that a player could cancel.
    net.status_fn = nullptr;
    net.status_user = nullptr;
    // The handshake was published retained so that a late subscriber would see it; once
    // the session ends it would greet whoever opens the room next. (This program announces
    // rooms live, so nothing is taken off the matchmaking topic, where an empty retained
    // message would remove another host's room.)
    if (net.road.relay) mqtt_link_take_back(net.link, net.publish_topic);
    if (net.stream_socket != PLATFORM_SOCKET_INVALID) platform_socket_shutdown_send(net.stream_socket);
    if (mqtt_link_up(net.link)) platform_socket_shutdown_send(mqtt_link_socket(net.link));
    close_socket(&net.stream_socket);
    mqtt_link_close(net.link); // a broker connection being made again, too
    for (netplay_extra& e : net_room.extras) close_socket(&e.socket);
    net_room.extra_count = 0;
    for (uint32_t i = 0; i < net.pending_count; i++) close_socket(&net.pending[i].socket);
    net.pending_count = 0;
    close_socket(&net.listen_socket);
    close_socket(&net.udp_socket);
    free_rollback_buffers();
    net.connected = 0;
    net.udp_direct = 0;
    net.udp_pending = 0;
    // The session's keys go with it.
    netplay_keypair_clear(&net.own_keys);
    netplay_channel_clear(&net.road.channel);
    for (netplay_extra& e : net_room.extras) netplay_channel_clear(&e.channel);
    for (netplay_pending& p : net.pending) netplay_channel_clear(&p.channel);
    // Sleeps on this system are fine-grained without a timer period to raise, and sockets
    // need no library start-up, so nothing else is ended here.
}

// ---------------------------------------------------------------------------
int netplay_active(void) { return net.connected && !net.failed; }

int netplay_is_p2p(void) {
    if (!net.connected) return 0;
    return net.udp_direct || !net.road.relay;
}

uint32_t netplay_ping_ms(void) { return net.ping_ms; }

uint32_t netplay_local_player(void) {
    if (net.options.mode != NETPLAY_MODE_JOIN) return 0;
    return net.local_player ? net.local_player : 1;
}

uint32_t netplay_player_count(void) {
    if (!net.connected) return 1;
    return net_room.player_count > 2 ? net_room.player_count : 2;
}

const race_player& netplay_player(uint32_t i) {
    static const race_player none{};
    return i < RACE_PLAYERS ? net_room.slots[i].player : none;
}
uint32_t netplay_player_ready(uint32_t i) { return i < RACE_PLAYERS ? net_room.slots[i].ready : 0; }
uint32_t netplay_buttons(uint32_t i) { return i < RACE_PLAYERS ? net_rollback.buttons[i] : 0; }
const char* netplay_error(void) { return net.error; }
const char* netplay_status(void) { return net.status; }
int netplay_files_differ(void) { return net.files_differ != 0; }
const char* netplay_connected_address(void) { return net.options.address; }
uint32_t netplay_connected_port(void) { return net.options.port; }
uint32_t netplay_current_tick(void) { return net_rollback.tick; }
uint32_t netplay_confirmed_tick(void) { return net_rollback.confirmed_valid ? net_rollback.confirmed_tick : 0; }
uint32_t netplay_verified_frame(void) { return net_rollback.verified_tick; }
uint32_t netplay_rollback_count(void) { return net_rollback.rollback_count; }

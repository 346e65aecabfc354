// The handshake through a relay room, where anyone may publish: every valid handshake of the
// peer's role is a candidate with a channel of its own, and the first whose key confirmation
// opens is the session's peer. The same answering serves a room beside another road (the
// lobby host's announced room beside its TCP port, a quick matcher's own room while it
// searches), one pass at a time.
#include <cstdio>
#include <cstring>

#include "runtime/core/log_repeats.h"
#include "runtime/net/mqtt_link.h"
#include "runtime/net/netplay_keys.h"
#include "runtime/net/netplay_open.h"
#include "runtime/net/netplay_transport.h"

namespace opening {
namespace {
// A candidate's place: kept this long for its confirmation in a room whose peer proves the
// room's secret (only the peer can take one), and for the answer window of an announced
// room, where a key that lets it lapse is not taken again in this open. A real joiner answers
// within a broker's round trip and its own key derivation.
constexpr uint64_t CANDIDATE_MS = 4000;
constexpr uint64_t ANSWER_WINDOW_MS = 3000;
constexpr uint64_t REPUBLISH_AT_MOST_MS = 150; // ours again for a confirmation that opened under none
// A copy of a handshake this soon after it was seen is the same arrival (a stranger sends
// each twice; a peer publishes its own again every NETPLAY_HANDSHAKE_REPEAT_MS).
constexpr uint64_t SAME_ARRIVAL_MS = 200;
// Derivations the budget holds at most: a few joiners at once are answered at once.
constexpr uint32_t BUDGET_BURST = 16;

uint64_t hash_of(const uint8_t* b, size_t n) { return netplay_hash(NETPLAY_HASH_BASIS, b, n) | 1; }

// Whether the handshake was seen within SAME_ARRIVAL_MS (it is remembered as seen now).
bool just_seen(const uint8_t* hello, uint64_t now) {
    const uint64_t h = hash_of(hello, NETPLAY_HANDSHAKE_PACKET);
    const uint64_t* at = net.road.sights.last_seen(h);
    if (at && now - *at < SAME_ARRIVAL_MS) return true;
    net.road.sights.add(h, now);
    return false;
}

uint64_t key_hash(const uint8_t* hello) { return hash_of(hello + NETPLAY_HANDSHAKE_HEAD, NETPLAY_PUBLIC_KEY); }

bool lapsed_key(const uint8_t* hello) { return net.road.lapsed.last_seen(key_hash(hello)) != nullptr; }

// The candidates whose time ran out give up their places; in an announced room their keys
// are not taken again.
void expire(const relay_side& side, uint64_t now) {
    for (netplay_candidate& c : net.road.candidates) {
        if (!c.until || c.until > now) continue;
        if (side.open_room) {
            net.road.lapsed.add(key_hash(c.hello), now);
            net_counts.lapsed_candidates++;
        }
        netplay_channel_clear(&c.channel);
        c.confirm_length = 0;
        c.until = 0;
    }
}

// The budget of derivations, filled at NETPLAY_DERIVATIONS_PER_S up to BUDGET_BURST.
void fill_budget(uint64_t now) {
    netplay_road& r = net.road;
    const uint64_t per = 1000 / NETPLAY_DERIVATIONS_PER_S;
    if (!r.budget_ms) r.budget_ms = now, r.budget = BUDGET_BURST;
    const uint64_t add = (now - r.budget_ms) / per;
    if (!add) return;
    r.budget = r.budget + add > BUDGET_BURST ? BUDGET_BURST : r.budget + (uint32_t)add;
    r.budget_ms += add * per;
}

netplay_candidate* free_place(void) {
    for (netplay_candidate& c : net.road.candidates)
        if (!c.until) return &c;
    return nullptr;
}

// A message into the room. While the broker link is made again there is no connection and
// the message is dropped: ours goes again every NETPLAY_HANDSHAKE_REPEAT_MS, a candidate's
// confirmation with its handshake. A strict side's connection that refuses it is made again
// (the session ends only once no broker can be reached, or at its time-out).
int publish(const relay_side& side, const void* bytes, size_t n, uint32_t flags) {
    if (!mqtt_link_up(*side.link)) return 1;
    if (!side.strict)
        return mqtt_link_publish(*side.link, net.publish_topic, bytes, n, flags, MQTT_SEND_QUIET,
                                 netplay_now_ms() + ANNOUNCE_PUBLISH_MS);
    mqtt_link_publish(*side.link, net.publish_topic, bytes, n, flags, MQTT_SEND_WAIT, netplay_deadline());
    return net.failed ? 0 : 1;
}

// Ours into the room, retained (a side that subscribes later still sees it).
int publish_own(relay_side& side, uint64_t now) {
    uint8_t wire[NETPLAY_HANDSHAKE_PACKET + NETPLAY_HANDSHAKE_PROOF];
    side.published = true;
    side.last_publish = now;
    return publish(side, wire, relay_handshake_wire(side.hello, wire), MQTT_PUBLISH_RETAIN) || !side.strict;
}

// A place for the handshake: its keys derived and our confirmation published (ours first,
// when it has not gone out yet). 0 when a strict side's broker failed (recorded).
int take(relay_side& side, const uint8_t* hello, uint64_t now) {
    netplay_candidate* c = free_place();
    if (!c) return 1;
    net.road.budget--;
    std::memcpy(c->hello, hello, NETPLAY_HANDSHAKE_PACKET);
    c->since = now;
    c->until = now + (side.open_room ? ANSWER_WINDOW_MS : CANDIDATE_MS);
    c->confirm_length = 0;
    net_counts.handshake_derivations++;
    if (!netplay_derive_as(side.role, side.hello, c->hello, &c->channel)) return 1; // kept: the key is refused for its time
    c->confirm_length = netplay_confirm_as(side.role, &c->channel, c->confirm);
    if (!side.published && !publish_own(side, now)) return 0;
    return publish(side, c->confirm, c->confirm_length, 0) || !side.strict;
}

// A handshake of the peer's role that came: taken at once while the budget and a place allow,
// else the reservoir's: the n-th to come since the last was taken is held with chance 1/n,
// so each has the same chance of the next derivation.
int arrive(relay_side& side, const uint8_t* q, uint64_t now) {
    if (just_seen(q, now)) return 1;
    // One answered already publishes its handshake again while it lacks our confirmation.
    for (const netplay_candidate& c : net.road.candidates)
        if (c.until && std::memcmp(c.hello, q, NETPLAY_HANDSHAKE_PACKET) == 0)
            return !c.confirm_length || publish(side, c.confirm, c.confirm_length, 0) || !side.strict;
    if (side.open_room && lapsed_key(q)) return 1;
    fill_budget(now);
    if (net.road.budget && !net.road.held_count && free_place()) return take(side, q, now);
    net.road.held_count++;
    if (crypto_random_u64() % net.road.held_count == 0) std::memcpy(net.road.held, q, NETPLAY_HANDSHAKE_PACKET);
    return 1;
}
} // namespace

void relay_service_begin(relay_side& side, mqtt_link* link, uint32_t role, bool open_room, bool strict) {
    side = relay_side{};
    side.link = link;
    side.role = role;
    side.open_room = open_room;
    side.strict = strict;
    netplay_hello_as(role, side.hello);
    for (netplay_candidate& c : net.road.candidates) netplay_channel_clear(&c.channel);
    std::memset(net.road.candidates, 0, sizeof net.road.candidates);
    net.road.sights = {};
    net.road.lapsed = {};
    net.road.budget = 0;
    net.road.budget_ms = 0;
    net.road.held_count = 0;
}

void relay_service_end(relay_side& side) {
    if (side.published && side.link) mqtt_link_take_back(*side.link, net.publish_topic);
    side.published = false;
    for (netplay_candidate& c : net.road.candidates) netplay_channel_clear(&c.channel);
    std::memset(net.road.candidates, 0, sizeof net.road.candidates);
    net.road.held_count = 0;
}

int relay_serve(relay_side& side) {
    const uint32_t peer_role = side.role == NETPLAY_ROLE_HOST ? NETPLAY_ROLE_JOIN : NETPLAY_ROLE_HOST;
    uint64_t now = netplay_now_ms();
    expire(side, now);
    bool live = false;
    for (const netplay_candidate& c : net.road.candidates) live = live || c.until;
    // Ours again every NETPLAY_HANDSHAKE_REPEAT_MS (a room's side while it has candidates);
    // sooner for a confirmation that opened under none. A candidate's confirmation goes again
    // when its handshake does.
    if ((side.always || live) &&
        ((side.republish && now - side.last_publish >= REPUBLISH_AT_MOST_MS) ||
         now - side.last_publish >= netplay_hooks.handshake_repeat_ms)) {
        if (!publish_own(side, now)) return -1;
        side.republish = false;
    }
    for (size_t n; (n = relay_front_size()) != 0; relay_drop_front(n)) {
        const uint8_t* q = net.road.relay_queue;
        if (std::memcmp(q, NETPLAY_TAG_HANDSHAKE, sizeof NETPLAY_TAG_HANDSHAKE) == 0) {
            if (n == NETPLAY_HANDSHAKE_HEAD) {
                if (!side.other_protocol)
                    std::fprintf(stderr, "rollback: a handshake of another version in the room ignored\n");
                side.other_protocol = true;
                continue;
            }
            // Without the proof of the room's secret: dropped unopened, at no cost.
            if (!relay_handshake_proven(q, n)) {
                if (log_limit_first(&net_counts.unproven_handshakes))
                    std::fprintf(stderr, "rollback: a handshake without the room's proof ignored\n");
                continue;
            }
            handshake_packet h;
            netplay_refusal why;
            int differs;
            if (!netplay_check_handshake(q, peer_role, &h, &why, &differs)) {
                if (!side.other_protocol)
                    std::fprintf(stderr, "rollback: a handshake of another version in the room ignored\n");
                side.other_protocol = true;
                continue;
            }
            side.peer_seen = true;
            if (!arrive(side, q, now)) return -1;
        } else if (q[0] == SEAL_CONFIRM) {
            for (netplay_candidate& c : net.road.candidates) {
                netplay_channel trial = c.channel;
                if (!c.until || !trial.keyed || !netplay_confirm_opens(&trial, q, n, peer_role)) continue;
                c.channel = trial;
                side.bound = &c;
                break;
            }
            if (side.bound) {
                relay_drop_front(n);
                return 1;
            }
            side.republish = true;
        } // anything else before the handshake is dropped
    }
    // The handshake held for the next derivation, once the budget and a place allow.
    fill_budget(now);
    if (net.road.held_count && net.road.budget && free_place()) {
        net.road.held_count = 0;
        if (!take(side, net.road.held, now)) return -1;
    }
    return 0;
}

void relay_take_bound(relay_side& side) {
    netplay_candidate* bound = side.bound;
    std::memcpy(net.road.peer_hello, bound->hello, NETPLAY_HANDSHAKE_PACKET);
    std::memcpy(net.peer_public, bound->hello + NETPLAY_HANDSHAKE_HEAD, NETPLAY_PUBLIC_KEY);
    std::memcpy(net.own_hello, side.hello, NETPLAY_HANDSHAKE_PACKET);
    net.road.channel = bound->channel;
    net.road.handshake_ms = netplay_now_ms() - bound->since;
    // Ours once more, for a peer whose view of the room came late; kept to answer the peer's
    // handshake should it come again (it has not taken ours yet).
    std::memcpy(net.own_confirm, bound->confirm, bound->confirm_length);
    net.own_confirm_length = bound->confirm_length;
    mqtt_link_publish(*side.link, net.publish_topic, bound->confirm, bound->confirm_length, 0, MQTT_SEND_QUIET,
                      netplay_now_ms() + ANNOUNCE_PUBLISH_MS);
    side.bound = nullptr;
    for (netplay_candidate& c : net.road.candidates) netplay_channel_clear(&c.channel);
    std::memset(net.road.candidates, 0, sizeof net.road.candidates);
    net.road.held_count = 0;
    relay_drop_strays();
}

// The handshake through the relay, where anyone may publish: ours published retained at
// once and every NETPLAY_HANDSHAKE_REPEAT_MS; a valid handshake of the peer's role that
// arrives gets a channel and our confirmation while the budget and a place allow; the first
// peer whose confirmation opens on its channel is the session's (it proved the room's secret,
// when there is one), and every other handshake is ignored. A confirmation that opens under no candidate (the
// peer's, for a handshake of its we have not taken) has ours published again soon: a peer
// already bound answers it with its own.
int relay_handshake(uint8_t* peer) {
    const uint64_t deadline = netplay_deadline();
    relay_side side;
    relay_service_begin(side, &net.link, netplay_own_role(), false, true);
    side.always = true;
    std::memcpy(net.own_hello, side.hello, NETPLAY_HANDSHAKE_PACKET);
    if (!publish_own(side, netplay_now_ms())) return 0;
    // A race after a lobby: both sides were sent to it together.
    const bool together = race_mode() && lobby_handover.active_race_secret_valid;
    uint64_t up_since = 0;
    for (;;) {
        mqtt_pump_rx();
        const int r = relay_serve(side);
        if (r < 0) return 0;
        if (r > 0) break;
        if (net.road.stream_eof) {
            // No broker took the room's link at all: a refusal's line, or none could be reached.
            if (net.link.made) return failure("CONNECTION LOST DURING HANDSHAKE");
            const mqtt_refusal refused = mqtt_link_refusal(net.link);
            return failure("%s", refused != MQTT_REFUSAL_NONE ? mqtt_refusal_line(refused) : NETPLAY_NO_RELAY);
        }
        const uint64_t now = netplay_now_ms();
        if (!up_since && mqtt_link_up(net.link)) up_since = now;
        if (together && up_since && !side.peer_seen && now - up_since >= NETPLAY_RACE_PEER_WAIT_MS)
            return failure("%s", NETPLAY_PEER_NEVER_CAME);
        if (netplay_now_ms() >= deadline && side.other_protocol)
            return failure("%s", NETPLAY_REFUSALS[REFUSAL_VERSION].error);
        if (!wait_socket(mqtt_link_socket(net.link), 0, deadline)) return 0;
    }
    relay_take_bound(side);
    std::memcpy(peer, net.road.peer_hello, NETPLAY_HANDSHAKE_PACKET);
    return 1;
}
} // namespace opening

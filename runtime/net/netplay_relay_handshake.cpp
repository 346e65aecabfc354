// The handshake through a relay room, where anyone may publish: every valid handshake of the
// peer's role is a candidate with a channel of its own, and the first whose key confirmation
// opens is the session's peer.
#include <cstdio>
#include <cstring>

#include "runtime/core/log_repeats.h"
#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_open.h"

namespace opening {
namespace {
int publish_handshake(const uint8_t* own) {
    if (mqtt_publish_topic(net.stream_socket, net.publish_topic, own, NETPLAY_HANDSHAKE_PACKET, 1,
                           netplay_deadline()))
        return 1;
    return failure("CONNECTION LOST DURING HANDSHAKE");
}


// Anyone may publish handshakes into a room, each with a key of its own, and each would cost
// a key derivation and a published confirmation. The work is bounded by the candidates: each
// is kept until its time runs out, never pushed out by a newer one, except that a handshake
// seen before (a peer publishes its one handshake again every 450 ms; a made-up one is
// seldom seen twice) takes the place of one seen only once. So a flood buys at most two
// derivations a place in CANDIDATE_MS.
constexpr uint64_t CANDIDATE_MS = 4000;
constexpr uint64_t REPUBLISH_AT_MOST_MS = 150; // ours again for a confirmation that opened under none

// Whether the handshake was seen before (and it is remembered from now on).
bool seen_before(const uint8_t* hello) {
    netplay_road& r = net.road;
    const uint64_t h = netplay_hash(0xCBF29CE484222325ull, hello, NETPLAY_HANDSHAKE_PACKET) | 1;
    for (uint64_t s : r.sights)
        if (s == h) return true;
    r.sights[r.sight_next] = h;
    r.sight_next = (r.sight_next + 1) % NETPLAY_HANDSHAKE_SIGHTS;
    return false;
}

// The place for a new candidate: a free or expired one, else (for one seen before) the
// oldest seen only once. null when none may be taken.
netplay_candidate* place(uint64_t now, bool repeated) {
    netplay_candidate* once = nullptr;
    for (netplay_candidate& c : net.road.candidates) {
        if (c.until <= now) return &c;
        if (repeated && !c.repeated && (!once || c.until < once->until)) once = &c;
    }
    return once;
}

// Every candidate's keys and place go; with sights, also the handshakes seen.
void forget_candidates(bool sights) {
    for (netplay_candidate& c : net.road.candidates) {
        netplay_channel_clear(&c.channel);
        c.confirm_length = 0;
        c.until = 0;
    }
    if (!sights) return;
    std::memset(net.road.sights, 0, sizeof net.road.sights);
    net.road.sight_next = 0;
}
} // namespace

// The handshake through the relay, where anyone may publish: ours published retained (so a
// side that subscribes later still sees it) at once and every 450 ms; a valid handshake of
// the peer's role that arrives gets a channel and our confirmation while there is a place; the
// first peer whose confirmation opens on its channel is the session's (it knew the room's
// secret, when there is one), and every other handshake is ignored. A confirmation that
// opens under no candidate (the peer's, for a handshake of its we have not taken) has ours
// published again at once: a peer already bound answers it with its own.
int relay_handshake(uint8_t* peer) {
    const uint64_t deadline = netplay_deadline();
    uint8_t own[NETPLAY_HANDSHAKE_PACKET];
    netplay_own_handshake(own);
    if (!publish_handshake(own)) return 0;
    const uint32_t peer_role = netplay_own_role() == NETPLAY_ROLE_HOST ? NETPLAY_ROLE_JOIN : NETPLAY_ROLE_HOST;
    const uint64_t start = netplay_now_ms();
    forget_candidates(true);
    bool other_protocol = false, republish = false;
    uint64_t last = start;
    netplay_candidate* bound = nullptr;
    while (!bound) {
        const uint64_t now = netplay_now_ms();
        if (republish && now - last >= REPUBLISH_AT_MOST_MS) {
            if (!publish_handshake(own)) return 0;
            republish = false;
            last = now;
        }
        if (now - last >= netplay_hooks.handshake_repeat_ms) {
            if (!publish_handshake(own)) return 0;
            for (const netplay_candidate& c : net.road.candidates)
                if (c.until > now && c.confirm_length)
                    mqtt_publish_quiet(net.stream_socket, net.publish_topic, c.confirm, c.confirm_length, 0,
                                       now + ANNOUNCE_PUBLISH_MS);
            last = now;
        }
        if (net.stream_socket != PLATFORM_SOCKET_INVALID) mqtt_pump_rx();
        for (size_t n; !bound && (n = relay_front_size()) != 0; relay_drop_front(n)) {
            const uint8_t* q = net.road.relay_queue;
            if (std::memcmp(q, NETPLAY_TAG_HANDSHAKE, sizeof NETPLAY_TAG_HANDSHAKE) == 0) {
                handshake_packet h;
                netplay_refusal why;
                int differs;
                if (n != NETPLAY_HANDSHAKE_PACKET || !netplay_check_handshake(q, peer_role, &h, &why, &differs)) {
                    if (!other_protocol)
                        std::fprintf(stderr, "rollback: a handshake of another version in the room ignored\n");
                    other_protocol = true;
                    continue;
                }
                if (net.road.expect_host_key &&
                    std::memcmp(q + NETPLAY_HANDSHAKE_HEAD, net.road.expected_host_key, NETPLAY_PUBLIC_KEY) != 0) {
                    // Not the key the room's offer named: whoever it is, it is not the room's host.
                    if (log_limit_first(&net.offer_key_strangers))
                        std::fprintf(stderr, "rollback: a handshake of another key than the room offer's ignored\n");
                    continue;
                }
                netplay_candidate* known = nullptr;
                for (netplay_candidate& c : net.road.candidates)
                    if (c.until > now && std::memcmp(c.hello, q, n) == 0) known = &c;
                if (known) {
                    known->repeated = true;
                    continue;
                }
                const bool repeated = seen_before(q);
                netplay_candidate* c = place(now, repeated);
                if (!c) continue;
                netplay_channel_clear(&c->channel);
                std::memcpy(c->hello, q, n);
                c->until = now + CANDIDATE_MS;
                c->repeated = repeated;
                c->confirm_length = 0;
                net.handshake_derivations++;
                if (!netplay_derive_with(c->hello, &c->channel)) continue;
                c->confirm_length = netplay_sealed_confirm(&c->channel, c->confirm);
                if (!mqtt_publish_topic(net.stream_socket, net.publish_topic, c->confirm, c->confirm_length, 0, deadline))
                    return failure("CONNECTION LOST DURING HANDSHAKE");
            } else if (q[0] == SEAL_CONFIRM) {
                for (netplay_candidate& c : net.road.candidates) {
                    netplay_channel trial = c.channel;
                    if (bound || c.until <= now || !trial.keyed || !netplay_confirm_opens(&trial, q, n, peer_role))
                        continue;
                    c.channel = trial;
                    bound = &c;
                }
                republish = republish || !bound;
            } // anything else before the handshake is dropped
        }
        if (bound) break;
        if (net.road.answer_deadline_ms && netplay_now_ms() >= net.road.answer_deadline_ms) {
            forget_candidates(false);
            return HANDSHAKE_NO_ANSWER;
        }
        if (net.road.stream_eof) return failure("CONNECTION LOST DURING HANDSHAKE");
        if (netplay_now_ms() >= deadline && other_protocol) return failure("%s", NETPLAY_REFUSALS[REFUSAL_VERSION].error);
        if (!wait_socket(net.stream_socket, 0, deadline)) return 0;
    }
    std::memcpy(peer, bound->hello, NETPLAY_HANDSHAKE_PACKET);
    std::memcpy(net.peer_public, bound->hello + NETPLAY_HANDSHAKE_HEAD, NETPLAY_PUBLIC_KEY);
    net.road.channel = bound->channel;
    // Ours once more, for a peer whose view of the room came late; kept to answer the peer's
    // handshake should it come again (it has not taken ours yet).
    std::memcpy(net.own_confirm, bound->confirm, bound->confirm_length);
    net.own_confirm_length = bound->confirm_length;
    mqtt_publish_quiet(net.stream_socket, net.publish_topic, bound->confirm, bound->confirm_length, 0,
                       netplay_now_ms() + ANNOUNCE_PUBLISH_MS);
    forget_candidates(false);
    relay_drop_strays();
    return 1;
}
} // namespace opening

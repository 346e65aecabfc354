// The session packets of the rollback engine: the local input packet made from the input ring,
// and a packet of the peer's that opened applied to the rings (its inputs, state hashes,
// end and ready), or refused by the rules.
#include <cstdio>
#include <cstring>

#include "runtime/core/log_repeats.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"

namespace {
void apply_input(const input_packet& p) {
    net_rollback.peer_heard = 1;
    net_rollback.stall_start = 0;
    // An acknowledgement can only name a tick we sent: one beyond them (forged, or from a
    // confused peer) would stop the resends of inputs the peer still lacks, and is ignored.
    // The ticks below the input delay count as sent: both sides know them from the start.
    const bool sent = (net_rollback.sent_highest_valid && p.ack <= net_rollback.sent_highest) ||
                      p.ack < net.options.input_delay;
    if (p.ack != NETPLAY_NO_ACK && !sent) {
        if (log_limit_count(&net_counts.ack_refusals, NETPLAY_ACK_REFUSAL_LOGS) != LOG_LIMIT_QUIET)
            std::fprintf(stderr, "rollback: acknowledgement of tick %u past the last input sent; ignored\n",
                         p.ack);
    } else if (p.ack != NETPLAY_NO_ACK && (!net_rollback.peer_ack_valid || p.ack > net_rollback.peer_ack)) {
        net_rollback.peer_ack = p.ack;
        net_rollback.peer_ack_valid = 1;
    }
    // Oldest first; a word for a tick already confirmed, or too far ahead for the ring,
    // is not taken.
    for (uint32_t k = p.count; k-- > 0;) {
        uint32_t j = p.tick - k;
        if ((uint64_t)j >= (uint64_t)net_rollback.tick + NETPLAY_RING) continue;
        if (net_rollback.confirmed_valid && j <= net_rollback.confirmed_tick) continue;
        remote_input_slot& s = net_rollback.remote_inputs[j % NETPLAY_RING];
        if (s.tick != j) {
            s.tick = j;
            s.buttons = p.words[k];
            s.received = 1;
            s.predicted = 0;
            s.predicted_buttons = 0;
        } else if (!s.received) {
            s.buttons = p.words[k];
            s.received = 1;
        } // else the first copy that arrived stays
        if (j > net_rollback.remote_highest) net_rollback.remote_highest = j;
    }
    if (!net_rollback.remote_contiguous_valid) {
        const remote_input_slot& first = net_rollback.remote_inputs[0];
        if (!first.received || first.tick != 0) return;
        net_rollback.remote_contiguous = 0;
        net_rollback.remote_contiguous_valid = 1;
    }
    for (;;) {
        uint32_t next = net_rollback.remote_contiguous + 1;
        const remote_input_slot& s = net_rollback.remote_inputs[next % NETPLAY_RING];
        if (!s.received || s.tick != next) break;
        net_rollback.remote_contiguous = next;
    }
}

void apply_check(const check_packet& p) {
    check_slot& s = net_rollback.checks[p.tick % NETPLAY_RING];
    if (s.flags == 0 || s.tick != p.tick) {
        std::memset(&s, 0, sizeof s);
        s.tick = p.tick;
    }
    s.remote_hash = p.hash;
    s.flags |= CHECK_REMOTE;
    // Only a local hash of a confirmed tick is compared: one that is known but not sent yet
    // may come from a predicted input that a rollback will still correct, and the send of
    // flush_confirmed_checks compares it once the tick is confirmed; comparing a predicted
    // tick's hash would report mismatches of races in step.
    if (!(s.flags & CHECK_LOCAL) || !(s.flags & CHECK_SENT)) return;
    if (s.local_hash == p.hash) {
        net_rollback.verified_tick = p.tick;
        return;
    }
    // Only logged: the session goes on.
    std::fprintf(stderr,
                 "rollback: CHECKSUM MISMATCH at confirmed tick %u (local=%016llx remote=%016llx)\n",
                 p.tick, (unsigned long long)s.local_hash, (unsigned long long)p.hash);
}
} // namespace

int send_input_packet(uint32_t t) {
    input_packet p;
    std::memset(&p, 0, sizeof p);
    p.tick = t;
    p.ack = net_rollback.remote_contiguous_valid ? net_rollback.remote_contiguous : NETPLAY_NO_ACK;
    p.count = t + 1 < NETPLAY_INPUT_WORDS ? t + 1 : NETPLAY_INPUT_WORDS;
    for (uint32_t k = 0; k < p.count; k++) {
        const local_input_slot& s = net_rollback.local_inputs[(t - k) % NETPLAY_RING];
        p.words[k] = s.valid && s.tick == t - k ? s.buttons : 0;
    }
    if (!net_rollback.sent_highest_valid || t > net_rollback.sent_highest) net_rollback.sent_highest = t;
    net_rollback.sent_highest_valid = 1;
    net_rollback.last_send_time = netplay_now_ms();
    uint8_t bytes[NETPLAY_SESSION_PACKET];
    input_encode(&p, bytes);
    return send_bytes(bytes, sizeof bytes);
}

// What does not open never gets here: a stranger's packet, a replay or a damaged message
// is dropped before (netplay_seal_dropped). A packet that opened is the peer's, and one that
// breaks the rules (an input count outside 1..8, a hash of a tick that is no multiple of
// 40, an unknown tag or a handshake) ends the session.
int accept_packet(const uint8_t* packet) {
    switch (netplay_packet_kind_of(packet, NETPLAY_SESSION_PACKET)) {
    case PACKET_INPUT: {
        input_packet p;
        if (!input_decode(packet, NETPLAY_SESSION_PACKET, &p)) return failure("Invalid rollback input count.");
        apply_input(p);
        return 1;
    }
    case PACKET_CHECK: {
        check_packet p;
        if (!check_decode(packet, NETPLAY_SESSION_PACKET, &p)) return failure("Invalid rollback checksum tick.");
        apply_check(p);
        return 1;
    }
    case PACKET_END: {
        uint32_t t;
        end_decode(packet, NETPLAY_SESSION_PACKET, &t);
        net_rollback.remote_ended = 1;
        net_rollback.remote_end_tick = t;
        net_rollback.remote_end_count++;
        net_rollback.remote_end_time = netplay_now_ms();
        return 1;
    }
    case PACKET_READY:
        net_rollback.peer_heard = 1;
        net_rollback.stall_start = 0;
        return 1;
    case PACKET_HANDSHAKE: // a handshake never travels sealed
    case PACKET_UNKNOWN:
        break;
    }
    return failure("Invalid rollback packet received.");
}


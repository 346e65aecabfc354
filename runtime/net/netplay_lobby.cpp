// The lobby's room exchange between the lobby's open and the race: each side's room state
// as a 64-byte room packet on every change and once a second, the peer's packets read and
// checked, and at a direct host up to four further joiners, each taken only after its
// handshake.
#include "runtime/net/netplay_lobby.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/log_repeats.h"
#include "runtime/net/netplay_keys.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"

netplay_room_state net_room;

namespace {
constexpr uint64_t RESEND_MS = 999; // an unchanged state goes out again after this long
constexpr uint32_t MAIN_READS = 64;
constexpr uint32_t EXTRA_READS = 16;
constexpr uint32_t SLOT_FIRST_EXTRA = 2;
// A room packet may come this many sequence numbers ahead of the expected one (relay
// payloads lost on the way); one further ahead is no packet of this session's peer.
constexpr uint32_t SEQUENCE_WINDOW = 4096;

bool is_host(void) { return net.options.mode == NETPLAY_MODE_HOST; }

// A member record's car with the donor given, as a slot holds it.
race_player room_player(const room_info& r, uint32_t donor) {
    race_player p{r.car, r.mod_hash, donor, {}};
    car_title_copy(p.title, r.title);
    return p;
}

// Further joiner e's place is given up: the later ones move down one, with their sockets,
// keys, slots and the packets they were sending, and the last place is left empty.
void close_up_extras(uint32_t e) {
    for (uint32_t i = e; i + 1 < net_room.extra_count; i++) {
        net_room.extras[i] = net_room.extras[i + 1];
        net_room.slots[SLOT_FIRST_EXTRA + i] = net_room.slots[SLOT_FIRST_EXTRA + i + 1];
    }
    net_room.extra_count--;
    net_room.extras[net_room.extra_count] = netplay_extra{};
    net_room.extras[net_room.extra_count].socket = PLATFORM_SOCKET_INVALID;
    net_room.slots[SLOT_FIRST_EXTRA + net_room.extra_count] = netplay_slot{};
    net_room.player_count = net_room.extra_count + 2;
}

// Further joiner e leaves: its socket is closed and its place given up.
void remove_extra(uint32_t e) {
    netplay_close_socket(&net_room.extras[e].socket);
    close_up_extras(e);
}

// A further joiner's refusal in the lobby's words (wait_s: the seconds it was given), for the
// first few of a session.
void refused(netplay_refusal why, uint32_t wait_s = 0) {
    if (log_limit_count(&net_counts.joiner_refusals, NETPLAY_REFUSAL_LOGS) == LOG_LIMIT_QUIET) return;
    char text[80];
    std::snprintf(text, sizeof text, NETPLAY_REFUSALS[why].lobby, wait_s);
    std::fprintf(stderr, "rollback: further joiner %s\n", text);
}

// Connections waiting for their handshake: a complete and valid one takes the next slot;
// one that fails, ends, or is not complete within 5 s is closed.
void serve_pending(void) {
    for (uint32_t p = 0; p < pending_served();) {
        netplay_refusal why;
        int differs;
        const pending_step step = pending_serve(p, !net.options.mod_compatible, &why, &differs);
        if (step == PENDING_WAITING) {
            p++;
            continue;
        }
        if (step == PENDING_CLOSED) {
            refused(why, pending_wait_s(p));
            pending_remove(p);
            continue;
        }
        if (net_room.extra_count >= NETPLAY_MAX_EXTRA) {
            refused(REFUSAL_ROOM_FULL);
            pending_remove(p);
            continue;
        }
        handshake_packet h;
        if (differs && handshake_decode(net.pending[p].rx, NETPLAY_HANDSHAKE_PACKET, &h))
            std::fprintf(stderr, "rollback: a further joiner's content fingerprint differs (%016llx); "
                                 "mod-compatible session active\n",
                         (unsigned long long)h.fingerprint);
        uint32_t e = net_room.extra_count++;
        uint32_t slot = SLOT_FIRST_EXTRA + e;
        net_room.extras[e] = netplay_extra{};
        net_room.extras[e].socket = net.pending[p].socket;
        net_room.extras[e].files_differ = (uint32_t)(differs != 0);
        net_room.extras[e].channel = net.pending[p].channel;
        net_room.slots[slot] = netplay_slot{{slot % GAME_CAR_COUNT, 0, slot % GAME_CAR_COUNT, {}}, 1};
        net_room.player_count = net_room.extra_count + 2;
        net.pending[p].socket = PLATFORM_SOCKET_INVALID; // the slot holds it now
        pending_remove(p);
    }
}

// Waiting connections on the host's listening socket, while the room has space.
void accept_joiner(void) {
    if (net_room.extra_count >= NETPLAY_MAX_EXTRA) return;
    char closed[24];
    netplay_refusal why;
    const uint32_t places = NETPLAY_MAX_EXTRA - net_room.extra_count;
    if (pending_accept(places, NETPLAY_JOINER_HANDSHAKE_MS, closed, sizeof closed, &why) > 0 &&
        why != REFUSAL_NONE)
        refused(why);
}

// A further joiner's complete sealed packet of n bytes. Only its own slot is taken from it.
// false when the joiner must go: its packet opened and is no room packet.
bool take_extra_packet(uint32_t e, size_t n) {
    uint8_t plain[NETPLAY_SEALED_MAX];
    const sealed_open o = open_sealed_on(&net_room.extras[e].channel, net_room.extras[e].rx, n, SEAL_ROOM, plain,
                                         "further joiner's room packet");
    if (o == SEALED_DROPPED) return true;
    if (o == SEALED_OTHER_KIND) {
        refused(REFUSAL_NOT_ROOM_PACKET);
        return false;
    }
    uint32_t seq;
    room_info r;
    if (!room_packet_decode(plain, NETPLAY_ROOM_PACKET, &seq, &r)) return true;
    net_room.extras[e].seq = seq + 1;
    uint32_t slot = SLOT_FIRST_EXTRA + e;
    if (r.car <= CAR_ID_LAST) {
        uint32_t donor = r.donor <= GAME_CAR_LAST ? r.donor : r.car <= GAME_CAR_LAST ? r.car : 0;
        net_room.slots[slot].player = room_player(r, donor);
    }
    net_room.slots[slot].ready = r.ready != 0;
    return true;
}

// What the further joiners sent; each keeps the part of a packet it has sent so far, so one
// that writes in pieces stays in step.
void read_extras(void) {
    for (uint32_t e = 0; e < net_room.extra_count;) {
        bool gone = false;
        for (uint32_t k = 0; k < EXTRA_READS && !gone; k++) {
            size_t& fill = net_room.extras[e].rx_fill;
            const stream_take t = tcp_take_sealed(net_room.extras[e].socket, net_room.extras[e].rx, &fill);
            if (t == TAKE_NONE) break;
            if (t == TAKE_PACKET) {
                const size_t n = fill;
                fill = 0;
                gone = !take_extra_packet(e, n);
                continue;
            }
            if (t == TAKE_FAILED) refused(REFUSAL_UNFRAMED);
            gone = true;
        }
        if (gone) remove_extra(e);
        else e++;
    }
}

// The main joiner left: the first further joiner takes its place, with its socket, its slot
// and the packet it was sending. The race that follows the lobby is keyed with the secret of
// the channel to the new main joiner, which that joiner derived from the same channel.
void promote_extra(void) {
    netplay_close_socket(&net.stream_socket);
    const netplay_extra& first = net_room.extras[0];
    net.stream_socket = first.socket;
    std::memcpy(net_room.room_rx, first.rx, sizeof net_room.room_rx);
    net_room.room_rx_fill = first.rx_fill;
    net.road.channel = first.channel;
    lobby_handover.active_race_secret_valid =
        (uint32_t)netplay_channel_secret(&net.road.channel, 1, lobby_handover.active_race_secret);
    net_room.room_recv_seq = first.seq;
    // Whether a race is possible is now a question of the new main joiner's files.
    net.files_differ = first.files_differ;
    net.road.stream_eof = 0;
    net_room.slots[1] = net_room.slots[SLOT_FIRST_EXTRA];
    close_up_extras(0); // its socket is the stream now
    std::fprintf(stderr, "rollback: the main joiner left; a further joiner takes its place\n");
}

// The main peer's complete room packet: 1 taken, 0 failed (recorded).
int take_main_packet(const uint8_t* packet, room_info* peer) {
    uint32_t seq;
    room_info r;
    if (!room_packet_decode(packet, NETPLAY_ROOM_PACKET, &seq, &r)) return failure("INVALID ROOM PACKET");
    // A number ahead of the expected one is taken: relay payloads can be lost on the way, and
    // a lost one must not close the room. The first packet sets the count (a further joiner's
    // host has been counting since before it came).
    bool first = net_room.room_recv_seq == 0;
    if (!first && (seq < net_room.room_recv_seq || seq - net_room.room_recv_seq >= SEQUENCE_WINDOW))
        return failure("INVALID ROOM PACKET");
    net_room.room_recv_seq = seq + 1;
    if (!room_info_check(&r, is_host())) return failure("INVALID ROOM OPTIONS");
    uint32_t slot = is_host() ? 1 : 0;
    net_room.slots[slot] = netplay_slot{room_player(r, r.donor), r.ready};
    if (peer) *peer = r;
    return 1;
}
} // namespace

int netplay_lobby_sent(void) { return net_room.room_sent_now ? 1 : 0; }

int netplay_lobby_exchange(const room_info* own, room_info* peer, int* received) {
    if (received) *received = 0;
    net_room.room_sent_now = 0;
    if (!net.connected || net.failed || net_rollback.tick > 0) return failure("GAME ROOM IS NO LONGER AVAILABLE");
    const uint64_t now = netplay_now_ms();
    if (now > net_room.last_heard_time && now - net_room.last_heard_time > net.options.timeout_ms)
        return failure("REMOTE PLAYER DISCONNECTED - ROOM CLOSED");
    if (is_host() && net.listen_socket != PLATFORM_SOCKET_INVALID) {
        serve_pending();
        accept_joiner();
    }

    room_info mine{};
    if (own) mine = *own;
    mine.title[CAR_TITLE_SIZE - 1] = 0;
    uint32_t own_slot = is_host() ? 0 : (net.local_player ? net.local_player : 1);
    if (own_slot >= RACE_PLAYERS) own_slot = 1;
    net_room.slots[own_slot] = netplay_slot{room_player(mine, room_packet_donor(&mine)), mine.ready};

    uint8_t packet[NETPLAY_ROOM_PACKET];
    room_packet_encode(net_room.room_send_seq, &mine, packet);
    const bool changed = std::memcmp(packet + 8, net_room.room_last_sent + 8, NETPLAY_ROOM_PACKET - 8) != 0;
    if (!net_room.room_sent_valid || changed || now - net_room.room_last_send_time > RESEND_MS) {
        net_room.room_send_seq++;
        if (!send_bytes(packet, sizeof packet)) return 0;
        net_room.room_sent_now = 1;
        for (uint32_t e = 0; e < net_room.extra_count;) {
            uint8_t sealed[NETPLAY_SEALED_MAX];
            const size_t length = netplay_seal(&net_room.extras[e].channel, SEAL_ROOM, packet, sealed);
            long n = platform_socket_send(net_room.extras[e].socket, sealed, length);
            // A part of a packet would shift every later one at the joiner: such a joiner,
            // which is not reading, goes. A full buffer just skips this packet.
            if (n > 0 && n < (long)length) {
                refused(REFUSAL_NOT_READING);
                remove_extra(e);
                continue;
            }
            e++;
        }
        std::memcpy(net_room.room_last_sent, packet, sizeof packet);
        net_room.room_sent_valid = 1;
        net_room.room_last_send_time = now;
    }

    read_extras();

    bool came = false;
    for (uint32_t k = 0; k < MAIN_READS; k++) {
        const stream_take t = stream_take_sealed(net_room.room_rx, &net_room.room_rx_fill, "INVALID ROOM PACKET");
        if (t == TAKE_FAILED) return 0;
        if (t == TAKE_NONE) return 1;
        if (t == TAKE_PACKET) {
            const size_t n = net_room.room_rx_fill;
            net_room.room_rx_fill = 0;
            uint8_t plain[NETPLAY_SEALED_MAX];
            if (!open_sealed(net_room.room_rx, n, SEAL_ROOM, plain, "room packet", "INVALID ROOM PACKET")) {
                if (net.failed) return 0;
                continue;
            }
            if (!take_main_packet(plain, peer)) return 0;
            net_room.last_heard_time = netplay_now_ms();
            came = true;
            if (received) *received = 1;
            continue;
        }
        // The end of the main peer's stream. Over the relay the stream is the broker's link,
        // which ends only once no broker could be reached for a while: nothing is known of
        // the peer.
        if (came && net_room.room_rx_fill == 0) return 1; // the next call sees it again
        // Once the host's race start went out, the joiner closes its lobby session to start
        // its race: the room ends for the race, and no player left it (nor does a further
        // joiner take the place of one).
        if (is_host() && mine.start_state == ROOM_START_RACE) return failure("RACE STARTING - ROOM CLOSED");
        if (net.road.relay) return failure("%s", NETPLAY_RELAY_GONE);
        if (!is_host() || net_room.extra_count == 0) return failure("OTHER PLAYER LEFT THE ROOM");
        promote_extra();
        return 1;
    }
    return 1;
}

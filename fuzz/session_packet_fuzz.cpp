// libFuzzer target of the session packets: every decoder on the input (a room packet's fields
// through their checks too), then the input as a relayed stream of a keyed session through the
// receive path: records of 32 bytes that the peer seals (so they open and go through the rules,
// a bad one ending the session with its message) or that go as they are, shaped as sealed
// packets (they never open), applied to a rollback state whose ticks the first bytes choose.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_keys.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"

namespace {
uint32_t word(const uint8_t* p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

void check(bool ok) {
    if (!ok) __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    handshake_packet h;
    input_packet in;
    check_packet c;
    endpoint_packet e;
    punch_packet p;
    room_offer o;
    uint32_t t;
    handshake_decode(data, size, &h);
    if (input_decode(data, size, &in)) check(in.count >= 1 && in.count <= 8 && in.count <= (uint64_t)in.tick + 1);
    check_decode(data, size, &c);
    end_decode(data, size, &t);
    ready_decode(data, size, &t);
    endpoint_decode(data, size, &e);
    punch_decode(data, size, &p);
    if (room_offer_take(data, size, 1700000000, size & 1, &o)) {
        check(o.port >= 1 && o.port <= LOBBY_PORT_MAX && o.session_id[12] == 0);
        uint8_t any = 0;
        for (uint8_t b : o.host_key) any |= b;
        check(any != 0); // an offer names its host's key
    }
    room_info r;
    uint32_t seq;
    if (room_packet_decode(data, size, &seq, &r) && room_info_check(&r, size & 2)) {
        check(r.title[CAR_TITLE_SIZE - 1] == 0 && r.track_name[NETPLAY_TRACK_NAME_SIZE - 1] == 0);
        // a custom track, and only one, is named, by text that prints
        check((r.track >= (uint32_t)CUSTOM_TRACK_FIRST) == (r.track_name[0] != 0));
        for (const char* c = r.track_name; *c; c++) check((unsigned char)*c >= 0x20 && *c != 0x7F);
    }
    (void)netplay_packet_kind_of(data, size);

    if (size < 9) return 0;
    netplay_reset_session();
    net_counts.bad_packets = NETPLAY_BAD_PACKET_LOGS + 1; // no log lines for dropped packets
    net_counts.seal_drops = NETPLAY_SEAL_DROP_LOGS + 1;
    net.options.mode = NETPLAY_MODE_HOST;
    netplay_channel peer;
    fuzz_session_keys().key_net(&peer);
    net_rollback.tick = word(data);
    net_rollback.confirmed_tick = word(data + 4);
    net_rollback.confirmed_valid = data[8] & 1;
    data += 9;
    size -= 9;
    net.road.relay = 1; // the stream comes out of the relay queue
    const size_t unit = netplay_sealed_size(SEAL_SESSION);
    while (size > 0 && !net.failed) {
        // Records until half the queue is full, so one receive call takes them all.
        while (size > 0 && net.road.relay_queue_len + unit <= NETPLAY_RELAY_QUEUE_SIZE / 2) {
            const bool sealed = data[0] & 1;
            uint8_t plain[NETPLAY_SESSION_PACKET] = {};
            size_t n = size - 1 < sizeof plain ? size - 1 : sizeof plain;
            std::memcpy(plain, data + 1, n);
            data += 1 + n;
            size -= 1 + n;
            uint8_t* q = net.road.relay_queue + net.road.relay_queue_len;
            if (sealed) {
                netplay_seal(&peer, SEAL_SESSION, plain, q);
            } else {
                std::memset(q, 0, unit);
                q[0] = SEAL_SESSION;
                std::memcpy(q + 1, plain, n);
            }
            net.road.relay_queue_len += unit;
        }
        int ok = receive_available();
        check(ok == 1 || (net.failed && net.error[0]));
        if (ok) check(net.road.relay_queue_len == 0 && net.road.packet_fill == 0);
    }
    return 0;
}

// libFuzzer target of the session packets: every decoder on the input, then the input as a
// relayed stream through the receive path, which cuts it into 32-byte packets and applies
// them to a rollback state whose ticks the first bytes choose.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"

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
    if (room_offer_take(data, size, 1700000000, size & 1, &o)) check(o.port >= 1 && o.port <= 65534 && o.session_id[12] == 0);
    (void)netplay_packet_kind_of(data, size);

    if (size < 9) return 0;
    netplay_reset_session();
    net.bad_packets = NETPLAY_BAD_PACKET_LOGS + 1; // no log lines for dropped packets
    net.tick = word(data);
    net.confirmed_tick = word(data + 4);
    net.confirmed_valid = data[8] & 1;
    data += 9;
    size -= 9;
    net.relay = 1; // the stream comes out of the relay queue
    while (size > 0) {
        // At most half the queue, so one receive call (1,024 packets at most) takes it all.
        size_t half = NETPLAY_RELAY_QUEUE_SIZE / 2;
        size_t n = size < half ? size : half;
        std::memcpy(net.relay_queue, data, n);
        net.relay_queue_len = n;
        data += n;
        size -= n;
        check(receive_available() == 1);
        check(net.relay_queue_len == 0 && net.packet_fill < NETPLAY_PACKET_SIZE);
    }
    return 0;
}

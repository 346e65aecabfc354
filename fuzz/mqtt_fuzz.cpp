// libFuzzer target of the MQTT receive parser: any bytes as they would come from a broker,
// in reads of a size the first byte picks, with the relay queue read out whenever it fills
// as the session would, and room offers and a held room's messages taken while the first
// byte's top bit says a quick match runs; its next bit gives the session a room secret (the
// relay's handshakes then carry a proof). The buffers' bounds, the offers and the held room's
// messages taken are checked after every read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_state.h"

namespace {
const char* kTopic = "skdr_p2p_v2/S0123456789A/27888/h2c";
const char* kHeldTopic = "skdr_p2p_v2/S0123456789B/27888/h2c";

void check(bool ok) {
    if (!ok) __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    netplay_reset_session();
    if (size == 0) return 0;
    std::snprintf(net.subscribe_topic, sizeof net.subscribe_topic, "%s", kTopic);
    size_t chunk = 1 + (size_t)(data[0] & 0x3F) * 67;
    net.offer_watch = data[0] >> 7; // a quick match takes room offers from the matchmaking topics
    if (net.offer_watch) std::snprintf(net.inboxes[3].topic, sizeof net.inboxes[3].topic, "%s", kHeldTopic);
    net.room_secret_length = (data[0] & 0x40) ? NETPLAY_KEY : 0;
    data++;
    size--;
    // The "skipped" line once per input would only slow the run.
    net_counts.mqtt_oversized = 1;
    while (size > 0) {
        mqtt_connection& c = net.link.conn;
        size_t room = MQTT_RX_SIZE - c.rx_len;
        check(room > 0); // after a read there is always room for the next
        size_t n = chunk < room ? chunk : room;
        if (n > size) n = size;
        std::memcpy(c.rx + c.rx_len, data, n);
        mqtt_rx_take(c, n);
        data += n;
        size -= n;
        check(c.rx_len <= MQTT_RX_SIZE);
        check(net.road.relay_queue_len <= NETPLAY_RELAY_QUEUE_SIZE);
        check(net.offer_count <= NETPLAY_OFFERS);
        for (uint32_t i = 0; i < net.offer_count; i++) {
            const room_offer& o = net.offers[i];
            check(net.offer_watch && o.port >= 1 && o.port <= LOBBY_PORT_MAX && o.session_id[12] == 0);
        }
        // The held room's inbox: whole handshakes and key confirmations only.
        const netplay_inbox& box = net.inboxes[3];
        check(box.length <= sizeof box.bytes);
        check(box.length % netplay_sealed_size(SEAL_CONFIRM) == 0);
        for (size_t at = 0; at < box.length; at += netplay_sealed_size(SEAL_CONFIRM)) check(box.bytes[at] == SEAL_CONFIRM);
        check(!box.has_hello || std::memcmp(box.hello + NETPLAY_HANDSHAKE_HEAD, box.host_key, NETPLAY_PUBLIC_KEY) == 0);
        if (box.length > sizeof box.bytes / 2) net.inboxes[3].length = 0;
        if (net.road.relay_queue_len > NETPLAY_RELAY_QUEUE_SIZE / 2) net.road.relay_queue_len = 0;
    }
    return 0;
}

/*
 * Stands in for the network around two netplay sides, all on loopback: a STUN server process, a
 * UDP forwarder and a TCP proxy that delay or drop traffic, a plain listener and an extra MQTT
 * client. The last four each run one thread; stopping them raises a flag, joins the thread and
 * only then closes the sockets that thread used. The rest drives a real session: it connects,
 * gathers the global session state into a side_result, passes that between processes as one line
 * of text, and exchanges inputs over the open session.
 */
#include "tests/net/session_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "runtime/core/byte_order.h"
#include "runtime/net/mqtt.h"
#include "runtime/net/netplay_keys.h"
#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_transport.h"
#include "runtime/net/stun.h"
#include "runtime/platform/env.h"
#include "runtime/shell/front_hooks.h"
#include "runtime/shell/multiplayer_canvas.h"
#include "runtime/shell/online_glue.h"
#include "runtime/shell/online_layer.h"
#include "runtime/shell/shell.h"
#include "tests/net/net_support.h"

namespace {
// Milliseconds on the steady clock, which a change of the system time cannot move. Only
// differences between two calls mean anything.
uint64_t now_ms() {
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A nonblocking UDP socket bound to the address; port 0 lets the system pick one. The checks stop
// at the first failure, so the close below may be handed PLATFORM_SOCKET_INVALID.
platform_socket udp_at(const char* address, uint16_t port) {
    platform_socket s = platform_socket_udp();
    platform_endpoint at{{0, 0, 0, 0}, port};
    if (s == PLATFORM_SOCKET_INVALID || !platform_parse_ipv4(address, at.addr) ||
        platform_socket_bind(s, &at) != 0 || platform_socket_set_nonblocking(s) != 0) {
        platform_socket_close(s);
        return PLATFORM_SOCKET_INVALID;
    }
    return s;
}

// A Binding request answered on the address and port within ms.
bool stun_answers(const char* address, int port, int ms) {
    platform_socket s = udp_at("127.0.0.1", 0);
    if (s == PLATFORM_SOCKET_INVALID) return false;
    platform_endpoint to{{0, 0, 0, 0}, (uint16_t)port};
    platform_parse_ipv4(address, to.addr);
    // A fixed id will do, because the socket is new for each call and the answer is matched
    // against this same id.
    uint8_t id[STUN_TRANSACTION_ID] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t req[STUN_HEADER];
    stun_binding_request(id, req);
    platform_socket_sendto(s, req, sizeof req, &to);
    bool ok = false;
    // One wait and one datagram: a lost request gives false, and stun_server::start counts on
    // being able to ask again.
    if (platform_socket_ready(s, 0, ms) > 0) {
        uint8_t b[512];
        platform_endpoint e;
        long n = platform_socket_recvfrom(s, b, sizeof b, nullptr);
        ok = n > 0 && stun_binding_answer(b, (size_t)n < sizeof b ? (size_t)n : sizeof b, id, &e);
    }
    platform_socket_close(s);
    return ok;
}

const char* const stun_keys[] = {"SK_STUN_SERVER1", "SK_STUN_SERVER2", "SK_LOCAL_ADDRESS_PROBE"};

const platform_endpoint* route;
platform_endpoint route_to;
// Put in as the punch_candidates hook: it cuts the list to the single endpoint in route_to, so the
// punching goes there and nowhere else.
void routed(platform_endpoint* list, int* count, int) {
    list[0] = route_to;
    *count = 1;
}

} // namespace

// Makes text fit in one line of a channel: a newline travels as \x1e, and \x1f ends the field. A
// \x1f inside the text would split the field, so it becomes a space and does not come back.
std::string channel_field(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\n' ? '\x1e' : c == '\x1f' ? ' ' : c;
    return out + '\x1f';
}

// Undoes channel_field. A field counts only once its \x1f is reached, so empty fields are kept and
// an unfinished tail is dropped: "a\x1f\x1fb" gives "a" and "".
std::vector<std::string> channel_fields(const std::string& line) {
    std::vector<std::string> f;
    std::string cur;
    for (char c : line) {
        if (c == '\x1f') {
            f.push_back(cur);
            cur.clear();
        } else {
            cur += c == '\x1e' ? '\n' : c;
        }
    }
    return f;
}

// ---------------------------------------------------------------------------
int stun_server::start(void) {
    stop();
    for (int attempt = 0; attempt < 8; attempt++) {
        held_first = held_port(SOCK_DGRAM, "127.0.0.3");
        held_other = held_port(SOCK_DGRAM, "127.0.0.3");
        const int p = held_first.port, o = held_other.port;
        if (p <= 0 || o <= 0) {
            why = std::string("no ports: ") + held_first.why + " " + held_other.why;
            return -1;
        }
        std::string log = dir.file("stund.log");
        std::string ps = std::to_string(p), os = std::to_string(o);
        // Ready means that a real Binding request was answered, not merely that the process is
        // running.
        const server_process::start_result r =
            server.start({"stund", "-h", "127.0.0.1", "-a", "127.0.0.2", "-p", ps, "-o", os}, log,
                         [&] { return stun_answers("127.0.0.1", p, 50); }, NET_WAIT_MS);
        if (r == server_process::READY) {
            port = p;
            return port;
        }
        // Only an early end can come from a taken port. A failed fork or a silent server would not
        // be helped by other ports, so those give up at once.
        if (r != server_process::ENDED_AT_START) {
            stop();
            why = r == server_process::NO_FORK ? "fork failed" : "stund did not answer in time";
            return -1;
        }
        // Ended: another socket on 127.0.0.1 or 127.0.0.2 took a port before it; other ports
        // are tried.
        why = "stund ended at start: " + read_file_or_missing(log);
    }
    return -1;
}

// The server goes first and its port numbers are released after it. start() calls this too, so it
// must also work when nothing is running.
void stun_server::stop(void) {
    server.stop();
    port = -1;
    held_first.release();
    held_other.release();
}

// Puts the settings in force for as long as the object lives. The probe is set to loopback as
// well, so none of the default outside hosts is left in use; an empty server name leaves that
// server out.
stun_settings::stun_settings(const std::string& first, const std::string& second) {
    platform_env_set("SK_STUN_SERVER1", first.c_str(), 1);
    platform_env_set("SK_STUN_SERVER2", second.c_str(), 1);
    platform_env_set("SK_LOCAL_ADDRESS_PROBE", "127.0.0.1", 1);
    netplay_settings_load();
}

// Goes back to the defaults, not to whatever was set before the object was made, so two of these
// should not overlap.
stun_settings::~stun_settings() {
    for (const char* k : stun_keys) platform_env_unset(k);
    netplay_settings_load();
}

// ---------------------------------------------------------------------------
bool udp_forwarder::start(const char* address) {
    stop();
    // One socket faces each peer: what arrives on sa goes out through sb to the other peer, and
    // the reverse. Each peer therefore sees the forwarder as its partner's address.
    sa = udp_at(address, 0);
    sb = udp_at(address, 0);
    if (sa == PLATFORM_SOCKET_INVALID || sb == PLATFORM_SOCKET_INVALID ||
        platform_socket_local_endpoint(sa, &a) != 0 || platform_socket_local_endpoint(sb, &b) != 0)
        return false;
    // The stop() above left the flag set, so it must be cleared before the thread starts or
    // serve() would return at once.
    stopping = false;
    thread = std::thread([this] { serve(); });
    return true;
}

// The join comes before the closes because serve() uses both sockets until it returns. Marking
// them invalid lets a second stop() run without closing them twice. The counts are left alone and
// can still be read afterwards.
void udp_forwarder::stop(void) {
    stopping = true;
    if (thread.joinable()) thread.join();
    platform_socket_close(sa);
    platform_socket_close(sb);
    sa = sb = PLATFORM_SOCKET_INVALID;
}

// A datagram waiting out its delay is in neither count until it is sent.
int udp_forwarder::forwarded(bool to_b) { return to_b ? sent_to_b : sent_to_a; }
int udp_forwarder::dropped(bool to_b) { return to_b ? lost_to_b : lost_to_a; }

// Both outputs are written in any case; they are meaningful only when the result is true, once
// each peer has sent something.
bool udp_forwarder::peers(platform_endpoint* pa, platform_endpoint* pb) {
    std::lock_guard<std::mutex> g(lock);
    *pa = peer_a;
    *pb = peer_b;
    return know_a && know_b;
}

// Learns each peer's address from the source of its latest datagram, so neither has to be told in
// advance. One thread serves both directions and the delay queue.
void udp_forwarder::serve(void) {
    const uint64_t start = now_ms();
    // Holds the direction rather than an address: the peer is looked up when the datagram is due,
    // so a late one goes to where the peer is by then.
    struct held {
        uint64_t at;
        bool to_b;
        std::vector<uint8_t> bytes;
    };
    std::vector<held> queue;
    auto send_due = [&](void) {
        const uint64_t now = now_ms();
        // The whole queue is searched because due times are not sorted. A datagram held 50 ms at
        // time 0 leaves after one held 10 ms at time 5, which goes at 15, so uneven delays also
        // reorder.
        for (size_t i = 0; i < queue.size();) {
            if (queue[i].at > now) {
                i++;
                continue;
            }
            const held& h = queue[i];
            platform_endpoint to;
            {
                std::lock_guard<std::mutex> g(lock);
                to = h.to_b ? peer_b : peer_a;
            }
            platform_socket_sendto(h.to_b ? sb : sa, h.bytes.data(), h.bytes.size(), &to);
            (h.to_b ? sent_to_b : sent_to_a)++;
            // The next entry moves into this place, so i stays as it is. The reference h is not
            // valid after this, which is why the send and the count come first.
            queue.erase(queue.begin() + (long)i);
        }
    };
    while (!stopping) {
        send_due();
        bool any = false;
        for (int side = 0; side < 2; side++) {
            platform_socket in = side == 0 ? sa : sb;
            uint8_t buf[2048];
            platform_endpoint from;
            long n = platform_socket_recvfrom(in, buf, sizeof buf, &from);
            // Nothing waiting and an error are treated alike: the other side gets its turn. An
            // empty datagram has n of 0 and is handled like the rest.
            if (n < 0) continue;
            any = true;
            bool to_b = side == 0;
            {
                // The lock is for peers(), called from the test's thread. The reads without it
                // further down are made by this same thread, which does the writing.
                std::lock_guard<std::mutex> g(lock);
                if (to_b) peer_a = from, know_a = true;
                else peer_b = from, know_b = true;
            }
            bool known = to_b ? know_b : know_a;
            size_t len = (size_t)n < sizeof buf ? (size_t)n : sizeof buf;
            // With no address for the receiver yet, the datagram counts as lost. If A sends first,
            // that one is dropped, but A's address is already noted, so B's first can get through.
            // The filter is given the milliseconds since serve() began.
            if (!known || (pass && !pass(to_b, buf, len, now_ms() - start))) {
                (to_b ? lost_to_b : lost_to_a)++;
                continue;
            }
            if (delay_ms) {
                const uint64_t d = delay_ms(to_b, buf, len);
                // A delay of 0 skips the queue and goes out now, ahead of anything still held.
                if (d > 0) {
                    queue.push_back(held{now_ms() + d, to_b, std::vector<uint8_t>(buf, buf + len)});
                    continue;
                }
            }
            platform_socket_sendto(to_b ? sb : sa, buf, len, to_b ? &peer_b : &peer_a);
            (to_b ? sent_to_b : sent_to_a)++;
        }
        // Sleeps only when both sockets were empty, for about 2 ms at most, so held datagrams
        // leave close to their time and stop() is noticed soon.
        if (!any) {
            platform_socket_ready(sa, 0, 1);
            platform_socket_ready(sb, 0, 1);
        }
    }
}

// Copies the endpoint into a static, because the hook runs later, when the caller's argument may
// be gone. The hook stays in place until clear_punch_route.
void punch_route(const platform_endpoint& via) {
    route_to = via;
    route = &route_to;
    netplay_hooks.punch_candidates = routed;
}

void clear_punch_route(void) {
    route = nullptr;
    netplay_hooks.punch_candidates = nullptr;
}

// ---------------------------------------------------------------------------
bool port_listener::start(uint16_t wanted) {
    stop();
    listener = platform_socket_tcp();
    platform_endpoint at{{127, 0, 0, 1}, wanted};
    if (listener == PLATFORM_SOCKET_INVALID || platform_socket_set_reuse_address(listener) != 0 ||
        platform_socket_bind(listener, &at) != 0 || platform_socket_listen(listener, 8) != 0 ||
        platform_socket_local_endpoint(listener, &at) != 0)
        return false;
    // Read back from the socket, since a wanted port of 0 leaves the choice to the system.
    port = at.port;
    stopping = false;
    thread = std::thread([this] {
        // Connections are served one after another on this thread: while serve runs, the next
        // client waits in the listen queue. serve gets the connection's number, from 0, and the
        // stop flag, which it must heed, because stop() waits for it to return.
        for (int k = 0; !stopping; k++) {
            platform_socket c = PLATFORM_SOCKET_INVALID;
            while (!stopping && c == PLATFORM_SOCKET_INVALID) {
                // Waits in steps of 10 ms so that the flag is looked at even when no client comes.
                if (platform_socket_ready(listener, 0, 10) <= 0) continue;
                long r;
                c = platform_socket_accept(listener, nullptr, &r);
            }
            if (c == PLATFORM_SOCKET_INVALID) return;
            platform_socket_set_nonblocking(c);
            taken++;
            // Closed in stop(), not when serve returns. With no serve set, a client gets a
            // connection that opens and then stays silent.
            held_open.push_back(c);
            if (serve) serve(k, c, stopping);
        }
    });
    return true;
}

// The list of held connections belongs to the thread until the join, so it is emptied only after
// it.
void port_listener::stop(void) {
    stopping = true;
    if (thread.joinable()) thread.join();
    for (platform_socket s : held_open) platform_socket_close(s);
    held_open.clear();
    platform_socket_close(listener);
    listener = PLATFORM_SOCKET_INVALID;
}

// Returns fewer than n bytes when time runs out, the stop flag is raised, the peer closes or the
// socket fails. Callers have to check the length.
std::string read_up_to(platform_socket c, size_t n, int ms, const std::atomic<bool>& stop) {
    std::string got;
    const uint64_t until = now_ms() + (uint64_t)ms;
    while (got.size() < n && !stop && now_ms() < until) {
        char b[256];
        // Never asks for more than is still missing, so bytes of a following message stay in the
        // socket for the next call. host_handshake reads two messages in a row this way.
        const long k = platform_socket_recv(c, b, std::min(sizeof b, n - got.size()));
        if (k > 0) got.append(b, (size_t)k);
        else if (k == 0 || !platform_net_retry(k)) break;
        else platform_socket_ready(c, 0, 5);
    }
    return got;
}

// Plays the host's half on a raw connection: handshake out, handshake in, keys derived,
// confirmation out, confirmation in. The keys depend on the peer's handshake, so the confirmation
// cannot be made earlier.
bool host_handshake(platform_socket c, sealed_peer* keys, uint64_t fingerprint, const std::atomic<bool>& stop,
                    bool bad_confirm) {
    const std::string hello = keys->handshake(NETPLAY_ROLE_HOST, fingerprint);
    platform_socket_send(c, hello.data(), hello.size());
    const std::string theirs = read_up_to(c, NETPLAY_HANDSHAKE_PACKET, NET_WAIT_MS, stop);
    if (theirs.size() != NETPLAY_HANDSHAKE_PACKET || !keys->derive(theirs)) return false;
    std::string confirm = keys->confirm();
    // One flipped bit leaves the length right, so the peer has to refuse the packet for its
    // contents.
    if (bad_confirm) confirm[confirm.size() / 2] ^= 0x20;
    platform_socket_send(c, confirm.data(), confirm.size());
    return keys->confirmed(read_up_to(c, netplay_sealed_size(SEAL_CONFIRM), NET_WAIT_MS, stop));
}

// Takes clients on a port the system picks; the broker is connected to only when a client arrives.
// The listener is nonblocking because serve() accepts between moving data, and a waiting accept
// would hold up every open connection.
bool relay_proxy::start(uint16_t broker_port) {
    stop();
    broker = broker_port;
    listener = platform_socket_tcp();
    platform_endpoint at{{127, 0, 0, 1}, 0};
    if (listener == PLATFORM_SOCKET_INVALID || platform_socket_bind(listener, &at) != 0 ||
        platform_socket_listen(listener, 8) != 0 || platform_socket_local_endpoint(listener, &at) != 0 ||
        platform_socket_set_nonblocking(listener) != 0)
        return false;
    port = at.port;
    stopping = false;
    thread = std::thread([this] { serve(); });
    return true;
}

// The connections themselves are closed by serve() as it leaves, since their list is local to it;
// only the listener is left for here.
void relay_proxy::stop(void) {
    stopping = true;
    if (thread.joinable()) thread.join();
    platform_socket_close(listener);
    listener = PLATFORM_SOCKET_INVALID;
}

namespace {
// One direction of a proxied connection: bytes read and not yet a whole MQTT packet, the
// packets held until their time, and the bytes of the one being written.
struct proxy_flow {
    // Each socket of a connection is in two flows: the source of one and the target of the other.
    platform_socket from, to;
    bool to_broker;
    std::vector<uint8_t> in, out;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> held;
    // The latest due time given out so far in this direction; no later packet may be due before
    // it.
    uint64_t last_at = 0;
    bool ended = false; // its sender closed; what is held still goes out
};

// The length of the whole MQTT packet at the front of b, or 0 while it is not complete.
size_t mqtt_whole(const std::vector<uint8_t>& b) {
    // Reads MQTT's remaining length: seven bits a byte, lowest first, with the top bit set while
    // more follow. For 0x30 0x90 0x01 the length is 16 + (1 << 7) = 144, and with the three bytes
    // before it the whole packet is 147.
    size_t len = 0, i = 1;
    for (uint32_t shift = 0; i < b.size() && i <= 4; i++, shift += 7) {
        len |= (size_t)(b[i] & 0x7F) << shift;
        if (!(b[i] & 0x80)) {
            size_t whole = i + 1 + len;
            return b.size() >= whole ? whole : 0;
        }
    }
    return 0;
}
} // namespace

void relay_proxy::serve(void) {
    std::vector<proxy_flow> flows; // two per connection
    while (!stopping) {
        long r;
        platform_socket c = platform_socket_accept(listener, nullptr, &r);
        if (c != PLATFORM_SOCKET_INVALID) {
            platform_socket b = platform_socket_tcp();
            platform_endpoint to{{127, 0, 0, 1}, broker};
            // Connects while the socket still blocks, so the result is final here; both ends
            // become nonblocking after it. If the broker cannot be reached, the client is closed
            // at once.
            if (b != PLATFORM_SOCKET_INVALID && platform_socket_connect(b, &to) == 0) {
                platform_socket_set_nonblocking(c);
                platform_socket_set_nonblocking(b);
                // Without this, small packets could be kept back by TCP to be joined with others,
                // on top of the delay the test asked for.
                platform_socket_set_nodelay(c);
                platform_socket_set_nodelay(b);
                // The two flows are pushed together, so a pair is always at 2k and 2k + 1, and i ^
                // 1 finds the partner: 2 and 3 name each other.
                flows.push_back(proxy_flow{c, b, true, {}, {}, {}, 0, false});
                flows.push_back(proxy_flow{b, c, false, {}, {}, {}, 0, false});
            } else {
                platform_socket_close(c);
                platform_socket_close(b);
            }
        }
        bool busy = false;
        for (size_t i = 0; i < flows.size(); i++) {
            proxy_flow& f = flows[i];
            if (f.from == PLATFORM_SOCKET_INVALID) continue;
            uint8_t buf[4096];
            // An ended flow is not read again. It passes as having nothing to read, so the code
            // below still delivers what it holds.
            long n = f.ended ? PLATFORM_NET_WOULD_BLOCK : platform_socket_recv(f.from, buf, sizeof buf);
            if (n == 0 || (n < 0 && !platform_net_retry(n))) f.ended = true;
            if (f.ended && f.held.empty() && f.out.empty()) {
                // One side went and what it sent is delivered: both directions end.
                proxy_flow& other = flows[i ^ 1];
                // These two sockets are also the partner's, so closing them ends the whole
                // connection, and anything the partner still held is dropped. All four fields are
                // marked to keep the partner from using or closing them again.
                platform_socket_close(f.from);
                platform_socket_close(f.to);
                f.from = f.to = other.from = other.to = PLATFORM_SOCKET_INVALID;
                continue;
            }
            if (n > 0) {
                busy = true;
                f.in.insert(f.in.end(), buf, buf + n);
                // Works on whole packets, not on what one read returned: leaving out part of a
                // packet would make the rest of the stream unreadable.
                for (size_t whole; (whole = mqtt_whole(f.in)) != 0;) {
                    std::vector<uint8_t> pkt(f.in.begin(), f.in.begin() + (long)whole);
                    f.in.erase(f.in.begin(), f.in.begin() + (long)whole);
                    // Type 3 is PUBLISH. Other packets, such as CONNECT and SUBSCRIBE, can be
                    // delayed but are never dropped.
                    if ((pkt[0] >> 4) == 3 && drop) {
                        size_t head = 1;
                        while (pkt[head] & 0x80) head++;
                        head++;
                        const size_t topic = (size_t)pkt[head] << 8 | pkt[head + 1];
                        // After the length bytes come two bytes of topic length, the topic and,
                        // when the QoS bits are set, a two-byte packet id. With one length byte, a
                        // topic of 5 and QoS 0 the payload starts at 2 + 2 + 5 = 9.
                        const size_t payload = head + 2 + topic + ((pkt[0] & 6) ? 2 : 0);
                        if (payload <= pkt.size() && drop(f.to_broker, pkt.data() + payload, pkt.size() - payload)) {
                            lost++;
                            continue;
                        }
                    }
                    uint64_t at = now_ms() + (delay_ms ? delay_ms(f.to_broker) : 0);
                    // A packet due at 1060 followed by one due at 1045 moves the second to 1060,
                    // because a TCP stream cannot reorder.
                    if (at < f.last_at) at = f.last_at; // in order
                    f.last_at = at;
                    f.held.emplace_back(at, std::move(pkt));
                }
            }
            const uint64_t now = now_ms();
            // Due times never go down within a flow, so looking at the front is enough.
            while (!f.held.empty() && f.held.front().first <= now) {
                f.out.insert(f.out.end(), f.held.front().second.begin(), f.held.front().second.end());
                f.held.erase(f.held.begin());
            }
            while (!f.out.empty()) {
                // A send may take only part. The rest stays at the front of out for the next turn,
                // ahead of later packets.
                long w = platform_socket_send(f.to, f.out.data(), f.out.size());
                if (w <= 0) break;
                f.out.erase(f.out.begin(), f.out.begin() + w);
            }
        }
        // Waits 1 ms at most when nothing was read, so a new client or a packet that comes due is
        // not kept waiting long.
        if (!busy) platform_socket_ready(listener, 0, 1);
    }
    // Closing each flow's source covers both sockets of a pair, since the target of one is the
    // source of the other.
    for (proxy_flow& f : flows) platform_socket_close(f.from);
}

// ---------------------------------------------------------------------------
std::string forged_sealed(uint64_t seq, const std::string& inner, uint8_t kind) {
    // Has the size, kind byte and sequence number of a sealed packet, but its body is plain bytes,
    // so size and shape alone do not give it away. An inner text longer than the body is cut and a
    // shorter one is followed by zeros.
    std::string b(netplay_sealed_size(kind), '\0');
    b[0] = (char)kind;
    sk_put_be64(reinterpret_cast<uint8_t*>(&b[1]), seq);
    const size_t room = b.size() - NETPLAY_SEAL_HEADER;
    std::memcpy(&b[NETPLAY_SEAL_HEADER], inner.data(), inner.size() < room ? inner.size() : room);
    return b;
}

// Sends the connect and the subscription without waiting for the broker's answers, which the
// reader later skips. The socket becomes nonblocking only after both, because each send is
// expected to go out whole.
bool mqtt_stranger::start(uint16_t broker_port, const char* client_id) {
    stop = false;
    s = platform_socket_tcp();
    platform_endpoint at{{127, 0, 0, 1}, broker_port};
    if (platform_socket_connect(s, &at) != 0) return false;
    uint8_t b[256];
    size_t n = mqtt_encode_connect(b, sizeof b, client_id);
    if (platform_socket_send(s, b, n) != (long)n) return false;
    n = mqtt_encode_subscribe(b, sizeof b, 1, "#");
    if (platform_socket_send(s, b, n) != (long)n) return false;
    platform_socket_set_nonblocking(s);
    reader = std::thread([this] { read_all(); });
    return true;
}

// Takes each whole packet off the front of rx and returns the publishes among them. An unfinished
// packet stays in rx for the next call, after more bytes are appended.
std::vector<mqtt_message> take_publishes(std::string* rx) {
    std::vector<mqtt_message> out;
    for (;;) {
        size_t len = 0, mul = 1, i = 1;
        bool whole = false;
        for (; i < rx->size() && i < 5; i++) {
            len += ((uint8_t)(*rx)[i] & 127) * mul;
            mul *= 128;
            if (!((uint8_t)(*rx)[i] & 128)) {
                whole = true;
                break;
            }
        }
        if (!whole || rx->size() < i + 1 + len) return out;
        const uint8_t type = (uint8_t)(*rx)[0];
        const std::string body = rx->substr(i + 1, len);
        if ((type >> 4) == 3 && body.size() >= 2) {
            size_t tl = (size_t)(uint8_t)body[0] << 8 | (uint8_t)body[1];
            // Two bytes of topic length, the topic, and a packet id of two more if the QoS is not
            // 0. A publish too short for this is left out of the result but still removed from rx.
            size_t head = 2 + tl + (((type >> 1) & 3) ? 2 : 0);
            if (head <= body.size()) out.push_back({body.substr(2, tl), body.substr(head), (type & 1) != 0});
        }
        rx->erase(0, i + 1 + len);
    }
}

void mqtt_stranger::read_all(void) {
    std::string rx;
    while (!stop) {
        char b[4096];
        long n = platform_socket_recv(s, b, sizeof b);
        if (n > 0) rx.append(b, (size_t)n);
        else platform_socket_ready(s, 0, 5);
        for (mqtt_message& m : take_publishes(&rx)) {
            std::lock_guard<std::mutex> g(lock);
            // Every payload is also joined into one string, so a test can search all that was read
            // at once. The move into seen has to come last, as the two lines before it still need
            // the payload.
            all += m.payload;
            // An empty retained message is how MQTT clears a topic, so it turns the entry to
            // false.
            if (m.retained) kept[m.topic] = !m.payload.empty();
            seen[m.topic].push_back(std::move(m.payload));
        }
    }
}

// The state lives in the returned function, so the same seed gives the same delays. The shift
// leaves out the low bits, which repeat soonest in such a generator; the remainder is 0 to 20, so
// the result is 40 to 60, both included.
std::function<uint64_t(bool)> lag_40_to_60_ms(uint32_t seed) {
    return [lag = seed](bool) mutable {
        lag = lag * 1664525u + 1013904223u;
        return (uint64_t)(40 + (lag >> 8) % 21);
    };
}

// Only the head goes through the fixed buffer, so the topic has to fit there while the payload may
// be of any length.
std::string mqtt_publish_packet(const std::string& topic, const std::string& payload, bool retain) {
    uint8_t head[256];
    const size_t n = mqtt_encode_publish_head(head, sizeof head, topic.c_str(), payload.size(), retain ? 1 : 0);
    return std::string(reinterpret_cast<char*>(head), n) + payload;
}

std::vector<std::string> mqtt_stranger::retained_topics(void) {
    std::lock_guard<std::mutex> g(lock);
    std::vector<std::string> out;
    for (const auto& k : kept)
        if (k.second) out.push_back(k.first);
    return out;
}

void mqtt_stranger::publish(const std::string& topic, const std::string& payload, bool retain) {
    publish_raw(mqtt_publish_packet(topic, payload, retain));
}

std::vector<std::string> mqtt_stranger::topic_names(void) {
    std::lock_guard<std::mutex> g(lock);
    std::vector<std::string> names;
    for (auto& [topic, list] : seen) names.push_back(topic);
    return names;
}

// Continues a partial send from where it stopped, since a cut packet would spoil everything sent
// after it. The bytes go out as given, so a test may also send ones that publish() would not
// build.
void mqtt_stranger::publish_raw(const std::string& p) {
    for (size_t done = 0; done < p.size();) {
        long k = platform_socket_send(s, p.data() + done, p.size() - done);
        if (k > 0) done += (size_t)k;
        else platform_socket_ready(s, 1, 5);
    }
}

// Returns a copy made under the lock, so the reader can go on adding while the caller walks
// through it.
std::vector<std::string> mqtt_stranger::payloads(const std::string& topic) {
    std::lock_guard<std::mutex> g(lock);
    return seen[topic];
}

// Looks for both directions by the ending of the topic; bit 1 stands for h2c and bit 2 for c2h, so
// 3 means both. An output may already be set when the result is false.
bool mqtt_stranger::topics(std::string* h2c, std::string* c2h) {
    std::lock_guard<std::mutex> g(lock);
    int found = 0;
    for (auto& [topic, list] : seen) {
        size_t sealed = 0;
        for (auto& p : list) sealed += p.size() == netplay_sealed_size(SEAL_SESSION);
        // Asks for 40 packets of session size, so a topic that has carried only a handshake is not
        // taken for a running session.
        if (sealed < 40) continue;
        if (topic.size() > 4 && topic.compare(topic.size() - 3, 3, "h2c") == 0) *h2c = topic, found |= 1;
        if (topic.size() > 4 && topic.compare(topic.size() - 3, 3, "c2h") == 0) *c2h = topic, found |= 2;
    }
    return found == 3;
}

// After the join nothing is added any more, so a test can read the collected payloads without the
// lock.
void mqtt_stranger::finish(void) {
    stop = true;
    if (reader.joinable()) reader.join();
    platform_socket_close(s);
    s = PLATFORM_SOCKET_INVALID;
}

// ---------------------------------------------------------------------------
glue_side::glue_side(int data_seed) {
    shell_set_defaults();
    online_layer_install();
    headless = 1;
    multiplayer_race_mode = 0;
    std::string exe(4096, 'E');
    std::string big(200000, 0);
    // Only this file depends on the seed, so two sides with different seeds differ in it and share
    // the other. With seed 0 the bytes start 0, 131; with seed 1 they start 7, 138.
    for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 131 + (size_t)data_seed * 7);
    std::snprintf(session_exe, sizeof session_exe, "%s", dir.put("ZNQPSX.EXE", exe).c_str());
    std::snprintf(session_big, sizeof session_big, "%s", dir.put("ZNQPSX.BIG", big).c_str());
    std::snprintf(executable_path, sizeof executable_path, "%s", dir.file("skarnel").c_str());
}

// Closes the session first, while the hooks and options it ran with are still in place, and then
// puts the process's globals back for the next test.
glue_side::~glue_side() {
    netplay_close();
    shell_set_defaults();
    // The online layer's install also gave the lobby to the canvas and the front end.
    multiplayer_canvas_hooks_set_defaults();
    front_hooks_set_defaults();
    netplay_set_defaults();
    multiplayer_race_mode = 0;
    online_options = netplay_options{};
}

// The order of the parts is the contract with decode, which reads them by position; a new field
// has to be added to both, along with the count checked there.
std::string side_result::encode(void) const {
    std::string s;
    const std::string parts[] = {std::to_string(ok),       error,        status,
                                 log,               address,      std::to_string(mode),
                                 std::to_string(port),     std::to_string(delay), std::to_string(relay),
                                 std::to_string(udp_pending), std::to_string(udp_direct),
                                 std::to_string(files_differ), std::to_string(ping), std::to_string(buffers)};
    for (const std::string& p : parts) s += channel_field(p);
    return s;
}

side_result side_result::decode(const std::string& line) {
    const std::vector<std::string> f = channel_fields(line);
    side_result r;
    // A short line, such as a message from a side that failed early, becomes an error that shows
    // the line, so the test reports it instead of reading past the fields.
    if (f.size() < 14) {
        r.error = "bad line from the other side: " + line;
        return r;
    }
    r.ok = std::stoi(f[0]);
    r.error = f[1];
    r.status = f[2];
    r.log = f[3];
    r.address = f[4];
    r.mode = std::stoi(f[5]);
    r.port = (uint32_t)std::stoul(f[6]);
    r.delay = (uint32_t)std::stoul(f[7]);
    r.relay = (uint32_t)std::stoul(f[8]);
    r.udp_pending = (uint32_t)std::stoul(f[9]);
    r.udp_direct = (uint32_t)std::stoul(f[10]);
    r.files_differ = (uint32_t)std::stoul(f[11]);
    r.ping = (uint32_t)std::stoul(f[12]);
    r.buffers = (uint32_t)std::stoul(f[13]);
    return r;
}

namespace {
// Copies the result out of the session's globals, so it must run before netplay_close or another
// connection changes them.
side_result collect(int ok, const std::string& log) {
    side_result r;
    r.ok = ok;
    r.error = netplay_error();
    r.status = netplay_status();
    r.log = log;
    r.address = netplay_connected_address();
    r.mode = net.options.mode;
    r.port = netplay_connected_port();
    r.delay = net.options.input_delay;
    r.relay = net.road.relay;
    r.udp_pending = net.udp_pending;
    r.udp_direct = net.udp_direct;
    r.files_differ = (uint32_t)netplay_files_differ();
    r.ping = net.ping_ms;
    // Only whether the rollback snapshots have their memory, as 0 or 1.
    r.buffers = net_rollback.snapshot_memory != nullptr;
    return r;
}
} // namespace

side_result lobby_connect(const netplay_options& options) {
    multiplayer_race_mode = 0;
    ::testing::internal::CaptureStderr();
    int ok = host_multiplayer_connect(&options, nullptr);
    std::string log = ::testing::internal::GetCapturedStderr();
    return collect(ok, log);
}

side_result race_connect(const netplay_options& options) {
    multiplayer_race_mode = 1;
    // The race connection takes no options of its own; it finds them in this global, so they must
    // be set before the call.
    online_options = options;
    ::testing::internal::CaptureStderr();
    int ok = online_race_connect();
    std::string log = ::testing::internal::GetCapturedStderr();
    // Just the value 1 counts as connected; another nonzero result is reported as not ok.
    return collect(ok == 1, log);
}

netplay_options session_options(int32_t mode, uint32_t port, const char* address, uint32_t timeout_ms) {
    netplay_options o{};
    o.mode = mode;
    o.port = port;
    o.input_delay = 0;
    o.timeout_ms = timeout_ms;
    o.mod_compatible = 1;
    std::snprintf(o.address, sizeof o.address, "%s", address);
    return o;
}

namespace {
// Ticks 0 to 7. packets_until names the last one, 7, in every send.
constexpr uint32_t EXCHANGED_TICKS = 8;
} // namespace

// Keeps the session's packets flowing until this side is done and the other has said the same
// word. Returns an empty string on success, or else the reason. Both sides must call it with the
// same word.
std::string packets_until(line_channel& ch, const char* word, const std::function<bool(std::string* why)>& done) {
    bool told = false, peer_done = false;
    uint64_t until = now_ms() + NET_WAIT_MS, last_send = 0;
    while (!(told && peer_done)) {
        if (now_ms() >= until) return std::string("not \"") + word + "\" in time (this side " + (told ? "" : "not ") + "done)";
        // Sends the same ticks again every 10 ms to make up for lost packets, and goes on after
        // this side is done, because the other may still lack some.
        if (now_ms() - last_send >= 10) {
            if (!send_input_packet(EXCHANGED_TICKS - 1)) return std::string("send failed: ") + netplay_error();
            last_send = now_ms();
        }
        if (!receive_available()) return std::string("receive failed: ") + netplay_error();
        std::string why;
        if (!told && done(&why)) {
            ch.send(word);
            told = true;
        }
        // The check ends the wait at once by writing a reason, without using up the time limit.
        if (!why.empty()) return why;
        std::string line;
        if (!peer_done && ch.receive(&line, 3)) { // (a 1 ms wait would be cut to none)
            if (line != word) return "the other side said " + line;
            peer_done = true;
        }
    }
    return "";
}

// Gives each tick a word of its own, base + t, so a word in the wrong tick shows: with a base of
// 0x100, tick 3 carries 0x103. The other side has to call this with the two bases swapped.
std::string exchange_inputs(line_channel& ch, uint16_t base, uint16_t peer_base) {
    for (uint32_t t = 0; t < EXCHANGED_TICKS; t++) net_rollback.local_inputs[t] = {t, (uint16_t)(base + t), 1};
    const uint32_t first = net.options.input_delay; // the pre-filled ticks are known as 0
    const std::string why = packets_until(ch, "got", [&](std::string* wrong) {
        for (uint32_t t = first; t < EXCHANGED_TICKS; t++) {
            const remote_input_slot& s = net_rollback.remote_inputs[t];
            // The slot must also name this tick, since a received one may belong to another.
            if (!s.received || s.tick != t) return false;
        }
        for (uint32_t t = first; t < EXCHANGED_TICKS; t++)
            if (net_rollback.remote_inputs[t].buttons != (uint16_t)(peer_base + t))
                *wrong = "tick " + std::to_string(t) + " came with another word";
        // False together with a reason makes packets_until stop and return that reason.
        return wrong->empty();
    });
    if (!why.empty()) return why;
    // Resending can hide a refused packet, so this fails even when every input arrived.
    if (net_counts.bad_packets != 0) return std::to_string(net_counts.bad_packets) + " packets were dropped as bad";
    return "";
}

side_result other_side(child_process& c) {
    std::string line;
    if (!c.channel.receive(&line, 2 * NET_WAIT_MS)) {
        side_result r;
        r.error = "the other side said nothing";
        return r;
    }
    return side_result::decode(line);
}

// The parent's half, in step with the child: inputs, then the child's "exchanged", then "bye".
// With ends false the child is not waited for, and the caller has to do that.
void exchange_with(child_process& c, uint16_t base, uint16_t peer_base, bool ends) {
    EXPECT_EQ(exchange_inputs(c.channel, base, peer_base), "");
    std::string line;
    ASSERT_TRUE(c.channel.receive(&line, NET_WAIT_MS));
    EXPECT_EQ(line, "exchanged");
    c.channel.send("bye");
    if (ends) {
        EXPECT_EQ(c.wait(NET_WAIT_MS), 0);
    }
}

// A made-up input that depends only on the tick and the player, so each run gives the same race.
// It is worked out for the tick it will apply to, the input delay ahead. Player 0 holds a value
// for 3 ticks: 0 for ticks 0 to 2, then 0x0B0F for 3 to 5.
uint32_t racing_input(void) {
    const uint32_t t = net_rollback.tick + net.options.input_delay;
    const uint32_t me = netplay_local_player();
    uint32_t x = (t / (3 + me * 2)) * 2654435761u + me * 0x9E3779B9u;
    x ^= x >> 15;
    return x & 0x0F0F;
}

size_t count_of(const std::string& s, const std::string& text) {
    size_t n = 0;
    // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) n++;
    return n;
}

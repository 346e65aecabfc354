// TCP and UDP sockets over IPv4 for online play: non-blocking sockets, bounded waits,
// name resolution and address text. Results never depend on errno: an operation that
// cannot finish right now returns one of the PLATFORM_NET_ codes below.
#pragma once
#include <cstddef>
#include <cstdint>

typedef intptr_t platform_socket;
constexpr platform_socket PLATFORM_SOCKET_INVALID = -1;

// Results of the operations that move bytes or connect (negative; 0 and above are counts).
constexpr long PLATFORM_NET_WOULD_BLOCK = -1; // nothing can be read or written now
constexpr long PLATFORM_NET_IN_PROGRESS = -2; // a connect is under way
constexpr long PLATFORM_NET_INTERRUPTED = -3; // a signal came; try again
constexpr long PLATFORM_NET_FAILED = -4;      // anything else (reset, refused, unreachable ...)

// 1 for the three results after which the caller waits and tries again.
inline int platform_net_retry(long result) {
    return result == PLATFORM_NET_WOULD_BLOCK || result == PLATFORM_NET_IN_PROGRESS ||
           result == PLATFORM_NET_INTERRUPTED;
}

// An IPv4 address and port: the address's bytes in network order (a.b.c.d is addr[0..3]),
// the port as a number.
struct platform_endpoint {
    uint8_t addr[4];
    uint16_t port;
};

// New sockets over IPv4, blocking until made non-blocking; PLATFORM_SOCKET_INVALID on error.
// They are not inherited by programs this process starts.
platform_socket platform_socket_tcp(void);
platform_socket platform_socket_udp(void);
void platform_socket_close(platform_socket s); // ignores PLATFORM_SOCKET_INVALID
void platform_socket_shutdown_send(platform_socket s);

// Socket options; each returns 0, or -1 when the system refused it.
int platform_socket_set_nonblocking(platform_socket s);
int platform_socket_set_nodelay(platform_socket s);               // TCP: no send delay
int platform_socket_set_buffers(platform_socket s, int bytes);    // send and receive buffers
int platform_socket_set_reuse_address(platform_socket s);

// Connects to the endpoint: 0 at once, PLATFORM_NET_IN_PROGRESS for a non-blocking socket
// whose connect goes on (wait for writability, then ask platform_socket_pending_error), or
// another PLATFORM_NET_ code.
long platform_socket_connect(platform_socket s, const platform_endpoint* to);
// Binds to the endpoint (address 0.0.0.0: every local address; port 0: one the system
// picks) and, for platform_socket_listen, starts listening. 0 or -1.
int platform_socket_bind(platform_socket s, const platform_endpoint* at);
int platform_socket_listen(platform_socket s, int backlog);
// Takes one waiting connection (the new socket is blocking) and its peer's endpoint (peer
// may be null); PLATFORM_SOCKET_INVALID with *result a PLATFORM_NET_ code when none.
platform_socket platform_socket_accept(platform_socket s, platform_endpoint* peer, long* result);
// The socket's own endpoint. 0 or -1.
int platform_socket_local_endpoint(platform_socket s, platform_endpoint* out);
// The error a non-blocking connect ended with: 0 for none, else PLATFORM_NET_FAILED.
long platform_socket_pending_error(platform_socket s);

// Bytes written or read (0 from recv: the peer closed the stream), or a PLATFORM_NET_ code.
// Writing to a closed stream never raises a signal.
long platform_socket_send(platform_socket s, const void* bytes, size_t length);
long platform_socket_recv(platform_socket s, void* out, size_t cap);
// One datagram. recvfrom stores at most cap bytes but returns the datagram's whole length,
// which may be larger than cap; from may be null.
long platform_socket_sendto(platform_socket s, const void* bytes, size_t length,
                            const platform_endpoint* to);
long platform_socket_recvfrom(platform_socket s, void* out, size_t cap, platform_endpoint* from);

// Waits up to ms milliseconds (0 polls) for the socket to become readable (or writable with
// for_write); an error or hang-up on the socket counts as ready. 1 ready, 0 not ready (also
// when a signal cut the wait short), -1 when the wait itself failed.
int platform_socket_ready(platform_socket s, int for_write, int ms);

// The first IPv4 address of a host name (or dotted text) for TCP, with the port filled in.
// 0, or -1 when the name does not resolve. Blocks for as long as the resolver takes.
int platform_resolve_ipv4(const char* host, uint16_t port, platform_endpoint* out);
// Dotted IPv4 text ("192.168.1.20") to the address's bytes: 1, or 0 when the text is not
// exactly such an address. out may be null.
int platform_parse_ipv4(const char* text, uint8_t out[4]);
// The address as dotted text into out (at least 16 bytes).
void platform_format_ipv4(const uint8_t addr[4], char* out, size_t size);

// Datagram options for local-network discovery; each returns 0, or -1 when refused.
int platform_socket_set_broadcast(platform_socket s);
// Joins the multicast group on the interface with that address (0.0.0.0: the default one).
int platform_socket_join_multicast(platform_socket s, const uint8_t group[4], const uint8_t iface[4]);
// The interface (by its address) and the hop limit of the multicast datagrams sent.
int platform_socket_set_multicast_interface(platform_socket s, const uint8_t iface[4]);
int platform_socket_set_multicast_ttl(platform_socket s, int ttl);

// One IPv4 interface address of this machine: address and netmask in network order.
struct platform_interface {
    uint8_t addr[4];
    uint8_t netmask[4];
    int up;       // the interface is up
    int loopback; // the loopback interface
};
// The IPv4 addresses of the interfaces, at most cap of them, in the order the system lists
// them. The count, or -1 when the list cannot be had.
int platform_interfaces(platform_interface* out, int cap);
// Every IPv4 address the host's own name resolves to, at most cap. The count (0 when the
// name does not resolve). Blocks for as long as the resolver takes.
int platform_host_addresses(uint8_t (*out)[4], int cap);

// Sockets through the POSIX calls; errno is turned into the PLATFORM_NET_ codes at once.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runtime/platform/sockets.h"

namespace {
// Takes errno as an argument, so callers must pass it straight after the failed call, before
// another call can change it.
long code_of(int err) {
    if (err == EAGAIN || err == EWOULDBLOCK) return PLATFORM_NET_WOULD_BLOCK;
    // EALREADY comes from calling connect again while the first attempt still runs, so it means
    // the same to the caller as EINPROGRESS.
    if (err == EINPROGRESS || err == EALREADY) return PLATFORM_NET_IN_PROGRESS;
    if (err == EINTR) return PLATFORM_NET_INTERRUPTED;
    return PLATFORM_NET_FAILED;
}

// The address bytes are already in network order and are copied untouched; the port is a host
// number and needs htons. Zeroing first also clears the structure's padding.
sockaddr_in to_sockaddr(const platform_endpoint* e) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(e->port);
    std::memcpy(&a.sin_addr.s_addr, e->addr, 4);
    return a;
}

void from_sockaddr(const sockaddr_in& a, platform_endpoint* e) {
    std::memcpy(e->addr, &a.sin_addr.s_addr, 4);
    e->port = ntohs(a.sin_port);
}

// Descriptors are ints widened to platform_socket when created here, so narrowing them back loses
// nothing.
int fd(platform_socket s) { return (int)s; }

int set_int_option(platform_socket s, int level, int name, int value) {
    return ::setsockopt(fd(s), level, name, &value, sizeof value) == 0 ? 0 : -1;
}
} // namespace

platform_socket platform_socket_tcp(void) {
    // SOCK_CLOEXEC sets the flag as the socket is created, leaving no moment in which another
    // thread's fork and exec could inherit it.
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return s < 0 ? PLATFORM_SOCKET_INVALID : s;
}

platform_socket platform_socket_udp(void) {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return s < 0 ? PLATFORM_SOCKET_INVALID : s;
}

void platform_socket_close(platform_socket s) {
    if (s != PLATFORM_SOCKET_INVALID) ::close(fd(s));
}

// Ends the sending direction alone: the peer reads end of stream, while this side can still
// receive. The descriptor stays open and needs platform_socket_close.
void platform_socket_shutdown_send(platform_socket s) {
    if (s != PLATFORM_SOCKET_INVALID) ::shutdown(fd(s), SHUT_WR);
}

int platform_socket_set_nonblocking(platform_socket s) {
    // The current flags are read first so that adding O_NONBLOCK keeps the others.
    int flags = ::fcntl(fd(s), F_GETFL, 0);
    if (flags < 0) return -1;
    return ::fcntl(fd(s), F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : -1;
}

int platform_socket_set_nodelay(platform_socket s) {
    return set_int_option(s, IPPROTO_TCP, TCP_NODELAY, 1);
}

// Both sizes are tried even when the first is refused, so after -1 one of them may still have
// changed.
int platform_socket_set_buffers(platform_socket s, int bytes) {
    int a = set_int_option(s, SOL_SOCKET, SO_SNDBUF, bytes);
    int b = set_int_option(s, SOL_SOCKET, SO_RCVBUF, bytes);
    return a == 0 && b == 0 ? 0 : -1;
}

int platform_socket_set_reuse_address(platform_socket s) {
    return set_int_option(s, SOL_SOCKET, SO_REUSEADDR, 1);
}

long platform_socket_connect(platform_socket s, const platform_endpoint* to) {
    sockaddr_in a = to_sockaddr(to);
    if (::connect(fd(s), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return 0;
    return code_of(errno);
}

int platform_socket_bind(platform_socket s, const platform_endpoint* at) {
    sockaddr_in a = to_sockaddr(at);
    return ::bind(fd(s), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : -1;
}

int platform_socket_listen(platform_socket s, int backlog) {
    return ::listen(fd(s), backlog) == 0 ? 0 : -1;
}

platform_socket platform_socket_accept(platform_socket s, platform_endpoint* peer, long* result) {
    sockaddr_in a;
    socklen_t len = sizeof a;
    // The close-on-exec flag is not inherited from the listening socket, so it is asked for again
    // here.
    int c = ::accept4(fd(s), reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
    if (c < 0) {
        if (result) *result = code_of(errno);
        return PLATFORM_SOCKET_INVALID;
    }
    if (peer) from_sockaddr(a, peer);
    if (result) *result = 0;
    return c;
}

int platform_socket_local_endpoint(platform_socket s, platform_endpoint* out) {
    sockaddr_in a;
    socklen_t len = sizeof a;
    // After a bind to port 0, this is how the caller learns which port the system picked.
    if (::getsockname(fd(s), reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET)
        return -1;
    from_sockaddr(a, out);
    return 0;
}

long platform_socket_pending_error(platform_socket s) {
    int err = 0;
    socklen_t len = sizeof err;
    // Reading SO_ERROR also clears it, so the result should be kept: a second call can return 0
    // after a failed connect.
    if (::getsockopt(fd(s), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return PLATFORM_NET_FAILED;
    return err == 0 ? 0 : PLATFORM_NET_FAILED;
}

long platform_socket_send(platform_socket s, const void* bytes, size_t length) {
    // MSG_NOSIGNAL turns the SIGPIPE of a closed stream into an error, which becomes
    // PLATFORM_NET_FAILED. On a stream the count may be less than length, and the caller sends the
    // rest.
    ssize_t n = ::send(fd(s), bytes, length, MSG_NOSIGNAL);
    return n >= 0 ? (long)n : code_of(errno);
}

long platform_socket_recv(platform_socket s, void* out, size_t cap) {
    ssize_t n = ::recv(fd(s), out, cap, 0);
    return n >= 0 ? (long)n : code_of(errno);
}

long platform_socket_sendto(platform_socket s, const void* bytes, size_t length,
                            const platform_endpoint* to) {
    sockaddr_in a = to_sockaddr(to);
    ssize_t n = ::sendto(fd(s), bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a),
                         sizeof a);
    return n >= 0 ? (long)n : code_of(errno);
}

long platform_socket_recvfrom(platform_socket s, void* out, size_t cap, platform_endpoint* from) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    socklen_t len = sizeof a;
    // MSG_TRUNC: the whole length of a datagram longer than cap, so a caller can tell it.
    ssize_t n = ::recvfrom(fd(s), out, cap, MSG_TRUNC, reinterpret_cast<sockaddr*>(&a), &len);
    if (n < 0) return code_of(errno);
    if (from) from_sockaddr(a, from);
    // A datagram of 1500 bytes read with cap 512 returns 1500 with 512 bytes stored, so callers
    // must compare the result with cap before using it as a length.
    return (long)n;
}

int platform_socket_ready(platform_socket s, int for_write, int ms) {
    pollfd p{fd(s), (short)(for_write ? POLLOUT : POLLIN), 0};
    // A negative timeout would make poll wait without limit, so it is turned into a plain poll of
    // 0 ms.
    int r = ::poll(&p, 1, ms < 0 ? 0 : ms);
    if (r < 0) return errno == EINTR ? 0 : -1;
    // revents is not examined: poll also reports errors and hang-ups that were not asked for, and
    // the next send or recv then tells the caller which it was.
    return r > 0 ? 1 : 0;
}

int platform_resolve_ipv4(const char* host, uint16_t port, platform_endpoint* out) {
    if (!host || !*host) return -1;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) return -1;
    int rc = -1;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
        from_sockaddr(*reinterpret_cast<const sockaddr_in*>(a->ai_addr), out);
        // No service was given to getaddrinfo, so the port in its result is not meaningful and is
        // replaced. When no entry fits, out is left untouched.
        out->port = port;
        rc = 0;
        break;
    }
    ::freeaddrinfo(list);
    return rc;
}

int platform_parse_ipv4(const char* text, uint8_t out[4]) {
    if (!text) return 0;
    in_addr a;
    if (::inet_pton(AF_INET, text, &a) != 1) return 0;
    if (out) std::memcpy(out, &a.s_addr, 4);
    return 1;
}

void platform_format_ipv4(const uint8_t addr[4], char* out, size_t size) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "%u.%u.%u.%u", addr[0], addr[1], addr[2], addr[3]);
}

// Without this option the system refuses datagrams sent to a broadcast address.
int platform_socket_set_broadcast(platform_socket s) { return set_int_option(s, SOL_SOCKET, SO_BROADCAST, 1); }

// The membership belongs to the socket and ends when it is closed. Both addresses are already in
// network order, so they are copied bytewise.
int platform_socket_join_multicast(platform_socket s, const uint8_t group[4], const uint8_t iface[4]) {
    ip_mreq m;
    std::memset(&m, 0, sizeof m);
    std::memcpy(&m.imr_multiaddr.s_addr, group, 4);
    std::memcpy(&m.imr_interface.s_addr, iface, 4);
    return ::setsockopt(fd(s), IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0 ? 0 : -1;
}

int platform_socket_set_multicast_interface(platform_socket s, const uint8_t iface[4]) {
    in_addr a;
    std::memcpy(&a.s_addr, iface, 4);
    return ::setsockopt(fd(s), IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a) == 0 ? 0 : -1;
}

int platform_socket_set_multicast_ttl(platform_socket s, int ttl) {
    // Clamped before narrowing to the one byte the option takes: 300 becomes 255, where a bare
    // cast would give 44, and -1 becomes 0.
    unsigned char v = (unsigned char)(ttl < 0 ? 0 : ttl > 255 ? 255 : ttl);
    return ::setsockopt(fd(s), IPPROTO_IP, IP_MULTICAST_TTL, &v, sizeof v) == 0 ? 0 : -1;
}

// The system lists one entry per address, so an interface with two IPv4 addresses fills two places
// in out.
int platform_interfaces(platform_interface* out, int cap) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return -1;
    int n = 0;
    for (ifaddrs* i = list; i && n < cap; i = i->ifa_next) {
        // An interface without an address has a null ifa_addr, which must be tested before its
        // family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        platform_interface& e = out[n++];
        std::memcpy(e.addr, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr, 4);
        std::memset(e.netmask, 0, 4);
        if (i->ifa_netmask && i->ifa_netmask->sa_family == AF_INET)
            std::memcpy(e.netmask, &reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr, 4);
        e.up = (i->ifa_flags & IFF_UP) != 0;
        e.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    }
    ::freeifaddrs(list);
    return n;
}

int platform_host_addresses(uint8_t (*out)[4], int cap) {
    char name[256];
    if (::gethostname(name, sizeof name) != 0) return 0;
    // gethostname may leave a cut name without a terminator, so one is forced before the name is
    // resolved.
    name[sizeof name - 1] = 0;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return 0;
    int n = 0;
    for (addrinfo* a = list; a && n < cap; a = a->ai_next) {
        // The family and length are checked before the cast, so a full sockaddr_in is there to
        // read; skipped entries do not count towards cap.
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
        std::memcpy(out[n++], &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr, 4);
    }
    ::freeaddrinfo(list);
    return n;
}

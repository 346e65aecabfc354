#include "tests/support/held_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <utility>

held_port::held_port(int kind, const char* address, int wanted) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    if (wanted < 0 || wanted > 65535) {
        why = "not a port";
        return;
    }
    a.sin_port = htons((uint16_t)wanted);
    if (::inet_pton(AF_INET, address, &a.sin_addr) != 1) {
        why = "not an IPv4 address";
        return;
    }
    fd = ::socket(AF_INET, kind | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = "no socket";
        return;
    }
    // SO_REUSEADDR on both sides lets the test's server bind the held port while this socket
    // keeps it. A stream socket's bind to port 0 never shares a port that way, and no datagram
    // socket here binds port 0 with SO_REUSEADDR, so no one else is given it.
    const int on = 1;
    socklen_t len = sizeof a;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        why = "no port to bind";
        ::close(fd);
        fd = -1;
        return;
    }
    // A datagram sent to the port goes to the socket bound to it last, the test's server; this
    // one reads nothing, so the copies of broadcasts it gets only fill its buffer.
    port = ntohs(a.sin_port);
}

held_port::~held_port() { release(); }

void held_port::release(void) {
    if (fd >= 0) ::close(fd);
    fd = -1;
    port = -1;
}

held_port::held_port(held_port&& other) noexcept { *this = std::move(other); }

held_port& held_port::operator=(held_port&& other) noexcept {
    if (this != &other) {
        release();
        fd = std::exchange(other.fd, -1);
        port = std::exchange(other.port, -1);
        why = other.why;
    }
    return *this;
}

held_port_pair::held_port_pair() {
    // A port whose next one is taken (a listener, the top of the range) is given back and
    // another one tried.
    for (int tries = 0; tries < 64; tries++) {
        held_port first;
        if (first.port < 0 || first.port >= 65535) continue;
        held_port next(SOCK_STREAM, "0.0.0.0", first.port + 1);
        if (next.port < 0) continue;
        lobby = std::move(first);
        race = std::move(next);
        return;
    }
}

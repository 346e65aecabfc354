// A port the system assigned, held for one test: a socket of the kind bound to port 0 of an
// address, with the port read back, that stays open (never listening, never read) until the
// object goes. While it is held the system gives the port to no other socket, neither for a
// bind to port 0 nor as the source port of a connection, so tests running side by side never
// meet on it, and a port "nobody listens on" stays so. The server a test starts on the port
// binds it with SO_REUSEADDR, as the product's room, the stand-in brokers and mosquitto do; a
// server that does not (stund) is held on another loopback address (see stun_server).
#pragma once
#include <sys/socket.h>

struct held_port {
    int port = -1; // -1 when no port could be had (then why says so)
    const char* why = "";

    // kind: SOCK_STREAM or SOCK_DGRAM; address: where the port is held ("0.0.0.0": on every
    // address, which also keeps any other address's bind to port 0 off it); wanted: that port
    // (-1 when it cannot be had), or 0 for one the system assigns.
    explicit held_port(int kind = SOCK_STREAM, const char* address = "0.0.0.0", int wanted = 0);
    ~held_port();
    held_port(const held_port&) = delete;
    held_port& operator=(const held_port&) = delete;
    held_port(held_port&& other) noexcept;
    held_port& operator=(held_port&& other) noexcept;
    void release(void); // gives the port back (port is then -1)

private:
    int fd = -1;
};

// Two ports side by side, both held: an online lobby's port, and the next one, its race's.
struct held_port_pair {
    held_port lobby, race;
    held_port_pair();
    int port(void) const { return lobby.port; } // -1 when no pair could be had
};

// A direct host's connections waiting for their handshake, served side by side
// (netplay_pending.cpp): the first joiner's and the lobby's further joiners'. Only the files
// of runtime/net and their tests include this.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/net/netplay_crypto.h"
#include "runtime/net/netplay_keys.h" // netplay_refusal
#include "runtime/net/netplay_packets.h"
#include "runtime/platform/sockets.h"

// A direct host's wait for one connection's complete handshake.
constexpr uint64_t NETPLAY_HOST_HANDSHAKE_MS = 3000;
// Connections to a direct host waiting for their handshake, side by side; one that has sent
// nothing for this long gives its place to the next when every place is taken, and one whose
// handshake is not whole this long after its first byte is closed.
constexpr uint32_t NETPLAY_PENDING_JOINERS = 32;
constexpr uint64_t NETPLAY_SILENT_GRACE_MS = 250;
constexpr uint64_t NETPLAY_HANDSHAKE_PROGRESS_MS = 1000;
// Connections taken from the port while every place is taken, waiting in order for one.
constexpr uint32_t NETPLAY_PENDING_QUEUE = 32;

// A connection to a direct host waiting for its handshake (or for a place to make it in): its
// bytes so far (the handshake, then the confirmation after it), its channel once the
// handshake was answered, where it came from, when it came and the time by which it must be
// complete.
struct netplay_pending {
    platform_socket socket = PLATFORM_SOCKET_INVALID;
    uint8_t rx[NETPLAY_HANDSHAKE_PACKET + NETPLAY_SEALED_MAX];
    netplay_channel channel;
    uint32_t phase; // 0: its handshake, 1: its confirmation
    size_t fill;
    char from[24]; // "address:port"
    uint64_t since, deadline; // since: when it came, then when it was given its place
    uint64_t first_byte;      // when its first byte came (0: none yet)
    uint64_t wait_ms;         // its handshake's time from its place on
    uint32_t placed;          // it was given a place (else it waits in the queue)
};

// A direct host's waiting connections (net.pending). pending_accept does one thing a call:
// a connection that must go is removed (one queued whose connect was aborted, or, while one
// waits for a place, the oldest placed one that has sent nothing for
// NETPLAY_SILENT_GRACE_MS), else one connection waiting at the listening socket is taken,
// into a place when fewer than `places` (at most NETPLAY_PENDING_JOINERS) are served, else
// into the queue, else it is closed at once. A connection closed so has its "address:port"
// in closed and the reason in *why (else "" and REFUSAL_NONE). 1 something was done, 0 nothing was
// to do, -1 the socket failed. Its handshake must be complete within handshake_ms of its
// place.
int pending_accept(uint32_t places, uint64_t handshake_ms, char* closed, size_t closed_size, netplay_refusal* why);
// Connections taken from the port in one pass at most: enough to empty the port's queue on
// every pass under a flood (its backlog is far smaller), so a joiner's connect is never left
// outside a full queue.
constexpr uint32_t NETPLAY_ACCEPTS_PER_PASS = 256;
// pending_accept until there is nothing left to do at the port, NETPLAY_ACCEPTS_PER_PASS
// times at most; each connection closed so is told to closed (may be null). The things done,
// or -1 when the socket failed.
int pending_accept_all(uint32_t places, uint64_t handshake_ms, void (*closed)(const char* from, netplay_refusal why));
// The connections served: the first pending_served() of net.pending.
uint32_t pending_served(void);
enum pending_step { PENDING_WAITING, PENDING_CONFIRMED, PENDING_CLOSED };
// What connection p sent since the last call: its handshake (refused on its first 32 bytes
// when of another protocol; else checked, keyed and answered with ours and our key
// confirmation; refuse_other_files: another fingerprint is refused), then its confirmation.
// PENDING_CONFIRMED: its handshake is at the front of pending[p].rx, its channel keyed,
// *differs set when its fingerprint differs. PENDING_CLOSED: *why says why, and the caller takes it
// away (pending_remove).
pending_step pending_serve(uint32_t p, int refuse_other_files, netplay_refusal* why, int* differs);
// The whole seconds connection p was given for its handshake (for the line of its closing).
uint32_t pending_wait_s(uint32_t p);
void pending_remove(uint32_t p);

// The parts of a session's opening (netplay_open.cpp) that its roads share: the broker rooms
// and searches (netplay_rooms.cpp), the direct roads (netplay_direct.cpp), quick match
// (netplay_quick_match.cpp) and the relay handshake (netplay_relay_handshake.cpp). Only
// these files include this.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/net/netplay_keys.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"

namespace opening {
constexpr uint64_t ANNOUNCE_PUBLISH_MS = 500; // one publish of a room's announcement or answer
constexpr uint32_t DIRECT_DELAY_CAP_FROM = 3, DIRECT_DELAY_CAP = 1;

bool race_mode(void);
// A relay session id as this program makes them ("S" or "R" and eleven upper-case
// hexadecimal digits): the only text an address may put into a broker topic.
bool session_id_ok(const char* id);
// The relay room of an "MQTT:" address, or null.
const char* relay_room_of(const char* address);
void set_address(const char* text);
void set_relay_address(const char* sid);
void remember_sid(const char* sid);
// The status text, and the log line "rollback: <text>" when log is set.
void status(const char* text, bool log);
// The topics of room sid on port for the role: the host publishes on "h2c" and reads "c2h".
bool set_room_topics(const char* sid, uint32_t port, bool host);
// A road's broker link becomes the session stream's (net.link), made again from now on in the session's room (subscribe_topic) and on its broker.
void take_link_as_stream(mqtt_link& link);
// Relay host or relay joiner in room sid: 1, or 0 failed (recorded).
int open_relay_room(const char* sid, bool host);
// A lobby host announces its room again this often while it waits (live, never retained).
constexpr uint64_t NETPLAY_ANNOUNCE_EVERY_MS = 2500;
constexpr const char* NETPLAY_WAITING_FOR_PLAYERS = "WAITING FOR PLAYERS...";
constexpr const char* NETPLAY_SEARCHING = "SEARCHING FOR MATCH...";
constexpr const char* NETPLAY_NO_MATCH = "NO ONLINE MATCH FOUND - CREATE A GAME OR TRY AGAIN";

// One side's answering in a relay room (netplay_relay_handshake.cpp): the broker connection,
// our role and handshake in it, and what it has done. open_room: an announced room that anyone
// may join (a candidate's answer window is short and a key that lets it lapse is not taken
// again); strict: the session's road, where a broker that fails ends the session (else its
// publishes are quiet); always: ours goes out every NETPLAY_HANDSHAKE_REPEAT_MS even before a
// candidate came.
struct relay_side {
    mqtt_link* link = nullptr; // the broker connection, down while it is made again
    uint32_t role = 0;
    uint8_t hello[NETPLAY_HANDSHAKE_PACKET] = {};
    bool open_room = false, strict = false, always = false;
    bool published = false, republish = false, other_protocol = false;
    uint64_t last_publish = 0;
    netplay_candidate* bound = nullptr;
};
// A side's start in the room: the candidates, sights, lapsed keys and budget of the road are
// forgotten.
void relay_service_begin(relay_side& side, mqtt_link* link, uint32_t role, bool open_room, bool strict);
// One pass over the relay queue: handshakes of the peer's role proven and checked, answered
// within the budget of derivations (the rest held fairly), confirmations tried. 1 when a
// candidate's confirmation opened (side.bound), 0 not yet, -1 a strict side failed (recorded).
int relay_serve(relay_side& side);
// The bound candidate becomes the road's peer: its handshake (net.road.peer_hello), key and
// channel, our handshake and confirmation as the session's own.
void relay_take_bound(relay_side& side);
// A side that gives the room up: our retained handshake taken back, the candidates forgotten.
void relay_service_end(relay_side& side);

// The lobby host's room on a broker for quick matchers to find (netplay_rooms.cpp): its offer,
// the broker link (subscribed to the room's "c2h" topic, made again whenever it ends, on
// whichever broker answers), the room's answering beside the host's port, and its
// announcements (live, every NETPLAY_ANNOUNCE_EVERY_MS, and at once whenever the link is made
// again). While no broker can be reached for MQTT_UNREACHABLE_MS the status says so.
struct announced_room {
    bool active = false;
    room_offer offer{};
    mqtt_link link;
    relay_side side;
    uint32_t announced_made = 0; // link.made when the room was last announced
    uint64_t last_announce = 0;
    bool unreachable = false;     // the player was told no broker can be reached
};
// The room of the session's port and keys begun; its broker is tried at its first step.
void announced_room_begin(announced_room& r);
// One step: the link, the room's answering, the announcements and the status. 1 when a quick
// matcher confirmed its keys in the room: announced_room_take then makes it the session's.
int announced_room_step(announced_room& r);
// The room's joiner takes the session: the link becomes the session stream, in the room.
void announced_room_take(announced_room& r);
// The room given up (a TCP joiner took the session, or the wait ended): our retained
// handshake taken back, the link closed.
void announced_room_end(announced_room& r);

// A room a quick matcher holds while it waits for its host: the offer, when it was taken and
// its answer deadline, whether its offer was seen repeating over time, the host's handshake
// and the channel with it once it came, and our confirmation on that channel.
struct held_room {
    bool used = false, repeated = false, derived = false;
    room_offer offer{};
    uint64_t since = 0, deadline = 0;
    char c2h[NETPLAY_TOPIC_SIZE] = {};
    uint8_t host_hello[NETPLAY_HANDSHAKE_PACKET] = {};
    netplay_channel channel{};
    uint8_t confirm[NETPLAY_SEALED_MAX] = {};
    size_t confirm_length = 0;
};
constexpr uint32_t QUICK_OFFER_SIGHTS = 256; // offers a search remembers having seen

// A quick match's search, kept while the session opens (the opener's own, passed to the
// roads): its broker connection, its own room (answered as its host) and offer, the rooms it
// holds side by side (each with its own answer deadline; the first whose host confirms is
// met, the others are taken back), the offers seen, and the rooms that did not answer.
struct quick_search {
    bool active = false;
    char address[NETPLAY_ADDRESS_SIZE] = {}; // as the search began
    room_offer own{};
    uint64_t deadline = 0;
    uint32_t attempts = 0;
    uint64_t last_offer = 0;
    bool offered = false;
    // The search's broker link (both matchmaking topics and our own room's "c2h" topic), made
    // again whenever it ends; its losses when the held rooms were last renewed.
    mqtt_link link;
    uint32_t losses = 0;
    relay_side own_side; // our own room answered as its host while we search
    uint8_t join_hello[NETPLAY_HANDSHAKE_PACKET] = {};
    uint64_t last_join_hello = 0;
    held_room held[NETPLAY_HELD_ROOMS];
    uint16_t next_packet_id = MQTT_HELD_ID_FIRST;
    netplay_seen<QUICK_OFFER_SIGHTS> sights;
    char tried[NETPLAY_OFFERS * 8][NETPLAY_SESSION_ID_CHARS + 1] = {};
    uint32_t tried_count = 0, tried_next = 0, unanswered = 0;

    bool was_tried(const char* id) const;
};
// The search's start, with the session's address, port and keys.
void quick_search_begin(quick_search& s);
// The search's end: its broker connection closed (its held rooms taken back) and the
// session's offers and inboxes no longer watched.
void quick_search_stop(quick_search& s);
enum quick_step { QUICK_SEARCHING, QUICK_FAILED, QUICK_HOSTS, QUICK_JOINS };
// One step of the search between two connect attempts of the direct joiner: its broker
// connection, its offer, its own room and the rooms it holds, and what came in. QUICK_HOSTS:
// a quick matcher joined our room and confirmed; QUICK_JOINS: a held room's host confirmed.
// Either way the broker connection is the session's stream and the handshake is done.
// QUICK_FAILED: the session failed.
quick_step quick_search_step(quick_search& s);
// The text a quick match ends with when its time ran out: no match, or, when it never met a
// broker, that none could be reached.
const char* quick_search_ended(const quick_search& s);

// The direct roads: 1 connected (the stream and, for a host, the handshake are the peer's),
// 0 failed (recorded).
int open_direct_host(void);
int open_direct_joiner(quick_search& search);
// The handshake over the TCP stream before a deadline; TCP_REFUSED with why.
enum tcp_result { TCP_OK, TCP_REFUSED, TCP_ENDED };
tcp_result tcp_handshake_on(uint64_t deadline, uint8_t* peer, netplay_refusal* why);

// The handshake through the relay: 1 bound (the peer's handshake into peer, 64 bytes), 0
// failed (recorded).
int relay_handshake(uint8_t* peer);
} // namespace opening

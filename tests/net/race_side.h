// One side of an online race of the tests' synthetic machine (machine_step over guest RAM),
// opened as the start-up opens a race session and raced to its end, and what it saw as one
// line for the parent of a forked side.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "runtime/net/netplay_state.h"
#include "tests/support/child_process.h"

struct race_plan {
    int32_t mode = NETPLAY_MODE_HOST;
    uint32_t port = 0;        // the direct host's port, or a relay room's topic number
    std::string address;      // "MQTT:S..." for a relay room, the host's address for a joiner
    uint32_t ticks = 400;     // the last tick run is ticks - 1, and the end names it
    uint32_t input_delay = 2;
    uint32_t ticks_per_call = 2; // ticks each netplay_rollback_advance may run
    uint32_t wait_us = 2000;     // between two calls (frame_us 0)
    uint32_t frame_us = 0;       // else: one call a frame of this length, on the clock, one tick a call
    uint64_t limit_ms = 120000;
    uint32_t timeout_ms = 30000; // the open's
    // Runs after the game files are made and before the open (a race secret, a punching road).
    std::function<void()> before_open;
    // Runs after every call of the race's advance, with the tick reached (tells the parent how
    // far the race is).
    std::function<void(uint32_t tick)> after_call;
};

struct race_report {
    int ok = 0;
    uint32_t tick = 0, verified = 0, rollbacks = 0, max_depth = 0, mismatches = 0, finished = 0;
    uint32_t remote_end = 0;  // the end tick the peer's end packet named (0: none came)
    uint32_t ended_early = 0; // an end packet was taken 50 ticks or more before the own last
    uint32_t relay = 0, udp_direct = 0;
    uint32_t drops = 0, drop_lines = 0; // packets dropped (sealed that did not open, and bad), their lines
    uint32_t handshake_lines = 0, stranger_handshakes = 0, derivations = 0;
    uint32_t unproven = 0; // handshakes in the room without the proof of its secret
    uint32_t udp_port = 0; // the endpoint this side sent its peer, when no STUN answered
    uint32_t calls = 0;    // netplay_rollback_advance calls (frames, when paced by frames)
    uint64_t open_ms = 0;  // the open's time
    uint64_t race_ms = 0;  // from the first tick to the last
    uint64_t finish_ms = 0; // the finish's own time
    std::string error, log; // the open's log and the race's
    std::string encode(void) const; // one line for a channel
    static race_report decode(const std::string& line);
};

// A plan of `ticks` in the relay room `room` ("MQTT:" and its id) on topic number room_port.
race_plan room_plan(int32_t mode, uint32_t room_port, const char* room, uint32_t ticks);

race_report run_race_side(const race_plan& plan);

// A forked side's body on a relay room: it waits for the broker's port from the parent,
// takes that broker and no STUN server, runs the plan and sends its report.
int race_child_on_told_broker(line_channel& ch, const race_plan& plan);

// Both sides' reports, each received within `wait_ms`, and both children ended with 0.
// false (with a failure recorded) when a report did not come.
bool take_reports(child_process& host, child_process& joiner, race_report* h, race_report* j,
                  int wait_ms);

// Both sides checked alike: the race opened, ran its ticks to the end, agreed at its checks
// up to the last two and ended with the peer's end.
void expect_races_alike(const race_report& host, const race_report& join, uint32_t ticks);

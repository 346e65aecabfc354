/*
 * Runs one side of a race in the calling process and condenses what happened into a race_report,
 * which a forked side can pass to its parent as a single line. run_race_side opens the session,
 * resets the guest state, advances tick by tick until the plan is met, finishes, and copies the
 * engine's counters before it closes the session. The session, the guest RAM and the counters are
 * globals, so a process holds one side and its peer runs in another. The remaining functions carry
 * reports over a child's channel and check both of them against the same expectations.
 */
#include "tests/net/race_side.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/core/bios.h"
#include "runtime/guest/guest.h"
#include "runtime/net/netplay_rollback.h"
#include "tests/net/net_support.h"
#include "tests/net/session_support.h"

namespace {
// Offset of the machine's state in guest RAM. The tick, the hash and the clearing before the race
// share it; if they disagreed, the hash would cover bytes that the ticks don't touch.
constexpr uint32_t kState = 0x4000;

void race_tick(void) { machine_step(kState, 0); }

uint64_t race_hash(void) { return netplay_hash(0xCBF29CE484222325ull, psx_ram + kState, MACHINE_BYTES); }
} // namespace

// Fields not set here keep race_plan's defaults, and a caller may change them on the returned plan
// before the run.
race_plan room_plan(int32_t mode, uint32_t room_port, const char* room, uint32_t ticks) {
    race_plan plan;
    plan.mode = mode;
    plan.port = room_port;
    plan.address = room;
    plan.ticks = ticks;
    return plan;
}

race_report run_race_side(const race_plan& plan) {
    race_report r;
    glue_side glue(1);
    if (plan.before_open) plan.before_open();
    netplay_options o = session_options(plan.mode, plan.port, plan.address.c_str(), plan.timeout_ms);
    o.input_delay = plan.input_delay;
    const uint64_t opening = netplay_now_ms();
    side_result opened = race_connect(o);
    r.open_ms = netplay_now_ms() - opening;
    r.log = opened.log;
    // The endpoint this side sent its peer (no STUN server: the local one stands for it).
    const std::string stands = "the local endpoint 127.0.0.1:";
    // std::stoul stops at the first character that isn't a digit, so the rest of the log may
    // follow the port. Without the marker udp_port stays 0.
    const size_t at = opened.log.find(stands);
    if (at != std::string::npos) r.udp_port = (uint32_t)std::stoul(opened.log.substr(at + stands.size()));
    // A failed open still reports its log, its time and the handshake counters, with ok left at 0;
    // no tick has run, so the race's fields stay 0 too.
    if (!opened.ok) {
        r.error = "open: " + opened.error;
        r.handshake_lines = (uint32_t)count_of(r.log, "another handshake in the room ignored");
        r.derivations = net_counts.handshake_derivations;
        r.unproven = net_counts.unproven_handshakes;
        return r;
    }
    netplay_bind_callbacks(racing_input, race_hash);
    // Both processes must enter tick 0 with the same RAM and the same random seed, or their hashes
    // would differ without any fault in the rollback.
    std::memset(psx_ram + kState, 0, MACHINE_BYTES);
    bios_set_rnd(BIOS_RND_RESET);
    ::testing::internal::CaptureStderr();
    const uint64_t start = netplay_now_ms();
    auto frame_at = std::chrono::steady_clock::now();
    int go = 1;
    // Stops on whichever comes first: an advance that fails, the planned tick, or the time limit.
    // Only the planned tick leads to a finish below.
    while (go && netplay_current_tick() < plan.ticks && netplay_now_ms() - start < plan.limit_ms) {
        const uint32_t left = plan.ticks - netplay_current_tick();
        // The last call is cut so that the race can't pass plan.ticks: with 400 ticks, 3 a call
        // and 399 done, left is 1 and n is 1. The loop's condition keeps left above 0.
        const uint32_t n = plan.frame_us ? 1 : left < plan.ticks_per_call ? left : plan.ticks_per_call;
        go = netplay_rollback_advance(race_tick, n);
        r.calls++;
        if (plan.after_call) plan.after_call(netplay_current_tick());
        if (plan.frame_us) {
            // The deadline moves by a fixed step from the previous deadline, not from now, so a
            // slow call shortens the next sleep instead of delaying all later frames.
            frame_at += std::chrono::microseconds(plan.frame_us);
            std::this_thread::sleep_until(frame_at);
        } else {
            usleep(plan.wait_us);
        }
        netplay_poll();
        // An end packet taken long before our own last tick would be a forgery.
        if (net_rollback.remote_ended && netplay_current_tick() + 50 < plan.ticks) r.ended_early = 1;
    }
    const uint64_t reached = netplay_now_ms();
    // The finish names the last tick run, 399 for a plan of 400. A race that failed or ran out of
    // time doesn't call it and reports 0.
    r.finished = go && netplay_current_tick() == plan.ticks ? (uint32_t)netplay_finish(plan.ticks - 1) : 0;
    r.finish_ms = netplay_now_ms() - reached;
    r.race_ms = reached - start;
    // Taken after the finish so that its lines are included, and before the counts below, which
    // search the open's log and the race's together.
    r.log += ::testing::internal::GetCapturedStderr();
    r.ok = go;
    r.tick = netplay_current_tick();
    r.verified = net_rollback.verified_tick;
    r.rollbacks = net_rollback.rollback_count;
    r.max_depth = net_rollback.max_rollback_depth;
    r.remote_end = net_rollback.remote_ended ? net_rollback.remote_end_tick : 0;
    r.mismatches = (uint32_t)count_of(r.log, "CHECKSUM MISMATCH");
    r.relay = net.road.relay;
    r.udp_direct = net.udp_direct;
    r.drops = net_counts.seal_drops + net_counts.bad_packets;
    r.drop_lines = (uint32_t)count_of(r.log, "(dropped)");
    r.handshake_lines = (uint32_t)count_of(r.log, "another handshake in the room ignored");
    r.stranger_handshakes = net_counts.stranger_handshakes;
    r.derivations = net_counts.handshake_derivations;
    r.unproven = net_counts.unproven_handshakes;
    // Copied into the report's own string while the session is still open.
    r.error = netplay_error();
    netplay_close();
    return r;
}

// The order is a contract with decode, which reads by position: ok, 18 counters, three times, then
// the error and the log, 24 fields in all. A new field needs a place in both functions and a new
// count in decode.
std::string race_report::encode(void) const {
    const std::string parts[] = {std::to_string(ok),          std::to_string(tick),
                                 std::to_string(verified),    std::to_string(rollbacks),
                                 std::to_string(max_depth),   std::to_string(mismatches),
                                 std::to_string(finished),    std::to_string(remote_end),
                                 std::to_string(ended_early), std::to_string(relay),
                                 std::to_string(udp_direct),  std::to_string(drops),
                                 std::to_string(drop_lines),  std::to_string(handshake_lines),
                                 std::to_string(stranger_handshakes), std::to_string(udp_port),
                                 std::to_string(calls),       std::to_string(derivations),
                                 std::to_string(unproven),    std::to_string(open_ms),
                                 std::to_string(race_ms),     std::to_string(finish_ms),
                                 error,                       log};
    std::string s;
    for (const std::string& p : parts) s += channel_field(p);
    return s;
}

race_report race_report::decode(const std::string& line) {
    const std::vector<std::string> f = channel_fields(line);
    race_report r;
    // A line with another number of fields gives a report with ok 0 and the line itself in error,
    // so the caller's checks show what arrived.
    if (f.size() != 24) {
        r.error = "bad line from the other side: " + line;
        return r;
    }
    uint32_t* numbers[] = {&r.tick,       &r.verified,   &r.rollbacks,  &r.max_depth,       &r.mismatches,
                           &r.finished,   &r.remote_end, &r.ended_early, &r.relay,          &r.udp_direct,
                           &r.drops,      &r.drop_lines, &r.handshake_lines, &r.stranger_handshakes, &r.udp_port,
                           &r.calls,      &r.derivations, &r.unproven};
    r.ok = std::stoi(f[0]);
    // The array follows encode's order from its second field: tick comes from f[1] and unproven
    // from f[18], which leaves f[19] to f[21] for the 64-bit times.
    for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; i++) *numbers[i] = (uint32_t)std::stoul(f[1 + i]);
    r.open_ms = std::stoull(f[19]);
    r.race_ms = std::stoull(f[20]);
    r.finish_ms = std::stoull(f[21]);
    r.error = f[22];
    r.log = f[23];
    return r;
}

// Returns 1, without a report, when no port arrives in time. Both settings are named locals so
// that they last until the race is over.
int race_child_on_told_broker(line_channel& ch, const race_plan& plan) {
    std::string line;
    if (!ch.receive(&line, NET_WAIT_MS)) return 1;
    broker_settings settings(std::stoi(line));
    stun_settings none;
    ch.send(run_race_side(plan).encode());
    return 0;
}

// The waits follow one another, so the call may take twice wait_ms before the exits are awaited.
// When the joiner's report is missing, *h is already filled and *j is untouched. A bad exit status
// records a failure but still returns true, since both reports are usable.
bool take_reports(child_process& host, child_process& joiner, race_report* h, race_report* j, int wait_ms) {
    std::string line;
    if (!host.channel.receive(&line, wait_ms)) {
        ADD_FAILURE() << "the host's report did not come";
        return false;
    }
    *h = race_report::decode(line);
    if (!joiner.channel.receive(&line, wait_ms)) {
        ADD_FAILURE() << "the joiner's report did not come";
        return false;
    }
    *j = race_report::decode(line);
    EXPECT_EQ(host.wait(NET_WAIT_MS), 0);
    EXPECT_EQ(joiner.wait(NET_WAIT_MS), 0);
    return true;
}

// Uses EXPECT throughout, so one failed check hides neither the remaining ones nor the other
// side's, and the trace tells which side failed.
void expect_races_alike(const race_report& host, const race_report& join, uint32_t ticks) {
    for (const race_report* r : {&host, &join}) {
        SCOPED_TRACE(r == &host ? "host" : "joiner");
        EXPECT_EQ(r->ok, 1) << r->error << r->log;
        EXPECT_EQ(r->error, "");
        EXPECT_EQ(r->tick, ticks);
        EXPECT_EQ(r->finished, 1u);
        EXPECT_EQ(r->remote_end, ticks - 1) << "the peer's end packet came";
        EXPECT_EQ(r->mismatches, 0u);
        EXPECT_GE(r->verified, ticks - 2 * NETPLAY_CHECK_INTERVAL);
    }
}

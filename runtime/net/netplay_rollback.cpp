// The rollback engine: the race in fixed ticks with both players' pad words. The local word
// is sampled `input_delay` ticks ahead and sent at once; the peer's is predicted while it has
// not arrived; the state before every tick is kept in one of twenty preallocated slots, and a
// late word that differs from its prediction restores the slot of the first wrong tick and
// simulates again up to the present. Every 40th confirmed tick's state hash is exchanged.
// Also the sync test: a session of one machine whose every tick runs twice.
#include "runtime/net/netplay_rollback.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/bios.h"
#include "runtime/core/cpu.h"
#include "runtime/core/rollback_tick.h"
#include "runtime/guest/guest.h"
#include "runtime/net/mqtt_link.h"
#include "runtime/net/netplay_lobby.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"

static_assert(NETPLAY_SNAPSHOTS == PSX_ROLLBACK_SLOTS, "the sound processor's read logs follow the slots");
static_assert(NETPLAY_SCRATCH_SIZE == sizeof psx_scratch, "the scratchpad copy");
static_assert(NETPLAY_GUEST_RAM == sizeof psx_ram, "the RAM copy");

netplay_rollback_state net_rollback;

namespace {
// A block of a snapshot after its RAM copy, in snapshot order.
struct block_ref {
    const char* name;
    size_t size;
    void (*save)(void*);
    void (*load)(const void*);
};
constexpr int BLOCKS = 4;

void blocks_of(block_ref out[BLOCKS]) {
    out[0] = {"session block", net_rollback.session_block_size, netplay_host.session_snapshot_save,
              netplay_host.session_snapshot_load};
    out[1] = {"track block", net_rollback.track_mods_block_size, netplay_host.track_mods_snapshot_save,
              netplay_host.track_mods_snapshot_load};
    out[2] = {"items block", net_rollback.track_items_block_size, netplay_host.track_items_snapshot_save,
              netplay_host.track_items_snapshot_load};
    out[3] = {"gte registers", net_rollback.gte_block_size, netplay_host.gte_snapshot_save,
              netplay_host.gte_snapshot_load};
}

size_t slot_bytes(void) { return NETPLAY_GUEST_RAM + net_rollback.module_block_size + net_rollback.gte_block_size; }

uint32_t delay(void) { return net.options.input_delay; }

uint32_t peer_index(void) { return 1u - netplay_local_player() % 2u; }

bool hashing(void) { return cb_state_hash != nullptr; }

// The pages written since the last look (psx_ram_dirty) become stale in every slot.
void fold_written_pages(void) {
    uint64_t written[NETPLAY_PAGE_WORDS];
    bool any = false;
    for (uint32_t w = 0; w < NETPLAY_PAGE_WORDS; w++) {
        uint64_t bits = 0;
        const uint8_t* d = psx_ram_dirty + 64 * w;
        for (uint32_t b = 0; b < 64; b++) bits |= (uint64_t)(d[b] != 0) << b;
        written[w] = bits;
        any |= bits != 0;
    }
    if (!any) return;
    psx_ram_marks_clear();
    for (netplay_snapshot& s : net_rollback.snapshots)
        for (uint32_t w = 0; w < NETPLAY_PAGE_WORDS; w++) s.stale[w] |= written[w];
}

// Copies the pages of `pages` from one 2 MiB image to the other.
void copy_pages(uint8_t* to, const uint8_t* from, const uint64_t pages[NETPLAY_PAGE_WORDS]) {
    for (uint32_t w = 0; w < NETPLAY_PAGE_WORDS; w++) {
        for (uint64_t bits = pages[w]; bits; bits &= bits - 1) {
            const size_t at = (size_t)(64 * w + (uint32_t)__builtin_ctzll(bits)) * NETPLAY_PAGE_SIZE;
            std::memcpy(to + at, from + at, NETPLAY_PAGE_SIZE);
        }
    }
}

// The saved state back in force: seed, RAM, scratchpad, then the blocks in order. Only the
// RAM pages written since the save come back; they are then stale in every other slot.
void restore_snapshot(netplay_snapshot& s) {
    bios_set_rnd(s.seed);
    fold_written_pages();
    copy_pages(psx_ram, s.ram, s.stale);
    for (netplay_snapshot& o : net_rollback.snapshots)
        if (&o != &s)
            for (uint32_t w = 0; w < NETPLAY_PAGE_WORDS; w++) o.stale[w] |= s.stale[w];
    std::memset(s.stale, 0, sizeof s.stale);
    std::memcpy(psx_scratch, s.scratch, NETPLAY_SCRATCH_SIZE);
    block_ref b[BLOCKS];
    blocks_of(b);
    const uint8_t* p = s.modules;
    for (const block_ref& r : b) {
        if (r.size) r.load(p);
        p += r.size;
    }
}

// The peer's word for tick k: its received word, else the prediction (the newest received
// word of the 128 ticks before, else the last confirmed word), which the slot remembers.
uint16_t remote_word(uint32_t k, bool advance) {
    remote_input_slot& r = net_rollback.remote_inputs[k % NETPLAY_RING];
    if (r.tick == k && r.received) {
        r.predicted = 0;
        if (advance) {
            net_rollback.last_confirmed_buttons = r.buttons;
            if (!net_rollback.confirmed_valid || net_rollback.confirmed_tick + 1 == k) {
                net_rollback.confirmed_tick = k;
                net_rollback.confirmed_valid = 1;
            }
        }
        return r.buttons;
    }
    uint16_t guess = net_rollback.last_confirmed_buttons;
    const uint32_t back = k < NETPLAY_RING ? k : NETPLAY_RING;
    for (uint32_t d = 1; d <= back; d++) {
        const uint32_t j = k - d;
        const remote_input_slot& p = net_rollback.remote_inputs[j % NETPLAY_RING];
        if (p.tick == j && p.received) {
            guess = p.buttons;
            break;
        }
    }
    r.tick = k;
    r.buttons = guess;
    r.received = 0;
    r.predicted = 1;
    r.predicted_buttons = guess;
    return guess;
}

// Simulates tick k: its snapshot first, then both words, the tick, and the state hash of
// every 40th tick. advance: the tick's first run (not a re-simulation).
void simulate_tick(void (*tick_fn)(void), uint32_t k, bool advance) {
    rollback_save_snapshot(k);
    const local_input_slot& l = net_rollback.local_inputs[k % NETPLAY_RING];
    const uint16_t local = l.valid && l.tick == k ? l.buttons : 0;
    const uint16_t remote = remote_word(k, advance);
    net_rollback.buttons[netplay_local_player() % RACE_PLAYERS] = local;
    net_rollback.buttons[peer_index()] = remote;
    psx_rollback_tick_begin(k % NETPLAY_SNAPSHOTS);
    if (tick_fn) tick_fn();
    psx_rollback_tick_end();
    if (!hashing() || k % NETPLAY_CHECK_INTERVAL != 0) return;
    check_slot& c = net_rollback.checks[k % NETPLAY_RING];
    if (c.flags == 0 || c.tick != k) {
        std::memset(&c, 0, sizeof c);
        c.tick = k;
    }
    c.local_hash = cb_state_hash();
    c.flags = (c.flags & CHECK_REMOTE) | CHECK_LOCAL;
}

// Up to four input packets of eight ticks from tick s on, up to the highest tick sent.
int resend_burst(uint32_t s) {
    for (uint32_t i = 0; i < NETPLAY_BURST_PACKETS; i++) {
        const uint32_t t = s + 7 < net_rollback.sent_highest ? s + 7 : net_rollback.sent_highest;
        if (!send_input_packet(t)) return 0;
        if (t >= net_rollback.sent_highest) break;
        s = t + 1;
    }
    return 1;
}

uint32_t resend_from(void) {
    if (!net_rollback.peer_ack_valid) return 0;
    const uint32_t s = net_rollback.peer_ack + 1;
    return s < net_rollback.sent_highest ? s : net_rollback.sent_highest;
}

bool log_due(uint64_t now) {
    if (net_rollback.last_log_time != 0 && now - net_rollback.last_log_time < NETPLAY_WAIT_LOG_MS) return false;
    net_rollback.last_log_time = now;
    return true;
}

int send_ready(void) {
    uint8_t p[NETPLAY_SESSION_PACKET];
    ready_encode(delay(), p);
    if (!send_bytes(p, sizeof p)) return 0;
    net_rollback.ready_sent = 1;
    net_rollback.last_ready_time = netplay_now_ms();
    return 1;
}

// The end packet of the match's last tick, copies times in a row. 1 sent, 0 failed.
int send_end(uint32_t last, int copies) {
    uint8_t p[NETPLAY_SESSION_PACKET];
    end_encode(last, p);
    for (int i = 0; i < copies; i++)
        if (!send_bytes(p, sizeof p)) return 0;
    return 1;
}

// The session stream ended: over the relay the stream is the broker's connection, so its end
// says the relay server went away, not the peer, which a player must not be told.
int stream_ended(void) {
    return failure("%s", net.road.relay ? NETPLAY_RELAY_GONE : "Remote player disconnected.");
}

// Tick 0 waits until the peer has loaded the race: 1 go on to the ticks, 0 return now
// (*result says with what).
bool loading_done(int* result) {
    if (net_rollback.peer_heard) {
        if (!net_rollback.ready_sent && !send_ready()) {
            *result = 0;
            return false;
        }
        return true;
    }
    *result = 0;
    if (net.road.stream_eof) {
        stream_ended();
        return false;
    }
    const uint64_t now = netplay_now_ms();
    if ((!net_rollback.ready_sent || now - net_rollback.last_ready_time >= NETPLAY_READY_EVERY_MS) && !send_ready())
        return false;
    if (net_rollback.stall_start == 0) net_rollback.stall_start = now;
    if (now - net_rollback.stall_start >= net.options.timeout_ms) {
        failure("Remote player timed out while loading race.");
        return false;
    }
    if (log_due(now)) std::fprintf(stderr, "rollback: waiting for remote player to finish loading track...\n");
    *result = 1;
    return false;
}

// At 16 unconfirmed ticks: resends, the time-out and its log line. 1 go on (holding), 0 failed.
int hold(void) {
    if (net.road.stream_eof) return stream_ended();
    const uint64_t now = netplay_now_ms();
    if (net_rollback.sent_highest_valid && now - net_rollback.last_burst_time >= NETPLAY_HOLD_BURST_MS) {
        net_rollback.last_burst_time = now;
        if (!resend_burst(resend_from())) return 0;
    }
    if (net_rollback.stall_start == 0) net_rollback.stall_start = now;
    uint64_t limit = net.options.timeout_ms;
    if (limit > NETPLAY_HOLD_TIMEOUT_MS) limit = NETPLAY_HOLD_TIMEOUT_MS;
    if (now - net_rollback.stall_start >= limit) return failure("Connection timed out.");
    if (log_due(now))
        std::fprintf(stderr, "rollback: holding at tick=%u confirmed=%u remote_hi=%u ack=%u rb=%u\n",
                     net_rollback.tick, netplay_confirmed_tick(), net_rollback.remote_highest,
                     net_rollback.peer_ack_valid ? net_rollback.peer_ack : 0, net_rollback.rollback_count);
    return 1;
}

uint32_t unconfirmed(void) {
    if (!net_rollback.confirmed_valid) return net_rollback.tick;
    return net_rollback.confirmed_tick >= net_rollback.tick ? 0 : net_rollback.tick - net_rollback.confirmed_tick - 1;
}

// The local word of input tick t into its slot and out to the peer.
int sample_and_send(uint32_t t) {
    local_input_slot& l = net_rollback.local_inputs[t % NETPLAY_RING];
    l.tick = t;
    l.buttons = (uint16_t)(cb_sample_input ? cb_sample_input() : 0);
    l.valid = 1;
    if (net_rollback.solo) {
        // The sync test's peer: its word for the tick is known at once.
        remote_input_slot& r = net_rollback.remote_inputs[t % NETPLAY_RING];
        r = remote_input_slot{t, (uint16_t)(net_rollback.solo_peer_input ? net_rollback.solo_peer_input(t) : 0), 1, 0, 0};
        if (t > net_rollback.remote_highest) net_rollback.remote_highest = t;
        return 1;
    }
    const uint64_t now = netplay_now_ms();
    if (net.road.relay && net_rollback.sent_highest_valid && l.buttons == net_rollback.last_sent_buttons &&
        now - net_rollback.last_send_time <= NETPLAY_RELAY_KEEP_BACK_MS) {
        // An unchanged word waits for the next packet, which carries it among its eight.
        if (t > net_rollback.sent_highest) net_rollback.sent_highest = t;
    } else {
        net_rollback.last_sent_buttons = l.buttons;
        if (!send_input_packet(t)) return 0;
    }
    if (net.road.relay && net_rollback.peer_ack_valid && net_rollback.peer_ack + NETPLAY_RELAY_ACK_LAG < t &&
        now - net_rollback.last_burst_time >= NETPLAY_RELAY_BURST_MS) {
        net_rollback.last_burst_time = now;
        if (net_rollback.sent_highest_valid && !resend_burst(resend_from())) return 0;
    }
    return 1;
}

// The sync test's second run of the tick just simulated: the state after its first run is
// kept, the tick's snapshot restored and the tick run again as a re-simulation; then both
// states must be equal. 1 equal, 0 (failed) at the first difference.
int sync_test_tick(void (*tick_fn)(void), uint32_t k) {
    if (net_rollback.missed_write) {
        std::fprintf(stderr, "rollback: sync test: the snapshot of tick %u misses a write at %08x\n",
                     net_rollback.missed_write_tick, net_rollback.missed_write_address);
        return failure("Sync test failed at tick %u (snapshot).", net_rollback.missed_write_tick);
    }
    netplay_snapshot& s = net_rollback.snapshots[k % NETPLAY_SNAPSHOTS];
    struct region {
        const char* name;
        uint8_t* now;
        uint8_t* first;
        size_t size;
        uint32_t guest_base; // the region's first guest address, 0 for host blocks
    } regions[2 + BLOCKS];
    uint8_t* copy = net_rollback.check_memory;
    regions[0] = {"ram", psx_ram, copy, NETPLAY_GUEST_RAM, 0x80000000u};
    copy += NETPLAY_GUEST_RAM;
    regions[1] = {"scratchpad", psx_scratch, copy, NETPLAY_SCRATCH_SIZE, 0x1F800000u};
    copy += NETPLAY_SCRATCH_SIZE;
    block_ref b[BLOCKS];
    blocks_of(b);
    // Each block as both runs left it, saved side by side after the RAM and scratchpad.
    uint8_t* second = copy + net_rollback.module_block_size + net_rollback.gte_block_size;
    for (int i = 0; i < BLOCKS; i++) {
        regions[2 + i] = {b[i].name, second, copy, b[i].size, 0};
        copy += b[i].size;
        second += b[i].size;
    }
    std::memcpy(regions[0].first, psx_ram, NETPLAY_GUEST_RAM);
    std::memcpy(regions[1].first, psx_scratch, NETPLAY_SCRATCH_SIZE);
    for (int i = 0; i < BLOCKS; i++)
        if (b[i].size) b[i].save(regions[2 + i].first);

    restore_snapshot(s);
    psx_saved_regs regs;
    psx_regs_save(&regs);
    psx_rollback_resim_begin();
    simulate_tick(tick_fn, k, false);
    psx_rollback_resim_end();
    psx_regs_restore(regs);
    for (int i = 0; i < BLOCKS; i++)
        if (b[i].size) b[i].save(regions[2 + i].now);
    for (const region& r : regions) {
        if (r.size == 0 || std::memcmp(r.now, r.first, r.size) == 0) continue;
        size_t at = 0;
        while (r.now[at] == r.first[at]) at++;
        if (r.guest_base)
            std::fprintf(stderr,
                         "rollback: sync test: tick %u differs on its second run in %s at %08x "
                         "(first run %02x, second run %02x)\n",
                         k, r.name, r.guest_base + (uint32_t)at, r.first[at], r.now[at]);
        else
            std::fprintf(stderr,
                         "rollback: sync test: tick %u differs on its second run in %s at byte %zu "
                         "(first run %02x, second run %02x)\n",
                         k, r.name, at, r.first[at], r.now[at]);
        return failure("Sync test failed at tick %u (%s).", k, r.name);
    }
    return 1;
}
} // namespace

// ---------------------------------------------------------------------------
void free_rollback_buffers(void) {
    std::free(net_rollback.snapshot_memory);
    net_rollback.snapshot_memory = nullptr;
    std::free(net_rollback.check_memory);
    net_rollback.check_memory = nullptr;
    for (netplay_snapshot& s : net_rollback.snapshots) {
        s.valid = 0;
        s.tick = 0;
        s.ram = nullptr;
        s.modules = nullptr;
    }
}

int allocate_rollback_buffers(void) {
    free_rollback_buffers();
    net_rollback.session_block_size = netplay_host.session_snapshot_size();
    net_rollback.track_mods_block_size = netplay_host.track_mods_snapshot_size();
    net_rollback.track_items_block_size = netplay_host.track_items_snapshot_size();
    net_rollback.gte_block_size = netplay_host.gte_snapshot_size();
    const size_t limit = SIZE_MAX / (NETPLAY_SNAPSHOTS + 1) - NETPLAY_GUEST_RAM - NETPLAY_SCRATCH_SIZE;
    size_t sum = 0;
    bool fits = true;
    const size_t sizes[] = {net_rollback.session_block_size, net_rollback.track_mods_block_size,
                            net_rollback.track_items_block_size, net_rollback.gte_block_size};
    for (size_t b : sizes) {
        if (b > limit - sum) fits = false;
        else sum += b;
    }
    net_rollback.module_block_size = fits ? sum - net_rollback.gte_block_size : 0;
    if (fits) net_rollback.snapshot_memory = static_cast<uint8_t*>(std::calloc(NETPLAY_SNAPSHOTS, slot_bytes()));
    if (!net_rollback.snapshot_memory) return failure("OUT OF MEMORY FOR ROLLBACK BUFFERS");
    for (uint32_t k = 0; k < NETPLAY_SNAPSHOTS; k++) {
        net_rollback.snapshots[k].ram = net_rollback.snapshot_memory + (size_t)k * slot_bytes();
        net_rollback.snapshots[k].modules = net_rollback.snapshots[k].ram + NETPLAY_GUEST_RAM;
        // A fresh slot matches nothing: its first save copies the whole RAM.
        std::memset(net_rollback.snapshots[k].stale, 0xFF, sizeof net_rollback.snapshots[k].stale);
    }
    return 1;
}

void prefill_delay(void) {
    const uint32_t d = net.options.input_delay;
    for (uint32_t i = 0; i < d; i++) {
        net_rollback.local_inputs[i] = local_input_slot{i, 0, 1};
        net_rollback.remote_inputs[i] = remote_input_slot{i, 0, 1, 0, 0};
    }
    if (d == 0) return;
    net_rollback.confirmed_tick = net_rollback.remote_contiguous = net_rollback.remote_highest = d - 1;
    net_rollback.confirmed_valid = net_rollback.remote_contiguous_valid = 1;
}

int start_sync_test(void) {
    // The state after a tick's first run: RAM, scratchpad and the blocks, then the blocks
    // again as the second run leaves them.
    net_rollback.check_memory = static_cast<uint8_t*>(
        std::malloc(slot_bytes() + NETPLAY_SCRATCH_SIZE + net_rollback.module_block_size + net_rollback.gte_block_size));
    if (!net_rollback.check_memory) return failure("OUT OF MEMORY FOR ROLLBACK BUFFERS");
    net_rollback.sync_test = 1;
    return 1;
}

void rollback_save_snapshot(uint32_t k) {
    netplay_snapshot& s = net_rollback.snapshots[k % NETPLAY_SNAPSHOTS];
    if (!s.ram) return;
    s.tick = k;
    s.valid = 1;
    s.seed = bios_get_rnd();
    fold_written_pages();
    copy_pages(s.ram, psx_ram, s.stale);
    std::memset(s.stale, 0, sizeof s.stale);
    if (net_rollback.sync_test && !net_rollback.missed_write && std::memcmp(s.ram, psx_ram, NETPLAY_GUEST_RAM) != 0) {
        // A host writer that did not mark its write: the slot kept an old page.
        size_t at = 0;
        while (s.ram[at] == psx_ram[at]) at++;
        net_rollback.missed_write = 1;
        net_rollback.missed_write_tick = k;
        net_rollback.missed_write_address = 0x80000000u + (uint32_t)at;
    }
    std::memcpy(s.scratch, psx_scratch, NETPLAY_SCRATCH_SIZE);
    block_ref b[BLOCKS];
    blocks_of(b);
    uint8_t* p = s.modules;
    for (const block_ref& r : b) {
        if (r.size) r.save(p);
        p += r.size;
    }
}

int flush_confirmed_checks(void) {
    uint32_t k = net_rollback.last_check_valid ? net_rollback.last_check_tick + NETPLAY_CHECK_INTERVAL : 0;
    for (; k <= net_rollback.confirmed_tick && k < net_rollback.tick; k += NETPLAY_CHECK_INTERVAL) {
        check_slot& c = net_rollback.checks[k % NETPLAY_RING];
        if (!(c.flags & CHECK_LOCAL) || c.tick != k || (c.flags & CHECK_SENT)) continue;
        const bool both = (c.flags & CHECK_REMOTE) != 0;
        if (!net_rollback.solo) {
            check_packet p{k, c.local_hash};
            uint8_t bytes[NETPLAY_SESSION_PACKET];
            check_encode(&p, bytes);
            if (!send_bytes(bytes, sizeof bytes)) return 0;
        }
        c.flags |= CHECK_SENT;
        if (both) {
            if (c.local_hash == c.remote_hash) net_rollback.verified_tick = k;
            else
                std::fprintf(stderr,
                             "rollback: CHECKSUM MISMATCH at confirmed tick %u (local=%016llx remote=%016llx)\n",
                             k, (unsigned long long)c.local_hash, (unsigned long long)c.remote_hash);
        }
        net_rollback.last_check_tick = k;
        net_rollback.last_check_valid = 1;
        if (k > UINT32_MAX - NETPLAY_CHECK_INTERVAL) break;
    }
    return 1;
}

int process_rollbacks(void (*tick_fn)(void)) {
    uint32_t s = net_rollback.confirmed_valid ? net_rollback.confirmed_tick + 1 : 0;
    bool scanned = false, wrong = false;
    uint32_t last = 0, f = 0;
    for (; s < net_rollback.tick; s++) {
        const remote_input_slot& r = net_rollback.remote_inputs[s % NETPLAY_RING];
        if (!r.received || r.tick != s) break;
        if (r.predicted && r.buttons != r.predicted_buttons && !wrong) {
            wrong = true;
            f = s;
        }
        scanned = true;
        last = s;
    }
    if (scanned) {
        net_rollback.confirmed_tick = last;
        net_rollback.confirmed_valid = 1;
        net_rollback.last_confirmed_buttons = net_rollback.remote_inputs[last % NETPLAY_RING].buttons;
    }
    if (wrong) {
        netplay_snapshot& snap = net_rollback.snapshots[f % NETPLAY_SNAPSHOTS];
        if (!snap.ram || !snap.valid || snap.tick != f)
            return failure("Rollback snapshot missing for tick %u (current=%u).", f, net_rollback.tick);
        restore_snapshot(snap);
        const uint32_t depth = net_rollback.tick - f;
        // The guest code that called the advance gets its registers back as they were.
        psx_saved_regs regs;
        psx_regs_save(&regs);
        psx_rollback_resim_begin();
        for (uint32_t k = f; k < net_rollback.tick; k++) simulate_tick(tick_fn, k, false);
        psx_rollback_resim_end();
        psx_regs_restore(regs);
        net_rollback.rollback_count++;
        if (depth > net_rollback.max_rollback_depth) net_rollback.max_rollback_depth = depth;
    }
    if (net_rollback.confirmed_valid && hashing()) return flush_confirmed_checks();
    return 1;
}

int netplay_rollback_advance(void (*tick_fn)(void), uint32_t n) {
    if (!net.connected || net.failed) return 0;
    if (net_rollback.remote_ended && net_rollback.remote_end_tick < net_rollback.tick)
        return failure("Remote player ended the match.");
    if (!net_rollback.solo && !receive_available()) return 0;
    if (!process_rollbacks(tick_fn)) return 0;
    if (net_rollback.tick == 0 && !net_rollback.solo) {
        int result;
        if (!loading_done(&result)) return result;
    }
    for (uint32_t i = 0; i < n; i++) {
        if (unconfirmed() >= NETPLAY_HOLD_TICKS) return hold();
        const uint32_t t = net_rollback.tick + delay();
        net_rollback.stall_start = 0;
        if (!sample_and_send(t)) return 0;
        const uint32_t k = net_rollback.tick;
        simulate_tick(tick_fn, k, true);
        net_rollback.tick++;
        if (net_rollback.sync_test && !sync_test_tick(tick_fn, k)) return 0;
        if (net_rollback.confirmed_valid && hashing() && !flush_confirmed_checks()) return 0;
        if (!net_rollback.solo && !receive_available()) return 0;
        if (!process_rollbacks(tick_fn)) return 0;
        if (net_rollback.tick % NETPLAY_PROGRESS_EVERY == 0)
            std::fprintf(stderr,
                         "rollback: tick=%u confirmed=%u verified=%u rollbacks=%u max_depth=%u delay=%u\n",
                         net_rollback.tick, netplay_confirmed_tick(), net_rollback.verified_tick, net_rollback.rollback_count,
                         net_rollback.max_rollback_depth, delay());
    }
    return 1;
}

int netplay_poll(void) {
    if (!net.connected || net.failed || net_rollback.solo) return 1;
    return receive_available();
}

int netplay_time_sync_delay_ms(void) {
    if (!net.connected || net.failed || !net_rollback.confirmed_valid) return 0;
    const int64_t lead = (int64_t)net_rollback.tick - ((int64_t)delay() + (int64_t)net_rollback.remote_highest);
    if (lead > 4) return 3;
    if (lead >= 3) return 2;
    if (lead == 2) return 1;
    return 0;
}

void netplay_wait_peer(uint32_t ms) {
    if (!net.connected || net.failed || net_rollback.solo || net.road.stream_eof) return;
    if (net.road.relay_queue_len) return; // already here, waiting to be read
    if (net.udp_direct && net.udp_socket != PLATFORM_SOCKET_INVALID) socket_ready(net.udp_socket, 0, (int)ms);
    // The relay's broker link: its connection, or the time while it is made again (a wait
    // that returned at once would spin the frames through the outage).
    else if (net.road.relay) mqtt_link_wait(net.link, (int)ms);
    else if (net.stream_socket != PLATFORM_SOCKET_INVALID) socket_ready(net.stream_socket, 0, (int)ms);
}

int netplay_finish(uint32_t last) {
    if (!net.connected || net.failed) return 0;
    if (net_rollback.solo) return 1;
    // The inputs the peer has not acknowledged go out once more first: an unchanged word kept
    // back on a relay, or a lost last packet, would otherwise never reach it, and it could
    // not play the match to its end.
    if (net_rollback.sent_highest_valid && !resend_burst(resend_from())) return 0;
    if (!send_end(last, net.udp_direct ? 3 : 1)) return 0;
    uint64_t sent_at = netplay_now_ms();
    uint32_t ends_then = net_rollback.remote_end_count; // the peer's ends that had come when ours went
    const uint64_t deadline = sent_at + NETPLAY_END_WAIT_MS;
    const bool udp = net.udp_direct && net.udp_socket != PLATFORM_SOCKET_INVALID;
    // Datagrams and relay messages can be lost, the end and the last inputs among them; a
    // TCP stream loses nothing. Only waiting after one end would leave a peer whose end was
    // lost waiting out its 3 s, and one whose last input was lost holding until its
    // time-out; so on a lossy road, while the peer's end has not come, the
    // unacknowledged inputs and the end go out again at the holding resend's pace. Once it
    // has come, a peer that keeps repeating its end lacks ours: two more of its ends since
    // ours last went out are answered with ours (a single one may be the answer to ours, and
    // answering that would keep two finished sides answering each other), and the wait ends
    // when the peer has been quiet for a while.
    const bool lossy = net.udp_direct || net.road.relay;
    // The wait ends at its deadline without recording a failure: the end packet went out.
    while (!net.road.stream_eof && netplay_now_ms() + 1 < deadline) {
        const uint64_t now = netplay_now_ms();
        if (net_rollback.remote_ended) {
            if (!lossy || now - net_rollback.remote_end_time >= NETPLAY_END_QUIET_MS) break;
            if (net_rollback.remote_end_count - ends_then >= 2) {
                if (!send_end(last, 1)) return 0;
                ends_then = net_rollback.remote_end_count;
            }
        } else if (lossy && now - sent_at >= NETPLAY_HOLD_BURST_MS) {
            if (net_rollback.sent_highest_valid && !resend_burst(resend_from())) return 0;
            if (!send_end(last, 1)) return 0;
            sent_at = now;
            ends_then = net_rollback.remote_end_count;
        }
        const platform_socket stream = net.road.relay ? mqtt_link_socket(net.link) : net.stream_socket;
        if (!wait_socket(udp ? net.udp_socket : stream, 0, deadline)) break;
        if (!receive_available()) break;
    }
    return 1;
}

int netplay_sync_test_open(uint32_t input_delay, uint32_t (*peer_input)(uint32_t tick)) {
    netplay_reset_session();
    net.options.mode = NETPLAY_MODE_HOST;
    net.options.input_delay = input_delay > NETPLAY_MAX_DELAY ? NETPLAY_MAX_DELAY : input_delay;
    net.options.timeout_ms = NETPLAY_DEFAULT_TIMEOUT;
    net_room.player_count = 2;
    net_rollback.solo = 1;
    net_rollback.solo_peer_input = peer_input;
    if (!allocate_rollback_buffers() || !start_sync_test()) return 0;
    prefill_delay();
    net.connected = 1;
    net_rollback.peer_heard = 1;
    netplay_set_status("SYNC TEST");
    std::fprintf(stderr, "rollback: sync test session, delay=%u\n", net.options.input_delay);
    return 1;
}

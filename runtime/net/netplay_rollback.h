// The rollback engine's state and steps (netplay_rollback.cpp): the ticks run and confirmed,
// the rings of both sides' inputs and of the state hashes, the snapshots, the sync test, and
// the peer's end. The race's part of a session, reset with it (netplay_reset_session). Only
// the files of runtime/net and their tests include this.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/core/game_facts.h"

constexpr uint32_t NETPLAY_RING = 128;     // input, prediction and checksum slots
constexpr uint32_t NETPLAY_SNAPSHOTS = 20; // rollback snapshot slots
constexpr size_t NETPLAY_SCRATCH_SIZE = 1024;

// checks[] flags
constexpr uint32_t CHECK_LOCAL = 1;  // local hash known
constexpr uint32_t CHECK_REMOTE = 2; // remote hash known
constexpr uint32_t CHECK_SENT = 4;   // local hash sent

struct local_input_slot {
    uint32_t tick;
    uint16_t buttons;
    uint8_t valid;
};

struct remote_input_slot {
    uint32_t tick;
    uint16_t buttons; // as received
    uint8_t received;
    uint8_t predicted; // the tick was simulated without the peer's word
    uint16_t predicted_buttons; // the word used then
};

struct check_slot {
    uint32_t tick;
    uint64_t local_hash;
    uint64_t remote_hash;
    uint32_t flags;
};

// The RAM in 4 KiB pages: a snapshot copies only the pages written since its slot last
// matched the RAM.
constexpr uint32_t NETPLAY_PAGE_SIZE = 4096;
constexpr uint32_t NETPLAY_PAGES = 512;
constexpr uint32_t NETPLAY_PAGE_WORDS = NETPLAY_PAGES / 64;

struct netplay_snapshot {
    uint32_t tick;
    uint32_t valid;
    uint32_t seed; // the kernel's random seed
    uint8_t* ram;  // 2 MiB copy of the guest RAM, inside snapshot_memory
    // The pages where ram may differ from the live RAM (one bit a page): written since this
    // slot was saved or restored, or put back from another slot since.
    uint64_t stale[NETPLAY_PAGE_WORDS];
    uint8_t scratch[NETPLAY_SCRATCH_SIZE];
    uint8_t* modules; // the module block, inside snapshot_memory
};

// The race's rollback state: the tick being made and the newest confirmed, what was sent and
// heard, the input and hash rings, the snapshots with the blocks' sizes, the sync test, the
// tick's words of every player, and the peer's end.
struct netplay_rollback_state {
    uint32_t tick;
    uint32_t confirmed_tick, confirmed_valid;
    uint32_t ready_sent, peer_heard;
    uint32_t remote_contiguous, remote_contiguous_valid;
    uint32_t remote_highest;
    uint32_t peer_ack, peer_ack_valid;
    uint32_t sent_highest, sent_highest_valid;
    uint16_t last_sent_buttons;
    uint64_t last_send_time, last_burst_time, last_ready_time, stall_start, last_log_time;
    uint32_t verified_tick;
    uint32_t rollback_count, max_rollback_depth;
    uint32_t last_check_tick, last_check_valid;
    uint16_t last_confirmed_buttons;
    local_input_slot local_inputs[NETPLAY_RING];
    remote_input_slot remote_inputs[NETPLAY_RING];
    check_slot checks[NETPLAY_RING];
    netplay_snapshot snapshots[NETPLAY_SNAPSHOTS];
    uint8_t* snapshot_memory;
    // The blocks of a snapshot after its RAM copy, in this order; module_block_size is the
    // sum of the three module blocks, gte_block_size follows them.
    size_t session_block_size, track_mods_block_size, track_items_block_size, module_block_size;
    size_t gte_block_size;
    // The sync test: every tick is simulated twice, in a session without a peer (solo) or,
    // with SK_SYNC_TEST, in a race session; check_memory holds one slot's worth of state
    // after a tick's first run.
    uint32_t solo, sync_test;
    // The sync test's check of the snapshots: the first tick whose slot, just saved, differed
    // from the RAM (a write nobody marked), and the first such guest address.
    uint32_t missed_write, missed_write_tick, missed_write_address;
    uint32_t (*solo_peer_input)(uint32_t tick);
    uint8_t* check_memory;
    uint16_t buttons[RACE_PLAYERS]; // the tick's words (pad_bits) of each player
    uint32_t remote_end_tick;
    uint32_t remote_ended;
    uint32_t remote_end_count; // the peer's end packets that arrived
    uint64_t remote_end_time;  // ms: when its latest one arrived
};
extern netplay_rollback_state net_rollback;

constexpr uint32_t NETPLAY_HOLD_TICKS = 16;        // unconfirmed ticks before holding
constexpr uint32_t NETPLAY_PROGRESS_EVERY = 200;   // ticks between progress lines
constexpr uint64_t NETPLAY_READY_EVERY_MS = 100;   // ready packets while loading
constexpr uint64_t NETPLAY_WAIT_LOG_MS = 2000;     // waiting and holding lines
constexpr uint64_t NETPLAY_HOLD_TIMEOUT_MS = 20000; // at most, holding
constexpr uint64_t NETPLAY_RELAY_KEEP_BACK_MS = 44; // an unchanged input kept back, relayed
constexpr uint32_t NETPLAY_BURST_PACKETS = 4;
constexpr uint64_t NETPLAY_HOLD_BURST_MS = 80;
constexpr uint64_t NETPLAY_RELAY_BURST_MS = 120;
constexpr uint32_t NETPLAY_RELAY_ACK_LAG = 6;      // ticks of acknowledgement lag, relayed
constexpr uint64_t NETPLAY_END_WAIT_MS = 3000;
// After the peer's end, on a lossy road: the time without a further end of the peer's after
// which the finish leaves (a peer that lacks ours repeats its own every 80 ms). Covers a lost
// repeat and the jitter of a lagging path.
constexpr uint64_t NETPLAY_END_QUIET_MS = 400;
constexpr size_t NETPLAY_GUEST_RAM = 2u << 20;

// The engine's session packets (netplay_rollback_packets.cpp). Sends the input packet of the
// newest local tick t.
int send_input_packet(uint32_t t);
// Applies one 32-byte session packet that opened (so the peer sent it) to the rings. 1
// applied, 0 when it breaks the rules: the session ends with the rule's message.
int accept_packet(const uint8_t* packet);
// Acknowledgements of the peer past the highest input tick sent that are logged; later ones
// are only ignored.
constexpr uint32_t NETPLAY_ACK_REFUSAL_LOGS = 4;

// Saves the state before tick k in its slot (k % 20): nothing for a session without buffers.
void rollback_save_snapshot(uint32_t k);
// Applies the peer's inputs that arrived: confirms ticks and re-simulates from the first
// wrongly predicted one. 1 go on, 0 failed.
int process_rollbacks(void (*tick_fn)(void));
// Sends the state hashes of confirmed ticks not sent yet. 1 go on, 0 failed.
int flush_confirmed_checks(void);
// The twenty snapshot slots (and the sync test's check copy) in one allocation, with the
// blocks' sizes from netplay_host. 1, or 0 with the failure recorded.
int allocate_rollback_buffers(void);
// Frees them; every slot then has no buffer.
void free_rollback_buffers(void);
// The first `delay` ticks are known to be 0 on both sides, and confirmed.
void prefill_delay(void);
// The sync test's check copy after the rollback buffers, and the test on. 1, or 0 with the
// failure recorded.
int start_sync_test(void);


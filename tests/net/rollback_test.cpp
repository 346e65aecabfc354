// The rollback engine in one process: net's stream is one end of a TCP pair and the test
// plays the peer on the other end, sending its input packets and reading what the engine
// sends. The tick is a small deterministic machine over guest RAM that folds both players'
// words and the kernel's random seed into a state word, and a module block (a test double
// of the session glue's) that counts ticks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "runtime/core/bios.h"
#include "runtime/core/cpu.h"
#include "runtime/gfx/precise.h"
#include "runtime/guest/guest.h"
#include "runtime/net/netplay_packets.h"
#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_state.h"
#include "runtime/net/netplay_transport.h"
#include "runtime/platform/clock.h"
#include "tests/net/net_support.h"
#include "tests/net/sealed_peer.h"
#include "tests/net/session_support.h"

namespace {
constexpr uint32_t kState = 0x1000; // RAM offset of the machine

// A host block the snapshots keep: ticks run since the race began.
uint32_t block_ticks;
// The paging tick runs with precise vertices on (below).
bool precise_ticks;
size_t block_size(void) { return sizeof block_ticks; }
void block_save(void* b) { std::memcpy(b, &block_ticks, sizeof block_ticks); }
void block_load(const void* b) { std::memcpy(&block_ticks, b, sizeof block_ticks); }

// One tick of the machine, with the block's count folded in.
void machine_tick(void) {
    machine_step(kState, block_ticks);
    block_ticks++;
}

// The machine's state after running the given words from a fresh start.
uint32_t reference_state(const std::vector<uint16_t>& local, const std::vector<uint16_t>& remote,
                         uint32_t local_player) {
    std::memset(psx_ram + kState, 0, MACHINE_BYTES);
    bios_set_rnd(BIOS_RND_RESET);
    block_ticks = 0;
    for (size_t k = 0; k < local.size(); k++) {
        net_rollback.buttons[local_player] = local[k];
        net_rollback.buttons[1 - local_player] = remote[k];
        machine_tick();
    }
    return ram_word(kState);
}

uint16_t sampled;
uint32_t sample(void) { return sampled; }
uint64_t hash_calls;
uint64_t state_hash(void) {
    hash_calls++;
    return ram_word(kState) * 0x9E3779B97F4A7C15ull;
}

class Engine : public ::testing::Test {
protected:
    platform_socket peer = PLATFORM_SOCKET_INVALID;
    sealed_peer keys;         // the peer's side of the session's keys
    std::string from_engine; // bytes the engine sent, not yet taken
    std::string log;

    void SetUp() override { open(0); }
    void TearDown() override {
        precise_ticks = false;
        gte_depth_reset();
        netplay_close();
        netplay_set_defaults();
        netplay_bind_callbacks(nullptr, nullptr);
        platform_socket_close(peer);
    }
    // A race session as netplay_open leaves it, with the peer already heard.
    void open(uint32_t delay, uint32_t timeout_ms = NET_WAIT_MS) {
        netplay_close();
        platform_socket_close(peer);
        netplay_reset_session();
        netplay_set_defaults();
        netplay_host.session_snapshot_size = block_size;
        netplay_host.session_snapshot_save = block_save;
        netplay_host.session_snapshot_load = block_load;
        netplay_bind_callbacks(sample, state_hash);
        net.options.mode = NETPLAY_MODE_HOST;
        net.options.timeout_ms = timeout_ms;
        net.options.input_delay = delay;
        ASSERT_TRUE(tcp_pair(&net.stream_socket, &peer));
        keys = sealed_peer{};
        ASSERT_TRUE(key_session(&keys));
        ASSERT_EQ(allocate_rollback_buffers(), 1);
        prefill_delay();
        net.connected = 1;
        net_rollback.peer_heard = 1;
        net_rollback.ready_sent = 1;
        std::memset(psx_ram + kState, 0, MACHINE_BYTES);
        bios_set_rnd(BIOS_RND_RESET);
        block_ticks = 0;
        sampled = 0;
        hash_calls = 0;
        from_engine.clear();
    }
    // The peer's input packet of tick t with its words (newest first: words[0] is tick t's).
    void peer_input(uint32_t t, const std::vector<uint16_t>& words, uint32_t ack = NETPLAY_NO_ACK) {
        input_packet p{};
        p.tick = t;
        p.ack = ack;
        p.count = (uint32_t)words.size();
        for (size_t k = 0; k < words.size(); k++) p.words[k] = words[k];
        uint8_t b[32];
        input_encode(&p, b);
        send_peer(b);
    }
    // One packet of the peer's, sealed as the peer sends it.
    void send_peer(const uint8_t* b) {
        const std::string sealed = keys.seal(b, 32);
        ASSERT_EQ(platform_socket_send(peer, sealed.data(), sealed.size()), (long)sealed.size());
    }
    // The peer's words for ticks first..last from the table (ticks beyond it: 0).
    void peer_words(uint32_t first, uint32_t last, const std::vector<uint16_t>& table,
                    uint32_t ack = NETPLAY_NO_ACK) {
        for (uint32_t t = first; t <= last; t += 8) {
            uint32_t top = t + 7 < last ? t + 7 : last;
            std::vector<uint16_t> w;
            for (uint32_t j = top + 1; j-- > t;) w.push_back(j < table.size() ? table[j] : 0);
            peer_input(top, w, ack);
        }
    }
    // Advances, capturing the log.
    int advance(uint32_t n) {
        ::testing::internal::CaptureStderr();
        int r = netplay_rollback_advance(machine_tick, n);
        log += ::testing::internal::GetCapturedStderr();
        return r;
    }
    // Waits until the engine has read the peer's word of tick t.
    void delivered(uint32_t t) {
        const remote_input_slot& r = net_rollback.remote_inputs[t % NETPLAY_RING];
        ASSERT_TRUE(receive_until([&] { return r.tick == t && r.received; })) << t;
    }
    // The packets the engine sent so far.
    std::vector<std::vector<uint8_t>> sent_packets(int wait_ms = 50) {
        uint64_t until = netplay_now_ms() + (uint64_t)wait_ms;
        for (;;) {
            char buf[4096];
            long n = platform_socket_recv(peer, buf, sizeof buf);
            if (n > 0) {
                from_engine.append(buf, (size_t)n);
                continue;
            }
            if (netplay_now_ms() >= until) break;
            socket_ready(peer, 0, 5);
        }
        std::vector<std::vector<uint8_t>> out;
        for (const std::string& p : keys.open_stream(&from_engine)) {
            EXPECT_EQ(p.size(), 32u) << "every packet the engine sends opens as a session packet";
            out.emplace_back(p.begin(), p.end());
        }
        return out;
    }
    std::vector<input_packet> sent_inputs(int wait_ms = 50) {
        std::vector<input_packet> out;
        for (const auto& p : sent_packets(wait_ms)) {
            input_packet ip;
            if (input_decode(p.data(), 32, &ip)) out.push_back(ip);
        }
        return out;
    }
    std::vector<check_packet> sent_checks(int wait_ms = 50) {
        std::vector<check_packet> out;
        for (const auto& p : sent_packets(wait_ms)) {
            check_packet c;
            if (check_decode(p.data(), 32, &c)) out.push_back(c);
        }
        return out;
    }
};

// ---------------------------------------------------------------------------
TEST_F(Engine, DelayTicksUseWordZeroAreConfirmedAndTheFirstSampleBelongsToTickTwo) {
    open(2);
    EXPECT_EQ(netplay_confirmed_tick(), 1u);
    sampled = 0x55;
    ASSERT_EQ(advance(1), 1) << log;
    EXPECT_EQ(netplay_current_tick(), 1u);
    EXPECT_EQ(netplay_buttons(0), 0u);
    EXPECT_EQ(netplay_buttons(1), 0u);
    EXPECT_EQ(net_rollback.local_inputs[2].tick, 2u);
    EXPECT_EQ(net_rollback.local_inputs[2].buttons, 0x55);
    const auto in = sent_inputs();
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].tick, 2u);
    EXPECT_EQ(in[0].count, 3u);
    EXPECT_EQ(in[0].words[0], 0x55);
    EXPECT_EQ(in[0].words[1], 0);
    ASSERT_EQ(advance(2), 1);
    EXPECT_EQ(netplay_buttons(0), 0x55); // tick 2 runs the first sampled word
    EXPECT_EQ(net_rollback.remote_inputs[1].predicted, 0u); // tick 1 was known
    EXPECT_EQ(net_rollback.remote_inputs[2].predicted, 1u);
}

TEST_F(Engine, PredictionIsTheNewestReceivedWordElseTheLastConfirmedOne) {
    ASSERT_EQ(advance(2), 1);
    EXPECT_EQ(net_rollback.remote_inputs[0].predicted_buttons, 0u); // nothing received: 0
    EXPECT_EQ(net_rollback.remote_inputs[1].predicted_buttons, 0u);
    peer_words(0, 1, {0, 0x21});
    peer_input(5, {0x77}); // a word far ahead, not next
    delivered(5);
    ASSERT_EQ(advance(2), 1);
    EXPECT_EQ(net_rollback.remote_inputs[2].predicted_buttons, 0x21);
    EXPECT_EQ(net_rollback.remote_inputs[3].predicted_buttons, 0x21);
    ASSERT_EQ(advance(2), 1);
    EXPECT_EQ(net_rollback.remote_inputs[5].predicted, 0u); // its word had come
    EXPECT_EQ(netplay_buttons(1), 0x77);
}

// A late word: equal to its prediction, no rollback; different, one rollback from it (the
// later ticks' snapshots rewritten); two wrong ticks, one rollback from the earlier. Either
// way the state equals a run that had every word in time.
TEST_F(Engine, LateWordsRollBackOnceFromTheFirstWrongTick) {
    struct late_case {
        const char* name;
        std::vector<uint16_t> peer; // the peer's real words for ticks 0..5
        uint32_t rollbacks, depth;
    };
    const late_case cases[] = {
        {"equal to the prediction", {0, 0, 0, 0, 0, 0}, 0, 0},
        {"one different word", {0, 0, 0, 0x10, 0x10, 0x10}, 1, 3},
        {"two wrong ticks in one batch", {0, 0, 0x4, 0x4, 0x9, 0x9}, 1, 4},
    };
    for (const late_case& c : cases) {
        SCOPED_TRACE(c.name);
        open(0);
        std::vector<uint16_t> local = {1, 2, 3, 4, 5, 6};
        for (uint16_t w : local) {
            sampled = w;
            ASSERT_EQ(advance(1), 1) << log;
        }
        std::vector<uint8_t> snap4(net_rollback.snapshots[4].ram + kState, net_rollback.snapshots[4].ram + kState + 4);
        peer_words(0, 5, c.peer);
        delivered(5);
        ASSERT_EQ(advance(0), 1) << log;
        EXPECT_EQ(netplay_rollback_count(), c.rollbacks);
        EXPECT_EQ(net_rollback.max_rollback_depth, c.depth);
        EXPECT_EQ(netplay_confirmed_tick(), 5u);
        const uint32_t now = ram_word(kState);
        const uint32_t ticks = block_ticks;
        EXPECT_EQ(ticks, 6u);
        if (c.rollbacks) {
            std::vector<uint8_t> again(net_rollback.snapshots[4].ram + kState, net_rollback.snapshots[4].ram + kState + 4);
            EXPECT_NE(again, snap4) << "the snapshot of tick 4 is rewritten";
        }
        EXPECT_EQ(now, reference_state(local, c.peer, 0));
    }
}

TEST_F(Engine, AJoinerPlaysPlayerOneAndReadsTheHostAsPlayerZero) {
    open(0);
    net.options.mode = NETPLAY_MODE_JOIN;
    net.local_player = 1;
    sampled = 0x31;
    peer_input(0, {0x40});
    delivered(0);
    ASSERT_EQ(advance(1), 1);
    EXPECT_EQ(netplay_buttons(1), 0x31);
    EXPECT_EQ(netplay_buttons(0), 0x40);
}

TEST_F(Engine, HoldsAtSixteenUnconfirmedTicksThenTimesOut) {
    open(0, 300);
    ASSERT_EQ(advance(2), 1);
    for (int i = 0; i < 7; i++) ASSERT_EQ(advance(2), 1);
    EXPECT_EQ(netplay_current_tick(), 16u);
    const uint32_t snapshot_ticks = block_ticks;
    ASSERT_EQ(advance(2), 1) << "holding goes on";
    EXPECT_EQ(netplay_current_tick(), 16u);
    EXPECT_EQ(block_ticks, snapshot_ticks);
    // A confirmed tick frees one more.
    peer_words(0, 0, {0});
    delivered(0);
    ASSERT_EQ(advance(2), 1);
    EXPECT_EQ(netplay_current_tick(), 17u);
    // Nothing more from the peer: the hold times out after the options' timeout.
    uint64_t start = netplay_now_ms();
    int r = 1;
    while (r == 1 && netplay_now_ms() - start < 5000) {
        r = advance(1);
        socket_ready(peer, 0, 5);
    }
    EXPECT_EQ(r, 0);
    EXPECT_STREQ(netplay_error(), "Connection timed out.");
    EXPECT_GE(netplay_now_ms() - start, 250u);
    EXPECT_NE(log.find("rollback: holding at tick=16 confirmed=0 remote_hi=0 ack=0 rb=0\n"), std::string::npos)
        << log;
    EXPECT_EQ(netplay_rollback_advance(machine_tick, 1), 0) << "a failed session stays failed";
}

TEST_F(Engine, HoldingResendsFromThePeersAcknowledgementAndIgnoresAForgedOne) {
    open(0);
    for (int i = 0; i < 8; i++) ASSERT_EQ(advance(2), 1);
    ASSERT_EQ(netplay_current_tick(), 16u);
    // The peer has our ticks up to 3, then a stranger's (or a confused peer's) ack of 500.
    peer_input(0, {0}, 3);
    peer_input(0, {0}, 500);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(receive_until([] { return net_counts.ack_refusals == 1; }));
    log += ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(net_rollback.peer_ack, 3u);
    EXPECT_NE(log.find("rollback: acknowledgement of tick 500 past the last input sent; ignored\n"),
              std::string::npos) << log;
    ASSERT_EQ(advance(1), 1); // tick 16 (tick 0 is confirmed now)
    ASSERT_EQ(netplay_current_tick(), 17u);
    sent_packets(); // the packets of the ticks sent so far
    // Holding at 16 unconfirmed: a burst from tick 4 up to the highest tick sent.
    net_rollback.last_burst_time = 0;
    ASSERT_EQ(advance(1), 1);
    EXPECT_EQ(netplay_current_tick(), 17u);
    const auto in = sent_inputs();
    ASSERT_GE(in.size(), 2u);
    EXPECT_EQ(in[0].tick, 11u) << "ticks 4..11 first";
    EXPECT_EQ(in[0].count, 8u);
    EXPECT_EQ(in[1].tick, 16u) << "then up to the highest tick sent";
    EXPECT_EQ(in.size(), 2u);
}

TEST_F(Engine, StateHashesOfEveryFortiethTickAreSentOnlyOnceConfirmed) {
    const std::vector<uint16_t> words(200, 0);
    uint32_t fed = 0;
    auto feed = [&](uint32_t upto) {
        peer_words(fed, upto, words);
        delivered(upto);
        fed = upto + 1;
    };
    feed(9);
    for (int i = 0; i < 5; i++) ASSERT_EQ(advance(2), 1);
    EXPECT_EQ(hash_calls, 1u) << "tick 0";
    auto checks = sent_checks();
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].tick, 0u);
    EXPECT_EQ(checks[0].hash, net_rollback.checks[0].local_hash);
    feed(38);
    while (netplay_current_tick() < 45) ASSERT_EQ(advance(1), 1);
    EXPECT_EQ(hash_calls, 2u) << "ticks 0 and 40";
    EXPECT_EQ(net_rollback.checks[40].flags, CHECK_LOCAL) << "hashed, not sent: tick 40 is not confirmed";
    EXPECT_TRUE(sent_checks().empty());
    feed(41);
    ASSERT_EQ(advance(0), 1);
    checks = sent_checks();
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].tick, 40u);
    EXPECT_EQ(net_rollback.checks[40].flags, CHECK_LOCAL | CHECK_SENT);
    // The peer's equal hash verifies tick 40; a different one for tick 0 is only logged.
    uint8_t b[32];
    check_packet c{40, net_rollback.checks[40].local_hash};
    check_encode(&c, b);
    send_peer(b);
    ASSERT_TRUE(receive_until([] { return net_rollback.verified_tick == 40; }));
    c = {0, 0x1234};
    check_encode(&c, b);
    send_peer(b);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(receive_until([] { return (net_rollback.checks[0].flags & CHECK_REMOTE) != 0; }));
    log += ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("rollback: CHECKSUM MISMATCH at confirmed tick 0 (local="), std::string::npos);
    EXPECT_EQ(net.failed, 0u);
    ASSERT_EQ(advance(1), 1) << "the race goes on";
}

TEST_F(Engine, MissingSnapshotOfTheWrongTickFails) {
    ASSERT_EQ(advance(2), 1);
    ASSERT_EQ(advance(1), 1);
    net_rollback.snapshots[1].valid = 0;
    peer_words(0, 2, {0, 0x8, 0x8});
    delivered(2);
    EXPECT_EQ(advance(0), 0);
    EXPECT_STREQ(netplay_error(), "Rollback snapshot missing for tick 1 (current=3).");
}

TEST_F(Engine, TheMatchEndsWhenThePeersLastTickIsPassed) {
    uint8_t b[32];
    end_encode(1, b);
    send_peer(b);
    ASSERT_TRUE(receive_until([] { return net_rollback.remote_ended != 0; }));
    ASSERT_EQ(advance(2), 1) << "ticks 0 and 1 are still the peer's";
    EXPECT_EQ(advance(1), 0);
    EXPECT_STREQ(netplay_error(), "Remote player ended the match.");
}

// A peer that ended its race (its end packet, then its program leaves the race and closes)
// still has its ticks up to the end played here: the sends the engine makes to the closed
// stream meanwhile do not end the session; passing the peer's last tick does.
TEST_F(Engine, APeerThatEndedAndClosedStillHasItsTicksPlayed) {
    open(0);
    peer_words(0, 11, std::vector<uint16_t>(12, 0x4));
    uint8_t b[32];
    end_encode(11, b);
    send_peer(b);
    ASSERT_TRUE(receive_until([] { return net_rollback.remote_ended != 0; }));
    platform_socket_close(peer); // unread bytes: the engine's next sends meet a reset
    peer = PLATFORM_SOCKET_INVALID;
    for (int i = 0; i < 6; i++) {
        ASSERT_EQ(advance(2), 1) << netplay_error() << " at tick " << netplay_current_tick();
        platform_sleep_ms(5);
    }
    EXPECT_EQ(netplay_current_tick(), 12u);
    EXPECT_EQ(netplay_confirmed_tick(), 11u);
    EXPECT_EQ(advance(1), 0);
    EXPECT_STREQ(netplay_error(), "Remote player ended the match.");
}

// The sync test beside a peer (SK_SYNC_TEST): each tick runs twice as well; a deterministic
// tick goes on through rollbacks, and a host static outside the snapshots is named at once.
std::vector<uint16_t> changing_words(void) {
    std::vector<uint16_t> w;
    for (uint16_t k = 0; k < 40; k++) w.push_back((uint16_t)(k / 3 * 0x11));
    return w;
}
uint32_t outside;
void tick_with_outside_static(void) {
    machine_tick();
    outside++;
    set_ram_word(kState + MACHINE_BYTES, outside);
}

TEST_F(Engine, TheSyncTestBesideAPeerPassesADeterministicTickThroughRollbacks) {
    open(0);
    ASSERT_EQ(start_sync_test(), 1);
    for (int i = 0; i < 10; i++) ASSERT_EQ(advance(2), 1) << netplay_error() << log;
    peer_words(0, 19, changing_words());
    delivered(19);
    ASSERT_EQ(advance(1), 1) << netplay_error() << log;
    EXPECT_EQ(netplay_rollback_count(), 1u) << "the words predicted as 0 were wrong from tick 3";
    EXPECT_EQ(log.find("sync test: tick"), std::string::npos) << log;
}

TEST_F(Engine, TheSyncTestBesideAPeerNamesAStaticOutsideTheSnapshots) {
    open(0);
    ASSERT_EQ(start_sync_test(), 1);
    outside = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(netplay_rollback_advance(tick_with_outside_static, 1), 0);
    log += ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("rollback: sync test: tick 0 differs on its second run in ram at 80001408"), std::string::npos)
        << log;
    EXPECT_STREQ(netplay_error(), "Sync test failed at tick 0 (ram).");
}

// ---------------------------------------------------------------------------
// The snapshots copy only the RAM pages written since a slot last matched the RAM. A tick
// that writes pages chosen by the state (guest stores, an unaligned pair, a marked host block
// write) runs a race with many rollbacks beside a whole copy of the RAM at every tick's
// start: each slot just saved is that copy, each restore brings back the copy of its tick,
// and the race ends in the RAM of a run that had every word in time. With precise vertices
// on, as a player's window runs, the tick begins a frame (every tag dropped) and makes a
// coprocessor store of a screen word (a tag on its page) before its stores.
constexpr uint32_t kPages = 0x80100000u; // the pages the tick writes, 64 of them
void paging_tick(void) {
    machine_tick();
    const uint32_t s = ram_word(kState);
    if (precise_ticks) {
        gte_depth_begin_frame();
        const uint32_t screen = kPages + ((s >> 12) & 63) * 4096 + 0x800;
        SW(screen, s);
        gte_vertex_assign(screen, s, gte_vertex{10.0f, 20.0f, 300.0f, 1, 0});
    }
    for (uint32_t i = 0; i < 6; i++) SW(kPages + ((s >> (4 * i)) & 63) * 4096 + ((s >> 6) & 0xFFC), s + i);
    psx_swl(kPages + 64 * 4096 + (s & 0xFF0) + 1, s);
    const uint32_t block = 0x100000u + 66 * 4096 + (s & 0x7FF);
    std::memset(psx_ram + block, (int)(s & 0xFF), 6000); // a host writer, marking what it wrote
    psx_ram_mark(block, 6000);
}

struct whole_copy {
    uint32_t tick = UINT32_MAX;
    std::vector<uint8_t> bytes;
};
whole_copy whole[NETPLAY_SNAPSHOTS];
uint32_t restores, restore_mismatches, slot_mismatches, seen_rollbacks;
bool was_resim;
void checked_paging_tick(void) {
    const uint32_t n = ram_word(kState + 4); // the machine's tick count: this tick's number
    const bool resim = psx_rollback_resimulating() != 0;
    whole_copy& c = whole[n % NETPLAY_SNAPSHOTS];
    if (resim && (!was_resim || net_rollback.rollback_count != seen_rollbacks)) {
        restores++;
        if (c.tick != n || std::memcmp(c.bytes.data(), psx_ram, sizeof psx_ram) != 0) restore_mismatches++;
    }
    was_resim = resim;
    seen_rollbacks = net_rollback.rollback_count;
    if (std::memcmp(net_rollback.snapshots[n % NETPLAY_SNAPSHOTS].ram, psx_ram, sizeof psx_ram) != 0) slot_mismatches++;
    c.tick = n;
    c.bytes.assign(psx_ram, psx_ram + sizeof psx_ram);
    paging_tick();
}

TEST_F(Engine, RestoresGiveBackTheWholeRamAsSavedOverARaceWithRollbacks) {
    for (bool precise : {false, true}) {
        SCOPED_TRACE(precise ? "precise vertices on" : "precise vertices off");
        open(0);
        precise_ticks = precise;
        if (precise) gte_depth_enable(1);
        for (whole_copy& c : whole) c = whole_copy{};
        restores = restore_mismatches = slot_mismatches = seen_rollbacks = 0;
        was_resim = false;
        const std::vector<uint8_t> start(psx_ram, psx_ram + sizeof psx_ram);
        constexpr uint32_t TICKS = 72;
        std::vector<uint16_t> local, peer;
        for (uint32_t k = 0; k < TICKS; k++) {
            local.push_back((uint16_t)(k * 37 & 0xFF));
            peer.push_back((uint16_t)(k / 4 * 0x13));
        }
        uint32_t fed = 0;
        for (uint32_t k = 0; k < TICKS; k++) {
            sampled = local[k];
            ::testing::internal::CaptureStderr();
            ASSERT_EQ(netplay_rollback_advance(checked_paging_tick, 1), 1) << netplay_error();
            log += ::testing::internal::GetCapturedStderr();
            if (k % 6 == 5) { // the peer's words of the ticks run so far, late
                peer_words(fed, k, peer);
                delivered(k);
                fed = k + 1;
            }
        }
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(netplay_rollback_advance(checked_paging_tick, 0), 1) << netplay_error();
        log += ::testing::internal::GetCapturedStderr();
        EXPECT_GE(netplay_rollback_count(), 10u);
        EXPECT_EQ(restores, netplay_rollback_count());
        EXPECT_EQ(restore_mismatches, 0u);
        EXPECT_EQ(slot_mismatches, 0u);

        const std::vector<uint8_t> raced(psx_ram, psx_ram + sizeof psx_ram);
        std::memcpy(psx_ram, start.data(), sizeof psx_ram);
        bios_set_rnd(BIOS_RND_RESET);
        block_ticks = 0;
        for (uint32_t k = 0; k < TICKS; k++) {
            net_rollback.buttons[0] = local[k];
            net_rollback.buttons[1] = peer[k];
            paging_tick();
        }
        EXPECT_TRUE(std::memcmp(raced.data(), psx_ram, sizeof psx_ram) == 0) << "the raced RAM is the straight run's";
    }
}

// The sync test compares each slot just saved with the whole RAM: a write that marks no page
// is named by the first snapshot that misses it (tick 0's, saved again on its second run
// after a restore that could not know the page had changed).
void tick_with_unmarked_write(void) {
    machine_tick();
    const uint32_t n = ram_word(kState + 4);
    std::memcpy(psx_ram + 0x180000u, &n, 4);
}
void tick_with_marked_write(void) {
    tick_with_unmarked_write();
    psx_ram_mark(0x180000u, 4);
}

TEST_F(Engine, TheSyncTestNamesAWriteThatMarksNoPage) {
    struct write_case {
        const char* what;
        void (*tick)(void);
        bool missed;
    };
    const write_case cases[] = {
        {"marked", tick_with_marked_write, false},
        {"unmarked", tick_with_unmarked_write, true},
    };
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.what);
        open(0);
        ASSERT_EQ(start_sync_test(), 1);
        peer_words(0, 23, std::vector<uint16_t>(24, 0));
        delivered(23);
        int r = 1;
        ::testing::internal::CaptureStderr();
        for (uint32_t k = 0; k < 22 && r; k++) r = netplay_rollback_advance(c.tick, 1);
        log = ::testing::internal::GetCapturedStderr();
        if (!c.missed) {
            EXPECT_EQ(r, 1) << netplay_error() << log;
            continue;
        }
        EXPECT_EQ(r, 0);
        EXPECT_NE(log.find("rollback: sync test: the snapshot of tick 0 misses a write at 80180000"),
                  std::string::npos)
            << log;
        EXPECT_STREQ(netplay_error(), "Sync test failed at tick 0 (snapshot).");
    }
}

TEST_F(Engine, LoadingWaitsForThePeerWithReadyPackets) {
    net_rollback.peer_heard = 0;
    net_rollback.ready_sent = 0;
    net.options.timeout_ms = 1000;
    auto readies_sent = [&] {
        int n = 0;
        for (const auto& p : sent_packets(0)) n += std::memcmp(p.data(), "SKY2", 4) == 0;
        return n;
    };
    const uint64_t before_first = netplay_now_ms();
    ASSERT_EQ(advance(2), 1);
    const uint64_t after_first = netplay_now_ms();
    EXPECT_EQ(netplay_current_tick(), 0u);
    int readies = readies_sent();
    EXPECT_EQ(readies, 1) << "one at once";
    // Advanced every few milliseconds, the wait sends the next one 100 ms after the first,
    // not at every advance. Judged by the advances' own times, not by how long the loop ran:
    // a loaded machine may not run it for a while.
    int advances = 0;
    uint64_t first_at = 0;
    for (;;) {
        const uint64_t at = netplay_now_ms();
        if (!advances) first_at = at;
        ASSERT_EQ(advance(2), 1) << netplay_error();
        advances++;
        socket_ready(peer, 0, 5);
        readies += readies_sent();
        if (readies >= 2) break;
        ASSERT_LT(at - after_first, NETPLAY_READY_EVERY_MS) << "an advance 100 ms after the first ready sent none";
    }
    EXPECT_EQ(readies, 2);
    EXPECT_GE(netplay_now_ms() - before_first, NETPLAY_READY_EVERY_MS) << "the second came early";
    // (Unless the machine held the test past the interval before its first advance here, which
    // then rightly sends the second.)
    if (first_at - after_first < NETPLAY_READY_EVERY_MS) {
        EXPECT_GE(advances, 2) << "not one at every advance";
    }
    const std::string waiting = "rollback: waiting for remote player to finish loading track...\n";
    const size_t first = log.find(waiting);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(waiting, first + 1), std::string::npos) << "one line per 2 s";
    int r = 1;
    while (r == 1 && netplay_now_ms() - before_first < 5000) r = advance(1);
    EXPECT_STREQ(netplay_error(), "Remote player timed out while loading race.");
}

TEST_F(Engine, LoadingEndsWithThePeersReadyPacket) {
    net_rollback.peer_heard = 0;
    net_rollback.ready_sent = 0;
    ASSERT_EQ(advance(1), 1);
    EXPECT_EQ(netplay_current_tick(), 0u);
    uint8_t b[32];
    ready_encode(0, b);
    send_peer(b);
    ASSERT_TRUE(receive_until([] { return net_rollback.peer_heard != 0; }));
    ASSERT_EQ(advance(1), 1);
    EXPECT_EQ(netplay_current_tick(), 1u);
}

// The stream's end while loading or holding ends the session with its cause: over a direct
// road the peer left; over the relay the broker's link was down for good (no broker for
// MQTT_UNREACHABLE_MS), which names the relay server, not the other player.
TEST_F(Engine, AStreamEndWhileLoadingOrHoldingEndsTheSessionWithItsCause) {
    broker_settings none(1, "", "", ""); // no broker to make the link again on
    for (bool relay : {false, true})
        for (bool loading : {true, false}) {
            SCOPED_TRACE(std::string(relay ? "relay, " : "direct, ") + (loading ? "loading" : "holding"));
            open(0);
            if (loading) net_rollback.peer_heard = 0;
            else
                for (int i = 0; i < 8; i++) ASSERT_EQ(advance(2), 1);
            sent_packets(); // read, so the close is an orderly end and no reset
            if (relay) {
                // The stream is then the broker's link, its connection lost long enough ago.
                net.road.relay = 1;
                netplay_close_socket(&net.stream_socket);
                const char* room[] = {"t"};
                mqtt_link_begin(net.link, room, 1, false);
                net.link.down_since = netplay_now_ms() - MQTT_UNREACHABLE_MS;
            }
            platform_socket_close(peer);
            peer = PLATFORM_SOCKET_INVALID;
            int r = 1;
            uint64_t start = netplay_now_ms();
            while (r == 1 && netplay_now_ms() - start < NET_WAIT_MS) r = advance(1);
            EXPECT_EQ(r, 0);
            EXPECT_STREQ(netplay_error(), relay ? "THE RELAY SERVER WENT AWAY" : "Remote player disconnected.");
        }
}

// The shell's extra milliseconds per frame: lead = tick - (delay + remote_highest).
TEST_F(Engine, TimeSyncDelayFollowsTheLead) {
    struct lead_case {
        int32_t lead;
        int ms;
    };
    const lead_case cases[] = {{-3, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {40, 3}};
    open(2);
    for (const lead_case& c : cases) {
        net_rollback.tick = 100;
        net_rollback.remote_highest = (uint32_t)(100 - 2 - c.lead);
        EXPECT_EQ(netplay_time_sync_delay_ms(), c.ms) << c.lead;
    }
    net_rollback.confirmed_valid = 0;
    EXPECT_EQ(netplay_time_sync_delay_ms(), 0) << "nothing confirmed";
    net_rollback.confirmed_valid = 1;
    net.failed = 1;
    EXPECT_EQ(netplay_time_sync_delay_ms(), 0) << "failed";
}

// The end goes out after the inputs the peer has not acknowledged (ticks 4..11 here), so
// a peer that lost them, or never got a word kept back, can still play to the end.
TEST_F(Engine, FinishResendsTheUnacknowledgedInputsSendsTheEndAndWaitsForThePeers) {
    for (int i = 0; i < 6; i++) ASSERT_EQ(advance(2), 1);
    peer_input(0, {0}, 3);
    delivered(0);
    sent_packets();
    uint8_t b[32];
    end_encode(7, b);
    send_peer(b);
    uint64_t start = netplay_now_ms();
    EXPECT_EQ(netplay_finish(11), 1);
    EXPECT_LT(netplay_now_ms() - start, 2000u) << "the peer's end came";
    EXPECT_EQ(net_rollback.remote_end_tick, 7u);
    const auto packets = sent_packets();
    ASSERT_EQ(packets.size(), 2u);
    input_packet in;
    ASSERT_EQ(input_decode(packets[0].data(), 32, &in), 1);
    EXPECT_EQ(in.tick, 11u);
    EXPECT_EQ(in.count, 8u);
    uint32_t t = 0;
    ASSERT_EQ(end_decode(packets[1].data(), 32, &t), 1);
    EXPECT_EQ(t, 11u);
    EXPECT_EQ(net.failed, 0u);
    netplay_close();
    EXPECT_EQ(netplay_finish(11), 0) << "not connected";
}

TEST_F(Engine, PollReadsBetweenFramesAndAnswersOneWithoutASession) {
    peer_input(0, {0x3});
    ASSERT_TRUE(poll_until([] { return net_rollback.remote_inputs[0].received != 0; }, [] { EXPECT_EQ(netplay_poll(), 1); }));
    net.failed = 1;
    EXPECT_EQ(netplay_poll(), 1);
    netplay_close();
    EXPECT_EQ(netplay_poll(), 1);
    EXPECT_EQ(netplay_rollback_advance(machine_tick, 1), 0);
}
// ---------------------------------------------------------------------------
// The match's end over direct UDP, which loses datagrams. The session has sent the inputs
// of ticks 0..11 and the peer acknowledged ticks up to 3; the test's peer, on a thread of its
// own, loses every datagram up to and including the first three end packets (the three
// copies the finish sends at once), as a lossy path can in a burst, and takes what follows.
class LossyFinish : public ::testing::Test {
protected:
    platform_socket peer = PLATFORM_SOCKET_INVALID;
    platform_endpoint mine{};
    sealed_peer keys; // used by the peer's thread alone once it runs
    std::thread thread;
    std::atomic<bool> stopping{false};
    // What the peer took after the lost burst.
    std::atomic<int> ends_taken{0}, last_inputs_taken{0};

    void SetUp() override {
        netplay_reset_session();
        net.options.mode = NETPLAY_MODE_HOST;
        net.options.timeout_ms = NET_WAIT_MS;
        net.connected = 1;
        net_rollback.peer_heard = 1;
        net.udp_direct = 1;
        net.udp_socket = udp_loopback();
        peer = udp_loopback();
        ASSERT_NE(net.udp_socket, PLATFORM_SOCKET_INVALID);
        ASSERT_NE(peer, PLATFORM_SOCKET_INVALID);
        ASSERT_EQ(platform_socket_local_endpoint(net.udp_socket, &mine), 0);
        ASSERT_EQ(platform_socket_local_endpoint(peer, &net.udp_peer), 0);
        ASSERT_TRUE(key_session(&keys));
        for (uint32_t t = 0; t < 12; t++) net_rollback.local_inputs[t] = local_input_slot{t, (uint16_t)(0x40 + t), 1};
        net_rollback.sent_highest = 11;
        net_rollback.sent_highest_valid = 1;
        net_rollback.peer_ack = 3;
        net_rollback.peer_ack_valid = 1;
    }
    void TearDown() override {
        stopping = true;
        if (thread.joinable()) thread.join();
        netplay_close();
        platform_socket_close(peer);
    }
    void send_peer_end(void) {
        uint8_t b[32];
        end_encode(9, b);
        const std::string sealed = keys.seal(b, 32);
        platform_socket_sendto(peer, sealed.data(), sealed.size(), &mine);
    }
    // The peer's thread: takes the session's datagrams (after the lost burst) and calls
    // on_end for each end packet taken; every 80 ms while repeat() holds, its own end goes out.
    void run_peer(std::function<void()> on_end, std::function<bool()> repeat) {
        thread = std::thread([this, on_end, repeat] {
            int lost_ends = 0;
            uint64_t last_repeat = 0;
            while (!stopping) {
                const uint64_t now = netplay_now_ms();
                if (repeat() && now - last_repeat >= 80) {
                    send_peer_end();
                    last_repeat = now;
                }
                platform_socket_ready(peer, 0, 5);
                char in[128];
                long n;
                while ((n = platform_socket_recvfrom(peer, in, sizeof in, nullptr)) > 0) {
                    const std::string plain = keys.open(std::string(in, (size_t)n));
                    if (plain.size() != 32) continue;
                    const uint8_t* b = reinterpret_cast<const uint8_t*>(plain.data());
                    const netplay_packet_kind kind = netplay_packet_kind_of(b, 32);
                    if (lost_ends < 3) {
                        lost_ends += kind == PACKET_END;
                        continue;
                    }
                    input_packet in;
                    if (kind == PACKET_INPUT && input_decode(b, 32, &in) && in.tick == 11) last_inputs_taken++;
                    if (kind == PACKET_END) {
                        ends_taken++;
                        on_end();
                    }
                }
            }
        });
    }
};

// This side finishes first: its end and its last inputs go out again until the peer's end
// comes. The peer then answers every end it takes with one of its own, as a finished side
// may; that answer is not answered again, so the two do not keep each other waiting.
TEST_F(LossyFinish, TheEndAndTheLastInputsGoOutAgainUntilThePeersEndComes) {
    run_peer([this] { send_peer_end(); }, [] { return false; });
    const uint64_t start = netplay_now_ms();
    EXPECT_EQ(netplay_finish(11), 1);
    const uint64_t took = netplay_now_ms() - start;
    stopping = true;
    thread.join();
    EXPECT_EQ(net_rollback.remote_ended, 1u) << "the peer's end came";
    EXPECT_GE(ends_taken.load(), 1) << "the end went out again after the lost ones";
    EXPECT_GE(last_inputs_taken.load(), 1) << "the unacknowledged inputs went out again";
    EXPECT_LT(ends_taken.load(), 10) << "answers are not answered";
    EXPECT_LT(took, NETPLAY_END_WAIT_MS) << "left once the peer was quiet, not at the deadline";
    EXPECT_EQ(net.failed, 0u);
}

// On the relay, which loses messages as UDP does, a peer that never answers gets our end and
// last inputs again at the holding resend's pace, once per 80 ms until the wait ends, not at
// every pass of the wait.
TEST(RelayFinish, TheEndGoesOutAgainAtTheResendsPaceUntilTheWaitEnds) {
    netplay_reset_session();
    net.options.mode = NETPLAY_MODE_HOST;
    net.options.timeout_ms = NET_WAIT_MS;
    net.connected = 1;
    net_rollback.peer_heard = 1;
    platform_socket broker, ours;
    ASSERT_TRUE(tcp_pair(&ours, &broker));
    relay_link_on(ours);
    std::snprintf(net.publish_topic, sizeof net.publish_topic, "skdr_p2p_v2/S00000000B02/1/h2c");
    std::snprintf(net.subscribe_topic, sizeof net.subscribe_topic, "skdr_p2p_v2/S00000000B02/1/c2h");
    sealed_peer keys;
    ASSERT_TRUE(key_session(&keys));
    for (uint32_t t = 0; t < 12; t++) net_rollback.local_inputs[t] = local_input_slot{t, (uint16_t)(0x40 + t), 1};
    net_rollback.sent_highest = 11;
    net_rollback.sent_highest_valid = 1;
    // The broker's side of the connection is read on a thread, so the session never waits
    // for room to send.
    std::atomic<bool> stop{false};
    std::string rx;
    std::thread reader([&] {
        while (!stop) {
            char b[4096];
            long n = platform_socket_recv(broker, b, sizeof b);
            if (n > 0) rx.append(b, (size_t)n);
            else platform_socket_ready(broker, 0, 5);
        }
    });
    const uint64_t start = netplay_now_ms();
    EXPECT_EQ(netplay_finish(11), 1);
    const uint64_t took = netplay_now_ms() - start;
    stop = true;
    reader.join();
    int ends = 0;
    for (const mqtt_message& m : take_publishes(&rx)) {
        const std::string plain = keys.open(m.payload);
        ends += plain.size() == 32 &&
                netplay_packet_kind_of(reinterpret_cast<const uint8_t*>(plain.data()), 32) == PACKET_END;
    }
    EXPECT_GE(took + 50, NETPLAY_END_WAIT_MS); // nobody answered: the whole wait
    EXPECT_GE(ends, 2) << "the relay is lossy: the end goes out again";
    EXPECT_LE(ends, (int)(NETPLAY_END_WAIT_MS / NETPLAY_HOLD_BURST_MS) + 2) << "once per resend, not per pass";
    EXPECT_EQ(net.failed, 0u);
    platform_socket_close(broker);
    netplay_reset_session();
}

// The peer finished first and its end came during the race; it lost this side's end and
// keeps repeating its own. Its repeats are answered until it has ours, and the finish leaves
// once it is quiet.
TEST_F(LossyFinish, APeerThatKeepsRepeatingItsEndIsAnsweredUntilItHasOurs) {
    run_peer([] {}, [this] { return ends_taken.load() == 0; });
    ASSERT_TRUE(receive_until([] { return net_rollback.remote_ended != 0; }));
    const uint64_t start = netplay_now_ms();
    EXPECT_EQ(netplay_finish(11), 1);
    const uint64_t took = netplay_now_ms() - start;
    stopping = true;
    thread.join();
    EXPECT_GE(ends_taken.load(), 1) << "the peer got our end after the lost ones";
    EXPECT_LT(took, NETPLAY_END_WAIT_MS) << "left once the peer was quiet, not at the deadline";
    EXPECT_EQ(net.failed, 0u);
}
} // namespace

// The sync test (every tick simulated twice, both states compared) and the sound processor
// during re-simulations: silent, unclocked, its reads answered from the tick's first run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/audio/spu.h"
#include "runtime/core/bios.h"
#include "runtime/core/cpu.h"
#include "runtime/core/rollback_tick.h"
#include "runtime/gfx/psx_gte.h"
#include "runtime/guest/guest.h"
#include "runtime/net/netplay_rollback.h"
#include "runtime/net/netplay_state.h"
#include "runtime/shell/online_layer.h"
#include "runtime/shell/shell.h"
#include "tests/net/net_support.h"
#include "tests/support/tempdir.h"

namespace {
constexpr uint32_t kState = 0x1000;

uint32_t local_word(void) { return (netplay_current_tick() / 3u) * 0x11u & 0xFFFFu; }
uint32_t peer_word(uint32_t tick) { return (tick / 5u) * 0x101u & 0xFFFFu; }

// Host state of a tick: kept in a snapshot block, or (a fault the sync test must find) not.
uint32_t counted;
size_t counted_size(void) { return sizeof counted; }
void counted_save(void* b) { std::memcpy(b, &counted, sizeof counted); }
void counted_load(const void* b) { std::memcpy(&counted, b, sizeof counted); }

// A deterministic tick over guest RAM, the seed and the scratchpad.
void machine_tick(void) {
    machine_step(kState, 0);
    const uint32_t s = ram_word(kState);
    psx_scratch[s % 1024u] ^= (uint8_t)s;
}

// The same tick, reading and writing a host static as well.
void tick_with_static(void) {
    machine_tick();
    counted++;
    set_ram_word(kState + MACHINE_BYTES, counted);
}

class SyncTest : public ::testing::Test {
protected:
    std::string log;
    void SetUp() override {
        netplay_set_defaults();
        netplay_bind_callbacks(local_word, nullptr);
        std::memset(psx_ram, 0, sizeof psx_ram);
        std::memset(psx_scratch, 0, sizeof psx_scratch);
        bios_set_rnd(BIOS_RND_RESET);
        counted = 0;
    }
    void TearDown() override {
        netplay_close();
        netplay_set_defaults();
        netplay_bind_callbacks(nullptr, nullptr);
    }
    // Runs ticks through the sync test, 0..2 a call; the advance's last result.
    int run(void (*tick)(void), uint32_t ticks) {
        ::testing::internal::CaptureStderr();
        int r = 1;
        for (uint32_t i = 0; r == 1 && netplay_current_tick() < ticks; i++) r = netplay_rollback_advance(tick, i % 3);
        log += ::testing::internal::GetCapturedStderr();
        return r;
    }
};

TEST_F(SyncTest, ADeterministicTickAgreesOnEverySecondRun) {
    ASSERT_EQ(netplay_sync_test_open(2, peer_word), 1);
    ASSERT_EQ(run(machine_tick, 300), 1) << netplay_error() << log;
    EXPECT_EQ(netplay_current_tick(), 300u);
    EXPECT_EQ(log.find("differs"), std::string::npos) << log;
    EXPECT_EQ(netplay_rollback_count(), 0u);
    EXPECT_NE(log.find("rollback: tick=200 confirmed=199 verified=0 rollbacks=0 max_depth=0 delay=2\n"),
              std::string::npos)
        << log;
    // Both players' words reached the tick: the peer's from peer_input, the local one delayed.
    EXPECT_EQ(netplay_buttons(1), peer_word(299));
    EXPECT_EQ(netplay_buttons(0), net_rollback.local_inputs[299 % NETPLAY_RING].buttons);
}

// A static that the tick reads and writes is not in any snapshot: the second run of the very
// first tick sees it changed, and the test names the tick, the region and the address.
TEST_F(SyncTest, AStaticOutsideTheSnapshotsIsReportedAtItsFirstTick) {
    ASSERT_EQ(netplay_sync_test_open(0, peer_word), 1);
    EXPECT_EQ(run(tick_with_static, 50), 0);
    EXPECT_NE(log.find("rollback: sync test: tick 0 differs on its second run in ram at 80001408 "
                       "(first run 01, second run 02)\n"),
              std::string::npos)
        << log;
    EXPECT_STREQ(netplay_error(), "Sync test failed at tick 0 (ram).");
    EXPECT_EQ(netplay_rollback_advance(machine_tick, 1), 0) << "the session failed";
}

TEST_F(SyncTest, TheSameStaticInASnapshotBlockAgrees) {
    netplay_host.session_snapshot_size = counted_size;
    netplay_host.session_snapshot_save = counted_save;
    netplay_host.session_snapshot_load = counted_load;
    ASSERT_EQ(netplay_sync_test_open(0, peer_word), 1);
    ASSERT_EQ(run(tick_with_static, 100), 1) << netplay_error() << log;
    EXPECT_EQ(counted, 100u);
}

// A block whose load leaves a trace the save then sees: the difference is in that block,
// reported with its name and byte.
uint32_t drifting;
void drifting_save(void* b) { std::memcpy(b, &drifting, sizeof drifting); }
void drifting_load(const void* b) {
    std::memcpy(&drifting, b, sizeof drifting);
    drifting += 0x100; // a load that does not give back what was saved
}
size_t drifting_size(void) { return sizeof drifting; }

TEST_F(SyncTest, ABlockThatDoesNotRoundTripIsNamed) {
    drifting = 0;
    netplay_host.track_items_snapshot_size = drifting_size;
    netplay_host.track_items_snapshot_save = drifting_save;
    netplay_host.track_items_snapshot_load = drifting_load;
    ASSERT_EQ(netplay_sync_test_open(0, nullptr), 1);
    EXPECT_EQ(run(machine_tick, 10), 0);
    EXPECT_NE(log.find("rollback: sync test: tick 0 differs on its second run in items block at byte 1 "
                       "(first run 00, second run 01)\n"),
              std::string::npos)
        << log;
}

// The shell reaches the engine through its online seam, and the snapshots keep the GTE's
// registers: a sync-test race whose tick leaves a GTE value the next tick reads agrees.
void gte_tick(void) {
    gte_regs.r[40] = gte_regs.r[40] * 3u + netplay_buttons(1); // a control register
    set_ram_word(kState, ram_word(kState) + gte_regs.r[40]);
}

TEST_F(SyncTest, TheShellsSeamRunsTheEngineAndTheGteRegistersAreKept) {
    shell_set_defaults();
    netplay_set_defaults();
    online_layer_install();
    gte_regs.r[40] = 1;
    ASSERT_EQ(netplay_sync_test_open(0, peer_word), 1);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 30; i++) ASSERT_EQ(shell_online.rollback_advance(gte_tick, 2), 1) << netplay_error();
    log += ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(shell_online.current_tick(), 60u);
    EXPECT_EQ(shell_online.buttons(1), peer_word(59));
    EXPECT_EQ(shell_online.buttons(-1), 0u);
    EXPECT_EQ(shell_online.buttons(6), 0u);
    EXPECT_EQ(shell_online.poll(), 1);
    EXPECT_EQ(shell_online.time_sync_delay_ms(), 0);
    shell_online.finish(59);
    EXPECT_EQ(net_rollback.gte_block_size, sizeof gte_regs);
    EXPECT_EQ(netplay_error(), std::string()) << log;
    // Without the GTE in the snapshots the second run of tick 0 starts from the first's value.
    netplay_host.gte_snapshot_size = [] { return (size_t)0; };
    ASSERT_EQ(netplay_sync_test_open(0, peer_word), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(shell_online.rollback_advance(gte_tick, 1), 0);
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("rollback: sync test: tick 0 differs on its second run in ram at 80001000"), std::string::npos)
        << log;
    shell_set_defaults();
}

// ---------------------------------------------------------------------------
// The sound processor over online ticks. The tick keys voices on and off, sets pitches
// from the race state and reads envelopes and end flags back into guest RAM; guest time
// passes inside the tick as translated code charges it. Between frames the vertical blank
// queues the frame's audio (here into the dump file).
constexpr uint64_t kTickCycles = 60000;
constexpr uint32_t kEnv = 0x3000; // the tick's reads, into RAM

void audio_tick(void) {
    const uint32_t k = ram_word(kEnv);
    psx_cycles += kTickCycles / 2;
    const uint16_t env = spu_read(8 * (k % 4) + SPU_V_ENV);
    const uint16_t endx = spu_read(SPU_ENDX_LO);
    uint8_t dma[4];
    spu_write(SPU_TRANSFER_ADDR, 0x100);
    spu_dma(dma, 0);
    set_ram_word(kEnv + 4 + (k % 32) * 8, env | (uint32_t)endx << 16);
    set_ram_word(kEnv + 8 + (k % 32) * 8, (uint32_t)dma[0] << 8 | netplay_buttons(1));
    const uint32_t v = k % 4;
    spu_write(8 * v + SPU_V_PITCH, (uint16_t)(0x600 + (env >> 4) + netplay_buttons(0) * 8));
    if (k % 5 == 0) spu_write(SPU_KEY_ON_LO, (uint16_t)(1u << v));
    if (k % 7 == 3) spu_write(SPU_KEY_OFF_LO, (uint16_t)(1u << ((v + 2) % 4)));
    // A sound RAM upload the re-simulation must not repeat.
    spu_write(SPU_TRANSFER_ADDR, (uint16_t)(0x100 + (k % 8) * 2)); // bytes 0x800.., below the sample
    uint8_t up[4] = {(uint8_t)k, 0x21, 0x43, 0x65};
    spu_dma(up, 1);
    psx_cycles += kTickCycles / 2;
    set_ram_word(kEnv, k + 1);
}

// Four looping ADPCM blocks at 0x1000 and voices 0..3 set up to play them.
void sound_setup(void) {
    spu_reset();
    std::memset(spu.ram, 0, sizeof spu.ram);
    for (uint32_t b = 0; b < 4; b++) {
        uint8_t* blk = spu.ram + 0x1000 + b * 16;
        blk[0] = 0x14; // filter 1, shift 4
        blk[1] = b == 0 ? 4 : b == 3 ? 3 : 0;
        for (int i = 2; i < 16; i++) blk[i] = (uint8_t)(0x37 * (i + b) + 0x5A);
    }
    spu_write(SPU_CONTROL, SPU_CONTROL_ENABLE | SPU_CONTROL_UNMUTE);
    spu_write(SPU_MAIN_VOL_L, 0x3FFF);
    spu_write(SPU_MAIN_VOL_R, 0x3FFF);
    for (uint32_t v = 0; v < 4; v++) {
        spu_write(8 * v + SPU_V_VOL_L, 0x2000);
        spu_write(8 * v + SPU_V_VOL_R, 0x1800);
        spu_write(8 * v + SPU_V_START, 0x1000 / 8);
        spu_write(8 * v + SPU_V_ADSR_LO, 0x80FF);
        spu_write(8 * v + SPU_V_ADSR_HI, 0x1FC0 | v);
    }
}

class RollbackAudio : public SyncTest {
protected:
    temp_dir dir;
    void TearDown() override {
        spu_forget_environment();
        unsetenv("SK_AUDIODUMP");
        spu_hooks_set_defaults();
        SyncTest::TearDown();
    }
    // 90 frames of 0..2 ticks each; the dump's bytes. *clock_kept: the sample count followed
    // guest time at every frame.
    std::string race(const char* name, bool twice, bool* clock_kept, uint32_t* ram_sum) {
        spu_forget_environment();
        const std::string path = dir.file(name);
        setenv("SK_AUDIODUMP", path.c_str(), 1);
        psx_cycles = 0;
        psx_next_event = PSX_VBLANK_CYCLES;
        std::memset(psx_ram, 0, sizeof psx_ram);
        bios_set_rnd(BIOS_RND_RESET);
        spu_mix_forget();
        sound_setup();
        EXPECT_EQ(netplay_sync_test_open(1, peer_word), 1);
        net_rollback.sync_test = twice;
        *clock_kept = true;
        for (uint32_t f = 0; f < 90; f++) {
            EXPECT_EQ(netplay_rollback_advance(audio_tick, f % 3), 1) << netplay_error();
            psx_cycles = (uint64_t)(f + 1) * PSX_VBLANK_CYCLES;
            spu_frame();
            if (spu.done != psx_cycles / SPU_CYCLES_PER_SAMPLE) *clock_kept = false;
        }
        netplay_close();
        spu_forget_environment(); // closes the dump
        *ram_sum = 0;
        for (uint32_t i = 0; i < 0x200; i += 4) *ram_sum = *ram_sum * 33u + ram_word(kEnv + i);
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(RollbackAudio, ASyncTestRunSoundsTheSameAsOneWithoutResimulation) {
    bool once_clock = false, twice_clock = false;
    uint32_t once_ram = 0, twice_ram = 0;
    const std::string once = race("once.raw", false, &once_clock, &once_ram);
    const std::string twice = race("twice.raw", true, &twice_clock, &twice_ram);
    ASSERT_GT(once.size(), 0u);
    size_t loud = 0;
    for (size_t i = 0; i + 1 < once.size(); i += 2) loud += once[i] != 0 || once[i + 1] != 0;
    EXPECT_GT(loud, once.size() / 8) << "the voices play";
    EXPECT_EQ(once.size(), (size_t)90 * 735 * 4) << "735 stereo samples a frame";
    EXPECT_TRUE(once == twice) << "the dumps differ";
    EXPECT_TRUE(once_clock);
    EXPECT_TRUE(twice_clock) << "the sample count follows guest time";
    EXPECT_EQ(once_ram, twice_ram) << "the guest read the same in both";
    EXPECT_EQ(netplay_error(), std::string()) << netplay_error();
}

// The re-simulation reads what the first run read, in order, while the reads are the same;
// after the first read that differs, the processor's state as it stands answers.
TEST_F(RollbackAudio, ReadsOfAReSimulationAnswerTheFirstRunsInOrder) {
    sound_setup();
    spu.vc[0].env_level = 0x1111;
    spu.reg[SPU_MAIN_VOL_L] = 0x2222;
    psx_rollback_tick_begin(7);
    EXPECT_EQ(spu_read(SPU_V_ENV), 0x1111);
    EXPECT_EQ(spu_read(SPU_MAIN_VOL_L), 0x2222);
    EXPECT_EQ(spu_read(SPU_MAIN_VOL_R), 0x3FFF);
    psx_rollback_tick_end();
    spu.vc[0].env_level = 0x0AAA; // later guest time
    spu.reg[SPU_MAIN_VOL_L] = 0x0BBB;
    spu.reg[SPU_MAIN_VOL_R] = 0x0CCC;
    const uint64_t done = spu.done;
    psx_rollback_resim_begin();
    for (int again = 0; again < 2; again++) {
        psx_rollback_tick_begin(7);
        EXPECT_EQ(spu_read(SPU_V_ENV), 0x1111) << again;
        EXPECT_EQ(spu_read(SPU_MAIN_VOL_L), 0x2222) << again;
        EXPECT_EQ(spu_read(SPU_CD_VOL_L), 0) << "another read: the state now answers";
        EXPECT_EQ(spu_read(SPU_MAIN_VOL_R), 0x0CCC) << "and from then on";
        psx_rollback_tick_end();
    }
    psx_rollback_resim_end();
    psx_rollback_tick_begin(8); // a first run that reads nothing
    psx_rollback_tick_end();
    psx_rollback_resim_begin();
    psx_rollback_tick_begin(8);
    EXPECT_EQ(spu_read(SPU_V_ENV), 0x0AAA) << "no log: the state answers";
    psx_rollback_tick_end();
    psx_cycles += 100 * PSX_VBLANK_CYCLES;
    spu_write(SPU_MAIN_VOL_L, 0x7777);
    uint8_t w[4] = {1, 2, 3, 4};
    spu_write(SPU_TRANSFER_ADDR, 0);
    spu_dma(w, 1);
    spu_sync();
    EXPECT_EQ(spu.reg[SPU_MAIN_VOL_L], 0x0BBB) << "writes are ignored";
    EXPECT_EQ(spu.ram[0], 0) << "and DMA into sound RAM";
    EXPECT_EQ(spu.done, done) << "and the clock stands";
    psx_rollback_resim_end();
    // The slot's next first run starts a new log.
    psx_rollback_tick_begin(7);
    EXPECT_EQ(spu_read(SPU_MAIN_VOL_R), 0x0CCC);
    psx_rollback_tick_end();
    psx_rollback_resim_begin();
    psx_rollback_tick_begin(7);
    spu.reg[SPU_MAIN_VOL_R] = 0x0DDD;
    EXPECT_EQ(spu_read(SPU_MAIN_VOL_R), 0x0CCC);
    EXPECT_EQ(spu_read(SPU_V_ENV), 0x0AAA) << "past the new log";
    psx_rollback_tick_end();
    psx_rollback_resim_end();
}
} // namespace

// Rollbacks with the game's own race ticks: the restore of the first wrong tick's snapshot and
// 16 race ticks of the whole game re-simulated (the online stepper's tick, the race phase's
// step included), beside the synthetic ticks of bench/rollback_bench.cpp.
//
// The race is the whole game's on the test-made disc: the program runs headless to RACE_AT
// vblanks into a six-car race (player 1 holding the accelerator, as in bench/recomp_race.cpp)
// and writes guest RAM at its end (SK_RAM_DUMP). Each iteration puts that race back into guest
// memory (not timed), runs 36 ticks saving their snapshots, as the online stepper does, lets
// the peer's words of the last 16 arrive differing from their predictions, and times the
// rollback that follows. The race starts from the same state every time, so each rollback
// re-simulates the same 16 ticks. No interrupt falls in the ticks: the clock's events are held,
// as the re-simulation holds them.
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_once.h"
#include "bench/rollback_session.h"
#include "generated/test_paths.h"
#include "recomp/game/race/race_tick.h"
#include "runtime/core/cpu.h"
#include "runtime/net/netplay_rollback.h"
#include "tests/support/fixtures/boot_exe.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

extern int multiplayer_race_mode;

namespace {

constexpr uint32_t DEPTH = 16;
constexpr int RACE_AT = 1000; // vblank: the race runs since about 500 and the cars drive (from 560)

// The whole game's stage 2 pads (the exhibition race, the accelerator held from the countdown).
std::string pads(void) {
    std::string p = "240:start,500:start";
    for (int f = 560; f < RACE_AT; f += 6) p += "," + std::to_string(f) + ":l3";
    return p;
}

// Guest RAM RACE_AT vblanks into the race, from the program itself; empty when it failed.
std::vector<uint8_t> race_ram(void) {
    temp_dir t;
    if (run_command(std::string("'" SK_BINARY_DIR "/test_disc' '" SK_SOURCE_DIR "' '") + t.file("disc") + "'") != 0)
        return {};
    const std::string cmd = "cd '" + t.path + "' && SK_HEADLESS=1 SK_PROFILES=0 SK_SESSION_LOG='" + t.file("log") +
                            "' SK_MEMCARD='" + t.file("card.mcd") + "' SK_FRAMES=" + std::to_string(RACE_AT) +
                            " SK_STATE_TRACE='" + t.file("states") + "' SK_RAM_DUMP='" + t.file("ram") +
                            "' SK_PADSCRIPT=" + pads() + " '" + skarnel_program_path() +
                            "' disc/ZNQPSX.EXE disc/ZNQPSX.BIG > /dev/null 2>&1";
    if (run_command(cmd) != 0) return {};
    const std::string ram = read_file_or_missing(t.file("ram"));
    if (ram.size() != sizeof psx_ram) return {};
    return std::vector<uint8_t>(ram.begin(), ram.end());
}

// The race as the program left it, every page marked written.
void put_race(const std::vector<uint8_t>& ram) {
    std::memcpy(psx_ram, ram.data(), sizeof psx_ram);
    psx_ram_mark(0, sizeof psx_ram);
    std::memset(psx_scratch, 0, sizeof psx_scratch);
    R[29] = SANDBOX_SP;
    R[28] = SANDBOX_GP;
    psx_next_event = UINT64_MAX;
}

void BM_RollbackOf16RaceTicks(benchmark::State& state) {
    const std::vector<uint8_t> ram = race_ram();
    if (ram.empty()) {
        state.SkipWithError("the program did not run to the race");
        return;
    }
    sandbox_reset();
    multiplayer_race_mode = 1;
    netplay_reset_session();
    online_layer_register_blocks();
    allocate_rollback_buffers();
    net.connected = 1;
    uint32_t base = 0;
    uint16_t word = 1;
    uint64_t ticks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        put_race(ram);
        for (uint32_t k = base; k < base + NETPLAY_SNAPSHOTS + DEPTH; k++) {
            rollback_save_snapshot(k);
            mp_race_sim_one_tick();
        }
        if (std::memcmp(psx_ram, ram.data(), sizeof psx_ram) == 0) {
            state.SkipWithError("the race ticks changed nothing");
            break;
        }
        net_rollback.tick = base + NETPLAY_SNAPSHOTS + DEPTH;
        net_rollback.confirmed_tick = net_rollback.tick - DEPTH - 1;
        net_rollback.confirmed_valid = 1;
        for (uint32_t k = net_rollback.tick - DEPTH; k < net_rollback.tick; k++)
            net_rollback.remote_inputs[k % NETPLAY_RING] = remote_input_slot{k, word, 1, 1, (uint16_t)(word ^ 1)};
        word++;
        base = net_rollback.tick;
        state.ResumeTiming();
        process_rollbacks(mp_race_sim_one_tick);
        ticks += DEPTH;
    }
    state.counters["depth"] = (double)net_rollback.max_rollback_depth;
    state.counters["ticks_re_simulated"] = (double)ticks;
    state.counters["slot_bytes"] = (double)(NETPLAY_GUEST_RAM + net_rollback.module_block_size + net_rollback.gte_block_size);
    netplay_close();
    netplay_set_defaults();
    multiplayer_race_mode = 0;
}
BENCHMARK(BM_RollbackOf16RaceTicks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_size(60, 2));

} // namespace

BENCHMARK_MAIN();

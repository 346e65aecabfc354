// One second of console time (44,100 output samples, 60 vertical blanks) with all 24 voices
// playing looping ADPCM samples at pitches from 0x0400 to 0x2510 (1.3 source samples per
// output sample on average) with running envelopes, a few pitch-modulated. The
// "x_realtime" counter is console seconds rendered per wall-clock second.
//
// BM_ConsoleSecondAll24Voices plays one shared looping sample, as the game's engine and
// effect voices do. BM_ConsoleSecondAll24VoicesFreshData gives every voice its own data and
// rewrites sound RAM before every second, so no decoded block is ever seen twice.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/ratio_report.h"
#include "runtime/audio/sounds.h"
#include "runtime/audio/spu.h"
#include "runtime/core/cpu.h"

namespace {

// Varied ADPCM blocks at addr, the last one ending with repeat (to block 8 when loop).
void write_blocks(uint32_t addr, int blocks, uint32_t seed, bool loop) {
    spu_write(SPU_TRANSFER_ADDR, (uint16_t)(addr / 8));
    for (int b = 0; b < blocks; b++) {
        uint8_t header = (uint8_t)(((b % 5) << 4) | (b % 13));
        uint8_t flags = loop && b == 8 ? 4 : b == blocks - 1 ? (loop ? 3 : 0) : 0;
        spu_write(SPU_TRANSFER_DATA, (uint16_t)(header | flags << 8));
        for (int i = 0; i < 7; i++) {
            seed = seed * 1103515245u + 12345u;
            spu_write(SPU_TRANSFER_DATA, (uint16_t)(seed >> 8));
        }
    }
}

void setup_voices(bool shared) {
    psx_core_reset();
    spu_hooks_set_defaults();
    spu_core_restart();
    spu_reset();
    if (shared) write_blocks(0x1000, 64, 1, true);
    spu_write(SPU_CONTROL, 0xC000);
    spu_write(SPU_MAIN_VOL_L, 0x3FFF);
    spu_write(SPU_MAIN_VOL_R, 0x3FFF);
    for (uint32_t v = 0; v < 24; v++) {
        spu_write(8 * v + SPU_V_START, (uint16_t)((shared ? 0x1000 : 0x1000 + v * 0x5000) / 8));
        spu_write(8 * v + SPU_V_PITCH, (uint16_t)(0x0400 + v * 0x0170));
        spu_write(8 * v + SPU_V_ADSR_LO, 0x1939);
        spu_write(8 * v + SPU_V_ADSR_HI, 0x4F80 | (v & 7)); // slow linear fall in sustain
        spu_write(8 * v + SPU_V_VOL_L, 0x0800);
        spu_write(8 * v + SPU_V_VOL_R, (uint16_t)(0x0800 + v * 16));
    }
    spu_write(SPU_PITCH_MOD_LO, 0x0AA0); // a few modulated voices
    spu_write(SPU_KEY_ON_LO, 0xFFFF);
    spu_write(SPU_KEY_ON_HI, 0x00FF);
}

void BM_ConsoleSecondAll24Voices(benchmark::State& state) {
    setup_voices(true);
    for (auto _ : state) {
        for (int f = 0; f < 60; f++) {
            psx_cycles += PSX_VBLANK_CYCLES;
            spu_frame();
        }
        // keep every voice busy: key them on again for the next second
        spu_write(SPU_KEY_ON_LO, 0xFFFF);
        spu_write(SPU_KEY_ON_HI, 0x00FF);
    }
    int active = 0;
    for (const spu_voice& v : spu.vc) active += v.env_state != SPU_ENV_OFF;
    state.counters["voices"] = active;
    state.counters["x_realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ConsoleSecondAll24Voices)->Unit(benchmark::kMillisecond);

void BM_ConsoleSecondAll24VoicesFreshData(benchmark::State& state) {
    setup_voices(false);
    uint32_t seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        // 24 regions of 20 KiB (1,280 blocks, more than a voice plays in a second)
        for (uint32_t v = 0; v < 24; v++) write_blocks(0x1000 + v * 0x5000, 1280, seed++, false);
        spu_write(SPU_KEY_ON_LO, 0xFFFF);
        spu_write(SPU_KEY_ON_HI, 0x00FF);
        state.ResumeTiming();
        for (int f = 0; f < 60; f++) {
            psx_cycles += PSX_VBLANK_CYCLES;
            spu_frame();
        }
    }
    int active = 0;
    for (const spu_voice& v : spu.vc) active += v.env_state != SPU_ENV_OFF;
    state.counters["voices"] = active;
    state.counters["x_realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ConsoleSecondAll24VoicesFreshData)->Unit(benchmark::kMillisecond);

// Console seconds per wall-clock second; the aim is 250 with fresh data.
void summary(ratio_report& r) {
    r.line("real-time factor, fresh data:  %.0fx",
           r.counter("BM_ConsoleSecondAll24VoicesFreshData", "x_realtime"));
    r.line("real-time factor, shared data: %.0fx",
           r.counter("BM_ConsoleSecondAll24Voices", "x_realtime"));
}
} // namespace

RATIO_BENCHMARK_MAIN(summary, CPU_TIME)

// The per-frame race audio of a one-view race with six cars (car 0 a human's, every engine
// keyed on from real banks in the sound library) and twelve held emitters, the 3D update
// included, on the real sound library and the real system-core maths: the time of one call is
// the race audio's share of a 16.7 ms race frame. The vehicle simulation's parameters and the
// race camera are doubles. "frame_%" is that share in per cent.
#include <benchmark/benchmark.h>

#include "runtime/core/cpu.h"
#include "tests/recomp/game_audio_support.h"

namespace {

using namespace audio_test;

constexpr uint32_t HEADERS = 0x80100000u, SAMPLES = 0x80160000u;
constexpr uint32_t CARS = 6, EMITTERS_STARTED = 12;

void set_up(void) {
    audio_start_library();
    plant_audio_texts();
    install_engine_table();
    audio_heap_reset();
    plant_maths_tables();
    // Banks 0 (effects), 2 (the emitters' kinds 0..9) and 4..9 (engines), each with its header.
    bank_spec bank = plain_bank(2, 10);
    std::vector<uint8_t> samples = looping_samples(8);
    guest_write(SAMPLES, samples.data(), (uint32_t)samples.size());
    for (uint32_t id : {0u, 2u, 4u, 5u, 6u, 7u, 8u, 9u}) {
        uint32_t header = HEADERS + 0x2000 * id;
        bank_write(header, bank);
        acall(snd::BANK_OPEN, {header, id});
        acall(snd::BANK_TRANSFER, {SAMPLES, id});
        acall(snd::BANK_WAIT, {1});
    }
    guest_write_words(effect(0), {0, 0, 60, 0});
    for (uint32_t j = 0; j < 22; j++) plant_engine_set(j, "ENG", 60, 10, 90);
    SB(HUMAN_CARS, 1);
    SB(LOOP_POOL, CARS);
    SB(EFFECT_POOL, CARS + 10);
    for (uint32_t c = 0; c < CARS; c++) {
        uint32_t r = car_record(c);
        for (uint32_t f = 72; f <= 82; f += 2) SH(r + f, 0xFFFF);
        SH(r + BANK_FIELD, 4 + c);
        SH(r + SET_FIELD, 0);
        SW(r + 40, 4096000);
        SW(r + 44, 122880000);
        acall(ENGINE_START, {c, 0});
        SB(race_car(c), c);
    }
    SB(RACE_CARS, CARS);
    SB(RACE_HUMANS, 1);
    SB(SINGLE_VIEW, 1);
    SB(EVENT_IDLE, 1);
    for (uint32_t i = 0; i < 12; i++) SH(emitter(i), 0xFFFF);
    for (uint32_t i = 0; i < EMITTERS_STARTED; i++) {
        uint32_t e = acall(EMITTER_CLAIM);
        acall(EMITTER_PLACE, {e, 200000 * i, 5000, (uint32_t)(300000 - 50000 * (int32_t)i), 0});
        acall(EMITTER_LEVEL, {e, 4096});
        acall(EMITTER_START, {e, i % 10, 0, 1});
    }
    sandbox_fake(CAR_PARAMETERS, [](const sandbox_args& a) {
        uint32_t c = a.a[0];
        for (uint32_t k = 0; k < 3; k++) {
            SW(a.a[1] + 4 * k, 100000 * c + 7000 * k);
            SW(a.a[2] + 4 * k, 20000 + 3000 * c + 500 * k);
        }
        SW(a.a[3], 40000000 + 5000000 * c);
        SW(a.stack(0), 4096);
        SB(a.stack(1), 0);
        SW(a.stack(2), 0);
        SW(a.stack(3), 0);
        SW(a.stack(4), 0);
    });
    sandbox_fake(CAMERA_LISTENER, [](const sandbox_args& a) {
        for (uint32_t k = 0; k < 4; k++) {
            SW(a.a[0] + 4 * k, k == 0 ? 50000 : 0);
            SW(a.a[1] + 4 * k, k == 0 ? 25000 : 0);
            SW(a.a[2] + 4 * k, k == 2 ? 4096 : 0);
            SW(a.a[3] + 4 * k, k == 1 ? 4096 : 0);
        }
    });
    audio_next_blank();
    audio_next_blank();
}

void BM_RaceAudioFrameWithSixCarsAndTwelveEmitters(benchmark::State& state) {
    set_up();
    uint32_t held = 0;
    for (uint32_t i = 0; i < 12; i++) held += LHU(emitter(i)) != 0xFFFF ? 1 : 0;
    state.counters["held_emitters"] = held; // the looped pool's ten voices less car 0's second engine voice
    if (LHU(car_record(CARS - 1) + ENGINE_VOICE) == 0xFFFF || held == 0) state.SkipWithError("the race's sounds did not start");
    for (auto _ : state) acall(RACE_FRAME, {17});
    // The share of a 1/60 s frame in per cent: the time per call times 6000.
    state.counters["frame_%"] = benchmark::Counter(1.0 / 6000.0, benchmark::Counter::kIsIterationInvariantRate |
                                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_RaceAudioFrameWithSixCarsAndTwelveEmitters)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// One main-menu frame with two players on the car row: the text step (eight items between the
// shell's hooks), the draw step (the frame, the fade, the layout drawer through the real text
// services, both preview cars and the turntable through the toolkit on the GTE, the help line,
// the runtime's native rows) and the input step (both players' translators and key repeat).
// The car module's car drawer and the showcase services are the test runtime's doubles.
// The figure to hold: under 5 % of the 16.7 ms frame (835 us).
#include <benchmark/benchmark.h>

#include <string>

#include "runtime/guest/guest.h"
#include "tests/recomp/game_input_support.h"
#include "tests/recomp/game_main_menu_support.h"

using namespace main_menu_test;

namespace {

void BM_MainMenuFrameWithTwoPlayers(benchmark::State& state) {
    menu_runtime mr;
    mr.start(1);
    SB(PLAYER_COUNT, 2);
    SB(ROW, 1);
    for (uint32_t p = 0; p < 2; p++) {
        SB(READY + p, 1);
        SB(DATA_PRESENT + p, 1);
    }
    set_pads(input_test::RIGHT, input_test::LEFT); // both hold a side: the repeat runs too
    uint32_t previews = 0;
    for (auto _ : state) {
        mr.fe.rt.log.clear(); // the doubles' log, kept to one frame
        mr.set_clock(mr.clock + 17);
        sandbox_call(MENU_TEXTS);
        sandbox_call(MENU_DRAW);
        sandbox_call(MENU_INPUT);
        clear_pending();
        previews += 2;
    }
    int cars = 0;
    for (const std::string& l : mr.fe.rt.log) cars += l == "car 0" || l == "car 1";
    if (cars != 2) state.SkipWithError("the frame did not draw both players' cars");
    state.counters["previews"] = benchmark::Counter(previews, benchmark::Counter::kIsRate);
    mr.stop();
}
BENCHMARK(BM_MainMenuFrameWithTwoPlayers)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

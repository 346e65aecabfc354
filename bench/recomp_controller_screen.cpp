// One frame of the controller settings screen with both players' windows full: its update
// steps (the input step through both players' translators, the window texts, the layouts'
// transition frame and re-measure) and its draw step: the frame begin, the fade step, the four
// layouts of labels and markers through the real text services, the captions, and the 12 row
// icons (the vibration models and the buttons' models through the real input service's names,
// the model registry and the model drawer, the showcase draw a double), then the frame end.
// The figure to hold: under 3 % of the 16.7 ms frame (500 us of CPU).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/guest/guest.h"
#include "tests/recomp/game_input_support.h"
#include "tests/recomp/game_widgets_support.h"
#include "tests/recomp/lib_pad_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t CONTROLS_INPUT = 0x80094F9Cu, WINDOW_TEXTS = 0x80094164u, CONTROLS_MOTION = 0x8009449Cu;
constexpr uint32_t CONTROLS_REMEASURE = 0x800948ACu;
constexpr uint32_t CONTROLS_DRAW = 0x800944F4u, MODEL_ADD = 0x800813B0u, LAYOUT_ENTER = 0x8008318Cu;
constexpr uint32_t LAYOUT_TABLE_WORDS = 30;
constexpr uint32_t FIRST_ROWS = 0x800D27BBu, ROW_ENDS = 0x800D27BDu, CURSORS = 0x800D27BFu;
constexpr uint32_t WAIT_FLAGS = 0x800D27B9u, PLAYER_COUNT = 0x800D2740u, FADE_LEAVING = 0x800D2770u;
constexpr uint32_t NAME_FIRST = 0x8001B5A8u, NAME_SECOND = 0x8001B55Cu;

widgets_test::toolkit_runtime rt;

void set_up(void) {
    std::vector<std::string> models = {"VIBON", "VIBOFF", "UPARROW", "DNARROW"};
    for (int i = 1; i <= 14; i++) models.push_back("MOD" + std::to_string(i));
    rt.showcase_names = models;
    rt.start({});
    widgets_test::plant_font_slot0();
    guest_data_plant_values("menu_font_charset", widgets_test::test_charset());
    SW(0x800D1014u, 0); // no pair groups above 0
    widgets_test::plant_pair_group(0, {});
    widgets_test::guest_builder b;
    // The four layouts: labels with the scroll arrows, markers; every item a full text.
    std::vector<uint32_t> table(LAYOUT_TABLE_WORDS, 0);
    widgets_test::layout_spec other;
    other.items.resize(1);
    uint32_t empty = widgets_test::build_layout(b, other);
    for (uint32_t& w : table) w = empty;
    for (uint32_t p = 0; p < 2; p++) {
        widgets_test::layout_spec l;
        l.items.resize(7);
        for (auto& it : l.items) it.text = "ACCELERATE BUTTON";
        l.objects = {{"UPARROW"}, {"DNARROW"}};
        table[14 + p] = widgets_test::build_layout(b, l);
        widgets_test::layout_spec m;
        m.items.resize(6);
        for (auto& it : m.items) it.text = "-";
        table[16 + p] = widgets_test::build_layout(b, m);
    }
    guest_data_plant_values("menu_layout_table", table);
    for (uint32_t k : {14u, 15u, 16u, 17u}) {
        R[4] = table[k];
        sandbox_call(LAYOUT_ENTER);
    }
    // The screen's names and the input module's tables.
    guest_data_plant_string("vibration_on_model", "VIBON");
    guest_data_plant_string("vibration_off_model", "VIBOFF");
    std::vector<uint32_t> pairs, names;
    for (uint32_t i = 0; i < 14; i++) {
        pairs.push_back(b.string("B" + std::to_string(i + 1)));
        pairs.push_back(b.string("MOD" + std::to_string(i + 1)));
    }
    guest_data_plant_values("button_model_pairs", pairs);
    for (uint32_t i = 0; i < 16; i++) names.push_back(b.string("B" + std::to_string(i)));
    guest_data_plant_values("button_name_table", names);
    for (uint32_t k = 0; k < 14; k++) SW(input_test::NAME_DISPATCH + 4 * k, k < 7 ? NAME_FIRST : NAME_SECOND);
    for (uint32_t m = 0; m < 2; m++)
        for (uint32_t k = 0; k < 13; k++) input_test::set_mask(m, k, k < 7 ? 1u << (k + 1) : 1u << (k - 7));
    // The menus' logical buttons 14..26 on the pads' buttons, the timers off (as the front
    // end's tests plant them); no button held.
    constexpr uint32_t ONE_DISPATCH = 0x800CDA4Cu, ONE_FIRST = 0x8001AF28u, ONE_SECOND = 0x8001AFA0u;
    constexpr uint32_t ONE_NEVER = 0x8001B0CCu;
    for (uint32_t k = 0; k < 28; k++) SW(ONE_DISPATCH + 4 * k, ONE_NEVER);
    for (uint32_t k = 14; k <= 26; k++) {
        SW(ONE_DISPATCH + 4 * k, k >= 18 && k <= 25 ? ONE_SECOND : ONE_FIRST);
        for (uint32_t m = 0; m < 2; m++) input_test::set_mask(m, k, 1u << (k % 8));
    }
    SB(input_test::SELECT, 0);
    SB(input_test::SELECT + 1, 1);
    SB(input_test::TIMERS_OFF, 1);
    pad::plant_driver_data();
    R[4] = pad::BUFFER[0];
    R[5] = pad::BUFFER[1];
    sandbox_call(pad::INIT);
    for (uint32_t p = 0; p < 2; p++) input_test::plant_pad(p, input_test::pad_state{0x00, 0x41, 0});
    for (const std::string& name : models) {
        R[4] = b.string(name);
        sandbox_call(MODEL_ADD);
    }
    // Both windows full: player 1 on rows 0..5, player 2 on rows 8..13.
    SB(PLAYER_COUNT, 2);
    SB(FADE_LEAVING, 0);
    SB(FIRST_ROWS, 0);
    SB(ROW_ENDS, 6);
    SB(FIRST_ROWS + 1, 8);
    SB(ROW_ENDS + 1, 14);
    SB(CURSORS, 2);
    SB(CURSORS + 1, 4);
    SB(WAIT_FLAGS, 0);
    SB(WAIT_FLAGS + 1, 0);
}

void BM_ControllerScreenFrame(benchmark::State& state) {
    set_up();
    const uint32_t steps[5] = {CONTROLS_INPUT, WINDOW_TEXTS, CONTROLS_MOTION, CONTROLS_REMEASURE, CONTROLS_DRAW};
    size_t before = rt.seen[widgets_test::SHOWCASE_DRAW_SERVICE].size();
    for (uint32_t step : steps) sandbox_call(step);
    size_t per_frame = rt.seen[widgets_test::SHOWCASE_DRAW_SERVICE].size() - before;
    uint32_t clock = 1000;
    for (auto _ : state) {
        rt.seen.clear();
        rt.log.clear();
        rt.plant_frame();
        rt.set_clock(clock += 17);
        for (uint32_t step : steps) sandbox_call(step);
    }
    state.counters["showcase_draws_per_frame"] = (double)per_frame;
    rt.stop();
}
BENCHMARK(BM_ControllerScreenFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

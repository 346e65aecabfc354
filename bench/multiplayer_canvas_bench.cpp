// A full redraw of the lobby's room page (page 4, connected, both players, a game track)
// with the HD font atlas over test-made background pictures: the background copy, both
// windows and every text. The lobby redraws only on a change; this is the cost of one.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "generated/test_paths.h"
#include "runtime/shell/multiplayer_canvas.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/shell.h"
#include "tests/support/fixtures/png.h"
#include "tests/support/tempdir.h"

namespace {
const char* car_name(uint32_t) { return "SKARNEL GT TURBO"; }
const char* track_name(uint32_t) { return "DUNE LOOP"; }
const char* remote_label(const room_info*, char* buffer) {
    std::snprintf(buffer, 64, "VOLT RUNNER [MOD]");
    return buffer;
}

void BM_RoomPageRedrawWithAtlas(benchmark::State& state) {
    temp_dir dir;
    working_folder work;
    work.enter(dir.path);
    const png_bytes first = png_solid(MP_CANVAS_W, MP_CANVAS_H, 0x203040), second = png_solid(MP_CANVAS_W, MP_CANVAS_H, 0x405060);
    write_file(dir.file("resources/ui/screens/MENUMULTIPLAYER1.png"), std::string(first.begin(), first.end()));
    write_file(dir.file("resources/ui/screens/MENUMULTIPLAYER2.png"), std::string(second.begin(), second.end()));
    write_file(dir.file(PC_FONT_ATLAS_PATH), read_file(SK_BINARY_DIR "/resources/fonts/DejaVu_HD.png"));
    multiplayer_canvas_hooks.car_name = car_name;
    multiplayer_canvas_hooks.track_name = track_name;
    multiplayer_canvas_hooks.remote_car_label = remote_label;
    multiplayer_menu_t& m = multiplayer_menu;
    m = multiplayer_menu_t{};
    m.active = 1;
    m.page = MP_PAGE_ROOM;
    m.cursor = 1;
    m.connected = 1;
    m.car = 3;
    m.track = 4;
    m.laps = 3;
    m.options_revision = 2;
    m.session_options.mode = 1;
    m.remote.ready = 1;
    m.remote.options_revision = 2;
    std::snprintf(m.status, sizeof m.status,
                  "CONNECTED - CHOOSE YOUR CAR AND READY. THE HOST PICKS THE TRACK AND THE LAPS; BOTH MUST BE READY");
    if (!multiplayer_canvas_load() || !multiplayer_canvas_atlas()) {
        state.SkipWithError("no canvas or no atlas");
        return;
    }
    for (auto _ : state) {
        m.dirty = 1;
        benchmark::DoNotOptimize(multiplayer_menu_frame());
    }
    multiplayer_canvas_forget();
    multiplayer_canvas_hooks_set_defaults();
    m = multiplayer_menu_t{};
}
BENCHMARK(BM_RoomPageRedrawWithAtlas)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();

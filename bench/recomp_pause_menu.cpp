// One frame of the pause menu's busiest page: the first page's caption and four long items
// (73 glyphs) flying in from the right and from scattered points, then the page's frame: the
// frame begin with its dim step, the page drawn through the real text services (widths, the
// kerning of pairs, the character drawer's packets into the frame's buffer), the frame end.
// The paused race's 3D views are a double, and so are the engine's frame begin and end and
// its backdrop dim (the race frame's own work); the page is placed again (outside the timing)
// whenever its glyphs have landed, so every timed frame moves glyphs.
// The figure to hold: under 2 % of the 16.7 ms frame (333 us).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runtime/guest/guest.h"
#include "tests/support/functable_edit.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t SYSTEM_TABLE = 0x8011DF28u, ENGINE_TABLE = 0x8012FD30u, DEFAULT_SLOT = 0x8005FB6Cu;
constexpr uint32_t PAGE_TABLE = 0x800C60D4u, LINE_TABLE = 0x80135134u, FLYIN_CLOCK = 0x800D22B0u;
constexpr uint32_t MENU_ENTER = 0x8009EC10u, PLACE = 0x8009ED04u, FLY_IN = 0x8009ED2Cu, FRAME = 0x8009EDDCu;
constexpr uint32_t STATE = 0x800D23CCu, OT_WORDS = 0x800D0B60u, OT0 = 0x80150000u, PB = 0x80160000u;
constexpr uint32_t FONT = 0x80170000u, FONT_SLOTS = 0x8011B4E0u, CLOCK_WORD = 0x800D240Cu;
constexpr uint32_t PAGES = 0x80100000u, TEXTS = 0x80104000u, PAIRS = 0x80103000u;
constexpr uint32_t PACKET_ROOM = 0x8000, GLYPH_PACKET = 40;

uint32_t clock_ms = 1000;
uint32_t glyph_count = 0;

void T_nothing(void) { R[2] = 0; }

void set_up(void) {
    sandbox_reset();
    glyph_count = 0;
    plant_char_classes(c_library_classes());
    for (uint32_t i = 0; i < 63; i++) SW(SYSTEM_TABLE + 4 * i, DEFAULT_SLOT);
    for (uint32_t i = 0; i < 73; i++) SW(ENGINE_TABLE + 4 * i, DEFAULT_SLOT);
    SW(SYSTEM_TABLE + 184, 0x80010E28u);  // frame clock
    SW(ENGINE_TABLE + 0, 0x80010E28u);    // frame clock
    SW(ENGINE_TABLE + 4, 0x800145F0u);    // random numbers
    SW(ENGINE_TABLE + 64, 0x8001DD4Cu);   // width
    SW(ENGINE_TABLE + 68, 0x8001E018u);   // draw a character
    SW(ENGINE_TABLE + 72, 0x8001DC6Cu);   // text colour
    functable_override(0x80068540u, T_nothing); // the paused race's 3D views
    // Font slot 0: 256 glyphs 6..12 wide.
    SW(FONT, 256);
    SW(FONT + 4, FONT + 20);
    for (uint32_t c = 0; c < 256; c++) {
        SH(FONT + 20 + 12 * c, 6 + c % 7);
        SH(FONT + 22 + 12 * c, 12);
    }
    SW(FONT_SLOTS, FONT);
    // Kerning: 'A' before 'V'.
    SW(0x800D1014u, 0);
    SW(0x800BEFE0u, PAIRS);
    SH(0x800BEFE4u, 0);
    SW(PAIRS, PAIRS + 8);
    SB(PAIRS + 4, 0);
    SB(PAIRS + 5, 'A');
    SB(PAIRS + 6, 1);
    SB(PAIRS + 8, 'V');
    SB(PAIRS + 9, 0xFD);
    // The five pages; the first is the busiest: its caption in place, its items from the
    // right and from scattered points.
    const std::vector<std::string> texts = {"PAUSA", "CONTINUAR LA CARRERA", "SONIDO Y MUSICA", "REINICIAR LA CARRERA",
                                            "SALIR DE LA CARRERA"};
    uint32_t at = TEXTS;
    for (uint32_t n = 0; n < texts.size(); n++) {
        for (size_t k = 0; k <= texts[n].size(); k++) SB(at + (uint32_t)k, k < texts[n].size() ? (uint8_t)texts[n][k] : 0);
        SW(LINE_TABLE + 4 * (200 + n), at);
        at += (uint32_t)texts[n].size() + 1;
        glyph_count += (uint32_t)texts[n].size();
    }
    uint32_t next = PAGES;
    for (uint32_t k = 0; k < 5; k++) {
        uint32_t layout = next, caps = next + 32, items = caps + 24;
        uint32_t n_items = k == 0 ? 4 : 0;
        next = items + 24 * n_items;
        for (uint32_t i = layout; i < next; i++) SB(i, 0);
        SB(layout + 8, 1);
        SW(layout + 12, caps);
        SB(layout + 16, n_items);
        SW(layout + 20, items);
        SH(caps + 0, 200);
        SH(caps + 10, 384);
        SH(caps + 12, 40);
        for (uint32_t i = 0; i < n_items; i++) {
            uint32_t line = items + 24 * i;
            SH(line + 0, 201 + i);
            SH(line + 10, 384);
            SH(line + 12, 80 + 24 * i);
            SB(line + 19, i % 2 == 0 ? 1 : 2);
        }
        SW(PAGE_TABLE + 4 * k, layout);
    }
    SW(OT_WORDS, OT0);
    SW(STATE + 0x54, 0);
    SW(STATE + 0x70, 0);
    SW(CLOCK_WORD, clock_ms);
    sandbox_call(MENU_ENTER);
    sandbox_call(PLACE);
}

void BM_PauseMenuFrameOfTheBusiestPage(benchmark::State& state) {
    set_up();
    uint32_t used = 0, frames = 0;
    for (auto _ : state) {
        SW(STATE + 0x6C, PB);
        SW(STATE + 0x74, PACKET_ROOM);
        for (uint32_t e = 0; e < 16; e++) SW(OT0 + 4 * e, 0x00FFFFFFu);
        clock_ms += 17;
        SW(CLOCK_WORD, clock_ms);
        sandbox_call(FLY_IN);
        sandbox_call(FRAME);
        used = PACKET_ROOM - LW(STATE + 0x74);
        if (++frames == 20) { // the glyphs have landed: fly in again
            state.PauseTiming();
            frames = 0;
            SW(FLYIN_CLOCK, 0);
            sandbox_call(PLACE);
            state.ResumeTiming();
        }
    }
    if (used != glyph_count * GLYPH_PACKET) state.SkipWithError("not every glyph was drawn");
    state.counters["glyphs"] = used / GLYPH_PACKET;
}
BENCHMARK(BM_PauseMenuFrameOfTheBusiestPage)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// One front-end frame of a layout of 250 glyphs (ten full text items and a 10-glyph label):
// the frame begin, the layout's transition frame and the layout drawer through the real
// text services (the character drawer's packets into the frame's buffer), then the frame end.
// The figure to hold: under 3 % of the 16.7 ms frame (500 us).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runtime/guest/guest.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t SYSTEM_TABLE = 0x8011DF28u, DEFAULT_SLOT = 0x8005FB6Cu;
constexpr uint32_t FRAME_BEGIN = 0x800838FCu, FRAME_END = 0x800839F8u, TRANSITION = 0x80082E48u;
constexpr uint32_t LAYOUT_DRAW = 0x80086268u, LAYOUT_ENTER = 0x8008318Cu;
constexpr uint32_t STATE = 0x800D23CCu, OT_WORDS = 0x800D0B60u, OT0 = 0x80150000u, PB = 0x80160000u;
constexpr uint32_t FONT = 0x80170000u, FONT_SLOTS = 0x8011B4E0u, CLOCK_WORD = 0x800D240Cu;
constexpr uint32_t LAYOUT = 0x80100000u, ITEMS = 0x80100100u, GLYPHS = 0x80101000u, LABEL = 0x80102000u;
constexpr uint32_t LABEL_GLYPHS = 0x80102100u, PAIRS = 0x80103000u;
constexpr uint32_t ITEM_COUNT = 10, PACKET_ROOM = 0x8000;

uint32_t clock_ms = 1000;

void set_up(void) {
    sandbox_reset();
    plant_char_classes(c_library_classes());
    for (uint32_t i = 0; i < 63; i++) SW(SYSTEM_TABLE + 4 * i, DEFAULT_SLOT);
    SW(SYSTEM_TABLE + 120, 0x8001DD4Cu); // width
    SW(SYSTEM_TABLE + 124, 0x8001DF98u); // draw a character
    SW(SYSTEM_TABLE + 128, 0x8001DC6Cu); // text colour
    SW(SYSTEM_TABLE + 144, 0x80010E34u); // clear colour
    SW(SYSTEM_TABLE + 156, 0x800115B0u); // frame flag
    SW(SYSTEM_TABLE + 168, 0x800152DCu); // projection
    SW(SYSTEM_TABLE + 184, 0x80010E28u); // frame clock
    // Font slot 0: 256 glyphs 6..12 wide.
    SW(FONT, 256);
    SW(FONT + 4, FONT + 20);
    for (uint32_t c = 0; c < 256; c++) {
        SH(FONT + 20 + 12 * c, 6 + c % 7);
        SH(FONT + 22 + 12 * c, 12);
    }
    SW(FONT_SLOTS, FONT);
    std::vector<uint32_t> set;
    std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,:;!?-'";
    while (chars.size() < 75) chars += (char)(0xC0 + chars.size());
    for (char ch : chars) set.push_back((uint8_t)ch);
    guest_data_plant_values("menu_font_charset", set);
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
    // The layout: ten items of 24 glyphs, one label of 10.
    for (uint32_t i = 0; i < 48; i++) SB(LAYOUT + i, 0);
    SB(LAYOUT + 0, ITEM_COUNT);
    SW(LAYOUT + 4, ITEMS);
    SB(LAYOUT + 8, 1);
    SW(LAYOUT + 12, LABEL);
    SW(LAYOUT + 20, LABEL);
    SW(LAYOUT + 28, LABEL);
    const char* text = "AVE THE QUICK MENU TEXT!";
    for (uint32_t i = 0; i < ITEM_COUNT; i++) {
        uint32_t item = ITEMS + 44 * i, glyphs = GLYPHS + 240 * i;
        for (uint32_t k = 0; k < 24; k++) {
            SB(item + k, (uint8_t)text[k]);
            SB(glyphs + 10 * k, (uint8_t)text[k]);
        }
        SB(item + 24, 24);
        SW(item + 28, glyphs);
        SH(item + 32, 320);
        SH(item + 34, 40 + 40 * i);
        SB(item + 38, i % 3);
        SB(item + 39, 1);
        SB(item + 40, 0);
        SB(item + 41, 200);
        SB(item + 42, 180);
        SB(item + 43, 160);
    }
    for (uint32_t k = 0; k < 10; k++) SB(LABEL_GLYPHS + 10 * k, (uint8_t)"MAIN  MENU"[k]);
    SB(LABEL + 2, 10);
    SW(LABEL + 4, LABEL_GLYPHS);
    SH(LABEL + 8, 0);
    SH(LABEL + 10, 640);
    SH(LABEL + 12, 16);
    SB(LABEL + 19, 2);
    // The frame: packet buffer and ordering table.
    SW(OT_WORDS, OT0);
    SW(STATE + 0x54, 0);
    SW(STATE + 0x70, 0);
    SW(CLOCK_WORD, clock_ms);
    R[4] = LAYOUT;
    sandbox_call(LAYOUT_ENTER);
}

void BM_FrontEndFrameOfTwoHundredFiftyGlyphs(benchmark::State& state) {
    set_up();
    uint32_t used = 0;
    for (auto _ : state) {
        SW(STATE + 0x6C, PB);
        SW(STATE + 0x74, PACKET_ROOM);
        for (uint32_t e = 0; e < 16; e++) SW(OT0 + 4 * e, 0x00FFFFFFu);
        clock_ms += 17;
        SW(CLOCK_WORD, clock_ms);
        sandbox_call(FRAME_BEGIN);
        R[4] = LAYOUT;
        R[5] = 7;
        sandbox_call(TRANSITION);
        R[29] -= 32;
        for (uint32_t k = 0; k < 4; k++) SW(R[29] + 16 + 4 * k, 0);
        R[4] = LAYOUT;
        R[5] = 2;
        R[6] = 0xFF;
        R[7] = 0;
        sandbox_call(LAYOUT_DRAW);
        R[29] += 32;
        sandbox_call(FRAME_END);
        used = PACKET_ROOM - LW(STATE + 0x74);
    }
    if (used != 250 * 40) state.SkipWithError("not every glyph was drawn");
    state.counters["glyphs"] = used / 40;
}
BENCHMARK(BM_FrontEndFrameOfTwoHundredFiftyGlyphs)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

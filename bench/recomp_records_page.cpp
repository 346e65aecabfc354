// One frame of the records page's texts: the text step with its twelve formatted texts (the
// kind and entry names, five ranked names and five times of record table B) through the
// real C library formatter and item writer, then the re-measure of layout 27 that places
// twelve full glyph strings through the real text services. The figure to hold: under 2 % of the 16.7 ms
// frame (334 us).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runtime/guest/guest.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t SYSTEM_TABLE = 0x8011DF28u, DEFAULT_SLOT = 0x8005FB6Cu;
constexpr uint32_t TEXT_STEP = 0x8009960Cu, REMEASURE = 0x800990F8u;
constexpr uint32_t FONT = 0x80170000u, FONT_SLOTS = 0x8011B4E0u, CLOCK_WORD = 0x800D240Cu;
constexpr uint32_t LAYOUT = 0x80100000u, ITEMS = 0x80100100u, GLYPHS = 0x80101000u, PAIRS = 0x80103000u;
constexpr uint32_t STRINGS = 0x80104000u, SAVE_BLOCK = 0x80138F14u, LINE_TABLE = 0x80135134u;
constexpr uint32_t ITEM_COUNT = 12;

uint32_t next_string = STRINGS;
uint32_t string_at(const std::string& s) {
    uint32_t a = next_string;
    guest_write_string(a, s);
    next_string += (uint32_t)s.size() + 1;
    return a;
}

void set_up(void) {
    sandbox_reset();
    plant_char_classes(c_library_classes());
    plant_buffer_format();
    for (uint32_t i = 0; i < 63; i++) SW(SYSTEM_TABLE + 4 * i, DEFAULT_SLOT);
    SW(SYSTEM_TABLE + 120, 0x8001DD4Cu); // width
    SW(SYSTEM_TABLE + 184, 0x80010E28u); // frame clock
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
    SW(0x800D1014u, 0);
    SW(0x800BEFE0u, PAIRS);
    SH(0x800BEFE4u, 0);
    SW(PAIRS, PAIRS + 8);
    SB(PAIRS + 4, 0);
    SB(PAIRS + 5, 'A');
    SB(PAIRS + 6, 1);
    SB(PAIRS + 8, 'V');
    SB(PAIRS + 9, 0xFD);
    // Layout 27: twelve items with their glyph arrays.
    for (uint32_t i = 0; i < 48; i++) SB(LAYOUT + i, 0);
    SB(LAYOUT + 0, ITEM_COUNT);
    SW(LAYOUT + 4, ITEMS);
    for (uint32_t i = 0; i < ITEM_COUNT; i++) {
        uint32_t item = ITEMS + 44 * i;
        for (uint32_t k = 0; k < 44; k++) SB(item + k, 0);
        // Full glyph strings (as the glyph builder leaves them), so the placement measures
        // 24 glyphs an item: the worst case.
        SB(item + 24, 24);
        SW(item + 28, GLYPHS + 240 * i);
        for (uint32_t k = 0; k < 24; k++) SB(GLYPHS + 240 * i + 10 * k, (uint8_t)"AVE THE RECORDS PAGE 123"[k]);
    }
    std::vector<uint32_t> layouts(30, LAYOUT);
    guest_data_plant_values("menu_layout_table", layouts);
    // The texts: formats, kind names, track names, the records of table B.
    guest_data_plant_string("cup_text_format", "%s");
    guest_data_plant_string("profile_row_format", "%d %s");
    guest_data_plant_string("standings_points_format", "%d");
    guest_data_plant_string("records_time_format", "%d:%02d.%02d");
    guest_data_plant_string("placeholder_text", "-");
    guest_data_plant_values("records_kind_lines", {243, 244, 245});
    for (uint32_t n = 243; n <= 245; n++) SW(LINE_TABLE + 4 * n, string_at("BEST LAP TIMES " + std::to_string(n)));
    std::vector<uint32_t> names;
    for (uint32_t c = 0; c < 12; c++) names.push_back(string_at("VALLEY RIDGE " + std::to_string(c)));
    guest_data_plant_values("track_caption_table", names);
    guest_data_plant_values("cup_name_table", {string_at("CUP ONE"), string_at("CUP TWO"), string_at("CUP THREE"), 0});
    SW(0x800D1184u, SAVE_BLOCK);
    for (uint32_t e = 0; e < 12; e++)
        for (uint32_t r = 0; r < 5; r++) {
            uint32_t slot = SAVE_BLOCK + 964 + 80 * e + 16 * r;
            guest_write_string(slot, "DRIVER " + std::to_string(r));
            SW(slot + 12, 61234 + 997 * r);
        }
    SB(0x800D275Du, 1); // record table B: times
    SB(0x800D275Eu, 7);
    SB(0x800D2760u, 0);
    SW(CLOCK_WORD, 1000);
}

void BM_RecordsPageTextFrame(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        sandbox_call(TEXT_STEP);
        R[4] = LAYOUT;
        sandbox_call(REMEASURE);
    }
    std::string last = guest_read_string(ITEMS + 44 * 11, 24);
    if (last != "1:05.22") state.SkipWithError(("the last time reads " + last).c_str());
    state.counters["glyphs"] = LBU(ITEMS + 44 * 2 + 24);
}
BENCHMARK(BM_RecordsPageTextFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// The frame manager, the world drawing and the widget toolkit on the test-made disc. The
// buffers, layouts, fonts and names are the game's own and test-made here (each group says
// so); the matrices are the identity.
#include "recomp/game/records/menu_layout.h"
#include "runtime/guest/guest.h"
#include "runtime/shell/main_menu.h"
#include "tools/test_disc/disc_parts.h"

namespace disc {
namespace {

// The two ordering tables (2048 entries) and packet buffers (132600 bytes each) in the one
// free stretch of the zero-initialised data, which holds them exactly.
constexpr uint32_t ORDERING_TABLE_0 = 0x800D2A6Cu;
constexpr uint32_t ORDERING_TABLE_BYTES = 2048 * 4;
constexpr uint32_t PACKET_BUFFER_BYTES = 132600;
constexpr uint32_t ORDERING_TABLE_1 = ORDERING_TABLE_0 + ORDERING_TABLE_BYTES;
constexpr uint32_t PACKET_BUFFER_0 = ORDERING_TABLE_1 + ORDERING_TABLE_BYTES;
constexpr uint32_t PACKET_BUFFER_1 = PACKET_BUFFER_0 + PACKET_BUFFER_BYTES;

// Test-made layouts: eight text items each (the standings screen's thirteen: six rows of a
// place and a name, six of points, the title), no labels, options, rows or objects; white
// highlight.
constexpr uint32_t LAYOUT_TEXT_ITEMS = 8;
constexpr uint32_t LAYOUT_RECORD_BYTES = 48;
constexpr uint32_t MAIN_MENU_LAYOUT_INDEX = 4;
constexpr uint32_t STANDINGS_LAYOUT_INDEX = 7, STANDINGS_TEXT_ITEMS = 13;

std::vector<uint32_t> layouts() {
    std::vector<uint32_t> t;
    for (uint32_t l = 0; l < MENU_LAYOUT_COUNT; l++) {
        const uint32_t count = l == STANDINGS_LAYOUT_INDEX ? STANDINGS_TEXT_ITEMS : LAYOUT_TEXT_ITEMS;
        uint32_t items = place(TEXT_ITEM_SIZE * count, "the text items of a layout");
        for (uint32_t i = 0; i < count; i++) {
            uint32_t item = items + TEXT_ITEM_SIZE * i;
            SH(item + 32, 100 + 20 * i); // x
            SH(item + 34, 200 + 60 * i); // y
            for (uint32_t c = 0; c < 3; c++) SB(item + 41 + c, 0x80);
        }
        // The main menu's layout (index 4) lies where the runtime's menu patches know it.
        uint32_t rec = MAIN_MENU_LAYOUT;
        if (l == MAIN_MENU_LAYOUT_INDEX)
            claim_at(rec, LAYOUT_RECORD_BYTES, "the main menu's layout");
        else
            rec = place(LAYOUT_RECORD_BYTES, "a screen layout");
        SB(rec + LAYOUT_ITEM_COUNT.off, count);
        SW(rec + LAYOUT_ITEMS.off, items);
        for (uint32_t c = 0; c < 3; c++) SB(rec + 44 + c, 0xFF);
        t.push_back(rec);
    }
    return t;
}

// The identity in 4.12 as nine halfwords in bytes, then zero bytes to `bytes`.
std::vector<uint32_t> identity_bytes(uint32_t bytes) {
    std::vector<uint32_t> t(bytes, 0);
    for (uint32_t k = 0; k < 3; k++) {
        t[2 * (4 * k)] = 0x00;
        t[2 * (4 * k) + 1] = 0x10; // 4096
    }
    return t;
}

} // namespace

entries world_entries() {
    return {
        // Frame manager.
        zero("frame_present_index"),
        zero("frame_display_index"),
        custom("packet_buffer_words",
               [](const manifest_item& it) {
                   SW(it.addr, PACKET_BUFFER_0);
                   SW(it.addr + 4, PACKET_BUFFER_1);
               }),
        custom("ordering_table_words",
               [](const manifest_item& it) {
                   SW(it.addr, ORDERING_TABLE_0);
                   SW(it.addr + 4, ORDERING_TABLE_1);
               }),
        custom("level_clear_names",
               [](const manifest_item& it) {
                   static const char* const names[5] = {"SEA", "SKY", "CAVE", "NIGHT", "SNOW"}; // test-made
                   for (uint32_t n = 0; n < 5; n++)
                       for (uint32_t i = 0; names[n][i]; i++) SB(it.addr + 8 * n + i, (uint8_t)names[n][i]);
               }),
        zero("pause_byte"),
        text("view_debug_format", "%d"),
        made("light_colour_defaults", [](const manifest_item&) { return identity_bytes(32); }),
        made("light_matrix_defaults", [](const manifest_item&) { return identity_bytes(32); }),
        made("view_defaults", [](const manifest_item&) { return identity_bytes(32); }), // no translation
        text("stop_flipping_message", "flip wait\n"),

        // Widget toolkit (test-made texts, codes, fonts and layouts).
        made("code_mode_table",
             [](const manifest_item&) {
                 static const char* const codes[10] = {"11223344", "12341234", "21436587", "33445566", "44332211",
                                                       "56565656", "61616161", "13572468", "24682468", "65432165"};
                 std::vector<uint32_t> t;
                 for (const char* c : codes) t.push_back(place_string(c));
                 return t;
             }),
        // Group 0 without pairs (its last entry index -1).
        custom("char_pair_groups",
               [](const manifest_item& it) {
                   SW(it.addr, place_words({0, 0}, "the character pairs of group 0"));
                   SH(it.addr + 4, 0xFFFF);
               }),
        zero("car_code_string_word"),
        zero("car_code_car_name_word"),
        zero("char_pair_highest_group"),
        text("menu_text_name_format", "%s.TXT"),
        text("second_text_name_format", "%s.DAT"),
        text("race_settings_name_format", "RACESET.BIN"),
        zero("menu_item_table_a"), // no scrolling items
        zero("menu_item_table_b"),
        zero("menu_step_clock"),
        zero("menu_pulse_clock"),
        zero("pad_latch_table"),
        made("menu_font_charset",
             [](const manifest_item& it) {
                 std::string s = " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,:;!?'\"-+()/%&#*^][=<>_@$abcdefghijkl";
                 s.resize(it.count, ' ');
                 return std::vector<uint32_t>(s.begin(), s.end());
             }),
        text("menu_font_name", "MENUFNT"),
        made("menu_layout_table", [](const manifest_item&) { return layouts(); }),
        zero("menu_tickers"), // no help lines
        zero("menu_model_count"),
        text("menu_model_empty_name", ""),
        zero("preview_scale"),
        zero("preview_target_scale"),
        zero("preview_spin"),
        zero("preview_rest_angle"),
        zero("preview_hold"),
        text("turntable_model_name", "SHOW"),
        zero("menu_pulse_phase"),
        text("menu_empty_text", ""),
        text("symbol_name_caret", "CARET"),
        text("symbol_name_hash", "HASH"),
        text("symbol_name_percent", "PCT"),
        text("symbol_name_bracket", "BRKT"),
        text("symbol_name_star", "STAR"),

        // World drawing (test-made names and places in VRAM).
        zero("effect_scale_distance"),
        text("level_name_format", "%s%d"),
        text("level_data_variant_format", "%sV.DAT"),
        text("level_data_format", "%s.DAT"),
        text("level_image_format", "%s.TIM"),
        text("distant_data_format", "%sD.DAT"),
        text("distant_image_format", "%sD.TIM"),
        words("palette_rect_template", {0, 0, 8, 1}),
        text("image_missing_format", "falta %s\n"),
        text("image_no_heap_message", "sin memoria\n"),
        text("image_short_read_message", "lectura corta\n"),
        made("sprite_attributes",
             [](const manifest_item&) {
                 std::vector<uint32_t> t;
                 for (uint32_t s = 0; s < 24; s++) {
                     t.push_back((480u + s) << 6); // a palette row of its own
                     t.push_back(0x0008u + s % 8); // texture pages 8..15
                 }
                 return t;
             }),
        zero("sprite_semi_modes"),
        text("level_image_name", "EFECTOS.TIM"),
        text("background_name_format", "%s.TIM"), // the names in the directory have at most 12 characters
        text("background_missing_format", "no hay %s\n"),
        text("background_no_heap_message", "sin memoria para el fondo\n"),
        text("background_short_read_message", "fondo incompleto\n"),
        text("model_check_format", "modelo\n"),
        made("race_font_positions",
             [](const manifest_item&) {
                 std::vector<uint32_t> t;
                 for (uint32_t s = 0; s < 4; s++) t.push_back(640 + 64 * s); // pixel x
                 for (uint32_t s = 0; s < 4; s++) t.push_back(256);          // pixel y
                 for (uint32_t s = 0; s < 4; s++) t.push_back(0);            // palette x
                 for (uint32_t s = 0; s < 4; s++) t.push_back(500 + s);      // palette y
                 return t;
             }),
        words("zoom_icon_uv", {0, 0, 64, 0, 128, 0, 192, 0}),
        text("font_name_format", "%s.FNT"),
        zero("near_quad_gate"),
        made("showcase_positions",
             [](const manifest_item&) {
                 std::vector<uint32_t> t;
                 for (uint32_t i = 0; i < 7; i++) {
                     t.push_back(512 + 64 * i);
                     t.push_back(0);
                 }
                 return t;
             }),
        text("showcase_texture_name", "SHOW.TEX"),
        text("showcase_model_name", "SHOW.MOD"),
    };
}

} // namespace disc

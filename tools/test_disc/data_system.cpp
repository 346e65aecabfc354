// The game's system core, input and saves on the test-made disc. The dispatch tables take the
// entries their services' descriptions list; which logical button or value kind takes which
// entry, the texts and the password's tables are the game's own and test-made here (each
// group says so).
#include <cmath>
#include <cstdio>
#include <string>

#include "runtime/guest/guest.h"
#include "tools/test_disc/disc_parts.h"

namespace disc {
namespace {

// Test-made controls: logical buttons 0..7 on the first button byte (bit k), 8..13 on the
// second (bit k - 8); the menu buttons 14..27 as a pad's menus place them.
struct control {
    bool second; // on the second button byte
    uint32_t bit;
};
control control_of(uint32_t k) {
    static const control menu[14] = {
        {false, 4}, {false, 6}, {false, 7}, {false, 5}, // up, down, left, right
        {true, 6},  {true, 5},                          // confirm (cross), back (circle)
        {true, 4},  {true, 7},  {true, 2}, {true, 3}, {true, 0}, {true, 1}, // the six code buttons
        {false, 3}, {false, 0},                         // start, select
    };
    if (k < 8) return {false, k};
    if (k < 14) return {true, k - 8};
    return menu[k - 14];
}

std::vector<uint32_t> per_button(uint32_t n, uint32_t first, uint32_t second) {
    std::vector<uint32_t> t;
    for (uint32_t k = 0; k < n; k++) t.push_back(control_of(k).second ? second : first);
    return t;
}

// The square root table by its rule: entry i = sqrt(i) in units of 1/1024.
std::vector<uint32_t> square_roots(const manifest_item& it) {
    std::vector<uint32_t> t;
    for (uint32_t i = 0; i < it.count; i++) {
        // The integer root of i * 2^20, rounded to nearest.
        uint64_t v = (uint64_t)i << 20, r = 0;
        while ((r + 1) * (r + 1) <= v) r++;
        if (v - r * r > r) r++;
        t.push_back((uint32_t)r & 0xFFFFu);
    }
    return t;
}

} // namespace

entries system_entries() {
    return {
        // Input. Every controller absent at start; both players on map 0; no vibration test.
        zero("last_pad_status"),
        words("button_map_select", {0, 0}),
        zero("actuator_presence_previous"),
        zero("actuator_presence_current"),
        zero("vibration_test_start"),
        zero("vibration_test_checked"),
        zero("vibration_test_running"),
        // Test-made: the analogue bytes A0..A5 in receive order after the two button bytes.
        words("analogue_offsets_pad", {4, 5, 6, 7, 8, 9}),
        words("analogue_offsets_twist", {4, 5, 6, 7, 8, 9}),
        // Test-made: both response curves straight lines through seven points.
        words("response_curve_b", {0, 0, 42, 42, 85, 85, 128, 128, 170, 170, 213, 213, 255, 255}),
        words("response_curve_a", {0, 0, 42, 42, 85, 85, 128, 128, 170, 170, 213, 213, 255, 255}),
        // Test-made: both players' actuators on motor 0 and 1 in order.
        words("actuator_map_entries", {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}),
        made("default_button_map",
             [](const manifest_item&) {
                 std::vector<uint32_t> t;
                 for (uint32_t k = 0; k < 28; k++) t.push_back(1u << control_of(k).bit);
                 t.push_back(1); // vibration on
                 return t;
             }),
        made("button_name_table",
             [](const manifest_item&) {
                 static const char* const names[16] = {"SELECT", "L3", "R3", "START", "UP", "RIGHT", "DOWN", "LEFT",
                                                       "L2", "R2", "L1", "R1", "TRIANGLE", "CIRCLE", "CROSS", "SQUARE"};
                 std::vector<uint32_t> t;
                 for (const char* n : names) t.push_back(place_string(n));
                 return t;
             }),
        words("input_word_table", {0, 0, 0}), // test-made: no words of their own
        made("button_test_dispatch", [](const manifest_item&) { return per_button(28, 0x8001AC28u, 0x8001ACD8u); }),
        made("player_button_test_dispatch",
             [](const manifest_item&) { return per_button(28, 0x8001AF28u, 0x8001AFA0u); }),
        // Each of the fourteen entries once, in the order of their description (test-made).
        words("input_reader_dispatch", {0x8001B290u, 0x8001B260u, 0x8001B320u, 0x8001B2F0u, 0x8001B1A0u, 0x8001B1D0u,
                                        0x8001B200u, 0x8001B230u, 0x8001B2C0u, 0x8001B350u, 0x8001B380u, 0x8001B3B0u,
                                        0x8001B3E0u, 0x8001B410u}),
        made("button_name_dispatch", [](const manifest_item&) { return per_button(14, 0x8001B5A8u, 0x8001B55Cu); }),
        made("button_assign_dispatch", [](const manifest_item&) { return per_button(14, 0x8001B688u, 0x8001B6CCu); }),

        // Saves. The handler tables take their listed handlers in order, the last one again
        // for the answers past the list (test-made).
        zero("scan_pending"),
        zero("scan_attempts"),
        text("listing_pattern", "*"),
        zero("status_pending"),
        zero("status_attempts"),
        zero("read_attempts"),
        zero("read_pending"),
        zero("write_attempts"),
        zero("write_pending"),
        zero("write_phase"),
        zero("continuation_attempts"),
        text("save_file_name", "BESLES-00000SKARNEL"), // test-made texts from here
        words("scan_handler_table", {0x80024E18u, 0x80024E38u, 0x80024EF4u, 0x80024EFCu, 0x80024F04u}),
        words("read_handler_table", {0x8002539Cu, 0x800253B4u, 0x800253BCu, 0x800253C4u, 0x800253CCu, 0x800253D0u}),
        words("write_handler_table", {0x8002569Cu, 0x800255D0u, 0x800255D8u, 0x800255E0u, 0x800255E8u, 0x800255E8u}),
        words("header_handler_table", {0x8002580Cu, 0x8002586Cu, 0x8002587Cu, 0x80025884u, 0x80025874u, 0x8002597Cu,
                                       0x8002597Cu, 0x8002597Cu}),
        words("data_exit_table", {0x8002592Cu, 0x8002593Cu, 0x8002594Cu, 0x8002595Cu, 0x8002596Cu, 0x8002597Cu,
                                  0x8002597Cu, 0x8002597Cu}),
        text("card_title", "SKARNEL DASHRUN TEST DISC"),
        text("bad_character_format", "no code for %c\n"),
        text("icon_missing_format", "no icon %s\n"),
        text("icon_short_message", "icon image short\n"),
        made("icon_file_names",
             [](const manifest_item&) -> std::vector<uint32_t> {
                 return {place_string("ICON1.TIM"), place_string("ICON2.TIM"), place_string("ICON3.TIM")};
             }),
        // The full-width (Shift-JIS) ranges and symbols.
        words("digit_range", {0x824F, '0'}),
        words("capital_range", {0x8260, 'A'}),
        words("small_letter_range", {0x8281, 'a'}),
        words("symbol_codes", {0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166, 0x8169, 0x816A, 0x8196,
                               0x817B, 0x8143, 0x817C, 0x8144, 0x815E, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148,
                               0x8197, 0x816D, 0x818F, 0x816E, 0x814F, 0x8151, 0x814D, 0x816F, 0x8162, 0x8170, 0x8150}),
        zero("card_slot_enabled"),
        zero("card_slot_loaded"),
        // Test-made password: cars 0..22 behind the word's bits, an alphabet without the
        // look-alike letters, 24 codes each unlocking one car, and six swaps.
        made("password_car_list",
             [](const manifest_item&) {
                 std::vector<uint32_t> t;
                 for (uint32_t c = 0; c < 23; c++) t.push_back(c);
                 t.push_back(0xFF);
                 return t;
             }),
        made("password_alphabet",
             [](const manifest_item&) {
                 std::string a = password_alphabet();
                 return std::vector<uint32_t>(a.begin(), a.end());
             }),
        made("unlock_codes",
             [](const manifest_item&) {
                 std::vector<uint32_t> t;
                 for (uint32_t i = 0; i < 24; i++) {
                     char code[8];
                     std::snprintf(code, sizeof code, "CODE%02u", i + 1);
                     t.push_back(place_string(code));
                     t.push_back(1u << i);
                     t.push_back(0);
                 }
                 return t;
             }),
        words("shuffle_pairs", {0, 5, 1, 9, 2, 7, 3, 11, 4, 8, 6, 10}),
        // By the five-bit symbols' rule: at bit offset o the next byte gives o - 3 bits.
        words("encoder_masks", {0, 0, 0, 0, 1, 3, 7, 15}),
        words("decoder_masks", {0, 0, 0, 0, 1, 3, 7, 15}),
        text("special_unlock_code", "SKARNEL"),

        // System core.
        // Both machines' states, the game's and the pause menu's, are planted together.
        custom("game_state_machine", [](const manifest_item&) { plant_states(); }),
        custom("pause_state_machine", [](const manifest_item&) {}),
        text("main_package_name", "MAIN"),
        text("fatal_error_format", "%s\n"),
        text("closing_message", "fin del juego\n"),
        zero("package_table_read_flag"),
        zero("direct_read_flag"),
        text("fs_startup_failure_format", "startup failed: %s\n"),
        text("data_file_name", "\\ZNQPSX.BIG;1"),
        text("fs_open_trace_format", "open %s\n"),
        text("fs_open_failure_format", "cannot open %s\n"),
        text("fs_table_announce_format", "table of %s\n"),
        text("fs_not_found_format", "not found: %s\n"),
        text("fs_read_failure_format", "read failed: %s\n"),
        text("fs_read_progress_format", "reading %d\n"),
        text("fs_table_format", "%d packages in %s\n"),
        text("fs_lookup_failure_format", "no file %s\n"),
        text("fs_direct_read_format", "direct read\n"),
        text("fs_direct_give_up_format", "direct gave up %d\n"),
        text("fs_direct_retry_format", "retry %d\n"),
        text("fs_status_give_up_format", "status gave up\n"),
        // The maths tables by their rules (the rounding of the nearest 1/4096).
        made("cosine_table",
             [](const manifest_item& it) {
                 std::vector<uint32_t> t;
                 for (uint32_t i = 0; i < it.count; i++)
                     t.push_back((uint32_t)std::lround(4096.0 * std::cos(i / 4096.0)) & 0xFFFFu);
                 return t;
             }),
        made("sqrt_table", square_roots),
        made("acos_table",
             [](const manifest_item& it) {
                 std::vector<uint32_t> t;
                 for (uint32_t i = 0; i < it.count; i++)
                     t.push_back((uint32_t)std::lround(4096.0 * std::acos(i / 4096.0)) & 0xFFFFu);
                 return t;
             }),
        words("axis_successor_table", {1, 2, 0}),
        words("screen_clear_rect", {0, 0, 320, 480}), // test-made: both display buffers
        text("fixed_picture_name", "LOGO.TIM"),
        text("race_load_finish_label", "after the load"),
        text("race_unload_text_1", "unloading\n"),
        text("race_unload_text_2", "unloaded\n"),
        text("loading_picture_template", "LOADING0.TIM"),
        text("menu_picture_name", "MENU.TIM"),
        text("level_package_format", "%s_%d"),
        text("menu_package_name", "SCREENS"),
        zero("race_frame_counter"),
        zero("race_loaded_flag"),
        zero("human_player_count"),
        zero("loading_picture_counter"),
    };
}

} // namespace disc

// The race's subsystems on the test-made disc: race rules, vehicles, collision, physics,
// cameras, cars and effects, HUD, computer drivers, pick-ups and the game's audio. The routine
// addresses of the jump tables are their case entries; which case takes which index, the
// texts, sounds, places in VRAM and templates are the game's own and test-made here (each
// group says so).
#include <string>

#include "runtime/guest/guest.h"
#include "tools/test_disc/disc_parts.h"

namespace disc {
namespace {

// n values from `first` in steps of `step`.
std::vector<uint32_t> ramp(uint32_t n, uint32_t first, uint32_t step = 1) {
    // The list starts empty, so a count of 0 gives an empty table, not one zero value.
    std::vector<uint32_t> t;
    // Each value is computed from the index, so the last one is first + step * (n - 1): ramp(49,
    // 100, 50) runs 100, 150 and so on to 2500. The arithmetic is unsigned 32-bit and would wrap
    // past the top instead of failing. With the default step of 1, ramp(28, 30) gives 30 to 57.
    for (uint32_t i = 0; i < n; i++) t.push_back(first + step * i);
    return t;
}

// n places (x, y) from (x, y) in steps of dx, dy.
std::vector<uint32_t> places(uint32_t n, uint32_t x, uint32_t y, uint32_t dx, uint32_t dy) {
    // The pairs go into one flat list, so the result holds 2 * n values, with place i at positions
    // 2 * i and 2 * i + 1.
    std::vector<uint32_t> t;
    for (uint32_t i = 0; i < n; i++) {
        // x goes in before y, and swapping the two pushes would transpose every place. For the car
        // bodies, places(6, 320, 256, 64, 0) gives x = 320, 384, 448, 512, 576, 640. One more step
        // would reach 704, which is where the shadow places begin, so changing the count or step
        // of one row means checking it against the other.
        t.push_back(x + dx * i);
        // A dy of 0, as both callers pass, keeps every place on the same row; y is still written
        // each time because the pairs must stay complete.
        t.push_back(y + dy * i);
    }
    return t;
}

} // namespace

// Builds the list afresh on each call, one entry per named item, grouped by manifest. The builder
// lambdas capture nothing, so they stay usable after this function returns. None of them reads the
// manifest item it is given: the table lengths are written out here by hand, and a change of an
// item's count has to be repeated in its builder. Tables of several fields per record are returned
// flat, so their builders also fix the record size and the field offsets.
entries race_entries() {
    return {
        // game_ai.manifest
        zero("route_mirror"),
        text("ai_track_name", "oval"),
        text("route_name_format_named", "%s.lin"),
        text("route_name_format", "%s%d.lin"),
        // game_audio.manifest
        text("bank_header_format", "%s.VH"),
        text("bank_sample_format", "%s.VB"),
        made("effect_source_table",
             [](const manifest_item&) {
                 // Test-made: effect e plays tone e % 8 of program e % 4 at note 60; every effect id 0..60 once.
                 std::vector<uint32_t> t;
                 // The bound counts records, not values: 61 effects of four values make 244
                 // entries. The ids are dense from 0, so record e starts at position 4 * e.
                 for (uint32_t e = 0; e < 61; e++) {
                     // Tone, program, note and id must be pushed in this order, since position
                     // alone tells the fields apart. Effect 13 becomes 5, 1, 60, 13.
                     t.push_back(e % 8);
                     // Because 4 divides 8, the program follows from the tone: tone 5 always comes
                     // with program 1. The table therefore uses eight tone and program pairs, not
                     // 32, and effects eight apart, such as 5 and 13, share one.
                     t.push_back(e % 4);
                     t.push_back(60);
                     // The id is the one field that differs in every record; the other three
                     // repeat after eight effects.
                     t.push_back(e);
                 }
                 return t;
             }),
        made("bank_set_names",
             [](const manifest_item&) {
                 // Holds one word per name, the value place_string returns, and not the characters
                 // themselves.
                 std::vector<uint32_t> t;
                 // The strings are placed inside the lambda, so this happens when the builder runs
                 // and would happen again on a second run. List order is table order: MENU1 lands
                 // at index 0 and MENU6 at index 5.
                 for (const char* n : {"MENU1", "MENU2", "MENU3", "MENU4", "MENU5", "MENU6"}) t.push_back(place_string(n));
                 return t;
             }),
        text("menu_effects_bank_name", "MENUFX"),
        text("bank_missing_header_message", "no header %s\n"),
        text("bank_header_heap_message", "no header block %s\n"),
        text("bank_header_short_message", "header short %s\n"),
        text("bank_missing_samples_message", "no samples %s\n"),
        text("bank_samples_heap_message", "no sample block %s\n"),
        text("bank_samples_short_message", "samples short %s\n"),
        text("bank_open_refused_message", "open refused %s\n"),
        text("bank_transfer_refused_message", "xfer refused %s\n"),
        text("preview_open_message", "preview open refused\n"),
        text("preview_transfer_message", "preview transfer refused\n"),
        words("announcer_voices", {20, 21}), // test-made: the voices above the race's
        made("engine_template",
             [](const manifest_item&) {
                 // Test-made: template t named ENGt, on sound set t % 22, the range 0..8000.
                 std::vector<uint32_t> t(1176, 0);
                 // 42 records of 28 values fill the 1176 exactly; the last starts at 1148 and ends
                 // at 1175. Raising this bound without enlarging the vector would write past its
                 // end.
                 for (uint32_t e = 0; e < 42; e++) {
                     std::string n = "ENG" + std::to_string(e);
                     // Each element stands for one byte, so the name is spread over one element
                     // per character. The longest, such as ENG41, takes five, and the zero fill
                     // behind it ends the string well before offset 16. There is no length check
                     // here, so a longer prefix must still leave room for that zero.
                     for (size_t i = 0; i < n.size(); i++) t[28 * e + i] = (uint8_t)n[i];
                     // There are 22 sound sets for 42 templates, so the remainder wraps: template
                     // 21 uses set 21, template 22 uses set 0 again and template 41 uses set 19.
                     // This keeps every number within the sets built by engine_sound_set.
                     t[28 * e + 16] = e % 22;
                     // The upper limit is split low byte first: 8000 is 0x1F40, so offset 20 gets
                     // 0x40 and offset 21 gets 0x1F. The range's 0 comes from the zero fill and
                     // needs no store.
                     t[28 * e + 20] = 8000 & 0xFF;
                     t[28 * e + 21] = 8000 >> 8;
                 }
                 return t;
             }),
        made("engine_sound_set",
             [](const manifest_item&) {
                 // Test-made: set s plays bank ENGINEs at note 60 from pitch 0x800 to 0x2000.
                 std::vector<uint32_t> t(484, 0);
                 // The number 22 plays two parts in this table: there are 22 sets and each record
                 // is 22 bytes long, giving 484. The bound here is the set count, while the
                 // multiplier in the index expressions is the record size, so changing one does
                 // not mean changing the other.
                 for (uint32_t s = 0; s < 22; s++) {
                     std::string n = "ENGINE" + std::to_string(s);
                     // The limit of 12 keeps a name from running into the note at offset 12. The
                     // longest name, ENGINE21, has eight characters, so nothing is cut and zeros
                     // follow it; a name of exactly 12 would have no zero behind it inside its
                     // field.
                     for (size_t i = 0; i < n.size() && i < 12; i++) t[22 * s + i] = (uint8_t)n[i];
                     t[22 * s + 12] = 60;
                     // Both pitches are stored low byte first: 0x00, 0x08 for 0x800 and 0x00, 0x20
                     // for 0x2000. The two stores of 0x00 write what the fill already holds but
                     // show the full pair.
                     t[22 * s + 14] = 0x00;
                     t[22 * s + 15] = 0x08;
                     t[22 * s + 16] = 0x00;
                     t[22 * s + 17] = 0x20;
                 }
                 return t;
             }),
        zero("reverb_depth_level"),
        words("loop_a_voices", {16, 17}), // test-made voices
        words("loop_b_voices", {18, 19}),
        zero("loop_a_effect16"),
        zero("loop_a_effect23"),
        text("emitter_full_message", "no free emitter\n"),
        words("emitter_case_table", {0x80016F6Cu, 0x80016F94u, 0x80016FC4u, 0x80016FF4u, 0x80017024u, 0x80017054u, 0x80017054u}), // test-made order
        words("song_byte_table", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), // test-made
        text("race_effects_bank_alt", "RACEFX2"),
        text("race_variant_text", "VAR"),
        text("race_effects_bank", "RACEFX"),
        text("race_bank_format", "%s%d"),
        text("numbered_bank_format", "NUM%d"),
        text("race_engine_message", "no engine %s\n"),
        zero("race_bank_loaded"),
        zero("race_sound_source_count"),
        zero("race_sound_source_list"),
        made("surface_sound_pairs", [](const manifest_item&) { return ramp(28, 30); }), // test-made sounds 30..57
        made("contact_sound_pairs", [](const manifest_item&) { return ramp(28, 60); }), // test-made sounds 60..87
        // game_cameras.manifest
        words("camera_range_table", {4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000}), // test-made
        zero("camera_styles_one_view"), // test-made: every style the first mode at distance 0
        zero("camera_styles_two_views"),
        zero("camera_styles_no_human"),
        words("camera_mode_jump_table", {0x80036C88u, 0x80036F20u, 0x80039320u, 0x80039360u, 0x80039A70u}), // in the modes' order (test-made)
        zero("camera_style_count_no_human"),
        zero("camera_style_count_human"),
        // game_cars.manifest
        zero("car_effect_flags"),
        made("car_body_image_places", [](const manifest_item&) { return places(6, 320, 256, 64, 0); }), // test-made VRAM places from here
        made("car_shadow_image_places", [](const manifest_item&) { return places(6, 704, 256, 16, 0); }),
        // The car's files as the game's package names them (pack .car, body .tim, shadow .shd).
        text("car_body_name_format", "%s.tim"),
        text("car_pack_name_format", "%s.car"),
        text("car_shadow_name_format", "%s.shd"),
        text("car_lod_trace_middle", "middle %s\n"),
        text("car_lod_trace_far", "far %s\n"),
        text("car_lod_trace_near", "near %s\n"),
        text("car_attachment_trace", "lists %s\n"),
        words("preview_slot_places", {320, 0, 320, 64}),
        words("front_body_image_places", {512, 256, 576, 256}),
        text("front_model_name_format", "%sm.mdl"),
        text("front_bank_name_format", "%sk.bnk"),
        text("front_samples_name_format", "%ss.smp"),
        text("front_status_error_format", "status errors\n"),
        text("front_read_failure_format", "cannot read %s\n"),
        text("preview_pack_name", "carpre.pak"),
        text("header_pack_name", "carhd.pk"),
        text("header_pack_bad_magic", "bad header record\n"),
        zero("screen_flash_levels"),
        zero("trail_report_count"),
        zero("trail_report_frame"),
        zero("batched_origin_taken"),
        zero("sprite_size_bias"),
        zero("effect_spare_word_a"),
        zero("effect_spare_word_b"),
        zero("effect_spare_half"),
        words("streak_uvs", {0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 16, 0, 16, 0, 16, 0}), // test-made templates from here
        words("shadow_columns", {0, 16, 32, 48, 64, 80}),
        zero("beam_corners"),
        zero("beam_vertices"),
        words("beam_indices", {0, 1, 2, 3, 2, 3, 4, 5, 0, 1, 4, 5}),
        zero("wide_beam_vertices"),
        words("wide_beam_indices", {0, 1, 2, 3, 2, 3, 4, 5, 0, 1, 4, 5, 6, 7, 8, 9, 8, 9, 10, 11, 6, 7, 10, 11}),
        zero("streak_vertices"),
        words("streak_indices", {0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7}),
        zero("jet_corners"),
        zero("shadow_table"), // no widening, shortening or shift
        zero("jet_table"),
        words("effect_pool_list", {0, 1, 2, 3}), // test-made order
        zero("burst_view_offsets"),
        zero("sprite_templates"),
        zero("batched_template"),
        zero("spark_template"),
        zero("burst_template"),
        made("effect_colours", [](const manifest_item&) { return ramp(32, 0x40); }), // test-made greys
        made("smoke_colour_index", [](const manifest_item&) { return ramp(16, 0, 4); }),
        made("quad_colour_index", [](const manifest_item&) { return ramp(16, 0, 8); }),
        made("burst_u_offsets", [](const manifest_item&) { return ramp(20, 0, 16); }),
        // game_collision.manifest
        text("collision_file_format", "%s%d.col"),
        made("kind_pair_table", [](const manifest_item&) { return std::vector<uint32_t>(49, 1); }), // every pair tested (test-made)
        // game_hud.manifest
        zero("hud_player_state"),
        zero("hud_time_allowance"),
        zero("hud_player_flags"),
        zero("hud_player_alt_flags"),
        zero("hud_layout_toggle"),
        zero("hud_score_race"),
        zero("hud_timed_race"),
        zero("hud_player_actor"),
        zero("hud_player_count"),
        zero("hud_racer_count"),
        zero("hud_lap_total"),
        zero("hud_results_mode"),
        zero("frame_rate_flag"),
        words("frame_rate_reset", {1}),
        zero("hud_message_records"),
        zero("hud_charge_records"),
        made("gauge_segment_rows", [](const manifest_item&) { return ramp(20, 0, 4); }), // test-made
        made("gauge_segment_colours", [](const manifest_item&) { return ramp(30, 0x20, 8); }),
        text("hud_font_name_0", "HUDTEXT"),
        text("hud_number_format", "%d"),
        text("hud_pair_format", "%d/%d"),
        text("results_caption_format", "POS"),
        text("results_text_format", "%s"),
        words("stunt_line_order", {0, 1, 2}),
        text("stunt_score_format", "%d %s"),
        text("stunt_units_format", "x%d %s"),
        text("frame_rate_format", "%d FPS"),
        text("hud_font_name_1", "HUDPANEL"),
        text("hud_font_name_2_single", "GAUGE1"),
        text("hud_font_name_2_split", "GAUGE2"),
        text("hud_time_format", "%d:%02d.%d%d"),
        text("results_no_time_text", "--:--.--"),
        made("digit_font_table",
             [](const manifest_item&) {
                 // Test-made: the digits and the colon take the ten digit cases and the colon case, every other character the case that keeps it.
                 std::vector<uint32_t> t(27, 0x800621DCu);
                 // The table is indexed by character code less 32, so its 27 slots cover the space
                 // (32) up to the colon (58). Digit 0 goes to slot 16 and digit 9 to slot 25. The
                 // digit cases lie 8 bytes apart, so 9 takes 0x8006216C + 72 = 0x800621B4.
                 for (uint32_t d = 0; d < 10; d++) t[48 - 32 + d] = 0x8006216Cu + 8 * d;
                 // The colon has slot 26, the last one. Slots 0 to 15, the space up to the slash,
                 // keep the address the vector was filled with.
                 t[58 - 32] = 0x800621BCu;
                 return t;
             }),
        // hud_borrowed.manifest
        // game_physics.manifest
        words("surface_grip_table", {100, 100, 90, 80, 70, 60, 50, 100, 100, 100, 100, 100, 100, 100, 100, 100}), // test-made
        // pickups.manifest
        zero("pickup_instances"),
        zero("pickup_instance_count"),
        zero("pickups_ready"),
        zero("pickup_unlock_car"),
        words("pickup_unlock_taken", {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}),
        text("pickup_name_random", "random"), // test-made names from here
        text("pickup_name_1", "turbo"),
        text("pickup_name_2", "brakes"),
        text("pickup_name_4", "gyro"),
        text("pickup_name_5", "sticky"),
        text("pickup_name_7", "ghost"),
        text("pickup_name_8", "boing"),
        text("pickup_name_9", "steel"),
        text("pickup_name_10", "rubber"),
        text("pickup_name_12", "mirror"),
        text("pickup_name_11", "4x4"),
        text("pickup_random_excluded_1", "mirror"),
        text("pickup_random_excluded_2", "decoy"),
        text("pickup_name_3", "grip"),
        text("pickup_type_file_format", "%s.PUP"),
        text("pickup_missing_file_format", "no type file %s\n"),
        text("pickup_short_read_format", "short type file %s\n"),
        made("unlock_car_table_a", [](const manifest_item&) { return ramp(12, 23); }), // test-made cars
        made("unlock_car_table_b", [](const manifest_item&) { return ramp(12, 23); }),
        zero("prop_infos"),
        // track_animations.manifest
        zero("track_animation_count"),
        zero("track_animation_array"),
        zero("track_animation_last_tick"),
        // game_race.manifest
        zero("race_previous_frame_time"),
        zero("race_tick_time"),
        zero("race_start_frame_clock"),
        zero("race_human_count"),
        zero("race_timed_flag"),
        zero("race_timed_length"),
        zero("race_result_byte"),
        zero("race_phase_byte"),
        zero("race_cleared_word"),
        zero("vibration_pulse_timers"),
        zero("race_clock"),
        zero("race_clock_at_start"),
        zero("race_setup_byte_copy"),
        zero("race_laps"),
        zero("race_gate_count"),
        zero("race_lap_length"),
        zero("race_single_lap_timing"),
        zero("race_timed"),
        zero("race_gates_only"),
        text("race_print_format", "%s: %d KB\n"),
        text("race_step_label_1", "hud started"),
        text("race_step_label_2", "race audio"),
        text("race_step_label_3", "level load"),
        text("race_step_label_4", "animations"),
        text("race_step_label_5", "racing line"),
        text("race_step_label_6", "vibration"),
        text("race_step_label_7", "collision"),
        text("race_step_label_8", "race display"),
        text("race_step_label_9", "computer cars"),
        text("race_step_label_10", "car places"),
        text("race_step_label_11", "cameras"),
        text("race_step_label_12", "trackside props"),
        text("race_step_label_13", "pick-ups"),
        text("race_step_label_14", "race rules"),
        text("race_step_label_15", "loose bodies"),
        text("race_step_label_16", "replay recorder"),
        text("race_step_label_17", "sources"),
        text("race_step_label_18", "sound sources"),
        made("stunt_priority_table", [](const manifest_item&) { return ramp(52, 1); }), // test-made stunt tables
        made("stunt_bonus_table", [](const manifest_item&) { return std::vector<uint32_t>(52, 1); }),
        made("stunt_score_table", [](const manifest_item&) { return ramp(49, 100, 50); }),
        made("stunt_text_table",
             [](const manifest_item&) {
                 // 49 records of 14 values make 686, the same 49 that stunt_score_table has, so
                 // one stunt number indexes both. Whatever the loop leaves alone stays 0.
                 std::vector<uint32_t> t(686, 0);
                 for (uint32_t s = 0; s < 49; s++) {
                     t[14 * s] = 1;          // one wording
                     t[14 * s + 2] = 100 + s; // its line
                 }
                 return t;
             }),
        made("stunt_combination_table",
             [](const manifest_item&) {
                 // Test-made: level indices 1..14 take the fourteen stunt cases in order, the others none.
                 static const uint32_t cases[14] = {0x800809CCu, 0x80080A2Cu, 0x800809FCu, 0x80080A5Cu, 0x80080A8Cu,
                                                    0x80080ABCu, 0x80080AECu, 0x80080B1Cu, 0x80080B4Cu, 0x80080BACu,
                                                    0x80080B7Cu, 0x80080BDCu, 0x80080C0Cu, 0x80080C3Cu};
                 // Filling with the address for no stunt first means each of the 27 slots holds a
                 // valid case, including those the loop below does not reach.
                 std::vector<uint32_t> t(27, 0x80080D00u);
                 // The shift by one leaves slot 0 on the default, and slots 15 to 26 keep it as
                 // well. The addresses are not in ascending order, for instance 0x80080BAC goes to
                 // slot 10 and 0x80080B7C to slot 11, so sorting the list would change which stunt
                 // a level index selects.
                 for (uint32_t i = 0; i < 14; i++) t[i + 1] = cases[i];
                 return t;
             }),
        words("stunt_slot_template", {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}),
        text("stunt_text_format", "<%s>"),
        // game_vehicle.manifest
        made("surface_sound_priority", [](const manifest_item&) { return ramp(16, 1); }), // test-made
        made("surface_vibration_strength", [](const manifest_item&) { return ramp(16, 0, 8); }),
        text("actor_setup_format", "car %d\n"),
    };
}

} // namespace disc

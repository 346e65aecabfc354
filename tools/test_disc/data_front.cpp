// The front end's data on the test-made disc. Texts, cups and points are the game's own and
// test-made here.
#include "runtime/guest/guest.h"
#include "tools/test_disc/disc_parts.h"

namespace disc {

entries front_entries() {
    return {
        zero("save_block_pointer"), // no save installed at start
        zero("idle_stamp"),
        text("car_text_name_format", "%s.TXT"),
        text("name_number_format", "%s %d"),
        text("placeholder_text", "-"),
        text("slot_caption_format", "%s:%d"),
        text("menu_text_name", "MENU"),
        text("car_text_name", "CARS"),
        text("backdrop_name_format", "%s%d"),
        text("start_prompt_backdrop", "PRESS"),
        zero("front_end_sample_flag"),
        zero("selected_song"),
        words("track_variant_table", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), // every choice offered
        zero("cup_won_flag"),
        words("cup_point_values", {10, 6, 4, 2, 1}),
        // Three cups ended by -1: cup 0 two races on the track the disc holds (test-made, a short
        // cup for the whole-game runs), cups 1 and 2 four races over the other track choices.
        words("cup_track_table", {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 4, 7, 10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  2, 5, 8, 11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
        custom("busy_message_texts",
               [](const manifest_item& it) {
                   static const char* const rows[6] = {"CHECKING", "MEMORY CARD", "IN SLOT", "DO NOT REMOVE",
                                                       "THE CARD", "PLEASE WAIT"};
                   for (uint32_t r = 0; r < 6; r++)
                       for (uint32_t i = 0; rows[r][i]; i++) SB(it.addr + 16 * r + i, (uint8_t)rows[r][i]);
               }),
        text("intro_page_line", "MEMORY CARD"),
        text("card_back_choice", "BACK"),
        text("card_error_line", "CARD ERROR"),
        text("card_error_hint", "CHECK CARD"),
        text("card_missing_line", "NO CARD"),
        text("scan_page_title", "SCANNING"),
        text("scan_page_line_2", "LOOKING FOR"),
        text("scan_page_line_3", "SAVED GAMES"),
        text("slot_number_format", "SLOT %d"),
        text("rescan_page_title", "SCANNING AGAIN"),
        text("prompt_line_1", "ARE YOU"),
        text("prompt_line_2", "SURE YOU WANT"),
        text("prompt_line_3", "TO GO ON"),
        text("prompt_line_4", "NOW"),
    };
}

} // namespace disc

// The menus' data on the test-made disc: the main menu and the two-player set-up, the race
// set-up and pause menu, the options screens and cup mode. Tables of code addresses take the
// entries their descriptions name; names, formats, captions and places are the game's own and
// test-made here (short texts that fit their rooms). Several of the executable's strings are
// shared between screens; each is planted once, under the name its manifest gives it.
#include <string>
#include <utility>
#include <vector>

#include "runtime/guest/guest.h"
#include "tools/test_disc/disc_parts.h"

namespace disc {

namespace {

// Texts at offsets inside one item (a block of fixed-room lines).
entry texts_at(const std::string& name, std::vector<std::pair<uint32_t, std::string>> lines) {
    return custom(name, [lines](const manifest_item& it) {
        for (const auto& [at, s] : lines) {
            if (at + s.size() + 1 > it.count) {
                problem(it.name + " does not hold the text \"" + s + "\" at +" + std::to_string(at));
                continue;
            }
            for (uint32_t i = 0; i < s.size(); i++) SB(it.addr + at + i, (uint8_t)s[i]);
            SB(it.addr + at + (uint32_t)s.size(), 0);
        }
    });
}

// A table of names: a word per name, each naming a text in the arena.
entry names(const std::string& name, std::vector<std::string> list) {
    return made(name, [list](const manifest_item&) {
        std::vector<uint32_t> w;
        for (const std::string& s : list) w.push_back(place_string(s));
        return w;
    });
}

std::vector<std::string> numbered(const std::string& head, uint32_t n) {
    std::vector<std::string> v;
    for (uint32_t i = 0; i < n; i++) v.push_back(head + std::to_string(i));
    return v;
}

// The case routines of the menus' steps.
constexpr uint32_t HIGHLIGHT_CASES[6] = {0x8008CD14u, 0x8008CD34u, 0x8008CD40u, 0x8008CD4Cu, 0x8008CD6Cu, 0x8008CD78u};
constexpr uint32_t MENU_MASKS_BOTH = 0x8008D2F0u, MENU_MASKS_FIRST = 0x8008D2FCu, MENU_MASKS_KEPT = 0x8008D300u;
constexpr uint32_t RACE_CASES[5] = {0x8008D984u, 0x8008D994u, 0x8008D9A4u, 0x8008D9B4u, 0x8008D9C4u};
constexpr uint32_t CONFIRM_CASES[5] = {0x8008DA78u, 0x8008DA88u, 0x8008DA98u, 0x8008DAA8u, 0x8008DAB8u};
constexpr uint32_t CUP_INPUT_CONFIRM = 0x8008E588u, CUP_INPUT_KEEP = 0x8008E58Cu;
constexpr uint32_t CUP_CONFIRM_CASES[5] = {0x8008F0C4u, 0x8008F0D4u, 0x8008F0E4u, 0x8008F0F4u, 0x8008F108u};
constexpr uint32_t ARROW_ENTRIES[6] = {0x80092800u, 0x80092828u, 0x80092850u, 0x80092878u, 0x800928A0u, 0x800928C8u};
constexpr uint32_t OPTIONS_MASK_STEREO = 0x80092C24u, OPTIONS_MASK_CONFIRM = 0x80092C4Cu, OPTIONS_MASK_SIDES = 0x80092C54u;

// The pause menu's five page layouts: 32-byte records with no captions and no items
// (test-made: the pages' lines are the game's own).
std::vector<uint32_t> pause_pages() {
    std::vector<uint32_t> w;
    for (uint32_t k = 0; k < 5; k++) w.push_back(place(32, "a pause page layout"));
    return w;
}

} // namespace

entries menu_entries() {
    return {
        // The main menu.
        zero("main_menu_row"),
        zero("loadsave_choice"),
        words("loadsave_caption_lines", {120, 121, 122}), // test-made lines of the front-end text
        names("row_arrow_names", {"LARROW", "RARROW"}),
        text("main_menu_backdrop", "MENUBG"),
        text("track_model_name", "TRACK"),
        zero("held_sideways"),
        zero("input_order"),
        words("main_menu_highlight_cases", std::vector<uint32_t>(HIGHLIGHT_CASES, HIGHLIGHT_CASES + 6)),
        // The race and car rows take both players' confirm, the load/save and options rows the
        // first player's, the track and game-mode rows keep the mask.
        words("main_menu_mask_cases",
              {MENU_MASKS_BOTH, MENU_MASKS_BOTH, MENU_MASKS_KEPT, MENU_MASKS_FIRST, MENU_MASKS_FIRST, MENU_MASKS_KEPT}),
        words("race_action_cases", std::vector<uint32_t>(RACE_CASES, RACE_CASES + 5)),
        words("confirm_race_cases", std::vector<uint32_t>(CONFIRM_CASES, CONFIRM_CASES + 5)),
        names("track_caption_table", numbered("TRACK ", 12)), // test-made captions
        // The two-player set-up.
        text("setup_backdrop_one", "SETUP1"),
        text("setup_backdrop_two", "SETUP2"),
        zero("setup_hold_repeat"),
        zero("setup_input_order"),
        zero("placeholder_angles"),
        text("placeholder_model_name", "PLACE"),

        // The race set-up's tables (test-made titles, gate counts and opponents).
        names("track_title_table", {"COAST", "CANYON", "CITY", "PEAKS"}),
        words("track_choice_bytes", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), // test-made: every track one lap line
        text("cup_two_first_opponent", "OPPONENT1"),
        text("cup_two_second_opponent", "OPPONENT2"),
        text("cup_two_suffix_format", " II"),
        text("showcase_backdrop_name", "SHOWBG"),
        // The pause menu.
        zero("pause_latch_table"),
        zero("pause_flyin_clock"),
        zero("pause_start_released"),
        zero("pause_lr_state"),
        text("pause_percent_format", "%d%%"),
        zero("pause_repeat_counters"),
        made("pause_page_table", [](const manifest_item&) { return pause_pages(); }),

        // The options screen.
        zero("options_cursor"),
        text("options_backdrop_name", "OPTBG"),
        names("options_arrow_names", {"LARROW", "RARROW"}),
        // Rows 0..3 have their own arrow places, rows 4..6 share the sixth, rows 7 and 8 the fifth.
        words("options_arrow_cases", {ARROW_ENTRIES[0], ARROW_ENTRIES[1], ARROW_ENTRIES[2], ARROW_ENTRIES[3],
                                      ARROW_ENTRIES[5], ARROW_ENTRIES[5], ARROW_ENTRIES[5], ARROW_ENTRIES[4],
                                      ARROW_ENTRIES[4]}),
        words("options_mask_cases", {OPTIONS_MASK_STEREO, OPTIONS_MASK_CONFIRM, OPTIONS_MASK_CONFIRM,
                                     OPTIONS_MASK_CONFIRM, OPTIONS_MASK_SIDES, OPTIONS_MASK_SIDES}),
        // The picture screen.
        zero("picture_page"),
        text("picture_backdrop_format_0", "PICA%d"),
        text("picture_backdrop_format_1", "PICB%d"),
        // The controller screen (test-made names and models).
        text("controls_backdrop_name", "CTRLBG"),
        zero("pad_presence_previous"), // test-made start: no pad seen
        text("vibration_row_label", "VIBRATION"),
        text("vibration_on_model", "VIBON"),
        text("vibration_off_model", "VIBOFF"),
        names("scroll_arrow_models", {"UPARROW", "DNARROW"}),
        names("button_model_pairs",
              {"UP", "MUP", "DOWN", "MDOWN", "LEFT", "MLEFT", "RIGHT", "MRIGHT", "CROSS", "MCROSS", "CIRCLE", "MCIRCLE",
               "SQUARE", "MSQUARE", "TRIANGLE", "MTRIANGLE", "L1", "ML1", "L2", "ML2", "R1", "MR1", "R2", "MR2",
               "START", "MSTART", "SELECT", "MSELECT"}),
        // No action shares its button with another (-1 everywhere).
        words("action_share_table", std::vector<uint32_t>(13, 0xFF)),
        // The memory-card and profile screens.
        words("card_page_slots", {0, 1}),
        zero("profile_taken_flag"),
        words("card_backdrop_number", {1}),
        text("card_box_text", "CHOOSE"),
        text("slot_line_text", "SLOT %d"),
        text("grid_characters_name", "GRIDCHR"),
        text("password_characters_name", "PWCHR"),
        text("grid_backdrop_name", "GRIDBG"),
        text("password_backdrop_name", "PWBG"),
        text("profile_row_format", "%d %s"),
        text("card_page_label", "PROFILES"),
        text("card_backdrop_format", "CARDBG%d"),
        text("grid_cursor_model", "CURSOR"),
        text("answer_box_line_1", "ARE YOU"),
        text("answer_box_line_2", "SURE"),
        text("answer_box_line_3", "CHOOSE ONE"),
        zero("password_texts"), // no password yet
        // The name grid's 49 places: seven rows of seven on the 640 x 480 screen.
        made("grid_place_x",
             [](const manifest_item&) {
                 std::vector<uint32_t> v;
                 for (uint32_t i = 0; i < 49; i++) v.push_back(110 + 70 * (i % 7));
                 return v;
             }),
        made("grid_place_y",
             [](const manifest_item&) {
                 std::vector<uint32_t> v;
                 for (uint32_t i = 0; i < 49; i++) v.push_back(120 + 40 * (i / 7));
                 return v;
             }),

        // Cup mode's menu.
        zero("cup_menu_entered"),
        zero("cup_menu_loadsave"),
        zero("cup_menu_cursor"),
        zero("cup_menu_hold_repeat"),
        names("cup_menu_arrow_names", {"LARROW", "RARROW"}),
        text("cup_menu_backdrop", "CUPBG"),
        text("cup_race_count_format", "%s %d%s%d"),
        text("cup_text_format", "%s"),
        text("cup_pair_format", "%s %s"),
        names("cup_track_word_table_a", numbered("A", 12)),
        names("cup_track_word_table_b", numbered("B", 12)),
        // Rows 0..4 add confirm, row 5 keeps the mask.
        words("cup_row_masks", {CUP_INPUT_CONFIRM, CUP_INPUT_CONFIRM, CUP_INPUT_CONFIRM, CUP_INPUT_CONFIRM,
                                CUP_INPUT_CONFIRM, CUP_INPUT_KEEP}),
        words("cup_row_confirms", std::vector<uint32_t>(CUP_CONFIRM_CASES, CUP_CONFIRM_CASES + 5)),
        // The standings and cup-end screens.
        text("standings_backdrop", "STANDBG"),
        text("standings_points_format", "%d"),
        text("cup_won_backdrop", "WONBG"),
        text("cup_over_backdrop", "OVERBG"),
        text("cup_over_line_1", "SORRY"),
        text("cup_over_line_2", "%s LOST"),
        text("cup_over_line_3", "TRY AGAIN"),
        text("password_caption_format", "%s!"),
        // The result and two-choice pages, the clash warning and the prompt.
        texts_at("result_page_lines", {{0, "SAVED ONE"}, {20, "FAILED 1"}}),
        texts_at("result_page_pairs", {{0, "SAVED TWO"}, {16, "FAILED TWO"}, {32, "SAVED THREE"}, {48, "FAILED 3"}}),
        text("result_page_fifth_line", "OK"),
        texts_at("choice_page_lines", {{0, "ASK ONE"}, {16, "ASK TWO"}, {32, "ASK THREE"}}),
        texts_at("clash_formats", {{0, "CLASH"}, {8, "1 %s"}, {16, "2 %s"}}),
        text("clash_last_format", "FIX THEM"),
        text("prompt_titles", "TITLE ONE"),
        // The records page.
        zero("records_page_row"),
        words("records_kind_lines", {123, 124, 125}), // test-made lines of the front-end text
        names("records_marker_names", {"MARKL", "MARKR"}),
        text("records_backdrop", "RECBG"),
        text("records_time_format", "%d:%02d.%02d"),
    };
}

} // namespace disc

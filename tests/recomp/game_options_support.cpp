/*
 * Sets up the guest memory that the options, card, name and password screens run on, and gives
 * their tests small tools to drive it. Starting the runtime brings up the front end, builds the
 * layouts in guest memory, enters them in the layout table and plants the strings and grid places
 * the screens read. Tests then run a routine by address and take the posted events, which empties
 * the queue for the next step. Profile, card and character data are made as bytes from the
 * caller's ids and names.
 */
#include "tests/recomp/game_options_support.h"

#include "tests/support/guest_data.h"

namespace options_test {

const char* const GRID_CHARACTERS_FILE = "CHARS";
const char* const PASSWORD_CHARACTERS_FILE = "PWCHARS";
const char* const GRID_CURSOR_NAME = "CURSOR";

int32_t place_x(uint32_t i) { return 100 + 60 * (int32_t)(i % 7); }
int32_t place_y(uint32_t i) { return 80 + 40 * (int32_t)(i / 7); }

std::vector<uint8_t> profile_entry(uint32_t id, const std::string& name) {
    // The id's low byte seeds the pattern. The id then goes in at bytes 4 to 7, lowest byte first,
    // and the name at 8 to 19, padded with zeros and cut after 12 characters.
    std::vector<uint8_t> e = pattern_bytes(180, id & 0xFF);
    for (int k = 0; k < 4; k++) e[4 + k] = (uint8_t)(id >> (8 * k));
    for (size_t i = 0; i < 12; i++) e[8 + i] = i < name.size() ? (uint8_t)name[i] : 0;
    return e;
}

card_image card_with_profiles(uint32_t save_id, const std::vector<std::vector<uint8_t>>& entries) {
    card_image c;
    c.add_file(frontend_runtime::save_name(), {1},
               frontend_runtime::save_file(save_id, pattern_bytes(SAVE_RECORD_SIZE, 3), entries));
    return c;
}

std::vector<uint8_t> character_file(const std::string& chars) {
    std::vector<uint8_t> f;
    for (size_t i = 0; i < chars.size(); i++) {
        f.push_back((uint8_t)chars[i]);
        // CR and LF follow each seventh character, so 7 characters become 9 bytes and 8 become 10.
        if (i % 7 == 6) {
            f.push_back(13);
            f.push_back(10);
        }
    }
    return f;
}

std::vector<uint32_t> take_events(void) {
    // The list is copied before it is cleared, since posted() gives access to the live one.
    std::vector<uint32_t> e = posted();
    posted().clear();
    clear_pending();
    return e;
}

void options_runtime::start(const std::vector<data_file_member>& files) {
    fe.start(files, FRONT_END_LINES);
    using widgets_test::layout_spec;
    using widgets_test::build_layout;
    // The grid: caption, text, second line, end label; a decoration and the cursor object.
    layout_spec g;
    g.items.resize(4);
    g.objects = {{"CAR", 500, 500, 0, 0, 100}, {GRID_CURSOR_NAME, 100, 100, 0, 0, 100}};
    grid = build_layout(fe.b, g);
    layout_spec m;
    m.items.resize(2);
    message = build_layout(fe.b, m);
    layout_spec box;
    box.items.resize(6);
    answer_box = build_layout(fe.b, box);
    layout_spec page;
    page.items.resize(7);
    // Two builds of the same spec give each page its own layout, so the pages can be told apart by
    // address.
    pages[0] = build_layout(fe.b, page);
    pages[1] = build_layout(fe.b, page);
    layout_spec three;
    three.items.resize(3);
    options_box = build_layout(fe.b, three);
    fe.layouts.table[19] = pages[0];
    fe.layouts.table[20] = pages[1];
    fe.layouts.table[22] = options_box;
    fe.layouts.table[24] = answer_box;
    fe.layouts.table[25] = message;
    fe.layouts.table[26] = grid;
    // The table is planted after its entries are set; a fixture that adds an entry later has to
    // plant it again, as the options screen's does for 12.
    guest_data_plant_values("menu_layout_table", fe.layouts.table);

    guest_data_plant_string("second_text_name_format", "%s.DAT");
    guest_data_plant_string("grid_characters_name", GRID_CHARACTERS_FILE);
    guest_data_plant_string("password_characters_name", PASSWORD_CHARACTERS_FILE);
    guest_data_plant_string("grid_backdrop_name", "GRIDBG");
    guest_data_plant_string("password_backdrop_name", "PWBG");
    guest_data_plant_string("grid_cursor_model", GRID_CURSOR_NAME);
    guest_data_plant_string("card_page_label", "PROFILES");
    guest_data_plant_string("slot_line_text", "CARD");
    guest_data_plant_string("profile_row_format", "%d %s");
    guest_data_plant_string("card_box_text", "CHOOSE");
    guest_data_plant_string("card_backdrop_format", "CARDBG%d");
    guest_data_plant_string("answer_box_line_1", "SURE?");
    guest_data_plant_string("answer_box_line_2", "REALLY");
    guest_data_plant_string("answer_box_line_3", "GONE");
    std::vector<uint32_t> xs, ys;
    for (uint32_t i = 0; i < 49; i++) {
        xs.push_back((uint32_t)place_x(i));
        ys.push_back((uint32_t)place_y(i));
    }
    guest_data_plant_values("grid_place_x", xs);
    guest_data_plant_values("grid_place_y", ys);
    for (uint32_t i = 0; i < 64; i++) SB(PASSWORD_TEXTS + i, 0);
    SB(ACTING_PLAYER, 0);
    SB(0x800D2740u, 1); // one player
    // The screens' events are all in the current state's transitions.
    std::vector<uint32_t> events = ALL_EVENTS;
    for (uint32_t e = 94; e <= 140; e++) events.push_back(e);
    machine_listing(events);
    // Drops what starting up may have posted, so a test's first take_events() shows its own steps.
    take_events();
}

uint32_t options_runtime::run(uint32_t addr, uint32_t a0, uint32_t a1) {
    ::testing::internal::CaptureStderr();
    // The log holds this one run: the next run replaces it, and output from a plain call() does
    // not reach it.
    uint32_t r = call(addr, a0, a1);
    log = ::testing::internal::GetCapturedStderr();
    return r;
}

void options_runtime::install_profiles(void) {
    SW(PROFILE_POINTERS, PROFILE_1);
    SW(PROFILE_POINTERS + 4, PROFILE_2);
    std::vector<uint8_t> a = profile_entry(0x1111, "ANNA"), b = profile_entry(0x2222, "BO");
    guest_write(PROFILE_1, a.data(), PROFILE_SIZE);
    guest_write(PROFILE_2, b.data(), PROFILE_SIZE);
}

} // namespace options_test

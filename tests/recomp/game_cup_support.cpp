// The cup mode's test runtime (game_cup_support.h).
#include "tests/recomp/game_cup_support.h"

#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/settings/settings_model.h"
#include "tests/mods/cars.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"

using namespace frontend_test;

namespace cup_test {

namespace {

// Sets up and drives the guest-memory world in which the cup screens are tested. start() brings up
// the front-end runtime first, then fills guest memory in layers: cars, profiles, layouts, strings
// and tables, and last two faked car services. The planted tables refer to one another by index,
// string pointer or line number, so a change to one list often needs the same change in another.
// Tests then step a routine with press() and collect what it did through the take_ methods, which
// hand over a log and empty it. stop() puts the shared settings back.
constexpr uint32_t CAR_LOAD_STEP_SERVICE = 0x80023128u, CAR_PICTURE_SERVICE = 0x80023660u;

const std::vector<uint32_t> CUP_EVENTS = {1,  2,  10, 24, 25, 26, 27, 28, 29, 38, 39, 40, 41, 44, 45, 46, 47,
                                          48, 49, 50, 56, 59, 60, 66, 67, 68, 70, 71, 72, 74, 75, 76, 78, 79,
                                          81, 82, 83, 109, 110, 119, 120};

} // namespace

const std::map<uint32_t, std::string> CUP_LINES = [] {
    std::map<uint32_t, std::string> m = FRONT_END_LINES;
    m[232] = "WRITE IT DOWN";
    m[240] = "CHOICE ZERO";
    m[241] = "CHOICE ONE";
    m[242] = "CHOICE TWO";
    m[243] = "KIND A";
    m[244] = "KIND B";
    m[245] = "KIND C";
    m[258] = "RACE";
    m[259] = "/";
    m[260] = "NEW CUP";
    m[261] = "PLACE";
    m[262] = "LAPS";
    m[263] = "SIZE";
    m[264] = "STANDINGS";
    m[265] = "WELL DONE";
    m[266] = "WINS";
    m[267] = "THE CUP";
    return m;
}();

// A row is nine bytes, so cup c starts at byte 9 * c, and 0xFF ends a shorter row. Cup 1 starts at
// byte 9 and stops after 6, 7, 8, 11; the bytes behind its 0xFF are filler that would show up if a
// reader ran past the end. Race values stay within 0 to 11, the range of the twelve-entry track
// tables.
const std::vector<uint8_t> CUP_TABLE_BYTES = {3, 4, 5, 0, 1, 2, 9, 10, 11,   // cup 0: nine races
                                              6, 7, 8, 11, 0xFF, 1, 2, 3, 4, // cup 1: four
                                              0, 2, 4, 6, 8, 10, 0xFF, 5, 5}; // cup 2: six

item_view item(uint32_t layout, uint32_t i) { return item_at(layout, i); }

// The word at layout + 40 points to an array of 68-byte records, so object 2 starts 136 bytes in.
// The scale is a halfword read without sign, and the int16_t cast restores it: 0xFFFF becomes -1.
object_view object(uint32_t layout, uint32_t i) {
    uint32_t s = LW(layout + 40) + 68 * i;
    return {(int32_t)LW(s), (int32_t)LW(s + 4), (int32_t)LW(s + 16), (int32_t)LW(s + 20), (int16_t)LHU(s + 64)};
}

int32_t plane_x(int32_t x) { return (int32_t)call(0x800813FCu, (uint32_t)x); }
int32_t plane_y(int32_t y) { return (int32_t)call(0x80081468u, (uint32_t)y); }

void cup_runtime::start(bool original) {
    fe.start({}, CUP_LINES);
    sandbox_call(0x800877A0u); // the menu font
    cfg.original_assets = original ? 1 : 0;
    car_hooks_set_defaults();
    // Clears what an earlier test in the same process may have left before the cars are planted
    // and the catalogue is set up.
    std::memset(car_catalog_mem, 0, sizeof car_catalog_mem);
    plant_game_cars();
    car_catalog_init();
    fe.rt.showcase_names = {"CAR"};
    // "CAR" holds index 0, so "OBJ c" sits at index c + 1. The texts must match the object names
    // planted in track_variant_table below.
    for (uint32_t c = 0; c < 12; c++) fe.rt.showcase_names.push_back("OBJ " + std::to_string(c));

    // The profiles: every game car unlocked for player 1, none but 0..3 for player 2.
    SW(PROFILE_POINTERS, PROFILE_1);
    SW(PROFILE_POINTERS + 4, PROFILE_2);
    // Zeroing comes before the fields are written, or it would wipe them. It also leaves player
    // 2's high car word at 0.
    for (uint32_t p : {PROFILE_1, PROFILE_2}) guest_write(p, std::vector<uint8_t>(PROFILE_SIZE, 0).data(), PROFILE_SIZE);
    guest_write_string(PROFILE_1 + PROFILE_NAME_AT, "ANNA");
    guest_write_string(PROFILE_2 + PROFILE_NAME_AT, "BORIS");
    // One bit per car: 32 in the low word and nine in the high one (0x1FF) give 41 cars. Player
    // 2's 0xF is cars 0 to 3, so the current cars set below, 5 and 2, are both unlocked for their
    // owners.
    SW(PROFILE_1 + PROFILE_CARS_LOW_AT, 0xFFFFFFFFu);
    SW(PROFILE_1 + PROFILE_CARS_HIGH_AT, 0x1FF);
    SW(PROFILE_2 + PROFILE_CARS_LOW_AT, 0xF);
    SB(PROFILE_1 + PROFILE_CAR_AT, 5);
    SB(PROFILE_2 + PROFILE_CAR_AT, 2);
    SW(SAVE_BLOCK_POINTER, SAVE_BLOCK);

    // The layouts.
    widgets_test::guest_builder& b = fe.b;
    // Builds layout k and records its address twice: in layouts for the tests and in
    // fe.layouts.table for the guest. The guest's copy is planted after the last call, so a layout
    // made later than that would not reach it.
    auto make = [&](uint32_t k, uint32_t items, std::vector<widgets_test::object_spec> objects = {},
                    uint32_t options = 0) {
        widgets_test::layout_spec s;
        s.items.resize(items);
        s.objects = objects;
        for (uint32_t i = 0; i < options; i++) s.options.push_back({"OPT" + std::to_string(i), 100, 300, 400, 0});
        layouts.at[k] = widgets_test::build_layout(b, s);
        fe.layouts.table[k] = layouts.at[k];
    };
    // Layout 5 holds another object before the arrows, the right arrow before the left.
    make(5, 9, {{"CAR", 500, 500, 0, 0, 100}, {"RARROW", 100, 100, 0, 0, 0}, {"LARROW", 100, 100, 0, 0, 0}}, 4);
    make(2, 6);
    make(6, 4);
    make(7, 13);
    make(8, 3);
    make(9, 3);
    make(13, 4);
    make(24, 6);
    // The markers stand in the opposite order to records_marker_names: name 0, MARKL, is object 2
    // and name 1, MARKR, is object 1. Code that took the name's index for the object's would pick
    // the wrong one.
    make(27, 12, {{"CAR", 500, 500, 0, 0, 100}, {"MARKR", 100, 100, 0, 0, 0}, {"MARKL", 100, 100, 0, 0, 0}});
    guest_data_plant_values("menu_layout_table", fe.layouts.table);

    // Names, formats and tables.
    guest_data_plant_values("cup_menu_arrow_names", {b.string("LARROW"), b.string("RARROW")});
    guest_data_plant_string("cup_menu_backdrop", "CUPBG");
    guest_data_plant_string("track_model_name", "TRACK");
    // Given "RACE", 2, "/" and 9, this makes "RACE 2/9".
    guest_data_plant_string("cup_race_count_format", "%s %d%s%d");
    guest_data_plant_string("cup_text_format", "%s");
    guest_data_plant_string("cup_pair_format", "%s %s");
    // These are line numbers into CUP_LINES, not string pointers.
    guest_data_plant_values("loadsave_caption_lines", {240, 241, 242});
    // Four parallel tables of twelve guest string pointers, where entry c of each belongs to the
    // same track.
    std::vector<uint32_t> names, objects, words_a, words_b;
    for (uint32_t c = 0; c < 12; c++) {
        names.push_back(b.string("TRACK " + std::to_string(c)));
        objects.push_back(b.string("OBJ " + std::to_string(c)));
        words_a.push_back(b.string("A" + std::to_string(c)));
        words_b.push_back(b.string("B" + std::to_string(c)));
    }
    guest_data_plant_values("track_caption_table", names);
    guest_data_plant_values("track_variant_table", objects);
    guest_data_plant_values("cup_track_word_table_a", words_a);
    guest_data_plant_values("cup_track_word_table_b", words_b);
    guest_data_plant_values("cup_name_table", {b.string("CUP A"), b.string("CUP B"), b.string("CUP C"), 0});
    guest_write(CUP_TABLE, CUP_TABLE_BYTES.data(), (uint32_t)CUP_TABLE_BYTES.size());
    // Entries are routine addresses, one per row. Five rows confirm and the sixth keeps, which is
    // why the confirm table that follows has five entries.
    guest_data_plant_values("cup_row_masks", {INPUT_CONFIRM, INPUT_CONFIRM, INPUT_CONFIRM, INPUT_CONFIRM, INPUT_CONFIRM,
                                              INPUT_KEEP});
    guest_data_plant_values("cup_row_confirms",
                            {CONFIRM_CASES[0], CONFIRM_CASES[1], CONFIRM_CASES[2], CONFIRM_CASES[3], CONFIRM_CASES[4]});
    guest_data_plant_string("standings_backdrop", "STANDBG");
    guest_data_plant_string("profile_row_format", "%d %s");
    guest_data_plant_string("standings_points_format", "%d");
    guest_data_plant_string("cup_won_backdrop", "WONBG");
    guest_data_plant_string("cup_over_backdrop", "OVERBG");
    guest_data_plant_string("cup_over_line_1", "SORRY");
    guest_data_plant_string("cup_over_line_2", "%s LOST");
    guest_data_plant_string("cup_over_line_3", "TRY AGAIN");
    guest_data_plant_string("password_caption_format", "%s!");
    // These texts sit at fixed offsets from one base, so they are written as one block. A text and
    // its terminator must fit before the next offset: "SAVED THREE" takes 12 of the 16 bytes from
    // 80 to 96. The 112 bytes end exactly where the choice block begins, at 0x800CF4B4.
    std::vector<uint8_t> pages(112, 0);
    auto put = [&pages](uint32_t at, const std::string& s) { std::memcpy(pages.data() + at, s.c_str(), s.size() + 1); };
    put(0, "SAVED ONE");
    put(20, "FAILED 1");
    put(36, "COMMON");
    put(48, "SAVED TWO");
    put(64, "FAILED TWO");
    put(80, "SAVED THREE");
    put(96, "FAILED 3");
    guest_write(0x800CF444u, pages.data(), (uint32_t)pages.size());
    guest_data_plant_string("result_page_fifth_line", "OK");
    // Three slots of 16 bytes; the copied lengths include the terminating zero.
    std::vector<uint8_t> choice(48, 0);
    std::memcpy(choice.data(), "ASK ONE", 8);
    std::memcpy(choice.data() + 16, "ASK TWO", 8);
    std::memcpy(choice.data() + 32, "ASK THREE", 10);
    guest_write(0x800CF4B4u, choice.data(), 48);
    // Three slots of 8 bytes, so a text can have at most seven characters.
    std::vector<uint8_t> clash(24, 0);
    std::memcpy(clash.data(), "CLASH", 6);
    std::memcpy(clash.data() + 8, "1 %s", 5);
    std::memcpy(clash.data() + 16, "2 %s", 5);
    guest_write(0x800D1340u, clash.data(), 24);
    guest_data_plant_string("clash_last_format", "FIX THEM");
    // Two slots of 20 bytes.
    std::vector<uint8_t> titles(40, 0);
    std::memcpy(titles.data(), "TITLE ONE", 10);
    std::memcpy(titles.data() + 20, "TITLE TWO", 10);
    guest_write(0x800CF3A4u, titles.data(), 40);
    guest_data_plant_values("records_kind_lines", {243, 244, 245});
    guest_data_plant_values("records_marker_names", {b.string("MARKL"), b.string("MARKR")});
    guest_data_plant_string("records_backdrop", "RECBG");
    guest_data_plant_string("records_time_format", "%d:%02d.%02d");

    // The car module's services the screens call: one step of the car load (answers
    // `car_loaded`) and the catalogue picture.
    SW(SYSTEM_TABLE + 48, CAR_LOAD_STEP_SERVICE);
    SW(SYSTEM_TABLE + 140, CAR_PICTURE_SERVICE);
    // The lambda reads car_loaded at the time of the call, so a test can change the answer between
    // steps. It holds this, so the runtime object must stay in place while the fakes are
    // installed. R[2] carries the guest's return value.
    sandbox_fake(CAR_LOAD_STEP_SERVICE, [this](const sandbox_args& a) {
        fe.log.push_back("car load step " + std::to_string(a.a[0]));
        R[2] = car_loaded;
    });
    sandbox_fake(CAR_PICTURE_SERVICE, [this](const sandbox_args& a) {
        fe.log.push_back("car picture " + std::to_string(a.a[0]) + " " + std::to_string(a.a[1]) + " " +
                         std::to_string(a.a[2]));
        R[2] = 1;
    });
    listing();
}

// The settings and car hooks are global and would otherwise carry over into the next test.
void cup_runtime::stop(void) {
    cfg.original_assets = 0;
    car_hooks_set_defaults();
    fe.stop();
}

void cup_runtime::listing(void) { machine_listing(CUP_EVENTS); }

std::vector<uint32_t> cup_runtime::take_posts(void) {
    std::vector<uint32_t> e = posted();
    posted().clear();
    clear_pending();
    return e;
}

// The step runs twice. The first run, with the buttons up, makes p1 and p2 count as new presses
// rather than held ones, and its posts are thrown away. Anything the step counts per call
// therefore advances by two.
std::vector<uint32_t> cup_runtime::press(uint16_t p1, uint16_t p2, uint32_t step) {
    set_pads(0, 0);
    sandbox_call(step);
    take_posts();
    set_pads(p1, p2);
    sandbox_call(step);
    std::vector<uint32_t> e = take_posts();
    set_pads(0, 0);
    return e;
}

void cup_runtime::trace(uint32_t addr, const std::string& name, int args) {
    // The routine is fetched before the fake takes its place; fetched afterwards, it would be the
    // fake calling itself.
    void (*real)(void) = *psx_slot(addr);
    sandbox_fake(addr, [this, real, name, args](const sandbox_args& a) {
        std::string line = name;
        // Arguments print as signed numbers, so 0xFFFFFFFF appears as -1.
        for (int i = 0; i < args; i++) line += " " + std::to_string((int32_t)a.a[i]);
        calls.push_back(line);
        // Puts the four register arguments back so that the real routine starts with what its
        // caller passed.
        for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
        real();
    });
}

std::vector<std::string> cup_runtime::take_calls(void) {
    std::vector<std::string> c = calls;
    calls.clear();
    return c;
}

// Keeps the entries that begin with "sound " but clears the whole fe.rt.log, so a test that needs
// its other entries must read them first. The car service lines go to fe.log and are not touched.
std::vector<std::string> cup_runtime::take_sounds(void) {
    std::vector<std::string> s;
    for (const auto& l : fe.rt.log)
        if (l.rfind("sound ", 0) == 0) s.push_back(l);
    fe.rt.log.clear();
    return s;
}

} // namespace cup_test

// The main menu's test support (see game_main_menu_support.h).
#include "tests/recomp/game_main_menu_support.h"

#include <cstring>
#include <ostream>

#include "runtime/core/cpu.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/seams/track_menu.h"
#include "runtime/settings/settings_model.h"
#include "runtime/shell/front_hooks.h"
#include "runtime/shell/game_hooks.h"
#include "runtime/shell/main_menu.h"
#include "runtime/shell/shell.h"
#include "tests/mods/cars.h"
#include "tests/support/functable_edit.h"
#include "tests/support/guest_data.h"

namespace main_menu_test {

// The order matters. start plants these two as entries 0 and 1 of row_arrow_names and sets
// arrow_objects to 1 and 2, the places of the same names in the menu layout's object list.
const char* const ARROW_NAMES[2] = {"LARROW", "RARROW"};
const char* const TRACK_MODELS[12] = {"TRK00", "TRK01", "TRK02", "TRK03", "TRK04", "TRK05",
                                      "TRK06", "TRK07", "TRK08", "TRK09", "TRK10", "TRK11"};
std::string track_caption(uint32_t t) { return "TRACK " + std::to_string(t); }

// The home position counts as well as the shown one, so two views of an arrow at the same spot
// still differ when their homes differ.
bool object_view::operator==(const object_view& o) const {
    return target == o.target && x == o.x && y == o.y && home_x == o.home_x && home_y == o.home_y;
}

// GoogleTest prints a failed comparison through this operator. It has to stay in the namespace of
// object_view, since it is found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const object_view& v) {
    return os << "{target " << v.target << " at " << v.x << "," << v.y << " home " << v.home_x << "," << v.home_y
              << "}";
}

// Each conversion takes its argument in R[4], so the register is loaded anew before each of the
// two calls. The result is cast to signed because positions left of or above the origin are
// negative.
std::pair<int32_t, int32_t> plane(uint32_t x, uint32_t y) {
    R[4] = x;
    int32_t px = (int32_t)sandbox_call(VIRTUAL_X);
    R[4] = y;
    int32_t py = (int32_t)sandbox_call(VIRTUAL_Y);
    return {px, py};
}

// A slot takes 16 bytes and only its first two words are read, so slot 0 is at offsets 0 and 4 and
// slot 1 at 16 and 20.
std::vector<int32_t> preview_targets(void) {
    return {(int32_t)LW(PREVIEW_TARGETS), (int32_t)LW(PREVIEW_TARGETS + 4), (int32_t)LW(PREVIEW_TARGETS + 16),
            (int32_t)LW(PREVIEW_TARGETS + 20)};
}

namespace {

constexpr uint32_t NAMES_AT = 0x80104000u; // the menu's planted strings
constexpr uint32_t PROFILE_NAME_AT = 8;

// Gives the word stored in entry n, not the characters: text_at(62) reads the word at 0x80135134 +
// 248. start hands these words on as caption pointers, so it calls this after fe.start.
uint32_t text_at(uint32_t n) { return LW(0x80135134u + 4 * n); }

constexpr size_t CAR_SERVICES = 6;
// The routines that start replaces by doubles. The index is shared with real_services, so an added
// routine needs CAR_SERVICES raised too.
constexpr uint32_t CAR_SERVICE_ROUTINES[CAR_SERVICES] = {SERVICE_MODEL_LOAD,   SERVICE_MODEL_POLL,
                                                         SERVICE_PICTURE_MAKE, SERVICE_CAR_DATA,
                                                         SERVICE_PICTURE_RELEASE, SERVICE_PICTURE_DRAW};
// Null until start has filled it, and shared by every menu_runtime, since it is no member.
void (*real_services[CAR_SERVICES])(void);

} // namespace

// Both clocks must move together: the member stamps the posts and ends run_for, while the other
// one belongs to the front end's runtime.
void menu_runtime::set_clock(uint32_t ms) {
    clock = ms;
    fe.rt.set_clock(ms);
}

// Builds the whole fixture in a fixed order: the resets, the car catalogue, the profiles, the
// planted tables, the layouts, the service doubles and last the clock. The addresses used later,
// such as those of the strings and the layouts, come from the earlier steps.
void menu_runtime::start(int original_assets) {
    fe.start();
    cfg.original_assets = original_assets;
    main_menu_forget();
    shell_set_defaults();
    front_hooks_set_defaults();
    game_hooks_set_defaults();
    skr_draw_hooks_set_defaults();
    skr_main_menu_begin();
    cars.clear();
    timed_posts.clear();
    // With zeros the first poll after a load already answers ready. A test that wants a wait sets
    // polls_before_ready after start and before the load, because the load copies it to
    // polls_left.
    for (uint32_t p = 0; p < 2; p++) polls_before_ready[p] = polls_left[p] = 0;

    // The game's cars in a fresh catalogue.
    car_hooks_set_defaults();
    std::memset(car_catalog_mem, 0, sizeof car_catalog_mem);
    plant_game_cars();
    ::testing::internal::CaptureStderr();
    // Whatever the catalogue prints while it is built is caught and dropped. GoogleTest allows one
    // stderr capture at a time, so the capture has to be ended right after the call.
    car_catalog_init();
    ::testing::internal::GetCapturedStderr();

    // Both profiles and the save block.
    SW(SAVE_BLOCK_POINTER, SAVE_BLOCK);
    SW(PROFILE_POINTERS, PROFILE_1);
    SW(PROFILE_POINTERS + 4, PROFILE_2);
    const char* names[2] = {"ANA", "BEA"};
    const uint32_t profiles[2] = {PROFILE_1, PROFILE_2}, cars_of[2] = {5, 7};
    for (uint32_t p = 0; p < 2; p++) {
        guest_write_string(profiles[p] + PROFILE_NAME_AT, names[p]);
        // Every bit of the low word and nine of the high word are set, 41 cars in all. The track
        // word 0xFFF has twelve bits, one for each entry of TRACK_MODELS.
        SW(profiles[p] + PROFILE_CARS_LOW_AT, 0xFFFFFFFFu);
        SW(profiles[p] + PROFILE_CARS_HIGH_AT, 0x1FF);
        SW(profiles[p] + PROFILE_TRACKS_AT, 0xFFF);
        SB(profiles[p] + PROFILE_CAR_AT, cars_of[p]);
        SB(profiles[p] + PROFILE_TRACK_AT, 4);
    }
    SB(SAVE_BLOCK + BLOCK_GAME_MODE, 2);
    SB(PLAYER_COUNT, 1);
    SB(ROW, 0);
    SB(LOADSAVE_CHOICE, 0);

    // The menu's names and tables.
    uint32_t at = NAMES_AT;
    // Packs the strings one after the other and returns the address of each. The captured cursor
    // moves by the length plus one for the closing zero: LARROW at 0x80104000 takes seven bytes,
    // so RARROW starts at 0x80104007.
    auto string = [&at](const std::string& s) {
        uint32_t a = at;
        guest_write_string(a, s);
        at += (uint32_t)s.size() + 1;
        return a;
    };
    guest_data_plant_values("row_arrow_names", {string(ARROW_NAMES[0]), string(ARROW_NAMES[1])});
    guest_data_plant_string("main_menu_backdrop", "MENUBG");
    guest_data_plant_string("track_model_name", "TRACK");
    guest_data_plant_string("turntable_model_name", "TRACK");
    guest_data_plant_string("placeholder_model_name", "PLACE");
    guest_data_plant_string("setup_backdrop_one", "SETUP1");
    guest_data_plant_string("setup_backdrop_two", "SETUP2");
    std::vector<uint32_t> captions, models;
    // Caption and model name of a track lie side by side in memory, but their addresses go into
    // two parallel lists, so entry t of both tables belongs to track t.
    for (uint32_t t = 0; t < 12; t++) {
        captions.push_back(string(track_caption(t)));
        models.push_back(string(TRACK_MODELS[t]));
    }
    guest_data_plant_values("track_caption_table", captions);
    guest_data_plant_values("track_variant_table", models);
    guest_data_plant_values("loadsave_caption_lines", {LOADSAVE_LINES[0], LOADSAVE_LINES[1], LOADSAVE_LINES[2]});
    // The first four captions are consecutive texts, while the fifth comes from entry 59, so the
    // list can't be replaced by a simple run.
    guest_data_plant_values("game_mode_captions", {text_at(62), text_at(63), text_at(64), text_at(65), text_at(59)});
    // The case tables as the game lists them: rows in order, the race rows' confirm for both
    // players on the race and car rows, player 1's on the load/save and options rows.
    guest_data_plant_values("main_menu_highlight_cases", std::vector<uint32_t>(HIGHLIGHT_CASES, HIGHLIGHT_CASES + 6));
    guest_data_plant_values("main_menu_mask_cases", {MASK_BOTH, MASK_BOTH, MASK_KEPT, MASK_FIRST, MASK_FIRST, MASK_KEPT});
    guest_data_plant_values("race_action_cases", std::vector<uint32_t>(RACE_CASES, RACE_CASES + 5));
    guest_data_plant_values("confirm_race_cases", std::vector<uint32_t>(CONFIRM_CASES, CONFIRM_CASES + 5));
    // The help line.
    SH(TICKER + 0, 130);
    SW(TICKER + 4, 0);
    SW(TICKER + 8, 640);
    SW(TICKER + 12, 450);
    SW(TICKER + 16, 600);

    // The menu layout at its own address (the hooks write its counts there), the set-up's.
    widgets_test::layout_spec m;
    m.items.resize(8);
    m.options = {{"CAR", 100, 300, 240, 0}, {"TRACK", 100, 300, 270, 0}, {"OPTIONS", 100, 300, 300, 0}};
    m.objects = {{"DECOR", 800, 800, 0, 0, 100}, {"LARROW", 10, 10, 0, 0, 100}, {"RARROW", 20, 20, 0, 0, 100},
                 {"RARROW", 30, 30, 0, 0, 100}};
    // Object 0 is DECOR, so the arrows start at 1. RARROW appears twice in the list, at 2 and 3,
    // and arrow reads the first of them.
    arrow_objects[0] = 1;
    arrow_objects[1] = 2;
    uint32_t built = widgets_test::build_layout(fe.b, m);
    // Only the 48-byte head is copied. The pointers in it still lead to the records of the built
    // layout, among them the object states that arrow reaches through offset 40.
    guest_write(MAIN_LAYOUT, guest_read(built, 48).data(), 48);
    widgets_test::layout_spec s;
    s.items.resize(3);
    setup_1 = widgets_test::build_layout(fe.b, s);
    setup_2 = widgets_test::build_layout(fe.b, s);
    // Entries are words, so layouts 4, 10 and 11 sit at byte offsets 16, 40 and 44 of the table.
    SW(LAYOUT_TABLE + 4 * 4, MAIN_LAYOUT);
    SW(LAYOUT_TABLE + 4 * 10, setup_1);
    SW(LAYOUT_TABLE + 4 * 11, setup_2);
    fe.rt.showcase_names = {"CAR"};
    for (const char* t : TRACK_MODELS) fe.rt.showcase_names.push_back(t);

    // The car module's front-end services: doubles that log their calls.
    SW(SYSTEM_TABLE + 36, SERVICE_PREVIEW_RELEASE);
    SW(SYSTEM_TABLE + 40, SERVICE_CAR_DATA);
    SW(SYSTEM_TABLE + 44, SERVICE_MODEL_LOAD);
    SW(SYSTEM_TABLE + 48, SERVICE_MODEL_POLL);
    SW(SYSTEM_TABLE + 132, SERVICE_PICTURE_MAKE);
    SW(SYSTEM_TABLE + 136, SERVICE_PICTURE_RELEASE);
    SW(SYSTEM_TABLE + 140, SERVICE_PICTURE_DRAW);
    // This has to come before the sandbox_fake calls, otherwise the doubles themselves would be
    // saved and real_car_services would put them back.
    for (size_t i = 0; i < CAR_SERVICES; i++) real_services[i] = *psx_slot(CAR_SERVICE_ROUTINES[i]);
    sandbox_fake(SERVICE_MODEL_LOAD, [this](const sandbox_args& a) {
        EXPECT_EQ(a.a[2], 0u) << "the menu asks for the whole load";
        cars.push_back("load " + std::to_string(a.a[0]) + " " + guest_read_string(a.a[1], 32));
        // Each load starts the wait afresh. With polls_before_ready at 2, the next two polls
        // answer 0x100 and the third answers 1. The & 1 keeps the index inside the two-entry
        // arrays.
        polls_left[a.a[0] & 1] = polls_before_ready[a.a[0] & 1];
        R[2] = 1;
    });
    sandbox_fake(SERVICE_MODEL_POLL, [this](const sandbox_args& a) {
        uint32_t s = a.a[0] & 1;
        cars.push_back("poll " + std::to_string(a.a[0]));
        if (polls_left[s] > 0) {
            polls_left[s]--;
            R[2] = 0x100; // a zero low byte: still loading
            return;
        }
        R[2] = 1;
    });
    sandbox_fake(SERVICE_PICTURE_MAKE, [this](const sandbox_args& a) {
        cars.push_back("picture " + std::to_string(a.a[0]) + " " + guest_read_string(a.a[1], 32));
        R[2] = 1;
    });
    sandbox_fake(SERVICE_CAR_DATA, [this](const sandbox_args& a) {
        std::string name = guest_read_string(a.a[0], 32);
        cars.push_back("data " + name);
        // The number follows a four-letter prefix, so gcar05 gives 5. A name shorter than four
        // characters or without digits there makes substr or stoi throw.
        uint32_t id = (uint32_t)std::stoi(name.substr(4));
        // Each word tells its car and its position: car 5 gets 0x5000 to 0x504C. The second buffer
        // gets one fixed pattern in all its 16 words.
        for (uint32_t k = 0; k < 77; k++) SW(a.a[1] + 4 * k, 0x1000 * id + k);
        for (uint32_t k = 0; k < 16; k++) SW(a.a[2] + 4 * k, 0xEEEEEEEEu);
        R[2] = 1;
    });
    sandbox_fake(SERVICE_PICTURE_RELEASE, [this](const sandbox_args& a) {
        cars.push_back("picture release " + std::to_string(a.a[0]));
        R[2] = 1;
    });
    sandbox_fake(SERVICE_PICTURE_DRAW, [this](const sandbox_args& a) {
        cars.push_back("draw picture " + std::to_string(a.a[0]) + " " + std::to_string(a.a[1]) + " " +
                       std::to_string(a.a[2]));
        R[2] = 0;
    });
    // The callback keeps a pointer to this runtime, which is why stop removes it first.
    on_post([this](uint32_t e) { timed_posts.push_back({clock, e}); });
    // The member may still hold the time of an earlier run, so start brings both clocks to the
    // same value at its end.
    set_clock(100000);
}

// Must follow start, which saves the pointers. From then on these six services no longer add to
// cars.
void menu_runtime::real_car_services(void) {
    for (size_t i = 0; i < CAR_SERVICES; i++) functable_override(CAR_SERVICE_ROUTINES[i], real_services[i]);
}

// The post callback goes first because it points at this object, and the front end is stopped
// last, after the hooks are back at their defaults.
void menu_runtime::stop(void) {
    on_post(nullptr);
    cfg.original_assets = 0;
    main_menu_forget();
    shell_set_defaults();
    front_hooks_set_defaults();
    game_hooks_set_defaults();
    skr_draw_hooks_set_defaults();
    skr_main_menu_begin();
    car_hooks_set_defaults();
    fe.stop();
}

// Lays out the states, moves the menu's own descriptor to ROOT_STATE, fills the state words and
// starts the machine. Simple moves list their routine and STEP_FINISHED, and name event 10 as the
// way back to STATE_MENU.
void menu_runtime::plant_menu_machine(void) {
    // One entry more than the enumeration has real states, because index STATE_COUNT is used for
    // the final state.
    std::vector<state_spec> s(STATE_COUNT + 1);
    const std::vector<uint32_t> done = {STEP_FINISHED};
    const std::pair<uint32_t, uint32_t> back = {10, STATE_MENU};
    s[STATE_ENTER] = {{MENU_ENTER}, done, {}, {back}};
    // The root state lists its frame routines and the event that leads to each move. Events 26 and
    // 1 both lead to STATE_CONFIRM.
    s[STATE_MENU] = {{},
                     {MENU_TEXTS, LAYOUT_UPDATE, MENU_DRAW, MENU_INPUT, REQUEST_TIMER},
                     {},
                     {{24, STATE_UP}, {25, STATE_DOWN}, {46, STATE_LEFT}, {47, STATE_RIGHT}, {50, STATE_LOAD_1},
                      {51, STATE_LOAD_2}, {26, STATE_CONFIRM}, {1, STATE_CONFIRM}, {2, STATE_JOIN}}};
    s[STATE_UP] = {{CURSOR_UP}, done, {}, {back}};
    s[STATE_DOWN] = {{CURSOR_DOWN}, done, {}, {back}};
    // Left and right share the routine and the events 56 to 60, and only the targets differ: 56
    // leads to STATE_CAR_PREVIOUS here and to STATE_CAR_NEXT from the right. Event 60 returns to
    // the menu without a change.
    s[STATE_LEFT] = {{SIDEWAYS_ROUTE},
                     {},
                     {},
                     {{56, STATE_CAR_PREVIOUS}, {57, STATE_TRACK_PREVIOUS}, {58, STATE_MODE_PREVIOUS},
                      {59, STATE_LOADSAVE_PREVIOUS}, {60, STATE_MENU}}};
    s[STATE_RIGHT] = {{SIDEWAYS_ROUTE},
                      {},
                      {},
                      {{56, STATE_CAR_NEXT}, {57, STATE_TRACK_NEXT}, {58, STATE_MODE_NEXT}, {59, STATE_LOADSAVE_NEXT},
                       {60, STATE_MENU}}};
    s[STATE_LOAD_1] = {{MODEL_START[0], DATA_LOAD[0]}, done, {}, {back}};
    s[STATE_LOAD_2] = {{MODEL_START[1], DATA_LOAD[1]}, done, {}, {back}};
    // Events 61 to 65 share one target and 66 to 68 another. Neither target has a routine of its
    // own beyond STEP_FINISHED, so the menu comes back after any confirm.
    s[STATE_CONFIRM] = {{CONFIRM},
                        {},
                        {},
                        {{60, STATE_MENU}, {61, STATE_RACE}, {62, STATE_RACE}, {63, STATE_RACE}, {64, STATE_RACE},
                         {65, STATE_RACE}, {66, STATE_OTHER}, {67, STATE_OTHER}, {68, STATE_OTHER}}};
    s[STATE_RACE] = {{}, done, {}, {back}};
    s[STATE_OTHER] = {{}, done, {}, {back}};
    s[STATE_CAR_PREVIOUS] = {{CAR_1_PREVIOUS}, done, {}, {back}};
    s[STATE_TRACK_PREVIOUS] = {{TRACK_CHOICE_PREVIOUS}, done, {}, {back}};
    s[STATE_MODE_PREVIOUS] = {{MODE_PREVIOUS}, done, {}, {back}};
    s[STATE_LOADSAVE_PREVIOUS] = {{LOADSAVE_PREVIOUS}, done, {}, {back}};
    s[STATE_CAR_NEXT] = {{CAR_1_NEXT}, done, {}, {back}};
    s[STATE_TRACK_NEXT] = {{TRACK_CHOICE_NEXT}, done, {}, {back}};
    s[STATE_MODE_NEXT] = {{MODE_NEXT}, done, {}, {back}};
    s[STATE_LOADSAVE_NEXT] = {{LOADSAVE_NEXT}, done, {}, {back}};
    s[STATE_JOIN] = {{PLAYER_JOINS}, done, {}, {back}};
    s[STATE_COUNT] = {{}, {}, {}, {}}; // the final state, never reached
    plant_state_table(s, STATE_COUNT);
    // The menu's own state at the root descriptor's address.
    uint32_t table = LW(GAME_MACHINE);
    uint32_t d = LW(table + 4 * STATE_MENU);
    guest_write(ROOT_STATE, guest_read(d, 20).data(), 20);
    // The table entry is pointed at the copy, so menu_state(STATE_MENU) now gives ROOT_STATE.
    SW(table + 4 * STATE_MENU, ROOT_STATE);
    // The state words the runtime's queries read: the menu's states, the root first.
    const uint32_t words[MAIN_MENU_STATE_WORDS] = {STATE_MENU, STATE_UP, STATE_DOWN, STATE_LEFT,
                                                   STATE_RIGHT, STATE_CONFIRM, STATE_JOIN};
    // Read through the table after that change, so that the first word is ROOT_STATE and not the
    // address of the descriptor it was copied from.
    for (int k = 0; k < MAIN_MENU_STATE_WORDS; k++) SW(main_menu_state_words[k], menu_state(words[k]));
    main_menu_install();
    on_post([this](uint32_t e) { timed_posts.push_back({clock, e}); });
    // Started last, when the table, the state words and the post callback are in place, so that
    // posts made during the start are recorded as well.
    call(MACHINE_START, GAME_MACHINE);
}

// The first word of GAME_MACHINE points at the table, and each table entry points at a descriptor,
// hence the two reads.
uint32_t menu_runtime::menu_state(uint32_t index) const { return LW(LW(GAME_MACHINE) + 4 * index); }

// The clock moves before the tick, so posts of this frame carry the new time.
void menu_runtime::frame(void) {
    set_clock(clock + 17);
    call(MACHINE_TICK, GAME_MACHINE);
}

// Runs whole frames, so it can pass the asked time: 100 ms takes six frames and moves the clock by
// 102. With 0 ms no frame runs, but the pads are set all the same and stay so afterwards.
void menu_runtime::run_for(uint32_t ms, uint16_t p1, uint16_t p2) {
    set_pads(p1, p2);
    uint32_t until = clock + ms;
    while (clock < until) frame();
}

// Object states are 68 bytes apart, so arrow 0, which is object 1, starts at offset 68. The target
// is a signed halfword at 64, the place is at 0 and 4 and the home at 16 and 20.
object_view menu_runtime::arrow(uint32_t a) const {
    uint32_t state = LW(MAIN_LAYOUT + 40) + 68 * arrow_objects[a];
    return {(int16_t)LHU(state + 64), (int32_t)LW(state), (int32_t)LW(state + 4), (int32_t)LW(state + 16),
            (int32_t)LW(state + 20)};
}

} // namespace main_menu_test

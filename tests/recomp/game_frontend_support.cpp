// The front end's test support (see game_frontend_support.h).
#include "tests/recomp/game_frontend_support.h"

#include <cstdlib>
#include <ostream>

#include "runtime/core/cpu.h"
#include "runtime/core/mcd.h"
#include "runtime/platform/files.h"
#include "runtime/seams/track_menu.h"
#include "tests/recomp/game_input_support.h"
#include "tests/recomp/game_saves_test.h"
#include "tests/recomp/lib_card_test.h"
#include "tests/support/fixtures/front_end_text.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"

// Builds a working front end in guest memory for the tests: service tables, text lines, layouts,
// pads and a state machine whose handlers and transitions are fabricated. Two runtimes assemble
// these pieces, a light one over a reset sandbox and a full one over the widget toolkit with card
// slots. Doubles stand at chosen guest addresses, and several log the call and then run the
// routine they replaced. Posted events and their observer live in file-wide state, which planting
// a listing or a state table clears. Order matters in both start methods, because later planting
// overwrites defaults laid down earlier.
void F_8006baac(void); // the game's post, called by the log of posts

namespace frontend_test {

namespace {

constexpr uint32_t DEFAULT_SLOT = 0x8005FB6Cu; // the service tables' stub, answers 0
constexpr uint32_t SYSTEM_SLOTS = 63;
constexpr uint32_t TEXT_AREA = 0x80090000u;    // the planted text lines
// The area holds 0xC000 bytes, about 163 for each of the 300 lines, and ends exactly where the
// fabricated state descriptor begins.
constexpr uint32_t TEXT_AREA_END = 0x8009C000u;
constexpr uint32_t LINE_TABLE = 0x80135134u;
constexpr uint32_t AUDIO_INSTALL = 0x80019870u, INPUT_INSTALL = 0x8001BD88u;
constexpr uint32_t T_IDLE = 0x807F0000u;
constexpr uint32_t FRAME_END_SERVICE = 0x80028768u;
constexpr uint32_t CAR_SELECT_MAKE_SERVICE = 0x80023F0Cu, CAR_SELECT_FREE_SERVICE = 0x80023FBCu;
constexpr uint32_t TEXTURE_SET_SERVICE = 0x80015648u;

// The system service routines the front end calls, by slot (the system install's).
const std::pair<uint32_t, uint32_t> FRONT_END_SERVICES[] = {
    {0, 0x80028628u},   {4, 0x80028648u},   {20, 0x800287FCu},  {72, 0x80028758u},  {76, 0x80028760u},
    {80, 0x80013238u},  {84, 0x800131E4u},  {88, 0x80024C68u},  {92, 0x80024F38u},  {96, 0x800251ECu},
    {100, 0x80025404u}, {104, 0x800259A8u}, {108, 0x80025A04u}, {148, 0x800287B8u}, {184, 0x80010E28u},
    {188, 0x800145F0u}, {196, 0x80014B6Cu}, {204, 0x8001A6DCu}, {212, 0x8001A728u}, {224, 0x80014C40u},
    {228, 0x800286A4u}, {232, 0x800286C4u}, {236, 0x800286CCu},
};

std::vector<uint32_t> posted_events;
std::function<void(uint32_t)> post_observer;

void fill_front_end_services(void) {
    // The first number of each pair is a byte offset, so it is added unscaled: 148 fills word 37
    // of the table.
    for (const auto& s : FRONT_END_SERVICES) SW(SYSTEM_TABLE + s.first, s.second);
}

} // namespace

// Loads the four register arguments and returns what sandbox_call gives back. Arguments from the
// fifth on travel on the guest stack, and this helper does not place them.
uint32_t call(uint32_t addr, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    return sandbox_call(addr);
}

// The i >> 8 term keeps 256-byte blocks apart, since i * 11 alone repeats every 256 bytes. With
// seed 1, byte 0 is 37 and byte 256 is 38, so data copied from the wrong block shows up.
std::vector<uint8_t> pattern_bytes(uint32_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; i++) v[i] = (uint8_t)(seed * 37 + i * 11 + (i >> 8));
    return v;
}

// ---------------------------------------------------------------------------
// Texts

const std::map<uint32_t, std::string> FRONT_END_LINES = {
    {59, "CUP A"},    {60, "CUP B"},    {61, "CUP C"},      {62, "PRACTICE"}, {63, "AIRTIME"},
    {64, "EXHIBITION"}, {65, "CHALLENGE"}, {83, "PLAYER"}, {84, "---"},      {85, "SLOT"},
    {86, "CHECKING"}, {87, "PLEASE"},   {88, "WAIT"},       {89, "YES"},      {90, "NO"},
    {91, "FORMAT?"},  {92, "ALL LOST"}, {93, "OK"},
};

std::string line_text(uint32_t n) {
    auto it = FRONT_END_LINES.find(n);
    return it != FRONT_END_LINES.end() ? it->second : "L" + std::to_string(n);
}

void plant_text_lines(const std::map<uint32_t, std::string>& lines) {
    uint32_t at = TEXT_AREA;
    for (uint32_t n = 0; n < 300; n++) {
        auto it = lines.find(n);
        // The test's own map wins over the shared names, and line_text covers whatever it leaves
        // out.
        std::string s = it != lines.end() ? it->second : line_text(n);
        guest_write_string(at, s);
        SW(LINE_TABLE + 4 * n, at);
        at += (uint32_t)s.size() + 1;
        // Here at is the next free address, so reaching the end exactly still fits.
        EXPECT_LE(at, TEXT_AREA_END) << "the text area is full";
    }
}

// Chooses each line by the same rule as plant_text_lines, so text loaded from the file matches the
// lines planted directly when both get the same map.
std::vector<uint8_t> text_file(const std::map<uint32_t, std::string>& lines) {
    std::vector<std::string> all;
    for (uint32_t n = 0; n < 300; n++) {
        auto it = lines.find(n);
        all.push_back(it != lines.end() ? it->second : line_text(n));
    }
    return front_end_text_file(all);
}

void plant_front_end_texts(void) {
    guest_data_plant_string("car_text_name_format", "%s.TXT");
    guest_data_plant_string("name_number_format", "%s %d");
    guest_data_plant_string("placeholder_text", "-");
    guest_data_plant_string("slot_caption_format", "%s:%d");
    guest_data_plant_string("menu_text_name", "MENU");
    guest_data_plant_string("car_text_name", "CARS");
    guest_data_plant_string("backdrop_name_format", "%s%d");
    guest_data_plant_string("start_prompt_backdrop", "PRESS");
    std::string busy;
    for (int row = 0; row < 6; row++) {
        std::string t = "BUSY " + std::to_string(row);
        // Each row is padded with zeros to a fixed 16 bytes, so row 2 starts at byte 32. The whole
        // 96-byte block is then written by size, because a string write could not carry the zeros
        // between rows.
        t.resize(16, '\0');
        busy += t;
    }
    guest_write(guest_data_addr("busy_message_texts"), busy.data(), (uint32_t)busy.size());
    guest_data_plant_string("intro_page_line", "INTRO");
    guest_data_plant_string("card_back_choice", "BACK");
    guest_data_plant_string("card_error_line", "ERROR");
    guest_data_plant_string("card_error_hint", "HINT");
    guest_data_plant_string("card_missing_line", "MISSING");
    guest_data_plant_string("scan_page_title", "SCAN");
    guest_data_plant_string("scan_page_line_2", "SCAN 2");
    guest_data_plant_string("scan_page_line_3", "SCAN 3");
    guest_data_plant_string("slot_number_format", "CARD %d");
    guest_data_plant_string("rescan_page_title", "RESCAN");
    guest_data_plant_string("prompt_line_1", "ONE");
    guest_data_plant_string("prompt_line_2", "TWO");
    guest_data_plant_string("prompt_line_3", "THREE");
    guest_data_plant_string("prompt_line_4", "FOUR");
}

// ---------------------------------------------------------------------------
// The state machine

const std::vector<uint32_t> ALL_EVENTS = {0,  1,  2,  3,  4,  5,  10, 11, 12, 13, 14, 16, 17, 18, 19, 20,
                                          21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
                                          37, 42, 43, 46, 47, 48, 49, 50, 51, 73, 74, 81, 82, 83};

std::vector<uint32_t>& posted(void) { return posted_events; }
// Install the observer after machine_listing or plant_state_table, since both drop the current
// one.
void on_post(std::function<void(uint32_t)> observer) { post_observer = std::move(observer); }
// The halfword is sign-extended, so the empty marker 0xFFFF reads as -1 and cannot be confused
// with event 0.
int32_t pending(void) { return (int16_t)LHU(GAME_MACHINE + 22); }
void clear_pending(void) { SH(GAME_MACHINE + 22, 0xFFFF); }

namespace {
// The two blocks sit between the text area and the default state tables at 0x8009D000. The
// descriptor needs 20 of its 256 bytes; each transition takes four.
constexpr uint32_t DESCRIPTOR = 0x8009C000u, TRANSITIONS = 0x8009C100u;

// Starts a fresh log and puts a double on the post routine. Events are logged before the machine
// sees them, so a post it does not take is still recorded.
void log_posts(void) {
    posted_events.clear();
    post_observer = nullptr;
    sandbox_fake(POST_EVENT, [](const sandbox_args& a) {
        EXPECT_EQ(a.a[0], GAME_MACHINE) << "every front-end event goes to the game's machine";
        posted_events.push_back(a.a[1]);
        if (post_observer) post_observer(a.a[1]);
        // The observer may have run guest code that changed the registers, so both arguments are
        // restored before the real post. That post is called by its host name, not through the
        // address where the double now stands.
        R[4] = a.a[0];
        R[5] = a.a[1];
        F_8006baac(); // the real post
    });
}
} // namespace

// Makes a single descriptor the current state directly, without a state table. Each listed event
// gets a transition with target index 0, which lets a test check what is accepted without planting
// handlers.
void machine_listing(const std::vector<uint32_t>& events) {
    SW(GAME_MACHINE + 8, DESCRIPTOR);
    SH(GAME_MACHINE + 20, 1);
    SH(GAME_MACHINE + 22, 0xFFFF);
    // Zeroing all 20 bytes also clears the enter, update and leave counts at 16 to 18, so the
    // state has no handlers to run.
    for (uint32_t i = 0; i < 20; i++) SB(DESCRIPTOR + i, 0);
    SW(DESCRIPTOR + 12, TRANSITIONS);
    // The count is one byte, so a listing can hold at most 255 events.
    SB(DESCRIPTOR + 19, (uint32_t)events.size());
    for (size_t i = 0; i < events.size(); i++) {
        SH(TRANSITIONS + 4 * (uint32_t)i, events[i]);
        SH(TRANSITIONS + 4 * (uint32_t)i + 2, 0);
    }
    log_posts();
}

// Lays out the pointer table first, then for each state its descriptor, its three handler lists
// and its transitions, all packed. With two states at 0x8009D000, the first descriptor is at
// 0x8009D008 and its enter list at 0x8009D01C. The current descriptor at +8 and the pending event
// at +22 are left as they were.
void plant_machine_table(uint32_t machine, const std::vector<state_spec>& states, uint32_t final_index, uint32_t at) {
    uint32_t table = at, next = at + 4 * (uint32_t)states.size();
    // Appends the words at next and returns where they began. An empty list returns the address of
    // whatever follows, so its zero count is what marks it as empty.
    auto list = [&next](const std::vector<uint32_t>& words) {
        uint32_t a = next;
        for (uint32_t w : words) {
            SW(next, w);
            next += 4;
        }
        return a;
    };
    for (size_t i = 0; i < states.size(); i++) {
        const state_spec& s = states[i];
        uint32_t d = next;
        // Reserves the descriptor before any list is written; otherwise the enter list would land
        // on top of it.
        next += 20;
        SW(table + 4 * (uint32_t)i, d);
        SW(d + 0, list(s.enter));
        SW(d + 4, list(s.update));
        SW(d + 8, list(s.leave));
        // Keeps the start of the transitions, because the loop moves next past them.
        uint32_t t = next;
        for (const auto& tr : s.transitions) {
            SH(next, tr.first);
            SH(next + 2, tr.second);
            next += 4;
        }
        SW(d + 12, t);
        // The four counts are single bytes, so no list may exceed 255 entries.
        SB(d + 16, (uint32_t)s.enter.size());
        SB(d + 17, (uint32_t)s.update.size());
        SB(d + 18, (uint32_t)s.leave.size());
        SB(d + 19, (uint32_t)s.transitions.size());
    }
    SW(machine + 0, table);
    SH(machine + 4, 0);
    SH(machine + 6, final_index);
}

void plant_state_table(const std::vector<state_spec>& states, uint32_t final_index, uint32_t at) {
    plant_machine_table(GAME_MACHINE, states, final_index, at);
    log_posts();
}

// ---------------------------------------------------------------------------
// Pads

namespace {
constexpr uint32_t ONE_DISPATCH = 0x800CDA4Cu, ONE_FIRST = 0x8001AF28u, ONE_SECOND = 0x8001AFA0u;
constexpr uint32_t ONE_NEVER = 0x8001B0CCu, PAD_SELECT = 0x800D0C60u, TIMERS_OFF = 0x800D24F6u;
struct menu_mapping {
    uint32_t logical, mask, kind;
};
} // namespace

void plant_menu_pads(void) {
    using namespace input_test;
    // Unshifted masks go with ONE_FIRST. Masks shifted down by eight bits go with ONE_SECOND, so
    // the kind and the shift must be changed together.
    const menu_mapping map[] = {
        {14, UP, ONE_FIRST},           {15, DOWN, ONE_FIRST},        {16, LEFT, ONE_FIRST},
        {17, RIGHT, ONE_FIRST},        {18, CROSS >> 8, ONE_SECOND}, {19, TRIANGLE >> 8, ONE_SECOND},
        {20, L1 >> 8, ONE_SECOND},     {21, R1 >> 8, ONE_SECOND},    {22, L2 >> 8, ONE_SECOND},
        {23, R2 >> 8, ONE_SECOND},     {24, SQUARE >> 8, ONE_SECOND}, {25, CIRCLE >> 8, ONE_SECOND},
        {26, START, ONE_FIRST},
    };
    // Every logical button starts as ONE_NEVER, and the mapped ones are replaced below, so this
    // must run before the loop over map.
    for (uint32_t k = 0; k < 28; k++) SW(ONE_DISPATCH + 4 * k, ONE_NEVER);
    // Clears both players' maps completely: 29 words of four bytes are the 116 bytes of MAP_SIZE.
    // Masks from an earlier mapping cannot linger.
    for (uint32_t m = 0; m < 2; m++)
        for (uint32_t k = 0; k < 29; k++) SW(BUTTON_MAPS + MAP_SIZE * m + 4 * k, 0);
    for (const auto& e : map) {
        SW(ONE_DISPATCH + 4 * e.logical, e.kind);
        for (uint32_t m = 0; m < 2; m++) SW(BUTTON_MAPS + MAP_SIZE * m + 4 * e.logical, e.mask);
    }
    SB(PAD_SELECT, 0);
    SB(PAD_SELECT + 1, 1);
    SB(TIMERS_OFF, 1);
    set_pads(0, 0);
}

void set_pads(uint16_t p1, uint16_t p2) {
    input_test::plant_pad(0, input_test::pad_state{0x00, 0x41, p1});
    input_test::plant_pad(1, input_test::pad_state{0x00, 0x41, p2});
}

// ---------------------------------------------------------------------------
// The light runtime

void light_runtime::start(void) {
    sandbox_reset();
    plant_char_classes(c_library_classes());
    plant_buffer_format();
    multiplayer_race_mode = 0;
    track_menu_hooks_set_defaults();
    log.clear();
    // Gives every slot an answer first, so a call to a slot the tests do not name reaches the
    // stub. The real entries must be written afterwards.
    for (uint32_t i = 0; i < SYSTEM_SLOTS; i++) SW(SYSTEM_TABLE + 4 * i, DEFAULT_SLOT);
    fill_front_end_services();
    SW(SYSTEM_TABLE + 28, 0x80015908u);
    // Logs the low byte of the sound number and checks that the other three arguments are the
    // fixed 1, 4096 and 4096, so a caller passing anything else fails the test.
    sandbox_fake(0x80015908u, [this](const sandbox_args& a) {
        log.push_back("sound " + std::to_string(a.a[0] & 0xFF));
        EXPECT_EQ(a.a[1], 1u);
        EXPECT_EQ(a.a[2], 4096u);
        EXPECT_EQ(a.a[3], 4096u);
        R[2] = 1;
    });
    // The routine is fetched before the double is installed, so the double can still reach it
    // without calling itself.
    void (*tint)(void) = *psx_slot(0x800287B8u);
    sandbox_fake(0x800287B8u, [this, tint](const sandbox_args& a) {
        log.push_back("tint " + std::to_string(a.a[0] & 0xFF));
        R[4] = a.a[0];
        tint();
    });
    call(AUDIO_INSTALL);
    // A fixed seed makes the random choices repeat from run to run.
    SW(RANDOM_SEED, 12345);
    set_clock(1000);
    machine_listing(ALL_EVENTS);
}

// ---------------------------------------------------------------------------
// Layouts

bool item_view::operator==(const item_view& o) const {
    return text == o.text && x == o.x && y == o.y && style == o.style && slide == o.slide && centred == o.centred &&
           font == o.font && red == o.red && green == o.green && blue == o.blue;
}

// GoogleTest prints values through this operator, so a failed comparison shows the fields instead
// of raw bytes.
std::ostream& operator<<(std::ostream& os, const item_view& v) {
    return os << "{\"" << v.text << "\" x " << v.x << " y " << v.y << " style " << v.style << " slide " << v.slide
              << " centred " << v.centred << " font " << v.font << " colour " << v.red << "," << v.green << ","
              << v.blue << "}";
}

item_view item_at(uint32_t layout, uint32_t i) {
    // Items are 44 bytes apart behind the pointer at +4, so item 2 starts 88 bytes in. The index
    // is not checked against the layout's item count.
    uint32_t it = LW(layout + 4) + 44 * i;
    item_view v;
    v.text = guest_read_string(it, 24);
    // The text field is 24 bytes wide, and the cut keeps a text that fills it from running into
    // the fields behind.
    if (v.text.size() > 24) v.text.resize(24);
    // Position and style are signed halfwords: 0xFFF6 reads as -10, so items left of or above the
    // origin compare correctly.
    v.x = (int16_t)LHU(it + 32);
    v.y = (int16_t)LHU(it + 34);
    v.style = (int16_t)LHU(it + 36);
    v.slide = LBU(it + 38);
    v.centred = LBU(it + 39);
    v.font = LBU(it + 40);
    v.red = LBU(it + 41);
    v.green = LBU(it + 42);
    v.blue = LBU(it + 43);
    return v;
}

layout_set plant_layouts(widgets_test::guest_builder& b, const std::string& object) {
    using namespace widgets_test;
    layout_set s;
    layout_spec box;
    box.items.resize(6);
    s.box = build_layout(b, box);
    layout_spec start;
    start.items.resize(1);
    start.labels = {{"PRESS START", 0, 640, 400, 0}};
    start.options = {{"GO", 200, 440, 450, 0}};
    s.start = build_layout(b, start);
    layout_spec prompt;
    prompt.items.resize(6);
    s.prompt = build_layout(b, prompt);
    layout_spec other;
    other.items.resize(1);
    // An empty name leaves the layout without a 3D object.
    if (!object.empty()) other.objects = {{object, 500, 500, 0, 0, 100}};
    s.other = build_layout(b, other);
    // All 30 entries share the small layout at first; the three special ones are then put at
    // indices 0, 1 and 3.
    s.table.assign(30, s.other);
    s.table[0] = s.box;
    s.table[1] = s.start;
    s.table[3] = s.prompt;
    guest_data_plant_values("menu_layout_table", s.table);
    return s;
}

// ---------------------------------------------------------------------------
// The full runtime

std::string frontend_runtime::save_name(void) { return saves_test::SAVE_NAME; }

// Builds a 2912-byte image: the record, the entry count at 2180, entries of 180 bytes from 2184,
// and a byte sum at 2904. The 720 bytes between 2184 and 2904 hold four entries, so callers must
// pass no more than four, and a record of at most 2180 bytes.
std::vector<uint8_t> frontend_runtime::save_file(uint32_t id, const std::vector<uint8_t>& record,
                                                 const std::vector<std::vector<uint8_t>>& entries) {
    std::vector<uint8_t> f(8192, 0), img(2912, 0);
    std::copy(record.begin(), record.end(), img.begin());
    // Written after the record is copied so that the id replaces its first word, low byte first:
    // 0x01020304 is stored as 04 03 02 01.
    for (int k = 0; k < 4; k++) img[k] = (uint8_t)(id >> (8 * k));
    img[2180] = (uint8_t)entries.size();
    for (size_t j = 0; j < entries.size(); j++) std::copy(entries[j].begin(), entries[j].end(), img.begin() + 2184 + 180 * j);
    uint32_t sum = 0;
    // The sum covers the id, the count and the entries, so it has to come after they are in place.
    // It stops short of its own four bytes.
    for (uint32_t i = 0; i < 2904; i++) sum += img[i];
    for (int k = 0; k < 4; k++) img[2904 + k] = (uint8_t)(sum >> (8 * k));
    f[0] = 'S';
    f[1] = 'C';
    // The image follows a 512-byte header and ends at byte 3424; the rest of the 8192-byte block
    // stays zero.
    std::copy(img.begin(), img.end(), f.begin() + 512);
    return f;
}

// Wraps the routine now in the slot, so call it after start has installed the services. The name
// is captured by value because the double outlives this call.
void frontend_runtime::record(uint32_t addr, const std::string& name) {
    void (*real)(void) = *psx_slot(addr);
    sandbox_fake(addr, [this, real, name](const sandbox_args& a) {
        log.push_back(name);
        for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
        real();
    });
}

void frontend_runtime::start(const std::vector<data_file_member>& files, const std::map<uint32_t, std::string>& lines,
                             bool without_text_file) {
    std::vector<data_file_member> all = {
        {"MENUFNTFNT", widgets_test::font_file(128, widgets_test::test_width)},
        {"ICON1TIM", saves_test::icon_image(1)},
        {"ICON2TIM", saves_test::icon_image(2)},
        {"ICON3TIM", saves_test::icon_image(3)},
    };
    // Leaving the file out lets a test load the front end with its text missing.
    if (!without_text_file) all.push_back({"MENUTXT", text_file(lines)});
    for (const auto& f : files) all.push_back(f);
    rt.showcase_names = {"CAR"};
    rt.start(all);
    multiplayer_race_mode = 0;
    track_menu_hooks_set_defaults();
    // Cleared after the toolkit has started, so the test sees none of the calls or counts of an
    // earlier start.
    log.clear();
    frame_ends = 0;
    draws.clear();
    texture_sets.clear();
    blanks = 0;
    b = widgets_test::guest_builder{};

    // The card library and the card module's data.
    card_test::plant_card_library_data();
    saves_test::plant_saves_data(); // (it empties the system service table)
    guest_idle_install(T_IDLE);

    // The services: the toolkit's, the front end's, and doubles of the car module's.
    rt.fill_services();
    // Runs after the toolkit's services, so the front end's routine wins where both fill the same
    // slot.
    fill_front_end_services();
    SW(SYSTEM_TABLE + 56, CAR_SELECT_MAKE_SERVICE);
    SW(SYSTEM_TABLE + 60, CAR_SELECT_FREE_SERVICE);
    sandbox_fake(CAR_SELECT_MAKE_SERVICE, [this](const sandbox_args&) {
        log.push_back("car-select make");
        R[2] = 1;
    });
    sandbox_fake(CAR_SELECT_FREE_SERVICE, [this](const sandbox_args&) {
        log.push_back("car-select free");
        R[2] = 1;
    });
    call(AUDIO_INSTALL);
    // A displayed frame: the frame end lets one vertical blank fall.
    sandbox_fake(FRAME_END_SERVICE, [this](const sandbox_args&) {
        frame_ends++;
        guest_idle_until(frame_at + 1000);
        R[2] = 1;
    });
    // The vertical-blank wait: mode -1 reads the blank count; any other waits for the next.
    sandbox_fake(VBLANK_WAIT, [this](const sandbox_args& a) {
        // The mode is tested as signed, so 0xFFFFFFFF counts as -1 and returns at once without
        // letting time pass.
        if ((int32_t)a.a[0] < 0) {
            R[2] = blanks;
            return;
        }
        guest_idle_until(frame_at + 1000);
        blanks++;
        R[2] = 0;
    });
    void (*draw)(void) = *psx_slot(LAYOUT_DRAW);
    sandbox_fake(LAYOUT_DRAW, [this, draw](const sandbox_args& a) {
        // The fourth stack word is the eighth argument, the hidden flag, since the first four
        // arguments come in registers.
        draws.push_back({a.a[0], a.a[1], a.a[2], a.stack(3)});
        const uint32_t stack[4] = {a.stack(0), a.stack(1), a.stack(2), a.stack(3)};
        // Gives the drawer its own 32-byte frame: 16 bytes of home space for the register
        // arguments, then copies of arguments five to eight from +16. The stack pointer must be
        // raised by the same 32 afterwards.
        R[29] -= 32;
        for (uint32_t i = 0; i < 4; i++) SW(R[29] + 16 + 4 * i, stack[i]);
        for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
        draw();
        R[29] += 32;
    });
    // The texture sets (the graphics core's backdrop pictures): their names.
    SW(SYSTEM_TABLE + 152, TEXTURE_SET_SERVICE);
    sandbox_fake(TEXTURE_SET_SERVICE, [this](const sandbox_args& a) {
        texture_sets.push_back(a.a[0] ? guest_read_string(a.a[0], 64) : "<none>");
        R[2] = a.a[0] ? 1 : 0;
    });

    // The front end's data.
    guest_data_plant_string("menu_font_name", "MENUFNT");
    guest_data_plant_string("menu_text_name_format", "%s.TXT");
    guest_data_plant_values("menu_font_charset", widgets_test::test_charset());
    guest_data_plant_values("menu_empty_text", {0, 0, 0, 0});
    SW(0x800D1014u, 0); // the highest pair group
    widgets_test::plant_pair_group(0, {});
    plant_front_end_texts();
    plant_text_lines(lines);
    // The default object is "CAR", the same name given to showcase_names above.
    layouts = plant_layouts(b);
    plant_menu_pads();
    machine_listing(ALL_EVENTS);
    SW(RANDOM_SEED, 4242);

    // Both card slots empty; the card module booted.
    card1 = rt.dir.file("memcard1.mcd");
    card2 = rt.dir.file("memcard2.mcd");
    // Both variables are set before mcd_init, in the same order insert_card and remove_card use.
    // The last argument overwrites a value inherited from the shell.
    setenv("SK_MEMCARD", "", 1);
    unsetenv("SK_MEMCARD2");
    mcd_reset();
    mcd_install();
    platform_files_hooks_set_defaults();
    ::testing::internal::CaptureStderr();
    mcd_init();
    ::testing::internal::GetCapturedStderr();
    // The card module boots last, once its data, the services and the empty slots are in place.
    call(CARD_BOOT);
}

void frontend_runtime::stop(void) {
    // The environment belongs to the whole process, so leaving these set would carry a card over
    // into the next test.
    unsetenv("SK_MEMCARD");
    unsetenv("SK_MEMCARD2");
    track_menu_hooks_set_defaults();
    rt.stop();
}

void frontend_runtime::insert_card(uint32_t slot, const card_image& c) {
    const std::string& path = slot == 0 ? card1 : card2;
    // A failed write returns from this method alone; the calling test goes on with the failure
    // recorded and the slot unchanged.
    ASSERT_TRUE(write_file(path, c.str()));
    setenv(slot == 0 ? "SK_MEMCARD" : "SK_MEMCARD2", path.c_str(), 1);
    ::testing::internal::CaptureStderr();
    // GoogleTest allows one stderr capture at a time, so a test must not be capturing stderr
    // itself when it inserts or removes a card.
    mcd_init();
    ::testing::internal::GetCapturedStderr();
}

// Detaches the card through the environment and leaves its image file on disk, so a test can still
// read what was written.
void frontend_runtime::remove_card(uint32_t slot) {
    if (slot == 0) setenv("SK_MEMCARD", "", 1);
    else unsetenv("SK_MEMCARD2");
    ::testing::internal::CaptureStderr();
    mcd_init();
    ::testing::internal::GetCapturedStderr();
}

} // namespace frontend_test

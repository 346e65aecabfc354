// The race set-up's test support (see game_race_setup_support.h).
#include "tests/recomp/game_race_setup_support.h"

#include <cstdio>
#include <sstream>

#include "runtime/mods/car_ai.h"
#include "tests/mods/cars.h"
#include "tests/support/guest_data.h"

namespace race_setup_test {

namespace {
constexpr uint32_t STRINGS = 0x80040000u; // the planted tables' texts
constexpr uint32_t SAVE_BLOCK = 0x80138F14u, SAVE_POINTER = 0x800D1184u;
constexpr uint32_t SYSTEM_TABLE = 0x8011DF28u;
} // namespace

const char* const CUP_TWO_NAMES[2] = {"gcar38", "gcar39"};
const char* const CUP_TWO_SUFFIX = "-CUP";

std::string track_title(uint32_t track) { return "TRACK NAME " + std::to_string(track); }
std::string choice_name(uint32_t c) { return "T" + std::to_string(c / 3) + " V" + std::to_string(c % 3 + 1); }
uint32_t choice_byte(uint32_t c) { return 0x40 + c; }
std::string object_name(uint32_t c) { return "OBJ" + std::to_string(c); }
std::string car_name(uint32_t id) { return game_name((int)id); }

// Row n indexes the array directly, so n must be 0, 1 or 2. A row is nine long, and -1 fills the
// places after a shorter cup's last race.
std::vector<int32_t> cup_row(uint32_t n) {
    // Cup 0 runs choices 0..5 then ends; cup 1 nine races over every track; cup 2 three.
    static const int32_t rows[3][9] = {{0, 3, 6, 1, 4, 7, -1, -1, -1},
                                       {2, 5, 8, 10, 11, 9, 1, 0, 4},
                                       {11, 8, 5, -1, -1, -1, -1, -1, -1}};
    return std::vector<int32_t>(rows[n], rows[n] + 9);
}

void plant_race_tables(const std::vector<uint32_t>& missing) {
    uint32_t at = STRINGS;
    // Writes a string at the running address and returns where it starts. The extra 1 steps over
    // the terminating zero: the 12 characters of "TRACK NAME 0" put the next text 13 bytes on.
    auto text = [&at](const std::string& s) {
        uint32_t a = at;
        guest_write_string(a, s);
        at += (uint32_t)s.size() + 1;
        return a;
    };
    std::vector<uint32_t> titles, names, bytes, objects, cups;
    for (uint32_t t = 0; t < 4; t++) titles.push_back(text(track_title(t)));
    for (uint32_t c = 0; c < 12; c++) {
        names.push_back(text(choice_name(c)));
        bytes.push_back(choice_byte(c));
        // A missing variant keeps its place in the table as a zero word, so the choices after it
        // do not shift.
        bool gone = std::find(missing.begin(), missing.end(), c) != missing.end();
        objects.push_back(gone ? 0 : text(object_name(c)));
    }
    // The rows go in one after another, 27 values in all, so cup n starts at value 9 * n. The mask
    // turns the -1 end mark into 0xFF.
    for (uint32_t n = 0; n < 3; n++)
        for (int32_t c : cup_row(n)) cups.push_back((uint32_t)c & 0xFF);
    guest_data_plant_values("track_title_table", titles);
    guest_data_plant_values("track_caption_table", names);
    guest_data_plant_values("track_choice_bytes", bytes);
    guest_data_plant_values("track_variant_table", objects);
    guest_data_plant_values("cup_track_table", cups);
    guest_data_plant_string("cup_two_first_opponent", CUP_TWO_NAMES[0]);
    guest_data_plant_string("cup_two_second_opponent", CUP_TWO_NAMES[1]);
    guest_data_plant_string("cup_two_suffix_format", CUP_TWO_SUFFIX);
}

// ---------------------------------------------------------------------------
// The expected record

setup_record& setup_record::word(uint32_t at, uint32_t v) {
    // Low byte first, as the guest stores words: 0x12345678 becomes 78 56 34 12.
    for (int k = 0; k < 4; k++) bytes[at + k] = (uint8_t)(v >> (8 * k));
    return *this;
}
setup_record& setup_record::byte(uint32_t at, uint32_t v) {
    bytes[at] = (uint8_t)v;
    return *this;
}
setup_record& setup_record::text(uint32_t at, const std::string& s) {
    // Bytes beyond the terminating zero keep what the copied record held, so leftovers of a longer
    // earlier text stay part of the expectation.
    for (size_t k = 0; k < s.size(); k++) bytes[at + k] = (uint8_t)s[k];
    bytes[at + s.size()] = 0;
    return *this;
}
setup_record& setup_record::entry(uint32_t i, const roster_spec& e) {
    // Entries are 13 bytes long, so entry 1 starts at 49 and its slot byte is at 61. A name may
    // have up to eight characters; with nine, the human byte would overwrite its terminating zero.
    uint32_t at = 36 + 13 * i;
    text(at, e.name);
    byte(at + 9, e.human);
    // A car of 0xFFFFFFFF leaves the car byte as it was in the copied record.
    if (e.car != 0xFFFFFFFFu) byte(at + 10, e.car);
    byte(at + 11, e.view);
    return byte(at + 12, e.slot);
}
setup_record& setup_record::track(uint32_t c) {
    byte(22, c / 3);
    byte(23, c % 3 + 1);
    text(4, track_title(c / 3));
    return byte(26, choice_byte(c));
}

std::string describe_difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    std::ostringstream os;
    // Compares the length both vectors share; an empty result means no difference there.
    for (size_t i = 0; i < got.size() && i < want.size(); i++) {
        if (got[i] == want[i]) continue;
        os << " +" << i;
        // Bytes 36 to 113 hold six roster entries, so offset 60 is shown as entry 1 +11.
        if (i >= 36 && i < 114) os << " (entry " << (i - 36) / 13 << " +" << (i - 36) % 13 << ")";
        os << ": " << (unsigned)got[i] << " want " << (unsigned)want[i] << ";";
    }
    return os.str();
}

// ---------------------------------------------------------------------------
// The fixture

void RaceSetupTest::SetUp() {
    rt.start();
    frontend_test::plant_front_end_texts();
    frontend_test::plant_text_lines();
    car_hooks_set_defaults();
    car_ai_hooks_set_defaults();
    std::memset(car_catalog_mem, 0, sizeof car_catalog_mem);
    plant_game_cars();
    car_catalog_init();
    plant_race_tables();
    // The profiles: every car and every track choice open, cars 12 and 3, choice 4.
    SW(frontend_test::PROFILE_POINTERS, frontend_test::PROFILE_1);
    SW(frontend_test::PROFILE_POINTERS + 4, frontend_test::PROFILE_2);
    const char* names[2] = {"ALICE", "BOB"};
    uint32_t profiles[2] = {frontend_test::PROFILE_1, frontend_test::PROFILE_2};
    for (int p = 0; p < 2; p++) {
        for (uint32_t i = 0; i < 180; i++) SB(profiles[p] + i, 0);
        guest_write_string(profiles[p] + 8, names[p]);
        // One bit for each car: 32 in this word and nine more in the next make 41. The twelve bits
        // of 0xFFF after them match the twelve choices.
        SW(profiles[p] + 20, 0xFFFFFFFFu);
        SW(profiles[p] + 24, 0x1FFu);
        SW(profiles[p] + 28, 0xFFFu);
        SB(profiles[p] + 32, p == 0 ? 12 : 3);
        SB(profiles[p] + 33, 4);
    }
    SW(SAVE_POINTER, SAVE_BLOCK);
    SB(SAVE_BLOCK + 2165, 2);
    SB(SAVE_BLOCK + 2168, 77);
    // Differs from the 77 in the save block, so a test can tell which of the two a value came
    // from.
    SB(RACE_SETTINGS_DIFFICULTY, 66);
    SB(PLAYER_COUNT, 1);
    SB(frontend_test::MUSIC_MODE, 2);
    SB(frontend_test::SELECTED_SONG, 5);
    // The record as an earlier race left it: every byte tells its place.
    for (uint32_t i = 0; i < RECORD_SIZE; i++) SB(RECORD + i, 0x80 + i);
    frontend_test::machine_listing({10, 50, 84, 85, 134, 135, 136, 137, 138, 139, 140});
    calls.clear();
    started.clear();
    start_answer = 1;
    on_start = nullptr;
    SW(SYSTEM_TABLE + 8, RACE_START);
    sandbox_fake(RACE_START, [this](const sandbox_args& a) {
        EXPECT_EQ(a.a[0], RECORD) << "the race start is handed the set-up record";
        calls.push_back("start");
        // The copy is taken before on_start runs, so what that hook changes in the record does not
        // show in it. The answer is set last, so the hook may still change start_answer.
        started.push_back(guest_read(RECORD, RECORD_SIZE));
        if (on_start) on_start();
        R[2] = start_answer;
    });
    // The present routine is fetched before the fake is installed, so the fake can log the call
    // and then run it.
    void (*music)(void) = *psx_slot(frontend_test::RACE_MUSIC);
    sandbox_fake(frontend_test::RACE_MUSIC, [this, music](const sandbox_args&) {
        calls.push_back("music");
        music();
    });
    frontend_test::on_post([this](uint32_t e) { calls.push_back("post " + std::to_string(e)); });
    scripted = false;
    script.clear();
    random_bounds.clear();
    void (*random)(void) = *psx_slot(RANDOM_SERVICE);
    sandbox_fake(RANDOM_SERVICE, [this, random](const sandbox_args& a) {
        random_bounds.push_back(a.a[0]);
        if (!scripted) {
            // Puts the bound back in the argument register for the real generator, which leaves
            // its own answer.
            R[4] = a.a[0];
            random();
            return;
        }
        // ADD_FAILURE does not stop the test, so the routine still gets an answer, 0, and runs on.
        if (script.empty()) {
            ADD_FAILURE() << "the scripted random source ran out (a draw below " << a.a[0] << ")";
            R[2] = 0;
            return;
        }
        uint32_t v = script.front();
        script.pop_front();
        EXPECT_LT(v, a.a[0]) << "a scripted draw must lie below its bound";
        R[2] = v;
    });
}

void RaceSetupTest::TearDown() {
    car_hooks_set_defaults();
    car_ai_hooks_set_defaults();
    // The callback holds a pointer to this fixture, which is destroyed after its test.
    frontend_test::on_post(nullptr);
}

void RaceSetupTest::script_random(const std::vector<uint32_t>& values) {
    scripted = true;
    script.assign(values.begin(), values.end());
    // Bounds logged earlier are dropped, so the list lines up with the scripted values draw by
    // draw.
    random_bounds.clear();
}

uint32_t RaceSetupTest::logged_call(uint32_t addr, uint32_t a0, uint32_t a1, uint32_t a2) {
    ::testing::internal::CaptureStderr();
    // Googletest allows one stderr capture at a time, so a caller must not have its own open here.
    uint32_t v = call(addr, a0, a1, a2);
    log = ::testing::internal::GetCapturedStderr();
    return v;
}

// Reads the record as it stands now, while started holds it as it was at each race start.
std::vector<uint8_t> RaceSetupTest::record(void) const { return guest_read(RECORD, RECORD_SIZE); }

} // namespace race_setup_test

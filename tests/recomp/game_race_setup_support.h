// What the race set-up's tests share: the routines' and data's addresses, the executable's
// tables planted with readable stand-ins (track titles and names, the choices' bytes and
// showcase objects, the cup table, the cup-2 opponents and suffix), the game's 41 cars in the
// real car catalogue, two player profiles, a scripted random source, a double of the race
// start that keeps the record it was handed, and a log of the calls the tests follow.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tests/recomp/game_frontend_support.h"

namespace race_setup_test {

using frontend_test::call;

// ---------------------------------------------------------------------------
// The routines

// Launchers and their steps.
constexpr uint32_t DEMO_LAUNCH = 0x8009B254u, NAMES_COPY = 0x8009B5B8u, OPTION_A = 0x8009B5F8u;
constexpr uint32_t OPTION_B = 0x8009B604u, OWN_LAUNCH = 0x8009B614u, OPPONENTS_LAUNCH = 0x8009BA28u;
constexpr uint32_t SHORT_LAUNCH = 0x8009C058u, CAR_MODULO = 0x8009C418u, CUP_LAUNCH = 0x8009C44Cu;
constexpr uint32_t RACE_BUDGET = 0x8009C9F8u;
// Race states.
constexpr uint32_t SCORE_RECORDS = 0x8009AF74u, TIME_RECORDS = 0x8009AFF8u, RESULT_MERGE = 0x8009B0A4u;
constexpr uint32_t DEMO_INTERRUPT = 0x8009B1E0u, DEMO_LEAVE = 0x8009B510u;
constexpr uint32_t RACE_TICKS[5] = {0x8009B578u, 0x8009B9E8u, 0x8009C018u, 0x8009C3D8u, 0x8009C9B8u};
constexpr uint32_t RACE_LEAVES[4] = {0x8009B904u, 0x8009BF34u, 0x8009C2F4u, 0x8009C8D4u};
// Record tables.
constexpr uint32_t TABLE_A_INSERT = 0x8009AADCu, TABLE_B_INSERT = 0x8009AC64u, TABLE_C_INSERT = 0x8009ADECu;

// ---------------------------------------------------------------------------
// Neighbours
constexpr uint32_t RACE_START = 0x80033304u, RACE_UPDATE = 0x80033A24u, RACE_END = 0x8003379Cu;
constexpr uint32_t RACE_FREE_SERVICE = 0x800287F4u, RANDOM_SERVICE = 0x800145F0u, TEXTURE_SET_NO_FILE = 0x800836E8u;
constexpr uint32_t INPUT_HELD_SERVICE = 0x8001AEBCu;

// ---------------------------------------------------------------------------
// Guest data
constexpr uint32_t RECORD = 0x80138C94u, RESULT = 0x80138D14u, RECORD_SIZE = 128;
constexpr uint32_t TAKEN_FLAGS = 0x80139984u, SLOT_FLAGS = 0x800D27F0u;
constexpr uint32_t FIRST_NAME = 0x801399B0u, SECOND_NAME = 0x801399BCu, PLAYER_COUNT = 0x800D2740u;
constexpr uint32_t NEW_UNLOCKS = 0x800D27D0u, NEW_CUP = 0x800D27E8u;
constexpr uint32_t RACE_SETTINGS_DIFFICULTY = 0x80136A38u;
constexpr uint32_t TABLE_A = 4, TABLE_B = 964, TABLE_C = 1924;

// The planted tables' stand-ins.
std::string track_title(uint32_t track);  // "TRACK NAME 0" ..
std::string choice_name(uint32_t c);      // "T0 V1" .. (track, variant)
uint32_t choice_byte(uint32_t c);         // the +26 byte of choice c: 0x40 + c
std::string object_name(uint32_t c);      // "OBJ0" .. ("" where the variant does not exist)
extern const char* const CUP_TWO_NAMES[2];
extern const char* const CUP_TWO_SUFFIX;
// Plants every table; the variants `missing` have a zero object word.
void plant_race_tables(const std::vector<uint32_t>& missing = {});
// The cup table's nine choices of cup n.
std::vector<int32_t> cup_row(uint32_t n);

// The car catalogue's names of the planted game cars ("gcar00" ..).
std::string car_name(uint32_t id);

// ---------------------------------------------------------------------------
// The race set-up record as the tests expect it
struct roster_spec {
    std::string name;
    uint32_t human, car, view, slot;
};
struct setup_record {
    std::vector<uint8_t> bytes;
    explicit setup_record(const std::vector<uint8_t>& from) : bytes(from) {}
    setup_record& word(uint32_t at, uint32_t v);
    setup_record& byte(uint32_t at, uint32_t v);
    setup_record& text(uint32_t at, const std::string& s); // with its end
    setup_record& entry(uint32_t i, const roster_spec& e);
    setup_record& track(uint32_t c); // +22, +23, +4 and +26 of choice c
};
// The record's bytes with its roster entries and fields spelled out where they differ.
std::string describe_difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want);

// ---------------------------------------------------------------------------
// The fixture: the light front-end runtime, the tables, the real catalogue with the game's
// 41 cars, both players' profiles ("ALICE", "BOB"; every car and choice open), the save
// block with difficulty 77 and game mode 2, one player, a race start double that answers
// `start_answer`, and a log of race starts, the race music and posts.
class RaceSetupTest : public ::testing::Test {
protected:
    frontend_test::light_runtime rt;
    std::vector<std::string> calls;               // "start", "music", "post 134" ...
    std::vector<std::vector<uint8_t>> started;    // the record as each race start saw it
    uint32_t start_answer = 1;
    std::function<void(void)> on_start;           // runs inside the race start double
    std::deque<uint32_t> script;                  // scripted random answers
    std::vector<uint32_t> random_bounds;          // the n of every random draw
    bool scripted = false;
    std::string log;                              // the log lines of the last captured call

    void SetUp() override;
    void TearDown() override;
    // The random source answers from `values` (each below its draw's n) instead of the game's
    // generator; an exhausted script fails the test.
    void script_random(const std::vector<uint32_t>& values);
    // Calls a routine with its log lines captured into `log`.
    uint32_t logged_call(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0);
    std::vector<uint8_t> record(void) const;
};

} // namespace race_setup_test

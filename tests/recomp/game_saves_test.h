// What the tests of the game's memory-card module, save layer and progress password share:
// the routines' addresses, the module's data planted as the executable's would be (handler
// tables, names, the conversion tables, the password's tables), the system service table
// with the card module in its slots, and doubles of the neighbours that other subsystems
// build: the display hold, the game heap, the files of the open package with the icon
// images, the fatal stop, the word copy, the random number service and the memory-card
// message box.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"

namespace saves_test {

// ---------------------------------------------------------------------------
// The module's routines
constexpr uint32_t SCAN = 0x80024C68u;
constexpr uint32_t SCAN_NEW_CARD = 0x80024E18u, SCAN_LISTING = 0x80024E38u, SCAN_16 = 0x80024EF4u;
constexpr uint32_t SCAN_32 = 0x80024EFCu, SCAN_1 = 0x80024F04u;
constexpr uint32_t STATUS = 0x80024F38u;
constexpr uint32_t READ = 0x800251ECu;
constexpr uint32_t READ_COPY = 0x8002539Cu, READ_1 = 0x800253B4u, READ_32 = 0x800253BCu, READ_2 = 0x800253C4u;
constexpr uint32_t READ_4 = 0x800253CCu, READ_TAIL = 0x800253D0u;
constexpr uint32_t WRITE = 0x80025404u;
constexpr uint32_t WRITE_1 = 0x800255D0u, WRITE_32 = 0x800255D8u, WRITE_2 = 0x800255E0u, WRITE_CREATE = 0x800255E8u;
constexpr uint32_t WRITE_TAIL = 0x8002569Cu, CONTINUATION = 0x800256D0u;
constexpr uint32_t HEADER_WRITTEN = 0x8002580Cu, HEADER_1 = 0x8002586Cu, HEADER_32 = 0x80025874u;
constexpr uint32_t HEADER_16 = 0x8002587Cu, HEADER_8 = 0x80025884u;
constexpr uint32_t DATA_0 = 0x8002592Cu, DATA_1 = 0x8002593Cu, DATA_16 = 0x8002594Cu, DATA_8 = 0x8002595Cu;
constexpr uint32_t DATA_32 = 0x8002596Cu, EXIT_128 = 0x8002597Cu;
constexpr uint32_t FORMAT = 0x800259A8u, SLOT_108 = 0x80025A04u, BOOT = 0x80025B14u, VOTE = 0x80025B48u;
constexpr uint32_t CHARACTER = 0x800249B8u, HEADER = 0x80024AECu, ICON = 0x80025A0Cu;

// The save layer's routines
constexpr uint32_t LAYER_SCAN = 0x80068934u, LAST_STATUS = 0x80068BBCu, STATUS_QUERY = 0x80068CA4u;
constexpr uint32_t EMPTY_SAVE = 0x80068DB0u, LOAD = 0x80068EA0u, WRITE_BOTH = 0x8006917Cu;
constexpr uint32_t DISABLE = 0x80068C04u, ENABLE = 0x80068C18u, STAMP = 0x80068C30u, CHECK = 0x80068C64u;
constexpr uint32_t FIRST_USABLE_RECORD = 0x800693FCu, RECORD_OF = 0x80069464u, NO_OP = 0x80069814u;
constexpr uint32_t FRESH_ID = 0x8006981Cu;
constexpr uint32_t ENTRY_ADDRESS = 0x80069488u, FIND_PROFILE = 0x800694F8u, ENTRY_COUNT = 0x800695A8u;
constexpr uint32_t STORE_PROFILE = 0x800695D8u, DELETE_PROFILE = 0x80069720u;

// The password's routines
constexpr uint32_t CAR_WORD = 0x80069860u, SET_CARS = 0x800698E8u, SHUFFLE = 0x80069960u, UNSHUFFLE = 0x800699C0u;
constexpr uint32_t INDEX_OF = 0x80069A18u, WRITE_SYMBOL = 0x80069A60u, READ_SYMBOL = 0x80069AA0u;
constexpr uint32_t ENCODE = 0x80069AE4u, DECODE = 0x80069D78u, ENCODE_WRAPPER = 0x8006A140u;
constexpr uint32_t DECODE_WRAPPER = 0x8006A160u;

// ---------------------------------------------------------------------------
// Neighbours
constexpr uint32_t HOLD = 0x800117E0u, RELEASE = 0x80011798u;
constexpr uint32_t HEAP_TAKE = 0x80012D50u, HEAP_GIVE = 0x80012D70u;
constexpr uint32_t FILE_OPEN = 0x80012E44u, FILE_READ = 0x80012F90u, FILE_CLOSE = 0x80012EACu;
constexpr uint32_t FATAL = 0x80012CD8u, WORD_COPY = 0x800109F4u, RANDOM = 0x800145F0u;
constexpr uint32_t BOX_PREPARE = 0x80088C24u, BOX_FRAME = 0x80088C68u;
constexpr uint32_t SPRINTF = 0x800A3ADCu;

// The card library
constexpr uint32_t LIB_INIT = 0x800A84A8u, LIB_START = 0x800A84D4u, LIB_CHECK = 0x800A8524u;
constexpr uint32_t LIB_ACCEPT = 0x800A8778u, LIB_READ = 0x800A89DCu, LIB_WRITE = 0x800A8C7Cu;
constexpr uint32_t LIB_LIST = 0x800A8F1Cu, LIB_SYNC = 0x800A9184u, LIB_CREATE = 0x800A92A0u;
constexpr uint32_t LIB_FORMAT = 0x800A94A8u;

// ---------------------------------------------------------------------------
// Guest memory of the tests
constexpr uint32_t HEAP_AREA = 0x80180000u;  // the heap double's blocks
constexpr uint32_t TEXT_AREA = 0x80170000u;  // names and texts the planted data points at
constexpr uint32_t IMAGE = 0x80160000u;      // an image handed to a service
constexpr uint32_t DEST = 0x80164000u;       // a read's destination

// Sizes
constexpr uint32_t IMAGE_SIZE = 2912;
constexpr uint32_t RECORD_SIZE = 2180;
constexpr uint32_t ENTRY_SIZE = 180;
constexpr uint32_t BLOCK = 8192;

// The texts planted for the module.
inline const char* SAVE_NAME = "BESLES-00000SKARNEL";
inline const char* PATTERN = "B*";
inline const char* TITLE = "SKARNEL DASHRUN 2 AB-09 {c}     "; // 32 characters
inline const char* BAD_CHARACTER_TEXT = "bad char %x\n";
inline const char* ICON_MISSING_TEXT = "no icon %s";
inline const char* ICON_SHORT_TEXT = "short icon";
inline const char* ICON_NAMES[3] = {"ICON1.TIM", "ICON2.TIM", "ICON3.TIM"};

// The handler tables as the executable's would be: scan 0 listing, 1 no card, 2 error,
// 3 new card, 4 answer 16; read 0 copy, 1 no card, 2 error, 3 new card, 4 tail, 5 no save;
// write 0 tail, 1 no card, 2 error, 3 new card, 4 tail, 5 create; header 0 written, 1, 2
// error, 3 16, 4 128, 5 8, 6 and 7 128; data exits 0, 1, 2 error, 3 16, 4 128, 5 8, 6, 7 128.
std::vector<uint32_t> scan_table(void);
std::vector<uint32_t> read_table(void);
std::vector<uint32_t> write_table(void);
std::vector<uint32_t> header_table(void);
std::vector<uint32_t> data_table(void);

// Plants everything the module, the layer and the password read from the executable's data
// (the tables above, the texts, the conversion and password tables), the counters and flags
// at 0, the save indices at -1, the system service table with the module in slots +88 to
// +108 and the random service in +188, both slots enabled.
void plant_saves_data(void);

// The password's tables as planted: the car list, the alphabet, the unlock codes' texts.
std::vector<int8_t> car_list(void);
std::string alphabet(void);
std::string unlock_code_text(int n);
inline const char* SPECIAL_CODE = "SKARNEL"; // within the item's 8 bytes

// A TIM icon image of 192 bytes: 16 x 16 pixels of 4 bits (bytes from seed) with a colour
// table (words from seed + 100).
std::vector<uint8_t> icon_image(uint8_t seed);
std::vector<uint8_t> icon_pixels(uint8_t seed);
std::vector<uint8_t> icon_colours(uint8_t seed);

// ---------------------------------------------------------------------------
// The neighbours' doubles (installed by install_neighbours)
struct neighbour_state {
    // Display hold: the depth, and every hold and release in order ('H', 'R').
    int hold_depth = 0;
    std::string hold_events;
    // Heap: blocks from HEAP_AREA (each filled with 0xA5 when taken); a take answers 0 while
    // heap_empty is set.
    uint32_t heap_next = HEAP_AREA;
    bool heap_empty = false;
    std::vector<uint32_t> taken, given;
    // The open package's files by name.
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> opened;
    int closed = 0;
    std::vector<std::string> fatal_messages;
    // Random service: scripted answers first, then a 15-bit generator modulo a0.
    std::deque<uint32_t> random_script;
    uint32_t random_seed = 12345;
    std::vector<uint32_t> random_ranges;
    // Message box: preparations and frames; each frame runs on_frame when set.
    int box_prepared = 0, box_frames = 0;
    std::function<void(void)> on_frame;
};
inline neighbour_state nb;

// Installs the doubles in their slots (after sandbox_reset or guest_runtime_reset) with the
// three icon images of seeds 1, 2, 3 in the package.
void install_neighbours(void);

// ---------------------------------------------------------------------------
// A scripted card library for the module's tests: every start takes the next answer of the
// script (1 when the script is empty), every finish is reported once. A started operation
// answers "still working" to `polls_running` polls after its start (1: the poll its start
// makes), then its answer; a wait takes it at once.
struct library_start {
    uint32_t routine, port, a1, a2, a3, fifth;
};
struct library_state {
    std::deque<uint32_t> answers;
    int refusals = 0;      // starts to refuse (answer 0) before the next is taken
    int polls_running = 1; // polls that answer 0 after a start
    bool running = false, finished = false;
    uint32_t answer = 0;
    int polls = 0;
    std::vector<library_start> starts;
    std::vector<uint32_t> sync_modes;
    int refused = 0;
    // Listing: the records it writes (name, size) and the count it reports; creations and
    // formats answer their scripts (0 when empty).
    std::vector<std::pair<std::string, int32_t>> listing;
    std::deque<uint32_t> create_answers, format_answers;
    int listings = 0, creations = 0;
    bool listing_gives_up = false; // the listing answers 2 and writes neither records nor count
    // The bytes a read delivers to its destination (at most its length).
    std::vector<uint8_t> file;
    std::vector<std::vector<uint8_t>> written; // the bytes of every write started
};
inline library_state lib;
void install_scripted_library(void);

// ---------------------------------------------------------------------------
// Helpers
uint32_t call(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0);
// Calls a resumable service until it answers something other than 128 (at most `limit`
// calls); the answer, and the number of calls in *calls.
uint32_t run_service(uint32_t addr, uint32_t a0, uint32_t a1 = 0, int* calls = nullptr, int limit = 100);
uint32_t word_of(const char* name, uint32_t i = 0);
void set_word(const char* name, uint32_t i, uint32_t v);
std::vector<uint8_t> pattern_bytes(uint32_t n, uint32_t seed);
uint32_t byte_sum(const std::vector<uint8_t>& b, uint32_t n = 2904);

} // namespace saves_test

// The extended car catalog: the game's five per-car tables moved into car_catalog_mem with
// room for 256 car ids, so that mod cars take ids 41..255. Every place where the game
// indexes a car table asks car_catalog_relocate for the enlarged copy. Mod cars borrow the
// physics, looks and files of a donor car (0..40); their rows follow the donor's every
// frame under their own name and car-select preview. Each mod car has an identity hash by
// which two machines recognise the same car online.
#pragma once
#include <cstddef>
#include <cstdint>

#include "generated/guest_names.h"
#include "runtime/core/game_facts.h" // car ids, a title's size

// The game's tables (guest addresses). The first three are the executable's data; the
// preview and text rows lie in its zero-initialised data and are filled by the game.
constexpr uint32_t CAR_GAME_RESOURCE_NAMES = GUEST_CAR_FILE_NAME_TABLE; // u32 x 41: resource-name pointers
constexpr uint32_t CAR_GAME_DISPLAY_NAMES = GUEST_CAR_NAME_TABLE;       // u32 x 41: display-name pointers
constexpr uint32_t CAR_GAME_RACE_COSTS = 0x800C289Cu;                   // u16 x 41
constexpr uint32_t CAR_GAME_PREVIEW_ROWS = GUEST_CAR_SELECT_ROWS;       // 16 bytes x 41
constexpr uint32_t CAR_GAME_TEXT_ROWS = GUEST_CAR_TEXT_TABLE;           // 100 bytes x 41
constexpr uint32_t CAR_GAME_DIRECTORY = GUEST_PACKAGE_DIRECTORY;        // the game's 400-entry directory buffer
constexpr uint32_t CAR_GAME_DIRECTORY_BYTES = 9604;

// car_catalog_mem layout (offsets from guest 0x1FB00000)
constexpr uint32_t CATALOG_RESOURCE_NAMES = 0x0000; // u32 x 256
constexpr uint32_t CATALOG_DISPLAY_NAMES = 0x0400;  // u32 x 256
constexpr uint32_t CATALOG_RACE_COSTS = 0x0800;     // u16 x 256
constexpr uint32_t CATALOG_PREVIEW_ROWS = 0x1000;   // car_preview_row x 256
constexpr uint32_t CATALOG_TEXT_ROWS = 0x3000;      // car_text_row x 256 (ends at 0x9400)
constexpr uint32_t CATALOG_STRINGS = 0xA000;        // 64 bytes x 256: names of mod cars
constexpr uint32_t CATALOG_STRING_SLOT = 64;
constexpr uint32_t CATALOG_STRING_TITLE = 16; // the display name's place in a slot

// car_preview_row (16 bytes): word 0 byte length of the encoded preview, word 1 its guest
// address; words 2 and 3 as the donor's row.
constexpr uint32_t CAR_PREVIEW_ROW = 16;
constexpr uint32_t PREVIEW_ROW_LENGTH = 0;
constexpr uint32_t PREVIEW_ROW_ADDRESS = 4;
// car_text_row (100 bytes): the car's entry of the car-name text; its first 20 bytes hold
// the name as a NUL-terminated string.
constexpr uint32_t CAR_TEXT_ROW = 100;
constexpr uint32_t TEXT_ROW_NAME_BYTES = 20;

constexpr int CAR_RESOURCE_MAX = 8; // letters and digits of a mod car's resource name

// car_preview_rle: 192 x 64 pixels as 16-bit words; 0xFFFF then a count n (1..65535)
// stands for n transparent pixels. At most 32 KiB per car, at guest 0x1E000000 + id x 0x8000.
constexpr uint32_t CAR_PREVIEW_PIXELS = 192 * 64;
constexpr uint32_t CAR_PREVIEW_BYTES_MAX = 0x8000;
constexpr uint32_t CAR_PREVIEW_SLOT = 0x8000;
constexpr uint16_t CAR_PREVIEW_RUN = 0xFFFF;

// Identity hashes: 32-bit FNV-1a.
constexpr uint32_t CAR_FNV_BASIS = 0x811C9DC5u;
constexpr uint32_t CAR_FNV_PRIME = 0x01000193u;

// ---------------------------------------------------------------------------
// The catalog
// Resets to the 41 game cars and copies the game's tables from guest memory (the console
// executable is loaded). Called at every core reset before any mod car is registered.
void car_catalog_init(void);
// Registers mod car id (41..255) with a resource name of 1..8 letters and digits that no
// registered car has (ignoring case), a donor 0..40 and a UTF-8 display name that folds to
// 1..19 Latin-1 characters. 1, or 0 when refused (nothing changes).
int car_catalog_register(int id, const char* resource, int donor, const char* title);
// The enlarged copy of a game car table at that guest address, or the address itself.
uint32_t car_catalog_relocate(uint32_t addr);
// Refreshes every registered mod car's preview and text rows from its donor's.
void car_catalog_tick(void);
// Stores a car_preview_rle for registered mod car id. 1, or 0 when refused (the previous
// preview stays).
int car_catalog_set_preview(int id, const uint8_t* data, uint32_t length);
// The donor's resource-name pointer when the string at ptr names a registered mod car
// (case matters), else ptr.
uint32_t car_catalog_engine_template(uint32_t ptr);
int car_catalog_template(int id);       // the donor of a registered id (0..40 itself), else -1
uint32_t car_catalog_resource(int id);  // guest pointer to a registered id's resource name, or 0
int car_catalog_count(void);            // 41, or the highest registered id + 1
// 1 when the car may race: a registered mod id always, a game car when its unlock bit is set
// in the player profile at that guest address.
int car_catalog_race_available(int id, uint32_t profile);
void car_catalog_set_mod_hash(int id, uint32_t hash); // ids 41..255; 0 is stored as 1
// The identity hash of a registered mod car: the one stored, else the FNV-1a hash of its
// resource name lower-cased. 0 for other ids.
uint32_t car_catalog_mod_hash(int id);
// The lowest registered mod id with that donor and identity hash, or -1.
int car_catalog_find_mod(uint32_t hash, int donor);
// The byte length of a mod car's stored preview (0 = none).
uint32_t car_catalog_preview_size(int id);

// FNV-1a over n bytes, continuing from hash (CAR_FNV_BASIS to start).
uint32_t car_fnv1a(uint32_t hash, const void* data, uint32_t n);
// The identity of a mod car from its cars.ini name and title: FNV-1a over the name's letters
// and digits lower-cased, ':', then those of the title's first 19 bytes; 0 becomes 1.
uint32_t car_identity_hash(const char* name, const char* title);
// Folds a UTF-8 title into an upper-case Latin-1 display name (out: 20 bytes, NUL-terminated,
// at most 19 characters kept). Returns the number of characters the title has.
int car_fold_title(const char* title, char out[CAR_TITLE_SIZE]);
// The bytes of title's first max bytes that end on a character's edge, as car_fold_title
// reads its characters: a UTF-8 character that max would split is left out whole.
size_t car_title_prefix(const char* title, size_t max);

// ---------------------------------------------------------------------------
// Guest data of the catalog hooks
constexpr uint32_t CAR_PLAYER_PROFILES = GUEST_PROFILE_POINTERS; // u32 x 2: the players' profile addresses
constexpr uint32_t PROFILE_UNLOCKS_LOW = 20;                     // bit n: car n unlocked (0..31)
constexpr uint32_t PROFILE_UNLOCKS_HIGH = 24;                    // bit n - 32: cars 32..40
constexpr uint32_t PROFILE_SELECTED_CAR = 32;                    // byte
constexpr uint32_t RACE_SETUP_RECORD = GUEST_RACE_SETUP_RECORD;  // race_setup_record
constexpr uint32_t RACE_SETUP_RACERS = 24;                       // byte: roster entries
constexpr uint32_t RACE_SETUP_ROSTER = 36;                       // roster_entry x racers
constexpr uint32_t ROSTER_ENTRY_SIZE = 13;                       // +0 resource name (9 bytes)
constexpr uint32_t CAR_RACE_BUDGET = 10213;                      // the roster's average cost stays below

// Seam: what the hooks need of the online layer. Defaults: offline, no online roster.
struct car_hooks_t {
    int (*multiplayer_race_mode)(void);         // nonzero in an online race
    void (*multiplayer_setup_4car_roster)(void); // rewrites the roster of an online race
};
extern car_hooks_t car_hooks;
void car_hooks_set_defaults(void);

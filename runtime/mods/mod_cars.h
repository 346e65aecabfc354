// Mod car manifests: each enabled mod's "cars.ini" names cars, each with a donor among the
// game's cars 0..40, a title and optionally a fixed car id. collect_mod_cars reads them all,
// finds each car's OBJ model and gives it its identity hash and resource name (the short name
// under which the game and the data package know it); mods_ensure_car_loaded loads a
// registered car's model, sounds and preview once.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/core/game_facts.h" // car ids, a title's size

// ---------------------------------------------------------------------------
// Figures
constexpr int MOD_CAR_NAME_MAX = 31;
constexpr int MOD_CAR_RESOURCE_MAX = 11;
constexpr int MOD_CAR_PATH_MAX = 599;
constexpr int MOD_CAR_MANIFEST_LINE = 256;  // lines are read in pieces of this buffer
constexpr int MOD_CAR_LINES_NAMED = 16;     // lines of one manifest named in the log, then a count
constexpr size_t MOD_CAR_WHY_BYTES = 160;   // what is wrong with a line, for the log
constexpr uint32_t MOD_CAR_CLASH_STEP = 0x9E3779B1u;
constexpr int MOD_CAR_CLASH_TRIES = 63;
constexpr int MOD_CAR_NAMES_REMEMBERED = 256;
constexpr uint32_t MOD_CAR_PREVIEW_READ_MAX = 0x8000; // a longer preview file is not read

struct mod_car_entry {
    int active;    // a manifest line produced it; cleared when the catalog refuses the car
    int loaded;    // mods_ensure_car_loaded ran for it
    int mod_index; // the mod of its line; -1 for an online fallback car
    int id;
    int donor;
    uint32_t identity_hash; // never 0
    char name[MOD_CAR_NAME_MAX + 1];
    char resource[MOD_CAR_RESOURCE_MAX + 1];
    char title[CAR_TITLE_SIZE];
    char obj_path[MOD_CAR_PATH_MAX + 1]; // empty: no model of its own
};
extern mod_car_entry mod_cars[CAR_ID_COUNT];

// One manifest line: 1 valid (has_id says whether an id was given; a negative id counts as
// none), 0 a comment line (its first byte '#', ';', CR or LF), -1 invalid, with what is wrong
// written into why when given ("donor 77 is not one of the game's cars 0..40").
int mod_car_parse_line(const char* line, int* has_id, int* id, char name[MOD_CAR_NAME_MAX + 1],
                       int* donor, char title[CAR_TITLE_SIZE], char* why = nullptr, size_t why_size = 0);

// Clears mod_cars and reads the manifests of the enabled mods into it. Every line that is
// not taken is named in the log with its manifest, its number and why: an invalid line ("cars:
// invalid manifest entry in mods/A/cars.ini line 3: the donor is missing"), and a valid one
// dropped for its id (a game car's id, above 255, taken by an earlier line, or none left);
// MOD_CAR_LINES_NAMED a manifest, then a count of the rest.
void collect_mod_cars(void);
// 0 for ids outside 41..255 or inactive entries; otherwise loads the car's model, sounds and
// preview unless already done, and 1.
int mods_ensure_car_loaded(int id);
// The sound folders of a mod car and, without a model, its preview file.
void load_car_audio_and_preview(int id, int mod_index, const char* name, int has_model);

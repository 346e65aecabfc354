// The mod folders: every folder under "mods/" is a mod whose files replace or add entries of
// the data package, whose "cars.ini" adds cars and whose "external/" and "audio/" folders
// hold car models and sounds. The scan lists the mods and their package files; each mod's
// enabled state lives in "mods/mods.ini". Changes take effect at the next core reset, when
// the data file is opened again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------
// Figures
constexpr int MODS_MAX = 256;         // mods listed
constexpr int MODS_NAME_MAX = 63;     // characters of a mod folder's name
constexpr int MODS_DISPLAY_MAX = 28;  // characters of the name the settings page shows
constexpr int MODS_DEPTH_MAX = 6;     // sub-folders between a mod folder and its files
constexpr int MODS_ENTRY_MAX = 12;    // characters of an entry name
constexpr int MODS_PATH_MAX = 599;    // characters of a mod file's host path
constexpr uint32_t MODS_INI_BYTES_MAX = 4u << 20; // a larger mods.ini is not taken
constexpr const char* MODS_FOLDER = "mods";
constexpr const char* MODS_INI = "mods/mods.ini";

struct mod_folder {
    char folder[MODS_NAME_MAX + 1];     // as found on disk
    char display[MODS_DISPLAY_MAX + 1]; // the first 28 characters of folder
    int enabled;
    int file_count; // package files, plus one per "external" or "audio" folder met
};

// One package file of a mod.
struct mod_file {
    char entry[MODS_ENTRY_MAX + 1];                         // its directory-entry name
    char components[MODS_DEPTH_MAX][MODS_ENTRY_MAX + 1];    // the sub-folders, as entry names
    int depth;                                              // 0..6 components
    char host_path[MODS_PATH_MAX + 1];                      // "mods/<mod>/<sub>/.../<file>"
    int mod_index;                                          // the owning mod in the sorted list
};

// ---------------------------------------------------------------------------
// The mod list
void mods_scan(void); // lists the mods and their files afresh, reading mods.ini
int mods_count(void);
const char* mods_name(int i);   // display name; "" for an invalid index
const char* mods_folder(int i); // folder name; "" for an invalid index
int mods_enabled(int i);        // 0 for an invalid index
int mods_nfiles(int i);         // 0 for an invalid index
void mods_toggle(int i);        // the file is not written
// Rewrites "mods/mods.ini" crash-safe: one line per listed mod in list order, then every
// line of the old file that names no listed mod (mods whose folder is away keep their
// state). Nothing is written when no mod is listed or the "mods" folder is missing.
// 1 when written, 0 otherwise (logged when a write failed).
int mods_save(void);
// 1 when mod i's state differs from the one the last core reset applied.
int mods_pending(int i);
int mods_applied(void); // files the last core reset inserted or replaced
// The package files found by the last scan.
const mod_file* mods_files(int* count);

// Records the mods' states as the core reset applies them (for mods_pending).
void mods_snapshot(void);

// ---------------------------------------------------------------------------
// The patcher (mods_patch.cpp)
constexpr int MODS_CLONE_EXTS = 6;       // CAR, TIM, BMF, SHD, then VH, VB in SCREENSBIG only
constexpr int MODS_PATCH_DEPTH_MAX = 15; // packages below the root the mods' files reach
constexpr int MODS_SAVE_ICON_FRAMES = 3;
constexpr uint32_t MODS_SAVE_ICON_BYTES = 192;

// The core reset's pass over the data file's image (the disc layer's mod seam): resets the
// mod cars, scans the mods, patches the image (a new buffer and size replace the old one,
// which is freed) and registers the mod cars. The files inserted or replaced.
int mods_apply(uint8_t** image, uint32_t* size);
// A whole host file (regular files only, its length taken in 64 bits) in a new std::malloc
// buffer; null when it cannot be opened, is empty or larger than a data file may be, or
// cannot be read in full.
uint8_t* mods_read_file(const char* path, uint32_t* length);
// The built-in save icon frames (192-byte 4-bit TIM images of this program's own drawing).
const uint8_t* mods_builtin_save_icon(int frame);

// Seam: what the patcher needs of the shell. Default: no multiplayer session.
struct mods_hooks_t {
    int (*multiplayer_vanilla)(void); // non-zero while a multiplayer session is in force
};
extern mods_hooks_t mods_hooks;
void mods_hooks_set_defaults(void);

// Writes the mod layer's functions into the seams of the disc layer, the package opener, the
// car code, the DMA walker, the game audio and the sound processor.
void mods_install(void);

// ---------------------------------------------------------------------------
// Name rules and mods.ini text (pure functions)
// A host name as a directory-entry name: '.' and ' ' dropped, ASCII letters upper-cased.
// 1 when the result has 1..12 characters, all printable ASCII; 0 otherwise (out is then
// whatever fitted).
int mods_entry_name(const char* host_name, char out[MODS_ENTRY_MAX + 1]);
// 1 when a file is no package file: ".txt", ".md", ".ini", ".json" (any case) and "Thumbs.db".
int mods_skip_name(const char* name);
// The state mods.ini gives a folder: 1 enabled, 0 disabled, -1 when no line names it (the
// last line that names it counts).
int mods_ini_state(const char* text, size_t length, const char* folder);
// The new mods.ini: a line per listed folder, then the old lines that name no listed folder.
std::string mods_ini_merge(const char* old_text, size_t old_length, const char* const* folders,
                           const int* enabled, int count);

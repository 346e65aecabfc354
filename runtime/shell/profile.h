// Player profiles: each has a name, an autosave switch and a folder "profiles/<name>" with
// its own memory card and settings file. At start-up (outside online sessions) the profile
// screen, a 640 x 480 overlay picture, lets the player pick one, create one with a typed
// name and an asset style, delete one or switch its autosave; SK_PROFILE names one directly.
// The chosen profile's card becomes the game's card (SK_MEMCARD) and its settings file the
// settings file. The list lives in "profiles/profiles.ini".
//
// A name makes a folder, so every name, whatever its source (typed, profiles.ini or
// SK_PROFILE), is held to the typed-name rule: 1..16 characters (not bytes) of UTF-8, each a
// letter or digit of any script, a blank, '-' or '_', without a blank at either end: no
// separator, no dot, nothing but letters can make the folder's name. Any other name is
// refused with a log line.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct SDL_Window;
union SDL_Event;

// ---------------------------------------------------------------------------
// Figures
constexpr int PROFILE_MAX = 16;      // profiles in the list
constexpr int PROFILE_NAME_MAX = 16; // characters of a name
constexpr int PROFILE_NAME_BYTES = 4 * PROFILE_NAME_MAX; // its UTF-8 bytes at most
constexpr int PROFILE_PATH_MAX = 700;
constexpr int PROFILE_LINE_MAX = 127; // bytes of a list line read; the rest is dropped
constexpr size_t PROFILE_LIST_FILE_MAX = 1u << 20; // a longer list file is neither read nor written
constexpr size_t PROFILE_CARD_COPY_MAX = 1u << 20; // a card this long or longer is not copied
constexpr uint32_t PROFILE_SCREEN_SLEEP_MS = 16;
constexpr const char* PROFILE_FOLDER = "profiles";
constexpr const char* PROFILE_LIST = "profiles/profiles.ini";
constexpr const char* PROFILE_OLD_CARD = "memcard1.mcd";

// A name of 16 characters takes up to 64 bytes of UTF-8 (the 20 of a name of ASCII letters
// would cut it).
struct profile_list_entry {
    char name[PROFILE_NAME_BYTES + 4]; // at most 16 characters and a NUL
    int32_t autosave;
};

extern profile_list_entry prof[PROFILE_MAX];
extern int nprof;
// Profiles deleted on the screen (their folders stay), named in the list's "DELETED=" lines so
// that their folders are not listed again as profiles missing from the list; the oldest of
// more than PROFILE_DELETED_MAX is dropped. A profile made again under that name leaves it.
constexpr int PROFILE_DELETED_MAX = 16;
extern char profile_deleted[PROFILE_DELETED_MAX][PROFILE_NAME_BYTES + 1];
extern int profile_deleted_count;
int profile_deleted_index(const char* name); // -1 when not deleted
void profile_deleted_add(const char* name);
void profile_deleted_remove(const char* name);
extern int profile_current_index; // -1: none

// The profile screen's state.
constexpr int PROFILE_MODE_LIST = 0, PROFILE_MODE_NAME = 1, PROFILE_MODE_DELETE = 2;
constexpr int PROFILE_LETTERS = 39;
extern const char letters[PROFILE_LETTERS + 1]; // blank, A..Z, 0..9, '_', '-'
struct profile_screen_t {
    int mode;
    int sel;                // 0..nprof; nprof is "+ New profile"
    char entry[PROFILE_NAME_BYTES + 1]; // at most 16 characters
    int pad_letter;         // index into letters
    int new_assets_old;     // asset style of a new profile: 1 old, 0 new
    int created_original_assets; // -1, or the style of a profile made through name entry
};
extern profile_screen_t profile_screen;

// ---------------------------------------------------------------------------
// 1 when the name follows the typed-name rule above.
int profile_name_valid(const char* name);
// The first 16 characters of a name (the whole name when it is shorter), never a character
// split: into out, which holds PROFILE_NAME_BYTES + 1 bytes.
void profile_name_cut(const char* name, char* out, size_t size);
// Reads a list file's text into prof / nprof (at most 16 entries) and the "LAST=" name
// (at most 16 characters) into last. Refused names are logged and skipped.
void profile_list_parse(const char* text, size_t size, char* last, size_t last_size);
// The list file's text as profile_save_list writes it: "LAST=" the current profile, or last
// without one (null: empty).
size_t profile_list_text(char* out, size_t size, const char* last = nullptr);

// 0 when a profile was made current, -1 when none was (no window or picture output,
// SK_PROFILES exactly "0", or a full list for a new SK_PROFILE name). Closing the window
// ends the process with code 0.
int profile_select(SDL_Window* window, void (*present)(const uint32_t* picture));
const char* profile_current(void);       // "" without a current profile
const char* profile_settings_path(void); // null without a current profile
const char* profile_card_path(void);     // null without a current profile
int profile_created_original_assets(void);

// One screen event (what profile_select's loop does with it): 1 when it chose a profile.
int profile_screen_event(const SDL_Event* event, SDL_Window* window);
// Draws the screen as it stands into a 640 x 480 ARGB picture.
void profile_draw(uint32_t* picture);

// Fills the start-up's profile seam.
void profile_install(void);
// Back to the state before any selection, for tests.
void profile_forget(void);

// Inside the profiles: what their files share. The names (profile_names.cpp: the rule a
// name is held to and its log lines), the list (profile_list.cpp: the entries and the list
// file), the profile made current (profile.cpp: its folder, its card's lock, its card and
// settings paths) and the screen (profile_screen.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/shell/profile.h"

struct SDL_Window;

// ---------------------------------------------------------------------------
// Names (profile_names.cpp)
// A character a player may type into a name (a code point): a letter or digit of any script,
// a blank, '-' or '_'.
bool profile_char_allowed(uint32_t code);
// A name from a file or the environment: every character of it must be one a player could
// type (also the part beyond 16 that the cut drops), and the cut name must be valid.
bool profile_outside_name_valid(const char* text, const char* cut);
// The log's lines of a name from source (the list file, SK_PROFILE) that was refused, or that
// was longer than a profile's and cut.
void profile_log_refused(const char* source, const char* name);
// The rule in plain words, for a refusal on the terminal.
extern const char* const PROFILE_NAME_RULE;
void profile_log_cut(const char* source, const char* name, const char* cut);

// ---------------------------------------------------------------------------
// The list (profile_list.cpp)
// A decimal number as atoi reads one (leading blanks, a sign, digits; 0 without digits),
// without overflow: an autosave switch's value, in the list file or SK_AUTOSAVE.
long profile_number(const char* s);
int profile_find(const char* name); // its index, or -1
// Adds a profile of the name (cut to 16 characters) at the list's end: its index, or -1 when
// the list is full.
int profile_add(const char* name, int autosave);
// Reads the list file afresh (the list lock held by the caller when it writes after): the
// entries, the deleted names, the "LAST=" name (profile_last_name), and the folders with a
// card that the list misses. A file over its limit is not read, and never written after.
void profile_read_list(void);
extern char profile_last_name[PROFILE_NAME_BYTES + 1];
// What a write of the list changes in it.
enum profile_list_change { PROFILE_LIST_KEEP, PROFILE_LIST_DELETE };
// Writes this program's change of the profile `name` into the list file: under the list's lock
// the file is read afresh (another copy of the game may have changed it since), the change
// made there (PROFILE_LIST_KEEP: the profile listed with its autosave as here, and the last
// profile this program's current one; PROFILE_LIST_DELETE: the profile removed) and the file
// replaced crash-safe. The list here becomes the file's. A file that cannot be written leaves
// the old one.
void profile_save_list(profile_list_change change, const char* name);
// Back to an empty list.
void profile_list_forget(void);

// ---------------------------------------------------------------------------
// The profile made current (profile.cpp)
// The card file of a profile's name.
void profile_card_of(const char* name, char* out, size_t size);
// 1 when another copy of the game holds the card of the list's profile (the copy's process id
// to *holder): it cannot be chosen here.
int profile_in_use(int index, int* holder = nullptr);
// Makes the list's profile current; false, with nothing changed, when another copy of the
// game holds its card (its process id to *holder). The card's lock stays this program's.
bool profile_activate(int index, int* holder = nullptr);

// ---------------------------------------------------------------------------
// The screen (profile_screen.cpp)
// The screen shown until a profile is chosen (the list, or name entry when there is none),
// its pictures presented; 0.
int profile_screen_run(SDL_Window* window, void (*present)(const uint32_t* picture));
// Back to the screen's first state, no picture written.
void profile_screen_forget(void);

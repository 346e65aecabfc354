// The custom tracks: the .glb files of "mods/tracks", and the player's choice among them (or
// the game's own tracks), kept in "mods/tracks/selected.txt" across restarts. The track
// selector hooks, the PC options page, the renderer's menu preview, the online lobby and the
// race runtime use these. Main thread only.
#pragma once
#include <cstddef>

#include "runtime/core/game_facts.h"

constexpr int TRACK_MODS_MAX = CUSTOM_TRACK_COUNT; // names listed
constexpr size_t TRACK_MODS_NAME_MAX = 255; // characters of a name
extern const char* const TRACK_MODS_FOLDER;    // "mods/tracks"
extern const char* const TRACK_MODS_SELECTION; // "mods/tracks/selected.txt"

// A valid track file name: 5 to 255 characters, not beginning with '.', without '/' or '\',
// ending in ".glb" in any case.
int glb_name(const char* name);
// The same name ending in ".gltf": never listed, but kept when the selection file names it,
// so that the race refuses it with its reason.
int gltf_name(const char* name);

// Reads the selection file if not done yet, then lists the tracks afresh: the valid names of
// regular files in the folder, sorted by bytes, the first 64 of them.
void track_mods_scan(void);
int track_mods_count(void);
// The file name of track i, or "Original tracks" for an index outside 0..count - 1.
const char* track_mods_name(int i);
// The index of the chosen name in the list, or -1 for the game's own tracks or a name not
// listed.
int track_mods_selected(void);
// A negative i chooses the game's own tracks; an i of count or more changes nothing. The
// choice is written (crash-safe) to the selection file, the folders made when missing.
void track_mods_select(int i);
// Chooses as track_mods_select does, for one online session only: the selection file is
// left as it is, and track_mods_session_end puts the player's own choice back.
void track_mods_select_session(int i);
void track_mods_session_end(void);
// 1 when a custom track is chosen and "mods/tracks/" + its name is a regular file.
int track_mods_requested(void);
// The chosen name ("" for the game's own tracks).
const char* track_mods_chosen(void);

// Forgets the list, the choice and that the selection file was read (a new process's state).
void track_mods_forget(void);

// A custom track found by what it is rather than where it lies: the online lobby names the
// host's track by its file name and content, and each machine lists its tracks in its own
// order (another machine may have more of them, sorting before it).
#pragma once
#include <cstdint>

constexpr int TRACK_MODS_ABSENT = -1;        // no listed track has that name
constexpr int TRACK_MODS_OTHER_CONTENT = -2; // one has, with other content

// The index in the list (as track_mods_name numbers it) of the listed track whose file name is
// name and whose content hash, as content_hash(index) gives it by the caller's own rule, is
// hash; else TRACK_MODS_ABSENT or TRACK_MODS_OTHER_CONTENT. Names compare byte for byte.
int track_mods_find(const char* name, uint64_t hash, uint64_t (*content_hash)(int index));

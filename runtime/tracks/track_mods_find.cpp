// A listed custom track found by its file name and content.
#include "runtime/tracks/track_mods_find.h"

#include <cstring>

#include "runtime/tracks/track_mods.h"

int track_mods_find(const char* name, uint64_t hash, uint64_t (*content_hash)(int index)) {
    if (!name || !name[0]) return TRACK_MODS_ABSENT;
    const int count = track_mods_count();
    for (int i = 0; i < count; i++)
        if (std::strcmp(track_mods_name(i), name) == 0)
            return content_hash(i) == hash ? i : TRACK_MODS_OTHER_CONTENT;
    return TRACK_MODS_ABSENT;
}

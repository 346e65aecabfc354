#include "runtime/tracks/track_mods.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "runtime/platform/files.h"
#include "runtime/platform/folders.h"
#include "runtime/platform/paths.h"

const char* const TRACK_MODS_FOLDER = "mods/tracks";
const char* const TRACK_MODS_SELECTION = "mods/tracks/selected.txt";

namespace {

char files[TRACK_MODS_MAX][TRACK_MODS_NAME_MAX + 1];
int count = 0;
char chosen[TRACK_MODS_NAME_MAX + 1];
bool initialized = false;
// The player's own choice while an online session has chosen another.
char offline_choice[TRACK_MODS_NAME_MAX + 1];
bool session_choice = false;

int by_bytes(const void* a, const void* b) { return std::strcmp((const char*)a, (const char*)b); }

void read_selection(void) {
    if (initialized) return;
    initialized = true;
    chosen[0] = 0;
    char line[TRACK_MODS_NAME_MAX + 1];
    size_t got = 0;
    if (platform_files_read(TRACK_MODS_SELECTION, line, TRACK_MODS_NAME_MAX, &got) != PLATFORM_FILE_OK) {
        if (platform_files_other_kind(TRACK_MODS_SELECTION))
            std::fprintf(stderr, "track-mod: %s is not a regular file; the game's own tracks are chosen\n",
                         TRACK_MODS_SELECTION);
        return;
    }
    line[got] = 0;
    line[std::strcspn(line, "\r\n")] = 0;
    if (glb_name(line) || gltf_name(line)) std::snprintf(chosen, sizeof chosen, "%s", line);
}

// Every valid name of a regular file, gathered whole so that the 64 kept are the first in
// byte order whatever order the system lists the folder in.
struct gathered {
    char (*names)[TRACK_MODS_NAME_MAX + 1];
    size_t count, capacity;
};

// Names of track files in the folder that are no regular files (a FIFO, a device), each
// logged once: the list is scanned again whenever a screen shows it.
constexpr int ODD_REMEMBERED = 64;
char odd[ODD_REMEMBERED][TRACK_MODS_NAME_MAX + 1];
int nodd;

void odd_file(const char* name) {
    for (int i = 0; i < nodd; i++)
        if (std::strcmp(odd[i], name) == 0) return;
    if (nodd < ODD_REMEMBERED) std::snprintf(odd[nodd++], sizeof odd[0], "%s", name);
    std::fprintf(stderr, "track-mod: %s/%s is not a regular file; not listed\n", TRACK_MODS_FOLDER, name);
}

void gather(const char* name, int kind, void* context) {
    gathered* g = (gathered*)context;
    if (!glb_name(name)) return;
    if (kind == PLATFORM_ENTRY_OTHER) {
        odd_file(name);
        return;
    }
    if (kind != PLATFORM_ENTRY_FILE) return;
    if (g->count == g->capacity) {
        const size_t cap = g->capacity ? g->capacity * 2 : 64;
        auto* grown = (char(*)[TRACK_MODS_NAME_MAX + 1])std::realloc(g->names, cap * sizeof *g->names);
        if (!grown) return;
        g->names = grown;
        g->capacity = cap;
    }
    std::snprintf(g->names[g->count++], TRACK_MODS_NAME_MAX + 1, "%s", name);
}

void track_path(char* out, size_t size, const char* name) {
    std::snprintf(out, size, "%s/%s", TRACK_MODS_FOLDER, name);
}

} // namespace

namespace {
int track_name(const char* name, const char* extension) {
    if (!name) return 0;
    const size_t n = std::strlen(name), e = std::strlen(extension);
    if (n < e + 1 || n > TRACK_MODS_NAME_MAX || name[0] == '.') return 0;
    if (std::strchr(name, '/') || std::strchr(name, '\\')) return 0;
    return strcasecmp(name + n - e, extension) == 0;
}
} // namespace

int glb_name(const char* name) { return track_name(name, ".glb"); }
int gltf_name(const char* name) { return track_name(name, ".gltf"); }

void track_mods_scan(void) {
    read_selection();
    count = 0;
    gathered g = {nullptr, 0, 0};
    if (platform_folder_entries(TRACK_MODS_FOLDER, gather, &g, 1) == 0 && g.count > 0) {
        std::qsort(g.names, g.count, sizeof *g.names, by_bytes);
        for (size_t i = 0; i < g.count && count < TRACK_MODS_MAX; i++)
            std::memcpy(files[count++], g.names[i], sizeof files[0]);
    }
    std::free(g.names);
}

int track_mods_count(void) { return count; }

const char* track_mods_name(int i) { return i >= 0 && i < count ? files[i] : "Original tracks"; }

int track_mods_selected(void) {
    read_selection();
    if (!chosen[0]) return -1;
    for (int i = 0; i < count; i++)
        if (std::strcmp(files[i], chosen) == 0) return i;
    return -1;
}

void track_mods_select(int i) {
    read_selection();
    if (i >= count) return;
    if (i < 0)
        chosen[0] = 0;
    else
        std::memcpy(chosen, files[i], sizeof chosen);
    platform_make_dirs(TRACK_MODS_FOLDER);
    char text[TRACK_MODS_NAME_MAX + 2];
    const int n = std::snprintf(text, sizeof text, "%s\n", chosen);
    if (platform_files_replace(TRACK_MODS_SELECTION, text, (size_t)n) != 0)
        std::fprintf(stderr, "track-mod: cannot write %s (%s); the choice holds until the program ends\n",
                     TRACK_MODS_SELECTION, platform_error_text(errno));
}

void track_mods_select_session(int i) {
    read_selection();
    if (i >= count) return;
    if (!session_choice) std::memcpy(offline_choice, chosen, sizeof chosen);
    session_choice = true;
    if (i < 0)
        chosen[0] = 0;
    else
        std::memcpy(chosen, files[i], sizeof chosen);
}

void track_mods_session_end(void) {
    if (!session_choice) return;
    session_choice = false;
    std::memcpy(chosen, offline_choice, sizeof chosen);
}

int track_mods_requested(void) {
    read_selection();
    if (!chosen[0]) return 0;
    char path[TRACK_MODS_NAME_MAX + 16];
    track_path(path, sizeof path, chosen);
    int64_t mtime = 0, size = 0;
    return platform_file_info(path, &mtime, &size) == 0 ? 1 : 0;
}

const char* track_mods_chosen(void) {
    read_selection();
    return chosen;
}

void track_mods_forget(void) {
    nodd = 0;
    count = 0;
    chosen[0] = 0;
    initialized = false;
    session_choice = false;
    std::memset(files, 0, sizeof files);
}

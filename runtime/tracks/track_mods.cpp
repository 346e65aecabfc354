#include "runtime/tracks/track_mods.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "runtime/platform/files.h"
#include "runtime/platform/folders.h"
#include "runtime/platform/hash.h"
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

using name_t = char[TRACK_MODS_NAME_MAX + 1];

int by_bytes(const void* a, const void* b) { return std::strcmp((const char*)a, (const char*)b); }

void track_path(char* out, size_t size, const char* name) {
    std::snprintf(out, size, "%s/%s", TRACK_MODS_FOLDER, name);
}

bool regular_file(const char* path) {
    int64_t mtime = 0, size = 0;
    return platform_file_info(path, &mtime, &size) == 0;
}

// What the list leaves out is said once: the list is scanned again whenever a screen shows
// it. The keys of the lines said; once the memory is full nothing more is said, so a folder
// of thousands of odd entries cannot fill the log.
constexpr int SAID_REMEMBERED = 256;
char said[SAID_REMEMBERED][TRACK_MODS_NAME_MAX + 16];
int nsaid;

bool first_time(const char* kind, const char* name) {
    char key[sizeof said[0]];
    std::snprintf(key, sizeof key, "%s:%s", kind, name);
    for (int i = 0; i < nsaid; i++)
        if (std::strcmp(said[i], key) == 0) return false;
    if (nsaid == SAID_REMEMBERED) return false;
    std::memcpy(said[nsaid++], key, sizeof key);
    return true;
}

// A name from a file or the folder, for a log line: its control characters as '?'.
void shown(char* out, size_t size, const char* name) {
    size_t n = 0;
    for (; name[n] && n + 1 < size; n++) out[n] = (unsigned char)name[n] < 0x20 || name[n] == 0x7F ? '?' : name[n];
    out[n] = 0;
}

// Every valid name of a regular file in the folder (or in another folder, for what the list
// leaves out), gathered whole so that the 64 kept are the first in byte order whatever order
// the system lists the folder in; and the folders beside them.
struct gathered {
    const char* folder;
    name_t* names;
    size_t count, capacity;
    name_t* folders;
    size_t folder_count, folder_capacity;
};

bool push(name_t** list, size_t* n, size_t* capacity, const char* name) {
    if (*n == *capacity) {
        const size_t cap = *capacity ? *capacity * 2 : 64;
        auto* grown = (name_t*)std::realloc(*list, cap * sizeof **list);
        if (!grown) return false;
        *list = grown;
        *capacity = cap;
    }
    std::snprintf((*list)[(*n)++], TRACK_MODS_NAME_MAX + 1, "%s", name);
    return true;
}

void gather(const char* name, int kind, void* context) {
    gathered* g = (gathered*)context;
    if (kind == PLATFORM_ENTRY_FOLDER) {
        if (name[0] != '.' && std::strlen(name) <= TRACK_MODS_NAME_MAX)
            push(&g->folders, &g->folder_count, &g->folder_capacity, name);
        return;
    }
    if (!glb_name(name)) return;
    if (kind == PLATFORM_ENTRY_OTHER) {
        if (first_time("other", name)) {
            char s[TRACK_MODS_NAME_MAX + 1];
            shown(s, sizeof s, name);
            std::fprintf(stderr, "track-mod: %s/%s is not a regular file; not listed\n", g->folder, s);
        }
        return;
    }
    if (kind == PLATFORM_ENTRY_FILE) push(&g->names, &g->count, &g->capacity, name);
}

void release(gathered& g) {
    std::free(g.names);
    std::free(g.folders);
    g = gathered{};
}

// The track files of a folder (and the folders in it), sorted by bytes; an empty gathering
// when it cannot be opened.
gathered gather_folder(const char* folder) {
    gathered g{};
    g.folder = folder;
    if (platform_folder_entries(folder, gather, &g, 1) != 0) {
        release(g);
        return g;
    }
    if (g.count > 1) std::qsort(g.names, g.count, sizeof *g.names, by_bytes);
    if (g.folder_count > 1) std::qsort(g.folders, g.folder_count, sizeof *g.folders, by_bytes);
    return g;
}

size_t track_files_in(const char* folder) {
    gathered g = gather_folder(folder);
    const size_t n = g.count;
    release(g);
    return n;
}

// A folder under mods/tracks: a pack unpacked with a folder of its own, or a folder with a
// track's name. Neither is read; said once each.
void sub_folder(const char* name) {
    if (!first_time("folder", name)) return;
    char path[TRACK_MODS_NAME_MAX + 16], s[TRACK_MODS_NAME_MAX + 1];
    track_path(path, sizeof path, name);
    shown(s, sizeof s, name);
    if (glb_name(name)) {
        std::fprintf(stderr, "track-mod: %s/%s is a folder, not a track file; not listed\n", TRACK_MODS_FOLDER, s);
        return;
    }
    const size_t n = track_files_in(path);
    if (n > 0)
        std::fprintf(stderr,
                     "track-mod: %s/%s/ holds %zu track file%s, which %s not listed: tracks are read from %s itself, "
                     "not from its sub-folders (move the .glb files into %s)\n",
                     TRACK_MODS_FOLDER, s, n, n == 1 ? "" : "s", n == 1 ? "is" : "are", TRACK_MODS_FOLDER,
                     TRACK_MODS_FOLDER);
}

// A mod's own tracks folder (mods/<mod>/tracks): the tracks are read from mods/tracks alone.
void mod_tracks_folder(const char* mod, int kind, void*) {
    if (kind != PLATFORM_ENTRY_FOLDER || mod[0] == '.' || std::strcmp(mod, "tracks") == 0 ||
        std::strlen(mod) > TRACK_MODS_NAME_MAX)
        return;
    char folder[2 * TRACK_MODS_NAME_MAX + 16];
    std::snprintf(folder, sizeof folder, "mods/%s", mod);
    gathered inside = gather_folder(folder);
    for (size_t i = 0; i < inside.folder_count; i++) {
        if (strcasecmp(inside.folders[i], "tracks") != 0) continue;
        char path[sizeof folder + TRACK_MODS_NAME_MAX + 2];
        std::snprintf(path, sizeof path, "%s/%s", folder, inside.folders[i]);
        const size_t n = track_files_in(path);
        if (n == 0 || !first_time("mod", path)) continue;
        char s[sizeof path];
        shown(s, sizeof s, path);
        std::fprintf(stderr,
                     "track-mod: %s/ holds %zu track file%s, which %s not listed: custom tracks are read from %s "
                     "only, a mod's own folder brings none (move the .glb files into %s)\n",
                     s, n, n == 1 ? "" : "s", n == 1 ? "is" : "are", TRACK_MODS_FOLDER, TRACK_MODS_FOLDER);
    }
    release(inside);
}

// The files past the list's 64, said once for each set of them.
uint64_t left_out_said;

void past_the_list(const gathered& g) {
    if (g.count <= (size_t)TRACK_MODS_MAX) return;
    uint64_t h = PLATFORM_HASH_BASIS;
    for (size_t i = TRACK_MODS_MAX; i < g.count; i++) h = platform_hash(h, g.names[i], std::strlen(g.names[i]) + 1);
    if (h == left_out_said) return;
    left_out_said = h;
    constexpr size_t NAMED = 16;
    char names[NAMED * (TRACK_MODS_NAME_MAX + 2) + 64];
    size_t at = 0;
    for (size_t i = TRACK_MODS_MAX; i < g.count && i < TRACK_MODS_MAX + NAMED; i++) {
        char s[TRACK_MODS_NAME_MAX + 1];
        shown(s, sizeof s, g.names[i]);
        at += (size_t)std::snprintf(names + at, sizeof names - at, "%s%s", i > (size_t)TRACK_MODS_MAX ? ", " : "", s);
    }
    if (g.count > TRACK_MODS_MAX + NAMED)
        std::snprintf(names + at, sizeof names - at, " and %zu more", g.count - TRACK_MODS_MAX - NAMED);
    std::fprintf(stderr,
                 "track-mod: %s holds %zu track files; the list keeps the first %d in byte order and leaves out %s "
                 "(a track left out still races when %s names it)\n",
                 TRACK_MODS_FOLDER, g.count, TRACK_MODS_MAX, names, TRACK_MODS_SELECTION);
}

// What the list leaves out, said once: the files past its 64, its sub-folders and the mods'
// own tracks folders.
void left_out(const gathered& g) {
    past_the_list(g);
    for (size_t i = 0; i < g.folder_count; i++) sub_folder(g.folders[i]);
    platform_folder_entries("mods", mod_tracks_folder, nullptr);
}

// The bytes of the selection file read: its first line is at most 255 characters, with room
// for a byte-order mark and blanks around it.
constexpr size_t SELECTION_READ = 1024;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The listed name a choice that names no track likely meant: the same name in another case,
// the name with ".glb", or a path's last part.
bool likely_meant(const gathered& g, const char* name, char* out, size_t size) {
    const char* last = name;
    for (const char* p = name; *p; p++)
        if (*p == '/' || *p == '\\') last = p + 1;
    for (size_t i = 0; i < g.count; i++) {
        const char* f = g.names[i];
        const size_t n = std::strlen(f);
        const bool found = strcasecmp(f, last) == 0 ||
                           (n == std::strlen(last) + 4 && strncasecmp(f, last, n - 4) == 0 &&
                            strcasecmp(f + n - 4, ".glb") == 0);
        if (found) {
            std::snprintf(out, size, "%s", f);
            return true;
        }
    }
    return false;
}

// The sub-folder of mods/tracks that holds a file of the name (a pack unpacked with its own
// folder): true with its path.
bool in_a_sub_folder(const gathered& g, const char* name, char* path, size_t size) {
    for (size_t i = 0; i < g.folder_count; i++) {
        std::snprintf(path, size, "%s/%s/%s", TRACK_MODS_FOLDER, g.folders[i], name);
        if (regular_file(path)) return true;
    }
    return false;
}

// A choice that races no custom track, said once, with the track it likely meant: a name that
// is no file of mods/tracks (a missing file, another letter case, a folder), and a line that
// is no track file's name (a path, a sub-folder's file, a name without ".glb").
void unusable_choice(const char* line) {
    gathered g = gather_folder(TRACK_MODS_FOLDER);
    char path[SELECTION_READ + 16], meant[TRACK_MODS_NAME_MAX + 1], why[SELECTION_READ + 256];
    const bool named = glb_name(line);
    const bool has_folder = std::strchr(line, '/') || std::strchr(line, '\\');
    track_path(path, sizeof path, line);
    const bool found = likely_meant(g, line, meant, sizeof meant);
    if (std::strlen(line) > TRACK_MODS_NAME_MAX) {
        std::snprintf(why, sizeof why, "a name longer than %zu characters", TRACK_MODS_NAME_MAX);
    } else if (named && platform_files_other_kind(path)) {
        std::snprintf(why, sizeof why, "%s is not a regular file", path);
    } else if (named && in_a_sub_folder(g, line, path, sizeof path)) {
        std::snprintf(why, sizeof why, "it is %s, in a sub-folder of %s, which is not read (move it into %s)", path,
                      TRACK_MODS_FOLDER, TRACK_MODS_FOLDER);
    } else if (named) {
        std::snprintf(why, sizeof why, "no file of %s has that name%s", TRACK_MODS_FOLDER,
                      found ? " (names that differ in letter case are other files)" : "");
    } else if (has_folder && !std::strchr(line, '\\') && line[0] != '/' && regular_file(path)) {
        std::snprintf(why, sizeof why,
                      "a track in a sub-folder of %s, which is not read: tracks are read from %s itself (move it "
                      "there)",
                      TRACK_MODS_FOLDER, TRACK_MODS_FOLDER);
    } else if (has_folder) {
        std::snprintf(why, sizeof why, "a path: the file holds the name of a file in %s, without folders",
                      TRACK_MODS_FOLDER);
    } else if (line[0] == '.') {
        std::snprintf(why, sizeof why, "a name beginning with '.', which is never listed");
    } else {
        std::snprintf(why, sizeof why, "a track file's name ends in .glb");
    }
    char s[SELECTION_READ + 1], m[TRACK_MODS_NAME_MAX + 1];
    shown(s, sizeof s, line);
    shown(m, sizeof m, meant);
    std::fprintf(stderr, "track-mod: %s names \"%.*s%s\": %s%s%s%s; the game's own tracks are raced\n",
                 TRACK_MODS_SELECTION, 200, s, std::strlen(s) > 200 ? "..." : "", why,
                 found ? "; the list has " : "", found ? m : "", found ? ", which it likely means" : "");
    release(g);
}

// The first line of the selection file: a byte-order mark (as Notepad writes one) skipped,
// cut at CR or LF, blanks and tabs around it trimmed.
void read_choice(void) {
    chosen[0] = 0;
    char line[SELECTION_READ + 1];
    size_t got = 0;
    if (platform_files_read(TRACK_MODS_SELECTION, line, SELECTION_READ, &got) != PLATFORM_FILE_OK) {
        if (platform_files_other_kind(TRACK_MODS_SELECTION))
            std::fprintf(stderr, "track-mod: %s is not a regular file; the game's own tracks are chosen\n",
                         TRACK_MODS_SELECTION);
        return;
    }
    line[got] = 0;
    char* s = line;
    if (std::strncmp(s, "\xEF\xBB\xBF", 3) == 0) s += 3;
    s[std::strcspn(s, "\r\n")] = 0;
    char path[SELECTION_READ + 16];
    track_path(path, sizeof path, s);
    // Blanks around the name are the editor's, unless a file has the name with them.
    const bool as_is = glb_name(s) && regular_file(path);
    if (!as_is)
        while (is_blank(*s)) s++;
    size_t n = std::strlen(s);
    if (!as_is)
        while (n > 0 && is_blank(s[n - 1])) s[--n] = 0;
    if (n == 0) return; // the game's own tracks
    if ((glb_name(s) || gltf_name(s)) && n <= TRACK_MODS_NAME_MAX) std::snprintf(chosen, sizeof chosen, "%s", s);
    // A .gltf file is kept: the race refuses it with its reason.
    track_path(path, sizeof path, chosen);
    if (!chosen[0] || (glb_name(chosen) && !regular_file(path))) unusable_choice(s);
}

// The choice read once a process: true when read now.
bool read_choice_once(void) {
    if (initialized) return false;
    initialized = true;
    read_choice();
    return true;
}

// Once a process, with the choice: what the track folder holds that is not listed is said
// though no screen lists the tracks (a race started from a selection file).
void read_selection(void) {
    if (!read_choice_once()) return;
    gathered g = gather_folder(TRACK_MODS_FOLDER);
    left_out(g);
    release(g);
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
    read_choice_once(); // what the list leaves out is said here, from the one reading of the folder
    count = 0;
    gathered g = gather_folder(TRACK_MODS_FOLDER);
    for (size_t i = 0; i < g.count && count < TRACK_MODS_MAX; i++) std::memcpy(files[count++], g.names[i], sizeof files[0]);
    left_out(g);
    release(g);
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
    nsaid = 0;
    left_out_said = 0;
    count = 0;
    chosen[0] = 0;
    initialized = false;
    session_choice = false;
    std::memset(files, 0, sizeof files);
}

// The mod folders: the scan of "mods/" with each mod's package files, the enabled states of
// "mods/mods.ini", the accessors of the settings page, the states the last core reset
// applied, and the mod layer's place in the disc layer's seams.
#include "runtime/mods/mods.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/cd.h"
#include "runtime/core/file_directory.h"
#include "runtime/mods/car_ai.h"
#include "runtime/mods/car_audio.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/mods/external_models.h"
#include "runtime/platform/files.h"
#include "runtime/platform/folders.h"

namespace {

struct mod_snapshot_entry {
    char folder[MODS_NAME_MAX + 1];
    int enabled;
};

mod_folder mods[MODS_MAX];
int nmods;
mod_file* mf;         // grows by doubling from 256 entries; kept between scans
int nmf, cap_mf;
constexpr int MF_FIRST_CAPACITY = 256;
mod_snapshot_entry snap[MODS_MAX];
int nsnap;

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

bool same_nocase(const char* a, const char* b) {
    for (;; a++, b++) {
        if (lower(*a) != lower(*b)) return false;
        if (!*a) return true;
    }
}

// Ordering of mod folders: by name ignoring case; names that differ only in case by bytes,
// so that the order never depends on how the system lists them.
bool folder_before(const mod_folder& x, const mod_folder& y) {
    for (const char *a = x.folder, *b = y.folder;; a++, b++) {
        char ca = lower(*a), cb = lower(*b);
        if (ca != cb) return (unsigned char)ca < (unsigned char)cb;
        if (!ca) break;
    }
    return std::strcmp(x.folder, y.folder) < 0;
}

struct listed {
    std::string name;
    int kind;
};

// The folder's files and sub-folders sorted by bytes (the system's own order differs from
// machine to machine, and which of two files of one name wins must not). False when the
// folder cannot be opened.
bool list_folder(const std::string& path, std::vector<listed>* out) {
    out->clear();
    auto take = [](const char* name, int kind, void* context) {
        static_cast<std::vector<listed>*>(context)->push_back({name, kind});
    };
    if (platform_folder_entries(path.c_str(), take, out) != 0) return false;
    std::sort(out->begin(), out->end(),
              [](const listed& a, const listed& b) { return a.name < b.name; });
    return true;
}

bool hidden_or_tracks(const std::string& name) {
    return name.empty() || name[0] == '.' || same_nocase(name.c_str(), "tracks");
}

bool grow_files(void) {
    if (nmf < cap_mf) return true;
    int cap = cap_mf ? cap_mf * 2 : MF_FIRST_CAPACITY;
    mod_file* bigger = static_cast<mod_file*>(std::realloc(mf, (size_t)cap * sizeof(mod_file)));
    if (!bigger) return false;
    mf = bigger;
    cap_mf = cap;
    return true;
}

void add_file(int mod, const char* entry, char comps[][MODS_ENTRY_MAX + 1], int depth,
              const std::string& path) {
    if (path.size() > (size_t)MODS_PATH_MAX) {
        std::fprintf(stderr, "mods: %s: path too long, skipped\n", path.c_str());
        return;
    }
    if (!grow_files()) {
        std::fprintf(stderr, "mods: out of memory for the file list, %s skipped\n",
                     path.c_str());
        return;
    }
    mod_file& f = mf[nmf++];
    std::memset(&f, 0, sizeof f);
    std::memcpy(f.entry, entry, MODS_ENTRY_MAX + 1);
    for (int i = 0; i < depth; i++) std::memcpy(f.components[i], comps[i], MODS_ENTRY_MAX + 1);
    f.depth = depth;
    std::memcpy(f.host_path, path.c_str(), path.size());
    f.mod_index = mod;
    mods[mod].file_count++;
}

// Lists one folder of mod `mod` whose files lie `depth` sub-folders below the mod folder,
// comps naming those sub-folders.
void collect(const std::string& path, int mod, char comps[][MODS_ENTRY_MAX + 1], int depth) {
    std::vector<listed> entries;
    if (!list_folder(path, &entries)) return;
    for (const listed& e : entries) {
        if (hidden_or_tracks(e.name)) continue;
        std::string child = path + "/" + e.name;
        char name[MODS_ENTRY_MAX + 1];
        if (e.kind == PLATFORM_ENTRY_FOLDER) {
            // Car models and sounds: counted, not package files.
            if (same_nocase(e.name.c_str(), "external") || same_nocase(e.name.c_str(), "audio")) {
                mods[mod].file_count++;
                continue;
            }
            if (depth >= MODS_DEPTH_MAX) continue;
            if (mods_entry_name(e.name.c_str(), name) != 1) continue;
            std::memcpy(comps[depth], name, sizeof name);
            collect(child, mod, comps, depth + 1);
            continue;
        }
        if (mods_skip_name(e.name.c_str())) continue;
        int r = mods_entry_name(e.name.c_str(), name);
        if (r == 0) {
            std::fprintf(stderr,
                         "mods: %s: nombre demasiado largo (max. 12 letras sin el punto), se "
                         "ignora\n",
                         child.c_str());
            continue;
        }
        if (r < 0) {
            std::fprintf(stderr, "mods: %s: a name with letters outside ASCII, skipped\n", child.c_str());
            continue;
        }
        add_file(mod, name, comps, depth, child);
    }
}

// Reads mods.ini whole into text: PLATFORM_FILE_OK, PLATFORM_FILE_MISSING, or
// PLATFORM_FILE_UNREADABLE (also for a file too large to be a mods.ini). With say set, a
// FIFO, device or folder in its place is logged (the scan says it; the save's own read
// does not say it again).
int read_ini(std::string* text, bool say) {
    text->clear();
    int64_t mtime = 0, size = 0;
    size_t got = 0;
    if (platform_file_info(MODS_INI, &mtime, &size) != 0) {
        char none;
        int r = platform_files_read(MODS_INI, &none, 0, &got);
        if (r == PLATFORM_FILE_MISSING && say && platform_files_other_kind(MODS_INI))
            std::fprintf(stderr, "mods: %s is not a regular file; not read (every mod active)\n", MODS_INI);
        return r == PLATFORM_FILE_OK ? PLATFORM_FILE_UNREADABLE : r;
    }
    if (size > (int64_t)MODS_INI_BYTES_MAX) {
        std::fprintf(stderr, "mods: %s is too large (%lld bytes), not read\n", MODS_INI,
                     (long long)size);
        return PLATFORM_FILE_UNREADABLE;
    }
    text->resize((size_t)size + 1);
    int r = platform_files_read(MODS_INI, text->data(), text->size(), &got);
    if (r != PLATFORM_FILE_OK) return r;
    if (got > MODS_INI_BYTES_MAX) return PLATFORM_FILE_UNREADABLE;
    text->resize(got);
    return PLATFORM_FILE_OK;
}

bool valid(int i) { return i >= 0 && i < nmods; }

void apply_hook(uint8_t** image, uint32_t* size) { mods_apply(image, size); }
uint32_t catalog_count(void) { return (uint32_t)car_catalog_count(); }
uint32_t catalog_template(uint32_t id) {
    return id < (uint32_t)CAR_ID_COUNT ? (uint32_t)car_catalog_template((int)id) : 0xFFFFFFFFu;
}
uint32_t catalog_resource(uint32_t id) {
    return id < (uint32_t)CAR_ID_COUNT ? car_catalog_resource((int)id) : 0;
}

} // namespace

void mods_scan(void) {
    nmods = 0;
    nmf = 0;
    std::vector<listed> top;
    if (!list_folder(MODS_FOLDER, &top)) return;
    for (const listed& e : top) {
        if (nmods == MODS_MAX) break;
        if (hidden_or_tracks(e.name) || e.kind != PLATFORM_ENTRY_FOLDER ||
            e.name.size() > (size_t)MODS_NAME_MAX)
            continue;
        mod_folder& m = mods[nmods++];
        std::memset(&m, 0, sizeof m);
        std::memcpy(m.folder, e.name.c_str(), e.name.size());
        std::memcpy(m.display, m.folder, MODS_DISPLAY_MAX);
    }
    std::sort(mods, mods + nmods, folder_before);

    std::string ini;
    bool have_ini = read_ini(&ini, true) == PLATFORM_FILE_OK;
    for (int i = 0; i < nmods; i++) {
        mod_folder& m = mods[i];
        int state = have_ini ? mods_ini_state(ini.data(), ini.size(), m.folder) : -1;
        m.enabled = state != 0;
        std::fprintf(stderr, "GRAVLOX: mod %s %s\n", m.folder, m.enabled ? "ACTIVO" : "DESACTIVADO");
        char comps[MODS_DEPTH_MAX][MODS_ENTRY_MAX + 1] = {};
        collect(std::string(MODS_FOLDER) + "/" + m.folder, i, comps, 0);
    }
}

int mods_count(void) { return nmods; }
const char* mods_name(int i) { return valid(i) ? mods[i].display : ""; }
const char* mods_folder(int i) { return valid(i) ? mods[i].folder : ""; }
int mods_enabled(int i) { return valid(i) ? mods[i].enabled : 0; }
int mods_nfiles(int i) { return valid(i) ? mods[i].file_count : 0; }

void mods_toggle(int i) {
    if (valid(i)) mods[i].enabled = !mods[i].enabled;
}

int mods_save(void) {
    if (nmods == 0) return 0;
    std::string old;
    int r = read_ini(&old, false);
    if (r == PLATFORM_FILE_UNREADABLE) {
        // Its lines for mods that are away could not be kept: leave the file as it is.
        std::fprintf(stderr, "mods: cannot read %s, not saved\n", MODS_INI);
        return 0;
    }
    const char* folders[MODS_MAX];
    int enabled[MODS_MAX];
    for (int i = 0; i < nmods; i++) {
        folders[i] = mods[i].folder;
        enabled[i] = mods[i].enabled;
    }
    std::string text = mods_ini_merge(old.data(), old.size(), folders, enabled, nmods);
    if (platform_files_replace(MODS_INI, text.data(), text.size()) != 0) {
        std::fprintf(stderr, "mods: cannot write %s: %s\n", MODS_INI, platform_error_text(errno));
        return 0;
    }
    return 1;
}

int mods_pending(int i) {
    if (!valid(i)) return 0;
    int before = 0; // a mod the last reset did not see counts as disabled then
    for (int k = 0; k < nsnap; k++)
        if (same_nocase(snap[k].folder, mods[i].folder)) before = snap[k].enabled;
    return (mods[i].enabled != 0) != (before != 0) ? 1 : 0;
}

const mod_file* mods_files(int* count) {
    *count = nmf;
    return mf;
}

void mods_snapshot(void) {
    nsnap = 0;
    for (int i = 0; i < nmods && nsnap < MODS_MAX; i++, nsnap++) {
        std::memcpy(snap[nsnap].folder, mods[i].folder, sizeof snap[nsnap].folder);
        snap[nsnap].enabled = mods[i].enabled;
    }
}

void mods_install(void) {
    external_models_install();
    car_audio_install();
    car_ai_hooks.select = car_ai_choose;
    car_ai_hooks.log_roster = car_ai_log;
    cd_hooks.mods_apply = apply_hook;
    filedir_hooks.car_catalog_count = catalog_count;
    filedir_hooks.car_catalog_template = catalog_template;
    filedir_hooks.car_catalog_resource = catalog_resource;
}

// The mod patcher: at every core reset the in-memory data file gets the built-in save icons,
// clones of the donors' files for mod cars and the enabled mods' own files (in place or
// added, at any depth), is laid out again with correct checksums, and the mod cars are
// registered in the car catalog with their models, sounds and previews.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "runtime/core/cd.h"
#include "runtime/core/cpu.h"
#include "runtime/mods/car_audio.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/mods/external_models.h"
#include "runtime/mods/mod_cars.h"
#include "runtime/mods/mods.h"
#include "runtime/mods/mods_online.h"
#include "runtime/mods/package.h"
#include "runtime/platform/env.h"
#include "runtime/platform/files.h"
#include "runtime/platform/folders.h"

namespace {

int applied_total;
// Per mod file (by its index in the list): whether it reached an entry of the data file, to be
// used or to lose to another mod's file. The others are named once the package is patched.
std::vector<uint8_t> reached;

int offline(void) { return 0; }
constexpr mods_hooks_t MODS_HOOKS_DEFAULTS = {offline};

const char* const EXTS[MODS_CLONE_EXTS] = {"CAR", "TIM", "BMF", "SHD", "VH", "VB"};
constexpr int EXTS_SCREENS = 6, EXTS_OTHER = 4;

int ext_count(const package_node& p) { return std::strcmp(p.name, "SCREENSBIG") == 0 ? EXTS_SCREENS : EXTS_OTHER; }

// '.' and spaces dropped, the rest upper-cased.
std::string entry_form(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '.' || c == ' ') continue;
        out += c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
    }
    return out;
}

std::string guest_string(uint32_t p, uint32_t max) {
    std::string s;
    for (uint32_t i = 0; p && i < max; i++) {
        uint32_t c = LBU(p + i);
        if (!c) break;
        s += (char)c;
    }
    return s;
}

package_node* child_named(package_node* node, const char* name, bool last) {
    package_node* found = nullptr;
    for (uint32_t i = 0; i < node->child_count; i++)
        if (std::strcmp(node->children[i].name, name) == 0) {
            found = &node->children[i];
            if (!last) break;
        }
    return found;
}

// A component of a mod file's sub-folders reaches the package of that name, or of that
// name with "BIG" appended (a sub-folder SCREENS reaches SCREENSBIG).
bool component_matches(const char* component, const char* name) {
    if (std::strcmp(component, name) == 0) return true;
    size_t n = std::strlen(component);
    return std::strncmp(component, name, n) == 0 && std::strcmp(name + n, "BIG") == 0;
}

struct patch_path {
    char names[MODS_PATCH_DEPTH_MAX + 1][13];
};

// The entry's place in the data file: its packages from the root, then its own name.
std::string where(const patch_path& path, int depth, const char* name) {
    std::string out;
    for (int i = 0; i < depth; i++) out += std::string(path.names[i]) + "/";
    return out + name;
}

// An entry that more than one mod brings a file for: one line naming every such file and the
// one used (the last of the files, in mod order, that reaches the entry). `files` are indices
// into the mod files, `used` among them.
void tell_clash(const std::string& entry, const std::vector<int>& files, int used) {
    int count = 0;
    const mod_file* mf = mods_files(&count);
    bool several = false;
    for (int i : files) several |= mf[i].mod_index != mf[files.front()].mod_index;
    if (!several) return;
    std::string all;
    for (size_t k = 0; k < files.size(); k++)
        all += std::string(k == 0 ? "" : k + 1 == files.size() ? " and " : ", ") + mf[files[k]].host_path;
    std::fprintf(stderr,
                 "mods: %s comes from %zu mod files (%s); %s is used: of the mods, the one whose folder name sorts "
                 "last (ignoring case) wins\n",
                 entry.c_str(), files.size(), all.c_str(), mf[used].host_path);
}

// Installs the file of mf entry f as the node's new content (the two log lines).
int install(package_node* q, const mod_file& f) {
    uint32_t length = 0;
    uint8_t* data = mods_read_file(f.host_path, &length);
    if (!data) {
        std::fprintf(stderr, "mods: no puedo leer %s\n", f.host_path);
        return 0;
    }
    std::fprintf(stderr, "mods: [%s] %s -> %s (%u bytes, antes %u)\n", mods_folder(f.mod_index), f.host_path,
                 q->name, length, q->size);
    package_set_replacement(q, data, length);
    return 1;
}

int apply(package_node* node, patch_path& path, int depth) {
    int n = 0;
    int count = 0;
    const mod_file* mf = mods_files(&count);
    auto matches_path = [&](const mod_file& f, int from) {
        for (int i = 0; i < f.depth; i++)
            if (!component_matches(f.components[i], path.names[from + i])) return false;
        return true;
    };
    for (uint32_t c = 0; c < node->child_count; c++) {
        package_node* child = &node->children[c];
        std::vector<int> reaching; // the mod files that reach this entry, in mod order
        for (int i = 0; i < count; i++) {
            const mod_file& f = mf[i];
            if (!mods_enabled(f.mod_index) || std::strcmp(f.entry, child->name) != 0 || f.depth > depth) continue;
            if (f.depth > 0 && !matches_path(f, depth - f.depth)) continue;
            reaching.push_back(i);
        }
        if (!reaching.empty()) {
            for (int i : reaching) reached[(size_t)i] = 1;
            tell_clash(where(path, depth, child->name), reaching, reaching.back());
            n += install(child, mf[reaching.back()]);
        }
        if (!child->replacement && child->child_count) {
            std::snprintf(path.names[depth], sizeof path.names[depth], "%s", child->name);
            if (depth < MODS_PATCH_DEPTH_MAX) {
                int k = apply(child, path, depth + 1);
                if (k > 0) {
                    n += k;
                    child->modified = 1;
                }
            }
        }
    }
    if (depth < 1) return n;
    for (int i = 0; i < count; i++) {
        const mod_file& f = mf[i];
        if (!mods_enabled(f.mod_index) || f.depth != depth || !matches_path(f, 0)) continue;
        if (child_named(node, f.entry, false)) continue; // replaced above, or added already
        std::vector<int> adding = {i};
        for (int j = i + 1; j < count; j++)
            if (mods_enabled(mf[j].mod_index) && mf[j].depth == depth && std::strcmp(mf[j].entry, f.entry) == 0 &&
                matches_path(mf[j], 0))
                adding.push_back(j);
        const int use = adding.back();
        for (int k : adding) reached[(size_t)k] = 1;
        tell_clash(where(path, depth, f.entry), adding, use);
        uint32_t length = 0;
        uint8_t* data = mods_read_file(mf[use].host_path, &length);
        if (!data) {
            // As for a file that replaces an entry: an empty or unreadable file is named.
            std::fprintf(stderr, "mods: no puedo leer %s\n", mf[use].host_path);
            continue;
        }
        if (!package_add_child(node, f.entry, data, length)) {
            std::free(data);
            continue;
        }
        n++;
        std::fprintf(stderr, "mods: ADD [%s] %s (%u bytes)\n", mods_folder(mf[use].mod_index), f.entry, length);
    }
    return n;
}

// Files that the mod cars' code reads by their own paths, not package files: OBJ models with
// their MTL libraries and pictures (a model may lie in the mod's folder itself), and the
// car-select previews in preview/.
bool car_file(const mod_file& f) {
    if (f.depth >= 1 && std::strcmp(f.components[0], "PREVIEW") == 0) return true;
    const size_t n = std::strlen(f.host_path);
    for (const char* tail : {".obj", ".mtl", ".png", ".bmp"})
        if (n > 4 && strcasecmp(f.host_path + n - 4, tail) == 0) return true;
    return false;
}

// Why a mod file reaches no entry: the package its sub-folders name is not in the data file
// (or not inside the package before it), or was replaced whole by another mod file; a file
// in the mod's own folder names no entry of any package.
std::string unreached_why(package_node* root, const mod_file& f) {
    if (f.depth == 0) return std::string("no entry of the data file's packages is named ") + f.entry;
    package_node* node = root;
    std::string at;
    for (int i = 0; i < f.depth; i++) {
        package_node* next = nullptr;
        for (uint32_t c = 0; c < node->child_count && !next; c++)
            if (node->children[c].child_count && component_matches(f.components[i], node->children[c].name))
                next = &node->children[c];
        if (!next) {
            if (i > 0) return at + " holds no package " + f.components[i];
            std::string all;
            for (uint32_t c = 0; c < root->child_count; c++)
                if (root->children[c].child_count) all += std::string(all.empty() ? "" : ", ") + root->children[c].name;
            return std::string("its folder ") + f.components[0] + " names no package of the data file (they are " +
                   all + "; a folder SCREENS or SCREENSBIG reaches SCREENSBIG)";
        }
        at += (at.empty() ? "" : "/") + std::string(next->name);
        if (next->replacement) return at + " is replaced whole by a mod file, so nothing inside it is patched";
        node = next;
    }
    return "it lies deeper than the packages are patched";
}

// One line for every file of a mod that is on which reached no entry (a car's own files are
// read by the cars' code and are not package files).
void tell_unreached(package_node* root) {
    int count = 0;
    const mod_file* mf = mods_files(&count);
    for (int i = 0; i < count && (size_t)i < reached.size(); i++) {
        const mod_file& f = mf[i];
        if (reached[(size_t)i] || !mods_enabled(f.mod_index) || car_file(f)) continue;
        std::fprintf(stderr, "mods: [%s] %s is not used: %s\n", mods_folder(f.mod_index), f.host_path,
                     unreached_why(root, f).c_str());
    }
}

int builtin_ui(package_node* node) {
    int n = 0;
    for (uint32_t i = 0; i < node->child_count; i++) {
        package_node* p = &node->children[i];
        int frame = -1;
        if (std::strcmp(node->name, "SCREENSBIG") == 0 && !p->child_count)
            for (int k = 1; k <= MODS_SAVE_ICON_FRAMES; k++) {
                char name[16];
                std::snprintf(name, sizeof name, "MEM%uTIM", (unsigned)k);
                if (std::strcmp(p->name, name) == 0) frame = k - 1;
            }
        if (frame >= 0) {
            uint8_t* copy = static_cast<uint8_t*>(std::malloc(MODS_SAVE_ICON_BYTES));
            if (!copy) continue;
            std::memcpy(copy, mods_builtin_save_icon(frame), MODS_SAVE_ICON_BYTES);
            package_set_replacement(p, copy, MODS_SAVE_ICON_BYTES);
            n++;
        } else if (p->child_count) {
            int k = builtin_ui(p);
            if (k > 0) {
                n += k;
                p->modified = 1;
            }
        }
    }
    return n;
}

// Clones the donor's car files under the mod car's name in every package that has them.
// A car without a model of its own gets them too: it is to look like its donor, and its mod
// brings only some of its files (a package file with CAR in its name is what lets it pass);
// the mod's own files are installed after the clones, over them, so the donor's fill only the
// entries the mod does not bring. (Cloning for cars with a model alone left such a car
// refused for every file its mod lacked.)
int donor_clones(package_node* root) {
    int inserted = 0;
    for (int id = GAME_CAR_COUNT; id <= CAR_ID_LAST; id++) {
        const mod_car_entry& e = mod_cars[id];
        if (!e.active) continue;
        std::string donor = entry_form(guest_string(LW(PSX_CATALOG_BASE + CATALOG_RESOURCE_NAMES + 4 * (uint32_t)e.donor), 64));
        if (donor.empty() || donor.size() > MODS_ENTRY_MAX) continue;
        for (uint32_t c = 0; c < root->child_count; c++) {
            package_node* p = &root->children[c];
            if (!p->child_count) continue;
            for (int x = 0; x < ext_count(*p); x++) {
                std::string fresh = entry_form(std::string(e.resource) + EXTS[x]);
                if (fresh.empty() || fresh.size() > MODS_ENTRY_MAX) continue;
                std::string source = donor.substr(0, 8) + EXTS[x];
                package_node* s = child_named(p, source.c_str(), true);
                if (!s || child_named(p, fresh.c_str(), false)) continue;
                uint32_t size = s->replacement ? s->replacement_size : s->size;
                const uint8_t* from = s->replacement ? s->replacement : s->data;
                uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
                if (!copy) continue;
                if (size) std::memcpy(copy, from, size);
                if (!package_add_child(p, fresh.c_str(), copy, size)) {
                    std::free(copy);
                    continue;
                }
                p->modified = 1;
                inserted++;
            }
        }
    }
    return inserted;
}

// The entries a car's files take in every package with files, named with base: "MAINBIG:
// BASECAR BASETIM ...; SCREENSBIG: ...".
std::string entries_needed(package_node* root, const std::string& base) {
    std::string out;
    for (uint32_t c = 0; c < root->child_count; c++) {
        package_node* p = &root->children[c];
        if (!p->child_count) continue;
        out += out.empty() ? "" : "; ";
        out += p->name;
        out += ":";
        for (int x = 0; x < ext_count(*p); x++) out += " " + base + EXTS[x];
    }
    return out;
}

// The car's files are in every package (after the clones): the first missing one is logged,
// with the donor the files were to be copied from and every entry looked for, so that a
// modder knows what to add.
bool car_files_present(package_node* root, int id, const mod_car_entry& e) {
    std::string base = entry_form(std::string(e.resource).substr(0, 8));
    for (uint32_t c = 0; c < root->child_count; c++) {
        package_node* p = &root->children[c];
        if (!p->child_count) continue;
        for (int x = 0; x < ext_count(*p); x++) {
            std::string name = base + EXTS[x];
            if (child_named(p, name.c_str(), false)) continue;
            std::string donor =
                entry_form(guest_string(LW(PSX_CATALOG_BASE + CATALOG_RESOURCE_NAMES + 4 * (uint32_t)e.donor), 64));
            donor = donor.substr(0, 8);
            if (!donor.empty())
                std::fprintf(stderr,
                             "cars: %s (id %d) not registered: %s has no %s, and its donor car %d (%s) has no "
                             "%s%s there to copy; a donor car needs these entries: %s\n",
                             e.resource, id, p->name, name.c_str(), e.donor, donor.c_str(), donor.c_str(), EXTS[x],
                             entries_needed(root, donor).c_str());
            else
                std::fprintf(stderr, "cars: %s (id %d) not registered: %s has no %s; the car needs these entries: %s\n",
                             e.resource, id, p->name, name.c_str(), entries_needed(root, base).c_str());
            return false;
        }
    }
    return true;
}

void register_cars(package_node* root, bool check, bool load) {
    for (int id = GAME_CAR_COUNT; id <= CAR_ID_LAST; id++) {
        mod_car_entry& e = mod_cars[id];
        if (!e.active) continue;
        if (check && !car_files_present(root, id, e)) continue;
        if (!car_catalog_register(id, e.resource, e.donor, e.title)) {
            std::fprintf(stderr, "cars: rejected ID/name/template id=%d %s\n", id, e.resource);
            e.active = 0;
            continue;
        }
        car_catalog_set_mod_hash(id, e.identity_hash);
        if (load) mods_ensure_car_loaded(id);
    }
}

bool original_assets(void) {
    return platform_env_on("SK_ORIGINAL_ASSETS");
}

} // namespace

mods_hooks_t mods_hooks = MODS_HOOKS_DEFAULTS;
void mods_hooks_set_defaults(void) { mods_hooks = MODS_HOOKS_DEFAULTS; }

int mods_applied(void) { return applied_total; }

uint8_t* mods_read_file(const char* path, uint32_t* length) {
    *length = 0;
    std::FILE* f = platform_files_open(path);
    if (!f) return nullptr;
    int64_t mtime = 0, size = 0;
    uint8_t* data = nullptr;
    // The length in 64 bits: nothing beyond what a data file may hold is read.
    if (platform_file_info(path, &mtime, &size) == 0 && size > 0 && (uint64_t)size <= CD_IMAGE_MAX)
        data = static_cast<uint8_t*>(std::malloc((size_t)size));
    if (data && (std::fread(data, 1, (size_t)size, f) != (size_t)size || std::fgetc(f) != EOF)) {
        std::free(data);
        data = nullptr;
    }
    std::fclose(f);
    if (data) *length = (uint32_t)size;
    return data;
}

int mods_apply(uint8_t** image, uint32_t* size) {
    car_catalog_init();
    external_models_reset();
    car_audio_reset();
    mods_scan();
    mods_snapshot();
    applied_total = 0;
    if (!image || !*image || !size) return 0;

    package_node root;
    std::memset(&root, 0, sizeof root);
    root.data = *image;
    root.size = *size;
    if (!package_parse(&root)) {
        std::fprintf(stderr, "mods: el BIG no tiene el formato esperado, no se aplican mods\n");
        return 0;
    }
    int builtin = original_assets() ? 0 : builtin_ui(&root);
    const bool vanilla = mods_hooks.multiplayer_vanilla() != 0;
    int inserted = 0;
    if (!vanilla) {
        collect_mod_cars();
        int clones = donor_clones(&root);
        int files = 0;
        int count = 0;
        const mod_file* mf = mods_files(&count);
        reached.assign((size_t)count, 0);
        for (uint32_t c = 0; c < root.child_count; c++) {
            package_node* q = &root.children[c];
            std::vector<int> reaching;
            for (int i = 0; i < count; i++)
                if (mods_enabled(mf[i].mod_index) && mf[i].depth == 0 && std::strcmp(mf[i].entry, q->name) == 0)
                    reaching.push_back(i);
            if (!reaching.empty()) {
                for (int i : reaching) reached[(size_t)i] = 1;
                tell_clash(q->name, reaching, reaching.back());
                files += install(q, mf[reaching.back()]);
            }
            if (!q->replacement && q->child_count) {
                patch_path path;
                std::memset(&path, 0, sizeof path);
                std::snprintf(path.names[0], sizeof path.names[0], "%s", q->name);
                int k = apply(q, path, 1);
                if (k > 0) {
                    q->modified = 1;
                    files += k;
                }
            }
        }
        inserted = clones + files;
        tell_unreached(&root);
    }
    if (builtin || inserted) {
        root.modified = 1;
        uint32_t length = 0;
        uint8_t* fresh = package_rebuild(&root, &length);
        if (fresh) {
            std::free(*image);
            *image = fresh;
            *size = length;
            applied_total = inserted;
            std::fprintf(stderr, "mods: %d archivo(s) insertado(s)/reemplazado(s), BIG nuevo de %u bytes\n", inserted,
                         length);
            if (builtin) std::fprintf(stderr, "ui-assets: built-in fonts/save icons applied to %d resources\n", builtin);
        }
    } else {
        std::fprintf(stderr, "mods: ningun archivo de los mods activos coincide con una entrada del BIG\n");
    }
    if (!vanilla) {
        register_cars(&root, true, true);
    } else if (mods_mp_roster_active()) {
        register_mp_race_cars();
    } else {
        // The car files come from the aliases the package opener adds for mod cars.
        collect_mod_cars();
        register_cars(&root, false, false);
    }
    package_tree_free(&root);
    return applied_total;
}

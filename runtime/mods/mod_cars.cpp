// Mod car manifests: the two passes over the enabled mods' "cars.ini" (fixed ids first, then
// the others from 41 up), each car's model file, identity hash and resource name with the
// clash rule, and the loading of a registered car's model, sound folders and preview.
#include "runtime/mods/mod_cars.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/mods/car_audio.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/mods/external_models.h"
#include "runtime/mods/mods.h"
#include "runtime/platform/files.h"
#include "runtime/platform/folders.h"

mod_car_entry mod_cars[CAR_ID_COUNT];

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }
bool alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

bool same_nocase(const char* a, const char* b) {
    for (;; a++, b++) {
        if (lower(*a) != lower(*b)) return false;
        if (!*a) return true;
    }
}

// A decimal number as "%d" reads it (white space, a sign, digits). Values beyond the int
// range stay beyond every range the manifest allows instead of wrapping.
bool decimal(const char** s, long long* out) {
    const char* p = *s;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f') p++;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        if (v < 1000000000000LL) v = v * 10 + (*p - '0');
        p++;
    }
    *out = negative ? -v : v;
    *s = p;
    return true;
}

bool line_end(char c) { return !c || c == '\r' || c == '\n'; }

// The donor's text as the line has it, from s up to the next ',' or the line's end (its first
// 16 characters), for the log.
std::string donor_text(const char* s) {
    const char* e = s;
    while (!line_end(*e) && *e != ',' && e - s < 16) e++;
    const bool cut = !line_end(*e) && *e != ',';
    return std::string(s, (size_t)(e - s)) + (cut ? "..." : "");
}

// NAME ',' DONOR ',' TITLE as "%31[^,],%d,%79[^\r\n]" reads them; false with what is wrong
// in *why. *donor_as_written keeps the donor's text for the range message.
bool fields(const char* s, std::string* name, long long* donor, std::string* donor_as_written, std::string* title,
            std::string* why) {
    const char* e = s;
    while (*e && *e != ',' && e - s < MOD_CAR_NAME_MAX) e++;
    if (e == s) {
        *why = "the name is empty";
        return false;
    }
    if (*e != ',') {
        *why = std::strchr(e, ',') ? "the name is longer than 31 characters"
                                   : "it has no ',': a car line is NAME,DONOR,TITLE or ID=NAME,DONOR,TITLE";
        return false;
    }
    name->assign(s, (size_t)(e - s));
    s = e + 1;
    const char* d = s;
    while (*d == ' ' || *d == '\t') d++;
    *donor_as_written = donor_text(d);
    if (!decimal(&s, donor) || *s != ',') {
        if (line_end(*d) || *d == ',') *why = "the donor is missing";
        else if (line_end(*s)) *why = "the title is missing: a car line is NAME,DONOR,TITLE";
        else *why = "the donor \"" + *donor_as_written + "\" is not a number";
        return false;
    }
    s++;
    e = s;
    while (*e && *e != '\r' && *e != '\n' && e - s < 79) e++;
    if (e == s) {
        *why = "the title is empty";
        return false;
    }
    title->assign(s, (size_t)(e - s));
    return true;
}

// A byte of a name for the log: itself when printable, else its code.
std::string shown_byte(char c) {
    char b[16];
    if (c == ' ') return "a blank";
    if ((unsigned char)c > 0x20 && (unsigned char)c < 0x7F) std::snprintf(b, sizeof b, "'%c'", c);
    else std::snprintf(b, sizeof b, "the byte 0x%02X", (unsigned)(unsigned char)c);
    return b;
}

void cut_trailing(std::string* s) {
    while (!s->empty() && (s->back() == ' ' || s->back() == '\t' || s->back() == '\r' || s->back() == '\n'))
        s->pop_back();
}

bool regular_file(const std::string& path) {
    int64_t mtime, size;
    return platform_file_info(path.c_str(), &mtime, &size) == 0;
}

std::vector<std::string> sorted(const std::string& folder, bool folders) {
    std::vector<std::string> names;
    struct ctx {
        std::vector<std::string>* out;
        bool folders;
    } c{&names, folders};
    auto take = [](const char* name, int kind, void* context) {
        ctx* x = static_cast<ctx*>(context);
        if ((kind == PLATFORM_ENTRY_FOLDER) == x->folders) x->out->push_back(name);
    };
    platform_folder_entries(folder.c_str(), take, &c);
    std::sort(names.begin(), names.end());
    return names;
}

// The car's model file, or "" when the mod has none for it.
std::string find_model(const char* mod, const char* name) {
    const std::string base = std::string(MODS_FOLDER) + "/" + mod + "/";
    const char* prefixes[2] = {"external/", ""};
    for (const char* prefix : prefixes)
        for (const char* stem : {name, "model"}) {
            std::string p = base + prefix + stem + ".obj";
            if (regular_file(p)) return p;
        }
    for (const std::string& f : sorted(base + "external", false)) {
        if (f.size() <= 4) continue;
        std::string tail = f.substr(f.size() - 4);
        if (!same_nocase(tail.c_str(), ".obj")) continue;
        std::string p = base + "external/" + f;
        if (regular_file(p)) return p;
    }
    return "";
}

// The mod brings a car file of its own (an entry name holding "CAR") at any depth.
bool mod_has_car_file(int mod) {
    int n = 0;
    const mod_file* f = mods_files(&n);
    for (int i = 0; i < n; i++)
        if (f[i].mod_index == mod && std::strstr(f[i].entry, "CAR")) return true;
    return false;
}

struct run_state {
    bool taken[CAR_ID_COUNT];
    char given[MOD_CAR_NAMES_REMEMBERED][MOD_CAR_RESOURCE_MAX + 1];
    int given_id[MOD_CAR_NAMES_REMEMBERED]; // the car each name was given to
    int ngiven;
};

// Whose resource name the candidate is, ignoring case: "the game's car 3", or a mod car's
// "Bolt (id 50, mod A)"; "" when it is nobody's.
std::string owner_of(const run_state& st, const char* candidate) {
    for (int id = 0; id < GAME_CAR_COUNT; id++) {
        uint32_t p = car_catalog_resource(id);
        if (!p) continue;
        char name[16];
        uint32_t k = 0;
        for (; k + 1 < sizeof name; k++) {
            uint32_t c = LBU(p + k);
            if (!c) break;
            name[k] = (char)c;
        }
        name[k] = 0;
        if (same_nocase(name, candidate)) return "the game's car " + std::to_string(id);
    }
    for (int i = 0; i < st.ngiven; i++)
        if (same_nocase(st.given[i], candidate)) {
            const mod_car_entry& had = mod_cars[st.given_id[i]];
            return std::string(had.name) + " (id " + std::to_string(st.given_id[i]) + ", mod " +
                   mods_folder(had.mod_index) + ")";
        }
    return "";
}

bool clashes(const run_state& st, const char* candidate) { return !owner_of(st, candidate).empty(); }

// Steps 3..7 of a manifest line that has its id: the model, the identity, the resource name.
// A resource name another car has already is made anew, and the line says whose it was.
void accept(run_state& st, int mod, int id, const char* name, int donor, const char* title, const char* manifest_mod,
            const std::string& manifest, int number) {
    std::string model = find_model(manifest_mod, name);
    if (model.empty() && !mod_has_car_file(mod)) {
        std::fprintf(stderr, "GRAVLOX: falta OBJ para %s (mod %s)\n", name, manifest_mod);
        return;
    }
    uint32_t hash = car_identity_hash(name, title);
    char resource[MOD_CAR_RESOURCE_MAX + 1] = {};
    int n = 0;
    for (const char* c = name; *c && n < CAR_RESOURCE_MAX; c++)
        if (alnum(*c)) resource[n++] = upper(*c);
    if (n == 0) std::snprintf(resource, sizeof resource, "MODCAR");
    uint32_t value = hash;
    const std::string first = resource, owner = owner_of(st, resource);
    bool clash = !owner.empty();
    for (int step = 0; clash && step < MOD_CAR_CLASH_TRIES; step++) {
        value += MOD_CAR_CLASH_STEP;
        std::snprintf(resource, sizeof resource, "M%07X", value & 0x0FFFFFFFu);
        clash = clashes(st, resource);
    }
    if (!owner.empty())
        std::fprintf(stderr, "cars: %s line %d: %s (id %d) is known as %s: the resource name %s is that of %s\n",
                     manifest.c_str(), number, name, id, resource, first.c_str(), owner.c_str());
    if (!clash && st.ngiven < MOD_CAR_NAMES_REMEMBERED) {
        st.given_id[st.ngiven] = id;
        std::memcpy(st.given[st.ngiven++], resource, sizeof resource);
    }
    mod_car_entry& e = mod_cars[id];
    std::memset(&e, 0, sizeof e);
    e.active = 1;
    e.mod_index = mod;
    e.id = id;
    e.donor = donor;
    e.identity_hash = hash;
    std::snprintf(e.name, sizeof e.name, "%s", name);
    std::memcpy(e.resource, resource, sizeof e.resource);
    car_title_copy(e.title, title);
    std::snprintf(e.obj_path, sizeof e.obj_path, "%s", model.c_str());
    st.taken[id] = true;
}

// Calls each(piece, number, continued) for every piece of the manifest: a line of up to 255
// characters, or a longer one in pieces of 255 (continued is set for every piece but its
// first), with the line's number (the first line is 1). With say set, a FIFO, device or
// folder in its place is logged (the first pass says it, the second does not again).
template <typename F> void each_line(const std::string& path, bool say, F each) {
    std::FILE* f = platform_files_open(path.c_str());
    if (!f) {
        if (say && platform_files_other_kind(path.c_str()))
            std::fprintf(stderr, "cars: %s is not a regular file; skipped\n", path.c_str());
        return;
    }
    char line[MOD_CAR_MANIFEST_LINE];
    int number = 0;
    bool ended = true; // the last piece ended its line
    for (;;) {
        // As fgets reads: up to the buffer's size less one, through a new line.
        size_t n = 0;
        int c = EOF;
        while (n + 1 < sizeof line && (c = std::getc(f)) != EOF) {
            line[n++] = (char)c;
            if (c == '\n') break;
        }
        if (n == 0) break;
        line[n] = 0;
        const bool continued = !ended;
        if (ended) number++;
        ended = line[n - 1] == '\n';
        // A UTF-8 byte-order mark before the first line (as Notepad writes one) is no part of it.
        char* text = line;
        if (number == 1 && !continued && std::strncmp(line, "\xEF\xBB\xBF", 3) == 0) text += 3;
        each(text, number, continued);
    }
    std::fclose(f);
}

} // namespace

int mod_car_parse_line(const char* line, int* has_id, int* id, char name[MOD_CAR_NAME_MAX + 1], int* donor,
                       char title[CAR_TITLE_SIZE], char* why, size_t why_size) {
    if (line[0] == '#' || line[0] == ';' || line[0] == '\r' || line[0] == '\n') return 0;
    std::string wrong;
    auto refuse = [&](const std::string& what) {
        if (why && why_size) std::snprintf(why, why_size, "%s", what.c_str());
        return -1;
    };
    const char* s = line;
    while (blank(*s)) s++;
    if (line_end(*s)) return refuse("it holds only blanks (an empty line must be empty)");
    if (*s == '#' || *s == ';') return refuse("a comment must begin in the line's first column");
    std::string n, t, d_text;
    long long d = -1, i = -1;
    // A line that begins with a number and '=' has an id; read without one, its name would
    // hold the '=', so it is read in that form alone.
    const char* p = s;
    const bool with_id = decimal(&p, &i) && *p == '=';
    if (!fields(with_id ? p + 1 : s, &n, &d, &d_text, &t, &wrong)) return refuse(wrong);
    cut_trailing(&n);
    cut_trailing(&t);
    if (n.empty()) return refuse("the name is empty");
    if (t.empty()) return refuse("the title is empty");
    if (d < 0 || d > GAME_CAR_LAST) return refuse("donor " + d_text + " is not one of the game's cars 0..40");
    for (char c : n)
        if (!alnum(c) && c != '-' && c != '_')
            return refuse("the name holds " + shown_byte(c) + ": only letters, digits, '-' and '_' may be in it" +
                          (c == '=' ? " (an id before '=' is a number)" : ""));
    *has_id = with_id && i >= 0;
    *id = with_id ? (i > 100000 ? 100000 : (int)i) : -1;
    std::snprintf(name, MOD_CAR_NAME_MAX + 1, "%s", n.c_str());
    *donor = (int)d;
    // The title's first 19 bytes, cut back to a character's edge.
    const size_t kept = car_title_prefix(t.c_str(), CAR_TITLE_SIZE - 1);
    std::memcpy(title, t.c_str(), kept);
    title[kept] = 0;
    return 1;
}

void collect_mod_cars(void) {
    std::memset(mod_cars, 0, sizeof mod_cars);
    static run_state st;
    std::memset(&st, 0, sizeof st);
    int next = GAME_CAR_COUNT;
    std::vector<int> said((size_t)mods_count()); // lines named per manifest
    for (int pass = 0; pass < 2; pass++) {
        for (int m = 0; m < mods_count(); m++) {
            if (!mods_enabled(m)) continue;
            const char* folder = mods_folder(m);
            std::string manifest = std::string(MODS_FOLDER) + "/" + folder + "/cars.ini";
            // What is wrong with a line, named with the line; a manifest names at most a few
            // lines, then says how many more there were.
            auto tell = [&](int number, const std::string& what) {
                if (said[(size_t)m]++ < MOD_CAR_LINES_NAMED)
                    std::fprintf(stderr, "cars: %s line %d: %s\n", manifest.c_str(), number, what.c_str());
            };
            each_line(manifest, pass == 0, [&](const char* line, int number, bool continued) {
                int has_id = 0, id = -1, donor = 0;
                char name[MOD_CAR_NAME_MAX + 1], title[CAR_TITLE_SIZE], why[MOD_CAR_WHY_BYTES];
                int r = mod_car_parse_line(line, &has_id, &id, name, &donor, title, why, sizeof why);
                if (r < 0 && pass == 0 && said[(size_t)m]++ < MOD_CAR_LINES_NAMED)
                    std::fprintf(stderr, "cars: invalid manifest entry in %s line %d: %s\n", manifest.c_str(), number,
                                 continued ? "the line is longer than 255 characters, and its rest is read as a "
                                             "line of its own"
                                           : why);
                if (r <= 0) return;
                if (pass == 0) {
                    if (!has_id) return;
                    if (id < GAME_CAR_COUNT) {
                        tell(number, "id " + std::to_string(id) + " is a game car's (a mod car's id is 41..255); "
                                     "the line is dropped");
                    } else if (id > CAR_ID_LAST) {
                        tell(number, "the id is above 255 (a mod car's id is 41..255); the line is dropped");
                    } else if (st.taken[id]) {
                        const mod_car_entry& had = mod_cars[id];
                        tell(number, "id " + std::to_string(id) + " is taken by " + had.name + " (mod " +
                                         mods_folder(had.mod_index) + "); the line is dropped");
                    } else {
                        accept(st, m, id, name, donor, title, folder, manifest, number);
                    }
                    return;
                }
                if (has_id) return;
                int at = next;
                while (at <= CAR_ID_LAST && st.taken[at]) at++;
                if (at > CAR_ID_LAST) {
                    tell(number, "every mod car id 41..255 is taken; the line is dropped");
                    return;
                }
                next = at + 1; // used up even when the line is dropped for its model
                accept(st, m, at, name, donor, title, folder, manifest, number);
            });
            if (pass == 1 && said[(size_t)m] > MOD_CAR_LINES_NAMED)
                std::fprintf(stderr, "cars: %s: %d more lines not taken, not named one by one\n", manifest.c_str(),
                             said[(size_t)m] - MOD_CAR_LINES_NAMED);
        }
    }
}

int mods_ensure_car_loaded(int id) {
    if (id < GAME_CAR_COUNT || id > CAR_ID_LAST || !mod_cars[id].active) return 0;
    mod_car_entry& e = mod_cars[id];
    if (e.loaded) return 1;
    e.loaded = 1;
    int has_model = e.obj_path[0] && external_models_load(id, e.obj_path);
    if (!has_model && e.mod_index >= 0)
        std::fprintf(stderr, "GRAVLOX: auto %d %s sin OBJ local; usando fisico/visual donante %d\n", id, e.resource,
                     e.donor);
    load_car_audio_and_preview(id, e.mod_index, e.name, has_model);
    return 1;
}

void load_car_audio_and_preview(int id, int mod_index, const char* name, int has_model) {
    if (mod_index < 0 || mod_index >= mods_count()) return;
    const std::string mod = std::string(MODS_FOLDER) + "/" + mods_folder(mod_index);
    const std::string audio = mod + "/audio";
    char own[32];
    std::snprintf(own, sizeof own, "%.24s", name);
    car_audio_load(id, audio.c_str());
    car_audio_load(id, (audio + "/" + own).c_str());
    for (const std::string& sub : sorted(audio, true)) car_audio_load(id, (audio + "/" + sub).c_str());
    if (has_model) return; // the model loader drew the preview
    const std::string path = mod + "/preview/" + own + ".rle";
    int64_t mtime = 0, size = 0;
    if (platform_file_info(path.c_str(), &mtime, &size) != 0 || size <= 0) return;
    // A preview holds at most 32 KiB: a larger file is refused without being read whole.
    std::vector<uint8_t> data((size_t)MOD_CAR_PREVIEW_READ_MAX + 1);
    size_t got = 0;
    bool ok = (uint64_t)size <= MOD_CAR_PREVIEW_READ_MAX &&
              platform_files_read(path.c_str(), data.data(), data.size(), &got) == PLATFORM_FILE_OK && got > 0 &&
              got <= MOD_CAR_PREVIEW_READ_MAX && car_catalog_set_preview(id, data.data(), (uint32_t)got);
    if (ok) std::fprintf(stderr, "cars: preview id=%d (%u bytes)\n", id, (unsigned)got);
    else std::fprintf(stderr, "cars: invalid preview %s\n", path.c_str());
}

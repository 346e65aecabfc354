/*
 * Plants values into a zeroed image of the console's memory, then cuts the executable out of that
 * image and builds the data file beside it. The manifests say which items exist and where, and the
 * tables' entries supply the values the manifests leave out, through the store functions and the
 * arena. Failures are gathered by problem() instead of thrown, and the returned disc carries the
 * list. The image, manifests, claims and arena pointer are shared statics that test_disc_build
 * resets, so builds must run one at a time, and a reference from item() lasts only until the next
 * build.
 */
#include "tools/test_disc/test_disc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "runtime/guest/guest.h"
#include "tests/support/fixtures/data_file.h"
#include "tests/support/fixtures/psx_exe.h"
#include "tools/test_disc/disc_parts.h"

namespace disc {
namespace {

manifest_set manifests;
// Points into manifests.items, so it is filled only once the manifests are read, and that vector
// must not change while the map is in use.
std::map<std::string, const manifest_item*> by_name;
std::vector<std::string> found;
// Next free guest address; check_claims treats everything from ARENA_START up to here as taken.
uint32_t arena_next = ARENA_START;

// Where a placed table or a fixed record of the tool lies, for the overlap check.
struct claim {
    // Physical addresses with the segment bits masked off, end exclusive, so ranges that merely
    // touch do not overlap.
    uint32_t begin, end;
    std::string what;
};
std::vector<claim> claims;

void store(const manifest_item& it, uint32_t i, uint32_t v) {
    uint32_t a = it.addr + i * it.width();
    if (it.width() == 1)
        SB(a, v);
    else if (it.width() == 2)
        SH(a, v);
    else
        SW(a, v);
}

// Elements past the given values are written as zero: 3 values for an item of 5 leave the last two
// 0. Too many values are a problem and store nothing, rather than spilling into the next item.
void store_values(const manifest_item& it, const std::vector<uint32_t>& values) {
    if (values.size() > it.count) {
        problem(it.name + ": " + std::to_string(values.size()) + " values for " + std::to_string(it.count) +
                " elements");
        return;
    }
    for (uint32_t i = 0; i < it.count; i++) store(it, i, i < values.size() ? values[i] : 0);
}

} // namespace

void problem(const std::string& what) { found.push_back(what); }

const manifest_item& item(const std::string& name) {
    auto at = by_name.find(name);
    if (at != by_name.end()) return *at->second;
    problem("no manifest item named " + name);
    static const manifest_item none;
    return none;
}

// Writes nothing, as the build clears the memory first; the entry still counts as planting the
// item, which would otherwise be reported as having no value.
entry zero(const std::string& name) {
    return {name, [](const manifest_item&) {}};
}

entry words(const std::string& name, const std::vector<uint32_t>& values) {
    return {name, [values](const manifest_item& it) { store_values(it, values); }};
}

entry text(const std::string& name, const std::string& value) {
    return {name, [value](const manifest_item& it) {
                // A text exactly as long as the item fits, and then has no terminating zero; a
                // shorter one is padded with zeros.
                if (it.type != "char" || value.size() > it.count) {
                    problem(it.name + " does not hold the text \"" + value + "\" (" + std::to_string(it.count) +
                            " bytes of room)");
                    return;
                }
                std::vector<uint32_t> v(value.begin(), value.end());
                // Where char is signed, a byte such as 0xE9 widens to 0xFFFFFFE9; the mask brings
                // it back to 0xE9.
                for (uint32_t& c : v) c &= 0xFF;
                store_values(it, v);
            }};
}

// The values are made when the item is planted, so `make` can size them from the item's count.
entry made(const std::string& name, std::function<std::vector<uint32_t>(const manifest_item&)> make) {
    return {name, [make](const manifest_item& it) { store_values(it, make(it)); }};
}

entry custom(const std::string& name, std::function<void(const manifest_item&)> plant) { return {name, plant}; }

uint32_t place(uint32_t bytes, const std::string& what) {
    // Rounds up to a multiple of 8: after a text ending at offset 0x15, the next placement starts
    // at 0x18.
    uint32_t at = (arena_next + 7) & ~7u;
    if (at + bytes > ARENA_END) {
        problem("the arena is full placing " + what);
        // The caller still gets an address inside the arena to write to, and the recorded problem
        // marks the disc. The pointer does not advance, so a smaller request may still fit.
        return ARENA_START;
    }
    arena_next = at + bytes;
    return at;
}

uint32_t place_string(const std::string& s) {
    uint32_t at = place((uint32_t)s.size() + 1, "a text");
    for (size_t i = 0; i < s.size(); i++) SB(at + (uint32_t)i, (uint8_t)s[i]);
    SB(at + (uint32_t)s.size(), 0);
    return at;
}

uint32_t place_words(const std::vector<uint32_t>& w, const std::string& what) {
    uint32_t at = place(4 * (uint32_t)w.size(), what);
    for (size_t i = 0; i < w.size(); i++) SW(at + 4 * (uint32_t)i, w[i]);
    return at;
}

void claim_at(uint32_t addr, uint32_t bytes, const std::string& what) {
    // Only recorded here; check_claims compares the ranges once all items are planted. 0x800C5700
    // is kept as 0x000C5700, the form that item ranges are compared in.
    claims.push_back({addr & 0x1FFFFFFFu, (addr & 0x1FFFFFFFu) + bytes, what});
}

} // namespace disc

namespace {

using namespace disc;

// A file's name in a package directory: the game looks names up with the dot of a
// three-letter or two-letter extension dropped (MENUFNT.FNT is MENUFNTFNT, CAR3.VH is CAR3VH).
std::string directory_name(const std::string& name) {
    size_t n = name.size();
    if (n >= 4 && name[n - 4] == '.') return name.substr(0, n - 4) + name.substr(n - 3);
    if (n >= 3 && name[n - 3] == '.') return name.substr(0, n - 3) + name.substr(n - 2);
    return name;
}

// The item must lie wholly between the text's start and bss_start; one that straddles either end
// is not part of the executable.
bool in_text(const manifest_item& it, uint32_t bss_start) {
    uint32_t b = it.begin();
    return b >= (TEXT_ADDR & 0x1FFFFFFFu) && it.end() <= bss_start;
}

void check_claims(uint32_t bss_start) {
    for (size_t i = 0; i < claims.size(); i++) {
        const claim& c = claims[i];
        if (c.end > bss_start) problem(c.what + " lies in the zero-initialised data");
        for (const manifest_item& it : manifests.items)
            if (!it.is_addr() && it.begin() < c.end && it.end() > c.begin)
                problem(c.what + " overlaps the item " + it.name);
        // Starting at i + 1 reports each overlapping pair once and keeps a claim from being
        // compared with itself.
        for (size_t k = i + 1; k < claims.size(); k++)
            if (claims[k].begin < c.end && claims[k].end > c.begin) problem(c.what + " overlaps " + claims[k].what);
    }
    uint32_t arena_end = arena_next & 0x1FFFFFFFu;
    for (const manifest_item& it : manifests.items)
        if (!it.is_addr() && it.begin() < arena_end && it.end() > (ARENA_START & 0x1FFFFFFFu))
            problem("the arena overlaps the item " + it.name);
}

// The project's own manifests: the translated code's and the mods'.
std::vector<std::string> project_manifests(const std::string& source_dir) {
    // test_disc_project_folder relies on this order: the folder first, the single file second.
    return {source_dir + "/recomp", source_dir + "/tests/support/guest_data/mods.manifest"};
}

} // namespace

bool test_disc_project_folder(const std::string& source_dir) {
    std::error_code ec;
    const std::vector<std::string> roots = project_manifests(source_dir);
    // The error_code overloads make a missing or unreadable path answer false instead of throwing.
    return std::filesystem::is_directory(roots[0], ec) && std::filesystem::is_regular_file(roots[1], ec);
}

test_disc test_disc_build(const std::string& source_dir, const std::vector<std::string>& more_manifests) {
    std::memset(psx_ram, 0, sizeof psx_ram);
    found.clear();
    claims.clear();
    by_name.clear();
    arena_next = ARENA_START;
    std::vector<std::string> roots = project_manifests(source_dir);
    roots.insert(roots.end(), more_manifests.begin(), more_manifests.end());
    manifests = manifest_read(roots);
    for (const std::string& p : manifests.problems) problem("manifest: " + p);
    for (const manifest_item& it : manifests.items) by_name[it.name] = &it;

    const manifest_item& bss = item("bss_start");
    uint32_t bss_start = bss.begin();
    // The executable's text is copied from TEXT_ADDR up to bss_start, so a start at or below it
    // would leave an empty or backwards range. The disc returned here has only its problems filled
    // in.
    if (bss_start <= (TEXT_ADDR & 0x1FFFFFFFu)) {
        // Without the executable's layout there is nothing to plant (not the project's manifests).
        test_disc d;
        d.problems = found;
        return d;
    }

    entries all;
    for (entries (*part)() : {library_entries, system_entries, world_entries, front_entries, menu_entries, race_entries,
                              runtime_entries}) {
        entries e = part();
        all.insert(all.end(), e.begin(), e.end());
    }
    // Holds pointers into `all`, so it is built after the last part is appended. When a name is
    // planted twice the first entry stays.
    std::map<std::string, const entry*> planted;
    for (const entry& e : all) {
        if (!by_name.count(e.name))
            problem("the disc's tables plant " + e.name + ", which no manifest names");
        else if (!planted.emplace(e.name, &e).second)
            problem("the disc's tables plant " + e.name + " twice");
    }
    // Planting follows the manifests' order, not that of the tables.
    for (const manifest_item& it : manifests.items) {
        const bool has_entry = planted.count(it.name) != 0;
        if (it.is_addr() || !in_text(it, bss_start)) {
            // No storage, or storage the executable does not hold (the zero-initialised data,
            // the kernel's memory, the host regions).
            if (has_entry) problem(it.name + " lies outside the executable's data; the disc cannot plant it");
            continue;
        }
        if (it.has_values) {
            if (has_entry) problem(it.name + " has values in " + it.file + "; the disc's tables plant it too");
            // The manifest's values win even when an entry names the item too; the entry is then
            // reported and not run.
            store_values(it, it.values);
        } else if (has_entry) {
            planted[it.name]->plant(it);
        } else {
            problem(it.name + " (" + it.file + ":" + std::to_string(it.line) +
                    ") has no value: add its values to the manifest or plant it in tools/test_disc");
        }
    }
    // Must follow the planting, as the entries may place and claim memory while they run.
    check_claims(bss_start);

    test_disc d;
    psx_exe_spec spec;
    spec.pc = ENTRY;
    spec.gp = GP;
    spec.text_addr = TEXT_ADDR;
    uint32_t begin = TEXT_ADDR & 0x1FFFFFu;
    // Copies the whole range, so gaps between items go into the executable as the zeros set at the
    // start.
    spec.text.assign(psx_ram + begin, psx_ram + bss_start);
    d.exe = psx_exe_build(spec);

    std::vector<data_file_package> pk;
    for (const package& p : packages()) {
        data_file_package q;
        q.name = p.name;
        for (const auto& f : p.files) q.files.push_back({directory_name(f.first), f.second});
        pk.push_back(q);
    }
    d.big = data_file_build(pk).image;
    for (const state_info& s : disc::states()) d.states.push_back({s.name, s.descriptor});
    // Copied last, so that problems raised while the packages are made are included.
    d.problems = found;
    return d;
}

// Writes what the disc holds without looking at its problems; that check is the caller's. If the
// executable fails, the data file is not attempted.
bool test_disc_write(const test_disc& disc, const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto put = [](const std::string& path, const std::vector<uint8_t>& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // fclose comes first so the file is closed even after a short write; its result counts
        // because buffered bytes may fail to reach the disk only then.
        return std::fclose(f) == 0 && ok;
    };
    return put(folder + "/ZNQPSX.EXE", disc.exe) && put(folder + "/ZNQPSX.BIG", disc.big);
}

std::string test_disc_state_name(const test_disc& disc, uint32_t descriptor) {
    for (const test_disc_state& s : disc.states)
        if (s.descriptor == descriptor) return s.name;
    char b[16];
    std::snprintf(b, sizeof b, "%08x", descriptor);
    return b;
}

std::vector<uint8_t> test_disc_car_pack(int car, const std::vector<std::pair<uint32_t, int32_t>>& changed) {
    return disc::car_model_pack(car, changed);
}

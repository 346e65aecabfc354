/*
 * Turns text manifests into checked items and gathers every complaint as text instead of stopping
 * at the first. Control runs from manifest_read, which lists and sorts the files, through
 * read_file, which parses each line and appends to the shared manifest_set, and back to
 * manifest_read for the checks that need the whole set: overlaps and repeated names. The parsing
 * helpers report failure by returning false, and read_file turns that into a message with file and
 * line. A caller has to look at problems, since items can be filled even when some lines were
 * refused.
 */
#include "tools/manifest/manifest.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Carriage return counts as blank, so files with CRLF line ends parse the same. Text of blanks
// alone gives an empty string.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The whole string must be a number: strtoll stops at the first foreign character, and *end then
// is not the terminator. An empty string would pass that test as 0, hence the check up front.
// Negative input wraps, so "-1" becomes 0xFFFFFFFF once a caller narrows it to 32 bits. Base 0
// takes 0x as hexadecimal and a leading 0 as octal.
bool parse_number(const std::string& s, int base, uint64_t& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // refuse a good number.
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, base);
    if (errno || *end) return false;
    out = (uint64_t)v;
    return true;
}

bool parse_string(const std::string& v, std::vector<uint32_t>& out) {
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
    for (size_t i = 1; i + 1 < v.size(); i++) {
        char c = v[i];
        // A backslash directly before the closing quote has nothing to escape and is kept as a
        // plain character.
        if (c != '\\' || i + 2 >= v.size()) {
            // The cast through uint8_t keeps bytes from 0x80 up from being sign-extended to
            // 0xFFFFFFxx.
            out.push_back((uint8_t)c);
            continue;
        }
        char e = v[++i];
        switch (e) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case '0': out.push_back(0); break;
        case 'x': {
            uint64_t h;
            // Takes exactly two digits, so \x414 is the byte 0x41 followed by the character 4.
            // With one digit missing, the closing quote lands in the pair and parse_number refuses
            // it.
            if (i + 2 >= v.size() || !parse_number(v.substr(i + 1, 2), 16, h)) return false;
            out.push_back((uint32_t)h);
            i += 2;
            break;
        }
        default: out.push_back((uint8_t)e); break;
        }
    }
    return true;
}

// Upper case is refused, which keeps manifest_constant from mapping two different names to one
// constant.
bool valid_name(const std::string& n) {
    if (n.empty() || !(std::islower((unsigned char)n[0]))) return false;
    for (char c : n)
        if (!(std::islower((unsigned char)c) || std::isdigit((unsigned char)c) || c == '_')) return false;
    return true;
}

void read_file(const fs::path& f, manifest_set& set) {
    std::ifstream in(f);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        n++;
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        std::string where = f.string() + ":" + std::to_string(n) + ": ";
        std::vector<std::string> fields;
        std::stringstream ss(t);
        // The split ignores quotes, so a | inside a string starts a new field; \x7c writes one
        // there.
        std::string field;
        while (std::getline(ss, field, '|')) fields.push_back(trim(field));
        if (fields.size() < 5 || fields.size() > 6) {
            set.problems.push_back(where + "expected 5 or 6 fields separated by |");
            continue;
        }
        manifest_item it;
        it.file = f.string();
        it.line = n;
        it.name = fields[0];
        it.type = fields[2];
        it.meaning = fields[4];
        uint64_t addr, count;
        if (!valid_name(it.name)) {
            set.problems.push_back(where + "the name '" + it.name + "' is not lower case letters, digits and _");
            continue;
        }
        if (fields[1].rfind("0x", 0) != 0 || !parse_number(fields[1].substr(2), 16, addr) || addr > 0xFFFFFFFFu) {
            set.problems.push_back(where + it.name + ": the address is a 0x... hexadecimal number");
            continue;
        }
        // The upper bound keeps size() within 4 MiB, so begin() + size() cannot wrap 32 bits.
        if (!parse_number(fields[3], 10, count) || count == 0 || count > 0x100000) {
            set.problems.push_back(where + it.name + ": the count is a decimal number from 1");
            continue;
        }
        it.addr = (uint32_t)addr;
        it.count = (uint32_t)count;
        if (!it.width() && !it.is_addr()) {
            set.problems.push_back(where + it.name + ": unknown type " + it.type);
            continue;
        }
        if (it.is_addr() && (it.count != 1 || fields.size() == 6)) {
            set.problems.push_back(where + it.name + ": an addr item has a count of 1 and no values");
            continue;
        }
        // end() is exclusive, so end() - 1 is the last byte. An addr item has size 0, and end() -
        // 1 would be the byte before it: one at 0x1F803000 would be refused wrongly.
        if (manifest_hardware_address(it.begin()) || (!it.is_addr() && manifest_hardware_address(it.end() - 1))) {
            set.problems.push_back(where + it.name +
                                   ": a hardware register is no item; name the word the program keeps its address in");
            continue;
        }
        if (fields.size() == 6 && !fields[5].empty()) {
            it.has_values = true;
            if (it.type == "char") {
                if (!parse_string(fields[5], it.values)) set.problems.push_back(where + it.name + ": char values are one quoted string");
                if (it.values.size() > it.count) set.problems.push_back(where + it.name + ": string longer than the count");
                // Comes after the length check, because resizing would cut off the excess that the
                // check looks for.
                it.values.resize(it.count, 0);
            } else {
                std::stringstream vs(fields[5]);
                std::string v;
                bool bad = false;
                while (vs >> v) {
                    uint64_t x;
                    if (!parse_number(v, 0, x)) bad = true;
                    it.values.push_back((uint32_t)x);
                }
                if (bad) set.problems.push_back(where + it.name + ": a value is not a number");
                if (it.values.size() != it.count)
                    set.problems.push_back(where + it.name + ": " + std::to_string(it.values.size()) +
                                           " values for a count of " + std::to_string(it.count));
            }
        }
        // Problems with values do not drop the item, so it still takes part in the overlap and
        // name checks.
        set.items.push_back(it);
    }
}

} // namespace

uint32_t manifest_item::width() const {
    if (type == "u8" || type == "i8" || type == "char") return 1;
    if (type == "u16" || type == "i16") return 2;
    if (type == "u32" || type == "i32") return 4;
    return 0;
}

bool manifest_hardware_address(uint32_t addr) {
    // Drops the top three bits, so the mirrors of an address compare equal: 0xBF801000 becomes
    // 0x1F801000.
    uint32_t p = addr & 0x1FFFFFFFu;
    return p >= 0x1F801000u && p < 0x1F803000u;
}

std::string manifest_constant(const std::string& name) {
    std::string c = name;
    for (char& ch : c) ch = (char)std::toupper((unsigned char)ch);
    return c;
}

std::vector<fs::path> manifest_list_files(const std::vector<std::string>& roots,
                                          const std::vector<std::string>& extensions) {
    std::vector<fs::path> files;
    for (const auto& r : roots) {
        std::error_code ec;
        // A file named directly is taken whatever its extension. A root that cannot be opened adds
        // nothing and raises no error here.
        if (fs::is_regular_file(r, ec)) {
            files.push_back(r);
            continue;
        }
        for (auto it = fs::recursive_directory_iterator(r, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            const std::string ext = it->path().extension().string();
            if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end())
                files.push_back(it->path());
        }
    }
    // Directory iteration has no specified order; sorting makes messages and output repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

manifest_set manifest_read(const std::vector<std::string>& roots) {
    manifest_set set;
    const std::vector<fs::path> files = manifest_list_files(roots, {".manifest"});
    for (const auto& f : files) {
        set.files.push_back(f.string());
        read_file(f, set);
    }
    // Pointers into set.items stay valid because nothing is added to it from here on.
    std::vector<const manifest_item*> by_addr;
    for (const auto& it : set.items)
        if (!it.is_addr()) by_addr.push_back(&it);
    std::sort(by_addr.begin(), by_addr.end(), [](auto a, auto b) { return a->begin() < b->begin(); });
    const manifest_item* reach = nullptr; // the item that reaches furthest so far
    // Comparing neighbours alone would miss clashes: with [0x100,0x200), [0x110,0x114) and
    // [0x180,0x184), the third overlaps the first, not the second. Items that merely touch are
    // accepted.
    for (const manifest_item* it : by_addr) {
        if (reach && it->begin() < reach->end())
            set.problems.push_back(it->file + ":" + std::to_string(it->line) + ": items overlap: " + reach->name +
                                   " and " + it->name);
        if (!reach || it->end() > reach->end()) reach = it;
    }
    std::vector<const manifest_item*> by_name;
    for (const auto& it : set.items) by_name.push_back(&it);
    std::sort(by_name.begin(), by_name.end(), [](auto a, auto b) { return a->name < b->name; });
    for (size_t i = 1; i < by_name.size(); i++)
        if (by_name[i]->name == by_name[i - 1]->name)
            set.problems.push_back(by_name[i]->file + ":" + std::to_string(by_name[i]->line) + ": item named twice: " +
                                   by_name[i]->name + " (also " + by_name[i - 1]->file + ")");
    return set;
}

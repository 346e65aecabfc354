// Checks that translated code copies no executable data into host code and names the guest
// addresses it uses:
// - no array initialiser of more than 16 elements, and no string literal other than a log
//   text (an argument of psx_trace, psx_fatal, psx_untranslated or psx_log);
// - no hardware register or scratchpad address as a number (0x1F80xxxx, 0x9F80xxxx,
//   0xBF80xxxx): registers are reached through the words the program keeps for them, and a
//   scratchpad location is named in a manifest;
// - with --entries and --manifests: no guest RAM address as a number unless it is an entry
//   address (a function or a routine's entry); an address that a manifest names must be
//   written by its name, and any other must be named in a manifest first.
// - with --runtime DIR: no file of the runtime includes a header of the translated code
//   (recomp/... or its generated manifest headers): translated code depends on the runtime's
//   contract in runtime/guest/, never the other way round. With --manifests as well, no file
//   of the runtime writes as a number a guest address that a manifest names (inside an item
//   included): it writes the name manifest_gen gives it in generated/guest_names.h.
// - with --folders DIR (the runtime's folder): the folders below DIR include each other's
//   headers ("runtime/FOLDER/...") in no cycle, so each folder's library can be read, built
//   and tested on top of the ones it includes.
// - with --deps CMAKELISTS: each runtime folder's files include, of the other runtime folders,
//   only the contract runtime/guest/ and the folders whose libraries the DEPS of the folder's
//   own sk_library(...) name (the build links what the code includes); the contract includes
//   only itself, and translated code (recomp/) includes of the runtime only the contract.
//   recomp_lint [--entries FILE] [--manifests DIR]... [--runtime DIR]... [--folders DIR]...
//               [--deps CMAKELISTS]... DIR|FILE...
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <set>
#include <vector>

#include "tools/manifest/manifest.h"

namespace fs = std::filesystem;

namespace {

constexpr int MAX_INITIALISER = 16;
const char* const LOG_CALLS[] = {"psx_trace", "psx_fatal", "psx_untranslated", "psx_log", "psx_trace_print", "static_assert"};

int problems;
std::set<uint32_t> entries; // the 0x80000000 form
bool check_addresses;
manifest_set manifests;

void report(const fs::path& f, int line, const std::string& what) {
    std::printf("%s:%d: %s\n", f.string().c_str(), line, what.c_str());
    problems++;
}

// Comments become blanks (newlines kept) so that positions and line numbers stay.
std::string strip_comments(const std::string& s) {
    std::string o = s;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '"' || s[i] == '\'') {
            char q = s[i];
            for (i++; i < s.size() && s[i] != q && s[i] != '\n'; i++)
                if (s[i] == '\\') i++;
            continue;
        }
        if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n') o[i++] = ' ';
            continue;
        }
        if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            size_t e = s.find("*/", i + 2);
            e = e == std::string::npos ? s.size() : e + 2;
            for (; i < e; i++)
                if (s[i] != '\n') o[i] = ' ';
            i--;
        }
    }
    return o;
}

int line_of(const std::string& s, size_t pos) { return 1 + (int)std::count(s.begin(), s.begin() + (long)pos, '\n'); }

bool in_preprocessor_line(const std::string& s, size_t pos) {
    size_t b = s.rfind('\n', pos);
    b = b == std::string::npos ? 0 : b + 1;
    while (b < pos && (s[b] == ' ' || s[b] == '\t')) b++;
    return s[b] == '#';
}

// The name of the call whose argument list directly encloses pos, or "".
std::string enclosing_call(const std::string& s, size_t pos) {
    int depth = 0;
    for (size_t i = pos; i-- > 0;) {
        char c = s[i];
        if (c == '"' || c == '\'') { // skip a literal backwards
            char q = c;
            while (i > 0 && !(s[i - 1] == q && (i < 2 || s[i - 2] != '\\'))) i--;
            if (i > 0) i--;
            continue;
        }
        if (c == ')' || c == ']' || c == '}') depth++;
        if (c == '(' || c == '[' || c == '{') {
            if (depth == 0) {
                if (c != '(') return "";
                size_t e = i;
                while (e > 0 && std::isspace((unsigned char)s[e - 1])) e--;
                size_t b = e;
                while (b > 0 && (std::isalnum((unsigned char)s[b - 1]) || s[b - 1] == '_')) b--;
                return s.substr(b, e - b);
            }
            depth--;
        }
        if (c == ';' && depth == 0) return "";
    }
    return "";
}

// What a guest address is in the manifests: "name", or "name+off" when no item starts there,
// or "" when unnamed.
std::string manifest_name_of(uint32_t addr) {
    uint32_t p = addr & 0x1FFFFFFFu;
    for (const auto& it : manifests.items)
        if (p == it.begin()) return it.name;
    for (const auto& it : manifests.items)
        if (p > it.begin() && p < it.end()) return it.name + "+" + std::to_string(p - it.begin());
    return "";
}

// A guest RAM address of the program's memory (the cached or uncached segment, above the
// kernel's first 64 KiB).
bool guest_ram_address(uint64_t v) {
    if (v > 0xFFFFFFFFu) return false;
    uint32_t seg = (uint32_t)v & 0xE0000000u, p = (uint32_t)v & 0x1FFFFFFFu;
    return (seg == 0x80000000u || seg == 0xA0000000u) && p >= 0x00010000u && p < 0x00200000u;
}

void check_number(const fs::path& f, int line, const std::string& text, uint64_t v) {
    if (v > 0xFFFFFFFFu) return;
    uint32_t a = (uint32_t)v, seg = a & 0xE0000000u, p = a & 0x1FFFFFFFu;
    bool mapped = seg == 0 || seg == 0x80000000u || seg == 0xA0000000u;
    if (mapped && p >= 0x1F800000u && p < 0x1F803000u && (a >> 16) != 0) {
        if (p < 0x1F800400u)
            report(f, line, text + " is a scratchpad address: name it in a manifest");
        else
            report(f, line, text + " is a hardware register: reach it through the word the program keeps its address in");
        return;
    }
    if (!check_addresses || !guest_ram_address(v)) return;
    if (entries.count(p | 0x80000000u)) return;
    std::string name = manifest_name_of(a);
    if (!name.empty())
        report(f, line, text + " is " + name + " in a manifest: write it by its name");
    else
        report(f, line, text + " is a guest address that no manifest names: add it to the manifest of its code");
}

std::string read_text(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The position of the quote that closes the character constant or string literal opening at i.
size_t literal_end(const std::string& s, size_t i) {
    const char q = s[i];
    for (i++; i < s.size() && s[i] != q; i++)
        if (s[i] == '\\') i++;
    return i;
}

// The end of the hexadecimal number that starts at i, or i when none starts there.
size_t hex_number_end(const std::string& s, size_t i) {
    if (s[i] != '0' || i + 1 >= s.size() || (s[i + 1] != 'x' && s[i + 1] != 'X')) return i;
    if (i > 0 && (std::isalnum((unsigned char)s[i - 1]) || s[i - 1] == '_')) return i;
    size_t e = i + 2;
    while (e < s.size() && std::isxdigit((unsigned char)s[e])) e++;
    return e > i + 2 ? e : i;
}

uint64_t hex_value(const std::string& s, size_t i, size_t e) {
    return e - i > 18 ? ~0ull : std::stoull(s.substr(i + 2, e - i - 2), nullptr, 16);
}

void check(const fs::path& f) {
    std::string s = strip_comments(read_text(f));

    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        if (c == '\'') { // character constants are code, not data
            i = literal_end(s, i);
            continue;
        }
        if (c == '"') {
            size_t start = i;
            i = literal_end(s, i);
            if (in_preprocessor_line(s, start)) continue;
            std::string call = enclosing_call(s, start);
            bool log = false;
            for (const char* l : LOG_CALLS) log = log || call == l;
            if (!log)
                report(f, line_of(s, start),
                       "string literal outside a log text: read strings from guest memory (tests plant them from the manifest)");
            continue;
        }
        if (size_t e = hex_number_end(s, i); e != i) {
            if (!in_preprocessor_line(s, i)) check_number(f, line_of(s, i), s.substr(i, e - i), hex_value(s, i, e));
            i = e - 1;
            continue;
        }
        if (c == '{') {
            size_t p = i;
            while (p > 0 && std::isspace((unsigned char)s[p - 1])) p--;
            if (p == 0 || (s[p - 1] != '=' && s[p - 1] != ']')) continue;
            int depth = 0, commas = 0;
            bool any = false, trailing = false;
            size_t j = i + 1;
            for (; j < s.size(); j++) {
                char d = s[j];
                if (d == '"' || d == '\'') {
                    char q = d;
                    for (j++; j < s.size() && s[j] != q; j++)
                        if (s[j] == '\\') j++;
                    any = true;
                    trailing = false;
                    continue;
                }
                if (d == '{' || d == '(' || d == '[') depth++;
                if (d == ')' || d == ']') depth--;
                if (d == '}') {
                    if (depth == 0) break;
                    depth--;
                }
                if (depth == 0 && d == ',') {
                    commas++;
                    trailing = true;
                } else if (!std::isspace((unsigned char)d)) {
                    any = true;
                    trailing = false;
                }
            }
            int elements = any ? commas + 1 - (trailing ? 1 : 0) : 0;
            if (elements > MAX_INITIALISER)
                report(f, line_of(s, i),
                       "initialiser of " + std::to_string(elements) +
                           " elements: executable data is read from guest memory, never copied into host code");
        }
    }
}

// Each #include line of the file: its line number and what follows its opening quote or
// angle bracket.
void for_each_include(const fs::path& f, const std::function<void(int, const std::string&)>& each) {
    std::ifstream in(f, std::ios::binary);
    std::string l;
    for (int line = 1; std::getline(in, l); line++) {
        size_t b = l.find_first_not_of(" \t");
        if (b == std::string::npos || l[b] != '#') continue;
        size_t inc = l.find("include", b);
        if (inc == std::string::npos) continue;
        size_t q = l.find_first_of("\"<", inc);
        if (q == std::string::npos) continue;
        each(line, l.substr(q + 1));
    }
}

// What an include line names ("runtime/core/cpu.h"), from what for_each_include gives.
std::string include_target(const std::string& text) {
    return fs::path(text.substr(0, text.find_first_of("\">"))).lexically_normal().generic_string();
}

// A runtime file that includes a header of the translated code.
void check_layering(const fs::path& f) {
    for_each_include(f, [&](int line, const std::string& text) {
        const std::string path = include_target(text);
        if (path.rfind("recomp/", 0) == 0 || path.rfind("generated/recomp/", 0) == 0)
            report(f, line, "the runtime includes " + path +
                                ": the runtime never includes translated code (its contract is runtime/guest/)");
    });
}

// The name manifest_gen gives a manifest's item in the runtime's header of guest names, with
// the offset of an address inside the item.
std::string runtime_name_of(const std::string& manifest_name) {
    const size_t plus = manifest_name.find('+');
    std::string n = "GUEST_" + manifest_constant(manifest_name.substr(0, plus));
    return plus == std::string::npos ? n : n + " + " + manifest_name.substr(plus + 1);
}

// A runtime file that writes as a number a guest address that a manifest names. Comments,
// character constants and string literals (log texts) are no code.
void check_runtime_addresses(const fs::path& f) {
    const std::string s = strip_comments(read_text(f));
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '"' || s[i] == '\'') {
            i = literal_end(s, i);
            continue;
        }
        const size_t e = hex_number_end(s, i);
        if (e == i) continue;
        const uint64_t v = hex_value(s, i, e);
        const std::string name = guest_ram_address(v) ? manifest_name_of((uint32_t)v) : "";
        if (!name.empty())
            report(f, line_of(s, i),
                   s.substr(i, e - i) + " is " + name + " in a manifest: write it as " + runtime_name_of(name) +
                       " (generated/guest_names.h)");
        i = e - 1;
    }
}

// The include graph between the folders below a runtime folder: per folder, the folders its
// files include, each with the first include that makes the edge.
using folder_graph = std::map<std::string, std::map<std::string, std::string>>;

void collect_folder_edges(const fs::path& root, const fs::path& f, folder_graph& graph) {
    const fs::path rel = f.lexically_relative(root);
    if (rel.empty() || std::distance(rel.begin(), rel.end()) < 2) return; // a file beside the folders
    const std::string from = rel.begin()->string();
    graph[from];
    for_each_include(f, [&](int line, const std::string& path) {
        if (path.rfind("runtime/", 0) != 0) return;
        const size_t start = 8, end = path.find_first_of("/\"", start);
        if (end == std::string::npos || path[end] != '/') return;
        const std::string to = path.substr(start, end - start);
        if (to == from) return;
        graph[from].emplace(to, f.string() + ":" + std::to_string(line));
        graph[to];
    });
}

// Every set of folders that include each other (a strongly connected part of the graph with
// more than one folder), each reported with the includes that join it.
void check_folder_cycles(const std::string& root) {
    fs::path base = fs::path(root).lexically_normal();
    if (!base.has_filename()) base = base.parent_path();
    folder_graph graph;
    for (const auto& f : manifest_list_files({base.string()}, {".cpp", ".h"})) collect_folder_edges(base, f, graph);
    std::map<std::string, int> index, low;
    std::vector<std::string> stack;
    std::set<std::string> on_stack;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        on_stack.insert(v);
        for (const auto& [w, where] : graph[v]) {
            if (!index.count(w)) {
                visit(w);
                low[v] = std::min(low[v], low[w]);
            } else if (on_stack.count(w)) {
                low[v] = std::min(low[v], index[w]);
            }
        }
        if (low[v] != index[v]) return;
        std::set<std::string> part;
        std::string w;
        do {
            w = stack.back();
            stack.pop_back();
            on_stack.erase(w);
            part.insert(w);
        } while (w != v);
        if (part.size() < 2) return;
        std::string names;
        for (const auto& n : part) names += (names.empty() ? "" : ", ") + n;
        std::printf("the runtime's folders %s include each other (an include cycle):\n", names.c_str());
        for (const auto& n : part)
            for (const auto& [to, where] : graph[n])
                if (part.count(to)) std::printf("  %s -> %s: %s\n", n.c_str(), to.c_str(), where.c_str());
        problems++;
    };
    for (const auto& [v, edges] : graph)
        if (!index.count(v)) visit(v);
}

// A library of the build (sk_library(NAME DIR DEPS ...) in CMakeLists.txt): its folder, relative
// to the source folder, and the libraries its DEPS name.
struct library {
    std::string name, dir;
    std::set<std::string> deps;
    int line = 0;
};

// Every sk_library(...) call of a CMakeLists.txt, comments left out.
std::vector<library> read_libraries(const std::string& text) {
    std::string s = text;
    for (size_t i = 0; i < s.size(); i++)
        if (s[i] == '#')
            while (i < s.size() && s[i] != '\n') s[i++] = ' ';
    std::vector<library> libs;
    const std::string call = "sk_library(";
    for (size_t at = s.find(call); at != std::string::npos; at = s.find(call, at + 1)) {
        if (at > 0 && (std::isalnum((unsigned char)s[at - 1]) || s[at - 1] == '_')) continue;
        const size_t end = s.find(')', at);
        std::istringstream args(s.substr(at + call.size(), end == std::string::npos ? std::string::npos : end - at - call.size()));
        library lib;
        lib.line = line_of(s, at);
        args >> lib.name >> lib.dir;
        for (std::string a; args >> a;)
            if (a != "DEPS") lib.deps.insert(a);
        const std::string source_dir = "${CMAKE_SOURCE_DIR}/";
        if (lib.dir.rfind(source_dir, 0) == 0) lib.dir.erase(0, source_dir.size());
        while (!lib.dir.empty() && lib.dir.back() == '/') lib.dir.pop_back();
        if (!lib.dir.empty()) libs.push_back(lib);
    }
    return libs;
}

bool path_under(const std::string& path, const std::string& dir) {
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

// The folder rule of the build: each runtime folder includes of the others only the contract
// and what its library's DEPS name; the contract and translated code include of the runtime
// only the contract.
void check_folder_deps(const std::string& cmake_lists) {
    const fs::path cmake = fs::path(cmake_lists);
    fs::path root = cmake.parent_path();
    if (root.empty()) root = ".";
    std::error_code ec;
    if (!fs::is_regular_file(cmake, ec)) {
        std::printf("%s: cannot read\n", cmake_lists.c_str());
        problems++;
        return;
    }
    const std::vector<library> libs = read_libraries(read_text(cmake));
    const std::string contract = "runtime/guest";
    // The library whose folder holds a path of the source folder (the deepest one), or null.
    auto owner = [&](const std::string& rel) {
        const library* best = nullptr;
        for (const auto& l : libs)
            if (path_under(rel, l.dir) && (!best || l.dir.size() > best->dir.size())) best = &l;
        return best;
    };
    const std::string where = cmake.filename().string();
    std::set<std::string> homeless; // folders without a library, reported once each
    for (const auto& f : manifest_list_files({(root / "runtime").string()}, {".cpp", ".h"})) {
        const std::string rel = f.lexically_relative(root).generic_string();
        const bool in_contract = path_under(rel, contract);
        const library* own = in_contract ? nullptr : owner(rel);
        if (!in_contract && !own) {
            const std::string folder = fs::path(rel).parent_path().generic_string();
            if (homeless.insert(folder).second) report(f, 1, "no sk_library(...) of " + where + " takes " + folder + "/");
            continue;
        }
        for_each_include(f, [&](int line, const std::string& text) {
            const std::string path = include_target(text);
            if (path.rfind("runtime/", 0) != 0 || path_under(path, contract)) return;
            if (in_contract) {
                report(f, line, "the contract of translated code (" + contract + "/) includes " + path +
                                    ": it includes only itself");
                return;
            }
            const library* to = owner(path);
            if (to == own) return;
            if (!to)
                report(f, line, "includes " + path + ", whose folder no sk_library(...) of " + where + " takes");
            else if (!own->deps.count(to->name))
                report(f, line, "includes " + path + " of " + to->name + ", which the DEPS of " + own->name + " (" + where +
                                    ":" + std::to_string(own->line) + ") do not name");
        });
    }
    for (const auto& f : manifest_list_files({(root / "recomp").string()}, {".cpp", ".h"}))
        for_each_include(f, [&](int line, const std::string& text) {
            const std::string path = include_target(text);
            if (path.rfind("runtime/", 0) == 0 && !path_under(path, contract))
                report(f, line, "translated code includes " + path + ": of the runtime it includes only its contract, " +
                                    contract + "/");
        });
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> roots, manifest_roots, runtime_roots, folder_roots, deps_files;
    std::string entries_path;
    for (int a = 1; a < argc; a++) {
        std::string arg = argv[a];
        if (arg == "--entries" && a + 1 < argc)
            entries_path = argv[++a];
        else if (arg == "--manifests" && a + 1 < argc)
            manifest_roots.push_back(argv[++a]);
        else if (arg == "--runtime" && a + 1 < argc)
            runtime_roots.push_back(argv[++a]);
        else if (arg == "--folders" && a + 1 < argc)
            folder_roots.push_back(argv[++a]);
        else if (arg == "--deps" && a + 1 < argc)
            deps_files.push_back(argv[++a]);
        else
            roots.push_back(arg);
    }
    if (roots.empty() && runtime_roots.empty() && folder_roots.empty() && deps_files.empty()) {
        std::fprintf(stderr, "usage: recomp_lint [--entries FILE] [--manifests DIR]... [--runtime DIR]... [--folders DIR]... "
                             "[--deps CMAKELISTS]... DIR|FILE...\n");
        return 2;
    }
    if (!entries_path.empty()) {
        std::ifstream in(entries_path);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read\n", entries_path.c_str());
            return 2;
        }
        std::string l;
        while (std::getline(in, l))
            if (l.size() >= 8 && l[0] != '#') entries.insert((uint32_t)std::stoul(l.substr(0, 8), nullptr, 16));
        check_addresses = true;
    }
    if (!manifest_roots.empty()) {
        manifests = manifest_read(manifest_roots);
        for (const auto& p : manifests.problems) {
            std::printf("%s\n", p.c_str());
            problems++;
        }
        check_addresses = true;
    }
    const std::vector<fs::path> files = manifest_list_files(roots, {".cpp", ".h"});
    for (const auto& f : files) check(f);
    for (const auto& f : manifest_list_files(runtime_roots, {".cpp", ".h"})) {
        check_layering(f);
        if (!manifest_roots.empty()) check_runtime_addresses(f);
    }
    for (const auto& r : folder_roots) check_folder_cycles(r);
    for (const auto& c : deps_files) check_folder_deps(c);
    if (problems) std::printf("%d problem(s)\n", problems);
    return problems ? 1 : 0;
}

// Builds the dispatch table from the translated-code sources.
//
//   functable_gen --entries recomp/entries.txt --out table.cpp [--empty-out empty.cpp]
//                 [--slots-header slots.h] [--report report.txt] [recomp/]
//
// Every translated function is defined on one line, `void F_800a1234(void) { ENTRY(800a1234);`.
// The generator finds those lines, checks them against the expected entry addresses, and
// writes the table (ascending), a call slot for every expected address (the function where it
// is defined, else a trap), the profiler counters and a report. A duplicate, malformed or
// unlisted definition, or a direct call of an unlisted address, fails the build.
//
// The empty table has the same slots, every one a trap, and no functions: binaries that test
// the runtime link it, so a change of translated code relinks only the binaries that run it.
// The slot header declares every slot; it depends on the entry list alone, so adding a
// function recompiles nothing but its own file and the table. Every output is written only
// when its text changed, so the build can run the generator every time.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/manifest/manifest.h"

namespace fs = std::filesystem;

namespace {

struct place {
    std::string file;
    int line;
};

std::vector<std::string> errors;

void error(const place& at, const std::string& what) {
    errors.push_back(at.file + ":" + std::to_string(at.line) + ": error: " + what);
}

bool is_addr(const std::string& s) {
    if (s.size() != 8) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Removes comments and the contents of string and character literals, so that neither a
// comment nor a log text is taken for code. `in_block` carries a /* comment across lines.
std::string code_only(const std::string& line, bool& in_block) {
    std::string out;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (in_block) {
            if (c == '*' && i + 1 < line.size() && line[i + 1] == '/') {
                in_block = false;
                i++;
            }
            continue;
        }
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
            in_block = true;
            i++;
            continue;
        }
        if (c == '"' || c == '\'') {
            char q = c;
            out += q;
            for (i++; i < line.size() && line[i] != q; i++)
                if (line[i] == '\\') i++;
            out += q;
            continue;
        }
        out += c;
    }
    return out;
}

// A line that starts a definition of a translated function: optional blanks, optional
// storage words, then `void F_`.
bool starts_definition(const std::string& code) {
    size_t i = 0;
    auto blanks = [&] { while (i < code.size() && (code[i] == ' ' || code[i] == '\t')) i++; };
    blanks();
    for (;;) {
        bool word = false;
        for (const char* w : {"static", "inline", "extern"}) {
            size_t n = std::strlen(w);
            if (code.compare(i, n, w) == 0 && i + n < code.size() && (code[i + n] == ' ' || code[i + n] == '\t')) {
                i += n;
                blanks();
                word = true;
            }
        }
        if (!word) break;
    }
    if (code.compare(i, 4, "void") != 0) return false;
    i += 4;
    size_t b = i;
    blanks();
    return i > b && code.compare(i, 2, "F_") == 0;
}

// The canonical definition line: `void F_<a>(void) { ENTRY(<a>);` with the same address.
bool canonical_definition(const std::string& code, std::string& addr) {
    if (code.compare(0, 7, "void F_") != 0 || code.size() < 7 + 8) return false;
    addr = code.substr(7, 8);
    std::string want = "void F_" + addr + "(void) { ENTRY(" + addr + ");";
    return is_addr(addr) && code.compare(0, want.size(), want) == 0;
}

struct call_site {
    std::string macro, arg;
};

// Every CALL(, CALL_RA( and TAILCALL( on the line, with its first argument.
std::vector<call_site> calls_in(const std::string& code) {
    std::vector<call_site> out;
    for (size_t i = 0; i < code.size(); i++) {
        for (const char* m : {"TAILCALL(", "CALL_RA(", "CALL("}) {
            size_t n = std::strlen(m);
            if (code.compare(i, n, m) != 0) continue;
            if (i > 0 && (std::isalnum((unsigned char)code[i - 1]) || code[i - 1] == '_')) continue;
            size_t b = i + n;
            while (b < code.size() && code[b] == ' ') b++;
            size_t e = b;
            while (e < code.size() && code[e] != ',' && code[e] != ')' && code[e] != ' ') e++;
            out.push_back({std::string(m, n - 1), code.substr(b, e - b)});
            i = e;
            break;
        }
    }
    return out;
}

// The table: every expected slot (the function or a trap), the profiler counters, the
// ascending function table and the slot list.
std::string table_text(const std::set<std::string>& expected, const std::map<std::string, place>& defined) {
    std::ostringstream o;
    o << "// Generated by functable_gen from the translated-code sources. Do not edit.\n"
         "#include <cstdint>\n"
         "#include \"runtime/core/cpu.h\"\n\n";
    for (const auto& [a, at] : defined) o << "void F_" << a << "(void);\n";
    o << "\n";
    for (const auto& a : expected)
        if (!defined.count(a))
            o << "static void trap_" << a << "(void) { psx_untranslated_slot(0x" << a << "u); }\n";
    o << "\n";
    for (const auto& a : expected)
        o << "void (*psx_fn_" << a << ")(void) = " << (defined.count(a) ? "F_" : "trap_") << a << ";\n";
    o << "\n";
    for (const auto& [a, at] : defined) o << "uint32_t psx_prof_" << a << ";\n";
    o << "\nextern const psx_func_entry psx_functable_gen[] = {\n";
    for (const auto& [a, at] : defined) o << "    {0x" << a << "u, &psx_fn_" << a << ", &psx_prof_" << a << "},\n";
    o << "    {0xFFFFFFFFu, nullptr, nullptr}, // end marker, not counted\n};\n";
    o << "extern const uint32_t psx_functable_gen_n = " << defined.size() << "u;\n\n";
    o << "extern const psx_slot_entry psx_slots_gen[] = {\n";
    for (const auto& a : expected) o << "    {0x" << a << "u, &psx_fn_" << a << "},\n";
    o << "    {0xFFFFFFFFu, nullptr}, // end marker, not counted\n};\n";
    o << "extern const uint32_t psx_slots_gen_n = " << expected.size() << "u;\n";
    return o.str();
}

// The declaration of every call slot, for CALL, CALL_RA and TAILCALL in any scope.
std::string slots_text(const std::set<std::string>& expected) {
    std::ostringstream o;
    o << "// Generated by functable_gen from recomp/entries.txt. Do not edit.\n"
         "// The call slot of every expected entry address.\n"
         "#pragma once\n\n";
    for (const auto& a : expected) o << "extern void (*psx_fn_" << a << ")(void);\n";
    return o.str();
}

// Writes only when the text changed, so that an unchanged output rebuilds nothing.
bool write_if_changed(const std::string& path, const std::string& text) {
    std::ifstream old(path, std::ios::binary);
    std::stringstream ss;
    ss << old.rdbuf();
    if (old && ss.str() == text) return true;
    old.close();
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            std::fprintf(stderr, "%s: error: cannot write\n", path.c_str());
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        std::fprintf(stderr, "%s: error: cannot write\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string entries_path, out_path, report_path, empty_path, slots_path;
    std::vector<std::string> roots;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--entries" && i + 1 < argc)
            entries_path = argv[++i];
        else if (a == "--out" && i + 1 < argc)
            out_path = argv[++i];
        else if (a == "--report" && i + 1 < argc)
            report_path = argv[++i];
        else if (a == "--empty-out" && i + 1 < argc)
            empty_path = argv[++i];
        else if (a == "--slots-header" && i + 1 < argc)
            slots_path = argv[++i];
        else
            roots.push_back(a);
    }
    if (entries_path.empty() || out_path.empty()) {
        std::fprintf(stderr, "usage: functable_gen --entries FILE --out FILE [--empty-out FILE] "
                             "[--slots-header FILE] [--report FILE] [DIR...]\n");
        return 2;
    }

    // Expected entry addresses.
    std::set<std::string> expected;
    {
        std::ifstream in(entries_path);
        if (!in) {
            std::fprintf(stderr, "%s: error: cannot read\n", entries_path.c_str());
            return 1;
        }
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            n++;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            if (!is_addr(line))
                error({entries_path, n}, "not an entry address (8 lower-case hex digits): '" + line + "'");
            else if (!expected.insert(line).second)
                error({entries_path, n}, "address listed twice: " + line);
        }
    }

    // Sources, in a fixed order.
    const std::vector<fs::path> files = manifest_list_files(roots, {".cpp"});

    std::map<std::string, place> defined;
    std::map<std::string, place> called;

    for (const auto& f : files) {
        std::ifstream in(f);
        std::string line;
        int n = 0;
        bool in_block = false;
        while (std::getline(in, line)) {
            n++;
            std::string code = code_only(line, in_block);
            place at{f.string(), n};
            if (starts_definition(code)) {
                std::string a;
                if (!canonical_definition(code, a)) {
                    error(at, "malformed definition (write `void F_<addr>(void) { ENTRY(<addr>);` on one line)");
                } else {
                    if (!expected.count(a)) error(at, "F_" + a + " is not an expected entry address (recomp/entries.txt)");
                    auto [it, fresh] = defined.emplace(a, at);
                    if (!fresh)
                        error(at, "F_" + a + " defined twice (first at " + it->second.file + ":" +
                                      std::to_string(it->second.line) + ")");
                }
            }
            for (const auto& c : calls_in(code)) {
                const std::string& a = c.arg;
                if (!is_addr(a))
                    error(at, "malformed call " + c.macro + "(" + a + "): the address is 8 lower-case hex digits");
                else if (!expected.count(a))
                    error(at, "call of " + a + ", which is not an expected entry address (recomp/entries.txt)");
                else
                    called.emplace(a, at);
            }
        }
    }

    if (!errors.empty()) {
        for (const auto& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
        return 1;
    }

    if (!write_if_changed(out_path, table_text(expected, defined))) return 1;
    if (!empty_path.empty() && !write_if_changed(empty_path, table_text(expected, {}))) return 1;
    if (!slots_path.empty() && !write_if_changed(slots_path, slots_text(expected))) return 1;

    size_t called_missing = 0;
    std::ostringstream r;
    for (const auto& [a, at] : called)
        if (!defined.count(a)) called_missing++;
    r << "functable: " << defined.size() << " defined, " << called_missing << " called but not defined, "
      << (expected.size() - defined.size()) << " of " << expected.size() << " expected not defined\n";
    for (const auto& [a, at] : called)
        if (!defined.count(a)) r << "called, not defined: " << a << " (" << at.file << ":" << at.line << ")\n";
    std::printf("%s", r.str().substr(0, r.str().find('\n') + 1).c_str());
    if (!report_path.empty()) {
        std::ofstream rep(report_path, std::ios::trunc);
        rep << r.str();
    }
    return 0;
}

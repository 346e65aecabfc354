// Checks that translated code copies no executable data into host code: no array
// initialiser of more than 16 elements, and no string literal other than a log text (an
// argument of psx_trace, psx_fatal or psx_untranslated).
//   recomp_lint DIR|FILE...
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int MAX_INITIALISER = 16;
const char* const LOG_CALLS[] = {"psx_trace", "psx_fatal", "psx_untranslated"};

int problems;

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

void check(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = strip_comments(ss.str());

    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        if (c == '\'') { // character constants are code, not data
            for (i++; i < s.size() && s[i] != '\''; i++)
                if (s[i] == '\\') i++;
            continue;
        }
        if (c == '"') {
            size_t start = i;
            for (i++; i < s.size() && s[i] != '"'; i++)
                if (s[i] == '\\') i++;
            if (in_preprocessor_line(s, start)) continue;
            std::string call = enclosing_call(s, start);
            bool log = false;
            for (const char* l : LOG_CALLS) log = log || call == l;
            if (!log)
                report(f, line_of(s, start),
                       "string literal outside a log text: read strings from guest memory (tests plant them from the manifest)");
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

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: recomp_lint DIR|FILE...\n");
        return 2;
    }
    std::vector<fs::path> files;
    for (int a = 1; a < argc; a++) {
        std::error_code ec;
        if (fs::is_regular_file(argv[a], ec)) {
            files.push_back(argv[a]);
            continue;
        }
        for (auto it = fs::recursive_directory_iterator(argv[a], ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            auto ext = it->path().extension();
            if (it->is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) check(f);
    if (problems) std::printf("%d problem(s)\n", problems);
    return problems ? 1 : 0;
}

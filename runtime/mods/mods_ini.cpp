// The text rules of the mod folders: host names as directory-entry names, the files that are
// no package files, and the lines of "mods/mods.ini" (read and merged for a save).
#include <cstring>

#include "runtime/mods/mods.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

bool same_nocase(const char* a, size_t na, const char* b) {
    if (std::strlen(b) != na) return false;
    for (size_t i = 0; i < na; i++)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool ends_with_nocase(const char* s, size_t n, const char* tail) {
    size_t t = std::strlen(tail);
    return n >= t && same_nocase(s + n - t, t, tail);
}

// One line of mods.ini: its key (the text before the first '=' without trailing spaces and
// tabs; leading blanks stay) and its value. False for a line without '='.
struct ini_line {
    const char* key;
    size_t key_length;
    const char* value;
    size_t value_length;
};
bool split_line(const char* line, size_t n, ini_line* out) {
    const char* eq = static_cast<const char*>(std::memchr(line, '=', n));
    if (!eq) return false;
    size_t k = (size_t)(eq - line);
    while (k > 0 && (line[k - 1] == ' ' || line[k - 1] == '\t')) k--;
    *out = {line, k, eq + 1, n - (size_t)(eq + 1 - line)};
    return true;
}

// The value as a decimal integer (leading blanks, a sign, digits): true when it is not 0.
// Digits beyond what an int holds still count, so a long value cannot wrap to 0.
bool value_set(const char* v, size_t n) {
    size_t i = 0;
    while (i < n && (v[i] == ' ' || v[i] == '\t' || v[i] == '\r' || v[i] == '\n' || v[i] == '\v' ||
                     v[i] == '\f'))
        i++;
    if (i < n && (v[i] == '+' || v[i] == '-')) i++;
    for (; i < n && v[i] >= '0' && v[i] <= '9'; i++)
        if (v[i] != '0') return true;
    return false;
}

// Calls each(line, length) for every line of the text (without its '\n'). A UTF-8
// byte-order mark before the first line (as Notepad writes one) is no part of it.
template <typename F> void each_line(const char* text, size_t length, F each) {
    size_t at = length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    while (at < length) {
        const char* nl = static_cast<const char*>(std::memchr(text + at, '\n', length - at));
        size_t end = nl ? (size_t)(nl - text) : length;
        each(text + at, end - at);
        at = end + 1;
    }
}

} // namespace

int mods_entry_name(const char* host_name, char out[MODS_ENTRY_MAX + 1]) {
    int n = 0;
    bool printable = true;
    std::memset(out, 0, MODS_ENTRY_MAX + 1);
    for (const char* s = host_name; *s; s++) {
        if (*s == '.' || *s == ' ') continue;
        uint8_t c = (uint8_t)upper(*s);
        if (c < 0x21 || c > 0x7E) printable = false;
        if (n < MODS_ENTRY_MAX) out[n] = (char)c;
        n++;
    }
    if (n < 1 || n > MODS_ENTRY_MAX) return 0;
    // A character the package format does not allow in a name would make the rebuilt
    // directory unreadable: such a file is no package file.
    return printable ? 1 : -1;
}

int mods_skip_name(const char* name) {
    size_t n = std::strlen(name);
    if (n <= 3) return 0;
    if (same_nocase(name, n, "Thumbs.db")) return 1;
    if (ends_with_nocase(name, n, ".txt") || ends_with_nocase(name, n, ".md") ||
        ends_with_nocase(name, n, ".ini"))
        return 1;
    return n >= 5 && ends_with_nocase(name, n, ".json") ? 1 : 0;
}

int mods_ini_state(const char* text, size_t length, const char* folder) {
    int state = -1;
    // Whole lines are read, however long: a long line is one line, never several.
    each_line(text, length, [&](const char* line, size_t n) {
        ini_line l;
        if (split_line(line, n, &l) && same_nocase(l.key, l.key_length, folder))
            state = value_set(l.value, l.value_length) ? 1 : 0;
    });
    return state;
}

std::string mods_ini_merge(const char* old_text, size_t old_length, const char* const* folders,
                           const int* enabled, int count) {
    std::string out;
    for (int i = 0; i < count; i++) {
        out += folders[i];
        out += enabled[i] ? "=1\n" : "=0\n";
    }
    // The lines of mods that are not listed now (their folder is away for the moment, or
    // they are notes of the player) stay as they were.
    each_line(old_text, old_length, [&](const char* line, size_t n) {
        ini_line l;
        if (split_line(line, n, &l))
            for (int i = 0; i < count; i++)
                if (same_nocase(l.key, l.key_length, folders[i])) return;
        out.append(line, n);
        out += '\n';
    });
    // A first line that begins with the byte-order mark's bytes (a folder named so) would lose
    // them to the reader: the file then begins with a mark of its own.
    if (out.compare(0, 3, "\xEF\xBB\xBF") == 0) out.insert(0, "\xEF\xBB\xBF");
    return out;
}

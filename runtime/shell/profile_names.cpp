// Profile names: a name makes a folder, so every name (typed, from the list file, from
// SK_PROFILE) is held to what a player could type: 1..16 characters of UTF-8, letters and
// digits of any script, blanks, '-' and '_', no blank at either end. Refused and cut names are
// logged as a log line may show them.
#include <cstdio>
#include <cstring>

#include "runtime/platform/letters.h"
#include "runtime/shell/outside_text.h"
#include "runtime/shell/profile_parts.h"

namespace {
constexpr int NAME_LOG_MAX = 40;
} // namespace

const char* const PROFILE_NAME_RULE =
    "a profile's name is 1 to 16 letters (of any script), digits, blanks, '-' or '_', with no blank at either end";

bool profile_char_allowed(uint32_t c) { return c == ' ' || c == '-' || c == '_' || platform_letter(c); }

int profile_name_valid(const char* name) {
    if (!name) return 0;
    const size_t n = std::strlen(name);
    if (n == 0 || name[0] == ' ' || name[n - 1] == ' ') return 0;
    int count = 0;
    for (const char* s = name; *s; count++) {
        uint32_t c;
        const int k = outside_char(s, &c);
        if (k == 0 || !profile_char_allowed(c) || count == PROFILE_NAME_MAX) return 0;
        s += k;
    }
    return 1;
}

void profile_name_cut(const char* name, char* out, size_t size) {
    size_t at = 0;
    for (int count = 0; name[at] && count < PROFILE_NAME_MAX; count++) {
        uint32_t c;
        const int k = outside_char(name + at, &c);
        at += k ? (size_t)k : 1; // a byte that is no character is one (the rule refuses it)
    }
    std::snprintf(out, size, "%.*s", (int)at, name);
}

bool profile_outside_name_valid(const char* text, const char* cut) {
    for (const char* s = text; *s;) {
        uint32_t c;
        const int k = outside_char(s, &c);
        if (k == 0 || !profile_char_allowed(c)) return false;
        s += k;
    }
    return profile_name_valid(cut) != 0;
}

void profile_log_refused(const char* source, const char* name) {
    std::fprintf(stderr, "perfil: the name \"%s\" from %s is refused: %s\n", outside_shown(name, NAME_LOG_MAX).c_str(),
                 source, PROFILE_NAME_RULE);
}

void profile_log_cut(const char* source, const char* name, const char* cut) {
    std::fprintf(stderr, "perfil: the name \"%s\" from %s is longer than %d characters: the profile is \"%s\"\n",
                 outside_shown(name, NAME_LOG_MAX).c_str(), source, PROFILE_NAME_MAX, cut);
}

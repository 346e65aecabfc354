// Profile names: a name makes a folder, so every name (typed, from the list file, from
// SK_PROFILE) is held to what a player could type: 1..16 ASCII letters, digits, blanks, '-'
// and '_', no blank at either end. Refused and cut names are logged as a log line may show
// them.
#include <cstdio>
#include <cstring>

#include "runtime/shell/profile_parts.h"

namespace {
constexpr int NAME_LOG_MAX = 40;

// A name as a log line may show it: printable ASCII, cut.
void printable(const char* s, char* out, size_t size) {
    size_t n = 0;
    for (; *s && n + 1 < size && n < (size_t)NAME_LOG_MAX; s++) out[n++] = *s >= 0x20 && *s < 0x7F ? *s : '?';
    out[n] = 0;
}
} // namespace

bool profile_char_allowed(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '-' || c == '_';
}

int profile_name_valid(const char* name) {
    if (!name) return 0;
    size_t n = std::strlen(name);
    if (n == 0 || n > (size_t)PROFILE_NAME_MAX || name[0] == ' ' || name[n - 1] == ' ') return 0;
    for (size_t i = 0; i < n; i++)
        if (!profile_char_allowed(name[i])) return 0;
    return 1;
}

bool profile_outside_name_valid(const char* text, const char* cut) {
    for (const char* c = text; *c; c++)
        if (!profile_char_allowed(*c)) return false;
    return profile_name_valid(cut) != 0;
}

void profile_log_refused(const char* source, const char* name) {
    char shown[NAME_LOG_MAX + 1];
    printable(name, shown, sizeof shown);
    std::fprintf(stderr,
                 "perfil: nombre \"%s\" de %s rechazado (solo letras, cifras, espacios, '-' y '_', "
                 "hasta %d)\n",
                 shown, source, PROFILE_NAME_MAX);
}

void profile_log_cut(const char* source, const char* name, const char* cut) {
    char shown[NAME_LOG_MAX + 1];
    printable(name, shown, sizeof shown);
    std::fprintf(stderr, "perfil: the name \"%s\" from %s is longer than %d characters: the profile is \"%s\"\n",
                 shown, source, PROFILE_NAME_MAX, cut);
}

// The environment through setenv/unsetenv, which copy what they are given (putenv would
// keep the caller's buffer as part of the environment).
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "runtime/platform/env.h"

namespace {
// Null, an empty name and one holding '=' stop here, before the C library is asked.
bool name_ok(const char* name) {
    return name && *name && !std::strchr(name, '=');
}
} // namespace

const char* platform_env_get(const char* name) {
    if (!name_ok(name)) return nullptr;
    return std::getenv(name);
}

bool platform_env_on(const char* name, bool otherwise) {
    const char* v = platform_env_get(name);
    if (!v) return otherwise;
    while (*v == ' ' || *v == '\t') v++;
    size_t n = std::strlen(v);
    while (n > 0 && (v[n - 1] == ' ' || v[n - 1] == '\t')) n--;
    // This must precede the zeros test: with n at 0, zeros == n would hold and give false in place
    // of otherwise.
    if (n == 0) return otherwise;
    size_t zeros = 0;
    while (zeros < n && v[zeros] == '0') zeros++;
    // "00" gives zeros 2 and n 2, so it is off; "01" stops at zeros 1, matches no word below and
    // is on.
    if (zeros == n) return false;
    // The lengths must agree first, as strncasecmp over n characters alone would take "of" for
    // "off".
    for (const char* word : {"off", "no", "false"})
        if (std::strlen(word) == n && strncasecmp(v, word, n) == 0) return false;
    return true;
}

int platform_env_set(const char* name, const char* value, int override) {
    if (!name_ok(name) || !value) return -1;
    return ::setenv(name, value, override ? 1 : 0) == 0 ? 0 : -1;
}

int platform_env_unset(const char* name) {
    if (!name_ok(name)) return -1;
    return ::unsetenv(name) == 0 ? 0 : -1;
}

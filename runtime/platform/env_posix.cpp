// The environment through setenv/unsetenv, which copy what they are given (putenv would
// keep the caller's buffer as part of the environment).
#include <cstdlib>
#include <cstring>

#include "runtime/platform/env.h"

namespace {
bool name_ok(const char* name) {
    return name && *name && !std::strchr(name, '=');
}
} // namespace

const char* platform_env_get(const char* name) {
    if (!name_ok(name)) return nullptr;
    return std::getenv(name);
}

int platform_env_set(const char* name, const char* value, int override) {
    if (!name_ok(name) || !value) return -1;
    return ::setenv(name, value, override ? 1 : 0) == 0 ? 0 : -1;
}

int platform_env_unset(const char* name) {
    if (!name_ok(name)) return -1;
    return ::unsetenv(name) == 0 ? 0 : -1;
}

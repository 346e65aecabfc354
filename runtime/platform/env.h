// The process environment: the ini files are loaded into it and components read their
// keys back from it. Main thread only (the C library's environment is not thread-safe).
#pragma once

// The value of a variable, or null when it is not set. The pointer stays valid until the
// variable is next set or removed.
const char* platform_env_get(const char* name);

// Sets a variable to a copy of value. Without override an existing variable is left as
// it is (and that is success). Returns 0, or -1 for a name that is empty or holds '=' or
// when the environment cannot take it.
int platform_env_set(const char* name, const char* value, int override);

// Removes a variable; removing one that is not set is success. -1 for a bad name.
int platform_env_unset(const char* name);

// The process environment: the ini files are loaded into it and components read their
// keys back from it. Main thread only (the C library's environment is not thread-safe).
#pragma once

// The value of a variable, or null when it is not set. The pointer stays valid until the
// variable is next set or removed.
const char* platform_env_get(const char* name);

// An on/off switch, the one rule every switch reads by: unset, empty or blank is `otherwise`
// (off for most switches); the number 0 ("0", "00") and the words off, no and false, in any
// case, are off; any other value is on. Blanks around the value do not count. So SK_X=0 is off
// and SK_X=1 is on, whatever the switch.
bool platform_env_on(const char* name, bool otherwise = false);

// Sets a variable to a copy of value. Without override an existing variable is left as
// it is (and that is success). Returns 0, or -1 for a name that is empty or holds '=' or
// when the environment cannot take it.
int platform_env_set(const char* name, const char* value, int override);

// Removes a variable; removing one that is not set is success. -1 for a bad name.
int platform_env_unset(const char* name);

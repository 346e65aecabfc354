// libFuzzer target of the profile list file: any bytes as "profiles/profiles.ini". Every
// profile read must follow the name rule (valid UTF-8 of at most 16 letters of any script, so
// it can only make a folder under profiles/), there are at most 16, and the list written from
// them reads back as the same list.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/shell/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char last[PROFILE_NAME_BYTES + 1];
    profile_list_parse(reinterpret_cast<const char*>(data), size, last, sizeof last);
    if (nprof < 0 || nprof > PROFILE_MAX || std::strlen(last) > (size_t)PROFILE_NAME_BYTES) std::abort();
    profile_list_entry first[PROFILE_MAX];
    const int n = nprof;
    for (int i = 0; i < n; i++) {
        if (!profile_name_valid(prof[i].name) || (prof[i].autosave != 0 && prof[i].autosave != 1)) std::abort();
        first[i] = prof[i];
    }
    profile_current_index = n > 0 ? n - 1 : -1;
    char text[4096];
    const size_t written = profile_list_text(text, sizeof text);
    char again[PROFILE_NAME_BYTES + 1];
    profile_list_parse(text, written, again, sizeof again);
    if (nprof != n) std::abort();
    for (int i = 0; i < n; i++)
        if (std::strcmp(prof[i].name, first[i].name) != 0 || prof[i].autosave != first[i].autosave) std::abort();
    if (n > 0 && std::strcmp(again, first[n - 1].name) != 0) std::abort();
    profile_current_index = -1;
    return 0;
}

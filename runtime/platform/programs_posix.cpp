// A program looked for along PATH, as execvp would find it.
#include "runtime/platform/programs.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/platform/paths.h"

int platform_program_found(const char* name) {
    const char* path = std::getenv("PATH");
    if (!name || !*name || std::strchr(name, '/') || !path) return 0;
    const size_t name_len = std::strlen(name);
    for (const char* at = path;;) {
        const char* end = std::strchr(at, ':');
        const size_t dir_len = end ? (size_t)(end - at) : std::strlen(at);
        char file[PLATFORM_PATH_MAX];
        // An empty entry is the current folder, as for the shell.
        const char* dir = dir_len ? at : ".";
        const size_t len = dir_len ? dir_len : 1;
        if (len + 1 + name_len < sizeof file) {
            std::memcpy(file, dir, len);
            file[len] = '/';
            std::memcpy(file + len + 1, name, name_len + 1);
            struct stat st;
            if (::stat(file, &st) == 0 && S_ISREG(st.st_mode) && ::access(file, X_OK) == 0) return 1;
        }
        if (!end) return 0;
        at = end + 1;
    }
}

// ALSA's messages kept out of the log: its error handler replaced through the library that
// SDL's audio loads too (the same one, by its name), so nothing links against it.
#include "runtime/platform/sound.h"

#include <dlfcn.h>

namespace {
using alsa_error_handler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);

void dropped(const char*, int, const char*, int, const char*, ...) {}

bool quieted;
} // namespace

void platform_sound_quiet(void) {
    if (quieted) return;
    quieted = true;
    // Kept loaded for the process: SDL's audio opens this same library later, handler and all.
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;
    auto set = reinterpret_cast<int (*)(alsa_error_handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set) set(dropped);
}

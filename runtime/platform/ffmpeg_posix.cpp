/*
 * Looks up FFmpeg functions by name through dlsym, opening all the libraries together on the first
 * request with a valid library value. Their handles stay in a static table indexed by that value,
 * so the names must keep the order of the enum. A library that failed to open is not tried again.
 */
#include "runtime/platform/ffmpeg.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/macros.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

#include <dlfcn.h>

namespace {
// Each library is opened once, whichever thread asks first; a missing one stays nullptr.
void* const* handles() {
    // Other threads wait while this initializer runs, so none sees a half-filled table.
    static void* const* loaded = [] {
        // Another major version has another ABI.
        static const char* const names[PLATFORM_FFMPEG_LIBRARIES] = {
            "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
            "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
            "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
            "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
            "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)};
        static void* opened[PLATFORM_FFMPEG_LIBRARIES];
        for (int i = 0; i < PLATFORM_FFMPEG_LIBRARIES; i++) opened[i] = ::dlopen(names[i], RTLD_LAZY | RTLD_LOCAL);
        return opened;
    }();
    return loaded;
}
} // namespace

void* platform_ffmpeg_function(platform_ffmpeg_library library, const char* name) {
    // Checked before handles() is called, so a value out of range loads nothing.
    if (library < 0 || library >= PLATFORM_FFMPEG_LIBRARIES) return nullptr;
    void* handle = handles()[library];
    return handle ? ::dlsym(handle, name) : nullptr;
}

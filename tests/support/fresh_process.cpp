#include "tests/support/fresh_process.h"

#include "runtime/audio/spu.h"
#include "runtime/core/bios.h"
#include "runtime/core/cd.h"
#include "runtime/core/cpu.h"
#include "runtime/core/hooks.h"
#include "runtime/core/io.h"
#include "runtime/gfx/gpu.h"
#include "runtime/gfx/skr/art.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/gfx/skr/post.h"
#include "runtime/gfx/skr/present.h"
#include "runtime/shell/pacing.h"
#include "runtime/tracks/glb_track.h"
#include "runtime/tracks/track_install.h"
#include "runtime/tracks/track_mods.h"
#include "runtime/tracks/track_route.h"

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::vector<std::string> environment_now() {
    std::vector<std::string> vars;
    for (char** e = environ; e && *e; e++) vars.emplace_back(*e);
    return vars;
}

// Tests set variables for the code they run (the display of their Xvfb server, switches);
// the next test gets the environment the process started with, or a later test's child
// processes would meet a display whose server is gone or belongs to another test.
void restore_environment() {
    static const std::vector<std::string> start = environment_now(); // before the first test
    for (const std::string& var : environment_now()) ::unsetenv(var.substr(0, var.find('=')).c_str());
    for (const std::string& var : start) {
        size_t eq = var.find('=');
        if (eq == std::string::npos) continue;
        ::setenv(var.substr(0, eq).c_str(), var.c_str() + eq + 1, 1);
    }
}

} // namespace

void test_forget_process_state(void) {
    restore_environment();
    psx_calls_forget_environment();
    bios_forget_environment();
    io_dma_forget_environment();
    cd_forget_environment();
    frame_hooks_forget();
    gpu_forget();
    skr_forget_environment();
    skr_capture_forget();
    skr_art_forget_environment();
    skr_art_free();
    skr_draw_forget();
    skr_present_forget();
    skr_post_forget();
    spu_forget_environment();
    pacing_forget();
    track_mods_forget();
    track_route_forget();
    glb_texture_cache_forget();
    track_runtime_forget();
}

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

void test_forget_process_state(void) {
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
}

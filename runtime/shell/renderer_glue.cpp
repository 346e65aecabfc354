// The shell's side of the OpenGL renderer: the renderer knows nothing of the shell, so the
// shell fills the seams in both directions here.
#include "runtime/gfx/skr/art.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/gfx/skr/mesh.h"
#include "runtime/gfx/skr/post.h"
#include "runtime/gfx/skr/present.h"
#include "runtime/platform/clock.h"
#include "runtime/shell/save_notice.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/shell.h"

namespace {

void present(SDL_Window* window, const gpu_display* display, const char* shot) { skr_present(window, display, shot); }
void show_video(SDL_Window* window, const uint32_t* picture, int width, int height) {
    skr_show_video(window, picture, width, height);
}
// shell_front is read at each call, not when the hooks are installed, so its entries may be filled
// after shell_install_renderer but must be set before the renderer first calls these.
const uint32_t* pc_page(void) { return shell_front.settings_pc_frame(); }
int overlay_open(void) { return shell_front.settings_is_open(); }
void overlay_render(uint32_t* px) { shell_front.settings_render(px); }
const uint32_t* lobby(void) { return shell_online.menu_frame(); }
uint32_t lobby_version(void) { return shell_online.menu_version(); }
// The render diagnostic written (F8): the notice over the game says where its files went.
void diag_written(const char* name, int whole) { save_notice_diag_written(name, whole, platform_monotonic_ms()); }

} // namespace

void shell_install_renderer(void) {
    skr_install();
    skr_art_install();
    skr_mesh_install();
    skr_gl_art_install();

    // From here on functions are only stored, not run: skr_init waits until something calls
    // shell_renderer.init.
    shell_renderer.init = skr_init;
    shell_renderer.present = present;
    shell_renderer.show_overlay = skr_show_overlay;
    shell_renderer.show_video = show_video;
    shell_renderer.is_loading = skr_is_loading;
    shell_renderer.loading_reset = skr_loading_reset;
    shell_renderer.frame_sequence = skr_frame_sequence;
    shell_renderer.request_capture = skr_debug_request_capture;
    shell_renderer.take_times = skr_present_take_times;

    // The opposite direction: through these the renderer calls back into the shell.
    skr_present_hooks.pc_page_frame = pc_page;
    skr_present_hooks.settings_overlay_open = overlay_open;
    skr_present_hooks.settings_overlay_render = overlay_render;
    skr_present_hooks.multiplayer_frame = lobby;
    skr_present_hooks.multiplayer_version = lobby_version;
    // Open and render each take the lock and read the clock on their own, so a notice can run out
    // between the two calls; save_notice_render then finds no lines and leaves the overlay
    // untouched.
    skr_present_hooks.files_notice_open = save_notice_open;
    skr_present_hooks.files_notice_render = save_notice_render;
    // The wrapper stamps the notice with platform_monotonic_ms, the clock its age is later
    // measured by; a different clock would end it at the wrong time.
    skr_present_hooks.diag_written = diag_written;

    settings_hooks.bloom_set = skr_bloom_set;
    settings_hooks.shader_disable = skr_shader_disable;
}

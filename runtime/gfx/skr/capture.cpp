// The capture side's flag, reset and install.
#include <cstdlib>
#include <cstring>

#include "runtime/core/io.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/present.h"
#include "runtime/seams/track_view.h"

int skr_active = 0;
uint32_t skr_capture_resets = 0;

void skr_capture_reset(void) {
    for (int i = 0; i < SKR_LISTS; i++) {
        skr_command_list& l = skr_lists[i];
        for (uint32_t m = 0; m < l.mesh_count; m++) skr_mesh_refs.release(l.meshes[m].mesh);
        l.mesh_count = 0;
        l.count = 0;
        l.home_valid = 0;
        l.home_x0 = l.home_y0 = l.home_x1 = l.home_y1 = 0;
        l.cpu = l.cleared = l.native = 0;
        l.generation = 0;
        l.change = 0;
        skr_order[i] = &l;
    }
    // The generation and publication counters go on from where they were: a list or a
    // publication of the new session never takes a number an image of the old one was
    // drawn for, so no old image is taken for a new frame. The presentation's images are
    // marked stale instead (skr_capture_resets).
    skr_capture_resets++;
    skr_precise_3d = 1;
    skr_publication_reset(); // slots, announcements, DMA state, frame target
    std::memset(skr_dma_revision, 0, sizeof skr_dma_revision);
    skr_render_diag_pending = 0;
    std::memset(skr_vram_row_dirty, 0, sizeof skr_vram_row_dirty);
    skr_vram_has_dirty = 0;
    skr_vram_write_serial = 1;
    std::memset(skr_hd_item_slots, 0, sizeof skr_hd_item_slots);
    skr_menu_caption_count = 0;
    skr_converted[0] = skr_converted[1] = {};
    skr_pictures_forget();
}

void skr_capture_forget(void) {
    skr_capture_reset();
    for (skr_command_list& l : skr_lists) {
        std::free(l.tris);
        std::free(l.keys);
        std::free(l.meshes);
        l.tris = nullptr;
        l.keys = nullptr;
        l.meshes = nullptr;
        l.capacity = 0;
        l.mesh_capacity = 0;
    }
    skr_gens = 0;
    skr_publication_serial = 0;
    skr_capture_resets = 0;
}

void skr_forget_environment(void) {
    skr_logged_frame_target = 0;
    skr_logged_publish = 0;
    skr_logged_subpixel = 0;
    skr_copytrace = -1;
}

void skr_install(void) {
    gpu_skr.skr_active = &skr_active;
    gpu_skr.skr_tri = skr_tri;
    gpu_skr.skr_fill = skr_fill;
    gpu_skr.skr_vram_copy = skr_vram_copy;
    gpu_skr.skr_area_drawn = skr_area_drawn;
    gpu_skr.skr_vram_write = skr_vram_write;
    gpu_skr.skr_publication_reset = skr_publication_reset;
    io_hooks.skr_dma_begin = skr_dma_begin;
    io_hooks.skr_dma_end = skr_dma_end;
    io_hooks.skr_active = &skr_active;
    track_view_renderer.world_bounds = skr_view_bounds;
}

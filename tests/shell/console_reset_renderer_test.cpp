// The console reset and the renderer's capture side: a new session starts with empty lists
// and publications, and the cleared VRAM is marked for the presentation's mirror (which
// lives across resets and would otherwise keep the last session's picture).
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/gfx/skr/capture.h"
#include "runtime/shell/console.h"
#include "runtime/shell/shell.h"

TEST(ConsoleResetRenderer, ResetEmptiesTheListsAndMarksTheClearedVramForUpload) {
    shell_set_defaults();
    skr_capture_reset();
    skr_route(0, 0, 319, 239, 0);
    skr_fill(0, 0, 320, 240, 0x123456);
    ASSERT_GT(skr_current()->count, 0);
    skr_vertex v = {};
    v.flags = SKR_FLAG_TERRAIN;
    skr_push({{v, v, v}}, skr_key{0, 0, 319, 239, 0, 0});
    skr_publication_commit(skr_current());
    ASSERT_TRUE(skr_publications[0].valid);
    std::memset(skr_vram_row_dirty, 0, sizeof skr_vram_row_dirty);
    skr_vram_has_dirty = 0;
    gpu_vram[5 * GPU_VRAM_WIDTH] = 0x7FFF;

    console_reset();

    EXPECT_EQ(gpu_vram[5 * GPU_VRAM_WIDTH], 0);
    for (const skr_command_list& l : skr_lists) {
        EXPECT_EQ(l.home_valid, 0);
        EXPECT_EQ(l.count, 0);
    }
    for (const skr_publication& p : skr_publications) EXPECT_EQ(p.valid, 0);
    EXPECT_EQ(skr_vram_has_dirty, 1);
    int marked = 0;
    for (uint8_t r : skr_vram_row_dirty) marked += r != 0;
    EXPECT_EQ(marked, GPU_VRAM_HEIGHT);
}

// The VRAM mirror at presentation: a shadow copy of the picture last uploaded, and for each
// of the three ring textures the lines it still lacks. Only lines that really changed are
// sent, each to each ring texture once, in runs of consecutive whole lines; the ring lets
// the driver keep drawing from the texture of the frame before while the next one fills.
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>

#include "runtime/gfx/skr/present.h"

skr_vram_upload_stats skr_vram_stats = {};

namespace {
constexpr int LINE_WORDS = GPU_VRAM_WIDTH;
constexpr size_t LINE_BYTES = sizeof(uint16_t) * LINE_WORDS;
constexpr size_t PICTURE_BYTES = LINE_BYTES * GPU_VRAM_HEIGHT;

uint16_t* shadow = nullptr;
bool shadow_failed = false;                             // allocation failed: whole uploads
uint8_t ring_dirty[SKR_VRAM_RING][GPU_VRAM_HEIGHT];    // lines each ring texture lacks
int ring_dirty_count[SKR_VRAM_RING];
int ring_index = 0;
// The picture the shadow was last brought up to date with.
const uint16_t* synced_picture = nullptr;
uint32_t synced_serial = 0;

void mark_line(int y) {
    for (int t = 0; t < SKR_VRAM_RING; t++) {
        if (!ring_dirty[t][y]) {
            ring_dirty[t][y] = 1;
            ring_dirty_count[t]++;
        }
    }
}

// Line y of the picture into the shadow when it differs; marks it for every ring texture.
void compare_line(const uint16_t* picture, int y) {
    const uint16_t* from = picture + (size_t)y * LINE_WORDS;
    uint16_t* to = shadow + (size_t)y * LINE_WORDS;
    skr_vram_stats.compared++;
    if (std::memcmp(from, to, LINE_BYTES) == 0) return;
    std::memcpy(to, from, LINE_BYTES);
    mark_line(y);
}

void bind_ring_texture(void) {
    ring_index = (ring_index + 1) % SKR_VRAM_RING;
    skr_gl.vramtex = skr_gl.vramring[ring_index];
    glActiveTexture(GL_TEXTURE0 + SKR_UNIT_VRAM);
    glBindTexture(GL_TEXTURE_2D, skr_gl.vramtex);
}
} // namespace

void skr_vram_sync(const uint16_t* picture, uint32_t serial) {
    if (!shadow && !shadow_failed) {
        shadow = (uint16_t*)std::malloc(PICTURE_BYTES);
        if (shadow) {
            std::memcpy(shadow, picture, PICTURE_BYTES);
            for (int t = 0; t < SKR_VRAM_RING; t++) {
                std::memset(ring_dirty[t], 1, GPU_VRAM_HEIGHT);
                ring_dirty_count[t] = GPU_VRAM_HEIGHT;
            }
            synced_picture = picture;
            synced_serial = serial;
        } else {
            shadow_failed = true;
        }
    } else if (shadow) {
        if (picture != synced_picture || serial != synced_serial) {
            // Another picture than last time (a snapshot instead of the live VRAM, or a newer
            // snapshot): the row flags only follow the live VRAM, so every line is compared.
            for (int y = 0; y < GPU_VRAM_HEIGHT; y++) compare_line(picture, y);
            synced_picture = picture;
            synced_serial = serial;
        } else if (serial == 0) {
            for (int y = 0; y < GPU_VRAM_HEIGHT; y++)
                if (skr_vram_row_dirty[y]) compare_line(picture, y);
        }
    }
    std::memset(skr_vram_row_dirty, 0, sizeof skr_vram_row_dirty);
    skr_vram_has_dirty = 0;

    bind_ring_texture();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    if (!shadow) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, GL_RED_INTEGER,
                        GL_UNSIGNED_SHORT, picture);
        skr_vram_stats.full++;
        return;
    }
    uint8_t* dirty = ring_dirty[ring_index];
    if (ring_dirty_count[ring_index] == 0) return;
    for (int y = 0; y < GPU_VRAM_HEIGHT;) {
        if (!dirty[y]) {
            y++;
            continue;
        }
        int end = y;
        while (end < GPU_VRAM_HEIGHT && dirty[end]) dirty[end++] = 0;
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, GPU_VRAM_WIDTH, end - y, GL_RED_INTEGER,
                        GL_UNSIGNED_SHORT, shadow + (size_t)y * LINE_WORDS);
        skr_vram_stats.lines += (uint64_t)(end - y);
        skr_vram_stats.runs++;
        y = end;
    }
    ring_dirty_count[ring_index] = 0;
}

void skr_vram_forget(void) {
    std::free(shadow);
    shadow = nullptr;
    shadow_failed = false;
    std::memset(ring_dirty, 0, sizeof ring_dirty);
    std::memset(ring_dirty_count, 0, sizeof ring_dirty_count);
    ring_index = 0;
    synced_picture = nullptr;
    synced_serial = 0;
    skr_vram_stats = {};
}

// Frame publication: the game announces an ordering table (and its frame's rectangle)
// before the DMA that draws it; an announced DMA with a rectangle gets one frame-target
// list, and a walk that reached the table's end publishes its list(s) with a VRAM snapshot
// into one of four slots. A frame cut short, or one without world geometry, is never shown.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/gfx/skr/capture.h"

// Matches announced table addresses to the DMA that later draws them, and turns a completed walk
// into copies that no longer depend on the lists being drawn into. The expect functions queue
// records; skr_dma_begin consumes the matching one and leaves its findings in skr_publication_dma,
// skr_frame_scope_list and skr_dma_revision, which skr_dma_end reads and then clears, except for
// the revisions. The announcement must therefore come before the begin, and the begin before its
// end. skr_publication_commit copies triangles, keys and VRAM into storage owned by the slot, and
// holds a reference on each copied mesh until the slot is refilled or released.
skr_expected_record skr_expected_ot[SKR_EXPECTED_MAX];
// Records in use fill the front of skr_expected_ot in the order they were added, so index 0 is the
// oldest.
int skr_expected_count = 0;
skr_publication skr_publications[SKR_PUBLICATIONS];
int skr_publication_dma = 0;
// Each list's change value as the DMA began; skr_dma_end compares against it to find the lists
// this walk altered.
uint32_t skr_dma_revision[SKR_LISTS];
uint32_t skr_publication_serial = 0;
int skr_render_diag_pending = 0;

// Once-per-process log lines (re-armed by skr_forget_environment for tests).
int skr_logged_frame_target = 0;
int skr_logged_publish = 0;

namespace {
// Drops the segment bits and the two low bits, so different views of one address match: 0x80012344
// and 0x00012344 both become 0x012344.
constexpr uint32_t OT_ADDRESS_MASK = 0x1FFFFCu;
constexpr size_t VRAM_BYTES = sizeof(uint16_t) * GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT;

bool same_home(const skr_command_list& a, const skr_command_list& b) {
    return a.home_x0 == b.home_x0 && a.home_y0 == b.home_y0 && a.home_x1 == b.home_x1 &&
           a.home_y1 == b.home_y1;
}

// The corners are inclusive: columns 0 to 319 and 320 to 639 do not overlap, while 0 to 319 and
// 319 to 638 do.
bool homes_overlap(const skr_command_list& a, const skr_command_list& b) {
    return a.home_x0 <= b.home_x1 && b.home_x0 <= a.home_x1 && a.home_y0 <= b.home_y1 &&
           b.home_y0 <= a.home_y1;
}

// The pending record of a table, added (the oldest dropped when all are in use) if none.
skr_expected_record* find_or_add(uint32_t address) {
    // A table announced again keeps its place in the queue and any rectangle already stored. A new
    // record has width 0, which skr_dma_begin takes as "no rectangle".
    address &= OT_ADDRESS_MASK;
    for (int i = 0; i < skr_expected_count; i++)
        if (skr_expected_ot[i].address == address) return &skr_expected_ot[i];
    if (skr_expected_count == SKR_EXPECTED_MAX) {
        std::memmove(&skr_expected_ot[0], &skr_expected_ot[1],
                     sizeof(skr_expected_record) * (SKR_EXPECTED_MAX - 1));
        skr_expected_count--;
    }
    skr_expected_record* r = &skr_expected_ot[skr_expected_count++];
    *r = {address, 0, 0, 0, 0};
    return r;
}

// Prefers the slot already showing the same rectangle, so one area never fills two slots through
// this choice; then a free slot, then the one with the lowest sequence.
int choose_slot(const skr_command_list& l) {
    for (int i = 0; i < SKR_PUBLICATIONS; i++)
        if (skr_publications[i].valid && same_home(skr_publications[i].list, l)) return i;
    for (int i = 0; i < SKR_PUBLICATIONS; i++)
        if (!skr_publications[i].valid) return i;
    int oldest = 0;
    for (int i = 1; i < SKR_PUBLICATIONS; i++)
        if (skr_publications[i].sequence < skr_publications[oldest].sequence) oldest = i;
    return oldest;
}

// World geometry: a mesh command, or a triangle whose first corner has the terrain marker.
bool publishable(const skr_command_list& l) {
    if (l.cpu) return false;
    if (l.mesh_count > 0) return true;
    for (int32_t i = 0; i < l.count; i++)
        if (l.tris[i].v[0].flags & SKR_FLAG_TERRAIN) return true;
    return false;
}

// Grows a slot's storage to hold a list: 8192 (32 mesh commands) when empty, else twice,
// at least the count. False when an allocation fails; the slot keeps its content.
bool reserve(skr_command_list& s, int32_t count, uint32_t mesh_count) {
    if (count > s.capacity) {
        int32_t cap = s.capacity ? s.capacity * 2 : SKR_LIST_FIRST_CAPACITY;
        if (cap < count) cap = count;
        // Each grown pointer is stored at once because realloc has already freed the old block.
        // The capacity changes only after both arrays have grown, so if the keys fail it still
        // describes the smaller one. With capacity 8192 and count 20000, doubling gives 16384,
        // which is raised to 20000.
        auto* tris = (skr_triangle*)std::realloc(s.tris, (size_t)cap * sizeof(skr_triangle));
        if (!tris) return false;
        s.tris = tris;
        auto* keys = (skr_key*)std::realloc(s.keys, (size_t)cap * sizeof(skr_key));
        if (!keys) return false;
        s.keys = keys;
        s.capacity = cap;
    }
    if (mesh_count > s.mesh_capacity) {
        uint32_t cap = s.mesh_capacity ? s.mesh_capacity * 2 : SKR_MESH_FIRST_CAPACITY;
        if (cap < mesh_count) cap = mesh_count;
        auto* m = (skr_mesh_command*)std::realloc(s.meshes, (size_t)cap * sizeof(skr_mesh_command));
        if (!m) return false;
        s.meshes = m;
        s.mesh_capacity = cap;
    }
    return true;
}
} // namespace

void skr_expect_ot(uint32_t address) {
    if (!skr_active) return;
    find_or_add(address);
}

// A rectangle that is empty or reaches outside VRAM is dropped before find_or_add, so it neither
// adds a record nor alters an existing one.
void skr_expect_frame(uint32_t address, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!skr_active) return;
    if (x < 0 || y < 0 || width <= 0 || height <= 0) return;
    if (x + width > GPU_VRAM_WIDTH || y + height > GPU_VRAM_HEIGHT) return;
    skr_expected_record* r = find_or_add(address);
    r->x = x;
    r->y = y;
    r->width = width;
    r->height = height;
}

void skr_expect_ot_hook(void) { skr_expect_ot(R[4]); }

void skr_expect_frame_hook(void) {
    uint32_t rec = R[5];
    // The position is sign-extended, so a stored 0xFFFF becomes -1 and skr_expect_frame refuses
    // it; the sizes are taken as unsigned.
    int32_t x = (int16_t)LHU(rec + SKR_DRAW_RECORD_X);
    int32_t y = (int16_t)LHU(rec + SKR_DRAW_RECORD_Y);
    int32_t w = (int32_t)LHU(rec + SKR_DRAW_RECORD_W);
    int32_t h = (int32_t)LHU(rec + SKR_DRAW_RECORD_H);
    skr_expect_frame(R[4], x, y, w, h);
}

void skr_expect_frame_area_hook(void) {
    // The fifth argument is on the stack: the MIPS calling convention reserves the first 16 bytes
    // for the four register arguments.
    skr_expect_frame(R[4], (int32_t)R[5], (int32_t)R[6], (int32_t)R[7], (int32_t)LW(R[29] + 16));
}

void skr_dma_begin(uint32_t address) {
    skr_publication_dma = 0;
    skr_frame_scope_list = nullptr;
    address &= OT_ADDRESS_MASK;
    for (int i = 0; i < skr_expected_count; i++) {
        skr_expected_record r = skr_expected_ot[i];
        if (r.address != address) continue;
        if (r.width > 0) {
            skr_order_take_least_recent();
            // The list's home takes inclusive corners: x 0 with width 320 gives 0 to 319.
            skr_list_reset(skr_current(), r.x, r.y, r.x + r.width - 1, r.y + r.height - 1);
            skr_frame_scope_list = skr_current();
            if (!skr_logged_frame_target) {
                skr_logged_frame_target = 1;
                std::fprintf(stderr,
                             "frame-target35: native frame RECT %d,%d %dx%d; partial clears and "
                             "player views share one completed OT\n",
                             r.x, r.y, r.width, r.height);
            }
        }
        // An announcement serves one DMA only; closing the gap keeps the remaining records in age
        // order.
        std::memmove(&skr_expected_ot[i], &skr_expected_ot[i + 1],
                     sizeof(skr_expected_record) * (size_t)(skr_expected_count - i - 1));
        skr_expected_count--;
        skr_publication_dma = 1;
        break;
    }
    // Taken after the reset above, so that only changes made during the walk count.
    for (int i = 0; i < SKR_LISTS; i++) skr_dma_revision[i] = skr_lists[i].change;
}

void skr_dma_end(int completed) {
    // Only the value 1 counts as completed; otherwise nothing is committed and the slots keep
    // their earlier pictures.
    if (skr_publication_dma && completed == 1) {
        if (skr_frame_scope_list) {
            skr_publication_commit(skr_frame_scope_list);
        } else {
            for (int i = 0; i < SKR_LISTS; i++)
                if (skr_lists[i].home_valid && skr_lists[i].change != skr_dma_revision[i])
                    skr_publication_commit(&skr_lists[i]);
        }
    }
    skr_publication_dma = 0;
    skr_frame_scope_list = nullptr;
}

void skr_publication_commit(skr_command_list* list) {
    const skr_command_list& l = *list;
    if (!publishable(l)) {
        // No stale picture of this area survives.
        for (int i = 0; i < SKR_PUBLICATIONS; i++)
            if (skr_publications[i].valid && homes_overlap(skr_publications[i].list, l))
                skr_publication_release(i);
        return;
    }
    skr_publication& p = skr_publications[choose_slot(l)];
    skr_command_list& s = p.list;
    // Both allocations come before the slot's content is touched, so on failure an already
    // published picture stays whole and valid.
    if (!reserve(s, l.count, l.mesh_count)) return;
    if (!p.vram) {
        p.vram = (uint16_t*)std::malloc(VRAM_BYTES);
        if (!p.vram) return;
    }
    for (uint32_t i = 0; i < s.mesh_count; i++) skr_mesh_refs.release(s.meshes[i].mesh);
    s.mesh_count = 0;
    // An empty list may have null arrays, which memcpy must not be given even for zero bytes.
    if (l.count) {
        std::memcpy(s.tris, l.tris, (size_t)l.count * sizeof(skr_triangle));
        std::memcpy(s.keys, l.keys, (size_t)l.count * sizeof(skr_key));
    }
    // The 1 MiB copy only when VRAM changed since this slot's last snapshot.
    if (p.vram_serial != skr_vram_write_serial) {
        std::memcpy(p.vram, gpu_vram, VRAM_BYTES);
        p.vram_serial = skr_vram_write_serial;
    }
    for (uint32_t i = 0; i < l.mesh_count; i++) {
        s.meshes[i] = l.meshes[i];
        skr_mesh_refs.retain(l.meshes[i].mesh);
    }
    s.mesh_count = l.mesh_count;
    s.count = l.count;
    s.home_valid = l.home_valid;
    s.home_x0 = l.home_x0;
    s.home_y0 = l.home_y0;
    s.home_x1 = l.home_x1;
    s.home_y1 = l.home_y1;
    s.cpu = l.cpu;
    s.cleared = l.cleared;
    s.native = l.native;
    s.change = l.change;
    // Incremented before use, so the first publication gets 1 and its generation is 0x80000001.
    p.sequence = ++skr_publication_serial;
    s.generation = p.sequence | 0x80000000u;
    p.valid = 1;
    if (!skr_logged_publish) {
        skr_logged_publish = 1;
        std::fputs("frame-publish20: complete race OT retained; geometry and VRAM are synchronized\n",
                   stderr);
    }
}

void skr_publication_release(int slot) {
    if (slot < 0 || slot >= SKR_PUBLICATIONS) return;
    skr_publication& p = skr_publications[slot];
    for (uint32_t i = 0; i < p.list.mesh_count; i++) skr_mesh_refs.release(p.list.meshes[i].mesh);
    std::free(p.list.meshes);
    std::free(p.list.tris);
    std::free(p.list.keys);
    std::free(p.vram);
    // Null pointers and zero capacities let reserve allocate afresh, make a second release
    // harmless, and mark the slot free for choose_slot.
    std::memset(&p, 0, sizeof p);
}

// skr_publication_serial is left alone, so later publications continue the numbering.
void skr_publication_reset(void) {
    for (int i = 0; i < SKR_PUBLICATIONS; i++) skr_publication_release(i);
    skr_expected_count = 0;
    skr_publication_dma = 0;
    skr_frame_scope_list = nullptr;
}

void skr_debug_request_capture(void) { skr_render_diag_pending = 1; }

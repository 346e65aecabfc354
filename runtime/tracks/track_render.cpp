/*
 * Draws the custom track and its items by linking host-side packets into the game's ordering
 * table. After the cars of a view, a bank of packets is filled, one for the track and one per
 * active item, and chained under pseudo addresses that lie outside guest RAM. When the list walker
 * meets such an address, track_render_dma finds the packet, draws it and returns its link; the end
 * of the walk frees the banks it read. The placement comes from the captured race view, or else
 * from the last camera kept during the car pass.
 */
#include "runtime/tracks/track_render.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/gfx/precise.h"
#include "runtime/gfx/psx_gte.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/present.h"
#include "runtime/tracks/track_actor.h"
#include "runtime/tracks/track_lifecycle.h"
#include "runtime/tracks/track_math.h"
#include "runtime/tracks/track_mods.h"
#include "runtime/tracks/track_precision_repair.h"
#include "runtime/tracks/track_state.h"

using namespace tracks;

namespace {

// Host arrays, one per bank, which grow on demand and are freed only by track_render_forget. A
// bank's used count bounds the packet indices the walker may ask for.
track_render_packet* packet_bank[TRACK_BANKS];
uint32_t bank_capacity[TRACK_BANKS];
uint32_t bank_used[TRACK_BANKS];
// Set to 1 when a bank's chain is linked in and back to 0 at the end of a walk that read it; while
// set, the bank is not rebuilt.
uint32_t bank_queued[TRACK_BANKS];
// Accepted table indices are 0 to 3, so this value matches none of them and the next drawing call
// starts a new frame.
constexpr uint32_t NO_FRAME = 999;
uint32_t last_frame_seen = NO_FRAME;
uint32_t viewport_in_frame;
uint32_t drawing_bank, capacity, used;
// One bit per bank that the current walk has read from.
uint32_t consumed_banks;
uint32_t frames;
uint32_t last_stats[4];

constexpr uint32_t STATS_EVERY = 120;
constexpr double SPIN = 0.0015; // radians per race millisecond
constexpr float ITEM_SIZE = 0.65f, ITEM_SMALL = 20, ITEM_SMALL_SCALE = 35, ITEM_SMALL_LIFT = 26.25f,
                ITEM_LIFT = 0.75f;
constexpr uint32_t NATIVE_HEIGHT = 240;

// Each packet takes 4 bytes of pseudo address space, so addresses stay word-aligned and a bank can
// name at most TRACK_BANK_SPAN / 4 packets.
uint32_t pseudo(uint32_t bank, uint32_t i) { return TRACK_PSEUDO_BASE + bank * TRACK_BANK_SPAN + 4 * i; }

// The projection block of a placement, as the coprocessor holds it now.
void projection(skr_mesh_placement& p) {
    // Control register 26 is the projection distance, kept as an unsigned 16-bit value; 24 and 25
    // are the screen centre in 16.16 fixed point, so 0x00A00000 reads as 160.0.
    p.h = (float)(gte_cfc2(26) & 0xFFFFu);
    p.stretch = (float)gte_get_widescreen();
    p.cx = (float)((int32_t)gte_cfc2(24) / 65536.0);
    p.cy = (float)((int32_t)gte_cfc2(25) / 65536.0);
}

bool view_placement(skr_mesh_placement& p) {
    double m[9], t[3];
    // On failure the placement is left as it was, so callers can try another camera.
    if (!track_precision_view_read(m, t)) return false;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) p.m[i][j] = (float)m[3 * i + j];
        p.t[i] = (float)t[i];
    }
    projection(p);
    return true;
}

bool grow(uint32_t b, uint32_t n) {
    if (bank_capacity[b] >= n) return true;
    // Doubles until n fits: a capacity of 100 asked for 250 goes through 200 to 400, then is
    // clamped. The caller must refuse n above TRACK_BANK_PACKETS, or the clamped array would be
    // too small.
    uint32_t cap = bank_capacity[b] ? 2 * bank_capacity[b] : TRACK_BANK_FIRST;
    while (cap < n) cap *= 2;
    if (cap > TRACK_BANK_PACKETS) cap = TRACK_BANK_PACKETS;
    auto* grown = (track_render_packet*)std::realloc(packet_bank[b], (size_t)cap * sizeof(track_render_packet));
    if (!grown) return false; // the old array and its capacity stay
    // The array may have moved, so a packet pointer taken before growing must not be used
    // afterwards.
    packet_bank[b] = grown;
    bank_capacity[b] = cap;
    capacity = cap;
    return true;
}

// An item in play: its packet goes into the chain whether or not it has a mesh to draw, so
// the game's ordering table holds the same links with and without the renderer.
bool shown(const glb_item& item) { return item.active != 0; }

} // namespace

// Forgets the frame and queue state but keeps the packet arrays. With the used counts at zero, a
// pseudo address still left in a guest list is answered with -1 instead of drawing old packets.
void track_drawing_reset(void) {
    track_mods_reset();
    gte_depth_enable(gte_depth_mode_wanted(skr_active));
    frames = used = consumed_banks = viewport_in_frame = 0;
    capacity = bank_capacity[drawing_bank];
    last_frame_seen = NO_FRAME;
    std::memset(bank_used, 0, sizeof bank_used);
    std::memset(bank_queued, 0, sizeof bank_queued);
}

void track_drawing_preload(void) {
    if (track_state_active()) return; // in force: nothing to prepare, no file to look at
    if (track_mods_requested()) track_mods_prepare();
}

int track_drawing_try_draw(void) {
    if (!track_state_active()) return 0;
    // The frame bytes are written even though no geometry is drawn here; the chain follows after
    // the cars. R[2] is the guest's result register.
    track_write_frame_bytes(track_mods_geometry());
    R[2] = 0;
    return 1;
}

int track_drawing_cell(uint32_t) { return track_state_active(); }

// The chain is queued into the game's ordering table with or without the renderer (its
// packets then carry mesh 0 and draw nothing), so the guest RAM and the list walk are the
// same headless, in the software presentation and in the OpenGL window.
void track_drawing_after_cars(void) {
    if (!track_state_active()) return;
    const glb_track* t = track_mods_geometry();
    track_write_frame_bytes(t);
    if (!t) return;
    const uint32_t index = LW(GAME_OT_INDEX);
    if (index > 3) return;
    uint32_t v;
    // A changed table index means a new frame and view 0. With the same index the calls are
    // counted, and since the end of a walk resets the counter, a repeated index starts at view 0
    // again.
    if (index != last_frame_seen) {
        last_frame_seen = index;
        viewport_in_frame = 1;
        v = 0;
    } else {
        v = viewport_in_frame++;
        uint32_t views = LW(GAME_WORLD_PASSES);
        // The pass count is held to 1 or 2: 0 counts as one view and 5 as two.
        views = views == 0 ? 1 : views > 2 ? 2 : views;
        if (v >= views) return; // its world pass has not run
    }
    // The chain goes 800 entries behind the view's first one, which must still be an entry of
    // the table: a deeper first entry would put it into the guest data after the table.
    const uint32_t depth = LW(GAME_VIEW_FIRST_ENTRY + 4 * v);
    // The sum is made in 64 bits so that a huge depth cannot wrap round and pass the test.
    if ((uint64_t)depth + TRACK_CHAIN_DEPTH >= GAME_OT_ENTRIES) return;
    const uint32_t entry = LW(GAME_OT_TABLES + 4 * index) + 4 * depth;
    // The mask refuses null-segment and mirrored addresses beyond the 2 MB of RAM: 0x80100000
    // passes, 0x1F800000 does not.
    if (entry == 0 || (entry & 0x1FE00000u) != 0) return;
    const uint32_t insert = entry + 4 * TRACK_CHAIN_DEPTH;
    if (!track_ram_span(entry, 4) || !track_ram_span(insert, 4)) return;

    skr_mesh_placement camera;
    std::memset(&camera, 0, sizeof camera);
    if (!view_placement(camera) && !track_mods_camera(&camera)) return;

    // Each table index has two neighbouring banks, one per view: index 1, view 1 gives 3 before
    // the modulo.
    const uint32_t b = (v + 2 * index) % TRACK_BANKS;
    drawing_bank = b;
    capacity = bank_capacity[b];
    // Rebuilding now would change packets still linked into a list. If the table entry still held
    // this bank's first packet, the last link would point back to it and the walk would never end.
    if (bank_queued[b]) return; // the walker has not read its last chain yet
    used = 0;
    // One packet for the track itself plus one per shown item. The fill loop below uses the same
    // test, so it ends with k equal to n.
    uint32_t n = 1;
    for (uint32_t i = 0; i < t->item_count; i++)
        if (shown(t->items[i])) n++;
    if (n > TRACK_BANK_PACKETS || !grow(b, n)) return;

    track_render_packet* pk = packet_bank[b];
    std::memset(&pk[0], 0, sizeof pk[0]);
    pk[0].body.m.placement = camera;
    pk[0].mesh = (uint16_t)track_mods_gpu_mesh();
    pk[0].kind = TRACK_KIND_MESH;
    uint32_t k = 1;
    if (t->item_count) {
        // The race clock drives the spin, so it stands still when the clock does. A full turn
        // takes 2 pi / 0.0015, about 4,189 ms.
        const double angle = (double)LW(GAME_RACE_CLOCK) * SPIN;
        const float c = (float)track_cos(angle), s = (float)track_sin(angle);
        const float (*M)[3] = camera.m;
        for (uint32_t i = 0; i < t->item_count; i++) {
            const glb_item& item = t->items[i];
            if (!shown(item)) continue;
            // A radius of 40 gives r = 26, scale 26 and lift 19.5. A radius of 20 gives r = 13,
            // under the limit of 20, so the fixed scale 35 and lift 26.25 apply and small items
            // stay visible.
            const float r = ITEM_SIZE * item.radius;
            const float scale = r < ITEM_SMALL ? ITEM_SMALL_SCALE : r;
            const float lift = r < ITEM_SMALL ? ITEM_SMALL_LIFT : ITEM_LIFT * r;
            const float p[3] = {item.position[0], item.position[1], item.position[2] + lift};
            track_render_packet& q = pk[k++];
            std::memset(&q, 0, sizeof q);
            skr_mesh_placement& pl = q.body.m.placement;
            for (int row = 0; row < 3; row++) {
                // The camera matrix times a turn about the track's Z axis, times the scale. Only
                // the first two columns mix; the translation below is the lifted item position
                // taken through the unscaled camera.
                pl.m[row][0] = scale * (M[row][0] * c + M[row][1] * s);
                pl.m[row][1] = scale * (M[row][1] * c - M[row][0] * s);
                pl.m[row][2] = scale * M[row][2];
                pl.t[row] = M[row][0] * p[0] + M[row][1] * p[1] + M[row][2] * p[2] + camera.t[row];
            }
            pl.h = camera.h;
            pl.stretch = camera.stretch;
            pl.cx = camera.cx;
            pl.cy = camera.cy;
            q.mesh = (uint16_t)item.mesh;
            q.kind = TRACK_KIND_MESH;
        }
    }
    for (uint32_t j = 0; j + 1 < n; j++) pk[j].link = pseudo(b, j + 1);
    // The last packet takes over the entry's old link before the entry is overwritten; in the
    // other order the rest of the game's list would be lost.
    pk[n - 1].link = LW(insert) & 0xFFFFFFu;
    SW(insert, pseudo(b, 0));
    bank_queued[b] = 1;
    bank_used[b] = n;
    used = n;
    last_stats[0] = last_stats[1] = 0;
    last_stats[2] = t->triangle_count;
    last_stats[3] = 1;
    if (track_stats_on()) {
        if (frames % STATS_EVERY == 0)
            std::fprintf(stderr, "track-full: triangles=%u distance_cutoff=off camera=current view=%u\n",
                         t->triangle_count, v);
        frames++;
    }
}

int track_render_dma(uint32_t address, uint32_t* next) {
    // An address below the base wraps to a large unsigned offset, so this one test covers both
    // ends. 0 means the address is not ours, -1 that it is ours but names no packet.
    const uint32_t offset = address - TRACK_PSEUDO_BASE;
    if (offset > TRACK_PSEUDO_LAST) return 0;
    if (address & 3) return -1;
    // The index comes from the address itself, not the offset, so it agrees with pseudo() only
    // while TRACK_PSEUDO_BASE is a multiple of TRACK_BANK_SPAN.
    const uint32_t b = offset / TRACK_BANK_SPAN, i = (address / 4) % (TRACK_BANK_SPAN / 4);
    if (i >= bank_used[b]) return -1;
    // Only noted here: the bank must stay reserved until the walk ends, since later packets of its
    // chain are still to be read.
    consumed_banks |= 1u << b;
    const track_render_packet& pk = packet_bank[b][i];
    if (pk.kind == TRACK_KIND_MESH) {
        const skr_mesh_placement placement = pk.body.m.placement;
        // A mesh id of 0 draws nothing, but the link is still returned so the walk goes on.
        if (pk.mesh > 0) gpu_external_mesh(pk.mesh, placement);
    } else if (pk.kind < -1) {
        gpu_track_triangle(pk.body.vertices, pk.material, pk.mesh);
    } else {
        gpu_modern_triangle(pk.body.vertices, pk.kind);
    }
    *next = pk.link;
    return 1;
}

void track_render_dma_end(void) {
    // Banks that were queued but not reached by this walk stay reserved.
    for (uint32_t b = 0; b < TRACK_BANKS; b++)
        if (consumed_banks & (1u << b)) bank_queued[b] = 0;
    consumed_banks = 0;
    viewport_in_frame = 0;
}

// Keeps the view placement found while a car's body mesh is drawn, as the fallback camera for
// track_mods_camera. Other parts are ignored.
void track_drawing_capture_part(uint32_t part) {
    if (!track_state_active() || part == 0 || (part & 0x1FE00000u) != 0 || !track_ram_span(part, VIEW_BYTES)) return;
    bool body = false;
    for (uint32_t k = 0; k < GAME_CAR_OBJECT_WORDS && !body; k++) {
        const uint32_t model = LW(GAME_CAR_OBJECTS + 4 * k);
        if (model == 0 || (model & 0x1FE00000u) != 0 || !track_ram_span(model, 12)) continue;
        body = LW(model + CAR_MODEL_BODY) == part;
    }
    if (!body) return;
    skr_mesh_placement p;
    std::memset(&p, 0, sizeof p);
    if (!view_placement(p)) return;
    if (track_stats_on()) {
        const uint32_t actor = view_actors[0];
        // Logged at the first capture and then when the contact step count leaves 1 modulo 120:
        // steps 1, 121, 241.
        if (track_actor_address(actor) && (!camera_valid || contact_frames % STATS_EVERY == 1)) {
            double in_view[3], rows[3];
            for (int i = 0; i < 3; i++) {
                double s = p.t[i];
                // The actor's position, in 1/4096 units, taken through the placement: matrix times
                // position plus translation.
                for (int j = 0; j < 3; j++) s += (double)p.m[i][j] * ((int32_t)LW(actor + ACTOR_POSITION + 4 * j) / 4096.0);
                in_view[i] = s;
                rows[i] = std::sqrt((double)p.m[i][0] * p.m[i][0] + (double)p.m[i][1] * p.m[i][1] +
                                    (double)p.m[i][2] * p.m[i][2]);
            }
            std::fprintf(stderr,
                         "track-diag: camera step=%u part=%08x source=native-view actor_in_view=%.3f %.3f %.3f "
                         "row_lengths=%.4f %.4f %.4f flags=%08x\n",
                         contact_frames, part, in_view[0], in_view[1], in_view[2], rows[0], rows[1], rows[2],
                         gte_cfc2(31));
        }
        if (!camera_valid) std::fprintf(stderr, "track-mod: native view camera captured during CAR pass from %08x\n", part);
    }
    camera_seen_step = contact_frames;
    camera_valid = 1;
    // A new capture re-arms the stale-camera warning.
    camera_stale_warned = 0;
    car_camera = p;
}

int track_mods_camera(skr_mesh_placement* out) {
    if (!track_state_active() || !camera_valid || !out) return 0;
    // The signed difference stays right when the step counter wraps. The warning comes once per
    // stale spell, and the old camera is still handed out.
    if (track_stats_on() && !camera_stale_warned && (int32_t)(contact_frames - camera_seen_step) > 120) {
        std::fprintf(stderr, "track-diag: camera_stale step=%u last_capture=%u actor=%08x\n", contact_frames,
                     camera_seen_step, view_actors[0]);
        camera_stale_warned = 1;
    }
    *out = car_camera;
    return 1;
}

uint32_t track_drawing_view_width(uint32_t width) {
    if (!skr_active) return width;
    float b[4];
    skr_view_bounds(b, width, NATIVE_HEIGHT);
    const double w = std::ceil((double)b[2] - b[0]);
    // Anything not above zero, NaN included, becomes 0, since converting a negative double to
    // unsigned is undefined.
    return w > 0 ? (uint32_t)w : 0;
}

void track_render_last_stats(uint32_t out[4]) { std::memcpy(out, last_stats, sizeof last_stats); }

track_render_banks track_render_state(void) {
    track_render_banks s;
    for (uint32_t b = 0; b < TRACK_BANKS; b++) {
        s.capacity[b] = bank_capacity[b];
        s.used[b] = bank_used[b];
        s.queued[b] = bank_queued[b];
    }
    s.last_frame_seen = last_frame_seen;
    s.viewport_in_frame = viewport_in_frame;
    s.drawing_bank = drawing_bank;
    s.consumed_banks = consumed_banks;
    s.frames = frames;
    return s;
}

// The pointer holds until the bank next grows or is forgotten, and is null for a bank never
// filled.
const track_render_packet* track_render_packets(uint32_t bank) { return bank < TRACK_BANKS ? packet_bank[bank] : nullptr; }

void track_render_forget(void) {
    for (uint32_t b = 0; b < TRACK_BANKS; b++) {
        std::free(packet_bank[b]);
        // Nulled together with its capacity, so the next growth allocates afresh instead of
        // passing a freed pointer to realloc.
        packet_bank[b] = nullptr;
        bank_capacity[b] = bank_used[b] = bank_queued[b] = 0;
    }
    last_frame_seen = NO_FRAME;
    viewport_in_frame = drawing_bank = capacity = used = consumed_banks = frames = 0;
    std::memset(last_stats, 0, sizeof last_stats);
}

/*
 * Runs the pick-ups placed on a custom track: it gives them meshes, tests cars against them and
 * has the game's own routine apply the effect. Preparing a track sets the map that the later calls
 * work on; the pick-up types are then registered in guest memory once, and until that is done
 * nothing can be taken. Each touch tests one car's latest movement against the items, and each
 * tick brings taken items back. The state is kept per item and per car slot in static arrays,
 * which the snapshot calls copy out and back.
 */
#include "runtime/tracks/track_pickups.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/gfx/skr/mesh.h"
#include "runtime/tracks/glb_track.h"
#include "runtime/tracks/track_actor.h"
#include "runtime/tracks/track_state.h"

// Padding would hold undefined bytes, and the snapshot is copied as one block; a field added to
// the struct has to be added to this sum as well.
static_assert(sizeof(track_items_snapshot) ==
                  4 * GLB_ITEMS_MAX * 2 + 12 * TRACK_ITEM_SLOTS + 8 * TRACK_ITEM_SLOTS + GLB_ITEMS_MAX + 8,
              "the snapshot's fields lie end to end");

namespace {

// Borrowed from the caller of track_items_prepare and not freed here, so the track must outlive
// its use or be dropped by a reset first.
glb_track* map;
int32_t handles[TRACK_ITEM_TYPES];
uint32_t native_ready;
uint32_t taken_at[GLB_ITEMS_MAX];
// One bit per car slot: a set bit keeps that car from taking the item again until it has left the
// item's range.
uint32_t blocked[GLB_ITEMS_MAX];
// A slot's last position means something only while ready[slot] is 1.
float previous[TRACK_ITEM_SLOTS][3];
uint32_t owners[TRACK_ITEM_SLOTS];
uint32_t ready[TRACK_ITEM_SLOTS];

constexpr float colors[TRACK_ITEM_TYPES][3] = {
    {0, 0, 0},          {1.0f, 0.35f, 0.05f}, {1.0f, 0.15f, 0.15f}, {0.2f, 1.0f, 0.3f},
    {0.2f, 0.5f, 1.0f}, {1.0f, 0.9f, 0.1f},   {1.0f, 0.2f, 1.0f},   {0, 0, 0},
    {0.2f, 1.0f, 1.0f}, {0.6f, 0.65f, 0.7f},  {1.0f, 0.35f, 0.6f},  {0.5f, 1.0f, 0.1f},
};
// The first four points run round the equator, the last two are the poles; make_mesh relies on
// this order.
constexpr float points[6][3] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

// Bounds the walk over the guest's list, so that a damaged or circular one still ends.
constexpr uint32_t LIST_SCAN_MAX = 64;
// The name for registration and the instance share offset 32, as no frame holds both. An
// instance's name starts at 64, and NAME_MAX leaves room for its closing zero before the frame
// ends.
constexpr uint32_t FRAME_NAME = 32, FRAME_INSTANCE = 32, FRAME_INSTANCE_NAME = 64;
constexpr uint32_t NAME_MAX = GUEST_FRAME_BYTES - FRAME_INSTANCE_NAME - 1;
constexpr float CAR_RADIUS_MIN = 20, CAR_RADIUS_MAX = 250, ITEM_RADIUS_MIN = 60;
constexpr uint32_t ACTORS_TAKING = 5; // actor indices 0..5 take pick-ups

// "boing": the type words the game's definition gives, and what they become here.
constexpr uint32_t BOING_WORDS[] = {140, 144, 148, 152, 156, 160, 168};
constexpr uint32_t BOING_VALUES[] = {4096, 4096, 4096, 0, 0, 0x1B8000u, 4096};

bool valid_pointer(uint32_t p, uint32_t bytes) { return p != 0 && track_ram_span(p, bytes); }

// A temporary frame for the data of a game call: 128 bytes below the guest stack pointer, or
// the fixed area when the stack is unusable. R[29] is lowered for the calls and put back.
struct guest_frame {
    uint32_t saved_sp;
    uint32_t base;
};
// The stack is used only if 256 bytes below it are valid, more than the frame itself takes, so the
// called routine has stack of its own beneath the frame. Every open needs its frame_close, or the
// guest stack pointer stays lowered.
guest_frame frame_open(void) {
    guest_frame f = {R[29], GAME_FIXED_FRAME};
    const uint32_t low = R[29] - 256;
    if (R[29] >= 256 && valid_pointer(low, 256)) f.base = R[29] - GUEST_FRAME_BYTES;
    R[29] = f.base;
    return f;
}
void frame_close(const guest_frame& f) { R[29] = f.saved_sp; }

// Cuts the text at NAME_MAX characters and always ends it with a zero; a null text is written as
// an empty string.
void put_text(uint32_t at, const char* text) {
    uint32_t i = 0;
    for (; text && text[i] && i < NAME_MAX; i++) SB(at + i, (uint8_t)text[i]);
    SB(at + i, 0);
}

// A game routine called with every register, LO and HI kept around the call.
uint32_t game_call(uint32_t routine, uint32_t a0, uint32_t a1) {
    psx_saved_regs saved;
    psx_regs_save(&saved);
    R[4] = a0;
    R[5] = a1;
    R[31] = 0;
    psx_call(routine);
    // The result has to be fetched before the restore, which puts the old R[2] back.
    const uint32_t v0 = R[2];
    psx_regs_restore(saved);
    return v0;
}

// Stops at the first difference, so neither string is read past its end: "boin" fails at its
// closing zero against the 'g'.
bool named(uint32_t type, const char* name) {
    for (uint32_t i = 0;; i++) {
        const uint8_t c = LBU(type + i);
        if (c != (uint8_t)name[i]) return false;
        if (c == 0) return true;
    }
}

// Changes the type only while its words still hold the expected values. Once patched, word 140 is
// 4096 instead of 0, so running this again leaves it alone.
void adjust_boing(void) {
    const uint32_t list = LW(GAME_PICKUP_TYPES);
    if (!valid_pointer(list, 4)) return;
    uint32_t node = LW(list);
    for (uint32_t n = 0; n < LIST_SCAN_MAX && valid_pointer(node, PICKUP_NODE_NEXT + 4); n++) {
        const uint32_t type = LW(node + PICKUP_NODE_TYPE);
        if (valid_pointer(type, PICKUP_TYPE_BYTES) && named(type, "boing") && LW(type + 44) == 0 &&
            LW(type + 140) == 0 && LW(type + 144) == 0 && LW(type + 168) == 0 && LW(type + 148) == 0x1B8000u &&
            LW(type + 152) == 4096)
            for (uint32_t k = 0; k < sizeof BOING_WORDS / sizeof BOING_WORDS[0]; k++)
                SW(type + BOING_WORDS[k], BOING_VALUES[k]);
        node = LW(node + PICKUP_NODE_NEXT);
    }
}

// Lists that already exist in guest memory are kept, and only missing ones are created. The types
// are registered before adjust_boing, which searches the list they go into.
void register_types(void) {
    const guest_frame f = frame_open();
    if (!valid_pointer(LW(GAME_PICKUP_TYPES), 4)) {
        for (uint32_t k = 0; k < GAME_PICKUP_EFFECT_LISTS; k++) {
            const uint32_t head = GAME_PICKUP_EFFECTS + 4 * k;
            if (!valid_pointer(LW(head), 4)) SW(head, game_call(GAME_LIST_CREATE, 0, 0));
        }
        SW(GAME_PICKUP_TYPES, game_call(GAME_LIST_CREATE, 0, 0));
        SB(GAME_PICKUP_LISTS_MADE, 1);
    }
    for (uint32_t i = 1; i < TRACK_ITEM_TYPES; i++) {
        if (!track_item_names[i] || i == TRACK_ITEM_RANDOM) continue;
        put_text(f.base + FRAME_NAME, track_item_names[i]);
        game_call(GAME_PICKUP_REGISTER, f.base + FRAME_NAME, 0);
    }
    adjust_boing();
    frame_close(f);
    native_ready = 1;
    std::fprintf(stderr, "track-items: %u authored pickups ready with native PUP effects\n", map ? map->item_count : 0);
}

// The count of items that the fixed arrays can hold state for; loops that index taken_at or
// blocked must stop here, not at item_count.
uint32_t covered(void) { return map ? (map->item_count < GLB_ITEMS_MAX ? map->item_count : GLB_ITEMS_MAX) : 0; }

} // namespace

// Leaves previous as it is, since clearing ready already makes it unusable.
void track_items_reset(void) {
    for (uint32_t t = 1; t < TRACK_ITEM_TYPES; t++)
        if (handles[t] > 0) skr_mesh_release(handles[t]);
    std::memset(handles, 0, sizeof handles);
    std::memset(taken_at, 0, sizeof taken_at);
    std::memset(blocked, 0, sizeof blocked);
    std::memset(ready, 0, sizeof ready);
    std::memset(owners, 0, sizeof owners);
    map = nullptr;
    native_ready = 0;
}

int32_t make_mesh(uint32_t type) {
    if (type >= TRACK_ITEM_TYPES) return 0;
    glb_triangle tri[8];
    std::memset(tri, 0, sizeof tri);
    for (uint32_t i = 0; i < 8; i++) {
        // Faces 0 to 3 meet at the upper pole and 4 to 7 at the lower one. Face 5, for example,
        // joins points 5, 1 and 2; the second % 4 closes the ring from point 3 to point 0.
        const float* corner[3] = {points[i <= 3 ? 4 : 5], points[i % 4], points[(i + 1) % 4]};
        const float e1[3] = {corner[1][0] - corner[0][0], corner[1][1] - corner[0][1], corner[1][2] - corner[0][2]};
        const float e2[3] = {corner[2][0] - corner[0][0], corner[2][1] - corner[0][1], corner[2][2] - corner[0][2]};
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (l > 1e-6f) {
            for (float& x : n) x /= l;
        } else {
            n[2] = 1;
        }
        glb_triangle& t = tri[i];
        for (int c = 0; c < 3; c++) {
            glb_corner& g = t.c[c];
            g.x = corner[c][0];
            g.y = corner[c][1];
            g.z = corner[c][2];
            g.r = colors[type][0];
            g.g = colors[type][1];
            g.b = colors[type][2];
            g.a = 1.0f;
            g.nx = n[0];
            g.ny = n[1];
            g.nz = n[2];
        }
        t.texture_slot = -1;
        // The upper and lower faces wind in opposite senses seen from outside, so the mesh cannot
        // rely on winding to tell front from back.
        t.double_sided = 1;
        t.roughness = 0.5f;
        t.unlit = 1;
    }
    glb_track octahedron;
    std::memset(&octahedron, 0, sizeof octahedron);
    octahedron.triangles = tri;
    octahedron.triangle_count = 8;
    const int32_t id = skr_mesh_create_glb(&octahedron);
    return id > 0 ? id : 0;
}

// Resets first, so the old track's meshes are released before new ones are made. Items of one type
// share a single mesh; an unknown type gets mesh 0.
void track_items_prepare(glb_track* track) {
    track_items_reset();
    map = track;
    if (!track || !track->items) return;
    for (uint32_t i = 0; i < track->item_count; i++) {
        glb_item& item = track->items[i];
        const uint32_t type = item.type < TRACK_ITEM_TYPES ? item.type : 0;
        if (type && handles[type] == 0) handles[type] = make_mesh(type);
        item.mesh = (uint32_t)(type ? handles[type] : 0);
        item.active = 1;
    }
}

// Makes the slot's next touch test its position alone, so a car that was moved elsewhere does not
// sweep up the items in between.
void track_items_actor_reset(uint32_t slot) {
    if (slot < TRACK_ITEM_SLOTS) ready[slot] = 0;
}

void track_items_native_ready(void) {
    if (track_state_active() && map && map->item_count > 0 && !native_ready) register_types();
}

// The next tick or track_items_native_ready registers the types again if a track with items is
// active; until then cars take nothing.
void track_items_native_stop(void) { native_ready = 0; }

void track_items_tick(uint32_t clock) {
    if (!map) return;
    if (!native_ready && map->item_count > 0 && track_state_active()) register_types();
    for (uint32_t i = 0; i < covered(); i++) {
        glb_item& item = map->items[i];
        // An item taken at clock 100 with respawn 300 returns at 400; a respawn of 0 means it
        // stays gone. The unsigned difference stays right when the clock wraps.
        if (item.active == 0 && item.respawn != 0 && clock - taken_at[i] >= item.respawn) item.active = 1;
    }
}

void track_items_touch(uint32_t actor, uint32_t slot, const float p[3], uint32_t clock) {
    if (!map || map->item_count == 0 || slot >= TRACK_ITEM_SLOTS || !p || !track_actor_address(actor)) return;
    // Another actor now uses the slot, so the position kept there is not its own.
    if (owners[slot] != actor) {
        owners[slot] = actor;
        ready[slot] = 0;
    }
    const float c = std::fmin(std::fmax((float)((int32_t)LW(actor + ACTOR_BOX_SIZE + 8) / 8192.0), CAR_RADIUS_MIN),
                              CAR_RADIUS_MAX);
    const float* from = previous[slot];
    const float move[3] = {p[0] - from[0], p[1] - from[1], p[2] - from[2]};
    const float move2 = move[0] * move[0] + move[1] * move[1] + move[2] * move[2];
    // A step longer than the limit is treated as a jump, and only its end point is tested.
    const bool swept = ready[slot] && move2 <= (float)TRACK_ITEM_MOVE_MAX2;
    // One bit of a 32-bit word per slot, so TRACK_ITEM_SLOTS must not exceed 32.
    const uint32_t bit = 1u << slot;
    for (uint32_t i = 0; i < covered(); i++) {
        glb_item& item = map->items[i];
        const float* q = item.position;
        // This R is the reach of car and item together and hides the guest register array inside
        // the loop. An item radius of 50 is raised to 60; with c = 100 the reach is 160.
        const float R = std::fmax(item.radius, ITEM_RADIUS_MIN) + c;
        float closest[3] = {p[0], p[1], p[2]};
        if (swept) {
            float t = 0;
            if (move2 > 0) {
                // The nearest point of the path to the item, as a fraction of the step. From
                // (0,0,0) to (100,0,0) with the item at (40,30,0), t is 4000 / 10000 = 0.4 and the
                // distance 30. A car at rest keeps t = 0, which avoids dividing by zero.
                t = ((q[0] - from[0]) * move[0] + (q[1] - from[1]) * move[1] + (q[2] - from[2]) * move[2]) / move2;
                t = t < 0 ? 0 : t > 1 ? 1 : t;
            }
            for (int k = 0; k < 3; k++) closest[k] = from[k] + move[k] * t;
        }
        // Read before the bit is cleared: the step that leaves the range still starts inside it,
        // and its sweep would otherwise take the item again.
        const bool was_blocked = (blocked[i] & bit) != 0;
        const float dp[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
        if (dp[0] * dp[0] + dp[1] * dp[1] + dp[2] * dp[2] > R * R) blocked[i] &= ~bit;
        if (!native_ready || clock == 0) continue; // cars on the grid take nothing
        const float dc[3] = {closest[0] - q[0], closest[1] - q[1], closest[2] - q[2]};
        if (was_blocked || item.active == 0 || dc[0] * dc[0] + dc[1] * dc[1] + dc[2] * dc[2] > R * R) continue;
        if (LBU(actor + ACTOR_INDEX) > ACTORS_TAKING || LBU(actor + ACTOR_FINISHED) != 0 || LBU(actor + ACTOR_HELD) != 0)
            continue;
        const char* name = item.type < TRACK_ITEM_TYPES && track_item_names[item.type] ? track_item_names[item.type] : "";
        const guest_frame f = frame_open();
        const uint32_t instance = f.base + FRAME_INSTANCE;
        // The frame lies over old stack contents, so the fields not set below must be zeroed.
        for (uint32_t k = 0; k < INSTANCE_BYTES; k += 4) SW(instance + k, 0);
        put_text(f.base + FRAME_INSTANCE_NAME, name);
        SW(instance + INSTANCE_NAME, f.base + FRAME_INSTANCE_NAME);
        SW(instance + INSTANCE_TYPE, item.type);
        SB(instance + INSTANCE_ACTIVE, 1);
        const uint32_t taken = game_call(GAME_PICKUP_TAKE, actor, instance);
        frame_close(f);
        // On 0 the item stays active and unblocked, so the car tries again at its next touch. A
        // taken item blocks only the car that took it; others can have it as soon as it returns.
        if (taken != 0) {
            item.active = 0;
            taken_at[i] = clock;
            blocked[i] |= bit;
            std::fprintf(stderr, "track-items: picked type=%s actor=%u item=%u\n", name, LBU(actor + ACTOR_INDEX), i);
        }
    }
    // Must follow the loop, because from points into this same array.
    std::memcpy(previous[slot], p, sizeof previous[slot]);
    ready[slot] = 1;
}

size_t track_items_snapshot_size(void) { return sizeof(track_items_snapshot); }

void track_items_snapshot_save(void* block) {
    track_items_snapshot s;
    std::memcpy(s.taken_at, taken_at, sizeof taken_at);
    std::memcpy(s.blocked, blocked, sizeof blocked);
    std::memcpy(s.previous, previous, sizeof previous);
    std::memcpy(s.owners, owners, sizeof owners);
    std::memcpy(s.ready, ready, sizeof ready);
    // Entries past the count stay zero instead of holding stray stack bytes.
    std::memset(s.active, 0, sizeof s.active);
    s.count = covered();
    for (uint32_t i = 0; i < s.count; i++) s.active[i] = (uint8_t)map->items[i].active;
    s.native_ready = native_ready;
    std::memcpy(block, &s, sizeof s);
}

// The track and its meshes are not in the block, so the track has to be prepared first for the
// active flags to be restored. With differing item counts only the items both have are set.
void track_items_snapshot_load(const void* block) {
    track_items_snapshot s;
    std::memcpy(&s, block, sizeof s);
    std::memcpy(taken_at, s.taken_at, sizeof taken_at);
    std::memcpy(blocked, s.blocked, sizeof blocked);
    std::memcpy(previous, s.previous, sizeof previous);
    std::memcpy(owners, s.owners, sizeof owners);
    std::memcpy(ready, s.ready, sizeof ready);
    native_ready = s.native_ready;
    if (!map) return;
    const uint32_t n = s.count < covered() ? s.count : covered();
    for (uint32_t i = 0; i < n; i++) map->items[i].active = s.active[i];
}

int32_t track_items_mesh(uint32_t type) { return type < TRACK_ITEM_TYPES ? handles[type] : 0; }
uint32_t track_items_registered(void) { return native_ready; }
// Gives 0 for an item never taken as well as for an index out of range.
uint32_t track_items_taken_at(uint32_t item) { return item < GLB_ITEMS_MAX ? taken_at[item] : 0; }
uint32_t track_items_blocked(uint32_t item) { return item < GLB_ITEMS_MAX ? blocked[item] : 0; }

// Unlike track_items_reset, drops the mesh handles without releasing them, and clears the previous
// positions too.
void track_items_forget(void) {
    // The mesh store is not touched: it may have been emptied since.
    std::memset(handles, 0, sizeof handles);
    std::memset(taken_at, 0, sizeof taken_at);
    std::memset(blocked, 0, sizeof blocked);
    std::memset(previous, 0, sizeof previous);
    std::memset(owners, 0, sizeof owners);
    std::memset(ready, 0, sizeof ready);
    map = nullptr;
    native_ready = 0;
}

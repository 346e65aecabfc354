// The scenery instance draw: a tree of placed meshes composed down from the view's
// world-to-camera transform and drawn by the pre-coloured renderer, depth first (an instance,
// its children, then its next sibling); and the two tolerance compares the world frame uses
// to keep its inputs steady.
#include "recomp/game/records/level_header.h"
#include "recomp/game/world/world_shared.h"

namespace {

// The draw's frame per level of the tree: home slots, the composed transform, ra.
constexpr uint32_t DRAW_FRAME = 80;
constexpr uint32_t DRAW_LOCAL = 16;
constexpr uint32_t DRAW_SAVED_RA = 72;
// The level file fixes the tree's depth; a cyclic child or sibling link would recurse for
// ever. Walks deeper than this end there.
constexpr uint32_t MAX_TREE_DEPTH = 512;

// Draws instance I under the parent transform P with bias b; v0-style result: the packets.
// The recursion stays in this helper so that the depth travels with it; every level opens
// the console routine's frame and makes the custom-track check.
uint32_t draw_tree(uint32_t sk_self, uint32_t instance, uint32_t parent, uint32_t bias, uint32_t depth, bool* logged) {
    CHARGE(2);
    if (track_mods_active()) return 0;
    uint32_t flags = GET(INSTANCE_FLAGS, instance);
    CHARGE(3);
    if (flags & INSTANCE_TRACK_STYLE) {
        R[4] = instance;
        R[5] = parent;
        R[6] = bias;
        CHARGE(4);
        CALL(80031548);
        return R[2];
    }
    if (depth >= MAX_TREE_DEPTH) {
        if (!*logged) psx_log("level: scenery tree deeper than %u instances; the rest is not drawn\n", MAX_TREE_DEPTH);
        *logged = true;
        return 0;
    }
    uint32_t sp = frame_open(DRAW_FRAME);
    frame_save(sp, DRAW_SAVED_RA, 31);
    uint32_t local = sp + DRAW_LOCAL;
    compose_with_parent(sk_self, parent, instance, local);
    R[4] = local;
    CHARGE(2);
    CALL(80014e5c);
    uint32_t semi = (flags & INSTANCE_SEMI_TRANSPARENT) ? 1 : 0;
    R[4] = instance;
    R[5] = (uint32_t)(int32_t)(int16_t)bias;
    R[6] = semi;
    CHARGE(6);
    CALL(80010344);
    uint32_t count = R[2];
    uint32_t child = GET(INSTANCE_CHILD, instance), sibling = GET(INSTANCE_SIBLING, instance);
    CHARGE(4);
    // The child call sets no bias of its own: the console passed on what the renderer left
    // in a2, the parent's semi-transparency switch, and that is what it draws with.
    if (child != 0) count += draw_tree(sk_self, child, local, semi, depth + 1, logged);
    if (sibling != 0) count += draw_tree(sk_self, sibling, parent, bias, depth + 1, logged);
    frame_restore(sp, DRAW_SAVED_RA, 31);
    frame_close(sp, DRAW_FRAME);
    CHARGE(4);
    return count;
}

// v0 = 0 when every one of n components of a and b (read by `load`, `stride` apart) differs
// by at most the tolerance; else the size of the first difference beyond it.
template <typename Load> uint32_t compare(uint32_t a, uint32_t b, uint32_t tolerance, uint32_t n, uint32_t stride, Load load) {
    for (uint32_t i = 0; i < n; i++) {
        uint32_t d = load(a + stride * i) - load(b + stride * i);
        CHARGE(8);
        if ((int32_t)d > (int32_t)tolerance) return d;
        if ((int32_t)d < -(int32_t)tolerance) return 0u - d;
        EVENT_CHECK();
    }
    return 0;
}

} // namespace

// Scenery instance draw, a0 = instance, a1 = parent transform, a2 = depth bias; v0 = the
// packets of the instance and everything drawn from it, 0 while a custom track is in force.
void F_8001e87c(void) { ENTRY(8001e87c);
    bool logged = false;
    R[2] = draw_tree(sk_self, R[4], R[5], R[6], 0, &logged);
    CHARGE(2);
}

// Compares two 3 x 3 rotations (nine halfwords each) within the tolerance a2.
void F_8001eaa0(void) { ENTRY(8001eaa0);
    R[2] = compare(R[4], R[5], R[6], 9, 2, [](uint32_t a) { return LH(a); });
    CHARGE(2);
}

// Compares two vectors (three words each) within the tolerance a2.
void F_8001eaf4(void) { ENTRY(8001eaf4);
    R[2] = compare(R[4], R[5], R[6], 3, 4, [](uint32_t a) { return LW(a); });
    CHARGE(2);
}

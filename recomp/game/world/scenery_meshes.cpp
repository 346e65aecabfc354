// The level's scenery list, drawn far behind everything under one parent matrix (and the
// frame's clear colour taken from the backdrop colour afterwards), and the position-only
// object of the scenery walk, placed by its hierarchy but turned by the camera alone.
#include "recomp/game/world/world_shared.h"

namespace {

// The scenery list's objects go 1014 ordering-table entries farther than their depth.
constexpr uint32_t SCENERY_LIST_BIAS = 1014;
constexpr int32_t UNIT = 4096;

// Both drawers' frame: home slots, the composed matrix, ra.
constexpr uint32_t SCENERY_FRAME = 56;
constexpr uint32_t SCENERY_LOCAL = 16, SCENERY_SAVED_RA = 52;

} // namespace

// Scenery list drawer, a0 = the scenery header, a1 = its list of objects, a2 = the parent
// matrix: every listed object composed with the parent and drawn opaque, 1014 entries
// farther; then the frame's clear colour from the backdrop colour. v0 = the polygons drawn.
void F_8003133c(void) { ENTRY(8003133c);
    uint32_t header = R[4], list = R[5], parent = R[6];
    uint32_t sp = frame_open(SCENERY_FRAME);
    frame_save(sp, SCENERY_SAVED_RA, 31);
    uint32_t local = sp + SCENERY_LOCAL;
    int32_t n = (int32_t)GET(LEVEL_LIST_COUNT, header);
    uint32_t total = 0;
    CHARGE(8);
    for (int32_t i = 0; i < n; i++) {
        uint32_t object = LW(list + 4 * (uint32_t)i);
        compose_with_parent(sk_self, parent, object, local);
        R[4] = local;
        CHARGE(2);
        CALL(80015128);
        R[4] = object;
        R[5] = SCENERY_LIST_BIAS;
        R[6] = 0;
        CHARGE(4);
        CALL(80010344);
        total += R[2];
        BACKEDGE(4);
    }
    CHARGE(2);
    CALL(80024230);
    // The setter also keeps the word at its a0, which nothing reads: it is given the
    // backdrop colour's address there too, so it reads no word left over from the loop.
    R[4] = R[2];
    R[5] = R[2];
    CHARGE(3);
    CALL(8001277c);
    R[2] = total;
    frame_restore(sp, SCENERY_SAVED_RA, 31);
    frame_close(sp, SCENERY_FRAME);
    CHARGE(4);
}

// Position-only object drawer, a0 = the object, a1 = the parent matrix, a2 = the walk's depth
// argument (its low 16 bits, signed): the object at its place under the parent with no
// rotation of its own or its parents', through the view with lights, drawn with that bias
// and its semi-transparency. v0 = the polygons drawn.
void F_80031548(void) { ENTRY(80031548);
    uint32_t object = R[4], parent = R[5], depth = R[6];
    uint32_t sp = frame_open(SCENERY_FRAME);
    frame_save(sp, SCENERY_SAVED_RA, 31);
    uint32_t local = sp + SCENERY_LOCAL;
    CHARGE(6);
    compose_with_parent(sk_self, parent, object, local);
    for (uint32_t k = 0; k < MATRIX_RECORD_ROTATION.count; k++) PUT(MATRIX_RECORD_ROTATION, local, k, k % 4 == 0 ? UNIT : 0);
    R[4] = local;
    CHARGE(11);
    CALL(80014e5c);
    R[4] = object;
    R[5] = (uint32_t)(int32_t)(int16_t)depth;
    R[6] = GET(MESH_OBJECT_FLAGS_SECOND_BYTE, object) & 1;
    CHARGE(6);
    CALL(80010344);
    frame_restore(sp, SCENERY_SAVED_RA, 31);
    frame_close(sp, SCENERY_FRAME);
    CHARGE(4);
}

// What the world drawing's files share: the frame state, the world manifest's names and the
// records of the level and its meshes.
#pragma once
#include "generated/recomp/game/world/game_world.h"
#include "recomp/game/records/frame_state.h"
#include "recomp/game/records/game_mesh.h"
#include "recomp/game/records/mesh_object.h"
#include "runtime/guest/fields.h"
#include "runtime/guest/gte.h"
#include "runtime/guest/hooks.h"

// image_record (36 bytes): an uploaded TIM image's place and attributes; +0..+27 are the
// graphics library's summary of the TIM header.
constexpr field<int16_t> IMAGE_X{4};
constexpr field<int16_t> IMAGE_Y{6};
constexpr field<int16_t> IMAGE_W{8};
constexpr field<int16_t> IMAGE_H{10};
constexpr field<uint32_t> IMAGE_PIXELS{12};
constexpr field<int16_t> IMAGE_PALETTE_X{16};
constexpr field<int16_t> IMAGE_PALETTE_Y{18};
constexpr field<uint32_t> IMAGE_PALETTE{24};
constexpr field<uint16_t> IMAGE_CLUT{28};
constexpr field<uint16_t> IMAGE_TPAGE{30};
constexpr field<uint32_t> IMAGE_SPARE{32};
constexpr uint32_t IMAGE_RECORD_SIZE = 36;

// The level and image loaders' whole-file read and stop (level_files.cpp), with the texts a
// failure stops the game with: a missing file's format (it takes the name) and the two fixed
// messages.
struct world_file_messages {
    uint32_t missing_format, no_heap, short_read;
};
extern const world_file_messages WORLD_IMAGE_MESSAGES;
uint32_t world_read_whole_file(uint32_t sk_self, uint32_t message, uint32_t name, uint32_t* size,
                               const world_file_messages& texts = WORLD_IMAGE_MESSAGES);
void world_stop(uint32_t sk_self, uint32_t message);
// A file name formatted into 64 bytes of room and cut to `max` characters (level_load.cpp).
constexpr uint32_t WORLD_NAME_ROOM = 64;
void world_format_name(uint32_t sk_self, uint32_t out, uint32_t format, uint32_t a1, uint32_t a2, uint32_t max);

// The product P x Q of two 4.12 rotations (nine halfwords each, row by row) on the
// coprocessor, column by column as the game forms it, into `out` (which may not be Q).
constexpr uint32_t ROTATION_TIMES_V0 = gte_mvmva(0, 0, 3);
static_assert(ROTATION_TIMES_V0 == 0x486012u);
using rotation_view = guest_view<18>;
using rotation_store_view = guest_store_view<18>;
// Column j of the product: Q's column j turned by the rotation the coprocessor holds, into
// out's column j.
VIEW_HELPER static void rotation_column(rotation_view q, rotation_store_view out, uint32_t j) {
    GTE_SET(GTE_VXY0, view_lhu(q, 2 * j) | view_lhu(q, 6 + 2 * j) << 16);
    GTE_SET(GTE_VZ0, view_lh(q, 12 + 2 * j));
    GTE(ROTATION_TIMES_V0);
    view_sh(out, 2 * j, GTE_GET(GTE_IR1));
    view_sh(out, 6 + 2 * j, GTE_GET(GTE_IR2));
    view_sh(out, 12 + 2 * j, GTE_GET(GTE_IR3));
    CHARGE(12);
}
static inline void rotation_product(uint32_t p_at, uint32_t q_at, uint32_t out_at) {
    const auto p = guest_view_at<18>(p_at), q = guest_view_at<18>(q_at);
    const auto out = guest_store_view_at<18>(out_at);
    WITH_VIEWS((p, q, out), {
        GTE_SET_CONTROL(GTE_R11R12, view_lhu(p, 0) | view_lhu(p, 2) << 16);
        GTE_SET_CONTROL(GTE_R13R21, view_lhu(p, 4) | view_lhu(p, 6) << 16);
        GTE_SET_CONTROL(GTE_R22R23, view_lhu(p, 8) | view_lhu(p, 10) << 16);
        GTE_SET_CONTROL(GTE_R31R32, view_lhu(p, 12) | view_lhu(p, 14) << 16);
        GTE_SET_CONTROL(GTE_R33, view_lh(p, 16));
        rotation_column(q, out, 0);
        rotation_column(q, out, 1);
        rotation_column(q, out, 2);
    });
    CHARGE(10);
}

// An object composed with its parent into `local`, the one way the world drawing places a
// child: the parent's rotation times the object's, and the parent's rotation times the
// object's translation (exactly, through the long-vector product) plus the parent's
// translation.
static inline void compose_with_parent(uint32_t sk_self, uint32_t parent, uint32_t object, uint32_t local) {
    rotation_product(parent, object, local);
    R[4] = parent;
    R[5] = MATRIX_RECORD_TRANSLATION.at(object, 0);
    R[6] = MATRIX_RECORD_TRANSLATION.at(local, 0);
    CHARGE(10);
    CALL(800a2ba8);
    for (uint32_t k = 0; k < 3; k++)
        PUT(MATRIX_RECORD_TRANSLATION, local, k,
            GET(MATRIX_RECORD_TRANSLATION, local, k) + GET(MATRIX_RECORD_TRANSLATION, parent, k));
    CHARGE(12);
}

// An angle in radians x 4096 as the geometry library's turn units (4096 a turn), negated:
// -(p x 4096) / 25736 (2 pi x 4096), truncated toward zero, wrapping at 32 bits.
constexpr int32_t TURN_IN_RADIANS = 25736;
static inline uint32_t negated_turn(uint32_t radians) {
    return (uint32_t)((int32_t)(0u - (radians << 12)) / TURN_IN_RADIANS);
}

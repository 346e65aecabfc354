// The transform records of the menu's 3D models and their products: M := M x B with B's
// rotation multiplied on the coprocessor column by column and, when B has a translation, the
// product assembled in a scratch record and copied over M with the game's word copy. The
// records live in the calling routine's guest frame; nothing is allocated.
#pragma once
#include "recomp/game/widgets/widgets.h"
#include "recomp/game/world/world_shared.h"

namespace widgets {

constexpr uint32_t TRANSFORM_SIZE = 32;
constexpr int32_t ONE = 4096;
constexpr int32_t CAMERA_DISTANCE = 3547136; // 866 x 4096: the plane's distance from the camera
constexpr int32_t DEPTH_UNIT = 866;

// A rotation of diag(k, k, k) and the translation (tx, ty, tz); the pad is left alone.
inline void transform_set(uint32_t m, int32_t k, int32_t tx, int32_t ty, int32_t tz) {
    for (uint32_t r = 0; r < 3; r++)
        for (uint32_t c = 0; c < 3; c++) PUT(MATRIX_ELEMENT, m, 3 * r + c, r == c ? (uint32_t)k : 0);
    PUT(MATRIX_TRANSLATION, m, 0, (uint32_t)tx);
    PUT(MATRIX_TRANSLATION, m, 1, (uint32_t)ty);
    PUT(MATRIX_TRANSLATION, m, 2, (uint32_t)tz);
    CHARGE(12);
}

// M := M x B for a B without translation: the product's columns straight into M's rotation.
inline void transform_rotate(uint32_t m, uint32_t b) { rotation_product(m, b, m); }

// M := M x B for a B with a translation: rotation and translation (M's rotation applied to
// B's translation, plus M's translation) into the scratch record, then copied over M.
inline void transform_multiply(uint32_t sk_self, uint32_t m, uint32_t b, uint32_t scratch) {
    rotation_product(m, b, scratch);
    R[4] = m;
    R[5] = b + MATRIX_TRANSLATION.off;
    R[6] = scratch + MATRIX_TRANSLATION.off;
    CHARGE(5);
    CALL(800a2ba8);
    for (uint32_t k = 0; k < 3; k++) {
        PUT(MATRIX_TRANSLATION, scratch, k, GET(MATRIX_TRANSLATION, scratch, k) + GET(MATRIX_TRANSLATION, m, k));
        CHARGE(5);
    }
    R[4] = m;
    R[5] = scratch;
    R[6] = TRANSFORM_SIZE / 4;
    CHARGE(4);
    CALL(800109f4);
}

// A rotation record about one axis (the geometry library's builder `routine` applied to an
// identity record), turn units 0..4095.
inline void transform_axis(uint32_t sk_self, void (**routine)(void), uint32_t b, uint32_t turns) {
    transform_set(b, ONE, 0, 0, 0);
    R[4] = turns;
    R[5] = b;
    R[31] = sk_self;
    CHARGE(3);
    (*routine)();
}

// The base transform of the menu camera into m.
inline void transform_base(uint32_t sk_self, uint32_t m) {
    R[4] = m;
    CHARGE(2);
    CALL(80083710);
}

// M becomes the object transform (system service +164).
inline void transform_use(uint32_t sk_self, uint32_t m) { system_service(sk_self, SERVICE_OBJECT_TRANSFORM, m); }

// The drawers' motion: value + ((target - value) x step) >> 12 on the 64-bit product.
inline uint32_t ease(uint32_t value, uint32_t target, uint32_t step) {
    int64_t d = (int64_t)(int32_t)target - (int64_t)(int32_t)value;
    return value + (uint32_t)((d * (int64_t)(int32_t)step) >> 12);
}

} // namespace widgets

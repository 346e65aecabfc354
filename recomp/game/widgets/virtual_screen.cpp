// The 0..1000 virtual screen of the front end's 3D objects and its conversion to the menu's
// 3D plane: x from -2048000 to 2048000, y from 1536000 (top) to -1536000, depth -500..500 from
// -2048000 to 2048000; every division signed and truncating.
#include "recomp/game/widgets/widgets.h"

namespace {

constexpr int32_t PLANE_HALF_WIDTH = 2048000;
constexpr int32_t PLANE_HALF_HEIGHT = 1536000;
constexpr int32_t VIRTUAL_SIZE = 1000;
constexpr int32_t DEPTH_OFFSET = 500;
constexpr int32_t UNITS_PER_STEP_X = 1000; // q x 4096000 >> 12
constexpr int32_t UNITS_PER_STEP_Y = 750;  // q x 3072000 >> 12

// (v x 4096) / 1000 on 32 bits.
inline int32_t steps(uint32_t v) {
    CHARGE(5);
    return (int32_t)(v * 4096u) / VIRTUAL_SIZE;
}

} // namespace

// Virtual x to plane x.
void F_800813fc(void) { ENTRY(800813fc);
    RETURN((uint32_t)(steps(R[4]) * UNITS_PER_STEP_X - PLANE_HALF_WIDTH), 5);
}

// Virtual y to plane y, mirrored (the plane's y points up).
void F_80081468(void) { ENTRY(80081468);
    RETURN((uint32_t)(PLANE_HALF_HEIGHT - steps(R[4]) * UNITS_PER_STEP_Y), 5);
}

// Virtual depth to plane depth.
void F_800814d0(void) { ENTRY(800814d0);
    RETURN((uint32_t)(steps(R[4] + DEPTH_OFFSET) * UNITS_PER_STEP_X - PLANE_HALF_WIDTH), 6);
}

// A layout's 3D objects: their live states placed from the entries when the screen is laid
// out (on target, or entering from the plane's right edge) and re-targeted when it leaves
// (the right-edge objects sent off to the right).
#include "recomp/game/widgets/widgets.h"

using namespace widgets;

namespace {

constexpr int32_t PLANE_RIGHT_EDGE = 2048000;
constexpr int32_t LEAVING_DISTANCE = 2048500; // 500 more than the plane's half width

uint32_t convert(uint32_t sk_self, void (**routine)(void), uint32_t v) {
    R[4] = v;
    R[31] = sk_self;
    CHARGE(3);
    (*routine)();
    return R[2];
}

inline void zero_rotation(field_array<int32_t> f, uint32_t state) {
    for (uint32_t k = 0; k < 3; k++) PUT(f, state, k, 0);
    CHARGE(3);
}

inline void take_entry_scale(uint32_t entry, uint32_t state) {
    uint32_t scale = GET(OBJECT_SCALE, entry);
    PUT(STATE_TARGET_SCALE, state, scale);
    PUT(STATE_SCALE, state, scale);
    CHARGE(3);
}

} // namespace

// Places every 3D object of the layout a0: its targets from the entry's virtual position,
// then by slide mode: 0 on its target unturned, 2 at the plane's right edge unturned, any
// other as it was; the target rotation 0 and both scales the entry's.
void F_80082590(void) { ENTRY(80082590);
    uint32_t layout = R[4];
    for (uint32_t i = 0; (i & 0xFF) < layout_object_count(layout); i++) {
        uint32_t entry = object_entry_at(layout, i & 0xFF), state = object_state_at(layout, i & 0xFF);
        uint32_t x = convert(sk_self, &psx_fn_800813fc, GET(OBJECT_X, entry));
        PUT(STATE_TARGET, state, 0, x);
        PUT(STATE_TARGET, state, 1, convert(sk_self, &psx_fn_80081468, GET(OBJECT_Y, entry)));
        PUT(STATE_TARGET, state, 2, convert(sk_self, &psx_fn_800814d0, GET(OBJECT_DEPTH, entry)));
        uint32_t mode = GET(OBJECT_SLIDE, entry);
        CHARGE(8);
        if (mode == OBJECT_IN_PLACE || mode == OBJECT_FROM_RIGHT) {
            uint32_t px = GET(STATE_TARGET, state, 0);
            if (mode == OBJECT_FROM_RIGHT) px += (uint32_t)PLANE_RIGHT_EDGE - x;
            PUT(STATE_POSITION, state, 0, px);
            PUT(STATE_POSITION, state, 1, GET(STATE_TARGET, state, 1));
            PUT(STATE_POSITION, state, 2, GET(STATE_TARGET, state, 2));
            zero_rotation(STATE_ROTATION, state);
            CHARGE(8);
        }
        zero_rotation(STATE_TARGET_ROTATION, state);
        take_entry_scale(entry, state);
        BACKEDGE(3);
    }
    CHARGE(2);
}

// Re-targets every 3D object of the layout a0 for leaving: a right-edge object heads 2048500
// to the right of where it stands; every object's rotation 0 at once and both scales the
// entry's.
void F_800827b8(void) { ENTRY(800827b8);
    uint32_t layout = R[4];
    for (uint32_t i = 0; (i & 0xFF) < layout_object_count(layout); i++) {
        uint32_t entry = object_entry_at(layout, i & 0xFF), state = object_state_at(layout, i & 0xFF);
        CHARGE(6);
        if (GET(OBJECT_SLIDE, entry) == OBJECT_FROM_RIGHT) {
            PUT(STATE_TARGET, state, 0, GET(STATE_POSITION, state, 0) + (uint32_t)LEAVING_DISTANCE);
            PUT(STATE_TARGET, state, 1, GET(STATE_POSITION, state, 1));
            PUT(STATE_TARGET, state, 2, GET(STATE_POSITION, state, 2));
            zero_rotation(STATE_TARGET_ROTATION, state);
            CHARGE(8);
        }
        zero_rotation(STATE_ROTATION, state);
        take_entry_scale(entry, state);
        BACKEDGE(3);
    }
    CHARGE(2);
}

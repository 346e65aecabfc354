// The body transforms, first in every world step: each body that a motion state drives takes
// its box centre and orientation from it, every body with corners gets its world corners, and
// a body that stays slow long enough is put to rest, after which this pass leaves it alone.
#include "recomp/game/physics/physics_shared.h"

namespace {

// The frame: home slots, the body's orientation as a matrix record for the matrix routine, ra.
constexpr uint32_t TRANSFORM_FRAME = 56;
constexpr uint32_t TRANSFORM_MATRIX = 16;
constexpr uint32_t TRANSFORM_SAVED_RA = 48;

// The rest tests: a car whose contact records all touch and that is slower than 24.0, turns
// no faster than 713 and has no input, 16 passes in a row; any other body slower than 96.0 and
// turning no faster than 6433, 40 passes in a row.
constexpr int32_t CAR_SPEED_QUIET = 0x17FFF;
constexpr int32_t CAR_SPIN_QUIET = 713;
constexpr uint32_t CAR_QUIET_PASSES = 16;
constexpr int32_t BODY_SPEED_QUIET = 0x5FFFF;
constexpr int32_t BODY_SPIN_QUIET = 0x1921;
constexpr uint32_t BODY_QUIET_PASSES = 40;

// world corner i = R corner i / 4096 + C for every corner.
void world_corners(uint32_t sk_self, uint32_t body, uint32_t matrix) {
    const auto box = guest_view_at<76>(body + BODY_BOX);
    for (uint32_t e = 0; e < 9; e++) PUT(MATRIX_ELEMENT, matrix, e, GET(BOX_ORIENTATION, box, e));
    uint32_t centre[3];
    for (uint32_t c = 0; c < 3; c++) centre[c] = GET(BOX_CENTRE, box, c);
    uint32_t corners = GET(BOX_CORNERS, box), world = GET(BOX_WORLD_CORNERS, box);
    CHARGE(30);
    for (uint32_t i = 0; (i & 0xFFu) < GET(BOX_CORNER_COUNT, box); i++) {
        uint32_t out = world + CORNER_SIZE * i;
        R[4] = matrix;
        R[5] = corners + CORNER_SIZE * i;
        R[6] = out;
        CHARGE(5);
        CALL(800a2ba8);
        for (uint32_t c = 0; c < 3; c++) PUT(VECTOR_COMPONENT, out, c, GET(VECTOR_COMPONENT, out, c) + centre[c]);
        BACKEDGE(12);
    }
}

// One quiet pass more, or the count started again.
void rest_test(uint32_t state, bool quiet, uint32_t passes) {
    CHARGE(2);
    if (!quiet) {
        PUT(RB_REST_COUNTER, state, 0);
        CHARGE(1);
        return;
    }
    uint32_t count = GET(RB_REST_COUNTER, state) + 1;
    PUT(RB_REST_COUNTER, state, count);
    CHARGE(4);
    if (count >= passes) PUT(RB_ASLEEP, state, 1);
}

} // namespace

// The body transforms over the body list. Static props and pick-ups are skipped; a prop posed
// by its owner gets world corners from its own pose; every other body, unless its motion state
// is at rest, takes its centre (position plus centre offset) and orientation from the motion
// state, gets its world corners and goes through its rest test. A body of a moving kind
// without a motion state is skipped (the world never holds one).
void F_8004e47c(void) { ENTRY(8004e47c);
    uint32_t sp = frame_open(TRANSFORM_FRAME);
    frame_save(sp, TRANSFORM_SAVED_RA, 31);
    uint32_t matrix = sp + TRANSFORM_MATRIX;
    uint32_t node = GET(ALL_BODY_LIST);
    CHARGE(3);
    while (node != 0) {
        uint32_t body = GET(LIST_NODE_ITEM, node), box = body + BODY_BOX;
        uint32_t kind = GET(BODY_KIND, body), state = GET(BODY_MOTION, body);
        node = GET(LIST_NODE_NEXT, node);
        CHARGE(8);
        if (kind == KIND_STATIC_PROP || kind == KIND_PICKUP) {
            BACKEDGE(2);
            continue;
        }
        if (kind == KIND_POSED_PROP) {
            world_corners(sk_self, body, matrix);
            BACKEDGE(2);
            continue;
        }
        CHARGE(3);
        if (state == 0 || GET(RB_ASLEEP, state) != 0) {
            BACKEDGE(2);
            continue;
        }
        for (uint32_t c = 0; c < 3; c++)
            PUT(BOX_CENTRE, box, c, GET(RB_POSITION, state, c) + GET(RB_REFERENCE_OFFSET, state, c));
        for (uint32_t e = 0; e < 9; e++) PUT(BOX_ORIENTATION, box, e, GET(MATRIX_ELEMENT, state + RB_ORIENTATION, e));
        CHARGE(30);
        world_corners(sk_self, body, matrix);
        int32_t speed = (int32_t)GET(RB_SPEED, state), spin = (int32_t)GET(RB_ANGULAR_SPEED, state);
        CHARGE(4);
        if (kind == KIND_FULL_CAR) {
            uint32_t actor = GET(BODY_ACTOR, body);
            CHARGE(6);
            if (GET(ACTOR_CONTACT_COUNT, actor) == GET(ACTOR_GROUNDED_COUNT, actor)) {
                bool quiet = speed <= CAR_SPEED_QUIET && spin <= CAR_SPIN_QUIET && GET(ACTOR_THROTTLE, actor) == 0 &&
                             GET(ACTOR_BRAKE, actor) == 0;
                rest_test(state, quiet, CAR_QUIET_PASSES);
            }
        } else {
            rest_test(state, speed <= BODY_SPEED_QUIET && spin <= BODY_SPIN_QUIET, BODY_QUIET_PASSES);
        }
        BACKEDGE(2);
    }
    frame_restore(sp, TRANSFORM_SAVED_RA, 31);
    frame_close(sp, TRANSFORM_FRAME);
    CHARGE(3);
}

// The physics step of one race tick: the six stages on the scratchpad stack, each behind its
// custom-track question, then the contact follow-up of every car body whose first corner
// entered another cell and the crash handler of every car that the stages flagged.
#include "recomp/game/physics/physics_shared.h"

namespace {

constexpr uint32_t STEP_FRAME = 32; // the step's own frame on the caller's stack, ra at its top
constexpr uint32_t STEP_SAVED_RA = 28;

} // namespace

// The physics step: no arguments, no result. The stages run with the stack on the scratchpad,
// the caller's stack pointer kept in its word there; the closing passes run on the caller's
// stack again.
void F_8005148c(void) { ENTRY(8005148c);
    uint32_t sp = frame_open(STEP_FRAME);
    frame_save(sp, STEP_SAVED_RA, 31);
    SW(PHYSICS_SAVED_SP, R[29]);
    R[29] = PHYSICS_STAGE_STACK;
    CHARGE(8);
    if (track_mods_active() == 0) CALL(800515e0); // cell tracking
    CHARGE(3);
    if (track_mods_contacts() == 0) CALL(80051bc0); // wheel-ground contacts
    CHARGE(3);
    if (track_mods_active() == 0) CALL(800536b4); // ground plane search
    CHARGE(3);
    if (track_mods_active() == 0) CALL(80054964); // track contacts of body points
    CHARGE(3);
    if (track_mods_active() == 0) CALL(800572f0); // point car bodies against the track bounds
    CHARGE(3);
    if (track_mods_active() == 0) CALL(8005a4cc); // track edge contacts
    R[29] = LW(PHYSICS_SAVED_SP);
    CHARGE(2);

    // The contact follow-up of each car body whose first corner changed cell, with the gate
    // test on; the flag is cleared whether or not a custom track let the follow-up run.
    uint32_t node = GET(CAR_BODY_LIST);
    CHARGE(2);
    while (node != 0) {
        uint32_t body = GET(LIST_NODE_ITEM, node);
        CHARGE(4);
        if ((GET(BODY_FLAGS, body) & BODY_FLAG_CELL_CHANGED) != 0) {
            CHARGE(2);
            if (track_mods_active() == 0) {
                R[4] = body;
                R[5] = LHU(GET(BOX_CELLS, body + BODY_BOX));
                R[6] = 0;
                CHARGE(5);
                CALL(8005c3a4);
            }
            PUT(BODY_FLAGS, body, GET(BODY_FLAGS, body) & ~BODY_FLAG_CELL_CHANGED);
            CHARGE(4);
        }
        node = GET(LIST_NODE_NEXT, node);
        BACKEDGE(2);
    }

    // The crash handler of each car the stages flagged: a deep penetration first (it stops
    // the car), else a touched plane of kind 4 or 3. It keeps its own custom-track guard.
    node = GET(CAR_BODY_LIST);
    CHARGE(2);
    while (node != 0) {
        uint32_t actor = GET(BODY_ACTOR, GET(LIST_NODE_ITEM, node));
        uint32_t flags = GET(ACTOR_FLAGS, actor);
        CHARGE(5);
        if ((flags & (ACTOR_DEEP_PENETRATION | ACTOR_HIT_PLANE_KIND_4 | ACTOR_HIT_PLANE_KIND_3)) != 0) {
            R[4] = actor;
            R[5] = 0;
            R[6] = (flags & ACTOR_DEEP_PENETRATION) != 0 ? 1 : 0;
            CHARGE(8);
            CALL(8004619c);
        }
        node = GET(LIST_NODE_NEXT, node);
        BACKEDGE(2);
    }
    frame_restore(sp, STEP_SAVED_RA, 31);
    frame_close(sp, STEP_FRAME);
    CHARGE(3);
}

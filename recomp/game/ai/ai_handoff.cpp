// The hand-over of a computer driver's place on the racing line between its record and its
// actor: the address of the live cursor (which the actor copies into its safe pose), and the
// re-arm after a reset, which takes the saved cursor back and restarts the record's motion
// from a standstill at that place.
#include "recomp/game/ai/ai_shared.h"

// The live route cursor of actor a0's record.
void F_8007a92c(void) { ENTRY(8007a92c); RETURN(ai_cursor(ai_record_of(R[4])), 5); }

// Re-arm after a reset, a0 = the actor, a1 = its saved cursor: the cursor copied back (37
// words in ascending order), the points put on the cursor's position, the matrix and the
// rings from the actor, and the offset, knock, spin and drift words cleared. The goal, the
// pace, the distances and the stunt words stay.
void F_8007a958(void) { ENTRY(8007a958);
    uint32_t a = R[4], saved = R[5];
    uint32_t rec = ai_record_of(a);
    for (uint32_t i = 0; i < ROUTE_CURSOR_SIZE; i += 4) SW(ai_cursor(rec) + i, LW(saved + i));
    CHARGE(ROUTE_CURSOR_SIZE / 2);
    PUT(AI_LATERAL_OFFSET, rec, 0);
    PUT(AI_OFFSET_SPEED, rec, 0);
    PUT(AI_OFFSET_ACCEL, rec, 0);
    PUT(AI_START_RAMP, rec, 0);
    for (uint32_t i = 0; i < 4; i++) {
        uint32_t p = GET(CURSOR_POS, ai_cursor(rec), i);
        PUT(AI_TARGET_POINT, rec, i, p);
        PUT(AI_PREV_TARGET_POINT, rec, i, p);
        PUT(AI_LINE_POINT, rec, i, p);
        PUT(AI_PREV_LINE_POINT, rec, i, p);
        BACKEDGE(8);
    }
    for (uint32_t i = 0; i < 9; i++) PUT(AI_DRIVE_MATRIX, rec, i, GET(ACTOR_ORIENTATION, a, i));
    ai_fill_rings(rec, a);
    PUT(AI_UP_RING_INDEX, rec, 0);
    PUT(AI_FORWARD_RING_INDEX, rec, 0);
    for (uint32_t i = 0; i < 3; i++) {
        PUT(AI_KNOCK_MOMENTUM, rec, i, 0);
        PUT(AI_KNOCK_OFFSET, rec, i, 0);
        PUT(AI_SPIN_TORQUE, rec, i, 0);
    }
    for (uint32_t i = 0; i < 6; i++) PUT(AI_SPIN_RATE, rec, i, 0);
    PUT(AI_KNOCK_STATE, rec, 0);
    PUT(AI_KNOCK_PACE_PERCENT, rec, 0);
    PUT(AI_KNOCK_SIDE, rec, 0);
    PUT(AI_DRIFT_GOAL, rec, 0);
    PUT(AI_DRIFT_ANGLE, rec, 0);
    CHARGE(60);
}

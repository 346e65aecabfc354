// The loose bodies' section of a replay snapshot: for every live pool entry its car, part, the
// first two rows of its orientation as signed bytes (127 = 1.0) and its position in whole
// units, 16 bytes a body in pool order; playback rebuilds the third row and puts car, part,
// orientation and position back, the bodies' physics and world membership left as they are.
#include "recomp/game/pickups/pickups_shared.h"

namespace {

constexpr uint32_t BYTE_SCALE = 127 << 12; // 127.0
constexpr int32_t BYTE_LOW = -(126 << 12); // -126.0
constexpr int32_t BYTE_MAX = 127, BYTE_TOP = 126;
constexpr uint32_t ROW_ELEMENTS = 6, BODY_AXES = 3;

uint32_t entry_at(uint32_t i) { return LOOSE_BODY_POOL + LOOSE_BODY_SIZE * i; }
uint32_t orientation_of(uint32_t e) { return e + LOOSE_MOTION + RB_ORIENTATION; }

// An orientation element (4096 = 1.0) as a signed byte, 127 = 1.0.
uint32_t element_byte(uint32_t m) {
    int32_t v = (int32_t)fixed_mul(m, BYTE_SCALE);
    CHARGE(6);
    if (v < BYTE_LOW) return (uint32_t)-BYTE_MAX;
    if ((v >> 12) > BYTE_TOP) return BYTE_MAX;
    return (uint32_t)(v >> 12);
}

} // namespace

// Section writer, a0 = the write position, a1 = the room left: v0 = 16 bytes a live entry, 4
// for a section without one (when there are 4 bytes of room), 0 when the records do not fit
// (those written so far stay).
void F_8007e6e0(void) { ENTRY(8007e6e0);
    uint32_t out = R[4], room = R[5], used = 0;
    CHARGE(3);
    for (uint32_t i = 0; i < LOOSE_BODIES; i++) {
        uint32_t e = entry_at(i), state = GET(LOOSE_STATE, e);
        CHARGE(4);
        if (state != 0) {
            used += REPLAY_LOOSE_SIZE;
            CHARGE(3);
            if (room < used) RETURN(0, 2);
            PUT(REPLAY_LOOSE_STATE, out, state);
            uint32_t o = orientation_of(e);
            for (uint32_t k = 0; k < ROW_ELEMENTS; k++)
                PUT(REPLAY_LOOSE_ROWS, out, k, element_byte(GET(MATRIX_ELEMENT, o, k)));
            for (uint32_t j = 0; j < BODY_AXES; j++)
                PUT(REPLAY_LOOSE_POSITION, out, j, SRA(GET(RB_POSITION, e + LOOSE_MOTION, j), 12));
            CHARGE(12);
            if (state == 1) {
                PUT(REPLAY_LOOSE_CAR, out, GET(LOOSE_CAR, e));
                PUT(REPLAY_LOOSE_PART, out, GET(LOOSE_PART, e));
                CHARGE(4);
            }
            out += REPLAY_LOOSE_SIZE;
        }
        BACKEDGE(2);
    }
    CHARGE(2);
    if (used != 0) RETURN(used, 2);
    RETURN(room > 3 ? REPLAY_LOOSE_EMPTY : 0u, 3);
}

// Section reader, a0 = the section, a1 = its length: a length of 4 frees every entry; else
// record i (while 16 i is below the length) fills entry i and the entries past the records are
// freed. The length is trusted: only the recorder writes it.
void F_8007ec08(void) { ENTRY(8007ec08);
    uint32_t in = R[4], length = R[5];
    CHARGE(3);
    if (length == REPLAY_LOOSE_EMPTY) {
        for (uint32_t i = 0; i < LOOSE_BODIES; i++) {
            PUT(LOOSE_STATE, entry_at(i), 0);
            BACKEDGE(3);
        }
        CHARGE(2);
        return;
    }
    for (uint32_t i = 0; i < LOOSE_BODIES; i++) {
        uint32_t e = entry_at(i), r = in + REPLAY_LOOSE_SIZE * i;
        CHARGE(4);
        if (REPLAY_LOOSE_SIZE * i >= length) {
            PUT(LOOSE_STATE, e, 0);
            BACKEDGE(2);
            continue; // the loop's next pass (its check made)
        }
        uint32_t state = LBU(r);
        PUT(LOOSE_STATE, e, state);
        uint32_t o = orientation_of(e), m[ROW_ELEMENTS];
        for (uint32_t k = 0; k < ROW_ELEMENTS; k++) {
            m[k] = fixed_div(sk_self, GET(REPLAY_LOOSE_ROWS, r, k) << 12, BYTE_SCALE);
            PUT(MATRIX_ELEMENT, o, k, m[k]);
        }
        // The third row is the cross product of the first two.
        PUT(MATRIX_ELEMENT, o, 6, fixed_mul(m[1], m[5]) - fixed_mul(m[2], m[4]));
        PUT(MATRIX_ELEMENT, o, 7, fixed_mul(m[2], m[3]) - fixed_mul(m[0], m[5]));
        PUT(MATRIX_ELEMENT, o, 8, fixed_mul(m[0], m[4]) - fixed_mul(m[1], m[3]));
        for (uint32_t j = 0; j < BODY_AXES; j++)
            PUT(RB_POSITION, e + LOOSE_MOTION, j, GET(REPLAY_LOOSE_POSITION, r, j) << 12);
        CHARGE(60);
        if (state == 1) {
            PUT(LOOSE_CAR, e, GET(REPLAY_LOOSE_CAR, r));
            PUT(LOOSE_PART, e, GET(REPLAY_LOOSE_PART, r));
            CHARGE(4);
        }
        BACKEDGE(2);
    }
    CHARGE(2);
}

// The game's angle functions through the executable's tables (angles in radians x 4096, a
// full turn 25736; ratios and results 4096 = 1.0) and its copy of a counted run of words.
#include "recomp/game/system/system_core.h"

namespace {

constexpr int32_t QUARTER_TURN = 6434;
constexpr int32_t HALF_TURN = 12868;
constexpr int32_t FULL_TURN = 25736;
constexpr uint32_t WORD = 4;
constexpr uint32_t GROUP = 4; // words moved per pass of the copy

} // namespace

// Word copy: a0 destination, a1 source, a2 words. Groups of four are loaded before they
// are stored while more than four remain, then the last one to four go one at a time; each
// store clears its word's precise-vertex tag.
void F_800109f4(void) { ENTRY(800109f4);
    uint32_t dst = R[4], src = R[5], n = R[6];
    CHARGE(2);
    if (n == 0) return;
    while (n > GROUP) {
        const auto from = guest_view_at<GROUP * WORD>(src);
        uint32_t w0 = view_lw(from, 0), w1 = view_lw(from, 4), w2 = view_lw(from, 8), w3 = view_lw(from, 12);
        const auto to = guest_store_view_at<GROUP * WORD>(dst);
        view_sw(to, 0, w0);
        view_sw(to, 4, w1);
        view_sw(to, 8, w2);
        view_sw(to, 12, w3);
        src += GROUP * WORD;
        dst += GROUP * WORD;
        n -= GROUP;
        BACKEDGE(13);
    }
    while (n != 0) {
        SW(dst, LW(src));
        src += WORD;
        dst += WORD;
        n--;
        BACKEDGE(6);
    }
    R[4] = dst;
    R[5] = src;
    R[6] = 0;
    CHARGE(2);
}

// Sine of a0: the cosine of a0 minus a quarter turn; v0 and v1.
void F_80010adc(void) { ENTRY(80010adc);
    uint32_t sp = frame_open(24);
    frame_save(sp, 16, 31);
    R[4] -= (uint32_t)QUARTER_TURN;
    CHARGE(4);
    CALL(80010afc);
    frame_restore(sp, 16, 31);
    frame_close(sp, 24);
    CHARGE(3);
}

// Cosine of a0 from the first quarter turn's table; v0 and v1. The angle is made positive,
// reduced to one turn (a full turn itself folds to 0 below), mirrored into the first half
// turn and then into the first quarter, with the sign of the second quarter.
void F_80010afc(void) { ENTRY(80010afc);
    uint32_t x = R[4], negate = 0;
    CHARGE(3);
    if ((int32_t)x < 0) x = 0u - x;
    if ((int32_t)x > FULL_TURN) {
        DIV(x, (uint32_t)FULL_TURN);
        x -= LO * (uint32_t)FULL_TURN;
        R[6] = LO;
        CHARGE(6);
    }
    if ((int32_t)x > HALF_TURN) x = (uint32_t)FULL_TURN - x;
    if ((int32_t)x > QUARTER_TURN) {
        x = (uint32_t)HALF_TURN - x;
        negate = 1;
    }
    uint32_t c = GET(COSINE_TABLE, x);
    if (negate) c = 0u - c;
    R[4] = x;
    R[5] = negate;
    R[3] = c;
    RETURN(c, 14);
}

// Arc cosine of the ratio a0 (-4096 to 4096); v0 and v1 = the angle, 0 to a half turn. A
// negative ratio gives a half turn less the angle of its magnitude.
void F_80010bb4(void) { ENTRY(80010bb4);
    uint32_t x = R[4], negative = 0;
    CHARGE(3);
    if ((int32_t)x < 0) {
        x = 0u - x;
        negative = 1;
    }
    uint32_t t = GET(ACOS_TABLE, x);
    uint32_t angle = negative ? (uint32_t)HALF_TURN - t : t;
    R[5] = negative;
    R[3] = angle;
    RETURN(angle, 9);
}

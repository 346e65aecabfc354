// The game's angle functions through the executable's tables (angles in radians x 4096, a
// full turn 25736; ratios and results 4096 = 1.0) and its copy of a counted run of words.
#include "recomp/game/system/system_core.h"

namespace {

constexpr int32_t QUARTER_TURN = 6434;
constexpr int32_t HALF_TURN = 12868;
constexpr int32_t FULL_TURN = 25736;
constexpr uint32_t WORD = 4;
constexpr uint32_t GROUP = 4; // words moved per pass of the copy
// The copy's charges in half cycles: a pass over a group, a pass over one word, the return.
constexpr uint64_t GROUP_PASS_HALVES = 13, WORD_PASS_HALVES = 6, COPY_END_HALVES = 2;

// The copy of n words (1 or more) at once, where nothing can tell it from the passes: no
// double in any slot (the tests' switch), no event due before its whole charge ends (so no
// pass's check would take one), and both runs plain host memory and apart, so the guest's
// order of loads and stores cannot show. False where the passes must run.
[[gnu::always_inline]] inline bool copy_words_at_once(uint32_t dst, uint32_t src, uint32_t n) {
    if (psx_slots_doubled || n > 1024 / WORD) return false;
    const uint32_t groups = n > GROUP ? (n - 1) / GROUP : 0;
    const uint64_t halves = groups * GROUP_PASS_HALVES + (n - GROUP * groups) * WORD_PASS_HALVES + COPY_END_HALVES;
    if (psx_cycles.halves + halves >= psx_next_event.halves) return false;
    const uint8_t* from = guest_plain_run(src, WORD * n, false);
    uint8_t* to = guest_plain_run(dst, WORD * n, true);
    if (!from || !to || (from < to + WORD * n && to < from + WORD * n)) return false;
    SK_COPY(to, from, WORD * n);
    R[4] = dst + WORD * n;
    R[5] = src + WORD * n;
    R[6] = 0;
    CHARGE(halves);
    return true;
}

// The copy at once, with the count most callers give (a matrix of eight words) made with its
// sizes known.
constexpr uint32_t MATRIX_WORDS = 8;
bool copy_at_once(uint32_t dst, uint32_t src, uint32_t n) {
    if (n == MATRIX_WORDS) return copy_words_at_once(dst, src, MATRIX_WORDS);
    return copy_words_at_once(dst, src, n);
}

} // namespace

// Word copy: a0 destination, a1 source, a2 words. Groups of four are loaded before they
// are stored while more than four remain, then the last one to four go one at a time; each
// store clears its word's precise-vertex tag.
void F_800109f4(void) { ENTRY(800109f4);
    uint32_t dst = R[4], src = R[5], n = R[6];
    CHARGE(2);
    if (n == 0) return;
    if (copy_at_once(dst, src, n)) return;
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
        BACKEDGE(GROUP_PASS_HALVES);
    }
    while (n != 0) {
        SW(dst, LW(src));
        src += WORD;
        dst += WORD;
        n--;
        BACKEDGE(WORD_PASS_HALVES);
    }
    R[4] = dst;
    R[5] = src;
    R[6] = 0;
    CHARGE(COPY_END_HALVES);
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

// The guest C library's memory, string and character routines. Each works one byte at a
// time through the guest address map (so a pointer may name RAM, the scratchpad or a host
// region) and keeps the library's own null-pointer answers, which differ from the C
// standard's. Lengths and string ends are the caller's to keep within their buffers.
#include "generated/recomp/lib/libc/lib_libc.h"
#include "runtime/guest/guest.h"

namespace {

// Executable data: the character-class table; the class of character c is the byte at
// entry (c & 0xFF) + 1 of the class table.
constexpr uint32_t CLASS_LOWER = 0x02;

constexpr uint32_t CASE_DISTANCE = 'a' - 'A';

// Sign-extends a byte.
inline uint32_t sext8(uint32_t v) { return (uint32_t)(int32_t)(int8_t)(uint8_t)v; }

// The fill's charges in half cycles: a pass over one byte, the return.
constexpr uint64_t FILL_PASS_HALVES = 5, FILL_END_HALVES = 3;
// The longest fill made at once, in plain runs of at most 1024 bytes.
constexpr uint32_t FILL_RUN = 1024, FILL_AT_ONCE_MAX = 4 * FILL_RUN;

// The fill of n bytes (1 or more) at dst at once, where nothing can tell it from the passes:
// no double in any slot (the tests' switch), no event due before its whole charge ends (so no
// pass's check would take one), and every word it touches in plain host memory for stores.
// False where the passes must run.
bool fill_at_once(uint32_t dst, uint32_t value, uint32_t n) {
    if (psx_slots_doubled || n > FILL_AT_ONCE_MAX) return false;
    const uint64_t halves = n * FILL_PASS_HALVES + FILL_END_HALVES;
    if (psx_cycles.halves + halves >= psx_next_event.halves) return false;
    const uint32_t first = dst & ~3u, end = dst + n, words_end = (end + 3u) & ~3u;
    if (end < dst || words_end < end) return false; // the fill wraps the address space
    uint8_t* runs[FILL_AT_ONCE_MAX / FILL_RUN + 1];
    uint32_t count = 0;
    for (uint32_t at = first; at < words_end; at += FILL_RUN) {
        const uint32_t len = words_end - at < FILL_RUN ? words_end - at : FILL_RUN;
        if (!(runs[count++] = guest_plain_run(at, len, true))) return false;
    }
    for (uint32_t k = 0; k < count; k++) {
        const uint32_t at = first + k * FILL_RUN, from = at < dst ? dst : at;
        const uint32_t to = end - at < FILL_RUN ? end : at + FILL_RUN;
        __builtin_memset(runs[k] + (from - at), (int)value, to - from);
    }
    CHARGE(halves);
    return true;
}

} // namespace

// Compares the strings a0 and a1 by signed bytes; v0 = the difference of the first differing
// bytes, 0 when equal. A null first string gives 0 against null and -1 otherwise; a null
// second string gives 1.
void F_800a2d98(void) { ENTRY(800a2d98);
    uint32_t s1 = R[4], s2 = R[5];
    CHARGE(2);
    if (s1 == 0) {
        R[2] = s2 == 0 ? 0 : (uint32_t)-1;
        CHARGE(5);
        return;
    }
    CHARGE(2);
    if (s2 == 0) {
        R[2] = 1;
        CHARGE(3);
        return;
    }
top:
    uint32_t b2 = LB(s2), b1 = LB(s1);
    CHARGE(4);
    if (b1 != b2) {
        R[2] = b1 - b2;
        CHARGE(3);
        return;
    }
    CHARGE(2);
    if (b1 == 0) {
        R[2] = 0;
        CHARGE(3);
        return;
    }
    s1 += 1;
    s2 += 1;
    BACKEDGE(4);
    goto top;
}

// Fills a2 bytes at a0 with the low byte of a1; v0 = a0, or 0 for a null a0 or a count of
// 0 or below (nothing written).
void F_800a435c(void) { ENTRY(800a435c);
    uint32_t dst = R[4], value = R[5] & 0xFFu;
    int32_t n = (int32_t)R[6];
    CHARGE(5);
    if (dst == 0 || n <= 0) {
        R[2] = 0;
        CHARGE(2);
        return;
    }
    if (fill_at_once(dst, value, (uint32_t)n)) {
        R[2] = dst;
        return;
    }
    for (uint32_t p = dst; n > 0; n--, p++) {
        SB(p, value);
        BACKEDGE(FILL_PASS_HALVES);
    }
    R[2] = dst;
    CHARGE(FILL_END_HALVES);
}

// Converts the character a0 to upper case by the class table; only its low byte counts,
// and the result is that byte sign-extended.
void F_800a45c8(void) { ENTRY(800a45c8);
    uint32_t c = R[4];
    uint32_t cls = GET(CHAR_CLASS_TABLE, (c & 0xFFu) + 1);
    CHARGE(5);
    if (cls & CLASS_LOWER) c -= CASE_DISTANCE;
    R[2] = sext8(c);
    CHARGE(5);
}

// Copies a2 bytes from a1 to a0 in ascending order (no overlap handling); v0 = a0, or 0
// for a null a0 (nothing read).
void F_800a5e80(void) { ENTRY(800a5e80);
    uint32_t dst = R[4], src = R[5];
    int32_t n = (int32_t)R[6];
    CHARGE(2);
    if (dst == 0) {
        R[2] = 0;
        CHARGE(3);
        return;
    }
    CHARGE(2);
    for (uint32_t d = dst; n > 0; n--) {
        uint32_t b = LBU(src);
        src += 1;
        SB(d, b);
        d += 1;
        BACKEDGE(7);
    }
    R[2] = dst;
    CHARGE(3);
}

// The length of the string a0 (0 for a null pointer).
void F_800a5ec0(void) { ENTRY(800a5ec0);
    uint32_t s = R[4], n = 0;
    CHARGE(3);
    if (s == 0) {
        R[2] = 0;
        CHARGE(3);
        return;
    }
    while (LBU(s + n) != 0) {
        n += 1;
        BACKEDGE(4);
    }
    R[2] = n;
    CHARGE(5);
}

// Copies the string a1 with its terminating zero to a0; v0 = a0, or 0 when either pointer
// is null (nothing written).
void F_800a6078(void) { ENTRY(800a6078);
    uint32_t dst = R[4], src = R[5];
    CHARGE(4);
    if (dst == 0 || src == 0) {
        R[2] = 0;
        CHARGE(3);
        return;
    }
    for (uint32_t d = dst;; d++, src++) {
        uint32_t b = LBU(src);
        SB(d, b);
        CHARGE(4);
        if (b == 0) break;
        BACKEDGE(4);
    }
    R[2] = dst;
    CHARGE(3);
}

// Finds the low byte of a1 within the first a2 bytes at a0; v0 = its address, or 0 when
// none matches, for a null a0 or for a count of 0 or below.
void F_800aac88(void) { ENTRY(800aac88);
    uint32_t p = R[4], want = R[5] & 0xFFu;
    int32_t n = (int32_t)R[6];
    CHARGE(5);
    if (p == 0 || n <= 0) {
        R[2] = 0;
        CHARGE(2);
        return;
    }
    for (; n > 0; n--, p++) {
        CHARGE(3);
        if (LBU(p) == want) {
            R[2] = p;
            CHARGE(3);
            return;
        }
        BACKEDGE(4);
    }
    R[2] = 0;
    CHARGE(3);
}

// Moves a2 bytes from a1 to a0 so that overlapping ranges come out right: ascending when
// the destination lies below the source, else descending from the last byte. Nothing for a
// count of 0 or below. v0 = a0, or a0 + a2 after an ascending move of at least one byte.
void F_800aacd8(void) { ENTRY(800aacd8);
    uint32_t dst = R[4], src = R[5];
    int32_t n = (int32_t)R[6];
    R[2] = dst;
    CHARGE(3);
    if (n <= 0) {
        CHARGE(2);
        return;
    }
    CHARGE(2);
    if (dst < src) {
        for (int32_t i = 0; i < n; i++) {
            SB(dst + (uint32_t)i, LBU(src + (uint32_t)i));
            BACKEDGE(6);
        }
        R[2] = dst + (uint32_t)n;
    } else {
        for (int32_t i = n - 1; i >= 0; i--) {
            SB(dst + (uint32_t)i, LBU(src + (uint32_t)i));
            BACKEDGE(6);
        }
    }
    CHARGE(2);
}

// Compares at most a2 characters of the strings a0 and a1 by signed bytes; v0 = the
// difference of the first differing bytes, else 0. Null pointers: both give 0, a null
// first string -1, a null second string 1.
void F_800ac4b8(void) { ENTRY(800ac4b8);
    uint32_t s1 = R[4], s2 = R[5];
    int32_t n = (int32_t)R[6];
    CHARGE(4);
    if (s1 == 0 || s2 == 0) {
        R[2] = s1 == s2 ? 0 : s1 == 0 ? (uint32_t)-1 : 1;
        CHARGE(5);
        return;
    }
    for (int32_t i = 0; i < n; i++) {
        uint32_t b1 = LB(s1 + (uint32_t)i), b2 = LB(s2 + (uint32_t)i);
        CHARGE(4);
        if (b1 != b2) {
            R[2] = b1 - b2;
            CHARGE(3);
            return;
        }
        CHARGE(2);
        if (b1 == 0) break;
        BACKEDGE(4);
    }
    R[2] = 0;
    CHARGE(3);
}

// Appends the string a1, with its terminating zero, to the string a0; v0 = a0, or 0 with
// nothing changed when either pointer is null or when both strings end at the same byte
// (a1 is a0 itself or a tail of it).
void F_800ac538(void) { ENTRY(800ac538);
    uint32_t dst = R[4], src = R[5];
    CHARGE(4);
    if (dst == 0 || src == 0) {
        R[2] = 0;
        CHARGE(3);
        return;
    }
    R[4] = dst;
    CHARGE(3);
    CALL(800a5ec0);
    uint32_t dst_end = dst + R[2];
    R[4] = src;
    CHARGE(4);
    CALL(800a5ec0);
    uint32_t src_end = src + R[2];
    CHARGE(3);
    if (dst_end == src_end) {
        R[2] = 0;
        CHARGE(3);
        return;
    }
    uint32_t d = dst;
    while (LBU(d) != 0) {
        d += 1;
        BACKEDGE(4);
    }
    for (;; d++, src++) {
        uint32_t b = LBU(src);
        SB(d, b);
        CHARGE(4);
        if (b == 0) break;
        BACKEDGE(4);
    }
    R[2] = dst;
    CHARGE(3);
}

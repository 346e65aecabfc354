// The menu font: its 75-character set and glyph indices, the advance of a character alone
// and of a character followed by another (with the kerning of pair group 0), and the font's
// build, load and release through the system's text services.
#include "recomp/game/widgets/widgets.h"

using namespace widgets;

namespace {

constexpr uint32_t CHARSET_SIZE = 75;
constexpr uint32_t NOT_IN_SET = 255;
constexpr uint32_t SPACE = 0x20, SPACE_ADVANCE = 5;
constexpr uint32_t KERNING_GROUP = 0;

uint32_t call1(uint32_t sk_self, void (**routine)(void), uint32_t a0) {
    R[4] = a0;
    R[31] = sk_self;
    CHARGE(3);
    (*routine)();
    return R[2];
}

uint32_t call2(uint32_t sk_self, void (**routine)(void), uint32_t a0, uint32_t a1) {
    R[4] = a0;
    R[5] = a1;
    R[31] = sk_self;
    CHARGE(4);
    (*routine)();
    return R[2];
}

// The glyph index of a character folded to upper case by the C library.
uint32_t folded_glyph(uint32_t sk_self, uint32_t c) {
    R[4] = c;
    CHARGE(3);
    CALL(800a45c8);
    R[4] = R[2];
    CHARGE(3);
    CALL(8008754c);
    return R[2];
}

} // namespace

// Glyph index, a0 = a character (low byte): its first position in the character set, 255
// when the set does not hold it.
void F_8008754c(void) { ENTRY(8008754c);
    uint32_t c = R[4] & 0xFF;
    for (uint32_t i = 0; i < CHARSET_SIZE; i++) {
        if (GET(MENU_FONT_CHARSET, i) == c) RETURN(i, 3);
        BACKEDGE(6);
    }
    RETURN(NOT_IN_SET, 3);
}

// Character of a glyph, a0 = a glyph index (low byte): the set's character, 0 above 74.
void F_80087594(void) { ENTRY(80087594);
    uint32_t g = R[4] & 0xFF;
    RETURN(g < CHARSET_SIZE ? GET(MENU_FONT_CHARSET, g) : 0u, 5);
}

// Advance width of a glyph, a0 = font number, a1 = glyph index: 0 for a set entry 0xFF, 5
// for a space, else the current font's width of its character (low byte).
void F_800875c0(void) { ENTRY(800875c0);
    uint32_t font = R[4] & 0xFF;
    uint32_t c = call1(sk_self, &psx_fn_80087594, R[5]) & 0xFF;
    CHARGE(3);
    if (c == 0xFF) RETURN(0, 2);
    if (c == SPACE) RETURN(SPACE_ADVANCE, 3);
    RETURN(system_service(sk_self, SERVICE_CHAR_WIDTH, font, c) & 0xFF, 3);
}

// Pair advance, a0 = font number, a1 = first, a2 = second character: the first's width
// plus the pair's kerning (looked up with the characters unchanged); 0 when either
// character, upper-cased, is outside the set.
void F_800876ac(void) { ENTRY(800876ac);
    uint32_t font = R[4], first = R[5] & 0xFF, second = R[6] & 0xFF;
    uint32_t g1 = folded_glyph(sk_self, first) & 0xFF;
    uint32_t g2 = folded_glyph(sk_self, second) & 0xFF;
    CHARGE(3);
    if (g1 == NOT_IN_SET || g2 == NOT_IN_SET) RETURN(0, 2);
    R[4] = KERNING_GROUP;
    R[5] = first;
    R[6] = second;
    CHARGE(4);
    CALL(8007f8d4);
    uint32_t adjust = (uint32_t)(int32_t)(int8_t)(R[2] & 0xFF);
    uint32_t width = call2(sk_self, &psx_fn_800875c0, font, g1);
    RETURN(width + adjust, 3);
}

// Advance of a character alone, a0 = font number, a1 = character (looked up unchanged).
void F_80087764(void) { ENTRY(80087764);
    uint32_t font = R[4];
    uint32_t g = call1(sk_self, &psx_fn_8008754c, R[5]);
    RETURN(call2(sk_self, &psx_fn_800875c0, font, g) & 0xFF, 3);
}

// Font build: each character's kerning pairs scaled from percentages of its width to widths
// and made active. The values are scaled where they lie, so every build scales the last
// build's values again.
void F_80087628(void) { ENTRY(80087628);
    for (uint32_t i = 0; i < CHARSET_SIZE; i++) {
        uint32_t c = GET(MENU_FONT_CHARSET, i);
        uint32_t g = folded_glyph(sk_self, c);
        uint32_t width = call2(sk_self, &psx_fn_800875c0, 0, g);
        R[4] = KERNING_GROUP;
        R[5] = c;
        R[6] = width;
        CHARGE(6);
        CALL(8007fa84);
        BACKEDGE(3);
    }
    CHARGE(2);
}

// Font load: the menu font through system service +112, then the build.
void F_800877a0(void) { ENTRY(800877a0);
    system_service(sk_self, SERVICE_FONT_LOAD, 0, MENU_FONT_NAME);
    CHARGE(2);
    CALL(80087628);
    CHARGE(2);
}

// Font release through system service +116; the pair values stay as the last build left them.
void F_800877d8(void) { ENTRY(800877d8);
    system_service(sk_self, SERVICE_FONT_RELEASE, 0);
    CHARGE(2);
}

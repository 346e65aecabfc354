// GPU packets and ordering-table links: the link that puts a packet at the head of an
// entry's list, the semi-transparency switch, the three header initialisers, and the VRAM
// copy and inline upload packets. Plain guest-memory work.
#include "recomp/lib/gpu/library_state.h"
#include "recomp/lib/gpu/records.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t LENGTH_MASK = 0xFF000000u;
constexpr uint32_t SEMI_TRANSPARENT = 0x02;

constexpr uint32_t GP0_VRAM_COPY = 0x80000000u;
constexpr uint32_t COPY_LENGTH = 5;
constexpr int32_t INLINE_WORDS_MAX = 12; // the packet's room for pixel words
constexpr uint32_t INLINE_HEADER = 4;    // the command, position and size words, and the closing word

// Writes a header's length and command code; everything else stays.
void init_header(uint32_t p, uint32_t length, uint32_t code) {
    PUT(PACKET_LENGTH, p, length);
    PUT(PACKET_CODE, p, code);
    CHARGE(5);
}

} // namespace

// Links the packet a1 at the head of the list of the entry a0; both keep their lengths.
void F_800a298c(void) { ENTRY(800a298c);
    uint32_t entry = R[4], packet = R[5];
    PUT(PACKET_TAG, packet, (GET(PACKET_TAG, packet) & LENGTH_MASK) | (GET(PACKET_TAG, entry) & PACKET_LINK_MASK));
    PUT(PACKET_TAG, entry, (GET(PACKET_TAG, entry) & LENGTH_MASK) | (packet & PACKET_LINK_MASK));
    CHARGE(14);
}

// Makes the packet a0's drawing semi-transparent when a1 is not 0, else opaque.
void F_800a29c8(void) { ENTRY(800a29c8);
    uint32_t p = R[4], code = GET(PACKET_CODE, p);
    PUT(PACKET_CODE, p, R[5] != 0 ? code | SEMI_TRANSPARENT : code & ~SEMI_TRANSPARENT);
    CHARGE(7);
}

// Header of a textured four-point polygon with texture blending.
void F_800a29f0(void) { ENTRY(800a29f0);
    init_header(R[4], 9, 0x2C);
}

// Header of a textured 8 x 8 sprite with texture blending.
void F_800a2a04(void) { ENTRY(800a2a04);
    init_header(R[4], 3, 0x74);
}

// Header of a flat rectangle of any size.
void F_800a2a18(void) { ENTRY(800a2a18);
    init_header(R[4], 3, 0x60);
}

// The packet a0 that copies the VRAM rectangle a1 to (a2, a3), after clearing the texture
// cache; length 0, sending nothing, for an empty rectangle. The link stays.
void F_800a2a2c(void) { ENTRY(800a2a2c);
    uint32_t p = R[4], src = R[5];
    bool empty = GET(RECT_W, src) == 0 || GET(RECT_H, src) == 0;
    PUT(PACKET_LENGTH, p, empty ? 0 : COPY_LENGTH);
    PUT(PACKET_WORD, p, 0, GP0_CLEAR_CACHE);
    PUT(PACKET_WORD, p, 1, GP0_VRAM_COPY);
    PUT(PACKET_WORD, p, 2, GET(RECT_XY, src));
    PUT(PACKET_WORD, p, 3, R[7] << 16 | (R[6] & 0xFFFF));
    PUT(PACKET_WORD, p, 4, GET(RECT_WH, src));
    CHARGE(22);
}

// The head of the packet a0 that uploads the pixels it carries into the rectangle a1: at
// most 12 words of pixels (the caller stores them at words 4 on), closed by a texture-cache
// clear; a larger rectangle gets length 0 and sends nothing.
void F_800a2a8c(void) { ENTRY(800a2a8c);
    uint32_t p = R[4], dest = R[5];
    int32_t w = (int16_t)GET(RECT_W, dest), h = (int16_t)GET(RECT_H, dest);
    int32_t words = (w * h + 1) / 2;
    uint32_t length = (uint32_t)words <= (uint32_t)INLINE_WORDS_MAX ? (uint32_t)words + INLINE_HEADER : 0;
    PUT(PACKET_LENGTH, p, length);
    PUT(PACKET_WORD, p, 0, GP0_TO_VRAM);
    PUT(PACKET_WORD, p, 1, GET(RECT_XY, dest));
    PUT(PACKET_WORD, p, 2, GET(RECT_WH, dest));
    CHARGE(20);
    if (length != 0) {
        SW(p + 4 * (INLINE_HEADER + (uint32_t)words), GP0_CLEAR_CACHE);
        CHARGE(3);
    }
}

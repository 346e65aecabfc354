// libFuzzer target of the translated font loader and text drawing: any bytes as a font file
// (a header, a glyph table and a TIM image), loaded into slot 0 as the game loads its menu
// font, then every character code measured and drawn. A file whose glyph table or image lies
// outside it stops the game (here the stop returns) and leaves the slot empty; an accepted one
// is relocated in place. No character may be drawn past its glyph table, every packet goes to
// the packet buffer, and nothing is written past the heap's room.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_guest.h"
#include "fuzz/fuzz_options.h"

namespace {
constexpr uint32_t FONT_LOAD = 0x8001DB18u, UI_RESET = 0x8001DAB0u;
constexpr uint32_t MEASURE = 0x8001DD4Cu, DRAW = 0x8001DDC4u;
constexpr uint32_t DISPLAY_HOLD = 0x800117E0u, DISPLAY_RELEASE = 0x80011798u;
constexpr uint32_t PACKET_ALLOC = 0x8001274Cu, INSERT = 0x800125A8u;
constexpr uint32_t NAME = 0x80090000u, PACKETS = 0x80180000u, PACKET_BYTES = 40;
constexpr uint32_t PACKETS_MAX = 256;

uint32_t packets, inserted;
void T_packet(void) {
    R[2] = packets < PACKETS_MAX && R[4] == PACKET_BYTES ? PACKETS + PACKET_BYTES * packets++ : 0;
}
void T_insert(void) {
    if (R[5] < PACKETS || R[5] >= PACKETS + PACKET_BYTES * PACKETS_MAX) std::abort();
    inserted++;
}
} // namespace

void fuzz_target_init(void) {
    fuzz_guest::install();
    functable_override(DISPLAY_HOLD, fuzz_guest::T_nothing);
    functable_override(DISPLAY_RELEASE, fuzz_guest::T_nothing);
    functable_override(PACKET_ALLOC, T_packet);
    functable_override(INSERT, T_insert);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz_guest::HEAP_ROOM) return 0;
    fuzz_guest::fresh(data, size);
    packets = inserted = 0;
    SB(NAME, 'F');
    SB(NAME + 1, 0);
    guest_call(UI_RESET, 0);
    // Slot 0, palette at (640, 458), pixels at (960, 0): the menu font's places.
    uint32_t sp = R[29] - 32;
    SW(sp + 16, 960);
    SW(sp + 20, 0);
    if (guest_call(FONT_LOAD, 0, NAME, 640, 458) != 1) std::abort();
    const bool stopped = fuzz_guest::st().stops != 0;
    for (uint32_t c = 0; c < 256; c++) {
        uint32_t advance = guest_call(MEASURE, 0, c);
        SW(sp + 16, c & 1); // opaque or not
        SW(sp + 20, 3);     // depth
        uint32_t width = guest_call(DRAW, 0, c, 16, 16);
        if (width != advance) std::abort(); // a drawn character advances by its measure
        if (stopped && packets != 0) std::abort(); // a refused font draws nothing
    }
    if (inserted != packets) std::abort();
    if (!fuzz_guest::guard_intact()) std::abort();
    return 0;
}

// libFuzzer target of the translated code's image readers: the input's first byte chooses the
// reader (its value modulo 3), the rest is the file it reads by name: a TIM image file through
// the image file load (header read, palette and pixels uploaded at the caller's places), the
// background picture (its pixels and palette at the background's fixed places, then the
// quads of both buffers), or a level image file (two VRAM rectangles, checked against the
// file's size). Whatever the file holds, nothing may be written past the heap's room, no host
// check may fail, and a file the reader refuses stops the game (here the stop returns).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_guest.h"
#include "fuzz/fuzz_options.h"

namespace {
constexpr uint32_t IMAGE_FILE_LOAD = 0x800128DCu, BACKGROUND_PICTURE = 0x80015648u;
constexpr uint32_t LEVEL_IMAGE_LOAD = 0x80024604u;
constexpr uint32_t DISPLAY_HOLD = 0x800117E0u, DISPLAY_RELEASE = 0x80011798u;
constexpr uint32_t NAME = 0x80090000u, RECORD = 0x80090040u;
constexpr uint32_t RECORD_SIZE = 36;
} // namespace

void fuzz_target_init(void) {
    fuzz_guest::install();
    // The display hold of the frame code is not the reader's business.
    functable_override(DISPLAY_HOLD, fuzz_guest::T_nothing);
    functable_override(DISPLAY_RELEASE, fuzz_guest::T_nothing);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size - 1 > fuzz_guest::HEAP_ROOM) return 0;
    fuzz_guest::fresh(data + 1, size - 1);
    SB(NAME, 'F');
    SB(NAME + 1, 0);
    for (uint32_t i = 0; i < RECORD_SIZE + 4; i++) SB(RECORD + i, 0x5A);
    switch (data[0] % 3) {
    case 0: {
        // Palette at (0, 480), pixels at (320, 0), 8-bit colour; the caller's stack words
        // follow the home slots of the frame guest_call opens.
        uint32_t sp = R[29] - 32;
        SW(sp + 16, 480);
        SW(sp + 20, 320);
        SW(sp + 24, 0);
        guest_call(IMAGE_FILE_LOAD, NAME, RECORD, 1, 0);
        if (LBU(RECORD + RECORD_SIZE) != 0x5A) std::abort(); // the record's end is kept
        break;
    }
    case 1:
        guest_call(BACKGROUND_PICTURE, NAME);
        break;
    case 2:
        guest_call(LEVEL_IMAGE_LOAD, NAME);
        break;
    }
    if (!fuzz_guest::guard_intact()) std::abort();
    if (fuzz_guest::st().opens != 1) std::abort();
    return 0;
}

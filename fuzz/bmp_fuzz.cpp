// libFuzzer target of the BMP reader of mod textures: the header check that bounds a
// picture before anything is decoded, then (for a header it accepts) the decode into RGBA,
// the way a texture file from a mod folder is read. A decoded picture has sides of 1..4096.
//
// The mutator now and then starts afresh from a mostly well-formed file (core or info
// header of several sizes, 1 to 32 bits a pixel, plain, run-length or bit-field data, a
// palette, top-down or bottom-up rows, a data offset now and then off), which the byte
// mutations then work on. No corpus is needed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_rng.h"
#include "runtime/gfx/bmp_image.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {
using rng = fuzz_rng;

void le(std::vector<uint8_t>& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) b.push_back((uint8_t)(v >> (8 * i)));
}

std::vector<uint8_t> fresh_file(rng& r) {
    static const uint32_t infos[] = {12, 40, 52, 56, 108, 124};
    static const uint32_t depths[] = {1, 4, 8, 16, 24, 32};
    const uint32_t info = infos[r.below(6)];
    const uint32_t bpp = depths[r.below(6)];
    const uint32_t w = 1 + r.below(40), h = 1 + r.below(40);
    const uint32_t compression = info == 12 ? 0 : r.below(4) == 0 ? r.below(4) : (bpp == 16 || bpp == 32) && r.below(2) ? 3 : 0;
    const uint32_t colours = bpp <= 8 ? (r.below(4) ? 1u << bpp : r.below(300)) : 0;
    const uint32_t entry = info == 12 ? 3 : 4;
    const uint32_t masks = compression == 3 && info == 40 ? 12 : 0;
    const uint32_t row = (w * bpp + 31) / 32 * 4;
    const uint32_t offset = 14 + info + masks + colours * entry;
    std::vector<uint8_t> b = {'B', 'M'};
    le(b, offset + row * h, 4);
    le(b, 0, 4);
    le(b, r.below(16) ? offset : r.next() % 4096, 4);
    le(b, info, 4);
    if (info == 12) {
        le(b, w, 2);
        le(b, h, 2);
        le(b, 1, 2);
        le(b, bpp, 2);
    } else {
        le(b, w, 4);
        le(b, r.below(4) ? h : (uint32_t)-(int32_t)h, 4);
        le(b, 1, 2);
        le(b, bpp, 2);
        le(b, compression, 4);
        le(b, row * h, 4);
        le(b, 2835, 4);
        le(b, 2835, 4);
        le(b, colours, 4);
        le(b, 0, 4);
        for (uint32_t i = 40; i < info; i++) b.push_back(i < 56 ? (uint8_t)r.next() : 0);
    }
    for (uint32_t i = 0; i < masks; i++) b.push_back((uint8_t)r.next());
    for (uint32_t i = 0; i < colours * entry; i++) b.push_back((uint8_t)r.next());
    const uint32_t pixels = r.below(8) ? row * h : r.below(row * h + 64);
    for (uint32_t i = 0; i < pixels; i++) b.push_back((uint8_t)r.next());
    return b;
}
} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
    rng r{seed | 1u};
    const bool bmp = size >= 2 && data[0] == 'B' && data[1] == 'M';
    if (!bmp || r.below(16) == 0) {
        std::vector<uint8_t> f = fresh_file(r);
        if (f.size() <= max_size) {
            std::memcpy(data, f.data(), f.size());
            return f.size();
        }
    }
    return LLVMFuzzerMutate(data, size, max_size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!bmp_image_header_ok(data, size)) return 0;
    int width = 0, height = 0;
    uint8_t* rgba = bmp_image_decode(data, size, &width, &height);
    if (rgba) {
        if (width < 1 || height < 1 || width > BMP_SIDE_MAX || height > BMP_SIDE_MAX) std::abort();
        // Every row was written: the last pixel byte is readable (the sanitizer checks it).
        const size_t bytes = (size_t)width * (size_t)height * 4;
        const volatile uint8_t last = rgba[bytes - 1];
        (void)last;
        std::free(rgba);
    }
    return 0;
}

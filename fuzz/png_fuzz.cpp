// libFuzzer target of the PNG reader: any bytes, as a file already in memory. A picture
// that loads is also halved, which reads every pixel of the result; one that does not says
// why.
//
// Random bytes almost never carry a right CRC-32 or Adler-32, so the mutator helps: most
// mutated inputs get their chunk CRCs repaired, and now and then the input is replaced by
// a fresh, mostly well-formed file (random size, colour type, palette, transparency, row
// filters, split image data, sometimes a wrong inflated size) that the byte mutations then
// start from. No corpus is needed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "fuzz/fuzz_rng.h"
#include "runtime/gfx/png_image.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

void put_be32(std::vector<uint8_t>& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back((uint8_t)(v >> s));
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put_be32(out, (uint32_t)data.size());
    size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, (uint32_t)crc32(0L, out.data() + at, (uInt)(4 + data.size())));
}

std::vector<uint8_t> fresh_file(fuzz_rng& r) {
    static const uint8_t colours[] = {0, 2, 3, 4, 6, 6, 3, 1};
    static const uint32_t channels[] = {1, 3, 1, 2, 4, 4, 1, 1};
    int pick = (int)r.below(8);
    uint8_t colour = colours[pick];
    uint32_t w = 1 + r.below(12), h = 1 + r.below(12);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    put_be32(ihdr, w);
    put_be32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, colour, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    uint32_t entries = 1 + r.below(256);
    if (colour == 3 || r.below(8) == 0) {
        std::vector<uint8_t> plte(3 * entries);
        for (uint8_t& b : plte) b = (uint8_t)r.next();
        chunk(out, "PLTE", plte);
    }
    if (r.below(4) == 0) {
        std::vector<uint8_t> trns(r.below(entries + 1));
        for (uint8_t& b : trns) b = (uint8_t)r.next();
        chunk(out, "tRNS", trns);
    }
    size_t raw_size = (size_t)h * (w * channels[pick] + 1);
    if (r.below(8) == 0) raw_size = raw_size + r.below(5) - (raw_size > 1 ? 2 : 0); // a few bytes off
    std::vector<uint8_t> raw(raw_size);
    for (size_t i = 0; i < raw_size; i++) raw[i] = (uint8_t)r.next();
    const size_t row = w * channels[pick] + 1;
    for (size_t y = 0; y * row < raw_size; y++)
        raw[y * row] = (uint8_t)r.below(r.below(16) ? 5 : 256);
    if (colour == 3)
        for (size_t i = 0; i < raw_size; i++)
            if (i % row) raw[i] = (uint8_t)(raw[i] % (entries + (r.below(64) == 0)));
    uLongf zn = compressBound((uLong)raw_size);
    std::vector<uint8_t> z(zn);
    compress2(z.data(), &zn, raw.data(), (uLong)raw_size, (int)r.below(10));
    z.resize(zn);
    size_t step = 1 + r.below((uint32_t)z.size());
    for (size_t at = 0; at < z.size(); at += step)
        chunk(out, "IDAT",
              std::vector<uint8_t>(z.begin() + at, z.begin() + (at + step < z.size() ? at + step
                                                                                      : z.size())));
    chunk(out, "IEND", {});
    return out;
}

// Recomputes the stored CRC of every chunk that lies wholly inside the data.
void repair_crcs(uint8_t* data, size_t size) {
    size_t pos = 8;
    while (pos <= size && size - pos >= 12) {
        uint32_t len = (uint32_t)data[pos] << 24 | (uint32_t)data[pos + 1] << 16 |
                       (uint32_t)data[pos + 2] << 8 | data[pos + 3];
        if ((uint64_t)len > (uint64_t)(size - pos - 12)) return;
        uint32_t crc = (uint32_t)crc32(0L, data + pos + 4, 4u + len);
        uint8_t* at = data + pos + 8 + len;
        at[0] = (uint8_t)(crc >> 24), at[1] = (uint8_t)(crc >> 16);
        at[2] = (uint8_t)(crc >> 8), at[3] = (uint8_t)crc;
        pos += 12 + (size_t)len;
    }
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
    fuzz_rng r{seed | 1u};
    bool png = size >= 8 && data[0] == 0x89 && data[1] == 'P';
    if (!png || r.below(16) == 0) {
        std::vector<uint8_t> f = fresh_file(r);
        if (f.size() <= max_size) {
            std::memcpy(data, f.data(), f.size());
            return f.size();
        }
    }
    size = LLVMFuzzerMutate(data, size, max_size);
    if (size >= 8 && r.below(8) != 0) repair_crcs(data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int width = 0, height = 0;
    const char* why = nullptr;
    uint8_t* pixels = png_image_decode_why(data, size, &width, &height, &why);
    if (!pixels && !why) std::abort(); // a failed read always says why
    if (pixels && why) std::abort();
    if (pixels) {
        if (width < 1 || height < 1 || width > PNG_SIDE_MAX || height > PNG_SIDE_MAX) std::abort();
        pixels = png_image_downscale_half(pixels, &width, &height);
        std::free(pixels);
    }
    return 0;
}

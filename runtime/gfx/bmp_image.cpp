// BMP pictures: the header check and the decode through SDL.
#include "runtime/gfx/bmp_image.h"

#include <SDL.h>
#include <cstdlib>
#include <cstring>

#include "runtime/core/byte_order.h"

namespace {

bool side_ok(int64_t side) { return side >= 1 && side <= BMP_SIDE_MAX; }
} // namespace

bool bmp_image_header_ok(const uint8_t* d, size_t size) {
    if (!d) return false;
    // 26 bytes are the 14-byte file header plus the 12-byte core header, so the reads below, up to
    // byte 25, stay inside the data.
    if (size < 26 || d[0] != 'B' || d[1] != 'M') return false;
    const uint32_t info = sk_le32(d + 14);
    int64_t w, h;
    if (info == 12) { // OS/2 core header: 16-bit sides
        w = sk_le16(d + 18);
        h = sk_le16(d + 20);
    } else if (info >= 40 && size >= 30) {
        w = (int32_t)sk_le32(d + 18);
        h = (int32_t)sk_le32(d + 22);
        // In 64 bits even a height of -2147483648 negates without overflow; side_ok then refuses
        // it.
        if (h < 0) h = -h; // top-down rows
    } else {
        return false;
    }
    return side_ok(w) && side_ok(h);
}

uint8_t* bmp_image_decode(const uint8_t* data, size_t size, int* width, int* height) {
    if (!data || !width || !height || size > (size_t)INT32_MAX) return nullptr;
    SDL_RWops* rw = SDL_RWFromConstMem(data, (int)size);
    if (!rw) return nullptr;
    // The 1 makes SDL close rw even when loading fails, so no path here frees it.
    SDL_Surface* s = SDL_LoadBMP_RW(rw, 1);
    if (!s) return nullptr;
    uint8_t* out = nullptr;
    SDL_Surface* rgba = nullptr;
    // Sides are checked again because nothing here calls bmp_image_header_ok; a refused picture
    // leaves rgba null and returns null.
    if (side_ok(s->w) && side_ok(s->h))
        rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    if (rgba && SDL_LockSurface(rgba) == 0) {
        const size_t row = (size_t)rgba->w * 4;
        out = (uint8_t*)std::malloc(row * (size_t)rgba->h);
        if (out) {
            // Row by row, since pitch may exceed the row's 4 * w bytes; the output has no padding.
            for (int y = 0; y < rgba->h; y++)
                std::memcpy(out + row * (size_t)y,
                            (const uint8_t*)rgba->pixels + (size_t)y * rgba->pitch, row);
            *width = rgba->w;
            *height = rgba->h;
        }
        SDL_UnlockSurface(rgba);
    }
    // SDL ignores a null surface, so a refused or failed conversion passes through here too.
    SDL_FreeSurface(rgba);
    SDL_FreeSurface(s);
    return out;
}

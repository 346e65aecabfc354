// PNG reading: chunk walk with CRC checks, the zlib stream inflated straight into the
// filtered image, the five row filters, then conversion to RGBA.
#include "runtime/gfx/png_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

#include "runtime/core/byte_order.h"
#include "runtime/platform/files.h"

namespace {

// Turns a PNG held in memory or in a file into a malloc'd buffer of 8-bit RGBA pixels, and can
// halve such a buffer. One decode shares a single png_work: read_chunks fills in the header,
// palette and joined IDAT bytes, inflate_image allocates the filtered rows, unfilter restores them
// in place and to_rgba builds the result. The order is fixed, since each step relies on what the
// one before has checked. A failing step returns false or null, and the reason left in the work
// reaches the caller through the _why functions.
constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// These values are compared directly with the colour type byte of the header, so they must stay as
// the PNG format numbers them.
enum png_colour : uint32_t {
    PNG_GREY = 0,
    PNG_RGB = 2,
    PNG_PALETTE = 3,
    PNG_GREY_ALPHA = 4,
    PNG_RGBA = 6,
};


// Chunk types carry no terminator, so exactly four bytes are compared.
bool type_is(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Everything one decode holds; freed together whatever step fails.
struct png_work {
    // RGBA entries. The colours come from PLTE and the alphas from tRNS, which may list fewer
    // entries than the palette has.
    uint8_t palette[256][4];
    uint32_t palette_count = 0;
    bool have_header = false;
    uint32_t width = 0, height = 0, colour = 0, channels = 0;
    // The data of the IDAT chunks joined in file order, because one zlib stream may be split
    // across them at any byte.
    uint8_t* idat = nullptr;
    size_t idat_size = 0, idat_cap = 0;
    // Each row is one filter byte followed by width * channels sample bytes.
    uint8_t* filtered = nullptr;
    size_t filtered_size = 0;
    // Points to a string literal, so it outlives the work and the caller must not free it.
    const char* why = "it is damaged"; // what failed, when a step fails
};

// A failed step says what: false with the reason kept.
bool fail(png_work& w, const char* why) {
    w.why = why;
    return false;
}

void work_free(png_work& w) {
    std::free(w.idat);
    std::free(w.filtered);
    w.idat = nullptr;
    w.filtered = nullptr;
}

// Fields are stored only after every check has passed, so have_header also means that the size,
// colour and channels are usable.
bool read_header(png_work& w, const uint8_t* d, uint32_t len) {
    if (len != 13) return fail(w, "it is damaged (its header chunk is not 13 bytes)");
    uint32_t width = sk_be32(d), height = sk_be32(d + 4);
    // This bound keeps later sizes small: 4096 RGBA pixels a side gives (4096 * 4 + 1) * 4096 =
    // 67112960 filtered bytes, which fits zlib's 32-bit counts.
    if (width < 1 || width > (uint32_t)PNG_SIDE_MAX || height < 1 || height > (uint32_t)PNG_SIDE_MAX)
        return fail(w, "its width or height is not 1 to 4096 pixels");
    if (d[8] == 16) return fail(w, "it has 16 bits per sample, and 8 are read");
    if (d[8] != 8) return fail(w, "it has fewer than 8 bits per sample, and 8 are read");
    if (d[12] != 0) return fail(w, "it is interlaced, and only plain rows are read");
    if (d[10] != 0 || d[11] != 0) return fail(w, "it is damaged (an unknown compression or filter method)");
    uint32_t channels = 0;
    switch (d[9]) {
    case PNG_GREY: channels = 1; break;
    case PNG_RGB: channels = 3; break;
    case PNG_PALETTE: channels = 1; break;
    case PNG_GREY_ALPHA: channels = 2; break;
    case PNG_RGBA: channels = 4; break;
    default: return fail(w, "it is damaged (an unknown colour type)");
    }
    w.width = width;
    w.height = height;
    w.colour = d[9];
    w.channels = channels;
    w.have_header = true;
    return true;
}

// The total stays at or below PNG_IDAT_MAX, so the subtraction in the first check cannot wrap.
bool append_idat(png_work& w, const uint8_t* d, uint32_t len) {
    if (len > PNG_IDAT_MAX - w.idat_size) return false;
    size_t need = w.idat_size + len;
    if (need > w.idat_cap) {
        // Capacity doubles from 64 KiB, so many small chunks cost few copies; a first chunk of
        // 100000 bytes gets 131072.
        size_t cap = w.idat_cap ? w.idat_cap : 65536;
        while (cap < need) cap *= 2;
        // On failure realloc leaves the old block alone and w.idat still points to it, so
        // work_free releases it.
        uint8_t* grown = (uint8_t*)std::realloc(w.idat, cap);
        if (!grown) return false;
        w.idat = grown;
        w.idat_cap = cap;
    }
    // An empty first chunk leaves w.idat null, and memcpy must not be given a null pointer.
    if (len) std::memcpy(w.idat + w.idat_size, d, len);
    w.idat_size = need;
    return true;
}

// Steps 2-5: the chunk walk up to and including IEND.
bool read_chunks(png_work& w, const uint8_t* file, size_t size) {
    if (std::memcmp(file, png_signature, 8) != 0) return fail(w, "it is not a PNG (no PNG signature)");
    size_t pos = 8;
    bool first = true;
    for (;;) {
        // Every chunk has at least its length, type and CRC inside the file.
        if (size - pos < 12) return fail(w, "it is cut short");
        uint32_t len = sk_be32(file + pos);
        const uint8_t* type = file + pos + 4;
        // Compared by subtraction, so a huge length cannot wrap past the check. It also keeps pos
        // at or below size for the next round.
        if ((uint64_t)len > (uint64_t)(size - pos - 12)) return fail(w, "it is cut short");
        const uint8_t* data = type + 4;
        uint32_t stored_crc = sk_be32(data + len);
        // The checksum covers the four type bytes and the data, but not the length field.
        uLong crc = crc32(0L, type, 4u + len);
        if ((uint32_t)crc != stored_crc) return fail(w, "it is damaged (a chunk's checksum differs)");
        // Length, type and CRC take 12 bytes, so a 13-byte header chunk at 8 moves pos to 33.
        pos += 12 + (size_t)len;

        if (type_is(type, "IHDR")) {
            if (!first) return fail(w, "it is damaged (its header is not the first chunk)");
            if (!read_header(w, data, len)) return false;
        } else if (type_is(type, "PLTE")) {
            // Three bytes an entry and at most 256 entries. The alpha bytes are left as they were
            // set before the walk.
            if (len % 3 != 0 || len > 768) return false;
            w.palette_count = len / 3;
            for (uint32_t i = 0; i < w.palette_count; i++) {
                w.palette[i][0] = data[3 * i];
                w.palette[i][1] = data[3 * i + 1];
                w.palette[i][2] = data[3 * i + 2];
            }
        } else if (type_is(type, "tRNS")) {
            // The palette has to come first, since its count limits how many alphas are accepted.
            // Entries past len keep alpha 255.
            if (!w.have_header || w.colour != PNG_PALETTE || len > w.palette_count) return false;
            for (uint32_t i = 0; i < len; i++) w.palette[i][3] = data[i];
        } else if (type_is(type, "IDAT")) {
            if (!w.have_header || !append_idat(w, data, len)) return false;
        } else if (type_is(type, "IEND")) {
            // Bytes after IEND are not looked at.
            if (len != 0 || w.idat_size == 0) return false;
            if (w.colour == PNG_PALETTE && w.palette_count == 0) return false;
            return true;
        } else if (!(type[0] & 0x20)) {
            // Bit 5 of the first type letter is clear for upper case, which marks a critical
            // chunk. A lower-case one such as gAMA is optional and is passed over once its
            // checksum matches.
            return fail(w, "it holds a chunk that must be read and is not known here");
        }
        first = false;
    }
}

// Steps 6-8: the zlib stream. The deflate data is inflated straight into the filtered
// image, which is exactly as large as the header says; a stream that would give more or
// less, or whose Adler-32 differs, fails.
bool inflate_image(png_work& w) {
    w.why = "it is damaged (its image data does not unpack to the picture's size)";
    const uint8_t* z = w.idat;
    size_t n = w.idat_size;
    // The stream needs two header bytes and a four-byte Adler-32 around the deflate data, so n - 6
    // below cannot wrap.
    if (n <= 5) return false;
    if ((z[0] & 0x0F) != 8 || (z[0] & 0x80)) return false; // deflate, window of 32 KiB or less
    // The two header bytes, read as a big-endian number, must be a multiple of 31: 0x78 0x9C is
    // 30876 = 31 * 996.
    if (((uint32_t)z[0] * 256 + z[1]) % 31 != 0) return false;
    if (z[1] & 0x20) return false; // preset dictionary
    uint32_t stored_adler = sk_be32(z + n - 4);

    // The extra byte is the row's filter type; an RGB image 2 pixels wide has rows of 7 bytes.
    size_t row = (size_t)w.width * w.channels + 1;
    w.filtered_size = row * w.height;
    w.filtered = (uint8_t*)std::malloc(w.filtered_size);
    if (!w.filtered) return false;

    z_stream s;
    std::memset(&s, 0, sizeof s);
    if (inflateInit2(&s, -MAX_WBITS) != Z_OK) return false; // raw deflate: we check the header
    s.next_in = const_cast<Bytef*>(z + 2);
    s.avail_in = (uInt)(n - 6); // IDAT is at most 64 MiB, well inside uInt
    s.next_out = w.filtered;
    s.avail_out = (uInt)w.filtered_size;
    // All the input and the whole output buffer are given at once, so one Z_FINISH call should
    // reach the end of the stream.
    int rc = inflate(&s, Z_FINISH);
    bool ok = false;
    if (rc == Z_STREAM_END) {
        ok = s.total_out == w.filtered_size;
    } else if (rc == Z_BUF_ERROR && s.avail_out == 0) {
        // The image is full but the stream has not ended: it may hold only its end-of-block
        // code, or more bytes than the image has room for. One spare byte tells.
        uint8_t spare;
        s.next_out = &spare;
        s.avail_out = 1;
        rc = inflate(&s, Z_FINISH);
        // The spare byte must still be unused: had the stream written to it, the image would be
        // larger than the header says.
        ok = rc == Z_STREAM_END && s.avail_out == 1;
    }
    inflateEnd(&s);
    if (!ok) return false;
    uLong adler = adler32(1L, w.filtered, (uInt)w.filtered_size);
    return (uint32_t)adler == stored_adler;
}

// Picks whichever of left, above and upper left is nearest to a + b - c. Ties go to a, then b, and
// that order must match the encoder's. For 10, 20, 15 the estimate is 15, the distances are 5, 5
// and 0, and c is returned.
uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
    int p = (int)a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// Step 9: rows are unfiltered in place; the row above the first is all zero.
bool unfilter(png_work& w) {
    w.why = "it is damaged (a row has an unknown filter)";
    const size_t stride = (size_t)w.width * w.channels;
    // Filters work on bytes but refer to the same channel of the pixel to the left, hence a
    // distance of one whole pixel.
    const size_t bpp = w.channels;
    const uint8_t* prev = nullptr;
    for (uint32_t y = 0; y < w.height; y++) {
        uint8_t* line = w.filtered + (size_t)y * (stride + 1);
        uint8_t filter = line[0];
        uint8_t* px = line + 1;
        switch (filter) {
        case 0: break;
        case 1:
            // Must run left to right, because px[i - bpp] has to be restored already. The first
            // pixel has nothing to its left and stays as it is.
            for (size_t i = bpp; i < stride; i++) px[i] = (uint8_t)(px[i] + px[i - bpp]);
            break;
        case 2:
            if (prev)
                for (size_t i = 0; i < stride; i++) px[i] = (uint8_t)(px[i] + prev[i]);
            break;
        case 3:
            for (size_t i = 0; i < stride; i++) {
                unsigned left = i >= bpp ? px[i - bpp] : 0;
                unsigned up = prev ? prev[i] : 0;
                // The sum is formed in unsigned, so its ninth bit survives the halving: 200 and
                // 101 give 150. Only the final addition wraps to a byte.
                px[i] = (uint8_t)(px[i] + ((left + up) >> 1));
            }
            break;
        case 4:
            for (size_t i = 0; i < stride; i++) {
                uint8_t left = i >= bpp ? px[i - bpp] : 0;
                uint8_t up = prev ? prev[i] : 0;
                uint8_t up_left = (prev && i >= bpp) ? prev[i - bpp] : 0;
                px[i] = (uint8_t)(px[i] + paeth(left, up, up_left));
            }
            break;
        default: return false;
        }
        // The next row needs this one's restored bytes, without its filter byte.
        prev = px;
    }
    return true;
}

// Step 10: the RGBA result.
uint8_t* to_rgba(const png_work& w) {
    const size_t count = (size_t)w.width * w.height;
    uint8_t* out = (uint8_t*)std::malloc(count * 4);
    if (!out) return nullptr;
    const size_t stride = (size_t)w.width * w.channels;
    uint8_t* o = out;
    for (uint32_t y = 0; y < w.height; y++) {
        const uint8_t* p = w.filtered + (size_t)y * (stride + 1) + 1;
        for (uint32_t x = 0; x < w.width; x++, o += 4) {
            switch (w.colour) {
            case PNG_GREY: o[0] = o[1] = o[2] = p[0], o[3] = 255; p += 1; break;
            case PNG_GREY_ALPHA: o[0] = o[1] = o[2] = p[0], o[3] = p[1]; p += 2; break;
            case PNG_RGB: o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = 255; p += 3; break;
            case PNG_RGBA: std::memcpy(o, p, 4); p += 4; break;
            case PNG_PALETTE:
                // Checked for each pixel, because an index can exceed a short palette; one such
                // pixel fails the whole decode.
                if (p[0] >= w.palette_count) {
                    std::free(out);
                    return nullptr;
                }
                std::memcpy(o, w.palette[p[0]], 4);
                p += 1;
                break;
            }
        }
    }
    return out;
}

} // namespace

// On success the caller owns the returned buffer and must free it. Width and height are written
// only then. A null argument returns null with no reason given.
uint8_t* png_image_decode_why(const uint8_t* data, size_t size, int* width, int* height, const char** why) {
    const char* unused = nullptr;
    if (!why) why = &unused;
    *why = nullptr;
    if (!data || !width || !height) return nullptr;
    if (size < PNG_FILE_MIN) {
        *why = "it is too short to be a PNG";
        return nullptr;
    }
    if (size > PNG_FILE_MAX) {
        *why = "it is larger than 64 MiB";
        return nullptr;
    }
    png_work w;
    // Opaque black to start with, so colours that tRNS does not cover come out with alpha 255.
    for (auto& e : w.palette) e[0] = e[1] = e[2] = 0, e[3] = 255;
    uint8_t* out = nullptr;
    if (read_chunks(w, data, size) && inflate_image(w) && unfilter(w)) {
        // Set before the call because to_rgba takes the work as const and cannot record a reason
        // itself.
        w.why = "it is damaged (a pixel names a colour past its palette)";
        out = to_rgba(w);
    }
    work_free(w);
    if (out) {
        *width = (int)w.width;
        *height = (int)w.height;
    } else {
        *why = w.why;
    }
    return out;
}

uint8_t* png_image_decode(const uint8_t* data, size_t size, int* width, int* height) {
    return png_image_decode_why(data, size, width, height, nullptr);
}

uint8_t* png_image_load(const char* path, int* width, int* height) {
    return png_image_load_why(path, width, height, nullptr);
}

// A null argument or a file that does not open returns null with the reason left null; later
// failures set one.
uint8_t* png_image_load_why(const char* path, int* width, int* height, const char** why) {
    const char* unused = nullptr;
    if (!why) why = &unused;
    *why = nullptr;
    if (!path || !width || !height) return nullptr;
    FILE* f = platform_files_open(path);
    if (!f) return nullptr;
    uint8_t* file = nullptr;
    // Stays -1 if seeking fails, which ends in the "cannot be read" reason below.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    // The size is checked before allocating, so an oversized file is refused without being read.
    bool ok = size >= (long)PNG_FILE_MIN && size <= (long)PNG_FILE_MAX &&
              std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        file = (uint8_t*)std::malloc((size_t)size);
        ok = file && std::fread(file, 1, (size_t)size, f) == (size_t)size;
    }
    std::fclose(f);
    uint8_t* out = nullptr;
    if (ok)
        out = png_image_decode_why(file, (size_t)size, width, height, why);
    else
        *why = size > (long)PNG_FILE_MAX ? "it is larger than 64 MiB"
               : size >= 0 && size < (long)PNG_FILE_MIN ? "it is too short to be a PNG"
                                                        : "it cannot be read";
    // The decoded image is a separate allocation, so the file's bytes can go whether or not
    // decoding worked.
    std::free(file);
    return out;
}

int png_image_exists(const char* path) {
    if (!path) return 0;
    return platform_files_probe(path) == PLATFORM_FILE_OK ? 1 : 0;
}

// Takes over pixels when it succeeds: the old buffer is freed and the new one returned. If a side
// is under 4 or memory runs out, the same pointer comes back with the sizes unchanged, so callers
// must go on with the returned pointer.
uint8_t* png_image_downscale_half(uint8_t* pixels, int* width, int* height) {
    if (!pixels || !width || !height) return pixels;
    const int w = *width, h = *height;
    if (w == 0 || w < 4 || h < 4) return pixels;
    // An odd last column or row is dropped: 5 pixels become 2.
    const int nw = w / 2, nh = h / 2;
    uint8_t* out = (uint8_t*)std::malloc((size_t)nw * nh * 4);
    if (!out) return pixels;
    for (int y = 0; y < nh; y++) {
        const uint8_t* r0 = pixels + (size_t)(2 * y) * w * 4;
        const uint8_t* r1 = r0 + (size_t)w * 4;
        uint8_t* o = out + (size_t)y * nw * 4;
        for (int x = 0; x < nw; x++)
            for (int c = 0; c < 4; c++) {
                // The same channel of a 2 by 2 block; source pixels 2x and 2x + 1 start at bytes
                // 8x and 8x + 4.
                unsigned sum = r0[8 * x + c] + r0[8 * x + 4 + c] + r1[8 * x + c] + r1[8 * x + 4 + c];
                // Adding 2 rounds to nearest: 1, 2, 2, 2 sum to 7 and give 2. Four times 255 gives
                // 1022 >> 2 = 255, so the result fits a byte.
                o[4 * x + c] = (uint8_t)((sum + 2) >> 2);
            }
    }
    std::free(pixels);
    *width = nw;
    *height = nh;
    return out;
}

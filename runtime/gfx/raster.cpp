// The software rasteriser. A triangle is walked row by row: each edge gives a bound on the
// column, a fixed-point multiple of 1 / the edge's height that is exact where it matters and
// steps by one addition a row, so a row's span is known without testing a pixel. Along a span
// the attribute numerators a0 E0 + a1 E1 + a2 E2 grow by a constant; they are kept as
// fixed-point multiples of 1 / A that are exact over their whole range, so each quotient is a
// shift. The loops are specialised per texture depth, colour mode (untextured, raw texels,
// modulated texels), shading, semi-transparency mode, page wrapping and whether the mask check
// and the texture window apply ("plain" kernels leave both out), and do only the work their
// pixels need.
#include "runtime/gfx/raster.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#define SK_RASTER_VECTOR 1
#else
#define SK_RASTER_VECTOR 0
#endif

namespace {
constexpr uint32_t VW = (uint32_t)GPU_VRAM_WIDTH;

// Colour modes of the pixel step.
// TEX_PREMODULATED: palette texels of a flat colour, read from the primitive's palette that
// was modulated once (premodulated_palette).
enum : int { UNTEXTURED = 0, TEX_RAW = 1, TEX_MODULATED = 2, TEX_PREMODULATED = 3 };

// Modulation by a colour component c: min(31, (c x texel component) >> 7), by c and component.
struct modulation_table {
    uint8_t by[256][32];
};
constexpr modulation_table make_modulation_table() {
    modulation_table m{};
    for (int c = 0; c < 256; c++)
        for (int t = 0; t < 32; t++)
            m.by[c][t] = (uint8_t)((c * t) >> 7 > 31 ? 31 : (c * t) >> 7);
    return m;
}
constexpr modulation_table modulation = make_modulation_table();

// What the pixel step of one primitive needs, worked out once per primitive.
struct pix_ctx {
    uint16_t* vram;
    const uint16_t* clut; // palette row
    uint32_t clutx;
    uint32_t ptpx, ptpy;               // texture page
    const uint16_t* page;              // its first texel, when the page does not wrap
    const uint16_t* palette;           // the first palette entry, when the palette does not wrap
    bool wraps;                        // the page or the palette wraps at a VRAM edge
    bool plain;                        // no check-mask and, for texels, no texture window
    uint32_t u_and, u_or, v_and, v_or; // the texture window, results kept to 8 bits
    uint32_t check;                    // 0x8000 with check-mask: such pixels keep their value
    uint32_t set;                      // 0x8000 with set-mask
    int32_t r, g, b;                   // flat colour
    const uint8_t* mod;                // its modulation: rows of red, green and blue
    uint32_t flat;                     // flat colour as an untextured pixel
    const uint32_t* premodulated;      // the modulated palette, for TEX_PREMODULATED
};

[[gnu::always_inline]] inline pix_ctx make_ctx(uint16_t* vram, const raster_state& s,
                                               const gpu_draw_vertex& colour) {
    pix_ctx c;
    c.vram = vram;
    c.clut = vram + ((uint32_t)s.cluty & 0x1FF) * VW;
    c.clutx = (uint32_t)s.clutx;
    c.ptpx = (uint32_t)s.ptpx;
    c.ptpy = (uint32_t)s.ptpy;
    // the texels of a page lie within 256 rows and 64, 128 or 256 columns of its origin, the
    // entries of a palette within 16 or 256 columns
    const int32_t columns = s.pdepth == 0 ? 64 : s.pdepth == 1 ? 128 : 256;
    const int32_t entries = s.pdepth == 0 ? 16 : s.pdepth == 1 ? 256 : 0;
    // (a negative origin compares as a large unsigned one)
    const bool page_inside = (uint32_t)s.ptpx <= (uint32_t)(GPU_VRAM_WIDTH - columns) &&
                             (uint32_t)s.ptpy <= (uint32_t)(GPU_VRAM_HEIGHT - 256);
    const bool palette_inside =
        entries == 0 || ((uint32_t)s.clutx <= (uint32_t)(GPU_VRAM_WIDTH - entries) &&
                         (uint32_t)s.cluty < (uint32_t)GPU_VRAM_HEIGHT);
    c.wraps = !page_inside || !palette_inside;
    c.page = c.wraps ? vram : vram + (uint32_t)s.ptpy * VW + (uint32_t)s.ptpx;
    c.palette = c.wraps || entries == 0 ? vram : vram + (uint32_t)s.cluty * VW + (uint32_t)s.clutx;
    c.u_and = ~(uint32_t)(s.win_mask_x * 8) & 0xFF;
    c.u_or = (uint32_t)((s.win_off_x & s.win_mask_x) * 8) & 0xFF;
    c.v_and = ~(uint32_t)(s.win_mask_y * 8) & 0xFF;
    c.v_or = (uint32_t)((s.win_off_y & s.win_mask_y) * 8) & 0xFF;
    c.check = s.check_mask ? 0x8000u : 0u;
    c.set = s.set_mask ? 0x8000u : 0u;
    // (an offset without a mask moves nothing)
    c.plain = !c.check && (!s.tex_on || (c.u_and == 0xFF && c.v_and == 0xFF));
    c.r = colour.r;
    c.g = colour.g;
    c.b = colour.b;
    c.mod = nullptr;
    c.premodulated = nullptr;
    c.flat = (uint32_t)((colour.r >> 3) & 31) | (uint32_t)((colour.g >> 3) & 31) << 5 |
             (uint32_t)((colour.b >> 3) & 31) << 10;
    return c;
}

// The modulation table rows of one flat colour, next to each other.
struct flat_modulation {
    uint8_t rows[3][32];
};
inline const uint8_t* make_flat_modulation(flat_modulation& m, const gpu_draw_vertex& colour) {
    std::memcpy(m.rows[0], modulation.by[colour.r & 0xFF], 32);
    std::memcpy(m.rows[1], modulation.by[colour.g & 0xFF], 32);
    std::memcpy(m.rows[2], modulation.by[colour.b & 0xFF], 32);
    return m.rows[0];
}
[[gnu::always_inline]] inline uint32_t modulate_flat(const pix_ctx& c, uint32_t t) {
    return (uint32_t)c.mod[t & 31] | (uint32_t)c.mod[32 + ((t >> 5) & 31)] << 5 |
           (uint32_t)c.mod[64 + ((t >> 10) & 31)] << 10;
}

// A flat colour's palette, modulated once for the primitive: entry i is 0 for a transparent
// texel, else PREMODULATED_DRAWN | the pixel it draws opaque (its modulated colour, bit 15 of
// the texel and the set-mask bit), with PREMODULATED_BLENDS where the texel's bit 15 makes a
// semi-transparent primitive blend it. A palette of 256 entries
// costs about as much as modulating as many texels one by one, so it is made only for
// primitives that cover more pixels than that (premodulation_pays).
struct premodulated_palette {
    uint32_t e[256];
};
// A primitive that draws over its own palette row reads each entry as its earlier pixels
// left it, so it keeps modulating texel by texel.
constexpr int64_t PREMODULATE_8BIT_PIXELS = 256;
inline bool premodulation_pays(const raster_state& s, int64_t pixels, int64_t y0, int64_t y1) {
    const int64_t palette_row = s.cluty & 0x1FF;
    const bool own_row = y1 - y0 >= GPU_VRAM_HEIGHT - 1 || ((palette_row - y0) & 0x1FF) <= y1 - y0;
    return !own_row && (s.pdepth == 0 || (s.pdepth == 1 && pixels >= PREMODULATE_8BIT_PIXELS));
}
constexpr uint32_t PREMODULATED_DRAWN = 0x10000u, PREMODULATED_BLENDS = 0x20000u;
inline uint32_t premodulated_entry(uint32_t t, uint32_t r, uint32_t g, uint32_t b, uint32_t set) {
    const uint32_t fr = std::min((r * (t & 31)) >> 7, 31u);
    const uint32_t fg = std::min((g * ((t >> 5) & 31)) >> 7, 31u);
    const uint32_t fb = std::min((b * ((t >> 10) & 31)) >> 7, 31u);
    const uint32_t blends = (t & 0x8000u) != 0 ? PREMODULATED_BLENDS : 0u;
    return t == 0 ? 0 : PREMODULATED_DRAWN | blends | (t & 0x8000u) | set | fr | fg << 5 | fb << 10;
}
// The last palette modulated, kept with the entries and the colour it was made from: the two
// triangles of a quad, and the primitives of one model after another, mostly share both. A
// modulated palette depends on nothing else, so when the entries and the colour are those
// kept, the kept one is what modulating them now would give.
struct premodulation_cache {
    uint32_t key = 0; // what the palette was made from (premodulation_key); 0: nothing kept
    uint16_t raw[256] = {};
    premodulated_palette p;
};
premodulation_cache last_premodulated;

// The count of entries (16 or 256), the set-mask bit and the colour, one word, never 0.
inline uint32_t premodulation_key(uint32_t entries, uint32_t set, uint32_t r, uint32_t g,
                                  uint32_t b) {
    return (entries == 16 ? 1u : 2u) << 24 | (set != 0) << 26 | r << 16 | g << 8 | b;
}

// The palette of the entries at row, modulated into the cache.
const uint32_t* premodulate_anew(const uint16_t* row, uint32_t entries, uint32_t set, uint32_t r,
                                 uint32_t g, uint32_t b) {
    premodulation_cache& k = last_premodulated;
    for (uint32_t i = 0; i < entries; i++) k.p.e[i] = premodulated_entry(row[i], r, g, b, set);
    std::memcpy(k.raw, row, entries * 2);
    k.key = premodulation_key(entries, set, r, g, b);
    return k.p.e;
}

[[gnu::always_inline]] inline const uint32_t* premodulate(const pix_ctx& c, int32_t pdepth) {
    const uint32_t entries = pdepth == 0 ? 16 : 256;
    const uint32_t r = (uint32_t)c.r & 0xFF, g = (uint32_t)c.g & 0xFF, b = (uint32_t)c.b & 0xFF;
    // the entries, in one stretch of the row unless the palette wraps at its right edge
    uint16_t gathered[256];
    const uint16_t* row = c.clut + c.clutx;
    if (c.clutx + entries > VW) {
        for (uint32_t i = 0; i < entries; i++) gathered[i] = c.clut[(c.clutx + i) & 0x3FF];
        row = gathered;
    }
    const premodulation_cache& k = last_premodulated;
    const bool kept =
        k.key == premodulation_key(entries, c.set, r, g, b) &&
        (entries == 16 ? std::memcmp(k.raw, row, 32) == 0 : std::memcmp(k.raw, row, 512) == 0);
    return kept ? k.p.e : premodulate_anew(row, entries, c.set, r, g, b);
}

// Kernel selection. Kinds: 0 untextured; then 4-bit, 8-bit and 15-bit texels, each raw and
// modulated; then 4-bit and 8-bit premodulated. Blends: opaque, then semi-transparency modes
// 0..3. Every table of kernels is indexed alike,
// (((kind x BLENDS + blend) x 2 + shaded) x 2 + wraps) x 2 + plain; a kernel that has no use
// for a part of the index (raw texels take no colour, untextured pixels read no page, lines
// and single pixels are never plain) ignores it.
constexpr int KINDS = 9;
constexpr int BLENDS = 5;
constexpr size_t KERNELS = KINDS * BLENDS * 8;

struct kernel_key {
    int depth; // 0 untextured, 4, 8 or 15
    int mode;  // UNTEXTURED, TEX_RAW, TEX_MODULATED or TEX_PREMODULATED
    int blend; // -1 opaque, else the semi-transparency mode
    bool shaded, wraps;
    bool plain; // no check-mask and no texture window (pix_ctx::plain)
};
constexpr kernel_key key_of(size_t i) {
    const int kind = (int)(i / (BLENDS * 8));
    kernel_key k{};
    k.depth = kind == 0 ? 0 : kind <= 2 || kind == 7 ? 4 : kind <= 4 || kind == 8 ? 8 : 15;
    k.mode = kind == 0 ? UNTEXTURED : kind >= 7 ? TEX_PREMODULATED : (kind & 1) ? TEX_RAW
                                                                               : TEX_MODULATED;
    k.blend = (int)(i / 8 % BLENDS) - 1;
    k.shaded = (i / 4 % 2) != 0 && k.mode != TEX_RAW && k.mode != TEX_PREMODULATED;
    k.wraps = (i / 2 % 2) != 0 && k.depth != 0;
    k.plain = (i % 2) != 0;
    return k;
}

// modulated_identity: the colour is flat 128, 128, 128, which leaves every texel unchanged;
// premodulated: the primitive's palette was modulated (flat colour, 4- or 8-bit texels).
[[gnu::always_inline]] inline size_t kernel_index(const raster_state& s, bool modulated_identity,
                                                  bool shaded, bool wraps,
                                                  bool premodulated = false, bool plain = false) {
    int kind = 0;
    if (s.tex_on) {
        kind = s.pdepth == 0 ? 1 : s.pdepth == 1 ? 3 : 5;
        if (!s.raw && !modulated_identity) kind++;
        if (premodulated) kind = s.pdepth == 0 ? 7 : 8;
    }
    const int blend = s.semi ? (s.pabr & 3) + 1 : 0;
    return (size_t)((((kind * BLENDS + blend) * 2 + shaded) * 2 + wraps) * 2 + plain);
}

// Eight pixels side by side, stored as one 16-byte vector (a GCC and Clang vector type).
typedef uint16_t pixels8 __attribute__((vector_size(16)));

// n pixels from d set to p, 64, then 8, then 4 at a time: a plain loop of 16-bit stores is
// not widened by the compiler at this optimisation level.
inline void fill_pixels(uint16_t* d, int32_t n, uint16_t p) {
    if (n <= 0) return;
    const uint64_t p4 = (uint64_t)p * 0x0001000100010001ull;
    const pixels8 p8 = {p, p, p, p, p, p, p, p};
    for (int32_t k = n >> 6; k > 0; k--, d += 64) {
        std::memcpy(d, &p8, 16);
        std::memcpy(d + 8, &p8, 16);
        std::memcpy(d + 16, &p8, 16);
        std::memcpy(d + 24, &p8, 16);
        std::memcpy(d + 32, &p8, 16);
        std::memcpy(d + 40, &p8, 16);
        std::memcpy(d + 48, &p8, 16);
        std::memcpy(d + 56, &p8, 16);
    }
    for (int32_t k = (n >> 3) & 7; k > 0; k--, d += 8) std::memcpy(d, &p8, 16);
    if (n & 4) {
        std::memcpy(d, &p4, 8);
        d += 4;
    }
    for (int32_t k = n & 3; k > 0; k--) *d++ = p;
}

// ---------------------------------------------------------------------------
// Semi-transparency on whole 15-bit pixels, each 5-bit component limited to 0..31; T is
// uint32_t for one pixel or uint64_t for four side by side (no step carries out of a pixel).
template <class T> constexpr T lanes(uint32_t v) {
    return (T)(sizeof(T) == 8 ? v * 0x0001000100010001ull : v);
}

template <class T> inline T add_limited(T b, T f) {
    // the top bit of each component's carry-free average is that component's carry
    const T carries = ((b & f) + (((b ^ f) & lanes<T>(0x7BDE)) >> 1)) & lanes<T>(0x4210);
    return (b + f - (carries << 1)) | ((carries << 1) - (carries >> 4));
}

// b is the destination, f the new colour; both without bit 15.
template <int B, class T = uint32_t> inline T blend(T b, T f) {
    if constexpr (B == 0)
        return (b & f) + (((b ^ f) & lanes<T>(0x7BDE)) >> 1);
    else if constexpr (B == 1)
        return add_limited(b, f);
    else if constexpr (B == 2) // 31 - min(31, 31 - b + f)
        return ~add_limited<T>(~b & lanes<T>(0x7FFF), f) & lanes<T>(0x7FFF);
    else
        return add_limited(b, (f >> 2) & lanes<T>(0x1CE7));
}

// A semi-transparent span of one colour f (without bit 15), four pixels at a time.
template <int B> void blend_span(const pix_ctx& c, uint16_t* d, int32_t n, uint32_t f) {
    const uint64_t f4 = lanes<uint64_t>(f), set4 = lanes<uint64_t>(c.set);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t dst;
        std::memcpy(&dst, d + i, 8);
        uint64_t out = blend<B, uint64_t>(dst & lanes<uint64_t>(0x7FFF), f4) | set4;
        if (c.check) {
            // pixels with bit 15 set keep their value
            const uint64_t keep = ((dst >> 15) & lanes<uint64_t>(1)) * 0xFFFF;
            out = (out & ~keep) | (dst & keep);
        }
        std::memcpy(d + i, &out, 8);
    }
    for (; i < n; i++) {
        const uint32_t dst = d[i];
        if (!(dst & c.check)) d[i] = (uint16_t)(blend<B>(dst & 0x7FFFu, f) | c.set);
    }
}

// A modulated texel from the table rows of its colour's three components.
inline uint32_t modulate_by(uint32_t t, const uint8_t* mr, const uint8_t* mg, const uint8_t* mb) {
    return (uint32_t)mr[t & 31] | (uint32_t)mg[(t >> 5) & 31] << 5 |
           (uint32_t)mb[(t >> 10) & 31] << 10;
}

inline uint32_t modulate(uint32_t t, int32_t r, int32_t g, int32_t b) {
    int32_t fr = (r * (int32_t)(t & 31)) >> 7;
    int32_t fg = (g * (int32_t)((t >> 5) & 31)) >> 7;
    int32_t fb = (b * (int32_t)((t >> 10) & 31)) >> 7;
    fr = fr > 31 ? 31 : fr;
    fg = fg > 31 ? 31 : fg;
    fb = fb > 31 ? 31 : fb;
    return (uint32_t)fr | (uint32_t)fg << 5 | (uint32_t)fb << 10;
}

// The texel at windowed coordinates uu, vv (0..255). Without wrapping, the page and the
// palette are plain arrays; otherwise every column and row is taken modulo VRAM's.
template <int Depth, bool Wrap>
[[gnu::always_inline]] inline uint32_t texel(const pix_ctx& c, uint32_t uu, uint32_t vv) {
    if constexpr (!Wrap) {
        const uint16_t* row = c.page + vv * VW;
        if constexpr (Depth == 4)
            return c.palette[(row[uu >> 2] >> ((uu & 3) * 4)) & 0xF];
        else if constexpr (Depth == 8)
            return c.palette[(row[uu >> 1] >> ((uu & 1) * 8)) & 0xFF];
        else
            return row[uu];
    } else {
        const uint16_t* row = c.vram + ((c.ptpy + vv) & 0x1FF) * VW;
        if constexpr (Depth == 4) {
            uint32_t word = row[(c.ptpx + (uu >> 2)) & 0x3FF];
            return c.clut[(c.clutx + ((word >> ((uu & 3) * 4)) & 0xF)) & 0x3FF];
        } else if constexpr (Depth == 8) {
            uint32_t word = row[(c.ptpx + (uu >> 1)) & 0x3FF];
            return c.clut[(c.clutx + ((word >> ((uu & 1) * 8)) & 0xFF)) & 0x3FF];
        } else {
            return row[(c.ptpx + uu) & 0x3FF];
        }
    }
}

// The texel of a kernel's mode: premodulated palette entries, else the texel itself.
template <int Depth, int Mode, bool Wrap>
[[gnu::always_inline]] inline uint32_t fetch(const pix_ctx& c, uint32_t uu, uint32_t vv) {
    if constexpr (Mode == TEX_PREMODULATED && Depth != 15) {
        const uint16_t* row = Wrap ? c.vram + ((c.ptpy + vv) & 0x1FF) * VW : c.page + vv * VW;
        const uint32_t column = Depth == 4 ? uu >> 2 : uu >> 1;
        const uint32_t word = Wrap ? row[(c.ptpx + column) & 0x3FF] : row[column];
        return c.premodulated[Depth == 4 ? (word >> ((uu & 3) * 4)) & 0xF
                                         : (word >> ((uu & 1) * 8)) & 0xFF];
    } else {
        return texel<Depth, Wrap>(c, uu, vv);
    }
}

// The pixel step of an untextured colour f; Plain: without check-mask.
template <int B, bool Plain = false>
inline void put_colour(const pix_ctx& c, uint16_t* d, uint32_t f) {
    if constexpr (B < 0) {
        if (!Plain && c.check && (*d & 0x8000u)) return; // an opaque pixel reads nothing else
    } else {
        uint32_t dst = *d;
        if (!Plain && (dst & c.check)) return;
        f = blend<B>(dst & 0x7FFFu, f);
    }
    *d = (uint16_t)(f | c.set);
}

// A span of the flat untextured colour: a plain fill when opaque and unmasked.
template <int B> inline void flat_span(const pix_ctx& c, uint16_t* d, int32_t n) {
    if constexpr (B >= 0) {
        blend_span<B>(c, d, n, c.flat);
    } else if (!c.check) {
        fill_pixels(d, n, (uint16_t)(c.flat | c.set));
    } else {
        for (int32_t i = 0; i < n; i++)
            put_colour<B>(c, d + i, c.flat);
    }
}

// The pixel step of texel t; 0 is transparent, and only texels with bit 15 blend.
// mod(t) gives the modulated colour of a texel. Plain: without check-mask.
template <int Mode, int B, bool Plain = false, class Modulate>
[[gnu::always_inline]] inline void put_texel(const pix_ctx& c, uint16_t* d, uint32_t t,
                                             Modulate&& mod) {
    if (t == 0) return;
    if (!Plain && c.check && (*d & 0x8000u)) return;
    if constexpr (Mode == TEX_PREMODULATED) {
        // the entry is the pixel drawn opaque
        if constexpr (B >= 0) {
            if (t & PREMODULATED_BLENDS) {
                *d = (uint16_t)(blend<B>(*d & 0x7FFFu, t & 0x7FFFu) | (t & 0x8000u));
                return;
            }
        }
        *d = (uint16_t)t;
        return;
    }
    uint32_t f;
    if constexpr (Mode == TEX_RAW)
        f = t & 0x7FFFu;
    else
        f = mod(t);
    if constexpr (B >= 0) {
        if (t & 0x8000u) f = blend<B>(*d & 0x7FFFu, f);
    }
    *d = (uint16_t)(f | (t & 0x8000u) | c.set);
}

// ---------------------------------------------------------------------------
// Triangles.
//
// Attributes: inside a triangle every numerator N = a0 E0 + a1 E1 + a2 E2 lies in 0..255 A,
// and every drawn triangle has A <= GPU_DRAW_SPAN's 1023 x 511 < 2^19. With
// m = ceil(2^48 / A) = (2^48 + e) / A, 0 <= e < A, N m / 2^48 exceeds N / A by
// N e / (A 2^48) < 255 A / 2^48 < 1 / A, so floor(N m / 2^48) = floor(N / A): the quotient is
// the top of the fixed-point value F = N m, and F (below 2^56) steps by a constant along a
// span, exactly. F >> 48 is that quotient itself, 0..255, at every pixel drawn.
constexpr int FIX = 48;
static_assert((int64_t)GPU_DRAW_SPAN.x * GPU_DRAW_SPAN.y < (1 << 19));
// The edge functions of a drawn triangle's box fit 32 bits (raster_tri's edges, below).
static_assert(2 * (int64_t)GPU_DRAW_SPAN.x * GPU_DRAW_SPAN.y <= INT32_MAX);

// A fixed-point attribute: F at the first column of the box on the first row, its steps.
struct attr_plane {
    uint64_t row, dx, dy;
};
struct tri_planes {
    attr_plane u, v, r, g, b;
};

// A bound on the column (relative to the box's first column) from one edge: floor(P / div)
// for a numerator P that changes by a constant from row to row and a divisor 1..511 (the
// edge's height, at most GPU_DRAW_SPAN.y). It is held as X = P m with
// m = ceil(2^32 / div) = (2^32 + e) / div, 0 <= e < div, and the bound is the top half of X.
// For P >= 0, P m / 2^32 exceeds P / div by P e / (div 2^32); |P| < 2^21 (raster_tri) gives
// P e < 2^32, so the excess stays below 1 / div and floor(X / 2^32) = floor(P / div). For
// P < 0 both are negative, which is all a bound below 0 tells: a lower bound is raised to
// column 0, an upper bound below 0 leaves the row empty. X steps by the exact dP m, so row
// after row is one addition.
struct edge_bound {
    int64_t x, dx;
    int32_t q() const { return (int32_t)(x >> 32); }
};
constexpr int32_t EDGE_DIVISORS = GPU_DRAW_SPAN.y;
constexpr int64_t EDGE_NUMERATORS = (int64_t)1 << 21;
static_assert(2 * (int64_t)GPU_DRAW_SPAN.x * GPU_DRAW_SPAN.y + EDGE_DIVISORS < EDGE_NUMERATORS);
static_assert(EDGE_NUMERATORS * EDGE_DIVISORS < ((int64_t)1 << 32));
struct edge_reciprocals {
    int64_t m[EDGE_DIVISORS + 1];
};
constexpr edge_reciprocals make_edge_reciprocals() {
    edge_reciprocals r{};
    for (int64_t d = 1; d <= EDGE_DIVISORS; d++) r.m[d] = (((int64_t)1 << 32) + d - 1) / d;
    return r;
}
constexpr edge_reciprocals edge_reciprocal = make_edge_reciprocals();

// ceil(2^48 / area) for 0 < area < 2^20, exactly: the double quotient is within one of it.
// (Signed conversions: every value is below 2^50, and a double holds it exactly.)
[[gnu::always_inline]] inline uint64_t fixed_reciprocal(int64_t area) {
    const int64_t n = ((int64_t)1 << 48) + area - 1;
    int64_t q = (int64_t)((double)n / (double)area);
    if (q * area > n) q--;
    if ((q + 1) * area <= n) q++;
    return (uint64_t)q;
}

// The attributes at the first column of the box on the current row.
struct tri_attrs {
    uint64_t u, v, r, g, b;
};
// The attributes at the first pixel of a run.
struct run_start {
    uint64_t fu, fv, fr, fg, fb;
};

// The texture coordinates of fixed-point attributes inside the window; a plain kernel has no
// window, and the quotients are 0..255 already.
template <bool Plain>
[[gnu::always_inline]] inline uint32_t window_u(const pix_ctx& c, uint64_t f) {
    return Plain ? (uint32_t)(f >> FIX) : ((uint32_t)(f >> FIX) & c.u_and) | c.u_or;
}
template <bool Plain>
[[gnu::always_inline]] inline uint32_t window_v(const pix_ctx& c, uint64_t f) {
    return Plain ? (uint32_t)(f >> FIX) : ((uint32_t)(f >> FIX) & c.v_and) | c.v_or;
}

// The texel of a plain kernel on a page that does not wrap, straight from the fixed-point
// coordinates: with no window the quotients fu >> FIX and fv >> FIX are the coordinates, and
// the texel's place in its page word (a shift of 0, 4, 8 or 12 bits for 4-bit texels, 0 or 8
// for 8-bit ones) is taken from the two bits below them: what fetch<Depth, Mode, false> reads.
template <int Depth, int Mode>
[[gnu::always_inline]] inline uint32_t fetch_plain(const pix_ctx& c, uint64_t fu, uint64_t fv) {
    const uint16_t* row = c.page + (uint32_t)(fv >> FIX) * VW;
    if constexpr (Depth == 15) {
        return row[(uint32_t)(fu >> FIX)];
    } else {
        const uint32_t* entries = Mode == TEX_PREMODULATED ? c.premodulated : nullptr;
        if constexpr (Depth == 4) {
            const uint32_t word = row[(uint32_t)(fu >> (FIX + 2))];
            const uint32_t index = (word >> ((uint32_t)(fu >> (FIX - 2)) & 12)) & 0xF;
            return Mode == TEX_PREMODULATED ? entries[index] : c.palette[index];
        } else {
            const uint32_t word = row[(uint32_t)(fu >> (FIX + 1))];
            const uint32_t index = (word >> ((uint32_t)(fu >> (FIX - 3)) & 8)) & 0xFF;
            return Mode == TEX_PREMODULATED ? entries[index] : c.palette[index];
        }
    }
}

// Pixels of one run of a span, inside one VRAM row.
template <int Depth, int Mode, int B, bool Shaded, bool Wrap, bool Plain>
[[gnu::always_inline]] inline void tri_run(const pix_ctx& c, uint16_t* d, int32_t n,
                                           const run_start& st, const tri_planes& p) {
    if constexpr (Depth == 0 && !Shaded) {
        if constexpr (Plain && B < 0)
            fill_pixels(d, n, (uint16_t)(c.flat | c.set));
        else
            flat_span<B>(c, d, n);
    } else if constexpr (Depth == 0) {
        // the quotient is below 256, so its top five bits are F >> (FIX + 3)
        uint64_t fr = st.fr, fg = st.fg, fb = st.fb;
        const uint64_t dr = p.r.dx, dg = p.g.dx, db = p.b.dx;
        for (int32_t i = 0; i < n; i++) {
            uint32_t f = (uint32_t)(fr >> (FIX + 3)) | (uint32_t)(fg >> (FIX + 3)) << 5 |
                         (uint32_t)(fb >> (FIX + 3)) << 10;
            put_colour<B, Plain>(c, d + i, f);
            fr += dr;
            fg += dg;
            fb += db;
        }
    } else {
        uint64_t fu = st.fu, fv = st.fv, fr = st.fr, fg = st.fg, fb = st.fb;
        const uint64_t du = p.u.dx, dv = p.v.dx;
        for (int32_t i = 0; i < n; i++) {
            uint32_t t;
            if constexpr (Plain && !Wrap)
                t = fetch_plain<Depth, Mode>(c, fu, fv);
            else
                t = fetch<Depth, Mode, Wrap>(c, window_u<Plain>(c, fu), window_v<Plain>(c, fv));
            if constexpr (Shaded) {
                put_texel<Mode, B, Plain>(c, d + i, t, [fr, fg, fb](uint32_t x) {
                    return modulate_by(x, modulation.by[(fr >> FIX) & 0xFF],
                                       modulation.by[(fg >> FIX) & 0xFF],
                                       modulation.by[(fb >> FIX) & 0xFF]);
                });
                fr += p.r.dx;
                fg += p.g.dx;
                fb += p.b.dx;
            } else {
                put_texel<Mode, B, Plain>(c, d + i, t,
                                          [&c](uint32_t x) { return modulate_flat(c, x); });
            }
            fu += du;
            fv += dv;
        }
    }
}

// A row's span: columns lo..lo+n-1 relative to the box's first column, none when n is 0.
struct tri_span {
    int32_t lo, n;
};

// The spans of `rows` rows from out on, between a bound from below and one from above, within
// columns 0..w; returns the pixels they hold. With vectors, four rows a step: each bound's X
// for two rows a vector of two 64-bit lanes, the bounds their top halves, the four rows' spans
// made at once. A last step past `rows` writes up to three spans more (out has room for them:
// the caller's later rows write theirs after, or nobody reads them) and counts none of them.
[[gnu::always_inline]] inline uint32_t span_rows(tri_span* out, int32_t rows, edge_bound lower,
                                                 edge_bound upper, int32_t w) {
#if SK_RASTER_VECTOR
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1), last = _mm_set1_epi32(w);
    const __m128i lower_step = _mm_set1_epi64x(4 * lower.dx), upper_step = _mm_set1_epi64x(4 * upper.dx);
    __m128i lower01 = _mm_set_epi64x(lower.x + lower.dx, lower.x);
    __m128i lower23 = _mm_set_epi64x(lower.x + 3 * lower.dx, lower.x + 2 * lower.dx);
    __m128i upper01 = _mm_set_epi64x(upper.x + upper.dx, upper.x);
    __m128i upper23 = _mm_set_epi64x(upper.x + 3 * upper.dx, upper.x + 2 * upper.dx);
    __m128i left = _mm_sub_epi32(_mm_set1_epi32(rows), _mm_set_epi32(3, 2, 1, 0)); // > 0: a row of out's
    __m128i count = zero;
    for (int32_t i = 0; i < rows; i += 4) {
        const __m128i lq = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(lower01), _mm_castsi128_ps(lower23), _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i uq = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(upper01), _mm_castsi128_ps(upper23), _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i lo = _mm_and_si128(lq, _mm_cmpgt_epi32(lq, zero));
        const __m128i past = _mm_cmpgt_epi32(uq, last);
        const __m128i hi = _mm_or_si128(_mm_and_si128(past, last), _mm_andnot_si128(past, uq));
        __m128i n = _mm_add_epi32(_mm_sub_epi32(hi, lo), one);
        n = _mm_and_si128(n, _mm_cmpgt_epi32(n, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi32(lo, n));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 2), _mm_unpackhi_epi32(lo, n));
        count = _mm_add_epi32(count, _mm_and_si128(n, _mm_cmpgt_epi32(left, zero)));
        left = _mm_sub_epi32(left, _mm_set1_epi32(4));
        lower01 = _mm_add_epi64(lower01, lower_step);
        lower23 = _mm_add_epi64(lower23, lower_step);
        upper01 = _mm_add_epi64(upper01, upper_step);
        upper23 = _mm_add_epi64(upper23, upper_step);
    }
    count = _mm_add_epi32(count, _mm_shuffle_epi32(count, _MM_SHUFFLE(1, 0, 3, 2)));
    count = _mm_add_epi32(count, _mm_shuffle_epi32(count, _MM_SHUFFLE(2, 3, 0, 1)));
    return (uint32_t)_mm_cvtsi128_si32(count);
#else
    uint32_t count = 0;
    for (int32_t i = 0; i < rows; i++) {
        const int32_t lo = std::max((int32_t)(lower.x >> 32), 0);
        const int32_t hi = std::min((int32_t)(upper.x >> 32), w);
        lower.x += lower.dx;
        upper.x += upper.dx;
        const int32_t n = std::max(hi - lo + 1, 0);
        out[i] = tri_span{lo, n};
        count += (uint32_t)n;
    }
    return count;
#endif
}

// The pixels of a triangle's spans, rows y0..y0+rows-1 from column x0. Inside VRAM (Inside) a
// row is the next one below, and a span never reaches past VRAM's right edge; otherwise rows
// wrap at VRAM's bottom and a span is cut into runs at its right edge.
template <int Depth, int Mode, int B, bool Shaded, bool Wrap, bool Plain, bool Inside>
[[gnu::always_inline]] inline void tri_rows(const pix_ctx& c, const tri_span* spans, int32_t rows,
                                            int32_t x0, int32_t y0, const tri_planes& p) {
    constexpr bool textured = Depth != 0;
    tri_attrs at{};
    if constexpr (textured) {
        at.u = p.u.row;
        at.v = p.v.row;
    }
    if constexpr (Shaded) {
        at.r = p.r.row;
        at.g = p.g.row;
        at.b = p.b.row;
    }
    uint16_t* row = Inside ? c.vram + (uint32_t)y0 * VW + (uint32_t)x0 : nullptr;
    for (int32_t i = 0; i < rows; i++) {
        const tri_span sp = spans[i];
        if (sp.n > 0) {
            run_start st{};
            if constexpr (textured) {
                st.fu = at.u + p.u.dx * (uint64_t)sp.lo;
                st.fv = at.v + p.v.dx * (uint64_t)sp.lo;
            }
            if constexpr (Shaded) {
                st.fr = at.r + p.r.dx * (uint64_t)sp.lo;
                st.fg = at.g + p.g.dx * (uint64_t)sp.lo;
                st.fb = at.b + p.b.dx * (uint64_t)sp.lo;
            }
            if constexpr (Inside) {
                tri_run<Depth, Mode, B, Shaded, Wrap, Plain>(c, row + sp.lo, sp.n, st, p);
            } else {
                uint16_t* line = c.vram + (uint32_t)((y0 + i) & 0x1FF) * VW;
                for (int32_t from = sp.lo, left = sp.n; left > 0;) {
                    const uint32_t xs = (uint32_t)(x0 + from) & 0x3FF;
                    const int32_t run = std::min(left, (int32_t)(VW - xs));
                    tri_run<Depth, Mode, B, Shaded, Wrap, Plain>(c, line + xs, run, st, p);
                    from += run;
                    left -= run;
                    if constexpr (textured) {
                        st.fu += p.u.dx * (uint64_t)run;
                        st.fv += p.v.dx * (uint64_t)run;
                    }
                    if constexpr (Shaded) {
                        st.fr += p.r.dx * (uint64_t)run;
                        st.fg += p.g.dx * (uint64_t)run;
                        st.fb += p.b.dx * (uint64_t)run;
                    }
                }
            }
        }
        if constexpr (Inside) row += VW;
        if constexpr (textured) {
            at.u += p.u.dy;
            at.v += p.v.dy;
        }
        if constexpr (Shaded) {
            at.r += p.r.dy;
            at.g += p.g.dy;
            at.b += p.b.dy;
        }
    }
}

// The pixels of the spans of rows y0..y0+rows-1; inside: the box lies inside VRAM.
template <int Depth, int Mode, int B, bool Shaded, bool Wrap, bool Plain>
void tri_kernel(const pix_ctx& ctx, const tri_span* spans, int32_t rows, int32_t x0, int32_t y0,
                bool inside, const tri_planes& planes) {
    // The loops work on local copies of the context and the planes, which stores to VRAM
    // cannot change.
    const pix_ctx c = ctx;
    tri_planes p;
    if constexpr (Depth != 0) {
        p.u = planes.u;
        p.v = planes.v;
    }
    if constexpr (Shaded) {
        p.r = planes.r;
        p.g = planes.g;
        p.b = planes.b;
    }
    if (inside)
        tri_rows<Depth, Mode, B, Shaded, Wrap, Plain, true>(c, spans, rows, x0, y0, p);
    else
        tri_rows<Depth, Mode, B, Shaded, Wrap, Plain, false>(c, spans, rows, x0, y0, p);
}

using tri_kernel_fn = void (*)(const pix_ctx& c, const tri_span* spans, int32_t rows, int32_t x0,
                               int32_t y0, bool inside, const tri_planes& p);

template <size_t I> constexpr tri_kernel_fn tri_kernel_at() {
    constexpr kernel_key k = key_of(I);
    return &tri_kernel<k.depth, k.mode, k.blend, k.shaded, k.wraps, k.plain>;
}
template <size_t... I>
constexpr std::array<tri_kernel_fn, sizeof...(I)> make_tri_kernels(std::index_sequence<I...>) {
    return {{tri_kernel_at<I>()...}};
}
constexpr auto tri_kernels = make_tri_kernels(std::make_index_sequence<KERNELS>{});

// An edge function E = ea X + eb Y + ec0 with (X, Y) relative to the box's first column and
// row, for the edge from e to f; a pixel is inside it when E >= t (0 on an edge that keeps its
// pixels: one that runs upward, or horizontally toward larger x; else 1).
struct tri_edge {
    int32_t ea, eb, ec0, t;
};
[[gnu::always_inline]] inline tri_edge make_edge(const gpu_draw_vertex& e, const gpu_draw_vertex& f,
                                                 int32_t x0, int32_t y0) {
    const int32_t dx = f.x - e.x, dy = f.y - e.y;
    return tri_edge{-dy, dx, dx * (y0 - e.y) - (x0 - e.x) * dy,
                    (dy < 0 || (dy == 0 && dx > 0)) ? 0 : 1};
}
// On row Y, ea > 0 bounds X from below, X >= ceil((t - E(0, Y)) / ea), and ea < 0 from above,
// X <= floor((E(0, Y) - t) / -ea).
[[gnu::always_inline]] inline edge_bound lower_bound_at(const tri_edge& e, int32_t row) {
    const int64_t m = edge_reciprocal.m[e.ea];
    return edge_bound{(int64_t)(e.t - (e.eb * row + e.ec0) + e.ea - 1) * m, (int64_t)-e.eb * m};
}
[[gnu::always_inline]] inline edge_bound upper_bound_at(const tri_edge& e, int32_t row) {
    const int64_t m = edge_reciprocal.m[-e.ea];
    return edge_bound{(int64_t)(e.eb * row + e.ec0 - e.t) * m, (int64_t)e.eb * m};
}
// The middle vertex's row takes every edge: lo and hi narrowed by one, a horizontal edge
// keeping or dropping the row.
[[gnu::always_inline]] inline void narrow(const tri_edge& e, int32_t row, int32_t& lo,
                                          int32_t& hi) {
    if (e.ea > 0)
        lo = std::max(lo, lower_bound_at(e, row).q());
    else if (e.ea < 0)
        hi = std::min(hi, upper_bound_at(e, row).q());
    else if (e.eb * row + e.ec0 < e.t)
        lo = hi + 1;
}

// The fixed-point plane of the attribute whose vertex values are w0..w2, from the edge
// functions: the three add up to A everywhere, so sum(wk Ek) = w2 A + (w0 - w2) E0 + (w1 - w2) E1.
[[gnu::always_inline]] inline attr_plane make_plane(int32_t w0, int32_t w1, int32_t w2,
                                                    const tri_edge& e0, const tri_edge& e1,
                                                    int64_t area, uint64_t m) {
    const int64_t d0 = (int64_t)w0 - w2, d1 = (int64_t)w1 - w2;
    const int64_t dx = d0 * e0.ea + d1 * e1.ea;
    const int64_t dy = d0 * e0.eb + d1 * e1.eb;
    const int64_t n0 = (int64_t)w2 * area + d0 * e0.ec0 + d1 * e1.ec0;
    return attr_plane{(uint64_t)n0 * m, (uint64_t)dx * m, (uint64_t)dy * m};
}
} // namespace

uint32_t raster_tri(uint16_t* vram, const raster_state& s, const gpu_draw_vertex& a,
                    const gpu_draw_vertex& b, const gpu_draw_vertex& c, int shaded) {
    // p0, p1, p2 wound so that A > 0, then turned so that p0 is the first of the top vertices
    // (turning keeps the winding and the three edges)
    const gpu_draw_vertex *p0 = &a, *p1 = &b, *p2 = &c;
    int64_t area = (int64_t)(c.y - a.y) * (b.x - a.x) - (int64_t)(b.y - a.y) * (c.x - a.x);
    if (area == 0) return 0;
    if (area < 0) {
        std::swap(p1, p2);
        area = -area;
    }
    // (pairwise: the initializer-list forms walk an array in memory)
    const int32_t minx = std::min(a.x, std::min(b.x, c.x)),
                  maxx = std::max(a.x, std::max(b.x, c.x));
    const int32_t miny = std::min(a.y, std::min(b.y, c.y)),
                  maxy = std::max(a.y, std::max(b.y, c.y));
    // two vertices farther apart than the largest span drawn: nothing
    if ((int64_t)maxx - minx > GPU_DRAW_SPAN.x || (int64_t)maxy - miny > GPU_DRAW_SPAN.y) return 0;
    const int32_t x0 = std::max(minx, s.left);
    const int32_t y0 = std::max(miny, s.top);
    const int32_t x1 = std::min(maxx, s.right);
    const int32_t y1 = std::min(maxy, s.bottom);
    if (x0 > x1 || y0 > y1) return 0;
    const int32_t w = x1 - x0; // the box's columns x0..x0+w and rows y0..y1
    const bool inside_vram = x0 >= 0 && x1 < GPU_VRAM_WIDTH && y0 >= 0 && y1 < GPU_VRAM_HEIGHT;
    if (p1->y == miny && p0->y != miny) {
        const gpu_draw_vertex* t = p0;
        p0 = p1;
        p1 = p2;
        p2 = t;
    } else if (p2->y == miny && p0->y != miny) {
        const gpu_draw_vertex* t = p0;
        p0 = p2;
        p2 = p1;
        p1 = t;
    }

    // Edge k is the edge opposite pk, E0 from p1 to p2, E1 from p2 to p0, E2 from p0 to p1.
    // Inside the box |Ek| <= 2 x 1023 x 511 (GPU_DRAW_SPAN), so 32 bits hold every value,
    // and every bound's numerator is below EDGE_NUMERATORS.
    const tri_edge e0 = make_edge(*p1, *p2, x0, y0);
    const tri_edge e1 = make_edge(*p2, *p0, x0, y0);
    const tri_edge e2 = make_edge(*p0, *p1, x0, y0);
    // Rows above the middle vertex lie between the two edges of the top vertex p0, E1 on the
    // left and E2 on the right; rows below it between those of the bottom vertex: E0 on the
    // left and E2 on the right when that is p1, E1 and E0 when it is p2. The third edge cannot
    // cut into them. The middle vertex's row takes all three edges.
    const int32_t ymid = a.y + b.y + c.y - miny - maxy;
    tri_span spans[GPU_VRAM_HEIGHT + 3]; // (span_rows may write three past the last row)
    uint32_t count = 0;
    const int32_t top_rows = std::min(y1, ymid - 1) - y0 + 1;
    if (top_rows > 0)
        count += span_rows(spans, top_rows, lower_bound_at(e1, 0), upper_bound_at(e2, 0), w);
    if (ymid >= y0 && ymid <= y1) {
        const int32_t row = ymid - y0;
        int32_t lo = 0, hi = w;
        narrow(e0, row, lo, hi);
        narrow(e1, row, lo, hi);
        narrow(e2, row, lo, hi);
        const int32_t n = std::max(hi - lo + 1, 0);
        spans[row] = tri_span{lo, n};
        count += (uint32_t)n;
    }
    const int32_t bottom_row = std::max(y0, ymid + 1) - y0;
    if (bottom_row <= y1 - y0) {
        const bool p1_bottom = p1->y > p2->y;
        count += span_rows(spans + bottom_row, y1 - y0 + 1 - bottom_row,
                           lower_bound_at(p1_bottom ? e0 : e1, bottom_row),
                           upper_bound_at(p1_bottom ? e2 : e0, bottom_row), w);
    }
    if (count == 0) return 0;

    const bool textured = s.tex_on != 0;
    // Shading between three equal colours is the flat colour: the three edge functions add up
    // to A at every pixel, so each numerator is the colour times A.
    if (shaded && a.r == b.r && a.r == c.r && a.g == b.g && a.g == c.g && a.b == b.b && a.b == c.b)
        shaded = 0;
    const bool colours = shaded && !(textured && s.raw);
    // a flat triangle has the colour of its first vertex as given
    const bool identity = textured && !shaded && a.r == 128 && a.g == 128 && a.b == 128;
    tri_planes planes; // the kernels read only the planes they use
    if (textured || colours) {
        const uint64_t m = fixed_reciprocal(area);
        if (textured) {
            planes.u = make_plane(p0->u, p1->u, p2->u, e0, e1, area, m);
            planes.v = make_plane(p0->v, p1->v, p2->v, e0, e1, area, m);
        }
        if (colours) {
            planes.r = make_plane(p0->r, p1->r, p2->r, e0, e1, area, m);
            planes.g = make_plane(p0->g, p1->g, p2->g, e0, e1, area, m);
            planes.b = make_plane(p0->b, p1->b, p2->b, e0, e1, area, m);
        }
    }
    pix_ctx ctx = make_ctx(vram, s, a);
    flat_modulation fm;
    bool premodulated = false;
    if (textured && !s.raw && !identity && !shaded) {
        if (premodulation_pays(s, area / 2, y0, y1)) {
            ctx.premodulated = premodulate(ctx, s.pdepth);
            premodulated = true;
        } else {
            ctx.mod = make_flat_modulation(fm, a);
        }
    }
    tri_kernels[kernel_index(s, identity, colours, ctx.wraps, premodulated, ctx.plain)](
        ctx, spans, y1 - y0 + 1, x0, y0, inside_vram, planes);
    return count;
}

// ---------------------------------------------------------------------------
// Rectangles: flat colour, texture coordinates stepping by one texel per pixel.
namespace {
// Plain: no check-mask and no texture window, so a coordinate is kept to 8 bits alone.
template <int Depth, int Mode, int B, bool Wrap, bool Plain>
inline void rect_pixels(const pix_ctx& c, uint16_t* d, int32_t n, uint32_t u, uint32_t v) {
    if constexpr (Depth == 0) {
        if constexpr (Plain && B < 0)
            fill_pixels(d, n, (uint16_t)(c.flat | c.set));
        else
            flat_span<B>(c, d, n);
    } else {
        const uint32_t vv = Plain ? v & 0xFF : (v & c.v_and) | c.v_or;
        for (int32_t i = 0; i < n; i++) {
            const uint32_t uu = u + (uint32_t)i;
            uint32_t t =
                fetch<Depth, Mode, Wrap>(c, Plain ? uu & 0xFF : (uu & c.u_and) | c.u_or, vv);
            put_texel<Mode, B, Plain>(c, d + i, t,
                                      [&c](uint32_t x) { return modulate_flat(c, x); });
        }
    }
}

// Rows y0..y1, columns x0..x0+n-1, texture coordinates (u0, v0) at (x0, y0).
template <int Depth, int Mode, int B, bool Wrap, bool Plain>
void rect_kernel(const pix_ctx& ctx, int64_t x0, int64_t n, int64_t y0, int64_t y1, uint32_t u0,
                 uint32_t v0) {
    const pix_ctx c = ctx; // a local copy: stores to VRAM cannot change it
    for (int64_t y = y0; y <= y1; y++) {
        uint16_t* row = c.vram + ((uint32_t)y & 0x1FF) * VW;
        const uint32_t v = v0 + (uint32_t)(y - y0);
        uint32_t u = u0;
        // runs that stop at the VRAM's right edge; one run unless the area leaves VRAM
        int64_t x = x0, left = n;
        while (left > 0) {
            uint32_t xs = (uint32_t)x & 0x3FF;
            int32_t run = (int32_t)std::min<int64_t>(left, (int64_t)(VW - xs));
            rect_pixels<Depth, Mode, B, Wrap, Plain>(c, row + xs, run, u, v);
            u += (uint32_t)run;
            x += run;
            left -= run;
        }
    }
}

using rect_kernel_fn = void (*)(const pix_ctx& c, int64_t x0, int64_t n, int64_t y0, int64_t y1,
                                uint32_t u0, uint32_t v0);
template <size_t I> constexpr rect_kernel_fn rect_kernel_at() {
    constexpr kernel_key k = key_of(I);
    return &rect_kernel<k.depth, k.mode, k.blend, k.wraps, k.plain>;
}
template <size_t... I>
constexpr std::array<rect_kernel_fn, sizeof...(I)> make_rect_kernels(std::index_sequence<I...>) {
    return {{rect_kernel_at<I>()...}};
}
constexpr auto rect_kernels = make_rect_kernels(std::make_index_sequence<KERNELS>{});
} // namespace

uint32_t raster_rect(uint16_t* vram, const raster_state& s, const gpu_draw_vertex& at, int32_t w,
                     int32_t h) {
    const int64_t x0 = std::max<int64_t>(at.x, s.left);
    const int64_t x1 = std::min<int64_t>((int64_t)at.x + w - 1, s.right);
    const int64_t y0 = std::max<int64_t>(at.y, s.top);
    const int64_t y1 = std::min<int64_t>((int64_t)at.y + h - 1, s.bottom);
    if (x0 > x1 || y0 > y1) return 0;
    const bool identity = at.r == 128 && at.g == 128 && at.b == 128;
    pix_ctx ctx = make_ctx(vram, s, at);
    flat_modulation fm;
    bool premodulated = false;
    const int64_t n = x1 - x0 + 1;
    if (s.tex_on && !s.raw && !identity) {
        if (premodulation_pays(s, n * (y1 - y0 + 1), y0, y1)) {
            ctx.premodulated = premodulate(ctx, s.pdepth);
            premodulated = true;
        } else {
            ctx.mod = make_flat_modulation(fm, at);
        }
    }
    rect_kernels[kernel_index(s, identity, false, ctx.wraps, premodulated, ctx.plain)](
        ctx, x0, n, y0, y1, (uint32_t)(at.u + (x0 - at.x)), (uint32_t)(at.v + (y0 - at.y)));
    return (uint32_t)(n * (y1 - y0 + 1));
}

// ---------------------------------------------------------------------------
// Lines and single pixels.
namespace {
// The integer part of d * l / n, truncated toward zero, stepped exactly for l = l0, l0 + 1, ...
struct line_step {
    int64_t q, rem, dq, drem, n;
    bool negative;
    void start(int64_t d, int64_t steps, int64_t l0) {
        negative = d < 0;
        const int64_t mag = negative ? -d : d;
        n = steps;
        dq = mag / n;
        drem = mag % n;
        q = mag * l0 / n;
        rem = mag * l0 % n;
    }
    int64_t value() const { return negative ? -q : q; }
    void next() {
        rem += drem;
        const int64_t carry = rem >= n;
        q += dq + carry;
        rem -= n & -carry;
    }
};

template <int Depth, int Mode, int B>
inline void put_any(const pix_ctx& c, int32_t x, int32_t y, int32_t r, int32_t g, int32_t b,
                    int32_t u, int32_t v) {
    uint16_t* d = c.vram + (uint32_t)(y & 0x1FF) * VW + (uint32_t)(x & 0x3FF);
    if constexpr (Depth == 0) {
        put_colour<B>(c, d,
                      (uint32_t)((r >> 3) & 31) | (uint32_t)((g >> 3) & 31) << 5 |
                          (uint32_t)((b >> 3) & 31) << 10);
    } else {
        uint32_t t = texel<Depth, true>(c, ((uint32_t)u & c.u_and) | c.u_or,
                                        ((uint32_t)v & c.v_and) | c.v_or);
        put_texel<Mode, B>(c, d, t, [r, g, b](uint32_t x) { return modulate(x, r, g, b); });
    }
}

using line_fn = uint32_t (*)(const pix_ctx& c, const raster_state& s, const gpu_draw_vertex& a,
                             const gpu_draw_vertex& b);

// Steps l = 0..n: the major axis (the one that moves n pixels) moves one pixel a step, so the
// steps inside the draw area along it are known at once; the minor axis and the colours step
// by their exact quotients.
template <int Depth, int Mode, int B, bool Shaded>
uint32_t line_walk(const pix_ctx& ctx, const raster_state& s, const gpu_draw_vertex& a,
                   const gpu_draw_vertex& b) {
    const pix_ctx c = ctx; // a local copy: stores to VRAM cannot change it
    const int64_t dx = (int64_t)b.x - a.x, dy = (int64_t)b.y - a.y;
    const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    if (n == 0) {
        if (a.x < s.left || a.x > s.right || a.y < s.top || a.y > s.bottom) return 0;
        put_any<Depth, Mode, B>(c, a.x, a.y, a.r, a.g, a.b, 0, 0);
        return 1;
    }
    const bool xmajor = std::llabs(dx) == n;
    const int64_t major0 = xmajor ? a.x : a.y, minor0 = xmajor ? a.y : a.x;
    const int64_t dir = (xmajor ? dx : dy) > 0 ? 1 : -1;
    const int64_t major_lo = xmajor ? s.left : s.top, major_hi = xmajor ? s.right : s.bottom;
    const int64_t minor_lo = xmajor ? s.top : s.left, minor_hi = xmajor ? s.bottom : s.right;
    int64_t l0 = dir > 0 ? major_lo - major0 : major0 - major_hi;
    int64_t l1 = dir > 0 ? major_hi - major0 : major0 - major_lo;
    l0 = std::max<int64_t>(l0, 0);
    l1 = std::min(l1, n);
    if (l0 > l1) return 0;
    line_step minor, sr, sg, sb;
    minor.start(xmajor ? dy : dx, n, l0);
    if constexpr (Shaded) {
        sr.start((int64_t)b.r - a.r, n, l0);
        sg.start((int64_t)b.g - a.g, n, l0);
        sb.start((int64_t)b.b - a.b, n, l0);
    }
    int64_t major = major0 + dir * l0;
    uint32_t count = 0;
    for (int64_t l = l0; l <= l1; l++) {
        const int64_t m = minor0 + minor.value();
        if (m >= minor_lo && m <= minor_hi) {
            const int32_t x = (int32_t)(xmajor ? major : m), y = (int32_t)(xmajor ? m : major);
            if constexpr (Shaded)
                put_any<Depth, Mode, B>(c, x, y, (int32_t)(a.r + sr.value()),
                                        (int32_t)(a.g + sg.value()), (int32_t)(a.b + sb.value()), 0,
                                        0);
            else
                put_any<Depth, Mode, B>(c, x, y, a.r, a.g, a.b, 0, 0);
            count++;
        }
        major += dir;
        minor.next();
        if constexpr (Shaded) {
            sr.next();
            sg.next();
            sb.next();
        }
    }
    return count;
}

template <size_t I> constexpr line_fn line_walk_at() {
    constexpr kernel_key k = key_of(I);
    return &line_walk<k.depth, k.mode, k.blend, k.shaded>;
}
template <size_t... I>
constexpr std::array<line_fn, sizeof...(I)> make_lines(std::index_sequence<I...>) {
    return {{line_walk_at<I>()...}};
}
constexpr auto line_walks = make_lines(std::make_index_sequence<KERNELS>{});

using plot_fn = void (*)(const pix_ctx& c, int32_t x, int32_t y, int32_t r, int32_t g, int32_t b,
                         int32_t u, int32_t v);
template <size_t I> constexpr plot_fn plot_at() {
    constexpr kernel_key k = key_of(I);
    return &put_any<k.depth, k.mode, k.blend>;
}
template <size_t... I>
constexpr std::array<plot_fn, sizeof...(I)> make_plots(std::index_sequence<I...>) {
    return {{plot_at<I>()...}};
}
constexpr auto plots = make_plots(std::make_index_sequence<KERNELS>{});
} // namespace

uint32_t raster_line(uint16_t* vram, const raster_state& s, const gpu_draw_vertex& a,
                     const gpu_draw_vertex& b, int shaded) {
    const pix_ctx ctx = make_ctx(vram, s, a);
    return line_walks[kernel_index(s, false, shaded != 0, false)](ctx, s, a, b);
}

uint32_t raster_plot(uint16_t* vram, const raster_state& s, int32_t x, int32_t y, int32_t r,
                     int32_t g, int32_t b, int32_t u, int32_t v) {
    gpu_draw_vertex colour{};
    const pix_ctx ctx = make_ctx(vram, s, colour);
    plots[kernel_index(s, false, false, true)](ctx, x, y, r, g, b, u, v);
    return 1;
}

void raster_fill(uint16_t* vram, int32_t x, int32_t y, int32_t w, int32_t h, uint16_t pixel) {
    if (w <= 0 || h <= 0) return;
    const uint32_t xs = (uint32_t)x & 0x3FF;
    // columns up to the VRAM's right edge, then the rest from column 0
    const int32_t first = std::min(w, (int32_t)(VW - xs));
    const int32_t rest = std::min(w - first, (int32_t)VW);
    for (int32_t row = 0; row < h; row++) {
        uint16_t* d = vram + ((uint32_t)(y + row) & 0x1FF) * VW;
        fill_pixels(d + xs, first, pixel);
        fill_pixels(d, rest, pixel);
    }
}

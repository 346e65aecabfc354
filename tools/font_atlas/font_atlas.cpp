// Makes the PC side's fonts at build time from the DejaVu fonts that Debian packages, with
// FreeType:
//   - the HD font atlas (1024 x 864 RGBA PNG): white glyphs with a dark outline, straight
//     alpha, laid out on a grid of font units four atlas pixels wide;
//   - a C++ source with the atlas layout (hd_font_rects_actnfnt, hd_font_centers) and the
//     8 x 16 bitmap font of the overlay pictures (font8x16), declared by
//     runtime/shell/font_tables.h.
// The output depends only on the font files and this program: the same inputs give the same
// bytes on every run.
//
//   font_atlas --hd-font DejaVuSans-Bold.ttf --overlay-font DejaVuSansMono-Bold.ttf
//              --png out/DejaVu_HD.png --tables out/font_tables.cpp
#include <ft2build.h>
#include FT_FREETYPE_H
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr int ATLAS_W = 1024, ATLAS_H = 864;
constexpr int UNIT = 4;                  // atlas pixels per font unit
constexpr int LINE = 21;                 // font units of a line (every box's height)
constexpr int LINE_PX = LINE * UNIT;     // 84
constexpr int CENTRE_DROP = 64;          // atlas pixels from a box's top to its centre
constexpr int ROWS = ATLAS_H / LINE_PX;  // 10 lines of boxes
constexpr int GAP = 1;                   // font units between boxes on a line
constexpr int OUTLINE = 3;               // outline radius in atlas pixels
constexpr int OUTLINE_ALPHA = 200;       // outline opacity of 255
constexpr int LARGEST_SIZE = 96, SMALLEST_SIZE = 32; // pixel sizes tried, largest first
constexpr int CELL_W = 8, CELL_H = 16;   // the overlay font
constexpr int OVERLAY_INK = 110;         // coverage from which an overlay pixel is set

struct glyph_image {
    int left, top;     // bitmap offset from the pen origin (top: rows above the baseline)
    int width, rows;
    int advance;       // pixels
    std::vector<uint8_t> coverage; // width x rows, 0..255
};

struct layout_entry {
    int w = 0, h = 0, left = 0, right = 0, top = 0, bottom = 0, cx = 0, cy = 0;
};

[[noreturn]] void fail(const char* what, const char* detail = "") {
    std::fprintf(stderr, "font_atlas: %s%s\n", what, detail);
    std::exit(1);
}

// The characters that get a glyph of their own; lower-case letters that have a capital in
// Latin-1 share the capital's entry (both callers draw capitals only).
int capital_of(int c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 224 && c <= 254 && c != 247) return c - 32;
    return c;
}
bool has_own_glyph(int c) {
    if (c < 32 || (c >= 127 && c < 160)) return false;
    return capital_of(c) == c;
}

// Renders one character (anti-aliased, or one bit a pixel when mono). False when the font
// has no glyph for it.
bool render(FT_Face face, int code, bool mono, glyph_image* out) {
    FT_UInt index = FT_Get_Char_Index(face, (FT_ULong)code);
    if (index == 0) return false;
    FT_Int32 flags = FT_LOAD_RENDER | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    if (FT_Load_Glyph(face, index, flags) != 0) return false;
    FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& b = g->bitmap;
    out->left = g->bitmap_left;
    out->top = g->bitmap_top;
    out->width = (int)b.width;
    out->rows = (int)b.rows;
    out->advance = (int)((g->advance.x + 32) >> 6);
    out->coverage.assign((size_t)out->width * (size_t)out->rows, 0);
    for (int y = 0; y < out->rows; y++) {
        const uint8_t* row = b.buffer + (ptrdiff_t)y * b.pitch;
        for (int x = 0; x < out->width; x++) {
            uint8_t v = b.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255
                                                            : row[x];
            out->coverage[(size_t)y * (size_t)out->width + (size_t)x] = v;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// HD atlas

struct hd_font {
    std::vector<uint8_t> rgba; // ATLAS_W x ATLAS_H x 4
    layout_entry entries[256];
};

// The largest pixel size at which every glyph with its outline fits the line's height, and
// the baseline's row in a box at that size.
void choose_size(FT_Face face, int* size, int* baseline) {
    for (int s = LARGEST_SIZE; s >= SMALLEST_SIZE; s--) {
        if (FT_Set_Pixel_Sizes(face, 0, (FT_UInt)s) != 0) fail("cannot set the pixel size");
        int ascent = 0, descent = 0;
        for (int c = 0; c < 256; c++) {
            glyph_image g;
            if (!has_own_glyph(c) || !render(face, c, false, &g) || g.rows == 0) continue;
            if (g.top > ascent) ascent = g.top;
            if (g.rows - g.top > descent) descent = g.rows - g.top;
        }
        int need = ascent + descent + 2 * OUTLINE + 2;
        if (need <= LINE_PX) {
            *size = s;
            *baseline = 1 + OUTLINE + ascent + (LINE_PX - need) / 2;
            return;
        }
    }
    fail("no pixel size fits the line");
}

// Fill coverage and its outline (the coverage widened by a disc) into a box of the atlas,
// as white over a dark edge with straight alpha.
void draw_glyph(std::vector<uint8_t>& rgba, const glyph_image& g, int pen_x, int base_y) {
    const int x0 = pen_x + g.left - OUTLINE, y0 = base_y - g.top - OUTLINE;
    const int w = g.width + 2 * OUTLINE, h = g.rows + 2 * OUTLINE;
    auto fill = [&](int x, int y) -> int {
        int gx = x - OUTLINE, gy = y - OUTLINE;
        if (gx < 0 || gy < 0 || gx >= g.width || gy >= g.rows) return 0;
        return g.coverage[(size_t)gy * (size_t)g.width + (size_t)gx];
    };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int f = fill(x, y), o = 0;
            for (int dy = -OUTLINE; dy <= OUTLINE; dy++)
                for (int dx = -OUTLINE; dx <= OUTLINE; dx++)
                    if (dx * dx + dy * dy <= OUTLINE * OUTLINE + OUTLINE) {
                        int v = fill(x + dx, y + dy);
                        if (v > o) o = v;
                    }
            o = o * OUTLINE_ALPHA / 255;
            int a = f > o ? f : o;
            if (a == 0) continue;
            int ax = x0 + x, ay = y0 + y;
            if (ax < 0 || ay < 0 || ax >= ATLAS_W || ay >= ATLAS_H) fail("a glyph left the atlas");
            uint8_t* p = &rgba[((size_t)ay * ATLAS_W + (size_t)ax) * 4];
            int white = (255 * f + a / 2) / a;
            p[0] = p[1] = p[2] = (uint8_t)(white > 255 ? 255 : white);
            p[3] = (uint8_t)a;
        }
}

hd_font make_hd_font(FT_Face face) {
    hd_font font;
    font.rgba.assign((size_t)ATLAS_W * ATLAS_H * 4, 0);
    int size = 0, baseline = 0;
    choose_size(face, &size, &baseline);
    int line = 0, x_units = 0;
    for (int c = 0; c < 256; c++) {
        if (!has_own_glyph(c)) continue;
        glyph_image g;
        if (!render(face, c, false, &g)) continue;
        layout_entry& e = font.entries[c];
        e.w = (g.advance + UNIT / 2) / UNIT;
        e.h = LINE;
        if (g.rows == 0 || g.width == 0) continue; // a blank (space): an advance only
        // The box covers the advance cell and the ink with its outline.
        int ink_l = g.left - OUTLINE, ink_r = g.left + g.width + OUTLINE;
        int cell_l = ink_l < 0 ? ink_l : 0;
        int cell_r = ink_r > e.w * UNIT ? ink_r : e.w * UNIT;
        int box_units = (cell_r - cell_l + UNIT - 1) / UNIT;
        if (x_units + box_units > ATLAS_W / UNIT) {
            line++;
            x_units = 0;
        }
        if (line >= ROWS) fail("the glyphs do not fit the atlas");
        e.left = x_units;
        e.right = x_units + box_units;
        e.top = line * LINE;
        e.bottom = e.top + LINE;
        e.cx = (e.left + e.right) * UNIT / 2;
        e.cy = e.top * UNIT + CENTRE_DROP;
        int spare = box_units * UNIT - (cell_r - cell_l);
        draw_glyph(font.rgba, g, e.left * UNIT - cell_l + spare / 2, e.top * UNIT + baseline);
        x_units = e.right + GAP;
    }
    for (int c = 0; c < 256; c++)
        if (capital_of(c) != c) font.entries[c] = font.entries[capital_of(c)];
    std::fprintf(stderr, "font_atlas: HD glyphs at %d px, %d lines of the atlas used\n", size, line + 1);
    return font;
}

// ---------------------------------------------------------------------------
// The overlay font: one bit a pixel, a common baseline, each glyph centred in its cell. The
// glyphs come from FreeType's monochrome renderer, hinted for one bit a pixel: cutting the
// anti-aliased picture at a coverage level bends thin curves into steps (a round bracket
// then reads as a curly one).

void make_overlay_font(FT_Face face, uint8_t out[224][16]) {
    // The size comes from the printable ASCII characters: the largest at which they fit the
    // cell. Taller Latin-1 glyphs (accented capitals) lose what stands above the cell.
    int size = 0, baseline = 0;
    for (int s = CELL_H; s >= 8 && !size; s--) {
        if (FT_Set_Pixel_Sizes(face, 0, (FT_UInt)s) != 0) fail("cannot set the pixel size");
        int ascent = 0, descent = 0, widest = 0;
        for (int c = 32; c < 127; c++) {
            glyph_image g;
            if (!render(face, c, true, &g) || g.rows == 0) continue;
            if (g.top > ascent) ascent = g.top;
            if (g.rows - g.top > descent) descent = g.rows - g.top;
            if (g.width > widest) widest = g.width;
        }
        if (ascent + descent <= CELL_H && widest <= CELL_W) {
            size = s;
            baseline = CELL_H - descent;
        }
    }
    if (!size) fail("no pixel size fits the 8 x 16 cell");
    std::memset(out, 0, 224 * 16);
    glyph_image question;
    for (int c = 32; c < 256; c++) {
        glyph_image g;
        bool ok = render(face, c, true, &g);
        if (c == '?') question = g;
        if (!ok && c >= 127 && c < 160) ok = (g = question, true); // controls read as '?'
        if (!ok) continue;
        int x0 = (CELL_W - g.width) / 2, y0 = baseline - g.top;
        for (int y = 0; y < g.rows; y++)
            for (int x = 0; x < g.width; x++)
                if (g.coverage[(size_t)y * (size_t)g.width + (size_t)x] >= OVERLAY_INK && y0 + y >= 0 &&
                    y0 + y < CELL_H && x0 + x >= 0 && x0 + x < CELL_W)
                    out[c - 32][y0 + y] |= (uint8_t)(0x80 >> (x0 + x));
    }
    std::fprintf(stderr, "font_atlas: overlay glyphs at %d px\n", size);
}

// ---------------------------------------------------------------------------
// Output

void put_u32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back((uint8_t)(x >> s));
}
void put_chunk(std::vector<uint8_t>& file, const char* type, const std::vector<uint8_t>& data) {
    put_u32(file, (uint32_t)data.size());
    size_t at = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    uLong crc = crc32(0, file.data() + at, (uInt)(file.size() - at));
    put_u32(file, (uint32_t)crc);
}

std::vector<uint8_t> png_rgba(const std::vector<uint8_t>& rgba, int w, int h) {
    std::vector<uint8_t> raw;
    raw.reserve((size_t)h * ((size_t)w * 4 + 1));
    for (int y = 0; y < h; y++) {
        raw.push_back(0); // no filter
        raw.insert(raw.end(), rgba.begin() + (ptrdiff_t)y * w * 4, rgba.begin() + (ptrdiff_t)(y + 1) * w * 4);
    }
    uLongf packed_size = compressBound((uLong)raw.size());
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), (uLong)raw.size(), 9) != Z_OK)
        fail("compression failed");
    packed.resize(packed_size);
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put_u32(ihdr, (uint32_t)w);
    put_u32(ihdr, (uint32_t)h);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, filters, no interlace
    put_chunk(file, "IHDR", ihdr);
    put_chunk(file, "IDAT", packed);
    put_chunk(file, "IEND", {});
    return file;
}

void write_whole(const char* path, const void* data, size_t size) {
    FILE* f = std::fopen(path, "wb");
    if (!f) fail("cannot write ", path);
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) fail("cannot write ", path);
}

std::string tables_source(const hd_font& font, const uint8_t overlay[224][16]) {
    std::string s;
    char buf[160];
    s += "// Made by tools/font_atlas from the DejaVu fonts at build time; not edited by hand.\n";
    s += "#include \"runtime/shell/font_tables.h\"\n\n";
    s += "const hd_font_rect hd_font_rects_actnfnt[256] = {\n";
    for (const layout_entry& e : font.entries) {
        std::snprintf(buf, sizeof buf, "    {%d, %d, %d, %d, %d, %d},\n", e.w, e.h, e.left, e.right,
                      e.top, e.bottom);
        s += buf;
    }
    s += "};\n\nconst int16_t hd_font_centers[256][2] = {\n";
    for (const layout_entry& e : font.entries) {
        std::snprintf(buf, sizeof buf, "    {%d, %d},\n", e.cx, e.cy);
        s += buf;
    }
    s += "};\n\nconst uint8_t font8x16[FONT8X16_GLYPHS][16] = {\n";
    for (int g = 0; g < 224; g++) {
        s += "    {";
        for (int r = 0; r < 16; r++) {
            std::snprintf(buf, sizeof buf, "0x%02X%s", overlay[g][r], r < 15 ? ", " : "");
            s += buf;
        }
        s += "},\n";
    }
    s += "};\n";
    return s;
}

FT_Face open_face(FT_Library lib, const char* path) {
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path, 0, &face) != 0) fail("cannot read the font ", path);
    return face;
}
} // namespace

int main(int argc, char** argv) {
    const char *hd_path = nullptr, *overlay_path = nullptr, *png_path = nullptr, *tables_path = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--hd-font")) hd_path = argv[i + 1];
        else if (!std::strcmp(argv[i], "--overlay-font")) overlay_path = argv[i + 1];
        else if (!std::strcmp(argv[i], "--png")) png_path = argv[i + 1];
        else if (!std::strcmp(argv[i], "--tables")) tables_path = argv[i + 1];
        else fail("unknown option ", argv[i]);
    }
    if (!hd_path || !overlay_path || !png_path || !tables_path)
        fail("usage: font_atlas --hd-font TTF --overlay-font TTF --png OUT --tables OUT");
    FT_Library lib;
    if (FT_Init_FreeType(&lib) != 0) fail("FreeType did not start");
    FT_Face hd = open_face(lib, hd_path), mono = open_face(lib, overlay_path);
    hd_font font = make_hd_font(hd);
    static uint8_t overlay[224][16];
    make_overlay_font(mono, overlay);
    std::vector<uint8_t> png = png_rgba(font.rgba, ATLAS_W, ATLAS_H);
    write_whole(png_path, png.data(), png.size());
    std::string src = tables_source(font, overlay);
    write_whole(tables_path, src.data(), src.size());
    FT_Done_Face(hd);
    FT_Done_Face(mono);
    FT_Done_FreeType(lib);
    return 0;
}

// Recognising the game's UI fonts and item icons in its UI slots, and the HD glyphs of the
// renderer's captions.
//
// The comparison copies are never part of this program: they are read from the player's
// data file on disk (the files of those names, wherever its packages hold them), so only an
// unchanged original is ever recognised.
#include "runtime/shell/ui_font.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/core/file_directory.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/gfx/ui_fonts.h"
#include "runtime/mods/package.h"
#include "runtime/platform/files.h"
#include "runtime/shell/font_tables.h"
#include "runtime/shell/shell.h"

namespace {
constexpr int NAME_MAX = 64;               // characters of a file name looked at
constexpr int PACKAGE_LEVELS = 4;          // packages inside packages searched this deep
constexpr uint32_t ENTRIES_VISITED_MAX = 200000; // directory entries one search reads at most

const char* const kind_names[3] = {"scrnfnt", "actnfnt", "actnovl1"};
const uint32_t compared[3] = {UI_FONT_COMPARED, UI_FONT_COMPARED, UI_ITEM_COMPARED};

struct signature_set {
    int count;
    uint8_t bytes[UI_SIGNATURES_PER_KIND][UI_FONT_COMPARED];
};
signature_set signatures[3];
bool signatures_read;
char data_file[SHELL_PATH_MAX]; // empty: the session's
char signatures_from[SHELL_PATH_MAX];

// The kind of a name of n bytes: its last path part up to the first dot, in any case.
int32_t kind_of(const char* name, size_t n) {
    size_t start = 0;
    for (size_t i = 0; i < n; i++)
        if (name[i] == '/' || name[i] == '\\' || name[i] == ':') start = i + 1;
    size_t end = start;
    while (end < n && name[end] && name[end] != '.') end++;
    for (int k = 0; k < 3; k++) {
        size_t len = std::strlen(kind_names[k]);
        if (end - start != len) continue;
        bool same = true;
        for (size_t i = 0; i < len && same; i++) {
            char c = name[start + i];
            if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
            same = c == kind_names[k][i];
        }
        if (same) return k;
    }
    return UI_KIND_NONE;
}

uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// ---------------------------------------------------------------------------
// Reading the comparison copies from the data file on disk

struct search {
    FILE* f;
    uint64_t file_size;
    uint32_t visited;
};

bool read_at(search& s, uint64_t offset, void* out, size_t n) {
    if (offset > s.file_size || n > s.file_size - offset) return false;
    if (std::fseek(s.f, (long)offset, SEEK_SET) != 0) return false;
    return std::fread(out, 1, n, s.f) == n;
}

void keep_signature(int32_t kind, const uint8_t* bytes) {
    signature_set& set = signatures[kind];
    for (int i = 0; i < set.count; i++)
        if (std::memcmp(set.bytes[i], bytes, compared[kind]) == 0) return;
    if (set.count < UI_SIGNATURES_PER_KIND) std::memcpy(set.bytes[set.count++], bytes, compared[kind]);
}

// Walks the directory of the package at base (size bytes): takes the entries named like a
// UI file and looks into the others when they are packages themselves. A block that does not
// hold a package directory is left alone.
void walk(search& s, uint64_t base, uint64_t size, int level) {
    uint8_t head[4];
    if (size < 4 || !read_at(s, base, head, 4)) return;
    uint32_t count = le32(head);
    if (count == 0 || count > PACKAGE_COUNT_MAX || 4 + (uint64_t)count * DIRENT_ENTRY_SIZE > size) return;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t e[DIRENT_ENTRY_SIZE];
        if (!read_at(s, base + 4 + (uint64_t)i * DIRENT_ENTRY_SIZE, e, sizeof e)) return;
        char name[DIRENT_NAME_SIZE + 1] = {};
        std::memcpy(name, e + DIRENT_NAME, DIRENT_NAME_SIZE);
        // A directory whose names are not entry names is no package: nothing below it.
        if (!package_name_valid(name)) return;
        if (++s.visited > ENTRIES_VISITED_MAX) return;
        uint64_t offset = le32(e + DIRENT_OFFSET), length = le32(e + DIRENT_SIZE);
        if (offset > size || length > size - offset) continue;
        int32_t kind = kind_of(name, DIRENT_NAME_SIZE);
        if (kind != UI_KIND_NONE) {
            uint8_t bytes[UI_FONT_COMPARED];
            if (length >= UI_FILE_HEADER + compared[kind] &&
                read_at(s, base + offset + UI_FILE_HEADER, bytes, compared[kind]))
                keep_signature(kind, bytes);
        } else if (level + 1 < PACKAGE_LEVELS) {
            walk(s, base + offset, length, level + 1);
        }
    }
}

void read_signatures(void) {
    const char* path = data_file[0] ? data_file : session_big;
    if (signatures_read && std::strcmp(signatures_from, path) == 0) return;
    std::memset(signatures, 0, sizeof signatures);
    signatures_read = true;
    std::snprintf(signatures_from, sizeof signatures_from, "%s", path);
    FILE* f = platform_files_open(path);
    if (!f) {
        std::fprintf(stderr, "ui-font: data file %s not readable; no UI font is recognised\n", path);
        return;
    }
    search s{f, 0, 0};
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long end = std::ftell(f);
        s.file_size = end > 0 ? (uint64_t)end : 0;
    }
    walk(s, 0, s.file_size, 0);
    std::fclose(f);
    std::fprintf(stderr, "ui-font: signatures from %s: scrnfnt %d, actnfnt %d, actnovl1 %d\n", path,
                 signatures[0].count, signatures[1].count, signatures[2].count);
}

// ---------------------------------------------------------------------------
// Guest memory, read only where it is mapped

bool guest_word(uint32_t addr, uint32_t* out) {
    uint32_t room = 0;
    const uint8_t* p = psx_ptr(addr, &room);
    if (!p || room < 4) return false;
    *out = le32(p);
    return true;
}

// The n bytes at addr, when they lie wholly inside one mapped region.
const uint8_t* guest_block(uint32_t addr, uint32_t n) {
    uint32_t room = 0;
    const uint8_t* p = psx_ptr(addr, &room);
    return p && room >= n ? p : nullptr;
}

bool matches(int32_t kind, uint32_t data) {
    const uint8_t* block = guest_block(data, compared[kind]);
    if (!block) return false;
    read_signatures();
    const signature_set& set = signatures[kind];
    for (int i = 0; i < set.count; i++)
        if (std::memcmp(set.bytes[i], block, compared[kind]) == 0) return true;
    return false;
}

void renderer_font(int32_t slot, int32_t kind, uint32_t palette, uint32_t page) {
    skr_ui_font_register(slot, kind, palette, page);
}
void renderer_items(int32_t slot, int32_t enabled, uint32_t palette, uint32_t page) {
    skr_ui_items_register(slot, enabled, palette, page);
}

// The renderer's view of the generated layout.
skr_hd_glyph hd_glyphs[256];
bool hd_glyphs_made;
} // namespace

ui_font_hooks_t ui_font_hooks = {renderer_font, renderer_items};

void ui_font_hooks_set_defaults(void) { ui_font_hooks = {renderer_font, renderer_items}; }

void ui_font_set_data_file(const char* path) {
    std::snprintf(data_file, sizeof data_file, "%s", path ? path : "");
}

void ui_font_forget(void) {
    signatures_read = false;
    signatures_from[0] = 0;
    std::memset(signatures, 0, sizeof signatures);
}

int ui_font_signature_count(int32_t kind) {
    if (kind < 0 || kind > 2) return 0;
    read_signatures();
    return signatures[kind].count;
}

int32_t ui_font_shell_kind(uint32_t name_address) {
    uint32_t room = 0;
    const uint8_t* p = psx_ptr(name_address, &room);
    if (!p) return UI_KIND_NONE;
    size_t n = room < (uint32_t)NAME_MAX ? room : (size_t)NAME_MAX;
    return kind_of(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
}

void ui_font_shell_loaded(uint32_t slot, int32_t kind) {
    if (slot >= UI_SLOTS) return;
    const int32_t s = (int32_t)slot;
    ui_font_hooks.items_register(s, 0, 0, 0);
    uint32_t record = 0;
    if (kind < UI_KIND_SCREEN_FONT || kind > UI_KIND_ITEMS ||
        !guest_word(UI_SLOT_RECORDS + 4 * slot, &record) || record == 0) {
        ui_font_hooks.font_register(s, UI_KIND_NONE, 0, 0);
        return;
    }
    uint32_t count = 0, data = 0;
    bool have = guest_word(record + UI_RECORD_COUNT, &count) && guest_word(record + UI_RECORD_DATA, &data) &&
                data != 0;
    uint32_t image = UI_SLOT_IMAGES + UI_IMAGE_STRIDE * slot;
    uint32_t palette = LHU(image + UI_IMAGE_PALETTE), page = LHU(image + UI_IMAGE_PAGE);
    if (kind == UI_KIND_ITEMS) {
        ui_font_hooks.font_register(s, UI_KIND_NONE, 0, 0);
        if (have && count == UI_ITEM_ENTRIES && matches(kind, data))
            ui_font_hooks.items_register(s, 1, palette, page);
        return;
    }
    if (have && count == UI_FONT_ENTRIES && matches(kind, data))
        ui_font_hooks.font_register(s, kind, palette, page);
    else
        ui_font_hooks.font_register(s, UI_KIND_NONE, 0, 0);
}

void ui_font_shell_assets_reset(void) {
    for (int32_t slot = 0; slot < (int32_t)UI_SLOTS; slot++) {
        ui_font_hooks.font_register(slot, UI_KIND_NONE, 0, 0);
        ui_font_hooks.items_register(slot, 0, 0, 0);
    }
}

const skr_hd_glyph* ui_font_hd_glyph(unsigned char c) {
    if (!hd_glyphs_made) {
        for (int i = 0; i < 256; i++) {
            const hd_font_rect& r = hd_font_rects_actnfnt[i];
            hd_glyphs[i] = {r.left, r.right, r.top, r.bottom, r.w, hd_font_centers[i][0],
                            hd_font_centers[i][1]};
        }
        hd_glyphs_made = true;
    }
    return hd_font_rects_actnfnt[c].h > 0 ? &hd_glyphs[c] : nullptr;
}

void ui_font_install(void) {
    skr_draw_hooks.hd_glyph = ui_font_hd_glyph;
    ui_asset_hooks = {ui_font_shell_assets_reset, ui_font_shell_kind, ui_font_shell_loaded};
}

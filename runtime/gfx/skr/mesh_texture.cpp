// External texture slots: the texture files of mods (PNG, or BMP through SDL), loaded once
// per path. The files come from mod folders, so both kinds get the PNG reader's limits
// (64 MiB a file, 4096 pixels a side) before anything is decoded, and a file that fails is
// logged and skipped.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/byte_order.h"
#include "runtime/gfx/bmp_image.h"
#include "runtime/gfx/png_image.h"
#include "runtime/gfx/skr/mesh.h"
#include "runtime/platform/files.h"

// Slots [0, external_count) are in use. They are handed out in ascending order and given back only
// all together, by skr_external_clear.
skr_external_slot external_tex[SKR_EXTERNAL_MAX];
int32_t external_count = 0;
// Sum of width * height * 4 over the used slots. It still counts a slot whose CPU pixels were
// freed after the upload.
uint64_t external_bytes = 0;
skr_ext_cache_entry ext_cache[SKR_EXT_CACHE_MAX];
int32_t ext_cache_count = 0;

static_assert(BMP_SIDE_MAX == SKR_EXTERNAL_SIDE_MAX, "both kinds of texture have one side limit");

namespace {
void skipped(const char* path, const char* why) {
    std::fprintf(stderr, "obj-gpu: external texture %s skipped: %s\n", path, why);
}


bool side_ok(int64_t side) { return side >= 1 && side <= SKR_EXTERNAL_SIDE_MAX; }

// The whole file, when it is no larger than the PNG reader accepts.
uint8_t* read_capped(const char* path, size_t* size, const char** why) {
    std::FILE* f = platform_files_open(path);
    if (!f) {
        *why = "cannot be opened";
        return nullptr;
    }
    // Stays -1 when the seek to the end fails, so that case ends in the same branch as a failed
    // ftell.
    long n = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) n = std::ftell(f);
    uint8_t* data = nullptr;
    // The negative case has to go first: cast to unsigned long, -1 would become a huge value and
    // be reported as an oversized file.
    if (n < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        *why = "cannot be read";
    } else if ((unsigned long)n > PNG_FILE_MAX) {
        *why = "file larger than 64 MiB";
    } else if (n == 0) {
        *why = "empty file";
    } else if (!(data = (uint8_t*)std::malloc((size_t)n))) {
        *why = "out of memory";
    } else if (std::fread(data, 1, (size_t)n, f) != (size_t)n) {
        std::free(data);
        data = nullptr;
        *why = "cannot be read";
    }
    std::fclose(f);
    *size = (size_t)n;
    return data;
}

// The pixels of a texture file, or null with the reason logged.
uint8_t* load_file(const char* path, int* width, int* height) {
    const char* why = nullptr;
    size_t size = 0;
    uint8_t* data = read_capped(path, &size, &why);
    if (!data) {
        skipped(path, why);
        return nullptr;
    }
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t* rgba = nullptr;
    // 24 bytes cover all that is read here: the signature (0..7), the first chunk's length and
    // type (8..15), width (16..19) and height (20..23). The sides are checked before the decoder
    // sees the file.
    if (size >= 24 && std::memcmp(data, signature, 8) == 0) {
        if (std::memcmp(data + 12, "IHDR", 4) == 0 &&
            (!side_ok(sk_be32(data + 16)) || !side_ok(sk_be32(data + 20))))
            why = "larger than 4096x4096";
        else if (!(rgba = png_image_decode(data, size, width, height)))
            why = "damaged or unsupported PNG";
    } else if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        if (!bmp_image_header_ok(data, size))
            why = "BMP larger than 4096x4096 or of an unknown kind";
        else if (!(rgba = bmp_image_decode(data, size, width, height)))
            why = "damaged or unsupported BMP";
    } else {
        why = "neither PNG nor BMP";
    }
    std::free(data);
    // Each branch above that leaves rgba null has set why.
    if (!rgba) skipped(path, why);
    return rgba;
}
} // namespace

int32_t skr_external_texture(const char* path) {
    if (!skr_active || !path || !path[0]) return -1;
    // A path loaded before is found even when no slot is left.
    for (int32_t i = 0; i < ext_cache_count; i++)
        if (std::strcmp(ext_cache[i].path, path) == 0) return ext_cache[i].slot;
    // A cache entry holds 255 characters and the NUL. A longer path would be cut when stored, and
    // the lookup above would then never match it.
    if (std::strlen(path) > SKR_EXT_PATH_MAX) {
        skipped(path, "path longer than 255 characters");
        return -1;
    }
    if (external_count >= SKR_EXTERNAL_MAX) {
        skipped(path, "every texture slot is in use");
        return -1;
    }
    int w = 0, h = 0;
    uint8_t* rgba = load_file(path, &w, &h);
    // Failures are not cached, so asking for the same path again reads the file and logs again.
    if (!rgba) return -1;
    const uint64_t bytes = (uint64_t)w * (uint64_t)h * 4;
    // external_bytes never passes the maximum, so the subtraction cannot wrap. A 4096x4096 texture
    // takes 64 MiB, so 64 of them fill the budget exactly.
    if (bytes > SKR_EXTERNAL_BYTES_MAX - external_bytes) {
        std::free(rgba);
        skipped(path, "external textures would pass 4 GiB");
        return -1;
    }
    // The slot is claimed only after every check has passed, so a rejected file uses up neither a
    // slot nor bytes.
    const int32_t slot = external_count++;
    external_bytes += bytes;
    skr_external_slot& s = external_tex[slot];
    s = {0, rgba, w, h, 1};
    if (skr_mesh_gl.texture_upload) {
        s.texture = skr_mesh_gl.texture_upload(slot, rgba, w, h);
        std::free(s.rgba);
        s.rgba = nullptr;
    }
    // Each new slot adds at most one entry and both counts are reset together, so 4094 slots
    // cannot fill the 4096 entries.
    if (ext_cache_count < SKR_EXT_CACHE_MAX) {
        skr_ext_cache_entry& e = ext_cache[ext_cache_count++];
        std::snprintf(e.path, sizeof e.path, "%s", path);
        e.slot = slot;
    }
    return slot;
}

void skr_external_texture_filter(int32_t slot, int32_t linear) {
    // Also takes the -1 of a failed load, which is ignored.
    if (slot < 0 || slot >= external_count) return;
    skr_external_slot& s = external_tex[slot];
    s.linear = linear != 0;
    if (skr_mesh_gl.texture_filter && s.texture) skr_mesh_gl.texture_filter(s.texture, s.linear);
}

// Numbering restarts at 0 afterwards, so a slot number kept from before may name a different
// texture. Slots already uploaded have null pixels, which free accepts.
void skr_external_clear(void) {
    for (int32_t i = 0; i < external_count; i++) std::free(external_tex[i].rgba);
    std::memset(external_tex, 0, sizeof external_tex);
    external_count = 0;
    external_bytes = 0;
    std::memset(ext_cache, 0, sizeof ext_cache);
    ext_cache_count = 0;
}

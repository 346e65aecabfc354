// Loading the PC pictures at start-up: the HD loading screens from "resources/loading", the
// built-in art replacements with the start-up variant, and the check of custom-track
// previews before they are decoded.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/core/byte_order.h"
#include "runtime/gfx/png_image.h"
#include "runtime/gfx/skr/art.h"
#include "runtime/platform/env.h"
#include "runtime/platform/files.h"

skr_art_picture loading_pictures[SKR_LOADING_MAX];
char loading_names[SKR_LOADING_MAX][256];
uint32_t loading_textures[SKR_LOADING_MAX];
int32_t loading_count = 0;
skr_art_picture builtin_art_pictures[SKR_ART_ROWS];
int32_t builtin_art_loaded[SKR_ART_ROWS];
uint32_t builtin_art_texture[SKR_ART_ROWS];
int32_t startup_art_variant = -1;

namespace {
constexpr const char* LOADING_DIR = "resources/loading";
constexpr const char* PROFILES_DIR = "profiles";
constexpr const char* STARTUP_ART_FILE = "profiles/startup_art.txt";
constexpr int STARTUP_ART_VARIANTS = 3;

void picture_free(skr_art_picture& p) {
    std::free(p.rgba);
    p = {nullptr, 0, 0};
}

bool fits(int w, int h, int32_t max_side) {
    return max_side <= 0 || (w <= max_side && h <= max_side);
}

// The loading screen of that file name, loaded into the next place. True when loaded; a
// picture too large is logged only when log_oversize is set.
bool load_screen(const char* name, int32_t max_side, bool log_oversize) {
    char path[512];
    std::snprintf(path, sizeof path, "%s/%s", LOADING_DIR, name);
    int w = 0, h = 0;
    const char* why = nullptr;
    uint8_t* rgba = png_image_load_why(path, &w, &h, &why);
    if (!rgba) {
        // A picture that is there but cannot be read says why.
        if (why) std::fprintf(stderr, "loading-hd: %s is not used: %s\n", path, why);
        return false;
    }
    if (!fits(w, h, max_side)) {
        std::free(rgba);
        if (log_oversize) std::fprintf(stderr, "loading-hd: %s exceeds GL limit; skipped\n", path);
        return false;
    }
    const int32_t i = loading_count++;
    loading_pictures[i] = {rgba, w, h};
    std::snprintf(loading_names[i], sizeof loading_names[i], "%s", name);
    loading_textures[i] = 0;
    std::fprintf(stderr, "loading-hd: [%d] %s ready (%dx%d)\n", i, name, w, h);
    return true;
}

// A name the numbered pass has tried already ("PSXWAIT<n>.png", n below the limit).
bool numbered_name(const std::string& name) {
    for (int n = 0; n < SKR_LOADING_MAX; n++) {
        char numbered[32];
        std::snprintf(numbered, sizeof numbered, "PSXWAIT%d.png", n);
        if (name == numbered) return true;
    }
    return false;
}

bool loaded_by_number(const std::string& name, int numbered) {
    for (int i = 0; i < numbered; i++)
        if (name == loading_names[i]) return true;
    return false;
}

// Chooses the variant once per process: the one after the number in the file, written back.
// Without profiles (SK_PROFILES=0) no profiles folder is made for it: the file is read and
// written only where the folder is there already.
void choose_variant(void) {
    if (platform_env_on("SK_PROFILES", true)) {
        std::error_code ec;
        std::filesystem::create_directory(PROFILES_DIR, ec); // errors are not ours to report
    }
    char text[64];
    size_t got = 0;
    int variant = 0;
    if (platform_files_read(STARTUP_ART_FILE, text, sizeof text - 1, &got) == PLATFORM_FILE_OK) {
        text[got] = 0;
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end != text && n >= 0 && n < STARTUP_ART_VARIANTS)
            variant = (int)((n + 1) % STARTUP_ART_VARIANTS);
    }
    startup_art_variant = variant;
    char line[8];
    const int len = std::snprintf(line, sizeof line, "%d\n", variant);
    platform_files_replace(STARTUP_ART_FILE, line, (size_t)len);
}

// The replacement of a row: the variant's picture for the rotating screens.
void row_path(const builtin_art_def& row, char* out, size_t cap) {
    if (std::strncmp(row.name, "PSXRFA", 6) == 0 && row.name[6] >= '1' && row.name[6] <= '3' &&
        !row.name[7])
        std::snprintf(out, cap, "resources/ui/screens/%s%u.png", "PSXRFA",
                      (unsigned)startup_art_variant + 1);
    else if (std::strncmp(row.name, "PSXSPLS", 7) == 0 && row.name[7] >= '1' &&
             row.name[7] <= '3' && !row.name[8])
        std::snprintf(out, cap, "resources/ui/screens/%s%u.png", "PSXSPLS",
                      (unsigned)startup_art_variant + 1);
    else
        std::snprintf(out, cap, "%s", row.path);
}

} // namespace

void loading_init(int32_t max_texture_size) {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    std::srand((unsigned)((uint32_t)std::time(nullptr) ^ (uint32_t)ticks));
    for (int i = 0; i < loading_count; i++) picture_free(loading_pictures[i]);
    std::memset(loading_names, 0, sizeof loading_names);
    std::memset(loading_textures, 0, sizeof loading_textures);
    loading_count = 0;
    last_loading_picked = -1;
    skr_pictures.loading_active_idx = -1;
    skr_pictures.loading_active = 0;

    for (int n = 0; n < SKR_LOADING_MAX; n++) {
        char name[32];
        std::snprintf(name, sizeof name, "PSXWAIT%d.png", n);
        load_screen(name, max_texture_size, true);
    }
    const int numbered = loading_count;

    // Then the folder's other pictures, by name in byte order so that every machine
    // numbers them alike.
    std::vector<std::string> names;
    std::error_code ec;
    char folder[1024];
    if (platform_files_resolve(LOADING_DIR, folder, sizeof folder) != 0)
        std::snprintf(folder, sizeof folder, "%s", LOADING_DIR);
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
        if (name.size() >= sizeof loading_names[0]) continue;
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (loading_count >= SKR_LOADING_MAX) break;
        if (loaded_by_number(name, numbered) || numbered_name(name)) continue;
        load_screen(name.c_str(), max_texture_size, false);
    }
    skr_pictures.loading_count = loading_count;
    skr_pictures.loading_textures = loading_textures;
    std::fprintf(stderr,
                 "loading-hd: total %d HD loading screens loaded with randomized rotation\n",
                 loading_count);
}

void builtin_art_init(int32_t max_texture_size) {
    if (startup_art_variant < 0) choose_variant();
    const builtin_art_def* rows = skr_art_rows();
    // The pictures are optional: a missing one is a line of its own only when SK_ART_TRACE
    // asks for it; otherwise one line counts them.
    const bool each = platform_env_on("SK_ART_TRACE");
    int missing = 0;
    for (int i = 0; i < SKR_ART_ROWS; i++) {
        picture_free(builtin_art_pictures[i]);
        builtin_art_loaded[i] = 0;
        builtin_art_texture[i] = 0;
        skr_pictures.art[i].has_texture = 0;
        char path[512];
        row_path(rows[i], path, sizeof path);
        int w = 0, h = 0;
        const char* why = nullptr;
        uint8_t* rgba = png_image_load_why(path, &w, &h, &why);
        if (rgba && fits(w, h, max_texture_size)) {
            builtin_art_pictures[i] = {rgba, w, h};
            builtin_art_loaded[i] = 1;
            std::fprintf(stderr, "builtin-art: %s ready (%dx%d)\n", path, w, h);
        } else if (rgba) {
            // A picture that is there and not used says why, whatever SK_ART_TRACE says.
            std::free(rgba);
            std::fprintf(stderr,
                         "builtin-art: %s is not used: it is %dx%d, larger than the GPU's largest texture "
                         "(%d); the game's own picture is kept\n",
                         path, w, h, (int)max_texture_size);
        } else if (why) {
            std::fprintf(stderr, "builtin-art: %s is not used: %s; the game's own picture is kept\n", path, why);
        } else {
            missing++;
            if (each) std::fprintf(stderr, "builtin-art: %s unavailable; original retained\n", path);
        }
    }
    if (missing > 0 && !each)
        std::fprintf(stderr,
                     "builtin-art: %d of %d HD pictures unavailable; the game's own are kept "
                     "(SK_ART_TRACE=1 names them)\n",
                     missing, SKR_ART_ROWS);
}

void loading_texture_made(int32_t index, uint32_t texture) {
    if (index < 0 || index >= loading_count) return;
    loading_textures[index] = texture;
    picture_free(loading_pictures[index]);
}

void builtin_art_texture_made(int32_t row, uint32_t texture) {
    if (row < 0 || row >= SKR_ART_ROWS) return;
    builtin_art_texture[row] = texture;
    skr_pictures.art[row].has_texture = texture != 0;
    picture_free(builtin_art_pictures[row]);
}

void skr_art_free(void) {
    for (int i = 0; i < SKR_LOADING_MAX; i++) picture_free(loading_pictures[i]);
    std::memset(loading_names, 0, sizeof loading_names);
    std::memset(loading_textures, 0, sizeof loading_textures);
    loading_count = 0;
    skr_pictures.loading_count = 0;
    for (int i = 0; i < SKR_ART_ROWS; i++) {
        picture_free(builtin_art_pictures[i]);
        builtin_art_loaded[i] = 0;
        builtin_art_texture[i] = 0;
        skr_pictures.art[i].has_texture = 0;
    }
}

uint8_t* track_preview_read(const char* path, int* width, int* height) {
    if (!path || !width || !height) return nullptr;
    std::FILE* f = platform_files_open(path);
    if (!f) return nullptr;
    // The bytes checked are the bytes decoded: the file is read once, whole.
    uint8_t* data = nullptr;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size >= 24 && size <= SKR_PREVIEW_FILE_MAX && std::fseek(f, 0, SEEK_SET) == 0) {
        data = (uint8_t*)std::malloc((size_t)size);
        if (data && std::fread(data, 1, (size_t)size, f) != (size_t)size) {
            std::free(data);
            data = nullptr;
        }
    }
    std::fclose(f);
    if (!data) return nullptr;
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const uint32_t w = sk_be32(data + 16), h = sk_be32(data + 20);
    uint8_t* rgba = nullptr;
    if (std::memcmp(data, signature, 8) == 0 && std::memcmp(data + 12, "IHDR", 4) == 0 && w >= 1 &&
        w <= (uint32_t)SKR_PREVIEW_SIDE_MAX && h >= 1 && h <= (uint32_t)SKR_PREVIEW_SIDE_MAX)
        rgba = png_image_decode(data, (size_t)size, width, height);
    std::free(data);
    return rgba;
}

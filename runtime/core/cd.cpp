// The data file as the disc: opening it into memory, the mod layer's pass over the image,
// range reads for the package directory and sector reads for the CD library.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cd.h"
#include "runtime/core/cpu.h"
#include "runtime/platform/files.h"

uint64_t cd_read_n;
uint64_t cd_sec_acc;

namespace {

FILE* g_disc;        // the data file, open while the disc is in use
char* g_disc_buffer; // its stream buffer
uint8_t* g_mem;      // the image in memory, or null (then the file is read directly)
uint32_t g_size;     // bytes of the image
int32_t g_base_lba = CD_FIRST_SECTOR;
int32_t g_loc = CD_FIRST_SECTOR;

void no_mods(uint8_t**, uint32_t*) {}
void no_music_play(int32_t) {}
void no_music_stop(void) {}
int32_t no_music_tracks(void) { return 0; }
void no_music_mix(uint32_t) {}

constexpr cd_hooks_t CD_DEFAULTS = {no_mods,       std::malloc,     no_music_play,
                                    no_music_stop, no_music_tracks, no_music_mix};

// Reads length bytes at offset from the file itself; false when not all of them arrived.
// Without an image in memory the mod layer still runs once, with no image: what it keeps
// per core reset (the car catalog, copied from the loaded executable) must start afresh
// even when nothing can be patched. Anything it hands back is not used.
void mods_without_image(void) {
    uint8_t* none = nullptr;
    uint32_t zero = 0;
    cd_hooks.mods_apply(&none, &zero);
    std::free(none);
}

bool file_read(uint32_t offset, void* buf, uint32_t length) {
    if (!g_disc) return false;
    if (std::fseek(g_disc, (long)offset, SEEK_SET) != 0) return false;
    return std::fread(buf, 1, length, g_disc) == length;
}

} // namespace

cd_hooks_t cd_hooks = CD_DEFAULTS;
void cd_set_defaults(void) { cd_hooks = CD_DEFAULTS; }

int cd_init(const char* path) { return psx_disc_open(path, CD_FIRST_SECTOR); }

void psx_disc_close(void) {
    if (g_disc) std::fclose(g_disc);
    g_disc = nullptr;
    std::free(g_disc_buffer);
    g_disc_buffer = nullptr;
    std::free(g_mem);
    g_mem = nullptr;
    g_size = 0;
}

int psx_disc_open(const char* path, int32_t first_sector) {
    psx_disc_close();
    g_base_lba = g_loc = first_sector;
    cd_read_n = cd_sec_acc = 0;
    FILE* f = path ? platform_files_open(path) : nullptr;
    if (!f) {
        std::fprintf(stderr, "psx_cd: no puedo abrir %s\n", path ? path : "");
        return -1;
    }
    g_disc_buffer = static_cast<char*>(std::malloc(CD_STREAM_BUFFER));
    if (g_disc_buffer) std::setvbuf(f, g_disc_buffer, _IOFBF, CD_STREAM_BUFFER);
    long end = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) end = std::ftell(f);
    if (end < 0 || (unsigned long)end > CD_IMAGE_MAX || std::fseek(f, 0, SEEK_SET) != 0) {
        if (end > 0 && (unsigned long)end > CD_IMAGE_MAX)
            std::fprintf(stderr, "psx_cd: %s is too large (%ld bytes)\n", path, end);
        else
            std::fprintf(stderr, "psx_cd: no puedo abrir %s\n", path);
        std::fclose(f);
        std::free(g_disc_buffer);
        g_disc_buffer = nullptr;
        return -1;
    }
    g_disc = f;
    g_size = (uint32_t)end;

    // The whole image in memory, patched by the mods. Without room for it (or when the file
    // does not read whole) every request goes to the file and the mods stay out: say so,
    // because online play must refuse to start in that state.
    uint8_t* image = static_cast<uint8_t*>(cd_hooks.image_alloc(g_size ? g_size : 1));
    if (!image) {
        std::fprintf(stderr,
                     "psx_cd: %s does not fit in memory (%u bytes): read from the file, without mods\n",
                     path, g_size);
        mods_without_image();
        return 0;
    }
    if (std::fread(image, 1, g_size, f) != g_size) {
        std::free(image);
        std::fprintf(stderr, "psx_cd: short read of %s: read from the file, without mods\n",
                     path);
        mods_without_image();
        return 0;
    }
    uint32_t size = g_size;
    cd_hooks.mods_apply(&image, &size);
    if (!image || size > CD_IMAGE_MAX) {
        // A mod layer that leaves no usable image: serve the file as it is.
        std::free(image);
        std::fprintf(stderr, "psx_cd: the mods left an invalid image: %s is read, without mods\n",
                     path);
        return 0;
    }
    g_mem = image;
    g_size = size;
    return 0;
}

int psx_disc_read_at(uint32_t offset, void* buf, uint32_t length) {
    if (!buf || !g_disc || offset > g_size || length > g_size - offset) return 0;
    if (g_mem) {
        if (length) std::memcpy(buf, g_mem + offset, length);
        psx_ram_mark_ptr(buf, length);
        return 1;
    }
    psx_ram_mark_ptr(buf, length);
    return file_read(offset, buf, length) ? 1 : 0;
}

int cd_disc_mode(void) {
    if (!g_disc) return CD_DISC_NONE;
    return g_mem ? CD_DISC_MEMORY : CD_DISC_FILE;
}
uint32_t cd_disc_size(void) { return g_disc ? g_size : 0; }
int32_t cd_first_sector(void) { return g_base_lba; }
int32_t cd_location(void) { return g_loc; }
void cd_set_location(int32_t sector) { g_loc = sector; }

int cd_read_sectors(int32_t count, uint8_t* dest, uint32_t room) {
    if (count <= 0 || !g_disc) return 0;
    uint64_t want = (uint64_t)count * CD_SECTOR_SIZE;
    uint32_t span = want < room ? (uint32_t)want : room;
    if (dest && span) {
        psx_ram_mark_ptr(dest, span);
        std::memset(dest, 0, span);
        int64_t from = ((int64_t)g_loc - g_base_lba) * CD_SECTOR_SIZE;
        if (from >= 0 && from < (int64_t)g_size) {
            uint32_t n = g_size - (uint32_t)from < span ? g_size - (uint32_t)from : span;
            if (g_mem) {
                std::memcpy(dest, g_mem + from, n);
            } else if (std::fseek(g_disc, (long)from, SEEK_SET) == 0) {
                size_t got = std::fread(dest, 1, n, g_disc);
                (void)got; // a short read leaves zeros
            }
        }
    }
    g_loc = (int32_t)((uint32_t)g_loc + (uint32_t)count);
    psx_cycles += (uint64_t)count * CD_SECTOR_CYCLES;
    psx_halves_unrun += 2 * (uint64_t)count * CD_SECTOR_CYCLES;
    return 1;
}

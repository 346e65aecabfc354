// The console's installs, its reset order and the executable loader.
#include <cstdio>
#include <cstring>

#include "runtime/audio/music.h"
#include "runtime/audio/spu.h"
#include "runtime/core/bios.h"
#include "runtime/core/cpu.h"
#include "runtime/core/hooks.h"
#include "runtime/core/io.h"
#include "runtime/core/mcd.h"
#include "runtime/gfx/gpu.h"
#include "runtime/gfx/precise.h"
#include "runtime/gfx/psx_gte.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/mods/mods.h"
#include "runtime/mods/mods_online.h"
#include "runtime/platform/files.h"
#include "runtime/shell/console.h"
#include "runtime/shell/crash_report.h"
#include "runtime/shell/game_hooks.h"
#include "runtime/shell/local_input.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/save_notice.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/shell.h"

namespace {
// The kernel's pad reports take the vblank's one sample, as the register bus does.
uint32_t pad_buttons_port(uint32_t port) { return local_input_sample_buttons((int)port); }
// The game's own console output (its file chatter: "open ...", "no file ...") belongs in
// the log, not on the player's terminal, which gets only the warnings and errors that the
// start-up writes there; with SK_NOLOG the log is the terminal and it all stays there.
void console_to_log(const uint8_t* bytes, uint32_t n) { console_log_write(stderr, bytes, n); }

bool held_cr; // a CR ended the last write: a line end if the next byte is LF

// The game's own fatal stop (a file it cannot do without): reported as a fatal error is, in
// the log, on the terminal and in a message box, and the program ends with code 1 (the cards'
// last changes written first) instead of idling on a black screen.
void report_fatal_stop(const char* message) {
    fatal_hook(message);
    shell_exit(SHELL_EXIT_STARTUP);
}
int pad_connected(uint32_t port) { return local_input_sample_connected((int)port); }
uint64_t frame_count(void) { return (uint64_t)host_frame_count(); }
int renderer_loading(void) { return shell_renderer.is_loading(); }
int race_mode(void) { return multiplayer_race_mode; }
int vanilla(void) { return multiplayer_vanilla; }
const char* profile_current(void) { return shell_front.profile_current(); }
int main_menu_overlay(void) { return shell_front.main_menu_overlay_active(); }
void mods_roster_ids(int count, const mods_car_identity* identities, uint32_t* cars) {
    mods_mp_set_race_roster(count, identities, cars);
}

uint32_t word_at(const uint8_t* b) {
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}
} // namespace

void console_log_write(std::FILE* to, const uint8_t* bytes, uint32_t n) {
    char out[256];
    size_t k = 0;
    auto put = [&](const char* text) {
        for (; *text; text++) {
            if (k == sizeof out) {
                std::fwrite(out, 1, k, to);
                k = 0;
            }
            out[k++] = *text;
        }
    };
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t c = bytes[i];
        if (held_cr) {
            held_cr = false;
            if (c != '\n') put("\\r"); // a lone CR: the console's return to the line's start
        }
        if (c == '\r') {
            held_cr = true; // the console ends its lines with CR LF; the log with LF
        } else if (c == 0) {
            put("\\0");
        } else if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", (unsigned)c);
            put(escape);
        } else {
            const char one[2] = {(char)c, 0};
            put(one);
        }
    }
    if (k) std::fwrite(out, 1, k, to);
}

void console_install(void) {
    io_install();
    bios_install();
    spu_install();
    spu_hooks.settings_sfxboost = settings_sfxboost;
    spu_hooks.skr_is_loading = renderer_loading;
    spu_hooks.multiplayer_race_mode = race_mode;
    music_install();
    music_hooks.multiplayer_race_mode = race_mode;
    music_hooks.multiplayer_vanilla = vanilla;
    frame_hooks.profile_current = profile_current;
    frame_hooks.main_menu_overlay_active = main_menu_overlay;
    frame_hooks.multiplayer_race_mode = race_mode;
    gpu_install();
    mcd_install();
    save_notice_install();
    mods_install();
    car_hooks.multiplayer_race_mode = race_mode;
    mods_hooks.multiplayer_vanilla = vanilla;
    shell_online.describe_car = mods_describe_car;
    shell_online.set_race_roster = mods_roster_ids;
    shell_online.clear_race_roster = mods_mp_clear_race_roster;
    psx_hooks.host_present = host_present;
    psx_hooks.host_frame_wait = host_frame_wait;
    psx_hooks.host_frame_count = frame_count;
    psx_hooks.save_prompt_call = save_prompt_call;
    bios_host.host_pad_connected = pad_connected;
    bios_host.host_pad_buttons_port = pad_buttons_port;
    bios_host.console_write = console_to_log;
    game_hooks.fatal_stop = report_fatal_stop;
}

void console_reset(void) {
    psx_core_reset();
    shell_renderer.loading_reset();
    std::memset(file_directory_mem, 0, sizeof file_directory_mem);
    std::memset(car_catalog_mem, 0, sizeof car_catalog_mem);
    std::memset(car_preview_mem, 0, sizeof car_preview_mem);
    std::memset(gpu_vram, 0, sizeof gpu_vram);
    // The renderer's lists and publications start empty; the cleared VRAM reaches its
    // mirror (every row is marked for upload).
    skr_capture_reset();
    skr_vram_mark_dirty(0, GPU_VRAM_HEIGHT);
    gte_reset(); // precise-vertex tagging off, with its slots and tags
    gte_set_widescreen(1.0);
    gte_world_depth_only = 1;
    if (gte_depth_mode_wanted(skr_active)) gte_depth_enable(1);
    io_reset();
    gpu_reset();
    bios_reset();
    mcd_init();
    host_pad_ports[0] = host_pad_ports[1] = host_pad_port{};
}

int console_load_exe(const char* path) {
    FILE* f = platform_files_open(path);
    if (!f) {
        std::fprintf(stderr, "no puedo abrir %s\n", path);
        return CONSOLE_LOAD_CANNOT_OPEN;
    }
    uint8_t h[EXE_HEADER_SIZE];
    size_t n = std::fread(h, 1, sizeof h, f);
    if (n != sizeof h || std::memcmp(h, "PS-X EXE", 8) != 0) {
        std::fclose(f);
        std::fprintf(stderr, "%s no es un PS-X EXE\n", path);
        return CONSOLE_LOAD_NOT_EXE;
    }
    uint32_t addr = word_at(h + EXE_TEXT_ADDR);
    uint32_t size = word_at(h + EXE_TEXT_SIZE);
    // An executable only ever loads into main RAM: its whole text must lie inside the
    // first 2 MiB image (any segment), never wrapping into a mirror or another store.
    uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys >= 0x200000u || size > 0x200000u - phys) {
        std::fclose(f);
        std::fprintf(stderr, "EXE fuera de la RAM: %08x + %u\n", addr, size);
        return CONSOLE_LOAD_OUTSIDE;
    }
    uint8_t chunk[4096];
    uint32_t done = 0;
    while (done < size) {
        uint32_t want = size - done < sizeof chunk ? size - done : (uint32_t)sizeof chunk;
        size_t got = std::fread(chunk, 1, want, f);
        // Through the guest address map, so the directory window goes where the map puts it.
        for (size_t i = 0; i < got; i++) SB(addr + done + (uint32_t)i, chunk[i]);
        done += (uint32_t)got;
        if (got != want) break;
    }
    std::fclose(f);
    if (done != size) {
        std::fprintf(stderr, "EXE truncado\n");
        return CONSOLE_LOAD_TRUNCATED;
    }
    uint32_t stack = word_at(h + EXE_STACK);
    if (stack == 0) stack = EXE_DEFAULT_STACK;
    R[28] = word_at(h + EXE_GP);
    R[29] = R[30] = stack;
    R[31] = 0;
    R[4] = R[5] = 0;
    return CONSOLE_LOAD_OK;
}

uint32_t console_entry_address(const char* path) {
    FILE* f = platform_files_open(path);
    if (!f) return EXE_DEFAULT_ENTRY;
    uint8_t b[4];
    bool ok = std::fseek(f, EXE_PC, SEEK_SET) == 0 && std::fread(b, 1, 4, f) == 4;
    std::fclose(f);
    return ok ? word_at(b) : EXE_DEFAULT_ENTRY;
}

namespace {
constexpr uint32_t DATA_ENTRY_BYTES = 24, DATA_NAME_BYTES = 12, DATA_COUNT_MAX = 5000;
} // namespace

int console_check_data(const char* path, char* why, int size) {
    auto say = [&](const char* format, auto... args) {
        std::snprintf(why, (size_t)size, format, args...);
        return 0;
    };
    struct platform_file_info info;
    FILE* f = platform_files_open(path);
    if (!f || platform_files_query(path, &info) != PLATFORM_FILE_OK) {
        if (f) std::fclose(f);
        return say("it cannot be read");
    }
    const uint64_t length = (uint64_t)info.size;
    uint8_t head[4];
    if (std::fread(head, 1, 4, f) != 4) {
        std::fclose(f);
        return say("its directory cannot be read (the file has only %llu bytes)", (unsigned long long)length);
    }
    const uint32_t count = word_at(head);
    if (count == 0 || count > DATA_COUNT_MAX) {
        std::fclose(f);
        return say("its directory cannot be read (it claims %u entries; 1 to %u are possible)", count,
                   DATA_COUNT_MAX);
    }
    const uint64_t directory_end = 4 + (uint64_t)count * DATA_ENTRY_BYTES;
    if (directory_end > length) {
        std::fclose(f);
        return say("its directory cannot be read (%u entries need %llu bytes, the file has %llu)", count,
                   (unsigned long long)directory_end, (unsigned long long)length);
    }
    for (uint32_t i = 0; i < count; i++) {
        uint8_t e[DATA_ENTRY_BYTES];
        if (std::fread(e, 1, sizeof e, f) != sizeof e) {
            std::fclose(f);
            return say("its directory cannot be read (entry %u cannot be read)", i + 1);
        }
        // A name: 1..12 printable bytes, then only NULs.
        uint32_t n = 0;
        while (n < DATA_NAME_BYTES && e[n] >= 0x21 && e[n] <= 0x7E) n++;
        bool padded = n > 0;
        for (uint32_t k = n; k < DATA_NAME_BYTES; k++) padded = padded && e[k] == 0;
        if (!padded) {
            std::fclose(f);
            return say("its directory cannot be read (entry %u has no valid name)", i + 1);
        }
        char name[DATA_NAME_BYTES + 1] = {0};
        std::memcpy(name, e, n);
        const uint64_t offset = word_at(e + 12), bytes = word_at(e + 16);
        if (offset < directory_end) {
            std::fclose(f);
            return say("its directory cannot be read (entry %s starts inside the directory)", name);
        }
        if (offset + bytes > length) {
            std::fclose(f);
            return say("it is shorter than its directory says (entry %s ends at byte %llu, the file has %llu)",
                       name, (unsigned long long)(offset + bytes), (unsigned long long)length);
        }
    }
    std::fclose(f);
    return 1;
}

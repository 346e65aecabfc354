// The console's installs, its reset order and the executable loader.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/audio/music.h"
#include "runtime/audio/spu.h"
#include "runtime/core/bios.h"
#include "runtime/core/byte_order.h"
#include "runtime/core/cd.h"
#include "runtime/core/cpu.h"
#include "runtime/core/file_directory.h"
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
#include "runtime/mods/package.h"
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

console_exe_expectation console_exe_expected = {nullptr, 0};

namespace {
// Writes a refusal's reason (printf-style) when there is room for one; returns `result`.
int refuse(int result, char* why, int size, const char* format, ...) __attribute__((format(printf, 4, 5)));
int refuse(int result, char* why, int size, const char* format, ...) {
    if (why && size > 0) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(why, (size_t)size, format, args);
        va_end(args);
    }
    return result;
}

uint32_t guest_value(uint32_t addr, uint32_t width) {
    if (width == 1) return LBU(addr);
    if (width == 2) return LHU(addr);
    return LW(addr);
}
} // namespace

// Every refusal's reason is said once, in English, by the start-up's message (why); the three
// log lines of the load itself ("no puedo abrir", "no es un PS-X EXE", "EXE truncado") are
// the system's own texts, kept as given.
int console_load_exe(const char* path, char* why, int size) {
    FILE* f = platform_files_open(path);
    if (!f) {
        std::fprintf(stderr, "no puedo abrir %s\n", path);
        return refuse(CONSOLE_LOAD_CANNOT_OPEN, why, size, "it cannot be read");
    }
    uint8_t h[EXE_HEADER_SIZE];
    size_t n = std::fread(h, 1, sizeof h, f);
    if (n != sizeof h || std::memcmp(h, "PS-X EXE", 8) != 0) {
        std::fclose(f);
        std::fprintf(stderr, "%s no es un PS-X EXE\n", path);
        if (n != sizeof h)
            return refuse(CONSOLE_LOAD_NOT_EXE, why, size,
                          "it is not a PS-X EXE (it has only %zu bytes, and the header alone takes %u)", n,
                          EXE_HEADER_SIZE);
        return refuse(CONSOLE_LOAD_NOT_EXE, why, size, "it is not a PS-X EXE (it does not begin with \"PS-X EXE\")");
    }
    uint32_t addr = sk_le32(h + EXE_TEXT_ADDR);
    uint32_t text = sk_le32(h + EXE_TEXT_SIZE);
    // An executable only ever loads into main RAM: its whole text must lie inside the
    // first 2 MiB image (any segment), never wrapping into a mirror or another store.
    uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys >= 0x200000u || text > 0x200000u - phys) {
        std::fclose(f);
        return refuse(CONSOLE_LOAD_OUTSIDE, why, size,
                      "its program does not fit in the console's memory (%u bytes at 0x%08X)", text, addr);
    }
    uint8_t chunk[4096];
    uint32_t done = 0;
    while (done < text) {
        uint32_t want = text - done < sizeof chunk ? text - done : (uint32_t)sizeof chunk;
        size_t got = std::fread(chunk, 1, want, f);
        // Through the guest address map, so the directory window goes where the map puts it.
        for (size_t i = 0; i < got; i++) SB(addr + done + (uint32_t)i, chunk[i]);
        done += (uint32_t)got;
        if (got != want) break;
    }
    std::fclose(f);
    if (done != text) {
        std::fprintf(stderr, "EXE truncado\n");
        return refuse(CONSOLE_LOAD_TRUNCATED, why, size,
                      "it is shorter than its header says (its program takes %u bytes after the header, the file "
                      "holds %u)",
                      text, done);
    }
    // A sound header over a body that is not the game's (another program, a damaged copy):
    // the translated game would run on whatever its data says and stop at the first routine
    // or register it cannot find. What can be known at load: the entry is one of the game's
    // functions, and the data words the translated game relies on hold their values.
    const uint32_t entry = sk_le32(h + EXE_PC);
    if (psx_find(entry) == 0xFFFFFFFFu)
        return refuse(CONSOLE_LOAD_NOT_THE_GAME, why, size, "its entry point 0x%08X is not the game's", entry);
    for (uint32_t i = 0; i < console_exe_expected.count; i++) {
        const console_exe_value& v = console_exe_expected.values[i];
        if (guest_value(v.addr, v.width) == v.value) continue;
        return refuse(CONSOLE_LOAD_NOT_THE_GAME, why, size, "its data at 0x%08X is not the game's", v.addr);
    }
    uint32_t stack = sk_le32(h + EXE_STACK);
    if (stack == 0) stack = EXE_DEFAULT_STACK;
    R[28] = sk_le32(h + EXE_GP);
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
    return ok ? sk_le32(b) : EXE_DEFAULT_ENTRY;
}

namespace {
// The directory of a block of the disc, as far as the block reaches.
uint8_t directory_bytes[PACKAGE_DIRECTORY_MAX];

// package_read_directory over the block at offset (size bytes) of the disc: 1 sound, 0 with
// the fault, -1 when its bytes cannot be read.
int read_block_directory(uint32_t offset, uint32_t size, package_fault* fault) {
    const uint32_t available = size < PACKAGE_DIRECTORY_MAX ? size : (uint32_t)PACKAGE_DIRECTORY_MAX;
    if (!psx_disc_read_at(offset, directory_bytes, available)) return -1;
    return package_read_directory(directory_bytes, available, size, fault);
}

struct root_package {
    char name[DIRENT_NAME_SIZE + 1];
    uint32_t offset, size;
};
} // namespace

int console_check_data(char* why, int size) {
    package_fault fault;
    char text[160];
    int r = read_block_directory(0, cd_disc_size(), &fault);
    if (r < 0) return refuse(0, why, size, "it cannot be read");
    if (r == 0) {
        package_fault_text(&fault, "file", text, sizeof text);
        return refuse(0, why, size, "%s", text);
    }
    // The game's table holds 25 packages and opens none of a longer one.
    const uint32_t count = sk_le32(directory_bytes);
    if (count > FILEDIR_PACKAGES_MAX)
        return refuse(0, why, size, "it holds %u packages; the game reads at most %u", count, FILEDIR_PACKAGES_MAX);
    root_package packages[FILEDIR_PACKAGES_MAX];
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* e = directory_bytes + 4 + DIRENT_ENTRY_SIZE * i;
        std::memcpy(packages[i].name, e + DIRENT_NAME, DIRENT_NAME_SIZE);
        packages[i].name[DIRENT_NAME_SIZE] = 0;
        packages[i].offset = sk_le32(e + DIRENT_OFFSET);
        packages[i].size = sk_le32(e + DIRENT_SIZE);
    }
    // The package the boot opens, by the name the executable gives it.
    char main_key[DIRENT_NAME_SIZE + 1];
    if (!filedir_package_key(CONSOLE_MAIN_PACKAGE_NAME, main_key))
        return refuse(0, why, size, "the executable names no package the game can open first");
    bool found = false;
    for (uint32_t i = 0; i < count && !found; i++)
        found = std::memcmp(packages[i].name, main_key, DIRENT_NAME_SIZE) == 0;
    if (!found) {
        for (char& c : main_key)
            if (c && (c < 0x21 || c > 0x7E)) c = '?';
        return refuse(0, why, size, "it has no package %s, which the game opens first", main_key);
    }
    // Every package's own directory: what the game reads of a package is found through it.
    for (uint32_t i = 0; i < count; i++) {
        r = read_block_directory(packages[i].offset, packages[i].size, &fault);
        if (r < 0) return refuse(0, why, size, "its package %s cannot be read", packages[i].name);
        if (r > 0) continue;
        package_fault_text(&fault, "package", text, sizeof text);
        return refuse(0, why, size, "its package %s is damaged: %s", packages[i].name, text);
    }
    return 1;
}

// What the tests of the game's system core share: its routines' addresses, the game's texts
// planted with readable stand-ins, calls with stack arguments, the call log that fakes write,
// and a way out of the routines that idle for ever.
#pragma once
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/guest/hooks.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"

namespace game_system {

// Boot
constexpr uint32_t MAIN = 0x80010A5Cu, GAME_INIT = 0x80012BACu, FATAL = 0x80012CD8u, PROGRAM_EXIT = 0x80012D08u;
constexpr uint32_t GAME_START = 0x80061D78u, GAME_EXIT = 0x80061DB8u, MAIN_PASS = 0x80061DDCu;
// Heap
constexpr uint32_t HEAP_PROBE = 0x80012C74u, HEAP_RESET = 0x80012CA0u, ALLOCATE = 0x80012D50u, FREE = 0x80012D70u;
// State machine
constexpr uint32_t MACHINE_START = 0x8006BA60u, MACHINE_TICK = 0x8006BB18u, MACHINE_POST = 0x8006BAACu;
// Service tables
constexpr uint32_t SYSTEM_STARTUP = 0x8005FA00u, SYSTEM_SHUTDOWN = 0x8005FAB8u, FILL_TABLE = 0x8005FB3Cu;
constexpr uint32_t DEFAULT_SLOT = 0x8005FB6Cu;
constexpr uint32_t SYSTEM_INSTALL = 0x8002881Cu, SYSTEM_REMOVE = 0x80028B08u;
constexpr uint32_t ENGINE_INSTALL = 0x8001E3B4u, ENGINE_REMOVE = 0x8001E700u;
constexpr uint32_t INPUT_INSTALL = 0x8001BD88u, INPUT_REMOVE = 0x8001BE94u;
constexpr uint32_t AUDIO_INSTALL = 0x80019870u, AUDIO_REMOVE = 0x80019A90u;
// File system
constexpr uint32_t FS_STARTUP = 0x80012D90u, READ_TABLE = 0x800132ACu, OPEN_PACKAGE = 0x80012E04u;
constexpr uint32_t TOP_LEVEL = 0x80013638u, NORMALISE = 0x80013874u, LOOKUP = 0x8001355Cu;
constexpr uint32_t OPEN_BY_NAME = 0x80012E44u, SIZE_BY_NAME = 0x800131E4u;
constexpr uint32_t SET_POSITION = 0x80012EB4u, READ_FILE = 0x80012F90u, SIZE_BY_HANDLE = 0x800131ACu;
constexpr uint32_t CLOSE = 0x80012EACu, LOAD_BY_NAME = 0x80013238u, CHECKSUM = 0x80013928u;
constexpr uint32_t STORED_CHECKSUM = 0x80013994u, DIRECT_READ = 0x800136C8u, DIRECT_STATUS = 0x80013808u;
// Pictures and loads
constexpr uint32_t DRAW_PICTURE = 0x800139B8u, FADE = 0x80013B18u, SCREEN_CLEAR = 0x80013AACu;
constexpr uint32_t FIXED_PICTURE = 0x80013E90u;
constexpr uint32_t RACE_LOAD_BEGIN = 0x80013F00u, RACE_LEVEL_LOAD = 0x800140DCu, RACE_LOAD_FINISH = 0x80013F50u;
constexpr uint32_t RACE_UNLOAD = 0x80013FB0u, AFTER_UNLOAD = 0x80013FF0u, BACK_TO_MENUS = 0x80014420u;
constexpr uint32_t LOADING_BAR = 0x80014028u, OPTION_TEST = 0x80013FF8u, PLAYER_COUNT = 0x80014004u;
constexpr uint32_t SETTING_STORE = 0x80014010u, SETTING_READ = 0x8001401Cu;
constexpr uint32_t RANDOM_BELOW = 0x800145F0u;

// Libraries and neighbours
constexpr uint32_t PRINTF = 0x800A2D28u, VBLANK_WAIT = 0x800A38CCu, CD_CONTROL = 0x800A589Cu;
constexpr uint32_t CD_CONTROL_B = 0x800A5B0Cu, CD_READ = 0x800A4B18u, CD_READ_SYNC = 0x800A4C18u;
constexpr uint32_t FRAME_CLOCK = 0x80010E28u;

// The game's globals.
constexpr uint32_t GAME_MACHINE = 0x800C5BDCu;
constexpr uint32_t SYSTEM_TABLE = 0x8011DF28u, INPUT_TABLE = 0x8012FCDCu, ENGINE_TABLE = 0x8012FD30u;
constexpr uint32_t AUDIO_TABLE = 0x8012FE54u;
constexpr uint32_t SEED = 0x80142388u;
constexpr uint32_t HEAP_BASE = 0x800D2450u, HEAP_END = 0x800D2454u, EXIT_BLOCK = 0x800D2458u;
constexpr uint32_t DIRECTORY = 0x1F900000u, DIRECTORY_POINTER = 0x8011A394u, SECTOR_OFFSET = 0x8011A398u;
constexpr uint32_t PACKAGE_COUNT = 0x8011A3A0u, PACKAGE_TABLE = 0x8011A3A4u, TABLE_BUFFER = 0x8011A5FCu;
constexpr uint32_t CURRENT_NAME = 0x8011A600u, TABLE_READ_FLAG = 0x800D0BB4u, DIRECT_FLAG = 0x800D0BB5u;
constexpr uint32_t CHECKSUM_SKIP = 0x800D245Cu, PACKAGE_SECTOR = 0x800D2460u, DATA_FILE_SECTOR = 0x800D2464u;
constexpr uint32_t HUMAN_PLAYERS = 0x800D0BC5u, RACE_LOADED = 0x800D0BC4u, PICTURE_COUNTER = 0x800D0BD0u;
constexpr uint32_t OPTION_WORD = 0x800D2468u, SETTING_BYTE = 0x800D246Cu, FRAME_COUNTER = 0x800D0B68u;

// Plants every text of the system core with a readable stand-in ("open %s\n" and so on).
inline void plant_system_texts(void) {
    guest_data_plant_string("main_package_name", "MAIN");
    guest_data_plant_string("fatal_error_format", "%s\n");
    guest_data_plant_string("closing_message", "fin del juego\n");
    guest_data_plant("empty_string");
    guest_data_plant_string("fs_startup_failure_format", "startup failed: %s\n");
    guest_data_plant_string("data_file_name", "ZNQPSX.BIG");
    guest_data_plant_string("fs_open_trace_format", "open %s\n");
    guest_data_plant_string("fs_open_failure_format", "cannot open %s\n");
    guest_data_plant_string("fs_table_announce_format", "table of %s\n");
    guest_data_plant_string("fs_not_found_format", "not found: %s\n");
    guest_data_plant_string("fs_read_failure_format", "read failed: %s\n");
    guest_data_plant_string("fs_read_progress_format", "reading %d\n");
    guest_data_plant_string("fs_table_format", "%d packages in %s\n");
    guest_data_plant_string("fs_lookup_failure_format", "no file %s\n");
    guest_data_plant_string("fs_direct_read_format", "direct read\n");
    guest_data_plant_string("fs_direct_give_up_format", "direct gave up %d\n");
    guest_data_plant_string("fs_direct_retry_format", "retry %d\n");
    guest_data_plant_string("fs_status_give_up_format", "status gave up\n");
    guest_data_plant_string("fixed_picture_name", "LOGO.TIM");
    guest_data_plant_string("race_load_finish_label", "after the load");
    guest_data_plant_string("race_unload_text_1", "unloading\n");
    guest_data_plant_string("race_unload_text_2", "unloaded\n");
    guest_data_plant_values("loading_picture_template",
                            {'L', 'O', 'A', 'D', 'P', 'I', 'C', 'X', '.', 'T', 'I', 'M', 0});
    guest_data_plant_string("menu_picture_name", "MENU.TIM");
    guest_data_plant_string("level_package_format", "%s_%d");
    guest_data_plant_string("menu_package_name", "SCREENS");
}

// Four or fewer arguments, without a heap object on the way (a routine that idles for ever is
// left by a jump past this frame).
inline uint32_t call(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    return sandbox_call(addr);
}

// The order in which fakes were called, each entry "name" or "name(a0)".
inline std::vector<std::string> call_log;
inline void log_call(const std::string& what) { call_log.push_back(what); }

// The drive for a file system over a test-made data file: the vblank wait answers at once, the
// CD library's control and read are the emulated drive's.
inline void fake_drive(void) {
    sandbox_fake(VBLANK_WAIT, [](const sandbox_args&) { R[2] = 0; });
    sandbox_fake(CD_CONTROL, [](const sandbox_args& a) {
        R[4] = a.a[0];
        R[5] = a.a[1];
        R[6] = a.a[2];
        hle_CdControl();
    });
    sandbox_fake(CD_READ, [](const sandbox_args& a) {
        R[4] = a.a[0];
        R[5] = a.a[1];
        R[6] = a.a[2];
        hle_CdRead();
    });
}
// A fake that logs its name and answers v0.
inline void fake_logged(uint32_t addr, const std::string& name, uint32_t v0 = 0) {
    sandbox_fake(addr, [name, v0](const sandbox_args&) {
        log_call(name);
        R[2] = v0;
    });
}
// A fake that logs its name with a0 and answers v0.
inline void fake_logged_a0(uint32_t addr, const std::string& name, uint32_t v0 = 0) {
    sandbox_fake(addr, [name, v0](const sandbox_args& a) {
        char text[32];
        std::snprintf(text, sizeof text, "(%x)", a.a[0]);
        log_call(name + text);
        R[2] = v0;
    });
}

// A way out of the routines that idle for ever: after `blanks` presents the present hook jumps
// back to the test. Nothing between (translated frames, the event point) holds host state
// that needs undoing.
inline std::jmp_buf idle_exit;
inline int idle_presents, idle_limit;
inline void present_and_leave(void) {
    if (++idle_presents >= idle_limit) std::longjmp(idle_exit, 1);
}

} // namespace game_system

// Runs `body` (which ends in an idle loop) until `blanks` vertical blanks have been presented;
// true when the loop was left that way.
#define GAME_SYSTEM_RUN_UNTIL_BLANKS(blanks, body)                                                 \
    ([&]() {                                                                                       \
        void (*kept_present)(void) = psx_hooks.host_present;                                       \
        game_system::idle_presents = 0;                                                            \
        game_system::idle_limit = (blanks);                                                        \
        psx_hooks.host_present = game_system::present_and_leave;                                   \
        if (setjmp(game_system::idle_exit) == 0) {                                                 \
            body;                                                                                  \
            psx_hooks.host_present = kept_present;                                                 \
            return false;                                                                          \
        }                                                                                          \
        psx_hooks.host_present = kept_present;                                                     \
        R[29] = SANDBOX_SP; /* the abandoned frames are not closed */                              \
        return true;                                                                               \
    }())

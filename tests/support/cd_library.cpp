/*
 * Lays out in guest memory the data that the CD library's routines work from, and calls guest
 * routines by address. plant_cd_library writes the name strings at fixed addresses, plants tables
 * of pointers to them, then adds the per-command tables, the message texts and the zeroed
 * variables. It has to run before a routine that reads this data is called through cd_test_call.
 * The two name functions give a test the names for its expected messages from the same arrays that
 * the planting uses.
 */
#include "tests/support/cd_library.h"

#include <cstdio>
#include <vector>

#include "runtime/guest/guest.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t COMMAND_NAMES = 0x80106000u; // 8 bytes a name
// 16 bytes a name: the longest, "Acknowledge", needs 12 with its terminator.
constexpr uint32_t INTERRUPT_NAMES = 0x80106200u;

// Indexed by command code. A null entry is a code without a name of its own, for which
// cd_test_command_name makes one from the number.
const char* const named_commands[32] = {
    "Sync", "GetStat", "Setloc", "Play", "Forward", "Backward", "ReadN", "Standby",
    "Stop", "Pause", "Init", "Mute", "Demute", "Setfilt", "Setmode", "Getparam",
    "GetlocL", "GetlocP", nullptr, "GetTN", "GetTD", "SeekL", "SeekP", nullptr,
    nullptr, nullptr, nullptr, "ReadS", nullptr, nullptr, nullptr, nullptr,
};
// Indexed by interrupt type, in the order of cd_interrupt's type values: 1 is data ready, 5 an
// error.
const char* const interrupt_names[8] = {"NoIntr", "DataReady", "Complete", "Acknowledge",
                                        "DataEnd", "DiskError", "Intr6", "Intr7"};

// item is the name guest_data knows the string by, value the text planted under it.
struct text {
    const char* item;
    const char* value;
};
const text texts[] = {
    {"cd_timeout_message", "CD timeout: "},
    {"cd_timeout_format", "%s:(%s) Sync=%s, Ready=%s\n"},
    {"cd_error_message", "DiskError: "},
    {"cd_error_format", "com=%s,code=(%02x:%02x)\n"},
    {"cd_unknown_interrupt_message", "CDROM: unknown intr"},
    {"cd_unknown_interrupt_format", "(%d)\n"},
    {"cd_completion_wait_name", "CD_sync"},
    {"cd_data_ready_wait_name", "CD_ready"},
    {"cd_command_trace_format", "%s...\n"},
    {"cd_missing_parameter_format", "%s: no param\n"},
    {"cd_command_issue_name", "CD_cw"},
    {"cd_init_banner", "CD_init:\n"},
    {"cd_init_format", "addr=%08x\n"},
    {"cd_dma_wait_name", "CD_datasync"},
    {"cd_sector_mismatch_message", "CdRead: sector error\n"},
    {"cd_lid_open_message", "CdRead: Shell open...\n"},
    {"cd_read_retry_message", "CdRead: retry...\n"},
    {"cd_volume_read_message", "CD_newmedia: Read error\n"},
    {"cd_volume_id", "CD001"},
    {"cd_volume_mismatch_message", "CD_newmedia: Disc format error\n"},
    {"cd_path_table_read_message", "CD_newmedia: Read error %d\n"},
    {"cd_path_table_message", "CD_newmedia: searching dir..\n"},
    {"cd_path_entry_message", "%08x %d %d %s\n"},
    {"cd_path_count_message", "CD_newmedia: %d dir entries found\n"},
    {"cd_directory_read_message", "CD_cachefile: dir not found\n"},
    {"cd_directory_message", "CD_cachefile: searching...\n"},
    {"cd_directory_self_name", "."},
    {"cd_directory_parent_name", ".."},
    {"cd_directory_entry_message", "%02x:%02x:%02x %d %s\n"},
    {"cd_directory_count_message", "CD_cachefile: %d files found\n"},
    {"cd_version_suffix", ";1"},
    {"cd_toc_tracks_message", "TOC %d..%d\n"},
    {"cd_toc_entry_message", "%02x:%02x\n"},
    {"cd_toc_failed_message", "CdGetToc: error\n"},
};

// A table of 32 words, one a command code, with 1 at the codes given and 0 elsewhere. Codes must
// be below 32, as the index is not checked.
std::vector<uint32_t> marks(std::initializer_list<uint32_t> codes) {
    std::vector<uint32_t> t(32, 0);
    for (uint32_t c : codes) t[c] = 1;
    return t;
}

} // namespace

uint32_t cd_test_call(uint32_t addr, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    // R[4] to R[7] are the MIPS argument registers a0 to a3. All four are set on each call, so no
    // argument is left over from the call before.
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    return sandbox_call(addr);
}

std::string cd_test_command_name(uint32_t code) {
    // The range test comes first, so a code past the table gets a made-up name too: 18 gives "C18"
    // and 40 gives "C40".
    if (code < 32 && named_commands[code]) return named_commands[code];
    char b[8];
    std::snprintf(b, sizeof b, "C%02u", code);
    return b;
}

// Only the low three bits pick the name, which keeps the index inside the table: state 9 gives
// "DataReady".
std::string cd_test_interrupt_name(uint32_t state) { return interrupt_names[state & 7]; }

void plant_cd_library(void) {
    for (const char* item : {"cd_register_words", "cd_spu_base_word", "cd_bus_delay_word", "cd_dma_control_word",
                             "cd_dma_channel_words", "cd_interrupt_cases"})
        guest_data_plant(item);
    // These tables hold guest addresses, not text, so each string is written first and its address
    // noted: command 2 is at 0x80106010, interrupt type 3 at 0x80106230.
    std::vector<uint32_t> names(32), types(8);
    for (uint32_t c = 0; c < 32; c++) {
        guest_write_string(COMMAND_NAMES + 8 * c, cd_test_command_name(c));
        names[c] = COMMAND_NAMES + 8 * c;
    }
    for (uint32_t s = 0; s < 8; s++) {
        guest_write_string(INTERRUPT_NAMES + 16 * s, interrupt_names[s]);
        types[s] = INTERRUPT_NAMES + 16 * s;
    }
    guest_data_plant_values("cd_command_names", names);
    guest_data_plant_values("cd_interrupt_names", types);
    // The codes not set below keep a count of 0, which stands for a command without parameters.
    std::vector<uint32_t> params(32, 0);
    params[CD_TEST_SET_LOCATION] = 3;
    params[CD_TEST_PLAY] = 3;
    params[CD_TEST_SET_MODE] = 1;
    params[CD_TEST_TRACK_START] = 1;
    guest_data_plant_values("cd_command_parameter_count", params);
    // By the names above these are Standby, Stop, Pause, Init, SeekL and SeekP, which the drive
    // acknowledges first and completes with a second interrupt.
    guest_data_plant_values("cd_command_second_response", marks({7, 8, 9, 10, 21, 22}));
    // ReadN, Pause and ReadS.
    guest_data_plant_values("cd_command_clears_data_ready", marks({6, 9, 27}));
    std::vector<uint32_t> status(32, 1);
    // GetlocL and GetlocP answer with a position, so their first response byte is not the drive
    // status.
    status[16] = status[17] = 0;
    guest_data_plant_values("cd_command_status_response", status);
    // Play, ReadN, SeekL, SeekP and ReadS, the commands that work from a disc position.
    guest_data_plant_values("cd_command_position_table", marks({3, 6, 21, 22, 27}));
    for (const text& t : texts) guest_data_plant_string(t.item, t.value);
    // The library's own variables start from zero at each planting, so callbacks, counters and
    // states that an earlier call left do not carry over.
    for (const char* item : {"cd_message_level", "cd_completion_callback", "cd_data_ready_callback", "cd_drive_status",
                             "cd_second_status", "cd_lid_open_count", "cd_read_end_callback", "cd_directory_number",
                             "cd_timeout_deadline", "cd_timeout_count", "cd_timeout_name"})
        guest_data_plant_values(item, {0});
    for (const char* item : {"cd_completion_state", "cd_data_ready_state", "cd_data_end_state", "cd_last_mode",
                             "cd_last_command"})
        guest_data_plant_values(item, {0});
    guest_data_plant_values("cd_last_position", {0, 0, 0, 0});
    guest_data_plant_values("cd_read_state", std::vector<uint32_t>(14, 0));
}

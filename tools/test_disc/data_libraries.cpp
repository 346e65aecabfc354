// The console libraries' data on the test-made disc: the kernel's start-up words, the
// interrupt manager, the C library's tables, the graphics, geometry, CD, memory-card,
// controller and sound libraries. Tables of routine addresses come from the routines' own
// descriptions; texts and numbers the console's libraries keep for themselves are test-made
// (each entry says so), in the style of such libraries' messages.
#include <cmath>

#include "runtime/guest/guest.h"
#include "tests/support/guest_library.h"
#include "tools/test_disc/disc_parts.h"

namespace disc {
namespace {

// A run of flags: 1 at each code given, else 0.
std::vector<uint32_t> marks(uint32_t n, std::initializer_list<uint32_t> codes) {
    std::vector<uint32_t> t(n, 0);
    for (uint32_t c : codes) t[c] = 1;
    return t;
}

// A jump table whose known states have their entries and every other state the common exit.
std::vector<uint32_t> jump_table(uint32_t n, std::initializer_list<std::pair<uint32_t, uint32_t>> known,
                                 uint32_t common) {
    std::vector<uint32_t> t(n, common);
    for (const auto& k : known) t[k.first] = k.second;
    return t;
}

// The names of the CD controller's commands and interrupt types, placed in the arena for the
// driver's diagnostics (test-made names in the style of the console library's).
std::vector<uint32_t> cd_command_names() {
    static const char* const named[32] = {
        "Sync",  "GetStat", "Setloc",  "Play",    "Forward", "Backward", "ReadN",   "Standby",
        "Stop",  "Pause",   "Init",    "Mute",    "Demute",  "Setfilt",  "Setmode", "Getparam",
        "GetlocL", "GetlocP", "?",     "GetTN",   "GetTD",   "SeekL",    "SeekP",   "?",
        "?",     "Test",    "GetID",   "ReadS",   "Reset",   "?",        "ReadTOC", "?",
    };
    std::vector<uint32_t> t;
    for (const char* n : named) t.push_back(place_string(n));
    return t;
}

std::vector<uint32_t> cd_interrupt_names() {
    static const char* const named[8] = {"NoIntr", "DataReady", "Complete", "Acknowledge",
                                         "DataEnd", "DiskError", "Intr6", "Intr7"};
    std::vector<uint32_t> t;
    for (const char* n : named) t.push_back(place_string(n));
    return t;
}

// Rotations: sine in the low and cosine in the high half of each 4.12 entry, 4096 angle units
// a turn (by the table's rule).
std::vector<uint32_t> sine_cosine(const manifest_item& it) {
    std::vector<uint32_t> t;
    for (uint32_t k = 0; k < it.count; k++) {
        double a = 2 * M_PI * k / 4096.0;
        int32_t s = (int32_t)std::lround(4096 * std::sin(a)), c = (int32_t)std::lround(4096 * std::cos(a));
        t.push_back((uint32_t)c << 16 | ((uint32_t)s & 0xFFFFu));
    }
    return t;
}

} // namespace

entries library_entries() {
    return {
        // Kernel start-up: 2 MiB of RAM and a 32 KiB stack (test-made: the usual figures of a
        // console program).
        zero("startup_run_once_flag"),
        words("root_counter_irq_bits", {0x10, 0x20, 0x40}), // the console's lines 4, 5 and 6
        words("startup_stack_size", {0x8000}),
        words("startup_memory_top", {0x200000}),
        zero("startup_heap_start"),
        zero("startup_heap_size"),

        // Interrupt manager: its operation table as loaded (the line installer at +8, the
        // start routine at +12; the start fills +4 and +20), placed in the arena.
        zero("irq_manager_state"),
        made("interrupt_operation_table_word",
             [](const manifest_item&) -> std::vector<uint32_t> {
                 return {place_words({0, 0, 0x800A00ECu, 0x8009FE44u, 0, 0}, "the interrupt operation table")};
             }),
        zero("irq_unhandled_passes"),
        text("irq_not_started_message", "intr not started %04x\n"),     // test-made
        text("irq_unhandled_message", "unexpected interrupt(%04x,%04x)\n"), // test-made
        zero("vblank_wait_previous_lines"),
        zero("vblank_wait_previous_blank"),
        // Test-made: root counter 1's target register, which the set-up sets to the 263 lines
        // of a frame.
        words("vblank_setup_register_word", {0x1F801118u}),
        words("video_mode_word", {0}), // the 60 Hz console
        text("vblank_wait_timeout_message", "VSync: timeout\n"),      // test-made
        text("dma_summary_message", "DMA bus error: code=%08x\n"),    // test-made
        text("dma_channel_message", "MADR[%d]=%08x\n"),               // test-made
        zero("vblank_callbacks"),
        zero("blank_counter"),
        zero("dma_callbacks"),

        // Geometry: the kernel patch finds the emulated kernel's words (zero) and writes its
        // own six, which are test-made zeros too; the rotation table by its rule.
        zero("gte_init_saved_ra"),
        words("kernel_patch_payload", {}),
        made("sine_cosine_table", sine_cosine),

        // C library: the classes of a C locale (the table's first 144 entries; the rest are
        // the CD library's words that follow it), digits, the formatter's cases as its
        // description maps them (X on the upper-case digits), and test-made null texts.
        made("char_class_table",
             [](const manifest_item& it) {
                 std::vector<uint32_t> t = c_library_classes();
                 t.resize(it.count);
                 return t;
             }),
        text("buffer_format_digits_a", "0123456789ABCDEF"),
        text("buffer_format_digits_b", "0123456789abcdef"),
        made("buffer_format_case_table", [](const manifest_item&) { return buffer_format_cases(); }),
        zero("console_out_column"),
        zero("console_out_count"),
        text("console_format_null_string", "(null)"),
        text("console_write_null_string", "<NULL>"),

        // Graphics library. The state block's operation table with the routine of every slot
        // the library calls (the others 0), and the console printf as the first print hook.
        custom("graphics_library_state",
               [](const manifest_item& it) {
                   std::vector<uint32_t> ops(16, 0);
                   ops[8 / 4] = 0x800A1E20u;  // enqueue
                   ops[12 / 4] = 0x800A1620u; // fill
                   ops[16 / 4] = 0x800A1D0Cu; // GP1 write
                   ops[20 / 4] = 0x800A1D44u; // GP0 words
                   ops[24 / 4] = 0x800A1D84u; // linked list
                   ops[32 / 4] = 0x800A1850u; // upload
                   ops[44 / 4] = 0x800A1540u; // ordering-table clear
                   ops[52 / 4] = 0x800A2330u; // queue reset
                   ops[60 / 4] = 0x800A2480u; // synchronise
                   SW(it.addr + 0, place_words(ops, "the graphics operation table"));
                   SW(it.addr + 4, 0x800A2D28u); // console printf
               }),
        words("gpu_queue_state", {0, 0, 0, 0, 0, 0, 0}),
        text("gpu_queue_timeout_message", "GPU timeout:que=%d,stat=%08x,chcr=%08x,madr=%08x\n"), // test-made
        text("graphics_banner_argument", "PS-X Graphics Library"), // test-made
        words("vram_width_by_type", {1024, 0, 1024, 0, 1024, 0}), // test-made: every type 1024 x 512
        words("vram_height_by_type", {512, 0, 512, 0, 512, 0}),
        // The end packets: the first's tag is written by the clear, its four command words are
        // no-operations; the second ends the list (test-made).
        words("library_second_packet", {0x00FFFFFFu, 0, 0, 0, 0}),
        words("library_end_packet", {0x04000000u, 0, 0, 0, 0}),
        text("graphics_banner_format", "%s $Id: test $ %08x\n"), // test-made texts from here
        text("graphics_reset_format", "ResetGraph(%d)...\n"),
        text("graphics_debug_level_format", "SetGraphDebug:level:%d,type:%d reverse:%d\n"),
        text("graphics_callback_format", "DrawSyncCallback(%08x)...\n"),
        text("graphics_sync_format", "DrawSync(%d)...\n"),
        text("graphics_bad_rect_format", "%s:bad RECT"),
        text("graphics_rect_format", "(%d,%d)-(%d,%d)\n"),
        text("graphics_rect_trace_format", "%s:"),
        text("graphics_fill_name", "ClearImage"),
        text("graphics_upload_name", "LoadImage"),
        text("graphics_ot_clear_format", "ClearOTag(%08x,%d)...\n"),
        text("graphics_ot_draw_format", "DrawOTag(%08x)...\n"),
        text("graphics_draw_env_format", "PutDrawEnv(%08x)...\n"),
        text("graphics_display_env_format", "PutDispEnv(%08x)...\n"),
        zero("debug_font_streams"),
        zero("debug_font_open_streams"),
        zero("debug_font_current_stream"),
        // Test-made font: a black background and white ink, and an image of stripes.
        words("debug_font_palette", {0x0000, 0x7FFF}),
        made("debug_font_image",
             [](const manifest_item& it) {
                 std::vector<uint32_t> t(it.count);
                 for (uint32_t i = 0; i < it.count; i++) t[i] = (i / 64) % 2 ? 0x11 : 0x10;
                 return t;
             }),
        zero("debug_font_pool_count"),
        made("debug_font_digits",
             [](const manifest_item&) -> std::vector<uint32_t> { return {place_string("0123456789ABCDEF")}; }),

        // CD library and its controller driver: the command tables by the controller's
        // commands (which take a position, give a second response, clear data-ready, begin
        // with the status, take parameters), the names and messages test-made.
        zero("cd_read_end_callback"),
        zero("cd_read_state"),
        zero("cd_directory_number"),
        made("cd_command_position_table", [](const manifest_item&) { return marks(32, {3, 6, 21, 22, 27}); }),
        zero("cd_completion_callback"),
        zero("cd_data_ready_callback"),
        zero("cd_message_level"),
        zero("cd_drive_status"),
        zero("cd_second_status"),
        zero("cd_lid_open_count"),
        zero("cd_last_position"),
        zero("cd_last_mode"),
        zero("cd_last_command"),
        made("cd_command_names", [](const manifest_item&) { return cd_command_names(); }),
        made("cd_interrupt_names", [](const manifest_item&) { return cd_interrupt_names(); }),
        made("cd_command_second_response", [](const manifest_item&) { return marks(32, {7, 8, 9, 10, 21, 22, 26, 28, 30}); }),
        made("cd_command_clears_data_ready", [](const manifest_item&) { return marks(32, {6, 9, 27}); }),
        made("cd_command_status_response",
             [](const manifest_item&) {
                 std::vector<uint32_t> t(32, 1);
                 t[16] = t[17] = 0; // the two position reports answer with data
                 return t;
             }),
        made("cd_command_parameter_count",
             [](const manifest_item&) {
                 std::vector<uint32_t> t(32, 0);
                 t[2] = 3;  // Setloc
                 t[3] = 1;  // Play
                 t[13] = 2; // Setfilt
                 t[14] = 1; // Setmode
                 t[20] = 1; // GetTD
                 t[25] = 1; // Test
                 return t;
             }),
        zero("cd_completion_state"),
        zero("cd_data_ready_state"),
        zero("cd_data_end_state"),
        text("cd_sector_mismatch_message", "CdRead: sector error\n"), // test-made texts from here
        text("cd_lid_open_message", "CdRead: Shell open...\n"),
        text("cd_read_retry_message", "CdRead: retry...\n"),
        text("cd_volume_read_message", "CD_newmedia: Read error\n"),
        text("cd_volume_id", "CD001"),
        text("cd_volume_mismatch_message", "CD_newmedia: Disc format error\n"),
        text("cd_path_table_read_message", "CD_newmedia: Read error %d\n"),
        text("cd_path_table_message", "CD_newmedia: searching dir..\n"),
        text("cd_path_entry_message", "%08x %d %d %s\n"),
        text("cd_path_count_message", "CD_newmedia: %d dir entries found\n"),
        text("cd_directory_read_message", "CD_cachefile: dir not found\n"),
        text("cd_directory_message", "CD_cachefile: searching...\n"),
        text("cd_directory_self_name", "."),
        text("cd_directory_parent_name", ".."),
        text("cd_directory_entry_message", "%02x:%02x:%02x %d %s\n"),
        text("cd_directory_count_message", "CD_cachefile: %d files found\n"),
        text("cd_version_suffix", ";1"),
        text("cd_toc_tracks_message", "TOC %d..%d\n"),
        text("cd_toc_entry_message", "%02x:%02x\n"),
        text("cd_toc_failed_message", "CdGetToc: error\n"),
        text("cd_timeout_message", "CD timeout: "),
        text("cd_timeout_format", "%s:(%s) Sync=%s, Ready=%s\n"),
        text("cd_error_message", "DiskError: "),
        text("cd_error_format", "com=%s,code=(%02x:%02x)\n"),
        text("cd_unknown_interrupt_message", "CDROM: unknown intr"),
        text("cd_unknown_interrupt_format", "(%d)\n"),
        text("cd_completion_wait_name", "CD_sync"),
        text("cd_data_ready_wait_name", "CD_ready"),
        text("cd_command_trace_format", "%s...\n"),
        text("cd_missing_parameter_format", "%s: no param\n"),
        text("cd_command_issue_name", "CD_cw"),
        text("cd_init_banner", "CD_init:\n"),
        text("cd_init_format", "addr=%08x\n"),
        text("cd_dma_wait_name", "CD_datasync"),

        // Memory-card library: the step stack empty, the step tables with their described
        // entries and the common exit elsewhere, the device prefix "bu00:".
        words("card_step_top", {0xFFFFFFFFu}),
        zero("card_read_errors"),
        zero("card_write_errors"),
        made("card_accept_table",
             [](const manifest_item&) {
                 return jump_table(32, {{0, 0x800A8820u}, {10, 0x800A8850u}, {21, 0x800A88A0u}, {30, 0x800A88C0u},
                                        {31, 0x800A88ECu}},
                                   0x800A89C4u);
             }),
        made("card_read_table",
             [](const manifest_item&) {
                 return jump_table(31, {{0, 0x800A8B20u}, {10, 0x800A8B40u}, {11, 0x800A8B80u}, {20, 0x800A8BB0u},
                                        {30, 0x800A8BE4u}},
                                   0x800A8C64u);
             }),
        made("card_write_table",
             [](const manifest_item&) {
                 return jump_table(31, {{0, 0x800A8DC0u}, {10, 0x800A8DE0u}, {11, 0x800A8E20u}, {20, 0x800A8E50u},
                                        {30, 0x800A8E84u}},
                                   0x800A8F04u);
             }),
        text("card_device_template", "bu00:"),
        text("card_busy_message", "MEMCARD: slot %02x busy\n"),                  // test-made texts
        text("card_file_open_message", "MEMCARD: file %s still open (buf %08x ofs %d)\n"),
        text("card_transfer_busy_message", "MEMCARD: command pending\n"),
        text("card_length_message", "MEMCARD: length not a multiple of 128\n"),
        text("card_stack_full_message", "MEMCARD: step stack full\n"),
        words("card_argument_gate", {1}), // test-made: the caller's argument goes on to B0:4Ah
        // Test-made code words: copied into kernel memory and the emulated kernel's handlers,
        // which this system does not run as code.
        words("card_kernel_patch_block", {}),
        words("card_exception_patch", {}),
        words("card_b0_patch", {}),
        words("card_saved_handler_words", {}),

        // Controller driver: the operations are installed by its init; no hooks; both ports
        // polled; no reply waiting.
        zero("pad_op_next_port"),
        zero("pad_op_reset"),
        zero("pad_op_tx_byte"),
        zero("pad_op_actuator_enable"),
        zero("pad_op_port_id"),
        zero("pad_op_port_record"),
        zero("pad_op_prepare"),
        zero("pad_op_config_idle"),
        zero("pad_op_take_reply"),
        zero("pad_op_latch_command"),
        words("pad_vblank_hook", {0}),
        words("pad_poll_hook_b", {0}),
        words("pad_poll_hook_a", {0}),
        zero("pad_port_base"),
        zero("pad_running"),
        words("pad_poll_hook_enable", {0}),
        zero("pad_current_port"),
        zero("pad_exchange_step"),
        zero("pad_power_used"),
        zero("pad_adapter_request"),
        words("pad_first_port", {0}),
        words("pad_last_port", {1}),
        words("pad_reply_pending", {0xFFFFFFFFu, 0xFFFFFFFFu}),
        zero("pad_data_remaining"),

        // Sound library and its driver.
        zero("sound_tick_code"),
        zero("sound_tick_manual"),
        zero("sound_tick_chain"),
        zero("sound_tick_on_vblank_slot"),
        zero("sound_tick_halved"),
        words("sound_tick_line", {127}), // no line in use before the first start
        zero("sound_tick_phase"),
        words("sound_reserved_voices", {0}),
        // Test-made: the main volumes at full, every other control register 0.
        words("sound_control_table", {0x3FFF, 0x3FFF}),
        words("sound_bus_timing_reg", {0x1F801014u}), // test-made: the sound bus's delay word
        zero("sound_transfer_address"),
        zero("sound_transfer_manual"),
        zero("sound_setup_spare"),
        zero("sound_address_round"),
        zero("sound_address_shift"),
        zero("sound_address_unit"),
        zero("sound_address_mask"),
        zero("sound_transfer_done"),
        zero("sound_transfer_callback"),
        zero("sound_driver_spare"),
        // Test-made: a silent block that repeats itself (loop start, repeat and end flags).
        words("sound_start_block", {0x00, 0x07}),
        zero("sound_dma_direction"),
        zero("sound_dma_ram_address"),
        zero("sound_dma_blocks"),
        zero("sound_transfer_event"),
        zero("sound_keyed_on"),
        zero("sound_transfer_requested"),
        zero("sound_reverb_on"),
        zero("sound_reverb_reserved"),
        zero("sound_reverb_work_start"),
        zero("sound_reverb_mode"),
        zero("sound_reverb_depth_copy"),
        zero("sound_reverb_spare"),
        zero("sound_voice_state_words"),
        zero("voice_centre_note_table"),
        zero("sound_clear_buffer"), // test-made: a block of silence
        zero("sound_key_copy_switch"),
        zero("sound_driver_open"),
        zero("sound_alloc_capacity"),
        zero("sound_alloc_last"),
        zero("sound_alloc_table"),
        // The pitch factors by the equal-tempered scale (test-made by that rule).
        made("sound_semitone_pitch",
             [](const manifest_item&) {
                 std::vector<uint32_t> t;
                 for (int k = 0; k < 12; k++) t.push_back((uint32_t)std::lround(32768.0 * std::exp2(k / 12.0)));
                 return t;
             }),
        made("sound_fine_pitch",
             [](const manifest_item&) {
                 std::vector<uint32_t> t;
                 for (int h = 0; h < 128; h++) t.push_back((uint32_t)std::lround(32768.0 * std::exp2(h / 1536.0)));
                 return t;
             }),
        // Test-made reverb modes: work areas from the top of sound memory down, and register
        // blocks that write every register with small values.
        words("reverb_work_area_table", {0xFFF0, 0xF000, 0xE800, 0xE000, 0xD800, 0xD000, 0xC800, 0xC000, 0xB800, 0xB000}),
        made("reverb_preset_table",
             [](const manifest_item&) {
                 std::vector<uint32_t> t;
                 for (uint32_t m = 0; m < 10; m++) {
                     for (int b = 0; b < 4; b++) t.push_back(0); // mask 0: every register
                     for (uint32_t k = 0; k < 32; k++) {
                         uint32_t v = m == 0 ? 0 : 0x0100u * m + k;
                         t.push_back(v & 0xFF);
                         t.push_back(v >> 8);
                     }
                 }
                 return t;
             }),
        // Code 1 is the description's; 2 and 3 take root counter 2 at 240 and 120 a second,
        // 0 and 4 the video mode's rate, 5 the 50 a second entry (test-made where open).
        words("sound_tick_code_table", {0x800A6550u, 0x800A6510u, 0x800A6540u, 0x800A6530u, 0x800A6568u, 0x800A64ECu}),
        text("sound_timeout_format", "SPU:T/O [%s]\n"), // test-made texts
        text("sound_timeout_reset", "wait (reset)"),
        text("sound_timeout_busy", "wait (wrdy H -> L)"),
        text("sound_timeout_status", "wait (dmaf clear/W)"),
        // Test-made mode maps: mode 0 the direct volume, modes 1 to 7 the sweeps in order.
        words("common_attr_case_left", {0x800AF040u, 0x800AF008u, 0x800AF010u, 0x800AF018u, 0x800AF020u, 0x800AF028u,
                                        0x800AF030u, 0x800AF038u}),
        words("common_attr_case_right", {0x800AF100u, 0x800AF0C8u, 0x800AF0D0u, 0x800AF0D8u, 0x800AF0E0u, 0x800AF0E8u,
                                         0x800AF0F0u, 0x800AF0F8u}),
        words("voice_attr_case_left", {0x800AFFFCu, 0x800B0004u, 0x800B000Cu, 0x800B0014u, 0x800B001Cu, 0x800B0024u,
                                       0x800B002Cu}),
        words("voice_attr_case_right", {0x800B00DCu, 0x800B00E4u, 0x800B00ECu, 0x800B00F4u, 0x800B00FCu, 0x800B0104u,
                                        0x800B010Cu}),
    };
}

} // namespace disc

/*
 * Builds the starting state shared by tests of translated library routines. guest_runtime_reset
 * gives a fresh guest with the runtime attached, and the planters then write tables and variables
 * into guest memory, most of them by name through guest_data. A test resets first and plants
 * afterwards, because a reset starts the guest afresh. The two table builders return plain
 * vectors, so a test can inspect or alter a table before it is planted.
 */
#include "tests/support/guest_library.h"

#include "runtime/core/bios.h"
#include "runtime/core/io.h"
#include "runtime/gfx/gpu.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"

// Defaults go in before the installs, which put the runtime's own parts into the seams; setting
// defaults afterwards would take them out again. The resets come last, on what was installed.
void guest_runtime_reset(void) {
    sandbox_reset();
    io_hooks_set_defaults();
    bios_set_defaults();
    bios_install();
    io_install();
    gpu_install();
    bios_reset();
    io_reset();
    gpu_reset();
}

std::vector<uint32_t> c_library_classes(void) {
    std::vector<uint32_t> t(257, 0);
    for (int c = 0; c < 128; c++) {
        uint32_t k = 0;
        if (c >= 'A' && c <= 'Z') k |= 0x01;
        if (c >= 'a' && c <= 'z') k |= 0x02;
        if (c >= '0' && c <= '9') k |= 0x04 | 0x40;
        if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) k |= 0x40;
        if (c == ' ') k |= 0x08 | 0x80;
        if (c >= 9 && c <= 13) k |= 0x08 | 0x20;
        if (c < 32 || c == 127) k |= 0x20;
        // Punctuation is what is printable and not yet a letter or digit, so this test must follow
        // those above: '!' gets 0x10, while 'A' already has 0x41 and keeps it.
        if (c > 32 && c < 127 && !(k & 0x07)) k |= 0x10;
        t[(size_t)c + 1] = k;
    }
    return t;
}

void plant_char_classes(const std::vector<uint32_t>& classes) {
    uint32_t at = guest_data_addr("char_class_table");
    for (size_t i = 0; i < classes.size(); i++) SB(at + (uint32_t)i, classes[i]);
}

void plant_console_output(void) {
    plant_char_classes(c_library_classes());
    guest_data_plant_values("console_out_column", {0});
    guest_data_plant_values("console_out_count", {0});
    guest_data_plant("console_format_digits_lower");
    guest_data_plant("console_format_digits_upper");
    guest_data_plant("console_format_case_table");
}

std::vector<uint32_t> buffer_format_cases(void) {
    constexpr uint32_t E_SHORT = 0x800A3D9Cu, E_LONG = 0x800A3DA8u, E_LONG_DOUBLE = 0x800A3DB4u;
    constexpr uint32_t E_SIGNED = 0x800A3DE0u, E_UNSIGNED = 0x800A3E38u, E_OCTAL = 0x800A3F58u;
    constexpr uint32_t E_POINTER = 0x800A4058u, E_HEX_A = 0x800A406Cu, E_HEX_B = 0x800A4078u;
    constexpr uint32_t E_CHAR = 0x800A4184u, E_STRING = 0x800A41A4u, E_COUNT = 0x800A4230u;
    constexpr uint32_t E_DEFAULT = 0x800A4264u;
    std::vector<uint32_t> t(45, E_DEFAULT);
    // The table starts at 'L' (76), so 'd' (100) is entry 24 and 'x' (120) is entry 44, the last
    // of 45; a character before 'L' has no entry.
    auto set = [&](char c, uint32_t e) { t[(size_t)(c - 'L')] = e; };
    set('h', E_SHORT);
    set('l', E_LONG);
    set('L', E_LONG_DOUBLE);
    set('d', E_SIGNED);
    set('i', E_SIGNED);
    set('u', E_UNSIGNED);
    set('o', E_OCTAL);
    set('p', E_POINTER);
    set('X', E_HEX_A);
    set('x', E_HEX_B);
    set('c', E_CHAR);
    set('s', E_STRING);
    set('n', E_COUNT);
    return t;
}

void plant_buffer_format(void) {
    guest_data_plant("buffer_format_start_state");
    guest_data_plant_string("buffer_format_digits_a", "0123456789ABCDEF");
    guest_data_plant_string("buffer_format_digits_b", "0123456789abcdef");
    guest_data_plant_values("buffer_format_case_table", buffer_format_cases());
}

void plant_irq_manager(uint32_t op_table, uint32_t line_installer, uint32_t start,
                       uint32_t vblank_setup) {
    SH(guest_data_addr("irq_manager_state"), 0); // not started
    guest_data_plant_values("interrupt_operation_table_word", {op_table});
    // Six words: the line installer is at op_table + 8 and the start routine at op_table + 12; the
    // other four entries are zero.
    guest_write_words(op_table, {0, 0, line_installer, start, 0, 0});
    guest_data_plant("irq_manager_status_register_word");
    guest_data_plant("irq_manager_mask_register_word");
    guest_data_plant("irq_manager_dma_control_word");
    guest_data_plant_values("irq_unhandled_passes", {0});
    guest_data_plant_values("vblank_setup_register_word", {vblank_setup});
    guest_data_plant("dma_interrupt_register_word");
    guest_data_plant("dma_channel_registers_word");
}

void plant_vblank_wait(void) {
    guest_data_plant("vblank_wait_gpu_status_word");
    guest_data_plant("vblank_wait_line_counter_word");
    guest_data_plant_values("vblank_wait_previous_lines", {0});
    guest_data_plant_values("vblank_wait_previous_blank", {0});
}

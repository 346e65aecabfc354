// What tests of translated library code share: the real runtime installed and reset (kernel,
// register bus, GPU), the C library's character classes, and the console output's data.
#pragma once
#include <cstdint>
#include <vector>

// A fresh guest (sandbox_reset) with the kernel, the register bus and the GPU installed and
// reset, every seam otherwise at its default.
void guest_runtime_reset(void);

// The class table as a C library classes its characters: 0x01 upper, 0x02 lower, 0x04
// digit, 0x08 white space, 0x10 punctuation, 0x20 control, 0x40 hexadecimal letter or digit,
// 0x80 the blank. 257 entries: the class of c is entry (c & 0xFF) + 1.
std::vector<uint32_t> c_library_classes(void);
// Writes a class table of up to 257 entries from the table's address. Entries past the
// table's own bytes (characters 0x8F and above) land on the CD library's words that follow it
// in the executable's data, where the routines read them.
void plant_char_classes(const std::vector<uint32_t>& classes);

// Plants the console output's data: the class table, an empty console line, and the
// console formatter's digit strings and case table.
void plant_console_output(void);

// The buffer formatter's case table as its description maps the characters 'L' to 'x', with X
// on the first hexadecimal entry (digits A) and x on the second (digits B).
std::vector<uint32_t> buffer_format_cases(void);
// Plants the buffer formatter's data: its start state, digit strings and case table.
void plant_buffer_format(void);

// Plants the interrupt manager's data: not started, its operation table at op_table with the
// line installer and the start routine in their entries, the register address words, no
// unhandled passes, and vblank_setup as the word the vblank set-up writes.
void plant_irq_manager(uint32_t op_table, uint32_t line_installer, uint32_t start,
                       uint32_t vblank_setup);

// Plants the vblank wait's register words and its remembered line and blank counts (0).
void plant_vblank_wait(void);

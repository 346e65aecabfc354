// The manifest of executable data: every table, string and constant that translated code
// reads from the console executable's data, with its guest address, type, count and
// meaning, and its values where they are known. Tests plant from it.
//
// Manifest files are tests/support/guest_data/*.manifest, one item a line:
//   name | 0x800C77C4 | u32 | 1 | meaning | values
// Types: u8 i8 u16 i16 u32 i32 char. Values (optional): numbers separated by blanks, or for
// `char` one quoted string (C escapes; the rest of the count is zero-filled).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct guest_data_item {
    std::string name;
    uint32_t addr = 0;
    std::string type;
    uint32_t count = 0;
    std::string meaning;
    bool has_values = false;
    std::vector<uint32_t> values; // one per element
    uint32_t width() const;       // bytes per element
    uint32_t size() const { return width() * count; }
};

const std::vector<guest_data_item>& guest_data_items(void);
const guest_data_item& guest_data(const std::string& name); // fails the test when unknown
uint32_t guest_data_addr(const std::string& name);

// Plants the manifest's values (the item must have them).
void guest_data_plant(const std::string& name);
// Plants other values of the item's type: exactly `count` elements, or for a char item a
// string that fits (zero-filled).
void guest_data_plant_values(const std::string& name, const std::vector<uint32_t>& values);
void guest_data_plant_string(const std::string& name, const std::string& text);
// Reads the item back from guest memory.
std::vector<uint32_t> guest_data_read(const std::string& name);

// Problems found when reading the manifest (bad lines, duplicate names, overlaps).
const std::vector<std::string>& guest_data_problems(void);

// The manifests of guest data: every table, string and constant that translated code reads
// from the console executable's data, and every global of the console program that more than
// one place uses, with its guest address, type, count and meaning, and its values where they
// are known. One manifest per library or subsystem, next to its code
// (recomp/lib/gpu/lib_gpu.manifest); tests/support/guest_data holds the test-only ones.
//
// One item a line:   name | 0x800C77C4 | u32 | 1 | meaning | values
// Types: u8 i8 u16 i16 u32 i32 char, and addr: a named address with no storage of its own
// (a bound of a region, a return address inside the code, the value of gp). Values
// (optional): numbers separated by blanks, or for `char` one quoted string (C escapes; the
// rest of the count is zero-filled). Lines that start with '#' and blank lines are comments.
//
// From them the build generates a header of named addresses per manifest (the code names the
// address, never the number), and the tests plant the items by name.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct manifest_item {
    std::string name;
    uint32_t addr = 0;
    std::string type;
    uint32_t count = 0;
    std::string meaning;
    bool has_values = false;
    std::vector<uint32_t> values; // one per element
    std::string file;             // the manifest it comes from
    int line = 0;
    uint32_t width() const; // bytes per element, 0 for addr and an unknown type
    bool is_addr() const { return type == "addr"; }
    uint32_t size() const { return width() * count; }
    // The physical address range [begin, end).
    uint32_t begin() const { return addr & 0x1FFFFFFFu; }
    uint32_t end() const { return begin() + size(); }
};

struct manifest_set {
    std::vector<manifest_item> items;
    std::vector<std::string> files;    // the manifests read, sorted
    std::vector<std::string> problems; // "file:line: what" for every refused line or clash
};

// Reads every *.manifest under each root (a folder, searched recursively, or one file), in a
// fixed order, and checks them: the line format, the types and counts, duplicate names,
// overlapping items, and items placed on the hardware registers (the code reaches those only
// through the words the program keeps for them).
manifest_set manifest_read(const std::vector<std::string>& roots);

// The files under each root (a folder, searched recursively, or one file given by name)
// whose extension is one of those given (".cpp"), sorted: the tools read them in this order.
std::vector<std::filesystem::path> manifest_list_files(const std::vector<std::string>& roots,
                                                       const std::vector<std::string>& extensions);

// The constant name of an item in generated headers: its name in upper case.
std::string manifest_constant(const std::string& name);

// True for a physical address of the register bus (0x1F801000-0x1F802FFF).
bool manifest_hardware_address(uint32_t addr);

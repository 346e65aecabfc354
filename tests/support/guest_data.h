// Guest data in tests: the items of every manifest (tools/manifest/manifest.h gives the
// format and where the manifests are), planted and read back by name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/manifest/manifest.h"

using guest_data_item = manifest_item;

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

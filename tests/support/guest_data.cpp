/*
 * Finds named data items in the manifests and writes or reads their elements in guest memory. The
 * manifests are read once, on the first request, and the list then stays unchanged, so references
 * handed out remain valid. The planting calls check the values, count or type before the first
 * write, so a refused call fails the test and changes no memory.
 */
#include "tests/support/guest_data.h"

#include <gtest/gtest.h>


#include "generated/test_paths.h"
#include "runtime/guest/guest.h"

namespace {

std::vector<guest_data_item> items;
std::vector<std::string> problems;
bool loaded;

// Every manifest: the libraries' and subsystems' beside their code, and the test-only ones.
void load() {
    if (loaded) return;
    loaded = true;
    manifest_set set = manifest_read({SK_SOURCE_DIR "/recomp", SK_SOURCE_DIR "/tests/support/guest_data"});
    problems = set.problems;
    items.assign(set.items.begin(), set.items.end());
}

void store(const guest_data_item& it, uint32_t i, uint32_t v) {
    // Elements lie one width apart: width 2 at 0x80010000 puts element 3 at 0x80010006. Widths
    // other than 1 and 2 are stored as words.
    uint32_t a = it.addr + i * it.width();
    if (it.width() == 1)
        SB(a, v);
    else if (it.width() == 2)
        SH(a, v);
    else
        SW(a, v);
}

} // namespace

const std::vector<guest_data_item>& guest_data_items(void) {
    load();
    return items;
}

const std::vector<std::string>& guest_data_problems(void) {
    load();
    return problems;
}

const guest_data_item& guest_data(const std::string& name) {
    load();
    for (const auto& it : items)
        if (it.name == name) return it;
    ADD_FAILURE() << "no executable-data item named " << name << " in the manifest";
    // The failure does not end the test, so the caller still gets a default item; it is static
    // because a reference is returned.
    static const guest_data_item none;
    return none;
}

uint32_t guest_data_addr(const std::string& name) { return guest_data(name).addr; }

void guest_data_plant(const std::string& name) {
    const auto& it = guest_data(name);
    if (!it.has_values) {
        ADD_FAILURE() << "the manifest gives no values for " << name << "; plant chosen values";
        return;
    }
    for (uint32_t i = 0; i < it.count; i++) store(it, i, it.values[i]);
}

void guest_data_plant_values(const std::string& name, const std::vector<uint32_t>& values) {
    const auto& it = guest_data(name);
    if (values.size() != it.count) {
        ADD_FAILURE() << name << " has " << it.count << " elements, not " << values.size();
        return;
    }
    for (uint32_t i = 0; i < it.count; i++) store(it, i, values[i]);
}

void guest_data_plant_string(const std::string& name, const std::string& text) {
    const auto& it = guest_data(name);
    // A text that fills the item exactly is accepted and then has no zero after it.
    if (it.type != "char" || text.size() > it.count) {
        ADD_FAILURE() << name << " does not hold a string of " << text.size() << " bytes";
        return;
    }
    // The rest is zeroed, so no older text remains: "CD001" in 8 bytes is followed by three zeros.
    // The cast keeps bytes from 0x80 up from being sign-extended.
    for (uint32_t i = 0; i < it.count; i++) store(it, i, i < text.size() ? (uint8_t)text[i] : 0);
}

std::vector<uint32_t> guest_data_read(const std::string& name) {
    const auto& it = guest_data(name);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < it.count; i++) {
        uint32_t a = it.addr + i * it.width();
        // Narrow elements come back zero-extended: a halfword of -1 reads as 0xFFFF.
        out.push_back(it.width() == 1 ? LBU(a) : it.width() == 2 ? LHU(a) : LW(a));
    }
    return out;
}

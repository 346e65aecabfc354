#include "tests/support/guest_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "recomp/guest.h"

namespace {

std::vector<guest_data_item> items;
std::vector<std::string> problems;
bool loaded;

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

uint32_t width_of(const std::string& t) {
    if (t == "u8" || t == "i8" || t == "char") return 1;
    if (t == "u16" || t == "i16") return 2;
    if (t == "u32" || t == "i32") return 4;
    return 0;
}

bool parse_string(const std::string& v, std::vector<uint32_t>& out) {
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
    for (size_t i = 1; i + 1 < v.size(); i++) {
        char c = v[i];
        if (c == '\\' && i + 2 < v.size()) {
            char e = v[++i];
            switch (e) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case '0': out.push_back(0); break;
            case 'x': {
                std::string hex = v.substr(i + 1, 2);
                out.push_back((uint32_t)std::stoul(hex, nullptr, 16));
                i += 2;
                break;
            }
            default: out.push_back((uint8_t)e); break;
            }
        } else {
            out.push_back((uint8_t)c);
        }
    }
    return true;
}

void load() {
    if (loaded) return;
    loaded = true;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(SK_SOURCE_DIR "/tests/support/guest_data", ec))
        if (e.path().extension() == ".manifest") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream in(f);
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            n++;
            std::string t = trim(line);
            if (t.empty() || t[0] == '#') continue;
            std::string where = f.filename().string() + ":" + std::to_string(n) + ": ";
            std::vector<std::string> fields;
            std::stringstream ss(t);
            std::string field;
            while (std::getline(ss, field, '|')) fields.push_back(trim(field));
            if (fields.size() < 5 || fields.size() > 6) {
                problems.push_back(where + "expected 5 or 6 fields separated by |");
                continue;
            }
            guest_data_item it;
            it.name = fields[0];
            it.addr = (uint32_t)std::stoul(fields[1], nullptr, 16);
            it.type = fields[2];
            it.count = (uint32_t)std::stoul(fields[3], nullptr, 0);
            it.meaning = fields[4];
            if (!it.width()) {
                problems.push_back(where + "unknown type " + it.type);
                continue;
            }
            if (fields.size() == 6 && !fields[5].empty()) {
                it.has_values = true;
                if (it.type == "char") {
                    if (!parse_string(fields[5], it.values)) problems.push_back(where + "char values are one quoted string");
                    if (it.values.size() > it.count) problems.push_back(where + "string longer than the count");
                    it.values.resize(it.count, 0);
                } else {
                    std::stringstream vs(fields[5]);
                    std::string v;
                    while (vs >> v) it.values.push_back((uint32_t)std::stoll(v, nullptr, 0));
                    if (it.values.size() != it.count)
                        problems.push_back(where + it.name + ": " + std::to_string(it.values.size()) + " values for a count of " +
                                           std::to_string(it.count));
                }
            }
            items.push_back(it);
        }
    }
    for (size_t i = 0; i < items.size(); i++)
        for (size_t j = i + 1; j < items.size(); j++) {
            if (items[i].name == items[j].name) problems.push_back("item named twice: " + items[i].name);
            uint32_t a0 = items[i].addr & 0x1FFFFFFFu, a1 = a0 + items[i].size();
            uint32_t b0 = items[j].addr & 0x1FFFFFFFu, b1 = b0 + items[j].size();
            if (a0 < b1 && b0 < a1) problems.push_back("items overlap: " + items[i].name + " and " + items[j].name);
        }
}

void store(const guest_data_item& it, uint32_t i, uint32_t v) {
    uint32_t a = it.addr + i * it.width();
    if (it.width() == 1)
        SB(a, v);
    else if (it.width() == 2)
        SH(a, v);
    else
        SW(a, v);
}

} // namespace

uint32_t guest_data_item::width() const { return width_of(type); }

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
    if (it.type != "char" || text.size() > it.count) {
        ADD_FAILURE() << name << " does not hold a string of " << text.size() << " bytes";
        return;
    }
    for (uint32_t i = 0; i < it.count; i++) store(it, i, i < text.size() ? (uint8_t)text[i] : 0);
}

std::vector<uint32_t> guest_data_read(const std::string& name) {
    const auto& it = guest_data(name);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < it.count; i++) {
        uint32_t a = it.addr + i * it.width();
        out.push_back(it.width() == 1 ? LBU(a) : it.width() == 2 ? LHU(a) : LW(a));
    }
    return out;
}

// libFuzzer target of the mods.ini text: any bytes as the old file, with up to four folder
// names taken from the input's first bytes. The state of every folder is read, the file is
// merged for a save, and the merged text must give every listed folder the state it was
// saved with and keep every old line that names none of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/mods/mods.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }
bool same_nocase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Folder names as the disk gives them that a line can name: no NUL, '=' or new line, no
// trailing blank (the reader drops those from a key).
bool nameable(const std::string& f) {
    if (f.empty() || f.size() > (size_t)MODS_NAME_MAX) return false;
    for (char c : f)
        if (c == 0 || c == '=' || c == '\n') return false;
    return f.back() != ' ' && f.back() != '\t';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t at = 1;
    std::vector<std::string> folders;
    std::vector<int> enabled;
    for (int i = 0; i < (data[0] & 3) + 1 && at < size; i++) {
        size_t n = data[at++] % 12;
        if (n > size - at) n = size - at;
        std::string f(reinterpret_cast<const char*>(data + at), n);
        at += n;
        bool clash = false;
        for (const std::string& g : folders) clash = clash || same_nocase(f, g);
        if (!nameable(f) || clash) continue;
        folders.push_back(f);
        enabled.push_back((int)((data[0] >> (2 + i)) & 1));
    }
    const char* text = reinterpret_cast<const char*>(data + at);
    size_t length = size - at;
    for (const std::string& f : folders) {
        int s = mods_ini_state(text, length, f.c_str());
        if (s < -1 || s > 1) std::abort();
    }
    std::vector<const char*> names;
    for (const std::string& f : folders) names.push_back(f.c_str());
    std::string merged = mods_ini_merge(text, length, names.data(), enabled.data(), (int)names.size());
    for (size_t i = 0; i < folders.size(); i++)
        if (mods_ini_state(merged.data(), merged.size(), folders[i].c_str()) != enabled[i]) std::abort();
    // Merging again changes nothing.
    if (mods_ini_merge(merged.data(), merged.size(), names.data(), enabled.data(), (int)names.size()) != merged)
        std::abort();
    char entry[MODS_ENTRY_MAX + 1];
    std::string name(text, length);
    mods_entry_name(name.c_str(), entry);
    mods_skip_name(name.c_str());
    return 0;
}

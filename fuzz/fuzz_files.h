// What the file-reading fuzz targets share: a scratch folder of their own (in memory where
// /dev/shm exists), removed when the fuzzer ends, and writing an input into a file there so
// that the product reads it by name exactly as it reads the player's files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzz_files {

inline std::string& folder_path() {
    static std::string path;
    return path;
}

inline void remove_folder() {
    const std::string& p = folder_path();
    if (!p.empty()) {
        std::string cmd = "rm -rf '" + p + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "fuzz: cannot remove %s\n", p.c_str());
    }
}

// The scratch folder, made at first use.
inline const std::string& folder() {
    std::string& p = folder_path();
    if (p.empty()) {
        char shm[] = "/dev/shm/skarnel-fuzz-XXXXXX", tmp[] = "/tmp/skarnel-fuzz-XXXXXX";
        const char* made = ::mkdtemp(shm);
        if (!made) made = ::mkdtemp(tmp);
        if (!made) std::abort();
        p = made;
        std::atexit(remove_folder);
    }
    return p;
}

// folder()/name with exactly these bytes.
inline std::string put(const char* name, const uint8_t* data, size_t size) {
    std::string path = folder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

// The bytes of the file at path ("" when it cannot be read).
inline std::string get(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char b[4096];
    for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) out.append(b, n);
    std::fclose(f);
    return out;
}

// Splits the input at the first line "\n--\n" into two parts (the second empty without it).
inline void split(const uint8_t* data, size_t size, std::string* first, std::string* second) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    size_t at = all.find("\n--\n");
    *first = all.substr(0, at);
    *second = at == std::string::npos ? std::string() : all.substr(at + 4);
}

} // namespace fuzz_files

// The content fingerprint: one 64-bit FNV-1a hash over the protocol's version tag, both game
// files and the session description, so that only programs running the same game meet.
// The files' part (the base) is kept while the files stay the same.
#include "runtime/net/netplay_content.h"

#include <cstdio>
#include <cstring>

#include "generated/netplay_version.h"
#include "runtime/net/netplay.h"
#include "runtime/platform/files.h"

const char NETPLAY_VERSION_TAG[NETPLAY_VERSION_TAG_LEN + 1] = NETPLAY_VERSION_TAG_TEXT;
static_assert(sizeof(NETPLAY_VERSION_TAG_TEXT) == NETPLAY_VERSION_TAG_LEN + 1,
              "the version tag has 17 characters");

namespace {
constexpr size_t BLOCK = 65536;
const char* const PROGRESS_TEXT = "Comprobando archivos de la partida...";
constexpr size_t PATH_KEY = 512;

// One thread at a time computes a fingerprint (the lobby's connection thread or the main
// thread, never both), so the block buffer and the cache are plain statics.
uint8_t block[BLOCK];

// The base and what it was made from. Besides the sizes and modification times, the paths
// and the files' identities are compared: other files that happen to have the same sizes and
// times (a copy that kept its time stamps) are not taken for the cached ones.
struct cached_base {
    bool valid;
    uint64_t hash;
    platform_file_info exe, big;
    char exe_path[PATH_KEY], big_path[PATH_KEY];
} cache;

bool same_file(const platform_file_info& a, const platform_file_info& b) {
    return a.size == b.size && a.mtime_ns == b.mtime_ns && a.device == b.device && a.inode == b.inode;
}

bool same_path(const char* cached, const char* path) {
    return std::strlen(path) < PATH_KEY && std::strcmp(cached, path) == 0;
}

// The size as 8 bytes, a signed 64-bit little-endian value.
uint64_t hash_size(uint64_t h, long long size) {
    uint8_t b[8];
    uint64_t v = (uint64_t)size;
    for (int i = 0; i < 8; i++) b[i] = (uint8_t)(v >> (8 * i));
    return netplay_hash(h, b, sizeof b);
}

int say(char* error, int size, const char* format, const char* path) {
    std::snprintf(error, (size_t)size, format, path);
    return 0;
}

// A game file that may take part: there, a regular file, not empty.
bool game_file(const char* path, platform_file_info* info) {
    return platform_files_query(path, info) == PLATFORM_FILE_OK && info->size > 0;
}
} // namespace

// Folds one file into the hash: its tag with the terminating zero, its size and every byte.
int hash_file(uint64_t* hash, const char* tag, const char* path, char* error, int size,
              netplay_status_fn progress, void* user) {
    platform_file_info info;
    if (platform_files_query(path, &info) != PLATFORM_FILE_OK || info.size < 0)
        return say(error, size, "Falta un archivo de la sesion: %.190s", path);
    int fd = platform_files_open_fd(path);
    if (fd < 0) return say(error, size, "No se puede abrir %.200s", path);
    // The size of the file that was opened, which may not be the one queried a moment ago.
    if (platform_files_query_fd(fd, &info) != PLATFORM_FILE_OK) {
        platform_files_close_fd(fd);
        return say(error, size, "Archivo modificado o ilegible: %.180s", path);
    }
    uint64_t h = netplay_hash(*hash, tag, std::strlen(tag) + 1);
    h = hash_size(h, info.size);
    unsigned long long total = 0;
    for (;;) {
        long n = platform_files_read_some(fd, block, sizeof block);
        if (n < 0) {
            platform_files_close_fd(fd);
            return say(error, size, "Archivo modificado o ilegible: %.180s", path);
        }
        if (n == 0) break;
        h = netplay_hash(h, block, (size_t)n);
        total += (unsigned long long)n;
        if (progress && !progress(user, PROGRESS_TEXT)) {
            platform_files_close_fd(fd);
            std::snprintf(error, (size_t)size, "Conexion cancelada.");
            return 0;
        }
    }
    platform_files_close_fd(fd);
    if (total != (unsigned long long)info.size)
        return say(error, size, "Archivo modificado o ilegible: %.180s", path);
    *hash = h;
    return 1;
}

int netplay_content_fingerprint(const char* program, const char* executable, const char* data,
                                const char* description, uint64_t* out, char* error, int size,
                                netplay_status_fn progress, void* user) {
    (void)program;
    if (!error || size <= 0) return 0;
    error[0] = 0;
    if (!executable) executable = "";
    if (!data) data = "";
    platform_file_info exe, big;
    if (!game_file(data, &big)) return say(error, size, "Falta ZNQPSX.BIG o no es valido: %.180s", data);
    if (!game_file(executable, &exe)) return say(error, size, "Falta ZNQPSX.EXE o no es valido: %.180s", executable);
    uint64_t base;
    if (cache.valid && same_file(cache.exe, exe) && same_file(cache.big, big) &&
        same_path(cache.exe_path, executable) && same_path(cache.big_path, data)) {
        base = cache.hash;
    } else {
        base = netplay_hash(NETPLAY_HASH_BASIS, NETPLAY_VERSION_TAG, sizeof NETPLAY_VERSION_TAG);
        if (!hash_file(&base, "EXE", executable, error, size, progress, user)) return 0;
        if (!hash_file(&base, "BIG", data, error, size, progress, user)) return 0;
        // Kept only for paths that fit the key; others are hashed every time.
        cache.valid = std::strlen(executable) < PATH_KEY && std::strlen(data) < PATH_KEY;
        cache.hash = base;
        cache.exe = exe;
        cache.big = big;
        std::snprintf(cache.exe_path, sizeof cache.exe_path, "%s", executable);
        std::snprintf(cache.big_path, sizeof cache.big_path, "%s", data);
    }
    const char* d = description ? description : "";
    uint64_t fingerprint = netplay_hash(base, d, std::strlen(d) + 1);
    std::fprintf(stderr, "online41: content fingerprint=%016llx (base=%016llx)\n",
                 (unsigned long long)fingerprint, (unsigned long long)base);
    if (out) *out = fingerprint;
    return 1;
}

// libFuzzer target of the game's file system over the data file: any bytes (or a well-formed
// data file with the input's bytes xored in) as "ZNQPSX.BIG",
// read by the translated file-system start-up (the package table), every package the table
// names opened, each of its files looked up by its directory name, sized and, when it fits
// the destination, loaded through the checked read and started as a direct read; then the
// top level, and lookups and package opens of names taken from the input (long, short,
// without terminator inside the game's buffers). Lookups must answer an index inside the
// directory or -1, and the file system's fixed areas keep their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "runtime/core/bios.h"
#include "runtime/core/cd.h"
#include "runtime/core/cpu.h"
#include "runtime/core/file_directory.h"
#include "runtime/guest/guest.h"

namespace {
constexpr uint32_t FS_STARTUP = 0x80012D90u, OPEN_PACKAGE = 0x80012E04u, TOP_LEVEL = 0x80013638u;
constexpr uint32_t LOOKUP = 0x8001355Cu, SIZE_BY_HANDLE = 0x800131ACu, LOAD_BY_NAME = 0x80013238u;
constexpr uint32_t DIRECT_READ = 0x800136C8u, DIRECT_STATUS = 0x80013808u;
constexpr uint32_t KERNEL_HEAP_SETUP = 0x800A447Cu;

// Guest addresses the target uses (the game's own are named by its manifest; these are the
// fuzzer's scratch places and the words it checks).
constexpr uint32_t NAME = 0x80100000u;
constexpr uint32_t DEST = 0x80120000u, DEST_ROOM = 0x40000u; // up to the heap
constexpr uint32_t HEAP = 0x80160000u, HEAP_SIZE = 0x40000u;
constexpr uint32_t WORD_OUT = 0x80100100u;
constexpr uint32_t DATA_FILE_NAME = 0x800CD574u, EMPTY_STRING = 0x800D0BB8u, CHECKSUM_SKIP = 0x800D245Cu;
constexpr uint32_t PACKAGE_COUNT = 0x8011A3A0u, PACKAGE_TABLE = 0x8011A3A4u, CURRENT_NAME = 0x8011A600u;
constexpr uint32_t PACKAGES_MAX = 25;

// Messages and waits have nothing to show here; the stop of a read that never checks out
// returns, so that the read goes on to its end.
void quiet(void) { R[2] = 0; }
int stops;
void stop(void) { stops++; }

void put_text(uint32_t at, const char* s) {
    for (uint32_t i = 0;; i++) {
        SB(at + i, (uint8_t)s[i]);
        if (s[i] == 0) break;
    }
}
void put_bytes(uint32_t at, const uint8_t* src, size_t n, size_t room) {
    for (size_t i = 0; i < room; i++) SB(at + (uint32_t)i, i < n ? src[i] : 0);
}

void check_lookup(uint32_t handle) {
    if (handle == 0xFFFFFFFFu) return;
    if (handle >= LW(PSX_FILEDIR_BASE)) std::abort();
}

// Every file of the current directory (the first 64): looked up by its own name, sized,
// loaded when it fits, and a direct read started and polled.
void read_directory(bool checks) {
    const uint32_t n = LW(PSX_FILEDIR_BASE);
    for (uint32_t i = 0; i < n && i < 64; i++) {
        // The entry's name as the game asks for it: a dot before its last three characters,
        // which the lookup's normalisation takes out again.
        const uint32_t e = PSX_FILEDIR_BASE + 4 + 24 * i;
        uint32_t len = 0;
        while (len < 12 && LBU(e + len) != 0) len++;
        for (uint32_t k = 0, at = 0; k < len; k++) {
            if (len >= 3 && k == len - 3) SB(NAME + at++, '.');
            SB(NAME + at++, LBU(e + k));
        }
        SB(NAME + len + (len >= 3 ? 1 : 0), 0);
        check_lookup(guest_call(LOOKUP, NAME));
        const uint32_t size = guest_call(SIZE_BY_HANDLE, i);
        SB(CHECKSUM_SKIP, checks ? 0 : 1);
        if (size <= DEST_ROOM - 4096) { // the direct read takes whole sectors around the file
            guest_call(DIRECT_READ, i, DEST, size, WORD_OUT);
            guest_call(DIRECT_STATUS);
            // Load by name only when the lookup finds this very entry (an earlier one may
            // hold the same name).
            if (guest_call(LOOKUP, NAME) == i) guest_call(LOAD_BY_NAME, NAME, DEST);
        }
    }
}

// A small well-formed data file (two packages starting mid-sector, files at odd offsets, true
// checksums), so that patched inputs reach the reads. The product's coverage is not
// instrumented here; the patches stand in for its guidance.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + (size_t)i] = (uint8_t)(x >> (8 * i));
}
uint32_t sum_of(const uint8_t* p, size_t n) {
    uint32_t s = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) s += (uint32_t)p[i] | (uint32_t)p[i + 1] << 8 | (uint32_t)p[i + 2] << 16 | (uint32_t)p[i + 3] << 24;
    for (; i < n; i++) s += p[i];
    return s;
}
const std::vector<uint8_t>& base_image() {
    static std::vector<uint8_t> img;
    if (!img.empty()) return img;
    struct file {
        const char* name;
        uint32_t size;
    };
    const char* packages[2] = {"SCREENSBIG", "TRACKSBIG"};
    const file files[2][4] = {{{"MENUTIM", 3000}, {"SMALL", 100}, {"BIGFILE", 5000}, {"ABCDEF", 7}},
                              {{"T1GEO", 2100}, {"T2GEO", 1}, {"DUPE", 10}, {"DUPE", 11}}};
    img.assign(2048, 0);
    put32(img, 0, 2);
    for (uint32_t p = 0; p < 2; p++) {
        img.resize(img.size() + 5 + 12 * p, 0xEE);
        const size_t start = img.size();
        img.resize(start + 4 + 24 * 4, 0);
        put32(img, start, 4);
        for (uint32_t f = 0; f < 4; f++) {
            const size_t e = start + 4 + 24 * f, at = img.size() - start;
            for (size_t k = 0; files[p][f].name[k]; k++) img[e + k] = (uint8_t)files[p][f].name[k];
            for (uint32_t i = 0; i < files[p][f].size; i++) img.push_back((uint8_t)(i * 7 + f + p));
            put32(img, e + 12, (uint32_t)at);
            put32(img, e + 16, files[p][f].size);
            put32(img, e + 20, sum_of(img.data() + start + at, files[p][f].size));
        }
        const size_t t = 4 + 24 * p;
        for (size_t k = 0; packages[p][k]; k++) img[t + k] = (uint8_t)packages[p][k];
        put32(img, t + 12, (uint32_t)start);
        put32(img, t + 16, (uint32_t)(img.size() - start));
        put32(img, t + 20, sum_of(img.data() + start, img.size() - start));
    }
    return img;
}
// The data file of an input: its bytes as they are when the first byte's top bit is set,
// else the well-formed file with the input's triples (offset high, offset low, bits) xored in.
std::vector<uint8_t> image_of(const uint8_t* data, size_t size) {
    if (size > 0 && (data[0] & 0x80)) return std::vector<uint8_t>(data + 1, data + size);
    std::vector<uint8_t> img = base_image();
    for (size_t i = 1; i + 2 < size; i += 3) img[((size_t)data[i] << 8 | data[i + 1]) % img.size()] ^= data[i + 2];
    return img;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> image = image_of(data, size);
    const std::string path = fuzz_files::put("ZNQPSX.BIG", image.data(), image.size());
    psx_hooks_set_defaults();
    psx_core_reset();
    bios_set_defaults();
    bios_install();
    bios_reset();
    cd_set_defaults();
    filedir_set_defaults();
    if (psx_disc_open(path.c_str(), CD_FIRST_SECTOR) != 0) return 0;
    R[29] = 0x801FFF00u;
    R[28] = 0x800D0B48u;
    psx_fn_800a2d28 = quiet; // console printf
    psx_fn_800a38cc = quiet; // vertical-blank wait
    psx_fn_80012cd8 = stop;  // fatal error
    psx_call_cache_clear();
    stops = 0;
    put_text(DATA_FILE_NAME, "ZNQPSX.BIG");
    put_text(EMPTY_STRING, "");
    guest_call(KERNEL_HEAP_SETUP, HEAP, HEAP_SIZE);

    guest_call(FS_STARTUP);
    if (LW(PACKAGE_COUNT) > PACKAGES_MAX) std::abort();
    const bool checks = size > 0 && (data[0] & 1);
    for (uint32_t p = 0; p < LW(PACKAGE_COUNT); p++) {
        put_bytes(NAME, nullptr, 0, 16);
        for (uint32_t k = 0; k < 12; k++) SB(NAME + k, LBU(PACKAGE_TABLE + 24 * p + k));
        guest_call(OPEN_PACKAGE, NAME);
        read_directory(checks);
    }
    guest_call(TOP_LEVEL);
    read_directory(checks);

    // Names from the input's last bytes, up to 40 of them without a terminator.
    if (size > 8) {
        const size_t n = size < 40 ? size : 40;
        put_bytes(NAME, data + size - n, n, 48);
        SB(NAME + (uint32_t)(data[size - 1] % 48), 0);
        check_lookup(guest_call(LOOKUP, NAME));
        put_bytes(CURRENT_NAME + 16, nullptr, 0, 16);
        SW(CURRENT_NAME + 16, 0xA5A5A5A5u);
        guest_call(OPEN_PACKAGE, NAME);
        if (LW(CURRENT_NAME + 16) != 0xA5A5A5A5u) std::abort(); // the name keeps its 16 bytes
    }
    psx_disc_close();
    filedir_set_defaults();
    return 0;
}
